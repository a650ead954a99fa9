// The MOVIES1 protocol over access units built from the broadcast layouts: the header results,
// description and show-time carousels, movie descriptions and theatre show times, and the
// theatre-database update files applied to the spare reference copy, interrupted and resumed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/kra.h"
#include "core/kra_object.h"
#include "data/sql.h"
#include "dataservices/movie_units.h"
#include "dataservices/movie_world.h"
#include "dataservices/movies/movie.h"
#include "dataservices/movies/movie_db.h"
#include "dataservices/movies/movies1.h"
#include "dataservices/movies/theater.h"
#include "dataservices/support/broadcast.h"
#include "dataservices/support/environment.h"
#include "dataservices/support/fakes.h"
#include "dataservices/support/fixtures.h"
#include "dataservices/support/query_rows.h"
#include "osal/osal_file.h"

namespace
{

using ds_kit::BitWriter;
using ds_kit::Bytes;
using ds_kit::QueryRows;
using ds_kit::TextRows;

using movie_units::aUpdateFile;
using movie_units::DescHeader;
using movie_units::Movie;
using movie_units::Pair;
using movie_units::Part;
using movie_units::PutDescHeader;
using movie_units::PutMovie;
using movie_units::PutText;
using movie_units::PutTheater;
using movie_units::PutTimesHeader;
using movie_units::Record;
using movie_units::sDelete;
using movie_units::Showing;
using movie_units::TimesHeader;

// The tests build a unit in a BitWriter, wrap it with hUnit, pass it through eHeader and then
// parse what the header accepted. Teardown has two stages: TearDown destroys the movies, show
// times, protocol and parent, and the destructor then frees the unit buffers, while the pool they
// came from still exists.
class Movies1Test : public movie_world::ServiceTest
{
  protected:
    void SetUp() override
    {
        // The base class goes first, since vStartPlain and the lists below work on the service it
        // prepares.
        movie_world::ServiceTest::SetUp();
        // The ratings, wanted states and reference paths come from a started service; it has no
        // file-delivery client of its own, so the protocol made here registers the only one.
        vOnReference(movie_world::kProtocolRatings);
        // A fatal assertion inside vStartPlain returns only from that function. The wrapper stops
        // this SetUp as well, so nothing below runs on a service that failed to start.
        ASSERT_NO_FATAL_FAILURE(vStartPlain());
        m_pRfd = std::make_unique<ds_kit::FakeRfd>();
        // A list finding theatres of states 32 and 6 makes both wanted.
        m_hWanted = hList({hCircle(40.5, -73.75, 30), hTheaterTarget(movie_world::kDenver)});
        // The tests rely on both states being wanted. If the circle and the single target stopped
        // finding three theatres together, show-time units would be ignored for a reason unrelated
        // to the test.
        ASSERT_EQ(aIds(m_hWanted).size(), 3u);
        m_hParent = KRAO_hCreate("Movies1Test", 8, nullptr, 0);
        ASSERT_NE(m_hParent, nullptr);
        // The 1 asks for file delivery and the 4 is the version it is registered with. Both come
        // back in the fake's client record, which the descriptor test checks.
        m_hProtocol = MOVIES1.hCreate(m_hService, m_hParent, 1, 4);
        ASSERT_NE(m_hProtocol, nullptr);
    }
    // Children go before their parent, and the fake file delivery stays until the protocol
    // registered with it is destroyed. In tests that parse no theatre, m_hTimes is still null
    // here.
    void TearDown() override
    {
        for (MOVIE_OBJECT hMovie : m_ahMovies)
        {
            MOVIE_vDestroy(hMovie);
        }
        THEATER_TIMES_vDestroy(m_hTimes);
        MOVIES1.vDestroy(m_hProtocol);
        KRAO_vDestroy(m_hParent);
        m_pRfd.reset();
        movie_world::ServiceTest::TearDown();
    }

    // Every call copies the writer's bytes, with their CRC appended, into a new buffer. One writer
    // can therefore be delivered more than once, as the rating-system test does with its show-time
    // unit.
    OSAL_BUFFER_OBJECT hUnit(const BitWriter& rW) { return m_oPool.buffer(ds_kit::WithCrc(rW.bytes())); }

    // The header result; a unit not handed on is freed.
    uint32_t eHeader(OSAL_BUFFER_OBJECT hAu, uint8_t* pun8Version = nullptr)
    {
        // 0xEE is a value no test expects, so an expected version of 0 also shows that the header
        // parse wrote the output for ignored and refused units.
        uint8_t un8Version = 0xEE;
        const uint32_t eResult = MOVIES1.eParseHeader(m_hProtocol, hAu, &un8Version);
        if (pun8Version != nullptr)
        {
            *pun8Version = un8Version;
        }
        // A delivered unit belongs to the file-delivery client, and freeing it here too would free
        // it twice. For other results the buffer stays with the caller. It is freed only in the
        // destructor, because the movie and theatre parsers go on reading the same buffer after
        // the header.
        if (eResult != MOVIES1_UNIT_DELIVERY)
        {
            m_ahUnits.push_back(hAu);
        }
        return eResult;
    }

    // Builds one unit from the header and the movies that follow it. The unit is kept in m_hLast
    // whatever the result, so that aMovies can go on from where the header parse stopped.
    uint32_t eDescription(const DescHeader& rH, const std::vector<Movie>& rMovies = {})
    {
        BitWriter oW;
        PutDescHeader(oW, rH);
        for (const Movie& rMovie : rMovies)
        {
            PutMovie(oW, rMovie);
        }
        m_hLast = hUnit(oW);
        return eHeader(m_hLast);
    }

    // The movies of the last description unit.
    std::vector<MOVIE_OBJECT> aMovies()
    {
        std::vector<MOVIE_OBJECT> a;
        // Starting at 1 makes the first parse happen. The loop then ends either when the parser
        // clears the flag after the last movie or when it returns null for a movie it refuses, so
        // a refused movie also hides those behind it.
        uint8_t bMore = 1;
        while (bMore != 0)
        {
            MOVIE_OBJECT h = MOVIES1.hParseMovie(m_hProtocol, m_hParent, m_hLast, &bMore);
            if (h == nullptr)
            {
                break;
            }
            a.push_back(h);
            // Recorded here so that TearDown destroys the movie before m_hParent goes; the
            // returned vector is only a view for the test.
            m_ahMovies.push_back(h);
        }
        return a;
    }

    // The body of a destructor runs before the members are destroyed, so the buffers return to
    // m_oPool while it is still there. TearDown has run by then, and the protocol that parsed them
    // is gone.
    ~Movies1Test() override
    {
        for (OSAL_BUFFER_OBJECT hAu : m_ahUnits)
        {
            OSAL_eBufferFree(hAu);
        }
    }

    ds_kit::BufferPool m_oPool{256, 256};
    // Made after library start, which installs the real file-delivery calls.
    std::unique_ptr<ds_kit::FakeRfd> m_pRfd;
    DSRL_OBJECT m_hWanted = nullptr; // the list that makes the theatres' states wanted
    KRA_OBJECT m_hParent = nullptr;  // the protocol's and the movies' parent
    MOVIES1_OBJECT m_hProtocol = nullptr;
    // Not an owner: the buffer is freed through m_ahUnits.
    OSAL_BUFFER_OBJECT m_hLast = nullptr;
    // Null until the first bParseTheaterTimes call fills it. Later calls refill the same object,
    // so there is just one to destroy.
    THEATER_TIMES_OBJECT m_hTimes = nullptr;
    std::vector<OSAL_BUFFER_OBJECT> m_ahUnits;
    std::vector<MOVIE_OBJECT> m_ahMovies;
};

// Pins the constants the service reads from the descriptor and what hCreate registers with file
// delivery, then covers a protocol without a client and one whose registration is refused.
TEST_F(Movies1Test, TheDescriptorAndTheFileDeliveryClient)
{
    EXPECT_EQ(MOVIES1.un32Dsi, 610u);
    EXPECT_EQ(MOVIES1.un32VersionWidth, 7u);
    EXPECT_EQ(MOVIES1.tBufferSize(1), 0xA800u);
    EXPECT_EQ(MOVIES1.tBufferSize(0), 0x8000u);
    const std::vector<ds_kit::FakeRfd::Client> aClients = m_pRfd->clients();
    ASSERT_EQ(aClients.size(), 1u);
    EXPECT_EQ(aClients[0].un8Index, 1);
    EXPECT_EQ(aClients[0].un16Version, 4);
    EXPECT_EQ(aClients[0].un32VersionWidth, 7u);
    EXPECT_EQ(aClients[0].eUpdate, &MOVIES1_eTheaterDbUpdate);
    EXPECT_EQ(aClients[0].sCallbacks.eFileSetDecision, nullptr); // the default decision
    // The same argument is passed by the update tests below when they call
    // MOVIES1_eTheaterDbUpdate directly, so this ties those calls to what file delivery would use.
    EXPECT_EQ(aClients[0].pvArg, MOVIES1_pvUpdateArgument(m_hProtocol));

    // Without file delivery there is no client; a refused registration fails the create.
    MOVIES1_OBJECT hPlain = MOVIES1.hCreate(m_hService, m_hParent, 0, 4);
    ASSERT_NE(hPlain, nullptr);
    EXPECT_EQ(MOVIES1_pvUpdateArgument(hPlain), nullptr);
    MOVIES1.vDestroy(hPlain);
    // Makes the next client registration return 0. The create must then return null, and the
    // client count stays at one because neither this attempt nor the plain protocol added a
    // client.
    m_pRfd->log().answer("hCreateClient", 0);
    EXPECT_EQ(MOVIES1.hCreate(m_hService, m_hParent, 1, 4), nullptr);
    EXPECT_EQ(m_pRfd->clients().size(), 1u);
}

TEST_F(Movies1Test, HeaderResultsTellTheUnitsApart)
{
    EXPECT_EQ(eDescription(DescHeader{}), MOVIES1_UNIT_DESCRIPTION); // names the pairs for show times
    // Only the state of the theatres a list finds is wanted.
    vDestroyList(m_hWanted);
    m_hWanted = hList({hTheaterTarget(movie_world::kHarbor)});
    struct Case
    {
        const char* pacWhat; // the unit
        Bytes aUnit;         // its bytes
        uint32_t eResult;    // header result
        uint8_t un8Version;  // carousel version out
    };
    // Only the state differs between the units built here, so a different result for 32 and 6 can
    // come only from the wanted check.
    auto aTimes = [](uint8_t un8State)
    {
        BitWriter oW;
        TimesHeader sH;
        sH.un8State = un8State;
        PutTimesHeader(oW, sH);
        return ds_kit::WithCrc(oW.bytes());
    };
    BitWriter oDesc;
    DescHeader sDesc;
    sDesc.un8Carousel = 9;
    PutDescHeader(oDesc, sDesc);
    Bytes aBadCrc = ds_kit::WithCrc(oDesc.bytes());
    // Flips one bit in the last byte, which is part of the CRC. The payload stays the one accepted
    // in the first case, so the refusal is due to the CRC alone.
    aBadCrc.back() ^= 0x01;
    BitWriter oV2;
    DescHeader sV2;
    sV2.un8Version = 2;
    PutDescHeader(oV2, sV2);
    BitWriter oType5;
    // The unit starts with a 4-bit protocol version, here 1, and a 3-bit type, here 5. Version 2
    // is ignored in the case list, while an unknown type under version 1 is rejected.
    oType5.put(1, 4).put(5, 3).put(3, 4).put(0, 16);
    const Case aCases[] = {
        {"a description", ds_kit::WithCrc(oDesc.bytes()), MOVIES1_UNIT_DESCRIPTION, 9},
        {"show times of a wanted state", aTimes(32), MOVIES1_UNIT_TIMES, 2},
        {"show times of another state", aTimes(6), MOVIES1_UNIT_IGNORED, 0},
        {"protocol version 2", ds_kit::WithCrc(oV2.bytes()), MOVIES1_UNIT_IGNORED, 0},
        {"a bad CRC", aBadCrc, MOVIES1_UNIT_REJECTED, 0},
        {"type 5", ds_kit::WithCrc(oType5.bytes()), MOVIES1_UNIT_REJECTED, 0},
        {"three bytes", {0x10, 0x00, 0x00}, MOVIES1_UNIT_REJECTED, 0},
    };
    for (const Case& rCase : aCases)
    {
        uint8_t un8Version = 0xEE;
        EXPECT_EQ(eHeader(m_oPool.buffer(rCase.aUnit), &un8Version), rCase.eResult) << rCase.pacWhat;
        EXPECT_EQ(un8Version, rCase.un8Version) << rCase.pacWhat;
    }
    // File-delivery units go to the client whole, CRC and all, and are not the caller's any more.
    for (uint8_t un8Type : {2, 3})
    {
        // Version 1 fills the high four bits and the type the next three: type 2 gives 0x14 and
        // type 3 gives 0x16. No CRC is computed for these bytes, yet the unit is handed on as it
        // stands.
        const Bytes aUnit = {static_cast<uint8_t>(0x10 | (un8Type << 1)), 0xAB, 0xCD};
        EXPECT_EQ(eHeader(m_oPool.buffer(aUnit)), MOVIES1_UNIT_DELIVERY);
        EXPECT_EQ(m_pRfd->clients()[0].aPayloads.back(), aUnit);
    }
    EXPECT_EQ(MOVIES1.eParseHeader(nullptr, m_oPool.buffer(aTimes(32)), nullptr), MOVIES1_UNIT_REJECTED);
}

// Accepting a header does not mark the unit as received. The unit stays pending until
// bDescComplete marks it, so a unit that was accepted but not processed can still be taken from a
// later round of the carousel.
TEST_F(Movies1Test, ATwentyUnitCarouselIsCompleteOnlyWithAllTwentyUnits)
{
    std::vector<uint16_t> aOrder;
    for (uint16_t i = 0; i < 20; ++i)
    {
        // 7 and 20 share no factor, so the steps visit each index once: 13, 0, 7, 14 and so on,
        // ending with 6. The scattered order shows that completeness does not depend on units
        // arriving in sequence.
        aOrder.push_back(static_cast<uint16_t>((i * 7 + 13) % 20)); // unit 13 first, every unit once
    }
    for (size_t i = 0; i < aOrder.size(); ++i)
    {
        DescHeader sH;
        sH.un16Units = 20;
        sH.un16Index = aOrder[i];
        ASSERT_EQ(eDescription(sH), MOVIES1_UNIT_DESCRIPTION) << i;
        // The bitmap sizes seen in this test match units / 8 + 1: 20 / 8 + 1 = 3 bytes here and 40
        // / 8 + 1 = 6 bytes for the new version below.
        EXPECT_EQ(MOVIES1_un32DescBitmapBytes(m_hProtocol), 3u);
        // A unit that the service has not used yet is accepted again when it comes back.
        if (i == 0)
        {
            ASSERT_EQ(eDescription(sH), MOVIES1_UNIT_DESCRIPTION);
        }
        uint8_t bComplete = 9;
        // Marks the pending unit and reports whether the carousel is now full. This is why the
        // same header was accepted twice before this call and is ignored after it.
        ASSERT_TRUE(MOVIES1.bDescComplete(m_hProtocol, &bComplete));
        EXPECT_EQ(bComplete, i == 19 ? 1 : 0) << i;
        EXPECT_EQ(eDescription(sH), MOVIES1_UNIT_IGNORED) << "a repeat of unit " << aOrder[i];
    }
    // Nothing pending: no change.
    uint8_t bComplete = 9;
    EXPECT_TRUE(MOVIES1.bDescComplete(m_hProtocol, &bComplete));
    // The carousel is full at this point, yet the answer is 0. Completion is reported once, by the
    // call that marks the last missing unit, and not again on later calls.
    EXPECT_EQ(bComplete, 0);

    // Units outside their carousel or its bitmap are ignored and never marked.
    struct Case
    {
        uint16_t un16Units, un16Index; // announced
    };
    // Index 20 is one past the last of 20 units and 255 is far past it. The third case is valid by
    // its own count of 30, but index 25 does not fit the 24 bits set aside when this version was
    // first seen with 20 units.
    for (const Case& rCase : {Case{20, 20}, Case{20, 255}, Case{30, 25}})
    {
        DescHeader sH;
        sH.un16Units = rCase.un16Units;
        sH.un16Index = rCase.un16Index;
        EXPECT_EQ(eDescription(sH), MOVIES1_UNIT_IGNORED) << rCase.un16Units << "/" << rCase.un16Index;
    }
    // A new version starts again with a bitmap for its own count.
    DescHeader sNew;
    sNew.un8Carousel = 5;
    sNew.un16Units = 40;
    sNew.un16Index = 39;
    EXPECT_EQ(eDescription(sNew), MOVIES1_UNIT_DESCRIPTION);
    EXPECT_EQ(MOVIES1_un32DescBitmapBytes(m_hProtocol), 6u);
    ASSERT_TRUE(MOVIES1.bResetDesc(m_hProtocol));
    EXPECT_EQ(eDescription(sNew), MOVIES1_UNIT_DESCRIPTION);
}

// Two movies are packed one after the other in one unit. Reading the second correctly depends on
// having consumed exactly the optional texts, ratings and extension bits of the first.
TEST_F(Movies1Test, MovieDescriptionsCarryTheirTextsRunTimeAndRatings)
{
    DescHeader sH;
    sH.un8Languages = 0x20 | 0x08 | 0x04; // English, French, and one more that is read and dropped
    sH.aPairs = {{0, 0}, {1, 1}, {2, 2}, {3, 3}};
    Movie sFirst;
    sFirst.un8Id = 17;
    sFirst.aNames = {"NIGHT", "NUIT", "NOCHE"};
    // An entry belongs to the pair at the same position in aPairs, and -1 means that the movie has
    // no rating in that system.
    sFirst.aRatings = {-1, 0, -1, 1}; // systems 1 and 3 only
    sFirst.un8RunTime = 0;
    sFirst.pacActors = "ANN, BOB";
    sFirst.aSynopses = {"DARK", nullptr, "X"};
    // Extension bits carry nothing the test looks for, but they must be skipped; otherwise the
    // second movie would be read from the wrong bit.
    sFirst.iExtensionBits = 11;
    Movie sSecond;
    sSecond.un8Id = 18;
    sSecond.aNames = {"DAY", nullptr, nullptr};
    sSecond.aRatings = {3, -1, -1, -1};
    sSecond.un8RunTime = 31;
    sSecond.aSynopses = {nullptr, nullptr, nullptr};
    ASSERT_EQ(eDescription(sH, {sFirst, sSecond}), MOVIES1_UNIT_DESCRIPTION);
    const std::vector<MOVIE_OBJECT> aGot = aMovies();
    ASSERT_EQ(aGot.size(), 2u);

    MOVIE_OBJECT h = aGot[0];
    EXPECT_EQ(MOVIE.tId(h), 17);
    // The run time is coded in steps of five minutes above one hour: 0 gives 60, and the 31 of the
    // second movie gives 60 + 31 * 5 = 215.
    EXPECT_EQ(MOVIE.un8RunTime(h), 60);
    EXPECT_STREQ(STRING_pacCStr(MOVIE.hEnglishName(h)), "NIGHT");
    uint32_t eLanguage = MOVIE_LANGUAGE_FRENCH;
    EXPECT_STREQ(STRING_pacCStr(MOVIE.hName(h, &eLanguage)), "NUIT");
    eLanguage = MOVIE_LANGUAGE_SPANISH;
    // No Spanish name was kept for this movie, so the lookup falls back to the English one instead
    // of returning null.
    EXPECT_STREQ(STRING_pacCStr(MOVIE.hName(h, &eLanguage)), "NIGHT");
    EXPECT_STREQ(STRING_pacCStr(MOVIE.hActors(h)), "ANN, BOB");
    EXPECT_STREQ(STRING_pacCStr(MOVIE.hEnglishSynopsis(h)), "DARK");
    std::vector<uint32_t> aSystems;
    ASSERT_EQ(MOVIE.eIterateRatings(
                  h,
                  [](uint32_t eSystem, STRING_OBJECT, uint32_t, STRING_OBJECT, void* pv) -> BOOLEAN
                  {
                      static_cast<std::vector<uint32_t>*>(pv)->push_back(eSystem);
                      return TRUE;
                  },
                  &aSystems),
              KRA_RETURN_CODE_SUCCESS);
    // Systems without a rating are left out of the walk, and the others come in the order of the
    // pairs.
    EXPECT_EQ(aSystems, (std::vector<uint32_t>{MOVIE_RATING_SYSTEM_CANADA1, MOVIE_RATING_SYSTEM_QUEBEC}));

    EXPECT_EQ(MOVIE.un8RunTime(aGot[1]), 215);
    EXPECT_EQ(MOVIE.eRating(aGot[1]), MOVIE_RATING_MPAA_PG13); // (0, 3) in the code table
    EXPECT_EQ(MOVIE.hActors(aGot[1]), nullptr);
}

// The refused movie stands between two good ones. The third is never returned, because the parse
// stops at the refusal, so the test expects one movie and not two.
TEST_F(Movies1Test, ADescriptionWhoseLastRatingIsUnknownIsDroppedAndTheUnitEnds)
{
    Movie sGood;
    sGood.un8Id = 1;
    sGood.aNames = {"GOOD"};
    sGood.aRatings = {3, -1};
    sGood.aSynopses = {nullptr};
    Movie sBad = sGood;
    sBad.un8Id = 2;
    sBad.aRatings = {3, 5}; // (1, 5) is not in the ratings list
    ASSERT_EQ(eDescription(DescHeader{}, {sGood, sBad, sGood}), MOVIES1_UNIT_DESCRIPTION);
    const std::vector<MOVIE_OBJECT> aGot = aMovies();
    ASSERT_EQ(aGot.size(), 1u);
    EXPECT_EQ(MOVIE.tId(aGot[0]), 1);
    // A text created for the refused movie and not destroyed again would still hang under the
    // parent and raise this count.
    EXPECT_EQ(KRAO_un32ChildCount(m_hParent), 3u)
        << "the protocol, the one movie and its name; no text left behind";
}

// Show times refer to rating systems by an id that a description unit must have announced. The
// same bytes are therefore ignored before the description and accepted after it, while a unit
// naming system 7, which the description does not list, stays ignored.
TEST_F(Movies1Test, ShowTimesNeedTheRatingSystemsOfADescription)
{
    BitWriter oW;
    PutTimesHeader(oW, TimesHeader{});
    PutTheater(oW, 1, 6, {{5, {0}, {1}}});
    EXPECT_EQ(eHeader(hUnit(oW)), MOVIES1_UNIT_IGNORED);
    ASSERT_EQ(eDescription(DescHeader{}), MOVIES1_UNIT_DESCRIPTION);
    TimesHeader sOther;
    sOther.un8SystemId = 7;
    BitWriter oOther;
    PutTimesHeader(oOther, sOther);
    EXPECT_EQ(eHeader(hUnit(oOther)), MOVIES1_UNIT_IGNORED);
    EXPECT_EQ(eHeader(hUnit(oW)), MOVIES1_UNIT_TIMES);
}

// Passed through the void pointer of both nested walks, so that the movie walk and the show-time
// walk fill one result.
struct Seen
{
    std::vector<int16_t> aMovies;              // movies walked
    std::vector<uint32_t> aRatings;            // their MPAA rating in the walk
    std::vector<std::vector<uint32_t>> aTimes; // show times per movie
};

TEST_F(Movies1Test, TheatreShowTimesAddUpTheirOffsets)
{
    ASSERT_EQ(eDescription(DescHeader{}), MOVIES1_UNIT_DESCRIPTION);
    for (int16_t n16Id : {5, 6, 7})
    {
        STRING_OBJECT ahNames[MOVIE_LANGUAGES] = {};
        // The movies' own rating is PG, so a rating of PG-13 in the walk can only have come from
        // the show-time unit's override.
        MOVIE_RATING_STRUCT sOwn = {
            MOVIE_RATING_SYSTEM_US_MPAA, nullptr, MOVIE_RATING_MPAA_PG, nullptr, 0, 2};
        MOVIE_OBJECT h = MOVIE_hCreate(m_hParent, n16Id, ahNames, 90, nullptr, ahNames, 1, &sOwn);
        ASSERT_NE(h, nullptr);
        m_ahMovies.push_back(h);
        vPutCurrentMovies({h});
    }
    TimesHeader sH;
    sH.aOverrides = {{6, 3}, {6, 2}}; // the first override of a movie counts
    BitWriter oW;
    PutTimesHeader(oW, sH);
    // Each movie has a count code and a list of offset steps. A code below 15 means one more than
    // its value, so 2 announces three show times; {15, 0} means 16 and {15, 15} none. Steps add
    // up, and a step of 63 only carries on: 63 + 63 + 10 = 136 is the first show time, then + 0 =
    // 136 and + 1 = 137.
    PutTheater(oW, 33, 6,
               {{5, {2}, {63, 63, 10, 0, 1}},                // offsets 136, 136, 137
                {6, {15, 15}, {}},                           // listed without show times
                {7, {15, 0}, std::vector<uint8_t>(16, 2)}}); // 16 show times
    PutTheater(oW, 34, 6, {{5, {0}, {4}}});
    OSAL_BUFFER_OBJECT hAu = hUnit(oW);
    ASSERT_EQ(eHeader(hAu), MOVIES1_UNIT_TIMES);

    uint32_t un32Id = 0;
    uint8_t bMore = 0;
    ASSERT_TRUE(MOVIES1.bParseTheaterTimes(m_hProtocol, hImpl(), hAu, &m_hTimes, &un32Id, &bMore));
    // A theatre id has the state in its upper 16 bits and the theatre's number in the lower 16.
    // The state comes from the unit's header: 32 * 65536 + 33 = 2097185.
    EXPECT_EQ(un32Id, (32u << 16) | 33);
    EXPECT_EQ(bMore, 1);
    EXPECT_EQ(THEATER_TIMES_un8NumMovies(m_hTimes), 3);
    // The unit's day number times 86400, plus its start hour: 1699920000 + 64800 = 1699984800.
    // Show times are offsets from this time in steps of 300 seconds.
    const uint32_t un32Initial = 19675u * 86400 + 18 * 3600;
    EXPECT_EQ(THEATER_TIMES_un32InitialTime(m_hTimes), un32Initial);

    THEATER_ROW_STRUCT sRow = {};
    sRow.un32Id = un32Id;
    DE_OBJECT hTheater = THEATER_hCreate(m_hParent, &sRow, 0);
    ASSERT_NE(hTheater, nullptr);
    ASSERT_TRUE(THEATER_bSetTimes(hTheater, m_hTimes, nullptr));
    Seen sSeen;
    ASSERT_EQ(THEATER.eIterateMovies(
                  hTheater,
                  [](DE_OBJECT hT, MOVIE_OBJECT hM, void* pv) -> BOOLEAN
                  {
                      auto* ps = static_cast<Seen*>(pv);
                      ps->aMovies.push_back(MOVIE.tId(hM));
                      ps->aRatings.push_back(MOVIE.eRating(hM));
                      // A new row is added before the inner walk, whose callback appends to the
                      // last row. The inner call names no movie: it walks the show times of the
                      // movie the outer walk is visiting, so it has to be made from inside this
                      // callback.
                      ps->aTimes.emplace_back();
                      (void)THEATER.eIterateShowTimes(
                          hT,
                          [](DE_OBJECT, MOVIE_OBJECT, uint32_t un32Time, void* pvTimes) -> BOOLEAN
                          {
                              static_cast<Seen*>(pvTimes)->aTimes.back().push_back(un32Time);
                              return TRUE;
                          },
                          pv);
                      return TRUE;
                  },
                  &sSeen),
              KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(sSeen.aMovies, (std::vector<int16_t>{5, 6, 7}));
    // Movie 6 takes the first override, code 3, which reads as PG-13. The other two keep their own
    // PG.
    EXPECT_EQ(sSeen.aRatings,
              (std::vector<uint32_t>{MOVIE_RATING_MPAA_PG, MOVIE_RATING_MPAA_PG13, MOVIE_RATING_MPAA_PG}));
    ASSERT_EQ(sSeen.aTimes.size(), 3u);
    // Two equal offsets stay two show times. 136 * 300 = 40800 seconds is 11 hours 20 minutes
    // after the start, so a show time may fall on the next day.
    EXPECT_EQ(sSeen.aTimes[0], (std::vector<uint32_t>{un32Initial + 136 * 300, un32Initial + 136 * 300,
                                                      un32Initial + 137 * 300}));
    EXPECT_TRUE(sSeen.aTimes[1].empty());
    ASSERT_EQ(sSeen.aTimes[2].size(), 16u);
    // Sixteen steps of 2 add up to 32, or 9600 seconds after the start.
    EXPECT_EQ(sSeen.aTimes[2][15], un32Initial + 32 * 300);
    // The theatre does not own its show times: m_hTimes outlives it and is refilled below.
    // Destroying the theatre first means it never sees the next theatre's data.
    THEATER_vDestroy(hTheater);

    // The next theatre reuses the show times.
    THEATER_TIMES_OBJECT hBefore = m_hTimes;
    ASSERT_TRUE(MOVIES1.bParseTheaterTimes(m_hProtocol, hImpl(), hAu, &m_hTimes, &un32Id, &bMore));
    EXPECT_EQ(m_hTimes, hBefore);
    EXPECT_EQ(un32Id, (32u << 16) | 34);
    EXPECT_EQ(bMore, 0);
    // Refilling replaces the earlier contents, so the three movies of the first theatre are gone.
    EXPECT_EQ(THEATER_TIMES_un8NumMovies(m_hTimes), 1);
}

// Both units have a good CRC and a good header, so the header parse accepts them. The fault shows
// only when the theatre itself is read.
TEST_F(Movies1Test, TheatresThatCannotBeReadAreRefused)
{
    ASSERT_EQ(eDescription(DescHeader{}), MOVIES1_UNIT_DESCRIPTION);
    struct Case
    {
        const char* pacWhat;          // the unit
        uint16_t un16Day;             // day number
        std::vector<Showing> aMovies; // the theatre's movies
    };
    // 65535 * 86400 is 5662224000, above the 32-bit limit of 4294967295, so the day is refused and
    // not wrapped round. In the second case the count code 14 announces 15 show times, but only
    // three follow.
    const Case aCases[] = {
        {"a day beyond 32-bit seconds", 65535, {{5, {0}, {1}}}},
        {"show times cut short", 19675, {{5, {14}, {1, 2, 3}}}},
    };
    for (const Case& rCase : aCases)
    {
        TimesHeader sH;
        sH.un16Day = rCase.un16Day;
        BitWriter oW;
        PutTimesHeader(oW, sH);
        PutTheater(oW, 1, 6, rCase.aMovies);
        OSAL_BUFFER_OBJECT hAu = hUnit(oW);
        ASSERT_EQ(eHeader(hAu), MOVIES1_UNIT_TIMES) << rCase.pacWhat;
        uint32_t un32Id = 0;
        uint8_t bMore = 0;
        EXPECT_FALSE(MOVIES1.bParseTheaterTimes(m_hProtocol, hImpl(), hAu, &m_hTimes, &un32Id, &bMore))
            << rCase.pacWhat;
    }
}

TEST_F(Movies1Test, EachStatesShowTimeCarouselCompletesOnItsOwn)
{
    ASSERT_EQ(eDescription(DescHeader{}), MOVIES1_UNIT_DESCRIPTION);
    auto eTimes = [&](uint8_t un8State, uint16_t un16Units, uint16_t un16Index, uint8_t un8Carousel = 2)
    {
        TimesHeader sH;
        sH.un8State = un8State;
        sH.un16Units = un16Units;
        sH.un16Index = un16Index;
        sH.un8Carousel = un8Carousel;
        BitWriter oW;
        PutTimesHeader(oW, sH);
        return eHeader(hUnit(oW));
    };
    // The call marks the pending unit as well as asking, so it has to follow each accepted unit
    // before the next one is sent.
    auto bComplete = [&]()
    {
        uint8_t b = 9;
        EXPECT_TRUE(MOVIES1.bTimesComplete(m_hProtocol, &b));
        return b;
    };
    ASSERT_EQ(eTimes(6, 2, 1), MOVIES1_UNIT_TIMES);
    EXPECT_EQ(bComplete(), 0);
    ASSERT_EQ(eTimes(32, 1, 0), MOVIES1_UNIT_TIMES);
    // The answer is about the state of the unit just marked. State 32 is complete with its single
    // unit although state 6 still lacks unit 0.
    EXPECT_EQ(bComplete(), 1);
    EXPECT_EQ(eTimes(6, 2, 1), MOVIES1_UNIT_IGNORED) << "a repeat";
    EXPECT_EQ(eTimes(6, 2, 2), MOVIES1_UNIT_IGNORED) << "an index beyond the count";
    // State 6 keeps the count of 2 from its first unit. A later unit announcing 9 does not widen
    // it, so index 5 is outside.
    EXPECT_EQ(eTimes(6, 9, 5), MOVIES1_UNIT_IGNORED) << "beyond the state's first count";
    ASSERT_EQ(eTimes(6, 2, 0), MOVIES1_UNIT_TIMES);
    EXPECT_EQ(bComplete(), 1);
    // A new version forgets every state's carousel.
    ASSERT_EQ(eTimes(6, 2, 1, 3), MOVIES1_UNIT_TIMES);
    EXPECT_EQ(bComplete(), 0);
    EXPECT_FALSE(MOVIES1.bTimesComplete(m_hProtocol, nullptr));
}

// ---- theatre-database update files ----

class TheaterUpdateTest : public Movies1Test
{
  protected:
    void SetUp() override
    {
        Movies1Test::SetUp();
        // The service's own copies: the one it opened and the other.
        m_sInUse = sReference();
        // Updates are written to this path and checked there. The copy in use is opened only to
        // prepare it before an update or to show that an update left it alone.
        m_sSpare = sSpare();
    }

    // Writes the bytes to a file and calls the update function until it finishes, fails or has
    // been called un32MaxCalls times. A limit of 1 plays the part of an interruption, and
    // un32Progress is the progress a resumed run starts from.
    uint32_t eApply(const Bytes& rFile, uint16_t un16Version, uint32_t un32Progress = 0,
                    uint32_t* pun32Calls = nullptr, uint32_t un32MaxCalls = 100)
    {
        ds_kit::UpdateFile oFile(*gpDir, rFile);
        return oFile.apply(MOVIES1_eTheaterDbUpdate, MOVIES1_pvUpdateArgument(m_hProtocol), un16Version,
                           un32Progress, pun32Calls, un32MaxCalls);
    }
    // Sends the end state without a file. The tests send it after finished, interrupted and failed
    // runs alike, and the expected answer is the same each time.
    void vEndNotice()
    {
        EXPECT_EQ(MOVIES1_eTheaterDbUpdate(nullptr, RFDINT_UPDATE_STATE_END, nullptr, 0, 0,
                                           MOVIES1_pvUpdateArgument(m_hProtocol)),
                  RFDINT_UPDATE_RESULT_MORE);
    }
    // Opens the copy afresh for each query, so the rows are those stored in the file. A missing
    // copy gives one row of explanation, which makes a comparison fail readably. The handle is
    // closed before returning and so never stays open across the next update.
    TextRows aSpare(const std::string& sSql)
    {
        SQL_OBJECT hSql = SQL_hOpen(m_sSpare.c_str(), SQL_OPEN_READ_ONLY, nullptr);
        if (hSql == nullptr)
        {
            return {{"no spare copy"}};
        }
        TextRows aRows = QueryRows(hSql, sSql);
        SQL_vClose(hSql);
        return aRows;
    }
    bool bSpareExists() const
    {
        std::FILE* ps = std::fopen(m_sSpare.c_str(), "rb");
        if (ps != nullptr)
        {
            std::fclose(ps);
        }
        return ps != nullptr;
    }
    // The fake adds to this list for the whole test and does not clear it between runs, so
    // expectations after a second run include the values of the first.
    std::vector<uint32_t> aProgress() const { return m_pRfd->clients()[0].aProgress; }

    // One part per state. State 6 gains theatre 5 with all its fields and loses theatre 1; in
    // state 32 theatre 1 changes and theatre 2 goes. In the changed record nullptr, -1 and an
    // empty phone mean that a field is absent and its stored value stays. Coordinates are in
    // 1/8192 degree, so 55 * 8192 + 4096 is 55.5.
    const std::vector<Part> m_aTwoParts = {
        {6,
         {{1,
           5,
           "MILE HIGH",
           "1600 COLFAX",
           "DENVER",
           40 * 8192,
           55 * 8192 + 4096,
           80202,
           {303, 555, 144},
           0x1B,
           -1},
          sDelete(1)}},
        {32, {{2, 1, nullptr, nullptr, "QUEENS", -1, -1, -1, {}, -1, 12}, sDelete(2)}},
    };
    std::string m_sInUse;
    std::string m_sSpare;
};

TEST_F(TheaterUpdateTest, AFileWithNeitherSectionOnlySetsTheBaseline)
{
    SQL_OBJECT hInUse = SQL_hOpen(m_sInUse.c_str(), 0, nullptr);
    ASSERT_NE(hInUse, nullptr);
    // The spare copy is made from the copy in use. With an old stamp of 5 there, a stamp that was
    // merely copied along would fail the comparison with the test time below.
    ASSERT_TRUE(SQL_bExecuteCommand(hInUse, "update Timestamp set modtime = 5 where type = 0;"));
    SQL_vClose(hInUse);
    uint32_t un32Calls = 0;
    EXPECT_EQ(eApply(aUpdateFile(0, {}, {}), 7, 0, &un32Calls), RFDINT_UPDATE_RESULT_DONE);
    EXPECT_EQ(un32Calls, 1u);
    EXPECT_EQ(aSpare("select Baseline from Version;"), (TextRows{{"7"}}));
    // Theatres no file mentioned are carried over from the copy in use.
    EXPECT_EQ(aSpare("select count(*) from Theaters;"), (TextRows{{"3"}}));
    EXPECT_EQ(aSpare("select count(*) from Ratings;"), (TextRows{{"6"}})); // Quebec's added to the five
    // Stamped with the time of the update (the clock runs on from the time the test set).
    EXPECT_EQ(
        aSpare("select modtime >= " + std::to_string(ds_kit::kTestTime) + " from Timestamp where type = 0;"),
        (TextRows{{"1"}}));
    vEndNotice();
}

TEST_F(TheaterUpdateTest, ARatingsFileReplacesTheRatingsOnly)
{
    EXPECT_EQ(eApply(aUpdateFile(2, {{0, "MPAA", {{1, "PG"}, {3, "R"}}}, {4, "MEXICO", {{0, "AA"}}}}, {}), 8),
              RFDINT_UPDATE_RESULT_DONE);
    // The section replaces the whole table: the six earlier ratings are gone and just the three of
    // the file remain.
    EXPECT_EQ(aSpare("select * from Ratings;"),
              (TextRows{{"0", "MPAA", "1", "PG"}, {"0", "MPAA", "3", "R"}, {"4", "MEXICO", "0", "AA"}}));
    EXPECT_EQ(aSpare("select count(*) from Theaters;"), (TextRows{{"3"}}));
    EXPECT_EQ(aSpare("select Baseline from Version;"), (TextRows{{"8"}}));
    // The copy in use is untouched.
    SQL_OBJECT hInUse = SQL_hOpen(m_sInUse.c_str(), SQL_OPEN_READ_ONLY, nullptr);
    ASSERT_NE(hInUse, nullptr);
    EXPECT_EQ(QueryRows(hInUse, "select count(*) from Ratings;"), (TextRows{{"6"}}));
    SQL_vClose(hInUse);
}

TEST_F(TheaterUpdateTest, TheatrePartsAreAppliedOneCallEachWithTheirProgress)
{
    uint32_t un32Calls = 0;
    EXPECT_EQ(eApply(aUpdateFile(1, {}, m_aTwoParts), 9, 0, &un32Calls), RFDINT_UPDATE_RESULT_DONE);
    EXPECT_EQ(un32Calls, 2u);
    EXPECT_EQ(aProgress(), (std::vector<uint32_t>{1, 2}));
    // Stored coordinates have 22 fractional bits, so 40 degrees is 40 * 4194304 = 167772160.
    const int32_t n32Lat = 40 << 22;                             // 40 * 8192 / 8192 degrees
    // The file holds how far west of 50 degrees west the theatre lies. 55.5 therefore becomes -50
    // - 55.5 = -105.5 degrees, with 1 << 21 as the half degree.
    const int32_t n32Lon = (-50 << 22) - (55 << 22) - (1 << 21); // -50 - 55.5 degrees
    // 393221 is 6 * 65536 + 5, state 6 theatre 5. The amenity bits 0x1B are stored as 27, and the
    // phone's last group is padded from 144 to 0144.
    EXPECT_EQ(aSpare("select * from Theaters where ID = 393221;"),
              (TextRows{{"393221", "MILE HIGH", "6", "1600 COLFAX", "DENVER", "80202", "(303)555-0144", "27",
                         std::to_string(n32Lat), std::to_string(n32Lon)}}));
    // The search index holds a small box around the point, 62 stored units to each side, and has
    // to move with the row's coordinates.
    EXPECT_EQ(aSpare("select minLat, maxLat, minLon, maxLon from Theaters_rtree where ID = 393221;"),
              (TextRows{{std::to_string(n32Lat - 62), std::to_string(n32Lat + 62),
                         std::to_string(n32Lon - 62), std::to_string(n32Lon + 62)}}));
    // State 6 theatre 1 and state 32 theatre 2 are deleted; state 32 theatre 1 changed its city only.
    EXPECT_EQ(aSpare("select ID from Theaters order by ID;"), (TextRows{{"393221"}, {"2097153"}}));
    // Both tables must list the same theatres. A row deleted from Theaters alone would leave an
    // index entry that leads to nothing.
    EXPECT_EQ(aSpare("select ID from Theaters_rtree order by ID;"), (TextRows{{"393221"}, {"2097153"}}));
    EXPECT_EQ(aSpare("select Name, City, Amenities from Theaters where ID = 2097153;"),
              (TextRows{{"Harbor Cinema 8", "QUEENS", "1"}}));
    EXPECT_EQ(aSpare("select Baseline from Version;"), (TextRows{{"9"}}));
}

TEST_F(TheaterUpdateTest, AnInterruptedFileResumesAfterItsLastAppliedPart)
{
    uint32_t un32Calls = 0;
    // With a limit of one call, the first part is applied and the second is left, so the result
    // asks for more.
    EXPECT_EQ(eApply(aUpdateFile(1, {}, m_aTwoParts), 9, 0, &un32Calls, 1), RFDINT_UPDATE_RESULT_MORE);
    EXPECT_EQ(aProgress(), (std::vector<uint32_t>{1}));
    // -1 marks a copy as unfinished. The real version is written only at the end, and a resume
    // depends on this mark to tell a half-updated copy from a finished one.
    EXPECT_EQ(aSpare("select Baseline from Version;"), (TextRows{{"-1"}}));
    // What the first part wrote stays as it is: the resume does not apply that part again.
    SQL_OBJECT hSpare = SQL_hOpen(m_sSpare.c_str(), 0, nullptr);
    ASSERT_NE(hSpare, nullptr);
    // A deliberate change to a row the first part wrote. Applying that part again would bring MILE
    // HIGH back, so the name shows whether the resume skipped it.
    ASSERT_TRUE(SQL_bExecuteCommand(hSpare, "update Theaters set Name = 'KEPT' where ID = 393221;"));
    SQL_vClose(hSpare);
    vEndNotice();

    EXPECT_EQ(eApply(aUpdateFile(1, {}, m_aTwoParts), 9, 1, &un32Calls), RFDINT_UPDATE_RESULT_DONE);
    EXPECT_EQ(un32Calls, 2u); // the first part is read and passed over, the second applied
    // The 1 is from the interrupted run and the 2 from the resumed one: passing over a part
    // reports no progress.
    EXPECT_EQ(aProgress(), (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(aSpare("select Name from Theaters where ID = 393221;"), (TextRows{{"KEPT"}}));
    EXPECT_EQ(aSpare("select City from Theaters where ID = 2097153;"), (TextRows{{"QUEENS"}}));
    EXPECT_EQ(aSpare("select Baseline from Version;"), (TextRows{{"9"}}));
}

// Saved progress is worth something only together with the unfinished copy it describes. Without
// that copy, skipping the first part would lose its changes for good, so the update has to discard
// the progress and begin again.
TEST_F(TheaterUpdateTest, AResumeWithoutItsUnfinishedCopyStartsAgainFromTheFirstPart)
{
    struct Case
    {
        const char* pacWhat; // the spare copy at the resume
        bool bComplete;      // a complete copy (Baseline set) instead of none
    };
    for (const Case& rCase : {Case{"no spare copy", false}, Case{"a finished spare copy", true}})
    {
        if (rCase.bComplete)
        {
            // A file without sections finishes at once and sets the baseline to 5, which gives a
            // spare copy that is complete and so cannot be resumed.
            ASSERT_EQ(eApply(aUpdateFile(0, {}, {}), 5), RFDINT_UPDATE_RESULT_DONE) << rCase.pacWhat;
        }
        else
        {
            (void)std::remove(m_sSpare.c_str());
        }
        // The list still holds the progress of the earlier case, so only what is added after this
        // point is compared.
        const size_t tBefore = aProgress().size();
        EXPECT_EQ(eApply(aUpdateFile(1, {}, m_aTwoParts), 9, 1), RFDINT_UPDATE_RESULT_DONE) << rCase.pacWhat;
        const std::vector<uint32_t> aAll = aProgress();
        // The leading 0 withdraws the saved progress of 1 before the parts are counted anew. An
        // interruption at that moment would then not skip the first part.
        EXPECT_EQ(std::vector<uint32_t>(aAll.begin() + static_cast<long>(tBefore), aAll.end()),
                  (std::vector<uint32_t>{0, 1, 2}))
            << rCase.pacWhat;
        EXPECT_EQ(aSpare("select Name from Theaters where ID = 393221;"), (TextRows{{"MILE HIGH"}}))
            << rCase.pacWhat;
        EXPECT_EQ(aSpare("select Baseline from Version;"), (TextRows{{"9"}})) << rCase.pacWhat;
    }
}

// The cuts fall at different places: before any content, within the theatre parts and within the
// ratings. In each case the spare copy must be gone afterwards, so that a partly written one is
// not left in its place.
TEST_F(TheaterUpdateTest, AFileThatCannotBeReadFailsAndLeavesNoSpareCopy)
{
    Bytes aCut = aUpdateFile(1, {}, m_aTwoParts);
    aCut.resize(aCut.size() / 2);
    Bytes aCutRatings = aUpdateFile(2, {{0, "MPAA", {{1, "PG"}, {3, "R"}}}}, {});
    aCutRatings.resize(3);
    struct Case
    {
        const char* pacWhat; // the file
        Bytes aFile;         // its bytes
    };
    const Case aCases[] = {
        {"an empty file", {}},
        {"a part cut short", aCut},
        {"a ratings section cut short", aCutRatings},
    };
    for (const Case& rCase : aCases)
    {
        EXPECT_EQ(eApply(rCase.aFile, 9), RFDINT_UPDATE_RESULT_FAILED) << rCase.pacWhat;
        EXPECT_FALSE(bSpareExists()) << rCase.pacWhat;
        vEndNotice();
    }
    // A protocol without a service has no reference paths: nothing can be applied.
    MOVIES1_OBJECT hAlone = MOVIES1.hCreate(nullptr, m_hParent, 1, 4);
    ASSERT_NE(hAlone, nullptr);
    ds_kit::UpdateFile oFile(*gpDir, aUpdateFile(0, {}, {}));
    EXPECT_EQ(oFile.apply(MOVIES1_eTheaterDbUpdate, MOVIES1_pvUpdateArgument(hAlone), 9, 0, nullptr, 100),
              RFDINT_UPDATE_RESULT_FAILED);
    MOVIES1.vDestroy(hAlone);
}

// The text has fixed widths of three, three and four digits, padded with zeros. An area of 1023
// does not fit its three digits, so the phone is stored as empty text while the rest of the record
// is still applied and the update succeeds.
TEST_F(TheaterUpdateTest, PhoneNumbersBeyondTenDigitsGiveNoText)
{
    struct Case
    {
        std::vector<uint32_t> aPhone; // area, exchange, line
        std::string sText;            // stored text
    };
    const Case aCases[] = {
        {{303, 555, 144}, "(303)555-0144"},
        {{0, 0, 7}, "(000)000-0007"},
        {{999, 999, 9999}, "(999)999-9999"},
        {{1023, 0, 0}, ""},
    };
    // Starting at 10 keeps clear of the theatre numbers the reference copy uses, and a new number
    // per case means each query reads the row of its own record, the first being 6 * 65536 + 10 =
    // 393226.
    uint32_t un32Number = 10;
    for (const Case& rCase : aCases)
    {
        Record sRecord;
        sRecord.un32Number = un32Number;
        sRecord.pacName = "T";
        sRecord.aPhone = rCase.aPhone;
        EXPECT_EQ(eApply(aUpdateFile(1, {}, {{6, {sRecord}}}), 9), RFDINT_UPDATE_RESULT_DONE);
        EXPECT_EQ(
            aSpare("select Phone from Theaters where ID = " + std::to_string((6u << 16) | un32Number) + ";"),
            (TextRows{{rCase.sText}}))
            << rCase.sText;
        vEndNotice();
        ++un32Number;
    }
}

} // namespace
