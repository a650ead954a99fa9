// The OS abstraction layer (OSAL): the types every OSAL family shares (return codes, priorities,
// object types and handles, the start record, memory statistics), the general operations, and
// the family headers. Library modules include this one header.
//
// Handles: every OSAL object is reached through an OSAL_OBJECT, the address of the object's
// hidden header. OSAL_OBJECT is a plain `void*` so that handles travel through the library's
// generic data pointers (list data, event payloads) without casts; validation never trusts
// the pointer: it is looked up in the process-wide live-object set before any byte of it is read
// (see osal_core.h). The family handle names below are aliases of OSAL_OBJECT.
//
// Family headers include this header for the shared types and include one another directly when
// they need each other's types; the include region at the end only gathers them for users.
#pragma once

#include <cstddef>
#include <cstdint>

#include "osal/osal_types.h"

// ---------------------------------------------------------------------------------------------
// Return codes
// ---------------------------------------------------------------------------------------------

// The result of every OSAL operation that returns a code. OSAL_pacGetReturnCodeName gives the names.
typedef enum
{
    OSAL_SUCCESS = 0,
    OSAL_TIMEOUT = 1,
    OSAL_MESSAGE_NOT_AVAILABLE = 2,
    OSAL_QUEUE_EMPTY = 3,
    OSAL_QUEUE_FULL = 4,
    OSAL_QUEUE_MESSAGE_ALREADY_QUEUED = 5,
    OSAL_SEM_AVAILABLE = 6,
    OSAL_SEM_NOT_AVAILABLE = 7,
    OSAL_TIMER_NOT_ACTIVE = 8,
    OSAL_NO_OBJECTS = 9,
    OSAL_OBJECT_NOT_FOUND = 10,
    OSAL_ERROR = 11,
    OSAL_ERROR_CANNOT_CREATE_OBJECT = 12,
    OSAL_ERROR_CANNOT_DELETE_OBJECT = 13,
    OSAL_ERROR_CANNOT_ADD_OBJECT = 14,
    OSAL_ERROR_CANNOT_REMOVE_OBJECT = 15,
    OSAL_ERROR_INVALID_INPUT = 16,
    OSAL_ERROR_CORRUPTED_OBJECT_LIST = 17,
    OSAL_ERROR_INVALID_POINTER = 18,
    OSAL_ERROR_INVALID_HANDLE = 19,
    OSAL_ERROR_NAME_TOO_LONG = 20,
    OSAL_ERROR_NO_FREE_HANDLES = 21,
    OSAL_ERROR_NAME_NOT_FOUND = 22,
    OSAL_ERROR_DUPLICATE_NAME = 23,
    OSAL_ERROR_INVALID_PRIORITY = 24,
    OSAL_ERROR_ADDRESS_MISALIGNED = 25,
    OSAL_ERROR_TASK_NOT_REGISTERED = 26,
    OSAL_ERROR_INVALID_TIME = 27,
    OSAL_ERROR_UNSUPPORTED_API = 28,
    OSAL_ERROR_UNSUPPORTED_OPTION = 29,
    OSAL_ERROR_UNSUPPORTED_FLAG = 30,
    OSAL_ERROR_OUT_OF_MEMORY = 31,
    OSAL_ERROR_LIST_NOT_EMPTY = 32,
    OSAL_ERROR_LIST_ITEM_NOT_UNIQUE = 33,
    OSAL_ERROR_TIMER_ACTIVE = 34,
    OSAL_ERROR_MESSAGE_NOT_ALLOCATED = 35,
    OSAL_ERROR_MATH_OVERFLOW = 36,
    OSAL_ERROR_MATH_DIVIDE_BY_ZERO = 37,
    OSAL_ERROR_TASK_MONITOR_REPORT_TIMEOUT = 38,
    OSAL_ERROR_TASK_MONITOR_STACK_EXCEEDED = 39,
    OSAL_ERROR_TASK_MONITOR_MEMORY_ALLOCATION_EXCEEDED = 40,
    OSAL_ERROR_TASK_MONITOR_CPU_UTILIZATION_EXCEEDED = 41,
    OSAL_ERROR_TASK_MONITOR_DEVICE_DRIVER_FAILURE = 42,
    OSAL_ERROR_UNKNOWN = 43
} OSAL_RETURN_CODE_ENUM;

// Number of defined return codes (0 .. OSAL_ERROR_UNKNOWN).
inline constexpr uint32_t OSAL_RETURN_CODE_COUNT = 44;

// ---------------------------------------------------------------------------------------------
// Task priorities
// ---------------------------------------------------------------------------------------------

// OSAL task priorities; only one task may hold LOWEST and one HIGHEST. INVALID ends the name table.
typedef enum
{
    OSAL_TASK_PRIORITY_LOWEST = 0,
    OSAL_TASK_PRIORITY_LOW = 1,
    OSAL_TASK_PRIORITY_MEDIUM = 2,
    OSAL_TASK_PRIORITY_HIGH = 3,
    OSAL_TASK_PRIORITY_HIGHEST = 4,
    OSAL_TASK_PRIORITY_INVALID = 5
} OSAL_TASK_PRIORITY_ENUM;

// ---------------------------------------------------------------------------------------------
// Object types and handles
// ---------------------------------------------------------------------------------------------

// The kinds of OSAL object; the value 8 is no type: validation reads it as "any type" and deletion
// writes it into a header just before the block is freed.
typedef enum
{
    OSAL_OBJECT_TYPE_TASK = 0,        // task
    OSAL_OBJECT_TYPE_QUEUE = 1,       // message queue
    OSAL_OBJECT_TYPE_SEM = 2,         // semaphore
    OSAL_OBJECT_TYPE_TIMER = 3,       // timer
    OSAL_OBJECT_TYPE_MEMORY = 4,      // named memory block
    OSAL_OBJECT_TYPE_LINKED_LIST = 5, // linked list
    OSAL_OBJECT_TYPE_BLOCK_POOL = 6,  // block pool
    OSAL_OBJECT_TYPE_CRC = 7,         // CRC calculator
    OSAL_OBJECT_TYPE_UNKNOWN = 8      // no type: any type on validation, deleted in a header
} OSAL_OBJECT_TYPE_ENUM;

// Number of real object types (0 .. OSAL_OBJECT_TYPE_CRC).
inline constexpr uint32_t OSAL_OBJECT_TYPE_COUNT = 8;

typedef void* OSAL_OBJECT;                  // the handle of every OSAL object (its header's address)
typedef OSAL_OBJECT OSAL_TASK_OBJECT;       // handle of a task
typedef OSAL_OBJECT OSAL_QUEUE_OBJECT;      // handle of a message queue
typedef OSAL_OBJECT OSAL_SEM_OBJECT;        // handle of a semaphore
typedef OSAL_OBJECT OSAL_TIMER_OBJECT;      // handle of a timer
typedef OSAL_OBJECT OSAL_LL_OBJECT;         // handle of a linked list
typedef OSAL_OBJECT OSAL_BLOCK_POOL_OBJECT; // handle of a block pool
typedef OSAL_OBJECT OSAL_CRC_OBJECT;        // handle of a CRC calculator

// The null handle.
#define OSAL_INVALID_OBJECT_HDL ((OSAL_OBJECT) nullptr)

// ---------------------------------------------------------------------------------------------
// Memory statistics
// ---------------------------------------------------------------------------------------------

// Counters of one allocation class; each update applies the change, then raises the highest and
// lowers the lowest field as needed.
typedef struct
{
    uint32_t un32CurrentBlocks; // blocks now allocated
    uint32_t un32HighestBlocks; // most blocks ever allocated at once
    uint32_t un32LowestBlocks;  // fewest blocks after an update (starts at 0xFFFFFFFF)
    uint32_t un32CurrentBytes;  // bytes now allocated
    uint32_t un32HighestBytes;  // most bytes ever allocated at once
    uint32_t un32LowestBytes;   // fewest bytes after an update (starts at 0xFFFFFFFF)
} OSAL_MEMORY_STATISTICS_STRUCT;

// ---------------------------------------------------------------------------------------------
// Start record
// ---------------------------------------------------------------------------------------------

struct OSAL_TASK_INFO_STRUCT; // the task-information record of the task family

// Register-drivers hook: registers the device drivers; FALSE makes the start fail.
typedef BOOLEAN (*OSAL_START_REGISTER_DRIVERS_HANDLER)(void* pvArg);
// Unregister-drivers hook, called at teardown.
typedef void (*OSAL_START_UNREGISTER_DRIVERS_HANDLER)(void* pvArg);
// Start handler: brings up the application; FALSE makes the start fail.
typedef BOOLEAN (*OSAL_START_HANDLER)(void* pvArg);
// Monitor error hook: an error code, the record of the task last examined, the hook argument.
typedef void (*OSAL_MONITOR_ERROR_HANDLER)(OSAL_RETURN_CODE_ENUM eErrorCode,
                                           const struct OSAL_TASK_INFO_STRUCT* psTaskInfo, void* pvArg);
// Monitor pass, start, stop and idle hooks.
typedef void (*OSAL_MONITOR_HANDLER)(void* pvArg);

// What the application hands to OSAL_bStart (13 words, in this order). Null function fields keep
// the defaults (register and start return TRUE, the others do nothing); a non-null function field
// brings its argument field along.
typedef struct
{
    OSAL_START_REGISTER_DRIVERS_HANDLER bRegisterDrivers;     // 1: registers the device drivers
    OSAL_START_UNREGISTER_DRIVERS_HANDLER vUnregisterDrivers; // 2: removes them at teardown
    void* pvRegisterDriversArg;                               // 3: argument of fields 1 and 2
    OSAL_START_HANDLER bStartHandler;                         // 4: brings up the application
    void* pvStartHandlerArg;                                  // 5: argument of field 4
    OSAL_MONITOR_ERROR_HANDLER vMonitorErrorHandler;          // 6: monitor error hook
    void* pvMonitorErrorHandlerArg;                           // 7: argument of field 6
    OSAL_MONITOR_HANDLER vMonitorHandler;                     // 8: called after each monitor wait
    void* pvMonitorHandlerArg;                                // 9: argument of field 8
    OSAL_MONITOR_HANDLER vMonitorStartHandler;                // 10: called when the monitor starts
    OSAL_MONITOR_HANDLER vMonitorStopHandler;                 // 11: called when the monitor ends
    OSAL_MONITOR_HANDLER vMonitorIdleHandler;                 // 12: called on a pass with no error
    void* pvMonitorStartStopIdleHandlerArg;                   // 13: argument of fields 10, 11, 12
} OSAL_START_STRUCT;

// ---------------------------------------------------------------------------------------------
// General operations
// ---------------------------------------------------------------------------------------------

// Returns 173. Nothing depends on the value.
uint32_t OSAL_un32GetConstant(void);

// Starts the OSAL on the calling thread: prepares the thread (round-robin priority, detached),
// runs the start sequence (core, drivers, time, file system, monitor, timer task, start handler).
// psStart may be null (all defaults). Returns FALSE when any step fails, after the full teardown;
// on success the calling thread ends once the start handler has returned TRUE, so the call never
// returns. The OSAL starts once per process.
BOOLEAN OSAL_bStart(const OSAL_START_STRUCT* psStart);

// Call every registered task's sleep / wakeup / shutdown handler with its argument.
// TRUE: the walk ended (or the list is empty). FALSE: there is no task list (OSAL not started).
BOOLEAN OSAL_bTasksNotifySleep(void);
BOOLEAN OSAL_bTasksNotifyWakeup(void);
BOOLEAN OSAL_bTasksNotifyShutdown(void);

// The process-wide recursive critical section of the port. Failures are reported, not returned.
void OSAL_vEnterCriticalSection(void);
void OSAL_vExitCriticalSection(void);

// Takes the core mutex, waiting forever.
// OSAL_SUCCESS: taken, or the core is not initialised yet (the lock is then a no-op).
// OSAL_ERROR: the take failed.
OSAL_RETURN_CODE_ENUM OSAL_eCoreLock(void);
// Gives the core mutex. Always OSAL_SUCCESS.
OSAL_RETURN_CODE_ENUM OSAL_eCoreUnlock(void);

// Holds the core mutex for one scope; bHeld() tells whether the take succeeded.
class OSAL_CoreLock
{
  public:
    OSAL_CoreLock() : m_bHeld(OSAL_eCoreLock() == OSAL_SUCCESS) {}
    ~OSAL_CoreLock()
    {
        if (m_bHeld)
        {
            (void)OSAL_eCoreUnlock();
        }
    }
    OSAL_CoreLock(const OSAL_CoreLock&) = delete;
    OSAL_CoreLock& operator=(const OSAL_CoreLock&) = delete;
    bool bHeld() const { return m_bHeld; }

  private:
    bool m_bHeld; // taken (or the core not yet initialised, where the lock is a no-op)
};

// CPU load in percent from the port's sampler; each output may be null.
// OSAL_SUCCESS: values stored. OSAL_ERROR_INVALID_INPUT: all three outputs null.
// OSAL_ERROR: no sample taken yet.
OSAL_RETURN_CODE_ENUM OSAL_eGetCpuUtilization(uint8_t* pun8Current, uint8_t* pun8Highest,
                                              uint8_t* pun8Lowest);
// Resets the highest and lowest loads. OSAL_SUCCESS.
OSAL_RETURN_CODE_ENUM OSAL_eResetCpuUtilization(void);

// The name of a return code; a value outside the table gives "OSAL_ERROR_UNKNOWN". Never null.
const char* OSAL_pacGetReturnCodeName(OSAL_RETURN_CODE_ENUM eCode);

// Stores 1, 24 and 1 in the non-null outputs and returns the version text.
const char* OSAL_pacGetVersion(uint8_t* pun8Major, uint8_t* pun8Minor, uint8_t* pun8Revision);

// Returns "Unknown".
const char* OSAL_pacGetOsName(void);

// ---------------------------------------------------------------------------------------------
// Family headers (each family adds its own line here)
// ---------------------------------------------------------------------------------------------

#include "osal/osal_mem.h"
#include "osal/osal_time.h"
#include "osal/osal_timer.h"
#include "osal/osal_ll.h"
#include "osal/osal_sem.h"
#include "osal/osal_queue.h"
#include "osal/osal_task.h"
#include "osal/osal_monitor.h"
#include "osal/osal_file.h"
#include "osal/osal_buffer.h"
#include "osal/osal_crc.h"
#include "osal/osal_fixed.h"
