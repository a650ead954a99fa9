// File delivery end to end: the library, the module unit and the MODULE brought up against the
// module simulator over a pseudo-terminal, a data service for one DSI on the simulator's device
// that hands every access unit to its file-delivery client, and the simulator sending a gzip file
// set's metadata and blocks as SDTP frames in data payloads through the payload demultiplexer.
// One source block never comes; the parity block rebuilds it, and the update callback on the
// client's own task gets the file byte-exact. Afterwards the Progress row is gone.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <pthread.h>
#include <string>
#include <vector>

#include "data/demux.h"
#include "data/dsm.h"
#include "data/dsm_service.h"
#include "data/rfd/rfd_records.h"
#include "dataservices/include/rfd_client_if.h"
#include "dataservices/rfdint/rfdint.h"
#include "dataservices/support/broadcast.h"
#include "link/test_wiring_support.h"
#include "osal/osal_buffer.h"
#include "rfd/rfd_sender.h"

namespace
{

using wiring_test::bWaitFor;

inline constexpr uint16_t kDsi = 0x0345;    // the test service's DSI
inline constexpr uint16_t kDmi = 0x0567;    // the DMI the module announces for it
inline constexpr uint16_t kStream = 5;      // SDTP stream of the carousel
inline constexpr uint8_t kSdtpFrame = 0;    // mark: the payload is one SDTP frame
inline constexpr uint8_t kDsiReady = 0;     // DSI status READY
inline constexpr size_t kFrameBody = 24;    // SDTP body bytes per frame: every message spans frames
inline constexpr uint32_t kBlockBytes = 48; // block length of the file set's one fragment
inline constexpr uint32_t kLostBlock = 2;   // the source block the broadcast never delivers
inline constexpr int kWaitMs = 10000;       // every wait's limit
inline constexpr int kRounds = 40;          // carousel repetitions before giving up

// The service and its update callback, as the test sees them.
struct Service
{
    std::mutex m;
    std::condition_variable cv;
    std::atomic<RFDINT_CLIENT_OBJECT> hClient{nullptr}; // the service's file-delivery client
    std::atomic<uint32_t> un32Units{0};                 // access units handed to the client
    std::atomic<uint32_t> un32Refused{0};               // access units the client did not take
    std::vector<std::string> vFiles;                    // content seen at each start call
    std::vector<bool> vOnClientTask;                    // each call ran on "RFDInt:Fuel"
    std::vector<uint16_t> vVersions;                    // the file's target version per call
    int iEndNotices = 0;                                // end notices

    static void vEvent(DATA_MANAGER_STRUCT*, uint32_t un32Event, void* pvData, void* pvUser)
    {
        Service* psService = nullptr;
        std::memcpy(&psService, pvUser, sizeof(psService));
        if (un32Event != DATA_EVENT_PAYLOAD || pvData == nullptr)
        {
            return;
        }
        // The client owns the unit from here, taken or not.
        const RFDINT_CLIENT_OBJECT hClient = psService->hClient.load();
        if (hClient != nullptr &&
            DATASERVICES_psRfd()->bPutPayload(hClient, static_cast<OSAL_BUFFER_OBJECT>(pvData)) == TRUE)
        {
            ++psService->un32Units;
        }
        else
        {
            if (hClient == nullptr)
            {
                DATA_vFreePayload(static_cast<OSAL_BUFFER_OBJECT>(pvData));
            }
            ++psService->un32Refused;
        }
    }

    static uint32_t un32Update(RFDINT_CLIENT_OBJECT, uint32_t eState, OSAL_FILE_OBJECT hFile,
                               uint16_t un16Version, uint32_t, void* pvArg)
    {
        auto* psService = static_cast<Service*>(pvArg);
        std::lock_guard<std::mutex> oLock(psService->m);
        if (eState == RFDINT_UPDATE_STATE_END)
        {
            ++psService->iEndNotices;
        }
        else
        {
            std::string sContent;
            char ac[512];
            size_t t = 0;
            while (hFile != nullptr && (t = OSAL_tFread(ac, 1, sizeof ac, hFile)) > 0)
            {
                sContent.append(ac, t);
            }
            psService->vFiles.push_back(sContent);
            psService->vVersions.push_back(un16Version);
            // The task's thread carries its name.
            char acThread[32] = {};
            (void)pthread_getname_np(pthread_self(), acThread, sizeof acThread);
            psService->vOnClientTask.push_back(std::string(acThread) == "RFDInt:Fuel");
        }
        psService->cv.notify_all();
        return RFDINT_UPDATE_RESULT_DONE;
    }
};

// Rows of a query, each as texts joined by ",".
std::vector<std::string> vRows(const std::string& sDb, const std::string& sSql)
{
    std::vector<std::string> v;
    sqlite3* psDb = nullptr;
    if (sqlite3_open_v2(sDb.c_str(), &psDb, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK)
    {
        sqlite3_stmt* psStmt = nullptr;
        if (sqlite3_prepare_v2(psDb, sSql.c_str(), -1, &psStmt, nullptr) == SQLITE_OK)
        {
            while (sqlite3_step(psStmt) == SQLITE_ROW)
            {
                std::string s;
                for (int i = 0; i < sqlite3_column_count(psStmt); ++i)
                {
                    const unsigned char* pac = sqlite3_column_text(psStmt, i);
                    s += (i > 0 ? "," : "") +
                         std::string(pac != nullptr ? reinterpret_cast<const char*>(pac) : "NULL");
                }
                v.push_back(s);
            }
        }
        sqlite3_finalize(psStmt);
    }
    sqlite3_close(psDb);
    return v;
}

class RfdIntLinkTest : public wiring_test::SimFixture
{
  protected:
    void SetUp() override
    {
        SimFixture::SetUp();
        RFDINT_vSetPollPeriod(10);
        RFDR_SetWaits(5, 5, 60000);
    }
    void TearDown() override
    {
        if (m_hService != nullptr)
        {
            EXPECT_TRUE(DATA_bRemoveService(m_hService));
            EXPECT_TRUE(bWaitFor([&] { return DATA_bIsValidService(m_hService) != TRUE; }, kWaitMs));
        }
        const RFDINT_CLIENT_OBJECT hClient = m_oService.hClient.exchange(nullptr);
        if (hClient != nullptr)
        {
            DATASERVICES_psRfd()->vDestroyClient(hClient);
        }
        EXPECT_EQ(RFDINT_psReceiver(), nullptr);
        RFDINT_vSetPollPeriod(0);
        RFDR_SetWaits(RFDR_MESSAGE_WAIT_MS, RFDR_IDLE_WAIT_MS, RFDR_INIT_WAIT_MS);
        SimFixture::TearDown();
    }

    // The service for kDsi on the unit's device, started and READY by the module's DSI status.
    void vServiceReady()
    {
        DATA_REGISTRATION_STRUCT sRecord;
        ASSERT_NE(DATA_hInitRegistration(&sRecord), nullptr);
        sRecord.pacDeviceName = startup_test::kacDevice;
        sRecord.pacServiceName = "FileDeliveryTest";
        sRecord.tDsi = kDsi;
        sRecord.bNeedsTime = 0;
        sRecord.un32EventMask = DATA_EVENT_PAYLOAD;
        sRecord.vEventCallback = Service::vEvent;
        sRecord.un32PrivateSize = sizeof(Service*);
        m_hService = DATA_hCreateService(&sRecord);
        ASSERT_NE(m_hService, nullptr);
        Service* psService = &m_oService;
        std::memcpy(m_hService, &psService, sizeof(psService));
        ASSERT_TRUE(DATA_bStart(m_hService));
        ASSERT_TRUE(SIM_bWaitForFrames(m_hSim, SIM_DIR_FROM_HOST, RDS_CMD_MONITOR_DSI, 1, kWaitMs));
        SIM_INDICATION_STRUCT sIndication;
        sIndication.un16Code = RDS_IND_DSI_STATUS;
        sIndication.un8Status = 0;
        sIndication.body = {static_cast<uint8_t>(kDsi >> 8), static_cast<uint8_t>(kDsi & 0xFF), kDsiReady, 1,
                            static_cast<uint8_t>(kDmi >> 8), static_cast<uint8_t>(kDmi & 0xFF)};
        ASSERT_TRUE(SIM_bSendIndication(m_hSim, sIndication));
        ASSERT_TRUE(bWaitFor([&] { return DATA_eServiceState(m_hService) == DATA_STATE_READY; }, kWaitMs));
        ASSERT_TRUE(SIM_bWaitForFrames(m_hSim, SIM_DIR_FROM_HOST, RDS_CMD_DMI_FILTER, 1, kWaitMs));
    }

    // One access unit as SDTP frames, each in a data payload for the DMI.
    bool bSendAu(const rfd_test::Bytes& rAu)
    {
        for (const ds_kit::Bytes& rFrame :
             ds_kit::SdtpFrames(kStream, ds_kit::Bytes(rAu.begin(), rAu.end()), kFrameBody))
        {
            const uint8_t aun8Head[] = {
                0,    0,   0, kSdtpFrame, static_cast<uint8_t>(kDmi >> 8), static_cast<uint8_t>(kDmi & 0xFF),
                0xEE, 0xEE};
            std::vector<uint8_t> aun8Payload(sizeof(aun8Head) + rFrame.size());
            std::memcpy(aun8Payload.data(), aun8Head, sizeof(aun8Head));
            std::memcpy(aun8Payload.data() + sizeof(aun8Head), rFrame.data(), rFrame.size());
            if (!SIM_bSendFrame(m_hSim, VQR_KIND_DATA, aun8Payload))
            {
                return false;
            }
        }
        return true;
    }

    DATA_SERVICE_OBJECT m_hService = nullptr;
    Service m_oService;
};

TEST_F(RfdIntLinkTest, AGzipSetWithALostBlockReachesTheUpdateCallbackThroughTheDemultiplexer)
{
    vModuleReady();
    // "U0102" for a service at version 1: collected.
    const rfd_test::FileSet sSet =
        rfd_test::FileSet::sMake(0, 0, 1, rfd_test::vRandomBytes(900, 11), {kBlockBytes});
    const uint32_t un32Sources = sSet.vFragments[0].sCode.un32K();
    ASSERT_GT(un32Sources, kLostBlock + 1) << "the lost block lies inside the fragment";
    std::vector<rfd_test::Bytes> vCarousel = {sSet.vMetadata()};
    for (uint32_t i = 0; i < un32Sources; ++i)
    {
        if (i != kLostBlock)
        {
            vCarousel.push_back(sSet.vSource(0, i));
        }
    }
    const rfd_test::SequenceTables sTables;
    vCarousel.push_back(sSet.vCheck(sTables, 0, 0));
    ASSERT_GT(vCarousel.front().size(), kFrameBody) << "the metadata spans frames";

    const RFDINT_CLIENT_OBJECT hClient =
        DATASERVICES_psRfd()->hCreateClient(0, 1, 7, Service::un32Update, nullptr, &m_oService);
    ASSERT_NE(hClient, nullptr);
    m_oService.hClient.store(hClient);
    vServiceReady();

    // The broadcast repeats its carousel; blocks that come before the collector knows the
    // metadata are refused, so rounds go on until the callback is called.
    bool bCalled = false;
    uint32_t un32Sent = 0;
    for (int iRound = 0; iRound < kRounds && !bCalled; ++iRound)
    {
        for (const rfd_test::Bytes& rMessage : vCarousel)
        {
            // Paced as a broadcast is: each unit reaches the service before the next is sent.
            ASSERT_TRUE(bSendAu(rMessage));
            ++un32Sent;
            ASSERT_TRUE(bWaitFor(
                [&] { return m_oService.un32Units.load() + m_oService.un32Refused.load() >= un32Sent; },
                kWaitMs))
                << "unit " << un32Sent << " reached the service";
        }
        std::unique_lock<std::mutex> oLock(m_oService.m);
        bCalled = m_oService.cv.wait_for(oLock, std::chrono::milliseconds(500),
                                         [&] { return !m_oService.vFiles.empty(); });
    }
    ASSERT_TRUE(bCalled) << m_oService.un32Units.load() << " units handed over";
    {
        std::unique_lock<std::mutex> oLock(m_oService.m);
        ASSERT_TRUE(m_oService.cv.wait_for(oLock, std::chrono::milliseconds(kWaitMs),
                                           [&] { return m_oService.iEndNotices >= 1; }));
        ASSERT_EQ(m_oService.vFiles.size(), 1u);
        EXPECT_TRUE(m_oService.vFiles[0] == std::string(sSet.vContent.begin(), sSet.vContent.end()))
            << "the file as made, " << m_oService.vFiles[0].size() << " bytes of " << sSet.vContent.size();
        EXPECT_TRUE(m_oService.vOnClientTask[0]);
        EXPECT_EQ(m_oService.vVersions[0], 2u);
    }
    EXPECT_EQ(m_oService.un32Refused.load(), 0u);
    const std::string sDb = m_oDir.sFile("data") + "/rfd/rfdint.db";
    EXPECT_TRUE(vRows(sDb, "select * from Progress;").empty());
    EXPECT_EQ(vRows(sDb, "select * from Clients;"), std::vector<std::string>{"0,0,2"});
    EXPECT_TRUE(SIM_vProblems(m_hSim).empty());
}

} // namespace
