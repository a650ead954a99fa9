// Data services end to end: the library started in a temporary directory, the module unit and
// the MODULE with the library's own radio glue brought up against the module simulator over a
// pseudo-terminal, and a data service registered for one DSI on the same radio-hardware device.
// The manager asks the module to monitor the DSI (0x0500 start), the module's DSI status
// indication reaches the manager's demultiplexer, which passes the announced DMI (0x0501), and
// an access unit the module sends on the data connection for that DMI arrives byte-exact in the
// service's callback on "DSM".
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "data/demux.h"
#include "data/dsm.h"
#include "data/dsm_service.h"
#include "link/test_wiring_support.h"
#include "osal/osal_buffer.h"

namespace
{

using wiring_test::aFromHost;
using wiring_test::bWaitFor;

inline constexpr uint16_t kDsi = 0x0123;      // the service's DSI
inline constexpr uint16_t kDmi = 0x0456;      // the DMI the module announces for it
inline constexpr uint16_t kDataOpcode = 0x00; // opcode of a data payload (the host ignores it)
inline constexpr uint8_t kWholeAu = 1;        // mark: the payload is a complete access unit
inline constexpr uint8_t kDataKind = VQR_KIND_DATA;
inline constexpr uint8_t kDsiReady = 0; // DSI status READY

// What the service's callback saw on "DSM".
struct ServiceSeen
{
    std::mutex m;
    std::vector<uint32_t> aun32States;              // new states in order
    std::vector<std::vector<uint8_t>> aAccessUnits; // access units in order
    std::atomic<bool> bOnDsm{true};                 // every call came on "DSM"

    static void vCallback(DATA_MANAGER_STRUCT*, uint32_t un32Event, void* pvData, void* pvUser)
    {
        // The user value is the service's handle, whose private area holds the record.
        ServiceSeen* psSeen = nullptr;
        std::memcpy(&psSeen, pvUser, sizeof(psSeen));
        if (DATA_bOnDsmTask() != TRUE)
        {
            psSeen->bOnDsm.store(false);
        }
        std::lock_guard<std::mutex> oLock(psSeen->m);
        if (un32Event == DATA_EVENT_STATE && pvData != nullptr)
        {
            psSeen->aun32States.push_back(static_cast<DATA_STATE_CHANGE_STRUCT*>(pvData)->un32New);
        }
        else if (un32Event == DATA_EVENT_PAYLOAD && pvData != nullptr)
        {
            auto hBuffer = static_cast<OSAL_BUFFER_OBJECT>(pvData);
            std::vector<uint8_t> aun8(OSAL_tBufferGetSize(hBuffer));
            const size_t tRead = OSAL_tBufferPeek(hBuffer, aun8.data(), aun8.size(), 0);
            aun8.resize(tRead);
            psSeen->aAccessUnits.push_back(aun8);
            DATA_vFreePayload(hBuffer);
        }
    }
    bool bState(uint32_t un32State)
    {
        std::lock_guard<std::mutex> oLock(m);
        for (uint32_t un32 : aun32States)
        {
            if (un32 == un32State)
            {
                return true;
            }
        }
        return false;
    }
    size_t tAccessUnits()
    {
        std::lock_guard<std::mutex> oLock(m);
        return aAccessUnits.size();
    }
};

class DataWiringTest : public wiring_test::SimFixture
{
  protected:
    void TearDown() override
    {
        if (m_hService != nullptr)
        {
            (void)DATA_bRemoveService(m_hService);
            (void)bWaitFor([&] { return m_oSeen.bState(DATA_STATE_STOPPED); }, 5000);
        }
        SimFixture::TearDown();
    }

    // A service for kDsi on the unit's device, started.
    void vServiceStarted()
    {
        DATA_REGISTRATION_STRUCT sRecord;
        ASSERT_NE(DATA_hInitRegistration(&sRecord), nullptr);
        sRecord.pacDeviceName = startup_test::kacDevice;
        sRecord.pacServiceName = "WiringTest";
        sRecord.tDsi = kDsi;
        sRecord.bNeedsTime = 0;
        sRecord.un32EventMask = DATA_EVENT_STATE | DATA_EVENT_PAYLOAD;
        sRecord.vEventCallback = ServiceSeen::vCallback;
        sRecord.un32PrivateSize = sizeof(ServiceSeen*);
        m_hService = DATA_hCreateService(&sRecord);
        ASSERT_NE(m_hService, nullptr);
        ServiceSeen* psSeen = &m_oSeen;
        std::memcpy(m_hService, &psSeen, sizeof(psSeen));
        ASSERT_TRUE(DATA_bStart(m_hService));
    }

    // The module's DSI status for kDsi with one DMI.
    bool bSendDsiStatus(uint8_t un8State)
    {
        SIM_INDICATION_STRUCT sIndication;
        sIndication.un16Code = RDS_IND_DSI_STATUS;
        sIndication.un8Status = 0;
        sIndication.body = {static_cast<uint8_t>(kDsi >> 8), static_cast<uint8_t>(kDsi & 0xFF), un8State, 1,
                            static_cast<uint8_t>(kDmi >> 8), static_cast<uint8_t>(kDmi & 0xFF)};
        return SIM_bSendIndication(m_hSim, sIndication);
    }

    // One data frame for kDmi: opcode, ignored byte, mark, DMI, two discarded bytes, the data.
    bool bSendData(const std::vector<uint8_t>& aun8Data)
    {
        const uint8_t aun8Head[] = {0,
                                    kDataOpcode,
                                    0,
                                    kWholeAu,
                                    static_cast<uint8_t>(kDmi >> 8),
                                    static_cast<uint8_t>(kDmi & 0xFF),
                                    0xEE,
                                    0xEE};
        std::vector<uint8_t> aun8Payload(sizeof(aun8Head) + aun8Data.size());
        std::memcpy(aun8Payload.data(), aun8Head, sizeof(aun8Head));
        std::memcpy(aun8Payload.data() + sizeof(aun8Head), aun8Data.data(), aun8Data.size());
        return SIM_bSendFrame(m_hSim, kDataKind, aun8Payload);
    }

    DATA_SERVICE_OBJECT m_hService = nullptr;
    ServiceSeen m_oSeen;
};

TEST_F(DataWiringTest, AccessUnitReachesTheServiceAfterTheDsiStatus)
{
    vModuleReady();
    vServiceStarted();

    // The manager asks the module to monitor the DSI: {opcode, transaction id, start, DSI}.
    ASSERT_TRUE(SIM_bWaitForFrames(m_hSim, SIM_DIR_FROM_HOST, RDS_CMD_MONITOR_DSI, 1, 10000));
    const std::vector<std::vector<uint8_t>> aMonitor = aFromHost(m_hSim, RDS_CMD_MONITOR_DSI);
    ASSERT_EQ(aMonitor.size(), 1u);
    ASSERT_EQ(aMonitor[0].size(), 6u);
    EXPECT_EQ(aMonitor[0][0], 0x05);
    EXPECT_EQ(aMonitor[0][1], 0x00);
    EXPECT_EQ(aMonitor[0][3], RDS_MONITOR_START);
    EXPECT_EQ(aMonitor[0][4], kDsi >> 8);
    EXPECT_EQ(aMonitor[0][5], kDsi & 0xFF);

    // The DSI status reaches the demultiplexer: the service becomes ready and the announced DMI
    // is passed with the filter command {opcode, tid, 0, DSI, count 1, DMI}.
    ASSERT_TRUE(bSendDsiStatus(kDsiReady));
    ASSERT_TRUE(bWaitFor([&] { return m_oSeen.bState(DATA_STATE_READY); }, 10000));
    ASSERT_TRUE(SIM_bWaitForFrames(m_hSim, SIM_DIR_FROM_HOST, RDS_CMD_DMI_FILTER, 1, 10000));
    const std::vector<std::vector<uint8_t>> aFilter = aFromHost(m_hSim, RDS_CMD_DMI_FILTER);
    ASSERT_FALSE(aFilter.empty());
    const std::vector<uint8_t> aun8ExpectedFilter = {
        0x05, 0x01,      aFilter.back()[2], RDS_DMI_FILTER_OPERATION, kDsi >> 8, kDsi & 0xFF,
        1,    kDmi >> 8, kDmi & 0xFF};
    EXPECT_EQ(aFilter.back(), aun8ExpectedFilter);

    // An access unit for that DMI arrives byte-exact on "DSM".
    const std::vector<uint8_t> aun8Au = {0x00, 0x01, 0x7F, 0x80, 0xFF, 0xDE, 0xC6, 0x42, 0x10, 0x00};
    ASSERT_TRUE(bSendData(aun8Au));
    ASSERT_TRUE(bWaitFor([&] { return m_oSeen.tAccessUnits() >= 1; }, 10000));
    {
        std::lock_guard<std::mutex> oLock(m_oSeen.m);
        EXPECT_EQ(m_oSeen.aAccessUnits.front(), aun8Au);
    }
    EXPECT_TRUE(m_oSeen.bOnDsm.load());
    EXPECT_TRUE(SIM_vProblems(m_hSim).empty());
}

} // namespace
