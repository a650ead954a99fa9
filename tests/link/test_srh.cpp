// Radio-hardware driver "srh:": board hooks in their order and with their delays (a recording fake
// board), validation of the description, sub-device opens, the description controls, and
// controls passed through to the port below and above the driver's own range.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <unistd.h>

#include "../osal/test_task_support.h"
#include "link/srh.h"
#include "osal/osal.h"

namespace
{

// ---------------------------------------------------------------------------------------------
// Recording fake board
// ---------------------------------------------------------------------------------------------

struct HOOK_CALL
{
    std::string sHook;                           // which hook ran
    std::chrono::steady_clock::time_point tWhen; // when it ran
};

// Guards gasCalls, because hooks can run on two threads at once when a test pulses a unit from a
// second task.
std::mutex gtCallsLock;
std::vector<HOOK_CALL> gasCalls;

// The clock is read while the lock is held, so the order of the entries and the order of their
// times agree even when two threads record.
void vRecord(const char* pacHook)
{
    std::lock_guard<std::mutex> tGuard(gtCallsLock);
    gasCalls.push_back({pacHook, std::chrono::steady_clock::now()});
}

// Copies the names out under the lock, so the caller can compare them against an expected list
// without holding it. Times are left out; a test that needs them reads gasCalls itself.
std::vector<std::string> asHooks()
{
    std::lock_guard<std::mutex> tGuard(gtCallsLock);
    std::vector<std::string> as;
    for (const HOOK_CALL& s : gasCalls)
    {
        as.push_back(s.sHook);
    }
    return as;
}

// Drops what was recorded so far. Opening the device after registration runs hooks of its own, so
// a test that expects an exact list calls this first.
void vClearCalls()
{
    std::lock_guard<std::mutex> tGuard(gtCallsLock);
    gasCalls.clear();
}

// This is the one hook that checks its argument. It also runs for "srm2:", whose second
// description field is 1, so the 0 expected here is not that field.
void vEnablePower(uintptr_t t)
{
    EXPECT_EQ(t, 0u);
    vRecord("EnablePower");
}
void vDisablePower(uintptr_t)
{
    vRecord("DisablePower");
}
void vAfterPowerOn(uintptr_t)
{
    vRecord("AfterPowerOn");
}
void vAfterPowerOff(uintptr_t)
{
    vRecord("AfterPowerOff");
}
void vEnableReset(uintptr_t)
{
    vRecord("EnableReset");
}
void vDisableReset(uintptr_t)
{
    vRecord("DisableReset");
}
void vExtra(uintptr_t)
{
    vRecord("Extra");
}
// Fills the reserved slots of ksFullHooks. It records like the others, so a call through such a
// slot would add a "Reserved" entry and break the exact list comparisons on the wide board.
void vReserved(uintptr_t)
{
    vRecord("Reserved");
}

// ---------------------------------------------------------------------------------------------
// Fake port below the driver
// ---------------------------------------------------------------------------------------------

constexpr const char* kpacPort = "fakeport:";

// One record shared by all openings of the fake port. It has no lock, so it suits tests that drive
// the port from a single thread.
struct PORT_STATE
{
    std::vector<std::string> asModes; // mode texts of the opens
    std::vector<int32_t> an32Codes;   // control codes seen
    int iLastArg;                     // first int argument of the last control
    int iOpen;                        // openings now
};
PORT_STATE gsPort;

BOOLEAN bPortInit(const char*, const void*, void**)
{
    return TRUE;
}
void vPortExit(const void*, void*) {}
int32_t n32PortOpen(OSAL_DEVICE_HANDLE_STRUCT*, const char* pacMode, void*)
{
    // A null mode is stored as the text "(null)", because building a std::string from a null
    // pointer is undefined.
    gsPort.asModes.push_back(pacMode != nullptr ? pacMode : "(null)");
    gsPort.iOpen++;
    return 0;
}
int32_t n32PortClose(OSAL_DEVICE_HANDLE_STRUCT*)
{
    gsPort.iOpen--;
    return 0;
}
int32_t n32PortRead(OSAL_DEVICE_HANDLE_STRUCT*, void* pvBuffer, size_t tSize, size_t tCount)
{
    // The fill pattern differs from the zeroed buffers of the tests, so a read that never reached
    // the port would be noticed.
    memset(pvBuffer, 0x5a, tSize * tCount);
    // The result counts elements, not bytes: three elements of size 1 give 3, and three of size 4
    // would also give 3 although 12 bytes are filled.
    return static_cast<int32_t>(tCount);
}
int32_t n32PortWrite(OSAL_DEVICE_HANDLE_STRUCT*, const void*, size_t, size_t tCount)
{
    return static_cast<int32_t>(tCount);
}
// Takes exactly one int from the caller's argument list, so a control meant to reach the port must
// be sent with an int behind its code; without one, va_arg is undefined. The fixed result 77 lets
// a test see that the answer came from here.
int32_t n32PortIoctl(OSAL_DEVICE_HANDLE_STRUCT*, int32_t n32Code, va_list* ptArgs)
{
    gsPort.an32Codes.push_back(n32Code);
    gsPort.iLastArg = va_arg(*ptArgs, int);
    return 77;
}
// The initialiser is positional: init, exit, open, close, read, write, control. A swapped entry of
// a matching type would still compile.
constexpr OSAL_DEVICE_DRIVER_STRUCT ksPortDriver = {bPortInit,   vPortExit,    n32PortOpen, n32PortClose,
                                                    n32PortRead, n32PortWrite, n32PortIoctl};

// ---------------------------------------------------------------------------------------------
// Board descriptions
// ---------------------------------------------------------------------------------------------

constexpr SRH_BSP_HOOKS_STRUCT ksBoardHooks = {vEnablePower,  vDisablePower,  nullptr,
                                               vAfterPowerOn, vAfterPowerOff, nullptr,
                                               vEnableReset,  vDisableReset,  nullptr};

// Decoder number 0 with mask 5 and no port record of its own, so "Audio" has no line settings and
// cannot be opened as a decoder sub-device.
const SRH_DECODER_DESC_STRUCT kasAudio[] = {{"Audio", 0, 5, nullptr}};
// Module index 0 with module byte 1, followed by the configuration bytes that
// ConfigurationRecordDiscoveryAndLineSettings repeats literally; change both together.
const SRH_MODULE_DESC_STRUCT kasBoardModules[] = {
    {0, 1, {0x01, 0x02, 0x02, 0x02, 0x01, 0x00, 0x01, 0x01, 0x01, 0x00, 0x00}, 1, kasAudio}};
// The values after the module table are the unit byte 1, the unit word 7, the port to open and its
// line settings, which the port receives as its open mode.
const SRH_UNIT_DESC_STRUCT kasBoardUnit[] = {
    {"srm:", 0, ksBoardHooks, 1, kasBoardModules, 1, 7, kpacPort, "115200,N,8,1"}};

// The board of the head unit.
SRH_INIT_STRUCT sBoard(uint8_t un8Discovery = 7)
{
    // Returned by value, but it points at the static unit table, so the units stay valid after the
    // returned block is gone.
    return {1, kasBoardUnit, un8Discovery};
}

// A wider board: two units, the second with two modules, a decoder with its own port, the extra
// hook and the reserved slots filled (they must never run).
const SRH_PORT_STRUCT ksDataPort = {kpacPort, "57600,e,7,2", 9};
// The two masks do not overlap, so the module's combined mask is 0x10 | 0x20 = 0x30. "Data" has a
// port record and "Traffic" has none, which gives both outcomes for decoder ports.
const SRH_DECODER_DESC_STRUCT kasSecondA[] = {{"Data", 3, 0x10, &ksDataPort}, {"Traffic", 4, 0x20, nullptr}};
const SRH_DECODER_DESC_STRUCT kasSecondB[] = {{"Weather", 6, 0x100, nullptr}};
// The module indexes 2 and 5 deliberately differ from the array positions 0 and 1, so a lookup by
// position instead of by index would give wrong results in the tests.
const SRH_MODULE_DESC_STRUCT kasSecondModules[] = {
    {2, 8, {0}, 2, kasSecondA},
    {5, 9, {0}, 1, kasSecondB},
};
// Differs from ksBoardHooks in the third, sixth and ninth slots, which are null there. The ninth
// is the extra hook, the other two are the reserved ones.
constexpr SRH_BSP_HOOKS_STRUCT ksFullHooks = {vEnablePower,  vDisablePower,  vReserved,
                                              vAfterPowerOn, vAfterPowerOff, vReserved,
                                              vEnableReset,  vDisableReset,  vExtra};
// The first unit repeats the plain board, so expectations for "srm:" hold on both boards. The
// second differs in its second field, unit byte, word and line settings, so answers taken from the
// wrong unit show up.
const SRH_UNIT_DESC_STRUCT kasWideUnits[] = {
    {"srm:", 0, ksBoardHooks, 1, kasBoardModules, 1, 7, kpacPort, "115200,N,8,1"},
    {"srm2:", 1, ksFullHooks, 2, kasSecondModules, 4, 0x12345678, kpacPort, "230400,o,8,1"},
};
SRH_INIT_STRUCT sWideBoard()
{
    return {2, kasWideUnits, 7};
}

// ---------------------------------------------------------------------------------------------
// Fixture
// ---------------------------------------------------------------------------------------------

class SrhTest : public ::testing::Test
{
  protected:
    // Runs once for the whole suite. The OSAL must be up before a device can be registered, and
    // the fake port then stays registered for all tests, while the driver above it is registered
    // anew by each test.
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(kernel_test::bOsalStart());
        ASSERT_EQ(OSAL_n32DeviceRegister(kpacPort, &ksPortDriver, nullptr, 0), 0);
    }

    // The hook log and the port state are globals, so they are reset here to keep one test's
    // entries out of the next.
    void SetUp() override
    {
        vClearCalls();
        gsPort = PORT_STATE{};
    }

    void TearDown() override
    {
        // Handles that a test left open are closed before the driver is unregistered. The result
        // of the unregister call is ignored, because some tests have already unregistered the
        // device themselves.
        for (OSAL_FILE_OBJECT hFile : ahOpen_)
        {
            (void)OSAL_iFclose(hFile);
        }
        ahOpen_.clear();
        (void)OSAL_bDeviceUnregister(kpacDevice);
    }

    // Registers the driver under the test's device name.
    void vRegister(const SRH_INIT_STRUCT& sInit)
    {
        // The assertion leaves only this helper when it fails; the calling test carries on, and
        // its next check on the opened handle has to stop it.
        ASSERT_EQ(OSAL_n32DeviceRegister(kpacDevice, &SRH_DEVICE_DRIVER, &sInit, sizeof(sInit)), 0);
    }

    // Opens a sub-device (closed by the fixture).
    OSAL_FILE_OBJECT hOpen(const char* pacSelector)
    {
        // The selector travels in the mode argument of the open: the device name is always the
        // same, and the mode picks the sub-device.
        OSAL_FILE_OBJECT hFile = OSAL_hFopen(kpacDevice, pacSelector);
        // A refused open is not remembered, so tests that expect a null handle leave nothing
        // behind for TearDown.
        if (hFile != nullptr)
        {
            ahOpen_.push_back(hFile);
        }
        return hFile;
    }

    void vClose(OSAL_FILE_OBJECT hFile)
    {
        // The handle leaves the list before it is closed, otherwise TearDown would close it a
        // second time. The loop must stop after the erase, since that invalidates the iterator.
        for (auto it = ahOpen_.begin(); it != ahOpen_.end(); ++it)
        {
            if (*it == hFile)
            {
                ahOpen_.erase(it);
                break;
            }
        }
        EXPECT_EQ(OSAL_iFclose(hFile), 0);
    }

    static constexpr const char* kpacDevice = "srh:";
    // Handles still open, owned by the fixture. hOpen adds to the list; vClose and TearDown take
    // entries out.
    std::vector<OSAL_FILE_OBJECT> ahOpen_;
};

using Hooks = std::vector<std::string>;

// ---------------------------------------------------------------------------------------------
// Initialisation and exit
// ---------------------------------------------------------------------------------------------

TEST_F(SrhTest, InitAndExitPutEveryUnitIntoResetWithPowerOff)
{
    vRegister(sWideBoard());
    OSAL_FILE_OBJECT hFile = hOpen("discovery");
    ASSERT_NE(hFile, nullptr);
    // Three hooks for each of the two units, first unit complete before the second. Reset is
    // applied before power is removed.
    EXPECT_EQ(asHooks(), (Hooks{"EnableReset", "DisablePower", "AfterPowerOff", "EnableReset", "DisablePower",
                                "AfterPowerOff"}));
    vClearCalls();
    // This is the only open handle, so closing it shuts the driver down, and the same sequence has
    // to appear again before the device is unregistered.
    vClose(hFile);
    EXPECT_EQ(asHooks(), (Hooks{"EnableReset", "DisablePower", "AfterPowerOff", "EnableReset", "DisablePower",
                                "AfterPowerOff"}));
}

TEST_F(SrhTest, DescriptionValidation)
{
    // Number and mask differ from those in kasAudio, so the repeated name alone must be enough for
    // a refusal.
    const SRH_DECODER_DESC_STRUCT asAudioAgain[] = {{"Audio", 1, 1, nullptr}};
    const SRH_MODULE_DESC_STRUCT asTwoModules[] = {{0, 1, {0}, 1, kasAudio}, {1, 1, {0}, 1, asAudioAgain}};
    const SRH_DECODER_DESC_STRUCT asSameModule[] = {{"Audio", 0, 1, nullptr}, {"Audio", 1, 2, nullptr}};
    const SRH_MODULE_DESC_STRUCT asOneModule[] = {{0, 1, {0}, 2, asSameModule}};
    const SRH_UNIT_DESC_STRUCT asTwoModulesUnit[] = {
        {"srm:", 0, ksBoardHooks, 2, asTwoModules, 1, 7, kpacPort, "x"}};
    const SRH_UNIT_DESC_STRUCT asSameModuleUnit[] = {
        {"srm:", 0, ksBoardHooks, 1, asOneModule, 1, 7, kpacPort, "x"}};
    // Both units use the same module table under different unit names, so the clash lies in the
    // decoder name and not in the unit name.
    const SRH_UNIT_DESC_STRUCT asDecoderOnTwoUnits[] = {
        {"srm:", 0, ksBoardHooks, 1, kasBoardModules, 1, 7, kpacPort, "x"},
        {"srm2:", 0, ksBoardHooks, 1, kasBoardModules, 1, 7, kpacPort, "x"}};
    // Neither unit has modules, which leaves the repeated unit name as the only clash.
    const SRH_UNIT_DESC_STRUCT asSameUnitName[] = {
        {"srm:", 0, ksBoardHooks, 0, nullptr, 1, 7, kpacPort, "x"},
        {"srm:", 0, ksBoardHooks, 0, nullptr, 1, 7, kpacPort, "x"}};
    // A null module table is acceptable when the module count is 0. A null unit table with a count
    // of 1 is refused, as the case table shows.
    const SRH_UNIT_DESC_STRUCT asNoModules[] = {{"srm:", 0, ksBoardHooks, 0, nullptr, 1, 7, kpacPort, "x"}};
    const SRH_UNIT_DESC_STRUCT asNullName[] = {{nullptr, 0, ksBoardHooks, 0, nullptr, 1, 7, kpacPort, "x"}};

    struct CASE
    {
        const char* pacWhat;   // what the description shows
        SRH_INIT_STRUCT sInit; // the block
        bool bValid;           // whether the driver starts
    } asCases[] = {
        {"Audio on two modules of one unit", {1, asTwoModulesUnit, 7}, false},
        {"Audio twice on one module", {1, asSameModuleUnit, 7}, false},
        {"Audio on two units", {2, asDecoderOnTwoUnits, 7}, false},
        {"two units named srm:", {2, asSameUnitName, 7}, false},
        {"unit without a name", {1, asNullName, 7}, false},
        {"unit count without units", {1, nullptr, 7}, false},
        {"unit without modules", {1, asNoModules, 7}, true},
        {"the board", sBoard(), true},
    };
    for (const CASE& sCase : asCases)
    {
        // Registration returns 0 for a bad description too, as vRegister asserts. The refusal
        // becomes visible as a null handle from the open.
        vRegister(sCase.sInit);
        vClearCalls();
        OSAL_FILE_OBJECT hFile = hOpen("discovery");
        EXPECT_EQ(hFile != nullptr, sCase.bValid) << sCase.pacWhat;
        if (!sCase.bValid)
        {
            EXPECT_TRUE(asHooks().empty()) << sCase.pacWhat << ": no hook runs for a refused board";
        }
        if (hFile != nullptr)
        {
            vClose(hFile);
        }
        // The name must be free again before the next case registers under it, so a failure here
        // ends the test.
        ASSERT_TRUE(OSAL_bDeviceUnregister(kpacDevice));
    }
}

// ---------------------------------------------------------------------------------------------
// Hooked controls
// ---------------------------------------------------------------------------------------------

TEST_F(SrhTest, HookedControlsRunTheirHook)
{
    vRegister(sWideBoard());
    OSAL_FILE_OBJECT hFile = hOpen("discovery");
    ASSERT_NE(hFile, nullptr);
    // The plain unit has a null extra hook and the second unit a real one, so the same control
    // gives SRH_RESULT_MISSING_HOOK on one and runs on the other. An unknown or null unit name
    // gives SRH_RESULT_NO_UNIT and runs nothing.
    struct CASE
    {
        int32_t n32Code;     // control
        const char* pacUnit; // unit name
        int iResult;         // expected result
        Hooks asHooks;       // hooks run, in order
    } asCases[] = {
        {SRH_IOCTL_AFTER_POWER_ON, "srm:", 0, {"AfterPowerOn"}},
        {SRH_IOCTL_AFTER_POWER_OFF, "srm:", 0, {"AfterPowerOff"}},
        {SRH_IOCTL_ENABLE_POWER, "srm:", 0, {"EnablePower"}},
        {SRH_IOCTL_DISABLE_POWER, "srm:", 0, {"DisablePower"}},
        {SRH_IOCTL_ENABLE_RESET, "srm:", 0, {"EnableReset"}},
        {SRH_IOCTL_DISABLE_RESET, "srm:", 0, {"DisableReset"}},
        {SRH_IOCTL_RESET_PULSE, "srm:", 0, {"EnableReset", "DisableReset"}},
        {SRH_IOCTL_RUN_EXTRA_HOOK, "srm:", SRH_RESULT_MISSING_HOOK, {}},
        {SRH_IOCTL_RUN_EXTRA_HOOK, "srm2:", 0, {"Extra"}},
        {SRH_IOCTL_ENABLE_POWER, "srm2:", 0, {"EnablePower"}},
        {SRH_IOCTL_AFTER_POWER_ON, "nope:", SRH_RESULT_NO_UNIT, {}},
        {SRH_IOCTL_AFTER_POWER_OFF, "nope:", SRH_RESULT_NO_UNIT, {}},
        {SRH_IOCTL_ENABLE_POWER, "nope:", SRH_RESULT_NO_UNIT, {}},
        {SRH_IOCTL_DISABLE_POWER, "nope:", SRH_RESULT_NO_UNIT, {}},
        {SRH_IOCTL_ENABLE_RESET, "nope:", SRH_RESULT_NO_UNIT, {}},
        {SRH_IOCTL_DISABLE_RESET, "nope:", SRH_RESULT_NO_UNIT, {}},
        {SRH_IOCTL_RESET_PULSE, "nope:", SRH_RESULT_NO_UNIT, {}},
        {SRH_IOCTL_RUN_EXTRA_HOOK, "nope:", SRH_RESULT_NO_UNIT, {}},
        {SRH_IOCTL_RESET_PULSE, nullptr, SRH_RESULT_NO_UNIT, {}},
    };
    for (const CASE& sCase : asCases)
    {
        // Clearing inside the loop removes the hooks run by the open before the first case, and
        // those of the previous case afterwards.
        vClearCalls();
        EXPECT_EQ(OSAL_iIoctl(hFile, sCase.n32Code, sCase.pacUnit), sCase.iResult)
            << sCase.n32Code << " " << (sCase.pacUnit != nullptr ? sCase.pacUnit : "(null)");
        EXPECT_EQ(asHooks(), sCase.asHooks) << sCase.n32Code;
    }
}

TEST_F(SrhTest, ResetPulseHoldsResetForOneHundredMilliseconds)
{
    vRegister(sBoard());
    OSAL_FILE_OBJECT hFile = hOpen("discovery");
    ASSERT_NE(hFile, nullptr);
    vClearCalls();
    ASSERT_EQ(OSAL_iIoctl(hFile, SRH_IOCTL_RESET_PULSE, "srm:"), 0);
    // The log is read directly because the times are needed. asHooks must not be called while this
    // guard lives, since the mutex is not recursive.
    std::lock_guard<std::mutex> tGuard(gtCallsLock);
    ASSERT_EQ(gasCalls.size(), 2u);
    EXPECT_EQ(gasCalls[0].sHook, "EnableReset");
    EXPECT_EQ(gasCalls[1].sHook, "DisableReset");
    const auto tHeld =
        std::chrono::duration_cast<std::chrono::milliseconds>(gasCalls[1].tWhen - gasCalls[0].tWhen).count();
    // The cast to milliseconds cuts off the fraction, so a hold slightly below the pulse length
    // fails, while one slightly above it passes.
    EXPECT_GE(tHeld, static_cast<long>(SRH_RESET_PULSE_MS));
    // The upper limit is generous, to allow for scheduling delays on a busy machine while still
    // catching a hold of the wrong magnitude.
    EXPECT_LT(tHeld, 1000);
}

// Two tasks pulsing the same unit never interleave their hooks: the unit semaphore serialises them.
TEST_F(SrhTest, UnitSemaphoreSerialisesHooksOfOneUnit)
{
    vRegister(sBoard());
    OSAL_FILE_OBJECT hFile = hOpen("discovery");
    ASSERT_NE(hFile, nullptr);
    vClearCalls();
    // Both tasks use the same handle. The pulse holds reset for a while between its two hooks, so
    // without serialisation the second task could enter in that gap and give EnableReset,
    // EnableReset, DisableReset, DisableReset.
    std::thread tOther([&] { EXPECT_EQ(OSAL_iIoctl(hFile, SRH_IOCTL_RESET_PULSE, "srm:"), 0); });
    EXPECT_EQ(OSAL_iIoctl(hFile, SRH_IOCTL_RESET_PULSE, "srm:"), 0);
    // The log may be compared only after the other task has finished, otherwise its last hooks
    // could still be outstanding.
    tOther.join();
    EXPECT_EQ(asHooks(), (Hooks{"EnableReset", "DisableReset", "EnableReset", "DisableReset"}));
}

// ---------------------------------------------------------------------------------------------
// Description controls
// ---------------------------------------------------------------------------------------------

TEST_F(SrhTest, UnitAndDecoderFacts)
{
    vRegister(sWideBoard());
    OSAL_FILE_OBJECT hFile = hOpen("discovery");
    ASSERT_NE(hFile, nullptr);

    // The start value matches none of the expected answers, so a control that returns 0 without
    // writing its output is noticed.
    uint8_t un8 = 0xee;
    EXPECT_EQ(OSAL_iIoctl(hFile, SRH_IOCTL_UNIT_BYTE, "srm:", &un8), 0);
    EXPECT_EQ(un8, 1);
    EXPECT_EQ(OSAL_iIoctl(hFile, SRH_IOCTL_UNIT_BYTE, "srm2:", &un8), 0);
    EXPECT_EQ(un8, 4);
    EXPECT_EQ(OSAL_iIoctl(hFile, SRH_IOCTL_UNIT_BYTE, "nope:", &un8), SRH_RESULT_NO_UNIT);
    // The variable still holds 4 from the earlier query, so reading 0 here shows that the driver
    // wrote it.
    EXPECT_EQ(OSAL_iIoctl(hFile, SRH_IOCTL_EXTERNAL_POWER, "srm:", &un8), 0);
    EXPECT_EQ(un8, 0);
    EXPECT_EQ(OSAL_iIoctl(hFile, SRH_IOCTL_EXTERNAL_POWER, "srm2:", &un8), 0);
    EXPECT_EQ(un8, 1);

    uint32_t un32 = 0;
    EXPECT_EQ(OSAL_iIoctl(hFile, SRH_IOCTL_UNIT_WORD, "srm:", &un32), 0);
    EXPECT_EQ(un32, 7u);
    EXPECT_EQ(OSAL_iIoctl(hFile, SRH_IOCTL_UNIT_WORD, "srm2:", &un32), 0);
    EXPECT_EQ(un32, 0x12345678u);

    EXPECT_EQ(OSAL_iIoctl(hFile, SRH_IOCTL_UNIT_EXISTS, "srm2:"), 0);
    EXPECT_EQ(OSAL_iIoctl(hFile, SRH_IOCTL_UNIT_EXISTS, "srm3:"), SRH_RESULT_NOT_FOUND);

    // The "Video" row expects the preset values back: a decoder control that fails must leave its
    // outputs untouched. The index column holds the described module index, so "Weather" gives 5
    // although its module is second in the table.
    struct DECODER_CASE
    {
        const char* pacName; // decoder
        int iResult;         // result of every decoder control
        int16_t n16Index;    // its module's index
        uint8_t un8Byte;     // its module's byte
        uint8_t un8Number;   // decoder number
        uint32_t un32Mask;   // decoder mask
    } asDecoders[] = {
        {"Audio", 0, 0, 1, 0, 5},
        {"Data", 0, 2, 8, 3, 0x10},
        {"Traffic", 0, 2, 8, 4, 0x20},
        {"Weather", 0, 5, 9, 6, 0x100},
        {"Video", SRH_RESULT_NOT_FOUND, -7, 0xee, 0xee, 0xeeee},
    };
    for (const DECODER_CASE& s : asDecoders)
    {
        // The presets are renewed for each decoder, so a value left from the previous row cannot
        // pass as an answer.
        int16_t n16Index = -7;
        uint8_t un8Byte = 0xee;
        uint8_t un8Number = 0xee;
        uint32_t un32Mask = 0xeeee;
        // The arguments pass through a variadic call, so the compiler does not check that the
        // pointer types and their order match what the driver takes out.
        EXPECT_EQ(OSAL_iIoctl(hFile, SRH_IOCTL_DECODER_MODULE, s.pacName, &n16Index, &un8Byte), s.iResult);
        EXPECT_EQ(OSAL_iIoctl(hFile, SRH_IOCTL_DECODER_NUMBER, s.pacName, &un8Number), s.iResult);
        EXPECT_EQ(OSAL_iIoctl(hFile, SRH_IOCTL_DECODER_MASK, s.pacName, &un32Mask), s.iResult);
        EXPECT_EQ(n16Index, s.n16Index) << s.pacName;
        EXPECT_EQ(un8Byte, s.un8Byte) << s.pacName;
        EXPECT_EQ(un8Number, s.un8Number) << s.pacName;
        EXPECT_EQ(un32Mask, s.un32Mask) << s.pacName;
    }
}

TEST_F(SrhTest, MapsAndDescriptorsAreFreshBlocksForTheCaller)
{
    vRegister(sWideBoard());
    OSAL_FILE_OBJECT hFile = hOpen("discovery");
    ASSERT_NE(hFile, nullptr);

    SRH_MODULE_MAP_ENTRY_STRUCT* pasMap = nullptr;
    uint32_t un32Count = 0;
    ASSERT_EQ(OSAL_iIoctl(hFile, SRH_IOCTL_MODULE_MAP, 0, &pasMap, &un32Count), 0);
    ASSERT_EQ(un32Count, 1u);
    EXPECT_STREQ(pasMap[0].pacName, "Audio");
    EXPECT_EQ(pasMap[0].un8Number, 0);
    EXPECT_EQ(pasMap[0].un32Mask, 5u);
    // The block belongs to the caller once the control succeeds, and is returned through the
    // OSAL's own free function.
    OSAL_vMemoryFree(pasMap);

    // No unit is named here: index 2 finds the first module of "srm2:", so module indexes are
    // looked up across the units.
    ASSERT_EQ(OSAL_iIoctl(hFile, SRH_IOCTL_MODULE_MAP, 2, &pasMap, &un32Count), 0);
    ASSERT_EQ(un32Count, 2u);
    EXPECT_STREQ(pasMap[1].pacName, "Traffic");
    EXPECT_EQ(pasMap[1].un8Number, 4);
    OSAL_vMemoryFree(pasMap);
    EXPECT_EQ(OSAL_iIoctl(hFile, SRH_IOCTL_MODULE_MAP, 3, &pasMap, &un32Count), SRH_RESULT_NOT_FOUND);
    // The pointer still held the address of the block freed above, so a null value shows that the
    // driver clears the output on failure and leaves no stale address to free again.
    EXPECT_EQ(pasMap, nullptr);

    SRH_MODULE_DESCRIPTOR_STRUCT* pasModules = nullptr;
    ASSERT_EQ(OSAL_iIoctl(hFile, SRH_IOCTL_MODULE_DESCRIPTORS, "srm2:", &pasModules, &un32Count), 0);
    ASSERT_EQ(un32Count, 2u);
    EXPECT_EQ(pasModules[0].un16Index, 2);
    EXPECT_EQ(pasModules[0].un8ModuleByte, 8);
    // The module mask joins the masks of its decoders: 0x10 for "Data" and 0x20 for "Traffic" give
    // 0x30.
    EXPECT_EQ(pasModules[0].un32Mask, 0x30u);
    EXPECT_EQ(pasModules[1].un16Index, 5);
    EXPECT_EQ(pasModules[1].un32Mask, 0x100u);
    OSAL_vMemoryFree(pasModules);
    EXPECT_EQ(OSAL_iIoctl(hFile, SRH_IOCTL_MODULE_DESCRIPTORS, "nope:", &pasModules, &un32Count),
              SRH_RESULT_NO_UNIT);

    SRH_UNIT_DESCRIPTOR_STRUCT* pasUnits = nullptr;
    // The unit count is written through a pointer to one byte, unlike the 32-bit counts of the two
    // controls above. The variadic call would not report a mismatch.
    uint8_t un8Count = 0;
    ASSERT_EQ(OSAL_iIoctl(hFile, SRH_IOCTL_UNIT_DESCRIPTORS, &pasUnits, &un8Count), 0);
    ASSERT_EQ(un8Count, 2);
    EXPECT_STREQ(pasUnits[0].pacName, "srm:");
    EXPECT_EQ(pasUnits[0].un32Mask, 5u);
    EXPECT_STREQ(pasUnits[1].pacName, "srm2:");
    // The unit mask joins the decoders of all its modules: 0x10 | 0x20 | 0x100 = 0x130.
    EXPECT_EQ(pasUnits[1].un32Mask, 0x130u);
    OSAL_vMemoryFree(pasUnits);
}

TEST_F(SrhTest, ConfigurationRecordDiscoveryAndLineSettings)
{
    vRegister(sWideBoard());
    OSAL_FILE_OBJECT hFile = hOpen("discovery");
    ASSERT_NE(hFile, nullptr);

    uint8_t aun8Config[SRH_CONFIG_RECORD_SIZE] = {};
    ASSERT_EQ(OSAL_iIoctl(hFile, SRH_IOCTL_CONFIG_RECORD, "srm:", 0, aun8Config), 0);
    const uint8_t aun8Board[] = {0x01, 0x02, 0x02, 0x02, 0x01, 0x00, 0x01, 0x01, 0x01, 0x00, 0x00};
    // Compares as many bytes as the expected array holds, which is the part given in the board
    // description.
    EXPECT_EQ(memcmp(aun8Config, aun8Board, sizeof(aun8Board)), 0);
    // The unit exists but has a single module, numbered 0, so the error differs from that of an
    // unknown unit.
    EXPECT_EQ(OSAL_iIoctl(hFile, SRH_IOCTL_CONFIG_RECORD, "srm:", 1, aun8Config), SRH_RESULT_NOT_FOUND);
    EXPECT_EQ(OSAL_iIoctl(hFile, SRH_IOCTL_CONFIG_RECORD, "nope:", 0, aun8Config), SRH_RESULT_NO_UNIT);

    uint8_t un8Discovery = 0;
    EXPECT_EQ(OSAL_iIoctl(hFile, SRH_IOCTL_DISCOVERY, &un8Discovery), 0);
    EXPECT_EQ(un8Discovery, 7);

    // For kind 1 the module and decoder values do not matter: -1 and 255 are accepted for "srm:",
    // and 0 for "srm2:", which has no module 0. For other kinds the module and decoder must match
    // and the decoder needs a port record, whose third field arrives as the extra byte, 9 for
    // "Data".
    struct LINE_CASE
    {
        int iKind;                     // 1: the unit's settings, else a decoder port's
        int iModule;                   // module index
        const char* pacUnit;           // unit
        int iDecoder;                  // decoder number
        int iResult;                   // expected result
        SRH_LINE_SETTINGS_STRUCT sOut; // expected record
    } asCases[] = {
        {1, -1, "srm:", 255, 0, {115200, 8, SRH_PARITY_NONE, 1, 0}},
        {1, 0, "srm2:", 0, 0, {230400, 8, SRH_PARITY_ODD, 1, 0}},
        {0, 2, "srm2:", 3, 0, {57600, 7, SRH_PARITY_EVEN, 2, 9}},
        {0, 2, "srm2:", 4, SRH_RESULT_NOT_FOUND, {}}, // decoder without port
        {0, 2, "srm2:", 6, SRH_RESULT_NOT_FOUND, {}}, // decoder of another module
        {0, 0, "srm:", 0, SRH_RESULT_NOT_FOUND, {}},
        {1, 0, "nope:", 0, SRH_RESULT_NO_UNIT, {}},
    };
    for (const LINE_CASE& s : asCases)
    {
        // Starts at zero for each case. The failing cases expect an empty record, so they also
        // prove that the driver wrote nothing but zeros.
        SRH_LINE_SETTINGS_STRUCT sOut = {};
        EXPECT_EQ(
            OSAL_iIoctl(hFile, SRH_IOCTL_LINE_SETTINGS, s.iKind, s.iModule, s.pacUnit, s.iDecoder, &sOut),
            s.iResult)
            << s.pacUnit << " " << s.iDecoder;
        EXPECT_EQ(sOut.un32Baud, s.sOut.un32Baud);
        EXPECT_EQ(sOut.un8DataBits, s.sOut.un8DataBits);
        EXPECT_EQ(sOut.un8Parity, s.sOut.un8Parity);
        EXPECT_EQ(sOut.un8StopBits, s.sOut.un8StopBits);
        EXPECT_EQ(sOut.un8Extra, s.sOut.un8Extra);
    }
}

TEST_F(SrhTest, LineSettingsParser)
{
    // This table lists parity before the data bits, as the text does, while the initialisers of
    // the result record put data bits first. Lower-case letters count like capitals, an unlisted
    // letter such as M still parses as SRH_PARITY_OTHER, and text with a missing or non-numeric
    // baud part, or without the later fields, is refused.
    struct CASE
    {
        const char* pacText; // input
        bool bOk;            // parsed
        uint32_t un32Baud;   // baud
        uint8_t un8Parity;   // parity code
        uint8_t un8Data;     // data bits
        uint8_t un8Stop;     // stop bits
    } asCases[] = {
        {"115200,N,8,1", true, 115200, SRH_PARITY_NONE, 8, 1},
        {"57600,n,8,1", true, 57600, SRH_PARITY_NONE, 8, 1},
        {"9600,E,7,2", true, 9600, SRH_PARITY_EVEN, 7, 2},
        {"9600,O,7,1", true, 9600, SRH_PARITY_ODD, 7, 1},
        {"9600,M,8,1", true, 9600, SRH_PARITY_OTHER, 8, 1},
        {"1843200,N,8,1", true, 1843200, SRH_PARITY_NONE, 8, 1},
        {"115200", false, 0, 0, 0, 0},
        {"", false, 0, 0, 0, 0},
        {"fast,N,8,1", false, 0, 0, 0, 0},
        {nullptr, false, 0, 0, 0, 0},
    };
    for (const CASE& s : asCases)
    {
        SRH_LINE_SETTINGS_STRUCT sOut = {};
        EXPECT_EQ(SRH_bParseLineSettings(s.pacText, &sOut), s.bOk) << (s.pacText ? s.pacText : "(null)");
        // The record is compared for accepted text only; the test makes no promise about its
        // content after a refusal.
        if (s.bOk)
        {
            EXPECT_EQ(sOut.un32Baud, s.un32Baud);
            EXPECT_EQ(sOut.un8Parity, s.un8Parity);
            EXPECT_EQ(sOut.un8DataBits, s.un8Data);
            EXPECT_EQ(sOut.un8StopBits, s.un8Stop);
        }
    }
}

TEST_F(SrhTest, PrintWritesTheSummary)
{
    vRegister(sWideBoard());
    OSAL_FILE_OBJECT hFile = hOpen("discovery");
    ASSERT_NE(hFile, nullptr);
    // Must be a writable array, because mkstemp replaces the six X characters in place. It also
    // creates and opens the file; that descriptor is closed, since the OSAL opens the file again
    // by its path.
    char acPath[] = "/tmp/srh_printXXXXXX";
    const int iFd = mkstemp(acPath);
    ASSERT_GE(iFd, 0);
    close(iFd);
    OSAL_FILE_OBJECT hOut = OSAL_hFopen(acPath, "w");
    ASSERT_NE(hOut, nullptr);
    const std::string sExpected = "[SRH]\n\tNumSRMs: 2\n[END SRH]\n";
    // The control returns the number of characters written, here 6 + 12 + 10 = 28 for the three
    // lines.
    EXPECT_EQ(OSAL_iIoctl(hFile, SRH_IOCTL_PRINT, hOut), static_cast<int>(sExpected.size()));
    // The output is closed before it is read back, so that buffered text has reached the file.
    ASSERT_EQ(OSAL_iFclose(hOut), 0);
    char acRead[64] = {};
    FILE* pFile = fopen(acPath, "r");
    ASSERT_NE(pFile, nullptr);
    // Up to 63 bytes are read, more than the 28 expected, so surplus output would make the
    // comparison fail.
    const size_t tRead = fread(acRead, 1, sizeof(acRead) - 1, pFile);
    fclose(pFile);
    unlink(acPath);
    EXPECT_EQ(std::string(acRead, tRead), sExpected);
    // The cast gives the variadic argument the handle type the control expects.
    EXPECT_EQ(OSAL_iIoctl(hFile, SRH_IOCTL_PRINT, static_cast<OSAL_FILE_OBJECT>(nullptr)),
              SRH_RESULT_NOT_FOUND);
}

// ---------------------------------------------------------------------------------------------
// Sub-devices and pass-through
// ---------------------------------------------------------------------------------------------

TEST_F(SrhTest, SubDeviceOpens)
{
    vRegister(sWideBoard());
    // "vqr:" and "ssp:" are followed by a unit name with its own colon, and "sdtp:" by a decoder
    // name. For example, "ssp:srm2:" leads to unit "srm2:" and hands its text "230400,o,8,1"
    // unchanged to the port, while "sdtp:Data" uses the text from ksDataPort.
    struct CASE
    {
        const char* pacSelector; // open mode
        bool bOpens;             // whether it opens
        const char* pacPortMode; // the mode the port saw, or null when no port is opened
    } asCases[] = {
        {"discovery", true, nullptr},
        {"vqr:srm:", true, "115200,N,8,1"},
        {"ssp:srm2:", true, "230400,o,8,1"},
        {"sdtp:Data", true, "57600,e,7,2"},
        {"sdtp:Traffic", false, nullptr}, // no port record
        {"sdtp:Video", false, nullptr},
        {"vqr:nope:", false, nullptr},
        {"vqr:", false, nullptr},
        {"serial", false, nullptr},
        {"", false, nullptr},
    };
    for (const CASE& s : asCases)
    {
        gsPort = PORT_STATE{};
        OSAL_FILE_OBJECT hFile = hOpen(s.pacSelector);
        EXPECT_EQ(hFile != nullptr, s.bOpens) << s.pacSelector;
        if (s.pacPortMode != nullptr)
        {
            ASSERT_EQ(gsPort.asModes.size(), 1u) << s.pacSelector;
            EXPECT_EQ(gsPort.asModes[0], s.pacPortMode);
        }
        else
        {
            // Holds for "discovery", which needs no port, and for refused selectors, which must
            // not have opened one on the way.
            EXPECT_TRUE(gsPort.asModes.empty()) << s.pacSelector;
        }
        if (hFile != nullptr)
        {
            // Closing within the loop also means that the next case starts with no handle open.
            vClose(hFile);
            EXPECT_EQ(gsPort.iOpen, 0) << s.pacSelector << ": closing the sub-device closes its port";
        }
    }
}

TEST_F(SrhTest, DiscoveryValueOutOfRangeRefusesEveryOpen)
{
    // Together with the second loop this pins both edges: 0 and 34 are refused, 1 and 33 are
    // accepted. Registration itself still succeeds; the opens fail.
    for (uint8_t un8Value : {uint8_t{0}, uint8_t{34}, uint8_t{255}})
    {
        vRegister(sBoard(un8Value));
        EXPECT_EQ(hOpen("discovery"), nullptr) << int{un8Value};
        // A link selector that would work on a valid board is tried too, so the refusal is not
        // tied to the discovery sub-device.
        EXPECT_EQ(hOpen("vqr:srm:"), nullptr) << int{un8Value};
        ASSERT_TRUE(OSAL_bDeviceUnregister(kpacDevice));
    }
    for (uint8_t un8Value : {uint8_t{1}, uint8_t{33}})
    {
        vRegister(sBoard(un8Value));
        OSAL_FILE_OBJECT hFile = hOpen("discovery");
        ASSERT_NE(hFile, nullptr) << int{un8Value};
        uint8_t un8Out = 0;
        EXPECT_EQ(OSAL_iIoctl(hFile, SRH_IOCTL_DISCOVERY, &un8Out), 0);
        EXPECT_EQ(un8Out, un8Value);
        vClose(hFile);
        ASSERT_TRUE(OSAL_bDeviceUnregister(kpacDevice));
    }
}

TEST_F(SrhTest, DiscoveryTransfersMoveNothing)
{
    vRegister(sBoard());
    OSAL_FILE_OBJECT hFile = hOpen("discovery");
    ASSERT_NE(hFile, nullptr);
    uint8_t aun8[4] = {1, 2, 3, 4};
    // The discovery sub-device has no port below it, so both directions report 0 elements, and the
    // buffer keeps its first byte.
    EXPECT_EQ(OSAL_tFread(aun8, 1, sizeof(aun8), hFile), 0u);
    EXPECT_EQ(OSAL_tFwrite(aun8, 1, sizeof(aun8), hFile), 0u);
    EXPECT_EQ(aun8[0], 1);
}

TEST_F(SrhTest, LinkSubDeviceTransfersReachThePort)
{
    vRegister(sBoard());
    OSAL_FILE_OBJECT hFile = hOpen("vqr:srm:");
    ASSERT_NE(hFile, nullptr);
    uint8_t aun8[3] = {};
    EXPECT_EQ(OSAL_tFread(aun8, 1, sizeof(aun8), hFile), 3u);
    // The last byte is checked, so the whole length must have been passed down to the port's read.
    EXPECT_EQ(aun8[2], 0x5a);
    EXPECT_EQ(OSAL_tFwrite(aun8, 1, sizeof(aun8), hFile), 3u);
}

TEST_F(SrhTest, ControlsOutsideTheDriversRangeGoToThePort)
{
    vRegister(sBoard());
    // Two handles on the same driver, one with a port and one without, so each foreign control can
    // be tried on both.
    OSAL_FILE_OBJECT hLink = hOpen("vqr:srm:");
    OSAL_FILE_OBJECT hDiscovery = hOpen("discovery");
    ASSERT_NE(hLink, nullptr);
    ASSERT_NE(hDiscovery, nullptr);
    // The values directly next to SRH_IOCTL_FIRST and SRH_IOCTL_LAST, and these two themselves,
    // fix the range as inclusive at both ends.
    struct CASE
    {
        int32_t n32Code; // control
        bool bPassed;    // reaches the port
    } asCases[] = {
        {1283, true},                   // the serial driver's baud control
        {1289, true},                   // the serial driver's line control
        {SRH_IOCTL_FIRST - 1, true},    // just below
        {SRH_IOCTL_LAST + 1, true},     // just above
        {0x7fff, true},                 // far above
        {SRH_IOCTL_FIRST, false},       // the driver's own
        {SRH_IOCTL_UNIT_EXISTS, false}, // the driver's own
        {SRH_IOCTL_LAST, false},        // the driver's own
    };
    for (const CASE& s : asCases)
    {
        // Emptied for each case, since the checks below expect either exactly one code or none.
        gsPort.an32Codes.clear();
        const int iResult = OSAL_iIoctl(hLink, s.n32Code, s.bPassed ? 4242 : 0);
        if (s.bPassed)
        {
            EXPECT_EQ(iResult, 77) << s.n32Code;
            ASSERT_EQ(gsPort.an32Codes.size(), 1u) << s.n32Code;
            EXPECT_EQ(gsPort.an32Codes[0], s.n32Code);
            EXPECT_EQ(gsPort.iLastArg, 4242) << s.n32Code << ": the arguments follow the code";
            EXPECT_EQ(OSAL_iIoctl(hDiscovery, s.n32Code, 4242), SRH_RESULT_NOT_FOUND)
                << s.n32Code << ": without a port nothing takes the control";
        }
        else
        {
            // For the driver's own codes the result is not compared; what counts here is that the
            // port saw nothing.
            EXPECT_TRUE(gsPort.an32Codes.empty()) << s.n32Code;
        }
    }
}

} // namespace
