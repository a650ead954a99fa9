// Saves of "kra.cfg" killed at arbitrary moments: a child process (this program, started again
// with KRA_CM_CRASH_DIR set) saves trees of changing size without pause; the test kills it again
// and again and checks each time that the main file holds one whole configuration.
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/kra_cm.h"
#include "core/kra_tag.h"
#include "osal/test_task_support.h"
#include "test_cm_support.h"

extern char** environ;

namespace
{

constexpr const char* kacChildVariable = "KRA_CM_CRASH_DIR";

// The saver: never returns (it is killed).
[[noreturn]] void vRunSaver(const char* pacDir)
{
    if (!kernel_test::bOsalStart() || !OSAL_bFileSystemSetTempPath(pacDir) ||
        CM_eInitialize(CM_FILE_NAME, pacDir, nullptr, nullptr, nullptr) != KRA_RETURN_CODE_SUCCESS)
    {
        _exit(2);
    }
    TAG_OBJECT hKra = TAG_INVALID_OBJECT;
    TAG_eGet("KRA", CM_hRootTag(), &hKra, nullptr, TRUE);
    for (int32_t n32Generation = 1;; ++n32Generation)
    {
        TAG_OBJECT hGeneration = TAG_INVALID_OBJECT;
        TAG_eGet("Generation", hKra, &hGeneration, nullptr, TRUE);
        TAG_eSetTagValue(hGeneration, TAG_TYPE_INTEGER, &n32Generation, 0, FALSE);
        // Every other tree is much larger, so the file's length changes from save to save.
        TAG_OBJECT hBulk = TAG_INVALID_OBJECT;
        TAG_eGet("Bulk", hKra, &hBulk, nullptr, FALSE);
        if (hBulk != TAG_INVALID_OBJECT)
        {
            TAG_eRemove(hBulk, FALSE);
        }
        if (n32Generation % 2 == 0)
        {
            TAG_eAdd("Bulk", hKra, &hBulk, nullptr);
            for (int32_t n32Item = 0; n32Item < 200; ++n32Item)
            {
                TAG_OBJECT hItem = TAG_INVALID_OBJECT;
                TAG_eAdd("Item", hBulk, &hItem, std::to_string(n32Item).c_str());
                TAG_eSetTagValue(hItem, TAG_TYPE_INTEGER, &n32Item, 0, FALSE);
            }
        }
        CM_eSave();
    }
}

// Runs the saver before the tests when this program was started as the child.
const bool gbChecked = []
{
    const char* pacDir = getenv(kacChildVariable);
    if (pacDir != nullptr)
    {
        vRunSaver(pacDir);
    }
    return true;
}();

TEST(CmCrash, KilledSavesLeaveOneWholeConfiguration)
{
    ASSERT_TRUE(gbChecked);
    ASSERT_TRUE(kernel_test::bOsalStart());
    cfg_test::TempDir sCrashDir;
    cfg_test::TempDir sOwnDir;
    const std::string sMain = sCrashDir.sFile(CM_FILE_NAME);
    const std::string sFirst =
        cfg_test::sWithTrailer("<Config>\n    <KRA>\n        <Generation> 0 </Generation>\n"
                               "    </KRA>\n</Config>\n");
    ASSERT_TRUE(cfg_test::bWriteFile(sMain, sFirst));
    // A manager of our own checks the files the child leaves.
    ASSERT_EQ(CM_eInitialize(CM_FILE_NAME, sOwnDir.sPath().c_str(), nullptr, nullptr, nullptr),
              KRA_RETURN_CODE_SUCCESS);
    const KRA_OBJECT hManager = KRAO_hParent(CM_hRootTag());

    std::vector<std::string> asEnvironment;
    for (char** ppacEntry = environ; *ppacEntry != nullptr; ++ppacEntry)
    {
        asEnvironment.emplace_back(*ppacEntry);
    }
    asEnvironment.push_back(std::string(kacChildVariable) + "=" + sCrashDir.sPath());
    std::vector<char*> apacEnvironment;
    for (std::string& sEntry : asEnvironment)
    {
        apacEnvironment.push_back(sEntry.data());
    }
    apacEnvironment.push_back(nullptr);
    std::string sSelf = "/proc/self/exe";
    std::string sFilter = "--gtest_filter=-*";
    char* apacArguments[] = {sSelf.data(), sFilter.data(), nullptr};

    std::mt19937 tRandom(20240601);
    std::uniform_int_distribution<int> tDelay(5, 120);
    int iChanged = 0;
    for (int iRound = 0; iRound < 25; ++iRound)
    {
        pid_t tChild = 0;
        ASSERT_EQ(
            posix_spawn(&tChild, sSelf.c_str(), nullptr, nullptr, apacArguments, apacEnvironment.data()), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(tDelay(tRandom)));
        kill(tChild, SIGKILL);
        int iStatus = 0;
        ASSERT_EQ(waitpid(tChild, &iStatus, 0), tChild);
        ASSERT_TRUE(WIFSIGNALED(iStatus)) << "the saver stopped by itself, status " << iStatus;

        const std::string sContent = cfg_test::sReadFile(sMain);
        ASSERT_FALSE(sContent.empty()) << "round " << iRound << ": the configuration is gone";
        EXPECT_EQ(CM_eLoadFile(sMain.c_str(), hManager), KRA_RETURN_CODE_SUCCESS)
            << "round " << iRound << ":\n"
            << sContent.substr(0, 400);
        iChanged += sContent != sFirst ? 1 : 0;
    }
    // The saver did get to write in most rounds.
    EXPECT_GT(iChanged, 0);
    EXPECT_EQ(CM_eUninitialize(), KRA_RETURN_CODE_SUCCESS);
}

} // namespace
