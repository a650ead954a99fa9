// Movie descriptions, theatre entries and per-theatre show times inside a started library: the
// language fallback, the rating a theatre gives a movie during a walk, the answers for a stale
// movie, printing, the movie entries and blocks of show times, the show-time walk and the
// ShowTimes blob written and read back.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/kra.h"
#include "core/kra_object.h"
#include "core/locid.h"
#include "data/sql.h"
#include "dataservices/movie_world.h"
#include "dataservices/movies/movie.h"
#include "dataservices/movies/movie_db.h"
#include "dataservices/movies/theater.h"
#include "dataservices/support/environment.h"

namespace
{

// Fixture for movie and show-time objects made by hand. Each object created through the helpers is
// noted in a vector, so TearDown can destroy it even when a failed ASSERT leaves the test body
// early. A test that destroys such an object itself must remove it from the vector first.
class MovieObjectsTest : public movie_world::ServiceTest
{
  protected:
    void SetUp() override
    {
        movie_world::ServiceTest::SetUp();
        // The service's own objects stay under its implementation object; the test's join them.
        ASSERT_NO_FATAL_FAILURE(vStartPlain());
        // Read only after the plain start has succeeded, because the implementation object belongs
        // to the running service. It is the parent of nearly everything the tests create.
        m_hImpl = hImpl();
    }
    void TearDown() override
    {
        // The current movies are taken back before any of them is destroyed, so no dead handle
        // stays in the set. The base TearDown comes last because the objects destroyed here are
        // children of the service's implementation object.
        vTakeCurrentMovies();
        for (THEATER_TIMES_OBJECT hTimes : m_ahTimes)
        {
            THEATER_TIMES_vDestroy(hTimes);
        }
        for (MOVIE_OBJECT hMovie : m_ahMovies)
        {
            MOVIE_vDestroy(hMovie);
        }
        movie_world::ServiceTest::TearDown();
    }

    // A null text gives a null handle, which is how a test says that a language has no name.
    // Otherwise strlen supplies the length, so the terminator is not counted.
    STRING_OBJECT hText(const char* pacText)
    {
        return pacText == nullptr ? nullptr : STRING_hCreateChild(m_hImpl, pacText, std::strlen(pacText), 0);
    }

    // A movie with the three names (null: none) and the ratings.
    MOVIE_OBJECT hMovie(int16_t n16Id, const char* pacEnglish, const char* pacSpanish, const char* pacFrench,
                        const std::vector<MOVIE_RATING_STRUCT>& rRatings = {})
    {
        // The array positions are the language values: English, then Spanish, then French. Tests
        // index the returned arrays with the same constants.
        STRING_OBJECT ahNames[MOVIE_LANGUAGES] = {hText(pacEnglish), hText(pacSpanish), hText(pacFrench)};
        // The Spanish synopsis is left out for each movie, so asking for it exercises the fallback
        // to the English one, while French has its own text. The names can therefore fall back in
        // one language and the synopses in another.
        STRING_OBJECT ahSynopses[MOVIE_LANGUAGES] = {hText("About it"), nullptr, hText("A propos")};
        // An empty rating list is passed as a count of zero with a null pointer, not as whatever
        // data() gives for an empty vector.
        MOVIE_OBJECT h = MOVIE_hCreate(m_hImpl, n16Id, ahNames, 95, hText("Ann, Bob"), ahSynopses,
                                       rRatings.size(), rRatings.empty() ? nullptr : rRatings.data());
        if (h != nullptr)
        {
            m_ahMovies.push_back(h);
            vPutCurrentMovies({h});
        }
        return h;
    }

    // Creates show times for one theatre and notes them for TearDown. The handle can be null, so
    // callers check it before use; a null result is not noted.
    THEATER_TIMES_OBJECT hTimes(uint32_t un32Id, uint32_t un32Initial, uint8_t un8Movies)
    {
        THEATER_TIMES_OBJECT h = THEATER_TIMES_hCreate(m_hService, m_hImpl, un32Id, un32Initial, un8Movies);
        if (h != nullptr)
        {
            m_ahTimes.push_back(h);
        }
        return h;
    }

    // What the print wrote.
    template <typename Print> std::string sPrinted(Print fPrint, int32_t* pn32Result)
    {
        // Each call uses the same path, and opening it with "w" drops the text of an earlier
        // print, so one test can print several times.
        const std::string sPath = gpDir->path("print.txt");
        OSAL_FILE_OBJECT hFile = OSAL_hFopen(sPath.c_str(), "w");
        // This is an EXPECT because a fatal assertion needs a function returning void, and this
        // one returns the text.
        EXPECT_NE(hFile, nullptr);
        *pn32Result = fPrint(hFile);
        // Closing comes before reading, since text still held in the stream's buffer would
        // otherwise be missing from what is read back.
        OSAL_iFclose(hFile);
        std::FILE* psFile = std::fopen(sPath.c_str(), "r");
        std::string sText;
        char acChunk[256];
        size_t tRead = 0;
        while (psFile != nullptr && (tRead = std::fread(acChunk, 1, sizeof(acChunk), psFile)) > 0)
        {
            sText.append(acChunk, tRead);
        }
        if (psFile != nullptr)
        {
            std::fclose(psFile);
        }
        return sText;
    }

    // Builds a rating from its enum values and from the separate codes used in the stored form.
    // The two differ: Canada 1 PG is passed with the codes 1 and 2, next to its own enum
    // constants.
    static MOVIE_RATING_STRUCT sRating(uint32_t eSystem, uint32_t eRating, uint8_t un8System,
                                       uint8_t un8Rating)
    {
        // Clearing the structure leaves the text handle null, so a rating made here carries no
        // text of its own.
        MOVIE_RATING_STRUCT s = {};
        s.eSystem = eSystem;
        s.eRating = eRating;
        s.un8SystemCode = un8System;
        s.un8RatingCode = un8Rating;
        return s;
    }

    KRA_OBJECT m_hImpl = nullptr;
    std::vector<MOVIE_OBJECT> m_ahMovies;
    std::vector<THEATER_TIMES_OBJECT> m_ahTimes;
};

// A null handle becomes a visible marker, so a comparison tells it apart from an empty string and
// a failure prints readably.
std::string sOf(STRING_OBJECT hText)
{
    return hText == nullptr ? std::string("<null>") : std::string(STRING_pacCStr(hText));
}

// ---- movies ----

TEST_F(MovieObjectsTest, NamesAndSynopsesFallBackToEnglishAndRefuseOtherLanguages)
{
    // The missing French name is what the fallback rows below depend on.
    MOVIE_OBJECT h = hMovie(7, "Night", "Noche", nullptr);
    ASSERT_NE(h, nullptr);
    struct Case
    {
        uint32_t eAsked;       // language asked
        std::string sName;     // name answered
        uint32_t eAfter;       // language afterwards
        std::string sSynopsis; // synopsis answered for the same language
    };
    // A missing text is answered in English and the language variable is changed to match: asking
    // for the French name gives "Night" and leaves English behind. The French synopsis exists, so
    // the same request gives "A propos". A value outside the three languages gets no fallback; it
    // gives null and leaves the invalid language.
    const Case aCases[] = {
        {MOVIE_LANGUAGE_ENGLISH, "Night", MOVIE_LANGUAGE_ENGLISH, "About it"},
        {MOVIE_LANGUAGE_SPANISH, "Noche", MOVIE_LANGUAGE_SPANISH, "About it"},
        {MOVIE_LANGUAGE_FRENCH, "Night", MOVIE_LANGUAGE_ENGLISH, "A propos"},
        {MOVIE_LANGUAGE_INVALID, "<null>", MOVIE_LANGUAGE_INVALID, "<null>"},
        {7, "<null>", MOVIE_LANGUAGE_INVALID, "<null>"},
    };
    for (const Case& rCase : aCases)
    {
        uint32_t eLanguage = rCase.eAsked;
        EXPECT_EQ(sOf(MOVIE.hName(h, &eLanguage)), rCase.sName) << rCase.eAsked;
        EXPECT_EQ(eLanguage, rCase.eAfter) << rCase.eAsked;
        // The name call may have overwritten the variable. Without this reset the French row would
        // ask for the English synopsis.
        eLanguage = rCase.eAsked;
        EXPECT_EQ(sOf(MOVIE.hSynopsis(h, &eLanguage)), rCase.sSynopsis) << rCase.eAsked;
    }
    // The language pointer is required. Null gives no name, not the English one.
    EXPECT_EQ(MOVIE.hName(h, nullptr), nullptr);
    EXPECT_EQ(sOf(MOVIE.hEnglishName(h)), "Night");
    EXPECT_EQ(sOf(MOVIE.hEnglishSynopsis(h)), "About it");
    EXPECT_EQ(sOf(MOVIE.hActors(h)), "Ann, Bob");
    EXPECT_EQ(MOVIE.un8RunTime(h), 95);
    EXPECT_EQ(MOVIE.tId(h), 7);
}

TEST_F(MovieObjectsTest, NoMovieAndAStaleMovieGiveTheNullAnswers)
{
    MOVIE_OBJECT hGone = hMovie(9, "Gone", nullptr, nullptr);
    ASSERT_NE(hGone, nullptr);
    // The handle is forgotten here because this test destroys the movie itself; otherwise TearDown
    // would destroy it a second time.
    m_ahMovies.clear();
    vTakeCurrentMovies();
    MOVIE_vDestroy(hGone);
    // A live object that is not a movie, so the loop also shows that the calls check what kind of
    // object they get and not just whether it is alive.
    KRA_OBJECT hForeign = KRAO_hCreate("NotAMovie", 256, m_hImpl, 0);
    ASSERT_NE(hForeign, nullptr);
    for (MOVIE_OBJECT h : {static_cast<MOVIE_OBJECT>(nullptr), hGone, static_cast<MOVIE_OBJECT>(hForeign)})
    {
        // Set afresh in each round, because a name call can change the language it is given.
        uint32_t eLanguage = MOVIE_LANGUAGE_ENGLISH;
        // The numeric getters have no error code, so they report the lack of a movie through fixed
        // values: -1, 255 and 32. Callers must compare with these before using a result.
        EXPECT_EQ(MOVIE.tId(h), -1);
        EXPECT_EQ(MOVIE.un8RunTime(h), 255);
        EXPECT_EQ(MOVIE.eRating(h), 32u);
        EXPECT_EQ(MOVIE.hRatingText(h), nullptr);
        EXPECT_EQ(MOVIE.hEnglishName(h), nullptr);
        EXPECT_EQ(MOVIE.hName(h, &eLanguage), nullptr);
        EXPECT_EQ(MOVIE.hActors(h), nullptr);
        EXPECT_EQ(MOVIE.eIterateRatings(
                      h,
                      [](uint32_t, STRING_OBJECT, uint32_t, STRING_OBJECT, void*) -> BOOLEAN { return TRUE; },
                      nullptr),
                  KRA_RETURN_CODE_INVALID_INPUT);
        // The setters refuse the same three handles, so a stale movie cannot be given a rating or
        // a new id.
        EXPECT_EQ(MOVIE_bSetTheaterRating(h, 0, 1, nullptr), FALSE);
        EXPECT_EQ(MOVIE_bSetId(h, 3), FALSE);
    }
    KRAO_vDestroy(hForeign);
}

TEST_F(MovieObjectsTest, ATheatresRatingReplacesTheMoviesOwnWhileItIsSet)
{
    // Canada is given before the US system, so the order seen in the walk below cannot be just the
    // order of creation.
    MOVIE_OBJECT h = hMovie(3, "Heist", nullptr, nullptr,
                            {sRating(MOVIE_RATING_SYSTEM_CANADA1, MOVIE_RATING_CANADA1_PG, 1, 2),
                             sRating(MOVIE_RATING_SYSTEM_US_MPAA, MOVIE_RATING_MPAA_PG13, 0, 2)});
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(MOVIE.eRating(h), MOVIE_RATING_MPAA_PG13);
    MOVIE_RATING_STRUCT sR = {};
    // The codes 0 and 3 lead to the record for R. Its text handle is what the theatre's rating
    // uses, and the check on hRatingText expects that very handle back, not an equal copy.
    ASSERT_TRUE(MOVIE_SERVICE_bResolveRating(m_hService, 0, 3, &sR));
    STRING_OBJECT hR = sR.hRatingText;
    ASSERT_TRUE(MOVIE_bSetTheaterRating(h, MOVIE_RATING_SYSTEM_US_MPAA, MOVIE_RATING_MPAA_R, hR));
    EXPECT_EQ(MOVIE.eRating(h), 4u);
    EXPECT_EQ(MOVIE.hRatingText(h), hR);

    // The walk passes the theatre's rating for its system only, in list order (by system).
    std::vector<std::pair<uint32_t, uint32_t>> aSeen;
    EXPECT_EQ(MOVIE.eIterateRatings(
                  h,
                  [](uint32_t eSystem, STRING_OBJECT, uint32_t eRating, STRING_OBJECT, void* pvArg) -> BOOLEAN
                  {
                      // The callback captures nothing, as it must convert to a plain function
                      // pointer. Its results travel through the argument pointer.
                      static_cast<std::vector<std::pair<uint32_t, uint32_t>>*>(pvArg)->push_back(
                          {eSystem, eRating});
                      return TRUE;
                  },
                  &aSeen),
              KRA_RETURN_CODE_SUCCESS);
    // The US entry comes first although it was given second, and shows R in place of PG-13. The
    // Canadian entry is unchanged because the theatre's rating belongs to another system.
    const std::vector<std::pair<uint32_t, uint32_t>> aExpected = {
        {MOVIE_RATING_SYSTEM_US_MPAA, MOVIE_RATING_MPAA_R},
        {MOVIE_RATING_SYSTEM_CANADA1, MOVIE_RATING_CANADA1_PG}};
    EXPECT_EQ(aSeen, aExpected);

    // The movie's own PG-13 was hidden, not overwritten, so clearing the theatre's rating brings
    // it back.
    ASSERT_TRUE(MOVIE_bClearTheaterRating(h));
    EXPECT_EQ(MOVIE.eRating(h), MOVIE_RATING_MPAA_PG13);

    MOVIE_OBJECT hNone = hMovie(4, "Plain", nullptr, nullptr);
    // A movie without ratings gives an error code, not success with no calls. A missing callback
    // is reported differently, as invalid input.
    EXPECT_EQ(MOVIE.eIterateRatings(
                  hNone,
                  [](uint32_t, STRING_OBJECT, uint32_t, STRING_OBJECT, void*) -> BOOLEAN { return TRUE; },
                  nullptr),
              KRA_RETURN_CODE_ERROR);
    EXPECT_EQ(MOVIE.eIterateRatings(hNone, nullptr, nullptr), KRA_RETURN_CODE_INVALID_INPUT);
}

TEST_F(MovieObjectsTest, RatingRecordsAreCopiedInListOrderUpToTheRoomGiven)
{
    // The systems are given as Quebec, US, Canada 1, while the copied records come out as US,
    // Canada 1, Quebec.
    MOVIE_OBJECT h = hMovie(5, "Order", nullptr, nullptr,
                            {sRating(MOVIE_RATING_SYSTEM_QUEBEC, MOVIE_RATING_QUEBEC_G, 3, 1),
                             sRating(MOVIE_RATING_SYSTEM_US_MPAA, MOVIE_RATING_MPAA_G, 0, 1),
                             sRating(MOVIE_RATING_SYSTEM_CANADA1, MOVIE_RATING_CANADA1_G, 1, 1)});
    ASSERT_NE(h, nullptr);
    // Room for two of the three: the first two in list order, in their 20-byte file form, and the
    // bytes beyond them untouched.
    std::vector<uint8_t> aOut(3 * MOVIE_RATING_BLOB_BYTES, 0xEE);
    STRING_OBJECT* pahNames = nullptr;
    STRING_OBJECT* pahSynopses = nullptr;
    // On the way in the count is the room in records; on return it is the number written. It must
    // be set again before the next call.
    size_t tCount = 2;
    ASSERT_TRUE(MOVIE_bGetRatings(h, &pahNames, &pahSynopses, &tCount, aOut.data()));
    EXPECT_EQ(tCount, 2u);
    std::vector<uint8_t> aExpected = {
        0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0,  // MPAA G
        1, 0, 0, 0, 0, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0}; // Canada 1 G
    // The third record's 20 bytes keep the fill value 0xEE, so a write beyond the two records
    // asked for makes the comparison fail.
    aExpected.resize(3 * MOVIE_RATING_BLOB_BYTES, 0xEE);
    EXPECT_EQ(aOut, aExpected);
    EXPECT_EQ(sOf(pahNames[MOVIE_LANGUAGE_ENGLISH]), "Order");
    EXPECT_EQ(sOf(pahSynopses[MOVIE_LANGUAGE_FRENCH]), "A propos");
    tCount = MOVIE_MAX_RATINGS;
    std::vector<uint8_t> aAll(MOVIE_MAX_RATINGS * MOVIE_RATING_BLOB_BYTES, 0xEE);
    ASSERT_TRUE(MOVIE_bGetRatings(h, &pahNames, &pahSynopses, &tCount, aAll.data()));
    EXPECT_EQ(tCount, 3u);
    // With room for all, three records are written. The third starts at byte 2 * 20 = 40 and is
    // Quebec, the one cut off before.
    EXPECT_EQ(aAll[2 * MOVIE_RATING_BLOB_BYTES + MOVIE_RATING_BLOB_RATING], MOVIE_RATING_QUEBEC_G);
    EXPECT_EQ(aAll[2 * MOVIE_RATING_BLOB_BYTES + MOVIE_RATING_BLOB_SYSTEM_CODE], 3);
    // The count limits how much is written, so the call is refused without one, even when the
    // buffer is large enough.
    EXPECT_FALSE(MOVIE_bGetRatings(h, &pahNames, &pahSynopses, nullptr, aAll.data()));
}

TEST_F(MovieObjectsTest, PrintsTheShortFormAndTheFullFormWithItsRatings)
{
    // The second rating, system 6 with rating 40, has no named text. It makes the full form print
    // the unknown texts beside the known ones.
    MOVIE_OBJECT h =
        hMovie(12, "Night", nullptr, nullptr,
               {sRating(MOVIE_RATING_SYSTEM_US_MPAA, MOVIE_RATING_MPAA_R, 0, 3), sRating(6, 40, 7, 1)});
    ASSERT_NE(h, nullptr);
    int32_t n32Result = 0;
    std::string sShort =
        sPrinted([&](OSAL_FILE_OBJECT hFile) { return MOVIE.n32FPrintf(h, hFile, 0); }, &n32Result);
    // The print's result is the number of characters written, so it must equal the length of the
    // text read back.
    EXPECT_EQ(static_cast<size_t>(n32Result), sShort.size());
    // Searching backwards from position 0 can only match at the start, so this tests the prefix.
    // The rest of the line holds an address, which differs from run to run.
    EXPECT_EQ(sShort.rfind("MOVIE: Night(MVID:12, 0x", 0), 0u) << sShort;

    std::string sFull =
        sPrinted([&](OSAL_FILE_OBJECT hFile) { return MOVIE.n32FPrintf(h, hFile, 1); }, &n32Result);
    EXPECT_EQ(static_cast<size_t>(n32Result), sFull.size());
    // Each line is looked for by itself, so the order of the lines is not checked here. Names and
    // synopses that are missing get a line of their own and do not fall back to English.
    for (const char* pacLine :
         {"\ttID = 12\n", "\tEnglish Name = Night\n", "\tNo Spanish Name\n", "\tNo French Name\n",
          "\tun8RunTime = 95\n", "\thActors = Ann, Bob\n", "\tEnglish Synopsis = About it\n",
          "\tNo Spanish Synopsis\n", "\tFrench Synopsis = A propos\n",
          "\teRatingSystem = MOVIE_RATING_SYSTEM_US_MPAA\n", "\teRating = MOVIE_RATING_MPAA_R\n",
          "\teRatingSystem = MOVIE_RATING_SYSTEM_UNKNOWN\n", "\teRating = MOVIE_RATING_UNKNOWN\n"})
    {
        EXPECT_NE(sFull.find(pacLine), std::string::npos) << pacLine << " in\n" << sFull;
    }
    EXPECT_EQ(MOVIE.n32FPrintf(h, nullptr, 1), -1);
    // The last argument picks the form: 0 is the short one and 1 the full one. The value 3 is
    // refused before anything is written, so the file stays empty.
    EXPECT_EQ(sPrinted([&](OSAL_FILE_OBJECT hFile) { return MOVIE.n32FPrintf(h, hFile, 3); }, &n32Result),
              "");
    EXPECT_EQ(n32Result, -1);
}

TEST_F(MovieObjectsTest, EnumTextsEndInTheirUnknownForms)
{
    EXPECT_STREQ(MOVIE_pacRatingSystemText(4), "MOVIE_RATING_SYSTEM_MEXICO");
    EXPECT_STREQ(MOVIE_pacRatingSystemText(5), "MOVIE_RATING_SYSTEM_UNKNOWN");
    EXPECT_STREQ(MOVIE_pacRatingSystemText(6), "MOVIE_RATING_SYSTEM_UNKNOWN");
    EXPECT_STREQ(MOVIE_pacRatingText(30), "MOVIE_RATING_MEXICO_D");
    EXPECT_STREQ(MOVIE_pacRatingText(15), "MOVIE_RATING_CANADA2_14");
    EXPECT_STREQ(MOVIE_pacRatingText(31), "MOVIE_RATING_UNKNOWN");
}

// ---- show times ----

TEST_F(MovieObjectsTest, EightMoviesGetThreeBlocksOfFourEntries)
{
    // Blocks are child objects, so the child count shows how many there are. Both sizes in this
    // test fit movies / 4 + 1: 8 gives 3 and 13 gives 4.
    THEATER_TIMES_OBJECT h = hTimes(0x200001, 1000, 8);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(KRAO_un32ChildCount(h), 3u);
    EXPECT_EQ(THEATER_TIMES_un8NumMovies(h), 8);
    // Three blocks of four hold twelve entries, more than the eight movies announced, and all
    // twelve can be used. The thirteenth add below fails, as adding does not create another block.
    for (int16_t i = 0; i < 12; ++i)
    {
        EXPECT_NE(THEATER_TIMES_hAddMovie(h, static_cast<int16_t>(40 - i), -1, -1), nullptr) << i;
    }
    EXPECT_EQ(THEATER_TIMES_hAddMovie(h, 99, -1, -1), nullptr);
    // A fresh object with free entries is used here, so the refusal comes from the id -1 and not
    // from a lack of room.
    EXPECT_EQ(THEATER_TIMES_hAddMovie(hTimes(1, 0, 1), -1, -1, -1), nullptr);

    // A reset frees every entry and grows to the new count.
    ASSERT_TRUE(THEATER_TIMES_bReset(h, 0x200002, 2000, 13));
    EXPECT_EQ(KRAO_un32ChildCount(h), 4u);
    EXPECT_EQ(THEATER_TIMES_un32Id(h), 0x200002u);
    // Twelve entries were in use before the reset, so this shows that entries can be taken again
    // afterwards.
    EXPECT_NE(THEATER_TIMES_hAddMovie(h, 1, -1, -1), nullptr);
    EXPECT_FALSE(THEATER_TIMES_bReset(h, THEATER_TIMES_ID_NONE, 0, 1));
}

TEST_F(MovieObjectsTest, AMovieTakesThirtyOneShowTimesAndNoMore)
{
    THEATER_TIMES_OBJECT h = hTimes(5, 0, 1);
    ASSERT_NE(h, nullptr);
    void* pvEntry = THEATER_TIMES_hAddMovie(h, 3, -1, -1);
    ASSERT_NE(pvEntry, nullptr);
    // The values 0 to 30 fill the 31 places, and the value 31 would be the thirty-second show
    // time.
    for (uint16_t i = 0; i < 31; ++i)
    {
        EXPECT_TRUE(THEATER_TIMES_bAddShowTime(h, pvEntry, i)) << i;
    }
    EXPECT_FALSE(THEATER_TIMES_bAddShowTime(h, pvEntry, 31));
    EXPECT_FALSE(THEATER_TIMES_bAddShowTime(h, nullptr, 1));
}

// Collects what both callbacks see. The movie callback hands the same pointer on to the show-time
// walk it starts, so one object gathers the results of both levels.
struct Walked
{
    std::vector<int16_t> aMovies;            // movies visited
    std::vector<uint32_t> aRatings;          // their MPAA rating during the visit
    std::vector<uint32_t> aTimes;            // show times seen
    std::vector<KRA_RETURN_CODE_ENUM> aEach; // result of each show-time walk
};

TEST_F(MovieObjectsTest, TheWalkSkipsMoviesWithoutDescriptionAndGivesTimesFromTheInitialTime)
{
    DE_OBJECT hTheater = nullptr;
    THEATER_ROW_STRUCT sRow = {};
    sRow.un32Id = 0x200001;
    sRow.hName = STRING_hCreate("Harbor", 0);
    sRow.n16State = 32;
    hTheater = THEATER_hCreate(m_hImpl, &sRow, 16);
    ASSERT_NE(hTheater, nullptr);
    MOVIE_OBJECT hKnown = hMovie(20, "Known", nullptr, nullptr,
                                 {sRating(MOVIE_RATING_SYSTEM_US_MPAA, MOVIE_RATING_MPAA_PG, 0, 2)});
    ASSERT_NE(hKnown, nullptr);
    THEATER_TIMES_OBJECT h = hTimes(0x200001, 1700000000, 2);
    ASSERT_NE(h, nullptr);
    // The movie's own rating is PG, so seeing PG-13 during the visit can only come from the
    // theatre's codes given here.
    void* pvKnown = THEATER_TIMES_hAddMovie(h, 20, 0, 3); // the theatre rates it PG-13
    // Movie 21 has show times but no description, which makes it the one the walk must pass over.
    void* pvUnknown = THEATER_TIMES_hAddMovie(h, 21, -1, -1);
    ASSERT_NE(pvKnown, nullptr);
    ASSERT_NE(pvUnknown, nullptr);
    ASSERT_TRUE(THEATER_TIMES_bAddShowTime(h, pvKnown, 0));
    ASSERT_TRUE(THEATER_TIMES_bAddShowTime(h, pvKnown, 136));
    ASSERT_TRUE(THEATER_TIMES_bAddShowTime(h, pvUnknown, 1));

    // Before any show times are attached there is nothing to walk, and this has its own code,
    // distinct from bad input.
    EXPECT_EQ(THEATER.eIterateMovies(
                  hTheater, [](DE_OBJECT, MOVIE_OBJECT, void*) -> BOOLEAN { return TRUE; }, nullptr),
              KRA_RETURN_CODE_NOTHING_THERE);
    uint8_t bChanged = 0;
    ASSERT_TRUE(THEATER_bSetTimes(hTheater, h, &bChanged));
    EXPECT_EQ(bChanged, 1);
    // The count includes movie 21, so it can be greater than the number of movies a walk visits.
    EXPECT_EQ(THEATER.un8NumMovies(hTheater), 2);

    Walked sWalked;
    EXPECT_EQ(THEATER.eIterateMovies(
                  hTheater,
                  [](DE_OBJECT hT, MOVIE_OBJECT hM, void* pvArg) -> BOOLEAN
                  {
                      auto* ps = static_cast<Walked*>(pvArg);
                      ps->aMovies.push_back(MOVIE.tId(hM));
                      ps->aRatings.push_back(MOVIE.eRating(hM));
                      // The show-time walk takes no movie: it works on the one being visited, so
                      // it has to be started from inside the movie callback.
                      ps->aEach.push_back(THEATER.eIterateShowTimes(
                          hT,
                          [](DE_OBJECT, MOVIE_OBJECT, uint32_t un32Time, void* pv) -> BOOLEAN
                          {
                              static_cast<Walked*>(pv)->aTimes.push_back(un32Time);
                              return TRUE;
                          },
                          pvArg));
                      return TRUE;
                  },
                  &sWalked),
              KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(sWalked.aMovies, std::vector<int16_t>{20});
    EXPECT_EQ(sWalked.aRatings, std::vector<uint32_t>{MOVIE_RATING_MPAA_PG13});
    // A stored value counts steps of 300 from the initial time: 136 * 300 = 40800, giving
    // 1700040800. Movie 21's show time is absent, as that movie was never visited.
    EXPECT_EQ(sWalked.aTimes, (std::vector<uint32_t>{1700000000, 1700000000 + 136 * 300}));
    EXPECT_EQ(sWalked.aEach, std::vector<KRA_RETURN_CODE_ENUM>{KRA_RETURN_CODE_SUCCESS});
    // Outside the walk the movie has its own rating again and no movie is current.
    EXPECT_EQ(MOVIE.eRating(hKnown), MOVIE_RATING_MPAA_PG);
    EXPECT_EQ(
        THEATER.eIterateShowTimes(
            hTheater, [](DE_OBJECT, MOVIE_OBJECT, uint32_t, void*) -> BOOLEAN { return TRUE; }, nullptr),
        KRA_RETURN_CODE_NO_CURRENT_ENTRY);
    EXPECT_EQ(THEATER.eIterateMovies(hTheater, nullptr, nullptr), KRA_RETURN_CODE_INVALID_INPUT);
    EXPECT_EQ(THEATER.eIterateMovies(
                  nullptr, [](DE_OBJECT, MOVIE_OBJECT, void*) -> BOOLEAN { return TRUE; }, nullptr),
              KRA_RETURN_CODE_INVALID_OBJECT);
    // Theatres are not noted by the fixture, so the test destroys this one itself. The show times
    // attached to it still belong to the test and are destroyed later in TearDown.
    THEATER_vDestroy(hTheater);
}

TEST_F(MovieObjectsTest, AmenityBitsGiveTheirRecords)
{
    struct Case
    {
        uint16_t un16Word;                                   // amenity word
        KRA_RETURN_CODE_ENUM eResult;                        // answer
        std::vector<std::pair<uint32_t, uint32_t>> aRecords; // {state, amenity}
    };
    // Records are packed from the front: 0x2 puts amenity 1 in record 0 and leaves no gap for
    // amenity 0.
    const Case aCases[] = {
        {0x3, KRA_RETURN_CODE_SUCCESS, {{1, 0}, {1, 1}}}, {0x1, KRA_RETURN_CODE_SUCCESS, {{0, 0}}},
        {0x2, KRA_RETURN_CODE_SUCCESS, {{0, 1}}},         {0x0, KRA_RETURN_CODE_NOTHING_THERE, {}},
        {0xFFFC, KRA_RETURN_CODE_NOTHING_THERE, {}}, // only the low two bits count
    };
    for (const Case& rCase : aCases)
    {
        THEATER_ROW_STRUCT sRow = {};
        sRow.un32Id = 77;
        sRow.un16Amenities = rCase.un16Word;
        DE_OBJECT hTheater = THEATER_hCreate(m_hImpl, &sRow, 0);
        ASSERT_NE(hTheater, nullptr);
        // The value 9 appears in no expected record, so any record the call should have left alone
        // is easy to recognise.
        THEATER_AMENITY_STRUCT asOut[3] = {{9, 9}, {9, 9}, {9, 9}};
        EXPECT_EQ(THEATER.eAmenities(hTheater, 3, asOut), rCase.eResult) << rCase.un16Word;
        for (size_t i = 0; i < 3; ++i)
        {
            const std::pair<uint32_t, uint32_t> sExpected =
                i < rCase.aRecords.size() ? rCase.aRecords[i] : std::pair<uint32_t, uint32_t>{9, 9};
            EXPECT_EQ(asOut[i].un32State, sExpected.first) << rCase.un16Word << " record " << i;
            EXPECT_EQ(asOut[i].un32Amenity, sExpected.second) << rCase.un16Word << " record " << i;
        }
        // Room for two records is required even though this word may need fewer, so a caller
        // cannot size the array by the number of bits set.
        EXPECT_EQ(THEATER.eAmenities(hTheater, 1, asOut), KRA_RETURN_CODE_INVALID_INPUT);
        EXPECT_EQ(THEATER.eAmenities(hTheater, 2, nullptr), KRA_RETURN_CODE_INVALID_INPUT);
        THEATER_vDestroy(hTheater);
        // The arguments are valid here, so the answer comes from the destroyed theatre alone.
        EXPECT_EQ(THEATER.eAmenities(hTheater, 2, asOut), KRA_RETURN_CODE_INVALID_OBJECT);
    }
}

TEST_F(MovieObjectsTest, ATheatreEntryCarriesItsLocationAndPrintsIt)
{
    THEATER_ROW_STRUCT sRow = {};
    // The id holds the state in the upper 16 bits and a number within it in the lower: 32 * 65536
    // + 1 = 2097153, the value printed below.
    sRow.un32Id = (32u << 16) | 1;
    sRow.hName = STRING_hCreate("Harbor Cinema 8", 0);
    sRow.hAddress = STRING_hCreate("10 Water St", 0);
    sRow.hCity = STRING_hCreate("Brooklyn", 0);
    sRow.n16State = 32;
    sRow.hZip = STRING_hCreate("11201", 0);
    sRow.hPhone = STRING_hCreate("(718)555-0120", 0);
    // Both values have 22 fractional bits: 169869312 / 4194304 is 40.5 and -309329920 / 4194304 is
    // -73.75. The objects are built in the row's own storage, so the row must still exist when the
    // theatre is created from it.
    sRow.hLat = OSAL_hFixedCreateInMemory(169869312, 22, &sRow.sLat);
    sRow.hLon = OSAL_hFixedCreateInMemory(-309329920, 22, &sRow.sLon);
    DE_OBJECT hTheater = THEATER_hCreate(m_hImpl, &sRow, 16);
    ASSERT_NE(hTheater, nullptr);
    EXPECT_EQ(sRow.hName, nullptr); // taken over
    EXPECT_EQ(DE_eType(hTheater), DE_TYPE_THEATER);
    EXPECT_NE(DE_pvExtraArea(hTheater), nullptr);
    LOCATION_OBJECT hLoc = THEATER.hLocation(hTheater);
    ASSERT_NE(hLoc, nullptr);
    EXPECT_EQ(LOCID_tId(LOCATION_hLocID(hLoc)), (32u << 16) | 1);
    EXPECT_EQ(OSAL_n32FixedGetValue(LOCATION_hLat(hLoc)), 169869312);
    int32_t n32Result = 0;
    const std::string sText =
        sPrinted([&](OSAL_FILE_OBJECT hFile) { return THEATER.n32FPrintf(hTheater, hFile, 0); }, &n32Result);
    EXPECT_EQ(static_cast<size_t>(n32Result), sText.size());
    // The library supplies the state's text for number 32, so the expected print is built from it.
    // The check for an empty text keeps a failed lookup from passing unnoticed.
    const std::string sState = sOf(LOCATION_hState(hLoc));
    EXPECT_FALSE(sState.empty());
    const std::string sExpected =
        "Theater Name: Harbor Cinema 8\n\tTheater Id (LOCID): 2097153\n\n\tAddress: 10 Water "
        "St, Brooklyn, " +
        sState +
        ", 11201\n\tPhone: (718)555-0120\n\tLat: Fixed Val:  169869312 Bits: 22\n\tLon: "
        "Fixed Val: -309329920 Bits: 22\n";
    EXPECT_EQ(sText, sExpected);
    EXPECT_EQ(THEATER.n32FPrintf(hTheater, nullptr, 0), -1);
    THEATER_vDestroy(hTheater);
    EXPECT_EQ(THEATER.hLocation(hTheater), nullptr);
}

// The ShowTimes blob as "movies.db" stores it: one group per movie in MVID order.
class ShowTimesRowTest : public MovieObjectsTest
{
  protected:
    void SetUp() override
    {
        // The base comes first because the show times written by these tests need the started
        // service. The database is in memory, so each test begins with an empty table.
        MovieObjectsTest::SetUp();
        m_hSql = SQL_hOpen(":memory:", 0, nullptr);
        ASSERT_NE(m_hSql, nullptr);
        ASSERT_TRUE(MOVIE_DB_bCreateSchema(m_hSql, nullptr));
        m_psInsert = SQL_hPrepareStatement(m_hSql, MOVIE_DB_INSERT_TIMES);
        ASSERT_NE(m_psInsert, nullptr);
    }
    void TearDown() override
    {
        // The statement is finalized before its connection is closed, because SQLite does not
        // fully close a connection that still has open statements.
        SQL_vFinalizeStatement(m_hSql, m_psInsert);
        SQL_vClose(m_hSql);
        MovieObjectsTest::TearDown();
    }

    // The defaults matter: when no row has the asked id, the callback never runs and the result is
    // all zeros with an empty blob.
    struct Row
    {
        int64_t n64Id = 0, n64Initial = 0, n64Movies = 0, n64Words = 0;
        std::vector<uint8_t> aBlob;
    };
    Row sStored(uint32_t un32Id)
    {
        Row sRow;
        char acSql[96];
        std::snprintf(acSql, sizeof(acSql), "select * from Times where ID = %u;", un32Id);
        EXPECT_TRUE(SQL_bQuery(
            m_hSql, acSql,
            [](SQL_COLUMN_STRUCT* psCol, uint32_t, void* pv) -> BOOLEAN
            {
                // Columns are read by position from "select *", so this depends on the column
                // order of the schema: id, initial time, movies, words, blob.
                auto* ps = static_cast<Row*>(pv);
                ps->n64Id = psCol[0].n64Value;
                ps->n64Initial = psCol[1].n64Value;
                ps->n64Movies = psCol[2].n64Value;
                ps->n64Words = psCol[3].n64Value;
                const auto* pun8 = static_cast<const uint8_t*>(psCol[4].uValue.pvBlob);
                // The bytes are copied because the result is used after the query has ended. The
                // length is in bytes, while the column before it counts 16-bit words.
                ps->aBlob.assign(pun8, pun8 + psCol[4].tLength);
                return TRUE;
            },
            &sRow));
        return sRow;
    }
    // The optional size lets a test claim less room than the buffer really has.
    BOOLEAN bWrite(THEATER_TIMES_OBJECT h, size_t tBuffer = MOVIE_DB_TIMES_BUFFER_BYTES)
    {
        SQL_PARAM_STRUCT asParams[THEATER_TIMES_ROW_COLUMNS] = {};
        return THEATER_TIMES_bWriteRow(h, m_hSql, m_psInsert, asParams, m_aun8Buffer, tBuffer);
    }

    SQL_OBJECT m_hSql = nullptr;
    sqlite3_stmt* m_psInsert = nullptr;
    uint8_t m_aun8Buffer[MOVIE_DB_TIMES_BUFFER_BYTES] = {};
};

// Puts the low byte of each word first, whatever the machine's own order: 300 becomes 0x2C, 0x01.
std::vector<uint8_t> aWords(const std::vector<uint16_t>& rWords)
{
    std::vector<uint8_t> a;
    for (uint16_t un16 : rWords)
    {
        a.push_back(static_cast<uint8_t>(un16));
        a.push_back(static_cast<uint8_t>(un16 >> 8));
    }
    return a;
}

TEST_F(ShowTimesRowTest, ATheatreWithoutMoviesIsFiveZeroWords)
{
    THEATER_TIMES_OBJECT h = hTimes(0x60001, 3000000000u, 0);
    ASSERT_NE(h, nullptr);
    ASSERT_TRUE(bWrite(h));
    const Row sRow = sStored(0x60001);
    EXPECT_EQ(sRow.n64Initial, 3000000000LL); // beyond 2^31, kept positive
    EXPECT_EQ(sRow.n64Movies, 0);
    // Even with no movies the blob is not empty: five words, or ten zero bytes, are stored. The
    // movie count of 0 is what tells this row from a real group.
    EXPECT_EQ(sRow.n64Words, 5);
    EXPECT_EQ(sRow.aBlob, std::vector<uint8_t>(10, 0));
}

TEST_F(ShowTimesRowTest, TheBlobListsMoviesInMvidOrderAndReadsBackTheSame)
{
    THEATER_TIMES_OBJECT h = hTimes(0x200001, 1700000000, 2);
    ASSERT_NE(h, nullptr);
    // The higher MVID is added first, so the order in the blob must come from sorting and not from
    // the order of adding.
    void* pvLate = THEATER_TIMES_hAddMovie(h, 30, 0, 3);  // resolved: (0, 3) is in the ratings
    void* pvEarly = THEATER_TIMES_hAddMovie(h, 10, 0, 9); // not in the ratings: not resolved
    ASSERT_NE(pvLate, nullptr);
    ASSERT_NE(pvEarly, nullptr);
    ASSERT_TRUE(THEATER_TIMES_bAddShowTime(h, pvLate, 4));
    ASSERT_TRUE(THEATER_TIMES_bAddShowTime(h, pvLate, 300));
    ASSERT_TRUE(THEATER_TIMES_bAddShowTime(h, pvEarly, 7));
    ASSERT_TRUE(bWrite(h));
    const Row sRow = sStored(0x200001);
    // A group is the MVID, a resolved flag, two rating codes, the number of show times and then
    // the times. Movie 10 is unresolved, so its codes are stored as 0xFFFF and the 9 is lost. Its
    // 6 words and movie 30's 7 make 13.
    const std::vector<uint8_t> aExpected = aWords({10, 0, 0xFFFF, 0xFFFF, 1, 7, 30, 1, 0, 3, 2, 4, 300});
    EXPECT_EQ(sRow.aBlob, aExpected);
    EXPECT_EQ(sRow.n64Words, 13);
    EXPECT_EQ(sRow.n64Movies, 2);

    // Too small a buffer fails the write.
    EXPECT_FALSE(bWrite(h, 26));

    // The row only points at the blob in sRow, so sRow has to stay alive while the object is
    // created from it.
    THEATER_TIMES_ROW_STRUCT sBack = {0x200001, 1700000000, 2, 13, sRow.aBlob.data()};
    THEATER_TIMES_OBJECT hBack = THEATER_TIMES_hCreateFromRow(m_hService, m_hImpl, &sBack);
    ASSERT_NE(hBack, nullptr);
    // This object was not made through the fixture's helper, so it is noted by hand for TearDown
    // to destroy.
    m_ahTimes.push_back(hBack);
    // The old row is removed first, so the comparison below can only read what the rebuilt object
    // wrote.
    ASSERT_TRUE(SQL_bExecuteCommand(m_hSql, "DELETE FROM Times;"));
    ASSERT_TRUE(bWrite(hBack));
    EXPECT_EQ(sStored(0x200001).aBlob, aExpected);
}

TEST_F(ShowTimesRowTest, RowsThatDoNotDescribeTheirMoviesAreRefused)
{
    struct Case
    {
        const char* pacWhat;          // what is wrong
        uint32_t un32Movies;          // NumberMovies
        std::vector<uint16_t> aWords; // ShowTimes
    };
    // The count says 32 and 32 times do follow, so the lengths agree and only the limit of 31 show
    // times is broken.
    std::vector<uint16_t> a32Times = {5, 0, 0, 0, 32};
    for (uint16_t i = 0; i < 32; ++i)
    {
        a32Times.push_back(i);
    }
    // A group needs at least five words, so four cannot hold one. In the second case the first
    // group uses all six words, leaving none for the second. 256 does not fit the uint8_t count
    // used when creating show times and would narrow to 0, so it has to be refused before that.
    const Case aCases[] = {
        {"four words only", 1, {5, 0, 0, 0}},
        {"a second group missing", 2, {5, 0, 0, 0, 1, 9}},
        {"fewer times than counted", 1, {5, 0, 0, 0, 3, 1, 2}},
        {"MVID -1", 1, {0xFFFF, 0, 0, 0, 0}},
        {"32 show times", 1, a32Times},
        {"more movies than entries", 256, {5, 0, 0, 0, 0}},
    };
    const uint32_t un32Children = KRAO_un32ChildCount(m_hImpl); // the service's own
    for (const Case& rCase : aCases)
    {
        const std::vector<uint8_t> aBlob = aWords(rCase.aWords);
        // The word count is taken from the list itself, so it matches the blob in each case and
        // the refusal must come from the contents or the movie count.
        THEATER_TIMES_ROW_STRUCT sRow = {1, 0, rCase.un32Movies, static_cast<uint32_t>(rCase.aWords.size()),
                                         aBlob.data()};
        EXPECT_EQ(THEATER_TIMES_hCreateFromRow(m_hService, m_hImpl, &sRow), nullptr) << rCase.pacWhat;
    }
    // Some cases fail only after part of the row has been read. An unchanged child count shows
    // that an object begun for such a row does not stay under its parent.
    EXPECT_EQ(KRAO_un32ChildCount(m_hImpl), un32Children) << "a refused row leaves nothing behind";
}

} // namespace
