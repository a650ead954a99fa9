// The module's content-identifier types: type records, built-in markets and sports, content
// updates of report, sports and music descriptions.
#include "link/module_cid.h"

#include <atomic>

#include "osal/osal_ll.h"

// =============================================================================================
// Tables
// =============================================================================================

const VQR_BUILT_IN_STRUCT VQR_MARKETS[VQR_MARKETS_BUILT_IN] = {
    {0, "ATL", "Atlanta"},
    {2, "BAL", "Baltimore"},
    {3, "BOS", "Boston"},
    {6, "CHI", "Chicago"},
    {10, "DFW", "Dallas / Fort Worth"},
    {12, "DET", "Detroit"},
    {15, "HOU", "Houston"},
    {19, "LV", "Las Vegas"},
    {20, "LA", "Los Angeles"},
    {23, "MIA", "Miami"},
    {25, "MSP", "Minneapolis / St. Paul"},
    {29, "NYC", "New York"},
    {31, "ORL", "Orlando"},
    {32, "PHL", "Philadelphia"},
    {33, "PHX", "Phoenix"},
    {34, "PIT", "Pittsburgh"},
    {41, "SD", "San Diego"},
    {42, "SF", "San Francisco"},
    {43, "SEA", "Seattle"},
    {44, "STL", "St. Louis"},
    {45, "TSP", "Tampa / St. Petersburg"},
    {49, "DC", "Washington, DC"},
};

// An identifier is the sport's code moved up by VQR_SPORT_CODE_SHIFT, so Hockey is 2 <<
// VQR_SPORT_CODE_SHIFT and the bits below the shift are zero. Codes start at 1, which keeps 0 from
// naming a built-in sport.
const VQR_BUILT_IN_STRUCT VQR_SPORTS[VQR_SPORTS_BUILT_IN] = {
    {1U << VQR_SPORT_CODE_SHIFT, "FB", "Football"},
    {2U << VQR_SPORT_CODE_SHIFT, "H", "Hockey"},
    {3U << VQR_SPORT_CODE_SHIFT, "BB", "Basketball"},
    {4U << VQR_SPORT_CODE_SHIFT, "BSB", "Baseball"},
    {5U << VQR_SPORT_CODE_SHIFT, "S", "Soccer"},
    {6U << VQR_SPORT_CODE_SHIFT, "AUTO", "Auto Racing"},
    {7U << VQR_SPORT_CODE_SHIFT, "OTHER", "Other Sports"},
};

namespace
{

// The position is the league key, so the order is the mapping: key 0 gives 'F', key 4 gives 'f'.
// Upper and lower case are different letters here.
constexpr char VQR_LEAGUE_LETTER_TABLE[VQR_LEAGUE_LETTERS] = {'F', 'M', 'B', 'H', 'f', 'b', 'w'};

// The three content types that carry a type-2 identifier, in creation order.
constexpr char VQR_TYPE_ID_CODES[] = {VQR_CONTENT_MUSIC, VQR_CONTENT_REPORT, VQR_CONTENT_SPORTS};
// The code table is a list of single characters without a terminating zero, so its size in bytes
// is the number of codes: 3.
constexpr size_t VQR_TYPE_IDS = sizeof(VQR_TYPE_ID_CODES);

// Only the pointer is kept, so a registered record must stay valid for as long as the functions
// here can run.
std::atomic<const VQR_CONTENT_SERVICES_STRUCT*> gpsServices{nullptr};
// The identifiers made by VQR_ID_bInit, by position in VQR_TYPE_ID_CODES.
std::atomic<CID_OBJECT> gahTypeIds[VQR_TYPE_IDS] = {};
// "VQR_ID:DiscoveredMarketsList".
std::atomic<OSAL_LL_OBJECT> ghDiscoveredMarkets{nullptr};

// The services, or an empty record.
const VQR_CONTENT_SERVICES_STRUCT& sServices()
{
    // With this record in place of a null pointer, callers test just the slot they need and not
    // the record as well.
    static constexpr VQR_CONTENT_SERVICES_STRUCT sNone{};
    // The acquire load pairs with the release store in VQR_vContentServicesSet: a thread that sees
    // the pointer also sees the filled-in record. Callers keep the reference in a local, so one
    // pass through their code works with one record even if another is registered meanwhile.
    const VQR_CONTENT_SERVICES_STRUCT* psS = gpsServices.load(std::memory_order_acquire);
    return psS != nullptr ? *psS : sNone;
}

// TRUE when the description is of the content type (and, with bTypeData, holds type data).
bool bIsType(void* pvCdo, char cType, bool bTypeData)
{
    const VQR_CONTENT_SERVICES_STRUCT& sS = sServices();
    // The null checks come first because the type service is called with the description. Without
    // that service no description matches, and the updates that rely on this test refuse.
    if (pvCdo == nullptr || sS.cCdoType == nullptr || sS.cCdoType(pvCdo) != cType)
    {
        return false;
    }
    // A missing type-data service counts as no type data, so a caller that asks for the data gets
    // false.
    return !bTypeData || (sS.bCdoHasTypeData != nullptr && sS.bCdoHasTypeData(pvCdo));
}

// An identifier of type 6 from the description's pool.
CID_OBJECT hSportsId(void* pvCdo, uint32_t un32Value)
{
    const VQR_CONTENT_SERVICES_STRUCT& sS = sServices();
    // Without the pool service the identifier is requested with a null pool, as
    // VQR_MARKET_hCreateCid does. The caller has to release the result.
    CID_POOL_OBJECT hPool = sS.hCdoCidPool != nullptr ? sS.hCdoCidPool(pvCdo) : nullptr;
    return CID_hCreateFromPool(hPool, CID_VQR_SPORTS_ID, &un32Value);
}

} // namespace

void VQR_vContentServicesSet(const VQR_CONTENT_SERVICES_STRUCT* psServices)
{
    // Null is accepted and brings back the empty record of sServices.
    gpsServices.store(psServices, std::memory_order_release);
}

char VQR_cLeagueLetter(uint8_t un8Key)
{
    // The range test protects the table from keys that come from received records. Key 1 gives
    // 'M'; a key of VQR_LEAGUE_LETTERS or above gives VQR_LEAGUE_LETTER_OTHER.
    return un8Key < VQR_LEAGUE_LETTERS ? VQR_LEAGUE_LETTER_TABLE[un8Key] : VQR_LEAGUE_LETTER_OTHER;
}

// =============================================================================================
// Type records
// =============================================================================================

namespace
{

// The integer value operations shared by the three types.
constexpr CID_VALUE_INTERFACE_STRUCT VQR_INT_VALUE = {
    CID_hIntCreate,     CID_vIntDestroy,   CID_hIntDuplicate,     CID_bIntModify,   CID_bIntCopy,
    CID_tIntStringSize, CID_n16IntCompare, CID_n32IntWriteToFile, CID_tIntToString, CID_hIntReadFromFile,
    CID_bIntFromString, CID_n32IntPrint,   CID_tIntGetValue,
};

} // namespace

// The null slot is the content-update function, which the two other types fill: identifiers of
// this type are not set from content records.
const CID_TYPE_INTERFACE_STRUCT VQR_ID_TYPE = {CID_VQR_ID, VQR_ID_bInit,         VQR_ID_vUninit,
                                               nullptr,    CID_INT_MIN_CAPACITY, VQR_INT_VALUE};
const CID_TYPE_INTERFACE_STRUCT VQR_MARKET_ID_TYPE = {CID_VQR_MARKET_ID,    VQR_MARKET_bInit,
                                                      VQR_MARKET_vUninit,   VQR_MARKET_bCdoUpdate,
                                                      CID_INT_MIN_CAPACITY, VQR_INT_VALUE};
const CID_TYPE_INTERFACE_STRUCT VQR_SPORTS_ID_TYPE = {CID_VQR_SPORTS_ID,         CID_VQR_SPORTS_ID_bInit,
                                                      CID_VQR_SPORTS_ID_vUninit, CID_VQR_SPORTS_ID_bCdoUpdate,
                                                      CID_INT_MIN_CAPACITY,      VQR_INT_VALUE};

// =============================================================================================
// CID_VQR_ID
// =============================================================================================

BOOLEAN VQR_ID_bInit(void)
{
    const VQR_CONTENT_SERVICES_STRUCT& sS = sServices();
    if (sS.vCdoSetTypeId == nullptr)
    {
        return FALSE;
    }
    for (size_t tI = 0; tI < VQR_TYPE_IDS; ++tI)
    {
        // The cast through uint8_t keeps a code above 127 from being sign-extended into a large
        // 32-bit value where char is signed.
        const uint32_t un32Value = static_cast<uint8_t>(VQR_TYPE_ID_CODES[tI]);
        CID_OBJECT hId = CID_hCreate(CID_VQR_ID, &un32Value);
        if (hId == nullptr)
        {
            // Undoes a partial start. If the second identifier fails, only slot 0 is filled;
            // VQR_ID_vUninit withdraws and releases that one and skips the null slots.
            VQR_ID_vUninit();
            return FALSE;
        }
        // The slot holds the reference that VQR_ID_vUninit later releases. It is filled before the
        // content service gets the identifier, so a later failure in this loop can still find it.
        gahTypeIds[tI].store(hId);
        sS.vCdoSetTypeId(VQR_TYPE_ID_CODES[tI], hId);
    }
    return TRUE;
}

void VQR_ID_vUninit(void)
{
    const VQR_CONTENT_SERVICES_STRUCT& sS = sServices();
    for (size_t tI = 0; tI < VQR_TYPE_IDS; ++tI)
    {
        // Taking the handle out in one atomic step means that a repeated call finds null and
        // cannot release the same identifier twice.
        CID_OBJECT hId = gahTypeIds[tI].exchange(nullptr);
        if (hId == nullptr)
        {
            continue;
        }
        if (sS.vCdoSetTypeId != nullptr)
        {
            // The content service is told to drop the identifier before the release below, so it
            // is not left with a handle whose reference is gone.
            sS.vCdoSetTypeId(VQR_TYPE_ID_CODES[tI], nullptr);
        }
        CID_vRelease(hId);
    }
}

CID_OBJECT VQR_ID_hTypeId(char cType)
{
    for (size_t tI = 0; tI < VQR_TYPE_IDS; ++tI)
    {
        if (VQR_TYPE_ID_CODES[tI] == cType)
        {
            // No reference is added: the handle stays owned by the table and is given up in
            // VQR_ID_vUninit. Before initialisation the answer is null, the same as for an unknown
            // code.
            return gahTypeIds[tI].load();
        }
    }
    return nullptr;
}

// =============================================================================================
// CID_VQR_MARKET_ID
// =============================================================================================

CID_OBJECT VQR_MARKET_hCreateCid(uint32_t un32Id)
{
    // Has the form of the creator callback that VQR_MARKET_bInit hands to the report-market list.
    return CID_hCreateFromPool(nullptr, CID_VQR_MARKET_ID, &un32Id);
}

BOOLEAN VQR_MARKET_bInit(void)
{
    const VQR_CONTENT_SERVICES_STRUCT& sS = sServices();
    // Without the report-market list in the program (none of its services registered) there is
    // nothing to list the built-in markets in; the type still serves identifiers and the
    // discovered-markets list.
    const bool bMarketList = sS.bReportAddMarket != nullptr || sS.vReportSetCidCreator != nullptr;
    // A registered creator slot without the add slot is a half-registered list, and the type
    // refuses to start.
    if (bMarketList && sS.bReportAddMarket == nullptr)
    {
        return FALSE;
    }
    // The flag in the loop condition skips the built-in markets when there is no market list; the
    // discovered-markets list below is still made.
    for (size_t tI = 0; bMarketList && tI < VQR_MARKETS_BUILT_IN; ++tI)
    {
        const VQR_BUILT_IN_STRUCT& sMarket = VQR_MARKETS[tI];
        CID_OBJECT hMarket = CID_hCreate(CID_VQR_MARKET_ID, &sMarket.un32Id);
        if (hMarket == nullptr ||
            !sS.bReportAddMarket(hMarket, sMarket.pacAbbreviation, sMarket.pacName, FALSE))
        {
            return FALSE;
        }
    }
    // The creator is handed over only after the built-in markets have all been accepted, since a
    // refused market returns earlier.
    if (sS.vReportSetCidCreator != nullptr)
    {
        sS.vReportSetCidCreator(VQR_MARKET_hCreateCid);
    }
    // A repeated initialisation keeps the existing list. Creating another would overwrite the
    // handle and lose the first list with its entries.
    if (ghDiscoveredMarkets.load() != nullptr)
    {
        return TRUE;
    }
    OSAL_LL_OBJECT hList = nullptr;
    if (OSAL_eLinkedListCreate(&hList, VQR_DISCOVERED_MARKETS_LIST, nullptr, OSAL_LL_OPTION_LINEAR) !=
        OSAL_SUCCESS)
    {
        return FALSE;
    }
    ghDiscoveredMarkets.store(hList);
    return TRUE;
}

void VQR_MARKET_vUninit(void)
{
    // The handle is withdrawn before the list is emptied and deleted, so
    // VQR_MARKET_hDiscoveredList answers null from here on and a second call does nothing.
    OSAL_LL_OBJECT hList = ghDiscoveredMarkets.exchange(nullptr);
    if (hList != nullptr)
    {
        (void)OSAL_eLinkedListRemoveAll(hList, nullptr);
        (void)OSAL_eLinkedListDelete(hList);
    }
}

OSAL_LL_OBJECT VQR_MARKET_hDiscoveredList(void)
{
    return ghDiscoveredMarkets.load();
}

BOOLEAN VQR_MARKET_bCdoUpdate(void* pvCdo, const void* pvRecord)
{
    const VQR_CONTENT_SERVICES_STRUCT& sS = sServices();
    if (pvRecord == nullptr || !bIsType(pvCdo, VQR_CONTENT_REPORT, true) || sS.bReportSetMarket == nullptr)
    {
        return FALSE;
    }
    const auto* psRecord = static_cast<const VQR_MARKET_CONTENT_STRUCT*>(pvRecord);
    CID_POOL_OBJECT hPool = sS.hCdoCidPool != nullptr ? sS.hCdoCidPool(pvCdo) : nullptr;
    // This reference is local: it is released below whether or not the service accepts the market,
    // and the service's answer becomes the result.
    CID_OBJECT hMarket = CID_hCreateFromPool(hPool, CID_VQR_MARKET_ID, &psRecord->un32MarketId);
    if (hMarket == nullptr)
    {
        return FALSE;
    }
    const BOOLEAN bSet = sS.bReportSetMarket(pvCdo, hMarket, psRecord->un8Flag);
    CID_vRelease(hMarket);
    return bSet;
}

// =============================================================================================
// CID_VQR_SPORTS_ID
// =============================================================================================

BOOLEAN CID_VQR_SPORTS_ID_bInit(void)
{
    const VQR_CONTENT_SERVICES_STRUCT& sS = sServices();
    // Without the sports content in the program (neither of its services registered) the type
    // still serves identifiers (the global metadata's scratch leagues and teams); half of it
    // registered is a fault.
    if (sS.bSportsAddSport == nullptr && sS.bLeagueLoad == nullptr)
    {
        return TRUE;
    }
    if (sS.bSportsAddSport == nullptr || sS.bLeagueLoad == nullptr)
    {
        return FALSE;
    }
    for (const VQR_BUILT_IN_STRUCT& sSport : VQR_SPORTS)
    {
        CID_OBJECT hSport = CID_hCreate(CID_VQR_SPORTS_ID, &sSport.un32Id);
        if (hSport == nullptr || !sS.bSportsAddSport(hSport, sSport.pacAbbreviation, sSport.pacName))
        {
            return FALSE;
        }
    }
    // Leagues are loaded last, once the built-in sports are all in; a sport that is refused ends
    // the initialisation before this step.
    return sS.bLeagueLoad(CID_VQR_SPORTS_ID);
}

void CID_VQR_SPORTS_ID_vUninit(void) {}

BOOLEAN CID_VQR_SPORTS_ID_bCdoUpdate(void* pvCdo, const void* pvRecord)
{
    const VQR_CONTENT_SERVICES_STRUCT& sS = sServices();
    if (pvRecord == nullptr || !bIsType(pvCdo, VQR_CONTENT_SPORTS, false))
    {
        return FALSE;
    }
    // The record is the caller's: only its out flag is written.
    auto* psRecord = static_cast<VQR_SPORTS_CONTENT_STRUCT*>(const_cast<void*>(pvRecord));
    uint32_t un32Sport = 0;
    // The league key decides the sport, so an unknown key ends the update before anything in the
    // description is touched; only the out flag tells the caller why.
    if (sS.bLeagueSportOfKey == nullptr || !sS.bLeagueSportOfKey(psRecord->un8LeagueKey, &un32Sport))
    {
        psRecord->un8LeagueFound = 0;
        return FALSE;
    }
    psRecord->un8LeagueFound = 1;
    bool bChanged = false;
    // The service call is the argument, so it runs even when a change is already noted; only the
    // combining is short-circuited. Writing the call directly behind the || would skip later
    // setters after the first change.
    auto vApply = [&bChanged](BOOLEAN bResult) { bChanged = bChanged || bResult; };

    CID_OBJECT hSport = hSportsId(pvCdo, un32Sport);
    if (hSport != nullptr && sS.bSportsSetSport != nullptr)
    {
        vApply(sS.bSportsSetSport(pvCdo, hSport));
    }
    CID_vRelease(hSport);
    if (sS.bSportsSetEventState != nullptr)
    {
        vApply(sS.bSportsSetEventState(pvCdo, psRecord->un32EventState));
    }
    // The detail is applied only in the detailed state. In other states the value in the record is
    // ignored and the description's detail is not written here.
    if (psRecord->un32EventState == VQR_SPORTS_EVENT_STATE_DETAILED && sS.bSportsSetEventDetail != nullptr)
    {
        vApply(sS.bSportsSetEventDetail(pvCdo, psRecord->un8EventDetail));
    }
    CID_OBJECT hLeague = hSportsId(pvCdo, psRecord->un8LeagueKey);
    if (hLeague != nullptr && sS.bSportsSetLeague != nullptr)
    {
        vApply(sS.bSportsSetLeague(pvCdo, hLeague, VQR_cLeagueLetter(psRecord->un8LeagueKey)));
    }
    CID_vRelease(hLeague);

    // Two zero team numbers mean no teams: the list is cleared and the update ends. With a single
    // zero the other team is still processed below.
    if (psRecord->un16FirstTeam == 0 && psRecord->un16SecondTeam == 0)
    {
        if (sS.bSportsClearTeams != nullptr)
        {
            vApply(sS.bSportsClearTeams(pvCdo));
        }
        return bChanged ? TRUE : FALSE;
    }
    CID_OBJECT ahTeams[VQR_SPORTS_TEAMS] = {};
    size_t tTeams = 0;
    for (uint16_t un16Team : {psRecord->un16FirstTeam, psRecord->un16SecondTeam})
    {
        // Teams are packed to the front. With first team 0 and second team 57, the identifier for
        // 57 lands in ahTeams[0] and tTeams is 1. A failed creation does not advance the count, so
        // its slot is reused.
        if (un16Team != 0)
        {
            ahTeams[tTeams] = hSportsId(pvCdo, un16Team);
            if (ahTeams[tTeams] != nullptr)
            {
                ++tTeams;
            }
        }
    }
    bool bDiffers = false;
    for (size_t tI = 0; tI < tTeams; ++tI)
    {
        CID_OBJECT hListed =
            sS.hSportsTeam != nullptr ? sS.hSportsTeam(pvCdo, static_cast<uint32_t>(tI)) : nullptr;
        // Position matters: listed teams 12, 57 against new teams 57, 12 differ at index 0. An
        // empty position also counts as a difference, and CID_n16Equal answers 0 for equal
        // identifiers.
        bDiffers = bDiffers || hListed == nullptr || CID_n16Equal(hListed, ahTeams[tI]) != 0;
    }
    // Clearing has to come before the additions below, or it would remove the new teams. When the
    // compared teams match, the list is kept and the teams are still offered to the add service,
    // whose answers count towards the result.
    if (bDiffers && sS.bSportsClearTeams != nullptr)
    {
        vApply(sS.bSportsClearTeams(pvCdo));
    }
    for (size_t tI = 0; tI < tTeams; ++tI)
    {
        if (sS.bSportsAddTeam != nullptr)
        {
            vApply(sS.bSportsAddTeam(pvCdo, ahTeams[tI]));
        }
        // The release stands outside the service test, so the identifiers made above are given
        // back even when no add service is registered.
        CID_vRelease(ahTeams[tI]);
    }
    return bChanged ? TRUE : FALSE;
}

// =============================================================================================
// Music identifiers
// =============================================================================================

namespace
{

BOOLEAN bMusicIdUpdate(void* pvCdo, uint32_t un32Type, uint32_t un32Value)
{
    const VQR_CONTENT_SERVICES_STRUCT& sS = sServices();
    if (!bIsType(pvCdo, VQR_CONTENT_MUSIC, true) || sS.bCmeUpdateCid == nullptr)
    {
        return FALSE;
    }
    // The service gets the address of this function's own parameter, which is valid only until the
    // call returns.
    return sS.bCmeUpdateCid(pvCdo, un32Type, &un32Value);
}

} // namespace

BOOLEAN VQR_bMusicArtistIdUpdate(void* pvCdo, uint32_t un32Value)
{
    return bMusicIdUpdate(pvCdo, CID_VQR_ARTIST_ID, un32Value);
}

BOOLEAN VQR_bMusicSongIdUpdate(void* pvCdo, uint32_t un32Value)
{
    return bMusicIdUpdate(pvCdo, CID_VQR_SONG_ID, un32Value);
}
