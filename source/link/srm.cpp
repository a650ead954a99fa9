// Radio module unit: creation, the unit's task and its state setter, module entries.

#include "link/srm.h"

#include <cstdio>
#include <cstring>

#include "core/kra.h"
#include "core/kra_object.h"
#include "link/module.h"

// =============================================================================================
// Local helpers
// =============================================================================================

namespace
{

// Requests of the state setter: 0 restart, 1 ready, 2 stopped, 3 error.
constexpr int32_t SRM_REQUEST_RESTART = SRM_STATE_INITIAL;
constexpr int32_t SRM_REQUEST_READY = SRM_STATE_READY;
constexpr int32_t SRM_REQUEST_STOP = SRM_STATE_STOPPED;
constexpr int32_t SRM_REQUEST_ERROR = SRM_STATE_ERROR;

// The characters "SRM." in front of the unit name in the name buffer.
constexpr size_t SRM_PREFIX_LENGTH = 4;

// Casts without checking, so the handle must come from a fresh creation or have passed psValid.
SRM_STRUCT* psBody(SRM_OBJECT hSrm)
{
    return static_cast<SRM_STRUCT*>(hSrm);
}

// A unit whose handle validates (the memory is not touched otherwise).
SRM_STRUCT* psValid(SRM_OBJECT hSrm)
{
    return KRAO_bValid(hSrm) == TRUE ? psBody(hSrm) : nullptr;
}

// RAII: the unit's lock for one scope.
class SrmLock
{
  public:
    // Taking the lock can fail, for instance when the unit has gone since its handle was checked,
    // so every user must test held() before it touches the unit.
    explicit SrmLock(SRM_OBJECT hSrm) : mhSrm(hSrm), mbHeld(KRAO_bLock(hSrm, KRAO_LOCK_WAIT_FOREVER) == TRUE)
    {
    }
    ~SrmLock()
    {
        if (mbHeld)
        {
            KRAO_vUnlock(mhSrm);
        }
    }
    // A copy would give the same lock back twice, once for each destructor.
    SrmLock(const SrmLock&) = delete;
    SrmLock& operator=(const SrmLock&) = delete;
    bool held() const { return mbHeld; }

  private:
    SRM_OBJECT mhSrm;
    bool mbHeld;
};

// Module entries: valid MODULE handles first, then by handle value.
int16_t n16CompareEntries(void* pvA, void* pvB)
{
    // Gives the module list its order. Null data sorts behind everything, then entries whose
    // handle no longer validates, then the rest by rising address.
    const auto* psA = static_cast<const SRM_MODULE_ENTRY_STRUCT*>(pvA);
    const auto* psB = static_cast<const SRM_MODULE_ENTRY_STRUCT*>(pvB);
    if (psA == nullptr || psB == nullptr)
    {
        return psA == psB ? 0 : (psA == nullptr ? 1 : -1);
    }
    const bool bValidA = KRAO_bValid(psA->hModule) == TRUE;
    const bool bValidB = KRAO_bValid(psB->hModule) == TRUE;
    if (bValidA != bValidB)
    {
        return bValidA ? -1 : 1;
    }
    // The handles are compared as integers because C++ leaves the order of pointers to unrelated
    // objects unspecified.
    const auto tA = reinterpret_cast<uintptr_t>(psA->hModule);
    const auto tB = reinterpret_cast<uintptr_t>(psB->hModule);
    return tA < tB ? -1 : (tA > tB ? 1 : 0);
}

// Posts an event with a copy of the payload to the unit's handler. The handler is read without
// the unit's lock: posters may hold a MODULE's lock, and the unit locks MODULEs under its own.
bool bPost(SRM_OBJECT hSrm, uint32_t un32Type, const void* pvPayload, size_t tSize)
{
    SRM_STRUCT* psSrm = psValid(hSrm);
    // A payload larger than the event's own area is refused, as the copy below would run past it.
    // A null payload is accepted only with size 0.
    if (psSrm == nullptr || tSize > KRAE_EVENT_PAYLOAD_SIZE || (tSize != 0 && pvPayload == nullptr))
    {
        return false;
    }
    void* pvArea = nullptr;
    KRAE_EVENT_STRUCT* psEvent = KRAE_hAllocateEvent(psSrm->hEventHandler, un32Type, &pvArea, 0);
    if (psEvent == nullptr)
    {
        return false;
    }
    if (tSize != 0)
    {
        std::memcpy(pvArea, pvPayload, tSize);
    }
    return KRAE_bPostEvent(psEvent) == TRUE;
}

BOOLEAN bLibraryMatches(KRA_OBJECT hSrm, const char* pacDriverName, const char* pacSrmName)
{
    const SRM_STRUCT* psSrm = psValid(hSrm);
    if (psSrm == nullptr || pacDriverName == nullptr || pacSrmName == nullptr)
    {
        return FALSE;
    }
    // The names are written once at creation and never change.
    return std::strcmp(psSrm->pacDeviceName, pacDriverName) == 0 &&
                   std::strcmp(psSrm->pacUnitName, pacSrmName) == 0
               ? TRUE
               : FALSE;
}

// The library's request takes the same event path as the application's; only the value differs,
// and vRelease lets whichever arrives first count.
BOOLEAN bLibraryPostRelease(KRA_OBJECT hSrm)
{
    return SRM_bPostRelease(hSrm, SRM_RELEASE_LIBRARY);
}

constexpr KRA_SRM_OPERATIONS_STRUCT SRM_LIBRARY_OPERATIONS = {bLibraryMatches, bLibraryPostRelease};

// Calls tnFunction for every module entry (stops when it returns false); false when the list
// cannot be walked.
template <typename F> bool bForEachEntry(SRM_STRUCT* psSrm, F tnFunction)
{
    // The list does not exist until the first start has run; until then the unit counts as having
    // no modules.
    if (psSrm->hModules == OSAL_INVALID_OBJECT_HDL)
    {
        return true;
    }
    void* pvData = nullptr;
    for (OSAL_LL_ENTRY_OBJECT hEntry = OSAL_hLinkedListFirst(psSrm->hModules, &pvData); hEntry != nullptr;
         hEntry = OSAL_hLinkedListNext(hEntry, &pvData))
    {
        // An entry without data is skipped and does not end the walk.
        if (pvData != nullptr && !tnFunction(static_cast<SRM_MODULE_ENTRY_STRUCT*>(pvData)))
        {
            break;
        }
    }
    return true;
}

// Without a list the count is 0 and the call succeeds, so a unit released before its first start
// can still stop.
bool bModuleCount(SRM_STRUCT* psSrm, uint32_t* pun32Count)
{
    *pun32Count = 0;
    if (psSrm->hModules == OSAL_INVALID_OBJECT_HDL)
    {
        return true;
    }
    return OSAL_eLinkedListItems(psSrm->hModules, pun32Count) == OSAL_SUCCESS;
}

// Declared ahead because vEnterError and vSetState call each other: a restart or stop that fails
// goes back through vEnterError.
void vSetState(SRM_OBJECT hSrm, SRM_STRUCT* psSrm, int32_t n32Requested);

// The code is stored even when the unit is already in the error state, so the latest error wins,
// while the modules are told only on the first entry into that state.
void vEnterError(SRM_OBJECT hSrm, SRM_STRUCT* psSrm, SRM_ERROR_CODE_ENUM eCode)
{
    psSrm->eErrorCode = eCode;
    vSetState(hSrm, psSrm, SRM_REQUEST_ERROR);
}

// Posts the MODULE's attach event; success counts one acknowledgement.
void vAttachModule(SRM_OBJECT hSrm, SRM_STRUCT* psSrm, SRM_MODULE_ENTRY_STRUCT* psEntry)
{
    // Each attach that succeeds raises the pending count by one. A new unit starts at 1, so two
    // attached modules make 3, and a release completes only after all three have been counted
    // down.
    if (MODULE_bAttach(psEntry->hModule, hSrm, psSrm->pacUnitName,
                       reinterpret_cast<uintptr_t>(psSrm->hLinkFile)) == TRUE)
    {
        ++psSrm->un16Pending;
    }
    else
    {
        vEnterError(hSrm, psSrm, SRM_ERROR_POST);
    }
}

void vAttachAll(SRM_OBJECT hSrm, SRM_STRUCT* psSrm)
{
    (void)bForEachEntry(psSrm,
                        [&](SRM_MODULE_ENTRY_STRUCT* psEntry)
                        {
                            vAttachModule(hSrm, psSrm, psEntry);
                            // A failed attach has already put the unit into the error state and
                            // told all modules, so the remaining ones are not attached.
                            return psSrm->eState != SRM_STATE_ERROR;
                        });
}

void vDetachLink(SRM_STRUCT* psSrm, SRM_OBJECT hSrm)
{
    // The flag makes a second call harmless: the glue's detach runs once for each successful
    // attach. Clearing it is also what lets vStart open the link again after a restart.
    if (psSrm->un8LinkOpen != 0)
    {
        const MODULE_RADIO_OPERATIONS_STRUCT* psRadio = MODULE_psRadioOperations();
        if (psRadio->vSrmDetach != nullptr)
        {
            psRadio->vSrmDetach(hSrm);
        }
        psSrm->un8LinkOpen = 0;
        psSrm->hLinkFile = nullptr;
    }
}

// The unit enters state 0 (so that the ready event attaches the modules again) and posts itself
// its start event.
void vRestart(SRM_OBJECT hSrm, SRM_STRUCT* psSrm)
{
    // The link is closed first because vStart skips the attach while un8LinkOpen is set.
    vDetachLink(psSrm, hSrm);
    // Set before the event is posted: if posting fails, vEnterError must find a state other than
    // error, or a unit restarting out of the error state would not report the new failure to its
    // modules.
    psSrm->eState = SRM_STATE_INITIAL;
    KRAE_EVENT_STRUCT* psEvent =
        KRAE_hAllocateEvent(psSrm->hEventHandler, KRAE_EVENT_TYPE_INITIALIZE, nullptr, 0);
    if (psEvent == nullptr)
    {
        vEnterError(hSrm, psSrm, SRM_ERROR_EVENT);
    }
    else if (KRAE_bPostEvent(psEvent) != TRUE)
    {
        vEnterError(hSrm, psSrm, SRM_ERROR_POST);
    }
}

void vStop(SRM_OBJECT hSrm, SRM_STRUCT* psSrm)
{
    // Leaving the library's list needs the library lock. Without it the unit goes to the error
    // state and stays in the list; the task tears down only a unit that has reached the stopped
    // state.
    if (KRA_bLock() != TRUE)
    {
        vEnterError(hSrm, psSrm, SRM_ERROR_LIBRARY_LOCK);
        return;
    }
    (void)KRA_bRemoveSrm(hSrm);
    KRA_vUnlock();
    // Set after the list entry is gone, so that the teardown, which follows on this state, does
    // not leave the library with an entry for a destroyed unit.
    psSrm->eState = SRM_STATE_STOPPED;
}

// Makes the state changes and expects the unit's lock to be held. Stopped is final. Ready is
// accepted only from the initial state, so a unit in error needs a restart before it can become
// ready. Restart and stop are accepted from every state but stopped.
void vSetState(SRM_OBJECT hSrm, SRM_STRUCT* psSrm, int32_t n32Requested)
{
    const int32_t n32Current = psSrm->eState;
    if (n32Current == SRM_STATE_STOPPED)
    {
        return;
    }
    switch (n32Requested)
    {
    case SRM_REQUEST_RESTART:
        vRestart(hSrm, psSrm);
        break;
    case SRM_REQUEST_READY:
        if (n32Current == SRM_STATE_INITIAL)
        {
            // Set before the modules are attached: a failing attach changes the state to error,
            // and a later assignment here would overwrite that.
            psSrm->eState = SRM_STATE_READY;
            vAttachAll(hSrm, psSrm);
        }
        break;
    case SRM_REQUEST_STOP:
        vStop(hSrm, psSrm);
        break;
    case SRM_REQUEST_ERROR:
        // Entering the error state again posts nothing, so modules get one error message however
        // many failures follow.
        if (n32Current != SRM_STATE_ERROR)
        {
            psSrm->eState = SRM_STATE_ERROR;
            (void)bForEachEntry(psSrm,
                                [](SRM_MODULE_ENTRY_STRUCT* psEntry)
                                {
                                    (void)MODULE_bPostError(psEntry->hModule, MODULE_ERROR_UNIT);
                                    return true;
                                });
        }
        break;
    default:
        break;
    }
    // Compares with the state on entry, so a request that was ignored raises no event. If a
    // restart from ready fails, the nested call has already raised the event for the error state,
    // and setting the same bit again adds nothing. Callbacks hear of it at the next KRAU_bNotify.
    if (psSrm->eState != n32Current)
    {
        (void)KRAU_un32SetEvents(&psSrm->sCallbacks, SRM_EVENT_STATE);
    }
}

// With no acknowledgement pending and no module left, a releasing unit posts itself the stop.
void vContinueRelease(SRM_OBJECT hSrm, SRM_STRUCT* psSrm)
{
    // Called from each place that may complete a release: a counted acknowledgement, a removed
    // module and a late ready event. Outside a release it does nothing.
    if ((psSrm->un8Flags & SRM_FLAG_RELEASING) == 0)
    {
        return;
    }
    uint32_t un32Count = 0;
    if (!bModuleCount(psSrm, &un32Count))
    {
        vEnterError(hSrm, psSrm, SRM_ERROR_MODULE_LIST);
        return;
    }
    // Both conditions are needed, since a module's acknowledgement and its removal from the list
    // are separate events that can come in either order. The stop is posted rather than run here,
    // so the current event finishes first.
    if (psSrm->un16Pending == 0 && un32Count == 0 && !bPost(hSrm, KRAE_EVENT_TYPE_SHUTDOWN, nullptr, 0))
    {
        vEnterError(hSrm, psSrm, SRM_ERROR_POST);
    }
}

void vCountDown(SRM_OBJECT hSrm, SRM_STRUCT* psSrm)
{
    // The creation's reference is dropped only by the release itself: an acknowledgement that
    // comes while no release runs can never take it (a stray one would else end a later release
    // early or leave it waiting for ever).
    const uint16_t un16Floor = (psSrm->un8Flags & SRM_FLAG_RELEASING) != 0 ? 0 : 1;
    // With two attached modules the count is 3. The release request takes it to 2 and the two
    // acknowledgements to 1 and 0, at which point the stop may follow. Without a release the same
    // acknowledgements take it from 3 to 1, and any further one is ignored.
    if (psSrm->un16Pending > un16Floor)
    {
        --psSrm->un16Pending;
        vContinueRelease(hSrm, psSrm);
    }
}

// Restarts once every module has answered the end of an update.
void vRestartWhenAllAnswered(SRM_OBJECT hSrm, SRM_STRUCT* psSrm)
{
    // un8Live is 1 while a module still owes its answer. One such module is enough to keep
    // waiting; an empty list counts as all answered and restarts at once.
    bool bAllAnswered = true;
    (void)bForEachEntry(psSrm,
                        [&](SRM_MODULE_ENTRY_STRUCT* psEntry)
                        {
                            bAllAnswered = bAllAnswered && psEntry->un8Live == 0;
                            return bAllAnswered;
                        });
    if (bAllAnswered)
    {
        vSetState(hSrm, psSrm, SRM_REQUEST_RESTART);
    }
}

void vModulesDone(SRM_OBJECT hSrm, SRM_STRUCT* psSrm, KRA_OBJECT hModule)
{
    // An invalid handle stands for the unit as a whole and opens a restart round: each module is
    // marked as owing an answer and is asked for it. A valid handle is one module reporting, which
    // is either its answer in such a round or, outside one, a wish to be attached again.
    if (hModule == KRA_INVALID_OBJECT)
    {
        // Stays set until vStart finds or gets an open link, so module reports arriving in between
        // are taken as answers and do not attach a module to a link that is closing.
        psSrm->un8Flags |= SRM_FLAG_RESTARTING;
        bool bPosted = true;
        (void)bForEachEntry(psSrm,
                            [&](SRM_MODULE_ENTRY_STRUCT* psEntry)
                            {
                                psEntry->un8Live = 1;
                                bPosted = MODULE_bDecoderDone(psEntry->hModule, KRA_INVALID_OBJECT) == TRUE;
                                // The first failed request ends the walk. The unit then enters the
                                // error state instead of waiting for answers from modules that
                                // were not asked.
                                return bPosted;
                            });
        if (!bPosted)
        {
            vEnterError(hSrm, psSrm, SRM_ERROR_MODULE_LIST);
            return;
        }
        // Needed for a unit without modules: no answer would ever arrive to trigger the restart.
        vRestartWhenAllAnswered(hSrm, psSrm);
        return;
    }
    if ((psSrm->un8Flags & SRM_FLAG_RESTARTING) != 0)
    {
        (void)bForEachEntry(psSrm,
                            [&](SRM_MODULE_ENTRY_STRUCT* psEntry)
                            {
                                // Clears the mark of the answering module. With modules A and B
                                // both at 1, the answer of A leaves B at 1 and nothing happens;
                                // the answer of B then starts the restart. A handle that is not in
                                // the list changes no mark.
                                if (psEntry->hModule == hModule)
                                {
                                    psEntry->un8Live = 0;
                                    return false;
                                }
                                return true;
                            });
        vRestartWhenAllAnswered(hSrm, psSrm);
        return;
    }
    // Outside a restart round the module is simply attached again, which adds another
    // acknowledgement to the pending count. In any state but ready the report is dropped, since
    // vAttachAll attaches every listed module once the unit becomes ready.
    if (psSrm->eState == SRM_STATE_READY)
    {
        (void)bForEachEntry(psSrm,
                            [&](SRM_MODULE_ENTRY_STRUCT* psEntry)
                            {
                                if (psEntry->hModule == hModule)
                                {
                                    vAttachModule(hSrm, psSrm, psEntry);
                                    return false;
                                }
                                return true;
                            });
    }
}

// Runs for the first start and again after each restart. It opens the link but leaves the state
// alone; the unit becomes ready only when the link-ready event arrives.
void vStart(SRM_OBJECT hSrm, SRM_STRUCT* psSrm)
{
    // A unit on its way out must not open the link again, even if a restart had already queued
    // this event.
    if ((psSrm->un8Flags & SRM_FLAG_RELEASING) != 0)
    {
        return;
    }
    // A new start begins without the error code of the previous run.
    psSrm->eErrorCode = SRM_ERROR_NONE;
    (void)KRAU_un32TakeEvents(&psSrm->sCallbacks);
    // Created once and kept over restarts, so the modules stay listed and are attached again
    // without being added anew.
    if (psSrm->hModules == OSAL_INVALID_OBJECT_HDL)
    {
        char acName[KRAO_NAME_BUFFER_SIZE];
        (void)std::snprintf(acName, sizeof(acName), SRM_MODULE_LIST_FORMAT, psSrm->pacObjectName);
        if (OSAL_eLinkedListCreate(&psSrm->hModules, acName, n16CompareEntries, OSAL_LL_OPTION_LINEAR) !=
            OSAL_SUCCESS)
        {
            // Puts back the marker that the other methods test, so that none of them uses a handle
            // from a failed creation.
            psSrm->hModules = OSAL_INVALID_OBJECT_HDL;
            vEnterError(hSrm, psSrm, SRM_ERROR_SETUP);
            return;
        }
    }
    if (psSrm->un8LinkOpen != 0)
    {
        psSrm->un8Flags &= static_cast<uint8_t>(~SRM_FLAG_RESTARTING);
        return;
    }
    const MODULE_RADIO_OPERATIONS_STRUCT* psRadio = MODULE_psRadioOperations();
    // A glue without an attach operation counts as a failed attach. The event handler is passed
    // along so that the glue can send events to this unit.
    const bool bOpen = psRadio->bSrmAttach != nullptr &&
                       psRadio->bSrmAttach(hSrm, psSrm->pacUnitName, psSrm->pacDeviceName,
                                           &psSrm->un32DecoderMask, psSrm->hEventHandler) == TRUE;
    psSrm->un8LinkOpen = bOpen ? 1 : 0;
    if (bOpen)
    {
        psSrm->un8Flags &= static_cast<uint8_t>(~SRM_FLAG_RESTARTING);
    }
    else
    {
        vEnterError(hSrm, psSrm, SRM_ERROR_SETUP);
    }
}

void vRelease(SRM_OBJECT hSrm, SRM_STRUCT* psSrm, uintptr_t tValue)
{
    // Values below SRM_RELEASE_ACK ask for the release; the others are acknowledgements and go
    // straight to the countdown. A first request also reaches the countdown, where it drops the
    // reference taken at creation.
    if (tValue < SRM_RELEASE_ACK)
    {
        // Only the first request drops the creation's reference: a second one (the application
        // and the library both asking) must not count a MODULE's acknowledgement away.
        if ((psSrm->un8Flags & SRM_FLAG_RELEASING) != 0)
        {
            return;
        }
        // Must be set before vCountDown, which lets the count fall to 0 only while this flag is
        // set.
        psSrm->un8Flags |= SRM_FLAG_RELEASING;
        bool bPosted = true;
        (void)bForEachEntry(
            psSrm,
            [&](SRM_MODULE_ENTRY_STRUCT* psEntry)
            {
                // The post stands on the left of the && so that it runs for every module, even
                // after an earlier one has failed. Swapping the operands would leave the remaining
                // modules without their release message.
                bPosted = (MODULE_bPostRelease(psEntry->hModule, MODULE_RELEASE_UNIT) == TRUE) && bPosted;
                return true;
            });
        // A failed post is reported but does not end the release; the countdown below still takes
        // place.
        if (!bPosted)
        {
            vEnterError(hSrm, psSrm, SRM_ERROR_POST);
        }
    }
    vCountDown(hSrm, psSrm);
}

void vRemoveModule(SRM_OBJECT hSrm, SRM_STRUCT* psSrm, KRA_OBJECT hModule)
{
    // Walks the list itself because removal needs the entry's list handle as well as its data, and
    // bForEachEntry hands out only the data.
    OSAL_LL_ENTRY_OBJECT hFound = nullptr;
    SRM_MODULE_ENTRY_STRUCT* psFound = nullptr;
    if (psSrm->hModules != OSAL_INVALID_OBJECT_HDL)
    {
        void* pvData = nullptr;
        for (OSAL_LL_ENTRY_OBJECT hEntry = OSAL_hLinkedListFirst(psSrm->hModules, &pvData); hEntry != nullptr;
             hEntry = OSAL_hLinkedListNext(hEntry, &pvData))
        {
            auto* psEntry = static_cast<SRM_MODULE_ENTRY_STRUCT*>(pvData);
            if (psEntry != nullptr && psEntry->hModule == hModule)
            {
                hFound = hEntry;
                psFound = psEntry;
                break;
            }
        }
    }
    // A module that is not listed is treated as an error of the list, just like a removal that
    // fails.
    if (psFound == nullptr || OSAL_eLinkedListRemove(hFound) != OSAL_SUCCESS)
    {
        vEnterError(hSrm, psSrm, SRM_ERROR_MODULE_LIST);
    }
    else
    {
        // Freed only after it has left the list, and the module is told only then, so the unit no
        // longer refers to a module that has been allowed to go.
        KRAO_vDestroy(psFound);
        if (MODULE_bUnitStops(hModule) != TRUE)
        {
            vEnterError(hSrm, psSrm, SRM_ERROR_POST);
        }
    }
    // Runs on both paths, as this may have been the last module a release was waiting for.
    vContinueRelease(hSrm, psSrm);
}

// Releases what the stopped unit holds and ends its task (which destroys the unit).
void vTearDown(SRM_STRUCT* psSrm)
{
    if (psSrm->hModules != OSAL_INVALID_OBJECT_HDL)
    {
        void* pvData = nullptr;
        OSAL_LL_ENTRY_OBJECT hEntry = OSAL_hLinkedListFirst(psSrm->hModules, &pvData);
        // Starts from the first entry each time, because an entry that has been removed can no
        // longer be used to step to the next. Only the entry objects are destroyed here, not the
        // modules they refer to.
        while (hEntry != nullptr)
        {
            (void)OSAL_eLinkedListRemove(hEntry);
            KRAO_vDestroy(pvData);
            pvData = nullptr;
            hEntry = OSAL_hLinkedListFirst(psSrm->hModules, &pvData);
        }
        (void)OSAL_eLinkedListDelete(psSrm->hModules);
        psSrm->hModules = OSAL_INVALID_OBJECT_HDL;
    }
    KRAU_vDestroy(&psSrm->sCallbacks);
    // Set before the task is uninstalled: the handler drops any event that still reaches it, so
    // the destroyed list and callbacks are not used again.
    psSrm->un8TornDown = 1;
    KRAT_vUninstall(psSrm->hTask);
}

} // namespace

// =============================================================================================
// Interface table
// =============================================================================================

SRM_OBJECT SRM_hGet(const char* pacDeviceName, const char* pacUnitName, uint32_t un32EventMask,
                    KRAU_CALLBACK tnCallback, void* pvCallbackArg)
{
    if (pacDeviceName == nullptr || pacUnitName == nullptr || KRA_bIsInitialized() != TRUE)
    {
        return KRA_INVALID_OBJECT;
    }
    // Held until creation has finished, so that looking for an existing unit and adding the new
    // one form a single step. Two callers with the same names cannot both get past the search.
    // Every return below has to give the lock back.
    if (KRA_bLock() != TRUE)
    {
        return KRA_INVALID_OBJECT;
    }
    KRA_vSetSrmOperations(&SRM_LIBRARY_OPERATIONS);
    MODULE_vJoinRadioGlue();
    // A second request for the same device and unit name fails; it does not return the existing
    // unit.
    if (KRA_hFindSrm(pacDeviceName, pacUnitName) != KRA_INVALID_OBJECT)
    {
        KRA_vUnlock();
        return KRA_INVALID_OBJECT;
    }

    // Room for prefix, unit name, terminator, device name and terminator. For unit "U1" on device
    // "D1" this is 4 + 2 + 1 + 2 + 1 = 10 bytes, holding "SRM.U1" and "D1" one after the other.
    const size_t tNameSize =
        SRM_PREFIX_LENGTH + std::strlen(pacUnitName) + 1 + std::strlen(pacDeviceName) + 1;
    char acObjectName[KRAO_NAME_BUFFER_SIZE];
    (void)std::snprintf(acObjectName, sizeof(acObjectName), "%s%s", SRM_OBJECT_PREFIX, pacUnitName);
    // The names live directly behind the structure in the same object, so they need no separate
    // release and last exactly as long as the unit.
    SRM_OBJECT hSrm =
        KRAO_hCreate(acObjectName, sizeof(SRM_STRUCT) + tNameSize, KRA_INVALID_OBJECT, KRAO_OWN_LOCK);
    if (hSrm == KRA_INVALID_OBJECT)
    {
        KRA_vUnlock();
        return KRA_INVALID_OBJECT;
    }
    SRM_STRUCT* psSrm = psBody(hSrm);
    psSrm->pacNameBuffer = reinterpret_cast<char*>(psSrm + 1);
    (void)std::snprintf(psSrm->pacNameBuffer, tNameSize, SRM_NAME_FORMAT, pacUnitName, '\0', pacDeviceName);
    psSrm->pacObjectName = psSrm->pacNameBuffer;
    // All three names point into one buffer. For "SRM.U1" followed by "D1", the object name starts
    // at 0, the unit name at 4 and the device name at 6 + 1 = 7.
    psSrm->pacUnitName = psSrm->pacNameBuffer + SRM_PREFIX_LENGTH;
    psSrm->pacDeviceName = psSrm->pacNameBuffer + std::strlen(psSrm->pacNameBuffer) + 1;
    // The list is left to vStart in the unit's own task; until that has run, SRM_bAddModule
    // refuses modules.
    psSrm->hModules = OSAL_INVALID_OBJECT_HDL;
    psSrm->hLinkFile = nullptr;

    const KRA_RETURN_CODE_ENUM eTag =
        TAG_eGet(SRM_TAG_NAME, KRA_hConfigTag(), &psSrm->hTag, pacUnitName, TRUE);
    // A failed lock while getting the tag does not prevent the unit from being created; any other
    // failure does.
    const bool bTagOk = eTag == KRA_RETURN_CODE_SUCCESS || eTag == KRA_RETURN_CODE_LOCK_FAILED;
    // A null callback registers nothing; the list is still usable.
    const bool bListOk = bTagOk && (KRAU_bInitialize(&psSrm->sCallbacks, hSrm, 0, un32EventMask, tnCallback,
                                                     pvCallbackArg) == TRUE ||
                                    (tnCallback == nullptr && psSrm->sCallbacks.hEntries != nullptr));
    if (!bListOk)
    {
        // The callback list is destroyed only if its initialisation was attempted, which is
        // skipped when the tag failed.
        if (bTagOk)
        {
            KRAU_vDestroy(&psSrm->sCallbacks);
        }
        KRAO_vDestroy(hSrm);
        KRA_vUnlock();
        return KRA_INVALID_OBJECT;
    }
    // The creation's own reference. It must be in place before the task is installed, since the
    // task may handle events at once and vCountDown relies on it.
    psSrm->un16Pending = 1;
    const KRA_TASK_DESCRIPTOR_STRUCT sTask = {psSrm->pacObjectName,
                                              SRM_TASK_STACK,
                                              SRM_TASK_PRIORITY,
                                              SRM_TASK_OPTIONS,
                                              SRM_TASK_REPORT_SECONDS,
                                              SRM_TASK_QUEUE_DEPTH,
                                              0};
    // From here on the task can run alongside this function, so the fields below are written under
    // the unit's lock.
    const KRA_TASK_OBJECT hTask = KRAT_hInstall(hSrm, &sTask, SRM_bEventHandler, &psSrm->hEventHandler);
    if (hTask == KRA_INVALID_OBJECT)
    {
        KRAU_vDestroy(&psSrm->sCallbacks);
        KRAO_vDestroy(hSrm);
        KRA_vUnlock();
        return KRA_INVALID_OBJECT;
    }
    {
        SrmLock oLock(hSrm);
        if (!oLock.held())
        {
            // The task ended on its first events and took the unit with it.
            KRA_vUnlock();
            return KRA_INVALID_OBJECT;
        }
        psSrm->hTask = hTask;
    }
    if (KRA_bAddSrm(hSrm) != TRUE)
    {
        // The task runs: let it stop the unit the way a release does, without a list entry.
        {
            SrmLock oLock(hSrm);
            vDetachLink(psSrm, hSrm);
            // Set directly, because the stop request of vSetState would take the library lock and
            // remove a list entry that was not made. The inner scope gives the unit's lock back
            // before the library's.
            psSrm->eState = SRM_STATE_STOPPED;
            vTearDown(psSrm);
        }
        KRA_vUnlock();
        return KRA_INVALID_OBJECT;
    }
    KRA_vUnlock();
    return hSrm;
}

// Only posts the request and returns at once; the unit stops later in its own task, after its
// modules have acknowledged and left.
void SRM_vRelease(SRM_OBJECT hSrm)
{
    (void)SRM_bPostRelease(hSrm, SRM_RELEASE_APPLICATION);
}

SRM_STATE_ENUM SRM_eState(SRM_OBJECT hSrm)
{
    if (psValid(hSrm) == nullptr)
    {
        return SRM_STATE_INVALID;
    }
    // The unit may go between the check above and this lock, so a lock that is not obtained gives
    // the same result as an invalid handle.
    SrmLock oLock(hSrm);
    return oLock.held() ? static_cast<SRM_STATE_ENUM>(psBody(hSrm)->eState) : SRM_STATE_INVALID;
}

SRM_ERROR_CODE_ENUM SRM_eErrorCode(SRM_OBJECT hSrm)
{
    if (psValid(hSrm) == nullptr)
    {
        return SRM_ERROR_INVALID;
    }
    SrmLock oLock(hSrm);
    return oLock.held() ? static_cast<SRM_ERROR_CODE_ENUM>(psBody(hSrm)->eErrorCode) : SRM_ERROR_INVALID;
}

uint32_t SRM_tEventMask(SRM_OBJECT hSrm)
{
    if (psValid(hSrm) == nullptr)
    {
        return 0;
    }
    SrmLock oLock(hSrm);
    // A result of 0 can mean an invalid handle as well as no events.
    return oLock.held() ? KRAU_un32TakeEvents(&psBody(hSrm)->sCallbacks) : 0;
}

KRA_RETURN_CODE_ENUM SRM_eModifyRegisteredEventMask(SRM_OBJECT hSrm, uint32_t un32Mask, uint32_t un32Modifier)
{
    if (un32Modifier > KRAU_MASK_REMOVE)
    {
        return KRA_RETURN_CODE_INVALID_INPUT;
    }
    const SRM_VALUE_EVENT_STRUCT sValue = {un32Mask, un32Modifier};
    // Success means only that the change was queued. If the unit's task then cannot apply it, the
    // unit enters the error state with SRM_ERROR_MASK.
    return bPost(hSrm, KRAE_EVENT_TYPE_MODIFY_MASK, &sValue, sizeof(sValue)) ? KRA_RETURN_CODE_SUCCESS
                                                                             : KRA_RETURN_CODE_ERROR;
}

BOOLEAN SRM_bNotify(SRM_OBJECT hSrm, uint32_t un32Bits)
{
    // Passing a local is fine here and in the similar methods below, as bPost copies the payload
    // into the event before it returns.
    const SRM_VALUE_EVENT_STRUCT sValue = {un32Bits, 0};
    return bPost(hSrm, KRAE_EVENT_TYPE_NOTIFY, &sValue, sizeof(sValue)) ? TRUE : FALSE;
}

// Initialised by position, so the entries must keep the order of the members of
// SRM_INTERFACE_STRUCT.
const SRM_INTERFACE_STRUCT SRM = {SRM_hGet,       SRM_vRelease,   SRM_eState,
                                  SRM_eErrorCode, SRM_tEventMask, SRM_eModifyRegisteredEventMask,
                                  SRM_bNotify};

// =============================================================================================
// Operations for the library
// =============================================================================================

KRA_OBJECT SRM_hModuleFind(SRM_OBJECT hSrm, int16_t n16Index)
{
    // On success the MODULE is returned locked, and the caller has to unlock it. An unknown index
    // and a MODULE that can no longer be locked both give an invalid object.
    SRM_STRUCT* psSrm = psValid(hSrm);
    if (psSrm == nullptr)
    {
        return KRA_INVALID_OBJECT;
    }
    KRA_OBJECT hFound = KRA_INVALID_OBJECT;
    {
        SrmLock oLock(hSrm);
        if (!oLock.held())
        {
            return KRA_INVALID_OBJECT;
        }
        (void)bForEachEntry(psSrm,
                            [&](SRM_MODULE_ENTRY_STRUCT* psEntry)
                            {
                                hFound =
                                    psEntry->n16Index == n16Index ? psEntry->hModule : KRA_INVALID_OBJECT;
                                return hFound == KRA_INVALID_OBJECT;
                            });
    }
    // The MODULE is locked after the unit's lock is given back: the MODULE task takes the unit's
    // lock under its own (the glue reads the unit's context), so the other order could deadlock.
    return hFound != KRA_INVALID_OBJECT && KRAO_bLock(hFound, KRAO_LOCK_WAIT_FOREVER) == TRUE
               ? hFound
               : KRA_INVALID_OBJECT;
}

BOOLEAN SRM_bAddModule(SRM_OBJECT hSrm, KRA_OBJECT hModule, int16_t n16Index)
{
    // Works directly in the caller's thread under the unit's lock, unlike removal, which goes
    // through the unit's task.
    SRM_STRUCT* psSrm = psValid(hSrm);
    if (psSrm == nullptr || KRAO_bValid(hModule) != TRUE)
    {
        return FALSE;
    }
    SrmLock oLock(hSrm);
    // There is no list before the first start, and a stopped unit is about to destroy its own, so
    // both refuse the module.
    if (!oLock.held() || psSrm->hModules == OSAL_INVALID_OBJECT_HDL || psSrm->eState == SRM_STATE_STOPPED)
    {
        return FALSE;
    }
    auto* psEntry = static_cast<SRM_MODULE_ENTRY_STRUCT*>(
        KRAO_hCreate(SRM_MODULE_ENTRY_NAME, sizeof(SRM_MODULE_ENTRY_STRUCT), hSrm, 0));
    if (psEntry == nullptr)
    {
        return FALSE;
    }
    // The handle must be set before the entry is added, because the list's compare function reads
    // it to find the place.
    psEntry->hModule = hModule;
    psEntry->un8Live = 0;
    psEntry->n16Index = n16Index;
    OSAL_LL_ENTRY_OBJECT hEntry = nullptr;
    if (OSAL_eLinkedListAdd(psSrm->hModules, &hEntry, psEntry) != OSAL_SUCCESS)
    {
        KRAO_vDestroy(psEntry);
        return FALSE;
    }
    // A unit that is already ready attaches the newcomer at once; otherwise vAttachAll does so
    // when the unit becomes ready. A failed attach shows in the unit's state, while TRUE says that
    // the module is listed.
    if (psSrm->eState == SRM_STATE_READY)
    {
        vAttachModule(hSrm, psSrm, psEntry);
        (void)KRAU_bNotify(&psSrm->sCallbacks);
    }
    return TRUE;
}

BOOLEAN SRM_bRemoveModule(SRM_OBJECT hSrm, KRA_OBJECT hModule)
{
    const SRM_MODULE_EVENT_STRUCT sModule = {hModule};
    return bPost(hSrm, KRAE_EVENT_TYPE_REMOVE_MODULE, &sModule, sizeof(sModule)) ? TRUE : FALSE;
}

BOOLEAN SRM_bModulesDone(SRM_OBJECT hSrm, KRA_OBJECT hModule)
{
    // An invalid module handle is allowed here: vModulesDone takes it as the start of a restart
    // round.
    const SRM_MODULE_EVENT_STRUCT sModule = {hModule};
    return bPost(hSrm, KRAE_EVENT_TYPE_CHILDREN_DONE, &sModule, sizeof(sModule)) ? TRUE : FALSE;
}

BOOLEAN SRM_bReady(SRM_OBJECT hSrm, OSAL_FILE_OBJECT hLinkFile)
{
    const SRM_READY_EVENT_STRUCT sReady = {hLinkFile};
    return bPost(hSrm, KRAE_EVENT_TYPE_LINK_READY, &sReady, sizeof(sReady)) ? TRUE : FALSE;
}

BOOLEAN SRM_bPostRelease(SRM_OBJECT hSrm, uintptr_t tValue)
{
    const SRM_RELEASE_EVENT_STRUCT sRelease = {tValue};
    return bPost(hSrm, KRAE_EVENT_TYPE_RELEASE, &sRelease, sizeof(sRelease)) ? TRUE : FALSE;
}

BOOLEAN SRM_bPostEvent(SRM_OBJECT hSrm, uint32_t un32Type, const void* pvPayload, size_t tSize)
{
    // A size given with a null payload is ignored, as bPost would refuse the pair. The handler
    // casts the payload according to the type, so the caller must pass the structure that belongs
    // to un32Type.
    return bPost(hSrm, un32Type, pvPayload, pvPayload == nullptr ? 0 : tSize) ? TRUE : FALSE;
}

BOOLEAN SRM_bRadioContextSet(SRM_OBJECT hSrm, KRA_OBJECT hContext)
{
    SRM_STRUCT* psSrm = psValid(hSrm);
    if (psSrm == nullptr)
    {
        return FALSE;
    }
    SrmLock oLock(hSrm);
    if (!oLock.held())
    {
        return FALSE;
    }
    psSrm->hRadioContext = hContext;
    return TRUE;
}

KRA_OBJECT SRM_hRadioContext(SRM_OBJECT hSrm)
{
    SRM_STRUCT* psSrm = psValid(hSrm);
    if (psSrm == nullptr)
    {
        return KRA_INVALID_OBJECT;
    }
    SrmLock oLock(hSrm);
    return oLock.held() ? psSrm->hRadioContext : KRA_INVALID_OBJECT;
}

const char* SRM_pacDeviceName(SRM_OBJECT hSrm)
{
    const SRM_STRUCT* psSrm = psValid(hSrm);
    // Read without the lock because the names do not change after creation. The pointer leads into
    // the unit's own memory and must not be used once the unit is gone.
    return psSrm == nullptr ? nullptr : psSrm->pacDeviceName;
}

const char* SRM_pacUnitName(SRM_OBJECT hSrm)
{
    const SRM_STRUCT* psSrm = psValid(hSrm);
    return psSrm == nullptr ? nullptr : psSrm->pacUnitName;
}

TAG_OBJECT SRM_hTag(SRM_OBJECT hSrm)
{
    const SRM_STRUCT* psSrm = psValid(hSrm);
    return psSrm == nullptr ? nullptr : psSrm->hTag;
}

// =============================================================================================
// The unit's task
// =============================================================================================

void SRM_bEventHandler(KRA_OBJECT hSrm, KRAE_EVENT_STRUCT* psEvent)
{
    SRM_STRUCT* psSrm = psValid(hSrm);
    if (psSrm == nullptr)
    {
        return;
    }
    // Held for the whole event, so the methods called below can read and change the unit without
    // locking it themselves.
    SrmLock oLock(hSrm);
    if (!oLock.held() || psSrm->un8TornDown != 0)
    {
        return;
    }
    void* pvPayload = nullptr;
    const uint32_t un32Type = KRAE_eGetEvent(psEvent, &pvPayload);
    // Cast ahead for all types but read only in the cases whose payload has this structure.
    const auto* psValue = static_cast<const SRM_VALUE_EVENT_STRUCT*>(pvPayload);
    switch (un32Type)
    {
    case KRAE_EVENT_TYPE_INITIALIZE:
        vStart(hSrm, psSrm);
        break;
    case KRAE_EVENT_TYPE_LINK_READY:
        // A link that becomes ready during a release must not attach modules any more; the event
        // only serves to check whether the release can finish.
        if ((psSrm->un8Flags & SRM_FLAG_RELEASING) != 0)
        {
            vContinueRelease(hSrm, psSrm);
        }
        else
        {
            // Stored before the state changes, because becoming ready attaches the modules and
            // passes this handle to each of them.
            psSrm->hLinkFile = static_cast<const SRM_READY_EVENT_STRUCT*>(pvPayload)->hLinkFile;
            vSetState(hSrm, psSrm, SRM_REQUEST_READY);
        }
        break;
    case KRAE_EVENT_TYPE_CHILDREN_DONE:
        // Ignored during a release, so that a module's report cannot restart the unit or raise the
        // pending count again.
        if ((psSrm->un8Flags & SRM_FLAG_RELEASING) == 0)
        {
            vModulesDone(hSrm, psSrm, static_cast<const SRM_MODULE_EVENT_STRUCT*>(pvPayload)->hModule);
        }
        break;
    case KRAE_EVENT_TYPE_SHUTDOWN:
        // The link is closed before the stop so that the glue lets go of the unit while it still
        // exists.
        vDetachLink(psSrm, hSrm);
        vSetState(hSrm, psSrm, SRM_REQUEST_STOP);
        break;
    case KRAE_EVENT_TYPE_RELEASE:
        vRelease(hSrm, psSrm, static_cast<const SRM_RELEASE_EVENT_STRUCT*>(pvPayload)->tValue);
        break;
    case KRAE_EVENT_TYPE_NOTIFY:
        (void)KRAU_un32SetEvents(&psSrm->sCallbacks, psValue->un32Value);
        break;
    case KRAE_EVENT_TYPE_REMOVE_MODULE:
        vRemoveModule(hSrm, psSrm, static_cast<const SRM_MODULE_EVENT_STRUCT*>(pvPayload)->hModule);
        break;
    case KRAE_EVENT_TYPE_ERROR:
        psSrm->eErrorCode = static_cast<int32_t>(psValue->un32Value);
        vSetState(hSrm, psSrm, SRM_REQUEST_ERROR);
        break;
    case KRAE_EVENT_TYPE_MODIFY_MASK:
        if (KRAU_bModifyMask(&psSrm->sCallbacks, nullptr, nullptr, psValue->un32Value,
                             psValue->un32Modifier) != TRUE)
        {
            vEnterError(hSrm, psSrm, SRM_ERROR_MASK);
        }
        break;
    default:
        break;
    }
    (void)KRAU_bNotify(&psSrm->sCallbacks);
    // Comes after the notification above, so the callbacks can still learn of the stopped state
    // before the teardown destroys their list.
    if (psSrm->eState == SRM_STATE_STOPPED)
    {
        vTearDown(psSrm);
    }
}
