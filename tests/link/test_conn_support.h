// Shared by the command and connection tests: the module simulator on a pseudo-terminal, the
// library's serial driver "radio:" on its slave side, and the link, control and data connections
// opened on it as the start-up state machine opens them; a test event handler on the test's
// thread that stands in for the MODULE (event 57) and the data-service manager (event 55); and
// helpers over the simulator's frame log.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/kra_event.h"
#include "core/kra_object.h"
#include "link/vqr_cmd.h"
#include "link/vqr_conn.h"
#include "link/vqr_frame.h"
#include "link/vqr_framework.h"
#include "osal/os/posix/port/os_serial.h"
#include "osal/osal.h"
#include "osal/osal_device.h"
#include "osal/osal_file.h"
#include "osal/osal_ll.h"
#include "osal/test_task_support.h"
#include "sim/sim_module.h"

namespace conn_test
{

using Bytes = std::vector<uint8_t>;

// ---------------------------------------------------------------------------------------------
// What the stand-in consumers saw
// ---------------------------------------------------------------------------------------------

// One event 57 or 55 as the test handler dispatched it.
struct SeenEvent
{
    uint32_t un32Type = 0;                            // 57 or 55
    VQR_INDICATION_RECORD_STRUCT sRecord = {};        // 57: a copy of the record
    VQR_INDICATION_RECORD_STRUCT* psRecord = nullptr; // 57: the record itself
    VQR_DATA_PAYLOAD_EVENT_STRUCT sData = {};         // 55: the payload record
    Bytes aData;                                      // 55: the buffer's bytes
};

struct Consumers
{
    std::mutex tMutex;
    std::vector<SeenEvent> asEvents;               // in dispatch order
    bool bKeepRecords = false;                     // do not release records (to fill the store)
    std::atomic<bool> bRefuseIndications{false};   // the MODULE's handler "cannot be found"
    std::atomic<int> iRefusedLookups{0};           // handler look-ups refused so far
    std::atomic<int> iLinkNotices{0};              // link notices handed to the owner
    std::atomic<uintptr_t> tLastNoticeValue{0};    // their last value
    std::atomic<void*> pvLastNoticeOwner{nullptr}; // and owner
    KRAE_OBJECT hHandler = KRA_INVALID_OBJECT;     // the test's event handler
    KRA_OBJECT hOwner = KRA_INVALID_OBJECT;        // its owner object
};

inline Consumers gsConsumers; // plain storage: OSAL threads may outlive a test's objects

inline void vTestCallback(KRA_OBJECT, KRAE_EVENT_STRUCT* psEvent)
{
    void* pvPayload = nullptr;
    const uint32_t un32Type = KRAE_eGetEvent(psEvent, &pvPayload);
    SeenEvent sSeen;
    sSeen.un32Type = un32Type;
    if (un32Type == VQR_EVENT_INDICATION)
    {
        VQR_INDICATION_EVENT_STRUCT sIndication = {};
        std::memcpy(&sIndication, pvPayload, sizeof(sIndication));
        sSeen.psRecord = sIndication.psRecord;
        std::memcpy(&sSeen.sRecord, sIndication.psRecord, sizeof(sSeen.sRecord));
        if (!gsConsumers.bKeepRecords)
        {
            VQR_vIndicationRelease(sIndication.psRecord);
        }
    }
    else if (un32Type == VQR_EVENT_DATA_PAYLOAD)
    {
        std::memcpy(&sSeen.sData, pvPayload, sizeof(sSeen.sData));
        sSeen.aData.resize(OSAL_tBufferGetSize(sSeen.sData.hBuffer));
        sSeen.aData.resize(
            OSAL_tBufferReadHead(sSeen.sData.hBuffer, sSeen.aData.data(), sSeen.aData.size(), 0));
        (void)STI_bPayloadFree(sSeen.sData.hBuffer);
    }
    else
    {
        return;
    }
    std::lock_guard<std::mutex> tLock(gsConsumers.tMutex);
    gsConsumers.asEvents.push_back(sSeen);
}

inline KRAE_OBJECT hIndicationHandler(void*)
{
    if (gsConsumers.bRefuseIndications.load())
    {
        gsConsumers.iRefusedLookups.fetch_add(1);
        return KRA_INVALID_OBJECT;
    }
    return gsConsumers.hHandler;
}

inline BOOLEAN bLinkNotice(void* pvOwner, uint32_t, uintptr_t tValue)
{
    gsConsumers.pvLastNoticeOwner.store(pvOwner);
    gsConsumers.tLastNoticeValue.store(tValue);
    gsConsumers.iLinkNotices.fetch_add(1);
    return TRUE;
}

inline KRAE_EVENT_STRUCT* hAllocateDataEvent(uint32_t un32Type, uint32_t un32Flags, void** ppvPayload)
{
    return KRAE_hAllocateEvent(gsConsumers.hHandler, un32Type, ppvPayload, un32Flags);
}

inline const VQR_CONNECTION_HOOKS_STRUCT gsHooks = {
    hIndicationHandler, bLinkNotice, hAllocateDataEvent, nullptr, nullptr, nullptr};

// Dispatches the test handler's events for up to iMs until fDone holds.
template <typename Pred> bool bDispatchUntil(Pred fDone, int iMs = 3000)
{
    const auto tEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(iMs);
    while (!fDone())
    {
        if (std::chrono::steady_clock::now() > tEnd)
        {
            return false;
        }
        (void)KRAE_eDispatchEvent(gsConsumers.hHandler, 5);
    }
    return true;
}

inline size_t tEventCount()
{
    std::lock_guard<std::mutex> tLock(gsConsumers.tMutex);
    return gsConsumers.asEvents.size();
}

inline SeenEvent sEvent(size_t tIndex)
{
    std::lock_guard<std::mutex> tLock(gsConsumers.tMutex);
    return gsConsumers.asEvents.at(tIndex);
}

// ---------------------------------------------------------------------------------------------
// Frames of the simulator's log
// ---------------------------------------------------------------------------------------------

// Payloads of the frames the simulator received from the host with an opcode.
inline std::vector<Bytes> aHostPayloads(SIM_OBJECT* hSim, uint16_t un16Opcode)
{
    std::vector<Bytes> aOut;
    for (const SIM_LOG_ENTRY_STRUCT& rEntry : SIM_vLog(hSim))
    {
        if (rEntry.eDirection == SIM_DIR_FROM_HOST && rEntry.un16Opcode == un16Opcode)
        {
            aOut.push_back(rEntry.payload);
        }
    }
    return aOut;
}

// Times (ms since the simulator started) of those frames.
inline std::vector<uint64_t> aHostTimes(SIM_OBJECT* hSim, uint16_t un16Opcode)
{
    std::vector<uint64_t> aOut;
    for (const SIM_LOG_ENTRY_STRUCT& rEntry : SIM_vLog(hSim))
    {
        if (rEntry.eDirection == SIM_DIR_FROM_HOST && rEntry.un16Opcode == un16Opcode)
        {
            aOut.push_back(rEntry.un64TimeMs);
        }
    }
    return aOut;
}

// Number of frames the host sent (every opcode).
inline size_t tHostFrames(SIM_OBJECT* hSim)
{
    size_t tCount = 0;
    for (const SIM_LOG_ENTRY_STRUCT& rEntry : SIM_vLog(hSim))
    {
        tCount += rEntry.eDirection == SIM_DIR_FROM_HOST ? 1 : 0;
    }
    return tCount;
}

// A control payload: opcode, transaction id, fields.
inline OSAL_BUFFER_OBJECT hControlPayload(STI_CONNECTION_OBJECT hConnection, uint16_t un16Opcode,
                                          uint8_t un8TransactionId, const Bytes& aFields = {})
{
    OSAL_BUFFER_OBJECT hPayload = STI_hPayloadAllocate(hConnection);
    if (hPayload != nullptr)
    {
        (void)VQR_bPayloadWriteUn16(hPayload, un16Opcode);
        (void)VQR_bPayloadWriteUn8(hPayload, un8TransactionId);
        (void)VQR_bPayloadWriteBytes(hPayload, aFields.data(), aFields.size());
    }
    return hPayload;
}

// ---------------------------------------------------------------------------------------------
// The fixture
// ---------------------------------------------------------------------------------------------

inline constexpr const char* kacDevice = "radio:";
inline constexpr const char* kacLinkStartLine = "57600,N,8,1";
inline constexpr uint8_t kun8Baud57600 = 0;
inline uint8_t gun8Module = 0; // the stand-in MODULE object (the control handler's argument)
inline uint8_t gun8Owner = 0;  // the stand-in state machine (the states' owner)

// Starts the OSAL and the framework, runs the simulator, opens "radio:" on its slave side and
// the three connections with their states, and starts the link at 57600.
class ConnectionTest : public ::testing::Test
{
  protected:
    void SetUp() override { vSetUp(SIM_CONFIG_STRUCT{}); }

    void vSetUp(const SIM_CONFIG_STRUCT& rConfig)
    {
        ASSERT_TRUE(kernel_test::bOsalStart());
        static std::atomic<bool> bFramework{false};
        if (!bFramework.exchange(true))
        {
            ASSERT_TRUE(STI_bInitialize());
        }
        // The stand-ins start each test as new: several tests may run in one process.
        {
            std::lock_guard<std::mutex> tLock(gsConsumers.tMutex);
            gsConsumers.asEvents.clear();
            gsConsumers.bKeepRecords = false;
        }
        gsConsumers.bRefuseIndications.store(false);
        gsConsumers.iLinkNotices.store(0);
        gsConsumers.tLastNoticeValue.store(0);
        gsConsumers.pvLastNoticeOwner.store(nullptr);
        gsConsumers.hOwner = KRAO_hCreate("ConnTest", 16, KRA_INVALID_OBJECT, KRAO_OWN_LOCK);
        ASSERT_NE(gsConsumers.hOwner, KRA_INVALID_OBJECT);
        KRAO_vUnlock(gsConsumers.hOwner);
        ASSERT_TRUE(KRAE_bInstallHandler("ConnTest", gsConsumers.hOwner, &gsConsumers.hHandler, 128,
                                         vTestCallback, KRAE_HANDLER_FLAG_DUAL_QUEUE));
        (void)KRAE_eDispatchEvent(gsConsumers.hHandler, 0); // event 1
        VQR_vConnectionHooksSet(&gsHooks);

        m_hSim = SIM_hCreate(rConfig);
        ASSERT_NE(m_hSim, nullptr);
        const std::string sSlave = SIM_pcSlavePath(m_hSim);
        ASSERT_EQ(OSAL_n32DeviceRegister(kacDevice, &OSAL_sSerialDriver, sSlave.c_str(), sSlave.size() + 1),
                  0);
        m_bRegistered = true;
        m_hFile = OSAL_hFopen(kacDevice, kacLinkStartLine);
        ASSERT_NE(m_hFile, nullptr);

        ASSERT_EQ(
            OSAL_eLinkedListCreate(&m_hDataList, "VQR:DataList", VQR_n16CompareUn16, OSAL_LL_OPTION_UNIQUE),
            OSAL_SUCCESS);
        m_psLinkState = VQR_hConnectionCreate(&gun8Owner, VQR_KIND_LINK, 0, nullptr);
        m_psControlState =
            VQR_hConnectionCreate(&gun8Owner, VQR_KIND_CONTROL, VQR_RESPONSE_DEPTH, m_hDataList);
        m_psDataState = VQR_hConnectionCreate(&gun8Owner, VQR_KIND_DATA, 0, m_hDataList);
        ASSERT_NE(m_psLinkState, nullptr);
        ASSERT_NE(m_psControlState, nullptr);
        ASSERT_NE(m_psDataState, nullptr);
        m_hLink = STI_hConnectionOpen("VQR:Link", VQR_n32LinkHandler, nullptr, m_psLinkState,
                                      &VQRLL_sProtocolDriver, m_hFile, static_cast<int>(VQR_KIND_LINK));
        m_hControl = STI_hConnectionOpen("VQR:Control", VQR_n32ControlHandler, &gun8Module, m_psControlState,
                                         &VQRLL_sProtocolDriver, m_hFile, static_cast<int>(VQR_KIND_CONTROL));
        m_hData = STI_hConnectionOpen("VQR:Data", VQR_n32DataHandler, nullptr, m_psDataState,
                                      &VQRLL_sProtocolDriver, m_hFile, static_cast<int>(VQR_KIND_DATA));
        ASSERT_NE(m_hLink, nullptr);
        ASSERT_NE(m_hControl, nullptr);
        ASSERT_NE(m_hData, nullptr);
        ASSERT_EQ(VQR_eLinkStartCmd(m_hLink, kun8Baud57600), 0);
    }

    void TearDown() override
    {
        for (STI_CONNECTION_OBJECT hConnection : {m_hData, m_hControl, m_hLink})
        {
            if (hConnection != nullptr)
            {
                EXPECT_TRUE(STI_bConnectionClose(hConnection));
            }
        }
        // Events still queued for the stand-ins are handled, so their records and buffers go back.
        for (int i = 0; i < 200; i++)
        {
            (void)KRAE_eDispatchEvent(gsConsumers.hHandler, 0);
        }
        VQR_vConnectionDestroy(m_psDataState);
        VQR_vConnectionDestroy(m_psControlState); // also deletes the data list
        VQR_vConnectionDestroy(m_psLinkState);
        if (m_psControlState == nullptr && m_hDataList != nullptr)
        {
            (void)OSAL_eLinkedListDelete(m_hDataList);
        }
        if (m_hFile != nullptr)
        {
            EXPECT_EQ(OSAL_iFclose(m_hFile), 0);
        }
        if (m_bRegistered)
        {
            EXPECT_TRUE(OSAL_bDeviceUnregister(kacDevice));
        }
        SIM_vDestroy(m_hSim);
        VQR_vConnectionHooksSet(nullptr);
        KRAE_vDestroyHandler(gsConsumers.hHandler);
        gsConsumers.hHandler = KRA_INVALID_OBJECT;
        KRAO_vDestroy(gsConsumers.hOwner);
        gsConsumers.hOwner = KRA_INVALID_OBJECT;
    }

    SIM_OBJECT* m_hSim = nullptr;
    bool m_bRegistered = false;
    OSAL_FILE_OBJECT m_hFile = nullptr;
    OSAL_LL_OBJECT m_hDataList = nullptr;
    VQR_CONNECTION_STRUCT* m_psLinkState = nullptr;
    VQR_CONNECTION_STRUCT* m_psControlState = nullptr;
    VQR_CONNECTION_STRUCT* m_psDataState = nullptr;
    STI_CONNECTION_OBJECT m_hLink = nullptr;
    STI_CONNECTION_OBJECT m_hControl = nullptr;
    STI_CONNECTION_OBJECT m_hData = nullptr;
};

} // namespace conn_test
