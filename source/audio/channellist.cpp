// Channel lists: a window of channels around a reference channel, walked with the list's own
// browse object and rebuilt as the line-up changes. Locks: the decoder's first, then the list's.
#include "audio/channellist.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "audio/audio_events.h"
#include "audio/browse.h"
#include "audio/category.h"
#include "audio/ccache.h"
#include "audio/channel.h"
#include "audio/presets.h"
#include "core/kra_callback.h"
#include "core/kra_event.h"
#include "core/kra_object.h"
#include "osal/osal_ll.h"

namespace
{

// Keeps a window of channels around a reference channel and tells the application when the window
// or a channel in it changes. The browse object holds the position: a move steps it, and eBuild
// then refills the window from there, reusing old entries so that unread change bits survive.
// Cache, category and channel callbacks lead to the same build, or only mark entries when the
// window itself still stands. Work on the window runs inside a ListScope, which takes the
// decoder's lock before the list's and puts a destroy off until the outermost scope ends.
constexpr uint32_t LIST_MAGIC = 0x43484c53;  // "CHLS"
constexpr uint32_t ENTRY_MAGIC = 0x43484554; // "CHET"
constexpr size_t LIST_NAME_SIZE = 17;        // at most 16 characters and the NUL
constexpr uint32_t LIST_SUPPRESS_ALL = 0xffffffffu;
constexpr const char* OLD_SET_NAME = "ChannelList: Old Channel Set";

// Counts attempts, so a failed creation uses up a number too; the first list is "ChannelList:0".
// It is atomic because CHANNELLIST_hCreate takes no lock before using it.
constinit std::atomic<uint32_t> gun32Lists{0}; // channel lists ever created (their names)

struct LIST_STRUCT;

// An entry ("ChannelList:ChEntry"): the channel it stands for and its change bits.
typedef struct
{
    uint32_t un32Magic;   // ENTRY_MAGIC while the entry lives
    LIST_STRUCT* psList;  // its list
    KRA_OBJECT hChannel;  // the channel (held by the entry's change registration)
    // Bits build up here until CHANNELLIST_un32ChannelEventMask reads them; they stay with the
    // entry when a rebuild gives it another channel.
    uint32_t un32Changes; // channel change bits not yet read
} ENTRY_STRUCT;

struct LIST_STRUCT
{
    uint32_t un32Magic;                   // LIST_MAGIC while the list lives
    char acName[LIST_NAME_SIZE];          // "ChannelList:%u"
    DECODER_OBJECT hDecoder;              // whose line-up it shows
    BROWSE_OBJECT hBrowse;                // its own browse object
    OSAL_LL_ENTRY_OBJECT hReference;      // the reference entry, null when the list is empty
    // Non-null only while vCategoryChanged is registered with that category; vFollow keeps the two
    // in step. Null in channel mode.
    CATEGORY_OBJECT hCategory;            // the browse category it follows (category mode)
    // With hLast this marks where the next channel before or after the window goes. The entry set
    // is circular, so its links alone do not show the ends.
    OSAL_LL_ENTRY_OBJECT hFirst;          // the first entry
    OSAL_LL_ENTRY_OBJECT hLast;           // the last entry
    uint16_t un16WantedBefore;            // channels asked for before the reference
    uint16_t un16WantedAfter;             // and after it
    // Does not count the reference, and can stay below the wanted number when there are few
    // candidates or the filter takes few of them.
    uint16_t un16Before;                  // channels placed before it
    uint16_t un16After;                   // and after it
    OSAL_LL_OBJECT hEntries;              // the entries (channel mode: by channel id, unique)
    // Holds entries only during a build. An entry that bPlace could not add also lands here, to be
    // taken again or released at the end.
    OSAL_LL_OBJECT hOld;                  // the previous entries while the list is rebuilt
    uint32_t un32Mask;                    // the registered event mask
    KRAU_CALLBACK_LIST_STRUCT sCallbacks; // the application's notifications
    // Cleared at the start of each build and left 0 by a failed one. While it is 0, entry changes
    // are collected but not delivered, and vAnyChannelChanged does nothing.
    uint8_t un8Ready;                     // 1 once a build has finished
    uint32_t un32Mode;                    // CHANNELLIST_MODE_*
    CHANNELLIST_CHANNEL_FILTER tnFilter;  // the application's channel filter (null: every channel)
    void* pvFilterArgument;               // its argument
    uint8_t un8FollowsCache;              // 1 while registered with the channel cache
    // Raised and lowered by ListScope under the list's lock. Scopes nest, for example when an
    // application callback calls back into the list, and only the drop to 0 may free it.
    uint32_t un32Walks;                   // operations and notifications running on the list
    uint8_t un8DestroyAsked;              // 1 when a destroy waits for the walks to end
    uint8_t un8Relocating;                // 1 while moving off a category that is gone
};

// Turns a handle into the list, or null. The object check comes before the magic is read, and the
// magic then tells a list from other kinds of library object.
LIST_STRUCT* psList(CHANNELLIST_OBJECT hList)
{
    if (hList == nullptr || KRAO_bValid(hList) != TRUE)
    {
        return nullptr;
    }
    LIST_STRUCT* ps = static_cast<LIST_STRUCT*>(hList);
    return ps->un32Magic == LIST_MAGIC ? ps : nullptr;
}

ENTRY_STRUCT* psEntryOf(OSAL_LL_ENTRY_OBJECT hEntry)
{
    return static_cast<ENTRY_STRUCT*>(OSAL_pvLinkedListThis(hEntry));
}

void vDoDestroy(LIST_STRUCT* ps);

// Holds the decoder's lock, then the list's, for one scope, and counts the scope as a walk: a
// destroy asked inside it runs when the outermost walk ends (after which nothing touches the list).
class ListScope
{
  public:
    // Leaves ps() null when the handle is no list or a lock cannot be had, so callers must test
    // it. The decoder's handle is copied first because the destructor still needs it after the
    // list may have been freed.
    explicit ListScope(CHANNELLIST_OBJECT hList) : m_ps(psList(hList))
    {
        if (m_ps == nullptr)
        {
            return;
        }
        m_hDecoder = m_ps->hDecoder;
        m_bDecoder = KRAO_bLock(m_hDecoder, KRAO_LOCK_WAIT_FOREVER) == TRUE;
        // The handle is checked again once the lock is held: another thread may have destroyed the
        // list between the first check and this point.
        if (!m_bDecoder || KRAO_bLock(hList, KRAO_LOCK_WAIT_FOREVER) != TRUE || psList(hList) == nullptr)
        {
            m_ps = nullptr;
            return;
        }
        ++m_ps->un32Walks;
    }
    // Ends the walk, then unlocks in the reverse order of locking. The decoder's lock is still
    // held during vDoDestroy, which needs the decoder's cache to unregister.
    ~ListScope()
    {
        if (m_ps != nullptr)
        {
            CHANNELLIST_OBJECT hList = m_ps;
            if (--m_ps->un32Walks == 0 && m_ps->un8DestroyAsked != 0)
            {
                vDoDestroy(m_ps);
            }
            KRAO_vUnlock(hList); // ignored once the list is gone
        }
        // Runs even when the list could not be locked, so a decoder lock taken by the constructor
        // is given back in that case too.
        if (m_bDecoder)
        {
            KRAO_vUnlock(m_hDecoder);
        }
    }
    ListScope(const ListScope&) = delete;
    ListScope& operator=(const ListScope&) = delete;
    LIST_STRUCT* ps() const { return m_ps; }
    bool decoderHeld() const { return m_bDecoder; }

  private:
    LIST_STRUCT* m_ps = nullptr;         // the locked list, null when none
    DECODER_OBJECT m_hDecoder = nullptr; // its decoder
    bool m_bDecoder = false;             // the decoder's lock is held
};

// Stands in for a null application filter, so the browse object is given a filter function either
// way.
uint8_t un8TakeEvery(KRA_OBJECT, KRA_OBJECT, void*)
{
    return BROWSE_TAKE;
}

// Orders the entry sets in channel mode, where a result of 0 also marks a duplicate for the unique
// option. The ids are read live from the channels, so an id change makes the stored order stale
// and calls for a rebuild.
int16_t n16ByChannelId(void* pvA, void* pvB)
{
    const int16_t n16A = CHANNEL_n16ChannelId(static_cast<ENTRY_STRUCT*>(pvA)->hChannel);
    const int16_t n16B = CHANNEL_n16ChannelId(static_cast<ENTRY_STRUCT*>(pvB)->hChannel);
    return n16A < n16B ? -1 : (n16A > n16B ? 1 : 0);
}

CCACHE_OBJECT hCacheOf(const LIST_STRUCT* ps)
{
    return DECODER_hCCache(ps->hDecoder);
}

// Gives 0 for a set not created yet and for a failed count, so callers need no error path of their
// own.
uint32_t un32Entries(OSAL_LL_OBJECT hSet)
{
    uint32_t un32Items = 0;
    return hSet != OSAL_INVALID_OBJECT_HDL && OSAL_eLinkedListItems(hSet, &un32Items) == OSAL_SUCCESS
               ? un32Items
               : 0;
}

void vNotify(LIST_STRUCT* ps)
{
    (void)KRAU_bNotify(&ps->sCallbacks);
}

// The presets, when the list stands on their category.
PRESETS_OBJECT hPresetsOfList(const LIST_STRUCT* ps)
{
    if (ps->un32Mode != CHANNELLIST_MODE_CATEGORY || ps->hCategory == nullptr)
    {
        return nullptr;
    }
    PRESETS_OBJECT hPresets = DECODER_hPresets(ps->hDecoder);
    // Compared by category id: the presets matter only when the followed category is the one they
    // own, and in other categories an entry has no preset to select.
    return hPresets != nullptr && PRESETS_n16CategoryId(hPresets) == CATEGORY_n16CategoryId(ps->hCategory)
               ? hPresets
               : nullptr;
}

bool bHolds(const LIST_STRUCT* ps, KRA_OBJECT hChannel);

// Runs for a channel held by an entry, with that entry as user data. The bits go both to the
// entry, for reading per channel, and to the callback list, for the application.
void vEntryChanged(KRA_OBJECT /*hChannel*/, uint32_t un32Events, void* pvEntry)
{
    ENTRY_STRUCT* psEntry = static_cast<ENTRY_STRUCT*>(pvEntry);
    if (psEntry == nullptr || psEntry->un32Magic != ENTRY_MAGIC)
    {
        return;
    }
    ListScope oScope(psEntry->psList);
    LIST_STRUCT* ps = oScope.ps();
    if (ps == nullptr)
    {
        return;
    }
    psEntry->un32Changes |= un32Events & CHANNELLIST_ENTRY_EVENTS;
    (void)KRAU_un32SetEvents(&ps->sCallbacks, un32Events & CHANNELLIST_ENTRY_EVENTS);
    // During a build the bits only gather; the notification that follows the build delivers them
    // together.
    if (ps->un8Ready != 0)
    {
        vNotify(ps);
    }
}

// Lets an entry go: its channel's registration goes (and a presets entry stands for its first
// preset again).
void vReleaseEntry(LIST_STRUCT* ps, ENTRY_STRUCT* psEntry)
{
    if (psEntry->hChannel != nullptr)
    {
        // The preset is reset before the registration goes, because that registration is what
        // keeps the channel alive: a channel taken out of the cache may be freed once its last
        // registration is gone.
        PRESETS_OBJECT hPresets = hPresetsOfList(ps);
        if (hPresets != nullptr)
        {
            PRESETS_vSelectChannelPreset(hPresets, psEntry->hChannel, 0);
        }
        (void)CHANNEL_bUnregister(psEntry->hChannel, vEntryChanged, psEntry);
    }
    // Cleared before the entry is freed, matching the magic test at the top of vEntryChanged.
    psEntry->un32Magic = 0;
    KRAO_vDestroy(psEntry);
}

void vReleaseSet(LIST_STRUCT* ps, OSAL_LL_OBJECT hSet)
{
    if (hSet == OSAL_INVALID_OBJECT_HDL)
    {
        return;
    }
    for (OSAL_LL_ENTRY_OBJECT hEntry = OSAL_hLinkedListFirst(hSet, nullptr); hEntry != nullptr;
         hEntry = OSAL_hLinkedListFirst(hSet, nullptr))
    {
        ENTRY_STRUCT* psEntry = psEntryOf(hEntry);
        // The entry leaves the set before it is freed, so the set never links to a dead one. If
        // removal fails the loop must stop, since the same first entry would come back endlessly.
        if (OSAL_eLinkedListRemove(hEntry) != OSAL_SUCCESS)
        {
            break;
        }
        vReleaseEntry(ps, psEntry);
    }
}

// Releases both sets and drops the handles that pointed into them. It sets no event and notifies
// nobody; callers that need that do it themselves. The followed category is left as it is, because
// vReleaseEntry uses it to find the presets.
void vEmpty(LIST_STRUCT* ps)
{
    vReleaseSet(ps, ps->hEntries);
    vReleaseSet(ps, ps->hOld);
    ps->hReference = ps->hFirst = ps->hLast = nullptr;
    ps->un16Before = ps->un16After = 0;
}

// The category the list follows: the old one's registration goes, the new one's comes.
void vFollow(LIST_STRUCT* ps, CATEGORY_OBJECT hCategory);

// An entry for the channel: an old one that held it, else any old one, else a new one; its change
// bits compare the channel it last held with the new one.
ENTRY_STRUCT* psTakeEntry(LIST_STRUCT* ps, KRA_OBJECT hChannel)
{
    OSAL_LL_ENTRY_OBJECT hFirst = OSAL_hLinkedListFirst(ps->hOld, nullptr);
    // Falls back to the first old entry when none held this channel, so entries are recycled
    // before new ones are allocated.
    OSAL_LL_ENTRY_OBJECT hPick = hFirst;
    for (OSAL_LL_ENTRY_OBJECT h = hFirst; h != nullptr;)
    {
        if (psEntryOf(h)->hChannel == hChannel)
        {
            hPick = h;
            break;
        }
        h = OSAL_hLinkedListNext(h, nullptr);
        // The sets are circular, so the walk ends on meeting the first entry again and not on a
        // null.
        if (h == hFirst)
        {
            break;
        }
    }
    ENTRY_STRUCT* psEntry = nullptr;
    if (hPick != nullptr)
    {
        psEntry = psEntryOf(hPick);
        (void)OSAL_eLinkedListRemove(hPick);
        if (psEntry->hChannel != hChannel)
        {
            // The comparison must come before the unregister, since the old channel may not
            // outlive its last registration. Its bits are added to the unread ones, so the
            // application learns what differs at this place in the window.
            psEntry->un32Changes |= CHANNEL_un32Compare(psEntry->hChannel, hChannel);
            (void)CHANNEL_bUnregister(psEntry->hChannel, vEntryChanged, psEntry);
            psEntry->hChannel = nullptr;
        }
    }
    else
    {
        psEntry =
            static_cast<ENTRY_STRUCT*>(KRAO_hCreate("ChannelList:ChEntry", sizeof(ENTRY_STRUCT), ps, 0));
        if (psEntry == nullptr)
        {
            return nullptr;
        }
        psEntry->un32Magic = ENTRY_MAGIC;
        psEntry->psList = ps;
        // A new entry has no earlier channel to compare with, so it reports every channel event as
        // changed.
        psEntry->un32Changes = CHANNELLIST_EVENT_CHANNELS;
    }
    // True for a new entry and for one that changed channel. An entry that kept its channel keeps
    // its registration, so nothing is registered twice.
    if (psEntry->hChannel == nullptr)
    {
        if (CHANNEL_bRegister(hChannel, CHANNELLIST_ENTRY_EVENTS, vEntryChanged, psEntry) != TRUE)
        {
            // hChannel is still null here, so vReleaseEntry skips the unregister and only frees
            // the entry.
            vReleaseEntry(ps, psEntry);
            return nullptr;
        }
        psEntry->hChannel = hChannel;
    }
    (void)KRAU_un32SetEvents(&ps->sCallbacks, psEntry->un32Changes);
    return psEntry;
}

// Places an entry: beside the first (before) or the last (after); a channel-id ordered list
// places it by its id and refuses a channel it holds already.
bool bPlace(LIST_STRUCT* ps, ENTRY_STRUCT* psEntry, bool bFront)
{
    OSAL_LL_ENTRY_OBJECT hEntry = nullptr;
    OSAL_RETURN_CODE_ENUM eAdded = OSAL_ERROR;
    // In channel mode the set's compare function picks the place, and the unique option refuses a
    // channel already shown. The first entry of either mode has no neighbour and is added plainly
    // too.
    if (ps->un32Mode == CHANNELLIST_MODE_CHANNEL || ps->hReference == nullptr)
    {
        eAdded = OSAL_eLinkedListAdd(ps->hEntries, &hEntry, psEntry);
    }
    else
    {
        // hEntry goes in as the neighbour and comes back as the new entry. The set itself has no
        // order in category mode, so the place beside the first or last entry is what keeps the
        // browse order.
        hEntry = bFront ? ps->hFirst : ps->hLast;
        eAdded = bFront ? OSAL_eLinkedListAddBeforeEntry(ps->hEntries, &hEntry, psEntry)
                        : OSAL_eLinkedListAddAfterEntry(ps->hEntries, &hEntry, psEntry);
    }
    if (eAdded != OSAL_SUCCESS)
    {
        // Back among the old entries; released with them unless taken again.
        OSAL_LL_ENTRY_OBJECT hOld = nullptr;
        // The entry is registered with its channel by now, so it must end up owned by some set or
        // be released; dropping it would leave a registration behind.
        if (OSAL_eLinkedListAdd(ps->hOld, &hOld, psEntry) != OSAL_SUCCESS)
        {
            vReleaseEntry(ps, psEntry);
        }
        return false;
    }
    // The first entry placed becomes the reference and both ends of the window, which is why
    // eBuild places the reference before either side.
    if (ps->hReference == nullptr)
    {
        ps->hReference = ps->hFirst = ps->hLast = hEntry;
    }
    else if (bFront)
    {
        ps->hFirst = hEntry;
    }
    else
    {
        ps->hLast = hEntry;
    }
    return true;
}

uint32_t un32CountInList(const LIST_STRUCT* ps, KRA_OBJECT hChannel)
{
    uint32_t un32Count = 0;
    OSAL_LL_ENTRY_OBJECT hFirst = OSAL_hLinkedListFirst(ps->hEntries, nullptr);
    for (OSAL_LL_ENTRY_OBJECT h = hFirst; h != nullptr;)
    {
        un32Count += psEntryOf(h)->hChannel == hChannel ? 1 : 0;
        h = OSAL_hLinkedListNext(h, nullptr);
        if (h == hFirst)
        {
            break;
        }
    }
    return un32Count;
}

// A category may list a channel more than once, as the presets do with several presets of one
// channel. This count is the limit on how often the window may show it.
uint32_t un32CountInCategory(CATEGORY_OBJECT hCategory, KRA_OBJECT hChannel)
{
    uint32_t un32Count = 0;
    for (uint16_t i = 0, n = CATEGORY_un16NumEntries(hCategory); i < n; ++i)
    {
        un32Count += CATEGORY_hChannelAt(hCategory, i) == hChannel ? 1 : 0;
    }
    return un32Count;
}

KRA_OBJECT hChannelOf(const LIST_STRUCT* ps, int16_t n16ChannelId)
{
    // AUDIO_ID_NONE is sorted out first, because it also stands for "no service id" in the lookup
    // below, which searches by channel id alone.
    return n16ChannelId == AUDIO_ID_NONE
               ? nullptr
               : CCACHE_hGetChannel(hCacheOf(ps), AUDIO_ID_NONE, n16ChannelId, FALSE);
}

// One side of the window: up to un16Wanted accepted channels in the direction, then as many steps
// back to the reference.
void vFillSide(LIST_STRUCT* ps, int8_t n8Direction, uint16_t un16Wanted, uint16_t* pun16Placed)
{
    int16_t n16Channel = AUDIO_ID_NONE;
    int16_t n16Category = AUDIO_ID_NONE;
    (void)BROWSE_bPosition(ps->hBrowse, &n16Channel, &n16Category);
    // Counts steps made, not channels placed, since the two differ when a step reaches a channel
    // that is then refused.
    uint16_t un16Steps = 0;
    for (uint16_t i = 0; i < un16Wanted; ++i)
    {
        if (BROWSE_bStep(ps->hBrowse, n8Direction, BROWSE_STEP_CHANNEL, &n16Channel, &n16Category, FALSE) !=
            TRUE)
        {
            break;
        }
        ++un16Steps;
        KRA_OBJECT hChannel = hChannelOf(ps, n16Channel);
        // In category mode the window has wrapped round once it shows a channel as often as the
        // category lists it. With a category A, B, A the window takes A twice and stops at the
        // third. Channel mode leaves duplicates to the unique set in bPlace.
        if (hChannel == nullptr ||
            (ps->un32Mode == CHANNELLIST_MODE_CATEGORY &&
             un32CountInList(ps, hChannel) >= un32CountInCategory(ps->hCategory, hChannel)))
        {
            break;
        }
        ENTRY_STRUCT* psEntry = psTakeEntry(ps, hChannel);
        if (psEntry == nullptr || !bPlace(ps, psEntry, n8Direction < 0))
        {
            break;
        }
        // Adds to the caller's count, which eBuild has set to 0 before.
        ++*pun16Placed;
    }
    // Brings the browse position back to the reference, so the other side starts from there and
    // the next move counts from it. Three steps with two channels placed still need three steps
    // back.
    for (uint16_t i = 0; i < un16Steps; ++i)
    {
        (void)BROWSE_bStep(ps->hBrowse, static_cast<int8_t>(-n8Direction), BROWSE_STEP_CHANNEL, &n16Channel,
                           &n16Category, FALSE);
    }
}

KRA_RETURN_CODE_ENUM eMoveByCategory(LIST_STRUCT* ps, int8_t n8Direction, int16_t n16Target);

// What a build ended with.
enum class Build
{
    FAILED, // the list could not be built
    READY,  // built (or left as it was with nothing acceptable to show)
    EMPTY   // ready on an empty category: emptied, every event pending
};

Build eBuild(LIST_STRUCT* ps)
{
    // Holds back deliveries while entries are being moved about; only the ends that return READY
    // or EMPTY set it again.
    ps->un8Ready = 0;
    CCACHE_OBJECT hCache = hCacheOf(ps);
    int16_t n16Channel = AUDIO_ID_NONE;
    int16_t n16Category = AUDIO_ID_NONE;
    (void)BROWSE_bPosition(ps->hBrowse, &n16Channel, &n16Category);
    const bool bChannelMode = ps->un32Mode == CHANNELLIST_MODE_CHANNEL;
    CATEGORY_OBJECT hCategory = bChannelMode ? nullptr : CCACHE_hCategory(hCache, n16Category);
    const uint32_t un32Candidates =
        bChannelMode ? CCACHE_un32NumChannels(hCache) : CATEGORY_un16NumEntries(hCategory);
    // Without channels there is no reference. The entries stay as they are and un8Ready stays 0,
    // so channel changes are ignored until a later build succeeds.
    if (bChannelMode && un32Candidates == 0)
    {
        return Build::FAILED;
    }
    if (!bChannelMode && hCategory == nullptr)
    {
        // The followed category is gone (its removal may be told only after its channels left
        // it): the list moves to the first category, as the removal itself would.
        const bool bWasFollowing = ps->hCategory != nullptr && ps->un8Relocating == 0;
        // Clears hCategory, so the condition above had to be worked out first.
        vFollow(ps, nullptr);
        if (!bWasFollowing)
        {
            return Build::FAILED;
        }
        // Moving to another category builds again through eMoveByCategory. The flag makes that
        // inner build fail if it finds no category either, instead of relocating without end.
        ps->un8Relocating = 1;
        (void)BROWSE_bSetPosition(ps->hBrowse, BROWSE_MODE_CATEGORY, AUDIO_ID_NONE, AUDIO_ID_NONE);
        const KRA_RETURN_CODE_ENUM eMoved = eMoveByCategory(ps, 1, AUDIO_ID_NONE);
        ps->un8Relocating = 0;
        return eMoved == KRA_RETURN_CODE_SUCCESS ? Build::READY : Build::FAILED;
    }
    // The reference: the browse position when acceptable, else the next acceptable channel.
    if (BROWSE_bStep(ps->hBrowse, 0, BROWSE_STEP_CHANNEL, &n16Channel, &n16Category, FALSE) != TRUE &&
        BROWSE_bStep(ps->hBrowse, 1, BROWSE_STEP_CHANNEL, &n16Channel, &n16Category, FALSE) != TRUE)
    {
        // The filter takes nothing, so the current entries are kept and the list counts as ready;
        // it will react to the next channel change.
        ps->un8Ready = 1;
        return Build::READY;
    }
    if (!bChannelMode)
    {
        // Follows the category before the empty check, so that channels added to an empty category
        // later still reach vCategoryChanged.
        vFollow(ps, hCategory);
    }
    if (un32Candidates == 0)
    {
        vEmpty(ps);
        (void)KRAU_un32SetEvents(&ps->sCallbacks, CHANNELLIST_EVENT_CHANNELS);
        ps->un8Ready = 1;
        return Build::EMPTY;
    }
    // The window shrinks to the candidates: one off before, then one off after, in turn.
    uint32_t un32Before = ps->un16WantedBefore;
    uint32_t un32After = ps->un16WantedAfter;
    // Wanting 3 before and 3 after with 5 candidates goes 3+3, 2+3, 2+2, which with the reference
    // makes 5. When one side is at 0 the other gives way. Both cannot be 0 here, as the case
    // without candidates has returned already, so neither count drops below 0.
    for (bool bBefore = true; un32Before + un32After + 1 > un32Candidates; bBefore = !bBefore)
    {
        if ((bBefore && un32Before > 0) || un32After == 0)
        {
            --un32Before;
        }
        else
        {
            --un32After;
        }
    }
    // The current entries become the old ones; the reference comes first.
    for (OSAL_LL_ENTRY_OBJECT h = OSAL_hLinkedListFirst(ps->hEntries, nullptr); h != nullptr;
         h = OSAL_hLinkedListFirst(ps->hEntries, nullptr))
    {
        ENTRY_STRUCT* psEntry = psEntryOf(h);
        OSAL_LL_ENTRY_OBJECT hOld = nullptr;
        // An entry is taken out of one set before it joins the other. A failed removal ends the
        // loop, which would otherwise meet the same entry again.
        if (OSAL_eLinkedListRemove(h) != OSAL_SUCCESS)
        {
            break;
        }
        if (OSAL_eLinkedListAdd(ps->hOld, &hOld, psEntry) != OSAL_SUCCESS)
        {
            vReleaseEntry(ps, psEntry);
        }
    }
    // These handles belonged to the set just emptied. bPlace reads a null hReference as "first
    // entry", so they must be cleared before the reference is placed.
    ps->hReference = ps->hFirst = ps->hLast = nullptr;
    ps->un16Before = ps->un16After = 0;
    KRA_OBJECT hReference = hChannelOf(ps, n16Channel);
    ENTRY_STRUCT* psReference = hReference != nullptr ? psTakeEntry(ps, hReference) : nullptr;
    // Without a reference there is no window: both sets are emptied and the category is let go, so
    // a failed build leaves no registrations of entries behind.
    if (psReference == nullptr || !bPlace(ps, psReference, false))
    {
        vEmpty(ps);
        if (!bChannelMode)
        {
            vFollow(ps, nullptr);
        }
        return Build::FAILED;
    }
    // The side after the reference is filled first and so has first claim on scarce channels. If
    // the filter takes only A, B and C, the reference is A and two are wanted on each side, B and
    // C go after it; stepping back then wraps to C, which is refused.
    vFillSide(ps, 1, static_cast<uint16_t>(un32After), &ps->un16After);
    vFillSide(ps, -1, static_cast<uint16_t>(un32Before), &ps->un16Before);
    // What is left was not needed in the new window; releasing it ends the registrations of
    // channels no longer shown.
    vReleaseSet(ps, ps->hOld);
    ps->un8Ready = 1;
    return Build::READY;
}

// Empties the list with every event pending and delivers.
void vEmptyAndTell(LIST_STRUCT* ps)
{
    vEmpty(ps);
    (void)KRAU_un32SetEvents(&ps->sCallbacks, CHANNELLIST_EVENT_CHANNELS);
    vNotify(ps);
}

KRA_RETURN_CODE_ENUM eBuildAndTell(LIST_STRUCT* ps)
{
    const Build eResult = eBuild(ps);
    // Delivers after a failed build too, so bits gathered up to the failure are not held back.
    vNotify(ps);
    return eResult == Build::FAILED ? KRA_RETURN_CODE_ERROR : KRA_RETURN_CODE_SUCCESS;
}

uint32_t un32Candidates(const LIST_STRUCT* ps)
{
    if (ps->un32Mode == CHANNELLIST_MODE_CHANNEL)
    {
        return CCACHE_un32NumChannels(hCacheOf(ps));
    }
    // Takes the category from the browse position and not from hCategory, because a move may run
    // before the list follows the category it stands on.
    int16_t n16Channel = AUDIO_ID_NONE;
    int16_t n16Category = AUDIO_ID_NONE;
    (void)BROWSE_bPosition(ps->hBrowse, &n16Channel, &n16Category);
    return CATEGORY_un16NumEntries(CCACHE_hCategory(hCacheOf(ps), n16Category));
}

// What a move did.
enum class Move
{
    BUILT,   // moved and built
    EMPTIED, // a step failed: the list was emptied and told
    FAILED   // 41
};

// Steps the browse position by the signed number of channels and rebuilds there. A move of 0 keeps
// the position and is how the cache and category callbacks ask for a fresh window.
Move eMove(LIST_STRUCT* ps, int32_t n32Channels)
{
    const uint32_t un32Mode = BROWSE_eMode(ps->hBrowse);
    if (un32Mode != BROWSE_MODE_CATEGORY && un32Mode != BROWSE_MODE_CHANNEL)
    {
        return Move::FAILED;
    }
    const uint32_t un32Count = un32Candidates(ps);
    if (un32Mode == BROWSE_MODE_CATEGORY && un32Count == 0)
    {
        // An empty category has nothing to step through: a failed step, never a modulo by 0.
        vEmptyAndTell(ps);
        return Move::EMPTIED;
    }
    // Negating is safe from overflow: the argument comes from an int16_t, so the largest magnitude
    // is 32768.
    uint32_t un32Steps = static_cast<uint32_t>(n32Channels < 0 ? -n32Channels : n32Channels);
    // Whole rounds of a category lead back to the start, so they are dropped: 12 steps in a
    // category of 5 become 2, and 10 become 0, which just rebuilds. Exactly 5 is left as it is.
    if (un32Mode == BROWSE_MODE_CATEGORY && un32Steps > un32Count)
    {
        un32Steps %= un32Count;
    }
    const int8_t n8Direction = n32Channels < 0 ? -1 : 1;
    int16_t n16Channel = AUDIO_ID_NONE;
    int16_t n16Category = AUDIO_ID_NONE;
    (void)BROWSE_bPosition(ps->hBrowse, &n16Channel, &n16Category);
    if (n32Channels == 0)
    {
        // Step 0 tests whether the filter still takes the present position; if not, the next
        // channel it takes is used.
        if (BROWSE_bStep(ps->hBrowse, 0, BROWSE_STEP_CHANNEL, &n16Channel, &n16Category, FALSE) != TRUE &&
            BROWSE_bStep(ps->hBrowse, 1, BROWSE_STEP_CHANNEL, &n16Channel, &n16Category, FALSE) != TRUE)
        {
            vEmptyAndTell(ps);
            return Move::EMPTIED;
        }
    }
    else if (un32Steps > un32Count + 1)
    {
        // Reached only in channel mode, as the modulo keeps category moves within the count. With
        // 200 channels 201 steps are accepted and 202 refused, with the position and window
        // untouched.
        return Move::FAILED;
    }
    for (uint32_t i = 0; i < un32Steps; ++i)
    {
        if (BROWSE_bStep(ps->hBrowse, n8Direction, BROWSE_STEP_CHANNEL, &n16Channel, &n16Category, FALSE) !=
            TRUE)
        {
            // The position may already have moved part of the way, so the old window no longer
            // fits it and is emptied.
            vEmptyAndTell(ps);
            return Move::EMPTIED;
        }
    }
    return eBuildAndTell(ps) == KRA_RETURN_CODE_SUCCESS ? Move::BUILT : Move::FAILED;
}

KRA_RETURN_CODE_ENUM eMoveResult(Move eMoved)
{
    // An emptied list counts as success for the application, which was told of it;
    // vCategoryChanged tells the two apart and moves on to another category.
    return eMoved == Move::FAILED ? KRA_RETURN_CODE_ERROR : KRA_RETURN_CODE_SUCCESS;
}

// Moves by category: the first step in the direction (0 with the target), then on past
// categories without channels; every step stops at an empty category.
KRA_RETURN_CODE_ENUM eMoveByCategory(LIST_STRUCT* ps, int8_t n8Direction, int16_t n16Target)
{
    // Both the list and its browse object must be in category mode, so a call on a channel-mode
    // list ends here with an error and no change.
    if (ps->un32Mode != CHANNELLIST_MODE_CATEGORY || BROWSE_eMode(ps->hBrowse) != BROWSE_MODE_CATEGORY)
    {
        return KRA_RETURN_CODE_ERROR;
    }
    CCACHE_OBJECT hCache = hCacheOf(ps);
    int16_t n16Channel = AUDIO_ID_NONE;
    int16_t n16Category = AUDIO_ID_NONE;
    (void)BROWSE_bPosition(ps->hBrowse, &n16Channel, &n16Category);
    // With a target the search starts from it, not from the present category. Direction 0 then
    // makes the first step test the target itself.
    if (n16Target != AUDIO_ID_NONE || n8Direction == 0)
    {
        n16Category = n16Target;
    }
    int8_t n8Step = n8Direction;
    // One try per category at most, so a line-up in which no category has a channel to show cannot
    // loop for ever.
    for (uint32_t i = 0, n = CCACHE_un32NumCategories(hCache); i < n; ++i)
    {
        if (BROWSE_bStep(ps->hBrowse, n8Step, BROWSE_STEP_CATEGORY, &n16Channel, &n16Category, TRUE) != TRUE)
        {
            // The step found nowhere to go. The list is emptied but follows the category the step
            // ended on, so it fills again when channels arrive there; the result is an error only
            // if that category does not exist.
            vEmpty(ps);
            CATEGORY_OBJECT hEnded = CCACHE_hCategory(hCache, n16Category);
            vFollow(ps, hEnded);
            (void)KRAU_un32SetEvents(&ps->sCallbacks, CHANNELLIST_EVENT_CHANNELS);
            vNotify(ps);
            return hEnded != nullptr ? KRA_RETURN_CODE_SUCCESS : KRA_RETURN_CODE_ERROR;
        }
        // A channel id means the category has something to show. Without one the loop goes on to
        // the next category.
        if (n16Channel != AUDIO_ID_NONE)
        {
            return eBuildAndTell(ps);
        }
        // Direction 0 is good for one step only, since repeating it would test the same category;
        // after an empty target the search goes forward.
        n8Step = n8Direction == 0 ? 1 : n8Direction;
    }
    return KRA_RETURN_CODE_ERROR;
}

void vCategoryChanged(KRA_OBJECT hCategory, uint32_t un32Events, void* pvList)
{
    ListScope oScope(pvList);
    LIST_STRUCT* ps = oScope.ps();
    // Ignores a report from a category the list has left meanwhile. The first test must come
    // first, as ps may be null.
    if (ps == nullptr || hCategory != ps->hCategory)
    {
        return;
    }
    if ((un32Events & CATEGORY_EVENT_DESTROYED) != 0)
    {
        // The category goes with its registrations; the list moves to the first category.
        ps->hCategory = nullptr;
        (void)BROWSE_bSetPosition(ps->hBrowse, BROWSE_MODE_CATEGORY, AUDIO_ID_NONE, AUDIO_ID_NONE);
        (void)eMoveByCategory(ps, 1, AUDIO_ID_NONE);
    }
    else if ((un32Events & CATEGORY_EVENT_CHANNELS) != 0 && eMove(ps, 0) != Move::BUILT)
    {
        (void)eMoveByCategory(ps, 1, AUDIO_ID_NONE);
    }
}

void vFollow(LIST_STRUCT* ps, CATEGORY_OBJECT hCategory)
{
    // Returning early keeps the single registration as it is; otherwise each rebuild would drop
    // and renew it.
    if (hCategory == ps->hCategory)
    {
        return;
    }
    if (ps->hCategory != nullptr)
    {
        (void)CATEGORY_bUnregister(ps->hCategory, vCategoryChanged, ps);
    }
    ps->hCategory = nullptr;
    // hCategory is set only after the registration succeeds, so a refused one leaves the list
    // following nothing and later unregisters stay matched.
    if (hCategory != nullptr &&
        CATEGORY_bRegister(hCategory, CATEGORY_EVENT_ALL, vCategoryChanged, ps, FALSE) == TRUE)
    {
        ps->hCategory = hCategory;
    }
}

bool bHolds(const LIST_STRUCT* ps, KRA_OBJECT hChannel)
{
    return un32CountInList(ps, hChannel) > 0;
}

// Hears of changes to every channel in the cache, shown or not, and decides whether the window
// must be rebuilt or its entries merely marked.
void vAnyChannelChanged(KRA_OBJECT hChannel, uint32_t un32Events, void* pvList)
{
    ListScope oScope(pvList);
    LIST_STRUCT* ps = oScope.ps();
    // A build in progress, or one that failed, must not be started again from here.
    if (ps == nullptr || ps->un8Ready == 0)
    {
        return;
    }
    // The browse object is refreshed before its position is read, so the test below works with the
    // line-up as it is after the change.
    BROWSE_vRefresh(ps->hBrowse);
    int16_t n16Channel = AUDIO_ID_NONE;
    int16_t n16Category = AUDIO_ID_NONE;
    (void)BROWSE_bPosition(ps->hBrowse, &n16Channel, &n16Category);
    const bool bTaken =
        BROWSE_eCheckChannel(ps->hBrowse, CHANNEL_n16ChannelId(hChannel), n16Category) == BROWSE_TAKE;
    // A channel not shown matters only if the filter takes it, since it may now belong in the
    // window; a rebuild then finds out.
    if (!bHolds(ps, hChannel))
    {
        if (bTaken)
        {
            (void)eMove(ps, 0);
        }
        return;
    }
    // Here the channel is shown. A removed one, a changed id (which alters the order) or one the
    // filter no longer takes needs a rebuild; for any other change the window stands and only the
    // bits are set.
    if ((un32Events & CCACHE_CHANNEL_REMOVED) != 0)
    {
        (void)KRAU_un32SetEvents(&ps->sCallbacks, CCACHE_CHANNEL_REMOVED);
        (void)eBuildAndTell(ps);
    }
    else if ((un32Events & CHANNEL_EVENT_CHANNEL_ID) == 0 && bTaken)
    {
        OSAL_LL_ENTRY_OBJECT hFirst = OSAL_hLinkedListFirst(ps->hEntries, nullptr);
        for (OSAL_LL_ENTRY_OBJECT h = hFirst; h != nullptr;)
        {
            if (psEntryOf(h)->hChannel == hChannel)
            {
                // No break after a match, because in category mode several entries can hold the
                // same channel and each keeps its own unread bits.
                psEntryOf(h)->un32Changes |= un32Events;
            }
            h = OSAL_hLinkedListNext(h, nullptr);
            if (h == hFirst)
            {
                break;
            }
        }
        (void)KRAU_un32SetEvents(&ps->sCallbacks, un32Events);
        vNotify(ps);
    }
    else
    {
        (void)eBuildAndTell(ps);
    }
}

void vCacheChanged(KRA_OBJECT /*hCache*/, uint32_t /*un32Events*/, void* pvList)
{
    // The user data is the list handle itself, which the scope checks before anything is read from
    // it.
    ListScope oScope(pvList);
    if (oScope.ps() != nullptr)
    {
        (void)eMove(oScope.ps(), 0);
    }
}

// Called by ListScope when the last walk ends, with both locks held. It copes with a list whose
// creation stopped half-way: sets never made and a cache never followed are skipped.
void vDoDestroy(LIST_STRUCT* ps)
{
    (void)KRAU_un32SuppressEvents(&ps->sCallbacks, LIST_SUPPRESS_ALL);
    // The cache's callbacks carry the list as user data, so they must go before its memory does.
    if (ps->un8FollowsCache != 0)
    {
        (void)CCACHE_bUnregister(hCacheOf(ps), vCacheChanged, ps);
        (void)CCACHE_bUnregisterAll(hCacheOf(ps), TRUE, vAnyChannelChanged, ps);
        ps->un8FollowsCache = 0;
    }
    // The entries go while the category is still known: presets entries are reset by it.
    vEmpty(ps);
    // Has to follow vEmpty, which reads hCategory to find the presets.
    vFollow(ps, nullptr);
    for (OSAL_LL_OBJECT* phSet : {&ps->hEntries, &ps->hOld})
    {
        if (*phSet != OSAL_INVALID_OBJECT_HDL)
        {
            (void)OSAL_eLinkedListDelete(*phSet);
            *phSet = OSAL_INVALID_OBJECT_HDL;
        }
    }
    BROWSE_vDestroy(ps->hBrowse);
    ps->hBrowse = nullptr;
    KRAU_vDestroy(&ps->sCallbacks);
    // Cleared before the memory is given back, so that psList refuses the handle.
    ps->un32Magic = 0;
    KRAO_vDestroy(ps);
}

// The entry at the offset from the reference (modulo the entries, the sign kept); null when the
// list is empty. *pn32Steps receives the signed offset walked.
ENTRY_STRUCT* psEntryAt(const LIST_STRUCT* ps, int16_t n16Offset, int32_t* pn32Steps)
{
    // The modulo below needs a count above 0, so an empty set returns here.
    const int32_t n32Entries = static_cast<int32_t>(un32Entries(ps->hEntries));
    if (ps->hReference == nullptr || n32Entries == 0)
    {
        return nullptr;
    }
    // With 5 entries an offset of -7 becomes -2, two steps back; 5 becomes 0, the reference
    // itself. The circular set lets the walk pass either end of the window.
    const int32_t n32Steps = static_cast<int32_t>(n16Offset) % n32Entries;
    OSAL_LL_ENTRY_OBJECT hEntry = ps->hReference;
    for (int32_t i = 0; i < (n32Steps < 0 ? -n32Steps : n32Steps) && hEntry != nullptr; ++i)
    {
        hEntry = n32Steps > 0 ? OSAL_hLinkedListNext(hEntry, nullptr) : OSAL_hLinkedListPrev(hEntry, nullptr);
    }
    if (pn32Steps != nullptr)
    {
        *pn32Steps = n32Steps;
    }
    return psEntryOf(hEntry);
}

} // namespace

// Filled by position, so the order here must match the order of the members in
// CHANNELLIST_INTERFACE_STRUCT.
const CHANNELLIST_INTERFACE_STRUCT CHANNELLIST = {CHANNELLIST_hCreate,
                                                  CHANNELLIST_vDestroy,
                                                  CHANNELLIST_bUpdate,
                                                  CHANNELLIST_eModifyRegisteredEventMask,
                                                  CHANNELLIST_hChannel,
                                                  CHANNELLIST_n16ChannelId,
                                                  CHANNELLIST_un32ChannelEventMask,
                                                  CHANNELLIST_hCategory,
                                                  CHANNELLIST_n16CategoryId,
                                                  CHANNELLIST_eBrowseChannel,
                                                  CHANNELLIST_eSetFilterAndSort,
                                                  CHANNELLIST_eBrowseCategory,
                                                  CHANNELLIST_eBrowseToCategory,
                                                  CHANNELLIST_tSize};

CHANNELLIST_OBJECT CHANNELLIST_hCreate(DECODER_OBJECT hDecoder, uint32_t un32Mode, int16_t n16ChannelId,
                                       int16_t n16CategoryId, uint16_t un16Before, uint16_t un16After,
                                       uint32_t un32Mask, AUDIO_CHANGE_CALLBACK tnCallback, void* pvArgument,
                                       CHANNELLIST_CHANNEL_FILTER tnFilter, void* pvFilterArgument)
{
    // Values above CHANNELLIST_MODE_CHANNEL are refused here, as later code treats a mode that is
    // not channel mode as category mode.
    if (un32Mode > CHANNELLIST_MODE_CHANNEL || DECODER_hCCache(hDecoder) == nullptr)
    {
        return nullptr;
    }
    // "ChannelList:" takes 12 characters, which leaves room for 4 digits. snprintf cuts longer
    // numbers, so the buffer cannot overflow.
    char acName[LIST_NAME_SIZE];
    (void)snprintf(acName, sizeof(acName), "ChannelList:%u", gun32Lists.fetch_add(1));
    LIST_STRUCT* ps = static_cast<LIST_STRUCT*>(
        KRAO_hCreate(acName, sizeof(LIST_STRUCT), KRA_INVALID_OBJECT, KRAO_OWN_LOCK));
    // Nothing has been registered or allocated besides the object at this point, so there is
    // nothing to undo.
    if (ps == nullptr)
    {
        return nullptr;
    }
    memcpy(ps->acName, acName, sizeof(acName));
    ps->hDecoder = hDecoder;
    ps->un32Mode = un32Mode;
    ps->un16WantedBefore = un16Before;
    ps->un16WantedAfter = un16After;
    ps->un32Mask = un32Mask;
    ps->tnFilter = tnFilter;
    ps->pvFilterArgument = pvFilterArgument;
    // Marks the sets as not created, which vReleaseSet and vDoDestroy test for if a later step
    // fails.
    ps->hEntries = OSAL_INVALID_OBJECT_HDL;
    ps->hOld = OSAL_INVALID_OBJECT_HDL;
    ps->un32Magic = LIST_MAGIC;
    // 1. browse object, filter, notifications, entry sets.
    OSAL_LL_COMPARE_HANDLER tnOrder = un32Mode == CHANNELLIST_MODE_CHANNEL ? n16ByChannelId : nullptr;
    // Both sets are circular for wrapping offsets. Only channel mode asks for unique entries,
    // because a category may list a channel more than once.
    const uint32_t un32Options =
        OSAL_LL_OPTION_CIRCULAR | (un32Mode == CHANNELLIST_MODE_CHANNEL ? OSAL_LL_OPTION_UNIQUE : 0);
    ps->hBrowse = BROWSE_hCreate(ps, hDecoder);
    (void)KRAU_bInitialize(&ps->sCallbacks, ps, CHANNELLIST_EVENT_CHANNELS, un32Mask, tnCallback, pvArgument);
    // Evaluation stops at the first failure, so later sets stay invalid; nothing is undone here,
    // since the destroy at the end handles each partial state.
    bool bMade = ps->hBrowse != nullptr &&
                 BROWSE_bSetChannelFilter(ps->hBrowse, tnFilter != nullptr ? tnFilter : un8TakeEvery,
                                          pvFilterArgument) == TRUE &&
                 ps->sCallbacks.hEntries != OSAL_INVALID_OBJECT_HDL &&
                 OSAL_eLinkedListCreate(&ps->hEntries, ps->acName, tnOrder, un32Options) == OSAL_SUCCESS &&
                 OSAL_eLinkedListCreate(&ps->hOld, OLD_SET_NAME, tnOrder, un32Options) == OSAL_SUCCESS;
    // Ends the creation's hold on the list, so that the scope below can take the decoder's lock
    // first. Waiting for the decoder with the list locked would reverse the lock order.
    KRAO_vUnlock(ps);
    {
        ListScope oScope(ps);
        bMade = bMade && oScope.ps() != nullptr;
        if (bMade)
        {
            // 2. the reference under the decoder's lock.
            CCACHE_OBJECT hCache = hCacheOf(ps);
            int16_t n16Channel = n16ChannelId;
            int16_t n16Category = n16CategoryId;
            if (un32Mode == CHANNELLIST_MODE_CHANNEL)
            {
                // Channel mode needs an existing channel; its category is only a starting value
                // for the browse position and may be none.
                KRA_OBJECT hChannel = hChannelOf(ps, n16ChannelId);
                CATEGORY_OBJECT hFirst = CHANNEL_hCategory(hChannel, 0);
                bMade = hChannel != nullptr;
                n16Category = hFirst != nullptr ? CATEGORY_n16CategoryId(hFirst) : AUDIO_ID_NONE;
            }
            else
            {
                CATEGORY_OBJECT hCategory = CCACHE_hCategory(hCache, n16CategoryId);
                bMade = hCategory != nullptr;
                // A channel outside the category is replaced by the category's first one. An empty
                // category is not refused here and gives AUDIO_ID_NONE.
                if (bMade && CATEGORY_n32IndexOfChannelId(hCategory, n16ChannelId) < 0)
                {
                    n16Channel = CATEGORY_un16NumEntries(hCategory) > 0
                                     ? CHANNEL_n16ChannelId(CATEGORY_hChannelAt(hCategory, 0))
                                     : AUDIO_ID_NONE;
                }
            }
            // 3. position, the cache's changes, the build.
            bMade = bMade && BROWSE_bSetPosition(ps->hBrowse, un32Mode, n16Channel, n16Category) == TRUE &&
                    CCACHE_bRegister(hCache, CCACHE_EVENT_UPDATED, vCacheChanged, ps) == TRUE;
            if (bMade)
            {
                // Set between the two registrations, so that if the second one or the build fails,
                // the destroy still undoes the first.
                ps->un8FollowsCache = 1;
                bMade = CCACHE_bRegisterAll(hCache, TRUE, CHANNELLIST_CACHE_EVENTS, FALSE, vAnyChannelChanged,
                                            ps) == TRUE &&
                        eBuild(ps) != Build::FAILED;
            }
            // 4. the pending notifications.
            if (bMade)
            {
                // The application's callback may run here, before it has been given the handle as
                // a return value.
                vNotify(ps);
            }
            else
            {
                // The list is destroyed when the enclosing scope ends, with the locks still held.
                ps->un8DestroyAsked = 1;
            }
        }
    }
    if (!bMade)
    {
        // Not every step of the creation could be done: nothing of it stays.
        if (psList(ps) != nullptr)
        {
            // Reached when creation failed before the block above could ask for the destroy, for
            // instance without a browse object. If the list is already gone, psList has said so
            // and nothing is done twice.
            ListScope oScope(ps);
            ps->un8DestroyAsked = 1;
        }
        return nullptr;
    }
    // The callback run by the first notification may have destroyed the list, so the handle is
    // checked before it is returned.
    return psList(ps) != nullptr ? ps : nullptr;
}

void CHANNELLIST_vDestroy(CHANNELLIST_OBJECT hList)
{
    // Only asks for the destroy. It happens as this scope ends or, when called from one of the
    // list's own notifications, as the outermost scope does, so the code still running there keeps
    // a live list.
    ListScope oScope(hList);
    if (oScope.ps() != nullptr)
    {
        oScope.ps()->un8DestroyAsked = 1;
    }
}

BOOLEAN CHANNELLIST_bUpdate(CHANNELLIST_OBJECT hList, uint32_t un32Events)
{
    ListScope oScope(hList);
    LIST_STRUCT* ps = oScope.ps();
    if (ps == nullptr)
    {
        return FALSE;
    }
    // Bits outside CHANNELLIST_EVENT_CHANNELS are dropped; the rest are set on every entry as if
    // each channel had changed. An empty list still notifies and gives TRUE.
    const uint32_t un32Bits = un32Events & CHANNELLIST_EVENT_CHANNELS;
    bool bAll = true;
    OSAL_LL_ENTRY_OBJECT hFirst = OSAL_hLinkedListFirst(ps->hEntries, nullptr);
    for (OSAL_LL_ENTRY_OBJECT h = hFirst; h != nullptr;)
    {
        ENTRY_STRUCT* psEntry = psEntryOf(h);
        bAll = bAll && psEntry != nullptr;
        if (psEntry != nullptr)
        {
            psEntry->un32Changes |= un32Bits;
        }
        h = OSAL_hLinkedListNext(h, nullptr);
        if (h == hFirst)
        {
            break;
        }
    }
    (void)KRAU_un32SetEvents(&ps->sCallbacks, un32Bits);
    vNotify(ps);
    return bAll ? TRUE : FALSE;
}

KRA_RETURN_CODE_ENUM CHANNELLIST_eModifyRegisteredEventMask(CHANNELLIST_OBJECT hList, uint32_t un32Mask,
                                                            uint32_t un32Operation)
{
    // Checks the handle without locking, since this call changes nothing in the list: it only
    // posts the request as a decoder event, and SUCCESS means posted. CHANNELLIST_bModifyMask is
    // what changes the masks.
    LIST_STRUCT* ps = psList(hList);
    if (ps == nullptr || un32Operation > KRAU_MASK_REMOVE)
    {
        return KRA_RETURN_CODE_INVALID_INPUT;
    }
    void* pvArea = nullptr;
    KRAE_EVENT_STRUCT* psEvent =
        DECODER_hAllocateEvent(ps->hDecoder, DECODER_EVENT_TYPE_CHANNEL_LIST, 0, &pvArea);
    if (psEvent == nullptr || pvArea == nullptr)
    {
        return KRA_RETURN_CODE_ERROR;
    }
    // The list travels as a plain number and is not held by the event, so the handle has to be
    // checked again when the request is carried out.
    const DECODER_CHANNEL_LIST_PAYLOAD sPayload = {un32Mask, un32Operation,
                                                   reinterpret_cast<uintptr_t>(hList)};
    memcpy(pvArea, &sPayload, sizeof(sPayload));
    return KRAE_bPostEvent(psEvent) == TRUE ? KRA_RETURN_CODE_SUCCESS : KRA_RETURN_CODE_ERROR;
}

BOOLEAN CHANNELLIST_bModifyMask(CHANNELLIST_OBJECT hList, uint32_t un32Mask, uint32_t un32Operation)
{
    ListScope oScope(hList);
    LIST_STRUCT* ps = oScope.ps();
    if (ps == nullptr || un32Operation > KRAU_MASK_REMOVE ||
        KRAU_bModifyMask(&ps->sCallbacks, nullptr, nullptr, un32Mask, un32Operation) != TRUE)
    {
        return FALSE;
    }
    // Keeps the list's own copy in step with the callback list, as
    // CHANNELLIST_un32ChannelEventMask filters by this one. Removing 0x2 from 0x6 leaves 0x4. A
    // refused change returns above with both unaltered.
    ps->un32Mask = un32Operation == KRAU_MASK_SET   ? un32Mask
                   : un32Operation == KRAU_MASK_ADD ? (ps->un32Mask | un32Mask)
                                                    : (ps->un32Mask & ~un32Mask);
    return TRUE;
}

// Gives the channel at the offset from the reference, wrapping round the window. For the presets
// category it also selects the preset this entry stands for, so asking for a channel has an effect
// on later preset queries.
KRA_OBJECT CHANNELLIST_hChannel(CHANNELLIST_OBJECT hList, int16_t n16Offset)
{
    ListScope oScope(hList);
    LIST_STRUCT* ps = oScope.ps();
    int32_t n32Steps = 0;
    ENTRY_STRUCT* psEntry = ps != nullptr ? psEntryAt(ps, n16Offset, &n32Steps) : nullptr;
    if (psEntry == nullptr)
    {
        return nullptr;
    }
    PRESETS_OBJECT hPresets = hPresetsOfList(ps);
    const int32_t n32Count = CATEGORY_un16NumEntries(ps->hCategory);
    if (hPresets != nullptr && n32Count > 0)
    {
        // Which of the channel's presets this entry stands for: its occurrence in the category.
        const int32_t n32Position =
            CCACHE_n32FloorMod(BROWSE_n16Offset(ps->hBrowse) + (n32Steps % n32Count), n32Count);
        // The position is the browse offset plus the steps walked, brought into the category:
        // offset 1 and -2 steps in a category of 4 give -1, hence position 3. The occurrence there
        // tells apart entries that show the same channel.
        PRESETS_vSelectChannelPreset(
            hPresets, psEntry->hChannel,
            CATEGORY_un32Occurrence(ps->hCategory, static_cast<uint16_t>(n32Position)));
    }
    return psEntry->hChannel;
}

int16_t CHANNELLIST_n16ChannelId(CHANNELLIST_OBJECT hList, int16_t n16Offset)
{
    // Goes through CHANNELLIST_hChannel, so it selects the entry's preset as well.
    KRA_OBJECT hChannel = CHANNELLIST_hChannel(hList, n16Offset);
    return hChannel != nullptr ? CHANNEL_n16ChannelId(hChannel) : AUDIO_ID_NONE;
}

uint32_t CHANNELLIST_un32ChannelEventMask(CHANNELLIST_OBJECT hList, int16_t n16Offset)
{
    ListScope oScope(hList);
    LIST_STRUCT* ps = oScope.ps();
    ENTRY_STRUCT* psEntry = ps != nullptr ? psEntryAt(ps, n16Offset, nullptr) : nullptr;
    if (psEntry == nullptr)
    {
        return 0;
    }
    // Only bits in the registered mask are returned and cleared; others wait until the mask
    // includes them. With changes 0x6 and mask 0x2 the call gives 0x2 and keeps 0x4, and a second
    // call gives 0.
    const uint32_t un32Bits = psEntry->un32Changes & ps->un32Mask;
    psEntry->un32Changes &= ~un32Bits;
    return un32Bits;
}

CATEGORY_OBJECT CHANNELLIST_hCategory(CHANNELLIST_OBJECT hList, int16_t n16Offset)
{
    ListScope oScope(hList);
    LIST_STRUCT* ps = oScope.ps();
    if (ps == nullptr)
    {
        return nullptr;
    }
    // In category mode the whole window lies in one category, so the offset plays no part. In
    // channel mode the category is looked up for the channel at the offset.
    if (ps->un32Mode == CHANNELLIST_MODE_CATEGORY)
    {
        return ps->hCategory;
    }
    ENTRY_STRUCT* psEntry = psEntryAt(ps, n16Offset, nullptr);
    return psEntry != nullptr ? CHANNEL_hCategory(psEntry->hChannel, 0) : nullptr;
}

int16_t CHANNELLIST_n16CategoryId(CHANNELLIST_OBJECT hList, int16_t n16Offset)
{
    CATEGORY_OBJECT hCategory = CHANNELLIST_hCategory(hList, n16Offset);
    return hCategory != nullptr ? CATEGORY_n16CategoryId(hCategory) : AUDIO_ID_NONE;
}

KRA_RETURN_CODE_ENUM CHANNELLIST_eBrowseChannel(CHANNELLIST_OBJECT hList, int16_t n16Channels)
{
    ListScope oScope(hList);
    if (oScope.ps() == nullptr)
    {
        // A null scope has two causes: a bad handle gives INVALID_INPUT, while a valid list whose
        // locks could not be had gives ERROR.
        return psList(hList) == nullptr ? KRA_RETURN_CODE_INVALID_INPUT : KRA_RETURN_CODE_ERROR;
    }
    return eMoveResult(eMove(oScope.ps(), n16Channels));
}

KRA_RETURN_CODE_ENUM CHANNELLIST_eSetFilterAndSort(CHANNELLIST_OBJECT hList,
                                                   CHANNELLIST_CATEGORY_FUNCTION tnCategories,
                                                   void* pvCategoryArgument,
                                                   CHANNELLIST_CHANNEL_FILTER tnFilter,
                                                   void* pvFilterArgument)
{
    ListScope oScope(hList);
    LIST_STRUCT* ps = oScope.ps();
    if (ps == nullptr)
    {
        return KRA_RETURN_CODE_INVALID_INPUT;
    }
    // Stores the new functions without starting a build here, so the window keeps its present
    // entries until a move or a change in the line-up rebuilds it.
    ps->tnFilter = tnFilter;
    ps->pvFilterArgument = pvFilterArgument;
    bool bDone = BROWSE_bSetChannelFilter(ps->hBrowse, tnFilter != nullptr ? tnFilter : un8TakeEvery,
                                          pvFilterArgument) == TRUE;
    if (ps->un32Mode == CHANNELLIST_MODE_CATEGORY)
    {
        // bDone stands last so that the category function is set even when the channel filter was
        // refused; the result still reports the failure. In channel mode tnCategories is ignored.
        bDone = BROWSE_bSetCategoryFunction(ps->hBrowse, tnCategories, pvCategoryArgument) == TRUE && bDone;
    }
    return bDone ? KRA_RETURN_CODE_SUCCESS : KRA_RETURN_CODE_ERROR;
}

KRA_RETURN_CODE_ENUM CHANNELLIST_eBrowseCategory(CHANNELLIST_OBJECT hList, int8_t n8Direction)
{
    // Direction 0 has a meaning of its own in eMoveByCategory, "test the target", and would come
    // without a target here, so it is refused.
    if (n8Direction != 1 && n8Direction != -1)
    {
        return CHANNELLIST_RESULT_BAD_ARGUMENT;
    }
    ListScope oScope(hList);
    return oScope.ps() != nullptr ? eMoveByCategory(oScope.ps(), n8Direction, AUDIO_ID_NONE)
                                  : KRA_RETURN_CODE_INVALID_INPUT;
}

KRA_RETURN_CODE_ENUM CHANNELLIST_eBrowseToCategory(CHANNELLIST_OBJECT hList, int16_t n16CategoryId)
{
    // AUDIO_ID_NONE means "no target" to eMoveByCategory and cannot be asked for as a category.
    if (n16CategoryId == AUDIO_ID_NONE)
    {
        return CHANNELLIST_RESULT_BAD_ARGUMENT;
    }
    ListScope oScope(hList);
    // If the target has no channels the search goes on forward, so success does not mean that the
    // list stands on the requested category.
    return oScope.ps() != nullptr ? eMoveByCategory(oScope.ps(), 0, n16CategoryId)
                                  : KRA_RETURN_CODE_INVALID_INPUT;
}

size_t CHANNELLIST_tSize(CHANNELLIST_OBJECT hList, uint16_t* pun16Before, uint16_t* pun16After)
{
    ListScope oScope(hList);
    LIST_STRUCT* ps = oScope.ps();
    // The outputs are left untouched for an invalid list. For a valid one either pointer may be
    // null, and the returned total includes the reference.
    if (ps == nullptr)
    {
        return 0;
    }
    if (pun16Before != nullptr)
    {
        *pun16Before = ps->un16Before;
    }
    if (pun16After != nullptr)
    {
        *pun16After = ps->un16After;
    }
    return un32Entries(ps->hEntries);
}
