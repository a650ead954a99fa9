// Browse objects: stepping through a decoder's line-up by channel id or by category, with the
// owner's filter and category function. Every step runs under the decoder's lock.
#include "audio/browse.h"

#include <atomic>
#include <cstdio>
#include <vector>

#include "audio/category.h"
#include "audio/ccache.h"
#include "audio/channel.h"
#include "core/kra_object.h"

namespace
{

// BROWSE_hCreate writes this last and BROWSE_vDestroy clears it first, so psBrowse turns down an
// object that is half built or being torn down.
constexpr uint32_t BROWSE_MAGIC = 0x42525753; // "BRWS"
// Seven characters of prefix, up to ten digits and the terminator need 18 bytes, so 24 leaves room
// to spare.
constexpr size_t BROWSE_NAME_SIZE = 24;       // "Browse:" and any 32-bit counter

// fetch_add hands out the value before the increment, so the first object is "Browse:0" and two
// threads creating at once still get different numbers.
constinit std::atomic<uint32_t> gun32Browses{0}; // browse objects ever created (their names)

typedef struct
{
    uint32_t un32Magic;               // BROWSE_MAGIC while the object lives
    KRA_OBJECT hOwner;                // the decoder or the channel list
    DECODER_OBJECT hDecoder;          // whose line-up it walks
    CCACHE_OBJECT hCache;             // the decoder's channel cache
    uint32_t un32Mode;                // BROWSE_MODE_*
    int16_t n16ChannelId;             // current channel id
    int16_t n16CategoryId;            // current category id
    // Category walks start from this index, which tells apart two entries of the same channel. In
    // channel mode it is simply 0.
    int16_t n16Offset;                // the channel's position in the category (-1: not in it)
    DECODER_BROWSE_FILTER tnFilter;   // channel filter (null: every channel)
    DECODER_BROWSE_SORT tnCategories; // category function (null: every category, at entry 0)
    void* pvFilterArgument;           // the filter's argument
    void* pvCategoryArgument;         // the category function's argument
} BROWSE_STRUCT;

// The public functions pass their handle through here. The object check comes before the magic is
// read, because a handle that fails it must not be dereferenced.
BROWSE_STRUCT* psBrowse(BROWSE_OBJECT hBrowse)
{
    if (hBrowse == nullptr || KRAO_bValid(hBrowse) != TRUE)
    {
        return nullptr;
    }
    BROWSE_STRUCT* ps = static_cast<BROWSE_STRUCT*>(hBrowse);
    return ps->un32Magic == BROWSE_MAGIC ? ps : nullptr;
}

// Holds the decoder's lock for one scope.
class DecoderLock
{
  public:
    // Waits without a time limit, yet the lock call can still fail, so callers must ask held()
    // before they touch the cache.
    explicit DecoderLock(DECODER_OBJECT hDecoder)
        : m_hDecoder(hDecoder), m_bHeld(KRAO_bLock(hDecoder, KRAO_LOCK_WAIT_FOREVER) == TRUE)
    {
    }
    ~DecoderLock()
    {
        // Unlocks only what the constructor locked; after a failed lock there is nothing to give
        // back.
        if (m_bHeld)
        {
            KRAO_vUnlock(m_hDecoder);
        }
    }
    // A copy would unlock the decoder a second time, hence no copying.
    DecoderLock(const DecoderLock&) = delete;
    DecoderLock& operator=(const DecoderLock&) = delete;
    bool held() const { return m_bHeld; }

  private:
    DECODER_OBJECT m_hDecoder; // the decoder
    bool m_bHeld;              // its lock is held
};

KRA_OBJECT hChannelOf(const BROWSE_STRUCT* ps, int16_t n16ChannelId)
{
    return n16ChannelId == AUDIO_ID_NONE ? nullptr
                                         : CCACHE_hGetChannel(ps->hCache, AUDIO_ID_NONE, n16ChannelId, FALSE);
}

// Entry 0 of the channel's own category list stands for the channel wherever a single category
// must be named; AUDIO_ID_NONE means it has none.
int16_t n16FirstCategoryId(KRA_OBJECT hChannel)
{
    CATEGORY_OBJECT hCategory = CHANNEL_hCategory(hChannel, 0);
    return hCategory != nullptr ? CATEGORY_n16CategoryId(hCategory) : AUDIO_ID_NONE;
}

// The filter's answer is passed on unchanged. The walks treat BROWSE_TAKE as a landing,
// BROWSE_SKIP as go on, and any other value as an order to stop.
uint8_t un8Filter(const BROWSE_STRUCT* ps, KRA_OBJECT hChannel)
{
    return ps->tnFilter != nullptr ? ps->tnFilter(ps->hDecoder, hChannel, ps->pvFilterArgument) : BROWSE_TAKE;
}

// A channel a walk may land on: it has a channel id and the filter takes it.
uint8_t un8Accept(const BROWSE_STRUCT* ps, KRA_OBJECT hChannel)
{
    // Checked before the filter runs, so during a walk the filter is not called with a null
    // channel or one without an id.
    if (hChannel == nullptr || CHANNEL_n16ChannelId(hChannel) == AUDIO_ID_NONE)
    {
        return BROWSE_SKIP;
    }
    return un8Filter(ps, hChannel);
}

// Iteration callback; pvArg is the vector to fill. It returns TRUE for channels it leaves out as
// well.
BOOLEAN bCollect(KRA_OBJECT hChannel, void* pvArg)
{
    if (CHANNEL_bNotInLineup(hChannel) != TRUE)
    {
        static_cast<std::vector<KRA_OBJECT>*>(pvArg)->push_back(hChannel);
    }
    return TRUE;
}

// The position of the channel in the category: the remembered one when it still holds the
// channel (a channel may stand there more than once), else its first.
int32_t n32PositionIn(const BROWSE_STRUCT* ps, CATEGORY_OBJECT hCategory, int16_t n16ChannelId)
{
    // The category may have shrunk or changed since the offset was stored, so both range and id
    // are checked again. With entries 5, 9, 5 and offset 2, channel 5 gives 2, where the plain
    // search would give 0.
    if (ps->n16Offset >= 0 && ps->n16Offset < CATEGORY_un16NumEntries(hCategory) &&
        CHANNEL_n16ChannelId(CATEGORY_hChannelAt(hCategory, static_cast<uint16_t>(ps->n16Offset))) ==
            n16ChannelId)
    {
        return ps->n16Offset;
    }
    return CATEGORY_n32IndexOfChannelId(hCategory, n16ChannelId);
}

// Working copy of a position: the walks write here, and BROWSE_bStep decides afterwards what
// reaches the object.
struct Found
{
    int16_t n16ChannelId;  // the channel landed on
    int16_t n16CategoryId; // its category
    int16_t n16Offset;     // its position there
};

// Within a category (category mode, channel step).
bool bStepInCategory(BROWSE_STRUCT* ps, int8_t n8Direction, Found* psAt)
{
    CATEGORY_OBJECT hCategory = CCACHE_hCategory(ps->hCache, psAt->n16CategoryId);
    const int32_t n32Count = CATEGORY_un16NumEntries(hCategory);
    if (hCategory == nullptr)
    {
        return false;
    }
    // An empty category counts as success and leaves the position as it was.
    if (n32Count == 0)
    {
        return true;
    }
    // Direction 0 only tests one entry, the given channel or entry 0 when no id is given. If the
    // filter does not take it, the step fails without looking further.
    if (n8Direction == 0)
    {
        const int32_t n32Position =
            psAt->n16ChannelId == AUDIO_ID_NONE ? 0 : n32PositionIn(ps, hCategory, psAt->n16ChannelId);
        if (n32Position < 0)
        {
            return false;
        }
        KRA_OBJECT hChannel = CATEGORY_hChannelAt(hCategory, static_cast<uint16_t>(n32Position));
        if (un8Accept(ps, hChannel) != BROWSE_TAKE)
        {
            return false;
        }
        psAt->n16ChannelId = CHANNEL_n16ChannelId(hChannel);
        psAt->n16Offset = static_cast<int16_t>(n32Position);
        return true;
    }
    // The walk starts from the remembered index, not from the channel id passed in. An offset of
    // -1 makes a forward walk begin at entry 0.
    int32_t n32Position = ps->n16Offset;
    for (int32_t i = 0; i < n32Count; ++i)
    {
        // Wraps at both ends. With 3 entries, going forward from 1 tries 2, 0, 1, so the starting
        // entry comes last and a lone acceptable channel is found again.
        n32Position = CCACHE_n32FloorMod(n32Position + n8Direction, n32Count);
        KRA_OBJECT hChannel = CATEGORY_hChannelAt(hCategory, static_cast<uint16_t>(n32Position));
        const uint8_t un8Answer = un8Accept(ps, hChannel);
        if (un8Answer == BROWSE_TAKE)
        {
            psAt->n16ChannelId = CHANNEL_n16ChannelId(hChannel);
            psAt->n16Offset = static_cast<int16_t>(n32Position);
            return true;
        }
        if (un8Answer != BROWSE_SKIP)
        {
            return false;
        }
    }
    return false;
}

// Through all channels in channel-id order (channel mode, either step kind).
bool bStepThroughAll(BROWSE_STRUCT* ps, int8_t n8Direction, Found* psAt)
{
    // The list is rebuilt for every step; its handles are used only while BROWSE_bStep holds the
    // decoder's lock.
    std::vector<KRA_OBJECT> ahChannels;
    (void)CCACHE_bIterateChannels(ps->hCache, FALSE, bCollect, &ahChannels);
    const int32_t n32Count = static_cast<int32_t>(ahChannels.size());
    if (n32Count == 0)
    {
        return false;
    }
    int32_t n32Start = -1;
    for (int32_t i = 0; i < n32Count; ++i)
    {
        if (CHANNEL_n16ChannelId(ahChannels[i]) == psAt->n16ChannelId)
        {
            n32Start = i;
        }
    }
    if (n32Start < 0 && n8Direction == 0)
    {
        return false; // the given channel is not in the line-up
    }
    // Direction 0 tries the channel itself first, then goes forward.
    const int32_t n32Step = n8Direction < 0 ? -1 : 1;
    // Without a starting channel the position lies just outside the list, so the first move lands
    // on an end: with 5 channels, -1 + 1 = 0 going forward and 5 - 1 = 4 going back.
    int32_t n32Position = n32Start < 0 ? (n32Step > 0 ? -1 : n32Count) : n32Start;
    if (n32Start < 0 && psAt->n16ChannelId != AUDIO_ID_NONE)
    {
        // A channel that left the line-up: the walk goes on from where its id would stand.
        int32_t n32Below = -1;
        for (int32_t i = 0; i < n32Count; ++i)
        {
            n32Below = CHANNEL_n16ChannelId(ahChannels[i]) < psAt->n16ChannelId ? i : n32Below;
        }
        // Relies on the list being in ascending id order. With ids 10, 20, 40 and a lost 30,
        // n32Below is 1: forward starts at 1 and tries 40 first, backward starts at 2 and tries 20
        // first.
        n32Position = n32Step > 0 ? n32Below : n32Below + 1;
    }
    if (n8Direction == 0)
    {
        // Cancels the first move of the loop below, so the given channel itself is tried first.
        n32Position -= n32Step;
    }
    for (int32_t i = 0; i < n32Count; ++i)
    {
        n32Position = CCACHE_n32FloorMod(n32Position + n32Step, n32Count);
        const uint8_t un8Answer = un8Accept(ps, ahChannels[n32Position]);
        if (un8Answer == BROWSE_TAKE)
        {
            psAt->n16ChannelId = CHANNEL_n16ChannelId(ahChannels[n32Position]);
            // The category follows the channel here, whatever category the caller passed in. The
            // offset is set to 0 without looking up the channel's place in that category.
            psAt->n16CategoryId = n16FirstCategoryId(ahChannels[n32Position]);
            psAt->n16Offset = 0;
            return true;
        }
        if (un8Answer != BROWSE_SKIP)
        {
            return false;
        }
    }
    return false;
}

// What entering a category found.
enum class Entered
{
    PASS,    // passed by
    CHANNEL, // a channel was found
    EMPTY,   // stopped at a category without channels
    END      // the walk ends
};

// Asks the category function first, then looks for a channel the filter takes. psAt is written
// only for CHANNEL and EMPTY, so the other results leave it untouched.
Entered eEnter(BROWSE_STRUCT* ps, CATEGORY_OBJECT hCategory, bool bEmptyCategory, Found* psAt)
{
    // Stays 0, the first accepted channel, when there is no category function.
    uint16_t un16Index = 0;
    if (ps->tnCategories != nullptr)
    {
        const uint8_t un8Answer =
            ps->tnCategories(ps->hDecoder, hCategory, ps->pvCategoryArgument, &un16Index);
        // The order of the two tests matters: answers above BROWSE_TAKE end the walk, and what is
        // left other than BROWSE_TAKE only passes this category by.
        if (un8Answer > BROWSE_TAKE)
        {
            return Entered::END;
        }
        if (un8Answer != BROWSE_TAKE)
        {
            return Entered::PASS;
        }
    }
    const int32_t n32Count = CATEGORY_un16NumEntries(hCategory);
    // A category whose first entry holds no channel is treated like one without entries.
    if (n32Count == 0 || CATEGORY_hChannelAt(hCategory, 0) == nullptr)
    {
        if (!bEmptyCategory)
        {
            return Entered::PASS;
        }
        psAt->n16ChannelId = AUDIO_ID_NONE;
        psAt->n16CategoryId = CATEGORY_n16CategoryId(hCategory);
        psAt->n16Offset = 0;
        return Entered::EMPTY;
    }
    // The accepted channels from the first entry on; the entry index counts among them, round
    // the category when it asks for more than there are.
    std::vector<int32_t> an32Accepted;
    // Stops once un16Index + 1 channels are accepted, so the filter is not asked about later
    // entries. For index 1 with entries 0, 2 and 3 acceptable, it collects 0 and 2 and picks 2.
    for (int32_t i = 0; i < n32Count && static_cast<int32_t>(an32Accepted.size()) <= un16Index; ++i)
    {
        const uint8_t un8Answer = un8Accept(ps, CATEGORY_hChannelAt(hCategory, static_cast<uint16_t>(i)));
        if (un8Answer == BROWSE_TAKE)
        {
            an32Accepted.push_back(i);
        }
        else if (un8Answer != BROWSE_SKIP)
        {
            // A stop from the filter ends the whole walk, even if earlier entries were already
            // accepted.
            return Entered::END;
        }
    }
    // Entries that were all skipped do not make the category empty, so it is passed by even when
    // the caller wants to stop at empty ones.
    if (an32Accepted.empty())
    {
        return Entered::PASS;
    }
    // The remainder matters only when the index exceeds what was found: index 5 with three
    // accepted channels gives 5 % 3 = 2, the third.
    const int32_t n32Position = an32Accepted[un16Index % an32Accepted.size()];
    psAt->n16ChannelId =
        CHANNEL_n16ChannelId(CATEGORY_hChannelAt(hCategory, static_cast<uint16_t>(n32Position)));
    psAt->n16CategoryId = CATEGORY_n16CategoryId(hCategory);
    psAt->n16Offset = static_cast<int16_t>(n32Position);
    return Entered::CHANNEL;
}

// From category to category (category mode, category step): 1 found, 0 failed, -1 stopped at an
// empty category (where psAt now stands).
int iStepByCategory(BROWSE_STRUCT* ps, int8_t n8Direction, bool bEmptyCategory, Found* psAt)
{
    // An id the cache no longer knows is replaced by AUDIO_ID_NONE, so the walk does not start
    // from a category that is gone.
    int16_t n16Id =
        CCACHE_hCategory(ps->hCache, psAt->n16CategoryId) != nullptr ? psAt->n16CategoryId : AUDIO_ID_NONE;
    const uint32_t un32Count = CCACHE_un32NumCategories(ps->hCache);
    // Direction 0 tries the given category itself first, then goes forward.
    bool bSelf = n8Direction == 0 && n16Id != AUDIO_ID_NONE;
    const int16_t n16Step = n8Direction < 0 ? -1 : 1;
    // At most one try per category, so the walk ends even if each one is passed by. With direction
    // 0 the given category uses up the first try.
    for (uint32_t i = 0; i < un32Count; ++i)
    {
        // n16Id goes in by address because it carries the walk's place from one turn to the next.
        CATEGORY_OBJECT hCategory = bSelf ? CCACHE_hCategory(ps->hCache, n16Id)
                                          : CCACHE_hCategoryAtOffset(ps->hCache, &n16Id, n16Step);
        bSelf = false;
        if (hCategory == nullptr)
        {
            return 0;
        }
        Found sAt = *psAt;
        switch (eEnter(ps, hCategory, bEmptyCategory, &sAt))
        {
        case Entered::CHANNEL:
            *psAt = sAt;
            return 1;
        case Entered::EMPTY:
            *psAt = sAt;
            // EMPTY also covers a category that has entries but no channel at the first; that one
            // counts as found, and only a count of 0 gives -1.
            return CATEGORY_un16NumEntries(hCategory) == 0 ? -1 : 1;
        case Entered::END:
            return 0;
        case Entered::PASS:
            break;
        }
    }
    return 0;
}

// The three fields describe one place and are therefore replaced together.
void vStore(BROWSE_STRUCT* ps, const Found& sAt)
{
    ps->n16ChannelId = sAt.n16ChannelId;
    ps->n16CategoryId = sAt.n16CategoryId;
    ps->n16Offset = sAt.n16Offset;
}

} // namespace

// The cache is fetched once and kept for the object's life. The new object has no mode, so
// BROWSE_bStep fails until BROWSE_bSetPosition chooses one.
BROWSE_OBJECT BROWSE_hCreate(KRA_OBJECT hOwner, DECODER_OBJECT hDecoder)
{
    CCACHE_OBJECT hCache = DECODER_hCCache(hDecoder);
    if (hCache == nullptr)
    {
        return nullptr;
    }
    char acName[BROWSE_NAME_SIZE];
    (void)snprintf(acName, sizeof(acName), "Browse:%u", gun32Browses.fetch_add(1));
    BROWSE_STRUCT* ps = static_cast<BROWSE_STRUCT*>(KRAO_hCreate(acName, sizeof(BROWSE_STRUCT), hOwner, 0));
    if (ps == nullptr)
    {
        return nullptr;
    }
    ps->hOwner = hOwner;
    ps->hDecoder = hDecoder;
    ps->hCache = hCache;
    ps->un32Mode = BROWSE_MODE_NONE;
    ps->n16ChannelId = AUDIO_ID_NONE;
    ps->n16CategoryId = AUDIO_ID_NONE;
    ps->n16Offset = -1;
    ps->un32Magic = BROWSE_MAGIC;
    return ps;
}

void BROWSE_vDestroy(BROWSE_OBJECT hBrowse)
{
    BROWSE_STRUCT* ps = psBrowse(hBrowse);
    if (ps != nullptr)
    {
        // Cleared before the object is released, so psBrowse refuses the handle from here on.
        ps->un32Magic = 0;
        KRAO_vDestroy(hBrowse);
    }
}

uint32_t BROWSE_eMode(BROWSE_OBJECT hBrowse)
{
    BROWSE_STRUCT* ps = psBrowse(hBrowse);
    return ps != nullptr ? ps->un32Mode : BROWSE_MODE_NONE;
}

// Channel mode replaces the category argument with the channel's first category; if the channel is
// not found, the caller's category is kept and the call still succeeds. Category mode also accepts
// a channel that is not in the category and records offset -1.
BOOLEAN BROWSE_bSetPosition(BROWSE_OBJECT hBrowse, uint32_t un32Mode, int16_t n16ChannelId,
                            int16_t n16CategoryId)
{
    BROWSE_STRUCT* ps = psBrowse(hBrowse);
    if (ps == nullptr || un32Mode > BROWSE_MODE_CHANNEL)
    {
        return FALSE;
    }
    int16_t n16Offset = -1;
    {
        DecoderLock oLock(ps->hDecoder);
        if (oLock.held() && un32Mode == BROWSE_MODE_CHANNEL)
        {
            n16Offset = 0;
            KRA_OBJECT hChannel = hChannelOf(ps, n16ChannelId);
            if (hChannel != nullptr)
            {
                n16CategoryId = n16FirstCategoryId(hChannel);
            }
        }
        else if (oLock.held())
        {
            CATEGORY_OBJECT hCategory = CCACHE_hCategory(ps->hCache, n16CategoryId);
            // No category gives 0; an unknown category or a channel missing from it gives -1. For
            // a channel listed twice this is its first place.
            const int32_t n32Position = n16CategoryId == AUDIO_ID_NONE ? 0
                                        : hCategory == nullptr
                                            ? -1
                                            : CATEGORY_n32IndexOfChannelId(hCategory, n16ChannelId);
            n16Offset = static_cast<int16_t>(n32Position < 0 ? -1 : n32Position);
        }
    }
    // Channel mode sets the offset to 0 once the lock is held, so a negative value here means the
    // lock was not obtained.
    if (un32Mode == BROWSE_MODE_CHANNEL && n16Offset < 0)
    {
        return FALSE;
    }
    // The same channel again keeps the occurrence it stood at.
    if (!(un32Mode == ps->un32Mode && n16ChannelId == ps->n16ChannelId &&
          n16CategoryId == ps->n16CategoryId && un32Mode == BROWSE_MODE_CATEGORY && ps->n16Offset >= 0))
    {
        // Must run before the fields below are overwritten, since the test compares the new
        // position with the old one.
        ps->n16Offset = n16Offset;
    }
    ps->un32Mode = un32Mode;
    ps->n16ChannelId = n16ChannelId;
    ps->n16CategoryId = n16CategoryId;
    return TRUE;
}

// Sets the object's own position again. In channel mode this picks up a changed first category; in
// category mode it searches again only if the offset was -1, as a known offset is kept.
void BROWSE_vRefresh(BROWSE_OBJECT hBrowse)
{
    BROWSE_STRUCT* ps = psBrowse(hBrowse);
    if (ps != nullptr && ps->un32Mode != BROWSE_MODE_NONE)
    {
        (void)BROWSE_bSetPosition(hBrowse, ps->un32Mode, ps->n16ChannelId, ps->n16CategoryId);
    }
}

// Either pointer may be null, but not both. A bad handle returns FALSE and still writes
// AUDIO_ID_NONE to the outputs given.
BOOLEAN BROWSE_bPosition(BROWSE_OBJECT hBrowse, int16_t* pn16ChannelId, int16_t* pn16CategoryId)
{
    if (pn16ChannelId == nullptr && pn16CategoryId == nullptr)
    {
        return FALSE;
    }
    BROWSE_STRUCT* ps = psBrowse(hBrowse);
    if (pn16ChannelId != nullptr)
    {
        *pn16ChannelId = ps != nullptr ? ps->n16ChannelId : AUDIO_ID_NONE;
    }
    if (pn16CategoryId != nullptr)
    {
        *pn16CategoryId = ps != nullptr ? ps->n16CategoryId : AUDIO_ID_NONE;
    }
    return ps != nullptr ? TRUE : FALSE;
}

// A bad handle gives BROWSE_OFFSET_INVALID, while a valid object may return -1 for a channel
// outside its category.
int16_t BROWSE_n16Offset(BROWSE_OBJECT hBrowse)
{
    BROWSE_STRUCT* ps = psBrowse(hBrowse);
    return ps != nullptr ? ps->n16Offset : BROWSE_OFFSET_INVALID;
}

// Null removes the filter. The current position is not checked against the new one, which first
// counts at the next step or check. Only the argument's pointer is stored, so what it points to
// must outlive its use.
BOOLEAN BROWSE_bSetChannelFilter(BROWSE_OBJECT hBrowse, DECODER_BROWSE_FILTER tnFilter, void* pvArgument)
{
    BROWSE_STRUCT* ps = psBrowse(hBrowse);
    if (ps == nullptr)
    {
        return FALSE;
    }
    ps->tnFilter = tnFilter;
    ps->pvFilterArgument = pvArgument;
    return TRUE;
}

// Consulted only when stepping from category to category; channel steps ignore it. Null lets each
// category in at its first accepted channel.
BOOLEAN BROWSE_bSetCategoryFunction(BROWSE_OBJECT hBrowse, DECODER_BROWSE_SORT tnFunction, void* pvArgument)
{
    BROWSE_STRUCT* ps = psBrowse(hBrowse);
    if (ps == nullptr)
    {
        return FALSE;
    }
    ps->tnCategories = tnFunction;
    ps->pvCategoryArgument = pvArgument;
    return TRUE;
}

// The two id pointers are both input and output: the walk starts from the caller's ids and writes
// back where it ended.
BOOLEAN BROWSE_bStep(BROWSE_OBJECT hBrowse, int8_t n8Direction, uint8_t un8Kind, int16_t* pn16ChannelId,
                     int16_t* pn16CategoryId, BOOLEAN bEmptyCategory)
{
    BROWSE_STRUCT* ps = psBrowse(hBrowse);
    if (ps == nullptr || pn16ChannelId == nullptr || pn16CategoryId == nullptr || n8Direction < -1 ||
        n8Direction > 1)
    {
        return FALSE;
    }
    // Held until the function returns, so the filter and the category function run with the
    // decoder locked.
    DecoderLock oLock(ps->hDecoder);
    if (!oLock.held())
    {
        return FALSE;
    }
    // The ids come from the caller but the offset from the object, so a channel step within a
    // category continues from the last stored place.
    Found sAt = {*pn16ChannelId, *pn16CategoryId, ps->n16Offset};
    int iResult = 0;
    if (ps->un32Mode == BROWSE_MODE_CHANNEL)
    {
        iResult = bStepThroughAll(ps, n8Direction, &sAt) ? 1 : 0;
    }
    else if (ps->un32Mode == BROWSE_MODE_CATEGORY && un8Kind == BROWSE_STEP_CHANNEL)
    {
        iResult = bStepInCategory(ps, n8Direction, &sAt) ? 1 : 0;
    }
    else if (ps->un32Mode == BROWSE_MODE_CATEGORY)
    {
        iResult = iStepByCategory(ps, n8Direction, bEmptyCategory == TRUE, &sAt);
    }
    if (iResult == 0)
    {
        // A failed walk drops any partial result. The caller's ids are still stored below, so the
        // object takes them over even on failure.
        sAt = {*pn16ChannelId, *pn16CategoryId, ps->n16Offset};
    }
    vStore(ps, sAt);
    *pn16ChannelId = sAt.n16ChannelId;
    *pn16CategoryId = sAt.n16CategoryId;
    // Stopping at an empty category (-1) returns FALSE although the position has moved there: the
    // caller sees that category's id with AUDIO_ID_NONE as the channel.
    return iResult == 1 ? TRUE : FALSE;
}

// Gives the filter's verdict on one channel without moving. Having no filter gives BROWSE_SKIP
// here, whereas a walk without one takes the channel.
uint8_t BROWSE_eCheckChannel(BROWSE_OBJECT hBrowse, int16_t n16ChannelId, int16_t n16CategoryId)
{
    BROWSE_STRUCT* ps = psBrowse(hBrowse);
    if (ps == nullptr || ps->tnFilter == nullptr ||
        (n16ChannelId == AUDIO_ID_NONE && n16CategoryId == AUDIO_ID_NONE))
    {
        return BROWSE_SKIP;
    }
    DecoderLock oLock(ps->hDecoder);
    KRA_OBJECT hChannel = oLock.held() ? hChannelOf(ps, n16ChannelId) : nullptr;
    if (hChannel == nullptr)
    {
        return BROWSE_SKIP;
    }
    // Membership is tested against the category the object stands in, not the n16CategoryId
    // argument, which matters only in the check at the top.
    if (ps->un32Mode == BROWSE_MODE_CATEGORY &&
        CATEGORY_n32IndexOfChannelId(CCACHE_hCategory(ps->hCache, ps->n16CategoryId), n16ChannelId) < 0)
    {
        return BROWSE_SKIP;
    }
    return un8Filter(ps, hChannel);
}
