// The tabular-weather service's result lists and entries (see tab_weather_private.h): which
// reports a list needs for its LOCATION targets, the forecasts and ski conditions the protocol
// delivers, their ageing, and the purge of reports no list holds any more. Everything here runs
// on "DSM" with the implementation object locked.
#include <cstdio>
#include <vector>

#include "core/distance.h"
#include "core/kra_object.h"
#include "core/location.h"
#include "core/locid.h"
#include "dataservices/weather/forecast.h"
#include "dataservices/weather/tab_weather_private.h"
#include "dataservices/weather/weather1.h"
#include "dataservices/weather/weather_msg.h"
#include "osal/osal_fixed.h"
#include "osal/osal_time.h"

namespace
{

// With 22 fraction bits a degree is 4194304 units, so 40.5 degrees is 169869312. A signed 32-bit
// value holds just under 512 degrees either way, which leaves room for the full longitude range.
constexpr uint8_t kCoordinateBits = 22;  // database coordinates count 2^-22 degree
constexpr uint32_t kLocationColumns = 7; // columns of a locations row
// The id alone is not enough here: the ski flag is part of the condition, so a target carrying the
// id of a forecast location yields no row in the ski pass, and the reverse.
constexpr char kSelectByIdAndSki[] = "select * from locations where id=%u and ski_flag=%u;";
// A row matches only when its R-tree box lies wholly inside the queried one. The order by id
// matters to bFoundRow, whose tie rule relies on seeing lower ids first.
constexpr char kSelectInBox[] = "select * from locations where id in (select id from locations_rtree where "
                                "locations_rtree.minLat>=%d and "
                                "locations_rtree.maxLat<=%d and locations_rtree.minLon>=%d and "
                                "locations_rtree.maxLon<=%d) and ski_flag=%u "
                                "order by id;";

TAB_WEATHER_DSRL_AREA_STRUCT* psAreaOf(DSRL_OBJECT hList)
{
    return static_cast<TAB_WEATHER_DSRL_AREA_STRUCT*>(DSRL_hImplementationArea(hList));
}

TAB_WEATHER_ENTRY_AREA_STRUCT* psEntryAreaOf(DE_OBJECT hEntry)
{
    return static_cast<TAB_WEATHER_ENTRY_AREA_STRUCT*>(DE_pvExtraArea(hEntry));
}

// A null list or a failed count gives 0. vPurge depends on this: an entry that was never linked
// has no hDsrls list and so counts as unheld.
uint32_t un32Items(OSAL_LL_OBJECT hList)
{
    uint32_t un32Count = 0;
    return hList != nullptr && OSAL_eLinkedListItems(hList, &un32Count) == OSAL_SUCCESS ? un32Count : 0;
}

bool bHolds(OSAL_LL_OBJECT hList, void* pvData)
{
    OSAL_LL_ENTRY_OBJECT hEntry = nullptr;
    return hList != nullptr && OSAL_eLinkedListSearch(hList, &hEntry, pvData) == OSAL_SUCCESS;
}

// An item that is already present counts as success, so callers can link or queue the same handle
// repeatedly without tracking whether it was done before.
bool bAddOnce(OSAL_LL_OBJECT hList, void* pvData)
{
    const OSAL_RETURN_CODE_ENUM eAdded = OSAL_eLinkedListAdd(hList, nullptr, pvData);
    return eAdded == OSAL_SUCCESS || eAdded == OSAL_ERROR_LIST_ITEM_NOT_UNIQUE;
}

// Does nothing for a null list or an absent item. Unlinking can therefore run twice for one pair,
// once from the list's removal callback and once from the code that asked for the removal.
void vRemoveData(OSAL_LL_OBJECT hList, void* pvData)
{
    OSAL_LL_ENTRY_OBJECT hEntry = nullptr;
    if (hList != nullptr && OSAL_eLinkedListSearch(hList, &hEntry, pvData) == OSAL_SUCCESS)
    {
        (void)OSAL_eLinkedListRemove(hEntry);
    }
}

// The data of a list, copied: the walks below change the lists they walk.
std::vector<void*> vecOf(OSAL_LL_OBJECT hList)
{
    std::vector<void*> vecData;
    void* pvData = nullptr;
    for (OSAL_LL_ENTRY_OBJECT hEntry = hList != nullptr ? OSAL_hLinkedListFirst(hList, &pvData) : nullptr;
         hEntry != nullptr; hEntry = OSAL_hLinkedListNext(hEntry, &pvData))
    {
        vecData.push_back(pvData);
    }
    return vecData;
}

// ERROR is sticky: once a list is in that state, none of the UPDATING or READY transitions made
// through this helper take it out again.
void vSetState(DSRL_OBJECT hList, DSRL_STATE_ENUM eState)
{
    if (DSRL_eState(hList) != DSRL_STATE_ERROR)
    {
        DSRL_vSetState(hList, eState);
    }
}

// The entry and the list know each other.
bool bLink(DSRL_OBJECT hList, DE_OBJECT hEntry)
{
    TAB_WEATHER_DSRL_AREA_STRUCT* psArea = psAreaOf(hList);
    TAB_WEATHER_ENTRY_AREA_STRUCT* psEntry = psEntryAreaOf(hEntry);
    if (psArea == nullptr || psEntry == nullptr)
    {
        return false;
    }
    // The entry's list of holders is created on its first link, so an entry no list has taken yet
    // has a null hDsrls. Its comparator works by handle and the list is unique, which keeps a
    // repeated link from adding a second record.
    if (psEntry->hDsrls == nullptr &&
        OSAL_eLinkedListCreate(&psEntry->hDsrls, "TabWeatherService:DSRLEntry:DSRLList",
                               TAB_WEATHER_n16ByHandle,
                               OSAL_LL_OPTION_LINEAR | OSAL_LL_OPTION_UNIQUE) != OSAL_SUCCESS)
    {
        return false;
    }
    // If the second addition fails, the first stays in place. The caller in bUpdateDsrlEntries
    // answers a false result with vUnlink, which clears both directions.
    return bAddOnce(psArea->hEntries, hEntry) && bAddOnce(psEntry->hDsrls, hList);
}

// Unlinks both directions and queues the entry for the purge.
void vUnlink(TAB_WEATHER_IMPL_STRUCT* psImpl, DSRL_OBJECT hList, DE_OBJECT hEntry)
{
    TAB_WEATHER_DSRL_AREA_STRUCT* psArea = psAreaOf(hList);
    TAB_WEATHER_ENTRY_AREA_STRUCT* psEntry = psEntryAreaOf(hEntry);
    if (psArea != nullptr)
    {
        vRemoveData(psArea->hEntries, hEntry);
    }
    if (psEntry != nullptr)
    {
        vRemoveData(psEntry->hDsrls, hList);
    }
    (void)bAddOnce(psImpl->hRemovedEntriesList, hEntry);
}

// The entry must already be out of the result lists, since only the entry's own side is cleaned
// here and an hEntries list still naming it would keep a dead handle. vPurge ensures this by
// checking that no holder is left; TAB_WEATHER_vFreeImplementation frees the list areas first.
void vDestroyEntry(TAB_WEATHER_IMPL_STRUCT* psImpl, DE_OBJECT hEntry)
{
    TAB_WEATHER_ENTRY_AREA_STRUCT* psEntry = psEntryAreaOf(hEntry);
    if (psEntry != nullptr)
    {
        // The entry keeps its own node in hEntriesList, so it can be taken out without a search.
        if (psEntry->hEntriesEntry != nullptr)
        {
            (void)OSAL_eLinkedListRemove(psEntry->hEntriesEntry);
            psEntry->hEntriesEntry = nullptr;
        }
        if (psEntry->hDsrls != nullptr)
        {
            (void)OSAL_eLinkedListRemoveAll(psEntry->hDsrls, nullptr);
            (void)OSAL_eLinkedListDelete(psEntry->hDsrls);
            psEntry->hDsrls = nullptr;
        }
    }
    // These work lists hold plain handles. An entry left in one of them would be reached after its
    // destruction by the next fill or purge.
    for (OSAL_LL_OBJECT hList : {psImpl->hNewForecastEntriesList, psImpl->hNewSkiEntriesList,
                                 psImpl->hRemovedEntriesList, psImpl->hNewDsrlEntriesList})
    {
        vRemoveData(hList, hEntry);
    }
    WEATHER_MSG_vDestroy(hEntry);
}

// Destroys every queued entry that no list holds any more.
void vPurge(TAB_WEATHER_IMPL_STRUCT* psImpl)
{
    void* pvData = nullptr;
    while (OSAL_hLinkedListFirst(psImpl->hRemovedEntriesList, &pvData) != nullptr)
    {
        // The item leaves the queue before it is examined; otherwise an entry that is still held
        // would stay at the front and the loop would not end. An entry that was unlinked from one
        // list and is held by another simply drops out of the queue and lives on.
        vRemoveData(psImpl->hRemovedEntriesList, pvData);
        TAB_WEATHER_ENTRY_AREA_STRUCT* psEntry = psEntryAreaOf(pvData);
        if (psEntry != nullptr && un32Items(psEntry->hDsrls) == 0)
        {
            vDestroyEntry(psImpl, pvData);
        }
    }
}

// The entry changed: each list holding it takes it again.
void vReplaceInLists(TAB_WEATHER_IMPL_STRUCT* psImpl, DE_OBJECT hEntry)
{
    TAB_WEATHER_ENTRY_AREA_STRUCT* psEntry = psEntryAreaOf(hEntry);
    if (psEntry == nullptr)
    {
        return;
    }
    // The walk uses a copy because vUnlink removes the current list from hDsrls.
    for (void* pvList : vecOf(psEntry->hDsrls))
    {
        auto hList = static_cast<DSRL_OBJECT>(pvList);
        const uint32_t eResult = DSRL_eReplaceEntry(hList, hEntry, hEntry);
        // On result 1 the list gives the entry up and stays usable. Any other nonzero result also
        // unlinks the entry, but puts the list into ERROR and ends the walk, so the lists after it
        // are not offered the change.
        if (eResult == 1)
        {
            DSRL_vRemoveEntry(hList, hEntry);
            vUnlink(psImpl, hList, hEntry);
        }
        else if (eResult != 0)
        {
            vUnlink(psImpl, hList, hEntry);
            vSetState(hList, DSRL_STATE_ERROR);
            break;
        }
    }
}

void vSetListsOfEntry(DE_OBJECT hEntry, DSRL_STATE_ENUM eState)
{
    TAB_WEATHER_ENTRY_AREA_STRUCT* psEntry = psEntryAreaOf(hEntry);
    if (psEntry != nullptr)
    {
        for (void* pvList : vecOf(psEntry->hDsrls))
        {
            vSetState(static_cast<DSRL_OBJECT>(pvList), eState);
        }
    }
}

// ---- finding the location of a target ----

// A location row as a LOCATION (with its LOCID and texts) and its ICAO code.
struct Found
{
    LOCATION_OBJECT hLocation; // the row's location, or null
    STRING_OBJECT hIcao;       // its ICAO code
    LOCATION_OBJECT hTarget;   // the target (box search: the distances are measured from it)
    DISTANCE_OBJECT hBest;     // box search: the distance of the best row so far
    bool bFailed;              // a row could not be made
};

// hTarget is left alone because it is borrowed from the caller. The owned handles are set to null
// so that the structure can be refilled or forgotten a second time.
void vForget(Found& rsFound)
{
    LOCATION_vDestroy(rsFound.hLocation);
    STRING_vDestroy(rsFound.hIcao);
    DISTANCE_vDestroy(rsFound.hBest);
    rsFound.hLocation = nullptr;
    rsFound.hIcao = nullptr;
    rsFound.hBest = nullptr;
}

LOCATION_OBJECT hLocationOfRow(const SQL_COLUMN_STRUCT* psColumns)
{
    // The state number is taken from bits 8 to 15 of the location id: id 0x00012A07 gives 0x2A,
    // which is 42. An area column that is not text becomes an empty description instead of failing
    // the row.
    const auto un32Id = static_cast<uint32_t>(psColumns[0].n64Value);
    LOCID_OBJECT hLocId = LOCID_hCreateTyped(un32Id, LOCID_TYPE_WEATHER, nullptr);
    const char* pacArea = psColumns[4].eType == SQL_COLUMN_TEXT ? psColumns[4].uValue.pacText : "";
    LOCATION_TEXTS_STRUCT sTexts = {};
    sTexts.hDescription = STRING_hCreate(pacArea, 0);
    sTexts.hState = LOCATION_hStateAbbreviation(static_cast<uint8_t>((un32Id >> 8) & 0xFF));
    LOCATION_OBJECT hLocation =
        hLocId != nullptr && sTexts.hDescription != nullptr
            ? LOCATION_hCreateInternal(nullptr, hLocId, static_cast<int32_t>(psColumns[2].n64Value),
                                       kCoordinateBits, static_cast<int32_t>(psColumns[3].n64Value),
                                       kCoordinateBits, nullptr, &sTexts, 1)
            : nullptr;
    LOCID_vDestroy(hLocId);
    STRING_vDestroy(sTexts.hDescription);
    return hLocation;
}

// Row callback for both searches; TRUE asks for the next row. Without a target, as in the search
// by id, the first usable row is kept and the query stops. With a target the rows are compared by
// distance and the nearest one stays in the structure. Rows with too few columns or a non-integer
// id are skipped, while a row whose objects cannot be created sets bFailed and ends the search.
BOOLEAN bFoundRow(SQL_COLUMN_STRUCT* psColumns, uint32_t un32Columns, void* pvFound)
{
    auto* psFound = static_cast<Found*>(pvFound);
    if (un32Columns < kLocationColumns || psColumns[0].eType != SQL_COLUMN_INTEGER)
    {
        return TRUE;
    }
    LOCATION_OBJECT hLocation = hLocationOfRow(psColumns);
    STRING_OBJECT hIcao =
        STRING_hCreate(psColumns[5].eType == SQL_COLUMN_TEXT ? psColumns[5].uValue.pacText : "", 0);
    if (hLocation == nullptr || hIcao == nullptr)
    {
        LOCATION_vDestroy(hLocation);
        STRING_vDestroy(hIcao);
        psFound->bFailed = true;
        return FALSE;
    }
    DISTANCE_OBJECT hDistance =
        psFound->hTarget != nullptr ? LOCATION_hDistance(psFound->hTarget, hLocation) : nullptr;
    // A later row replaces the best only when strictly nearer: the lowest id wins a tie.
    const bool bBetter =
        psFound->hLocation == nullptr || (hDistance != nullptr && psFound->hBest != nullptr &&
                                          DISTANCE_n16Compare(hDistance, psFound->hBest) == -1);
    if (!bBetter)
    {
        LOCATION_vDestroy(hLocation);
        STRING_vDestroy(hIcao);
        DISTANCE_vDestroy(hDistance);
        return TRUE;
    }
    // The previous best is released before the new handles are stored; from here on the structure
    // owns them, so this path does not destroy them.
    vForget(*psFound);
    psFound->hLocation = hLocation;
    psFound->hIcao = hIcao;
    psFound->hBest = hDistance;
    return psFound->hTarget != nullptr ? TRUE : FALSE;
}

// Fills rsFound with the location row for a target. A target with a LOCID is looked up by that id;
// any other target is searched by the box around it. The result is false only for a failed step:
// true with a null hLocation means there is no such location. After true the caller owns the
// contents and must call vForget; after false they are already released.
bool bFindLocation(TAB_WEATHER_IMPL_STRUCT* psImpl, LOCATION_OBJECT hTarget, uint8_t bSki, Found& rsFound)
{
    rsFound = Found{nullptr, nullptr, nullptr, nullptr, false};
    int iWritten = -1;
    LOCID_OBJECT hLocId = LOCATION_hLocID(hTarget);
    if (hLocId != nullptr)
    {
        iWritten = std::snprintf(psImpl->acSql, sizeof(psImpl->acSql), kSelectByIdAndSki,
                                 static_cast<unsigned>(LOCID_tId(hLocId)), static_cast<unsigned>(bSki));
    }
    else
    {
        // The fixed-point objects live in this stack array, so the corners need no release on any
        // of the paths out.
        OSAL_FIXED_OBJECT_STRUCT asCorners[4] = {};
        OSAL_FIXED_OBJECT ahCorners[4] = {};
        for (int i = 0; i < 4; ++i)
        {
            ahCorners[i] = OSAL_hFixedCreateInMemory(0, 0, &asCorners[i]);
        }
        if (LOCATION_bBottomLeft(hTarget, ahCorners[0], ahCorners[1]) != TRUE ||
            LOCATION_bTopRight(hTarget, ahCorners[2], ahCorners[3]) != TRUE)
        {
            // A target that cannot give its corners has no area to search. That counts as nothing
            // found, not as a failure, so the other targets of the list are still handled.
            return true;
        }
        // Setting the target is what switches bFoundRow from taking the first row to comparing
        // distances.
        rsFound.hTarget = hTarget;
        iWritten = std::snprintf(psImpl->acSql, sizeof(psImpl->acSql), kSelectInBox,
                                 OSAL_n32FixedGetScaledValue(ahCorners[0], kCoordinateBits),
                                 OSAL_n32FixedGetScaledValue(ahCorners[2], kCoordinateBits),
                                 OSAL_n32FixedGetScaledValue(ahCorners[1], kCoordinateBits),
                                 OSAL_n32FixedGetScaledValue(ahCorners[3], kCoordinateBits),
                                 static_cast<unsigned>(bSki));
    }
    // A return value equal to the buffer size already means truncation, because the terminating
    // zero did not fit. A cut statement must not reach the database. bFailed is checked
    // separately, since it is how the callback reports its own failure.
    if (iWritten < 0 || static_cast<size_t>(iWritten) >= sizeof(psImpl->acSql) ||
        SQL_bQuery(psImpl->hDb, psImpl->acSql, bFoundRow, &rsFound) != TRUE || rsFound.bFailed)
    {
        vForget(rsFound);
        return false;
    }
    return true;
}

// The report for a target and ski flag, found or made; *phEntry null when nothing is there.
bool bEntryForTarget(TAB_WEATHER_SERVICE_STRUCT* psService, LOCATION_OBJECT hTarget, uint8_t bSki,
                     DE_OBJECT* phEntry)
{
    TAB_WEATHER_IMPL_STRUCT* psImpl = psService->hImpl;
    *phEntry = nullptr;
    // bFindLocation initialises this structure before anything else, so it needs no initialiser
    // here.
    Found sFound;
    if (!bFindLocation(psImpl, hTarget, bSki, sFound))
    {
        return false;
    }
    if (sFound.hLocation == nullptr)
    {
        return true;
    }
    const uint32_t un32Id = LOCID_tId(LOCATION_hLocID(sFound.hLocation));
    // Reports are shared: when another list or target has already led to this location id, the
    // existing entry is reused and keeps the data it holds.
    DE_OBJECT hEntry = TAB_WEATHER_hFindEntry(psImpl, un32Id);
    bool bOk = true;
    if (hEntry == nullptr)
    {
        hEntry =
            WEATHER_MSG_hCreate(psImpl, sizeof(TAB_WEATHER_ENTRY_AREA_STRUCT), sFound.hLocation, sFound.hIcao,
                                bSki != 0 ? WEATHER_REPORT_TYPE_SKI : WEATHER_REPORT_TYPE_FORECAST);
        TAB_WEATHER_ENTRY_AREA_STRUCT* psEntry = psEntryAreaOf(hEntry);
        // A new entry goes into the general list and into the pending list of its kind. The
        // pending list is what makes bFinish ask the protocol's cache for its data; without it the
        // entry would stay empty until the next update arrives.
        bOk = psEntry != nullptr &&
              OSAL_eLinkedListAdd(psImpl->hEntriesList, &psEntry->hEntriesEntry, hEntry) == OSAL_SUCCESS &&
              bAddOnce(bSki != 0 ? psImpl->hNewSkiEntriesList : psImpl->hNewForecastEntriesList, hEntry);
        if (!bOk && hEntry != nullptr)
        {
            // vDestroyEntry copes with a half-registered entry: it removes the node only when one
            // was stored and ignores work lists that do not hold the entry.
            vDestroyEntry(psImpl, hEntry);
            hEntry = nullptr;
        }
    }
    vForget(sFound);
    *phEntry = hEntry;
    return bOk;
}

// Brings the list's entries in line with its targets.
bool bUpdateDsrlEntries(TAB_WEATHER_SERVICE_STRUCT* psService, DSRL_OBJECT hList)
{
    TAB_WEATHER_IMPL_STRUCT* psImpl = psService->hImpl;
    TAB_WEATHER_DSRL_AREA_STRUCT* psArea = psAreaOf(hList);
    if (psArea == nullptr || psArea->hTargets == nullptr)
    {
        return false;
    }
    bool bOk = true;
    for (void* pvTarget : vecOf(psArea->hTargets))
    {
        // Each target can bring two entries, one from the forecast locations and one from the ski
        // resorts. Targets that resolve to the same location add it once.
        for (uint8_t bSki = 0; bSki <= 1 && bOk; ++bSki)
        {
            DE_OBJECT hEntry = nullptr;
            bOk = bEntryForTarget(psService, static_cast<LOCATION_OBJECT>(pvTarget), bSki, &hEntry) &&
                  (hEntry == nullptr || bAddOnce(psImpl->hNewDsrlEntriesList, hEntry));
        }
    }
    for (void* pvEntry : vecOf(psImpl->hNewDsrlEntriesList))
    {
        if (bOk && !bHolds(psArea->hEntries, pvEntry))
        {
            bOk = OSAL_eLinkedListAdd(psImpl->hEntriesToAddList, nullptr, pvEntry) == OSAL_SUCCESS;
        }
    }
    for (void* pvEntry : vecOf(psArea->hEntries))
    {
        // The bOk test protects the held entries: after a failed lookup the wanted set is
        // incomplete, and comparing against it would remove reports that some target still needs.
        if (bOk && !bHolds(psImpl->hNewDsrlEntriesList, pvEntry))
        {
            bOk = OSAL_eLinkedListAdd(psImpl->hEntriesToRemoveList, nullptr, pvEntry) == OSAL_SUCCESS;
        }
    }
    (void)OSAL_eLinkedListRemoveAll(psImpl->hNewDsrlEntriesList, nullptr);
    // A list whose entries do not change is not moved to UPDATING, so a refresh without effect
    // does not announce a change here.
    if (un32Items(psImpl->hEntriesToAddList) != 0 || un32Items(psImpl->hEntriesToRemoveList) != 0)
    {
        vSetState(hList, DSRL_STATE_UPDATING);
    }
    for (void* pvEntry : vecOf(psImpl->hEntriesToAddList))
    {
        // An entry the list refuses, or that cannot be linked, is taken back out and queued for
        // the purge. This does not change the result, so the remaining entries are still added.
        if (DSRL_eAddEntry(hList, pvEntry) == 0 && bLink(hList, pvEntry))
        {
            continue;
        }
        DSRL_vRemoveEntry(hList, pvEntry);
        vUnlink(psImpl, hList, pvEntry);
    }
    for (void* pvEntry : vecOf(psImpl->hEntriesToRemoveList))
    {
        // Removing the entry may already have unlinked it through TAB_WEATHER_vEntryRemoved. The
        // explicit call covers the case where it did not and finds nothing to undo otherwise.
        DSRL_vRemoveEntry(hList, pvEntry);
        vUnlink(psImpl, hList, pvEntry);
    }
    (void)OSAL_eLinkedListRemoveAll(psImpl->hEntriesToAddList, nullptr);
    (void)OSAL_eLinkedListRemoveAll(psImpl->hEntriesToRemoveList, nullptr);
    return bOk;
}

// The new entries get what the protocol's cache holds for them; the list goes READY; purge.
bool bFinish(TAB_WEATHER_SERVICE_STRUCT* psService, DSRL_OBJECT hList)
{
    TAB_WEATHER_IMPL_STRUCT* psImpl = psService->hImpl;
    bool bOk = true;
    // Without a protocol object the pending lists keep their entries, so a later call made once
    // there is one still fills them. The list goes READY in the meantime.
    if (psService->hProtocol != nullptr)
    {
        bOk = WEATHER1_bFillForecasts(psService->hProtocol, psImpl->hService,
                                      psImpl->hNewForecastEntriesList) == TRUE;
        if (bOk)
        {
            (void)OSAL_eLinkedListRemoveAll(psImpl->hNewForecastEntriesList, nullptr);
            bOk = WEATHER1_bFillSkiReports(psService->hProtocol, psImpl->hService,
                                           psImpl->hNewSkiEntriesList) == TRUE;
            (void)OSAL_eLinkedListRemoveAll(psImpl->hNewSkiEntriesList, nullptr);
        }
    }
    if (bOk)
    {
        vSetState(hList, DSRL_STATE_READY);
    }
    // The purge runs after a failure too, because bUpdateDsrlEntries may have queued entries by
    // then. It comes after the fills, which work on lists of entry handles.
    vPurge(psImpl);
    return bOk;
}

// Each target is taken out of the list before it is destroyed, so the list never holds a dead
// handle. A null target list is accepted, which lets vFreeArea use this on a partly built area.
void vDestroyTargets(TAB_WEATHER_DSRL_AREA_STRUCT* psArea)
{
    void* pvData = nullptr;
    while (psArea->hTargets != nullptr && OSAL_hLinkedListFirst(psArea->hTargets, &pvData) != nullptr)
    {
        vRemoveData(psArea->hTargets, pvData);
        DT_vDestroy(pvData);
    }
}

// Moves the record's LOCATION targets into the list (the record no longer frees them).
bool bTakeTargets(TAB_WEATHER_DSRL_AREA_STRUCT* psArea, DSRL_TARGET_ARGS_STRUCT* psArgs)
{
    for (uint32_t un32I = 0; un32I < psArgs->un32Count; ++un32I)
    {
        auto hTarget = static_cast<LOCATION_OBJECT>(psArgs->ahTargets[un32I]);
        if (LOCATION_bValid(hTarget) != TRUE)
        {
            continue;
        }
        if (OSAL_eLinkedListAdd(psArea->hTargets, nullptr, hTarget) != OSAL_SUCCESS)
        {
            return false;
        }
        psArgs->ahTargets[un32I] = nullptr;
    }
    return true;
}

// Frees the list's area (the list itself is the caller's).
void vFreeArea(TAB_WEATHER_IMPL_STRUCT* psImpl, DSRL_OBJECT hList)
{
    (void)DSRL_bSetEntryRemovedCallback(hList, nullptr, nullptr);
    TAB_WEATHER_DSRL_AREA_STRUCT* psArea = psAreaOf(hList);
    if (psArea == nullptr)
    {
        return;
    }
    for (void* pvEntry : vecOf(psArea->hEntries))
    {
        vUnlink(psImpl, hList, pvEntry);
    }
    vDestroyTargets(psArea);
    for (OSAL_LL_OBJECT* phList : {&psArea->hTargets, &psArea->hEntries})
    {
        if (*phList != nullptr)
        {
            (void)OSAL_eLinkedListDelete(*phList);
            *phList = nullptr;
        }
    }
    if (psArea->hDsrlEntry != nullptr)
    {
        (void)OSAL_eLinkedListRemove(psArea->hDsrlEntry);
        // A null node marks the list as unknown, so that psKnownArea rejects later modify and
        // refresh requests for it.
        psArea->hDsrlEntry = nullptr;
    }
}

bool bCreateList(TAB_WEATHER_SERVICE_STRUCT* psService, DSRL_TARGET_ARGS_STRUCT* psArgs)
{
    TAB_WEATHER_IMPL_STRUCT* psImpl = psService->hImpl;
    TAB_WEATHER_DSRL_AREA_STRUCT* psArea = psAreaOf(psArgs->hList);
    if (psArea == nullptr)
    {
        return false;
    }
    *psArea = TAB_WEATHER_DSRL_AREA_STRUCT{};
    // The steps run in this order and stop at the first failure. The area was reset just before,
    // so vFreeArea can tell what was made. Targets are taken last: a failure in an earlier step
    // leaves them all with the record.
    const bool bMade =
        OSAL_eLinkedListCreate(&psArea->hTargets, "TabWeatherService:DSRLDesc:TgtList", nullptr,
                               OSAL_LL_OPTION_LINEAR) == OSAL_SUCCESS &&
        OSAL_eLinkedListCreate(&psArea->hEntries, "TabWeatherService:DSRLDesc:EntriesList",
                               TAB_WEATHER_n16ByHandle,
                               OSAL_LL_OPTION_LINEAR | OSAL_LL_OPTION_UNIQUE) == OSAL_SUCCESS &&
        OSAL_eLinkedListAdd(psImpl->hDsrlList, &psArea->hDsrlEntry, psArgs->hList) == OSAL_SUCCESS &&
        DSRL_bSetEntryRemovedCallback(psArgs->hList, TAB_WEATHER_vEntryRemoved, psImpl) == TRUE &&
        bTakeTargets(psArea, psArgs);
    if (!bMade)
    {
        vFreeArea(psImpl, psArgs->hList);
        return false;
    }
    // Once the area is built, a failure in these two steps leaves the list registered with its
    // targets, so a later refresh can try again.
    return bUpdateDsrlEntries(psService, psArgs->hList) && bFinish(psService, psArgs->hList);
}

// The node in hDsrlList doubles as the sign of registration: bCreateList sets it and vFreeArea
// clears it.
TAB_WEATHER_DSRL_AREA_STRUCT* psKnownArea(DSRL_OBJECT hList)
{
    TAB_WEATHER_DSRL_AREA_STRUCT* psArea = psAreaOf(hList);
    return psArea != nullptr && psArea->hDsrlEntry != nullptr ? psArea : nullptr;
}

// Only the targets are edited here; the entries follow from the comparison in bUpdateDsrlEntries.
// After CLEAR, for example, no entry is wanted, so all those held are removed and the unshared
// ones are purged in bFinish.
bool bModifyList(TAB_WEATHER_SERVICE_STRUCT* psService, DSRL_TARGET_ARGS_STRUCT* psArgs)
{
    TAB_WEATHER_DSRL_AREA_STRUCT* psArea = psKnownArea(psArgs->hList);
    if (psArea == nullptr)
    {
        return false;
    }
    if (psArgs->bModify == 1)
    {
        vSetState(psArgs->hList, DSRL_STATE_UPDATING);
    }
    bool bOk = true;
    switch (psArgs->eOperation)
    {
    case DSRL_MODIFY_ADD:
        bOk = bTakeTargets(psArea, psArgs);
        break;
    case DSRL_MODIFY_REPLACE:
        // The old targets are destroyed before the new ones are taken, so a failure while taking
        // leaves the list with only those moved so far.
        vDestroyTargets(psArea);
        bOk = bTakeTargets(psArea, psArgs);
        break;
    case DSRL_MODIFY_REMOVE:
        for (uint32_t un32I = 0; un32I < psArgs->un32Count; ++un32I)
        {
            for (void* pvTarget : vecOf(psArea->hTargets))
            {
                // Targets are matched by value, not by handle, and the search goes on after a
                // match because the target list may hold equal ones. The record's own targets are
                // only compared and stay with the record.
                if (DT_bEqual(pvTarget, psArgs->ahTargets[un32I]) == TRUE)
                {
                    vRemoveData(psArea->hTargets, pvTarget);
                    DT_vDestroy(pvTarget);
                }
            }
        }
        break;
    case DSRL_MODIFY_CLEAR:
        vDestroyTargets(psArea);
        break;
    default:
        bOk = false;
        break;
    }
    return bOk && bUpdateDsrlEntries(psService, psArgs->hList) && bFinish(psService, psArgs->hList);
}

} // namespace

// =============================================================================================
// Shared with the service
// =============================================================================================

DE_OBJECT TAB_WEATHER_hFindEntry(TAB_WEATHER_IMPL_STRUCT* psImpl, uint32_t un32LocationId)
{
    // The search works through a reusable key: the wanted id is put into hKeyLocation, and hKeyMsg
    // is then compared with the entries by the list's own comparator. As the key is shared state,
    // two searches must not overlap, which the lock on the implementation object provides. Null
    // means either not found or a failed step.
    LOCID_OBJECT hLocId = LOCID_hCreateTyped(un32LocationId, LOCID_TYPE_WEATHER, nullptr);
    if (hLocId == nullptr || LOCATION_bSetLocID(psImpl->hKeyLocation, hLocId, 0) != TRUE)
    {
        LOCID_vDestroy(hLocId);
        return nullptr;
    }
    OSAL_LL_ENTRY_OBJECT hEntry = nullptr;
    if (OSAL_eLinkedListSearch(psImpl->hEntriesList, &hEntry, psImpl->hKeyMsg) != OSAL_SUCCESS)
    {
        return nullptr;
    }
    return OSAL_pvLinkedListThis(hEntry);
}

// Called by a result list when an entry leaves it, with the implementation object as the argument.
// It only unlinks and queues; destroying the entry here would pull it away from the list that is
// still removing it.
void TAB_WEATHER_vEntryRemoved(DSRL_OBJECT hList, DE_OBJECT hEntry, void* pvImpl)
{
    auto* psImpl = static_cast<TAB_WEATHER_IMPL_STRUCT*>(pvImpl);
    if (psImpl != nullptr && KRAO_bValid(psImpl) == TRUE && psEntryAreaOf(hEntry) != nullptr)
    {
        vUnlink(psImpl, hList, hEntry);
    }
}

bool TAB_WEATHER_bTargetEvent(TAB_WEATHER_SERVICE_STRUCT* psService, DSRL_TARGET_ARGS_STRUCT* psArgs)
{
    TAB_WEATHER_IMPL_STRUCT* psImpl = psService->hImpl;
    if (psImpl == nullptr || psImpl->hDb == nullptr)
    {
        return false;
    }
    switch (psArgs->eAction)
    {
    case DSRL_ACTION_CREATE:
        return bCreateList(psService, psArgs);
    case DSRL_ACTION_MODIFY:
        return bModifyList(psService, psArgs);
    case DSRL_ACTION_DESTROY:
        // The order matters. The entries leave while the callback is still set, the area is freed
        // while the list still exists, and only then is the list destroyed. The purge comes last,
        // when entries that only this list held have no holder left.
        DSRL_vRemoveAllEntries(psArgs->hList);
        vFreeArea(psImpl, psArgs->hList);
        DSRL_vDestroyNow(psArgs->hList);
        vPurge(psImpl);
        return true;
    case DSRL_ACTION_REFRESH:
        return psKnownArea(psArgs->hList) != nullptr && bUpdateDsrlEntries(psService, psArgs->hList) &&
               bFinish(psService, psArgs->hList);
    default:
        return false;
    }
}

// Drops reports older than TAB_WEATHER_MAX_AGE_SECONDS and offers the changed entries to their
// lists again. The limit itself is still kept: at time 10000 a stamp of 8200 has age 1800 and
// stays, while 8199 has 1801 and goes. The entries remain as empty reports, since a list still
// wants them.
void TAB_WEATHER_vAgeEntries(TAB_WEATHER_SERVICE_STRUCT* psService, uint32_t un32Now)
{
    TAB_WEATHER_IMPL_STRUCT* psImpl = psService->hImpl;
    for (void* pvEntry : vecOf(psImpl->hEntriesList))
    {
        bool bChanged = false;
        if (WEATHER_MSG_eType(pvEntry) == WEATHER_REPORT_TYPE_SKI)
        {
            SKI_CONDITIONS_OBJECT hSki = nullptr;
            // Unsigned: a time stamp in the future counts as old and goes at once.
            if (WEATHER_MSG_eSkiConditions(pvEntry, &hSki) == KRA_RETURN_CODE_SUCCESS &&
                un32Now - SKI_CONDITIONS_un32TimeStamp(hSki) > TAB_WEATHER_MAX_AGE_SECONDS)
            {
                vSetListsOfEntry(pvEntry, DSRL_STATE_UPDATING);
                (void)WEATHER_MSG_bSetSkiConditions(pvEntry, nullptr);
                bChanged = true;
            }
        }
        else
        {
            for (uint32_t un32Slot = 0; un32Slot < WEATHER_FORECAST_SLOTS; ++un32Slot)
            {
                FORECAST_OBJECT hForecast = nullptr;
                if (WEATHER_MSG_eForecast(pvEntry, un32Slot, &hForecast) == KRA_RETURN_CODE_SUCCESS &&
                    un32Now - FORECAST_un32TimeStamp(hForecast) > TAB_WEATHER_MAX_AGE_SECONDS)
                {
                    // Several slots of one entry can expire in the same pass. Its lists are set to
                    // UPDATING once, before the first slot is cleared, and take the entry again
                    // once, after the last.
                    if (!bChanged)
                    {
                        vSetListsOfEntry(pvEntry, DSRL_STATE_UPDATING);
                    }
                    (void)WEATHER_MSG_bSetForecast(pvEntry, un32Slot, nullptr);
                    bChanged = true;
                }
            }
        }
        if (bChanged)
        {
            vReplaceInLists(psImpl, pvEntry);
        }
    }
    // This also completes updates made between passes: TAB_WEATHER_bUpdateForecast and
    // TAB_WEATHER_bUpdateSkiConditions leave the lists UPDATING, and here the registered lists
    // return to READY unless they are in ERROR.
    for (void* pvList : vecOf(psImpl->hDsrlList))
    {
        vSetState(static_cast<DSRL_OBJECT>(pvList), DSRL_STATE_READY);
    }
    vPurge(psImpl);
}

// Takes things apart from the users to the used: the areas first, because freeing them unlinks
// entries and queues them in hRemovedEntriesList; then the entries, which remove themselves from
// the work lists; then the lists themselves. Handles are set to null, so a second call finds
// nothing to free.
void TAB_WEATHER_vFreeImplementation(TAB_WEATHER_SERVICE_STRUCT* psService)
{
    TAB_WEATHER_IMPL_STRUCT* psImpl = psService->hImpl;
    if (psImpl == nullptr || KRAO_bValid(psImpl) != TRUE)
    {
        return;
    }
    for (void* pvList : vecOf(psImpl->hDsrlList))
    {
        vFreeArea(psImpl, static_cast<DSRL_OBJECT>(pvList));
    }
    for (void* pvEntry : vecOf(psImpl->hEntriesList))
    {
        vDestroyEntry(psImpl, pvEntry);
    }
    for (OSAL_LL_OBJECT* phList :
         {&psImpl->hDsrlList, &psImpl->hEntriesList, &psImpl->hRemovedEntriesList,
          &psImpl->hNewForecastEntriesList, &psImpl->hNewSkiEntriesList, &psImpl->hNewDsrlEntriesList,
          &psImpl->hEntriesToAddList, &psImpl->hEntriesToRemoveList})
    {
        if (*phList != nullptr)
        {
            (void)OSAL_eLinkedListRemoveAll(*phList, nullptr);
            (void)OSAL_eLinkedListDelete(*phList);
            *phList = nullptr;
        }
    }
    WEATHER_MSG_vDestroy(psImpl->hKeyMsg);
    psImpl->hKeyMsg = nullptr;
    LOCATION_vDestroy(psImpl->hKeyLocation);
    psImpl->hKeyLocation = nullptr;
    if (psImpl->hDb != nullptr)
    {
        SQL_vClose(psImpl->hDb);
        psImpl->hDb = nullptr;
    }
}

// =============================================================================================
// The protocol's calls
// =============================================================================================

namespace
{

// The locked implementation object for a slot walker, or null (then nothing is done).
TAB_WEATHER_IMPL_STRUCT* psLockedImpl(DATA_SERVICE_OBJECT hService, WEATHER1_CACHE_SLOT_STRUCT* psSlot)
{
    TAB_WEATHER_SERVICE_STRUCT* psService = TAB_WEATHER_psService(hService);
    if (psService == nullptr || psSlot == nullptr || KRAO_bValid(psService->hImpl) != TRUE ||
        KRAO_bLock(psService->hImpl, KRAO_LOCK_WAIT_FOREVER) != TRUE)
    {
        return nullptr;
    }
    return psService->hImpl;
}

// Finds the reports that refer to a cache slot of the protocol and either renews them or cuts the
// reference. Releasing must happen before the slot is reused, or a report would take another
// record's slot for its own. The report's data stays in both cases. TRUE means the walk was made,
// not that a match was found.
BOOLEAN bWalkSlot(DATA_SERVICE_OBJECT hService, WEATHER1_CACHE_SLOT_STRUCT* psSlot, bool bSki, bool bRefresh)
{
    TAB_WEATHER_IMPL_STRUCT* psImpl = psLockedImpl(hService, psSlot);
    if (psImpl == nullptr)
    {
        return FALSE;
    }
    for (void* pvEntry : vecOf(psImpl->hEntriesList))
    {
        if (bSki && WEATHER_MSG_eType(pvEntry) == WEATHER_REPORT_TYPE_SKI)
        {
            SKI_CONDITIONS_OBJECT hSki = nullptr;
            if (WEATHER_MSG_eSkiConditions(pvEntry, &hSki) == KRA_RETURN_CODE_SUCCESS &&
                SKI_CONDITIONS_pvSlot(hSki) == psSlot)
            {
                bRefresh ? SKI_CONDITIONS_vTouch(hSki) : (void)SKI_CONDITIONS_bSetSlot(hSki, nullptr);
            }
        }
        else if (!bSki && WEATHER_MSG_eType(pvEntry) == WEATHER_REPORT_TYPE_FORECAST)
        {
            for (uint32_t un32Slot = 0; un32Slot < WEATHER_FORECAST_SLOTS; ++un32Slot)
            {
                FORECAST_OBJECT hForecast = nullptr;
                if (WEATHER_MSG_eForecast(pvEntry, un32Slot, &hForecast) == KRA_RETURN_CODE_SUCCESS &&
                    FORECAST_pvSlot(hForecast) == psSlot)
                {
                    bRefresh ? FORECAST_vTouch(hForecast) : (void)FORECAST_bSetSlot(hForecast, nullptr);
                    // The walk stops at the first matching forecast of an entry and goes on with
                    // the next entry.
                    break;
                }
            }
        }
    }
    KRAO_vUnlock(psImpl);
    return TRUE;
}

} // namespace

BOOLEAN TAB_WEATHER_vReleaseForecastSlot(DATA_SERVICE_OBJECT hService, WEATHER1_CACHE_SLOT_STRUCT* psSlot)
{
    return bWalkSlot(hService, psSlot, false, false);
}

BOOLEAN TAB_WEATHER_vRefreshForecastSlot(DATA_SERVICE_OBJECT hService, WEATHER1_CACHE_SLOT_STRUCT* psSlot)
{
    return bWalkSlot(hService, psSlot, false, true);
}

BOOLEAN TAB_WEATHER_vReleaseSkiSlot(DATA_SERVICE_OBJECT hService, WEATHER1_CACHE_SLOT_STRUCT* psSlot)
{
    return bWalkSlot(hService, psSlot, true, false);
}

BOOLEAN TAB_WEATHER_vRefreshSkiSlot(DATA_SERVICE_OBJECT hService, WEATHER1_CACHE_SLOT_STRUCT* psSlot)
{
    return bWalkSlot(hService, psSlot, true, true);
}

// Takes no lock itself, unlike the slot walkers, so the caller must hold it around the call. FALSE
// means bad arguments or a failed step.
BOOLEAN TAB_WEATHER_bUpdateForecast(DATA_SERVICE_OBJECT hService, uint32_t un32LocationId, uint32_t un32Slot,
                                    const WEATHER_FORECAST_RECORD_STRUCT* psForecast)
{
    TAB_WEATHER_SERVICE_STRUCT* psService = TAB_WEATHER_psService(hService);
    if (psService == nullptr || psService->hImpl == nullptr || psForecast == nullptr ||
        un32Slot >= WEATHER_FORECAST_SLOTS)
    {
        return FALSE;
    }
    DE_OBJECT hEntry = TAB_WEATHER_hFindEntry(psService->hImpl, un32LocationId);
    if (hEntry == nullptr)
    {
        // Not an error: no application list has asked for this location, so the record is not
        // needed here.
        return TRUE;
    }
    FORECAST_OBJECT hOld = nullptr;
    // An unchanged forecast is not replaced and its lists are not disturbed. Only its cache slot,
    // which may differ even when the content is the same, and its time are brought up to date,
    // which keeps it from ageing out.
    if (WEATHER_MSG_eForecast(hEntry, un32Slot, &hOld) == KRA_RETURN_CODE_SUCCESS &&
        FORECAST_bEqual(hOld, psForecast) == TRUE)
    {
        (void)FORECAST_bSetSlot(hOld, psForecast->psSlot);
        FORECAST_vTouch(hOld);
        return TRUE;
    }
    FORECAST_OBJECT hForecast = FORECAST_hCreate(DE_hObject(hEntry), psForecast, 0);
    // The destroy call covers both cases, a forecast that could not be made and one made for an
    // entry of the other kind.
    if (hForecast == nullptr || WEATHER_MSG_eType(hEntry) != WEATHER_REPORT_TYPE_FORECAST)
    {
        FORECAST_vDestroy(hForecast);
        return FALSE;
    }
    // The lists go to UPDATING before the entry changes, and take it again afterwards so they can
    // re-evaluate it. This function does not set them back to READY.
    vSetListsOfEntry(hEntry, DSRL_STATE_UPDATING);
    (void)WEATHER_MSG_bSetForecast(hEntry, un32Slot, hForecast);
    vReplaceInLists(psService->hImpl, hEntry);
    return TRUE;
}

// The ski counterpart of TAB_WEATHER_bUpdateForecast, with the same need for the caller's lock. An
// entry has one set of ski conditions, so there is no slot number. The reserved id
// WEATHER1_NO_LOCATION is refused with FALSE, while an ordinary id that no list uses gives TRUE.
BOOLEAN TAB_WEATHER_bUpdateSkiConditions(DATA_SERVICE_OBJECT hService, uint32_t un32LocationId,
                                         const WEATHER_SKI_RECORD_STRUCT* psSki)
{
    TAB_WEATHER_SERVICE_STRUCT* psService = TAB_WEATHER_psService(hService);
    if (psService == nullptr || psService->hImpl == nullptr || psSki == nullptr ||
        un32LocationId == static_cast<uint32_t>(WEATHER1_NO_LOCATION))
    {
        return FALSE;
    }
    DE_OBJECT hEntry = TAB_WEATHER_hFindEntry(psService->hImpl, un32LocationId);
    if (hEntry == nullptr)
    {
        return TRUE;
    }
    SKI_CONDITIONS_OBJECT hOld = nullptr;
    if (WEATHER_MSG_eSkiConditions(hEntry, &hOld) == KRA_RETURN_CODE_SUCCESS)
    {
        // The record held by the object is compared through a copy made from it.
        WEATHER_SKI_RECORD_STRUCT sHeld = {};
        // If the held record cannot be read back, the conditions count as changed and are
        // replaced.
        if (SKI_CONDITIONS_bRecord(hOld, &sHeld) == TRUE && SKI_CONDITIONS_bEqual(&sHeld, psSki) == TRUE)
        {
            (void)SKI_CONDITIONS_bSetSlot(hOld, psSki->psSlot);
            SKI_CONDITIONS_vTouch(hOld);
            return TRUE;
        }
    }
    SKI_CONDITIONS_OBJECT hNew = SKI_CONDITIONS_hCreate(DE_hObject(hEntry), psSki, 0);
    if (hNew == nullptr || WEATHER_MSG_eType(hEntry) != WEATHER_REPORT_TYPE_SKI)
    {
        SKI_CONDITIONS_vDestroy(hNew);
        return FALSE;
    }
    vSetListsOfEntry(hEntry, DSRL_STATE_UPDATING);
    (void)WEATHER_MSG_bSetSkiConditions(hEntry, hNew);
    vReplaceInLists(psService->hImpl, hEntry);
    return TRUE;
}
