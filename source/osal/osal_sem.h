// Semaphores of the OSAL: counting semaphores with a maximum, optionally binary (maximum 1).
// They are the OSAL's only blocking primitive; object locks, install handshakes and queues are
// built on them. Binary semaphores have no owner: any thread may give one, whoever took it.
//
// The statistics record is kept under the semaphore's own lock together with the count, so the
// give-at-maximum test and the counters can never disagree with the count the waiters see.
#pragma once

#include <cstdint>

// ---------------------------------------------------------------------------------------------
// Record (ahead of the umbrella header, which gathers the families that use it)
// ---------------------------------------------------------------------------------------------

// The body of a semaphore object; OSAL_eSemGetInfo copies it whole (eight unsigned 32-bit words).
struct OSAL_SEM_INFO_STRUCT
{
    uint32_t un32MaxCount;          // maximum count
    uint32_t un32Options;           // OSAL_SEM_OPTION_* bits
    uint32_t un32CurrentCount;      // current count
    uint32_t un32LowestCount;       // lowest count seen
    uint32_t un32HighestCount;      // highest count seen
    uint32_t un32NotAvailableCount; // takes that failed with OSAL_SEM_NOT_AVAILABLE
    uint32_t un32TimeoutCount;      // takes that failed with OSAL_TIMEOUT
    uint32_t un32TakeCount;         // takes attempted
};

static_assert(sizeof(OSAL_SEM_INFO_STRUCT) == 32, "the semaphore record is eight 32-bit words");

#include "osal/osal.h"

// ---------------------------------------------------------------------------------------------
// Options
// ---------------------------------------------------------------------------------------------

// Option bit 0: binary mode (the maximum must be 1). No other bit is accepted.
inline constexpr uint32_t OSAL_SEM_OPTION_BINARY = 0x01;
// Every option bit a semaphore accepts.
inline constexpr uint32_t OSAL_SEM_OPTIONS_ALL = OSAL_SEM_OPTION_BINARY;

// Time-out values of OSAL_eSemTake (and of every OSAL wait).
inline constexpr int32_t OSAL_OBJ_TIMEOUT_INFINITE = -1; // wait forever (any negative value)
inline constexpr int32_t OSAL_OBJ_TIMEOUT_NONE = 0;      // try once

// ---------------------------------------------------------------------------------------------
// Operations
// ---------------------------------------------------------------------------------------------

// Creates a semaphore; the count starts at the initial value (binary with initial 0: created
// taken). *phSem is cleared first.
// OSAL_SUCCESS: *phSem holds the new semaphore.
// OSAL_ERROR_INVALID_POINTER: null output or null name.
// OSAL_ERROR_UNSUPPORTED_OPTION: options other than 0 and OSAL_SEM_OPTION_BINARY.
// OSAL_ERROR_INVALID_INPUT: maximum 0, initial above maximum, or binary with a maximum other than 1.
// OSAL_ERROR_OUT_OF_MEMORY: no memory for the object or the port semaphore.
// OSAL_ERROR: the port could not make its mutex or condition variable.
OSAL_RETURN_CODE_ENUM OSAL_eSemCreate(OSAL_SEM_OBJECT* phSem, const char* pacName, uint32_t un32InitialValue,
                                      uint32_t un32MaxValue, uint32_t un32Options);

// Deletes a semaphore. Tasks waiting on it wake with OSAL_ERROR; the delete returns once they
// have left it.
// OSAL_SUCCESS: deleted.
// OSAL_ERROR_INVALID_HANDLE: not a semaphore.
// OSAL_ERROR: the port semaphore could not be deleted (the object is kept).
// Other codes: those of the generic object delete.
OSAL_RETURN_CODE_ENUM OSAL_eSemDelete(OSAL_SEM_OBJECT hSem);

// Gives a semaphore: the count rises by one and one waiter wakes. At the maximum nothing changes.
// OSAL_SUCCESS: given, or already at the maximum.
// OSAL_ERROR_INVALID_HANDLE: not a semaphore.
// OSAL_ERROR: the port's lock failed.
OSAL_RETURN_CODE_ENUM OSAL_eSemGive(OSAL_SEM_OBJECT hSem);

// Takes a semaphore. n32Timeout: negative waits forever, 0 tries once, positive waits up to that
// many milliseconds on the monotonic clock (to an absolute deadline, whatever signals arrive).
// OSAL_SUCCESS: taken.
// OSAL_SEM_NOT_AVAILABLE: count 0 on a try (timeout 0).
// OSAL_TIMEOUT: the time ran out.
// OSAL_ERROR_INVALID_HANDLE: not a semaphore.
// OSAL_ERROR: the semaphore was deleted while waiting, or the port's lock failed.
OSAL_RETURN_CODE_ENUM OSAL_eSemTake(OSAL_SEM_OBJECT hSem, int32_t n32Timeout);

// Always null: semaphores are not looked up by name.
OSAL_SEM_OBJECT OSAL_hSemGetHandleByName(const char* pacName);

// Copies the semaphore's record, taken under its lock.
// OSAL_SUCCESS: copied.
// OSAL_ERROR_INVALID_POINTER: null output.
// OSAL_ERROR_INVALID_HANDLE: not a semaphore.
// OSAL_ERROR: the port's lock failed.
OSAL_RETURN_CODE_ENUM OSAL_eSemGetInfo(OSAL_SEM_OBJECT hSem, OSAL_SEM_INFO_STRUCT* psInfo);

// Always OSAL_ERROR_UNSUPPORTED_API.
OSAL_RETURN_CODE_ENUM OSAL_eSemList(void);
