// Result lists: the list object, its entry records, the application's operations and the
// service's filling of the list.
#include "data/dsrl.h"

#include "core/distance.h"
#include "core/location.h"

namespace
{

inline constexpr char DSRL_ENTRY_NAME[] = "DSRL:Entry";
inline constexpr char DSRL_ENTRY_LIST_NAME[] = "DSRL:EntryList";
inline constexpr char DSRL_REMOVED_LIST_NAME[] = "DSRL:RemEntryList";
// Passed as the timeout of KRAO_bLock, so callers block until the lock is free instead of having
// to handle a timeout.
inline constexpr int32_t DSRL_WAIT_FOREVER = -1;

// Results of the service-side entry operations.
inline constexpr uint32_t DSRL_ENTRY_ADDED = 0;     // added (or kept)
inline constexpr uint32_t DSRL_ENTRY_NOT_ADDED = 1; // refused (or not kept)
inline constexpr uint32_t DSRL_ENTRY_ERROR = 2;     // the list failed

// Turns a handle into the list structure, or null when the handle is null or KRAO_bValid rejects
// it. It takes no lock, so fields that can change later should be read through ListLock instead.
DSRL_STRUCT* psValid(DSRL_OBJECT hList)
{
    return hList != nullptr && KRAO_bValid(hList) == TRUE ? static_cast<DSRL_STRUCT*>(hList) : nullptr;
}

// Locks a valid list for the guard's life.
class ListLock
{
  public:
    explicit ListLock(DSRL_OBJECT hList) : psList(psValid(hList))
    {
        // A failed lock clears psList, so callers see an invalid list and a failed lock the same
        // way, and the destructor does not release a lock that was not obtained.
        if (psList != nullptr && KRAO_bLock(psList, DSRL_WAIT_FOREVER) != TRUE)
        {
            psList = nullptr;
        }
    }
    ~ListLock()
    {
        if (psList != nullptr)
        {
            KRAO_vUnlock(psList);
        }
    }
    // A copied guard would unlock the same list a second time when it is destroyed.
    ListLock(const ListLock&) = delete;
    ListLock& operator=(const ListLock&) = delete;
    DSRL_STRUCT* psList; // the locked list, or null
};

// Gives the number of entries a list may hold while it is being filled: twice its capacity. With
// capacity 10, and DSRL_LIMIT_DOUBLED_MAX at least that, up to 20 entries are held until
// vSetStateLocked trims to 10 on entering READY.
uint32_t un32Limit(uint32_t un32Capacity)
{
    // Capacities above the threshold are used as they are, which keeps the doubling from
    // overflowing 32 bits.
    return un32Capacity > DSRL_LIMIT_DOUBLED_MAX ? un32Capacity : un32Capacity * 2;
}

// The entry list's order: the list's sort, or insertion order (sequence numbers) without one.
int16_t n16CompareRecords(void* pvA, void* pvB)
{
    auto* psA = static_cast<DSRL_ENTRY_STRUCT*>(pvA);
    auto* psB = static_cast<DSRL_ENTRY_STRUCT*>(pvB);
    // The comparator receives nothing but the two records, so it reaches the list and its sort
    // through the record's own hList. That field and hEntry must therefore be set before a record
    // goes into the entry list.
    auto* psList = static_cast<DSRL_STRUCT*>(psA->hList);
    if (psList->vSort != nullptr)
    {
        return psList->vSort(psList, psA->hEntry, psB->hEntry, psList->pvSortArg);
    }
    // The numbers are compared, not subtracted, because the result is 16 bits wide: sequences
    // 65537 and 1 differ by 65536, which would narrow to 0 and look equal.
    return psA->un32Sequence < psB->un32Sequence ? -1 : (psA->un32Sequence > psB->un32Sequence ? 1 : 0);
}

uint32_t un32Count(OSAL_LL_OBJECT hList)
{
    uint32_t un32Items = 0;
    // A failed query counts as an empty list, which makes the loop in vTrim end.
    return OSAL_eLinkedListItems(hList, &un32Items) == OSAL_SUCCESS ? un32Items : 0;
}

// Finds the record through the reference kept with the entry by DE_bAddDsrlReference, so the entry
// list is not walked. Null means the entry is not in this list, which is how duplicates are
// detected.
DSRL_ENTRY_STRUCT* psRecord(DSRL_STRUCT* psList, DE_OBJECT hEntry)
{
    return static_cast<DSRL_ENTRY_STRUCT*>(DE_hFindDsrlReference(hEntry, psList));
}

// Takes a record out of the entry list; a reported one waits in the removed list for the next
// report, with its entry forgotten (the entry may be destroyed before then).
void vRemoveRecord(DSRL_STRUCT* psList, DSRL_ENTRY_STRUCT* psEntry, BOOLEAN bKeepReported)
{
    // Kept in a local because the record's own field is cleared further down.
    DE_OBJECT hEntry = psEntry->hEntry;
    // The reference goes before the removed callback runs, so a lookup of this entry through
    // psRecord no longer leads to a record that is being taken apart.
    DE_vRemoveDsrlReference(hEntry, psList);
    if (psList->eKind == DSRL_KIND_FAVORITES)
    {
        // The favorite flag follows membership in the favorites list: set in DSRL_eAddEntry, moved
        // in DSRL_eReplaceEntry and cleared here.
        DE_vSetFavoriteFlag(hEntry, FALSE);
    }
    if (psList->vEntryRemoved != nullptr)
    {
        psList->vEntryRemoved(psList, hEntry, psList->pvEntryRemovedArg);
    }
    (void)OSAL_eLinkedListRemove(psEntry->hEntryElement);
    // The same field then receives the element of the removed list, since a record is in one of
    // the two lists at a time.
    psEntry->hEntryElement = nullptr;
    psEntry->hEntry = nullptr;
    // A record still marked NEW has not been reported by DSRL_eIterate, so the application has
    // nothing to forget and the record is freed at once. An entry added and trimmed again between
    // two walks therefore leaves no trace. A reported record is also freed if the removed list
    // cannot take it.
    if (bKeepReported == TRUE && psEntry->eStatus != DSRL_ENTRY_STATUS_NEW &&
        OSAL_eLinkedListAdd(psList->hRemovedList, &psEntry->hEntryElement, psEntry) == OSAL_SUCCESS)
    {
        return;
    }
    OSAL_vLinkedListMemoryFree(psEntry);
}

// Drops entries from the end of the list, those the current order ranks last, until un32Keep are
// left; 0 empties the list. Reported ones go to the removed list for the next walk.
void vTrim(DSRL_STRUCT* psList, uint32_t un32Keep)
{
    while (un32Count(psList->hEntryList) > un32Keep)
    {
        void* pvLast = nullptr;
        if (OSAL_hLinkedListLast(psList->hEntryList, &pvLast) == nullptr)
        {
            // Leaves the loop if the count and the list disagree; otherwise it would spin without
            // removing anything.
            break;
        }
        vRemoveRecord(psList, static_cast<DSRL_ENTRY_STRUCT*>(pvLast), TRUE);
    }
}

// Changes the state, with the work tied to it, while the caller holds the lock. Entering READY
// publishes the pending change flag and trims to capacity; leaving READY clears the published
// flag. The state callback comes last, so it sees the new state and the trimmed list.
void vSetStateLocked(DSRL_STRUCT* psList, DSRL_STATE_ENUM eState)
{
    // Setting the current state again does nothing: no trim and no callback. Code that wants a
    // READY list trimmed or announced must first move it to another state.
    if (psList->eState == eState)
    {
        return;
    }
    if (eState == DSRL_STATE_READY)
    {
        // DSRL_vMarkTargetsChanged sets the pending flag while the list is being worked on; the
        // application sees it through DSRL_bChangedFlag from this point until the list leaves
        // READY.
        psList->bChanged = psList->bChangedPending;
        psList->bChangedPending = 0;
        if (psList->un32Capacity != DSRL_CAPACITY_UNBOUNDED)
        {
            vTrim(psList, psList->un32Capacity);
        }
    }
    else if (psList->eState == psList->ePrevState)
    {
        psList->bChanged = 0;
    }
    psList->eState = eState;
    // Once destruction has been requested, the application hears of nothing but the final STOPPED.
    if (psList->vStateCallback != nullptr && (psList->bDestroying == 0 || eState == DSRL_STATE_STOPPED))
    {
        psList->vStateCallback(psList, eState, psList->pvCallbackArg);
    }
}

// The application's reshaping operations run only on a READY list outside a walk.
BOOLEAN bReshapeAllowed(const DSRL_STRUCT* psList)
{
    return psList->eState == DSRL_STATE_READY && psList->bDestroying == 0 && psList->bIterating == 0 ? TRUE
                                                                                                     : FALSE;
}

KRA_RETURN_CODE_ENUM eRefresh(DSRL_STRUCT* psList)
{
    // Posts a request without targets and returns; the service does the refilling when it handles
    // the event. Success means the event was posted, not that the list is up to date.
    return DSRL_bPostTargetEvent(psList, DSRL_ACTION_REFRESH, 0, nullptr, 0) == TRUE ? KRA_RETURN_CODE_SUCCESS
                                                                                     : KRA_RETURN_CODE_ERROR;
}

void vResort(DSRL_STRUCT* psList)
{
    (void)OSAL_eLinkedListSort(psList->hEntryList, n16CompareRecords);
}

// Copies a target for a record; a device location is taken over by the create of its list.
DSRL_TARGET_OBJECT hEventTarget(const DSRL_STRUCT* psList, uint32_t eAction, DSRL_TARGET_OBJECT hTarget)
{
    if (DT_eType(hTarget) == DSRL_TARGET_TYPE_INVALID)
    {
        // Null tells DSRL_bPostTargetEvent to refuse the whole request, not just this target.
        return nullptr;
    }
    if (DT_hLocation(hTarget) != nullptr &&
        LOCATION_bIsDeviceLocation(static_cast<LOCATION_OBJECT>(hTarget)) == TRUE)
    {
        // The device location is handed on uncopied for the create of a device location list and
        // refused in other cases. Getting the same pointer back is how the caller recognises the
        // takeover.
        return eAction == DSRL_ACTION_CREATE && psList->eKind == DSRL_KIND_DEVICE_LOCATION ? hTarget
                                                                                           : nullptr;
    }
    return DT_hDuplicate(nullptr, hTarget);
}

struct IterateContext
{
    DSRL_ITERATOR tnFunction; // the caller's function
    void* pvArg;              // its argument
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Service side
// ---------------------------------------------------------------------------------------------

DSRL_OBJECT DSRL_hAllocate(DATA_SERVICE_OBJECT hService, uint32_t eKind, uint32_t un32Capacity,
                           DSRL_SORT_FUNCTION vSort, void* pvSortArg, DSRL_FILTER_FUNCTION bFilter,
                           void* pvFilterArg, DSRL_STATE_CALLBACK vCallback, void* pvCallbackArg)
{
    // Receives the service's own area belonging to the list object, which DSRL_hImplementationArea
    // returns later.
    void* pvArea = nullptr;
    auto* psList = static_cast<DSRL_STRUCT*>(
        DATA_hCreateDsrlObject(hService, sizeof(DSRL_STRUCT), DSRL_KIND_NAME, eKind, &pvArea));
    if (psList == nullptr)
    {
        return nullptr;
    }
    psList->un32Capacity = un32Capacity;
    psList->un32Limit = un32Limit(un32Capacity);
    psList->vSort = vSort;
    psList->pvSortArg = pvSortArg;
    psList->bFilter = bFilter;
    psList->pvFilterArg = pvFilterArg;
    psList->vStateCallback = vCallback;
    psList->pvCallbackArg = pvCallbackArg;
    psList->hService = hService;
    psList->eType = DSRL_LIST_TYPE_NONE;
    psList->eKind = eKind;
    // DSRL_vFree reads INITIAL as not yet started and skips the STOPPED callback, so a list that
    // fails during creation disappears without notice to the application.
    psList->eState = DSRL_STATE_INITIAL;
    psList->ePrevState = DSRL_STATE_READY;
    psList->pvImplArea = pvArea;
    constexpr uint32_t un32Options = OSAL_LL_OPTION_LINEAR | OSAL_LL_OPTION_EMBEDDED;
    // The entry list is ordered by n16CompareRecords. The removed list has no comparator, because
    // its records have lost their entry and a sort function would be given null handles.
    if (OSAL_eLinkedListCreate(&psList->hEntryList, DSRL_ENTRY_LIST_NAME, n16CompareRecords, un32Options) !=
            OSAL_SUCCESS ||
        OSAL_eLinkedListCreate(&psList->hRemovedList, DSRL_REMOVED_LIST_NAME, nullptr, un32Options) !=
            OSAL_SUCCESS)
    {
        // DSRL_vFree tests both list handles for null, so it can also clean up when just one of
        // the lists was created.
        DSRL_vFree(psList);
        return nullptr;
    }
    return psList;
}

// Builds an event for the service and posts it. CREATE and MODIFY carry targets; other actions
// carry none, whatever count is given. The targets are copies, apart from a device location that
// is taken over, so the caller keeps its own. On TRUE the arguments belong to the event and must
// not be touched here again.
BOOLEAN DSRL_bPostTargetEvent(DSRL_OBJECT hList, uint32_t eAction, uint32_t eOperation,
                              const DSRL_TARGET_OBJECT* pahTargets, uint32_t un32Count)
{
    DSRL_STRUCT* psList = psValid(hList);
    if (psList == nullptr || (un32Count > 0 && pahTargets == nullptr))
    {
        return FALSE;
    }
    const BOOLEAN bCopy = eAction == DSRL_ACTION_CREATE || eAction == DSRL_ACTION_MODIFY ? TRUE : FALSE;
    // Room is reserved for the targets that will be copied, so the index in the loop below stays
    // within un32Count.
    DSRL_TARGET_ARGS_STRUCT* psArgs = DATA_psAllocateDsrlArgs(bCopy == TRUE ? un32Count : 0);
    if (psArgs == nullptr)
    {
        return FALSE;
    }
    psArgs->eAction = eAction;
    psArgs->bModify = eAction == DSRL_ACTION_MODIFY ? 1 : 0;
    psArgs->eOperation = eOperation;
    psArgs->hList = psList;
    psArgs->eKind = psList->eKind;
    DSRL_TARGET_OBJECT hTakenOver = nullptr;
    BOOLEAN bRefused = FALSE;
    // Stops at the first target that cannot be passed on. The event's own count grows with each
    // stored target, so after a refusal the cleanup sees exactly those stored so far.
    for (uint32_t un32I = 0; bCopy == TRUE && un32I < un32Count && bRefused == FALSE; ++un32I)
    {
        DSRL_TARGET_OBJECT hTarget = hEventTarget(psList, eAction, pahTargets[un32I]);
        if (hTarget == nullptr)
        {
            bRefused = TRUE;
            break;
        }
        if (hTarget == pahTargets[un32I])
        {
            hTakenOver = hTarget;
        }
        psArgs->ahTargets[psArgs->un32Count++] = hTarget;
    }
    if (bRefused == FALSE && DATA_bPostDsrlEvent(psList->hService, psArgs) == TRUE)
    {
        return TRUE;
    }
    // The taken-over device location stays the caller's to free on failure.
    for (uint32_t un32I = 0; un32I < psArgs->un32Count; ++un32I)
    {
        if (psArgs->ahTargets[un32I] == hTakenOver)
        {
            // Cleared so that freeing the arguments does not free the location too;
            // DSRL_hCreateForDeviceLocation destroys it itself after a failed post.
            psArgs->ahTargets[un32I] = nullptr;
        }
    }
    DATA_vFreeDsrlArgs(psArgs);
    return FALSE;
}

// Adds an entry after checking, in this order, for a duplicate, the filter, the limit and the
// accept callback. Each failure path leaves the existing entries as they were, because a displaced
// entry is removed only after the new one is completely in place.
uint32_t DSRL_eAddEntry(DSRL_OBJECT hList, DE_OBJECT hEntry)
{
    ListLock sLock(hList);
    DSRL_STRUCT* psList = sLock.psList;
    if (psList == nullptr || DE_bIsValid(hEntry) != TRUE)
    {
        return DSRL_ENTRY_ERROR;
    }
    if (psRecord(psList, hEntry) != nullptr)
    {
        return DSRL_ENTRY_NOT_ADDED;
    }
    // The filter is skipped once destruction has been requested, so the application's function is
    // no longer called from here.
    if (psList->bDestroying == 0 && psList->bFilter != nullptr &&
        psList->bFilter(psList, hEntry, psList->pvFilterArg) != TRUE)
    {
        return DSRL_ENTRY_NOT_ADDED;
    }
    DSRL_ENTRY_STRUCT* psDrop = nullptr;
    if (un32Count(psList->hEntryList) >= psList->un32Limit)
    {
        void* pvLast = nullptr;
        // A full list without a sort has no ranking by which a newcomer could displace an entry,
        // so it refuses.
        if (psList->vSort == nullptr || OSAL_hLinkedListLast(psList->hEntryList, &pvLast) == nullptr)
        {
            return DSRL_ENTRY_NOT_ADDED;
        }
        psDrop = static_cast<DSRL_ENTRY_STRUCT*>(pvLast);
        // The last entry is compared with the new one. A result of 0 or less means the newcomer
        // would rank level with or behind it and is refused; above 0, the last entry gives way.
        if (psList->vSort(psList, psDrop->hEntry, hEntry, psList->pvSortArg) <= 0)
        {
            return DSRL_ENTRY_NOT_ADDED;
        }
    }
    if (psList->hAccept != nullptr)
    {
        // The accept callback may hand back a different entry, and it is that one which is stored
        // from here on.
        hEntry = psList->hAccept(psList, hEntry, psList->pvAcceptArg);
        // What the service gives back is checked as the original was: no entry twice.
        if (DE_bIsValid(hEntry) != TRUE || psRecord(psList, hEntry) != nullptr)
        {
            return DSRL_ENTRY_NOT_ADDED;
        }
    }
    auto* psEntry = static_cast<DSRL_ENTRY_STRUCT*>(
        OSAL_pvLinkedListMemoryAllocate(DSRL_ENTRY_NAME, sizeof(DSRL_ENTRY_STRUCT), TRUE));
    if (psEntry == nullptr)
    {
        return DSRL_ENTRY_ERROR;
    }
    // Numbers rise with each new record, which gives insertion order when there is no sort and
    // lets the application recognise a record, even after its entry is gone.
    psEntry->un32Sequence = ++psList->un32Sequence;
    psEntry->eStatus = DSRL_ENTRY_STATUS_NEW;
    // The entry and the list must be in the record before it is added, since n16CompareRecords
    // reads both while finding its place.
    psEntry->hEntry = hEntry;
    psEntry->hList = psList;
    if (OSAL_eLinkedListAdd(psList->hEntryList, &psEntry->hEntryElement, psEntry) != OSAL_SUCCESS)
    {
        OSAL_vLinkedListMemoryFree(psEntry);
        return DSRL_ENTRY_ERROR;
    }
    if (DE_bAddDsrlReference(hEntry, psList, psEntry) != TRUE)
    {
        (void)OSAL_eLinkedListRemove(psEntry->hEntryElement);
        OSAL_vLinkedListMemoryFree(psEntry);
        return DSRL_ENTRY_ERROR;
    }
    DE_vSetOwner(hEntry, psList->hService);
    if (psList->eKind == DSRL_KIND_FAVORITES)
    {
        DE_vSetFavoriteFlag(hEntry, TRUE);
    }
    if (psDrop != nullptr)
    {
        // Done last: had an earlier step failed, the list would have lost an entry and gained
        // none.
        vRemoveRecord(psList, psDrop, TRUE);
    }
    return DSRL_ENTRY_ADDED;
}

// Marks an entry already in the list as changed and passes its record to the list again. An entry
// that is not in the list gives an error and is not added.
uint32_t DSRL_eUpdateEntry(DSRL_OBJECT hList, DE_OBJECT hEntry)
{
    ListLock sLock(hList);
    DSRL_STRUCT* psList = sLock.psList;
    DSRL_ENTRY_STRUCT* psEntry = psList != nullptr ? psRecord(psList, hEntry) : nullptr;
    if (psEntry == nullptr)
    {
        return DSRL_ENTRY_ERROR;
    }
    if (OSAL_eLinkedListReplaceEntry(psEntry->hEntryElement, psEntry) != OSAL_SUCCESS)
    {
        return DSRL_ENTRY_ERROR;
    }
    // A NEW record stays NEW, because the application has not seen it yet and must first be told
    // that it exists.
    if (psEntry->eStatus != DSRL_ENTRY_STATUS_NEW)
    {
        psEntry->eStatus = DSRL_ENTRY_STATUS_CHANGED;
    }
    return DSRL_ENTRY_ADDED;
}

// Puts hNew in the place of hOld by reusing the record, so the sequence number stays and the
// application sees a changed entry instead of a removal and an addition.
uint32_t DSRL_eReplaceEntry(DSRL_OBJECT hList, DE_OBJECT hOld, DE_OBJECT hNew)
{
    if (hOld == hNew)
    {
        return DSRL_eUpdateEntry(hList, hNew);
    }
    ListLock sLock(hList);
    DSRL_STRUCT* psList = sLock.psList;
    if (psList == nullptr || DE_bIsValid(hNew) != TRUE)
    {
        return DSRL_ENTRY_ERROR;
    }
    DSRL_ENTRY_STRUCT* psEntry = psRecord(psList, hOld);
    if (psEntry == nullptr)
    {
        // With no old entry to replace, this becomes a plain add. That call locks the list again
        // while this guard holds it, so the lock must allow nesting.
        return DSRL_eAddEntry(psList, hNew);
    }
    if (psRecord(psList, hNew) != nullptr)
    {
        // The new entry already has its own record, and an entry may appear once in a list, so the
        // old record is dropped instead of being redirected.
        vRemoveRecord(psList, psEntry, TRUE);
        return DSRL_ENTRY_NOT_ADDED;
    }
    if (psList->bDestroying == 0 && psList->bFilter != nullptr &&
        psList->bFilter(psList, hNew, psList->pvFilterArg) != TRUE)
    {
        return DSRL_ENTRY_NOT_ADDED;
    }
    if (psList->hAccept != nullptr)
    {
        hNew = psList->hAccept(psList, hNew, psList->pvAcceptArg);
        if (DE_bIsValid(hNew) != TRUE || psRecord(psList, hNew) != nullptr)
        {
            return DSRL_ENTRY_NOT_ADDED;
        }
    }
    // The new reference is made before the old one is removed, so a failure here leaves the old
    // entry fully in the list.
    if (DE_bAddDsrlReference(hNew, psList, psEntry) != TRUE)
    {
        return DSRL_ENTRY_ERROR;
    }
    DE_vRemoveDsrlReference(hOld, psList);
    if (psList->eKind == DSRL_KIND_FAVORITES)
    {
        DE_vSetFavoriteFlag(hOld, FALSE);
        DE_vSetFavoriteFlag(hNew, TRUE);
    }
    DE_vSetOwner(hNew, psList->hService);
    // Must be set before the record is passed to the list again below, because the comparator
    // reads the entry from the record.
    psEntry->hEntry = hNew;
    if (psEntry->eStatus != DSRL_ENTRY_STATUS_NEW)
    {
        psEntry->eStatus = DSRL_ENTRY_STATUS_CHANGED;
    }
    return OSAL_eLinkedListReplaceEntry(psEntry->hEntryElement, psEntry) == OSAL_SUCCESS ? DSRL_ENTRY_ADDED
                                                                                         : DSRL_ENTRY_ERROR;
}

void DSRL_vRemoveEntry(DSRL_OBJECT hList, DE_OBJECT hEntry)
{
    ListLock sLock(hList);
    DSRL_ENTRY_STRUCT* psEntry = sLock.psList != nullptr ? psRecord(sLock.psList, hEntry) : nullptr;
    if (psEntry != nullptr)
    {
        vRemoveRecord(sLock.psList, psEntry, TRUE);
    }
}

void DSRL_vRemoveAllEntries(DSRL_OBJECT hList)
{
    ListLock sLock(hList);
    if (sLock.psList != nullptr)
    {
        vTrim(sLock.psList, 0);
    }
}

void DSRL_vSetState(DSRL_OBJECT hList, DSRL_STATE_ENUM eState)
{
    ListLock sLock(hList);
    if (sLock.psList != nullptr)
    {
        vSetStateLocked(sLock.psList, eState);
    }
}

void DSRL_vSetType(DSRL_OBJECT hList, uint32_t eType)
{
    ListLock sLock(hList);
    if (sLock.psList != nullptr)
    {
        sLock.psList->eType = eType;
    }
}

// Installs the service's fallback order, once per list and not for favorites. It takes effect
// immediately if the application gave no sort; otherwise it waits until DSRL_eSetSort is called
// with null.
BOOLEAN DSRL_bSetDefaultSort(DSRL_OBJECT hList, DSRL_SORT_FUNCTION vSort, void* pvArg)
{
    ListLock sLock(hList);
    DSRL_STRUCT* psList = sLock.psList;
    if (psList == nullptr || psList->eKind == DSRL_KIND_FAVORITES || psList->vDefaultSort != nullptr ||
        vSort == nullptr)
    {
        return FALSE;
    }
    psList->vDefaultSort = vSort;
    psList->pvDefaultSortArg = pvArg;
    if (psList->vSort == nullptr)
    {
        psList->vSort = vSort;
        psList->pvSortArg = pvArg;
        vResort(psList);
    }
    return TRUE;
}

BOOLEAN DSRL_bResort(DSRL_OBJECT hList)
{
    ListLock sLock(hList);
    DSRL_STRUCT* psList = sLock.psList;
    // Sorts again only while the default sort is in use; an application's own sort is left alone
    // and FALSE is returned.
    if (psList == nullptr || psList->vSort == nullptr || psList->vSort != psList->vDefaultSort)
    {
        return FALSE;
    }
    vResort(psList);
    return TRUE;
}

BOOLEAN DSRL_bSetEntryRemovedCallback(DSRL_OBJECT hList, DSRL_ENTRY_REMOVED_FUNCTION tnFunction, void* pvArg)
{
    ListLock sLock(hList);
    if (sLock.psList == nullptr)
    {
        return FALSE;
    }
    sLock.psList->vEntryRemoved = tnFunction;
    sLock.psList->pvEntryRemovedArg = pvArg;
    return TRUE;
}

BOOLEAN DSRL_bSetEntryAcceptCallback(DSRL_OBJECT hList, DSRL_ACCEPT_FUNCTION tnFunction, void* pvArg)
{
    ListLock sLock(hList);
    if (sLock.psList == nullptr)
    {
        return FALSE;
    }
    sLock.psList->hAccept = tnFunction;
    sLock.psList->pvAcceptArg = pvArg;
    return TRUE;
}

void DSRL_vSetDeviceLocation(DSRL_OBJECT hList, DSRL_TARGET_OBJECT hLocation)
{
    ListLock sLock(hList);
    if (sLock.psList != nullptr)
    {
        sLock.psList->hDeviceLocation = hLocation;
    }
}

void DSRL_vMarkTargetsChanged(DSRL_OBJECT hList)
{
    ListLock sLock(hList);
    DSRL_STRUCT* psList = sLock.psList;
    if (psList == nullptr)
    {
        return;
    }
    // Held back as pending until the list next enters READY, so the application sees the flag
    // together with the finished result.
    psList->bChangedPending = 1;
    if (psList->bResortPending != 0 && psList->vSort != nullptr)
    {
        // Cleared before sorting, because a sort function that calls DSRL_hDeviceLocation sets the
        // flag again. Clearing it afterwards would lose that and skip the resort at the next
        // change.
        psList->bResortPending = 0;
        vResort(psList);
    }
}

void* DSRL_hImplementationArea(DSRL_OBJECT hList)
{
    // Read without the lock: the area and the kind are written once, in DSRL_hAllocate.
    DSRL_STRUCT* psList = psValid(hList);
    return psList != nullptr ? psList->pvImplArea : nullptr;
}

uint32_t DSRL_eKind(DSRL_OBJECT hList)
{
    DSRL_STRUCT* psList = psValid(hList);
    return psList != nullptr ? psList->eKind : DSRL_KIND_TARGETS;
}

// Walks the entries for the service in whatever state the list is. Unlike DSRL_eIterate it leaves
// the statuses alone and does not report removed records, so the application's next walk still
// finds its news. Stopping early also counts as success.
KRA_RETURN_CODE_ENUM DSRL_eIterateAll(DSRL_OBJECT hList, DSRL_ITERATOR tnFunction, void* pvArg)
{
    if (tnFunction == nullptr)
    {
        return KRA_RETURN_CODE_INVALID_INPUT;
    }
    ListLock sLock(hList);
    DSRL_STRUCT* psList = sLock.psList;
    if (psList == nullptr)
    {
        return KRA_RETURN_CODE_ERROR;
    }
    void* pvData = nullptr;
    for (OSAL_LL_ENTRY_OBJECT hElement = OSAL_hLinkedListFirst(psList->hEntryList, &pvData);
         hElement != nullptr;)
    {
        auto* psEntry = static_cast<DSRL_ENTRY_STRUCT*>(pvData);
        // The function may remove this entry: step on first.
        hElement = OSAL_hLinkedListNext(hElement, &pvData);
        if (tnFunction(psList, psEntry->un32Sequence, static_cast<DSRL_ENTRY_STATUS_ENUM>(psEntry->eStatus),
                       psEntry->hEntry, pvArg) != TRUE)
        {
            break;
        }
    }
    return KRA_RETURN_CODE_SUCCESS;
}

// Takes the list apart at once: announces STOPPED, drops the entries, deletes both inner lists and
// gives the slot back to the service. A null or invalid handle is ignored, which the create
// functions rely on when they clean up.
void DSRL_vFree(DSRL_OBJECT hList)
{
    DSRL_STRUCT* psList = psValid(hList);
    // The lock is taken by hand because ListLock would unlock through the list, which no longer
    // exists at the end of this function.
    if (psList == nullptr || KRAO_bLock(psList, DSRL_WAIT_FOREVER) != TRUE)
    {
        return;
    }
    if (psList->eState != DSRL_STATE_INITIAL)
    {
        // Announced while the entries are still in place, before anything is taken apart.
        vSetStateLocked(psList, DSRL_STATE_STOPPED);
    }
    if (psList->hEntryList != nullptr)
    {
        void* pvData = nullptr;
        while (OSAL_hLinkedListFirst(psList->hEntryList, &pvData) != nullptr)
        {
            // FALSE frees the record directly, since no later walk will report it. Taking the
            // first element afresh on each pass avoids holding on to one just removed.
            vRemoveRecord(psList, static_cast<DSRL_ENTRY_STRUCT*>(pvData), FALSE);
        }
        (void)OSAL_eLinkedListDelete(psList->hEntryList);
    }
    if (psList->hRemovedList != nullptr)
    {
        (void)OSAL_eLinkedListRemoveAll(psList->hRemovedList, OSAL_vLinkedListMemoryFree);
        (void)OSAL_eLinkedListDelete(psList->hRemovedList);
    }
    DATA_vReleaseDsrlSlot(psList->hService, psList, psList->eKind);
    // The parent must be read before the list is destroyed, as it cannot be asked for afterwards.
    KRA_OBJECT hParent = KRAO_hParent(psList);
    KRAO_vDestroy(psList);
    // The lock is the tree's: give it back through the parent, which outlives the list.
    KRAO_vUnlock(hParent);
}

void DSRL_vDestroyNow(DSRL_OBJECT hList)
{
    DSRL_vFree(hList);
}

// ---------------------------------------------------------------------------------------------
// The application's table
// ---------------------------------------------------------------------------------------------

DSRL_OBJECT DSRL_hCreate(DATA_SERVICE_OBJECT hService, const DSRL_TARGET_OBJECT* pahTargets,
                         uint32_t un32Count, uint32_t un32Capacity, DSRL_SORT_FUNCTION vSort, void* pvSortArg,
                         DSRL_FILTER_FUNCTION bFilter, void* pvFilterArg, DSRL_STATE_CALLBACK vCallback,
                         void* pvCallbackArg)
{
    if (pahTargets == nullptr || un32Count == 0 || un32Capacity == 0)
    {
        return nullptr;
    }
    DSRL_OBJECT hList = DSRL_hAllocate(hService, DSRL_KIND_TARGETS, un32Capacity, vSort, pvSortArg, bFilter,
                                       pvFilterArg, vCallback, pvCallbackArg);
    // The list is returned before it has results: the service handles the create event, and the
    // state callback tells the application how it progresses.
    if (hList != nullptr &&
        DSRL_bPostTargetEvent(hList, DSRL_ACTION_CREATE, 0, pahTargets, un32Count) != TRUE)
    {
        DSRL_vFree(hList);
        return nullptr;
    }
    return hList;
}

DSRL_OBJECT DSRL_hCreateForDeviceLocation(DATA_SERVICE_OBJECT hService, KRA_OBJECT hRadius,
                                          uint32_t un32Capacity, DSRL_SORT_FUNCTION vSort, void* pvSortArg,
                                          DSRL_FILTER_FUNCTION bFilter, void* pvFilterArg,
                                          DSRL_STATE_CALLBACK vCallback, void* pvCallbackArg)
{
    if (un32Capacity == 0)
    {
        return nullptr;
    }
    LOCATION_OBJECT hLocation = LOCATION_hCreateForDevice(static_cast<DISTANCE_OBJECT>(hRadius));
    if (hLocation == nullptr)
    {
        return nullptr;
    }
    DSRL_OBJECT hList = DSRL_hAllocate(hService, DSRL_KIND_DEVICE_LOCATION, un32Capacity, vSort, pvSortArg,
                                       bFilter, pvFilterArg, vCallback, pvCallbackArg);
    DSRL_TARGET_OBJECT ahTargets[1] = {hLocation};
    if (hList == nullptr || DSRL_bPostTargetEvent(hList, DSRL_ACTION_CREATE, 0, ahTargets, 1) != TRUE)
    {
        // The list may be null here, which DSRL_vFree ignores. The location is destroyed
        // separately, because a failed post leaves it with this function.
        DSRL_vFree(hList);
        LOCATION_vDestroy(hLocation);
        return nullptr;
    }
    return hList;
}

DSRL_OBJECT DSRL_hCreateFavorites(DATA_SERVICE_OBJECT hService, DSRL_SORT_FUNCTION vSort, void* pvSortArg,
                                  DSRL_STATE_CALLBACK vCallback, void* pvCallbackArg)
{
    // Favorites have no capacity to trim to, no filter and no targets; the create event alone asks
    // the service to fill the list.
    DSRL_OBJECT hList = DSRL_hAllocate(hService, DSRL_KIND_FAVORITES, DSRL_CAPACITY_UNBOUNDED, vSort,
                                       pvSortArg, nullptr, nullptr, vCallback, pvCallbackArg);
    if (hList != nullptr && DSRL_bPostTargetEvent(hList, DSRL_ACTION_CREATE, 0, nullptr, 0) != TRUE)
    {
        DSRL_vFree(hList);
        return nullptr;
    }
    return hList;
}

KRA_RETURN_CODE_ENUM DSRL_eModifyTargets(DSRL_OBJECT hList, uint32_t eOperation,
                                         const DSRL_TARGET_OBJECT* pahTargets, uint32_t un32Count)
{
    ListLock sLock(hList);
    DSRL_STRUCT* psList = sLock.psList;
    if (psList == nullptr)
    {
        return KRA_RETURN_CODE_ERROR;
    }
    // Device location lists have no targets to modify. Other lists must be past creation, not
    // being destroyed and not inside a walk.
    if (psList->eKind == DSRL_KIND_DEVICE_LOCATION || psList->eState == DSRL_STATE_INITIAL ||
        psList->eState == DSRL_STATE_CREATED || psList->bDestroying != 0 || psList->bIterating != 0)
    {
        return KRA_RETURN_CODE_NOT_READY;
    }
    // ADD and REMOVE need at least one target, while CLEAR needs none. This is tested before the
    // error state, so bad arguments give INVALID_INPUT even on a failed list.
    if ((eOperation != DSRL_MODIFY_ADD && eOperation != DSRL_MODIFY_REMOVE &&
         eOperation != DSRL_MODIFY_CLEAR) ||
        (eOperation != DSRL_MODIFY_CLEAR && (pahTargets == nullptr || un32Count == 0)))
    {
        return KRA_RETURN_CODE_INVALID_INPUT;
    }
    if (psList->eState == DSRL_STATE_ERROR)
    {
        return KRA_RETURN_CODE_ERROR;
    }
    // Targets passed along with CLEAR are ignored, so they are neither copied nor checked.
    const uint32_t un32Targets = eOperation == DSRL_MODIFY_CLEAR ? 0 : un32Count;
    return DSRL_bPostTargetEvent(psList, DSRL_ACTION_MODIFY, eOperation, pahTargets, un32Targets) == TRUE
               ? KRA_RETURN_CODE_SUCCESS
               : KRA_RETURN_CODE_ERROR;
}

// Growing asks the service for more entries; shrinking needs nothing from it, because the surplus
// is trimmed here.
KRA_RETURN_CODE_ENUM DSRL_eSetCapacity(DSRL_OBJECT hList, uint32_t un32Capacity)
{
    ListLock sLock(hList);
    DSRL_STRUCT* psList = sLock.psList;
    if (psList == nullptr || bReshapeAllowed(psList) != TRUE)
    {
        return KRA_RETURN_CODE_NOT_READY;
    }
    if (un32Capacity == 0)
    {
        return KRA_RETURN_CODE_INVALID_INPUT;
    }
    const uint32_t un32Old = psList->un32Capacity;
    if (un32Capacity == un32Old)
    {
        return KRA_RETURN_CODE_SUCCESS;
    }
    psList->un32Capacity = un32Capacity;
    psList->un32Limit = un32Limit(un32Capacity);
    if (un32Capacity > un32Old)
    {
        return eRefresh(psList);
    }
    // Passing through UPDATING makes the step to READY a real change, and that step trims. Going
    // from capacity 5 to 3 with 5 entries drops the last two and tells the application of both
    // states.
    vSetStateLocked(psList, DSRL_STATE_UPDATING);
    vSetStateLocked(psList, DSRL_STATE_READY);
    return KRA_RETURN_CODE_SUCCESS;
}

// Replaces the filter, drops the entries it refuses and then asks the service for a refresh, since
// entries refused by the old filter may now qualify. A null filter drops nothing.
KRA_RETURN_CODE_ENUM DSRL_eSetFilter(DSRL_OBJECT hList, DSRL_FILTER_FUNCTION bFilter, void* pvArg)
{
    ListLock sLock(hList);
    DSRL_STRUCT* psList = sLock.psList;
    if (psList == nullptr || bReshapeAllowed(psList) != TRUE)
    {
        return KRA_RETURN_CODE_NOT_READY;
    }
    psList->bFilter = bFilter;
    psList->pvFilterArg = pvArg;
    vSetStateLocked(psList, DSRL_STATE_UPDATING);
    void* pvData = nullptr;
    for (OSAL_LL_ENTRY_OBJECT hElement = OSAL_hLinkedListFirst(psList->hEntryList, &pvData);
         hElement != nullptr && bFilter != nullptr;)
    {
        auto* psEntry = static_cast<DSRL_ENTRY_STRUCT*>(pvData);
        // Steps on first, because vRemoveRecord unlinks the record and may free it.
        hElement = OSAL_hLinkedListNext(hElement, &pvData);
        if (bFilter(psList, psEntry->hEntry, pvArg) != TRUE)
        {
            vRemoveRecord(psList, psEntry, TRUE);
        }
    }
    vSetStateLocked(psList, DSRL_STATE_READY);
    return eRefresh(psList);
}

KRA_RETURN_CODE_ENUM DSRL_eSetSort(DSRL_OBJECT hList, DSRL_SORT_FUNCTION vSort, void* pvArg)
{
    ListLock sLock(hList);
    DSRL_STRUCT* psList = sLock.psList;
    if (psList == nullptr || bReshapeAllowed(psList) != TRUE)
    {
        return KRA_RETURN_CODE_NOT_READY;
    }
    // Passing null returns to the service's default sort with its own argument; if there is none
    // either, the list goes back to insertion order.
    psList->vSort = vSort != nullptr ? vSort : psList->vDefaultSort;
    psList->pvSortArg = vSort != nullptr ? pvArg : psList->pvDefaultSortArg;
    // Cleared before the new sort runs: if that sort reads the device location,
    // DSRL_hDeviceLocation sets the flag again, so the flag reflects the new function and not the
    // old one.
    psList->bResortPending = 0;
    vSetStateLocked(psList, DSRL_STATE_UPDATING);
    vResort(psList);
    vSetStateLocked(psList, DSRL_STATE_READY);
    return eRefresh(psList);
}

KRA_RETURN_CODE_ENUM DSRL_eUpdateDeviceLocation(DSRL_OBJECT hList, KRA_OBJECT hRadius)
{
    ListLock sLock(hList);
    DSRL_STRUCT* psList = sLock.psList;
    if (psList == nullptr || psList->eKind != DSRL_KIND_DEVICE_LOCATION ||
        psList->eState == DSRL_STATE_INITIAL || psList->eState == DSRL_STATE_CREATED ||
        psList->bDestroying != 0)
    {
        return KRA_RETURN_CODE_NOT_READY;
    }
    // The caller keeps its radius. The event carries a copy, which is destroyed here only when it
    // could not be posted.
    DISTANCE_OBJECT hCopy = DISTANCE_hDuplicate(static_cast<DISTANCE_OBJECT>(hRadius));
    if (hCopy == nullptr || DATA_bPostDeviceLocation(psList->hService, hCopy) != TRUE)
    {
        DISTANCE_vDestroy(hCopy);
        return KRA_RETURN_CODE_ERROR;
    }
    return KRA_RETURN_CODE_SUCCESS;
}

// Asks the service to destroy the list and returns; until then the list still exists but refuses
// reshaping and walks. A second call does nothing.
void DSRL_vDestroy(DSRL_OBJECT hList)
{
    ListLock sLock(hList);
    DSRL_STRUCT* psList = sLock.psList;
    if (psList == nullptr || psList->bDestroying != 0)
    {
        return;
    }
    // Stays 0 if the post fails, so the list remains usable and the call can be repeated.
    psList->bDestroying = DSRL_bPostTargetEvent(psList, DSRL_ACTION_DESTROY, 0, nullptr, 0) == TRUE ? 1 : 0;
}

DATA_SERVICE_OBJECT DSRL_hDataService(DSRL_OBJECT hList)
{
    ListLock sLock(hList);
    return sLock.psList != nullptr ? sLock.psList->hService : nullptr;
}

DSRL_TARGET_OBJECT DSRL_hDeviceLocation(DSRL_OBJECT hList)
{
    ListLock sLock(hList);
    if (sLock.psList == nullptr)
    {
        return nullptr;
    }
    // Asking for the location marks the order as possibly dependent on it: the next
    // DSRL_vMarkTargetsChanged on a sorted list sorts once more.
    sLock.psList->bResortPending = 1;
    return sLock.psList->hDeviceLocation;
}

uint32_t DSRL_eType(DSRL_OBJECT hList)
{
    ListLock sLock(hList);
    return sLock.psList != nullptr ? sLock.psList->eType : DSRL_LIST_TYPE_NONE;
}

DSRL_STATE_ENUM DSRL_eState(DSRL_OBJECT hList)
{
    ListLock sLock(hList);
    // An invalid list also reads as INITIAL, so this value alone does not prove that the list
    // exists.
    return sLock.psList != nullptr ? static_cast<DSRL_STATE_ENUM>(sLock.psList->eState) : DSRL_STATE_INITIAL;
}

uint32_t DSRL_un32Capacity(DSRL_OBJECT hList)
{
    ListLock sLock(hList);
    // 0 stands for an invalid list; the create functions and DSRL_eSetCapacity refuse it as a
    // capacity.
    return sLock.psList != nullptr ? sLock.psList->un32Capacity : 0;
}

BOOLEAN DSRL_bChangedFlag(DSRL_OBJECT hList)
{
    ListLock sLock(hList);
    return sLock.psList != nullptr && sLock.psList->bChanged != 0 ? TRUE : FALSE;
}

// Reports the live entries in list order and then the removed ones, and marks what it has
// reported, so the next walk tells what happened in between. It needs a READY list and runs the
// caller's function under the lock.
KRA_RETURN_CODE_ENUM DSRL_eIterate(DSRL_OBJECT hList, DSRL_ITERATOR tnFunction, void* pvArg)
{
    ListLock sLock(hList);
    DSRL_STRUCT* psList = sLock.psList;
    if (psList == nullptr || bReshapeAllowed(psList) != TRUE)
    {
        return KRA_RETURN_CODE_NOT_READY;
    }
    if (tnFunction == nullptr)
    {
        return KRA_RETURN_CODE_INVALID_INPUT;
    }
    // Makes nested walks, reshaping and target changes called from the caller's function return
    // NOT_READY, so they cannot alter the list under the loop.
    psList->bIterating = 1;
    BOOLEAN bStopped = FALSE;
    void* pvData = nullptr;
    for (OSAL_LL_ENTRY_OBJECT hElement = OSAL_hLinkedListFirst(psList->hEntryList, &pvData);
         hElement != nullptr;)
    {
        auto* psEntry = static_cast<DSRL_ENTRY_STRUCT*>(pvData);
        hElement = OSAL_hLinkedListNext(hElement, &pvData);
        const BOOLEAN bGoOn =
            tnFunction(psList, psEntry->un32Sequence, static_cast<DSRL_ENTRY_STATUS_ENUM>(psEntry->eStatus),
                       psEntry->hEntry, pvArg);
        // Reported now, including the entry at which the caller stops. From here on, an update
        // makes it CHANGED and a removal is kept for reporting.
        psEntry->eStatus = DSRL_ENTRY_STATUS_UNCHANGED;
        if (bGoOn != TRUE)
        {
            bStopped = TRUE;
            break;
        }
    }
    // Removals are reported only after a full pass over the live entries; if the caller stopped
    // early they wait for a later walk.
    if (bStopped == FALSE)
    {
        while (OSAL_hLinkedListFirst(psList->hRemovedList, &pvData) != nullptr)
        {
            auto* psEntry = static_cast<DSRL_ENTRY_STRUCT*>(pvData);
            (void)OSAL_eLinkedListRemove(psEntry->hEntryElement);
            // Saved before the record is freed. The number is what the caller gets to identify the
            // entry, whose handle is passed as null.
            const uint32_t un32Sequence = psEntry->un32Sequence;
            OSAL_vLinkedListMemoryFree(psEntry);
            if (tnFunction(psList, un32Sequence, DSRL_ENTRY_STATUS_REMOVED, nullptr, pvArg) != TRUE)
            {
                // The record just reported is already gone; the remaining ones stay in the removed
                // list for the next walk.
                break;
            }
        }
    }
    psList->bIterating = 0;
    return KRA_RETURN_CODE_SUCCESS;
}

KRA_RETURN_CODE_ENUM DSRL_eLockedCall(DSRL_OBJECT hList, DSRL_LOCKED_FUNCTION tnFunction, void* pvArg)
{
    if (tnFunction == nullptr)
    {
        return KRA_RETURN_CODE_INVALID_INPUT;
    }
    ListLock sLock(hList);
    if (sLock.psList == nullptr)
    {
        return KRA_RETURN_CODE_ERROR;
    }
    // The caller's function runs with the lock held, so it can make several calls on the list
    // without another thread changing it in between.
    tnFunction(sLock.psList, pvArg);
    return KRA_RETURN_CODE_SUCCESS;
}

// The initialisers are matched by position, so their order must follow the fields of
// DSRL_INTERFACE_STRUCT. Several neighbours share a signature, and swapping those would still
// compile.
const DSRL_INTERFACE_STRUCT DSRL = {
    DSRL_hCreate,          DSRL_hCreateForDeviceLocation,
    DSRL_hCreateFavorites, DSRL_eModifyTargets,
    DSRL_eSetCapacity,     DSRL_eSetFilter,
    DSRL_eSetSort,         DSRL_eUpdateDeviceLocation,
    DSRL_vDestroy,         DSRL_hDataService,
    DSRL_hDeviceLocation,  DSRL_eType,
    DSRL_eState,           DSRL_un32Capacity,
    DSRL_bChangedFlag,     DSRL_eIterate,
    DSRL_eLockedCall,
};
