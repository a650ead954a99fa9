// The data-service manager's root, its task "DSM" and the requests it carries out.
#include "data/dsm.h"

#include <cstdio>
#include <cstring>

#include "link/vqr_framework.h"

// =============================================================================================
// Process-wide state
// =============================================================================================

namespace
{

// The manager of this process and its handler; read by posting functions on any task.
std::atomic<DATA_ROOT_STRUCT*> gpsRoot{nullptr};
// Held apart from gpsRoot so that posting can be cut off on its own: DATA_vUninitialize clears
// this first, while DATA_hRoot still returns the root until its parts are freed. Null makes
// DATA_hAllocateEvent, and with it each posting function here, fail.
std::atomic<KRAE_OBJECT> ghHandler{nullptr};

// The neighbouring modules' operations (plain data: trivially destructible).
DATA_PEERS_STRUCT gsPeers = {};
std::atomic<bool> gbPeersSet{false};

// Set on the DSM task while it dispatches an event.
thread_local bool tbDispatching = false;

// Names of the root and its lists.
constexpr const char* DATA_ROOT_NAME = "DATA";
constexpr const char* DATA_SERVICE_LIST_NAME = "DATA:MgrList";
constexpr const char* DATA_DECODER_LIST_NAME = "DATA:DS Subs";
constexpr const char* DATA_TIMED_LIST_NAME = "DATA:TimedEvents";
constexpr const char* DATA_DECODER_ENTRY_NAME = "DATA:Decoder";
constexpr const char* DATA_DECODER_SUBS_NAME = "DATA:DecoderSubs";

// The mode of the DMI-filter resend that clears every filter.
constexpr uint8_t DATA_DMI_FILTER_CLEAR = 0;
// Any change of the time of day (set, GMT offset, daylight saving).
constexpr uint32_t DATA_TIME_CHANGE_ANY = 7;

// Sets the flag for the duration of a dispatch.
struct DispatchMark
{
    // The destructor clears the flag instead of restoring an earlier value, so two marks must not
    // nest on one thread. DATA_vTaskHandler creates the single mark of a dispatch.
    DispatchMark() { tbDispatching = true; }
    ~DispatchMark() { tbDispatching = false; }
    DispatchMark(const DispatchMark&) = delete;
    DispatchMark& operator=(const DispatchMark&) = delete;
};

// Holds the root's lock for a scope.
class RootLock
{
  public:
    // A null root and a failed lock both give an object that holds nothing, so the user must ask
    // bLocked() before touching the root. The destructor unlocks only what was really locked.
    explicit RootLock(DATA_ROOT_STRUCT* psRoot)
        : mpsRoot(psRoot), mbLocked(psRoot != nullptr && KRAO_bLock(psRoot, KRAO_LOCK_WAIT_FOREVER) == TRUE)
    {
    }
    ~RootLock()
    {
        if (mbLocked)
        {
            KRAO_vUnlock(mpsRoot);
        }
    }
    RootLock(const RootLock&) = delete;
    RootLock& operator=(const RootLock&) = delete;
    bool bLocked() const { return mbLocked; }

  private:
    DATA_ROOT_STRUCT* mpsRoot;
    bool mbLocked;
};

} // namespace

// =============================================================================================
// Peers
// =============================================================================================

void DATA_vSetPeers(const DATA_PEERS_STRUCT* psPeers)
{
    // "DSM" reads the table with its root held; a change while it runs waits for that.
    DATA_ROOT_STRUCT* psRoot = gpsRoot.load();
    // Before DATA_hInitialize has stored a root there is nothing to lock, and the table is written
    // directly. That is the usual moment to set it, because DATA_hInitialize already uses
    // hDeviceCreate from it.
    const bool bLocked = psRoot != nullptr && KRAO_bLock(psRoot, KRAO_LOCK_WAIT_FOREVER) == TRUE;
    // A null argument empties the table instead of leaving the old one. The users of the table
    // test the operation for null before calling it, so an emptied table turns the peers off
    // rather than breaking calls.
    gsPeers = psPeers != nullptr ? *psPeers : DATA_PEERS_STRUCT{};
    gbPeersSet.store(psPeers != nullptr);
    if (bLocked)
    {
        KRAO_vUnlock(psRoot);
    }
}

// Returns the live table, not a copy: what it holds changes with the next DATA_vSetPeers. That
// function swaps the entries under the root's lock, so a reader needs the lock to see a consistent
// set.
const DATA_PEERS_STRUCT* DATA_psPeers(void)
{
    return &gsPeers;
}

// =============================================================================================
// Compare functions
// =============================================================================================

int16_t DATA_n16CompareUn32(void* pvA, void* pvB)
{
    // The values are compared, not subtracted, because a 32-bit difference does not fit the 16-bit
    // result: 65536 minus 0 would be cut to 0 and look equal.
    const uint32_t un32A = *static_cast<const uint32_t*>(pvA);
    const uint32_t un32B = *static_cast<const uint32_t*>(pvB);
    return un32A < un32B ? -1 : (un32A > un32B ? 1 : 0);
}

// Same result convention as the 32-bit compare. Subtraction would fail here too: 40000 minus 0 is
// above the int16_t maximum of 32767 and would turn negative, reversing the order.
int16_t DATA_n16CompareUn16(void* pvA, void* pvB)
{
    const uint16_t un16A = *static_cast<const uint16_t*>(pvA);
    const uint16_t un16B = *static_cast<const uint16_t*>(pvB);
    return un16A < un16B ? -1 : (un16A > un16B ? 1 : 0);
}

// Tells equal from different and gives no order, since any mismatch yields 1. It therefore suits
// linear searches, as in DATA_bIsRegistered and bSubscribed, and must not be used to keep a list
// sorted. The addresses are never followed, so a stale pointer can be looked up.
int16_t DATA_n16ComparePointer(void* pvA, void* pvB)
{
    return pvA == pvB ? 0 : 1;
}

// The service list is created with this compare. Order and equality come from tDsi alone, so two
// managers with the same tDsi count as equal in a list that is also created with
// OSAL_LL_OPTION_UNIQUE. tDsi must not change while a manager is listed.
int16_t DATA_n16CompareServiceDsi(void* pvA, void* pvB)
{
    const uint32_t un32A = static_cast<const DATA_MANAGER_STRUCT*>(pvA)->tDsi;
    const uint32_t un32B = static_cast<const DATA_MANAGER_STRUCT*>(pvB)->tDsi;
    return un32A < un32B ? -1 : (un32A > un32B ? 1 : 0);
}

namespace
{

// Decoder entries are ordered by their decoder handle (the first word).
int16_t n16CompareDecoder(void* pvA, void* pvB)
{
    // Both arguments are read through one dereference, so each may be an entry whose first member
    // is the decoder pointer or just the address of a pointer variable; psFindDecoder passes the
    // latter as its key. pvDecoder must stay the first member of the entry. The conversion to
    // integers gives unrelated pointers a usable order.
    const uintptr_t tA = reinterpret_cast<uintptr_t>(*static_cast<void* const*>(pvA));
    const uintptr_t tB = reinterpret_cast<uintptr_t>(*static_cast<void* const*>(pvB));
    return tA < tB ? -1 : (tA > tB ? 1 : 0);
}

} // namespace

// =============================================================================================
// Root lookup, events and posting
// =============================================================================================

DATA_ROOT_STRUCT* DATA_hRoot(void)
{
    // A snapshot taken without the lock. A caller that goes on to use the root has to lock it;
    // DATA_hCallLocked does both in one step.
    return gpsRoot.load();
}

// The flag is thread-local, so a caller on another task reads its own copy, which stays false
// however busy the DSM is. On the DSM it is TRUE only between the start and the end of a dispatch.
BOOLEAN DATA_bOnDsmTask(void)
{
    return tbDispatching ? TRUE : FALSE;
}

KRAE_EVENT_STRUCT* DATA_hAllocateEvent(uint32_t un32Type, uint32_t un32Flags, void** ppvPayload)
{
    // Cleared before anything can fail, so a caller that looks at the payload after a null event
    // finds null and not an old pointer.
    if (ppvPayload != nullptr)
    {
        *ppvPayload = nullptr;
    }
    KRAE_OBJECT hHandler = ghHandler.load();
    // Null before DATA_hInitialize has finished and again from the start of DATA_vUninitialize.
    // Posts in those phases fail quietly, and the caller keeps whatever it wanted to send.
    if (hHandler == nullptr)
    {
        return nullptr;
    }
    // The event layer never lets the handler's own task wait on its own full queue, so a post
    // from a callback fails instead of hanging the DSM.
    return KRAE_hAllocateEvent(hHandler, un32Type, ppvPayload, un32Flags);
}

// Builds a request event that is not yet posted. The caller fills uArgs through *ppsRequest and
// then posts the event. On failure *ppsRequest is left as it was, which is why the callers here
// start it at null and test the event.
KRAE_EVENT_STRUCT* DATA_hAllocateRequest(uint32_t un32Code, DATA_MANAGER_STRUCT* psManager,
                                         uint32_t un32Flags, DATA_REQUEST_STRUCT** ppsRequest)
{
    void* pvPayload = nullptr;
    KRAE_EVENT_STRUCT* psEvent = DATA_hAllocateEvent(KRAE_EVENT_TYPE_DATA_REQUEST, un32Flags, &pvPayload);
    if (psEvent == nullptr || pvPayload == nullptr)
    {
        return nullptr;
    }
    auto* psRequest = static_cast<DATA_REQUEST_STRUCT*>(pvPayload);
    // Arguments a caller leaves alone must read as 0 or null. vRequest depends on this, for
    // example in DATA_REQ_SET_DMIS, where a bFreeItems that is not 1 means there is no separate
    // block to free.
    std::memset(psRequest, 0, sizeof(*psRequest));
    psRequest->eCode = un32Code;
    psRequest->psManager = psManager;
    *ppsRequest = psRequest;
    return psEvent;
}

// Posts a request whose argument fits one pointer, or one of the two that are copied by value.
// TRUE means the request is queued, not that it was carried out: vRequest may still ignore it when
// the service has gone by then.
BOOLEAN DATA_bPostRequest(DATA_MANAGER_STRUCT* psManager, uint32_t un32Code, void* pvArgument)
{
    // A position travels by value with its own time stamp and is posted by
    // DATA_bPostDevicePosition. The check refuses that code, 19, and everything above it; 18 still
    // passes.
    if (un32Code >= DATA_REQ_DEVICE_POSITION)
    {
        return FALSE;
    }
    // For these two codes pvArgument is the address of a structure whose contents are copied into
    // the event, so the caller may pass a local variable. For them a null argument is an error;
    // for the others it is an ordinary value.
    const bool bCopy = un32Code == DATA_REQ_ENABLE_PRODUCT || un32Code == DATA_REQ_START_TIMER;
    if (bCopy && pvArgument == nullptr)
    {
        return FALSE;
    }
    DATA_REQUEST_STRUCT* psRequest = nullptr;
    KRAE_EVENT_STRUCT* psEvent = DATA_hAllocateRequest(un32Code, psManager, 0, &psRequest);
    if (psEvent == nullptr)
    {
        return FALSE;
    }
    if (bCopy)
    {
        // One size serves both codes, so DATA_TIMER_REQUEST_STRUCT and DATA_PRODUCT_REQUEST_STRUCT
        // must stay the same size. If one grows, this copy has to choose the size by code.
        std::memcpy(&psRequest->uArgs, pvArgument, sizeof(DATA_PRODUCT_REQUEST_STRUCT));
    }
    else
    {
        // Just the pointer value travels. What it points to must live until the DSM has handled
        // the request. Some codes use the value itself: DATA_REQ_ERROR, DATA_REQ_DISABLE_PRODUCT
        // and DATA_REQ_PRODUCT_FAILED cast it back to a 32-bit number.
        psRequest->uArgs.pvArgument = pvArgument;
    }
    return KRAE_bPostEvent(psEvent);
}

BOOLEAN DATA_bPostServiceRequest(DATA_SERVICE_OBJECT hService, uint32_t un32Code, void* pvArgument)
{
    // The handle is tested before it is turned into a manager. This covers the moment of posting;
    // a service removed while the request waits in the queue is caught by the registration check
    // in vRequest.
    if (DATA_bIsHandleSet(hService) != TRUE)
    {
        return FALSE;
    }
    return DATA_bPostRequest(DATA_hManager(hService), un32Code, pvArgument);
}

BOOLEAN DATA_bAttachModule(const char* pacDeviceName, void* pvModule, void* pvConnection)
{
    // The request carries the name as a STRING that it owns. Up to a successful post this function
    // must destroy it on each way out; afterwards vAttach either stores it in the root or destroys
    // it. The module's hold is not released here on failure, so it stays with the caller.
    STRING_OBJECT hDevice = STRING_hCreate(pacDeviceName, 0);
    if (hDevice == nullptr)
    {
        return FALSE;
    }
    DATA_REQUEST_STRUCT* psRequest = nullptr;
    KRAE_EVENT_STRUCT* psEvent = DATA_hAllocateRequest(DATA_REQ_ATTACH_MODULE, nullptr, 0, &psRequest);
    if (psEvent == nullptr)
    {
        STRING_vDestroy(hDevice);
        return FALSE;
    }
    psRequest->uArgs.sAttach.hDevice = hDevice;
    psRequest->uArgs.sAttach.pvModule = pvModule;
    psRequest->uArgs.sAttach.pvConnection = pvConnection;
    if (KRAE_bPostEvent(psEvent) != TRUE)
    {
        // A failed post frees the event but not what it carried.
        STRING_vDestroy(hDevice);
        return FALSE;
    }
    return TRUE;
}

BOOLEAN DATA_bDetachModule(void* pvModule)
{
    DATA_REQUEST_STRUCT* psRequest = nullptr;
    KRAE_EVENT_STRUCT* psEvent = DATA_hAllocateRequest(DATA_REQ_DETACH_MODULE, nullptr, 0, &psRequest);
    if (psEvent == nullptr)
    {
        return FALSE;
    }
    // vDetach compares this pointer with the attached module and does nothing else with it, so a
    // detach for some other module has no effect.
    psRequest->uArgs.sDetach.pvModule = pvModule;
    return KRAE_bPostEvent(psEvent);
}

BOOLEAN DATA_bPostDevicePosition(const OSAL_FIXED_OBJECT_STRUCT* psLatitude,
                                 const OSAL_FIXED_OBJECT_STRUCT* psLongitude)
{
    if (psLatitude == nullptr || psLongitude == nullptr)
    {
        return FALSE;
    }
    // The stamp is taken when the position is posted, not when it is handled, so vDevicePosition
    // can recognise a late one. Uptime is used because setting the time of day does not move it.
    uint32_t un32Seconds = 0;
    uint16_t un16Milliseconds = 0;
    if (OSAL_eTimeGetUptime(&un32Seconds, &un16Milliseconds) != OSAL_SUCCESS)
    {
        return FALSE;
    }
    // Main-queue allocations wait for a free message (except on the DSM itself): the "wait for
    // a free message" allocation of a position.
    DATA_REQUEST_STRUCT* psRequest = nullptr;
    KRAE_EVENT_STRUCT* psEvent = DATA_hAllocateRequest(DATA_REQ_DEVICE_POSITION, nullptr, 0, &psRequest);
    if (psEvent == nullptr)
    {
        return FALSE;
    }
    psRequest->uArgs.sPosition.sLatitude = *psLatitude;
    psRequest->uArgs.sPosition.sLongitude = *psLongitude;
    psRequest->uArgs.sPosition.un32Seconds = un32Seconds;
    psRequest->uArgs.sPosition.un16Milliseconds = un16Milliseconds;
    return KRAE_bPostEvent(psEvent);
}

BOOLEAN DATA_bPostDeviceLocation(DATA_SERVICE_OBJECT hService, void* pvDistance)
{
    // Once posted, the request owns the distance: vRequest hands it to the result-list support or
    // destroys it. When this returns FALSE nothing has taken it and the caller still has to free
    // it.
    return DATA_bPostServiceRequest(hService, DATA_REQ_DEVICE_RADIUS, pvDistance);
}

DATA_MANAGER_STRUCT* DATA_hCallLocked(DATA_MANAGER_STRUCT* (*tnFunction)(DATA_ROOT_STRUCT*, void*),
                                      void* pvArg)
{
    // Runs tnFunction while the root is locked, so it sees no half-done dispatch. The lock is gone
    // when the returned manager reaches the caller. Null has several meanings: no root, no
    // function, no lock, or a null result from the function itself.
    DATA_ROOT_STRUCT* psRoot = gpsRoot.load();
    if (psRoot == nullptr || tnFunction == nullptr)
    {
        return nullptr;
    }
    RootLock sLock(psRoot);
    if (!sLock.bLocked())
    {
        return nullptr;
    }
    return tnFunction(psRoot, pvArg);
}

BOOLEAN DATA_bIsRegistered(DATA_ROOT_STRUCT* psRoot, DATA_MANAGER_STRUCT* psManager)
{
    // Looks for the address in the service list without reading through psManager. That makes it
    // usable on a manager pointer from an old request whose record may already be freed. The
    // root's lock must be held, or the answer can be out of date at once.
    if (psRoot == nullptr || psManager == nullptr || psRoot->hServiceList == nullptr)
    {
        return FALSE;
    }
    OSAL_LL_ENTRY_OBJECT hEntry = OSAL_INVALID_LL_ENTRY_OBJECT;
    return OSAL_eLinkedListLinearSearch(psRoot->hServiceList, &hEntry, DATA_n16ComparePointer, psManager) ==
                   OSAL_SUCCESS
               ? TRUE
               : FALSE;
}

// =============================================================================================
// Initialisation and uninitialisation
// =============================================================================================

namespace
{

// Frees a decoder entry with its subscriber list.
void vFreeDecoderEntry(DATA_DECODER_ENTRY_STRUCT* psEntry)
{
    // The list refers to managers it does not own, so its entries go without a release function.
    // The decoder entry itself must already be out of the decoder list, or never have got in,
    // before it is freed here.
    if (psEntry->hSubscribers != nullptr)
    {
        (void)OSAL_eLinkedListRemoveAll(psEntry->hSubscribers, nullptr);
        (void)OSAL_eLinkedListDelete(psEntry->hSubscribers);
    }
    OSAL_vLinkedListMemoryFree(psEntry);
}

// Gives vFreeDecoderEntry the signature that OSAL_eLinkedListRemoveAll expects of a release
// function.
void vReleaseDecoderEntry(void* pvData)
{
    vFreeDecoderEntry(static_cast<DATA_DECODER_ENTRY_STRUCT*>(pvData));
}

// Frees the root's own parts (lists, DEVICE, time notification); the root itself stays.
void vFreeRootParts(DATA_ROOT_STRUCT* psRoot)
{
    // Also runs on a root that DATA_hInitialize could only build in part, hence the test before
    // each part. Decoder entries and timed events refer to managers, so both lists are emptied
    // before the services are freed. A list handle is cleared only when its delete succeeded.
    if (psRoot->hDecoderList != nullptr)
    {
        (void)OSAL_eLinkedListRemoveAll(psRoot->hDecoderList, vReleaseDecoderEntry);
        if (OSAL_eLinkedListDelete(psRoot->hDecoderList) == OSAL_SUCCESS)
        {
            psRoot->hDecoderList = nullptr;
        }
    }
    if (psRoot->hTimedEventList != nullptr)
    {
        // Null in place of a manager because the events of all services go here. vRemove passes
        // the one service whose events it wants freed.
        DATA_vFreeTimedEvents(psRoot, nullptr);
        if (OSAL_eLinkedListDelete(psRoot->hTimedEventList) == OSAL_SUCCESS)
        {
            psRoot->hTimedEventList = nullptr;
        }
    }
    if (psRoot->hServiceList != nullptr)
    {
        // Services still registered are freed with the manager: nothing they hold may leak.
        DATA_MANAGER_STRUCT* psManager = nullptr;
        // Each pass takes the first entry again, because the entry just handled has been removed
        // and its manager freed; stepping on from it would read freed memory.
        while (OSAL_hLinkedListFirst(psRoot->hServiceList, reinterpret_cast<void**>(&psManager)) != nullptr &&
               psManager != nullptr)
        {
            (void)OSAL_eLinkedListRemove(psManager->hListEntry);
            psManager->hListEntry = nullptr;
            if (psManager->hDemux != nullptr && gsPeers.vDestroy != nullptr)
            {
                // The demultiplexer goes while its manager still exists, and the handle is then
                // cleared so that DATA_vFreeService does not meet a dead one.
                gsPeers.vDestroy(psManager->hDemux);
            }
            psManager->hDemux = nullptr;
            DATA_vFreeService(psManager);
            // Reset so that the loop condition judges what the next call delivers and not the
            // pointer just freed. An entry without data then ends the loop.
            psManager = nullptr;
        }
        if (OSAL_eLinkedListDelete(psRoot->hServiceList) == OSAL_SUCCESS)
        {
            psRoot->hServiceList = nullptr;
        }
    }
    if (psRoot->hPayloadContext != nullptr && gsPeers.vDestroyDataContext != nullptr)
    {
        gsPeers.vDestroyDataContext(psRoot->hPayloadContext);
    }
    psRoot->hPayloadContext = nullptr;
    if (psRoot->hLinkDevice != nullptr)
    {
        STRING_vDestroy(psRoot->hLinkDevice);
        psRoot->hLinkDevice = nullptr;
    }
    if (psRoot->hDevice != nullptr && gsPeers.vDeviceDestroy != nullptr)
    {
        gsPeers.vDeviceDestroy(psRoot->hDevice);
    }
    psRoot->hDevice = nullptr;
    // The handle is kept when unregistering fails. A notification that still arrives does no harm:
    // both callers get here with ghHandler null, so the post in vTimeSet finds no handler.
    if (psRoot->hTimeNotification != nullptr &&
        OSAL_eTimeSetUnRegisterNotification(psRoot->hTimeNotification) == OSAL_SUCCESS)
    {
        psRoot->hTimeNotification = nullptr;
    }
    psRoot->bDiscoveryRead = 0;
}

} // namespace

// Creates the one root of the process and starts its task. phEventHandler is required, phDevice
// may be null. Both outputs are null unless the call succeeds, and a call made while a root exists
// returns null and leaves that root alone.
DATA_ROOT_STRUCT* DATA_hInitialize(KRAE_OBJECT* phEventHandler, KRA_OBJECT* phDevice)
{
    if (phEventHandler == nullptr)
    {
        return nullptr;
    }
    *phEventHandler = nullptr;
    if (phDevice != nullptr)
    {
        *phDevice = nullptr;
    }
    if (gpsRoot.load() != nullptr)
    {
        return nullptr;
    }
    // Created locked by this task; the install hands the lock level to "DSM".
    auto* psRoot = static_cast<DATA_ROOT_STRUCT*>(
        KRAO_hCreate(DATA_ROOT_NAME, sizeof(DATA_ROOT_STRUCT), KRA_INVALID_OBJECT, KRAO_OWN_LOCK));
    if (psRoot == nullptr)
    {
        return nullptr;
    }
    // The chain stops at the first list that cannot be created, and vFreeRootParts then clears
    // away those made before it.
    bool bMade =
        OSAL_eLinkedListCreate(&psRoot->hServiceList, DATA_SERVICE_LIST_NAME, DATA_n16CompareServiceDsi,
                               OSAL_LL_OPTION_UNIQUE | OSAL_LL_OPTION_LINEAR) == OSAL_SUCCESS &&
        OSAL_eLinkedListCreate(&psRoot->hDecoderList, DATA_DECODER_LIST_NAME, n16CompareDecoder,
                               OSAL_LL_OPTION_UNIQUE | OSAL_LL_OPTION_EMBEDDED | OSAL_LL_OPTION_LINEAR) ==
            OSAL_SUCCESS &&
        OSAL_eLinkedListCreate(&psRoot->hTimedEventList, DATA_TIMED_LIST_NAME, nullptr,
                               OSAL_LL_OPTION_EMBEDDED | OSAL_LL_OPTION_LINEAR) == OSAL_SUCCESS;
    // The device is optional: without hDeviceCreate the root runs with a null hDevice, which
    // vDevicePosition allows for. When the operation exists, a null result makes the whole
    // initialisation fail.
    if (bMade && gsPeers.hDeviceCreate != nullptr)
    {
        psRoot->hDevice = gsPeers.hDeviceCreate(psRoot);
        bMade = psRoot->hDevice != nullptr;
    }
    if (bMade)
    {
        // Comes last because the new task may dispatch as soon as it can lock the root, and by
        // then the lists and the device must be in place.
        psRoot->hTask =
            KRAT_hInstall(psRoot, &DATA_TASK_DESCRIPTOR, DATA_vTaskHandler, &psRoot->hEventHandler);
        bMade = psRoot->hTask != nullptr;
    }
    if (!bMade)
    {
        // On this path the lock level is still held here, so it is given back before the root is
        // destroyed. gpsRoot was never set, so no other task can have found this root through it.
        vFreeRootParts(psRoot);
        KRAO_vUnlock(psRoot);
        KRAO_vDestroy(psRoot);
        return nullptr;
    }
    // The handler is published before the root, so whoever can already see the root can also post
    // to it. There is no unlock on this path, since the lock has passed to the task.
    ghHandler.store(psRoot->hEventHandler);
    gpsRoot.store(psRoot);
    *phEventHandler = psRoot->hEventHandler;
    if (phDevice != nullptr)
    {
        *phDevice = psRoot->hDevice;
    }
    return psRoot;
}

void DATA_vUninitialize(DATA_ROOT_STRUCT* psRoot)
{
    // Waiting for the lock also waits for a dispatch in progress to finish, because
    // DATA_vTaskHandler holds it throughout. A null root or a failed lock leaves everything as it
    // is.
    if (psRoot == nullptr || KRAO_bLock(psRoot, KRAO_LOCK_WAIT_FOREVER) != TRUE)
    {
        return;
    }
    // Copied out because the root may no longer be read once it is unlocked below, while the
    // uninstall still needs the task.
    KRA_TASK_OBJECT hTask = psRoot->hTask;
    psRoot->hTask = nullptr;
    // No new posts reach the handler from here on.
    ghHandler.store(nullptr);
    // The services' demultiplexers find their manager through the root while they are freed, so
    // the root stays visible (and locked) until its parts are gone; else they outlive it.
    vFreeRootParts(psRoot);
    gpsRoot.store(nullptr);
    // Unlocked before the uninstall: the task waits for this lock without limit, so an event it
    // has already taken from its queue could not finish while the lock is held here.
    KRAO_vUnlock(psRoot);
    // The task destroys its handler, itself and the root when it ends.
    KRAT_vUninstall(hTask);
}

// =============================================================================================
// Requests
// =============================================================================================

namespace
{

// Walks the service list; the function gets each manager. New entries added during the walk
// are visited too; nothing is removed during a walk.
template <typename F> void vForEachService(DATA_ROOT_STRUCT* psRoot, F fFunction)
{
    void* pvData = nullptr;
    // The next entry is looked up after the function has returned, so the entry it was given must
    // still be in the list then. This is one reason why removing a service is a posted request and
    // not a direct call.
    for (OSAL_LL_ENTRY_OBJECT hEntry = OSAL_hLinkedListFirst(psRoot->hServiceList, &pvData);
         hEntry != nullptr; hEntry = OSAL_hLinkedListNext(hEntry, &pvData))
    {
        if (pvData != nullptr)
        {
            fFunction(static_cast<DATA_MANAGER_STRUCT*>(pvData));
        }
    }
}

// Posts event 8 to the DSM itself, after everything queued.
void vPostShutdown(DATA_ROOT_STRUCT* psRoot)
{
    (void)KRAE_bPostSimpleEvent(psRoot->hEventHandler, KRAE_EVENT_TYPE_SHUTDOWN, KRAE_ALLOC_FLAG_LOW);
}

// Steps 3 to 6 of a start: connect, subscribe the DSIs, READY for a service without DSI.
void vConnectStep(DATA_ROOT_STRUCT* psRoot, DATA_MANAGER_STRUCT* psManager)
{
    // TRUE ends the step here. Nothing is lost by that, because vAttach and DATA_REQ_TIME_SET run
    // this step again for each registered service.
    if (DATA_bConnectService(psRoot, psManager) == TRUE)
    {
        return;
    }
    bool bWalkFailed = false;
    uint32_t un32Refs = 0;
    // A missing list or a failed count is an error of the service. A list that exists and is empty
    // is not: it marks a service without DSIs, which becomes READY further down.
    if (psManager->hDsiList == nullptr ||
        OSAL_eLinkedListItems(psManager->hDsiList, &un32Refs) != OSAL_SUCCESS)
    {
        bWalkFailed = true;
    }
    else
    {
        void* pvData = nullptr;
        for (OSAL_LL_ENTRY_OBJECT hEntry = OSAL_hLinkedListFirst(psManager->hDsiList, &pvData);
             hEntry != nullptr; hEntry = OSAL_hLinkedListNext(hEntry, &pvData))
        {
            auto* psRef = static_cast<DATA_DSI_REF_STRUCT*>(pvData);
            // Since the step can run several times for one service, it takes only references still
            // in DATA_STATE_INVALID. One that was added or has failed in an earlier run is left
            // alone and not added twice.
            if (psRef == nullptr || psRef->un32State != DATA_STATE_INVALID)
            {
                continue;
            }
            psRef->un32State = DATA_STATE_INITIAL;
            // Without the operation or without a demultiplexer the result is an error, so the
            // reference ends in DATA_STATE_ERROR instead of waiting in INITIAL for data that
            // cannot come.
            const KRA_RETURN_CODE_ENUM eResult =
                (gsPeers.eAddDsi != nullptr && psManager->hDemux != nullptr)
                    ? gsPeers.eAddDsi(psManager->hDemux, psRef->un16Dsi, psRef->un32AuBufferSize,
                                      psRef->bAllDmis)
                    : KRA_RETURN_CODE_ERROR;
            if (eResult != KRA_RETURN_CODE_SUCCESS)
            {
                psRef->un32State = DATA_STATE_ERROR;
                if (psManager->vDsiStateCallback != nullptr)
                {
                    // The new state is already in the reference; the last argument is the state it
                    // came from.
                    psManager->vDsiStateCallback(psRoot, psManager, psRef, DATA_STATE_INITIAL);
                }
            }
        }
    }
    // The test for DATA_STATE_INITIAL makes this happen once: when a later attach or time change
    // repeats the step, the service is READY already and is neither notified nor offered the
    // decoders again.
    if (!bWalkFailed && un32Refs == 0 && psManager->eState == DATA_STATE_INITIAL &&
        psRoot->hPayloadContext != nullptr)
    {
        DATA_vNotifyState(psManager, DATA_STATE_READY, DATA_ERROR_NONE);
        // vAddDecoder tells only services that are READY at that moment, so decoders that came
        // earlier have to be offered now, after the change to READY.
        DATA_vOfferDecoders(psRoot, psManager);
    }
    if (bWalkFailed)
    {
        // The products fail first, so that their states are settled when the service learns of its
        // own error.
        DATA_vFailProducts(psManager);
        DATA_vNotifyState(psManager, DATA_STATE_ERROR, DATA_ERROR_DSI_FAILURE);
    }
}

// Request 0.
void vStart(DATA_ROOT_STRUCT* psRoot, DATA_MANAGER_STRUCT* psManager)
{
    // The value is kept in the root and shared by the services. It stays 0 when the file cannot be
    // opened or the reading fails, so the next service that asks for it tries again; the start
    // itself goes on either way.
    if (psManager->bReadDiscovery == 1 && psRoot->bDiscoveryRead == 0)
    {
        OSAL_FILE_OBJECT hFile = OSAL_hFopen(static_cast<const char*>(psManager->hDeviceName), "discovery");
        if (hFile != nullptr)
        {
            psRoot->bDiscoveryRead =
                (gsPeers.bReadDiscoveryValue != nullptr && gsPeers.bReadDiscoveryValue(hFile) == TRUE) ? 1
                                                                                                       : 0;
            (void)OSAL_iFclose(hFile);
        }
    }
    // Must precede the connect step, which moves a service without DSIs to READY only from
    // DATA_STATE_INITIAL.
    DATA_vNotifyState(psManager, DATA_STATE_INITIAL, DATA_ERROR_NONE);
    vConnectStep(psRoot, psManager);
}

// Request 1.
void vError(DATA_ROOT_STRUCT* psRoot, DATA_MANAGER_STRUCT* psManager, uint32_t un32Code)
{
    // With a manager the error concerns that service alone, and its filters are cleared before it
    // is told. Without one it concerns every registered service, and the filters are left as they
    // are.
    if (psManager != nullptr)
    {
        if (psManager->hDemux != nullptr && gsPeers.eResendDmiFilters != nullptr)
        {
            (void)gsPeers.eResendDmiFilters(psManager->hDemux, DATA_DSI_ALL, DATA_DMI_FILTER_CLEAR);
        }
        DATA_vFailProducts(psManager);
        DATA_vNotifyState(psManager, DATA_STATE_ERROR, un32Code);
        return;
    }
    if (un32Code == DATA_ERROR_LINK_FAILURE)
    {
        // Set only by a link failure that names no service. vShutdown clears it again once the
        // failed link's module has been released.
        psRoot->bLinkFailed = 1;
    }
    vForEachService(psRoot,
                    [un32Code](DATA_MANAGER_STRUCT* psService)
                    {
                        DATA_vFailProducts(psService);
                        DATA_vNotifyState(psService, DATA_STATE_ERROR, un32Code);
                    });
}

// Releases a module's child hold.
void vReleaseModule(void* pvModule)
{
    if (pvModule != nullptr && gsPeers.bModuleChildReleased != nullptr)
    {
        (void)gsPeers.bModuleChildReleased(pvModule, DATA_HOLDER_ID);
    }
}

// Request 3.
void vAttach(DATA_ROOT_STRUCT* psRoot, DATA_REQUEST_STRUCT* psRequest)
{
    // The request brings two things that need an owner: the device name and a child hold on the
    // module. Each way out of this function must either store both in the root or give both back;
    // a new early return has to do the same.
    STRING_OBJECT hDevice = psRequest->uArgs.sAttach.hDevice;
    void* pvModule = psRequest->uArgs.sAttach.pvModule;
    if (pvModule == nullptr)
    {
        if (hDevice != nullptr)
        {
            STRING_vDestroy(hDevice);
        }
        return;
    }
    if (hDevice == nullptr)
    {
        vReleaseModule(pvModule);
        return;
    }
    // There is one link at a time. Since hLinkModule is cleared by vShutdown and not by vDetach, a
    // new module is also refused while a detached one waits for its last service to go.
    if (psRoot->hLinkModule != nullptr)
    {
        STRING_vDestroy(hDevice);
        vReleaseModule(pvModule);
        return;
    }
    if (psRoot->hPayloadContext == nullptr && gsPeers.hCreateDataContext != nullptr)
    {
        psRoot->hPayloadContext = gsPeers.hCreateDataContext(psRoot, psRequest->uArgs.sAttach.pvConnection);
    }
    // Reached when the context could not be created or no operation exists for it. Nothing has
    // been stored in the root yet, so a later attach starts afresh.
    if (psRoot->hPayloadContext == nullptr)
    {
        STRING_vDestroy(hDevice);
        vReleaseModule(pvModule);
        return;
    }
    // From here the root owns the name and the module's hold, and vShutdown gives them back. The
    // fields are filled before the walk, because the connect step works from the root.
    psRoot->bLinkAttached = 1;
    psRoot->hLinkDevice = hDevice;
    psRoot->hLinkModule = pvModule;
    // Services may have been started before the link existed; this is where they get connected.
    vForEachService(psRoot, [psRoot](DATA_MANAGER_STRUCT* psService) { vConnectStep(psRoot, psService); });
}

// TRUE when no service is registered.
bool bNoServices(DATA_ROOT_STRUCT* psRoot)
{
    uint32_t un32Items = 0;
    // A failed count reads as "services present", so a doubt never shuts the link down.
    return OSAL_eLinkedListItems(psRoot->hServiceList, &un32Items) == OSAL_SUCCESS && un32Items == 0;
}

// Request 4.
void vDetach(DATA_ROOT_STRUCT* psRoot, void* pvModule)
{
    // Ignores a detach with no link, a second detach of the same link, and one that names another
    // module.
    if (psRoot->hLinkModule == nullptr || psRoot->bLinkAttached == 0 || pvModule != psRoot->hLinkModule)
    {
        return;
    }
    // The context and hLinkModule stay, because services may still be using them. Whichever comes
    // last posts the shutdown: this detach when no service is left, or vRemove when it frees the
    // last service and finds bLinkAttached at 0.
    psRoot->bLinkAttached = 0;
    if (bNoServices(psRoot))
    {
        vPostShutdown(psRoot);
    }
}

bool bSubscribed(DATA_DECODER_ENTRY_STRUCT* psEntry, DATA_MANAGER_STRUCT* psManager,
                 OSAL_LL_ENTRY_OBJECT* phFound);
bool bNoSubscribers(DATA_DECODER_ENTRY_STRUCT* psEntry);
void vDropDecoder(DATA_DECODER_ENTRY_STRUCT* psEntry);

// Takes a service out of every decoder's subscriber list, so no later decoder request reaches
// its freed record; a decoder already on its way out that is left without subscribers goes too.
void vDropSubscriptions(DATA_ROOT_STRUCT* psRoot, DATA_MANAGER_STRUCT* psManager)
{
    // Each restart has taken one entry out of the decoder list, so the loop ends. With decoders A,
    // B and C, where B is dropped, the second pass starts at A again; A no longer holds the
    // manager and is skipped, and C is reached.
    bool bDropped = true;
    while (bDropped)
    {
        bDropped = false;
        void* pvData = nullptr;
        for (OSAL_LL_ENTRY_OBJECT hEntry = OSAL_hLinkedListFirst(psRoot->hDecoderList, &pvData);
             hEntry != nullptr; hEntry = OSAL_hLinkedListNext(hEntry, &pvData))
        {
            auto* psEntry = static_cast<DATA_DECODER_ENTRY_STRUCT*>(pvData);
            OSAL_LL_ENTRY_OBJECT hFound = OSAL_INVALID_LL_ENTRY_OBJECT;
            if (psEntry == nullptr || !bSubscribed(psEntry, psManager, &hFound))
            {
                continue;
            }
            (void)OSAL_eLinkedListRemove(hFound);
            // Only an entry marked as on its way out is dropped. A decoder that is still present
            // keeps its entry with an empty subscriber list, ready for other services.
            if (psEntry->bRemoving == 1 && bNoSubscribers(psEntry))
            {
                // The decoder list changes under the walk: start it again.
                vDropDecoder(psEntry);
                bDropped = true;
                break;
            }
        }
    }
}

// Request 5.
void vRemove(DATA_ROOT_STRUCT* psRoot, DATA_MANAGER_STRUCT* psManager)
{
    // 1. Products are disabled.
    if (psManager->hProductList != nullptr)
    {
        void* pvData = nullptr;
        for (OSAL_LL_ENTRY_OBJECT hEntry = OSAL_hLinkedListFirst(psManager->hProductList, &pvData);
             hEntry != nullptr; hEntry = OSAL_hLinkedListNext(hEntry, &pvData))
        {
            auto* psProduct = static_cast<DATA_PRODUCT_ENTRY_STRUCT*>(pvData);
            if (psProduct != nullptr && psProduct->un32State != DATA_PRODUCT_DISABLED)
            {
                // The DSI is cleared without lowering the user count of its reference, as
                // vDisableProduct would. That is enough here because step 3 removes all DSIs of
                // the service at once.
                psProduct->sDsi.un16Dsi = DATA_DSI_NONE;
                DATA_vSetProductState(psManager, psProduct, DATA_PRODUCT_DISABLED);
            }
        }
    }
    // 2. Its timers stop.
    void* pvData = nullptr;
    // The timers are only stopped at this point. Their records are freed in step 5, when it is
    // certain that the service goes.
    for (OSAL_LL_ENTRY_OBJECT hEntry = OSAL_hLinkedListFirst(psRoot->hTimedEventList, &pvData);
         hEntry != nullptr; hEntry = OSAL_hLinkedListNext(hEntry, &pvData))
    {
        auto* psTimed = static_cast<DATA_TIMED_EVENT_STRUCT*>(pvData);
        if (psTimed != nullptr && psTimed->psManager == psManager && psTimed->hTimer != nullptr)
        {
            (void)OSAL_eTimerStop(psTimed->hTimer);
        }
    }
    // 3. Its DSIs are no longer monitored.
    if (psManager->bDemuxCreated == 1 && psManager->hDemux != nullptr && gsPeers.eRemoveAllDsis != nullptr &&
        gsPeers.eRemoveAllDsis(psManager->hDemux) != KRA_RETURN_CODE_SUCCESS)
    {
        // The service stays registered and its memory intact, with its products disabled and its
        // timers stopped. Another DATA_REQ_REMOVE_SERVICE would start again at step 1, where
        // products already disabled are skipped.
        return;
    }
    // 4. Result-list support lets go of the receiver position.
    if (gsPeers.vDsrlRemove != nullptr)
    {
        gsPeers.vDsrlRemove(psRoot, psManager);
    }
    // 5. Out of the list, STOPPED, and freed.
    (void)OSAL_eLinkedListRemove(psManager->hListEntry);
    psManager->hListEntry = nullptr;
    // Comes before the record is freed, because the subscriber lists hold bare manager pointers
    // that vRemoveDecoder would otherwise call through.
    vDropSubscriptions(psRoot, psManager);
    // The service hears STOPPED while its record is still valid but already out of the list. A
    // request it posts for itself from the callback therefore fails the registration check when
    // its turn comes.
    DATA_vNotifyState(psManager, DATA_STATE_STOPPED, DATA_ERROR_NONE);
    if (psManager->hDemux != nullptr && gsPeers.vDestroy != nullptr)
    {
        gsPeers.vDestroy(psManager->hDemux);
    }
    psManager->hDemux = nullptr;
    DATA_vFreeTimedEvents(psRoot, psManager);
    DATA_vFreeService(psManager);
    // 6. The last service gone with the link detached: shut the link down.
    if (bNoServices(psRoot) && psRoot->bLinkAttached == 0)
    {
        vPostShutdown(psRoot);
    }
}

// The decoder entry of a decoder; null when absent.
DATA_DECODER_ENTRY_STRUCT* psFindDecoder(DATA_ROOT_STRUCT* psRoot, void* pvDecoder)
{
    OSAL_LL_ENTRY_OBJECT hEntry = OSAL_INVALID_LL_ENTRY_OBJECT;
    // n16CompareDecoder reads the first word behind each argument, so the address of this local
    // variable serves as the key and no temporary entry is needed.
    void* pvKey = pvDecoder;
    if (OSAL_eLinkedListSearch(psRoot->hDecoderList, &hEntry, &pvKey) != OSAL_SUCCESS)
    {
        return nullptr;
    }
    return static_cast<DATA_DECODER_ENTRY_STRUCT*>(OSAL_pvLinkedListThis(hEntry));
}

// TRUE when the subscriber list holds the manager.
bool bSubscribed(DATA_DECODER_ENTRY_STRUCT* psEntry, DATA_MANAGER_STRUCT* psManager,
                 OSAL_LL_ENTRY_OBJECT* phFound)
{
    // phFound may be null. The handle it receives can be used for a removal only when the result
    // is true, as vDropSubscriptions and vRemoveDecoder do.
    OSAL_LL_ENTRY_OBJECT hEntry = OSAL_INVALID_LL_ENTRY_OBJECT;
    const bool bFound = psEntry->hSubscribers != nullptr &&
                        OSAL_eLinkedListLinearSearch(psEntry->hSubscribers, &hEntry, DATA_n16ComparePointer,
                                                     psManager) == OSAL_SUCCESS;
    if (phFound != nullptr)
    {
        *phFound = hEntry;
    }
    return bFound;
}

// TRUE when some decoder's subscriber list holds the manager.
bool bHeldByDecoder(DATA_ROOT_STRUCT* psRoot, DATA_MANAGER_STRUCT* psManager)
{
    // Answers whether a service that is stopping still has to wait: vRemoveDecoder asks this after
    // each decoder the service gives back.
    void* pvData = nullptr;
    for (OSAL_LL_ENTRY_OBJECT hEntry = OSAL_hLinkedListFirst(psRoot->hDecoderList, &pvData);
         hEntry != nullptr; hEntry = OSAL_hLinkedListNext(hEntry, &pvData))
    {
        if (pvData != nullptr &&
            bSubscribed(static_cast<DATA_DECODER_ENTRY_STRUCT*>(pvData), psManager, nullptr))
        {
            return true;
        }
    }
    return false;
}

// Takes a decoder entry out, frees it and gives the decoder back its hold.
void vDropDecoder(DATA_DECODER_ENTRY_STRUCT* psEntry)
{
    // Saved first, because the entry is freed before the decoder gets its hold back. In this order
    // no entry refers to the decoder any more when it is released. The caller must not use psEntry
    // afterwards, nor continue a decoder walk that stands on it.
    void* pvDecoder = psEntry->pvDecoder;
    (void)OSAL_eLinkedListRemove(psEntry->hEntry);
    vFreeDecoderEntry(psEntry);
    if (gsPeers.bDecoderPostRelease != nullptr)
    {
        (void)gsPeers.bDecoderPostRelease(pvDecoder, DATA_HOLDER_ID);
    }
}

// TRUE when the subscriber list is empty.
bool bNoSubscribers(DATA_DECODER_ENTRY_STRUCT* psEntry)
{
    // A missing list counts as empty. A failed count does not, so the entry is then kept rather
    // than dropped under a possible subscriber.
    uint32_t un32Items = 0;
    return psEntry->hSubscribers == nullptr ||
           (OSAL_eLinkedListItems(psEntry->hSubscribers, &un32Items) == OSAL_SUCCESS && un32Items == 0);
}

// Request 6.
void vReleaseDecoders(DATA_ROOT_STRUCT* psRoot, DATA_MANAGER_STRUCT* psManager)
{
    // First stage of stopping a service. Its wish for new decoders is withdrawn, and bStopping
    // tells vRemoveDecoder to post the removal once the last decoder has been given back.
    psManager->un32EventMask &= ~static_cast<uint32_t>(DATA_EVENT_DECODER_ADDED);
    psManager->bStopping = 1;
    bool bHeld = false;
    void* pvData = nullptr;
    for (OSAL_LL_ENTRY_OBJECT hEntry = OSAL_hLinkedListFirst(psRoot->hDecoderList, &pvData);
         hEntry != nullptr; hEntry = OSAL_hLinkedListNext(hEntry, &pvData))
    {
        auto* psEntry = static_cast<DATA_DECODER_ENTRY_STRUCT*>(pvData);
        if (psEntry != nullptr && bSubscribed(psEntry, psManager, nullptr))
        {
            bHeld = true;
            // The service answers with DATA_REQ_REMOVE_DECODER for the decoder. If it holds two,
            // the first answer still leaves one, and the second leaves none and makes
            // vRemoveDecoder post DATA_REQ_REMOVE_SERVICE.
            DATA_vCallService(psManager, DATA_EVENT_DECODER_REMOVED, psEntry->pvDecoder);
        }
    }
    // With no decoder held no answer will come, so the removal is posted from here. It is posted
    // and not called, because vRemove frees the manager that is in use at this point.
    if (!bHeld)
    {
        (void)DATA_bPostRequest(psManager, DATA_REQ_REMOVE_SERVICE, nullptr);
    }
}

// Request 7.
void vAddDecoder(DATA_ROOT_STRUCT* psRoot, void* pvDecoder)
{
    if (pvDecoder == nullptr)
    {
        return;
    }
    // The request comes with a hold on the decoder. The entry takes it over and vDropDecoder gives
    // it back later; if no entry can be made, it is given back below.
    auto* psEntry = static_cast<DATA_DECODER_ENTRY_STRUCT*>(
        OSAL_pvLinkedListMemoryAllocate(DATA_DECODER_ENTRY_NAME, sizeof(DATA_DECODER_ENTRY_STRUCT), TRUE));
    bool bMade = psEntry != nullptr;
    if (bMade)
    {
        // Set before the entry joins the decoder list, whose compare function reads this member.
        psEntry->pvDecoder = pvDecoder;
        // The decoder list is unique, so a decoder that is listed already fails at the add. The
        // new entry is then freed and the second hold given back, while the first entry stays.
        bMade = OSAL_eLinkedListCreate(&psEntry->hSubscribers, DATA_DECODER_SUBS_NAME, nullptr,
                                       OSAL_LL_OPTION_UNIQUE | OSAL_LL_OPTION_LINEAR) == OSAL_SUCCESS &&
                OSAL_eLinkedListAdd(psRoot->hDecoderList, &psEntry->hEntry, psEntry) == OSAL_SUCCESS;
    }
    if (!bMade)
    {
        if (psEntry != nullptr)
        {
            psEntry->bRemoving = 1;
            vFreeDecoderEntry(psEntry);
        }
        if (gsPeers.bDecoderPostRelease != nullptr)
        {
            (void)gsPeers.bDecoderPostRelease(pvDecoder, DATA_HOLDER_ID);
        }
        return;
    }
    vForEachService(psRoot,
                    [pvDecoder](DATA_MANAGER_STRUCT* psService)
                    {
                        // A service that is not READY yet misses nothing: vConnectStep offers it
                        // the decoders when it becomes READY.
                        if (psService->eState == DATA_STATE_READY)
                        {
                            DATA_vCallService(psService, DATA_EVENT_DECODER_ADDED, pvDecoder);
                        }
                    });
}

// Request 8.
void vRemoveDecoder(DATA_ROOT_STRUCT* psRoot, DATA_MANAGER_STRUCT* psManager, void* pvDecoder)
{
    // Serves two cases. Without a manager the decoder itself is leaving and its subscribers are
    // told. With a manager one service gives the decoder up. An unknown decoder is ignored in
    // both.
    DATA_DECODER_ENTRY_STRUCT* psEntry = psFindDecoder(psRoot, pvDecoder);
    if (psEntry == nullptr)
    {
        return;
    }
    if (psManager == nullptr)
    {
        // Marks the entry so that the last service to leave also drops it. With two subscribers
        // the entry outlives this call; the first answer leaves one subscriber, the second leaves
        // none, and vDropDecoder runs then.
        psEntry->bRemoving = 1;
        void* pvData = nullptr;
        for (OSAL_LL_ENTRY_OBJECT hEntry = OSAL_hLinkedListFirst(psEntry->hSubscribers, &pvData);
             hEntry != nullptr; hEntry = OSAL_hLinkedListNext(hEntry, &pvData))
        {
            if (pvData != nullptr)
            {
                DATA_vCallService(static_cast<DATA_MANAGER_STRUCT*>(pvData), DATA_EVENT_DECODER_REMOVED,
                                  pvDecoder);
            }
        }
        // Nobody was using the decoder, so no answer will follow that could drop the entry.
        if (bNoSubscribers(psEntry))
        {
            vDropDecoder(psEntry);
        }
        return;
    }
    OSAL_LL_ENTRY_OBJECT hFound = OSAL_INVALID_LL_ENTRY_OBJECT;
    if (bSubscribed(psEntry, psManager, &hFound))
    {
        (void)OSAL_eLinkedListRemove(hFound);
    }
    // Checks all decoders, not just this one, since a stopping service may hold several. The
    // removal is posted, so psManager stays valid for the rest of this function.
    if (psManager->bStopping == 1 && !bHeldByDecoder(psRoot, psManager))
    {
        (void)DATA_bPostRequest(psManager, DATA_REQ_REMOVE_SERVICE, nullptr);
    }
    if (psEntry->bRemoving == 1 && bNoSubscribers(psEntry))
    {
        vDropDecoder(psEntry);
    }
}

// Lists the DSI's current DMIs into a "DMIs" array; the count is 0 when that fails.
uint16_t* pun16ListDmis(DATA_MANAGER_STRUCT* psManager, uint16_t un16Dsi, uint8_t* pun8Count)
{
    *pun8Count = 0;
    // The count goes to the caller only at the very end, so a null result always comes with a
    // count of 0. A returned array belongs to the caller, who frees it with OSAL_vMemoryFree.
    uint8_t un8Count = 0;
    if (psManager->hDemux == nullptr || gsPeers.eCountDmis == nullptr || gsPeers.eListDmis == nullptr ||
        gsPeers.eCountDmis(psManager->hDemux, un16Dsi, &un8Count) != KRA_RETURN_CODE_SUCCESS || un8Count == 0)
    {
        return nullptr;
    }
    // Two bytes for each DMI: a count of 3 gives 6 bytes, and the largest count, 255, gives 510.
    auto* paun16Dmis = static_cast<uint16_t*>(OSAL_pvMemoryAllocate("DMIs", un8Count * sizeof(uint16_t), 1));
    if (paun16Dmis == nullptr)
    {
        return nullptr;
    }
    if (gsPeers.eListDmis(psManager->hDemux, un16Dsi, paun16Dmis, un8Count) != KRA_RETURN_CODE_SUCCESS)
    {
        OSAL_vMemoryFree(paun16Dmis);
        return nullptr;
    }
    *pun8Count = un8Count;
    return paun16Dmis;
}

// Request 13.
void vEnableProduct(DATA_ROOT_STRUCT* psRoot, DATA_MANAGER_STRUCT* psManager,
                    const DATA_PRODUCT_REQUEST_STRUCT& sRequest)
{
    // Only a disabled product can be enabled. A repeated request is ignored, so it cannot raise
    // the user count of the DSI a second time or change the mask.
    DATA_PRODUCT_ENTRY_STRUCT* psProduct = DATA_psFindProduct(psManager, sRequest.un32ProductId);
    if (psProduct == nullptr || psProduct->un32State != DATA_PRODUCT_DISABLED ||
        psManager->bProductDsi == nullptr)
    {
        return;
    }
    // Defaults that bProductDsi may overwrite. If it succeeds without naming a DSI, DATA_DSI_NONE
    // remains and the product ends as UNAVAILABLE below.
    DATA_DSI_INFO_STRUCT sDsi = {DATA_DSI_NONE, DATA_DEFAULT_AU_BUFFER, 1};
    if (psManager->bProductDsi(sRequest.un32ProductId, sRequest.un32Mask, &sDsi) != TRUE)
    {
        // Nothing has been stored yet, so a refused product stays disabled and can be requested
        // again.
        return;
    }
    psProduct->un32EnabledMask = sRequest.un32Mask;
    psProduct->sDsi = sDsi;
    DATA_vSetProductState(psManager, psProduct, DATA_PRODUCT_ENABLED);
    if (sDsi.un16Dsi == DATA_DSI_NONE)
    {
        DATA_vSetProductState(psManager, psProduct, DATA_PRODUCT_UNAVAILABLE);
        return;
    }
    DATA_DSI_REF_STRUCT* psRef = DATA_psFindDsiRef(psManager, sDsi.un16Dsi);
    if (psRef != nullptr)
    {
        // Products can share a DSI, which is monitored once and counted here. With two users,
        // disabling one product lowers the count to 1; disabling the other finds 1 and removes the
        // DSI.
        ++psRef->un32Users;
        // The DSI has already moved on, so this product would miss the changes that came before
        // it. Its state is therefore worked out now from the current one. In INITIAL or INVALID
        // the change is still to come, and the product waits for it as ENABLED.
        if (psRef->un32State != DATA_STATE_INITIAL && psRef->un32State != DATA_STATE_INVALID &&
            psManager->eProductState != nullptr)
        {
            uint8_t un8Count = 0;
            uint16_t* paun16Dmis = nullptr;
            // The DMIs are listed just for a DSI that is available or ready. For other states the
            // service gets a null array and a count of 0.
            if (psRef->un32State == DATA_STATE_AVAILABLE || psRef->un32State == DATA_STATE_READY)
            {
                paun16Dmis = pun16ListDmis(psManager, sDsi.un16Dsi, &un8Count);
            }
            const uint32_t un32New =
                psManager->eProductState(DATA_hService(psManager), psProduct->un32ProductId, sDsi.un16Dsi,
                                         psRef->un32State, paun16Dmis, un8Count);
            OSAL_vMemoryFree(paun16Dmis);
            DATA_vSetProductState(psManager, psProduct, un32New);
        }
        return;
    }
    // First product on this DSI: a new reference is made and, if the service is connected, handed
    // to the demultiplexer at once.
    psRef = DATA_psAddDsiRef(psManager, &sDsi);
    if (psRef == nullptr)
    {
        DATA_vSetProductState(psManager, psProduct, DATA_PRODUCT_FAILED);
        return;
    }
    // With TRUE the DSI is not added here. A later run of vConnectStep takes up references that
    // are still in DATA_STATE_INVALID.
    if (DATA_bConnectService(psRoot, psManager) == TRUE)
    {
        return;
    }
    psRef->un32State = DATA_STATE_INITIAL;
    const KRA_RETURN_CODE_ENUM eResult =
        (gsPeers.eAddDsi != nullptr && psManager->hDemux != nullptr)
            ? gsPeers.eAddDsi(psManager->hDemux, psRef->un16Dsi, psRef->un32AuBufferSize, psRef->bAllDmis)
            : KRA_RETURN_CODE_ERROR;
    if (eResult != KRA_RETURN_CODE_SUCCESS)
    {
        psRef->un32State = DATA_STATE_ERROR;
        if (psManager->vDsiStateCallback != nullptr)
        {
            // The callback gets the failed reference together with the state before the failure,
            // as in vConnectStep, so both ways of adding a DSI report an error alike.
            psManager->vDsiStateCallback(psRoot, psManager, psRef, DATA_STATE_INITIAL);
        }
    }
}

// Request 14.
void vDisableProduct(DATA_ROOT_STRUCT* psRoot, DATA_MANAGER_STRUCT* psManager, uint32_t un32ProductId)
{
    DATA_PRODUCT_ENTRY_STRUCT* psProduct = DATA_psFindProduct(psManager, un32ProductId);
    if (psProduct == nullptr || psProduct->un32State == DATA_PRODUCT_DISABLED)
    {
        return;
    }
    DATA_vSetProductState(psManager, psProduct, DATA_PRODUCT_DISABLED);
    // Kept because the product's own field is cleared next, while the reference still has to be
    // found by this number.
    const uint16_t un16OldDsi = psProduct->sDsi.un16Dsi;
    psProduct->sDsi.un16Dsi = DATA_DSI_NONE;
    DATA_DSI_REF_STRUCT* psRef =
        un16OldDsi == DATA_DSI_NONE ? nullptr : DATA_psFindDsiRef(psManager, un16OldDsi);
    if (psRef == nullptr)
    {
        return;
    }
    // Other products still need the DSI, so it stays monitored and just the count goes down.
    if (psRef->un32Users > 1)
    {
        --psRef->un32Users;
        return;
    }
    // In these three states there is nothing to take out of the demultiplexer, and the reference
    // is simply freed. In the others the removal is tried first and its outcome reported.
    if (psRef->un32State != DATA_STATE_STOPPED && psRef->un32State != DATA_STATE_ERROR &&
        psRef->un32State != DATA_STATE_INVALID)
    {
        const uint32_t un32Old = psRef->un32State;
        const bool bRemoved = psManager->hDemux != nullptr && gsPeers.eRemoveDsi != nullptr &&
                              gsPeers.eRemoveDsi(psManager->hDemux, un16OldDsi) == KRA_RETURN_CODE_SUCCESS;
        // A removal that fails, or cannot be tried, is reported as ERROR, yet the reference is
        // freed below all the same. The callback runs before that, so it may read psRef but must
        // not keep it.
        psRef->un32State = bRemoved ? DATA_STATE_STOPPED : DATA_STATE_ERROR;
        if (psManager->vDsiStateCallback != nullptr)
        {
            psManager->vDsiStateCallback(psRoot, psManager, psRef, un32Old);
        }
    }
    (void)OSAL_eLinkedListRemove(psRef->hEntry);
    OSAL_vLinkedListMemoryFree(psRef);
}

// Time-set notification: posts request 16 (runs on the task that set the time).
void vTimeSet(uint32_t, void*, uint32_t)
{
    (void)DATA_bPostRequest(nullptr, DATA_REQ_TIME_SET, nullptr);
}

// Request 17.
void vStartServiceTimer(DATA_MANAGER_STRUCT* psManager, const DATA_TIMER_REQUEST_STRUCT& sTimer)
{
    // The timed event is made at the first start and used again by later ones. It lasts until the
    // service is removed, and stopping the timer does not free it.
    if (psManager->hTimedEvent == nullptr)
    {
        psManager->hTimedEvent = DATA_hCreateTimedEventForService(psManager, nullptr);
    }
    // A longer time is ignored, not shortened. For the repeat flag only the low byte counts and it
    // must be exactly 1: 0x101 repeats, 0x100 and 2 do not.
    if (psManager->hTimedEvent != nullptr && sTimer.un32Seconds <= DATA_TIMER_MAX_SECONDS)
    {
        (void)DATA_bStartTimer(psManager->hTimedEvent, TRUE, (sTimer.un32Repeat & 0xFFu) == 1 ? TRUE : FALSE,
                               sTimer.un32Seconds);
    }
}

// Request 19.
void vDevicePosition(DATA_ROOT_STRUCT* psRoot, DATA_REQUEST_STRUCT* psRequest)
{
    const auto& sPosition = psRequest->uArgs.sPosition;
    // Seconds decide first, milliseconds only when the seconds are equal. After a position at 100
    // s 500 ms, one at 101 s 0 ms is newer, while 100 s 400 ms and a second 100 s 500 ms are
    // dropped.
    const bool bNewer = sPosition.un32Seconds > psRoot->un32PositionSeconds ||
                        (sPosition.un32Seconds == psRoot->un32PositionSeconds &&
                         sPosition.un16Milliseconds > psRoot->un16PositionMilliseconds);
    if (!bNewer)
    {
        return;
    }
    // Recorded even when there is no device to update, so the order of positions does not depend
    // on the peers.
    psRoot->un32PositionSeconds = sPosition.un32Seconds;
    psRoot->un16PositionMilliseconds = sPosition.un16Milliseconds;
    if (psRoot->hDevice != nullptr && gsPeers.bDeviceUpdatePosition != nullptr)
    {
        (void)gsPeers.bDeviceUpdatePosition(psRoot->hDevice, &sPosition.sLatitude, &sPosition.sLongitude);
    }
}

// Requests that name no service, or whose service must be registered.
void vRequest(DATA_ROOT_STRUCT* psRoot, DATA_REQUEST_STRUCT* psRequest)
{
    DATA_MANAGER_STRUCT* psManager = psRequest->psManager;
    // Tested when the request is handled, not when it was posted, because the service may have
    // been removed while the request waited. A null manager counts as not registered. Until this
    // is true psManager must not be dereferenced.
    const bool bRegistered = DATA_bIsRegistered(psRoot, psManager) == TRUE;
    switch (psRequest->eCode)
    {
    case DATA_REQ_START:
        if (bRegistered)
        {
            vStart(psRoot, psManager);
        }
        break;
    case DATA_REQ_ERROR:
    {
        const auto un32Code = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(psRequest->uArgs.pvArgument));
        // A null manager means all services. A manager that is set but no longer registered must
        // not end up in this branch, or the late error of one removed service would hit all the
        // others.
        if (psManager == nullptr)
        {
            vError(psRoot, nullptr, un32Code);
        }
        else if (bRegistered)
        {
            vError(psRoot, psManager, un32Code);
        }
        break;
    }
    case DATA_REQ_SET_DMIS:
        if (bRegistered && psManager->hDemux != nullptr && gsPeers.eSetDmis != nullptr)
        {
            // Inline items are read from this copy of the event, never through a pointer.
            const auto& sDmis = psRequest->uArgs.sDmis;
            (void)gsPeers.eSetDmis(psManager->hDemux, sDmis.bFreeItems == 1 ? sDmis.pasItems : sDmis.asInline,
                                   sDmis.un32Count);
        }
        // The separate block goes even when the service has gone.
        if (psRequest->uArgs.sDmis.bFreeItems == 1)
        {
            OSAL_vMemoryFree(psRequest->uArgs.sDmis.pasItems);
        }
        break;
    case DATA_REQ_ATTACH_MODULE:
        vAttach(psRoot, psRequest);
        break;
    case DATA_REQ_DETACH_MODULE:
        vDetach(psRoot, psRequest->uArgs.sDetach.pvModule);
        break;
    case DATA_REQ_REMOVE_SERVICE:
        if (bRegistered)
        {
            vRemove(psRoot, psManager);
        }
        break;
    case DATA_REQ_RELEASE_DECODERS:
        if (bRegistered)
        {
            vReleaseDecoders(psRoot, psManager);
        }
        break;
    case DATA_REQ_ADD_DECODER:
        vAddDecoder(psRoot, psRequest->uArgs.pvArgument);
        break;
    case DATA_REQ_REMOVE_DECODER:
        // A null manager is valid here and means that the decoder itself is leaving. One that is
        // set must be registered, because vRemoveDecoder writes to its lists.
        if (psManager == nullptr || bRegistered)
        {
            vRemoveDecoder(psRoot, psManager, psRequest->uArgs.pvArgument);
        }
        break;
    case DATA_REQ_DSRL_TARGETS:
    case DATA_REQ_DEVICE_RADIUS:
        // The result-list support checks the registration itself, so that it also frees the
        // record of a service that went away.
        if (gsPeers.vDsrlRequest != nullptr)
        {
            gsPeers.vDsrlRequest(psRoot, psManager, psRequest->eCode, psRequest->uArgs.pvArgument);
        }
        else if (psRequest->eCode == DATA_REQ_DEVICE_RADIUS && psRequest->uArgs.pvArgument != nullptr &&
                 gsPeers.vDistanceDestroy != nullptr)
        {
            // The request owns its DISTANCE: nobody takes it, so it goes here.
            gsPeers.vDistanceDestroy(psRequest->uArgs.pvArgument);
        }
        break;
    case DATA_REQ_TIMER_EXPIRED:
        // An expiry can already be queued when the service leaves READY or is removed; it is
        // dropped then.
        if (bRegistered && psManager->eState == DATA_STATE_READY)
        {
            DATA_vCallService(psManager, DATA_EVENT_TIMER, psRequest->uArgs.pvArgument);
        }
        break;
    case DATA_REQ_PRIVATE_EVENT:
        if (bRegistered)
        {
            // The service gets an address inside the event, which is good only for the duration of
            // the call; data needed longer must be copied.
            DATA_vCallService(psManager, DATA_EVENT_PRIVATE, psRequest->uArgs.aun8Private);
        }
        break;
    case DATA_REQ_ENABLE_PRODUCT:
        if (bRegistered)
        {
            vEnableProduct(psRoot, psManager, psRequest->uArgs.sProduct);
        }
        break;
    case DATA_REQ_DISABLE_PRODUCT:
        if (bRegistered)
        {
            vDisableProduct(psRoot, psManager,
                            static_cast<uint32_t>(reinterpret_cast<uintptr_t>(psRequest->uArgs.pvArgument)));
        }
        break;
    case DATA_REQ_PRODUCT_FAILED:
        if (bRegistered)
        {
            DATA_PRODUCT_ENTRY_STRUCT* psProduct = DATA_psFindProduct(
                psManager, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(psRequest->uArgs.pvArgument)));
            // A product disabled while the failure was queued stays disabled and does not turn to
            // FAILED.
            if (psProduct != nullptr && psProduct->un32State != DATA_PRODUCT_DISABLED)
            {
                DATA_vSetProductState(psManager, psProduct, DATA_PRODUCT_FAILED);
            }
        }
        break;
    case DATA_REQ_TIME_SET:
        // The notification is used once: after the first time change it is taken back. The handle
        // is cleared only on success, so a failed attempt is repeated at the next request or in
        // vFreeRootParts.
        if (psRoot->hTimeNotification != nullptr &&
            OSAL_eTimeSetUnRegisterNotification(psRoot->hTimeNotification) == OSAL_SUCCESS)
        {
            psRoot->hTimeNotification = nullptr;
        }
        // Without a context there is no link to connect to. vAttach makes the same walk when one
        // arrives, so nothing has to be remembered here.
        if (psRoot->hPayloadContext != nullptr)
        {
            vForEachService(psRoot,
                            [psRoot](DATA_MANAGER_STRUCT* psService) { vConnectStep(psRoot, psService); });
        }
        break;
    case DATA_REQ_START_TIMER:
        if (bRegistered)
        {
            vStartServiceTimer(psManager, psRequest->uArgs.sTimer);
        }
        break;
    case DATA_REQ_STOP_TIMER:
        if (bRegistered && psManager->hTimedEvent != nullptr && psManager->hTimedEvent->hTimer != nullptr)
        {
            (void)OSAL_eTimerStop(psManager->hTimedEvent->hTimer);
        }
        break;
    case DATA_REQ_DEVICE_POSITION:
        vDevicePosition(psRoot, psRequest);
        break;
    default:
        break; // codes above 19 are ignored
    }
}

// Event 8: the data link goes.
void vShutdown(DATA_ROOT_STRUCT* psRoot)
{
    // The context is destroyed before the module's hold is given back, because it was built on the
    // connection that came with that module.
    if (psRoot->hPayloadContext != nullptr && gsPeers.vDestroyDataContext != nullptr)
    {
        gsPeers.vDestroyDataContext(psRoot->hPayloadContext);
    }
    psRoot->hPayloadContext = nullptr;
    // The module, the failure flag and the device name are cleared together and only when the
    // release succeeded. Until then hLinkModule stays set, and vAttach refuses a new link.
    if (psRoot->hLinkModule != nullptr && gsPeers.bModuleChildReleased != nullptr &&
        gsPeers.bModuleChildReleased(psRoot->hLinkModule, DATA_HOLDER_ID) == TRUE)
    {
        psRoot->hLinkModule = nullptr;
        psRoot->bLinkFailed = 0;
        if (psRoot->hLinkDevice != nullptr)
        {
            STRING_vDestroy(psRoot->hLinkDevice);
            psRoot->hLinkDevice = nullptr;
        }
    }
}

// Events 55 and 56 without a demultiplexer: give back what they carry.
void vDropPayloadEvent(uint32_t un32Type, void* pvPayload)
{
    if (un32Type == KRAE_EVENT_TYPE_DATA_PAYLOAD)
    {
        auto* psPayload = static_cast<DATA_PAYLOAD_EVENT_STRUCT*>(pvPayload);
        if (psPayload->hBuffer != nullptr)
        {
            (void)STI_bPayloadFree(psPayload->hBuffer);
            // Cleared so that whoever handles the event afterwards cannot free the same buffer
            // again.
            psPayload->hBuffer = nullptr;
        }
    }
    else if (un32Type == KRAE_EVENT_TYPE_INDICATION)
    {
        auto* psStatus = static_cast<DATA_STATUS_EVENT_STRUCT*>(pvPayload);
        if (psStatus->pvIndication != nullptr && gsPeers.vIndicationRelease != nullptr)
        {
            gsPeers.vIndicationRelease(psStatus->pvIndication);
        }
        psStatus->pvIndication = nullptr;
    }
}

} // namespace

// Registers the time-of-day notification for DATA_bConnectService.
OSAL_RETURN_CODE_ENUM DATA_eRegisterTimeNotification(DATA_ROOT_STRUCT* psRoot)
{
    // The handle lands in the root, where DATA_REQ_TIME_SET and vFreeRootParts take it back.
    // vTimeSet gets no context, because the request it posts concerns every service.
    return OSAL_eTimeSetRegisterNotification(&psRoot->hTimeNotification, DATA_TIME_CHANGE_ANY, vTimeSet,
                                             nullptr);
}

// =============================================================================================
// Dispatch
// =============================================================================================

void DATA_vTaskHandler(KRA_OBJECT hRoot, KRAE_EVENT_STRUCT* psEvent)
{
    auto* psRoot = static_cast<DATA_ROOT_STRUCT*>(hRoot);
    void* pvPayload = nullptr;
    // Read before the lock is tried, since the failure branch needs the type and the payload to
    // give back what the event carries.
    const uint32_t un32Type = KRAE_eGetEvent(psEvent, &pvPayload);
    RootLock sLock(psRoot);
    if (!sLock.bLocked())
    {
        // The event is dropped; what a payload event carries is still given back.
        if (pvPayload != nullptr)
        {
            vDropPayloadEvent(un32Type, pvPayload);
        }
        return;
    }
    // Declared after the lock, so it is destroyed first: the flag is cleared while the root is
    // still locked. Everything called from here on runs under the root's lock.
    DispatchMark sMark;
    switch (un32Type)
    {
    case KRAE_EVENT_TYPE_INITIALIZE:
        // Nothing is left to do: DATA_hInitialize built the lists and the device before it
        // installed the task.
        break;
    case KRAE_EVENT_TYPE_SHUTDOWN:
        vShutdown(psRoot);
        break;
    case KRAE_EVENT_TYPE_DATA_REQUEST:
        if (pvPayload != nullptr)
        {
            vRequest(psRoot, static_cast<DATA_REQUEST_STRUCT*>(pvPayload));
        }
        break;
    default:
        if (pvPayload == nullptr)
        {
            break;
        }
        // Types without a case of their own belong to the link's context. When there is none, for
        // example after vShutdown, the payload or indication must be released here, since nobody
        // else will do it.
        if (psRoot->hPayloadContext != nullptr && gsPeers.vHandleEvent != nullptr)
        {
            gsPeers.vHandleEvent(psRoot->hPayloadContext, un32Type, pvPayload);
        }
        else
        {
            vDropPayloadEvent(un32Type, pvPayload);
        }
        break;
    }
}
