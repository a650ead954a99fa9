// The file-delivery receiver's shared records: the clients record with each client's collector
// and consumer, the processor's control and argument, the handles that name one client, the
// storage roots and the receiver's waits. The collector, the processor, the assembly and the
// receiver itself all work on these records; only the receiver creates and frees them.
//
// Everything a client task reads without the collect mutex (the block carousel id and the
// collection-closed flag) is atomic; the exit flag is a byte read and written through
// std::atomic_ref, because its owner may supply it.
#pragma once

#include <atomic>
#include <cstdint>

#include "data/rfd/rfd_message.h"
#include "data/rfd/rfd_msg_queue.h"
#include "data/rfd/rfd_platform.h"
#include "data/rfd/rfd_transaction.h"

// Statuses shared by the receiver's parts (besides those of the layers below).
inline constexpr RFD_STATUS RFDR_STATUS_EXIT_REQUESTED = 9;   // a long step stopped on the exit flag
inline constexpr RFD_STATUS RFDR_STATUS_IMPOSSIBLE = 14;      // an impossible action or a failed wait
inline constexpr RFD_STATUS RFDR_STATUS_NULL_ARGUMENT = 48;   // a null receiver, handle or out parameter
inline constexpr RFD_STATUS RFDR_STATUS_INIT_TIMEOUT = 50;    // the processor did not open in time
inline constexpr RFD_STATUS RFDR_STATUS_THREAD_FAILED = 52;   // a thread failed to start, or the open failed
inline constexpr RFD_STATUS RFDR_STATUS_PRIORITY_FAILED = 53; // a thread priority could not be set
inline constexpr RFD_STATUS RFDR_STATUS_ERROR_EXIT = 71;      // a receiver thread ended on an error
inline constexpr RFD_STATUS RFDR_STATUS_WRONG_STATE = 76;     // started / not started as the call needs
inline constexpr RFD_STATUS RFDR_STATUS_NOT_SINGLE_THREAD = 77; // a single-thread call in threaded mode

inline constexpr uint32_t RFDR_QUEUE_BYTES = 20000;       // ring of each client's message queue
inline constexpr uint32_t RFDR_THREAD_STACK_BYTES = 8192; // stack of every receiver thread
inline constexpr uint32_t RFDR_PROCESSOR_PRIORITY = 1;    // the processor, after start
inline constexpr uint32_t RFDR_COLLECTOR_PRIORITY = 2;    // the collectors, above the processor
inline constexpr uint32_t RFDR_THREADS = 1 + RFD_CLIENTS; // the processor, then collector 0..8

// Default waits, in ms.
inline constexpr int32_t RFDR_MESSAGE_WAIT_MS = 100; // a collector's wait for a message
inline constexpr int32_t RFDR_IDLE_WAIT_MS = 1000;   // the processor's wait for work
inline constexpr int32_t RFDR_INIT_WAIT_MS = 180000; // the start's wait for the open

// A client's collector.
typedef struct
{
    RFD_EVENT_HANDLE hShutdownEvent;          // set by stop; polled between steps
    RFD_EVENT_HANDLE hErrorEvent;             // the receiver's error event
    uint8_t aun8BlockUpdate[RFD_MAX_FILES];   // new blocks stored that the processor has not seen
    uint8_t un8MetadataReceived;              // a metadata message was accepted
    RFD_FSET_INFO_STRUCT sLatestMetadata;     // the last accepted metadata (collect mutex)
    RFDR_COLLECTOR_BUFFER_STRUCT* psBuffer;   // message, parsed record and parse parameters
    RFD_MESSAGE_CONFIG_STRUCT sConfig;        // the client's parameters (block carousel id -1)
    std::atomic<uint8_t> un8CollectionClosed; // blocks are refused: no fragment is collecting
    RFD_MSG_QUEUE_HANDLE hQueue;              // the client's message queue
    std::atomic<int32_t> n32BlockCarouselId;  // the buffer's block carousel id, for intake reads
} RFDR_COLLECTOR_STRUCT;

// A client's consumer record (the consumer interface uses the last fields).
typedef struct
{
    uint32_t un32ClientIndex;            // client index
    char acDirectory[RFD_PATH_BYTES];    // the consumer directory (consumer root "/" name)
    uint8_t un8ResetRequested;           // the data service asked to collect the file set again
    RFD_EVENT_HANDLE hFileSetReadyEvent; // set by the processor when "decomp.dat" is ready
    uint8_t un8UnfinishedTransfer;       // a transfer to the consumer directory is under way
    uint16_t un16UnfinishedFileId;       // file id of that transfer
} RFD_CONSUMER_STRUCT;

// All clients, each array in client order.
typedef struct
{
    uint32_t un32NumClients;                         // always RFD_CLIENTS
    RFD_CLIENT_STRUCT asClients[RFD_CLIENTS];        // storage, collect mutex and event, file set
    RFDR_COLLECTOR_STRUCT asCollectors[RFD_CLIENTS]; // collectors
    RFD_CONSUMER_STRUCT asConsumers[RFD_CLIENTS];    // consumers
} RFD_CLIENTS_STRUCT;

// How the receiver steers its processor.
typedef struct
{
    RFD_EVENT_HANDLE hErrorEvent;        // the receiver's error event
    RFD_EVENT_HANDLE hInitCompleteEvent; // set when the open has ended (also when it failed)
    RFD_EVENT_HANDLE hShutdownEvent;     // set by stop
    uint8_t* pun8ExitFlag;               // polled by decode and decompression (atomic_ref)
    uint8_t un8ExitFlag;                 // the flag pun8ExitFlag points at unless the owner gave one
} RFDR_PROCESSOR_CONTROL_STRUCT;

struct RFDR_PROCESSOR_STRUCT; // the processor's working state (rfd_processor.h)

// The processor's argument.
typedef struct
{
    RFD_CLIENTS_STRUCT* psClients;             // the clients
    RFDR_PROCESSOR_CONTROL_STRUCT* psControl;  // its control
    struct RFDR_PROCESSOR_STRUCT* psProcessor; // its working state, null until opened
    std::atomic<RFD_STATUS> eOpenStatus;       // status of the last open, read by the start
} RFDR_PROCESSOR_ARG_STRUCT;

// One client's collector, as intake and the collector thread see it.
typedef struct
{
    RFD_CLIENT_STRUCT* psClient;        // the client
    RFDR_COLLECTOR_STRUCT* psCollector; // its collector
} RFD_COLLECTOR_HANDLE_STRUCT;
typedef RFD_COLLECTOR_HANDLE_STRUCT* RFD_COLLECTOR_HANDLE;

// One client's consumer.
typedef struct
{
    RFD_CLIENT_STRUCT* psClient;     // the client
    RFD_CONSUMER_STRUCT* psConsumer; // its consumer record
} RFD_CONSUMER_HANDLE_STRUCT;
typedef RFD_CONSUMER_HANDLE_STRUCT* RFD_CONSUMER_HANDLE;

// ---------------------------------------------------------------------------------------------
// Storage roots and waits (process-wide; set before a receiver is created)
// ---------------------------------------------------------------------------------------------

// Sets the storage root to <data>/rfd/rfdr_w and the consumer root to <data>/rfd/consum_w.
// 0; 27 when a root does not fit (both are then left as they were); 48 for a null path.
RFD_STATUS RFD_SetReceiverRoots(const char* pacDataDirectory);
// The roots ("" until set).
const char* RFD_GetStorageRoot(void);
const char* RFD_GetConsumerRoot(void);

// Internal: the collector's message wait, the processor's idle wait and the start's wait for
// the open, in ms (tests shorten them; a value below 0 keeps the current one).
void RFDR_SetWaits(int32_t n32MessageMs, int32_t n32IdleMs, int32_t n32InitMs);
int32_t RFDR_GetMessageWait(void);
int32_t RFDR_GetIdleWait(void);
int32_t RFDR_GetInitWait(void);

// The exit flag behind a control (null control: never set).
bool RFDR_IsExitRequested(const RFDR_PROCESSOR_CONTROL_STRUCT* psControl);
void RFDR_SetExitFlag(RFDR_PROCESSOR_CONTROL_STRUCT* psControl, uint8_t un8Value);

// Sets the receiver's error event; the caller then ends its loop.
void RFDR_SignalErrorExit(RFD_EVENT_HANDLE hErrorEvent);

// Sets the block carousel id of a collector's parse parameters and its intake copy.
void RFDR_SetBlockCarouselId(RFDR_COLLECTOR_STRUCT* psCollector, int32_t n32CarouselId);

// The fragment directory of fragment un32Index of the client's file set. 0; 27.
RFD_STATUS RFDR_FragmentDirectory(const RFD_CLIENT_STRUCT* psClient, uint32_t un32Index,
                                  char acPath[RFD_PATH_BYTES]);

// The RFD receiver-records interface.
typedef struct
{
    decltype(&RFD_SetReceiverRoots) eSetRoots;              // 0
    decltype(&RFD_GetStorageRoot) pacGetStorageRoot;        // 1
    decltype(&RFD_GetConsumerRoot) pacGetConsumerRoot;      // 2
    decltype(&RFDR_SetWaits) vSetWaits;                     // 3
    decltype(&RFDR_GetMessageWait) n32GetMessageWait;       // 4
    decltype(&RFDR_GetIdleWait) n32GetIdleWait;             // 5
    decltype(&RFDR_GetInitWait) n32GetInitWait;             // 6
    decltype(&RFDR_IsExitRequested) bIsExitRequested;       // 7
    decltype(&RFDR_SetExitFlag) vSetExitFlag;               // 8
    decltype(&RFDR_SignalErrorExit) vSignalErrorExit;       // 9
    decltype(&RFDR_SetBlockCarouselId) vSetBlockCarouselId; // 10
    decltype(&RFDR_FragmentDirectory) eFragmentDirectory;   // 11
} RFDR_RECORDS_INTERFACE_STRUCT;

extern const RFDR_RECORDS_INTERFACE_STRUCT RFDR_RECORDS;
