// Test support for the module unit and the MODULE: a recording radio glue that answers the way
// the real one does at its edges (the unit's ready event after an attach, the link-stopped or
// restart event after a stop), and a fixture that starts the library in a temporary directory.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/kra.h"
#include "core/kra_object.h"
#include "core/kra_string.h"
#include "core/test_cm_support.h"
#include "link/module.h"
#include "link/srm.h"
#include "osal/osal_fs.h"
#include "osal/test_task_support.h"

namespace srm_test
{

inline constexpr const char* DEVICE = "srh:";
inline constexpr const char* UNIT = "srm:";
inline constexpr const char* DECODER = "Audio";
inline constexpr int16_t INDEX = 0;
inline constexpr uint32_t DECODER_MASK = 0x5;

// What the fake glue is told to do, and what it saw.
struct FakeGlue
{
    std::mutex m;
    std::vector<std::string> asCalls; // "attach", "detach", "start", "stop:<flag>", "zone:<min>:<d>", ...
    std::atomic<bool> bAttachFails{false};
    std::atomic<bool> bStartFails{false};
    std::atomic<bool> bPostReadyOnStart{true};
    std::atomic<bool> bTimeZoneFails{false};
    std::atomic<int> eUpdateResult{KRA_RETURN_CODE_SUCCESS};
    // The first update step fails on the MODULE task before the update start returns.
    std::atomic<bool> bUpdateStepZeroFails{false};
    std::atomic<bool> bDeliverPackage{false};
    std::vector<uint8_t> aun8Package;
    std::atomic<uintptr_t> tStartLinkFile{0};
    std::atomic<int> n32StartIndex{-99};
    std::string sStartUnitName;
    STRING_OBJECT hEsn = nullptr;
    uint32_t un32LinkFileWord = 0; // its address is the unit's link file

    void vRecord(const std::string& s)
    {
        std::lock_guard<std::mutex> oLock(m);
        asCalls.push_back(s);
    }
    std::vector<std::string> asSeen()
    {
        std::lock_guard<std::mutex> oLock(m);
        return asCalls;
    }
    int nCount(const std::string& s)
    {
        int n = 0;
        for (const auto& sCall : asSeen())
        {
            n += sCall == s ? 1 : 0;
        }
        return n;
    }
    void vClear()
    {
        std::lock_guard<std::mutex> oLock(m);
        asCalls.clear();
    }
    OSAL_FILE_OBJECT hLinkFile() { return reinterpret_cast<OSAL_FILE_OBJECT>(&un32LinkFileWord); }
};

inline FakeGlue* gpsGlue = nullptr;

inline bool bWaitFor(const std::function<bool()>& tnCondition, int nMilliseconds = 3000);

inline const MODULE_RADIO_OPERATIONS_STRUCT* psFakeOperations()
{
    static const MODULE_RADIO_OPERATIONS_STRUCT sOps = {
        // bSrmAttach
        [](KRA_OBJECT hSrm, const char* pacUnit, const char* pacDevice, uint32_t* pun32Mask,
           KRAE_OBJECT) -> BOOLEAN
        {
            gpsGlue->vRecord(std::string("attach:") + pacUnit + ":" + pacDevice);
            if (gpsGlue->bAttachFails.load())
            {
                return FALSE;
            }
            *pun32Mask = DECODER_MASK;
            return SRM_bReady(hSrm, gpsGlue->hLinkFile());
        },
        // vSrmDetach
        [](KRA_OBJECT) { gpsGlue->vRecord("detach"); },
        // n16ModuleIndex
        [](KRA_OBJECT, const char* pacDecoder) -> int16_t
        { return std::string(pacDecoder) == DECODER ? INDEX : static_cast<int16_t>(-1); },
        // bModuleStart
        [](KRA_OBJECT hModule, int16_t n16Index, KRA_OBJECT, const char* pacUnit, uintptr_t tLinkFile,
           KRAE_OBJECT) -> BOOLEAN
        {
            gpsGlue->vRecord("start");
            gpsGlue->n32StartIndex.store(n16Index);
            gpsGlue->tStartLinkFile.store(tLinkFile);
            {
                std::lock_guard<std::mutex> oLock(gpsGlue->m);
                gpsGlue->sStartUnitName = pacUnit;
            }
            if (gpsGlue->bStartFails.load())
            {
                return FALSE;
            }
            if (gpsGlue->bPostReadyOnStart.load())
            {
                (void)MODULE_bPostReady(hModule, gpsGlue);
            }
            return TRUE;
        },
        // vModuleStop: the state machine powers down, then reports that it stopped
        [](KRA_OBJECT hModule, uint8_t un8Restart)
        {
            gpsGlue->vRecord("stop:" + std::to_string(un8Restart));
            if (un8Restart != 0)
            {
                (void)MODULE_eRestart(hModule);
            }
            else
            {
                (void)MODULE_bLinkStopped(hModule);
            }
        },
        // bModuleEventHandler
        [](KRA_OBJECT, uint32_t un32Type, KRAE_EVENT_STRUCT*) -> BOOLEAN
        {
            gpsGlue->vRecord("event:" + std::to_string(un32Type));
            return TRUE;
        },
        // eFirmwareUpdateStart
        [](KRA_OBJECT hModule, const char*) -> KRA_RETURN_CODE_ENUM
        {
            gpsGlue->vRecord("update");
            if (gpsGlue->bUpdateStepZeroFails.load())
            {
                // The failed step reaches the module before the caller has its lock back.
                (void)MODULE_bPostError(hModule, MODULE_ERROR_UPDATE_INTERNAL);
                (void)bWaitFor([&] { return MODULE_eState(hModule) == MODULE_STATE_ERROR; });
            }
            return static_cast<KRA_RETURN_CODE_ENUM>(gpsGlue->eUpdateResult.load());
        },
        // bFirmwareAbort
        [](KRA_OBJECT) -> BOOLEAN
        {
            gpsGlue->vRecord("abort");
            return TRUE;
        },
        // bESN
        [](KRA_OBJECT, STRING_OBJECT* phEsn) -> BOOLEAN
        {
            *phEsn = gpsGlue->hEsn;
            return TRUE;
        },
        // bTimeZone
        [](KRA_OBJECT, int16_t n16Minutes, BOOLEAN bDaylight) -> BOOLEAN
        {
            gpsGlue->vRecord("zone:" + std::to_string(n16Minutes) + ":" + std::to_string(bDaylight));
            return gpsGlue->bTimeZoneFails.load() ? FALSE : TRUE;
        },
        // ePackage
        [](KRA_OBJECT hModule, uint32_t un32Kind, uint32_t un32Argument) -> KRA_RETURN_CODE_ENUM
        {
            gpsGlue->vRecord("package:" + std::to_string(un32Kind) + ":" + std::to_string(un32Argument));
            if (gpsGlue->bDeliverPackage.load() && un32Kind != 1)
            {
                (void)MODULE_bPackageDataSet(hModule, static_cast<uint32_t>(gpsGlue->aun8Package.size()),
                                             gpsGlue->aun8Package.data());
            }
            return KRA_RETURN_CODE_SUCCESS;
        },
        // eStatusMonitor
        [](KRA_OBJECT, uint32_t un32Mode) -> KRA_RETURN_CODE_ENUM
        {
            gpsGlue->vRecord("monitor:" + std::to_string(un32Mode));
            return KRA_RETURN_CODE_SUCCESS;
        },
        // subscription getters
        [](KRA_OBJECT) -> uint32_t { return 2; },
        [](KRA_OBJECT) -> uint8_t { return 7; },
        [](KRA_OBJECT) -> uint32_t { return 20260101; },
        [](KRA_OBJECT) -> STRING_OBJECT { return nullptr; },
        [](KRA_OBJECT) -> STRING_OBJECT { return nullptr; },
        // bForwardToDecoders
        [](KRA_OBJECT, uint32_t un32Type, const void*) -> BOOLEAN
        {
            gpsGlue->vRecord("forward:" + std::to_string(un32Type));
            return TRUE;
        },
    };
    return &sOps;
}

// Waits up to the time for a condition (the tasks run on their own threads).
inline bool bWaitFor(const std::function<bool()>& tnCondition, int nMilliseconds)
{
    const auto tEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(nMilliseconds);
    while (std::chrono::steady_clock::now() < tEnd)
    {
        if (tnCondition())
        {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return tnCondition();
}

// Change notifications seen by a callback: the bits of every call, in order.
struct Notes
{
    std::mutex m;
    std::vector<uint32_t> aun32Bits;
    static void vCallback(KRA_OBJECT, uint32_t un32Bits, void* pvArg)
    {
        auto* psNotes = static_cast<Notes*>(pvArg);
        std::lock_guard<std::mutex> oLock(psNotes->m);
        psNotes->aun32Bits.push_back(un32Bits);
    }
    uint32_t un32All()
    {
        std::lock_guard<std::mutex> oLock(m);
        uint32_t un32 = 0;
        for (uint32_t un32Bits : aun32Bits)
        {
            un32 |= un32Bits;
        }
        return un32;
    }
    size_t tCount()
    {
        std::lock_guard<std::mutex> oLock(m);
        return aun32Bits.size();
    }
};

// Starts the OSAL and the library in a temporary directory with the fake glue installed.
class UnitFixture : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(kernel_test::bOsalStart());
        ASSERT_FALSE(m_oDir.sPath().empty());
        ASSERT_TRUE(OSAL_bFileSystemSetTempPath(m_oDir.sPath().c_str()));
        gpsGlue = &m_oGlue;
        MODULE_vSetRadioOperations(psFakeOperations());
        ASSERT_EQ(KRA_eInitialize(m_oDir.sFile("data").c_str(), nullptr, nullptr, nullptr),
                  KRA_RETURN_CODE_SUCCESS);
    }
    void TearDown() override
    {
        (void)KRA_eUninitialize();
        MODULE_vSetRadioOperations(nullptr);
        gpsGlue = nullptr;
    }

    // A unit that reached its ready state.
    SRM_OBJECT hReadyUnit(Notes* psNotes = nullptr)
    {
        SRM_OBJECT hSrm =
            SRM_hGet(DEVICE, UNIT, 0xFFFFFFFF, psNotes == nullptr ? nullptr : Notes::vCallback, psNotes);
        EXPECT_NE(hSrm, nullptr);
        EXPECT_TRUE(bWaitFor([&] { return SRM_eState(hSrm) == SRM_STATE_READY; }));
        return hSrm;
    }
    // Releases a unit and waits until it is gone.
    static bool bReleaseAndWait(SRM_OBJECT hSrm)
    {
        SRM_vRelease(hSrm);
        return bWaitFor([&] { return KRAO_bValid(hSrm) == FALSE; });
    }

    cfg_test::TempDir m_oDir;
    FakeGlue m_oGlue;
};

} // namespace srm_test
