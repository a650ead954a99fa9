// Thread control on POSIX threads.

#include "marlent/CWQThreadCtrl.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <sched.h>
#include <vector>

// ------------------------------------------------------------------------------------------------
// State
// ------------------------------------------------------------------------------------------------

namespace
{

// Threads started here and not yet ended. A thread removes itself under the lock before it ends,
// so a thread found in the list cannot be gone while the lock is held: naming it is safe.
struct LiveThreads
{
    std::mutex lock;                // guards threads
    std::vector<pthread_t> threads; // running threads started by startThread
};

// Never destroyed: detached threads leave the list while the process exits.
LiveThreads& liveThreads()
{
    static LiveThreads* const s_live = new LiveThreads;
    return *s_live;
}

// Said once, the first time the host refuses round-robin scheduling.
std::atomic<bool> s_saidNoPriority{false};

// What the new thread needs to start.
struct StartRecord
{
    CWQThreadCtrl::IRunnable* runnable; // the body
    std::mutex gate;                    // held by the creator until the thread is in the list
};

void* threadEntry(void* argument)
{
    StartRecord* start = static_cast<StartRecord*>(argument);
    CWQThreadCtrl::IRunnable* runnable = start->runnable;
    {
        // Wait for the creator to list this thread.
        std::lock_guard<std::mutex> gate(start->gate);
    }
    delete start;
    runnable->run();
    LiveThreads& live = liveThreads();
    std::lock_guard<std::mutex> guard(live.lock);
    const pthread_t self = pthread_self();
    for (auto it = live.threads.begin(); it != live.threads.end(); ++it)
    {
        if (pthread_equal(*it, self) != 0)
        {
            live.threads.erase(it);
            break;
        }
    }
    return nullptr;
}

int createThread(pthread_t* thread, bool joinable, int priority, size_t stackSize, StartRecord* start,
                 bool withPriority)
{
    pthread_attr_t attr;
    int rc = pthread_attr_init(&attr);
    if (rc != 0)
    {
        return rc;
    }
    rc = pthread_attr_setdetachstate(&attr, joinable ? PTHREAD_CREATE_JOINABLE : PTHREAD_CREATE_DETACHED);
    if (rc == 0 && stackSize != CWQThreadCtrl::DEFAULTSTACKSIZE)
    {
        rc = pthread_attr_setstacksize(
            &attr, stackSize < CWQThreadCtrl::MINSTACKSIZE ? CWQThreadCtrl::MINSTACKSIZE : stackSize);
    }
    if (rc == 0 && withPriority)
    {
        struct sched_param param
        {
        };
        param.sched_priority = priority;
        rc = pthread_attr_setinheritsched(&attr, PTHREAD_EXPLICIT_SCHED);
        if (rc == 0)
        {
            rc = pthread_attr_setschedpolicy(&attr, SCHED_RR);
        }
        if (rc == 0)
        {
            rc = pthread_attr_setschedparam(&attr, &param);
        }
    }
    if (rc == 0)
    {
        rc = pthread_create(thread, &attr, threadEntry, start);
    }
    pthread_attr_destroy(&attr);
    return rc;
}

} // namespace

// ------------------------------------------------------------------------------------------------
// Operations
// ------------------------------------------------------------------------------------------------

CWQThreadCtrl::IRunnable::~IRunnable() = default;

CWQThreadCtrl::ThreadId CWQThreadCtrl::startThread(IRunnable* runnable, bool joinable, int priority,
                                                   size_t stackSize)
{
    ThreadId id{};
    id.bStarted = false;
    const bool withPriority = priority != DEFAULTPRIORITY;
    if (runnable == nullptr || (withPriority && (priority < sched_get_priority_min(SCHED_RR) ||
                                                 priority > sched_get_priority_max(SCHED_RR))))
    {
        return id;
    }
    StartRecord* start = new StartRecord;
    start->runnable = runnable;
    LiveThreads& live = liveThreads();
    std::lock_guard<std::mutex> guard(live.lock);
    start->gate.lock();
    int rc = createThread(&id.tThread, joinable, priority, stackSize, start, withPriority);
    if (withPriority && (rc == EPERM || rc == ENOTSUP || rc == EINVAL))
    {
        if (!s_saidNoPriority.exchange(true))
        {
            std::fprintf(stderr,
                         "CWQThreadCtrl: round-robin priority %d refused (%s); default scheduling used\n",
                         priority, std::strerror(rc));
        }
        rc = createThread(&id.tThread, joinable, priority, stackSize, start, false);
    }
    if (rc != 0)
    {
        start->gate.unlock();
        delete start;
        return id;
    }
    live.threads.push_back(id.tThread);
    id.bStarted = true;
    start->gate.unlock();
    return id;
}

bool CWQThreadCtrl::setThreadName(const ThreadId& thread, const char* name)
{
    if (name == nullptr || !thread.bStarted)
    {
        return false;
    }
    char cut[MAXTHREADNAME + 1];
    std::snprintf(cut, sizeof(cut), "%s", name);
    if (pthread_equal(thread.tThread, pthread_self()) != 0)
    {
        return pthread_setname_np(thread.tThread, cut) == 0;
    }
    LiveThreads& live = liveThreads();
    std::lock_guard<std::mutex> guard(live.lock);
    for (const pthread_t& t : live.threads)
    {
        if (pthread_equal(t, thread.tThread) != 0)
        {
            return pthread_setname_np(thread.tThread, cut) == 0;
        }
    }
    return false;
}
