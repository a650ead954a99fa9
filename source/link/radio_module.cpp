// Radio glue for the module and the firmware update (see radio_module.h).
#include "link/radio_module.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "core/kra_cid.h"
#include "core/kra_object.h"
#include "link/gmd.h"
#include "link/module_cid.h"
#include "link/vqr_cmd.h"
#include "osal/osal_file.h"
#include "osal/osal_time.h"
#include "osal/osal_timer.h"

// =============================================================================================
// Local constants and state
// =============================================================================================

namespace
{

constexpr const char* kacUnitContext = "RADIO:SRM";
constexpr const char* kacModuleContext = "RADIO:Module";
constexpr const char* kacEsnObject = "ESN";
constexpr const char* kacBlockBuffer = "modFirmUpdateBuf";
constexpr const char* kacHeaderBuffer = "FWUpdateFileVersionBuffer";
constexpr const char* kacEraseTimer = "RADIO:FWU:FirmwareEraseTimer";
constexpr const char* kacSubDeviceFormat = "vqr:%s";
constexpr size_t kSubDeviceSize = 64;
constexpr size_t kEsnBytes = RADIO_ESN_CHARACTERS + 1; // always NUL-terminated

constexpr uint32_t kPowerSettleMs = 250;   // after power-up, and between reset and power-off
constexpr uint32_t kPowerOffSettleMs = 50; // after the power-off hook
constexpr uint8_t kExternalPower = 1;

constexpr uint8_t kStatusOk = 0;
constexpr uint16_t kCodeModuleConfig = 0x0020;
constexpr uint16_t kCodePowerMode = 0x0021;
constexpr uint16_t kCodeTime = 0x0060;
constexpr uint16_t kCodeStatusReport = 0x0080;
constexpr uint16_t kCodeStatusMonitor = 0x00A0;
constexpr uint16_t kCodePresence = 0x00C0;
constexpr uint16_t kCodeIdentity = 0x00C1;
constexpr uint16_t kCodeMetadata = 0x0302;
constexpr uint16_t kCodeDataService = 0x0500;
constexpr uint16_t kCodeEraseDone = 0x0E84;
constexpr uint16_t kCodePackage = 0x0ED0;

constexpr uint8_t kStatusReportDump = 0;  // kind 0: debug dump
constexpr uint8_t kStatusReportStore = 1; // kind 1: stored, MODULE error 12
constexpr uint8_t kIdentityErrors[] = {24, 26, 27, 28};
constexpr uint32_t kSubscriptionStates = 4; // states 0 .. 3
constexpr uint8_t kFirstModuleTimeYear = 9; // 2009
constexpr int32_t kYearBase = 2000;
constexpr int32_t kTmYearBase = 1900;
constexpr uint32_t kCapabilitySingleBit = 1u << 5;
constexpr uint8_t kSingleDefault = 6;
constexpr uint32_t kCapabilityBitsMask = 0x3F;
constexpr uint8_t kStatusMonitorFlagByte = 1;

// Triples of the configuration indication, in order (P0 .. P20), then SPL and the singles.
constexpr size_t kTriple = MODULE_VERSION_TRIPLE_SIZE;
constexpr size_t kSplOffset = 0;
constexpr size_t kSinglesOffset = kTriple;

// Time-zone table.
struct Zone
{
    int16_t n16Minutes;
    uint8_t un8Code;
};
constexpr Zone kasZones[] = {{-210, 0}, {-240, 1}, {-300, 2}, {-360, 3}, {-420, 4},
                             {-480, 5}, {-540, 6}, {-600, 7}, {0, 255}};

constexpr uint8_t kaun8PackageCodes[] = {1, 0, 2, 3};
constexpr uint8_t kaun8StatusItems[] = {11, 12, 13, 17};
constexpr uint32_t kStatusMonitorOn = 1;
constexpr uint32_t kStatusMonitorOff = 2;

std::atomic<const RADIO_HOOKS_STRUCT*> gpsHooks{nullptr};

// Process-wide values of the last configuration and presence indications (critical section).
uint16_t gun16LinkValue = 0;
uint8_t gun8Presence = RADIO_PRESENCE_NONE;

const RADIO_HOOKS_STRUCT* psHooks()
{
    static constexpr RADIO_HOOKS_STRUCT ksNone = {};
    const RADIO_HOOKS_STRUCT* ps = gpsHooks.load();
    return ps != nullptr ? ps : &ksNone;
}

RADIO_MODULE_CONTEXT_STRUCT* psContext(KRA_OBJECT hModule)
{
    if (hModule == KRA_INVALID_OBJECT || psHooks()->pvRadioContext == nullptr)
    {
        return nullptr;
    }
    return static_cast<RADIO_MODULE_CONTEXT_STRUCT*>(psHooks()->pvRadioContext(hModule));
}

BOOLEAN bPostError(KRA_OBJECT hModule, int32_t n32Code)
{
    return psHooks()->bPostError != nullptr && psHooks()->bPostError(hModule, n32Code);
}

uint32_t un32Le24(const uint8_t* pun8)
{
    return static_cast<uint32_t>(pun8[0]) | (static_cast<uint32_t>(pun8[1]) << 8) |
           (static_cast<uint32_t>(pun8[2]) << 16);
}

// Reads exactly tLength bytes unless the file ends; the bytes read.
size_t tReadFully(OSAL_FILE_OBJECT hFile, uint8_t* pun8Buffer, size_t tLength)
{
    size_t tDone = 0;
    while (tDone < tLength)
    {
        const size_t tRead = OSAL_tFread(pun8Buffer + tDone, 1, tLength - tDone, hFile);
        if (tRead == 0)
        {
            break;
        }
        tDone += tRead;
    }
    return tDone;
}

// =============================================================================================
// Unit side
// =============================================================================================

void vPowerDown(OSAL_FILE_OBJECT hFile, const char* pacUnit)
{
    uint8_t un8External = 0;
    if (OSAL_iIoctl(hFile, SRH_IOCTL_EXTERNAL_POWER, pacUnit, &un8External) != SRH_RESULT_OK ||
        un8External == kExternalPower)
    {
        return;
    }
    if (OSAL_iIoctl(hFile, SRH_IOCTL_ENABLE_RESET, pacUnit) != SRH_RESULT_OK)
    {
        return;
    }
    (void)OSAL_eTaskDelay(kPowerSettleMs);
    if (OSAL_iIoctl(hFile, SRH_IOCTL_DISABLE_POWER, pacUnit) != SRH_RESULT_OK ||
        OSAL_iIoctl(hFile, SRH_IOCTL_AFTER_POWER_OFF, pacUnit) != SRH_RESULT_OK)
    {
        return;
    }
    (void)OSAL_eTaskDelay(kPowerOffSettleMs);
}

// =============================================================================================
// Module context
// =============================================================================================

void vStopTimer(RADIO_MODULE_CONTEXT_STRUCT* psCtx)
{
    if (psCtx->hEraseTimer != nullptr)
    {
        (void)OSAL_eTimerDelete(psCtx->hEraseTimer);
        psCtx->hEraseTimer = nullptr;
    }
}

void vCloseUpdate(RADIO_MODULE_CONTEXT_STRUCT* psCtx)
{
    vStopTimer(psCtx);
    if (psCtx->hFirmwareFile != nullptr)
    {
        (void)OSAL_iFclose(psCtx->hFirmwareFile);
        psCtx->hFirmwareFile = nullptr;
    }
    if (psCtx->pun8BlockBuffer != nullptr)
    {
        OSAL_vMemoryFree(psCtx->pun8BlockBuffer);
        psCtx->pun8BlockBuffer = nullptr;
    }
}

void vDestroyContext(RADIO_MODULE_CONTEXT_STRUCT* psCtx)
{
    if (psCtx == nullptr)
    {
        return;
    }
    vCloseUpdate(psCtx);
    if (psCtx->psEraseTimeoutEvent != nullptr)
    {
        (void)KRAE_bReleaseEvent(psCtx->psEraseTimeoutEvent);
        psCtx->psEraseTimeoutEvent = nullptr;
    }
    VQR_vFsmDestroy(psCtx->hFsm);
    psCtx->hFsm = nullptr;
    for (STRING_OBJECT* phString : {&psCtx->hEsn, &psCtx->hLongText, &psCtx->hShortText})
    {
        if (*phString != nullptr)
        {
            STRING_vDestroy(*phString);
            *phString = nullptr;
        }
    }
    if (psCtx->pacEsn != nullptr)
    {
        KRAO_vDestroy(psCtx->pacEsn);
        psCtx->pacEsn = nullptr;
    }
    if (psCtx->pvMetadataBuffer != nullptr)
    {
        OSAL_vMemoryFree(psCtx->pvMetadataBuffer);
        psCtx->pvMetadataBuffer = nullptr;
    }
    if (psCtx->pasMap != nullptr)
    {
        OSAL_vMemoryFree(psCtx->pasMap);
        psCtx->pasMap = nullptr;
    }
    KRAO_vDestroy(psCtx);
}

BOOLEAN bPostStep(RADIO_MODULE_CONTEXT_STRUCT* psCtx, uint32_t un32Step, uint32_t un32Reason = 0)
{
    const RADIO_FWU_STEP_STRUCT sStep = {un32Step, un32Reason, nullptr, nullptr, 0};
    return RADIO_bPostFirmwareStep(psCtx->hModule, &sStep);
}

// =============================================================================================
// Indications
// =============================================================================================

void vForward(RADIO_MODULE_CONTEXT_STRUCT* psCtx, VQR_INDICATION_RECORD_STRUCT* psRecord, BOOLEAN bFlag)
{
    if (psHooks()->vForward != nullptr)
    {
        psHooks()->vForward(psCtx->hModule, psRecord, bFlag);
    }
}

void vModuleConfig(RADIO_MODULE_CONTEXT_STRUCT* psCtx, const VQR_INDICATION_RECORD_STRUCT* psRecord)
{
    if (psRecord->un8Status != kStatusOk)
    {
        (void)VQR_bFsmError(psCtx->hFsm, VQR_FSM_ERROR_DEVICE);
        return;
    }
    const VQR_IND_MODULE_CONFIG_STRUCT& rConfig = psRecord->uBody.sModuleConfig;
    uint8_t aun8Triples[1 + VQR_CONFIG_P1_P20] = {};
    aun8Triples[0] = rConfig.un8P0;
    std::memcpy(aun8Triples + 1, rConfig.aun8P1, sizeof(rConfig.aun8P1));
    MODULE_VERSION_RECORD_STRUCT sVersion = {};
    uint8_t* apun8Triples[] = {sVersion.aun8TypeId,   sVersion.aun8Hardware, sVersion.aun8Software,
                               sVersion.aun8Protocol, sVersion.aun8BaseBand, sVersion.aun8Decoder,
                               sVersion.aun8RF};
    for (size_t i = 0; i < std::size(apun8Triples); i++)
    {
        std::memcpy(apun8Triples[i], aun8Triples + i * kTriple, kTriple);
    }
    std::memcpy(sVersion.aun8SPL, rConfig.aun8P23 + kSplOffset, kTriple);
    const uint8_t* pun8Singles = rConfig.aun8P23 + kSinglesOffset;
    sVersion.aun8Single[0] = (rConfig.un32P21 & kCapabilitySingleBit) != 0 ? pun8Singles[0] : kSingleDefault;
    for (size_t i = 1; i < MODULE_VERSION_SINGLE_BYTES; i++)
    {
        sVersion.aun8Single[i] = pun8Singles[i];
    }
    sVersion.un32Capability = rConfig.un32P21;
    sVersion.pacModuleHardwareName = RADIO_pacModuleTypeName(MODULE_VERSION_un32Pack(sVersion.aun8TypeId));
    sVersion.un32CapabilityBits = rConfig.un32P21 & kCapabilityBitsMask;

    psCtx->un16LinkValue = rConfig.un16P22;
    OSAL_vEnterCriticalSection();
    gun16LinkValue = rConfig.un16P22;
    OSAL_vExitCriticalSection();
    (void)VQR_bFsmConfigurationSeen(psCtx->hFsm);
    if (psHooks()->hVersion != nullptr)
    {
        (void)MODULE_VERSION_bStore(psHooks()->hVersion(psCtx->hModule), &sVersion);
    }
}

void vModuleTime(RADIO_MODULE_CONTEXT_STRUCT* psCtx, const VQR_INDICATION_RECORD_STRUCT* psRecord)
{
    const VQR_IND_TIME_STRUCT& rTime = psRecord->uBody.sTime;
    if (rTime.un8Year < kFirstModuleTimeYear)
    {
        return;
    }
    OSAL_TM_STRUCT sTm = {};
    sTm.n32Sec = 0;
    sTm.n32Min = rTime.un8Minute;
    sTm.n32Hour = rTime.un8Hour;
    sTm.n32Mday = rTime.un8Day;
    sTm.n32Mon = static_cast<int32_t>(rTime.un8Month) - 1;
    sTm.n32Year = kYearBase + rTime.un8Year - kTmYearBase;
    const uint32_t un32Seconds = OSAL_un32Mktime(&sTm);
    if (un32Seconds == OSAL_TIME_MKTIME_ERROR)
    {
        return;
    }
    if (psHooks()->bPostTime != nullptr)
    {
        (void)psHooks()->bPostTime(psCtx->hModule, un32Seconds, rTime.un32UptimeSeconds,
                                   rTime.un16UptimeMilliseconds);
    }
}

void vReplaceText(STRING_OBJECT* phString, const char* pacText, size_t tMaximum)
{
    char acText[VQR_TEXT_IDENTITY + 1] = {};
    const size_t tLength = std::min(tMaximum, strnlen(pacText, sizeof(acText) - 1));
    std::memcpy(acText, pacText, tLength);
    if (*phString != nullptr)
    {
        STRING_vDestroy(*phString);
    }
    *phString = STRING_hCreate(acText, 0);
}

void vIdentity(RADIO_MODULE_CONTEXT_STRUCT* psCtx, VQR_INDICATION_RECORD_STRUCT* psRecord)
{
    if (psRecord->un8Status != kStatusOk)
    {
        for (uint8_t un8Error : kIdentityErrors)
        {
            if (psRecord->un8Status == un8Error)
            {
                (void)bPostError(psCtx->hModule, RADIO_MODULE_ERROR_IDENTITY);
            }
        }
        return;
    }
    const VQR_IND_IDENTITY_STRUCT& rId = psRecord->uBody.sIdentity;
    psCtx->un32SubscriptionState = rId.un8I1;
    psCtx->un8ReasonCode = rId.un8I2;
    psCtx->un32SuspendDate = rId.un32Date;
    vReplaceText(&psCtx->hShortText, rId.acShort, RADIO_SHORT_TEXT_MAX);
    vReplaceText(&psCtx->hLongText, rId.acLong, RADIO_LONG_TEXT_MAX);
    if (psCtx->pacEsn == nullptr)
    {
        psCtx->pacEsn = static_cast<char*>(KRAO_hCreate(kacEsnObject, kEsnBytes, psCtx, 0));
        if (psCtx->pacEsn != nullptr)
        {
            std::memcpy(psCtx->pacEsn, rId.acEsn, strnlen(rId.acEsn, RADIO_ESN_CHARACTERS));
            psCtx->hEsn = STRING_hCreate(psCtx->pacEsn, 0);
        }
        (void)VQR_bFsmIdentitySeen(psCtx->hFsm);
    }
    if (psHooks()->bNotify != nullptr)
    {
        (void)psHooks()->bNotify(psCtx->hModule, RADIO_NOTIFY_SUBSCRIPTION);
    }
    vForward(psCtx, psRecord, FALSE);
}

// Handles one indication record; FALSE when the record's reference passed on (not released).
bool bIndication(RADIO_MODULE_CONTEXT_STRUCT* psCtx, VQR_INDICATION_RECORD_STRUCT* psRecord)
{
    switch (psRecord->un16Code)
    {
    case kCodeModuleConfig:
        vModuleConfig(psCtx, psRecord);
        break;
    case kCodePowerMode:
        if (psRecord->un8Status == kStatusOk)
        {
            (void)VQR_bFsmPowerOffDone(psCtx->hFsm, 1);
        }
        break;
    case kCodeTime:
        vModuleTime(psCtx, psRecord);
        break;
    case kCodeStatusReport:
    {
        const VQR_IND_STATUS_RECORD_STRUCT& rReport = psRecord->uBody.sStatusRecord;
        if (rReport.un8Kind == kStatusReportDump)
        {
            OSAL_vDump(OSAL_STDERR, rReport.aun16R, rReport.aun16R, sizeof(rReport.aun16R));
        }
        else if (rReport.un8Kind == kStatusReportStore)
        {
            if (psHooks()->vStatusReportSet != nullptr)
            {
                psHooks()->vStatusReportSet(psCtx->hModule, rReport.aun16R);
            }
            (void)bPostError(psCtx->hModule, RADIO_MODULE_ERROR_STATUS);
        }
        break;
    }
    case kCodeStatusMonitor:
        if (psRecord->un8Status == kStatusOk)
        {
            vForward(psCtx, psRecord,
                     psRecord->uBody.sStatusMonitor.un32Selector == kStatusMonitorFlagByte ? TRUE : FALSE);
        }
        break;
    case kCodePresence:
        psCtx->un8Presence = psRecord->un8Status;
        OSAL_vEnterCriticalSection();
        gun8Presence = psRecord->un8Status;
        OSAL_vExitCriticalSection();
        vForward(psCtx, psRecord, FALSE);
        break;
    case kCodeIdentity:
        vIdentity(psCtx, psRecord);
        break;
    case kCodeMetadata:
    {
        BOOLEAN bBroadcast = FALSE;
        if (GMD_bHandleTables(psCtx->hControl, psRecord, &bBroadcast) && bBroadcast)
        {
            vForward(psCtx, psRecord, FALSE);
        }
        break;
    }
    case kCodeDataService:
        VQR_vIndicationRetain(psRecord);
        if (psHooks()->bPostDataService == nullptr || !psHooks()->bPostDataService(psRecord))
        {
            VQR_vIndicationRelease(psRecord);
        }
        break;
    case kCodeEraseDone:
        if (psRecord->un8Status == RADIO_FWU_ERASE_STATUS_FAILED)
        {
            (void)bPostStep(psCtx, RADIO_FWU_STEP_ERASE_FAILED, RADIO_FWU_REASON_ERASE);
        }
        else
        {
            (void)bPostStep(psCtx, RADIO_FWU_STEP_ERASE_DONE);
        }
        break;
    case kCodePackage:
    {
        VQR_IND_PACKAGE_STRUCT& rPackage = psRecord->uBody.sPackage;
        if (rPackage.pvBlock != nullptr && psHooks()->vPackageDataSet != nullptr)
        {
            void* pvBlock = rPackage.pvBlock;
            rPackage.pvBlock = nullptr; // the MODULE owns the block now
            psHooks()->vPackageDataSet(psCtx->hModule, rPackage.un32Length, pvBlock);
        }
        break;
    }
    default:
        vForward(psCtx, psRecord, FALSE);
        break;
    }
    return true;
}

// =============================================================================================
// Firmware-update steps
// =============================================================================================

void vUpdateError(RADIO_MODULE_CONTEXT_STRUCT* psCtx, int32_t n32Code)
{
    psCtx->n32UpdateError = n32Code;
    vCloseUpdate(psCtx);
    (void)bPostError(psCtx->hModule, n32Code);
    psCtx->un8UpdateState = RADIO_FWU_IDLE;
}

void vUpdateAbort(RADIO_MODULE_CONTEXT_STRUCT* psCtx)
{
    vCloseUpdate(psCtx);
    psCtx->un8UpdateState = RADIO_FWU_ABORTED;
}

void vEraseTimeout(OSAL_TIMER_OBJECT, void* pvArg)
{
    auto* psCtx = static_cast<RADIO_MODULE_CONTEXT_STRUCT*>(pvArg);
    if (psCtx->psEraseTimeoutEvent != nullptr)
    {
        (void)KRAE_bPostEvent(psCtx->psEraseTimeoutEvent);
    }
}

void vUpdateStart(RADIO_MODULE_CONTEXT_STRUCT* psCtx, const RADIO_FWU_STEP_STRUCT& rStep)
{
    psCtx->hFirmwareFile = rStep.hFile;
    psCtx->pun8BlockBuffer = rStep.pun8Buffer;
    psCtx->un32BlockCount = rStep.un32BlockCount;
    psCtx->un32BlockIndex = 0;
    if (psHooks()->vProgressSet != nullptr)
    {
        psHooks()->vProgressSet(psCtx->hModule, RADIO_PROGRESS_NONE, 0);
    }
    if (psCtx->hEraseTimer != nullptr)
    {
        vUpdateError(psCtx, RADIO_FWU_ERROR_INTERNAL);
        return;
    }
    if (psCtx->psEraseTimeoutEvent == nullptr)
    {
        void* pvPayload = nullptr;
        psCtx->psEraseTimeoutEvent = KRAE_hAllocateEvent(psCtx->hModuleHandler, KRAE_EVENT_TYPE_FIRMWARE_STEP,
                                                         &pvPayload, KRAE_ALLOC_FLAG_RETAINED);
        if (psCtx->psEraseTimeoutEvent == nullptr || pvPayload == nullptr)
        {
            vUpdateError(psCtx, RADIO_FWU_ERROR_INTERNAL);
            return;
        }
        const RADIO_FWU_STEP_STRUCT sTimeout = {RADIO_FWU_STEP_ERASE_FAILED, RADIO_FWU_REASON_ERASE, nullptr,
                                                nullptr, 0};
        std::memcpy(pvPayload, &sTimeout, sizeof(sTimeout));
    }
    if (OSAL_eTimerCreate(&psCtx->hEraseTimer, kacEraseTimer, vEraseTimeout, psCtx) != OSAL_SUCCESS)
    {
        psCtx->hEraseTimer = nullptr;
        vUpdateError(psCtx, RADIO_FWU_ERROR_INTERNAL);
        return;
    }
    const uint8_t un8Status =
        VQR_eFirmwareEraseCmd(psCtx->hControl, RADIO_FWU_BLOCK_BYTES, psCtx->un32BlockCount);
    if (un8Status != RADIO_FWU_STATUS_OK)
    {
        vUpdateError(psCtx, RADIO_FWU_ERROR_ERASE_CMD);
        return;
    }
    if (OSAL_eTimerStartRelative(psCtx->hEraseTimer, RADIO_FWU_ERASE_TIMEOUT_MS, 0) != OSAL_SUCCESS)
    {
        vUpdateError(psCtx, RADIO_FWU_ERROR_INTERNAL);
        return;
    }
    psCtx->un8UpdateState = RADIO_FWU_ERASING;
}

void vSendBlock(RADIO_MODULE_CONTEXT_STRUCT* psCtx)
{
    if (psCtx->hFirmwareFile == nullptr || psCtx->pun8BlockBuffer == nullptr ||
        psCtx->un32BlockIndex >= psCtx->un32BlockCount ||
        tReadFully(psCtx->hFirmwareFile, psCtx->pun8BlockBuffer, RADIO_FWU_BLOCK_BYTES) !=
            RADIO_FWU_BLOCK_BYTES)
    {
        vUpdateError(psCtx, RADIO_FWU_ERROR_INTERNAL);
        return;
    }
    const uint8_t un8Status =
        VQR_eFirmwareBlockCmd(psCtx->hControl, static_cast<uint16_t>(psCtx->un32BlockIndex),
                              psCtx->pun8BlockBuffer, RADIO_FWU_BLOCK_BYTES);
    if (un8Status != RADIO_FWU_STATUS_OK)
    {
        vUpdateError(psCtx, un8Status == RADIO_FWU_STATUS_REFUSED ? RADIO_FWU_ERROR_BLOCK_REFUSED
                                                                  : RADIO_FWU_ERROR_BLOCK);
        return;
    }
    const uint64_t un64Index = psCtx->un32BlockIndex;
    const auto un8Progress =
        static_cast<uint8_t>(((un64Index + 1) * RADIO_PROGRESS_DONE) / psCtx->un32BlockCount);
    const auto un8Before = static_cast<uint8_t>((un64Index * RADIO_PROGRESS_DONE) / psCtx->un32BlockCount);
    if (un8Progress != un8Before && psHooks()->vProgressSet != nullptr)
    {
        psHooks()->vProgressSet(psCtx->hModule, un8Progress, 0);
    }
    BOOLEAN bPosted = FALSE;
    if (un8Progress == RADIO_PROGRESS_DONE)
    {
        bPosted = bPostStep(psCtx, RADIO_FWU_STEP_END);
    }
    else
    {
        psCtx->un32BlockIndex++;
        bPosted = bPostStep(psCtx, RADIO_FWU_STEP_SEND_BLOCK);
    }
    if (!bPosted)
    {
        vUpdateError(psCtx, RADIO_FWU_ERROR_INTERNAL);
        return;
    }
    psCtx->un8UpdateState = RADIO_FWU_SENDING;
}

void vSendEnd(RADIO_MODULE_CONTEXT_STRUCT* psCtx)
{
    const uint8_t un8Status = VQR_eFirmwareCompleteCmd(psCtx->hControl);
    if (un8Status == RADIO_FWU_STATUS_REFUSED)
    {
        vUpdateError(psCtx, RADIO_FWU_ERROR_END_REFUSED);
        return;
    }
    if (un8Status != RADIO_FWU_STATUS_OK)
    {
        vUpdateError(psCtx, RADIO_FWU_ERROR_END);
        return;
    }
    vCloseUpdate(psCtx);
    if (psHooks()->bUnitModulesDone == nullptr || !psHooks()->bUnitModulesDone(psCtx->hUnit))
    {
        vUpdateError(psCtx, RADIO_FWU_ERROR_RESTART);
        return;
    }
    psCtx->un8UpdateState = RADIO_FWU_IDLE;
}

void vFirmwareStep(RADIO_MODULE_CONTEXT_STRUCT* psCtx, const RADIO_FWU_STEP_STRUCT& rStep)
{
    const uint32_t un32Step = rStep.un32Step;
    switch (psCtx->un8UpdateState)
    {
    case RADIO_FWU_IDLE:
        if (un32Step == RADIO_FWU_STEP_START)
        {
            vUpdateStart(psCtx, rStep);
        }
        else if (un32Step == RADIO_FWU_STEP_ABORT)
        {
            vUpdateAbort(psCtx);
        }
        else if (un32Step != RADIO_FWU_STEP_ERASE_DONE)
        {
            vUpdateError(psCtx, RADIO_FWU_ERROR_INTERNAL);
        }
        break;
    case RADIO_FWU_ERASING:
        if (un32Step == RADIO_FWU_STEP_ERASE_DONE)
        {
            vStopTimer(psCtx);
            psCtx->un32BlockIndex = 0;
            vSendBlock(psCtx);
        }
        else if (un32Step == RADIO_FWU_STEP_ERASE_FAILED)
        {
            vUpdateError(psCtx, rStep.un32Reason == RADIO_FWU_REASON_ERASE ? RADIO_FWU_ERROR_ERASE
                                                                           : RADIO_FWU_ERROR_INTERNAL);
        }
        else if (un32Step == RADIO_FWU_STEP_ABORT)
        {
            vUpdateAbort(psCtx);
        }
        else
        {
            vUpdateError(psCtx, RADIO_FWU_ERROR_INTERNAL);
        }
        break;
    case RADIO_FWU_SENDING:
        if (un32Step == RADIO_FWU_STEP_SEND_BLOCK)
        {
            vSendBlock(psCtx);
        }
        else if (un32Step == RADIO_FWU_STEP_END)
        {
            vSendEnd(psCtx);
        }
        else if (un32Step == RADIO_FWU_STEP_ABORT)
        {
            vUpdateAbort(psCtx);
        }
        else
        {
            vUpdateError(psCtx, RADIO_FWU_ERROR_INTERNAL);
        }
        break;
    case RADIO_FWU_ABORTED:
        break;
    default:
        vUpdateError(psCtx, RADIO_FWU_ERROR_INTERNAL);
        break;
    }
}

// A step 0 that is not handled gives its file and buffer back.
void vDropStart(const RADIO_FWU_STEP_STRUCT& rStep)
{
    if (rStep.hFile != nullptr)
    {
        (void)OSAL_iFclose(rStep.hFile);
    }
    if (rStep.pun8Buffer != nullptr)
    {
        OSAL_vMemoryFree(rStep.pun8Buffer);
    }
}

} // namespace

// =============================================================================================
// Hooks and process-wide values
// =============================================================================================

void RADIO_vHooksSet(const RADIO_HOOKS_STRUCT* psHooksToSet)
{
    gpsHooks.store(psHooksToSet);
}

uint16_t RADIO_un16LinkValue(void)
{
    OSAL_vEnterCriticalSection();
    const uint16_t un16Value = gun16LinkValue;
    OSAL_vExitCriticalSection();
    return un16Value;
}

uint8_t RADIO_un8PresenceValue(void)
{
    OSAL_vEnterCriticalSection();
    const uint8_t un8Value = gun8Presence;
    OSAL_vExitCriticalSection();
    return un8Value;
}

const char* RADIO_pacModuleTypeName(uint32_t un32TypeId)
{
    for (const RADIO_MODULE_TYPE_STRUCT& rType : RADIO_MODULE_TYPES)
    {
        if (rType.un32TypeId == un32TypeId)
        {
            return rType.pacName;
        }
    }
    return RADIO_MODULE_TYPE_UNKNOWN;
}

// =============================================================================================
// Unit side
// =============================================================================================

BOOLEAN RADIO_bSrmAttach(KRA_OBJECT hUnit, const char* pacUnitName, const char* pacDeviceName,
                         uint32_t* pun32DecoderMask, KRAE_OBJECT hUnitHandler)
{
    const RADIO_HOOKS_STRUCT* psH = psHooks();
    if (hUnit == KRA_INVALID_OBJECT || pacUnitName == nullptr || pacDeviceName == nullptr ||
        pun32DecoderMask == nullptr || psH->bUnitContextSet == nullptr)
    {
        return FALSE;
    }
    auto* psCtx = static_cast<RADIO_SRM_CONTEXT_STRUCT*>(
        KRAO_hCreate(kacUnitContext, sizeof(RADIO_SRM_CONTEXT_STRUCT), hUnit, 0));
    if (psCtx == nullptr)
    {
        return FALSE;
    }
    psCtx->hUnit = hUnit;
    psCtx->pacUnitName = pacUnitName;
    psCtx->hUnitHandler = hUnitHandler;
    if (!psH->bUnitContextSet(hUnit, psCtx))
    {
        KRAO_vDestroy(psCtx);
        return FALSE;
    }
    char acMode[kSubDeviceSize] = {};
    (void)std::snprintf(acMode, sizeof(acMode), kacSubDeviceFormat, pacUnitName);
    psCtx->hLinkFile = OSAL_hFopen(pacDeviceName, acMode);
    bool bOk = psCtx->hLinkFile != nullptr;
    bool bPowered = false;
    if (bOk)
    {
        uint8_t un8External = 0;
        bOk = OSAL_iIoctl(psCtx->hLinkFile, SRH_IOCTL_EXTERNAL_POWER, pacUnitName, &un8External) ==
              SRH_RESULT_OK;
        if (bOk && un8External != kExternalPower)
        {
            bPowered = true;
            bOk = OSAL_iIoctl(psCtx->hLinkFile, SRH_IOCTL_ENABLE_POWER, pacUnitName) == SRH_RESULT_OK &&
                  OSAL_iIoctl(psCtx->hLinkFile, SRH_IOCTL_AFTER_POWER_ON, pacUnitName) == SRH_RESULT_OK;
            if (bOk)
            {
                (void)OSAL_eTaskDelay(kPowerSettleMs);
            }
        }
    }
    if (bOk)
    {
        SRH_MODULE_DESCRIPTOR_STRUCT* pasModules = nullptr;
        uint32_t un32Count = 0;
        bOk = OSAL_iIoctl(psCtx->hLinkFile, SRH_IOCTL_MODULE_DESCRIPTORS, pacUnitName, &pasModules,
                          &un32Count) == SRH_RESULT_OK;
        uint32_t un32Mask = 0;
        for (uint32_t i = 0; bOk && pasModules != nullptr && i < un32Count; i++)
        {
            un32Mask |= pasModules[i].un32Mask;
        }
        if (pasModules != nullptr)
        {
            OSAL_vMemoryFree(pasModules);
        }
        if (bOk)
        {
            psCtx->un32DecoderMask = un32Mask;
            *pun32DecoderMask = un32Mask;
            bOk = psH->bUnitReady != nullptr && psH->bUnitReady(hUnit, psCtx->hLinkFile);
        }
    }
    if (bOk)
    {
        return TRUE;
    }
    if (psCtx->hLinkFile != nullptr)
    {
        if (bPowered)
        {
            vPowerDown(psCtx->hLinkFile, pacUnitName);
        }
        (void)OSAL_iFclose(psCtx->hLinkFile);
    }
    (void)psH->bUnitContextSet(hUnit, nullptr);
    KRAO_vDestroy(psCtx);
    return FALSE;
}

void RADIO_vSrmDetach(KRA_OBJECT hUnit)
{
    const RADIO_HOOKS_STRUCT* psH = psHooks();
    if (hUnit == KRA_INVALID_OBJECT || psH->pvUnitContext == nullptr)
    {
        return;
    }
    auto* psCtx = static_cast<RADIO_SRM_CONTEXT_STRUCT*>(psH->pvUnitContext(hUnit));
    if (psCtx == nullptr)
    {
        return;
    }
    if (psCtx->hLinkFile != nullptr)
    {
        vPowerDown(psCtx->hLinkFile, psCtx->pacUnitName);
        (void)OSAL_iFclose(psCtx->hLinkFile);
        psCtx->hLinkFile = nullptr;
    }
    if (psH->bUnitContextSet != nullptr)
    {
        (void)psH->bUnitContextSet(hUnit, nullptr);
    }
    KRAO_vDestroy(psCtx);
}

int16_t RADIO_n16ModuleIndex(KRA_OBJECT hUnit, const char* pacDecoderName)
{
    constexpr int16_t kNone = -1;
    const RADIO_HOOKS_STRUCT* psH = psHooks();
    if (hUnit == KRA_INVALID_OBJECT || pacDecoderName == nullptr || psH->pvUnitContext == nullptr ||
        !KRAO_bLock(hUnit, KRAO_LOCK_WAIT_FOREVER))
    {
        return kNone;
    }
    auto* psCtx = static_cast<RADIO_SRM_CONTEXT_STRUCT*>(psH->pvUnitContext(hUnit));
    int16_t n16Index = kNone;
    uint8_t un8Byte = 0;
    if (psCtx == nullptr || psCtx->hLinkFile == nullptr ||
        OSAL_iIoctl(psCtx->hLinkFile, SRH_IOCTL_DECODER_MODULE, pacDecoderName, &n16Index, &un8Byte) !=
            SRH_RESULT_OK)
    {
        n16Index = kNone;
    }
    KRAO_vUnlock(hUnit);
    return n16Index;
}

// =============================================================================================
// Module side
// =============================================================================================

BOOLEAN RADIO_bModuleStart(KRA_OBJECT hModule, int16_t n16Index, KRA_OBJECT hUnit, const char* pacUnitName,
                           OSAL_FILE_OBJECT hLinkFile, KRAE_OBJECT hModuleHandler)
{
    const RADIO_HOOKS_STRUCT* psH = psHooks();
    if (hModule == KRA_INVALID_OBJECT || pacUnitName == nullptr || hLinkFile == nullptr ||
        psH->vRadioContextSet == nullptr || psContext(hModule) != nullptr)
    {
        return FALSE; // a second start would lose the running link's context
    }
    auto* psCtx = static_cast<RADIO_MODULE_CONTEXT_STRUCT*>(
        KRAO_hCreate(kacModuleContext, sizeof(RADIO_MODULE_CONTEXT_STRUCT), hModule, 0));
    if (psCtx == nullptr)
    {
        return FALSE;
    }
    psCtx->hUnit = hUnit;
    psCtx->pacUnitName = pacUnitName;
    psCtx->hLinkFile = hLinkFile;
    psCtx->hModule = hModule;
    psCtx->n16ModuleIndex = n16Index;
    psCtx->un8Presence = RADIO_PRESENCE_NONE;
    psCtx->un32SubscriptionState = RADIO_SUBSCRIPTION_UNKNOWN;
    psCtx->un8ReasonCode = RADIO_REASON_NONE;
    psCtx->hModuleHandler = hModuleHandler;

    bool bOk = OSAL_iIoctl(hLinkFile, SRH_IOCTL_MODULE_MAP, static_cast<int>(n16Index), &psCtx->pasMap,
                           &psCtx->un32MapCount) == SRH_RESULT_OK;
    for (uint32_t i = 0; bOk && psCtx->pasMap != nullptr && i < psCtx->un32MapCount; i++)
    {
        psCtx->un32DecoderMask |= psCtx->pasMap[i].un32Mask;
    }
    if (bOk)
    {
        // The machine's first events may come before the context is stored: store it first.
        psH->vRadioContextSet(hModule, psCtx);
        psCtx->hFsm =
            VQR_hFsmCreate(pacUnitName, hLinkFile, hModule, psCtx->un32DecoderMask, &psCtx->hControl);
        bOk = psCtx->hFsm != nullptr;
        if (!bOk)
        {
            psH->vRadioContextSet(hModule, nullptr);
        }
    }
    if (!bOk)
    {
        vDestroyContext(psCtx);
        return FALSE;
    }
    return TRUE;
}

void RADIO_vModuleStop(KRA_OBJECT hModule, uint8_t un8RestartFlag)
{
    RADIO_MODULE_CONTEXT_STRUCT* psCtx = psContext(hModule);
    if (psCtx != nullptr && VQR_bFsmPowerDown(psCtx->hFsm, 1))
    {
        psCtx->un8RestartFlag = un8RestartFlag;
        return;
    }
    if (!bPostError(hModule, RADIO_MODULE_ERROR_STOP) && psHooks()->bPostLinkStopped != nullptr)
    {
        (void)psHooks()->bPostLinkStopped(hModule);
    }
}

BOOLEAN RADIO_bModuleEventHandler(KRA_OBJECT hModule, uint32_t un32Type, KRAE_EVENT_STRUCT* psEvent)
{
    void* pvPayload = nullptr;
    (void)KRAE_eGetEvent(psEvent, &pvPayload);
    RADIO_MODULE_CONTEXT_STRUCT* psCtx = psContext(hModule);
    switch (un32Type)
    {
    case KRAE_EVENT_TYPE_MODULE_INDICATION:
    {
        if (pvPayload == nullptr)
        {
            return FALSE;
        }
        VQR_INDICATION_EVENT_STRUCT sIndication = {};
        std::memcpy(&sIndication, pvPayload, sizeof(sIndication));
        if (sIndication.psRecord == nullptr)
        {
            return FALSE;
        }
        if (psCtx == nullptr)
        {
            VQR_vIndicationRelease(sIndication.psRecord);
            return FALSE;
        }
        if (bIndication(psCtx, sIndication.psRecord))
        {
            VQR_vIndicationRelease(sIndication.psRecord);
        }
        return TRUE;
    }
    case KRAE_EVENT_TYPE_FSM_STEP:
    {
        if (psCtx == nullptr || pvPayload == nullptr)
        {
            return FALSE;
        }
        VQR_FSM_EVENT_STRUCT sStep = {};
        std::memcpy(&sStep, pvPayload, sizeof(sStep));
        return VQR_bFsmHandleEvent(psCtx->hFsm, &sStep);
    }
    case KRAE_EVENT_TYPE_FSM_STOPPED:
    {
        if (psCtx == nullptr)
        {
            return FALSE;
        }
        const RADIO_HOOKS_STRUCT* psH = psHooks();
        if (psCtx->un8RestartFlag == 1)
        {
            if (psH->bPostRestart == nullptr || !psH->bPostRestart(hModule))
            {
                (void)bPostError(hModule, RADIO_MODULE_ERROR_UNIT);
            }
        }
        else if (psH->bPostLinkStopped == nullptr || !psH->bPostLinkStopped(hModule))
        {
            (void)bPostError(hModule, RADIO_MODULE_ERROR_UNIT);
        }
        if (psH->vRadioContextSet != nullptr)
        {
            psH->vRadioContextSet(hModule, nullptr);
        }
        vDestroyContext(psCtx);
        return TRUE;
    }
    case KRAE_EVENT_TYPE_FIRMWARE_STEP:
    {
        if (pvPayload == nullptr)
        {
            return FALSE;
        }
        RADIO_FWU_STEP_STRUCT sStep = {};
        std::memcpy(&sStep, pvPayload, sizeof(sStep));
        if (psCtx == nullptr)
        {
            vDropStart(sStep);
            return FALSE;
        }
        if (sStep.un32Step == RADIO_FWU_STEP_START && psCtx->un8UpdateState != RADIO_FWU_IDLE)
        {
            vDropStart(sStep); // not taken: the file and buffer would be lost
        }
        vFirmwareStep(psCtx, sStep);
        return TRUE;
    }
    default:
        return FALSE;
    }
}

// =============================================================================================
// Firmware update: start and header
// =============================================================================================

KRA_RETURN_CODE_ENUM RADIO_eFirmwareFileHeaderRead(OSAL_FILE_OBJECT hFile, uint32_t* pun32Version40,
                                                   uint32_t* pun32Lowest44, uint32_t* pun32Highest48,
                                                   uint32_t* pun32TypeId60)
{
    if (hFile == nullptr || pun32Version40 == nullptr || pun32Lowest44 == nullptr ||
        pun32Highest48 == nullptr || pun32TypeId60 == nullptr)
    {
        return KRA_RETURN_CODE_ERROR;
    }
    auto* pun8Buffer =
        static_cast<uint8_t*>(OSAL_pvMemoryAllocate(kacHeaderBuffer, RADIO_FWU_HEADER_BUFFER, TRUE));
    if (pun8Buffer == nullptr)
    {
        return KRA_RETURN_CODE_OUT_OF_MEMORY;
    }
    const size_t tRead = tReadFully(hFile, pun8Buffer, RADIO_FWU_HEADER_BYTES);
    const bool bRewound = OSAL_iFseek(hFile, 0, SEEK_SET) == 0;
    KRA_RETURN_CODE_ENUM eResult = KRA_RETURN_CODE_ERROR;
    if (tRead == RADIO_FWU_HEADER_BYTES && bRewound)
    {
        *pun32Version40 = un32Le24(pun8Buffer + RADIO_FWU_OFFSET_VERSION);
        *pun32Lowest44 = un32Le24(pun8Buffer + RADIO_FWU_OFFSET_LOWEST);
        *pun32Highest48 = un32Le24(pun8Buffer + RADIO_FWU_OFFSET_HIGHEST);
        *pun32TypeId60 = un32Le24(pun8Buffer + RADIO_FWU_OFFSET_TYPE);
        eResult = KRA_RETURN_CODE_SUCCESS;
    }
    OSAL_vMemoryFree(pun8Buffer);
    return eResult;
}

KRA_RETURN_CODE_ENUM RADIO_eFirmwareUpdateStart(KRA_OBJECT hModule, const char* pacPath)
{
    if (pacPath == nullptr)
    {
        return KRA_RETURN_CODE_INVALID_INPUT;
    }
    OSAL_FILE_OBJECT hFile = OSAL_hFopen(pacPath, "rb");
    if (hFile == nullptr)
    {
        return KRA_RETURN_CODE_INVALID_INPUT;
    }
    // The size, refused when empty, not whole blocks, or more blocks than the block index holds.
    int64_t n64Size = -1;
    if (OSAL_iFseek(hFile, 0, SEEK_END) == 0)
    {
        n64Size = OSAL_n32Ftell(hFile);
    }
    if (n64Size <= 0 || n64Size % RADIO_FWU_BLOCK_BYTES != 0 ||
        n64Size / RADIO_FWU_BLOCK_BYTES > RADIO_FWU_MAX_BLOCKS || OSAL_iFseek(hFile, 0, SEEK_SET) != 0)
    {
        (void)OSAL_iFclose(hFile);
        return KRA_RETURN_CODE_ERROR;
    }
    const auto un32Blocks = static_cast<uint32_t>(n64Size / RADIO_FWU_BLOCK_BYTES);
    auto* pun8Buffer =
        static_cast<uint8_t*>(OSAL_pvMemoryAllocate(kacBlockBuffer, RADIO_FWU_BLOCK_BYTES, TRUE));
    if (pun8Buffer == nullptr)
    {
        (void)OSAL_iFclose(hFile);
        return KRA_RETURN_CODE_OUT_OF_MEMORY;
    }
    uint32_t un32Software = 0;
    uint32_t un32Type = 0;
    MODULE_VERSION_RECORD_STRUCT sVersion = {};
    const RADIO_HOOKS_STRUCT* psH = psHooks();
    bool bMatch = hModule != KRA_INVALID_OBJECT && psH->hVersion != nullptr &&
                  MODULE_VERSION_bRecordOf(psH->hVersion(hModule), &sVersion) && sVersion.un8Valid != 0;
    if (bMatch)
    {
        un32Software = MODULE_VERSION_un32Pack(sVersion.aun8Software);
        un32Type = MODULE_VERSION_un32Pack(sVersion.aun8TypeId);
        uint32_t un32Version = 0;
        uint32_t un32Lowest = 0;
        uint32_t un32Highest = 0;
        uint32_t un32FileType = 0;
        bMatch = RADIO_eFirmwareFileHeaderRead(hFile, &un32Version, &un32Lowest, &un32Highest,
                                               &un32FileType) == KRA_RETURN_CODE_SUCCESS &&
                 un32FileType == un32Type && un32Software >= un32Lowest && un32Software <= un32Highest;
    }
    if (!bMatch)
    {
        (void)OSAL_iFclose(hFile);
        OSAL_vMemoryFree(pun8Buffer);
        return KRA_RETURN_CODE_API_ERROR;
    }
    const RADIO_FWU_STEP_STRUCT sStart = {RADIO_FWU_STEP_START, 0, hFile, pun8Buffer, un32Blocks};
    if (!RADIO_bPostFirmwareStep(hModule, &sStart))
    {
        (void)OSAL_iFclose(hFile);
        OSAL_vMemoryFree(pun8Buffer);
        return KRA_RETURN_CODE_ERROR;
    }
    return KRA_RETURN_CODE_SUCCESS;
}

BOOLEAN RADIO_bPostFirmwareStep(KRA_OBJECT hModule, const RADIO_FWU_STEP_STRUCT* psStep)
{
    RADIO_MODULE_CONTEXT_STRUCT* psCtx = psContext(hModule);
    if (psCtx == nullptr || psCtx->hModuleHandler == KRA_INVALID_OBJECT)
    {
        return FALSE;
    }
    void* pvPayload = nullptr;
    KRAE_EVENT_STRUCT* psEvent =
        KRAE_hAllocateEvent(psCtx->hModuleHandler, KRAE_EVENT_TYPE_FIRMWARE_STEP, &pvPayload, 0);
    if (psEvent == nullptr || pvPayload == nullptr)
    {
        return FALSE;
    }
    const RADIO_FWU_STEP_STRUCT sInternal = {RADIO_FWU_STEP_ERASE_FAILED, RADIO_FWU_REASON_INTERNAL, nullptr,
                                             nullptr, 0};
    std::memcpy(pvPayload, psStep != nullptr ? psStep : &sInternal, sizeof(RADIO_FWU_STEP_STRUCT));
    return KRAE_bPostEvent(psEvent);
}

BOOLEAN RADIO_bFirmwareAbort(KRA_OBJECT hModule)
{
    const RADIO_FWU_STEP_STRUCT sAbort = {RADIO_FWU_STEP_ABORT, 0, nullptr, nullptr, 0};
    return RADIO_bPostFirmwareStep(hModule, &sAbort);
}

// =============================================================================================
// Commands and getters
// =============================================================================================

BOOLEAN RADIO_bZoneCode(int16_t n16OffsetMinutes, uint8_t* pun8Code)
{
    for (const Zone& rZone : kasZones)
    {
        if (rZone.n16Minutes == n16OffsetMinutes)
        {
            if (pun8Code != nullptr)
            {
                *pun8Code = rZone.un8Code;
            }
            return TRUE;
        }
    }
    return FALSE;
}

BOOLEAN RADIO_bSoftwareNewer(KRA_OBJECT hModule)
{
    MODULE_VERSION_RECORD_STRUCT sVersion = {};
    const RADIO_HOOKS_STRUCT* psH = psHooks();
    return hModule != KRA_INVALID_OBJECT && psH->hVersion != nullptr &&
           MODULE_VERSION_bRecordOf(psH->hVersion(hModule), &sVersion) && sVersion.un8Valid != 0 &&
           MODULE_VERSION_un32Pack(sVersion.aun8Software) > RADIO_SOFTWARE_NEWER_THAN;
}

BOOLEAN RADIO_bTimeZone(KRA_OBJECT hModule, int16_t n16OffsetMinutes, BOOLEAN bDaylight)
{
    RADIO_MODULE_CONTEXT_STRUCT* psCtx = psContext(hModule);
    uint8_t un8Code = 0;
    if (psCtx == nullptr || !RADIO_bZoneCode(n16OffsetMinutes, &un8Code) ||
        (bDaylight && !RADIO_bSoftwareNewer(hModule)))
    {
        return FALSE;
    }
    return VQR_eTimeCmd(psCtx->hControl, un8Code, bDaylight ? 1 : 0) == kStatusOk ? TRUE : FALSE;
}

KRA_RETURN_CODE_ENUM RADIO_ePackage(KRA_OBJECT hModule, uint32_t un32Kind, uint32_t un32Argument)
{
    if (un32Kind >= std::size(kaun8PackageCodes))
    {
        return KRA_RETURN_CODE_INVALID_INPUT;
    }
    RADIO_MODULE_CONTEXT_STRUCT* psCtx = psContext(hModule);
    if (psCtx == nullptr || VQR_ePackageCmd(psCtx->hControl, kaun8PackageCodes[un32Kind],
                                            static_cast<uint8_t>(un32Argument)) != kStatusOk)
    {
        return KRA_RETURN_CODE_ERROR;
    }
    return KRA_RETURN_CODE_SUCCESS;
}

KRA_RETURN_CODE_ENUM RADIO_eStatusMonitor(KRA_OBJECT hModule, uint32_t un32OnOff)
{
    if (un32OnOff != kStatusMonitorOn && un32OnOff != kStatusMonitorOff)
    {
        return KRA_RETURN_CODE_INVALID_INPUT;
    }
    RADIO_MODULE_CONTEXT_STRUCT* psCtx = psContext(hModule);
    if (psCtx == nullptr || VQR_eStatusMonitorCmd(psCtx->hControl, un32OnOff == kStatusMonitorOn ? 1 : 0,
                                                  std::size(kaun8StatusItems), kaun8StatusItems) != kStatusOk)
    {
        return KRA_RETURN_CODE_ERROR;
    }
    return KRA_RETURN_CODE_SUCCESS;
}

uint32_t RADIO_eSubscriptionStatus(KRA_OBJECT hModule)
{
    const RADIO_MODULE_CONTEXT_STRUCT* psCtx = psContext(hModule);
    if (psCtx == nullptr || psCtx->un32SubscriptionState >= kSubscriptionStates)
    {
        return RADIO_SUBSCRIPTION_UNKNOWN;
    }
    return psCtx->un32SubscriptionState;
}

uint8_t RADIO_un8SubscriptionReasonCode(KRA_OBJECT hModule)
{
    const RADIO_MODULE_CONTEXT_STRUCT* psCtx = psContext(hModule);
    return psCtx == nullptr ? RADIO_REASON_NONE : psCtx->un8ReasonCode;
}

uint32_t RADIO_un32SubscriptionSuspendDate(KRA_OBJECT hModule)
{
    const RADIO_MODULE_CONTEXT_STRUCT* psCtx = psContext(hModule);
    return psCtx == nullptr ? 0 : psCtx->un32SuspendDate;
}

STRING_OBJECT RADIO_hSubscriptionLongText(KRA_OBJECT hModule)
{
    const RADIO_MODULE_CONTEXT_STRUCT* psCtx = psContext(hModule);
    return psCtx == nullptr ? nullptr : psCtx->hLongText;
}

STRING_OBJECT RADIO_hSubscriptionShortText(KRA_OBJECT hModule)
{
    const RADIO_MODULE_CONTEXT_STRUCT* psCtx = psContext(hModule);
    return psCtx == nullptr ? nullptr : psCtx->hShortText;
}

BOOLEAN RADIO_bEsn(KRA_OBJECT hModule, STRING_OBJECT* phEsn)
{
    const RADIO_MODULE_CONTEXT_STRUCT* psCtx = psContext(hModule);
    if (psCtx == nullptr)
    {
        return FALSE;
    }
    if (phEsn != nullptr)
    {
        *phEsn = psCtx->hEsn;
    }
    return TRUE;
}

uint8_t RADIO_un8UpdateState(KRA_OBJECT hModule)
{
    const RADIO_MODULE_CONTEXT_STRUCT* psCtx = psContext(hModule);
    return psCtx == nullptr ? RADIO_FWU_IDLE : psCtx->un8UpdateState;
}

int32_t RADIO_n32UpdateError(KRA_OBJECT hModule)
{
    const RADIO_MODULE_CONTEXT_STRUCT* psCtx = psContext(hModule);
    return psCtx == nullptr ? 0 : psCtx->n32UpdateError;
}

BOOLEAN RADIO_bRegisterCidTypes(void)
{
    // The artist and song identifiers are plain integers of the module: no hooks of their own.
    static constexpr CID_TYPE_INTERFACE_STRUCT kArtistIdType = {
        CID_VQR_ARTIST_ID, nullptr, nullptr, nullptr, CID_INT_MIN_CAPACITY, CID_INT_VALUE_INTERFACE};
    static constexpr CID_TYPE_INTERFACE_STRUCT kSongIdType = {
        CID_VQR_SONG_ID, nullptr, nullptr, nullptr, CID_INT_MIN_CAPACITY, CID_INT_VALUE_INTERFACE};
    // Every type is tried, so that one refused type does not keep the others away.
    const CID_TYPE_INTERFACE_STRUCT* apsTypes[] = {&VQR_ID_TYPE, &kArtistIdType, &kSongIdType,
                                                   &VQR_MARKET_ID_TYPE, &VQR_SPORTS_ID_TYPE};
    BOOLEAN bAll = TRUE;
    for (const CID_TYPE_INTERFACE_STRUCT* psType : apsTypes)
    {
        if (!CID_bRegisterType(psType))
        {
            bAll = FALSE;
        }
    }
    return bAll;
}
