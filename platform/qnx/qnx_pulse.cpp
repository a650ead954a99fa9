// In-process pulse channels and connections.

#include "qnx/qnx_pulse.h"

#include <cerrno>
#include <climits>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <unistd.h>
#include <unordered_map>

// ------------------------------------------------------------------------------------------------
// State
// ------------------------------------------------------------------------------------------------

namespace
{

// One channel: its queue and the receivers waiting on it.
struct Channel
{
    std::deque<_pulse> queue;   // pulses in the order they were sent
    std::condition_variable cv; // signalled on every send and on destruction
    bool destroyed = false;     // set by ChannelDestroy; waiting receivers then fail
};

// Everything, under one lock: pulses are rare and never on a hot path.
struct Registry
{
    std::mutex lock;                                             // guards every field
    // Shared ownership lets a blocked receiver keep its channel after ChannelDestroy erases the
    // entry here.
    std::unordered_map<int, std::shared_ptr<Channel>> channels;  // live channels by id
    // Holds the channel's id, not a pointer, so an entry may outlive its channel. Channel ids are
    // never reused, so a stale entry cannot lead to a newer channel.
    std::unordered_map<int, int> connections;                    // connection id -> channel id
    int nextChannel = 1;                                         // next channel id
    int nextConnection = 1;                                      // next ordinary connection id
    // Ordinary ids stop below this starting value, so both kinds share one map without colliding.
    int nextSideConnection = static_cast<int>(NTO_SIDE_CHANNEL); // next side-channel connection id
};

// Never destroyed: detached threads may still send or receive while the process exits.
Registry& registry()
{
    static Registry* const s_registry = new Registry;
    return *s_registry;
}

int fail(int error)
{
    errno = error;
    return -1;
}

bool priorityValid(int priority)
{
    return priority == SIGEV_PULSE_PRIO_INHERIT || (priority >= 0 && priority <= PULSE_PRIORITY_MAX);
}

} // namespace

// ------------------------------------------------------------------------------------------------
// Channels
// ------------------------------------------------------------------------------------------------

int ChannelCreate(unsigned flags)
{
    if ((flags & ~NTO_CHF_FIXED_PRIORITY) != 0)
    {
        return fail(EINVAL);
    }
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    // The INT_MAX test ends id creation before the increment below could overflow.
    if (r.channels.size() >= PULSE_MAX_CHANNELS || r.nextChannel == INT_MAX)
    {
        return fail(EAGAIN);
    }
    const int chid = r.nextChannel++;
    r.channels.emplace(chid, std::make_shared<Channel>());
    return chid;
}

int ChannelDestroy(int chid)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    auto it = r.channels.find(chid);
    if (it == r.channels.end())
    {
        return fail(EINVAL);
    }
    // Receivers hold their own reference, so the record outlives their wake-up.
    it->second->destroyed = true;
    it->second->queue.clear();
    // Every waiter has to wake: once the channel is erased, no later send can find it to signal
    // the rest.
    it->second->cv.notify_all();
    // Connections to this channel stay in their map, which is why a later send fails with ESRCH
    // rather than EBADF.
    r.channels.erase(it);
    return 0;
}

// ------------------------------------------------------------------------------------------------
// Connections
// ------------------------------------------------------------------------------------------------

int ConnectAttach(uint32_t nd, pid_t pid, int chid, unsigned index, int flags)
{
    if (nd != ND_LOCAL_NODE || (pid != 0 && pid != getpid()))
    {
        return fail(ESRCH);
    }
    if ((index != 0 && index != NTO_SIDE_CHANNEL) || flags != 0)
    {
        return fail(EINVAL);
    }
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    // The lock is held from this lookup to the emplace, so the channel cannot be destroyed in
    // between.
    if (r.channels.find(chid) == r.channels.end())
    {
        return fail(ESRCH);
    }
    if (r.connections.size() >= PULSE_MAX_CONNECTIONS)
    {
        return fail(EAGAIN);
    }
    int coid = 0;
    if (index == NTO_SIDE_CHANNEL)
    {
        if (r.nextSideConnection == INT_MAX)
        {
            return fail(EAGAIN);
        }
        coid = r.nextSideConnection++;
    }
    else
    {
        // Ordinary ids run from 1 to NTO_SIDE_CHANNEL - 1; going further would enter the
        // side-channel range.
        if (r.nextConnection >= static_cast<int>(NTO_SIDE_CHANNEL))
        {
            return fail(EAGAIN);
        }
        coid = r.nextConnection++;
    }
    r.connections.emplace(coid, chid);
    return coid;
}

int ConnectDetach(int coid)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    // Pulses already sent through the connection stay queued, because the queue belongs to the
    // channel.
    if (r.connections.erase(coid) == 0)
    {
        return fail(EINVAL);
    }
    return 0;
}

// The answer holds only while the lock is held, so qnx_SendPulseValue looks the connection up
// again at each send.
bool qnx_ConnectionExists(int coid)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    return r.connections.find(coid) != r.connections.end();
}

// ------------------------------------------------------------------------------------------------
// Pulses
// ------------------------------------------------------------------------------------------------

int qnx_SendPulseValue(int coid, int priority, int code, union sigval value)
{
    if (!priorityValid(priority))
    {
        return fail(EINVAL);
    }
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    auto connection = r.connections.find(coid);
    if (connection == r.connections.end())
    {
        return fail(EBADF);
    }
    auto channel = r.channels.find(connection->second);
    if (channel == r.channels.end())
    {
        return fail(ESRCH);
    }
    Channel& c = *channel->second;
    // A full queue refuses the new pulse and keeps the old ones: with 1024 waiting, the next send
    // gets EAGAIN.
    if (c.queue.size() >= PULSE_QUEUE_DEPTH)
    {
        return fail(EAGAIN);
    }
    _pulse pulse{};
    pulse.code = code;
    pulse.priority = priority;
    pulse.value = value;
    c.queue.push_back(pulse);
    // One pulse can satisfy only one receiver, so waking a single waiter is enough.
    c.cv.notify_one();
    return 0;
}

// Wraps the integer in the union; qnx_SendPulseValue does the checks and sets errno.
int MsgSendPulse(int coid, int priority, int code, int value)
{
    union sigval v
    {
    };
    v.sival_int = value;
    return qnx_SendPulseValue(coid, priority, code, v);
}

int MsgReceivePulse(int chid, void* pulse, size_t bytes, void* info)
{
    (void)info;
    if (pulse == nullptr)
    {
        return fail(EFAULT);
    }
    if (bytes < sizeof(_pulse))
    {
        return fail(EOVERFLOW);
    }
    Registry& r = registry();
    // A unique_lock is needed because the wait below releases the registry lock while blocked,
    // letting senders and other channels proceed.
    std::unique_lock<std::mutex> guard(r.lock);
    auto it = r.channels.find(chid);
    if (it == r.channels.end())
    {
        return fail(EINVAL);
    }
    // Copy the pointer rather than rely on the iterator, which ChannelDestroy invalidates during
    // the wait.
    std::shared_ptr<Channel> channel = it->second;
    // The predicate is tested before sleeping and after each wake-up, so a pulse already queued
    // returns at once, and a receiver whose pulse was taken by another goes back to waiting.
    channel->cv.wait(guard, [&] { return channel->destroyed || !channel->queue.empty(); });
    // Must come before front(): destruction empties the queue, so there may be nothing to read.
    if (channel->destroyed)
    {
        return fail(EINVAL);
    }
    *static_cast<_pulse*>(pulse) = channel->queue.front();
    channel->queue.pop_front();
    return 0;
}
