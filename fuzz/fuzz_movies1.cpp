// Fuzz target: the movie protocol and the movie rows read back. The first input byte picks what
// the rest is:
// - 0: access units, each a length byte and that many bytes, given a correct trailing CRC so the
//   description and show-time parsers are reached; every movie and theatre is taken out of them;
// - 1: a theatre-database update file, applied part by part to a spare copy of a small reference
//   database;
// - 2: a ShowTimes blob (after a movie-count byte) and a Ratings blob (after a count byte) read
//   back as "movies.db" rows.
// A started movie service answers the look-ups: its ratings list (every code pair of systems 0-4
// up to code 6), the even MVIDs in its current movie set, the states of the theatres a list finds
// (2, 6 and 32) and its reference copies as the update's paths. Every show time read must fit its
// movie, and after each round no named block is left.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>
#include <zlib.h>

#include "core/kra.h"
#include "core/kra_event.h"
#include "core/kra_object.h"
#include "core/kra_string.h"
#include "core/locid.h"
#include "data/dsm_service.h"
#include "data/dsrl.h"
#include "data/sql.h"
#include "dataservices/movies/movie.h"
#include "dataservices/movies/movie_db.h"
#include "dataservices/movies/movie_service.h"
#include "dataservices/movies/movies1.h"
#include "dataservices/movies/theater.h"
#include "fuzz_support.h"
#include "osal/osal.h"
#include "osal/osal_buffer.h"
#include "osal/osal_file.h"
#include "osal/osal_time.h"
#include "osal/test_task_support.h"

namespace
{

constexpr uint32_t BLOCK_BYTES = 64;
constexpr uint32_t BLOCKS = 1024;
constexpr size_t MAX_RECORDS = 64;    // movies or theatres taken from one unit
constexpr uint32_t MAX_CALLS = 200;   // update calls for one file
constexpr uint8_t RATING_SYSTEMS = 5; // system codes the reference copy's ratings list knows
constexpr uint8_t RATING_CODES = 7;   // rating codes it knows per system
constexpr int16_t MOVIE_IDS = 256;    // MVIDs a show-time unit can name
constexpr uint32_t kNow = 1700000000; // the time of day the service runs at

OSAL_BLOCK_POOL_OBJECT ghPool = nullptr;
std::string gsDir;
std::string gsSpare;                     // the service's other reference copy, which updates build
int giClient = 0;                        // the payload-only file-delivery client's handle
DATA_SERVICE_OBJECT ghService = nullptr; // the started movie service
KRA_OBJECT ghImpl = nullptr;             // its implementation object, parent of show times
uint32_t gun32ImplChildren = 0;          // the implementation object's own children
const uint32_t kTheaters[] = {(2u << 16) | 7, 393217, (32u << 16) | 1}; // one theatre per wanted state

const char* const kReference[] = {
    "create table Timestamp ( type int, modtime int );",
    "insert into Timestamp values ( 0, 1700000000 );",
    "create table Version ( SchemaVer int, DSI int, Baseline int );",
    "insert into Version values ( 8, 610, 4 );",
    "create table Theaters ( ID int primary key, Name text, State int, Address text, City text, Zip text, "
    "Phone "
    "text, Amenities int, Lat int, Lon int );",
    ("insert into Theaters values ( 393217, 'Mile High', 6, '1 Colfax', 'Denver', '80202', '', 5, 166723584, "
     "-440401920 );"),
    ("insert into Theaters values ( 131079, 'Desert', 2, '4 Main', 'Phoenix', '85001', '', 0, 140509184, "
     "-468713472 );"),
    ("insert into Theaters values ( 2097153, 'Harbor', 32, '10 Water', 'Brooklyn', '11201', '', 1, "
     "169869312, "
     "-309329920 );"),
    "create virtual table Theaters_rtree using rtree_i32 ( ID, minLat, maxLat, minLon, maxLon );",
    "insert into Theaters_rtree values ( 393217, 166723522, 166723646, -440401982, -440401858 );",
    "insert into Theaters_rtree values ( 131079, 140509122, 140509246, -468713534, -468713410 );",
    "insert into Theaters_rtree values ( 2097153, 169869250, 169869374, -309329982, -309329858 );",
    "create table Ratings ( SystemCode int, SystemText text, RatingCode int, RatingText text );"};

RFDINT_CLIENT_OBJECT hCreateClient(uint8_t, uint16_t, uint32_t, RFDINT_UPDATE_CALLBACK,
                                   const RFDINT_CALLBACKS_STRUCT*, void*)
{
    return &giClient;
}
BOOLEAN bPutPayload(RFDINT_CLIENT_OBJECT, OSAL_BUFFER_OBJECT hPayload)
{
    (void)OSAL_eBufferFree(hPayload);
    return TRUE;
}
BOOLEAN bSetProgressIndex(RFDINT_CLIENT_OBJECT hClient, uint32_t)
{
    FUZZ_CHECK(hClient == &giClient);
    return TRUE;
}
void vDestroyClient(RFDINT_CLIENT_OBJECT) {}

// The private directory goes with the process.
void vRemoveDir()
{
    std::error_code sError;
    std::filesystem::remove_all(gsDir, sError);
}

// The service started without a file-delivery client of its own and made READY as the manager
// does once the module is there; a list of one target per theatre makes their states wanted, and
// the even MVIDs go into the current movie set.
bool bStartService(KRA_OBJECT hOwner)
{
    // The stored pair's age is measured against the time of day.
    if (OSAL_eTimeSet(kNow) != OSAL_SUCCESS)
    {
        return false;
    }
    const DATA_SERVICE_OPTIONS_STRUCT sOptions = {DATA_OPTION_NO_DEFAULT, nullptr, 0};
    ghService = MOVIE_SERVICE.hStart("srh:", 0x7, nullptr, nullptr, &sOptions);
    if (ghService == nullptr)
    {
        return false;
    }
    // READY only once the manager took the start over: a synchronous request behind it returns
    // after it was handled.
    DATA_REQUEST_STRUCT* psRequest = nullptr;
    KRAE_EVENT_STRUCT* psBarrier = DATA_hAllocateRequest(DATA_REQ_STOP_TIMER, DATA_hManager(ghService),
                                                         KRAE_ALLOC_FLAG_SYNC, &psRequest);
    if (psBarrier == nullptr || KRAE_bPostEvent(psBarrier) != TRUE || DATA_bLock(ghService) != TRUE)
    {
        return false;
    }
    DATA_vNotifyState(DATA_hManager(ghService), DATA_STATE_READY, DATA_ERROR_NONE);
    DATA_vUnlock(ghService);
    if (!kernel_test::bWaitFor([] { return MOVIE_SERVICE.eState(ghService) == DATA_STATE_READY; }))
    {
        return false;
    }
    std::vector<DSRL_TARGET_OBJECT> ahTargets;
    for (uint32_t un32Id : kTheaters)
    {
        LOCID_OBJECT hLocId = LOCID_hCreateTyped(un32Id, LOCID_TYPE_THEATER, nullptr);
        ahTargets.push_back(LOCATION_hCreateInternal(nullptr, hLocId, 0, 0, 0, 0, nullptr, nullptr, 0));
    }
    DSRL_OBJECT hList = DSRL.hCreate(ghService, ahTargets.data(), static_cast<uint32_t>(ahTargets.size()), 10,
                                     nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    for (DSRL_TARGET_OBJECT hTarget : ahTargets)
    {
        LOCATION_vDestroy(static_cast<LOCATION_OBJECT>(hTarget));
    }
    if (hList == nullptr ||
        !kernel_test::bWaitFor([hList] { return DSRL_eState(hList) == DSRL_STATE_READY; }))
    {
        return false;
    }
    MOVIE_SERVICE_IMPL_STRUCT* psImpl = MOVIE_SERVICE_psObject(ghService)->psImpl;
    ghImpl = psImpl;
    if (KRAO_bLock(psImpl, KRAO_LOCK_WAIT_FOREVER) != TRUE)
    {
        return false;
    }
    bool bOk = true;
    for (int16_t n16Id = 0; n16Id < MOVIE_IDS; n16Id += 2)
    {
        STRING_OBJECT ahNone[MOVIE_LANGUAGES] = {};
        MOVIE_OBJECT hMovie = MOVIE_hCreate(hOwner, n16Id, ahNone, 90, nullptr, ahNone, 0, nullptr);
        OSAL_LL_ENTRY_OBJECT hEntry = nullptr;
        bOk = bOk && hMovie != nullptr &&
              OSAL_eLinkedListAdd(psImpl->psMovies->hList, &hEntry, hMovie) == OSAL_SUCCESS;
    }
    KRAO_vUnlock(psImpl);
    gun32ImplChildren = KRAO_un32ChildCount(ghImpl);
    for (uint32_t un32Id : kTheaters)
    {
        bOk = bOk && MOVIE_SERVICE_bIsStateWanted(ghService, static_cast<uint8_t>(un32Id >> 16)) == TRUE;
    }
    return bOk && MOVIE_SERVICE_bIsStateWanted(ghService, 3) == FALSE;
}

bool bSetUp()
{
    char acDir[] = "/tmp/fuzz_movies1.XXXXXX";
    if (!kernel_test::bOsalStart() || mkdtemp(acDir) == nullptr ||
        OSAL_eBlockPoolCreate(&ghPool, "fuzz_movies1", BLOCK_BYTES, BLOCKS, 0) != OSAL_SUCCESS)
    {
        return false;
    }
    gsDir = acDir;
    (void)std::atexit(vRemoveDir);
    const std::string sData = gsDir + "/data";
    std::error_code sError;
    std::filesystem::create_directories(sData + "/" + MOVIE_SERVICE_SUBDIRECTORY, sError);
    const std::string sInUse = sData + "/" + MOVIE_SERVICE_SUBDIRECTORY + "/" + MOVIE_SERVICE_REF_DB_NAME;
    gsSpare = sData + "/" + MOVIE_SERVICE_SUBDIRECTORY + "/" + MOVIE_SERVICE_REF_DB_B_NAME;
    SQL_OBJECT hSql = SQL_hOpen(sInUse.c_str(), SQL_OPEN_CREATE, nullptr);
    bool bOk = hSql != nullptr;
    for (const char* pacStatement : kReference)
    {
        bOk = bOk && SQL_bExecuteCommand(hSql, pacStatement) == TRUE;
    }
    for (uint8_t un8System = 0; un8System < RATING_SYSTEMS; ++un8System)
    {
        for (uint8_t un8Code = 0; un8Code < RATING_CODES; ++un8Code)
        {
            const std::string sRow = "insert into Ratings values ( " + std::to_string(un8System) + ", 'S', " +
                                     std::to_string(un8Code) + ", 'R" + std::to_string(un8Code) + "' );";
            bOk = bOk && SQL_bExecuteCommand(hSql, sRow.c_str()) == TRUE;
        }
    }
    SQL_vClose(hSql);
    if (!bOk || KRA_eInitialize(sData.c_str(), nullptr, nullptr, nullptr) != KRA_RETURN_CODE_SUCCESS)
    {
        return false;
    }
    // Update files are handed to the protocol directly; the file-delivery interface only takes
    // the payloads of file-delivery units.
    static const DATASERVICES_RFD_STRUCT sRfd = {hCreateClient, bPutPayload, bSetProgressIndex,
                                                 vDestroyClient};
    DATASERVICES_vSetRfd(&sRfd);
    static KRA_OBJECT hOwner = KRAO_hCreate("fuzz_movies1:current", 8, nullptr, 0);
    return hOwner != nullptr && bStartService(hOwner);
}

OSAL_BUFFER_OBJECT hUnitWithCrc(const uint8_t* pun8Data, size_t tLength)
{
    OSAL_BUFFER_OBJECT hAu = OSAL_hBufferAllocate(ghPool, FALSE, FALSE, 0);
    FUZZ_CHECK(hAu != nullptr);
    const uLong ulCrc = crc32(0L, pun8Data, static_cast<uInt>(tLength));
    const uint8_t aun8Crc[4] = {static_cast<uint8_t>(ulCrc >> 24), static_cast<uint8_t>(ulCrc >> 16),
                                static_cast<uint8_t>(ulCrc >> 8), static_cast<uint8_t>(ulCrc)};
    FUZZ_CHECK(OSAL_tBufferWriteTail(hAu, pun8Data, tLength, FALSE) == tLength);
    FUZZ_CHECK(OSAL_tBufferWriteTail(hAu, aun8Crc, sizeof(aun8Crc), FALSE) == sizeof(aun8Crc));
    return hAu;
}

struct TimesSeen
{
    uint32_t un32Initial; // the theatre's initial time
    uint32_t un32Times;   // show times of the current movie
};

// Every show time of every movie lies within 65535 offsets of the initial time, and no movie has
// more than 31.
void vCheckTimes(THEATER_TIMES_OBJECT hTimes, KRA_OBJECT hParent)
{
    THEATER_ROW_STRUCT sRow = {};
    sRow.un32Id = THEATER_TIMES_un32Id(hTimes);
    DE_OBJECT hTheater = THEATER_hCreate(hParent, &sRow, 0);
    FUZZ_CHECK(hTheater != nullptr);
    FUZZ_CHECK(THEATER_bSetTimes(hTheater, hTimes, nullptr) == TRUE);
    TimesSeen sSeen = {THEATER_TIMES_un32InitialTime(hTimes), 0};
    const KRA_RETURN_CODE_ENUM eWalk = THEATER.eIterateMovies(
        hTheater,
        [](DE_OBJECT hT, MOVIE_OBJECT hMovie, void* pv) -> BOOLEAN
        {
            auto* ps = static_cast<TimesSeen*>(pv);
            // Only a movie of the current set, found by its MVID.
            FUZZ_CHECK(MOVIE_bIsValid(hMovie) == TRUE && MOVIE.tId(hMovie) % 2 == 0);
            ps->un32Times = 0;
            const KRA_RETURN_CODE_ENUM eTimes = THEATER.eIterateShowTimes(
                hT,
                [](DE_OBJECT, MOVIE_OBJECT, uint32_t un32Time, void* pvSeen) -> BOOLEAN
                {
                    auto* psSeen = static_cast<TimesSeen*>(pvSeen);
                    FUZZ_CHECK(un32Time >= psSeen->un32Initial);
                    FUZZ_CHECK(uint64_t{un32Time} - psSeen->un32Initial <= uint64_t{UINT16_MAX} * 300);
                    ++psSeen->un32Times;
                    return TRUE;
                },
                pv);
            FUZZ_CHECK(eTimes == KRA_RETURN_CODE_SUCCESS || eTimes == KRA_RETURN_CODE_NOTHING_THERE);
            FUZZ_CHECK(ps->un32Times <= THEATER_TIMES_MAX_SHOW_TIMES);
            return TRUE;
        },
        &sSeen);
    FUZZ_CHECK(eWalk == KRA_RETURN_CODE_SUCCESS || eWalk == KRA_RETURN_CODE_NOTHING_THERE);
    THEATER_vDestroy(hTheater);
}

void vUnits(MOVIES1_OBJECT hProtocol, KRA_OBJECT hParent, const uint8_t* pun8Data, size_t tSize)
{
    THEATER_TIMES_OBJECT hTimes = nullptr;
    size_t tAt = 0;
    while (tAt < tSize)
    {
        const uint8_t un8Length = pun8Data[tAt++];
        const size_t tLength = std::min<size_t>(un8Length, tSize - tAt);
        OSAL_BUFFER_OBJECT hAu = hUnitWithCrc(pun8Data + tAt, tLength);
        tAt += tLength;
        uint8_t un8Version = 0;
        const uint32_t eResult = MOVIES1.eParseHeader(hProtocol, hAu, &un8Version);
        FUZZ_CHECK(eResult <= MOVIES1_UNIT_REJECTED);
        if (eResult == MOVIES1_UNIT_DELIVERY)
        {
            continue;
        }
        if (eResult == MOVIES1_UNIT_DESCRIPTION)
        {
            FUZZ_CHECK(un8Version < 16);
            uint8_t bMore = 1;
            for (size_t i = 0; bMore != 0 && i < MAX_RECORDS; ++i)
            {
                MOVIE_OBJECT hMovie = MOVIES1.hParseMovie(hProtocol, hParent, hAu, &bMore);
                if (hMovie == nullptr)
                {
                    break;
                }
                FUZZ_CHECK(MOVIE.un8RunTime(hMovie) >= 60 && MOVIE.un8RunTime(hMovie) <= 215);
                MOVIE_vDestroy(hMovie);
            }
            uint8_t bComplete = 0;
            FUZZ_CHECK(MOVIES1.bDescComplete(hProtocol, &bComplete) == TRUE);
        }
        else if (eResult == MOVIES1_UNIT_TIMES)
        {
            uint8_t bMore = 1;
            for (size_t i = 0; bMore != 0 && i < MAX_RECORDS; ++i)
            {
                uint32_t un32Id = 0;
                if (MOVIES1.bParseTheaterTimes(hProtocol, ghImpl, hAu, &hTimes, &un32Id, &bMore) != TRUE)
                {
                    break;
                }
                FUZZ_CHECK(THEATER_TIMES_un32Id(hTimes) == un32Id);
                vCheckTimes(hTimes, hParent);
            }
            uint8_t bComplete = 0;
            FUZZ_CHECK(MOVIES1.bTimesComplete(hProtocol, &bComplete) == TRUE);
        }
        (void)OSAL_eBufferFree(hAu);
    }
    THEATER_TIMES_vDestroy(hTimes);
}

void vUpdateFile(MOVIES1_OBJECT hProtocol, const uint8_t* pun8Data, size_t tSize)
{
    const std::string sFile = gsDir + "/update.bin";
    std::FILE* psFile = std::fopen(sFile.c_str(), "wb");
    FUZZ_CHECK(psFile != nullptr);
    FUZZ_CHECK(std::fwrite(pun8Data, 1, tSize, psFile) == tSize);
    std::fclose(psFile);
    OSAL_FILE_OBJECT hFile = OSAL_hFopen(sFile.c_str(), "rb");
    FUZZ_CHECK(hFile != nullptr);
    void* pvArg = MOVIES1_pvUpdateArgument(hProtocol);
    const uint32_t un32Progress = tSize > 0 ? pun8Data[0] % 3 : 0;
    uint32_t eResult =
        MOVIES1_eTheaterDbUpdate(&giClient, RFDINT_UPDATE_STATE_START, hFile, 5, un32Progress, pvArg);
    for (uint32_t i = 0; eResult == RFDINT_UPDATE_RESULT_MORE && i < MAX_CALLS; ++i)
    {
        eResult =
            MOVIES1_eTheaterDbUpdate(&giClient, RFDINT_UPDATE_STATE_CONTINUE, hFile, 5, un32Progress, pvArg);
    }
    FUZZ_CHECK(eResult <= RFDINT_UPDATE_RESULT_FAILED);
    FUZZ_CHECK(MOVIES1_eTheaterDbUpdate(&giClient, RFDINT_UPDATE_STATE_END, hFile, 5, 0, pvArg) ==
               RFDINT_UPDATE_RESULT_MORE);
    (void)OSAL_iFclose(hFile);
    if (eResult == RFDINT_UPDATE_RESULT_DONE)
    {
        // A finished copy has its version and passes the full checks.
        SQL_OBJECT hSql = SQL_hOpen(gsSpare.c_str(), 0, nullptr); // the service's other copy
        FUZZ_CHECK(hSql != nullptr);
        FUZZ_CHECK(MOVIE_DB_n16ReferenceVersion(hSql) == 5);
        SQL_vClose(hSql);
    }
}

void vBlobs(KRA_OBJECT hParent, const uint8_t* pun8Data, size_t tSize)
{
    if (tSize < 2)
    {
        return;
    }
    const size_t tHalf = (tSize - 2) / 2;
    THEATER_TIMES_ROW_STRUCT sRow = {7, 1700000000, pun8Data[0], static_cast<uint32_t>(tHalf / 2),
                                     pun8Data + 2};
    THEATER_TIMES_OBJECT hTimes = THEATER_TIMES_hCreateFromRow(ghService, ghImpl, &sRow);
    if (hTimes != nullptr)
    {
        FUZZ_CHECK(THEATER_TIMES_un8NumMovies(hTimes) == pun8Data[0]);
        vCheckTimes(hTimes, hParent);
        THEATER_TIMES_vDestroy(hTimes);
    }
    SQL_COLUMN_STRUCT asColumns[MOVIE_DB_MOVIES_COLUMNS] = {};
    for (SQL_COLUMN_STRUCT& rCell : asColumns)
    {
        rCell.eType = SQL_COLUMN_NULL;
    }
    asColumns[0].eType = SQL_COLUMN_INTEGER;
    asColumns[0].n64Value = 3;
    asColumns[1].eType = SQL_COLUMN_TEXT;
    asColumns[1].uValue.pacText = "Name";
    asColumns[9].eType = SQL_COLUMN_INTEGER;
    asColumns[9].n64Value = static_cast<int8_t>(pun8Data[1]);
    asColumns[10].eType = SQL_COLUMN_BLOB;
    asColumns[10].uValue.pvBlob = pun8Data + 2 + tHalf;
    asColumns[10].tLength = tSize - 2 - tHalf;
    uint8_t aun8Buffer[MOVIE_DB_RATINGS_BUFFER_BYTES];
    MOVIE_OBJECT hMovie =
        MOVIE_DB_hReadMovieRow(ghService, hParent, asColumns, MOVIE_DB_MOVIES_COLUMNS, aun8Buffer);
    if (hMovie != nullptr)
    {
        uint8_t asRatings[MOVIE_DB_RATINGS_BUFFER_BYTES];
        size_t tCount = MOVIE_MAX_RATINGS;
        STRING_OBJECT* pahNames = nullptr;
        STRING_OBJECT* pahSynopses = nullptr;
        FUZZ_CHECK(MOVIE_bGetRatings(hMovie, &pahNames, &pahSynopses, &tCount, asRatings) == TRUE);
        FUZZ_CHECK(tCount <= MOVIE_MAX_RATINGS);
        FUZZ_CHECK(tCount == 0 || tCount * MOVIE_RATING_BLOB_BYTES == asColumns[10].tLength);
        MOVIE_vDestroy(hMovie);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pun8Data, size_t tSize)
{
    static const bool bReady = bSetUp();
    FUZZ_CHECK(bReady);
    auto fRound = [](const std::string& sInput)
    {
        KRA_OBJECT hParent = KRAO_hCreate("fuzz_movies1", 8, nullptr, 0);
        FUZZ_CHECK(hParent != nullptr);
        const auto* pun8 = reinterpret_cast<const uint8_t*>(sInput.data());
        const uint8_t un8Mode = sInput.empty() ? 0 : pun8[0] % 3;
        MOVIES1_OBJECT hProtocol = MOVIES1.hCreate(ghService, hParent, un8Mode == 1 ? 1 : 0, 4);
        FUZZ_CHECK(hProtocol != nullptr);
        const uint8_t* pun8Rest = sInput.empty() ? pun8 : pun8 + 1;
        const size_t tRest = sInput.empty() ? 0 : sInput.size() - 1;
        switch (un8Mode)
        {
        case 0:
            vUnits(hProtocol, hParent, pun8Rest, tRest);
            break;
        case 1:
            vUpdateFile(hProtocol, pun8Rest, tRest);
            break;
        default:
            vBlobs(hParent, pun8Rest, tRest);
            break;
        }
        MOVIES1.vDestroy(hProtocol);
        FUZZ_CHECK(KRAO_un32ChildCount(hParent) == 0);
        FUZZ_CHECK(KRAO_un32ChildCount(ghImpl) == gun32ImplChildren);
        KRAO_vDestroy(hParent);
    };
    return FUZZ_iRoundWithinBaseline(fRound, pun8Data, tSize);
}
