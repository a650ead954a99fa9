// The movie service's theatre result lists: each list's targets are LOCATIONs (an area or one
// theatre by its LOCID); every target queries the reference database, each theatre found exists
// once as a THEATER entry with its current show times and records the lists that hold it, and a
// list is sorted by distance from its first target. Runs on "DSM" with the implementation object
// locked (see movie_service.h).
#include <cstdio>

#include "core/kra_object.h"
#include "core/locid.h"
#include "data/dt.h"
#include "dataservices/movies/movie.h"
#include "dataservices/movies/movie_service.h"
#include "dataservices/movies/movies1.h"
#include "dataservices/movies/theater.h"
#include "osal/osal_fixed.h"
#include "osal/osal_mem.h"

namespace
{

// The one-theatre and the area queries; the columns are named so that a delivered table with a
// column of its own still reads.
constexpr char kQueryOneFormat[] = "%s where ID = %u;";
// A theatre counts only when its whole R-tree box lies inside the area: both its minimum and its
// maximum must pass. The four numbers are filled in the order south, north, west, east, and the
// leading %s takes a select text that has no semicolon of its own.
constexpr char kQueryBoxFormat[] =
    "%s where ID in (select ID from Theaters_rtree where Theaters_rtree.minLat >= %d and "
    "Theaters_rtree.maxLat <= %d and Theaters_rtree.minLon >= %d and Theaters_rtree.maxLon <= %d) order by "
    "ID;";
constexpr int32_t kNoState = -1; // no state seen yet in a query

// Null for a handle that is no longer valid. The area belongs to the list object itself, so the
// pointer must not be used after the list is destroyed.
MOVIE_DSRL_DESC_STRUCT* psAreaOf(DSRL_OBJECT hList)
{
    return KRAO_bValid(hList) == TRUE ? static_cast<MOVIE_DSRL_DESC_STRUCT*>(DSRL_hImplementationArea(hList))
                                      : nullptr;
}

// The service's record of a theatre lives in the extra area that bTheaterRow reserves through
// THEATER_hCreate. It is therefore never freed on its own and goes away with the THEATER.
MOVIE_THEATER_ENTRY_STRUCT* psTheaterOf(DE_OBJECT hTheater)
{
    return static_cast<MOVIE_THEATER_ENTRY_STRUCT*>(DE_pvExtraArea(hTheater));
}

// Passes on real changes only, so setting the state a list already has does not reach the DSRL.
void vSetState(DSRL_OBJECT hList, DSRL_STATE_ENUM eState)
{
    if (DSRL_eState(hList) != eState)
    {
        DSRL_vSetState(hList, eState);
    }
}

// ERROR is kept here, so background changes to theatres cannot hide it. Code that may leave ERROR,
// such as vModify and vRefreshList, calls vSetState directly.
void vSetUpdating(DSRL_OBJECT hList)
{
    if (DSRL_eState(hList) != DSRL_STATE_ERROR)
    {
        vSetState(hList, DSRL_STATE_UPDATING);
    }
}

// The next entry is fetched before the visit, so a visitor may remove the entry it is given, but
// not the one after it. A null list visits nothing. There is no early stop, which is why the
// visitors below that search keep a flag.
template <typename F> void vEach(OSAL_LL_OBJECT hList, F fVisit)
{
    void* pvData = nullptr;
    OSAL_LL_ENTRY_OBJECT hEntry = hList != nullptr ? OSAL_hLinkedListFirst(hList, &pvData) : nullptr;
    while (hEntry != nullptr)
    {
        // OSAL_hLinkedListNext overwrites pvData with the next entry's data, so this entry's data
        // is saved first.
        void* pvThis = pvData;
        OSAL_LL_ENTRY_OBJECT hNext = OSAL_hLinkedListNext(hEntry, &pvData);
        fVisit(hEntry, pvThis);
        hEntry = hNext;
    }
}

// Orders by address alone. The result 0 for the same pointer is what lets a UNIQUE list refuse a
// second link to one theatre.
int16_t n16ComparePointer(void* pvA, void* pvB)
{
    return pvA < pvB ? -1 : (pvA > pvB ? 1 : 0);
}

// ---- a theatre's list memberships ----

MOVIE_DSRL_ENTRY_STRUCT* psMembership(MOVIE_THEATER_ENTRY_STRUCT* psTheater,
                                      const MOVIE_DSRL_DESC_STRUCT* psArea)
{
    // A membership record ties one theatre to one list. It can exist while bInList is 0, which
    // means the theatre belongs to the list but the DSRL does not currently hold it.
    MOVIE_DSRL_ENTRY_STRUCT* psFound = nullptr;
    vEach(psTheater->hDsrls,
          [&](OSAL_LL_ENTRY_OBJECT, void* pvData)
          {
              auto* psEntry = static_cast<MOVIE_DSRL_ENTRY_STRUCT*>(pvData);
              if (psFound == nullptr && psEntry->psList == psArea)
              {
                  psFound = psEntry;
              }
          });
    return psFound;
}

// The theatre leaves the list and forgets it.
void vDropMembership(MOVIE_THEATER_ENTRY_STRUCT* psTheater, MOVIE_DSRL_ENTRY_STRUCT* psEntry)
{
    if (psEntry->bInList != 0)
    {
        // The record is still linked during the DSRL removal, because vEntryRemoved may look it up
        // then. It is unlinked and freed only afterwards.
        psEntry->bInList = 0;
        DSRL_vRemoveEntry(psEntry->psList->hDsrl, psTheater->hTheater);
    }
    (void)OSAL_eLinkedListRemove(psEntry->hEntry);
    OSAL_vMemoryFree(psEntry);
}

// Every theatre forgets the list (the caller empties the DSRL).
void vForgetList(MOVIE_SERVICE_OBJECT* psService, const MOVIE_DSRL_DESC_STRUCT* psArea)
{
    vEach(psService->psImpl->hTheaters,
          [&](OSAL_LL_ENTRY_OBJECT, void* pvData)
          {
              auto* psTheater = static_cast<MOVIE_THEATER_ENTRY_STRUCT*>(pvData);
              MOVIE_DSRL_ENTRY_STRUCT* psEntry = psMembership(psTheater, psArea);
              // Only the records go here; the DSRL is not touched. The theatres stay in hTheaters,
              // even without any list, until MOVIE_SERVICE_vSweepTheaters.
              if (psEntry != nullptr)
              {
                  psEntry->bInList = 0;
                  (void)OSAL_eLinkedListRemove(psEntry->hEntry);
                  OSAL_vMemoryFree(psEntry);
              }
          });
}

// First half of a mark and sweep: every member is marked, bAttachTheater clears the mark of each
// theatre the new queries find, and vSweepStale drops the rest. Theatres found again thus never
// leave the list in between.
void vMarkStale(MOVIE_SERVICE_OBJECT* psService, const MOVIE_DSRL_DESC_STRUCT* psArea)
{
    vEach(psService->psImpl->hTheaters,
          [&](OSAL_LL_ENTRY_OBJECT, void* pvData)
          {
              MOVIE_DSRL_ENTRY_STRUCT* psEntry =
                  psMembership(static_cast<MOVIE_THEATER_ENTRY_STRUCT*>(pvData), psArea);
              if (psEntry != nullptr)
              {
                  psEntry->bStale = 1;
              }
          });
}

// Must run after the queries, since before them every marked theatre still looks unwanted. It also
// runs after a failed query, and then theatres that were not reached are dropped too.
void vSweepStale(MOVIE_SERVICE_OBJECT* psService, MOVIE_DSRL_DESC_STRUCT* psArea)
{
    bool bRemoved = false;
    vEach(psService->psImpl->hTheaters,
          [&](OSAL_LL_ENTRY_OBJECT, void* pvData)
          {
              auto* psTheater = static_cast<MOVIE_THEATER_ENTRY_STRUCT*>(pvData);
              MOVIE_DSRL_ENTRY_STRUCT* psEntry = psMembership(psTheater, psArea);
              if (psEntry != nullptr && psEntry->bStale != 0)
              {
                  vDropMembership(psTheater, psEntry);
                  bRemoved = true;
              }
          });
    // The list is announced as updating only if something left it; the callers set the final READY
    // or ERROR afterwards.
    if (bRemoved)
    {
        vSetUpdating(psArea->hDsrl);
    }
}

// ---- theatres ----

void vDestroyTheater(MOVIE_THEATER_ENTRY_STRUCT* psTheater)
{
    // Does not take the theatre out of any DSRL, so no list may still show it when this is called.
    // hEntry is null when the theatre never got into hTheaters or has already been unlinked.
    if (psTheater->hEntry != nullptr)
    {
        (void)OSAL_eLinkedListRemove(psTheater->hEntry);
        psTheater->hEntry = nullptr;
    }
    if (psTheater->hDsrls != nullptr)
    {
        (void)OSAL_eLinkedListRemoveAll(psTheater->hDsrls, OSAL_vMemoryFree);
        (void)OSAL_eLinkedListDelete(psTheater->hDsrls);
        // Null tells vEntryRemoved that there are no memberships left to search.
        psTheater->hDsrls = nullptr;
    }
    // Has to come last: psTheater lies in the extra area of this very object and is gone after the
    // call.
    THEATER_vDestroy(psTheater->hTheater);
}

MOVIE_THEATER_ENTRY_STRUCT* psFindTheater(MOVIE_SERVICE_OBJECT* psService, uint32_t un32Id)
{
    // A search key with just the id filled in, the one field that MOVIE_SERVICE_n16CompareTheater
    // reads.
    MOVIE_THEATER_ENTRY_STRUCT sKey = {};
    sKey.un32Id = un32Id;
    OSAL_LL_ENTRY_OBJECT hEntry = nullptr;
    if (OSAL_eLinkedListSearch(psService->psImpl->hTheaters, &hEntry, &sKey) != OSAL_SUCCESS)
    {
        return nullptr;
    }
    return static_cast<MOVIE_THEATER_ENTRY_STRUCT*>(OSAL_pvLinkedListThis(hEntry));
}

// The theatre takes its current show times; when they changed its lists show it as changed.
bool bRefreshTheater(MOVIE_SERVICE_OBJECT* psService, MOVIE_THEATER_ENTRY_STRUCT* psTheater)
{
    uint8_t bChanged = 0;
    if (THEATER_bSetTimes(psTheater->hTheater, MOVIE_SERVICE_hCurrentTimes(psService, psTheater->un32Id),
                          &bChanged) != TRUE)
    {
        return false;
    }
    // Unchanged times end here, so a refresh of all theatres disturbs only the lists whose
    // theatres really changed.
    if (bChanged == 0)
    {
        return true;
    }
    vEach(psTheater->hDsrls,
          [&](OSAL_LL_ENTRY_OBJECT, void* pvData)
          {
              auto* psEntry = static_cast<MOVIE_DSRL_ENTRY_STRUCT*>(pvData);
              DSRL_OBJECT hList = psEntry->psList->hDsrl;
              // Replacing the entry by itself is how the list learns that its content changed. If
              // that fails the entry is taken out, so that bInList and the DSRL keep agreeing.
              if (psEntry->bInList != 0)
              {
                  if (DSRL_eReplaceEntry(hList, psTheater->hTheater, psTheater->hTheater) != 0)
                  {
                      psEntry->bInList = 0;
                      DSRL_vRemoveEntry(hList, psTheater->hTheater);
                  }
              }
              else if (DSRL_eAddEntry(hList, psTheater->hTheater) == 0)
              {
                  // A theatre that belongs to the list but was not in it, for example after a
                  // failed add, gets another chance whenever its times change.
                  psEntry->bInList = 1;
              }
              vSetUpdating(hList);
          });
    return true;
}

// ---- attaching a theatre to a target ----

struct Query
{
    MOVIE_SERVICE_OBJECT* psService;  // the service
    MOVIE_DSRL_DESC_STRUCT* psArea;   // the list
    MOVIE_TARGET_DESC_STRUCT* psDesc; // the target queried
    uint8_t bRefresh;                 // 1: linked theatres are attached again
    int32_t n32LastState;             // the state of the last row, kNoState at first
    bool bAdded;                      // a theatre joined the list
    bool bFailed;                     // a theatre could not be attached
};

// Links a theatre in up to four places: the service's hTheaters (new ones only), the target's
// hTheaters, a membership record and the DSRL. Pass either hNew or psTheater, the other as null. A
// new theatre is owned here from the call on and is destroyed on failure, while an existing one is
// left alive.
bool bAttachTheater(Query* psQuery, DE_OBJECT hNew, MOVIE_THEATER_ENTRY_STRUCT* psTheater)
{
    MOVIE_SERVICE_OBJECT* psService = psQuery->psService;
    if (hNew != nullptr)
    {
        psTheater = psTheaterOf(hNew);
        if (psTheater == nullptr)
        {
            THEATER_vDestroy(hNew);
            return false;
        }
        *psTheater = MOVIE_THEATER_ENTRY_STRUCT{};
        psTheater->hTheater = hNew;
        LOCID_OBJECT hLocId = LOCATION_hLocID(THEATER_hLocation(hNew));
        // The id has to be set before the theatre is added to hTheaters, because the list compares
        // entries by it.
        psTheater->un32Id = hLocId != nullptr ? LOCID_tId(hLocId) : THEATER_TIMES_ID_NONE;
        if (OSAL_eLinkedListCreate(&psTheater->hDsrls, MOVIE_SERVICE_THEATER_DSRLS_NAME, nullptr,
                                   OSAL_LL_OPTION_LINEAR) != OSAL_SUCCESS ||
            OSAL_eLinkedListAdd(psService->psImpl->hTheaters, &psTheater->hEntry, psTheater) != OSAL_SUCCESS)
        {
            // The theatre is not in hTheaters on this path, so vDestroyTheater must not try to
            // unlink it.
            psTheater->hEntry = nullptr;
            vDestroyTheater(psTheater);
            return false;
        }
    }
    // The target's list is unique by pointer, so finding the same theatre twice for one target is
    // reported as not unique and accepted below.
    const OSAL_RETURN_CODE_ENUM eAdded = OSAL_eLinkedListAdd(psQuery->psDesc->hTheaters, nullptr, psTheater);
    MOVIE_DSRL_ENTRY_STRUCT* psEntry = psMembership(psTheater, psQuery->psArea);
    if (eAdded != OSAL_SUCCESS && eAdded != OSAL_ERROR_LIST_ITEM_NOT_UNIQUE)
    {
        // Only a theatre made for this call is destroyed; one that existed before may be held by
        // other targets and lists.
        if (hNew != nullptr)
        {
            vDestroyTheater(psTheater);
        }
        return false;
    }
    if (psEntry != nullptr)
    {
        // Saves the theatre from vSweepStale when the list is being replaced or refreshed.
        psEntry->bStale = 0;
        // With two overlapping targets that both find theatre 7, the first creates the membership
        // and adds it. The second only links 7 to itself and stops here, so the list shows it
        // once. A refresh goes on, to give the theatre its current times again.
        if (psEntry->bInList != 0 && psQuery->bRefresh == 0)
        {
            return true;
        }
    }
    else
    {
        psEntry = static_cast<MOVIE_DSRL_ENTRY_STRUCT*>(
            OSAL_pvMemoryAllocate(MOVIE_SERVICE_DSRL_ENTRY_NAME, sizeof(MOVIE_DSRL_ENTRY_STRUCT), TRUE));
        // The comma expression sets psList after the null check and before the record is linked,
        // so a linked record always names its list.
        if (psEntry == nullptr ||
            (psEntry->psList = psQuery->psArea,
             OSAL_eLinkedListAdd(psTheater->hDsrls, &psEntry->hEntry, psEntry) != OSAL_SUCCESS))
        {
            OSAL_vMemoryFree(psEntry);
            if (hNew != nullptr)
            {
                (void)OSAL_eLinkedListRemove(psTheater->hEntry);
                psTheater->hEntry = nullptr;
                // The target already links the theatre at this point. Without this removal its
                // hTheaters would keep a pointer to a destroyed theatre.
                vEach(psQuery->psDesc->hTheaters,
                      [&](OSAL_LL_ENTRY_OBJECT hEntry, void* pvData)
                      {
                          if (pvData == psTheater)
                          {
                              (void)OSAL_eLinkedListRemove(hEntry);
                          }
                      });
                vDestroyTheater(psTheater);
            }
            return false;
        }
    }
    // Times are set before the DSRL gets the entry, so that the theatre arrives with them. The
    // result is ignored: a theatre whose times cannot be set still joins the list.
    if (psService->psImpl->psTimes->eState == MOVIE_SET_ACTIVE)
    {
        (void)THEATER_bSetTimes(psTheater->hTheater,
                                MOVIE_SERVICE_hCurrentTimes(psService, psTheater->un32Id), nullptr);
    }
    // A refused add is not an error. The record stays with bInList 0, and bRefreshTheater tries
    // again when the times change.
    if (psEntry->bInList == 0 && DSRL_eAddEntry(psQuery->psArea->hDsrl, psTheater->hTheater) == 0)
    {
        psEntry->bInList = 1;
        psQuery->bAdded = true;
    }
    return true;
}

// The list items are state numbers stored as pointer values, not addresses of anything, so
// comparing the pointers compares the numbers.
int16_t n16CompareState(void* pvA, void* pvB)
{
    return n16ComparePointer(pvA, pvB);
}

// Called once per row, for both forms of the query. A row that cannot be read, or whose theatre
// cannot be attached, does not end the query: TRUE is returned, and an attach failure is
// remembered in bFailed.
BOOLEAN bTheaterRow(SQL_COLUMN_STRUCT* psColumns, uint32_t un32Columns, void* pvQuery)
{
    auto* psQuery = static_cast<Query*>(pvQuery);
    if (un32Columns < MOVIE_DB_THEATER_COLUMNS)
    {
        return FALSE;
    }
    THEATER_ROW_STRUCT sRow = {};
    if (MOVIE_DB_bReadTheaterRow(psColumns, un32Columns, &sRow) != TRUE)
    {
        // A read that failed part of the way may already have made some of the row's STRINGs.
        THEATER_vFreeRow(&sRow);
        return TRUE;
    }
    // Comparing with the previous row saves most of the adds. Rows with states 5, 5, 7, 5 lead to
    // adds of 5, 7 and 5, the last refused by the unique list. The number is widened through
    // uint16_t into a pointer value, the same form in which MOVIE_SERVICE_bIsStateWanted searches
    // for it.
    if (sRow.n16State != psQuery->n32LastState)
    {
        psQuery->n32LastState = sRow.n16State;
        // The list holds each state once: a second add is refused and harmless.
        (void)OSAL_eLinkedListAdd(
            psQuery->psDesc->hStates, nullptr,
            reinterpret_cast<void*>(static_cast<uintptr_t>(static_cast<uint16_t>(sRow.n16State))));
    }
    MOVIE_THEATER_ENTRY_STRUCT* psTheater = psFindTheater(psQuery->psService, sRow.un32Id);
    if (psTheater != nullptr)
    {
        // The theatre exists already, so the row's texts are not needed; only the link to this
        // target and list is made.
        THEATER_vFreeRow(&sRow);
        // The call stands first in the expression so that it runs even when an earlier row has
        // failed, and a failure once recorded stays.
        psQuery->bFailed = !bAttachTheater(psQuery, nullptr, psTheater) || psQuery->bFailed;
        return TRUE;
    }
    // The extra size reserves the entry struct that psTheaterOf returns.
    DE_OBJECT hTheater =
        THEATER_hCreate(psQuery->psService->psImpl, &sRow, sizeof(MOVIE_THEATER_ENTRY_STRUCT));
    // A theatre that cannot be made is skipped.
    if (hTheater != nullptr)
    {
        psQuery->bFailed = !bAttachTheater(psQuery, hTheater, nullptr) || psQuery->bFailed;
    }
    return TRUE;
}

// A target with a LOCID is one theatre, looked up by id; any other target is an area, looked up
// through the R-tree. Theatres attached before a failure stay attached.
bool bQueryTarget(Query* psQuery)
{
    MOVIE_SERVICE_OBJECT* psService = psQuery->psService;
    LOCATION_OBJECT hTarget = psQuery->psDesc->hTarget;
    if (psService->hRefDb == nullptr)
    {
        return false;
    }
    int iWritten = 0;
    LOCID_OBJECT hLocId = LOCATION_hLocID(hTarget);
    if (hLocId != nullptr)
    {
        iWritten = std::snprintf(psService->acSql, sizeof(psService->acSql), kQueryOneFormat,
                                 MOVIE_DB_SELECT_THEATERS, static_cast<unsigned>(LOCID_tId(hLocId)));
    }
    else
    {
        if (LOCATION_hLat(hTarget) == nullptr || LOCATION_hLon(hTarget) == nullptr)
        {
            // A target without a position finds nothing, which counts as success and does not put
            // the list into ERROR.
            return true;
        }
        OSAL_FIXED_OBJECT_STRUCT sSouth = {};
        OSAL_FIXED_OBJECT_STRUCT sWest = {};
        OSAL_FIXED_OBJECT_STRUCT sNorth = {};
        OSAL_FIXED_OBJECT_STRUCT sEast = {};
        if (LOCATION_bBottomLeft(hTarget, &sSouth, &sWest) != TRUE ||
            LOCATION_bTopRight(hTarget, &sNorth, &sEast) != TRUE)
        {
            return false;
        }
        // Corners become integers in units of 2^-22 degree, as the R-tree uses: 40.5 degrees is
        // 40.5 * 4194304 = 169869312. Even 180 degrees gives 754974720, which fits an int32_t.
        iWritten = std::snprintf(
            psService->acSql, sizeof(psService->acSql), kQueryBoxFormat, MOVIE_DB_SELECT_THEATERS,
            static_cast<int>(OSAL_n32FixedGetScaledValue(&sSouth, THEATER_COORDINATE_BITS)),
            static_cast<int>(OSAL_n32FixedGetScaledValue(&sNorth, THEATER_COORDINATE_BITS)),
            static_cast<int>(OSAL_n32FixedGetScaledValue(&sWest, THEATER_COORDINATE_BITS)),
            static_cast<int>(OSAL_n32FixedGetScaledValue(&sEast, THEATER_COORDINATE_BITS)));
    }
    // snprintf returns the length the whole text would need, so a value of at least the buffer
    // size means that the statement was cut off. It is then not run.
    if (iWritten <= 0 || static_cast<size_t>(iWritten) >= sizeof(psService->acSql))
    {
        return false;
    }
    psQuery->n32LastState = kNoState;
    return SQL_bQuery(psService->hRefDb, psService->acSql, bTheaterRow, psQuery) == TRUE && !psQuery->bFailed;
}

// Queries every target of the list again, not just new ones; theatres already in the list pass
// through bAttachTheater cheaply unless bRefresh is 1. With bSetReady the list is made READY here,
// otherwise the caller sets the final state.
bool bQueryTargets(MOVIE_SERVICE_OBJECT* psService, MOVIE_DSRL_DESC_STRUCT* psArea, bool bSetReady,
                   uint8_t bRefresh)
{
    uint32_t un32Targets = 0;
    if (OSAL_eLinkedListItems(psArea->hTargets, &un32Targets) != OSAL_SUCCESS)
    {
        vSetState(psArea->hDsrl, DSRL_STATE_ERROR);
        return false;
    }
    // A list without targets is a valid, empty list.
    if (un32Targets == 0)
    {
        if (bSetReady)
        {
            vSetState(psArea->hDsrl, DSRL_STATE_READY);
        }
        return true;
    }
    bool bResult = true;
    bool bAdded = false;
    void* pvData = nullptr;
    // Stops at the first target that fails. Theatres found by the earlier targets remain in the
    // list.
    for (OSAL_LL_ENTRY_OBJECT hEntry = OSAL_hLinkedListFirst(psArea->hTargets, &pvData);
         hEntry != nullptr && bResult; hEntry = OSAL_hLinkedListNext(hEntry, &pvData))
    {
        Query sQuery = {psService, psArea, static_cast<MOVIE_TARGET_DESC_STRUCT*>(pvData), bRefresh, kNoState,
                        false,     false};
        bResult = bQueryTarget(&sQuery);
        bAdded = bAdded || sQuery.bAdded;
    }
    // Refreshes all theatres of the service, not only those of this list. On failure the state is
    // left as it is and the query result is still returned; vCreate recognises that case by the
    // list not being READY.
    if (MOVIE_SERVICE_bRefreshTheaters(psService) != TRUE)
    {
        return bResult;
    }
    // A list that gained theatres passes through UPDATING first, even when it becomes READY
    // straight after.
    if (bAdded)
    {
        vSetUpdating(psArea->hDsrl);
    }
    if (bSetReady && bResult)
    {
        vSetState(psArea->hDsrl, DSRL_STATE_READY);
    }
    return bResult;
}

// ---- targets ----

void vDestroyDesc(MOVIE_TARGET_DESC_STRUCT* psDesc)
{
    // Both lists are emptied without a release function: the states are plain numbers, and the
    // theatres belong to the service's hTheaters.
    if (psDesc->hStates != nullptr)
    {
        (void)OSAL_eLinkedListRemoveAll(psDesc->hStates, nullptr);
        (void)OSAL_eLinkedListDelete(psDesc->hStates);
    }
    if (psDesc->hTheaters != nullptr)
    {
        (void)OSAL_eLinkedListRemoveAll(psDesc->hTheaters, nullptr);
        (void)OSAL_eLinkedListDelete(psDesc->hTheaters);
    }
    // The descriptor owns its LOCATION, taken over from the event arguments in bAddTargets.
    LOCATION_vDestroy(psDesc->hTarget);
    OSAL_vMemoryFree(psDesc);
}

// Leaves hTargets itself in place, empty, so that new targets can be added. The memberships are
// untouched; callers deal with them through stale marks or vForgetList.
void vDestroyDescs(MOVIE_DSRL_DESC_STRUCT* psArea)
{
    if (psArea->hTargets != nullptr)
    {
        (void)OSAL_eLinkedListRemoveAll(psArea->hTargets, [](void* pvData)
                                        { vDestroyDesc(static_cast<MOVIE_TARGET_DESC_STRUCT*>(pvData)); });
    }
}

// Appends in the order given, which decides the sort target. On failure the list goes to ERROR and
// the descriptors added so far stay in it.
bool bAddTargets(MOVIE_DSRL_DESC_STRUCT* psArea, DSRL_TARGET_ARGS_STRUCT* psArgs)
{
    for (uint32_t un32I = 0; un32I < psArgs->un32Count; ++un32I)
    {
        auto* psDesc = static_cast<MOVIE_TARGET_DESC_STRUCT*>(
            OSAL_pvMemoryAllocate(MOVIE_SERVICE_TARGET_NAME, sizeof(MOVIE_TARGET_DESC_STRUCT), TRUE));
        bool bMade =
            psDesc != nullptr &&
            OSAL_eLinkedListCreate(&psDesc->hStates, MOVIE_SERVICE_TARGET_STATES_NAME, n16CompareState,
                                   OSAL_LL_OPTION_LINEAR | OSAL_LL_OPTION_UNIQUE) == OSAL_SUCCESS &&
            OSAL_eLinkedListCreate(&psDesc->hTheaters, MOVIE_SERVICE_TARGET_THEATERS_NAME, n16ComparePointer,
                                   OSAL_LL_OPTION_LINEAR | OSAL_LL_OPTION_UNIQUE) == OSAL_SUCCESS;
        if (bMade)
        {
            psDesc->hTarget = static_cast<LOCATION_OBJECT>(psArgs->ahTargets[un32I]);
            // Ownership moves to the descriptor, so the slot is cleared to keep the LOCATION from
            // being destroyed twice. This comes before the add, so vDestroyDesc also covers an add
            // that fails.
            psArgs->ahTargets[un32I] = nullptr;
            bMade = OSAL_eLinkedListAdd(psArea->hTargets, nullptr, psDesc) == OSAL_SUCCESS;
        }
        if (!bMade)
        {
            if (psDesc != nullptr)
            {
                vDestroyDesc(psDesc);
            }
            vSetState(psArea->hDsrl, DSRL_STATE_ERROR);
            return false;
        }
    }
    return true;
}

// The target descriptor equal to the target, or null.
OSAL_LL_ENTRY_OBJECT hFindDesc(MOVIE_DSRL_DESC_STRUCT* psArea, LOCATION_OBJECT hTarget)
{
    // Targets are matched by value, since a removal brings its own LOCATION object. If two equal
    // targets were added, the earlier one is found, and one removal takes away one of them.
    OSAL_LL_ENTRY_OBJECT hFound = nullptr;
    vEach(psArea->hTargets,
          [&](OSAL_LL_ENTRY_OBJECT hEntry, void* pvData)
          {
              if (hFound == nullptr &&
                  LOCATION_bEqual(static_cast<MOVIE_TARGET_DESC_STRUCT*>(pvData)->hTarget, hTarget) == TRUE)
              {
                  hFound = hEntry;
              }
          });
    return hFound;
}

// TRUE when a target of the list other than the one given still finds the theatre.
bool bHeldByOther(MOVIE_DSRL_DESC_STRUCT* psArea, const MOVIE_TARGET_DESC_STRUCT* psExcept,
                  MOVIE_THEATER_ENTRY_STRUCT* psTheater)
{
    // Each target's hTheaters records what that target found, so no query is needed to decide
    // this.
    bool bHeld = false;
    vEach(psArea->hTargets,
          [&](OSAL_LL_ENTRY_OBJECT, void* pvData)
          {
              auto* psDesc = static_cast<MOVIE_TARGET_DESC_STRUCT*>(pvData);
              OSAL_LL_ENTRY_OBJECT hEntry = nullptr;
              bHeld = bHeld || (psDesc != psExcept && OSAL_eLinkedListSearch(psDesc->hTheaters, &hEntry,
                                                                             psTheater) == OSAL_SUCCESS);
          });
    return bHeld;
}

bool bRemoveTargets(MOVIE_DSRL_DESC_STRUCT* psArea, DSRL_TARGET_ARGS_STRUCT* psArgs)
{
    // Remembered only to compare its address: losing the first target changes the order of the
    // whole list.
    void* pvFirst = nullptr;
    (void)OSAL_hLinkedListFirst(psArea->hTargets, &pvFirst);
    bool bFirstRemoved = false;
    for (uint32_t un32I = 0; un32I < psArgs->un32Count; ++un32I)
    {
        auto hTarget = static_cast<LOCATION_OBJECT>(psArgs->ahTargets[un32I]);
        OSAL_LL_ENTRY_OBJECT hEntry = hFindDesc(psArea, hTarget);
        // The argument was needed only for the lookup. It is owned here and destroyed whether or
        // not a descriptor matched.
        LOCATION_vDestroy(hTarget);
        psArgs->ahTargets[un32I] = nullptr;
        if (hEntry == nullptr)
        {
            // Removing a target that the list does not have is not an error.
            continue;
        }
        auto* psDesc = static_cast<MOVIE_TARGET_DESC_STRUCT*>(OSAL_pvLinkedListThis(hEntry));
        bFirstRemoved = bFirstRemoved || psDesc == pvFirst;
        (void)OSAL_eLinkedListRemove(hEntry);
        // If targets A and B both find theatre 7, removing A keeps 7, as B still links it. If B is
        // removed in the same call, A is already out of hTargets, so nothing holds 7 any more and
        // its membership is dropped.
        vEach(psDesc->hTheaters,
              [&](OSAL_LL_ENTRY_OBJECT hTheaterEntry, void* pvData)
              {
                  auto* psTheater = static_cast<MOVIE_THEATER_ENTRY_STRUCT*>(pvData);
                  (void)OSAL_eLinkedListRemove(hTheaterEntry);
                  // A theatre that another target of the list also finds stays in it.
                  MOVIE_DSRL_ENTRY_STRUCT* psEntry = psMembership(psTheater, psArea);
                  if (psEntry != nullptr && !bHeldByOther(psArea, psDesc, psTheater))
                  {
                      vDropMembership(psTheater, psEntry);
                  }
              });
        vDestroyDesc(psDesc);
    }
    // n16CompareByDistance measures from the first target, so the order is still right unless that
    // one was removed.
    return !bFirstRemoved || DSRL_bResort(psArea->hDsrl) == TRUE;
}

// The DSRL is emptied while the membership records still exist, because vEntryRemoved may look
// them up. The list stays registered and can take new targets.
void vClear(MOVIE_SERVICE_OBJECT* psService, MOVIE_DSRL_DESC_STRUCT* psArea)
{
    DSRL_vRemoveAllEntries(psArea->hDsrl);
    vForgetList(psService, psArea);
    vDestroyDescs(psArea);
}

void vDestroyList(MOVIE_SERVICE_OBJECT* psService, MOVIE_DSRL_DESC_STRUCT* psArea)
{
    (void)DSRL_bSetEntryRemovedCallback(psArea->hDsrl, nullptr, nullptr);
    // The removal callback has been taken off just before, so emptying the list does not call back
    // into records that are being freed.
    vClear(psService, psArea);
    if (psArea->hEntry != nullptr)
    {
        (void)OSAL_eLinkedListRemove(psArea->hEntry);
        // A null hEntry marks a list that is not registered; vModify, vRefreshList and the destroy
        // event leave such a list alone.
        psArea->hEntry = nullptr;
    }
    if (psArea->hTargets != nullptr)
    {
        (void)OSAL_eLinkedListDelete(psArea->hTargets);
        psArea->hTargets = nullptr;
    }
    // psArea is the DSRL's own implementation area, so this must be the last step and nothing may
    // use psArea after it.
    DSRL_vDestroyNow(psArea->hDsrl);
}

// ---- sort and the list's own removals ----

int16_t n16CompareByDistance(DSRL_OBJECT, DE_OBJECT hA, DE_OBJECT hB, void* pvArea)
{
    // Never returns 0: anything other than "A is closer" yields 1, including a missing target or a
    // closest location that cannot be determined.
    auto* psArea = static_cast<MOVIE_DSRL_DESC_STRUCT*>(pvArea);
    void* pvFirst = nullptr;
    if (psArea == nullptr || psArea->hTargets == nullptr ||
        OSAL_hLinkedListFirst(psArea->hTargets, &pvFirst) == nullptr)
    {
        return 1;
    }
    LOCATION_OBJECT hA_Location = THEATER_hLocation(hA);
    LOCATION_OBJECT hClosest = LOCATION_hClosest(static_cast<MOVIE_TARGET_DESC_STRUCT*>(pvFirst)->hTarget,
                                                 hA_Location, THEATER_hLocation(hB));
    // LOCATION_hClosest answers with one of the handles it was given, so comparing handles tells
    // which theatre won.
    return hClosest != nullptr && hClosest == hA_Location ? -1 : 1;
}

// The DSRL has let go of an entry. The membership record is kept with bInList 0, so the theatre
// still belongs to the list and a later query or change of times can add it again.
void vEntryRemoved(DSRL_OBJECT, DE_OBJECT hEntry, void* pvArea)
{
    MOVIE_THEATER_ENTRY_STRUCT* psTheater = psTheaterOf(hEntry);
    MOVIE_DSRL_ENTRY_STRUCT* psEntry =
        psTheater != nullptr && psTheater->hDsrls != nullptr
            ? psMembership(psTheater, static_cast<MOVIE_DSRL_DESC_STRUCT*>(pvArea))
            : nullptr;
    if (psEntry != nullptr)
    {
        psEntry->bInList = 0;
    }
}

// ---- events ----

void vCreate(MOVIE_SERVICE_OBJECT* psService, DSRL_TARGET_ARGS_STRUCT* psArgs)
{
    // All targets are checked before anything is set up, so one target of another type leaves the
    // list untouched.
    for (uint32_t un32I = 0; un32I < psArgs->un32Count; ++un32I)
    {
        if (DT_eType(psArgs->ahTargets[un32I]) != DSRL_TARGET_TYPE_LOCATION)
        {
            return;
        }
    }
    MOVIE_DSRL_DESC_STRUCT* psArea = psAreaOf(psArgs->hList);
    if (psArea == nullptr)
    {
        return;
    }
    *psArea = MOVIE_DSRL_DESC_STRUCT{};
    psArea->hDsrl = psArgs->hList;
    // In the order given: the first target is the one the list is sorted by.
    if (OSAL_eLinkedListCreate(&psArea->hTargets, MOVIE_SERVICE_TARGET_LIST_NAME, nullptr,
                               OSAL_LL_OPTION_LINEAR) != OSAL_SUCCESS ||
        OSAL_eLinkedListAdd(psService->hDsrls, &psArea->hEntry, psArea) != OSAL_SUCCESS)
    {
        // The add failed or was never tried, so there is nothing to unlink; the list is taken
        // apart here instead of through vDestroyList.
        psArea->hEntry = nullptr;
        DSRL_vRemoveAllEntries(psArgs->hList);
        if (psArea->hTargets != nullptr)
        {
            (void)OSAL_eLinkedListDelete(psArea->hTargets);
        }
        DSRL_vDestroyNow(psArgs->hList);
        return;
    }
    (void)DSRL_bSetDefaultSort(psArea->hDsrl, n16CompareByDistance, psArea);
    (void)DSRL_bSetEntryRemovedCallback(psArea->hDsrl, vEntryRemoved, psArea);
    // The sort and the removal callback are in place before the first theatre is added. If a
    // target fails, bAddTargets has already set ERROR, and the list stays registered so that it
    // can still be modified or destroyed.
    if (!bAddTargets(psArea, psArgs))
    {
        return;
    }
    // A successful query normally leaves the list READY. It does not when refreshing the theatres
    // failed, and in that case the protocol is told to reset its show times.
    const bool bQueried = bQueryTargets(psService, psArea, true, 0);
    if (!bQueried)
    {
        vSetState(psArea->hDsrl, DSRL_STATE_ERROR);
    }
    else if (DSRL_eState(psArea->hDsrl) != DSRL_STATE_READY && psService->hProtocol != nullptr)
    {
        (void)MOVIES1.bResetTimes(psService->hProtocol);
    }
}

void vModify(MOVIE_SERVICE_OBJECT* psService, DSRL_TARGET_ARGS_STRUCT* psArgs)
{
    MOVIE_DSRL_DESC_STRUCT* psArea = psAreaOf(psArgs->hList);
    if (psArea == nullptr || psArea->hEntry == nullptr)
    {
        return;
    }
    if (psArgs->bModify != 0)
    {
        vSetState(psArea->hDsrl, DSRL_STATE_UPDATING);
    }
    bool bOk = false;
    switch (psArgs->eOperation)
    {
    case DSRL_MODIFY_ADD:
        // The query covers old and new targets alike; it is skipped if a target could not be
        // added.
        bOk = bAddTargets(psArea, psArgs) && bQueryTargets(psService, psArea, false, 0);
        break;
    case DSRL_MODIFY_REPLACE:
        // The order matters: mark, change targets, sort by the new first target, query, sweep. If
        // the list shows theatres 3 and 7 and the new targets find 7 and 9, then 7 loses its mark
        // and stays, 9 is added and 3 is swept out.
        vMarkStale(psService, psArea);
        vDestroyDescs(psArea);
        bOk = bAddTargets(psArea, psArgs);
        // bOk stands last here and on the next step, so that the sort and the query still run
        // after an earlier failure.
        bOk = DSRL_bResort(psArea->hDsrl) == TRUE && bOk;
        bOk = bQueryTargets(psService, psArea, false, 0) && bOk;
        vSweepStale(psService, psArea);
        break;
    case DSRL_MODIFY_REMOVE:
        bOk = bRemoveTargets(psArea, psArgs);
        break;
    case DSRL_MODIFY_CLEAR:
        vClear(psService, psArea);
        bOk = true;
        break;
    default:
        break;
    }
    // An unknown operation leaves bOk false and ends in ERROR. A success also lifts an ERROR left
    // by an earlier event.
    vSetState(psArea->hDsrl, bOk ? DSRL_STATE_READY : DSRL_STATE_ERROR);
}

void vRefreshList(MOVIE_SERVICE_OBJECT* psService, DSRL_TARGET_ARGS_STRUCT* psArgs)
{
    MOVIE_DSRL_DESC_STRUCT* psArea = psAreaOf(psArgs->hList);
    if (psArea == nullptr || psArea->hEntry == nullptr)
    {
        return;
    }
    vSetState(psArea->hDsrl, DSRL_STATE_UPDATING);
    vMarkStale(psService, psArea);
    // The targets stay, but what they found is forgotten, so that the query fills in states and
    // theatres afresh.
    vEach(psArea->hTargets,
          [](OSAL_LL_ENTRY_OBJECT, void* pvData)
          {
              auto* psDesc = static_cast<MOVIE_TARGET_DESC_STRUCT*>(pvData);
              (void)OSAL_eLinkedListRemoveAll(psDesc->hStates, nullptr);
              (void)OSAL_eLinkedListRemoveAll(psDesc->hTheaters, nullptr);
          });
    // bRefresh 1 carries theatres past the early return in bAttachTheater, so those still listed
    // are handled again in full.
    const bool bOk = bQueryTargets(psService, psArea, false, 1);
    vSweepStale(psService, psArea);
    vSetState(psArea->hDsrl, bOk ? DSRL_STATE_READY : DSRL_STATE_ERROR);
}

// Visits the movies of a theatre's show times until the MVID is found.
struct ShowsMovie
{
    int16_t n16Id; // the MVID looked for
    bool bFound;   // it is shown
};

BOOLEAN bShowsMovie(DE_OBJECT, MOVIE_OBJECT hMovie, void* pvArg)
{
    auto* psFind = static_cast<ShowsMovie*>(pvArg);
    // Overwritten for each movie, which is correct only because a match ends the visit.
    psFind->bFound = MOVIE_tId(hMovie) == psFind->n16Id;
    return psFind->bFound ? FALSE : TRUE;
}

} // namespace

// =============================================================================================
// Shared with the service
// =============================================================================================

void MOVIE_SERVICE_vListEvent(MOVIE_SERVICE_OBJECT* psService, DSRL_TARGET_ARGS_STRUCT* psArgs)
{
    // Without the implementation object there is no theatre list to work on, so every event is
    // ignored.
    if (psService->psImpl == nullptr || psArgs->hList == nullptr)
    {
        return;
    }
    switch (psArgs->eAction)
    {
    case DSRL_ACTION_CREATE:
        vCreate(psService, psArgs);
        break;
    case DSRL_ACTION_MODIFY:
        vModify(psService, psArgs);
        break;
    case DSRL_ACTION_DESTROY:
    {
        MOVIE_DSRL_DESC_STRUCT* psArea = psAreaOf(psArgs->hList);
        if (psArea != nullptr && psArea->hEntry != nullptr)
        {
            vDestroyList(psService, psArea);
        }
        break;
    }
    case DSRL_ACTION_REFRESH:
        vRefreshList(psService, psArgs);
        break;
    default:
        break;
    }
}

BOOLEAN MOVIE_SERVICE_bRefreshTheaters(MOVIE_SERVICE_OBJECT* psService)
{
    if (psService->psImpl == nullptr || psService->psImpl->hTheaters == nullptr)
    {
        return FALSE;
    }
    bool bOk = true;
    // The refresh is called before bOk is tested, so one theatre that fails does not keep the
    // others from getting their times.
    vEach(psService->psImpl->hTheaters, [&](OSAL_LL_ENTRY_OBJECT, void* pvData)
          { bOk = bRefreshTheater(psService, static_cast<MOVIE_THEATER_ENTRY_STRUCT*>(pvData)) && bOk; });
    return bOk ? TRUE : FALSE;
}

int16_t MOVIE_SERVICE_n16CompareTheater(void* pvA, void* pvB)
{
    // Compared rather than subtracted: the difference of two 32-bit ids need not fit the int16_t
    // result. 70000 - 4464 is 65536, which cut to 16 bits would look equal.
    const uint32_t un32A = static_cast<const MOVIE_THEATER_ENTRY_STRUCT*>(pvA)->un32Id;
    const uint32_t un32B = static_cast<const MOVIE_THEATER_ENTRY_STRUCT*>(pvB)->un32Id;
    return un32A < un32B ? -1 : (un32A > un32B ? 1 : 0);
}

// Takes the show times off one theatre without telling its lists. An id with no theatre entry is
// ignored.
void MOVIE_SERVICE_vDetachTimes(MOVIE_SERVICE_OBJECT* psService, uint32_t un32Id)
{
    MOVIE_THEATER_ENTRY_STRUCT* psTheater =
        psService->psImpl != nullptr && psService->psImpl->hTheaters != nullptr
            ? psFindTheater(psService, un32Id)
            : nullptr;
    if (psTheater != nullptr)
    {
        (void)THEATER_bSetTimes(psTheater->hTheater, nullptr, nullptr);
    }
}

// The lists refer to theatres, not movies, so a changed movie is announced through every listed
// theatre that shows it. psImpl must be set, as it is not checked here.
void MOVIE_SERVICE_vMovieChanged(MOVIE_SERVICE_OBJECT* psService, int16_t n16MovieId)
{
    vEach(psService->psImpl->hTheaters,
          [&](OSAL_LL_ENTRY_OBJECT, void* pvData)
          {
              auto* psTheater = static_cast<MOVIE_THEATER_ENTRY_STRUCT*>(pvData);
              THEATER_TIMES_OBJECT hTimes = THEATER_hTimes(psTheater->hTheater);
              ShowsMovie sFind = {n16MovieId, false};
              if (hTimes == nullptr ||
                  THEATER_TIMES_eIterateMovies(hTimes, psTheater->hTheater, bShowsMovie, &sFind) !=
                      KRA_RETURN_CODE_SUCCESS ||
                  !sFind.bFound)
              {
                  return;
              }
              vEach(psTheater->hDsrls,
                    [&](OSAL_LL_ENTRY_OBJECT, void* pvEntry)
                    {
                        auto* psEntry = static_cast<MOVIE_DSRL_ENTRY_STRUCT*>(pvEntry);
                        DSRL_OBJECT hList = psEntry->psList->hDsrl;
                        if (psEntry->bInList == 0)
                        {
                            return;
                        }
                        // The list goes to UPDATING before the entry changes. Nothing here sets it
                        // READY again; MOVIE_SERVICE_vSetListsReady does that.
                        vSetUpdating(hList);
                        if (DSRL_eReplaceEntry(hList, psTheater->hTheater, psTheater->hTheater) != 0)
                        {
                            psEntry->bInList = 0;
                            DSRL_vRemoveEntry(hList, psTheater->hTheater);
                        }
                    });
          });
}

void MOVIE_SERVICE_vSetListsReady(MOVIE_SERVICE_OBJECT* psService)
{
    vEach(psService->hDsrls,
          [](OSAL_LL_ENTRY_OBJECT, void* pvData)
          {
              DSRL_OBJECT hList = static_cast<MOVIE_DSRL_DESC_STRUCT*>(pvData)->hDsrl;
              // A list in ERROR stays there; only a successful event on that list lifts it.
              if (DSRL_eState(hList) != DSRL_STATE_ERROR)
              {
                  vSetState(hList, DSRL_STATE_READY);
              }
          });
}

void MOVIE_SERVICE_vFailUpdatingLists(MOVIE_SERVICE_OBJECT* psService)
{
    vEach(psService->hDsrls,
          [](OSAL_LL_ENTRY_OBJECT, void* pvData)
          {
              DSRL_OBJECT hList = static_cast<MOVIE_DSRL_DESC_STRUCT*>(pvData)->hDsrl;
              // Only lists waiting for an update fail; READY lists keep their state and content.
              if (DSRL_eState(hList) == DSRL_STATE_UPDATING)
              {
                  DSRL_vSetState(hList, DSRL_STATE_ERROR);
              }
          });
}

void MOVIE_SERVICE_vSweepTheaters(MOVIE_SERVICE_OBJECT* psService)
{
    vEach(psService->psImpl->hTheaters,
          [](OSAL_LL_ENTRY_OBJECT, void* pvData)
          {
              auto* psTheater = static_cast<MOVIE_THEATER_ENTRY_STRUCT*>(pvData);
              uint32_t un32Lists = 0;
              // Counts memberships, not bInList: a theatre that belongs to a list but is not shown
              // in it is kept. Destroying it during the walk works because vEach has already
              // fetched the next entry.
              if (OSAL_eLinkedListItems(psTheater->hDsrls, &un32Lists) == OSAL_SUCCESS && un32Lists == 0)
              {
                  vDestroyTheater(psTheater);
              }
          });
}

void MOVIE_SERVICE_vFreeLists(MOVIE_SERVICE_OBJECT* psService)
{
    void* pvData = nullptr;
    // vDestroyList unlinks the list it destroys, so taking the first entry again and again empties
    // hDsrls.
    while (psService->hDsrls != nullptr && OSAL_hLinkedListFirst(psService->hDsrls, &pvData) != nullptr)
    {
        vDestroyList(psService, static_cast<MOVIE_DSRL_DESC_STRUCT*>(pvData));
    }
    if (psService->hDsrls != nullptr)
    {
        (void)OSAL_eLinkedListDelete(psService->hDsrls);
        psService->hDsrls = nullptr;
    }
    // Theatres go after the lists, because the lists' entries are these THEATER objects and
    // vDestroyTheater expects that no list shows them.
    MOVIE_SERVICE_IMPL_STRUCT* psImpl = psService->psImpl;
    if (psImpl != nullptr && psImpl->hTheaters != nullptr)
    {
        while (OSAL_hLinkedListFirst(psImpl->hTheaters, &pvData) != nullptr)
        {
            vDestroyTheater(static_cast<MOVIE_THEATER_ENTRY_STRUCT*>(pvData));
        }
        (void)OSAL_eLinkedListDelete(psImpl->hTheaters);
        psImpl->hTheaters = nullptr;
    }
}

// Takes the lock itself, unlike the functions above, which run with it already held. A state is
// wanted when a theatre found by some target lies in it, so before any query has found theatres
// the answer is FALSE.
BOOLEAN MOVIE_SERVICE_bIsStateWanted(DATA_SERVICE_OBJECT hService, uint8_t un8StateId)
{
    MOVIE_SERVICE_OBJECT* psService = MOVIE_SERVICE_psObject(hService);
    if (psService == nullptr || psService->psImpl == nullptr ||
        KRAO_bLock(psService->psImpl, KRAO_LOCK_WAIT_FOREVER) != TRUE)
    {
        return FALSE;
    }
    bool bWanted = false;
    void* pvKey = reinterpret_cast<void*>(static_cast<uintptr_t>(un8StateId));
    vEach(psService->hDsrls,
          [&](OSAL_LL_ENTRY_OBJECT, void* pvData)
          {
              vEach(static_cast<MOVIE_DSRL_DESC_STRUCT*>(pvData)->hTargets,
                    [&](OSAL_LL_ENTRY_OBJECT, void* pvDesc)
                    {
                        OSAL_LL_ENTRY_OBJECT hEntry = nullptr;
                        // Once a target matches, the remaining searches are skipped, although the
                        // walk itself goes on.
                        bWanted = bWanted || OSAL_eLinkedListSearch(
                                                 static_cast<MOVIE_TARGET_DESC_STRUCT*>(pvDesc)->hStates,
                                                 &hEntry, pvKey) == OSAL_SUCCESS;
                    });
          });
    KRAO_vUnlock(psService->psImpl);
    return bWanted ? TRUE : FALSE;
}
