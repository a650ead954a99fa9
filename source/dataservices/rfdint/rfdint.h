// The file-delivery interface for data services. Each service whose reference data arrive as
// whole files creates one client; the interface owns the process's single receiver and its
// database "rfdint.db", runs one library task per client that passes the service's carousel
// messages to the receiver, polls the receiver for a completed file set, moves the file into the
// client's working directory and hands it to the service's update callback. Progress is kept in
// "rfdint.db", so an update cut by a power loss resumes at start-up; a failing update is retried
// and, after three failures, the file set is collected once more.
//
// Data services reach these calls through DATASERVICES_psRfd(); library start installs them
// (RFDINT_vFillRfd).
#pragma once

#include <cstdint>

#include "data/rfd/rfd_receiver.h"
#include "dataservices/include/rfd_client_if.h"

// Results of a file-set decision.
typedef enum : uint32_t
{
    RFDINT_DECISION_NONE = 0,        // the name is not one of this client's file sets
    RFDINT_DECISION_APPLY = 1,       // collect the file set
    RFDINT_DECISION_NOT_NEEDED = 2,  // the data are already as new
    RFDINT_DECISION_BASE_MISSING = 3 // the file set updates a version the service does not have
} RFDINT_DECISION_ENUM;

inline constexpr uint32_t RFDINT_CLIENTS = 8;                 // clients 0..7
inline constexpr uint32_t RFDINT_POLL_PERIOD_MS = 300000;     // the receiver is polled every five minutes
inline constexpr uint32_t RFDINT_MESSAGE_BUFFER_BYTES = 9216; // the largest message a client passes on
inline constexpr uint32_t RFDINT_DB_VERSION = 2;              // version of "rfdint.db"
inline constexpr uint32_t RFDINT_MAX_ATTEMPTS = 3; // failed updates of one file before a new collection
inline constexpr uint32_t RFDINT_TASK_STACK_BYTES = 0x10000; // 0x3000 on the target; the host needs more
inline constexpr uint32_t RFDINT_TASK_PRIORITY = 1;          // OSAL priority of a client task
inline constexpr uint32_t RFDINT_TASK_OPTIONS = 1;           // OSAL task options
inline constexpr uint32_t RFDINT_QUEUE_DEPTH = 16;           // depth of each of the task's two queues

// Sub-codes of event 52 on a client task.
typedef enum : uint32_t
{
    RFDINT_REQUEST_POLL = 0,    // poll the receiver (the poll timer's retained event)
    RFDINT_REQUEST_MESSAGE = 1, // one carousel message (secondary queue)
    RFDINT_REQUEST_UPDATE = 2,  // call the update callback
    RFDINT_REQUEST_STOP = 3     // stop the client (synchronous)
} RFDINT_REQUEST_ENUM;

// The name of client 0..7 ("Fuel" ... "Maps1"); null above 7.
const char* RFDINT_pacClientName(uint8_t un8Index);

RFDINT_CLIENT_OBJECT RFDINT_hCreateClient(uint8_t un8Index, uint16_t un16Version, uint32_t un32VersionWidth,
                                          RFDINT_UPDATE_CALLBACK eUpdate,
                                          const RFDINT_CALLBACKS_STRUCT* psCallbacks, void* pvArg);
void RFDINT_vDestroyClient(RFDINT_CLIENT_OBJECT hClient);
BOOLEAN RFDINT_bPutPayload(RFDINT_CLIENT_OBJECT hClient, OSAL_BUFFER_OBJECT hPayload);
BOOLEAN RFDINT_bSetProgressIndex(RFDINT_CLIENT_OBJECT hClient, uint32_t un32ProgressIndex);
// Whether a file set of version un32Target (built on un32Base) is to be applied on un32Current.
uint32_t RFDINT_eDecideUpdate(uint32_t un32Base, uint32_t un32Current, uint32_t un32Target,
                              uint32_t un32Width, BOOLEAN bForce);
// The default decision: "U" + two digits of base version + two digits of target version.
uint32_t RFDINT_eDefaultFileSetDecision(RFDINT_CLIENT_OBJECT hClient, const char* pacName,
                                        uint16_t* pun16Target, uint32_t un32VersionWidth, void* pvArg);
// Minute, hour, day 1..31, month 1..12, year - 2000 of the current UTC time; FALSE when the time
// cannot be read or lies before 2000.
BOOLEAN RFDINT_bGetCurrentDate(uint8_t aun8Date[5]);

// A receiver client's two handles, for a caller that serves it without a client task.
typedef struct
{
    RFD_COLLECTOR_HANDLE hCollector; // takes the client's messages
    RFD_CONSUMER_HANDLE hConsumer;   // hands out the client's file sets
} RFDINT_CONSUMER_STRUCT;

// Gives the caller receiver clients un8First .. un8First + un32Count - 1 directly: fills
// pasConsumers[0 .. un32Count - 1] and holds the shared state open (the receiver and "rfdint.db")
// as a client does, until RFDINT_vDetachConsumers with the same array, which is the key. FALSE
// (nothing held): null array, count 0, a range beyond client 7, the array attached already, or the
// shared state could not be opened.
BOOLEAN RFDINT_bAttachConsumers(uint8_t un8First, RFDINT_CONSUMER_STRUCT* pasConsumers, uint32_t un32Count);
// Lets go of what RFDINT_bAttachConsumers with this array holds; the last holder closes the shared
// state. An array not attached is ignored.
void RFDINT_vDetachConsumers(RFDINT_CONSUMER_STRUCT* pasConsumers);

// Fills the data services' file-delivery record (library start).
void RFDINT_vFillRfd(DATASERVICES_RFD_STRUCT* psRfd);

// Internal, for tests: the poll period in ms (0 puts the default back).
void RFDINT_vSetPollPeriod(uint32_t un32Ms);
uint32_t RFDINT_un32PollPeriod(void);
// Internal, for tests: the receiver while a client exists (null otherwise).
RFD_RECEIVER_HANDLE RFDINT_psReceiver(void);

// The file-delivery interface.
typedef struct
{
    decltype(&RFDINT_hCreateClient) hCreateClient;                     // 0
    decltype(&RFDINT_vDestroyClient) vDestroyClient;                   // 1
    decltype(&RFDINT_bPutPayload) bPutPayload;                         // 2
    decltype(&RFDINT_bSetProgressIndex) bSetProgressIndex;             // 3
    decltype(&RFDINT_eDecideUpdate) eDecideUpdate;                     // 4
    decltype(&RFDINT_eDefaultFileSetDecision) eDefaultFileSetDecision; // 5
    decltype(&RFDINT_bGetCurrentDate) bGetCurrentDate;                 // 6
    decltype(&RFDINT_bAttachConsumers) bAttachConsumers;               // 7
    decltype(&RFDINT_vDetachConsumers) vDetachConsumers;               // 8
} RFDINT_INTERFACE_STRUCT;

extern const RFDINT_INTERFACE_STRUCT RFDINT;
