// Data-service registration, the service object and its handle, products and DSI references,
// the state steps the manager runs for a service, timed events and the service-side helpers.
#include "data/dsm_service.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "core/kra_string.h"
#include "data/dsm.h"

// =============================================================================================
// Local helpers
// =============================================================================================

namespace
{

// Numbers in timer and file-buffer names; shared by all services.
std::atomic<uint32_t> gun32TimerNumber{0};
std::atomic<uint32_t> gun32FileBufferNumber{0};

constexpr size_t DATA_NAME_SIZE = KRAO_NAME_BUFFER_SIZE; // object and list names
// Names built from an object name and a suffix (the OSAL cuts them to fit).
constexpr size_t DATA_DERIVED_NAME_SIZE = DATA_NAME_SIZE + 32;
constexpr const char* DATA_DSI_REF_NAME = "DATA:DSIRef";
constexpr const char* DATA_TIMED_EVENT_NAME = "DATA:TimedEvent";
constexpr const char* DATA_DMI_LIST_NAME = "DATA:DMI List";
constexpr const char* DATA_REF_DB_PATH_NAME = "DATA:RefDBPath";
constexpr uint8_t DATA_DMI_FILTER_WANTED = 1; // resend the DSI's wanted DMIs
constexpr uint32_t DATA_FILE_BUFFER_BLOCKS = 2;
constexpr uint32_t DATA_BYTE_BITS = 8;
constexpr uint32_t DATA_BYTE_MASK = 0xFF;

// The root a manager belongs to (null when it is not ours).
DATA_ROOT_STRUCT* psRootOf(DATA_MANAGER_STRUCT* psManager)
{
    // The null tests come first and KRAO_bValid runs before KRAO_hParent, so the parent is asked
    // only of a valid object. The parent test then turns away valid objects that are not direct
    // children of the root. Without a root, every manager is refused.
    DATA_ROOT_STRUCT* psRoot = DATA_hRoot();
    if (psRoot == nullptr || psManager == nullptr || KRAO_bValid(psManager) != TRUE ||
        KRAO_hParent(psManager) != psRoot)
    {
        return nullptr;
    }
    return psRoot;
}

// The manager behind a handle when it is a live service of this manager; else null.
DATA_MANAGER_STRUCT* psChecked(DATA_SERVICE_OBJECT hService)
{
    // DATA_hManager only does address arithmetic, so its result may point at anything until
    // psRootOf has accepted it.
    DATA_MANAGER_STRUCT* psManager = DATA_hManager(hService);
    return psRootOf(psManager) != nullptr ? psManager : nullptr;
}

// A manager that is a live service of this manager; else null.
DATA_MANAGER_STRUCT* psCheckedManager(DATA_MANAGER_STRUCT* psManager)
{
    return psRootOf(psManager) != nullptr ? psManager : nullptr;
}

// Holds a manager's (the root's) lock for a scope. The lock is taken and given through the root,
// never through the manager: the manager may be removed while a caller waits for the lock, and an
// unlock through its freed handle would leave the root locked for good. Once the lock is held the
// manager is checked again, so a removed one is never read.
class ManagerLock
{
  public:
    // The root is found before the lock is taken and the same test is repeated afterwards, because
    // the wait between the two can be long. A null manager gives a null root, so the guard stays
    // unlocked. Callers can therefore pass a failed psChecked result straight in and need to test
    // only bLocked.
    explicit ManagerLock(DATA_MANAGER_STRUCT* psManager) : mpsRoot(psRootOf(psManager)), mbLocked(false)
    {
        if (mpsRoot != nullptr && KRAO_bLock(mpsRoot, KRAO_LOCK_WAIT_FOREVER) == TRUE)
        {
            mbLocked = psRootOf(psManager) == mpsRoot;
            if (!mbLocked)
            {
                // The destructor unlocks only when mbLocked is set, so a lock taken for a manager
                // that has since gone must be given back here.
                KRAO_vUnlock(mpsRoot);
            }
        }
    }
    // The root's own lock, taken directly.
    explicit ManagerLock(DATA_ROOT_STRUCT* psRoot)
        : mpsRoot(psRoot), mbLocked(psRoot != nullptr && KRAO_bLock(psRoot, KRAO_LOCK_WAIT_FOREVER) == TRUE)
    {
    }
    ~ManagerLock()
    {
        if (mbLocked)
        {
            KRAO_vUnlock(mpsRoot);
        }
    }
    // A copy would carry the same mbLocked and unlock the root a second time.
    ManagerLock(const ManagerLock&) = delete;
    ManagerLock& operator=(const ManagerLock&) = delete;
    // Must be tested before the manager is read: a false answer covers a null manager, a removed
    // one and a lock that could not be taken.
    bool bLocked() const { return mbLocked; }

  private:
    // Can be set while mbLocked is false, so a non-null root here does not mean that the lock is
    // held.
    DATA_ROOT_STRUCT* mpsRoot;
    // True exactly while this guard owes the root one unlock.
    bool mbLocked;
};

// Fits the release callback of OSAL_eLinkedListRemoveAll. The product and DSI entries come from
// OSAL_pvLinkedListMemoryAllocate and so need the matching free instead of OSAL_vMemoryFree.
void vFreeListBlock(void* pvData)
{
    OSAL_vLinkedListMemoryFree(pvData);
}

// TRUE when the service has products.
bool bHasProducts(const DATA_MANAGER_STRUCT* psManager)
{
    // The list handle itself is the mark: DATA_hRegisterService creates the list only for a record
    // with a complete set of product fields.
    return psManager->hProductList != nullptr;
}

// TRUE when the service holds a timed event in the root's list.
bool bHasTimedEvents(DATA_ROOT_STRUCT* psRoot, DATA_MANAGER_STRUCT* psManager)
{
    // The list is shared by all services, so the walk needs the root's lock, which
    // DATA_vDestroyService holds around this call. The walk ends at the first match.
    void* pvData = nullptr;
    for (OSAL_LL_ENTRY_OBJECT hEntry = OSAL_hLinkedListFirst(psRoot->hTimedEventList, &pvData);
         hEntry != nullptr; hEntry = OSAL_hLinkedListNext(hEntry, &pvData))
    {
        if (pvData != nullptr && static_cast<DATA_TIMED_EVENT_STRUCT*>(pvData)->psManager == psManager)
        {
            return true;
        }
    }
    return false;
}

// The timer posts the pre-allocated retained event: nothing is allocated on the timer task.
void vTimerExpired(OSAL_TIMER_OBJECT, void* pvArg)
{
    // The event was allocated as retained in DATA_hCreateTimedEventForService, so a repeating
    // timer can post the same event at each expiry. A failed post is dropped here and not tried
    // again before the next expiry.
    auto* psTimed = static_cast<DATA_TIMED_EVENT_STRUCT*>(pvArg);
    if (psTimed != nullptr && psTimed->psEvent != nullptr)
    {
        (void)KRAE_bPostEvent(psTimed->psEvent);
    }
}

} // namespace

// =============================================================================================
// Handles and accessors
// =============================================================================================

BOOLEAN DATA_bIsHandleSet(DATA_SERVICE_OBJECT hService)
{
    return (hService != nullptr && reinterpret_cast<uintptr_t>(hService) != DATA_PRIVATE_OFFSET) ? TRUE
                                                                                                 : FALSE;
}

// Undoes DATA_hService by subtracting the fixed offset. If the offset were 0x100, handle 0x5100
// would give manager 0x5000. This is arithmetic only and does not show that the service exists, so
// the result has to pass psCheckedManager or a similar test before it is read.
DATA_MANAGER_STRUCT* DATA_hManager(DATA_SERVICE_OBJECT hService)
{
    // DATA_bIsHandleSet refuses null and the bare offset, which is what a null manager plus the
    // offset would look like. The second test refuses smaller values, where the subtraction would
    // wrap below zero.
    if (DATA_bIsHandleSet(hService) != TRUE || reinterpret_cast<uintptr_t>(hService) < DATA_PRIVATE_OFFSET)
    {
        return nullptr;
    }
    return reinterpret_cast<DATA_MANAGER_STRUCT*>(static_cast<uint8_t*>(hService) - DATA_PRIVATE_OFFSET);
}

// The handle points just behind the manager's own part, at the private area that
// DATA_hRegisterService allocates with un32PrivateSize. Null stays null, so a failed creation does
// not turn into a handle made of the bare offset.
DATA_SERVICE_OBJECT DATA_hService(DATA_MANAGER_STRUCT* psManager)
{
    return psManager == nullptr ? nullptr : reinterpret_cast<uint8_t*>(psManager) + DATA_PRIVATE_OFFSET;
}

// The answer holds for the moment of the call, because no lock is kept when it returns. Code that
// goes on to read the manager takes ManagerLock, which repeats the test under the lock.
BOOLEAN DATA_bIsValidService(DATA_SERVICE_OBJECT hService)
{
    return psChecked(hService) != nullptr ? TRUE : FALSE;
}

BOOLEAN DATA_bIsValid(DATA_SERVICE_OBJECT hService)
{
    return DATA_bIsValidService(hService);
}

// Waits without limit for a live service and answers FALSE at once for a bad handle. Only a TRUE
// answer is to be paired with DATA_vUnlock.
BOOLEAN DATA_bLock(DATA_SERVICE_OBJECT hService)
{
    DATA_MANAGER_STRUCT* psManager = psChecked(hService);
    return psManager != nullptr ? KRAO_bLock(psManager, KRAO_LOCK_WAIT_FOREVER) : FALSE;
}

void DATA_vUnlock(DATA_SERVICE_OBJECT hService)
{
    DATA_MANAGER_STRUCT* psManager = psChecked(hService);
    if (psManager != nullptr)
    {
        KRAO_vUnlock(psManager);
    }
}

// The unchecked result of DATA_hManager can be passed on because DATA_eState does the checking.
uint32_t DATA_eServiceState(DATA_SERVICE_OBJECT hService)
{
    return DATA_eState(DATA_hManager(hService));
}

uint32_t DATA_eServiceErrorCode(DATA_SERVICE_OBJECT hService)
{
    return DATA_eErrorCode(DATA_hManager(hService));
}

// A manager that fails the check becomes null, which leaves the guard unlocked and gives
// DATA_STATE_INVALID. An unknown service and one whose stored state is INVALID therefore look the
// same to the caller.
uint32_t DATA_eState(DATA_MANAGER_STRUCT* psManager)
{
    psManager = psCheckedManager(psManager);
    ManagerLock sLock(psManager);
    return sLock.bLocked() ? psManager->eState : static_cast<uint32_t>(DATA_STATE_INVALID);
}

// For a service that cannot be locked the answer is KRA_RETURN_CODE_INVALID_INPUT, returned
// through the same type as the stored DATA_ERROR codes.
uint32_t DATA_eErrorCode(DATA_MANAGER_STRUCT* psManager)
{
    psManager = psCheckedManager(psManager);
    ManagerLock sLock(psManager);
    return sLock.bLocked() ? psManager->un32ErrorCode : static_cast<uint32_t>(KRA_RETURN_CODE_INVALID_INPUT);
}

// Tests the flag and not the pointer. DATA_bConnectService raises the flag when it creates the
// demux, while DATA_bSetPayloadDemux leaves it alone, so this answer can differ from a null test
// on DATA_hPayloadDemux.
BOOLEAN DATA_bHasPayloadDemux(DATA_SERVICE_OBJECT hService)
{
    DATA_MANAGER_STRUCT* psManager = psChecked(hService);
    ManagerLock sLock(psManager);
    return (sLock.bLocked() && psManager->bDemuxCreated == 1) ? TRUE : FALSE;
}

// The lock covers the read of the pointer only; it is released before the caller uses the demux.
KRA_OBJECT DATA_hPayloadDemux(DATA_MANAGER_STRUCT* psManager)
{
    psManager = psCheckedManager(psManager);
    ManagerLock sLock(psManager);
    return sLock.bLocked() ? psManager->hDemux : nullptr;
}

// Replaces the pointer and nothing else: an earlier demux is not destroyed here and bDemuxCreated
// keeps its value.
BOOLEAN DATA_bSetPayloadDemux(DATA_MANAGER_STRUCT* psManager, KRA_OBJECT hDemux)
{
    psManager = psCheckedManager(psManager);
    ManagerLock sLock(psManager);
    if (!sLock.bLocked())
    {
        return FALSE;
    }
    psManager->hDemux = hDemux;
    return TRUE;
}

// Hands the demux of each service to the function, not the service itself. FALSE means that the
// walk did not start; a walk that the function ends early still gives TRUE.
BOOLEAN DATA_bIterateServices(DATA_ROOT_STRUCT* psRoot, DATA_SERVICE_ITERATOR tnFunction, void* pvArg)
{
    if (psRoot == nullptr || psRoot != DATA_hRoot() || tnFunction == nullptr)
    {
        return FALSE;
    }
    // Held for the whole walk, so the list cannot change under it and the callback runs with the
    // root locked. A slow callback holds up every other user of that lock.
    ManagerLock sLock(psRoot);
    if (!sLock.bLocked())
    {
        return FALSE;
    }
    void* pvData = nullptr;
    for (OSAL_LL_ENTRY_OBJECT hEntry = OSAL_hLinkedListFirst(psRoot->hServiceList, &pvData);
         hEntry != nullptr; hEntry = OSAL_hLinkedListNext(hEntry, &pvData))
    {
        // hDemux is passed as it stands and is null for a service that has not been connected yet,
        // so the function must cope with null.
        if (pvData != nullptr && tnFunction(static_cast<DATA_MANAGER_STRUCT*>(pvData)->hDemux, pvArg) != TRUE)
        {
            break;
        }
    }
    return TRUE;
}

// The DSI is widened to a signed type so that -1 can stand for both an invalid service and a value
// above DATA_DSI_LAST.
int32_t DATA_n32Dsi(DATA_MANAGER_STRUCT* psManager)
{
    psManager = psCheckedManager(psManager);
    if (psManager == nullptr || psManager->tDsi > DATA_DSI_LAST)
    {
        return -1;
    }
    return static_cast<int32_t>(psManager->tDsi);
}

void DATA_vFreePayload(OSAL_BUFFER_OBJECT hBuffer)
{
    if (hBuffer != nullptr)
    {
        (void)OSAL_eBufferFree(hBuffer);
    }
}

BOOLEAN DATA_bTrue(void)
{
    return TRUE;
}

// =============================================================================================
// Calling the service
// =============================================================================================

void DATA_vCallService(DATA_MANAGER_STRUCT* psManager, uint32_t un32Event, void* pvData)
{
    // Callers need not test for interest or for a missing callback, since both are settled here.
    // The state and product records passed as pvData are locals of the calling helpers, so a
    // callback must copy what it wants to keep.
    if ((psManager->un32EventMask & un32Event) != 0 && psManager->vEventCallback != nullptr)
    {
        psManager->vEventCallback(psManager, un32Event, pvData, psManager->pvUser);
    }
}

// The single place in this code that changes a running service's state and error code together.
// Equal old and new states are not filtered, so the callback can receive a change from READY to
// READY; DATA_bHandleStateChange answers FALSE to that.
void DATA_vNotifyState(DATA_MANAGER_STRUCT* psManager, uint32_t un32State, uint32_t un32Error)
{
    // The old state has to be caught before the next line overwrites it. The new state is stored
    // before the callback runs, so a service that asks for its state from inside the callback gets
    // the new one.
    DATA_STATE_CHANGE_STRUCT sChange = {psManager->eState, un32State};
    psManager->eState = un32State;
    psManager->un32ErrorCode = un32Error;
    DATA_vCallService(psManager, DATA_EVENT_STATE, &sChange);
}

// Works like DATA_vNotifyState, but for one product: the event carries the product id, the old
// state and the new one. The product is updated first, and unchanged states are reported too.
void DATA_vSetProductState(DATA_MANAGER_STRUCT* psManager, DATA_PRODUCT_ENTRY_STRUCT* psProduct,
                           uint32_t un32State)
{
    DATA_PRODUCT_EVENT_STRUCT sEvent = {psProduct->un32ProductId, psProduct->un32State, un32State};
    psProduct->un32State = un32State;
    DATA_vCallService(psManager, DATA_EVENT_PRODUCT, &sEvent);
}

void DATA_vFailProducts(DATA_MANAGER_STRUCT* psManager)
{
    if (!bHasProducts(psManager))
    {
        return;
    }
    void* pvData = nullptr;
    for (OSAL_LL_ENTRY_OBJECT hEntry = OSAL_hLinkedListFirst(psManager->hProductList, &pvData);
         hEntry != nullptr; hEntry = OSAL_hLinkedListNext(hEntry, &pvData))
    {
        auto* psProduct = static_cast<DATA_PRODUCT_ENTRY_STRUCT*>(pvData);
        // A disabled product is not in use and a failed one has already been reported, so neither
        // gets an event. A second call therefore sends nothing for products that the first one
        // failed.
        if (psProduct != nullptr && psProduct->un32State != DATA_PRODUCT_DISABLED &&
            psProduct->un32State != DATA_PRODUCT_FAILED)
        {
            DATA_vSetProductState(psManager, psProduct, DATA_PRODUCT_FAILED);
        }
    }
}

// Null means either an unknown id or a service without products. The result points into the list
// entry, so the caller must keep the lock for as long as it uses it, as eCheckProduct and
// DATA_eProductState do.
DATA_PRODUCT_ENTRY_STRUCT* DATA_psFindProduct(DATA_MANAGER_STRUCT* psManager, uint32_t un32ProductId)
{
    if (!bHasProducts(psManager))
    {
        return nullptr;
    }
    OSAL_LL_ENTRY_OBJECT hEntry = OSAL_INVALID_LL_ENTRY_OBJECT;
    // The list was created with DATA_n16CompareUn32, so the search takes the address of a 32-bit
    // key. The key of DATA_psFindDsiRef must likewise stay 16 bits wide for DATA_n16CompareUn16.
    uint32_t un32Key = un32ProductId;
    if (OSAL_eLinkedListSearch(psManager->hProductList, &hEntry, &un32Key) != OSAL_SUCCESS)
    {
        return nullptr;
    }
    return static_cast<DATA_PRODUCT_ENTRY_STRUCT*>(OSAL_pvLinkedListThis(hEntry));
}

DATA_DSI_REF_STRUCT* DATA_psFindDsiRef(DATA_MANAGER_STRUCT* psManager, uint16_t un16Dsi)
{
    if (psManager->hDsiList == nullptr)
    {
        return nullptr;
    }
    OSAL_LL_ENTRY_OBJECT hEntry = OSAL_INVALID_LL_ENTRY_OBJECT;
    uint16_t un16Key = un16Dsi;
    if (OSAL_eLinkedListSearch(psManager->hDsiList, &hEntry, &un16Key) != OSAL_SUCCESS)
    {
        return nullptr;
    }
    return static_cast<DATA_DSI_REF_STRUCT*>(OSAL_pvLinkedListThis(hEntry));
}

// Adds a reference for a DSI the service does not hold yet. The list is unique by DSI, so a second
// add for the same one fails and returns null; look with DATA_psFindDsiRef first.
DATA_DSI_REF_STRUCT* DATA_psAddDsiRef(DATA_MANAGER_STRUCT* psManager, const DATA_DSI_INFO_STRUCT* psInfo)
{
    if (psManager->hDsiList == nullptr)
    {
        return nullptr;
    }
    auto* psRef = static_cast<DATA_DSI_REF_STRUCT*>(
        OSAL_pvLinkedListMemoryAllocate(DATA_DSI_REF_NAME, sizeof(DATA_DSI_REF_STRUCT), TRUE));
    if (psRef == nullptr)
    {
        return nullptr;
    }
    psRef->un16Dsi = psInfo->un16Dsi;
    psRef->un32AuBufferSize = psInfo->un32AuBufferSize;
    psRef->bAllDmis = psInfo->bAllDmis;
    // Nothing is known about the DSI until DATA_vSetDsiState stores its first report.
    psRef->un32State = DATA_STATE_INVALID;
    // The caller that adds the reference counts as its first user.
    psRef->un32Users = 1;
    if (OSAL_eLinkedListAdd(psManager->hDsiList, &psRef->hEntry, psRef) != OSAL_SUCCESS)
    {
        // The block does not belong to the list after a failed add, so emptying the list later
        // would not release it.
        OSAL_vLinkedListMemoryFree(psRef);
        return nullptr;
    }
    return psRef;
}

// Tells the service about each decoder that it has not subscribed to yet. Both DSI-state handlers
// call it once the service is READY. It reads the root's decoder list, so the root must be locked.
void DATA_vOfferDecoders(DATA_ROOT_STRUCT* psRoot, DATA_MANAGER_STRUCT* psManager)
{
    if ((psManager->un32EventMask & DATA_EVENT_DECODER_ADDED) == 0)
    {
        return;
    }
    void* pvData = nullptr;
    for (OSAL_LL_ENTRY_OBJECT hEntry = OSAL_hLinkedListFirst(psRoot->hDecoderList, &pvData);
         hEntry != nullptr; hEntry = OSAL_hLinkedListNext(hEntry, &pvData))
    {
        auto* psEntry = static_cast<DATA_DECODER_ENTRY_STRUCT*>(pvData);
        // A decoder on its way out is not offered, since the service would subscribe to something
        // about to disappear.
        if (psEntry == nullptr || psEntry->bRemoving == 1)
        {
            continue;
        }
        OSAL_LL_ENTRY_OBJECT hFound = OSAL_INVALID_LL_ENTRY_OBJECT;
        // The event goes out when the search fails. A service already among the subscribers is
        // passed over, so calling this again repeats the offer only for decoders that the service
        // left alone.
        if (OSAL_eLinkedListLinearSearch(psEntry->hSubscribers, &hFound, DATA_n16ComparePointer, psManager) !=
            OSAL_SUCCESS)
        {
            DATA_vCallService(psManager, DATA_EVENT_DECODER_ADDED, psEntry->pvDecoder);
        }
    }
}

// =============================================================================================
// Connecting, DSI states, delivery
// =============================================================================================

BOOLEAN DATA_bConnectService(DATA_ROOT_STRUCT* psRoot, DATA_MANAGER_STRUCT* psManager)
{
    // TRUE means that the service is held up: it waits for the time or for its link, or the link
    // has failed. FALSE means that there was nothing to do or that creating the demux was tried.
    // Success is not told by the result but by bDemuxCreated.
    const DATA_PEERS_STRUCT* psPeers = DATA_psPeers();
    // 1. Wait for the time of day when the service needs it.
    if (psManager->bNeedsTime == 1 && OSAL_eTimeGet(nullptr) != OSAL_SUCCESS)
    {
        // One notification on the root serves all waiting services, so it is registered only when
        // none exists. The waiting service keeps its state, unless registering fails.
        if (psRoot->hTimeNotification == nullptr && DATA_eRegisterTimeNotification(psRoot) != OSAL_SUCCESS)
        {
            // Clearing the handle lets the next attempt register again instead of taking a failed
            // one for a live notification.
            psRoot->hTimeNotification = nullptr;
            DATA_vNotifyState(psManager, DATA_STATE_UNAVAILABLE, DATA_ERROR_NONE);
        }
        return TRUE;
    }
    // 2. Only a new service, or a ready one with products, connects.
    if (!(psManager->eState == DATA_STATE_INITIAL ||
          (psManager->eState == DATA_STATE_READY && bHasProducts(psManager))))
    {
        return FALSE;
    }
    // 3. Connected already, or nothing to connect.
    uint32_t un32Refs = 0;
    // A service registered without a DSI has an empty list until a reference is added. A demux is
    // not created before there is something for it to carry.
    if (psManager->bDemuxCreated == 1 || psManager->hDsiList == nullptr ||
        OSAL_eLinkedListItems(psManager->hDsiList, &un32Refs) != OSAL_SUCCESS || un32Refs == 0)
    {
        return FALSE;
    }
    // 4. The service's module link is attached.
    if (psRoot->bLinkAttached == 1 && psRoot->hLinkDevice != nullptr && psManager->hDeviceName != nullptr &&
        STRING_n16CompareCStr(static_cast<const char*>(psManager->hDeviceName), 0, psRoot->hLinkDevice) == 0)
    {
        // The link belongs to this service's device but has failed, so no demux is tried and the
        // service goes to ERROR.
        if (psRoot->bLinkFailed == 1)
        {
            DATA_vNotifyState(psManager, DATA_STATE_ERROR, DATA_ERROR_LINK_FAILURE);
            return TRUE;
        }
        // A missing creation function ends like a failed creation: the service goes to ERROR with
        // the link-failure code.
        KRA_OBJECT hDemux = psPeers->hCreate != nullptr
                                ? psPeers->hCreate(psRoot->hPayloadContext, psManager, psManager->tDsi)
                                : nullptr;
        if (hDemux != nullptr)
        {
            // Pointer and flag are set together. Step 3 tests the flag, so a later call does not
            // create a second demux.
            psManager->hDemux = hDemux;
            psManager->bDemuxCreated = 1;
        }
        else
        {
            DATA_vNotifyState(psManager, DATA_STATE_ERROR, DATA_ERROR_LINK_FAILURE);
        }
        // Given for a created demux and for a failed creation alike; the failed one shows in the
        // service's ERROR state.
        return FALSE;
    }
    // 5. No link, or another module's.
    if (psRoot->bLinkFailed == 1)
    {
        // Without a failure the state stays as it is and the service simply waits for a call made
        // after its link is attached.
        DATA_vNotifyState(psManager, DATA_STATE_ERROR, DATA_ERROR_LINK_FAILURE);
    }
    return TRUE;
}

// The handler for a service without products: the state of its DSI becomes the state of the
// service. The unnamed last parameter is the old DSI state, kept so that the signature matches
// DATA_vProductDsiState in the same callback field.
void DATA_vPlainDsiState(DATA_ROOT_STRUCT* psRoot, DATA_MANAGER_STRUCT* psManager, DATA_DSI_REF_STRUCT* psRef,
                         uint32_t)
{
    const uint32_t un32State = psManager->eState;
    // A service that has stopped or failed does not come back because its DSI does.
    if (un32State == DATA_STATE_STOPPED || un32State == DATA_STATE_ERROR || un32State == DATA_STATE_INVALID)
    {
        return;
    }
    const uint32_t un32RefState = psRef->un32State;
    if (un32RefState == DATA_STATE_AVAILABLE || un32RefState == DATA_STATE_READY)
    {
        const DATA_PEERS_STRUCT* psPeers = DATA_psPeers();
        // The DMI filters must reach the demux before the service hears that data is available. If
        // there is no demux, or it refuses the filters, the service keeps its old state and no
        // event is sent.
        if (psManager->hDemux == nullptr || psPeers->eResendDmiFilters == nullptr ||
            psPeers->eResendDmiFilters(psManager->hDemux, psRef->un16Dsi, DATA_DMI_FILTER_WANTED) !=
                KRA_RETURN_CODE_SUCCESS)
        {
            return;
        }
        DATA_vNotifyState(psManager, un32RefState, DATA_ERROR_NONE);
        // Reads the state afresh, because un32State still holds the value from before the
        // notification.
        if (psManager->eState == DATA_STATE_READY)
        {
            DATA_vOfferDecoders(psRoot, psManager);
        }
        return;
    }
    if (un32RefState == DATA_STATE_ERROR || un32RefState == DATA_STATE_INVALID)
    {
        // Products are failed first, so their events arrive before the service's own ERROR event.
        DATA_vFailProducts(psManager);
        DATA_vNotifyState(psManager, DATA_STATE_ERROR, DATA_ERROR_DSI_FAILURE);
        return;
    }
    // What is left, such as PENDING or UNAVAILABLE, is passed on unchanged.
    DATA_vNotifyState(psManager, un32RefState, DATA_ERROR_NONE);
}

// The handler for a service with products. The service itself only goes from INITIAL to READY; the
// fate of a DSI is shown in the states of the products on it. An ERROR on one DSI therefore leaves
// the service and the products on other DSIs running.
void DATA_vProductDsiState(DATA_ROOT_STRUCT* psRoot, DATA_MANAGER_STRUCT* psManager,
                           DATA_DSI_REF_STRUCT* psRef, uint32_t)
{
    const DATA_PEERS_STRUCT* psPeers = DATA_psPeers();
    // The first report of any DSI makes the service READY, whatever that report says. Decoders are
    // offered just this once, since later reports find another state.
    if (psManager->eState == DATA_STATE_INITIAL)
    {
        DATA_vNotifyState(psManager, DATA_STATE_READY, DATA_ERROR_NONE);
        DATA_vOfferDecoders(psRoot, psManager);
    }
    const uint32_t un32RefState = psRef->un32State;
    const bool bCarried = un32RefState == DATA_STATE_AVAILABLE || un32RefState == DATA_STATE_READY;
    if (bCarried && psManager->hDemux != nullptr && psPeers->eResendDmiFilters != nullptr)
    {
        (void)psPeers->eResendDmiFilters(psManager->hDemux, psRef->un16Dsi, DATA_DMI_FILTER_WANTED);
    }
    // Nothing is allocated before this point, so the early return leaves nothing to free.
    if (!bHasProducts(psManager) || psManager->eProductState == nullptr)
    {
        return;
    }
    uint8_t un8Count = 0;
    uint16_t* paun16Dmis = nullptr;
    // The DMI list is fetched only for a DSI that is carried and has a demux. In the other cases
    // the count goes back to 0, since the count call may have written to it before it failed.
    if (bCarried && psManager->hDemux != nullptr && psPeers->eCountDmis != nullptr &&
        psPeers->eListDmis != nullptr &&
        psPeers->eCountDmis(psManager->hDemux, psRef->un16Dsi, &un8Count) == KRA_RETURN_CODE_SUCCESS &&
        un8Count > 0)
    {
        // Two bytes for each DMI: a count of 3 asks for 6 bytes.
        paun16Dmis = static_cast<uint16_t*>(OSAL_pvMemoryAllocate("DMIs", un8Count * sizeof(uint16_t), 1));
        if (paun16Dmis == nullptr || psPeers->eListDmis(psManager->hDemux, psRef->un16Dsi, paun16Dmis,
                                                        un8Count) != KRA_RETURN_CODE_SUCCESS)
        {
            // Without a filled array the products are still evaluated, but with a null list and a
            // count of 0.
            un8Count = 0;
        }
    }
    else
    {
        un8Count = 0;
    }
    void* pvData = nullptr;
    for (OSAL_LL_ENTRY_OBJECT hEntry = OSAL_hLinkedListFirst(psManager->hProductList, &pvData);
         hEntry != nullptr; hEntry = OSAL_hLinkedListNext(hEntry, &pvData))
    {
        auto* psProduct = static_cast<DATA_PRODUCT_ENTRY_STRUCT*>(pvData);
        // Only products on the reported DSI are looked at. DISABLED and FAILED ones are left
        // alone, so a DSI that recovers does not revive a failed product from here.
        if (psProduct == nullptr || psProduct->sDsi.un16Dsi != psRef->un16Dsi ||
            psProduct->un32State == DATA_PRODUCT_DISABLED || psProduct->un32State == DATA_PRODUCT_FAILED)
        {
            continue;
        }
        // The service's own function chooses the new state. The DMI array is shared by all calls
        // of this loop and freed after it, so the function must not keep the pointer.
        const uint32_t un32New =
            psManager->eProductState(DATA_hService(psManager), psProduct->un32ProductId, psRef->un16Dsi,
                                     un32RefState, un8Count > 0 ? paun16Dmis : nullptr, un8Count);
        DATA_vSetProductState(psManager, psProduct, un32New);
    }
    // No return lies between the allocation and this line, so the array is also released when
    // filling it failed.
    OSAL_vMemoryFree(paun16Dmis);
}

// Entry point for DSI reports: it stores the new state in the service's reference and runs the
// handler chosen at registration. A DSI that the service holds no reference for is ignored.
void DATA_vSetDsiState(DATA_MANAGER_STRUCT* psManager, uint16_t un16Dsi, uint32_t un32State)
{
    DATA_ROOT_STRUCT* psRoot = psRootOf(psManager);
    if (psRoot == nullptr)
    {
        return;
    }
    // Stays locked through the handler, so the service callbacks that the handler triggers run
    // with the root locked.
    ManagerLock sLock(psManager);
    if (!sLock.bLocked())
    {
        return;
    }
    DATA_DSI_REF_STRUCT* psRef = DATA_psFindDsiRef(psManager, un16Dsi);
    if (psRef == nullptr)
    {
        return;
    }
    const uint32_t un32Old = psRef->un32State;
    // Stored before the handler runs, because both handlers take the new state from psRef and get
    // just the old one as an argument.
    psRef->un32State = un32State;
    // INITIAL is recorded without telling the service.
    if (un32State != DATA_STATE_INITIAL && psManager->vDsiStateCallback != nullptr)
    {
        psManager->vDsiStateCallback(psRoot, psManager, psRef, un32Old);
    }
}

// Takes over the buffer: each path either frees it or hands it to the service's callback. The
// caller must not touch it afterwards, even when the service is invalid.
void DATA_vDeliverPayload(DATA_MANAGER_STRUCT* psManager, uint16_t un16Dsi, OSAL_BUFFER_OBJECT hBuffer)
{
    psManager = psCheckedManager(psManager);
    // Payload that arrives before the service is AVAILABLE, or after it has stopped or failed, is
    // dropped.
    if (psManager == nullptr ||
        (psManager->eState != DATA_STATE_AVAILABLE && psManager->eState != DATA_STATE_READY))
    {
        DATA_vFreePayload(hBuffer);
        return;
    }
    if (psManager->bPrefixDsi == 1)
    {
        // The DSI goes in front of the payload with its low byte first: DSI 0x0123 becomes the
        // bytes 0x23, 0x01.
        const uint8_t aun8Prefix[2] = {static_cast<uint8_t>(un16Dsi & DATA_BYTE_MASK),
                                       static_cast<uint8_t>((un16Dsi >> DATA_BYTE_BITS) & DATA_BYTE_MASK)};
        // With a partly written prefix the service would read the payload at the wrong offset, so
        // the whole buffer is dropped.
        if (OSAL_tBufferWriteHead(hBuffer, aun8Prefix, sizeof(aun8Prefix), FALSE) != sizeof(aun8Prefix))
        {
            DATA_vFreePayload(hBuffer);
            return;
        }
    }
    // The test of DATA_vCallService is repeated here because this code must know whether the
    // callback ran. If it did, the buffer belongs to the service; if not, it is freed below.
    if ((psManager->un32EventMask & DATA_EVENT_PAYLOAD) != 0 && psManager->vEventCallback != nullptr)
    {
        psManager->vEventCallback(psManager, DATA_EVENT_PAYLOAD, hBuffer, psManager->pvUser);
        return;
    }
    DATA_vFreePayload(hBuffer);
}

// Lets a service turn a state event into a call of one handler. FALSE means bad input, no real
// change or a handler that failed; TRUE also covers changes that need no handler.
BOOLEAN DATA_bHandleStateChange(DATA_SERVICE_OBJECT hService, const DATA_STATE_CHANGE_STRUCT* psChange,
                                const DATA_STATE_HANDLERS_STRUCT* psHandlers, void* pvArg)
{
    DATA_MANAGER_STRUCT* psManager = psChecked(hService);
    if (psManager == nullptr || psChange == nullptr)
    {
        return FALSE;
    }
    const uint32_t un32Old = psChange->un32Old;
    const uint32_t un32New = psChange->un32New;
    if (un32Old == un32New)
    {
        return FALSE;
    }
    // A service that has stopped or become invalid gets no more handler calls, and neither does a
    // change to INITIAL or to a value from DATA_STATE_INVALID upwards.
    if (un32Old == DATA_STATE_STOPPED || un32Old == DATA_STATE_INVALID || un32New == DATA_STATE_INITIAL ||
        un32New >= DATA_STATE_INVALID)
    {
        return TRUE;
    }
    // A handler that is left out counts as a success, so a service supplies just the ones it
    // needs.
    auto bCall = [pvArg](BOOLEAN (*tnHandler)(void*))
    { return tnHandler != nullptr ? tnHandler(pvArg) : TRUE; };
    switch (un32New)
    {
    case DATA_STATE_AVAILABLE:
    case DATA_STATE_READY:
    {
        ManagerLock sLock(psManager);
        // The ready handler succeeds once. For PENDING to AVAILABLE to READY it runs at AVAILABLE,
        // and the step to READY finds the flag set and answers TRUE. Flag and handler share one
        // lock, so two callers cannot both run it.
        if (psManager->bReadyHandled == 1)
        {
            return TRUE;
        }
        const BOOLEAN bResult = bCall(psHandlers != nullptr ? psHandlers->bReady : nullptr);
        // After a failure the flag stays 0, so the next change to AVAILABLE or READY tries the
        // handler again.
        psManager->bReadyHandled = bResult == TRUE ? 1 : 0;
        return bResult;
    }
    case DATA_STATE_STOPPED:
        // Unlike the ready handler, the stopped and error handlers run without this function
        // taking the lock.
        return bCall(psHandlers != nullptr ? psHandlers->bStopped : nullptr);
    case DATA_STATE_ERROR:
        return bCall(psHandlers != nullptr ? psHandlers->bError : nullptr);
    default:
        return TRUE; // PENDING, UNAVAILABLE
    }
}

// =============================================================================================
// Registration and removal
// =============================================================================================

DATA_REGISTRATION_STRUCT* DATA_hInitRegistration(DATA_REGISTRATION_STRUCT* psRecord)
{
    if (psRecord == nullptr)
    {
        return nullptr;
    }
    *psRecord = DATA_REGISTRATION_STRUCT{};
    // The defaults do not make a complete record: the device name stays null and
    // DATA_hRegisterService refuses that. The service name is a pointer to a constant, so
    // replacing it frees nothing.
    psRecord->pacServiceName = DATA_GENERIC_NAME;
    psRecord->tDsi = DATA_NO_DSI;
    psRecord->bAllDmis = 1;
    psRecord->bNeedsTime = 1;
    psRecord->un32AuBufferSize = DATA_DEFAULT_AU_BUFFER;
    return psRecord;
}

// Frees what the manager owns, whether complete or half built; each part is tested, so a
// registration can end here after any failed step. The root's list entry, the demux and the timed
// events are not handled here and must be dealt with before.
void DATA_vFreeService(DATA_MANAGER_STRUCT* psManager)
{
    if (psManager == nullptr || KRAO_bValid(psManager) != TRUE)
    {
        return;
    }
    psManager->bReadyHandled = 0;
    if (psManager->hDeviceName != nullptr)
    {
        KRAO_vDestroy(psManager->hDeviceName);
        psManager->hDeviceName = nullptr;
    }
    // The result lists are released while the manager is still whole, since their release function
    // is given the manager.
    if (psManager->hDsrlManager != nullptr && DATA_psPeers()->vDsrlFree != nullptr)
    {
        DATA_psPeers()->vDsrlFree(psManager);
    }
    psManager->hDsrlManager = nullptr;
    if (psManager->hProductList != nullptr)
    {
        (void)OSAL_eLinkedListRemoveAll(psManager->hProductList, vFreeListBlock);
        (void)OSAL_eLinkedListDelete(psManager->hProductList);
        psManager->hProductList = nullptr;
    }
    if (psManager->hDsiList != nullptr)
    {
        (void)OSAL_eLinkedListRemoveAll(psManager->hDsiList, vFreeListBlock);
        (void)OSAL_eLinkedListDelete(psManager->hDsiList);
        psManager->hDsiList = nullptr;
    }
    // Comes last, because everything above reads its handles from this object.
    KRAO_vDestroy(psManager);
}

// Builds a service step by step and puts it into the root's list last, so a half-built one is not
// found there. It changes the root's list, which is why its callers go through DATA_hCallLocked.
// Any failure ends in one clean-up at the bottom and a null result.
DATA_MANAGER_STRUCT* DATA_hRegisterService(DATA_ROOT_STRUCT* psRoot, const DATA_REGISTRATION_STRUCT* psRecord,
                                           void* pvUser)
{
    if (psRoot == nullptr || psRecord == nullptr || psRecord->pacServiceName == nullptr ||
        psRecord->pacDeviceName == nullptr)
    {
        return nullptr;
    }
    char acName[DATA_NAME_SIZE];
    (void)std::snprintf(acName, sizeof(acName), "DATA:%s", psRecord->pacServiceName);
    // One block holds the manager and, from DATA_PRIVATE_OFFSET on, the private area that
    // DATA_hService hands out. The root as parent is what psRootOf later checks.
    auto* psManager = static_cast<DATA_MANAGER_STRUCT*>(
        KRAO_hCreate(acName, DATA_PRIVATE_OFFSET + psRecord->un32PrivateSize, psRoot, 0));
    if (psManager == nullptr)
    {
        return nullptr;
    }
    // Once this is false the remaining building steps are skipped, while the plain field copies
    // still run.
    bool bMade = true;
    // The device-name copy, a text child named after the service.
    char acChild[DATA_NAME_SIZE];
    (void)std::snprintf(acChild, sizeof(acChild), "%s:SRH", psRecord->pacServiceName);
    // The copy includes the terminating zero, so a name of 5 characters takes 6 bytes.
    const size_t tDeviceLength = std::strlen(psRecord->pacDeviceName);
    psManager->hDeviceName = KRAO_hCreate(acChild, tDeviceLength + 1, psManager, 0);
    if (psManager->hDeviceName != nullptr)
    {
        std::memcpy(psManager->hDeviceName, psRecord->pacDeviceName, tDeviceLength + 1);
    }
    else
    {
        bMade = false;
    }
    // Two copies of the mask: this one decides which events reach the callback, and
    // un32RegisteredMask keeps the value given at registration.
    psManager->un32EventMask = psRecord->un32EventMask;
    psManager->un32RegisteredMask = psRecord->un32EventMask;
    psManager->vEventCallback = psRecord->vEventCallback;
    psManager->pvUser = pvUser;
    psManager->eState = DATA_STATE_INITIAL;
    psManager->bNeedsTime = psRecord->bNeedsTime;
    psManager->bPrefixDsi = psRecord->bPrefixDsi;
    psManager->bReadDiscovery = psRecord->bReadDiscovery;
    // An out-of-range DSI does not fail the registration; the service is created without a DSI of
    // its own.
    psManager->tDsi = psRecord->tDsi > DATA_DSI_LAST ? DATA_NO_DSI : psRecord->tDsi;
    if (psManager->tDsi == DATA_NO_DSI)
    {
        (void)std::snprintf(psManager->acDisplayName, sizeof(psManager->acDisplayName), "%s",
                            psRecord->pacServiceName);
    }
    else
    {
        (void)std::snprintf(psManager->acDisplayName, sizeof(psManager->acDisplayName), "%s (dsi %u)",
                            psRecord->pacServiceName, static_cast<unsigned>(psManager->tDsi));
    }
    // All four product fields must be present. If one is missing, the service is registered
    // without products and no error is returned.
    const bool bProducts = psRecord->pasProducts != nullptr && psRecord->un8NumProducts > 0 &&
                           psRecord->bProductDsi != nullptr && psRecord->eProductState != nullptr;
    // Fixes for the life of the registration how DSI reports are treated: by product, or directly
    // as the service state.
    psManager->vDsiStateCallback = bProducts ? DATA_vProductDsiState : DATA_vPlainDsiState;
    char acList[DATA_DERIVED_NAME_SIZE];
    if (bMade && bProducts)
    {
        psManager->bProductDsi = psRecord->bProductDsi;
        psManager->eProductState = psRecord->eProductState;
        (void)std::snprintf(acList, sizeof(acList), "%s:Products", acName);
        bMade = OSAL_eLinkedListCreate(&psManager->hProductList, acList, DATA_n16CompareUn32,
                                       OSAL_LL_OPTION_UNIQUE | OSAL_LL_OPTION_EMBEDDED |
                                           OSAL_LL_OPTION_LINEAR) == OSAL_SUCCESS;
        // The list is unique by product id, so a record that names the same id twice fails as a
        // whole at the second one.
        for (uint8_t un8Product = 0; bMade && un8Product < psRecord->un8NumProducts; ++un8Product)
        {
            const DATA_PRODUCT_STRUCT& sProduct = psRecord->pasProducts[un8Product];
            char acEntry[DATA_DERIVED_NAME_SIZE];
            (void)std::snprintf(acEntry, sizeof(acEntry), "%s:Product %u", acName,
                                static_cast<unsigned>(sProduct.un32ProductId));
            auto* psEntry = static_cast<DATA_PRODUCT_ENTRY_STRUCT*>(
                OSAL_pvLinkedListMemoryAllocate(acEntry, sizeof(DATA_PRODUCT_ENTRY_STRUCT), TRUE));
            if (psEntry == nullptr)
            {
                bMade = false;
                break;
            }
            psEntry->un32ProductId = sProduct.un32ProductId;
            psEntry->un32AllowedMask = sProduct.un32AllowedMask;
            // Products start switched off and tied to no DSI, so the DSI-state handler passes them
            // over.
            psEntry->un32State = DATA_PRODUCT_DISABLED;
            psEntry->sDsi = {DATA_DSI_NONE, 0, 0};
            if (OSAL_eLinkedListAdd(psManager->hProductList, nullptr, psEntry) != OSAL_SUCCESS)
            {
                // The clean-up below frees just what is in the list, so an entry that was refused
                // must be freed here.
                OSAL_vLinkedListMemoryFree(psEntry);
                bMade = false;
            }
        }
    }
    if (bMade)
    {
        (void)std::snprintf(acList, sizeof(acList), "%s:DSIs", acName);
        // Created for every service, also one without a DSI, because products can bring references
        // in later.
        bMade = OSAL_eLinkedListCreate(&psManager->hDsiList, acList, DATA_n16CompareUn16,
                                       OSAL_LL_OPTION_UNIQUE | OSAL_LL_OPTION_EMBEDDED |
                                           OSAL_LL_OPTION_LINEAR) == OSAL_SUCCESS;
    }
    if (bMade && psManager->tDsi != DATA_NO_DSI)
    {
        // The service's own DSI is entered at once, so DATA_bConnectService finds at least one
        // reference.
        const DATA_DSI_INFO_STRUCT sDsi = {static_cast<uint16_t>(psManager->tDsi), psRecord->un32AuBufferSize,
                                           psRecord->bAllDmis};
        bMade = DATA_psAddDsiRef(psManager, &sDsi) != nullptr;
    }
    // The list is unique by DSI: a second service on a DSI is refused here.
    if (bMade && OSAL_eLinkedListAdd(psRoot->hServiceList, &psManager->hListEntry, psManager) != OSAL_SUCCESS)
    {
        // The service is not in the list, so no entry may be left for a later removal to use.
        psManager->hListEntry = nullptr;
        bMade = false;
    }
    if (!bMade)
    {
        DATA_vFreeService(psManager);
        return nullptr;
    }
    return psManager;
}

namespace
{

// Fits DATA_hRegisterService to the callback type of DATA_hCallLocked, for services that are known
// by a handle.
DATA_MANAGER_STRUCT* psRegisterAsService(DATA_ROOT_STRUCT* psRoot, void* pvRecord)
{
    DATA_MANAGER_STRUCT* psManager =
        DATA_hRegisterService(psRoot, static_cast<const DATA_REGISTRATION_STRUCT*>(pvRecord), nullptr);
    if (psManager != nullptr)
    {
        // The handle derives from the address of the new manager, so it cannot be passed in
        // beforehand. It is set before DATA_hCallLocked returns, and from then on event callbacks
        // receive the service's handle as their user value.
        psManager->pvUser = DATA_hService(psManager);
    }
    return psManager;
}

// Takes a manager out of the list and frees it (root locked by the caller).
void vUnregisterAndFree(DATA_MANAGER_STRUCT* psManager)
{
    // The entry has to leave the list first, otherwise the list would point at a freed manager. A
    // manager without an entry is simply freed.
    if (psManager->hListEntry != nullptr)
    {
        (void)OSAL_eLinkedListRemove(psManager->hListEntry);
        psManager->hListEntry = nullptr;
    }
    DATA_vFreeService(psManager);
}

} // namespace

// Registers the service but does not start it: it stays INITIAL until DATA_bStart is called. Null
// means a missing name, no memory, or a DSI that another service already has.
DATA_SERVICE_OBJECT DATA_hCreateService(const DATA_REGISTRATION_STRUCT* psRecord)
{
    if (psRecord == nullptr || psRecord->pacServiceName == nullptr || psRecord->pacDeviceName == nullptr)
    {
        return nullptr;
    }
    // The cast only removes const for the generic argument; psRegisterAsService puts it back and
    // the record is not changed.
    DATA_MANAGER_STRUCT* psManager =
        DATA_hCallLocked(psRegisterAsService, const_cast<DATA_REGISTRATION_STRUCT*>(psRecord));
    return DATA_hService(psManager);
}

// Frees the service at once when nothing else can be using it, and otherwise leaves the removal to
// the DSM task. After the second route the service still exists for a while and can still receive
// events.
void DATA_vDestroyService(DATA_SERVICE_OBJECT hService)
{
    DATA_MANAGER_STRUCT* psManager = psChecked(hService);
    DATA_ROOT_STRUCT* psRoot = psRootOf(psManager);
    if (psRoot == nullptr)
    {
        return;
    }
    bool bThroughDsm = false;
    {
        ManagerLock sLock(psRoot);
        // Checked again under the lock, since another task may have removed the service after the
        // test above.
        if (!sLock.bLocked() || DATA_bIsRegistered(psRoot, psManager) != TRUE)
        {
            return;
        }
        // On the DSM task the call may come from one of the service's own callbacks, whose caller
        // still uses the manager. A demux or a timed event also has to be taken down first, and
        // DATA_vFreeService does neither.
        bThroughDsm =
            DATA_bOnDsmTask() == TRUE || psManager->hDemux != nullptr || bHasTimedEvents(psRoot, psManager);
        if (!bThroughDsm)
        {
            vUnregisterAndFree(psManager);
        }
    }
    // Posted after the lock has been released, so the DSM task does not have to wait for this one.
    if (bThroughDsm)
    {
        (void)DATA_bPostRequest(psManager, DATA_REQ_REMOVE_SERVICE, nullptr);
    }
}

// As with the other calls that post a request, TRUE means that the request was queued and not that
// it was carried out.
BOOLEAN DATA_bStart(DATA_SERVICE_OBJECT hService)
{
    return DATA_bPostServiceRequest(hService, DATA_REQ_START, nullptr);
}

BOOLEAN DATA_bRemoveService(DATA_SERVICE_OBJECT hService)
{
    return DATA_bPostServiceRequest(hService, DATA_REQ_REMOVE_SERVICE, nullptr);
}

// What is posted is the request to release the decoders; nothing is restarted on the calling task.
BOOLEAN DATA_bRestartService(DATA_SERVICE_OBJECT hService)
{
    return DATA_bPostServiceRequest(hService, DATA_REQ_RELEASE_DECODERS, nullptr);
}

// The code travels in the argument pointer itself, so there is no memory to free.
// DATA_bReportProductError passes its product id the same way.
BOOLEAN DATA_bReportError(DATA_SERVICE_OBJECT hService, uint32_t un32Code)
{
    return DATA_bPostServiceRequest(hService, DATA_REQ_ERROR,
                                    reinterpret_cast<void*>(static_cast<uintptr_t>(un32Code)));
}

BOOLEAN DATA_bReportProductError(DATA_SERVICE_OBJECT hService, uint32_t un32ProductId)
{
    return DATA_bPostServiceRequest(hService, DATA_REQ_PRODUCT_FAILED,
                                    reinterpret_cast<void*>(static_cast<uintptr_t>(un32ProductId)));
}

// Gives a service an event with room for its own data; the service fills the area and posts the
// event. The area lies inside the event, so it must be filled before posting, and the data must
// fit into aun8Private.
KRAE_EVENT_STRUCT* DATA_hAllocateServiceEvent(DATA_SERVICE_OBJECT hService, void** ppvArea)
{
    if (ppvArea != nullptr)
    {
        *ppvArea = nullptr;
    }
    // Tests only that the handle is set, not that the service is live.
    if (DATA_bIsHandleSet(hService) != TRUE || ppvArea == nullptr)
    {
        return nullptr;
    }
    DATA_REQUEST_STRUCT* psRequest = nullptr;
    KRAE_EVENT_STRUCT* psEvent =
        DATA_hAllocateRequest(DATA_REQ_PRIVATE_EVENT, DATA_hManager(hService), 0, &psRequest);
    if (psEvent != nullptr)
    {
        *ppvArea = psRequest->uArgs.aun8Private;
    }
    return psEvent;
}

// =============================================================================================
// Products
// =============================================================================================

namespace
{

// Looks the product up under the lock; 41 / 7 as the product calls answer, else 0.
KRA_RETURN_CODE_ENUM eCheckProduct(DATA_SERVICE_OBJECT hService, uint32_t un32ProductId, uint32_t un32Mask,
                                   bool bCheckMask)
{
    DATA_MANAGER_STRUCT* psManager = psChecked(hService);
    ManagerLock sLock(psManager);
    if (!sLock.bLocked())
    {
        return KRA_RETURN_CODE_ERROR;
    }
    // A service that has ended answers ERROR before the product is looked up, so even an unknown
    // id gets ERROR here and not NOT_AVAILABLE.
    if (psManager->eState == DATA_STATE_STOPPED || psManager->eState == DATA_STATE_ERROR ||
        psManager->eState == DATA_STATE_INVALID)
    {
        return KRA_RETURN_CODE_ERROR;
    }
    const DATA_PRODUCT_ENTRY_STRUCT* psProduct = DATA_psFindProduct(psManager, un32ProductId);
    if (psProduct == nullptr)
    {
        return KRA_RETURN_CODE_NOT_AVAILABLE;
    }
    // Any bit outside the allowed mask refuses the call: with 0101 allowed, a request for 0110
    // leaves 0010 and is invalid, while 0100 passes.
    if (bCheckMask && (un32Mask & ~psProduct->un32AllowedMask) != 0)
    {
        return KRA_RETURN_CODE_INVALID_INPUT;
    }
    return KRA_RETURN_CODE_SUCCESS;
}

} // namespace

// Checks the request on the caller's task and leaves the work to the DSM task. SUCCESS means
// accepted and queued; the product may still be in its old state when this returns.
KRA_RETURN_CODE_ENUM DATA_eEnableProduct(DATA_SERVICE_OBJECT hService, uint32_t un32ProductId,
                                         uint32_t un32Mask)
{
    const KRA_RETURN_CODE_ENUM eCheck = eCheckProduct(hService, un32ProductId, un32Mask, true);
    if (eCheck != KRA_RETURN_CODE_SUCCESS)
    {
        return eCheck;
    }
    DATA_PRODUCT_REQUEST_STRUCT sRequest = {un32ProductId, un32Mask};
    return DATA_bPostServiceRequest(hService, DATA_REQ_ENABLE_PRODUCT, &sRequest) == TRUE
               ? KRA_RETURN_CODE_SUCCESS
               : KRA_RETURN_CODE_ERROR;
}

// Takes no mask, so the mask test is switched off; the other answers are those of
// DATA_eEnableProduct.
KRA_RETURN_CODE_ENUM DATA_eDisableProduct(DATA_SERVICE_OBJECT hService, uint32_t un32ProductId)
{
    const KRA_RETURN_CODE_ENUM eCheck = eCheckProduct(hService, un32ProductId, 0, false);
    if (eCheck != KRA_RETURN_CODE_SUCCESS)
    {
        return eCheck;
    }
    return DATA_bPostServiceRequest(hService, DATA_REQ_DISABLE_PRODUCT,
                                    reinterpret_cast<void*>(static_cast<uintptr_t>(un32ProductId))) == TRUE
               ? KRA_RETURN_CODE_SUCCESS
               : KRA_RETURN_CODE_ERROR;
}

// Both outputs are written together under the lock and only on success, so they belong to the same
// moment. Unlike the enable and disable calls, this one also answers for a stopped or failed
// service.
KRA_RETURN_CODE_ENUM DATA_eProductState(DATA_SERVICE_OBJECT hService, uint32_t un32ProductId,
                                        uint32_t* pun32EnabledMask, uint32_t* pun32State)
{
    if (pun32EnabledMask == nullptr || pun32State == nullptr)
    {
        return KRA_RETURN_CODE_INVALID_INPUT;
    }
    DATA_MANAGER_STRUCT* psManager = psChecked(hService);
    ManagerLock sLock(psManager);
    if (!sLock.bLocked())
    {
        return KRA_RETURN_CODE_ERROR;
    }
    const DATA_PRODUCT_ENTRY_STRUCT* psProduct = DATA_psFindProduct(psManager, un32ProductId);
    if (psProduct == nullptr)
    {
        return KRA_RETURN_CODE_NOT_AVAILABLE;
    }
    *pun32EnabledMask = psProduct->un32EnabledMask;
    *pun32State = psProduct->un32State;
    return KRA_RETURN_CODE_SUCCESS;
}

// The function runs with the root locked and can end the walk by returning anything but TRUE,
// which still counts as SUCCESS. A service without products gets NO_CURRENT_ENTRY, so the two
// cases can be told apart.
KRA_RETURN_CODE_ENUM DATA_eIterateProducts(DATA_SERVICE_OBJECT hService, DATA_PRODUCT_ITERATOR tnFunction,
                                           void* pvArg)
{
    if (tnFunction == nullptr)
    {
        return KRA_RETURN_CODE_INVALID_INPUT;
    }
    DATA_MANAGER_STRUCT* psManager = psChecked(hService);
    ManagerLock sLock(psManager);
    if (!sLock.bLocked())
    {
        return KRA_RETURN_CODE_ERROR;
    }
    if (!bHasProducts(psManager))
    {
        return KRA_RETURN_CODE_NO_CURRENT_ENTRY;
    }
    void* pvData = nullptr;
    for (OSAL_LL_ENTRY_OBJECT hEntry = OSAL_hLinkedListFirst(psManager->hProductList, &pvData);
         hEntry != nullptr; hEntry = OSAL_hLinkedListNext(hEntry, &pvData))
    {
        const auto* psProduct = static_cast<const DATA_PRODUCT_ENTRY_STRUCT*>(pvData);
        if (psProduct == nullptr)
        {
            return KRA_RETURN_CODE_ERROR;
        }
        if (tnFunction(hService, psProduct->un32ProductId, psProduct->un32EnabledMask, psProduct->un32State,
                       pvArg) != TRUE)
        {
            break;
        }
    }
    return KRA_RETURN_CODE_SUCCESS;
}

// =============================================================================================
// DMIs and decoders
// =============================================================================================

KRA_RETURN_CODE_ENUM DATA_eSetDmis(DATA_MANAGER_STRUCT* psManager, const DATA_DMI_ITEM_STRUCT* pasItems,
                                   uint32_t un32Count)
{
    if (pasItems == nullptr || un32Count == 0)
    {
        return KRA_RETURN_CODE_INVALID_INPUT;
    }
    if (psCheckedManager(psManager) == nullptr)
    {
        return KRA_RETURN_CODE_ERROR;
    }
    DATA_DMI_ITEM_STRUCT* pasBlock = nullptr;
    // A list of up to DATA_INLINE_DMIS items fits into the event; one item more needs a block of
    // its own. Either way the items are copied, so the caller's array can go once this returns.
    if (un32Count > DATA_INLINE_DMIS)
    {
        pasBlock = static_cast<DATA_DMI_ITEM_STRUCT*>(
            OSAL_pvMemoryAllocate(DATA_DMI_LIST_NAME, un32Count * sizeof(DATA_DMI_ITEM_STRUCT), 0));
        if (pasBlock == nullptr)
        {
            return KRA_RETURN_CODE_OUT_OF_MEMORY;
        }
        std::memcpy(pasBlock, pasItems, un32Count * sizeof(DATA_DMI_ITEM_STRUCT));
    }
    DATA_REQUEST_STRUCT* psRequest = nullptr;
    KRAE_EVENT_STRUCT* psEvent = DATA_hAllocateRequest(DATA_REQ_SET_DMIS, psManager, 0, &psRequest);
    if (psEvent == nullptr)
    {
        OSAL_vMemoryFree(pasBlock);
        return KRA_RETURN_CODE_ERROR;
    }
    auto& sDmis = psRequest->uArgs.sDmis;
    sDmis.un32Count = un32Count;
    if (pasBlock != nullptr)
    {
        // With the post, the block passes to the handler of the request, and the flag tells it to
        // free the block.
        sDmis.pasItems = pasBlock;
        sDmis.bFreeItems = 1;
    }
    else
    {
        // The handler reads inline items from its own copy of the event (never through a
        // pointer into the queued message).
        std::memcpy(sDmis.asInline, pasItems, un32Count * sizeof(DATA_DMI_ITEM_STRUCT));
        // Null sends the handler to the inline array, with un32Count giving its length.
        sDmis.pasItems = nullptr;
        sDmis.bFreeItems = 0;
    }
    if (KRAE_bPostEvent(psEvent) != TRUE)
    {
        // The event was not queued, so no handler will free the block.
        OSAL_vMemoryFree(pasBlock);
        return KRA_RETURN_CODE_ERROR;
    }
    return KRA_RETURN_CODE_SUCCESS;
}

KRA_RETURN_CODE_ENUM DATA_eServiceSetDmis(DATA_SERVICE_OBJECT hService, const DATA_DMI_ITEM_STRUCT* pasItems,
                                          uint32_t un32Count)
{
    if (DATA_bIsHandleSet(hService) != TRUE)
    {
        return KRA_RETURN_CODE_ERROR;
    }
    return DATA_eSetDmis(DATA_hManager(hService), pasItems, un32Count);
}

// Returns an OSAL code despite its name: compare the result with OSAL_SUCCESS, not with TRUE. Once
// subscribed, the service is passed over by DATA_vOfferDecoders and included by
// DATA_bIterateDecoders.
uint32_t DATA_bSubscribeDecoder(DATA_SERVICE_OBJECT hService, void* pvDecoder)
{
    DATA_MANAGER_STRUCT* psManager = psChecked(hService);
    DATA_ROOT_STRUCT* psRoot = psRootOf(psManager);
    if (psRoot == nullptr)
    {
        return OSAL_ERROR_INVALID_HANDLE;
    }
    ManagerLock sLock(psRoot);
    if (!sLock.bLocked())
    {
        return OSAL_ERROR;
    }
    OSAL_LL_ENTRY_OBJECT hEntry = OSAL_INVALID_LL_ENTRY_OBJECT;
    // The list is searched by decoder pointer and the search takes the address of the key, hence
    // the local copy.
    void* pvKey = pvDecoder;
    if (OSAL_eLinkedListSearch(psRoot->hDecoderList, &hEntry, &pvKey) != OSAL_SUCCESS)
    {
        return OSAL_OBJECT_NOT_FOUND;
    }
    auto* psEntry = static_cast<DATA_DECODER_ENTRY_STRUCT*>(OSAL_pvLinkedListThis(hEntry));
    if (psEntry == nullptr || psEntry->hSubscribers == nullptr)
    {
        return OSAL_OBJECT_NOT_FOUND;
    }
    return OSAL_eLinkedListAdd(psEntry->hSubscribers, nullptr, psManager);
}

// Visits the decoders the service has subscribed to; a null pvDecoder means all of them, any other
// value just that one. TRUE says that the walk took place, even if nothing matched.
BOOLEAN DATA_bIterateDecoders(DATA_SERVICE_OBJECT hService, void* pvDecoder, DATA_DECODER_ITERATOR tnFunction,
                              void* pvArg)
{
    DATA_MANAGER_STRUCT* psManager = psChecked(hService);
    DATA_ROOT_STRUCT* psRoot = psRootOf(psManager);
    if (psRoot == nullptr || tnFunction == nullptr)
    {
        return FALSE;
    }
    ManagerLock sLock(psRoot);
    if (!sLock.bLocked())
    {
        return FALSE;
    }
    void* pvData = nullptr;
    for (OSAL_LL_ENTRY_OBJECT hEntry = OSAL_hLinkedListFirst(psRoot->hDecoderList, &pvData);
         hEntry != nullptr; hEntry = OSAL_hLinkedListNext(hEntry, &pvData))
    {
        auto* psEntry = static_cast<DATA_DECODER_ENTRY_STRUCT*>(pvData);
        if (psEntry == nullptr || (pvDecoder != nullptr && psEntry->pvDecoder != pvDecoder))
        {
            continue;
        }
        OSAL_LL_ENTRY_OBJECT hFound = OSAL_INVALID_LL_ENTRY_OBJECT;
        // The subscription is tested first, so the function is called only for subscribed
        // decoders, and only its own answer can end the walk.
        if (OSAL_eLinkedListLinearSearch(psEntry->hSubscribers, &hFound, DATA_n16ComparePointer, psManager) ==
                OSAL_SUCCESS &&
            tnFunction(psEntry->pvDecoder, pvArg) != TRUE)
        {
            break;
        }
    }
    return TRUE;
}

// =============================================================================================
// Timed events
// =============================================================================================

DATA_TIMED_EVENT_STRUCT* DATA_hCreateTimedEventForService(DATA_MANAGER_STRUCT* psManager, void* pvArg)
{
    DATA_ROOT_STRUCT* psRoot = psRootOf(psManager);
    if (psRoot == nullptr)
    {
        return nullptr;
    }
    // Locked before the manager is read below, and kept until the record is in the root's list or
    // has been freed.
    ManagerLock sLock(psRoot);
    if (!sLock.bLocked())
    {
        return nullptr;
    }
    auto* psTimed = static_cast<DATA_TIMED_EVENT_STRUCT*>(
        OSAL_pvLinkedListMemoryAllocate(DATA_TIMED_EVENT_NAME, sizeof(DATA_TIMED_EVENT_STRUCT), TRUE));
    if (psTimed == nullptr)
    {
        return nullptr;
    }
    psTimed->psManager = psManager;
    char acName[DATA_NAME_SIZE];
    (void)std::snprintf(acName, sizeof(acName), "DATA:Timer: %u (service %u)",
                        static_cast<unsigned>(gun32TimerNumber.fetch_add(1)),
                        static_cast<unsigned>(psManager->tDsi));
    DATA_REQUEST_STRUCT* psRequest = nullptr;
    // The event is allocated now and kept for the life of the record, which is what lets
    // vTimerExpired do without memory.
    psTimed->psEvent =
        DATA_hAllocateRequest(DATA_REQ_TIMER_EXPIRED, psManager, KRAE_ALLOC_FLAG_RETAINED, &psRequest);
    if (psTimed->psEvent != nullptr)
    {
        // Stored in the retained event, so each expiry delivers the same argument.
        psRequest->uArgs.pvArgument = pvArg;
    }
    // The three steps run in this order and stop at the first failure; the handles set so far tell
    // the clean-up what to undo.
    if (psTimed->psEvent == nullptr ||
        OSAL_eTimerCreate(&psTimed->hTimer, acName, vTimerExpired, psTimed) != OSAL_SUCCESS ||
        OSAL_eLinkedListAdd(psRoot->hTimedEventList, &psTimed->hEntry, psTimed) != OSAL_SUCCESS)
    {
        // The timer goes before the event, because its callback posts that event.
        if (psTimed->hTimer != nullptr)
        {
            (void)OSAL_eTimerDelete(psTimed->hTimer);
        }
        if (psTimed->psEvent != nullptr)
        {
            (void)KRAE_bReleaseEvent(psTimed->psEvent);
        }
        OSAL_vLinkedListMemoryFree(psTimed);
        return nullptr;
    }
    // The timer exists but does not run until DATA_bStartTimer is called. The record stays in the
    // root's list until DATA_vFreeTimedEvents frees it.
    return psTimed;
}

DATA_TIMED_EVENT_STRUCT* DATA_hCreateTimedEvent(DATA_SERVICE_OBJECT hService, void* pvArg)
{
    DATA_MANAGER_STRUCT* psManager = psChecked(hService);
    return psManager != nullptr ? DATA_hCreateTimedEventForService(psManager, pvArg) : nullptr;
}

BOOLEAN DATA_bStartTimer(DATA_TIMED_EVENT_STRUCT* psEvent, BOOLEAN bRestart, BOOLEAN bRepeat,
                         uint32_t un32Seconds)
{
    // The upper limit is tested before the seconds are multiplied further down.
    if (psEvent == nullptr || psEvent->hTimer == nullptr || un32Seconds > DATA_TIMER_MAX_SECONDS)
    {
        return FALSE;
    }
    // Without bRestart a running timer is left alone: the call answers TRUE and the new time and
    // repeat setting are ignored. A remaining time that can be read is taken as the sign that the
    // timer runs.
    if (bRestart != TRUE)
    {
        uint32_t un32Remaining = 0;
        if (OSAL_eTimerRemainingTime(psEvent->hTimer, &un32Remaining) == OSAL_SUCCESS)
        {
            return TRUE;
        }
    }
    // Used both as the first delay and, for a repeating timer, as the period: 30 seconds give
    // 30000 and 30000, or 30000 and 0 for a single expiry.
    const uint32_t un32Ms = un32Seconds * DATA_MS_PER_SECOND;
    return OSAL_eTimerStartRelative(psEvent->hTimer, un32Ms, bRepeat == TRUE ? un32Ms : 0) == OSAL_SUCCESS
               ? TRUE
               : FALSE;
}

// An inactive timer counts as stopped, so calling this twice is fine. A null record also gives
// TRUE, since there is nothing to stop, while a record without a timer gives FALSE.
BOOLEAN DATA_bStopTimer(DATA_TIMED_EVENT_STRUCT* psEvent)
{
    if (psEvent == nullptr)
    {
        return TRUE;
    }
    if (psEvent->hTimer == nullptr)
    {
        return FALSE;
    }
    const OSAL_RETURN_CODE_ENUM eResult = OSAL_eTimerStop(psEvent->hTimer);
    return (eResult == OSAL_SUCCESS || eResult == OSAL_TIMER_NOT_ACTIVE) ? TRUE : FALSE;
}

// Frees the timed events of one service, or those of all services when psManager is null. It
// changes the root's list, so the root must be locked.
void DATA_vFreeTimedEvents(DATA_ROOT_STRUCT* psRoot, DATA_MANAGER_STRUCT* psManager)
{
    void* pvData = nullptr;
    OSAL_LL_ENTRY_OBJECT hEntry = OSAL_hLinkedListFirst(psRoot->hTimedEventList, &pvData);
    while (hEntry != nullptr)
    {
        void* pvNext = nullptr;
        // The next entry is fetched first, because the current one may be removed below and could
        // no longer lead on.
        OSAL_LL_ENTRY_OBJECT hNext = OSAL_hLinkedListNext(hEntry, &pvNext);
        auto* psTimed = static_cast<DATA_TIMED_EVENT_STRUCT*>(pvData);
        if (psTimed != nullptr && (psManager == nullptr || psTimed->psManager == psManager))
        {
            (void)OSAL_eLinkedListRemove(hEntry);
            // The timer is deleted before its event is released and before the record is freed,
            // since its callback uses both.
            if (psTimed->hTimer != nullptr)
            {
                (void)OSAL_eTimerDelete(psTimed->hTimer);
            }
            if (psTimed->psEvent != nullptr)
            {
                (void)KRAE_bReleaseEvent(psTimed->psEvent);
            }
            // The service may keep this very record as its own timed event, and the pointer must
            // not outlive the record.
            if (psTimed->psManager != nullptr && psTimed->psManager->hTimedEvent == psTimed)
            {
                psTimed->psManager->hTimedEvent = nullptr;
            }
            OSAL_vLinkedListMemoryFree(psTimed);
        }
        hEntry = hNext;
        pvData = pvNext;
    }
}

// =============================================================================================
// Options and file buffers
// =============================================================================================

BOOLEAN DATA_bReadServiceOptions(uint32_t un32Allowed, const DATA_SERVICE_OPTIONS_STRUCT* psOptions,
                                 DATA_SERVICE_SETTINGS_STRUCT* psSettings)
{
    if (psSettings == nullptr)
    {
        return FALSE;
    }
    *psSettings = {nullptr, 1, DATA_OPTION_DEFAULT_VALUE};
    if (psOptions == nullptr)
    {
        return TRUE;
    }
    // One option outside the allowed set refuses the whole call: with 0x3 allowed, options of 0x5
    // leave 0x4.
    if ((psOptions->un32Options & ~un32Allowed) != 0)
    {
        return FALSE;
    }
    if ((psOptions->un32Options & DATA_OPTION_REF_DB_PATH) != 0)
    {
        if (psOptions->pacRefDbPath == nullptr || psOptions->pacRefDbPath[0] == '\0')
        {
            return FALSE;
        }
        const size_t tLength = std::strlen(psOptions->pacRefDbPath);
        // The settings get their own copy of the path, so the caller's options need not outlive
        // the call. After a TRUE answer the copy is released with DATA_vFreeServiceOptions; the
        // FALSE paths leave nothing allocated.
        psSettings->pacRefDbPath =
            static_cast<char*>(OSAL_pvMemoryAllocate(DATA_REF_DB_PATH_NAME, tLength + 1, 0));
        if (psSettings->pacRefDbPath == nullptr)
        {
            return FALSE;
        }
        std::memcpy(psSettings->pacRefDbPath, psOptions->pacRefDbPath, tLength + 1);
    }
    if ((psOptions->un32Options & DATA_OPTION_NO_DEFAULT) != 0)
    {
        psSettings->bDefault = 0;
    }
    if ((psOptions->un32Options & DATA_OPTION_VALUE) != 0)
    {
        psSettings->un32Value = psOptions->un32Value;
    }
    return TRUE;
}

void DATA_vFreeServiceOptions(DATA_SERVICE_SETTINGS_STRUCT* psSettings)
{
    if (psSettings != nullptr && psSettings->pacRefDbPath != nullptr)
    {
        OSAL_vMemoryFree(psSettings->pacRefDbPath);
        // Cleared so that a second call finds nothing to free.
        psSettings->pacRefDbPath = nullptr;
    }
}

// Makes a small block pool and one buffer on it, to be released together with
// DATA_vDestroyFileBuffer. On failure both outputs are null, provided that both pointers were
// given.
BOOLEAN DATA_bCreateFileBuffer(OSAL_BLOCK_POOL_OBJECT* phPool, OSAL_BUFFER_OBJECT* phBuffer,
                               uint16_t un16BlockSize)
{
    if (phPool == nullptr || phBuffer == nullptr)
    {
        return FALSE;
    }
    *phPool = nullptr;
    *phBuffer = nullptr;
    char acName[DATA_NAME_SIZE];
    (void)std::snprintf(acName, sizeof(acName), "DATA:FileBuffer: %u",
                        static_cast<unsigned>(gun32FileBufferNumber.fetch_add(1)));
    if (OSAL_eBlockPoolCreate(phPool, acName, un16BlockSize, DATA_FILE_BUFFER_BLOCKS, 0) != OSAL_SUCCESS)
    {
        *phPool = nullptr;
        return FALSE;
    }
    *phBuffer = OSAL_hBufferAllocate(*phPool, FALSE, FALSE, 0);
    if (*phBuffer == nullptr)
    {
        (void)OSAL_eBlockPoolDelete(*phPool);
        *phPool = nullptr;
        return FALSE;
    }
    return TRUE;
}

// The buffer goes first, because its blocks come from the pool. Either handle may be null.
void DATA_vDestroyFileBuffer(OSAL_BLOCK_POOL_OBJECT hPool, OSAL_BUFFER_OBJECT hBuffer)
{
    if (hBuffer != nullptr)
    {
        (void)OSAL_eBufferFree(hBuffer);
    }
    if (hPool != nullptr)
    {
        (void)OSAL_eBlockPoolDelete(hPool);
    }
}

// Reads at most one block of the file for each call, so a longer file takes repeated calls. FALSE
// covers the end of the file as well as an error.
BOOLEAN DATA_bReadFileIntoBuffer(OSAL_FILE_OBJECT hFile, OSAL_BUFFER_OBJECT hBuffer)
{
    if (hFile == nullptr || hBuffer == nullptr)
    {
        return FALSE;
    }
    uint8_t* pun8Data = nullptr;
    size_t tRoom = 0;
    // The file is read straight into the buffer's own block, and tRoom limits how much may be
    // read.
    OSAL_BUFFER_BLOCK_HDL hBlock = OSAL_hBufferGetWriteBlock(hBuffer, &pun8Data, &tRoom, FALSE);
    if (hBlock == nullptr)
    {
        return FALSE;
    }
    const size_t tRead = OSAL_tFread(pun8Data, 1, tRoom, hFile);
    // OSAL_eBufferWriteBlock stands first so that it is also called when nothing was read; the
    // block obtained above is then finished in either case.
    return (OSAL_eBufferWriteBlock(hBlock, tRead) == OSAL_SUCCESS && tRead > 0) ? TRUE : FALSE;
}

// =============================================================================================
// Generic data consumers
// =============================================================================================

namespace
{

// DATA_hCallLocked passes on a single pointer, so the record and the user value travel together.
// The structure lives on the stack of DATA_hStartGenericData for the length of that call.
struct GENERIC_START_STRUCT
{
    DATA_REGISTRATION_STRUCT sRecord; // the generic registration
    void* pvUser;                     // the caller's user value
};

DATA_MANAGER_STRUCT* psRegisterGeneric(DATA_ROOT_STRUCT* psRoot, void* pvArg)
{
    auto* psStart = static_cast<GENERIC_START_STRUCT*>(pvArg);
    // The caller's user value is kept as given, unlike in psRegisterAsService, which replaces it
    // with the handle.
    return DATA_hRegisterService(psRoot, &psStart->sRecord, psStart->pvUser);
}

DATA_MANAGER_STRUCT* psUnregisterGeneric(DATA_ROOT_STRUCT* psRoot, void* pvArg)
{
    auto* psManager = static_cast<DATA_MANAGER_STRUCT*>(pvArg);
    // The service was visible between the two locked calls and may have been removed meanwhile, so
    // it is looked up before it is freed.
    if (DATA_bIsRegistered(psRoot, psManager) == TRUE)
    {
        vUnregisterAndFree(psManager);
    }
    return nullptr;
}

} // namespace

// Registers and starts in one step, and gives the caller the manager pointer rather than a service
// handle. The untouched defaults apply here too: the service waits for the time of day and has no
// products.
DATA_MANAGER_STRUCT* DATA_hStartGenericData(const char* pacDeviceName, uint32_t un32Dsi, uint8_t bAllDmis,
                                            uint32_t un32EventMask, DATA_EVENT_CALLBACK vCallback,
                                            void* pvUser)
{
    if (un32Dsi >= DATA_GENERIC_DSI_LIMIT || pacDeviceName == nullptr)
    {
        return nullptr;
    }
    GENERIC_START_STRUCT sStart{};
    (void)DATA_hInitRegistration(&sStart.sRecord);
    sStart.sRecord.pacDeviceName = pacDeviceName;
    sStart.sRecord.pacServiceName = DATA_GENERIC_NAME;
    sStart.sRecord.tDsi = un32Dsi;
    sStart.sRecord.bAllDmis = bAllDmis;
    sStart.sRecord.un32EventMask = un32EventMask;
    sStart.sRecord.vEventCallback = vCallback;
    sStart.pvUser = pvUser;
    DATA_MANAGER_STRUCT* psManager = DATA_hCallLocked(psRegisterGeneric, &sStart);
    if (psManager == nullptr)
    {
        return nullptr;
    }
    // A service that cannot be started is taken out again, otherwise it would keep its DSI
    // occupied while the caller holds no pointer to it.
    if (DATA_bPostRequest(psManager, DATA_REQ_START, nullptr) != TRUE)
    {
        (void)DATA_hCallLocked(psUnregisterGeneric, psManager);
        return nullptr;
    }
    return psManager;
}

// Queues the removal, so events can still arrive after the return and the callback's user data
// must stay usable until then.
void DATA_vStop(DATA_MANAGER_STRUCT* psManager)
{
    if (psCheckedManager(psManager) != nullptr)
    {
        (void)DATA_bPostRequest(psManager, DATA_REQ_REMOVE_SERVICE, nullptr);
    }
}

KRA_RETURN_CODE_ENUM DATA_eStartTimedEvent(DATA_MANAGER_STRUCT* psManager, BOOLEAN bRepeat,
                                           uint32_t un32Seconds)
{
    if (psCheckedManager(psManager) == nullptr)
    {
        return KRA_RETURN_CODE_ERROR;
    }
    // Any value of bRepeat other than TRUE becomes 0, a single expiry. The timer itself is handled
    // by the DSM task, so SUCCESS means that the request was queued.
    DATA_TIMER_REQUEST_STRUCT sTimer = {bRepeat == TRUE ? 1u : 0u, un32Seconds};
    return DATA_bPostRequest(psManager, DATA_REQ_START_TIMER, &sTimer) == TRUE ? KRA_RETURN_CODE_SUCCESS
                                                                               : KRA_RETURN_CODE_ERROR;
}

KRA_RETURN_CODE_ENUM DATA_eStopTimedEvent(DATA_MANAGER_STRUCT* psManager)
{
    if (psCheckedManager(psManager) == nullptr)
    {
        return KRA_RETURN_CODE_ERROR;
    }
    return DATA_bPostRequest(psManager, DATA_REQ_STOP_TIMER, nullptr) == TRUE ? KRA_RETURN_CODE_SUCCESS
                                                                              : KRA_RETURN_CODE_ERROR;
}

// The entries are matched by position, so their order must follow the members of
// DATA_INTERFACE_STRUCT. The product functions take a service handle, while the others take the
// manager pointer; DATA_hService converts from one to the other.
const DATA_INTERFACE_STRUCT DATA = {DATA_hStartGenericData, DATA_vStop,          DATA_eState,
                                    DATA_eErrorCode,        DATA_eSetDmis,       DATA_eEnableProduct,
                                    DATA_eDisableProduct,   DATA_eProductState,  DATA_eIterateProducts,
                                    DATA_eStartTimedEvent,  DATA_eStopTimedEvent};
