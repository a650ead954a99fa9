// Time section of the POSIX port: the monotonic clock.
#include "osal/os/posix/port/os_time_.h"

#include <cerrno>
#include <ctime>

#include "osal/os/posix/port/os_syscalls.h"

#include "osal/os/posix/port/os_general.h"

// =============================================================================================
// Monotonic time
// =============================================================================================

namespace
{
constexpr long NANOSECONDS_PER_MILLISECOND = 1000000L;
} // namespace

OSAL_RETURN_CODE_ENUM OS_eTimeMonotonic(uint32_t* pun32Seconds, uint16_t* pun16Milliseconds)
{
    struct timespec sNow = {};
    if (OS_SYS(uptime_clock_gettime)(CLOCK_MONOTONIC, &sNow) != 0)
    {
        OS_REPORT_ERROR("clock_gettime", errno);
        return OSAL_ERROR;
    }
    if (pun32Seconds != nullptr)
    {
        // The OSAL counts its time in unsigned 32-bit seconds; the wrap after 136 years is harmless.
        *pun32Seconds = static_cast<uint32_t>(sNow.tv_sec);
    }
    if (pun16Milliseconds != nullptr)
    {
        *pun16Milliseconds = static_cast<uint16_t>(sNow.tv_nsec / NANOSECONDS_PER_MILLISECOND);
    }
    return OSAL_SUCCESS;
}
