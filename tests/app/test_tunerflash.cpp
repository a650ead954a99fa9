// The tunerflash program end to end: the built binary runs against the module simulator on a
// pseudo-terminal, with GPIO files for power and reset in a temporary directory, and its standard
// output, its exit status and what the module received are checked.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "sim/sim_module.h"

extern char** environ;

namespace
{

#ifndef TUNERFLASH_PATH
#error "TUNERFLASH_PATH names the program under test"
#endif

constexpr const char* kpacProgram = TUNERFLASH_PATH;

// The longest a run may take: start-up, the transfer, the 2 s verification, the module's restart
// and up to 10 s of polling, or two reflashes with their link bring-ups.
constexpr int kiRunLimitSeconds = 150;

// Version data: the simulator's module and the image's header fields.
constexpr uint32_t kun32ModuleType = 0x010100;     // the simulator's type {01, 01, 00}
constexpr uint32_t kun32ModuleSoftware = 0x090201; // the simulator's software {09, 02, 01}
constexpr uint32_t kun32NewSoftware = 0x0A0000;    // what the image brings

// A firmware image: a 64-byte header with the version fields, then filler.
std::vector<uint8_t> aun8Image(size_t tBlocks, uint32_t un32Type, uint32_t un32Lowest, uint32_t un32Highest,
                               size_t tExtraBytes = 0)
{
    std::vector<uint8_t> a(tBlocks * 256 + tExtraBytes);
    for (size_t i = 0; i < a.size(); ++i)
    {
        a[i] = static_cast<uint8_t>(i * 7 + 3);
    }
    auto vPut24 = [&](size_t tOffset, uint32_t un32)
    {
        a[tOffset] = static_cast<uint8_t>(un32);
        a[tOffset + 1] = static_cast<uint8_t>(un32 >> 8);
        a[tOffset + 2] = static_cast<uint8_t>(un32 >> 16);
    };
    vPut24(40, kun32NewSoftware);
    vPut24(44, un32Lowest);
    vPut24(48, un32Highest);
    vPut24(60, un32Type);
    return a;
}

struct RUN_STRUCT
{
    int iExitStatus = -1;           // exit status, -1 when it had to be killed
    std::vector<std::string> asOut; // standard-output lines
    std::string sErr;               // standard error
};

// ---------------------------------------------------------------------------------------------
// Fixture: the simulator, a temporary directory with the GPIO files, the firmware and the
// configuration, and a run of the program
// ---------------------------------------------------------------------------------------------

class TunerflashTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        char acDir[] = "/tmp/tunerflash_e2e_XXXXXX";
        ASSERT_NE(mkdtemp(acDir), nullptr);
        sDir_ = acDir;
        sPower_ = sDir_ + "/ZQShutdownPin";
        sReset_ = sDir_ + "/ZQResetPin";
        vWriteFile(sPower_, std::vector<uint8_t>{0x00});
        vWriteFile(sReset_, std::vector<uint8_t>{0x00});
    }

    void TearDown() override
    {
        SIM_vDestroy(psSim_);
        if (HasFailure())
        {
            std::fprintf(stderr, "--- tunerflash standard output ---\n");
            for (const std::string& s : sRun_.asOut)
            {
                std::fprintf(stderr, "%s\n", s.c_str());
            }
            std::fprintf(stderr, "--- tunerflash standard error (tail) ---\n%s\n",
                         sRun_.sErr.substr(sRun_.sErr.size() > 4000 ? sRun_.sErr.size() - 4000 : 0).c_str());
        }
        const std::string sCommand = "rm -rf '" + sDir_ + "'";
        (void)std::system(sCommand.c_str());
    }

    static void vWriteFile(const std::string& sPath, const std::vector<uint8_t>& a)
    {
        FILE* psFile = std::fopen(sPath.c_str(), "wb");
        ASSERT_NE(psFile, nullptr);
        ASSERT_EQ(std::fwrite(a.data(), 1, a.size(), psFile), a.size());
        ASSERT_EQ(std::fclose(psFile), 0);
    }

    static void vWriteText(const std::string& sPath, const std::string& s)
    {
        vWriteFile(sPath, std::vector<uint8_t>(s.begin(), s.end()));
    }

    // Start the simulator with the GPIO files.
    void vStartSim(SIM_CONFIG_STRUCT sConfig = {})
    {
        sConfig.powerGpioPath = sPower_;
        sConfig.resetGpioPath = sReset_;
        psSim_ = SIM_hCreate(sConfig);
        ASSERT_NE(psSim_, nullptr);
    }

    // A configuration file in the key format naming the simulator's line and the GPIO files.
    std::string sConfigFile()
    {
        const std::string sPath = sDir_ + "/tunerflash.cfg";
        vWriteText(sPath, std::string("SER_DEV:") + SIM_pcSlavePath(psSim_) + " SHTDN_PIN:" + sPower_ +
                              " RESET_PIN:" + sReset_ + "\n");
        return sPath;
    }

    // Run the program with these arguments until it ends (killed after kiRunLimitSeconds).
    RUN_STRUCT sRun(const std::vector<std::string>& asArgs)
    {
        RUN_STRUCT sRun;
        const std::string sOut = sDir_ + "/stdout";
        const std::string sErr = sDir_ + "/stderr";
        posix_spawn_file_actions_t tActions;
        posix_spawn_file_actions_init(&tActions);
        posix_spawn_file_actions_addopen(&tActions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&tActions, STDOUT_FILENO, sOut.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_addopen(&tActions, STDERR_FILENO, sErr.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        std::vector<char*> apArgv;
        apArgv.push_back(const_cast<char*>(kpacProgram));
        for (const std::string& s : asArgs)
        {
            apArgv.push_back(const_cast<char*>(s.c_str()));
        }
        apArgv.push_back(nullptr);
        pid_t tPid = -1;
        const int iSpawn = posix_spawn(&tPid, kpacProgram, &tActions, nullptr, apArgv.data(), environ);
        posix_spawn_file_actions_destroy(&tActions);
        EXPECT_EQ(iSpawn, 0) << kpacProgram;
        if (iSpawn != 0)
        {
            return sRun;
        }
        const auto tEnd = std::chrono::steady_clock::now() + std::chrono::seconds(kiRunLimitSeconds);
        int iStatus = 0;
        for (;;)
        {
            const pid_t tDone = waitpid(tPid, &iStatus, WNOHANG);
            if (tDone == tPid)
            {
                sRun.iExitStatus = WIFEXITED(iStatus) ? WEXITSTATUS(iStatus) : -2;
                break;
            }
            if (std::chrono::steady_clock::now() > tEnd)
            {
                (void)kill(tPid, SIGKILL);
                (void)waitpid(tPid, &iStatus, 0);
                ADD_FAILURE() << "tunerflash did not end within " << kiRunLimitSeconds << " s";
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        sRun.asOut = asReadLines(sOut);
        sRun.sErr = sReadText(sErr);
        // A sanitizer build ends a faulty program with exit status 1 too: its report tells.
        EXPECT_EQ(sRun.sErr.find("Sanitizer"), std::string::npos);
        EXPECT_EQ(sRun.sErr.find("runtime error"), std::string::npos);
        sRun_ = sRun;
        return sRun;
    }

    static std::string sReadText(const std::string& sPath)
    {
        std::string s;
        FILE* psFile = std::fopen(sPath.c_str(), "rb");
        if (psFile == nullptr)
        {
            return s;
        }
        char ac[4096];
        size_t t;
        while ((t = std::fread(ac, 1, sizeof(ac), psFile)) > 0)
        {
            s.append(ac, t);
        }
        std::fclose(psFile);
        return s;
    }

    static std::vector<std::string> asReadLines(const std::string& sPath)
    {
        std::vector<std::string> as;
        const std::string s = sReadText(sPath);
        size_t tStart = 0;
        for (size_t i = 0; i < s.size(); ++i)
        {
            if (s[i] == '\n')
            {
                as.push_back(s.substr(tStart, i - tStart));
                tStart = i + 1;
            }
        }
        EXPECT_EQ(tStart, s.size()) << "every line is ended";
        return as;
    }

    static size_t tCount(const RUN_STRUCT& sRun, const std::string& sLine)
    {
        return static_cast<size_t>(std::count(sRun.asOut.begin(), sRun.asOut.end(), sLine));
    }

    static bool bHasPrefix(const RUN_STRUCT& sRun, const std::string& sPrefix)
    {
        return std::any_of(sRun.asOut.begin(), sRun.asOut.end(),
                           [&](const std::string& s) { return s.rfind(sPrefix, 0) == 0; });
    }

    // The last status line: the MODULE task may still report a state change between UPDATE DONE
    // and the main loop's next poll, which ends the program, so "Module state" lines may follow it.
    static std::string sLastStatus(const RUN_STRUCT& sRun)
    {
        for (auto it = sRun.asOut.rbegin(); it != sRun.asOut.rend(); ++it)
        {
            if (it->rfind("Module state: ", 0) != 0)
            {
                return *it;
            }
        }
        return std::string();
    }

    // Position of the first line equal to sLine (npos when none).
    static size_t tIndex(const RUN_STRUCT& sRun, const std::string& sLine)
    {
        auto it = std::find(sRun.asOut.begin(), sRun.asOut.end(), sLine);
        return it == sRun.asOut.end() ? std::string::npos : static_cast<size_t>(it - sRun.asOut.begin());
    }

    std::string sDir_;
    std::string sPower_;
    std::string sReset_;
    SIM_OBJECT* psSim_ = nullptr;
    RUN_STRUCT sRun_;
};

// ---------------------------------------------------------------------------------------------
// A whole update
// ---------------------------------------------------------------------------------------------

TEST_F(TunerflashTest, UpdatesTheModuleAndEndsWithUpdateDone)
{
    vStartSim();
    const std::vector<uint8_t> aImage =
        aun8Image(8, kun32ModuleType, kun32ModuleSoftware, kun32ModuleSoftware);
    const std::string sFirmware = sDir_ + "/firmware.bin";
    vWriteFile(sFirmware, aImage);
    const std::string sConfig = sConfigFile();

    const RUN_STRUCT sRun = this->sRun({"-c", sConfig, "-f", sFirmware, "-v"});
    EXPECT_EQ(sRun.iExitStatus, 1);
    ASSERT_FALSE(sRun.asOut.empty());
    EXPECT_EQ(sRun.asOut[0], "ZQUpdate: Launching application in normal mode.");
    EXPECT_EQ(tCount(sRun, "config filePath: " + sConfig), 1u);
    EXPECT_EQ(tCount(sRun, "config file path successfully opened"), 1u);
    EXPECT_EQ(tCount(sRun, std::string("Serial device path: ") + SIM_pcSlavePath(psSim_)), 1u);
    EXPECT_EQ(tCount(sRun, "Reset path: " + sReset_), 1u);
    EXPECT_EQ(tCount(sRun, "Power path: " + sPower_), 1u);
    EXPECT_EQ(tCount(sRun, "Updating to: " + sFirmware), 1u);

    // Progress of 8 blocks, in order, then the verification.
    std::vector<std::string> asProgress;
    for (const std::string& s : sRun.asOut)
    {
        if (!s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
        {
            asProgress.push_back(s);
        }
    }
    // The 0 of the start reaches the callback on its own only when the module task notifies the
    // state change before setting it; usually both come in one call, where the state wins.
    if (!asProgress.empty() && asProgress.front() == "0")
    {
        asProgress.erase(asProgress.begin());
    }
    EXPECT_EQ(asProgress, (std::vector<std::string>{"12", "25", "37", "50", "62", "75", "87", "100"}));
    const size_t tVerifying = tIndex(sRun, "Update Verifying.");
    ASSERT_NE(tVerifying, std::string::npos);

    // After the restart the module is ready again with its new version, and the program ends.
    const size_t tVersion = tIndex(sRun, "Current SW Ver: x0a-00-00");
    ASSERT_NE(tVersion, std::string::npos);
    EXPECT_GT(tVersion, tVerifying);
    EXPECT_EQ(tCount(sRun, "Current Type: x01-01-00"), 1u);
    ASSERT_FALSE(sRun.asOut.empty());
    EXPECT_EQ(sLastStatus(sRun), "ZQUpdater Status: UPDATE DONE");
    EXPECT_FALSE(bHasPrefix(sRun, "ERROR:"));

    EXPECT_EQ(SIM_eUpdateState(psSim_), SIM_UPDATE_COMPLETE);
    EXPECT_EQ(SIM_vImage(psSim_), aImage) << "the module received the file unchanged, header included";
    const SIM_VERSION_STRUCT sVersion = SIM_sVersion(psSim_);
    EXPECT_EQ(sVersion.sSoftware, (SIM_TRIPLE{0x0A, 0x00, 0x00}));
    EXPECT_TRUE(SIM_vProblems(psSim_).empty());
}

// ---------------------------------------------------------------------------------------------
// Versions only, refused files and the retries
// ---------------------------------------------------------------------------------------------

TEST_F(TunerflashTest, InfoReportsTheVersionsWithoutUpdating)
{
    vStartSim();
    const std::string sFirmware = sDir_ + "/firmware.bin";
    vWriteFile(sFirmware, aun8Image(2, kun32ModuleType, 0, 0xFFFFFF));
    const RUN_STRUCT sRun = this->sRun({"-C", sConfigFile(), "-f", sFirmware, "-i"});
    EXPECT_EQ(sRun.iExitStatus, 1);
    EXPECT_EQ(tCount(sRun, "ZQUpdate: Launching application in normal mode."), 1u);
    EXPECT_EQ(tCount(sRun, "Current SW Ver: x09-02-01"), 1u);
    EXPECT_EQ(tCount(sRun, "Current Type: x01-01-00"), 1u);
    EXPECT_FALSE(bHasPrefix(sRun, "Updating to: "));
    EXPECT_FALSE(bHasPrefix(sRun, "ZQUpdater Status: ")) << "no status lines without -v";
    EXPECT_EQ(SIM_eUpdateState(psSim_), SIM_UPDATE_IDLE);
}

TEST_F(TunerflashTest, RefusedFilesEndTheProgram)
{
    struct REFUSED_CASE
    {
        const char* pacName;        // what the case shows
        std::vector<uint8_t> aFile; // the firmware file ("" path when empty and bMissing)
        bool bMissing;              // the file does not exist
        std::string sError;         // the error line
    };
    const std::vector<REFUSED_CASE> asCases = {
        {"another module type", aun8Image(2, 0x020101, 0, 0xFFFFFF), false,
         "ERROR: API Error. Reported low level error = 39"},
        {"the module's version outside the file's range", aun8Image(2, kun32ModuleType, 0x0A0000, 0x0B0000),
         false, "ERROR: API Error. Reported low level error = 39"},
        {"no such file", {}, true, "ERROR: API Error. Reported low level error = 10"},
    };
    vStartSim();
    for (const REFUSED_CASE& sCase : asCases)
    {
        SCOPED_TRACE(sCase.pacName);
        const std::string sFirmware = sDir_ + "/refused.bin";
        (void)std::remove(sFirmware.c_str());
        if (!sCase.bMissing)
        {
            vWriteFile(sFirmware, sCase.aFile);
        }
        const RUN_STRUCT sRun = this->sRun({"-c", sConfigFile(), "-f", sFirmware, "-v"});
        EXPECT_EQ(sRun.iExitStatus, 1);
        EXPECT_EQ(tCount(sRun, sCase.sError), 1u);
        EXPECT_FALSE(bHasPrefix(sRun, "Attempting to reflash")) << "a refused file is not retried";
        ASSERT_FALSE(sRun.asOut.empty());
        EXPECT_EQ(sLastStatus(sRun), "ZQUpdater Status: UPDATE DONE");
        EXPECT_EQ(SIM_un32BlocksStored(psSim_), 0u) << "nothing was sent";
    }
}

TEST_F(TunerflashTest, FileOfABadSizeIsRetriedTwiceAndTheProgramEnds)
{
    // Retries against a module that answers its power-down and one that does not: the old MODULE
    // then waits out its power-down before it lets the link go, and the new one must wait for it.
    for (const bool bPowerOffAnswered : {true, false})
    {
        SCOPED_TRACE(bPowerOffAnswered ? "power-down answered" : "power-down not answered");
        SIM_vDestroy(psSim_);
        SIM_CONFIG_STRUCT sConfig;
        sConfig.bSendPowerOffIndication = bPowerOffAnswered;
        vStartSim(sConfig);
        const std::string sFirmware = sDir_ + "/odd.bin";
        vWriteFile(sFirmware, aun8Image(2, kun32ModuleType, 0, 0xFFFFFF, 100));
        const RUN_STRUCT sRun = this->sRun({"-c", sConfigFile(), "-f", sFirmware, "-v"});
        EXPECT_EQ(sRun.iExitStatus, 1);
        // Each refusal names its cause; each retry really gets a new MODULE (the old one released
        // and gone first), which brings the link up again and is asked again; the third refusal
        // ends the program.
        EXPECT_EQ(tCount(sRun, "ERROR: API Error. Reported low level error = 41"), 3u);
        EXPECT_EQ(tCount(sRun, "Attempting to reflash (1 of 2)."), 1u);
        EXPECT_EQ(tCount(sRun, "Attempting to reflash (2 of 2)."), 1u);
        EXPECT_EQ(tCount(sRun, "ERROR: Maximum reflash attempts (2) reached."), 1u);
        EXPECT_EQ(tCount(sRun, "Updating to: " + sFirmware), 3u);
        EXPECT_EQ(tCount(sRun, "ERROR: KRA error"), 0u);
        EXPECT_EQ(tCount(sRun, "ERROR: Module Error. Reported low level error = 7"), 0u);
        ASSERT_FALSE(sRun.asOut.empty());
        EXPECT_EQ(sLastStatus(sRun), "ZQUpdater Status: UPDATE DONE");
        EXPECT_EQ(SIM_un32BlocksStored(psSim_), 0u);
        const SIM_COUNTERS_STRUCT sCounters = SIM_sCounters(psSim_);
        EXPECT_GE(sCounters.un32LinkStarts, 3u) << "a link start for the first try and each reflash";
        if (HasFailure())
        {
            break; // the failing run's output is the one shown
        }
    }
}

TEST_F(TunerflashTest, ASerialDeviceThatCannotBeOpenedEndsTheRun)
{
    const std::string sFirmware = sDir_ + "/firmware.bin";
    vWriteFile(sFirmware, aun8Image(2, kun32ModuleType, 0, 0xFFFFFF));
    const std::string sMissing = sDir_ + "/no-such-tty";
    const std::string sConfig = sDir_ + "/missing.cfg";
    vWriteText(sConfig, "SER_DEV:" + sMissing + " SHTDN_PIN:" + sPower_ + " RESET_PIN:" + sReset_ + "\n");
    struct DEVICE_CASE
    {
        const char* pacName;             // what the case shows
        std::vector<std::string> asArgs; // the command line
        std::string sError;              // the one error line
    };
    const std::string sCause = std::strerror(ENOENT);
    const std::vector<DEVICE_CASE> asCases = {
        {"-d with a missing path",
         {"-d", sMissing, "-f", sFirmware, "-v"},
         "ERROR: Serial device \"" + sMissing + "\" cannot be opened: " + sCause},
        {"-d with an empty path",
         {"-d", "", "-f", sFirmware, "-v"},
         "ERROR: Serial device \"\" cannot be opened: " + sCause},
        {"a configuration naming a missing device",
         {"-c", sConfig, "-f", sFirmware, "-v"},
         "ERROR: Serial device \"" + sMissing + "\" cannot be opened: " + sCause},
        {"a directory",
         {"-d", sDir_, "-f", sFirmware, "-v"},
         "ERROR: Serial device \"" + sDir_ + "\" cannot be opened: " + std::strerror(EISDIR)},
    };
    for (const DEVICE_CASE& sCase : asCases)
    {
        SCOPED_TRACE(sCase.pacName);
        const RUN_STRUCT sRun = this->sRun(sCase.asArgs);
        EXPECT_EQ(sRun.iExitStatus, 1);
        EXPECT_EQ(tCount(sRun, sCase.sError), 1u);
        EXPECT_EQ(std::count_if(sRun.asOut.begin(), sRun.asOut.end(),
                                [](const std::string& s) { return s.rfind("ERROR:", 0) == 0; }),
                  1);
        ASSERT_FALSE(sRun.asOut.empty());
        EXPECT_EQ(sLastStatus(sRun), "ZQUpdater Status: UPDATE DONE");
    }
}

TEST_F(TunerflashTest, ModuleErrorDuringTheUpdateIsRetriedTwiceAndTheProgramEnds)
{
    SIM_CONFIG_STRUCT sConfig;
    sConfig.un8EraseStatus = SIM_ERASE_FAILED; // every erase fails: the module reports an error each time
    vStartSim(sConfig);
    const std::string sFirmware = sDir_ + "/firmware.bin";
    vWriteFile(sFirmware, aun8Image(2, kun32ModuleType, 0, 0xFFFFFF));
    const RUN_STRUCT sRun = this->sRun({"-c", sConfigFile(), "-f", sFirmware, "-v"});
    EXPECT_EQ(sRun.iExitStatus, 1);
    EXPECT_EQ(tCount(sRun, "ERROR: Module Error. Reported low level error = 20"), 3u);
    EXPECT_EQ(tCount(sRun, "Attempting to reflash (1 of 2)."), 1u);
    EXPECT_EQ(tCount(sRun, "Attempting to reflash (2 of 2)."), 1u);
    EXPECT_EQ(tCount(sRun, "ERROR: Maximum reflash attempts (2) reached."), 1u);
    EXPECT_EQ(tCount(sRun, "Updating to: " + sFirmware), 3u) << "each new MODULE is asked again";
    EXPECT_EQ(tCount(sRun, "Update Verifying."), 0u);
    EXPECT_EQ(tCount(sRun, "ERROR: KRA error"), 0u);
    ASSERT_FALSE(sRun.asOut.empty());
    EXPECT_EQ(sLastStatus(sRun), "ZQUpdater Status: UPDATE DONE");
}

} // namespace
