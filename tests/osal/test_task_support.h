// Shared by the task, queue, semaphore and monitor tests: starts the OSAL once per process from a
// plain thread (the start detaches and ends its thread), waits for conditions, sees a thread
// blocked inside an OSAL wait, and measures time.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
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

// Sees threads blocked inside an OSAL wait. Every blocking OSAL call (semaphore takes, and so
// object locks, queue gets, message and block allocations, buffer reads, closes waiting for users)
// ends in the port's condition wait, reached through the system-call seam; for the guard's
// lifetime both condition waits and both wake-ups go through counting stand-ins. A thread that
// calls vWatchThisThread is counted while it is inside a wait: it holds the semaphore's mutex
// until the wait releases it, so once the count shows it, a give can only reach it in its wait.
// Wake-ups are counted for the condition a watched thread last waited on, so a test can also tell
// that a call gave nothing to the waiter. One guard at a time.
class BlockedWaits
{
  public:
    BlockedWaits()
    {
        s_un32Inside.store(0);
        s_un32Wakeups.store(0);
        s_pvCondition.store(nullptr);
        // The entries in effect first: a thread may reach a stand-in before its swap returns.
        s_pfnWait.store(OS_gsSyscalls.pthread_cond_wait.load());
        s_pfnTimedWait.store(OS_gsSyscalls.pthread_cond_timedwait.load());
        s_pfnSignal.store(OS_gsSyscalls.pthread_cond_signal.load());
        s_pfnBroadcast.store(OS_gsSyscalls.pthread_cond_broadcast.load());
        s_pfnWait.store(OS_gsSyscalls.pthread_cond_wait.exchange(&iWait));
        s_pfnTimedWait.store(OS_gsSyscalls.pthread_cond_timedwait.exchange(&iTimedWait));
        s_pfnSignal.store(OS_gsSyscalls.pthread_cond_signal.exchange(&iSignal));
        s_pfnBroadcast.store(OS_gsSyscalls.pthread_cond_broadcast.exchange(&iBroadcast));
    }
    ~BlockedWaits()
    {
        // The stand-ins stay callable: a thread still inside one returns through it.
        OS_gsSyscalls.pthread_cond_wait.store(s_pfnWait.load());
        OS_gsSyscalls.pthread_cond_timedwait.store(s_pfnTimedWait.load());
        OS_gsSyscalls.pthread_cond_signal.store(s_pfnSignal.load());
        OS_gsSyscalls.pthread_cond_broadcast.store(s_pfnBroadcast.load());
        vWatchThisThread(false);
    }
    BlockedWaits(const BlockedWaits&) = delete;
    BlockedWaits& operator=(const BlockedWaits&) = delete;

    // Counts the calling thread's waits from now on (or no longer).
    static void vWatchThisThread(bool bWatch = true) { tbWatched = bWatch; }

    // Waits up to iMs until at least un32Threads watched threads are inside a wait.
    bool bBlocked(uint32_t un32Threads = 1, int iMs = 5000) const;

    // Watched threads inside a wait now.
    uint32_t un32Blocked() const { return s_un32Inside.load(); }

    // Wake-ups (signals and broadcasts) sent to the condition a watched thread last waited on.
    uint32_t un32Wakeups() const { return s_un32Wakeups.load(); }

  private:
    static int iWait(pthread_cond_t* psCondition, pthread_mutex_t* psMutex)
    {
        if (!tbWatched)
        {
            return s_pfnWait.load()(psCondition, psMutex);
        }
        vEnter(psCondition);
        const int iResult = s_pfnWait.load()(psCondition, psMutex);
        s_un32Inside.fetch_sub(1);
        return iResult;
    }
    static int iTimedWait(pthread_cond_t* psCondition, pthread_mutex_t* psMutex,
                          const struct timespec* psUntil)
    {
        if (!tbWatched)
        {
            return s_pfnTimedWait.load()(psCondition, psMutex, psUntil);
        }
        vEnter(psCondition);
        const int iResult = s_pfnTimedWait.load()(psCondition, psMutex, psUntil);
        s_un32Inside.fetch_sub(1);
        return iResult;
    }
    static int iSignal(pthread_cond_t* psCondition)
    {
        vCountWakeup(psCondition);
        return s_pfnSignal.load()(psCondition);
    }
    static int iBroadcast(pthread_cond_t* psCondition)
    {
        vCountWakeup(psCondition);
        return s_pfnBroadcast.load()(psCondition);
    }
    static void vEnter(pthread_cond_t* psCondition)
    {
        s_pvCondition.store(psCondition);
        s_un32Inside.fetch_add(1);
    }
    static void vCountWakeup(pthread_cond_t* psCondition)
    {
        if (psCondition == s_pvCondition.load())
        {
            s_un32Wakeups.fetch_add(1);
        }
    }

    static inline thread_local bool tbWatched = false;       // this thread's waits are counted
    static inline std::atomic<uint32_t> s_un32Inside{0};     // watched threads inside a wait
    static inline std::atomic<uint32_t> s_un32Wakeups{0};    // wake-ups of s_pvCondition
    static inline std::atomic<void*> s_pvCondition{nullptr}; // last condition a watched thread waited on
    static inline std::atomic<int (*)(pthread_cond_t*, pthread_mutex_t*)> s_pfnWait{
        nullptr}; // the real entries
    static inline std::atomic<int (*)(pthread_cond_t*, pthread_mutex_t*, const struct timespec*)>
        s_pfnTimedWait{nullptr};
    static inline std::atomic<int (*)(pthread_cond_t*)> s_pfnSignal{nullptr};
    static inline std::atomic<int (*)(pthread_cond_t*)> s_pfnBroadcast{nullptr};
};

inline bool BlockedWaits::bBlocked(uint32_t un32Threads, int iMs) const
{
    return bWaitFor([&] { return s_un32Inside.load() >= un32Threads; }, iMs);
}

// Milliseconds since a steady-clock point.
inline int64_t n64MsSince(std::chrono::steady_clock::time_point tStart)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - tStart)
        .count();
}

} // namespace kernel_test
