// Pulse channels and connections: order of delivery, blocking receive, and every refused call.

#include "qnx/qnx_pulse.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

// A channel and an ordinary connection to it, removed at the end of the test.
class PulseChannel : public ::testing::Test
{
  protected:
    // A failed assertion here skips the test body, but TearDown still runs, with whichever ids are
    // still -1.
    void SetUp() override
    {
        chid = ChannelCreate(NTO_CHF_FIXED_PRIORITY);
        ASSERT_GE(chid, 0);
        coid = ConnectAttach(ND_LOCAL_NODE, 0, chid, 0, 0);
        ASSERT_GE(coid, 0);
    }
    // Results are ignored because some tests have already detached the connection or destroyed the
    // channel themselves.
    void TearDown() override
    {
        (void)ConnectDetach(coid);
        (void)ChannelDestroy(chid);
    }
    // Blocks while the channel is empty, so call it only when a pulse is queued or on its way. It
    // uses EXPECT because the fatal ASSERT macros need a function returning void; after a failure
    // the caller gets the zeroed pulse.
    _pulse receive()
    {
        _pulse p{};
        EXPECT_EQ(MsgReceivePulse(chid, &p, sizeof(p), nullptr), 0);
        return p;
    }
    int chid = -1;
    int coid = -1;
};

// Queues everything first and receives afterwards, so the order seen is that of the queue and not
// of the thread timing.
TEST_F(PulseChannel, PulsesArriveInOrderWithTheirCodesAndValuesFromEveryConnection)
{
    // Passing getpid() reaches the same process as the 0 used in SetUp. The side-channel index
    // asks for an id from NTO_SIDE_CHANNEL upwards, which keeps it apart from the ordinary
    // connection.
    const int side = ConnectAttach(ND_LOCAL_NODE, getpid(), chid, NTO_SIDE_CHANNEL, 0);
    ASSERT_GE(side, static_cast<int>(NTO_SIDE_CHANNEL));
    EXPECT_NE(side, coid);

    struct Sent
    {
        int coid;
        int priority;
        int code;
        int value;
    };
    // Priorities are mixed on purpose: the pulse with PULSE_PRIORITY_MAX is sent fourth and must
    // arrive fourth, so delivery follows sending order and not priority. Code 999 would come back
    // as -25 if it were cut to a signed byte.
    const std::vector<Sent> sent = {
        {coid, SIGEV_PULSE_PRIO_INHERIT, 1, 100},  {side, 10, 999, -7}, {coid, 0, -128, 0},
        {side, PULSE_PRIORITY_MAX, 2, 0x7fffffff}, {coid, 5, 1, 42},
    };
    for (const Sent& s : sent)
    {
        ASSERT_EQ(MsgSendPulse(s.coid, s.priority, s.code, s.value), 0);
    }
    for (const Sent& s : sent)
    {
        const _pulse p = receive();
        EXPECT_EQ(p.code, s.code);
        // The priority comes back as it was sent, including the SIGEV_PULSE_PRIO_INHERIT marker,
        // which is not replaced by a real priority.
        EXPECT_EQ(p.priority, s.priority);
        EXPECT_EQ(p.value.sival_int, s.value);
    }
    // TearDown knows only coid, so the extra connection has to be detached here.
    EXPECT_EQ(ConnectDetach(side), 0);
}

// MsgSendPulse is given an int elsewhere, which cannot hold a 64-bit address, so the whole union
// is sent through qnx_SendPulseValue instead.
TEST_F(PulseChannel, PointerValuesTravelWhole)
{
    int cell = 0;
    union sigval v
    {
    };
    v.sival_ptr = &cell;
    ASSERT_EQ(qnx_SendPulseValue(coid, SIGEV_PULSE_PRIO_INHERIT, 1, v), 0);
    EXPECT_EQ(receive().value.sival_ptr, &cell);
}

TEST_F(PulseChannel, ReceiveBlocksUntilAnotherThreadSends)
{
    std::atomic<bool> sent{false};
    std::thread sender(
        [&]
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            // Set before the send, so a receive that returns because of this pulse must find it
            // true. A receive that did not block would return during the 50 ms sleep and find it
            // false.
            sent = true;
            EXPECT_EQ(MsgSendPulse(coid, SIGEV_PULSE_PRIO_INHERIT, 7, 70), 0);
        });
    const _pulse p = receive();
    EXPECT_TRUE(sent.load());
    EXPECT_EQ(p.code, 7);
    EXPECT_EQ(p.value.sival_int, 70);
    sender.join();
}

TEST_F(PulseChannel, DestroyWakesABlockedReceiverWithAnErrorAndLaterSendsFail)
{
    std::atomic<int> result{0};
    std::atomic<int> error{0};
    std::thread receiver(
        [&]
        {
            _pulse p{};
            result = MsgReceivePulse(chid, &p, sizeof(p), nullptr);
            // errno belongs to each thread, so it has to be copied here, on the thread whose call
            // failed.
            error = errno;
        });
    // Gives the receiver time to block. If it is slower than that, it meets an unknown channel,
    // which also ends in EINVAL.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(ChannelDestroy(chid), 0);
    receiver.join();
    EXPECT_EQ(result.load(), -1);
    EXPECT_EQ(error.load(), EINVAL);

    errno = 0;
    // The connection still exists but its channel is gone, which gives ESRCH; a connection that is
    // itself unknown gives EBADF.
    EXPECT_EQ(MsgSendPulse(coid, SIGEV_PULSE_PRIO_INHERIT, 1, 1), -1);
    EXPECT_EQ(errno, ESRCH);
    EXPECT_EQ(ChannelDestroy(chid), -1);
}

TEST_F(PulseChannel, AFullQueueRefusesFurtherPulsesAndKeepsTheQueuedOnes)
{
    // Each pulse carries its position as its value, so a lost, repeated or overwritten one shows
    // up when the queue is read back.
    for (size_t i = 0; i < PULSE_QUEUE_DEPTH; ++i)
    {
        ASSERT_EQ(MsgSendPulse(coid, SIGEV_PULSE_PRIO_INHERIT, 1, static_cast<int>(i)), 0);
    }
    errno = 0;
    // The value -1 occurs nowhere among the queued pulses, so it would be noticed if it displaced
    // one of them.
    EXPECT_EQ(MsgSendPulse(coid, SIGEV_PULSE_PRIO_INHERIT, 1, -1), -1);
    EXPECT_EQ(errno, EAGAIN);
    for (size_t i = 0; i < PULSE_QUEUE_DEPTH; ++i)
    {
        ASSERT_EQ(receive().value.sival_int, static_cast<int>(i));
    }
    // Reading the queue empty makes room again. Receiving code 2 next also shows that the refused
    // pulse, sent with code 1, was not kept.
    EXPECT_EQ(MsgSendPulse(coid, SIGEV_PULSE_PRIO_INHERIT, 2, 2), 0);
    EXPECT_EQ(receive().code, 2);
}

// The same dead id gives EBADF when sending but EINVAL when detaching a second time.
TEST_F(PulseChannel, ADetachedConnectionCannotSend)
{
    ASSERT_EQ(ConnectDetach(coid), 0);
    errno = 0;
    EXPECT_EQ(MsgSendPulse(coid, SIGEV_PULSE_PRIO_INHERIT, 1, 1), -1);
    EXPECT_EQ(errno, EBADF);
    errno = 0;
    EXPECT_EQ(ConnectDetach(coid), -1);
    EXPECT_EQ(errno, EINVAL);
}

TEST_F(PulseChannel, RefusedCallsSetTheirErrorNumber)
{
    _pulse p{};
    // Far from the ids in use, so that it does not match an open channel.
    const int bogusChannel = chid + 100000;
    struct Case
    {
        const char* name;          // the call refused
        std::function<int()> call; // makes it
        int error;                 // errno it must leave
    };
    // Each call has one wrong argument and is otherwise valid. The receive cases must fail on
    // their arguments before waiting, because the channel is empty and a call that got as far as
    // waiting would hang the test.
    const std::vector<Case> cases = {
        {"ChannelCreate unknown flag", [] { return ChannelCreate(0x8000u); }, EINVAL},
        {"ChannelDestroy unknown", [&] { return ChannelDestroy(bogusChannel); }, EINVAL},
        {"ConnectAttach other node", [&] { return ConnectAttach(1, 0, chid, 0, 0); }, ESRCH},
        {"ConnectAttach other process",
         [&] { return ConnectAttach(ND_LOCAL_NODE, getpid() + 1, chid, 0, 0); }, ESRCH},
        {"ConnectAttach unknown channel", [&] { return ConnectAttach(ND_LOCAL_NODE, 0, bogusChannel, 0, 0); },
         ESRCH},
        {"ConnectAttach odd index", [&] { return ConnectAttach(ND_LOCAL_NODE, 0, chid, 5, 0); }, EINVAL},
        {"ConnectAttach flags", [&] { return ConnectAttach(ND_LOCAL_NODE, 0, chid, 0, 1); }, EINVAL},
        {"ConnectDetach unknown", [] { return ConnectDetach(-5); }, EINVAL},
        {"MsgSendPulse unknown", [] { return MsgSendPulse(-5, SIGEV_PULSE_PRIO_INHERIT, 1, 1); }, EBADF},
        {"MsgSendPulse priority low", [&] { return MsgSendPulse(coid, -2, 1, 1); }, EINVAL},
        {"MsgSendPulse priority high", [&] { return MsgSendPulse(coid, PULSE_PRIORITY_MAX + 1, 1, 1); },
         EINVAL},
        {"MsgReceivePulse NULL", [&] { return MsgReceivePulse(chid, nullptr, sizeof(p), nullptr); }, EFAULT},
        {"MsgReceivePulse short", [&] { return MsgReceivePulse(chid, &p, sizeof(p) - 1, nullptr); },
         EOVERFLOW},
        {"MsgReceivePulse unknown", [&] { return MsgReceivePulse(bogusChannel, &p, sizeof(p), nullptr); },
         EINVAL},
    };
    for (const Case& c : cases)
    {
        // A successful call need not clear errno, so a value left by the previous case could
        // otherwise pass for this one's.
        errno = 0;
        EXPECT_EQ(c.call(), -1) << c.name;
        EXPECT_EQ(errno, c.error) << c.name;
    }
    // None of the refused sends reached the channel.
    ASSERT_EQ(MsgSendPulse(coid, SIGEV_PULSE_PRIO_INHERIT, 3, 3), 0);
    // The refused sends used code 1, so any that had slipped through would be received ahead of
    // this 3.
    EXPECT_EQ(receive().code, 3);
}

// Creates channels until one is refused, then gives them all back. The number made is not fixed,
// only bounded by PULSE_MAX_CHANNELS, so channels open elsewhere in the process do not matter.
TEST(PulseLimits, ChannelsBeyondTheLimitAreRefused)
{
    std::vector<int> made;
    for (;;)
    {
        const int chid = ChannelCreate(0);
        if (chid == -1)
        {
            EXPECT_EQ(errno, EAGAIN);
            break;
        }
        made.push_back(chid);
        // Also ends the loop if the limit is not enforced.
        ASSERT_LE(made.size(), PULSE_MAX_CHANNELS);
    }
    EXPECT_FALSE(made.empty());
    for (int chid : made)
    {
        EXPECT_EQ(ChannelDestroy(chid), 0);
    }
    // Destroying must free the slots, so creation works again after the limit was hit.
    const int again = ChannelCreate(0);
    EXPECT_GE(again, 0);
    EXPECT_EQ(ChannelDestroy(again), 0);
}

} // namespace
