// The port's tasks: POSIX threads with round-robin priorities 8-12 (default scheduling when the
// host refuses real time), a control block found through the thread-specific key, suspend and
// resume by signals, delays on the monotonic clock, and a start gate that holds a new thread
// until its creator has finished recording it.
#pragma once

#include <cstddef>
#include <cstdint>

#include <pthread.h>

#include "osal/osal.h"
#include "osal/osal_task.h"

// ---------------------------------------------------------------------------------------------
// Constants
// ---------------------------------------------------------------------------------------------

// Stack sizes: requests below this get OS_TASK_STACK_SMALL; others are rounded up to a multiple
// of OS_TASK_STACK_ALIGN and OS_TASK_STACK_EXTRA is added.
inline constexpr uint32_t OS_TASK_STACK_SMALL_LIMIT = 256;
inline constexpr uint32_t OS_TASK_STACK_SMALL = 4352;
inline constexpr uint32_t OS_TASK_STACK_ALIGN = 4;
inline constexpr uint32_t OS_TASK_STACK_EXTRA = 4096;
// The host thread's stack is never smaller than this (the host refuses tiny stacks).
inline constexpr size_t OS_TASK_HOST_STACK_MIN = 64 * 1024;
// Guard bytes below each thread's stack.
inline constexpr size_t OS_TASK_GUARD_BYTES = 4096;
// Round-robin priority of OSAL priority 0; OSAL priority p runs at this + p.
inline constexpr int OS_TASK_RR_PRIORITY_BASE = 8;
// Longest delay in milliseconds.
inline constexpr uint32_t OS_TASK_DELAY_MAX_MS = 999999999;
// Longest thread name the host accepts, without the NUL.
inline constexpr size_t OS_TASK_NAME_MAX = 15;
// Name of a thread whose task has none.
inline constexpr const char* OS_TASK_UNNAMED = "Unnamed OSAL Thread";

// ---------------------------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------------------------

// A thread's control block ("OS:ThreadCtrlBlk"); private to the port.
struct OS_TASK_CONTROL_STRUCT;

// Stack figures of a thread.
struct OS_TASK_STACK_INFO_STRUCT
{
    uint32_t un32StackSize;  // bytes of the thread's stack
    uint32_t un32HighestUse; // highest use in bytes (this port reports the size)
    uint8_t un8UsePercent;   // use in percent (this port measures none: 0)
    uint32_t un32Used;       // bytes in use (0)
};

// ---------------------------------------------------------------------------------------------
// Pure figures
// ---------------------------------------------------------------------------------------------

// The stack size the port records for a request.
constexpr uint32_t OS_un32TaskStackSize(uint32_t un32Requested)
{
    if (un32Requested < OS_TASK_STACK_SMALL_LIMIT)
    {
        return OS_TASK_STACK_SMALL;
    }
    const uint64_t un64Rounded = (static_cast<uint64_t>(un32Requested) + OS_TASK_STACK_ALIGN - 1) /
                                 OS_TASK_STACK_ALIGN * OS_TASK_STACK_ALIGN;
    const uint64_t un64Size = un64Rounded + OS_TASK_STACK_EXTRA;
    return un64Size > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(un64Size);
}

// The stack the host thread actually gets.
constexpr size_t OS_tTaskHostStackSize(uint32_t un32Requested)
{
    const size_t tSize = OS_un32TaskStackSize(un32Requested);
    return tSize < OS_TASK_HOST_STACK_MIN ? OS_TASK_HOST_STACK_MIN : tSize;
}

// The round-robin priority of an OSAL priority, or -1 for a value outside 0-4.
constexpr int OS_iTaskRoundRobinPriority(uint32_t un32Priority)
{
    return un32Priority <= static_cast<uint32_t>(OSAL_TASK_PRIORITY_HIGHEST)
               ? OS_TASK_RR_PRIORITY_BASE + static_cast<int>(un32Priority)
               : -1;
}

// Copies a task name cut to the host's limit (null: OS_TASK_UNNAMED) into a buffer of at least
// OS_TASK_NAME_MAX + 1 bytes.
void OS_vTaskThreadName(const char* pacName, char* pacOut);

// ---------------------------------------------------------------------------------------------
// Operations
// ---------------------------------------------------------------------------------------------

// Starts a detached thread that waits at its start gate, then runs tnEntry(pvArg). hTask is the
// OSAL task object the control block records. Options are ignored.
// OSAL_SUCCESS: *ppsControl holds the thread's control block (open its gate next).
// OSAL_ERROR_INVALID_POINTER: null output or entry.
// OSAL_ERROR_INVALID_PRIORITY: priority outside 0-4 (no thread made).
// OSAL_ERROR_OUT_OF_MEMORY: no control block or name copy.
// OSAL_ERROR: the attributes or the thread could not be made (reported).
OSAL_RETURN_CODE_ENUM OS_eTaskCreate(OSAL_TASK_OBJECT hTask, OS_TASK_CONTROL_STRUCT** ppsControl,
                                     const char* pacName, OSAL_TASK_HANDLER tnEntry, void* pvArg,
                                     uint32_t un32StackSize, uint32_t un32Priority, uint32_t un32Options);

// Lets a new thread run its entry (the creator has recorded it).
void OS_vTaskStartGateOpen(OS_TASK_CONTROL_STRUCT* psControl);

// Clears the control block's OSAL task object (the task's object is about to go).
// OSAL_SUCCESS: cleared. OSAL_ERROR_INVALID_POINTER: null control block.
OSAL_RETURN_CODE_ENUM OS_eTaskDetach(OS_TASK_CONTROL_STRUCT* psControl);

// Sends the suspend / resume signal to the thread.
// OSAL_SUCCESS: sent. OSAL_ERROR_INVALID_POINTER: null control block.
// OSAL_ERROR: the signal handlers are not installed (OSAL not started), or the signal failed.
OSAL_RETURN_CODE_ENUM OS_eTaskSuspend(OS_TASK_CONTROL_STRUCT* psControl);
OSAL_RETURN_CODE_ENUM OS_eTaskResume(OS_TASK_CONTROL_STRUCT* psControl);

// Sleeps to the absolute monotonic deadline now + ms (at most OS_TASK_DELAY_MAX_MS), resuming
// after signals. OSAL_SUCCESS; OSAL_ERROR when the clock fails (reported).
OSAL_RETURN_CODE_ENUM OS_eTaskDelay(uint32_t un32Milliseconds);

// Gives up the processor. OSAL_SUCCESS; OSAL_ERROR when the host refuses.
OSAL_RETURN_CODE_ENUM OS_eTaskYield(void);

// Sets the thread's priority to the mapped round-robin priority, keeping its policy; a thread on
// default scheduling (host refusal) keeps running as it is.
// OSAL_SUCCESS: set. OSAL_ERROR_INVALID_PRIORITY: priority outside 0-4.
// OSAL_ERROR_INVALID_POINTER: null control block. OSAL_ERROR: the host call failed (reported).
OSAL_RETURN_CODE_ENUM OS_eTaskChangePriority(OS_TASK_CONTROL_STRUCT* psControl, uint32_t un32Priority);

// The calling thread's OSAL task object, or null for a thread the port did not create.
OSAL_TASK_OBJECT OS_hTaskCurrent(void);

// Stack figures of a thread.
// OSAL_SUCCESS: filled. OSAL_ERROR_INVALID_INPUT: null control block or null record.
OSAL_RETURN_CODE_ENUM OS_eTaskStackInfo(OS_TASK_CONTROL_STRUCT* psControl, OS_TASK_STACK_INFO_STRUCT* psInfo);

// The calling thread's native handle. TRUE; FALSE for a null output.
BOOLEAN OS_bTaskNative(pthread_t* ptThread);

// The calling thread's 32-bit kernel thread id (asked of the system once per thread; a forked
// child asks again).
uint32_t OS_un32TaskThreadId(void);

// Slot that answers 0.
uint32_t OS_un32TaskReserved(void);

// Serialises task creation and priority changes (the one-holder rule). Not recursive.
void OS_vTaskCreationLock(void);
void OS_vTaskCreationUnlock(void);
