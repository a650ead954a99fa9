// Categories: creation rules, reserved slots, the uniqueness rule, and the iteration with its
// steps and removals at the current entry.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "audio/category.h"
#include "audio/support/lineup_fixture.h"

namespace
{

// Fixture for categories made directly with CATEGORY_hCreate and not listed in the cache, so
// nothing else destroys them. Handles are gathered in m_vCategories and TearDown destroys what is
// left there. A test that destroys such a category itself must also take its handle out of the
// vector, or TearDown would destroy it a second time.
class CategoryTest : public lineup_test::LineupTest
{
  protected:
    void TearDown() override
    {
        // The categories go before the base teardown, while the fixture they were created in is
        // still set up.
        for (CATEGORY_OBJECT hCat : m_vCategories)
        {
            CATEGORY_vDestroy(hCat);
        }
        LineupTest::TearDown();
    }
    // The id is fixed at 256, so a test that needs a second category at the same time creates it
    // with an id of its own, such as 257 or 300. A failed creation is reported here but does not
    // stop the test, because EXPECT_NE carries on.
    CATEGORY_OBJECT hUser(uint16_t un16Reserved, BOOLEAN bUnique, BOOLEAN bReplace)
    {
        CATEGORY_OBJECT hCat = CATEGORY_hCreate(m_hCache, CATEGORY_KIND_USER, 256, "Favourites", "Fav",
                                                un16Reserved, bUnique, bReplace);
        EXPECT_NE(hCat, nullptr);
        m_vCategories.push_back(hCat);
        return hCat;
    }
    // Handles still to be destroyed, oldest first; tests that finish with the newest one early
    // drop it with pop_back.
    std::vector<CATEGORY_OBJECT> m_vCategories;
};

// Tries ids on both sides of the limits. A broadcast category takes 1 and 63 but not 0 or 64; the
// user and service kinds take 256 and 1279, while a user category is refused at 63 and 1280.
TEST_F(CategoryTest, CreationRules)
{
    struct CASE_STRUCT
    {
        uint8_t un8Kind;          // asked kind
        int16_t n16Id;            // asked id
        const char* pacLong;      // long name
        const char* pacShort;     // short name
        bool bMade;               // created
        const char* pacWantLong;  // resulting long name
        const char* pacWantShort; // resulting short name
    };
    // An empty or null name is filled from the other one: "" with "Mine" gives "Mine" twice, and
    // "Presets" with null gives "Presets" twice. With both null the category is still made and its
    // long name stays null.
    const CASE_STRUCT asCases[] = {
        {CATEGORY_KIND_BROADCAST, 1, "Rock", "Rk", true, "Rock", "Rk"},
        {CATEGORY_KIND_BROADCAST, 63, nullptr, nullptr, true, nullptr, nullptr},
        {CATEGORY_KIND_BROADCAST, 64, "Rock", "Rk", false, nullptr, nullptr},
        {CATEGORY_KIND_BROADCAST, 0, "Rock", "Rk", false, nullptr, nullptr},
        {CATEGORY_KIND_USER, 256, "", "Mine", true, "Mine", "Mine"},
        {CATEGORY_KIND_SERVICE, 1279, "Presets", nullptr, true, "Presets", "Presets"},
        {CATEGORY_KIND_USER, 1280, "Mine", "Mine", false, nullptr, nullptr},
        {CATEGORY_KIND_USER, 63, "Mine", "Mine", false, nullptr, nullptr},
        {3, 256, "Mine", "Mine", false, nullptr, nullptr},
    };
    for (const CASE_STRUCT& rCase : asCases)
    {
        SCOPED_TRACE(std::to_string(rCase.un8Kind) + "/" + std::to_string(rCase.n16Id));
        CATEGORY_OBJECT hCat = CATEGORY_hCreate(m_hCache, rCase.un8Kind, rCase.n16Id, rCase.pacLong,
                                                rCase.pacShort, 0, FALSE, FALSE);
        // Stops the test on a mismatch, so the lines below handle only rows whose category was
        // meant to be made.
        ASSERT_EQ(hCat != nullptr, rCase.bMade);
        if (hCat == nullptr)
        {
            continue;
        }
        EXPECT_EQ(CATEGORY_n16CategoryId(hCat), rCase.n16Id);
        EXPECT_EQ(CATEGORY_un8Kind(hCat), rCase.un8Kind);
        if (rCase.pacWantLong == nullptr)
        {
            EXPECT_EQ(CATEGORY_hLongName(hCat), nullptr);
        }
        else
        {
            EXPECT_STREQ(STRING_pacCStr(CATEGORY_hLongName(hCat)), rCase.pacWantLong);
            EXPECT_STREQ(STRING_pacCStr(CATEGORY_hShortName(hCat)), rCase.pacWantShort);
        }
        // 7 is 1 + 2 + 4: three bits are pending from the start, before anything has been changed
        // or registered.
        EXPECT_EQ(CATEGORY_un32EventMask(hCat), 7u) << "a new category's pending bits";
        CATEGORY_vDestroy(hCat);
    }
    // A null handle gets a defined answer: 3, which the table above shows is refused as a kind,
    // and AUDIO_ID_NONE as the id.
    EXPECT_EQ(CATEGORY_un8Kind(nullptr), 3);
    EXPECT_EQ(CATEGORY_n16CategoryId(nullptr), AUDIO_ID_NONE);
}

TEST_F(CategoryTest, ReservedSlotsHoldNoChannel)
{
    CATEGORY_OBJECT hCat = hUser(3, FALSE, FALSE);
    // Reserved slots count as entries, so asking for 3 gives a length of 3 before any channel is
    // appended.
    ASSERT_EQ(CATEGORY_un16NumEntries(hCat), 3);
    for (uint16_t un16Index = 0; un16Index < 3; ++un16Index)
    {
        EXPECT_EQ(CATEGORY_hChannelAt(hCat, un16Index), nullptr);
    }
    // Reserved slots are never duplicates of each other.
    CATEGORY_OBJECT hUnique = CATEGORY_hCreate(m_hCache, CATEGORY_KIND_USER, 257, "U", "U", 1, TRUE, FALSE);
    m_vCategories.push_back(hUnique);
    // Appending null adds another reserved slot. The category starts with one and is unique
    // without replace, a setting that refuses a repeated channel, yet the second slot is accepted
    // and the length becomes 2.
    EXPECT_EQ(CATEGORY_eAppend(hUnique, nullptr), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(CATEGORY_un16NumEntries(hUnique), 2);
}

// Each row builds the list A, B and appends A once more, so the rows differ only in the two flags.
TEST_F(CategoryTest, UniquenessRule)
{
    CHANNEL_OBJECT hA = hChannel(1, 1);
    CHANNEL_OBJECT hB = hChannel(2, 2);
    struct CASE_STRUCT
    {
        BOOLEAN bUnique; // the category's flags
        BOOLEAN bReplace;
        KRA_RETURN_CODE_ENUM eSecondA;  // appending A again
        std::vector<KRA_OBJECT> vAfter; // the entries then
    };
    // From A, B the second A gives A, B, A without flags. Unique alone refuses it and leaves A, B.
    // Unique with replace drops the old entry and puts A at the end, giving B, A.
    const CASE_STRUCT asCases[] = {
        {FALSE, FALSE, KRA_RETURN_CODE_SUCCESS, {hA, hB, hA}},
        {TRUE, FALSE, KRA_RETURN_CODE_ALREADY_PRESENT, {hA, hB}},
        {TRUE, TRUE, KRA_RETURN_CODE_SUCCESS, {hB, hA}},
    };
    for (const CASE_STRUCT& rCase : asCases)
    {
        SCOPED_TRACE(std::to_string(rCase.bUnique) + std::to_string(rCase.bReplace));
        CATEGORY_OBJECT hCat = hUser(0, rCase.bUnique, rCase.bReplace);
        ASSERT_EQ(CATEGORY_eAppend(hCat, hA), KRA_RETURN_CODE_SUCCESS);
        ASSERT_EQ(CATEGORY_eAppend(hCat, hB), KRA_RETURN_CODE_SUCCESS);
        (void)CATEGORY_un32EventMask(hCat);
        EXPECT_EQ(CATEGORY_eAppend(hCat, hA), rCase.eSecondA);
        // Reading the mask clears it. The read just before the second append threw away the bits
        // of the creation and the first two appends, so this one shows the last append alone: the
        // channels bit if it was accepted, 0 if it was refused.
        EXPECT_EQ(CATEGORY_un32EventMask(hCat),
                  rCase.eSecondA == KRA_RETURN_CODE_SUCCESS ? CATEGORY_EVENT_CHANNELS : 0u);
        std::vector<KRA_OBJECT> vEntries;
        for (uint16_t un16Index = 0; un16Index < CATEGORY_un16NumEntries(hCat); ++un16Index)
        {
            vEntries.push_back(CATEGORY_hChannelAt(hCat, un16Index));
        }
        EXPECT_EQ(vEntries, rCase.vAfter);
        // Destroying the category and dropping its handle belong together, as TearDown would
        // otherwise destroy it again.
        CATEGORY_vDestroy(hCat);
        m_vCategories.pop_back();
    }
    CATEGORY_OBJECT hBroadcast =
        CATEGORY_hCreate(m_hCache, CATEGORY_KIND_BROADCAST, 5, "B", "B", 0, FALSE, FALSE);
    m_vCategories.push_back(hBroadcast);
    // Channels cannot be appended to a broadcast category by hand; they join it through
    // CHANNEL_bSetPrimaryCategory.
    EXPECT_EQ(CATEGORY_eAppend(hBroadcast, hA), CATEGORY_RESULT_BROADCAST);
    EXPECT_EQ(CATEGORY_eAppend(nullptr, hA), KRA_RETURN_CODE_INVALID_OBJECT);
}

// A scripted walk: each visit records the index and answers the next step of the script (0 when
// it runs out).
struct Walk
{
    std::vector<int16_t> vSteps;    // answers in turn
    size_t tNext = 0;               // next answer
    std::vector<uint16_t> vIndexes; // visited
};

// The answer is the step to the next entry, and 0 ends the walk. A script of n non-zero steps
// therefore makes n + 1 visits: {1, 1, 1, 1} records five indexes. The user pointer must be a
// Walk.
int16_t n16Visit(CATEGORY_OBJECT, uint16_t un16Index, KRA_OBJECT, void* pv)
{
    Walk* psWalk = static_cast<Walk*>(pv);
    psWalk->vIndexes.push_back(un16Index);
    return (psWalk->tNext < psWalk->vSteps.size()) ? psWalk->vSteps[psWalk->tNext++] : 0;
}

// The three entries are reserved slots, which shows that the walk visits empty places too.
TEST_F(CategoryTest, IterationStepsRoundTheList)
{
    CATEGORY_OBJECT hCat = hUser(3, FALSE, FALSE);
    struct CASE_STRUCT
    {
        const char* pacName;            // the walk
        std::vector<int16_t> vSteps;    // answers
        std::vector<uint16_t> vIndexes; // visited
    };
    // Indexes wrap modulo the length of 3. From 0 a step of 4 lands on 1, then 5 gives 6, which
    // wraps to 0. A step of -4 from 0 wraps to 2.
    const CASE_STRUCT asCases[] = {
        {"forwards", {1, 1, 1, 1}, {0, 1, 2, 0, 1}},
        {"backwards", {-1, -1, -1}, {0, 2, 1, 0}},
        {"stop at once", {}, {0}},
        {"a step beyond the length", {4, 5}, {0, 1, 0}},
        {"back beyond the length", {-4}, {0, 2}},
    };
    for (const CASE_STRUCT& rCase : asCases)
    {
        SCOPED_TRACE(rCase.pacName);
        Walk sWalk;
        sWalk.vSteps = rCase.vSteps;
        EXPECT_EQ(CATEGORY_eIterate(hCat, n16Visit, &sWalk), KRA_RETURN_CODE_SUCCESS);
        EXPECT_EQ(sWalk.vIndexes, rCase.vIndexes);
    }
    // The walks above have ended, so there is no current entry left to remove.
    EXPECT_EQ(CATEGORY_eRemoveCurrent(hCat), KRA_RETURN_CODE_NOT_READY) << "outside an iteration";
    EXPECT_EQ(CATEGORY_eIterate(hCat, nullptr, nullptr), KRA_RETURN_CODE_INVALID_INPUT);
    EXPECT_EQ(CATEGORY_eIterate(nullptr, n16Visit, nullptr), KRA_RETURN_CODE_INVALID_OBJECT);
    CATEGORY_OBJECT hEmpty = CATEGORY_hCreate(m_hCache, CATEGORY_KIND_USER, 300, "E", "E", 0, FALSE, FALSE);
    m_vCategories.push_back(hEmpty);
    Walk sNone;
    // An empty category has its own answer and the callback is not called at all.
    EXPECT_EQ(CATEGORY_eIterate(hEmpty, n16Visit, &sNone), KRA_RETURN_CODE_NOTHING_THERE);
    EXPECT_TRUE(sNone.vIndexes.empty());
}

// After a removal the step counts from the gap. Forwards, 1 reaches the entry that moved into the
// place. Backwards, removing 1 from 1, 2, 3 leaves 2, 3; the step of -1 wraps to 3, and 2 comes
// last.
TEST_F(CategoryTest, RemovalsDuringTheIteration)
{
    CHANNEL_OBJECT ahCh[] = {hChannel(1, 1), hChannel(2, 2), hChannel(3, 3)};
    struct CASE_STRUCT
    {
        const char* pacName;            // the walk
        int16_t n16Step;                // every answer
        std::vector<KRA_OBJECT> vOrder; // channels removed, in order
    };
    const CASE_STRUCT asCases[] = {
        {"forwards", 1, {ahCh[0], ahCh[1], ahCh[2]}},
        {"backwards", -1, {ahCh[0], ahCh[2], ahCh[1]}},
    };
    for (const CASE_STRUCT& rCase : asCases)
    {
        SCOPED_TRACE(rCase.pacName);
        CATEGORY_OBJECT hCat = hUser(0, FALSE, FALSE);
        for (CHANNEL_OBJECT hCh : ahCh)
        {
            ASSERT_EQ(CATEGORY_eAppend(hCat, hCh), KRA_RETURN_CODE_SUCCESS);
        }
        // Remember what each visit saw, then remove it; the walk ends once the list is empty.
        struct REMOVER_STRUCT
        {
            int16_t n16Step;               // every answer
            std::vector<KRA_OBJECT> vSeen; // channels visited
        } sRemover = {rCase.n16Step, {}};
        // The callback does not answer 0 here, so the walk ends because nothing is left. That
        // still counts as success, unlike starting on an empty list.
        EXPECT_EQ(CATEGORY_eIterate(
                      hCat,
                      [](CATEGORY_OBJECT hC, uint16_t, KRA_OBJECT hCh, void* pv) -> int16_t
                      {
                          REMOVER_STRUCT* ps = static_cast<REMOVER_STRUCT*>(pv);
                          ps->vSeen.push_back(hCh);
                          EXPECT_EQ(CATEGORY_eRemoveCurrent(hC), KRA_RETURN_CODE_SUCCESS);
                          // The current entry does not pass to a neighbour after a removal, so a
                          // second call in the same visit removes nothing.
                          EXPECT_EQ(CATEGORY_eRemoveCurrent(hC), KRA_RETURN_CODE_NOT_READY)
                              << "removed already";
                          return ps->n16Step;
                      },
                      &sRemover),
                  KRA_RETURN_CODE_SUCCESS);
        EXPECT_EQ(sRemover.vSeen, rCase.vOrder);
        EXPECT_EQ(CATEGORY_un16NumEntries(hCat), 0);
        CATEGORY_vDestroy(hCat);
        m_vCategories.pop_back();
    }
}

} // namespace

namespace
{

using CacheCategoryTest = lineup_test::LineupTest;

// The user and service kinds share one range of ids starting at 256, and the cache picks the
// lowest free one. The broadcast kind is refused here and has to be listed with
// CCACHE_bAddCategory.
TEST_F(CacheCategoryTest, UserCategoriesTakeTheFirstFreeIdUntilTheRangeIsFull)
{
    EXPECT_EQ(CCACHE_n16AddUserCategory(m_hCache, CATEGORY_KIND_USER, "A", "A", 0, FALSE, FALSE), 256);
    EXPECT_EQ(CCACHE_n16AddUserCategory(m_hCache, CATEGORY_KIND_SERVICE, "B", "B", 0, FALSE, FALSE), 257);
    EXPECT_EQ(CCACHE_n16AddUserCategory(m_hCache, CATEGORY_KIND_BROADCAST, "C", "C", 0, FALSE, FALSE),
              AUDIO_ID_NONE);
    // 257 stays in use, so getting 256 back shows that the lowest gap is filled before 258 is
    // tried.
    CCACHE_vRemoveCategory(m_hCache, 256);
    EXPECT_EQ(CCACHE_hCategory(m_hCache, 256), nullptr);
    EXPECT_EQ(CCACHE_un32NumUserCategories(m_hCache), 1u);
    EXPECT_EQ(CCACHE_n16AddUserCategory(m_hCache, CATEGORY_KIND_USER, "A", "A", 0, FALSE, FALSE), 256)
        << "a freed id is taken again";
    // A broadcast category listed beside them.
    KRA_OBJECT hBroadcast =
        CATEGORY_hCreate(m_hCache, CATEGORY_KIND_BROADCAST, 4, "Rock", "Rk", 0, FALSE, FALSE);
    ASSERT_EQ(CCACHE_bAddCategory(m_hCache, hBroadcast), TRUE);
    EXPECT_EQ(CCACHE_hCategory(m_hCache, 4), hBroadcast);
    KRA_OBJECT hTwin = CATEGORY_hCreate(m_hCache, CATEGORY_KIND_BROADCAST, 4, "Rock", "Rk", 0, FALSE, FALSE);
    EXPECT_EQ(CCACHE_bAddCategory(m_hCache, hTwin), FALSE) << "one category per id";
    // The refused twin was not taken over by the cache, so the test destroys it; hBroadcast is
    // listed and is left to the cache.
    CATEGORY_vDestroy(hTwin);
    // The three are 256, 257 and the broadcast category 4, which CCACHE_un32NumUserCategories
    // leaves out.
    EXPECT_EQ(CCACHE_un32NumCategories(m_hCache), 3u);

    // Takes the remaining ids in order; the assertion stops at the first id that is out of step.
    for (int iId = 258; iId <= AUDIO_USER_CATEGORY_MAX; ++iId)
    {
        ASSERT_EQ(CCACHE_n16AddUserCategory(m_hCache, CATEGORY_KIND_USER, "U", "U", 0, FALSE, FALSE), iId);
    }
    EXPECT_EQ(CCACHE_n16AddUserCategory(m_hCache, CATEGORY_KIND_USER, "U", "U", 0, FALSE, FALSE),
              AUDIO_ID_NONE);
    // 256 to 1279 inclusive makes 1024 ids, and the refused addition has not changed the count.
    EXPECT_EQ(CCACHE_un32NumUserCategories(m_hCache), 1024u);
    // The cache destroys what it lists (the leak check sees it).
}

} // namespace
