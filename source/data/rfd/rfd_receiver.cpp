// The file-delivery receiver.
#include "data/rfd/rfd_receiver.h"

#include <cstring>
#include <new>

#include "data/rfd/rfd_collector.h"
#include "data/rfd/rfd_processor.h"

namespace
{

// Builds a receiver out of one processor and one collector and consumer per client, and takes it
// through create, start, stop and delete. Creation allocates every record, event, mutex and queue
// up front; a start opens the processor, waits for its initialization event and only then lets
// collectors work. Depending on the mode chosen at creation, the steps run in one thread per
// worker or inside the caller's own calls to RFD_RunReceiver. The workers share the client
// records, the control record with its exit flag and shutdown event, and a single error event. The
// started flag guards the order of calls, and a failed start leaves it clear so that another start
// can follow.
constexpr char kProcessorThreadName[] = "RFDR Processor";
constexpr char kCollectorThreadName[] = "RFDR Collector";
constexpr uint32_t kProcessorThread = 0; // index of the processor in the thread arrays

// Returns a zeroed block in which a T has been constructed, so members such as the atomic statuses
// are live objects before their first store. The memory comes from RFD_Calloc and goes back
// through RFD_Free, which runs no destructor; T must not own anything that needs one. Null when
// the allocation fails.
template <typename T> T* psAllocate()
{
    void* pvMemory = RFD_Calloc(1, sizeof(T));
    return pvMemory != nullptr ? new (pvMemory) T{} : nullptr;
}

// Takes the handle by reference and nulls it, so a second call on the same field does nothing and
// a partly built receiver can be passed through the same cleanup.
void vDeleteEvent(RFD_EVENT_HANDLE& rhEvent)
{
    if (rhEvent != nullptr)
    {
        (void)RFD_DeleteEvent(rhEvent);
        rhEvent = nullptr;
    }
}

// Consumes whatever is pending on an event.
void vDrain(RFD_EVENT_HANDLE hEvent)
{
    if (hEvent != nullptr)
    {
        (void)RFD_WaitForEvent(hEvent, 0);
    }
}

// Frees the thread records only, so the threads must have ended before: vStopThreads waits for
// them first. Nulling the slots lets the next start fill them again. In single-thread mode the
// slots stay null and nothing happens here.
void vDeleteThreads(RFD_RECEIVER_STRUCT* psReceiver)
{
    for (RFD_THREAD_HANDLE& rhThread : psReceiver->ahThreads)
    {
        if (rhThread != nullptr)
        {
            (void)RFD_DeleteThread(rhThread);
            rhThread = nullptr;
        }
    }
}

// Frees whatever of the receiver exists (creation's failure path and delete alike).
void vFreeReceiver(RFD_RECEIVER_STRUCT* psReceiver)
{
    // The receiver owns this event. The control record and each collector hold mere copies of the
    // handle, which is why their own cleanup below leaves hErrorEvent alone; deleting it there as
    // well would free it twice.
    vDeleteEvent(psReceiver->hErrorEvent);
    vDeleteThreads(psReceiver);
    RFD_Free(psReceiver->psProcessorArg);
    // The handles only point into the clients record, so freeing them leaves the clients,
    // collectors and consumers intact for the loop below.
    for (uint32_t i = 0; i < RFD_CLIENTS; ++i)
    {
        RFD_Free(psReceiver->apsCollectorHandles[i]);
        RFD_Free(psReceiver->apsConsumerHandles[i]);
    }
    // Null when creation failed before this record was made. Its members are embedded arrays, so
    // what they refer to must be released before the one block that holds them all.
    RFD_CLIENTS_STRUCT* psClients = psReceiver->psClients;
    if (psClients != nullptr)
    {
        for (uint32_t i = 0; i < RFD_CLIENTS; ++i)
        {
            RFDR_COLLECTOR_STRUCT& rsCollector = psClients->asCollectors[i];
            vDeleteEvent(rsCollector.hShutdownEvent);
            RFD_Free(rsCollector.psBuffer);
            (void)RFD_MSG_QUEUE_Delete(rsCollector.hQueue);
            vDeleteEvent(psClients->asConsumers[i].hFileSetReadyEvent);
            RFD_CLIENT_STRUCT& rsClient = psClients->asClients[i];
            vDeleteEvent(rsClient.hCollectEvent);
            if (rsClient.hCollectMutex != nullptr)
            {
                (void)RFD_DeleteMutex(rsClient.hCollectMutex);
            }
        }
        RFD_Free(psClients);
    }
    RFDR_PROCESSOR_CONTROL_STRUCT* psControl = psReceiver->psControl;
    if (psControl != nullptr)
    {
        // The exit flag pointer is not freed: it refers either to the byte inside this record or
        // to one the caller supplied.
        vDeleteEvent(psControl->hShutdownEvent);
        vDeleteEvent(psControl->hInitCompleteEvent);
        RFD_Free(psControl);
    }
    RFD_Free(psReceiver);
}

// Steps 2 to 6 of creation. 0, 8 or 27.
RFD_STATUS eBuild(RFD_RECEIVER_STRUCT* psReceiver)
{
    // Checked only after the loop below. The order does not matter for cleanup, because each
    // result is stored in the receiver at once and vFreeReceiver finds it there.
    psReceiver->psProcessorArg = psAllocate<RFDR_PROCESSOR_ARG_STRUCT>();
    for (uint32_t i = 0; i < RFD_CLIENTS; ++i)
    {
        // Allocated empty here and filled further down, once the client, collector and consumer
        // records they point to exist.
        psReceiver->apsCollectorHandles[i] = psAllocate<RFD_COLLECTOR_HANDLE_STRUCT>();
        psReceiver->apsConsumerHandles[i] = psAllocate<RFD_CONSUMER_HANDLE_STRUCT>();
        if (psReceiver->apsCollectorHandles[i] == nullptr || psReceiver->apsConsumerHandles[i] == nullptr)
        {
            return RFDR_STATUS_CREATE_FAILED;
        }
    }
    // The tests run from left to right and stop at the first failure, so each later field keeps
    // its null from the zeroed allocation and cleanup can tell what was made.
    if (psReceiver->psProcessorArg == nullptr || (psReceiver->hErrorEvent = RFD_CreateEvent()) == nullptr ||
        (psReceiver->psControl = psAllocate<RFDR_PROCESSOR_CONTROL_STRUCT>()) == nullptr)
    {
        return RFDR_STATUS_CREATE_FAILED;
    }
    RFDR_PROCESSOR_CONTROL_STRUCT* psControl = psReceiver->psControl;
    if ((psControl->hShutdownEvent = RFD_CreateEvent()) == nullptr ||
        (psControl->hInitCompleteEvent = RFD_CreateEvent()) == nullptr)
    {
        return RFDR_STATUS_CREATE_FAILED;
    }
    // The flag is reached through a pointer so that RFD_SetProcessorExitFlag can redirect it to a
    // byte of the caller's. Until then it is the record's own byte.
    psControl->pun8ExitFlag = &psControl->un8ExitFlag;
    psControl->un8ExitFlag = 0;
    psControl->hErrorEvent = psReceiver->hErrorEvent;

    RFD_CLIENTS_STRUCT* psClients = psAllocate<RFD_CLIENTS_STRUCT>();
    if (psClients == nullptr)
    {
        return RFDR_STATUS_CREATE_FAILED;
    }
    // Attached before it is filled, so that a failure in any of the loops below still releases the
    // mutexes, events, buffers and queues made so far.
    psReceiver->psClients = psClients;
    psClients->un32NumClients = RFD_CLIENTS;
    for (uint32_t i = 0; i < RFD_CLIENTS; ++i)
    {
        RFD_CLIENT_STRUCT& rsClient = psClients->asClients[i];
        rsClient.un32ClientId = i;
        rsClient.un32ClientIndex = i;
        // The directory is the storage root, a slash and the client's configured name. A path that
        // cannot be formatted fails the creation just like a missing mutex or event.
        if (RFD_FormatString(rsClient.acDirectory, sizeof rsClient.acDirectory, "%s/%s", RFD_GetStorageRoot(),
                             RFD_CLIENT_CONFIGS[i].pacDirectory) != RFD_STATUS_OK ||
            (rsClient.hCollectMutex = RFD_CreateMutex()) == nullptr ||
            (rsClient.hCollectEvent = RFD_CreateEvent()) == nullptr)
        {
            return RFDR_STATUS_CREATE_FAILED;
        }
    }
    for (uint32_t i = 0; i < RFD_CLIENTS; ++i)
    {
        RFDR_COLLECTOR_STRUCT& rsCollector = psClients->asCollectors[i];
        rsCollector.psBuffer =
            static_cast<RFDR_COLLECTOR_BUFFER_STRUCT*>(RFD_Calloc(1, sizeof(RFDR_COLLECTOR_BUFFER_STRUCT)));
        if (rsCollector.psBuffer == nullptr)
        {
            return RFDR_STATUS_CREATE_FAILED;
        }
        rsCollector.psBuffer->un32BufferSize = RFD_COLLECTOR_BUFFER_BYTES;
        rsCollector.psBuffer->sConfig = RFD_CLIENT_CONFIGS[i].sConfig;
        // The carousel id is overwritten before the configuration is copied to the collector on
        // the next line, so both copies start as unknown. With the two lines swapped, the
        // collector would keep the id from the static table.
        rsCollector.psBuffer->sConfig.n32BlockCarouselId = RFD_CAROUSEL_UNKNOWN;
        rsCollector.sConfig = rsCollector.psBuffer->sConfig;
        // This id is held a second time, outside sConfig, as an atomic; it has to start with the
        // same unknown value.
        rsCollector.n32BlockCarouselId.store(RFD_CAROUSEL_UNKNOWN);
        if (RFD_MSG_QUEUE_Create(&rsCollector.hQueue, RFDR_QUEUE_BYTES) != RFD_STATUS_OK)
        {
            return RFDR_STATUS_QUEUE_FAILED;
        }
        if ((rsCollector.hShutdownEvent = RFD_CreateEvent()) == nullptr)
        {
            return RFDR_STATUS_CREATE_FAILED;
        }
        rsCollector.hErrorEvent = psReceiver->hErrorEvent;
        *psReceiver->apsCollectorHandles[i] = {&psClients->asClients[i], &rsCollector};
    }
    for (uint32_t i = 0; i < RFD_CLIENTS; ++i)
    {
        RFD_CONSUMER_STRUCT& rsConsumer = psClients->asConsumers[i];
        rsConsumer.un32ClientIndex = i;
        // Uses the same client directory name as the storage above but under the consumer root.
        if (RFD_FormatString(rsConsumer.acDirectory, sizeof rsConsumer.acDirectory, "%s/%s",
                             RFD_GetConsumerRoot(), RFD_CLIENT_CONFIGS[i].pacDirectory) != RFD_STATUS_OK ||
            (rsConsumer.hFileSetReadyEvent = RFD_CreateEvent()) == nullptr)
        {
            return RFDR_STATUS_CREATE_FAILED;
        }
        *psReceiver->apsConsumerHandles[i] = {&psClients->asClients[i], &rsConsumer};
    }
    RFDR_PROCESSOR_ARG_STRUCT* psArg = psReceiver->psProcessorArg;
    psArg->psClients = psClients;
    psArg->psControl = psControl;
    // The working state is created by RFDR_ProcessorOpen, so there is none yet.
    psArg->psProcessor = nullptr;
    psArg->eOpenStatus.store(RFD_STATUS_OK);
    return RFD_STATUS_OK;
}

// Asks the threads created so far to end and waits for each (their records stay).
void vStopThreads(RFD_RECEIVER_STRUCT* psReceiver)
{
    // Every request is made before the first wait, so the threads wind down side by side. Waiting
    // inside the request loop would leave later collectors running until earlier threads had
    // ended. The waits have no time limit. Null slots are skipped, which lets a start that failed
    // halfway use this too.
    RFDR_PROCESSOR_CONTROL_STRUCT* psControl = psReceiver->psControl;
    (void)RFD_SetEvent(psControl->hShutdownEvent);
    RFDR_SetExitFlag(psControl, 1);
    for (uint32_t i = 0; i < RFD_CLIENTS; ++i)
    {
        (void)RFD_SetEvent(psReceiver->psClients->asCollectors[i].hShutdownEvent);
    }
    for (RFD_THREAD_HANDLE hThread : psReceiver->ahThreads)
    {
        if (hThread != nullptr)
        {
            (void)RFD_WaitForThreadExit(hThread, RFD_WAIT_FOREVER);
        }
    }
}

// A start begins from a clean slate: the exit flag and any shutdown request of the last stop
// would otherwise end the new threads at once, and a stale initialization event would let the
// start run ahead of the open. The records of ended threads are freed here.
void vPrepareStart(RFD_RECEIVER_STRUCT* psReceiver)
{
    RFDR_PROCESSOR_CONTROL_STRUCT* psControl = psReceiver->psControl;
    RFDR_SetExitFlag(psControl, 0);
    vDrain(psControl->hShutdownEvent);
    vDrain(psControl->hInitCompleteEvent);
    for (uint32_t i = 0; i < RFD_CLIENTS; ++i)
    {
        vDrain(psReceiver->psClients->asCollectors[i].hShutdownEvent);
    }
    // Possible only because the threads of an earlier run were already waited for, either by the
    // stop or by the failed start itself.
    vDeleteThreads(psReceiver);
    // Clears a failure left by an earlier open, which eAwaitOpen would otherwise be able to
    // mistake for the result of the new one.
    psReceiver->psProcessorArg->eOpenStatus.store(RFD_STATUS_OK);
}

// Waits for the open to report. 0; 50; 14; 52 when the open failed.
RFD_STATUS eAwaitOpen(RFD_RECEIVER_STRUCT* psReceiver)
{
    // The event only says that the open has finished, since it is set on failure as well. The
    // outcome is in eOpenStatus, which is therefore read after the wait and not before.
    const RFD_STATUS eWait = RFD_WaitForEvent(psReceiver->psControl->hInitCompleteEvent, RFDR_GetInitWait());
    if (eWait == RFD_STATUS_TIMEOUT)
    {
        return RFDR_STATUS_INIT_TIMEOUT;
    }
    if (eWait != RFD_STATUS_OK)
    {
        return RFDR_STATUS_IMPOSSIBLE;
    }
    return psReceiver->psProcessorArg->eOpenStatus.load() == RFD_STATUS_OK ? RFD_STATUS_OK
                                                                           : RFDR_STATUS_THREAD_FAILED;
}

RFD_STATUS eStartThreaded(RFD_RECEIVER_STRUCT* psReceiver)
{
    // The processor goes first and alone, because its open checks, repairs and loads the storage
    // of every client before collectors may touch it.
    psReceiver->ahThreads[kProcessorThread] =
        RFD_CreateThread(RFDR_THREAD_STACK_BYTES, kProcessorThreadName, RFDR_ProcessorThread,
                         psReceiver->psProcessorArg, &psReceiver->aun32ThreadNums[kProcessorThread]);
    // No other thread exists at this point, so there is nothing to stop.
    if (psReceiver->ahThreads[kProcessorThread] == nullptr)
    {
        return RFDR_STATUS_THREAD_FAILED;
    }
    RFD_STATUS eStatus = eAwaitOpen(psReceiver);
    // A priority the host refuses still counts as set (the task record keeps it).
    bool bPriorityOk =
        eStatus != RFD_STATUS_OK ||
        RFD_SetThreadPriority(psReceiver->ahThreads[kProcessorThread], RFDR_PROCESSOR_PRIORITY) == TRUE;
    // Client i uses slot 1 + i because slot 0 belongs to the processor: client 0 is in slot 1,
    // client 1 in slot 2. The status in the loop condition skips the loop after a failed open and
    // ends it at the first thread that cannot be created.
    for (uint32_t i = 0; eStatus == RFD_STATUS_OK && i < RFD_CLIENTS; ++i)
    {
        RFD_THREAD_HANDLE hThread =
            RFD_CreateThread(RFDR_THREAD_STACK_BYTES, kCollectorThreadName, RFDR_CollectorThread,
                             psReceiver->apsCollectorHandles[i], &psReceiver->aun32ThreadNums[1 + i]);
        psReceiver->ahThreads[1 + i] = hThread;
        if (hThread == nullptr)
        {
            eStatus = RFDR_STATUS_THREAD_FAILED;
        }
    }
    for (uint32_t i = 0; eStatus == RFD_STATUS_OK && i < RFD_CLIENTS; ++i)
    {
        // The call stands on the left of the && so that it is made for each collector. The other
        // way round, one refusal would skip the calls for the rest.
        bPriorityOk = RFD_SetThreadPriority(psReceiver->ahThreads[1 + i], RFDR_COLLECTOR_PRIORITY) == TRUE &&
                      bPriorityOk;
    }
    // Reported only when nothing else went wrong, so an earlier failure keeps its own status. It
    // also fails the start, and the threads are stopped below.
    if (eStatus == RFD_STATUS_OK && !bPriorityOk)
    {
        eStatus = RFDR_STATUS_PRIORITY_FAILED;
    }
    if (eStatus != RFD_STATUS_OK)
    {
        // Also reached when the open failed or timed out. After a timeout the processor may still
        // be inside its open, and this call returns only when that thread has ended. The thread
        // records stay until the next start or the delete.
        vStopThreads(psReceiver);
    }
    return eStatus;
}

RFD_STATUS eStartSingle(RFD_RECEIVER_STRUCT* psReceiver)
{
    BOOLEAN bExit = FALSE;
    // Runs on the caller's thread, so the initialization event is already set when eAwaitOpen is
    // called below; that call then mainly fetches the status.
    RFDR_ProcessorOpen(psReceiver->psProcessorArg, nullptr, &bExit);
    // A failed open has freed its working state itself, so no close follows here, unlike in the
    // branch below where the open did succeed.
    if (bExit == TRUE)
    {
        return RFDR_STATUS_THREAD_FAILED;
    }
    const RFD_STATUS eStatus = eAwaitOpen(psReceiver);
    if (eStatus != RFD_STATUS_OK)
    {
        RFDR_ProcessorClose(psReceiver->psProcessorArg, nullptr);
        return eStatus;
    }
    // No collector threads exist in this mode; the lines match what RFDR_CollectorThread prints,
    // so both modes leave the same trace.
    for (uint32_t i = 0; i < RFD_CLIENTS; ++i)
    {
        (void)RFD_DebugPrint("RFDR Message Collector Started, clientIdNo %d\n", static_cast<int>(i));
    }
    return RFD_STATUS_OK;
}

} // namespace

RFD_STATUS RFD_CreateReceiver(RFD_RECEIVER_HANDLE* phReceiver)
{
    return RFD_CreateReceiverExt(phReceiver, FALSE);
}

RFD_STATUS RFD_CreateReceiverExt(RFD_RECEIVER_HANDLE* phReceiver, BOOLEAN bSingleThread)
{
    if (phReceiver == nullptr)
    {
        return RFDR_STATUS_NULL_ARGUMENT;
    }
    *phReceiver = nullptr;
    RFD_RECEIVER_STRUCT* psReceiver = psAllocate<RFD_RECEIVER_STRUCT>();
    if (psReceiver == nullptr)
    {
        return RFDR_STATUS_CREATE_FAILED;
    }
    // Only TRUE selects the single-thread mode; any other value counts as threaded. The mode is
    // fixed for the life of the receiver.
    psReceiver->un8SingleThread = bSingleThread == TRUE ? 1 : 0;
    psReceiver->un8Started = 0;
    const RFD_STATUS eStatus = eBuild(psReceiver);
    if (eStatus != RFD_STATUS_OK)
    {
        // The build leaves its partial work attached to the receiver and relies on this call to
        // release it. The caller's handle was set to null above and stays so.
        vFreeReceiver(psReceiver);
        return eStatus;
    }
    *phReceiver = psReceiver;
    return RFD_STATUS_OK;
}

RFD_STATUS RFD_StartReceiver(RFD_RECEIVER_HANDLE hReceiver)
{
    if (hReceiver == nullptr)
    {
        return RFDR_STATUS_NULL_ARGUMENT;
    }
    if (hReceiver->un8Started != 0)
    {
        return RFDR_STATUS_WRONG_STATE;
    }
    // Must come before either kind of start, and only while stopped: it clears the shutdown
    // requests and frees thread records that a running receiver would still need.
    vPrepareStart(hReceiver);
    const RFD_STATUS eStatus =
        hReceiver->un8SingleThread != 0 ? eStartSingle(hReceiver) : eStartThreaded(hReceiver);
    // After a failure the flag stays 0, so a stop is refused but a new start or a delete is
    // allowed.
    if (eStatus == RFD_STATUS_OK)
    {
        hReceiver->un8Started = 1;
    }
    return eStatus;
}

RFD_STATUS RFD_StopReceiver(RFD_RECEIVER_HANDLE hReceiver)
{
    if (hReceiver == nullptr)
    {
        return RFDR_STATUS_NULL_ARGUMENT;
    }
    if (hReceiver->un8Started == 0)
    {
        (void)RFD_DebugPrint("RFD-Receiver: Stop not performed because Receiver was not started\n");
        return RFDR_STATUS_WRONG_STATE;
    }
    if (hReceiver->un8SingleThread != 0)
    {
        // There are no threads to wait for, so closing the processor is all that is needed. It
        // frees the memory records and leaves the storage as it is for the next open.
        RFDR_ProcessorClose(hReceiver->psProcessorArg, nullptr);
        for (uint32_t i = 0; i < RFD_CLIENTS; ++i)
        {
            (void)RFD_DebugPrint("RFDR Message Collector Ending, clientIdNo %d\n", static_cast<int>(i));
        }
    }
    else
    {
        vStopThreads(hReceiver);
    }
    hReceiver->un8Started = 0;
    return RFD_STATUS_OK;
}

// Accepts null and a receiver in any state, and returns 0 in each case. The handles given out by
// RFD_GetCollectorHandle and RFD_GetConsumerHandle become invalid with it.
RFD_STATUS RFD_DeleteReceiver(RFD_RECEIVER_HANDLE hReceiver)
{
    if (hReceiver != nullptr)
    {
        // Ten threads may still be using what is about to be freed.
        if (hReceiver->un8Started != 0)
        {
            (void)RFD_StopReceiver(hReceiver);
        }
        vFreeReceiver(hReceiver);
    }
    (void)RFD_DebugPrint("RFD Receiver Cleanup Complete\n");
    return RFD_STATUS_OK;
}

RFD_STATUS RFD_RunReceiver(RFD_RECEIVER_HANDLE hReceiver, BOOLEAN* pbExit)
{
    if (hReceiver == nullptr || pbExit == nullptr)
    {
        return RFDR_STATUS_NULL_ARGUMENT;
    }
    *pbExit = FALSE;
    if (hReceiver->un8Started == 0)
    {
        (void)RFD_DebugPrint("RFD-Receiver: Error, RFDR is not in run state\n");
        return RFDR_STATUS_WRONG_STATE;
    }
    if (hReceiver->un8SingleThread == 0)
    {
        (void)RFD_DebugPrint(
            "RFD-Receiver: Error, RFD_RunReceiver() cannot be called in standard Multi-Threaded mode\n");
        return RFDR_STATUS_NOT_SINGLE_THREAD;
    }
    // One round gives each collector a step and then lets the processor work on what they brought
    // in. Rounds repeat until one in which all collectors were idle, or until a worker asks to
    // exit.
    for (;;)
    {
        // Counted afresh in each round, so idle collectors of different rounds never add up. With
        // nine clients, eight idle and one busy give 8, and another round follows.
        uint32_t un32Idle = 0;
        for (uint32_t i = 0; i < RFD_CLIENTS; ++i)
        {
            RFD_STATUS eStatus = RFD_STATUS_OK;
            BOOLEAN bExit = FALSE;
            BOOLEAN bIdle = FALSE;
            RFDR_CollectorStep(hReceiver->apsCollectorHandles[i], &eStatus, &bExit, &bIdle);
            // Leaves at once with this collector's status; the remaining collectors and the
            // processor get no step in this round.
            if (bExit == TRUE)
            {
                *pbExit = TRUE;
                return eStatus;
            }
            un32Idle += bIdle == TRUE ? 1 : 0;
        }
        RFD_STATUS eStatus = RFD_STATUS_OK;
        BOOLEAN bExit = FALSE;
        // The last argument makes the step return when a wait for work times out; without it the
        // call could keep the caller here while the collectors starve.
        RFDR_ProcessorStep(hReceiver->psProcessorArg, &eStatus, &bExit, TRUE);
        // Tested after the processor's step, so even an all-idle round lets it finish pending
        // work. An idle return reports *pbExit as FALSE, which tells the caller to call again
        // later.
        if (bExit == TRUE || un32Idle == RFD_CLIENTS)
        {
            *pbExit = bExit;
            return eStatus;
        }
    }
}

RFD_STATUS RFD_WaitForErrorExit(RFD_RECEIVER_HANDLE hReceiver, int32_t n32TimeoutMs)
{
    if (hReceiver == nullptr)
    {
        return RFDR_STATUS_NULL_ARGUMENT;
    }
    // Only a received event counts as an error exit. A timeout gives 0, and so does a wait that
    // fails.
    return RFD_WaitForEvent(hReceiver->hErrorEvent, n32TimeoutMs) == RFD_STATUS_OK ? RFDR_STATUS_ERROR_EXIT
                                                                                   : RFD_STATUS_OK;
}

RFD_STATUS RFD_SetProcessorExitFlag(RFD_RECEIVER_HANDLE hReceiver, uint8_t* pun8ExitFlag)
{
    if (hReceiver == nullptr || pun8ExitFlag == nullptr)
    {
        return RFDR_STATUS_NULL_ARGUMENT;
    }
    // The pointer may only change while no worker is using it.
    if (hReceiver->un8Started != 0)
    {
        return RFDR_STATUS_WRONG_STATE;
    }
    // Only the pointer is kept, so the caller's byte must stay valid until it is replaced or the
    // receiver is deleted. Later starts and stops go through it too. Null is refused above, so the
    // internal byte cannot be selected again this way.
    hReceiver->psControl->pun8ExitFlag = pun8ExitFlag;
    RFDR_SetExitFlag(hReceiver->psControl, 0);
    return RFD_STATUS_OK;
}

// The handle belongs to the receiver and must not be freed by the caller. It exists from creation
// on, whether or not the receiver is started. Null for a null receiver or an index outside the
// clients.
RFD_COLLECTOR_HANDLE RFD_GetCollectorHandle(RFD_RECEIVER_HANDLE hReceiver, uint32_t un32ClientIndex)
{
    return hReceiver != nullptr && un32ClientIndex < RFD_CLIENTS
               ? hReceiver->apsCollectorHandles[un32ClientIndex]
               : nullptr;
}

RFD_CONSUMER_HANDLE RFD_GetConsumerHandle(RFD_RECEIVER_HANDLE hReceiver, uint32_t un32ClientIndex)
{
    return hReceiver != nullptr && un32ClientIndex < RFD_CLIENTS
               ? hReceiver->apsConsumerHandles[un32ClientIndex]
               : nullptr;
}

RFD_STATUS RFD_GetVersion(RFD_VERSION_STRUCT* psVersion)
{
    if (psVersion == nullptr)
    {
        return RFDR_STATUS_NULL_ARGUMENT;
    }
    psVersion->un32Major = RFD_VERSION_MAJOR;
    psVersion->un32Minor = RFD_VERSION_MINOR;
    psVersion->un32Build = RFD_VERSION_BUILD;
    // The major number is padded with a blank to two places and the build with a zero: 1, 2 and 3
    // would give " 1.2.03". The numbers are already stored if formatting fails, and that status is
    // returned.
    return RFD_FormatString(psVersion->acText, sizeof psVersion->acText, "%2d.%1d.%02d",
                            static_cast<int>(RFD_VERSION_MAJOR), static_cast<int>(RFD_VERSION_MINOR),
                            static_cast<int>(RFD_VERSION_BUILD));
}

void RFDR_CollectorThread(void* pvCollectorHandle)
{
    RFD_COLLECTOR_HANDLE hCollector = static_cast<RFD_COLLECTOR_HANDLE>(pvCollectorHandle);
    // Only used for the two messages; -1 stands for a handle without a client.
    const int iClient = hCollector != nullptr && hCollector->psClient != nullptr
                            ? static_cast<int>(hCollector->psClient->un32ClientId)
                            : -1;
    (void)RFD_DebugPrint("RFDR Message Collector Started, clientIdNo %d\n", iClient);
    BOOLEAN bExit = FALSE;
    while (bExit == FALSE)
    {
        // The status and the idle report are not wanted here: the thread goes on until the step
        // itself asks to exit.
        RFDR_CollectorStep(hCollector, nullptr, &bExit, nullptr);
    }
    (void)RFD_DebugPrint("RFDR Message Collector Ending, clientIdNo %d\n", iClient);
}

void RFDR_ProcessorThread(void* pvProcessorArg)
{
    RFDR_PROCESSOR_ARG_STRUCT* psArg = static_cast<RFDR_PROCESSOR_ARG_STRUCT*>(pvProcessorArg);
    BOOLEAN bExit = FALSE;
    RFDR_ProcessorOpen(psArg, nullptr, &bExit);
    if (bExit == TRUE)
    {
        // A failed open has closed already.
        return;
    }
    while (bExit == FALSE)
    {
        // The step also returns when a wait for work timed out. That leaves bExit FALSE, and the
        // loop simply calls it again.
        RFDR_ProcessorStep(psArg, nullptr, &bExit, TRUE);
    }
    // Runs on the same thread as the open and the steps, so the working state is freed only after
    // its last use.
    RFDR_ProcessorClose(psArg, nullptr);
}

// The entries are matched to the interface's members by position, so a new or moved function has
// to change in the structure and here in the same order.
const RFD_RECEIVER_INTERFACE_STRUCT RFD_RECEIVER = {
    RFD_CreateReceiver,     RFD_CreateReceiverExt, RFD_StartReceiver,    RFD_StopReceiver,
    RFD_DeleteReceiver,     RFD_RunReceiver,       RFD_WaitForErrorExit, RFD_SetProcessorExitFlag,
    RFD_GetCollectorHandle, RFD_GetConsumerHandle, RFD_GetVersion,
};
