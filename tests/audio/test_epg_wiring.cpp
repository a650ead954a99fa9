// The guide end to end: the library and the module brought up against the module simulator over
// a pseudo-terminal, the guide service started for its DSI, the module's DSI status and then a
// grid and a text access unit sent as data frames. The walk gives the event with its short name
// from the text cache file; after the service is removed and started again, the replay of the
// stored files gives it again before anything new is received.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "audio/epg/epg_service.h"
#include "audio/support/epg_au_builder.h"
#include "data/demux.h"
#include "link/test_wiring_support.h"
#include "osal/osal_time.h"

namespace
{

using epg_test::BitWriter;
using epg_test::Bytes;
using wiring_test::bWaitFor;

constexpr uint16_t kDmi = 0x0777;           // the DMI the module announces for the guide
constexpr uint8_t kWholeAu = 1;             // mark: the payload is a complete access unit
constexpr uint8_t kDsiReady = 0;            // DSI status READY
constexpr uint16_t kun16Day = 20000;        // the guide's day
constexpr uint32_t kun32Start = 1728000000; // its midnight
constexpr const char* kacShortName = "Morning Show";

// One service (id 100) with one event of an hour (series 1, programme 2, short name 0).
Bytes sGridAu()
{
    const epg_test::GridHeader sHeader;
    BitWriter sW = epg_test::sDataHeader(3, kun16Day, 0, false);
    epg_test::vGridHeader(sW, sHeader);
    sW.put(3, 2).put(100, 10).put(0, 6);
    epg_test::vSimpleEvent(sW, sHeader, 1, 2, 1, 1, 0);
    sW.put(0, 2);
    return epg_test::sAu(sW);
}

Bytes sTextAu()
{
    BitWriter sW = epg_test::sDataHeader(3, kun16Day, 0, true);
    epg_test::vTextHeader(sW, 1, static_cast<uint32_t>(strlen(kacShortName) + 1));
    sW.bytes(epg_test::sCompressTexts({kacShortName}));
    return epg_test::sAu(sW);
}

struct Found
{
    uint32_t un32Start = 0;
    uint32_t un32End = 0;
    std::string sName;
};

BOOLEAN bFirst(EPG_EVENT_OBJECT hEvent, void* pvArg)
{
    auto* psFound = static_cast<Found*>(pvArg);
    psFound->un32Start = EPG_EVENT_tStartTime(hEvent);
    psFound->un32End = EPG_EVENT_tEndTime(hEvent);
    STRING_OBJECT hName = STRING_hCreate("", 0);
    if (EPG_EVENT_bShortName(hEvent, hName) == TRUE)
    {
        psFound->sName = STRING_pacCStr(hName);
    }
    STRING_vDestroy(hName);
    return FALSE;
}

class EpgWiringTest : public wiring_test::SimFixture
{
  protected:
    void TearDown() override
    {
        vRemove();
        SimFixture::TearDown();
    }
    void vRemove()
    {
        if (m_hGuide != nullptr)
        {
            (void)DATA_bRemoveService(m_hGuide);
            // The handle is refused once the guide is gone, without reading what it pointed to.
            Found sIgnored;
            EXPECT_TRUE(bWaitFor(
                [&] {
                    return EPG_eIterateEvents(m_hGuide, bFirst, &sIgnored, nullptr) ==
                           KRA_RETURN_CODE_INVALID_INPUT;
                },
                10000));
            m_hGuide = nullptr;
        }
    }
    // Starts the guide and makes it ready with the module's DSI status; waits for the replay.
    void vGuideReady(bool bAwaitReplay = true)
    {
        const size_t tMonitors = wiring_test::aFromHost(m_hSim, RDS_CMD_MONITOR_DSI).size();
        m_hGuide = EPG_hStart(startup_test::kacDevice, 1, 0x1, nullptr, nullptr, nullptr);
        ASSERT_NE(m_hGuide, nullptr);
        ASSERT_TRUE(bWaitFor(
            [&] { return wiring_test::aFromHost(m_hSim, RDS_CMD_MONITOR_DSI).size() > tMonitors; }, 10000));
        SIM_INDICATION_STRUCT sIndication;
        sIndication.un16Code = RDS_IND_DSI_STATUS;
        sIndication.un8Status = 0;
        sIndication.body = {
            static_cast<uint8_t>(EPG_DSI >> 8), static_cast<uint8_t>(EPG_DSI & 0xFF), kDsiReady, 1,
            static_cast<uint8_t>(kDmi >> 8),    static_cast<uint8_t>(kDmi & 0xFF)};
        ASSERT_TRUE(SIM_bSendIndication(m_hSim, sIndication));
        if (!bAwaitReplay)
        {
            return;
        }
        auto* psService = static_cast<EPG_SERVICE_STRUCT*>(m_hGuide);
        ASSERT_TRUE(bWaitFor([&] { return DATA_eServiceState(m_hGuide) == DATA_STATE_READY; }, 10000));
        ASSERT_TRUE(bWaitFor([&] { return psService->un8HistoryLoaded == 1; }, 10000));
    }
    bool bSendData(const Bytes& rAu)
    {
        const uint8_t aun8Head[] = {
            0,    0,   0, kWholeAu, static_cast<uint8_t>(kDmi >> 8), static_cast<uint8_t>(kDmi & 0xFF),
            0xEE, 0xEE};
        std::vector<uint8_t> aun8Payload(sizeof(aun8Head) + rAu.size());
        std::memcpy(aun8Payload.data(), aun8Head, sizeof(aun8Head));
        std::memcpy(aun8Payload.data() + sizeof(aun8Head), rAu.data(), rAu.size());
        return SIM_bSendFrame(m_hSim, VQR_KIND_DATA, aun8Payload);
    }
    bool bWalkGivesTheEvent()
    {
        return bWaitFor(
            [&]
            {
                Found sFound;
                return EPG_eIterateEvents(m_hGuide, bFirst, &sFound, nullptr) == KRA_RETURN_CODE_SUCCESS &&
                       sFound.un32Start == kun32Start && sFound.un32End == kun32Start + 3600 &&
                       sFound.sName == kacShortName;
            },
            10000);
    }

    EPG_SERVICE_OBJECT m_hGuide = nullptr;
};

TEST_F(EpgWiringTest, ReceivedGuideIsWalkedAndReplayedAfterARestart)
{
    ASSERT_EQ(OSAL_eTimeSet(kun32Start + 600), OSAL_SUCCESS);
    vModuleReady();
    vGuideReady();
    Found sNone;
    EXPECT_EQ(EPG_eIterateEvents(m_hGuide, bFirst, &sNone, nullptr), KRA_RETURN_CODE_NOTHING_THERE);
    EXPECT_EQ(EPG_hStart(startup_test::kacDevice, 1, 0, nullptr, nullptr, nullptr), nullptr); // one guide

    ASSERT_TRUE(bSendData(sGridAu()));
    ASSERT_TRUE(bSendData(sTextAu()));
    ASSERT_TRUE(bWalkGivesTheEvent());
    EPG_SCHEDULE_STATUS_STRUCT sCurrent = {};
    ASSERT_EQ(EPG_eScheduleStatus(m_hGuide, &sCurrent, nullptr), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(sCurrent.un16Day, kun16Day);
    EXPECT_EQ(sCurrent.un8Version, 3u);
    EXPECT_EQ(sCurrent.un32State, static_cast<uint32_t>(EPG_SCHEDULE_COMPLETE));
    EXPECT_EQ(sCurrent.aun32SegmentStates[0], static_cast<uint32_t>(EPG_SEGMENT_STORED));
    EXPECT_EQ(EPG_eScheduleStatus(m_hGuide, nullptr, nullptr), KRA_RETURN_CODE_INVALID_INPUT);
    EXPECT_EQ(EPG_eSetIncrementalUpdates(m_hGuide, FALSE), KRA_RETURN_CODE_SUCCESS);

    // Removed while its replay may still run: the removal awaits it and the files stay usable.
    vRemove();
    vGuideReady(false);
    vRemove();
    // Removed and started again on the same day: the replay alone brings it back.
    vGuideReady();
    ASSERT_TRUE(bWalkGivesTheEvent());
    ASSERT_EQ(EPG_eScheduleStatus(m_hGuide, &sCurrent, nullptr), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(sCurrent.aun32SegmentStates[0], static_cast<uint32_t>(EPG_SEGMENT_LOADED));
    EXPECT_EQ(sCurrent.un32State, static_cast<uint32_t>(EPG_SCHEDULE_COMPLETE));
    EXPECT_TRUE(SIM_vProblems(m_hSim).empty());
}

TEST(EpgStart, RefusedStarts)
{
    ASSERT_TRUE(kernel_test::bOsalStart());
    DATA_SERVICE_OPTIONS_STRUCT sOptions = {};
    sOptions.un32Options = DATA_OPTION_VALUE;
    EXPECT_EQ(EPG_hStart("srh:", 1, 0, nullptr, nullptr, &sOptions), nullptr);
    EXPECT_EQ(EPG_hStart("srh:", 0, 0, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(EPG_eIterateEvents(nullptr, bFirst, nullptr, nullptr), KRA_RETURN_CODE_INVALID_INPUT);
    EXPECT_EQ(EPG_eSetIncrementalUpdates(nullptr, TRUE), KRA_RETURN_CODE_INVALID_INPUT);
}

} // namespace
