// The link, control and data connections: states, one outstanding command with retransmission,
// responses, indications and confirmations, payload destinations and data payloads.
#include "link/vqr_conn.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "core/kra_object.h"
#include "link/vqr_cmd.h"
#include "link/vqr_frame.h"
#include "osal/osal_ll.h"
#include "osal/osal_mem.h"
#include "osal/osal_sem.h"
#include "osal/osal_timer.h"

namespace
{

// =============================================================================================
// Constants
// =============================================================================================

constexpr size_t OBJECT_NAME_BYTES = 64;
constexpr const char* STATE_NAME_FORMAT = "VQR:ConnArg:%u";
constexpr const char* RETX_MEMORY_NAME = "VQR:ReTx";
constexpr const char* DATA_ENTRY_MEMORY_NAME = "VQR:DataListEntry";
constexpr const char* BLOCK_POOL_LIST_NAME = "VQR:BlockPoolList";
constexpr const char* DEST_LIST_NAME = "VQR:DestPools";
constexpr const char* BLOCK_POOL_ENTRY_NAME = "VQR:BlkPoolEntry";
constexpr const char* BLOCK_POOL_NAME_FORMAT = "VQR:BlkPool (DSI: %u)";
// Indexed directly by the connection kind, so the order of the names must follow the VQR_KIND_
// values. VQR_hConnectionCreate refuses kinds above VQR_KIND_AUDIO before it uses the index.
constexpr const char* KIND_NAMES[] = {"Link", "Control", "Data", "Audio"};
constexpr uint32_t SEM_FREE = 1;  // a binary semaphore created given
constexpr uint32_t SEM_EMPTY = 0; // a binary semaphore created taken
constexpr uint32_t SEM_MAXIMUM = 1;
constexpr size_t CONTROL_TID_OFFSET = 2; // the transaction id behind the opcode
constexpr size_t DATA_SKIPPED_BYTES = 2; // data payload: bytes behind the data-message id
constexpr int32_t MAX_WAIT_MS = 0x7FFFFFFF;

// The pointer is kept, not a copy, so the struct must stay alive while it is set here. Null means
// that no hooks are set, and the users of psHooks test both the pointer and the function they want
// before calling it.
std::atomic<const VQR_CONNECTION_HOOKS_STRUCT*> gpsHooks{nullptr}; // the consumers' hooks

// The acquire load pairs with the release store in VQR_vConnectionHooksSet: a task that sees the
// new pointer also sees the function pointers written to the struct before it was set.
const VQR_CONNECTION_HOOKS_STRUCT* psHooks()
{
    return gpsHooks.load(std::memory_order_acquire);
}

// =============================================================================================
// Locks
// =============================================================================================

// Holds a binary semaphore used as a mutex for a scope.
class SemLock
{
  public:
    // Blocks without a time limit. The take can still fail, so code that must not run unlocked has
    // to test bHeld first.
    explicit SemLock(OSAL_SEM_OBJECT hSem)
        : m_hSem(hSem), m_bHeld(OSAL_eSemTake(hSem, OSAL_OBJ_TIMEOUT_INFINITE) == OSAL_SUCCESS)
    {
    }
    ~SemLock()
    {
        // Gives the semaphore back only when this object took it. Giving after a failed take would
        // open the lock while another task holds it.
        if (m_bHeld)
        {
            (void)OSAL_eSemGive(m_hSem);
        }
    }
    // A copy would give the same semaphore a second time from its own destructor.
    SemLock(const SemLock&) = delete;
    SemLock& operator=(const SemLock&) = delete;
    bool bHeld() const { return m_bHeld; }

  private:
    OSAL_SEM_OBJECT m_hSem; // the semaphore
    bool m_bHeld;           // taken
};

// Holds a library object's lock for a scope.
class ObjectLock
{
  public:
    // Works like SemLock, but on the lock of a library object such as the connection state. The
    // object must outlive this scope because the destructor unlocks it, so VQR_vConnectionDestroy
    // ends the scope before it destroys the object.
    explicit ObjectLock(KRA_OBJECT hObject)
        : m_hObject(hObject), m_bHeld(KRAO_bLock(hObject, KRAO_LOCK_WAIT_FOREVER))
    {
    }
    ~ObjectLock()
    {
        if (m_bHeld)
        {
            KRAO_vUnlock(m_hObject);
        }
    }
    ObjectLock(const ObjectLock&) = delete;
    ObjectLock& operator=(const ObjectLock&) = delete;
    bool bHeld() const { return m_bHeld; }

  private:
    KRA_OBJECT m_hObject; // the object
    bool m_bHeld;         // locked
};

// =============================================================================================
// States
// =============================================================================================

VQR_CONNECTION_STRUCT* psStateOf(STI_CONNECTION_OBJECT hConnection)
{
    // The connection's data pointer is checked for null and for being a valid library object
    // before the cast, so callers have to handle one failure value, null, for a connection without
    // a usable state.
    void* pvState = STI_pvConnectionData(hConnection);
    if (pvState == nullptr || !KRAO_bValid(pvState))
    {
        return nullptr;
    }
    return static_cast<VQR_CONNECTION_STRUCT*>(pvState);
}

// The buffer slot a received message carries; null when there is no slot or no buffer in it.
OSAL_BUFFER_OBJECT* phReceivedSlot(const STI_HANDLER_MESSAGE_STRUCT* psMessage)
{
    // Returns the address of the slot and not the buffer, because a receiver that consumes the
    // buffer must be able to set the slot to null. vDataReceived does this.
    auto* phSlot = static_cast<OSAL_BUFFER_OBJECT*>(psMessage->pvValue);
    return phSlot != nullptr && *phSlot != nullptr ? phSlot : nullptr;
}

// Accepts null so that callers can pass on whatever hRetxFinish or a give-up returned, which is
// null when the record held no payload at that moment.
void vPayloadFree(OSAL_BUFFER_OBJECT hPayload)
{
    if (hPayload != nullptr)
    {
        (void)STI_bPayloadFree(hPayload);
    }
}

// =============================================================================================
// Retransmission record
// =============================================================================================

// Clears the fields of one command (the caller holds the record's lock).
void vRetxClear(VQR_RETX_STRUCT* psRetx)
{
    // The payload handle is dropped here without being freed, so a caller that needs it must copy
    // it first, as hRetxFinish does. The generation, the finished generation and the status are
    // left alone, because the callers set them according to how the command ended.
    psRetx->un16ExpectedCode = 0;
    psRetx->un8ExpectedTransactionId = 0;
    psRetx->hPayload = nullptr;
    psRetx->un8Retries = 0;
    psRetx->n32Timeout = 0;
    psRetx->hInFlight = nullptr;
    psRetx->bArmed = FALSE;
    psRetx->un32Expired = 0;
}

// Finishes the outstanding command with a status on the transmit task (the caller holds the
// lock): the timer is stopped, the record cleared, the payload handed back for freeing.
OSAL_BUFFER_OBJECT hRetxFinish(VQR_RETX_STRUCT* psRetx, uint8_t un8Status)
{
    // Handle and armed flag must be read before vRetxClear wipes them.
    OSAL_BUFFER_OBJECT hPayload = psRetx->hPayload;
    if (psRetx->bArmed)
    {
        (void)OSAL_eTimerStop(psRetx->hTimer);
    }
    vRetxClear(psRetx);
    psRetx->un8Status = un8Status;
    // Records which command the status belongs to before the generation becomes 0. The sender
    // compares this number with its own and so recognises a command that finished just as its wait
    // ran out.
    psRetx->un32Finished = psRetx->un32Generation;
    psRetx->un32Generation = 0;
    return hPayload;
}

// The timer's expiry, on the OSAL timer task: hands the time-out of the command it was armed
// for to the transmit task as a wake-up. An expiry that raced with a completion (the timer is
// inactive and unarmed) or with a restart for the next command (the timer runs again) is stale.
void vRetxTimerExpired(OSAL_TIMER_OBJECT hTimer, void* pvArg)
{
    // Expiry, resend and completion meet in the record under hLock. This callback only marks the
    // generation as expired and wakes the connection; vWakeup then decides on the transmit task
    // whether to resend or to finish.
    auto* psRetx = static_cast<VQR_RETX_STRUCT*>(pvArg);
    STI_CONNECTION_OBJECT hConnection = nullptr;
    {
        SemLock oLock(psRetx->hLock);
        if (!oLock.bHeld() || !psRetx->bArmed || psRetx->un32Generation == 0 ||
            OSAL_eTimerRemainingTime(hTimer, nullptr) == OSAL_SUCCESS)
        {
            return;
        }
        // Unarming makes hRetxFinish and the sender's give-up skip the timer stop. The stored
        // generation lets vWakeup tell whether the wake-up still concerns the current command.
        psRetx->bArmed = FALSE;
        psRetx->un32Expired = psRetx->un32Generation;
        hConnection = psRetx->hConnection;
    }
    // A lost wake-up leaves the command to the sender's own deadline.
    (void)STI_bConnectionWakeup(hConnection);
}

// Also takes a half-made record from psRetxCreate, which is why the timer and each semaphore are
// tested for null before they are deleted.
void vRetxDestroy(VQR_RETX_STRUCT* psRetx)
{
    if (psRetx == nullptr)
    {
        return;
    }
    // The timer goes first, so that no new expiry starts while the semaphores it uses are being
    // taken down.
    if (psRetx->hTimer != nullptr)
    {
        (void)OSAL_eTimerDelete(psRetx->hTimer);
    }
    // A payload that is in flight is not freed here: hInFlight is only a handle for comparison,
    // and the buffer then belongs to the transmit request.
    OSAL_BUFFER_OBJECT hPayload = nullptr;
    if (psRetx->hLock != nullptr)
    {
        // Waits out an expiry that is still inside its locked part.
        SemLock oLock(psRetx->hLock);
        hPayload = psRetx->hPayload;
        psRetx->hPayload = nullptr;
    }
    vPayloadFree(hPayload);
    // The lock is deleted after the scope above has given it back, and as the last of the three.
    for (OSAL_SEM_OBJECT hSem : {psRetx->hSynch, psRetx->hResponse, psRetx->hLock})
    {
        if (hSem != nullptr)
        {
            (void)OSAL_eSemDelete(hSem);
        }
    }
    OSAL_vMemoryFree(psRetx);
}

// Builds the timer and three semaphores of a connection that waits for answers. hSynch starts
// given, so the first sender gets through, and hResponse starts taken, so a sender waits until the
// transmit task gives it.
VQR_RETX_STRUCT* psRetxCreate(const char* pacName)
{
    auto* psRetx =
        static_cast<VQR_RETX_STRUCT*>(OSAL_pvMemoryAllocate(RETX_MEMORY_NAME, sizeof(VQR_RETX_STRUCT), 1));
    if (psRetx == nullptr)
    {
        return nullptr;
    }
    char acName[OBJECT_NAME_BYTES] = {};
    // Once one step fails, the && chain skips the remaining creations, and the single check at the
    // end undoes what was made.
    bool bMade = true;
    (void)std::snprintf(acName, sizeof(acName), "VQR:%s:ReTxTimer", pacName);
    bMade = bMade && OSAL_eTimerCreate(&psRetx->hTimer, acName, vRetxTimerExpired, psRetx) == OSAL_SUCCESS;
    (void)std::snprintf(acName, sizeof(acName), "VQR:%s:Synch", pacName);
    bMade = bMade && OSAL_eSemCreate(&psRetx->hSynch, acName, SEM_FREE, SEM_MAXIMUM,
                                     OSAL_SEM_OPTION_BINARY) == OSAL_SUCCESS;
    (void)std::snprintf(acName, sizeof(acName), "VQR:%s:Response", pacName);
    bMade = bMade && OSAL_eSemCreate(&psRetx->hResponse, acName, SEM_EMPTY, SEM_MAXIMUM,
                                     OSAL_SEM_OPTION_BINARY) == OSAL_SUCCESS;
    (void)std::snprintf(acName, sizeof(acName), "VQR:%s:ReTxLock", pacName);
    bMade = bMade && OSAL_eSemCreate(&psRetx->hLock, acName, SEM_FREE, SEM_MAXIMUM, OSAL_SEM_OPTION_BINARY) ==
                         OSAL_SUCCESS;
    if (!bMade)
    {
        vRetxDestroy(psRetx);
        return nullptr;
    }
    // Until a first command has finished, the record reads as "no response".
    psRetx->un8Status = VQR_STATUS_NONE;
    return psRetx;
}

// The response code a command expects.
uint16_t un16ExpectedCode(uint8_t un8Kind, uint16_t un16Opcode)
{
    // On the control connection a response repeats the command's code: 0x0280 is answered by
    // 0xC280, which masks back to 0x0280. The two link commands are answered under the next number
    // instead, 0x0000 by 0x0001 and 0x0004 by 0x0005.
    const uint16_t un16Code = un16Opcode & VQR_CODE_MASK;
    if (un8Kind == VQR_KIND_LINK)
    {
        if (un16Code == VQR_OPCODE_LINK_START)
        {
            return VQR_OPCODE_LINK_START_RESP;
        }
        if (un16Code == VQR_OPCODE_LINK_STATUS)
        {
            return VQR_OPCODE_LINK_STATISTICS;
        }
    }
    return un16Code;
}

// A frame of the outstanding command was written (transmit task): expect its response, keep the
// payload and arm the retransmission timer. A request without retries and time-out, or one
// that is not the outstanding command's (the sender gave up meanwhile), is not tracked.
void vTrack(VQR_CONNECTION_STRUCT* psState, STI_TRANSMIT_REQUEST_STRUCT* psRequest)
{
    // Both values must be missing for a request to go untracked. The last resend arrives here with
    // 0 retries but a positive time-out, and it still has to be tracked so that its own expiry can
    // end the command.
    VQR_RETX_STRUCT* psRetx = psState->psRetx;
    if (psRetx == nullptr || psRequest == nullptr || psRequest->hPayload == nullptr ||
        (psRequest->un8Retries == 0 && psRequest->n32Timeout < 1))
    {
        return;
    }
    SemLock oLock(psRetx->hLock);
    // The sender stores the handle in hInFlight before it queues the request, so equal handles
    // show that this frame belongs to the command still being waited for. If the sender has given
    // up, the generation is 0 and the request keeps its payload.
    if (!oLock.bHeld() || psRetx->un32Generation == 0 || psRetx->hInFlight != psRequest->hPayload)
    {
        return;
    }
    // Peeked and not read, because reading would consume the opcode and the transaction id from
    // the payload that may have to be sent again.
    uint16_t un16Opcode = 0;
    (void)VQR_bPayloadPeekUn16(psRequest->hPayload, 0, &un16Opcode);
    uint8_t un8TransactionId = 0;
    if (psState->un8Kind == VQR_KIND_CONTROL)
    {
        (void)VQR_bPayloadPeekUn8(psRequest->hPayload, CONTROL_TID_OFFSET, &un8TransactionId);
    }
    // From here on vComplete accepts a response, since the expected code and transaction id are
    // set under the same lock.
    psRetx->hInFlight = nullptr;
    psRetx->un16ExpectedCode = un16ExpectedCode(psState->un8Kind, un16Opcode);
    psRetx->un8ExpectedTransactionId = un8TransactionId;
    psRetx->hConnection = psRequest->hConnection;
    psRetx->n32Timeout = psRequest->n32Timeout;
    psRetx->un8Retries = psRequest->un8Retries;
    // A time-out of zero or below becomes 0, because a negative number cast to unsigned would turn
    // into a very long one.
    const uint32_t un32Timeout = psRequest->n32Timeout > 0 ? static_cast<uint32_t>(psRequest->n32Timeout) : 0;
    // Ownership moves from the request to the record only when the timer runs; nulling the
    // request's handle keeps the payload with one owner. When the timer does not start, the
    // request keeps the payload, there is no resend, and the command ends by its response or by
    // the sender's deadline.
    if (OSAL_eTimerStartRelative(psRetx->hTimer, un32Timeout, 0) == OSAL_SUCCESS)
    {
        psRetx->bArmed = TRUE;
        psRetx->hPayload = psRequest->hPayload;
        psRequest->hPayload = nullptr;
    }
}

// Completes the outstanding command when a response matches it (transmit task).
void vComplete(VQR_CONNECTION_STRUCT* psState, uint16_t un16Code, uint8_t un8TransactionId, uint8_t un8Status)
{
    // Ends the command in two steps: status and generation change under the lock, then the sender
    // is woken through hResponse once the lock is free, so that it can take the lock at once.
    VQR_RETX_STRUCT* psRetx = psState->psRetx;
    if (psRetx == nullptr)
    {
        return;
    }
    OSAL_BUFFER_OBJECT hPayload = nullptr;
    {
        SemLock oLock(psRetx->hLock);
        // A response is ignored when no command is outstanding or when its frame has not been
        // tracked yet. Until vTrack runs, the expected code and id are still the cleared zeros,
        // which a response with code 0 and id 0 could otherwise match. A late answer to an earlier
        // control command fails on the transaction id.
        if (!oLock.bHeld() || psRetx->un32Generation == 0 || psRetx->hInFlight != nullptr ||
            psRetx->un16ExpectedCode != un16Code || psRetx->un8ExpectedTransactionId != un8TransactionId ||
            psRetx->hConnection == nullptr)
        {
            return;
        }
        hPayload = hRetxFinish(psRetx, un8Status);
    }
    vPayloadFree(hPayload);
    (void)OSAL_eSemGive(psRetx->hResponse);
}

// A wake-up (transmit task): the due time-out of the outstanding command resends its payload
// while retries are left, else ends the command with status 255.
void vWakeup(VQR_CONNECTION_STRUCT* psState, STI_PROTOCOL_ENGINE_OBJECT hEngine)
{
    // With 3 retries the payload can go out four times: once from the sender, then with 2, 1 and 0
    // retries left. The expiry after the fourth frame finds 0 and finishes with 255, unless the
    // sender has reached its own deadline before.
    VQR_RETX_STRUCT* psRetx = psState->psRetx;
    if (psRetx == nullptr)
    {
        return;
    }
    // Filled under the lock but transmitted after it is released. The transmitted notice leads to
    // vTrack, which takes the same binary semaphore and would block forever if this task still
    // held it.
    STI_TRANSMIT_REQUEST_STRUCT sRequest = {};
    OSAL_BUFFER_OBJECT hFree = nullptr;
    bool bFinished = false;
    {
        SemLock oLock(psRetx->hLock);
        if (!oLock.bHeld() || psRetx->un32Generation == 0 || psRetx->un32Expired != psRetx->un32Generation)
        {
            return; // stale: its command has finished
        }
        // Cleared so that a second wake-up for the same expiry does not use up another retry.
        psRetx->un32Expired = 0;
        if (psRetx->un8Retries > 0 && psRetx->n32Timeout > 0 && psRetx->hPayload != nullptr)
        {
            psRetx->un8Retries--;
            sRequest.hConnection = psRetx->hConnection;
            sRequest.hPayload = psRetx->hPayload;
            sRequest.un8Retries = psRetx->un8Retries;
            sRequest.n32Timeout = psRetx->n32Timeout;
            // The payload goes back to the in-flight state: the request owns it, and the record
            // keeps the handle for vTrack to compare. A sender that gives up in between finds
            // hPayload null and so does not free a buffer that is being written.
            psRetx->hInFlight = psRetx->hPayload;
            psRetx->hPayload = nullptr;
        }
        else
        {
            hFree = hRetxFinish(psRetx, VQR_STATUS_NONE);
            bFinished = true;
        }
    }
    if (bFinished)
    {
        vPayloadFree(hFree);
        (void)OSAL_eSemGive(psRetx->hResponse);
        return;
    }
    // The written frame comes back through the transmitted notice, which tracks it again.
    VQRLL_vPayloadTransmit(hEngine, &sRequest);
}

// =============================================================================================
// Data routing
// =============================================================================================

void vDataEntryFree(void* pvData)
{
    // Frees one entry of the data list together with its destination list.
    auto* psEntry = static_cast<VQR_DATA_LIST_ENTRY_STRUCT*>(pvData);
    if (psEntry == nullptr)
    {
        return;
    }
    // The destinations are removed without a free function, because they point at block-pool
    // entries that belong to the control connection's hBlockPoolList and may be shared by several
    // data-message ids.
    if (psEntry->hDestinations != nullptr)
    {
        (void)OSAL_eLinkedListRemoveAll(psEntry->hDestinations, nullptr);
        (void)OSAL_eLinkedListDelete(psEntry->hDestinations);
    }
    OSAL_vMemoryFree(psEntry);
}

void vBlockPoolEntryFree(void* pvData)
{
    auto* psEntry = static_cast<VQR_BLOCK_POOL_ENTRY_STRUCT*>(pvData);
    if (psEntry == nullptr)
    {
        return;
    }
    // The pool is deleted before the entry that holds its handle. The entry was made with
    // KRAO_hCreate and therefore goes through KRAO_vDestroy, not OSAL_vMemoryFree.
    if (psEntry->hPool != nullptr)
    {
        (void)OSAL_eBlockPoolDelete(psEntry->hPool);
    }
    KRAO_vDestroy(psEntry);
}

// The block-pool entry of a data-service id, made (with its pool) when there is none.
VQR_BLOCK_POOL_ENTRY_STRUCT* psBlockPoolEntry(VQR_CONNECTION_STRUCT* psState, uint16_t un16Dsi,
                                              uint32_t un32BufferSize)
{
    // The list compares with VQR_n16CompareUn16, which reads the first two bytes of both structs.
    // un16Dsi therefore has to stay the first member, and it is the only key field that needs a
    // value.
    VQR_BLOCK_POOL_ENTRY_STRUCT sKey = {};
    sKey.un16Dsi = un16Dsi;
    OSAL_LL_ENTRY_OBJECT hEntry = nullptr;
    if (OSAL_eLinkedListSearch(psState->hBlockPoolList, &hEntry, &sKey) == OSAL_SUCCESS)
    {
        // An existing pool keeps its size: the buffer size of a later registration for the same id
        // is not looked at.
        return static_cast<VQR_BLOCK_POOL_ENTRY_STRUCT*>(OSAL_pvLinkedListThis(hEntry));
    }
    auto* psEntry = static_cast<VQR_BLOCK_POOL_ENTRY_STRUCT*>(
        KRAO_hCreate(BLOCK_POOL_ENTRY_NAME, sizeof(VQR_BLOCK_POOL_ENTRY_STRUCT), psState, 0));
    if (psEntry == nullptr)
    {
        return nullptr;
    }
    psEntry->un16Dsi = un16Dsi;
    // Rounds up by always adding one block: a size of 0 gives 1 block, and exactly two blocks'
    // worth gives 3. The 64-bit type keeps the addition from wrapping for very large sizes, and
    // the result is then capped at the largest count the OSAL allows.
    uint64_t un64Blocks = static_cast<uint64_t>(un32BufferSize) / VQR_BLOCK_POOL_BLOCK_BYTES + 1;
    if (un64Blocks > OSAL_BLOCK_POOL_MAX_BLOCK_COUNT)
    {
        un64Blocks = OSAL_BLOCK_POOL_MAX_BLOCK_COUNT;
    }
    char acName[OBJECT_NAME_BYTES] = {};
    (void)std::snprintf(acName, sizeof(acName), BLOCK_POOL_NAME_FORMAT, static_cast<unsigned>(un16Dsi));
    OSAL_LL_ENTRY_OBJECT hAdded = nullptr;
    // The pool is made before the entry is added, so an entry found in the list has its pool. When
    // either step fails, the entry and what it holds are released.
    if (OSAL_eBlockPoolCreate(&psEntry->hPool, acName, VQR_BLOCK_POOL_BLOCK_BYTES,
                              static_cast<uint32_t>(un64Blocks), 0) != OSAL_SUCCESS ||
        OSAL_eLinkedListAdd(psState->hBlockPoolList, &hAdded, psEntry) != OSAL_SUCCESS)
    {
        vBlockPoolEntryFree(psEntry);
        return nullptr;
    }
    return psEntry;
}

// The data-list entry of a data-message id with its destination list, made when missing.
VQR_DATA_LIST_ENTRY_STRUCT* psDataEntry(OSAL_LL_OBJECT hDataList, uint16_t un16Dmi)
{
    // The key is a zeroed entry with only the id filled in, the same way vDataReceived looks an
    // entry up.
    VQR_DATA_LIST_ENTRY_STRUCT sKey = {};
    sKey.un16Dmi = un16Dmi;
    OSAL_LL_ENTRY_OBJECT hEntry = nullptr;
    VQR_DATA_LIST_ENTRY_STRUCT* psEntry = nullptr;
    if (OSAL_eLinkedListSearch(hDataList, &hEntry, &sKey) == OSAL_SUCCESS)
    {
        psEntry = static_cast<VQR_DATA_LIST_ENTRY_STRUCT*>(OSAL_pvLinkedListThis(hEntry));
    }
    else
    {
        psEntry = static_cast<VQR_DATA_LIST_ENTRY_STRUCT*>(
            OSAL_pvMemoryAllocate(DATA_ENTRY_MEMORY_NAME, sizeof(VQR_DATA_LIST_ENTRY_STRUCT), 1));
        if (psEntry == nullptr)
        {
            return nullptr;
        }
        psEntry->un16Dmi = un16Dmi;
        OSAL_LL_ENTRY_OBJECT hAdded = nullptr;
        if (OSAL_eLinkedListAdd(hDataList, &hAdded, psEntry) != OSAL_SUCCESS)
        {
            OSAL_vMemoryFree(psEntry);
            return nullptr;
        }
    }
    // Also reached for an entry found in the list, so a destination list that could not be made
    // earlier is tried again at the next registration. Until then the entry stays listed without
    // destinations, and vDataReceived skips it.
    if (psEntry != nullptr && psEntry->hDestinations == nullptr &&
        OSAL_eLinkedListCreate(&psEntry->hDestinations, DEST_LIST_NAME, nullptr, OSAL_LL_OPTION_LINEAR) !=
            OSAL_SUCCESS)
    {
        psEntry->hDestinations = nullptr;
        return nullptr;
    }
    return psEntry;
}

// A payload-destination registration (control connection, transmit task).
void vRegisterDestination(VQR_CONNECTION_STRUCT* psState, RDS_NEW_PAYLOAD_DEST_STRUCT* psRegistration)
{
    if (psRegistration == nullptr)
    {
        return;
    }
    // Links one block pool, chosen by the data-service id, to each of the listed data-message ids.
    // Several services can register the same message id, and each then receives the payload in a
    // buffer from its own pool.
    if (psState->hBlockPoolList != nullptr && psState->hDataList != nullptr)
    {
        VQR_BLOCK_POOL_ENTRY_STRUCT* psPool =
            psBlockPoolEntry(psState, psRegistration->un16Dsi, psRegistration->un32BufferSize);
        // The count comes from the registration and is cut to the size of the id array, so a
        // larger number cannot read past its end.
        const size_t tCount =
            psRegistration->un8Count < VQR_DEST_DMIS_MAX ? psRegistration->un8Count : VQR_DEST_DMIS_MAX;
        for (size_t i = 0; psPool != nullptr && i < tCount; i++)
        {
            VQR_DATA_LIST_ENTRY_STRUCT* psEntry =
                psDataEntry(psState->hDataList, psRegistration->aun16Dmis[i]);
            // One id that cannot be entered does not stop the others.
            if (psEntry == nullptr)
            {
                continue;
            }
            OSAL_LL_ENTRY_OBJECT hFound = nullptr;
            // Looked up before adding, so that a service that registers the same message id again
            // does not get each payload twice.
            if (OSAL_eLinkedListSearch(psEntry->hDestinations, &hFound, psPool) != OSAL_SUCCESS)
            {
                OSAL_LL_ENTRY_OBJECT hAdded = nullptr;
                (void)OSAL_eLinkedListAdd(psEntry->hDestinations, &hAdded, psPool);
            }
        }
    }
    // The registration is owned by this function once it arrives and is freed even when the lists
    // are missing, so it must come from OSAL memory and its poster must not touch it afterwards.
    OSAL_vMemoryFree(psRegistration);
}

// Appends the visited bytes of one buffer to another.
struct CopyArg
{
    OSAL_BUFFER_OBJECT hDestination; // where the bytes go
    // Compared with the payload size afterwards to detect a copy that was cut short.
    size_t tCopied;                  // bytes appended so far
};

void vCopyVisit(const uint8_t* pun8Data, size_t tLength, void* pvArg)
{
    // May be called several times for one payload, once for each contiguous piece. A short write
    // does not stop the visit, but the sum then stays below the payload size: pieces of 200 and
    // 100 bytes with 200 and 40 written give 240, not 300, and vDeliver drops the copy.
    auto* psArg = static_cast<CopyArg*>(pvArg);
    psArg->tCopied += OSAL_tBufferWriteTail(psArg->hDestination, pun8Data, tLength, FALSE);
}

// Hands one destination its buffer (a copy, or for the last one the payload's own bytes) as event
// 55 to the data-service manager. The buffer is freed when any step fails.
void vDeliver(VQR_BLOCK_POOL_ENTRY_STRUCT* psPool, OSAL_BUFFER_OBJECT hPayload, uint8_t un8Mark, bool bLast)
{
    // When the destination's pool has no buffer to give, this destination misses the payload and
    // the others are still served.
    OSAL_BUFFER_OBJECT hBuffer = OSAL_hBufferAllocate(psPool->hPool, FALSE, FALSE, 0);
    if (hBuffer == nullptr)
    {
        return;
    }
    bool bFilled = false;
    // The last destination takes over the payload's bytes, which saves one copy. It must come last
    // because the earlier destinations copy from the same payload.
    if (bLast)
    {
        bFilled = OSAL_eBufferAppend(hBuffer, hPayload) == OSAL_SUCCESS;
    }
    else
    {
        const size_t tSize = OSAL_tBufferGetSize(hPayload);
        CopyArg sArg = {hBuffer, 0};
        bFilled =
            OSAL_tBufferVisitBytes(hPayload, 0, tSize, vCopyVisit, &sArg) == tSize && sArg.tCopied == tSize;
    }
    // The event is allocated only after the buffer has been filled completely, so the receiver is
    // not handed a partial payload.
    const VQR_CONNECTION_HOOKS_STRUCT* psHook = psHooks();
    void* pvPayload = nullptr;
    KRAE_EVENT_STRUCT* psEvent = nullptr;
    if (bFilled && psHook != nullptr && psHook->hAllocateDataEvent != nullptr)
    {
        psEvent = psHook->hAllocateDataEvent(VQR_EVENT_DATA_PAYLOAD, KRAE_ALLOC_FLAG_SECONDARY, &pvPayload);
    }
    if (psEvent == nullptr || pvPayload == nullptr)
    {
        (void)OSAL_eBufferFree(hBuffer);
        return;
    }
    // The event carries the buffer handle, not the bytes. Once the event is posted, the buffer
    // belongs to the receiver; when posting fails, it is still owned here and is freed.
    VQR_DATA_PAYLOAD_EVENT_STRUCT sData = {};
    sData.un16Dsi = psPool->un16Dsi;
    sData.un32Mark = un8Mark;
    sData.hBuffer = hBuffer;
    sData.hPool = psPool->hPool;
    static_assert(KRAE_PAYLOAD_FITS<VQR_DATA_PAYLOAD_EVENT_STRUCT>, "event 55 fits an event payload");
    std::memcpy(pvPayload, &sData, sizeof(sData));
    if (!KRAE_bPostEvent(psEvent))
    {
        (void)OSAL_eBufferFree(hBuffer);
    }
}

// =============================================================================================
// Indications
// =============================================================================================

// Posts the record to the handler argument's event handler as event 57; TRUE when posted.
bool bPostIndication(void* pvHandlerArg, VQR_INDICATION_RECORD_STRUCT* psRecord)
{
    // A false return means that nobody received the record, so the caller has to drop the
    // reference it took for the receiver.
    const VQR_CONNECTION_HOOKS_STRUCT* psHook = psHooks();
    if (psHook == nullptr || psHook->hIndicationHandler == nullptr)
    {
        return false;
    }
    KRAE_OBJECT hHandler = psHook->hIndicationHandler(pvHandlerArg);
    if (hHandler == KRA_INVALID_OBJECT)
    {
        return false;
    }
    void* pvPayload = nullptr;
    KRAE_EVENT_STRUCT* psEvent =
        KRAE_hAllocateEvent(hHandler, VQR_EVENT_INDICATION, &pvPayload, KRAE_ALLOC_FLAG_SECONDARY);
    if (psEvent == nullptr || pvPayload == nullptr)
    {
        return false;
    }
    static_assert(KRAE_PAYLOAD_FITS<VQR_INDICATION_EVENT_STRUCT>, "event 57 fits an event payload");
    // The event carries just the pointer to the record. The record stays valid for the receiver
    // through the reference that vIndication takes before calling this function.
    const VQR_INDICATION_EVENT_STRUCT sIndication = {psRecord};
    std::memcpy(pvPayload, &sIndication, sizeof(sIndication));
    return KRAE_bPostEvent(psEvent);
}

// Confirms an indication: 0x4000 | code, the transaction id and the code's extra field, written
// at once as a control frame.
void vConfirm(STI_CONNECTION_OBJECT hConnection, STI_PROTOCOL_ENGINE_OBJECT hEngine,
              const VQR_INDICATION_RECORD_STRUCT* psRecord)
{
    OSAL_BUFFER_OBJECT hPayload = STI_hPayloadAllocate(hConnection);
    if (hPayload == nullptr)
    {
        return;
    }
    // The confirmation has the code of the indication with 0x4000 set, so code 0x0201 goes out as
    // 0x4201, followed by the same transaction id.
    bool bWritten = VQR_bPayloadWriteUn16(
                        hPayload, static_cast<uint16_t>(VQR_OPCODE_CONFIRMATION | psRecord->un16Code)) &&
                    VQR_bPayloadWriteUn8(hPayload, psRecord->un8TransactionId);
    // Some codes repeat one field of the decoded record behind the transaction id. The union
    // member read here must be the one the decoder filled for that code.
    switch (psRecord->un16Code)
    {
    case VQR_IND_STATUS_MONITOR:
        bWritten =
            bWritten &&
            VQR_bPayloadWriteUn8(hPayload, static_cast<uint8_t>(psRecord->uBody.sStatusMonitor.un32Selector));
        break;
    case VQR_IND_0201:
        bWritten = bWritten && VQR_bPayloadWriteUn8(hPayload, psRecord->uBody.sChannel.un8B1);
        break;
    case VQR_IND_0281:
    case VQR_IND_0300:
    case VQR_IND_0301:
    case VQR_IND_0303:
        bWritten = bWritten && VQR_bPayloadWriteUn16(hPayload, psRecord->uBody.sChannel.un16C2);
        break;
    default: // code and transaction id only
        break;
    }
    // A confirmation that did not fit its buffer is not sent. The payload is still owned here
    // after the write, whatever its result, and is freed in both cases.
    if (bWritten)
    {
        (void)VQRLL_bPayloadWrite(hEngine, VQRLL_TYPE_CONTROL, hPayload);
    }
    (void)STI_bPayloadFree(hPayload);
}

// One indication (control connection, transmit task).
void vIndication(VQR_CONNECTION_STRUCT* psState, STI_CONNECTION_OBJECT hConnection,
                 STI_PROTOCOL_ENGINE_OBJECT hEngine, void* pvHandlerArg, OSAL_BUFFER_OBJECT hPayload,
                 uint16_t un16Code, uint8_t un8TransactionId)
{
    // No free record: dropped unconfirmed, so the module sends it again.
    VQR_INDICATION_RECORD_STRUCT* psRecord =
        VQR_psIndicationTake(psState->psResponseStore, un16Code, un8TransactionId);
    if (psRecord == nullptr)
    {
        return;
    }
    // Names the record while it is being decoded and posted. It is set back to null before the
    // reference is released, so it does not point at a record that may have gone back to the
    // store.
    psState->psCurrent = psRecord;
    bool bDecoded = true;
    // This one code has no leading status byte, so its payload goes to the decoder from its first
    // field. For the other codes a missing status byte counts as a failed decode.
    if (un16Code != VQR_IND_STATUS_RECORD)
    {
        bDecoded = VQR_bPayloadReadUn8(hPayload, &psRecord->un8Status);
    }
    if (bDecoded)
    {
        // Global metadata is decoded by a hook and not by VQR_bIndicationDecode. Without that hook
        // the indication counts as undecoded and is neither posted nor confirmed.
        if (un16Code == VQR_IND_GLOBAL_METADATA)
        {
            const VQR_CONNECTION_HOOKS_STRUCT* psHook = psHooks();
            bDecoded = psHook != nullptr && psHook->bGlobalMetadataDecode != nullptr &&
                       psHook->bGlobalMetadataDecode(hConnection, hPayload, psRecord);
        }
        else
        {
            bDecoded = VQR_bIndicationDecode(psRecord, hPayload);
        }
    }
    if (bDecoded)
    {
        // The second reference is taken before posting because the receiver may release its own as
        // soon as the event is posted. The first one keeps the record alive for vConfirm, which
        // still reads it. The confirmation follows a successful post, so an indication nobody
        // received stays unconfirmed.
        VQR_vIndicationRetain(psRecord);
        if (bPostIndication(pvHandlerArg, psRecord))
        {
            vConfirm(hConnection, hEngine, psRecord);
        }
        else
        {
            VQR_vIndicationRelease(psRecord); // the reference meant for the MODULE
        }
    }
    psState->psCurrent = nullptr;
    VQR_vIndicationRelease(psRecord);
}

// A received control frame.
void vControlReceived(VQR_CONNECTION_STRUCT* psState, STI_CONNECTION_OBJECT hConnection,
                      STI_PROTOCOL_ENGINE_OBJECT hEngine, void* pvHandlerArg, OSAL_BUFFER_OBJECT hPayload)
{
    uint16_t un16Opcode = 0;
    uint8_t un8TransactionId = 0;
    // A control frame shorter than its three leading bytes is dropped without any trace in the
    // state.
    if (!VQR_bPayloadReadUn16(hPayload, &un16Opcode) || !VQR_bPayloadReadUn8(hPayload, &un8TransactionId))
    {
        return;
    }
    const uint16_t un16Code = un16Opcode & VQR_CODE_MASK;
    // The larger range is tested first because a response opcode is also above the indication
    // limit: 0xC280 is a response to code 0x0280, and 0x8281 is an indication with code 0x0281.
    // Anything below 0x8000 is ignored.
    if (un16Opcode >= VQR_OPCODE_RESPONSE)
    {
        uint8_t un8Status = 0;
        const bool bStatus = VQR_bPayloadReadUn8(hPayload, &un8Status);
        {
            // Remembers the last response whether or not it matches a command; 255 stands for a
            // missing status byte. The object lock is released before vComplete takes the lock of
            // the retransmission record.
            ObjectLock oLock(psState);
            psState->sLastResponse.un16Code = un16Code;
            psState->sLastResponse.un8TransactionId = un8TransactionId;
            psState->sLastResponse.un8Status = bStatus ? un8Status : VQR_STATUS_NONE;
        }
        // A response without its status byte says nothing: it never completes a command.
        if (bStatus)
        {
            vComplete(psState, un16Code, un8TransactionId, un8Status);
        }
    }
    else if (un16Opcode >= VQR_OPCODE_INDICATION)
    {
        vIndication(psState, hConnection, hEngine, pvHandlerArg, hPayload, un16Code, un8TransactionId);
    }
}

// A received link frame.
void vLinkReceived(VQR_CONNECTION_STRUCT* psState, OSAL_BUFFER_OBJECT hPayload)
{
    uint16_t un16Opcode = 0;
    if (!VQR_bPayloadReadUn16(hPayload, &un16Opcode))
    {
        return;
    }
    // Decided under the object lock but acted on after it is released, so that vComplete does its
    // locking and signalling outside it.
    bool bComplete = false;
    {
        ObjectLock oLock(psState);
        VQR_LINK_VALUES_STRUCT& rLink = psState->sLink;
        rLink.un16LastOpcode = un16Opcode;
        switch (un16Opcode)
        {
        // The opcode alone completes the command. When the result byte is missing, the command
        // still finishes.
        case VQR_OPCODE_LINK_START_RESP:
            (void)VQR_bPayloadReadUn8(hPayload, &rLink.un8StartResult);
            bComplete = true;
            break;
        case VQR_OPCODE_LINK_STATE:
        {
            uint8_t un8Value = 0;
            if (VQR_bPayloadReadUn8(hPayload, &un8Value))
            {
                // The total grows together with exactly one of the three counters below. A frame
                // without its value byte is not counted at all.
                rLink.un32StateFrames++;
                (un8Value == 0   ? rLink.un32StateZero
                 : un8Value == 1 ? rLink.un32StateOne
                                 : rLink.un32StateOther)++;
            }
            break;
        }
        case VQR_OPCODE_LINK_HEARTBEAT:
            rLink.un32HeartbeatFrames++;
            break;
        case VQR_OPCODE_LINK_STATISTICS:
        {
            // Read into a local array first, so a short frame leaves the previous statistics
            // untouched instead of mixing old and new values. Such a frame does not complete the
            // command either, which then runs into its time-out.
            uint32_t aun32Values[VQR_LINK_STATISTICS] = {};
            bComplete = true;
            for (uint32_t& rValue : aun32Values)
            {
                bComplete = bComplete && VQR_bPayloadReadUn32(hPayload, &rValue);
            }
            if (bComplete)
            {
                std::memcpy(rLink.aun32Statistics, aun32Values, sizeof(aun32Values));
            }
            break;
        }
        default:
            break;
        }
    }
    if (bComplete)
    {
        // Link responses carry no transaction id and always finish with status 0.
        vComplete(psState, un16Opcode, 0, 0);
    }
}

// A received data frame: routed by its data-message id.
void vDataReceived(VQR_CONNECTION_STRUCT* psState, OSAL_BUFFER_OBJECT* phSlot)
{
    OSAL_BUFFER_OBJECT hPayload = *phSlot;
    uint16_t un16Opcode = 0;
    uint8_t un8Ignored = 0;
    uint8_t un8Mark = 0;
    uint16_t un16Dmi = 0;
    // Eight bytes are consumed before the data that is delivered: 2 of opcode, 1 ignored, 1 mark,
    // 2 of data-message id and 2 skipped. A frame shorter than that is not routed.
    if (!VQR_bPayloadReadUn16(hPayload, &un16Opcode) || !VQR_bPayloadReadUn8(hPayload, &un8Ignored) ||
        !VQR_bPayloadReadUn8(hPayload, &un8Mark) || !VQR_bPayloadReadUn16(hPayload, &un16Dmi) ||
        OSAL_tBufferSeekHead(hPayload, DATA_SKIPPED_BYTES) != DATA_SKIPPED_BYTES ||
        psState->hDataList == nullptr)
    {
        return; // the frame layer frees it
    }
    VQR_DATA_LIST_ENTRY_STRUCT sKey = {};
    sKey.un16Dmi = un16Dmi;
    OSAL_LL_ENTRY_OBJECT hEntry = nullptr;
    // An id that nobody registered is not an error: the slot keeps its buffer and the frame is
    // dropped.
    if (OSAL_eLinkedListSearch(psState->hDataList, &hEntry, &sKey) != OSAL_SUCCESS)
    {
        return;
    }
    auto* psEntry = static_cast<VQR_DATA_LIST_ENTRY_STRUCT*>(OSAL_pvLinkedListThis(hEntry));
    uint32_t un32Left = 0;
    // An entry without destinations must be left here, because the code below takes the buffer out
    // of the slot.
    if (psEntry == nullptr || psEntry->hDestinations == nullptr ||
        OSAL_eLinkedListItems(psEntry->hDestinations, &un32Left) != OSAL_SUCCESS || un32Left == 0)
    {
        return;
    }
    void* pvData = nullptr;
    // The item count taken before the loop marks the last destination: with three entries un32Left
    // goes 2, 1, 0, and the call with 0 moves the payload instead of copying it. After the loop
    // the payload handle is freed even though its bytes may have moved, and the slot is set to
    // null so that the frame layer does not free it again.
    for (OSAL_LL_ENTRY_OBJECT hDest = OSAL_hLinkedListFirst(psEntry->hDestinations, &pvData);
         hDest != nullptr && un32Left > 0; hDest = OSAL_hLinkedListNext(hDest, &pvData))
    {
        un32Left--;
        if (pvData != nullptr)
        {
            vDeliver(static_cast<VQR_BLOCK_POOL_ENTRY_STRUCT*>(pvData), hPayload, un8Mark, un32Left == 0);
        }
    }
    (void)STI_bPayloadFree(hPayload);
    *phSlot = nullptr;
}

} // namespace

// =============================================================================================
// Hooks
// =============================================================================================

void VQR_vConnectionHooksSet(const VQR_CONNECTION_HOOKS_STRUCT* psHooksToSet)
{
    // Null removes the hooks. A control connection asks for its global metadata object while it is
    // being created, so the hooks have to be set before that, and they must still be set when it
    // is destroyed for that object to be released.
    gpsHooks.store(psHooksToSet, std::memory_order_release);
}

// =============================================================================================
// States
// =============================================================================================

int16_t VQR_n16CompareUn16(void* pvData1, void* pvData2)
{
    // Null sorts before any record, and two nulls are equal, so the order stays consistent for the
    // sorted list functions.
    if (pvData1 == nullptr || pvData2 == nullptr)
    {
        return pvData1 == pvData2 ? 0 : (pvData1 == nullptr ? -1 : 1);
    }
    uint16_t un16A = 0;
    uint16_t un16B = 0;
    // Compares the first two bytes of each record as a number in the machine's byte order, so it
    // fits every struct that begins with a uint16_t. memcpy avoids any assumption about the
    // pointer's type or alignment.
    std::memcpy(&un16A, pvData1, sizeof(un16A));
    std::memcpy(&un16B, pvData2, sizeof(un16B));
    return static_cast<int16_t>(un16A < un16B ? -1 : (un16A > un16B ? 1 : 0));
}

VQR_CONNECTION_STRUCT* VQR_hConnectionCreate(void* pvOwner, uint8_t un8Kind, uint32_t un32ResponseDepth,
                                             OSAL_LL_OBJECT hDataList)
{
    // This check also keeps the index into KIND_NAMES within its bounds.
    if (un8Kind > VQR_KIND_AUDIO)
    {
        return nullptr;
    }
    char acName[OBJECT_NAME_BYTES] = {};
    (void)std::snprintf(acName, sizeof(acName), STATE_NAME_FORMAT, static_cast<unsigned>(un8Kind));
    auto* psState = static_cast<VQR_CONNECTION_STRUCT*>(
        KRAO_hCreate(acName, sizeof(VQR_CONNECTION_STRUCT), KRA_INVALID_OBJECT, KRAO_OWN_LOCK));
    if (psState == nullptr)
    {
        return nullptr;
    }
    psState->un8Kind = un8Kind;
    psState->pacName = KIND_NAMES[un8Kind];
    psState->pvOwner = pvOwner;
    bool bMade = true;
    switch (un8Kind)
    {
    // The link and control connections get a retransmission record. The data and audio connections
    // have none, which makes VQR_eCommandSend send without waiting on the data connection.
    case VQR_KIND_LINK:
        psState->psRetx = psRetxCreate(psState->pacName);
        bMade = psState->psRetx != nullptr;
        break;
    case VQR_KIND_CONTROL:
    {
        // The control connection fills the data list through registrations, and the data
        // connection reads it, so both must be created with the same list. Once creation succeeds,
        // the control connection owns the list and deletes it when it is destroyed.
        psState->hDataList = hDataList;
        // A depth of 0 is allowed and creates no store for indication records.
        if (un32ResponseDepth > 0)
        {
            psState->psResponseStore = VQR_psResponseStoreCreate(psState->pacName, un32ResponseDepth);
            bMade = psState->psResponseStore != nullptr;
        }
        if (bMade)
        {
            psState->psRetx = psRetxCreate(psState->pacName);
            bMade = psState->psRetx != nullptr;
        }
        const VQR_CONNECTION_HOOKS_STRUCT* psHook = psHooks();
        if (bMade && psHook != nullptr && psHook->hGlobalMetadataCreate != nullptr)
        {
            psState->hGlobalMetadata = psHook->hGlobalMetadataCreate();
            bMade = psState->hGlobalMetadata != nullptr;
        }
        bMade = bMade && OSAL_eLinkedListCreate(&psState->hBlockPoolList, BLOCK_POOL_LIST_NAME,
                                                VQR_n16CompareUn16, OSAL_LL_OPTION_UNIQUE) == OSAL_SUCCESS;
        break;
    }
    case VQR_KIND_DATA:
        psState->hDataList = hDataList;
        break;
    default: // the audio connection keeps only its name and kind
        break;
    }
    // Unlocked before the failure check, because VQR_vConnectionDestroy takes the object's lock
    // itself.
    KRAO_vUnlock(psState);
    if (!bMade)
    {
        if (un8Kind == VQR_KIND_CONTROL)
        {
            psState->hDataList = nullptr; // not made here: left to its creator
        }
        VQR_vConnectionDestroy(psState);
        return nullptr;
    }
    return psState;
}

// Takes a partly built state as well, since VQR_hConnectionCreate uses it to undo a failed
// creation. The connection must no longer be in use: a sender waiting in VQR_eCommandSend would
// lose the semaphores it waits on.
void VQR_vConnectionDestroy(VQR_CONNECTION_STRUCT* psState)
{
    if (psState == nullptr || !KRAO_bValid(psState))
    {
        return;
    }
    {
        ObjectLock oLock(psState);
        vRetxDestroy(psState->psRetx);
        psState->psRetx = nullptr;
        // Only the control connection releases the shared lists. The data connection merely
        // forgets its pointer, so it must have stopped routing before the control state is
        // destroyed.
        if (psState->un8Kind == VQR_KIND_CONTROL)
        {
            VQR_vResponseStoreDestroy(psState->psResponseStore);
            psState->psResponseStore = nullptr;
            const VQR_CONNECTION_HOOKS_STRUCT* psHook = psHooks();
            if (psState->hGlobalMetadata != nullptr && psHook != nullptr &&
                psHook->vGlobalMetadataDestroy != nullptr)
            {
                psHook->vGlobalMetadataDestroy(psState->hGlobalMetadata);
            }
            psState->hGlobalMetadata = nullptr;
            // The data list goes before the block pools, because its destination lists point at
            // the pool entries that are freed next.
            if (psState->hDataList != nullptr)
            {
                (void)OSAL_eLinkedListRemoveAll(psState->hDataList, vDataEntryFree);
                (void)OSAL_eLinkedListDelete(psState->hDataList);
            }
            if (psState->hBlockPoolList != nullptr)
            {
                (void)OSAL_eLinkedListRemoveAll(psState->hBlockPoolList, vBlockPoolEntryFree);
                (void)OSAL_eLinkedListDelete(psState->hBlockPoolList);
            }
            psState->hBlockPoolList = nullptr;
        }
        psState->hDataList = nullptr;
    }
    // Runs after the lock scope has ended, because the lock belongs to the object that is
    // destroyed here.
    KRAO_vDestroy(psState);
}

uint8_t VQR_un8Kind(STI_CONNECTION_OBJECT hConnection)
{
    const VQR_CONNECTION_STRUCT* psState = psStateOf(hConnection);
    return psState == nullptr ? VQR_KIND_NONE : psState->un8Kind;
}

uint8_t VQR_un8NextTransactionId(STI_CONNECTION_OBJECT hConnection)
{
    VQR_CONNECTION_STRUCT* psState = psStateOf(hConnection);
    // Other kinds have no transaction ids and get 0, which is also a regular id of the control
    // connection, so 0 cannot be used to detect a failure.
    if (psState == nullptr || psState->un8Kind != VQR_KIND_CONTROL)
    {
        return 0;
    }
    // The lock gives two tasks that build commands at the same time different ids. The returned id
    // has eight bits, so 255 is followed by 0.
    ObjectLock oLock(psState);
    if (!oLock.bHeld())
    {
        return 0;
    }
    return psState->un8TransactionCounter++;
}

void* VQR_hGlobalMetadata(STI_CONNECTION_OBJECT hConnection)
{
    // Gives null for a connection without a state, for kinds other than control, and for a control
    // connection created while no hook for it was set.
    const VQR_CONNECTION_STRUCT* psState = psStateOf(hConnection);
    return psState == nullptr || psState->un8Kind != VQR_KIND_CONTROL ? nullptr : psState->hGlobalMetadata;
}

void* VQR_hOwner(STI_CONNECTION_OBJECT hConnection)
{
    const VQR_CONNECTION_STRUCT* psState = psStateOf(hConnection);
    return psState == nullptr ? nullptr : psState->pvOwner;
}

// =============================================================================================
// Commands
// =============================================================================================

VQR_COMMAND_RESULT_ENUM VQR_eCommandSend(STI_CONNECTION_OBJECT hConnection, OSAL_BUFFER_OBJECT hPayload,
                                         uint8_t un8Retries, int32_t n32Timeout, uint8_t* pun8Status)
{
    // Takes over the payload in every case, so the caller must not use or free it after the call.
    // A tracked send blocks until the transmit task reports a result or the deadline passes, and
    // it must not be called on that task, which would then wait for itself.
    uint8_t un8Ignored = 0;
    uint8_t& rStatus = pun8Status != nullptr ? *pun8Status : un8Ignored;
    rStatus = VQR_STATUS_NONE;
    VQR_CONNECTION_STRUCT* psState = psStateOf(hConnection);
    if (psState == nullptr || psState->un8Kind > VQR_KIND_DATA)
    {
        vPayloadFree(hPayload);
        return VQR_COMMAND_FAILED;
    }
    VQR_RETX_STRUCT* psRetx = psState->psRetx;

    // A send without tracking: nothing waits for an answer.
    if (un8Retries == 0 || n32Timeout <= 0 || psRetx == nullptr)
    {
        // Sent with 0 retries and time-out 0, which is what makes vTrack leave the request alone.
        // Status 0 here means that the payload was queued, not that the module accepted it.
        const STI_TRANSMIT_RESULT_ENUM eSent = STI_eTransmit(hConnection, FALSE, hPayload, 0, 0);
        if (eSent != STI_TRANSMIT_QUEUED)
        {
            vPayloadFree(hPayload);
            return eSent == STI_TRANSMIT_BAD_ARGUMENT ? VQR_COMMAND_BAD_ARGUMENT : VQR_COMMAND_FAILED;
        }
        rStatus = 0;
        return VQR_COMMAND_SUCCESS;
    }

    // Held until the command has ended, so each connection has one outstanding command and further
    // senders queue up here. The response semaphore is then emptied without waiting, in case an
    // earlier command left a give behind.
    if (OSAL_eSemTake(psRetx->hSynch, OSAL_OBJ_TIMEOUT_INFINITE) != OSAL_SUCCESS)
    {
        vPayloadFree(hPayload);
        return VQR_COMMAND_FAILED;
    }
    (void)OSAL_eSemTake(psRetx->hResponse, OSAL_OBJ_TIMEOUT_NONE);
    uint32_t un32Generation = 0;
    {
        SemLock oLock(psRetx->hLock);
        if (!oLock.bHeld())
        {
            (void)OSAL_eSemGive(psRetx->hSynch);
            vPayloadFree(hPayload);
            return VQR_COMMAND_FAILED;
        }
        vRetxClear(psRetx);
        psRetx->un8Status = VQR_STATUS_WAITING;
        // Each command gets its own number, by which the timer, the transmit task and this
        // function recognise whether they still mean the same command. After 0xFFFFFFFF the
        // counter skips 0 and continues with 1.
        if (++psRetx->un32NextGeneration == 0)
        {
            psRetx->un32NextGeneration = 1; // 0 means "no command"
        }
        un32Generation = psRetx->un32NextGeneration;
        psRetx->un32Generation = un32Generation;
        // Must be stored before the request is queued: the transmit task may write the frame and
        // call vTrack before STI_eTransmit returns, and vTrack compares against this handle.
        psRetx->hInFlight = hPayload;
    }

    const STI_TRANSMIT_RESULT_ENUM eSent =
        STI_eTransmit(hConnection, FALSE, hPayload, un8Retries, n32Timeout);
    // A payload that was not queued is still owned here. The generation is reset before the
    // payload is freed, so the record holds no command that refers to a freed buffer.
    if (eSent != STI_TRANSMIT_QUEUED)
    {
        {
            SemLock oLock(psRetx->hLock);
            vRetxClear(psRetx);
            psRetx->un32Generation = 0;
        }
        vPayloadFree(hPayload);
        (void)OSAL_eSemGive(psRetx->hSynch);
        return eSent == STI_TRANSMIT_BAD_ARGUMENT ? VQR_COMMAND_BAD_ARGUMENT : VQR_COMMAND_FAILED;
    }

    // Three retries of 1000 ms give 3000 ms plus the extra wait. The product is formed in 64 bits
    // because 255 retries with a large time-out would overflow 32 bits, and the result is capped
    // at the largest wait the semaphore call can express.
    const int64_t n64Wait = static_cast<int64_t>(un8Retries) * n32Timeout + VQR_COMMAND_EXTRA_WAIT_MS;
    const int32_t n32Wait = n64Wait > MAX_WAIT_MS ? MAX_WAIT_MS : static_cast<int32_t>(n64Wait);
    bool bAnswered = OSAL_eSemTake(psRetx->hResponse, n32Wait) == OSAL_SUCCESS;
    bool bFinished = false;
    uint8_t un8Status = VQR_STATUS_NONE;
    OSAL_BUFFER_OBJECT hFree = nullptr;
    {
        SemLock oLock(psRetx->hLock);
        // The record decides and not the result of the wait, since the transmit task may finish
        // the command between the end of the wait and this lock. If the payload is in flight,
        // hPayload is null and nothing is freed here; vTrack then finds generation 0 and leaves
        // the buffer with its request.
        if (psRetx->un32Generation == un32Generation)
        {
            // Still outstanding: the sender gives up. Whatever the transmit task does later
            // finds no command of this generation.
            hFree = psRetx->hPayload;
            if (psRetx->bArmed)
            {
                (void)OSAL_eTimerStop(psRetx->hTimer);
            }
            vRetxClear(psRetx);
            psRetx->un32Generation = 0;
        }
        else if (psRetx->un32Finished == un32Generation)
        {
            // Finished by the transmit task, possibly just after the wait ran out.
            bFinished = true;
            un8Status = psRetx->un8Status;
        }
    }
    vPayloadFree(hFree);
    // The wait timed out but the command finished anyway, so the give meant for this sender is
    // collected, if it is already there, to keep it from waking the next one.
    if (bFinished && !bAnswered)
    {
        (void)OSAL_eSemTake(psRetx->hResponse, OSAL_OBJ_TIMEOUT_NONE);
    }
    (void)OSAL_eSemGive(psRetx->hSynch);
    if (!bFinished)
    {
        return VQR_COMMAND_FAILED;
    }
    rStatus = un8Status;
    // Statuses 0 and 1 both count as success. The caller can read the exact value through
    // pun8Status, which stays at 255 when the command did not finish.
    if (un8Status <= 1)
    {
        return VQR_COMMAND_SUCCESS;
    }
    return un8Status <= VQR_STATUS_WAITING ? VQR_COMMAND_FAILED : VQR_COMMAND_ERROR;
}

// =============================================================================================
// Handlers
// =============================================================================================

int32_t VQR_n32LinkHandler(STI_CONNECTION_OBJECT hConnection, STI_PROTOCOL_ENGINE_OBJECT hEngine,
                           STI_HANDLER_MESSAGE_STRUCT* psMessage)
{
    // Ties the retransmission together: a written frame goes to vTrack, a matching response to
    // vComplete through vLinkReceived, and a wake-up from the timer to vWakeup. The meaning of
    // pvValue depends on the message kind, so each case casts it differently.
    VQR_CONNECTION_STRUCT* psState = psStateOf(hConnection);
    if (psState == nullptr || psMessage == nullptr)
    {
        return 0;
    }
    switch (psMessage->un32Kind)
    {
    case STI_MESSAGE_RECEIVED:
        if (OSAL_BUFFER_OBJECT* phSlot = phReceivedSlot(psMessage); phSlot != nullptr)
        {
            vLinkReceived(psState, *phSlot);
        }
        break;
    case STI_MESSAGE_TRANSMITTED:
        vTrack(psState, static_cast<STI_TRANSMIT_REQUEST_STRUCT*>(psMessage->pvValue));
        break;
    case STI_MESSAGE_WAKEUP:
        vWakeup(psState, hEngine);
        break;
    default:
        break;
    }
    return 0;
}

int32_t VQR_n32ControlHandler(STI_CONNECTION_OBJECT hConnection, STI_PROTOCOL_ENGINE_OBJECT hEngine,
                              STI_HANDLER_MESSAGE_STRUCT* psMessage)
{
    // Handles the same three messages as the link handler and adds notices, through which other
    // code has work done on this connection's own task.
    VQR_CONNECTION_STRUCT* psState = psStateOf(hConnection);
    if (psState == nullptr || psMessage == nullptr)
    {
        return 0;
    }
    switch (psMessage->un32Kind)
    {
    case STI_MESSAGE_RECEIVED:
        if (OSAL_BUFFER_OBJECT* phSlot = phReceivedSlot(psMessage); phSlot != nullptr)
        {
            vControlReceived(psState, hConnection, hEngine, psMessage->pvArg, *phSlot);
        }
        break;
    case STI_MESSAGE_TRANSMITTED:
        vTrack(psState, static_cast<STI_TRANSMIT_REQUEST_STRUCT*>(psMessage->pvValue));
        break;
    case STI_MESSAGE_WAKEUP:
        vWakeup(psState, hEngine);
        break;
    case STI_MESSAGE_NOTICE:
    {
        const auto* psNotice = static_cast<const STI_NOTICE_STRUCT*>(psMessage->pvValue);
        if (psNotice == nullptr)
        {
            break;
        }
        // The link notice is passed on to the hook with the connection's owner; without a hook it
        // is dropped.
        if (psNotice->un32SubKind == VQR_NOTICE_LINK)
        {
            const VQR_CONNECTION_HOOKS_STRUCT* psHook = psHooks();
            if (psHook != nullptr && psHook->bLinkNotice != nullptr)
            {
                (void)psHook->bLinkNotice(psState->pvOwner, psNotice->un32SubKind, psNotice->tValue);
            }
        }
        else if (psNotice->un32SubKind == VQR_NOTICE_PAYLOAD_DEST)
        {
            // The notice value is the address of a registration record, and vRegisterDestination
            // frees it. The poster gives up the record when it posts the notice.
            vRegisterDestination(psState, reinterpret_cast<RDS_NEW_PAYLOAD_DEST_STRUCT*>(psNotice->tValue));
        }
        break;
    }
    default:
        break;
    }
    return 0;
}

int32_t VQR_n32DataHandler(STI_CONNECTION_OBJECT hConnection, STI_PROTOCOL_ENGINE_OBJECT /*hEngine*/,
                           STI_HANDLER_MESSAGE_STRUCT* psMessage)
{
    // The data connection does not track commands, so transmitted and wake-up messages are
    // ignored. The slot itself is passed on, because vDataReceived may take the buffer out of it.
    VQR_CONNECTION_STRUCT* psState = psStateOf(hConnection);
    if (psState == nullptr || psMessage == nullptr || psMessage->un32Kind != STI_MESSAGE_RECEIVED)
    {
        return 0;
    }
    if (OSAL_BUFFER_OBJECT* phSlot = phReceivedSlot(psMessage); phSlot != nullptr)
    {
        vDataReceived(psState, phSlot);
    }
    return 0;
}
