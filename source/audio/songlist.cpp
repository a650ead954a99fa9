// Song lists: windows of songs around a reference song of a playback's song cache. The list runs
// from the newest song it holds to the oldest: the newer songs stand before the reference, the
// older ones after it. Building and following run on the decoder's task or under the decoder's
// lock, then the list's own (always in that order).
#include "audio/songlist.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "audio/audio_events.h"
#include "audio/playback.h"
#include "core/kra_callback.h"
#include "core/kra_event.h"
#include "core/kra_object.h"
#include "osal/osal_ll.h"

namespace
{

constexpr uint32_t SONGLIST_MAGIC = 0x534c5354; // "SLST"
constexpr size_t SONGLIST_NAME_SIZE = 17;       // at most 16 characters and the NUL
constexpr uint32_t SONGLIST_CACHE_EVENTS =
    SCACHE_EVENT_SONG_ADDED | SCACHE_EVENT_SONG_REMOVED | SCACHE_EVENT_FLUSHED | SCACHE_EVENT_CURRENT;
constexpr uint32_t SONGLIST_SUPPRESS_ALL = 0xffffffffu;

constinit std::atomic<uint32_t> gun32Lists{0}; // song lists ever created (their names)

typedef struct
{
    uint32_t un32Magic;                   // SONGLIST_MAGIC while the list lives
    char acName[SONGLIST_NAME_SIZE];      // "SONGLIST:%u"
    PLAYBACK_OBJECT hPlayback;            // the playback whose song cache it shows
    uint32_t un32Kind;                    // always 0
    uint16_t un16WantedNewer;             // newer songs asked for
    uint16_t un16WantedOlder;             // older songs asked for
    uint16_t un16Newer;                   // newer songs in the list
    uint16_t un16Older;                   // older songs in the list
    OSAL_LL_OBJECT hEntries;              // the songs, newest first (circular)
    OSAL_LL_ENTRY_OBJECT hReference;      // the reference song's entry, null when empty
    OSAL_LL_ENTRY_OBJECT hFirst;          // the newest end
    OSAL_LL_ENTRY_OBJECT hLast;           // the oldest end
    uint8_t un8Following;                 // 1 while registered with the song cache
    KRAU_CALLBACK_LIST_STRUCT sCallbacks; // the application's notifications
} SONGLIST_STRUCT;

SONGLIST_STRUCT* psList(SONGLIST_OBJECT hList)
{
    if (hList == nullptr || KRAO_bValid(hList) != TRUE)
    {
        return nullptr;
    }
    SONGLIST_STRUCT* ps = static_cast<SONGLIST_STRUCT*>(hList);
    return ps->un32Magic == SONGLIST_MAGIC ? ps : nullptr;
}

// Holds the list's own lock for one scope.
class ListLock
{
  public:
    explicit ListLock(SONGLIST_OBJECT hList) : m_ps(psList(hList))
    {
        if (m_ps != nullptr && KRAO_bLock(hList, KRAO_LOCK_WAIT_FOREVER) != TRUE)
        {
            m_ps = nullptr;
        }
    }
    ~ListLock()
    {
        if (m_ps != nullptr)
        {
            KRAO_vUnlock(m_ps);
        }
    }
    ListLock(const ListLock&) = delete;
    ListLock& operator=(const ListLock&) = delete;
    SONGLIST_STRUCT* ps() const { return m_ps; }

  private:
    SONGLIST_STRUCT* m_ps; // the locked list, null when none
};

// Holds the decoder's lock (through the playback, its child) for one scope.
class DecoderSide
{
  public:
    explicit DecoderSide(PLAYBACK_OBJECT hPlayback)
        : m_hPlayback(hPlayback), m_bHeld(PLAYBACK_hDecoder(hPlayback) != nullptr &&
                                          KRAO_bLock(hPlayback, KRAO_LOCK_WAIT_FOREVER) == TRUE)
    {
    }
    ~DecoderSide()
    {
        if (m_bHeld)
        {
            KRAO_vUnlock(m_hPlayback);
        }
    }
    DecoderSide(const DecoderSide&) = delete;
    DecoderSide& operator=(const DecoderSide&) = delete;
    bool held() const { return m_bHeld; }

  private:
    PLAYBACK_OBJECT m_hPlayback; // the playback
    bool m_bHeld;                // its (the decoder's) lock is held
};

uint32_t un32Entries(const SONGLIST_STRUCT* ps)
{
    uint32_t un32Items = 0;
    return ps->hEntries != OSAL_INVALID_OBJECT_HDL &&
                   OSAL_eLinkedListItems(ps->hEntries, &un32Items) == OSAL_SUCCESS
               ? un32Items
               : 0;
}

void vSongChanged(KRA_OBJECT /*hSong*/, uint32_t /*un32Events*/, void* pvList)
{
    ListLock oLock(pvList);
    if (oLock.ps() != nullptr)
    {
        (void)KRAU_un32SetEvents(&oLock.ps()->sCallbacks, SONGLIST_EVENT_SONG);
        (void)KRAU_bNotify(&oLock.ps()->sCallbacks);
    }
}

// Empties the list: every entry stops following its song (a song the cache destroyed already
// holds no registration any more).
void vEmpty(SONGLIST_STRUCT* ps)
{
    if (ps->hEntries != OSAL_INVALID_OBJECT_HDL)
    {
        for (OSAL_LL_ENTRY_OBJECT hEntry = OSAL_hLinkedListFirst(ps->hEntries, nullptr); hEntry != nullptr;
             hEntry = OSAL_hLinkedListFirst(ps->hEntries, nullptr))
        {
            SONG_OBJECT hSong = OSAL_pvLinkedListThis(hEntry);
            if (SONG_bValid(hSong) == TRUE)
            {
                (void)SONG_bUnregister(hSong, vSongChanged, ps);
            }
            if (OSAL_eLinkedListRemove(hEntry) != OSAL_SUCCESS)
            {
                break;
            }
        }
    }
    ps->hReference = nullptr;
    ps->hFirst = nullptr;
    ps->hLast = nullptr;
    ps->un16Newer = 0;
    ps->un16Older = 0;
}

// Takes one song into the list beside hAt (before it for the newer side); FALSE ends the build.
bool bTake(SONGLIST_STRUCT* ps, SONG_OBJECT hSong, OSAL_LL_ENTRY_OBJECT* phEntry, bool bBefore)
{
    if (hSong == nullptr || SONG_bRegister(hSong, SONG_EVENTS_ALL, vSongChanged, ps) != TRUE)
    {
        return false;
    }
    OSAL_LL_ENTRY_OBJECT hEntry = *phEntry;
    const OSAL_RETURN_CODE_ENUM eAdded = hEntry == nullptr ? OSAL_eLinkedListAdd(ps->hEntries, &hEntry, hSong)
                                         : bBefore
                                             ? OSAL_eLinkedListAddBeforeEntry(ps->hEntries, &hEntry, hSong)
                                             : OSAL_eLinkedListAddAfterEntry(ps->hEntries, &hEntry, hSong);
    if (eAdded != OSAL_SUCCESS)
    {
        (void)SONG_bUnregister(hSong, vSongChanged, ps);
        return false;
    }
    *phEntry = hEntry;
    return true;
}

// Builds the window around the song at index a (an empty list stays empty without that song).
void vBuild(SONGLIST_STRUCT* ps, int32_t n32Index)
{
    SCACHE_OBJECT hCache = PLAYBACK_hSongCache(ps->hPlayback);
    OSAL_LL_ENTRY_OBJECT hEntry = nullptr;
    if (n32Index < 0 || n32Index > INT16_MAX ||
        !bTake(ps, SCACHE_hSong(hCache, static_cast<int16_t>(n32Index)), &hEntry, false))
    {
        return;
    }
    ps->hReference = ps->hFirst = ps->hLast = hEntry;
    for (int32_t i = 1; i <= ps->un16WantedNewer && n32Index + i <= INT16_MAX; ++i)
    {
        OSAL_LL_ENTRY_OBJECT hAt = ps->hFirst;
        if (!bTake(ps, SCACHE_hSong(hCache, static_cast<int16_t>(n32Index + i)), &hAt, true))
        {
            break;
        }
        ps->hFirst = hAt;
        ++ps->un16Newer;
    }
    for (int32_t j = 1; j <= ps->un16WantedOlder && n32Index - j >= 0; ++j)
    {
        OSAL_LL_ENTRY_OBJECT hAt = ps->hLast;
        if (!bTake(ps, SCACHE_hSong(hCache, static_cast<int16_t>(n32Index - j)), &hAt, false))
        {
            break;
        }
        ps->hLast = hAt;
        ++ps->un16Older;
    }
}

void vRebuild(SONGLIST_STRUCT* ps, int32_t n32Index)
{
    vEmpty(ps);
    vBuild(ps, n32Index);
}

// After a removal: the index the window is built around again, or -1 when no song of the window
// went (the window then only moved down with the cache).
int32_t n32IndexAfterRemoval(const SONGLIST_STRUCT* ps)
{
    bool bGone = false;
    OSAL_LL_ENTRY_OBJECT hEntry = ps->hFirst;
    for (uint32_t i = 0, n = un32Entries(ps); i < n && hEntry != nullptr; ++i)
    {
        bGone = bGone || SONG_bValid(OSAL_pvLinkedListThis(hEntry)) != TRUE;
        hEntry = OSAL_hLinkedListNext(hEntry, nullptr);
    }
    if (!bGone)
    {
        return -1;
    }
    // The reference, else the nearest newer song still there, else the oldest song.
    hEntry = ps->hReference;
    for (;;)
    {
        SONG_OBJECT hSong = OSAL_pvLinkedListThis(hEntry);
        if (SONG_bValid(hSong) == TRUE)
        {
            return SONG_n16Index(hSong);
        }
        if (hEntry == ps->hFirst)
        {
            return 0;
        }
        hEntry = OSAL_hLinkedListPrev(hEntry, nullptr);
    }
}

void vCacheChanged(KRA_OBJECT hCache, uint32_t un32Events, void* pvList)
{
    ListLock oLock(pvList);
    SONGLIST_STRUCT* ps = oLock.ps();
    if (ps == nullptr)
    {
        return;
    }
    bool bChanged = false;
    if ((un32Events & SCACHE_EVENT_FLUSHED) != 0)
    {
        vEmpty(ps);
        bChanged = true;
    }
    if ((un32Events & SCACHE_EVENT_SONG_REMOVED) != 0 && ps->hReference != nullptr)
    {
        const int32_t n32Index = n32IndexAfterRemoval(ps);
        if (n32Index >= 0)
        {
            vRebuild(ps, n32Index);
            bChanged = true;
        }
    }
    if ((un32Events & SCACHE_EVENT_SONG_ADDED) != 0 && ps->hReference != nullptr)
    {
        vRebuild(ps, SONG_n16Index(OSAL_pvLinkedListThis(ps->hReference)));
        bChanged = true;
    }
    if ((un32Events & SCACHE_EVENT_CURRENT) != 0)
    {
        vRebuild(ps, SCACHE_n16CurrentIndex(hCache));
        bChanged = true;
    }
    if (bChanged)
    {
        (void)KRAU_un32SetEvents(&ps->sCallbacks, SONGLIST_EVENT_LIST);
        (void)KRAU_bNotify(&ps->sCallbacks);
    }
}

bool bPost(SONGLIST_STRUCT* ps, uint32_t un32Type)
{
    void* pvArea = nullptr;
    KRAE_EVENT_STRUCT* psEvent =
        DECODER_hAllocateEvent(PLAYBACK_hDecoder(ps->hPlayback), un32Type, 0, &pvArea);
    if (psEvent == nullptr || pvArea == nullptr)
    {
        return false;
    }
    static_cast<PLAYBACK_LIST_PAYLOAD*>(pvArea)->tList = reinterpret_cast<uintptr_t>(ps);
    return KRAE_bPostEvent(psEvent) == TRUE;
}

// The caller's fallback when the decoder's task cannot be asked: under the decoder's lock.
void vReleaseHere(SONGLIST_STRUCT* ps)
{
    DecoderSide oDecoder(ps->hPlayback);
    if (oDecoder.held())
    {
        PLAYBACK_vDetachList(ps->hPlayback, ps);
    }
}

} // namespace

const SONGLIST_INTERFACE_STRUCT SONGLIST = {SONGLIST_hCreate, SONGLIST_vDestroy, SONGLIST_hSong,
                                            SONGLIST_eBrowse, SONGLIST_eSize,    SONGLIST_un32EventMask};

SONGLIST_OBJECT SONGLIST_hCreate(PLAYBACK_OBJECT hPlayback, uint32_t un32Kind, uint16_t un16Newer,
                                 uint16_t un16Older, uint32_t un32Mask, AUDIO_CHANGE_CALLBACK tnCallback,
                                 void* pvArgument)
{
    if (PLAYBACK_hDecoder(hPlayback) == nullptr || un32Kind != 0)
    {
        return nullptr;
    }
    char acName[SONGLIST_NAME_SIZE];
    (void)snprintf(acName, sizeof(acName), "SONGLIST:%u", gun32Lists.fetch_add(1));
    SONGLIST_STRUCT* ps = static_cast<SONGLIST_STRUCT*>(
        KRAO_hCreate(acName, sizeof(SONGLIST_STRUCT), KRA_INVALID_OBJECT, KRAO_OWN_LOCK));
    if (ps == nullptr)
    {
        return nullptr;
    }
    memcpy(ps->acName, acName, sizeof(acName));
    ps->hPlayback = hPlayback;
    ps->un16WantedNewer = un16Newer;
    ps->un16WantedOlder = un16Older;
    ps->un32Magic = SONGLIST_MAGIC;
    (void)KRAU_bInitialize(&ps->sCallbacks, ps, 0, un32Mask, tnCallback, pvArgument);
    const bool bReady =
        ps->sCallbacks.hEntries != OSAL_INVALID_OBJECT_HDL &&
        OSAL_eLinkedListCreate(&ps->hEntries, ps->acName, nullptr, OSAL_LL_OPTION_CIRCULAR) == OSAL_SUCCESS;
    if (!bReady)
    {
        ps->hEntries = OSAL_INVALID_OBJECT_HDL;
    }
    KRAO_vUnlock(ps);
    if (!bPost(ps, bReady ? DECODER_EVENT_TYPE_PLAYBACK_WORD_1 : DECODER_EVENT_TYPE_PLAYBACK_WORD_2))
    {
        vReleaseHere(ps);
        return nullptr;
    }
    return bReady ? ps : nullptr;
}

void SONGLIST_vDestroy(SONGLIST_OBJECT hList)
{
    SONGLIST_STRUCT* ps = psList(hList);
    if (ps != nullptr && !bPost(ps, DECODER_EVENT_TYPE_PLAYBACK_WORD_2))
    {
        vReleaseHere(ps);
    }
}

BOOLEAN SONGLIST_bValid(SONGLIST_OBJECT hList)
{
    return psList(hList) != nullptr ? TRUE : FALSE;
}

void SONGLIST_vAttach(SONGLIST_OBJECT hList, PLAYBACK_OBJECT hPlayback)
{
    ListLock oLock(hList);
    SONGLIST_STRUCT* ps = oLock.ps();
    if (ps == nullptr)
    {
        return;
    }
    SCACHE_OBJECT hCache = PLAYBACK_hSongCache(hPlayback);
    if (ps->un32Kind == 0 && SCACHE_hCurrentSong(hCache) != nullptr)
    {
        vRebuild(ps, SCACHE_n16CurrentIndex(hCache));
        (void)KRAU_un32SetEvents(&ps->sCallbacks, SONGLIST_EVENT_LIST | SONGLIST_EVENT_SONG);
    }
    if (SCACHE_bRegister(hCache, SONGLIST_CACHE_EVENTS, vCacheChanged, ps) == TRUE)
    {
        ps->un8Following = 1;
        (void)KRAU_un32SetEvents(&ps->sCallbacks, SONGLIST_EVENT_LIST);
        (void)KRAU_bNotify(&ps->sCallbacks);
    }
    else if (!bPost(ps, DECODER_EVENT_TYPE_PLAYBACK_WORD_2))
    {
        // Already on the decoder's task: it leaves at once.
        PLAYBACK_vDetachList(hPlayback, ps);
    }
}

void SONGLIST_vRelease(SONGLIST_OBJECT hList)
{
    SONGLIST_STRUCT* ps = psList(hList);
    if (ps == nullptr || KRAO_bLock(hList, KRAO_LOCK_WAIT_FOREVER) != TRUE)
    {
        return;
    }
    (void)KRAU_un32SuppressEvents(&ps->sCallbacks, SONGLIST_SUPPRESS_ALL);
    if (ps->un8Following != 0)
    {
        (void)SCACHE_bUnregister(PLAYBACK_hSongCache(ps->hPlayback), vCacheChanged, ps);
        ps->un8Following = 0;
    }
    vEmpty(ps);
    if (ps->hEntries != OSAL_INVALID_OBJECT_HDL)
    {
        (void)OSAL_eLinkedListDelete(ps->hEntries);
        ps->hEntries = OSAL_INVALID_OBJECT_HDL;
    }
    KRAU_vDestroy(&ps->sCallbacks);
    ps->un32Magic = 0;
    KRAO_vUnlock(hList);
    KRAO_vDestroy(hList);
}

void SONGLIST_vNotify(SONGLIST_OBJECT hList)
{
    ListLock oLock(hList);
    if (oLock.ps() != nullptr)
    {
        (void)KRAU_bNotify(&oLock.ps()->sCallbacks);
    }
}

SONG_OBJECT SONGLIST_hSong(SONGLIST_OBJECT hList, int16_t n16Offset)
{
    SONGLIST_STRUCT* ps = psList(hList);
    if (ps == nullptr)
    {
        return nullptr;
    }
    DecoderSide oDecoder(ps->hPlayback);
    ListLock oLock(hList);
    if (!oDecoder.held() || oLock.ps() == nullptr || ps->hReference == nullptr)
    {
        return nullptr;
    }
    const int32_t n32Entries = static_cast<int32_t>(un32Entries(ps));
    if (n32Entries == 0)
    {
        return nullptr;
    }
    // Modulo the entries with the sign kept: positive walks to older songs, negative to newer.
    const int32_t n32Steps = static_cast<int32_t>(n16Offset) % n32Entries;
    OSAL_LL_ENTRY_OBJECT hEntry = ps->hReference;
    for (int32_t i = 0; i < (n32Steps < 0 ? -n32Steps : n32Steps) && hEntry != nullptr; ++i)
    {
        hEntry = n32Steps > 0 ? OSAL_hLinkedListNext(hEntry, nullptr) : OSAL_hLinkedListPrev(hEntry, nullptr);
    }
    return OSAL_pvLinkedListThis(hEntry);
}

KRA_RETURN_CODE_ENUM SONGLIST_eBrowse(SONGLIST_OBJECT hList, int16_t n16Songs)
{
    SONGLIST_STRUCT* ps = psList(hList);
    if (ps == nullptr)
    {
        return KRA_RETURN_CODE_ERROR;
    }
    DecoderSide oDecoder(ps->hPlayback);
    ListLock oLock(hList);
    if (!oDecoder.held() || oLock.ps() == nullptr)
    {
        return KRA_RETURN_CODE_ERROR;
    }
    if (ps->hReference != nullptr)
    {
        const int32_t n32Current = SONG_n16Index(OSAL_pvLinkedListThis(ps->hReference));
        const int32_t n32Songs = SCACHE_un16NumSongs(PLAYBACK_hSongCache(ps->hPlayback));
        if (n16Songs < 0 && n32Current > 0)
        {
            vRebuild(ps, std::max(n32Current + n16Songs, 0));
        }
        else if (n16Songs > 0 && n32Current + 1 < n32Songs)
        {
            vRebuild(ps, std::min(n32Current + n16Songs, n32Songs - 1));
        }
    }
    (void)KRAU_un32SetEvents(&ps->sCallbacks, SONGLIST_EVENT_LIST);
    (void)KRAU_bNotify(&ps->sCallbacks);
    return KRA_RETURN_CODE_SUCCESS;
}

KRA_RETURN_CODE_ENUM SONGLIST_eSize(SONGLIST_OBJECT hList, uint16_t* pun16Entries, uint16_t* pun16Newer,
                                    uint16_t* pun16Older)
{
    ListLock oLock(hList);
    SONGLIST_STRUCT* ps = oLock.ps();
    if (ps == nullptr)
    {
        return KRA_RETURN_CODE_ERROR;
    }
    if (pun16Entries != nullptr)
    {
        *pun16Entries = static_cast<uint16_t>(un32Entries(ps));
    }
    if (pun16Newer != nullptr)
    {
        *pun16Newer = ps->un16Newer;
    }
    if (pun16Older != nullptr)
    {
        *pun16Older = ps->un16Older;
    }
    return KRA_RETURN_CODE_SUCCESS;
}

uint32_t SONGLIST_un32EventMask(SONGLIST_OBJECT hList)
{
    ListLock oLock(hList);
    return oLock.ps() != nullptr ? KRAU_un32TakeEvents(&oLock.ps()->sCallbacks) : 0;
}
