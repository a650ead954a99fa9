// The library's top object: the entry table and version, initialise into a fresh or existing data
// directory and the configuration it leaves, a second initialise, a data directory that is a
// plain file, a failure at each start step undoing everything before it, the options, the module
// unit list with the wait for units at uninitialise, the hardware-description value, the data-
// service manager accessors and the version compare.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/kra.h"
#include "core/kra_cid.h"
#include "core/kra_cm.h"
#include "core/kra_object.h"
#include "core/kra_string.h"
#include "core/kra_tag.h"
#include "data/dsm.h"
#include "link/vqr_framework.h"
#include "osal/osal_core.h"
#include "osal/test_task_support.h"
#include "test_cm_support.h"

namespace
{

using cfg_test::bExists;
using cfg_test::bWriteFile;
using cfg_test::sReadFile;
using cfg_test::TempDir;
using kernel_test::n64MsSince;

// =============================================================================================
// Fixture
// =============================================================================================

class KraTest : public ::testing::Test
{
  protected:
    // Order matters here. The OSAL must run before its temp path can be set, and the temp
    // directory must exist before its path is handed over. m_sData is only a name at this point:
    // nothing creates the directory, so the first eInit in a test meets a missing one unless the
    // test puts something there.
    void SetUp() override
    {
        ASSERT_TRUE(kernel_test::bOsalStart());
        ASSERT_FALSE(m_sDir.sPath().empty());
        ASSERT_TRUE(OSAL_bFileSystemSetTempPath(m_sDir.sPath().c_str()));
        m_sData = m_sDir.sFile("data");
        // The forced failure is state outside the fixture, so it is cleared on entry as well as on
        // exit. A step left over from another test would otherwise make an ordinary start fail.
        KRA_vFailStepForTest(KRA_STEP_NONE);
    }
    // The result of the uninitialise is dropped on purpose. A test that has already stopped the
    // library gets KRA_RETURN_CODE_NOT_INITIALIZED here, which is as good as success.
    void TearDown() override
    {
        KRA_vFailStepForTest(KRA_STEP_NONE);
        KRA_vSetSrmOperations(nullptr);
        (void)KRA_eUninitialize();
    }

    // Starts the library on m_sData with no initializer file. pbNew may be null when the test does
    // not care whether the configuration was made new or loaded.
    KRA_RETURN_CODE_ENUM eInit(BOOLEAN* pbNew = nullptr)
    {
        return KRA_eInitialize(m_sData.c_str(), nullptr, nullptr, pbNew);
    }

    // Nothing of the library is left running: no singleton and no service.
    static void vExpectNothingLeft()
    {
        // A refused lock is the sign that no library object exists. The OSAL itself must still be
        // running, since the framework is started once more further down.
        EXPECT_EQ(KRA_bLock(), FALSE);
        EXPECT_EQ(KRA_bIsInitialized(), FALSE);
        EXPECT_EQ(KRA_hDsm(), nullptr);
        EXPECT_EQ(DATA_hRoot(), nullptr);
        EXPECT_EQ(CM_bPresent(), FALSE);
        EXPECT_EQ(CID_bTypeRegistered(CID_ARTIST_TEXT), FALSE);
        // The protocol framework was stopped: it starts again.
        EXPECT_EQ(STI_bInitialize(), TRUE);
        // The probe start has to be undone. A framework left running would make the next eInit
        // answer KRA_RETURN_CODE_ERROR, as ServiceHeldElsewhereFailsItsStep shows.
        STI_vUninitialize();
    }

    TempDir m_sDir;      // the library directory of the test
    std::string m_sData; // the data directory below it (missing at first)
};

// =============================================================================================
// Entry table and version
// =============================================================================================

TEST_F(KraTest, VersionAndEntryTable)
{
    // The three numbers are checked apart from the text, so a version change has to be made in
    // both: "v01.24.01" goes with 1, 24 and 1.
    uint8_t un8Major = 0;
    uint8_t un8Minor = 0;
    uint8_t un8Revision = 0;
    EXPECT_STREQ(KRA.pacGetVersion(&un8Major, &un8Minor, &un8Revision),
                 "Karaven Module Services Library (KRA) (v01.24.01)");
    EXPECT_EQ(un8Major, 1);
    EXPECT_EQ(un8Minor, 24);
    EXPECT_EQ(un8Revision, 1);
    // Each output pointer may be null, and the text is still returned.
    EXPECT_NE(KRA_pacGetVersion(nullptr, nullptr, nullptr), nullptr);
    // The table must hold the plain functions themselves, so a call through KRA and a direct call
    // act on the same library state.
    EXPECT_EQ(KRA.eInitialize, &KRA_eInitialize);
    EXPECT_EQ(KRA.eUninitialize, &KRA_eUninitialize);
    EXPECT_EQ(KRA.eSetOption, &KRA_eSetOption);
}

// =============================================================================================
// Initialise and uninitialise
// =============================================================================================

TEST_F(KraTest, NothingAnswersBeforeInitialise)
{
    EXPECT_EQ(KRA_eUninitialize(), KRA_RETURN_CODE_NOT_INITIALIZED);
    EXPECT_EQ(KRA_eSetOption(0, 1), KRA_RETURN_CODE_NOT_INITIALIZED);
    // Option 2 does not exist, yet the answer is the same as for option 0. The check for a running
    // library comes before the check of the option number; once started, the same call gives
    // KRA_RETURN_CODE_INVALID_OPTION.
    EXPECT_EQ(KRA_eSetOption(2, 1), KRA_RETURN_CODE_NOT_INITIALIZED);
    EXPECT_EQ(KRA_bIsInitialized(), FALSE);
    EXPECT_EQ(KRA_bLock(), FALSE);
    // The 7 is a marker. Both getters below must fail without writing to it, so a caller's default
    // value survives a refused read.
    uint8_t un8Value = 7;
    EXPECT_EQ(KRA_bGetOption(0, &un8Value), FALSE);
    EXPECT_EQ(KRA_bGetDiscoveryValue(&un8Value), FALSE);
    EXPECT_EQ(un8Value, 7);
    EXPECT_EQ(KRA_pacDataPath(), nullptr);
    EXPECT_EQ(KRA_hConfigTag(), nullptr);
    EXPECT_EQ(KRA_hSongTagService(), nullptr);
    EXPECT_EQ(KRA_hDsm(), nullptr);
    EXPECT_EQ(KRA_hDevice(), nullptr);
    EXPECT_EQ(KRA_hAllocateDsmEvent(51, nullptr, 0), nullptr);
    // The address of a plain int stands in for a unit handle. It is no library object, so the
    // calls have to refuse on the missing library alone.
    int iDummy = 0;
    EXPECT_EQ(KRA_bAddSrm(&iDummy), FALSE);
    EXPECT_EQ(KRA_bRemoveSrm(&iDummy), FALSE);
}

TEST_F(KraTest, FreshDirectoryIsMadeAndKeepsTheTagKra)
{
    // Starts as FALSE so that the TRUE expected below can only come from the call.
    BOOLEAN bNew = FALSE;
    ASSERT_EQ(eInit(&bNew), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(bNew, TRUE);
    EXPECT_EQ(KRA_bIsInitialized(), TRUE);

    // The missing directory was made with mode 0777 less the umask.
    struct stat sStat = {};
    ASSERT_EQ(stat(m_sData.c_str(), &sStat), 0);
    EXPECT_TRUE(S_ISDIR(sStat.st_mode));
    // The umask can only be read by setting it, so it is set to 0 and put straight back. With a
    // umask of 022 the expected mode is 0777 & ~022 = 0755.
    const mode_t tMask = umask(0);
    umask(tMask);
    EXPECT_EQ(sStat.st_mode & 0777, 0777 & ~tMask);

    ASSERT_NE(KRA_pacDataPath(), nullptr);
    EXPECT_EQ(std::string(KRA_pacDataPath()), m_sData);
    TAG_OBJECT hTag = KRA_hConfigTag();
    ASSERT_NE(hTag, nullptr);
    EXPECT_STREQ(STRING_pacCStr(TAG_hName(hTag)), "KRA");
    // The library's tag hangs directly below the root of the configuration tree, which is why the
    // file shows <KRA> just inside <Config>.
    EXPECT_EQ(TAG_hParent(hTag), CM_hRootTag());
    EXPECT_NE(KRA_hSongTagService(), nullptr);
    EXPECT_NE(KRA_hDsm(), nullptr);

    // The library is stopped before the file is read, so the text checked below is what a complete
    // run leaves on disk.
    ASSERT_EQ(KRA_eUninitialize(), KRA_RETURN_CODE_SUCCESS);
    const std::string sFile = sReadFile(m_sData + "/kra.cfg");
    EXPECT_NE(sFile.find("<Config>\n    <KRA>"), std::string::npos) << sFile;
    EXPECT_NE(sFile.find("<CMChecksum>"), std::string::npos) << sFile;

    // From the same directory the tree is loaded, not made new.
    ASSERT_EQ(eInit(&bNew), KRA_RETURN_CODE_SUCCESS);
    // bNew still held TRUE from the first start, so FALSE proves that the second start wrote it.
    EXPECT_EQ(bNew, FALSE);
    EXPECT_NE(KRA_hConfigTag(), nullptr);
}

// The handles are taken before the refused calls and compared afterwards. This catches a second
// start that answers correctly but has replaced or rebuilt part of the running library.
TEST_F(KraTest, SecondInitialiseIsRefusedAndLeavesTheFirst)
{
    ASSERT_EQ(eInit(), KRA_RETURN_CODE_SUCCESS);
    TAG_OBJECT hTag = KRA_hConfigTag();
    DATA_ROOT_STRUCT* psDsm = KRA_hDsm();
    KRA_OBJECT hSongTags = KRA_hSongTagService();

    const std::string sOther = m_sDir.sFile("other");
    EXPECT_EQ(KRA_eInitialize(sOther.c_str(), nullptr, nullptr, nullptr),
              KRA_RETURN_CODE_ALREADY_INITIALIZED);
    // A null path is a valid way to start, as WithoutDataDirectoryNoConfigurationIsKept shows, so
    // the refusal here comes from the running library and not from the argument.
    EXPECT_EQ(KRA_eInitialize(nullptr, nullptr, nullptr, nullptr), KRA_RETURN_CODE_ALREADY_INITIALIZED);
    // The refusal comes before any work on the file system: the other directory was not made.
    EXPECT_FALSE(bExists(sOther));
    EXPECT_EQ(KRA_bIsInitialized(), TRUE);
    EXPECT_EQ(KRA_hConfigTag(), hTag);
    EXPECT_EQ(KRA_hDsm(), psDsm);
    EXPECT_EQ(KRA_hSongTagService(), hSongTags);
    EXPECT_EQ(std::string(KRA_pacDataPath()), m_sData);
}

// The rounds differ in their starting point. Round 0 makes the data directory, round 1 finds the
// one round 0 left. A service not stopped in round 0 would show either in vExpectNothingLeft or as
// a failed start in round 1.
TEST_F(KraTest, UninitialiseThenInitialiseAgain)
{
    for (int iRound = 0; iRound < 2; ++iRound)
    {
        ASSERT_EQ(eInit(), KRA_RETURN_CODE_SUCCESS) << iRound;
        EXPECT_EQ(KRA_bIsInitialized(), TRUE);
        ASSERT_EQ(KRA_eUninitialize(), KRA_RETURN_CODE_SUCCESS) << iRound;
        vExpectNothingLeft();
        EXPECT_EQ(KRA_eUninitialize(), KRA_RETURN_CODE_NOT_INITIALIZED);
    }
}

TEST_F(KraTest, DataDirectoryThatIsAPlainFileLeavesNoSingleton)
{
    ASSERT_TRUE(bWriteFile(m_sData, "not a directory"));
    EXPECT_EQ(eInit(), KRA_RETURN_CODE_INVALID_INPUT);
    vExpectNothingLeft();
    // The failed start must not touch the user's file: it is neither replaced by a directory nor
    // emptied.
    EXPECT_EQ(sReadFile(m_sData), "not a directory");
    EXPECT_EQ(KRA_eUninitialize(), KRA_RETURN_CODE_NOT_INITIALIZED);

    // A data directory that cannot be made (its parent is that file) is refused the same way.
    const std::string sBelow = m_sData + "/sub";
    EXPECT_EQ(KRA_eInitialize(sBelow.c_str(), nullptr, nullptr, nullptr), KRA_RETURN_CODE_INVALID_INPUT);
    vExpectNothingLeft();

    // Nothing was left behind that stops a good start.
    const std::string sGood = m_sDir.sFile("good");
    // This library is left running; TearDown stops it.
    EXPECT_EQ(KRA_eInitialize(sGood.c_str(), nullptr, nullptr, nullptr), KRA_RETURN_CODE_SUCCESS);
}

// A null data path is a supported mode and not an error. The configuration manager, the
// configuration tag and the song tag service are absent, while the data-service manager and the
// content identifier types still start. Code that uses KRA_hConfigTag or KRA_hSongTagService must
// therefore cope with null in a running library.
TEST_F(KraTest, WithoutDataDirectoryNoConfigurationIsKept)
{
    BOOLEAN bNew = TRUE;
    ASSERT_EQ(KRA_eInitialize(nullptr, nullptr, nullptr, &bNew), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(KRA_bIsInitialized(), TRUE);
    EXPECT_EQ(KRA_pacDataPath(), nullptr);
    EXPECT_EQ(KRA_hConfigTag(), nullptr);
    EXPECT_EQ(CM_bPresent(), FALSE);
    EXPECT_EQ(KRA_hSongTagService(), nullptr);
    EXPECT_NE(KRA_hDsm(), nullptr);
    EXPECT_EQ(CID_bTypeRegistered(CID_ARTIST_TEXT), TRUE);
    ASSERT_EQ(KRA_eUninitialize(), KRA_RETURN_CODE_SUCCESS);
    vExpectNothingLeft();
}

TEST_F(KraTest, InitializerFileSeedsANewConfiguration)
{
    // The seed lies in its own directory, apart from m_sData, so finding its value later proves
    // that the initializer name and directory were used.
    const std::string sInitDir = m_sDir.sFile("init");
    ASSERT_EQ(mkdir(sInitDir.c_str(), 0700), 0);
    ASSERT_TRUE(bWriteFile(
        sInitDir + "/seed.cfg",
        cfg_test::sWithTrailer("<Config>\n    <KRA>\n        <Vol> 7 </Vol>\n    </KRA>\n</Config>\n")));
    BOOLEAN bNew = FALSE;
    ASSERT_EQ(KRA_eInitialize(m_sData.c_str(), "seed.cfg", sInitDir.c_str(), &bNew), KRA_RETURN_CODE_SUCCESS);
    // Seeding still counts as new: the flag tells whether the data directory had a configuration,
    // not whether the tree started out empty.
    EXPECT_EQ(bNew, TRUE);
    TAG_OBJECT hVol = TAG_INVALID_OBJECT;
    ASSERT_EQ(TAG_eGet("Vol", KRA_hConfigTag(), &hVol, nullptr, FALSE), KRA_RETURN_CODE_SUCCESS);
    ASSERT_NE(hVol, nullptr);
    int32_t n32Vol = 0;
    // TAG_eGetTagValue takes the address of a pointer. Pointing it at n32Vol first gives the call
    // a place to write, so the number arrives in the local variable. The blanks around the 7 in
    // the file do not matter to the integer read.
    int32_t* pn32Vol = &n32Vol;
    ASSERT_EQ(TAG_eGetTagValue(hVol, TAG_TYPE_INTEGER, &pn32Vol, nullptr), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(n32Vol, 7);
}

// A failure at each start step: the step's code, and everything made before it (and the step's
// own service) is gone again; a later start works.
struct StepCase
{
    KRA_STEP_ENUM eStep;        // the step that fails
    KRA_RETURN_CODE_ENUM eCode; // what initialise answers
};

// GoogleTest finds this function by its argument type and uses it in failure messages. Without it
// the parameter would be printed as raw bytes.
void PrintTo(const StepCase& sCase, std::ostream* psOut)
{
    *psOut << "step " << sCase.eStep << " gives " << sCase.eCode;
}

// Joins the common fixture with the parameter interface, so each step runs with its own fresh
// directory and the same SetUp and TearDown.
class KraStepTest : public KraTest, public ::testing::WithParamInterface<StepCase>
{
};

// Each case takes the memory counts, forces one step to fail, checks that nothing is left,
// compares the counts, and then starts and stops the library normally. The last part matters
// because a half-undone step can look clean from outside and still block the next start.
TEST_P(KraStepTest, FailureUndoesEverythingBefore)
{
    const StepCase& sCase = GetParam();
    // The counts are taken after SetUp has started the OSAL, so its own blocks are in both
    // readings and cancel out. The comparison needs no fixed numbers.
    OSAL_MEMORY_STATISTICS_STRUCT sObjectsBefore = {};
    OSAL_MEMORY_STATISTICS_STRUCT sNamedBefore = {};
    ASSERT_TRUE(OSAL_bCoreStatisticsGet(&sObjectsBefore, &sNamedBefore));

    KRA_vFailStepForTest(sCase.eStep);
    EXPECT_EQ(eInit(), sCase.eCode);
    vExpectNothingLeft();
    EXPECT_EQ(KRA_eUninitialize(), KRA_RETURN_CODE_NOT_INITIALIZED);

    // Every object and block made on the way was given back.
    OSAL_MEMORY_STATISTICS_STRUCT sObjectsAfter = {};
    OSAL_MEMORY_STATISTICS_STRUCT sNamedAfter = {};
    ASSERT_TRUE(OSAL_bCoreStatisticsGet(&sObjectsAfter, &sNamedAfter));
    // Current counts are compared because the start does allocate on the way. What must match is
    // what remains afterwards, so a single block not given back fails the case.
    EXPECT_EQ(sObjectsAfter.un32CurrentBlocks, sObjectsBefore.un32CurrentBlocks);
    EXPECT_EQ(sNamedAfter.un32CurrentBlocks, sNamedBefore.un32CurrentBlocks);
    EXPECT_EQ(sNamedAfter.un32CurrentBytes, sNamedBefore.un32CurrentBytes);

    // The forced failure has to be cleared before the good start, or the same step could fail
    // again.
    KRA_vFailStepForTest(KRA_STEP_NONE);
    ASSERT_EQ(eInit(), KRA_RETURN_CODE_SUCCESS);
    EXPECT_NE(KRA_hConfigTag(), nullptr);
    EXPECT_EQ(KRA_eUninitialize(), KRA_RETURN_CODE_SUCCESS);
    vExpectNothingLeft();
}

// The case name is built from the step number, and GoogleTest demands unique names, so a step may
// be listed only once. A new start step needs its own line here with the code that initialise
// gives for it.
INSTANTIATE_TEST_SUITE_P(Steps, KraStepTest,
                         ::testing::Values(StepCase{KRA_STEP_PROTOCOL_FRAMEWORK, KRA_RETURN_CODE_ERROR},
                                           StepCase{KRA_STEP_SRM_LIST, KRA_RETURN_CODE_OUT_OF_MEMORY},
                                           StepCase{KRA_STEP_DATA_SERVICE_MANAGER, KRA_RETURN_CODE_ERROR},
                                           StepCase{KRA_STEP_DATA_DIRECTORY, KRA_RETURN_CODE_INVALID_INPUT},
                                           StepCase{KRA_STEP_CONFIG_MANAGER, KRA_RETURN_CODE_INVALID_INPUT},
                                           StepCase{KRA_STEP_CONFIG_TAG, KRA_RETURN_CODE_INVALID_INPUT},
                                           StepCase{KRA_STEP_CONTENT_DESCRIPTIONS, KRA_RETURN_CODE_ERROR},
                                           StepCase{KRA_STEP_CONTENT_IDENTIFIERS, KRA_RETURN_CODE_ERROR},
                                           StepCase{KRA_STEP_RADIO_TYPES, KRA_RETURN_CODE_ERROR}),
                         [](const ::testing::TestParamInfo<StepCase>& sInfo)
                         { return "Step" + std::to_string(sInfo.param.eStep); });

// Services that cannot start because another holder has them: the real failures of those steps.
TEST_F(KraTest, ServiceHeldElsewhereFailsItsStep)
{
    // The protocol framework already runs.
    ASSERT_EQ(STI_bInitialize(), TRUE);
    // The test itself holds the framework, so this failure comes from the service refusing a
    // second start and not from the forced-failure hook.
    EXPECT_EQ(eInit(), KRA_RETURN_CODE_ERROR);
    // The test gives up its own hold first, because vExpectNothingLeft expects to be able to start
    // the framework.
    STI_vUninitialize();
    vExpectNothingLeft();

    // A configuration manager already runs elsewhere.
    const std::string sElse = m_sDir.sFile("else");
    ASSERT_EQ(mkdir(sElse.c_str(), 0700), 0);
    // The test starts the manager directly on another directory and so owns it, including the duty
    // to stop it.
    ASSERT_EQ(CM_eInitialize("kra.cfg", sElse.c_str(), nullptr, nullptr, nullptr), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(eInit(), KRA_RETURN_CODE_INVALID_INPUT);
    // vExpectNothingLeft cannot be used yet, since it demands that no configuration manager is
    // present. The library's own parts are checked singly until the test has stopped its manager.
    EXPECT_EQ(KRA_bLock(), FALSE);
    EXPECT_EQ(DATA_hRoot(), nullptr);
    EXPECT_EQ(CM_bPresent(), TRUE); // not the library's to stop
    EXPECT_EQ(CM_eUninitialize(), KRA_RETURN_CODE_SUCCESS);
    vExpectNothingLeft();
}

// =============================================================================================
// Options
// =============================================================================================

TEST_F(KraTest, SetOptionCases)
{
    // The rows run in order and the later reads depend on it. Option 0 is last set to 1. Option 1
    // is set to 1 and then to 0, so reading 0 shows that an option can be switched off again. The
    // rows refused before them, such as value 5 for option 0, must have stored nothing.
    ASSERT_EQ(eInit(), KRA_RETURN_CODE_SUCCESS);
    struct
    {
        uint32_t un32Option;        // option
        int iValue;                 // value
        KRA_RETURN_CODE_ENUM eCode; // result
    } const asCases[] = {
        {2, 1, KRA_RETURN_CODE_INVALID_OPTION}, {0xFFFFFFFF, 0, KRA_RETURN_CODE_INVALID_OPTION},
        {0, 5, KRA_RETURN_CODE_INVALID_INPUT},  {1, -1, KRA_RETURN_CODE_INVALID_INPUT},
        {0, 1, KRA_RETURN_CODE_SUCCESS},        {1, 1, KRA_RETURN_CODE_SUCCESS},
        {1, 0, KRA_RETURN_CODE_SUCCESS},
    };
    for (const auto& sCase : asCases)
    {
        EXPECT_EQ(KRA_eSetOption(sCase.un32Option, sCase.iValue), sCase.eCode)
            << sCase.un32Option << " " << sCase.iValue;
    }
    // The 9 is a value no option here can hold, so the 1 and 0 below must have been written by the
    // getter.
    uint8_t un8Value = 9;
    EXPECT_EQ(KRA_bGetOption(0, &un8Value), TRUE);
    EXPECT_EQ(un8Value, 1);
    EXPECT_EQ(KRA_bGetOption(1, &un8Value), TRUE);
    EXPECT_EQ(un8Value, 0);
    EXPECT_EQ(KRA_bGetOption(2, &un8Value), FALSE);
    EXPECT_EQ(KRA_bGetOption(0, nullptr), FALSE);
}

TEST_F(KraTest, OptionsStartAtZero)
{
    ASSERT_EQ(eInit(), KRA_RETURN_CODE_SUCCESS);
    // KRA_OPTION_MAX is itself a valid option number, hence the <= in the loop.
    for (uint32_t un32Option = 0; un32Option <= KRA_OPTION_MAX; ++un32Option)
    {
        // Reset in each pass, so a getter that answers TRUE without writing is caught by the 9.
        uint8_t un8Value = 9;
        EXPECT_EQ(KRA_bGetOption(un32Option, &un8Value), TRUE);
        EXPECT_EQ(un8Value, 0);
    }
}

// =============================================================================================
// Module units
// =============================================================================================

// A stand-in module unit: a library object with the two names, which leaves the list on its own
// task some time after it was asked to release itself (or never).
struct FakeSrm
{
    char acDriver[16];          // radio-hardware device name
    char acUnit[16];            // unit name
    std::atomic<int> iReleases; // release requests seen
    int iLeaveAfterMs;          // delay before it leaves the list; negative: never
};

// Both names must match. Units that share the driver name "srh:" are told apart by the unit name
// alone.
BOOLEAN bFakeMatches(KRA_OBJECT hSrm, const char* pacDriver, const char* pacUnit)
{
    auto* psSrm = static_cast<FakeSrm*>(hSrm);
    return (strcmp(psSrm->acDriver, pacDriver) == 0 && strcmp(psSrm->acUnit, pacUnit) == 0) ? TRUE : FALSE;
}

// Only records the request and returns at once; the unit leaves the list later. With a delay of 0
// it still leaves from another thread, never within this call. A negative delay starts no thread,
// so the unit stays until a test removes it.
BOOLEAN bFakePostRelease(KRA_OBJECT hSrm)
{
    auto* psSrm = static_cast<FakeSrm*>(hSrm);
    psSrm->iReleases.fetch_add(1);
    if (psSrm->iLeaveAfterMs >= 0)
    {
        // Sleeping in this function would hold up its caller, and the wait inside uninitialise
        // would not be tested. The detached thread keeps using the unit, so a test may destroy it
        // only after it has left the list.
        std::thread(
            [psSrm]
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(psSrm->iLeaveAfterMs));
                (void)KRA_bRemoveSrm(psSrm);
            })
            .detach();
    }
    return TRUE;
}

constexpr KRA_SRM_OPERATIONS_STRUCT kFakeSrmOperations = {bFakeMatches, bFakePostRelease};

// The caller owns the unit, whether it is listed or not, and frees it with KRAO_vDestroy. Null is
// returned when the object cannot be created.
FakeSrm* psMakeSrm(const char* pacDriver, const char* pacUnit, int iLeaveAfterMs)
{
    auto* psSrm = static_cast<FakeSrm*>(KRAO_hCreate("FakeSrm", sizeof(FakeSrm), nullptr, 0));
    if (psSrm != nullptr)
    {
        // At most 15 characters are copied. strncpy fills the rest of that length with zeros, so
        // short names such as "srh:" are ended properly; the sixteenth byte is not written here.
        strncpy(psSrm->acDriver, pacDriver, sizeof(psSrm->acDriver) - 1);
        strncpy(psSrm->acUnit, pacUnit, sizeof(psSrm->acUnit) - 1);
        psSrm->iLeaveAfterMs = iLeaveAfterMs;
    }
    return psSrm;
}

TEST_F(KraTest, SrmListAddFindRemove)
{
    ASSERT_EQ(eInit(), KRA_RETURN_CODE_SUCCESS);
    // The delay has no effect in this test: the units are removed by hand and are never asked to
    // release themselves.
    FakeSrm* psA = psMakeSrm("srh:", "srm:0", 0);
    FakeSrm* psB = psMakeSrm("srh:", "srm:1", 0);
    ASSERT_NE(psA, nullptr);
    ASSERT_NE(psB, nullptr);

    // Without the unit's compare nothing is found by name.
    ASSERT_EQ(KRA_bAddSrm(psA), TRUE);
    // Adding works without the operations, but looking up needs them, because the list leaves the
    // comparison of names to the unit's own function.
    EXPECT_EQ(KRA_hFindSrm("srh:", "srm:0"), nullptr);
    KRA_vSetSrmOperations(&kFakeSrmOperations);

    EXPECT_EQ(KRA_bAddSrm(psA), FALSE); // listed already
    ASSERT_EQ(KRA_bAddSrm(psB), TRUE);
    EXPECT_EQ(KRA_bAddSrm(nullptr), FALSE);
    EXPECT_EQ(KRA_hFindSrm("srh:", "srm:0"), psA);
    EXPECT_EQ(KRA_hFindSrm("srh:", "srm:1"), psB);
    EXPECT_EQ(KRA_hFindSrm("srh:", "srm:2"), nullptr);
    EXPECT_EQ(KRA_hFindSrm("xyz:", "srm:0"), nullptr);
    EXPECT_EQ(KRA_hFindSrm(nullptr, "srm:0"), nullptr);
    EXPECT_EQ(KRA_hFindSrm("srh:", nullptr), nullptr);

    EXPECT_EQ(KRA_bRemoveSrm(psA), TRUE);
    // Removing a unit twice is refused and does no harm.
    EXPECT_EQ(KRA_bRemoveSrm(psA), FALSE);
    EXPECT_EQ(KRA_hFindSrm("srh:", "srm:0"), nullptr);
    EXPECT_EQ(KRA_bRemoveSrm(psB), TRUE);
    // Leaving the list does not free a unit, so the test has to.
    KRAO_vDestroy(psA);
    KRAO_vDestroy(psB);
}

TEST_F(KraTest, UninitialiseWaitsForUnitsThatLeave)
{
    ASSERT_EQ(eInit(), KRA_RETURN_CODE_SUCCESS);
    KRA_vSetSrmOperations(&kFakeSrmOperations);
    FakeSrm* psA = psMakeSrm("srh:", "srm:0", 200);
    // The slower unit has to outlast one KRA_SRM_DRAIN_INTERVAL_MS, or the lower bound of two
    // rounds below would not hold. Changing that constant means choosing this delay anew.
    FakeSrm* psB = psMakeSrm("srh:", "srm:1", 1500);
    ASSERT_EQ(KRA_bAddSrm(psA), TRUE);
    ASSERT_EQ(KRA_bAddSrm(psB), TRUE);

    const auto tStart = std::chrono::steady_clock::now();
    EXPECT_EQ(KRA_eUninitialize(), KRA_RETURN_CODE_SUCCESS);
    const int64_t n64Ms = n64MsSince(tStart);
    // Each unit is asked exactly once, although the slower one is still listed after the first
    // round. Further rounds only wait.
    EXPECT_EQ(psA->iReleases.load(), 1);
    EXPECT_EQ(psB->iReleases.load(), 1);
    // Two rounds of waiting for the slower unit, then the pause after the teardown.
    EXPECT_GE(n64Ms, 2 * static_cast<int64_t>(KRA_SRM_DRAIN_INTERVAL_MS) + KRA_UNINITIALIZE_SETTLE_MS - 50);
    // The upper bound is generous; it only catches a wait that goes on long after both units have
    // left.
    EXPECT_LT(n64Ms, 8000);
    vExpectNothingLeft();
    // The units can be freed now: a successful uninitialise means that both have left the list.
    KRAO_vDestroy(psA);
    KRAO_vDestroy(psB);
}

// The wait for units comes before any teardown, so giving up leaves a library that works in full.
// The caller can remove the unit and call uninitialise again.
TEST_F(KraTest, UninitialiseGivesUpOnAUnitThatStays)
{
    ASSERT_EQ(eInit(), KRA_RETURN_CODE_SUCCESS);
    KRA_vSetSrmOperations(&kFakeSrmOperations);
    FakeSrm* psA = psMakeSrm("srh:", "srm:0", -1);
    ASSERT_EQ(KRA_bAddSrm(psA), TRUE);

    const auto tStart = std::chrono::steady_clock::now();
    EXPECT_EQ(KRA_eUninitialize(), KRA_RETURN_CODE_STILL_IN_USE);
    const int64_t n64Ms = n64MsSince(tStart);
    // The full number of rounds must be used before giving up, less 50 ms for timer tolerance.
    EXPECT_GE(n64Ms, KRA_SRM_DRAIN_ROUNDS * static_cast<int64_t>(KRA_SRM_DRAIN_INTERVAL_MS) - 50);
    EXPECT_EQ(psA->iReleases.load(), 1);
    // Nothing was stopped.
    EXPECT_EQ(KRA_bIsInitialized(), TRUE);
    EXPECT_EQ(CM_bPresent(), TRUE);
    EXPECT_NE(KRA_hDsm(), nullptr);
    EXPECT_EQ(KRA_hFindSrm("srh:", "srm:0"), psA);

    // With the list empty, the second attempt succeeds. This shows that the refused one left no
    // state that blocks a later stop.
    ASSERT_EQ(KRA_bRemoveSrm(psA), TRUE);
    EXPECT_EQ(KRA_eUninitialize(), KRA_RETURN_CODE_SUCCESS);
    KRAO_vDestroy(psA);
}

// =============================================================================================
// Hardware-description value
// =============================================================================================

std::atomic<int> giDiscoveryResult{0}; // what the fake device's control answers
// Both values are atomic so that they can be changed between reads whichever task the control runs
// on.
std::atomic<int> giDiscoveryValue{0};  // the byte it reports

// The control's argument arrives as a pointer to a va_list, from which one uint8_t pointer is
// taken. A request with another number is refused before the list is touched, since its arguments
// could have another type. The byte is written even when the result is a failure, which lets the
// test show that the library goes by the result and not by the byte.
int32_t n32DiscoveryIoctl(OSAL_DEVICE_HANDLE_STRUCT*, int32_t n32Request, va_list* ptArgs)
{
    if (n32Request != KRA_DISCOVERY_IOCTL)
    {
        return -1;
    }
    auto* pun8Out = va_arg(*ptArgs, uint8_t*);
    *pun8Out = static_cast<uint8_t>(giDiscoveryValue.load());
    return giDiscoveryResult.load();
}
BOOLEAN bDiscoveryInit(const char*, const void*, void**)
{
    return TRUE;
}
int32_t n32DiscoveryOpen(OSAL_DEVICE_HANDLE_STRUCT*, const char*, void*)
{
    return 0;
}
int32_t n32DiscoveryClose(OSAL_DEVICE_HANDLE_STRUCT*)
{
    return 0;
}

// The fake device can only be opened, closed and controlled; the null slots are operations this
// test does not use. The entries go by position, so their order must follow the structure.
constexpr OSAL_DEVICE_DRIVER_STRUCT kDiscoveryDriver = {
    bDiscoveryInit, nullptr, n32DiscoveryOpen, n32DiscoveryClose, nullptr, nullptr, n32DiscoveryIoctl};

TEST_F(KraTest, DiscoveryValueKeepsTheFirstRead)
{
    ASSERT_EQ(OSAL_n32DeviceRegister("disc:", &kDiscoveryDriver, nullptr, 0), OSAL_DEVICE_REGISTER_OK);
    OSAL_FILE_OBJECT hFile = OSAL_hFopen("disc:", "r");
    ASSERT_NE(hFile, nullptr);

    // Without a library nothing is stored.
    giDiscoveryValue.store(7);
    // The driver would deliver 7 here, so the refusal is due to the missing library.
    EXPECT_EQ(KRA_bReadDiscoveryValue(hFile), FALSE);

    ASSERT_EQ(eInit(), KRA_RETURN_CODE_SUCCESS);
    uint8_t un8Value = 0;
    // The stored value has a state of "not read yet", which is reported as FALSE and not as a
    // value of 0.
    EXPECT_EQ(KRA_bGetDiscoveryValue(&un8Value), FALSE);
    EXPECT_EQ(KRA_bReadDiscoveryValue(nullptr), FALSE);

    // A failing control stores nothing.
    giDiscoveryResult.store(-1);
    // The fake driver writes 7 and then answers -1. The library must drop that byte, so the getter
    // still has nothing to give.
    EXPECT_EQ(KRA_bReadDiscoveryValue(hFile), FALSE);
    EXPECT_EQ(KRA_bGetDiscoveryValue(&un8Value), FALSE);

    giDiscoveryResult.store(0);
    EXPECT_EQ(KRA_bReadDiscoveryValue(hFile), TRUE);
    EXPECT_EQ(KRA_bGetDiscoveryValue(&un8Value), TRUE);
    EXPECT_EQ(un8Value, 7);
    EXPECT_EQ(KRA_bGetDiscoveryValue(nullptr), FALSE);

    // A later value does not replace the first.
    giDiscoveryValue.store(9);
    // The call still reports TRUE although the stored value stays as it is, so TRUE means that a
    // value is present and not that this one was taken.
    EXPECT_EQ(KRA_bReadDiscoveryValue(hFile), TRUE);
    EXPECT_EQ(KRA_bGetDiscoveryValue(&un8Value), TRUE);
    EXPECT_EQ(un8Value, 7);

    // The file is closed before its device is unregistered, so no open handle refers to a device
    // that is gone.
    EXPECT_EQ(OSAL_iFclose(hFile), 0);
    EXPECT_EQ(OSAL_bDeviceUnregister("disc:"), TRUE);
}

// =============================================================================================
// Data-service manager and lock
// =============================================================================================

void* pvRecordManager(DATA_ROOT_STRUCT* psManager, void* pvArgument)
{
    *static_cast<DATA_ROOT_STRUCT**>(pvArgument) = psManager;
    // The manager is locked by this task while the function runs.
    return KRAO_bLocked(psManager) == TRUE ? psManager : nullptr;
}

TEST_F(KraTest, DataServiceManagerAccessors)
{
    DATA_ROOT_STRUCT* psSeen = nullptr;
    // Without a library the function is not called at all: psSeen stays null, whereas a call would
    // have filled it.
    EXPECT_EQ(KRA_hCallDsmLocked(pvRecordManager, &psSeen), nullptr);
    EXPECT_EQ(psSeen, nullptr);

    ASSERT_EQ(eInit(), KRA_RETURN_CODE_SUCCESS);
    DATA_ROOT_STRUCT* psDsm = KRA_hDsm();
    ASSERT_NE(psDsm, nullptr);
    EXPECT_EQ(psDsm, DATA_hRoot());
    EXPECT_EQ(KRA_hDevice(), psDsm->hDevice);
    // This one result checks two things. pvRecordManager returns the manager only if the calling
    // task holds its lock, and the accessor passes the function's result through; a call without
    // the lock would give null.
    EXPECT_EQ(KRA_hCallDsmLocked(pvRecordManager, &psSeen), psDsm);
    EXPECT_EQ(psSeen, psDsm);
    EXPECT_EQ(KRA_hCallDsmLocked(nullptr, nullptr), nullptr);

    // An event on the manager's own handler: a sleep notice, which the dispatcher swallows.
    constexpr uint32_t kun32SleepNotice = 3;
    void* pvPayload = nullptr;
    // The payload pointer is set even for a size of 0, so a caller can fill in the event's data
    // through it.
    KRAE_EVENT_STRUCT* psEvent = KRA_hAllocateDsmEvent(kun32SleepNotice, &pvPayload, 0);
    ASSERT_NE(psEvent, nullptr);
    EXPECT_NE(pvPayload, nullptr);
    // Posting hands the event over; nothing here frees it.
    EXPECT_EQ(KRAE_bPostEvent(psEvent), TRUE);
}

// The lock is taken twice, so it must be released twice before another task gets in. The test
// makes sure that the other task really waits, gives back one level and checks that nothing moved,
// then gives back the second.
TEST_F(KraTest, LockIsRecursiveAndKeepsOtherTasksOut)
{
    ASSERT_EQ(eInit(), KRA_RETURN_CODE_SUCCESS);
    ASSERT_EQ(KRA_bLock(), TRUE);
    ASSERT_EQ(KRA_bLock(), TRUE);
    std::atomic<bool> bOtherGot{false};
    kernel_test::BlockedWaits sWaits;
    std::thread tOther(
        [&]
        {
            // Must come before the lock is requested, so that the wait inside KRA_bLock is the one
            // being watched.
            kernel_test::BlockedWaits::vWatchThisThread();
            if (KRA_bLock() == TRUE)
            {
                bOtherGot.store(true);
                KRA_vUnlock();
            }
        });
    // Without this check the flag could be false just because the other task had not reached the
    // lock yet, and the checks below would prove nothing.
    ASSERT_TRUE(sWaits.bBlocked()) << "the other task should wait for the lock";
    EXPECT_FALSE(bOtherGot.load());
    KRA_vUnlock(); // one level of two: nothing wakes the other task
    EXPECT_EQ(sWaits.un32Wakeups(), 0u);
    // Still the one wait from before: the other task was not woken to try again and block a second
    // time.
    EXPECT_EQ(sWaits.un32Blocked(), 1u);
    EXPECT_FALSE(bOtherGot.load());
    KRA_vUnlock();
    // The join makes sure that the other task has finished before the flag is read, so no sleep is
    // needed.
    tOther.join();
    EXPECT_TRUE(bOtherGot.load());
}

// =============================================================================================
// Version compare
// =============================================================================================

TEST(KraVersions, CompareCases)
{
    // The result compares the whole values, while the flag looks only at the top bit of the given
    // width. For width 8, 0x80 and 0x7F differ in bit 7, so the flag is 1. For width 4, 0x18 and
    // 0x08 both have bit 3 set, so the flag is 0, yet 24 is greater than 8 and the first one wins.
    struct
    {
        uint8_t un8Bits;                // width
        uint32_t un32First;             // first value
        uint32_t un32Second;            // second value
        KRA_VERSION_COMPARE_ENUM eWant; // result
        uint8_t un8Flag;                // top bit differs
    } const asCases[] = {
        {8, 0x80, 0x7F, KRA_VERSION_FIRST_GREATER, 1},
        {8, 0x05, 0x05, KRA_VERSION_EQUAL, 0},
        {8, 0x01, 0x02, KRA_VERSION_SECOND_GREATER, 0},
        {4, 0x18, 0x08, KRA_VERSION_FIRST_GREATER, 0}, // whole values compared, bit 3 equal
        {1, 0, 1, KRA_VERSION_SECOND_GREATER, 1},
        {32, 0x80000000u, 0x7FFFFFFFu, KRA_VERSION_FIRST_GREATER, 1},
        {32, 0xFFFFFFFFu, 0xFFFFFFFFu, KRA_VERSION_EQUAL, 0},
    };
    for (const auto& sCase : asCases)
    {
        // Neither 0 nor 1, so a flag that was not written is noticed.
        uint8_t un8Flag = 0xAA;
        EXPECT_EQ(KRA_eCompareVersions(sCase.un8Bits, sCase.un32First, sCase.un32Second, &un8Flag),
                  sCase.eWant)
            << unsigned(sCase.un8Bits) << " " << sCase.un32First << " " << sCase.un32Second;
        EXPECT_EQ(un8Flag, sCase.un8Flag) << unsigned(sCase.un8Bits);
        // The flag pointer may be null, and the result must not depend on it.
        EXPECT_EQ(KRA_eCompareVersions(sCase.un8Bits, sCase.un32First, sCase.un32Second, nullptr),
                  sCase.eWant);
    }
    uint8_t un8Flag = 0xAA;
    // Valid widths run from 1 to 32. Just above, far above and 0 are refused, and the flag keeps
    // its 0xAA, so a caller must look at the result before using the flag.
    EXPECT_EQ(KRA_eCompareVersions(33, 1, 2, &un8Flag), KRA_VERSION_INVALID_WIDTH);
    EXPECT_EQ(KRA_eCompareVersions(255, 1, 2, &un8Flag), KRA_VERSION_INVALID_WIDTH);
    EXPECT_EQ(KRA_eCompareVersions(0, 1, 2, &un8Flag), KRA_VERSION_INVALID_WIDTH);
    EXPECT_EQ(un8Flag, 0xAA);
}

} // namespace
