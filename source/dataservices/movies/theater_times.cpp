// Show times of one theatre (see theater.h).
#include "core/kra_object.h"
#include "dataservices/movies/movie.h"
#include "dataservices/movies/theater.h"
#include "osal/osal_ll.h"

namespace
{

// Tells show times from any other library object behind a live handle.
constexpr uint32_t kTimesMagic = 0x54494D45; // "TIME"
// Because -1 marks a free entry, a movie with MVID 0xFFFF cannot be stored;
// THEATER_TIMES_hAddMovie refuses it.
constexpr int16_t kFreeId = -1;              // the MVID of a free entry
constexpr uint32_t kUn16Bits = 16;           // bits of a ShowTimes word
constexpr uint8_t kLowByte = 0xFF;           // the byte a ShowTimes word carries

struct MOVIE_BLOCK_STRUCT;

// One movie shown at the theatre.
typedef struct
{
    MOVIE_BLOCK_STRUCT* psBlock;                         // the owning block
    // Kept so that the list can move this element to its new place when the entry changes from
    // free to used.
    OSAL_LL_ENTRY_OBJECT hEntry;                         // its element of the movie list
    uint8_t bInUse;                                      // 1 while it describes a movie
    int16_t n16Id;                                       // MVID; -1 when free
    uint8_t bResolved;                                   // 1 when the codes were found in the ratings
    int8_t n8SystemCode;                                 // broadcast system code
    uint32_t eSystem;                                    // rating system
    int8_t n8RatingCode;                                 // broadcast rating code
    uint32_t eRating;                                    // rating
    // Points into the service's ratings, so clearing an entry only drops the handle.
    STRING_OBJECT hRatingText;                           // the ratings list's text (not owned)
    uint8_t un8NumTimes;                                 // show times
    // Only the first un8NumTimes elements count; vClearEntry leaves old offsets behind them.
    uint16_t aun16Offsets[THEATER_TIMES_MAX_SHOW_TIMES]; // units of 300 s from the initial time
} THEATER_TIMES_MOVIE_STRUCT;

// Four movie entries, allocated together.
struct MOVIE_BLOCK_STRUCT
{
    THEATER_TIMES_MOVIE_STRUCT asMovies[THEATER_TIMES_PER_BLOCK]; // the entries
    MOVIE_BLOCK_STRUCT* psNext;                                   // the next block of the object
};

// The show times of one theatre.
typedef struct
{
    uint32_t un32Magic;                    // kTimesMagic while alive
    DATA_SERVICE_OBJECT hService;          // the movie service
    uint32_t un32Id;                       // theatre id; -1 after a reset or destruction
    OSAL_LL_OBJECT hMovies;                // "THEATER_TIMES:MvList", free entries first
    // Taken from the caller as it is, and not raised or lowered when entries are taken.
    uint8_t un8NumMovies;                  // movies announced
    uint8_t un8NumBlocks;                  // blocks made
    uint32_t un32InitialTime;              // UTC seconds
    // Set only while a movie visitor runs and null otherwise; this is how the show-time walk knows
    // which movie it is for.
    THEATER_TIMES_MOVIE_STRUCT* psCurrent; // the entry of the movie walk's current call
    MOVIE_OBJECT hCurrentMovie;            // its MOVIE
    MOVIE_BLOCK_STRUCT* psBlocks;          // the blocks, newest first
} THEATER_TIMES_STRUCT;

// The handle must be live before its magic can be read, so the order of the two checks matters.
// THEATER_TIMES_vDestroy zeroes the magic.
THEATER_TIMES_STRUCT* psTimes(THEATER_TIMES_OBJECT hTimes)
{
    if (hTimes == nullptr || KRAO_bValid(hTimes) != TRUE)
    {
        return nullptr;
    }
    auto* ps = static_cast<THEATER_TIMES_STRUCT*>(hTimes);
    return ps->un32Magic == kTimesMagic ? ps : nullptr;
}

// Free entries first; entries in use by MVID as a 16-bit difference.
int16_t n16CompareMovies(void* pvA, void* pvB)
{
    const auto* psA = static_cast<const THEATER_TIMES_MOVIE_STRUCT*>(pvA);
    const auto* psB = static_cast<const THEATER_TIMES_MOVIE_STRUCT*>(pvB);
    // A free entry against one in use gives 0 - 1 = -1 and so sorts first; two free entries
    // compare equal. THEATER_TIMES_hAddMovie relies on this to find a free entry at the head of
    // the list.
    if (psA->bInUse == 0 || psB->bInUse == 0)
    {
        return static_cast<int16_t>(psA->bInUse - psB->bInUse);
    }
    return static_cast<int16_t>(static_cast<uint16_t>(psA->n16Id) - static_cast<uint16_t>(psB->n16Id));
}

// Leaves psBlock and hEntry alone, because the entry stays in its block and in the list when it is
// freed. The codes go back to -1, which is what THEATER_TIMES_bWriteRow stores for a movie without
// a resolved rating.
void vClearEntry(THEATER_TIMES_MOVIE_STRUCT* psMovie)
{
    psMovie->bInUse = 0;
    psMovie->n16Id = kFreeId;
    psMovie->bResolved = 0;
    psMovie->n8SystemCode = static_cast<int8_t>(THEATER_RATING_CODE_NONE);
    psMovie->eSystem = 0;
    psMovie->n8RatingCode = static_cast<int8_t>(THEATER_RATING_CODE_NONE);
    psMovie->eRating = 0;
    psMovie->hRatingText = nullptr;
    psMovie->un8NumTimes = 0;
}

// Makes the movie list on first use, then adds one block of four free entries to it. The list
// holds pointers into the block, so the block must outlive its list elements.
bool bAddBlock(THEATER_TIMES_STRUCT* ps)
{
    if (ps->hMovies == nullptr &&
        OSAL_eLinkedListCreate(&ps->hMovies, THEATER_TIMES_LIST_NAME, n16CompareMovies,
                               OSAL_LL_OPTION_LINEAR) != OSAL_SUCCESS)
    {
        ps->hMovies = nullptr;
        return false;
    }
    // The block is a child object of the show times, but it is also chained in psBlocks, through
    // which the reset and the destruction reach every entry.
    auto* psBlock = static_cast<MOVIE_BLOCK_STRUCT*>(
        KRAO_hCreate(THEATER_TIMES_BLOCK_NAME, sizeof(MOVIE_BLOCK_STRUCT), ps, 0));
    if (psBlock == nullptr)
    {
        return false;
    }
    // Linked in before its entries are added to the list, so that THEATER_TIMES_vDestroy still
    // finds the block when an add fails.
    psBlock->psNext = ps->psBlocks;
    ps->psBlocks = psBlock;
    ps->un8NumBlocks++;
    for (THEATER_TIMES_MOVIE_STRUCT& rMovie : psBlock->asMovies)
    {
        rMovie.psBlock = psBlock;
        // Cleared before the list sees it, as the comparison reads bInUse and n16Id while placing
        // the element.
        vClearEntry(&rMovie);
        rMovie.hEntry = OSAL_INVALID_LL_ENTRY_OBJECT;
        if (OSAL_eLinkedListAdd(ps->hMovies, &rMovie.hEntry, &rMovie) != OSAL_SUCCESS)
        {
            return false;
        }
    }
    return true;
}

// Blocks for the count: count / 4 + 1.
bool bEnsureBlocks(THEATER_TIMES_STRUCT* ps, uint8_t un8NumMovies)
{
    const uint32_t un32Wanted = un8NumMovies / THEATER_TIMES_PER_BLOCK + 1;
    while (ps->un8NumBlocks < un32Wanted)
    {
        if (!bAddBlock(ps))
        {
            return false;
        }
    }
    return true;
}

// Puts the word together from single bytes, so it needs no alignment and does not depend on the
// processor's byte order. Bytes 0x34 0x12 give 0x1234. The index counts words; the caller checks
// the range.
uint16_t un16Word(const uint8_t* pun8Words, uint32_t un32Index)
{
    return static_cast<uint16_t>(pun8Words[2 * un32Index] | (pun8Words[2 * un32Index + 1] << 8));
}

// Counterpart of un16Word: 0x1234 is stored as 0x34 0x12. The caller makes sure that both bytes
// fit.
void vPutWord(uint8_t* pun8Buffer, uint32_t un32Index, uint16_t un16Value)
{
    pun8Buffer[2 * un32Index] = static_cast<uint8_t>(un16Value & kLowByte);
    pun8Buffer[2 * un32Index + 1] = static_cast<uint8_t>(un16Value >> 8);
}

// Holds the tree's lock for a walk, so that the current entry is one task's alone.
class TreeLock
{
  public:
    // Taking the lock can fail, so the user must ask held() before touching the walk's state.
    explicit TreeLock(KRA_OBJECT hObject)
        : m_hObject(hObject), m_bHeld(KRAO_bLock(hObject, KRAO_LOCK_WAIT_FOREVER))
    {
    }
    // Unlocks on every way out of a walk, early returns included, but only when the lock was
    // obtained.
    ~TreeLock()
    {
        if (m_bHeld)
        {
            KRAO_vUnlock(m_hObject);
        }
    }
    // A copy would release the same lock a second time.
    TreeLock(const TreeLock&) = delete;
    TreeLock& operator=(const TreeLock&) = delete;
    bool held() const { return m_bHeld; }

  private:
    KRA_OBJECT m_hObject;
    bool m_bHeld;
};

} // namespace

static_assert(kUn16Bits == 16, "ShowTimes words are 16 bits");

BOOLEAN THEATER_TIMES_bIsValid(THEATER_TIMES_OBJECT hTimes)
{
    return psTimes(hTimes) != nullptr ? TRUE : FALSE;
}

// Creates the object and enough free entries for the announced movies. With a count of 0 neither
// list nor block is made, so THEATER_TIMES_hAddMovie fails until THEATER_TIMES_bReset has supplied
// entries.
THEATER_TIMES_OBJECT THEATER_TIMES_hCreate(DATA_SERVICE_OBJECT hService, KRA_OBJECT hParent, uint32_t un32Id,
                                           uint32_t un32InitialTime, uint8_t un8NumMovies)
{
    // hMovies, psBlocks and un8NumBlocks are not set here, yet bAddBlock reads them, so this
    // relies on the new object's memory being zeroed.
    auto* ps = static_cast<THEATER_TIMES_STRUCT*>(
        KRAO_hCreate(THEATER_TIMES_OBJECT_NAME, sizeof(THEATER_TIMES_STRUCT), hParent, 0));
    if (ps == nullptr)
    {
        return nullptr;
    }
    // Must be set before anything can fail: THEATER_TIMES_vDestroy ignores an object without the
    // magic.
    ps->un32Magic = kTimesMagic;
    ps->hService = hService;
    ps->un32Id = un32Id;
    ps->un32InitialTime = un32InitialTime;
    ps->un8NumMovies = un8NumMovies;
    if (un8NumMovies > 0 && !bEnsureBlocks(ps, un8NumMovies))
    {
        THEATER_TIMES_vDestroy(ps);
        return nullptr;
    }
    return ps;
}

// Reuses the object and its blocks for another theatre. Pointers from THEATER_TIMES_hAddMovie now
// refer to free entries, so THEATER_TIMES_bAddShowTime refuses them until they are taken again.
BOOLEAN THEATER_TIMES_bReset(THEATER_TIMES_OBJECT hTimes, uint32_t un32Id, uint32_t un32InitialTime,
                             uint8_t un8NumMovies)
{
    THEATER_TIMES_STRUCT* ps = psTimes(hTimes);
    if (ps == nullptr || un32Id == THEATER_TIMES_ID_NONE)
    {
        return FALSE;
    }
    // Clears through the blocks and not through the list. The list needs no new sorting
    // afterwards, since free entries all compare equal.
    for (MOVIE_BLOCK_STRUCT* psBlock = ps->psBlocks; psBlock != nullptr; psBlock = psBlock->psNext)
    {
        for (THEATER_TIMES_MOVIE_STRUCT& rMovie : psBlock->asMovies)
        {
            vClearEntry(&rMovie);
        }
    }
    ps->un32Id = un32Id;
    ps->un32InitialTime = un32InitialTime;
    ps->un8NumMovies = un8NumMovies;
    // The current entry has just been freed, so the show-time walk must not find it any more.
    ps->psCurrent = nullptr;
    ps->hCurrentMovie = nullptr;
    // Unlike creation, a count of 0 still ensures one block here. On FALSE the new id and time are
    // already stored and the old movies are gone.
    return bEnsureBlocks(ps, un8NumMovies) ? TRUE : FALSE;
}

// Resolves the rating, takes the free entry at the head of the list and has the list sort it in
// again by MVID. The returned pointer is meant for THEATER_TIMES_bAddShowTime on the same object.
// An MVID that is already present is not looked for and takes another entry.
void* THEATER_TIMES_hAddMovie(THEATER_TIMES_OBJECT hTimes, int16_t n16Id, int8_t n8SystemCode,
                              int8_t n8RatingCode)
{
    THEATER_TIMES_STRUCT* ps = psTimes(hTimes);
    if (ps == nullptr || n16Id == kFreeId || ps->hMovies == nullptr)
    {
        return nullptr;
    }
    MOVIE_RATING_STRUCT sRating = {};
    bool bResolved = false;
    // A rating that cannot be resolved does not keep the movie out; it is stored without one.
    if (n8RatingCode != THEATER_RATING_CODE_NONE)
    {
        bResolved = MOVIE_SERVICE_bResolveRating(ps->hService, static_cast<uint8_t>(n8SystemCode),
                                                 n8RatingCode, &sRating) == TRUE;
    }
    void* pvData = nullptr;
    OSAL_LL_ENTRY_OBJECT hFirst = OSAL_hLinkedListFirst(ps->hMovies, &pvData);
    auto* psMovie = static_cast<THEATER_TIMES_MOVIE_STRUCT*>(pvData);
    // Free entries sort first, so a used entry at the head means that none is free.
    if (hFirst == OSAL_INVALID_LL_ENTRY_OBJECT || psMovie == nullptr || psMovie->bInUse != 0)
    {
        return nullptr;
    }
    psMovie->n16Id = n16Id;
    psMovie->bInUse = 1;
    psMovie->bResolved = bResolved ? 1 : 0;
    psMovie->un8NumTimes = 0;
    // Codes that could not be resolved are not kept: the entry stays at -1 for both, and
    // THEATER_TIMES_bWriteRow then stores them as absent.
    if (bResolved)
    {
        psMovie->n8SystemCode = n8SystemCode;
        psMovie->n8RatingCode = n8RatingCode;
        psMovie->eSystem = sRating.eSystem;
        psMovie->eRating = sRating.eRating;
        psMovie->hRatingText = sRating.hRatingText;
    }
    // The entry's sort key has changed in place, so the list has to move the element. Without this
    // the used entry would stay at the head and the next THEATER_TIMES_hAddMovie would report that
    // none is free.
    if (OSAL_eLinkedListReplaceEntry(psMovie->hEntry, psMovie) != OSAL_SUCCESS)
    {
        vClearEntry(psMovie);
        return nullptr;
    }
    return psMovie;
}

// Keeps the offsets in the order of the calls, without sorting them or dropping duplicates. The
// entry is not compared with the object, so the caller must pass one that belongs to hTimes.
BOOLEAN THEATER_TIMES_bAddShowTime(THEATER_TIMES_OBJECT hTimes, void* pvEntry, uint16_t un16Offset)
{
    auto* psMovie = static_cast<THEATER_TIMES_MOVIE_STRUCT*>(pvEntry);
    if (psTimes(hTimes) == nullptr || psMovie == nullptr || psMovie->bInUse == 0 ||
        psMovie->un8NumTimes >= THEATER_TIMES_MAX_SHOW_TIMES)
    {
        return FALSE;
    }
    psMovie->aun16Offsets[psMovie->un8NumTimes++] = un16Offset;
    return TRUE;
}

uint8_t THEATER_TIMES_un8NumMovies(THEATER_TIMES_OBJECT hTimes)
{
    const THEATER_TIMES_STRUCT* ps = psTimes(hTimes);
    return ps == nullptr ? 0 : ps->un8NumMovies;
}

uint32_t THEATER_TIMES_un32Id(THEATER_TIMES_OBJECT hTimes)
{
    const THEATER_TIMES_STRUCT* ps = psTimes(hTimes);
    return ps == nullptr ? THEATER_TIMES_ID_NONE : ps->un32Id;
}

uint32_t THEATER_TIMES_un32InitialTime(THEATER_TIMES_OBJECT hTimes)
{
    const THEATER_TIMES_STRUCT* ps = psTimes(hTimes);
    return ps == nullptr ? 0 : ps->un32InitialTime;
}

// A row is taken whole or not at all: a group short of words, a movie that cannot be taken or a
// show time too many destroys the object.
THEATER_TIMES_OBJECT THEATER_TIMES_hCreateFromRow(DATA_SERVICE_OBJECT hService, KRA_OBJECT hParent,
                                                  const THEATER_TIMES_ROW_STRUCT* psRow)
{
    // The count is checked before it is narrowed to uint8_t, as 256 would otherwise pass as 0
    // movies.
    if (psRow == nullptr || psRow->un32NumMovies > UINT8_MAX ||
        (psRow->un32NumWords > 0 && psRow->pun8Words == nullptr))
    {
        return nullptr;
    }
    const auto un8NumMovies = static_cast<uint8_t>(psRow->un32NumMovies);
    THEATER_TIMES_OBJECT hTimes =
        THEATER_TIMES_hCreate(hService, hParent, psRow->un32Id, psRow->un32InitialTime, un8NumMovies);
    // With 0 movies the blob is not read at all, so the zero words that THEATER_TIMES_bWriteRow
    // stores for an empty object are not taken for a movie.
    if (hTimes == nullptr || un8NumMovies == 0)
    {
        return hTimes;
    }
    const uint32_t un32Words = psRow->un32NumWords;
    bool bOk = un32Words >= THEATER_TIMES_GROUP_HEAD_WORDS;
    uint32_t un32At = 0;
    // Each group is five head words and then its show times: a movie with 3 times takes 8 words,
    // so the next group starts 8 words on. Words left over after the last announced movie are
    // ignored.
    for (uint32_t m = 0; bOk && m < un8NumMovies; ++m)
    {
        // un32At never passes un32Words, because both the head and the times are checked before it
        // moves on, so the unsigned subtraction cannot wrap.
        if (un32Words - un32At < THEATER_TIMES_GROUP_HEAD_WORDS)
        {
            bOk = false;
            break;
        }
        const auto n16Id = static_cast<int16_t>(un16Word(psRow->pun8Words, un32At));
        const bool bFlag = (un16Word(psRow->pun8Words, un32At + 1) & kLowByte) != 0;
        // The code is in the low byte and is read back as signed: 0xFFFF gives 0xFF and so -1.
        // With the flag at 0 the stored codes are ignored and no rating is looked up.
        const auto n8System =
            bFlag ? static_cast<int8_t>(un16Word(psRow->pun8Words, un32At + 2) & kLowByte) : int8_t{-1};
        const auto n8Rating =
            bFlag ? static_cast<int8_t>(un16Word(psRow->pun8Words, un32At + 3) & kLowByte) : int8_t{-1};
        // The low byte allows up to 255 times, but THEATER_TIMES_bAddShowTime refuses the 32nd,
        // which rejects the row.
        const uint32_t un32Times = un16Word(psRow->pun8Words, un32At + 4) & kLowByte;
        un32At += THEATER_TIMES_GROUP_HEAD_WORDS;
        // The rating is resolved afresh from the codes, so the row follows the ratings the service
        // has now and not those at the time of writing.
        void* pvEntry = THEATER_TIMES_hAddMovie(hTimes, n16Id, n8System, n8Rating);
        if (pvEntry == nullptr || un32Words - un32At < un32Times)
        {
            bOk = false;
            break;
        }
        for (uint32_t t = 0; t < un32Times; ++t)
        {
            if (THEATER_TIMES_bAddShowTime(hTimes, pvEntry, un16Word(psRow->pun8Words, un32At + t)) != TRUE)
            {
                bOk = false;
                break;
            }
        }
        un32At += un32Times;
    }
    if (!bOk)
    {
        THEATER_TIMES_vDestroy(hTimes);
        return nullptr;
    }
    return hTimes;
}

// Walks the sorted list, skips the free entries at its head and visits the others by MVID. The
// result is success even when no movie could be found or the visitor stopped early; "nothing
// there" means that the list has no entries at all.
KRA_RETURN_CODE_ENUM THEATER_TIMES_eIterateMovies(THEATER_TIMES_OBJECT hTimes, DE_OBJECT hTheater,
                                                  THEATER_MOVIE_ITERATOR bVisit, void* pvArg)
{
    THEATER_TIMES_STRUCT* ps = psTimes(hTimes);
    if (ps == nullptr || bVisit == nullptr)
    {
        return KRA_RETURN_CODE_ERROR;
    }
    // THEATER_TIMES_eIterateShowTimes locks the same object again from within the visitor, so the
    // lock has to let its holding task in a second time.
    TreeLock oLock(hTimes);
    if (!oLock.held())
    {
        return KRA_RETURN_CODE_ERROR;
    }
    void* pvData = nullptr;
    OSAL_LL_ENTRY_OBJECT hEntry =
        ps->hMovies != nullptr ? OSAL_hLinkedListFirst(ps->hMovies, &pvData) : OSAL_INVALID_LL_ENTRY_OBJECT;
    if (hEntry == OSAL_INVALID_LL_ENTRY_OBJECT)
    {
        return KRA_RETURN_CODE_NOTHING_THERE;
    }
    // The movies are looked up in the parent, so the object must have been created under the
    // service's implementation object.
    KRA_OBJECT hImpl = KRAO_hParent(hTimes);
    for (; hEntry != OSAL_INVALID_LL_ENTRY_OBJECT; hEntry = OSAL_hLinkedListNext(hEntry, &pvData))
    {
        auto* psMovie = static_cast<THEATER_TIMES_MOVIE_STRUCT*>(pvData);
        if (psMovie == nullptr || psMovie->bInUse == 0)
        {
            continue;
        }
        // Back to unsigned for the lookup: MVID 40000 is held as -25536 and becomes 40000 again.
        MOVIE_OBJECT hMovie = MOVIE_SERVICE_hFindMovie(hImpl, static_cast<uint16_t>(psMovie->n16Id));
        if (hMovie == nullptr)
        {
            continue;
        }
        // Set before the visitor is called, as its show-time walk reads both fields.
        ps->psCurrent = psMovie;
        ps->hCurrentMovie = hMovie;
        if (psMovie->bResolved != 0)
        {
            (void)MOVIE_bSetTheaterRating(hMovie, psMovie->eSystem, psMovie->eRating, psMovie->hRatingText);
        }
        // The rating holds for this theatre only, so it is taken off the MOVIE right after the
        // call, even when the visitor asks to stop.
        const BOOLEAN bGoOn = bVisit(hTheater, hMovie, pvArg);
        (void)MOVIE_bClearTheaterRating(hMovie);
        if (bGoOn != TRUE)
        {
            break;
        }
    }
    // Ends the current movie while the lock is still held; a show-time walk after this point gets
    // "no current entry".
    ps->psCurrent = nullptr;
    ps->hCurrentMovie = nullptr;
    return KRA_RETURN_CODE_SUCCESS;
}

KRA_RETURN_CODE_ENUM THEATER_TIMES_eIterateShowTimes(THEATER_TIMES_OBJECT hTimes, DE_OBJECT hTheater,
                                                     THEATER_SHOW_TIME_ITERATOR bVisit, void* pvArg)
{
    THEATER_TIMES_STRUCT* ps = psTimes(hTimes);
    if (ps == nullptr || bVisit == nullptr)
    {
        return KRA_RETURN_CODE_ERROR;
    }
    TreeLock oLock(hTimes);
    if (!oLock.held())
    {
        return KRA_RETURN_CODE_ERROR;
    }
    // A null entry means that no movie visitor is running; a movie without times is reported
    // separately below.
    const THEATER_TIMES_MOVIE_STRUCT* psMovie = ps->psCurrent;
    if (psMovie == nullptr)
    {
        return KRA_RETURN_CODE_NO_CURRENT_ENTRY;
    }
    if (psMovie->un8NumTimes == 0)
    {
        return KRA_RETURN_CODE_NOTHING_THERE;
    }
    for (uint8_t i = 0; i < psMovie->un8NumTimes; ++i)
    {
        // With an initial time of 1000000, offset 12 gives 1000000 + 12 x 300 = 1003600. The
        // largest offset, 65535, adds 19660500 seconds.
        const uint32_t un32Time =
            ps->un32InitialTime + psMovie->aun16Offsets[i] * THEATER_TIMES_OFFSET_SECONDS;
        if (bVisit(hTheater, ps->hCurrentMovie, un32Time, pvArg) != TRUE)
        {
            break;
        }
    }
    return KRA_RETURN_CODE_SUCCESS;
}

// Writes the groups in the layout that THEATER_TIMES_hCreateFromRow reads, then runs the insert.
// The buffer and the parameter array are the caller's; the buffer must stay unchanged until the
// insert has run, since the blob parameter points at it.
BOOLEAN THEATER_TIMES_bWriteRow(THEATER_TIMES_OBJECT hTimes, SQL_OBJECT hSql, sqlite3_stmt* psInsert,
                                SQL_PARAM_STRUCT asParams[THEATER_TIMES_ROW_COLUMNS], uint8_t* pun8Buffer,
                                size_t tBufferSize)
{
    THEATER_TIMES_STRUCT* ps = psTimes(hTimes);
    if (ps == nullptr || hSql == nullptr || psInsert == nullptr || asParams == nullptr ||
        pun8Buffer == nullptr)
    {
        return FALSE;
    }
    uint32_t un32Words = 0;
    void* pvData = nullptr;
    OSAL_LL_ENTRY_OBJECT hEntry =
        ps->hMovies != nullptr ? OSAL_hLinkedListFirst(ps->hMovies, &pvData) : OSAL_INVALID_LL_ENTRY_OBJECT;
    for (; hEntry != OSAL_INVALID_LL_ENTRY_OBJECT; hEntry = OSAL_hLinkedListNext(hEntry, &pvData))
    {
        const auto* psMovie = static_cast<const THEATER_TIMES_MOVIE_STRUCT*>(pvData);
        if (psMovie == nullptr || psMovie->bInUse == 0)
        {
            continue;
        }
        // Checked for the whole group before its first word is put: a movie with 3 times as the
        // first group counts (0 + 3 + 5) x 2 = 16 bytes. On FALSE the buffer may already hold
        // earlier groups, but no row is written.
        if ((un32Words + psMovie->un8NumTimes + THEATER_TIMES_GROUP_HEAD_WORDS) * 2 >= tBufferSize)
        {
            return FALSE;
        }
        vPutWord(pun8Buffer, un32Words++, static_cast<uint16_t>(psMovie->n16Id));
        vPutWord(pun8Buffer, un32Words++, psMovie->bResolved);
        // Widened with its sign, so -1 is stored as 0xFFFF and code 3 as 0x0003; the reader takes
        // the low byte and gets the same code back.
        vPutWord(pun8Buffer, un32Words++, static_cast<uint16_t>(static_cast<int16_t>(psMovie->n8SystemCode)));
        vPutWord(pun8Buffer, un32Words++, static_cast<uint16_t>(static_cast<int16_t>(psMovie->n8RatingCode)));
        vPutWord(pun8Buffer, un32Words++, psMovie->un8NumTimes);
        for (uint8_t i = 0; i < psMovie->un8NumTimes; ++i)
        {
            vPutWord(pun8Buffer, un32Words++, psMovie->aun16Offsets[i]);
        }
    }
    // Without a movie in use the blob is one head of five zero words, 10 bytes, so it is never
    // empty.
    if (un32Words == 0)
    {
        if (THEATER_TIMES_GROUP_HEAD_WORDS * 2 > tBufferSize)
        {
            return FALSE;
        }
        for (uint32_t i = 0; i < THEATER_TIMES_GROUP_HEAD_WORDS; ++i)
        {
            vPutWord(pun8Buffer, un32Words++, 0);
        }
    }
    // Initial times above 2^31 (late day numbers) stay positive as 64-bit integers.
    const int64_t n64InitialTime = ps->un32InitialTime;
    // The order of the parameters must match the placeholders of the prepared insert: id, initial
    // time, movies, words, blob.
    asParams[0].eType = SQL_PARAM_INT;
    asParams[0].uValue.n32Value = static_cast<int32_t>(ps->un32Id);
    asParams[1].eType = SQL_PARAM_INT64;
    asParams[1].uValue.pn64Value = &n64InitialTime;
    asParams[2].eType = SQL_PARAM_INT;
    asParams[2].uValue.n32Value = ps->un8NumMovies;
    asParams[3].eType = SQL_PARAM_INT;
    asParams[3].uValue.n32Value = static_cast<int32_t>(un32Words);
    asParams[4].eType = SQL_PARAM_BLOB;
    asParams[4].uValue.pvBlob = pun8Buffer;
    asParams[4].tLength = un32Words * 2;
    const BOOLEAN bDone =
        SQL_bExecutePreparedStatement(hSql, psInsert, nullptr, nullptr, THEATER_TIMES_ROW_COLUMNS, asParams);
    // The pointer refers to a local variable, so it must not stay in the caller's array after the
    // return.
    asParams[1].uValue.pn64Value = nullptr;
    return bDone;
}

void THEATER_TIMES_vDestroy(THEATER_TIMES_OBJECT hTimes)
{
    THEATER_TIMES_STRUCT* ps = psTimes(hTimes);
    if (ps == nullptr)
    {
        return;
    }
    // The list goes before the blocks, since its elements point to entries inside them. No release
    // function is passed, as the entries are freed with their block.
    if (ps->hMovies != nullptr)
    {
        (void)OSAL_eLinkedListRemoveAll(ps->hMovies, nullptr);
        (void)OSAL_eLinkedListDelete(ps->hMovies);
        ps->hMovies = nullptr;
    }
    while (ps->psBlocks != nullptr)
    {
        // The link is read first, because it lies in the block about to be destroyed.
        MOVIE_BLOCK_STRUCT* psNext = ps->psBlocks->psNext;
        KRAO_vDestroy(ps->psBlocks);
        ps->psBlocks = psNext;
    }
    ps->un32Id = THEATER_TIMES_ID_NONE;
    ps->un8NumMovies = 0;
    ps->un8NumBlocks = 0;
    ps->psCurrent = nullptr;
    ps->hCurrentMovie = nullptr;
    // Cleared before the object is released, so that psTimes no longer accepts its contents as
    // show times.
    ps->un32Magic = 0;
    KRAO_vDestroy(hTimes);
}
