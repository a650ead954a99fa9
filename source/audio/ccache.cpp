// Channel cache: the line-up indexes, the search placeholder, the orphans, the identifier pool of
// its channels' content, and the ACO store.
#include "audio/ccache.h"

#include <cstdio>
#include <cstring>

#include <atomic>

#include "audio/audio_api.h"
#include "audio/audio_events.h"
#include "audio/audio_seams.h"
#include "audio/audio_types.h"
#include "audio/category.h"
#include "audio/channel.h"
#include "core/kra.h"
#include "osal/osal_crc.h"
#include "osal/osal_file.h"
#include "osal/osal_fs.h"
#include "osal/osal_ll.h"
#include "osal/osal_mem.h"

// ---------------------------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------------------------

namespace
{

// Tells a cache from other library objects.
constexpr uint32_t CCACHE_SIGNATURE = 0x43434143; // "CCAC"

// Index lists: unique and searched by bisection.
constexpr uint32_t CCACHE_INDEX_OPTIONS = OSAL_LL_OPTION_UNIQUE | OSAL_LL_OPTION_BINARY_SEARCH;
// The orphan list: plain, in arrival order.
constexpr uint32_t CCACHE_ORPHAN_OPTIONS = OSAL_LL_OPTION_CIRCULAR;

// Names of the lists, with the decoder's full name.
constexpr const char* CCACHE_BY_SERVICE_ID_FORMAT = "CCACHE:%s:ChanListByServiceId";
constexpr const char* CCACHE_BY_CHANNEL_ID_FORMAT = "CCACHE:%s:ChanListByChannelId";
constexpr const char* CCACHE_ORPHANS_FORMAT = "CCACHE:%s:Orphans";
constexpr const char* CCACHE_CATEGORIES_FORMAT = "CCACHE:%s:CatList";
constexpr const char* CCACHE_ALL_CHANNELS_FORMAT = "CCACHE:%s:AllChanNotifyList";
constexpr const char* CCACHE_ALL_CATEGORIES_FORMAT = "CCACHE:%s:AllCatNotifyList";
// Memory of the registrations for every channel and every category, and of a walk's snapshot.
constexpr const char* CCACHE_ALL_CHANNELS_ENTRY_NAME = "CCACHE:AllChansNotify";
constexpr const char* CCACHE_ALL_CATEGORIES_ENTRY_NAME = "CCACHE:AllCcatsNotify";
constexpr const char* CCACHE_SNAPSHOT_NAME = "CCACHE:Snapshot";
// Registration lists: circular, one entry per (callback, argument).
constexpr uint32_t CCACHE_WATCH_OPTIONS = OSAL_LL_OPTION_CIRCULAR | OSAL_LL_OPTION_UNIQUE;
// What the application's registrations hear: every channel bit, every category bit.
constexpr uint32_t CCACHE_APP_CHANNEL_MASK = CHANNEL_EVENT_ALL;
constexpr uint32_t CCACHE_APP_CATEGORY_MASK = CATEGORY_EVENT_ALL;

// A registration for every channel or every category.
struct CCACHE_WATCH_STRUCT
{
    // The bits handed on to the items: hAddChannel, CCACHE_bAddCategory and bWatch pass this mask
    // when they put the registration on a channel or category. It plays no part in telling
    // registrations apart, so one callback and argument cannot be listed twice with different
    // masks.
    uint32_t un32Mask;        // the bits it hears
    KRAU_CALLBACK tnCallback; // its callback
    void* pvArgument;         // and argument
    // Delivering at once hands over pending bits, so the code that puts a registration on an item
    // starts it pending whenever this is 1, even if un8Pending is 0.
    uint8_t un8Deliver;       // 1: a channel or category it joins delivers its pending bits at once
    // Set for the registrations of CCACHE_eNotifyOnChange, where CCACHE_bStep later hands the
    // pending state over item by item. With un8Deliver 0 nothing is called while the registration
    // is being put on an item.
    uint8_t un8Pending;       // 1: it starts with the item's initial bits pending (the application's)
};
// Names of the search category.
constexpr const char* CCACHE_SEARCH_CATEGORY_NAME = "dummy";
// Room for a list name.
constexpr size_t CCACHE_LIST_NAME_SIZE = 96;

// The ACO store: its staging pool, its path buffer and the staged file beside it.
constexpr const char* CCACHE_ACO_POOL_NAME = "CCACHE:ACO:Pool";
constexpr const char* CCACHE_ACO_PATH_NAME = "CCACHE:ACO Path";
// The suffix goes behind the file name, so the staged file lies in the same directory as the store
// and a rename is enough to put it in the store's place.
constexpr const char* CCACHE_ACO_NEW_SUFFIX = ".new";
// Bytes of the count and of the checksum.
constexpr size_t CCACHE_ACO_WORD_BYTES = 4;

// State of one cache. CCACHE_vDestroy decides by null members what has to be released, so a record
// whose construction stopped halfway can be passed to it. Functions that go through psReadyCache
// answer as for an invalid handle while un8Ready is 0, whereas those that go through psCache keep
// working during construction, a full refresh and the teardown.
struct CCACHE_STRUCT
{
    uint32_t un32Signature;            // CCACHE_SIGNATURE while alive
    KRA_OBJECT hDecoder;               // owning decoder; null for a root cache
    CID_POOL_OBJECT hCidPool;          // pool for the CIDs of channel content
    // The list is ordered by the id read from the channels themselves, so a change of a listed
    // channel's service id needs a new sort before the bisection can be relied on.
    OSAL_LL_OBJECT hByServiceId;       // every listed channel, by service id; owns them
    // A channel with both ids is in both indexes. One without a service id is reached through this
    // list alone, which is why walks over the whole cache need vEachChannel and not just one
    // index.
    OSAL_LL_OBJECT hByChannelId;       // the channels with a channel id, by channel id
    // CCACHE_vForgetChannel puts channels here and CCACHE_vSweepOrphans frees them once their
    // registration count has dropped to 0.
    OSAL_LL_OBJECT hOrphans;           // channels destroyed while still registered
    OSAL_LL_OBJECT hCategories;        // every listed category, by id; owns them
    KRA_OBJECT hSearchCategory;        // key of the category searches; never listed
    // Kept in step by CCACHE_bAddCategory and CCACHE_vRemoveCategory so that browsing knows the
    // length of its ring without a walk. Code that takes a user category off hCategories by
    // another way has to adjust it too; the full refresh removes broadcast categories alone and
    // leaves it as it is.
    uint16_t un16UserCategories;       // listed categories with a user id
    // Its ids are scratch space: each index search overwrites them with the ids looked for. They
    // say nothing about a real channel, and a search must finish before the next one starts.
    CHANNEL_OBJECT hSearchChannel;     // the unsubscribed placeholder, also key of the index searches
    CHANNEL_OBJECT hNoticeChannel;     // the placeholder of channels with a subscription notice pending
    KRAU_CALLBACK_LIST_STRUCT sNotify; // the cache's own notifications (CCACHE_EVENT_UPDATED)
    // Stays 0 until construction is complete, returns to 0 for a full refresh until the sweep ends
    // or the run fails, and is cleared first in the teardown.
    uint8_t un8Ready;                  // 1 when the cache may be used
    OSAL_LL_OBJECT hAllChannels;       // registrations for every channel (CCACHE_WATCH_STRUCT)
    OSAL_LL_OBJECT hAllCategories;     // registrations for every category (CCACHE_WATCH_STRUCT)
    KRAU_CALLBACK tnAppChannels;       // the application's registration for every channel, or null
    void* pvAppChannels;               // and its argument
    // An id and not a list entry, so the delivery can go on after the channel it last reached has
    // been removed.
    int16_t n16ChannelStep;        // channel id the stepwise delivery reached; AUDIO_ID_NONE before the first
    KRAU_CALLBACK tnAppCategories; // the application's registration for every category, or null
    void* pvAppCategories;         // and its argument
    int16_t n16CategoryStep; // category id the stepwise delivery reached; AUDIO_ID_NONE before the first
    KRA_OBJECT hArtService;  // the art service of the channels and categories; null for none
    // Kept here and not in the run's record, so it outlives the single event; bSweep sets it back
    // to 0 when it is done with a channel.
    uint8_t un8SweepTries;   // refused information requests for the sweep's channel
};

// Who sends a channel-information request for the update runs (null: nobody can).
std::atomic<CCACHE_INFO_REQUEST_FUNCTION> gtnInfoRequest{nullptr};

// The update run's channel sweep, between the full refresh and the update step.
constexpr uint32_t CCACHE_RUN_STEP_SWEEP = 2;
// Tries of a channel-information request the sweep makes for one channel.
constexpr uint8_t CCACHE_SWEEP_TRIES = 3;
// Monitor state of a run that did not disable the content monitor (it is not enabled at the end).
constexpr uint32_t CCACHE_RUN_MONITOR_UNTOUCHED = 12;

// Turns a handle into the record, or null. The object check comes first because the signature can
// be read only from a live object; the signature then tells a cache from another kind of object
// before its fields are used.
CCACHE_STRUCT* psCache(CCACHE_OBJECT hCache)
{
    if (KRAO_bValid(hCache) != TRUE)
    {
        return nullptr;
    }
    CCACHE_STRUCT* psC = static_cast<CCACHE_STRUCT*>(hCache);
    return (psC->un32Signature == CCACHE_SIGNATURE) ? psC : nullptr;
}

// The stricter check for calls that need a complete line-up. Code that must run while the cache is
// being built, refreshed or torn down uses psCache instead.
CCACHE_STRUCT* psReadyCache(CCACHE_OBJECT hCache)
{
    CCACHE_STRUCT* psC = psCache(hCache);
    return (psC != nullptr && psC->un8Ready == 1) ? psC : nullptr;
}

// Compares instead of subtracting, because a difference need not fit the 16-bit result: 32767 -
// (-32768) is 65535, which would become -1 and turn the order round.
int16_t n16CompareIds(int16_t n16A, int16_t n16B)
{
    return (n16A < n16B) ? -1 : ((n16A > n16B) ? 1 : 0);
}

// Reads the ids from the channels at the moment of comparison. That lets the search channel serve
// as key once its ids are set, and it ties the order of the list to ids that must not change
// unnoticed.
int16_t n16CompareServiceIds(void* pvA, void* pvB)
{
    return n16CompareIds(CHANNEL_n16ServiceId(pvA), CHANNEL_n16ServiceId(pvB));
}

int16_t n16CompareChannelIds(void* pvA, void* pvB)
{
    return n16CompareIds(CHANNEL_n16ChannelId(pvA), CHANNEL_n16ChannelId(pvB));
}

int16_t n16CompareCategoryIds(void* pvA, void* pvB)
{
    return n16CompareIds(CATEGORY_n16CategoryId(pvA), CATEGORY_n16CategoryId(pvB));
}

// Registrations in callback address, then argument order (compared as addresses, never by a
// truncated difference).
int16_t n16CompareWatches(void* pvA, void* pvB)
{
    const CCACHE_WATCH_STRUCT* psA = static_cast<const CCACHE_WATCH_STRUCT*>(pvA);
    const CCACHE_WATCH_STRUCT* psB = static_cast<const CCACHE_WATCH_STRUCT*>(pvB);
    const auto tA = reinterpret_cast<uintptr_t>(psA->tnCallback);
    const auto tB = reinterpret_cast<uintptr_t>(psB->tnCallback);
    if (tA != tB)
    {
        return (tA < tB) ? -1 : 1;
    }
    const auto tArgA = reinterpret_cast<uintptr_t>(psA->pvArgument);
    const auto tArgB = reinterpret_cast<uintptr_t>(psB->pvArgument);
    return (tArgA < tArgB) ? -1 : ((tArgA > tArgB) ? 1 : 0);
}

// Both ends belong to the range. Ids outside it count as broadcast for the refresh, the user
// category count and the browsing.
bool bUserId(int16_t n16Id)
{
    return n16Id >= AUDIO_USER_CATEGORY_MIN && n16Id <= AUDIO_USER_CATEGORY_MAX;
}

int16_t n16SameObject(void* pvData, void* pvKey)
{
    return (pvData == pvKey) ? 0 : 1;
}

// The entry of the channel in the list by its address; null when absent.
OSAL_LL_ENTRY_OBJECT hEntryOf(OSAL_LL_OBJECT hList, KRA_OBJECT hChannel)
{
    // A linear search by address finds the channel even when its id has changed since it was
    // listed, where a bisection by id would look in the wrong place. The price is a walk over the
    // list.
    OSAL_LL_ENTRY_OBJECT hEntry = nullptr;
    return (OSAL_eLinkedListLinearSearch(hList, &hEntry, n16SameObject, hChannel) == OSAL_SUCCESS) ? hEntry
                                                                                                   : nullptr;
}

// The listed channel with the search channel's key in the list; null when absent.
CHANNEL_OBJECT hSearch(CCACHE_STRUCT* psC, OSAL_LL_OBJECT hList, int16_t n16ServiceId, int16_t n16ChannelId)
{
    // Both ids are written although the list compares just one of them; callers pass AUDIO_ID_NONE
    // for the other. The key has to be set before the search, since the comparison reads it from
    // the search channel.
    CHANNEL_vSetIdsQuiet(psC->hSearchChannel, n16ServiceId, n16ChannelId);
    OSAL_LL_ENTRY_OBJECT hEntry = nullptr;
    if (OSAL_eLinkedListSearch(hList, &hEntry, psC->hSearchChannel) != OSAL_SUCCESS)
    {
        return KRA_INVALID_OBJECT;
    }
    return OSAL_pvLinkedListThis(hEntry);
}

// Accepts a list that was not created, and clears the handle after the delete so that a second
// call does nothing. The teardown destroys the items before it gets here.
void vDeleteList(OSAL_LL_OBJECT* phList)
{
    if (*phList != nullptr)
    {
        (void)OSAL_eLinkedListRemoveAll(*phList, nullptr);
        (void)OSAL_eLinkedListDelete(*phList);
        *phList = nullptr;
    }
}

BOOLEAN bCreateList(OSAL_LL_OBJECT* phList, const char* pacFormat, const char* pacName,
                    OSAL_LL_COMPARE_HANDLER tnCompare, uint32_t un32Options)
{
    // A name too long for the room is cut off, not overrun. The longest format adds 27 characters
    // and the terminator takes one, so object names of up to 68 characters fit whole into the 96.
    char acName[CCACHE_LIST_NAME_SIZE];
    (void)snprintf(acName, sizeof(acName), pacFormat, pacName);
    return (OSAL_eLinkedListCreate(phList, acName, tnCompare, un32Options) == OSAL_SUCCESS) ? TRUE : FALSE;
}

// Destroys every channel of the list (they take themselves out of the indexes).
void vDestroyChannelsOf(OSAL_LL_OBJECT hList)
{
    void* pvData = nullptr;
    // Starts again from the first entry on each round, because destroying a channel changes the
    // list and a neighbour read beforehand could be gone.
    while (OSAL_hLinkedListFirst(hList, &pvData) != nullptr)
    {
        KRA_OBJECT hChannel = pvData;
        // Remembered for the comparison after the destroy: if the same entry is still first, the
        // channel did not leave this list, and without the removal that follows the loop would not
        // end.
        OSAL_LL_ENTRY_OBJECT hEntry = OSAL_hLinkedListFirst(hList, nullptr);
        CHANNEL_vDestroy(hChannel);
        // A channel that did not leave the list by itself is taken out here, so the walk ends.
        if (OSAL_hLinkedListFirst(hList, nullptr) == hEntry)
        {
            (void)OSAL_eLinkedListRemove(hEntry);
        }
    }
}

// The path "<directory>/aco.bin" (with the suffix) in memory "CCACHE:ACO Path"; null on failure.
char* pacAcoPath(const char* pacDirectory, const char* pacSuffix)
{
    // Room for the directory, one slash, the file name, the suffix and the terminator. For "/data"
    // with a file name of seven characters and ".new" that is 5 + 1 + 7 + 4 + 1 = 18 bytes.
    const size_t tSize = strlen(pacDirectory) + 1 + strlen(CCACHE_ACO_FILE_NAME) + strlen(pacSuffix) + 1;
    char* pacPath = static_cast<char*>(OSAL_pvMemoryAllocate(CCACHE_ACO_PATH_NAME, tSize, FALSE));
    if (pacPath != nullptr)
    {
        (void)snprintf(pacPath, tSize, "%s/%s%s", pacDirectory, CCACHE_ACO_FILE_NAME, pacSuffix);
    }
    return pacPath;
}

// Low byte first whatever the processor's own order, as CCACHE_bLoadAco puts the values together
// again: 0x1234 becomes 34 12.
void vPutU16(uint8_t* pun8Out, uint16_t un16Value)
{
    pun8Out[0] = static_cast<uint8_t>(un16Value & 0xffU);
    pun8Out[1] = static_cast<uint8_t>(un16Value >> 8);
}

// Low byte first, the counterpart of un32GetU32: 0x01020304 is stored as 04 03 02 01.
void vPutU32(uint8_t* pun8Out, uint32_t un32Value)
{
    for (size_t tByte = 0; tByte < CCACHE_ACO_WORD_BYTES; ++tByte)
    {
        pun8Out[tByte] = static_cast<uint8_t>((un32Value >> (8 * tByte)) & 0xffU);
    }
}

uint32_t un32GetU32(const uint8_t* pun8In)
{
    uint32_t un32Value = 0;
    for (size_t tByte = 0; tByte < CCACHE_ACO_WORD_BYTES; ++tByte)
    {
        // The cast comes before the shift because a byte is otherwise widened to a signed int, and
        // a byte of 0x80 or more shifted by 24 would run into the sign bit.
        un32Value |= static_cast<uint32_t>(pun8In[tByte]) << (8 * tByte);
    }
    return un32Value;
}

// The staging buffer of the ACO store and its pool, released together.
class AcoStage
{
  public:
    // A constructor has no result to return, so failure shows as a null hBuffer(), which both
    // users test before going on. If the pool exists but the buffer could not be had, the
    // destructor still deletes the pool.
    explicit AcoStage(uint32_t un32Entries)
    {
        // One block large enough for the whole set of entries; the count must be above 0 and
        // bounded by the caller, as both users ensure before they get here.
        if (OSAL_eBlockPoolCreate(&m_hPool, CCACHE_ACO_POOL_NAME,
                                  static_cast<uint32_t>(un32Entries * CCACHE_ACO_ENTRY_BYTES), 1,
                                  0) == OSAL_SUCCESS)
        {
            m_hBuffer = OSAL_hBufferAllocate(m_hPool, FALSE, FALSE, 0);
        }
    }
    // The buffer goes back before its pool is deleted, since its block belongs to that pool.
    ~AcoStage()
    {
        if (m_hBuffer != nullptr)
        {
            (void)OSAL_eBufferFree(m_hBuffer);
        }
        if (m_hPool != nullptr)
        {
            (void)OSAL_eBlockPoolDelete(m_hPool);
        }
    }
    // Copying is ruled out because two objects with the same handles would release them twice.
    AcoStage(const AcoStage&) = delete;
    AcoStage& operator=(const AcoStage&) = delete;
    OSAL_BUFFER_OBJECT hBuffer() const { return m_hBuffer; }

  private:
    OSAL_BLOCK_POOL_OBJECT m_hPool = nullptr; // one block of all entries
    OSAL_BUFFER_OBJECT m_hBuffer = nullptr;   // the entries
};

// Closes a file left open on any way out.
class FileGuard
{
  public:
    // Takes the result of an open as it is; a failed open gives a null handle, which the caller
    // tests through h() and the destructor passes over.
    explicit FileGuard(OSAL_FILE_OBJECT hFile) : m_hFile(hFile) {}
    ~FileGuard()
    {
        if (m_hFile != nullptr)
        {
            (void)OSAL_iFclose(m_hFile);
        }
    }
    FileGuard(const FileGuard&) = delete;
    FileGuard& operator=(const FileGuard&) = delete;
    OSAL_FILE_OBJECT h() const { return m_hFile; }
    // Closes now; FALSE when the close failed.
    BOOLEAN bClose()
    {
        // The result matters for a written file, since data still buffered may fail to reach the
        // disk only now. It must be called with an open file, as it does not test for null.
        const int iResult = OSAL_iFclose(m_hFile);
        // Cleared even when the close failed, so that the destructor does not close the same file
        // a second time.
        m_hFile = nullptr;
        return (iResult == 0) ? TRUE : FALSE;
    }

  private:
    OSAL_FILE_OBJECT m_hFile; // null once closed
};

// Frees memory of OSAL_pvMemoryAllocate on any way out.
struct MemoryGuard
{
    // Filled straight from an allocation by brace initialisation, so a failed allocation leaves
    // null here and nothing is freed. Byte buffers are held through a cast to char*.
    char* pac; // freed by the destructor when not null
    ~MemoryGuard()
    {
        if (pac != nullptr)
        {
            OSAL_vMemoryFree(pac);
        }
    }
};

// Collects {service id, ACO} of the channels of a write.
struct ACO_COLLECT_STRUCT
{
    OSAL_BUFFER_OBJECT hBuffer; // staging buffer
    uint32_t un32Entries;       // entries staged
    // Equal to the number of entries the buffer was sized for. bCollectAco stops the walk when it
    // is reached.
    uint32_t un32Limit;         // most entries the buffer takes
};

// Iterator of CCACHE_bIterateChannels: TRUE goes on with the next channel, FALSE ends the walk. A
// channel without something to store is passed over with TRUE.
BOOLEAN bCollectAco(KRA_OBJECT hChannel, void* pvArg)
{
    ACO_COLLECT_STRUCT* psCollect = static_cast<ACO_COLLECT_STRUCT*>(pvArg);
    const int16_t n16ServiceId = CHANNEL_n16ServiceId(hChannel);
    const uint16_t un16Aco = CHANNEL_un16ACO(hChannel);
    // The same three conditions as in bCountAco. If the two drifted apart, the number staged would
    // no longer match the number counted and CCACHE_bWriteAco would refuse the write.
    if (n16ServiceId == AUDIO_ID_NONE || CHANNEL_n16ChannelId(hChannel) == AUDIO_ID_NONE ||
        un16Aco == CHANNEL_ACO_NONE)
    {
        return TRUE;
    }
    // Reached when the count was cut down to CCACHE_ACO_MAX_ENTRIES; the channels further along
    // the walk are then left out.
    if (psCollect->un32Entries >= psCollect->un32Limit)
    {
        return FALSE;
    }
    uint8_t aun8Entry[CCACHE_ACO_ENTRY_BYTES];
    // The service id comes first, then the ACO, both low byte first. Service id 300 with ACO 5
    // becomes 2c 01 05 00.
    vPutU16(&aun8Entry[0], static_cast<uint16_t>(n16ServiceId));
    vPutU16(&aun8Entry[2], un16Aco);
    if (OSAL_tBufferWriteTail(psCollect->hBuffer, aun8Entry, sizeof(aun8Entry), FALSE) != sizeof(aun8Entry))
    {
        return FALSE;
    }
    // Counted after the entry is completely in the buffer, so a failed write shows up as a count
    // that is too low.
    ++psCollect->un32Entries;
    return TRUE;
}

// First pass of a write: finds the number of entries the staging buffer must hold. It returns TRUE
// throughout, so the walk covers the whole index.
BOOLEAN bCountAco(KRA_OBJECT hChannel, void* pvArg)
{
    if (CHANNEL_n16ServiceId(hChannel) != AUDIO_ID_NONE && CHANNEL_n16ChannelId(hChannel) != AUDIO_ID_NONE &&
        CHANNEL_un16ACO(hChannel) != CHANNEL_ACO_NONE)
    {
        ++*static_cast<uint32_t*>(pvArg);
    }
    return TRUE;
}

// Calls the function with each registration of the list.
template <typename FUNCTION> void vEachWatch(OSAL_LL_OBJECT hList, FUNCTION tnFunction)
{
    // The walk is bounded by the number of entries because these lists are circular and have no
    // null at their end.
    uint32_t un32Items = 0;
    if (hList == nullptr || OSAL_eLinkedListItems(hList, &un32Items) != OSAL_SUCCESS)
    {
        return;
    }
    void* pvData = nullptr;
    OSAL_LL_ENTRY_OBJECT hEntry = OSAL_hLinkedListFirst(hList, &pvData);
    for (uint32_t un32 = 0; un32 < un32Items && hEntry != nullptr; ++un32)
    {
        tnFunction(static_cast<CCACHE_WATCH_STRUCT*>(pvData));
        // The next entry is read after the call, so the function must leave the given registration
        // in the list. Where entries may be removed, vEachEntry is the one to use.
        hEntry = OSAL_hLinkedListNext(hEntry, &pvData);
    }
}

// Takes the registration off every channel (bChannels) or category.
void vUnwatchAll(CCACHE_STRUCT* psC, const CCACHE_WATCH_STRUCT* psWatch, BOOLEAN bChannels);

// Takes every registration of the list off the items and frees it.
void vDropWatches(CCACHE_STRUCT* psC, OSAL_LL_OBJECT hList, BOOLEAN bChannels)
{
    void* pvData = nullptr;
    // Takes the first registration until none is left. The data pointer was read before the entry
    // goes, because the callback and argument are still needed to take the registration off the
    // items; the memory is freed last.
    while (hList != nullptr && OSAL_hLinkedListFirst(hList, &pvData) != nullptr)
    {
        (void)OSAL_eLinkedListRemove(OSAL_hLinkedListFirst(hList, nullptr));
        vUnwatchAll(psC, static_cast<CCACHE_WATCH_STRUCT*>(pvData), bChannels);
        OSAL_vMemoryFree(pvData);
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Create and destroy
// ---------------------------------------------------------------------------------------------

CCACHE_OBJECT CCACHE_hCreate(KRA_OBJECT hDecoder, const char* pacName)
{
    // The name serves both the object and the names of its lists, so the fallback gives lists such
    // as "CCACHE:CCACHE:CatList".
    const char* pacObjectName = (pacName != nullptr) ? pacName : "CCACHE";
    // Without a valid decoder the cache is a root object with a lock of its own, and this function
    // releases that lock on both the good and the failed way out. Under a decoder it asks for no
    // lock and unlocks nothing.
    const BOOLEAN bRoot = (KRAO_bValid(hDecoder) == TRUE) ? FALSE : TRUE;
    CCACHE_STRUCT* psC = static_cast<CCACHE_STRUCT*>(KRAO_hCreate(pacObjectName, sizeof(CCACHE_STRUCT),
                                                                  bRoot ? KRA_INVALID_OBJECT : hDecoder,
                                                                  bRoot ? KRAO_OWN_LOCK : 0));
    if (psC == nullptr)
    {
        return KRA_INVALID_OBJECT;
    }
    psC->hDecoder = bRoot ? KRA_INVALID_OBJECT : hDecoder;
    // Marks both deliveries as not begun, so the first step takes the item with the lowest id.
    psC->n16ChannelStep = AUDIO_ID_NONE;
    psC->n16CategoryStep = AUDIO_ID_NONE;
    // Set before anything is built, because psCache refuses a record without it. The failure path
    // depends on that: CCACHE_vDestroy would otherwise return at once and release nothing.
    psC->un32Signature = CCACHE_SIGNATURE;
    BOOLEAN bBuilt = FALSE;
    do
    {
        (void)KRAU_bInitialize(&psC->sNotify, psC, 0, 0, nullptr, nullptr);
        // Success is judged by the list of entries being there, not by the result of the call.
        if (psC->sNotify.hEntries == nullptr)
        {
            break;
        }
        psC->hCidPool = CID_hCreatePool(psC);
        // The chain stops at the first failure, and the teardown then works on the handles made so
        // far. The orphan list gets no comparison, since it keeps arrival order and is searched by
        // address.
        if (psC->hCidPool == nullptr ||
            bCreateList(&psC->hByServiceId, CCACHE_BY_SERVICE_ID_FORMAT, pacObjectName, n16CompareServiceIds,
                        CCACHE_INDEX_OPTIONS) != TRUE ||
            bCreateList(&psC->hByChannelId, CCACHE_BY_CHANNEL_ID_FORMAT, pacObjectName, n16CompareChannelIds,
                        CCACHE_INDEX_OPTIONS) != TRUE ||
            bCreateList(&psC->hOrphans, CCACHE_ORPHANS_FORMAT, pacObjectName, nullptr,
                        CCACHE_ORPHAN_OPTIONS) != TRUE ||
            bCreateList(&psC->hCategories, CCACHE_CATEGORIES_FORMAT, pacObjectName, n16CompareCategoryIds,
                        CCACHE_INDEX_OPTIONS) != TRUE ||
            bCreateList(&psC->hAllChannels, CCACHE_ALL_CHANNELS_FORMAT, pacObjectName, n16CompareWatches,
                        CCACHE_WATCH_OPTIONS) != TRUE ||
            bCreateList(&psC->hAllCategories, CCACHE_ALL_CATEGORIES_FORMAT, pacObjectName, n16CompareWatches,
                        CCACHE_WATCH_OPTIONS) != TRUE)
        {
            break;
        }
        // Made through the ordinary creation, so it needs a valid kind, id and name, although
        // CCACHE_hCategory overwrites the id before each search. It is not added to hCategories,
        // where it would appear in walks and counts.
        psC->hSearchCategory =
            CATEGORY_hCreate(psC, CATEGORY_KIND_BROADCAST, AUDIO_BROADCAST_CATEGORY_MIN,
                             CCACHE_SEARCH_CATEGORY_NAME, CCACHE_SEARCH_CATEGORY_NAME, 0, FALSE, FALSE);
        if (psC->hSearchCategory == KRA_INVALID_OBJECT)
        {
            break;
        }
        // Both placeholders are made without ids and stay out of the indexes. They have to exist
        // before the cache is ready, because every lookup uses the search channel as its key.
        psC->hSearchChannel = CHANNEL_hCreate(psC, AUDIO_ID_NONE, AUDIO_ID_NONE);
        psC->hNoticeChannel = CHANNEL_hCreate(psC, AUDIO_ID_NONE, AUDIO_ID_NONE);
        // The handles are tested before their content is touched. Both placeholders then carry
        // non-program content of their own.
        if (psC->hSearchChannel == KRA_INVALID_OBJECT || psC->hNoticeChannel == KRA_INVALID_OBJECT ||
            CDO_hChangeType(CHANNEL_hOwnCDO(psC->hSearchChannel), CDO_NON_PROGRAM) == CDO_INVALID_OBJECT ||
            CDO_hChangeType(CHANNEL_hOwnCDO(psC->hNoticeChannel), CDO_NON_PROGRAM) == CDO_INVALID_OBJECT)
        {
            break;
        }
        // Its own description is what it shows.
        (void)CHANNEL_un8SetAttributes(psC->hNoticeChannel, CHANNEL_ATTRIBUTE_SUBSCRIBED);
        bBuilt = TRUE;
    } while (false);
    if (bBuilt != TRUE)
    {
        // A root cache gives up its lock before the teardown destroys the object the lock belongs
        // to.
        if (bRoot)
        {
            KRAO_vUnlock(psC);
        }
        CCACHE_vDestroy(psC);
        return KRA_INVALID_OBJECT;
    }
    // Has to come before the ACO store is loaded, because CCACHE_bLoadAco and the lookups it makes
    // refuse a cache that is not ready.
    psC->un8Ready = 1;
    const char* pacDataPath = KRA_pacDataPath();
    // The load is a bonus: without a data path, or with a missing or damaged store, the cache is
    // returned all the same and the channels get their ACO from elsewhere.
    if (pacDataPath != nullptr)
    {
        (void)CCACHE_bLoadAco(psC, pacDataPath);
    }
    if (bRoot)
    {
        KRAO_vUnlock(psC);
    }
    return psC;
}

void CCACHE_vDestroy(CCACHE_OBJECT hCache)
{
    // Goes through psCache and not psReadyCache, since a cache whose construction failed is also
    // destroyed here and has not become ready.
    CCACHE_STRUCT* psC = psCache(hCache);
    if (psC == nullptr)
    {
        return;
    }
    // From here lookups and additions are refused, while CCACHE_vForgetChannel goes through
    // psCache and can still take dying channels out of the indexes.
    psC->un8Ready = 0;
    (void)KRAU_un32SuppressEvents(&psC->sNotify, CCACHE_EVENT_UPDATED);
    // The registrations come off while the channels and categories still exist, since taking them
    // off needs a walk over those items. It also keeps these registrants out of the destruction
    // that follows.
    vDropWatches(psC, psC->hAllCategories, FALSE);
    vDropWatches(psC, psC->hAllChannels, TRUE);
    if (psC->hCategories != nullptr)
    {
        void* pvData = nullptr;
        // Reads the first entry afresh on each round, and takes a category off the list before
        // destroying it, so the list does not hold a destroyed category at any point.
        for (OSAL_LL_ENTRY_OBJECT hEntry = OSAL_hLinkedListFirst(psC->hCategories, &pvData);
             hEntry != nullptr; hEntry = OSAL_hLinkedListFirst(psC->hCategories, &pvData))
        {
            (void)OSAL_eLinkedListRemove(hEntry);
            CATEGORY_vDestroy(pvData);
        }
    }
    // Not in hCategories, so the loop above did not reach it.
    if (psC->hSearchCategory != KRA_INVALID_OBJECT)
    {
        CATEGORY_vDestroy(psC->hSearchCategory);
        psC->hSearchCategory = KRA_INVALID_OBJECT;
    }
    // Channels with a service id go first; those with both ids leave the other index as well. What
    // the next block finds are the channels known by channel id alone.
    if (psC->hByServiceId != nullptr)
    {
        vDestroyChannelsOf(psC->hByServiceId);
    }
    if (psC->hByChannelId != nullptr)
    {
        vDestroyChannelsOf(psC->hByChannelId);
    }
    // Must follow the destruction of the channels, because a channel that still has registrations
    // can move to this list while it is destroyed.
    if (psC->hOrphans != nullptr)
    {
        // Whatever still holds an orphan's registration holds a dangling handle from here on;
        // the cache going means the decoder is going, and with it every registrant.
        void* pvData = nullptr;
        for (OSAL_LL_ENTRY_OBJECT hEntry = OSAL_hLinkedListFirst(psC->hOrphans, &pvData); hEntry != nullptr;
             hEntry = OSAL_hLinkedListFirst(psC->hOrphans, &pvData))
        {
            (void)OSAL_eLinkedListRemove(hEntry);
            CHANNEL_vFree(pvData);
        }
    }
    // The placeholders are in no index, so they are freed directly. They outlive the other
    // channels because CCACHE_vForgetChannel compares against them.
    for (CHANNEL_OBJECT* phPlaceholder : {&psC->hSearchChannel, &psC->hNoticeChannel})
    {
        if (*phPlaceholder != KRA_INVALID_OBJECT)
        {
            CHANNEL_vFree(*phPlaceholder);
            *phPlaceholder = KRA_INVALID_OBJECT;
        }
    }
    vDeleteList(&psC->hByServiceId);
    vDeleteList(&psC->hByChannelId);
    vDeleteList(&psC->hOrphans);
    vDeleteList(&psC->hCategories);
    vDeleteList(&psC->hAllChannels);
    vDeleteList(&psC->hAllCategories);
    KRAU_vDestroy(&psC->sNotify);
    // After the channels, because the identifiers of their content come from this pool.
    if (psC->hCidPool != nullptr)
    {
        CID_vDestroyPool(psC->hCidPool);
        psC->hCidPool = nullptr;
    }
    // Cleared before the object is given back, so the record no longer passes for a cache.
    psC->un32Signature = 0;
    KRAO_vDestroy(psC);
}

KRA_OBJECT CCACHE_hPlaceholder(CCACHE_OBJECT hCache, BOOLEAN bNotice)
{
    CCACHE_STRUCT* psC = psCache(hCache);
    if (psC == nullptr)
    {
        return KRA_INVALID_OBJECT;
    }
    // Works while the cache is not ready, so the placeholders can be had during a full refresh
    // too.
    return (bNotice == TRUE) ? psC->hNoticeChannel : psC->hSearchChannel;
}

KRA_OBJECT CCACHE_hDecoder(CCACHE_OBJECT hCache)
{
    CCACHE_STRUCT* psC = psCache(hCache);
    return (psC != nullptr) ? psC->hDecoder : KRA_INVALID_OBJECT;
}

BOOLEAN CCACHE_bReady(CCACHE_OBJECT hCache)
{
    return (psReadyCache(hCache) != nullptr) ? TRUE : FALSE;
}

// ---------------------------------------------------------------------------------------------
// Channels
// ---------------------------------------------------------------------------------------------

KRA_OBJECT CCACHE_hGetChannel(CCACHE_OBJECT hCache, int16_t n16ServiceId, int16_t n16ChannelId,
                              BOOLEAN bCreate)
{
    CCACHE_STRUCT* psC = psReadyCache(hCache);
    // At least one id is needed; with neither there is nothing to look for and nothing a new
    // channel could be listed under.
    if (psC == nullptr || (n16ServiceId == AUDIO_ID_NONE && n16ChannelId == AUDIO_ID_NONE))
    {
        return KRA_INVALID_OBJECT;
    }
    CHANNEL_OBJECT hChannel = KRA_INVALID_OBJECT;
    // The service id has precedence. If service 10 is listed with channel id 5, asking for service
    // 10 and channel 7 returns that channel unchanged, still with id 5.
    if (n16ServiceId != AUDIO_ID_NONE)
    {
        hChannel = hSearch(psC, psC->hByServiceId, n16ServiceId, AUDIO_ID_NONE);
    }
    // Tried when the service id was not given or not found, so the result may carry another
    // service id than the one asked for. A caller that depends on the pair has to compare.
    if (hChannel == KRA_INVALID_OBJECT && n16ChannelId != AUDIO_ID_NONE)
    {
        hChannel = hSearch(psC, psC->hByChannelId, AUDIO_ID_NONE, n16ChannelId);
    }
    if (hChannel == KRA_INVALID_OBJECT && bCreate == TRUE)
    {
        // Reached when neither id is known, so creating here does not take a channel id away from
        // a listed channel.
        hChannel = CCACHE_hAddChannel(psC, n16ServiceId, n16ChannelId);
    }
    return hChannel;
}

namespace
{

// Makes a channel, lists it and then lets the registrations for every channel join. bDeliver makes
// them hear of the new channel at once whatever their own flags say.
KRA_OBJECT hAddChannel(CCACHE_OBJECT hCache, int16_t n16ServiceId, int16_t n16ChannelId, BOOLEAN bDeliver)
{
    CCACHE_STRUCT* psC = psReadyCache(hCache);
    if (psC == nullptr)
    {
        return KRA_INVALID_OBJECT;
    }
    // Created without the channel id even when one is given. CCACHE_bRekeyChannel sets it
    // afterwards, as it also takes the id from a previous holder and keeps the index in step.
    CHANNEL_OBJECT hChannel = CHANNEL_hCreate(psC, n16ServiceId, AUDIO_ID_NONE);
    if (hChannel == KRA_INVALID_OBJECT)
    {
        return KRA_INVALID_OBJECT;
    }
    BOOLEAN bListed = FALSE;
    // The index is unique, so a service id that is already listed is refused here and does not
    // count as listed.
    if (n16ServiceId != AUDIO_ID_NONE &&
        OSAL_eLinkedListAdd(psC->hByServiceId, nullptr, hChannel) == OSAL_SUCCESS)
    {
        bListed = TRUE;
    }
    if (n16ChannelId != AUDIO_ID_NONE && CCACHE_bRekeyChannel(psC, hChannel, n16ChannelId) == TRUE)
    {
        bListed = TRUE;
    }
    // One index is enough. A channel in neither could not be found or destroyed through the cache,
    // so it is given up and the caller gets null.
    if (bListed != TRUE)
    {
        CHANNEL_vDestroy(hChannel);
        return KRA_INVALID_OBJECT;
    }
    (void)CHANNEL_bSetArtAssociation(hChannel, psC->hArtService);
    // Brings the new channel level with those that were there when the registrations were made.
    // For the application's registration, pending but not delivering, the bits just wait when
    // bDeliver is FALSE; with TRUE its callback runs before this function returns.
    vEachWatch(psC->hAllChannels,
               [&](CCACHE_WATCH_STRUCT* psWatch)
               {
                   (void)CHANNEL_bWatch(
                       hChannel, psWatch->un32Mask, psWatch->tnCallback, psWatch->pvArgument,
                       (psWatch->un8Pending == 1 || psWatch->un8Deliver == 1 || bDeliver == TRUE) ? TRUE
                                                                                                  : FALSE,
                       (bDeliver == TRUE || psWatch->un8Deliver == 1) ? TRUE : FALSE);
               });
    return hChannel;
}

} // namespace

KRA_OBJECT CCACHE_hAddChannel(CCACHE_OBJECT hCache, int16_t n16ServiceId, int16_t n16ChannelId)
{
    return hAddChannel(hCache, n16ServiceId, n16ChannelId, FALSE);
}

KRA_OBJECT CCACHE_hAddChannelDelivering(CCACHE_OBJECT hCache, int16_t n16ServiceId, int16_t n16ChannelId)
{
    return hAddChannel(hCache, n16ServiceId, n16ChannelId, TRUE);
}

int16_t CCACHE_n16ChannelIdOfServiceId(CCACHE_OBJECT hCache, int16_t n16ServiceId)
{
    CCACHE_STRUCT* psC = psReadyCache(hCache);
    if (psC == nullptr || n16ServiceId == AUDIO_ID_NONE)
    {
        return AUDIO_ID_NONE;
    }
    // The search compares the service id alone, so AUDIO_ID_NONE for the channel id in the key
    // does not restrict the result.
    return CHANNEL_n16ChannelId(hSearch(psC, psC->hByServiceId, n16ServiceId, AUDIO_ID_NONE));
}

BOOLEAN CCACHE_bRekeyChannel(CCACHE_OBJECT hCache, KRA_OBJECT hChannel, int16_t n16ChannelId)
{
    CCACHE_STRUCT* psC = psCache(hCache);
    // A channel of another cache has no place in this index, and the placeholders must stay
    // unlisted, so all of these are refused before anything changes.
    if (psC == nullptr || KRAO_hParent(hChannel) != hCache || hChannel == psC->hSearchChannel ||
        hChannel == psC->hNoticeChannel)
    {
        return FALSE;
    }
    const int16_t n16ServiceId = CHANNEL_n16ServiceId(hChannel);
    const int16_t n16Previous = CHANNEL_n16ChannelId(hChannel);
    // An unchanged id succeeds without touching the index. From here on the new id differs from
    // the old one.
    if (n16Previous == n16ChannelId)
    {
        return TRUE;
    }
    if (n16ChannelId != AUDIO_ID_NONE)
    {
        // The id moves over from whoever held it.
        CHANNEL_OBJECT hHolder = hSearch(psC, psC->hByChannelId, AUDIO_ID_NONE, n16ChannelId);
        // The index is unique, so the previous holder must leave before the channel can take its
        // id. If A holds 7 and B is given 7, A drops out of this index with no channel id and
        // keeps its service id, and B is listed under 7.
        if (hHolder != KRA_INVALID_OBJECT && hHolder != hChannel)
        {
            (void)OSAL_eLinkedListRemove(hEntryOf(psC->hByChannelId, hHolder));
            CHANNEL_vSetIdsQuiet(hHolder, CHANNEL_n16ServiceId(hHolder), AUDIO_ID_NONE);
        }
    }
    // Looked up by address, which gives the channel's present entry whatever id it is sorted
    // under.
    OSAL_LL_ENTRY_OBJECT hEntry = hEntryOf(psC->hByChannelId, hChannel);
    if (n16ChannelId == AUDIO_ID_NONE)
    {
        if (hEntry != nullptr)
        {
            (void)OSAL_eLinkedListRemove(hEntry);
        }
        CHANNEL_vSetIdsQuiet(hChannel, n16ServiceId, AUDIO_ID_NONE);
        return TRUE;
    }
    // The new id is set before the list is touched, because the comparison reads the id from the
    // channel itself.
    CHANNEL_vSetIdsQuiet(hChannel, n16ServiceId, n16ChannelId);
    // A channel that is listed already has its own entry filled again, so it does not end up with
    // two; one without an entry is added.
    const OSAL_RETURN_CODE_ENUM eResult = (hEntry != nullptr)
                                              ? OSAL_eLinkedListReplaceEntry(hEntry, hChannel)
                                              : OSAL_eLinkedListAdd(psC->hByChannelId, nullptr, hChannel);
    if (eResult != OSAL_SUCCESS)
    {
        // Puts the channel's own id back, so that it does not claim an id the index did not
        // accept.
        CHANNEL_vSetIdsQuiet(hChannel, n16ServiceId, n16Previous);
        return FALSE;
    }
    return TRUE;
}

KRA_OBJECT CCACHE_hChannelAtOffset(CCACHE_OBJECT hCache, int16_t* pn16ChannelId, int16_t* pn16Offset)
{
    CCACHE_STRUCT* psC = psReadyCache(hCache);
    uint32_t un32Items = 0;
    // Both arguments are read as well as written, so both must be given. An empty index is turned
    // away here, before the count is used as a divisor.
    if (psC == nullptr || pn16ChannelId == nullptr || pn16Offset == nullptr ||
        OSAL_eLinkedListItems(psC->hByChannelId, &un32Items) != OSAL_SUCCESS || un32Items == 0)
    {
        return KRA_INVALID_OBJECT;
    }
    CHANNEL_vSetIdsQuiet(psC->hSearchChannel, AUDIO_ID_NONE, *pn16ChannelId);
    OSAL_LL_ENTRY_OBJECT hStart = nullptr;
    // The start must be listed, but it does not have to be in the line-up.
    if (OSAL_eLinkedListSearch(psC->hByChannelId, &hStart, psC->hSearchChannel) != OSAL_SUCCESS)
    {
        return KRA_INVALID_OBJECT;
    }
    // An offset of 0 counts as forwards and makes no step: the start itself is returned, in the
    // line-up or not.
    const bool bForwards = *pn16Offset >= 0;
    // Whole turns are dropped: an offset of 12 among 10 listed channels leaves 2 steps. The
    // negation is done in int, so the lowest 16-bit value, -32768, becomes 32768 without overflow.
    const uint32_t un32Steps = static_cast<uint32_t>(bForwards ? *pn16Offset : -*pn16Offset) % un32Items;
    OSAL_LL_ENTRY_OBJECT hEntry = hStart;
    void* pvData = OSAL_pvLinkedListThis(hStart);
    // Counts the entries passed, including those not in the line-up, and is handed back as the
    // offset. With 1, 2, 3 and 4 listed and 3 not in the line-up, +1 from 2 gives channel 4 and an
    // offset of 2.
    int32_t n32Walked = 0;
    for (uint32_t un32Step = 0; un32Step < un32Steps; ++un32Step)
    {
        // The next channel in the line-up; none when the walk comes round to the start.
        do
        {
            hEntry =
                bForwards ? OSAL_hLinkedListNext(hEntry, &pvData) : OSAL_hLinkedListPrev(hEntry, &pvData);
            // The walk treats the index as a ring: past either end it goes on at the other.
            if (hEntry == nullptr)
            {
                hEntry = bForwards ? OSAL_hLinkedListFirst(psC->hByChannelId, &pvData)
                                   : OSAL_hLinkedListLast(psC->hByChannelId, &pvData);
            }
            n32Walked += bForwards ? 1 : -1;
            // Back at the start without enough channels in the line-up: the search fails and the
            // caller's id and offset keep their values.
            if (hEntry == hStart)
            {
                return KRA_INVALID_OBJECT;
            }
        } while (CHANNEL_bNotInLineup(pvData) == TRUE);
    }
    *pn16ChannelId = CHANNEL_n16ChannelId(pvData);
    *pn16Offset = static_cast<int16_t>(n32Walked);
    return pvData;
}

uint32_t CCACHE_un32NumChannels(CCACHE_OBJECT hCache)
{
    CCACHE_STRUCT* psC = psReadyCache(hCache);
    uint32_t un32Items = 0;
    if (psC == nullptr || OSAL_eLinkedListItems(psC->hByChannelId, &un32Items) != OSAL_SUCCESS)
    {
        return 0;
    }
    // Counts the entries of the channel-id index, so a channel known only by its service id, such
    // as one made from the ACO store, is not included.
    return un32Items;
}

BOOLEAN CCACHE_bIterateChannels(CCACHE_OBJECT hCache, BOOLEAN bByServiceId,
                                CCACHE_CHANNEL_ITERATOR tnCallback, void* pvArg)
{
    CCACHE_STRUCT* psC = psReadyCache(hCache);
    if (psC == nullptr || tnCallback == nullptr)
    {
        return FALSE;
    }
    // The choice decides which channels are seen as well as the order: one missing an id is not in
    // that id's index.
    OSAL_LL_OBJECT hList = (bByServiceId == TRUE) ? psC->hByServiceId : psC->hByChannelId;
    void* pvData = nullptr;
    OSAL_LL_ENTRY_OBJECT hFirst = OSAL_hLinkedListFirst(hList, &pvData);
    for (OSAL_LL_ENTRY_OBJECT hEntry = hFirst; hEntry != nullptr;)
    {
        // The next entry first: the callback may take the current channel out.
        void* pvNext = nullptr;
        OSAL_LL_ENTRY_OBJECT hNext = OSAL_hLinkedListNext(hEntry, &pvNext);
        // An answer other than TRUE ends the walk, and the caller sees FALSE, the same as for an
        // unusable cache or a missing callback.
        if (tnCallback(pvData, pvArg) != TRUE)
        {
            return FALSE;
        }
        // In a list that wraps round, arriving at the first entry again, or at the entry just
        // handled, means the walk is complete. In one that does not, the null next entry ends the
        // loop.
        if (hNext == hFirst || hNext == hEntry)
        {
            break;
        }
        hEntry = hNext;
        pvData = pvNext;
    }
    return TRUE;
}

void CCACHE_vForgetChannel(CCACHE_OBJECT hCache, KRA_OBJECT hChannel, BOOLEAN bOrphan)
{
    // Goes through psCache because channels also leave while the cache is being refreshed or torn
    // down.
    CCACHE_STRUCT* psC = psCache(hCache);
    if (psC == nullptr || hChannel == psC->hSearchChannel || hChannel == psC->hNoticeChannel)
    {
        return;
    }
    // Found by address in both indexes, so this works after a reset has changed the ids; a channel
    // missing from either is no error.
    OSAL_LL_ENTRY_OBJECT hEntry = hEntryOf(psC->hByChannelId, hChannel);
    if (hEntry != nullptr)
    {
        (void)OSAL_eLinkedListRemove(hEntry);
    }
    hEntry = hEntryOf(psC->hByServiceId, hChannel);
    if (hEntry != nullptr)
    {
        (void)OSAL_eLinkedListRemove(hEntry);
    }
    // Keeps a channel that others still refer to until CCACHE_vSweepOrphans can free it. The check
    // for a present entry matters because a second entry would have it freed twice.
    if (bOrphan == TRUE && hEntryOf(psC->hOrphans, hChannel) == nullptr)
    {
        (void)OSAL_eLinkedListAdd(psC->hOrphans, nullptr, hChannel);
    }
}

void CCACHE_vSweepOrphans(CCACHE_OBJECT hCache)
{
    CCACHE_STRUCT* psC = psCache(hCache);
    if (psC == nullptr)
    {
        return;
    }
    // After a channel is freed the walk starts over, since its entry is gone; the outer loop ends
    // with a pass that frees nothing. Among three orphans of which one has no registrations left,
    // the first pass ends at that one and the second finds nothing more.
    BOOLEAN bFreed = TRUE;
    while (bFreed == TRUE)
    {
        bFreed = FALSE;
        void* pvData = nullptr;
        OSAL_LL_ENTRY_OBJECT hFirst = OSAL_hLinkedListFirst(psC->hOrphans, &pvData);
        for (OSAL_LL_ENTRY_OBJECT hEntry = hFirst; hEntry != nullptr;)
        {
            if (CHANNEL_un32Registrations(pvData) == 0)
            {
                (void)OSAL_eLinkedListRemove(hEntry);
                CHANNEL_vFree(pvData);
                bFreed = TRUE;
                break;
            }
            hEntry = OSAL_hLinkedListNext(hEntry, &pvData);
            // The orphan list is circular, so meeting the first entry again is the end of the
            // pass.
            if (hEntry == hFirst)
            {
                break;
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Categories
// ---------------------------------------------------------------------------------------------

KRA_OBJECT CCACHE_hCategory(CCACHE_OBJECT hCache, int16_t n16Id)
{
    CCACHE_STRUCT* psC = psReadyCache(hCache);
    if (psC == nullptr || n16Id == AUDIO_ID_NONE)
    {
        return KRA_INVALID_OBJECT;
    }
    // The search category is the key, as the search channel is for channels: its id is overwritten
    // before each search, and its other fields do not matter to the comparison.
    CATEGORY_vSetIdQuiet(psC->hSearchCategory, n16Id);
    OSAL_LL_ENTRY_OBJECT hEntry = nullptr;
    if (OSAL_eLinkedListSearch(psC->hCategories, &hEntry, psC->hSearchCategory) != OSAL_SUCCESS)
    {
        return KRA_INVALID_OBJECT;
    }
    return OSAL_pvLinkedListThis(hEntry);
}

BOOLEAN CCACHE_bAddCategory(CCACHE_OBJECT hCache, KRA_OBJECT hCategory)
{
    CCACHE_STRUCT* psC = psReadyCache(hCache);
    const int16_t n16Id = CATEGORY_n16CategoryId(hCategory);
    // FALSE also covers an id that is already listed. The cache takes the category over only on
    // success; after a failure the caller still owns it, and the callers here destroy it.
    if (psC == nullptr || n16Id == AUDIO_ID_NONE ||
        OSAL_eLinkedListAdd(psC->hCategories, nullptr, hCategory) != OSAL_SUCCESS)
    {
        return FALSE;
    }
    if (bUserId(n16Id))
    {
        ++psC->un16UserCategories;
    }
    CATEGORY_vSetArtService(hCategory, psC->hArtService);
    vEachWatch(psC->hAllCategories,
               [&](CCACHE_WATCH_STRUCT* psWatch)
               {
                   (void)CATEGORY_bRegister(
                       hCategory, psWatch->un32Mask, psWatch->tnCallback, psWatch->pvArgument,
                       (psWatch->un8Pending == 1 || psWatch->un8Deliver == 1) ? TRUE : FALSE);
                   // Registering on a category has no flag for delivering at once, unlike
                   // CHANNEL_bWatch, so the delivery is a call of its own. It follows the
                   // registration, whose pending bits it hands over.
                   if (psWatch->un8Deliver == 1)
                   {
                       (void)CATEGORY_bDeliverTo(hCategory, psWatch->tnCallback, psWatch->pvArgument);
                   }
               });
    return TRUE;
}

int16_t CCACHE_n16AddUserCategory(CCACHE_OBJECT hCache, uint8_t un8Kind, const char* pacLongName,
                                  const char* pacShortName, uint16_t un16Reserved, BOOLEAN bUnique,
                                  BOOLEAN bReplace)
{
    CCACHE_STRUCT* psC = psReadyCache(hCache);
    // Broadcast categories are refused, since their ids are not chosen here.
    if (psC == nullptr || (un8Kind != CATEGORY_KIND_USER && un8Kind != CATEGORY_KIND_SERVICE))
    {
        return AUDIO_ID_NONE;
    }
    // Takes the lowest free id: with 256 and 258 in use the new category gets 257. The id of a
    // removed category is therefore given out again, so an id kept from before can name a
    // different category later.
    for (int16_t n16Id = AUDIO_USER_CATEGORY_MIN; n16Id <= AUDIO_USER_CATEGORY_MAX; ++n16Id)
    {
        if (CCACHE_hCategory(psC, n16Id) != KRA_INVALID_OBJECT)
        {
            continue;
        }
        KRA_OBJECT hCategory =
            CATEGORY_hCreate(psC, un8Kind, n16Id, pacLongName, pacShortName, un16Reserved, bUnique, bReplace);
        // Ends the attempt instead of trying the next id, as the arguments would be the same
        // there.
        if (hCategory == KRA_INVALID_OBJECT)
        {
            return AUDIO_ID_NONE;
        }
        // Not being listed means not being owned by the cache, so the category is destroyed here
        // and nothing remains of the attempt.
        if (CCACHE_bAddCategory(psC, hCategory) != TRUE)
        {
            CATEGORY_vDestroy(hCategory);
            return AUDIO_ID_NONE;
        }
        return n16Id;
    }
    return AUDIO_ID_NONE;
}

void CCACHE_vRemoveCategory(CCACHE_OBJECT hCache, int16_t n16Id)
{
    CCACHE_STRUCT* psC = psReadyCache(hCache);
    KRA_OBJECT hCategory = CCACHE_hCategory(hCache, n16Id);
    if (psC == nullptr || hCategory == KRA_INVALID_OBJECT)
    {
        return;
    }
    (void)OSAL_eLinkedListRemove(hEntryOf(psC->hCategories, hCategory));
    // Matches the increment in CCACHE_bAddCategory. The test for 0 keeps the unsigned count from
    // wrapping to 65535.
    if (bUserId(n16Id) && psC->un16UserCategories > 0)
    {
        --psC->un16UserCategories;
    }
    // Off the list and out of the count first, so code that runs while the category is destroyed
    // does not find it in the cache.
    CATEGORY_vDestroy(hCategory);
}

uint32_t CCACHE_un32NumCategories(CCACHE_OBJECT hCache)
{
    CCACHE_STRUCT* psC = psReadyCache(hCache);
    uint32_t un32Items = 0;
    if (psC == nullptr || OSAL_eLinkedListItems(psC->hCategories, &un32Items) != OSAL_SUCCESS)
    {
        return 0;
    }
    return un32Items;
}

uint32_t CCACHE_un32NumUserCategories(CCACHE_OBJECT hCache)
{
    CCACHE_STRUCT* psC = psReadyCache(hCache);
    return (psC != nullptr) ? psC->un16UserCategories : 0;
}

// ---------------------------------------------------------------------------------------------
// The ACO store
// ---------------------------------------------------------------------------------------------

BOOLEAN CCACHE_bAcoChecksum(OSAL_BUFFER_OBJECT hBuffer, uint32_t* pun32Crc)
{
    if (hBuffer == nullptr || pun32Crc == nullptr)
    {
        return FALSE;
    }
    OSAL_CRC_OBJECT hCrc = nullptr;
    if (OSAL_eCrcCreate(&hCrc, OSAL_CRC_TYPE_ISO3309_CRC32) != OSAL_SUCCESS)
    {
        return FALSE;
    }
    uint32_t un32Value = 0;
    const size_t tSize = OSAL_tBufferGetSize(hBuffer);
    size_t tCovered = 0;
    BOOLEAN bDone = FALSE;
    if (OSAL_bCrcInitialize(hCrc, &un32Value) == TRUE)
    {
        un32Value = OSAL_un32CrcComputeBuffer(hCrc, un32Value, hBuffer, 0, tSize, &tCovered);
        // An empty buffer has no checksum and gives FALSE, and so does a computation that did not
        // cover the whole size. The caller's value is written on success alone.
        if (tSize > 0 && tCovered == tSize)
        {
            *pun32Crc = un32Value;
            bDone = TRUE;
        }
    }
    (void)OSAL_eCrcDelete(hCrc);
    return bDone;
}

BOOLEAN CCACHE_bLoadAco(CCACHE_OBJECT hCache, const char* pacDirectory)
{
    // The file holds a four-byte count, the entries and a four-byte checksum over the entries.
    // With four-byte entries, three of them make 4 + 12 + 4 = 20 bytes. Nothing is applied to the
    // channels until the checksum has been found right.
    CCACHE_STRUCT* psC = psReadyCache(hCache);
    if (psC == nullptr || pacDirectory == nullptr)
    {
        return FALSE;
    }
    MemoryGuard sPath{pacAcoPath(pacDirectory, "")};
    if (sPath.pac == nullptr)
    {
        return FALSE;
    }
    FileGuard sFile(OSAL_hFopen(sPath.pac, "rb"));
    if (sFile.h() == nullptr)
    {
        return FALSE;
    }
    uint8_t aun8Word[CCACHE_ACO_WORD_BYTES];
    // A file too short for its count is refused but left in place; a store is removed for a wrong
    // checksum and for no other failure.
    if (OSAL_tFread(aun8Word, 1, sizeof(aun8Word), sFile.h()) != sizeof(aun8Word))
    {
        return FALSE;
    }
    // Refused before anything is allocated for it; an empty store has nothing to apply.
    const uint32_t un32Entries = un32GetU32(aun8Word);
    if (un32Entries == 0 || un32Entries > CCACHE_ACO_MAX_ENTRIES)
    {
        return FALSE;
    }
    AcoStage sStage(un32Entries);
    if (sStage.hBuffer() == nullptr)
    {
        return FALSE;
    }
    const size_t tBytes = un32Entries * CCACHE_ACO_ENTRY_BYTES;
    // The entries are held twice: in plain memory, where they are easy to take apart, and in the
    // staging buffer, because CCACHE_bAcoChecksum works on such a buffer.
    uint8_t* pun8Entries = static_cast<uint8_t*>(OSAL_pvMemoryAllocate(CCACHE_ACO_PATH_NAME, tBytes, FALSE));
    MemoryGuard sEntries{reinterpret_cast<char*>(pun8Entries)};
    // The steps follow the order of the file: the entries, then the checksum, which replaces the
    // count in aun8Word. A file shorter than its count promises fails at one of the reads.
    if (pun8Entries == nullptr || OSAL_tFread(pun8Entries, 1, tBytes, sFile.h()) != tBytes ||
        OSAL_tFread(aun8Word, 1, sizeof(aun8Word), sFile.h()) != sizeof(aun8Word) ||
        OSAL_tBufferWriteTail(sStage.hBuffer(), pun8Entries, tBytes, FALSE) != tBytes)
    {
        return FALSE;
    }
    uint32_t un32Crc = 0;
    if (CCACHE_bAcoChecksum(sStage.hBuffer(), &un32Crc) != TRUE)
    {
        return FALSE;
    }
    // Such a store would fail again on the next start, so it is removed and a later write makes a
    // new one. It is closed first, as it is still open for reading.
    if (un32Crc != un32GetU32(aun8Word))
    {
        (void)sFile.bClose();
        (void)OSAL_iRemove(sPath.pac);
        return FALSE;
    }
    BOOLEAN bApplied = FALSE;
    for (uint32_t un32Entry = 0; un32Entry < un32Entries; ++un32Entry)
    {
        const uint8_t* pun8Entry = &pun8Entries[un32Entry * CCACHE_ACO_ENTRY_BYTES];
        // Low byte first, as vPutU16 stored it: 2c 01 gives 0x012c, which is 300.
        const uint16_t un16ServiceId = static_cast<uint16_t>(pun8Entry[0] | (pun8Entry[1] << 8));
        const uint16_t un16Aco = static_cast<uint16_t>(pun8Entry[2] | (pun8Entry[3] << 8));
        // Ids from "none" up name no service.
        if (un16ServiceId > static_cast<uint16_t>(AUDIO_SERVICE_ID_MAX))
        {
            continue;
        }
        // A service that is not listed yet gets a channel with no channel id, so its ACO is
        // already there when the line-up names it.
        KRA_OBJECT hChannel =
            CCACHE_hGetChannel(psC, static_cast<int16_t>(un16ServiceId), AUDIO_ID_NONE, TRUE);
        if (hChannel != KRA_INVALID_OBJECT)
        {
            (void)CHANNEL_bSetAco(hChannel, un16Aco);
            bApplied = TRUE;
        }
    }
    // TRUE when at least one entry reached a channel; a store with nothing but unusable ids gives
    // FALSE.
    return bApplied;
}

BOOLEAN CCACHE_bWriteAco(CCACHE_OBJECT hCache, const char* pacDirectory)
{
    CCACHE_STRUCT* psC = psReadyCache(hCache);
    if (psC == nullptr || pacDirectory == nullptr)
    {
        return FALSE;
    }
    // The first of two passes over the channel-id index. The staging buffer is allocated in one
    // block, so the number has to be known before it is made.
    uint32_t un32Entries = 0;
    (void)CCACHE_bIterateChannels(psC, FALSE, bCountAco, &un32Entries);
    // With nothing to store the existing file is left alone and not replaced by an empty one,
    // which CCACHE_bLoadAco would refuse.
    if (un32Entries == 0)
    {
        return FALSE;
    }
    // Keeps the file within what CCACHE_bLoadAco accepts. The walk goes by ascending channel id,
    // so the channels with the highest ids are left out.
    if (un32Entries > CCACHE_ACO_MAX_ENTRIES)
    {
        un32Entries = CCACHE_ACO_MAX_ENTRIES;
    }
    AcoStage sStage(un32Entries);
    if (sStage.hBuffer() == nullptr)
    {
        return FALSE;
    }
    // The result of the walk is not used, because bCollectAco also stops it when the limit is
    // reached, which is no failure. The comparison of the two counts decides instead.
    ACO_COLLECT_STRUCT sCollect = {sStage.hBuffer(), 0, un32Entries};
    (void)CCACHE_bIterateChannels(psC, FALSE, bCollectAco, &sCollect);
    uint32_t un32Crc = 0;
    if (sCollect.un32Entries != un32Entries || CCACHE_bAcoChecksum(sStage.hBuffer(), &un32Crc) != TRUE)
    {
        return FALSE;
    }
    const size_t tBytes = un32Entries * CCACHE_ACO_ENTRY_BYTES;
    // The entries and two four-byte words, the count in front and the checksum behind. The file is
    // built in memory and written in one piece.
    const size_t tFile = tBytes + 2 * CCACHE_ACO_WORD_BYTES;
    MemoryGuard sImage{static_cast<char*>(OSAL_pvMemoryAllocate(CCACHE_ACO_PATH_NAME, tFile, FALSE))};
    MemoryGuard sPath{pacAcoPath(pacDirectory, "")};
    MemoryGuard sNewPath{pacAcoPath(pacDirectory, CCACHE_ACO_NEW_SUFFIX)};
    if (sImage.pac == nullptr || sPath.pac == nullptr || sNewPath.pac == nullptr)
    {
        return FALSE;
    }
    uint8_t* pun8Image = reinterpret_cast<uint8_t*>(sImage.pac);
    vPutU32(pun8Image, un32Entries);
    // Reads from the start of the staging buffer, behind the place of the count in the image.
    if (OSAL_tBufferPeek(sStage.hBuffer(), &pun8Image[CCACHE_ACO_WORD_BYTES], tBytes, 0) != tBytes)
    {
        return FALSE;
    }
    // Covers the entries alone and not the count. A wrong count still shows, since it makes the
    // reader take other bytes for the entries or the checksum.
    vPutU32(&pun8Image[CCACHE_ACO_WORD_BYTES + tBytes], un32Crc);
    // A stale staged file (or anything planted in its place) goes first, so the file is created
    // anew and exclusively; the old store stays until the new one is whole on disk.
    if (OSAL_iRemove(sNewPath.pac) != 0)
    {
        return FALSE;
    }
    BOOLEAN bWritten = FALSE;
    {
        // The block ends before the rename, so the staged file has been closed by then in every
        // case.
        FileGuard sFile(OSAL_hFopen(sNewPath.pac, "wb"));
        // Counts as written after all four: opened, written in full, cut to exactly this length
        // and closed without error. The close belongs in the chain because it can be where a full
        // disk shows.
        if (sFile.h() != nullptr && OSAL_tFwrite(pun8Image, 1, tFile, sFile.h()) == tFile &&
            OSAL_bFileSystemTruncateFile(sFile.h(), tFile) == TRUE && sFile.bClose() == TRUE)
        {
            bWritten = TRUE;
        }
    }
    // The rename is the moment the new store takes over. On failure the staged file is removed and
    // the old store has not been touched.
    if (bWritten != TRUE || OSAL_iRename(sNewPath.pac, sPath.pac) != 0)
    {
        (void)OSAL_iRemove(sNewPath.pac);
        return FALSE;
    }
    return TRUE;
}

// ---------------------------------------------------------------------------------------------
// Content identifiers
// ---------------------------------------------------------------------------------------------

CID_OBJECT CCACHE_hCreateCid(CCACHE_OBJECT hCache, uint32_t eType, const void* pvRaw)
{
    CCACHE_STRUCT* psC = psCache(hCache);
    if (psC == nullptr)
    {
        return CID_INVALID_OBJECT;
    }
    // The cache need not be ready, so channels can make identifiers for their content during
    // construction and refresh.
    return CID_hCreateFromPool(psC->hCidPool, eType, pvRaw);
}

CID_POOL_OBJECT CCACHE_hCidPool(CCACHE_OBJECT hCache)
{
    const CCACHE_STRUCT* psC = psCache(hCache);
    return psC != nullptr ? psC->hCidPool : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Update runs
// ---------------------------------------------------------------------------------------------

namespace
{

// Calls the function with every entry of the list as it stands now; the function may remove the
// entry it is given (the walk has already read the next one and counts the entries, as the list
// wraps round).
template <typename FUNCTION> void vEachEntry(OSAL_LL_OBJECT hList, FUNCTION tnFunction)
{
    // The number is taken before the walk starts, so items the function adds do not lengthen it.
    // It may remove its own entry but not the one after, which is already held for the next round.
    uint32_t un32Items = 0;
    if (OSAL_eLinkedListItems(hList, &un32Items) != OSAL_SUCCESS)
    {
        return;
    }
    void* pvData = nullptr;
    OSAL_LL_ENTRY_OBJECT hEntry = OSAL_hLinkedListFirst(hList, &pvData);
    for (uint32_t un32 = 0; un32 < un32Items && hEntry != nullptr; ++un32)
    {
        void* pvNext = nullptr;
        // Read before the call, since the present entry may not exist after it.
        OSAL_LL_ENTRY_OBJECT hNext = OSAL_hLinkedListNext(hEntry, &pvNext);
        tnFunction(hEntry, pvData);
        hEntry = hNext;
        pvData = pvNext;
    }
}

// Calls the function with every channel of the cache: the service-id index, then the channels
// known only by their channel id.
template <typename FUNCTION> void vEachChannel(CCACHE_STRUCT* psC, FUNCTION tnFunction)
{
    vEachEntry(psC->hByServiceId, tnFunction);
    vEachEntry(psC->hByChannelId,
               [&](OSAL_LL_ENTRY_OBJECT hEntry, void* pvChannel)
               {
                   // A channel with both ids was visited in the first walk; without this test it
                   // would be handled twice, for example notified twice.
                   if (CHANNEL_n16ServiceId(pvChannel) == AUDIO_ID_NONE)
                   {
                       tnFunction(hEntry, pvChannel);
                   }
               });
}

// Posts the record as the next decoder event 22; FALSE when no event can be had or posted.
BOOLEAN bPostRun(CCACHE_STRUCT* psC, const DECODER_CCACHE_RUN_PAYLOAD& sRun)
{
    // The record travels by value from event to event: the handler changes its copy and posts it
    // again. Apart from the tries counter the cache keeps no progress of a run.
    void* pvPayload = nullptr;
    KRAE_EVENT_STRUCT* psEvent =
        DECODER_hAllocateEvent(psC->hDecoder, DECODER_EVENT_TYPE_CCACHE_RUN, 0, &pvPayload);
    if (psEvent == nullptr || pvPayload == nullptr)
    {
        return FALSE;
    }
    std::memcpy(pvPayload, &sRun, sizeof(sRun));
    return KRAE_bPostEvent(psEvent);
}

BOOLEAN bUnblockChannel(KRA_OBJECT hChannel, void* /*pvArg*/)
{
    CHANNEL_vUnblockNotifications(hChannel);
    return TRUE;
}

// Ends a run: with the unblock flag every channel delivers what it gathered; a monitor that was
// running before the refresh runs again.
void vFinishRun(CCACHE_STRUCT* psC, const DECODER_CCACHE_RUN_PAYLOAD& sRun)
{
    // The walk goes through CCACHE_bIterateChannels, which does nothing for a cache that is not
    // ready, so un8Ready must be 1 by now. The end of the sweep sets it, and vFailRun sets it
    // before calling here.
    if (sRun.un8Unblock == 1)
    {
        (void)CCACHE_bIterateChannels(psC, TRUE, bUnblockChannel, nullptr);
    }
    // 0 is the result of a disable that worked, kept in the record since the refresh.
    // CCACHE_RUN_MONITOR_UNTOUCHED and failure codes differ from it, so a monitor this run did not
    // stop is not started.
    if (sRun.un32MonitorState == 0 && AUDIO_sSeams().eCmeEnable != nullptr)
    {
        (void)AUDIO_sSeams().eCmeEnable(psC->hDecoder);
    }
    // Comes last, when the channels the refresh destroyed and their registrations have had the
    // longest time to be let go.
    CCACHE_vSweepOrphans(psC);
}

void vCallBack(CCACHE_STRUCT* psC, const DECODER_CCACHE_RUN_PAYLOAD& sRun, BOOLEAN bCompleted)
{
    if (sRun.tnDone != nullptr)
    {
        sRun.tnDone(psC->hDecoder, bCompleted, sRun.tArgument);
    }
}

// A failed run leaves a usable cache behind.
void vFailRun(CCACHE_STRUCT* psC, const DECODER_CCACHE_RUN_PAYLOAD& sRun)
{
    // First, because the unblocking in vFinishRun needs a ready cache, and because an early end of
    // the sweep would otherwise leave lookups refused for good.
    psC->un8Ready = 1;
    vFinishRun(psC, sRun);
    vCallBack(psC, sRun, FALSE);
}

// Full refresh: every broadcast category goes, every channel forgets what the line-up told it
// and only those someone still needs stay.
void vRefresh(CCACHE_STRUCT* psC, DECODER_CCACHE_RUN_PAYLOAD& sRun)
{
    // Lookups are refused from here until the sweep is over, which can take many events. The work
    // on the lists below does not go through psReadyCache.
    psC->un8Ready = 0;
    const AUDIO_SEAMS_STRUCT& sSeams = AUDIO_sSeams();
    // The result is carried in the run's record, where vFinishRun decides by it whether the
    // monitor is started again.
    sRun.un32MonitorState = (sSeams.eCmeDisable != nullptr)
                                ? static_cast<uint32_t>(sSeams.eCmeDisable(psC->hDecoder))
                                : CCACHE_RUN_MONITOR_UNTOUCHED;
    if (sSeams.vMarketListReset != nullptr)
    {
        sSeams.vMarketListReset();
    }
    vEachEntry(psC->hCategories,
               [](OSAL_LL_ENTRY_OBJECT hEntry, void* pvCategory)
               {
                   // User categories survive a refresh. As only broadcast ones are taken off the
                   // list here, un16UserCategories stays right without being touched.
                   if (!bUserId(CATEGORY_n16CategoryId(pvCategory)))
                   {
                       (void)OSAL_eLinkedListRemove(hEntry);
                       CATEGORY_vDestroy(pvCategory);
                   }
               });
    const auto tnForget = [](OSAL_LL_ENTRY_OBJECT /*hEntry*/, void* pvChannel)
    {
        // Blocked before the reset, so the bits of the reset and of the removal are gathered for
        // later and not sent out one at a time while the line-up is half gone.
        CHANNEL_vBlockNotifications(pvChannel);
        CHANNEL_vReset(pvChannel);
        CHANNEL_vNotify(pvChannel, CCACHE_CHANNEL_REMOVED);
        // Asked after the reset and the notification. A channel that is not kept is destroyed in
        // the middle of the walk, which vEachEntry allows for the entry it has handed out.
        if (CHANNEL_bKeep(pvChannel) != TRUE)
        {
            CHANNEL_vDestroy(pvChannel);
        }
    };
    vEachEntry(psC->hByServiceId, tnForget);
    // Channels known only by channel id are not in the service-id index; the reset just took
    // every other one out of the channel-id index.
    vEachEntry(psC->hByChannelId, tnForget);
    // Tells the first sweep event to sort the indexes and fix its range. The unblock flag is the
    // counterpart of the blocking above and is carried through to the end of the run.
    sRun.un8FirstRound = 1;
    sRun.un8Unblock = 1;
    sRun.tPosition = 0;
    sRun.tEnd = 0;
    sRun.un32Step = CCACHE_RUN_STEP_SWEEP;
}

// The first listed channel whose service id is at least the one given; null past the end.
OSAL_LL_ENTRY_OBJECT hFirstFrom(CCACHE_STRUCT* psC, int16_t n16ServiceId, void** ppvData)
{
    // The index is in ascending order, so the first match has the lowest id that qualifies. The
    // walk goes on to the end, and the null test keeps later channels from replacing the match.
    OSAL_LL_ENTRY_OBJECT hFound = nullptr;
    vEachEntry(psC->hByServiceId,
               [&](OSAL_LL_ENTRY_OBJECT hEntry, void* pvChannel)
               {
                   if (hFound == nullptr && CHANNEL_n16ServiceId(pvChannel) >= n16ServiceId)
                   {
                       hFound = hEntry;
                       *ppvData = pvChannel;
                   }
               });
    return hFound;
}

// One channel of the sweep. The position is kept as a service id, not a list entry, so that a
// channel destroyed between two events cannot leave the run holding a stale entry. FALSE when
// the sweep cannot go on.
BOOLEAN bSweep(CCACHE_STRUCT* psC, DECODER_CCACHE_RUN_PAYLOAD& sRun)
{
    // The start of the sweep, once per full refresh: the indexes are put in order again after the
    // reset, and the lowest and highest service id are noted as its range.
    if (sRun.un8FirstRound == 1)
    {
        if (CCACHE_bSortChannels(psC) != TRUE)
        {
            return FALSE;
        }
        sRun.un8FirstRound = 0;
        void* pvFirst = nullptr;
        void* pvLast = nullptr;
        // No channel is left to ask about, so the cache is ready and the run goes straight to the
        // update step.
        if (OSAL_hLinkedListFirst(psC->hByServiceId, &pvFirst) == nullptr ||
            OSAL_hLinkedListLast(psC->hByServiceId, &pvLast) == nullptr)
        {
            psC->un8Ready = 1;
            sRun.un32Step = CCACHE_RUN_STEP_UPDATE;
            return TRUE;
        }
        sRun.tPosition = static_cast<uint16_t>(CHANNEL_n16ServiceId(pvFirst));
        // Fixed for the whole sweep. A channel that joins later with a higher service id is not
        // swept, so a growing line-up cannot prolong the run.
        sRun.tEnd = static_cast<uint16_t>(CHANNEL_n16ServiceId(pvLast));
    }
    const auto n16Position = static_cast<int16_t>(sRun.tPosition);
    const auto n16End = static_cast<int16_t>(sRun.tEnd);
    void* pvChannel = nullptr;
    OSAL_LL_ENTRY_OBJECT hEntry = hFirstFrom(psC, n16Position, &pvChannel);
    BOOLEAN bDone = TRUE;
    // A request goes out for a channel that has a channel id and is still not in the line-up.
    // Others are passed over, but each uses up an event of its own.
    if (hEntry != nullptr && CHANNEL_n16ServiceId(pvChannel) <= n16End &&
        CHANNEL_n16ChannelId(pvChannel) != AUDIO_ID_NONE && CHANNEL_bNotInLineup(pvChannel) == TRUE)
    {
        const CCACHE_INFO_REQUEST_FUNCTION tnRequest = gtnInfoRequest.load();
        // Without anyone to send it the channel waits for the next line-up report instead.
        bDone = (tnRequest == nullptr) ? TRUE : tnRequest(psC->hDecoder, CHANNEL_n16ServiceId(pvChannel));
        // A module that keeps refusing must not hold the run for ever: after the last try the
        // channel waits for the next line-up report.
        if (bDone != TRUE && ++psC->un8SweepTries >= CCACHE_SWEEP_TRIES)
        {
            bDone = TRUE;
        }
    }
    if (bDone == TRUE)
    {
        // The next channel starts with its full number of tries.
        psC->un8SweepTries = 0;
    }
    // At or past the end of the range. The step changes only when the last channel is done with; a
    // refused one is tried again with the next event.
    if (hEntry == nullptr || CHANNEL_n16ServiceId(pvChannel) >= n16End)
    {
        if (bDone == TRUE)
        {
            psC->un8Ready = 1;
            sRun.un32Step = CCACHE_RUN_STEP_UPDATE;
        }
        return TRUE;
    }
    if (bDone == TRUE)
    {
        // One above the channel just handled, whether or not that id exists: after service 10 the
        // position is 11, and if 14 is the next one listed, hFirstFrom finds it.
        sRun.tPosition = static_cast<uint16_t>(CHANNEL_n16ServiceId(pvChannel) + 1);
    }
    return TRUE;
}

} // namespace

void CCACHE_vSetInfoRequest(CCACHE_INFO_REQUEST_FUNCTION tnRequest)
{
    // One function for every cache in the process. The sweep and CCACHE_bRequestChannelInfo read
    // it afresh on each use, so a change also takes effect in a run under way; null takes it away.
    gtnInfoRequest.store(tnRequest);
}

BOOLEAN CCACHE_bStartRun(CCACHE_OBJECT hCache, BOOLEAN bFullRefresh, CCACHE_RUN_CALLBACK tnDone,
                         uintptr_t tArgument)
{
    CCACHE_STRUCT* psC = psCache(hCache);
    if (psC == nullptr)
    {
        return FALSE;
    }
    // Nothing is done here beyond posting the first event. With FALSE no run exists and tnDone is
    // not called; otherwise the event handler reports the outcome.
    DECODER_CCACHE_RUN_PAYLOAD sRun{};
    sRun.un32Kind = CCACHE_RUN_UPDATE;
    sRun.un8FirstRound = 1;
    // A plain update blocks no channel, so there is nothing to release at its end. vRefresh sets
    // the flag when it does block them.
    sRun.un8Unblock = 0;
    sRun.un32MonitorState = CCACHE_RUN_MONITOR_UNTOUCHED;
    sRun.un32Step = (bFullRefresh == TRUE) ? CCACHE_RUN_STEP_FULL : CCACHE_RUN_STEP_UPDATE;
    sRun.tnDone = tnDone;
    sRun.tArgument = tArgument;
    return bPostRun(psC, sRun);
}

BOOLEAN CCACHE_bPostAcoWrite(CCACHE_OBJECT hCache)
{
    CCACHE_STRUCT* psC = psCache(hCache);
    if (psC == nullptr)
    {
        return FALSE;
    }
    DECODER_CCACHE_RUN_PAYLOAD sRun{};
    // The kind is all the handler looks at for a write, so the zeroed rest does not matter. The
    // file is written when the event is handled, and its result is not reported.
    sRun.un32Kind = CCACHE_RUN_WRITE_ACO;
    return bPostRun(psC, sRun);
}

BOOLEAN CCACHE_bRegister(CCACHE_OBJECT hCache, uint32_t un32Mask, KRAU_CALLBACK tnCallback, void* pvUserData)
{
    CCACHE_STRUCT* psC = psCache(hCache);
    return (psC != nullptr) ? KRAU_bRegister(&psC->sNotify, un32Mask, tnCallback, pvUserData, 0) : FALSE;
}

BOOLEAN CCACHE_bUnregister(CCACHE_OBJECT hCache, KRAU_CALLBACK tnCallback, void* pvUserData)
{
    CCACHE_STRUCT* psC = psCache(hCache);
    return (psC != nullptr) ? KRAU_bUnregister(&psC->sNotify, tnCallback, pvUserData) : FALSE;
}

void CCACHE_vEventHandler(KRA_OBJECT hCache, void* pvRunRecord)
{
    CCACHE_STRUCT* psC = psCache(hCache);
    if (psC == nullptr || pvRunRecord == nullptr)
    {
        return;
    }
    // Worked on as a copy, which the step changes and bPostRun then puts into a new event.
    DECODER_CCACHE_RUN_PAYLOAD sRun;
    std::memcpy(&sRun, pvRunRecord, sizeof(sRun));
    // Complete within one event: no further step is posted and no callback is made.
    if (sRun.un32Kind == CCACHE_RUN_WRITE_ACO)
    {
        const char* pacDataPath = KRA_pacDataPath();
        if (pacDataPath != nullptr)
        {
            (void)CCACHE_bWriteAco(psC, pacDataPath);
        }
        return;
    }
    if (sRun.un32Kind != CCACHE_RUN_UPDATE)
    {
        vCallBack(psC, sRun, FALSE);
        return;
    }
    // One step for each event, so other decoder events can be handled in between. A full refresh
    // goes through full, sweep (an event for each channel or try), update and finish; a plain run
    // begins at update.
    switch (sRun.un32Step)
    {
    case CCACHE_RUN_STEP_FULL:
        vRefresh(psC, sRun);
        break;
    case CCACHE_RUN_STEP_SWEEP:
        if (bSweep(psC, sRun) != TRUE)
        {
            vFailRun(psC, sRun);
            return;
        }
        break;
    case CCACHE_RUN_STEP_UPDATE:
        // Goes on to the end with the next event, so the finish comes behind the events that were
        // already waiting.
        sRun.un32Step = CCACHE_RUN_STEP_FINISH;
        break;
    case CCACHE_RUN_STEP_FINISH:
        // The order is what listeners see: first the channels release what they gathered, then the
        // cache announces the update, then the caller of the run is told. By then the cache is
        // ready for lookups.
        vFinishRun(psC, sRun);
        (void)KRAU_un32SetEvents(&psC->sNotify, CCACHE_EVENT_UPDATED);
        (void)KRAU_bNotify(&psC->sNotify);
        vCallBack(psC, sRun, TRUE);
        return;
    default:
        vFailRun(psC, sRun);
        return;
    }
    // Without a next event nothing would carry the run on, and the cache could stay closed with
    // its channels blocked. The run is therefore ended here as failed.
    if (bPostRun(psC, sRun) != TRUE)
    {
        vFailRun(psC, sRun);
    }
}

// ---------------------------------------------------------------------------------------------
// Registrations for every channel and every category, and their stepwise deliveries
// ---------------------------------------------------------------------------------------------

namespace
{

void vUnwatchAll(CCACHE_STRUCT* psC, const CCACHE_WATCH_STRUCT* psWatch, BOOLEAN bChannels)
{
    if (bChannels == TRUE)
    {
        // Holds on to the registration by pointer, so the callers free it after this function has
        // returned.
        const auto tnOff = [psWatch](OSAL_LL_ENTRY_OBJECT /*hEntry*/, void* pvChannel)
        { (void)CHANNEL_bUnwatch(pvChannel, psWatch->tnCallback, psWatch->pvArgument); };
        vEachChannel(psC, tnOff);
        return;
    }
    vEachEntry(psC->hCategories, [psWatch](OSAL_LL_ENTRY_OBJECT /*hEntry*/, void* pvCategory)
               { (void)CATEGORY_bUnregister(pvCategory, psWatch->tnCallback, psWatch->pvArgument); });
}

// The registration of the pair in the list; null when absent.
OSAL_LL_ENTRY_OBJECT hWatchEntry(OSAL_LL_OBJECT hList, KRAU_CALLBACK tnCallback, void* pvArgument)
{
    // The comparison looks at the callback and the argument alone; the mask and flags of the key
    // are fillers.
    CCACHE_WATCH_STRUCT sKey{0, tnCallback, pvArgument, 0, 0};
    OSAL_LL_ENTRY_OBJECT hEntry = nullptr;
    return (OSAL_eLinkedListSearch(hList, &hEntry, &sKey) == OSAL_SUCCESS) ? hEntry : nullptr;
}

BOOLEAN bWatch(CCACHE_STRUCT* psC, BOOLEAN bChannels, uint32_t un32Mask, BOOLEAN bDeliver, BOOLEAN bPending,
               KRAU_CALLBACK tnCallback, void* pvArgument)
{
    OSAL_LL_OBJECT hList = (bChannels == TRUE) ? psC->hAllChannels : psC->hAllCategories;
    // A pair that is listed is refused, even with another mask. To change the mask it has to be
    // unregistered first.
    if (tnCallback == nullptr || hWatchEntry(hList, tnCallback, pvArgument) != nullptr)
    {
        return FALSE;
    }
    auto* psWatch = static_cast<CCACHE_WATCH_STRUCT*>(OSAL_pvMemoryAllocate(
        (bChannels == TRUE) ? CCACHE_ALL_CHANNELS_ENTRY_NAME : CCACHE_ALL_CATEGORIES_ENTRY_NAME,
        sizeof(CCACHE_WATCH_STRUCT), TRUE));
    if (psWatch == nullptr)
    {
        return FALSE;
    }
    *psWatch = {un32Mask, tnCallback, pvArgument, static_cast<uint8_t>((bDeliver == TRUE) ? 1 : 0),
                static_cast<uint8_t>((bPending == TRUE) ? 1 : 0)};
    // Listed before any item gets the registration, so on failure the memory is all there is to
    // undo.
    if (OSAL_eLinkedListAdd(hList, nullptr, psWatch) != OSAL_SUCCESS)
    {
        OSAL_vMemoryFree(psWatch);
        return FALSE;
    }
    // Delivering at once hands over pending bits, so it has to start with them pending; otherwise
    // there would be nothing to deliver.
    const BOOLEAN bStartPending = (bPending == TRUE || bDeliver == TRUE) ? TRUE : FALSE;
    if (bChannels == TRUE)
    {
        const auto tnOn = [&](OSAL_LL_ENTRY_OBJECT /*hEntry*/, void* pvChannel)
        { (void)CHANNEL_bWatch(pvChannel, un32Mask, tnCallback, pvArgument, bStartPending, bDeliver); };
        // Covers the channels there are now; those that come later are handled in hAddChannel from
        // the listed record. The two places must treat the flags alike.
        vEachChannel(psC, tnOn);
        return TRUE;
    }
    vEachEntry(psC->hCategories,
               [&](OSAL_LL_ENTRY_OBJECT /*hEntry*/, void* pvCategory)
               {
                   (void)CATEGORY_bRegister(pvCategory, un32Mask, tnCallback, pvArgument, bStartPending);
                   if (bDeliver == TRUE)
                   {
                       (void)CATEGORY_bDeliverTo(pvCategory, tnCallback, pvArgument);
                   }
               });
    return TRUE;
}

BOOLEAN bUnwatch(CCACHE_STRUCT* psC, BOOLEAN bChannels, KRAU_CALLBACK tnCallback, void* pvArgument)
{
    OSAL_LL_ENTRY_OBJECT hEntry =
        hWatchEntry((bChannels == TRUE) ? psC->hAllChannels : psC->hAllCategories, tnCallback, pvArgument);
    if (hEntry == nullptr)
    {
        return FALSE;
    }
    // Read from the entry before the entry is removed. The record itself stays until the items no
    // longer have the registration.
    auto* psWatch = static_cast<CCACHE_WATCH_STRUCT*>(OSAL_pvLinkedListThis(hEntry));
    (void)OSAL_eLinkedListRemove(hEntry);
    vUnwatchAll(psC, psWatch, bChannels);
    OSAL_vMemoryFree(psWatch);
    return TRUE;
}

// Posts decoder event 33 for the stepwise delivery of the mode.
BOOLEAN bPostStep(CCACHE_STRUCT* psC, uint8_t un8Mode)
{
    void* pvPayload = nullptr;
    KRAE_EVENT_STRUCT* psEvent =
        DECODER_hAllocateEvent(psC->hDecoder, DECODER_EVENT_TYPE_CCACHE_STEP, 0, &pvPayload);
    if (psEvent == nullptr || pvPayload == nullptr)
    {
        return FALSE;
    }
    DECODER_CCACHE_STEP_PAYLOAD sStep{un8Mode};
    std::memcpy(pvPayload, &sStep, sizeof(sStep));
    return KRAE_bPostEvent(psEvent);
}

// The first listed item whose id is above the position (AUDIO_ID_NONE: the first of all); null
// past the end.
template <typename ID_FUNCTION> void* pvNextAfter(OSAL_LL_OBJECT hList, int16_t n16Position, ID_FUNCTION tnId)
{
    // Works from an id, so the item last reached may have gone. With 1, 5 and 256 listed, position
    // 5 gives 256 whether or not 5 still exists, and position 256 gives null.
    void* pvFound = nullptr;
    vEachEntry(hList,
               [&](OSAL_LL_ENTRY_OBJECT /*hEntry*/, void* pvItem)
               {
                   const int16_t n16Id = tnId(pvItem);
                   // The ascending order makes the first match the nearest one; the null test then
                   // keeps it. Items without an id are passed over, as they could not serve as a
                   // position.
                   if (pvFound == nullptr && n16Id != AUDIO_ID_NONE &&
                       (n16Position == AUDIO_ID_NONE || n16Id > n16Position))
                   {
                       pvFound = pvItem;
                   }
               });
    return pvFound;
}

} // namespace

BOOLEAN CCACHE_bRequestChannelInfo(CCACHE_OBJECT hCache, int16_t n16ServiceId)
{
    CCACHE_STRUCT* psC = psCache(hCache);
    const CCACHE_INFO_REQUEST_FUNCTION tnRequest = gtnInfoRequest.load();
    if (psC == nullptr || n16ServiceId == AUDIO_ID_NONE || tnRequest == nullptr)
    {
        return FALSE;
    }
    return tnRequest(psC->hDecoder, n16ServiceId);
}

BOOLEAN CCACHE_bRegisterAll(CCACHE_OBJECT hCache, BOOLEAN bChannels, uint32_t un32Mask, BOOLEAN bDeliver,
                            KRAU_CALLBACK tnCallback, void* pvArgument)
{
    CCACHE_STRUCT* psC = psReadyCache(hCache);
    // Passes no pending start of its own: without bDeliver such a registration hears changes from
    // now on and not the present state.
    return (psC != nullptr) ? bWatch(psC, bChannels, un32Mask, bDeliver, FALSE, tnCallback, pvArgument)
                            : FALSE;
}

BOOLEAN CCACHE_bUnregisterAll(CCACHE_OBJECT hCache, BOOLEAN bChannels, KRAU_CALLBACK tnCallback,
                              void* pvArgument)
{
    // Works on a cache that is not ready, so a registrant can leave during a full refresh.
    CCACHE_STRUCT* psC = psCache(hCache);
    return (psC != nullptr) ? bUnwatch(psC, bChannels, tnCallback, pvArgument) : FALSE;
}

KRA_RETURN_CODE_ENUM CCACHE_eNotifyOnChange(CCACHE_OBJECT hCache, BOOLEAN bChannels,
                                            AUDIO_CHANGE_CALLBACK tnCallback, void* pvArgument)
{
    CCACHE_STRUCT* psC = psReadyCache(hCache);
    if (psC == nullptr)
    {
        return KRA_RETURN_CODE_ERROR;
    }
    // References pick the channel or the category pair of fields, so the rest of the function
    // serves both.
    KRAU_CALLBACK& rtnApp = (bChannels == TRUE) ? psC->tnAppChannels : psC->tnAppCategories;
    void*& rpvApp = (bChannels == TRUE) ? psC->pvAppChannels : psC->pvAppCategories;
    // The application has one registration of each kind. The old one goes first, even when the
    // same callback is given again, because bWatch refuses a pair that is still listed.
    if (rtnApp != nullptr)
    {
        (void)bUnwatch(psC, bChannels, rtnApp, rpvApp);
        rtnApp = nullptr;
        rpvApp = nullptr;
    }
    // A null callback just ends the registration taken off above, and succeeds when there was
    // none.
    if (tnCallback == nullptr)
    {
        return KRA_RETURN_CODE_SUCCESS;
    }
    // Pending from the start: the stepwise delivery hands each item's state over once.
    if (bWatch(psC, bChannels, (bChannels == TRUE) ? CCACHE_APP_CHANNEL_MASK : CCACHE_APP_CATEGORY_MASK,
               FALSE, TRUE, tnCallback, pvArgument) != TRUE)
    {
        return KRA_RETURN_CODE_ERROR;
    }
    // Noted once the registration stands, so after a failed bWatch these fields stay null and
    // CCACHE_bStep has nobody to deliver to.
    rtnApp = tnCallback;
    rpvApp = pvArgument;
    ((bChannels == TRUE) ? psC->n16ChannelStep : psC->n16CategoryStep) = AUDIO_ID_NONE;
    // The first step comes with a later event, not from within this call, and begins at the lowest
    // id because the position has just been reset.
    return (bPostStep(psC, (bChannels == TRUE) ? CCACHE_STEP_CHANNELS : CCACHE_STEP_CATEGORIES) == TRUE)
               ? KRA_RETURN_CODE_SUCCESS
               : KRA_RETURN_CODE_ERROR;
}

BOOLEAN CCACHE_bStep(CCACHE_OBJECT hCache, uint8_t un8Mode)
{
    // Delivers to one item for each call. TRUE means an item was handled and there may be more;
    // FALSE means the delivery is over or cannot go on.
    CCACHE_STRUCT* psC = psReadyCache(hCache);
    if (psC == nullptr)
    {
        return FALSE;
    }
    if (un8Mode == CCACHE_STEP_CHANNELS)
    {
        void* pvChannel = pvNextAfter(psC->hByChannelId, psC->n16ChannelStep, CHANNEL_n16ChannelId);
        // Past the last channel, or the application withdrew its registration between two steps.
        // The position is reset so that a new delivery starts from the beginning.
        if (pvChannel == nullptr || psC->tnAppChannels == nullptr)
        {
            psC->n16ChannelStep = AUDIO_ID_NONE;
            return FALSE;
        }
        // Stored before the delivery, because the callback may remove the channel and its id could
        // not be read afterwards.
        psC->n16ChannelStep = CHANNEL_n16ChannelId(pvChannel);
        (void)CHANNEL_bDeliverTo(pvChannel, psC->tnAppChannels, psC->pvAppChannels);
        return TRUE;
    }
    // Any mode other than CCACHE_STEP_CHANNELS is taken as the categories.
    void* pvCategory = pvNextAfter(psC->hCategories, psC->n16CategoryStep, CATEGORY_n16CategoryId);
    if (pvCategory == nullptr || psC->tnAppCategories == nullptr)
    {
        psC->n16CategoryStep = AUDIO_ID_NONE;
        return FALSE;
    }
    psC->n16CategoryStep = CATEGORY_n16CategoryId(pvCategory);
    (void)CATEGORY_bDeliverTo(pvCategory, psC->tnAppCategories, psC->pvAppCategories);
    return TRUE;
}

KRA_RETURN_CODE_ENUM CCACHE_eIterateSnapshot(CCACHE_OBJECT hCache, BOOLEAN bChannels,
                                             AUDIO_ITERATE_FUNCTION tnCallback,
                                             AUDIO_FILTER_FUNCTION tnFilter, void* pvArgument)
{
    CCACHE_STRUCT* psC = psReadyCache(hCache);
    // Tested before the cache, so a missing callback is reported as invalid input even when the
    // cache is unusable as well.
    if (tnCallback == nullptr)
    {
        return KRA_RETURN_CODE_INVALID_INPUT;
    }
    OSAL_LL_OBJECT hList =
        (psC != nullptr) ? ((bChannels == TRUE) ? psC->hByChannelId : psC->hCategories) : nullptr;
    uint32_t un32Items = 0;
    if (psC == nullptr || OSAL_eLinkedListItems(hList, &un32Items) != OSAL_SUCCESS)
    {
        return KRA_RETURN_CODE_ERROR;
    }
    if (un32Items == 0)
    {
        return KRA_RETURN_CODE_SUCCESS;
    }
    // The callback may add or remove items: the walk goes over the handles as they were, and
    // skips any that went meanwhile.
    auto* pahItems = static_cast<KRA_OBJECT*>(
        OSAL_pvMemoryAllocate(CCACHE_SNAPSHOT_NAME, un32Items * sizeof(KRA_OBJECT), FALSE));
    if (pahItems == nullptr)
    {
        return KRA_RETURN_CODE_ERROR;
    }
    // Counts what was really copied. The test against un32Items keeps the copying within the
    // allocated room.
    uint32_t un32Count = 0;
    vEachEntry(hList,
               [&](OSAL_LL_ENTRY_OBJECT /*hEntry*/, void* pvItem)
               {
                   if (un32Count < un32Items)
                   {
                       pahItems[un32Count++] = pvItem;
                   }
               });
    for (uint32_t un32Position = 0; un32Position < un32Count; ++un32Position)
    {
        KRA_OBJECT hItem = pahItems[un32Position];
        // The handle is compared with the list by address before it is used, so one that was
        // destroyed is not touched. A channel that has since lost its channel id is left out too.
        const bool bLive = (bChannels == TRUE) ? hEntryOf(psC->hByChannelId, hItem) != nullptr
                                               : hEntryOf(psC->hCategories, hItem) != nullptr;
        // The filter must answer exactly 1 to let an item through. The position it gets is the one
        // in the snapshot and counts items that were skipped, so it can have gaps.
        if (!bLive || (tnFilter != nullptr && tnFilter(hItem, pvArgument, un32Position) != 1))
        {
            continue;
        }
        // Leaves by break and not by return, so the snapshot is freed. Stopping early still counts
        // as success.
        if (tnCallback(hItem, pvArgument) != TRUE)
        {
            break;
        }
    }
    OSAL_vMemoryFree(pahItems);
    return KRA_RETURN_CODE_SUCCESS;
}

// ---------------------------------------------------------------------------------------------
// Art and programme schedules
// ---------------------------------------------------------------------------------------------

void CCACHE_vSetArtService(KRA_OBJECT hCache, KRA_OBJECT hArtService, uint32_t un32Scope)
{
    CCACHE_STRUCT* psC = psCache(hCache);
    // Scopes above CCACHE_ART_REFRESH are turned away, which leaves refresh as the one meaning of
    // the default branch below.
    if (psC == nullptr || un32Scope > CCACHE_ART_REFRESH)
    {
        return;
    }
    if (un32Scope == CCACHE_ART_NEW_SERVICE)
    {
        // Stored before the walks, which read it from the cache; channels and categories added
        // later get it from there too. The other scopes ignore the service that is passed in.
        psC->hArtService = hArtService;
    }
    const auto tnChannel = [&](OSAL_LL_ENTRY_OBJECT /*hEntry*/, void* pvChannel)
    {
        switch (un32Scope)
        {
        case CCACHE_ART_NEW_SERVICE:
            (void)CHANNEL_bSetArtAssociation(pvChannel, psC->hArtService);
            break;
        case CCACHE_ART_CONTENT:
        {
            (void)CDO_eUpdateArt(CHANNEL_hCDO(pvChannel), pvChannel);
            BOOLEAN bSubscribed = FALSE;
            // The notification goes out only for a channel that is known not to be subscribed; if
            // the question fails, it is left out.
            if (CHANNEL_eIsSubscribed(pvChannel, &bSubscribed) == KRA_RETURN_CODE_SUCCESS &&
                bSubscribed != TRUE)
            {
                CHANNEL_vNotify(pvChannel, CHANNEL_EVENT_ART);
            }
            break;
        }
        default:
            CHANNEL_vUpdateArt(pvChannel, FALSE);
            CHANNEL_vNotify(pvChannel, CHANNEL_EVENT_ART);
            break;
        }
    };
    vEachChannel(psC, tnChannel);
    // New content art concerns what the channels show, so the categories are not touched.
    if (un32Scope == CCACHE_ART_CONTENT)
    {
        return;
    }
    vEachEntry(psC->hCategories,
               [&](OSAL_LL_ENTRY_OBJECT /*hEntry*/, void* pvCategory)
               {
                   if (un32Scope == CCACHE_ART_NEW_SERVICE)
                   {
                       CATEGORY_vSetArtService(pvCategory, psC->hArtService);
                   }
                   else
                   {
                       CATEGORY_vUpdateArt(pvCategory, TRUE);
                   }
               });
}

KRA_OBJECT CCACHE_hArtService(CCACHE_OBJECT hCache)
{
    CCACHE_STRUCT* psC = psCache(hCache);
    return (psC != nullptr) ? psC->hArtService : KRA_INVALID_OBJECT;
}

void CCACHE_vClearSchedules(CCACHE_OBJECT hCache)
{
    CCACHE_STRUCT* psC = psCache(hCache);
    if (psC == nullptr)
    {
        return;
    }
    const auto tnClear = [](OSAL_LL_ENTRY_OBJECT /*hEntry*/, void* pvChannel)
    { CHANNEL_vSetGuideChannel(pvChannel, KRA_INVALID_OBJECT, nullptr); };
    vEachChannel(psC, tnClear);
}

// ---------------------------------------------------------------------------------------------
// Browsing categories
// ---------------------------------------------------------------------------------------------

namespace
{

// The radio's table of broadcast categories (null: none).
std::atomic<const CCACHE_CATEGORY_TABLE_STRUCT*> gpsCategoryTable{nullptr};

// Position of the broadcast id in the table; -1 when absent.
int32_t n32TablePosition(const CCACHE_CATEGORY_TABLE_STRUCT* psTable, KRA_OBJECT hDecoder, uint32_t un32Count,
                         int16_t n16Id)
{
    for (uint32_t un32Index = 0; un32Index < un32Count; ++un32Index)
    {
        int16_t n16EntryId = AUDIO_ID_NONE;
        const char* pacLong = nullptr;
        const char* pacShort = nullptr;
        // An entry the table does not give is passed over and keeps its position, so the positions
        // match those used when browsing.
        if (psTable->bEntry(hDecoder, un32Index, &n16EntryId, &pacLong, &pacShort) == TRUE &&
            n16EntryId == n16Id)
        {
            return static_cast<int32_t>(un32Index);
        }
    }
    return -1;
}

// The user category of the rank (0 the lowest id); null past the end. With a category, its rank.
KRA_OBJECT hUserAtRank(CCACHE_STRUCT* psC, int32_t n32Rank, KRA_OBJECT hFind, int32_t* pn32Rank)
{
    // One walk serves two questions. Without hFind it returns the category of the given rank; with
    // hFind the rank argument is ignored and the rank of that category is reported. With 3, 256
    // and 260 listed, 256 has rank 0 and 260 rank 1, as broadcast ones do not count.
    KRA_OBJECT hFound = KRA_INVALID_OBJECT;
    int32_t n32Seen = 0;
    vEachEntry(psC->hCategories,
               [&](OSAL_LL_ENTRY_OBJECT /*hEntry*/, void* pvCategory)
               {
                   if (!bUserId(CATEGORY_n16CategoryId(pvCategory)))
                   {
                       return;
                   }
                   if (hFind != KRA_INVALID_OBJECT ? pvCategory == hFind : n32Seen == n32Rank)
                   {
                       hFound = pvCategory;
                       *pn32Rank = n32Seen;
                   }
                   ++n32Seen;
               });
    return hFound;
}

} // namespace

void CCACHE_vSetCategoryTable(const CCACHE_CATEGORY_TABLE_STRUCT* psTable)
{
    gpsCategoryTable.store(psTable);
}

KRA_OBJECT CCACHE_hCategoryAtOffset(CCACHE_OBJECT hCache, int16_t* pn16CategoryId, int16_t n16Offset)
{
    // Browsing runs over a ring of the table's entries in table order, followed by the user
    // categories in id order. With 10 entries and 3 user categories the positions are 0 to 9 and
    // 10 to 12.
    CCACHE_STRUCT* psC = psReadyCache(hCache);
    if (psC == nullptr || pn16CategoryId == nullptr)
    {
        return KRA_INVALID_OBJECT;
    }
    const CCACHE_CATEGORY_TABLE_STRUCT* psTable = gpsCategoryTable.load();
    // The table is read once, so a change of the table during the call does not mix two of them.
    // Without a table the ring consists of the user categories alone.
    const uint32_t un32Table = (psTable != nullptr) ? psTable->un32Count(psC->hDecoder) : 0;
    const int32_t n32Length = static_cast<int32_t>(un32Table + psC->un16UserCategories);
    if (n32Length == 0)
    {
        return KRA_INVALID_OBJECT;
    }
    int32_t n32Position = 0;
    if (*pn16CategoryId == AUDIO_ID_NONE)
    {
        // Before the first: +1 is the first, -1 the last.
        if (n16Offset == 0)
        {
            return KRA_INVALID_OBJECT;
        }
        // A positive offset is lowered by one because the start lies before position 0. With a
        // length of 13, +1 gives 0, +14 gives 13 and wraps to 0, and -1 wraps to 12.
        n32Position = CCACHE_n32FloorMod((n16Offset > 0) ? n16Offset - 1 : n16Offset, n32Length);
    }
    else
    {
        if (bUserId(*pn16CategoryId))
        {
            int32_t n32Rank = -1;
            KRA_OBJECT hStart = CCACHE_hCategory(psC, *pn16CategoryId);
            // The start has to be listed; an id from the user range that is not in the cache gives
            // null and not the nearest neighbour.
            if (hStart == KRA_INVALID_OBJECT || hUserAtRank(psC, 0, hStart, &n32Rank) == KRA_INVALID_OBJECT)
            {
                return KRA_INVALID_OBJECT;
            }
            n32Position = static_cast<int32_t>(un32Table) + n32Rank;
        }
        else
        {
            // A broadcast start is looked up in the table, so one that the cache lists but the
            // table lacks gives null.
            n32Position = (psTable != nullptr)
                              ? n32TablePosition(psTable, psC->hDecoder, un32Table, *pn16CategoryId)
                              : -1;
            if (n32Position < 0)
            {
                return KRA_INVALID_OBJECT;
            }
        }
        // Wraps in both directions: from position 12 of 13, +1 gives 0, and from 0, -1 gives 12.
        n32Position = CCACHE_n32FloorMod(n32Position + n16Offset, n32Length);
    }
    KRA_OBJECT hCategory = KRA_INVALID_OBJECT;
    // Positions from the table's length on belong to the user categories, and their rank is what
    // is left after taking that length off: 11 with a table of 10 is rank 1.
    if (n32Position >= static_cast<int32_t>(un32Table))
    {
        int32_t n32Rank = -1;
        hCategory =
            hUserAtRank(psC, n32Position - static_cast<int32_t>(un32Table), KRA_INVALID_OBJECT, &n32Rank);
    }
    else
    {
        int16_t n16Id = AUDIO_ID_NONE;
        const char* pacLong = nullptr;
        const char* pacShort = nullptr;
        // A position below the table's length exists only when there is a table, so psTable is not
        // null here.
        if (psTable->bEntry(psC->hDecoder, static_cast<uint32_t>(n32Position), &n16Id, &pacLong, &pacShort) !=
            TRUE)
        {
            return KRA_INVALID_OBJECT;
        }
        hCategory = CCACHE_hCategory(psC, n16Id);
        if (hCategory == KRA_INVALID_OBJECT)
        {
            // Browsed before the line-up named it: made from the table.
            hCategory =
                CATEGORY_hCreate(psC, CATEGORY_KIND_BROADCAST, n16Id, pacLong, pacShort, 0, FALSE, FALSE);
            // The category is of use to the caller only when the cache lists and owns it. One that
            // could not be listed is destroyed and the result is null.
            if (hCategory != KRA_INVALID_OBJECT && CCACHE_bAddCategory(psC, hCategory) != TRUE)
            {
                CATEGORY_vDestroy(hCategory);
                hCategory = KRA_INVALID_OBJECT;
            }
        }
    }
    // The id moves on only with a result, so it can be passed in again for the next step and keeps
    // its value after a failure.
    if (hCategory != KRA_INVALID_OBJECT)
    {
        *pn16CategoryId = CATEGORY_n16CategoryId(hCategory);
    }
    return hCategory;
}

BOOLEAN CCACHE_bRemoveFromLineup(CCACHE_OBJECT hCache, KRA_OBJECT hChannel)
{
    CCACHE_STRUCT* psC = psCache(hCache);
    // A channel that is blocked already is refused, because the unblocking below would end a block
    // that someone else set, such as the one of a full refresh.
    if (psC == nullptr || KRAO_hParent(hChannel) != hCache ||
        CHANNEL_bNotificationsBlocked(hChannel) == TRUE || hChannel == psC->hSearchChannel ||
        hChannel == psC->hNoticeChannel)
    {
        return FALSE;
    }
    // The reset and the removal bit are gathered under one block, so registrants hear of both
    // together once the channel is in its final state.
    CHANNEL_vBlockNotifications(hChannel);
    CHANNEL_vReset(hChannel);
    CHANNEL_vNotify(hChannel, CCACHE_CHANNEL_REMOVED);
    CHANNEL_vUnblockNotifications(hChannel);
    return TRUE;
}

BOOLEAN CCACHE_bSortChannels(CCACHE_OBJECT hCache)
{
    CCACHE_STRUCT* psC = psCache(hCache);
    // The bisection in both indexes needs ascending ids, so they are sorted again after ids have
    // changed in place. If the first sort fails, the second is not tried.
    return (psC != nullptr && OSAL_eLinkedListSort(psC->hByServiceId, n16CompareServiceIds) == OSAL_SUCCESS &&
            OSAL_eLinkedListSort(psC->hByChannelId, n16CompareChannelIds) == OSAL_SUCCESS)
               ? TRUE
               : FALSE;
}

BOOLEAN CCACHE_bSortCategories(CCACHE_OBJECT hCache)
{
    CCACHE_STRUCT* psC = psCache(hCache);
    // The same for the category index, which CCACHE_hCategory searches by bisection and whose
    // order also gives the user categories their rank when browsing.
    return (psC != nullptr && OSAL_eLinkedListSort(psC->hCategories, n16CompareCategoryIds) == OSAL_SUCCESS)
               ? TRUE
               : FALSE;
}
