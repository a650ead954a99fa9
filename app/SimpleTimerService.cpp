// The timer service's channel, listener map and thread.

#include "SimpleTimerService.h"

#include "marlent/WQVectorAssertions.h"
#include "slog/slog.h"

#include <cstdint>
#include <new>
#include <sched.h>

namespace SimpleTimerService
{

// ------------------------------------------------------------------------------------------------
// State
// ------------------------------------------------------------------------------------------------

namespace
{

// Keeps one timer service for the process: a channel, a map from timer handles to listeners, and a
// thread that turns pulses into listener calls. A pulse reaches run(), which reads the handle from
// the cell the pulse points at, looks up the listener under m_lock and calls it with the lock
// released. start() and stop() share m_lock and the alive flag with run(), and stop() ends the
// loop with a pulse of its own. releaseInstance() deletes the service only while no thread runs,
// so a started service has to be stopped first.
std::mutex s_instanceLock;                             // guards s_instance changes
std::atomic<CSimpleTimerService*> s_instance{nullptr}; // the singleton

uintptr_t key(SimpleTimer::TimerHandle handle)
{
    // Ordering unrelated pointers with < is unspecified in C++; comparing them as integers gives
    // search() one consistent order.
    return reinterpret_cast<uintptr_t>(handle);
}

} // namespace

ISimpleTimerListener::~ISimpleTimerListener() = default;

// ------------------------------------------------------------------------------------------------
// Listener map
// ------------------------------------------------------------------------------------------------

size_t CSimpleTimerService::ListenerMap::search(SimpleTimer::TimerHandle handle, bool& found) const
{
    // Lower-bound bisection: entries before low have smaller keys, entries from high on do not.
    // With keys 0x10, 0x20, 0x30, a search for 0x28 sets low to 2, then high to 2, and returns 2
    // with found false, the place where insert() keeps the order.
    size_t low = 0;
    size_t high = m_size;
    while (low < high)
    {
        const size_t mid = low + (high - low) / 2;
        if (key(m_entries[mid].hTimer) < key(handle))
        {
            low = mid + 1;
        }
        else
        {
            high = mid;
        }
    }
    found = low < m_size && m_entries[low].hTimer == handle;
    return low;
}

bool CSimpleTimerService::ListenerMap::get(size_t index, Entry& entry) const
{
    if (!WQVectorAssertions::checkGet(index, m_size))
    {
        return false;
    }
    entry = m_entries[index];
    return true;
}

bool CSimpleTimerService::ListenerMap::replace(size_t index, ISimpleTimerListener* listener)
{
    if (!WQVectorAssertions::checkGet(index, m_size))
    {
        return false;
    }
    m_entries[index].pListener = listener;
    return true;
}

bool CSimpleTimerService::ListenerMap::insert(size_t index, const Entry& entry)
{
    if (!WQVectorAssertions::checkInsert(index, m_size))
    {
        return false;
    }
    if (m_size == m_capacity)
    {
        // Starting from nothing the capacity goes 1, 2, 3, 4, 6, 9: half of 0 or 1 is 0, so at
        // least one entry is added.
        const size_t grown = m_capacity + (m_capacity / 2 > 0 ? m_capacity / 2 : 1);
        std::unique_ptr<Entry[]> larger(new (std::nothrow) Entry[grown]);
        if (!larger)
        {
            return false;
        }
        for (size_t i = 0; i < m_size; ++i)
        {
            larger[i] = m_entries[i];
        }
        m_entries = std::move(larger);
        m_capacity = grown;
    }
    // Shifts from the end backwards, so no entry is overwritten before it has been copied:
    // inserting at 1 of 3 moves entry 2 to 3, then 1 to 2.
    for (size_t i = m_size; i > index; --i)
    {
        m_entries[i] = m_entries[i - 1];
    }
    m_entries[index] = entry;
    ++m_size;
    return true;
}

bool CSimpleTimerService::ListenerMap::erase(size_t index)
{
    if (!WQVectorAssertions::checkErase(index, m_size))
    {
        return false;
    }
    for (size_t i = index; i + 1 < m_size; ++i)
    {
        m_entries[i] = m_entries[i + 1];
    }
    --m_size;
    return true;
}

// ------------------------------------------------------------------------------------------------
// Instance
// ------------------------------------------------------------------------------------------------

CSimpleTimerService* CSimpleTimerService::getInstance()
{
    CSimpleTimerService* service = s_instance.load();
    if (service != nullptr)
    {
        return service;
    }
    std::lock_guard<std::mutex> guard(s_instanceLock);
    // Another thread may have made the service while this one waited for the lock, so look again
    // before making a second.
    service = s_instance.load();
    if (service == nullptr)
    {
        service = new (std::nothrow) CSimpleTimerService;
        s_instance.store(service);
    }
    return service;
}

void CSimpleTimerService::releaseInstance()
{
    std::lock_guard<std::mutex> guard(s_instanceLock);
    CSimpleTimerService* service = s_instance.load();
    // run() uses this object, so it is not deleted while its thread is alive; the release is then
    // skipped silently, and the caller has to stop() and call again.
    if (service != nullptr && !service->isThreadRunning())
    {
        s_instance.store(nullptr);
        delete service;
    }
}

CSimpleTimerService::CSimpleTimerService()
{
    (void)initChannel();
}

CSimpleTimerService::~CSimpleTimerService()
{
    // Timers still made on this channel fail their sends from now on instead of reaching a freed service.
    if (m_iConnectionId != -1)
    {
        (void)ConnectDetach(m_iConnectionId);
    }
    if (m_iChannelId != -1)
    {
        (void)ChannelDestroy(m_iChannelId);
    }
}

bool CSimpleTimerService::initChannel()
{
    m_iChannelId = ChannelCreate(NTO_CHF_FIXED_PRIORITY);
    if (m_iChannelId == -1)
    {
        slogf(SIMPLETIMER_SLOG_CODE, SIMPLETIMER_SLOG_SEVERITY,
              "CSimpleTimerService::initChannel: initChannel failed");
        return false;
    }
    // Process 0 means this process. Side-channel ids lie in a range apart from file descriptors,
    // so this one cannot be taken for a descriptor.
    m_iConnectionId = ConnectAttach(ND_LOCAL_NODE, 0, m_iChannelId, NTO_SIDE_CHANNEL, 0);
    if (m_iConnectionId == -1)
    {
        slogf(SIMPLETIMER_SLOG_CODE, SIMPLETIMER_SLOG_SEVERITY,
              "CSimpleTimerService::initChannel: Can't attach connectionHandle to Channel: %d", m_iChannelId);
        return false;
    }
    return true;
}

// ------------------------------------------------------------------------------------------------
// Listeners
// ------------------------------------------------------------------------------------------------

bool CSimpleTimerService::addListener(SimpleTimer::TimerHandle handle, ISimpleTimerListener* listener)
{
    if (handle == nullptr)
    {
        return false;
    }
    std::lock_guard<std::mutex> guard(m_lock);
    bool found = false;
    const size_t index = m_listeners.search(handle, found);
    if (found)
    {
        return m_listeners.replace(index, listener);
    }
    // The listener is kept as a plain pointer and is not deleted by the map, so it must outlive
    // its registration.
    return m_listeners.insert(index, Entry{handle, listener});
}

// Taking the entry out does not wait for an onTimerExpired() call already under way, since run()
// makes that call without m_lock. Before destroying a listener, stop the service as well.
bool CSimpleTimerService::removeListener(SimpleTimer::TimerHandle handle)
{
    std::lock_guard<std::mutex> guard(m_lock);
    bool found = false;
    const size_t index = m_listeners.search(handle, found);
    if (found)
    {
        (void)m_listeners.erase(index);
    }
    return true;
}

ISimpleTimerListener* CSimpleTimerService::findListener(SimpleTimer::TimerHandle handle) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    bool found = false;
    const size_t index = m_listeners.search(handle, found);
    Entry entry{};
    if (!found || !m_listeners.get(index, entry))
    {
        return nullptr;
    }
    return entry.pListener;
}

// ------------------------------------------------------------------------------------------------
// Thread
// ------------------------------------------------------------------------------------------------

bool CSimpleTimerService::isThreadRunning() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_bThreadAlive;
}

bool CSimpleTimerService::start()
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_bThreadAlive)
    {
        return true;
    }
    // Set before the thread exists and taken back on failure. run() begins by taking m_lock, so it
    // waits until this method has finished with the thread's name.
    m_bThreadAlive = true;
    const CWQThreadCtrl::ThreadId thread = CWQThreadCtrl::startThread(
        this, false, CWQThreadCtrl::DEFAULTPRIORITY, CWQThreadCtrl::DEFAULTSTACKSIZE);
    if (!thread.bStarted)
    {
        m_bThreadAlive = false;
        slogf(SIMPLETIMER_SLOG_CODE, SIMPLETIMER_SLOG_SEVERITY,
              "CSimpleTimerService::start: startThread failed");
        return false;
    }
    (void)CWQThreadCtrl::setThreadName(thread, THREAD_NAME);
    return true;
}

void CSimpleTimerService::stop()
{
    std::unique_lock<std::mutex> guard(m_lock);
    if (!m_bThreadAlive)
    {
        return;
    }
    // Cleared before the pulse goes out, so that run() drops the expiries it still reads ahead of
    // the stop pulse.
    m_bRunning.store(false);
    // Pulses are received in priority order; at the lowest round-robin priority this one does not
    // overtake expiries already queued at that priority or above.
    if (MsgSendPulse(m_iConnectionId, sched_get_priority_min(SCHED_RR), STOP_PULSE_CODE, 0) == -1)
    {
        slogf(SIMPLETIMER_SLOG_CODE, SIMPLETIMER_SLOG_SEVERITY,
              "CSimpleTimerService::stop: MsgSendPulse error!");
        return;
    }
    // A listener stopping its own service cannot wait for itself to return.
    if (m_bRunnerKnown && pthread_equal(m_tRunner, pthread_self()) != 0)
    {
        return;
    }
    // Waiting releases m_lock, which the thread needs for findListener() and threadEnded(); the
    // condition is tested again on each wake-up.
    m_ended.wait(guard, [this] { return !m_bThreadAlive; });
}

// Must be run()'s last use of the object: once the flag is clear, releaseInstance() may delete the
// service.
void CSimpleTimerService::threadEnded()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_bThreadAlive = false;
    m_bRunnerKnown = false;
    m_ended.notify_all();
}

void CSimpleTimerService::run()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_bThreadAlive = true;
        m_bRunnerKnown = true;
        m_tRunner = pthread_self();
    }
    // Without the connection stop() could not send its pulse, so the thread ends here rather than
    // block in a receive it could not be woken from.
    if (m_iChannelId == -1 || m_iConnectionId == -1)
    {
        threadEnded();
        return;
    }
    m_bRunning.store(true);
    // Only the stop pulse (or a broken channel) ends the loop, so a stop that came before this
    // thread got here is still seen, and no stop pulse is left behind for a later thread.
    for (;;)
    {
        struct _pulse pulse
        {
        };
        if (MsgReceivePulse(m_iChannelId, &pulse, sizeof(pulse), nullptr) == -1)
        {
            slogf(SIMPLETIMER_SLOG_CODE, SIMPLETIMER_SLOG_SEVERITY,
                  "CSimpleTimerService::start: MsgReceivePulse error!");
            m_bRunning.store(false);
            break;
        }
        if (pulse.code == STOP_PULSE_CODE)
        {
            m_bRunning.store(false);
            break;
        }
        // Expiries queued before a stop (a listener may stop its own service) reach nobody: once
        // stop() has returned or been asked for, no listener is called again.
        if (pulse.code != TIMER_PULSE_CODE || pulse.value.sival_ptr == nullptr || !m_bRunning.load())
        {
            continue;
        }
        // The pulse carries a cell's address because the cell is named when the timer is created,
        // before the handle is known; an early expiry may find it null. The cell must stay
        // readable while pulses pointing at it can be queued.
        const SimpleTimer::TimerHandle handle =
            *static_cast<SimpleTimer::TimerHandle*>(pulse.value.sival_ptr);
        if (handle == nullptr)
        {
            continue;
        }
        // Called without the lock, so a listener may add or remove listeners.
        ISimpleTimerListener* listener = findListener(handle);
        if (listener != nullptr)
        {
            listener->onTimerExpired(handle);
        }
    }
    threadEnded();
}

} // namespace SimpleTimerService
