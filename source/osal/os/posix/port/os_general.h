// General part of the POSIX port: the start of the OSAL's thread, the process-wide recursive
// critical section, the CPU-load sampler, the thread-specific key that finds a task's control
// block, the suspend/resume signal handlers, and the report of a failed system call.
#pragma once

#include <cstdint>

#include <csignal>

#include <pthread.h>

#include "osal/osal.h"

// ---------------------------------------------------------------------------------------------
// Constants
// ---------------------------------------------------------------------------------------------

// Round-robin priority of the thread that starts the OSAL.
inline constexpr int OS_START_THREAD_PRIORITY = 11;
// Signal that suspends a task (its handler waits for OS_RESUME_SIGNAL).
inline constexpr int OS_SUSPEND_SIGNAL = SIGUSR1;
// Signal that resumes a suspended task.
inline constexpr int OS_RESUME_SIGNAL = SIGUSR2;

// ---------------------------------------------------------------------------------------------
// Start
// ---------------------------------------------------------------------------------------------

// The start body run on the starting thread; TRUE when the OSAL is up.
typedef BOOLEAN (*OS_START_BODY)(void* pvArg);

// Prepares the calling thread and runs the start body on it: zeroes the port state, makes the
// recursive critical section, sets the thread to round-robin priority 11 (default scheduling when
// the host refuses, said once on standard error) and detaches it, makes the thread-specific key,
// installs the suspend (SIGUSR1) and resume (SIGUSR2) handlers, runs the body. Returns FALSE when a
// step or the body fails; when the body returns TRUE the calling thread ends (pthread_exit).
BOOLEAN OS_bStart(OS_START_BODY bStartBody, void* pvArg);

// Applies round-robin scheduling at a priority to a thread. When the host refuses real-time
// scheduling (EPERM, ENOTSUP, EINVAL) the thread keeps default scheduling, the fallback is said
// once per process on standard error, and the result is still OSAL_SUCCESS. Other failures are
// reported and give OSAL_ERROR.
OSAL_RETURN_CODE_ENUM OS_eSetRoundRobin(pthread_t tThread, int iPriority);

// Says once per process, on standard error, that real-time scheduling is not available.
void OS_vSchedulingFallbackNotice(int iErrno);

// TRUE once a host refusal of real-time scheduling has been seen.
BOOLEAN OS_bSchedulingFallback(void);

// ---------------------------------------------------------------------------------------------
// Thread-specific key
// ---------------------------------------------------------------------------------------------

// Destructor of the values stored under the task key (a task's control block).
typedef void (*OS_THREAD_KEY_DESTRUCTOR)(void* pvValue);

// The task section installs the destructor that frees a control block when its thread ends.
void OS_vSetThreadKeyDestructor(OS_THREAD_KEY_DESTRUCTOR vDestructor);
// The key made by the start. FALSE in *pbValid (when given) before the start made it.
pthread_key_t OS_tThreadKey(BOOLEAN* pbValid);

// ---------------------------------------------------------------------------------------------
// Critical section
// ---------------------------------------------------------------------------------------------

// Lock and unlock the process-wide recursive mutex; failures are reported and otherwise ignored.
// Before the start has made the mutex, both do nothing.
void OS_vEnterCriticalSection(void);
void OS_vExitCriticalSection(void);

// ---------------------------------------------------------------------------------------------
// CPU load
// ---------------------------------------------------------------------------------------------

// Reads the loads in percent (each output may be null).
// OSAL_SUCCESS: read. OSAL_ERROR: no sample taken yet.
OSAL_RETURN_CODE_ENUM OS_eCpuLoadGet(uint8_t* pun8Current, uint8_t* pun8Highest, uint8_t* pun8Lowest);
// Clears the load record.
void OS_vCpuLoadReset(void);
// Takes a sample; the first call only marks the record initialised.
void OS_vCpuLoadSample(void);

// ---------------------------------------------------------------------------------------------
// Error reports
// ---------------------------------------------------------------------------------------------

// Reports a failed call: "Error! <call>() at "<file>":<line>: <strerror(errno)>" through the
// library's print function on its output stream record (which writes to standard error).
void OS_vReportError(const char* pacCall, const char* pacFile, int iLine, int iErrno);

// Reports a failed call at the current source position.
#define OS_REPORT_ERROR(pacCall, iErrno) OS_vReportError((pacCall), __FILE__, __LINE__, (iErrno))

// Writes a formatted diagnostic line the same way (a report failing inside is dropped).
void OS_vPrintError(const char* pacFormat, ...) __attribute__((format(printf, 1, 2)));
