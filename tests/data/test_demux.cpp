// The payload demultiplexer on a running "DSM": a service monitoring a DSI gets its access units
// (whole and reassembled from frames), payloads for ids nobody monitors are freed, the module's
// DSI status indications drive the service's states, announced DMIs are counted and listed, and
// a second service cannot take a monitored DSI. Commands go nowhere here (no module connection),
// so every command reports "not sent".
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "data/demux.h"
#include "data/dsm.h"
#include "osal/test_task_support.h"

namespace
{

constexpr const char* kDevice = "srh:";
constexpr uint16_t kDsi = 600;
constexpr uint16_t kOtherDsi = 601;

std::mutex gsLogLock;
std::vector<uint32_t> gsStates; // new states seen by the service
std::vector<std::string> gsAus; // access units seen by the service

void vCallback(DATA_MANAGER_STRUCT*, uint32_t un32Event, void* pvData, void*)
{
    std::lock_guard<std::mutex> sGuard(gsLogLock);
    if (un32Event == DATA_EVENT_STATE)
    {
        gsStates.push_back(static_cast<const DATA_STATE_CHANGE_STRUCT*>(pvData)->un32New);
    }
    else if (un32Event == DATA_EVENT_PAYLOAD)
    {
        auto hAu = static_cast<OSAL_BUFFER_OBJECT>(pvData);
        std::string sText(OSAL_tBufferGetSize(hAu), '\0');
        (void)OSAL_tBufferReadHead(hAu, sText.data(), sText.size(), 0);
        gsAus.push_back(sText);
        DATA_vFreePayload(hAu);
    }
}

class DemuxTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(kernel_test::bOsalStart());
        DATA_PEERS_STRUCT sPeers = {};
        RDS_vFillPeers(&sPeers);
        DATA_vSetPeers(&sPeers);
        KRAE_OBJECT hHandler = nullptr;
        m_psRoot = DATA_hInitialize(&hHandler, nullptr);
        ASSERT_NE(m_psRoot, nullptr);
        ASSERT_EQ(OSAL_eBlockPoolCreate(&m_hPool, "demux", 16, 256, 0), OSAL_SUCCESS);
    }

    // The next case makes its own manager: this one must be gone, its task included, and what
    // the service saw must not carry over.
    void TearDown() override
    {
        if (m_psRoot != nullptr && DATA_hRoot() == m_psRoot)
        {
            DATA_vUninitialize(m_psRoot);
            EXPECT_TRUE(kernel_test::bWaitFor([&] { return !KRAO_bValid(m_psRoot); }));
        }
        if (m_hPool != nullptr)
        {
            EXPECT_EQ(OSAL_eBlockPoolDelete(m_hPool), OSAL_SUCCESS);
        }
        std::lock_guard<std::mutex> sGuard(gsLogLock);
        gsStates.clear();
        gsAus.clear();
    }

    DATA_SERVICE_OBJECT hRegister(uint32_t un32Dsi, const char* pacName)
    {
        DATA_REGISTRATION_STRUCT sRecord;
        DATA_hInitRegistration(&sRecord);
        sRecord.pacDeviceName = kDevice;
        sRecord.pacServiceName = pacName;
        sRecord.tDsi = un32Dsi;
        sRecord.bNeedsTime = 0;
        sRecord.un32EventMask = DATA_EVENT_STATE | DATA_EVENT_PAYLOAD;
        sRecord.vEventCallback = vCallback;
        return DATA_hCreateService(&sRecord);
    }

    // Posts an event on the DSM's secondary queue and waits until it was dispatched.
    template <typename T> void vPost(uint32_t un32Type, const T& rPayload)
    {
        void* pvPayload = nullptr;
        KRAE_EVENT_STRUCT* psEvent =
            DATA_hAllocateEvent(un32Type, KRAE_ALLOC_FLAG_SYNC | KRAE_ALLOC_FLAG_SECONDARY, &pvPayload);
        ASSERT_NE(psEvent, nullptr);
        std::memcpy(pvPayload, &rPayload, sizeof(T));
        ASSERT_TRUE(KRAE_bPostEvent(psEvent));
    }

    void vPayload(uint16_t un16Dsi, bool bWhole, const std::vector<uint8_t>& rBytes)
    {
        OSAL_BUFFER_OBJECT hBuffer = OSAL_hBufferAllocate(m_hPool, FALSE, FALSE, 0);
        ASSERT_NE(hBuffer, nullptr);
        ASSERT_EQ(OSAL_tBufferWriteTail(hBuffer, rBytes.data(), rBytes.size(), FALSE), rBytes.size());
        const DATA_PAYLOAD_EVENT_STRUCT sEvent = {un16Dsi, bWhole ? 1u : 0u, hBuffer, m_hPool};
        vPost(KRAE_EVENT_TYPE_DATA_PAYLOAD, sEvent);
    }

    // A DSI status indication as the module link hands it over.
    void vStatus(uint16_t un16Dsi, uint32_t un32State, std::vector<uint16_t> sDmis,
                 uint16_t un16Code = 0x0500, uint8_t un8Result = 0)
    {
        static VQR_INDICATION_RECORD_STRUCT sRecord;
        std::memset(static_cast<void*>(&sRecord), 0, sizeof(sRecord));
        sRecord.un16Code = un16Code;
        sRecord.un8Status = un8Result;
        sRecord.uBody.sDataService.un16Dsi = un16Dsi;
        sRecord.uBody.sDataService.un32State = un32State;
        sRecord.uBody.sDataService.un8Count = static_cast<uint8_t>(sDmis.size());
        for (size_t i = 0; i < sDmis.size() && i < VQR_DATA_SERVICE_DMIS_MAX; ++i)
        {
            sRecord.uBody.sDataService.aun16Dmis[i] = sDmis[i];
        }
        const DATA_STATUS_EVENT_STRUCT sEvent = {&sRecord};
        vPost(KRAE_EVENT_TYPE_INDICATION, sEvent);
    }

    uint32_t un32BlocksInUse()
    {
        OSAL_BLOCK_POOL_INFO_STRUCT sInfo = {};
        EXPECT_EQ(OSAL_eBlockPoolGetInfo(m_hPool, &sInfo), OSAL_SUCCESS);
        return sInfo.un32BlocksInUse;
    }

    std::vector<uint32_t> States()
    {
        std::lock_guard<std::mutex> sGuard(gsLogLock);
        return gsStates;
    }
    std::vector<std::string> Aus()
    {
        std::lock_guard<std::mutex> sGuard(gsLogLock);
        return gsAus;
    }

    // Starts the service on an attached link and waits until its demultiplexer monitors kDsi.
    DATA_SERVICE_OBJECT hStarted()
    {
        DATA_SERVICE_OBJECT hService = hRegister(kDsi, "DemuxService");
        EXPECT_NE(hService, nullptr);
        EXPECT_TRUE(DATA_bStart(hService));
        EXPECT_TRUE(DATA_bAttachModule(kDevice, &m_iModule, nullptr));
        EXPECT_TRUE(kernel_test::bWaitFor([&] { return DATA_bHasPayloadDemux(hService) == TRUE; }));
        return hService;
    }

    DATA_ROOT_STRUCT* m_psRoot = nullptr;
    OSAL_BLOCK_POOL_OBJECT m_hPool = nullptr;
    int m_iModule = 0;
};

std::vector<uint8_t> Frame(bool bSoa, bool bEoa, uint16_t un16Stream, uint16_t un16Plpc,
                           const std::string& rBody)
{
    const uint32_t un32Header =
        (bSoa ? 1u << 23 : 0) | (bEoa ? 1u << 22 : 0) | ((un16Stream & 0x3FFu) << 10) | (un16Plpc & 0x3FFu);
    std::vector<uint8_t> sFrame = {0x7E, static_cast<uint8_t>(un32Header >> 16),
                                   static_cast<uint8_t>(un32Header >> 8), static_cast<uint8_t>(un32Header)};
    for (const char cByte : rBody)
    {
        sFrame.push_back(static_cast<uint8_t>(cByte));
    }
    sFrame.push_back(0xEE);
    return sFrame;
}

// ---------------------------------------------------------------------------------------------
// Status indications and payloads
// ---------------------------------------------------------------------------------------------

TEST_F(DemuxTest, StatusIndicationsDriveTheServiceAndPayloadsReachIt)
{
    DATA_SERVICE_OBJECT hService = hStarted();
    const size_t tStatesBefore = States().size();

    // Status table: module status -> the service's state afterwards. Without a module the DMI
    // filter that must precede AVAILABLE and READY is refused, so those leave the state alone.
    struct Step
    {
        uint32_t un32Status;
        uint32_t un32State;
    };
    const Step asSteps[] = {{2, DATA_STATE_PENDING},     {1, DATA_STATE_PENDING},
                            {0, DATA_STATE_PENDING},     {4, DATA_STATE_UNAVAILABLE},
                            {3, DATA_STATE_UNAVAILABLE}, {5, DATA_STATE_UNAVAILABLE},
                            {2, DATA_STATE_PENDING}};
    for (const Step& rStep : asSteps)
    {
        SCOPED_TRACE(rStep.un32Status);
        vStatus(kDsi, rStep.un32Status, {10, 11});
        EXPECT_EQ(DATA_eServiceState(hService), rStep.un32State);
    }
    EXPECT_GT(States().size(), tStatesBefore);
    // Indications of another code, a failed result or another DSI change nothing.
    vStatus(kDsi, 4, {}, 0x0501);
    vStatus(kDsi, 4, {}, 0x0500, 1);
    vStatus(kOtherDsi, 4, {});
    EXPECT_EQ(DATA_eServiceState(hService), DATA_STATE_PENDING);

    // Payloads are routed while the service is READY.
    ASSERT_TRUE(DATA_bLock(hService));
    DATA_vNotifyState(DATA_hManager(hService), DATA_STATE_READY, DATA_ERROR_NONE);
    DATA_vUnlock(hService);
    vPayload(kDsi, true, {'w', 'h', 'o', 'l', 'e'});
    vPayload(kDsi, false, Frame(true, false, 3, 1, "fra"));
    vPayload(kDsi, false, Frame(false, true, 3, 0, "med"));
    vPayload(kDsi, false, Frame(false, true, 4, 0, "stray")); // dropped by the framing
    vPayload(kOtherDsi, true, {'x'});                         // nobody monitors it
    vPayload(kOtherDsi, false, Frame(true, true, 1, 0, "y"));
    EXPECT_EQ(Aus(), (std::vector<std::string>{"whole", "framed"}));
    EXPECT_EQ(un32BlocksInUse(), 0u) << "every payload is delivered or freed";
}

TEST_F(DemuxTest, AnnouncedDmisAreCountedListedAndPadded)
{
    DATA_SERVICE_OBJECT hService = hStarted();
    DATA_MANAGER_STRUCT* psManager = DATA_hManager(hService);
    vStatus(kDsi, 1, {30, 10, 20, 10});
    ASSERT_TRUE(DATA_bLock(hService));
    uint8_t un8Count = 0;
    EXPECT_EQ(RDS_eCountDmis(psManager, kDsi, &un8Count), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(un8Count, 3u) << "a repeated DMI counts once";
    uint16_t aun16Dmis[5] = {};
    EXPECT_EQ(RDS_eListDmis(psManager, kDsi, aun16Dmis, 5), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(std::vector<uint16_t>(aun16Dmis, aun16Dmis + 5),
              (std::vector<uint16_t>{10, 20, 30, 0xFFFF, 0xFFFF}));
    EXPECT_EQ(RDS_eListDmis(psManager, kOtherDsi, aun16Dmis, 5), KRA_RETURN_CODE_NOT_AVAILABLE);
    EXPECT_EQ(RDS_eListDmis(psManager, kDsi, nullptr, 5), KRA_RETURN_CODE_INVALID_INPUT);
    EXPECT_EQ(RDS_eCountDmis(psManager, kDsi, nullptr), KRA_RETURN_CODE_INVALID_INPUT);
    EXPECT_EQ(RDS_eCountDmis(nullptr, kDsi, &un8Count), KRA_RETURN_CODE_INVALID_OBJECT);
    DATA_vUnlock(hService);

    // A later status without them: they are no longer announced; a status that is not 0 or 1
    // announces none.
    vStatus(kDsi, 1, {20});
    ASSERT_TRUE(DATA_bLock(hService));
    EXPECT_EQ(RDS_eCountDmis(psManager, kDsi, &un8Count), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(un8Count, 1u);
    DATA_vUnlock(hService);
    vStatus(kDsi, 2, {20});
    ASSERT_TRUE(DATA_bLock(hService));
    EXPECT_EQ(RDS_eCountDmis(psManager, kDsi, &un8Count), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(un8Count, 0u);
    DATA_vUnlock(hService);
}

// A service monitoring two DSIs: the status of one leaves the other's DMIs announced, and a
// repeated status of the other finds nothing new, so its partial access unit survives.
TEST_F(DemuxTest, TheStatusOfOneDsiLeavesTheOtherDsisDmis)
{
    DATA_SERVICE_OBJECT hService = hStarted();
    DATA_MANAGER_STRUCT* psManager = DATA_hManager(hService);
    ASSERT_TRUE(DATA_bLock(hService));
    auto* psContext = static_cast<RDS_DATA_CONTEXT_STRUCT*>(m_psRoot->hPayloadContext);
    ASSERT_NE(psContext, nullptr);
    ASSERT_EQ(RDS_eAddDsi(psContext, psManager, kOtherDsi, 1024, 1), KRA_RETURN_CODE_SUCCESS);
    DATA_vNotifyState(psManager, DATA_STATE_READY, DATA_ERROR_NONE);
    DATA_vUnlock(hService);

    const auto un8Count = [&](uint16_t un16Dsi)
    {
        uint8_t un8Dmis = 0xFF;
        EXPECT_TRUE(DATA_bLock(hService));
        EXPECT_EQ(RDS_eCountDmis(psManager, un16Dsi, &un8Dmis), KRA_RETURN_CODE_SUCCESS);
        DATA_vUnlock(hService);
        return un8Dmis;
    };
    vStatus(kDsi, 1, {10, 11});
    vPayload(kDsi, false, Frame(true, false, 3, 1, "par")); // first half of an access unit
    vStatus(kOtherDsi, 1, {20});
    EXPECT_EQ(un8Count(kDsi), 2u);
    EXPECT_EQ(un8Count(kOtherDsi), 1u);
    vStatus(kOtherDsi, 2, {});
    EXPECT_EQ(un8Count(kDsi), 2u) << "a status without DMIs of the other DSI";
    EXPECT_EQ(un8Count(kOtherDsi), 0u);
    vStatus(kDsi, 1, {10, 11}); // nothing new: the framing keeps its partial unit
    vPayload(kDsi, false, Frame(false, true, 3, 0, "tial"));
    EXPECT_EQ(Aus(), (std::vector<std::string>{"partial"}));
    EXPECT_EQ(un32BlocksInUse(), 0u);
}

TEST_F(DemuxTest, ADsiIsMonitoredByOneServiceOnly)
{
    DATA_SERVICE_OBJECT hService = hStarted();
    DATA_MANAGER_STRUCT* psManager = DATA_hManager(hService);
    ASSERT_TRUE(DATA_bLock(hService));
    auto* psContext = static_cast<RDS_DATA_CONTEXT_STRUCT*>(m_psRoot->hPayloadContext);
    ASSERT_NE(psContext, nullptr);
    EXPECT_EQ(RDS_eAddDsi(psContext, psManager, kDsi, 1024, 1), KRA_RETURN_CODE_ERROR);
    EXPECT_EQ(RDS_eAddDsi(psContext, psManager, kOtherDsi, 1024, 1), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(RDS_eRemoveDsi(psContext, psManager, kOtherDsi), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(RDS_eRemoveDsi(psContext, psManager, kOtherDsi), KRA_RETURN_CODE_NOT_AVAILABLE);
    EXPECT_EQ(RDS_eAddDsi(nullptr, psManager, kOtherDsi, 1024, 1), KRA_RETURN_CODE_INVALID_OBJECT);
    DATA_vUnlock(hService);
}

TEST_F(DemuxTest, CommandsThatCannotBeBuiltAreNotSent)
{
    uint16_t aun16Dmis[RDS_MAX_DMIS + 1] = {};
    EXPECT_EQ(RDS_bSendDmiFilter(nullptr, kDsi, static_cast<uint8_t>(RDS_MAX_DMIS + 1), aun16Dmis),
              RDS_STATUS_NOT_SENT);
    EXPECT_EQ(RDS_bSendDmiFilter(nullptr, kDsi, 1, nullptr), RDS_STATUS_NOT_SENT);
    EXPECT_EQ(RDS_bSendMonitorDsi(nullptr, kDsi, RDS_MONITOR_START), RDS_STATUS_NOT_SENT);
}

} // namespace
