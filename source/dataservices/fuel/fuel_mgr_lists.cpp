// The fuel manager's result lists and station cache: a list's targets become target locations
// with their regions of interest; stations are loaded from the database layer into one cache that
// every list shares (one station object however many lists hold it), prices from the air or the
// database reach the stations and their lists, and lists are re-sorted, re-filtered and torn down.
// Everything here runs on "DSM" with the support object locked.
#include <atomic>
#include <cstdio>
#include <cstring>

#include "core/kra_object.h"
#include "core/location.h"
#include "data/dsrl.h"
#include "dataservices/fuel/fuel_mgr.h"
#include "dataservices/fuel/fuel_station.h"
#include "osal/osal_mem.h"

namespace
{

constexpr char kTargetLocationsName[] = "FuelManager:TargetLocations";    // a list's locations
constexpr char kTargetLocationFormat[] = "FuelManager:TargetLocation %u"; // one of them
constexpr char kRegionsFormat[] = "FuelManager:RegionsOfInterest %u";     // its regions
constexpr char kRegionFormat[] = "FuelManager:RegOfInterest %u";          // one region of interest
constexpr char kStationEntryFormat[] = "FuelManager:Station %u";          // a station held for a list
constexpr uint32_t kKeyShift = 16;                                        // region << 16 | id
constexpr uint32_t kStationMask = 0xFFFF;                                 // id of a key
constexpr int32_t kAllStations = -1;                                      // bQueryPrices: every row

// Running numbers that go into the names given to allocations and lists. gun32Stations counts list
// entries, so a station held for two lists uses up two numbers.
std::atomic<uint32_t> gun32TargetLocations{0};
std::atomic<uint32_t> gun32Stations{0};

// Packs region and station into the one number that serves as cache key and location id. Region 3
// and station 258 give 3 * 65536 + 258 = 196866, which a shift by kKeyShift and a mask with
// kStationMask split again. Id bits above the low 16 are dropped here, so two ids that differ only
// up there share a key.
uint32_t un32Key(int16_t n16Region, uint32_t un32StationId)
{
    return (static_cast<uint32_t>(static_cast<uint16_t>(n16Region)) << kKeyShift) |
           (un32StationId & kStationMask);
}

// The per-list record is the list's own implementation area, not a separate allocation. It lasts
// as long as the list does, so a pointer to it must not be used once the list has been destroyed.
FUEL_TARGET_STRUCT* psAreaOf(DSRL_OBJECT hList)
{
    return KRAO_bValid(hList) == TRUE ? static_cast<FUEL_TARGET_STRUCT*>(DSRL_hImplementationArea(hList))
                                      : nullptr;
}

bool bListUsable(DSRL_OBJECT hList)
{
    return DSRL_eState(hList) != DSRL_STATE_ERROR;
}

void vSetUpdating(DSRL_OBJECT hList)
{
    if (DSRL_eState(hList) != DSRL_STATE_UPDATING)
    {
        DSRL_vSetState(hList, DSRL_STATE_UPDATING);
    }
}

// A point in the location's area.
bool bPointIn(LOCATION_OBJECT hLocation, int32_t n32Lat, int32_t n32Lon)
{
    // The two fixed-point values live on the stack, so a test allocates nothing. Both coordinates
    // must already be scaled to FUEL_COORDINATE_FRACTION_BITS, the scale bStationPoint delivers. A
    // null location contains no point.
    OSAL_FIXED_OBJECT_STRUCT sLat = {n32Lat, static_cast<uint8_t>(FUEL_COORDINATE_FRACTION_BITS)};
    OSAL_FIXED_OBJECT_STRUCT sLon = {n32Lon, static_cast<uint8_t>(FUEL_COORDINATE_FRACTION_BITS)};
    return hLocation != nullptr && LOCATION_bIsPointInArea(hLocation, &sLat, &sLon) == TRUE;
}

// Returns false and leaves both outputs alone when the station has no body or its location lacks a
// latitude or a longitude. Callers must test the result before they use the numbers.
bool bStationPoint(FUEL_STATION_OBJECT hStation, int32_t* pn32Lat, int32_t* pn32Lon)
{
    FUEL_STATION_STRUCT* psBody = FUEL_STATION_psBody(hStation);
    OSAL_FIXED_OBJECT hLat = psBody != nullptr ? LOCATION_hLat(psBody->hLocation) : nullptr;
    OSAL_FIXED_OBJECT hLon = psBody != nullptr ? LOCATION_hLon(psBody->hLocation) : nullptr;
    if (hLat == nullptr || hLon == nullptr)
    {
        return false;
    }
    *pn32Lat = OSAL_n32FixedGetScaledValue(hLat, FUEL_COORDINATE_FRACTION_BITS);
    *pn32Lon = OSAL_n32FixedGetScaledValue(hLon, FUEL_COORDINATE_FRACTION_BITS);
    return true;
}

// ---------------------------------------------------------------------------------------------
// The station cache
// ---------------------------------------------------------------------------------------------

OSAL_LL_ENTRY_OBJECT* phFirstWord(FUEL_STATION_OBJECT hStation)
{
    // The extra area is the space FUEL_MGR_hCreateStation reserves behind each station for one
    // list entry handle. It is null until psLinkEntry links the station for the first time, and
    // then points at one of the station's cache entries.
    return static_cast<OSAL_LL_ENTRY_OBJECT*>(DE_pvExtraArea(hStation));
}

// Ignores which list an entry belongs to, so a search with it stops at any entry of the wanted
// station. FUEL_MGR_n16CompareStationEntry uses it as the first half of the full order.
int16_t n16CompareKeyOnly(void* pvA, void* pvB)
{
    return FUEL_STATION_n16CompareKey(static_cast<FUEL_STATION_ENTRY_STRUCT*>(pvA)->hStation,
                                      static_cast<FUEL_STATION_ENTRY_STRUCT*>(pvB)->hStation);
}

// The first tree element of the station (entries of one station are adjacent).
OSAL_LL_ENTRY_OBJECT hFirstOf(FUEL_STATION_OBJECT hStation)
{
    // The stored handle is the entry that was linked first, which need not be the first in order.
    // If the entry at address 0x2000 was linked and one at 0x1000 came later, the later one sorts
    // ahead, so the walk goes back until the neighbour belongs to another station.
    OSAL_LL_ENTRY_OBJECT* phWord = phFirstWord(hStation);
    OSAL_LL_ENTRY_OBJECT hEntry = phWord != nullptr ? *phWord : nullptr;
    if (hEntry == nullptr)
    {
        return nullptr;
    }
    void* pvData = nullptr;
    for (OSAL_LL_ENTRY_OBJECT hPrev = OSAL_hLinkedListPrev(hEntry, &pvData);
         hPrev != nullptr && static_cast<FUEL_STATION_ENTRY_STRUCT*>(pvData)->hStation == hStation;
         hPrev = OSAL_hLinkedListPrev(hPrev, &pvData))
    {
        hEntry = hPrev;
    }
    return hEntry;
}

// Calls the function for every entry of the station (the next one is read first).
template <typename F> void vEachEntryOf(FUEL_STATION_OBJECT hStation, F fVisit)
{
    // Starts at the station's first entry and ends at the first entry of a different station, so
    // it relies on the sort order keeping a station's entries together. A visitor may clear an
    // entry's target, because the walk looks at the station alone.
    void* pvData = nullptr;
    OSAL_LL_ENTRY_OBJECT hEntry = hFirstOf(hStation);
    pvData = OSAL_pvLinkedListThis(hEntry);
    while (hEntry != nullptr && static_cast<FUEL_STATION_ENTRY_STRUCT*>(pvData)->hStation == hStation)
    {
        auto* psEntry = static_cast<FUEL_STATION_ENTRY_STRUCT*>(pvData);
        OSAL_LL_ENTRY_OBJECT hNext = OSAL_hLinkedListNext(hEntry, &pvData);
        fVisit(psEntry);
        hEntry = hNext;
    }
}

// Calls the function for every station entry (the next one is read first).
template <typename F> void vEachEntry(FUEL_MANAGER_STRUCT* psMgr, F fVisit)
{
    void* pvData = nullptr;
    OSAL_LL_ENTRY_OBJECT hEntry = OSAL_hLinkedListFirst(psMgr->hStationList, &pvData);
    while (hEntry != nullptr)
    {
        auto* psEntry = static_cast<FUEL_STATION_ENTRY_STRUCT*>(pvData);
        OSAL_LL_ENTRY_OBJECT hNext = OSAL_hLinkedListNext(hEntry, &pvData);
        fVisit(psEntry);
        hEntry = hNext;
    }
}

// Looks a station up by writing the key into the manager's one spare station object and searching
// with that as the probe. The spare's key is overwritten by each call, so it holds nothing worth
// keeping between calls. Null means there is no station list, the key could not be set or the
// station is not cached.
FUEL_STATION_OBJECT hCached(FUEL_MANAGER_STRUCT* psMgr, uint32_t un32StationKey)
{
    if (psMgr->hStationList == nullptr || FUEL_STATION_bSetKey(psMgr->hKeyStation, un32StationKey) != TRUE)
    {
        return nullptr;
    }
    FUEL_STATION_ENTRY_STRUCT sKey = {};
    sKey.hStation = psMgr->hKeyStation;
    OSAL_LL_ENTRY_OBJECT hEntry = nullptr;
    // Linear search with the key-only comparison: the probe has no real entry address, so the full
    // order could not report a match. Whichever entry is hit, it leads to the same shared station
    // object.
    if (OSAL_eLinkedListLinearSearch(psMgr->hStationList, &hEntry, n16CompareKeyOnly, &sKey) != OSAL_SUCCESS)
    {
        return nullptr;
    }
    return static_cast<FUEL_STATION_ENTRY_STRUCT*>(OSAL_pvLinkedListThis(hEntry))->hStation;
}

// Tells whether a station is already held for a given list, which is what keeps a station from
// being linked to the same list twice. The visitor cannot stop the walk early, so the null test
// makes the first hit count.
FUEL_STATION_ENTRY_STRUCT* psEntryFor(FUEL_STATION_OBJECT hStation, const FUEL_TARGET_STRUCT* psArea)
{
    FUEL_STATION_ENTRY_STRUCT* psFound = nullptr;
    vEachEntryOf(hStation,
                 [&](FUEL_STATION_ENTRY_STRUCT* psEntry)
                 {
                     if (psEntry->psTarget == psArea && psFound == nullptr)
                     {
                         psFound = psEntry;
                     }
                 });
    return psFound;
}

// Adds the link between one station and one list to the cache. It does not touch the result list
// itself: bInDsrl records what the caller has already done there, so on a null result the caller
// has to take the station out of the list again.
FUEL_STATION_ENTRY_STRUCT* psLinkEntry(FUEL_MANAGER_STRUCT* psMgr, FUEL_TARGET_STRUCT* psArea,
                                       FUEL_STATION_OBJECT hStation, uint8_t bInDsrl, uint8_t bOutsideExact)
{
    char acName[KRAO_NAME_BUFFER_SIZE];
    (void)std::snprintf(acName, sizeof(acName), kStationEntryFormat,
                        static_cast<unsigned>(gun32Stations.fetch_add(1)));
    auto* psEntry = static_cast<FUEL_STATION_ENTRY_STRUCT*>(
        OSAL_pvMemoryAllocate(acName, sizeof(FUEL_STATION_ENTRY_STRUCT), TRUE));
    if (psEntry == nullptr)
    {
        return nullptr;
    }
    psEntry->bInDsrl = bInDsrl;
    psEntry->bOutsideExact = bOutsideExact;
    // The station must be set before the entry is added, because the sorted insert compares
    // entries through it.
    psEntry->psTarget = psArea;
    psEntry->hStation = hStation;
    if (OSAL_eLinkedListAdd(psMgr->hStationList, &psEntry->hEntry, psEntry) != OSAL_SUCCESS)
    {
        OSAL_vMemoryFree(psEntry);
        return nullptr;
    }
    // Just the first link sets the station's handle. Later entries leave it alone, since hFirstOf
    // walks back from whichever entry it names.
    OSAL_LL_ENTRY_OBJECT* phWord = phFirstWord(hStation);
    if (phWord != nullptr && *phWord == nullptr)
    {
        *phWord = psEntry->hEntry;
    }
    return psEntry;
}

// Removes the entry from its list when it is in it.
void vLeaveList(FUEL_STATION_ENTRY_STRUCT* psEntry)
{
    // The target stays set, so the station remains linked and can join the list again later. The
    // flag is cleared before the list is called, so vEntryRemoved, which looks up the same entry,
    // finds it already at 0.
    if (psEntry->bInDsrl != 0 && psEntry->psTarget != nullptr)
    {
        psEntry->bInDsrl = 0;
        DSRL_vRemoveEntry(psEntry->psTarget->hDsrl, psEntry->hStation);
    }
}

// Adds the entry to its list; TRUE when the list took it.
bool bJoinList(FUEL_STATION_ENTRY_STRUCT* psEntry)
{
    // Zero from the list means it took the station. A refusal leaves the flag at 0 and the link in
    // place, so a later call can try again. The entry must have a target, which the callers check
    // first.
    if (DSRL_eAddEntry(psEntry->psTarget->hDsrl, psEntry->hStation) != 0)
    {
        return false;
    }
    psEntry->bInDsrl = 1;
    return true;
}

// Re-sorts and re-filters the entry in its list; an entry the list does not keep leaves it.
void vReplaceInList(FUEL_STATION_ENTRY_STRUCT* psEntry)
{
    // Passing the station as both the old and the new entry makes the list judge it again with its
    // current prices. The list is put into UPDATING first, and FUEL_MGR_vFinishUpdates or
    // FUEL_MGR_vMarkUpdating later brings it back to READY.
    DSRL_OBJECT hList = psEntry->psTarget->hDsrl;
    vSetUpdating(hList);
    if (DSRL_eReplaceEntry(hList, psEntry->hStation, psEntry->hStation) != 0)
    {
        vLeaveList(psEntry);
    }
}

// The lists of a station that changed over the air.
void vUpdateStationLists(FUEL_STATION_OBJECT hStation)
{
    // First pass: stations that are already in a list are placed again, and may drop out. Lists in
    // ERROR are left alone.
    vEachEntryOf(hStation,
                 [](FUEL_STATION_ENTRY_STRUCT* psEntry)
                 {
                     if (psEntry->psTarget != nullptr && psEntry->bInDsrl != 0 &&
                         bListUsable(psEntry->psTarget->hDsrl))
                     {
                         vReplaceInList(psEntry);
                     }
                 });
    // Second pass: linked stations that are not in their list but lie inside the exact area are
    // offered again, since new data may make the list accept them. Here the list goes to UPDATING
    // just when it took the station, so a refusal causes no state change.
    vEachEntryOf(hStation,
                 [](FUEL_STATION_ENTRY_STRUCT* psEntry)
                 {
                     if (psEntry->psTarget != nullptr && psEntry->bInDsrl == 0 &&
                         psEntry->bOutsideExact == 0 && bListUsable(psEntry->psTarget->hDsrl) &&
                         bJoinList(psEntry))
                     {
                         vSetUpdating(psEntry->psTarget->hDsrl);
                     }
                 });
}

// Frees what the other functions only mark. They clear an entry's target and leave it in the
// cache, so that walks in progress stay valid; this is the place that unlinks such entries. With
// entries e1 (no target), e2 (target) and e3 (no target), e1 and e3 are freed and e2 becomes the
// station's stored handle. A station left with no entry is destroyed, so pointers to it must not
// be kept across this call.
void vPurge(FUEL_MANAGER_STRUCT* psMgr)
{
    void* pvData = nullptr;
    OSAL_LL_ENTRY_OBJECT hEntry = OSAL_hLinkedListFirst(psMgr->hStationList, &pvData);
    while (hEntry != nullptr)
    {
        FUEL_STATION_OBJECT hStation = static_cast<FUEL_STATION_ENTRY_STRUCT*>(pvData)->hStation;
        OSAL_LL_ENTRY_OBJECT* phWord = phFirstWord(hStation);
        if (phWord == nullptr || *phWord == nullptr)
        {
            (void)DATA_bReportError(psMgr->psSupport->hService, FUEL_MGR_ERROR);
        }
        OSAL_LL_ENTRY_OBJECT hKept = nullptr;
        while (hEntry != nullptr && static_cast<FUEL_STATION_ENTRY_STRUCT*>(pvData)->hStation == hStation)
        {
            auto* psEntry = static_cast<FUEL_STATION_ENTRY_STRUCT*>(pvData);
            // Read before the entry is freed. This also moves pvData on to the next entry, which
            // is what the loop condition then compares with the current station.
            OSAL_LL_ENTRY_OBJECT hNext = OSAL_hLinkedListNext(hEntry, &pvData);
            if (psEntry->psTarget == nullptr)
            {
                (void)OSAL_eLinkedListRemove(hEntry);
                OSAL_vMemoryFree(psEntry);
            }
            else if (hKept == nullptr)
            {
                hKept = hEntry;
            }
            hEntry = hNext;
        }
        // Decided after the station's whole run has been seen, because an entry late in the run
        // may still hold it. The stored handle is renewed in the other case since the entry it
        // named may have just been freed.
        if (hKept == nullptr)
        {
            FUEL_STATION_vDestroy(hStation);
        }
        else if (phWord != nullptr)
        {
            *phWord = hKept;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Regions of interest and target locations
// ---------------------------------------------------------------------------------------------

int16_t n16CompareRoi(void* pvA, void* pvB)
{
    // Orders by region number alone, so a key with nothing but n16Region filled in finds a region,
    // and FUEL_MGR_bAddRegionOfInterest can keep each region once per location.
    const int16_t n16A = static_cast<const FUEL_REGION_OF_INTEREST_STRUCT*>(pvA)->n16Region;
    const int16_t n16B = static_cast<const FUEL_REGION_OF_INTEREST_STRUCT*>(pvB)->n16Region;
    return n16A < n16B ? -1 : (n16A > n16B ? 1 : 0);
}

// Null when there is no region list or it has no record for the region. A region of interest may
// be kept without a record; it is then left out of the counts and of the station queries.
FUEL_REGION_STRUCT* psRegionRecord(FUEL_MANAGER_STRUCT* psMgr, int16_t n16Region)
{
    FUEL_REGION_STRUCT sKey = {};
    sKey.n16Region = n16Region;
    OSAL_LL_ENTRY_OBJECT hEntry = nullptr;
    if (psMgr->hRegionList == nullptr ||
        OSAL_eLinkedListSearch(psMgr->hRegionList, &hEntry, &sKey) != OSAL_SUCCESS)
    {
        return nullptr;
    }
    return static_cast<FUEL_REGION_STRUCT*>(OSAL_pvLinkedListThis(hEntry));
}

// Each region of interest is counted once in its record, so the counts fall back to 0 once no
// target location lists the region.
void vCountExact(FUEL_REGION_OF_INTEREST_STRUCT* psRoi, bool bExact)
{
    // bCountedExact remembers whether this region of interest is in the count, so repeated calls
    // with the same value change nothing. If two locations list region 5, one exactly and one for
    // search only, its record has un32Interest 2 and un32Exact 1; marking the first as search only
    // brings un32Exact to 0.
    if (psRoi->psRegion == nullptr || (psRoi->bCountedExact != 0) == bExact)
    {
        return;
    }
    if (bExact)
    {
        ++psRoi->psRegion->un32Exact;
    }
    else if (psRoi->psRegion->un32Exact != 0)
    {
        --psRoi->psRegion->un32Exact;
    }
    psRoi->bCountedExact = bExact ? 1 : 0;
}

// Given to OSAL_eLinkedListRemoveAll as the release function. Both counts in the region record
// have to be taken back before the memory goes; freeing a region of interest directly would leave
// the region counted for good.
void vReleaseRoi(void* pvData)
{
    auto* psRoi = static_cast<FUEL_REGION_OF_INTEREST_STRUCT*>(pvData);
    vCountExact(psRoi, false);
    if (psRoi->psRegion != nullptr && psRoi->psRegion->un32Interest != 0)
    {
        --psRoi->psRegion->un32Interest;
    }
    OSAL_vMemoryFree(psRoi);
}

// Keeps the regions but takes them out of the exact count. A following bRegionsOf call for the new
// exact area turns the regions it meets exact again, so the others end up as search only.
void vMarkSearchOnly(FUEL_TARGET_LOCATION_STRUCT* psLocation)
{
    void* pvData = nullptr;
    for (OSAL_LL_ENTRY_OBJECT hEntry = OSAL_hLinkedListFirst(psLocation->hRegions, &pvData);
         hEntry != nullptr; hEntry = OSAL_hLinkedListNext(hEntry, &pvData))
    {
        auto* psRoi = static_cast<FUEL_REGION_OF_INTEREST_STRUCT*>(pvData);
        psRoi->bSearchOnly = 1;
        vCountExact(psRoi, false);
    }
}

// Undoes bAddTarget and also accepts a location that was never added to the area's list. The
// regions go first, through vReleaseRoi, so the counts in the region records are returned.
void vFreeTargetLocation(FUEL_TARGET_STRUCT* psArea, FUEL_TARGET_LOCATION_STRUCT* psLocation)
{
    if (psLocation->hRegions != nullptr)
    {
        (void)OSAL_eLinkedListRemoveAll(psLocation->hRegions, vReleaseRoi);
        (void)OSAL_eLinkedListDelete(psLocation->hRegions);
    }
    // The search area is often the very same object as the location. It is destroyed separately
    // only when the two differ, as otherwise one object would be destroyed twice.
    if (psLocation->hSearchLocation != psLocation->hLocation)
    {
        LOCATION_vDestroy(psLocation->hSearchLocation);
    }
    LOCATION_vDestroy(psLocation->hLocation);
    if (psLocation->hEntry != nullptr)
    {
        (void)OSAL_eLinkedListRemove(psLocation->hEntry);
    }
    // A query cursor that points at this location must not outlive it, since psQueryLocation reads
    // the location through it.
    if (psArea->hQueryLocation == psLocation->hEntry)
    {
        psArea->hQueryLocation = nullptr;
    }
    OSAL_vMemoryFree(psLocation);
}

void vFreeAllLocations(FUEL_TARGET_STRUCT* psArea)
{
    void* pvData = nullptr;
    // Takes the first location each time rather than stepping on. The loop ends because
    // vFreeTargetLocation unlinks what it frees.
    while (psArea->hLocations != nullptr && OSAL_hLinkedListFirst(psArea->hLocations, &pvData) != nullptr)
    {
        vFreeTargetLocation(psArea, static_cast<FUEL_TARGET_LOCATION_STRUCT*>(pvData));
    }
}

// The search area of a location: itself, or for a device list of a smaller radius an owned copy
// of the enlarged radius. Null when the copy cannot be made.
LOCATION_OBJECT hSearchFor(FUEL_MANAGER_STRUCT* psMgr, FUEL_TARGET_STRUCT* psArea, LOCATION_OBJECT hLocation)
{
    // The wider area lets a device move about without a new database query. With a maximum radius
    // of 10 and a list radius of 4, the copy covers 10; a radius of 10 or more, or no radius,
    // gives back the location itself. Callers compare the result with hLocation to learn whether
    // they own a copy.
    DISTANCE_OBJECT hRadius = LOCATION_hRadius(hLocation);
    if (DSRL_eKind(psArea->hDsrl) != DSRL_KIND_DEVICE_LOCATION || hRadius == nullptr ||
        DISTANCE_n16Compare(hRadius, psMgr->hMaxSearchRadius) >= 0)
    {
        return hLocation;
    }
    LOCATION_OBJECT hCopy = LOCATION_hDuplicate(hLocation);
    if (hCopy != nullptr && LOCATION_bSetRadius(hCopy, psMgr->hMaxSearchRadius, 1) != TRUE)
    {
        LOCATION_vDestroy(hCopy);
        hCopy = nullptr;
    }
    return hCopy;
}

// Asks the protocol for the regions an area touches and collects them in the location. The result
// needs both a successful call and bOk still at 1, because FUEL_MGR_bAddRegionOfInterest clears
// bOk when it cannot store a region.
bool bRegionsOf(FUEL_MANAGER_STRUCT* psMgr, FUEL_TARGET_LOCATION_STRUCT* psLocation, LOCATION_OBJECT hArea,
                uint8_t bSearchOnly)
{
    if (psMgr->hProtocol == nullptr)
    {
        return false;
    }
    FUEL_ROI_CONTEXT_STRUCT sContext = {psLocation, bSearchOnly, 1};
    return psMgr->psProtocol->bRegionsOfInterest(psMgr->hProtocol, hArea, &sContext) == TRUE &&
           sContext.bOk != 0;
}

bool bInLocation(FUEL_TARGET_LOCATION_STRUCT* psLocation, FUEL_STATION_OBJECT hStation, bool bSearch)
{
    // A location with an id stands for one station: the keys decide, and neither the coordinates
    // nor bSearch matter. Otherwise the station's point is tested against the search area or the
    // exact area. A station without coordinates is in no such area.
    LOCID_OBJECT hLocId = LOCATION_hLocID(psLocation->hLocation);
    if (hLocId != nullptr)
    {
        return LOCID_tId(hLocId) == FUEL_STATION_un32Key(hStation);
    }
    int32_t n32Lat = 0;
    int32_t n32Lon = 0;
    return bStationPoint(hStation, &n32Lat, &n32Lon) &&
           bPointIn(bSearch ? psLocation->hSearchLocation : psLocation->hLocation, n32Lat, n32Lon);
}

// One matching location is enough. An area without locations contains no station, which is how
// clearing a favourites list drops all of its stations.
bool bInAnyLocation(FUEL_TARGET_STRUCT* psArea, FUEL_STATION_OBJECT hStation, bool bSearch)
{
    void* pvData = nullptr;
    for (OSAL_LL_ENTRY_OBJECT hEntry = OSAL_hLinkedListFirst(psArea->hLocations, &pvData); hEntry != nullptr;
         hEntry = OSAL_hLinkedListNext(hEntry, &pvData))
    {
        if (bInLocation(static_cast<FUEL_TARGET_LOCATION_STRUCT*>(pvData), hStation, bSearch))
        {
            return true;
        }
    }
    return false;
}

// Entries of the area whose station lies in none of its locations leave the list and are unlinked.
void vDropStations(FUEL_MANAGER_STRUCT* psMgr, FUEL_TARGET_STRUCT* psArea)
{
    // Tests the wider search area, so a station between the exact and the search boundary stays
    // linked, ready to join when the device moves. vLeaveList has to come before the target is
    // cleared, because it finds the list through the target. The entries stay in the cache until
    // vPurge.
    vEachEntry(psMgr,
               [&](FUEL_STATION_ENTRY_STRUCT* psEntry)
               {
                   if (psEntry->psTarget == psArea && !bInAnyLocation(psArea, psEntry->hStation, true))
                   {
                       vLeaveList(psEntry);
                       psEntry->psTarget = nullptr;
                   }
               });
}

// Entries of the area checked again against the exact locations; TRUE when one changed.
bool bRecheckStations(FUEL_MANAGER_STRUCT* psMgr, FUEL_TARGET_STRUCT* psArea)
{
    // Brings bOutsideExact and list membership in line with the exact area after a move, without
    // asking the database. It handles the stations already linked; new ones come with the next
    // refresh.
    bool bChanged = false;
    vEachEntry(psMgr,
               [&](FUEL_STATION_ENTRY_STRUCT* psEntry)
               {
                   if (psEntry->psTarget != psArea)
                   {
                       return;
                   }
                   if (!bInAnyLocation(psArea, psEntry->hStation, false))
                   {
                       // Worked out before the flags are overwritten, since it compares the old
                       // state with the new one. A station that was already outside and not in the
                       // list does not count as a change.
                       bChanged = bChanged || psEntry->bOutsideExact == 0 || psEntry->bInDsrl != 0;
                       psEntry->bOutsideExact = 1;
                       vLeaveList(psEntry);
                   }
                   else
                   {
                       // Coming inside counts as a change even if the list then refuses the
                       // station. A station already inside is also offered again when it is not in
                       // the list.
                       bChanged = bChanged || psEntry->bOutsideExact != 0;
                       psEntry->bOutsideExact = 0;
                       if (psEntry->bInDsrl == 0 && bJoinList(psEntry))
                       {
                           bChanged = true;
                       }
                   }
               });
    return bChanged;
}

// A cached station not yet linked to the area joins its list; TRUE when it is linked.
bool bLinkStation(FUEL_MANAGER_STRUCT* psMgr, FUEL_TARGET_STRUCT* psArea, uint32_t un32StationKey)
{
    // Serves targets that name one station, so the link is made with bOutsideExact 0: the id is
    // the exact match. A false result means the station is not cached or could not be linked, and
    // the caller goes to the database.
    FUEL_STATION_OBJECT hStation = hCached(psMgr, un32StationKey);
    if (hStation == nullptr)
    {
        return false;
    }
    if (psEntryFor(hStation, psArea) != nullptr)
    {
        return true;
    }
    // A refusal by the list is not a failure here. The station is still linked with bInDsrl 0, so
    // a later price update or refilter can bring it in.
    const uint8_t bAdded = DSRL_eAddEntry(psArea->hDsrl, hStation) == 0 ? 1 : 0;
    if (psLinkEntry(psMgr, psArea, hStation, bAdded, 0) == nullptr)
    {
        // Without a cache entry nothing would track the station's place in the list, so the list
        // must give it up again.
        if (bAdded != 0)
        {
            DSRL_vRemoveEntry(psArea->hDsrl, hStation);
        }
        return false;
    }
    return true;
}

// Reads stored prices from the database. The rows come back through the manager's entries below,
// which find the receiving list in psQueryTarget; it is cleared afterwards so that they see no
// query outside this call.
bool bQueryPrices(FUEL_MANAGER_STRUCT* psMgr, FUEL_TARGET_STRUCT* psArea, int16_t n16Region,
                  int32_t n32Station)
{
    if (psMgr->hDb == nullptr)
    {
        return false;
    }
    // Tells FUEL_MGR_bAddStation to link just the stations the list accepts. vRunStationQuery sets
    // it to 0 for the opposite rule.
    psMgr->bPriceQuery = 1;
    // Starts the search for the oldest price afresh. FUEL_MGR_bSetStationPrices lowers it with
    // each record it sees, and callers follow with FUEL_MGR_vRescheduleAgeing.
    psMgr->un32OldestCandidate = FUEL_TIME_NONE;
    psMgr->psQueryTarget = psArea;
    const bool bRan = psMgr->psDb->bQueryPrices(psMgr->hDb, n16Region, n32Station) == TRUE;
    psMgr->psQueryTarget = nullptr;
    return bRan;
}

// Builds the target location of one target (the record's slot is cleared when it is taken).
bool bAddTarget(FUEL_MANAGER_STRUCT* psMgr, FUEL_TARGET_STRUCT* psArea, DSRL_TARGET_OBJECT* phTarget)
{
    // False stops the whole request, while true can also mean that this one target was skipped.
    // Ownership moves with the slot: until it is cleared the location still belongs to the caller,
    // so the early returns must not destroy it.
    auto hLocation = static_cast<LOCATION_OBJECT>(*phTarget);
    if (LOCATION_bValid(hLocation) != TRUE)
    {
        return false;
    }
    const unsigned uNumber = gun32TargetLocations.fetch_add(1);
    char acName[KRAO_NAME_BUFFER_SIZE];
    (void)std::snprintf(acName, sizeof(acName), kTargetLocationFormat, uNumber);
    auto* psLocation = static_cast<FUEL_TARGET_LOCATION_STRUCT*>(
        OSAL_pvMemoryAllocate(acName, sizeof(FUEL_TARGET_LOCATION_STRUCT), TRUE));
    if (psLocation == nullptr)
    {
        return false;
    }
    (void)std::snprintf(acName, sizeof(acName), kRegionsFormat, uNumber);
    if (OSAL_eLinkedListCreate(&psLocation->hRegions, acName, n16CompareRoi, OSAL_LL_OPTION_LINEAR) !=
        OSAL_SUCCESS)
    {
        OSAL_vMemoryFree(psLocation);
        return false;
    }
    // From here on the location belongs to psLocation, and vFreeTargetLocation destroys it on each
    // later failure.
    psLocation->hLocation = hLocation;
    *phTarget = nullptr;
    psLocation->hSearchLocation = hSearchFor(psMgr, psArea, hLocation);
    psLocation->bPending = 1;
    if (psLocation->hSearchLocation == nullptr ||
        OSAL_eLinkedListAdd(psArea->hLocations, &psLocation->hEntry, psLocation) != OSAL_SUCCESS)
    {
        // When the copy could not be made, the search area is pointed at the location itself, so
        // that vFreeTargetLocation sees one object and destroys it once.
        psLocation->hSearchLocation =
            psLocation->hSearchLocation == nullptr ? hLocation : psLocation->hSearchLocation;
        vFreeTargetLocation(psArea, psLocation);
        return false;
    }
    LOCID_OBJECT hLocId = LOCATION_hLocID(hLocation);
    if (hLocId != nullptr)
    {
        // The id is the cache key: 196866 gives region 3 by the shift and station 258 by the mask.
        const LOC_ID tId = LOCID_tId(hLocId);
        FUEL_ROI_CONTEXT_STRUCT sContext = {psLocation, 0, 1};
        if (FUEL_MGR_bAddRegionOfInterest(psArea->hService, static_cast<int16_t>(tId >> kKeyShift),
                                          &sContext) != TRUE)
        {
            // This target is skipped.
            vFreeTargetLocation(psArea, psLocation);
            return true;
        }
        // A cached station needs no query of its own. The location stays pending, so a refresh
        // started for another reason still covers it.
        if (bLinkStation(psMgr, psArea, tId))
        {
            return true;
        }
        // For favourites, the stored prices of this one station are tried next, which can bring it
        // into the cache. If the query has already linked it, bLinkStation finds that link and
        // returns true as well.
        if (psArea->bFavorites != 0 && bQueryPrices(psMgr, psArea, static_cast<int16_t>(tId >> kKeyShift),
                                                    static_cast<int32_t>(tId & kStationMask)))
        {
            FUEL_MGR_vRescheduleAgeing(psMgr);
            if (bLinkStation(psMgr, psArea, tId))
            {
                return true;
            }
        }
        // Last resort: the station is loaded by the refresh, which queries the locations that are
        // still pending.
        psArea->bNeedsRefresh = 1;
        FUEL_MGR_vStartRefresh(psMgr);
        return true;
    }
    // The search area is listed first as search only, then the exact area raises its own regions
    // to exact. If the search area touches regions 4, 5 and 6 and the exact area just 5, then 4
    // and 6 stay search only. When both are the same object, one pass is enough and each region is
    // exact.
    const bool bOk = (psLocation->hSearchLocation == hLocation ||
                      bRegionsOf(psMgr, psLocation, psLocation->hSearchLocation, 1)) &&
                     bRegionsOf(psMgr, psLocation, hLocation, 0);
    if (!bOk)
    {
        vFreeTargetLocation(psArea, psLocation);
        return false;
    }
    return true;
}

bool bAddTargets(FUEL_MANAGER_STRUCT* psMgr, FUEL_TARGET_STRUCT* psArea, DSRL_TARGET_ARGS_STRUCT* psArgs)
{
    // Stops at the first failure and keeps the targets added so far. The caller decides what
    // happens to them: vCreate tears the list down, bModify puts it into ERROR. Slots not yet
    // reached keep their locations.
    for (uint32_t un32I = 0; un32I < psArgs->un32Count; ++un32I)
    {
        if (!bAddTarget(psMgr, psArea, &psArgs->ahTargets[un32I]))
        {
            return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Lists
// ---------------------------------------------------------------------------------------------

void vEntryRemoved(DSRL_OBJECT, DE_OBJECT hEntry, void* pvArea)
{
    // Called by the list for a station that leaves it. It finds the cache entry through the
    // entry's target, so targets must still be set while a list is being emptied.
    auto* psArea = static_cast<FUEL_TARGET_STRUCT*>(pvArea);
    FUEL_MANAGER_STRUCT* psMgr = psArea != nullptr ? FUEL_MGR_psManager(psArea->hService) : nullptr;
    if (psMgr == nullptr || FUEL_STATION_psBody(hEntry) == nullptr)
    {
        return;
    }
    // bStoreOnRemove is set by vDestroyTarget alone, so an ordinary removal, such as a station
    // moving out of range, writes nothing to the database.
    if (psArea->bStoreOnRemove != 0 && psMgr->hDb != nullptr)
    {
        (void)psMgr->psDb->bStorePrices(psMgr->hDb, hEntry);
    }
    FUEL_STATION_ENTRY_STRUCT* psEntry = psEntryFor(hEntry, psArea);
    if (psEntry != nullptr)
    {
        psEntry->bInDsrl = 0;
    }
}

int16_t n16DefaultSort(DSRL_OBJECT, DE_OBJECT hA, DE_OBJECT hB, void*)
{
    // Puts the station with the lowest price first; equal prices compare as 0, leaving their order
    // to the list.
    const uint32_t un32A = FUEL_STATION_un32LowestPrice(hA);
    const uint32_t un32B = FUEL_STATION_un32LowestPrice(hB);
    return un32A < un32B ? -1 : (un32A > un32B ? 1 : 0);
}

void vDestroyTarget(FUEL_MANAGER_STRUCT* psMgr, FUEL_TARGET_STRUCT* psArea)
{
    // Also cleans up after a vCreate that failed halfway, so the handles that may not have been
    // set are tested first. The order matters: the list is emptied while its entries still have
    // targets, then the links are cut, then the list goes, and the purge comes last.
    DSRL_OBJECT hList = psArea->hDsrl;
    if (psArea->hTargetEntry != nullptr)
    {
        (void)OSAL_eLinkedListRemove(psArea->hTargetEntry);
        psArea->hTargetEntry = nullptr;
    }
    const DSRL_STATE_ENUM eState = DSRL_eState(hList);
    // Prices are saved only from a list that got past INITIAL and is not in ERROR.
    psArea->bStoreOnRemove = eState != DSRL_STATE_ERROR && eState != DSRL_STATE_INITIAL ? 1 : 0;
    // The bracket puts the stores that vEntryRemoved makes for the stations into one transaction.
    if (psMgr->hDb != nullptr)
    {
        psMgr->psDb->vTransaction(psMgr->hDb, 1);
    }
    DSRL_vRemoveAllEntries(hList);
    if (psMgr->hDb != nullptr)
    {
        psMgr->psDb->vTransaction(psMgr->hDb, 0);
    }
    vFreeAllLocations(psArea);
    if (psArea->hLocations != nullptr)
    {
        (void)OSAL_eLinkedListDelete(psArea->hLocations);
        psArea->hLocations = nullptr;
    }
    // Cuts the remaining links, including stations that were linked without being in the list.
    // They must not point at the area once the list and its memory are gone.
    vEachEntry(psMgr,
               [&](FUEL_STATION_ENTRY_STRUCT* psEntry)
               {
                   if (psEntry->psTarget == psArea)
                   {
                       psEntry->psTarget = nullptr;
                       psEntry->bInDsrl = 0;
                   }
               });
    (void)DSRL_bSetEntryRemovedCallback(hList, nullptr, nullptr);
    // psArea is part of the list, so nothing after this call may use it.
    DSRL_vDestroyNow(hList);
    vPurge(psMgr);
}

// Action 0.
void vCreate(FUEL_MANAGER_STRUCT* psMgr, DSRL_TARGET_ARGS_STRUCT* psArgs)
{
    // All checks come before the area is written, so a refused request leaves the list as it was.
    // A favourites list may start empty; the other kinds need at least one target.
    DSRL_OBJECT hList = psArgs->hList;
    FUEL_TARGET_STRUCT* psArea = psAreaOf(hList);
    if (psArea == nullptr || (psArgs->eKind != DSRL_KIND_FAVORITES && psArgs->un32Count == 0))
    {
        return;
    }
    // All points, or one single area.
    uint32_t un32Areas = 0;
    // The targets are counted by shape: three points pass, one area passes, but two areas, or one
    // area with two points, are refused. A target that is no location, or whose shape cannot be
    // read, also refuses the request.
    for (uint32_t un32I = 0; un32I < psArgs->un32Count; ++un32I)
    {
        uint8_t un8Point = 0;
        if (DT_eType(psArgs->ahTargets[un32I]) != DSRL_TARGET_TYPE_LOCATION ||
            LOCATION_eIsPoint(static_cast<LOCATION_OBJECT>(psArgs->ahTargets[un32I]), &un8Point) != 0)
        {
            return;
        }
        un32Areas += un8Point == 0 ? 1 : 0;
    }
    if (un32Areas != 0 && psArgs->un32Count != 1)
    {
        return;
    }
    *psArea = FUEL_TARGET_STRUCT{};
    psArea->un16QueryRegion = FUEL_MGR_NO_REGION;
    psArea->un32QueryStation = FUEL_STATION_ID_ALL;
    psArea->bNeedsRefresh = 1;
    psArea->bFavorites = psArgs->eKind == DSRL_KIND_FAVORITES ? 1 : 0;
    psArea->hService = psMgr->psSupport->hService;
    psArea->hDsrl = hList;
    // Each step runs just when the ones before it worked, so a single test at the end covers them
    // all.
    bool bMade = OSAL_eLinkedListCreate(&psArea->hLocations, kTargetLocationsName, nullptr,
                                        OSAL_LL_OPTION_LINEAR) == OSAL_SUCCESS;
    bMade = bMade && DSRL_bSetEntryRemovedCallback(hList, vEntryRemoved, psArea) == TRUE;
    // Favourites get no default sort by price.
    if (bMade && psArgs->eKind != DSRL_KIND_FAVORITES)
    {
        bMade = DSRL_bSetDefaultSort(hList, n16DefaultSort, psArea) == TRUE;
    }
    // The area must be in the target list before its targets are added. Adding one can start a
    // refresh, and FUEL_MGR_bRefreshTargets finds its work by walking that list.
    bMade = bMade && OSAL_eLinkedListAdd(psMgr->hTargetList, &psArea->hTargetEntry, psArea) == OSAL_SUCCESS;
    bMade = bMade && bAddTargets(psMgr, psArea, psArgs);
    if (!bMade)
    {
        vDestroyTarget(psMgr, psArea);
        return;
    }
    if (!bQueryPrices(psMgr, psArea, static_cast<int16_t>(kAllStations), kAllStations))
    {
        // ERROR is set before the teardown so that vDestroyTarget sees it and does not write the
        // list's prices back.
        DSRL_vSetState(hList, DSRL_STATE_ERROR);
        vDestroyTarget(psMgr, psArea);
        return;
    }
    FUEL_MGR_vRescheduleAgeing(psMgr);
    // The list becomes READY with what the stored prices gave. The refresh then looks for stations
    // in the whole search area and puts the list into UPDATING while it does.
    DSRL_vSetState(hList, DSRL_STATE_READY);
    FUEL_MGR_vStartRefresh(psMgr);
}

// Operation 1: the area of a list that is not the favourites list moves.
bool bReplaceArea(FUEL_MANAGER_STRUCT* psMgr, FUEL_TARGET_STRUCT* psArea, DSRL_TARGET_ARGS_STRUCT* psArgs)
{
    uint32_t un32Locations = 0;
    (void)OSAL_eLinkedListItems(psArea->hLocations, &un32Locations);
    // Starts as a point, so an area has to be reported before the move is accepted. The count is
    // tested ahead of the first target being read, and a refusal here leaves both the old area and
    // the caller's target untouched.
    uint8_t un8Point = 1;
    if (psArea->bFavorites != 0 || un32Locations != 1 || psArgs->un32Count != 1 ||
        DT_eType(psArgs->ahTargets[0]) != DSRL_TARGET_TYPE_LOCATION ||
        LOCATION_eIsPoint(static_cast<LOCATION_OBJECT>(psArgs->ahTargets[0]), &un8Point) != 0 ||
        un8Point != 0)
    {
        return false;
    }
    void* pvData = nullptr;
    (void)OSAL_hLinkedListFirst(psArea->hLocations, &pvData);
    auto* psLocation = static_cast<FUEL_TARGET_LOCATION_STRUCT*>(pvData);
    auto hNew = static_cast<LOCATION_OBJECT>(psArgs->ahTargets[0]);
    // The new location is taken over here, so the caller no longer destroys it, even if a later
    // step fails.
    psArgs->ahTargets[0] = nullptr;
    LOCATION_OBJECT hOld = psLocation->hLocation;
    psLocation->hLocation = hNew;
    // Decides whether the linked stations still suffice. For circles with a search radius of 10
    // and a list radius of 3, a move by 4 stays inside (4 + 3 = 7) and needs no query, while a
    // move by 8 reaches 11 and has to rebuild the search area.
    const bool bInside = LOCATION_bAreaInArea(psLocation->hSearchLocation, hNew, nullptr) == TRUE;
    bool bRebuilt = false;
    bool bOwnCopy = false;
    if (!bInside)
    {
        LOCATION_OBJECT hSearch = hSearchFor(psMgr, psArea, hNew);
        // Without memory for the wider copy the list works with its exact area, at the price of a
        // new query on the next move outside it.
        if (hSearch == nullptr)
        {
            hSearch = hNew;
        }
        // When the old search area is the old location itself, it is left for the test on hOld
        // further down, which would otherwise destroy it a second time.
        if (psLocation->hSearchLocation != hOld)
        {
            LOCATION_vDestroy(psLocation->hSearchLocation);
        }
        psLocation->hSearchLocation = hSearch;
        psLocation->bPending = 1;
        bRebuilt = true;
        bOwnCopy = hSearch != hNew;
        // A new wide copy lists its regions from nothing, so the old ones go. Without a copy they
        // are kept as search only, and the pass over the exact area raises those it touches.
        if (bOwnCopy)
        {
            (void)OSAL_eLinkedListRemoveAll(psLocation->hRegions, vReleaseRoi);
        }
        else
        {
            vMarkSearchOnly(psLocation);
        }
    }
    else
    {
        vMarkSearchOnly(psLocation);
    }
    // The old location goes unless it still serves as the search area.
    if (hOld != psLocation->hSearchLocation)
    {
        // If the old location is kept as the search area, it now differs from the exact location,
        // and so vFreeTargetLocation or the next rebuild destroys it.
        LOCATION_vDestroy(hOld);
    }
    // A failure to list the regions is reported at the end, yet the steps below still run, so the
    // linked stations match the new area in either case.
    bool bOk = (!bOwnCopy || bRegionsOf(psMgr, psLocation, psLocation->hSearchLocation, 1)) &&
               bRegionsOf(psMgr, psLocation, hNew, 0);
    if (bRebuilt)
    {
        // Runs against the new search area. The stations that stay linked are skipped by the
        // coming query, because FUEL_MGR_hFindStation reports them as already held.
        vDropStations(psMgr, psArea);
        psArea->bNeedsRefresh = 1;
        FUEL_MGR_vStartRefresh(psMgr);
    }
    if (bRecheckStations(psMgr, psArea))
    {
        vSetUpdating(psArea->hDsrl);
    }
    return bOk;
}

// Operation 2: target locations equal to one of the targets go.
void vRemoveTargets(FUEL_TARGET_STRUCT* psArea, const DSRL_TARGET_ARGS_STRUCT* psArgs)
{
    void* pvData = nullptr;
    OSAL_LL_ENTRY_OBJECT hEntry = OSAL_hLinkedListFirst(psArea->hLocations, &pvData);
    while (hEntry != nullptr)
    {
        auto* psLocation = static_cast<FUEL_TARGET_LOCATION_STRUCT*>(pvData);
        // Stepped on before the comparison, because the location may be freed below and its list
        // entry with it.
        hEntry = OSAL_hLinkedListNext(hEntry, &pvData);
        LOCID_OBJECT hLocId = LOCATION_hLocID(psLocation->hLocation);
        for (uint32_t un32I = 0; un32I < psArgs->un32Count; ++un32I)
        {
            auto hTarget = static_cast<LOCATION_OBJECT>(psArgs->ahTargets[un32I]);
            if (LOCATION_bValid(hTarget) != TRUE)
            {
                continue;
            }
            LOCID_OBJECT hTargetId = LOCATION_hLocID(hTarget);
            // Two targets are the same if both carry equal ids or if the locations themselves are
            // equal. The stations are not touched here; the caller follows with vDropStations.
            const bool bSame =
                (hLocId != nullptr && hTargetId != nullptr && LOCID_n16Compare(hLocId, hTargetId) == 0) ||
                LOCATION_bEqual(psLocation->hLocation, hTarget) == TRUE;
            if (bSame)
            {
                vFreeTargetLocation(psArea, psLocation);
                // The location is gone, so it must not be compared with the remaining targets.
                break;
            }
        }
    }
}

// Action 1: false puts the list into ERROR.
bool bModify(FUEL_MANAGER_STRUCT* psMgr, DSRL_TARGET_ARGS_STRUCT* psArgs)
{
    FUEL_TARGET_STRUCT* psArea = psAreaOf(psArgs->hList);
    // An area without a target entry is one that vCreate did not complete or that has been torn
    // down.
    if (psArea == nullptr || psArea->hTargetEntry == nullptr)
    {
        return false;
    }
    if (psArgs->bModify != 0)
    {
        vSetUpdating(psArgs->hList);
    }
    // Adding, removing and clearing are for favourites, and replacing is for the other lists,
    // which bReplaceArea checks itself. A wrong combination or an unknown operation keeps false
    // and so ends in ERROR.
    bool bOk = false;
    switch (psArgs->eOperation)
    {
    case DSRL_MODIFY_ADD:
        bOk = psArea->bFavorites != 0 && bAddTargets(psMgr, psArea, psArgs);
        break;
    case DSRL_MODIFY_REPLACE:
        bOk = bReplaceArea(psMgr, psArea, psArgs);
        break;
    case DSRL_MODIFY_REMOVE:
        if (psArea->bFavorites != 0)
        {
            vRemoveTargets(psArea, psArgs);
            vDropStations(psMgr, psArea);
            bOk = true;
        }
        break;
    case DSRL_MODIFY_CLEAR:
        if (psArea->bFavorites != 0)
        {
            vFreeAllLocations(psArea);
            vDropStations(psMgr, psArea);
            bOk = true;
        }
        break;
    default:
        break;
    }
    DSRL_vSetState(psArgs->hList, bOk ? DSRL_STATE_READY : DSRL_STATE_ERROR);
    return bOk;
}

// Action 3: entries outside the exact area leave the list, those inside join it.
void vRefilter(FUEL_MANAGER_STRUCT* psMgr, DSRL_OBJECT hList)
{
    // Works from the bOutsideExact flags that earlier queries and moves have set; it tests no
    // coordinates itself. Stations leave in the first walk and join in the second.
    FUEL_TARGET_STRUCT* psArea = psAreaOf(hList);
    if (psArea == nullptr || psArea->hTargetEntry == nullptr)
    {
        return;
    }
    bool bChanged = false;
    vEachEntry(psMgr,
               [&](FUEL_STATION_ENTRY_STRUCT* psEntry)
               {
                   if (psEntry->psTarget == psArea && psEntry->bInDsrl != 0 && psEntry->bOutsideExact != 0)
                   {
                       vLeaveList(psEntry);
                       bChanged = true;
                   }
               });
    // UPDATING is set just when something changed, so a refilter without effect goes straight to
    // READY.
    if (bChanged)
    {
        vSetUpdating(hList);
    }
    bChanged = false;
    vEachEntry(psMgr,
               [&](FUEL_STATION_ENTRY_STRUCT* psEntry)
               {
                   if (psEntry->psTarget == psArea && psEntry->bInDsrl == 0 && psEntry->bOutsideExact == 0 &&
                       bJoinList(psEntry))
                   {
                       bChanged = true;
                   }
               });
    if (bChanged)
    {
        vSetUpdating(hList);
    }
    DSRL_vSetState(hList, DSRL_STATE_READY);
}

// One refresh query: a station query of the area's location while the list is updating.
void vRunStationQuery(FUEL_MANAGER_STRUCT* psMgr, FUEL_TARGET_STRUCT* psArea,
                      FUEL_TARGET_LOCATION_STRUCT* psLocation, int16_t n16Region, uint32_t un32Station,
                      FUEL_REGION_STRUCT* psRegion)
{
    // Loads the stations of one region, or one station, for a location. Everything the callbacks
    // need is set beforehand: psQueryTarget names the list, hQueryLocation the location that
    // FUEL_MGR_bInTargetArea tests against. The query covers the search area, so stations outside
    // the exact area are linked too.
    vSetUpdating(psArea->hDsrl);
    psArea->un16QueryRegion = static_cast<uint16_t>(n16Region);
    psArea->un32QueryStation = un32Station;
    psArea->hQueryLocation = psLocation->hEntry;
    psMgr->psQueryTarget = psArea;
    // In a station query FUEL_MGR_bAddStation links a station even if the list does not take it,
    // so that it can join later.
    psMgr->bPriceQuery = 0;
    const bool bRan =
        psMgr->hDb != nullptr &&
        psMgr->psDb->bQueryStations(psMgr->hDb, psLocation->hSearchLocation, n16Region, un32Station) == TRUE;
    psMgr->psQueryTarget = nullptr;
    if (bRan && psRegion != nullptr && psRegion->hHashList != nullptr)
    {
        // The next price units of the region are processed again for the new stations.
        (void)OSAL_eLinkedListRemoveAll(psRegion->hHashList, OSAL_vMemoryFree);
    }
}

bool bRefreshTarget(FUEL_MANAGER_STRUCT* psMgr, FUEL_TARGET_STRUCT* psArea)
{
    if (psArea->bNeedsRefresh == 0)
    {
        return true;
    }
    void* pvData = nullptr;
    for (OSAL_LL_ENTRY_OBJECT hEntry = OSAL_hLinkedListFirst(psArea->hLocations, &pvData); hEntry != nullptr;
         hEntry = OSAL_hLinkedListNext(hEntry, &pvData))
    {
        auto* psLocation = static_cast<FUEL_TARGET_LOCATION_STRUCT*>(pvData);
        // Locations already queried are passed over, so one new favourite does not load the others
        // again.
        if (psLocation->bPending == 0)
        {
            continue;
        }
        LOCID_OBJECT hLocId = LOCATION_hLocID(psLocation->hLocation);
        if (hLocId != nullptr)
        {
            const LOC_ID tId = LOCID_tId(hLocId);
            const auto n16Region = static_cast<int16_t>(tId >> kKeyShift);
            vRunStationQuery(psMgr, psArea, psLocation, n16Region, tId & kStationMask,
                             psRegionRecord(psMgr, n16Region));
        }
        else
        {
            psArea->bQueryRegions = 1;
            void* pvRoi = nullptr;
            // Search-only regions are queried like the exact ones, since the query covers the
            // search area. A region without a record is skipped.
            for (OSAL_LL_ENTRY_OBJECT hRoi = OSAL_hLinkedListFirst(psLocation->hRegions, &pvRoi);
                 hRoi != nullptr; hRoi = OSAL_hLinkedListNext(hRoi, &pvRoi))
            {
                auto* psRoi = static_cast<FUEL_REGION_OF_INTEREST_STRUCT*>(pvRoi);
                psLocation->hCursor = hRoi;
                if (psRoi->psRegion != nullptr)
                {
                    vRunStationQuery(psMgr, psArea, psLocation, psRoi->n16Region, FUEL_STATION_ID_ALL,
                                     psRoi->psRegion);
                }
            }
            psLocation->hCursor = nullptr;
            psArea->bQueryRegions = 0;
        }
        psLocation->bPending = 0;
    }
    // Clears the query state, so that psQueryLocation gives null between refreshes.
    psArea->hQueryLocation = nullptr;
    psArea->un16QueryRegion = FUEL_MGR_NO_REGION;
    psArea->un32QueryStation = FUEL_STATION_ID_ALL;
    psArea->bQueryRun = 0;
    psArea->bNeedsRefresh = 0;
    return true;
}

// The location whose stations are being read, or null outside a refresh query. It depends on
// vRunStationQuery having set both the target and the location.
FUEL_TARGET_LOCATION_STRUCT* psQueryLocation(FUEL_MANAGER_STRUCT* psMgr)
{
    FUEL_TARGET_STRUCT* psArea = psMgr->psQueryTarget;
    return psArea != nullptr && psArea->hQueryLocation != nullptr
               ? static_cast<FUEL_TARGET_LOCATION_STRUCT*>(OSAL_pvLinkedListThis(psArea->hQueryLocation))
               : nullptr;
}

} // namespace

// =============================================================================================
// The manager's entries
// =============================================================================================

BOOLEAN FUEL_MGR_bAddRegionOfInterest(DATA_SERVICE_OBJECT hService, int16_t n16Region, void* pvContext)
{
    // Adds a region to the location named by the context, or raises one that is already there. It
    // is called directly for station targets and takes the same context that bRegionsOf hands to
    // the protocol.
    FUEL_MANAGER_STRUCT* psMgr = FUEL_MGR_psManager(hService);
    auto* psContext = static_cast<FUEL_ROI_CONTEXT_STRUCT*>(pvContext);
    if (psMgr == nullptr || psContext == nullptr || psContext->psLocation == nullptr)
    {
        return FALSE;
    }
    FUEL_TARGET_LOCATION_STRUCT* psLocation = psContext->psLocation;
    FUEL_REGION_OF_INTEREST_STRUCT sKey = {};
    sKey.n16Region = n16Region;
    OSAL_LL_ENTRY_OBJECT hEntry = nullptr;
    if (OSAL_eLinkedListSearch(psLocation->hRegions, &hEntry, &sKey) == OSAL_SUCCESS)
    {
        auto* psRoi = static_cast<FUEL_REGION_OF_INTEREST_STRUCT*>(OSAL_pvLinkedListThis(hEntry));
        // The change goes one way: a search-only region becomes exact when the exact area meets
        // it, but an exact region is not lowered by a search pass.
        if (psRoi->bSearchOnly != 0 && psContext->bSearchOnly == 0)
        {
            psRoi->bSearchOnly = 0;
            vCountExact(psRoi, true);
        }
        return TRUE;
    }
    char acName[KRAO_NAME_BUFFER_SIZE];
    (void)std::snprintf(acName, sizeof(acName), kRegionFormat,
                        static_cast<unsigned>(static_cast<uint16_t>(n16Region)));
    auto* psRoi = static_cast<FUEL_REGION_OF_INTEREST_STRUCT*>(
        OSAL_pvMemoryAllocate(acName, sizeof(FUEL_REGION_OF_INTEREST_STRUCT), TRUE));
    if (psRoi == nullptr)
    {
        // The context carries the failure back to bRegionsOf, whatever the protocol makes of the
        // return value.
        psContext->bOk = 0;
        return FALSE;
    }
    psRoi->n16Region = n16Region;
    psRoi->psRegion = psRegionRecord(psMgr, n16Region);
    psRoi->bSearchOnly = psContext->bSearchOnly != 0 ? 1 : 0;
    if (OSAL_eLinkedListAdd(psLocation->hRegions, &psRoi->hEntry, psRoi) != OSAL_SUCCESS)
    {
        OSAL_vMemoryFree(psRoi);
        psContext->bOk = 0;
        return FALSE;
    }
    // Counted after the region is safely in the list, because the failure path above frees it
    // without vReleaseRoi and so takes no count back.
    if (psRoi->psRegion != nullptr)
    {
        ++psRoi->psRegion->un32Interest;
    }
    vCountExact(psRoi, psRoi->bSearchOnly == 0);
    return TRUE;
}

BOOLEAN FUEL_MGR_bInTargetArea(DATA_SERVICE_OBJECT hService, int32_t n32Lat, int32_t n32Lon,
                               uint8_t* pbOutsideExact)
{
    // Tests a point against the location being queried. With an exact radius of 5 and a search
    // radius of 10, a station at 3 gives TRUE and flag 0, one at 7 gives TRUE and flag 1, and one
    // at 12 gives FALSE with the flag left at 1.
    FUEL_MANAGER_STRUCT* psMgr = FUEL_MGR_psManager(hService);
    if (pbOutsideExact != nullptr)
    {
        *pbOutsideExact = 1;
    }
    FUEL_TARGET_LOCATION_STRUCT* psLocation = psMgr != nullptr ? psQueryLocation(psMgr) : nullptr;
    if (psLocation == nullptr || !bPointIn(psLocation->hSearchLocation, n32Lat, n32Lon))
    {
        return FALSE;
    }
    if (pbOutsideExact != nullptr && (psLocation->hSearchLocation == psLocation->hLocation ||
                                      bPointIn(psLocation->hLocation, n32Lat, n32Lon)))
    {
        *pbOutsideExact = 0;
    }
    return TRUE;
}

BOOLEAN FUEL_MGR_bInTargets(DATA_SERVICE_OBJECT hService, uint32_t un32StationKey, int32_t n32Lat,
                            int32_t n32Lon)
{
    // Unlike FUEL_MGR_bInTargetArea this looks at all locations of the queried list and at their
    // exact areas. A location with an id matches by key, the others by coordinates, and without a
    // running query nothing matches.
    FUEL_MANAGER_STRUCT* psMgr = FUEL_MGR_psManager(hService);
    FUEL_TARGET_STRUCT* psArea = psMgr != nullptr ? psMgr->psQueryTarget : nullptr;
    if (psArea == nullptr)
    {
        return FALSE;
    }
    void* pvData = nullptr;
    for (OSAL_LL_ENTRY_OBJECT hEntry = OSAL_hLinkedListFirst(psArea->hLocations, &pvData); hEntry != nullptr;
         hEntry = OSAL_hLinkedListNext(hEntry, &pvData))
    {
        auto* psLocation = static_cast<FUEL_TARGET_LOCATION_STRUCT*>(pvData);
        LOCID_OBJECT hLocId = LOCATION_hLocID(psLocation->hLocation);
        if (hLocId != nullptr ? LOCID_tId(hLocId) == un32StationKey
                              : bPointIn(psLocation->hLocation, n32Lat, n32Lon))
        {
            return TRUE;
        }
    }
    return FALSE;
}

FUEL_STATION_OBJECT FUEL_MGR_hFindStation(DATA_SERVICE_OBJECT hService, int16_t n16Region,
                                          uint32_t un32StationId, uint8_t* pbNew)
{
    // Three outcomes: a cached station not yet held for the queried list is returned; one already
    // held gives null and sets *pbNew to 0; an unknown one gives null and leaves *pbNew alone. The
    // caller therefore has to set *pbNew beforehand to tell the last two apart.
    FUEL_MANAGER_STRUCT* psMgr = FUEL_MGR_psManager(hService);
    FUEL_STATION_OBJECT hStation =
        psMgr != nullptr ? hCached(psMgr, un32Key(n16Region, un32StationId)) : nullptr;
    if (hStation != nullptr && psMgr->psQueryTarget != nullptr &&
        psEntryFor(hStation, psMgr->psQueryTarget) != nullptr)
    {
        if (pbNew != nullptr)
        {
            *pbNew = 0;
        }
        return nullptr;
    }
    return hStation;
}

FUEL_STATION_OBJECT FUEL_MGR_hCreateStation(DATA_SERVICE_OBJECT hService,
                                            FUEL_STATION_RECORD_STRUCT* psRecord)
{
    // Fills the text handles in the caller's record before the station is built from it. The new
    // station is not in the cache yet; that happens when FUEL_MGR_bAddStation links it.
    FUEL_MANAGER_STRUCT* psMgr = FUEL_MGR_psManager(hService);
    if (psMgr == nullptr || psRecord == nullptr)
    {
        return nullptr;
    }
    for (uint32_t un32I = 0; un32I < psRecord->un8NumTypes && psRecord->pasTypes != nullptr; ++un32I)
    {
        FUEL_TYPE_ENTRY_STRUCT& rType = psRecord->pasTypes[un32I];
        rType.hText = FUEL_MGR_hFuelTypeText(rType.un8Type, hService);
        rType.hSecondText = nullptr;
        void* pvData = nullptr;
        for (OSAL_LL_ENTRY_OBJECT hEntry = OSAL_hLinkedListFirst(psMgr->psSupport->hTextList, &pvData);
             hEntry != nullptr; hEntry = OSAL_hLinkedListNext(hEntry, &pvData))
        {
            const FUEL_TEXT_STRUCT* psText = static_cast<const FUEL_TEXT_STRUCT*>(pvData);
            // Brands and fuel types share one text list and may use the same id, so brand texts
            // are skipped.
            if (psText->sText.bIsBrand == 0 && psText->sText.un8Id == rType.un8Type)
            {
                rType.hSecondText = psText->sText.hSecondText;
            }
        }
    }
    // The last argument reserves the extra area for one entry handle. It is set to null below,
    // since psLinkEntry stores the first entry there only when it finds null.
    FUEL_STATION_OBJECT hStation =
        FUEL_STATION_hCreate(psMgr->psSupport, psRecord, psMgr->bSortByType, sizeof(OSAL_LL_ENTRY_OBJECT));
    OSAL_LL_ENTRY_OBJECT* phWord = hStation != nullptr ? phFirstWord(hStation) : nullptr;
    if (phWord != nullptr)
    {
        *phWord = nullptr;
    }
    return hStation;
}

BOOLEAN FUEL_MGR_bSetStationPrices(DATA_SERVICE_OBJECT hService, FUEL_STATION_OBJECT hStation,
                                   FUEL_PRICE_LIST_STRUCT* psPrices, uint8_t un8Version)
{
    // Stores prices read for a station. An empty list counts as success and changes nothing.
    FUEL_MANAGER_STRUCT* psMgr = FUEL_MGR_psManager(hService);
    if (psMgr == nullptr)
    {
        return FALSE;
    }
    if (psPrices == nullptr || psPrices->un32Count == 0 || psPrices->psRecords == nullptr)
    {
        return TRUE;
    }
    // Keeps the smallest time seen, for example 500 out of 900, 500 and 700. It is what the ageing
    // is scheduled from, and bQueryPrices resets it before a query.
    for (uint32_t un32I = 0; un32I < psPrices->un32Count; ++un32I)
    {
        if (psPrices->psRecords[un32I].un32Time < psMgr->un32OldestCandidate)
        {
            psMgr->un32OldestCandidate = psPrices->psRecords[un32I].un32Time;
        }
    }
    (void)FUEL_STATION_bSetPrices(hStation, psMgr->bSortByType, FUEL_MGR_hFuelTypeText, FUEL_MGR_eFuelType,
                                  psPrices, un8Version, hService);
    return TRUE;
}

BOOLEAN FUEL_MGR_bAddStation(DATA_SERVICE_OBJECT hService, FUEL_STATION_OBJECT hStation,
                             uint8_t bOutsideExact)
{
    // Links a station to the list whose query is running. Without a query there is no list to
    // receive it, and the call fails.
    FUEL_MANAGER_STRUCT* psMgr = FUEL_MGR_psManager(hService);
    FUEL_TARGET_STRUCT* psArea = psMgr != nullptr ? psMgr->psQueryTarget : nullptr;
    if (psArea == nullptr || FUEL_STATION_psBody(hStation) == nullptr)
    {
        return FALSE;
    }
    // A station outside the exact area is not even offered to the list.
    const uint8_t bAdded = bOutsideExact == 0 && DSRL_eAddEntry(psArea->hDsrl, hStation) == 0 ? 1 : 0;
    // In a price query a station the list did not take is not linked at all. In a station query it
    // is linked with bInDsrl 0, to wait for a move or a price change.
    if (bAdded == 0 && psMgr->bPriceQuery != 0)
    {
        return FALSE;
    }
    if (psLinkEntry(psMgr, psArea, hStation, bAdded, bOutsideExact != 0 ? 1 : 0) == nullptr)
    {
        if (bAdded != 0)
        {
            DSRL_vRemoveEntry(psArea->hDsrl, hStation);
        }
        return FALSE;
    }
    return TRUE;
}

BOOLEAN FUEL_MGR_bUpdateStationPrices(DATA_SERVICE_OBJECT hService, uint32_t un32StationId,
                                      FUEL_PRICE_LIST_STRUCT* psPrices)
{
    // Applies prices from the air to a cached station of the region being processed. A station
    // that is not cached interests no list, so it is passed over with TRUE.
    FUEL_MANAGER_STRUCT* psMgr = FUEL_MGR_psManager(hService);
    if (psMgr == nullptr || psMgr->psRegion == nullptr)
    {
        return FALSE;
    }
    FUEL_STATION_OBJECT hStation = hCached(psMgr, un32Key(psMgr->psRegion->n16Region, un32StationId));
    if (hStation == nullptr || psPrices == nullptr || psPrices->psRecords == nullptr)
    {
        return TRUE;
    }
    // Turns the age in each record into a time, in place, so one price list must not go through
    // here twice. With 86400 seconds to a day and a message time of 1000000, an age of 2 gives
    // 1000000 - 172800 = 827200, while an age of 12 (1036800) gives 0. The 64-bit product keeps
    // large ages from wrapping around.
    for (uint32_t un32I = 0; un32I < psPrices->un32Count; ++un32I)
    {
        FUEL_PRICE_RECORD_STRUCT& rRecord = psPrices->psRecords[un32I];
        // The age in days counts back from the unit's time; an age past the epoch is time 0.
        const uint64_t un64Back = static_cast<uint64_t>(rRecord.un32Time) * FUEL_STATION_SECONDS_PER_DAY;
        rRecord.un32Time =
            un64Back < psMgr->un32MessageTime ? psMgr->un32MessageTime - static_cast<uint32_t>(un64Back) : 0;
        if (rRecord.un32Time < psMgr->un32OldestCandidate)
        {
            psMgr->un32OldestCandidate = rRecord.un32Time;
        }
    }
    // The lists are touched just when the station reports TRUE and the region is marked exact; for
    // other regions the new prices simply stay in the station.
    if (FUEL_STATION_bSetPrices(hStation, psMgr->bSortByType, FUEL_MGR_hFuelTypeText, FUEL_MGR_eFuelType,
                                psPrices, psMgr->un8PriceVersion, hService) == TRUE &&
        psMgr->bRegionExact != 0)
    {
        vUpdateStationLists(hStation);
    }
    return TRUE;
}

BOOLEAN FUEL_MGR_bUpdateStationAvailability(DATA_SERVICE_OBJECT hService, uint32_t un32Time,
                                            uint32_t un32StationId,
                                            const FUEL_AVAILABILITY_RECORD_STRUCT* pasRecords,
                                            uint32_t un32Count)
{
    // Same path as the prices, but the time comes with the call and needs no conversion. An
    // uncached station is again no error.
    FUEL_MANAGER_STRUCT* psMgr = FUEL_MGR_psManager(hService);
    if (psMgr == nullptr || psMgr->psRegion == nullptr)
    {
        return FALSE;
    }
    FUEL_STATION_OBJECT hStation = hCached(psMgr, un32Key(psMgr->psRegion->n16Region, un32StationId));
    if (hStation == nullptr)
    {
        return TRUE;
    }
    if (FUEL_STATION_bSetAvailability(hStation, un32Time, pasRecords, un32Count) == TRUE &&
        psMgr->bRegionExact != 0)
    {
        vUpdateStationLists(hStation);
    }
    return TRUE;
}

// =============================================================================================
// What the event callback and the release use
// =============================================================================================

int16_t FUEL_MGR_n16CompareStationEntry(void* pvA, void* pvB)
{
    // The key comes first so that the entries of one station lie side by side, which hFirstOf,
    // vEachEntryOf and vPurge depend on.
    const int16_t n16Key = n16CompareKeyOnly(pvA, pvB);
    if (n16Key != 0)
    {
        return n16Key;
    }
    // Then by the entry itself: it keeps its place when its target is cleared.
    const auto tA = reinterpret_cast<uintptr_t>(pvA);
    // Two entries of one station for different lists would otherwise compare equal. The address
    // does not change while the entry lives, so clearing a target cannot upset the order.
    const auto tB = reinterpret_cast<uintptr_t>(pvB);
    return tA < tB ? -1 : (tA > tB ? 1 : 0);
}

void FUEL_MGR_vListEvent(FUEL_MANAGER_STRUCT* psMgr, DSRL_TARGET_ARGS_STRUCT* psArgs)
{
    // Carries out a list request under the support lock. If the lock cannot be had, a modification
    // puts the list into ERROR, while the other actions are dropped without a change.
    FUEL_SUPPORT_STRUCT* psSupport = psMgr->psSupport;
    if (psSupport == nullptr || KRAO_bLock(psSupport, KRAO_LOCK_WAIT_FOREVER) != TRUE)
    {
        if (psArgs->eAction == DSRL_ACTION_MODIFY && KRAO_bValid(psArgs->hList) == TRUE)
        {
            DSRL_vSetState(psArgs->hList, DSRL_STATE_ERROR);
        }
        return;
    }
    switch (psArgs->eAction)
    {
    case DSRL_ACTION_CREATE:
        vCreate(psMgr, psArgs);
        break;
    case DSRL_ACTION_MODIFY:
        // bModify sets the state itself once it has found the area; this also covers its early
        // return, where it has not.
        if (!bModify(psMgr, psArgs) && KRAO_bValid(psArgs->hList) == TRUE)
        {
            DSRL_vSetState(psArgs->hList, DSRL_STATE_ERROR);
        }
        break;
    case DSRL_ACTION_DESTROY:
    {
        FUEL_TARGET_STRUCT* psArea = psAreaOf(psArgs->hList);
        // A list whose creation was refused has no target entry, so there is nothing to tear down.
        if (psArea != nullptr && psArea->hTargetEntry != nullptr)
        {
            vDestroyTarget(psMgr, psArea);
        }
        break;
    }
    case DSRL_ACTION_REFRESH:
        vRefilter(psMgr, psArgs->hList);
        break;
    default:
        break;
    }
    // The actions merely clear the targets of stations they drop, so the purge follows each of
    // them while the lock is still held.
    vPurge(psMgr);
    KRAO_vUnlock(psSupport);
}

bool FUEL_MGR_bRefreshTargets(FUEL_MANAGER_STRUCT* psMgr)
{
    if (psMgr->psSupport == nullptr || KRAO_bLock(psMgr->psSupport, KRAO_LOCK_WAIT_FOREVER) != TRUE)
    {
        (void)DATA_bReportError(psMgr, FUEL_MGR_ERROR);
        return false;
    }
    bool bOk = true;
    void* pvData = nullptr;
    for (OSAL_LL_ENTRY_OBJECT hEntry = OSAL_hLinkedListFirst(psMgr->hTargetList, &pvData); hEntry != nullptr;
         hEntry = OSAL_hLinkedListNext(hEntry, &pvData))
    {
        // The refresh stands to the left of bOk, so it runs for each list even after an earlier
        // one returned false.
        bOk = bRefreshTarget(psMgr, static_cast<FUEL_TARGET_STRUCT*>(pvData)) && bOk;
    }
    // After the walk, so that no station is destroyed while the lists are still being refreshed.
    vPurge(psMgr);
    KRAO_vUnlock(psMgr->psSupport);
    return bOk;
}

void FUEL_MGR_vFinishUpdates(FUEL_MANAGER_STRUCT* psMgr)
{
    void* pvData = nullptr;
    for (OSAL_LL_ENTRY_OBJECT hEntry = OSAL_hLinkedListFirst(psMgr->hTargetList, &pvData); hEntry != nullptr;
         hEntry = OSAL_hLinkedListNext(hEntry, &pvData))
    {
        // Just UPDATING lists move to READY. A list in ERROR keeps that state.
        DSRL_OBJECT hList = static_cast<FUEL_TARGET_STRUCT*>(pvData)->hDsrl;
        if (DSRL_eState(hList) == DSRL_STATE_UPDATING)
        {
            DSRL_vSetState(hList, DSRL_STATE_READY);
        }
    }
}

void FUEL_MGR_vMarkUpdating(FUEL_MANAGER_STRUCT* psMgr, bool bMark)
{
    // Used in two halves around a change such as FUEL_MGR_bAgeStations: with true it notes which
    // lists are usable, with false it brings those now UPDATING back to READY and clears the
    // marks. The first half changes no list state, and a list added between the halves is unmarked
    // and so left out.
    void* pvData = nullptr;
    for (OSAL_LL_ENTRY_OBJECT hEntry = OSAL_hLinkedListFirst(psMgr->hTargetList, &pvData); hEntry != nullptr;
         hEntry = OSAL_hLinkedListNext(hEntry, &pvData))
    {
        auto* psArea = static_cast<FUEL_TARGET_STRUCT*>(pvData);
        const DSRL_STATE_ENUM eState = DSRL_eState(psArea->hDsrl);
        const bool bUsable = eState != DSRL_STATE_ERROR && eState != DSRL_STATE_INITIAL;
        if (bMark)
        {
            psArea->bMarked = bUsable ? 1 : 0;
            continue;
        }
        if (psArea->bMarked != 0 && bUsable && eState == DSRL_STATE_UPDATING)
        {
            DSRL_vSetState(psArea->hDsrl, DSRL_STATE_READY);
        }
        psArea->bMarked = 0;
    }
}

bool FUEL_MGR_bAgeStations(FUEL_MANAGER_STRUCT* psMgr, uint32_t un32Cutoff)
{
    // Removes prices older than the cutoff from each cached station and re-places the station in
    // the marked lists. It expects FUEL_MGR_vMarkUpdating with true beforehand, because lists
    // without a mark are passed over.
    if (psMgr->hStationList == nullptr)
    {
        return false;
    }
    void* pvData = nullptr;
    OSAL_LL_ENTRY_OBJECT hEntry = OSAL_hLinkedListFirst(psMgr->hStationList, &pvData);
    while (hEntry != nullptr)
    {
        FUEL_STATION_OBJECT hStation = static_cast<FUEL_STATION_ENTRY_STRUCT*>(pvData)->hStation;
        // Skip to the next station first: the station's entries are adjacent.
        OSAL_LL_ENTRY_OBJECT hNext = hEntry;
        // One station may have several entries but must be aged once. For entries A, A, B the walk
        // ages A, jumps to B and ages B.
        while (hNext != nullptr && static_cast<FUEL_STATION_ENTRY_STRUCT*>(pvData)->hStation == hStation)
        {
            hNext = OSAL_hLinkedListNext(hNext, &pvData);
        }
        // The station also gets the oldest-price candidate to work on, which the next ageing is
        // scheduled from.
        if (FUEL_STATION_bAgePrices(hStation, un32Cutoff, &psMgr->un32OldestCandidate) == TRUE)
        {
            vEachEntryOf(hStation,
                         [](FUEL_STATION_ENTRY_STRUCT* psEntry)
                         {
                             if (psEntry->psTarget != nullptr && psEntry->psTarget->bMarked != 0 &&
                                 psEntry->bInDsrl != 0)
                             {
                                 vReplaceInList(psEntry);
                             }
                         });
        }
        hEntry = hNext;
    }
    return true;
}

void FUEL_MGR_vRefreshLogoUsers(FUEL_MANAGER_STRUCT* psMgr, uint16_t un16LogoId)
{
    // Places the stations that show this logo again in their lists, which puts those lists into
    // UPDATING. The station's id is compared as an unsigned 16-bit value, so -2 would match 65534;
    // without the cast a negative id could match nothing.
    vEachEntry(psMgr,
               [&](FUEL_STATION_ENTRY_STRUCT* psEntry)
               {
                   if (psEntry->psTarget != nullptr && psEntry->bInDsrl != 0 &&
                       static_cast<uint16_t>(FUEL_STATION_n16LogoId(psEntry->hStation)) == un16LogoId &&
                       bListUsable(psEntry->psTarget->hDsrl))
                   {
                       vReplaceInList(psEntry);
                   }
               });
}

void FUEL_MGR_vDestroyTargets(FUEL_MANAGER_STRUCT* psMgr)
{
    void* pvData = nullptr;
    // Restarts from the head each time and ends because vDestroyTarget unlinks the area from the
    // target list before anything else.
    while (psMgr->hTargetList != nullptr && OSAL_hLinkedListFirst(psMgr->hTargetList, &pvData) != nullptr)
    {
        vDestroyTarget(psMgr, static_cast<FUEL_TARGET_STRUCT*>(pvData));
    }
}

void FUEL_MGR_vDropAllStations(FUEL_MANAGER_STRUCT* psMgr)
{
    // Empties the whole cache: with no targets left, the purge frees each entry and destroys each
    // station. The result lists are not told, so they have to be gone or empty by then, as they
    // are after FUEL_MGR_vDestroyTargets.
    vEachEntry(psMgr, [](FUEL_STATION_ENTRY_STRUCT* psEntry) { psEntry->psTarget = nullptr; });
    vPurge(psMgr);
}
