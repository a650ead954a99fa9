// Event handlers: the single- and dual-queue objects, handler install and teardown, event
// allocation with the re-use of the message being dispatched, posting (synchronous or not),
// dispatch, and the release of retained events.
#include "core/kra_event.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>

#include "core/kra_object.h"

// ---------------------------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------------------------

namespace
{

// Names are formatted into buffers of this size.
constexpr size_t KRAE_NAME_BUFFER_SIZE = 64;
// Option of every event queue: each put records the full message size.
constexpr uint32_t KRAE_QUEUE_OPTIONS = OSAL_QUEUE_OPTION_FIXED_SIZE;
// The dual queue's semaphore counts the events of both queues.
constexpr uint32_t KRAE_DUAL_QUEUE_COUNT = 2;
// Option of a synchronous event's semaphore (a plain counting semaphore with maximum 1).
constexpr uint32_t KRAE_SYNC_SEM_OPTIONS = 0;

// The body of a handler object.
struct KRAE_HANDLER_STRUCT
{
    const KRAE_QUEUE_INTERFACE_STRUCT* psInterface; // single- or dual-queue operations
    KRA_OBJECT hQueueObject;                        // what the interface's create returned
    std::atomic<KRAE_EVENT_STRUCT*> psCurrent;      // the event being dispatched, else null
    KRA_OBJECT hOwner;                              // the owning object, passed to the callback
    uint32_t un32Task;                              // thread id of the task that installed the handler
    KRAE_EVENT_CALLBACK tnCallback;                 // the event callback
    KRAE_EVENT_STRUCT sView;                        // the callback's private copy of an ordinary event
};

// The body of a single-queue object.
struct KRAE_SINGLE_QUEUE_STRUCT
{
    OSAL_QUEUE_OBJECT hQueue; // "%s:EventQueue"
};

// The body of a dual-queue object.
struct KRAE_DUAL_QUEUE_STRUCT
{
    OSAL_SEM_OBJECT hCount;       // counts the events in both queues
    OSAL_QUEUE_OBJECT hMain;      // "%s:EventQueue1"
    OSAL_QUEUE_OBJECT hSecondary; // "%s:EventQueue2"
};

KRAE_HANDLER_STRUCT* KRAE_psHandler(KRAE_OBJECT hHandler)
{
    return static_cast<KRAE_HANDLER_STRUCT*>(hHandler);
}

// The flags of an event are read and changed by the handler's task and by a releasing task.
std::atomic_ref<uint8_t> KRAE_tFlags(KRAE_EVENT_STRUCT* psEvent)
{
    return std::atomic_ref<uint8_t>(psEvent->un8Flags);
}

// Holds the OSAL core mutex for a few flag updates; the guarded code runs also when it cannot be
// taken (the flags are atomics, the mutex only orders the release against the dispatch).
class KRAE_CoreGuard
{
  public:
    KRAE_CoreGuard() : bTaken(OSAL_eCoreLock() == OSAL_SUCCESS) {}
    ~KRAE_CoreGuard()
    {
        if (bTaken)
        {
            OSAL_eCoreUnlock();
        }
    }
    KRAE_CoreGuard(const KRAE_CoreGuard&) = delete;
    KRAE_CoreGuard& operator=(const KRAE_CoreGuard&) = delete;

  private:
    bool bTaken;
};

// TRUE when the calling thread is the one that installed the handler.
bool KRAE_bOnOwnTask(const KRAE_HANDLER_STRUCT* psHandler)
{
    uint32_t un32ThreadId = 0;
    return OSAL_bTaskGetId(&un32ThreadId) && un32ThreadId == psHandler->un32Task;
}

// Returns an event that no one else holds: retained and re-used ones lose the re-used bit and
// stay with their holder, every other one goes back to its queue's free list.
void KRAE_vDropEvent(KRAE_EVENT_STRUCT* psEvent)
{
    const uint8_t un8Flags = KRAE_tFlags(psEvent).load();
    if ((un8Flags & (KRAE_EVENT_FLAG_RETAINED | KRAE_EVENT_FLAG_REUSED)) != 0)
    {
        KRAE_tFlags(psEvent).fetch_and(static_cast<uint8_t>(~KRAE_EVENT_FLAG_REUSED));
    }
    else
    {
        OSAL_eMessageFree(psEvent);
    }
}

// A queue object's record, named "<pacName>:<pacKind>"; null without a name or when it cannot be made.
KRA_OBJECT KRAE_hCreateQueueObject(KRA_OBJECT hParent, const char* pacName, const char* pacKind, size_t tSize)
{
    if (pacName == nullptr)
    {
        return KRA_INVALID_OBJECT;
    }
    char acName[KRAE_NAME_BUFFER_SIZE];
    std::snprintf(acName, sizeof(acName), "%s:%s", pacName, pacKind);
    return KRAO_hCreate(acName, tSize, hParent, 0);
}

// Deletes a handle that was made and forgets it; false, with the handle kept, when the delete fails.
bool KRAE_bDeleteMade(OSAL_OBJECT& hHandle, OSAL_RETURN_CODE_ENUM (*tnDelete)(OSAL_OBJECT))
{
    if (hHandle == OSAL_INVALID_OBJECT_HDL)
    {
        return true;
    }
    if (tnDelete(hHandle) != OSAL_SUCCESS)
    {
        return false;
    }
    hHandle = OSAL_INVALID_OBJECT_HDL;
    return true;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Single queue
// ---------------------------------------------------------------------------------------------

KRA_OBJECT KRAE_hSingleQueueCreate(KRA_OBJECT hParent, const char* pacName, uint32_t un32Depth)
{
    KRA_OBJECT hObject =
        KRAE_hCreateQueueObject(hParent, pacName, "SingleQueue", sizeof(KRAE_SINGLE_QUEUE_STRUCT));
    if (hObject == KRA_INVALID_OBJECT)
    {
        return KRA_INVALID_OBJECT;
    }
    char acName[KRAE_NAME_BUFFER_SIZE];
    auto* psQueue = static_cast<KRAE_SINGLE_QUEUE_STRUCT*>(hObject);
    std::snprintf(acName, sizeof(acName), "%s:EventQueue", pacName);
    if (OSAL_eQueueCreate(&psQueue->hQueue, acName, un32Depth, KRAE_EVENT_MESSAGE_SIZE, KRAE_QUEUE_OPTIONS) !=
        OSAL_SUCCESS)
    {
        KRAO_vDestroy(hObject);
        return KRA_INVALID_OBJECT;
    }
    return hObject;
}

KRA_RETURN_CODE_ENUM KRAE_eSingleQueueDestroy(KRA_OBJECT hQueueObject)
{
    if (!KRAO_bValid(hQueueObject))
    {
        return KRA_RETURN_CODE_INVALID_OBJECT;
    }
    auto* psQueue = static_cast<KRAE_SINGLE_QUEUE_STRUCT*>(hQueueObject);
    if (OSAL_eQueueDelete(psQueue->hQueue) != OSAL_SUCCESS)
    {
        return KRA_RETURN_CODE_ERROR;
    }
    psQueue->hQueue = OSAL_INVALID_OBJECT_HDL;
    KRAO_vDestroy(hQueueObject);
    return KRA_RETURN_CODE_SUCCESS;
}

KRAE_EVENT_STRUCT* KRAE_hSingleQueueReceive(KRA_OBJECT hQueueObject, int32_t n32Timeout)
{
    if (!KRAO_bValid(hQueueObject))
    {
        return nullptr;
    }
    void* pvData = nullptr;
    uint32_t un32Size = 0;
    if (OSAL_eQueueGet(static_cast<KRAE_SINGLE_QUEUE_STRUCT*>(hQueueObject)->hQueue, &pvData, &un32Size,
                       n32Timeout) != OSAL_SUCCESS)
    {
        return nullptr;
    }
    return static_cast<KRAE_EVENT_STRUCT*>(pvData);
}

OSAL_QUEUE_OBJECT KRAE_hSingleQueueSelect(KRA_OBJECT hQueueObject, uint32_t /*un32AllocFlags*/)
{
    if (!KRAO_bValid(hQueueObject))
    {
        return OSAL_INVALID_OBJECT_HDL;
    }
    return static_cast<KRAE_SINGLE_QUEUE_STRUCT*>(hQueueObject)->hQueue;
}

BOOLEAN KRAE_bSingleQueueSend(KRA_OBJECT /*hQueueObject*/, KRAE_EVENT_STRUCT* psEvent, uint32_t un32Size,
                              BOOLEAN* pbAlreadyQueued)
{
    const OSAL_RETURN_CODE_ENUM ePut = OSAL_eQueuePut(psEvent, un32Size);
    if (ePut == OSAL_QUEUE_MESSAGE_ALREADY_QUEUED && pbAlreadyQueued != nullptr)
    {
        *pbAlreadyQueued = TRUE;
    }
    return ePut == OSAL_SUCCESS;
}

void KRAE_bSingleQueueReport(KRA_OBJECT hQueueObject, KRAE_QUEUE_REPORT_FUNCTION tnReport, void* pvArg)
{
    if (tnReport == nullptr || !KRAO_bValid(hQueueObject))
    {
        return;
    }
    tnReport(static_cast<KRAE_SINGLE_QUEUE_STRUCT*>(hQueueObject)->hQueue, "Queue", 0, pvArg);
}

const KRAE_QUEUE_INTERFACE_STRUCT KRAE_SINGLE_QUEUE_INTERFACE = {
    KRAE_hSingleQueueCreate, KRAE_eSingleQueueDestroy, KRAE_hSingleQueueReceive,
    KRAE_hSingleQueueSelect, KRAE_bSingleQueueSend,    KRAE_bSingleQueueReport,
};

// ---------------------------------------------------------------------------------------------
// Dual queue
// ---------------------------------------------------------------------------------------------

KRA_OBJECT KRAE_hDualQueueCreate(KRA_OBJECT hParent, const char* pacName, uint32_t un32Depth)
{
    KRA_OBJECT hObject =
        KRAE_hCreateQueueObject(hParent, pacName, "DualQueue", sizeof(KRAE_DUAL_QUEUE_STRUCT));
    if (hObject == KRA_INVALID_OBJECT)
    {
        return KRA_INVALID_OBJECT;
    }
    char acName[KRAE_NAME_BUFFER_SIZE];
    auto* psQueue = static_cast<KRAE_DUAL_QUEUE_STRUCT*>(hObject);
    std::snprintf(acName, sizeof(acName), "%s:EventQueue1", pacName);
    if (OSAL_eSemCreate(&psQueue->hCount, acName, 0, KRAE_DUAL_QUEUE_COUNT * un32Depth, 0) == OSAL_SUCCESS)
    {
        if (OSAL_eQueueCreate(&psQueue->hMain, acName, un32Depth, KRAE_EVENT_MESSAGE_SIZE,
                              KRAE_QUEUE_OPTIONS) == OSAL_SUCCESS)
        {
            std::snprintf(acName, sizeof(acName), "%s:EventQueue2", pacName);
            if (OSAL_eQueueCreate(&psQueue->hSecondary, acName, un32Depth, KRAE_EVENT_MESSAGE_SIZE,
                                  KRAE_QUEUE_OPTIONS) == OSAL_SUCCESS)
            {
                return hObject;
            }
            OSAL_eQueueDelete(psQueue->hMain);
        }
        OSAL_eSemDelete(psQueue->hCount);
    }
    KRAO_vDestroy(hObject);
    return KRA_INVALID_OBJECT;
}

KRA_RETURN_CODE_ENUM KRAE_eDualQueueDestroy(KRA_OBJECT hQueueObject)
{
    if (!KRAO_bValid(hQueueObject))
    {
        return KRA_RETURN_CODE_INVALID_OBJECT;
    }
    auto* psQueue = static_cast<KRAE_DUAL_QUEUE_STRUCT*>(hQueueObject);
    if (!KRAE_bDeleteMade(psQueue->hCount, OSAL_eSemDelete) ||
        !KRAE_bDeleteMade(psQueue->hMain, OSAL_eQueueDelete) ||
        !KRAE_bDeleteMade(psQueue->hSecondary, OSAL_eQueueDelete))
    {
        return KRA_RETURN_CODE_ERROR;
    }
    KRAO_vDestroy(hQueueObject);
    return KRA_RETURN_CODE_SUCCESS;
}

KRAE_EVENT_STRUCT* KRAE_hDualQueueReceive(KRA_OBJECT hQueueObject, int32_t n32Timeout)
{
    if (!KRAO_bValid(hQueueObject))
    {
        return nullptr;
    }
    auto* psQueue = static_cast<KRAE_DUAL_QUEUE_STRUCT*>(hQueueObject);
    if (OSAL_eSemTake(psQueue->hCount, n32Timeout) != OSAL_SUCCESS)
    {
        return nullptr;
    }
    void* pvData = nullptr;
    uint32_t un32Size = 0;
    if (OSAL_eQueueGet(psQueue->hMain, &pvData, &un32Size, OSAL_OBJ_TIMEOUT_NONE) == OSAL_SUCCESS)
    {
        return static_cast<KRAE_EVENT_STRUCT*>(pvData);
    }
    if (OSAL_eQueueGet(psQueue->hSecondary, &pvData, &un32Size, OSAL_OBJ_TIMEOUT_NONE) == OSAL_SUCCESS)
    {
        return static_cast<KRAE_EVENT_STRUCT*>(pvData);
    }
    return nullptr;
}

OSAL_QUEUE_OBJECT KRAE_hDualQueueSelect(KRA_OBJECT hQueueObject, uint32_t un32AllocFlags)
{
    if (!KRAO_bValid(hQueueObject))
    {
        return OSAL_INVALID_OBJECT_HDL;
    }
    auto* psQueue = static_cast<KRAE_DUAL_QUEUE_STRUCT*>(hQueueObject);
    return (un32AllocFlags & KRAE_ALLOC_FLAG_SECONDARY) != 0 ? psQueue->hSecondary : psQueue->hMain;
}

BOOLEAN KRAE_bDualQueueSend(KRA_OBJECT hQueueObject, KRAE_EVENT_STRUCT* psEvent, uint32_t un32Size,
                            BOOLEAN* pbAlreadyQueued)
{
    if (!KRAO_bValid(hQueueObject))
    {
        return FALSE;
    }
    // Read before the put: from then on the handler's task may end and destroy the queue object.
    const OSAL_SEM_OBJECT hCount = static_cast<KRAE_DUAL_QUEUE_STRUCT*>(hQueueObject)->hCount;
    if (!KRAE_bSingleQueueSend(hQueueObject, psEvent, un32Size, pbAlreadyQueued))
    {
        return FALSE;
    }
    OSAL_eSemGive(hCount);
    return TRUE;
}

void KRAE_vDualQueueReport(KRA_OBJECT hQueueObject, KRAE_QUEUE_REPORT_FUNCTION tnReport, void* pvArg)
{
    if (tnReport == nullptr || !KRAO_bValid(hQueueObject))
    {
        return;
    }
    auto* psQueue = static_cast<KRAE_DUAL_QUEUE_STRUCT*>(hQueueObject);
    if (tnReport(psQueue->hMain, "Main Queue", 0, pvArg) == 1)
    {
        tnReport(psQueue->hSecondary, "Secondary Queue", 1, pvArg);
    }
}

const KRAE_QUEUE_INTERFACE_STRUCT KRAE_DUAL_QUEUE_INTERFACE = {
    KRAE_hDualQueueCreate, KRAE_eDualQueueDestroy, KRAE_hDualQueueReceive,
    KRAE_hDualQueueSelect, KRAE_bDualQueueSend,    KRAE_vDualQueueReport,
};

// ---------------------------------------------------------------------------------------------
// Handlers
// ---------------------------------------------------------------------------------------------

BOOLEAN KRAE_bInstallHandler(const char* pacName, KRA_OBJECT hOwner, KRAE_OBJECT* phHandler,
                             uint32_t un32Depth, KRAE_EVENT_CALLBACK tnCallback, uint32_t un32Flags)
{
    uint32_t un32ThreadId = 0;
    if (!OSAL_bTaskGetId(&un32ThreadId) || phHandler == nullptr ||
        (un32Flags & ~KRAE_HANDLER_FLAG_DUAL_QUEUE) != 0 || pacName == nullptr)
    {
        return FALSE;
    }
    KRAE_OBJECT hHandler = KRAO_hCreate(pacName, sizeof(KRAE_HANDLER_STRUCT), hOwner, 0);
    if (hHandler == KRA_INVALID_OBJECT)
    {
        return FALSE;
    }
    KRAE_HANDLER_STRUCT* psHandler = new (hHandler) KRAE_HANDLER_STRUCT{};
    psHandler->psInterface = (un32Flags & KRAE_HANDLER_FLAG_DUAL_QUEUE) != 0 ? &KRAE_DUAL_QUEUE_INTERFACE
                                                                             : &KRAE_SINGLE_QUEUE_INTERFACE;
    psHandler->hOwner = hOwner;
    psHandler->un32Task = un32ThreadId;
    psHandler->tnCallback = tnCallback;
    psHandler->hQueueObject = psHandler->psInterface->hCreate(hHandler, pacName, un32Depth);
    if (psHandler->hQueueObject == KRA_INVALID_OBJECT)
    {
        KRAO_vDestroy(hHandler);
        return FALSE;
    }
    if (!KRAE_bPostSimpleEvent(hHandler, KRAE_EVENT_TYPE_INITIALIZE, 0))
    {
        psHandler->psInterface->eDestroy(psHandler->hQueueObject);
        KRAO_vDestroy(hHandler);
        return FALSE;
    }
    *phHandler = hHandler;
    return TRUE;
}

void KRAE_vDestroyHandler(KRAE_OBJECT hHandler)
{
    if (!KRAO_bValid(hHandler))
    {
        return;
    }
    KRAE_HANDLER_STRUCT* psHandler = KRAE_psHandler(hHandler);
    if (psHandler->psInterface != nullptr && psHandler->hQueueObject != KRA_INVALID_OBJECT)
    {
        psHandler->psInterface->eDestroy(psHandler->hQueueObject);
        psHandler->hQueueObject = KRA_INVALID_OBJECT;
    }
    KRAO_vDestroy(hHandler);
}

// ---------------------------------------------------------------------------------------------
// Events
// ---------------------------------------------------------------------------------------------

KRAE_EVENT_STRUCT* KRAE_hAllocateEvent(KRAE_OBJECT hHandler, uint32_t un32Type, void** ppvPayload,
                                       uint32_t un32Flags)
{
    if (!KRAO_bValid(hHandler))
    {
        return nullptr;
    }
    KRAE_HANDLER_STRUCT* psHandler = KRAE_psHandler(hHandler);
    const OSAL_QUEUE_OBJECT hQueue = psHandler->psInterface->hSelect(psHandler->hQueueObject, un32Flags);
    if (hQueue == OSAL_INVALID_OBJECT_HDL)
    {
        return nullptr;
    }
    uint32_t un32OsalFlags = (un32Flags & (KRAE_ALLOC_FLAG_SECONDARY | KRAE_ALLOC_FLAG_NO_WAIT)) != 0
                                 ? OSAL_QUEUE_FLAG_NONBLOCK
                                 : OSAL_QUEUE_FLAG_BLOCK;
    if ((un32Flags & KRAE_ALLOC_FLAG_URGENT) != 0)
    {
        un32OsalFlags |= OSAL_QUEUE_FLAG_URGENT;
    }
    if ((un32Flags & KRAE_ALLOC_FLAG_LOW) != 0)
    {
        un32OsalFlags |= OSAL_QUEUE_FLAG_LOW;
    }

    // The handler's own task, holding the owner's lock, may take the message being dispatched
    // again: a task that reposts to itself needs no second message.
    KRAE_EVENT_STRUCT* psEvent = nullptr;
    KRAE_EVENT_STRUCT* psCurrent = psHandler->psCurrent.load();
    if ((un32Flags & (KRAE_ALLOC_FLAG_URGENT | KRAE_ALLOC_FLAG_LOW)) == 0 && psCurrent != nullptr &&
        KRAO_bOwnedByTask(hHandler, psHandler->un32Task) && KRAE_tFlags(psCurrent).load() == 0 &&
        psCurrent->hSync == OSAL_INVALID_OBJECT_HDL)
    {
        psEvent = psCurrent;
        KRAE_tFlags(psEvent).store(KRAE_EVENT_FLAG_REUSED);
    }
    else
    {
        // Only the handler's own task frees its messages: waiting on its own full queue would
        // wait for ever.
        if ((un32OsalFlags & OSAL_QUEUE_FLAG_BLOCK) != 0 && KRAE_bOnOwnTask(psHandler))
        {
            un32OsalFlags = (un32OsalFlags & ~OSAL_QUEUE_FLAG_BLOCK) | OSAL_QUEUE_FLAG_NONBLOCK;
        }
        void* pvData = nullptr;
        OSAL_eMessageAllocate(hQueue, &pvData, un32OsalFlags);
        if (pvData == nullptr)
        {
            return nullptr;
        }
        psEvent = static_cast<KRAE_EVENT_STRUCT*>(pvData);
        KRAE_tFlags(psEvent).store(0);
        psEvent->hSync = OSAL_INVALID_OBJECT_HDL;
    }

    psEvent->un32Type = un32Type;
    if ((un32Flags & KRAE_ALLOC_FLAG_RETAINED) != 0)
    {
        KRAE_tFlags(psEvent).fetch_or(KRAE_EVENT_FLAG_RETAINED);
    }
    if ((un32Flags & KRAE_ALLOC_FLAG_SYNC) == 0)
    {
        psEvent->hSync = OSAL_INVALID_OBJECT_HDL;
    }
    else
    {
        char acName[KRAE_NAME_BUFFER_SIZE];
        std::snprintf(acName, sizeof(acName), "KRAE:SyncMutex[%p]", static_cast<void*>(psEvent));
        OSAL_SEM_OBJECT hSync = OSAL_INVALID_OBJECT_HDL;
        if (OSAL_eSemCreate(&hSync, acName, 0, 1, KRAE_SYNC_SEM_OPTIONS) != OSAL_SUCCESS)
        {
            psEvent->hSync = OSAL_INVALID_OBJECT_HDL;
            KRAE_vDropEvent(psEvent);
            return nullptr;
        }
        psEvent->hSync = hSync;
    }
    psEvent->hHandler = hHandler;
    if (ppvPayload != nullptr)
    {
        *ppvPayload = psEvent->aun8Payload;
    }
    return psEvent;
}

BOOLEAN KRAE_bPostEvent(KRAE_EVENT_STRUCT* psEvent)
{
    if (psEvent == nullptr || !KRAO_bValid(psEvent->hHandler))
    {
        return FALSE;
    }
    KRAE_HANDLER_STRUCT* psHandler = KRAE_psHandler(psEvent->hHandler);
    if (psHandler->psInterface == nullptr || psHandler->psInterface->bSend == nullptr ||
        psEvent == &psHandler->sView)
    {
        return FALSE; // a callback's copy is no queue message
    }

    BOOLEAN bAlreadyQueued = FALSE;
    // Once an ordinary event is queued it belongs to the handler's task, which may free it (and
    // even its whole queue) at once: nothing of it is read after the send.
    const OSAL_SEM_OBJECT hSync = psEvent->hSync;
    // A synchronous post from the handler's own task would wait for itself: it is refused as a
    // failed send.
    const bool bSelfWait = hSync != OSAL_INVALID_OBJECT_HDL && KRAE_bOnOwnTask(psHandler);
    const bool bSent = !bSelfWait && psHandler->psInterface->bSend(psHandler->hQueueObject, psEvent,
                                                                   KRAE_EVENT_MESSAGE_SIZE, &bAlreadyQueued);
    if (bSent)
    {
        if (hSync == OSAL_INVALID_OBJECT_HDL)
        {
            return TRUE;
        }
        if (OSAL_eSemTake(hSync, OSAL_OBJ_TIMEOUT_INFINITE) != OSAL_SUCCESS)
        {
            return TRUE;
        }
        // The handler's task has dispatched it and left it to us.
        OSAL_eSemDelete(hSync);
        psEvent->hSync = OSAL_INVALID_OBJECT_HDL;
        KRAE_vDropEvent(psEvent);
        return TRUE;
    }
    if (bAlreadyQueued)
    {
        return TRUE;
    }
    if (psEvent->hSync != OSAL_INVALID_OBJECT_HDL)
    {
        OSAL_eSemDelete(psEvent->hSync);
        psEvent->hSync = OSAL_INVALID_OBJECT_HDL;
    }
    KRAE_vDropEvent(psEvent);
    return FALSE;
}

BOOLEAN KRAE_bPostSimpleEvent(KRAE_OBJECT hHandler, uint32_t un32Type, uint32_t un32Flags)
{
    if (hHandler == KRA_INVALID_OBJECT)
    {
        return FALSE;
    }
    KRAE_EVENT_STRUCT* psEvent = KRAE_hAllocateEvent(hHandler, un32Type, nullptr, un32Flags);
    if (psEvent == nullptr)
    {
        return FALSE;
    }
    return KRAE_bPostEvent(psEvent);
}

BOOLEAN KRAE_bReleaseEvent(KRAE_EVENT_STRUCT* psEvent)
{
    if (psEvent == nullptr || (KRAE_tFlags(psEvent).load() & KRAE_EVENT_FLAG_RETAINED) == 0 ||
        !KRAO_bValid(psEvent->hHandler))
    {
        return FALSE;
    }
    KRAE_HANDLER_STRUCT* psHandler = KRAE_psHandler(psEvent->hHandler);
    if (psEvent == &psHandler->sView)
    {
        return FALSE;
    }
    {
        KRAE_CoreGuard sCore;
        const uint8_t un8Flags = KRAE_tFlags(psEvent).load();
        if ((un8Flags & KRAE_EVENT_FLAG_RETAINED) == 0)
        {
            return FALSE;
        }
        KRAE_tFlags(psEvent).fetch_and(static_cast<uint8_t>(~KRAE_EVENT_FLAG_RETAINED));
        if (psHandler->psCurrent.load() == psEvent)
        {
            return TRUE; // the running dispatch frees it
        }
        // While the re-post is under way no dispatch may free the message under us.
        KRAE_tFlags(psEvent).fetch_or(KRAE_EVENT_FLAG_DISCARD | KRAE_EVENT_FLAG_RELEASING);
    }
    BOOLEAN bAlreadyQueued = FALSE;
    const bool bSent = psHandler->psInterface->bSend(psHandler->hQueueObject, psEvent,
                                                     KRAE_EVENT_MESSAGE_SIZE, &bAlreadyQueued);
    bool bFree = !bSent && !bAlreadyQueued;
    {
        KRAE_CoreGuard sCore;
        const uint8_t un8Flags = KRAE_tFlags(psEvent).fetch_and(
            static_cast<uint8_t>(~(KRAE_EVENT_FLAG_RELEASING | KRAE_EVENT_FLAG_DEFERRED)));
        // A dispatch that ended meanwhile left the message to us. If our re-post queued it again,
        // the free is refused and the handler's task frees it when it reaches it.
        bFree = bFree || (un8Flags & KRAE_EVENT_FLAG_DEFERRED) != 0;
    }
    if (bFree)
    {
        OSAL_eMessageFree(psEvent);
    }
    return bSent || bAlreadyQueued;
}

uint32_t KRAE_eGetEvent(const KRAE_EVENT_STRUCT* psEvent, void** ppvPayload)
{
    if (psEvent == nullptr)
    {
        return KRAE_EVENT_TYPE_NONE;
    }
    if (ppvPayload != nullptr)
    {
        *ppvPayload = const_cast<uint8_t*>(psEvent->aun8Payload);
    }
    return psEvent->un32Type;
}

// ---------------------------------------------------------------------------------------------
// Dispatch
// ---------------------------------------------------------------------------------------------

namespace
{

// What becomes of a dispatched event.
enum class KRAE_FINISH
{
    GIVE, // wake its synchronous poster, who frees it
    KEEP, // a holder keeps it (retained, re-queued by re-use, or left to a release)
    FREE  // back to its queue's free list
};

void KRAE_vFinish(KRAE_HANDLER_STRUCT* psHandler, KRAE_EVENT_STRUCT* psEvent)
{
    KRAE_FINISH eFinish = KRAE_FINISH::FREE;
    OSAL_SEM_OBJECT hSync = OSAL_INVALID_OBJECT_HDL;
    {
        KRAE_CoreGuard sCore;
        psHandler->psCurrent.store(nullptr);
        const uint8_t un8Flags = KRAE_tFlags(psEvent).load();
        hSync = psEvent->hSync;
        if (hSync != OSAL_INVALID_OBJECT_HDL)
        {
            eFinish = KRAE_FINISH::GIVE;
        }
        else if ((un8Flags & (KRAE_EVENT_FLAG_RETAINED | KRAE_EVENT_FLAG_REUSED)) != 0)
        {
            KRAE_tFlags(psEvent).fetch_and(static_cast<uint8_t>(~KRAE_EVENT_FLAG_REUSED));
            eFinish = KRAE_FINISH::KEEP;
        }
        else if ((un8Flags & KRAE_EVENT_FLAG_RELEASING) != 0)
        {
            KRAE_tFlags(psEvent).fetch_or(KRAE_EVENT_FLAG_DEFERRED);
            eFinish = KRAE_FINISH::KEEP;
        }
    }
    switch (eFinish)
    {
    case KRAE_FINISH::GIVE:
        OSAL_eSemGive(hSync); // the event belongs to its poster from here on
        break;
    case KRAE_FINISH::FREE:
        OSAL_eMessageFree(psEvent);
        break;
    case KRAE_FINISH::KEEP:
        break;
    }
}

} // namespace

KRAE_DISPATCH_RESULT_ENUM KRAE_eDispatchEvent(KRAE_OBJECT hHandler, int32_t n32Timeout)
{
    if (!KRAO_bValid(hHandler))
    {
        return KRAE_DISPATCH_INVALID;
    }
    KRAE_HANDLER_STRUCT* psHandler = KRAE_psHandler(hHandler);
    KRAE_EVENT_STRUCT* psEvent = psHandler->psInterface->hReceive(psHandler->hQueueObject, n32Timeout);
    if (psEvent == nullptr)
    {
        return KRAE_DISPATCH_CONTINUE;
    }
    bool bDiscard = false;
    {
        KRAE_CoreGuard sCore;
        psHandler->psCurrent.store(psEvent);
        bDiscard = (KRAE_tFlags(psEvent).load() & KRAE_EVENT_FLAG_DISCARD) != 0;
    }
    KRAE_DISPATCH_RESULT_ENUM eResult = KRAE_DISPATCH_CONTINUE;
    if (!bDiscard)
    {
        switch (psEvent->un32Type)
        {
        case KRAE_EVENT_TYPE_STOP:
            eResult = KRAE_DISPATCH_STOP;
            break;
        case KRAE_EVENT_TYPE_SLEEP:
        case KRAE_EVENT_TYPE_WAKEUP:
            break;
        default:
            if (psHandler->tnCallback != nullptr)
            {
                // An ordinary event may be taken again by the callback for a post of its own; the
                // callback reads a copy so that the new payload never overwrites the one it reads.
                KRAE_EVENT_STRUCT* psView = psEvent;
                if (KRAE_tFlags(psEvent).load() == 0 && psEvent->hSync == OSAL_INVALID_OBJECT_HDL)
                {
                    std::memcpy(&psHandler->sView, psEvent, sizeof(KRAE_EVENT_STRUCT));
                    psView = &psHandler->sView;
                }
                psHandler->tnCallback(psHandler->hOwner, psView);
            }
            break;
        }
    }
    KRAE_vFinish(psHandler, psEvent);
    return eResult;
}
