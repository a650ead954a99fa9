// Subscription notices of a decoder.
#include "audio/subscription.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "audio/audio_events.h"
#include "audio/audio_types.h"
#include "audio/ccache.h"
#include "audio/channel.h"
#include "audio/decoder.h"
#include "core/kra_cdo.h"
#include "core/kra_cm.h"
#include "core/kra_event.h"
#include "core/kra_object.h"
#include "core/kra_tag.h"
#include "link/signal_quality.h"
#include "osal/osal_time.h"
#include "osal/osal_timer.h"

namespace
{

// Runs a small state machine that puts a notice on the tuned channel while a suspension with a
// listed reason is in its window. An evaluation asks the module for its status, fills the cache's
// placeholder text and chooses the next state; tuning, content changes and timer expiries then
// show, move or end the notice. Timer and channel callbacks change no state themselves: they only
// post events to the decoder. State changes happen under the object's lock, creation and release
// under the decoder's. Delivered periods are kept as configuration tags, which the next evaluation
// reads before it makes a notice due.
constexpr uint32_t NOTICES_MAGIC = 0x53554253; // "SUBS"
// The suspend date and the current time are compared in seconds and divided by this to get whole
// days.
constexpr int64_t SECONDS_PER_DAY = 86400;
// The channel changes that count as new content: title and artist.
constexpr uint32_t CONTENT_CHANGE_BITS = CHANNEL_EVENT_TITLE | CHANNEL_EVENT_ARTIST;

constexpr const char* RENEW_CAPTION = "Renew QFN Call";
constexpr const char* CALL_CAPTION = "Call Nortavia";

// Columns are reason, window in days, threshold in days, caption and number index. A reason may
// occur once only, because the search stops at the first match; several reasons may share a
// number, as 5, 12 and 7 share index 3. Each window must be larger than its threshold, or
// SUBSCRIPTION_bNoticePeriod refuses the row.
constexpr std::array<SUBSCRIPTION_NOTICE_ROW_STRUCT, 10> NOTICE_TABLE = {{
    {8, 28, 9, RENEW_CAPTION, 0},
    {2, 28, 9, RENEW_CAPTION, 1},
    {4, 28, 9, RENEW_CAPTION, 2},
    {5, 28, 9, RENEW_CAPTION, 3},
    {9, 28, 4, CALL_CAPTION, 4},
    {11, 28, 4, CALL_CAPTION, 5},
    {12, 28, 4, CALL_CAPTION, 3},
    {10, 10, 4, CALL_CAPTION, 4},
    {0, 10, 4, CALL_CAPTION, 5},
    {7, 10, 4, CALL_CAPTION, 3},
}};

// The numbers in force; the defaults lie in a range kept free for fiction.
struct NumberTable
{
    // One character more than the fixed length, for the terminator.
    std::array<std::array<char, SUBSCRIPTION_NUMBER_LENGTH + 1>, SUBSCRIPTION_NUMBER_COUNT>
        aacNumbers; // texts
};
constinit NumberTable gsNumbers = {{{
    {"800-555-0101"},
    {"800-555-0102"},
    {"800-555-0103"},
    {"800-555-0104"},
    {"800-555-0105"},
    {"800-555-0106"},
}}};
// Guards the texts while SUBSCRIPTION_bSetNoticeNumbers replaces them and bSetPlaceholder copies
// one.
constinit std::mutex gtNumbersLock;

// Two timers per object hand their prepared events to the timer task through this table, so that
// a timer firing while its object is destroyed finds an empty entry instead of freed memory: the
// timer's argument is the entry's key, never the object, and whoever takes the event posts it.
constexpr size_t HANDOVER_ENTRIES = 32;
struct Handover
{
    // Stays claimed from creation to release of the object, also while no event is prepared.
    uintptr_t tKey;             // 0: free
    KRAE_EVENT_STRUCT* psEvent; // the prepared event, or null
};
constinit std::array<Handover, HANDOVER_ENTRIES> gasHandover{};
constinit std::mutex gtHandoverLock;
// Only counts up, so a late expiry carrying a released key does not match the entry's next owner.
// It starts at 1 because 0 marks a free entry.
constinit uintptr_t gtNextKey = 1;

// Claims the first free entry and returns its new key, or 0 when all 32 are taken. Each object
// claims two, so the table serves 16 objects at once.
uintptr_t tClaimKey()
{
    std::lock_guard<std::mutex> oLock(gtHandoverLock);
    for (Handover& s : gasHandover)
    {
        if (s.tKey == 0)
        {
            s.tKey = gtNextKey++;
            s.psEvent = nullptr;
            return s.tKey;
        }
    }
    return 0;
}

// Takes the key's event (null when none) and, with bRelease, frees the entry.
KRAE_EVENT_STRUCT* psTake(uintptr_t tKey, bool bRelease)
{
    std::lock_guard<std::mutex> oLock(gtHandoverLock);
    for (Handover& s : gasHandover)
    {
        // Key 0 is refused first, since it would match any free entry. This lets vReleaseLocked
        // pass the key of a claim that failed.
        if (tKey != 0 && s.tKey == tKey)
        {
            KRAE_EVENT_STRUCT* ps = s.psEvent;
            s.psEvent = nullptr;
            // An expiry keeps the key so that bPrepare can fill the entry again for the next
            // start; only the release of the object gives it up.
            s.tKey = bRelease ? 0 : s.tKey;
            return ps;
        }
    }
    return nullptr;
}

// Stores the event under the key. FALSE when the key is not claimed or already holds an event, in
// which case the caller still owns the one it passed.
bool bPut(uintptr_t tKey, KRAE_EVENT_STRUCT* psEvent)
{
    std::lock_guard<std::mutex> oLock(gtHandoverLock);
    for (Handover& s : gasHandover)
    {
        if (tKey != 0 && s.tKey == tKey && s.psEvent == nullptr)
        {
            s.psEvent = psEvent;
            return true;
        }
    }
    return false;
}

// Tells whether an event waits under the key, without taking it; an unknown key counts as not
// prepared.
bool bPrepared(uintptr_t tKey)
{
    std::lock_guard<std::mutex> oLock(gtHandoverLock);
    for (const Handover& s : gasHandover)
    {
        if (tKey != 0 && s.tKey == tKey)
        {
            return s.psEvent != nullptr;
        }
    }
    return false;
}

// A timer's expiry: its prepared event goes to the decoder and is forgotten.
void vTimerFired(OSAL_TIMER_OBJECT /*hTimer*/, void* pvKey)
{
    // Taking the event under the table's lock gives it exactly one owner: either this expiry or
    // the release of the object posts it, not both. The post itself happens after the lock is
    // dropped.
    KRAE_EVENT_STRUCT* psEvent = psTake(reinterpret_cast<uintptr_t>(pvKey), false);
    if (psEvent != nullptr)
    {
        (void)KRAE_bPostEvent(psEvent);
    }
}

struct Notices
{
    uint32_t un32Magic;             // NOTICES_MAGIC while the object lives
    DECODER_OBJECT hDecoder;        // the decoder (the parent)
    OSAL_TIMER_OBJECT hWaitTimer;   // "SUBSCRIPTION:MWTimer"
    uintptr_t tWaitKey;             // its handover entry (event 40)
    OSAL_TIMER_OBJECT hNoticeTimer; // "SUBSCRIPTION:TRTimer"
    uintptr_t tNoticeKey;           // its handover entry (event 42)
    uint8_t un8Interrupted;         // a notice was cut short by its timer after a content change
    uint8_t un8Delivered;           // the current period's notice was delivered
    uint8_t un8Period;              // the period of the last evaluation (1 or 2)
    uint32_t un32State;             // SUBSCRIPTION_STATE_*
    int16_t n16ChannelId;           // the watched (tuned) channel's id
    KRA_OBJECT hWatched;            // the channel registered on for content changes, or null
};

// Turns a handle into the object, or null for a null, invalid or foreign handle. The magic is read
// only after KRAO_bValid accepts the handle, and vReleaseLocked clears it before the object goes.
Notices* psNotices(SUBSCRIPTION_OBJECT hNotices)
{
    if (hNotices == nullptr || KRAO_bValid(hNotices) != TRUE)
    {
        return nullptr;
    }
    auto* ps = static_cast<Notices*>(hNotices);
    return ps->un32Magic == NOTICES_MAGIC ? ps : nullptr;
}

// Looks the channel up by id at each use instead of keeping its handle, so a channel that is gone
// simply yields null.
KRA_OBJECT hChannelOf(const Notices* ps, int16_t n16ChannelId)
{
    return n16ChannelId == AUDIO_ID_NONE
               ? nullptr
               : CCACHE_hGetChannel(DECODER_hCCache(ps->hDecoder), AUDIO_ID_NONE, n16ChannelId, FALSE);
}

// Sets or clears the notice attribute on the channel; without a channel it does nothing, so
// callers need not check whether one is tuned.
void vSetNotice(const Notices* ps, int16_t n16ChannelId, bool bSet)
{
    KRA_OBJECT hChannel = hChannelOf(ps, n16ChannelId);
    if (hChannel != nullptr)
    {
        (void)(bSet ? CHANNEL_un8SetAttributes(hChannel, CHANNEL_ATTRIBUTE_NOTICE)
                    : CHANNEL_un8ClearAttributes(hChannel, CHANNEL_ATTRIBUTE_NOTICE));
    }
}

// A title or artist change of the watched channel: the decoder's task hears of it as event 41.
void vContentCallback(KRA_OBJECT /*hChannel*/, uint32_t un32Events, void* pvNotices)
{
    const auto* ps = static_cast<const Notices*>(pvNotices);
    if ((un32Events & CONTENT_CHANGE_BITS) == 0)
    {
        return;
    }
    // When no event can be had this change is passed over, but the registration stays, so the next
    // title or artist change tries again.
    KRAE_EVENT_STRUCT* psEvent =
        DECODER_hAllocateEvent(ps->hDecoder, DECODER_EVENT_TYPE_SUBSCRIPTION_2, 0, nullptr);
    if (psEvent != nullptr)
    {
        (void)KRAE_bPostEvent(psEvent);
    }
}

// Ends the registration for content changes, if there is one. Function and argument must be the
// pair given to CHANNEL_bRegister. Clearing the handle makes a repeated call harmless.
void vUnwatch(Notices* ps)
{
    if (ps->hWatched != nullptr)
    {
        (void)CHANNEL_bUnregister(ps->hWatched, vContentCallback, ps);
        ps->hWatched = nullptr;
    }
}

// Prepares the key's event of the type unless it is prepared already.
bool bPrepare(const Notices* ps, uintptr_t tKey, uint32_t un32Type)
{
    // An event left over from a timer that was stopped or has not fired yet is used again, as an
    // entry holds one event at most.
    if (bPrepared(tKey))
    {
        return true;
    }
    KRAE_EVENT_STRUCT* psEvent = DECODER_hAllocateEvent(ps->hDecoder, un32Type, 0, nullptr);
    if (psEvent == nullptr)
    {
        return false;
    }
    if (!bPut(tKey, psEvent))
    {
        // Never happens while the object holds its entry; the event must not stay allocated.
        (void)KRAE_bPostEvent(psEvent);
        return false;
    }
    return true;
}

// The period's "Period" tag under "Subscription", made with bCreate.
TAG_OBJECT hPeriodTag(const Notices* ps, uint8_t un8Period, BOOLEAN bCreate)
{
    TAG_OBJECT hRoot = DECODER_hConfigTag(ps->hDecoder);
    TAG_OBJECT hSubscription = nullptr;
    TAG_OBJECT hPeriod = nullptr;
    // Room for the three digits of the largest uint8_t and the terminator; period 2 gives the
    // instance "2".
    char acInstance[4] = {};
    (void)std::snprintf(acInstance, sizeof(acInstance), "%01d", static_cast<int>(un8Period));
    if (hRoot == nullptr ||
        TAG_eGet(SUBSCRIPTION_TAG, hRoot, &hSubscription, nullptr, bCreate) != KRA_RETURN_CODE_SUCCESS ||
        hSubscription == nullptr ||
        TAG_eGet(SUBSCRIPTION_PERIOD_TAG, hSubscription, &hPeriod, acInstance, bCreate) !=
            KRA_RETURN_CODE_SUCCESS)
    {
        return nullptr;
    }
    return hPeriod;
}

// Reads the configuration, so a period delivered before this object was created counts too. A
// missing tag or value means not delivered.
bool bPeriodDelivered(const Notices* ps, uint8_t un8Period)
{
    TAG_OBJECT hPeriod = hPeriodTag(ps, un8Period, FALSE);
    STRING_OBJECT hValue = nullptr;
    if (hPeriod == nullptr ||
        TAG_eGetTagValue(hPeriod, TAG_TYPE_STRING, &hValue, nullptr) != KRA_RETURN_CODE_SUCCESS)
    {
        return false;
    }
    // The size is compared as well, so that only a value of exactly the expected length counts.
    const bool bDelivered = STRING_n16CompareCStr(SUBSCRIPTION_DELIVERED_VALUE, 0, hValue) == 0 &&
                            STRING_tSize(hValue) == std::strlen(SUBSCRIPTION_DELIVERED_VALUE);
    STRING_vDestroy(hValue);
    return bDelivered;
}

// Records the period in ps->un8Period, creating the tags where needed. That field must therefore
// be current, which vEvaluate sees to before it reaches any delivery.
void vWriteDelivered(const Notices* ps)
{
    TAG_OBJECT hPeriod = hPeriodTag(ps, ps->un8Period, TRUE);
    STRING_OBJECT hValue = CM_hTrueString();
    if (hPeriod != nullptr && hValue != nullptr)
    {
        (void)TAG_eSetTagValue(hPeriod, TAG_TYPE_STRING, hValue, 0, TRUE);
    }
}

// A shown notice ends: the audio goes back to normal.
void vEndShown(const Notices* ps)
{
    (void)RADIO_eAudioControl(ps->hDecoder, 0, 0, 0, FALSE);
}

// The one place where a living object's state changes. Setting the same state again does nothing,
// so the decoder is notified of real changes only.
void vSetState(Notices* ps, uint32_t un32State)
{
    if (ps->un32State == un32State)
    {
        return;
    }
    // Audio is restored only on leaving both shown states. A move between CHANNEL and CONTENT
    // keeps the notice up, so the audio setting must stay.
    if ((ps->un32State == SUBSCRIPTION_STATE_CHANNEL || ps->un32State == SUBSCRIPTION_STATE_CONTENT) &&
        un32State != SUBSCRIPTION_STATE_CHANNEL && un32State != SUBSCRIPTION_STATE_CONTENT)
    {
        vEndShown(ps);
    }
    // Stored before the notification is raised, so that whoever reacts to it reads the new state.
    ps->un32State = un32State;
    DECODER_vRaiseNotification(ps->hDecoder, DECODER_EVENT_SUBSCRIPTION);
}

// Puts the notice on the current channel and starts its 30 second timer. The caller sets the shown
// state afterwards, and ps->n16ChannelId must already be the tuned channel.
void vShow(Notices* ps)
{
    // The event must be in the table before the timer starts, as an expiry that finds none posts
    // nothing.
    if (bPrepare(ps, ps->tNoticeKey, DECODER_EVENT_TYPE_SUBSCRIPTION_3))
    {
        (void)OSAL_eTimerStartRelative(ps->hNoticeTimer, SUBSCRIPTION_NOTICE_MS, 0);
    }
    (void)RADIO_eAudioControl(ps->hDecoder, 0, 0, 2, TRUE);
    vSetNotice(ps, ps->n16ChannelId, true);
}

// The delivery of the current period: the notice goes and the period is recorded.
void vDeliver(Notices* ps)
{
    vSetNotice(ps, ps->n16ChannelId, false);
    ps->un8Delivered = 1;
    vWriteDelivered(ps);
}

// Carries out what the present state calls for when a notice applies and its period is not yet
// delivered, and returns the next state without storing it; vEvaluate hands the result to
// vSetState.
uint32_t un32PendingAction(Notices* ps)
{
    switch (ps->un32State)
    {
    case SUBSCRIPTION_STATE_INITIAL:
        // An event that cannot be prepared now is tried again at the next evaluation.
        if (!bPrepare(ps, ps->tWaitKey, DECODER_EVENT_TYPE_SUBSCRIPTION_1) ||
            OSAL_eTimerStartRelative(ps->hWaitTimer, SUBSCRIPTION_WAIT_MS, 0) != OSAL_SUCCESS)
        {
            return SUBSCRIPTION_STATE_INITIAL;
        }
        return SUBSCRIPTION_STATE_DUE;
    // An evaluation during a notice shown after a content change withdraws it without recording
    // the period, so it is due again.
    case SUBSCRIPTION_STATE_CONTENT:
        vSetNotice(ps, ps->n16ChannelId, false);
        ps->un8Interrupted = 1;
        return SUBSCRIPTION_STATE_DUE;
    // A notice shown after a channel change counts as delivered at the next evaluation, even
    // before its timer has run out.
    case SUBSCRIPTION_STATE_CHANNEL:
        vDeliver(ps);
        return SUBSCRIPTION_STATE_DELIVERED;
    // Also reached from DELIVERED: once period 2 begins, its own tag is still missing and a second
    // notice becomes due.
    default:
        return SUBSCRIPTION_STATE_DUE;
    }
}

// Whether a notice applies now, with the row and its period; *pun8Status gets the module's
// subscription state (0 when it cannot be had).
const SUBSCRIPTION_NOTICE_ROW_STRUCT* psApplies(const Notices* ps, uint8_t* pun8Period, uint8_t* pun8Status)
{
    uint8_t& un8Status = *pun8Status;
    // Starts as neither ACTIVE nor SUSPENDED. The status is handed back even when the result is
    // null, because vEvaluate needs it to tell a subscription in force from a notice that merely
    // does not apply.
    un8Status = 0;
    uint8_t un8Reason = 0;
    uint32_t un32Suspend = 0;
    uint32_t un32Now = 0;
    if (RADIO_bSubscriptionStatus(ps->hDecoder, &un8Status, &un8Reason, &un32Suspend) != TRUE ||
        un8Status != SUBSCRIPTION_STATUS_SUSPENDED || OSAL_eTimeGet(&un32Now) != OSAL_SUCCESS ||
        SUBSCRIPTION_bNoticePeriod(un8Reason, un32Suspend, un32Now, pun8Period) != TRUE)
    {
        return nullptr;
    }
    return SUBSCRIPTION_psNoticeRow(un8Reason);
}

// Writes the row's caption and number into the cache's placeholder. FALSE makes vEvaluate act as
// though no notice applied.
bool bSetPlaceholder(const Notices* ps, const SUBSCRIPTION_NOTICE_ROW_STRUCT* psRow)
{
    char acNumber[SUBSCRIPTION_NUMBER_LENGTH + 1] = {};
    {
        std::lock_guard<std::mutex> oLock(gtNumbersLock);
        // A private copy keeps the numbers' lock from being held during the cache and description
        // calls. Only the 12 characters are copied; the zeroed buffer supplies the terminator.
        std::memcpy(acNumber, gsNumbers.aacNumbers[psRow->un8NumberIndex].data(), SUBSCRIPTION_NUMBER_LENGTH);
    }
    KRA_OBJECT hPlaceholder = CCACHE_hPlaceholder(DECODER_hCCache(ps->hDecoder), TRUE);
    const CDO_TEXT_DATA_STRUCT sTexts{psRow->pacCaption, acNumber, nullptr, nullptr};
    return hPlaceholder != nullptr &&
           CDO_eUpdateText(hPlaceholder, &sTexts, CDO_FIELD_ARTIST | CDO_FIELD_TITLE) ==
               KRA_RETURN_CODE_SUCCESS;
}

// Decides afresh whether a notice applies and moves the state accordingly. For reason 8 suspended
// 21 days ago the row gives period 2: if its tag reads delivered the state becomes DELIVERED, else
// un32PendingAction chooses, for instance DUE from NONE.
void vEvaluate(Notices* ps)
{
    if (ps->un32State > SUBSCRIPTION_STATE_DELIVERED)
    {
        return;
    }
    uint8_t un8Period = 1;
    uint8_t un8Status = 0;
    const SUBSCRIPTION_NOTICE_ROW_STRUCT* psRow = psApplies(ps, &un8Period, &un8Status);
    if (psRow == nullptr || !bSetPlaceholder(ps, psRow))
    {
        // A subscription in force again forgets the periods delivered, so a later suspension
        // brings its notices anew.
        if (un8Status == SUBSCRIPTION_STATUS_ACTIVE)
        {
            // Removing the "Subscription" tag takes the records of both periods with it. It is
            // looked up without creating, so nothing is made just to be removed.
            TAG_OBJECT hRoot = DECODER_hConfigTag(ps->hDecoder);
            TAG_OBJECT hSubscription = nullptr;
            if (hRoot != nullptr &&
                TAG_eGet(SUBSCRIPTION_TAG, hRoot, &hSubscription, nullptr, FALSE) ==
                    KRA_RETURN_CODE_SUCCESS &&
                hSubscription != nullptr)
            {
                (void)TAG_eRemove(hSubscription, TRUE);
            }
        }
        // A notice on show when the notice stops applying leaves the channel as well.
        if (ps->un32State == SUBSCRIPTION_STATE_CHANNEL || ps->un32State == SUBSCRIPTION_STATE_CONTENT)
        {
            // The attribute goes here because vSetState below restores only the audio. The stopped
            // timer's event stays in the table for the next notice.
            vSetNotice(ps, ps->n16ChannelId, false);
            (void)OSAL_eTimerStop(ps->hNoticeTimer);
        }
        vUnwatch(ps);
        vSetState(ps, SUBSCRIPTION_STATE_NONE);
        return;
    }
    // Must come before any delivery below, since vWriteDelivered files the record under this
    // period.
    ps->un8Period = un8Period;
    if (bPeriodDelivered(ps, un8Period))
    {
        // From INITIAL the record has just been read from the configuration, so it is not written
        // again.
        if (ps->un32State != SUBSCRIPTION_STATE_INITIAL)
        {
            vWriteDelivered(ps);
        }
        vSetState(ps, SUBSCRIPTION_STATE_DELIVERED);
        return;
    }
    vSetState(ps, un32PendingAction(ps));
}

// Takes the object apart; the caller holds the decoder's lock. It also serves a creation that
// failed halfway, hence the tests for missing timers and for whether the decoder refers to this
// object at all.
void vReleaseLocked(Notices* ps)
{
    // First, because the channel's callback carries the object as its argument and must not run
    // once the object is gone.
    vUnwatch(ps);
    if (DECODER_hSubscription(ps->hDecoder) == ps)
    {
        (void)DECODER_bSetSubscription(ps->hDecoder, nullptr);
    }
    if (ps->hWaitTimer != nullptr)
    {
        (void)OSAL_eTimerDelete(ps->hWaitTimer);
    }
    if (ps->hNoticeTimer != nullptr)
    {
        (void)OSAL_eTimerDelete(ps->hNoticeTimer);
    }
    // Events still prepared go to the decoder, whose task finds no object for them.
    for (uintptr_t tKey : {ps->tWaitKey, ps->tNoticeKey})
    {
        // Releasing the key together with the event leaves an expiry already under way with
        // nothing to find.
        KRAE_EVENT_STRUCT* psEvent = psTake(tKey, true);
        if (psEvent != nullptr)
        {
            (void)KRAE_bPostEvent(psEvent);
        }
    }
    ps->un32Magic = 0;
    KRAO_vDestroy(ps);
}

} // namespace

// The row belongs to a constant table and stays valid for the whole run. Reason 0 is a listed
// reason, not a sign of none.
const SUBSCRIPTION_NOTICE_ROW_STRUCT* SUBSCRIPTION_psNoticeRow(uint8_t un8Reason)
{
    for (const SUBSCRIPTION_NOTICE_ROW_STRUCT& sRow : NOTICE_TABLE)
    {
        if (sRow.un8Reason == un8Reason)
        {
            return &sRow;
        }
    }
    return nullptr;
}

BOOLEAN SUBSCRIPTION_bNoticePeriod(uint8_t un8Reason, uint32_t un32SuspendDate, uint32_t un32Now,
                                   uint8_t* pun8Period)
{
    const SUBSCRIPTION_NOTICE_ROW_STRUCT* psRow = SUBSCRIPTION_psNoticeRow(un8Reason);
    // Refusing a date equal to or after now keeps the difference below positive. The period is
    // written only when the result is TRUE.
    if (psRow == nullptr || pun8Period == nullptr || un32SuspendDate >= un32Now)
    {
        return FALSE;
    }
    // Whole days, rounded down. With window 28 and threshold 9 the limit is 19: 19 days and 23
    // hours count as 19 and give period 1, days 20 to 27 give period 2, and day 28 is outside.
    // With window 10 and threshold 4, days 0 to 6 are period 1 and 7 to 9 period 2.
    const int64_t n64Days =
        (static_cast<int64_t>(un32Now) - static_cast<int64_t>(un32SuspendDate)) / SECONDS_PER_DAY;
    if (n64Days >= psRow->un8Window || psRow->un8Window <= psRow->un8Threshold)
    {
        return FALSE;
    }
    *pun8Period = n64Days > psRow->un8Window - psRow->un8Threshold ? 2 : 1;
    return TRUE;
}

BOOLEAN SUBSCRIPTION_bSetNoticeNumbers(const char* const apacNumbers[SUBSCRIPTION_NUMBER_COUNT])
{
    if (apacNumbers == nullptr)
    {
        return FALSE;
    }
    // All six are checked before the first is copied, so a bad one leaves the old set whole. The
    // bounded length reads at most 13 characters, enough to tell a longer number from a fitting
    // one.
    for (size_t i = 0; i < SUBSCRIPTION_NUMBER_COUNT; ++i)
    {
        if (apacNumbers[i] == nullptr ||
            strnlen(apacNumbers[i], SUBSCRIPTION_NUMBER_LENGTH + 1) != SUBSCRIPTION_NUMBER_LENGTH)
        {
            return FALSE;
        }
    }
    // A notice's text takes up a new number at the next evaluation, when bSetPlaceholder copies it
    // again.
    std::lock_guard<std::mutex> oLock(gtNumbersLock);
    for (size_t i = 0; i < SUBSCRIPTION_NUMBER_COUNT; ++i)
    {
        std::memcpy(gsNumbers.aacNumbers[i].data(), apacNumbers[i], SUBSCRIPTION_NUMBER_LENGTH);
        gsNumbers.aacNumbers[i][SUBSCRIPTION_NUMBER_LENGTH] = '\0';
    }
    return TRUE;
}

const char* SUBSCRIPTION_pacNoticeNumber(uint8_t un8Index)
{
    // The texts never move, and a change rewrites them whole under the lock.
    return un8Index < SUBSCRIPTION_NUMBER_COUNT ? gsNumbers.aacNumbers[un8Index].data() : nullptr;
}

KRA_RETURN_CODE_ENUM SUBSCRIPTION_eCreate(DECODER_OBJECT hDecoder)
{
    // Held from the test for an existing object until the new one is attached, so two callers
    // cannot both create one.
    LINK_ObjectLock oLock(hDecoder);
    const char* pacName = DECODER_pacName(hDecoder);
    if (!oLock.bHeld() || pacName == nullptr)
    {
        return KRA_RETURN_CODE_ERROR;
    }
    if (DECODER_hSubscription(hDecoder) != nullptr)
    {
        return KRA_RETURN_CODE_ALREADY_EXISTS;
    }
    char acName[KRAO_NAME_BUFFER_SIZE] = {};
    (void)std::snprintf(acName, sizeof(acName), "SUBSCRIPTION:%s", pacName);
    auto* ps = static_cast<Notices*>(KRAO_hCreate(acName, sizeof(Notices), hDecoder, 0));
    if (ps == nullptr)
    {
        return KRA_RETURN_CODE_ERROR;
    }
    // Fields not set here must start out zero: vReleaseLocked reads the timers and hWatched even
    // when creation fails early.
    ps->un32Magic = NOTICES_MAGIC;
    ps->hDecoder = hDecoder;
    ps->un32State = SUBSCRIPTION_STATE_INITIAL;
    ps->un8Period = 1;
    // No channel is known until SUBSCRIPTION_vTunedChannel gives one; until then vSetNotice does
    // nothing.
    ps->n16ChannelId = AUDIO_ID_NONE;
    ps->tWaitKey = tClaimKey();
    ps->tNoticeKey = tClaimKey();
    // The steps run in this order and stop at the first failure. Attaching to the decoder comes
    // last, so it never refers to an object without its keys and timers.
    if (ps->tWaitKey == 0 || ps->tNoticeKey == 0 ||
        OSAL_eTimerCreate(&ps->hWaitTimer, "SUBSCRIPTION:MWTimer", vTimerFired,
                          reinterpret_cast<void*>(ps->tWaitKey)) != OSAL_SUCCESS ||
        OSAL_eTimerCreate(&ps->hNoticeTimer, "SUBSCRIPTION:TRTimer", vTimerFired,
                          reinterpret_cast<void*>(ps->tNoticeKey)) != OSAL_SUCCESS ||
        DECODER_bSetSubscription(hDecoder, ps) != TRUE)
    {
        vReleaseLocked(ps);
        return KRA_RETURN_CODE_ERROR;
    }
    return KRA_RETURN_CODE_SUCCESS;
}

void SUBSCRIPTION_vDestroy(DECODER_OBJECT hDecoder)
{
    LINK_ObjectLock oLock(hDecoder);
    Notices* ps = oLock.bHeld() ? psNotices(DECODER_hSubscription(hDecoder)) : nullptr;
    if (ps != nullptr)
    {
        vReleaseLocked(ps);
    }
}

// Gives SUBSCRIPTION_STATE_NO_OBJECT also when the decoder's lock cannot be taken.
uint32_t SUBSCRIPTION_eState(DECODER_OBJECT hDecoder)
{
    LINK_ObjectLock oLock(hDecoder);
    const Notices* ps = oLock.bHeld() ? psNotices(DECODER_hSubscription(hDecoder)) : nullptr;
    return ps != nullptr ? ps->un32State : SUBSCRIPTION_STATE_NO_OBJECT;
}

uint32_t SUBSCRIPTION_ePendingAction(SUBSCRIPTION_OBJECT hNotices)
{
    Notices* ps = psNotices(hNotices);
    if (ps == nullptr)
    {
        return SUBSCRIPTION_STATE_NO_OBJECT;
    }
    LINK_ObjectLock oLock(ps);
    // The returned state is not stored in the object, though the timer start, attribute change or
    // delivery behind it has taken place.
    return oLock.bHeld() ? un32PendingAction(ps) : SUBSCRIPTION_STATE_NO_OBJECT;
}

void SUBSCRIPTION_vRelease(SUBSCRIPTION_OBJECT hNotices)
{
    Notices* ps = psNotices(hNotices);
    if (ps == nullptr)
    {
        return;
    }
    // The decoder's lock, not the object's own: the object is destroyed while the guard is still
    // in scope.
    LINK_ObjectLock oLock(ps->hDecoder);
    if (oLock.bHeld())
    {
        vReleaseLocked(ps);
    }
}

void SUBSCRIPTION_vEvaluate(SUBSCRIPTION_OBJECT hNotices)
{
    Notices* ps = psNotices(hNotices);
    if (ps == nullptr)
    {
        return;
    }
    LINK_ObjectLock oLock(ps);
    if (oLock.bHeld())
    {
        vEvaluate(ps);
    }
}

// Follows the tuned channel and, after a change, shows a due notice or moves the one on show. A
// null channel is recorded as AUDIO_ID_NONE.
void SUBSCRIPTION_vTunedChannel(SUBSCRIPTION_OBJECT hNotices, KRA_OBJECT hChannel, BOOLEAN bFirstTune)
{
    Notices* ps = psNotices(hNotices);
    if (ps == nullptr)
    {
        return;
    }
    LINK_ObjectLock oLock(ps);
    if (!oLock.bHeld())
    {
        return;
    }
    // Kept because the field is overwritten below, and the old channel may still carry the notice.
    const int16_t n16Previous = ps->n16ChannelId;
    const int16_t n16Tuned = hChannel != nullptr ? CHANNEL_n16ChannelId(hChannel) : AUDIO_ID_NONE;
    if (ps->hWatched != nullptr && ps->hWatched != hChannel)
    {
        vUnwatch(ps);
    }
    ps->n16ChannelId = n16Tuned;
    // The first tune only records the channel; it does not count as a change that brings a notice.
    if (bFirstTune == TRUE)
    {
        return;
    }
    switch (ps->un32State)
    {
    case SUBSCRIPTION_STATE_DUE:
        // The channel change brings the notice now, so the content trigger is no longer needed.
        vUnwatch(ps);
        vShow(ps);
        vSetState(ps, SUBSCRIPTION_STATE_CHANNEL);
        break;
    case SUBSCRIPTION_STATE_CHANNEL:
    case SUBSCRIPTION_STATE_CONTENT:
        // The notice moves along with the listener, while its timer runs on from the first
        // showing. A CONTENT notice becomes a CHANNEL notice here, so its expiry then counts as a
        // delivery.
        if (n16Previous != n16Tuned)
        {
            vSetNotice(ps, n16Previous, false);
        }
        vSetNotice(ps, n16Tuned, true);
        vSetState(ps, SUBSCRIPTION_STATE_CHANNEL);
        break;
    default:
        break;
    }
}

// Starts watching the tuned channel for a title or artist change. Calling it again for a channel
// already watched changes nothing.
void SUBSCRIPTION_vArmContentTrigger(SUBSCRIPTION_OBJECT hNotices)
{
    Notices* ps = psNotices(hNotices);
    if (ps == nullptr)
    {
        return;
    }
    LINK_ObjectLock oLock(ps);
    KRA_OBJECT hChannel = oLock.bHeld() ? hChannelOf(ps, ps->n16ChannelId) : nullptr;
    if (hChannel == nullptr || ps->hWatched == hChannel)
    {
        return;
    }
    vUnwatch(ps);
    // The handle is kept only after a successful registration, so vUnwatch never ends one that was
    // not made.
    if (CHANNEL_bRegister(hChannel, CONTENT_CHANGE_BITS, vContentCallback, ps) == TRUE)
    {
        ps->hWatched = hChannel;
    }
}

void SUBSCRIPTION_vContentChanged(SUBSCRIPTION_OBJECT hNotices)
{
    Notices* ps = psNotices(hNotices);
    if (ps == nullptr)
    {
        return;
    }
    LINK_ObjectLock oLock(ps);
    if (!oLock.bHeld())
    {
        return;
    }
    // The trigger works once: the watch ends whatever the state, and must be armed again for
    // another change. A second event already queued finds the state no longer DUE and shows
    // nothing.
    vUnwatch(ps);
    if (ps->un32State == SUBSCRIPTION_STATE_DUE)
    {
        vShow(ps);
        vSetState(ps, SUBSCRIPTION_STATE_CONTENT);
    }
}

// Ends a notice whose time is up. An expiry arriving in any other state, for instance after an
// evaluation already ended the notice, is ignored.
void SUBSCRIPTION_vNoticeTimerExpired(SUBSCRIPTION_OBJECT hNotices)
{
    Notices* ps = psNotices(hNotices);
    if (ps == nullptr)
    {
        return;
    }
    LINK_ObjectLock oLock(ps);
    if (!oLock.bHeld())
    {
        return;
    }
    if (ps->un32State == SUBSCRIPTION_STATE_CHANNEL)
    {
        vDeliver(ps);
        vSetState(ps, SUBSCRIPTION_STATE_DELIVERED);
    }
    else if (ps->un32State == SUBSCRIPTION_STATE_CONTENT)
    {
        // A notice shown after a content change is not recorded as delivered: it becomes due
        // again, and the next channel change can bring it back.
        vSetNotice(ps, ps->n16ChannelId, false);
        ps->un8Interrupted = 1;
        vSetState(ps, SUBSCRIPTION_STATE_DUE);
    }
}

// Filled by position, so the order must match the slots of the interface structure.
const SUBSCRIPTION_INTERFACE_STRUCT SUBSCRIPTION = {
    SUBSCRIPTION_eCreate,
    SUBSCRIPTION_vDestroy,
    SUBSCRIPTION_eState,
};
