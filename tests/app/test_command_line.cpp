// The updater's command-line scan, its status texts and the polling main loop.

#include "CommandLine.h"
#include "UpdaterStatus.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

CommandLineOptions scan(const std::vector<const char*>& words)
{
    std::vector<const char*> argv = {"tunerflash"};
    argv.insert(argv.end(), words.begin(), words.end());
    return parseCommandLine(static_cast<int>(argv.size()), argv.data());
}

TEST(CommandLine, OptionsAreScannedAsTheProgramDoes)
{
    struct Case
    {
        std::vector<const char*> words; // after the program's name
        std::string config;             // expected configuration-file path
        std::string device;             // expected serial device
        std::string firmware;           // expected firmware path
        bool normal;                    // expected mode
        bool verbose;                   // expected verbose flag
    };
    const std::string dflt = COMMANDLINE_DEFAULT_SERIAL_DEVICE;
    const std::vector<Case> cases = {
        {{}, "", dflt, "", false, false},
        {{"-c", "/etc/zq.cfg"}, "/etc/zq.cfg", dflt, "", true, false},
        {{"-CONFIG", "/etc/zq.cfg", "-V"}, "/etc/zq.cfg", dflt, "", true, true},
        {{"-Config", "a", "-Device", "/dev/ser1", "-F", "fw.bin"}, "a", "/dev/ser1", "fw.bin", true, false},
        {{"-D", "/dev/ser7"}, "", "/dev/ser7", "", false, false},
        {{"-device", "/dev/ser7", "-f", "image.bin", "-v"}, "", "/dev/ser7", "image.bin", false, true},
        // A value-taking option as the last word has no value and no effect.
        {{"-c"}, "", dflt, "", false, false},
        {{"-v", "-d"}, "", dflt, "", false, true},
        {{"-f"}, "", dflt, "", false, false},
        // The value becomes the current word: later tests of the same pass look at it.
        {{"-f", "-v"}, "", dflt, "-v", false, true},
        {{"-f", "-i"}, "", dflt, "", false, false},
        {{"-c", "-d", "x"}, "-d", "x", "", true, false},
        {{"-d", "-f", "x"}, "", "-f", "x", false, false},
        // "-i" drops the firmware path; a later "-f" sets it again.
        {{"-f", "a.bin", "-i"}, "", dflt, "", false, false},
        {{"-i", "-f", "a.bin"}, "", dflt, "a.bin", false, false},
        // Normal mode ignores nothing in the scan: the device is still stored.
        {{"-c", "zq.cfg", "-d", "/dev/x"}, "zq.cfg", "/dev/x", "", true, false},
        // Later options override earlier ones; unknown words are skipped.
        {{"-d", "/dev/a", "--help", "-d", "/dev/b", "junk"}, "", "/dev/b", "", false, false},
        {{"-f", "one", "-f", "two"}, "", dflt, "two", false, false},
        {{"-configuration", "x", "-dev", "y", "-ff", "z"}, "", dflt, "", false, false},
        {{"c", "-", ""}, "", dflt, "", false, false},
        // An empty value is still a value.
        {{"-c", ""}, "", dflt, "", true, false},
    };
    for (size_t i = 0; i < cases.size(); ++i)
    {
        const Case& c = cases[i];
        const CommandLineOptions got = scan(c.words);
        EXPECT_EQ(got.configPath, c.config) << "case " << i;
        EXPECT_EQ(got.serialDevice, c.device) << "case " << i;
        EXPECT_EQ(got.firmwarePath, c.firmware) << "case " << i;
        EXPECT_EQ(got.normalMode, c.normal) << "case " << i;
        EXPECT_EQ(got.verbose, c.verbose) << "case " << i;
    }
}

TEST(CommandLine, MissingOrNullWordsGiveTheDefaults)
{
    const CommandLineOptions none = parseCommandLine(0, nullptr);
    EXPECT_EQ(none.serialDevice, "/dev/ser4");
    EXPECT_FALSE(none.normalMode);
    EXPECT_FALSE(none.verbose);

    const char* onlyName[] = {"tunerflash"};
    EXPECT_EQ(parseCommandLine(1, onlyName).serialDevice, "/dev/ser4");

    // A NULL word (a caller's argv cut short) is skipped, also as an option's value.
    const char* holes[] = {"tunerflash", "-d", nullptr, "-v"};
    const CommandLineOptions got = parseCommandLine(4, holes);
    EXPECT_EQ(got.serialDevice, "/dev/ser4");
    EXPECT_TRUE(got.verbose);
}

TEST(CommandLine, LaunchLineNamesTheMode)
{
    EXPECT_STREQ(launchLine(scan({"-c", "f"})), "ZQUpdate: Launching application in normal mode.");
    EXPECT_STREQ(launchLine(scan({"-c"})), "ZQUpdate: Launching application in legacy mode.");
    EXPECT_STREQ(launchLine(scan({})), "ZQUpdate: Launching application in legacy mode.");
}

TEST(UpdaterStatus, EveryValueHasItsText)
{
    const std::vector<std::pair<uint32_t, std::string>> cases = {
        {0, "INFO SUCCESS"},
        {1, "NOT INITIALIZED"},
        {2, "READY"},
        {3, "BUSY"},
        {4, "UPDATE SUCCESS"},
        {5, "UPDATE DONE"},
        {6, "UPDATE VERIFYING"},
        {7, "INVALID FILE"},
        {8, "API ERROR"},
        {9, "MODULE ERROR"},
        {10, "UNKNOWN ERROR"},
        {11, "UNKNOWN"},
        {0xffffffffu, "UNKNOWN"},
    };
    for (const auto& [value, text] : cases)
    {
        EXPECT_EQ(getStatusText(value), text) << value;
    }
}

TEST(MainLoop, PollsUntilDoneAndSleepsOnceMoreAfterReadingIt)
{
    struct Case
    {
        std::vector<uint32_t> statuses; // read one per pass
        bool verbose;                   // print the status lines
        std::string printed;            // standard output
    };
    const std::vector<Case> cases = {
        {{5}, true, "ZQUpdater Status: UPDATE DONE\n"},
        {{1, 2, 3, 6, 4, 5},
         true,
         "ZQUpdater Status: NOT INITIALIZED\nZQUpdater Status: READY\nZQUpdater Status: BUSY\n"
         "ZQUpdater Status: UPDATE VERIFYING\nZQUpdater Status: UPDATE SUCCESS\nZQUpdater Status: UPDATE "
         "DONE\n"},
        {{42, 5}, true, "ZQUpdater Status: UNKNOWN\nZQUpdater Status: UPDATE DONE\n"},
        {{1, 0, 5}, false, ""},
    };
    for (const Case& c : cases)
    {
        size_t reads = 0;
        std::vector<size_t> sleptAfter; // reads done when each sleep began
        testing::internal::CaptureStdout();
        pollUntilDone([&] { return c.statuses.at(reads++); }, c.verbose,
                      [&] { sleptAfter.push_back(reads); });
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
        EXPECT_EQ(reads, c.statuses.size());
        ASSERT_EQ(sleptAfter.size(), c.statuses.size());
        for (size_t i = 0; i < sleptAfter.size(); ++i)
        {
            EXPECT_EQ(sleptAfter[i], i + 1) << "every read is followed by one sleep";
        }
    }
}

} // namespace
