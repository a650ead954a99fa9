// Fuzz target: the movie protocol and the movie rows read back. The first input byte picks what
// the rest is:
// - 0: access units, each a length byte and that many bytes, given a correct trailing CRC so the
//   description and show-time parsers are reached; every movie and theatre is taken out of them;
// - 1: a theatre-database update file, applied part by part to a spare copy of a small reference
//   database;
// - 2: a ShowTimes blob (after a movie-count byte) and a Ratings blob (after a count byte) read
//   back as "movies.db" rows.
// Stand-ins answer the movie service's look-ups. Every show time read must fit its movie, and
// after each round no named block is left.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <zlib.h>

#include "core/kra_object.h"
#include "core/kra_string.h"
#include "data/sql.h"
#include "dataservices/movies/movie.h"
#include "dataservices/movies/movie_db.h"
#include "dataservices/movies/movies1.h"
#include "dataservices/movies/theater.h"
#include "fuzz_support.h"
#include "osal/osal.h"
#include "osal/osal_buffer.h"
#include "osal/osal_file.h"
#include "osal/test_task_support.h"

namespace
{

constexpr uint32_t BLOCK_BYTES = 64;
constexpr uint32_t BLOCKS = 1024;
constexpr size_t MAX_RECORDS = 64;    // movies or theatres taken from one unit
constexpr uint32_t MAX_CALLS = 200;   // update calls for one file
constexpr uint8_t RATING_SYSTEMS = 5; // system codes the stand-in ratings list knows
constexpr uint8_t RATING_CODES = 7;   // rating codes it knows per system

OSAL_BLOCK_POOL_OBJECT ghPool = nullptr;
std::string gsDir;
std::string gsInUse;
std::string gsSpare;
int giClient = 0;               // the stand-in file-delivery client's handle
MOVIE_OBJECT ghMovie = nullptr; // the description every movie of a theatre finds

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
    "create virtual table Theaters_rtree using rtree_i32 ( ID, minLat, maxLat, minLon, maxLon );",
    "insert into Theaters_rtree values ( 393217, 166723522, 166723646, -440401982, -440401858 );",
    "create table Ratings ( SystemCode int, SystemText text, RatingCode int, RatingText text );",
    "insert into Ratings values ( 0, 'MPAA', 3, 'R' );"};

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
    for (const std::string& sFile : {gsInUse, gsSpare, gsSpare + "-journal", gsDir + "/update.bin"})
    {
        (void)std::remove(sFile.c_str());
    }
    (void)rmdir(gsDir.c_str());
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
    gsInUse = gsDir + "/movies_ref.db";
    gsSpare = gsDir + "/movies_ref.b.db";
    SQL_OBJECT hSql = SQL_hOpen(gsInUse.c_str(), SQL_OPEN_CREATE, nullptr);
    bool bOk = hSql != nullptr;
    for (const char* pacStatement : kReference)
    {
        bOk = bOk && SQL_bExecuteCommand(hSql, pacStatement) == TRUE;
    }
    SQL_vClose(hSql);
    static const DATASERVICES_RFD_STRUCT sRfd = {hCreateClient, bPutPayload, bSetProgressIndex,
                                                 vDestroyClient, nullptr};
    DATASERVICES_vSetRfd(&sRfd);
    return bOk;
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
            FUZZ_CHECK(hMovie == ghMovie);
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
                if (MOVIES1.bParseTheaterTimes(hProtocol, hParent, hAu, &hTimes, &un32Id, &bMore) != TRUE)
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
        SQL_OBJECT hSql = SQL_hOpen(gsSpare.c_str(), 0, nullptr);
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
    THEATER_TIMES_OBJECT hTimes = THEATER_TIMES_hCreateFromRow(nullptr, hParent, &sRow);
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
        MOVIE_DB_hReadMovieRow(nullptr, hParent, asColumns, MOVIE_DB_MOVIES_COLUMNS, aun8Buffer);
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

// The movie service's look-ups, answered by stand-ins.
BOOLEAN MOVIE_SERVICE_bResolveRating(DATA_SERVICE_OBJECT, uint8_t un8SystemCode, int32_t n32RatingCode,
                                     MOVIE_RATING_STRUCT* psRating)
{
    if (n32RatingCode == MOVIE_RATING_CODE_NONE || psRating == nullptr)
    {
        return FALSE;
    }
    *psRating = {};
    const bool bKnown = un8SystemCode < RATING_SYSTEMS && n32RatingCode >= 0 && n32RatingCode < RATING_CODES;
    MOVIE_DB_vRatingEnums(bKnown ? un8SystemCode : -1, n32RatingCode, &psRating->eSystem, &psRating->eRating);
    psRating->un8SystemCode = un8SystemCode;
    psRating->un8RatingCode = static_cast<uint8_t>(n32RatingCode);
    return bKnown ? TRUE : FALSE;
}

MOVIE_OBJECT MOVIE_SERVICE_hFindMovie(void*, uint32_t)
{
    return ghMovie;
}

BOOLEAN MOVIE_SERVICE_bIsStateWanted(DATA_SERVICE_OBJECT, uint8_t un8StateId)
{
    return un8StateId % 2 == 0 ? TRUE : FALSE;
}

BOOLEAN MOVIE_SERVICE_bReferencePaths(DATA_SERVICE_OBJECT, STRING_OBJECT* phInUse, STRING_OBJECT* phSpare)
{
    *phInUse = STRING_hCreate(gsInUse.c_str(), 0);
    *phSpare = STRING_hCreate(gsSpare.c_str(), 0);
    return TRUE;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pun8Data, size_t tSize)
{
    static const bool bReady = bSetUp();
    FUZZ_CHECK(bReady);
    auto fRound = [](const std::string& sInput)
    {
        KRA_OBJECT hParent = KRAO_hCreate("fuzz_movies1", 8, nullptr, 0);
        FUZZ_CHECK(hParent != nullptr);
        ghMovie = MOVIE_hCreateKey(hParent);
        FUZZ_CHECK(ghMovie != nullptr);
        const auto* pun8 = reinterpret_cast<const uint8_t*>(sInput.data());
        const uint8_t un8Mode = sInput.empty() ? 0 : pun8[0] % 3;
        MOVIES1_OBJECT hProtocol = MOVIES1.hCreate(nullptr, hParent, un8Mode == 1 ? 1 : 0, 4);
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
        MOVIE_vDestroy(ghMovie);
        ghMovie = nullptr;
        FUZZ_CHECK(KRAO_un32ChildCount(hParent) == 0);
        KRAO_vDestroy(hParent);
    };
    return FUZZ_iRoundWithinBaseline(fRound, pun8Data, tSize);
}
