// Shared by the task, queue, semaphore and monitor tests: starts the OSAL once per process from a
// plain thread (the start detaches and ends its thread), waits for conditions, and measures time.
#pragma once

#include <atomic>
#include <chrono>
#include <thread>

#include <pthread.h>

#include "osal/os/posix/port/os_syscalls.h"
#include "osal/osal.h"

namespace kernel_test
{

inline std::atomic<bool> gbOsalStarted{false};
inline OSAL_START_STRUCT gsStartRecord = {};

inline BOOLEAN bStartHandler(void*)
{
    gbOsalStarted.store(true);
    return TRUE;
}

// The start ends its thread through the seam's pthread_exit, a plain function pointer, so the
// sanitizer is not told that the thread's frames are gone; a direct call of the no-return function
// from instrumented code tells it (without it, the thread's exit trips over stale stack poison).
[[noreturn]] inline void vThreadExit(void* pvResult)
{
    pthread_exit(pvResult);
}

inline void* pvStartThread(void*)
{
    OS_gsSyscalls.pthread_exit.store(vThreadExit);
    gsStartRecord.bStartHandler = bStartHandler;
    (void)OSAL_bStart(&gsStartRecord);
    return nullptr;
}

template <typename Pred> bool bWaitFor(Pred fDone, int iMs = 5000)
{
    const auto tEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(iMs);
    while (!fDone())
    {
        if (std::chrono::steady_clock::now() > tEnd)
        {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Starts the OSAL (once per process) with the monitor hooks of psHooks (fields 6-13; may be null).
inline bool bOsalStart(const OSAL_START_STRUCT* psHooks = nullptr)
{
    if (gbOsalStarted.load())
    {
        return true;
    }
    if (psHooks != nullptr)
    {
        gsStartRecord = *psHooks;
    }
    pthread_t tThread;
    if (pthread_create(&tThread, nullptr, pvStartThread, nullptr) != 0)
    {
        return false;
    }
    return bWaitFor([] { return gbOsalStarted.load(); });
}

// Milliseconds since a steady-clock point.
inline int64_t n64MsSince(std::chrono::steady_clock::time_point tStart)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - tStart)
        .count();
}

} // namespace kernel_test
