// The payload demultiplexer on a real module connection: the data-service manager runs on "DSM"
// with the control connection to the module simulator over a pseudo-terminal, so every monitor and
// DMI-filter command the demultiplexer sends is seen on the wire, and the simulator's answers (or
// refusals) come back through the real link.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../link/test_conn_support.h"
#include "data/demux.h"
#include "data/dsm.h"

namespace
{

using conn_test::Bytes;

constexpr const char* kDsmDevice = "srh:";
constexpr uint16_t kDsi = 600;
constexpr uint16_t kOtherDsi = 601;
constexpr uint16_t kCodeMonitor = 0x0500;
constexpr uint16_t kCodeFilter = 0x0501;
constexpr size_t kCommandHeader = 3; // opcode and transaction id before the fields

// The fields of a 0x0501 as the module receives them.
struct Filter
{
    uint16_t un16Dsi = 0;
    std::vector<uint16_t> aun16Dmis;
    bool operator==(const Filter&) const = default;
};

std::ostream& operator<<(std::ostream& rOut, const Filter& rFilter)
{
    rOut << "{DSI " << rFilter.un16Dsi << ":";
    for (const uint16_t un16 : rFilter.aun16Dmis)
    {
        rOut << " " << un16;
    }
    return rOut << "}";
}

uint16_t un16At(const Bytes& a, size_t t)
{
    return static_cast<uint16_t>((a[t] << 8) | a[t + 1]);
}

void vIgnore(DATA_MANAGER_STRUCT*, uint32_t, void*, void*) {}

class DemuxLinkTest : public conn_test::ConnectionTest
{
  protected:
    void SetUp() override
    {
        ConnectionTest::SetUp();
        if (HasFatalFailure())
        {
            return;
        }
        DATA_PEERS_STRUCT sPeers = {};
        RDS_vFillPeers(&sPeers);
        // The MODULE's hold on the manager is given back at once (there is no MODULE here).
        sPeers.bModuleChildReleased = [](void*, uint32_t) -> BOOLEAN { return TRUE; };
        DATA_vSetPeers(&sPeers);
        // "DSM" lives as long as the process: a later test of the same run finds it running.
        m_psRoot = DATA_hRoot();
        if (m_psRoot == nullptr)
        {
            KRAE_OBJECT hHandler = nullptr;
            m_psRoot = DATA_hInitialize(&hHandler, nullptr);
        }
        ASSERT_NE(m_psRoot, nullptr);

        DATA_REGISTRATION_STRUCT sRecord;
        DATA_hInitRegistration(&sRecord);
        sRecord.pacDeviceName = kDsmDevice;
        sRecord.pacServiceName = "DemuxLink";
        sRecord.tDsi = kDsi;
        sRecord.bNeedsTime = 0;
        sRecord.un32EventMask = DATA_EVENT_STATE;
        sRecord.vEventCallback = vIgnore;
        m_hService = DATA_hCreateService(&sRecord);
        ASSERT_NE(m_hService, nullptr);
        ASSERT_TRUE(DATA_bStart(m_hService));
        ASSERT_TRUE(DATA_bAttachModule(kDsmDevice, &m_iModule, m_hControl));
        ASSERT_TRUE(kernel_test::bWaitFor([&] { return DATA_bHasPayloadDemux(m_hService) == TRUE; }));
        // The start sent its monitor command.
        ASSERT_TRUE(kernel_test::bWaitFor([&] { return aMonitors().size() == 1; }));
    }

    void TearDown() override
    {
        // The service goes first (with the link still there nothing shuts down), then the link,
        // so the next test of the same run attaches to a manager without services or link.
        if (m_hService != nullptr)
        {
            (void)DATA_bRemoveService(m_hService);
            vSync();
        }
        (void)DATA_bDetachModule(&m_iModule);
        // Without services and link the manager lets go of the link for the next attach.
        if (m_psRoot != nullptr)
        {
            EXPECT_TRUE(kernel_test::bWaitFor([this] { return m_psRoot->hLinkModule == nullptr; }));
        }
        ConnectionTest::TearDown();
    }

    // Waits until "DSM" has handled everything posted before.
    void vSync()
    {
        void* pvPayload = nullptr;
        KRAE_EVENT_STRUCT* psEvent = DATA_hAllocateEvent(
            KRAE_EVENT_TYPE_DATA_PAYLOAD, KRAE_ALLOC_FLAG_SYNC | KRAE_ALLOC_FLAG_SECONDARY, &pvPayload);
        ASSERT_NE(psEvent, nullptr);
        std::memset(pvPayload, 0, sizeof(DATA_PAYLOAD_EVENT_STRUCT));
        ASSERT_TRUE(KRAE_bPostEvent(psEvent));
    }

    // A DSI status indication as the module link hands it over; waits until it was handled.
    void vStatus(uint16_t un16Dsi, uint32_t un32State, const std::vector<uint16_t>& aun16Dmis,
                 size_t tCount = SIZE_MAX)
    {
        static VQR_INDICATION_RECORD_STRUCT sRecord;
        std::memset(static_cast<void*>(&sRecord), 0, sizeof(sRecord));
        sRecord.un16Code = kCodeMonitor;
        sRecord.uBody.sDataService.un16Dsi = un16Dsi;
        sRecord.uBody.sDataService.un32State = un32State;
        sRecord.uBody.sDataService.un8Count =
            static_cast<uint8_t>(tCount != SIZE_MAX ? tCount : aun16Dmis.size());
        for (size_t i = 0; i < aun16Dmis.size() && i < VQR_DATA_SERVICE_DMIS_MAX; ++i)
        {
            sRecord.uBody.sDataService.aun16Dmis[i] = aun16Dmis[i];
        }
        void* pvPayload = nullptr;
        KRAE_EVENT_STRUCT* psEvent = DATA_hAllocateEvent(
            KRAE_EVENT_TYPE_INDICATION, KRAE_ALLOC_FLAG_SYNC | KRAE_ALLOC_FLAG_SECONDARY, &pvPayload);
        ASSERT_NE(psEvent, nullptr);
        const DATA_STATUS_EVENT_STRUCT sEvent = {&sRecord};
        std::memcpy(pvPayload, &sEvent, sizeof(sEvent));
        ASSERT_TRUE(KRAE_bPostEvent(psEvent));
    }

    // The 0x0501 commands the module received, in order.
    std::vector<Filter> aFilters()
    {
        std::vector<Filter> a;
        for (const Bytes& rPayload : conn_test::aHostPayloads(m_hSim, kCodeFilter))
        {
            Filter sFilter;
            if (rPayload.size() < kCommandHeader + 4)
            {
                a.push_back(sFilter);
                continue;
            }
            sFilter.un16Dsi = un16At(rPayload, kCommandHeader + 1);
            const size_t tCount = rPayload[kCommandHeader + 3];
            for (size_t i = 0; i < tCount && kCommandHeader + 4 + 2 * i + 1 < rPayload.size(); ++i)
            {
                sFilter.aun16Dmis.push_back(un16At(rPayload, kCommandHeader + 4 + 2 * i));
            }
            a.push_back(sFilter);
        }
        return a;
    }

    // The 0x0500 commands as {operation, DSI}.
    std::vector<std::pair<uint8_t, uint16_t>> aMonitors()
    {
        std::vector<std::pair<uint8_t, uint16_t>> a;
        for (const Bytes& rPayload : conn_test::aHostPayloads(m_hSim, kCodeMonitor))
        {
            if (rPayload.size() >= kCommandHeader + 3)
            {
                a.emplace_back(rPayload[kCommandHeader], un16At(rPayload, kCommandHeader + 1));
            }
        }
        return a;
    }

    RDS_DATA_CONTEXT_STRUCT* psContext()
    {
        return static_cast<RDS_DATA_CONTEXT_STRUCT*>(m_psRoot->hPayloadContext);
    }

    uint8_t un8Announced(uint16_t un16Dsi)
    {
        uint8_t un8Count = 0xFF;
        EXPECT_TRUE(DATA_bLock(m_hService));
        EXPECT_EQ(RDS_eCountDmis(DATA_hManager(m_hService), un16Dsi, &un8Count), KRA_RETURN_CODE_SUCCESS);
        DATA_vUnlock(m_hService);
        return un8Count;
    }

    DATA_ROOT_STRUCT* m_psRoot = nullptr;
    DATA_SERVICE_OBJECT m_hService = nullptr;
    int m_iModule = 0;
};

// ---------------------------------------------------------------------------------------------
// Status sequences
// ---------------------------------------------------------------------------------------------

TEST_F(DemuxLinkTest, StatusSequencesSendTheirFiltersAndDriveTheService)
{
    EXPECT_EQ(aMonitors(), (std::vector<std::pair<uint8_t, uint16_t>>{{RDS_MONITOR_START, kDsi}}));
    std::vector<uint16_t> aun16Many;
    for (uint16_t un16 = 0; un16 < VQR_DATA_SERVICE_DMIS_MAX; ++un16)
    {
        aun16Many.push_back(static_cast<uint16_t>(1000 + un16));
    }
    struct Step
    {
        const char* pacName;
        uint32_t un32Status;             // module status of kDsi
        std::vector<uint16_t> aun16Dmis; // DMIs it names
        size_t tCount;                   // count the indication gives (SIZE_MAX: the DMIs')
        bool bRefuse;                    // the module refuses the filter command
        std::vector<Filter> aSent;       // 0x0501 commands the step sends
        uint32_t un32State;              // the service's state afterwards
        uint8_t un8Announced;            // DMIs of kDsi announced afterwards
    };
    const std::vector<Step> asSteps = {
        {"pending: no filter", 2, {}, SIZE_MAX, false, {}, DATA_STATE_PENDING, 0},
        {"available: its DMIs, wanted by the whole-DSI service",
         1,
         {10, 11},
         SIZE_MAX,
         false,
         {{kDsi, {10, 11}}},
         DATA_STATE_AVAILABLE,
         2},
        {"ready with the same DMIs: filter again",
         0,
         {11, 10},
         SIZE_MAX,
         false,
         {{kDsi, {10, 11}}},
         DATA_STATE_READY,
         2},
        {"ready with one DMI fewer", 0, {11}, SIZE_MAX, false, {{kDsi, {11}}}, DATA_STATE_READY, 1},
        {"unavailable: no filter, no DMIs", 4, {11}, SIZE_MAX, false, {}, DATA_STATE_UNAVAILABLE, 0},
        {"a refused filter leaves the state (result 14)",
         1,
         {12},
         SIZE_MAX,
         true,
         {{kDsi, {12}}},
         DATA_STATE_UNAVAILABLE,
         1},
        {"status 1 again, accepted: AVAILABLE",
         1,
         {12},
         SIZE_MAX,
         false,
         {{kDsi, {12}}},
         DATA_STATE_AVAILABLE,
         1},
        {"a count above the record's 96 is clamped",
         0,
         aun16Many,
         200,
         false,
         {{kDsi, aun16Many}},
         DATA_STATE_READY,
         96},
        {"status 3: entry only", 3, {}, SIZE_MAX, false, {}, DATA_STATE_READY, 0},
    };
    for (const Step& rStep : asSteps)
    {
        SCOPED_TRACE(rStep.pacName);
        const size_t tBefore = aFilters().size();
        if (rStep.bRefuse)
        {
            SIM_RESPONSE_RULE_STRUCT sRule;
            sRule.un16Code = kCodeFilter;
            sRule.n32Occurrence = static_cast<int32_t>(tBefore);
            sRule.n16Status = 2; // statuses 0 and 1 are success
            ASSERT_TRUE(SIM_bAddResponseRule(m_hSim, sRule));
        }
        vStatus(kDsi, rStep.un32Status, rStep.aun16Dmis, rStep.tCount);
        vSync();
        const std::vector<Filter> aAll = aFilters();
        EXPECT_EQ(std::vector<Filter>(aAll.begin() + static_cast<std::ptrdiff_t>(tBefore), aAll.end()),
                  rStep.aSent);
        EXPECT_EQ(DATA_eServiceState(m_hService), rStep.un32State);
        EXPECT_EQ(un8Announced(kDsi), rStep.un8Announced);
    }
}

// ---------------------------------------------------------------------------------------------
// Re-sends, wanted DMIs and the end of monitoring
// ---------------------------------------------------------------------------------------------

TEST_F(DemuxLinkTest, ResendsSetDmisAndRemovalSendWhatTheyShould)
{
    DATA_MANAGER_STRUCT* psManager = DATA_hManager(m_hService);
    ASSERT_TRUE(DATA_bLock(m_hService));
    ASSERT_EQ(RDS_eAddDsi(psContext(), psManager, kOtherDsi, 1024, 0), KRA_RETURN_CODE_SUCCESS);
    DATA_vUnlock(m_hService);
    vStatus(kDsi, 0, {10, 11});
    vStatus(kOtherDsi, 0, {20, 21});
    vSync();
    size_t tMark = aFilters().size();

    const auto aSince = [&](size_t& rMark)
    {
        const std::vector<Filter> aAll = aFilters();
        std::vector<Filter> a(aAll.begin() + static_cast<std::ptrdiff_t>(rMark), aAll.end());
        rMark = aAll.size();
        return a;
    };
    struct Resend
    {
        const char* pacName;
        uint16_t un16Dsi;
        uint8_t un8Mode;
        std::vector<Filter> aSent;
    };
    // kOtherDsi was added without bAllDmis: its DMIs are announced but not wanted.
    const std::vector<Resend> asResends = {
        {"one DSI, wanted DMIs", kDsi, 1, {{kDsi, {10, 11}}}},
        {"every DSI, wanted DMIs", 0xFFFF, 1, {{kDsi, {10, 11}}, {kOtherDsi, {}}}},
        {"every DSI cleared", 0xFFFF, 0, {{kDsi, {}}, {kOtherDsi, {}}}},
    };
    for (const Resend& rResend : asResends)
    {
        SCOPED_TRACE(rResend.pacName);
        ASSERT_TRUE(DATA_bLock(m_hService));
        EXPECT_EQ(RDS_eResendDmiFilters(psContext(), psManager, rResend.un16Dsi, rResend.un8Mode),
                  KRA_RETURN_CODE_SUCCESS);
        DATA_vUnlock(m_hService);
        EXPECT_EQ(aSince(tMark), rResend.aSent);
    }

    // Wanted DMIs set directly and through the manager's request: the filters follow.
    const DATA_DMI_ITEM_STRUCT asDirect[] = {{20, 1}, {11, 0}, {99, 0}};
    ASSERT_TRUE(DATA_bLock(m_hService));
    EXPECT_EQ(RDS_eSetDmis(psContext(), psManager, asDirect, 3), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(RDS_eSetDmis(psContext(), psManager, nullptr, 0), KRA_RETURN_CODE_INVALID_INPUT);
    DATA_vUnlock(m_hService);
    EXPECT_EQ(aSince(tMark), (std::vector<Filter>{{kDsi, {10}}, {kOtherDsi, {20}}}));
    const DATA_DMI_ITEM_STRUCT asPosted[] = {{21, 1}, {10, 0}};
    ASSERT_EQ(DATA_eSetDmis(psManager, asPosted, 2), KRA_RETURN_CODE_SUCCESS);
    vSync();
    EXPECT_EQ(aSince(tMark), (std::vector<Filter>{{kDsi, {}}, {kOtherDsi, {20, 21}}}));
    EXPECT_EQ(DATA_eSetDmis(psManager, nullptr, 1), KRA_RETURN_CODE_INVALID_INPUT);

    // A refused re-send reports 14.
    SIM_RESPONSE_RULE_STRUCT sRule;
    sRule.un16Code = kCodeFilter;
    sRule.n32Occurrence = static_cast<int32_t>(tMark);
    sRule.n16Status = 2; // statuses 0 and 1 are success
    ASSERT_TRUE(SIM_bAddResponseRule(m_hSim, sRule));
    ASSERT_TRUE(DATA_bLock(m_hService));
    EXPECT_EQ(RDS_eResendDmiFilters(psContext(), psManager, kDsi, 1), KRA_RETURN_CODE_INVALID_OPTION);
    DATA_vUnlock(m_hService);
    (void)aSince(tMark);

    // Dropping every DSI stops both monitors and drops every DMI.
    const size_t tMonitors = aMonitors().size();
    ASSERT_TRUE(DATA_bLock(m_hService));
    EXPECT_EQ(RDS_eRemoveAllDsis(psContext(), psManager), KRA_RETURN_CODE_SUCCESS);
    DATA_vUnlock(m_hService);
    using Monitors = std::vector<std::pair<uint8_t, uint16_t>>;
    const Monitors aMon = aMonitors();
    const Monitors aStops(aMon.begin() + static_cast<std::ptrdiff_t>(tMonitors), aMon.end());
    const Monitors aExpected = {{RDS_MONITOR_STOP, kDsi}, {RDS_MONITOR_STOP, kOtherDsi}};
    EXPECT_EQ(aStops, aExpected);
    EXPECT_EQ(un8Announced(kDsi), 0u);
    EXPECT_EQ(un8Announced(kOtherDsi), 0u);
}

// A filter of more than 96 DMIs is refused before anything is built, even on a live connection.
TEST_F(DemuxLinkTest, FilterOfMoreThan96DmisIsNeverSent)
{
    std::vector<uint16_t> aun16Dmis(RDS_MAX_DMIS + 1, 7);
    const size_t tBefore = aFilters().size();
    EXPECT_EQ(RDS_bSendDmiFilter(m_hControl, kDsi, static_cast<uint8_t>(RDS_MAX_DMIS + 1), aun16Dmis.data()),
              RDS_STATUS_NOT_SENT);
    EXPECT_EQ(RDS_bSendDmiFilter(m_hControl, kDsi, 1, nullptr), RDS_STATUS_NOT_SENT);
    EXPECT_EQ(RDS_bSendDmiFilter(m_hControl, kDsi, static_cast<uint8_t>(RDS_MAX_DMIS), aun16Dmis.data()), 0);
    EXPECT_EQ(aFilters().size(), tBefore + 1) << "only the filter of 96 went out";
    EXPECT_EQ(aFilters().back().aun16Dmis.size(), RDS_MAX_DMIS);
}

} // namespace
