// Test support for the wiring tests: the library started in a temporary directory, the module
// unit and the MODULE with the library's own radio glue brought up against the module simulator
// over a pseudo-terminal.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "link/test_srm_support.h"
#include "link/test_startup_support.h"

namespace wiring_test
{

using srm_test::bWaitFor;

// Static storage, because the module description in SimFixture keeps a pointer to this table. The
// name is the one vModuleReady passes to MODULE_hGet.
inline constexpr SRH_DECODER_DESC_STRUCT kasDecoders[] = {{"Audio", 0, 1, nullptr}};

// The payloads of the frames the host sent with one opcode.
inline std::vector<std::vector<uint8_t>> aFromHost(SIM_OBJECT* hSim, uint16_t un16Opcode)
{
    std::vector<std::vector<uint8_t>> aPayloads;
    // The log's order is kept, so a caller can note the count before a step and read only what
    // came after it. Each payload still starts with the two opcode bytes and the transaction id;
    // command fields begin at offset 3.
    for (const SIM_LOG_ENTRY_STRUCT& rEntry : SIM_vLog(hSim))
    {
        if (rEntry.eDirection == SIM_DIR_FROM_HOST && rEntry.un16Opcode == un16Opcode)
        {
            aPayloads.push_back(rEntry.payload);
        }
    }
    return aPayloads;
}

// Builds the stack from the bottom up in SetUp: simulator, serial port on its pseudo-terminal,
// unit device on that port, then the library. TearDown takes it down in the opposite order.
// Bringing up the unit and the MODULE is left to the test, which calls vModuleReady.
class SimFixture : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(kernel_test::bOsalStart());
        ASSERT_FALSE(m_oDir.sPath().empty());
        ASSERT_TRUE(OSAL_bFileSystemSetTempPath(m_oDir.sPath().c_str()));
        startup_test::gsModule.sResetPath = m_oDir.sFile("reset");
        startup_test::gsModule.sPowerPath = m_oDir.sFile("power");
        // Both files hold one zero byte before the simulator is given their paths. The explicit
        // length matters: a plain "\0" literal would convert to an empty string.
        for (const std::string& sPath :
             {startup_test::gsModule.sResetPath, startup_test::gsModule.sPowerPath})
        {
            ASSERT_TRUE(cfg_test::bWriteFile(sPath, std::string(1, '\0')));
        }
        SIM_CONFIG_STRUCT sConfig;
        sConfig.resetGpioPath = startup_test::gsModule.sResetPath;
        sConfig.powerGpioPath = startup_test::gsModule.sPowerPath;
        sConfig.un32IndicationResendMs = m_un32IndicationResendMs;
        // Runs after the defaults are filled in and before the simulator is created, so an
        // override has the last word on every setting.
        vConfigureSim(sConfig);
        m_hSim = SIM_hCreate(sConfig);
        ASSERT_NE(m_hSim, nullptr);
        const std::string sSlave = SIM_pcSlavePath(m_hSim);
        // The path exists only once the simulator does. The size counts the terminating null: a
        // path of 10 characters registers 11 bytes.
        ASSERT_EQ(OSAL_n32DeviceRegister(startup_test::kacPort, &OSAL_sSerialDriver, sSlave.c_str(),
                                         sSlave.size() + 1),
                  0);
        m_sModule.un16Index = 0;
        std::memcpy(m_sModule.aun8Config, startup_test::kaun8BoardConfig, SRH_CONFIG_RECORD_SIZE);
        m_sModule.un32DecoderCount = 1;
        m_sModule.pasDecoders = kasDecoders;
        m_sUnit.pacName = startup_test::kacUnit;
        m_sUnit.sHooks = {startup_test::vPowerOn, startup_test::vPowerOff, nullptr,
                          startup_test::vAfterOn, startup_test::vAfterOff, nullptr,
                          startup_test::vResetOn, startup_test::vResetOff, nullptr};
        m_sUnit.un8ModuleCount = 1;
        // The descriptions are chained by pointers into this fixture, so these members must stay
        // in place until TearDown unregisters the device.
        m_sUnit.pasModules = &m_sModule;
        m_sUnit.pacPort = startup_test::kacPort;
        m_sUnit.pacLineSettings = "115200,N,8,1";
        m_sInit = {1, &m_sUnit, 7};
        ASSERT_EQ(
            OSAL_n32DeviceRegister(startup_test::kacDevice, &SRH_DEVICE_DRIVER, &m_sInit, sizeof(m_sInit)),
            0);
        MODULE_vSetRadioOperations(nullptr); // the library's own glue
        ASSERT_EQ(KRA_eInitialize(m_oDir.sFile("data").c_str(), nullptr, nullptr, nullptr),
                  KRA_RETURN_CODE_SUCCESS);
    }
    void TearDown() override
    {
        // Null when the test never got a unit or has already released it. The release completes
        // later, so the library is stopped only after the handle has turned invalid.
        if (m_hSrm != nullptr)
        {
            SRM_vRelease(m_hSrm);
            EXPECT_TRUE(bWaitFor([&] { return KRAO_bValid(m_hSrm) == FALSE; }, 20000));
        }
        (void)KRA_eUninitialize();
        EXPECT_TRUE(OSAL_bDeviceUnregister(startup_test::kacDevice));
        EXPECT_TRUE(OSAL_bDeviceUnregister(startup_test::kacPort));
        SIM_vDestroy(m_hSim);
    }

    // The unit and its MODULE, ready over the pseudo-terminal.
    void vModuleReady()
    {
        m_hSrm = SRM_hGet(startup_test::kacDevice, startup_test::kacUnit, 0xFFFFFFFF, nullptr, nullptr);
        ASSERT_NE(m_hSrm, nullptr);
        ASSERT_TRUE(bWaitFor([&] { return SRM_eState(m_hSrm) == SRM_STATE_READY; }));
        // Asked for only after the unit reports ready.
        m_hModule = MODULE_hGet(m_hSrm, "Audio", 0xFFFFFFFF, nullptr, nullptr);
        ASSERT_NE(m_hModule, nullptr);
        ASSERT_TRUE(bWaitFor([&] { return MODULE_eState(m_hModule) == MODULE_STATE_READY; }, 20000))
            << "state " << MODULE_eState(m_hModule) << " error " << MODULE_eErrorCode(m_hModule);
    }

    // A test's own simulator settings, made before the simulator starts.
    virtual void vConfigureSim(SIM_CONFIG_STRUCT& rConfig) { (void)rConfig; }

    uint32_t m_un32IndicationResendMs = 0; // the simulator resends unconfirmed indications (0 never)
    cfg_test::TempDir m_oDir;
    SIM_OBJECT* m_hSim = nullptr;
    SRH_MODULE_DESC_STRUCT m_sModule = {};
    SRH_UNIT_DESC_STRUCT m_sUnit = {};
    SRH_INIT_STRUCT m_sInit = {};
    // A test that releases this itself must set it to null, or TearDown releases it a second time.
    SRM_OBJECT m_hSrm = nullptr;
    // Obtained through m_hSrm; the fixture releases only that one.
    MODULE_OBJECT m_hModule = nullptr;
};

} // namespace wiring_test
