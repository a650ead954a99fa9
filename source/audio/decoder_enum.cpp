// The walk over the decoders the board description gives a radio module unit: one decoder per
// call, in the order of the unit's modules and each module's decoder map, keeping only those
// whose capability bits cover a requested set. An application finds the decoders of a unit (and
// the decoder objects that exist for them) without knowing the board description.

#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "audio/decoder.h"
#include "core/kra_object.h"
#include "link/module.h"
#include "link/srh.h"
#include "link/srm.h"
#include "osal/osal.h"

namespace
{

// Where a unit's walk stands: the last decoder returned, by its objects and its name. The name is
// handed out from here, so it stays valid until the unit's next call.
struct POSITION_STRUCT
{
    KRA_OBJECT hModule;  // the module object returned (null: not created)
    KRA_OBJECT hDecoder; // the decoder object returned (null: not created)
    std::string sName;   // the decoder's name
    bool bSet;           // a decoder was returned and the walk has not ended since
};
std::mutex gsPositionsMutex;
std::map<KRA_OBJECT, POSITION_STRUCT> gasPositions;

bool bCovers(uint32_t un32Bits, uint32_t un32Set)
{
    return (un32Bits & un32Set) == un32Set;
}

// The decoder object of that name on the unit's module of that index, and the module (either
// may be null). The MODULE is found after the unit's lock is given back (see SRM_hModuleFind).
KRA_OBJECT hDecoderOf(SRM_OBJECT hSrm, int16_t n16Index, const char* pacName, KRA_OBJECT* phModule)
{
    const KRA_OBJECT hModule = SRM_hModuleFind(hSrm, n16Index);
    *phModule = hModule;
    if (hModule == nullptr)
    {
        return nullptr;
    }
    const KRA_OBJECT hDecoder = MODULE_hFindDecoder(hModule, pacName);
    KRAO_vUnlock(hModule);
    return hDecoder;
}

} // namespace

BOOLEAN SRM_bGetNextDecoder(KRA_OBJECT hSrm, KRA_OBJECT* phModule, KRA_OBJECT* phDecoder,
                            const char** ppacName, uint32_t un32Capabilities)
{
    KRA_OBJECT hLocalModule = nullptr;
    KRA_OBJECT hLocalDecoder = nullptr;
    const char* pacLocalName = nullptr;
    phModule = phModule != nullptr ? phModule : &hLocalModule;
    phDecoder = phDecoder != nullptr ? phDecoder : &hLocalDecoder;
    ppacName = ppacName != nullptr ? ppacName : &pacLocalName;

    // The unit's device record and name are read under its lock; the walk itself runs without it,
    // since each MODULE is locked on the way and the MODULE task takes the unit's lock under its own.
    OSAL_FILE_OBJECT hLinkFile = nullptr;
    std::string sUnit;
    if (hSrm == nullptr || KRAO_bLock(hSrm, KRAO_LOCK_WAIT_FOREVER) != TRUE)
    {
        return FALSE;
    }
    const auto* psSrm = static_cast<const SRM_STRUCT*>(hSrm);
    hLinkFile = psSrm->hLinkFile;
    if (psSrm->pacUnitName != nullptr)
    {
        sUnit = psSrm->pacUnitName;
    }
    KRAO_vUnlock(hSrm);
    if (hLinkFile == nullptr || sUnit.empty())
    {
        return FALSE;
    }
    SRH_MODULE_DESCRIPTOR_STRUCT* pasModules = nullptr;
    uint32_t un32Modules = 0;
    if (OSAL_iIoctl(hLinkFile, SRH_IOCTL_MODULE_DESCRIPTORS, sUnit.c_str(), &pasModules, &un32Modules) !=
        SRH_RESULT_OK)
    {
        return FALSE;
    }

    const std::lock_guard<std::mutex> oGuard(gsPositionsMutex);
    POSITION_STRUCT& rPosition = gasPositions[hSrm];
    // Where to go on from: behind the last decoder returned when the caller hands it back (by
    // name, so that one not created yet is passed too); else behind the decoder object given; at
    // the first decoder of the module given; or at the start.
    enum class From
    {
        START,
        AFTER_NAME,
        AFTER_DECODER,
        AT_MODULE
    };
    From eFrom = From::START;
    if (rPosition.bSet && rPosition.hModule == *phModule && rPosition.hDecoder == *phDecoder)
    {
        eFrom = From::AFTER_NAME;
    }
    else if (*phDecoder != nullptr)
    {
        eFrom = From::AFTER_DECODER;
    }
    else if (*phModule != nullptr)
    {
        eFrom = From::AT_MODULE;
    }
    bool bPassed = eFrom == From::START;
    bool bFound = false;
    for (uint32_t m = 0; m < un32Modules && !bFound; ++m)
    {
        if (!bCovers(pasModules[m].un32Mask, un32Capabilities))
        {
            continue;
        }
        SRH_MODULE_MAP_ENTRY_STRUCT* pasMap = nullptr;
        uint32_t un32Entries = 0;
        const auto n16Index = static_cast<int16_t>(pasModules[m].un16Index);
        if (OSAL_iIoctl(hLinkFile, SRH_IOCTL_MODULE_MAP, static_cast<int>(n16Index), &pasMap, &un32Entries) !=
            SRH_RESULT_OK)
        {
            // A module whose map cannot be read is passed over.
            continue;
        }
        for (uint32_t d = 0; d < un32Entries && !bFound; ++d)
        {
            const SRH_MODULE_MAP_ENTRY_STRUCT& rEntry = pasMap[d];
            if (rEntry.pacName == nullptr || !bCovers(rEntry.un32Mask, un32Capabilities))
            {
                continue;
            }
            KRA_OBJECT hModule = nullptr;
            const KRA_OBJECT hDecoder = hDecoderOf(hSrm, n16Index, rEntry.pacName, &hModule);
            if (!bPassed)
            {
                switch (eFrom)
                {
                case From::AFTER_NAME:
                    bPassed = hModule == rPosition.hModule && rPosition.sName == rEntry.pacName;
                    continue;
                case From::AFTER_DECODER:
                    bPassed = hDecoder == *phDecoder;
                    continue;
                case From::AT_MODULE:
                    bPassed = hModule == *phModule;
                    break;
                case From::START:
                    break;
                }
                if (!bPassed)
                {
                    continue;
                }
            }
            rPosition = {hModule, hDecoder, rEntry.pacName, true};
            *phModule = hModule;
            *phDecoder = hDecoder;
            *ppacName = rPosition.sName.c_str();
            bFound = true;
        }
        OSAL_vMemoryFree(pasMap);
    }
    OSAL_vMemoryFree(pasModules);
    if (!bFound)
    {
        rPosition.bSet = false;
        *phModule = nullptr;
        *phDecoder = nullptr;
        *ppacName = nullptr;
        return FALSE;
    }
    return TRUE;
}
