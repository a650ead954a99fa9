// Tests of the module simulator over a real pseudo-terminal: the test plays the host on the slave
// side with frames written byte by byte from the wire layouts, and checks the module's answers,
// its update behaviour, its restarts and the injected faults.
#include "sim/sim_frame.h"
#include "sim/sim_module.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <set>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

// The two waits pull in opposite directions. ANSWER_MS is an upper bound and costs time only when
// an answer is missing, so it can be generous. QUIET_MS is spent in full by each check for
// silence, and delays set in the tests are chosen around it: a restart silence of 200 ms still
// holds when such a check ends.
constexpr int ANSWER_MS = 2000; // longest wait for an answer that must come
constexpr int QUIET_MS = 150;   // wait that shows that nothing comes

// Host link start with baud code 1, sequence 0.
const Bytes LINK_START_115200 = {0xDE, 0xC6, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x01, 0x00, 0xC8, 0xAB};
// The module's first frame: link-start response, result 0, sequence 0.
const Bytes LINK_START_RESPONSE = {0xDE, 0xC6, 0x00, 0x00, 0x00, 0x03, 0x00, 0x01, 0x00, 0x1F, 0xAA};
// Host module configuration with the board bytes, tid 0, sequence 1.
const Bytes MODULE_CONFIG = {0xDE, 0xC6, 0x01, 0x01, 0x00, 0x0F, 0x00, 0x20, 0x00, 0x01, 0x02, 0x02,
                             0x02, 0x01, 0x00, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00, 0x2B, 0xE1};
// The module's answer to it, sequence 1.
const Bytes MODULE_CONFIG_RESPONSE = {0xDE, 0xC6, 0x01, 0x01, 0x00, 0x04, 0xC0, 0x20, 0x00, 0x00, 0x43, 0x8C};
// The module's configuration indication with the default version data, tid 0, sequence 2.
const Bytes CONFIG_INDICATION = {0xDE, 0xC6, 0x02, 0x01, 0x00, 0x26, 0x80, 0x20, 0x00, 0x00, 0x01, 0x01,
                                 0x00, 0x01, 0x00, 0x00, 0x09, 0x02, 0x01, 0x03, 0x00, 0x00, 0x01, 0x00,
                                 0x00, 0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x25, 0x01,
                                 0x00, 0x01, 0x00, 0x00, 0x01, 0x02, 0x03, 0x04, 0xA9, 0xAE};
// Host confirmation of it, sequence 2.
const Bytes CONFIG_CONFIRMATION = {0xDE, 0xC6, 0x02, 0x01, 0x00, 0x03, 0x40, 0x20, 0x00, 0x25, 0x09};

// Builds one complete wire frame. The checksum value comes from SIMF_un16Checksum, which the
// simulator's frame code also provides, so frames built here can't prove the algorithm. The
// constants above do that, because their checksum bytes are written out.
Bytes frameBytes(uint8_t seq, uint8_t type, const Bytes& payload)
{
    // Laid out by hand: sync, header, payload, checksum over header and payload.
    Bytes f = {0xDE,
               0xC6,
               seq,
               type,
               static_cast<uint8_t>(payload.size() >> 8),
               static_cast<uint8_t>(payload.size())};
    f.insert(f.end(), payload.begin(), payload.end());
    // Must run before the checksum bytes are appended, since it covers everything behind the two
    // sync bytes as the vector stands now. A 4-byte payload gives 10 bytes so far, of which 8 are
    // summed. The result goes out high byte first.
    const uint16_t c = SIMF_un16Checksum(f.data() + 2, f.size() - 2);
    f.push_back(static_cast<uint8_t>(c >> 8));
    f.push_back(static_cast<uint8_t>(c));
    return f;
}

// Splits a number into four bytes, highest first, whatever the byte order of the machine: 256
// becomes 00 00 01 00.
Bytes u32(uint32_t v)
{
    return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
            static_cast<uint8_t>(v)};
}

// The host end: the slave side of the pseudo-terminal, raw, with its own sequence counter.
class HostPort
{
  public:
    // Failures are reported with EXPECT because the ASSERT macros return from the function, which
    // a constructor can't do. A port that failed to open therefore still yields an object with fd_
    // at -1, and the test goes on with further failures.
    explicit HostPort(const char* path)
    {
        fd_ = open(path, O_RDWR | O_NOCTTY | O_CLOEXEC);
        EXPECT_GE(fd_, 0) << path;
        struct termios t
        {
        };
        tcgetattr(fd_, &t);
        // Raw mode matters because frames hold arbitrary bytes. Without it the terminal layer
        // would echo input, translate carriage returns and act on control characters such as 0x03.
        cfmakeraw(&t);
        t.c_cflag |= CLOCAL | CREAD;
        // With VMIN and VTIME both zero a read returns at once with whatever is there. All waiting
        // is left to the poll in readBytes, which is what makes its time limits work.
        t.c_cc[VMIN] = 0;
        t.c_cc[VTIME] = 0;
        tcsetattr(fd_, TCSANOW, &t);
        // A new port starts at 57600, the speed at which the module listens for a link start. A
        // test that opens a second HostPort can therefore call linkUp straight away.
        setSpeed(B57600);
    }
    ~HostPort()
    {
        if (fd_ >= 0)
        {
            close(fd_);
        }
    }
    // The object owns its descriptor and closes it in the destructor; a copy would close the same
    // number twice.
    HostPort(const HostPort&) = delete;
    HostPort& operator=(const HostPort&) = delete;

    // Sets both directions to one speed. The simulator compares this setting with its own rate, so
    // the call decides whether later frames are heard. A failed ASSERT leaves this function only,
    // and the calling test carries on.
    void setSpeed(speed_t s)
    {
        struct termios t
        {
        };
        ASSERT_EQ(tcgetattr(fd_, &t), 0);
        cfsetispeed(&t, s);
        cfsetospeed(&t, s);
        // TCSADRAIN puts the change behind output already written, so that a frame sent just
        // before belongs to the old speed.
        ASSERT_EQ(tcsetattr(fd_, TCSADRAIN, &t), 0);
    }

    void send(const Bytes& b)
    {
        // A write may take fewer bytes than offered, so the loop goes on from the first byte not
        // yet taken. An error or a zero result ends it with a fatal failure instead of spinning.
        size_t off = 0;
        while (off < b.size())
        {
            const ssize_t n = write(fd_, b.data() + off, b.size() - off);
            ASSERT_GT(n, 0);
            off += static_cast<size_t>(n);
        }
    }

    // Sends a frame with the host's sequence rule: 0 for opcode 0x0000, else the next number.
    void sendFrame(uint8_t type, const Bytes& payload)
    {
        // The test looks at the payload alone and not at the frame type, so a data frame whose
        // payload starts with 00 00 restarts the numbering as well.
        // HostFaultsAreReportedAndIgnored sends such a frame.
        if (payload.size() >= 2 && payload[0] == 0 && payload[1] == 0)
        {
            seq_ = 0;
        }
        send(frameBytes(seq_, type, payload));
        // Counts on after the frame has gone out: a link start is sent as 0 and the frame behind
        // it as 1. The counter is one byte wide and wraps from 255 to 0.
        ++seq_;
    }

    // Reads exactly n bytes (fewer when the time runs out).
    Bytes readBytes(size_t n, int timeoutMs)
    {
        Bytes out;
        // The end time is fixed once, so bytes trickling in don't extend the wait. The remaining
        // time is cut to whole milliseconds, which means that less than one millisecond counts as
        // run out and a timeout of 0 returns without reading.
        const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (out.size() < n)
        {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
            if (left <= 0)
            {
                break;
            }
            struct pollfd p = {fd_, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left)) <= 0)
            {
                // Covers both a poll that timed out and one interrupted by a signal. The loop then
                // checks the clock again and decides there whether to stop.
                continue;
            }
            uint8_t buf[512];
            // Asks for no more than is still missing. Bytes beyond n stay in the terminal for the
            // next call, which lets a test read fixed-length answers first and switch to readFrame
            // afterwards.
            const ssize_t r = read(fd_, buf, std::min(sizeof buf, n - out.size()));
            if (r > 0)
            {
                out.insert(out.end(), buf, buf + r);
            }
        }
        return out;
    }

    // Everything that comes until the line has been quiet for quietMs.
    Bytes readUntilQuiet(int quietMs)
    {
        Bytes out;
        for (;;)
        {
            // Each byte gets a fresh wait of quietMs, so there is no limit on the total time. It
            // must not be used against a module that keeps sending at shorter intervals, such as
            // one with a 50 ms heartbeat and a quietMs of 150. The bytes bypass the decoder; a
            // test that wants frames feeds them in itself.
            Bytes b = readBytes(1, quietMs);
            if (b.empty())
            {
                return out;
            }
            out.insert(out.end(), b.begin(), b.end());
        }
    }

    bool readFrame(SIMF_FRAME_STRUCT& f, int timeoutMs = ANSWER_MS)
    {
        const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
        // The decoder is asked before the line is read, so a frame already complete in it is
        // returned without waiting. Bytes are then fed one at a time, which leaves what follows
        // the frame in the terminal. On a timeout the partial frame stays in decoder_, and a later
        // call can complete it.
        while (!SIMF_bDecoderNext(decoder_, f))
        {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
            if (left <= 0)
            {
                return false;
            }
            Bytes b = readBytes(1, static_cast<int>(left));
            SIMF_vDecoderFeed(decoder_, b.data(), b.size());
        }
        return true;
    }

    // The payload of the next frame, empty when none comes.
    Bytes nextPayload(int timeoutMs = ANSWER_MS)
    {
        // Frames the decoder rejects are passed over, so an empty result means that no good frame
        // came in time. Type and sequence number are lost here; tests that check them use
        // readFrame.
        SIMF_FRAME_STRUCT f;
        return readFrame(f, timeoutMs) ? f.payload : Bytes{};
    }

    // Gives tests the decoder's error counters and lets them feed in bytes collected by
    // readUntilQuiet.
    SIMF_DECODER_STRUCT& decoder() { return decoder_; }
    // Returned by reference so that a test can skip a number on purpose, or build a frame with the
    // current number without using it up.
    uint8_t& seq() { return seq_; }

  private:
    int fd_ = -1;
    uint8_t seq_ = 0;
    SIMF_DECODER_STRUCT decoder_;
};

// Ties the C-style handle to unique_ptr, so a simulator is destroyed even when an ASSERT leaves
// the test early.
struct SimDeleter
{
    void operator()(SIM_OBJECT* s) const { SIM_vDestroy(s); }
};
using SimPtr = std::unique_ptr<SIM_OBJECT, SimDeleter>;

// Creates a simulator that is expected to be valid. The function returns a value and can't use
// ASSERT, so a null handle is passed on; SIM_pcSlavePath then gives an empty path and opening the
// host port fails as well. Tests of refused configurations call SIM_hCreate directly.
SimPtr makeSim(const SIM_CONFIG_STRUCT& cfg = SIM_CONFIG_STRUCT{})
{
    SimPtr s(SIM_hCreate(cfg));
    EXPECT_NE(s, nullptr);
    return s;
}

// Link start at 57600 with code 1, then the host moves to 115200.
void linkUp(HostPort& h)
{
    // Needs the host at 57600 unless the module's speed check is off; tests that link again after
    // a restart set that speed first. The answer still comes at the old speed, so it has to be
    // read before the host switches. Afterwards the host's next sequence number is 1.
    h.sendFrame(SIMF_TYPE_LINK, {0x00, 0x00, 0x01, 0x00});
    EXPECT_EQ(h.nextPayload(), (Bytes{0x00, 0x01, 0x00}));
    h.setSpeed(B115200);
}

// Module configuration, both indications read and confirmed.
void configure(HostPort& h, uint8_t tid)
{
    // Sends the same twelve configuration bytes as MODULE_CONFIG, with a tid of the caller's
    // choice. The tid must differ from that of the last module configuration, or the module takes
    // the command for a retransmission and sends no indications.
    h.sendFrame(SIMF_TYPE_CONTROL, {0x00, 0x20, tid, 1, 2, 2, 2, 1, 0, 1, 1, 1, 0, 0, 0});
    EXPECT_EQ(h.nextPayload(), (Bytes{0xC0, 0x20, tid, 0x00}));
    for (int i = 0; i < 2; ++i)
    {
        const Bytes p = h.nextPayload();
        ASSERT_GE(p.size(), 3u);
        // The top two bits of the opcode tell the kind of message: 00 command, 01 confirmation, 10
        // indication, 11 response. Clearing them and setting 01 turns 80 C1 into 40 C1. The
        // module's own tid goes back unchanged, which makes this work for both indications in
        // either order.
        h.sendFrame(SIMF_TYPE_CONTROL, {static_cast<uint8_t>(0x40 | (p[0] & 0x3F)), p[1], p[2]});
    }
}

// Lays out a control payload: opcode high byte, low byte, tid, then the fields as given. Code
// 0x0284 with tid 3 starts 02 84 03.
Bytes command(uint16_t code, uint8_t tid, const Bytes& fields = {})
{
    Bytes p = {static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code), tid};
    p.insert(p.end(), fields.begin(), fields.end());
    return p;
}

// The body is two 32-bit numbers, block size and block count. A size of 256 and a count of 3 give
// 00 00 01 00 00 00 00 03. Neither is checked here, so the refusal tests can pass a size of 512 or
// a count of 0.
Bytes eraseCommand(uint8_t tid, uint32_t size, uint32_t count)
{
    Bytes f = u32(size);
    const Bytes c = u32(count);
    f.insert(f.end(), c.begin(), c.end());
    return command(SIM_CODE_FIRMWARE_ERASE, tid, f);
}

// The block index goes out in 16 bits, high byte first. The data length isn't checked, which the
// tests with 255 and 257 bytes rely on.
Bytes blockCommand(uint8_t tid, uint16_t index, const Bytes& data)
{
    Bytes f = {static_cast<uint8_t>(index >> 8), static_cast<uint8_t>(index)};
    f.insert(f.end(), data.begin(), data.end());
    return command(SIM_CODE_FIRMWARE_BLOCK, tid, f);
}

// Starts an update of `blocks` blocks and takes the erase indication.
void eraseFor(HostPort& h, uint8_t tid, uint32_t blocks)
{
    // Leaves the module ready for block 0. The response only says that the erase was accepted;
    // blocks can follow once the indication has arrived, so both are read here. The indication is
    // confirmed with the module's tid from ind[2] and not with the command's tid.
    h.sendFrame(SIMF_TYPE_CONTROL, eraseCommand(tid, 256, blocks));
    EXPECT_EQ(h.nextPayload(), (Bytes{0xCE, 0x82, tid, 0x01}));
    const Bytes ind = h.nextPayload();
    ASSERT_EQ(ind.size(), 4u);
    EXPECT_EQ(ind[0], 0x8E);
    EXPECT_EQ(ind[1], 0x84);
    h.sendFrame(SIMF_TYPE_CONTROL, {0x4E, 0x84, ind[2]});
}

// Counts log entries by direction and opcode. With notes at 0 the notes don't matter; otherwise
// one shared bit is enough. The log is read once, at the moment of the call, so the test must
// first make sure that the frames are in it, by reading an answer, waiting for silence or calling
// SIM_bWaitForFrames.
size_t countEntries(const SIM_OBJECT* s, SIM_DIRECTION_ENUM d, uint16_t opcode, uint32_t notes = 0)
{
    size_t n = 0;
    for (const auto& e : SIM_vLog(s))
    {
        if (e.eDirection == d && e.un16Opcode == opcode && (notes == 0 || (e.un32Notes & notes) != 0))
        {
            ++n;
        }
    }
    return n;
}

// mkstemp replaces the X characters in buf and creates the file, so the name is unique and the
// file exists, still empty. The descriptor isn't needed; the caller removes the file.
std::string tempPath()
{
    char buf[] = "/tmp/simgpioXXXXXX";
    const int fd = mkstemp(buf);
    EXPECT_GE(fd, 0);
    close(fd);
    return buf;
}

void writeLine(const std::string& path, uint8_t b)
{
    // As the board hooks do: write-only, one byte at offset 0.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    // The file is opened without truncation, so each call overwrites the byte at offset 0 and the
    // file stays one byte long. A reader doesn't meet an empty file between two levels.
    ASSERT_EQ(write(fd, &b, 1), 1);
    close(fd);
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Start-up exchange
// ---------------------------------------------------------------------------------------------

TEST(SimModuleStartup, ScriptedStartUpIsByteExact)
{
    SimPtr sim = makeSim();
    HostPort h(SIM_pcSlavePath(sim.get()));

    // The constants are sent raw so that checksums and sequence numbers on both sides are compared
    // with literal bytes. The port's own sequence counter doesn't move, so the last confirmation
    // below has to give its number, 3, by hand.
    h.send(LINK_START_115200);
    EXPECT_EQ(h.readBytes(LINK_START_RESPONSE.size(), ANSWER_MS), LINK_START_RESPONSE);
    EXPECT_EQ(SIM_un32ModuleRate(sim.get()), 115200u);
    h.setSpeed(B115200);

    h.send(MODULE_CONFIG);
    EXPECT_EQ(h.readBytes(MODULE_CONFIG_RESPONSE.size(), ANSWER_MS), MODULE_CONFIG_RESPONSE);
    EXPECT_EQ(h.readBytes(CONFIG_INDICATION.size(), ANSWER_MS), CONFIG_INDICATION);

    // Identity: 80 C1 tid status, ESN text 9, I1, I2, day, month, year, text 65, text 11.
    SIMF_FRAME_STRUCT f;
    ASSERT_TRUE(h.readFrame(f));
    EXPECT_EQ(f.un8Sequence, 3);
    // The tid is 1 because the configuration indication took 0. The serial text has eight
    // characters and a NUL, which fills its nine bytes; two zero bytes and the date 1, 1, 24
    // follow. The texts end at their NUL, so the short text starts directly behind the long one.
    Bytes want = {0x80, 0xC1, 0x01, 0x00, 'S', 'I', 'M', '0', '0', '0', '0', '1', 0, 0, 0, 1, 1, 24};
    for (char c : std::string("Simulated"))
    {
        want.push_back(static_cast<uint8_t>(c));
    }
    want.insert(want.end(), {0, 'S', 'I', 'M', 0});
    EXPECT_EQ(f.payload, want);

    h.send(CONFIG_CONFIRMATION);
    h.send(frameBytes(3, 1, {0x40, 0xC1, 0x01}));
    // The simulator takes frames in while the test runs on, so the last confirmation may not have
    // been handled yet. Waiting until it is in the log makes the counters below final.
    ASSERT_TRUE(SIM_bWaitForFrames(sim.get(), SIM_DIR_FROM_HOST, 0x40C1, 1, ANSWER_MS));
    const SIM_COUNTERS_STRUCT c = SIM_sCounters(sim.get());
    EXPECT_EQ(c.un32Confirmed, 2u);
    EXPECT_EQ(c.un32Unconfirmed, 0u);
    EXPECT_EQ(c.un32SequenceErrors, 0u);
    EXPECT_EQ(c.un32LinkStarts, 1u);
    // The stored configuration is the body alone, twelve bytes without opcode and tid.
    EXPECT_EQ(SIM_vModuleConfigBytes(sim.get()), (Bytes{1, 2, 2, 2, 1, 0, 1, 1, 1, 0, 0, 0}));
    EXPECT_TRUE(SIM_vProblems(sim.get()).empty());

    // The log shows the baud step: the link start at 57600, the next frame at 115200.
    const auto log = SIM_vLog(sim.get());
    ASSERT_GE(log.size(), 4u);
    EXPECT_EQ(log[0].eDirection, SIM_DIR_FROM_HOST);
    EXPECT_EQ(log[0].un16Opcode, 0x0000);
    EXPECT_EQ(log[0].un32LineSpeed, 57600u);
    EXPECT_EQ(log[1].eDirection, SIM_DIR_TO_HOST);
    EXPECT_EQ(log[1].un16Opcode, 0x0001);
    EXPECT_EQ(log[2].un16Opcode, 0x0020);
    EXPECT_EQ(log[2].un32LineSpeed, 115200u);
    const auto speeds = SIM_vSpeedHistory(sim.get());
    const auto at57600 = std::find(speeds.begin(), speeds.end(), 57600u);
    ASSERT_NE(at57600, speeds.end());
    // The history may begin with other speeds, from before the host set its own. So the check
    // looks for 57600 first and then for 115200 somewhere behind it, instead of comparing the
    // whole list.
    EXPECT_NE(std::find(at57600, speeds.end(), 115200u), speeds.end());
}

// Checks that configured version and identity data reach the wire at the right offsets, with the
// identity sent ahead of the configuration, and that version data changed at run time show in the
// next indication.
TEST(SimModuleStartup, VersionAndIdentityAreConfigurable)
{
    SIM_CONFIG_STRUCT cfg;
    cfg.sVersion.sType = {0x02, 0x01, 0x01};
    cfg.sVersion.sSoftware = {0x0A, 0x00, 0x07};
    cfg.sVersion.un32Capability = 0x12345678;
    cfg.sIdentity.esn = "ABCDEFGHI"; // nine characters: no room for the NUL
    cfg.sIdentity.longText = std::string(80, 'L');
    cfg.bIdentityFirst = true;
    cfg.un8ConfigIndicationStatus = 5;
    SimPtr sim = makeSim(cfg);
    HostPort h(SIM_pcSlavePath(sim.get()));
    linkUp(h);
    h.sendFrame(SIMF_TYPE_CONTROL, command(SIM_CODE_MODULE_CONFIG, 0, Bytes(12, 0)));
    EXPECT_EQ(h.nextPayload(), (Bytes{0xC0, 0x20, 0x00, 0x00}));

    const Bytes identity = h.nextPayload();
    // The offsets below add up from the layout: 4 bytes of opcode, tid and status, 9 of serial
    // text, 5 for the two state bytes and the date, 65 of long text. The long text thus starts at
    // 18 and the short one at 83. This holds because both texts fill their fields and carry no
    // NUL.
    ASSERT_GE(identity.size(), 4u + 9 + 5 + 65);
    EXPECT_EQ(identity[1], 0xC1);
    EXPECT_EQ(Bytes(identity.begin() + 4, identity.begin() + 13),
              Bytes({'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I'}));
    EXPECT_EQ(identity[13], 0); // I1 right behind the ninth character
    // 65 bytes of the long text without NUL, then the short text.
    EXPECT_EQ(Bytes(identity.begin() + 18, identity.begin() + 18 + 65), Bytes(65, 'L'));
    EXPECT_EQ(Bytes(identity.begin() + 83, identity.end()), (Bytes{'S', 'I', 'M', 0}));

    const Bytes config = h.nextPayload();
    // The length is fixed: 4 leading bytes and 34 of version data, as in CONFIG_INDICATION. There
    // the software triple 09 02 01 stands at 10 and the capability 00 00 00 25 at 25.
    ASSERT_EQ(config.size(), 38u);
    EXPECT_EQ(config[0], 0x80);
    EXPECT_EQ(config[1], 0x20);
    EXPECT_EQ(config[3], 5); // status
    EXPECT_EQ(Bytes(config.begin() + 4, config.begin() + 7), (Bytes{0x02, 0x01, 0x01}));
    EXPECT_EQ(Bytes(config.begin() + 10, config.begin() + 13), (Bytes{0x0A, 0x00, 0x07}));
    EXPECT_EQ(Bytes(config.begin() + 25, config.begin() + 29), (Bytes{0x12, 0x34, 0x56, 0x78}));
    EXPECT_EQ(identity[2] + 1, config[2]); // indication tids count up

    // Replaced version data show in the next configuration indication.
    SIM_VERSION_STRUCT v = SIM_sVersion(sim.get());
    v.sSoftware = {0x0B, 0x01, 0x02};
    ASSERT_TRUE(SIM_bSetVersion(sim.get(), v));
    // Uses tid 1 because the same command with tid 0 would count as a retransmission and bring no
    // new indications.
    h.sendFrame(SIMF_TYPE_CONTROL, command(SIM_CODE_MODULE_CONFIG, 1, Bytes(12, 0)));
    EXPECT_EQ(h.nextPayload(), (Bytes{0xC0, 0x20, 0x01, 0x00}));
    // Drops the identity indication, which comes first in this configuration.
    h.nextPayload();
    const Bytes again = h.nextPayload();
    ASSERT_EQ(again.size(), 38u);
    EXPECT_EQ(Bytes(again.begin() + 10, again.begin() + 13), (Bytes{0x0B, 0x01, 0x02}));
}

// ---------------------------------------------------------------------------------------------
// Link connection and line speed
// ---------------------------------------------------------------------------------------------

struct BAUD_CASE
{
    // The same rate in three forms: the code in the link start, the termios constant for the host
    // and the plain number the simulator reports. Constant and number are both kept because the B
    // constants are not the baud number itself on Linux.
    uint8_t code;
    speed_t speed;
    uint32_t rate;
};

TEST(SimModuleLink, ModuleListensAtTheNegotiatedRateOnly)
{
    const std::vector<BAUD_CASE> cases = {{0, B57600, 57600}, {1, B115200, 115200}, {2, B230400, 230400}};
    for (const BAUD_CASE& c : cases)
    {
        SCOPED_TRACE("baud code " + std::to_string(c.code));
        SimPtr sim = makeSim();
        HostPort h(SIM_pcSlavePath(sim.get()));
        h.sendFrame(SIMF_TYPE_LINK, {0x00, 0x00, c.code, 0x00});
        EXPECT_EQ(h.nextPayload(), (Bytes{0x00, 0x01, 0x00}));
        EXPECT_EQ(SIM_un32ModuleRate(sim.get()), c.rate);
        // With code 0 the host is already at the agreed rate, so there is no wrong speed to try.
        // For the others the keep-alive with tid 0 is logged as sent at the wrong speed but gets
        // no answer; the one with tid 1 shows that the link works once the speeds match.
        if (c.rate != 57600)
        {
            // Still at 57600: the module does not hear it.
            h.sendFrame(SIMF_TYPE_CONTROL, command(SIM_CODE_KEEP_ALIVE, 0));
            EXPECT_TRUE(h.nextPayload(QUIET_MS).empty());
            EXPECT_EQ(countEntries(sim.get(), SIM_DIR_FROM_HOST, SIM_CODE_KEEP_ALIVE, SIM_NOTE_WRONG_SPEED),
                      1u);
        }
        h.setSpeed(c.speed);
        h.sendFrame(SIMF_TYPE_CONTROL, command(SIM_CODE_KEEP_ALIVE, 1));
        EXPECT_EQ(h.nextPayload(), (Bytes{0xC0, 0xE0, 0x01, 0x00}));
    }
}

// The link start has its own rule for speed: it has to come at 57600, also when the module already
// runs at a negotiated rate. That is how a host can link again without knowing the module's
// present rate. The attempt at 115200 isn't counted, hence two link starts at the end.
TEST(SimModuleLink, LinkStartAtAnotherSpeedIsNotHeardButAtLinkRateAlways)
{
    SimPtr sim = makeSim();
    HostPort h(SIM_pcSlavePath(sim.get()));
    h.setSpeed(B115200);
    h.sendFrame(SIMF_TYPE_LINK, {0x00, 0x00, 0x01, 0x00});
    EXPECT_TRUE(h.nextPayload(QUIET_MS).empty());
    h.setSpeed(B57600);
    linkUp(h);
    // A repeated link start at 57600 is heard although the module runs at 115200.
    h.setSpeed(B57600);
    linkUp(h);
    EXPECT_EQ(SIM_sCounters(sim.get()).un32LinkStarts, 2u);
}

TEST(SimModuleLink, LinkConnectionAnswersAndRefusals)
{
    SIM_CONFIG_STRUCT cfg;
    // The five values come back as 32-bit numbers, high byte first, behind the opcode 00 05, which
    // makes a payload of 22 bytes.
    cfg.aLinkStatistics = {1, 2, 3, 0x01020304, 0xFFFFFFFF};
    // With the speed check off the module hears the host at any speed. The test needs this further
    // down, where the module is back at 57600 while the host stays at 115200.
    cfg.bCheckLineSpeed = false;
    SimPtr sim = makeSim(cfg);
    HostPort h(SIM_pcSlavePath(sim.get()));

    // Nothing but a link start is heard before the link is up.
    h.sendFrame(SIMF_TYPE_CONTROL, command(SIM_CODE_MODULE_CONFIG, 0, Bytes(12, 0)));
    h.sendFrame(SIMF_TYPE_LINK, {0x00, 0x04, 0x01});
    EXPECT_TRUE(h.nextPayload(QUIET_MS).empty());
    // Frames that arrive before the link is up are kept in the log with a note, though they get no
    // answer.
    EXPECT_EQ(countEntries(sim.get(), SIM_DIR_FROM_HOST, 0x0020, SIM_NOTE_NO_LINK), 1u);
    EXPECT_EQ(countEntries(sim.get(), SIM_DIR_FROM_HOST, 0x0004, SIM_NOTE_NO_LINK), 1u);

    linkUp(h);
    h.sendFrame(SIMF_TYPE_LINK, {0x00, 0x04, 0x01});
    Bytes want = {0x00, 0x05};
    for (uint32_t v : cfg.aLinkStatistics)
    {
        const Bytes b = u32(v);
        want.insert(want.end(), b.begin(), b.end());
    }
    EXPECT_EQ(h.nextPayload(), want);

    // A baud code outside the table is refused and the rate stays.
    h.sendFrame(SIMF_TYPE_LINK, {0x00, 0x00, 0x07, 0x00});
    EXPECT_EQ(h.nextPayload(), (Bytes{0x00, 0x01, SIM_STATUS_REFUSED}));
    // linkUp had brought the module to 115200. After the refused link start it is at 57600, the
    // link rate, and not at the rate agreed before.
    EXPECT_EQ(SIM_un32ModuleRate(sim.get()), 57600u);
    // Link opcodes the host has no business sending are reported.
    h.sendFrame(SIMF_TYPE_LINK, {0x00, 0x02, 0x01});
    EXPECT_TRUE(h.nextPayload(QUIET_MS).empty());
    EXPECT_EQ(countEntries(sim.get(), SIM_DIR_FROM_HOST, 0x0002, SIM_NOTE_UNEXPECTED), 1u);
}

// The configured result byte is returned as it is, here 1. Since the link start wasn't accepted,
// the module stays at 57600 although the host asked for code 1.
TEST(SimModuleLink, RefusedLinkStartKeepsTheLinkRate)
{
    SIM_CONFIG_STRUCT cfg;
    cfg.un8LinkStartResult = 1;
    SimPtr sim = makeSim(cfg);
    HostPort h(SIM_pcSlavePath(sim.get()));
    h.sendFrame(SIMF_TYPE_LINK, {0x00, 0x00, 0x01, 0x00});
    EXPECT_EQ(h.nextPayload(), (Bytes{0x00, 0x01, 0x01}));
    EXPECT_EQ(SIM_un32ModuleRate(sim.get()), 57600u);
}

// ---------------------------------------------------------------------------------------------
// Control connection
// ---------------------------------------------------------------------------------------------

struct COMMAND_CASE
{
    uint16_t code;
    Bytes fields;
    uint16_t followingIndication; // 0 for none
};

TEST(SimModuleControl, StartUpAndPowerDownCommandsAnswerZero)
{
    // All commands go over one link, one after the other. Just one of them, 0x0021, is followed by
    // an indication, so the silence checked at the end proves that none of the others caused one.
    const std::vector<COMMAND_CASE> cases = {
        {0x00A1, {0x01, 0x01, 0x00}, 0}, {0x0060, {0xFF, 0x00}, 0}, {0x00E0, {}, 0},
        {0x00A1, {0x00, 0x01, 0x00}, 0}, {0x0021, {0x00}, 0x8021},  {0x00A0, {0x02, 0x00}, 0},
        {0x00A2, {0x04, 0x02, 0x00}, 0}, {0x0100, {0x00}, 0},       {0x0ED0, {0x01, 0x00}, 0},
    };
    SimPtr sim = makeSim();
    HostPort h(SIM_pcSlavePath(sim.get()));
    linkUp(h);
    uint8_t tid = 0;
    for (const COMMAND_CASE& c : cases)
    {
        SCOPED_TRACE("command " + std::to_string(c.code));
        h.sendFrame(SIMF_TYPE_CONTROL, command(c.code, tid, c.fields));
        // The response repeats opcode and tid with the two top bits set: 0x0ED0 is answered CE D0,
        // then the tid and status 0.
        EXPECT_EQ(h.nextPayload(), (Bytes{static_cast<uint8_t>(0xC0 | (c.code >> 8)),
                                          static_cast<uint8_t>(c.code), tid, 0x00}));
        if (c.followingIndication != 0)
        {
            const Bytes ind = h.nextPayload();
            ASSERT_EQ(ind.size(), 4u);
            EXPECT_EQ((ind[0] << 8) | ind[1], c.followingIndication);
            EXPECT_EQ(ind[3], 0x00);
        }
        // A new tid for each command keeps the module from taking one for a repeat of another,
        // which matters for code 0x00A1, sent twice.
        ++tid;
    }
    EXPECT_TRUE(h.nextPayload(QUIET_MS).empty());
}

TEST(SimModuleControl, RetransmissionIsAnsweredWithoutRepeatingItsEffect)
{
    SimPtr sim = makeSim();
    HostPort h(SIM_pcSlavePath(sim.get()));
    linkUp(h);
    const Bytes cfg = command(SIM_CODE_MODULE_CONFIG, 0, Bytes(12, 1));
    h.sendFrame(SIMF_TYPE_CONTROL, cfg);
    h.sendFrame(SIMF_TYPE_CONTROL, cfg); // the host's retransmission: new sequence, same tid
    std::vector<Bytes> got;
    // The first wait is long because an answer must come. After that a gap of 300 ms ends the
    // collection, long enough that a second pair of indications would still be caught.
    for (Bytes p = h.nextPayload(); !p.empty(); p = h.nextPayload(QUIET_MS * 2))
    {
        got.push_back(p);
    }
    size_t responses = 0, indications = 0;
    for (const Bytes& p : got)
    {
        // Counts by kind only. The second response may arrive before, between or after the
        // indications, so the order isn't checked.
        responses += p[0] == 0xC0 ? 1 : 0;
        indications += p[0] == 0x80 ? 1 : 0;
    }
    EXPECT_EQ(responses, 2u);
    EXPECT_EQ(indications, 2u); // one configuration and one identity indication, not two pairs
    EXPECT_EQ(countEntries(sim.get(), SIM_DIR_FROM_HOST, 0x0020, SIM_NOTE_RETRANSMISSION), 1u);
    // A new tid is a new command again.
    h.sendFrame(SIMF_TYPE_CONTROL, command(SIM_CODE_MODULE_CONFIG, 1, Bytes(12, 1)));
    EXPECT_EQ(h.nextPayload(), (Bytes{0xC0, 0x20, 0x01, 0x00}));
    EXPECT_EQ(h.nextPayload()[0], 0x80);
}

// Each faulty frame must add exactly one problem, get no answer and leave the link usable. The
// cases share one simulator, so the problem count is compared with its value before the frame.
TEST(SimModuleControl, HostFaultsAreReportedAndIgnored)
{
    SimPtr sim = makeSim();
    HostPort h(SIM_pcSlavePath(sim.get()));
    linkUp(h);
    struct CASE
    {
        const char* name;
        uint8_t type;
        Bytes payload;
    };
    const std::vector<CASE> cases = {
        {"confirmation of nothing", 1, {0x40, 0x20, 0x09}},
        {"module opcode from the host", 1, {0x80, 0x20, 0x00, 0x00}},
        {"response from the host", 1, {0xC0, 0x20, 0x00, 0x00}},
        {"control frame without tid", 1, {0x00, 0x20}},
        {"data frame from the host", 2, {0x00, 0x00, 0x00, 0x00}},
    };
    for (const CASE& c : cases)
    {
        SCOPED_TRACE(c.name);
        const size_t before = SIM_vProblems(sim.get()).size();
        h.sendFrame(c.type, c.payload);
        // The wait does two jobs: it shows that no answer comes and gives the simulator time to
        // log the frame before its problems are read.
        EXPECT_TRUE(h.nextPayload(QUIET_MS).empty());
        EXPECT_EQ(SIM_vProblems(sim.get()).size(), before + 1);
        const auto log = SIM_vLog(sim.get());
        EXPECT_NE(log.back().un32Notes & SIM_NOTE_UNEXPECTED, 0u);
    }
    // None of the faulty frames breaks the numbering. That includes the data frame, which
    // sendFrame numbers 0 because its payload starts with 00 00.
    EXPECT_EQ(SIM_sCounters(sim.get()).un32SequenceErrors, 0u);

    // A skipped host sequence number is counted, and the frame is still taken.
    h.seq() = static_cast<uint8_t>(h.seq() + 1);
    h.sendFrame(SIMF_TYPE_CONTROL, command(SIM_CODE_KEEP_ALIVE, 3));
    EXPECT_EQ(h.nextPayload(), (Bytes{0xC0, 0xE0, 0x03, 0x00}));
    EXPECT_EQ(SIM_sCounters(sim.get()).un32SequenceErrors, 1u);
}

TEST(SimModuleControl, SpoiltHostFramesAreProblemsThatFailTheTest)
{
    // A frame that fails the frame check is reported as a problem, and the decoder must find the
    // next good frame behind it. Both cases send the bad frame, then a keep-alive whose answer
    // proves the recovery.
    SimPtr sim = makeSim();
    HostPort h(SIM_pcSlavePath(sim.get()));
    linkUp(h);
    struct CASE
    {
        const char* name;     // how the host spoilt the frame
        const char* reported; // what the problem says
        bool badChecksum;     // flip the checksum, else claim a length over the control limit
    };
    const CASE cases[] = {
        {"checksum", "bad checksum", true},
        {"length", "bad type or length", false},
    };
    uint8_t tid = 1;
    for (const CASE& c : cases)
    {
        SCOPED_TRACE(c.name);
        const size_t before = SIM_vProblems(sim.get()).size();
        // The spoilt frame takes no sequence number: the module never saw it.
        Bytes spoilt;
        if (c.badChecksum)
        {
            // Takes the current number without counting on, so the good frame behind it has the
            // same one and no gap appears. Flipping one bit of the last byte makes the checksum
            // wrong and leaves all else valid.
            spoilt = frameBytes(h.seq(), SIMF_TYPE_CONTROL, command(SIM_CODE_KEEP_ALIVE, tid));
            spoilt.back() ^= 0x01;
        }
        else
        {
            // One byte more than a control frame may carry. frameBytes computes a correct checksum
            // over it, so the length is the only thing to object to.
            spoilt = frameBytes(h.seq(), SIMF_TYPE_CONTROL,
                                Bytes(SIMF_LENGTH_LIMITS[SIMF_TYPE_CONTROL].un16Max + 1u, 0x00));
        }
        h.send(spoilt);
        // The answer to the next good command shows the spoilt bytes were read before it.
        h.sendFrame(SIMF_TYPE_CONTROL, command(SIM_CODE_KEEP_ALIVE, tid));
        EXPECT_EQ(h.nextPayload(), (Bytes{0xC0, 0xE0, tid, 0x00}));
        const auto problems = SIM_vProblems(sim.get());
        ASSERT_EQ(problems.size(), before + 1);
        EXPECT_NE(problems.back().find(c.reported), std::string::npos) << problems.back();
        ++tid;
    }
}

// ---------------------------------------------------------------------------------------------
// Firmware update
// ---------------------------------------------------------------------------------------------

TEST(SimModuleUpdate, FullUpdateStoresTheImageAndTheNewVersionAfterRestart)
{
    SIM_CONFIG_STRUCT cfg;
    // The delay keeps the module in the erasing state long enough for the test to see it between
    // the response and the indication.
    cfg.un32EraseDelayMs = 100;
    SimPtr sim = makeSim(cfg);
    HostPort h(SIM_pcSlavePath(sim.get()));
    linkUp(h);
    configure(h, 0);

    Bytes image(3 * 256);
    for (size_t i = 0; i < image.size(); ++i)
    {
        image[i] = static_cast<uint8_t>(i * 7 + 3);
    }
    // The new version is read out of the image itself: bytes 40 to 42 hold 03 02 0A, lowest byte
    // first. After the restart the configuration indication shows it as the triple 0A 02 03.
    image[40] = 0x03; // version value 0x0A0203, little-endian
    image[41] = 0x02;
    image[42] = 0x0A;

    // Taken before the command is sent, so the measured time includes the whole delay. It is
    // compared with a lower limit only; a slow machine can't make that check fail.
    const auto t0 = Clock::now();
    h.sendFrame(SIMF_TYPE_CONTROL, eraseCommand(1, 256, 3));
    EXPECT_EQ(h.nextPayload(), (Bytes{0xCE, 0x82, 0x01, 0x01}));
    EXPECT_EQ(SIM_eUpdateState(sim.get()), SIM_UPDATE_ERASING);
    const Bytes erased = h.nextPayload();
    EXPECT_GE(Clock::now() - t0, std::chrono::milliseconds(100));
    ASSERT_EQ(erased.size(), 4u);
    EXPECT_EQ(erased[0], 0x8E);
    EXPECT_EQ(erased[1], 0x84);
    EXPECT_EQ(erased[3], 0x00);
    h.sendFrame(SIMF_TYPE_CONTROL, {0x4E, 0x84, erased[2]});

    for (uint16_t i = 0; i < 3; ++i)
    {
        const uint8_t tid = static_cast<uint8_t>(2 + i);
        // Cuts out block i; for i = 1 these are bytes 256 to 511. The blocks use tids 2, 3 and 4,
        // which leaves 5 for the end command.
        const Bytes blk = blockCommand(tid, i, Bytes(image.begin() + i * 256, image.begin() + (i + 1) * 256));
        h.sendFrame(SIMF_TYPE_CONTROL, blk);
        EXPECT_EQ(h.nextPayload(), (Bytes{0xCE, 0x83, tid, 0x01}));
        if (i == 1)
        {
            // The host's retransmission of the same block: answered again, stored once.
            h.sendFrame(SIMF_TYPE_CONTROL, blk);
            EXPECT_EQ(h.nextPayload(), (Bytes{0xCE, 0x83, tid, 0x01}));
            // Two blocks are stored after three block commands, since the repeat with the same tid
            // is answered but not written again.
            EXPECT_EQ(SIM_un32BlocksStored(sim.get()), 2u);
        }
    }
    h.sendFrame(SIMF_TYPE_CONTROL, command(SIM_CODE_FIRMWARE_END, 5));
    EXPECT_EQ(h.nextPayload(), (Bytes{0xCE, 0x81, 0x05, 0x01}));
    EXPECT_EQ(SIM_eUpdateState(sim.get()), SIM_UPDATE_COMPLETE);
    EXPECT_EQ(SIM_vImage(sim.get()), image);
    EXPECT_EQ(SIM_sCounters(sim.get()).un32Unconfirmed, 0u);

    // The old version holds until the module restarts.
    EXPECT_EQ(SIM_sVersion(sim.get()).sSoftware, (SIM_TRIPLE{0x09, 0x02, 0x01}));
    // A restart of 200 ms silence. The link start sent into it must be lost: the bytes are counted
    // as deaf, and no problem is reported for them. The quiet wait of 150 ms and the sleep of 150
    // ms together outlast the silence before the host links again.
    SIM_vRestart(sim.get(), 200);
    h.setSpeed(B57600);
    h.sendFrame(SIMF_TYPE_LINK, {0x00, 0x00, 0x01, 0x00});
    EXPECT_TRUE(h.nextPayload(QUIET_MS).empty()); // restarting: deaf and silent
    EXPECT_GT(SIM_sCounters(sim.get()).un64DeafBytes, 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    linkUp(h);
    // Tid 0 was already used for this command before the restart. That it now brings fresh
    // indications shows that the module forgot its old tids.
    h.sendFrame(SIMF_TYPE_CONTROL, command(SIM_CODE_MODULE_CONFIG, 0, Bytes(12, 0)));
    EXPECT_EQ(h.nextPayload(), (Bytes{0xC0, 0x20, 0x00, 0x00}));
    const Bytes config = h.nextPayload();
    ASSERT_EQ(config.size(), 38u);
    EXPECT_EQ(config[2], 0x00); // indication tids start again
    EXPECT_EQ(Bytes(config.begin() + 10, config.begin() + 13), (Bytes{0x0A, 0x02, 0x03}));
    EXPECT_EQ(SIM_sCounters(sim.get()).un32Restarts, 1u);
    EXPECT_TRUE(SIM_vProblems(sim.get()).empty());
}

struct REFUSAL_CASE
{
    // One command the module must refuse, with the steps that lead up to it. The erase uses tid 1,
    // the preparing blocks 7 and 8 and the tested command 9, so none is mistaken for a
    // retransmission.
    const char* name;
    uint32_t eraseBlocks; // 0: no erase first
    std::vector<Bytes> before;
    Bytes command;
};

TEST(SimModuleUpdate, RefusedFirmwareCommandsGetStatusTwo)
{
    const Bytes block(256, 0xAA);
    // Block indexes have 16 bits and run from 0 to 65535, so 65536 blocks are the most an erase
    // can ask for and 65537 is one too many. The short erase carries four of the eight body bytes.
    // With two blocks erased for, index 2 lies just past the end.
    const std::vector<REFUSAL_CASE> cases = {
        {"block before any erase", 0, {}, blockCommand(9, 0, block)},
        {"end before any erase", 0, {}, command(SIM_CODE_FIRMWARE_END, 9)},
        {"erase with 512-byte blocks", 0, {}, eraseCommand(9, 512, 2)},
        {"erase of no block", 0, {}, eraseCommand(9, 256, 0)},
        {"erase beyond the 16-bit index", 0, {}, eraseCommand(9, 256, 65537)},
        {"erase too short", 0, {}, command(SIM_CODE_FIRMWARE_ERASE, 9, {0, 0, 1, 0})},
        {"block out of order", 2, {}, blockCommand(9, 1, block)},
        {"block beyond the count",
         2,
         {blockCommand(7, 0, block), blockCommand(8, 1, block)},
         blockCommand(9, 2, block)},
        {"short block", 2, {}, blockCommand(9, 0, Bytes(255, 0))},
        {"long block", 2, {}, blockCommand(9, 0, Bytes(257, 0))},
        {"end before the last block", 2, {blockCommand(8, 0, block)}, command(SIM_CODE_FIRMWARE_END, 9)},
    };
    for (const REFUSAL_CASE& c : cases)
    {
        SCOPED_TRACE(c.name);
        SIM_CONFIG_STRUCT cfg;
        cfg.un32EraseDelayMs = 0;
        SimPtr sim = makeSim(cfg);
        HostPort h(SIM_pcSlavePath(sim.get()));
        linkUp(h);
        if (c.eraseBlocks != 0)
        {
            eraseFor(h, 1, c.eraseBlocks);
        }
        for (const Bytes& b : c.before)
        {
            h.sendFrame(SIMF_TYPE_CONTROL, b);
            // The preparing commands must succeed; otherwise the refusal below could have another
            // cause than the one the case names.
            EXPECT_EQ(h.nextPayload()[3], SIM_STATUS_FIRMWARE_OK);
        }
        h.sendFrame(SIMF_TYPE_CONTROL, c.command);
        const Bytes r = h.nextPayload();
        ASSERT_EQ(r.size(), 4u);
        EXPECT_EQ(r[0], static_cast<uint8_t>(0xC0 | c.command[0]));
        EXPECT_EQ(r[1], c.command[1]);
        EXPECT_EQ(r[2], 9);
        EXPECT_EQ(r[3], SIM_STATUS_REFUSED);
        // A refusal is also recorded as a problem, so a test that drives a host can notice the
        // wrong command without reading the status byte.
        EXPECT_FALSE(SIM_vProblems(sim.get()).empty());
        EXPECT_NE(SIM_eUpdateState(sim.get()), SIM_UPDATE_COMPLETE);
    }
}

// The two halves use separate simulators. In the first the erase is accepted, then reported as
// failed, and a block is refused afterwards. In the second it is accepted and the indication stays
// away, the situation in which a host has to run into its own timeout.
TEST(SimModuleUpdate, EraseFailureAndMissingEraseIndication)
{
    {
        SIM_CONFIG_STRUCT cfg;
        cfg.un32EraseDelayMs = 0;
        cfg.un8EraseStatus = SIM_ERASE_FAILED;
        SimPtr sim = makeSim(cfg);
        HostPort h(SIM_pcSlavePath(sim.get()));
        linkUp(h);
        h.sendFrame(SIMF_TYPE_CONTROL, eraseCommand(1, 256, 1));
        EXPECT_EQ(h.nextPayload(), (Bytes{0xCE, 0x82, 0x01, 0x01}));
        const Bytes ind = h.nextPayload();
        ASSERT_EQ(ind.size(), 4u);
        EXPECT_EQ(ind[3], SIM_ERASE_FAILED);
        // Waits for the state instead of reading it once, because the indication can reach the
        // host before the state is seen to change.
        EXPECT_TRUE(SIM_bWaitForUpdateState(sim.get(), SIM_UPDATE_FAILED, ANSWER_MS));
        h.sendFrame(SIMF_TYPE_CONTROL, blockCommand(2, 0, Bytes(256, 0)));
        EXPECT_EQ(h.nextPayload(), (Bytes{0xCE, 0x83, 0x02, SIM_STATUS_REFUSED}));
    }
    {
        SIM_CONFIG_STRUCT cfg;
        cfg.un32EraseDelayMs = 0;
        cfg.bSendEraseIndication = false;
        SimPtr sim = makeSim(cfg);
        HostPort h(SIM_pcSlavePath(sim.get()));
        linkUp(h);
        h.sendFrame(SIMF_TYPE_CONTROL, eraseCommand(1, 256, 1));
        EXPECT_EQ(h.nextPayload(), (Bytes{0xCE, 0x82, 0x01, 0x01}));
        EXPECT_TRUE(h.nextPayload(QUIET_MS).empty());
    }
}

TEST(SimModuleUpdate, RestartsByItselfAfterTheUpdateWhenAsked)
{
    SIM_CONFIG_STRUCT cfg;
    cfg.un32EraseDelayMs = 0;
    // With 0 the restart follows directly on the end of the update, yet the response to the end
    // command must still get out. The 200 ms of silence then swallow the keep-alive; 150 ms of
    // quiet and 100 ms of sleep outlast it.
    cfg.n32RestartAfterUpdateMs = 0;
    cfg.un32RestartSilenceMs = 200;
    // Sets the version reported after the update, in place of what the image says. All image bytes
    // are 0x11 here, so the result 0C 00 01 can't have come from the image. The image itself
    // survives the restart.
    cfg.bUpdatedSoftwareSet = true;
    cfg.sUpdatedSoftware = {0x0C, 0x00, 0x01};
    SimPtr sim = makeSim(cfg);
    HostPort h(SIM_pcSlavePath(sim.get()));
    linkUp(h);
    eraseFor(h, 1, 1);
    h.sendFrame(SIMF_TYPE_CONTROL, blockCommand(2, 0, Bytes(256, 0x11)));
    EXPECT_EQ(h.nextPayload(), (Bytes{0xCE, 0x83, 0x02, 0x01}));
    h.sendFrame(SIMF_TYPE_CONTROL, command(SIM_CODE_FIRMWARE_END, 3));
    EXPECT_EQ(h.nextPayload(), (Bytes{0xCE, 0x81, 0x03, 0x01}));
    h.sendFrame(SIMF_TYPE_CONTROL, command(SIM_CODE_KEEP_ALIVE, 4));
    EXPECT_TRUE(h.nextPayload(QUIET_MS).empty());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    h.setSpeed(B57600);
    linkUp(h);
    EXPECT_EQ(SIM_sVersion(sim.get()).sSoftware, (SIM_TRIPLE{0x0C, 0x00, 0x01}));
    EXPECT_EQ(SIM_vImage(sim.get()), Bytes(256, 0x11));
}

// ---------------------------------------------------------------------------------------------
// Power and reset lines
// ---------------------------------------------------------------------------------------------

TEST(SimModulePower, GpioLinesSilenceAndRestartTheModule)
{
    SIM_CONFIG_STRUCT cfg;
    cfg.powerGpioPath = tempPath();
    cfg.resetGpioPath = tempPath();
    cfg.un32BootMs = 50;
    // The levels have to be in the files before the simulator starts: power 0 for off, reset 1 for
    // released.
    writeLine(cfg.powerGpioPath, 0x00);
    writeLine(cfg.resetGpioPath, 0x01);
    SimPtr sim = makeSim(cfg);
    HostPort h(SIM_pcSlavePath(sim.get()));

    // Powered off: deaf.
    h.sendFrame(SIMF_TYPE_LINK, {0x00, 0x00, 0x01, 0x00});
    EXPECT_TRUE(h.nextPayload(QUIET_MS).empty());
    EXPECT_GT(SIM_sCounters(sim.get()).un64DeafBytes, 0u);
    // While the module has no power, sending an indication on the test's behalf is refused with
    // false.
    EXPECT_FALSE(SIM_bSendIndication(sim.get(), SIM_INDICATION_STRUCT{0x0060, true, 0, {}}));

    // Powered on: boots and answers.
    writeLine(cfg.powerGpioPath, 0x01);
    // Has to cover the time until the simulator notices the changed file and the 50 ms of boot
    // time. The first power-on counts as a restart, so the counter stands at 1 before the reset
    // pulse.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    linkUp(h);
    EXPECT_EQ(SIM_sCounters(sim.get()).un32Restarts, 1u);

    // A reset pulse takes the link down: back to 57600 with a fresh link.
    writeLine(cfg.resetGpioPath, 0x00);
    // Gives the simulator time to see the low level before the keep-alive goes out. That frame
    // must get no answer while reset is held.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    h.sendFrame(SIMF_TYPE_CONTROL, command(SIM_CODE_KEEP_ALIVE, 0));
    EXPECT_TRUE(h.nextPayload(QUIET_MS).empty());
    writeLine(cfg.resetGpioPath, 0x01);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(SIM_un32ModuleRate(sim.get()), 57600u);
    // The reset ended the negotiated rate, so the host has to go back to 57600 before it can link
    // again.
    h.setSpeed(B57600);
    linkUp(h);
    EXPECT_EQ(SIM_sCounters(sim.get()).un32Restarts, 2u);
    unlink(cfg.powerGpioPath.c_str());
    unlink(cfg.resetGpioPath.c_str());
}

TEST(SimModulePower, HostReopeningThePortAndARestartMidUpdate)
{
    SIM_CONFIG_STRUCT cfg;
    cfg.un32EraseDelayMs = 0;
    SimPtr sim = makeSim(cfg);
    {
        // The inner block closes the host's port at its end, with one of two blocks delivered. The
        // port opened below starts with sequence 0 and 57600, as a host program started anew
        // would.
        HostPort h(SIM_pcSlavePath(sim.get()));
        linkUp(h);
        eraseFor(h, 1, 2);
        h.sendFrame(SIMF_TYPE_CONTROL, blockCommand(2, 0, Bytes(256, 0x33)));
        EXPECT_EQ(h.nextPayload(), (Bytes{0xCE, 0x83, 0x02, 0x01}));
    }
    // The host closed the port; the simulator still holds a slave, so nothing breaks. A restart
    // drops the unfinished update.
    SIM_vRestart(sim.get(), 0);
    EXPECT_TRUE(SIM_bWaitForUpdateState(sim.get(), SIM_UPDATE_IDLE, ANSWER_MS));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    HostPort h(SIM_pcSlavePath(sim.get()));
    linkUp(h);
    // Block 1 would have been the next one of the old update. Its refusal proves that the restart
    // dropped the update and didn't merely pause it.
    h.sendFrame(SIMF_TYPE_CONTROL, blockCommand(0, 1, Bytes(256, 0x33)));
    EXPECT_EQ(h.nextPayload(), (Bytes{0xCE, 0x83, 0x00, SIM_STATUS_REFUSED}));
    EXPECT_EQ(SIM_sCounters(sim.get()).un32LinkStarts, 2u);
}

// ---------------------------------------------------------------------------------------------
// Fault injection
// ---------------------------------------------------------------------------------------------

struct TX_FAULT_CASE
{
    const char* name;
    SIM_FAULT_STRUCT fault;
    size_t framesExpected; // good frames the host gets for one link start
};

// Each kind of fault is applied to the module's first frame, the link-start response. The host
// collects raw bytes first and decodes them afterwards, so both the exact bytes and the number of
// good frames can be checked.
TEST(SimModuleFaults, SentFrameFaultsOnTheFirstFrame)
{
    SIM_FAULT_STRUCT drop;
    drop.eKind = SIM_FAULT_DROP;
    SIM_FAULT_STRUCT corrupt;
    corrupt.eKind = SIM_FAULT_CORRUPT;
    // The offset counts from the start of the whole frame: two sync bytes, four header bytes and
    // the opcode fill 0 to 7. XOR with 0x04 turns the result 0 into 4 while the checksum stays as
    // it was, so the decoder must reject the frame.
    corrupt.un32Param = 8; // the result byte
    corrupt.un8Xor = 0x04;
    SIM_FAULT_STRUCT dup;
    dup.eKind = SIM_FAULT_DUPLICATE;
    SIM_FAULT_STRUCT garbage;
    garbage.eKind = SIM_FAULT_GARBAGE;
    // The garbage holds sync-like bytes on purpose. It ends in DE DE, directly followed by the
    // real DE C6, so a decoder that gives up on a false start without looking at the current byte
    // again would lose the frame.
    garbage.garbage = {0xDE, 0x00, 0xDE, 0xDE};
    SIM_FAULT_STRUCT split;
    split.eKind = SIM_FAULT_SPLIT;
    split.un32Param = 1;
    SIM_FAULT_STRUCT silence;
    silence.eKind = SIM_FAULT_SILENCE;
    const std::vector<TX_FAULT_CASE> cases = {
        {"drop", drop, 0},       {"corrupt", corrupt, 0}, {"duplicate", dup, 2},
        {"garbage", garbage, 1}, {"split", split, 1},     {"silence", silence, 0},
    };
    for (const TX_FAULT_CASE& c : cases)
    {
        SCOPED_TRACE(c.name);
        SIM_CONFIG_STRUCT cfg;
        cfg.faults.push_back(c.fault);
        SimPtr sim = makeSim(cfg);
        HostPort h(SIM_pcSlavePath(sim.get()));
        h.send(LINK_START_115200);
        const Bytes got = h.readUntilQuiet(QUIET_MS);
        SIMF_vDecoderFeed(h.decoder(), got.data(), got.size());
        size_t frames = 0;
        SIMF_FRAME_STRUCT f;
        while (SIMF_bDecoderNext(h.decoder(), f))
        {
            EXPECT_EQ(f.payload, (Bytes{0x00, 0x01, 0x00}));
            ++frames;
        }
        EXPECT_EQ(frames, c.framesExpected);
        const auto log = SIM_vLog(sim.get());
        ASSERT_GE(log.size(), 2u);
        // The received link start is entry 0 and the response entry 1. The fault is noted there
        // even when the frame never reached the line.
        EXPECT_NE(log[1].un32Notes, 0u);
        switch (c.fault.eKind)
        {
        case SIM_FAULT_CORRUPT:
        {
            Bytes want = LINK_START_RESPONSE;
            want[8] ^= 0x04;
            EXPECT_EQ(got, want);
            EXPECT_EQ(h.decoder().un32BadChecksum, 1u);
            break;
        }
        case SIM_FAULT_GARBAGE:
            EXPECT_EQ(Bytes(got.begin(), got.begin() + 4), c.fault.garbage);
            break;
        case SIM_FAULT_SILENCE:
            // Every later frame is silenced too.
            h.send(LINK_START_115200);
            EXPECT_TRUE(h.readUntilQuiet(QUIET_MS).empty());
            // The link start was heard both times, since the host stayed at 57600. Both responses
            // are in the log as silenced, which shows that the silence lasts beyond the frame that
            // triggered it.
            EXPECT_EQ(countEntries(sim.get(), SIM_DIR_TO_HOST, 0x0001, SIM_NOTE_SILENCED), 2u);
            break;
        default:
            break;
        }
    }
}

TEST(SimModuleFaults, DelayedFrameHoldsTheFramesBehindIt)
{
    SIM_CONFIG_STRUCT cfg;
    SIM_FAULT_STRUCT delay;
    delay.eKind = SIM_FAULT_DELAY;
    // Sent frames are counted from 0: the link-start response is 0 and the answer to the module
    // configuration is 1.
    delay.un32Index = 1; // the 0x0020 response
    delay.un32Param = 200;
    cfg.faults.push_back(delay);
    SimPtr sim = makeSim(cfg);
    HostPort h(SIM_pcSlavePath(sim.get()));
    linkUp(h);
    const auto t0 = Clock::now();
    h.sendFrame(SIMF_TYPE_CONTROL, command(SIM_CODE_MODULE_CONFIG, 0, Bytes(12, 0)));
    EXPECT_EQ(h.nextPayload(), (Bytes{0xC0, 0x20, 0x00, 0x00}));
    EXPECT_GE(Clock::now() - t0, std::chrono::milliseconds(200));
    // The indications were due while the response was still held back. They must not overtake it,
    // so the configuration comes second and the identity third.
    EXPECT_EQ(h.nextPayload()[1], 0x20); // the indications follow, in order
    EXPECT_EQ(h.nextPayload()[1], 0xC1);
}

TEST(SimModuleFaults, OpcodeCountedFaultHitsTheNthFrameOfThatOpcode)
{
    SIM_CONFIG_STRUCT cfg;
    cfg.un32EraseDelayMs = 0;
    SIM_FAULT_STRUCT drop;
    drop.eKind = SIM_FAULT_DROP;
    // With an opcode to match, the index counts frames of that opcode only. Index 1 is the second
    // CE 83, whatever other frames lie between.
    drop.bMatchOpcode = true;
    drop.un16Opcode = 0xCE83;
    drop.un32Index = 1;
    cfg.faults.push_back(drop);
    SimPtr sim = makeSim(cfg);
    HostPort h(SIM_pcSlavePath(sim.get()));
    linkUp(h);
    eraseFor(h, 1, 2);
    h.sendFrame(SIMF_TYPE_CONTROL, blockCommand(2, 0, Bytes(256, 1)));
    EXPECT_EQ(h.nextPayload(), (Bytes{0xCE, 0x83, 0x02, 0x01}));
    const Bytes second = blockCommand(3, 1, Bytes(256, 2));
    h.sendFrame(SIMF_TYPE_CONTROL, second);
    EXPECT_TRUE(h.nextPayload(QUIET_MS).empty()); // answer lost
    // The block was stored the first time and only its answer was lost. The repeat has the same
    // tid, so it is answered without being stored again, and that third CE 83 passes because the
    // fault hit a single frame.
    h.sendFrame(SIMF_TYPE_CONTROL, second);       // the host sends it again
    EXPECT_EQ(h.nextPayload(), (Bytes{0xCE, 0x83, 0x03, 0x01}));
    EXPECT_EQ(SIM_un32BlocksStored(sim.get()), 2u);
}

struct RX_FAULT_CASE
{
    const char* name;
    SIM_FAULT_KIND_ENUM kind;
    uint32_t param;
    size_t answersToFirst; // answers to the first link start
};

// Here the fault lies on the module's receiving side, on the first frame from the host. A
// duplicated link start is handled twice and therefore answered twice.
TEST(SimModuleFaults, ReceivedFrameFaults)
{
    const std::vector<RX_FAULT_CASE> cases = {
        {"drop", SIM_FAULT_DROP, 0, 0},
        {"delay", SIM_FAULT_DELAY, 200, 1},
        {"duplicate", SIM_FAULT_DUPLICATE, 0, 2},
        {"silence", SIM_FAULT_SILENCE, 0, 0},
    };
    for (const RX_FAULT_CASE& c : cases)
    {
        SCOPED_TRACE(c.name);
        SIM_CONFIG_STRUCT cfg;
        SIM_FAULT_STRUCT f;
        f.eDirection = SIM_DIR_FROM_HOST;
        f.eKind = c.kind;
        f.un32Param = c.param;
        cfg.faults.push_back(f);
        SimPtr sim = makeSim(cfg);
        HostPort h(SIM_pcSlavePath(sim.get()));
        const auto t0 = Clock::now();
        h.send(LINK_START_115200);
        size_t answers = 0;
        // The wait is longer than the fault's delay, 350 ms for the delayed case. The loop ends
        // with the first gap of that length.
        while (!h.nextPayload(c.param + QUIET_MS).empty())
        {
            ++answers;
        }
        EXPECT_EQ(answers, c.answersToFirst);
        if (c.kind == SIM_FAULT_DELAY)
        {
            EXPECT_GE(Clock::now() - t0, std::chrono::milliseconds(c.param));
        }
        // The next link start is heard, except after a silence.
        h.setSpeed(B57600);
        h.send(LINK_START_115200);
        // One expression covers both outcomes: after a silence no answer may come, after the other
        // faults one must.
        EXPECT_EQ(h.nextPayload(QUIET_MS * 2).empty(), c.kind == SIM_FAULT_SILENCE);
    }
}

TEST(SimModuleFaults, InvalidFaultsAreRefused)
{
    SIM_FAULT_STRUCT f;
    f.eDirection = SIM_DIR_FROM_HOST;
    f.eKind = SIM_FAULT_CORRUPT;
    SIM_CONFIG_STRUCT cfg;
    cfg.faults.push_back(f);
    // One invalid fault makes the whole creation fail. The same fault is refused at run time too:
    // corrupting is not available for frames from the host, and XOR with 0 would change nothing.
    EXPECT_EQ(SIM_hCreate(cfg), nullptr);
    SimPtr sim = makeSim();
    EXPECT_FALSE(SIM_bAddFault(sim.get(), f));
    f.eDirection = SIM_DIR_TO_HOST;
    f.un8Xor = 0;
    EXPECT_FALSE(SIM_bAddFault(sim.get(), f));
    f.un8Xor = 1;
    EXPECT_TRUE(SIM_bAddFault(sim.get(), f));
}

TEST(SimModuleFaults, ResponseRulesAndTriggeredIndications)
{
    SIM_CONFIG_STRUCT cfg;
    cfg.un32EraseDelayMs = 0;
    // The rule's values are the command, its occurrence counted from 0 or -1 for every one, the
    // status to answer or -1 for the usual one, a delay in milliseconds, and whether to stay
    // silent.
    cfg.responseRules.push_back({SIM_CODE_FIRMWARE_BLOCK, 1, 2, 0, false}); // second block: status 2
    cfg.responseRules.push_back({SIM_CODE_TIME, -1, -1, 0, true});          // time: never answered
    cfg.responseRules.push_back({SIM_CODE_KEEP_ALIVE, 0, -1, 200, false});  // first keep-alive: late
    SIM_TRIGGER_STRUCT trig;
    // The trigger sends an indication behind the first block command. bHasStatus is off, so the
    // body follows the tid directly, without the status byte other indications carry.
    trig.un16AfterCode = SIM_CODE_FIRMWARE_BLOCK;
    trig.n32Occurrence = 0;
    trig.sIndication.un16Code = SIM_CODE_STATUS_REPORT;
    trig.sIndication.bHasStatus = false;
    trig.sIndication.body = {0x01, 0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 8, 0, 9, 0, 10};
    cfg.triggers.push_back(trig);
    SimPtr sim = makeSim(cfg);
    HostPort h(SIM_pcSlavePath(sim.get()));
    linkUp(h);

    // The repeat has to stay unanswered as well; a rule that silenced only the first copy would
    // let the retransmission through.
    h.sendFrame(SIMF_TYPE_CONTROL, command(SIM_CODE_TIME, 0, {0xFF, 0x00}));
    h.sendFrame(SIMF_TYPE_CONTROL, command(SIM_CODE_TIME, 0, {0xFF, 0x00})); // retransmission
    EXPECT_TRUE(h.nextPayload(QUIET_MS).empty());

    const auto t0 = Clock::now();
    h.sendFrame(SIMF_TYPE_CONTROL, command(SIM_CODE_KEEP_ALIVE, 1));
    EXPECT_EQ(h.nextPayload(), (Bytes{0xC0, 0xE0, 0x01, 0x00}));
    EXPECT_GE(Clock::now() - t0, std::chrono::milliseconds(200));

    eraseFor(h, 2, 3);
    h.sendFrame(SIMF_TYPE_CONTROL, blockCommand(3, 0, Bytes(256, 0)));
    EXPECT_EQ(h.nextPayload(), (Bytes{0xCE, 0x83, 0x03, 0x01}));
    // The tid is 1 because the erase indication took 0.
    Bytes report = {0x80, 0x80, 0x01};
    report.insert(report.end(), trig.sIndication.body.begin(), trig.sIndication.body.end());
    EXPECT_EQ(h.nextPayload(), report); // no status byte for the status report
    h.sendFrame(SIMF_TYPE_CONTROL, blockCommand(4, 1, Bytes(256, 0)));
    EXPECT_EQ(h.nextPayload(), (Bytes{0xCE, 0x83, 0x04, 0x02}));
    EXPECT_EQ(SIM_un32BlocksStored(sim.get()), 1u); // the refused block is not stored
}

// ---------------------------------------------------------------------------------------------
// Indications, heartbeat, API edges
// ---------------------------------------------------------------------------------------------

TEST(SimModuleIndications, UnconfirmedIndicationsAreResentWhenAskedAndConfirmedOnesNever)
{
    // With resending on, an indication is repeated every 100 ms until the host confirms it. The
    // second read therefore delivers the same payload with the same tid.
    SIM_CONFIG_STRUCT cfg;
    cfg.un32IndicationResendMs = 100;
    SimPtr sim = makeSim(cfg);
    HostPort h(SIM_pcSlavePath(sim.get()));
    linkUp(h);
    ASSERT_TRUE(SIM_bSendIndication(sim.get(), SIM_INDICATION_STRUCT{0x0060, true, 0, {5, 10, 1, 2, 24}}));
    const Bytes first = h.nextPayload();
    EXPECT_EQ(first, (Bytes{0x80, 0x60, 0x00, 0x00, 5, 10, 1, 2, 24}));
    EXPECT_EQ(h.nextPayload(), first); // not confirmed: sent again, same tid
    h.sendFrame(SIMF_TYPE_CONTROL, {0x40, 0x60, 0x00});
    ASSERT_TRUE(SIM_bWaitForFrames(sim.get(), SIM_DIR_FROM_HOST, 0x4060, 1, ANSWER_MS));
    // A copy may have been sent just before the confirmation was handled. It is read away here,
    // and 50 ms of quiet are enough because no new copy may follow. The 300 ms after that would
    // cover three further repeats.
    h.readUntilQuiet(50);
    EXPECT_TRUE(h.nextPayload(300).empty());
    EXPECT_EQ(SIM_sCounters(sim.get()).un32Confirmed, 1u);
}

TEST(SimModuleIndications, HeartbeatAndRawBytes)
{
    SIM_CONFIG_STRUCT cfg;
    cfg.un32HeartbeatMs = 50;
    SimPtr sim = makeSim(cfg);
    HostPort h(SIM_pcSlavePath(sim.get()));
    // The wait spans three heartbeat periods, so a heartbeat before link-up would show.
    EXPECT_TRUE(h.nextPayload(QUIET_MS).empty()); // no heartbeat before the link is up
    linkUp(h);
    EXPECT_EQ(h.nextPayload(), (Bytes{0x00, 0x03}));
    EXPECT_TRUE(SIM_bWaitForFrames(sim.get(), SIM_DIR_TO_HOST, 0x0003, 3, ANSWER_MS));

    ASSERT_TRUE(SIM_bSendRaw(sim.get(), {0x01, 0x02, 0x03}));
    ASSERT_TRUE(SIM_bSendFrame(sim.get(), SIMF_TYPE_DATA, {0x00, 0x00, 0x00, 0x01, 0x12, 0x34, 0, 0, 9}));
    SIMF_FRAME_STRUCT f;
    bool sawData = false;
    // Heartbeats keep arriving in between, so the loop reads frames until the data frame turns up.
    // The three raw bytes ahead of it must be skipped by the decoder and counted.
    while (!sawData && h.readFrame(f))
    {
        sawData = f.un8Type == SIMF_TYPE_DATA;
    }
    EXPECT_TRUE(sawData);
    EXPECT_GE(h.decoder().un64SkippedBytes, 3u);
}

TEST(SimModuleApi, NullHandlesAreHarmless)
{
    // Calls on a null handle have to return the neutral value: false, an empty string or an empty
    // list. The two waits ask for conditions that sound fulfilled at once, zero frames and the
    // idle state, and must return false all the same.
    SIM_vDestroy(nullptr);
    SIM_vRestart(nullptr, 0);
    EXPECT_STREQ(SIM_pcSlavePath(nullptr), "");
    EXPECT_FALSE(SIM_bAddFault(nullptr, SIM_FAULT_STRUCT{}));
    EXPECT_FALSE(SIM_bAddResponseRule(nullptr, SIM_RESPONSE_RULE_STRUCT{}));
    EXPECT_FALSE(SIM_bAddTrigger(nullptr, SIM_TRIGGER_STRUCT{}));
    EXPECT_FALSE(SIM_bSetVersion(nullptr, SIM_VERSION_STRUCT{}));
    EXPECT_FALSE(SIM_bSendIndication(nullptr, SIM_INDICATION_STRUCT{}));
    EXPECT_FALSE(SIM_bSendFrame(nullptr, 1, {0, 0}));
    EXPECT_FALSE(SIM_bSendRaw(nullptr, {0}));
    EXPECT_TRUE(SIM_vLog(nullptr).empty());
    EXPECT_TRUE(SIM_vImage(nullptr).empty());
    EXPECT_FALSE(SIM_bWaitForFrames(nullptr, SIM_DIR_TO_HOST, 0, 0, 0));
    EXPECT_FALSE(SIM_bWaitForUpdateState(nullptr, SIM_UPDATE_IDLE, 0));
    SimPtr sim = makeSim();
    // One byte over the largest payload, on a valid handle, so the refusal comes from the length
    // alone.
    EXPECT_FALSE(SIM_bSendFrame(sim.get(), 1, Bytes(SIMF_MAX_PAYLOAD_BYTES + 1, 0)));
}

TEST(SimModuleApi, ManyCreateDestroyCyclesWhileTheHostWrites)
{
    // Repeats creation and destruction with traffic still under way, to catch crashes and hangs.
    // The answer to the link start is left unread, and the result of the indication is ignored
    // because the link may not be up yet.
    for (int i = 0; i < 20; ++i)
    {
        SimPtr sim = makeSim();
        HostPort h(SIM_pcSlavePath(sim.get()));
        h.send(LINK_START_115200);
        std::thread t([&]() { SIM_bSendIndication(sim.get(), SIM_INDICATION_STRUCT{0x0060, true, 0, {}}); });
        // The thread uses sim by reference, so it must have ended before the simulator is
        // destroyed at the end of the round.
        t.join();
    }
}

// ---------------------------------------------------------------------------------------------
// Radio: line-up, answers, what the host set, the window of unconfirmed indications
// ---------------------------------------------------------------------------------------------

namespace
{
// Reads an indication body as the host does: big-endian numbers, "text n" up to its NUL or n bytes.
class BodyReader
{
  public:
    // Keeps a reference to the bytes and no copy, so they must outlive the reader. Tests pass a
    // named vector. Start at 4 to skip opcode, tid and status of a whole payload.
    explicit BodyReader(const Bytes& b, size_t at = 0) : b_(b), at_(at) {}
    // A read past the end gives 0 and clears ok_ for good. Callers can read a whole layout without
    // checks and ask done() once at the end.
    uint8_t u8() { return at_ < b_.size() ? b_[at_++] : (ok_ = false, 0); }
    uint16_t u16()
    {
        // The first half is stored before the second is read. With both calls in one expression
        // the compiler could run them in either order and swap the bytes.
        const uint16_t h = u8();
        return static_cast<uint16_t>((h << 8) | u8());
    }
    uint32_t u32()
    {
        const uint32_t h = u16();
        return (h << 16) | u16();
    }
    std::string text(size_t n)
    {
        std::string s;
        for (size_t i = 0; i < n && at_ < b_.size(); ++i)
        {
            // The byte is taken before it is tested, so the NUL is consumed with the text. A text
            // that fills all n bytes has no NUL, and the next field starts right behind it.
            const char c = static_cast<char>(b_[at_++]);
            if (c == '\0')
            {
                return s;
            }
            s += c;
        }
        return s;
    }
    // True only if no read of a number ran past the end and no byte is left over, which catches
    // bodies that are too long as well.
    bool done() const { return ok_ && at_ == b_.size(); }

  private:
    const Bytes& b_;
    size_t at_;
    bool ok_ = true;
};

struct CHANNEL_FIELDS
{
    uint16_t c1 = 0, c2 = 0;
    uint8_t c5 = 0, c6 = 0;
    uint32_t track = 0;
    std::string n1Short, n1Long, n2Short, n2Long, t1, t2;
    uint16_t c7 = 0;
    bool bComplete = false;
};

// The fields of a 0x0200 / 0x0280 body.
CHANNEL_FIELDS channelFields(const Bytes& body, size_t at = 0)
{
    // Reads every field in wire order, also those it doesn't keep. Texts vary in length, so a
    // later field can't be found by a fixed offset.
    BodyReader r(body, at);
    CHANNEL_FIELDS f;
    f.c1 = r.u16();
    f.c2 = r.u16();
    r.u8();
    r.u8();
    f.track = r.u32();
    f.c5 = r.u8();
    f.c6 = r.u8();
    f.n1Short = r.text(9);
    r.text(11);
    f.n1Long = r.text(17);
    f.n2Short = r.text(9);
    r.text(11);
    f.n2Long = r.text(17);
    f.t1 = r.text(37);
    r.text(37); // T3
    f.t2 = r.text(37);
    r.text(37);
    r.text(37);
    EXPECT_EQ(r.u8(), 0u); // channel block
    EXPECT_EQ(r.u8(), 0u); // track block
    // The last two bytes of the body. If an earlier text were read with the wrong limit, this
    // value and bComplete would come out wrong.
    f.c7 = r.u16();
    f.bComplete = r.done();
    return f;
}

// Link up and configure a module with the radio on.
SimPtr radioSim(SIM_CONFIG_STRUCT cfg, HostPort*& pHost, std::unique_ptr<HostPort>& oHost)
{
    // Takes the configuration by value to switch the radio on in its own copy. Only the link start
    // is exchanged here; a test that needs the module configuration sends it itself. oHost owns
    // the port and pHost is a shorthand, valid as long as oHost holds it.
    cfg.bRadio = true;
    SimPtr sim = makeSim(cfg);
    oHost = std::make_unique<HostPort>(SIM_pcSlavePath(sim.get()));
    pHost = oHost.get();
    linkUp(*pHost);
    return sim;
}

// Confirms an indication payload.
void confirm(HostPort& h, const Bytes& p)
{
    // Answers any indication: 82 80 tid becomes 42 80 tid. The payload must have at least three
    // bytes, so callers should check it before passing it on.
    h.sendFrame(SIMF_TYPE_CONTROL, {static_cast<uint8_t>(0x40 | (p[0] & 0x3F)), p[1], p[2]});
}
} // namespace

TEST(SimModuleRadio, IndicationBodiesFollowTheWireLayout)
{
    // The line-up holds a channel 0 besides the three asked for, so index 2 in the list is channel
    // 2. With two categories it falls in 1 + (2 - 1) % 2 = 2.
    SIM_LINEUP_STRUCT lineup = SIM_sMakeLineup(3, 2);
    lineup.channels[2].un8Flags = SIM_FLAG_LOCKED | SIM_FLAG_UNSUBSCRIBED;
    lineup.channels[2].artist = "Artist";
    lineup.channels[2].title = "A title";
    lineup.channels[2].longName = "A name longer than seventeen";

    const CHANNEL_FIELDS f = channelFields(SIM_vChannelBody(lineup, 2, 0xFFFF));
    EXPECT_TRUE(f.bComplete);
    EXPECT_EQ(f.c1, 2u);
    EXPECT_EQ(f.c2, 2u);
    EXPECT_EQ(f.c5, SIM_FLAG_LOCKED | SIM_FLAG_UNSUBSCRIBED);
    EXPECT_EQ(f.c6, 2u); // channel 2 of two categories
    EXPECT_EQ(f.track, 2u);
    EXPECT_EQ(f.n1Short, "CH2");
    EXPECT_EQ(f.n1Long, "A name longer tha"); // text 17 cut without NUL
    EXPECT_EQ(f.n2Short, "CAT2");
    EXPECT_EQ(f.n2Long, "Category 2");
    EXPECT_EQ(f.t1, "Artist");
    EXPECT_EQ(f.t2, "A title");
    EXPECT_EQ(f.c7, 0xFFFF);

    // A service that isn't carried still gives a complete body: its number is repeated, the
    // channel is SIM_NO_CHANNEL, the category is 0 and the texts are empty.
    const CHANNEL_FIELDS none = channelFields(SIM_vChannelBody(lineup, 77, 77));
    EXPECT_TRUE(none.bComplete);
    EXPECT_EQ(none.c1, 77u);
    EXPECT_EQ(none.c2, SIM_NO_CHANNEL);
    EXPECT_EQ(none.c6, 0u);
    EXPECT_EQ(none.n2Short, "");

    struct Case
    {
        const char* name;
        Bytes body;
        Bytes expected;
    };
    // Works on copies, so the line-up used for the songs further down keeps its plain channel 1.
    SIM_CHANNEL_STRUCT meta = lineup.channels[1];
    meta.shortDescription = "Short";
    meta.longDescription = "Long";
    meta.un16Aco = 0x0102;
    SIM_CHANNEL_STRUCT noMeta = lineup.channels[1];
    noMeta.un16Aco = 0;
    // Literal bytes for the shorter bodies. The 0x8301 body has a count, then for each item a
    // 16-bit number and its value; with nothing set the count is 0. The length of the 0x80A0 body
    // depends on its first byte. The 0x8402 body has room for six 16-bit values, and missing ones
    // are sent as 0.
    const Case asCases[] = {
        {"0x8201", SIM_vCategoryBody(lineup.categories[0]), {1,   'C', 'A', 'T', '1', 0,   'C', 'A',
                                                             'T', '1', 0,   'C', 'a', 't', 'e', 'g',
                                                             'o', 'r', 'y', ' ', '1', 0}},
        {"0x8281", SIM_vLineupBody(lineup.channels[1], 40), {0,   1,   0,   1,   0,   1,   40,  'C', 'H',
                                                             '1', 0,   'C', 'H', '1', 0,   'C', 'h', 'a',
                                                             'n', 'n', 'e', 'l', ' ', '1', 0}},
        {"0x8301 descriptions and ACO",
         SIM_vChannelMetaBody(meta),
         {0, 1, 0, 1, 3, 0, 64, 'S', 'h', 'o', 'r', 't', 0, 0, 65, 'L', 'o', 'n', 'g', 0, 0, 68, 1, 2}},
        {"0x8301 without metadata", SIM_vChannelMetaBody(noMeta), {0, 1, 0, 1, 0}},
        {"0x80A0 signal", SIM_vMonitorBody({0, 2, 1, 0, 0}), {0, 2, 1}},
        {"0x80A0 quality", SIM_vMonitorBody({3, 90, 20, 0, 0}), {3, 90, 20}},
        {"0x80A0 scan", SIM_vMonitorBody({18, 1, 0, 0x0203, 0x0405}), {18, 1, 2, 3, 4, 5}},
        {"0x80A0 other selector", SIM_vMonitorBody({7, 1, 2, 3, 4}), {7}},
        {"0x8404", SIM_vSongWindowBody(3, 0x0102, 0xFFFE), {0, 3, 1, 2, 0xFF, 0xFE, 0, 0, 0, 0}},
        {"0x8402",
         SIM_vPlaybackStatusBody({2, 5, {1, 2, 3, 4, 5, 0x0607}}),
         {2, 5, 0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 6, 7}},
        {"0x8402 short value list",
         SIM_vPlaybackStatusBody({0, 0, {9}}),
         {0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : asCases)
    {
        EXPECT_EQ(c.body, c.expected) << c.name;
    }

    // A song of the tuned channel carries its names; without a tuned channel they are empty.
    const SIM_SONG_STRUCT song{0x0A0B, 180, 0x18, 7, 0x11223344, "Singer", "Song"};
    // Kept in a variable because the reader refers to it and its size is needed again below.
    const Bytes sb = SIM_vSongBody(lineup, 1, song);
    BodyReader r(sb);
    EXPECT_EQ(r.u8(), 0x18);
    EXPECT_EQ(r.u16(), 0x0A0B);
    EXPECT_EQ(r.u16(), 180u);
    EXPECT_EQ(r.u16(), 7u);
    EXPECT_EQ(r.u32(), 0x11223344u);
    EXPECT_EQ(r.u8(), 0u);
    EXPECT_EQ(r.text(9), "CH1");
    r.text(11);
    EXPECT_EQ(r.text(17), "Channel 1");
    EXPECT_EQ(r.text(9), "CAT1");
    r.text(11);
    r.text(17);
    EXPECT_EQ(r.text(37), "Singer");
    EXPECT_EQ(r.text(37), "");
    EXPECT_EQ(r.text(37), "Song");
    r.text(37);
    r.text(37);
    EXPECT_EQ(r.u8(), 0u);
    EXPECT_EQ(r.u8(), 0u);
    EXPECT_TRUE(r.done());
    // Without a tuned channel the six names shrink to their NULs. The lost characters are CH1
    // twice (6), Channel 1 (9), CAT1 twice (8) and Category 1 (10), 33 in all.
    EXPECT_EQ(SIM_vSongBody(lineup, -1, song).size(), sb.size() - 33); // the six names empty

    // Pass progress: 0 first, 100 only last.
    const struct
    {
        size_t i, n;
        // The value is i * 100 / n cut to a whole number, with 100 kept for the last element. For
        // 398 of 400 that is 99.5, cut to 99; 399 of 400 is last and gives 100, as does a pass of
        // one element.
        uint8_t p;
    } aProgress[] = {{0, 5, 0}, {3, 5, 60}, {4, 5, 100}, {0, 1, 100}, {398, 400, 99}, {399, 400, 100}};
    for (const auto& c : aProgress)
    {
        EXPECT_EQ(SIM_un8PassProgress(c.i, c.n), c.p) << c.i << " of " << c.n;
    }

    // The bitmap: 0 is bit 0 of byte 47, 383 bit 7 of byte 0.
    uint8_t aBitmap[48] = {};
    // Number n sits in byte 47 - n / 8 at bit n % 8. For 9 that is byte 46, bit 1, hence 0x02.
    aBitmap[47] = 0x01;
    aBitmap[0] = 0x80;
    aBitmap[46] = 0x02; // 9
    EXPECT_EQ(SIM_sDecodeBitmap(aBitmap, sizeof aBitmap), (std::set<uint16_t>{0, 9, 383}));
}

TEST(SimModuleRadio, InfoAndSelectAreAnsweredThenFollowedByTheirIndication)
{
    SIM_CONFIG_STRUCT cfg;
    cfg.lineup = SIM_sMakeLineup(5, 2);
    HostPort* h = nullptr;
    std::unique_ptr<HostPort> oHost;
    SimPtr sim = radioSim(cfg, h, oHost);
    // Scripted results are used up one per select, in order, and info requests don't touch them.
    // The first select below gets the mix status with 4097 on air, the second gets status 1, and
    // later ones are answered from the line-up.
    ASSERT_TRUE(SIM_bScriptSelect(sim.get(), {SIM_SELECT_STATUS_MIX, -1, 4097}));
    ASSERT_TRUE(SIM_bScriptSelect(sim.get(), {1, -1, -1}));
    h->sendFrame(SIMF_TYPE_CONTROL, command(0x0284, 0, {65, 0, 1, 0, 3})); // mix slot 1: service 3
    ASSERT_EQ(h->nextPayload(), (Bytes{0xC2, 0x84, 0, 0}));

    struct Case
    {
        const char* name;
        Bytes command;
        uint8_t un8Status;  // of the indication
        uint16_t un16Sid;   // C1
        uint16_t un16Chan;  // C2
        uint16_t un16OnAir; // C7
        int32_t n32Tuned;   // the module's tuned service afterwards
    };
    // The rows build on one another, so their order matters: each starts with the service tuned by
    // the row before. A select with status 0 or 36 moves the tuned service, one with status 1 or 4
    // leaves it. Service 4098 works because the list command above gave it service 3 as component;
    // 4099 has none.
    const Case asCases[] = {
        {"info of a carried service", command(0x0200, 1, {0, 0, 2, 0, 30}), 0, 2, 2, 2, -1},
        {"info of a service not carried", command(0x0200, 2, {0, 0, 99, 0, 30}), 4, 99, SIM_NO_CHANNEL, 99,
         -1},
        {"select, scripted mix on air", command(0x0280, 3, {0, 0, 3, 0, 2, 1}), 36, 3, 3, 4097, 3},
        {"select, scripted status 1", command(0x0280, 4, {0, 0, 4, 0, 2, 1}), 1, 4, 4, 4, 3},
        {"select by default", command(0x0280, 5, {0, 0, 5, 0, 0x0B, 1}), 0, 5, 5, 5, 5},
        {"select of a service not carried", command(0x0280, 6, {0, 0, 77, 0, 2, 1}), 4, 77, SIM_NO_CHANNEL,
         77, 5},
        {"select of a mix without components", command(0x0280, 7, {0, 0x10, 0x03, 0, 2, 1}), 4, 4099,
         SIM_NO_CHANNEL, 4099, 5},
        {"select of a mix the host set up", command(0x0280, 8, {0, 0x10, 0x02, 0, 2, 1}), 36, 3, 3, 4098,
         4098},
    };
    for (const Case& c : asCases)
    {
        h->sendFrame(SIMF_TYPE_CONTROL, c.command);
        EXPECT_EQ(h->nextPayload(),
                  (Bytes{static_cast<uint8_t>(0xC0 | c.command[0]), c.command[1], c.command[2], 0x00}))
            << c.name;
        const Bytes ind = h->nextPayload();
        ASSERT_GE(ind.size(), 4u) << c.name;
        EXPECT_EQ(ind[0], 0x80 | c.command[0]) << c.name;
        EXPECT_EQ(ind[1], c.command[1]) << c.name;
        EXPECT_EQ(ind[3], c.un8Status) << c.name;
        // The fields start behind opcode, tid and status.
        const CHANNEL_FIELDS f = channelFields(ind, 4);
        EXPECT_TRUE(f.bComplete) << c.name;
        EXPECT_EQ(f.c1, c.un16Sid) << c.name;
        EXPECT_EQ(f.c2, c.un16Chan) << c.name;
        EXPECT_EQ(f.c7, c.un16OnAir) << c.name;
        confirm(*h, ind);
        EXPECT_EQ(SIM_sRadioState(sim.get()).n32Tuned, c.n32Tuned) << c.name;
    }
    const SIM_RADIO_STATE_STRUCT s = SIM_sRadioState(sim.get());
    EXPECT_EQ(s.aun16InfoRequests, (std::vector<uint16_t>{2, 99}));
    // Refused selects are recorded too, so all six are here. Index 2 is the select of service 5
    // with the flags 0x0B.
    ASSERT_EQ(s.aSelects.size(), 6u);
    EXPECT_EQ(s.aSelects[2].un16ServiceId, 5u);
    EXPECT_EQ(s.aSelects[2].un8Flags, 0x0B);
    EXPECT_TRUE(SIM_vProblems(sim.get()).empty());

    // Unasked, with a status and a trailing value of the test's choice.
    ASSERT_TRUE(SIM_bSendChannel(sim.get(), 0x0280, 39, 2, 0x1234));
    const Bytes ind = h->nextPayload();
    ASSERT_GE(ind.size(), 4u);
    EXPECT_EQ(ind[3], 39u);
    EXPECT_EQ(channelFields(ind, 4).c7, 0x1234u);
    // Channel indications exist for 0x0200 and 0x0280; another opcode is refused.
    EXPECT_FALSE(SIM_bSendChannel(sim.get(), 0x0281, 0, 2, 2));
}

// With the radio off a select is answered with status 0 and no indication follows. It is still
// recorded, so a test can check what the host asked for. Field lengths of radio commands aren't
// judged in this mode, hence no problem for the short one.
TEST(SimModuleRadio, WithoutTheRadioCommandsAreOnlyAnswered)
{
    SIM_CONFIG_STRUCT cfg;
    cfg.lineup = SIM_sMakeLineup(3, 1);
    SimPtr sim = makeSim(cfg);
    HostPort h(SIM_pcSlavePath(sim.get()));
    linkUp(h);
    h.sendFrame(SIMF_TYPE_CONTROL, command(0x0280, 1, {0, 0, 2, 0, 2, 1}));
    EXPECT_EQ(h.nextPayload(), (Bytes{0xC2, 0x80, 1, 0x00}));
    h.sendFrame(SIMF_TYPE_CONTROL, command(0x0180, 2, {1})); // short, yet no problem of the radio
    EXPECT_EQ(h.nextPayload(), (Bytes{0xC1, 0x80, 2, 0x00}));
    EXPECT_TRUE(h.nextPayload(QUIET_MS).empty());
    EXPECT_EQ(SIM_sRadioState(sim.get()).aSelects.size(), 1u);
    EXPECT_TRUE(SIM_vProblems(sim.get()).empty());
}

TEST(SimModuleRadio, WhatTheHostSetIsDecodedForTheGetters)
{
    HostPort* h = nullptr;
    std::unique_ptr<HostPort> oHost;
    SimPtr sim = radioSim(SIM_CONFIG_STRUCT{}, h, oHost);
    Bytes lock(48, 0);
    // Byte 47 holds the numbers 0 to 7, so 0x81 stands for 0 and 7. The byte in front of the
    // bitmap selects the set: 1 for the lock set, 0 for the skip set.
    lock[47] = 0x81; // 0 and 7
    lock[0] = 0x80;  // 383
    Bytes lockCmd = {1};
    lockCmd.insert(lockCmd.end(), lock.begin(), lock.end());
    Bytes skipCmd = {0};
    Bytes skip(48, 0);
    skip[46] = 0x04; // 10
    skipCmd.insert(skipCmd.end(), skip.begin(), skip.end());
    // The list commands carry a kind, a 16-bit count and that many service numbers; a count of 0
    // stores an empty list. The first 0x00A0 command switches on items 0 and 3, the second
    // switches 3 off, which leaves 0. Levels and gains are signed bytes: 0xF6 is -10 and 0x80 is
    // -128.
    const Bytes aCommands[] = {
        command(0x0282, 1, lockCmd),
        command(0x0282, 2, skipCmd),
        command(0x0284, 3, {1, 0, 2, 0, 5, 0, 6}),
        command(0x0284, 4, {32, 0, 0}),
        command(0x0284, 5, {65, 0, 1, 0x10, 0x01}),
        command(0x0283, 6, {1, 4, 0, 0, 7, 0, 8}),
        command(0x0101, 7, {0xF6}),
        command(0x0100, 8, {0}),
        command(0x0180, 9, {0, 5, 0x80}),
        command(0x00A0, 10, {1, 2, 0, 3}),
        command(0x00A0, 11, {0, 1, 3}),
        command(0x0402, 12, {2, 0xFF, 0xFE, 0, 1}),
    };
    for (const Bytes& c : aCommands)
    {
        h->sendFrame(SIMF_TYPE_CONTROL, c);
        EXPECT_EQ(h->nextPayload(), (Bytes{static_cast<uint8_t>(0xC0 | c[0]), c[1], c[2], 0x00}));
    }
    const SIM_RADIO_STATE_STRUCT s = SIM_sRadioState(sim.get());
    EXPECT_EQ(s.lockSet, (std::set<uint16_t>{0, 7, 383}));
    EXPECT_EQ(s.skipSet, (std::set<uint16_t>{10}));
    EXPECT_EQ(s.un32LockLists, 1u);
    EXPECT_EQ(s.un32SkipLists, 1u);
    EXPECT_EQ(s.lists.at(1), (std::vector<uint16_t>{5, 6}));
    EXPECT_TRUE(s.lists.at(32).empty());
    EXPECT_EQ(s.lists.at(65), (std::vector<uint16_t>{4097}));
    EXPECT_EQ(s.aun8ListKinds, (std::vector<uint8_t>{1, 32, 65}));
    ASSERT_TRUE(s.bScanRecordSet);
    EXPECT_EQ(s.sScanRecord.un8A, 1u);
    EXPECT_EQ(s.sScanRecord.un8B, 4u);
    EXPECT_EQ(s.sScanRecord.un16D, 7u);
    EXPECT_EQ(s.sScanRecord.un16E, 8u);
    EXPECT_EQ(s.an8Levels, (std::vector<int8_t>{-10}));
    EXPECT_EQ(s.aun8Mutes, (std::vector<uint8_t>{0}));
    ASSERT_EQ(s.aAudio.size(), 1u);
    EXPECT_EQ(s.aAudio[0].un8Mode, 5u);
    EXPECT_EQ(s.aAudio[0].n8Gain, -128);
    EXPECT_EQ(s.monitorItems, (std::set<uint8_t>{0}));
    EXPECT_EQ(s.aPlaybackCommands, (std::vector<Bytes>{{2, 0xFF, 0xFE, 0, 1}}));
    EXPECT_TRUE(SIM_vProblems(sim.get()).empty());

    // Short or meaningless radio commands are the host's problems and change nothing.
    h->sendFrame(SIMF_TYPE_CONTROL, command(0x0282, 13, {1, 0}));
    h->nextPayload();
    h->sendFrame(SIMF_TYPE_CONTROL, command(0x0282, 14, Bytes(49, 0)));
    h->nextPayload();
    // Announces three entries and brings one. The command gets its answer, but the stored list
    // keeps 5 and 6.
    h->sendFrame(SIMF_TYPE_CONTROL, command(0x0284, 15, {1, 0, 3, 0, 1}));
    h->nextPayload();
    const SIM_RADIO_STATE_STRUCT t = SIM_sRadioState(sim.get());
    EXPECT_EQ(t.lockSet, (std::set<uint16_t>{0, 7, 383}));
    EXPECT_EQ(t.lists.at(1), (std::vector<uint16_t>{5, 6}));
    // Two problems from three commands: the cut-off bitmap and the list with too few entries. The
    // 49 zero bytes are a full command for the skip set.
    EXPECT_EQ(SIM_vProblems(sim.get()).size(), 2u);
    // (the all-zero bitmap of kind 0 is a valid empty skip set)
    EXPECT_TRUE(t.skipSet.empty());
}

TEST(SimModuleRadio, WindowHoldsIndicationsUntilConfirmationsMakeRoom)
{
    SIM_CONFIG_STRUCT cfg;
    cfg.un32IndicationWindow = 2;
    HostPort* h = nullptr;
    std::unique_ptr<HostPort> oHost;
    SimPtr sim = radioSim(cfg, h, oHost);
    // Five indications against a window of two: two go out, three wait. Waiting ones are sent as
    // confirmations free places.
    for (uint8_t i = 0; i < 5; ++i)
    {
        ASSERT_TRUE(SIM_bSendMonitor(sim.get(), {7, 0, 0, 0, 0}));
    }
    const Bytes first = h->nextPayload();
    const Bytes second = h->nextPayload();
    ASSERT_EQ(first, (Bytes{0x80, 0xA0, 0, 0, 7}));
    ASSERT_EQ(second, (Bytes{0x80, 0xA0, 1, 0, 7}));
    EXPECT_TRUE(h->nextPayload(QUIET_MS).empty());
    EXPECT_EQ(SIM_sCounters(sim.get()).un32Waiting, 3u);
    EXPECT_EQ(SIM_sCounters(sim.get()).un32Unconfirmed, 2u);
    // The second is confirmed ahead of the first. One confirmation frees one place in any order,
    // so exactly one more indication follows.
    confirm(*h, second);
    EXPECT_EQ(h->nextPayload(), (Bytes{0x80, 0xA0, 2, 0, 7}));
    EXPECT_TRUE(h->nextPayload(QUIET_MS).empty());
    confirm(*h, first);
    EXPECT_EQ(h->nextPayload(), (Bytes{0x80, 0xA0, 3, 0, 7}));
    // A link start forgets what waited.
    h->setSpeed(B57600);
    // One indication is still waiting at this point. The new link start must drop it, so the count
    // is read once that frame is in the log.
    h->sendFrame(SIMF_TYPE_LINK, {0x00, 0x00, 0x01, 0x00});
    ASSERT_TRUE(SIM_bWaitForFrames(sim.get(), SIM_DIR_FROM_HOST, 0x0000, 2, ANSWER_MS));
    EXPECT_EQ(SIM_sCounters(sim.get()).un32Waiting, 0u);
}

TEST(SimModuleRadio, LineupPassComesInOrderAndDroppedRecordsAreResent)
{
    SIM_CONFIG_STRUCT cfg;
    cfg.lineup = SIM_sMakeLineup(40, 3);
    // Puts the list out of order, so the sorted arrival checked below must be the module's doing.
    std::swap(cfg.lineup.channels[0], cfg.lineup.channels[10]); // sent in channel-id order anyway
    cfg.un32IndicationWindow = 4;
    cfg.un32IndicationResendMs = 100;
    // Both faults count 0x8281 frames from 0. The pass begins with channel 0, so index 5 and index
    // 20 are the records of channels 5 and 20. These must arrive later through the resend.
    cfg.faults.push_back(SIM_FAULT_STRUCT{SIM_DIR_TO_HOST, 5, true, 0x8281, SIM_FAULT_DROP, 0, 0xFF, {}});
    cfg.faults.push_back(SIM_FAULT_STRUCT{SIM_DIR_TO_HOST, 20, true, 0x8281, SIM_FAULT_DROP, 0, 0xFF, {}});
    HostPort* h = nullptr;
    std::unique_ptr<HostPort> oHost;
    SimPtr sim = radioSim(cfg, h, oHost);
    ASSERT_TRUE(SIM_bSendLineup(sim.get()));

    std::vector<uint8_t> aCategories;
    std::vector<uint16_t> aChannels;
    std::vector<uint8_t> aProgress;
    std::set<uint8_t> seenTids;
    while (aChannels.size() < 41)
    {
        const Bytes p = h->nextPayload();
        ASSERT_GE(p.size(), 4u) << "after " << aChannels.size() << " channels";
        // Confirms every copy, also one already seen, before deciding whether to use it. An
        // unconfirmed record would keep its place in the window of four and be sent again.
        confirm(*h, p);
        // A resend keeps its tid, so a tid seen before marks a copy. This is sound here because 3
        // categories and 41 channels use far fewer than 256 tids.
        if (!seenTids.insert(p[2]).second)
        {
            continue; // a resend of one that came
        }
        if (p[1] == 0x01)
        {
            EXPECT_EQ(p[3], SIM_CATEGORY_STATUS);
            aCategories.push_back(p[4]);
            continue;
        }
        ASSERT_EQ(p[1], 0x81);
        EXPECT_EQ(p[3], SIM_LINEUP_STATUS_CHANNEL);
        BodyReader r(p, 4);
        const uint16_t sid = r.u16();
        const uint16_t chan = r.u16();
        EXPECT_EQ(sid, chan);
        aChannels.push_back(chan);
        r.u8();
        // Channels go round the three categories: channel 4 gives 1 + 3 % 3 = 1. Channel 0 belongs
        // to none.
        EXPECT_EQ(r.u8(), chan == 0 ? 0 : 1 + (chan - 1) % 3) << chan;
        aProgress.push_back(r.u8());
        EXPECT_EQ(r.text(9), chan == 0 ? "Preview" : "CH" + std::to_string(chan));
    }
    EXPECT_EQ(aCategories, (std::vector<uint8_t>{1, 2, 3}));
    // Records 5 and 20 came late, by their resend; the rest in channel-id order, 0 first.
    EXPECT_EQ(aChannels.front(), 0u);
    EXPECT_EQ(std::set<uint16_t>(aChannels.begin(), aChannels.end()).size(), 41u);
    std::vector<uint16_t> aOnTime;
    for (uint16_t c : aChannels)
    {
        if (c != 5 && c != 20)
        {
            aOnTime.push_back(c);
        }
    }
    EXPECT_TRUE(std::is_sorted(aOnTime.begin(), aOnTime.end()));
    EXPECT_EQ(std::count(aProgress.begin(), aProgress.end(), 100), 1);
    // The 100 belongs to channel 40, the last one sent. The value was fixed by position in the
    // pass, so records resent late can't carry it.
    EXPECT_EQ(aProgress[std::find(aChannels.begin(), aChannels.end(), 40) - aChannels.begin()], 100u);
    EXPECT_EQ(countEntries(sim.get(), SIM_DIR_TO_HOST, 0x8281, SIM_NOTE_DROPPED), 2u);
    // The last confirmation may still be on its way when the loop ends; the counters are checked
    // once all 41 are logged.
    ASSERT_TRUE(SIM_bWaitForFrames(sim.get(), SIM_DIR_FROM_HOST, 0x4281, 41, ANSWER_MS));
    EXPECT_EQ(SIM_sCounters(sim.get()).un32Unconfirmed, 0u);
    EXPECT_EQ(SIM_sCounters(sim.get()).un32Waiting, 0u);
}

TEST(SimModuleRadio, SongsPlaybackAndIdentityGoOutAsLaidDown)
{
    SIM_CONFIG_STRUCT cfg;
    cfg.lineup = SIM_sMakeLineup(3, 1);
    HostPort* h = nullptr;
    std::unique_ptr<HostPort> oHost;
    SimPtr sim = radioSim(cfg, h, oHost);
    // An empty song list is refused and sends nothing, so the tids below start at 0.
    EXPECT_FALSE(SIM_bSendSongs(sim.get(), {}, 0));
    const std::vector<SIM_SONG_STRUCT> songs = {{10, 200, 0, 0, 1, "A1", "S1"},
                                                {11, 210, 0, 0, 2, "A2", "S2"}};
    ASSERT_TRUE(SIM_bSendSongs(sim.get(), songs, 2));
    for (const SIM_SONG_STRUCT& s : songs)
    {
        const Bytes p = h->nextPayload();
        ASSERT_GE(p.size(), 6u);
        EXPECT_EQ(Bytes(p.begin(), p.begin() + 2), (Bytes{0x84, 0x05}));
        EXPECT_EQ(Bytes(p.begin() + 4, p.end()), SIM_vSongBody(cfg.lineup, -1, s));
    }
    // Follows the two songs, so its tid is 2. The body gives the count 2, then the last song's
    // number 11 ahead of the first one's 10, then four zero bytes.
    EXPECT_EQ(h->nextPayload(), (Bytes{0x84, 0x04, 2, 0, 0, 2, 0, 11, 0, 10, 0, 0, 0, 0}));
    ASSERT_TRUE(SIM_bSendPlaybackStatus(sim.get(), {0, 1, {11}}));
    EXPECT_EQ(h->nextPayload(), (Bytes{0x84, 0x02, 3, 0, 0, 1, 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));

    SIM_IDENTITY_STRUCT id;
    id.un8SubscriptionState = 2;
    id.un8ReasonCode = 8;
    id.un8Day = 7;
    id.un8Month = 12;
    id.un8Year = 26;
    ASSERT_TRUE(SIM_bSendIdentity(sim.get(), id));
    const Bytes p = h->nextPayload();
    BodyReader r(p, 4);
    EXPECT_EQ(Bytes(p.begin(), p.begin() + 2), (Bytes{0x80, 0xC1}));
    EXPECT_EQ(r.text(9), "SIM00001");
    EXPECT_EQ(r.u8(), 2u);
    EXPECT_EQ(r.u8(), 8u);
    EXPECT_EQ(r.u8(), 7u);
    EXPECT_EQ(r.u8(), 12u);
    EXPECT_EQ(r.u8(), 26u);
}

TEST(SimModuleRadio, LineupFollowsTheModuleConfigurationWhenAsked)
{
    SIM_CONFIG_STRUCT cfg;
    cfg.lineup = SIM_sMakeLineup(2, 1);
    cfg.bLineupAfterConfig = true;
    HostPort* h = nullptr;
    std::unique_ptr<HostPort> oHost;
    SimPtr sim = radioSim(cfg, h, oHost);
    // Confirms the configuration and identity indications; the radio's own ones start behind them.
    configure(*h, 0);
    std::vector<Bytes> aCodes;
    // Reads the first four indications: reception, the one category and two of the three channels.
    // The third is left unread, since the order is already shown.
    for (int i = 0; i < 4; ++i)
    {
        const Bytes p = h->nextPayload();
        ASSERT_GE(p.size(), 2u);
        aCodes.push_back(Bytes(p.begin(), p.begin() + 2));
    }
    EXPECT_EQ(aCodes, (std::vector<Bytes>{{0x80, 0xC0}, {0x82, 0x01}, {0x82, 0x81}, {0x82, 0x81}}));
    EXPECT_EQ(SIM_vReceptionBody(), (Bytes{0}));
}

TEST(SimModuleRadio, NullHandles)
{
    EXPECT_FALSE(SIM_bSetLineup(nullptr, {}));
    EXPECT_FALSE(SIM_bSendLineup(nullptr));
    EXPECT_FALSE(SIM_bSendChannel(nullptr, 0x0200, 0, 1, 1));
    EXPECT_FALSE(SIM_bSendChannelMeta(nullptr, 1));
    EXPECT_FALSE(SIM_bSendSongs(nullptr, {SIM_SONG_STRUCT{}}, 0));
    EXPECT_FALSE(SIM_bSendPlaybackStatus(nullptr, {}));
    EXPECT_FALSE(SIM_bSendMonitor(nullptr, {}));
    EXPECT_FALSE(SIM_bSendReception(nullptr, 0));
    EXPECT_FALSE(SIM_bSendIdentity(nullptr, {}));
    EXPECT_FALSE(SIM_bScriptSelect(nullptr, {}));
    // The condition would hold at once, so a false result can come only from the null handle.
    EXPECT_FALSE(SIM_bWaitForRadio(
        nullptr, [](const SIM_RADIO_STATE_STRUCT&) { return true; }, 0));
    EXPECT_EQ(SIM_sRadioState(nullptr).n32Tuned, -1);
    SimPtr sim = makeSim();
    EXPECT_FALSE(SIM_bSendChannelMeta(sim.get(), 1)); // no line-up
}

TEST(SimModuleRadio, ConfirmingTheResentCopiesOfAnIndicationIsNoFault)
{
    SIM_CONFIG_STRUCT cfg;
    // Long enough that both confirmations below arrive before a third copy is sent.
    cfg.un32IndicationResendMs = 300;
    SimPtr sim = makeSim(cfg);
    HostPort h(SIM_pcSlavePath(sim.get()));
    linkUp(h);
    ASSERT_TRUE(SIM_bSendMonitor(sim.get(), {7, 0, 0, 0, 0}));
    const Bytes first = h.nextPayload();
    EXPECT_EQ(h.nextPayload(), first); // resent before the host confirmed
    // The module sent the indication twice, so it accepts two confirmations, as a host that
    // answers each copy would give. A third exceeds what was sent and becomes a problem. The
    // indication itself counts as confirmed once.
    confirm(h, first);
    confirm(h, first); // the host confirms the copy too
    ASSERT_TRUE(SIM_bWaitForFrames(sim.get(), SIM_DIR_FROM_HOST, 0x40A0, 2, ANSWER_MS));
    EXPECT_TRUE(SIM_vProblems(sim.get()).empty());
    confirm(h, first); // one more than was sent
    ASSERT_TRUE(SIM_bWaitForFrames(sim.get(), SIM_DIR_FROM_HOST, 0x40A0, 3, ANSWER_MS));
    EXPECT_EQ(SIM_vProblems(sim.get()).size(), 1u);
    EXPECT_EQ(SIM_sCounters(sim.get()).un32Confirmed, 1u);
}
