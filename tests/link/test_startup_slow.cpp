// The link's start-up against a module that never answers: the rounds of power-up and link start
// and the give-up, in real time (about 40 s).
#include <algorithm>

#include "test_startup_support.h"

using namespace startup_test;

namespace
{

VQR_FSM_OBJECT ghFsm = nullptr;             // the machine under test (the stand-in's radio context)
std::atomic<bool> gbIdentityPosted{false};  // the first identity indication was passed on
std::atomic<bool> gbRefuseFsmEvents{false}; // events 58 are dropped (the machine stands still)

// The stand-in MODULE with the radio glue's part for the machine: events 58 go to the machine,
// the configuration, identity and power-off indications become its events, 59 is counted.
void vFsmEvents(KRA_OBJECT, KRAE_EVENT_STRUCT* psEvent)
{
    void* pvPayload = nullptr;
    const uint32_t un32Type = KRAE_eGetEvent(psEvent, &pvPayload);
    if (un32Type == KRAE_EVENT_TYPE_FSM_STEP)
    {
        VQR_FSM_EVENT_STRUCT sStep = {};
        std::memcpy(&sStep, pvPayload, sizeof(sStep));
        if (!gbRefuseFsmEvents.load())
        {
            (void)VQR_bFsmHandleEvent(ghFsm, &sStep);
        }
    }
    else if (un32Type == KRAE_EVENT_TYPE_MODULE_INDICATION)
    {
        VQR_INDICATION_EVENT_STRUCT sIndication = {};
        std::memcpy(&sIndication, pvPayload, sizeof(sIndication));
        const VQR_INDICATION_RECORD_STRUCT* psRecord = sIndication.psRecord;
        if (psRecord->un16Code == VQR_CMD_MODULE_CONFIG)
        {
            if (psRecord->un8Status == 0)
            {
                (void)VQR_bFsmConfigurationSeen(ghFsm);
            }
            else
            {
                (void)VQR_bFsmError(ghFsm, VQR_FSM_ERROR_DEVICE);
            }
        }
        else if (psRecord->un16Code == SIM_CODE_IDENTITY && psRecord->un8Status == 0 &&
                 !gbIdentityPosted.exchange(true))
        {
            (void)VQR_bFsmIdentitySeen(ghFsm);
        }
        else if (psRecord->un16Code == VQR_CMD_POWER_MODE && psRecord->un8Status == 0)
        {
            (void)VQR_bFsmPowerOffDone(ghFsm, 1);
        }
        VQR_vIndicationRelease(sIndication.psRecord);
    }
    else if (un32Type == KRAE_EVENT_TYPE_FSM_STOPPED)
    {
        gsModule.iStopped.fetch_add(1);
    }
}

class FsmTest : public StartupTest
{
  protected:
    void vStart(const SIM_CONFIG_STRUCT& rConfig, const std::string& sLine = "115200,N,8,1",
                const uint8_t* pun8Config = kaun8BoardConfig)
    {
        gbIdentityPosted = false;
        gbRefuseFsmEvents = false;
        gsModule.tnEvents = vFsmEvents;
        vSetUp(rConfig, sLine, pun8Config);
        vOpenAndPower();
    }

    // Creates the machine; TRUE when it was made.
    bool bCreate()
    {
        m_hControl = nullptr;
        ghFsm = VQR_hFsmCreate(kacUnit, m_hDevice, gsModule.hObject, 0, &m_hControl);
        return ghFsm != nullptr;
    }

    bool bReady(int iMs = 8000)
    {
        return bDispatchUntil([] { return gsModule.iReady.load() > 0; }, iMs);
    }

    void vTearDownUser() override
    {
        VQR_vFsmDestroy(ghFsm);
        ghFsm = nullptr;
    }

    STI_CONNECTION_OBJECT m_hControl = nullptr;
};

TEST_F(FsmTest, SilentModuleGivesUpAfterFourRoundsWithError14)
{
    // The algorithm re-powers while fewer than three tries were made and gives up at the next
    // expiry: the first power-up and three more, each round 10000 ms.
    SIM_CONFIG_STRUCT sConfig;
    SIM_FAULT_STRUCT sSilent;
    sSilent.eDirection = SIM_DIR_TO_HOST;
    sSilent.un32Index = 0;
    sSilent.eKind = SIM_FAULT_SILENCE;
    sConfig.faults.push_back(sSilent);
    vStart(sConfig);
    ASSERT_TRUE(bCreate());
    const auto tStart = std::chrono::steady_clock::now();
    ASSERT_TRUE(bDispatchUntil([] { return !an32Errors().empty(); }, 60000));
    const auto tMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - tStart)
            .count();
    EXPECT_GE(tMs, 39000);
    EXPECT_LE(tMs, 50000);
    EXPECT_EQ(an32Errors(), (std::vector<int32_t>{14}));
    EXPECT_EQ(VQR_un8FsmState(ghFsm), VQR_FSM_STATE_ERROR);
    const std::vector<Hook> aeSeen = aeHooks();
    EXPECT_EQ(std::count(aeSeen.begin(), aeSeen.end(), HOOK_RESET_OFF), 4) << "four reset pulses";
    // Link starts go on back to back, each at 57600, seq 0.
    const auto asStarts = asHostFrames(m_hSim, VQR_OPCODE_LINK_START);
    EXPECT_GE(asStarts.size(), 20u);
    for (const SIM_LOG_ENTRY_STRUCT& rStart : asStarts)
    {
        EXPECT_EQ(rStart.un32LineSpeed, 57600u);
    }
    EXPECT_EQ(gsModule.iReady.load(), 0);
}

} // namespace
