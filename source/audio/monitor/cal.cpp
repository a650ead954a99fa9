// Content alert lists: registered contents, their alerts per channel, the category that collects
// the alerting channels, and the client's callback, all driven by one content event monitor list.
#include "audio/monitor/cal.h"

#include <atomic>
#include <cstdio>

#include "audio/category.h"
#include "audio/ccache.h"
#include "audio/channel.h"
#include "osal/osal_ll.h"

namespace
{

constexpr const char* kacContentName = "CAL_CONTENT_OBJECT:Object";
constexpr const char* kacAlertListName = "CAL_CONTENT_OBJECT:AL";
constexpr const char* kacAlertName = "CAL_ALERT";
// Kind words at the start of each body, so that another library object is refused as one of ours.
constexpr uint32_t kun32CalKind = 0x43414C4Fu;     // "CALO"
// Each kind word is set to 0 just before its object is destroyed, so a handle kept by a client is
// refused even where the library would still accept the address.
constexpr uint32_t kun32ContentKind = 0x43414C43u; // "CALC"
constexpr uint32_t kun32AlertKind = 0x43414C41u;   // "CALA"
constexpr int32_t kLockWait = -1;
// The longest list name is "CAL:Obj:4294967295", 18 characters and the terminator, so 32 is enough
// for any counter value.
constexpr size_t kNameSize = 32;
// What the list's own category decisions pass as the from-library flag.
constexpr uint8_t kun8FromLibrary = 1;

// Numbers the lists for their object names. It is atomic because CAL_hCreate takes no lock, and it
// is not lowered when a list goes, so a name does not come back until the counter wraps.
std::atomic<uint32_t> gun32Lists{0};

struct CAL_STRUCT;
struct CONTENT_STRUCT;

// An alert is either listed, made by psNewAlert and freed by vReleaseAlert, or it is the list's
// single reusable one, which is lent to one event at a time. Between two uses the reusable alert
// has a null psContent, and psLiveAlert refuses it for that reason.
struct ALERT_STRUCT
{
    uint32_t un32Kind;           // kun32AlertKind
    KRA_OBJECT hChannel;         // the channel (a reference held while un8Held), or null
    CONTENT_STRUCT* psContent;   // the content
    OSAL_LL_ENTRY_OBJECT hEntry; // entry in the content's alert list; null for the reusable alert
    uint8_t un8Held;             // 1 while a reference is held on the channel
};

// Freed by vDestroyContent alone: after its removal event was reported, or in CAL_eRegisterContent
// when the registration fails. The event list holds the bare pointer, so code that gets a content
// back from there checks it with psContentOf before reading it.
struct CONTENT_STRUCT
{
    uint32_t un32Kind;       // kun32ContentKind
    CAL_STRUCT* psCal;       // the owning list (its event list is where the content is registered)
    uint32_t un32AlertState; // CAL_ALERT_STATE_*
    uint8_t un8Enabled;      // 1: alerts are made and reported
    void* pvItem;            // the client item
    uint32_t un32Flags;      // content flags as registered
    STRING_OBJECT hArtist;   // artist text (own copy), or null
    STRING_OBJECT hTitle;    // title text (own copy), or null
    OSAL_LL_OBJECT hAlerts;  // "CAL_CONTENT_OBJECT:AL"
};

// Parent object of the contents and alerts. All changes to it and to them run under its lock once
// it is set up, and the callback is called with that lock held.
struct CAL_STRUCT
{
    uint32_t un32Kind;          // kun32CalKind
    KRA_OBJECT hDecoder;        // the decoder
    CEML_OBJECT hCeml;          // the event list (unsorted)
    CAL_CALLBACK tnCallback;    // the client's callback
    void* pvUser;               // its user value
    int16_t n16CategoryId;      // CAL_CATEGORY_NONE without a category
    uint32_t un32CategoryFlags; // CAL_CATEGORY_* bits
    uint8_t un8CategoryCreated; // 1: the list made the category and removes it
    ALERT_STRUCT* psReusable;   // the alert ends and removals are reported with
    uint8_t un8Enabled;         // 1: alerts are made and reported
    uint8_t un8KeepEvents;      // 0: events the client was told of stay pending
    // Null outside such a walk. Nested walks save and restore it, and vDestroyContent clears it,
    // so it does not point to a freed content.
    CONTENT_STRUCT* psCurrent;  // content a walk over the contents visits
};

CAL_STRUCT* psListOf(CAL_OBJECT hCal)
{
    // The validity test has to come before the cast, since the kind word may be read only from a
    // live object. All three structures start with that word, so reading it is sound before the
    // type is known.
    if ((hCal == nullptr) || (KRAO_bValid(hCal) != TRUE))
    {
        return nullptr;
    }
    CAL_STRUCT* psCal = static_cast<CAL_STRUCT*>(hCal);
    return (psCal->un32Kind == kun32CalKind) ? psCal : nullptr;
}

CONTENT_STRUCT* psContentOf(CAL_CONTENT_OBJECT hContent)
{
    if ((hContent == nullptr) || (KRAO_bValid(hContent) != TRUE))
    {
        return nullptr;
    }
    CONTENT_STRUCT* psContent = static_cast<CONTENT_STRUCT*>(hContent);
    return (psContent->un32Kind == kun32ContentKind) ? psContent : nullptr;
}

ALERT_STRUCT* psAlertOf(CAL_ALERT_OBJECT hAlert)
{
    if ((hAlert == nullptr) || (KRAO_bValid(hAlert) != TRUE))
    {
        return nullptr;
    }
    ALERT_STRUCT* psAlert = static_cast<ALERT_STRUCT*>(hAlert);
    return (psAlert->un32Kind == kun32AlertKind) ? psAlert : nullptr;
}

// The list's lock (the decoder's) for one operation.
class CalLock
{
  public:
    // A null list is accepted and counts as not locked, so callers pass the result of psListOf
    // unchecked and test bHeld() once for both failures. The lock is taken again while the same
    // task holds it, for instance when a client's walk function calls CAL_CONTENT_eDisable, so it
    // has to allow nesting.
    explicit CalLock(CAL_STRUCT* psCal)
        : m_psCal(psCal), m_bHeld((psCal != nullptr) && (KRAO_bLock(psCal, kLockWait) == TRUE))
    {
    }
    ~CalLock()
    {
        // A lock that was not obtained is not given back; this also covers the null list.
        if (m_bHeld)
        {
            KRAO_vUnlock(m_psCal);
        }
    }
    CalLock(const CalLock&) = delete;
    CalLock& operator=(const CalLock&) = delete;
    bool bHeld() const { return m_bHeld; }

  private:
    CAL_STRUCT* m_psCal;
    bool m_bHeld;
};

// ---------------------------------------------------------------------------------------------
// Channels and the category
// ---------------------------------------------------------------------------------------------

void vHold(ALERT_STRUCT* psAlert, KRA_OBJECT hChannel)
{
    // The channel is stored even when the registration fails. The alert then names it without a
    // reference, and un8Held 0 keeps vDropHold from unregistering what was not registered.
    psAlert->hChannel = hChannel;
    psAlert->un8Held =
        ((hChannel != nullptr) && (CHANNEL_bRegister(hChannel, 0, nullptr, nullptr) == TRUE)) ? 1 : 0;
}

void vDropHold(ALERT_STRUCT* psAlert)
{
    // Clearing the flag makes a second call do nothing. hChannel is left in place, because
    // vReleaseAlert and the callback decide themselves when to clear it.
    if (psAlert->un8Held != 0)
    {
        (void)CHANNEL_bUnregister(psAlert->hChannel, nullptr, nullptr);
        psAlert->un8Held = 0;
    }
}

CATEGORY_OBJECT hCategoryOf(const CAL_STRUCT* psCal)
{
    // The list keeps the id and not the handle, so each use looks the category up again and gets
    // null once the cache no longer has it.
    if (psCal->n16CategoryId == CAL_CATEGORY_NONE)
    {
        return nullptr;
    }
    return CCACHE_hCategory(DECODER_hCCache(psCal->hDecoder), psCal->n16CategoryId);
}

bool bInCategory(CATEGORY_OBJECT hCategory, KRA_OBJECT hChannel)
{
    // Compares handles entry by entry. The callers have checked the category for null before.
    const uint16_t un16Entries = CATEGORY_un16NumEntries(hCategory);
    for (uint16_t un16At = 0; un16At < un16Entries; ++un16At)
    {
        if (CATEGORY_hChannelAt(hCategory, un16At) == hChannel)
        {
            return true;
        }
    }
    return false;
}

// Removes the first entry of the channel.
void vRemoveFromCategory(CATEGORY_OBJECT hCategory, KRA_OBJECT hChannel)
{
    struct FIND_STRUCT
    {
        KRA_OBJECT hChannel; // the channel to take out
        uint16_t un16Left;   // entries not yet visited
    } sFind = {hChannel, CATEGORY_un16NumEntries(hCategory)};
    // Besides sparing the walk, this keeps un16Left from starting at 0 for an empty category,
    // where the countdown below would wrap to 65535.
    if (!bInCategory(hCategory, hChannel))
    {
        return;
    }
    (void)CATEGORY_eIterate(
        hCategory,
        [](CATEGORY_OBJECT hAt, uint16_t /*un16Index*/, KRA_OBJECT hEntry, void* pvArgument) -> int16_t
        {
            FIND_STRUCT* psFind = static_cast<FIND_STRUCT*>(pvArgument);
            if (hEntry == psFind->hChannel)
            {
                (void)CATEGORY_eRemoveCurrent(hAt);
                // Ends the walk at the first match, so a further entry of the same channel stays.
                return 0;
            }
            // Bounds the walk by the number of entries found at its start: with 3 entries the
            // first two misses leave 2 and 1 and go on, the third leaves 0 and stops.
            return (--psFind->un16Left == 0) ? 0 : 1;
        },
        &sFind);
}

// The channel takes the first entry's place in one edit, so the category's listeners hear one
// change; the category's uniqueness rule decides what happens to an entry of it elsewhere.
KRA_RETURN_CODE_ENUM eReplaceFirst(CATEGORY_OBJECT hCategory, KRA_OBJECT hChannel)
{
    struct REPLACE_STRUCT
    {
        int16_t n16ChannelId;         // the channel that takes the first entry
        KRA_RETURN_CODE_ENUM eResult; // what the edit answered
    } sReplace = {CHANNEL_n16ChannelId(hChannel), CAL_RESULT_ERROR};
    if (sReplace.n16ChannelId == AUDIO_ID_NONE)
    {
        // The edit names channels by id; without one it would leave a reserved slot.
        return CAL_RESULT_ERROR;
    }
    const KRA_RETURN_CODE_ENUM eWalk = CATEGORY_eIterate(
        hCategory,
        [](CATEGORY_OBJECT hAt, uint16_t /*un16Index*/, KRA_OBJECT /*hEntry*/, void* pvArgument) -> int16_t
        {
            REPLACE_STRUCT* psReplace = static_cast<REPLACE_STRUCT*>(pvArgument);
            psReplace->eResult = CATEGORY_eReplaceCurrent(hAt, psReplace->n16ChannelId);
            // Stops after one visit, which is what limits the edit to the first entry.
            return 0;
        },
        &sReplace);
    // A failed walk answers with its own code. If the walk succeeds without visiting an entry, the
    // preset CAL_RESULT_ERROR is returned, so success means that the edit itself was done.
    return (eWalk == KRA_RETURN_CODE_SUCCESS) ? sReplace.eResult : eWalk;
}

// Puts the alert's channel into the list's category in the way its flags ask for. It serves both
// vCemlCallback and the client's CAL_ALERT_eAddToCategory; the from-library flag tells them apart.
// The caller holds the list's lock.
KRA_RETURN_CODE_ENUM eAddToCategory(ALERT_STRUCT* psAlert, uint8_t un8FromLibrary)
{
    CAL_STRUCT* psCal = psAlert->psContent->psCal;
    CATEGORY_OBJECT hCategory = hCategoryOf(psCal);
    if ((hCategory == nullptr) || (psAlert->hChannel == nullptr))
    {
        return CAL_RESULT_ERROR;
    }
    // A client's request (flag 0) for a channel already there is refused as a duplicate. The
    // library's own call skips this test, because vCemlCallback has already weighed the channel's
    // presence against CAL_CATEGORY_NEW_ONLY.
    if ((un8FromLibrary == 0) && bInCategory(hCategory, psAlert->hChannel))
    {
        return CAL_RESULT_DUPLICATE;
    }
    // An empty category has no first entry to replace, so there the replacing mode appends as
    // well. With CAL_CATEGORY_REPLACE_FIRST the first alert thus fills the slot and later ones
    // take it over.
    if (((psCal->un32CategoryFlags & CAL_CATEGORY_APPEND) != 0) || (CATEGORY_un16NumEntries(hCategory) == 0))
    {
        return CATEGORY_eAppend(hCategory, psAlert->hChannel);
    }
    if ((psCal->un32CategoryFlags & CAL_CATEGORY_REPLACE_FIRST) != 0)
    {
        return eReplaceFirst(hCategory, psAlert->hChannel);
    }
    // Flags accepted by CAL_eSetCategory contain exactly one of append and replace first, so with
    // them one of the branches above has returned.
    return CAL_RESULT_ERROR;
}

// The list has no category any more; one it made leaves the channel cache.
void vDropCategory(CAL_STRUCT* psCal)
{
    // This must precede the reset below, which wipes the id that the removal needs. A category the
    // client supplied stays in the cache with the channels it has.
    if (psCal->un8CategoryCreated != 0)
    {
        CCACHE_vRemoveCategory(DECODER_hCCache(psCal->hDecoder), psCal->n16CategoryId);
    }
    psCal->n16CategoryId = CAL_CATEGORY_NONE;
    psCal->un32CategoryFlags = 0;
    psCal->un8CategoryCreated = 0;
}

bool bIsTuned(const CAL_STRUCT* psCal, KRA_OBJECT hChannel)
{
    const int16_t n16Tuned = DECODER_n16TunedChannelId(psCal->hDecoder);
    // Without a tuned channel the answer is false, even for a channel whose own id is
    // AUDIO_ID_NONE; a plain comparison would call the two equal.
    return (n16Tuned != AUDIO_ID_NONE) && (CHANNEL_n16ChannelId(hChannel) == n16Tuned);
}

// ---------------------------------------------------------------------------------------------
// Alerts and contents
// ---------------------------------------------------------------------------------------------

ALERT_STRUCT* psFindAlert(CONTENT_STRUCT* psContent, KRA_OBJECT hChannel)
{
    // A null channel matches nothing, not even an alert that was stored with a null channel.
    if (hChannel == nullptr)
    {
        return nullptr;
    }
    void* pvData = nullptr;
    for (OSAL_LL_ENTRY_OBJECT hAt = OSAL_hLinkedListFirst(psContent->hAlerts, &pvData); hAt != nullptr;
         hAt = OSAL_hLinkedListNext(hAt, &pvData))
    {
        ALERT_STRUCT* psAlert = static_cast<ALERT_STRUCT*>(pvData);
        // The first match is enough: vCemlCallback makes an alert only after this search found
        // none, so a content has at most one alert per channel.
        if (psAlert->hChannel == hChannel)
        {
            return psAlert;
        }
    }
    return nullptr;
}

// Whether a content of the list other than psExcept alerts on the channel.
bool bOtherAlerts(CAL_STRUCT* psCal, const CONTENT_STRUCT* psExcept, KRA_OBJECT hChannel)
{
    struct OTHER_STRUCT
    {
        const CONTENT_STRUCT* psExcept; // the content whose alert goes
        KRA_OBJECT hChannel;            // its channel
        bool bFound;                    // another content alerts on it
    } sOther = {psExcept, hChannel, false};
    (void)CEML_eIterateContents(
        psCal->hCeml,
        [](CEML_OBJECT, CID_OBJECT, void* pvContent, uint32_t, void* pvArgument) -> BOOLEAN
        {
            OTHER_STRUCT* psOther = static_cast<OTHER_STRUCT*>(pvArgument);
            CONTENT_STRUCT* psContent = psContentOf(pvContent);
            if ((psContent != nullptr) && (psContent != psOther->psExcept) &&
                (psFindAlert(psContent, psOther->hChannel) != nullptr))
            {
                psOther->bFound = true;
                // One other content is enough to keep the channel, so the walk ends here.
                return FALSE;
            }
            return TRUE;
        },
        &sOther);
    return sOther.bFound;
}

// The alert leaves its content (an alerting content without alerts becomes idle) and drops its
// channel; the category loses the channel when no other content alerts on it.
void vReleaseAlert(ALERT_STRUCT* psAlert)
{
    CONTENT_STRUCT* psContent = psAlert->psContent;
    if (psContent == nullptr)
    {
        return; // the reusable alert, already released by a nested event
    }
    CAL_STRUCT* psCal = psContent->psCal;
    // Only a listed alert has an entry. The reusable one skips this block, so releasing it changes
    // neither the alert list nor the content's state.
    if (psAlert->hEntry != nullptr)
    {
        (void)OSAL_eLinkedListRemove(psAlert->hEntry);
        psAlert->hEntry = nullptr;
        uint32_t un32Left = 0;
        (void)OSAL_eLinkedListItems(psContent->hAlerts, &un32Left);
        // Only ALERTING falls back to IDLE. A disabled content whose last alert ends keeps
        // CAL_ALERT_STATE_DISABLED until CAL_CONTENT_eEnable.
        if ((un32Left == 0) && (psContent->un32AlertState == CAL_ALERT_STATE_ALERTING))
        {
            psContent->un32AlertState = CAL_ALERT_STATE_IDLE;
        }
    }
    const KRA_OBJECT hChannel = psAlert->hChannel;
    vDropHold(psAlert);
    CATEGORY_OBJECT hCategory = hCategoryOf(psCal);
    // Example: contents A and B both alert on channel 5. When A's alert ends, bOtherAlerts finds
    // B's and the channel stays; when B's ends, no other is left and the channel is taken out.
    // With CAL_CATEGORY_FIXED releases leave the category alone.
    if ((hChannel != nullptr) && (hCategory != nullptr) &&
        ((psCal->un32CategoryFlags & CAL_CATEGORY_FIXED) == 0) && !bOtherAlerts(psCal, psContent, hChannel))
    {
        vRemoveFromCategory(hCategory, hChannel);
    }
    if (psAlert == psCal->psReusable)
    {
        // The reusable alert is emptied and kept for the next event. The null content is also what
        // the test at the top recognises when an outer call releases it a second time.
        psAlert->hChannel = nullptr;
        psAlert->psContent = nullptr;
        return;
    }
    psAlert->un32Kind = 0;
    KRAO_vDestroy(psAlert);
}

ALERT_STRUCT* psNewAlert(CONTENT_STRUCT* psContent, KRA_OBJECT hChannel)
{
    ALERT_STRUCT* psAlert =
        static_cast<ALERT_STRUCT*>(KRAO_hCreate(kacAlertName, sizeof(ALERT_STRUCT), psContent->psCal, 0));
    if (psAlert == nullptr)
    {
        return nullptr;
    }
    psAlert->un32Kind = kun32AlertKind;
    psAlert->psContent = psContent;
    // The entry handle goes into the alert, so vReleaseAlert can unlink it without a search. If
    // adding fails, no channel is held and the state is unchanged, so destroying the object undoes
    // everything.
    if (OSAL_eLinkedListAdd(psContent->hAlerts, &psAlert->hEntry, psAlert) != OSAL_SUCCESS)
    {
        psAlert->un32Kind = 0;
        KRAO_vDestroy(psAlert);
        return nullptr;
    }
    // Taken after the list has accepted the alert, so the failure path above has no reference to
    // give back.
    vHold(psAlert, hChannel);
    if (psContent->un32AlertState == CAL_ALERT_STATE_IDLE)
    {
        psContent->un32AlertState = CAL_ALERT_STATE_ALERTING;
    }
    return psAlert;
}

// Texts freed, alerts released, the content freed.
void vDestroyContent(CONTENT_STRUCT* psContent)
{
    CAL_STRUCT* psCal = psContent->psCal;
    // The walk that visits this content may still be running. A pointer left here could later
    // equal a new content at the same address, and eOnRegistration would then act on the wrong
    // registration.
    if (psCal->psCurrent == psContent)
    {
        psCal->psCurrent = nullptr;
    }
    // Null when CAL_eRegisterContent failed to create the list; the texts below are tested for the
    // same reason, so a half-built content can be passed in.
    if (psContent->hAlerts != nullptr)
    {
        void* pvData = nullptr;
        // Asks for the first entry again on each round, because vReleaseAlert unlinks and frees
        // the one just read. The loop ends because each release shortens the list.
        while (OSAL_hLinkedListFirst(psContent->hAlerts, &pvData) != nullptr)
        {
            vReleaseAlert(static_cast<ALERT_STRUCT*>(pvData));
        }
        (void)OSAL_eLinkedListDelete(psContent->hAlerts);
    }
    if (psContent->hArtist != nullptr)
    {
        STRING_vDestroyInternal(psContent->hArtist);
    }
    if (psContent->hTitle != nullptr)
    {
        STRING_vDestroyInternal(psContent->hTitle);
    }
    psContent->un32Kind = 0;
    KRAO_vDestroy(psContent);
}

// The event list's callback, with the list (and so the content) locked.
void vCemlCallback(CEML_OBJECT hCeml, KRA_OBJECT hChannel, void* pvContent, uint32_t un32Events, void* pvUser)
{
    // Runs for each content event in this order: find or make the alert, update the category, call
    // the client, release what has ended, destroy a removed content, drop the event. The order
    // matters, since the client reads the alert and content during its call and both may be gone
    // afterwards.
    CAL_STRUCT* psCal = psListOf(pvUser);
    CONTENT_STRUCT* psContent = psContentOf(pvContent);
    if ((psCal == nullptr) || (psContent == nullptr))
    {
        return;
    }
    CalLock tLock(psCal);
    if (!tLock.bHeld())
    {
        return;
    }
    const bool bRemoval = (un32Events & CAL_EVENT_REMOVED) != 0;
    const bool bEnd = (un32Events & CAL_EVENT_ENDED) != 0;
    const bool bStart = (un32Events & CAL_EVENT_STARTED) != 0;
    // Both switches must be on for starts and ends to be reported. Removals ignore them, since the
    // client has to learn that its content handle goes.
    const bool bEnabled = (psContent->un8Enabled != 0) && (psCal->un8Enabled != 0);
    const bool bReportEnds = (psContent->un32Flags & CAL_CONTENT_ENDS) != 0;
    const bool bReportStarts = (psContent->un32Flags & CAL_CONTENT_STARTS) != 0;

    ALERT_STRUCT* psAlert = psFindAlert(psContent, hChannel);
    if (psAlert == nullptr)
    {
        // Without an alert on the channel, a removal or a reported end borrows the reusable alert,
        // so that the client still gets a channel and a content. A start gets a listed alert of
        // its own, which lives until its end. With start and end in one event and ends reported,
        // the reusable alert is chosen.
        if ((bEnabled || bRemoval) && ((bEnd && bReportEnds) || bRemoval))
        {
            psAlert = psCal->psReusable;
            psAlert->psContent = psContent;
            vHold(psAlert, hChannel);
        }
        else if (bEnabled && bStart && bReportStarts)
        {
            psAlert = psNewAlert(psContent, hChannel);
        }
        // Nothing to report, for example a disabled content, an unreported end on a channel
        // without alert, or an alert that could not be made. The event is dropped whatever
        // un8KeepEvents says, as the client will not hear of it.
        if (psAlert == nullptr)
        {
            (void)CEML_eRemoveCurrentEvent(hCeml);
            return;
        }
    }

    CATEGORY_OBJECT hCategory = hCategoryOf(psCal);
    const uint32_t un32Category = psCal->un32CategoryFlags;
    // The comparison is exact, so an event that carries an end or a removal besides its start does
    // not add the channel. A channel already in the category passes only without
    // CAL_CATEGORY_NEW_ONLY.
    if (bEnabled && (hCategory != nullptr) && ((un32Category & CAL_CATEGORY_FIXED) == 0) &&
        (un32Events == CAL_EVENT_STARTED) &&
        (!bInCategory(hCategory, hChannel) || ((un32Category & CAL_CATEGORY_NEW_ONLY) == 0)))
    {
        const bool bTuned = bIsTuned(psCal, hChannel);
        // The two flags choose separately for the tuned channel and for the others. With only
        // CAL_CATEGORY_NOT_TUNED a start on the tuned channel adds nothing; with neither flag no
        // start adds by itself, and the client can still call CAL_ALERT_eAddToCategory.
        if ((bTuned && ((un32Category & CAL_CATEGORY_TUNED) != 0)) ||
            (!bTuned && ((un32Category & CAL_CATEGORY_NOT_TUNED) != 0)))
        {
            (void)eAddToCategory(psAlert, kun8FromLibrary);
        }
    }

    const bool bCalled = bRemoval || (bEnabled && ((bEnd && bReportEnds) || (bStart && bReportStarts)));
    if (bCalled)
    {
        // The category is already up to date when the client is called. The list's lock is held,
        // and the client may remove this very content, so psContent and a listed psAlert must not
        // be read until the check below has passed.
        psCal->tnCallback(psCal, psAlert, un32Events, psCal->pvUser);
        // The pointer is only tested for validity here, which is allowed for a freed content.
        if (psContentOf(psContent) == nullptr)
        {
            // The client removed the content meanwhile: its alerts went with it.
            if (psAlert == psCal->psReusable)
            {
                // The nested removal may have emptied the reusable alert already; un8Held is then
                // 0 and this does nothing. A listed alert is not touched, because it was freed
                // with the content.
                vDropHold(psAlert);
                psAlert->hChannel = nullptr;
                psAlert->psContent = nullptr;
            }
            if (psCal->un8KeepEvents != 0)
            {
                (void)CEML_eRemoveCurrentEvent(hCeml);
            }
            return;
        }
    }
    // An end releases a listed alert even if it was not reported or the content is disabled.
    // Example: a start lists an alert for channel 5 and leaves it there; the later end on channel
    // 5 finds it, reports it if asked, and frees it here.
    if ((psAlert == psCal->psReusable) || bEnd)
    {
        vReleaseAlert(psAlert);
    }
    // A removal without an end bit may leave alerts listed, the one just reported included;
    // vDestroyContent releases them all.
    if (bRemoval)
    {
        vDestroyContent(psContent);
    }
    // An event the client was not told of goes at once. One it was told of stays only with
    // un8KeepEvents 0, until CAL_hNextAlert or CAL_vDropEvent takes it.
    if (!bCalled || (psCal->un8KeepEvents != 0))
    {
        // A client that dropped the event already makes this a no-op (20).
        (void)CEML_eRemoveCurrentEvent(hCeml);
    }
}

// Runs the operation on the content's registration in the event list: directly when a walk over
// the contents visits it, else from a one-content walk.
template <typename OPERATION>
KRA_RETURN_CODE_ENUM eOnRegistration(CAL_CONTENT_OBJECT hContent, OPERATION tOperation)
{
    if (hContent == nullptr)
    {
        return CAL_RESULT_BAD_ARGUMENT;
    }
    CONTENT_STRUCT* psContent = psContentOf(hContent);
    CAL_STRUCT* psCal = (psContent != nullptr) ? psListOf(psContent->psCal) : nullptr;
    if (psCal == nullptr)
    {
        return CAL_RESULT_ERROR;
    }
    CalLock tLock(psCal);
    if (!tLock.bHeld())
    {
        return CAL_RESULT_ERROR;
    }
    // The event list already stands on this content, so its "current" calls work directly. This is
    // the case when a client's walk function uses the content it was handed.
    if (psCal->psCurrent == psContent)
    {
        return tOperation(psCal->hCeml);
    }
    struct VISIT_STRUCT
    {
        CONTENT_STRUCT* psContent;    // the content named
        OPERATION* ptOperation;       // what to do on its registration
        KRA_RETURN_CODE_ENUM eResult; // its result; 41 until it was found
    } sVisit = {psContent, &tOperation, CAL_RESULT_ERROR};
    (void)CEML_eIterateContents(
        psCal->hCeml,
        [](CEML_OBJECT hCeml, CID_OBJECT, void* pvContent, uint32_t, void* pvArgument) -> BOOLEAN
        {
            VISIT_STRUCT* psVisit = static_cast<VISIT_STRUCT*>(pvArgument);
            // Compares addresses without reading the content, so other contents need no validity
            // check.
            if (pvContent != psVisit->psContent)
            {
                return TRUE;
            }
            // The operations use the event list's "current" calls, which need the walk to stand on
            // the registration. The walk ends right after, as the operation may have removed it.
            psVisit->eResult = (*psVisit->ptOperation)(hCeml);
            return FALSE;
        },
        &sVisit);
    return sVisit.eResult;
}

// Reads a field of a valid content under its lock.
template <typename VALUE, typename READ> VALUE tRead(CAL_CONTENT_OBJECT hContent, VALUE tInvalid, READ tRead)
{
    // Gives the same tInvalid for a stale content and for a lock that was not obtained.
    // CAL_CONTENT_eEnable and CAL_CONTENT_eDisable also use it to write, which works because the
    // function gets the content non-const.
    CONTENT_STRUCT* psContent = psContentOf(hContent);
    if (psContent == nullptr)
    {
        return tInvalid;
    }
    CalLock tLock(psListOf(psContent->psCal));
    return tLock.bHeld() ? tRead(psContent) : tInvalid;
}

// The alert and its list for an alert operation; null for a stale alert (or the reusable alert
// outside the call it was handed out in).
ALERT_STRUCT* psLiveAlert(CAL_ALERT_OBJECT hAlert, CAL_STRUCT** ppsCal)
{
    ALERT_STRUCT* psAlert = psAlertOf(hAlert);
    // Checks the whole chain from alert to content to list, because a client may keep the alert
    // longer than any of them. A null result leaves *ppsCal null too, so the CalLock the callers
    // then build is simply not held.
    CONTENT_STRUCT* psContent = (psAlert != nullptr) ? psContentOf(psAlert->psContent) : nullptr;
    *ppsCal = (psContent != nullptr) ? psListOf(psContent->psCal) : nullptr;
    return (*ppsCal != nullptr) ? psAlert : nullptr;
}

// Runs the operation on a valid list under its lock; tFailed otherwise.
template <typename VALUE, typename OPERATION>
VALUE tOnList(CAL_OBJECT hCal, VALUE tFailed, OPERATION tOperation)
{
    CAL_STRUCT* psCal = psListOf(hCal);
    CalLock tLock(psCal);
    return tLock.bHeld() ? tOperation(psCal) : tFailed;
}

KRA_RETURN_CODE_ENUM eSetEnabled(CAL_OBJECT hCal, uint8_t un8Enabled)
{
    return tOnList(hCal, CAL_RESULT_ERROR,
                   [un8Enabled](CAL_STRUCT* psCal)
                   {
                       // Alerts already listed are left alone. While the list is off, their ends
                       // still reach vCemlCallback and release them without a report.
                       psCal->un8Enabled = un8Enabled;
                       return CAL_RESULT_SUCCESS;
                   });
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The list
// ---------------------------------------------------------------------------------------------

CAL_OBJECT CAL_hCreate(KRA_OBJECT hDecoder, CAL_CALLBACK tnCallback, void* pvUser, uint8_t un8KeepEvents)
{
    if ((KRAO_bValid(hDecoder) != TRUE) || (tnCallback == nullptr))
    {
        return nullptr;
    }
    char acName[kNameSize];
    (void)std::snprintf(acName, sizeof(acName), "CAL:Obj:%u", gun32Lists.fetch_add(1) + 1);
    CAL_STRUCT* psCal = static_cast<CAL_STRUCT*>(KRAO_hCreate(acName, sizeof(CAL_STRUCT), hDecoder, 0));
    if (psCal == nullptr)
    {
        return nullptr;
    }
    // Set before anything can fail, because CAL_vDestroy refuses an object without its kind word
    // and the failure path below would then free nothing.
    psCal->un32Kind = kun32CalKind;
    psCal->hDecoder = hDecoder;
    psCal->tnCallback = tnCallback;
    psCal->pvUser = pvUser;
    psCal->n16CategoryId = CAL_CATEGORY_NONE;
    psCal->un8Enabled = 1;
    psCal->un8KeepEvents = un8KeepEvents;
    psCal->psReusable =
        static_cast<ALERT_STRUCT*>(KRAO_hCreate(kacAlertName, sizeof(ALERT_STRUCT), psCal, 0));
    if (psCal->psReusable != nullptr)
    {
        psCal->psReusable->un32Kind = kun32AlertKind;
        // Created last, because its callback uses the list's callback, user value and reusable
        // alert.
        psCal->hCeml = CEML_hCreate(hDecoder, 0, vCemlCallback, psCal);
    }
    // Also catches a failed reusable alert: hCeml was then not assigned, and the test counts on a
    // new object body being zeroed.
    if (psCal->hCeml == nullptr)
    {
        CAL_vDestroy(psCal);
        return nullptr;
    }
    return psCal;
}

CAL_OBJECT CAL_hCreate(KRA_OBJECT hDecoder, CAL_CALLBACK tnCallback, void* pvUser)
{
    // With 1 an event is dropped as soon as the callback returns, so CAL_hNextAlert has nothing to
    // fetch for it.
    return CAL_hCreate(hDecoder, tnCallback, pvUser, 1);
}

void CAL_vDestroy(CAL_OBJECT hCal)
{
    CAL_STRUCT* psCal = psListOf(hCal);
    if (psCal == nullptr)
    {
        return;
    }
    {
        CalLock tLock(psCal);
        if (!tLock.bHeld())
        {
            return;
        }
        // Must come first: the removals it sets off still use the reusable alert, the category and
        // the client's callback, which are taken down below. It is null when CAL_hCreate failed
        // halfway.
        if (psCal->hCeml != nullptr)
        {
            // Every registration reports its removal: the contents go with their alerts, each
            // taking its channel out of the category. Blocked meanwhile, the category's listeners
            // hear the outcome once instead of every step. The category is validated again at the
            // unblock, since a client told of a removal may have removed it.
            CATEGORY_OBJECT hCategory = hCategoryOf(psCal);
            if (hCategory != nullptr)
            {
                CATEGORY_vBlockNotifications(hCategory);
            }
            CEML_vDestroy(psCal->hCeml);
            psCal->hCeml = nullptr;
            if (hCategory != nullptr)
            {
                CATEGORY_vUnblockNotifications(hCategory);
            }
        }
        if (psCal->psReusable != nullptr)
        {
            vDropHold(psCal->psReusable);
            psCal->psReusable->un32Kind = 0;
            KRAO_vDestroy(psCal->psReusable);
            psCal->psReusable = nullptr;
        }
        vDropCategory(psCal);
        // From here on the client's handle is refused. The object itself is freed after the block,
        // since the destructor of tLock still unlocks through psCal.
        psCal->un32Kind = 0;
    }
    KRAO_vDestroy(psCal);
}

KRA_RETURN_CODE_ENUM CAL_eRegisterContent(CAL_OBJECT hCal, CID_OBJECT hCid, void* pvItem, uint32_t un32Flags,
                                          STRING_OBJECT hArtist, STRING_OBJECT hTitle,
                                          CAL_CONTENT_OBJECT* phContent)
{
    if (phContent == nullptr)
    {
        return CAL_RESULT_BAD_ARGUMENT;
    }
    *phContent = nullptr;
    if (hCid == nullptr)
    {
        return CAL_RESULT_BAD_ARGUMENT;
    }
    CAL_STRUCT* psCal = psListOf(hCal);
    CalLock tLock(psCal);
    if (!tLock.bHeld())
    {
        return CAL_RESULT_ERROR;
    }
    CONTENT_STRUCT* psContent =
        static_cast<CONTENT_STRUCT*>(KRAO_hCreate(kacContentName, sizeof(CONTENT_STRUCT), psCal, 0));
    if (psContent == nullptr)
    {
        return CAL_RESULT_ERROR;
    }
    psContent->un32Kind = kun32ContentKind;
    psContent->psCal = psCal;
    psContent->un32AlertState = CAL_ALERT_STATE_IDLE;
    psContent->un8Enabled = 1;
    psContent->pvItem = pvItem;
    // The client's flags are kept as given, without the ends bit added at the registration below.
    // Registered with CAL_CONTENT_STARTS alone, the content is monitored for ends too, but
    // vCemlCallback finds no ends flag here and releases the alert silently.
    psContent->un32Flags = un32Flags;
    // From here each step runs only if the one before succeeded, so one test below cleans up after
    // any of them.
    bool bMade = OSAL_eLinkedListCreate(&psContent->hAlerts, kacAlertListName, nullptr,
                                        OSAL_LL_OPTION_LINEAR) == OSAL_SUCCESS;
    if (bMade && (hArtist != nullptr))
    {
        // The content owns copies, so the caller's strings may go after this call.
        psContent->hArtist = STRING_hDuplicateChild(psContent, hArtist);
        bMade = psContent->hArtist != nullptr;
    }
    if (bMade && (hTitle != nullptr))
    {
        psContent->hTitle = STRING_hDuplicateChild(psContent, hTitle);
        bMade = psContent->hTitle != nullptr;
    }
    if (!bMade)
    {
        vDestroyContent(psContent);
        return CAL_RESULT_ERROR;
    }
    // Ends are always monitored: they release the alerts.
    const KRA_RETURN_CODE_ENUM eResult =
        CEML_eRegister(psCal->hCeml, hCid, psContent, un32Flags | CAL_CONTENT_ENDS);
    if (eResult != CEML_RESULT_SUCCESS)
    {
        // Never registered: the list was not told, so the content is freed here only.
        vDestroyContent(psContent);
        return eResult;
    }
    // A once-content checked at registration may have come and gone already.
    *phContent = (psContentOf(psContent) != nullptr) ? psContent : nullptr;
    // Success can therefore come with a null *phContent, and callers must test the handle before
    // using it.
    return CAL_RESULT_SUCCESS;
}

KRA_RETURN_CODE_ENUM CAL_eIterateContents(CAL_OBJECT hCal, CAL_CONTENT_FUNCTION tnFunction, void* pvArgument)
{
    if (tnFunction == nullptr)
    {
        return CAL_RESULT_BAD_ARGUMENT;
    }
    CAL_STRUCT* psCal = psListOf(hCal);
    CalLock tLock(psCal);
    if (!tLock.bHeld())
    {
        return CAL_RESULT_ERROR;
    }
    struct WALK_STRUCT
    {
        CAL_STRUCT* psCal;               // the list
        CAL_CONTENT_FUNCTION tnFunction; // the client's function
        void* pvArgument;                // its argument
    } sWalk = {psCal, tnFunction, pvArgument};
    const KRA_RETURN_CODE_ENUM eResult = CEML_eIterateContents(
        psCal->hCeml,
        [](CEML_OBJECT, CID_OBJECT, void* pvContent, uint32_t, void* pvArg) -> BOOLEAN
        {
            WALK_STRUCT* psWalk = static_cast<WALK_STRUCT*>(pvArg);
            CONTENT_STRUCT* psContent = psContentOf(pvContent);
            // A content that is no longer valid is passed over and the walk goes on.
            if (psContent == nullptr)
            {
                return TRUE;
            }
            // Remembered because a client's function may start another walk inside this one;
            // without it the outer walk would lose its content and the direct way in
            // eOnRegistration.
            CONTENT_STRUCT* psOuter = psWalk->psCal->psCurrent;
            psWalk->psCal->psCurrent = psContent;
            const BOOLEAN bMore = psWalk->tnFunction(psContent, psWalk->pvArgument);
            // The inner call may have removed the outer content, so it is restored only if it is
            // still valid. With no outer walk psOuter is null and null is put back.
            psWalk->psCal->psCurrent = (psContentOf(psOuter) != nullptr) ? psOuter : nullptr;
            return bMore;
        },
        &sWalk);
    return (eResult == CEML_RESULT_SUCCESS) ? CAL_RESULT_SUCCESS : CAL_RESULT_ERROR;
}

BOOLEAN CAL_bEnabled(CAL_OBJECT hCal)
{
    return tOnList(hCal, static_cast<BOOLEAN>(FALSE),
                   [](const CAL_STRUCT* psCal)
                   { return static_cast<BOOLEAN>((psCal->un8Enabled != 0) ? TRUE : FALSE); });
}

KRA_RETURN_CODE_ENUM CAL_eEnable(CAL_OBJECT hCal)
{
    return eSetEnabled(hCal, 1);
}

KRA_RETURN_CODE_ENUM CAL_eDisable(CAL_OBJECT hCal)
{
    return eSetEnabled(hCal, 0);
}

uint32_t CAL_un32Contents(CAL_OBJECT hCal)
{
    // An invalid list also answers 0, the same as a list without contents.
    return tOnList(hCal, uint32_t{0},
                   [](const CAL_STRUCT* psCal) { return CEML_un32Contents(psCal->hCeml); });
}

BOOLEAN CAL_bIsRegistered(CAL_OBJECT hCal, CID_OBJECT hCid)
{
    CAL_STRUCT* psCal = psListOf(hCal);
    CalLock tLock(psCal);
    if (!tLock.bHeld() || (hCid == nullptr))
    {
        return FALSE;
    }
    struct FIND_STRUCT
    {
        CID_OBJECT hCid; // the identifier looked for
        bool bFound;     // an equal one is registered
    } sFind = {hCid, false};
    (void)CEML_eIterateContents(
        psCal->hCeml,
        [](CEML_OBJECT, CID_OBJECT hAt, void*, uint32_t, void* pvArgument) -> BOOLEAN
        {
            FIND_STRUCT* psFind = static_cast<FIND_STRUCT*>(pvArgument);
            // CID_n16Equal answers 0 for equal identifiers, hence the comparison with 0. The walk
            // stops at the first equal one.
            psFind->bFound = CID_n16Equal(hAt, psFind->hCid) == 0;
            return psFind->bFound ? FALSE : TRUE;
        },
        &sFind);
    return sFind.bFound ? TRUE : FALSE;
}

KRA_RETURN_CODE_ENUM CAL_eRemoveAll(CAL_OBJECT hCal)
{
    return tOnList(hCal, CAL_RESULT_ERROR,
                   [](const CAL_STRUCT* psCal) {
                       // The contents are not freed here; each goes when its removal event reaches
                       // vCemlCallback.
                       return (CEML_eRemoveAll(psCal->hCeml) == CEML_RESULT_SUCCESS) ? CAL_RESULT_SUCCESS
                                                                                     : CAL_RESULT_ERROR;
                   });
}

int16_t CAL_n16CategoryId(CAL_OBJECT hCal)
{
    return tOnList(hCal, CAL_CATEGORY_NONE, [](const CAL_STRUCT* psCal) { return psCal->n16CategoryId; });
}

KRA_RETURN_CODE_ENUM CAL_eSetCategory(CAL_OBJECT hCal, int16_t n16CategoryId, uint32_t un32Flags,
                                      const char* pacLongName, const char* pacShortName)
{
    const bool bReplace = (un32Flags & CAL_CATEGORY_REPLACE_FIRST) != 0;
    const bool bAppend = (un32Flags & CAL_CATEGORY_APPEND) != 0;
    // The second test refuses flags with both ways of adding and flags with neither, since
    // eAddToCategory needs exactly one.
    if ((un32Flags >= CAL_CATEGORY_FLAGS_LIMIT) || (bReplace == bAppend))
    {
        return CAL_RESULT_BAD_FLAGS;
    }
    CAL_STRUCT* psCal = psListOf(hCal);
    CalLock tLock(psCal);
    // A list has one category at a time; CAL_eClearCategory must be called before another is set.
    // The lock test comes first because psCal is null for an invalid list.
    if (!tLock.bHeld() || (psCal->n16CategoryId != CAL_CATEGORY_NONE))
    {
        return CAL_RESULT_ERROR;
    }
    KRA_OBJECT hCache = DECODER_hCCache(psCal->hDecoder);
    uint8_t un8Created = 0;
    if (n16CategoryId == CAL_CATEGORY_CREATE)
    {
        n16CategoryId =
            CCACHE_n16AddUserCategory(hCache, CATEGORY_KIND_USER, pacLongName, pacShortName, 0, FALSE, FALSE);
        if (n16CategoryId == AUDIO_ID_NONE)
        {
            return CAL_RESULT_ERROR;
        }
        // Marks the category as the list's own, so vDropCategory removes it from the cache later.
        un8Created = 1;
    }
    else
    {
        CATEGORY_OBJECT hCategory = CCACHE_hCategory(hCache, n16CategoryId);
        // The client's own category must exist already and must not be a broadcast one, whose
        // entries the list would otherwise change.
        if ((hCategory == nullptr) || (CATEGORY_un8Kind(hCategory) == CATEGORY_KIND_BROADCAST))
        {
            return CAL_RESULT_ERROR;
        }
    }
    // Written after all checks, so a refused call leaves the list without a category.
    psCal->n16CategoryId = n16CategoryId;
    psCal->un32CategoryFlags = un32Flags;
    psCal->un8CategoryCreated = un8Created;
    return CAL_RESULT_SUCCESS;
}

KRA_RETURN_CODE_ENUM CAL_eClearCategory(CAL_OBJECT hCal)
{
    return tOnList(hCal, CAL_RESULT_ERROR,
                   [](CAL_STRUCT* psCal)
                   {
                       // Channels that alerts put into a client's category stay there, and as the
                       // list no longer knows the category, later releases do not take them out.
                       vDropCategory(psCal);
                       return CAL_RESULT_SUCCESS;
                   });
}

// Fetches reported events that stayed pending because the list was made with un8KeepEvents 0. One
// event is consumed per call even when null is returned: its content may be gone, or its alert
// already released, as after an end. Null is therefore no proof that nothing else is pending.
CAL_ALERT_OBJECT CAL_hNextAlert(CAL_OBJECT hCal)
{
    CAL_STRUCT* psCal = psListOf(hCal);
    CalLock tLock(psCal);
    if (!tLock.bHeld())
    {
        return nullptr;
    }
    struct TAKE_STRUCT
    {
        bool bTaken;         // an event was pending
        KRA_OBJECT hChannel; // its channel
        void* pvContent;     // its content (may be gone)
    } sTake = {false, nullptr, nullptr};
    (void)CEML_eIterateEvents(
        psCal->hCeml,
        [](CEML_OBJECT hCeml, KRA_OBJECT hChannel, void* pvContent, uint32_t, void* pvArgument) -> BOOLEAN
        {
            *static_cast<TAKE_STRUCT*>(pvArgument) = {true, hChannel, pvContent};
            (void)CEML_eRemoveCurrentEvent(hCeml);
            return FALSE;
        },
        &sTake);
    // The content is checked only after the event was taken, since it may have been removed while
    // the event waited.
    CONTENT_STRUCT* psContent = sTake.bTaken ? psContentOf(sTake.pvContent) : nullptr;
    if ((psContent == nullptr) || (psContent->psCal != psCal))
    {
        return nullptr;
    }
    return psFindAlert(psContent, sTake.hChannel);
}

// Called inside the client's callback, it takes out the event being reported, which would
// otherwise stay pending in a list made with un8KeepEvents 0.
void CAL_vDropEvent(CAL_OBJECT hCal)
{
    (void)tOnList(hCal, CEML_RESULT_NO_EVENT,
                  [](const CAL_STRUCT* psCal) { return CEML_eRemoveCurrentEvent(psCal->hCeml); });
}

// ---------------------------------------------------------------------------------------------
// Contents
// ---------------------------------------------------------------------------------------------

KRA_RETURN_CODE_ENUM CAL_CONTENT_eRemove(CAL_CONTENT_OBJECT hContent)
{
    // The content is freed when its removal event reaches vCemlCallback, so the handle must not be
    // used afterwards. Inside a walk or the client's callback this is allowed; both check the
    // content again after the client returns.
    return eOnRegistration(hContent, [](CEML_OBJECT hCeml) { return CEML_eRemoveCurrent(hCeml); });
}

CID_OBJECT CAL_CONTENT_hCID(CAL_CONTENT_OBJECT hContent)
{
    // Stays null when the content is stale, cannot be locked or has no registration.
    CID_OBJECT hCid = nullptr;
    (void)eOnRegistration(hContent,
                          [&hCid](CEML_OBJECT hCeml)
                          {
                              hCid = CEML_hCurrentCID(hCeml);
                              return CAL_RESULT_SUCCESS;
                          });
    return hCid;
}

KRA_RETURN_CODE_ENUM CAL_CONTENT_eCheckNow(CAL_CONTENT_OBJECT hContent)
{
    return eOnRegistration(hContent, [](CEML_OBJECT hCeml) { return CEML_eCheckCurrent(hCeml); });
}

uint32_t CAL_CONTENT_eAlertState(CAL_CONTENT_OBJECT hContent)
{
    // CAL_ALERT_STATE_INVALID stands for a stale content or a failed lock, so it can be told from
    // the real states.
    return tRead(hContent, CAL_ALERT_STATE_INVALID,
                 [](const CONTENT_STRUCT* psContent) { return psContent->un32AlertState; });
}

void* CAL_CONTENT_hUserItem(CAL_CONTENT_OBJECT hContent)
{
    // Null may mean that the item was registered as null or that the content is stale.
    return tRead(hContent, static_cast<void*>(nullptr),
                 [](const CONTENT_STRUCT* psContent) { return psContent->pvItem; });
}

uint32_t CAL_CONTENT_un32Flags(CAL_CONTENT_OBJECT hContent)
{
    return tRead(hContent, uint32_t{0}, [](const CONTENT_STRUCT* psContent) { return psContent->un32Flags; });
}

BOOLEAN CAL_CONTENT_bEnabled(CAL_CONTENT_OBJECT hContent)
{
    return tRead(hContent, static_cast<BOOLEAN>(FALSE),
                 [](const CONTENT_STRUCT* psContent)
                 { return static_cast<BOOLEAN>((psContent->un8Enabled != 0) ? TRUE : FALSE); });
}

STRING_OBJECT CAL_CONTENT_hArtistText(CAL_CONTENT_OBJECT hContent)
{
    // This is the content's own string, which vDestroyContent frees; it must not be used after the
    // content was removed. Null also means that no artist text was registered.
    return tRead(hContent, static_cast<STRING_OBJECT>(nullptr),
                 [](const CONTENT_STRUCT* psContent) { return psContent->hArtist; });
}

STRING_OBJECT CAL_CONTENT_hTitleText(CAL_CONTENT_OBJECT hContent)
{
    // Owned and freed by the content in the same way as the artist text.
    return tRead(hContent, static_cast<STRING_OBJECT>(nullptr),
                 [](const CONTENT_STRUCT* psContent) { return psContent->hTitle; });
}

KRA_RETURN_CODE_ENUM CAL_CONTENT_eEnable(CAL_CONTENT_OBJECT hContent)
{
    if (hContent == nullptr)
    {
        return CAL_RESULT_BAD_ARGUMENT;
    }
    return tRead(hContent, CAL_RESULT_ERROR,
                 [](CONTENT_STRUCT* psContent)
                 {
                     psContent->un8Enabled = 1;
                     uint32_t un32Alerts = 0;
                     (void)OSAL_eLinkedListItems(psContent->hAlerts, &un32Alerts);
                     // A content that is already enabled and has 2 alerts listed stays ALERTING. A
                     // disabled one, or an alerting one with an empty list, goes to IDLE, from
                     // which psNewAlert can raise it again.
                     if ((psContent->un32AlertState == CAL_ALERT_STATE_DISABLED) ||
                         ((psContent->un32AlertState == CAL_ALERT_STATE_ALERTING) && (un32Alerts == 0)))
                     {
                         psContent->un32AlertState = CAL_ALERT_STATE_IDLE;
                     }
                     return CAL_RESULT_SUCCESS;
                 });
}

KRA_RETURN_CODE_ENUM CAL_CONTENT_eDisable(CAL_CONTENT_OBJECT hContent)
{
    if (hContent == nullptr)
    {
        return CAL_RESULT_BAD_ARGUMENT;
    }
    return tRead(hContent, CAL_RESULT_ERROR,
                 [](CONTENT_STRUCT* psContent)
                 {
                     // Listed alerts are kept, and their ends release them without a report. The
                     // content stays registered, so its removal is still reported.
                     psContent->un8Enabled = 0;
                     psContent->un32AlertState = CAL_ALERT_STATE_DISABLED;
                     return CAL_RESULT_SUCCESS;
                 });
}

// ---------------------------------------------------------------------------------------------
// Alerts
// ---------------------------------------------------------------------------------------------

KRA_RETURN_CODE_ENUM CAL_ALERT_eAddToCategory(CAL_ALERT_OBJECT hAlert, uint8_t un8FromLibrary)
{
    CAL_STRUCT* psCal = nullptr;
    ALERT_STRUCT* psAlert = psLiveAlert(hAlert, &psCal);
    CalLock tLock(psCal);
    if ((psAlert == nullptr) || !tLock.bHeld())
    {
        return CAL_RESULT_ERROR;
    }
    // A client that passes 0 gets CAL_RESULT_DUPLICATE for a channel already in the category;
    // another value skips that test.
    return eAddToCategory(psAlert, un8FromLibrary);
}

KRA_RETURN_CODE_ENUM CAL_ALERT_eTune(CAL_ALERT_OBJECT hAlert, BOOLEAN bOverride)
{
    CAL_STRUCT* psCal = nullptr;
    ALERT_STRUCT* psAlert = psLiveAlert(hAlert, &psCal);
    KRA_OBJECT hDecoder = nullptr;
    int16_t n16ChannelId = AUDIO_ID_NONE;
    {
        // The block copies what the tuning needs and then gives back the lock it took. The alert
        // may be released as soon as the block ends, so it is not read after that.
        CalLock tLock(psCal);
        if ((psAlert == nullptr) || !tLock.bHeld() || (psAlert->hChannel == nullptr))
        {
            return CAL_RESULT_ERROR;
        }
        hDecoder = psCal->hDecoder;
        n16ChannelId = CHANNEL_n16ChannelId(psAlert->hChannel);
    }
    return DECODER_eTuneDirect(hDecoder, n16ChannelId, bOverride);
}

KRA_OBJECT CAL_ALERT_hChannel(CAL_ALERT_OBJECT hAlert)
{
    CAL_STRUCT* psCal = nullptr;
    ALERT_STRUCT* psAlert = psLiveAlert(hAlert, &psCal);
    CalLock tLock(psCal);
    // Null for a stale alert, for one without a channel, and for the reusable alert outside its
    // callback. The caller gets no reference of its own; the hold belongs to the alert and ends
    // with it.
    return ((psAlert != nullptr) && tLock.bHeld()) ? psAlert->hChannel : nullptr;
}

CAL_CONTENT_OBJECT CAL_ALERT_hContent(CAL_ALERT_OBJECT hAlert)
{
    CAL_STRUCT* psCal = nullptr;
    ALERT_STRUCT* psAlert = psLiveAlert(hAlert, &psCal);
    CalLock tLock(psCal);
    // The handle is valid as long as the content stays registered, which may be longer than the
    // alert lives.
    return ((psAlert != nullptr) && tLock.bHeld()) ? psAlert->psContent : nullptr;
}
