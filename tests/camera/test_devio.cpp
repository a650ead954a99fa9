// The device-I/O stand-in: mappings, the simulated register space and its log, waiting for a
// device path on a controllable clock, and re-rooting GPIO device paths.
#include "devio_fixture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <string>
#include <sys/stat.h>

using devio_test::FakeClock;
using devio_test::ScratchDir;
using devio_test::simLog;

namespace
{

// Word-aligned, so the tests can add multiples of four to it and get valid register addresses.
constexpr uint64_t kBlock = 0x020A0000u;
// 0x400 bytes hold 256 registers of 32 bits, the last whole one at offset 0x3FC.
constexpr size_t kBlockBytes = 0x400u;

class DevioTest : public ::testing::Test
{
  protected:
    // The simulator, the clock and the GPIO directory are reached through free functions and
    // outlive a test, so each one is put back first: registers that read as 0, the host clock, and
    // the target's own directory.
    void SetUp() override
    {
        devio_sim_reset(0);
        devio_set_clock(nullptr);
        devio_set_gpio_dir(nullptr);
    }
    // A FakeClock made in a test body is already destroyed when this runs, so the pointer to its
    // seam is dropped here before a later test can wait on it.
    void TearDown() override
    {
        devio_set_clock(nullptr);
        devio_set_gpio_dir(nullptr);
    }
};

// ---------------------------------------------------------------------------------------------
// Mappings
// ---------------------------------------------------------------------------------------------

TEST_F(DevioTest, MappingsAreDistinctAndLoggedWithTheirLengths)
{
    // The same block is mapped twice on purpose: the physical address and length are equal, so
    // only the handles can tell the two mappings apart.
    const uintptr_t tA = mmap_device_io(kBlockBytes, kBlock);
    const uintptr_t tB = mmap_device_io(kBlockBytes, kBlock);
    ASSERT_NE(tA, MAP_DEVICE_FAILED);
    ASSERT_NE(tB, MAP_DEVICE_FAILED);
    // Zero is ruled out as well as MAP_DEVICE_FAILED, so a zeroed handle cannot pass for a live
    // mapping.
    EXPECT_NE(tA, 0u);
    EXPECT_NE(tA, tB);
    EXPECT_EQ(devio_sim_live_mappings(), 2u);
    EXPECT_EQ(munmap_device_io(tA, kBlockBytes), 0);
    EXPECT_EQ(devio_sim_live_mappings(), 1u);
    // Events carry the physical address and the length, not the handle, which is why both map
    // entries look alike and the unmap shows kBlock although it was called with tA.
    const std::vector<DEVIO_SIM_EVENT_STRUCT> expected = {{DEVIO_SIM_MAP, kBlock, kBlockBytes},
                                                          {DEVIO_SIM_MAP, kBlock, kBlockBytes},
                                                          {DEVIO_SIM_UNMAP, kBlock, kBlockBytes}};
    EXPECT_EQ(simLog(), expected);
}

TEST_F(DevioTest, RefusedMappingsSetErrno)
{
    struct Case
    {
        const char* pcWhat;
        size_t tLength;
        uint64_t u64Physical;
        // Which coming map call is to fail, counted from 1; the rows with 0 expect the refusal to
        // come from the arguments alone.
        unsigned uArmNth;
        int iArmErrno;
        int iErrno;
    };
    // In the wrapping row the start is 0xFFFFFFFFFFFFFFFB, and adding 0x10 overflows to 0xB, so
    // the end would lie below the start.
    const Case kCases[] = {
        {"zero length", 0, kBlock, 0, 0, EINVAL},
        {"wraps the address space", 0x10, ~uint64_t{0} - 4, 0, 0, EINVAL},
        {"armed failure on the next call", kBlockBytes, kBlock, 1, EACCES, EACCES},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.pcWhat);
        // Resetting in each round makes the empty log and the zero mapping count below belong to
        // this case alone.
        devio_sim_reset(0);
        devio_sim_fail_map(c.uArmNth, c.iArmErrno);
        errno = 0;
        EXPECT_EQ(mmap_device_io(c.tLength, c.u64Physical), MAP_DEVICE_FAILED);
        EXPECT_EQ(errno, c.iErrno);
        EXPECT_EQ(devio_sim_live_mappings(), 0u);
        EXPECT_TRUE(simLog().empty());
    }
}

TEST_F(DevioTest, ArmedFailureHitsOnlyTheNthMap)
{
    // Counting starts at the arming call: the first map succeeds, the second fails with EPERM, and
    // the third succeeds again because the armed failure is used up.
    devio_sim_fail_map(2, EPERM);
    EXPECT_NE(mmap_device_io(kBlockBytes, kBlock), MAP_DEVICE_FAILED);
    errno = 0;
    EXPECT_EQ(mmap_device_io(kBlockBytes, kBlock), MAP_DEVICE_FAILED);
    EXPECT_EQ(errno, EPERM);
    EXPECT_NE(mmap_device_io(kBlockBytes, kBlock), MAP_DEVICE_FAILED);
}

TEST_F(DevioTest, MappingSlotsRunOutWithEnomemAndComeBackOnUnmap)
{
    std::vector<uintptr_t> maps;
    // Takes every slot with the same block, which is allowed because mappings may overlap; the
    // capacity counts mappings, not distinct addresses.
    for (size_t i = 0; i < DEVIO_SIM_MAPPING_CAPACITY; ++i)
    {
        maps.push_back(mmap_device_io(kBlockBytes, kBlock));
        ASSERT_NE(maps.back(), MAP_DEVICE_FAILED);
    }
    errno = 0;
    EXPECT_EQ(mmap_device_io(kBlockBytes, kBlock), MAP_DEVICE_FAILED);
    EXPECT_EQ(errno, ENOMEM);
    // Frees the oldest mapping, not the newest, so the slot that comes back is the first one
    // handed out.
    ASSERT_EQ(munmap_device_io(maps.front(), kBlockBytes), 0);
    const uintptr_t tAgain = mmap_device_io(kBlockBytes, kBlock);
    EXPECT_NE(tAgain, MAP_DEVICE_FAILED);
    // A freed slot never hands out an address that a stale handle could still hold.
    EXPECT_NE(tAgain, maps.front());
}

TEST_F(DevioTest, BadUnmapsAreRefused)
{
    const uintptr_t tBase = mmap_device_io(kBlockBytes, kBlock);
    ASSERT_NE(tBase, MAP_DEVICE_FAILED);
    struct Case
    {
        const char* pcWhat;
        uintptr_t tAddress;
        size_t tLength;
    };
    // Each row is wrong in one respect: half the length (0x200), an address four bytes into the
    // mapping, or an address no map call returned. An unmap has to match both the start and the
    // length.
    const Case kCases[] = {
        {"wrong length", tBase, kBlockBytes / 2},
        {"not the start", tBase + 4, kBlockBytes},
        {"never mapped", 0x1234, kBlockBytes},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.pcWhat);
        errno = 0;
        EXPECT_EQ(munmap_device_io(c.tAddress, c.tLength), -1);
        EXPECT_EQ(errno, EINVAL);
    }
    // The three refusals must leave the real mapping in place, which the successful unmap on the
    // next line confirms a second time.
    EXPECT_EQ(devio_sim_live_mappings(), 1u);
    EXPECT_EQ(munmap_device_io(tBase, kBlockBytes), 0);
    errno = 0;
    // The pair that was valid a moment ago is refused now, so a double unmap shows up as an error
    // and cannot release another mapping.
    EXPECT_EQ(munmap_device_io(tBase, kBlockBytes), -1) << "unmapped twice";
    EXPECT_EQ(errno, EINVAL);
}

// ---------------------------------------------------------------------------------------------
// Registers
// ---------------------------------------------------------------------------------------------

TEST_F(DevioTest, RegistersReadTheFillUntilWrittenAndKeepValuesAcrossMappings)
{
    // A fill other than zero tells a register that was never written from one that was written
    // with 0.
    devio_sim_reset(0xDEADBEEFu);
    uintptr_t tBase = mmap_device_io(kBlockBytes, kBlock);
    ASSERT_NE(tBase, MAP_DEVICE_FAILED);
    EXPECT_EQ(in32(tBase + 0x10), 0xDEADBEEFu);
    out32(tBase + 0x10, 0x12345678u);
    EXPECT_EQ(in32(tBase + 0x10), 0x12345678u);
    ASSERT_EQ(munmap_device_io(tBase, kBlockBytes), 0);

    // A second mapping of a window that starts inside the block sees the same register.
    tBase = mmap_device_io(0x20, kBlock + 0x10);
    // The window starts at 0x020A0010, so its offset 0 is the register written above through
    // offset 0x10. Values belong to physical addresses and survive the unmap.
    ASSERT_NE(tBase, MAP_DEVICE_FAILED);
    EXPECT_EQ(in32(tBase), 0x12345678u);
    EXPECT_EQ(devio_sim_peek(kBlock + 0x10), 0x12345678u);
    EXPECT_EQ(devio_sim_stray_accesses(), 0u);

    // Reads are logged with the value they returned, so the first one shows the fill. The peek
    // above leaves no entry, hence seven events and not eight.
    const std::vector<DEVIO_SIM_EVENT_STRUCT> expected = {
        {DEVIO_SIM_MAP, kBlock, kBlockBytes},          {DEVIO_SIM_READ, kBlock + 0x10, 0xDEADBEEFu},
        {DEVIO_SIM_WRITE, kBlock + 0x10, 0x12345678u}, {DEVIO_SIM_READ, kBlock + 0x10, 0x12345678u},
        {DEVIO_SIM_UNMAP, kBlock, kBlockBytes},        {DEVIO_SIM_MAP, kBlock + 0x10, 0x20},
        {DEVIO_SIM_READ, kBlock + 0x10, 0x12345678u},
    };
    EXPECT_EQ(simLog(), expected);
}

TEST_F(DevioTest, StrayAccessesTouchNothingAndAreCounted)
{
    const uintptr_t tBase = mmap_device_io(kBlockBytes, kBlock);
    ASSERT_NE(tBase, MAP_DEVICE_FAILED);
    // This block follows the first one directly and is unmapped again, which gives a handle that
    // was once valid. Its first register is also the word just past the end of tBase.
    const uintptr_t tStale = mmap_device_io(kBlockBytes, kBlock + kBlockBytes);
    ASSERT_NE(tStale, MAP_DEVICE_FAILED);
    ASSERT_EQ(munmap_device_io(tStale, kBlockBytes), 0);
    struct Case
    {
        const char* pcWhat;
        uintptr_t tPort;
    };
    // The straddling access starts at offset 0x3FE and would cover bytes up to 0x401, two of them
    // outside the 0x400-byte mapping.
    const Case kCases[] = {
        {"misaligned", tBase + 2},
        {"last word straddles the end", tBase + kBlockBytes - 2},
        {"just past the end", tBase + kBlockBytes},
        {"through an unmapped handle", tStale},
        {"nowhere near a mapping", 0x40},
    };
    // Taken after the two maps and the unmap, so any growth from here on comes from the stray
    // accesses.
    const size_t tLogged = simLog().size();
    size_t tStray = 0;
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.pcWhat);
        out32(c.tPort, 0x55u);
        // A stray read gives all ones, which differs both from the fill of 0 and from the 0x55
        // just written.
        EXPECT_EQ(in32(c.tPort), 0xFFFFFFFFu);
        // Each round makes one stray write and one stray read, so the count climbs 2, 4, 6, 8, 10.
        tStray += 2;
        EXPECT_EQ(devio_sim_stray_accesses(), tStray);
    }
    EXPECT_EQ(simLog().size(), tLogged) << "stray accesses must not look like register traffic";
    // This is the register behind the stale handle and just past the end of the live mapping; 0x55
    // here would mean that a stray write had landed.
    EXPECT_EQ(devio_sim_peek(kBlock + kBlockBytes), 0u);
    // The last whole word of the mapping is still reachable.
    out32(tBase + kBlockBytes - 4, 7u);
    EXPECT_EQ(devio_sim_peek(kBlock + kBlockBytes - 4), 7u);
}

TEST_F(DevioTest, PokeAndPeekBypassTheLog)
{
    // Poke works on physical addresses without a mapping, and hands its error code back as the
    // result where the map calls use errno.
    EXPECT_EQ(devio_sim_poke(kBlock, 0xABCDu), 0);
    EXPECT_EQ(devio_sim_peek(kBlock), 0xABCDu);
    // An address that is not a multiple of four is refused with EINVAL.
    EXPECT_EQ(devio_sim_poke(kBlock + 1, 1u), EINVAL);
    EXPECT_TRUE(simLog().empty());
}

TEST_F(DevioTest, AFullRegisterStoreIsReportedNotSilent)
{
    // Every distinct register written takes one place in the store, so stepping by 4 fills it
    // exactly.
    for (uint64_t i = 0; i < DEVIO_SIM_REGISTER_CAPACITY; ++i)
    {
        ASSERT_EQ(devio_sim_poke(kBlock + 4 * i, static_cast<uint32_t>(i)), 0);
    }
    const uint64_t u64Extra = kBlock + 4 * DEVIO_SIM_REGISTER_CAPACITY;
    EXPECT_EQ(devio_sim_poke(u64Extra, 1u), ENOSPC);
    // Rewriting a known register still works.
    EXPECT_EQ(devio_sim_poke(kBlock, 99u), 0);
    // Mapping still succeeds with a full store, since a window takes no register place. The write
    // is what cannot be kept: it counts as a stray access and leaves no write event.
    const uintptr_t tBase = mmap_device_io(8, u64Extra);
    ASSERT_NE(tBase, MAP_DEVICE_FAILED);
    out32(tBase, 1u);
    EXPECT_EQ(devio_sim_stray_accesses(), 1u);
    EXPECT_EQ(simLog(DEVIO_SIM_WRITE).size(), 0u);
}

TEST_F(DevioTest, LogCountsEntriesBeyondItsCapacity)
{
    const uintptr_t tBase = mmap_device_io(kBlockBytes, kBlock);
    ASSERT_NE(tBase, MAP_DEVICE_FAILED);
    for (size_t i = 0; i < DEVIO_SIM_LOG_CAPACITY + 10; ++i)
    {
        out32(tBase, static_cast<uint32_t>(i));
    }
    // With no buffer the call still returns the total, including entries that were not kept: one
    // map plus capacity + 10 writes makes capacity + 11.
    EXPECT_EQ(devio_sim_log(nullptr, 0), DEVIO_SIM_LOG_CAPACITY + 11);
    const std::vector<DEVIO_SIM_EVENT_STRUCT> log = simLog();
    ASSERT_EQ(log.size(), DEVIO_SIM_LOG_CAPACITY);
    // Entry 0 is the map and entry k holds the write of k - 1, so the last kept entry, at index
    // capacity - 1, holds capacity - 2.
    EXPECT_EQ(log.back().u64Value, DEVIO_SIM_LOG_CAPACITY - 2) << "the first entries are the ones kept";
    EXPECT_EQ(devio_sim_peek(kBlock), DEVIO_SIM_LOG_CAPACITY + 9) << "registers keep working past the log";
}

// ---------------------------------------------------------------------------------------------
// Waiting for a device path
// ---------------------------------------------------------------------------------------------

TEST_F(DevioTest, WaitforTimesOutOnTheClockWithoutRealWaiting)
{
    ScratchDir sDir;
    ASSERT_FALSE(sDir.path.empty());
    FakeClock sClock;
    // From here waitfor sleeps on the fake clock, so the 20 seconds pass as numbers only.
    devio_set_clock(&sClock.sSeam);
    // Host time is measured beside the fake clock to prove that no real sleep slips in; the
    // five-second limit leaves ample room for a slow machine.
    const auto tRealStart = std::chrono::steady_clock::now();
    errno = 0;
    EXPECT_EQ(waitfor((sDir.path / "missing").c_str(), 20000, 0), -1);
    EXPECT_EQ(errno, ETIMEDOUT);
    EXPECT_EQ(sClock.sleptMs(), 20000u) << "waits the whole delay, and no longer";
    EXPECT_EQ(sClock.sleeps.front(), static_cast<uint32_t>(DEVIO_WAITFOR_DEFAULT_POLL_MS))
        << "poll 0 = default";
    EXPECT_LT(std::chrono::steady_clock::now() - tRealStart, std::chrono::seconds(5));
}

TEST_F(DevioTest, WaitforSeesAPathThatAppearsLate)
{
    ScratchDir sDir;
    ASSERT_FALSE(sDir.path.empty());
    const std::filesystem::path sPath = sDir.path / "late";
    FakeClock sClock;
    // The hook runs as part of a sleep, so the file exists before waitfor looks at the path again.
    // With a 250 ms poll that happens in the sixth sleep, at 1500 ms.
    sClock.onSleep = [&](uint64_t u64Now)
    {
        if (u64Now >= 1500)
        {
            std::ofstream(sPath).put('x');
        }
    };
    devio_set_clock(&sClock.sSeam);
    EXPECT_EQ(waitfor(sPath.c_str(), 20000, 250), 0);
    EXPECT_EQ(sClock.sleptMs(), 1500u);
    EXPECT_EQ(sClock.sleeps.front(), 250u);
}

TEST_F(DevioTest, WaitforChecksOnceMoreAtTheDeadline)
{
    ScratchDir sDir;
    ASSERT_FALSE(sDir.path.empty());
    const std::filesystem::path sPath = sDir.path / "just-in-time";
    FakeClock sClock;
    // Sleeps end at 300, 600, 900 and 1000 ms, so the file comes into being only in the last one,
    // exactly on the deadline.
    sClock.onSleep = [&](uint64_t u64Now)
    {
        if (u64Now >= 1000)
        {
            std::ofstream(sPath).put('x');
        }
    };
    devio_set_clock(&sClock.sSeam);
    // The last sleep is cut short to end on the deadline, and the path is looked at there.
    EXPECT_EQ(waitfor(sPath.c_str(), 1000, 300), 0);
    // Three full polls use 900 of the 1000 ms and leave 100 for the fourth. Without a look after
    // that sleep, the call would time out although the path is there.
    EXPECT_EQ(sClock.sleeps, (std::vector<uint32_t>{300, 300, 300, 100}));
}

TEST_F(DevioTest, WaitforReturnsAtOnceWhenItCannotWait)
{
    ScratchDir sDir;
    ASSERT_FALSE(sDir.path.empty());
    std::ofstream(sDir.path / "present").put('x');
    const std::string sPresent = (sDir.path / "present").string();
    // A path component below a regular file cannot be resolved and gives ENOTDIR, which waiting
    // would not cure, unlike a file that is merely missing.
    const std::string sThroughFile = sPresent + "/child";
    const std::string sTooLong(DEVIO_PATH_CAPACITY + 16, 'a');
    struct Case
    {
        const char* pcWhat;
        const char* pcPath;
        int iDelay;
        int iResult;
        int iErrno;
    };
    // The long delays are there to show that they go unused. A negative delay is refused even
    // though the path exists, so arguments are checked before the path counts.
    const Case kCases[] = {
        {"present", sPresent.c_str(), 20000, 0, 0},
        {"present, zero delay", sPresent.c_str(), 0, 0, 0},
        {"null path", nullptr, 20000, -1, EINVAL},
        {"empty path", "", 20000, -1, EINVAL},
        {"negative delay", sPresent.c_str(), -1, -1, EINVAL},
        {"through a regular file", sThroughFile.c_str(), 20000, -1, ENOTDIR},
        {"name too long", sTooLong.c_str(), 20000, -1, ENAMETOOLONG},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.pcWhat);
        // A clock for each case, so an empty sleep list speaks for this call only.
        FakeClock sClock;
        devio_set_clock(&sClock.sSeam);
        errno = 0;
        EXPECT_EQ(waitfor(c.pcPath, c.iDelay, 0), c.iResult);
        // Errno was cleared before the call, so the rows that expect 0 also check that success
        // leaves it alone.
        EXPECT_EQ(errno, c.iErrno);
        EXPECT_TRUE(sClock.sleeps.empty());
        // The clock dies at the end of this round, so the seam must let go of it first.
        devio_set_clock(nullptr);
    }
}

TEST_F(DevioTest, WaitforOnTheHostClockReallyWaits)
{
    ScratchDir sDir;
    ASSERT_FALSE(sDir.path.empty());
    const auto tStart = std::chrono::steady_clock::now();
    errno = 0;
    EXPECT_EQ(waitfor((sDir.path / "missing").c_str(), 60, 20), -1);
    EXPECT_EQ(errno, ETIMEDOUT);
    // Only the lower bound is checked, because the host may stretch a sleep but must not cut the
    // 60 ms short.
    EXPECT_GE(std::chrono::steady_clock::now() - tStart, std::chrono::milliseconds(60));
}

// ---------------------------------------------------------------------------------------------
// GPIO device paths
// ---------------------------------------------------------------------------------------------

TEST_F(DevioTest, GpioPathsAreReRootedOnlyBelowTheGpioDirectory)
{
    struct Case
    {
        const char* pcWhat;
        const char* pcDir; // null: the target's directory
        const char* pcPath;
        const char* pcResolved;
    };
    // Only the leading /dev/gpio is exchanged, so /dev/gpio/VDEC_RST becomes /tmp/x/VDEC_RST. The
    // prefix counts only when a slash or the end of the string follows, which keeps /dev/gpiox
    // out.
    const Case kCases[] = {
        {"target directory", nullptr, "/dev/gpio/VDEC_RST", "/dev/gpio/VDEC_RST"},
        {"re-rooted", "/tmp/x", "/dev/gpio/VDEC_RST", "/tmp/x/VDEC_RST"},
        {"the directory itself", "/tmp/x", "/dev/gpio", "/tmp/x"},
        {"a look-alike prefix", "/tmp/x", "/dev/gpiox/VDEC_RST", "/dev/gpiox/VDEC_RST"},
        {"another device", "/tmp/x", "/dev/ser4", "/dev/ser4"},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.pcWhat);
        // The directory stays set between rounds, so every row sets its own, with null going back
        // to the target's.
        ASSERT_EQ(devio_set_gpio_dir(c.pcDir), 0);
        char acOut[DEVIO_PATH_CAPACITY];
        EXPECT_EQ(devio_gpio_path(c.pcPath, acOut, sizeof acOut), 0);
        EXPECT_STREQ(acOut, c.pcResolved);
    }
}

TEST_F(DevioTest, GpioPathErrorsLeaveNoPartialPath)
{
    // Too small on purpose: the path has 18 characters and needs 19 bytes with its terminator.
    char acSmall[12];
    EXPECT_EQ(devio_gpio_path("/dev/gpio/VDEC_RST", acSmall, sizeof acSmall), ENAMETOOLONG);
    EXPECT_STREQ(acSmall, "");
    EXPECT_EQ(devio_gpio_path(nullptr, acSmall, sizeof acSmall), EINVAL);
    EXPECT_EQ(devio_gpio_path("/dev/gpio/x", nullptr, 4), EINVAL);
    // With a size of zero there is no room even for the terminator, so this is a bad argument and
    // not a path that is too long.
    EXPECT_EQ(devio_gpio_path("/dev/gpio/x", acSmall, 0), EINVAL);

    // As many characters as the capacity leaves no byte for the terminator, so the directory
    // itself is refused.
    const std::string sHuge(DEVIO_PATH_CAPACITY, 'd');
    EXPECT_EQ(devio_set_gpio_dir(sHuge.c_str()), ENAMETOOLONG);
    char acOut[DEVIO_PATH_CAPACITY];
    ASSERT_EQ(devio_gpio_path("/dev/gpio/VDEC_RST", acOut, sizeof acOut), 0);
    EXPECT_STREQ(acOut, "/dev/gpio/VDEC_RST") << "a refused directory changes nothing";

    // This directory fits by itself, but with the nine characters of /VDEC_RST it comes to
    // capacity + 5. The error therefore appears when a path is built, not when the directory is
    // set.
    const std::string sLong(DEVIO_PATH_CAPACITY - 4, 'd');
    ASSERT_EQ(devio_set_gpio_dir(sLong.c_str()), 0);
    EXPECT_EQ(devio_gpio_path("/dev/gpio/VDEC_RST", acOut, sizeof acOut), ENAMETOOLONG);
    // The buffer held a valid path from the earlier call, so an empty string shows that the
    // failure cleared it.
    EXPECT_STREQ(acOut, "");
}

} // namespace
