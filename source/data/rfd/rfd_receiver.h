// The file-delivery receiver: one object serving the nine clients ("fuel" ... "maps2"). For each
// client it owns a collector (message queue and thread that files blocks) and a consumer record;
// one processor thread, shared by all, decodes, checks, joins and decompresses the files. It is
// created, started, stopped and deleted by the file-delivery interface for data services; in
// single-thread mode its caller drives collectors and processor with RFD_RunReceiver.
#pragma once

#include <cstdint>

#include "data/rfd/rfd_platform.h"
#include "data/rfd/rfd_records.h"

inline constexpr RFD_STATUS RFDR_STATUS_QUEUE_FAILED = 8;   // a message queue could not be created
inline constexpr RFD_STATUS RFDR_STATUS_CREATE_FAILED = 27; // memory, an event or a mutex could not be made

inline constexpr uint32_t RFD_VERSION_MAJOR = 1; // the receiver's version
inline constexpr uint32_t RFD_VERSION_MINOR = 9;
inline constexpr uint32_t RFD_VERSION_BUILD = 0;
inline constexpr size_t RFD_VERSION_TEXT_BYTES = 8; // " 1.9.00" and its NUL

// The receiver's version.
typedef struct
{
    uint32_t un32Major;                  // 1
    uint32_t un32Minor;                  // 9
    uint32_t un32Build;                  // 0
    char acText[RFD_VERSION_TEXT_BYTES]; // "%2d.%1d.%02d"
} RFD_VERSION_STRUCT;

// The receiver (all its records zero-filled "RFDLib:CallocRes").
typedef struct
{
    RFD_CLIENTS_STRUCT* psClients;             // clients, collectors, consumers
    RFDR_PROCESSOR_CONTROL_STRUCT* psControl;  // processor control
    RFD_EVENT_HANDLE hErrorEvent;              // set by a thread that ends on an error
    uint32_t aun32ThreadNums[RFDR_THREADS];    // the processor's, then collector 0..8
    RFD_THREAD_HANDLE ahThreads[RFDR_THREADS]; // the same order; null in single-thread mode
    RFDR_PROCESSOR_ARG_STRUCT* psProcessorArg; // the processor's argument
    RFD_COLLECTOR_HANDLE_STRUCT* apsCollectorHandles[RFD_CLIENTS]; // per client
    RFD_CONSUMER_HANDLE_STRUCT* apsConsumerHandles[RFD_CLIENTS];   // per client
    uint8_t un8SingleThread;                                       // the caller drives the receiver
    uint8_t un8Started;                                            // started and not stopped
} RFD_RECEIVER_STRUCT;
typedef RFD_RECEIVER_STRUCT* RFD_RECEIVER_HANDLE;

// Builds the receiver below the storage and consumer roots (RFD_SetReceiverRoots). 0; 8; 27;
// 48. *phReceiver is cleared first; nothing is left on failure.
RFD_STATUS RFD_CreateReceiver(RFD_RECEIVER_HANDLE* phReceiver);
RFD_STATUS RFD_CreateReceiverExt(RFD_RECEIVER_HANDLE* phReceiver, BOOLEAN bSingleThread);
// Opens the processor (storage checked and repaired) and then starts the collectors. 0; 14;
// 48; 50; 52 (also when the open failed); 53; 76 already started.
RFD_STATUS RFD_StartReceiver(RFD_RECEIVER_HANDLE hReceiver);
// Ends every receiver thread and waits for it. 0; 48; 76 not started.
RFD_STATUS RFD_StopReceiver(RFD_RECEIVER_HANDLE hReceiver);
// Stops a started receiver, then frees everything. 0.
RFD_STATUS RFD_DeleteReceiver(RFD_RECEIVER_HANDLE hReceiver);
// Single-thread mode: rounds of one collector step per client and one processor step, until a
// round found no message or something reported exit. The processor's last status; 48; 76; 77.
RFD_STATUS RFD_RunReceiver(RFD_RECEIVER_HANDLE hReceiver, BOOLEAN* pbExit);
// 71 when a receiver thread signalled an error exit within the timeout; 0 otherwise; 48.
RFD_STATUS RFD_WaitForErrorExit(RFD_RECEIVER_HANDLE hReceiver, int32_t n32TimeoutMs);
// Before start: the processor polls the caller's byte (cleared here). 0; 48; 76 when started.
RFD_STATUS RFD_SetProcessorExitFlag(RFD_RECEIVER_HANDLE hReceiver, uint8_t* pun8ExitFlag);
// The client's handles; null for a null receiver or an index above 8.
RFD_COLLECTOR_HANDLE RFD_GetCollectorHandle(RFD_RECEIVER_HANDLE hReceiver, uint32_t un32ClientIndex);
RFD_CONSUMER_HANDLE RFD_GetConsumerHandle(RFD_RECEIVER_HANDLE hReceiver, uint32_t un32ClientIndex);
// 1, 9, 0, " 1.9.00". 0; 48.
RFD_STATUS RFD_GetVersion(RFD_VERSION_STRUCT* psVersion);

// Thread functions (their argument: a collector handle, the processor argument).
void RFDR_CollectorThread(void* pvCollectorHandle);
void RFDR_ProcessorThread(void* pvProcessorArg);

// The RFD receiver interface.
typedef struct
{
    decltype(&RFD_CreateReceiver) eCreate;                     // 0
    decltype(&RFD_CreateReceiverExt) eCreateExt;               // 1
    decltype(&RFD_StartReceiver) eStart;                       // 2
    decltype(&RFD_StopReceiver) eStop;                         // 3
    decltype(&RFD_DeleteReceiver) eDelete;                     // 4
    decltype(&RFD_RunReceiver) eRun;                           // 5
    decltype(&RFD_WaitForErrorExit) eWaitForErrorExit;         // 6
    decltype(&RFD_SetProcessorExitFlag) eSetProcessorExitFlag; // 7
    decltype(&RFD_GetCollectorHandle) hGetCollectorHandle;     // 8
    decltype(&RFD_GetConsumerHandle) hGetConsumerHandle;       // 9
    decltype(&RFD_GetVersion) eGetVersion;                     // 10
} RFD_RECEIVER_INTERFACE_STRUCT;

extern const RFD_RECEIVER_INTERFACE_STRUCT RFD_RECEIVER;
