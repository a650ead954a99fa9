// The report market list and the report content type (see report.h).
#include "audio/report/report.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "audio/cid_tag.h"
#include "audio/monitor/cme.h"
#include "audio/sports/sports_lock.h"
#include "core/kra.h"
#include "core/kra_cm.h"
#include "core/kra_object.h"
#include "core/kra_string.h"

namespace
{

// Keeps a name-sorted list of markets behind one atomic pointer and lets report descriptions
// borrow identifiers and texts from it. Additions pass through bAdd, or through bRestoreMarket
// when read from the configuration, and both end in bPlace, which decides whether an entry is
// listed, replaces another or is dropped. REPORT_bSetMarket then copies pointers of a listed entry
// into a description, where tRead picks them up. Because of this borrowing, a displaced entry is
// parked until REPORT_vUninitialize. REPORT_bInitialize has to run first, and REPORT_bLoadMarkets
// has to fetch the tags before clearing or completing the table can store anything.
constexpr char REPORT_CTRL_NAME[] = "REPORT:Ctrl";

// The current marker of an entry.
constexpr int8_t REPORT_CURRENT = -1; // from the module's table or the configuration
constexpr int8_t REPORT_STALE = 0;    // built in, or not confirmed since the table's new version

// One market of the list.
struct REPORT_ENTRY_STRUCT
{
    CID_OBJECT hMarket;                       // the market identifier, owned
    // For a copied entry this points into the same object, so an entry must not be copied or moved
    // by value. The vectors hold pointers for that reason: growing or shifting them leaves the
    // entries where they are.
    const MARKET_DESCRIPTOR_STRUCT* psMarket; // the caller's descriptor or sCopy
    int8_t n8Current;                         // REPORT_CURRENT or REPORT_STALE
    MARKET_DESCRIPTOR_STRUCT sCopy;           // over the two texts below, for a copied entry
    std::string sId;                          // copied id
    std::string sName;                        // copied name
};

// The list's control object.
struct REPORT_CTRL_STRUCT
{
    // The name is part of the sort key, so a listed entry is never renamed in place. A new name
    // arrives as a new entry that bPlace inserts at its own position.
    std::vector<REPORT_ENTRY_STRUCT*> apsMarkets; // by name (byte order), then identifier
    // Entries that gave way to another: descriptions may still point at their texts, so they
    // are freed only with the list.
    std::vector<REPORT_ENTRY_STRUCT*> apsReplaced;
    uint8_t un8Complete;                      // 1 once the module's table was complete
    TAG_OBJECT hCompleteTag;                  // "MarketListComplete"
    TAG_OBJECT hMarketsTag;                   // "Markets"
    TAG_OBJECT hRadioSpecificTag;             // "MarketsRadioSpecific"
    CID_OBJECT (*tnCreator)(uint32_t un32Id); // makes a market identifier of a number
    // Equals the number of entries in apsMarkets marked REPORT_CURRENT. bPlace raises it and
    // REPORT_vClearMarkets zeroes it together with the markers; code that changes a marker
    // elsewhere has to adjust it too.
    uint16_t un16CurrentCount;                // markets of the current table
};

std::atomic<REPORT_CTRL_STRUCT*> gpsCtrl{nullptr};

using Lock = SPORTS_Lock;

// An entry over the texts: copied (with the defaults for missing ones) or referred to.
REPORT_ENTRY_STRUCT* psMakeEntry(CID_OBJECT hMarket, const MARKET_DESCRIPTOR_STRUCT* psMarket,
                                 bool bCopyTexts, int8_t n8Current)
{
    // A null result means that nothing has taken over hMarket, so the caller still has to release
    // it. Once an entry exists, vFreeEntry releases the identifier along with it.
    auto* psEntry = new (std::nothrow) REPORT_ENTRY_STRUCT{hMarket, psMarket, n8Current, {}, {}, {}};
    if (psEntry != nullptr && bCopyTexts)
    {
        psEntry->sId = psMarket->pacId != nullptr ? psMarket->pacId : REPORT_UNKNOWN_ID;
        psEntry->sName = psMarket->pacName != nullptr ? psMarket->pacName : REPORT_UNKNOWN_NAME;
        // The pointers are taken after both strings have their final value and address, since a
        // later assignment to sId or sName could invalidate them.
        psEntry->sCopy = {psEntry->sId.c_str(), psEntry->sName.c_str()};
        psEntry->psMarket = &psEntry->sCopy;
    }
    return psEntry;
}

void vFreeEntry(REPORT_ENTRY_STRUCT* psEntry)
{
    CID_vRelease(psEntry->hMarket);
    delete psEntry;
}

// List order: name, then identifier.
int iOrder(const REPORT_ENTRY_STRUCT* psA, const REPORT_ENTRY_STRUCT* psB)
{
    // strcmp needs both names to be non-null; bAdd and psMakeEntry see to that before an entry
    // gets here. Byte order puts "Denver" before "New York", but also "Zed" before "abc", as
    // capitals have lower codes.
    const int iName = std::strcmp(psA->psMarket->pacName, psB->psMarket->pacName);
    return iName != 0 ? iName : CID_n16Compare(psA->hMarket, psB->hMarket);
}

bool bBefore(const REPORT_ENTRY_STRUCT* psA, const REPORT_ENTRY_STRUCT* psB)
{
    return iOrder(psA, psB) < 0;
}

// The listed entry of an identifier equal to hMarket, or end.
std::vector<REPORT_ENTRY_STRUCT*>::iterator itFind(REPORT_CTRL_STRUCT* psCtrl, CID_OBJECT hMarket)
{
    // The search is linear because the list is sorted by name first, so an identifier alone gives
    // no position. CID_n16Equal answers 0 for equal identifiers, hence the comparison with 0.
    return std::find_if(psCtrl->apsMarkets.begin(), psCtrl->apsMarkets.end(),
                        [hMarket](const REPORT_ENTRY_STRUCT* ps)
                        { return CID_n16Equal(ps->hMarket, hMarket) == 0; });
}

// Lists an entry in order; FALSE (nothing listed) when an entry of the same name and identifier
// is there.
bool bInsert(REPORT_CTRL_STRUCT* psCtrl, REPORT_ENTRY_STRUCT* psEntry)
{
    auto& apsMarkets = psCtrl->apsMarkets;
    // lower_bound yields the first entry that does not sort before the new one, so a full match
    // can only sit exactly there and one comparison finds it. On false the entry still belongs to
    // the caller.
    auto it = std::lower_bound(apsMarkets.begin(), apsMarkets.end(), psEntry, bBefore);
    if (it != apsMarkets.end() && iOrder(psEntry, *it) == 0)
    {
        return false;
    }
    apsMarkets.insert(it, psEntry);
    return true;
}

// Places a new entry under the list lock. A listed entry of an equal identifier gives way to it,
// unless that one is confirmed and bReplaceCurrent is clear; the listed identifier object stays
// in the list and the new one is released. The entry (with its identifier) belongs to the list
// whatever the result.
BOOLEAN bPlace(REPORT_CTRL_STRUCT* psCtrl, REPORT_ENTRY_STRUCT* psNew, bool bReplaceCurrent)
{
    // The identifier decides first, whatever the name: a known identifier with a new name is a
    // replacement, not a second market. The caller must hold the list lock, or own the list alone,
    // for the iterator to stay good.
    auto it = itFind(psCtrl, psNew->hMarket);
    if (it == psCtrl->apsMarkets.end())
    {
        // Reached when no identifier tested equal and yet name and ordering both match a listed
        // entry. The newcomer is dropped, and the result is still TRUE because the market is
        // already listed.
        if (!bInsert(psCtrl, psNew))
        {
            vFreeEntry(psNew);
            return TRUE;
        }
        if (psNew->n8Current == REPORT_CURRENT)
        {
            ++psCtrl->un16CurrentCount;
        }
        return TRUE;
    }
    REPORT_ENTRY_STRUCT* psOld = *it;
    if (psOld->n8Current == REPORT_CURRENT && !bReplaceCurrent)
    {
        vFreeEntry(psNew);
        return TRUE;
    }
    // Descriptions refer to the listed identifier object: it moves into the new entry.
    CID_vRelease(psNew->hMarket);
    // The handle moves instead of being shared: clearing it in the old entry leaves one owner, so
    // the identifier is not released a second time when the parked entry is freed.
    psNew->hMarket = psOld->hMarket;
    psOld->hMarket = nullptr;
    // Counts a change from unconfirmed to confirmed. A built-in market confirmed by the module
    // takes the count from 0 to 1; restoring that market again replaces a confirmed entry by a
    // confirmed one and leaves it at 1.
    const bool bCounts = psNew->n8Current == REPORT_CURRENT && psOld->n8Current != REPORT_CURRENT;
    // The old entry has to leave before the new one is inserted, because its identifier is now
    // null and would be compared in the search for the position. The iterator is dead after this
    // line, so psOld was saved earlier.
    psCtrl->apsMarkets.erase(it);
    psCtrl->apsReplaced.push_back(psOld);
    // The old entry left room, and no other entry has this identifier: the insert succeeds.
    (void)bInsert(psCtrl, psNew);
    if (bCounts)
    {
        ++psCtrl->un16CurrentCount;
    }
    return TRUE;
}

// The internal add behind the public one and the joins: bCopyTexts copies the texts, bCurrent
// makes the entry confirmed.
BOOLEAN bAdd(CID_OBJECT hMarket, const MARKET_DESCRIPTOR_STRUCT* psMarket, bool bCopyTexts, bool bCurrent,
             bool bReplaceCurrent)
{
    if (hMarket == nullptr)
    {
        return FALSE;
    }
    REPORT_CTRL_STRUCT* psCtrl = gpsCtrl.load();
    // Missing texts are accepted when they are copied, as psMakeEntry fills in the defaults. A
    // descriptor that is merely referred to must bring both texts, since sorting reads the name
    // and the iterator hands out both. The entry is built before the lock is taken, which keeps
    // the allocation outside it.
    REPORT_ENTRY_STRUCT* psNew =
        psMarket != nullptr && (bCopyTexts || (psMarket->pacId != nullptr && psMarket->pacName != nullptr))
            ? psMakeEntry(hMarket, psMarket, bCopyTexts, bCurrent ? REPORT_CURRENT : REPORT_STALE)
            : nullptr;
    if (psNew == nullptr)
    {
        // No entry took the identifier, so it is released here by hand. On the later failure paths
        // vFreeEntry does it.
        CID_vRelease(hMarket);
        return FALSE;
    }
    Lock sLock(psCtrl);
    if (!sLock.bHeld())
    {
        vFreeEntry(psNew);
        return FALSE;
    }
    return bPlace(psCtrl, psNew, bReplaceCurrent);
}

void vStoreComplete(REPORT_CTRL_STRUCT* psCtrl, BOOLEAN bCommit)
{
    // The flag is widened to 32 bits because the tag holds an integer and the setter reads
    // sizeof(n32Value) bytes from this address. The caller holds the list lock, and without a
    // loaded tag the flag lives in memory alone.
    const int32_t n32Value = psCtrl->un8Complete;
    if (psCtrl->hCompleteTag != nullptr)
    {
        (void)TAG_eSetTagValue(psCtrl->hCompleteTag, TAG_TYPE_INTEGER, &n32Value, sizeof(n32Value), bCommit);
    }
}

// One "Mkt" tag of the configuration into the list.
BOOLEAN bRestoreMarket(TAG_OBJECT hChild, void* pvCtrl)
{
    auto* psCtrl = static_cast<REPORT_CTRL_STRUCT*>(pvCtrl);
    // Another type's identifier never names a market.
    CID_OBJECT hMarket = CID_TAG_hRead(hChild, REPORT_TAG_CID, CID_VQR_MARKET_ID);
    STRING_OBJECT hName = CID_TAG_hReadText(hChild, REPORT_TAG_NAME);
    if (hMarket != nullptr)
    {
        // The id is the tag's instance text and the name comes from hName, which is destroyed
        // further down. Both are borrowed, so the entry below has to copy them.
        const MARKET_DESCRIPTOR_STRUCT sMarket = {STRING_pacCStr(TAG_hInstance(hChild)),
                                                  hName != nullptr ? STRING_pacCStr(hName) : nullptr};
        // The entry goes straight to bPlace because REPORT_bLoadMarkets already holds the list
        // lock during the walk. With replacement allowed there, the last of several tags with an
        // equal identifier wins.
        REPORT_ENTRY_STRUCT* psNew = psMakeEntry(hMarket, &sMarket, true, REPORT_CURRENT);
        if (psNew == nullptr)
        {
            CID_vRelease(hMarket);
        }
        else
        {
            (void)bPlace(psCtrl, psNew, true);
        }
    }
    if (hName != nullptr)
    {
        STRING_vDestroy(hName);
    }
    // TRUE is returned for a skipped market too, so one unusable tag does not end the restore of
    // the others.
    return TRUE;
}

BOOLEAN bRemoveMarketTag(TAG_OBJECT hChild, void*)
{
    const char* pacName = STRING_pacCStr(TAG_hName(hChild));
    // The name is checked because "MarketsRadioSpecific" is also a child of "Markets"; its handle
    // is kept in the control object and has to survive a clear.
    if (pacName != nullptr && std::strcmp(pacName, REPORT_TAG_MARKET) == 0)
    {
        (void)TAG_eRemove(hChild, FALSE);
    }
    return TRUE;
}

// Writes one confirmed market; a failed store takes its "Name" and "CID" away again.
void vWriteMarket(REPORT_CTRL_STRUCT* psCtrl, const REPORT_ENTRY_STRUCT* psEntry)
{
    TAG_OBJECT hMkt = nullptr;
    // The id serves as the tag's instance, so markets are told apart by it and writing the same id
    // again addresses the same "Mkt" tag. The final TRUE lets the tag be created.
    if (TAG_eGet(REPORT_TAG_MARKET, psCtrl->hMarketsTag, &hMkt, psEntry->psMarket->pacId, TRUE) !=
            KRA_RETURN_CODE_SUCCESS ||
        hMkt == nullptr)
    {
        return;
    }
    STRING_OBJECT hName = STRING_hCreate(psEntry->psMarket->pacName, 0);
    STRING_OBJECT hCid = CID_TAG_hText(psEntry->hMarket);
    // The two texts are kept together or not at all: if the name is stored and the identifier
    // fails, the name is removed as well. The "Mkt" tag itself stays. The lookups in the cleanup
    // pass FALSE, so they do not create what they are about to remove.
    if (CID_TAG_bStoreText(hMkt, REPORT_TAG_NAME, hName, FALSE) != TRUE ||
        CID_TAG_bStoreText(hMkt, REPORT_TAG_CID, hCid, FALSE) != TRUE)
    {
        for (const char* pacTag : {REPORT_TAG_NAME, REPORT_TAG_CID})
        {
            TAG_OBJECT hTag = nullptr;
            if (TAG_eGet(pacTag, hMkt, &hTag, nullptr, FALSE) == KRA_RETURN_CODE_SUCCESS && hTag != nullptr)
            {
                (void)TAG_eRemove(hTag, FALSE);
            }
        }
    }
    for (STRING_OBJECT h : {hName, hCid})
    {
        if (h != nullptr)
        {
            STRING_vDestroy(h);
        }
    }
}

// ---- the report description's area ----

REPORT_CONTENT_STRUCT* psAreaOf(CDO_OBJECT hCdo)
{
    return CDO_eType(hCdo) == CDO_REPORT ? static_cast<REPORT_CONTENT_STRUCT*>(CDO_pvTypeData(hCdo))
                                         : nullptr;
}

// Shared body of the three public getters. The content type is checked before locking, and another
// type, a failed lock or an area without market gives R{}, which is null for the pointer types
// used here. The value returned outlives the description's lock because listed and parked entries
// stay allocated until the list is torn down.
template <typename R, typename F> R tRead(CDO_OBJECT hCdo, F fRead)
{
    Lock sLock(CDO_eType(hCdo) == CDO_REPORT ? hCdo : nullptr);
    const REPORT_CONTENT_STRUCT* psArea = sLock.bHeld() ? psAreaOf(hCdo) : nullptr;
    return psArea != nullptr && psArea->psMarket != nullptr ? fRead(*psArea) : R{};
}

// ---- hooks of the REPORT row ----

BOOLEAN bHookInit(void)
{
    return REPORT_bInitialize();
}

void vHookUninit(void)
{
    REPORT_vUninitialize();
}

void vHookReleaseArea(void* pvArea)
{
    auto* psArea = static_cast<REPORT_CONTENT_STRUCT*>(pvArea);
    if (psArea == nullptr)
    {
        return;
    }
    // The area must still hold its identifier when the monitor is told to drop it, so the clearing
    // comes last. Nothing is released here, because identifier and texts belong to the list.
    CDO_OBJECT hCdo = CDO_hFromTypeData(pvArea);
    if (hCdo != nullptr && psArea->hMarket != nullptr)
    {
        (void)CME_bReplaceCID(hCdo, psArea->hMarket, nullptr);
    }
    *psArea = {};
}

int16_t n16HookEqual(const void* pvA, const void* pvB)
{
    if (pvA == nullptr || pvB == nullptr)
    {
        return CDO_COMPARE_INVALID;
    }
    return CID_n16Equal(static_cast<const REPORT_CONTENT_STRUCT*>(pvA)->hMarket,
                        static_cast<const REPORT_CONTENT_STRUCT*>(pvB)->hMarket);
}

int16_t n16HookCompare(const void* pvA, const void* pvB)
{
    if (pvA == nullptr || pvB == nullptr)
    {
        return CDO_COMPARE_INVALID;
    }
    CID_OBJECT hA = static_cast<const REPORT_CONTENT_STRUCT*>(pvA)->hMarket;
    CID_OBJECT hB = static_cast<const REPORT_CONTENT_STRUCT*>(pvB)->hMarket;
    // Two areas without a market rank as equal without asking the identifier code; if just one
    // lacks a market, CID_n16Compare decides.
    return hA == nullptr && hB == nullptr ? 0 : CID_n16Compare(hA, hB);
}

int32_t n32HookPrint(const void* pvArea, OSAL_FILE_OBJECT hFile)
{
    const auto* psArea = static_cast<const REPORT_CONTENT_STRUCT*>(pvArea);
    if (psArea == nullptr || hFile == nullptr)
    {
        return -1;
    }
    int32_t n32Sum = 0;
    // Negative results count as nothing, so a failed print does not reduce the sum. If the first
    // line gives 5, the identifier -1 and the line break 1, the sum so far is 6.
    auto vAdd = [&n32Sum](int32_t n32) { n32Sum += n32 > 0 ? n32 : 0; };
    vAdd(OSAL_iPrintf(hFile, "hId:\n"));
    vAdd(CID_n32Print(psArea->hMarket, hFile));
    vAdd(OSAL_iPrintf(hFile, "\n"));
    const MARKET_DESCRIPTOR_STRUCT* psM = psArea->psMarket;
    vAdd(OSAL_iPrintf(hFile, "Market: %s (%s)\n", psM != nullptr ? psM->pacName : REPORT_UNKNOWN_NAME,
                      psM != nullptr ? psM->pacId : REPORT_UNKNOWN_ID));
    return n32Sum;
}

BOOLEAN bHookContentMatches(const void* pvArea, CID_OBJECT hCid)
{
    const auto* psArea = static_cast<const REPORT_CONTENT_STRUCT*>(pvArea);
    return psArea != nullptr && hCid != nullptr && psArea->hMarket != nullptr &&
                   CID_n16Equal(hCid, psArea->hMarket) == 0
               ? TRUE
               : FALSE;
}

constexpr CDO_TYPE_HOOKS_STRUCT REPORT_HOOKS = {bHookInit,          vHookUninit,    vHookReleaseArea,
                                                n16HookEqual,       n16HookCompare, n32HookPrint,
                                                bHookContentMatches};

// ---- joins ----

// The radio's identifier type: built-in markets (bCopy 0) stay unconfirmed; the texts are
// copied either way, since the caller hands two loose texts.
BOOLEAN bSlotAddMarket(CID_OBJECT hMarket, const char* pacId, const char* pacName, BOOLEAN bCopy)
{
    const MARKET_DESCRIPTOR_STRUCT sMarket = {pacId, pacName};
    // sMarket lives on this stack frame, so the texts must be copied. The last argument keeps an
    // already confirmed market from being replaced, so its name stays until REPORT_vClearMarkets
    // has marked it unconfirmed.
    return bAdd(hMarket, &sMarket, true, bCopy == TRUE, false);
}

// The flag of the module's record has no place in the area.
BOOLEAN bSlotSetMarket(void* pvCdo, CID_OBJECT hMarket, uint8_t)
{
    return REPORT_bSetMarket(pvCdo, hMarket, nullptr);
}

TAG_OBJECT hSlotRadioTag(void)
{
    return REPORT_hRadioSpecificTag();
}

} // namespace

// =============================================================================================
// Tables
// =============================================================================================

const REPORT_INTERFACE_STRUCT REPORT = {REPORT_pacMarketId, REPORT_pacMarketName, REPORT_hMarketCID,
                                        REPORT_bIterateMarkets, REPORT_bMarketListComplete};

// =============================================================================================
// The REPORT table
// =============================================================================================

const char* REPORT_pacMarketId(CDO_OBJECT hCdo)
{
    return tRead<const char*>(hCdo, [](const REPORT_CONTENT_STRUCT& s) { return s.psMarket->pacId; });
}

const char* REPORT_pacMarketName(CDO_OBJECT hCdo)
{
    return tRead<const char*>(hCdo, [](const REPORT_CONTENT_STRUCT& s) { return s.psMarket->pacName; });
}

CID_OBJECT REPORT_hMarketCID(CDO_OBJECT hCdo)
{
    return tRead<CID_OBJECT>(hCdo, [](const REPORT_CONTENT_STRUCT& s) { return s.hMarket; });
}

BOOLEAN REPORT_bIterateMarkets(REPORT_MARKET_ITERATOR tnFunction, void* pvArg)
{
    REPORT_CTRL_STRUCT* psCtrl = gpsCtrl.load();
    Lock sLock(tnFunction != nullptr ? psCtrl : nullptr);
    if (!sLock.bHeld() || psCtrl->apsMarkets.empty())
    {
        return FALSE;
    }
    // The callback runs with the list lock held, which keeps other threads from changing the
    // vector during the walk. Unconfirmed entries are passed over without a call, so a list
    // holding nothing but built-in markets still returns TRUE with no callback made.
    for (const REPORT_ENTRY_STRUCT* psEntry : psCtrl->apsMarkets)
    {
        if (psEntry->n8Current == REPORT_CURRENT &&
            tnFunction(psEntry->psMarket->pacId, psEntry->psMarket->pacName, psEntry->hMarket, pvArg) != TRUE)
        {
            break;
        }
    }
    return TRUE;
}

BOOLEAN REPORT_bMarketListComplete(void)
{
    REPORT_CTRL_STRUCT* psCtrl = gpsCtrl.load();
    Lock sLock(psCtrl);
    return sLock.bHeld() && psCtrl->un8Complete != 0 ? TRUE : FALSE;
}

// =============================================================================================
// The market list
// =============================================================================================

BOOLEAN REPORT_bInitialize(void)
{
    if (gpsCtrl.load() != nullptr)
    {
        return FALSE;
    }
    void* pvCtrl =
        KRAO_hCreate(REPORT_CTRL_NAME, sizeof(REPORT_CTRL_STRUCT), KRA_INVALID_OBJECT, KRAO_OWN_LOCK);
    if (pvCtrl == nullptr)
    {
        return FALSE;
    }
    // The object is raw storage, so the vectors have to be constructed in it and later destroyed
    // by an explicit destructor call. The parentheses also zero the plain members, and the null
    // tests on the tags before REPORT_bLoadMarkets rely on that.
    auto* psCtrl = new (pvCtrl) REPORT_CTRL_STRUCT();
    REPORT_CTRL_STRUCT* psExpected = nullptr;
    // Two threads can both pass the null test above. The exchange lets one publish its list; the
    // other unlocks and destroys its own and reports FALSE. The published list stays locked until
    // the unlock below.
    if (!gpsCtrl.compare_exchange_strong(psExpected, psCtrl))
    {
        KRAO_vUnlock(psCtrl);
        psCtrl->~REPORT_CTRL_STRUCT();
        KRAO_vDestroy(psCtrl);
        return FALSE;
    }
    KRAO_vUnlock(psCtrl);
    return TRUE;
}

void REPORT_vUninitialize(void)
{
    // Taking the pointer out first means that calls starting from now on find no list, and a
    // second call of this function returns at once.
    REPORT_CTRL_STRUCT* psCtrl = gpsCtrl.exchange(nullptr);
    if (psCtrl == nullptr)
    {
        return;
    }
    {
        // The inner block ends the lock before the object that carries it is destroyed. Market
        // pointers held by descriptions end with these entries, so they must not be followed
        // afterwards.
        Lock sLock(psCtrl);
        for (auto* pas : {&psCtrl->apsMarkets, &psCtrl->apsReplaced})
        {
            for (REPORT_ENTRY_STRUCT* psEntry : *pas)
            {
                vFreeEntry(psEntry);
            }
            pas->clear();
        }
    }
    psCtrl->~REPORT_CTRL_STRUCT();
    KRAO_vDestroy(psCtrl);
}

BOOLEAN REPORT_bAddMarket(CID_OBJECT hMarket, const MARKET_DESCRIPTOR_STRUCT* psMarket, BOOLEAN bCopy)
{
    return bAdd(hMarket, psMarket, bCopy == TRUE, bCopy == TRUE, false);
}

BOOLEAN REPORT_bSetMarket(CDO_OBJECT hCdo, CID_OBJECT hMarket, BOOLEAN* pbFound)
{
    if (pbFound != nullptr)
    {
        *pbFound = FALSE;
    }
    // The description is locked first and stays locked to the end; the list lock is taken inside
    // it and given up before the monitor is called. Code that needs both should keep this order to
    // avoid a deadlock.
    Lock sCdoLock(CDO_eType(hCdo) == CDO_REPORT ? hCdo : nullptr);
    REPORT_CONTENT_STRUCT* psArea = sCdoLock.bHeld() && hMarket != nullptr ? psAreaOf(hCdo) : nullptr;
    if (psArea == nullptr)
    {
        return FALSE;
    }
    CID_OBJECT hListed = nullptr;
    const MARKET_DESCRIPTOR_STRUCT* psListed = nullptr;
    {
        REPORT_CTRL_STRUCT* psCtrl = gpsCtrl.load();
        Lock sLock(psCtrl);
        if (!sLock.bHeld())
        {
            return FALSE;
        }
        auto it = itFind(psCtrl, hMarket);
        if (it == psCtrl->apsMarkets.end())
        {
            return FALSE;
        }
        // Pointers are taken from the listed entry, not from the argument, so the caller's
        // identifier is used for the lookup and not kept. They stay good after the unlock, since a
        // replaced entry is parked and its identifier object moves on.
        hListed = (*it)->hMarket;
        psListed = (*it)->psMarket;
    }
    if (pbFound != nullptr)
    {
        *pbFound = TRUE;
    }
    CID_OBJECT hFormer = psArea->hMarket;
    // Compares addresses, not texts. After a market was renamed the identifier object is the same
    // but the descriptor is a new one, so setting the same market again reports a change; a
    // further call without another replacement does not.
    const bool bChanged = hFormer != hListed || psArea->psMarket != psListed;
    psArea->hMarket = hListed;
    psArea->psMarket = psListed;
    // The listed identifier stands for the given one: it lives as long as the list.
    (void)CME_bReplaceCID(hCdo, hFormer, hListed);
    return bChanged ? TRUE : FALSE;
}

void REPORT_vSetCidCreator(CID_OBJECT (*tnCreator)(uint32_t un32Id))
{
    REPORT_CTRL_STRUCT* psCtrl = gpsCtrl.load();
    Lock sLock(psCtrl);
    if (sLock.bHeld())
    {
        psCtrl->tnCreator = tnCreator;
    }
}

CID_OBJECT REPORT_hCreateMarketCid(uint32_t un32Id)
{
    // The function pointer is copied under the lock and called after it is released, so the
    // creator does not run with the list locked.
    CID_OBJECT (*tnCreator)(uint32_t) = nullptr;
    {
        REPORT_CTRL_STRUCT* psCtrl = gpsCtrl.load();
        Lock sLock(psCtrl);
        if (sLock.bHeld())
        {
            tnCreator = psCtrl->tnCreator;
        }
    }
    return tnCreator != nullptr ? tnCreator(un32Id) : nullptr;
}

TAG_OBJECT REPORT_hRadioSpecificTag(void)
{
    REPORT_CTRL_STRUCT* psCtrl = gpsCtrl.load();
    Lock sLock(psCtrl);
    return sLock.bHeld() ? psCtrl->hRadioSpecificTag : nullptr;
}

TAG_OBJECT REPORT_hCompleteTag(void)
{
    REPORT_CTRL_STRUCT* psCtrl = gpsCtrl.load();
    Lock sLock(psCtrl);
    return sLock.bHeld() ? psCtrl->hCompleteTag : nullptr;
}

uint16_t REPORT_un16CurrentCount(void)
{
    REPORT_CTRL_STRUCT* psCtrl = gpsCtrl.load();
    Lock sLock(psCtrl);
    return sLock.bHeld() ? psCtrl->un16CurrentCount : 0;
}

BOOLEAN REPORT_bLoadMarkets(void)
{
    REPORT_CTRL_STRUCT* psCtrl = gpsCtrl.load();
    TAG_OBJECT hRoot = KRA_hConfigTag();
    Lock sLock(hRoot != nullptr ? psCtrl : nullptr);
    if (!sLock.bHeld())
    {
        return FALSE;
    }
    // The handle goes straight into the control object, where later clears and writes find it. The
    // restore needs it, so it comes first; if a later tag fails, FALSE is returned but the markets
    // restored so far stay listed.
    if (TAG_eGet(REPORT_TAG_MARKETS, hRoot, &psCtrl->hMarketsTag, nullptr, TRUE) != KRA_RETURN_CODE_SUCCESS ||
        psCtrl->hMarketsTag == nullptr)
    {
        return FALSE;
    }
    (void)TAG_eIterateChildren(psCtrl->hMarketsTag, bRestoreMarket, psCtrl);
    if (TAG_eGet(REPORT_TAG_COMPLETE, hRoot, &psCtrl->hCompleteTag, nullptr, TRUE) !=
            KRA_RETURN_CODE_SUCCESS ||
        psCtrl->hCompleteTag == nullptr)
    {
        return FALSE;
    }
    int32_t n32Complete = 0;
    int32_t* pn32Complete = &n32Complete;
    // The getter takes the address of a pointer to the buffer, hence pn32Complete. A failed read,
    // as for a tag without a value, counts as an incomplete table.
    if (TAG_eGetTagValue(psCtrl->hCompleteTag, TAG_TYPE_INTEGER, &pn32Complete, nullptr) !=
        KRA_RETURN_CODE_SUCCESS)
    {
        n32Complete = 0;
    }
    // Reduces whatever non-zero number was stored to 1, so a stored 5 becomes 1 and is written
    // back as 1.
    psCtrl->un8Complete = n32Complete != 0 ? 1 : 0;
    return TAG_eGet(REPORT_TAG_RADIO_SPECIFIC, psCtrl->hMarketsTag, &psCtrl->hRadioSpecificTag, nullptr,
                    TRUE) == KRA_RETURN_CODE_SUCCESS &&
                   psCtrl->hRadioSpecificTag != nullptr
               ? TRUE
               : FALSE;
}

void REPORT_vClearMarkets(void)
{
    REPORT_CTRL_STRUCT* psCtrl = gpsCtrl.load();
    Lock sLock(psCtrl);
    if (!sLock.bHeld())
    {
        return;
    }
    // Entries are marked instead of removed because descriptions still point at them and the
    // built-in markets must stay findable. An unconfirmed entry gives way when the new table names
    // its market again.
    for (REPORT_ENTRY_STRUCT* psEntry : psCtrl->apsMarkets)
    {
        psEntry->n8Current = REPORT_STALE;
    }
    psCtrl->un8Complete = 0;
    psCtrl->un16CurrentCount = 0;
    vStoreComplete(psCtrl, FALSE);
    if (psCtrl->hMarketsTag != nullptr)
    {
        (void)TAG_eIterateChildren(psCtrl->hMarketsTag, bRemoveMarketTag, nullptr);
    }
    (void)CM_eRequestSave();
}

void REPORT_vMarketListComplete(void)
{
    REPORT_CTRL_STRUCT* psCtrl = gpsCtrl.load();
    Lock sLock(psCtrl);
    if (!sLock.bHeld())
    {
        return;
    }
    // Set before vStoreComplete, which reads the value to write from this field.
    psCtrl->un8Complete = 1;
    vStoreComplete(psCtrl, FALSE);
    for (const REPORT_ENTRY_STRUCT* psEntry : psCtrl->apsMarkets)
    {
        // The id becomes the tag's instance, so all markets still carrying the default id "?"
        // would land on one tag and overwrite each other. They stay in the list but are not
        // stored.
        if (psCtrl->hMarketsTag != nullptr && psEntry->n8Current == REPORT_CURRENT &&
            std::strcmp(psEntry->psMarket->pacId, REPORT_UNKNOWN_ID) != 0)
        {
            vWriteMarket(psCtrl, psEntry);
        }
    }
    (void)CM_eRequestSave();
}

// =============================================================================================
// Joins
// =============================================================================================

void REPORT_vFillCdoServices(CDO_SERVICES_STRUCT* psServices)
{
    psServices->psReportHooks = &REPORT_HOOKS;
}

void REPORT_vFillContentServices(VQR_CONTENT_SERVICES_STRUCT* psServices)
{
    psServices->bReportAddMarket = bSlotAddMarket;
    psServices->vReportSetCidCreator = REPORT_vSetCidCreator;
    psServices->bReportSetMarket = bSlotSetMarket;
}

void REPORT_vFillGmdServices(GMD_SERVICES_STRUCT* psServices)
{
    psServices->hMarketRadioTag = hSlotRadioTag;
    psServices->bMarketListComplete = REPORT_bMarketListComplete;
    psServices->vClearMarkets = REPORT_vClearMarkets;
    // The same adapter serves the identifier types and global metadata, so both copy the texts and
    // both confirm a market by passing bCopy as TRUE.
    psServices->bAddMarket = bSlotAddMarket;
    psServices->un16CurrentCount = REPORT_un16CurrentCount;
    psServices->vMarketListComplete = REPORT_vMarketListComplete;
}

void REPORT_vFillAudioSeams(AUDIO_SEAMS_STRUCT* psSeams)
{
    psSeams->vMarketListReset = REPORT_vClearMarkets;
}
