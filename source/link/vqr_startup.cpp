// Start-up state machine of the module's serial link (see vqr_startup.h).
#include "link/vqr_startup.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "core/kra.h"
#include "core/kra_object.h"
#include "link/gmd.h"
#include "link/srh.h"
#include "link/vqr_frame.h"
#include "osal/os/posix/port/os_serial.h"
#include "osal/osal_file.h"
#include "osal/osal_ll.h"
#include "osal/osal_timer.h"

// =============================================================================================
// Local constants
// =============================================================================================

namespace
{

// Takes a serial-attached module from power-up through link start and configuration to a ready
// state, and back down to stopped or error. Callers and timers don't switch states themselves:
// they post step events to the module's event handler, and VQR_bFsmHandleEvent works them off. A
// transition writes un8NextState and posts a changed event; the next event handled makes that
// state current, runs its entry action and is then passed to that state's own event code. Failures
// store n32ErrorCode and head for the error state. Hooks must be set before a machine is created,
// because posting gets its target from them.
constexpr const char* kacObjectFormat = "VQr-FSM:%s";
constexpr size_t kObjectNameSize = 64;
constexpr const char* kacStartupTimer = "VQR_FSM:StartupTimer";
constexpr const char* kacConfigWaitTimer = "VQR_FSM:ModCfgIndWaitTimer";
constexpr const char* kacForceOffTimer = "VQR_FSM:hForcePwrOffStateTimer";
constexpr const char* kacDataList = "VQR:DataList";
constexpr const char* kacLinkName = "VQR:Link";
constexpr const char* kacControlName = "VQR:Control";
constexpr const char* kacDataName = "VQR:Data";

// Arguments of device control 1553 for the board rate of the module's unit.
constexpr int kLineKind = SRH_LINE_KIND_UNIT;
constexpr int kLineModuleIndex = -1;
constexpr int kLineDecoderNumber = 255;
constexpr int kConfigModuleIndex = 0; // control 1555

constexpr uintptr_t kArgumentOne = 1;   // argument of the power-down and power-off events
constexpr uint8_t kPowerStateExtra = 1; // control 1556: 1 means power through the extra hook

// Link-notice values (event 5).
constexpr uintptr_t kNoticeNoData = 0;    // no data for three reads
constexpr uintptr_t kNoticeReadError = 1; // device read error

// Commands of the configured state.
constexpr uint8_t kModeOn = 1;
constexpr uint8_t kModeOff = 0;
constexpr uint8_t kModeStop = 2;
constexpr uint8_t kItemLink = 0;    // 0x00A1 item of the link
constexpr uint8_t kDecoderOn = 1;   // x: a decoder is configured
constexpr uint8_t kCmd0100On = 0;   // 0x0100 value with a decoder
constexpr uint8_t kCmd0100Off = 2;  // 0x0100 value without
constexpr uint8_t kStatusItemY = 0; // 0x00A0 item when y is 1
constexpr uint8_t kStatusItemZ = 3; // 0x00A0 item when z is 1
constexpr uint8_t kMonitorItemsBase[] = {1, 2, 3};
constexpr uint8_t kMonitorItemOptionA = 4;
// The base items plus option A's item, so switching off covers both cases. Keep it in step with
// the two constants above.
constexpr uint8_t kMonitorItemsAll[] = {1, 2, 3, 4};
// Same values as kStatusItemY and kStatusItemZ; both are switched off whatever y and z were when
// the decoder was configured.
constexpr uint8_t kStatusItemsOff[] = {0, 3};
constexpr uint8_t kMetaKindExtended = 4;
constexpr uint8_t kMetaKind0 = 0;
constexpr uint8_t kMetaKind1 = 1;
constexpr uint8_t kMetaKind3 = 3;
constexpr uint16_t kMetaTags01[] = {3, 4, 15, 16, 10, 11, 280};
constexpr uint16_t kMetaTags3[] = {64, 65, 66, 69, 70, 71, 68};
constexpr uint32_t kExtendedAllA = 0xFFFFFFFFu;
constexpr uint32_t kExtendedAllB = 0x3F;
// Differs from kExtendedWithoutTag by 0x300, that is bits 8 and 9, which are requested when the
// market radio tag hook says yes.
constexpr uint32_t kExtendedWithTag = 0x3031C;
constexpr uint32_t kExtendedWithoutTag = 0x3001C;
// Size of the item buffer in bDecoderOn: three base items plus the one for option A. A new item
// there needs a larger value here.
constexpr size_t kMonitorItemsMax = 4;

constexpr uint32_t kLibraryOptionPowerMode = 1; // the flag of 0x0021
constexpr uint8_t kStatusOk = 0;
constexpr uint8_t kStatusOkToo = 1;
constexpr uint8_t kLinkStartNoAnswer = VQR_STATUS_NONE;

// Shared by all machines. Functions load it once into a local, so the pointer they tested is the
// one they call through even if VQR_vFsmHooksSet runs in between. The table is not copied and must
// outlive its use.
std::atomic<const VQR_FSM_HOOKS_STRUCT*> gpsHooks{nullptr};

// Takes 0 and 1 as success for the control commands. The link start command is judged differently:
// there only 0 counts.
bool bCmdOk(uint8_t un8Status)
{
    return un8Status == kStatusOk || un8Status == kStatusOkToo;
}

// =============================================================================================
// Posting
// =============================================================================================

KRAE_OBJECT hHandlerOf(const VQR_FSM_STRUCT* psFsm)
{
    const VQR_FSM_HOOKS_STRUCT* psHooks = gpsHooks.load();
    // A null machine ends here, so the public posting functions return FALSE for a null handle
    // instead of reading through it.
    if (psFsm == nullptr || psHooks == nullptr || psHooks->hEventHandler == nullptr)
    {
        return KRA_INVALID_OBJECT;
    }
    return psHooks->hEventHandler(psFsm->hModule);
}

// Packs the step and up to three arguments into a newly allocated event for the module's handler.
// What tA, tB and tC mean depends on un32Event; the state code reads them back from atArgs[0] to
// atArgs[2]. FALSE means the step was not queued.
BOOLEAN bPostStep(const VQR_FSM_STRUCT* psFsm, uint32_t un32Event, uint32_t un32Flags, uintptr_t tA = 0,
                  uintptr_t tB = 0, uintptr_t tC = 0)
{
    const KRAE_OBJECT hHandler = hHandlerOf(psFsm);
    if (hHandler == KRA_INVALID_OBJECT)
    {
        return FALSE;
    }
    void* pvPayload = nullptr;
    KRAE_EVENT_STRUCT* psEvent =
        KRAE_hAllocateEvent(hHandler, KRAE_EVENT_TYPE_FSM_STEP, &pvPayload, un32Flags);
    if (psEvent == nullptr || pvPayload == nullptr)
    {
        return FALSE;
    }
    // The step is copied into the event's own payload, so this local may go out of scope before
    // the event is handled.
    const VQR_FSM_EVENT_STRUCT sStep = {un32Event, {tA, tB, tC}};
    std::memcpy(pvPayload, &sStep, sizeof(sStep));
    return KRAE_bPostEvent(psEvent);
}

// Serves both the start-up and the configuration wait timer. The step does not say which one
// fired; the current state decides its meaning, which is why each timer is stopped before its
// state is left on success or for power-down.
void vTimerStep(OSAL_TIMER_OBJECT, void* pvArg)
{
    (void)bPostStep(static_cast<VQR_FSM_STRUCT*>(pvArg), VQR_FSM_EVENT_TIMER, 0);
}

void vTimerForceOff(OSAL_TIMER_OBJECT, void* pvArg)
{
    auto* psFsm = static_cast<VQR_FSM_STRUCT*>(pvArg);
    // Posts the event built in VQR_hFsmCreate, so forcing the power off needs no allocation at the
    // moment the timer fires.
    if (psFsm->psForcePowerOffEvent != nullptr)
    {
        (void)KRAE_bPostEvent(psFsm->psForcePowerOffEvent);
    }
}

// =============================================================================================
// State changes and entry actions
// =============================================================================================

void vGoto(VQR_FSM_STRUCT* psFsm, uint8_t un8State)
{
    // Set even when a transition is already pending: the later target wins and the entry of the
    // earlier one does not run. For example, an error step that arrives while the waiting state is
    // pending leads straight to the error state.
    psFsm->un8NextState = un8State;
    if (un8State != psFsm->un8CurrentState)
    {
        // Entry actions run when this event reaches the machine.
        (void)bPostStep(psFsm, VQR_FSM_EVENT_CHANGED, 0);
    }
}

// The code is stored before the transition because the error state's entry reads it when a later
// event is handled. The caller keeps running after this and has to return by itself.
void vFail(VQR_FSM_STRUCT* psFsm, int32_t n32Code)
{
    psFsm->n32ErrorCode = n32Code;
    vGoto(psFsm, VQR_FSM_STATE_ERROR);
}

int iIoctl(VQR_FSM_STRUCT* psFsm, int32_t n32Code, const char* pacText)
{
    return OSAL_iIoctl(psFsm->hDevice, n32Code, pacText);
}

// Power-up: the module's power state, the extra hook or the reset pulse, the port at 57600 and
// the start-up timer. FALSE after a failure (the machine is then on its way to state 6).
bool bPowerUp(VQR_FSM_STRUCT* psFsm)
{
    uint8_t un8Power = 0;
    // Asks first how this module gets its power, since the answer selects the control below.
    // Failing to find out counts as an OS error, failing to act on it as a device error.
    if (OSAL_iIoctl(psFsm->hDevice, SRH_IOCTL_EXTERNAL_POWER, psFsm->pacModuleName, &un8Power) !=
        SRH_RESULT_OK)
    {
        vFail(psFsm, VQR_FSM_ERROR_OS);
        return false;
    }
    const int32_t n32Pulse = un8Power == kPowerStateExtra ? SRH_IOCTL_RUN_EXTRA_HOOK : SRH_IOCTL_RESET_PULSE;
    if (iIoctl(psFsm, n32Pulse, psFsm->pacModuleName) != SRH_RESULT_OK)
    {
        vFail(psFsm, VQR_FSM_ERROR_DEVICE);
        return false;
    }
    // Needed on every round, not just the first: an earlier round may have moved the port to the
    // module's own rate, while link start is spoken at the start rate.
    if (iIoctl(psFsm, OSAL_SERIAL_IOCTL_SET_LINE, VQR_FSM_LINK_START_LINE) != 0)
    {
        vFail(psFsm, VQR_FSM_ERROR_DEVICE);
        return false;
    }
    // Started last, so the time covers the link start attempts and not the controls above. Each
    // retry through here starts it afresh.
    if (OSAL_eTimerStartRelative(psFsm->hStartupTimer, VQR_FSM_STARTUP_MS, 0) != OSAL_SUCCESS)
    {
        vFail(psFsm, VQR_FSM_ERROR_OS);
        return false;
    }
    return true;
}

// Switches the link item on, then hands the control connection to the module through bPostReady.
// Without that hook nobody would learn that the link is ready, so a missing hook is a failure too.
void vEnterConfigured(VQR_FSM_STRUCT* psFsm)
{
    const uint8_t aun8Items[] = {kItemLink};
    if (!bCmdOk(VQR_eCmd00A1(psFsm->hControl, kModeOn, 1, aun8Items)))
    {
        vFail(psFsm, VQR_FSM_ERROR_COMMAND);
        return;
    }
    const VQR_FSM_HOOKS_STRUCT* psHooks = gpsHooks.load();
    if (psHooks == nullptr || psHooks->bPostReady == nullptr ||
        !psHooks->bPostReady(psFsm->hModule, psFsm->hControl))
    {
        vFail(psFsm, VQR_FSM_ERROR_OS);
    }
}

// Asks the module to power down and bounds the wait for it. The state ends with a power-off step
// holding argument 1, either from VQR_bFsmPowerOffDone or from the force-off timer, whichever
// comes first.
void vEnterPowerDown(VQR_FSM_STRUCT* psFsm)
{
    // Armed before the command is sent, so a timer that can't be started is noticed before the
    // module is told anything. The time is replaced below once the command's status is known.
    if (OSAL_eTimerStartRelative(psFsm->hForcePowerOffTimer, VQR_FSM_FORCE_OFF_MS, 0) != OSAL_SUCCESS)
    {
        vFail(psFsm, VQR_FSM_ERROR_OS);
        return;
    }
    const VQR_FSM_HOOKS_STRUCT* psHooks = gpsHooks.load();
    BOOLEAN bOption = FALSE;
    // The hook takes precedence over the library option. If the option can't be read, it counts as
    // off.
    if (psHooks != nullptr && psHooks->bLibraryOption1 != nullptr)
    {
        bOption = psHooks->bLibraryOption1();
    }
    else
    {
        uint8_t un8Option = 0;
        bOption = KRA_bGetOption(kLibraryOptionPowerMode, &un8Option) && un8Option != 0 ? TRUE : FALSE;
    }
    const uint8_t un8Status = VQR_ePowerModeCmd(psFsm->hControl, bOption ? 1 : 0);
    // The option chooses both the command's argument and the time allowed: 1 with the long wait, 0
    // with the short one. A refused command overrides either with 0 ms.
    uint32_t un32Ms = bOption ? VQR_FSM_FORCE_OFF_MS : VQR_FSM_FORCE_OFF_SHORT_MS;
    if (!bCmdOk(un8Status))
    {
        un32Ms = 0; // the module will not answer a command it did not take
    }
    if (OSAL_eTimerStartRelative(psFsm->hForcePowerOffTimer, un32Ms, 0) != OSAL_SUCCESS)
    {
        vFail(psFsm, VQR_FSM_ERROR_OS);
    }
}

// Reports the stored code after VQR_n32FsmModuleError has narrowed it. The machine then stays here
// until a power-down step with argument 1 moves it to stopped.
void vEnterError(VQR_FSM_STRUCT* psFsm)
{
    const VQR_FSM_HOOKS_STRUCT* psHooks = gpsHooks.load();
    if (psHooks != nullptr && psHooks->bPostError != nullptr)
    {
        (void)psHooks->bPostError(psFsm->hModule, VQR_n32FsmModuleError(psFsm->n32ErrorCode));
    }
}

// Clears the retry count and the error code, then tells the module's handler that the machine has
// stopped. If that notice can't be posted, the machine goes to the error state, from where another
// power-down step leads back here and tries again.
void vEnterStopped(VQR_FSM_STRUCT* psFsm)
{
    psFsm->un8PowerUpTries = 0;
    psFsm->n32ErrorCode = VQR_FSM_ERROR_NONE;
    const KRAE_OBJECT hHandler = hHandlerOf(psFsm);
    if (hHandler == KRA_INVALID_OBJECT ||
        !KRAE_bPostSimpleEvent(hHandler, KRAE_EVENT_TYPE_FSM_STOPPED, VQR_FSM_STOPPED_FLAGS))
    {
        vFail(psFsm, VQR_FSM_ERROR_OS);
    }
}

// Runs once per state change, called from VQR_bFsmHandleEvent after un8CurrentState was updated.
// An entry may itself request a further state through vGoto or vFail. Idle has no entry action.
void vEnter(VQR_FSM_STRUCT* psFsm, uint8_t un8State)
{
    switch (un8State)
    {
    case VQR_FSM_STATE_POWER_UP:
        (void)bPowerUp(psFsm);
        break;
    case VQR_FSM_STATE_WAITING:
        // Only this round's configuration indication answers this round's command: one left
        // from a round whose identity indication got lost must not end this wait. The identity
        // flag stays: the radio glue passes the identity on once per module.
        psFsm->bConfigSeen = FALSE;
        if (!bCmdOk(VQR_eModuleConfigCmd(psFsm->hControl, &psFsm->sConfig)))
        {
            vFail(psFsm, VQR_FSM_ERROR_COMMAND);
        }
        else if (OSAL_eTimerStartRelative(psFsm->hConfigWaitTimer, VQR_FSM_CONFIG_WAIT_MS, 0) != OSAL_SUCCESS)
        {
            vFail(psFsm, VQR_FSM_ERROR_OS);
        }
        break;
    case VQR_FSM_STATE_CONFIGURED:
        vEnterConfigured(psFsm);
        break;
    case VQR_FSM_STATE_POWER_DOWN:
        vEnterPowerDown(psFsm);
        break;
    case VQR_FSM_STATE_ERROR:
        vEnterError(psFsm);
        break;
    case VQR_FSM_STATE_STOPPED:
        vEnterStopped(psFsm);
        break;
    default:
        break;
    }
}

// =============================================================================================
// Events by state
// =============================================================================================

void vPowerUpEvent(VQR_FSM_STRUCT* psFsm, const VQR_FSM_EVENT_STRUCT& rEvent)
{
    // Comes right after a successful bPowerUp when the changed step caused the entry, and again
    // for each repeat posted below. Each pass makes one link start attempt, so other steps get
    // their turn between attempts.
    if (rEvent.un32Event == VQR_FSM_EVENT_CHANGED)
    {
        const uint8_t un8Status = VQR_eLinkStartCmd(psFsm->hLink, psFsm->un8BaudCode);
        if (un8Status == kLinkStartNoAnswer)
        {
            // Keep trying at 57600 until the start-up timer gives the round up.
            psFsm->n32ErrorCode = VQR_FSM_ERROR_COMMAND;
            (void)bPostStep(psFsm, VQR_FSM_EVENT_CHANGED, 0);
            return;
        }
        // Only 0 is accepted here, unlike bCmdOk. A status other than 0 or no answer ends the
        // start-up at once, without using up the remaining retries.
        if (un8Status != kStatusOk)
        {
            vFail(psFsm, VQR_FSM_ERROR_OS);
            return;
        }
        // The module has just been given its baud code at the start rate, so the port follows now.
        // Switching earlier would send the link start command at a rate the module is not yet
        // using.
        if (iIoctl(psFsm, OSAL_SERIAL_IOCTL_SET_LINE, psFsm->pacLineSettings) != 0)
        {
            vFail(psFsm, VQR_FSM_ERROR_DEVICE);
            return;
        }
        // A timer that is no longer active is fine: it may have run out while the command was
        // under way.
        const OSAL_RETURN_CODE_ENUM eStop = OSAL_eTimerStop(psFsm->hStartupTimer);
        if (eStop != OSAL_SUCCESS && eStop != OSAL_TIMER_NOT_ACTIVE)
        {
            vFail(psFsm, VQR_FSM_ERROR_OS);
            return;
        }
        // The retries count failed link starts in a row, so a link that came up gives the next
        // start-up its full number again. The error code left by unanswered attempts is cleared as
        // well.
        psFsm->un8PowerUpTries = 0;
        psFsm->n32ErrorCode = VQR_FSM_ERROR_NONE;
        vGoto(psFsm, VQR_FSM_STATE_WAITING);
    }
    else if (rEvent.un32Event == VQR_FSM_EVENT_TIMER)
    {
        // The first power-up comes from the state's entry and is not counted, so a module gets one
        // attempt plus VQR_FSM_POWER_UP_RETRIES more. Calling bPowerUp directly repeats the whole
        // round without a state change.
        if (psFsm->un8PowerUpTries < VQR_FSM_POWER_UP_RETRIES)
        {
            psFsm->un8PowerUpTries++;
            (void)bPowerUp(psFsm);
        }
        else
        {
            (void)OSAL_eTimerStop(psFsm->hStartupTimer);
            vFail(psFsm, VQR_FSM_ERROR_DEVICE);
        }
    }
    else if (rEvent.un32Event == VQR_FSM_EVENT_POWER_DOWN && rEvent.atArgs[0] == kArgumentOne)
    {
        // A stop asked before the link came up still ends: the module is taken down from here.
        (void)OSAL_eTimerStop(psFsm->hStartupTimer);
        vGoto(psFsm, VQR_FSM_STATE_POWER_DOWN);
    }
}

// The wait timer runs until both indications came: stopping it at the configuration indication
// alone would leave a module whose identity indication got lost waiting forever, never powered
// up again.
void vWaitingSeen(VQR_FSM_STRUCT* psFsm)
{
    // Called after either indication, in whatever order they come; the first one finds the other
    // flag unset and returns with the timer still running.
    if (!psFsm->bConfigSeen || !psFsm->bIdentitySeen)
    {
        return;
    }
    // Stopped before the state is left, since a timer step means something else elsewhere. Having
    // already run out is not an error.
    const OSAL_RETURN_CODE_ENUM eStop = OSAL_eTimerStop(psFsm->hConfigWaitTimer);
    if (eStop != OSAL_SUCCESS && eStop != OSAL_TIMER_NOT_ACTIVE)
    {
        vFail(psFsm, VQR_FSM_ERROR_OS);
    }
    else
    {
        vGoto(psFsm, VQR_FSM_STATE_CONFIGURED);
    }
}

void vWaitingEvent(VQR_FSM_STRUCT* psFsm, const VQR_FSM_EVENT_STRUCT& rEvent)
{
    switch (rEvent.un32Event)
    {
    // One or both indications are missing. Going back to power-up restarts the module and sets the
    // port to the start rate again.
    case VQR_FSM_EVENT_TIMER:
        vGoto(psFsm, VQR_FSM_STATE_POWER_UP);
        break;
    case VQR_FSM_EVENT_CONFIG_SEEN:
        psFsm->bConfigSeen = TRUE;
        vWaitingSeen(psFsm);
        break;
    case VQR_FSM_EVENT_IDENTITY_SEEN:
        psFsm->bIdentitySeen = TRUE;
        vWaitingSeen(psFsm);
        break;
    // The stop is honoured without waiting for the indications; with another argument the step is
    // ignored.
    case VQR_FSM_EVENT_POWER_DOWN:
        if (rEvent.atArgs[0] == kArgumentOne)
        {
            (void)OSAL_eTimerStop(psFsm->hConfigWaitTimer);
            vGoto(psFsm, VQR_FSM_STATE_POWER_DOWN);
        }
        break;
    default:
        break;
    }
}

// Sends the commands for a configured decoder one after another and gives up at the first refusal.
// Nothing already sent is taken back; the caller moves to the error state on false.
bool bDecoderOn(VQR_FSM_STRUCT* psFsm, uint8_t un8Y, uint8_t un8Z)
{
    if (!bCmdOk(VQR_eCmd0100(psFsm->hControl, kCmd0100On)))
    {
        return false;
    }
    // Collects the wanted status items without gaps. With y 1 and z 1 the list is {0, 3} and the
    // count 2; with y 0 and z 1 it is {3} and 1; with neither, the command is skipped.
    uint8_t aun8Status[2] = {};
    uint8_t un8Count = 0;
    if (un8Y == 1)
    {
        aun8Status[un8Count++] = kStatusItemY;
    }
    if (un8Z == 1)
    {
        aun8Status[un8Count++] = kStatusItemZ;
    }
    if (un8Count > 0 && !bCmdOk(VQR_eStatusMonitorCmd(psFsm->hControl, kModeOn, un8Count, aun8Status)))
    {
        return false;
    }
    const VQR_FSM_HOOKS_STRUCT* psHooks = gpsHooks.load();
    // Gives {1, 2, 3}, or {1, 2, 3, 4} when the hook reports option A for this module. A missing
    // hook counts as no.
    uint8_t aun8Items[kMonitorItemsMax] = {};
    uint8_t un8Items = 0;
    for (uint8_t un8Item : kMonitorItemsBase)
    {
        aun8Items[un8Items++] = un8Item;
    }
    if (psHooks != nullptr && psHooks->bOptionA != nullptr && psHooks->bOptionA(psFsm->hModule))
    {
        aun8Items[un8Items++] = kMonitorItemOptionA;
    }
    // The || chain fixes the order and stops at the first refusal: the items, then kind 4 stopped,
    // then the tags for kinds 0, 1 and 3. Kind 4 is requested again below through
    // GMD_bMonitorRequest.
    if (!bCmdOk(VQR_eCmd00A1(psFsm->hControl, kModeOn, un8Items, aun8Items)) ||
        !bCmdOk(VQR_eMetadataMonitorCmd(psFsm->hControl, kMetaKindExtended, kModeStop, 0, nullptr)) ||
        !bCmdOk(VQR_eMetadataMonitorCmd(psFsm->hControl, kMetaKind0, kModeOn, std::size(kMetaTags01),
                                        kMetaTags01)) ||
        !bCmdOk(VQR_eMetadataMonitorCmd(psFsm->hControl, kMetaKind1, kModeOn, std::size(kMetaTags01),
                                        kMetaTags01)) ||
        !bCmdOk(
            VQR_eMetadataMonitorCmd(psFsm->hControl, kMetaKind3, kModeOn, std::size(kMetaTags3), kMetaTags3)))
    {
        return false;
    }
    // A missing hook gives the mask without the tag bits.
    const bool bTag = psHooks != nullptr && psHooks->bMarketRadioTag != nullptr && psHooks->bMarketRadioTag();
    return GMD_bMonitorRequest(psFsm->hControl, kExtendedAllA, kExtendedAllB, FALSE) &&
           GMD_bMonitorRequest(psFsm->hControl, bTag ? kExtendedWithTag : kExtendedWithoutTag, 0, TRUE);
}

// The && chain runs in the written order, and a refusal keeps the later commands from being sent.
// The link item 0 is left on, as it belongs to the configured state and not to the decoder; it is
// switched off when the state is left for power-down or power-off.
bool bDecoderOff(VQR_FSM_STRUCT* psFsm)
{
    return bCmdOk(VQR_eMetadataMonitorCmd(psFsm->hControl, kMetaKindExtended, kModeStop, 0, nullptr)) &&
           bCmdOk(VQR_eCmd00A1(psFsm->hControl, kModeOff, std::size(kMonitorItemsAll), kMonitorItemsAll)) &&
           bCmdOk(VQR_eCmd0100(psFsm->hControl, kCmd0100Off)) &&
           bCmdOk(
               VQR_eStatusMonitorCmd(psFsm->hControl, kModeOff, std::size(kStatusItemsOff), kStatusItemsOff));
}

// Handles the running link: notices from the link, decoder changes and requests to go down. A case
// that fails sets the error code before it changes state, and other steps are ignored.
void vConfiguredEvent(VQR_FSM_STRUCT* psFsm, const VQR_FSM_EVENT_STRUCT& rEvent)
{
    switch (rEvent.un32Event)
    {
    case VQR_FSM_EVENT_LINK_NOTICE:
    {
        // VQR_bFsmLinkNotice puts the sub-kind first and the value third; the second argument is
        // unused. Sub-kind 0 with value 0 leads to a command on the control connection, and the
        // link is kept if that succeeds. Value 1 is a device error, and anything else an OS error.
        const uintptr_t tSubKind = rEvent.atArgs[0];
        const uintptr_t tValue = rEvent.atArgs[2];
        if (tSubKind != 0)
        {
            vFail(psFsm, VQR_FSM_ERROR_OS);
        }
        else if (tValue == kNoticeReadError)
        {
            vFail(psFsm, VQR_FSM_ERROR_DEVICE);
        }
        else if (tValue != kNoticeNoData)
        {
            vFail(psFsm, VQR_FSM_ERROR_OS);
        }
        else if (!bCmdOk(VQR_eCmd00E0(psFsm->hControl)))
        {
            vFail(psFsm, VQR_FSM_ERROR_COMMAND);
        }
        break;
    }
    case VQR_FSM_EVENT_DECODER_CONFIG:
    {
        const auto un8X = static_cast<uint8_t>(rEvent.atArgs[0]);
        const auto un8Y = static_cast<uint8_t>(rEvent.atArgs[1]);
        const auto un8Z = static_cast<uint8_t>(rEvent.atArgs[2]);
        // Any x other than 1 switches the decoder off, and y and z then have no effect.
        const bool bOk = un8X == kDecoderOn ? bDecoderOn(psFsm, un8Y, un8Z) : bDecoderOff(psFsm);
        if (bOk)
        {
            psFsm->n32ErrorCode = VQR_FSM_ERROR_NONE;
        }
        else
        {
            vFail(psFsm, VQR_FSM_ERROR_COMMAND);
        }
        break;
    }
    case VQR_FSM_EVENT_POWER_DOWN:
    case VQR_FSM_EVENT_POWER_OFF:
    {
        // Both steps carry an argument, and one other than 1 changes nothing, not even the link
        // item.
        if (rEvent.atArgs[0] != kArgumentOne)
        {
            break;
        }
        const bool bDown = rEvent.un32Event == VQR_FSM_EVENT_POWER_DOWN;
        const uint8_t aun8Items[] = {kItemLink};
        // The link item is switched off first, while the control connection is still in use.
        // Power-down then goes on to the power-down state, power-off straight to stopped.
        if (bCmdOk(VQR_eCmd00A1(psFsm->hControl, kModeOff, 1, aun8Items)))
        {
            vGoto(psFsm, bDown ? VQR_FSM_STATE_POWER_DOWN : VQR_FSM_STATE_STOPPED);
        }
        else
        {
            // A refused command doesn't hold up a power-down, which goes ahead with the error code
            // kept. A power-off ends in the error state instead.
            psFsm->n32ErrorCode = VQR_FSM_ERROR_COMMAND;
            vGoto(psFsm, bDown ? VQR_FSM_STATE_POWER_DOWN : VQR_FSM_STATE_ERROR);
        }
        break;
    }
    default:
        break;
    }
}

// Passes the step to the code of the current state. States with little to do are handled right
// here, and steps a state does not know are dropped.
void vStateEvent(VQR_FSM_STRUCT* psFsm, const VQR_FSM_EVENT_STRUCT& rEvent)
{
    const bool bPowerDownOne =
        rEvent.un32Event == VQR_FSM_EVENT_POWER_DOWN && rEvent.atArgs[0] == kArgumentOne;
    switch (psFsm->un8CurrentState)
    {
    case VQR_FSM_STATE_IDLE:
        if (rEvent.un32Event == VQR_FSM_EVENT_CREATED)
        {
            vGoto(psFsm, VQR_FSM_STATE_POWER_UP);
        }
        else if (bPowerDownOne)
        {
            // Nothing was powered yet; the stop still reaches the MODULE.
            vGoto(psFsm, VQR_FSM_STATE_STOPPED);
        }
        break;
    case VQR_FSM_STATE_POWER_UP:
        vPowerUpEvent(psFsm, rEvent);
        break;
    case VQR_FSM_STATE_WAITING:
        vWaitingEvent(psFsm, rEvent);
        break;
    case VQR_FSM_STATE_CONFIGURED:
        vConfiguredEvent(psFsm, rEvent);
        break;
    case VQR_FSM_STATE_POWER_DOWN:
        // Further power-down steps are ignored here, since the power-down is already under way.
        if (rEvent.un32Event == VQR_FSM_EVENT_POWER_OFF && rEvent.atArgs[0] == kArgumentOne)
        {
            vGoto(psFsm, VQR_FSM_STATE_STOPPED);
        }
        break;
    case VQR_FSM_STATE_ERROR:
        // Goes to stopped directly, without sending the module a power-down command.
        if (bPowerDownOne)
        {
            vGoto(psFsm, VQR_FSM_STATE_STOPPED);
        }
        break;
    // No step handled here leads out of this state, so a force-off timer that fires late does no
    // more than deliver an ignored step.
    case VQR_FSM_STATE_STOPPED:
        break;
    default:
        break;
    }
}

// Takes down whatever exists, so it serves both a complete machine and one whose creation broke
// off. Pointers and handles are cleared once released, which keeps a second pass from releasing
// them again.
void vDestroyParts(VQR_FSM_STRUCT* psFsm)
{
    // Connections are closed before their state objects are destroyed, because those objects were
    // given to STI_hConnectionOpen as handler arguments. The order is the reverse of opening.
    for (STI_CONNECTION_OBJECT* phConnection : {&psFsm->hData, &psFsm->hControl, &psFsm->hLink})
    {
        if (*phConnection != nullptr)
        {
            (void)STI_bConnectionClose(*phConnection);
            *phConnection = nullptr;
        }
    }
    // The data state refers to the same list as the control state, so it goes before the control
    // state, which deletes that list.
    VQR_vConnectionDestroy(psFsm->psDataState);
    psFsm->psDataState = nullptr;
    if (psFsm->psControlState != nullptr)
    {
        VQR_vConnectionDestroy(psFsm->psControlState); // deletes the data list as well
        psFsm->psControlState = nullptr;
        psFsm->hDataList = nullptr;
    }
    VQR_vConnectionDestroy(psFsm->psLinkState);
    psFsm->psLinkState = nullptr;
    // Reached with a list only if creation stopped before the control state existed; otherwise the
    // list is already gone and the handle cleared.
    if (psFsm->hDataList != nullptr)
    {
        (void)OSAL_eLinkedListDelete(psFsm->hDataList);
        psFsm->hDataList = nullptr;
    }
    for (OSAL_TIMER_OBJECT* phTimer :
         {&psFsm->hStartupTimer, &psFsm->hConfigWaitTimer, &psFsm->hForcePowerOffTimer})
    {
        if (*phTimer != nullptr)
        {
            (void)OSAL_eTimerDelete(*phTimer);
            *phTimer = nullptr;
        }
    }
    // Released after the timers are deleted, since the force-off timer's callback posts this
    // event.
    if (psFsm->psForcePowerOffEvent != nullptr)
    {
        (void)KRAE_bReleaseEvent(psFsm->psForcePowerOffEvent);
        psFsm->psForcePowerOffEvent = nullptr;
    }
}

// Opens the link, control and data connections on the one device, each after its state object. On
// failure it leaves what was already built in place; VQR_hFsmCreate then cleans up with
// vDestroyParts.
bool bOpenConnections(VQR_FSM_STRUCT* psFsm)
{
    // Created first because the control and data states both receive it. Once the control state
    // exists, destroying that state deletes the list too.
    if (OSAL_eLinkedListCreate(&psFsm->hDataList, kacDataList, VQR_n16CompareUn16, OSAL_LL_OPTION_UNIQUE) !=
        OSAL_SUCCESS)
    {
        return false;
    }
    psFsm->psLinkState = VQR_hConnectionCreate(psFsm, VQR_KIND_LINK, 0, nullptr);
    if (psFsm->psLinkState == nullptr)
    {
        return false;
    }
    psFsm->hLink =
        STI_hConnectionOpen(kacLinkName, VQR_n32LinkHandler, nullptr, psFsm->psLinkState,
                            &VQRLL_sProtocolDriver, psFsm->hDevice, static_cast<int>(VQR_KIND_LINK));
    if (psFsm->hLink == nullptr)
    {
        return false;
    }
    psFsm->psControlState =
        VQR_hConnectionCreate(psFsm, VQR_KIND_CONTROL, VQR_RESPONSE_DEPTH, psFsm->hDataList);
    if (psFsm->psControlState == nullptr)
    {
        return false;
    }
    // The control handler gets the module as its object, while the other two connections get none.
    psFsm->hControl =
        STI_hConnectionOpen(kacControlName, VQR_n32ControlHandler, psFsm->hModule, psFsm->psControlState,
                            &VQRLL_sProtocolDriver, psFsm->hDevice, static_cast<int>(VQR_KIND_CONTROL));
    if (psFsm->hControl == nullptr)
    {
        return false;
    }
    psFsm->psDataState = VQR_hConnectionCreate(psFsm, VQR_KIND_DATA, 0, psFsm->hDataList);
    if (psFsm->psDataState == nullptr)
    {
        return false;
    }
    psFsm->hData =
        STI_hConnectionOpen(kacDataName, VQR_n32DataHandler, nullptr, psFsm->psDataState,
                            &VQRLL_sProtocolDriver, psFsm->hDevice, static_cast<int>(VQR_KIND_DATA));
    return psFsm->hData != nullptr;
}

} // namespace

// =============================================================================================
// Interface
// =============================================================================================

void VQR_vFsmHooksSet(const VQR_FSM_HOOKS_STRUCT* psHooks)
{
    gpsHooks.store(psHooks);
}

// Looks for an exact match; a rate missing from the table gives null, which makes VQR_hFsmCreate
// fail. The result points into the table and is not to be freed.
const VQR_BAUD_ENTRY_STRUCT* VQR_psBaudEntry(uint32_t un32Baud)
{
    for (const VQR_BAUD_ENTRY_STRUCT& rEntry : VQR_BAUD_TABLE)
    {
        if (rEntry.un32Baud == un32Baud)
        {
            return &rEntry;
        }
    }
    return nullptr;
}

// Starts from the defaults and replaces them with bytes that are within their limits, so the
// configuration is complete whatever the record holds. The input must reach to the highest index
// used below; null means no record and leaves the defaults.
void VQR_vFsmConfigFill(const uint8_t* pun8Bytes, VQR_MODULE_CONFIG_STRUCT* psConfig)
{
    if (psConfig == nullptr)
    {
        return;
    }
    for (size_t i = 0; i < VQR_MODULE_CONFIG_WORDS; i++)
    {
        psConfig->aun32Words[i] = VQR_FSM_CONFIG_DEFAULTS[i];
    }
    std::memcpy(psConfig->aun8Word9, VQR_FSM_CONFIG_WORD9_DEFAULT, sizeof(psConfig->aun8Word9));
    if (pun8Bytes == nullptr)
    {
        return;
    }
    if (pun8Bytes[VQR_FSM_CONFIG_OPTION_B] >= VQR_FSM_CONFIG_LIMITS[VQR_FSM_CONFIG_OPTION_B])
    {
        return; // a refused option B leaves every word at its default
    }
    // Limits are exclusive, and a byte out of range affects just its own word. With a limit of 2,
    // for example, 0 and 1 are taken, while 2 leaves the default.
    for (size_t i = 0; i < VQR_MODULE_CONFIG_WORDS; i++)
    {
        if (pun8Bytes[i] < VQR_FSM_CONFIG_LIMITS[i])
        {
            psConfig->aun32Words[i] = pun8Bytes[i];
        }
    }
    // Of this word, bytes 1 and 2 can come from the record; the rest stays at its default.
    if (pun8Bytes[VQR_FSM_CONFIG_WORD9_BYTE1] < VQR_FSM_CONFIG_WORD9_LIMIT1)
    {
        psConfig->aun8Word9[1] = pun8Bytes[VQR_FSM_CONFIG_WORD9_BYTE1];
    }
    if (pun8Bytes[VQR_FSM_CONFIG_WORD9_BYTE2] < VQR_FSM_CONFIG_WORD9_LIMIT2)
    {
        psConfig->aun8Word9[2] = pun8Bytes[VQR_FSM_CONFIG_WORD9_BYTE2];
    }
}

// VQR_bFsmError accepts any number, so the module is given one of three known codes or
// VQR_FSM_ERROR_OTHER.
int32_t VQR_n32FsmModuleError(int32_t n32Code)
{
    switch (n32Code)
    {
    case VQR_FSM_ERROR_OS:
    case VQR_FSM_ERROR_COMMAND:
    case VQR_FSM_ERROR_DEVICE:
        return n32Code;
    default:
        return VQR_FSM_ERROR_OTHER;
    }
}

// Builds the machine and queues its first step; powering up starts when that step is handled. On
// failure all parts are released, null is returned and phControl is left untouched. The control
// connection belongs to the machine and is closed with it.
VQR_FSM_OBJECT VQR_hFsmCreate(const char* pacModuleName, OSAL_FILE_OBJECT hDevice, KRA_OBJECT hModule,
                              uint32_t un32Capability, STI_CONNECTION_OBJECT* phControl)
{
    if (pacModuleName == nullptr || hDevice == nullptr || hModule == KRA_INVALID_OBJECT ||
        phControl == nullptr)
    {
        return nullptr;
    }
    // The prefix takes 8 of the 63 usable characters, so module names longer than 55 characters
    // are cut in the object name. The machine itself keeps the full name.
    char acName[kObjectNameSize] = {};
    (void)std::snprintf(acName, sizeof(acName), kacObjectFormat, pacModuleName);
    auto* psFsm = static_cast<VQR_FSM_STRUCT*>(KRAO_hCreate(acName, sizeof(VQR_FSM_STRUCT), hModule, 0));
    if (psFsm == nullptr)
    {
        return nullptr;
    }
    // The two states differ on purpose: the first step handled finds a change, makes idle current
    // and then sees the created step there.
    psFsm->un8NextState = VQR_FSM_STATE_IDLE;
    psFsm->un8CurrentState = VQR_FSM_STATE_NONE;
    psFsm->un8BaudCode = VQR_FSM_BAUD_CODE_NONE;
    // Only the pointer is kept, and later device controls use it, so the caller's string must
    // outlive the machine.
    psFsm->pacModuleName = pacModuleName;
    psFsm->hDevice = hDevice;
    psFsm->hModule = hModule;
    psFsm->un32Capability = un32Capability;

    bool bOk = false;
    // Runs once; a break from any step leads to the common cleanup below.
    do
    {
        const KRAE_OBJECT hHandler = hHandlerOf(psFsm);
        if (hHandler == KRA_INVALID_OBJECT)
        {
            break;
        }
        void* pvPayload = nullptr;
        // Allocated retained and kept until vDestroyParts releases it. The payload is filled in
        // once here, and the timer callback posts it unchanged.
        psFsm->psForcePowerOffEvent =
            KRAE_hAllocateEvent(hHandler, KRAE_EVENT_TYPE_FSM_STEP, &pvPayload, KRAE_ALLOC_FLAG_RETAINED);
        if (psFsm->psForcePowerOffEvent == nullptr || pvPayload == nullptr)
        {
            break;
        }
        // The same step VQR_bFsmPowerOffDone posts with argument 1, so the power-down state ends
        // alike on both paths.
        const VQR_FSM_EVENT_STRUCT sOff = {VQR_FSM_EVENT_POWER_OFF, {kArgumentOne, 0, 0}};
        std::memcpy(pvPayload, &sOff, sizeof(sOff));
        if (OSAL_eTimerCreate(&psFsm->hForcePowerOffTimer, kacForceOffTimer, vTimerForceOff, psFsm) !=
            OSAL_SUCCESS)
        {
            break;
        }

        SRH_LINE_SETTINGS_STRUCT sLine = {};
        if (OSAL_iIoctl(hDevice, SRH_IOCTL_LINE_SETTINGS, kLineKind, kLineModuleIndex, pacModuleName,
                        kLineDecoderNumber, &sLine) != SRH_RESULT_OK)
        {
            break;
        }
        // The table turns the board's rate into the code for the link start command and the text
        // for the port, which keeps both sides on the same rate.
        const VQR_BAUD_ENTRY_STRUCT* psBaud = VQR_psBaudEntry(sLine.un32Baud);
        if (psBaud == nullptr)
        {
            break;
        }
        psFsm->un8BaudCode = psBaud->un8Code;
        psFsm->pacLineSettings = psBaud->pacLineSettings;

        uint8_t aun8Bytes[SRH_CONFIG_RECORD_SIZE] = {};
        const bool bBytes = OSAL_iIoctl(hDevice, SRH_IOCTL_CONFIG_RECORD, pacModuleName, kConfigModuleIndex,
                                        aun8Bytes) == SRH_RESULT_OK;
        // An unreadable record is no reason to fail: the machine then runs with the default
        // configuration.
        VQR_vFsmConfigFill(bBytes ? aun8Bytes : nullptr, &psFsm->sConfig);
        const VQR_FSM_HOOKS_STRUCT* psHooks = gpsHooks.load();
        if (psHooks != nullptr && psHooks->vOptionsSet != nullptr)
        {
            // Reports the words after filling, so the hook sees the defaults where the record was
            // missing or refused.
            psHooks->vOptionsSet(hModule, psFsm->sConfig.aun32Words[VQR_FSM_CONFIG_OPTION_A] == 1,
                                 psFsm->sConfig.aun32Words[VQR_FSM_CONFIG_OPTION_B] == 1);
        }

        if (!bOpenConnections(psFsm))
        {
            break;
        }
        if (OSAL_eTimerCreate(&psFsm->hStartupTimer, kacStartupTimer, vTimerStep, psFsm) != OSAL_SUCCESS ||
            OSAL_eTimerCreate(&psFsm->hConfigWaitTimer, kacConfigWaitTimer, vTimerStep, psFsm) !=
                OSAL_SUCCESS)
        {
            break;
        }
        // Posted last, when all the parts the states use exist. If it can't be queued the machine
        // would stay idle, so creation fails.
        bOk = bPostStep(psFsm, VQR_FSM_EVENT_CREATED, 0);
    } while (false);

    if (!bOk)
    {
        vDestroyParts(psFsm);
        KRAO_vDestroy(psFsm);
        return nullptr;
    }
    *phControl = psFsm->hControl;
    return psFsm;
}

void VQR_vFsmDestroy(VQR_FSM_OBJECT hFsm)
{
    if (hFsm == nullptr)
    {
        return;
    }
    vDestroyParts(hFsm);
    KRAO_vDestroy(hFsm);
}

// Handles one step. TRUE means it was taken, not that it succeeded; failures show up as the error
// state and its code.
BOOLEAN VQR_bFsmHandleEvent(VQR_FSM_OBJECT hFsm, const VQR_FSM_EVENT_STRUCT* psEvent)
{
    if (hFsm == nullptr || psEvent == nullptr)
    {
        return FALSE;
    }
    // Handled ahead of the state code, so it works in every state. If the error state is already
    // current, just the stored code changes, and its entry doesn't run again.
    if (psEvent->un32Event == VQR_FSM_EVENT_ERROR)
    {
        hFsm->n32ErrorCode = static_cast<int32_t>(psEvent->atArgs[0]);
        vGoto(hFsm, VQR_FSM_STATE_ERROR);
        return TRUE;
    }
    // A target outside the known states is replaced by idle, and the step that met it is dropped.
    if (hFsm->un8NextState < VQR_FSM_STATE_IDLE || hFsm->un8NextState > VQR_FSM_STATE_STOPPED)
    {
        const bool bWasIdle = hFsm->un8NextState == VQR_FSM_STATE_IDLE;
        hFsm->un8NextState = VQR_FSM_STATE_IDLE;
        if (!bWasIdle)
        {
            (void)bPostStep(hFsm, VQR_FSM_EVENT_CHANGED, 0);
        }
        return TRUE;
    }
    // Whatever step arrives first performs the pending entry, not necessarily the changed step.
    // That step then goes on to the new state; when it is the changed step and the state is
    // power-up, this makes the first link start attempt.
    if (hFsm->un8NextState != hFsm->un8CurrentState)
    {
        hFsm->un8CurrentState = hFsm->un8NextState;
        vEnter(hFsm, hFsm->un8CurrentState);
        if (hFsm->un8NextState != hFsm->un8CurrentState)
        {
            return TRUE; // the entry moved on; the next state's entry runs with the posted event 0
        }
    }
    vStateEvent(hFsm, *psEvent);
    return TRUE;
}

// Only argument 1 has an effect in the states; the step is queued with other values too. The
// result tells whether it was queued, not whether the module is down.
BOOLEAN VQR_bFsmPowerDown(VQR_FSM_OBJECT hFsm, uintptr_t tArgument)
{
    return bPostStep(hFsm, VQR_FSM_EVENT_POWER_DOWN, 0, tArgument);
}

// Acts in the power-down state, where it ends the wait before the force-off timer does, and in the
// configured state, where it skips the power-down. Argument 1 is required in both.
BOOLEAN VQR_bFsmPowerOffDone(VQR_FSM_OBJECT hFsm, uintptr_t tArgument)
{
    return bPostStep(hFsm, VQR_FSM_EVENT_POWER_OFF, 0, tArgument);
}

// Counts only while the machine is in the waiting state; elsewhere the step is dropped.
BOOLEAN VQR_bFsmConfigurationSeen(VQR_FSM_OBJECT hFsm)
{
    return bPostStep(hFsm, VQR_FSM_EVENT_CONFIG_SEEN, 0);
}

BOOLEAN VQR_bFsmIdentitySeen(VQR_FSM_OBJECT hFsm)
{
    return bPostStep(hFsm, VQR_FSM_EVENT_IDENTITY_SEEN, 0);
}

BOOLEAN VQR_bFsmDecoderConfig(STI_CONNECTION_OBJECT hConnection, uint8_t un8X, uint8_t un8Y, uint8_t un8Z)
{
    // The owner is the machine passed to VQR_hConnectionCreate, so the caller needs just the
    // connection.
    auto* psFsm = static_cast<VQR_FSM_STRUCT*>(VQR_hOwner(hConnection));
    return bPostStep(psFsm, VQR_FSM_EVENT_DECODER_CONFIG, KRAE_ALLOC_FLAG_SECONDARY, un8X, un8Y, un8Z);
}

BOOLEAN VQR_bFsmError(VQR_FSM_OBJECT hFsm, int32_t n32Code)
{
    // A negative code survives the trip through the unsigned argument: on a 64-bit platform -1
    // becomes 0xFFFFFFFFFFFFFFFF, and the cast back to 32 bits in VQR_bFsmHandleEvent gives -1
    // again.
    return bPostStep(hFsm, VQR_FSM_EVENT_ERROR, 0, static_cast<uintptr_t>(n32Code));
}

// pvOwner must be the machine itself. The notice has an effect in the configured state alone.
BOOLEAN VQR_bFsmLinkNotice(void* pvOwner, uint32_t un32SubKind, uintptr_t tValue)
{
    return bPostStep(static_cast<VQR_FSM_STRUCT*>(pvOwner), VQR_FSM_EVENT_LINK_NOTICE,
                     KRAE_ALLOC_FLAG_SECONDARY, un32SubKind, 0, tValue);
}

// Gives the state whose entry has begun; a transition already requested doesn't show until the
// next step is handled.
uint8_t VQR_un8FsmState(VQR_FSM_OBJECT hFsm)
{
    return hFsm == nullptr ? 0 : hFsm->un8CurrentState;
}

int32_t VQR_n32FsmErrorCode(VQR_FSM_OBJECT hFsm)
{
    return hFsm == nullptr ? 0 : hFsm->n32ErrorCode;
}

uint8_t VQR_un8FsmBaudCode(VQR_FSM_OBJECT hFsm)
{
    return hFsm == nullptr ? 0 : hFsm->un8BaudCode;
}

// Points into the machine, so it is valid until VQR_vFsmDestroy.
const VQR_MODULE_CONFIG_STRUCT* VQR_psFsmConfig(VQR_FSM_OBJECT hFsm)
{
    return hFsm == nullptr ? nullptr : &hFsm->sConfig;
}
