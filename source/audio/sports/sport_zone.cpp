// Sport zones: the decoder's zone list and each zone's content alert list with its category.
#include "audio/sports/sport_zone.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "audio/decoder.h"
#include "audio/monitor/cal.h"
#include "audio/sports/sports_lock.h"
#include "core/kra_cid.h"
#include "core/kra_object.h"
#include "core/kra_string.h"
#include "osal/osal_ll.h"
#include "osal/osal_mem.h"

namespace
{

constexpr const char* kacListFormat = "SPORT_ZONE:%s";
constexpr const char* kacZoneListName = "SPORT_ZONE:ZoneList";
constexpr const char* kacZoneFormat = "SPORT_ZONE:Obj:%u";
constexpr const char* kacScratchName = "SPORT_ZONE:CSTR";
constexpr const char* kacNamePrefix = "My ";
constexpr const char* kacNameSuffix = " Zone";
// Room the zone name needs besides the abbreviation: the prefix, the suffix and a spare byte.
constexpr size_t kNameExtra = 9;
// Kind words at the start of each body, so that another library object is refused as one of ours.
constexpr uint32_t kun32ListKind = 0x535A4C53u; // "SZLS"
constexpr uint32_t kun32ZoneKind = 0x535A4F42u; // "SZOB"

// Zones are numbered from 0 across every decoder.
std::atomic<uint32_t> gun32Zones{0};

struct ZONE_LIST_STRUCT
{
    uint32_t un32Kind;     // kun32ListKind
    KRA_OBJECT hDecoder;   // the decoder whose handle this is
    OSAL_LL_OBJECT hZones; // "SPORT_ZONE:ZoneList": the zones in the order added
};

struct ZONE_STRUCT
{
    uint32_t un32Kind;     // kun32ZoneKind
    KRA_OBJECT hDecoder;   // the decoder (the lock the zone and its list share)
    CAL_OBJECT hCal;       // the alert list watching the league, with the zone's category
    LEAGUE_OBJECT hLeague; // the league (owned by the league service)
};

ZONE_LIST_STRUCT* psListOf(SPORT_ZONE_LIST_OBJECT hList)
{
    if ((hList == nullptr) || (KRAO_bValid(hList) != TRUE))
    {
        return nullptr;
    }
    ZONE_LIST_STRUCT* psList = static_cast<ZONE_LIST_STRUCT*>(hList);
    return (psList->un32Kind == kun32ListKind) ? psList : nullptr;
}

ZONE_STRUCT* psZoneOf(SPORT_ZONE_OBJECT hZone)
{
    if ((hZone == nullptr) || (KRAO_bValid(hZone) != TRUE))
    {
        return nullptr;
    }
    ZONE_STRUCT* psZone = static_cast<ZONE_STRUCT*>(hZone);
    return (psZone->un32Kind == kun32ZoneKind) ? psZone : nullptr;
}

// The zone keeps every alert in the category only: the client has nothing to take, so the event
// it is told of is dropped at once.
void vZoneCallback(CAL_OBJECT hCal, CAL_ALERT_OBJECT /*hAlert*/, uint32_t /*un32Events*/, void* /*pvZone*/)
{
    CAL_vDropEvent(hCal);
}

// Destroys a zone that is in no list (the decoder locked).
void vDestroyZone(ZONE_STRUCT* psZone)
{
    if (psZone->hCal != nullptr)
    {
        CAL_vDestroy(psZone->hCal);
        psZone->hCal = nullptr;
    }
    psZone->hLeague = nullptr;
    psZone->un32Kind = 0;
    KRAO_vDestroy(psZone);
}

void vReleaseZone(void* pvZone)
{
    vDestroyZone(static_cast<ZONE_STRUCT*>(pvZone));
}

// Destroys the zones, the list and its object, and clears the decoder's handle (the decoder locked).
void vDestroyList(ZONE_LIST_STRUCT* psList)
{
    if (psList->hZones != nullptr)
    {
        (void)OSAL_eLinkedListRemoveAll(psList->hZones, vReleaseZone);
        (void)OSAL_eLinkedListDelete(psList->hZones);
        psList->hZones = nullptr;
    }
    if (DECODER_hSportZone(psList->hDecoder) == psList)
    {
        (void)DECODER_bSetSportZone(psList->hDecoder, nullptr);
    }
    psList->un32Kind = 0;
    KRAO_vDestroy(psList);
}

// The zone of the list whose league has an identifier equal to the given one, or null.
ZONE_STRUCT* psFindZone(const ZONE_LIST_STRUCT* psList, CID_OBJECT hLeagueCid)
{
    void* pvData = nullptr;
    for (OSAL_LL_ENTRY_OBJECT hEntry = OSAL_hLinkedListFirst(psList->hZones, &pvData); hEntry != nullptr;
         hEntry = OSAL_hLinkedListNext(hEntry, &pvData))
    {
        ZONE_STRUCT* psZone = static_cast<ZONE_STRUCT*>(pvData);
        if (CID_n16Equal(LEAGUE_hCID(psZone->hLeague), hLeagueCid) == 0)
        {
            return psZone;
        }
    }
    return nullptr;
}

// Gives the zone's alert list its category named "My <abbreviation> Zone" (short name: the
// abbreviation) and registers the league's identifier with those texts. FALSE when a step failed.
bool bFillZone(ZONE_STRUCT* psZone, STRING_OBJECT hAbbreviation, CID_OBJECT hLeagueCid)
{
    const size_t tAbbreviation = STRING_tSize(hAbbreviation);
    STRING_OBJECT hName = STRING_hCreate(kacNamePrefix, tAbbreviation + kNameExtra);
    if (hName == nullptr)
    {
        return false;
    }
    bool bDone = (STRING_tAppend(hAbbreviation, hName) == tAbbreviation) &&
                 (STRING_tAppendCStr(hName, kacNameSuffix) == std::strlen(kacNameSuffix));
    const size_t tName = STRING_tSize(hName);
    // One block with both texts: the name, NUL, the abbreviation, NUL.
    char* pacScratch =
        bDone ? static_cast<char*>(OSAL_pvMemoryAllocate(kacScratchName, tName + 1 + tAbbreviation + 1, 1))
              : nullptr;
    if (pacScratch != nullptr)
    {
        char* pacShort = pacScratch + tName + 1;
        bDone = (STRING_tCopyToCStr(hName, pacScratch, tName + 1) == tName + 1) &&
                (STRING_tCopyToCStr(hAbbreviation, pacShort, tAbbreviation + 1) == tAbbreviation + 1) &&
                (CAL_eSetCategory(psZone->hCal, CAL_CATEGORY_CREATE, SPORT_ZONE_CATEGORY_FLAGS, pacScratch,
                                  pacShort) == CAL_RESULT_SUCCESS);
        OSAL_vMemoryFree(pacScratch);
    }
    else
    {
        bDone = false;
    }
    CAL_CONTENT_OBJECT hContent = nullptr;
    bDone = bDone && (CAL_eRegisterContent(psZone->hCal, hLeagueCid, nullptr, SPORT_ZONE_CONTENT_FLAGS, hName,
                                           hAbbreviation, &hContent) == CAL_RESULT_SUCCESS);
    STRING_vDestroy(hName);
    return bDone;
}

} // namespace

KRA_RETURN_CODE_ENUM SPORT_ZONE_eStart(DECODER_OBJECT hDecoder)
{
    const char* pacDecoder = DECODER_pacName(hDecoder);
    SPORTS_Lock tDecoder(pacDecoder != nullptr ? hDecoder : nullptr);
    if (!tDecoder.bHeld())
    {
        return SPORT_ZONE_RESULT_ERROR;
    }
    if (DECODER_hSportZone(hDecoder) != nullptr)
    {
        return SPORT_ZONE_RESULT_EXISTS;
    }
    char acName[KRAO_NAME_BUFFER_SIZE];
    (void)std::snprintf(acName, sizeof(acName), kacListFormat, pacDecoder);
    ZONE_LIST_STRUCT* psList =
        static_cast<ZONE_LIST_STRUCT*>(KRAO_hCreate(acName, sizeof(ZONE_LIST_STRUCT), hDecoder, 0));
    if (psList == nullptr)
    {
        return SPORT_ZONE_RESULT_ERROR;
    }
    psList->un32Kind = kun32ListKind;
    psList->hDecoder = hDecoder;
    if ((OSAL_eLinkedListCreate(&psList->hZones, kacZoneListName, nullptr, OSAL_LL_OPTION_LINEAR) !=
         OSAL_SUCCESS) ||
        (DECODER_bSetSportZone(hDecoder, psList) != TRUE))
    {
        vDestroyList(psList);
        return SPORT_ZONE_RESULT_ERROR;
    }
    return SPORT_ZONE_RESULT_SUCCESS;
}

void SPORT_ZONE_vDestroy(SPORT_ZONE_LIST_OBJECT hZoneList)
{
    ZONE_LIST_STRUCT* psList = psListOf(hZoneList);
    if (psList == nullptr)
    {
        return;
    }
    // The decoder's lock, taken through the decoder: a guard on the list would release it through
    // a destroyed object, which leaves the decoder locked.
    SPORTS_Lock tDecoder(psList->hDecoder);
    if (tDecoder.bHeld() && (psListOf(hZoneList) == psList))
    {
        vDestroyList(psList);
    }
}

void SPORT_ZONE_vStop(DECODER_OBJECT hDecoder)
{
    SPORTS_Lock tDecoder(DECODER_pacName(hDecoder) != nullptr ? hDecoder : nullptr);
    if (tDecoder.bHeld())
    {
        SPORT_ZONE_vDestroy(DECODER_hSportZone(hDecoder));
    }
}

KRA_RETURN_CODE_ENUM SPORT_ZONE_eIterate(DECODER_OBJECT hDecoder, SPORT_ZONE_ITERATE_FUNCTION tnFunction,
                                         void* pvArgument)
{
    SPORTS_Lock tDecoder(DECODER_pacName(hDecoder) != nullptr ? hDecoder : nullptr);
    const ZONE_LIST_STRUCT* psList = tDecoder.bHeld() ? psListOf(DECODER_hSportZone(hDecoder)) : nullptr;
    if ((psList == nullptr) || (tnFunction == nullptr))
    {
        return SPORT_ZONE_RESULT_ERROR;
    }
    const OSAL_RETURN_CODE_ENUM eWalk = OSAL_eLinkedListIterate(psList->hZones, tnFunction, pvArgument);
    return ((eWalk == OSAL_SUCCESS) || (eWalk == OSAL_NO_OBJECTS)) ? SPORT_ZONE_RESULT_SUCCESS
                                                                   : SPORT_ZONE_RESULT_ERROR;
}

SPORT_ZONE_OBJECT SPORT_ZONE_hAdd(DECODER_OBJECT hDecoder, LEAGUE_OBJECT hLeague)
{
    CID_OBJECT hLeagueCid = LEAGUE_hCID(hLeague);
    STRING_OBJECT hAbbreviation = LEAGUE_hAbbreviation(hLeague);
    if (hLeagueCid == nullptr)
    {
        return nullptr;
    }
    // The decoder stays locked from the search to the append, so two adds of one league cannot
    // both make a zone.
    SPORTS_Lock tDecoder(DECODER_pacName(hDecoder) != nullptr ? hDecoder : nullptr);
    ZONE_LIST_STRUCT* psList = tDecoder.bHeld() ? psListOf(DECODER_hSportZone(hDecoder)) : nullptr;
    if (psList == nullptr)
    {
        return nullptr;
    }
    ZONE_STRUCT* psZone = psFindZone(psList, hLeagueCid);
    if (psZone != nullptr)
    {
        return psZone;
    }
    if (STRING_tSize(hAbbreviation) == 0)
    {
        return nullptr;
    }
    char acName[KRAO_NAME_BUFFER_SIZE];
    (void)std::snprintf(acName, sizeof(acName), kacZoneFormat, gun32Zones.fetch_add(1));
    psZone = static_cast<ZONE_STRUCT*>(KRAO_hCreate(acName, sizeof(ZONE_STRUCT), hDecoder, 0));
    if (psZone == nullptr)
    {
        return nullptr;
    }
    psZone->un32Kind = kun32ZoneKind;
    psZone->hDecoder = hDecoder;
    psZone->hLeague = hLeague;
    psZone->hCal = CAL_hCreate(hDecoder, vZoneCallback, psZone, 1);
    if ((psZone->hCal == nullptr) || !bFillZone(psZone, hAbbreviation, hLeagueCid) ||
        (OSAL_eLinkedListAdd(psList->hZones, nullptr, psZone) != OSAL_SUCCESS))
    {
        vDestroyZone(psZone);
        return nullptr;
    }
    return psZone;
}

void SPORT_ZONE_vRemove(SPORT_ZONE_OBJECT hZone)
{
    ZONE_STRUCT* psZone = psZoneOf(hZone);
    if (psZone == nullptr)
    {
        return;
    }
    SPORTS_Lock tDecoder(psZone->hDecoder); // not the zone's: it is destroyed under the guard
    if (!tDecoder.bHeld() || (psZoneOf(hZone) != psZone))
    {
        return;
    }
    const ZONE_LIST_STRUCT* psList = psListOf(DECODER_hSportZone(psZone->hDecoder));
    OSAL_LL_ENTRY_OBJECT hEntry = nullptr;
    if ((psList != nullptr) && (OSAL_eLinkedListSearch(psList->hZones, &hEntry, psZone) == OSAL_SUCCESS))
    {
        (void)OSAL_eLinkedListRemove(hEntry);
    }
    vDestroyZone(psZone);
}

int16_t SPORT_ZONE_n16CategoryId(SPORT_ZONE_OBJECT hZone)
{
    ZONE_STRUCT* psZone = psZoneOf(hZone);
    SPORTS_Lock tZone(psZone);
    return (tZone.bHeld() && (psZoneOf(hZone) == psZone)) ? CAL_n16CategoryId(psZone->hCal) : AUDIO_ID_NONE;
}

LEAGUE_OBJECT SPORT_ZONE_hLeague(SPORT_ZONE_OBJECT hZone)
{
    ZONE_STRUCT* psZone = psZoneOf(hZone);
    SPORTS_Lock tZone(psZone);
    return (tZone.bHeld() && (psZoneOf(hZone) == psZone)) ? psZone->hLeague : nullptr;
}

void SPORT_ZONE_vFillAudioSeams(AUDIO_SEAMS_STRUCT* psSeams)
{
    psSeams->vSportsZoneDestroy = SPORT_ZONE_vDestroy;
}

const SPORT_ZONE_INTERFACE_STRUCT SPORT_ZONE = {
    SPORT_ZONE_eStart,  SPORT_ZONE_vStop,         SPORT_ZONE_eIterate, SPORT_ZONE_hAdd,
    SPORT_ZONE_vRemove, SPORT_ZONE_n16CategoryId, SPORT_ZONE_hLeague};
