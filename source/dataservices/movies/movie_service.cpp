// The movie service: start, the ready handler's databases, the two-stage movie and show-time
// sets, their commit to "movies.db", their expiry and the ratings list (see movie_service.h).
// The theatre result lists live in movie_dsrl.cpp.
#include "dataservices/movies/movie_service.h"

#include <cstdio>
#include <cstring>

#include "core/kra_object.h"
#include "data/dbutil.h"
#include "dataservices/movies/movie.h"
#include "dataservices/movies/movies1.h"
#include "dataservices/movies/theater.h"
#include "osal/osal_buffer.h"
#include "osal/osal_file.h"
#include "osal/osal_mem.h"
#include "osal/osal_time.h"

namespace
{

constexpr uint32_t kOptionsAllowed = DATA_OPTION_REF_DB_PATH | DATA_OPTION_NO_DEFAULT; // bits 0 and 1
constexpr uint32_t kOpenReadOnlyUnchecked = 3; // reference copies: read-only, no integrity check
// Both stamps must be newer than the bound, so one old half rejects the whole row. bLoadStored
// fills the two placeholders with the same bound.
constexpr char kSelectFreshControl[] =
    "select * from Control where TimesTimeStamp > %u and DescTimeStamp > %u;";
constexpr char kRollback[] = "rollback;";
constexpr uint32_t kCheckNoOutput = 1; // MOVIE_SERVICE_eCheckReferenceDbs without the first output

// Holds the implementation object's lock for the scope.
class ImplLock
{
  public:
    // A null object and a failed lock both leave m_psImpl null. The scope then starts without the
    // lock, so callers test bLocked() before they touch the implementation object.
    explicit ImplLock(MOVIE_SERVICE_IMPL_STRUCT* psImpl)
        : m_psImpl(psImpl != nullptr && KRAO_bLock(psImpl, KRAO_LOCK_WAIT_FOREVER) == TRUE ? psImpl : nullptr)
    {
    }
    ~ImplLock()
    {
        if (m_psImpl != nullptr)
        {
            KRAO_vUnlock(m_psImpl);
        }
    }
    // A copy would hold the same pointer, and its destructor would unlock the object a second
    // time.
    ImplLock(const ImplLock&) = delete;
    ImplLock& operator=(const ImplLock&) = delete;
    bool bLocked() const { return m_psImpl != nullptr; }

  private:
    MOVIE_SERVICE_IMPL_STRUCT* m_psImpl;
};

bool bNow(uint32_t* pun32Now)
{
    return OSAL_eTimeGet(pun32Now) == OSAL_SUCCESS;
}

// Zero means no new event of the caller's own, but KRAU_bNotify still runs. The event callback
// relies on this after payload, timer and list events, which end here with un32Events at 0.
void vNotify(MOVIE_SERVICE_OBJECT* psService, uint32_t un32Events)
{
    if (un32Events != 0)
    {
        (void)KRAU_un32SetEvents(&psService->sCallbacks, un32Events);
    }
    (void)KRAU_bNotify(&psService->sCallbacks);
}

void vFreePath(char** ppacPath)
{
    if (*ppacPath != nullptr)
    {
        KRAO_vDestroy(*ppacPath);
        *ppacPath = nullptr;
    }
}

// ---- compares ----

int16_t n16Compare32(uint32_t un32A, uint32_t un32B)
{
    // Comparing instead of subtracting keeps the sign right over the full range: 1 against
    // 4000000000 gives -1, while a difference narrowed to int16_t could come out with either sign.
    return un32A < un32B ? -1 : (un32A > un32B ? 1 : 0);
}

int16_t n16CompareMovie(void* pvA, void* pvB)
{
    // The ids are signed 16-bit values ordered as unsigned ones, so -1 counts as 65535 and sorts
    // after 1. MOVIE_SERVICE_hFindMovie uses this same compare on neighbours, so both must agree
    // on the order.
    return n16Compare32(static_cast<uint16_t>(MOVIE_tId(pvA)), static_cast<uint16_t>(MOVIE_tId(pvB)));
}

int16_t n16CompareTimes(void* pvA, void* pvB)
{
    // Reads nothing but un32Id, which is why a key on the stack with a null hTimes is enough for a
    // search.
    return n16Compare32(static_cast<const MOVIE_THEATER_TIMES_ENTRY_STRUCT*>(pvA)->un32Id,
                        static_cast<const MOVIE_THEATER_TIMES_ENTRY_STRUCT*>(pvB)->un32Id);
}

// The system code decides first and the rating code breaks ties, so system 1 code 9 sorts before
// system 2 code 1. Two entries are equal when both codes match, and the list's unique option drops
// such a second entry.
int16_t n16CompareRating(void* pvA, void* pvB)
{
    const auto* psA = static_cast<const MOVIE_RATINGS_ENTRY_STRUCT*>(pvA);
    const auto* psB = static_cast<const MOVIE_RATINGS_ENTRY_STRUCT*>(pvB);
    if (psA->un8SystemCode != psB->un8SystemCode)
    {
        return psA->un8SystemCode < psB->un8SystemCode ? -1 : 1;
    }
    return n16Compare32(psA->un8RatingCode, psB->un8RatingCode);
}

// ---- sets ----

void vFreeMovie(void* pvData)
{
    MOVIE_vDestroy(pvData);
}

void vFreeTimesEntry(void* pvData)
{
    auto* psEntry = static_cast<MOVIE_THEATER_TIMES_ENTRY_STRUCT*>(pvData);
    THEATER_TIMES_vDestroy(psEntry->hTimes);
    psEntry->hTimes = nullptr;
    psEntry->un32Id = THEATER_TIMES_ID_NONE;
    OSAL_vMemoryFree(psEntry);
}

// Frees the content but keeps the list, the state, the version and the time stamp; vResetSet does
// the opposite. bMovies must match the kind the set was created with, because it picks the
// function that frees the entries, and the wrong one would treat a movie as a show-time entry.
void vEmptySet(MOVIE_SET_STRUCT* psSet, bool bMovies)
{
    if (psSet == nullptr)
    {
        return;
    }
    if (psSet->hList != nullptr)
    {
        (void)OSAL_eLinkedListRemoveAll(psSet->hList, bMovies ? vFreeMovie : vFreeTimesEntry);
    }
    // Show times taken from the parser but not yet filed sit outside the list, so removing the
    // entries does not reach them.
    THEATER_TIMES_vDestroy(psSet->hPending);
    psSet->hPending = nullptr;
}

// Changes the labels alone; the entries stay in the list. vCommit depends on that: the replaced
// pair keeps its objects until a later unit empties the set. Call vEmptySet as well where the
// content must go.
void vResetSet(MOVIE_SET_STRUCT* psSet, uint32_t eState)
{
    psSet->eState = eState;
    psSet->n16Version = MOVIE_SET_NO_VERSION;
    psSet->un32TimeStamp = 0;
}

// Makes an empty, idle set, or returns null with nothing left allocated. The service needs four: a
// pending pair in the service object and a current pair in the implementation object, which
// vCommit exchanges by pointer.
MOVIE_SET_STRUCT* psCreateSet(bool bMovies)
{
    auto* psSet = static_cast<MOVIE_SET_STRUCT*>(
        OSAL_pvMemoryAllocate(bMovies ? MOVIE_SERVICE_DESC_SET_NAME : MOVIE_SERVICE_TIMES_SET_NAME,
                              sizeof(MOVIE_SET_STRUCT), TRUE));
    if (psSet == nullptr)
    {
        return nullptr;
    }
    vResetSet(psSet, MOVIE_SET_IDLE);
    if (OSAL_eLinkedListCreate(
            &psSet->hList, bMovies ? MOVIE_SERVICE_DESC_LIST_NAME : MOVIE_SERVICE_TIMES_LIST_NAME,
            bMovies ? n16CompareMovie : n16CompareTimes, OSAL_LL_OPTION_LINEAR) != OSAL_SUCCESS)
    {
        OSAL_vMemoryFree(psSet);
        return nullptr;
    }
    return psSet;
}

// Accepts a slot that was never filled, so vFree can call it after a start that stopped half way.
// The slot is cleared, which makes a second call harmless.
void vDestroySet(MOVIE_SET_STRUCT** ppsSet, bool bMovies)
{
    MOVIE_SET_STRUCT* psSet = *ppsSet;
    if (psSet == nullptr)
    {
        return;
    }
    vEmptySet(psSet, bMovies);
    if (psSet->hList != nullptr)
    {
        (void)OSAL_eLinkedListDelete(psSet->hList);
    }
    OSAL_vMemoryFree(psSet);
    *ppsSet = nullptr;
}

// Adds the movie, replacing one of the same MVID (a unit that comes again must not add twice).
bool bAddMovie(MOVIE_SERVICE_OBJECT* psService, MOVIE_SET_STRUCT* psSet, MOVIE_OBJECT hMovie)
{
    // The search goes through the one shared key object in the implementation object, so the
    // caller must hold its lock. On success the set owns hMovie; on false the caller still owns it
    // and has to destroy it.
    OSAL_LL_ENTRY_OBJECT hEntry = nullptr;
    if (MOVIE_bSetId(psService->psImpl->hKey, MOVIE_tId(hMovie)) == TRUE &&
        OSAL_eLinkedListSearch(psSet->hList, &hEntry, psService->psImpl->hKey) == OSAL_SUCCESS)
    {
        MOVIE_OBJECT hOld = OSAL_pvLinkedListThis(hEntry);
        if (OSAL_eLinkedListReplaceEntry(hEntry, hMovie) != OSAL_SUCCESS)
        {
            return false;
        }
        // The old movie is destroyed after the entry has taken the new one. If the replacement
        // fails, the list still holds a valid object.
        MOVIE_vDestroy(hOld);
        return true;
    }
    return OSAL_eLinkedListAdd(psSet->hList, nullptr, hMovie) == OSAL_SUCCESS;
}

// Adds the show times, replacing the entry of the same theatre.
bool bAddTimes(MOVIE_SET_STRUCT* psSet, uint32_t un32Id, THEATER_TIMES_OBJECT hTimes)
{
    // On success the set owns hTimes, on false the caller keeps it. A known theatre keeps its
    // entry and changes only the object inside, so any pointer to the old show times is dead
    // afterwards; bTimesUnit detaches the theatre first for that reason.
    MOVIE_THEATER_TIMES_ENTRY_STRUCT sKey = {un32Id, nullptr};
    OSAL_LL_ENTRY_OBJECT hEntry = nullptr;
    if (OSAL_eLinkedListSearch(psSet->hList, &hEntry, &sKey) == OSAL_SUCCESS)
    {
        auto* psEntry = static_cast<MOVIE_THEATER_TIMES_ENTRY_STRUCT*>(OSAL_pvLinkedListThis(hEntry));
        THEATER_TIMES_vDestroy(psEntry->hTimes);
        psEntry->hTimes = hTimes;
        return true;
    }
    auto* psEntry = static_cast<MOVIE_THEATER_TIMES_ENTRY_STRUCT*>(OSAL_pvMemoryAllocate(
        MOVIE_SERVICE_TIMES_ENTRY_NAME, sizeof(MOVIE_THEATER_TIMES_ENTRY_STRUCT), TRUE));
    if (psEntry == nullptr)
    {
        return false;
    }
    psEntry->un32Id = un32Id;
    psEntry->hTimes = hTimes;
    if (OSAL_eLinkedListAdd(psSet->hList, nullptr, psEntry) != OSAL_SUCCESS)
    {
        OSAL_vMemoryFree(psEntry);
        return false;
    }
    return true;
}

// ---- ratings ----

// The texts are the implementation object's own STRINGs: left behind, they would keep it alive.
void vFreeRating(void* pvData)
{
    auto* psEntry = static_cast<MOVIE_RATINGS_ENTRY_STRUCT*>(pvData);
    STRING_vDestroyInternal(psEntry->hSystemText);
    STRING_vDestroyInternal(psEntry->hRatingText);
    OSAL_vMemoryFree(psEntry);
}

struct RatingsLoad
{
    MOVIE_SERVICE_IMPL_STRUCT* psImpl; // where the entries go
};

// Returns TRUE in every case, so a row that cannot be read, allocated or added costs that one
// rating and the load goes on. The two texts pass from the row to the entry when the list accepts
// it; otherwise they are destroyed here.
BOOLEAN bRatingRow(SQL_COLUMN_STRUCT* psColumns, uint32_t un32Columns, void* pvLoad)
{
    auto* psLoad = static_cast<RatingsLoad*>(pvLoad);
    MOVIE_DB_RATING_ROW_STRUCT sRow = {};
    if (MOVIE_DB_bReadRatingRow(psColumns, un32Columns, psLoad->psImpl, &sRow) != TRUE)
    {
        return TRUE;
    }
    auto* psEntry = static_cast<MOVIE_RATINGS_ENTRY_STRUCT*>(
        OSAL_pvMemoryAllocate(MOVIE_SERVICE_RATINGS_ENTRY_NAME, sizeof(MOVIE_RATINGS_ENTRY_STRUCT), TRUE));
    if (psEntry != nullptr)
    {
        psEntry->eSystem = sRow.eSystem;
        psEntry->un8SystemCode = static_cast<uint8_t>(sRow.n8SystemCode);
        psEntry->hSystemText = sRow.hSystemText;
        psEntry->un8RatingCode = static_cast<uint8_t>(sRow.n8RatingCode);
        psEntry->hRatingText = sRow.hRatingText;
        psEntry->eRating = sRow.eRating;
        // Each code pair counts once: a second row of a pair is dropped.
        if (OSAL_eLinkedListAdd(psLoad->psImpl->hRatings, nullptr, psEntry) == OSAL_SUCCESS)
        {
            return TRUE;
        }
        OSAL_vMemoryFree(psEntry);
    }
    STRING_vDestroyInternal(sRow.hSystemText);
    STRING_vDestroyInternal(sRow.hRatingText);
    return TRUE;
}

// ---- stored data ----

struct StoredLoad
{
    MOVIE_SERVICE_OBJECT* psService; // the service
    DATA_SERVICE_OBJECT hService;    // its handle
    bool bFailed;                    // a row could not be added
};

// An unreadable row returns TRUE so that the next one is tried. The first readable row labels both
// current sets and returns FALSE to end the query. With no such row the sets keep
// MOVIE_SET_NO_VERSION, which bLoadStored takes as nothing stored.
BOOLEAN bControlRow(SQL_COLUMN_STRUCT* psColumns, uint32_t un32Columns, void* pvLoad)
{
    auto* psLoad = static_cast<StoredLoad*>(pvLoad);
    MOVIE_DB_CONTROL_STRUCT sControl = {};
    if (MOVIE_DB_bReadControlRow(psColumns, un32Columns, &sControl) != TRUE)
    {
        return TRUE;
    }
    MOVIE_SERVICE_IMPL_STRUCT* psImpl = psLoad->psService->psImpl;
    // Reverses the widening in bWriteControl: a stored 65535 becomes -1 again in the 16-bit field.
    psImpl->psTimes->n16Version = static_cast<int16_t>(sControl.un32TimesVersion);
    psImpl->psTimes->un32TimeStamp = sControl.un32TimesTimeStamp;
    psImpl->psTimes->eState = MOVIE_SET_ACTIVE;
    psImpl->psMovies->n16Version = static_cast<int16_t>(sControl.un32DescVersion);
    psImpl->psMovies->un32TimeStamp = sControl.un32DescTimeStamp;
    psImpl->psMovies->eState = MOVIE_SET_ACTIVE;
    return FALSE;
}

// A row that gives no movie is skipped, while one that cannot be added ends the query. bFailed
// carries that failure to bLoadStored, which tests it beside the query's own result.
BOOLEAN bMovieRow(SQL_COLUMN_STRUCT* psColumns, uint32_t un32Columns, void* pvLoad)
{
    auto* psLoad = static_cast<StoredLoad*>(pvLoad);
    MOVIE_SERVICE_OBJECT* psService = psLoad->psService;
    MOVIE_OBJECT hMovie = MOVIE_DB_hReadMovieRow(psLoad->hService, psService->psImpl, psColumns, un32Columns,
                                                 psService->aun8Ratings);
    if (hMovie != nullptr && !bAddMovie(psService, psService->psImpl->psMovies, hMovie))
    {
        MOVIE_vDestroy(hMovie);
        psLoad->bFailed = true;
        return FALSE;
    }
    return TRUE;
}

BOOLEAN bTimesRow(SQL_COLUMN_STRUCT* psColumns, uint32_t un32Columns, void* pvLoad)
{
    auto* psLoad = static_cast<StoredLoad*>(pvLoad);
    MOVIE_SERVICE_OBJECT* psService = psLoad->psService;
    THEATER_TIMES_OBJECT hTimes = MOVIE_DB_hReadTimesRow(psLoad->hService, psService->psImpl, psColumns,
                                                         un32Columns, psService->aun8Times);
    if (hTimes != nullptr && !bAddTimes(psService->psImpl->psTimes, THEATER_TIMES_un32Id(hTimes), hTimes))
    {
        THEATER_TIMES_vDestroy(hTimes);
        psLoad->bFailed = true;
        return FALSE;
    }
    return TRUE;
}

// Empties and relabels the current pair together, since half a pair must not stay in use. The
// pending sets are left alone. The caller holds the implementation lock.
void vResetCurrent(MOVIE_SERVICE_OBJECT* psService)
{
    MOVIE_SERVICE_IMPL_STRUCT* psImpl = psService->psImpl;
    vEmptySet(psImpl->psMovies, true);
    vEmptySet(psImpl->psTimes, false);
    vResetSet(psImpl->psMovies, MOVIE_SET_IDLE);
    vResetSet(psImpl->psTimes, MOVIE_SET_IDLE);
}

// ---- "movies.db" ----

bool bWriteTimes(MOVIE_SERVICE_OBJECT* psService)
{
    // The table is cleared and then refilled from the whole current set, so theatres that dropped
    // out leave no rows behind. This must run inside bRewrite's transaction, or a failure half way
    // would lose the old rows.
    if (SQL_bExecuteCommand(psService->hDb, MOVIE_DB_DELETE_TIMES) != TRUE)
    {
        return false;
    }
    void* pvData = nullptr;
    for (OSAL_LL_ENTRY_OBJECT hEntry = OSAL_hLinkedListFirst(psService->psImpl->psTimes->hList, &pvData);
         hEntry != nullptr; hEntry = OSAL_hLinkedListNext(hEntry, &pvData))
    {
        const auto* psEntry = static_cast<const MOVIE_THEATER_TIMES_ENTRY_STRUCT*>(pvData);
        // The parameter array and the byte buffer belong to the service and are filled again for
        // each row, so rows have to be written one after the other.
        if (THEATER_TIMES_bWriteRow(psEntry->hTimes, psService->hDb, psService->psInsertTimes,
                                    psService->asParams, psService->aun8Times,
                                    sizeof(psService->aun8Times)) != TRUE)
        {
            return false;
        }
    }
    return true;
}

bool bWriteMovies(MOVIE_SERVICE_OBJECT* psService)
{
    if (SQL_bExecutePreparedStatement(psService->hDb, psService->psDeleteMovies, nullptr, nullptr, 0,
                                      nullptr) != TRUE)
    {
        return false;
    }
    void* pvData = nullptr;
    for (OSAL_LL_ENTRY_OBJECT hEntry = OSAL_hLinkedListFirst(psService->psImpl->psMovies->hList, &pvData);
         hEntry != nullptr; hEntry = OSAL_hLinkedListNext(hEntry, &pvData))
    {
        if (MOVIE_DB_bWriteMovieRow(psService->hDb, psService->psInsertMovies, pvData,
                                    psService->aun8Ratings) != TRUE)
        {
            return false;
        }
    }
    return true;
}

bool bWriteControl(MOVIE_SERVICE_OBJECT* psService)
{
    const MOVIE_SET_STRUCT* psTimes = psService->psImpl->psTimes;
    const MOVIE_SET_STRUCT* psMovies = psService->psImpl->psMovies;
    const MOVIE_DB_CONTROL_STRUCT sControl = {
        static_cast<uint32_t>(static_cast<uint16_t>(psTimes->n16Version)), psTimes->un32TimeStamp,
        static_cast<uint32_t>(static_cast<uint16_t>(psMovies->n16Version)), psMovies->un32TimeStamp};
    return MOVIE_DB_bWriteControl(psService->hDb, psService->acSql, sizeof(psService->acSql), &sControl) ==
           TRUE;
}

// Runs the writers in one transaction; any failure rolls it back, so "movies.db" always holds a
// whole pair, the old one or the new one.
bool bRewrite(MOVIE_SERVICE_OBJECT* psService, bool bTimes, bool bMovies, bool bControl)
{
    if (psService->hDb == nullptr || SQL_bStartTransaction(psService->hDb) != TRUE)
    {
        return false;
    }
    // The chain stops at the first writer that fails. A flag that is off counts as written.
    const bool bWritten = (!bTimes || bWriteTimes(psService)) && (!bMovies || bWriteMovies(psService)) &&
                          (!bControl || bWriteControl(psService));
    // A transaction that cannot be ended is treated like a failed write and goes on to the
    // rollback.
    if (bWritten && SQL_bEndTransaction(psService->hDb) == TRUE)
    {
        return true;
    }
    (void)SQL_bExecuteCommand(psService->hDb, kRollback);
    return false;
}

// ---- expiry ----

void vStartExpiry(MOVIE_SERVICE_OBJECT* psService)
{
    const MOVIE_SERVICE_IMPL_STRUCT* psImpl = psService->psImpl;
    // The pair ages with its older half. With movies stamped 1000 and show times stamped 1500, the
    // end is 1000 plus the lifetime, and at time 1200 the timer gets the lifetime less 200.
    const uint32_t un32Older = psImpl->psMovies->un32TimeStamp < psImpl->psTimes->un32TimeStamp
                                   ? psImpl->psMovies->un32TimeStamp
                                   : psImpl->psTimes->un32TimeStamp;
    // The sum is made in 64 bits because a large stamp plus the lifetime could wrap in 32 and look
    // long past.
    const uint64_t un64End = static_cast<uint64_t>(un32Older) + MOVIE_SERVICE_LIFETIME;
    uint32_t un32Now = 0;
    // No timer is started when the clock cannot be read or the end has passed, so the subtraction
    // below stays above zero.
    if (psService->psTimer != nullptr && bNow(&un32Now) && un32Now < un64End)
    {
        (void)DATA_bStartTimer(psService->psTimer, TRUE, FALSE, static_cast<uint32_t>(un64End - un32Now));
    }
}

// Runs on the timer event. Both current sets are emptied before the theatres are refreshed and the
// lists reported, so those steps work on empty sets. Versions and states are cleared last.
// "movies.db" is not touched: bLoadStored's age check keeps its old rows out.
void vExpire(MOVIE_SERVICE_OBJECT* psService)
{
    ImplLock oLock(psService->psImpl);
    if (!oLock.bLocked())
    {
        return;
    }
    vEmptySet(psService->psImpl->psMovies, true);
    vEmptySet(psService->psImpl->psTimes, false);
    (void)MOVIE_SERVICE_bRefreshTheaters(psService);
    MOVIE_SERVICE_vSetListsReady(psService);
    vResetCurrent(psService);
}

// ---- commit ----

void vCommit(MOVIE_SERVICE_OBJECT* psService)
{
    // The caller holds the implementation lock and both pending sets are complete. The sets change
    // places by pointer, so no movie or show-time object is copied, and the former current sets
    // become the next pending ones.
    MOVIE_SERVICE_IMPL_STRUCT* psImpl = psService->psImpl;
    MOVIE_SET_STRUCT* psMovies = psService->psPendingMovies;
    psService->psPendingMovies = psImpl->psMovies;
    psImpl->psMovies = psMovies;
    MOVIE_SET_STRUCT* psTimes = psService->psPendingTimes;
    psService->psPendingTimes = psImpl->psTimes;
    psImpl->psTimes = psTimes;
    // The replaced sets get new labels but keep their objects, because theatres may still refer to
    // the old show times until the refresh below. The next unit that starts a collection empties
    // them. Idle pending sets are also what permits in-place updates.
    vResetSet(psService->psPendingMovies, MOVIE_SET_IDLE);
    vResetSet(psService->psPendingTimes, MOVIE_SET_IDLE);
    // The refresh comes before the states turn active, so a failure returns with the new sets in
    // place but not marked active, nothing written and no lists reported.
    // MOVIE_SERVICE_eIterateMovies then answers that nothing is there.
    if (MOVIE_SERVICE_bRefreshTheaters(psService) != TRUE)
    {
        return;
    }
    psImpl->psMovies->eState = MOVIE_SET_ACTIVE;
    psImpl->psTimes->eState = MOVIE_SET_ACTIVE;
    // A failed write leaves "movies.db" with the old pair; the new one is current all the same.
    if (bRewrite(psService, true, true, true))
    {
        vStartExpiry(psService);
    }
    MOVIE_SERVICE_vSetListsReady(psService);
}

// Called each time one half completes. The first call finds the other half unfinished and does
// nothing; the second commits. Movies and show times thus become current together, whichever
// arrives first.
void vCommitWhenBoth(MOVIE_SERVICE_OBJECT* psService)
{
    if (psService->psPendingMovies->eState == MOVIE_SET_COMPLETE &&
        psService->psPendingTimes->eState == MOVIE_SET_COMPLETE)
    {
        vCommit(psService);
    }
}

// A complete half counts as collecting, because it is waiting for its partner. If show times are
// complete and a newer description version starts, they are kept and commit with the new movies.
bool bCollecting(const MOVIE_SET_STRUCT* psSet)
{
    return psSet->eState == MOVIE_SET_COLLECTING || psSet->eState == MOVIE_SET_COMPLETE;
}

// ---- access units ----

bool bDescriptionUnit(MOVIE_SERVICE_OBJECT* psService, OSAL_BUFFER_OBJECT hAu, uint8_t un8Version)
{
    MOVIE_SERVICE_IMPL_STRUCT* psImpl = psService->psImpl;
    MOVIE_SET_STRUCT* psPending = psService->psPendingMovies;
    const int16_t n16Version = un8Version;
    // With current version 7 and an idle pending set, a unit of version 7 updates the current
    // movies directly. A unit of version 8 goes to the pending set. Once the pending set is not
    // idle, version 7 also goes there, so a collection is not mixed with direct changes.
    const bool bInPlace = n16Version == psImpl->psMovies->n16Version && psPending->eState == MOVIE_SET_IDLE;
    // A new version throws away what was gathered for another one. Further units of the same
    // version skip this block and add to the set.
    if (!bInPlace && n16Version != psPending->n16Version)
    {
        vEmptySet(psPending, true);
        psPending->n16Version = n16Version;
        psPending->eState = MOVIE_SET_COLLECTING;
        MOVIE_SET_STRUCT* psTimes = psService->psPendingTimes;
        // Starting one half makes the other start over, unless it is already being gathered. The
        // stale mark clears its version, so its next unit begins a new collection even if that
        // version equals the current one, and the protocol's own progress is reset to match.
        if (!bCollecting(psTimes))
        {
            vResetSet(psTimes, MOVIE_SET_STALE);
            (void)MOVIES1.bResetTimes(psService->hProtocol);
        }
    }
    MOVIE_SET_STRUCT* psTarget = bInPlace ? psImpl->psMovies : psPending;
    uint8_t bMore = 1;
    while (bMore != 0)
    {
        MOVIE_OBJECT hMovie = MOVIES1.hParseMovie(psService->hProtocol, psImpl, hAu, &bMore);
        // No movie with more announced means the unit failed to parse. No movie and no more is a
        // normal end, so a unit may finish without adding anything.
        if (hMovie == nullptr)
        {
            if (bMore != 0)
            {
                return false;
            }
            break;
        }
        // The id is taken before the movie is handed over, since from then on the set owns the
        // object.
        const int16_t n16Id = MOVIE_tId(hMovie);
        if (!bAddMovie(psService, psTarget, hMovie))
        {
            MOVIE_vDestroy(hMovie);
            return false;
        }
        if (bInPlace)
        {
            MOVIE_SERVICE_vMovieChanged(psService, n16Id);
        }
    }
    if (bInPlace)
    {
        // In-place changes rewrite the movie rows alone. Version, time stamp and expiry stay as
        // they were, so repeated units do not prolong the life of the data.
        if (!bRewrite(psService, false, true, false))
        {
            return false;
        }
        MOVIE_SERVICE_vSetListsReady(psService);
    }
    uint8_t bComplete = 0;
    if (MOVIES1.bDescComplete(psService->hProtocol, &bComplete) != TRUE)
    {
        return false;
    }
    // The state test lets a version complete once: units that repeat after completion neither
    // renew the time stamp nor commit again. After an in-place update the pending set is idle, so
    // nothing happens here.
    if (psPending->n16Version == n16Version && bComplete != 0 && psPending->eState == MOVIE_SET_COLLECTING)
    {
        psPending->eState = MOVIE_SET_COMPLETE;
        (void)bNow(&psPending->un32TimeStamp);
        vCommitWhenBoth(psService);
    }
    return true;
}

bool bTimesUnit(MOVIE_SERVICE_OBJECT* psService, OSAL_BUFFER_OBJECT hAu, uint8_t un8Version)
{
    MOVIE_SERVICE_IMPL_STRUCT* psImpl = psService->psImpl;
    MOVIE_SET_STRUCT* psPending = psService->psPendingTimes;
    const int16_t n16Version = un8Version;
    // The idle test looks at the pending movies. Starting a collection of either half takes that
    // set out of idle, as does loading stored data, so show times change in place only while no
    // new pair is on its way.
    const bool bInPlace =
        n16Version == psImpl->psTimes->n16Version && psService->psPendingMovies->eState == MOVIE_SET_IDLE;
    if (!bInPlace && n16Version != psPending->n16Version)
    {
        vEmptySet(psPending, false);
        psPending->n16Version = n16Version;
        psPending->eState = MOVIE_SET_COLLECTING;
        MOVIE_SET_STRUCT* psMovies = psService->psPendingMovies;
        // The mirror of the step in bDescriptionUnit: movies not being gathered are marked stale
        // and the protocol forgets their progress, so that both halves of the pair are gathered
        // anew.
        if (!bCollecting(psMovies))
        {
            vResetSet(psMovies, MOVIE_SET_STALE);
            (void)MOVIES1.bResetDesc(psService->hProtocol);
        }
    }
    MOVIE_SET_STRUCT* psTarget = bInPlace ? psImpl->psTimes : psPending;
    uint8_t bMore = 1;
    while (bMore != 0)
    {
        uint32_t un32Id = THEATER_TIMES_ID_NONE;
        if (MOVIES1.bParseTheaterTimes(psService->hProtocol, psImpl, hAu, &psTarget->hPending, &un32Id,
                                       &bMore) != TRUE)
        {
            return false;
        }
        // The parser can succeed without delivering show times. The loop then depends on bMore to
        // go on or stop.
        if (psTarget->hPending == nullptr)
        {
            continue;
        }
        THEATER_TIMES_OBJECT hTimes = psTarget->hPending;
        // The slot is cleared before the object is filed. Otherwise vEmptySet could later destroy
        // the same show times through both the slot and the list entry.
        psTarget->hPending = nullptr;
        if (bInPlace)
        {
            // The theatre must not keep the object its entry is about to destroy.
            MOVIE_SERVICE_vDetachTimes(psService, un32Id);
        }
        if (!bAddTimes(psTarget, un32Id, hTimes))
        {
            THEATER_TIMES_vDestroy(hTimes);
            return false;
        }
    }
    if (bInPlace)
    {
        (void)MOVIE_SERVICE_bRefreshTheaters(psService);
        // Only the show-time rows are rewritten. The theatres were refreshed just above, because
        // their old show times were detached in the loop, so they are bound again even if this
        // write fails.
        if (!bRewrite(psService, true, false, false))
        {
            return false;
        }
        MOVIE_SERVICE_vSetListsReady(psService);
    }
    uint8_t bComplete = 0;
    if (MOVIES1.bTimesComplete(psService->hProtocol, &bComplete) != TRUE)
    {
        return false;
    }
    // As with descriptions, only a set still collecting this version can complete, which gives it
    // one time stamp and at most one commit.
    if (psPending->n16Version == n16Version && bComplete != 0 && psPending->eState == MOVIE_SET_COLLECTING)
    {
        psPending->eState = MOVIE_SET_COMPLETE;
        (void)bNow(&psPending->un32TimeStamp);
        vCommitWhenBoth(psService);
    }
    return true;
}

void vAccessUnit(MOVIE_SERVICE_OBJECT* psService, DATA_SERVICE_OBJECT hService, OSAL_BUFFER_OBJECT hAu)
{
    if (hAu == nullptr)
    {
        (void)DATA_bReportError(hService, MOVIE_SERVICE_ERROR_GENERAL);
        return;
    }
    // Without a protocol object nothing can read the unit, for example after the release, so the
    // payload is just given back.
    if (psService->hProtocol == nullptr)
    {
        DATA_vFreePayload(hAu);
        return;
    }
    uint8_t un8Version = 0;
    const uint32_t eUnit = MOVIES1.eParseHeader(psService->hProtocol, hAu, &un8Version);
    if (eUnit == MOVIES1_UNIT_DELIVERY)
    {
        return;
    }
    if (eUnit == MOVIES1_UNIT_DESCRIPTION || eUnit == MOVIES1_UNIT_TIMES)
    {
        // The lock covers parsing, any commit and the failure report, so the application cannot
        // iterate over a half-changed set. If it cannot be had, the unit is dropped and its
        // payload still freed.
        ImplLock oLock(psService->psImpl);
        if (oLock.bLocked())
        {
            const bool bDone = eUnit == MOVIES1_UNIT_DESCRIPTION
                                   ? bDescriptionUnit(psService, hAu, un8Version)
                                   : bTimesUnit(psService, hAu, un8Version);
            if (!bDone)
            {
                MOVIE_SERVICE_vFailUpdatingLists(psService);
            }
        }
    }
    DATA_vFreePayload(hAu);
}

// ---- release ----

void vFree(MOVIE_SERVICE_OBJECT* psService, DATA_SERVICE_OBJECT hService, bool bCallbacks)
{
    // Serves both a failed start and a stop, so each part may be missing. Order matters: the timer
    // and the protocol go first because they lead to work on the sets, then the databases, then
    // the sets and the implementation object that holds the current ones.
    MOVIE_SERVICE_IMPL_STRUCT* psImpl = psService->psImpl;
    {
        ImplLock oLock(psImpl);
        // The data-service manager frees the timed event with the service.
        (void)DATA_bStopTimer(psService->psTimer);
        psService->psTimer = nullptr;
        if (psService->hProtocol != nullptr)
        {
            MOVIES1.vDestroy(psService->hProtocol);
            psService->hProtocol = nullptr;
        }
        // MOVIE_SERVICE_bReferencePaths reads these paths under the same service lock, so they
        // must not be freed while a caller is copying them.
        if (DATA_bLock(hService) == TRUE)
        {
            SQL_vClose(psService->hRefDb);
            psService->hRefDb = nullptr;
            vFreePath(&psService->pacRefInUse);
            vFreePath(&psService->pacRefSpare);
            DATA_vUnlock(hService);
        }
        STRING_vDestroy(psService->hRefDirectory);
        psService->hRefDirectory = nullptr;
        // Prepared statements belong to their connection and are finalized before it is closed.
        SQL_vFinalizeStatement(psService->hDb, psService->psInsertTimes);
        SQL_vFinalizeStatement(psService->hDb, psService->psInsertMovies);
        SQL_vFinalizeStatement(psService->hDb, psService->psDeleteMovies);
        psService->psInsertTimes = nullptr;
        psService->psInsertMovies = nullptr;
        psService->psDeleteMovies = nullptr;
        SQL_vClose(psService->hDb);
        psService->hDb = nullptr;
        vDestroySet(&psService->psPendingMovies, true);
        vDestroySet(&psService->psPendingTimes, false);
        if (psImpl != nullptr)
        {
            // The lists and their theatres go before the current sets, because a theatre can refer
            // to show times that those sets own.
            MOVIE_SERVICE_vFreeLists(psService);
            vDestroySet(&psImpl->psMovies, true);
            vDestroySet(&psImpl->psTimes, false);
            if (psImpl->hRatings != nullptr)
            {
                (void)OSAL_eLinkedListRemoveAll(psImpl->hRatings, vFreeRating);
                (void)OSAL_eLinkedListDelete(psImpl->hRatings);
                psImpl->hRatings = nullptr;
            }
            MOVIE_vDestroy(psImpl->hKey);
            psImpl->hKey = nullptr;
        }
        else if (psService->hDsrls != nullptr)
        {
            (void)OSAL_eLinkedListDelete(psService->hDsrls);
            psService->hDsrls = nullptr;
        }
    }
    // The inner block has ended, so the lock is released before its object is destroyed; unlocking
    // afterwards would touch freed memory. Clearing psImpl makes later ImplLock scopes report that
    // they hold no lock.
    if (psImpl != nullptr)
    {
        psService->psImpl = nullptr;
        DATA_vDestroyDsrlSupport(hService, psImpl);
    }
    // A stop passes false because the event callback still has to tell the application about the
    // new state, and it destroys the callbacks itself. A failed start has nobody to tell and
    // passes true.
    if (bCallbacks)
    {
        KRAU_vDestroy(&psService->sCallbacks);
    }
}

// ---- state handlers ----

BOOLEAN bReadyHandler(void* pvService)
{
    return MOVIE_SERVICE_bReady(pvService);
}

// Accepts the change and does no work. The release follows in MOVIE_SERVICE_vEventCallback once
// the state change has been handled.
BOOLEAN bStoppedHandler(void*)
{
    return DATA_bTrue();
}

BOOLEAN bErrorHandler(void* pvService)
{
    return MOVIE_SERVICE_bError(pvService);
}

constexpr DATA_STATE_HANDLERS_STRUCT ksHandlers = {bReadyHandler, bStoppedHandler, bErrorHandler};

// The inverse of hTagForTarget: a favourite is a location, saved to a tag and restored from it.
DSRL_TARGET_OBJECT hTargetFromTag(TAG_OBJECT hTag, void*, uint32_t)
{
    return LOCATION_hRestoreFromTag(hTag);
}

TAG_OBJECT hTagForTarget(TAG_OBJECT hFavorites, DSRL_TARGET_OBJECT hTarget)
{
    return LOCATION_hSaveToTag(hFavorites, hTarget);
}

// Reads the stored pair when its Control row is fresh; FALSE when the time or a query fails.
bool bLoadStored(MOVIE_SERVICE_OBJECT* psService, DATA_SERVICE_OBJECT hService)
{
    uint32_t un32Now = 0;
    if (!bNow(&un32Now))
    {
        return false;
    }
    // Clamped at zero, since an unset clock with a small time would wrap below zero and reject
    // every stored row. With the time at or under the lifetime, any stamp above 0 counts as fresh.
    const uint32_t un32Since = un32Now > MOVIE_SERVICE_LIFETIME ? un32Now - MOVIE_SERVICE_LIFETIME : 0;
    (void)std::snprintf(psService->acSql, sizeof(psService->acSql), kSelectFreshControl,
                        static_cast<unsigned>(un32Since), static_cast<unsigned>(un32Since));
    StoredLoad sLoad = {psService, hService, false};
    if (SQL_bQuery(psService->hDb, psService->acSql, bControlRow, &sLoad) != TRUE)
    {
        return false;
    }
    MOVIE_SERVICE_IMPL_STRUCT* psImpl = psService->psImpl;
    // No fresh control row is a normal start without data, not an error: the sets are reset and
    // the service waits for broadcast units. The pending sets remain idle.
    if (psImpl->psMovies->n16Version == MOVIE_SET_NO_VERSION ||
        psImpl->psTimes->n16Version == MOVIE_SET_NO_VERSION)
    {
        vResetCurrent(psService);
        return true;
    }
    if (SQL_bQuery(psService->hDb, MOVIE_DB_SELECT_MOVIES, bMovieRow, &sLoad) != TRUE || sLoad.bFailed)
    {
        return false;
    }
    // Stale pending sets are not idle, so the first units after a load do not change the stored
    // data in place. They start a new pair even when their version equals the stored one.
    vResetSet(psService->psPendingMovies, MOVIE_SET_STALE);
    if (SQL_bQuery(psService->hDb, MOVIE_DB_SELECT_TIMES, bTimesRow, &sLoad) != TRUE || sLoad.bFailed)
    {
        return false;
    }
    vResetSet(psService->psPendingTimes, MOVIE_SET_STALE);
    vStartExpiry(psService);
    return true;
}

BOOLEAN bReport(DATA_SERVICE_OBJECT hService, uint32_t un32Code)
{
    (void)DATA_bReportError(hService, un32Code);
    return FALSE;
}

} // namespace

// =============================================================================================
// Shared with the result lists
// =============================================================================================

MOVIE_SERVICE_OBJECT* MOVIE_SERVICE_psObject(DATA_SERVICE_OBJECT hService)
{
    // The handle and the service's private structure are the same memory, so the cast is enough
    // once the handle has been checked. Public entry points use this to turn a bad handle into
    // null.
    return DATA_bIsHandleSet(hService) == TRUE && DATA_bIsValidService(hService) == TRUE
               ? static_cast<MOVIE_SERVICE_OBJECT*>(hService)
               : nullptr;
}

THEATER_TIMES_OBJECT MOVIE_SERVICE_hCurrentTimes(MOVIE_SERVICE_OBJECT* psService, uint32_t un32Id)
{
    // Returns a borrowed pointer or null. It is good until the set replaces or frees that
    // theatre's entry, so callers hold the implementation lock while they use it.
    MOVIE_SET_STRUCT* psTimes = psService->psImpl != nullptr ? psService->psImpl->psTimes : nullptr;
    if (psTimes == nullptr || psTimes->hList == nullptr)
    {
        return nullptr;
    }
    MOVIE_THEATER_TIMES_ENTRY_STRUCT sKey = {un32Id, nullptr};
    OSAL_LL_ENTRY_OBJECT hEntry = nullptr;
    if (OSAL_eLinkedListSearch(psTimes->hList, &hEntry, &sKey) != OSAL_SUCCESS)
    {
        return nullptr;
    }
    return static_cast<MOVIE_THEATER_TIMES_ENTRY_STRUCT*>(OSAL_pvLinkedListThis(hEntry))->hTimes;
}

// =============================================================================================
// The look-ups of the protocol and the movie objects
// =============================================================================================

BOOLEAN MOVIE_SERVICE_bResolveRating(DATA_SERVICE_OBJECT hService, uint8_t un8SystemCode,
                                     int32_t n32RatingCode, MOVIE_RATING_STRUCT* psRating)
{
    // These two cases leave *psRating untouched. Every later failure also returns FALSE, but with
    // the structure filled as unknown.
    if (n32RatingCode == MOVIE_RATING_CODE_NONE || psRating == nullptr)
    {
        return FALSE;
    }
    *psRating = MOVIE_RATING_STRUCT{};
    psRating->eSystem = MOVIE_RATING_SYSTEM_UNKNOWN;
    psRating->eRating = MOVIE_RATING_UNKNOWN;
    MOVIE_SERVICE_OBJECT* psService = MOVIE_SERVICE_psObject(hService);
    // The range is checked before the code is narrowed to a byte: 300 would become 44 and could
    // match a different rating.
    if (psService == nullptr || n32RatingCode < 0 || n32RatingCode > UINT8_MAX)
    {
        return FALSE;
    }
    ImplLock oLock(psService->psImpl);
    if (!oLock.bLocked() || psService->psImpl->hRatings == nullptr)
    {
        return FALSE;
    }
    MOVIE_RATINGS_ENTRY_STRUCT sKey = {};
    sKey.un8SystemCode = un8SystemCode;
    sKey.un8RatingCode = static_cast<uint8_t>(n32RatingCode);
    OSAL_LL_ENTRY_OBJECT hEntry = nullptr;
    if (OSAL_eLinkedListSearch(psService->psImpl->hRatings, &hEntry, &sKey) != OSAL_SUCCESS)
    {
        return FALSE;
    }
    const auto* psEntry = static_cast<const MOVIE_RATINGS_ENTRY_STRUCT*>(OSAL_pvLinkedListThis(hEntry));
    psRating->eSystem = psEntry->eSystem;
    // The texts are handed out as the entry's own handles. They stay the property of the ratings
    // list, so the caller must not destroy them, and they end when vFree empties the list.
    psRating->hSystemText = psEntry->hSystemText;
    psRating->eRating = psEntry->eRating;
    psRating->hRatingText = psEntry->hRatingText;
    psRating->un8SystemCode = psEntry->un8SystemCode;
    psRating->un8RatingCode = psEntry->un8RatingCode;
    return TRUE;
}

MOVIE_OBJECT MOVIE_SERVICE_hFindMovie(void* pvImpl, uint32_t un32MovieId)
{
    auto* psImpl = static_cast<MOVIE_SERVICE_IMPL_STRUCT*>(pvImpl);
    // Uses the shared key object, so the caller must hold the implementation lock. An id of 65535
    // becomes -1 in the key, and the compare reads it as 65535 again.
    if (psImpl == nullptr || psImpl->psMovies == nullptr || psImpl->hKey == nullptr ||
        MOVIE_bSetId(psImpl->hKey, static_cast<int16_t>(un32MovieId)) != TRUE)
    {
        return nullptr;
    }
    // The first of equal MVIDs: the search may land on any of them.
    OSAL_LL_ENTRY_OBJECT hEntry = nullptr;
    if (OSAL_eLinkedListSearch(psImpl->psMovies->hList, &hEntry, psImpl->hKey) != OSAL_SUCCESS)
    {
        return nullptr;
    }
    void* pvData = nullptr;
    for (OSAL_LL_ENTRY_OBJECT hPrev = OSAL_hLinkedListPrev(hEntry, &pvData);
         hPrev != nullptr && n16CompareMovie(pvData, psImpl->hKey) == 0;
         hPrev = OSAL_hLinkedListPrev(hPrev, &pvData))
    {
        hEntry = hPrev;
    }
    return OSAL_pvLinkedListThis(hEntry);
}

BOOLEAN MOVIE_SERVICE_bReferencePaths(DATA_SERVICE_OBJECT hService, STRING_OBJECT* phInUse,
                                      STRING_OBJECT* phSpare)
{
    MOVIE_SERVICE_OBJECT* psService = MOVIE_SERVICE_psObject(hService);
    // A FALSE from here leaves both outputs as they were; a later failure sets them to null. On
    // success the caller gets two new strings and has to destroy them.
    if (psService == nullptr || phInUse == nullptr || phSpare == nullptr || DATA_bLock(hService) != TRUE)
    {
        return FALSE;
    }
    *phInUse = nullptr;
    *phSpare = nullptr;
    // The copies are made under the service lock, which vFree takes to release the paths. Before
    // the ready handler has opened a reference database both paths are null and the result is
    // FALSE.
    if (psService->pacRefInUse != nullptr && psService->pacRefSpare != nullptr)
    {
        *phInUse = STRING_hCreate(psService->pacRefInUse, 0);
        *phSpare = STRING_hCreate(psService->pacRefSpare, 0);
    }
    DATA_vUnlock(hService);
    // The result is both strings or none, so a string made alone is destroyed again.
    if (*phInUse == nullptr || *phSpare == nullptr)
    {
        STRING_vDestroy(*phInUse);
        STRING_vDestroy(*phSpare);
        *phInUse = nullptr;
        *phSpare = nullptr;
        return FALSE;
    }
    return TRUE;
}

// =============================================================================================
// The application's table
// =============================================================================================

DATA_SERVICE_OBJECT MOVIE_SERVICE_hStart(const char* pacDevice, uint32_t un32EventMask,
                                         KRAU_CALLBACK tnCallback, void* pvUser,
                                         const DATA_SERVICE_OPTIONS_STRUCT* psOptions)
{
    DATA_SERVICE_SETTINGS_STRUCT sSettings = {};
    if (DATA_bReadServiceOptions(kOptionsAllowed, psOptions, &sSettings) != TRUE)
    {
        return nullptr;
    }
    DATA_REGISTRATION_STRUCT sRecord;
    (void)DATA_hInitRegistration(&sRecord);
    sRecord.pacDeviceName = pacDevice;
    sRecord.pacServiceName = MOVIE_SERVICE_NAME;
    sRecord.un32PrivateSize = sizeof(MOVIE_SERVICE_OBJECT);
    sRecord.tDsi = MOVIES1.un32Dsi;
    sRecord.un32AuBufferSize = MOVIES1.tBufferSize(sSettings.bDefault);
    sRecord.un32EventMask = MOVIE_SERVICE_EVENT_MASK;
    sRecord.vEventCallback = MOVIE_SERVICE_vEventCallback;
    DATA_SERVICE_OBJECT hService = DATA_hCreateService(&sRecord);
    if (hService == nullptr)
    {
        DATA_vFreeServiceOptions(&sSettings);
        return nullptr;
    }
    // The new service's memory is set to empty values before anything can fail, because vFree
    // decides by null pointers what there is to release.
    auto* psService = static_cast<MOVIE_SERVICE_OBJECT*>(hService);
    *psService = MOVIE_SERVICE_OBJECT{};
    psService->bFileDelivery = sSettings.bDefault != 0 ? 1 : 0;
    psService->n16Baseline = -1;
    bool bMade = true;
    if (sSettings.pacRefDbPath != nullptr)
    {
        psService->hRefDirectory = STRING_hCreate(sSettings.pacRefDbPath, 0);
        bMade = psService->hRefDirectory != nullptr;
    }
    // The options are freed only after the directory has been copied into the service's own
    // string.
    DATA_vFreeServiceOptions(&sSettings);
    (void)KRAU_bInitialize(&psService->sCallbacks, hService, 0, un32EventMask, tnCallback, pvUser);
    psService->psPendingMovies = bMade ? psCreateSet(true) : nullptr;
    psService->psPendingTimes = bMade ? psCreateSet(false) : nullptr;
    bMade = psService->psPendingMovies != nullptr && psService->psPendingTimes != nullptr &&
            OSAL_eLinkedListCreate(&psService->hDsrls, MOVIE_SERVICE_DSRLS_NAME, nullptr,
                                   OSAL_LL_OPTION_LINEAR) == OSAL_SUCCESS;
    if (bMade)
    {
        DATA_DSRL_CONFIG_STRUCT sConfig;
        (void)DATA_hInitDsrlConfig(&sConfig);
        sConfig.eListType = MOVIE_SERVICE_DSRL_TYPE;
        // The support object is allocated at the size of the implementation structure, which is
        // what makes the cast of the returned pointer valid. Each result list likewise gets room
        // for its own description.
        sConfig.un32ImplSize = sizeof(MOVIE_SERVICE_IMPL_STRUCT);
        sConfig.un32ListAreaSize = sizeof(MOVIE_DSRL_DESC_STRUCT);
        sConfig.bFavorites = 1;
        sConfig.hTargetFromTag = hTargetFromTag;
        sConfig.hTagForTarget = hTagForTarget;
        sConfig.bDeviceLocation = 1;
        sConfig.n32Distance = MOVIE_SERVICE_DEVICE_MOVE_MILES;
        sConfig.eDistanceUnit = DISTANCE_UNIT_TYPE_MILES;
        psService->psImpl =
            static_cast<MOVIE_SERVICE_IMPL_STRUCT*>(DATA_hCreateDsrlSupport(hService, &sConfig));
        bMade = psService->psImpl != nullptr;
    }
    if (bMade)
    {
        MOVIE_SERVICE_IMPL_STRUCT* psImpl = psService->psImpl;
        psImpl->psMovies = psCreateSet(true);
        psImpl->psTimes = psCreateSet(false);
        psImpl->hKey = MOVIE_hCreateKey(psImpl);
        bMade =
            psImpl->psMovies != nullptr && psImpl->psTimes != nullptr && psImpl->hKey != nullptr &&
            OSAL_eLinkedListCreate(&psImpl->hRatings, MOVIE_SERVICE_RATINGS_LIST_NAME, n16CompareRating,
                                   OSAL_LL_OPTION_LINEAR | OSAL_LL_OPTION_UNIQUE) == OSAL_SUCCESS &&
            OSAL_eLinkedListCreate(&psImpl->hTheaters, MOVIE_SERVICE_THEATERS_NAME,
                                   MOVIE_SERVICE_n16CompareTheater, OSAL_LL_OPTION_LINEAR) == OSAL_SUCCESS;
        // The support is made locked.
        KRAO_vUnlock(psImpl);
    }
    // The service starts last, when all sets and lists exist, since its events go to code that
    // uses them. After a failure the parts are released first, as psService lies in the memory
    // that DATA_vDestroyService gives up.
    if (!bMade || DATA_bStart(hService) != TRUE)
    {
        vFree(psService, hService, true);
        DATA_vDestroyService(hService);
        return nullptr;
    }
    return hService;
}

BOOLEAN MOVIE_SERVICE_bReady(DATA_SERVICE_OBJECT hService)
{
    MOVIE_SERVICE_OBJECT* psService = MOVIE_SERVICE_psObject(hService);
    if (psService == nullptr)
    {
        return FALSE;
    }
    // A failure below returns FALSE without undoing what is already stored in the service; vFree
    // releases it later. Values still held in local variables have to be freed on each exit.
    psService->psTimer = DATA_hCreateTimedEvent(hService, nullptr);
    if (psService->psTimer == nullptr)
    {
        return FALSE;
    }
    const char* pacDirectory =
        psService->hRefDirectory != nullptr ? STRING_pacCStr(psService->hRefDirectory) : nullptr;
    char* pacA = nullptr;
    char* pacB = nullptr;
    if (DATABASEUTILITY_bBuildDBFilePath(pacDirectory, MOVIE_SERVICE_SUBDIRECTORY, MOVIE_SERVICE_REF_DB_NAME,
                                         &pacA) != TRUE ||
        DATABASEUTILITY_bBuildDBFilePath(pacDirectory, MOVIE_SERVICE_SUBDIRECTORY,
                                         MOVIE_SERVICE_REF_DB_B_NAME, &pacB) != TRUE)
    {
        vFreePath(&pacA);
        vFreePath(&pacB);
        return bReport(hService, MOVIE_SERVICE_ERROR_GENERAL);
    }
    const char* pacUsed = nullptr;
    BOOLEAN bBothValid = FALSE;
    DATABASEUTILITY_RESULT_ENUM eResult = {};
    SQL_OBJECT hRef = DATABASEUTILITY_hOpenReferenceDb(
        pacA, pacB, &pacUsed, MOVIE_DB_n16ReferenceVersion, TRUE, &bBothValid, MOVIES_VERSION_WIDTH,
        MOVIE_DB_bCheckVersion, &psService->n16Baseline, &eResult, kOpenReadOnlyUnchecked);
    if (hRef == nullptr)
    {
        vFreePath(&pacA);
        vFreePath(&pacB);
        return bReport(hService, static_cast<uint32_t>(eResult) != 0 ? static_cast<uint32_t>(eResult)
                                                                     : MOVIE_SERVICE_ERROR_GENERAL);
    }
    if (DATA_bLock(hService) != TRUE)
    {
        SQL_vClose(hRef);
        vFreePath(&pacA);
        vFreePath(&pacB);
        return bReport(hService, MOVIE_SERVICE_ERROR_GENERAL);
    }
    psService->hRefDb = hRef;
    // pacUsed is one of the two pointers passed in, so comparing addresses tells which copy was
    // opened. If it is pacB, B is in use and A is the spare. From here the service owns both
    // paths.
    psService->pacRefInUse = pacUsed == pacB ? pacB : pacA;
    psService->pacRefSpare = pacUsed == pacB ? pacA : pacB;
    DATA_vUnlock(hService);
    {
        // The scope ends the lock before the protocol object is made. The ratings are loaded first
        // because stored movies, read further down, may need them to resolve their codes.
        ImplLock oLock(psService->psImpl);
        RatingsLoad sLoad = {psService->psImpl};
        if (!oLock.bLocked() || SQL_bQuery(hRef, MOVIE_DB_SELECT_RATINGS, bRatingRow, &sLoad) != TRUE)
        {
            return bReport(hService, MOVIE_SERVICE_ERROR_RATINGS);
        }
    }
    psService->hProtocol = MOVIES1.hCreate(hService, DATA_hManager(hService), psService->bFileDelivery,
                                           static_cast<uint8_t>(psService->n16Baseline));
    if (psService->hProtocol == nullptr)
    {
        return bReport(hService, MOVIE_SERVICE_ERROR_GENERAL);
    }
    char* pacDb = nullptr;
    if (DATABASEUTILITY_bBuildDBFilePath(nullptr, MOVIE_SERVICE_SUBDIRECTORY, MOVIE_SERVICE_DB_NAME,
                                         &pacDb) != TRUE)
    {
        return bReport(hService, MOVIE_SERVICE_ERROR_GENERAL);
    }
    // A second usable reference copy was just removed: what "movies.db" holds was made for a
    // copy that may no longer be the one in use, so it is made anew.
    if (bBothValid == TRUE)
    {
        (void)OSAL_iRemove(pacDb);
    }
    eResult = {};
    uint16_t un16Dsi = MOVIES_DSI;
    psService->hDb = DATABASEUTILITY_hOpenOrCreate(pacDb, MOVIE_DB_bCreateSchema, &un16Dsi,
                                                   MOVIE_DB_bCheckVersion, nullptr, &eResult);
    vFreePath(&pacDb);
    if (psService->hDb == nullptr)
    {
        return bReport(hService, static_cast<uint32_t>(eResult) != 0 ? static_cast<uint32_t>(eResult)
                                                                     : MOVIE_SERVICE_ERROR_GENERAL);
    }
    psService->psInsertTimes = SQL_hPrepareStatement(psService->hDb, MOVIE_DB_INSERT_TIMES);
    psService->psInsertMovies = SQL_hPrepareStatement(psService->hDb, MOVIE_DB_INSERT_MOVIES);
    psService->psDeleteMovies = SQL_hPrepareStatement(psService->hDb, MOVIE_DB_DELETE_MOVIES);
    if (psService->psInsertTimes == nullptr || psService->psInsertMovies == nullptr ||
        psService->psDeleteMovies == nullptr)
    {
        return bReport(hService, MOVIE_SERVICE_ERROR_GENERAL);
    }
    // The lock is held while the stored pair is read, because the row handlers use the shared key
    // and fill the current sets. If the read breaks off, the reset removes the part already loaded
    // before the error is reported.
    ImplLock oLock(psService->psImpl);
    if (!oLock.bLocked() || !bLoadStored(psService, hService))
    {
        if (oLock.bLocked())
        {
            vResetCurrent(psService);
        }
        return bReport(hService, MOVIE_SERVICE_ERROR_STORED);
    }
    return TRUE;
}

BOOLEAN MOVIE_SERVICE_bError(DATA_SERVICE_OBJECT hService)
{
    MOVIE_SERVICE_OBJECT* psService = MOVIE_SERVICE_psObject(hService);
    // Stopping the timer keeps an expiry from running in the error state. The databases and sets
    // stay until the service stops.
    if (psService != nullptr)
    {
        (void)DATA_bStopTimer(psService->psTimer);
    }
    return TRUE;
}

void MOVIE_SERVICE_vEventCallback(DATA_MANAGER_STRUCT* psManager, uint32_t un32Event, void* pvData, void*)
{
    DATA_SERVICE_OBJECT hService = DATA_hService(psManager);
    MOVIE_SERVICE_OBJECT* psService = MOVIE_SERVICE_psObject(hService);
    if (psService == nullptr)
    {
        return;
    }
    uint32_t un32Events = 0;
    switch (un32Event)
    {
    case DATA_EVENT_STATE:
    {
        const auto* psChange = static_cast<const DATA_STATE_CHANGE_STRUCT*>(pvData);
        // The handlers in ksHandlers run inside this call, so the databases are opened or the
        // timer stopped before the application hears of the new state. A change that is not
        // handled sets no event.
        if (psChange == nullptr || DATA_bHandleStateChange(hService, psChange, &ksHandlers, hService) != TRUE)
        {
            break;
        }
        if (psChange->un32New == DATA_STATE_STOPPED)
        {
            // The application is told after the release but while the callbacks still exist. The
            // return skips the shared vNotify at the end, which would otherwise use callbacks that
            // have just been destroyed.
            vFree(psService, hService, false);
            vNotify(psService, MOVIE_SERVICE_APP_EVENT_STATE);
            (void)KRAU_un32SuppressEvents(&psService->sCallbacks, MOVIE_SERVICE_APP_EVENTS_SUPPRESSED);
            KRAU_vDestroy(&psService->sCallbacks);
            return;
        }
        un32Events = MOVIE_SERVICE_APP_EVENT_STATE;
        break;
    }
    case DATA_EVENT_PAYLOAD:
        vAccessUnit(psService, hService, static_cast<OSAL_BUFFER_OBJECT>(pvData));
        break;
    case DATA_EVENT_TIMER:
        vExpire(psService);
        break;
    case DATA_EVENT_DSRL:
        if (pvData != nullptr)
        {
            ImplLock oLock(psService->psImpl);
            if (oLock.bLocked())
            {
                MOVIE_SERVICE_vListEvent(psService, static_cast<DSRL_TARGET_ARGS_STRUCT*>(pvData));
                // Runs after the list event, under the same lock, so theatres are swept against
                // the lists as that event left them.
                MOVIE_SERVICE_vSweepTheaters(psService);
            }
        }
        break;
    default:
        break;
    }
    vNotify(psService, un32Events);
}

KRA_RETURN_CODE_ENUM MOVIE_SERVICE_eIterateMovies(DATA_SERVICE_OBJECT hService,
                                                  MOVIE_SERVICE_MOVIE_ITERATOR tnFunction, void* pvArg)
{
    MOVIE_SERVICE_OBJECT* psService = MOVIE_SERVICE_psObject(hService);
    if (psService == nullptr || tnFunction == nullptr)
    {
        return KRA_RETURN_CODE_INVALID_INPUT;
    }
    // The application runs with the lock held, so the movies cannot change under it.
    ImplLock oLock(psService->psImpl);
    if (!oLock.bLocked())
    {
        return KRA_RETURN_CODE_ERROR;
    }
    const MOVIE_SET_STRUCT* psMovies = psService->psImpl->psMovies;
    // Sets that were never filled, have expired or whose commit stopped early are not active and
    // give NOTHING_THERE. An active set with an empty list gives ERROR instead, so callers can
    // tell the two apart.
    if (psMovies->eState != MOVIE_SET_ACTIVE)
    {
        return KRA_RETURN_CODE_NOTHING_THERE;
    }
    void* pvData = nullptr;
    OSAL_LL_ENTRY_OBJECT hEntry = OSAL_hLinkedListFirst(psMovies->hList, &pvData);
    if (hEntry == nullptr)
    {
        return KRA_RETURN_CODE_ERROR;
    }
    for (; hEntry != nullptr; hEntry = OSAL_hLinkedListNext(hEntry, &pvData))
    {
        // Any answer but TRUE ends the walk early, and the result is still success. The function
        // must not keep the movie after it returns without a hold of its own, since a later unit
        // may replace it.
        if (tnFunction(pvData, pvArg) != TRUE)
        {
            break;
        }
    }
    return KRA_RETURN_CODE_SUCCESS;
}

uint32_t MOVIE_SERVICE_eCheckReferenceDbs(const char* pacDirectory, int32_t* pn32OtherVersion,
                                          int32_t* pn32UsedVersion)
{
    if (pn32OtherVersion == nullptr)
    {
        return kCheckNoOutput;
    }
    char* pacA = nullptr;
    char* pacB = nullptr;
    // This result stands when either path cannot be built. The second path is not tried if the
    // first fails, and both frees below accept a null path.
    uint32_t eResult = DATABASEUTILITY_RESULT_NO_PATH;
    if (DATABASEUTILITY_bBuildDBFilePath(pacDirectory, MOVIE_SERVICE_SUBDIRECTORY, MOVIE_SERVICE_REF_DB_NAME,
                                         &pacA) == TRUE &&
        DATABASEUTILITY_bBuildDBFilePath(pacDirectory, MOVIE_SERVICE_SUBDIRECTORY,
                                         MOVIE_SERVICE_REF_DB_B_NAME, &pacB) == TRUE)
    {
        eResult = DATABASEUTILITY_eCheckReferenceDbs(pacA, pacB, MOVIE_DB_n16ReferenceVersion,
                                                     MOVIES_VERSION_WIDTH, pn32OtherVersion, pn32UsedVersion);
    }
    vFreePath(&pacA);
    vFreePath(&pacB);
    return eResult;
}

// The entries are matched by position, so their order must follow the members of the interface
// structure. The ready and error handlers are offered here as well as through ksHandlers.
const MOVIE_SERVICE_INTERFACE_STRUCT MOVIE_SERVICE = {MOVIE_SERVICE_bReady,
                                                      DATA_bTrue,
                                                      MOVIE_SERVICE_bError,
                                                      MOVIE_SERVICE_hStart,
                                                      DATA_bRemoveService,
                                                      DATA_eServiceState,
                                                      DATA_eServiceErrorCode,
                                                      MOVIE_SERVICE_eIterateMovies,
                                                      MOVIE_SERVICE_eCheckReferenceDbs};
