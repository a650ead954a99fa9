// The task monitor: the OSAL's "Monitor Task" that, every 500 ms, counts down the registered
// tasks' heartbeats, watches process memory against 70 % of the limit and the CPU load, and
// reports every finding (and each error posted with OSAL_vReportError) once through the start
// record's error hook. It takes no action against a task.
#pragma once

#include <cstdint>

#include "osal/osal.h"

// ---------------------------------------------------------------------------------------------
// Constants
// ---------------------------------------------------------------------------------------------

// Stack bytes of "Monitor Task".
inline constexpr uint32_t OSAL_MONITOR_STACK_SIZE = 1536;
// Milliseconds between two monitor passes.
inline constexpr uint32_t OSAL_MONITOR_PASS_MS = 500;
// Percentages above which memory use, stack use and CPU load are reported.
inline constexpr uint32_t OSAL_MONITOR_MEMORY_PERCENT = 70;
inline constexpr uint32_t OSAL_MONITOR_STACK_PERCENT = 70;
inline constexpr uint32_t OSAL_MONITOR_CPU_PERCENT = 70;

// ---------------------------------------------------------------------------------------------
// Operations
// ---------------------------------------------------------------------------------------------

// Posts an error code for the monitor; it is delivered through the error hook on the next pass
// that has no finding of its own. The last posted code wins.
void OSAL_vReportError(OSAL_RETURN_CODE_ENUM eErrorCode);

// Start-sequence step: creates "Monitor Task" at a priority with the monitor hooks of a start
// record (fields 6-13; the record must outlive the monitor) and waits until it runs. Once per
// process.
// OSAL_SUCCESS: running.
// OSAL_ERROR: installed before, or the task could not set itself up.
// Other codes: those of the semaphore or task create.
OSAL_RETURN_CODE_ENUM OSAL_eMonitorInstall(OSAL_TASK_PRIORITY_ENUM ePriority,
                                           const OSAL_START_STRUCT* psHooks);

// Teardown step: asks the monitor to end (OSAL_eTaskDelete, which runs its shutdown handler) and
// waits until its task has gone, so what it uses may be freed. Tolerates a monitor never installed.
void OSAL_vMonitorUninstall(void);

// ---------------------------------------------------------------------------------------------
// OSAL-internal
// ---------------------------------------------------------------------------------------------

// The "Task Monitor" list while the monitor runs, else null (the task family adds and removes
// registered tasks' entries).
OSAL_LL_OBJECT OSAL_hMonitorList(void);
