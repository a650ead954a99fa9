// Content monitor: registrations in identifier order, matches of content changes, the delivery of
// the queued start and end events, and the identifier slots of content descriptions.
#include "audio/monitor/cme.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "audio/audio_api.h"
#include "audio/audio_events.h"
#include "audio/ccache.h"
#include "audio/channel.h"
#include "core/kra_event.h"
#include "osal/osal_ll.h"
#include "osal/osal_timer.h"

namespace
{

constexpr const char* kacMonitorName = "CME";
constexpr const char* kacEntryName = "CME:Entry";
constexpr const char* kacMasterName = "CME:Master Content List";
constexpr const char* kacPendingName = "CME:Pending Event List";
constexpr const char* kacTimerName = "CME: Update Timer";
// Decoders with a monitor at once (one per tuner of every module).
constexpr size_t kMaxMonitors = 16;
constexpr int32_t kLockWait = -1;

// Needed ahead of its definition because helpers and the entry handling below refer to the monitor
// type.
struct CME_STRUCT;

// One registration. It can sit in the master list, in the pending list or in both. An entry in
// neither list has nobody left to release it, so whoever takes it out of its last list must call
// vReleaseEntry. An entry that has left the master list but still has an event waiting stays alive
// until vDeliver has handed that event over.
struct CME_ENTRY_STRUCT
{
    OSAL_LL_ENTRY_OBJECT hMaster; // master-list entry; null once removed
    KRA_OBJECT hChannel;          // channel of the last match
    uint32_t un32State;           // CME_STATE_* bits
    CID_OBJECT hCid;              // own copy
    uint32_t un32Flags;           // registration flags
    CME_CALLBACK tnCallback;      // the client's callback
    void* pvUser;                 // the client's user value
    uint8_t un8Pending;           // 1 while in the pending list
    uint8_t un8Silent;            // 1: removed by its client, released without final call
};

// The state of one decoder's monitor. Registering, walking, matching and delivering work on the
// lists and psCurrent under the decoder lock. un8TimerRunning is atomic because the timer task
// changes it without taking that lock.
struct CME_STRUCT
{
    OSAL_LL_OBJECT hMaster;                                  // entries in identifier order
    // Pointers into hMaster, so they go stale whenever that list changes; vFirstPositions must run
    // after each insertion or removal.
    std::array<OSAL_LL_ENTRY_OBJECT, CME_NUM_TYPES> ahFirst; // first master entry per type, or null
    OSAL_LL_OBJECT hPending;                                 // entries with events waiting
    uint8_t un8Enabled;                                      // 1: matching happens
    CME_ENTRY_STRUCT* psCurrent;                             // entry a walk visits
    // Kept per monitor so that the timer is started, stopped and deleted by the same set of calls
    // that created it, even if CME_vTimerSeamsSet changes the set later.
    const CME_TIMER_SEAMS_STRUCT* psTimers;                  // the timer calls it was made with
    OSAL_TIMER_OBJECT hTimer;                                // "CME: Update Timer"
    std::atomic<uint8_t> un8TimerRunning;                    // 1 while the timer runs
    KRAE_EVENT_STRUCT* psEvent;                              // kept event 10 {0x200}, or null
    uint8_t un8Delivering;                                   // 1 while a delivery runs
    KRA_OBJECT hDecoder;                                     // the owner
};

// The decoders that have a monitor; guarded by its mutex. The update timer's callback runs on the
// timer task and finds its monitor here by serial number, so a monitor being destroyed is never
// reached by a late expiry and waits for one already running.
struct MONITOR_SLOT_STRUCT
{
    // Cleared before psCme during destruction. From then on psFindMonitor no longer returns the
    // monitor, while the slot stays taken and can still be found by serial number.
    KRA_OBJECT hDecoder;   // the decoder; null while the monitor is being destroyed
    CME_STRUCT* psCme;     // its monitor, null for a free slot
    uintptr_t tSerial;     // the serial its timer's callback carries
    uint32_t un32Expiring; // timer callbacks using the monitor right now
};
// Held only for short table work and never while the decoder lock is being taken. Operations that
// hold the decoder lock call psFindMonitor, so the order is decoder lock first, then this mutex;
// the reverse could deadlock.
std::mutex gMonitorMutex;
std::condition_variable gMonitorIdle; // an expiry has finished with its monitor
std::array<MONITOR_SLOT_STRUCT, kMaxMonitors> gasMonitors{};
// Increased before use, so the first monitor gets 1, and a number is not handed out again when a
// slot is reused. If the monitor with serial 3 is destroyed and its slot goes to serial 4, a late
// expiry carrying 3 finds no slot.
uintptr_t gtLastSerial = 0; // guarded by gMonitorMutex
std::atomic<CME_CHANNEL_WALK> gtnChannelWalk{nullptr};
std::atomic<const CME_TIMER_SEAMS_STRUCT*> gpsTimers{&CME_OSAL_TIMERS};

// Takes gMonitorMutex itself, which is not recursive, so it must not be called with that mutex
// held. A null decoder gives null, and so does a decoder whose monitor is being destroyed.
CME_STRUCT* psFindMonitor(KRA_OBJECT hDecoder)
{
    std::lock_guard<std::mutex> tGuard(gMonitorMutex);
    for (const MONITOR_SLOT_STRUCT& sSlot : gasMonitors)
    {
        if ((sSlot.hDecoder != nullptr) && (sSlot.hDecoder == hDecoder))
        {
            return sSlot.psCme;
        }
    }
    return nullptr;
}

// The monitor of the decoder above an object (a content description sits under its channel, the
// channel under the cache, the cache under the decoder).
CME_STRUCT* psMonitorAbove(KRA_OBJECT hObject, KRA_OBJECT* phDecoder)
{
    for (KRA_OBJECT hUp = hObject; hUp != nullptr; hUp = KRAO_hParent(hUp))
    {
        CME_STRUCT* psCme = psFindMonitor(hUp);
        if (psCme != nullptr)
        {
            *phDecoder = hUp;
            return psCme;
        }
    }
    return nullptr;
}

// The decoder lock for one operation.
class DecoderLock
{
  public:
    // A failed lock is remembered instead of reported, so callers must test bHeld() before
    // touching the monitor. Visits made by CME_eIterate call operations that take this lock again
    // on the same thread, so the decoder lock has to nest.
    explicit DecoderLock(KRA_OBJECT hDecoder)
        : m_hDecoder(hDecoder), m_bHeld(KRAO_bLock(hDecoder, kLockWait) == TRUE)
    {
    }
    ~DecoderLock()
    {
        if (m_bHeld)
        {
            KRAO_vUnlock(m_hDecoder);
        }
    }
    // A copy would unlock the decoder a second time.
    DecoderLock(const DecoderLock&) = delete;
    DecoderLock& operator=(const DecoderLock&) = delete;
    bool bHeld() const { return m_bHeld; }

  private:
    KRA_OBJECT m_hDecoder;
    bool m_bHeld;
};

// Gives the master list its identifier order. vMatch depends on that order keeping all entries of
// one type next to each other.
int16_t n16CompareEntries(void* pvA, void* pvB)
{
    return CID_n16Compare(static_cast<CME_ENTRY_STRUCT*>(pvA)->hCid,
                          static_cast<CME_ENTRY_STRUCT*>(pvB)->hCid);
}

bool bFlagsValid(uint32_t un32Flags)
{
    if (un32Flags >= CME_FLAGS_LIMIT)
    {
        return false;
    }
    const bool bKeep = (un32Flags & CME_FLAG_KEEP) != 0;
    const bool bOnce = (un32Flags & CME_FLAG_ONCE) != 0;
    // Exactly one of the two must be set: a registration with both or with neither is refused. The
    // remaining flags may be combined freely.
    return bKeep != bOnce;
}

// A check reports what it finds as a start, and bApplyStart ignores entries without
// CME_FLAG_STARTS, so asking for a check implies asking for starts.
uint32_t un32NormalFlags(uint32_t un32Flags)
{
    return ((un32Flags & CME_FLAG_CHECK) != 0) ? (un32Flags | CME_FLAG_STARTS) : un32Flags;
}

// Finds the first master entry of every type 0..12 in one pass over the list; types 13 and up
// index nothing.
void vFirstPositions(CME_STRUCT* psCme)
{
    // Rebuilt from scratch, so types that no longer have an entry return to null. With entries of
    // types 2, 2 and 5, index 2 points at the first entry, index 5 at the third and the others
    // stay null.
    psCme->ahFirst.fill(nullptr);
    void* pvData = nullptr;
    for (OSAL_LL_ENTRY_OBJECT hAt = OSAL_hLinkedListFirst(psCme->hMaster, &pvData); hAt != nullptr;
         hAt = OSAL_hLinkedListNext(hAt, &pvData))
    {
        const uint32_t eType = static_cast<uint32_t>(CID_eType(static_cast<CME_ENTRY_STRUCT*>(pvData)->hCid));
        if ((eType < CME_NUM_TYPES) && (psCme->ahFirst[eType] == nullptr))
        {
            psCme->ahFirst[eType] = hAt;
        }
    }
}

// Adds the entry at its sorted place and renews the type index. On failure hMaster is null, the
// index has not been renewed and the entry still belongs to the caller.
bool bInsert(CME_STRUCT* psCme, CME_ENTRY_STRUCT* psEntry)
{
    psEntry->hMaster = nullptr;
    if (OSAL_eLinkedListAdd(psCme->hMaster, &psEntry->hMaster, psEntry) != OSAL_SUCCESS)
    {
        psEntry->hMaster = nullptr;
        return false;
    }
    vFirstPositions(psCme);
    return true;
}

// The entry leaves the master list (marked removed).
void vLeaveMaster(CME_STRUCT* psCme, CME_ENTRY_STRUCT* psEntry)
{
    if (psEntry->hMaster != nullptr)
    {
        (void)OSAL_eLinkedListRemove(psEntry->hMaster);
        psEntry->hMaster = nullptr;
        vFirstPositions(psCme);
    }
    psEntry->un32State |= CME_STATE_REMOVED;
}

void vReleaseEntry(CME_ENTRY_STRUCT* psEntry)
{
    // The identifier is the entry's own duplicate, so it is released here before the memory that
    // refers to it. The entry must be out of both lists by now, since they hold plain pointers to
    // it.
    if (psEntry->hCid != nullptr)
    {
        CID_vRelease(psEntry->hCid);
        psEntry->hCid = nullptr;
    }
    KRAO_vDestroy(psEntry);
}

void vQueue(CME_STRUCT* psCme, CME_ENTRY_STRUCT* psEntry)
{
    // An entry waits at most once. A second place in the list would make the delivery handle, and
    // possibly release, the same entry twice.
    if (psEntry->un8Pending != 0)
    {
        return;
    }
    // No list handle is kept for it: the pending list is only ever emptied as a whole, so a single
    // entry never has to be taken out.
    if (OSAL_eLinkedListAdd(psCme->hPending, nullptr, psEntry) == OSAL_SUCCESS)
    {
        psEntry->un8Pending = 1;
    }
}

// The start rules for one entry on one channel. TRUE when the entry left the master list.
bool bApplyStart(CME_STRUCT* psCme, CME_ENTRY_STRUCT* psEntry, KRA_OBJECT hChannel)
{
    if ((psEntry->un32Flags & CME_FLAG_STARTS) == 0)
    {
        return false;
    }
    // An entry that is already waiting keeps its first event and channel until the delivery has
    // taken it.
    if (psEntry->un8Pending == 0)
    {
        vQueue(psCme, psEntry);
        psEntry->un32State = (psEntry->un32State | CME_STATE_START_PENDING) & ~CME_STATE_END_PENDING;
        psEntry->hChannel = hChannel;
    }
    // A one-time registration for starts only is finished here. One that also wants ends stays
    // registered and leaves in vApplyEnd, so that its client can hear both.
    if (((psEntry->un32Flags & CME_FLAG_ONCE) != 0) && ((psEntry->un32Flags & CME_FLAG_ENDS) == 0))
    {
        vLeaveMaster(psCme, psEntry);
        return true;
    }
    return false;
}

// The counterpart of bApplyStart for content that has stopped. A one-time registration that wants
// ends leaves the master list at this point, while one made with CME_FLAG_KEEP stays for the next
// match.
void vApplyEnd(CME_STRUCT* psCme, CME_ENTRY_STRUCT* psEntry, KRA_OBJECT hChannel)
{
    if ((psEntry->un32Flags & CME_FLAG_ENDS) == 0)
    {
        return;
    }
    if (psEntry->un8Pending == 0)
    {
        vQueue(psCme, psEntry);
        psEntry->un32State = (psEntry->un32State | CME_STATE_END_PENDING) & ~CME_STATE_START_PENDING;
        psEntry->hChannel = hChannel;
    }
    if ((psEntry->un32Flags & CME_FLAG_ONCE) != 0)
    {
        vLeaveMaster(psCme, psEntry);
    }
}

// Matches one identifier of a channel against the entries of its type.
void vMatch(CME_STRUCT* psCme, KRA_OBJECT hChannel, CID_OBJECT hCid, bool bStart)
{
    if ((psCme->un8Enabled != 1) || (hCid == nullptr))
    {
        return;
    }
    const uint32_t eType = static_cast<uint32_t>(CID_eType(hCid));
    if (eType >= CME_NUM_TYPES)
    {
        return;
    }
    void* pvData = nullptr;
    // Starting at the type's first entry avoids walking entries of lower types. A null index means
    // that nobody registered for this type, and the loop does not run.
    OSAL_LL_ENTRY_OBJECT hAt = psCme->ahFirst[eType];
    pvData = OSAL_pvLinkedListThis(hAt);
    while (hAt != nullptr)
    {
        CME_ENTRY_STRUCT* psEntry = static_cast<CME_ENTRY_STRUCT*>(pvData);
        // The list is sorted, so the first entry of another type ends the group.
        if (static_cast<uint32_t>(CID_eType(psEntry->hCid)) != eType)
        {
            break;
        }
        // Stepped past first: the entry may leave the list below.
        void* pvNext = nullptr;
        OSAL_LL_ENTRY_OBJECT hNext = OSAL_hLinkedListNext(hAt, &pvNext);
        // CID_n16Equal gives 0 for equal identifiers. The walk goes on after a hit because several
        // clients may have registered the same identifier.
        if (((psEntry->un32State & CME_STATE_DISABLED) == 0) && (CID_n16Equal(psEntry->hCid, hCid) == 0))
        {
            if (bStart)
            {
                (void)bApplyStart(psCme, psEntry, hChannel);
            }
            else
            {
                vApplyEnd(psCme, psEntry, hChannel);
            }
        }
        hAt = hNext;
        pvData = pvNext;
    }
}

// Order of delivery within one round: removed entries with no start or end waiting come first,
// then ends, then starts. A client following several identifiers thus hears that the old content
// ended before it hears that the new content started.
int iRank(const CME_ENTRY_STRUCT* psEntry)
{
    const uint32_t un32Pending = psEntry->un32State & (CME_STATE_START_PENDING | CME_STATE_END_PENDING);
    if (((psEntry->un32State & CME_STATE_REMOVED) != 0) && (un32Pending == 0))
    {
        return 0;
    }
    return ((psEntry->un32State & CME_STATE_END_PENDING) != 0) ? 1 : 2;
}

// Collects the pointer and goes on to the next entry; the list itself is emptied separately by the
// caller.
BOOLEAN bTakePending(void* pvData, void* pvArg)
{
    static_cast<std::vector<CME_ENTRY_STRUCT*>*>(pvArg)->push_back(static_cast<CME_ENTRY_STRUCT*>(pvData));
    return TRUE;
}

// Hands queued events to the clients in rounds until nothing is pending, and releases entries that
// have left the master list. Must run under the decoder lock. Callbacks may register, remove or
// check entries meanwhile: the events they cause are queued and go out in a later round, not in a
// nested delivery.
void vDeliver(CME_STRUCT* psCme, BOOLEAN bRunning)
{
    if (psCme->un8Delivering != 0)
    {
        // A delivery that runs already picks up what was queued meanwhile.
        return;
    }
    // This delivery takes everything that is queued, so a running timer has nothing left to
    // announce. The exchange also decides the race with vTimerExpired: whichever side reads 1 acts
    // on it, and the other does nothing.
    if (psCme->un8TimerRunning.exchange(0) != 0)
    {
        (void)psCme->psTimers->eStop(psCme->hTimer);
    }
    // Whatever the caller passes, callbacks that register or check meanwhile must only queue.
    (void)bRunning;
    psCme->un8Delivering = 1;
    std::vector<CME_ENTRY_STRUCT*> aPending;
    for (;;)
    {
        aPending.clear();
        (void)OSAL_eLinkedListIterate(psCme->hPending, bTakePending, &aPending);
        if (aPending.empty())
        {
            break;
        }
        (void)OSAL_eLinkedListRemoveAll(psCme->hPending, nullptr);
        // The sort is stable, so entries of equal rank keep the order in which they were queued.
        // With a start for X queued before an end for Y, Y has rank 1 and X rank 2, and Y's client
        // is called first.
        std::stable_sort(aPending.begin(), aPending.end(),
                         [](const CME_ENTRY_STRUCT* psA, const CME_ENTRY_STRUCT* psB)
                         { return iRank(psA) < iRank(psB); });
        for (CME_ENTRY_STRUCT* psEntry : aPending)
        {
            // Cleared only when the entry's turn comes. Until then CME_eRemoveCurrent, called from
            // another entry's callback, sees it as pending and only marks it, which keeps the
            // pointers in aPending usable. From here on a new match can queue it again for the
            // next round.
            psEntry->un8Pending = 0;
            uint32_t un32Bits = 0;
            if ((psEntry->un32State & CME_STATE_START_PENDING) != 0)
            {
                un32Bits |= CME_EVENT_STARTED;
            }
            if ((psEntry->un32State & CME_STATE_END_PENDING) != 0)
            {
                un32Bits |= CME_EVENT_ENDED;
            }
            // Cleared before the callback, so that an event raised while the callback runs is not
            // wiped out afterwards.
            psEntry->un32State &= ~(CME_STATE_START_PENDING | CME_STATE_END_PENDING);
            if ((psEntry->hMaster != nullptr) && ((psEntry->un32State & CME_STATE_REMOVED) == 0))
            {
                if ((un32Bits != 0) && (psEntry->tnCallback != nullptr))
                {
                    psEntry->tnCallback(psCme->hDecoder, psEntry->hChannel, un32Bits, psEntry->pvUser);
                }
                // The entry is not touched after its callback, because the client may have removed
                // it there; being no longer pending, it would have been released at once.
                continue;
            }
            // An entry its own client removed is released without a call, and any start or end
            // still waiting for it is dropped. Others get the removal together with the last
            // event: a one-time start arrives as 0x4 | 0x1 = 0x5.
            if ((psEntry->un8Silent == 0) && (psEntry->tnCallback != nullptr))
            {
                psEntry->tnCallback(psCme->hDecoder, psEntry->hChannel, CME_EVENT_REMOVED | un32Bits,
                                    psEntry->pvUser);
            }
            // A walk may be visiting this entry right now; with psCurrent cleared, later "current"
            // operations report that there is none instead of using freed memory.
            if (psCme->psCurrent == psEntry)
            {
                psCme->psCurrent = nullptr;
            }
            vReleaseEntry(psEntry);
        }
    }
    psCme->un8Delivering = 0;
}

// Carries the monitor and the entry through the single argument of the channel walk.
struct CHECK_STRUCT
{
    CME_STRUCT* psCme;
    CME_ENTRY_STRUCT* psEntry;
};

// Visits one channel while an entry is checked: if the channel's content matches, a start is
// queued and delivered at once. Returning FALSE ends the walk.
BOOLEAN bCheckChannel(KRA_OBJECT hChannel, CDO_OBJECT hCdo, void* pvArgument)
{
    CHECK_STRUCT* psCheck = static_cast<CHECK_STRUCT*>(pvArgument);
    CME_ENTRY_STRUCT* psEntry = psCheck->psEntry;
    // Tested again for each channel, because the callback run for an earlier channel may have
    // disabled the entry.
    if ((psEntry->hMaster == nullptr) || ((psEntry->un32State & CME_STATE_DISABLED) != 0) ||
        ((psEntry->un32State & CME_STATE_ENABLED) == 0))
    {
        return FALSE;
    }
    const bool bHolds = CDO_bContentMatches(hCdo, psEntry->hCid) == TRUE;
    if (!bHolds)
    {
        return TRUE;
    }
    // The result is kept before delivering, because vDeliver releases an entry that has left the
    // master list and it may not be read afterwards.
    const bool bLeft = bApplyStart(psCheck->psCme, psEntry, hChannel);
    // Delivered channel by channel because an entry holds only one hChannel. Matches on two
    // channels give a lasting registration two calls; within a delivery that is already running,
    // the event only waits.
    vDeliver(psCheck->psCme, TRUE);
    // Once it has left the master list the remaining channels are not examined.
    return bLeft ? FALSE : TRUE;
}

// Without a channel walk set, a check finds nothing and reports no error. sCheck lives on the
// stack, so the walk must have finished with it when it returns.
void vCheckChannels(CME_STRUCT* psCme, CME_ENTRY_STRUCT* psEntry)
{
    const CME_CHANNEL_WALK tnWalk = gtnChannelWalk.load();
    if (tnWalk == nullptr)
    {
        return;
    }
    CHECK_STRUCT sCheck = {psCme, psEntry};
    tnWalk(psCme->hDecoder, bCheckChannel, &sCheck);
}

// Call with gMonitorMutex held. It looks at psCme and not at hDecoder, so it still finds a monitor
// whose destruction is waiting for expiries; vTimerExpired needs this to count itself out.
MONITOR_SLOT_STRUCT* psSlotOfSerial(uintptr_t tSerial)
{
    for (MONITOR_SLOT_STRUCT& sSlot : gasMonitors)
    {
        if ((sSlot.psCme != nullptr) && (sSlot.tSerial == tSerial))
        {
            return &sSlot;
        }
    }
    return nullptr;
}

// Runs on the timer task, so it calls no client and takes no decoder lock; it only posts the kept
// event. Its argument is a serial number, not a pointer, and is looked up before the monitor is
// used.
void vTimerExpired(OSAL_TIMER_OBJECT /*hTimer*/, void* pvArg)
{
    const uintptr_t tSerial = reinterpret_cast<uintptr_t>(pvArg);
    CME_STRUCT* psCme = nullptr;
    {
        std::lock_guard<std::mutex> tGuard(gMonitorMutex);
        MONITOR_SLOT_STRUCT* psSlot = psSlotOfSerial(tSerial);
        if ((psSlot == nullptr) || (psSlot->hDecoder == nullptr))
        {
            return; // gone, or going: its destruction no longer waits for expiries
        }
        // While this count is above 0, CME_vDestroy waits, so psCme can be used below without
        // holding the mutex.
        ++psSlot->un32Expiring;
        psCme = psSlot->psCme;
    }
    // When a delivery has already set the flag to 0, the events were handed over and no post is
    // needed.
    if ((psCme->un8TimerRunning.exchange(0) != 0) && (psCme->psEvent != nullptr))
    {
        (void)KRAE_bPostEvent(psCme->psEvent);
    }
    {
        std::lock_guard<std::mutex> tGuard(gMonitorMutex);
        // The slot must still exist here: it is cleared only after the count has returned to 0.
        --psSlotOfSerial(tSerial)->un32Expiring;
    }
    gMonitorIdle.notify_all();
}

// The monitor of a decoder and the current entry, for the "current" operations.
KRA_RETURN_CODE_ENUM eCurrent(KRA_OBJECT hDecoder, CME_STRUCT** ppsCme)
{
    *ppsCme = psFindMonitor(hDecoder);
    if (*ppsCme == nullptr)
    {
        return CME_RESULT_NO_MONITOR;
    }
    // psCurrent is set by CME_eIterate for the length of a visit, so outside a walk the "current"
    // operations end here.
    return ((*ppsCme)->psCurrent == nullptr) ? CME_RESULT_NO_CURRENT : CME_RESULT_SUCCESS;
}

// Also takes a monitor that is only partly built, which is why each member is tested for null. No
// client is called for entries that are still registered. Call it without gMonitorMutex, since the
// timer's callback takes that mutex.
void vDestroyMonitor(CME_STRUCT* psCme)
{
    if (psCme->hTimer != nullptr)
    {
        (void)psCme->psTimers->eDelete(psCme->hTimer);
    }
    if (psCme->hPending != nullptr)
    {
        // Entries that wait here after leaving the master list belong to no other list.
        std::vector<CME_ENTRY_STRUCT*> aPending;
        (void)OSAL_eLinkedListIterate(psCme->hPending, bTakePending, &aPending);
        (void)OSAL_eLinkedListRemoveAll(psCme->hPending, nullptr);
        // Goes before the master list, whose removal frees its entries: reading hMaster afterwards
        // would touch freed memory. Entries in both lists are left for the master list, so each is
        // released once.
        for (CME_ENTRY_STRUCT* psEntry : aPending)
        {
            if (psEntry->hMaster == nullptr)
            {
                vReleaseEntry(psEntry);
            }
        }
        (void)OSAL_eLinkedListDelete(psCme->hPending);
    }
    if (psCme->hMaster != nullptr)
    {
        (void)OSAL_eLinkedListRemoveAll(psCme->hMaster, [](void* pvData)
                                        { vReleaseEntry(static_cast<CME_ENTRY_STRUCT*>(pvData)); });
        (void)OSAL_eLinkedListDelete(psCme->hMaster);
    }
    if (psCme->psEvent != nullptr)
    {
        (void)KRAE_bReleaseEvent(psCme->psEvent);
    }
    // Ends the object that CME_hCreate constructed in place; KRAO_vDestroy frees the block as raw
    // memory and runs no destructor.
    psCme->un8TimerRunning.~atomic();
    KRAO_vDestroy(psCme);
}

} // namespace

// One walk serves all monitors and is read anew at each check, so a change takes effect at the
// next one.
void CME_vChannelWalkSet(CME_CHANNEL_WALK tnWalk)
{
    gtnChannelWalk.store(tnWalk);
}

// Applies to monitors created later; existing ones keep the set they were made with, so the
// structure must outlive them. Null brings back the OSAL timers.
void CME_vTimerSeamsSet(const CME_TIMER_SEAMS_STRUCT* psTimers)
{
    gpsTimers.store((psTimers != nullptr) ? psTimers : &CME_OSAL_TIMERS);
}

// The cache iteration passes only the channel, so the adapter adds the channel's own content
// description before calling the visit. The lambda has to convert to a plain function pointer and
// cannot capture, which is why visit and argument travel in sVisit.
void CME_vDecoderChannelWalk(KRA_OBJECT hDecoder, CME_CHANNEL_VISIT tnVisit, void* pvArgument)
{
    struct VISIT_STRUCT
    {
        CME_CHANNEL_VISIT tnVisit; // the monitor's visit
        void* pvArgument;          // its argument
    } sVisit = {tnVisit, pvArgument};
    (void)CCACHE_bIterateChannels(
        DECODER_hCCache(hDecoder), TRUE,
        [](KRA_OBJECT hChannel, void* pvArg) -> BOOLEAN
        {
            const VISIT_STRUCT* psVisit = static_cast<const VISIT_STRUCT*>(pvArg);
            return psVisit->tnVisit(hChannel, CHANNEL_hOwnCDO(hChannel), psVisit->pvArgument);
        },
        &sVisit);
}

KRA_OBJECT CME_hCreate(KRA_OBJECT hDecoder)
{
    // One monitor per decoder: a second request gives null and leaves the first monitor as it is.
    if ((KRAO_bValid(hDecoder) != TRUE) || (psFindMonitor(hDecoder) != nullptr))
    {
        return nullptr;
    }
    CME_STRUCT* psCme =
        static_cast<CME_STRUCT*>(KRAO_hCreate(kacMonitorName, sizeof(CME_STRUCT), hDecoder, 0));
    if (psCme == nullptr)
    {
        return nullptr;
    }
    // The block comes from an object allocator, not from new, so the atomic must be constructed
    // before anything uses it. Done ahead of the steps that can fail, because vDestroyMonitor
    // destroys it in each case.
    new (&psCme->un8TimerRunning) std::atomic<uint8_t>(0);
    psCme->ahFirst.fill(nullptr);
    psCme->un8Enabled = 1;
    psCme->hDecoder = hDecoder;
    psCme->psTimers = gpsTimers.load();
    // From here bMade chains the steps: once one fails, the later ones are skipped and
    // vDestroyMonitor clears up what exists.
    bool bMade = OSAL_eLinkedListCreate(&psCme->hMaster, kacMasterName, n16CompareEntries,
                                        OSAL_LL_OPTION_LINEAR) == OSAL_SUCCESS;
    bMade = bMade && (OSAL_eLinkedListCreate(&psCme->hPending, kacPendingName, nullptr,
                                             OSAL_LL_OPTION_LINEAR) == OSAL_SUCCESS);
    uintptr_t tSerial = 0;
    {
        std::lock_guard<std::mutex> tGuard(gMonitorMutex);
        // Drawn before the timer is created, because the timer's callback argument is fixed at
        // creation.
        tSerial = ++gtLastSerial;
    }
    bMade = bMade && (psCme->psTimers->eCreate(&psCme->hTimer, kacTimerName, vTimerExpired,
                                               reinterpret_cast<void*>(tSerial)) == OSAL_SUCCESS);
    if (bMade)
    {
        void* pvPayload = nullptr;
        // A missing event does not fail the creation; an expiry then posts nothing.
        psCme->psEvent =
            DECODER_hAllocateEvent(hDecoder, DECODER_EVENT_TYPE_NOTIFY, KRAE_ALLOC_FLAG_RETAINED, &pvPayload);
        if ((psCme->psEvent != nullptr) && (pvPayload != nullptr))
        {
            static_cast<DECODER_NOTIFY_PAYLOAD*>(pvPayload)->un32Mask = CME_NOTIFY_BIT;
        }
        // The slot is filled last, when the monitor is complete, because from that moment
        // psFindMonitor hands it to other threads.
        std::lock_guard<std::mutex> tGuard(gMonitorMutex);
        auto itFree = std::find_if(gasMonitors.begin(), gasMonitors.end(),
                                   [](const MONITOR_SLOT_STRUCT& sSlot) { return sSlot.psCme == nullptr; });
        // With all kMaxMonitors slots taken the creation fails, and the new monitor is torn down
        // again after the mutex has been released.
        bMade = itFree != gasMonitors.end();
        if (bMade)
        {
            *itFree = {hDecoder, psCme, tSerial, 0};
        }
    }
    if (!bMade)
    {
        vDestroyMonitor(psCme);
        return nullptr;
    }
    return psCme;
}

// Works in three steps: the monitor is hidden from new lookups, running expiries finish, then the
// memory goes. It waits for the timer callback, so it must not be called from that callback.
void CME_vDestroy(KRA_OBJECT hMonitor)
{
    if (KRAO_bValid(hMonitor) != TRUE)
    {
        return;
    }
    CME_STRUCT* psCme = static_cast<CME_STRUCT*>(hMonitor);
    {
        std::unique_lock<std::mutex> tGuard(gMonitorMutex);
        auto itSlot =
            std::find_if(gasMonitors.begin(), gasMonitors.end(),
                         [psCme](const MONITOR_SLOT_STRUCT& sSlot) { return sSlot.psCme == psCme; });
        // A slot that still has its monitor but no decoder belongs to a destruction in progress;
        // going on would free the monitor twice.
        if ((itSlot == gasMonitors.end()) || (itSlot->hDecoder == nullptr))
        {
            return; // not a monitor, or destroyed by another caller right now
        }
        // No new expiry reaches it from here on; one already running finishes first.
        itSlot->hDecoder = nullptr;
        // The wait gives up the mutex, which lets a running expiry take it and lower its count.
        gMonitorIdle.wait(tGuard, [&itSlot] { return itSlot->un32Expiring == 0; });
        *itSlot = {nullptr, nullptr, 0, 0};
    }
    // Runs after the mutex has been released, since a timer callback that fires now needs it to
    // find out that its monitor is gone.
    vDestroyMonitor(psCme);
}

// Arguments are checked before the lock is taken, and *phEntry is null on each failure after the
// first test. With CME_FLAG_CHECK the client's callback may already run before this function
// returns.
KRA_RETURN_CODE_ENUM CME_eRegister(KRA_OBJECT hDecoder, CID_OBJECT hCid, uint32_t un32Flags,
                                   CME_CALLBACK tnCallback, void* pvUser, CME_ENTRY_OBJECT* phEntry)
{
    if ((tnCallback == nullptr) || (phEntry == nullptr))
    {
        return CME_RESULT_NO_CALLBACK;
    }
    *phEntry = nullptr;
    if (hCid == nullptr)
    {
        return CME_RESULT_NO_CID;
    }
    if (!bFlagsValid(un32Flags))
    {
        return CME_RESULT_BAD_FLAGS;
    }
    if (static_cast<uint32_t>(CID_eType(hCid)) >= CME_NUM_TYPES)
    {
        return CME_RESULT_BAD_TYPE;
    }
    DecoderLock tLock(hDecoder);
    if (!tLock.bHeld())
    {
        return CME_RESULT_LOCK_FAILED;
    }
    CME_STRUCT* psCme = psFindMonitor(hDecoder);
    if (psCme == nullptr)
    {
        return CME_RESULT_NO_MONITOR;
    }
    // Fields not assigned below, such as un8Pending and un8Silent, are read later as 0, so this
    // relies on the allocator handing out zeroed memory.
    CME_ENTRY_STRUCT* psEntry =
        static_cast<CME_ENTRY_STRUCT*>(KRAO_hCreate(kacEntryName, sizeof(CME_ENTRY_STRUCT), psCme, 0));
    if (psEntry == nullptr)
    {
        return CME_RESULT_NO_MEMORY;
    }
    // The entry keeps its own copy, so the caller may release or change its identifier afterwards.
    psEntry->hCid = CID_hDuplicate(hCid);
    if (psEntry->hCid == nullptr)
    {
        KRAO_vDestroy(psEntry);
        return CME_RESULT_NO_MEMORY;
    }
    psEntry->un32State = CME_STATE_ENABLED;
    psEntry->un32Flags = un32NormalFlags(un32Flags);
    psEntry->tnCallback = tnCallback;
    psEntry->pvUser = pvUser;
    if (!bInsert(psCme, psEntry))
    {
        vReleaseEntry(psEntry);
        return CME_RESULT_BAD_TYPE;
    }
    *phEntry = psEntry;
    // Done after *phEntry is set, because the callback may run inside the check. A one-time
    // registration for starts that matches here is delivered with 0x4 and released, so its handle
    // is no longer valid on return; the client must drop it when it hears CME_EVENT_REMOVED.
    if ((un32Flags & CME_FLAG_CHECK) != 0)
    {
        vCheckChannels(psCme, psEntry);
    }
    return CME_RESULT_SUCCESS;
}

// Visits the entries from hFrom on, or all for null, and makes each one current for its visit. A
// walk that the function stops early still succeeds; only an hFrom that is not registered gives
// CME_RESULT_ERROR.
KRA_RETURN_CODE_ENUM CME_eIterate(KRA_OBJECT hDecoder, CME_ENTRY_OBJECT hFrom,
                                  CME_ITERATE_FUNCTION tnFunction, void* pvUser)
{
    if (tnFunction == nullptr)
    {
        return CME_RESULT_NO_CALLBACK;
    }
    DecoderLock tLock(hDecoder);
    if (!tLock.bHeld())
    {
        return CME_RESULT_LOCK_FAILED;
    }
    CME_STRUCT* psCme = psFindMonitor(hDecoder);
    if (psCme == nullptr)
    {
        return CME_RESULT_NO_MONITOR;
    }
    // The visits may remove or re-place entries, so the walk goes over the entries as they were.
    std::vector<CME_ENTRY_STRUCT*> aEntries;
    bool bFound = (hFrom == nullptr);
    void* pvData = nullptr;
    for (OSAL_LL_ENTRY_OBJECT hAt = OSAL_hLinkedListFirst(psCme->hMaster, &pvData); hAt != nullptr;
         hAt = OSAL_hLinkedListNext(hAt, &pvData))
    {
        bFound = bFound || (pvData == hFrom);
        if (bFound)
        {
            aEntries.push_back(static_cast<CME_ENTRY_STRUCT*>(pvData));
        }
    }
    if (!bFound)
    {
        return CME_RESULT_ERROR;
    }
    // Kept so that a walk started from inside a visit gives the outer visit its current entry
    // back.
    CME_ENTRY_STRUCT* psOuter = psCme->psCurrent;
    for (CME_ENTRY_STRUCT* psEntry : aEntries)
    {
        // An earlier visit may have taken this entry out: one still waiting for its delivery is
        // recognised by the null hMaster, a released one is left to KRAO_bValid.
        if ((KRAO_bValid(psEntry) != TRUE) || (psEntry->hMaster == nullptr))
        {
            continue;
        }
        psCme->psCurrent = psEntry;
        const CME_ENTRY_DATA_STRUCT sData = {psEntry, psEntry->hCid, psEntry->un32Flags, psEntry->tnCallback,
                                             psEntry->pvUser};
        const uint8_t un8More = tnFunction(hDecoder, &sData, pvUser);
        // Exactly 1 goes on; another nonzero value stops the walk too.
        if (un8More != 1)
        {
            break;
        }
    }
    psCme->psCurrent = psOuter;
    return CME_RESULT_SUCCESS;
}

// Changes the current registration in place and keeps its identifier. Events already waiting stay
// queued and go to the new callback and user value.
KRA_RETURN_CODE_ENUM CME_eModifyCurrent(KRA_OBJECT hDecoder, uint32_t un32Flags, CME_CALLBACK tnCallback,
                                        void* pvUser)
{
    DecoderLock tLock(hDecoder);
    if (!tLock.bHeld())
    {
        return CME_RESULT_LOCK_FAILED;
    }
    CME_STRUCT* psCme = nullptr;
    const KRA_RETURN_CODE_ENUM eResult = eCurrent(hDecoder, &psCme);
    if (eResult != CME_RESULT_SUCCESS)
    {
        return eResult;
    }
    if (!bFlagsValid(un32Flags))
    {
        return CME_RESULT_BAD_FLAGS;
    }
    CME_ENTRY_STRUCT* psEntry = psCme->psCurrent;
    // The entry may have left the master list during its own visit, for example through a one-time
    // match; it then only waits for release and cannot be changed.
    if (psEntry->hMaster == nullptr)
    {
        return CME_RESULT_NO_ENTRY_DATA;
    }
    // CME_FLAG_CHECK only adds starts here; the channels are not examined until CME_eCheckCurrent
    // is called.
    psEntry->un32Flags = un32NormalFlags(un32Flags);
    if (tnCallback != nullptr)
    {
        psEntry->tnCallback = tnCallback;
    }
    // Replaced even when tnCallback is null and the old callback stays, so callers must pass the
    // user value again to keep it.
    psEntry->pvUser = pvUser;
    (void)OSAL_eLinkedListRemove(psEntry->hMaster);
    // The type index may still point at the removed list entry here; it is renewed by bInsert on
    // success, or explicitly below on failure.
    psEntry->hMaster = nullptr;
    if (!bInsert(psCme, psEntry))
    {
        // Out of the list it can only be released; its client hears of it at the next delivery.
        vFirstPositions(psCme);
        psEntry->un32State |= CME_STATE_REMOVED;
        vQueue(psCme, psEntry);
        return CME_RESULT_BAD_TYPE;
    }
    return CME_RESULT_SUCCESS;
}

// Removes the registration without a final call to its client. It leaves the master list first, so
// that no later match can reach an entry about to be released.
KRA_RETURN_CODE_ENUM CME_eRemoveCurrent(KRA_OBJECT hDecoder)
{
    DecoderLock tLock(hDecoder);
    if (!tLock.bHeld())
    {
        return CME_RESULT_LOCK_FAILED;
    }
    CME_STRUCT* psCme = nullptr;
    const KRA_RETURN_CODE_ENUM eResult = eCurrent(hDecoder, &psCme);
    if (eResult != CME_RESULT_SUCCESS)
    {
        return eResult;
    }
    CME_ENTRY_STRUCT* psEntry = psCme->psCurrent;
    vLeaveMaster(psCme, psEntry);
    psEntry->un8Silent = 1;
    // A second removal in the same visit therefore gives CME_RESULT_NO_CURRENT.
    psCme->psCurrent = nullptr;
    if (psEntry->un8Pending == 0)
    {
        vReleaseEntry(psEntry);
    }
    // A pending entry is only marked: the delivery holds it in its list and releases it.
    return CME_RESULT_SUCCESS;
}

namespace
{

// Keeps the two bits opposite to each other: vMatch looks only at the disabled bit, while
// bCheckChannel and CME_eCurrentEnabled look at both. Events queued before disabling are still
// delivered.
KRA_RETURN_CODE_ENUM eSetCurrentState(KRA_OBJECT hDecoder, bool bEnable)
{
    DecoderLock tLock(hDecoder);
    if (!tLock.bHeld())
    {
        return CME_RESULT_LOCK_FAILED;
    }
    CME_STRUCT* psCme = nullptr;
    const KRA_RETURN_CODE_ENUM eResult = eCurrent(hDecoder, &psCme);
    if (eResult != CME_RESULT_SUCCESS)
    {
        return eResult;
    }
    uint32_t& un32State = psCme->psCurrent->un32State;
    un32State = bEnable ? ((un32State | CME_STATE_ENABLED) & ~CME_STATE_DISABLED)
                        : ((un32State | CME_STATE_DISABLED) & ~CME_STATE_ENABLED);
    return CME_RESULT_SUCCESS;
}

// The switch stops vMatch only. Events already queued are still delivered and explicit checks
// still work; changes missed while it is 0 are not made up for when it returns to 1.
KRA_RETURN_CODE_ENUM eSetEnabled(KRA_OBJECT hDecoder, uint8_t un8Enabled)
{
    DecoderLock tLock(hDecoder);
    if (!tLock.bHeld())
    {
        return CME_RESULT_LOCK_FAILED;
    }
    CME_STRUCT* psCme = psFindMonitor(hDecoder);
    if (psCme == nullptr)
    {
        return CME_RESULT_NO_MONITOR;
    }
    psCme->un8Enabled = un8Enabled;
    return CME_RESULT_SUCCESS;
}

} // namespace

KRA_RETURN_CODE_ENUM CME_eEnableCurrent(KRA_OBJECT hDecoder)
{
    return eSetCurrentState(hDecoder, true);
}

KRA_RETURN_CODE_ENUM CME_eDisableCurrent(KRA_OBJECT hDecoder)
{
    return eSetCurrentState(hDecoder, false);
}

KRA_RETURN_CODE_ENUM CME_eCurrentEnabled(KRA_OBJECT hDecoder, BOOLEAN* pbEnabled)
{
    if (pbEnabled == nullptr)
    {
        return CME_RESULT_NO_CALLBACK;
    }
    DecoderLock tLock(hDecoder);
    if (!tLock.bHeld())
    {
        return CME_RESULT_LOCK_FAILED;
    }
    CME_STRUCT* psCme = nullptr;
    const KRA_RETURN_CODE_ENUM eResult = eCurrent(hDecoder, &psCme);
    if (eResult != CME_RESULT_SUCCESS)
    {
        return eResult;
    }
    const uint32_t un32State = psCme->psCurrent->un32State;
    *pbEnabled =
        (((un32State & CME_STATE_ENABLED) != 0) && ((un32State & CME_STATE_DISABLED) == 0)) ? TRUE : FALSE;
    return CME_RESULT_SUCCESS;
}

// The result is the entry's own identifier, not a copy: it must not be released by the caller and
// lasts only as long as the registration.
CID_OBJECT CME_hCurrentCID(KRA_OBJECT hDecoder)
{
    DecoderLock tLock(hDecoder);
    CME_STRUCT* psCme = nullptr;
    if (!tLock.bHeld() || (eCurrent(hDecoder, &psCme) != CME_RESULT_SUCCESS))
    {
        return nullptr;
    }
    return psCme->psCurrent->hCid;
}

KRA_RETURN_CODE_ENUM CME_eCheckCurrent(KRA_OBJECT hDecoder)
{
    DecoderLock tLock(hDecoder);
    if (!tLock.bHeld())
    {
        return CME_RESULT_LOCK_FAILED;
    }
    CME_STRUCT* psCme = nullptr;
    const KRA_RETURN_CODE_ENUM eResult = eCurrent(hDecoder, &psCme);
    if (eResult != CME_RESULT_SUCCESS)
    {
        return eResult;
    }
    // The client may be called before this returns, and a one-time registration may be gone
    // afterwards.
    vCheckChannels(psCme, psCme->psCurrent);
    return CME_RESULT_SUCCESS;
}

KRA_RETURN_CODE_ENUM CME_eDisable(KRA_OBJECT hDecoder)
{
    return eSetEnabled(hDecoder, 0);
}

KRA_RETURN_CODE_ENUM CME_eEnable(KRA_OBJECT hDecoder)
{
    return eSetEnabled(hDecoder, 1);
}

// Arms one expiry for whatever is queued. While the timer runs, further calls succeed without
// restarting it, so a burst of changes shares one delivery and cannot keep pushing it back.
KRA_RETURN_CODE_ENUM CME_eStartTimer(KRA_OBJECT hMonitor)
{
    if (KRAO_bValid(hMonitor) != TRUE)
    {
        return CME_RESULT_NO_MONITOR;
    }
    CME_STRUCT* psCme = static_cast<CME_STRUCT*>(hMonitor);
    if (psCme->un8Delivering != 0)
    {
        // The delivery under way hands the events over; no timer is needed for them.
        return CME_RESULT_ERROR;
    }
    uint8_t un8Idle = 0;
    // The flag is set before the timer starts: an expiry that came first would read 0 and post
    // nothing.
    if (psCme->un8TimerRunning.compare_exchange_strong(un8Idle, 1))
    {
        if (psCme->psTimers->eStartRelative(psCme->hTimer, CME_UPDATE_TIMER_MS, 0) != OSAL_SUCCESS)
        {
            // Without this reset, later calls would take the timer for running and never start it.
            psCme->un8TimerRunning.store(0);
            return CME_RESULT_ERROR;
        }
    }
    return CME_RESULT_SUCCESS;
}

BOOLEAN CME_bTimerRunning(KRA_OBJECT hMonitor)
{
    if (KRAO_bValid(hMonitor) != TRUE)
    {
        return FALSE;
    }
    return (static_cast<CME_STRUCT*>(hMonitor)->un8TimerRunning.load() != 0) ? TRUE : FALSE;
}

// Entry point for delivering what is queued. If the decoder lock cannot be taken nothing is lost:
// the events stay in the pending list for the next call.
void CME_vProcess(KRA_OBJECT hMonitor, BOOLEAN bRunning)
{
    if (KRAO_bValid(hMonitor) != TRUE)
    {
        return;
    }
    CME_STRUCT* psCme = static_cast<CME_STRUCT*>(hMonitor);
    DecoderLock tLock(psCme->hDecoder);
    if (tLock.bHeld())
    {
        vDeliver(psCme, bRunning);
    }
}

// ---------------------------------------------------------------------------------------------
// Identifier slots of content descriptions
// ---------------------------------------------------------------------------------------------

namespace
{

// End or start match of one identifier of a description, when its decoder has a monitor.
void vMatchFor(KRA_OBJECT hCdo, CID_OBJECT hCid, bool bStart)
{
    if (hCid == nullptr)
    {
        return;
    }
    KRA_OBJECT hDecoder = nullptr;
    CME_STRUCT* psCme = psMonitorAbove(hCdo, &hDecoder);
    if (psCme == nullptr)
    {
        return;
    }
    DecoderLock tLock(hDecoder);
    if (tLock.bHeld())
    {
        vMatch(psCme, KRAO_hParent(hCdo), hCid, bStart);
    }
}

} // namespace

// Brings a slot to a new raw value and reports the change: the end of the old value, then the
// start of the new one. TRUE means that the slot changed or an end was reported; FALSE covers bad
// arguments, an equal value and a failed creation.
BOOLEAN CME_bUpdateCID(KRA_OBJECT hCdo, uint32_t eType, const void* pvRaw, CID_OBJECT* phSlot)
{
    if ((KRAO_bValid(hCdo) != TRUE) || (phSlot == nullptr) || (eType >= CME_NUM_TYPES))
    {
        return FALSE;
    }
    // A null value empties the slot. An already empty one counts as no change.
    if (pvRaw == nullptr)
    {
        if (*phSlot == CID_INVALID_OBJECT)
        {
            return FALSE;
        }
        (void)CME_eClearCID(hCdo, phSlot);
        return TRUE;
    }
    if (*phSlot == CID_INVALID_OBJECT)
    {
        *phSlot = CDO_hCreateCid(hCdo, eType, pvRaw);
        if (*phSlot == CID_INVALID_OBJECT)
        {
            return FALSE;
        }
        vMatchFor(hCdo, *phSlot, true);
        return TRUE;
    }
    // Compared through a constant identifier over the value, so that an equal value changes
    // nothing.
    CID_OBJECT hProbe = CID_hCreate(eType, pvRaw);
    if (hProbe == CID_INVALID_OBJECT)
    {
        return FALSE;
    }
    const BOOLEAN bEqual = (CID_n16Equal(hProbe, *phSlot) == 0) ? TRUE : FALSE;
    CID_vRelease(hProbe);
    if (bEqual == TRUE)
    {
        return FALSE;
    }
    // Must come before the slot is modified, because CID_bModify overwrites the value that the
    // ending entries are compared with. For a slot going from A to B of the same type: end of A,
    // change in place, start of B.
    vMatchFor(hCdo, *phSlot, false);
    // The type is tested first, so an identifier is never modified with a raw value of another
    // type.
    if ((CID_eType(*phSlot) != eType) || (CID_bModify(phSlot, pvRaw) != TRUE))
    {
        // An identifier of another type, or a constant one, is replaced by a new one.
        CID_OBJECT hNew = CDO_hCreateCid(hCdo, eType, pvRaw);
        if (hNew == CID_INVALID_OBJECT)
        {
            // The old value stays in the slot; its end was reported, so it counts as a change.
            return TRUE;
        }
        // The old identifier is released only once its replacement exists, so the slot never holds
        // a released one.
        CID_vRelease(*phSlot);
        *phSlot = hNew;
    }
    vMatchFor(hCdo, *phSlot, true);
    return TRUE;
}

// Reports a change between two identifiers the caller holds; it neither stores nor releases them.
// Either side may be empty, which gives only a start or only an end. Equal values, or the same
// object twice, report nothing and give FALSE.
BOOLEAN CME_bReplaceCID(KRA_OBJECT hCdo, CID_OBJECT hOld, CID_OBJECT hNew)
{
    if ((KRAO_bValid(hCdo) != TRUE) || (hOld == hNew))
    {
        return FALSE;
    }
    if ((hOld != CID_INVALID_OBJECT) && (hNew != CID_INVALID_OBJECT) && (CID_n16Equal(hOld, hNew) == 0))
    {
        return FALSE;
    }
    vMatchFor(hCdo, hOld, false);
    vMatchFor(hCdo, hNew, true);
    return TRUE;
}

KRA_RETURN_CODE_ENUM CME_eClearCID(KRA_OBJECT hCdo, CID_OBJECT* phSlot)
{
    if (KRAO_bValid(hCdo) != TRUE)
    {
        return CME_RESULT_INVALID_DESCRIPTION;
    }
    if (phSlot == nullptr)
    {
        return KRA_RETURN_CODE_INVALID_INPUT;
    }
    if (*phSlot != CID_INVALID_OBJECT)
    {
        // Reported before the release, since matching still reads the identifier. An empty slot
        // skips both steps and still gives success.
        vMatchFor(hCdo, *phSlot, false);
        CID_vRelease(*phSlot);
        *phSlot = CID_INVALID_OBJECT;
    }
    return KRA_RETURN_CODE_SUCCESS;
}

// Lets content descriptions reach the monitor through function pointers. Other members of the
// structure are left as they are.
void CME_vFillCdoServices(CDO_SERVICES_STRUCT* psServices)
{
    psServices->bCmeUpdateCid = CME_bUpdateCID;
    psServices->bCmeReplaceCid = CME_bReplaceCID;
    psServices->eCmeClearCid = CME_eClearCID;
}

// Sets only the monitor's members in the table; the rest must be filled elsewhere.
void CME_vFillAudioSeams(AUDIO_SEAMS_STRUCT* psSeams)
{
    psSeams->hCmeCreate = CME_hCreate;
    psSeams->vCmeDestroy = CME_vDestroy;
    psSeams->vCmeProcess = CME_vProcess;
    psSeams->eCmeDisable = CME_eDisable;
    psSeams->eCmeEnable = CME_eEnable;
    psSeams->bCmeUpdateCid = CME_bUpdateCID;
}
