// The protocol and connection framework: protocol list, connections, protocol engines with their
// transmit and receive tasks, rendezvous, transmit requests and dispatch to connection handlers.
#include "link/vqr_framework.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>

#include "osal/osal_core.h"
#include "osal/osal_ll.h"
#include "osal/osal_mem.h"
#include "osal/osal_queue.h"
#include "osal/osal_sem.h"
#include "osal/osal_task.h"
#include "osal/osal_time.h"

// =============================================================================================
// Records
// =============================================================================================

namespace
{

// Bytes of the formatted object and task names.
constexpr size_t ktNameBytes = 80;
// Milliseconds per second.
constexpr uint64_t kun64MsPerSecond = 1000;

// The start and end rendezvous between a task and its creator.
struct STI_SYNC_STRUCT
{
    uintptr_t tToCreator; // word handed from the task to the creator
    OSAL_SEM_OBJECT hA;   // given by the task
    uintptr_t tToTask;    // word handed from the creator to the task
    OSAL_SEM_OBJECT hB;   // given by the creator
};

struct STI_PROTOCOL_STRUCT;

// The transmit section of an engine.
struct STI_TX_SECTION_STRUCT
{
    STI_PROTOCOL_ENGINE_STRUCT* psEngine;        // the engine
    char acTaskName[ktNameBytes];                // "%s:TxRx" with the driver name
    OSAL_TASK_OBJECT hTask;                      // the transmit task
    uint32_t un32StackSize;                      // its stack bytes
    const STI_PROTOCOL_DRIVER_STRUCT* psDriver;  // create, destroy, transmit handler
    void* pvUserData;                            // the device
    uint32_t un32QueueDepth;                     // event-queue depth from the driver's create
    std::atomic<OSAL_QUEUE_OBJECT> hQueue;       // "%s:EventQ"
    std::atomic<void*> pvControl;                // the driver's control record
    BOOLEAN bStop;                               // the loop ends
    std::atomic<OSAL_BLOCK_POOL_OBJECT> hTxPool; // transmit pool
    std::atomic<OSAL_BLOCK_POOL_OBJECT> hRxPool; // receive pool
    OSAL_TASK_PRIORITY_ENUM ePriority;           // STI_TASK_PRIORITY
    uint32_t un32Options;                        // STI_TASK_OPTIONS
    STI_SYNC_STRUCT* psSync;                     // start and end rendezvous
    std::atomic<bool> bStarted;                  // the task runs its loop
    std::atomic<bool> bShutdownRequested;        // the shutdown hook ran (seen even when its post failed)
    BOOLEAN bRegistered;                         // registered with the task monitor
    BOOLEAN bHalted;                             // the driver ended the transmit work (device error)
    BOOLEAN bShutdownPending;                    // asked to end; waits for the receive task
    BOOLEAN bRxAlive;                            // a receive task runs
    BOOLEAN bRxDeleteRequested;                  // the receive task was asked to end
};

// The receive section of an engine.
struct STI_RX_SECTION_STRUCT
{
    STI_PROTOCOL_ENGINE_STRUCT* psEngine;       // the engine
    char acTaskName[ktNameBytes];               // "%s:Rx" with the driver name
    OSAL_TASK_OBJECT hTask;                     // the receive task
    uint32_t un32StackSize;                     // its stack bytes
    const STI_PROTOCOL_DRIVER_STRUCT* psDriver; // receive open, close, step
    void* pvUserData;                           // the device
    OSAL_TASK_PRIORITY_ENUM ePriority;          // STI_TASK_PRIORITY
    void* pvContext;                            // control record on entry, receive context once open
    OSAL_SEM_OBJECT hControl;                   // "%s:Control": taken by the shutdown hook
    STI_SYNC_STRUCT* psSync;                    // start rendezvous
    std::atomic<bool> bStarted;                 // the receive loop runs
    BOOLEAN bRegistered;                        // registered with the task monitor
};

} // namespace

struct STI_PROTOCOL_ENGINE_STRUCT
{
    STI_PROTOCOL_STRUCT* psProtocol; // the protocol
    int32_t n32QueueWait;            // STI_EVENT_QUEUE_WAIT_MS
    std::atomic<bool> bRunning;      // set when complete; cleared by a halt, a device error, teardown
    STI_TX_SECTION_STRUCT sTx;       // transmit section
    STI_RX_SECTION_STRUCT sRx;       // receive section
};

namespace
{

struct STI_PROTOCOL_STRUCT
{
    OSAL_LL_ENTRY_OBJECT hListEntry;            // entry in the protocol list
    void* pvUserData;                           // the device
    const STI_PROTOCOL_DRIVER_STRUCT* psDriver; // the driver record
    STI_PROTOCOL_ENGINE_STRUCT* psEngine;       // the engine
    OSAL_SEM_OBJECT hMutex;                     // "%s:Mutex": connection list and handlers
    std::atomic<uint32_t> un32MutexOwner;       // thread id of the holder
    std::atomic<uint32_t> un32MutexDepth;       // takes by the holder (0: free)
    OSAL_LL_OBJECT hConnections;                // "%s:List:": one connection per kind
};

} // namespace

struct STI_CONNECTION_STRUCT
{
    OSAL_LL_ENTRY_OBJECT hListEntry;        // entry in its protocol's list, null while not listed
    STI_PROTOCOL_STRUCT* psProtocol;        // its protocol
    STI_CONNECTION_HANDLER tnHandler;       // the handler
    void* pvHandlerArg;                     // passed back in every handler message
    char acName[STI_CONNECTION_NAME_BYTES]; // "STI:Cxn:%s"
    void* pvConnectionData;                 // returned by STI_pvConnectionData
    uint32_t un32Kind;                      // the driver's kind word
    STI_HANDLER_MESSAGE_STRUCT sMessage;    // rewritten before every handler call
};

// =============================================================================================
// Framework state
// =============================================================================================

namespace
{

std::atomic<OSAL_SEM_OBJECT> ghListMutex{nullptr};   // "STI-Framework:ProtocolListMutex"
std::atomic<OSAL_LL_OBJECT> ghProtocolList{nullptr}; // "STI-Framework:ProtocolList"

// Milliseconds since start-up.
uint64_t un64NowMs()
{
    uint32_t un32Seconds = 0;
    uint16_t un16Milliseconds = 0;
    (void)OSAL_eTimeGetUptime(&un32Seconds, &un16Milliseconds);
    return static_cast<uint64_t>(un32Seconds) * kun64MsPerSecond + un16Milliseconds;
}

uint32_t un32ThreadId()
{
    uint32_t un32Id = 0;
    (void)OSAL_bTaskGetId(&un32Id);
    return un32Id;
}

// Takes the protocol list's mutex for a scope.
class ListLock
{
  public:
    ListLock() : mhMutex(ghListMutex.load())
    {
        mbHeld = mhMutex != nullptr && OSAL_eSemTake(mhMutex, OSAL_OBJ_TIMEOUT_INFINITE) == OSAL_SUCCESS;
    }
    ~ListLock()
    {
        if (mbHeld)
        {
            (void)OSAL_eSemGive(mhMutex);
        }
    }
    ListLock(const ListLock&) = delete;
    ListLock& operator=(const ListLock&) = delete;
    bool bHeld() const { return mbHeld; }

  private:
    OSAL_SEM_OBJECT mhMutex;
    bool mbHeld = false;
};

// Takes a protocol's mutex for a scope; the holder may take it again (handlers call dispatch and
// driver functions that take it).
class ProtocolLock
{
  public:
    explicit ProtocolLock(STI_PROTOCOL_STRUCT* psProtocol) : mpsProtocol(psProtocol)
    {
        if (mpsProtocol == nullptr || mpsProtocol->hMutex == nullptr)
        {
            return;
        }
        const uint32_t un32Self = un32ThreadId();
        if (mpsProtocol->un32MutexDepth.load() != 0 && mpsProtocol->un32MutexOwner.load() == un32Self)
        {
            mpsProtocol->un32MutexDepth.fetch_add(1);
            mbHeld = true;
            return;
        }
        if (OSAL_eSemTake(mpsProtocol->hMutex, OSAL_OBJ_TIMEOUT_INFINITE) != OSAL_SUCCESS)
        {
            return;
        }
        mpsProtocol->un32MutexOwner.store(un32Self);
        mpsProtocol->un32MutexDepth.store(1);
        mbHeld = true;
    }
    ~ProtocolLock()
    {
        if (!mbHeld)
        {
            return;
        }
        if (mpsProtocol->un32MutexDepth.fetch_sub(1) == 1)
        {
            mpsProtocol->un32MutexOwner.store(0);
            (void)OSAL_eSemGive(mpsProtocol->hMutex);
        }
    }
    ProtocolLock(const ProtocolLock&) = delete;
    ProtocolLock& operator=(const ProtocolLock&) = delete;
    bool bHeld() const { return mbHeld; }

  private:
    STI_PROTOCOL_STRUCT* mpsProtocol;
    bool mbHeld = false;
};

// =============================================================================================
// Lists
// =============================================================================================

// Protocol list order: by device (user data).
int16_t n16CompareProtocols(void* pvData1, void* pvData2)
{
    const auto tA = reinterpret_cast<uintptr_t>(static_cast<STI_PROTOCOL_STRUCT*>(pvData1)->pvUserData);
    const auto tB = reinterpret_cast<uintptr_t>(static_cast<STI_PROTOCOL_STRUCT*>(pvData2)->pvUserData);
    return tA < tB ? -1 : (tA > tB ? 1 : 0);
}

// Connection list order: equal when the driver says the kinds are the same, else by kind value
// (a total order, so the sorted insertion finds every duplicate).
int16_t n16CompareConnections(void* pvData1, void* pvData2)
{
    const auto* psA = static_cast<STI_CONNECTION_STRUCT*>(pvData1);
    const auto* psB = static_cast<STI_CONNECTION_STRUCT*>(pvData2);
    const STI_PROTOCOL_DRIVER_STRUCT* psDriver = psA->psProtocol->psDriver;
    const bool bSame = psDriver->n32ConnectionCompare != nullptr
                           ? psDriver->n32ConnectionCompare(psA->un32Kind, psB->un32Kind) == 0
                           : psA->un32Kind == psB->un32Kind;
    if (bSame)
    {
        return 0;
    }
    return psA->un32Kind < psB->un32Kind ? -1 : 1;
}

// The listed connection of a kind (under the protocol mutex), or null.
STI_CONNECTION_STRUCT* psConnectionOfKind(STI_PROTOCOL_STRUCT* psProtocol, uint32_t un32Kind)
{
    const STI_PROTOCOL_DRIVER_STRUCT* psDriver = psProtocol->psDriver;
    void* pvData = nullptr;
    for (OSAL_LL_ENTRY_OBJECT hEntry = OSAL_hLinkedListFirst(psProtocol->hConnections, &pvData);
         hEntry != nullptr; hEntry = OSAL_hLinkedListNext(hEntry, &pvData))
    {
        auto* psConnection = static_cast<STI_CONNECTION_STRUCT*>(pvData);
        const bool bSame = psDriver->n32ConnectionCompare != nullptr
                               ? psDriver->n32ConnectionCompare(psConnection->un32Kind, un32Kind) == 0
                               : psConnection->un32Kind == un32Kind;
        if (bSame)
        {
            return psConnection;
        }
    }
    return nullptr;
}

// TRUE when the connection is in the protocol's list (under the protocol mutex). Compares
// addresses only, so a connection closed meanwhile is never read.
BOOLEAN bConnectionListed(STI_PROTOCOL_STRUCT* psProtocol, const STI_CONNECTION_STRUCT* psConnection)
{
    void* pvData = nullptr;
    for (OSAL_LL_ENTRY_OBJECT hEntry = OSAL_hLinkedListFirst(psProtocol->hConnections, &pvData);
         hEntry != nullptr; hEntry = OSAL_hLinkedListNext(hEntry, &pvData))
    {
        if (pvData == psConnection)
        {
            return TRUE;
        }
    }
    return FALSE;
}

// The protocol of a live connection, read while the connection cannot be freed; null for a
// connection that is not (or no longer) open.
STI_PROTOCOL_STRUCT* psProtocolOf(STI_CONNECTION_OBJECT hConnection)
{
    STI_PROTOCOL_STRUCT* psProtocol = nullptr;
    if (hConnection == nullptr)
    {
        return nullptr;
    }
    (void)OSAL_bLiveVisit(
        hConnection,
        [](const void* pvAddress, void* pvArg) -> BOOLEAN
        {
            *static_cast<STI_PROTOCOL_STRUCT**>(pvArg) =
                static_cast<const STI_CONNECTION_STRUCT*>(pvAddress)->psProtocol;
            return TRUE;
        },
        &psProtocol);
    return psProtocol;
}

// Calls a connection's handler with a message (the caller holds what it needs).
int32_t n32CallHandler(STI_CONNECTION_STRUCT* psConnection, STI_PROTOCOL_ENGINE_STRUCT* psEngine,
                       uint32_t un32Kind, void* pvValue)
{
    if (psConnection->tnHandler == nullptr)
    {
        return 0;
    }
    psConnection->sMessage.un32Kind = un32Kind;
    psConnection->sMessage.pvValue = pvValue;
    psConnection->sMessage.pvArg = psConnection->pvHandlerArg;
    return psConnection->tnHandler(psConnection, psEngine, &psConnection->sMessage);
}

// =============================================================================================
// Rendezvous
// =============================================================================================

void vSyncDelete(STI_SYNC_STRUCT*& rpsSync)
{
    if (rpsSync == nullptr)
    {
        return;
    }
    if (rpsSync->hA != nullptr)
    {
        (void)OSAL_eSemDelete(rpsSync->hA);
    }
    if (rpsSync->hB != nullptr)
    {
        (void)OSAL_eSemDelete(rpsSync->hB);
    }
    OSAL_vMemoryFree(rpsSync);
    rpsSync = nullptr;
}

// Makes "STISync:<task>:Sync" with its two semaphores, both empty.
STI_SYNC_STRUCT* psSyncCreate(const char* pacTaskName)
{
    char achName[ktNameBytes];
    (void)std::snprintf(achName, sizeof(achName), "STISync:%s:Sync", pacTaskName);
    auto* psSync = static_cast<STI_SYNC_STRUCT*>(OSAL_pvMemoryAllocate(achName, sizeof(STI_SYNC_STRUCT), 1));
    if (psSync == nullptr)
    {
        return nullptr;
    }
    char achSem[ktNameBytes + 2];
    (void)std::snprintf(achSem, sizeof(achSem), "%s:A", achName);
    const bool bA = OSAL_eSemCreate(&psSync->hA, achSem, 0, 1, OSAL_SEM_OPTION_BINARY) == OSAL_SUCCESS;
    (void)std::snprintf(achSem, sizeof(achSem), "%s:B", achName);
    const bool bB = bA && OSAL_eSemCreate(&psSync->hB, achSem, 0, 1, OSAL_SEM_OPTION_BINARY) == OSAL_SUCCESS;
    if (!bB)
    {
        vSyncDelete(psSync);
    }
    return psSync;
}

// The creator's side: hands a word over, waits for the task, returns the task's word.
uintptr_t tSyncCreatorMeet(STI_SYNC_STRUCT* psSync, uintptr_t tToTask)
{
    psSync->tToTask = tToTask;
    (void)OSAL_eSemGive(psSync->hB);
    (void)OSAL_eSemTake(psSync->hA, OSAL_OBJ_TIMEOUT_INFINITE);
    return psSync->tToCreator;
}

// The task's side: waits for the creator, swaps the words and releases it. The task must not
// touch the engine after its last meeting: the creator may free it at once.
uintptr_t tSyncTaskMeet(STI_SYNC_STRUCT* psSync, uintptr_t tToCreator)
{
    (void)OSAL_eSemTake(psSync->hB, OSAL_OBJ_TIMEOUT_INFINITE);
    const uintptr_t tToTask = psSync->tToTask;
    psSync->tToCreator = tToCreator;
    (void)OSAL_eSemGive(psSync->hA);
    return tToTask;
}

// =============================================================================================
// Receive task
// =============================================================================================

void vMonitorNothing(void* /*pvArg*/) {}

// Shutdown hook of the receive task: holds "Control", so the loop ends at its next test.
void vRxShutdownHook(void* pvArg)
{
    auto* psRx = static_cast<STI_RX_SECTION_STRUCT*>(pvArg);
    (void)OSAL_eSemTake(psRx->hControl, OSAL_OBJ_TIMEOUT_INFINITE);
}

int32_t n32RxTask(void* pvArg)
{
    auto* psRx = static_cast<STI_RX_SECTION_STRUCT*>(pvArg);
    STI_PROTOCOL_ENGINE_STRUCT* psEngine = psRx->psEngine;
    const STI_PROTOCOL_DRIVER_STRUCT* psDriver = psRx->psDriver;

    char achName[ktNameBytes + 8];
    (void)std::snprintf(achName, sizeof(achName), "%s:Control", psRx->acTaskName);
    BOOLEAN bOpen = OSAL_eSemCreate(&psRx->hControl, achName, 1, 1, OSAL_SEM_OPTION_BINARY) == OSAL_SUCCESS;
    if (bOpen)
    {
        psRx->bRegistered = OSAL_eTaskRegister(STI_MONITOR_REPORT_INTERVAL_S, vMonitorNothing,
                                               vMonitorNothing, vRxShutdownHook, psRx) == OSAL_SUCCESS;
        bOpen = psDriver->bRxOpen(psRx->acTaskName, psEngine, psRx->pvUserData, psDriver->un32RxBlockSize,
                                  &psRx->pvContext);
    }
    if (!bOpen)
    {
        if (psRx->bRegistered)
        {
            (void)OSAL_eTaskUnregister();
            psRx->bRegistered = FALSE;
        }
        if (psRx->hControl != nullptr)
        {
            (void)OSAL_eSemDelete(psRx->hControl);
            psRx->hControl = nullptr;
        }
        psRx->bStarted.store(false);
        (void)tSyncTaskMeet(psRx->psSync, 0);
        return 0;
    }
    psRx->bStarted.store(true);
    (void)tSyncTaskMeet(psRx->psSync, 1);

    uint64_t un64LastReport = un64NowMs();
    for (;;)
    {
        (void)psDriver->n32RxStep(psEngine, psRx->pvContext);
        const uint64_t un64Now = un64NowMs();
        if (psRx->bRegistered && un64Now - un64LastReport > STI_MONITOR_REPORT_PERIOD_MS)
        {
            (void)OSAL_eTaskReport(0);
            un64LastReport = un64Now;
        }
        if (OSAL_eSemTake(psRx->hControl, OSAL_OBJ_TIMEOUT_NONE) != OSAL_SUCCESS)
        {
            break;
        }
        (void)OSAL_eSemGive(psRx->hControl);
    }

    psDriver->vRxClose(psEngine, psRx->pvContext);
    psRx->pvContext = nullptr;
    if (psRx->bRegistered)
    {
        (void)OSAL_eTaskUnregister();
        psRx->bRegistered = FALSE;
    }
    (void)OSAL_eSemDelete(psRx->hControl);
    psRx->hControl = nullptr;
    psRx->bStarted.store(false);
    // The last touch of the engine: once the transmit task has this message it may free all.
    STI_EVENT_STRUCT sEvent = {};
    sEvent.un32Kind = STI_EVENT_RX_ENDED;
    (void)STI_bEventPost(psEngine->sTx.hQueue.load(), &sEvent,
                         OSAL_QUEUE_FLAG_URGENT | OSAL_QUEUE_FLAG_BLOCK);
    return 0;
}

// =============================================================================================
// Transmit task
// =============================================================================================

// Shutdown hook of the transmit task: posts kind 7 to its own queue (not waiting); the flag makes
// the request stick even when the queue is full.
void vTxShutdownHook(void* pvArg)
{
    auto* psTx = static_cast<STI_TX_SECTION_STRUCT*>(pvArg);
    psTx->bShutdownRequested.store(true);
    STI_EVENT_STRUCT sEvent = {};
    sEvent.un32Kind = STI_EVENT_SHUTDOWN;
    (void)STI_bEventPost(psTx->hQueue.load(), &sEvent, OSAL_QUEUE_FLAG_URGENT | OSAL_QUEUE_FLAG_NONBLOCK);
}

// Asks the receive task to end (once).
void vTxStopReceiver(STI_TX_SECTION_STRUCT* psTx)
{
    STI_RX_SECTION_STRUCT* psRx = &psTx->psEngine->sRx;
    if (!psTx->bRxAlive || psTx->bRxDeleteRequested)
    {
        return;
    }
    psTx->bRxDeleteRequested = TRUE;
    if (psRx->bRegistered)
    {
        (void)OSAL_eTaskDelete(psRx->hTask);
    }
    else
    {
        vRxShutdownHook(psRx);
    }
}

// Kind 7: the receive task is asked to end; without one the loop stops.
void vTxShutdown(STI_TX_SECTION_STRUCT* psTx)
{
    psTx->bShutdownPending = TRUE;
    psTx->psEngine->bRunning.store(false);
    vTxStopReceiver(psTx);
    if (!psTx->bRxAlive)
    {
        psTx->bStop = TRUE;
    }
}

// Frees what a message carries without handling it.
void vTxDiscard(STI_EVENT_STRUCT* psEvent)
{
    if (psEvent->un32Kind == STI_EVENT_RECEIVED && psEvent->u.hBuffer != nullptr)
    {
        (void)OSAL_eBufferFree(psEvent->u.hBuffer);
        psEvent->u.hBuffer = nullptr;
    }
    else if (psEvent->un32Kind == STI_EVENT_TRANSMIT && psEvent->u.sTransmit.hPayload != nullptr)
    {
        (void)OSAL_eBufferFree(psEvent->u.sTransmit.hPayload);
        psEvent->u.sTransmit.hPayload = nullptr;
    }
}

// Handles one message of the loop.
void vTxMessage(STI_TX_SECTION_STRUCT* psTx, STI_EVENT_STRUCT* psEvent)
{
    STI_PROTOCOL_ENGINE_STRUCT* psEngine = psTx->psEngine;
    switch (psEvent->un32Kind)
    {
    case STI_EVENT_RX_ENDED:
        vSyncDelete(psEngine->sRx.psSync);
        psTx->bRxAlive = FALSE;
        if (psTx->bShutdownPending)
        {
            psTx->bStop = TRUE;
        }
        break;
    case STI_EVENT_SHUTDOWN:
        vTxShutdown(psTx);
        break;
    case STI_EVENT_HALT:
        psEngine->bRunning.store(false);
        break;
    default:
        if (psTx->bHalted)
        {
            vTxDiscard(psEvent);
            break;
        }
        if (psTx->psDriver->bTxHandler(psEngine, psTx->pvControl.load(), psEvent))
        {
            // The device failed: nothing more is sent or dispatched, and the receiver stops. The
            // queue and pools stay until the protocol is closed, since connections and senders
            // may still hold its handles and buffers.
            psTx->bHalted = TRUE;
            psEngine->bRunning.store(false);
            vTxStopReceiver(psTx);
        }
        vTxDiscard(psEvent);
        break;
    }
}

// Frees everything the transmit task made (its queue drained first).
void vTxRelease(STI_TX_SECTION_STRUCT* psTx)
{
    STI_PROTOCOL_ENGINE_STRUCT* psEngine = psTx->psEngine;
    OSAL_QUEUE_OBJECT hQueue = psTx->hQueue.exchange(nullptr);
    if (hQueue != nullptr)
    {
        void* pvMessage = nullptr;
        uint32_t un32Size = 0;
        while (OSAL_eQueueGet(hQueue, &pvMessage, &un32Size, OSAL_OBJ_TIMEOUT_NONE) == OSAL_SUCCESS)
        {
            vTxDiscard(static_cast<STI_EVENT_STRUCT*>(pvMessage));
            (void)OSAL_eMessageFree(pvMessage);
        }
        (void)OSAL_eQueueDelete(hQueue);
    }
    void* pvControl = psTx->pvControl.exchange(nullptr);
    if (pvControl != nullptr)
    {
        psTx->psDriver->vDestroy(psEngine, pvControl);
    }
    OSAL_BLOCK_POOL_OBJECT hPool = psTx->hTxPool.exchange(nullptr);
    if (hPool != nullptr)
    {
        (void)OSAL_eBlockPoolDelete(hPool);
    }
    hPool = psTx->hRxPool.exchange(nullptr);
    if (hPool != nullptr)
    {
        (void)OSAL_eBlockPoolDelete(hPool);
    }
    if (psTx->bRegistered)
    {
        (void)OSAL_eTaskUnregister();
        psTx->bRegistered = FALSE;
    }
}

// Creates the receive task and waits until it has opened (or failed to).
BOOLEAN bTxStartReceiver(STI_TX_SECTION_STRUCT* psTx)
{
    STI_RX_SECTION_STRUCT* psRx = &psTx->psEngine->sRx;
    psRx->pvContext = psTx->pvControl.load();
    if (OSAL_eTaskCreate(&psRx->hTask, psRx->acTaskName, n32RxTask, psRx, psRx->un32StackSize,
                         psRx->ePriority, STI_TASK_OPTIONS) != OSAL_SUCCESS)
    {
        psRx->hTask = nullptr;
        return FALSE;
    }
    if (tSyncCreatorMeet(psRx->psSync, 0) == 0)
    {
        psRx->hTask = nullptr;
        return FALSE;
    }
    psTx->bRxAlive = TRUE;
    return TRUE;
}

int32_t n32TxTask(void* pvArg)
{
    auto* psTx = static_cast<STI_TX_SECTION_STRUCT*>(pvArg);
    STI_PROTOCOL_ENGINE_STRUCT* psEngine = psTx->psEngine;
    const STI_PROTOCOL_DRIVER_STRUCT* psDriver = psTx->psDriver;

    psTx->bRegistered = OSAL_eTaskRegister(STI_MONITOR_REPORT_INTERVAL_S, vMonitorNothing, vMonitorNothing,
                                           vTxShutdownHook, psTx) == OSAL_SUCCESS;
    uint32_t un32Depth = 0;
    OSAL_BLOCK_POOL_OBJECT hTxPool = nullptr;
    OSAL_BLOCK_POOL_OBJECT hRxPool = nullptr;
    void* pvControl = nullptr;
    BOOLEAN bReady = psDriver->bCreate(psTx->acTaskName, psEngine, psTx->pvUserData, &un32Depth, &hTxPool,
                                       &hRxPool, &pvControl);
    if (bReady)
    {
        psTx->un32QueueDepth = un32Depth;
        psTx->hTxPool.store(hTxPool);
        psTx->hRxPool.store(hRxPool);
        psTx->pvControl.store(pvControl);
        char achName[ktNameBytes + 8];
        (void)std::snprintf(achName, sizeof(achName), "%s:EventQ", psTx->acTaskName);
        OSAL_QUEUE_OBJECT hQueue = nullptr;
        bReady = OSAL_eQueueCreate(&hQueue, achName, un32Depth, sizeof(STI_EVENT_STRUCT), 0) == OSAL_SUCCESS;
        psTx->hQueue.store(hQueue);
    }
    if (bReady && psDriver->n32RxStep != nullptr && psDriver->un32RxStackSize != 0)
    {
        bReady = bTxStartReceiver(psTx);
    }
    if (!bReady)
    {
        vTxRelease(psTx);
        psTx->bStarted.store(false);
        (void)tSyncTaskMeet(psTx->psSync, 0);
        return 0;
    }
    psTx->bStarted.store(true);
    (void)tSyncTaskMeet(psTx->psSync, 1);

    uint64_t un64LastReport = un64NowMs();
    while (!psTx->bStop)
    {
        if (psTx->bShutdownRequested.exchange(false))
        {
            vTxShutdown(psTx);
            if (psTx->bStop)
            {
                break;
            }
        }
        void* pvMessage = nullptr;
        uint32_t un32Size = 0;
        const OSAL_RETURN_CODE_ENUM eGot =
            OSAL_eQueueGet(psTx->hQueue.load(), &pvMessage, &un32Size, psEngine->n32QueueWait);
        if (eGot == OSAL_SUCCESS)
        {
            vTxMessage(psTx, static_cast<STI_EVENT_STRUCT*>(pvMessage));
            (void)OSAL_eMessageFree(pvMessage);
        }
        const uint64_t un64Now = un64NowMs();
        if (psTx->bRegistered &&
            (eGot == OSAL_TIMEOUT || un64Now - un64LastReport > STI_MONITOR_REPORT_PERIOD_MS))
        {
            (void)OSAL_eTaskReport(0);
            un64LastReport = un64Now;
        }
        if (eGot != OSAL_SUCCESS && eGot != OSAL_TIMEOUT && eGot != OSAL_QUEUE_EMPTY)
        {
            // A broken queue cannot deliver the end messages either.
            (void)OSAL_eTaskDelay(static_cast<uint32_t>(psEngine->n32QueueWait) / 10);
        }
    }

    vTxRelease(psTx);
    psTx->bStarted.store(false);
    (void)tSyncTaskMeet(psTx->psSync, 0);
    return 0;
}

// =============================================================================================
// Engines
// =============================================================================================

void vEngineDestroy(STI_PROTOCOL_ENGINE_STRUCT* psEngine)
{
    if (psEngine == nullptr)
    {
        return;
    }
    psEngine->bRunning.store(false);
    STI_TX_SECTION_STRUCT* psTx = &psEngine->sTx;
    if (psTx->hTask != nullptr && psTx->bStarted.load())
    {
        if (psTx->bRegistered)
        {
            (void)OSAL_eTaskDelete(psTx->hTask);
        }
        else
        {
            vTxShutdownHook(psTx);
        }
        (void)tSyncCreatorMeet(psTx->psSync, 0);
    }
    vSyncDelete(psTx->psSync);
    vSyncDelete(psEngine->sRx.psSync);
    psEngine->~STI_PROTOCOL_ENGINE_STRUCT();
    OSAL_vMemoryFree(psEngine);
}

// Builds the engine of a new protocol and starts its tasks; null when a task did not start.
STI_PROTOCOL_ENGINE_STRUCT* psEngineCreate(STI_PROTOCOL_STRUCT* psProtocol)
{
    const STI_PROTOCOL_DRIVER_STRUCT* psDriver = psProtocol->psDriver;
    const char* pacDriver = psDriver->pacName != nullptr ? psDriver->pacName : "";
    char achName[ktNameBytes];
    (void)std::snprintf(achName, sizeof(achName), "%s:Obj", pacDriver);
    void* pvMemory = OSAL_pvMemoryAllocate(achName, sizeof(STI_PROTOCOL_ENGINE_STRUCT), 1);
    if (pvMemory == nullptr)
    {
        return nullptr;
    }
    auto* psEngine = new (pvMemory) STI_PROTOCOL_ENGINE_STRUCT{};
    psEngine->psProtocol = psProtocol;
    psEngine->n32QueueWait = STI_EVENT_QUEUE_WAIT_MS;
    psEngine->bRunning.store(false);

    const bool bTx = psDriver->bTxHandler != nullptr && psDriver->un32TxStackSize != 0;
    bool bMade = true;
    if (bTx)
    {
        STI_TX_SECTION_STRUCT* psTx = &psEngine->sTx;
        psTx->psEngine = psEngine;
        (void)std::snprintf(psTx->acTaskName, sizeof(psTx->acTaskName), "%s:TxRx", pacDriver);
        psTx->un32StackSize = psDriver->un32TxStackSize;
        psTx->psDriver = psDriver;
        psTx->pvUserData = psProtocol->pvUserData;
        psTx->ePriority = STI_TASK_PRIORITY;
        psTx->un32Options = STI_TASK_OPTIONS;
        psTx->psSync = psSyncCreate(psTx->acTaskName);
        bMade = psTx->psSync != nullptr;
    }
    if (bMade && bTx && psDriver->n32RxStep != nullptr && psDriver->un32RxStackSize != 0)
    {
        STI_RX_SECTION_STRUCT* psRx = &psEngine->sRx;
        psRx->psEngine = psEngine;
        (void)std::snprintf(psRx->acTaskName, sizeof(psRx->acTaskName), "%s:Rx", pacDriver);
        psRx->un32StackSize = psDriver->un32RxStackSize;
        psRx->psDriver = psDriver;
        psRx->pvUserData = psProtocol->pvUserData;
        psRx->ePriority = STI_TASK_PRIORITY;
        psRx->psSync = psSyncCreate(psRx->acTaskName);
        bMade = psRx->psSync != nullptr;
    }
    // The receive task belongs to the transmit task (it is started and stopped from there, and
    // it posts its end to the transmit queue), so a driver without a transmit side gets none.
    if (bMade && bTx)
    {
        STI_TX_SECTION_STRUCT* psTx = &psEngine->sTx;
        if (OSAL_eTaskCreate(&psTx->hTask, psTx->acTaskName, n32TxTask, psTx, psTx->un32StackSize,
                             psTx->ePriority, psTx->un32Options) != OSAL_SUCCESS)
        {
            psTx->hTask = nullptr;
            bMade = false;
        }
        else
        {
            bMade = tSyncCreatorMeet(psTx->psSync, 0) != 0;
        }
    }
    if (!bMade)
    {
        vEngineDestroy(psEngine);
        return nullptr;
    }
    psEngine->bRunning.store(true);
    return psEngine;
}

// =============================================================================================
// Protocols and connections
// =============================================================================================

void vConnectionFree(STI_CONNECTION_STRUCT* psConnection)
{
    (void)OSAL_bLiveErase(psConnection);
    OSAL_vLinkedListMemoryFree(psConnection);
}

// Destroys a protocol that is out of the protocol list: its engine (both tasks end), the
// connections still listed, its list and mutex.
void vProtocolDestroy(STI_PROTOCOL_STRUCT* psProtocol)
{
    vEngineDestroy(psProtocol->psEngine);
    psProtocol->psEngine = nullptr;
    if (psProtocol->hConnections != nullptr)
    {
        void* pvData = nullptr;
        for (OSAL_LL_ENTRY_OBJECT hEntry = OSAL_hLinkedListFirst(psProtocol->hConnections, &pvData);
             hEntry != nullptr; hEntry = OSAL_hLinkedListFirst(psProtocol->hConnections, &pvData))
        {
            auto* psConnection = static_cast<STI_CONNECTION_STRUCT*>(pvData);
            if (OSAL_eLinkedListRemove(hEntry) != OSAL_SUCCESS)
            {
                break;
            }
            if (psProtocol->psDriver->vConnectionClose != nullptr)
            {
                psProtocol->psDriver->vConnectionClose(psConnection->un32Kind);
            }
            vConnectionFree(psConnection);
        }
        (void)OSAL_eLinkedListDelete(psProtocol->hConnections);
    }
    if (psProtocol->hMutex != nullptr)
    {
        (void)OSAL_eSemDelete(psProtocol->hMutex);
    }
    psProtocol->~STI_PROTOCOL_STRUCT();
    OSAL_vMemoryFree(psProtocol);
}

// Takes a connection out of its protocol and frees it; the protocol goes with its last
// connection. The caller holds the list mutex.
void vConnectionCloseLocked(STI_CONNECTION_STRUCT* psConnection)
{
    STI_PROTOCOL_STRUCT* psProtocol = psConnection->psProtocol;
    uint32_t un32Left = 0;
    if (psProtocol != nullptr && psProtocol->hConnections != nullptr)
    {
        ProtocolLock tLock(psProtocol);
        if (psConnection->hListEntry != nullptr &&
            OSAL_eLinkedListRemove(psConnection->hListEntry) == OSAL_SUCCESS)
        {
            psConnection->hListEntry = nullptr;
            if (psProtocol->psDriver->vConnectionClose != nullptr)
            {
                psProtocol->psDriver->vConnectionClose(psConnection->un32Kind);
            }
        }
        (void)OSAL_eLinkedListItems(psProtocol->hConnections, &un32Left);
    }
    vConnectionFree(psConnection);
    if (psProtocol != nullptr && un32Left == 0)
    {
        if (psProtocol->hListEntry != nullptr)
        {
            (void)OSAL_eLinkedListRemove(psProtocol->hListEntry);
            psProtocol->hListEntry = nullptr;
        }
        vProtocolDestroy(psProtocol);
    }
}

// Finds or makes the protocol of a driver and device (the caller holds the list mutex).
STI_PROTOCOL_STRUCT* psProtocolGet(const char* pacConnectionName, const STI_PROTOCOL_DRIVER_STRUCT* psDriver,
                                   void* pvUserData)
{
    char achName[ktNameBytes];
    (void)std::snprintf(achName, sizeof(achName), "STI:Proto:%s", pacConnectionName);
    void* pvMemory = OSAL_pvMemoryAllocate(achName, sizeof(STI_PROTOCOL_STRUCT), 1);
    if (pvMemory == nullptr)
    {
        return nullptr;
    }
    auto* psProtocol = new (pvMemory) STI_PROTOCOL_STRUCT{};
    psProtocol->pvUserData = pvUserData;
    psProtocol->psDriver = psDriver;
    OSAL_LL_ENTRY_OBJECT hEntry = nullptr;
    const OSAL_RETURN_CODE_ENUM eAdded = OSAL_eLinkedListAdd(ghProtocolList.load(), &hEntry, psProtocol);
    if (eAdded == OSAL_ERROR_LIST_ITEM_NOT_UNIQUE)
    {
        psProtocol->~STI_PROTOCOL_STRUCT();
        OSAL_vMemoryFree(psProtocol);
        auto* psExisting = static_cast<STI_PROTOCOL_STRUCT*>(OSAL_pvLinkedListThis(hEntry));
        return psExisting != nullptr && psExisting->psDriver == psDriver ? psExisting : nullptr;
    }
    if (eAdded != OSAL_SUCCESS)
    {
        psProtocol->~STI_PROTOCOL_STRUCT();
        OSAL_vMemoryFree(psProtocol);
        return nullptr;
    }
    psProtocol->hListEntry = hEntry;

    const char* pacDriver = psDriver->pacName != nullptr ? psDriver->pacName : "";
    (void)std::snprintf(achName, sizeof(achName), "%s:Mutex", pacDriver);
    bool bMade = OSAL_eSemCreate(&psProtocol->hMutex, achName, 1, 1, OSAL_SEM_OPTION_BINARY) == OSAL_SUCCESS;
    if (bMade)
    {
        (void)std::snprintf(achName, sizeof(achName), "%s:List:", pacDriver);
        bMade = OSAL_eLinkedListCreate(&psProtocol->hConnections, achName, n16CompareConnections,
                                       OSAL_LL_OPTION_LINEAR | OSAL_LL_OPTION_UNIQUE) == OSAL_SUCCESS;
    }
    if (bMade)
    {
        psProtocol->psEngine = psEngineCreate(psProtocol);
        bMade = psProtocol->psEngine != nullptr;
    }
    if (!bMade)
    {
        (void)OSAL_eLinkedListRemove(psProtocol->hListEntry);
        psProtocol->hListEntry = nullptr;
        vProtocolDestroy(psProtocol);
        return nullptr;
    }
    return psProtocol;
}

// The engine of a live connection, or null.
STI_PROTOCOL_ENGINE_STRUCT* psEngineOf(STI_CONNECTION_OBJECT hConnection)
{
    STI_PROTOCOL_STRUCT* psProtocol = psProtocolOf(hConnection);
    return psProtocol != nullptr ? psProtocol->psEngine : nullptr;
}

// TRUE on the engine's transmit task (which must never wait for its own queue).
BOOLEAN bOnTransmitTask(const STI_PROTOCOL_ENGINE_STRUCT* psEngine)
{
    const OSAL_TASK_OBJECT hSelf = OSAL_hTaskGetHandle();
    return hSelf != nullptr && hSelf == psEngine->sTx.hTask;
}

// Posts a message to a live connection's engine.
BOOLEAN bConnectionPost(STI_CONNECTION_OBJECT hConnection, STI_EVENT_STRUCT* psEvent, BOOLEAN bWait)
{
    STI_PROTOCOL_ENGINE_STRUCT* psEngine = psEngineOf(hConnection);
    if (psEngine == nullptr)
    {
        return FALSE;
    }
    const uint32_t un32Flags =
        OSAL_QUEUE_FLAG_URGENT |
        (bWait && !bOnTransmitTask(psEngine) ? OSAL_QUEUE_FLAG_BLOCK : OSAL_QUEUE_FLAG_NONBLOCK);
    return STI_bEventPost(psEngine->sTx.hQueue.load(), psEvent, un32Flags);
}

} // namespace

// =============================================================================================
// Framework
// =============================================================================================

BOOLEAN STI_bInitialize(void)
{
    if (ghListMutex.load() != nullptr)
    {
        return FALSE;
    }
    OSAL_SEM_OBJECT hMutex = nullptr;
    if (OSAL_eSemCreate(&hMutex, "STI-Framework:ProtocolListMutex", 0, 1, OSAL_SEM_OPTION_BINARY) !=
        OSAL_SUCCESS)
    {
        return FALSE;
    }
    ghListMutex.store(hMutex);
    OSAL_LL_OBJECT hList = nullptr;
    if (OSAL_eLinkedListCreate(&hList, "STI-Framework:ProtocolList", n16CompareProtocols,
                               OSAL_LL_OPTION_LINEAR | OSAL_LL_OPTION_UNIQUE) != OSAL_SUCCESS)
    {
        (void)OSAL_eSemGive(hMutex);
        STI_vUninitialize();
        return FALSE;
    }
    ghProtocolList.store(hList);
    (void)OSAL_eSemGive(hMutex);
    return TRUE;
}

void STI_vUninitialize(void)
{
    OSAL_SEM_OBJECT hMutex = ghListMutex.load();
    if (hMutex == nullptr || OSAL_eSemTake(hMutex, OSAL_OBJ_TIMEOUT_INFINITE) != OSAL_SUCCESS)
    {
        return;
    }
    OSAL_LL_OBJECT hList = ghProtocolList.exchange(nullptr);
    if (hList != nullptr)
    {
        void* pvData = nullptr;
        for (OSAL_LL_ENTRY_OBJECT hEntry = OSAL_hLinkedListFirst(hList, &pvData); hEntry != nullptr;
             hEntry = OSAL_hLinkedListFirst(hList, &pvData))
        {
            auto* psProtocol = static_cast<STI_PROTOCOL_STRUCT*>(pvData);
            if (OSAL_eLinkedListRemove(hEntry) != OSAL_SUCCESS)
            {
                break;
            }
            psProtocol->hListEntry = nullptr;
            vProtocolDestroy(psProtocol);
        }
        (void)OSAL_eLinkedListDelete(hList);
    }
    ghListMutex.store(nullptr);
    (void)OSAL_eSemDelete(hMutex);
}

// =============================================================================================
// Connections
// =============================================================================================

STI_CONNECTION_OBJECT STI_hConnectionOpen(const char* pacName, STI_CONNECTION_HANDLER tnHandler,
                                          void* pvHandlerArg, void* pvConnectionData,
                                          const STI_PROTOCOL_DRIVER_STRUCT* psDriver, void* pvUserData, ...)
{
    if (pacName == nullptr || psDriver == nullptr)
    {
        return nullptr;
    }
    ListLock tList;
    if (!tList.bHeld() || ghProtocolList.load() == nullptr)
    {
        return nullptr;
    }
    char achName[STI_CONNECTION_NAME_BYTES];
    (void)std::snprintf(achName, sizeof(achName), "STI:Cxn:%s", pacName);
    void* pvMemory = OSAL_pvLinkedListMemoryAllocate(achName, sizeof(STI_CONNECTION_STRUCT), TRUE);
    if (pvMemory == nullptr)
    {
        return nullptr;
    }
    auto* psConnection = new (pvMemory) STI_CONNECTION_STRUCT{};
    std::memcpy(psConnection->acName, achName, sizeof(achName));
    psConnection->tnHandler = tnHandler;
    psConnection->pvHandlerArg = pvHandlerArg;
    psConnection->pvConnectionData = pvConnectionData;
    psConnection->un32Kind = 0;
    if (!OSAL_bLiveInsert(psConnection))
    {
        OSAL_vLinkedListMemoryFree(psConnection);
        return nullptr;
    }

    STI_PROTOCOL_STRUCT* psProtocol = psProtocolGet(psConnection->acName, psDriver, pvUserData);
    if (psProtocol == nullptr)
    {
        vConnectionFree(psConnection);
        return nullptr;
    }
    psConnection->psProtocol = psProtocol;
    if (psDriver->un8ConnectionKind != nullptr)
    {
        va_list tArgs;
        va_start(tArgs, pvUserData);
        psConnection->un32Kind =
            psDriver->un8ConnectionKind(psConnection->acName, psProtocol->psEngine, psConnection, &tArgs);
        va_end(tArgs);
    }
    BOOLEAN bListed = FALSE;
    {
        ProtocolLock tLock(psProtocol);
        OSAL_LL_ENTRY_OBJECT hEntry = nullptr;
        if (tLock.bHeld() &&
            OSAL_eLinkedListAdd(psProtocol->hConnections, &hEntry, psConnection) == OSAL_SUCCESS)
        {
            psConnection->hListEntry = hEntry;
            bListed = TRUE;
        }
    }
    if (!bListed)
    {
        vConnectionCloseLocked(psConnection);
        return nullptr;
    }
    return psConnection;
}

BOOLEAN STI_bConnectionClose(STI_CONNECTION_OBJECT hConnection)
{
    STI_PROTOCOL_ENGINE_STRUCT* psEngine = psEngineOf(hConnection);
    if (hConnection == nullptr || (psEngine != nullptr && bOnTransmitTask(psEngine)))
    {
        return FALSE;
    }
    ListLock tList;
    if (!tList.bHeld() || !OSAL_bLiveContains(hConnection))
    {
        return FALSE;
    }
    vConnectionCloseLocked(hConnection);
    return TRUE;
}

STI_TRANSMIT_RESULT_ENUM STI_eTransmit(STI_CONNECTION_OBJECT hConnection, BOOLEAN bWait,
                                       OSAL_BUFFER_OBJECT hPayload, uint8_t un8Retries, int32_t n32Timeout)
{
    STI_PROTOCOL_ENGINE_STRUCT* psEngine = psEngineOf(hConnection);
    if (psEngine == nullptr || hPayload == nullptr || (un8Retries != 0 && n32Timeout == 0))
    {
        return STI_TRANSMIT_BAD_ARGUMENT;
    }
    OSAL_QUEUE_OBJECT hQueue = psEngine->sTx.hQueue.load();
    if (!psEngine->bRunning.load() || hQueue == nullptr)
    {
        return STI_TRANSMIT_NOT_QUEUED;
    }
    STI_EVENT_STRUCT sEvent = {};
    sEvent.un32Kind = STI_EVENT_TRANSMIT;
    sEvent.u.sTransmit.hConnection = hConnection;
    sEvent.u.sTransmit.hPayload = hPayload;
    sEvent.u.sTransmit.un8Retries = un8Retries;
    sEvent.u.sTransmit.n32Timeout = n32Timeout;
    const uint32_t un32Flags =
        bWait && !bOnTransmitTask(psEngine) ? OSAL_QUEUE_FLAG_BLOCK : OSAL_QUEUE_FLAG_NONBLOCK;
    return STI_bEventPost(hQueue, &sEvent, un32Flags) ? STI_TRANSMIT_QUEUED : STI_TRANSMIT_NOT_QUEUED;
}

OSAL_BUFFER_OBJECT STI_hPayloadAllocate(STI_CONNECTION_OBJECT hConnection)
{
    OSAL_BLOCK_POOL_OBJECT hPool = STI_hTransmitPool(psEngineOf(hConnection));
    return hPool != nullptr ? OSAL_hBufferAllocate(hPool, FALSE, FALSE, 0) : nullptr;
}

BOOLEAN STI_bPayloadFree(OSAL_BUFFER_OBJECT hBuffer)
{
    return hBuffer != nullptr && OSAL_eBufferFree(hBuffer) == OSAL_SUCCESS;
}

void* STI_pvConnectionData(STI_CONNECTION_OBJECT hConnection)
{
    void* pvData = nullptr;
    if (hConnection == nullptr)
    {
        return nullptr;
    }
    (void)OSAL_bLiveVisit(
        hConnection,
        [](const void* pvAddress, void* pvArg) -> BOOLEAN
        {
            *static_cast<void**>(pvArg) =
                static_cast<const STI_CONNECTION_STRUCT*>(pvAddress)->pvConnectionData;
            return TRUE;
        },
        &pvData);
    return pvData;
}

BOOLEAN STI_bConnectionWakeup(STI_CONNECTION_OBJECT hConnection)
{
    STI_EVENT_STRUCT sEvent = {};
    sEvent.un32Kind = STI_EVENT_WAKEUP;
    sEvent.u.hConnection = hConnection;
    return bConnectionPost(hConnection, &sEvent, FALSE);
}

BOOLEAN STI_bConnectionNotice(STI_CONNECTION_OBJECT hConnection, uint32_t un32SubKind, uintptr_t tValue)
{
    // The kind is read while the connection cannot be freed, without the protocol mutex: callers
    // may hold locks of their own that a running handler waits for.
    uint32_t un32Kind = 0;
    if (hConnection == nullptr || !OSAL_bLiveVisit(
                                      hConnection,
                                      [](const void* pvAddress, void* pvArg) -> BOOLEAN
                                      {
                                          *static_cast<uint32_t*>(pvArg) =
                                              static_cast<const STI_CONNECTION_STRUCT*>(pvAddress)->un32Kind;
                                          return TRUE;
                                      },
                                      &un32Kind))
    {
        return FALSE;
    }
    STI_EVENT_STRUCT sEvent = {};
    sEvent.un32Kind = STI_EVENT_NOTICE;
    sEvent.u.sNotice.un32SubKind = un32SubKind;
    sEvent.u.sNotice.un32ConnectionKind = un32Kind;
    sEvent.u.sNotice.tValue = tValue;
    return bConnectionPost(hConnection, &sEvent, TRUE);
}

BOOLEAN STI_bProtocolHalt(STI_CONNECTION_OBJECT hConnection)
{
    STI_EVENT_STRUCT sEvent = {};
    sEvent.un32Kind = STI_EVENT_HALT;
    return bConnectionPost(hConnection, &sEvent, TRUE);
}

// =============================================================================================
// Dispatch
// =============================================================================================

int32_t STI_n32DispatchReceived(STI_PROTOCOL_ENGINE_OBJECT hEngine, uint32_t un32Kind,
                                OSAL_BUFFER_OBJECT* phBufferSlot)
{
    if (hEngine == nullptr || hEngine->psProtocol == nullptr || phBufferSlot == nullptr)
    {
        return 0;
    }
    STI_PROTOCOL_STRUCT* psProtocol = hEngine->psProtocol;
    ProtocolLock tLock(psProtocol);
    if (!tLock.bHeld())
    {
        return 0;
    }
    STI_CONNECTION_STRUCT* psConnection = psConnectionOfKind(psProtocol, un32Kind);
    return psConnection != nullptr ? n32CallHandler(psConnection, hEngine, STI_MESSAGE_RECEIVED, phBufferSlot)
                                   : 0;
}

int32_t STI_n32DispatchNotice(STI_PROTOCOL_ENGINE_OBJECT hEngine, uint32_t un32ConnectionKind,
                              uint32_t un32SubKind, uintptr_t tValue)
{
    if (hEngine == nullptr || hEngine->psProtocol == nullptr)
    {
        return 0;
    }
    STI_PROTOCOL_STRUCT* psProtocol = hEngine->psProtocol;
    ProtocolLock tLock(psProtocol);
    if (!tLock.bHeld())
    {
        return 0;
    }
    STI_CONNECTION_STRUCT* psConnection = psConnectionOfKind(psProtocol, un32ConnectionKind);
    if (psConnection == nullptr)
    {
        return 0;
    }
    STI_NOTICE_STRUCT sNotice = {un32SubKind, 0, tValue};
    return n32CallHandler(psConnection, hEngine, STI_MESSAGE_NOTICE, &sNotice);
}

int32_t STI_n32Transmitted(STI_CONNECTION_OBJECT hConnection, STI_TRANSMIT_REQUEST_STRUCT* psRequest)
{
    STI_PROTOCOL_STRUCT* psProtocol = psProtocolOf(hConnection);
    if (psProtocol == nullptr || psRequest == nullptr)
    {
        return 0;
    }
    // Only to keep the connection from being closed under its handler; on the transmit task the
    // lock is usually held already (a retransmission from a wake-up).
    ProtocolLock tLock(psProtocol);
    if (!tLock.bHeld() || !bConnectionListed(psProtocol, hConnection))
    {
        return 0;
    }
    return n32CallHandler(hConnection, psProtocol->psEngine, STI_MESSAGE_TRANSMITTED, psRequest);
}

int32_t STI_n32DispatchWakeup(STI_CONNECTION_OBJECT hConnection)
{
    STI_PROTOCOL_STRUCT* psProtocol = psProtocolOf(hConnection);
    if (psProtocol == nullptr)
    {
        return 0;
    }
    ProtocolLock tLock(psProtocol);
    if (!tLock.bHeld() || !bConnectionListed(psProtocol, hConnection))
    {
        return 0;
    }
    return n32CallHandler(hConnection, psProtocol->psEngine, STI_MESSAGE_WAKEUP, nullptr);
}

// =============================================================================================
// For protocol drivers
// =============================================================================================

OSAL_QUEUE_OBJECT STI_hEventQueue(STI_PROTOCOL_ENGINE_OBJECT hEngine)
{
    return hEngine != nullptr ? hEngine->sTx.hQueue.load() : nullptr;
}

OSAL_BLOCK_POOL_OBJECT STI_hTransmitPool(STI_PROTOCOL_ENGINE_OBJECT hEngine)
{
    return hEngine != nullptr ? hEngine->sTx.hTxPool.load() : nullptr;
}

OSAL_BLOCK_POOL_OBJECT STI_hReceivePool(STI_PROTOCOL_ENGINE_OBJECT hEngine)
{
    return hEngine != nullptr ? hEngine->sTx.hRxPool.load() : nullptr;
}

void* STI_pvControlRecord(STI_PROTOCOL_ENGINE_OBJECT hEngine)
{
    return hEngine != nullptr ? hEngine->sTx.pvControl.load() : nullptr;
}

BOOLEAN STI_bConnectionKindGet(STI_PROTOCOL_ENGINE_OBJECT hEngine, STI_CONNECTION_OBJECT hConnection,
                               uint32_t* pun32Kind)
{
    if (hEngine == nullptr || hEngine->psProtocol == nullptr || hConnection == nullptr ||
        pun32Kind == nullptr)
    {
        return FALSE;
    }
    STI_PROTOCOL_STRUCT* psProtocol = hEngine->psProtocol;
    ProtocolLock tLock(psProtocol);
    if (!tLock.bHeld() || !bConnectionListed(psProtocol, hConnection))
    {
        return FALSE;
    }
    *pun32Kind = hConnection->un32Kind;
    return TRUE;
}

BOOLEAN STI_bEventPost(OSAL_QUEUE_OBJECT hQueue, const STI_EVENT_STRUCT* psEvent, uint32_t un32Flags)
{
    if (hQueue == nullptr || psEvent == nullptr)
    {
        return FALSE;
    }
    void* pvMessage = nullptr;
    if (OSAL_eMessageAllocate(hQueue, &pvMessage, un32Flags) != OSAL_SUCCESS)
    {
        return FALSE;
    }
    std::memcpy(pvMessage, psEvent, sizeof(STI_EVENT_STRUCT));
    if (OSAL_eQueuePut(pvMessage, sizeof(STI_EVENT_STRUCT)) != OSAL_SUCCESS)
    {
        (void)OSAL_eMessageFree(pvMessage);
        return FALSE;
    }
    return TRUE;
}
