// Time section of the POSIX port: the monotonic clock that the OSAL's uptime, wall-clock time and
// timers count on. It reads its own entry of the fault seam (uptime_clock_gettime), so a test can
// move the OSAL's notion of time without touching the clock that timed waits use.
#pragma once

#include <cstdint>

#include "osal/osal.h"

// ---------------------------------------------------------------------------------------------
// Monotonic time
// ---------------------------------------------------------------------------------------------

// Seconds and milliseconds (0-999) of a clock that never jumps; either output may be null.
// Returns OSAL_SUCCESS; OSAL_ERROR when the clock cannot be read (the failure is reported and the
// outputs are left alone).
OSAL_RETURN_CODE_ENUM OS_eTimeMonotonic(uint32_t* pun32Seconds, uint16_t* pun16Milliseconds);
