// The song cache of a playback: the songs the module reported on the tuned channel, in song-id
// order (oldest first), ending with the live entry. Everything runs under the decoder's lock.
#include <atomic>
#include <cstdio>

#include "audio/playback.h"
#include "core/kra_object.h"
#include "osal/osal_ll.h"

namespace
{

// Keeps one playback's songs in a circular list sorted by module id, with an artificial live entry
// at the end, and remembers which position is current. The first song added brings the live entry
// with it, and a flush drops both. Every song stores its own index, so an insertion or removal in
// the middle renumbers the entries behind it. Adding, removing and flushing set event bits on a
// callback list and notify the song lists registered there, while moving the current position
// stays silent until SCACHE_vCurrentChanged is called. Calls on an existing cache check its handle
// and take its lock first, mostly through CacheLock.
constexpr uint32_t SCACHE_MAGIC = 0x53434348;   // "SCCH"
// Seven characters for "SCACHE:", up to ten digits and the terminating zero make 18.
constexpr size_t SCACHE_NAME_SIZE = 18;         // "SCACHE:" and any 32-bit counter
constexpr uint32_t SCACHE_INITIAL_EVENTS = 0x1; // pending for a new registration
constexpr uint32_t SCACHE_LIST_OPTIONS = OSAL_LL_OPTION_CIRCULAR;
constexpr uint32_t SCACHE_MODULE_ID_LIMIT = 0x10000; // module ids are below this

// The name takes the value from before the increment, so the first cache is "SCACHE:0". It is
// atomic because creating a cache takes no lock here.
constinit std::atomic<uint32_t> gun32Caches{0}; // song caches ever created (their names)

typedef struct
{
    uint32_t un32Magic;                   // SCACHE_MAGIC while the cache lives
    char acName[SCACHE_NAME_SIZE];        // "SCACHE:%u"
    PLAYBACK_OBJECT hPlayback;            // owner
    OSAL_LL_OBJECT hSongs;                // the songs, oldest first, the live entry last
    // A list entry, not a song. It is set together with the first song and must be nulled whenever
    // the list is emptied, as it would otherwise point at a removed entry.
    OSAL_LL_ENTRY_OBJECT hLive;           // the live entry's list entry, null when none
    // Counts from 0 and is also 0 for an empty cache, so it means something only while the list
    // has entries.
    int16_t n16Current;                   // the current song's index
    KRAU_CALLBACK_LIST_STRUCT sCallbacks; // the song lists that follow the cache
} SCACHE_STRUCT;

// Accepts a handle only if the object is valid and carries the magic, which is set as the last
// step of creation and cleared as the first step of destruction under the lock.
SCACHE_STRUCT* psCache(SCACHE_OBJECT hCache)
{
    if (hCache == nullptr || KRAO_bValid(hCache) != TRUE)
    {
        return nullptr;
    }
    SCACHE_STRUCT* ps = static_cast<SCACHE_STRUCT*>(hCache);
    return ps->un32Magic == SCACHE_MAGIC ? ps : nullptr;
}

// Holds the cache's lock (the decoder's) for one scope.
class CacheLock
{
  public:
    // A bad handle and a failed lock both end as a null ps(), so one test after construction
    // covers both and the destructor unlocks only what was locked.
    explicit CacheLock(SCACHE_OBJECT hCache) : m_ps(psCache(hCache))
    {
        if (m_ps != nullptr && KRAO_bLock(hCache, KRAO_LOCK_WAIT_FOREVER) != TRUE)
        {
            m_ps = nullptr;
        }
    }
    ~CacheLock()
    {
        if (m_ps != nullptr)
        {
            KRAO_vUnlock(m_ps);
        }
    }
    // A copy would unlock the same cache a second time.
    CacheLock(const CacheLock&) = delete;
    CacheLock& operator=(const CacheLock&) = delete;
    SCACHE_STRUCT* ps() const { return m_ps; }

  private:
    SCACHE_STRUCT* m_ps; // the locked cache, null when none
};

// Includes the live entry. A list that cannot be counted reads as empty.
uint16_t un16Count(const SCACHE_STRUCT* ps)
{
    uint32_t un32Items = 0;
    if (OSAL_eLinkedListItems(ps->hSongs, &un32Items) != OSAL_SUCCESS)
    {
        return 0;
    }
    return static_cast<uint16_t>(un32Items);
}

OSAL_LL_ENTRY_OBJECT hEntryAt(const SCACHE_STRUCT* ps, int16_t n16Index)
{
    if (n16Index < 0)
    {
        return nullptr;
    }
    OSAL_LL_ENTRY_OBJECT hEntry = OSAL_hLinkedListFirst(ps->hSongs, nullptr);
    for (int16_t i = 0; hEntry != nullptr && i < n16Index; ++i)
    {
        hEntry = OSAL_hLinkedListNext(hEntry, nullptr);
        // The list is circular, so stepping past the last entry arrives at the first again. With
        // three entries, index 2 gives the last one, while index 3 comes back round and gives
        // null.
        if (hEntry == OSAL_hLinkedListFirst(ps->hSongs, nullptr))
        {
            return nullptr;
        }
    }
    return hEntry;
}

OSAL_LL_ENTRY_OBJECT hEntryOfId(const SCACHE_STRUCT* ps, uint32_t un32SongId)
{
    OSAL_LL_ENTRY_OBJECT hFirst = OSAL_hLinkedListFirst(ps->hSongs, nullptr);
    OSAL_LL_ENTRY_OBJECT hEntry = hFirst;
    while (hEntry != nullptr)
    {
        if (SONG_un32Id(OSAL_pvLinkedListThis(hEntry)) == un32SongId)
        {
            return hEntry;
        }
        hEntry = OSAL_hLinkedListNext(hEntry, nullptr);
        // Being back at the first entry means that every song was compared; without this stop an
        // unknown id would loop for ever.
        if (hEntry == hFirst)
        {
            break;
        }
    }
    return nullptr;
}

// Gives every entry from hEntry to the last its index plus n16Delta.
void vRenumberFrom(const SCACHE_STRUCT* ps, OSAL_LL_ENTRY_OBJECT hEntry, int16_t n16Delta)
{
    OSAL_LL_ENTRY_OBJECT hFirst = OSAL_hLinkedListFirst(ps->hSongs, nullptr);
    while (hEntry != nullptr)
    {
        SONG_OBJECT hSong = OSAL_pvLinkedListThis(hEntry);
        // Keeps each song's stored index equal to its place in the list, which SCACHE_hAddSong
        // relies on when it reads the index of a neighbour.
        SONG_vSetIndex(hSong, static_cast<int16_t>(SONG_n16Index(hSong) + n16Delta));
        hEntry = OSAL_hLinkedListNext(hEntry, nullptr);
        if (hEntry == hFirst)
        {
            break;
        }
    }
}

// Records the event bits first and then notifies, so the callbacks run while the caller still
// holds the cache's lock. The cache must therefore be consistent before this is called.
void vDeliver(SCACHE_STRUCT* ps, uint32_t un32Bits)
{
    (void)KRAU_un32SetEvents(&ps->sCallbacks, un32Bits);
    (void)KRAU_bNotify(&ps->sCallbacks);
}

// Takes a song out of the cache: the later entries close up, the current index follows.
void vRemoveEntry(SCACHE_STRUCT* ps, OSAL_LL_ENTRY_OBJECT hEntry)
{
    SONG_OBJECT hSong = OSAL_pvLinkedListThis(hEntry);
    // Done while the entry is still linked, since its successor is found through it. The entry
    // must not be the last: its successor would be the first entry and the whole list would be
    // renumbered. Module songs meet this because the live entry stands behind them.
    vRenumberFrom(ps, OSAL_hLinkedListNext(hEntry, nullptr), -1);
    if (ps->n16Current > 0)
    {
        --ps->n16Current;
    }
    (void)OSAL_eLinkedListRemove(hEntry);
    SONG_vDestroy(hSong);
}

uint16_t un16ModuleSongs(const SCACHE_STRUCT* ps)
{
    const uint16_t un16All = un16Count(ps);
    // Leaves out the live entry, so that it does not use up a place of SCACHE_MAX_SONGS: five
    // entries with a live one count as four.
    return ps->hLive != nullptr && un16All > 0 ? static_cast<uint16_t>(un16All - 1) : un16All;
}

// Gives SONG_vDestroy the untyped parameter that the list's remove-all call passes to its release
// function.
void vDestroySong(void* pvSong)
{
    SONG_vDestroy(pvSong);
}

} // namespace

int16_t SCACHE_n16CompareIds(uint32_t un32A, uint32_t un32B)
{
    if (un32A == un32B)
    {
        return 0;
    }
    if (un32A >= SCACHE_MODULE_ID_LIMIT || un32B >= SCACHE_MODULE_ID_LIMIT)
    {
        // The live and unset ids follow every module id.
        return un32A > un32B ? 1 : -1;
    }
    // a follows b when it lies less than the window ahead of it, or far behind it (wrapped).
    const bool bAFollows =
        un32A > un32B ? (un32A - un32B) < SCACHE_ORDER_WINDOW : (un32B - un32A) >= SCACHE_ORDER_WINDOW;
    return bAFollows ? 1 : -1;
}

SCACHE_OBJECT SCACHE_hCreate(PLAYBACK_OBJECT hPlayback)
{
    SCACHE_STRUCT* ps =
        static_cast<SCACHE_STRUCT*>(KRAO_hCreate("SCACHE", sizeof(SCACHE_STRUCT), hPlayback, 0));
    if (ps == nullptr)
    {
        return nullptr;
    }
    (void)snprintf(ps->acName, sizeof(ps->acName), "SCACHE:%u", gun32Caches.fetch_add(1));
    ps->hPlayback = hPlayback;
    // From here on each failure undoes the earlier steps in reverse: the list is deleted before
    // the object that holds its handle.
    if (OSAL_eLinkedListCreate(&ps->hSongs, ps->acName, nullptr, SCACHE_LIST_OPTIONS) != OSAL_SUCCESS)
    {
        KRAO_vDestroy(ps);
        return nullptr;
    }
    (void)KRAU_bInitialize(&ps->sCallbacks, ps, SCACHE_INITIAL_EVENTS, 0, nullptr, nullptr);
    // Success is judged by the list handle inside the structure, not by the return value of the
    // initialisation.
    if (ps->sCallbacks.hEntries == OSAL_INVALID_OBJECT_HDL)
    {
        (void)OSAL_eLinkedListDelete(ps->hSongs);
        KRAO_vDestroy(ps);
        return nullptr;
    }
    // Set only when the list and the callbacks exist, so psCache refuses a half-built cache.
    ps->un32Magic = SCACHE_MAGIC;
    return ps;
}

void SCACHE_vDestroy(SCACHE_OBJECT hCache)
{
    SCACHE_STRUCT* ps = psCache(hCache);
    // Locks by hand because a CacheLock would unlock in its destructor, after the object is
    // already destroyed.
    if (ps == nullptr || KRAO_bLock(hCache, KRAO_LOCK_WAIT_FOREVER) != TRUE)
    {
        return;
    }
    // From this point psCache turns the handle down, so calls made while the songs are being
    // destroyed find no cache.
    ps->un32Magic = 0;
    (void)OSAL_eLinkedListRemoveAll(ps->hSongs, vDestroySong);
    (void)OSAL_eLinkedListDelete(ps->hSongs);
    KRAU_vDestroy(&ps->sCallbacks);
    KRAO_vUnlock(hCache);
    KRAO_vDestroy(hCache);
}

// The song returned still belongs to the cache and is destroyed when it is removed or flushed.
SONG_OBJECT SCACHE_hSong(SCACHE_OBJECT hCache, int16_t n16Index)
{
    CacheLock oLock(hCache);
    return oLock.ps() != nullptr ? OSAL_pvLinkedListThis(hEntryAt(oLock.ps(), n16Index)) : nullptr;
}

SONG_OBJECT SCACHE_hCurrentSong(SCACHE_OBJECT hCache)
{
    CacheLock oLock(hCache);
    return oLock.ps() != nullptr ? OSAL_pvLinkedListThis(hEntryAt(oLock.ps(), oLock.ps()->n16Current))
                                 : nullptr;
}

SONG_OBJECT SCACHE_hLiveSong(SCACHE_OBJECT hCache)
{
    CacheLock oLock(hCache);
    return oLock.ps() != nullptr ? OSAL_pvLinkedListThis(oLock.ps()->hLive) : nullptr;
}

SONG_OBJECT SCACHE_hNewestSong(SCACHE_OBJECT hCache)
{
    CacheLock oLock(hCache);
    // At least two entries are needed: with the live entry alone, its predecessor in the circular
    // list would be itself.
    if (oLock.ps() == nullptr || oLock.ps()->hLive == nullptr || un16Count(oLock.ps()) < 2)
    {
        return nullptr;
    }
    return OSAL_pvLinkedListThis(OSAL_hLinkedListPrev(oLock.ps()->hLive, nullptr));
}

uint16_t SCACHE_un16NumSongs(SCACHE_OBJECT hCache)
{
    CacheLock oLock(hCache);
    return oLock.ps() != nullptr ? un16Count(oLock.ps()) : 0;
}

int16_t SCACHE_n16CurrentIndex(SCACHE_OBJECT hCache)
{
    CacheLock oLock(hCache);
    // An empty cache answers -1, because the stored 0 would look like a real position.
    return oLock.ps() != nullptr && un16Count(oLock.ps()) > 0 ? oLock.ps()->n16Current : -1;
}

KRA_RETURN_CODE_ENUM SCACHE_eMoveCurrent(SCACHE_OBJECT hCache, int16_t n16Step)
{
    CacheLock oLock(hCache);
    SCACHE_STRUCT* ps = oLock.ps();
    if (ps == nullptr)
    {
        return KRA_RETURN_CODE_ERROR;
    }
    const int32_t n32Last = static_cast<int32_t>(un16Count(ps)) - 1;
    // Worked out in 32 bits, so that adding the step cannot overflow the 16-bit index.
    const int32_t n32Target = static_cast<int32_t>(ps->n16Current) + n16Step;
    // Tested before the range checks because this step is a marker and not a distance. It reports
    // STOPPED even though the index may change.
    if (n16Step == SCACHE_STEP_TO_LIVE)
    {
        ps->n16Current = static_cast<int16_t>(n32Last < 0 ? 0 : n32Last);
        return SCACHE_STOPPED;
    }
    // The two ends differ. With last index 3 and current 2, a step of +2 leaves the index at 2,
    // whereas a step of -5 sets it to 0; both report STOPPED. A step of +1 lands on 3 and reports
    // MOVED.
    if (n16Step > 0 && n32Target > n32Last)
    {
        return SCACHE_STOPPED;
    }
    if (n32Target < 0)
    {
        ps->n16Current = 0;
        return SCACHE_STOPPED;
    }
    ps->n16Current = static_cast<int16_t>(n32Target);
    return SCACHE_MOVED;
}

SONG_OBJECT SCACHE_hAddSong(SCACHE_OBJECT hCache, uint32_t un32SongId)
{
    CacheLock oLock(hCache);
    SCACHE_STRUCT* ps = oLock.ps();
    // Ids at or above the limit are kept for the live and unset entries, and SCACHE_n16CompareIds
    // sorts them after every module song.
    if (ps == nullptr || un32SongId >= SCACHE_MODULE_ID_LIMIT)
    {
        return nullptr;
    }
    OSAL_LL_ENTRY_OBJECT hPresent = hEntryOfId(ps, un32SongId);
    // Adding an id twice returns the existing song, with no new time stamp and no event.
    if (hPresent != nullptr)
    {
        return OSAL_pvLinkedListThis(hPresent);
    }
    if (un16ModuleSongs(ps) >= SCACHE_MAX_SONGS)
    {
        // The oldest goes first, as a removal the song lists see before the new song exists.
        vRemoveEntry(ps, OSAL_hLinkedListFirst(ps->hSongs, nullptr));
        vDeliver(ps, SCACHE_EVENT_SONG_REMOVED);
    }
    SONG_OBJECT hSong = SONG_hCreate(ps, 0);
    if (hSong == nullptr)
    {
        return nullptr;
    }
    // The id is set before the search so that the song is complete once it is linked into the
    // sorted list.
    SONG_vSetId(hSong, un32SongId);
    OSAL_LL_ENTRY_OBJECT hFirst = OSAL_hLinkedListFirst(ps->hSongs, nullptr);
    if (hFirst != nullptr)
    {
        // Before the first entry that follows it; the live entry follows every song.
        OSAL_LL_ENTRY_OBJECT hBefore = hFirst;
        while (SCACHE_n16CompareIds(SONG_un32Id(OSAL_pvLinkedListThis(hBefore)), un32SongId) != 1)
        {
            hBefore = OSAL_hLinkedListNext(hBefore, nullptr);
            if (hBefore == hFirst || hBefore == nullptr)
            {
                hBefore = ps->hLive != nullptr ? ps->hLive : hFirst;
                break;
            }
        }
        // Read before the insertion, since the new song takes over this index and the entries
        // behind move up one. Adding 4 to songs 3 and 5 stops at 5, so 4 gets index 1, 5 moves to
        // 2 and the live entry to 3.
        const int16_t n16Index = SONG_n16Index(OSAL_pvLinkedListThis(hBefore));
        // The handle is passed by address, so a copy is used and hBefore stays available for the
        // renumbering.
        OSAL_LL_ENTRY_OBJECT hNew = hBefore;
        if (OSAL_eLinkedListAddBeforeEntry(ps->hSongs, &hNew, hSong) != OSAL_SUCCESS)
        {
            SONG_vDestroy(hSong);
            return nullptr;
        }
        SONG_vSetIndex(hSong, n16Index);
        vRenumberFrom(ps, hBefore, 1);
    }
    else
    {
        OSAL_LL_ENTRY_OBJECT hNew = nullptr;
        if (OSAL_eLinkedListAdd(ps->hSongs, &hNew, hSong) != OSAL_SUCCESS)
        {
            SONG_vDestroy(hSong);
            return nullptr;
        }
        // The live entry is made with index 1, right behind the first song. If it cannot be
        // completed, that song is taken out again, so the cache never holds a song without a live
        // entry.
        SONG_OBJECT hLive = SONG_hCreate(ps, 1);
        OSAL_LL_ENTRY_OBJECT hLiveEntry = nullptr;
        if (hLive == nullptr || SONG_bSetTexts(hLive, SONG_LIVE_TEXT, SONG_LIVE_TEXT) != TRUE ||
            OSAL_eLinkedListAdd(ps->hSongs, &hLiveEntry, hLive) != OSAL_SUCCESS)
        {
            SONG_vDestroy(hLive);
            (void)OSAL_eLinkedListRemove(hNew);
            SONG_vDestroy(hSong);
            return nullptr;
        }
        SONG_vSetId(hLive, SONG_ID_LIVE);
        ps->hLive = hLiveEntry;
    }
    SONG_vTimeStamp(hSong);
    vDeliver(ps, SCACHE_EVENT_SONG_ADDED);
    return hSong;
}

BOOLEAN SCACHE_bRemoveSong(SCACHE_OBJECT hCache, uint32_t un32SongId)
{
    CacheLock oLock(hCache);
    SCACHE_STRUCT* ps = oLock.ps();
    // The id limit keeps the live entry from being removed this way; once the last module song is
    // gone it remains alone at index 0.
    OSAL_LL_ENTRY_OBJECT hEntry =
        ps != nullptr && un32SongId < SCACHE_MODULE_ID_LIMIT ? hEntryOfId(ps, un32SongId) : nullptr;
    if (hEntry == nullptr)
    {
        return FALSE;
    }
    vRemoveEntry(ps, hEntry);
    vDeliver(ps, SCACHE_EVENT_SONG_REMOVED);
    return TRUE;
}

void SCACHE_vFlush(SCACHE_OBJECT hCache)
{
    CacheLock oLock(hCache);
    SCACHE_STRUCT* ps = oLock.ps();
    if (ps == nullptr)
    {
        return;
    }
    (void)OSAL_eLinkedListRemoveAll(ps->hSongs, vDestroySong);
    // The live entry went with the songs, so its handle is cleared; the next added song finds an
    // empty list and creates a new one.
    ps->hLive = nullptr;
    ps->n16Current = 0;
    vDeliver(ps, SCACHE_EVENT_FLUSHED);
}

// SCACHE_eMoveCurrent raises no event itself, so this call is what tells the song lists that the
// position changed.
void SCACHE_vCurrentChanged(SCACHE_OBJECT hCache)
{
    CacheLock oLock(hCache);
    if (oLock.ps() != nullptr)
    {
        vDeliver(oLock.ps(), SCACHE_EVENT_CURRENT);
    }
}

BOOLEAN SCACHE_bRegister(SCACHE_OBJECT hCache, uint32_t un32Mask, KRAU_CALLBACK tnCallback, void* pvArgument)
{
    CacheLock oLock(hCache);
    return oLock.ps() != nullptr
               ? KRAU_bRegister(&oLock.ps()->sCallbacks, un32Mask, tnCallback, pvArgument, 0)
               : FALSE;
}

BOOLEAN SCACHE_bUnregister(SCACHE_OBJECT hCache, KRAU_CALLBACK tnCallback, void* pvArgument)
{
    CacheLock oLock(hCache);
    return oLock.ps() != nullptr ? KRAU_bUnregister(&oLock.ps()->sCallbacks, tnCallback, pvArgument) : FALSE;
}

// Sets no new event bits, so it only passes on what is already pending, such as the initial event
// of a new registration.
void SCACHE_vNotify(SCACHE_OBJECT hCache)
{
    CacheLock oLock(hCache);
    if (oLock.ps() != nullptr)
    {
        (void)KRAU_bNotify(&oLock.ps()->sCallbacks);
    }
}
