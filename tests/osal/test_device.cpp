// Device registry: registration codes, opening by name, init/exit once per device, positions,
// control pass-through with arguments, unregistration.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>
#include <string>

#include <unistd.h>

#include "osal/osal.h"
#include "osal/osal_interface.h"

namespace
{

// ---------------------------------------------------------------------------------------------
// A recording driver
// ---------------------------------------------------------------------------------------------

constexpr int32_t kn32AddRequest = 0x2001;      // returns the sum of an int and a long long argument
constexpr int32_t kn32PositionRequest = 0x2002; // returns the opening's position
constexpr int32_t kn32TextRequest = 0x2003;     // copies a text argument into gsDriver.acLastText

// The callbacks receive no pointer to a test object, so everything they record and every switch a
// test sets lives here. The counters go up before a failure switch is looked at, so a refused call
// is counted too.
struct FAKE_DRIVER_STATE
{
    int iInits;              // init calls
    int iExits;              // exit calls
    int iOpens;              // open calls
    int iCloses;             // close calls
    BOOLEAN bFailInit;       // init answers FALSE
    BOOLEAN bFailOpen;       // open answers -1
    BOOLEAN bFailClose;      // close answers -1
    std::string sLastMode;   // mode text of the last open
    std::string sAttributes; // attribute block seen by init (as a text)
    int iSeekEndOffset;      // offset of a seek from the end, as the driver saw it
    char acLastText[32];     // text of kn32TextRequest
    int iDeviceData;         // what init hands out as its device data
};

// One instance is shared by all callbacks and tests. It outlives a single test, which is why SetUp
// replaces it with a fresh value.
FAKE_DRIVER_STATE gsDriver;

// Runs when the device is opened, not when it is registered. The attribute block is read as a C
// string, so it has to end in a NUL. On failure the device data pointer is left unwritten.
BOOLEAN bFakeInit(const char* /*pacPath*/, const void* pvAttributes, void** ppvDeviceData)
{
    gsDriver.iInits++;
    gsDriver.sAttributes = pvAttributes != nullptr ? static_cast<const char*>(pvAttributes) : "";
    if (gsDriver.bFailInit)
    {
        return FALSE;
    }
    *ppvDeviceData = &gsDriver.iDeviceData;
    return TRUE;
}

void vFakeExit(const void* /*pvAttributes*/, void* pvDeviceData)
{
    // The address of iDeviceData serves as an identity mark: init hands it out, and open and exit
    // check that exactly this pointer comes back.
    EXPECT_EQ(pvDeviceData, &gsDriver.iDeviceData);
    gsDriver.iExits++;
}

// The device data must arrive twice, as the argument and inside the handle, and the driver's own
// word in the handle must be zero on entry. A null mode is recorded as a text, because assigning a
// null pointer to a std::string is undefined.
int32_t n32FakeOpen(OSAL_DEVICE_HANDLE_STRUCT* psHandle, const char* pacMode, void* pvDeviceData)
{
    gsDriver.iOpens++;
    gsDriver.sLastMode = pacMode != nullptr ? pacMode : "(null)";
    EXPECT_EQ(pvDeviceData, &gsDriver.iDeviceData);
    EXPECT_EQ(psHandle->pvDeviceData, &gsDriver.iDeviceData);
    EXPECT_EQ(psHandle->tDriverWord, 0u);
    return gsDriver.bFailOpen ? -1 : 0;
}

int32_t n32FakeClose(OSAL_DEVICE_HANDLE_STRUCT* /*psHandle*/)
{
    gsDriver.iCloses++;
    return gsDriver.bFailClose ? -1 : 0;
}

// Fills tSize * tCount bytes but answers in elements: a read of 3 elements of 2 bytes writes 6
// bytes and returns 3. It moves whatever it is asked to, so a caller that gets 0 for a nonzero
// count was stopped before the driver.
int32_t n32FakeRead(OSAL_DEVICE_HANDLE_STRUCT* /*psHandle*/, void* pvBuffer, size_t tSize, size_t tCount)
{
    memset(pvBuffer, 'x', tSize * tCount);
    return static_cast<int32_t>(tCount);
}

int32_t n32FakeWrite(OSAL_DEVICE_HANDLE_STRUCT* /*psHandle*/, const void* /*pvData*/, size_t /*tSize*/,
                     size_t tCount)
{
    return static_cast<int32_t>(tCount);
}

// The argument list comes by pointer, and each case takes its arguments with va_arg in the order
// and with the exact types the caller passed. A mismatch, such as an int where a long long is
// read, is undefined behaviour.
int32_t n32FakeIoctl(OSAL_DEVICE_HANDLE_STRUCT* psHandle, int32_t n32Request, va_list* ptArgs)
{
    switch (n32Request)
    {
    case kn32AddRequest:
    {
        const int iA = va_arg(*ptArgs, int);
        const long long llB = va_arg(*ptArgs, long long);
        return static_cast<int32_t>(iA + llB);
    }
    case kn32PositionRequest:
        return psHandle->n32Position;
    case kn32TextRequest:
        // snprintf cuts the text to 31 characters plus the terminator, so a long argument cannot
        // run past the array.
        snprintf(gsDriver.acLastText, sizeof(gsDriver.acLastText), "%s", va_arg(*ptArgs, const char*));
        return 0;
    case OSAL_DEVICE_IOCTL_SEEK:
    {
        // The seek arrives as a whole structure passed by value through the variable arguments,
        // not as a pointer to one.
        const OSAL_DEVICE_SEEK_STRUCT sSeek = va_arg(*ptArgs, OSAL_DEVICE_SEEK_STRUCT);
        gsDriver.iSeekEndOffset = sSeek.n32Offset;
        // Only origin 2, the end, is accepted. Any other origin gives -99, a value that no test
        // expects.
        return sSeek.n8Origin == 2 ? 0 : -99;
    }
    case OSAL_DEVICE_IOCTL_ERROR:
        // An arbitrary mark: a test finds the same 7 in the answer of iFerror and so knows that
        // the call ended here.
        return 7;
    default:
        return -55;
    }
}

// The table has static storage, so the pointer given to the registry stays valid for the whole
// run.
constexpr OSAL_DEVICE_DRIVER_STRUCT ksFakeDriver = {
    .bInit = bFakeInit,
    .vExit = vFakeExit,
    .n32Open = n32FakeOpen,
    .n32Close = n32FakeClose,
    .n32Read = n32FakeRead,
    .n32Write = n32FakeWrite,
    .n32Ioctl = n32FakeIoctl,
};

// The registry is reached through the global OSAL interface and keeps its entries between tests,
// so each test has to leave it without devices for the next one to start from a known state.
class DeviceTest : public ::testing::Test
{
  protected:
    void SetUp() override { gsDriver = FAKE_DRIVER_STATE{}; }
    void TearDown() override
    {
        // The answers are ignored because a test seldom registers all three names. A device that
        // is still open would refuse to go, so tests close their files first, and a test that uses
        // other names removes them itself.
        for (const char* pacName : {"radio:", "srh:", "other:"})
        {
            OSAL.bDeviceUnregister(pacName);
        }
    }
};

// ---------------------------------------------------------------------------------------------
// Registration
// ---------------------------------------------------------------------------------------------

TEST_F(DeviceTest, RegistrationCodes)
{
    // The size 10 covers the 9 characters of "/dev/ser4" and the terminator. This entry must exist
    // before the table below runs, since its last row expects the duplicate to be refused.
    ASSERT_EQ(OSAL.n32DeviceRegister("radio:", &ksFakeDriver, "/dev/ser4", 10), 0);
    struct CASE
    {
        const char* pacName;
        const OSAL_DEVICE_DRIVER_STRUCT* psDriver;
        int32_t n32Expected;
    };
    // Each row breaks a single rule, so the expected code belongs to that rule alone and no
    // precedence between the checks is implied.
    const CASE asCases[] = {
        {nullptr, &ksFakeDriver, -6},
        {"", &ksFakeDriver, -2},
        {"abcdefghijklmnopq", &ksFakeDriver, -3}, // 17 characters
        {"other:", nullptr, -5},
        {"radio:", &ksFakeDriver, -4},
    };
    for (const CASE& sCase : asCases)
    {
        EXPECT_EQ(OSAL.n32DeviceRegister(sCase.pacName, sCase.psDriver, nullptr, 0), sCase.n32Expected)
            << (sCase.pacName != nullptr ? sCase.pacName : "(null)");
    }
    // A 16-character name fits exactly.
    EXPECT_EQ(OSAL.n32DeviceRegister("abcdefghijklmnop", &ksFakeDriver, nullptr, 0), 0);
    // This name is not in TearDown's list, so it has to be removed here.
    EXPECT_TRUE(OSAL.bDeviceUnregister("abcdefghijklmnop"));
}

TEST_F(DeviceTest, AllSlotsInUseAndFreedAgain)
{
    // Every slot must be free at the start: one device left over from an earlier test would make
    // the last registration of this loop fail.
    for (uint32_t un32Slot = 0; un32Slot < OSAL_DEVICE_SLOT_COUNT; ++un32Slot)
    {
        const std::string sName = "dev" + std::to_string(un32Slot) + ":";
        ASSERT_EQ(OSAL.n32DeviceRegister(sName.c_str(), &ksFakeDriver, nullptr, 0), 0) << sName;
    }
    // The name and the driver are valid and the name is new, so only the lack of a slot can refuse
    // it with -7.
    EXPECT_EQ(OSAL.n32DeviceRegister("radio:", &ksFakeDriver, nullptr, 0), -7);
    ASSERT_TRUE(OSAL.bDeviceUnregister("dev5:"));
    EXPECT_EQ(OSAL.n32DeviceRegister("radio:", &ksFakeDriver, nullptr, 0), 0);
    // "dev5:" has already gone, so its answer would be FALSE. The results are not checked for that
    // reason, and "radio:" is left to TearDown.
    for (uint32_t un32Slot = 0; un32Slot < OSAL_DEVICE_SLOT_COUNT; ++un32Slot)
    {
        OSAL.bDeviceUnregister(("dev" + std::to_string(un32Slot) + ":").c_str());
    }
}

TEST_F(DeviceTest, AttributeBlockIsACopy)
{
    char acPath[] = "/dev/ser4";
    ASSERT_EQ(OSAL.n32DeviceRegister("radio:", &ksFakeDriver, acPath, sizeof(acPath)), 0);
    // The caller's array is overwritten between registration and opening. Init first runs at the
    // opening, so it would see "/dev/xxxx" if the registry had kept only the pointer. The new text
    // has the same length and fits the array.
    strcpy(acPath, "/dev/xxxx");
    OSAL_FILE_OBJECT hFile = OSAL.hFopen("radio:", "57600,N,8,1");
    ASSERT_NE(hFile, nullptr);
    EXPECT_EQ(gsDriver.sAttributes, "/dev/ser4");
    EXPECT_EQ(OSAL.iFclose(hFile), 0);
}

TEST_F(DeviceTest, AttributeBlockWithoutTerminatorStillEnds)
{
    // The fake init reads up to a NUL, so getting exactly "/dev" from these 4 bytes shows that the
    // stored block is followed by a terminator.
    const char acPath[4] = {'/', 'd', 'e', 'v'}; // no NUL
    ASSERT_EQ(OSAL.n32DeviceRegister("radio:", &ksFakeDriver, acPath, sizeof(acPath)), 0);
    OSAL_FILE_OBJECT hFile = OSAL.hFopen("radio:", "r");
    ASSERT_NE(hFile, nullptr);
    EXPECT_EQ(gsDriver.sAttributes, "/dev");
    EXPECT_EQ(OSAL.iFclose(hFile), 0);
}

// ---------------------------------------------------------------------------------------------
// Opening and closing
// ---------------------------------------------------------------------------------------------

TEST_F(DeviceTest, RegisteredNameOpensTheDeviceWithTheModeText)
{
    ASSERT_EQ(OSAL.n32DeviceRegister("radio:", &ksFakeDriver, nullptr, 0), 0);
    // "r" would be a valid file mode too; the device wins, and any text is handed over.
    for (const char* pacMode : {"r", "115200,N,8,1", "discovery"})
    {
        OSAL_FILE_OBJECT hFile = OSAL.hFopen("radio:", pacMode);
        ASSERT_NE(hFile, nullptr) << pacMode;
        EXPECT_EQ(gsDriver.sLastMode, pacMode);
        EXPECT_EQ(OSAL.iFclose(hFile), 0);
    }
    // The counts come from the driver itself, so 3 proves that each of the three modes reached it
    // and that none opened a file.
    EXPECT_EQ(gsDriver.iOpens, 3);
    EXPECT_EQ(gsDriver.iCloses, 3);
}

TEST_F(DeviceTest, UnregisteredNameOpensAFileOfThatName)
{
    // mkdtemp writes the final name into this array, so it must be writable.
    char acDir[] = "/tmp/osal-device-XXXXXX";
    ASSERT_NE(mkdtemp(acDir), nullptr);
    // "srh:" is a relative path, so the working directory is moved to keep the created file inside
    // the private directory.
    ASSERT_EQ(chdir(acDir), 0);
    // No device "srh:": "rb" tries a file, which is missing.
    EXPECT_EQ(OSAL.hFopen("srh:", "rb"), nullptr);
    OSAL_FILE_OBJECT hFile = OSAL.hFopen("srh:", "wb");
    ASSERT_NE(hFile, nullptr);
    EXPECT_EQ(OSAL.iFclose(hFile), 0);
    EXPECT_EQ(access("srh:", F_OK), 0);
    EXPECT_EQ(gsDriver.iOpens, 0);
    // Clean-up goes from the inside out: rmdir takes only an empty directory, and the working
    // directory, which belongs to the whole process, is moved away before its directory
    // disappears.
    unlink("srh:");
    ASSERT_EQ(chdir("/"), 0);
    rmdir(acDir);
}

TEST_F(DeviceTest, InitOnceForTwoOpeningsExitAfterTheLastClose)
{
    ASSERT_EQ(OSAL.n32DeviceRegister("radio:", &ksFakeDriver, nullptr, 0), 0);
    OSAL_FILE_OBJECT hFirst = OSAL.hFopen("radio:", "a");
    OSAL_FILE_OBJECT hSecond = OSAL.hFopen("radio:", "b");
    ASSERT_NE(hFirst, nullptr);
    ASSERT_NE(hSecond, nullptr);
    EXPECT_EQ(gsDriver.iInits, 1);
    // An opening's un32OpenCount holds how many openings were there before it: 0 for the first and
    // 1 for the second.
    EXPECT_EQ(static_cast<OSAL_DEVICE_HANDLE_STRUCT*>(hFirst->pvNative)->un32OpenCount, 0u);
    EXPECT_EQ(static_cast<OSAL_DEVICE_HANDLE_STRUCT*>(hSecond->pvNative)->un32OpenCount, 1u);
    // Still open: the device cannot go.
    EXPECT_FALSE(OSAL.bDeviceUnregister("radio:"));
    // The first opening is closed first, although it was the one that triggered init. Exit follows
    // the last close, whichever opening that is.
    EXPECT_EQ(OSAL.iFclose(hFirst), 0);
    EXPECT_EQ(gsDriver.iExits, 0);
    EXPECT_FALSE(OSAL.bDeviceUnregister("radio:"));
    EXPECT_EQ(OSAL.iFclose(hSecond), 0);
    EXPECT_EQ(gsDriver.iExits, 1);
    EXPECT_TRUE(OSAL.bDeviceUnregister("radio:"));
    // The second removal finds no such name, which is also answered with FALSE, the same as for a
    // device in use.
    EXPECT_FALSE(OSAL.bDeviceUnregister("radio:"));
    // Gone: the name now means a file again (none exists at "radio:" in the root).
    EXPECT_EQ(OSAL.hFopen("radio:", "xyz"), nullptr);
}

TEST_F(DeviceTest, FailedInitOrOpenLeavesNothingOpen)
{
    ASSERT_EQ(OSAL.n32DeviceRegister("radio:", &ksFakeDriver, nullptr, 0), 0);
    // With init refusing, the driver's open must not be called, as there is no device data to give
    // it.
    gsDriver.bFailInit = TRUE;
    EXPECT_EQ(OSAL.hFopen("radio:", "r"), nullptr);
    EXPECT_EQ(gsDriver.iOpens, 0);
    gsDriver.bFailInit = FALSE;
    gsDriver.bFailOpen = TRUE;
    EXPECT_EQ(OSAL.hFopen("radio:", "r"), nullptr);
    // The first opening failed, so init is undone by exit.
    EXPECT_EQ(gsDriver.iExits, 1);
    // The removal succeeds only if neither failed attempt was left counted as an opening. The
    // single exit above covers both attempts, so the failed init was not followed by one.
    EXPECT_TRUE(OSAL.bDeviceUnregister("radio:"));
}

TEST_F(DeviceTest, FailedDriverCloseKeepsTheFile)
{
    ASSERT_EQ(OSAL.n32DeviceRegister("radio:", &ksFakeDriver, nullptr, 0), 0);
    OSAL_FILE_OBJECT hFile = OSAL.hFopen("radio:", "r");
    ASSERT_NE(hFile, nullptr);
    gsDriver.bFailClose = TRUE;
    // A refused close leaves the opening in place: exit does not run, and the same handle is good
    // for the second close below, which ends it.
    EXPECT_EQ(OSAL.iFclose(hFile), -1);
    EXPECT_EQ(gsDriver.iExits, 0);
    gsDriver.bFailClose = FALSE;
    EXPECT_EQ(OSAL.iFclose(hFile), 0);
    EXPECT_EQ(gsDriver.iExits, 1);
}

// ---------------------------------------------------------------------------------------------
// Reads, writes, positions and controls
// ---------------------------------------------------------------------------------------------

TEST_F(DeviceTest, PositionFollowsTransfersAndSeeks)
{
    ASSERT_EQ(OSAL.n32DeviceRegister("radio:", &ksFakeDriver, nullptr, 0), 0);
    OSAL_FILE_OBJECT hFile = OSAL.hFopen("radio:", "r");
    ASSERT_NE(hFile, nullptr);
    // The position is kept in bytes: 10 from the start plus 5 gives 15. Reading 3 elements of 2
    // bytes adds 6 and writing 4 of 1 byte adds 4, which makes 25, though the calls themselves
    // answer in elements.
    EXPECT_EQ(OSAL.iFseek(hFile, 10, 0), 0);
    EXPECT_EQ(OSAL.iFseek(hFile, 5, 1), 0);
    EXPECT_EQ(OSAL.iIoctl(hFile, kn32PositionRequest), 15);
    char acBuffer[8] = {};
    EXPECT_EQ(OSAL.tFread(acBuffer, 2, 3, hFile), 3u);
    EXPECT_EQ(OSAL.tFwrite(acBuffer, 1, 4, hFile), 4u);
    EXPECT_EQ(OSAL.iIoctl(hFile, kn32PositionRequest), 25);
    // Seeking from the end is the driver's business; a bad origin is refused.
    EXPECT_EQ(OSAL.iFseek(hFile, -3, 2), 0);
    EXPECT_EQ(gsDriver.iSeekEndOffset, -3);
    EXPECT_EQ(OSAL.iFseek(hFile, 0, 7), -6);
    // Devices have no tell and no flush.
    EXPECT_EQ(OSAL.n32Ftell(hFile), 0);
    EXPECT_EQ(OSAL.iFflush(hFile), -1);
    EXPECT_EQ(OSAL.iFclose(hFile), 0);
}

TEST_F(DeviceTest, NullTransfersMoveNothing)
{
    ASSERT_EQ(OSAL.n32DeviceRegister("radio:", &ksFakeDriver, nullptr, 0), 0);
    OSAL_FILE_OBJECT hFile = OSAL.hFopen("radio:", "r");
    ASSERT_NE(hFile, nullptr);
    char acBuffer[4] = {};
    // Each call has one null or zero argument. With a null buffer or a zero size the fake driver
    // would still answer 4, so a result of 0 shows that it was not asked.
    EXPECT_EQ(OSAL.tFread(nullptr, 1, 4, hFile), 0u);
    EXPECT_EQ(OSAL.tFread(acBuffer, 0, 4, hFile), 0u);
    EXPECT_EQ(OSAL.tFread(acBuffer, 1, 0, hFile), 0u);
    EXPECT_EQ(OSAL.tFwrite(nullptr, 1, 4, hFile), 0u);
    EXPECT_EQ(OSAL.tFread(acBuffer, 1, 4, nullptr), 0u);
    // The position is still where the opening started, so the refused transfers did not advance
    // it.
    EXPECT_EQ(OSAL.iIoctl(hFile, kn32PositionRequest), 0);
    EXPECT_EQ(OSAL.iFclose(hFile), 0);
}

TEST_F(DeviceTest, ControlsReachTheDriverWithTheirArguments)
{
    ASSERT_EQ(OSAL.n32DeviceRegister("radio:", &ksFakeDriver, nullptr, 0), 0);
    OSAL_FILE_OBJECT hFile = OSAL.hFopen("radio:", "r");
    ASSERT_NE(hFile, nullptr);
    // A 64-bit argument behind a 32-bit one arrives intact.
    EXPECT_EQ(OSAL.iIoctl(hFile, kn32AddRequest, 40, 2LL), 42);
    // The text is copied by the driver while the call runs, so the check after it reads the
    // driver's own array and not the literal.
    EXPECT_EQ(OSAL.iIoctl(hFile, kn32TextRequest, "hello"), 0);
    EXPECT_STREQ(gsDriver.acLastText, "hello");
    // A request number that OSAL does not know itself is passed on, and -55 is the fake driver's
    // answer for unknown requests.
    EXPECT_EQ(OSAL.iIoctl(hFile, 0x7777), -55);
    // The indicators are controls of the driver.
    EXPECT_EQ(OSAL.iFerror(hFile), 7);
    EXPECT_EQ(OSAL.iFclose(hFile), 0);
}

TEST_F(DeviceTest, DriverWithoutControlAnswersUnsupported)
{
    // The shared table is constant, so a copy is changed to have no control function.
    OSAL_DEVICE_DRIVER_STRUCT sDriver = ksFakeDriver;
    sDriver.n32Ioctl = nullptr;
    ASSERT_EQ(OSAL.n32DeviceRegister("radio:", &sDriver, nullptr, 0), 0);
    OSAL_FILE_OBJECT hFile = OSAL.hFopen("radio:", "r");
    ASSERT_NE(hFile, nullptr);
    // Without a control function a request gives -10. A seek from the end also needs the driver
    // and gives -6, while a seek from the start succeeds because the position is kept without it.
    EXPECT_EQ(OSAL.iIoctl(hFile, kn32AddRequest, 1, 2LL), -10);
    EXPECT_EQ(OSAL.iFseek(hFile, 1, 2), -6);
    EXPECT_EQ(OSAL.iFseek(hFile, 4, 0), 0);
    EXPECT_EQ(OSAL.iFclose(hFile), 0);
}

} // namespace
