// The port's semaphores: a mutex and a condition variable on the monotonic clock with a count,
// a maximum, a waiter count and a deleted flag. Binary semaphores are the same thing with a
// maximum of 1 and no owner, so any thread may give them and timed takes use the monotonic clock.
//
// A semaphore may be bound to an OSAL statistics record at creation; the port then keeps that
// record's counters under the semaphore's own mutex, in the same critical region as the count.
#pragma once

#include <cstdint>
#include <ctime>

#include "osal/osal.h"
#include "osal/osal_sem.h"

// ---------------------------------------------------------------------------------------------
// Types
// ---------------------------------------------------------------------------------------------

// A port semaphore ("OS:Sem Object"); its layout is private to the port.
struct OS_SEM_STRUCT;

// ---------------------------------------------------------------------------------------------
// Operations
// ---------------------------------------------------------------------------------------------

// Creates a semaphore. Counting mode needs maximum >= initial (and maximum > 0); binary mode
// (option bit 0) needs maximum 1 and initial at most 1; initial 0 creates it taken. psRecord,
// when not null, is the statistics record the port keeps up to date under its mutex (its
// current, lowest and highest counts are set to the initial value here).
// OSAL_SUCCESS: *ppsSem holds the semaphore.
// OSAL_ERROR_INVALID_POINTER: null output.
// OSAL_ERROR_INVALID_INPUT: counts or options refused.
// OSAL_ERROR_OUT_OF_MEMORY: no memory for the record.
// OSAL_ERROR: a mutex, condition or attribute call failed (reported).
OSAL_RETURN_CODE_ENUM OS_eSemCreate(OS_SEM_STRUCT** ppsSem, const char* pacName, uint32_t un32Initial,
                                    uint32_t un32Max, uint32_t un32Options, OSAL_SEM_INFO_STRUCT* psRecord);

// Deletes a semaphore: marks it deleted, wakes every waiter (they return OSAL_ERROR), waits
// until all of them have left, then destroys and frees it.
// OSAL_SUCCESS: freed.
// OSAL_ERROR_INVALID_POINTER: null semaphore.
// OSAL_ERROR: its mutex could not be locked (reported; nothing freed).
OSAL_RETURN_CODE_ENUM OS_eSemDelete(OS_SEM_STRUCT* psSem);

// Gives a semaphore: below the maximum the count rises and one waiter is woken.
// *pbAtMaximum (may be null) tells whether the count was already at its maximum.
// OSAL_SUCCESS: given.
// OSAL_ERROR: at the maximum (nothing changed), deleted, or the mutex failed (reported).
// OSAL_ERROR_INVALID_POINTER: null semaphore.
OSAL_RETURN_CODE_ENUM OS_eSemGive(OS_SEM_STRUCT* psSem, BOOLEAN* pbAtMaximum);

// Takes a semaphore: negative n32Timeout waits forever, 0 polls, positive waits to an absolute
// monotonic deadline (now + timeout), resuming after spurious wake-ups until the deadline.
// OSAL_SUCCESS: taken.
// OSAL_SEM_NOT_AVAILABLE: a poll found count 0.
// OSAL_TIMEOUT: the deadline passed.
// OSAL_ERROR: the semaphore was deleted while waiting, or a mutex/condition call failed.
// OSAL_ERROR_INVALID_POINTER: null semaphore.
OSAL_RETURN_CODE_ENUM OS_eSemTake(OS_SEM_STRUCT* psSem, int32_t n32Timeout);

// Copies the bound statistics record under the semaphore's mutex.
// OSAL_SUCCESS: copied. OSAL_ERROR_INVALID_POINTER: null argument or no record bound.
// OSAL_ERROR: the mutex failed.
OSAL_RETURN_CODE_ENUM OS_eSemRecordGet(OS_SEM_STRUCT* psSem, OSAL_SEM_INFO_STRUCT* psCopy);

// The monotonic deadline n32Milliseconds (>= 0) from now. FALSE when the clock cannot be read.
BOOLEAN OS_bSemDeadline(int32_t n32Milliseconds, struct timespec* psDeadline);
