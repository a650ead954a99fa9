// DECODER: the audio side of one tuner of a radio module. A library object "DECODER.<name>" with
// its own task: every command is an event on that task, which runs it under the decoder's lock,
// and every change reaches the application through the decoder's notification list, delivered
// after each event. The decoder joins the MODULE that serves its name and waits for the module
// to report ready (event 14) before it builds its services.

#include "audio/decoder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "audio/audio_api.h"
#include "audio/audio_events.h"
#include "audio/audio_seams.h"
#include "audio/blend.h"
#include "audio/buffered_favorites.h"
#include "audio/category.h"
#include "audio/ccache.h"
#include "audio/channel.h"
#include "audio/decoder_browse.h"
#include "audio/decoder_internal.h"
#include "audio/monitor/cme.h"
#include "audio/presets.h"
#include "audio/subscription.h"
#include "core/kra.h"
#include "data/dsm.h"
#include "link/engineering_data.h"
#include "link/module.h"
#include "link/module_version.h"
#include "link/srh.h"
#include "link/srm.h"

namespace
{

// Names and the task's descriptor.
constexpr const char* DECODER_NAME_FORMAT = "DECODER.%s";           // the full name
// The prefix "DECODER." takes 8 bytes and the NUL one, so one byte stays spare. A name "ABC" gives
// 3 + 10 = 13 bytes, of which "DECODER.ABC" and its NUL fill 12. A longer prefix in
// DECODER_NAME_FORMAT needs this number raised with it, or snprintf cuts the name short.
constexpr size_t DECODER_NAME_EXTRA = 10;                           // "DECODER." and the NUL, with room
constexpr const char* DECODER_TEXT_MEMORY = "DECODER:Text";         // the name's formatting buffer
constexpr const char* DECODER_ANTENNA_MEMORY = "DECODER:Antenna";   // the antenna states
constexpr const char* DECODER_TICKER_FORMAT = "%s:MinuteTicker";    // the minute ticker
constexpr const char* DECODER_ACO_TIMER_NAME = "DECODER:ACO:Timer"; // the ACO write-back timer
constexpr uint32_t DECODER_TASK_STACK = 0x4000;                     // stack bytes
constexpr uint32_t DECODER_TASK_PRIORITY = 2;                       // OSAL priority
constexpr uint32_t DECODER_TASK_OPTIONS = 1;                        // OSAL task options
constexpr uint16_t DECODER_TASK_REPORT_SECONDS = 30;                // task-monitor report period
constexpr uint32_t DECODER_TASK_QUEUE_DEPTH = 32;                   // events the queue holds

constexpr uint32_t DECODER_INITIAL_PENDING = 0xffff; // the first delivery reports every masked bit
constexpr uint32_t DECODER_MINUTE_PERIOD_MS = 60000; // minute-ticker period
constexpr uint32_t DECODER_TIME_CHANGE_MASK = 7;     // every kind of time change
constexpr uint32_t DECODER_CHILD_RELEASED = 2;       // the value MODULE_bChildReleased takes
constexpr uint32_t DECODER_STATUS_MONITOR_ON = 1;    // MODULE_eStatusMonitorRequest modes
constexpr uint32_t DECODER_STATUS_MONITOR_OFF = 2;
constexpr uint32_t DECODER_ANTENNA_ATTRIBUTE = 0;                 // RADIO_n32TunerAttribute: the state
constexpr uint32_t DECODER_ANTENNA_UNKNOWN = 4;                   // the state of an antenna that is not there
constexpr uint32_t DECODER_SELF_STOP_FLAGS = KRAE_ALLOC_FLAG_LOW; // event 8 behind every queued one

DECODER_STRUCT* psBody(KRA_OBJECT hDecoder)
{
    // The handle is the address of the record itself, so a cast is enough. Nothing is checked
    // here: it suits code that already holds the decoder's lock or was called back with the handle
    // it registered. Entry points that get a handle from outside go through DECODER_Lock or
    // DECODER_psValid instead.
    return static_cast<DECODER_STRUCT*>(hDecoder);
}

// ---------------------------------------------------------------------------------------------
// Notification
// ---------------------------------------------------------------------------------------------

// The entry of the notification list: the application's callback with the current channel.
void vNotifyApplication(KRA_OBJECT hDecoder, uint32_t un32Events, void* /*pvUserData*/)
{
    DECODER_STRUCT* psDecoder = psBody(hDecoder);
    // The callback may be null, as DECODER_hCreate stores it unchecked. Such an application can
    // still poll the change bits through DECODER_un32EventMask.
    if (psDecoder->tnCallback == nullptr)
    {
        return;
    }
    // The mark surrounds the call, so code reached from inside the application's callback can tell
    // that it is. DECODER_vEventHandler sets off the notification while it holds the decoder's
    // lock, so a slow callback holds up every reader and every later event of this decoder.
    psDecoder->un8InCallback = 1;
    psDecoder->tnCallback(hDecoder, un32Events, psDecoder->hCurrentChannel, psDecoder->pvCallbackArg);
    psDecoder->un8InCallback = 0;
}

void vSetState(DECODER_STRUCT* psDecoder, uint32_t un32State)
{
    // The state bit goes out only for a real change. A second error in the error state therefore
    // updates un32ErrorCode through DECODER_vError but raises no new DECODER_EVENT_STATE.
    if (psDecoder->un32State != un32State)
    {
        psDecoder->un32State = un32State;
        DECODER_vAddBits(psDecoder, DECODER_EVENT_STATE);
    }
}

// ---------------------------------------------------------------------------------------------
// Channel roles
// ---------------------------------------------------------------------------------------------

// Change registrations of the roles: the current channel watches everything, the last tuned one
// its ids and attributes, the tuned one is only held.
constexpr uint32_t DECODER_CURRENT_CHANNEL_MASK = CHANNEL_EVENT_ALL;
constexpr uint32_t DECODER_LAST_CHANNEL_MASK = CHANNEL_EVENT_CHANNEL_ID | CHANNEL_EVENT_ATTRIBUTES;
constexpr uint32_t DECODER_TUNED_CHANNEL_MASK = 0;

void vCurrentChannelChanged(KRA_OBJECT hChannel, uint32_t un32Events, void* pvDecoder);
// Does nothing on purpose: vMoveRole needs a function to register and unregister with, and the
// tuned role's mask of 0 asks for no events. The registration serves only to hold the channel.
void vTunedChannelChanged(KRA_OBJECT /*hChannel*/, uint32_t /*un32Events*/, void* /*pvDecoder*/) {}

// The last tuned channel's ids or attributes changed: it may be playable now.
void vLastChannelChanged(KRA_OBJECT /*hChannel*/, uint32_t /*un32Events*/, void* pvDecoder)
{
    // The argument is the decoder handle that vMoveRole gave at registration, so it serves both as
    // the handle and, cast, as the record.
    DECODER_vRetuneLast(pvDecoder, psBody(pvDecoder));
}

void vCurrentChannelChanged(KRA_OBJECT /*hChannel*/, uint32_t un32Events, void* pvDecoder)
{
    DECODER_STRUCT* psDecoder = psBody(pvDecoder);
    // Changes of the same channel pile up in the mask until it is read, so two quick changes are
    // both seen. A switch to another channel overwrites the mask instead, see
    // DECODER_vSetCurrentChannel.
    psDecoder->un32SwitchMask |= un32Events;
    DECODER_vAddBits(psDecoder, DECODER_EVENT_CURRENT_CHANNEL);
}

// Moves a role's registration from the old channel to the new one.
void vMoveRole(KRA_OBJECT hDecoder, KRA_OBJECT* phSlot, KRA_OBJECT hChannel, uint32_t un32Mask,
               KRAU_CALLBACK tnCallback)
{
    // Setting the same channel again keeps its registration. Without this test the channel would
    // be unregistered and registered anew, and would be let go for a moment in between.
    if (*phSlot == hChannel)
    {
        return;
    }
    if (*phSlot != nullptr)
    {
        (void)CHANNEL_bUnregister(*phSlot, tnCallback, hDecoder);
    }
    *phSlot = nullptr;
    // The slot takes the channel only once the registration succeeded; otherwise the role ends
    // empty. So a channel that this function leaves in a slot has a registration to give back, and
    // the unregistration above always has its counterpart.
    if (hChannel != nullptr && CHANNEL_bRegister(hChannel, un32Mask, tnCallback, hDecoder) == TRUE)
    {
        *phSlot = hChannel;
    }
}

} // namespace

void DECODER_vSetCurrentChannel(KRA_OBJECT hDecoder, DECODER_STRUCT* psDecoder, KRA_OBJECT hChannel)
{
    if (psDecoder->hCurrentChannel == hChannel)
    {
        return;
    }
    // The comparison has to come before vMoveRole, which overwrites the slot and gives back the
    // old channel's registration. Afterwards there would be no old channel left to compare with.
    // Either side may be null: DECODER_vClearRoles compares the current channel with nothing.
    const uint32_t un32Switch = CHANNEL_un32Compare(psDecoder->hCurrentChannel, hChannel);
    vMoveRole(hDecoder, &psDecoder->hCurrentChannel, hChannel, DECODER_CURRENT_CHANNEL_MASK,
              vCurrentChannelChanged);
    // Written after the move and not merged: change bits gathered for the previous channel say
    // nothing about the new one, so the switch bits replace them. From here on
    // vCurrentChannelChanged adds the new channel's own changes on top.
    psDecoder->un32SwitchMask = un32Switch;
    psDecoder->un8ChannelSwitched = 1;
    DECODER_vAddBits(psDecoder, DECODER_EVENT_CURRENT_CHANNEL);
}

void DECODER_vSetLastChannel(KRA_OBJECT hDecoder, DECODER_STRUCT* psDecoder, KRA_OBJECT hChannel)
{
    vMoveRole(hDecoder, &psDecoder->hLastChannel, hChannel, DECODER_LAST_CHANNEL_MASK, vLastChannelChanged);
}

void DECODER_vSetTunedChannel(KRA_OBJECT hDecoder, DECODER_STRUCT* psDecoder, KRA_OBJECT hChannel)
{
    vMoveRole(hDecoder, &psDecoder->hTunedChannel, hChannel, DECODER_TUNED_CHANNEL_MASK,
              vTunedChannelChanged);
}

namespace
{

// The category roles; one registration per category, however many roles it holds.
constexpr KRA_OBJECT DECODER_STRUCT::*gapCategoryRoles[] = {
    &DECODER_STRUCT::hCurrentCategory, &DECODER_STRUCT::hTunedCategory, &DECODER_STRUCT::hLastCategory};

// An empty role equals a null category, so a null argument would be reported as held.
// DECODER_vSetCategory tests for null before it asks.
bool bHoldsRole(const DECODER_STRUCT* psDecoder, KRA_OBJECT hCategory)
{
    return std::any_of(std::begin(gapCategoryRoles), std::end(gapCategoryRoles),
                       [&](KRA_OBJECT DECODER_STRUCT::*pRole) { return psDecoder->*pRole == hCategory; });
}

// The category a channel is shown in when its own went: its primary category; without one, the
// entry after the primary position when it has two or more categories; else none.
KRA_OBJECT hDerivedCategory(KRA_OBJECT hChannel)
{
    if (hChannel == nullptr)
    {
        return nullptr;
    }
    const KRA_OBJECT hPrimary = CHANNEL_hPrimaryCategory(hChannel);
    if (hPrimary != nullptr)
    {
        return hPrimary;
    }
    // With one category and no primary the answer is null; with two, the entry at index 1 is
    // taken. A failed count gives null as well.
    int16_t n16Count = 0;
    return CHANNEL_eNumCategories(hChannel, &n16Count) == KRA_RETURN_CODE_SUCCESS && n16Count >= 2
               ? CHANNEL_hCategory(hChannel, 1)
               : nullptr;
}

bool bChannelIn(KRA_OBJECT hChannel, KRA_OBJECT hCategory)
{
    // Membership is tested by channel id, a negative index meaning not found. A null channel is in
    // no category, so vCategoryChanged treats a role without a channel like one whose channel has
    // left the category.
    return hChannel != nullptr && hCategory != nullptr &&
           CATEGORY_n32IndexOfChannelId(hCategory, CHANNEL_n16ChannelId(hChannel)) >= 0;
}

// A category holding a role changed (or is going).
void vCategoryChanged(KRA_OBJECT hCategory, uint32_t un32Events, void* pvDecoder)
{
    // The three roles are handled in a fixed order: last, tuned, current. The current role comes
    // after the tuned one because it follows it when both stood on this category.
    // DECODER_vSetCategory is used for each change, so the registration goes with the last role
    // that leaves the category.
    DECODER_STRUCT* psDecoder = psBody(pvDecoder);
    const bool bDestroyed = (un32Events & CATEGORY_EVENT_DESTROYED) != 0;
    const bool bChannels = (un32Events & CATEGORY_EVENT_CHANNELS) != 0;
    if (psDecoder->hLastCategory == hCategory && bDestroyed)
    {
        // A user category gives way to the channel's own; a broadcast one leaves none.
        DECODER_vSetCategory(pvDecoder, psDecoder, &DECODER_STRUCT::hLastCategory,
                             CATEGORY_un8Kind(hCategory) == CATEGORY_KIND_USER
                                 ? CHANNEL_hPrimaryCategory(psDecoder->hLastChannel)
                                 : nullptr);
    }
    bool bTunedMoved = false;
    // The tuned category is kept while it exists and still contains the tuned channel. An event
    // that reports changed channels but leaves the tuned one inside changes nothing here.
    if (psDecoder->hTunedCategory == hCategory &&
        (bDestroyed || (bChannels && !bChannelIn(psDecoder->hTunedChannel, hCategory))))
    {
        DECODER_vSetCategory(pvDecoder, psDecoder, &DECODER_STRUCT::hTunedCategory,
                             hDerivedCategory(psDecoder->hTunedChannel));
        bTunedMoved = true;
    }
    if (psDecoder->hCurrentCategory == hCategory)
    {
        // Current and tuned were on the same category and the tuned role has just moved, so the
        // user is taken along: the browse position goes to the tuned channel first, then the
        // category role follows. If the tuned role did not move, only the user's own position is
        // looked at below.
        if (bTunedMoved)
        {
            DECODER_vSetBrowsePosition(psDecoder, psDecoder->hTunedChannel, psDecoder->hTunedCategory);
            DECODER_vSetCategory(pvDecoder, psDecoder, &DECODER_STRUCT::hCurrentCategory,
                                 psDecoder->hTunedCategory);
        }
        else if (bDestroyed)
        {
            // Browsing by channel re-derives it too: a handle that goes is never kept.
            DECODER_vSetCategory(pvDecoder, psDecoder, &DECODER_STRUCT::hCurrentCategory,
                                 hDerivedCategory(psDecoder->hCurrentChannel));
        }
        else if (bChannels && !bChannelIn(psDecoder->hCurrentChannel, hCategory))
        {
            (void)DECODER_bBrowseAgain(pvDecoder, psDecoder);
        }
    }
    // A registration is wanted only while some role holds the category. This catches a category
    // that no role holds at the end of the event, whichever path above led there; one that is
    // being destroyed is left out.
    if (!bHoldsRole(psDecoder, hCategory) && !bDestroyed)
    {
        (void)CATEGORY_bUnregister(hCategory, vCategoryChanged, pvDecoder);
    }
}

} // namespace

void DECODER_vSetCategory(KRA_OBJECT hDecoder, DECODER_STRUCT* psDecoder, KRA_OBJECT DECODER_STRUCT::*pRole,
                          KRA_OBJECT hCategory)
{
    // The old category is kept aside because the role is overwritten before its registration can
    // be judged. Example with current and tuned both on A: moving current to B registers B and
    // leaves A registered for tuned; moving tuned to B then adds no second registration for B and
    // drops that of A.
    const KRA_OBJECT hOld = psDecoder->*pRole;
    if (hOld == hCategory)
    {
        return;
    }
    // Asked before the role is written. Afterwards the role itself would count as a holder, and no
    // category would ever be registered.
    if (hCategory != nullptr && !bHoldsRole(psDecoder, hCategory))
    {
        // Without a registration the role is still held; its changes are then not followed.
        (void)CATEGORY_bRegister(hCategory, CATEGORY_EVENT_ALL, vCategoryChanged, hDecoder, FALSE);
    }
    psDecoder->*pRole = hCategory;
    // Asked after the role is written, so only the other two roles count as holders of the old
    // category. Before the write it would find this very role and the registration would stay
    // behind.
    if (hOld != nullptr && !bHoldsRole(psDecoder, hOld))
    {
        (void)CATEGORY_bUnregister(hOld, vCategoryChanged, hDecoder);
    }
}

void DECODER_vClearRoles(KRA_OBJECT hDecoder, DECODER_STRUCT* psDecoder)
{
    // The roles are emptied through their setters and not by nulling the fields, so each
    // registration is given back. Clearing the current channel also raises the current-channel bit
    // when there was one.
    DECODER_vSetCurrentChannel(hDecoder, psDecoder, nullptr);
    DECODER_vSetTunedChannel(hDecoder, psDecoder, nullptr);
    DECODER_vSetLastChannel(hDecoder, psDecoder, nullptr);
    for (KRA_OBJECT DECODER_STRUCT::*pRole : gapCategoryRoles)
    {
        DECODER_vSetCategory(hDecoder, psDecoder, pRole, nullptr);
    }
}

namespace
{

int16_t n16ChannelId(KRA_OBJECT hChannel)
{
    // Turns an empty channel role into AUDIO_ID_NONE, so the id getters below need no test of
    // their own.
    return hChannel == nullptr ? AUDIO_ID_NONE : CHANNEL_n16ChannelId(hChannel);
}

int16_t n16CategoryId(KRA_OBJECT hCategory)
{
    return hCategory == nullptr ? AUDIO_ID_NONE : CATEGORY_n16CategoryId(hCategory);
}

// ---------------------------------------------------------------------------------------------
// Timers
// ---------------------------------------------------------------------------------------------

void vMinuteExpired(OSAL_TIMER_OBJECT /*hTimer*/, void* pvDecoder)
{
    (void)DECODER_bPost(pvDecoder, DECODER_EVENT_TYPE_MINUTE, nullptr, 0, 0);
}

// Called with the clock's notification lock held, which the decoder's task needs to unregister:
// so this never waits for the decoder (see DECODER_vLiveTimeChanged).
void vTimeChanged(uint32_t /*un32Events*/, void* pvDecoder, uint32_t /*un32Changes*/)
{
    DECODER_vLiveTimeChanged(pvDecoder);
}

void vAcoExpired(OSAL_TIMER_OBJECT /*hTimer*/, void* pvDecoder)
{
    // The expiry only posts. The write-back itself runs later in vDispatch, where
    // CCACHE_vEventHandler works on the cache under the decoder's lock.
    DECODER_CCACHE_RUN_PAYLOAD sRun = {};
    sRun.un32Kind = CCACHE_RUN_WRITE_ACO;
    (void)DECODER_bPost(pvDecoder, DECODER_EVENT_TYPE_CCACHE_RUN, &sRun, sizeof(sRun), 0);
}

void vStopTicker(KRA_OBJECT hDecoder, DECODER_STRUCT* psDecoder)
{
    // The time-change registration goes first: while it exists, a clock change can still ask this
    // ticker to expire. Each part is tested and then reset, so the function may be called with
    // both, one or none of them present, as the failure path of bStartTicker does.
    if (psDecoder->hTimeChange != nullptr)
    {
        (void)OSAL_eTimeSetUnRegisterNotification(psDecoder->hTimeChange);
        psDecoder->hTimeChange = nullptr;
    }
    if (psDecoder->hMinuteTicker != OSAL_INVALID_OBJECT_HDL)
    {
        // The live entry forgets the timer before it is deleted. In the other order a time change
        // could let a timer expire that no longer exists.
        DECODER_vLiveSetTicker(hDecoder, OSAL_INVALID_OBJECT_HDL);
        (void)OSAL_eTimerDelete(psDecoder->hMinuteTicker);
        psDecoder->hMinuteTicker = OSAL_INVALID_OBJECT_HDL;
    }
}

// Starts (or restarts) the minute ticker on the next whole minute. FALSE, with both the timer and
// the time-change registration released, when any step fails.
bool bStartTicker(KRA_OBJECT hDecoder, DECODER_STRUCT* psDecoder)
{
    bool bOk = true;
    // An existing timer is reused and only started again at the end. That makes this function
    // serve three cases: the first start from vModifyMask, the alignment after a time change, and
    // event 24.
    if (psDecoder->hMinuteTicker == OSAL_INVALID_OBJECT_HDL)
    {
        char acName[KRAO_NAME_BUFFER_SIZE];
        (void)std::snprintf(acName, sizeof(acName), DECODER_TICKER_FORMAT, psDecoder->pacFullName);
        bOk = OSAL_eTimerCreate(&psDecoder->hMinuteTicker, acName, vMinuteExpired, hDecoder) == OSAL_SUCCESS;
        if (bOk)
        {
            // DECODER_vLiveTimeChanged reaches the timer through the live entry and not through
            // this record, which it could read only under the decoder's lock. Without this step a
            // time change would find no ticker to expire.
            DECODER_vLiveSetTicker(hDecoder, psDecoder->hMinuteTicker);
        }
    }
    // Registered once and kept over restarts; vStopTicker gives it back.
    if (bOk && psDecoder->hTimeChange == nullptr)
    {
        bOk = OSAL_eTimeSetRegisterNotification(&psDecoder->hTimeChange, DECODER_TIME_CHANGE_MASK,
                                                vTimeChanged, hDecoder) == OSAL_SUCCESS;
    }
    uint32_t un32Seconds = 0;
    if (bOk)
    {
        const OSAL_RETURN_CODE_ENUM eTime = OSAL_eTimeGet(&un32Seconds);
        // A clock that has no valid time yet is no failure. The ticker then runs unaligned, and
        // the time-change notification brings it back here once the time is set.
        bOk = eTime == OSAL_SUCCESS || eTime == OSAL_ERROR_INVALID_TIME;
    }
    if (bOk)
    {
        bOk = OSAL_eTimerStartRelative(psDecoder->hMinuteTicker, DECODER_un32FirstTickMs(un32Seconds % 60),
                                       DECODER_MINUTE_PERIOD_MS) == OSAL_SUCCESS;
    }
    if (!bOk)
    {
        // The release also covers a ticker that was already running, so after a failure there is
        // no half-started state and the next call begins with creating the timer.
        vStopTicker(hDecoder, psDecoder);
    }
    return bOk;
}

// ---------------------------------------------------------------------------------------------
// State machine
// ---------------------------------------------------------------------------------------------

void vCompleteUpdate(KRA_OBJECT hDecoder, DECODER_STRUCT* psDecoder);

// Re-initialisation: the radio context goes, event 1 comes back to the decoder, state 0.
void vReinitialise(KRA_OBJECT hDecoder, DECODER_STRUCT* psDecoder)
{
    // The flag is cleared together with the context. vModuleReady does nothing while it is set, so
    // a flag left at 1 would make the decoder ignore the ready event that should build the new
    // context.
    if (psDecoder->un8Attached != 0)
    {
        RADIO_vDecoderContextDestroy(hDecoder);
        psDecoder->un8Attached = 0;
    }
    // Allocated and posted in two steps, not through DECODER_bPost, so that the two failures can
    // be told apart: DECODER_ERROR_NO_EVENT when there is no event, DECODER_ERROR_POST when it
    // cannot be queued.
    KRAE_EVENT_STRUCT* psEvent =
        KRAE_hAllocateEvent(psDecoder->hEventHandler, DECODER_EVENT_TYPE_RESET, nullptr, 0);
    if (psEvent == nullptr)
    {
        // The code and the state are set directly. DECODER_vError would first try a fallback tune
        // for an updating decoder, and the radio context has just been destroyed.
        psDecoder->un32ErrorCode = DECODER_ERROR_NO_EVENT;
        vSetState(psDecoder, DECODER_STATE_ERROR);
        return;
    }
    if (KRAE_bPostEvent(psEvent) != TRUE)
    {
        psDecoder->un32ErrorCode = DECODER_ERROR_POST;
        vSetState(psDecoder, DECODER_STATE_ERROR);
        return;
    }
    // Only the state changes now. The roles, scan settings and signal record are reset when vReset
    // handles the posted event, so events already queued before it still meet the old values.
    vSetState(psDecoder, DECODER_STATE_INITIAL);
}

void vClearCurrent(KRA_OBJECT hDecoder, DECODER_STRUCT* psDecoder)
{
    // Only the user's position is cleared when an update starts. The tuned and last tuned channels
    // stay, because the fallback tune at the end of the update picks its candidate from them.
    DECODER_vSetCurrentChannel(hDecoder, psDecoder, nullptr);
    DECODER_vSetCategory(hDecoder, psDecoder, &DECODER_STRUCT::hCurrentCategory, nullptr);
}

// Services that start when the line-up is there: the subscription notices and the channel
// blends, as many slots as the module reports.
void vStartServices(KRA_OBJECT hDecoder, DECODER_STRUCT* psDecoder)
{
    if ((psDecoder->un32Capability & DECODER_CAPABILITY_AUDIO) != 0 && psDecoder->hNotices != nullptr)
    {
        SUBSCRIPTION_vEvaluate(psDecoder->hNotices);
    }
    // A module that does not report the byte is treated like one reporting 0, so a failed read
    // does not stop the move to the ready state.
    uint8_t un8Reported = 0;
    if (MODULE_VERSION_bSingleByte(psDecoder->hModule, DECODER_MIX_COUNT_BYTE, &un8Reported) != TRUE)
    {
        un8Reported = 0;
    }
    psDecoder->un8MixCount = DECODER_un8MixCountOf(un8Reported);
    DECODER_vLoadMixes(hDecoder, psDecoder);
}

// Completes a running update: the fallback tune (a failure is error 6 without a second fallback
// tune), progress 100.
void vCompleteUpdate(KRA_OBJECT hDecoder, DECODER_STRUCT* psDecoder)
{
    // Called on leaving the updating state. A decoder without the audio capability has nothing to
    // tune, so its update simply ends with progress 100.
    if ((psDecoder->un32Capability & DECODER_CAPABILITY_AUDIO) != 0 &&
        !DECODER_bFallbackTune(hDecoder, psDecoder, 0))
    {
        psDecoder->un32ErrorCode = DECODER_ERROR_TUNE;
        // The error code is stored in either case, but the move to the error state is made only if
        // the decoder is still updating after the tune. DECODER_vRequestState looks for that error
        // state to see that the update did not end well.
        if (psDecoder->un32State == DECODER_STATE_UPDATING)
        {
            psDecoder->un8Progress = DECODER_PROGRESS_IDLE;
            DECODER_vAddBits(psDecoder, DECODER_EVENT_UPDATE_PROGRESS);
            vSetState(psDecoder, DECODER_STATE_ERROR);
            return;
        }
    }
    // On success the state is still updating here. Choosing the next state is left to the caller,
    // DECODER_vRequestState or vStop.
    psDecoder->un8Progress = DECODER_PROGRESS_IDLE;
    DECODER_vAddBits(psDecoder, DECODER_EVENT_UPDATE_PROGRESS);
}

} // namespace

void DECODER_vRequestState(KRA_OBJECT hDecoder, DECODER_STRUCT* psDecoder, uint32_t un32Requested)
{
    // The starting state is kept, because completing an update may change the state while the
    // checks below still need to know where the request came from. Each check either drops the
    // request or lets it fall through to the switch, which does the work of the state entered.
    const uint32_t un32From = psDecoder->un32State;
    // Stopped is final: no request leads out of it, and the teardown follows at the end of the
    // event. The second test relies on DECODER_STATE_ERROR being the highest state that may be
    // requested.
    if (un32From == DECODER_STATE_STOPPED || un32Requested > DECODER_STATE_ERROR)
    {
        return;
    }
    if (un32From == DECODER_STATE_UPDATING)
    {
        // A repeated request during an update is dropped, so the current channel is not cleared a
        // second time and the update is not ended early by the completion below.
        if (un32Requested == DECODER_STATE_UPDATING)
        {
            return;
        }
        vCompleteUpdate(hDecoder, psDecoder);
        // A failed fallback tune wins over a request for ready or initial, so the error is not
        // covered up at once. A request to stop still goes through.
        if (psDecoder->un32State == DECODER_STATE_ERROR && un32Requested != DECODER_STATE_STOPPED)
        {
            // The fallback tune failed: the update ended in the error state.
            return;
        }
    }
    // Only a re-initialisation or a stop leads out of the error state. A completed line-up, which
    // asks for ready, is therefore ignored until the decoder has gone through initial.
    if (un32From == DECODER_STATE_ERROR && un32Requested != DECODER_STATE_INITIAL &&
        un32Requested != DECODER_STATE_STOPPED)
    {
        return;
    }
    switch (un32Requested)
    {
    case DECODER_STATE_INITIAL:
        vReinitialise(hDecoder, psDecoder);
        break;
    case DECODER_STATE_UPDATING:
        vClearCurrent(hDecoder, psDecoder);
        vSetState(psDecoder, DECODER_STATE_UPDATING);
        break;
    case DECODER_STATE_READY:
        // Services start on entering ready, not on a repeated request, so a second line-up
        // completion does not load the mixes again. Coming from updating, the order is: fallback
        // tune and progress 100, then the services, then the state.
        if (un32From != DECODER_STATE_READY)
        {
            vStartServices(hDecoder, psDecoder);
        }
        vSetState(psDecoder, DECODER_STATE_READY);
        break;
    // The remaining requests, such as stopped and error, need no work of their own here. Stopping
    // releases the services later, in vTearDown.
    default:
        vSetState(psDecoder, un32Requested);
        break;
    }
}

void DECODER_vError(KRA_OBJECT hDecoder, DECODER_STRUCT* psDecoder, uint32_t un32Code)
{
    // The code is stored before the state is looked at, so the last error can be read even when
    // the state does not change, as with a stopped decoder or one already in the error state.
    psDecoder->un32ErrorCode = un32Code;
    if (psDecoder->un32State == DECODER_STATE_UPDATING)
    {
        // An error ends a running update, so the progress goes to 100 and the application does not
        // wait for an update that will not finish.
        psDecoder->un8Progress = DECODER_PROGRESS_IDLE;
        DECODER_vAddBits(psDecoder, DECODER_EVENT_UPDATE_PROGRESS);
        // The listener should still get a channel when the update broke off for another reason.
        // After a tuning error the attempt is left out, since tuning is what has just failed. The
        // result is ignored because the decoder enters the error state either way.
        if ((psDecoder->un32Capability & DECODER_CAPABILITY_AUDIO) != 0 && un32Code != DECODER_ERROR_TUNE)
        {
            (void)DECODER_bFallbackTune(hDecoder, psDecoder, 0);
        }
    }
    // Tested again after the fallback tune and not taken from the test above. A stopped decoder
    // must stay stopped, because DECODER_vEventHandler tears it down by that state.
    if (psDecoder->un32State != DECODER_STATE_STOPPED)
    {
        vSetState(psDecoder, DECODER_STATE_ERROR);
    }
}

namespace
{

// ---------------------------------------------------------------------------------------------
// Release and teardown
// ---------------------------------------------------------------------------------------------

// No hold is left while a release is requested: leave the module's list (its answer, event 15,
// stops the decoder) or, outside it, stop at once.
void vWindDown(KRA_OBJECT hDecoder, DECODER_STRUCT* psDecoder)
{
    // The flag is cleared only when the module took the decoder off its list. After that the
    // module's answer is awaited; a further call finds the flag gone and posts the stop itself.
    if ((psDecoder->un8Flags & DECODER_FLAG_LISTED) != 0 &&
        MODULE_bDecoderRemove(psDecoder->hModule, hDecoder) == TRUE)
    {
        psDecoder->un8Flags &= static_cast<uint8_t>(~DECODER_FLAG_LISTED);
        return;
    }
    // Stopping is posted, not done here, and with the low flag, so the events already queued are
    // handled before the decoder goes.
    if (!DECODER_bPost(hDecoder, DECODER_EVENT_TYPE_STOP, nullptr, 0, DECODER_SELF_STOP_FLAGS))
    {
        DECODER_vError(hDecoder, psDecoder, DECODER_ERROR_POST);
    }
}

// Gives back one hold (never below none); the last one of a requested release winds down.
void vReleaseHold(KRA_OBJECT hDecoder, DECODER_STRUCT* psDecoder)
{
    if (psDecoder->un16Holds > 0)
    {
        --psDecoder->un16Holds;
    }
    // Two conditions must meet, in either order. With the application's hold and the data
    // services' hold the count is 2: the application's release sets the flag and leaves 1, and the
    // manager's release brings 0 and winds down. If the manager gives its hold back first, the
    // count is 1 without the flag, and the decoder lives on.
    if (psDecoder->un16Holds == 0 && (psDecoder->un8Flags & DECODER_FLAG_RELEASING) != 0)
    {
        vWindDown(hDecoder, psDecoder);
    }
}

void vRelease(KRA_OBJECT hDecoder, DECODER_STRUCT* psDecoder, uint32_t un32Requester)
{
    if (un32Requester == DECODER_RELEASE_DATA_SERVICES)
    {
        // The manager gives back the hold its subscription took; that alone asks for no release.
        psDecoder->un8DataSubscribed = 0;
        vReleaseHold(hDecoder, psDecoder);
        return;
    }
    // A second request is ignored before it reaches vReleaseHold. Otherwise releasing twice would
    // also use up the hold of the data-service manager, and the decoder would go while the manager
    // still uses it.
    if ((psDecoder->un8Flags & DECODER_FLAG_RELEASING) != 0)
    {
        return;
    }
    // Set before vReleaseHold, which tests it. The other way round, the last hold would go without
    // winding down.
    psDecoder->un8Flags |= DECODER_FLAG_RELEASING;
    // The manager is only asked here. It answers through DECODER_bPostRelease, and until then its
    // hold keeps the decoder alive.
    if (psDecoder->un8DataSubscribed != 0 &&
        DATA_bPostRequest(nullptr, DATA_REQ_REMOVE_DECODER, hDecoder) != TRUE)
    {
        DECODER_vError(hDecoder, psDecoder, DECODER_ERROR_POST);
    }
    vReleaseHold(hDecoder, psDecoder);
}

// Tells the module once that its acknowledgement of the ready event is given.
void vAcknowledgeModule(DECODER_STRUCT* psDecoder)
{
    // The flag marks an acknowledgement that is still owed. It is cleared only when the module
    // accepted it, so a refused one is tried again at the next stop, and an accepted one is not
    // given twice.
    if ((psDecoder->un8Flags & DECODER_FLAG_READY_SEEN) != 0 &&
        MODULE_bChildReleased(psDecoder->hModule, DECODER_CHILD_RELEASED) == TRUE)
    {
        psDecoder->un8Flags &= static_cast<uint8_t>(~DECODER_FLAG_READY_SEEN);
    }
}

// The mixes go, their configuration stays for the next start.
void vReleaseMixes(DECODER_STRUCT* psDecoder)
{
    for (BLEND_OBJECT& hMix : psDecoder->ahMixes)
    {
        if (hMix != nullptr)
        {
            BLEND_vRelease(hMix);
            hMix = nullptr;
        }
    }
    // The active mix is one of those released above, so its handle is only dropped. Releasing it
    // here too would release it twice.
    psDecoder->hActiveMix = nullptr;
    psDecoder->un8MixCount = 0;
}

void vStop(KRA_OBJECT hDecoder, DECODER_STRUCT* psDecoder)
{
    // The acknowledgement comes first and the mixes go before the radio context. The services stay
    // until vTearDown, since the application has yet to be told of the stop.
    vAcknowledgeModule(psDecoder);
    vReleaseMixes(psDecoder);
    if (psDecoder->un8Attached != 0)
    {
        RADIO_vDecoderContextDestroy(hDecoder);
        psDecoder->un8Attached = 0;
    }
    if (psDecoder->un32State == DECODER_STATE_UPDATING)
    {
        vCompleteUpdate(hDecoder, psDecoder);
    }
    // Nothing is torn down here. DECODER_vEventHandler delivers the notification after this event
    // and only then finds the stopped state and calls vTearDown, so the application still hears of
    // the stop.
    vSetState(psDecoder, DECODER_STATE_STOPPED);
}

// The stopped decoder lets go of everything; the task's end then frees the object. Nothing may
// touch the decoder after this.
void vTearDown(KRA_OBJECT hDecoder, DECODER_STRUCT* psDecoder)
{
    // Marks the record before anything is released, so code that runs afterwards can tell that the
    // services and the notification list are gone.
    psDecoder->un8TornDown = 1;
    // The buffered favourites find themselves through the decoder's handle, so they go while it
    // is still a live decoder.
    if (psDecoder->hFavorites != nullptr)
    {
        BUFFERED_FAVORITES_eStop(hDecoder);
    }
    // From here on DECODER_psValid no longer knows the handle: a new DECODER_Lock is not held, and
    // the getters answer with their fallback values. The caller's own lock stays valid, because
    // the guard remembered that it holds it.
    DECODER_vLiveRemove(hDecoder);
    const AUDIO_SEAMS_STRUCT& rSeams = AUDIO_sSeams();
    // The ticker may run without audio services too, so it always goes.
    vStopTicker(hDecoder, psDecoder);
    // The league service was given this decoder by bStartAudioServices, which runs only with the
    // audio capability. Handing it null takes the handle away again before the object goes.
    if ((psDecoder->un32Capability & DECODER_CAPABILITY_AUDIO) != 0)
    {
        if (rSeams.bLeagueSetDecoder != nullptr)
        {
            (void)rSeams.bLeagueSetDecoder(nullptr);
        }
    }
    // Must come before the cache is destroyed below: the roles are registered on channels and
    // categories, and those registrations have to be given back while their objects are still
    // there.
    DECODER_vClearRoles(hDecoder, psDecoder);
    if (psDecoder->hPlayback != nullptr)
    {
        PLAYBACK_vDestroy(psDecoder->hPlayback);
        psDecoder->hPlayback = nullptr;
    }
    if (psDecoder->hNotices != nullptr)
    {
        SUBSCRIPTION_vRelease(psDecoder->hNotices);
        psDecoder->hNotices = nullptr;
    }
    // A build without a service has no function to destroy it with. The slot is emptied in either
    // case, here and for the seek, sports, game and report services below.
    if (psDecoder->hContentMonitor != nullptr && rSeams.vCmeDestroy != nullptr)
    {
        rSeams.vCmeDestroy(psDecoder->hContentMonitor);
    }
    psDecoder->hContentMonitor = nullptr;
    DECODER_vDestroyBrowse(psDecoder);
    if (psDecoder->hAcoTimer != OSAL_INVALID_OBJECT_HDL)
    {
        (void)OSAL_eTimerDelete(psDecoder->hAcoTimer);
        psDecoder->hAcoTimer = OSAL_INVALID_OBJECT_HDL;
    }
    if (psDecoder->pun32Antennas != nullptr)
    {
        OSAL_vMemoryFree(psDecoder->pun32Antennas);
        // DECODER_eAntennaState tests this pointer as well as the count, so null here means an
        // unknown antenna even though n8Antennas keeps its value.
        psDecoder->pun32Antennas = nullptr;
    }
    if (psDecoder->hEngineeringData != nullptr)
    {
        ENGINEERING_DATA_vDestroy(psDecoder->hEngineeringData);
        psDecoder->hEngineeringData = nullptr;
    }
    if (psDecoder->hPresets != nullptr)
    {
        (void)PRESETS_eDestroy(psDecoder->hPresets);
        psDecoder->hPresets = nullptr;
    }
    for (KRA_OBJECT& hSeek : psDecoder->ahSeek)
    {
        if (hSeek != nullptr && rSeams.vSeekDestroy != nullptr)
        {
            rSeams.vSeekDestroy(hSeek);
        }
        hSeek = nullptr;
    }
    if (psDecoder->hSportsZone != nullptr && rSeams.vSportsZoneDestroy != nullptr)
    {
        rSeams.vSportsZoneDestroy(psDecoder->hSportsZone);
    }
    psDecoder->hSportsZone = nullptr;
    if (psDecoder->hGameAlert != nullptr && rSeams.vGameAlertDestroy != nullptr)
    {
        rSeams.vGameAlertDestroy(psDecoder->hGameAlert);
    }
    psDecoder->hGameAlert = nullptr;
    if (psDecoder->hReportNow != nullptr && rSeams.vReportNowDestroy != nullptr)
    {
        rSeams.vReportNowDestroy(psDecoder->hReportNow);
    }
    psDecoder->hReportNow = nullptr;
    // The cache goes after the services above, such as playback and presets, so none of them is
    // left running on a cache that is gone.
    if (psDecoder->hCCache != nullptr)
    {
        CCACHE_vDestroy(psDecoder->hCCache);
        psDecoder->hCCache = nullptr;
    }
    KRAU_vDestroy(&psDecoder->sCallbacks);
    // Comes last because it begins the end of the task this code usually runs on. The lock guard
    // of the caller still unlocks the handle after this returns, so the object must not be freed
    // directly here.
    KRAT_vUninstall(psDecoder->hTask);
}

// ---------------------------------------------------------------------------------------------
// Events
// ---------------------------------------------------------------------------------------------

void vReset(KRA_OBJECT hDecoder, DECODER_STRUCT* psDecoder)
{
    // A decoder being released is not to be built up again. Without this test a reset could ask
    // the module for a new ready event while the decoder is leaving it.
    if ((psDecoder->un8Flags & DECODER_FLAG_RELEASING) != 0)
    {
        return;
    }
    DECODER_vClearRoles(hDecoder, psDecoder);
    vSetState(psDecoder, DECODER_STATE_INITIAL);
    // Cleared after the state has left error, so a successful restart reports no old code. A
    // failure further down stores its own code again.
    psDecoder->un32ErrorCode = DECODER_ERROR_NONE;
    psDecoder->un8ScanSetting = DECODER_SCAN_SETTING_INITIAL;
    psDecoder->un8ScanFlagA = 0;
    psDecoder->un16ScanFlagB = 0;
    psDecoder->un32ScanMode = 0;
    psDecoder->un8ScanFlags = 0;
    psDecoder->un8ScanConfigured = 0;
    psDecoder->un8ScanActive = 0;
    // A restart loads the mixes again from their tags, into empty slots.
    vReleaseMixes(psDecoder);
    psDecoder->sSignal = {DECODER_SIGNAL_STATUS_INITIAL,
                          DECODER_SIGNAL_LEVEL_INITIAL,
                          DECODER_SIGNAL_LEVEL_INITIAL,
                          DECODER_SIGNAL_LEVEL_INITIAL,
                          {0, 0}};
    psDecoder->un8Progress = DECODER_PROGRESS_IDLE;
    psDecoder->un8RawProgress = DECODER_PROGRESS_IDLE;
    psDecoder->un32TuneState = DECODER_TUNE_NONE;
    // The cache is made by the first reset and kept by later ones, so a module restart does not
    // throw the channels away. Without a cache none of the channel functions can work, hence the
    // error.
    if (psDecoder->hCCache == nullptr)
    {
        psDecoder->hCCache = CCACHE_hCreate(hDecoder, "CCache");
        if (psDecoder->hCCache == nullptr)
        {
            DECODER_vError(hDecoder, psDecoder, DECODER_ERROR_INIT);
            return;
        }
    }
    (void)KRAU_un32TakeEvents(&psDecoder->sCallbacks);
    // The flag was set by the event of the module stopping, whose re-initialisation posted this
    // reset. After an ordinary reset the module never stopped, and there is nothing to ask for.
    if ((psDecoder->un8Flags & DECODER_FLAG_MODULE_STOPPED) != 0)
    {
        // Asked for without waiting: a ready module answers with event 14 on this queue.
        if (MODULE_bDecoderDone(psDecoder->hModule, hDecoder) == TRUE)
        {
            // Cleared only when the module took the request. After a refusal it stays set, so the
            // next reset asks again.
            psDecoder->un8Flags &= static_cast<uint8_t>(~DECODER_FLAG_MODULE_STOPPED);
        }
        else
        {
            DECODER_vError(hDecoder, psDecoder, DECODER_ERROR_READY_AGAIN);
        }
    }
}

// Event 14, step 6: the audio services in their order. FALSE at the first failure.
bool bStartAudioServices(KRA_OBJECT hDecoder, DECODER_STRUCT* psDecoder)
{
    // A failure does not undo the earlier steps: vModuleReady gives back the radio context, while
    // services already made stay in their slots until a retry or vTearDown. That is why the later
    // steps test their slot before they create anything: after a failure at step 10, the next
    // ready event finds playback and the notices in place and goes on.
    const AUDIO_SEAMS_STRUCT& rSeams = AUDIO_sSeams();
    // 1. the league service (a build without it has no seam to call).
    if (rSeams.bLeagueSetDecoder != nullptr && rSeams.bLeagueSetDecoder(hDecoder) != TRUE)
    {
        return false;
    }
    // 2. the browse object.
    if (!DECODER_bCreateBrowse(hDecoder, psDecoder))
    {
        return false;
    }
    // 3. the start channel becomes the last tuned one, and its information is asked for.
    const int16_t n16StartServiceId = DECODER_n16StartServiceId(psDecoder);
    const KRA_OBJECT hStart = CCACHE_hGetChannel(psDecoder->hCCache, n16StartServiceId, AUDIO_ID_NONE, TRUE);
    if (hStart == nullptr)
    {
        return false;
    }
    // The fallback tune at the end of the first line-up takes the tuned or the last tuned service.
    // Nothing has been tuned yet, so the start channel is put in the last role to give it a
    // candidate.
    DECODER_vSetLastChannel(hDecoder, psDecoder, hStart);
    DECODER_vSetCategory(hDecoder, psDecoder, &DECODER_STRUCT::hLastCategory,
                         CHANNEL_hPrimaryCategory(hStart));
    if (RADIO_bChannelInfoRequest(hDecoder, n16StartServiceId) != TRUE)
    {
        return false;
    }
    // 4. the content monitor.
    if (psDecoder->hContentMonitor == nullptr && rSeams.hCmeCreate != nullptr)
    {
        // A build without the monitor skips this step and starts all the same; a monitor that
        // exists but cannot be created fails the start.
        psDecoder->hContentMonitor = rSeams.hCmeCreate(hDecoder);
        if (psDecoder->hContentMonitor == nullptr)
        {
            return false;
        }
    }
    // 5, 6. the lock and skip lists.
    if (!DECODER_bRestoreList(hDecoder, psDecoder, true) || !DECODER_bRestoreList(hDecoder, psDecoder, false))
    {
        return false;
    }
    // 7. the placeholder texts of unsubscribed channels.
    if (!DECODER_bLoadPlaceholderTexts(psDecoder))
    {
        return false;
    }
    // 8. playback, with the module's playback index.
    if (psDecoder->hPlayback == nullptr && MODULE_bDecoderServicesEnabled(psDecoder->hModule) == TRUE)
    {
        // Playback exists only where the module enabled decoder services. Without them the slot
        // stays null, the start goes on, and DECODER_hPlayback answers null.
        psDecoder->hPlayback = PLAYBACK_hCreate(hDecoder);
        if (psDecoder->hPlayback == nullptr)
        {
            return false;
        }
        const KRA_RETURN_CODE_ENUM eIndex = RADIO_vPlaybackIndexSet(hDecoder, AUDIO_PLAYBACK_INDEX);
        if (eIndex != KRA_RETURN_CODE_SUCCESS)
        {
            // A refused index does not fail the start. It is kept with the playback object as its
            // command result, and the decoder goes on without it.
            PLAYBACK_vSetCommandResult(psDecoder->hPlayback, static_cast<uint32_t>(eIndex));
        }
    }
    // 9. the subscription notices.
    if (psDecoder->hNotices == nullptr && SUBSCRIPTION_eCreate(hDecoder) != KRA_RETURN_CODE_SUCCESS)
    {
        return false;
    }
    // 10. engineering data (and the module's status monitor when the application watches it).
    if (psDecoder->hEngineeringData != nullptr)
    {
        // The object is kept over a restart and only emptied.
        ENGINEERING_DATA_vReset(psDecoder->hEngineeringData);
    }
    else
    {
        psDecoder->hEngineeringData = ENGINEERING_DATA_hCreate(hDecoder, psDecoder->hModule);
        if (psDecoder->hEngineeringData == nullptr)
        {
            return false;
        }
    }
    // The bit may have been in the mask given to DECODER_hCreate.
    // DECODER_eModifyRegisteredEventMask asks the module only when the bit changes, so a mask that
    // had it from the beginning needs the request made here.
    if ((psDecoder->un32RegisteredMask & DECODER_EVENT_ENGINEERING) != 0 &&
        MODULE_eStatusMonitorRequest(psDecoder->hModule, hDecoder, DECODER_STATUS_MONITOR_ON) !=
            KRA_RETURN_CODE_SUCCESS)
    {
        return false;
    }
    // 11. the data-service manager holds the decoder until it gives it back.
    if (psDecoder->un8DataSubscribed == 0 &&
        DATA_bPostRequest(nullptr, DATA_REQ_ADD_DECODER, hDecoder) == TRUE)
    {
        // The flag and the hold belong together and follow only an accepted request: vRelease
        // clears the one and gives back the other when the manager lets go. A failed request takes
        // no hold and does not fail the start, and a restart with the flag set takes no second
        // hold.
        psDecoder->un8DataSubscribed = 1;
        ++psDecoder->un16Holds;
    }
    // 12. the ACO write-back timer.
    if (psDecoder->hAcoTimer == OSAL_INVALID_OBJECT_HDL &&
        OSAL_eTimerCreate(&psDecoder->hAcoTimer, DECODER_ACO_TIMER_NAME, vAcoExpired, hDecoder) !=
            OSAL_SUCCESS)
    {
        // The slot is put back to the invalid handle, so that the test above tries again at the
        // next start and vTearDown does not delete a timer that was never made.
        psDecoder->hAcoTimer = OSAL_INVALID_OBJECT_HDL;
        return false;
    }
    return true;
}

void vModuleReady(KRA_OBJECT hDecoder, DECODER_STRUCT* psDecoder, const DECODER_MODULE_READY_PAYLOAD* psReady)
{
    const auto hFrom = reinterpret_cast<KRA_OBJECT>(psReady->tModule);
    // A ready event from a module other than the decoder's own is acknowledged to its sender, so
    // that module is not left waiting, and has no other effect.
    if (hFrom != psDecoder->hModule)
    {
        (void)MODULE_bChildReleased(hFrom, DECODER_CHILD_RELEASED);
        return;
    }
    // Recorded before the early return below: a decoder that is being released or already attached
    // still owes the module its acknowledgement, which vAcknowledgeModule gives later.
    psDecoder->un8Flags |= DECODER_FLAG_READY_SEEN;
    psDecoder->un8ModuleReady = 1;
    psDecoder->un8ServicesEnabled = MODULE_bDecoderServicesEnabled(psDecoder->hModule) == TRUE ? 1 : 0;
    // A decoder that has its context keeps it, so a repeated ready event does not create a second
    // one. After vReinitialise cleared the mark, the same event builds everything again.
    if ((psDecoder->un8Flags & DECODER_FLAG_RELEASING) != 0 || psDecoder->un8Attached != 0)
    {
        return;
    }
    psDecoder->un32Capability = psReady->un32Capability;
    psDecoder->hModuleContext = reinterpret_cast<KRA_OBJECT>(psReady->tModuleContext);
    if (RADIO_bDecoderContextCreate(hDecoder, psDecoder->un32Capability, nullptr,
                                    static_cast<uint8_t>(psReady->un32SubscriptionState),
                                    static_cast<uint8_t>(psReady->un32SubscriptionReason),
                                    psReady->un32SuspendDate, psDecoder->hModuleContext) != TRUE)
    {
        DECODER_vError(hDecoder, psDecoder, DECODER_ERROR_TUNE);
        return;
    }
    const uint8_t un8Tuners = RADIO_un8TunerCount(hDecoder);
    // The array is made at the first ready event and kept over restarts until vTearDown. If it
    // cannot be had, the start still goes on and the antennas are reported as unknown.
    if (psDecoder->pun32Antennas == nullptr && un8Tuners > 0)
    {
        psDecoder->pun32Antennas = static_cast<uint32_t*>(
            OSAL_pvMemoryAllocate(DECODER_ANTENNA_MEMORY, un8Tuners * sizeof(uint32_t), TRUE));
        if (psDecoder->pun32Antennas != nullptr)
        {
            // The count is a signed byte and is capped at 127. With 200 tuners reported, the array
            // has 200 entries but only the first 127 are read and offered.
            psDecoder->n8Antennas = static_cast<int8_t>(std::min<uint8_t>(un8Tuners, INT8_MAX));
            for (int8_t i = 0; i < psDecoder->n8Antennas; ++i)
            {
                const auto un32State = static_cast<uint32_t>(
                    RADIO_n32TunerAttribute(hDecoder, static_cast<uint8_t>(i), DECODER_ANTENNA_ATTRIBUTE));
                // Only a state that differs from the stored one raises the antenna bit. Several
                // changed antennas still give a single notification after the event.
                if (un32State != psDecoder->pun32Antennas[i])
                {
                    psDecoder->pun32Antennas[i] = un32State;
                    DECODER_vAddBits(psDecoder, DECODER_EVENT_ANTENNA);
                }
            }
        }
    }
    // Every later failure gives the context back, so that a new ready event starts afresh.
    const bool bStarted = DECODER_bConfigTag(hDecoder, psDecoder) &&
                          ((psDecoder->un32Capability & DECODER_CAPABILITY_AUDIO) == 0 ||
                           bStartAudioServices(hDecoder, psDecoder)) &&
                          (psDecoder->un32Capability & DECODER_CAPABILITY_REFUSED) == 0;
    // The conditions above run from left to right and stop at the first failure. The configuration
    // tag comes first, because the audio services read the start channel and the lists from it.
    // The refused bit is looked at last, after the services have been started.
    if (!bStarted)
    {
        RADIO_vDecoderContextDestroy(hDecoder);
        DECODER_vError(hDecoder, psDecoder, DECODER_ERROR_INIT);
        return;
    }
    // Set only after everything succeeded. The failure path above destroys the context itself, so
    // vReinitialise and vStop do not destroy it again.
    psDecoder->un8Attached = 1;
}

// Event 17: the application's mask changes; the ticker and the copy follow the combined mask.
void vModifyMask(KRA_OBJECT hDecoder, DECODER_STRUCT* psDecoder, const DECODER_MODIFY_MASK_PAYLOAD* psChange)
{
    if (KRAU_bModifyMask(&psDecoder->sCallbacks, nullptr, nullptr, psChange->un32Mask,
                         psChange->un32Operation) != TRUE)
    {
        // When the list refuses the change, the decoder's copy, the monitors and the ticker stay
        // as they were, so they still match the mask in force.
        DECODER_vError(hDecoder, psDecoder, DECODER_ERROR_NOTIFY_MASK);
        return;
    }
    // The list keeps its own mask, and this copy is computed from the same operation and bits so
    // that the two stay equal.
    const uint32_t un32Combined =
        DECODER_un32CombinedMask(psDecoder->un32RegisteredMask, psChange->un32Mask, psChange->un32Operation);
    if (!DECODER_bSwitchSignalMonitors(hDecoder, psDecoder->un32RegisteredMask, un32Combined))
    {
        DECODER_vError(hDecoder, psDecoder, DECODER_ERROR_NOTIFY_MASK);
    }
    // The list has already taken the new mask, so the copy follows even when the signal monitors
    // could not be switched. The old value is needed up to here for DECODER_bSwitchSignalMonitors.
    psDecoder->un32RegisteredMask = un32Combined;
    // The ticker runs only while the application wants the minute bit. Every mask change that
    // leaves the bit set comes through bStartTicker, which keeps a running timer and aligns it
    // again.
    if ((un32Combined & DECODER_EVENT_MINUTE_TICK) == 0)
    {
        vStopTicker(hDecoder, psDecoder);
    }
    else if (!bStartTicker(hDecoder, psDecoder))
    {
        DECODER_vError(hDecoder, psDecoder, DECODER_ERROR_TICKER);
    }
}

// Event 38: control (duration, gain, mode), cancel (all zero) or hold (the gain with the hold
// flag). A refusal is not reported further.
void vAudio(KRA_OBJECT hDecoder, const DECODER_AUDIO_PAYLOAD* psAudio)
{
    switch (psAudio->un32Operation)
    {
    case DECODER_AUDIO_CONTROL:
        (void)RADIO_eAudioControl(hDecoder, psAudio->un32Duration, psAudio->n32Gain, psAudio->un32Mode,
                                  FALSE);
        break;
    case DECODER_AUDIO_CANCEL:
        (void)RADIO_eAudioControl(hDecoder, 0, 0, 0, FALSE);
        break;
    case DECODER_AUDIO_HOLD:
        (void)RADIO_eAudioControl(hDecoder, 0, psAudio->n32Gain, DECODER_AUDIO_HOLD, TRUE);
        break;
    default:
        break;
    }
}

// Event 5, and the radio glue's report of the same at the end of a line-up pass. Completing an
// update is the channel cache's update being complete too (bit 0x100).
void vLineUpComplete(KRA_OBJECT hDecoder, DECODER_STRUCT* psDecoder)
{
    // All holds are gone but the decoder is still here, so its leave is taken up again instead of
    // starting services for a decoder that is about to go.
    if ((psDecoder->un8Flags & DECODER_FLAG_RELEASING) != 0 && psDecoder->un16Holds == 0)
    {
        vWindDown(hDecoder, psDecoder);
        return;
    }
    // Tested before the state request, which leaves the updating state; afterwards it could no
    // longer be seen that an update had been running.
    if (psDecoder->un32State == DECODER_STATE_UPDATING)
    {
        DECODER_vAddBits(psDecoder, DECODER_EVENT_CCACHE_UPDATED);
    }
    DECODER_vRequestState(hDecoder, psDecoder, DECODER_STATE_READY);
}

void vDispatch(KRA_OBJECT hDecoder, DECODER_STRUCT* psDecoder, uint32_t un32Type, void* pvPayload)
{
    // Runs on the decoder's task under its lock, taken by DECODER_vEventHandler. The payload
    // belongs to the event, so it is used only during the call, and an event that must come again
    // is posted with its own copy.
    const AUDIO_SEAMS_STRUCT& rSeams = AUDIO_sSeams();
    switch (un32Type)
    {
    case DECODER_EVENT_TYPE_RESET:
        vReset(hDecoder, psDecoder);
        break;
    case DECODER_EVENT_TYPE_LINE_UP_COMPLETE:
        vLineUpComplete(hDecoder, psDecoder);
        break;
    case DECODER_EVENT_TYPE_MODULE_STOPS:
        // While a release is under way the module's stop is ignored: the decoder is leaving and is
        // not to be initialised again.
        if ((psDecoder->un8Flags & DECODER_FLAG_RELEASING) == 0)
        {
            // The flag must be set before the reset event posted by vReinitialise is handled, as
            // vReset reads it to decide whether to ask for a new ready event. The acknowledgement
            // follows once the radio context is gone.
            psDecoder->un8Flags |= DECODER_FLAG_MODULE_STOPPED;
            vReinitialise(hDecoder, psDecoder);
            vAcknowledgeModule(psDecoder);
        }
        break;
    case DECODER_EVENT_TYPE_STOP:
        vStop(hDecoder, psDecoder);
        break;
    case DECODER_EVENT_TYPE_RELEASE:
        vRelease(hDecoder, psDecoder, static_cast<const DECODER_RELEASE_PAYLOAD*>(pvPayload)->un32Requester);
        break;
    case DECODER_EVENT_TYPE_NOTIFY:
        DECODER_vAddBits(psDecoder, static_cast<const DECODER_NOTIFY_PAYLOAD*>(pvPayload)->un32Mask);
        break;
    case DECODER_EVENT_TYPE_ERROR:
        DECODER_vError(hDecoder, psDecoder, static_cast<const DECODER_ERROR_PAYLOAD*>(pvPayload)->un32Code);
        break;
    case DECODER_EVENT_TYPE_MODULE_READY:
        vModuleReady(hDecoder, psDecoder, static_cast<const DECODER_MODULE_READY_PAYLOAD*>(pvPayload));
        break;
    case DECODER_EVENT_TYPE_MODULE_ASKS_STOP:
        // The request is turned into the stop event behind everything queued, so commands already
        // accepted still run before the decoder stops.
        if (!DECODER_bPost(hDecoder, DECODER_EVENT_TYPE_STOP, nullptr, 0, DECODER_SELF_STOP_FLAGS))
        {
            DECODER_vError(hDecoder, psDecoder, DECODER_ERROR_POST);
        }
        break;
    case DECODER_EVENT_TYPE_MINUTE:
        // A time change lets the ticker expire early and marks the entry. Such an expiry is no
        // full minute: it raises no minute bit and only aligns the ticker. Taking the mark also
        // clears the way for the next tick to count normally.
        if (!DECODER_bLiveTakeTimeChanged(hDecoder))
        {
            DECODER_vAddBits(psDecoder, DECODER_EVENT_MINUTE_TICK);
            // A suspended subscription's notice comes due, or changes its period, as days pass
            // without any word from the module.
            if (psDecoder->hNotices != nullptr)
            {
                SUBSCRIPTION_vEvaluate(psDecoder->hNotices);
            }
        }
        else if (!bStartTicker(hDecoder, psDecoder))
        {
            // The time changed: the ticker is aligned to the new minute (as event 24 does).
            DECODER_vError(hDecoder, psDecoder, DECODER_ERROR_TICKER);
        }
        break;
    case DECODER_EVENT_TYPE_MODIFY_MASK:
        vModifyMask(hDecoder, psDecoder, static_cast<const DECODER_MODIFY_MASK_PAYLOAD*>(pvPayload));
        break;
    case DECODER_EVENT_TYPE_CCACHE_RUN:
        CCACHE_vEventHandler(psDecoder->hCCache, pvPayload);
        break;
    case DECODER_EVENT_TYPE_AUDIO:
        vAudio(hDecoder, static_cast<const DECODER_AUDIO_PAYLOAD*>(pvPayload));
        break;
    case DECODER_EVENT_TYPE_VOLUME:
        DECODER_vVolume(hDecoder, static_cast<const DECODER_VOLUME_PAYLOAD*>(pvPayload));
        break;
    case DECODER_EVENT_TYPE_SCAN:
        DECODER_vScan(hDecoder, psDecoder, static_cast<const DECODER_SCAN_PAYLOAD*>(pvPayload));
        break;
    case DECODER_EVENT_TYPE_TUNE:
        DECODER_vTune(hDecoder, psDecoder, static_cast<const DECODER_TUNE_PAYLOAD*>(pvPayload));
        break;
    case DECODER_EVENT_TYPE_MIX:
        BLEND_vMixListEvent(hDecoder, static_cast<const DECODER_MIX_PAYLOAD*>(pvPayload));
        break;
    case DECODER_EVENT_TYPE_CCACHE_STEP:
        // Repeated while the step reports more work, behind whatever else is queued.
        if (CCACHE_bStep(psDecoder->hCCache,
                         static_cast<const DECODER_CCACHE_STEP_PAYLOAD*>(pvPayload)->un8Mode) == TRUE &&
            !DECODER_bPost(hDecoder, DECODER_EVENT_TYPE_CCACHE_STEP, pvPayload,
                           sizeof(DECODER_CCACHE_STEP_PAYLOAD), 0))
        {
            // Reached only when the step reported more work and the repeat could not be queued;
            // the work would then stop halfway unnoticed. One step per event keeps the lock short,
            // so other commands and readers get their turn between steps.
            DECODER_vError(hDecoder, psDecoder, DECODER_ERROR_POST);
        }
        break;
    case DECODER_EVENT_TYPE_SUBSCRIPTION_1:
        SUBSCRIPTION_vArmContentTrigger(psDecoder->hNotices);
        break;
    case DECODER_EVENT_TYPE_SUBSCRIPTION_2:
        SUBSCRIPTION_vContentChanged(psDecoder->hNotices);
        break;
    case DECODER_EVENT_TYPE_SUBSCRIPTION_3:
        SUBSCRIPTION_vNoticeTimerExpired(psDecoder->hNotices);
        break;
    case DECODER_EVENT_TYPE_RESEND_LISTS:
        DECODER_vResendLists(hDecoder, psDecoder,
                             static_cast<const DECODER_RESEND_LISTS_PAYLOAD*>(pvPayload));
        break;
    case DECODER_EVENT_TYPE_MINUTE_TICKER:
        // Event 24 only aligns a ticker that exists. Whether there is one at all is decided by the
        // registered mask in vModifyMask.
        if (psDecoder->hMinuteTicker != OSAL_INVALID_OBJECT_HDL && !bStartTicker(hDecoder, psDecoder))
        {
            DECODER_vError(hDecoder, psDecoder, DECODER_ERROR_TICKER);
        }
        break;
    case DECODER_EVENT_TYPE_BANDS:
        PRESETS_vBroadcastFavoritesEvent(psDecoder->hPresets, pvPayload);
        break;
    case DECODER_EVENT_TYPE_FAVORITES:
        BUFFERED_FAVORITES_vEventHandler(hDecoder, psDecoder->hFavorites, pvPayload);
        break;
    case DECODER_EVENT_TYPE_GAME_ALERT:
        if (rSeams.bGameAlertHandleRequest != nullptr && psDecoder->hGameAlert != nullptr)
        {
            (void)rSeams.bGameAlertHandleRequest(psDecoder->hGameAlert, pvPayload);
        }
        break;
    case DECODER_EVENT_TYPE_REPORTS:
        if (rSeams.bReportNowHandleRequest != nullptr)
        {
            (void)rSeams.bReportNowHandleRequest(hDecoder, psDecoder->hReportNow, pvPayload);
        }
        break;
    case DECODER_EVENT_TYPE_CHANNEL_ART:
        if (rSeams.vArtDecoderEvent != nullptr)
        {
            rSeams.vArtDecoderEvent(hDecoder, pvPayload);
        }
        break;
    case DECODER_EVENT_TYPE_GUIDE:
        if (rSeams.vGuideDecoderEvent != nullptr)
        {
            rSeams.vGuideDecoderEvent(hDecoder, pvPayload);
        }
        break;
    // The first six labels are the range of playback commands, which the test below drops while a
    // scan runs. The word, channel-list and browse events share the handler but lie outside that
    // test, so they pass during a scan too.
    case DECODER_EVENT_TYPE_PLAYBACK_FIRST:
    case DECODER_EVENT_TYPE_PLAYBACK_FIRST + 1:
    case DECODER_EVENT_TYPE_PLAYBACK_FIRST + 2:
    case DECODER_EVENT_TYPE_PLAYBACK_FIRST + 3:
    case DECODER_EVENT_TYPE_PLAYBACK_FIRST + 4:
    case DECODER_EVENT_TYPE_PLAYBACK_LAST:
    case DECODER_EVENT_TYPE_PLAYBACK_WORD_1:
    case DECODER_EVENT_TYPE_PLAYBACK_WORD_2:
    case DECODER_EVENT_TYPE_CHANNEL_LIST:
    case DECODER_EVENT_TYPE_BROWSE:
        // While a scan runs, the playback commands are not the listener's to give.
        if (un32Type >= DECODER_EVENT_TYPE_PLAYBACK_FIRST && un32Type <= DECODER_EVENT_TYPE_PLAYBACK_LAST &&
            psDecoder->un8ScanActive != 0)
        {
            break;
        }
        DECODER_vListEvent(hDecoder, psDecoder, un32Type, pvPayload);
        break;
    // Types without a case here belong to the radio glue. The signal refresh posted by
    // DECODER_eSignalQuality takes this way.
    default:
        (void)RADIO_bDecoderEventHandler(hDecoder, un32Type, pvPayload);
        break;
    }
}

} // namespace

uint32_t DECODER_un32CombinedMask(uint32_t un32Old, uint32_t un32Mask, uint32_t un32Operation)
{
    // Example with the old mask 0x0C and the bits 0x05: set gives 0x05, add gives 0x0D, remove
    // gives 0x08. An unknown operation changes nothing. Both the decoder's copy of the mask and
    // the forecast in DECODER_eModifyRegisteredEventMask come from here, so they cannot differ.
    switch (un32Operation)
    {
    case DECODER_MASK_SET:
        return un32Mask;
    case DECODER_MASK_ADD:
        return un32Old | un32Mask;
    case DECODER_MASK_REMOVE:
        return un32Old & ~un32Mask;
    default:
        return un32Old;
    }
}

void DECODER_vEventHandler(KRA_OBJECT hDecoder, KRAE_EVENT_STRUCT* psEvent)
{
    // One event at a time: lock, dispatch, notify, let the content monitor work, notify again, and
    // tear down if the event stopped the decoder. The lock is held throughout, so a getter on
    // another thread sees the record before or after an event but not in the middle. A decoder
    // that is no longer live drops its event.
    DECODER_Lock oLock(hDecoder);
    DECODER_STRUCT* psDecoder = oLock.ps();
    if (psDecoder == nullptr)
    {
        return;
    }
    void* pvPayload = nullptr;
    const uint32_t un32Type = KRAE_eGetEvent(psEvent, &pvPayload);
    vDispatch(hDecoder, psDecoder, un32Type, pvPayload);
    // After a teardown the notification list is destroyed, so it must not be used for a delivery.
    if (psDecoder->un8TornDown != 0)
    {
        return;
    }
    (void)KRAU_bNotify(&psDecoder->sCallbacks);
    const AUDIO_SEAMS_STRUCT& rSeams = AUDIO_sSeams();
    // The monitor runs after the event's own changes were delivered. What it finds can raise
    // further bits, which is why the notification is repeated after it instead of leaving them to
    // the next event.
    if (psDecoder->hContentMonitor != nullptr && rSeams.vCmeProcess != nullptr)
    {
        rSeams.vCmeProcess(psDecoder->hContentMonitor, TRUE);
        (void)KRAU_bNotify(&psDecoder->sCallbacks);
    }
    // Checked after the notifications, so the application has been told of the stopped state
    // before the list that tells it is destroyed.
    if (psDecoder->un32State == DECODER_STATE_STOPPED)
    {
        vTearDown(hDecoder, psDecoder);
    }
}

// ---------------------------------------------------------------------------------------------
// Creation
// ---------------------------------------------------------------------------------------------

namespace
{

// The data-service manager gives a decoder back through its table of neighbours. As the MODULE
// does for its own entry, the decoder adds it when the first decoder is made, with the manager's
// root held so that the manager never reads the table half-written.
void vJoinDataServices()
{
    DATA_ROOT_STRUCT* psRoot = DATA_hRoot();
    // Without the manager's root the entry is simply not made, and creating the decoder goes on.
    // The next decoder created tries again.
    if (psRoot == nullptr || KRAO_bLock(psRoot, KRAO_LOCK_WAIT_FOREVER) != TRUE)
    {
        return;
    }
    const DATA_PEERS_STRUCT* psPeers = DATA_psPeers();
    // Only an empty entry is filled, so later decoders change nothing. The whole table is copied,
    // one entry added and the copy set, which keeps the entries that other modules made.
    if (psPeers->bDecoderPostRelease == nullptr)
    {
        DATA_PEERS_STRUCT sPeers = *psPeers;
        sPeers.bDecoderPostRelease = DECODER_bPostRelease;
        DATA_vSetPeers(&sPeers);
    }
    KRAO_vUnlock(psRoot);
}

} // namespace

DECODER_OBJECT DECODER_hCreate(KRA_OBJECT hModule, const char* pacName, uint32_t un32Mask,
                               DECODER_CALLBACK tnCallback, void* pvCallbackArg)
{
    // A name can be served once per module: a second decoder of the same name is refused, not
    // shared.
    if (hModule == nullptr || pacName == nullptr || MODULE_hFindDecoder(hModule, pacName) != nullptr)
    {
        return nullptr;
    }
    vJoinDataServices();
    const size_t tText = std::strlen(pacName) + DECODER_NAME_EXTRA;
    char* pacText = static_cast<char*>(OSAL_pvMemoryAllocate(DECODER_TEXT_MEMORY, tText, TRUE));
    if (pacText == nullptr)
    {
        return nullptr;
    }
    (void)std::snprintf(pacText, tText, DECODER_NAME_FORMAT, pacName);
    // One object holds the record and, right behind it, the full name. The name therefore lives
    // exactly as long as the decoder, and the formatting buffer can be freed at once.
    KRA_OBJECT hDecoder =
        KRAO_hCreate(pacText, sizeof(DECODER_STRUCT) + tText, KRA_INVALID_OBJECT, KRAO_OWN_LOCK);
    if (hDecoder == nullptr)
    {
        OSAL_vMemoryFree(pacText);
        return nullptr;
    }
    DECODER_STRUCT* psDecoder = psBody(hDecoder);
    // One record past the start is the first byte behind the fixed area, where the extra bytes
    // asked for above begin.
    char* pacFull = reinterpret_cast<char*>(psDecoder + 1);
    std::memcpy(pacFull, pacText, tText);
    OSAL_vMemoryFree(pacText);
    psDecoder->pacFullName = pacFull;
    // The first dot ends the prefix, so dots in the name itself survive: "DECODER.A.B" gives
    // "A.B".
    const char* pacDot = std::strchr(pacFull, '.');
    psDecoder->pacName = pacDot != nullptr ? pacDot + 1 : pacFull;
    psDecoder->un8Progress = DECODER_PROGRESS_IDLE;
    psDecoder->un8RawProgress = DECODER_PROGRESS_IDLE;
    psDecoder->sSignal = {DECODER_SIGNAL_STATUS_INITIAL,
                          DECODER_SIGNAL_LEVEL_INITIAL,
                          DECODER_SIGNAL_LEVEL_INITIAL,
                          DECODER_SIGNAL_LEVEL_INITIAL,
                          {0, 0}};
    psDecoder->un32TuneState = DECODER_TUNE_NONE;
    psDecoder->un8ScanSetting = DECODER_SCAN_SETTING_INITIAL;
    // Timers are compared with this value and not with null. Without it bStartTicker would take
    // the timer for one already created and start a handle that does not exist.
    psDecoder->hMinuteTicker = OSAL_INVALID_OBJECT_HDL;
    psDecoder->hAcoTimer = OSAL_INVALID_OBJECT_HDL;
    psDecoder->tnCallback = tnCallback;
    psDecoder->pvCallbackArg = pvCallbackArg;
    psDecoder->un32RegisteredMask = un32Mask;
    psDecoder->n16MirrorCategory = AUDIO_ID_NONE;
    if (KRAU_bInitialize(&psDecoder->sCallbacks, hDecoder, DECODER_INITIAL_PENDING, un32Mask,
                         vNotifyApplication, nullptr) != TRUE)
    {
        KRAU_vDestroy(&psDecoder->sCallbacks);
        KRAO_vDestroy(hDecoder);
        return nullptr;
    }
    // Must come before the task is installed: its handler takes a DECODER_Lock, which holds only
    // for live decoders, so an event arriving earlier would be dropped.
    DECODER_vLiveAdd(hDecoder);
    const KRA_TASK_DESCRIPTOR_STRUCT sTask = {psDecoder->pacFullName,
                                              DECODER_TASK_STACK,
                                              DECODER_TASK_PRIORITY,
                                              DECODER_TASK_OPTIONS,
                                              DECODER_TASK_REPORT_SECONDS,
                                              DECODER_TASK_QUEUE_DEPTH,
                                              0};
    const KRA_TASK_OBJECT hTask =
        KRAT_hInstall(hDecoder, &sTask, DECODER_vEventHandler, &psDecoder->hEventHandler);
    // Without a task nobody would free the object later, so everything made so far is undone here,
    // beginning with the live entry so that no one finds the handle any more.
    if (hTask == KRA_INVALID_OBJECT)
    {
        DECODER_vLiveRemove(hDecoder);
        if (psDecoder->hCCache != nullptr)
        {
            CCACHE_vDestroy(psDecoder->hCCache);
        }
        KRAU_vDestroy(&psDecoder->sCallbacks);
        KRAO_vDestroy(hDecoder);
        return nullptr;
    }
    {
        // The task exists by now and may already handle events, so the remaining fields are
        // written under the lock.
        DECODER_Lock oLock(hDecoder);
        if (!oLock.held())
        {
            return nullptr;
        }
        psDecoder->hTask = hTask;
        // Posting goes through the live entry, so the handler has to be there before the module is
        // joined: a module that is ready posts its event from inside the add.
        DECODER_vLiveSetHandler(hDecoder, psDecoder->hEventHandler);
        psDecoder->hModule = hModule;
        psDecoder->un16Holds = DECODER_INITIAL_HOLDS;
        // Set ahead of the add, because events may be handled before the add returns and a release
        // among them must find the decoder listed. It is taken back below if the add fails.
        psDecoder->un8Flags |= DECODER_FLAG_LISTED;
    }
    // Joined without the decoder's lock: a ready module posts event 14 from inside the add.
    if (MODULE_bDecoderAdd(hModule, hDecoder) != TRUE)
    {
        DECODER_Lock oLock(hDecoder);
        if (oLock.held())
        {
            // Not listed, so there is no module answer to wait for, and the decoder is torn down
            // directly. The object is not destroyed here: its task is running, and the end of that
            // task frees it.
            psDecoder->un8Flags &= static_cast<uint8_t>(~DECODER_FLAG_LISTED);
            vSetState(psDecoder, DECODER_STATE_STOPPED);
            vTearDown(hDecoder, psDecoder);
        }
        return nullptr;
    }
    return hDecoder;
}

DECODER_OBJECT DECODER_hGet(KRA_OBJECT hSrm, const char* pacName, uint32_t un32Mask,
                            DECODER_CALLBACK tnCallback, void* pvCallbackArg)
{
    if (hSrm == nullptr || pacName == nullptr || KRA_bIsInitialized() != TRUE)
    {
        return nullptr;
    }
    const MODULE_RADIO_OPERATIONS_STRUCT* psOps = MODULE_psRadioOperations();
    // Without the radio operation no name can be matched to a module. That case becomes -1, the
    // same as a name that is not found.
    const int16_t n16Index = psOps->n16ModuleIndex == nullptr ? -1 : psOps->n16ModuleIndex(hSrm, pacName);
    if (n16Index < 0)
    {
        return nullptr;
    }
    KRA_OBJECT hModule = SRM_hModuleFind(hSrm, n16Index);
    if (hModule == nullptr)
    {
        return nullptr;
    }
    // The module is found locked; the decoder joins it without holding that lock.
    KRAO_vUnlock(hModule);
    return DECODER_hCreate(hModule, pacName, un32Mask, tnCallback, pvCallbackArg);
}

// ---------------------------------------------------------------------------------------------
// Entry points of the other modules
// ---------------------------------------------------------------------------------------------

namespace
{

// The capability word the unit's description gives the decoder name (its decoder mask); 0 when
// it cannot be read. The link sub-device is set once, before the unit's first module exists, so
// it is read without the unit's lock (the module's lock is held here, and the unit locks
// modules under its own).
uint32_t un32Capability(KRA_OBJECT hModule, const char* pacName)
{
    const KRA_OBJECT hUnit = MODULE_hUnit(hModule);
    if (hUnit == nullptr || pacName == nullptr || KRAO_bValid(hUnit) != TRUE)
    {
        return 0;
    }
    const OSAL_FILE_OBJECT hLinkFile = static_cast<const SRM_STRUCT*>(hUnit)->hLinkFile;
    uint32_t un32Mask = 0;
    // A mask of 0 lacks the audio capability, so a decoder whose mask cannot be read still
    // attaches at its ready event but starts no audio services.
    if (hLinkFile == nullptr ||
        OSAL_iIoctl(hLinkFile, SRH_IOCTL_DECODER_MASK, pacName, &un32Mask) != SRH_RESULT_OK)
    {
        return 0;
    }
    return un32Mask;
}

} // namespace

BOOLEAN DECODER_bModuleReady(KRA_OBJECT hDecoder, KRA_OBJECT hModule, KRA_OBJECT hModuleContext)
{
    // Tested first, so the module is not asked for its subscription data on behalf of a decoder
    // that has gone.
    if (DECODER_psValid(hDecoder) == nullptr)
    {
        return FALSE;
    }
    DECODER_MODULE_READY_PAYLOAD sReady = {};
    // The handles travel as integers in the payload; vModuleReady turns them back and compares
    // this one with its own module.
    sReady.tModule = reinterpret_cast<uintptr_t>(hModule);
    const MODULE_RADIO_OPERATIONS_STRUCT* psOps = MODULE_psRadioOperations();
    // Operations the radio side does not offer count as 0, for the state, the reason and the date
    // alike.
    sReady.un32SubscriptionState =
        psOps->un32SubscriptionStatus != nullptr ? psOps->un32SubscriptionStatus(hModule) : 0;
    sReady.un32SubscriptionReason =
        psOps->un8SubscriptionReasonCode != nullptr ? psOps->un8SubscriptionReasonCode(hModule) : 0;
    sReady.un32SuspendDate =
        psOps->un32SubscriptionSuspendDate != nullptr ? psOps->un32SubscriptionSuspendDate(hModule) : 0;
    sReady.un32Capability = un32Capability(hModule, DECODER_pacName(hDecoder));
    sReady.tModuleContext = reinterpret_cast<uintptr_t>(hModuleContext);
    // Only copies travel, so the module never waits for the decoder's task.
    return DECODER_bPost(hDecoder, DECODER_EVENT_TYPE_MODULE_READY, &sReady, sizeof(sReady), 0) ? TRUE
                                                                                                : FALSE;
}

BOOLEAN DECODER_bPostRelease(KRA_OBJECT hDecoder, uint32_t un32Requester)
{
    // The application's request has its own entry, DECODER_vRelease. Refusing it here keeps other
    // modules from giving back the application's hold in its name.
    if (un32Requester == DECODER_RELEASE_APPLICATION)
    {
        return FALSE;
    }
    const DECODER_RELEASE_PAYLOAD sRelease = {un32Requester};
    return DECODER_bPost(hDecoder, DECODER_EVENT_TYPE_RELEASE, &sRelease, sizeof(sRelease), 0) ? TRUE : FALSE;
}

BOOLEAN DECODER_bModuleDetached(KRA_OBJECT hDecoder)
{
    // Takes two steps: this event is queued normally, and handling it posts the stop behind
    // whatever is queued by then.
    return DECODER_bPost(hDecoder, DECODER_EVENT_TYPE_MODULE_ASKS_STOP, nullptr, 0, 0) ? TRUE : FALSE;
}

BOOLEAN DECODER_bModuleEvent(KRA_OBJECT hDecoder, uint32_t un32Type)
{
    // The module may send two types only, and anything else is refused. An error carries
    // DECODER_ERROR_MODULE, so the application can tell it from the decoder's own failures.
    if (un32Type == DECODER_EVENT_TYPE_ERROR)
    {
        const DECODER_ERROR_PAYLOAD sError = {DECODER_ERROR_MODULE};
        return DECODER_bPost(hDecoder, un32Type, &sError, sizeof(sError), 0) ? TRUE : FALSE;
    }
    if (un32Type == DECODER_EVENT_TYPE_MODULE_STOPS)
    {
        return DECODER_bPost(hDecoder, un32Type, nullptr, 0, 0) ? TRUE : FALSE;
    }
    return FALSE;
}

// ---------------------------------------------------------------------------------------------
// Interface table slots
// ---------------------------------------------------------------------------------------------

void DECODER_vRelease(DECODER_OBJECT hDecoder)
{
    // Only asks: the call returns before anything is released, and the callback can still run
    // until the task has handled the stop.
    const DECODER_RELEASE_PAYLOAD sRelease = {DECODER_RELEASE_APPLICATION};
    (void)DECODER_bPost(hDecoder, DECODER_EVENT_TYPE_RELEASE, &sRelease, sizeof(sRelease), 0);
}

uint32_t DECODER_eState(DECODER_OBJECT hDecoder)
{
    // Unknown is the answer for a handle that is no live decoder, which includes one already torn
    // down.
    return DECODER_tRead<uint32_t>(hDecoder, DECODER_STATE_UNKNOWN,
                                   [](DECODER_STRUCT* ps) { return ps->un32State; });
}

uint32_t DECODER_eErrorCode(DECODER_OBJECT hDecoder)
{
    return DECODER_tRead<uint32_t>(hDecoder, DECODER_ERROR_UNKNOWN,
                                   [](DECODER_STRUCT* ps) { return ps->un32ErrorCode; });
}

uint32_t DECODER_un32EventMask(DECODER_OBJECT hDecoder)
{
    // Not a plain read: it takes the pending bits from the list. vReset calls the same function
    // just for that effect, so a second reader may find them gone.
    return DECODER_tRead<uint32_t>(hDecoder, 0,
                                   [](DECODER_STRUCT* ps) { return KRAU_un32TakeEvents(&ps->sCallbacks); });
}

KRA_RETURN_CODE_ENUM DECODER_eModifyRegisteredEventMask(DECODER_OBJECT hDecoder, uint32_t un32Mask,
                                                        uint32_t un32Operation)
{
    // Relies on DECODER_MASK_REMOVE being the highest operation. Refused here, because on the task
    // an unknown operation could no longer be reported to the caller.
    if (un32Operation > DECODER_MASK_REMOVE)
    {
        return KRA_RETURN_CODE_INVALID_INPUT;
    }
    KRA_OBJECT hModule = nullptr;
    uint32_t un32Old = 0;
    {
        // The lock covers only the copying of two values, and the module is asked after it is
        // given back. The mask itself is changed later, on the task.
        DECODER_Lock oLock(hDecoder);
        if (!oLock.held())
        {
            return KRA_RETURN_CODE_ERROR;
        }
        hModule = oLock.ps()->hModule;
        un32Old = oLock.ps()->un32RegisteredMask;
    }
    // The module's status monitor counts its requests: ask only when the bit enters or leaves.
    const bool bWasOn = (un32Old & DECODER_EVENT_ENGINEERING) != 0;
    // Works out what event 17 will make of the mask. Adding the engineering bit to a mask without
    // it sends one request; adding it again finds it on both sides and sends none.
    const bool bOn =
        (DECODER_un32CombinedMask(un32Old, un32Mask, un32Operation) & DECODER_EVENT_ENGINEERING) != 0;
    if (bWasOn != bOn)
    {
        const KRA_RETURN_CODE_ENUM eMonitor = MODULE_eStatusMonitorRequest(
            hModule, hDecoder, bOn ? DECODER_STATUS_MONITOR_ON : DECODER_STATUS_MONITOR_OFF);
        if (eMonitor != KRA_RETURN_CODE_SUCCESS)
        {
            return eMonitor;
        }
    }
    // Success means that the change was queued. Until vModifyMask has run, un32RegisteredMask
    // still has the old value.
    const DECODER_MODIFY_MASK_PAYLOAD sChange = {un32Mask, un32Operation};
    return DECODER_bPost(hDecoder, DECODER_EVENT_TYPE_MODIFY_MASK, &sChange, sizeof(sChange), 0)
               ? KRA_RETURN_CODE_SUCCESS
               : KRA_RETURN_CODE_ERROR;
}

BOOLEAN DECODER_bUpdate(DECODER_OBJECT hDecoder, uint32_t un32Mask)
{
    // Lets a caller raise notification bits by hand. They travel as an event and come out through
    // the normal delivery after it.
    const DECODER_NOTIFY_PAYLOAD sNotify = {un32Mask};
    return DECODER_bPost(hDecoder, DECODER_EVENT_TYPE_NOTIFY, &sNotify, sizeof(sNotify), 0) ? TRUE : FALSE;
}

namespace
{

KRA_RETURN_CODE_ENUM ePostAudio(DECODER_OBJECT hDecoder, const DECODER_AUDIO_PAYLOAD& rAudio)
{
    // Success means queued, not done: vAudio ignores a refusal by the radio, so the caller does
    // not learn of it.
    return DECODER_bPost(hDecoder, DECODER_EVENT_TYPE_AUDIO, &rAudio, sizeof(rAudio), 0)
               ? KRA_RETURN_CODE_SUCCESS
               : KRA_RETURN_CODE_ERROR;
}

} // namespace

KRA_RETURN_CODE_ENUM DECODER_eAudioControl(DECODER_OBJECT hDecoder, uint32_t un32DurationMs,
                                           int32_t n32GainDb, uint32_t un32Mode)
{
    // The payload has the mode before the gain, while the parameters come the other way round.
    // Both are plain numbers, so take care when editing the order.
    return ePostAudio(hDecoder, {DECODER_AUDIO_CONTROL, un32DurationMs, un32Mode, n32GainDb});
}

KRA_RETURN_CODE_ENUM DECODER_eAudioControlCancel(DECODER_OBJECT hDecoder)
{
    return ePostAudio(hDecoder, {DECODER_AUDIO_CANCEL, 0, 0, 0});
}

KRA_RETURN_CODE_ENUM DECODER_eAudioControlHold(DECODER_OBJECT hDecoder, int32_t n32GainDb)
{
    return ePostAudio(hDecoder, {DECODER_AUDIO_HOLD, 0, 0, n32GainDb});
}

uint32_t DECODER_eTuneState(DECODER_OBJECT hDecoder)
{
    return DECODER_tRead<uint32_t>(hDecoder, DECODER_TUNE_NONE,
                                   [](DECODER_STRUCT* ps) { return ps->un32TuneState; });
}

KRA_RETURN_CODE_ENUM DECODER_eSignalQuality(DECODER_OBJECT hDecoder, DECODER_SIGNAL_STRUCT* psSignal)
{
    // Null does not mean an error here: it asks for a refresh and returns at once. The new values
    // are to be read by a second call with a record to fill.
    if (psSignal == nullptr)
    {
        return DECODER_bPost(hDecoder, DECODER_EVENT_TYPE_SIGNAL_REFRESH, nullptr, 0, 0)
                   ? KRA_RETURN_CODE_SUCCESS
                   : KRA_RETURN_CODE_ERROR;
    }
    DECODER_Lock oLock(hDecoder);
    if (!oLock.held())
    {
        return KRA_RETURN_CODE_ERROR;
    }
    *psSignal = oLock.ps()->sSignal;
    return KRA_RETURN_CODE_SUCCESS;
}

int8_t DECODER_n8NumAntennas(DECODER_OBJECT hDecoder)
{
    // -1 stands for no decoder, as 0 is a real answer: a decoder that has not seen its tuners yet.
    return DECODER_tRead<int8_t>(hDecoder, -1, [](DECODER_STRUCT* ps) { return ps->n8Antennas; });
}

uint32_t DECODER_eAntennaState(DECODER_OBJECT hDecoder, uint8_t un8Antenna)
{
    // Antennas are counted from 1. With two of them, 1 and 2 read the entries 0 and 1, while 0 and
    // 3 give DECODER_ANTENNA_UNKNOWN, as does any number before the module was ready.
    return DECODER_tRead<uint32_t>(hDecoder, DECODER_ANTENNA_UNKNOWN,
                                   [&](DECODER_STRUCT* ps)
                                   {
                                       // The index is checked at both ends before it reads the array.
                                       if (un8Antenna < 1 || ps->pun32Antennas == nullptr ||
                                           un8Antenna > ps->n8Antennas)
                                       {
                                           return DECODER_ANTENNA_UNKNOWN;
                                       }
                                       return ps->pun32Antennas[un8Antenna - 1];
                                   });
}

KRA_RETURN_CODE_ENUM DECODER_eUpdateProgress(DECODER_OBJECT hDecoder, uint8_t* pun8Progress)
{
    DECODER_Lock oLock(hDecoder);
    if (!oLock.held() || pun8Progress == nullptr)
    {
        return KRA_RETURN_CODE_ERROR;
    }
    *pun8Progress = oLock.ps()->un8Progress;
    return KRA_RETURN_CODE_SUCCESS;
}

int16_t DECODER_n16TunedServiceId(DECODER_OBJECT hDecoder)
{
    // Nothing tuned gives AUDIO_ID_NONE, the same answer as for an invalid handle.
    return DECODER_tRead<int16_t>(
        hDecoder, AUDIO_ID_NONE,
        [](DECODER_STRUCT* ps)
        { return ps->hTunedChannel == nullptr ? AUDIO_ID_NONE : CHANNEL_n16ServiceId(ps->hTunedChannel); });
}

int16_t DECODER_n16TunedCategoryId(DECODER_OBJECT hDecoder)
{
    return DECODER_tRead<int16_t>(hDecoder, AUDIO_ID_NONE,
                                  [](DECODER_STRUCT* ps) { return n16CategoryId(ps->hTunedCategory); });
}

int16_t DECODER_n16LastTunedChannelId(DECODER_OBJECT hDecoder)
{
    return DECODER_tRead<int16_t>(hDecoder, AUDIO_ID_NONE,
                                  [](DECODER_STRUCT* ps) { return n16ChannelId(ps->hLastChannel); });
}

int16_t DECODER_n16LastTunedCategoryId(DECODER_OBJECT hDecoder)
{
    return DECODER_tRead<int16_t>(hDecoder, AUDIO_ID_NONE,
                                  [](DECODER_STRUCT* ps) { return n16CategoryId(ps->hLastCategory); });
}

int16_t DECODER_n16CurrentChannelId(DECODER_OBJECT hDecoder)
{
    return DECODER_tRead<int16_t>(hDecoder, AUDIO_ID_NONE,
                                  [](DECODER_STRUCT* ps) { return n16ChannelId(ps->hCurrentChannel); });
}

int16_t DECODER_n16CurrentCategoryId(DECODER_OBJECT hDecoder)
{
    return DECODER_tRead<int16_t>(hDecoder, AUDIO_ID_NONE,
                                  [](DECODER_STRUCT* ps) { return n16CategoryId(ps->hCurrentCategory); });
}

KRA_RETURN_CODE_ENUM DECODER_eUseChannel(DECODER_OBJECT hDecoder, int16_t n16ChannelId,
                                         DECODER_USE_FUNCTION tnFunction, void* pvArgument)
{
    DECODER_Lock oLock(hDecoder);
    if (!oLock.held())
    {
        return KRA_RETURN_CODE_ERROR;
    }
    if (tnFunction == nullptr)
    {
        return DECODER_RESULT_NO_FUNCTION;
    }
    DECODER_STRUCT* psDecoder = oLock.ps();
    // AUDIO_ID_NONE stands for the current channel; any other id is looked up in the cache.
    const KRA_OBJECT hChannel =
        n16ChannelId == AUDIO_ID_NONE
            ? psDecoder->hCurrentChannel
            : CCACHE_hGetChannel(psDecoder->hCCache, AUDIO_ID_NONE, n16ChannelId, FALSE);
    if (hChannel == nullptr)
    {
        return KRA_RETURN_CODE_NOT_AVAILABLE;
    }
    // Called with the lock held, so the channel cannot be changed or removed by the decoder's task
    // meanwhile. The function should be short and must not keep the handle, which is protected
    // only during the call.
    tnFunction(hDecoder, hChannel, pvArgument);
    return KRA_RETURN_CODE_SUCCESS;
}

KRA_RETURN_CODE_ENUM DECODER_eUseCategory(DECODER_OBJECT hDecoder, int16_t n16CategoryId,
                                          DECODER_USE_FUNCTION tnFunction, void* pvArgument)
{
    DECODER_Lock oLock(hDecoder);
    if (!oLock.held())
    {
        return KRA_RETURN_CODE_ERROR;
    }
    if (tnFunction == nullptr)
    {
        return DECODER_RESULT_NO_FUNCTION;
    }
    DECODER_STRUCT* psDecoder = oLock.ps();
    // The same rule as for channels: AUDIO_ID_NONE means the current category, and the function
    // below runs under the lock.
    const KRA_OBJECT hCategory = n16CategoryId == AUDIO_ID_NONE
                                     ? psDecoder->hCurrentCategory
                                     : CCACHE_hCategory(psDecoder->hCCache, n16CategoryId);
    if (hCategory == nullptr)
    {
        return KRA_RETURN_CODE_NOT_AVAILABLE;
    }
    tnFunction(hDecoder, hCategory, pvArgument);
    return KRA_RETURN_CODE_SUCCESS;
}

namespace
{

// An attribute of a channel of the decoder's cache: 10 for id none or no output, 41 lock
// failure, 7 no such channel.
template <typename F>
KRA_RETURN_CODE_ENUM eChannelAttribute(DECODER_OBJECT hDecoder, int16_t n16ChannelId, BOOLEAN* pbOut, F fnGet)
{
    // Unlike in DECODER_eUseChannel, AUDIO_ID_NONE does not stand for the current channel here but
    // is refused. The arguments are tested before the lock, so bad input is reported even for an
    // invalid handle.
    if (n16ChannelId == AUDIO_ID_NONE || pbOut == nullptr)
    {
        return KRA_RETURN_CODE_INVALID_INPUT;
    }
    DECODER_Lock oLock(hDecoder);
    if (!oLock.held())
    {
        return KRA_RETURN_CODE_ERROR;
    }
    const KRA_OBJECT hChannel = CCACHE_hGetChannel(oLock.ps()->hCCache, AUDIO_ID_NONE, n16ChannelId, FALSE);
    if (hChannel == nullptr)
    {
        return KRA_RETURN_CODE_NOT_AVAILABLE;
    }
    return fnGet(hChannel, pbOut);
}

} // namespace

KRA_RETURN_CODE_ENUM DECODER_eIsChannelLocked(DECODER_OBJECT hDecoder, int16_t n16ChannelId, BOOLEAN* pbOut)
{
    return eChannelAttribute(hDecoder, n16ChannelId, pbOut, CHANNEL_eIsLocked);
}

KRA_RETURN_CODE_ENUM DECODER_eIsChannelSkipped(DECODER_OBJECT hDecoder, int16_t n16ChannelId, BOOLEAN* pbOut)
{
    return eChannelAttribute(hDecoder, n16ChannelId, pbOut, CHANNEL_eIsSkipped);
}

KRA_RETURN_CODE_ENUM DECODER_eIsChannelSubscribed(DECODER_OBJECT hDecoder, int16_t n16ChannelId,
                                                  BOOLEAN* pbOut)
{
    return eChannelAttribute(hDecoder, n16ChannelId, pbOut, CHANNEL_eIsSubscribed);
}

KRA_RETURN_CODE_ENUM DECODER_eIsChannelRestricted(DECODER_OBJECT hDecoder, int16_t n16ChannelId,
                                                  BOOLEAN* pbOut)
{
    return eChannelAttribute(hDecoder, n16ChannelId, pbOut, CHANNEL_eIsRestricted);
}

KRA_RETURN_CODE_ENUM DECODER_eIsChannelAttributeBit5(DECODER_OBJECT hDecoder, int16_t n16ChannelId,
                                                     BOOLEAN* pbOut)
{
    return eChannelAttribute(hDecoder, n16ChannelId, pbOut, CHANNEL_eIsAttributeBit5);
}

PLAYBACK_OBJECT DECODER_hPlayback(DECODER_OBJECT hDecoder)
{
    return DECODER_tRead<PLAYBACK_OBJECT>(hDecoder, nullptr,
                                          [](DECODER_STRUCT* ps) { return ps->hPlayback; });
}

void DECODER_vLineUpComplete(DECODER_OBJECT hDecoder)
{
    // Runs in the caller's context and not as an event. Bits raised here wait for the next
    // notification that DECODER_vEventHandler makes.
    DECODER_Lock oLock(hDecoder);
    if (oLock.ps() != nullptr)
    {
        vLineUpComplete(hDecoder, oLock.ps());
    }
}

// The entries are matched by position, so their order must be that of DECODER_INTERFACE_STRUCT.
// Many share a signature, and two swapped ones, such as lock and unlock, would compile without a
// word.
const DECODER_INTERFACE_STRUCT DECODER = {
    DECODER_hGet,
    DECODER_vRelease,
    DECODER_eState,
    DECODER_eErrorCode,
    DECODER_un32EventMask,
    DECODER_eModifyRegisteredEventMask,
    DECODER_bUpdate,
    DECODER_eTuneDirect,
    DECODER_eTuneState,
    DECODER_eSignalQuality,
    DECODER_n8NumAntennas,
    DECODER_eAntennaState,
    DECODER_eUpdateProgress,
    DECODER_n16ChannelIdFromServiceId,
    DECODER_n16TunedChannelId,
    DECODER_n16TunedServiceId,
    DECODER_n16TunedCategoryId,
    DECODER_n16LastTunedChannelId,
    DECODER_n16LastTunedCategoryId,
    DECODER_n16CurrentChannelId,
    DECODER_n16CurrentCategoryId,
    DECODER_eSetBrowseFilter,
    DECODER_eBrowseChannel,
    DECODER_eBrowseToChannel,
    DECODER_eSetBrowseSort,
    DECODER_eBrowseCategory,
    DECODER_eBrowseToCategory,
    DECODER_eUseChannel,
    DECODER_eUseCategory,
    DECODER_eLockChannel,
    DECODER_eUnlockChannel,
    DECODER_eSkipChannel,
    DECODER_eUnskipChannel,
    DECODER_eIsChannelLocked,
    DECODER_eIsChannelSkipped,
    DECODER_eIsChannelSubscribed,
    DECODER_eIsChannelRestricted,
    DECODER_eIsChannelAttributeBit5,
    DECODER_hPlayback,
    DECODER_eSetUnsubscribedText,
    DECODER_eAudioControl,
    DECODER_eAudioControlCancel,
    DECODER_eAudioControlHold,
    DECODER_eAudioVolume,
    DECODER_ePreviewScanConfigure,
    DECODER_ePreviewScan,
    DECODER_ePreviewScanState,
};
