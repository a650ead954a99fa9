// Content event monitor lists over the real content monitor: duplicate registrations, failed
// registrations, suspension, pending events (holding their channels) and their removal, walks with
// current operations, and what a destroyed list tells its client.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "audio/monitor/ceml.h"
#include "support/monitor_fixture.h"

namespace
{

using monitor_test::kKeepBoth;

// One callback as the client saw it.
struct SEEN
{
    // Null when a removal comes from a call on the list, such as CEML_eRemoveAll or CEML_vDestroy,
    // rather than from something heard on a channel.
    KRA_OBJECT hChannel;
    // The content pointer as a number. The tests register small integers cast to pointers, so this
    // value only tells registrations apart and must not be dereferenced.
    uintptr_t tContent;
    // Bit mask: the expectations below use 0x1 for a start, 0x2 for an end and 0x4 for a removal.
    uint32_t un32Events;
    bool operator==(const SEEN&) const = default;
};

// Fixture that owns one list on the decoder's monitor and logs each callback in arrival order, so
// a test can compare what the client heard with what is still pending in the list.
class CemlTest : public monitor_test::MonitorFixture
{
  public:
    void SetUp() override
    {
        MonitorFixture::SetUp();
        // The base SetUp has to run first because m_hDecoder is used here. Passing this as the
        // user pointer is what lets the static callback find the fixture again.
        m_hCeml = CEML_hCreate(m_hDecoder, 0, vSeen, this);
        ASSERT_NE(m_hCeml, nullptr);
    }
    void TearDown() override
    {
        // The list goes before the base fixture is torn down. Entries still registered are
        // reported through vSeen at this point, so the log and m_hCeml must still be usable.
        CEML_vDestroy(m_hCeml);
        MonitorFixture::TearDown();
    }
    static void vSeen(CEML_OBJECT hCeml, KRA_OBJECT hChannel, void* pvContent, uint32_t un32Events,
                      void* pvUser)
    {
        auto* psTest = static_cast<CemlTest*>(pvUser);
        // Callbacks also run inside CEML_vDestroy, so m_hCeml may be cleared only after that call
        // returns, or this check fails.
        EXPECT_EQ(hCeml, psTest->m_hCeml);
        psTest->m_asSeen.push_back({hChannel, reinterpret_cast<uintptr_t>(pvContent), un32Events});
        if (psTest->m_bDropEvents)
        {
            // Asking twice within one callback shows that the first call uses up the current
            // event: each callback adds CEML_RESULT_SUCCESS and then CEML_RESULT_NO_EVENT to
            // m_aeDrops.
            psTest->m_aeDrops.push_back(CEML_eRemoveCurrentEvent(hCeml));
            psTest->m_aeDrops.push_back(CEML_eRemoveCurrentEvent(hCeml));
        }
    }
    KRA_RETURN_CODE_ENUM eRegister(uint32_t un32Artist, uintptr_t tContent, uint32_t un32Flags = kKeepBoth)
    {
        return CEML_eRegister(m_hCeml, hArtistCid(un32Artist), reinterpret_cast<void*>(tContent), un32Flags);
    }
    // Copies the pending events by walking them to the end without removing any, so it can be
    // called repeatedly without changing what the test observes.
    std::vector<SEEN> asPending()
    {
        std::vector<SEEN> asEvents;
        // EXPECT_EQ rather than ASSERT_EQ, because a fatal assertion returns without a value and
        // would not compile in a function that returns a vector.
        EXPECT_EQ(CEML_eIterateEvents(
                      m_hCeml,
                      [](CEML_OBJECT, KRA_OBJECT hChannel, void* pvContent, uint32_t un32Events, void* pvArg)
                      {
                          static_cast<std::vector<SEEN>*>(pvArg)->push_back(
                              {hChannel, reinterpret_cast<uintptr_t>(pvContent), un32Events});
                          return TRUE;
                      },
                      &asEvents),
                  CEML_RESULT_SUCCESS);
        return asEvents;
    }

    CEML_OBJECT m_hCeml = nullptr;
    std::vector<SEEN> m_asSeen;
    // Off by default, so delivered events stay pending until a test removes them.
    bool m_bDropEvents = false;
    std::vector<KRA_RETURN_CODE_ENUM> m_aeDrops;
};

TEST_F(CemlTest, RegistrationRefusesAnEqualIdentifierAndFailuresLeaveNoTrace)
{
    ASSERT_EQ(eRegister(7, 1), CEML_RESULT_SUCCESS);
    // Taken after the first registration, so the baseline already includes the entry for artist 7
    // and a refused call must leave it unchanged.
    const uint32_t un32Entries = un32MonitorEntries();
    // The content differs (2 instead of 1), so the refusal rests on the identifier alone.
    EXPECT_EQ(eRegister(7, 2), CEML_RESULT_DUPLICATE);
    EXPECT_EQ(un32MonitorEntries(), un32Entries);
    EXPECT_EQ(CEML_un32Contents(m_hCeml), 1u);
    // A registration the monitor refuses is gone again, and its client hears nothing of it.
    EXPECT_EQ(eRegister(8, 3, 0x3), CME_RESULT_BAD_FLAGS);
    EXPECT_EQ(CEML_un32Contents(m_hCeml), 1u);
    EXPECT_EQ(un32MonitorEntries(), un32Entries);
    EXPECT_TRUE(m_asSeen.empty());
    // Bad arguments and foreign handles.
    EXPECT_EQ(CEML_eRegister(m_hCeml, nullptr, nullptr, kKeepBoth), CEML_RESULT_BAD_ARGUMENT);
    // The monitor is a live object but not a list, so this exercises the check of the handle's
    // kind rather than a null check.
    EXPECT_EQ(CEML_eRegister(m_hMonitor, hArtistCid(9), nullptr, kKeepBoth), CEML_RESULT_INVALID);
    EXPECT_EQ(CEML_hCreate(m_hDecoder, 0, nullptr, nullptr), nullptr);
    EXPECT_EQ(CEML_hCreate(nullptr, 0, vSeen, this), nullptr);
    EXPECT_EQ(CEML_un32Contents(m_hMonitor), 0u);
}

TEST_F(CemlTest, EventsWaitInThePendingListUntilTheClientRemovesThem)
{
    ASSERT_EQ(eRegister(7, 1), CEML_RESULT_SUCCESS);
    // The monitor keeps one pending report per registration, so each start is delivered apart.
    ASSERT_EQ(bArtist(0, 7), TRUE);
    vDeliver();
    ASSERT_EQ(bArtist(1, 7), TRUE);
    vDeliver();
    // Both events carry content 1 because one registration produced them; only the channel tells
    // them apart.
    const std::vector<SEEN> asStarts = {{m_ahChannel[0], 1, 0x1}, {m_ahChannel[1], 1, 0x1}};
    EXPECT_EQ(m_asSeen, asStarts);
    EXPECT_EQ(asPending(), asStarts);
    // Each pending event holds its channel.
    EXPECT_EQ(CHANNEL_un32Registrations(m_ahChannel[0]), 1u);
    EXPECT_EQ(CHANNEL_un32Registrations(m_ahChannel[1]), 1u);
    // Outside a callback or a walk no event is current.
    EXPECT_EQ(CEML_eRemoveCurrentEvent(m_hCeml), CEML_RESULT_NO_EVENT);
    // The walk removes the first event only; a second removal of the same event is refused.
    std::vector<KRA_RETURN_CODE_ENUM> aeResults;
    // Returning FALSE ends the walk after the first event, so the second one stays pending
    // although the walk itself still reports success.
    EXPECT_EQ(CEML_eIterateEvents(
                  m_hCeml,
                  [](CEML_OBJECT hCeml, KRA_OBJECT, void*, uint32_t, void* pvArg)
                  {
                      auto* paeResults = static_cast<std::vector<KRA_RETURN_CODE_ENUM>*>(pvArg);
                      paeResults->push_back(CEML_eRemoveCurrentEvent(hCeml));
                      paeResults->push_back(CEML_eRemoveCurrentEvent(hCeml));
                      return FALSE;
                  },
                  &aeResults),
              CEML_RESULT_SUCCESS);
    EXPECT_EQ(aeResults, (std::vector<KRA_RETURN_CODE_ENUM>{CEML_RESULT_SUCCESS, CEML_RESULT_NO_EVENT}));
    EXPECT_EQ(asPending(), (std::vector<SEEN>{{m_ahChannel[1], 1, 0x1}}));
    EXPECT_EQ(CHANNEL_un32Registrations(m_ahChannel[0]), 0u);
    // A client that drops each event in its callback keeps nothing pending.
    m_bDropEvents = true;
    ASSERT_EQ(bArtist(1, 0), TRUE);
    vDeliver();
    EXPECT_EQ(m_aeDrops, (std::vector<KRA_RETURN_CODE_ENUM>{CEML_RESULT_SUCCESS, CEML_RESULT_NO_EVENT}));
    EXPECT_EQ(asPending(), (std::vector<SEEN>{{m_ahChannel[1], 1, 0x1}}));
    // The one remaining hold belongs to the earlier start event. The end event was dropped in the
    // callback and so adds none.
    EXPECT_EQ(CHANNEL_un32Registrations(m_ahChannel[1]), 1u);
    EXPECT_EQ(CEML_eIterateEvents(m_hCeml, nullptr, nullptr), CEML_RESULT_BAD_ARGUMENT);
}

TEST_F(CemlTest, SuspendedListPassesOnlyRemovals)
{
    ASSERT_EQ(eRegister(7, 1), CEML_RESULT_SUCCESS);
    ASSERT_EQ(eRegister(8, 2, CME_FLAG_STARTS | CME_FLAG_ONCE), CEML_RESULT_SUCCESS);
    ASSERT_EQ(CEML_eSuspend(m_hCeml), CEML_RESULT_SUCCESS);
    // Preset to the opposite of the expected answer, so the check fails if the call does not write
    // it.
    BOOLEAN bSuspended = FALSE;
    ASSERT_EQ(CEML_eSuspended(m_hCeml, &bSuspended), CEML_RESULT_SUCCESS);
    EXPECT_EQ(bSuspended, TRUE);
    ASSERT_EQ(bArtist(0, 7), TRUE);
    ASSERT_EQ(bArtist(1, 8), TRUE);
    vDeliver();
    // The once-entry's final call (start and removal) arrives as a removal only.
    EXPECT_EQ(m_asSeen, (std::vector<SEEN>{{m_ahChannel[1], 2, 0x4}}));
    EXPECT_EQ(CEML_un32Contents(m_hCeml), 1u);
    ASSERT_EQ(CEML_eResume(m_hCeml), CEML_RESULT_SUCCESS);
    ASSERT_EQ(CEML_eSuspended(m_hCeml, &bSuspended), CEML_RESULT_SUCCESS);
    EXPECT_EQ(bSuspended, FALSE);
    m_asSeen.clear();
    ASSERT_EQ(bArtist(0, 0), TRUE);
    vDeliver();
    // The end arrives after resuming even though the matching start was withheld during the
    // suspension.
    EXPECT_EQ(m_asSeen, (std::vector<SEEN>{{m_ahChannel[0], 1, 0x2}}));
    EXPECT_EQ(CEML_eSuspended(m_hCeml, nullptr), CEML_RESULT_BAD_ARGUMENT);
}

TEST_F(CemlTest, CurrentOperationsActOnTheVisitedEntryOnly)
{
    ASSERT_EQ(eRegister(7, 1), CEML_RESULT_SUCCESS);
    ASSERT_EQ(eRegister(8, 2), CEML_RESULT_SUCCESS);
    ASSERT_EQ(eRegister(9, 3), CEML_RESULT_SUCCESS);
    // Outside a walk nothing is current.
    EXPECT_EQ(CEML_eRemoveCurrent(m_hCeml), CEML_RESULT_INVALID);
    EXPECT_EQ(CEML_hCurrentCID(m_hCeml), nullptr);
    // The walk callback is a captureless lambda, so everything it records has to travel through
    // the one pvArg pointer.
    struct WALK
    {
        std::vector<uintptr_t> atVisited;        // contents in visiting order
        std::vector<KRA_RETURN_CODE_ENUM> aeOps; // results of the operations
    } sWalk;
    ASSERT_EQ(CEML_eIterateContents(
                  m_hCeml,
                  [](CEML_OBJECT hCeml, CID_OBJECT hCid, void* pvContent, uint32_t un32Flags, void* pvArg)
                  {
                      auto* psWalk = static_cast<WALK*>(pvArg);
                      const uintptr_t tContent = reinterpret_cast<uintptr_t>(pvContent);
                      psWalk->atVisited.push_back(tContent);
                      // CID_n16Equal gives 0 for equal identifiers, so zero is the match here.
                      EXPECT_EQ(CID_n16Equal(CEML_hCurrentCID(hCeml), hCid), 0);
                      EXPECT_EQ(un32Flags, kKeepBoth);
                      if (tContent == 1)
                      {
                          psWalk->aeOps.push_back(CEML_eDisableCurrent(hCeml));
                          BOOLEAN bEnabled = TRUE;
                          psWalk->aeOps.push_back(CEML_eCurrentEnabled(hCeml, &bEnabled));
                          EXPECT_EQ(bEnabled, FALSE);
                      }
                      if (tContent == 2)
                      {
                          // The entry is removed while the walk stands on it. The second call then
                          // finds nothing current and returns CEML_RESULT_INVALID, yet the walk
                          // still goes on to content 3.
                          psWalk->aeOps.push_back(CEML_eRemoveCurrent(hCeml));
                          psWalk->aeOps.push_back(CEML_eRemoveCurrent(hCeml));
                      }
                      if (tContent == 3)
                      {
                          psWalk->aeOps.push_back(CEML_eModifyCurrent(hCeml, CME_FLAG_ENDS | CME_FLAG_KEEP));
                      }
                      return TRUE;
                  },
                  &sWalk),
              CEML_RESULT_SUCCESS);
    EXPECT_EQ(sWalk.atVisited, (std::vector<uintptr_t>{1, 2, 3}));
    // In visiting order: disable and query for content 1, two removals for content 2, modify for
    // content 3.
    EXPECT_EQ(sWalk.aeOps, (std::vector<KRA_RETURN_CODE_ENUM>{CEML_RESULT_SUCCESS, CEML_RESULT_SUCCESS,
                                                              CEML_RESULT_SUCCESS, CEML_RESULT_INVALID,
                                                              CEML_RESULT_SUCCESS}));
    // Only the removal called the client; disabling and modifying were silent.
    EXPECT_EQ(m_asSeen, (std::vector<SEEN>{{nullptr, 2, 0x4}}));
    // Three registrations less the removed one: a disabled entry still counts.
    EXPECT_EQ(CEML_un32Contents(m_hCeml), 2u);
    // Disabled 7 reports nothing; 9 now reports only its end; the removed 8 nothing.
    m_asSeen.clear();
    ASSERT_EQ(bArtist(0, 7), TRUE);
    ASSERT_EQ(bArtist(1, 8), TRUE);
    ASSERT_EQ(bArtist(2, 9), TRUE);
    vDeliver();
    EXPECT_TRUE(m_asSeen.empty());
    ASSERT_EQ(bArtist(2, 0), TRUE);
    vDeliver();
    EXPECT_EQ(m_asSeen, (std::vector<SEEN>{{m_ahChannel[2], 3, 0x2}}));
    // Removing all tells the client of each.
    m_asSeen.clear();
    ASSERT_EQ(CEML_eRemoveAll(m_hCeml), CEML_RESULT_SUCCESS);
    // The disabled entry is told of its removal too; disabling only silenced its starts and ends.
    EXPECT_EQ(m_asSeen, (std::vector<SEEN>{{nullptr, 1, 0x4}, {nullptr, 3, 0x4}}));
    EXPECT_EQ(CEML_un32Contents(m_hCeml), 0u);
}

TEST_F(CemlTest, DestroyTellsEveryRegistrationAndLeavesNothingInTheMonitor)
{
    // Taken before anything is registered, so the final comparison covers both entries and the
    // queued report.
    const uint32_t un32Before = un32MonitorEntries();
    ASSERT_EQ(eRegister(7, 1), CEML_RESULT_SUCCESS);
    ASSERT_EQ(eRegister(8, 2), CEML_RESULT_SUCCESS);
    ASSERT_EQ(bArtist(0, 7), TRUE);
    vDeliver();                     // one pending event stays
    ASSERT_EQ(bArtist(1, 8), TRUE); // and one is queued in the monitor
    EXPECT_EQ(CHANNEL_un32Registrations(m_ahChannel[0]), 1u);
    m_asSeen.clear();
    CEML_vDestroy(m_hCeml);
    // Only the two removals appear: the report still queued for artist 8 is not flushed to the
    // client during destruction.
    EXPECT_EQ(m_asSeen, (std::vector<SEEN>{{nullptr, 1, 0x4}, {nullptr, 2, 0x4}}));
    EXPECT_EQ(CHANNEL_un32Registrations(m_ahChannel[0]), 0u); // the pending event let go
    // Cleared so that TearDown does not destroy the same list a second time.
    m_hCeml = nullptr;
    m_asSeen.clear();
    vDeliver(); // the queued entry is released without calling the destroyed list
    EXPECT_TRUE(m_asSeen.empty());
    EXPECT_EQ(un32MonitorEntries(), un32Before);
}

} // namespace
