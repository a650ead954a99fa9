// The movie service on the started library, fed at the data-service manager like the module
// link would: its start options, the ratings list, the pending and current sets with their
// versions, the commit to "movies.db" (whole or not at all), the stored pair loaded at start and
// its expiry, and the theatre result lists with their show times.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/kra.h"
#include "core/kra_event.h"
#include "core/kra_object.h"
#include "core/location.h"
#include "core/locid.h"
#include "data/dbutil.h"
#include "data/dsm.h"
#include "data/dsrl.h"
#include "data/rfd/rfd_records.h"
#include "data/sql.h"
#include "dataservices/movie_units.h"
#include "dataservices/movie_world.h"
#include "dataservices/movies/movie.h"
#include "dataservices/movies/movie_service.h"
#include "dataservices/movies/movies1.h"
#include "dataservices/movies/theater.h"
#include "dataservices/rfdint/rfdint.h"
#include "dataservices/stocks/stock_symbol.h"
#include "dataservices/support/broadcast.h"
#include "dataservices/support/dsm_injector.h"
#include "dataservices/support/environment.h"
#include "dataservices/support/fixtures.h"
#include "dataservices/support/query_rows.h"
#include "osal/os/posix/port/os_syscalls.h"
#include "osal/osal_fixed.h"
#include "osal/osal_time.h"
#include "osal/osal_timer.h"
#include "osal/test_task_support.h"
#include "rfd/rfd_sender.h"

namespace
{

using ds_kit::BitWriter;
using ds_kit::Bytes;
using ds_kit::QueryRows;
using ds_kit::TextRows;
using movie_units::aUpdateFile;
using movie_units::DescHeader;
using movie_units::Movie;
using movie_units::PutDescHeader;
using movie_units::PutMovie;
using movie_units::PutTheater;
using movie_units::PutTimesHeader;
using movie_units::Record;
using movie_units::Showing;
using movie_units::TimesHeader;

using movie_world::kBay;
using movie_world::kDenver;
using movie_world::kDmi;
using movie_world::kHarbor;
using movie_world::OnDsm;
using movie_world::Raw;

// Feeds encoded description and show-time units to a running movie service and checks the outcome
// from three sides: the service's own sets, the public result lists, and the rows of the database
// files. A test that sends units first starts the service and opens lists for the theatres whose
// states it feeds, because show times are collected for wanted states. It then sends both
// carousels, since the first commit needs a complete set of each. MovieSetsTest does the start and
// one list in its SetUp; the other tests start the service themselves. Lists are destroyed before
// a test restarts the service.
class MovieServiceTest : public movie_world::ServiceTest
{
  protected:
    // The unit with its CRC, handed to the service's demultiplexer.
    void vUnit(const BitWriter& rW)
    {
        // The barrier after the payload lets a caller read the sets, the lists or the database as
        // soon as this helper returns. The assertion leaves only this helper when it fails; the
        // calling test goes on with the unit undelivered.
        ASSERT_TRUE(gpDsm->payload(MOVIES_DSI, true, ds_kit::WithCrc(rW.bytes())));
        vBarrier();
    }

    // A description unit of the carousel version with movies {MVID, English name, MPAA code}.
    void vDescription(uint8_t un8Carousel, const std::vector<std::pair<uint8_t, const char*>>& rMovies,
                      uint16_t un16Units = 1, uint16_t un16Index = 0)
    {
        // With the defaults, 1 unit at index 0, a single call carries the whole version. A version
        // split over two units takes two calls with un16Units 2, one for index 0 and one for index
        // 1, both with the same carousel number.
        DescHeader sH;
        sH.un8Carousel = un8Carousel;
        sH.un16Units = un16Units;
        sH.un16Index = un16Index;
        BitWriter oW;
        PutDescHeader(oW, sH);
        for (const auto& rMovie : rMovies)
        {
            Movie sM;
            // Only the id and the name differ between movies. Ratings are the same for all and
            // there is no synopsis, so checks can tell movies apart only by MVID and English name.
            sM.un8Id = rMovie.first;
            sM.aNames = {rMovie.second};
            sM.aRatings = {3, -1};
            sM.aSynopses = {nullptr};
            PutMovie(oW, sM);
        }
        vUnit(oW);
    }

    // A show-time unit of the state: theatres {number, their movies}.
    void vTimes(uint8_t un8Carousel, const std::vector<std::pair<uint32_t, std::vector<Showing>>>& rTheaters,
                uint8_t un8State = 32)
    {
        // A theatre number is unique only within its state: number 1 is Harbor under state 32 and
        // Denver under state 6. The state goes in the unit's header, so one call can't mix
        // theatres of two states.
        TimesHeader sH;
        sH.un8Carousel = un8Carousel;
        sH.un8State = un8State;
        BitWriter oW;
        PutTimesHeader(oW, sH);
        for (const auto& rTheater : rTheaters)
        {
            // The width comes from the same header that was just written, so the theatre records
            // are encoded the way that header announces them.
            PutTheater(oW, rTheater.first, sH.un8Width, rTheater.second);
        }
        vUnit(oW);
    }

    // What the service's sets hold, read on the manager's lock.
    struct Sets
    {
        // The pending sets collect units of a new version while the current sets serve the lists.
        // A commit moves a complete pending pair to current and leaves both pending sets idle.
        uint32_t ePendingMovies, ePendingTimes, eMovies, eTimes; // states
        int16_t n16Movies, n16Times;                             // current versions
        uint32_t un32Movies, un32Times;                          // current entries
        uint32_t un32Theaters;                                   // theatres held for lists
    };
    Sets sSets()
    {
        // Everything is copied in one visit under the lock, so the states, versions and counts
        // belong to the same moment. Calling sSets() twice may give two different moments, which
        // is why tests take a fresh copy after each unit.
        Sets s = {};
        OnDsm(
            [&]
            {
                MOVIE_SERVICE_OBJECT* ps = psService();
                s.ePendingMovies = ps->psPendingMovies->eState;
                s.ePendingTimes = ps->psPendingTimes->eState;
                s.eMovies = ps->psImpl->psMovies->eState;
                s.eTimes = ps->psImpl->psTimes->eState;
                s.n16Movies = ps->psImpl->psMovies->n16Version;
                s.n16Times = ps->psImpl->psTimes->n16Version;
                (void)OSAL_eLinkedListItems(ps->psImpl->psMovies->hList, &s.un32Movies);
                (void)OSAL_eLinkedListItems(ps->psImpl->psTimes->hList, &s.un32Times);
                (void)OSAL_eLinkedListItems(ps->psImpl->hTheaters, &s.un32Theaters);
            });
        return s;
    }

    std::string sDb() const { return m_sMovies + "/movies.db"; }

    // Rows of "movies.db" read through a connection of the test's own.
    TextRows aRows(const std::string& sSql) { return movie_world::RowsOf(sDb(), sSql); }

    // Rows of the other reference copy; none while it does not exist or cannot be read yet.
    TextRows aSpareRows(const std::string& sSql) const
    {
        SQL_OBJECT hSql = SQL_hOpen(sSpare().c_str(), SQL_OPEN_READ_ONLY, nullptr);
        // A file that can't be opened yields no rows instead of a test failure, so a polling
        // caller such as bBuilt simply reads it as "not ready yet".
        TextRows a = hSql != nullptr ? QueryRows(hSql, sSql) : TextRows{};
        SQL_vClose(hSql);
        return a;
    }

    // Every show time of every entry: {theatre id, MVID, UTC seconds}.
    struct Shown
    {
        uint32_t un32Theater;
        int16_t n16Movie;
        uint32_t un32Time;
        // The defaulted comparison lets whole vectors of show times be compared with EXPECT_EQ.
        // The comparison is by position, so it checks the order of theatres, movies and times as
        // well as their values.
        bool operator==(const Shown&) const = default;
    };
    // Three iterations are nested: list entries, the movies of an entry, the show times of a
    // movie. The callbacks are plain function pointers and can't capture, so the output vector and
    // the current theatre and movie travel through the void pointer in Walk.
    static std::vector<Shown> aShown(DSRL_OBJECT hList)
    {
        std::vector<Shown> a;
        (void)DSRL.eIterate(
            hList,
            [](DSRL_OBJECT, uint32_t, DSRL_ENTRY_STATUS_ENUM eStatus, DE_OBJECT hEntry, void* pv) -> BOOLEAN
            {
                // Entries reported as removed are skipped, but TRUE keeps the iteration going so
                // that later entries are still collected.
                if (eStatus == DSRL_ENTRY_STATUS_REMOVED)
                {
                    return TRUE;
                }
                struct Walk
                {
                    std::vector<Shown>* pa;
                    uint32_t un32Id;
                    int16_t n16Movie;
                } sWalk = {static_cast<std::vector<Shown>*>(pv),
                           LOCID_tId(LOCATION_hLocID(THEATER.hLocation(hEntry))), -1};
                (void)THEATER.eIterateMovies(
                    hEntry,
                    [](DE_OBJECT hTheater, MOVIE_OBJECT hMovie, void* pvWalk) -> BOOLEAN
                    {
                        auto* ps = static_cast<Walk*>(pvWalk);
                        // Set before the inner iteration starts, because the innermost callback
                        // takes the movie id from Walk and not from its own arguments.
                        ps->n16Movie = MOVIE.tId(hMovie);
                        (void)THEATER.eIterateShowTimes(
                            hTheater,
                            [](DE_OBJECT, MOVIE_OBJECT, uint32_t un32Time, void* pvInner) -> BOOLEAN
                            {
                                auto* psInner = static_cast<Walk*>(pvInner);
                                psInner->pa->push_back({psInner->un32Id, psInner->n16Movie, un32Time});
                                return TRUE;
                            },
                            ps);
                        return TRUE;
                    },
                    &sWalk);
                return TRUE;
            },
            &a);
        return a;
    }
};

// The show time of offset value v in a unit of the default header (day 19675, hour 18).
uint32_t Time(uint32_t un32Value)
{
    // Day and hour make the base 19675 * 86400 + 18 * 3600 = 1699984800, and the value counts
    // steps of THEATER_TIMES_OFFSET_SECONDS from there. The offsets in a unit add up within one
    // movie: {2, 3} means Time(2) and Time(5), and {3, 4} means Time(3) and Time(7).
    return 19675u * 86400u + 18u * 3600u + un32Value * THEATER_TIMES_OFFSET_SECONDS;
}

// ---- start ----

TEST_F(MovieServiceTest, StartOptionsChooseTheBufferAndTheFileDeliveryClient)
{
    struct Case
    {
        const char* pacWhat;
        bool bOptions;        // options given
        uint32_t un32Options; // their bits
        const char* pacPath;  // reference path
        bool bStarts;         // the start succeeds
        uint32_t un32Buffer;  // access-unit buffer
        bool bClient;         // a file-delivery client is made
    };
    const std::string sDir = m_sMovies;
    // The buffer size and the file-delivery client go together: a start that makes the client uses
    // the larger-purpose buffer MOVIES1_BUFFER_WITH_DELIVERY, and DATA_OPTION_NO_DEFAULT gives the
    // plain buffer and no client. An option bit the service doesn't accept makes the whole start
    // fail instead of being ignored.
    const Case aCases[] = {
        {"no options", false, 0, nullptr, true, MOVIES1_BUFFER_WITH_DELIVERY, true},
        {"bit 1", true, DATA_OPTION_NO_DEFAULT, nullptr, true, MOVIES1_BUFFER_PLAIN, false},
        {"bit 0 with the directory", true, DATA_OPTION_REF_DB_PATH, sDir.c_str(), true,
         MOVIES1_BUFFER_WITH_DELIVERY, true},
        {"bit 0 without a path", true, DATA_OPTION_REF_DB_PATH, "", false, 0, false},
        {"another bit", true, DATA_OPTION_VALUE, nullptr, false, 0, false},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pacWhat);
        const DATA_SERVICE_OPTIONS_STRUCT sOptions = {c.un32Options, c.pacPath, 0};
        // A refused start returns no handle, so there is nothing to inspect or stop and the loop
        // moves on to the next case.
        if (!c.bStarts)
        {
            EXPECT_EQ(hStart(c.bOptions ? &sOptions : nullptr), nullptr);
            continue;
        }
        ASSERT_NO_FATAL_FAILURE(vStartReady(c.bOptions ? &sOptions : nullptr));
        DATA_MANAGER_STRUCT* psManager = DATA_hManager(m_hService);
        EXPECT_EQ(psManager->tDsi, MOVIES_DSI);
        EXPECT_STREQ(psManager->acDisplayName, "MovieService (dsi 610)");
        // Zero stands for "no DSI entry found". It matches none of the expected buffers unless the
        // list walk below really finds the first entry.
        uint32_t un32Buffer = 0;
        void* pvData = nullptr;
        // The DSI list belongs to the manager, so it is read on the manager's lock like the sets.
        OnDsm(
            [&]
            {
                if (OSAL_hLinkedListFirst(psManager->hDsiList, &pvData) != nullptr)
                {
                    un32Buffer = static_cast<DATA_DSI_REF_STRUCT*>(pvData)->un32AuBufferSize;
                }
            });
        EXPECT_EQ(un32Buffer, c.un32Buffer);
        EXPECT_EQ(MOVIES1_pvUpdateArgument(psService()->hProtocol) != nullptr, c.bClient);
        // The reference copy is opened with baseline 4 in each successful case, also when no
        // file-delivery client exists.
        EXPECT_EQ(psService()->n16Baseline, 4);
        // Each case needs a service of its own, as the options are read at start.
        vStop();
    }
}

TEST_F(MovieServiceTest, TheRatingsListMapsTheCodePairs)
{
    std::string sRows;
    // Seven rows, codes 0 to 6, are the full run of Canada2 codes that the cases below look up.
    // They must be in the table before the service starts.
    for (int i = 0; i <= 6; ++i)
    {
        sRows += "insert into Ratings values ( 2, 'Canada2', " + std::to_string(i) + ", 'C" +
                 std::to_string(i) + "' );";
    }
    sRows += "insert into Ratings values ( 7, 'Other', 0, 'O' );";
    sRows += "insert into Ratings values ( 0, 'Again', 3, 'R again' );"; // a pair counts once
    vExecute(m_sMovies + "/movies_ref.db", sRows);
    ASSERT_NO_FATAL_FAILURE(vStartReady());
    struct Case
    {
        uint8_t un8System;
        int32_t n32Rating;
        bool bFound;
        uint32_t eSystem;
        uint32_t eRating;
        const char* pacText; // rating text, or null
    };
    // A Canada2 code c maps to rating 12 + c, so code 3 gives 15 and code 6 gives 18. System 7 is
    // in the table but has no system value of its own: the lookup succeeds with the text "O" while
    // system and rating read as unknown. Pairs without a row, such as 2/7 and 4/0, are not found
    // and have no text. The pair 0/3 keeps "R", not the "R again" of the later duplicate row.
    const Case aCases[] = {
        {0, 3, true, MOVIE_RATING_SYSTEM_US_MPAA, 3, "R"},
        {2, 0, true, MOVIE_RATING_SYSTEM_CANADA2, 12, "C0"},
        {2, 3, true, MOVIE_RATING_SYSTEM_CANADA2, 15, "C3"},
        {2, 6, true, MOVIE_RATING_SYSTEM_CANADA2, 18, "C6"},
        {7, 0, true, MOVIE_RATING_SYSTEM_UNKNOWN, MOVIE_RATING_UNKNOWN, "O"},
        {2, 7, false, MOVIE_RATING_SYSTEM_UNKNOWN, MOVIE_RATING_UNKNOWN, nullptr},
        {4, 0, false, MOVIE_RATING_SYSTEM_UNKNOWN, MOVIE_RATING_UNKNOWN, nullptr},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(std::to_string(c.un8System) + "/" + std::to_string(c.n32Rating));
        MOVIE_RATING_STRUCT s = {};
        EXPECT_EQ(MOVIE_SERVICE_bResolveRating(m_hService, c.un8System, c.n32Rating, &s) == TRUE, c.bFound);
        EXPECT_EQ(s.eSystem, c.eSystem);
        EXPECT_EQ(s.eRating, c.eRating);
        if (c.pacText == nullptr)
        {
            EXPECT_EQ(s.hRatingText, nullptr);
        }
        else
        {
            ASSERT_NE(s.hRatingText, nullptr);
            EXPECT_STREQ(STRING_pacCStr(s.hRatingText), c.pacText);
            // The raw codes are kept beside the mapped values. For a system such as 7, whose
            // mapped values are both unknown, they are what still identifies the rating.
            EXPECT_EQ(s.un8SystemCode, c.un8System);
            EXPECT_EQ(s.un8RatingCode, c.n32Rating);
        }
    }
    MOVIE_RATING_STRUCT s = {};
    // The "no rating" code, a missing result struct and a missing service each give FALSE. The
    // last check shows that the struct reads as unknown after these refused lookups.
    EXPECT_FALSE(MOVIE_SERVICE_bResolveRating(m_hService, 0, MOVIE_RATING_CODE_NONE, &s));
    EXPECT_FALSE(MOVIE_SERVICE_bResolveRating(m_hService, 0, 3, nullptr));
    EXPECT_FALSE(MOVIE_SERVICE_bResolveRating(nullptr, 0, 3, &s));
    EXPECT_EQ(s.eRating, MOVIE_RATING_UNKNOWN);
}

TEST_F(MovieServiceTest, TheReferenceCheckAndThePathsOfTheUpdate)
{
    int32_t n32Other = 0;
    int32_t n32Used = 0;
    // The check runs before any service is started. Leaving out the first version pointer is an
    // error with result 1, while the same call with both pointers succeeds and reports baseline 4
    // for the copy in use.
    EXPECT_EQ(MOVIE_SERVICE.eCheckReferenceDbs(nullptr, nullptr, &n32Used), 1u);
    EXPECT_EQ(MOVIE_SERVICE.eCheckReferenceDbs(nullptr, &n32Other, &n32Used), DATABASEUTILITY_RESULT_OK);
    EXPECT_EQ(n32Used, 4);
    ASSERT_NO_FATAL_FAILURE(vStartReady());
    STRING_OBJECT hInUse = nullptr;
    STRING_OBJECT hSpare = nullptr;
    // Both strings belong to the caller and are destroyed below. The two copies have fixed names
    // in one directory: an update is built in the spare one while the service reads the other.
    ASSERT_TRUE(MOVIE_SERVICE_bReferencePaths(m_hService, &hInUse, &hSpare));
    EXPECT_EQ(std::string(STRING_pacCStr(hInUse)), m_sMovies + "/movies_ref.db");
    EXPECT_EQ(std::string(STRING_pacCStr(hSpare)), m_sMovies + "/movies_ref.b.db");
    STRING_vDestroy(hInUse);
    STRING_vDestroy(hSpare);
    EXPECT_FALSE(MOVIE_SERVICE_bReferencePaths(nullptr, &hInUse, &hSpare));
}

// ---- sets and commits ----

class MovieSetsTest : public MovieServiceTest
{
  protected:
    // The base SetUp must run first, because the start needs the directory and databases it
    // prepares. A fatal failure in here keeps googletest from running the test body, so the tests
    // can rely on a ready service and a filled list.
    void SetUp() override
    {
        MovieServiceTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(vStartReady());
        // A list over both state-32 theatres, so their show-time units are wanted.
        m_hHarborArea = hList({hCircle(40.5, -73.75, 30)});
        ASSERT_EQ(aIds(m_hHarborArea), (std::vector<uint32_t>{kHarbor, kBay}));
    }
    DSRL_OBJECT m_hHarborArea = nullptr;
};

TEST_F(MovieSetsTest, BothCarouselsCompleteMakeTheCurrentPairAndWriteIt)
{
    // Only half of a pair has arrived. The description set is complete and waits, and the
    // show-time set turns stale, which marks it as needing a new collection before anything can be
    // committed.
    vDescription(4, {{5, "Alpha"}, {9, "Beta"}});
    Sets s = sSets();
    EXPECT_EQ(s.ePendingMovies, MOVIE_SET_COMPLETE);
    EXPECT_EQ(s.ePendingTimes, MOVIE_SET_STALE);
    EXPECT_EQ(s.eMovies, MOVIE_SET_IDLE) << "no commit with one carousel";
    // The unit that completes the second carousel triggers the commit, so the current versions
    // become 4 and 2 together and both pending sets are idle again. Movie 9 at Harbor has offsets
    // 2 and 3, which show as Time(2) and Time(5).
    vTimes(2, {{1, {{5, {0}, {1}}, {9, {1}, {2, 3}}}}, {2, {{9, {0}, {4}}}}});
    s = sSets();
    EXPECT_EQ(s.eMovies, MOVIE_SET_ACTIVE);
    EXPECT_EQ(s.eTimes, MOVIE_SET_ACTIVE);
    EXPECT_EQ(s.n16Movies, 4);
    EXPECT_EQ(s.n16Times, 2);
    EXPECT_EQ(s.ePendingMovies, MOVIE_SET_IDLE);
    EXPECT_EQ(s.ePendingTimes, MOVIE_SET_IDLE);
    EXPECT_EQ(DSRL.eState(m_hHarborArea), DSRL_STATE_READY);
    EXPECT_EQ(aIds(m_hHarborArea), (std::vector<uint32_t>{kHarbor, kBay}));
    EXPECT_EQ(aShown(m_hHarborArea),
              (std::vector<Shown>{
                  {kHarbor, 5, Time(1)}, {kHarbor, 9, Time(2)}, {kHarbor, 9, Time(5)}, {kBay, 9, Time(4)}}));
    std::vector<int16_t> aMovies;
    EXPECT_EQ(MOVIE_SERVICE.eIterateMovies(
                  m_hService,
                  [](MOVIE_OBJECT hMovie, void* pv) -> BOOLEAN
                  {
                      static_cast<std::vector<int16_t>*>(pv)->push_back(MOVIE.tId(hMovie));
                      return TRUE;
                  },
                  &aMovies),
              KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(aMovies, (std::vector<int16_t>{5, 9}));
    vStop();
    // The Control row holds both versions of the stored pair. NumberMovies counts the movies of a
    // theatre and not its show times: Harbor has 2 with three times in all, Bay has 1.
    EXPECT_EQ(aRows("select TimesVer, DescVer from Control;"), (TextRows{{"2", "4"}}));
    EXPECT_EQ(aRows("select MVID, EnglishName from Movies order by MVID;"),
              (TextRows{{"5", "Alpha"}, {"9", "Beta"}}));
    EXPECT_EQ(aRows("select ID, NumberMovies from Times order by ID;"),
              (TextRows{{std::to_string(kHarbor), "2"}, {std::to_string(kBay), "1"}}));
}

// What happens to the show times depends on their state when a new description version completes.
// Complete pending show times are kept and committed with it; idle ones become stale and hold the
// commit back until they are collected again.
TEST_F(MovieSetsTest, ANewDescriptionVersionMakesCompleteShowTimesStale)
{
    vDescription(4, {{5, "Alpha"}});
    vTimes(2, {{1, {{5, {0}, {1}}}}});
    ASSERT_EQ(sSets().eMovies, MOVIE_SET_ACTIVE);

    // Show times of a new version complete first; then a description version changes.
    vTimes(3, {{1, {{5, {0}, {7}}}}});
    Sets s = sSets();
    EXPECT_EQ(s.ePendingTimes, MOVIE_SET_COMPLETE);
    EXPECT_EQ(s.ePendingMovies, MOVIE_SET_STALE);
    vDescription(6, {{5, "Alpha 2"}});
    s = sSets();
    // The show times were complete, so they stay; both complete: committed together.
    EXPECT_EQ(s.n16Movies, 6);
    EXPECT_EQ(s.n16Times, 3);

    // Descriptions complete while the show times are idle make them stale: no commit until the
    // show times are collected again.
    vDescription(7, {{5, "Alpha 3"}});
    s = sSets();
    EXPECT_EQ(s.ePendingMovies, MOVIE_SET_COMPLETE);
    EXPECT_EQ(s.ePendingTimes, MOVIE_SET_STALE);
    EXPECT_EQ(s.n16Movies, 6);
    // Version 3 is already the current one, yet this unit is collected because the pending set is
    // stale. The commit then pairs it with version 7, and offset 9 replaces the earlier offset 7
    // in the list.
    vTimes(3, {{1, {{5, {0}, {9}}}}});
    s = sSets();
    EXPECT_EQ(s.n16Movies, 7);
    EXPECT_EQ(s.n16Times, 3);
    EXPECT_EQ(aShown(m_hHarborArea), (std::vector<Shown>{{kHarbor, 5, Time(9)}}));
}

TEST_F(MovieSetsTest, RepeatedUnitsOfACompleteVersionChangeNothing)
{
    vDescription(4, {{5, "Alpha"}});
    vTimes(2, {{1, {{5, {0}, {1}}}}});
    ASSERT_EQ(sSets().eMovies, MOVIE_SET_ACTIVE);
    // The row includes the time stamps as well as the versions. Comparing it before and after the
    // repeats therefore also covers a stamp that a needless rewrite would have moved.
    const TextRows aControl = aRows("select * from Control;");
    for (int i = 0; i < 2; ++i)
    {
        vDescription(4, {{5, "Alpha"}});
        vTimes(2, {{1, {{5, {0}, {1}}}}});
    }
    const Sets s = sSets();
    EXPECT_EQ(s.un32Movies, 1u);
    EXPECT_EQ(s.un32Times, 1u);
    EXPECT_EQ(s.ePendingMovies, MOVIE_SET_IDLE);
    EXPECT_EQ(s.ePendingTimes, MOVIE_SET_IDLE);
    EXPECT_EQ(aRows("select * from Control;"), aControl);
    EXPECT_EQ(aRows("select count(*) from Movies;"), (TextRows{{"1"}}));
}

TEST_F(MovieSetsTest, UnitsOfTheCurrentVersionAddInPlaceAndReplaceByIdentity)
{
    // This list makes state 6 wanted; without it the show times for Denver further down would have
    // no list that asks for them.
    DSRL_OBJECT hDenver = hList({hTheaterTarget(kDenver)});
    // A movie that comes twice is held once, with its later description.
    vDescription(4, {{5, "Alpha"}, {5, "Alpha again"}}, 2, 0);
    vDescription(4, {{9, "Beta"}}, 2, 1);
    vTimes(2, {{1, {{5, {0}, {1}}}}});
    Sets s = sSets();
    ASSERT_EQ(s.eMovies, MOVIE_SET_ACTIVE);
    // Three movie records arrived in two units, but MVID 5 came twice, so two movies are held: 5
    // with its later name and 9.
    EXPECT_EQ(s.un32Movies, 2u);
    // Show times of another state, in the current version, go into the current set; a theatre
    // that comes twice keeps its later show times.
    vTimes(2, {{1, {{9, {0}, {2}}}}, {1, {{9, {0}, {6}}}}}, 6);
    // Harbor came with the commit and Denver was added afterwards, which makes two entries under
    // the unchanged version 2. Denver's first offset 2 was replaced by 6 instead of being added to
    // it.
    s = sSets();
    EXPECT_EQ(s.un32Times, 2u);
    EXPECT_EQ(s.n16Times, 2);
    EXPECT_EQ(aShown(hDenver), (std::vector<Shown>{{kDenver, 9, Time(6)}}));
    EXPECT_EQ(DSRL.eState(hDenver), DSRL_STATE_READY);
    // Additions in place reach the file too, without a new version. Denver sorts first because the
    // state forms the upper part of a theatre id, and 6 is below 32.
    EXPECT_EQ(aRows("select ID, NumberMovies from Times order by ID;"),
              (TextRows{{std::to_string(kDenver), "1"}, {std::to_string(kHarbor), "1"}}));
    EXPECT_EQ(aRows("select MVID, EnglishName from Movies order by MVID;"),
              (TextRows{{"5", "Alpha again"}, {"9", "Beta"}}));
}

TEST_F(MovieSetsTest, AFailedWriteDuringTheCommitKeepsTheOldPairWhole)
{
    vDescription(4, {{5, "Alpha"}});
    vTimes(2, {{1, {{5, {0}, {1}}}}});
    ASSERT_EQ(sSets().n16Movies, 4);
    // Different ids and versions from the first pair, so that any row of the new pair in the file
    // would stand out. This half only waits; the write happens when the show times complete.
    vDescription(6, {{7, "Gamma"}, {8, "Delta"}});
    {
        // Every write of the file fails while the completing unit is handled.
        OS_SyscallFault<&OS_SYSCALLS_STRUCT::fwrite> tFault(1, EIO, 0, 0);
        vTimes(3, {{2, {{7, {0}, {1}}}}});
    }
    // The new pair is current all the same.
    EXPECT_EQ(sSets().n16Movies, 6);
    // Reading after the stop also covers the shutdown: the file still holds versions 2 and 4,
    // movie 5 and Harbor, with no part of the new pair mixed in.
    vStop();
    EXPECT_EQ(aRows("select TimesVer, DescVer from Control;"), (TextRows{{"2", "4"}}));
    EXPECT_EQ(aRows("select MVID from Movies;"), (TextRows{{"5"}}));
    EXPECT_EQ(aRows("select ID from Times;"), (TextRows{{std::to_string(kHarbor)}}));
}

// ---- stored pair ----

TEST_F(MovieSetsTest, AStoredPairYoungerThanADayAndAHalfIsLoadedAndExpires)
{
    vDescription(4, {{5, "Alpha"}});
    vTimes(2, {{1, {{5, {0}, {1}}}}});
    ASSERT_EQ(sSets().eMovies, MOVIE_SET_ACTIVE);
    // The lists hang on the running service, so they go before the stop. Clearing the vector
    // afterwards leaves no destroyed handle in it.
    for (DSRL_OBJECT h : m_ahLists)
    {
        vDestroyList(h);
    }
    m_ahLists.clear();
    vStop();
    struct Case
    {
        const char* pacWhat;
        uint32_t un32DescAge;  // seconds before now
        uint32_t un32TimesAge; // seconds before now
        bool bLoaded;
    };
    // The limit is 129600 s, which is 36 hours, and the older of the two stamps decides. In the
    // second case one stamp is only 10 s old, but the other has reached the limit exactly, so
    // nothing is loaded. The third case leaves 10 s, enough for the start to finish before the
    // pair is too old.
    const Case aCases[] = {
        {"both younger", 100, 200, true},
        {"exactly 129600 s old", 129600, 10, false},
        {"a little younger", 129590, 129590, true},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pacWhat);
        uint32_t un32Now = 0;
        // The clock is read anew for each case, so that the time spent on earlier cases doesn't
        // add to the ages being tested.
        ASSERT_EQ(OSAL_eTimeGet(&un32Now), OSAL_SUCCESS);
        // Only the stamps change between cases. The movie and show-time rows are those written by
        // the commit at the top of the test.
        vExecute(sDb(), "update Control set DescTimeStamp = " + std::to_string(un32Now - c.un32DescAge) +
                            ", TimesTimeStamp = " + std::to_string(un32Now - c.un32TimesAge) + ";");
        ASSERT_NO_FATAL_FAILURE(vStartReady());
        Sets s = sSets();
        EXPECT_EQ(s.eMovies == MOVIE_SET_ACTIVE, c.bLoaded);
        EXPECT_EQ(s.un32Movies, c.bLoaded ? 1u : 0u);
        EXPECT_EQ(s.un32Times, c.bLoaded ? 1u : 0u);
        if (c.bLoaded)
        {
            EXPECT_EQ(s.n16Movies, 4);
            // A loaded pair is current at once, but both pending sets are stale, so the broadcast
            // is collected afresh even if it still carries the stored versions.
            EXPECT_EQ(s.ePendingMovies, MOVIE_SET_STALE);
            EXPECT_EQ(s.ePendingTimes, MOVIE_SET_STALE);
            // The timer ends the pair when its older stamp is 129600 s old.
            const uint32_t un32Left =
                129600 - (c.un32DescAge > c.un32TimesAge ? c.un32DescAge : c.un32TimesAge);
            uint32_t un32Ms = 0;
            ASSERT_EQ(OSAL_eTimerRemainingTime(psService()->psTimer->hTimer, &un32Ms), OSAL_SUCCESS);
            EXPECT_LE(un32Ms, un32Left * 1000);
            EXPECT_GE(un32Ms + 5000, un32Left * 1000);
            DSRL_OBJECT hLocal = hList({hTheaterTarget(kHarbor)});
            EXPECT_EQ(aShown(hLocal), (std::vector<Shown>{{kHarbor, 5, Time(1)}}));
            // Firing the event by hand stands in for waiting up to 36 hours. The barrier lets the
            // service handle the expiry before the sets are read.
            ASSERT_TRUE(ds_kit::FireTimedEvent(psService()->psTimer));
            vBarrier();
            s = sSets();
            // Expiry empties the current sets and resets the version, but the theatre stays in the
            // list without show times. The rows in "movies.db" have to outlive it, because a later
            // case loads the same pair again.
            EXPECT_EQ(s.eMovies, MOVIE_SET_IDLE);
            EXPECT_EQ(s.un32Movies, 0u);
            EXPECT_EQ(s.n16Times, MOVIE_SET_NO_VERSION);
            EXPECT_TRUE(aShown(hLocal).empty());
            EXPECT_EQ(aIds(hLocal), (std::vector<uint32_t>{kHarbor}));
            vDestroyList(hLocal);
            m_ahLists.clear();
        }
        vStop();
    }
}

// ---- result lists ----

TEST_F(MovieServiceTest, TwoTargetsFindingOneTheatreGiveOneEntry)
{
    ASSERT_NO_FATAL_FAILURE(vStartReady());
    // Both circles and the id target find Harbor. The list must merge them into one entry, and the
    // service must hold one theatre, not three.
    DSRL_OBJECT h = hList({hCircle(40.5, -73.75, 5), hCircle(40.45, -73.8, 10), hTheaterTarget(kHarbor)});
    EXPECT_EQ(DSRL.eState(h), DSRL_STATE_READY);
    EXPECT_EQ(aIds(h), (std::vector<uint32_t>{kHarbor}));
    EXPECT_EQ(sSets().un32Theaters, 1u);
    // A state is wanted while a listed theatre lies in it. Harbor is in state 32, and nothing in
    // this list is in state 6.
    EXPECT_TRUE(MOVIE_SERVICE_bIsStateWanted(m_hService, 32));
    EXPECT_FALSE(MOVIE_SERVICE_bIsStateWanted(m_hService, 6));
}

TEST_F(MovieServiceTest, ALocIdTargetFindsExactlyItsTheatre)
{
    ASSERT_NO_FATAL_FAILURE(vStartReady());
    DSRL_OBJECT h = hList({hTheaterTarget(kDenver)});
    EXPECT_EQ(aIds(h), (std::vector<uint32_t>{kDenver}));
    EXPECT_TRUE(MOVIE_SERVICE_bIsStateWanted(m_hService, 6));
    // An id without a theatre is not an error: the list becomes ready and stays empty.
    DSRL_OBJECT hNone = hList({hTheaterTarget((6u << 16) | 9)});
    EXPECT_EQ(DSRL.eState(hNone), DSRL_STATE_READY);
    EXPECT_TRUE(aIds(hNone).empty());
}

TEST_F(MovieServiceTest, ATheatreInTwoListsLivesUntilBothDropIt)
{
    ASSERT_NO_FATAL_FAILURE(vStartReady());
    DSRL_OBJECT hOne = hList({hTheaterTarget(kHarbor)});
    DSRL_OBJECT hBoth = hList({hCircle(40.4, -73.85, 30)});
    ASSERT_EQ(aIds(hBoth).size(), 2u);
    // The two lists have three entries between them but share Harbor, so the service holds two
    // theatres. Dropping hBoth releases Bay alone, and Harbor goes with hOne.
    EXPECT_EQ(sSets().un32Theaters, 2u);
    vDestroyList(hBoth);
    EXPECT_EQ(sSets().un32Theaters, 1u);
    EXPECT_EQ(aIds(hOne), (std::vector<uint32_t>{kHarbor}));
    vDestroyList(hOne);
    EXPECT_EQ(sSets().un32Theaters, 0u);
    // With its last theatre released, state 32 is no longer wanted.
    EXPECT_FALSE(MOVIE_SERVICE_bIsStateWanted(m_hService, 32));
    m_ahLists.clear();
}

TEST_F(MovieServiceTest, RemovingTheFirstTargetSortsByTheNewFirst)
{
    ASSERT_NO_FATAL_FAILURE(vStartReady());
    // Entries are sorted by distance from the first target, here the circle at Harbor, so Harbor
    // leads even though each circle finds its own theatre.
    DSRL_OBJECT h = hList({hCircle(40.5, -73.75, 3), hCircle(40.25, -74.0, 3)});
    EXPECT_EQ(aIds(h), (std::vector<uint32_t>{kHarbor, kBay}));
    // The new target goes behind the existing ones. It finds both theatres again, but neither the
    // entries nor their order change.
    ASSERT_NO_FATAL_FAILURE(vModify(h, DSRL_MODIFY_ADD, {hCircle(40.25, -74.0, 30)}));
    EXPECT_EQ(aIds(h), (std::vector<uint32_t>{kHarbor, kBay}));
    // The target to remove is given as a newly made circle with the same values, so it is matched
    // by content and not by handle. The 3-mile circle at Bay is now the first target, and the
    // order turns round.
    ASSERT_NO_FATAL_FAILURE(vModify(h, DSRL_MODIFY_REMOVE, {hCircle(40.5, -73.75, 3)}));
    EXPECT_EQ(DSRL.eState(h), DSRL_STATE_READY);
    // Harbor stays: the added 30-mile target still finds it.
    EXPECT_EQ(aIds(h), (std::vector<uint32_t>{kBay, kHarbor}));
    // Without the 30-mile circle no target reaches Harbor, so it leaves the list and the service
    // releases it.
    ASSERT_NO_FATAL_FAILURE(vModify(h, DSRL_MODIFY_REMOVE, {hCircle(40.25, -74.0, 30)}));
    EXPECT_EQ(aIds(h), (std::vector<uint32_t>{kBay}));
    vBarrier();
    EXPECT_EQ(sSets().un32Theaters, 1u);
    ASSERT_NO_FATAL_FAILURE(vModify(h, DSRL_MODIFY_CLEAR, {}));
    EXPECT_TRUE(aIds(h).empty());
    EXPECT_EQ(sSets().un32Theaters, 0u);
}

TEST_F(MovieServiceTest, ARefreshQueriesAgainAndKeepsWhatIsStillFound)
{
    ASSERT_NO_FATAL_FAILURE(vStartReady());
    DSRL_OBJECT h = hList({hCircle(40.5, -73.75, 30)});
    ASSERT_EQ(aIds(h), (std::vector<uint32_t>{kHarbor, kBay}));
    // A new capacity makes the list ask for a refresh: the targets are queried again.
    ASSERT_EQ(DSRL.eSetCapacity(h, 1), KRA_RETURN_CODE_SUCCESS);
    vBarrier();
    ASSERT_TRUE(bSettled(h));
    EXPECT_EQ(DSRL.eState(h), DSRL_STATE_READY);
    // With room for one entry the nearest theatre, Harbor, is kept. Raising the capacity to 5
    // brings Bay back only because the targets are queried again.
    EXPECT_EQ(aIds(h), (std::vector<uint32_t>{kHarbor}));
    ASSERT_EQ(DSRL.eSetCapacity(h, 5), KRA_RETURN_CODE_SUCCESS);
    vBarrier();
    ASSERT_TRUE(bSettled(h));
    EXPECT_EQ(aIds(h), (std::vector<uint32_t>{kHarbor, kBay}));
    EXPECT_EQ(sSets().un32Theaters, 2u);
    EXPECT_TRUE(MOVIE_SERVICE_bIsStateWanted(m_hService, 32));
}

// Places the receiver; the manager keeps only positions stamped later than the last one.
void MoveReceiver(double dLat, double dLon)
{
    uint32_t un32Seconds = 0;
    uint16_t un16Ms = 0;
    ASSERT_EQ(OSAL_eTimeGetUptime(&un32Seconds, &un16Ms), OSAL_SUCCESS);
    ASSERT_TRUE(kernel_test::bWaitFor(
        [un32Seconds, un16Ms]
        {
            uint32_t un32Now = 0;
            uint16_t un16Now = 0;
            (void)OSAL_eTimeGetUptime(&un32Now, &un16Now);
            return un32Now != un32Seconds || un16Now != un16Ms;
        }));
    OSAL_FIXED_OBJECT_STRUCT sLat = {Raw(dLat), THEATER_COORDINATE_BITS};
    OSAL_FIXED_OBJECT_STRUCT sLon = {Raw(dLon), THEATER_COORDINATE_BITS};
    ASSERT_TRUE(DATA_bPostDevicePosition(&sLat, &sLon));
}

TEST_F(MovieServiceTest, ADeviceListReplacesItsTheatresWhenTheReceiverMoves)
{
    ASSERT_NO_FATAL_FAILURE(vStartReady());
    ASSERT_NO_FATAL_FAILURE(MoveReceiver(40.5, -73.75));
    DISTANCE_OBJECT hRadius = DISTANCE_hCreate(10, DISTANCE_UNIT_TYPE_MILES);
    DSRL_OBJECT hFollow = DSRL.hCreateForDeviceLocation(m_hService, hRadius, 10, nullptr, nullptr, nullptr,
                                                        nullptr, nullptr, nullptr);
    // The radius is destroyed as soon as the list exists, so the later moves show that the list
    // keeps working without the caller's object.
    DISTANCE_vDestroy(hRadius);
    ASSERT_NE(hFollow, nullptr);
    m_ahLists.push_back(hFollow);
    ASSERT_TRUE(kernel_test::bWaitFor([&] { return aIds(hFollow) == std::vector<uint32_t>{kHarbor}; }));
    // A list of its own keeps Harbor Cinema alive wherever the receiver goes.
    DSRL_OBJECT hFixed = hList({hTheaterTarget(kHarbor)});
    struct Move
    {
        const char* pacWhere;
        double dLat, dLon;              // the receiver's new place
        std::vector<uint32_t> aIds;     // the device list's entries afterwards
        uint32_t un32Theaters;          // theatres the service holds
        bool bBayWanted, bDenverWanted; // show times of states 32 and 6 are wanted
    };
    // The moves build on each other, and the counts include Harbor, which hFixed always holds. At
    // Bay that makes 2 theatres in state 32, and at Denver 2 theatres in two states. Back at
    // Harbor both lists share one theatre, so the count is 1 and state 6 is no longer wanted.
    const Move aMoves[] = {
        {"to the Bay Twin: Harbor leaves the device list, Bay comes", 40.25, -74.0, {kBay}, 2, true, false},
        {"to Denver: Bay goes, Harbor stays for the other list", 39.75, -105.0, {kDenver}, 2, true, true},
        {"back to Harbor: Denver goes", 40.5, -73.75, {kHarbor}, 1, true, false},
    };
    for (const Move& c : aMoves)
    {
        SCOPED_TRACE(c.pacWhere);
        ASSERT_NO_FATAL_FAILURE(MoveReceiver(c.dLat, c.dLon));
        // A position is handled some time after it is posted, so the entries are polled for. The
        // barrier then lets the service finish before its theatre count and wanted states are
        // read.
        EXPECT_TRUE(kernel_test::bWaitFor([&] { return aIds(hFollow) == c.aIds; })) << aIds(hFollow).size();
        vBarrier();
        EXPECT_EQ(DSRL.eState(hFollow), DSRL_STATE_READY);
        EXPECT_EQ(aIds(hFixed), std::vector<uint32_t>{kHarbor});
        EXPECT_EQ(sSets().un32Theaters, c.un32Theaters);
        EXPECT_EQ(MOVIE_SERVICE_bIsStateWanted(m_hService, 32) == TRUE, c.bBayWanted);
        EXPECT_EQ(MOVIE_SERVICE_bIsStateWanted(m_hService, 6) == TRUE, c.bDenverWanted);
    }
}

TEST_F(MovieServiceTest, ACreateWithAnotherKindOfTargetIsIgnored)
{
    ASSERT_NO_FATAL_FAILURE(vStartReady());
    // This circle alone would find Harbor. Zero theatres at the end therefore shows that one
    // foreign target makes the service drop the whole request and not just that target.
    LOCATION_OBJECT hPlace = hCircle(40.5, -73.75, 5);
    STRING_OBJECT hText = STRING_hCreate("IBM", 0);
    DSRL_TARGET_OBJECT hSymbol = STOCK_SYMBOL.hCreate(hText);
    STRING_vDestroy(hText);
    ASSERT_NE(hSymbol, nullptr);
    DSRL_TARGET_OBJECT ahTargets[] = {hPlace, hSymbol};
    DSRL_OBJECT h =
        DSRL.hCreate(m_hService, ahTargets, 2, 10, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    LOCATION_vDestroy(hPlace);
    STOCK_SYMBOL.vDestroy(hSymbol);
    // Either outcome of the create is accepted: no list at all, or a list that never becomes ready
    // and has no entries.
    if (h != nullptr)
    {
        m_ahLists.push_back(h);
        vBarrier();
        EXPECT_NE(DSRL.eState(h), DSRL_STATE_READY);
        EXPECT_TRUE(aIds(h).empty());
    }
    EXPECT_EQ(sSets().un32Theaters, 0u);
}

// ---- the whole path ----

constexpr uint32_t kBlockCarousel = 2; // carousel id of the update's blocks (a file-delivery unit type)
// Together with the wait per round this bounds the waiting to 40 * 500 ms = 20 s before the test
// reports that the update didn't arrive.
constexpr int kDeliveryRounds = 40;    // carousel repetitions before giving up
constexpr int kDeliveryRoundMs = 500;  // the wait for the update after each repetition

// The file-delivery receiver polls and waits briefly while the test runs, as in its own tests.
struct QuickDelivery
{
    // These settings are global, not part of one service. The destructor puts the normal values
    // back, also when a failed assertion leaves the test early, so later tests are not affected.
    QuickDelivery()
    {
        RFDINT_vSetPollPeriod(10);
        RFDR_SetWaits(5, 5, 60000);
    }
    ~QuickDelivery()
    {
        RFDINT_vSetPollPeriod(0);
        RFDR_SetWaits(RFDR_MESSAGE_WAIT_MS, RFDR_IDLE_WAIT_MS, RFDR_INIT_WAIT_MS);
    }
    QuickDelivery(const QuickDelivery&) = delete;
    QuickDelivery& operator=(const QuickDelivery&) = delete;
};

TEST_F(MovieServiceTest, UnitsBecomeShowTimesOfListedTheatresSurviveARestartAndAnUpdateBuildsTheOtherCopy)
{
    // Created before the service starts, so that the short waits are in force when the
    // file-delivery receiver comes up.
    const QuickDelivery oQuick;
    ASSERT_NO_FATAL_FAILURE(vStartReady());
    DSRL_OBJECT hNear = hList({hCircle(40.5, -73.75, 30)});
    ASSERT_EQ(aIds(hNear), (std::vector<uint32_t>{kHarbor, kBay}));
    vDescription(4, {{5, "Alpha"}, {9, "Beta"}});
    vTimes(2, {{1, {{5, {0}, {1}}}}, {2, {{9, {1}, {3, 4}}}}});
    const std::vector<Shown> aExpected = {{kHarbor, 5, Time(1)}, {kBay, 9, Time(3)}, {kBay, 9, Time(7)}};
    EXPECT_EQ(aShown(hNear), aExpected);
    EXPECT_EQ(aRows("select count(*) from Control where TimesVer = 2 and DescVer = 4;"), (TextRows{{"1"}}));
    EXPECT_EQ(aRows("select count(*) from Movies;"), (TextRows{{"2"}}));
    EXPECT_EQ(aRows("select count(*) from Times;"), (TextRows{{"2"}}));

    vDestroyList(hNear);
    m_ahLists.clear();
    vStop();
    ASSERT_NO_FATAL_FAILURE(vStartReady());
    DSRL_OBJECT hAgain = hList({hCircle(40.5, -73.75, 30)});
    // The list is new and no unit has been sent since the restart. Its theatres come from the
    // reference copy and its show times from the stored pair.
    EXPECT_EQ(aIds(hAgain), (std::vector<uint32_t>{kHarbor, kBay}));
    EXPECT_EQ(aShown(hAgain), aExpected) << "from movies.db, without a unit";

    // A theatre update for baseline 4, delivered as a file set through the service's file-delivery
    // client on DSI 610, builds the other reference copy with the new theatre and its box.
    Record sNew;
    sNew.un32Number = 9;
    sNew.pacName = "NEW SCREENS";
    // Latitude is sent in units of 1/8192 degree and stored in units of 1/4194304 degree: 40 *
    // 8192 = 327680 in the record becomes 40 * 4194304 = 167772160 in the table.
    sNew.n32Lat = 40 * 8192; // 40 N
    sNew.n32Lon = 24 * 8192; // 74 W
    rfd_test::FileSet sSet =
        rfd_test::FileSet::sMake(MOVIES1_RFD_CLIENT_INDEX, 0, 0, aUpdateFile(1, {}, {{32, {sNew}}}), {16});
    sSet.vName = ds_kit::BaudotCodes("U0405", true);
    sSet.un32BlkCarousel = kBlockCarousel;
    // The metadata message goes first because the receiver needs it before it can accept blocks.
    // The source blocks of the first fragment follow, one message each.
    std::vector<rfd_test::Bytes> aCarousel = {sSet.vMetadata()};
    for (uint32_t i = 0; i < sSet.vFragments[0].sCode.un32K(); ++i)
    {
        aCarousel.push_back(sSet.vSource(0, i));
    }
    // State 32 in the upper part and number 9 in the lower 16 bits give the id 2097161.
    const uint32_t un32New = (32u << 16) | 9;
    // Ready means that both the new baseline and the new theatre can be read. Until then the file
    // may be missing or unreadable, which aSpareRows reports as no rows, so the predicate can be
    // polled from the start.
    auto bBuilt = [&]
    {
        return aSpareRows("select Baseline from Version;") == TextRows{{"5"}} &&
               aSpareRows("select count(*) from Theaters where ID = " + std::to_string(un32New) + ";") ==
                   TextRows{{"1"}};
    };
    // The broadcast repeats its carousel; blocks before the metadata are refused.
    bool bDone = false;
    // A block sent before the receiver has taken in the metadata is lost for that round, so the
    // whole carousel is sent again until the update shows up or the rounds run out.
    for (int iRound = 0; iRound < kDeliveryRounds && !bDone; ++iRound)
    {
        for (const rfd_test::Bytes& rMessage : aCarousel)
        {
            // The messages go to the manager as they are and not through vUnit, which would append
            // another CRC.
            ASSERT_TRUE(gpDsm->payload(MOVIES_DSI, true, ds_kit::Bytes(rMessage.begin(), rMessage.end())));
            vBarrier();
        }
        bDone = kernel_test::bWaitFor(bBuilt, kDeliveryRoundMs);
    }
    ASSERT_TRUE(bDone) << "the update reached the other copy";
    EXPECT_EQ(aSpareRows("select ID, Name, State, Lat, Lon from Theaters where ID = " +
                         std::to_string(un32New) + ";"),
              (TextRows{{std::to_string(un32New), "NEW SCREENS", "32", "167772160", "-310378496"}}));
    // The box reaches 62 units to each side of the stored point: 167772160 - 62 = 167772098 and
    // 167772160 + 62 = 167772222, and the same around the longitude -310378496.
    EXPECT_EQ(aSpareRows("select * from Theaters_rtree where ID = " + std::to_string(un32New) + ";"),
              (TextRows{{std::to_string(un32New), "167772098", "167772222", "-310378558", "-310378434"}}));
    EXPECT_EQ(aSpareRows("select count(*) from Theaters;"), (TextRows{{"4"}})) << "the three kept";
    // The running service goes on using its own copy, so the new theatre is not in it yet: three
    // rows here against four in the copy just built.
    EXPECT_EQ(movie_world::RowsOf(sReference(), "select count(*) from Theaters;"), (TextRows{{"3"}}))
        << "the copy in use is untouched";
}

} // namespace
