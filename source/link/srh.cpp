// Radio-hardware driver "srh:" (see srh.h).
#include "link/srh.h"

#include <cstdio>
#include <cstring>

// ---------------------------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------------------------

namespace
{

// The driver state: a copy of the initialisation block and one semaphore per unit behind it.
struct SRH_STATE_STRUCT
{
    SRH_INIT_STRUCT sInit;         // copy of the initialisation block
    OSAL_SEM_OBJECT ahUnitSems[1]; // un8UnitCount semaphores (the array continues past its end)
};

// What one opening of the device holds.
struct SRH_OPEN_STRUCT
{
    OSAL_FILE_OBJECT hFile;          // the underlying port, or null for "discovery"
    // Borrowed, not owned: SRH_n32Close leaves it alone and SRH_vDriverExit frees it. A record
    // still open after the driver exit would therefore point at freed memory, so sub-devices have
    // to be closed first.
    const SRH_STATE_STRUCT* psState; // the driver state of the device
};

// Names handed to OSAL_pvMemoryAllocate for the blocks the driver makes. The module map name is a
// format, filled in with the module index before use.
constexpr const char* kpacOpenRecordName = "SRH:Open";
constexpr const char* kpacModuleMapName = "MODULEMAP:%u";
constexpr const char* kpacModuleDescName = "MODULE_DESC";
constexpr const char* kpacUnitDescName = "SRM_DESC";
// The prefix has 10 characters, a 16-bit index has at most 5 digits and the terminator takes 1, so
// 16 bytes are needed and 24 leave room.
constexpr size_t kModuleMapNameSize = 24; // "MODULEMAP:" and a 16-bit index
constexpr uint32_t kBinaryMax = 1;        // unit semaphores are binary, taken by one hook at a time

// ---------------------------------------------------------------------------------------------
// Look-ups
// ---------------------------------------------------------------------------------------------

size_t tStateSize(uint8_t un8Units)
{
    // The structure already holds one semaphore slot, so only the further units add to the size: 3
    // units give the structure plus 2 slots. The test for 0 keeps the subtraction from going to
    // -1, and an empty board still gets the whole structure.
    return sizeof(SRH_STATE_STRUCT) + (un8Units > 0 ? un8Units - 1 : 0) * sizeof(OSAL_SEM_OBJECT);
}

// The index of the named unit, or -1.
int iFindUnit(const SRH_INIT_STRUCT& sInit, const char* pacUnit)
{
    // A null name is a plain miss, so the controls can pass on a caller's unit argument unchecked
    // and turn the -1 into their own result.
    if (pacUnit == nullptr)
    {
        return -1;
    }
    for (int i = 0; i < sInit.un8UnitCount; i++)
    {
        const char* pacName = sInit.pasUnits[i].pacName;
        // The comparison is exact and case-sensitive. The first match wins, which
        // bDescriptionValid relies on to detect a repeated unit name.
        if (pacName != nullptr && strcmp(pacName, pacUnit) == 0)
        {
            return i;
        }
    }
    return -1;
}

// The decoder of that name with its module, or null.
const SRH_DECODER_DESC_STRUCT* psFindDecoder(const SRH_INIT_STRUCT& sInit, const char* pacDecoder,
                                             const SRH_MODULE_DESC_STRUCT** ppsModule)
{
    if (pacDecoder == nullptr)
    {
        return nullptr;
    }
    // The search covers the whole board without asking for a unit. That gives one clear answer
    // because bDescriptionValid accepts a description only if each decoder name occurs once.
    for (int u = 0; u < sInit.un8UnitCount; u++)
    {
        const SRH_UNIT_DESC_STRUCT& sUnit = sInit.pasUnits[u];
        for (int m = 0; m < sUnit.un8ModuleCount && sUnit.pasModules != nullptr; m++)
        {
            const SRH_MODULE_DESC_STRUCT& sModule = sUnit.pasModules[m];
            for (uint32_t d = 0; d < sModule.un32DecoderCount && sModule.pasDecoders != nullptr; d++)
            {
                const SRH_DECODER_DESC_STRUCT& sDecoder = sModule.pasDecoders[d];
                if (sDecoder.pacName != nullptr && strcmp(sDecoder.pacName, pacDecoder) == 0)
                {
                    // The module is optional: callers that need just the decoder pass null. It is
                    // written on a match and left as it was on a miss, so a caller must look at
                    // the returned decoder first.
                    if (ppsModule != nullptr)
                    {
                        *ppsModule = &sModule;
                    }
                    return &sDecoder;
                }
            }
        }
    }
    return nullptr;
}

// The module of a unit with that index, or null.
const SRH_MODULE_DESC_STRUCT* psFindModule(const SRH_UNIT_DESC_STRUCT& sUnit, int iIndex)
{
    // Walks the array in order, so if two modules of a unit carried the same index the earlier one
    // would be returned. The validation does not compare indexes.
    for (int m = 0; m < sUnit.un8ModuleCount && sUnit.pasModules != nullptr; m++)
    {
        // The 16-bit index is widened to int for the comparison, so a negative index or one above
        // 65535 from a caller matches nothing instead of wrapping onto a real module.
        if (sUnit.pasModules[m].un16Index == iIndex)
        {
            return &sUnit.pasModules[m];
        }
    }
    return nullptr;
}

// Combines the decoder masks by OR: masks 0x1 and 0x4 give 0x5. A module without decoders gives 0.
uint32_t un32ModuleMask(const SRH_MODULE_DESC_STRUCT& sModule)
{
    uint32_t un32Mask = 0;
    for (uint32_t d = 0; d < sModule.un32DecoderCount && sModule.pasDecoders != nullptr; d++)
    {
        un32Mask |= sModule.pasDecoders[d].un32Mask;
    }
    return un32Mask;
}

// Builds on un32ModuleMask, so a bit is set if some decoder on some module of the unit has it.
// Modules with masks 0x5 and 0x8 give 0xD.
uint32_t un32UnitMask(const SRH_UNIT_DESC_STRUCT& sUnit)
{
    uint32_t un32Mask = 0;
    for (int m = 0; m < sUnit.un8ModuleCount && sUnit.pasModules != nullptr; m++)
    {
        un32Mask |= un32ModuleMask(sUnit.pasModules[m]);
    }
    return un32Mask;
}

// Both ends belong to the range: 1 and 33 pass, 0 and 34 do not. SRH_n32Open and the discovery
// control share this test, so they agree on what is valid.
bool bDiscoveryValid(uint8_t un8Value)
{
    return un8Value >= SRH_DISCOVERY_MIN && un8Value <= SRH_DISCOVERY_MAX;
}

// ---------------------------------------------------------------------------------------------
// Validation and hooks
// ---------------------------------------------------------------------------------------------

// How often a decoder name appears on the whole board.
uint32_t un32DecoderNameCount(const SRH_INIT_STRUCT& sInit, const char* pacName)
{
    // There are no null checks in these loops. bDescriptionValid calls this after its first pass
    // has shown that the arrays and decoder names it will touch are present.
    uint32_t un32Count = 0;
    for (int u = 0; u < sInit.un8UnitCount; u++)
    {
        const SRH_UNIT_DESC_STRUCT& sUnit = sInit.pasUnits[u];
        for (int m = 0; m < sUnit.un8ModuleCount; m++)
        {
            const SRH_MODULE_DESC_STRUCT& sModule = sUnit.pasModules[m];
            for (uint32_t d = 0; d < sModule.un32DecoderCount; d++)
            {
                un32Count += strcmp(sModule.pasDecoders[d].pacName, pacName) == 0 ? 1 : 0;
            }
        }
    }
    return un32Count;
}

// Unit names unique among units, decoder names unique among all decoders of the board.
bool bDescriptionValid(const SRH_INIT_STRUCT& sInit)
{
    // A null array is accepted together with a count of 0, here and for modules and decoders
    // below. An empty board is thus a valid description.
    if (sInit.un8UnitCount > 0 && sInit.pasUnits == nullptr)
    {
        return false;
    }
    for (int u = 0; u < sInit.un8UnitCount; u++)
    {
        const SRH_UNIT_DESC_STRUCT& sUnit = sInit.pasUnits[u];
        // iFindUnit returns the first unit with the name, so a repeat shows up as a different
        // index: with units "a", "b", "a" the check at u = 2 gets 0 and fails. The null test has
        // to come first because a null name cannot be looked up.
        if (sUnit.pacName == nullptr || iFindUnit(sInit, sUnit.pacName) != u)
        {
            return false;
        }
        if (sUnit.un8ModuleCount > 0 && sUnit.pasModules == nullptr)
        {
            return false;
        }
        for (int m = 0; m < sUnit.un8ModuleCount; m++)
        {
            const SRH_MODULE_DESC_STRUCT& sModule = sUnit.pasModules[m];
            if (sModule.un32DecoderCount > 0 && sModule.pasDecoders == nullptr)
            {
                return false;
            }
            for (uint32_t d = 0; d < sModule.un32DecoderCount; d++)
            {
                if (sModule.pasDecoders[d].pacName == nullptr)
                {
                    return false;
                }
            }
        }
    }
    // Names are counted, not compared by address: one module description may be shared by two
    // units, and its decoders then appear twice on the board.
    for (int u = 0; u < sInit.un8UnitCount; u++)
    {
        const SRH_UNIT_DESC_STRUCT& sUnit = sInit.pasUnits[u];
        for (int m = 0; m < sUnit.un8ModuleCount; m++)
        {
            for (uint32_t d = 0; d < sUnit.pasModules[m].un32DecoderCount; d++)
            {
                // The count includes the entry being checked, so 1 means unique. A module
                // description shared by two units gives 2 for its decoders, and the board is
                // rejected. The cost grows with the square of the number of decoders, paid once at
                // start-up.
                if (un32DecoderNameCount(sInit, sUnit.pasModules[m].pasDecoders[d].pacName) != 1)
                {
                    return false;
                }
            }
        }
    }
    return true;
}

// Central place for the rule that an empty hook slot is skipped without an error. It also supplies
// the fixed argument 0 that the hook type requires.
void vRunHook(SRH_BSP_HOOK tnHook)
{
    if (tnHook != nullptr)
    {
        tnHook(0);
    }
}

// Power-off state of a unit: reset asserted, supply off.
void vUnitOff(const SRH_UNIT_DESC_STRUCT& sUnit)
{
    // Reset is asserted while the supply is still on, and the after-power-off hook follows the
    // switch-off it reacts to. The semaphore is not taken here: at driver start the unit
    // semaphores do not exist yet when this runs.
    vRunHook(sUnit.sHooks.vEnableReset);
    vRunHook(sUnit.sHooks.vDisablePower);
    vRunHook(sUnit.sHooks.vAfterPowerOff);
}

// Holds a unit semaphore for the life of a scope.
class UnitSemGuard
{
  public:
    // Waits without a time limit. Any result other than success leaves bTaken false, so a caller
    // has to test it before touching the hardware.
    explicit UnitSemGuard(OSAL_SEM_OBJECT hSem)
        : hSem_(hSem), bTaken_(OSAL_eSemTake(hSem, OSAL_OBJ_TIMEOUT_INFINITE) == OSAL_SUCCESS)
    {
    }
    ~UnitSemGuard()
    {
        // A semaphore that was not obtained must not be given back, or the count would no longer
        // match the hooks in progress.
        if (bTaken_)
        {
            (void)OSAL_eSemGive(hSem_);
        }
    }
    // A copy would give the same semaphore back a second time when it went out of scope, so
    // copying is ruled out.
    UnitSemGuard(const UnitSemGuard&) = delete;
    UnitSemGuard& operator=(const UnitSemGuard&) = delete;
    bool bTaken() const { return bTaken_; }

  private:
    OSAL_SEM_OBJECT hSem_;
    bool bTaken_;
};

// ---------------------------------------------------------------------------------------------
// Controls
// ---------------------------------------------------------------------------------------------

// The hook a hooked control runs, and whether it runs under the unit semaphore.
struct HOOK_CONTROL
{
    int32_t n32Code;                           // control code
    SRH_BSP_HOOK SRH_BSP_HOOKS_STRUCT::*pHook; // the slot it runs
    bool bUnderSem;                            // serialised with the unit's other hooks
};

// One row per control that runs a single hook; n32HookControl searches it by code, so the order of
// the rows does not matter. The reset pulse has no row because it runs two hooks with a delay
// between them. A new row also needs its code in the switch of SRH_n32Ioctl, or the control is
// sent to n32InfoControl instead.
constexpr HOOK_CONTROL kasHookControls[] = {
    {SRH_IOCTL_AFTER_POWER_ON, &SRH_BSP_HOOKS_STRUCT::vAfterPowerOn, false},
    {SRH_IOCTL_AFTER_POWER_OFF, &SRH_BSP_HOOKS_STRUCT::vAfterPowerOff, false},
    {SRH_IOCTL_ENABLE_POWER, &SRH_BSP_HOOKS_STRUCT::vEnablePower, true},
    {SRH_IOCTL_DISABLE_POWER, &SRH_BSP_HOOKS_STRUCT::vDisablePower, true},
    {SRH_IOCTL_ENABLE_RESET, &SRH_BSP_HOOKS_STRUCT::vEnableReset, true},
    {SRH_IOCTL_DISABLE_RESET, &SRH_BSP_HOOKS_STRUCT::vDisableReset, true},
    {SRH_IOCTL_RUN_EXTRA_HOOK, &SRH_BSP_HOOKS_STRUCT::vExtra, true},
};

// Finds the unit, then runs either the reset pulse or the one hook its table row names. The index
// found serves both arrays: pasUnits[i] is guarded by ahUnitSems[i].
int32_t n32HookControl(const SRH_STATE_STRUCT& sState, int32_t n32Code, const char* pacUnit)
{
    const int iUnit = iFindUnit(sState.sInit, pacUnit);
    if (iUnit < 0)
    {
        return SRH_RESULT_NO_UNIT;
    }
    const SRH_UNIT_DESC_STRUCT& sUnit = sState.sInit.pasUnits[iUnit];
    if (n32Code == SRH_IOCTL_RESET_PULSE)
    {
        // The guard spans both hooks and the delay, so another control that needs this unit's
        // semaphore waits until reset is released. Hooks of other units are not held up, as they
        // have their own semaphores.
        UnitSemGuard sGuard(sState.ahUnitSems[iUnit]);
        if (!sGuard.bTaken())
        {
            return SRH_RESULT_NOT_TAKEN;
        }
        vRunHook(sUnit.sHooks.vEnableReset);
        (void)OSAL_eTaskDelay(SRH_RESET_PULSE_MS);
        vRunHook(sUnit.sHooks.vDisableReset);
        return SRH_RESULT_OK;
    }
    for (const HOOK_CONTROL& sControl : kasHookControls)
    {
        if (sControl.n32Code != n32Code)
        {
            continue;
        }
        // The table stores a pointer to member, which picks the slot out of this unit's own hook
        // set. The same row therefore serves whichever unit was named.
        const SRH_BSP_HOOK tnHook = sUnit.sHooks.*sControl.pHook;
        // An empty slot counts as success for the other hooks, but here the caller is told that
        // nothing could be run. The test comes before the semaphore is taken, so this answer does
        // not wait for a running hook.
        if (n32Code == SRH_IOCTL_RUN_EXTRA_HOOK && tnHook == nullptr)
        {
            return SRH_RESULT_MISSING_HOOK;
        }
        // The two after-power hooks run straight away, without waiting for a hook that holds the
        // unit semaphore.
        if (!sControl.bUnderSem)
        {
            vRunHook(tnHook);
            return SRH_RESULT_OK;
        }
        UnitSemGuard sGuard(sState.ahUnitSems[iUnit]);
        if (!sGuard.bTaken())
        {
            return SRH_RESULT_NOT_TAKEN;
        }
        vRunHook(tnHook);
        return SRH_RESULT_OK;
    }
    return SRH_RESULT_NOT_FOUND;
}

// Copies the decoders of the module with this index into a new block that the caller owns. The
// control takes no unit, so units are searched in order and the first one carrying the index
// answers for the board.
int32_t n32ModuleMap(const SRH_INIT_STRUCT& sInit, int iIndex, SRH_MODULE_MAP_ENTRY_STRUCT** ppasMap,
                     uint32_t* pun32Count)
{
    // Tested before the outputs are cleared. From here on a failure leaves the caller with a null
    // map and a count of 0.
    if (ppasMap == nullptr || pun32Count == nullptr)
    {
        return SRH_RESULT_NOT_FOUND;
    }
    *ppasMap = nullptr;
    *pun32Count = 0;
    for (int u = 0; u < sInit.un8UnitCount; u++)
    {
        const SRH_MODULE_DESC_STRUCT* psModule = psFindModule(sInit.pasUnits[u], iIndex);
        if (psModule == nullptr)
        {
            continue;
        }
        // A module without decoders is a success with a null map, which avoids a zero-sized
        // allocation. Callers have to go by the count and not take the null pointer as an error.
        if (psModule->un32DecoderCount == 0)
        {
            return SRH_RESULT_OK;
        }
        char acName[kModuleMapNameSize];
        (void)snprintf(acName, sizeof(acName), kpacModuleMapName, static_cast<unsigned>(iIndex));
        auto* pasMap = static_cast<SRH_MODULE_MAP_ENTRY_STRUCT*>(OSAL_pvMemoryAllocate(
            acName, psModule->un32DecoderCount * sizeof(SRH_MODULE_MAP_ENTRY_STRUCT), TRUE));
        if (pasMap == nullptr)
        {
            return SRH_RESULT_NO_MEMORY;
        }
        for (uint32_t d = 0; d < psModule->un32DecoderCount; d++)
        {
            // The name pointer is copied, not the text, so freeing the map leaves the name intact,
            // and the name stays usable as long as the board description does.
            pasMap[d].pacName = psModule->pasDecoders[d].pacName;
            pasMap[d].un8Number = psModule->pasDecoders[d].un8Number;
            pasMap[d].un32Mask = psModule->pasDecoders[d].un32Mask;
        }
        *ppasMap = pasMap;
        *pun32Count = psModule->un32DecoderCount;
        return SRH_RESULT_OK;
    }
    return SRH_RESULT_NOT_FOUND;
}

// Gives the caller one summary per module of the named unit, in the order of the description. An
// unknown unit is reported before the output pointers are looked at, and in that case they are not
// written.
int32_t n32ModuleDescriptors(const SRH_INIT_STRUCT& sInit, const char* pacUnit,
                             SRH_MODULE_DESCRIPTOR_STRUCT** ppasDesc, uint32_t* pun32Count)
{
    const int iUnit = iFindUnit(sInit, pacUnit);
    if (iUnit < 0)
    {
        return SRH_RESULT_NO_UNIT;
    }
    if (ppasDesc == nullptr || pun32Count == nullptr)
    {
        return SRH_RESULT_NOT_FOUND;
    }
    *ppasDesc = nullptr;
    *pun32Count = 0;
    const SRH_UNIT_DESC_STRUCT& sUnit = sInit.pasUnits[iUnit];
    // Success with a null block and a count of 0; there is nothing for the caller to free.
    if (sUnit.un8ModuleCount == 0)
    {
        return SRH_RESULT_OK;
    }
    auto* pasDesc = static_cast<SRH_MODULE_DESCRIPTOR_STRUCT*>(OSAL_pvMemoryAllocate(
        kpacModuleDescName, sUnit.un8ModuleCount * sizeof(SRH_MODULE_DESCRIPTOR_STRUCT), TRUE));
    if (pasDesc == nullptr)
    {
        return SRH_RESULT_NO_MEMORY;
    }
    for (int m = 0; m < sUnit.un8ModuleCount; m++)
    {
        pasDesc[m].un16Index = sUnit.pasModules[m].un16Index;
        pasDesc[m].un8ModuleByte = sUnit.pasModules[m].un8ModuleByte;
        pasDesc[m].un32Mask = un32ModuleMask(sUnit.pasModules[m]);
    }
    *ppasDesc = pasDesc;
    *pun32Count = sUnit.un8ModuleCount;
    return SRH_RESULT_OK;
}

// Summarises the whole board, one entry per unit in description order, so entry u matches
// pasUnits[u]. The caller owns the block; the names inside it still belong to the description.
int32_t n32UnitDescriptors(const SRH_INIT_STRUCT& sInit, SRH_UNIT_DESCRIPTOR_STRUCT** ppasDesc,
                           uint8_t* pun8Count)
{
    if (ppasDesc == nullptr || pun8Count == nullptr)
    {
        return SRH_RESULT_NOT_FOUND;
    }
    *ppasDesc = nullptr;
    *pun8Count = 0;
    // An empty board gives success with a null block instead of a zero-sized allocation.
    if (sInit.un8UnitCount == 0)
    {
        return SRH_RESULT_OK;
    }
    auto* pasDesc = static_cast<SRH_UNIT_DESCRIPTOR_STRUCT*>(OSAL_pvMemoryAllocate(
        kpacUnitDescName, sInit.un8UnitCount * sizeof(SRH_UNIT_DESCRIPTOR_STRUCT), TRUE));
    if (pasDesc == nullptr)
    {
        return SRH_RESULT_NO_MEMORY;
    }
    for (int u = 0; u < sInit.un8UnitCount; u++)
    {
        pasDesc[u].pacName = sInit.pasUnits[u].pacName;
        pasDesc[u].un32Mask = un32UnitMask(sInit.pasUnits[u]);
    }
    *ppasDesc = pasDesc;
    *pun8Count = sInit.un8UnitCount;
    return SRH_RESULT_OK;
}

// Returns the sum of the positive print results, or -1 if no part printed anything. A failed part
// does not stop the others.
int32_t n32Print(const SRH_INIT_STRUCT& sInit, OSAL_FILE_OBJECT hFile)
{
    int iTotal = 0;
    // The elements of a braced list are evaluated from left to right, so the three parts come out
    // in the order written. Separate function arguments would not give that guarantee.
    const int aiParts[] = {
        OSAL_iPrintf(hFile, "[SRH]\n"),
        OSAL_iPrintf(hFile, "\tNumSRMs: %d\n", static_cast<int>(sInit.un8UnitCount)),
        OSAL_iPrintf(hFile, "[END SRH]\n"),
    };
    for (int iPart : aiParts)
    {
        if (iPart > 0)
        {
            iTotal += iPart;
        }
    }
    return iTotal > 0 ? iTotal : SRH_RESULT_NOT_FOUND;
}

// Reads either the unit's own settings or those of a decoder port. The unit must exist for both
// kinds; the module index and decoder number matter just for the second.
int32_t n32LineSettings(const SRH_INIT_STRUCT& sInit, int iKind, int iModuleIndex, const char* pacUnit,
                        int iDecoderNumber, SRH_LINE_SETTINGS_STRUCT* psOut)
{
    const int iUnit = iFindUnit(sInit, pacUnit);
    if (iUnit < 0)
    {
        return SRH_RESULT_NO_UNIT;
    }
    if (psOut == nullptr)
    {
        return SRH_RESULT_NOT_FOUND;
    }
    const SRH_UNIT_DESC_STRUCT& sUnit = sInit.pasUnits[iUnit];
    // Parsing goes into a local record that is copied out on success, so the caller's record stays
    // untouched when the text is missing or malformed.
    SRH_LINE_SETTINGS_STRUCT sParsed = {};
    if (iKind == SRH_LINE_KIND_UNIT)
    {
        if (!SRH_bParseLineSettings(sUnit.pacLineSettings, &sParsed))
        {
            return SRH_RESULT_NOT_FOUND;
        }
        *psOut = sParsed;
        return SRH_RESULT_OK;
    }
    // Any kind other than SRH_LINE_KIND_UNIT comes here and means a decoder port.
    const SRH_MODULE_DESC_STRUCT* psModule = psFindModule(sUnit, iModuleIndex);
    if (psModule == nullptr)
    {
        return SRH_RESULT_NOT_FOUND;
    }
    for (uint32_t d = 0; d < psModule->un32DecoderCount; d++)
    {
        const SRH_DECODER_DESC_STRUCT& sDecoder = psModule->pasDecoders[d];
        // Decoder numbers are matched within the chosen module, and the first entry with the
        // number decides. If that entry has no port, the answer is -1 and later entries are not
        // tried.
        if (sDecoder.un8Number != iDecoderNumber)
        {
            continue;
        }
        if (sDecoder.psPort == nullptr || !SRH_bParseLineSettings(sDecoder.psPort->pacLineSettings, &sParsed))
        {
            return SRH_RESULT_NOT_FOUND;
        }
        // Has to follow the parse, which sets this byte to 0.
        sParsed.un8Extra = sDecoder.psPort->un8Extra;
        *psOut = sParsed;
        return SRH_RESULT_OK;
    }
    return SRH_RESULT_NOT_FOUND;
}

// Copies the raw record of one module. The caller's buffer must hold at least
// SRH_CONFIG_RECORD_SIZE (11) bytes, as no size is passed in. A missing unit gives -6, a missing
// module or null buffer -1.
int32_t n32ConfigRecord(const SRH_INIT_STRUCT& sInit, const char* pacUnit, int iModuleIndex, uint8_t* pun8Out)
{
    const int iUnit = iFindUnit(sInit, pacUnit);
    if (iUnit < 0)
    {
        return SRH_RESULT_NO_UNIT;
    }
    const SRH_MODULE_DESC_STRUCT* psModule = psFindModule(sInit.pasUnits[iUnit], iModuleIndex);
    if (psModule == nullptr || pun8Out == nullptr)
    {
        return SRH_RESULT_NOT_FOUND;
    }
    memcpy(pun8Out, psModule->aun8Config, SRH_CONFIG_RECORD_SIZE);
    return SRH_RESULT_OK;
}

// The controls that read the description.
int32_t n32InfoControl(const SRH_INIT_STRUCT& sInit, int32_t n32Code, va_list* ptArgs)
{
    // Each case must fetch its arguments in the order and with the types listed at the control
    // codes in the header, since a va_list carries no type information. Narrow integers arrive
    // widened to int, which is why module indexes and decoder numbers are read as int.
    switch (n32Code)
    {
    case SRH_IOCTL_UNIT_BYTE:
    case SRH_IOCTL_UNIT_WORD:
    case SRH_IOCTL_EXTERNAL_POWER:
    case SRH_IOCTL_UNIT_EXISTS:
    {
        const char* pacUnit = va_arg(*ptArgs, const char*);
        const int iUnit = iFindUnit(sInit, pacUnit);
        // Answered before the common unit check, so a missing unit gives -1 here and not the -6 of
        // the neighbouring controls. No output pointer is fetched because this control has none.
        if (n32Code == SRH_IOCTL_UNIT_EXISTS)
        {
            return iUnit >= 0 ? SRH_RESULT_OK : SRH_RESULT_NOT_FOUND;
        }
        if (iUnit < 0)
        {
            return SRH_RESULT_NO_UNIT;
        }
        const SRH_UNIT_DESC_STRUCT& sUnit = sInit.pasUnits[iUnit];
        // The word needs a 32-bit output pointer, whereas the two controls after it share a byte
        // pointer. The type has to be settled before va_arg is called.
        if (n32Code == SRH_IOCTL_UNIT_WORD)
        {
            auto* pun32Out = va_arg(*ptArgs, uint32_t*);
            if (pun32Out == nullptr)
            {
                return SRH_RESULT_NOT_FOUND;
            }
            *pun32Out = sUnit.un32UnitWord;
            return SRH_RESULT_OK;
        }
        auto* pun8Out = va_arg(*ptArgs, uint8_t*);
        if (pun8Out == nullptr)
        {
            return SRH_RESULT_NOT_FOUND;
        }
        *pun8Out = n32Code == SRH_IOCTL_UNIT_BYTE ? sUnit.un8UnitByte : sUnit.un8ExternalPower;
        return SRH_RESULT_OK;
    }
    case SRH_IOCTL_DECODER_MODULE:
    {
        const char* pacDecoder = va_arg(*ptArgs, const char*);
        auto* pn16Index = va_arg(*ptArgs, int16_t*);
        auto* pun8Byte = va_arg(*ptArgs, uint8_t*);
        const SRH_MODULE_DESC_STRUCT* psModule = nullptr;
        // The look-up comes first in the condition, so once the test is passed psModule is known
        // to be set.
        if (psFindDecoder(sInit, pacDecoder, &psModule) == nullptr || pn16Index == nullptr ||
            pun8Byte == nullptr)
        {
            return SRH_RESULT_NOT_FOUND;
        }
        *pn16Index = static_cast<int16_t>(psModule->un16Index);
        *pun8Byte = psModule->un8ModuleByte;
        return SRH_RESULT_OK;
    }
    case SRH_IOCTL_DECODER_NUMBER:
    case SRH_IOCTL_DECODER_MASK:
    {
        const char* pacDecoder = va_arg(*ptArgs, const char*);
        const SRH_DECODER_DESC_STRUCT* psDecoder = psFindDecoder(sInit, pacDecoder, nullptr);
        // The decoder is looked up once for both controls, but a miss is reported after the
        // matching output pointer has been fetched: one byte for the number, 32 bits for the mask.
        if (n32Code == SRH_IOCTL_DECODER_NUMBER)
        {
            auto* pun8Out = va_arg(*ptArgs, uint8_t*);
            if (psDecoder == nullptr || pun8Out == nullptr)
            {
                return SRH_RESULT_NOT_FOUND;
            }
            *pun8Out = psDecoder->un8Number;
            return SRH_RESULT_OK;
        }
        auto* pun32Out = va_arg(*ptArgs, uint32_t*);
        if (psDecoder == nullptr || pun32Out == nullptr)
        {
            return SRH_RESULT_NOT_FOUND;
        }
        *pun32Out = psDecoder->un32Mask;
        return SRH_RESULT_OK;
    }
    case SRH_IOCTL_MODULE_MAP:
    {
        const int iIndex = va_arg(*ptArgs, int);
        auto** ppasMap = va_arg(*ptArgs, SRH_MODULE_MAP_ENTRY_STRUCT**);
        auto* pun32Count = va_arg(*ptArgs, uint32_t*);
        return n32ModuleMap(sInit, iIndex, ppasMap, pun32Count);
    }
    case SRH_IOCTL_MODULE_DESCRIPTORS:
    {
        const char* pacUnit = va_arg(*ptArgs, const char*);
        auto** ppasDesc = va_arg(*ptArgs, SRH_MODULE_DESCRIPTOR_STRUCT**);
        auto* pun32Count = va_arg(*ptArgs, uint32_t*);
        return n32ModuleDescriptors(sInit, pacUnit, ppasDesc, pun32Count);
    }
    case SRH_IOCTL_UNIT_DESCRIPTORS:
    {
        auto** ppasDesc = va_arg(*ptArgs, SRH_UNIT_DESCRIPTOR_STRUCT**);
        auto* pun8Count = va_arg(*ptArgs, uint8_t*);
        return n32UnitDescriptors(sInit, ppasDesc, pun8Count);
    }
    case SRH_IOCTL_PRINT:
        return n32Print(sInit, va_arg(*ptArgs, OSAL_FILE_OBJECT));
    case SRH_IOCTL_LINE_SETTINGS:
    {
        const int iKind = va_arg(*ptArgs, int);
        const int iModuleIndex = va_arg(*ptArgs, int);
        const char* pacUnit = va_arg(*ptArgs, const char*);
        const int iDecoderNumber = va_arg(*ptArgs, int);
        auto* psOut = va_arg(*ptArgs, SRH_LINE_SETTINGS_STRUCT*);
        return n32LineSettings(sInit, iKind, iModuleIndex, pacUnit, iDecoderNumber, psOut);
    }
    case SRH_IOCTL_DISCOVERY:
    {
        auto* pun8Out = va_arg(*ptArgs, uint8_t*);
        if (pun8Out == nullptr)
        {
            return SRH_RESULT_NOT_FOUND;
        }
        // An invalid value is reported twice: the byte becomes 255, which is -1 cut to 8 bits, and
        // the control itself returns -1.
        if (!bDiscoveryValid(sInit.un8Discovery))
        {
            *pun8Out = static_cast<uint8_t>(SRH_RESULT_NOT_FOUND);
            return SRH_RESULT_NOT_FOUND;
        }
        *pun8Out = sInit.un8Discovery;
        return SRH_RESULT_OK;
    }
    case SRH_IOCTL_CONFIG_RECORD:
    {
        const char* pacUnit = va_arg(*ptArgs, const char*);
        const int iModuleIndex = va_arg(*ptArgs, int);
        auto* pun8Out = va_arg(*ptArgs, uint8_t*);
        return n32ConfigRecord(sInit, pacUnit, iModuleIndex, pun8Out);
    }
    default:
        return SRH_RESULT_NOT_FOUND;
    }
}

// Splits a selector into its fixed prefix and the name behind it: "ssp:srm:" with the prefix
// "ssp:" leaves "srm:". The rest points into the caller's text and is not written on a mismatch.
// It may be empty, in which case the look-up that follows decides.
bool bStartsWith(const char* pacText, const char* pacPrefix, const char** ppacRest)
{
    const size_t tLength = strlen(pacPrefix);
    if (strncmp(pacText, pacPrefix, tLength) != 0)
    {
        return false;
    }
    *ppacRest = pacText + tLength;
    return true;
}

// The driver word of the handle holds the address of the open record. A word of 0 comes out as
// null, so a closed handle is treated like a missing one by the operations below.
SRH_OPEN_STRUCT* psOpenRecord(const OSAL_DEVICE_HANDLE_STRUCT* psHandle)
{
    return psHandle != nullptr ? reinterpret_cast<SRH_OPEN_STRUCT*>(psHandle->tDriverWord) : nullptr;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Line settings
// ---------------------------------------------------------------------------------------------

BOOLEAN SRH_bParseLineSettings(const char* pacText, SRH_LINE_SETTINGS_STRUCT* psSettings)
{
    if (pacText == nullptr || psSettings == nullptr)
    {
        return FALSE;
    }
    unsigned int uBaud = 0;
    char cParity = 0;
    unsigned short usDataBits = 0;
    unsigned short usStopBits = 0;
    // Requiring 4 conversions rejects text that stops early. "115200,N,8,1" gives 115200, 'N', 8
    // and 1. Since %c does not skip blanks, "115200, N,8,1" reads the blank as parity, fails at
    // the next comma and is refused. Text after the stop bit is not looked at.
    if (sscanf(pacText, "%7u,%c,%1hu,%1hu", &uBaud, &cParity, &usDataBits, &usStopBits) != 4)
    {
        return FALSE;
    }
    uint8_t un8Parity = SRH_PARITY_OTHER;
    // Setting bit 0x20 turns an ASCII capital into its small letter: 'N' is 0x4E and becomes 0x6E,
    // 'n'. Small letters already have the bit and stay the same.
    switch (cParity | 0x20) // lower case of a letter
    {
    case 'e':
        un8Parity = SRH_PARITY_EVEN;
        break;
    case 'o':
        un8Parity = SRH_PARITY_ODD;
        break;
    case 'n':
        un8Parity = SRH_PARITY_NONE;
        break;
    default:
        break;
    }
    // The record is written from here on, after the last point of failure, so a refused text
    // leaves it unchanged.
    psSettings->un32Baud = uBaud;
    psSettings->un8DataBits = static_cast<uint8_t>(usDataBits);
    psSettings->un8Parity = un8Parity;
    psSettings->un8StopBits = static_cast<uint8_t>(usStopBits);
    psSettings->un8Extra = 0;
    return TRUE;
}

// ---------------------------------------------------------------------------------------------
// Driver operations
// ---------------------------------------------------------------------------------------------

BOOLEAN SRH_n32DriverInit(const char* pacDeviceName, const void* pvInitBlock, void** ppvState)
{
    if (pacDeviceName == nullptr || pvInitBlock == nullptr || ppvState == nullptr)
    {
        return FALSE;
    }
    const auto* psInit = static_cast<const SRH_INIT_STRUCT*>(pvInitBlock);
    // The description must be checked before anything else uses it, because the hook calls and
    // most look-ups below depend on its arrays being present.
    if (!bDescriptionValid(*psInit))
    {
        return FALSE;
    }
    auto* psState = static_cast<SRH_STATE_STRUCT*>(
        OSAL_pvMemoryAllocate(pacDeviceName, tStateSize(psInit->un8UnitCount), TRUE));
    if (psState == nullptr)
    {
        return FALSE;
    }
    // A shallow copy: the counts and pointers are duplicated, but the unit, module and decoder
    // arrays are still those of the caller and have to outlive the driver state.
    psState->sInit = *psInit;
    // The units are brought to the power-off state before the state pointer is handed out, so no
    // sub-device opened on this state can run hooks at the same time.
    for (int u = 0; u < psInit->un8UnitCount; u++)
    {
        vUnitOff(psInit->pasUnits[u]);
    }
    for (int u = 0; u < psInit->un8UnitCount; u++)
    {
        if (OSAL_eSemCreate(&psState->ahUnitSems[u], psInit->pasUnits[u].pacName, kBinaryMax, kBinaryMax,
                            0) != OSAL_SUCCESS)
        {
            // Undoes just the semaphores made so far: if creation fails at u = 2, those of units 0
            // and 1 are deleted. The caller's state pointer is not written, and the units stay
            // switched off.
            for (int v = 0; v < u; v++)
            {
                (void)OSAL_eSemDelete(psState->ahUnitSems[v]);
            }
            OSAL_vMemoryFree(psState);
            return FALSE;
        }
    }
    *ppvState = psState;
    return TRUE;
}

// The copy in the state is used for the units, so the block parameter is not needed. The state
// holds the semaphores as well as that copy, which is why it is freed last.
void SRH_vDriverExit(const void* /*pvInitBlock*/, void* pvState)
{
    auto* psState = static_cast<SRH_STATE_STRUCT*>(pvState);
    if (psState == nullptr)
    {
        return;
    }
    for (int u = 0; u < psState->sInit.un8UnitCount; u++)
    {
        vUnitOff(psState->sInit.pasUnits[u]);
        (void)OSAL_eSemDelete(psState->ahUnitSems[u]);
    }
    OSAL_vMemoryFree(psState);
}

// Turns the selector into a port name and line settings, then makes the open record and opens the
// port. The discovery check applies to each selector, not just to "discovery", so a board with a
// value outside the range cannot be opened at all.
int32_t SRH_n32Open(OSAL_DEVICE_HANDLE_STRUCT* psHandle, const char* pacSelector, void* pvState)
{
    const auto* psState = static_cast<const SRH_STATE_STRUCT*>(pvState);
    if (psHandle == nullptr || pacSelector == nullptr || psState == nullptr ||
        !bDiscoveryValid(psState->sInit.un8Discovery))
    {
        return SRH_RESULT_NOT_FOUND;
    }
    const SRH_INIT_STRUCT& sInit = psState->sInit;
    // Stays null for "discovery", and that is what later decides that no port is opened.
    const char* pacPort = nullptr;
    const char* pacLine = nullptr;
    const char* pacName = nullptr;
    if (strcmp(pacSelector, SRH_SELECTOR_DISCOVERY) == 0)
    {
        // no underlying file
    }
    else if (bStartsWith(pacSelector, SRH_SELECTOR_SSP, &pacName) ||
             bStartsWith(pacSelector, SRH_SELECTOR_VQR, &pacName))
    {
        // Both prefixes lead to the same port of the unit; the driver makes no difference between
        // them after this point.
        const int iUnit = iFindUnit(sInit, pacName);
        if (iUnit < 0 || sInit.pasUnits[iUnit].pacPort == nullptr)
        {
            return SRH_RESULT_NOT_FOUND;
        }
        pacPort = sInit.pasUnits[iUnit].pacPort;
        pacLine = sInit.pasUnits[iUnit].pacLineSettings;
    }
    else if (bStartsWith(pacSelector, SRH_SELECTOR_SDTP, &pacName))
    {
        const SRH_DECODER_DESC_STRUCT* psDecoder = psFindDecoder(sInit, pacName, nullptr);
        if (psDecoder == nullptr || psDecoder->psPort == nullptr ||
            psDecoder->psPort->pacDeviceName == nullptr)
        {
            return SRH_RESULT_NOT_FOUND;
        }
        pacPort = psDecoder->psPort->pacDeviceName;
        pacLine = psDecoder->psPort->pacLineSettings;
    }
    else
    {
        return SRH_RESULT_NOT_FOUND;
    }
    auto* psOpen = static_cast<SRH_OPEN_STRUCT*>(
        OSAL_pvMemoryAllocate(kpacOpenRecordName, sizeof(SRH_OPEN_STRUCT), TRUE));
    // Open reports lack of memory as -1, like its other failures, and not with the separate code
    // that the controls use.
    if (psOpen == nullptr)
    {
        return SRH_RESULT_NOT_FOUND;
    }
    psOpen->psState = psState;
    if (pacPort != nullptr)
    {
        // The line settings text takes the place of the open mode, and it is up to the port's own
        // driver to interpret it.
        psOpen->hFile = OSAL_hFopen(pacPort, pacLine);
        if (psOpen->hFile == nullptr)
        {
            // The handle has not been given the record yet, so this is the last chance to free it.
            OSAL_vMemoryFree(psOpen);
            return SRH_RESULT_NOT_FOUND;
        }
    }
    // Done last, so that a failed open leaves the handle's driver word as it was.
    psHandle->tDriverWord = reinterpret_cast<uintptr_t>(psOpen);
    return SRH_RESULT_OK;
}

// Closing a null handle or one whose driver word is 0 succeeds without doing anything. The driver
// state itself is left alone, as other openings may be using it.
int32_t SRH_n32Close(OSAL_DEVICE_HANDLE_STRUCT* psHandle)
{
    SRH_OPEN_STRUCT* psOpen = psOpenRecord(psHandle);
    if (psOpen == nullptr)
    {
        return SRH_RESULT_OK;
    }
    if (psOpen->hFile != nullptr)
    {
        (void)OSAL_iFclose(psOpen->hFile);
    }
    OSAL_vMemoryFree(psOpen);
    // Clearing the word makes a second close harmless and lets later reads, writes and controls on
    // this handle see that there is no open record.
    psHandle->tDriverWord = 0;
    return SRH_RESULT_OK;
}

// A result of 0 covers both "nothing was read" and "no underlying file", so a caller on a
// "discovery" handle cannot tell them apart here.
int32_t SRH_n32Read(OSAL_DEVICE_HANDLE_STRUCT* psHandle, void* pvBuffer, size_t tSize, size_t tCount)
{
    SRH_OPEN_STRUCT* psOpen = psOpenRecord(psHandle);
    if (psOpen == nullptr || psOpen->hFile == nullptr)
    {
        return 0;
    }
    return static_cast<int32_t>(OSAL_tFread(pvBuffer, tSize, tCount, psOpen->hFile));
}

// Mirrors the read: the count of items comes from the underlying file, and without one nothing is
// written and the result is 0.
int32_t SRH_n32Write(OSAL_DEVICE_HANDLE_STRUCT* psHandle, const void* pvData, size_t tSize, size_t tCount)
{
    SRH_OPEN_STRUCT* psOpen = psOpenRecord(psHandle);
    if (psOpen == nullptr || psOpen->hFile == nullptr)
    {
        return 0;
    }
    return static_cast<int32_t>(OSAL_tFwrite(pvData, tSize, tCount, psOpen->hFile));
}

// Sorts a control three ways: codes outside 1536 to 1557 go to the underlying port, hook controls
// to n32HookControl, and the rest to n32InfoControl. The driver's own codes work on any opening,
// since they use the state and not the port.
int32_t SRH_n32Ioctl(OSAL_DEVICE_HANDLE_STRUCT* psHandle, int32_t n32Code, va_list* ptArgs)
{
    SRH_OPEN_STRUCT* psOpen = psOpenRecord(psHandle);
    if (psOpen == nullptr || ptArgs == nullptr)
    {
        return SRH_RESULT_NOT_FOUND;
    }
    if (n32Code < SRH_IOCTL_FIRST || n32Code > SRH_IOCTL_LAST)
    {
        // No argument has been fetched at this point, so the port's control finds the list at its
        // first entry.
        return psOpen->hFile != nullptr ? OSAL_iVIoctl(psOpen->hFile, n32Code, ptArgs) : SRH_RESULT_NOT_FOUND;
    }
    const SRH_STATE_STRUCT& sState = *psOpen->psState;
    switch (n32Code)
    {
    case SRH_IOCTL_AFTER_POWER_ON:
    case SRH_IOCTL_AFTER_POWER_OFF:
    case SRH_IOCTL_ENABLE_POWER:
    case SRH_IOCTL_DISABLE_POWER:
    case SRH_IOCTL_ENABLE_RESET:
    case SRH_IOCTL_DISABLE_RESET:
    case SRH_IOCTL_RESET_PULSE:
    case SRH_IOCTL_RUN_EXTRA_HOOK:
        // The unit name is the one argument of the hook controls, so it is fetched here once for
        // the whole group. The other controls get the list itself because their arguments differ.
        return n32HookControl(sState, n32Code, va_arg(*ptArgs, const char*));
    default:
        return n32InfoControl(sState.sInit, n32Code, ptArgs);
    }
}

// ---------------------------------------------------------------------------------------------
// Driver table
// ---------------------------------------------------------------------------------------------

const OSAL_DEVICE_DRIVER_STRUCT SRH_DEVICE_DRIVER = {
    SRH_n32DriverInit, SRH_vDriverExit, SRH_n32Open, SRH_n32Close, SRH_n32Read, SRH_n32Write, SRH_n32Ioctl,
};
