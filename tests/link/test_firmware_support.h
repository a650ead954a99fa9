// Shared by the firmware-update and radio-glue tests: the start-up fixture with the radio glue in
// place of the test's own state-machine driver. The stand-in MODULE gives every event to
// RADIO_bModuleEventHandler and provides the glue's hooks (radio context, version object, error,
// restart and progress posts, the unit's modules-done post); firmware files are written to the
// fixture's directory.
#pragma once

#include <algorithm>
#include <fstream>

#include "link/module_version.h"
#include "link/radio_module.h"
#include "test_startup_support.h"

namespace firmware_test
{

using namespace startup_test;

struct Glue
{
    std::atomic<void*> pvContext{nullptr};               // the MODULE's radio context
    MODULE_VERSION_OBJECT hVersion = KRA_INVALID_OBJECT; // the MODULE's version object
    std::atomic<int> iRestarts{0};                       // MODULE event 1 posts
    std::atomic<int> iLinkStopped{0};                    // MODULE event 6 posts
    std::atomic<int> iTimes{0};                          // MODULE event 16 posts
    std::atomic<uint32_t> un32Time{0};                   // its seconds
    std::atomic<int> iNotify{0};                         // notification posts
    std::atomic<int> iUnitReady{0};                      // unit event 5 posts
    std::atomic<bool> bRefuseModulesDone{false};         // the unit's event 7 cannot be posted
    std::vector<uint16_t> aun16Report;                   // status report stored
    void* pvUnitContext = nullptr;                       // the unit's radio context
    Bytes aPackage;                                      // package data handed over
};

inline Glue gsGlue;

inline void vContextSet(KRA_OBJECT, void* pvContext)
{
    gsGlue.pvContext.store(pvContext);
}
inline void* pvContext(KRA_OBJECT)
{
    return gsGlue.pvContext.load();
}
inline MODULE_VERSION_OBJECT hVersion(KRA_OBJECT)
{
    return gsGlue.hVersion;
}
inline BOOLEAN bRestart(KRA_OBJECT)
{
    gsGlue.iRestarts.fetch_add(1);
    return TRUE;
}
inline BOOLEAN bLinkStopped(KRA_OBJECT)
{
    gsGlue.iLinkStopped.fetch_add(1);
    return TRUE;
}
inline BOOLEAN bTime(KRA_OBJECT, uint32_t un32Seconds, uint32_t, uint16_t)
{
    gsGlue.un32Time.store(un32Seconds);
    gsGlue.iTimes.fetch_add(1);
    return TRUE;
}
inline void vProgress(KRA_OBJECT, uint8_t un8Percent, uintptr_t)
{
    std::lock_guard<std::mutex> tLock(gsModule.tMutex);
    gsModule.aun8Progress.push_back(un8Percent);
}
inline void vReport(KRA_OBJECT, const uint16_t* pun16Values)
{
    std::lock_guard<std::mutex> tLock(gsModule.tMutex);
    gsGlue.aun16Report.assign(pun16Values, pun16Values + VQR_STATUS_R_COUNT);
}
inline void vPackage(KRA_OBJECT, uint32_t un32Length, void* pvData)
{
    std::lock_guard<std::mutex> tLock(gsModule.tMutex);
    const auto* pun8 = static_cast<const uint8_t*>(pvData);
    gsGlue.aPackage.assign(pun8, pun8 + un32Length);
    OSAL_vMemoryFree(pvData); // the block is handed over
}
inline BOOLEAN bNotify(KRA_OBJECT, uint32_t)
{
    gsGlue.iNotify.fetch_add(1);
    return TRUE;
}
inline BOOLEAN bUnitContextSet(KRA_OBJECT, void* pvContext)
{
    gsGlue.pvUnitContext = pvContext;
    return TRUE;
}
inline void* pvUnitContext(KRA_OBJECT)
{
    return gsGlue.pvUnitContext;
}
inline BOOLEAN bUnitReady(KRA_OBJECT, OSAL_FILE_OBJECT)
{
    gsGlue.iUnitReady.fetch_add(1);
    return TRUE;
}
inline BOOLEAN bModulesDone(KRA_OBJECT)
{
    if (gsGlue.bRefuseModulesDone.load())
    {
        return FALSE;
    }
    gsModule.iUnitDone.fetch_add(1);
    return TRUE;
}

inline const RADIO_HOOKS_STRUCT gsRadioHooks = {
    vContextSet,     pvContext,     hVersion,   bPostError,   bRestart, bLinkStopped,
    bTime,           vProgress,     vReport,    vPackage,     bNotify,  nullptr,
    bUnitContextSet, pvUnitContext, bUnitReady, bModulesDone, nullptr};

inline void vGlueEvents(KRA_OBJECT hOwner, KRAE_EVENT_STRUCT* psEvent)
{
    const uint32_t un32Type = KRAE_eGetEvent(psEvent, nullptr);
    if (un32Type == KRAE_EVENT_TYPE_FSM_STOPPED)
    {
        gsModule.iStopped.fetch_add(1);
    }
    (void)RADIO_bModuleEventHandler(hOwner, un32Type, psEvent);
}

inline std::vector<uint8_t> aun8Progress()
{
    std::lock_guard<std::mutex> tLock(gsModule.tMutex);
    return gsModule.aun8Progress;
}

// A firmware image: n blocks of a pattern with the header's fields set.
struct Image
{
    uint32_t un32Blocks = 3;
    uint32_t un32Type = 0x010100;    // module type id (packed as the module sends it)
    uint32_t un32Lowest = 0x090201;  // lowest software accepted
    uint32_t un32Highest = 0x090201; // highest software accepted
    uint32_t un32Version = 0x0A0000; // version value
    size_t tExtraBytes = 0;          // bytes after the blocks (a size that is not whole blocks)
};

inline void vPut24(Bytes& rBytes, size_t tOffset, uint32_t un32Value)
{
    rBytes[tOffset] = static_cast<uint8_t>(un32Value);
    rBytes[tOffset + 1] = static_cast<uint8_t>(un32Value >> 8);
    rBytes[tOffset + 2] = static_cast<uint8_t>(un32Value >> 16);
}

inline Bytes aImageBytes(const Image& rImage)
{
    Bytes aBytes(static_cast<size_t>(rImage.un32Blocks) * RADIO_FWU_BLOCK_BYTES + rImage.tExtraBytes);
    for (size_t i = 0; i < aBytes.size(); i++)
    {
        aBytes[i] = static_cast<uint8_t>((i * 7 + i / 256) & 0xFF);
    }
    if (aBytes.size() >= RADIO_FWU_HEADER_BYTES)
    {
        vPut24(aBytes, RADIO_FWU_OFFSET_VERSION, rImage.un32Version);
        vPut24(aBytes, RADIO_FWU_OFFSET_LOWEST, rImage.un32Lowest);
        vPut24(aBytes, RADIO_FWU_OFFSET_HIGHEST, rImage.un32Highest);
        vPut24(aBytes, RADIO_FWU_OFFSET_TYPE, rImage.un32Type);
    }
    return aBytes;
}

inline void vWriteFile(const std::string& sPath, const Bytes& aBytes)
{
    std::ofstream tOut(sPath, std::ios::binary | std::ios::trunc);
    tOut.write(reinterpret_cast<const char*>(aBytes.data()), static_cast<std::streamsize>(aBytes.size()));
}

class GlueTest : public StartupTest
{
  protected:
    // The fixture, the glue's hooks, the version object and the module context with its machine.
    void vStartGlue(const SIM_CONFIG_STRUCT& rConfig)
    {
        gsGlue.pvContext = nullptr;
        gsGlue.iRestarts = 0;
        gsGlue.iLinkStopped = 0;
        gsGlue.iTimes = 0;
        gsGlue.iNotify = 0;
        gsGlue.iUnitReady = 0;
        gsGlue.bRefuseModulesDone = false;
        gsGlue.aun16Report.clear();
        gsGlue.aPackage.clear();
        gsGlue.pvUnitContext = nullptr;
        gsModule.tnEvents = vGlueEvents;
        vSetUp(rConfig);
        RADIO_vHooksSet(&gsRadioHooks);
        gsGlue.hVersion = MODULE_VERSION_hCreate(gsModule.hObject, KRA_INVALID_OBJECT);
        ASSERT_NE(gsGlue.hVersion, KRA_INVALID_OBJECT);
        vOpenAndPower();
        ASSERT_TRUE(
            RADIO_bModuleStart(gsModule.hObject, 0, gsModule.hObject, kacUnit, m_hDevice, gsModule.hHandler));
        ASSERT_NE(gsGlue.pvContext.load(), nullptr);
    }

    bool bReady(int iMs = 8000)
    {
        return bDispatchUntil([] { return gsModule.iReady.load() > 0; }, iMs);
    }

    std::string sFile(const std::string& sName) const { return m_sDir + "/" + sName; }

    // Writes the image and asks for the update.
    KRA_RETURN_CODE_ENUM eUpdate(const Image& rImage, const std::string& sName = "fw.bin")
    {
        vWriteFile(sFile(sName), aImageBytes(rImage));
        return RADIO_eFirmwareUpdateStart(gsModule.hObject, sFile(sName).c_str());
    }

    // Waits until the update ended: the unit asked to restart the module, or an error came.
    bool bUpdateEnded(int iMs = 20000)
    {
        return bDispatchUntil([] { return gsModule.iUnitDone.load() > 0 || !an32Errors().empty(); }, iMs);
    }

    void vTearDownUser() override
    {
        if (gsGlue.pvContext.load() != nullptr)
        {
            // Take the link down as the MODULE does at its end, so the context goes with event 59.
            RADIO_vModuleStop(gsModule.hObject, 0);
            (void)bDispatchUntil([] { return gsGlue.pvContext.load() == nullptr; }, 15000);
        }
        if (gsGlue.pvUnitContext != nullptr)
        {
            RADIO_vSrmDetach(gsModule.hObject);
        }
        RADIO_vHooksSet(nullptr);
        MODULE_VERSION_vDestroy(gsGlue.hVersion);
        gsGlue.hVersion = KRA_INVALID_OBJECT;
        for (const char* pacName : {"fw.bin", "big.bin"})
        {
            (void)::unlink(sFile(pacName).c_str());
        }
    }
};

} // namespace firmware_test
