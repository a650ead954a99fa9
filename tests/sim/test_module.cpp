// Tests of the module simulator over a real pseudo-terminal: the test plays the host on the slave
// side with frames written byte by byte from the wire layouts, and checks the module's answers,
// its update behaviour, its restarts and the injected faults.
#include "sim/sim_frame.h"
#include "sim/sim_module.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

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
    const uint16_t c = SIMF_un16Checksum(f.data() + 2, f.size() - 2);
    f.push_back(static_cast<uint8_t>(c >> 8));
    f.push_back(static_cast<uint8_t>(c));
    return f;
}

Bytes u32(uint32_t v)
{
    return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
            static_cast<uint8_t>(v)};
}

// The host end: the slave side of the pseudo-terminal, raw, with its own sequence counter.
class HostPort
{
  public:
    explicit HostPort(const char* path)
    {
        fd_ = open(path, O_RDWR | O_NOCTTY | O_CLOEXEC);
        EXPECT_GE(fd_, 0) << path;
        struct termios t
        {
        };
        tcgetattr(fd_, &t);
        cfmakeraw(&t);
        t.c_cflag |= CLOCAL | CREAD;
        t.c_cc[VMIN] = 0;
        t.c_cc[VTIME] = 0;
        tcsetattr(fd_, TCSANOW, &t);
        setSpeed(B57600);
    }
    ~HostPort()
    {
        if (fd_ >= 0)
        {
            close(fd_);
        }
    }
    HostPort(const HostPort&) = delete;
    HostPort& operator=(const HostPort&) = delete;

    void setSpeed(speed_t s)
    {
        struct termios t
        {
        };
        ASSERT_EQ(tcgetattr(fd_, &t), 0);
        cfsetispeed(&t, s);
        cfsetospeed(&t, s);
        ASSERT_EQ(tcsetattr(fd_, TCSADRAIN, &t), 0);
    }

    void send(const Bytes& b)
    {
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
        if (payload.size() >= 2 && payload[0] == 0 && payload[1] == 0)
        {
            seq_ = 0;
        }
        send(frameBytes(seq_, type, payload));
        ++seq_;
    }

    // Reads exactly n bytes (fewer when the time runs out).
    Bytes readBytes(size_t n, int timeoutMs)
    {
        Bytes out;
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
                continue;
            }
            uint8_t buf[512];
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
        SIMF_FRAME_STRUCT f;
        return readFrame(f, timeoutMs) ? f.payload : Bytes{};
    }

    SIMF_DECODER_STRUCT& decoder() { return decoder_; }
    uint8_t& seq() { return seq_; }

  private:
    int fd_ = -1;
    uint8_t seq_ = 0;
    SIMF_DECODER_STRUCT decoder_;
};

struct SimDeleter
{
    void operator()(SIM_OBJECT* s) const { SIM_vDestroy(s); }
};
using SimPtr = std::unique_ptr<SIM_OBJECT, SimDeleter>;

SimPtr makeSim(const SIM_CONFIG_STRUCT& cfg = SIM_CONFIG_STRUCT{})
{
    SimPtr s(SIM_hCreate(cfg));
    EXPECT_NE(s, nullptr);
    return s;
}

// Link start at 57600 with code 1, then the host moves to 115200.
void linkUp(HostPort& h)
{
    h.sendFrame(SIMF_TYPE_LINK, {0x00, 0x00, 0x01, 0x00});
    EXPECT_EQ(h.nextPayload(), (Bytes{0x00, 0x01, 0x00}));
    h.setSpeed(B115200);
}

// Module configuration, both indications read and confirmed.
void configure(HostPort& h, uint8_t tid)
{
    h.sendFrame(SIMF_TYPE_CONTROL, {0x00, 0x20, tid, 1, 2, 2, 2, 1, 0, 1, 1, 1, 0, 0, 0});
    EXPECT_EQ(h.nextPayload(), (Bytes{0xC0, 0x20, tid, 0x00}));
    for (int i = 0; i < 2; ++i)
    {
        const Bytes p = h.nextPayload();
        ASSERT_GE(p.size(), 3u);
        h.sendFrame(SIMF_TYPE_CONTROL, {static_cast<uint8_t>(0x40 | (p[0] & 0x3F)), p[1], p[2]});
    }
}

Bytes command(uint16_t code, uint8_t tid, const Bytes& fields = {})
{
    Bytes p = {static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code), tid};
    p.insert(p.end(), fields.begin(), fields.end());
    return p;
}

Bytes eraseCommand(uint8_t tid, uint32_t size, uint32_t count)
{
    Bytes f = u32(size);
    const Bytes c = u32(count);
    f.insert(f.end(), c.begin(), c.end());
    return command(SIM_CODE_FIRMWARE_ERASE, tid, f);
}

Bytes blockCommand(uint8_t tid, uint16_t index, const Bytes& data)
{
    Bytes f = {static_cast<uint8_t>(index >> 8), static_cast<uint8_t>(index)};
    f.insert(f.end(), data.begin(), data.end());
    return command(SIM_CODE_FIRMWARE_BLOCK, tid, f);
}

// Starts an update of `blocks` blocks and takes the erase indication.
void eraseFor(HostPort& h, uint8_t tid, uint32_t blocks)
{
    h.sendFrame(SIMF_TYPE_CONTROL, eraseCommand(tid, 256, blocks));
    EXPECT_EQ(h.nextPayload(), (Bytes{0xCE, 0x82, tid, 0x01}));
    const Bytes ind = h.nextPayload();
    ASSERT_EQ(ind.size(), 4u);
    EXPECT_EQ(ind[0], 0x8E);
    EXPECT_EQ(ind[1], 0x84);
    h.sendFrame(SIMF_TYPE_CONTROL, {0x4E, 0x84, ind[2]});
}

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
    Bytes want = {0x80, 0xC1, 0x01, 0x00, 'S', 'I', 'M', '0', '0', '0', '0', '1', 0, 0, 0, 1, 1, 24};
    for (char c : std::string("Simulated"))
    {
        want.push_back(static_cast<uint8_t>(c));
    }
    want.insert(want.end(), {0, 'S', 'I', 'M', 0});
    EXPECT_EQ(f.payload, want);

    h.send(CONFIG_CONFIRMATION);
    h.send(frameBytes(3, 1, {0x40, 0xC1, 0x01}));
    ASSERT_TRUE(SIM_bWaitForFrames(sim.get(), SIM_DIR_FROM_HOST, 0x40C1, 1, ANSWER_MS));
    const SIM_COUNTERS_STRUCT c = SIM_sCounters(sim.get());
    EXPECT_EQ(c.un32Confirmed, 2u);
    EXPECT_EQ(c.un32Unconfirmed, 0u);
    EXPECT_EQ(c.un32SequenceErrors, 0u);
    EXPECT_EQ(c.un32LinkStarts, 1u);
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
    EXPECT_NE(std::find(at57600, speeds.end(), 115200u), speeds.end());
}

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
    ASSERT_GE(identity.size(), 4u + 9 + 5 + 65);
    EXPECT_EQ(identity[1], 0xC1);
    EXPECT_EQ(Bytes(identity.begin() + 4, identity.begin() + 13),
              Bytes({'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I'}));
    EXPECT_EQ(identity[13], 0); // I1 right behind the ninth character
    // 65 bytes of the long text without NUL, then the short text.
    EXPECT_EQ(Bytes(identity.begin() + 18, identity.begin() + 18 + 65), Bytes(65, 'L'));
    EXPECT_EQ(Bytes(identity.begin() + 83, identity.end()), (Bytes{'S', 'I', 'M', 0}));

    const Bytes config = h.nextPayload();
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
    h.sendFrame(SIMF_TYPE_CONTROL, command(SIM_CODE_MODULE_CONFIG, 1, Bytes(12, 0)));
    EXPECT_EQ(h.nextPayload(), (Bytes{0xC0, 0x20, 0x01, 0x00}));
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
    cfg.aLinkStatistics = {1, 2, 3, 0x01020304, 0xFFFFFFFF};
    cfg.bCheckLineSpeed = false;
    SimPtr sim = makeSim(cfg);
    HostPort h(SIM_pcSlavePath(sim.get()));

    // Nothing but a link start is heard before the link is up.
    h.sendFrame(SIMF_TYPE_CONTROL, command(SIM_CODE_MODULE_CONFIG, 0, Bytes(12, 0)));
    h.sendFrame(SIMF_TYPE_LINK, {0x00, 0x04, 0x01});
    EXPECT_TRUE(h.nextPayload(QUIET_MS).empty());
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
    EXPECT_EQ(SIM_un32ModuleRate(sim.get()), 57600u);
    // Link opcodes the host has no business sending are reported.
    h.sendFrame(SIMF_TYPE_LINK, {0x00, 0x02, 0x01});
    EXPECT_TRUE(h.nextPayload(QUIET_MS).empty());
    EXPECT_EQ(countEntries(sim.get(), SIM_DIR_FROM_HOST, 0x0002, SIM_NOTE_UNEXPECTED), 1u);
}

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
        EXPECT_EQ(h.nextPayload(), (Bytes{static_cast<uint8_t>(0xC0 | (c.code >> 8)),
                                          static_cast<uint8_t>(c.code), tid, 0x00}));
        if (c.followingIndication != 0)
        {
            const Bytes ind = h.nextPayload();
            ASSERT_EQ(ind.size(), 4u);
            EXPECT_EQ((ind[0] << 8) | ind[1], c.followingIndication);
            EXPECT_EQ(ind[3], 0x00);
        }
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
    for (Bytes p = h.nextPayload(); !p.empty(); p = h.nextPayload(QUIET_MS * 2))
    {
        got.push_back(p);
    }
    size_t responses = 0, indications = 0;
    for (const Bytes& p : got)
    {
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
        EXPECT_TRUE(h.nextPayload(QUIET_MS).empty());
        EXPECT_EQ(SIM_vProblems(sim.get()).size(), before + 1);
        const auto log = SIM_vLog(sim.get());
        EXPECT_NE(log.back().un32Notes & SIM_NOTE_UNEXPECTED, 0u);
    }
    EXPECT_EQ(SIM_sCounters(sim.get()).un32SequenceErrors, 0u);

    // A skipped host sequence number is counted, and the frame is still taken.
    h.seq() = static_cast<uint8_t>(h.seq() + 1);
    h.sendFrame(SIMF_TYPE_CONTROL, command(SIM_CODE_KEEP_ALIVE, 3));
    EXPECT_EQ(h.nextPayload(), (Bytes{0xC0, 0xE0, 0x03, 0x00}));
    EXPECT_EQ(SIM_sCounters(sim.get()).un32SequenceErrors, 1u);
}

TEST(SimModuleControl, SpoiltHostFramesAreProblemsThatFailTheTest)
{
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
            spoilt = frameBytes(h.seq(), SIMF_TYPE_CONTROL, command(SIM_CODE_KEEP_ALIVE, tid));
            spoilt.back() ^= 0x01;
        }
        else
        {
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
    image[40] = 0x03; // version value 0x0A0203, little-endian
    image[41] = 0x02;
    image[42] = 0x0A;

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
        const Bytes blk = blockCommand(tid, i, Bytes(image.begin() + i * 256, image.begin() + (i + 1) * 256));
        h.sendFrame(SIMF_TYPE_CONTROL, blk);
        EXPECT_EQ(h.nextPayload(), (Bytes{0xCE, 0x83, tid, 0x01}));
        if (i == 1)
        {
            // The host's retransmission of the same block: answered again, stored once.
            h.sendFrame(SIMF_TYPE_CONTROL, blk);
            EXPECT_EQ(h.nextPayload(), (Bytes{0xCE, 0x83, tid, 0x01}));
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
    SIM_vRestart(sim.get(), 200);
    h.setSpeed(B57600);
    h.sendFrame(SIMF_TYPE_LINK, {0x00, 0x00, 0x01, 0x00});
    EXPECT_TRUE(h.nextPayload(QUIET_MS).empty()); // restarting: deaf and silent
    EXPECT_GT(SIM_sCounters(sim.get()).un64DeafBytes, 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    linkUp(h);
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
    const char* name;
    uint32_t eraseBlocks; // 0: no erase first
    std::vector<Bytes> before;
    Bytes command;
};

TEST(SimModuleUpdate, RefusedFirmwareCommandsGetStatusTwo)
{
    const Bytes block(256, 0xAA);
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
            EXPECT_EQ(h.nextPayload()[3], SIM_STATUS_FIRMWARE_OK);
        }
        h.sendFrame(SIMF_TYPE_CONTROL, c.command);
        const Bytes r = h.nextPayload();
        ASSERT_EQ(r.size(), 4u);
        EXPECT_EQ(r[0], static_cast<uint8_t>(0xC0 | c.command[0]));
        EXPECT_EQ(r[1], c.command[1]);
        EXPECT_EQ(r[2], 9);
        EXPECT_EQ(r[3], SIM_STATUS_REFUSED);
        EXPECT_FALSE(SIM_vProblems(sim.get()).empty());
        EXPECT_NE(SIM_eUpdateState(sim.get()), SIM_UPDATE_COMPLETE);
    }
}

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
    cfg.n32RestartAfterUpdateMs = 0;
    cfg.un32RestartSilenceMs = 200;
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
    writeLine(cfg.powerGpioPath, 0x00);
    writeLine(cfg.resetGpioPath, 0x01);
    SimPtr sim = makeSim(cfg);
    HostPort h(SIM_pcSlavePath(sim.get()));

    // Powered off: deaf.
    h.sendFrame(SIMF_TYPE_LINK, {0x00, 0x00, 0x01, 0x00});
    EXPECT_TRUE(h.nextPayload(QUIET_MS).empty());
    EXPECT_GT(SIM_sCounters(sim.get()).un64DeafBytes, 0u);
    EXPECT_FALSE(SIM_bSendIndication(sim.get(), SIM_INDICATION_STRUCT{0x0060, true, 0, {}}));

    // Powered on: boots and answers.
    writeLine(cfg.powerGpioPath, 0x01);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    linkUp(h);
    EXPECT_EQ(SIM_sCounters(sim.get()).un32Restarts, 1u);

    // A reset pulse takes the link down: back to 57600 with a fresh link.
    writeLine(cfg.resetGpioPath, 0x00);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    h.sendFrame(SIMF_TYPE_CONTROL, command(SIM_CODE_KEEP_ALIVE, 0));
    EXPECT_TRUE(h.nextPayload(QUIET_MS).empty());
    writeLine(cfg.resetGpioPath, 0x01);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(SIM_un32ModuleRate(sim.get()), 57600u);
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

TEST(SimModuleFaults, SentFrameFaultsOnTheFirstFrame)
{
    SIM_FAULT_STRUCT drop;
    drop.eKind = SIM_FAULT_DROP;
    SIM_FAULT_STRUCT corrupt;
    corrupt.eKind = SIM_FAULT_CORRUPT;
    corrupt.un32Param = 8; // the result byte
    corrupt.un8Xor = 0x04;
    SIM_FAULT_STRUCT dup;
    dup.eKind = SIM_FAULT_DUPLICATE;
    SIM_FAULT_STRUCT garbage;
    garbage.eKind = SIM_FAULT_GARBAGE;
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
    EXPECT_EQ(h.nextPayload()[1], 0x20); // the indications follow, in order
    EXPECT_EQ(h.nextPayload()[1], 0xC1);
}

TEST(SimModuleFaults, OpcodeCountedFaultHitsTheNthFrameOfThatOpcode)
{
    SIM_CONFIG_STRUCT cfg;
    cfg.un32EraseDelayMs = 0;
    SIM_FAULT_STRUCT drop;
    drop.eKind = SIM_FAULT_DROP;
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
    cfg.responseRules.push_back({SIM_CODE_FIRMWARE_BLOCK, 1, 2, 0, false}); // second block: status 2
    cfg.responseRules.push_back({SIM_CODE_TIME, -1, -1, 0, true});          // time: never answered
    cfg.responseRules.push_back({SIM_CODE_KEEP_ALIVE, 0, -1, 200, false});  // first keep-alive: late
    SIM_TRIGGER_STRUCT trig;
    trig.un16AfterCode = SIM_CODE_FIRMWARE_BLOCK;
    trig.n32Occurrence = 0;
    trig.sIndication.un16Code = SIM_CODE_STATUS_REPORT;
    trig.sIndication.bHasStatus = false;
    trig.sIndication.body = {0x01, 0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 8, 0, 9, 0, 10};
    cfg.triggers.push_back(trig);
    SimPtr sim = makeSim(cfg);
    HostPort h(SIM_pcSlavePath(sim.get()));
    linkUp(h);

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
    EXPECT_TRUE(h.nextPayload(QUIET_MS).empty()); // no heartbeat before the link is up
    linkUp(h);
    EXPECT_EQ(h.nextPayload(), (Bytes{0x00, 0x03}));
    EXPECT_TRUE(SIM_bWaitForFrames(sim.get(), SIM_DIR_TO_HOST, 0x0003, 3, ANSWER_MS));

    ASSERT_TRUE(SIM_bSendRaw(sim.get(), {0x01, 0x02, 0x03}));
    ASSERT_TRUE(SIM_bSendFrame(sim.get(), SIMF_TYPE_DATA, {0x00, 0x00, 0x00, 0x01, 0x12, 0x34, 0, 0, 9}));
    SIMF_FRAME_STRUCT f;
    bool sawData = false;
    while (!sawData && h.readFrame(f))
    {
        sawData = f.un8Type == SIMF_TYPE_DATA;
    }
    EXPECT_TRUE(sawData);
    EXPECT_GE(h.decoder().un64SkippedBytes, 3u);
}

TEST(SimModuleApi, NullHandlesAreHarmless)
{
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
    EXPECT_FALSE(SIM_bSendFrame(sim.get(), 1, Bytes(SIMF_MAX_PAYLOAD_BYTES + 1, 0)));
}

TEST(SimModuleApi, ManyCreateDestroyCyclesWhileTheHostWrites)
{
    for (int i = 0; i < 20; ++i)
    {
        SimPtr sim = makeSim();
        HostPort h(SIM_pcSlavePath(sim.get()));
        h.send(LINK_START_115200);
        std::thread t([&]() { SIM_bSendIndication(sim.get(), SIM_INDICATION_STRUCT{0x0060, true, 0, {}}); });
        t.join();
    }
}
