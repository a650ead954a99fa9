// Result lists end to end: the library, the module unit and the MODULE brought up against the
// module simulator over a pseudo-terminal, and a data service with result-list support for one
// DSI. The module's DSI status makes the service READY; the application's list reaches the
// service as a target-change record on "DSM"; every access unit the simulator sends carries
// entry keys, which the service adds to the list; the application's iterate reports the entries
// new, then unchanged.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

#include "core/distance.h"
#include "core/location.h"
#include "core/test_location_support.h"
#include "data/de.h"
#include "data/demux.h"
#include "data/dsm.h"
#include "data/dsm_dsrl.h"
#include "data/dsm_service.h"
#include "data/dsrl.h"
#include "link/test_wiring_support.h"
#include "osal/osal_buffer.h"

namespace
{

using wiring_test::bWaitFor;

inline constexpr uint16_t kDsi = 0x0321;      // the service's DSI
inline constexpr uint16_t kDmi = 0x0654;      // the DMI the module announces for it
inline constexpr uint16_t kDataOpcode = 0x00; // opcode of a data payload (the host ignores it)
inline constexpr uint8_t kWholeAu = 1;        // mark: the payload is a complete access unit
inline constexpr uint8_t kDsiReady = 0;       // DSI status READY

// The service's side: the list it was given and the entries it made from access units.
struct ServiceSide
{
    std::mutex m;
    std::vector<uint32_t> aun32States;       // new states in order
    std::vector<uint32_t> aun32Actions;      // target-change records in order
    std::vector<DE_OBJECT> ahEntries;        // entries made, destroyed at the end
    std::atomic<DSRL_OBJECT> hList{nullptr}; // the list handed over by the create
    std::atomic<uint32_t> un32Added{0};      // entries in the list once it was READY again
    std::atomic<bool> bOnDsm{true};          // every call came on "DSM"

    // An access unit: one entry per byte, the byte its key; added while the list is UPDATING.
    void vAddEntries(OSAL_BUFFER_OBJECT hBuffer)
    {
        std::vector<uint8_t> aun8Keys(OSAL_tBufferGetSize(hBuffer));
        aun8Keys.resize(OSAL_tBufferPeek(hBuffer, aun8Keys.data(), aun8Keys.size(), 0));
        DSRL_OBJECT hTarget = hList.load();
        if (hTarget == nullptr)
        {
            return;
        }
        DSRL_vSetState(hTarget, DSRL_STATE_UPDATING);
        for (const uint8_t un8Key : aun8Keys)
        {
            DE_OBJECT hEntry = DE_hCreate("WiringEntry", DE_TYPE_THEATER, sizeof(int), 0, nullptr, 0);
            if (hEntry == nullptr)
            {
                continue;
            }
            *static_cast<int*>(hEntry) = un8Key;
            {
                std::lock_guard<std::mutex> oLock(m);
                ahEntries.push_back(hEntry);
            }
            if (DSRL_eAddEntry(hTarget, hEntry) == 0)
            {
                ++un32Added;
            }
        }
        DSRL_vSetState(hTarget, DSRL_STATE_READY);
    }

    static void vCallback(DATA_MANAGER_STRUCT*, uint32_t un32Event, void* pvData, void* pvUser)
    {
        ServiceSide* psSide = nullptr;
        std::memcpy(&psSide, pvUser, sizeof(psSide));
        if (DATA_bOnDsmTask() != TRUE)
        {
            psSide->bOnDsm.store(false);
        }
        if (un32Event == DATA_EVENT_STATE && pvData != nullptr)
        {
            std::lock_guard<std::mutex> oLock(psSide->m);
            psSide->aun32States.push_back(static_cast<DATA_STATE_CHANGE_STRUCT*>(pvData)->un32New);
        }
        else if (un32Event == DATA_EVENT_PAYLOAD && pvData != nullptr)
        {
            auto hBuffer = static_cast<OSAL_BUFFER_OBJECT>(pvData);
            psSide->vAddEntries(hBuffer);
            DATA_vFreePayload(hBuffer);
        }
        else if (un32Event == DATA_EVENT_DSRL && pvData != nullptr)
        {
            auto* psArgs = static_cast<DSRL_TARGET_ARGS_STRUCT*>(pvData);
            {
                std::lock_guard<std::mutex> oLock(psSide->m);
                psSide->aun32Actions.push_back(psArgs->eAction);
            }
            if (psArgs->eAction == DSRL_ACTION_CREATE)
            {
                // Nothing known yet: an empty list, ready for the application.
                DSRL_vSetState(psArgs->hList, DSRL_STATE_READY);
                psSide->hList.store(psArgs->hList);
            }
            else if (psArgs->eAction == DSRL_ACTION_DESTROY)
            {
                psSide->hList.store(nullptr);
                DSRL_vDestroyNow(psArgs->hList);
            }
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
    std::vector<uint32_t> aun32SeenActions()
    {
        std::lock_guard<std::mutex> oLock(m);
        return aun32Actions;
    }
};

// One iterate report.
struct Report
{
    uint32_t un32Sequence;          // the entry's sequence number
    DSRL_ENTRY_STATUS_ENUM eStatus; // new, changed, unchanged, removed
    int iKey;                       // -1 without entry
};

BOOLEAN bCollect(DSRL_OBJECT, uint32_t un32Sequence, DSRL_ENTRY_STATUS_ENUM eStatus, DE_OBJECT hEntry,
                 void* pvArg)
{
    static_cast<std::vector<Report>*>(pvArg)->push_back(
        {un32Sequence, eStatus, hEntry != nullptr ? *static_cast<int*>(hEntry) : -1});
    return TRUE;
}

int16_t n16ByKey(DSRL_OBJECT, DE_OBJECT hA, DE_OBJECT hB, void*)
{
    const int iA = *static_cast<int*>(hA);
    const int iB = *static_cast<int*>(hB);
    return static_cast<int16_t>(iA < iB ? -1 : (iA > iB ? 1 : 0));
}

class DsrlWiringTest : public wiring_test::SimFixture
{
  protected:
    void TearDown() override
    {
        if (m_hService != nullptr)
        {
            (void)DATA_bRemoveService(m_hService);
            (void)bWaitFor([&] { return m_oSide.bState(DATA_STATE_STOPPED); }, 5000);
        }
        // The service is gone: nothing adds entries any more.
        for (DE_OBJECT hEntry : m_oSide.ahEntries)
        {
            DE_vDestroy(hEntry);
        }
        SimFixture::TearDown();
    }

    // A service for kDsi on the unit's device with result-list support, started.
    void vServiceStarted()
    {
        DATA_REGISTRATION_STRUCT sRecord;
        ASSERT_NE(DATA_hInitRegistration(&sRecord), nullptr);
        sRecord.pacDeviceName = startup_test::kacDevice;
        sRecord.pacServiceName = "DsrlWiring";
        sRecord.tDsi = kDsi;
        sRecord.bNeedsTime = 0;
        sRecord.un32EventMask = DATA_EVENT_STATE | DATA_EVENT_PAYLOAD | DATA_EVENT_DSRL;
        sRecord.vEventCallback = ServiceSide::vCallback;
        sRecord.un32PrivateSize = sizeof(ServiceSide*);
        m_hService = DATA_hCreateService(&sRecord);
        ASSERT_NE(m_hService, nullptr);
        ServiceSide* psSide = &m_oSide;
        std::memcpy(m_hService, &psSide, sizeof(psSide));
        DATA_DSRL_CONFIG_STRUCT sConfig;
        ASSERT_NE(DATA_hInitDsrlConfig(&sConfig), nullptr);
        sConfig.eListType = 3;
        ASSERT_NE(DATA_hCreateDsrlSupport(m_hService, &sConfig), nullptr);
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
        return SIM_bSendFrame(m_hSim, VQR_KIND_DATA, aun8Payload);
    }

    // The application's iterate of the list.
    static std::vector<Report> asIterate(DSRL_OBJECT hList)
    {
        std::vector<Report> asReports;
        EXPECT_EQ(DSRL.eIterate(hList, bCollect, &asReports), KRA_RETURN_CODE_SUCCESS);
        return asReports;
    }

    DATA_SERVICE_OBJECT m_hService = nullptr;
    ServiceSide m_oSide;
};

TEST_F(DsrlWiringTest, EntriesFromAccessUnitsReachTheApplicationsList)
{
    vModuleReady();
    vServiceStarted();

    // READY by the module's DSI status; the DMI filter goes out before any data can flow.
    ASSERT_TRUE(SIM_bWaitForFrames(m_hSim, SIM_DIR_FROM_HOST, RDS_CMD_MONITOR_DSI, 1, 10000));
    ASSERT_TRUE(bSendDsiStatus(kDsiReady));
    ASSERT_TRUE(bWaitFor([&] { return m_oSide.bState(DATA_STATE_READY); }, 10000));
    ASSERT_TRUE(SIM_bWaitForFrames(m_hSim, SIM_DIR_FROM_HOST, RDS_CMD_DMI_FILTER, 1, 10000));

    // The application's list reaches the service as a create (event 0x2000) on "DSM".
    OSAL_FIXED_OBJECT_STRUCT sLat = location_test::sFixed(40);
    OSAL_FIXED_OBJECT_STRUCT sLon = location_test::sFixed(-100);
    DISTANCE_OBJECT hRadius = DISTANCE_hCreate(5, DISTANCE_UNIT_TYPE_MILES);
    LOCATION_OBJECT hTarget = LOCATION_hCreate(&sLat, &sLon, hRadius);
    DISTANCE_vDestroy(hRadius);
    ASSERT_NE(hTarget, nullptr);
    DSRL_TARGET_OBJECT ahTargets[1] = {hTarget};
    DSRL_OBJECT hList =
        DSRL.hCreate(m_hService, ahTargets, 1, 8, n16ByKey, nullptr, nullptr, nullptr, nullptr, nullptr);
    LOCATION_vDestroy(hTarget);
    ASSERT_NE(hList, nullptr);
    ASSERT_TRUE(bWaitFor([&] { return m_oSide.hList.load() == hList; }, 10000));
    EXPECT_EQ(DATA_EVENT_DSRL, 0x2000u);
    EXPECT_EQ(m_oSide.aun32SeenActions(), (std::vector<uint32_t>{DSRL_ACTION_CREATE}));
    ASSERT_TRUE(bWaitFor([&] { return DSRL_eState(hList) == DSRL_STATE_READY; }, 10000));
    EXPECT_TRUE(asIterate(hList).empty());

    // Entries of the first access unit: new, in key order; then unchanged.
    ASSERT_TRUE(bSendData({3, 1, 2}));
    ASSERT_TRUE(bWaitFor(
        [&] { return m_oSide.un32Added.load() == 3 && DSRL_eState(hList) == DSRL_STATE_READY; }, 10000));
    const std::vector<Report> asFirst = asIterate(hList);
    ASSERT_EQ(asFirst.size(), 3u);
    for (size_t i = 0; i < asFirst.size(); ++i)
    {
        EXPECT_EQ(asFirst[i].iKey, static_cast<int>(i + 1));
        EXPECT_EQ(asFirst[i].eStatus, DSRL_ENTRY_STATUS_NEW) << i;
    }
    const std::vector<Report> asSecond = asIterate(hList);
    ASSERT_EQ(asSecond.size(), 3u);
    for (size_t i = 0; i < asSecond.size(); ++i)
    {
        EXPECT_EQ(asSecond[i].eStatus, DSRL_ENTRY_STATUS_UNCHANGED) << i;
        EXPECT_EQ(asSecond[i].un32Sequence, asFirst[i].un32Sequence) << i;
    }

    // A second access unit: only its entry is new.
    ASSERT_TRUE(bSendData({0}));
    ASSERT_TRUE(bWaitFor(
        [&] { return m_oSide.un32Added.load() == 4 && DSRL_eState(hList) == DSRL_STATE_READY; }, 10000));
    const std::vector<Report> asThird = asIterate(hList);
    ASSERT_EQ(asThird.size(), 4u);
    EXPECT_EQ(asThird[0].iKey, 0);
    EXPECT_EQ(asThird[0].eStatus, DSRL_ENTRY_STATUS_NEW);
    for (size_t i = 1; i < asThird.size(); ++i)
    {
        EXPECT_EQ(asThird[i].eStatus, DSRL_ENTRY_STATUS_UNCHANGED) << i;
    }

    // The application lets go: the service frees the list on "DSM".
    DSRL.vDestroy(hList);
    ASSERT_TRUE(bWaitFor([&] { return KRAO_bValid(hList) != TRUE; }, 10000));
    EXPECT_EQ(m_oSide.aun32SeenActions(), (std::vector<uint32_t>{DSRL_ACTION_CREATE, DSRL_ACTION_DESTROY}));
    EXPECT_TRUE(m_oSide.bOnDsm.load());
    EXPECT_TRUE(SIM_vProblems(m_hSim).empty());
}

} // namespace
