// Test helper: the start-up machine under test with a stand-in MODULE that feeds it its events,
// shared by the quick and the real-time start-up tests.
#pragma once

#include "test_startup_support.h"

namespace startup_test
{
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

} // namespace
} // namespace startup_test
