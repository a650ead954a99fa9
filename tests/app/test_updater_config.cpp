// The updater's configuration file (both formats, bounded reads, unreadable files), its summary
// lines, and the board configuration.

#include "BspConfig.h"
#include "UpdaterConfig.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

// Expected values for settings a case leaves alone. They come from the same macros as the config
// class, so these comparisons follow a changed default; the literal strings in
// DefaultsSettersAndKeys are what pin the actual paths.
const std::string kSerial = UPDATERCONFIG_DEFAULT_SERIAL_DEVICE;
const std::string kShutdown = UPDATERCONFIG_DEFAULT_SHUTDOWN_PIN;
const std::string kReset = UPDATERCONFIG_DEFAULT_RESET_PIN;

// A private directory for the test's files.
class ConfigFile : public ::testing::Test
{
  protected:
    // googletest runs this before every TEST_F body, so each test gets its own directory and test
    // processes running side by side do not overwrite each other's file.
    void SetUp() override
    {
        // mkdtemp replaces the six X characters in place, so this has to be a writable array and
        // not a pointer to a literal.
        char pattern[] = "/tmp/updater_config_XXXXXX";
        // A fatal failure here skips the test body but still runs TearDown, which then works on
        // empty paths; both calls simply fail and their results are ignored.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        path = dir + "/zq.cfg";
    }
    // The file goes first because rmdir removes only an empty directory. A test that creates any
    // file other than path would leave the directory behind. Tests that never write make unlink
    // fail, which is why the results are dropped.
    void TearDown() override
    {
        (void)unlink(path.c_str());
        (void)rmdir(dir.c_str());
    }
    void write(const std::string& contents)
    {
        // Binary mode keeps carriage returns and NUL bytes exactly as given, and truncation stops
        // a shorter case from inheriting the tail of a longer one, since all cases of a test share
        // one path. The stream's destructor flushes and closes the file before load reads it.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << contents;
    }
    // Load the file holding contents; returns what was printed.
    std::string load(UpdaterConfig& config, const std::string& contents)
    {
        write(contents);
        // Capturing has to start before load and end right after it: googletest allows one stdout
        // capture at a time, and the text is needed whole for the exact comparisons.
        testing::internal::CaptureStdout();
        config.load(path);
        return testing::internal::GetCapturedStdout();
    }
    std::string dir;
    std::string path;
};

// One row of the table-driven format tests. A field the contents should not change is given its
// default constant, so each row also checks that the other two settings are untouched.
struct Case
{
    const char* name;     // what the file shows
    std::string contents; // the file
    std::string serial;   // expected serial device
    std::string shutdown; // expected shutdown pin
    std::string reset;    // expected reset pin
};

TEST_F(ConfigFile, OptionFormatIsScannedLineByLine)
{
    // A leading '-' selects this format. In "-x-D /dev/b" the unknown option consumes '-', 'x' and
    // the second '-', so the scan resumes at 'D' and finds no option; in "-xy-D /dev/b" the three
    // consumed characters are "-xy", so the -D survives. The NUL row passes its length, 12 bytes
    // for the first line plus 10 for the second, because a plain literal would be cut at the NUL.
    const std::vector<Case> cases = {
        {"serial device", "-D /dev/ser1\n", "/dev/ser1", kShutdown, kReset},
        {"no line end discards", "-D /dev/ser1", kSerial, kShutdown, kReset},
        {"lower-case letters, all three", "-d /dev/ser3\n-s /dev/gpio/s\n-q /dev/gpio/r\n", "/dev/ser3",
         "/dev/gpio/s", "/dev/gpio/r"},
        {"carriage returns end values", "-D /dev/x\r\n-S /dev/gpio/s\r\n-Q /dev/gpio/r\r\n", "/dev/x",
         "/dev/gpio/s", "/dev/gpio/r"},
        {"blanks inside a value are dropped", "-d /dev/ se r1 \n", "/dev/ser1", kShutdown, kReset},
        {"tabs are kept", "-D\t/dev/t\n", "\t/dev/t", kShutdown, kReset},
        {"a mark inside a value discards it", "-S /dev/gpio/a-b\n", kSerial, kShutdown, kReset},
        {"the scan resumes after that mark", "-S /dev/a-\n-D /dev/b\n", "/dev/b", kShutdown, kReset},
        {"a mark right after the letter", "-S -D/dev/x\n", kSerial, kShutdown, kReset},
        {"a letter right before the line end stores an empty value", "-D\n", "", kShutdown, kReset},
        {"unknown options skip three characters", "-x /dev/a\n-D /dev/b\n", "/dev/b", kShutdown, kReset},
        {"unknown option eats the next mark", "-xy-D /dev/b\n", "/dev/b", kShutdown, kReset},
        {"unknown option hides a following option", "-x-D /dev/b\n", kSerial, kShutdown, kReset},
        {"letter without a third character", "-D", kSerial, kShutdown, kReset},
        {"a lone mark", "-", kSerial, kShutdown, kReset},
        {"later lines override", "-D /dev/a\n-D /dev/b\n", "/dev/b", kShutdown, kReset},
        {"text between options", "- comment\n-Q /dev/q\nnoise -S /dev/s\n", kSerial, "/dev/s", "/dev/q"},
        {"a NUL byte discards the value", std::string("-D /dev/a\0b\n-Q /dev/q\n", 22), kSerial, kShutdown,
         "/dev/q"},
    };
    for (const Case& c : cases)
    {
        // A fresh object per case, so a value stored by an earlier row cannot pass for this row's
        // result.
        UpdaterConfig config;
        (void)load(config, c.contents);
        EXPECT_EQ(config.getSerialDevice(), c.serial) << c.name;
        EXPECT_EQ(config.getShutdownPin(), c.shutdown) << c.name;
        EXPECT_EQ(config.getResetPin(), c.reset) << c.name;
        // The flag is 1 even for rows such as "-" that store nothing: it reflects the option
        // format having been scanned, not a value having been found.
        EXPECT_EQ(config.isLoaded(), 1) << c.name;
    }
}

TEST_F(ConfigFile, OptionFormatReadsOnlyItsFirstThousandBytes)
{
    const size_t limit = UPDATERCONFIG_OPTION_SCAN_BYTES;
    // An option wholly inside the limit is taken; one past it is not.
    std::string inside = "-D /dev/early\n";
    // Blanks fill the text up to exactly limit bytes, so the '-' of -S sits at index limit, the
    // first byte that is not read.
    inside += std::string(limit - inside.size(), ' ');
    inside += "-S /dev/late\n";
    // A value whose line end is the first byte past the limit is discarded.
    std::string straddling = "-Q /dev/";
    // The prefix "-Q /dev/" is 8 bytes, so limit - 8 letters fill the limit and the line feed
    // lands at index limit. The scan never sees it, and a value without its line end is dropped.
    straddling += std::string(limit - straddling.size(), 'q');
    straddling += "\n";
    // A value ending exactly on the last byte read is taken.
    std::string fitting = "-Q /dev/";
    // One letter fewer than above: 8 + (limit - 9) + 1 for the line feed is exactly limit. The
    // stored value loses the "-Q " part, leaving "/dev/" and limit - 9 letters.
    fitting += std::string(limit - fitting.size() - 1, 'q');
    fitting += "\n";
    const std::vector<Case> cases = {
        {"inside and past", inside, "/dev/early", kShutdown, kReset},
        {"straddling", straddling, kSerial, kShutdown, kReset},
        {"fitting", fitting, kSerial, kShutdown, "/dev/" + std::string(limit - 9, 'q')},
    };
    for (const Case& c : cases)
    {
        UpdaterConfig config;
        (void)load(config, c.contents);
        EXPECT_EQ(config.getSerialDevice(), c.serial) << c.name;
        EXPECT_EQ(config.getShutdownPin(), c.shutdown) << c.name;
        EXPECT_EQ(config.getResetPin(), c.reset) << c.name;
    }
}

TEST_F(ConfigFile, TokenFormatTakesExactKeysSeparatedBySingleSpaces)
{
    // Only a space splits tokens, so "SER_DEV:/dev/ser3\nSHTDN_PIN:/dev/gpio/a" is a single token
    // whose value is cut at the line feed, and the second key is never looked up. Two spaces
    // produce an empty token that matches no key and does not stop the scan. The NUL row is 13
    // bytes up to and including the space plus 12 for the reset token; only the token holding the
    // NUL loses its value.
    const std::vector<Case> cases = {
        {"one line", "SER_DEV:/dev/s SHTDN_PIN:/dev/gpio/p RESET_PIN:/dev/gpio/r", "/dev/s", "/dev/gpio/p",
         "/dev/gpio/r"},
        {"a line feed ends the value and hides what follows", "SER_DEV:/dev/ser3\nSHTDN_PIN:/dev/gpio/a",
         "/dev/ser3", kShutdown, kReset},
        {"a carriage return stays in the value", "SER_DEV:/dev/s\r\n", "/dev/s\r", kShutdown, kReset},
        {"keys are case-sensitive", "ser_dev:/dev/s Reset_Pin:/dev/r", kSerial, kShutdown, kReset},
        {"keys are whole", "SER_DEVICE:/dev/s XSER_DEV:/dev/t", kSerial, kShutdown, kReset},
        {"two spaces give an empty token", "SER_DEV:/dev/a  RESET_PIN:/dev/r", "/dev/a", kShutdown, "/dev/r"},
        {"a trailing space", "RESET_PIN:/dev/r ", kSerial, kShutdown, "/dev/r"},
        {"the value keeps further colons", "SER_DEV:a:b", "a:b", kShutdown, kReset},
        {"a key without colon stores an empty value", "SER_DEV", "", kShutdown, kReset},
        {"an empty value", "SHTDN_PIN:", kSerial, "", kReset},
        {"later tokens override", "SER_DEV:/a SER_DEV:/b", "/b", kShutdown, kReset},
        {"a tab does not separate", "SER_DEV:/a\tRESET_PIN:/r", "/a\tRESET_PIN:/r", kShutdown, kReset},
        {"empty file", "", kSerial, kShutdown, kReset},
        {"a NUL byte discards the value", std::string("SER_DEV:/a\0b RESET_PIN:/r", 25), kSerial, kShutdown,
         "/r"},
    };
    for (const Case& c : cases)
    {
        UpdaterConfig config;
        const std::string printed = load(config, c.contents);
        EXPECT_EQ(config.getSerialDevice(), c.serial) << c.name;
        EXPECT_EQ(config.getShutdownPin(), c.shutdown) << c.name;
        EXPECT_EQ(config.getResetPin(), c.reset) << c.name;
        // Stays 0 although values were stored, so callers cannot use the flag to tell a token file
        // from a failed load.
        EXPECT_EQ(config.isLoaded(), 0) << c.name;
        // This is the last summary line, so finding it shows that load ran to its end even for
        // rows that store nothing, such as the empty file.
        EXPECT_NE(printed.find("Power path: "), std::string::npos) << c.name;
    }
}

TEST_F(ConfigFile, LoadingPrintsItsProgressAndTheSummary)
{
    UpdaterConfig config;
    // The whole output is compared, so wording and order matter: the reset path is printed before
    // the power path, and settings absent from the file appear with their defaults.
    EXPECT_EQ(load(config, "-D /dev/ser1\n"), "config filePath: " + path +
                                                  "\n"
                                                  "config file path successfully opened\n"
                                                  "Serial device path: /dev/ser1\n"
                                                  "Reset path: /dev/gpio/ZQResetPin\n"
                                                  "Power path: /dev/gpio/ZQShutdownPin\n");
    UpdaterConfig empty;
    // An empty serial device replaces its path line with a notice, while the two pin lines are
    // printed as usual.
    EXPECT_EQ(load(empty, "SER_DEV: RESET_PIN:/r SHTDN_PIN:/s"), "config filePath: " + path +
                                                                     "\n"
                                                                     "config file path successfully opened\n"
                                                                     "empty device path\n"
                                                                     "Reset path: /r\n"
                                                                     "Power path: /s\n");
}

TEST_F(ConfigFile, MissingOrUnreadableFilesKeepTheDefaultsWithoutSummary)
{
    // Paths for which load stops early. The expected text is exact, so it also proves that no
    // summary line follows the message.
    struct Failing
    {
        std::string path;    // handed to load
        std::string printed; // expected standard output
    };
    const std::string missing = dir + "/absent.cfg";
    // The three rows stop at different steps: an empty path is never opened, the absent file fails
    // on opening with 2 (ENOENT), and the directory opens but fails on reading with 21 (EISDIR).
    // That is why the last row prints the success line before the failure.
    const std::vector<Failing> cases = {
        {"", "config filePath: \nNo file specified, load defaults\n"},
        {missing, "config filePath: " + missing + "\n" + missing + " file open failed err: 2\n"},
        {dir, "config filePath: " + dir + "\nconfig file path successfully opened\n" + dir +
                  " file open failed err: 21\n"},
    };
    for (const Failing& c : cases)
    {
        UpdaterConfig config;
        testing::internal::CaptureStdout();
        config.load(c.path);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed) << c.path;
        EXPECT_EQ(config.getSerialDevice(), kSerial);
        EXPECT_EQ(config.getShutdownPin(), kShutdown);
        EXPECT_EQ(config.getResetPin(), kReset);
        EXPECT_EQ(config.isLoaded(), 0);
    }
}

TEST_F(ConfigFile, AFileThatNeverEndsIsReadOnlyUpToTheBound)
{
    // /dev/zero starts with a NUL (token format) and never ends.
    UpdaterConfig config;
    testing::internal::CaptureStdout();
    // Without a bound on the read, this call would never return. The NUL bytes contain no key, so
    // the default device remains, and the summary is still printed because reaching the bound is
    // not an error.
    config.load("/dev/zero");
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("Serial device path: /dev/ser2"), std::string::npos) << printed;
    EXPECT_EQ(config.getSerialDevice(), kSerial);
}

TEST(UpdaterConfigValues, DefaultsSettersAndKeys)
{
    UpdaterConfig config;
    // Literals are used here on purpose instead of the constants above, so a change to a default
    // macro fails this test.
    EXPECT_EQ(config.getSerialDevice(), "/dev/ser2");
    EXPECT_EQ(config.getShutdownPin(), "/dev/gpio/ZQShutdownPin");
    EXPECT_EQ(config.getResetPin(), "/dev/gpio/ZQResetPin");
    EXPECT_EQ(config.isLoaded(), 0);

    config.setSerialDevice("/dev/a");
    config.setShutdownPin("/dev/b");
    config.setResetPin("/dev/c");
    EXPECT_EQ(config.getSerialDevice(), "/dev/a");
    EXPECT_EQ(config.getShutdownPin(), "/dev/b");
    EXPECT_EQ(config.getResetPin(), "/dev/c");

    struct Key
    {
        const char* key; // handed to setValue
        bool known;      // one of the three keys
    };
    // The unknown keys come after the known ones. If matching ignored case or trailing blanks,
    // "ser_dev" or "SER_DEV " would overwrite the serial device and the check after the loop would
    // fail.
    const Key keys[] = {{"SER_DEV", true},  {"SHTDN_PIN", true}, {"RESET_PIN", true},
                        {"ser_dev", false}, {"", false},         {"SER_DEV ", false}};
    for (const Key& k : keys)
    {
        // setValue reports whether the key was recognised. Each value carries its own key, so a
        // value stored in the wrong setting shows up in the getters below.
        EXPECT_EQ(config.setValue(k.key, std::string("v-") + k.key), k.known) << k.key;
    }
    EXPECT_EQ(config.getSerialDevice(), "v-SER_DEV");
    EXPECT_EQ(config.getShutdownPin(), "v-SHTDN_PIN");
    EXPECT_EQ(config.getResetPin(), "v-RESET_PIN");
}

TEST(BoardConfig, StartsEmptyAndReportsItsModuleOption)
{
    BspConfig config;
    EXPECT_FALSE(config.hasSerialDevice());
    EXPECT_FALSE(config.hasPortMode());
    EXPECT_STREQ(config.getSerialDevice(), "");
    EXPECT_STREQ(config.getPortMode(), "");
    EXPECT_TRUE(config.resetPin.empty());
    EXPECT_TRUE(config.shutdownPin.empty());
    // The module option counts as off before anything is set, so a new object needs no explicit
    // call to setModuleOptionOff.
    EXPECT_TRUE(config.isModuleOptionOff());

    config.setSerialDevice("/dev/ser4");
    EXPECT_TRUE(config.hasSerialDevice());
    EXPECT_STREQ(config.getSerialDevice(), "/dev/ser4");
    // A null pointer clears the device: the setter accepts it, and the configuration then reports
    // having none.
    config.setSerialDevice(nullptr);
    EXPECT_FALSE(config.hasSerialDevice());
    // The port mode is a public field written directly, and hasPortMode follows its current
    // content.
    config.portMode = "57600,N,8,1";
    EXPECT_TRUE(config.hasPortMode());
    EXPECT_STREQ(config.getPortMode(), "57600,N,8,1");

    struct Option
    {
        int32_t value;      // module option
        bool on, off, dflt; // the three predicates
    };
    // At most one predicate holds for a value: 0 is off, 1 is on, 2 is default. The row with 3
    // shows that an unlisted number satisfies none of them, so code testing the predicates in turn
    // needs a fallback.
    const Option options[] = {
        {0, false, true, false}, {1, true, false, false}, {2, false, false, true}, {3, false, false, false}};
    for (const Option& o : options)
    {
        config.moduleOption = o.value;
        EXPECT_EQ(config.isModuleOptionOn(), o.on) << o.value;
        EXPECT_EQ(config.isModuleOptionOff(), o.off) << o.value;
        EXPECT_EQ(config.isModuleOptionDefault(), o.dflt) << o.value;
    }
    // The loop leaves the option at 3, so both setters have to change the stored number for these
    // checks to pass.
    config.setModuleOptionOn();
    EXPECT_EQ(config.moduleOption, 1);
    config.setModuleOptionOff();
    EXPECT_EQ(config.moduleOption, 0);

    // Every call has to return the same object. It is separate from the local config above, and
    // the next check holds only while nothing earlier in this process has set a serial device on
    // it.
    EXPECT_EQ(&BspConfig::instance(), &BspConfig::instance());
    EXPECT_FALSE(BspConfig::instance().hasSerialDevice());
}

} // namespace
