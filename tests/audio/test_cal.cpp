// Content alert lists over the decoder double: its real channel cache with three music channels,
// the real content monitor and event list below the alert list, content changes made through the
// artist and song slots of the channels' content descriptions, and channel references counted.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "audio/audio_types.h"
#include "audio/category.h"
#include "audio/ccache.h"
#include "audio/channel.h"
#include "audio/monitor/cal.h"
#include "audio/monitor/cme.h"
#include "audio/song_tag.h"
#include "core/kra_cdo.h"
#include "core/kra_cid.h"
#include "core/kra_object.h"
#include "core/kra_string.h"
#include "support/double_lineup_fixture.h"

namespace
{

using double_lineup::kChannels;

// One past the last valid channel index, so with three channels the real ones are 0 to 2 and 3
// means none. tIndexOf returns it for a null channel handle, which is how a removal call shows up
// in the recorded calls.
constexpr size_t kNoChannel = kChannels;
constexpr uint32_t kStartsEnds = CAL_CONTENT_STARTS | CAL_CONTENT_ENDS | CAL_CONTENT_KEEP; // 0xD
// Differs from kStartsEnds only in the ends bit: 0x9 | 0x4 = 0xD. CAL_CONTENT_STARTS needs a
// partner that says how long the content stays, here CAL_CONTENT_KEEP; the first test shows that
// starts alone is refused with CME_RESULT_BAD_FLAGS.
constexpr uint32_t kStartsOnly = CAL_CONTENT_STARTS | CAL_CONTENT_KEEP;                    // 0x9

// One callback as the client saw it.
struct CALL
{
    size_t tChannel;             // index of the alert's channel, kNoChannel for none
    uint32_t un32Events;         // event bits
    CAL_CONTENT_OBJECT hContent; // the alert's content
    // Compares channel, events and content together, so a test can match a whole vector of calls
    // in one expectation, including their order and number.
    bool operator==(const CALL&) const = default;
};

// Each test changes channel content through vSet or vArtist, and the monitor delivers before those
// calls return. The callback has then already filled m_asCalls and m_ahAlerts, so expectations can
// follow directly without waiting.
class CalTest : public double_lineup::DoubleLineupFixture
{
  protected:
    CalTest() : DoubleLineupFixture("Cal") {}
    void SetUp() override
    {
        DoubleLineupFixture::SetUp();
        // A failed ASSERT in the base SetUp returns only from that function, so it has to be
        // checked here. Otherwise the code below would lock and monitor a decoder whose setup had
        // failed.
        if (HasFatalFailure())
        {
            return;
        }
        // Held as the decoder task holds it while it runs its events.
        ASSERT_EQ(KRAO_bLock(hDecoder(), -1), TRUE);
        // Set only once the lock is held. GoogleTest calls TearDown even after a fatal failure in
        // SetUp, and the flag keeps it from unlocking a decoder that was never locked.
        m_bLocked = true;
        vMonitor();
    }
    void TearDown() override
    {
        // Lists go first, while the decoder is still locked and before the identifiers and texts
        // their contents were registered with. Destroying a list reports its remaining contents
        // through vRecord, so the fixture's vectors must still be usable here.
        for (CAL_OBJECT hCal : m_ahCals)
        {
            CAL_vDestroy(hCal);
        }
        for (CID_OBJECT hCid : m_ahCids)
        {
            CID_vRelease(hCid);
        }
        for (STRING_OBJECT hText : m_ahTexts)
        {
            STRING_vDestroy(hText);
        }
        if (m_bLocked)
        {
            KRAO_vUnlock(hDecoder());
        }
        DoubleLineupFixture::TearDown();
    }

    // A list whose callback records into the fixture; destroyed at the end of the case.
    CAL_OBJECT hCal(uint8_t un8KeepEvents = 1)
    {
        // The default of 1 suits tests that look only at callbacks. With 0 each event also stays
        // pending until the client fetches it with CAL_hNextAlert or drops it, and a pending event
        // holds a channel reference of its own.
        CAL_OBJECT hMade = CAL_hCreate(hDecoder(), vRecord, this, un8KeepEvents);
        EXPECT_NE(hMade, nullptr);
        m_ahCals.push_back(hMade);
        return hMade;
    }
    CID_OBJECT hCid(uint32_t eType, uint32_t un32Value)
    {
        // Makes a new object on each call and leaves its release to TearDown, so tests can create
        // identifiers inside an argument list. Two calls with equal values give separate objects,
        // so a match between them rests on type and value.
        CID_OBJECT hMade = CID_hCreate(eType, &un32Value);
        m_ahCids.push_back(hMade);
        return hMade;
    }
    CAL_CONTENT_OBJECT hRegister(CAL_OBJECT hList, uint32_t eType, uint32_t un32Value, uint32_t un32Flags)
    {
        // Starts as null so that a failed registration hands null to the caller as well as failing
        // the expectation. Tests that depend on the handle can then stop with an ASSERT.
        CAL_CONTENT_OBJECT hContent = nullptr;
        EXPECT_EQ(CAL_eRegisterContent(hList, hCid(eType, un32Value), nullptr, un32Flags, nullptr, nullptr,
                                       &hContent),
                  CAL_RESULT_SUCCESS);
        return hContent;
    }
    // The channel's artist or song changes (0: none) and the monitor delivers.
    void vSet(size_t i, uint32_t eType, uint32_t un32Value)
    {
        (void)bSet(i, eType, un32Value);
        // Changing the slot alone does not reach the list's callback; this call delivers what the
        // monitor has collected. A change from one nonzero value to another is an end for the old
        // identifier, as when artist 7 becomes 8.
        CME_vProcess(m_hMonitor, TRUE);
    }
    void vArtist(size_t i, uint32_t un32Artist) { vSet(i, CID_VQR_ARTIST_ID, un32Artist); }

    size_t tIndexOf(KRA_OBJECT hChannel) const
    {
        for (size_t i = 0; i < kChannels; ++i)
        {
            if (m_ahChannel[i] == hChannel)
            {
                return i;
            }
        }
        return kNoChannel;
    }
    // Serves as a leak check. Each live alert accounts for one registration on its channel and
    // each pending event for one more, so the count must be back at 0 when both are gone.
    uint32_t un32Held(size_t i) const { return CHANNEL_un32Registrations(m_ahChannel[i]); }
    std::vector<size_t> atCategory(int16_t n16Id) const
    {
        std::vector<size_t> at;
        // Looked up by id on each call, so no category handle is kept across a change. The result
        // keeps the category's order and its duplicates: {0, 1, 0} means channel 0 stands in it
        // twice.
        CATEGORY_OBJECT hCategory = CCACHE_hCategory(m_poDecoder->hCache(), n16Id);
        for (uint16_t u = 0; u < CATEGORY_un16NumEntries(hCategory); ++u)
        {
            at.push_back(tIndexOf(CATEGORY_hChannelAt(hCategory, u)));
        }
        return at;
    }

    // Static because the list takes a plain function and a user pointer; each list is created with
    // the fixture as that pointer.
    static void vRecord(CAL_OBJECT /*hCal*/, CAL_ALERT_OBJECT hAlert, uint32_t un32Events, void* pvUser)
    {
        CalTest* psTest = static_cast<CalTest*>(pvUser);
        // Channel and content are read while the callback runs, since the alert may be released
        // soon after. Once its content has ended on the channel, the same handle answers null for
        // both.
        psTest->m_asCalls.push_back(
            {psTest->tIndexOf(CAL_ALERT_hChannel(hAlert)), un32Events, CAL_ALERT_hContent(hAlert)});
        // Stored at the same index as the call in m_asCalls, so a test can check whether two calls
        // came with the same alert. Tests that clear one vector between rows clear the other too.
        psTest->m_ahAlerts.push_back(hAlert);
        if (psTest->m_tnDuring)
        {
            psTest->m_tnDuring(hAlert, un32Events);
        }
    }

    bool m_bLocked = false;
    std::vector<CAL_OBJECT> m_ahCals;
    std::vector<CID_OBJECT> m_ahCids;
    std::vector<STRING_OBJECT> m_ahTexts;
    std::vector<CALL> m_asCalls;
    std::vector<CAL_ALERT_OBJECT> m_ahAlerts;
    // Optional action run inside the callback after the call was recorded. It lets a test act as a
    // client that calls back into the list while an event is being delivered.
    std::function<void(CAL_ALERT_OBJECT, uint32_t)> m_tnDuring;
};

TEST_F(CalTest, RegistrationCopiesTheTextsRefusesAnEqualIdentifierAndMonitorsEnds)
{
    CAL_OBJECT hList = hCal();
    STRING_OBJECT hArtist = STRING_hCreate("Artist", 0);
    STRING_OBJECT hTitle = STRING_hCreate("Title", 0);
    m_ahTexts = {hArtist, hTitle};
    int iItem = 0;
    CAL_CONTENT_OBJECT hContent = nullptr;
    ASSERT_EQ(CAL_eRegisterContent(hList, hCid(CID_VQR_ARTIST_ID, 7), &iItem, kStartsOnly, hArtist, hTitle,
                                   &hContent),
              CAL_RESULT_SUCCESS);
    ASSERT_NE(hContent, nullptr);
    // A different handle with the same text shows that the content owns its own copy. The
    // originals still belong to the test, and TearDown destroys them through m_ahTexts.
    EXPECT_NE(CAL_CONTENT_hArtistText(hContent), hArtist);
    EXPECT_STREQ(STRING_pacCStr(CAL_CONTENT_hArtistText(hContent)), "Artist");
    EXPECT_STREQ(STRING_pacCStr(CAL_CONTENT_hTitleText(hContent)), "Title");
    EXPECT_EQ(CAL_CONTENT_hUserItem(hContent), &iItem);
    EXPECT_EQ(CAL_CONTENT_un32Flags(hContent), kStartsOnly);
    EXPECT_EQ(CAL_CONTENT_eAlertState(hContent), CAL_ALERT_STATE_IDLE);
    // The comparison returns 0 for equal, so this expects a match. The right-hand side is a new
    // object, which makes it a test of the value rather than of the handle.
    EXPECT_EQ(CID_n16Equal(CAL_CONTENT_hCID(hContent), hCid(CID_VQR_ARTIST_ID, 7)), 0);

    // The monitor sees the flags with ends added.
    std::vector<uint32_t> aun32Flags;
    // Walks the decoder's monitor entries and gathers their flags, returning 1 to go on. Comparing
    // with a vector of one element checks two things: there is a single entry, and its flags are
    // 0x9 | 0x4 = 0xD although the content itself still reports 0x9.
    ASSERT_EQ(CME_eIterate(
                  hDecoder(), nullptr,
                  [](KRA_OBJECT, const CME_ENTRY_DATA_STRUCT* psEntry, void* pvUser) -> uint8_t
                  {
                      static_cast<std::vector<uint32_t>*>(pvUser)->push_back(psEntry->un32Flags);
                      return 1;
                  },
                  &aun32Flags),
              CME_RESULT_SUCCESS);
    EXPECT_EQ(aun32Flags, std::vector<uint32_t>{kStartsOnly | CAL_CONTENT_ENDS});

    // Taken after the one good registration. Both refusals below must bring the child count back
    // to this value, which would show a half-built content left under the list.
    const uint32_t un32Children = KRAO_un32ChildCount(hList);
    // Starts as a non-null pointer on purpose, so the null check after the refusal proves that the
    // call cleared its output rather than leaving it alone.
    CAL_CONTENT_OBJECT hSecond = &iItem;
    EXPECT_EQ(CAL_eRegisterContent(hList, hCid(CID_VQR_ARTIST_ID, 7), nullptr, kStartsOnly, hArtist, nullptr,
                                   &hSecond),
              CAL_RESULT_DUPLICATE);
    EXPECT_EQ(hSecond, nullptr);
    // Flags the monitor refuses leave nothing either, and the client hears nothing.
    EXPECT_EQ(CAL_eRegisterContent(hList, hCid(CID_VQR_ARTIST_ID, 8), nullptr, CAL_CONTENT_STARTS, nullptr,
                                   nullptr, &hSecond),
              CME_RESULT_BAD_FLAGS);
    EXPECT_EQ(KRAO_un32ChildCount(hList), un32Children);
    EXPECT_EQ(CAL_un32Contents(hList), 1u);
    EXPECT_TRUE(m_asCalls.empty());

    EXPECT_EQ(CAL_bIsRegistered(hList, hCid(CID_VQR_ARTIST_ID, 7)), TRUE);
    EXPECT_EQ(CAL_bIsRegistered(hList, hCid(CID_VQR_ARTIST_ID, 8)), FALSE);
    // Same number as the registered artist but another identifier type, so the value alone must
    // not be enough for a match.
    EXPECT_EQ(CAL_bIsRegistered(hList, hCid(CID_VQR_SONG_ID, 7)), FALSE);

    // Bad arguments and foreign handles.
    EXPECT_EQ(CAL_eRegisterContent(hList, nullptr, nullptr, kStartsOnly, nullptr, nullptr, &hSecond),
              CAL_RESULT_BAD_ARGUMENT);
    EXPECT_EQ(CAL_eRegisterContent(hList, hCid(CID_VQR_ARTIST_ID, 9), nullptr, kStartsOnly, nullptr, nullptr,
                                   nullptr),
              CAL_RESULT_BAD_ARGUMENT);
    // The monitor is a real object but not an alert list. Such handles give CAL_RESULT_ERROR,
    // while a null identifier or a missing output pointer gives CAL_RESULT_BAD_ARGUMENT; the count
    // query simply answers 0.
    EXPECT_EQ(CAL_eRegisterContent(m_hMonitor, hCid(CID_VQR_ARTIST_ID, 9), nullptr, kStartsOnly, nullptr,
                                   nullptr, &hSecond),
              CAL_RESULT_ERROR);
    EXPECT_EQ(CAL_un32Contents(m_hMonitor), 0u);
    EXPECT_EQ(CAL_CONTENT_eAlertState(nullptr), CAL_ALERT_STATE_INVALID);
    EXPECT_EQ(CAL_CONTENT_eAlertState(hList), CAL_ALERT_STATE_INVALID);
    EXPECT_EQ(CAL_CONTENT_eRemove(nullptr), CAL_RESULT_BAD_ARGUMENT);
    EXPECT_EQ(CAL_CONTENT_eRemove(hList), CAL_RESULT_ERROR);
    EXPECT_EQ(CAL_eIterateContents(hList, nullptr, nullptr), CAL_RESULT_BAD_ARGUMENT);
    EXPECT_EQ(CAL_hCreate(hDecoder(), nullptr, nullptr), nullptr);
    EXPECT_EQ(CAL_hCreate(nullptr, vRecord, this), nullptr);
}

// Follows one content over two channels. Each channel gets its own alert with one channel
// reference, and the content returns to idle only when the last of these alerts has ended.
TEST_F(CalTest, OneAlertPerChannelHoldsTheChannelUntilItsContentEnds)
{
    CAL_OBJECT hList = hCal();
    CAL_CONTENT_OBJECT hContent = hRegister(hList, CID_VQR_ARTIST_ID, 7, kStartsEnds);
    ASSERT_NE(hContent, nullptr);

    vArtist(0, 7);
    ASSERT_EQ(m_asCalls, (std::vector<CALL>{{0, CAL_EVENT_STARTED, hContent}}));
    EXPECT_EQ(CAL_CONTENT_eAlertState(hContent), CAL_ALERT_STATE_ALERTING);
    EXPECT_EQ(un32Held(0), 1u);
    CAL_ALERT_OBJECT hFirst = m_ahAlerts[0];

    // A second start on the alerting channel reports the same alert again and makes no other.
    ASSERT_EQ(CAL_CONTENT_eCheckNow(hContent), CAL_RESULT_SUCCESS);
    ASSERT_EQ(m_asCalls.size(), 2u);
    EXPECT_EQ(m_asCalls[1], (CALL{0, CAL_EVENT_STARTED, hContent}));
    EXPECT_EQ(m_ahAlerts[1], hFirst);
    EXPECT_EQ(un32Held(0), 1u);

    vArtist(1, 7);
    ASSERT_EQ(m_asCalls.size(), 3u);
    EXPECT_EQ(m_asCalls[2], (CALL{1, CAL_EVENT_STARTED, hContent}));
    EXPECT_NE(m_ahAlerts[2], hFirst);
    EXPECT_EQ(un32Held(1), 1u);

    // The end on channel 0 comes with the reusable alert; the content still alerts on channel 1.
    vArtist(0, 8);
    ASSERT_EQ(m_asCalls.size(), 4u);
    EXPECT_EQ(m_asCalls[3], (CALL{0, CAL_EVENT_ENDED, hContent}));
    EXPECT_EQ(un32Held(0), 0u);
    EXPECT_EQ(CAL_ALERT_hChannel(hFirst), nullptr); // released
    EXPECT_EQ(CAL_CONTENT_eAlertState(hContent), CAL_ALERT_STATE_ALERTING);

    vArtist(1, 0);
    ASSERT_EQ(m_asCalls.size(), 5u);
    EXPECT_EQ(m_asCalls[4], (CALL{1, CAL_EVENT_ENDED, hContent}));
    EXPECT_EQ(CAL_CONTENT_eAlertState(hContent), CAL_ALERT_STATE_IDLE);
    EXPECT_EQ(un32Held(1), 0u);

    // A content registered for starts only still releases its alert at the end, silently.
    CAL_CONTENT_OBJECT hSong = hRegister(hList, CID_VQR_SONG_ID, 5, kStartsOnly);
    vSet(2, CID_VQR_SONG_ID, 5);
    EXPECT_EQ(m_asCalls.back(), (CALL{2, CAL_EVENT_STARTED, hSong}));
    EXPECT_EQ(un32Held(2), 1u);
    const size_t tCalls = m_asCalls.size();
    // Song 6 takes the place of song 5, which ends the registered content. The monitor is always
    // asked for ends, so the alert and its channel reference go even though this client asked for
    // starts only and hears nothing.
    vSet(2, CID_VQR_SONG_ID, 6);
    EXPECT_EQ(m_asCalls.size(), tCalls);
    EXPECT_EQ(un32Held(2), 0u);
    EXPECT_EQ(CAL_CONTENT_eAlertState(hSong), CAL_ALERT_STATE_IDLE);
}

// Disabling silences reports but must not stop the cleanup. If ends were ignored together with
// starts, the alert made on channel 0 would keep its channel reference for good.
TEST_F(CalTest, DisabledContentOrListIgnoresStartsButHandlesRemovalAndStatesFollow)
{
    CAL_OBJECT hList = hCal();
    CAL_CONTENT_OBJECT hContent = hRegister(hList, CID_VQR_ARTIST_ID, 7, kStartsEnds);

    // 2 -> 1 -> 0 while disabled (an end meanwhile releases the alert) -> 2 on enabling.
    vArtist(0, 7);
    EXPECT_EQ(CAL_CONTENT_eAlertState(hContent), CAL_ALERT_STATE_ALERTING);
    ASSERT_EQ(CAL_CONTENT_eDisable(hContent), CAL_RESULT_SUCCESS);
    EXPECT_EQ(CAL_CONTENT_bEnabled(hContent), FALSE);
    EXPECT_EQ(CAL_CONTENT_eAlertState(hContent), CAL_ALERT_STATE_DISABLED);
    vArtist(0, 0);
    EXPECT_EQ(m_asCalls.size(), 1u); // the end is not reported
    EXPECT_EQ(un32Held(0), 0u);      // but the alert went
    vArtist(1, 7);
    EXPECT_EQ(m_asCalls.size(), 1u);
    EXPECT_EQ(un32Held(1), 0u);
    EXPECT_EQ(CAL_CONTENT_eAlertState(hContent), CAL_ALERT_STATE_DISABLED);
    ASSERT_EQ(CAL_CONTENT_eEnable(hContent), CAL_RESULT_SUCCESS);
    // Idle although channel 1 still carries artist 7: the start that came while the content was
    // disabled was dropped, and enabling does not make up for it.
    EXPECT_EQ(CAL_CONTENT_eAlertState(hContent), CAL_ALERT_STATE_IDLE);

    // Enabling an alerting content that keeps an alert leaves it alerting.
    vArtist(1, 0);
    // The artist goes to none and back so that a new start arrives, since the earlier one on
    // channel 1 was ignored. The content then has a live alert when it is enabled a second time.
    vArtist(1, 7);
    EXPECT_EQ(CAL_CONTENT_eAlertState(hContent), CAL_ALERT_STATE_ALERTING);
    ASSERT_EQ(CAL_CONTENT_eEnable(hContent), CAL_RESULT_SUCCESS);
    EXPECT_EQ(CAL_CONTENT_eAlertState(hContent), CAL_ALERT_STATE_ALERTING);

    // A disabled list ignores starts too; its removal is still reported.
    ASSERT_EQ(CAL_eDisable(hList), CAL_RESULT_SUCCESS);
    EXPECT_EQ(CAL_bEnabled(hList), FALSE);
    const size_t tCalls = m_asCalls.size();
    vArtist(2, 7);
    EXPECT_EQ(m_asCalls.size(), tCalls);
    EXPECT_EQ(un32Held(2), 0u);
    ASSERT_EQ(CAL_CONTENT_eDisable(hContent), CAL_RESULT_SUCCESS);
    // Both the list and the content are disabled here, and the removal still reaches the client as
    // one call. The alert on channel 1, made before the list was disabled, must be released with
    // the content.
    ASSERT_EQ(CAL_CONTENT_eRemove(hContent), CAL_RESULT_SUCCESS);
    ASSERT_EQ(m_asCalls.size(), tCalls + 1);
    EXPECT_EQ(m_asCalls.back().un32Events, CAL_EVENT_REMOVED);
    EXPECT_EQ(CAL_un32Contents(hList), 0u);
    EXPECT_EQ(un32Held(1), 0u); // the content's last alert went with it
    EXPECT_EQ(CAL_CONTENT_eAlertState(hContent), CAL_ALERT_STATE_INVALID);
    EXPECT_EQ(CAL_eEnable(hList), CAL_RESULT_SUCCESS);
    EXPECT_EQ(CAL_bEnabled(hList), TRUE);
}

TEST_F(CalTest, SetCategoryChecksFlagsAndIdsAndClearRemovesOnlyItsOwn)
{
    CCACHE_OBJECT hCache = m_poDecoder->hCache();
    CATEGORY_OBJECT hBroadcast =
        CATEGORY_hCreate(hCache, CATEGORY_KIND_BROADCAST, 5, "Rock", "Rock", 0, TRUE, FALSE);
    ASSERT_NE(hBroadcast, nullptr);
    ASSERT_EQ(CCACHE_bAddCategory(hCache, hBroadcast), TRUE);
    const int16_t n16User =
        CCACHE_n16AddUserCategory(hCache, CATEGORY_KIND_USER, "Mine", "Mine", 0, FALSE, FALSE);
    ASSERT_NE(n16User, AUDIO_ID_NONE);

    struct ROW
    {
        int16_t n16Id;                  // id asked for
        uint32_t un32Flags;             // category flags
        KRA_RETURN_CODE_ENUM eExpected; // result on a list without a category
    };
    // The first four rows are refused for their flags, the next two for their id. The last row's
    // expression comes to 0x2F, which is accepted here and appears in the next test as the value
    // under which the category is never changed.
    const ROW asRows[] = {
        {CAL_CATEGORY_CREATE, 64, CAL_RESULT_BAD_FLAGS},
        {CAL_CATEGORY_CREATE, 0x6E, CAL_RESULT_BAD_FLAGS},
        {CAL_CATEGORY_CREATE, 0x30, CAL_RESULT_BAD_FLAGS},
        {CAL_CATEGORY_CREATE, 0x0E, CAL_RESULT_BAD_FLAGS},
        {5, 0x2E, CAL_RESULT_ERROR},   // broadcast
        {300, 0x2E, CAL_RESULT_ERROR}, // no such category
        {n16User, 0x1E, CAL_RESULT_SUCCESS},
        {CAL_CATEGORY_CREATE, 0x2E, CAL_RESULT_SUCCESS},
        {CAL_CATEGORY_CREATE, 0x3F & ~0x10, CAL_RESULT_SUCCESS},
    };
    for (const ROW& sRow : asRows)
    {
        SCOPED_TRACE(::testing::Message()
                     << "id " << sRow.n16Id << " flags 0x" << std::hex << sRow.un32Flags);
        // A new list for each row, because a list refuses a second category while it has one. A
        // shared list would let one row's success decide the result of the next.
        CAL_OBJECT hList = hCal();
        EXPECT_EQ(CAL_eSetCategory(hList, sRow.n16Id, sRow.un32Flags, "Alerts", "Alrt"), sRow.eExpected);
        if (sRow.eExpected != CAL_RESULT_SUCCESS)
        {
            EXPECT_EQ(CAL_n16CategoryId(hList), CAL_CATEGORY_NONE);
            continue;
        }
        const int16_t n16Id = CAL_n16CategoryId(hList);
        ASSERT_NE(n16Id, CAL_CATEGORY_NONE);
        ASSERT_NE(CCACHE_hCategory(hCache, n16Id), nullptr);
        // One category at a time.
        EXPECT_EQ(CAL_eSetCategory(hList, CAL_CATEGORY_CREATE, 0x2E, "Other", "Oth"), CAL_RESULT_ERROR);
        EXPECT_EQ(CAL_n16CategoryId(hList), n16Id);
        ASSERT_EQ(CAL_eClearCategory(hList), CAL_RESULT_SUCCESS);
        EXPECT_EQ(CAL_n16CategoryId(hList), CAL_CATEGORY_NONE);
        // A category the list made goes; one it was given stays.
        EXPECT_EQ(CCACHE_hCategory(hCache, n16Id) != nullptr, sRow.n16Id != CAL_CATEGORY_CREATE);
    }
    EXPECT_NE(CCACHE_hCategory(hCache, n16User), nullptr);
    EXPECT_EQ(CAL_eSetCategory(m_hMonitor, CAL_CATEGORY_CREATE, 0x2E, "A", "A"), CAL_RESULT_ERROR);

    // The category a list made goes with the list.
    CAL_OBJECT hList = CAL_hCreate(hDecoder(), vRecord, this);
    ASSERT_EQ(CAL_eSetCategory(hList, CAL_CATEGORY_CREATE, 0x2E, "Alerts", "Alrt"), CAL_RESULT_SUCCESS);
    // The id has to be read before the list is destroyed; afterwards it is the only way to ask the
    // cache whether the category went too.
    const int16_t n16Made = CAL_n16CategoryId(hList);
    CAL_vDestroy(hList);
    EXPECT_EQ(CCACHE_hCategory(hCache, n16Made), nullptr);
}

TEST_F(CalTest, AlertChannelsJoinTheCategoryAsItsFlagsSay)
{
    struct ROW
    {
        const char* pacCase;            // what the row shows
        uint32_t un32Flags;             // category flags
        int16_t n16Tuned;               // tuned channel id
        std::vector<size_t> atExpected; // category after starts on channels 0, 1, 0 (a second content)
    };
    // Starts come on channel 0, on channel 1, then on channel 0 again through the song. With 0x2E
    // the third finds channel 0 present and adds nothing; without bit 0x02, as in 0x2C, it gives
    // {0, 1, 0}. With 0x1E the list runs {0}, {1}, {0}. The tuned id 101 belongs to channel index
    // 1, so 0x26 keeps only that channel and 0x2A only the other.
    const ROW asRows[] = {
        {"append, new channels only", 0x2E, AUDIO_ID_NONE, {0, 1}},
        {"append every start", 0x2C, AUDIO_ID_NONE, {0, 1, 0}},
        {"replace the first entry", 0x1E, AUDIO_ID_NONE, {0}},
        {"tuned channel only", 0x26, 101, {1}},
        {"untuned channels only", 0x2A, 101, {0}},
        {"never changed", 0x2F, AUDIO_ID_NONE, {}},
    };
    for (const ROW& sRow : asRows)
    {
        SCOPED_TRACE(sRow.pacCase);
        // Set before any start, because the tuned channel decides at each start whether the
        // alert's channel joins. It is written for every row, so no row inherits the tuned channel
        // of the one before.
        m_poDecoder->n16TunedChannelId = sRow.n16Tuned;
        CAL_OBJECT hList = hCal();
        ASSERT_EQ(CAL_eSetCategory(hList, CAL_CATEGORY_CREATE, sRow.un32Flags, "Alerts", "Alrt"),
                  CAL_RESULT_SUCCESS);
        CAL_CONTENT_OBJECT hArtist = hRegister(hList, CID_VQR_ARTIST_ID, 7, kStartsEnds);
        CAL_CONTENT_OBJECT hSong = hRegister(hList, CID_VQR_SONG_ID, 5, kStartsEnds);
        vArtist(0, 7);
        vArtist(1, 7);
        vSet(0, CID_VQR_SONG_ID, 5);
        EXPECT_EQ(atCategory(CAL_n16CategoryId(hList)), sRow.atExpected);
        // Leave the channels as they were for the next row.
        ASSERT_EQ(CAL_CONTENT_eRemove(hArtist), CAL_RESULT_SUCCESS);
        ASSERT_EQ(CAL_CONTENT_eRemove(hSong), CAL_RESULT_SUCCESS);
        vArtist(0, 0);
        vArtist(1, 0);
        vSet(0, CID_VQR_SONG_ID, 0);
        m_asCalls.clear();
        m_ahAlerts.clear();
    }
}

// Counts the channel-list changes a category's listeners hear.
void vCountChanges(KRA_OBJECT /*hCategory*/, uint32_t un32Events, void* pvCount)
{
    *static_cast<uint32_t*>(pvCount) += ((un32Events & CATEGORY_EVENT_CHANNELS) != 0) ? 1 : 0;
}

// Checks the result and the number of notifications together. A replacement done as a separate
// removal and insertion could end with the right channels and still be heard twice.
TEST_F(CalTest, ReplacingTheFirstEntryIsOneEditTheCategoryHearsOnce)
{
    struct ROW
    {
        const char* pacCase;            // what the row shows
        BOOLEAN bUnique;                // the category's uniqueness rule
        BOOLEAN bReplace;               // ... and whether a present channel moves
        std::vector<size_t> atBefore;   // the category before channel 0 starts alerting
        std::vector<size_t> atExpected; // ... and after
        uint32_t un32Changes;           // channel-list changes its listeners heard
        KRA_RETURN_CODE_ENUM eAgain;    // the application putting the alert's channel in again
    };
    // Channel 0 starts in each row. From {1, 0, 2}, replacing the first entry gives {0, 0, 2} when
    // duplicates are allowed. With uniqueness and replace, the old entry of channel 0 goes as
    // well, leaving {0, 2}. With uniqueness alone the edit is refused before channel 1 is lost, so
    // nothing changes and nobody is notified.
    const ROW asRows[] = {
        {"a new channel takes the first place", FALSE, FALSE, {1, 2}, {0, 2}, 1, CAL_RESULT_SUCCESS},
        {"duplicates allowed", FALSE, FALSE, {1, 0, 2}, {0, 0, 2}, 1, CAL_RESULT_SUCCESS},
        {"unique with replace: the channel moves", TRUE, TRUE, {1, 0, 2}, {0, 2}, 1, CAL_RESULT_SUCCESS},
        {"unique without replace refuses", TRUE, FALSE, {1, 0, 2}, {1, 0, 2}, 0, CAL_RESULT_DUPLICATE},
        {"an empty category gets it appended", FALSE, FALSE, {}, {0}, 1, CAL_RESULT_SUCCESS},
    };
    CCACHE_OBJECT hCache = m_poDecoder->hCache();
    for (const ROW& sRow : asRows)
    {
        SCOPED_TRACE(sRow.pacCase);
        const int16_t n16Id = CCACHE_n16AddUserCategory(hCache, CATEGORY_KIND_USER, "Given", "Gvn", 0,
                                                        sRow.bUnique, sRow.bReplace);
        ASSERT_NE(n16Id, AUDIO_ID_NONE);
        CATEGORY_OBJECT hCategory = CCACHE_hCategory(hCache, n16Id);
        for (size_t i : sRow.atBefore)
        {
            ASSERT_EQ(CATEGORY_eAppend(hCategory, m_ahChannel[i]), KRA_RETURN_CODE_SUCCESS);
        }
        // Lives for one row only. The listener is unregistered with the same function and pointer
        // before the row ends, so no callback can reach the counter after it is gone.
        uint32_t un32Changes = 0;
        // Registered after the category has been filled, so the appends of atBefore are not
        // counted and only the edit caused by the alert is.
        ASSERT_EQ(CATEGORY_bRegister(hCategory, CATEGORY_EVENT_CHANNELS, vCountChanges, &un32Changes, FALSE),
                  TRUE);
        CAL_OBJECT hList = hCal();
        // Tuned or not, present or not: every start replaces the first entry.
        ASSERT_EQ(CAL_eSetCategory(hList, n16Id, 0x1C, nullptr, nullptr), CAL_RESULT_SUCCESS);
        CAL_CONTENT_OBJECT hArtist = hRegister(hList, CID_VQR_ARTIST_ID, 7, kStartsEnds);
        vArtist(0, 7);
        EXPECT_EQ(atCategory(n16Id), sRow.atExpected);
        EXPECT_EQ(un32Changes, sRow.un32Changes);
        ASSERT_FALSE(m_ahAlerts.empty());
        // Repeats the edit by hand with duplicates allowed by the argument. Channel 0 then
        // replaces itself in the first place and the list looks the same, but the category's own
        // uniqueness rule can still refuse, as in the fourth row.
        EXPECT_EQ(CAL_ALERT_eAddToCategory(m_ahAlerts.back(), 1), sRow.eAgain);
        EXPECT_EQ(atCategory(n16Id), sRow.atExpected) << "the channel already stands first";
        ASSERT_EQ(CAL_CONTENT_eRemove(hArtist), CAL_RESULT_SUCCESS);
        vArtist(0, 0);
        (void)CATEGORY_bUnregister(hCategory, vCountChanges, &un32Changes);
        // The list was given this category and so does not remove it; the test made it and takes
        // it out of the cache itself.
        CCACHE_vRemoveCategory(hCache, n16Id);
        m_asCalls.clear();
        m_ahAlerts.clear();
    }
}

TEST_F(CalTest, DestroyTakesItsChannelsOutOfTheCategoryWithOneNotification)
{
    CCACHE_OBJECT hCache = m_poDecoder->hCache();
    const int16_t n16Id =
        CCACHE_n16AddUserCategory(hCache, CATEGORY_KIND_USER, "Given", "Gvn", 0, FALSE, FALSE);
    ASSERT_NE(n16Id, AUDIO_ID_NONE);
    CATEGORY_OBJECT hCategory = CCACHE_hCategory(hCache, n16Id);
    // Created directly, since destroying the list is the step under test. The list gets an
    // existing category, which must outlive it and stay open to inspection.
    CAL_OBJECT hList = CAL_hCreate(hDecoder(), vRecord, this);
    ASSERT_NE(hList, nullptr);
    ASSERT_EQ(CAL_eSetCategory(hList, n16Id, 0x2E, nullptr, nullptr), CAL_RESULT_SUCCESS);
    (void)hRegister(hList, CID_VQR_ARTIST_ID, 7, kStartsEnds);
    for (size_t i = 0; i < kChannels; ++i)
    {
        vArtist(i, 7);
    }
    ASSERT_EQ(atCategory(n16Id), (std::vector<size_t>{0, 1, 2}));
    // Counting begins once all three channels are in, so only the removals made by the destruction
    // show. Three channels leave and the count must be 1, not 3.
    uint32_t un32Changes = 0;
    ASSERT_EQ(CATEGORY_bRegister(hCategory, CATEGORY_EVENT_CHANNELS, vCountChanges, &un32Changes, FALSE),
              TRUE);

    CAL_vDestroy(hList);
    EXPECT_EQ(atCategory(n16Id), (std::vector<size_t>{})) << "a given category stays, emptied";
    EXPECT_EQ(un32Changes, 1u);
    // Unblocked again: the next change is heard at once.
    ASSERT_EQ(CATEGORY_eAppend(hCategory, m_ahChannel[1]), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(un32Changes, 2u);
    (void)CATEGORY_bUnregister(hCategory, vCountChanges, &un32Changes);
    for (size_t i = 0; i < kChannels; ++i)
    {
        vArtist(i, 0);
        // Clearing the artists comes after the list is gone, so the zero counts show that
        // destruction released the alerts' references and that nothing takes new ones.
        EXPECT_EQ(un32Held(i), 0u) << i;
    }
}

TEST_F(CalTest, AnEndedAlertFreesItsChannelOnlyWhenNoOtherContentAlertsOnIt)
{
    CAL_OBJECT hList = hCal();
    ASSERT_EQ(CAL_eSetCategory(hList, CAL_CATEGORY_CREATE, 0x2E, "Alerts", "Alrt"), CAL_RESULT_SUCCESS);
    const int16_t n16Id = CAL_n16CategoryId(hList);
    (void)hRegister(hList, CID_VQR_ARTIST_ID, 7, kStartsEnds);
    (void)hRegister(hList, CID_VQR_SONG_ID, 5, kStartsEnds);
    vArtist(0, 7);
    vSet(0, CID_VQR_SONG_ID, 5);
    vArtist(1, 7);
    ASSERT_EQ(atCategory(n16Id), (std::vector<size_t>{0, 1}));
    // Two contents alert on channel 0, so two alerts hold it, while 0x2E lets it stand in the
    // category only once. The category entry is therefore shared and may not go with the first
    // alert that ends.
    EXPECT_EQ(un32Held(0), 2u);

    vArtist(0, 0); // the song still alerts on channel 0
    EXPECT_EQ(atCategory(n16Id), (std::vector<size_t>{0, 1}));
    EXPECT_EQ(un32Held(0), 1u);
    vSet(0, CID_VQR_SONG_ID, 0);
    EXPECT_EQ(atCategory(n16Id), (std::vector<size_t>{1}));
    EXPECT_EQ(un32Held(0), 0u);

    // The application may add an alert's channel itself, but not twice.
    vSet(2, CID_VQR_SONG_ID, 5);
    CAL_ALERT_OBJECT hAlert = m_ahAlerts.back();
    ASSERT_EQ(CAL_ALERT_hChannel(hAlert), m_ahChannel[2]);
    // The start has already put channel 2 into the category. An argument of 0 refuses a channel
    // that is present, while 1 adds it anyway, which turns {1, 2} into {1, 2, 2}.
    EXPECT_EQ(CAL_ALERT_eAddToCategory(hAlert, 0), CAL_RESULT_DUPLICATE);
    EXPECT_EQ(CAL_ALERT_eAddToCategory(hAlert, 1), CAL_RESULT_SUCCESS);
    EXPECT_EQ(atCategory(n16Id), (std::vector<size_t>{1, 2, 2}));
    ASSERT_EQ(CAL_eClearCategory(hList), CAL_RESULT_SUCCESS);
    EXPECT_EQ(CAL_ALERT_eAddToCategory(hAlert, 0), CAL_RESULT_ERROR);
}

TEST_F(CalTest, KeptEventsWaitForTheClientAndLeaveNothingOnceDrained)
{
    CAL_OBJECT hList = hCal(0);
    // Taken before the content is registered, so at the end it covers contents, alerts and pending
    // events alike: after draining and removing everything, the list must have no more children
    // than now.
    const uint32_t un32Children = KRAO_un32ChildCount(hList);
    CAL_CONTENT_OBJECT hContent = hRegister(hList, CID_VQR_ARTIST_ID, 7, kStartsEnds);
    vArtist(0, 7);
    vArtist(1, 7);
    ASSERT_EQ(m_asCalls.size(), 2u);
    // The alert and the pending event each hold the channel.
    EXPECT_EQ(un32Held(0), 2u);

    // Events come back oldest first, so this is the start on channel 0. Fetching it releases the
    // event's channel reference and leaves the alert's, which takes the count from 2 to 1.
    CAL_ALERT_OBJECT hFirst = CAL_hNextAlert(hList);
    ASSERT_NE(hFirst, nullptr);
    EXPECT_EQ(CAL_ALERT_hChannel(hFirst), m_ahChannel[0]);
    EXPECT_EQ(CAL_ALERT_hContent(hFirst), hContent);
    EXPECT_EQ(un32Held(0), 1u);
    EXPECT_EQ(CAL_ALERT_eTune(hFirst, TRUE), CAL_RESULT_SUCCESS);
    ASSERT_EQ(m_poDecoder->asTunes.size(), 1u);
    EXPECT_EQ(m_poDecoder->asTunes[0].n16ChannelId, 100);
    EXPECT_EQ(m_poDecoder->asTunes[0].bOverride, TRUE);

    // The channel-0 alert ends before the client fetched it a second time: it is stale now, and
    // its end waits behind the channel-1 start.
    vArtist(0, 0);
    EXPECT_EQ(CAL_ALERT_hChannel(hFirst), nullptr);
    EXPECT_EQ(CAL_ALERT_hContent(hFirst), nullptr);
    EXPECT_EQ(CAL_ALERT_eAddToCategory(hFirst, 0), CAL_RESULT_ERROR);
    EXPECT_EQ(CAL_ALERT_eTune(hFirst, FALSE), CAL_RESULT_ERROR);
    EXPECT_EQ(m_poDecoder->asTunes.size(), 1u);

    CAL_ALERT_OBJECT hSecond = CAL_hNextAlert(hList);
    ASSERT_NE(hSecond, nullptr);
    EXPECT_EQ(CAL_ALERT_hChannel(hSecond), m_ahChannel[1]);
    // Null does not always mean that the queue was empty. The start on channel 1 was waiting ahead
    // of the end on channel 0; that end is now taken off, but its alert was released earlier, so
    // there is none to return.
    EXPECT_EQ(CAL_hNextAlert(hList), nullptr); // the end: its alert is gone
    EXPECT_EQ(CAL_hNextAlert(hList), nullptr); // nothing pending
    EXPECT_EQ(un32Held(0), 0u);
    EXPECT_EQ(un32Held(1), 1u);

    // A client that drops what it does not want leaves nothing pending either.
    m_tnDuring = [hList](CAL_ALERT_OBJECT, uint32_t) { CAL_vDropEvent(hList); };
    vArtist(2, 7);
    vArtist(2, 0);
    EXPECT_EQ(CAL_hNextAlert(hList), nullptr);
    EXPECT_EQ(un32Held(2), 0u);
    // Reset so that the events below stay pending again. The end on channel 1 and the removal must
    // both be drained through CAL_hNextAlert, which returns null for each because no live alert
    // belongs to it.
    m_tnDuring = nullptr;

    vArtist(1, 0);
    EXPECT_EQ(CAL_hNextAlert(hList), nullptr);
    ASSERT_EQ(CAL_eRemoveAll(hList), CAL_RESULT_SUCCESS);
    EXPECT_EQ(m_asCalls.back().un32Events, CAL_EVENT_REMOVED);
    EXPECT_EQ(CAL_hNextAlert(hList), nullptr);
    for (size_t i = 0; i < kChannels; ++i)
    {
        EXPECT_EQ(un32Held(i), 0u) << "channel " << i;
    }
    // The content, its alerts and the queued events are all gone from the list, including those
    // whose fetch returned null.
    EXPECT_EQ(KRAO_un32ChildCount(hList), un32Children);
}

TEST_F(CalTest, ContentOperationsActOnTheContentTheyName)
{
    CAL_OBJECT hList = hCal();
    CAL_CONTENT_OBJECT hArtist = hRegister(hList, CID_VQR_ARTIST_ID, 7, kStartsEnds);
    CAL_CONTENT_OBJECT hSong = hRegister(hList, CID_VQR_SONG_ID, 5, kStartsEnds);
    vArtist(1, 7);
    vSet(1, CID_VQR_SONG_ID, 5);
    m_asCalls.clear();

    // Inside a walk the visited content; outside one, the named one just the same.
    struct WALK
    {
        // Passed through the walk's argument because the callback is a plain function and cannot
        // capture the test's variables.
        CAL_CONTENT_OBJECT hSong;           // the content to remove in the walk
        std::vector<CAL_CONTENT_OBJECT> ah; // visited
    } sWalk = {hSong, {}};
    ASSERT_EQ(CAL_eIterateContents(
                  hList,
                  [](CAL_CONTENT_OBJECT hContent, void* pvArgument) -> BOOLEAN
                  {
                      WALK* psWalk = static_cast<WALK*>(pvArgument);
                      psWalk->ah.push_back(hContent);
                      if (hContent == psWalk->hSong)
                      {
                          // Removes the content the walk is standing on. The walk must survive
                          // this and still have visited both contents, in the order they were
                          // registered.
                          EXPECT_EQ(CAL_CONTENT_eRemove(hContent), CAL_RESULT_SUCCESS);
                      }
                      return TRUE;
                  },
                  &sWalk),
              CAL_RESULT_SUCCESS);
    EXPECT_EQ(sWalk.ah, (std::vector<CAL_CONTENT_OBJECT>{hArtist, hSong}));
    // The song was alerting on channel 1, yet its removal is a single call without a channel, with
    // no separate end for the released alert. The reference count drops from 2 to 1 as the
    // artist's alert stays.
    ASSERT_EQ(m_asCalls, (std::vector<CALL>{{kNoChannel, CAL_EVENT_REMOVED, hSong}}));
    EXPECT_EQ(un32Held(1), 1u); // the artist's alert

    // A check now finds channel 2 once its artist matches while the monitor was told nothing.
    auto* psArea = static_cast<MUSIC_CONTENT_STRUCT*>(CDO_pvTypeData(m_ahCdo[2]));
    // With the monitor disabled the change below goes unreported, so channel 2 carries artist 7
    // without an alert. The slot is written directly instead of through vSet, which would also run
    // the monitor.
    ASSERT_EQ(CME_eDisable(hDecoder()), CME_RESULT_SUCCESS);
    uint32_t un32Seven = 7;
    ASSERT_EQ(CME_bUpdateCID(m_ahCdo[2], CID_VQR_ARTIST_ID, &un32Seven, &psArea->hArtistId), TRUE);
    ASSERT_EQ(CME_eEnable(hDecoder()), CME_RESULT_SUCCESS);
    EXPECT_EQ(m_asCalls.size(), 1u);
    ASSERT_EQ(CAL_CONTENT_eCheckNow(hArtist), CAL_RESULT_SUCCESS);
    // One earlier removal plus two starts. The check looks at the channels themselves: it reports
    // channel 1 again, which already alerts, and finds channel 2, whose change was never
    // announced.
    ASSERT_EQ(m_asCalls.size(), 3u);
    EXPECT_EQ(m_asCalls[1], (CALL{1, CAL_EVENT_STARTED, hArtist}));
    EXPECT_EQ(m_asCalls[2], (CALL{2, CAL_EVENT_STARTED, hArtist}));

    ASSERT_EQ(CAL_CONTENT_eRemove(hArtist), CAL_RESULT_SUCCESS);
    EXPECT_EQ(m_asCalls.back(), (CALL{kNoChannel, CAL_EVENT_REMOVED, hArtist}));
    // The handle is stale after the removal and every call on it must be refused. This differs
    // from a null handle, for which removal gives CAL_RESULT_BAD_ARGUMENT.
    EXPECT_EQ(CAL_CONTENT_eRemove(hArtist), CAL_RESULT_ERROR);
    EXPECT_EQ(CAL_CONTENT_hCID(hArtist), nullptr);
    EXPECT_EQ(CAL_CONTENT_eCheckNow(hArtist), CAL_RESULT_ERROR);
    EXPECT_EQ(un32Held(1), 0u);
    EXPECT_EQ(un32Held(2), 0u);
    EXPECT_EQ(CAL_un32Contents(hList), 0u);
}

TEST_F(CalTest, OnceContentLeavesAtItsEndAndDestroyTellsTheRest)
{
    CAL_OBJECT hList = CAL_hCreate(hDecoder(), vRecord, this);
    ASSERT_NE(hList, nullptr);
    ASSERT_EQ(CAL_eSetCategory(hList, CAL_CATEGORY_CREATE, 0x2E, "Alerts", "Alrt"), CAL_RESULT_SUCCESS);
    const int16_t n16Id = CAL_n16CategoryId(hList);
    CAL_CONTENT_OBJECT hOnce = hRegister(hList, CID_VQR_ARTIST_ID, 7, CAL_CONTENT_STARTS | CAL_CONTENT_ONCE);
    CAL_CONTENT_OBJECT hKept = hRegister(hList, CID_VQR_SONG_ID, 5, kStartsEnds);
    ASSERT_NE(hOnce, nullptr);
    // Ends are always monitored, so the once-content leaves at its first end, which is reported
    // with its removal.
    vArtist(0, 7);
    ASSERT_EQ(m_asCalls, (std::vector<CALL>{{0, CAL_EVENT_STARTED, hOnce}}));
    EXPECT_EQ(un32Held(0), 1u);
    vArtist(0, 0);
    ASSERT_EQ(m_asCalls.size(), 2u);
    // The end and the removal arrive in one call with both bits set, and it still names channel 0.
    // Later removals without an end carry kNoChannel, so a client has to test the bits rather than
    // compare the whole value.
    EXPECT_EQ(m_asCalls[1], (CALL{0, CAL_EVENT_ENDED | CAL_EVENT_REMOVED, hOnce}));
    EXPECT_EQ(CAL_un32Contents(hList), 1u);
    EXPECT_EQ(un32Held(0), 0u);
    vArtist(0, 7);
    // Artist 7 is back on channel 0, but its content has left the list, so the start finds nobody
    // to tell.
    EXPECT_EQ(m_asCalls.size(), 2u);

    vSet(1, CID_VQR_SONG_ID, 5);
    EXPECT_EQ(atCategory(n16Id), (std::vector<size_t>{1}));
    EXPECT_EQ(un32Held(1), 1u);
    CAL_vDestroy(hList);
    // The calls so far are the start on channel 0, its end with removal, the song's start on
    // channel 1 and now the song's removal. Destroying the list reports the content still
    // registered and says nothing more about the one that left earlier.
    ASSERT_EQ(m_asCalls.size(), 4u);
    EXPECT_EQ(m_asCalls[3], (CALL{kNoChannel, CAL_EVENT_REMOVED, hKept}));
    EXPECT_EQ(un32Held(1), 0u);
    EXPECT_EQ(CCACHE_hCategory(m_poDecoder->hCache(), n16Id), nullptr);
    // Both handles are stale now. The queries must recognise this and answer 0 and
    // CAL_ALERT_STATE_INVALID, as they do for foreign handles.
    EXPECT_EQ(CAL_un32Contents(hList), 0u);
    EXPECT_EQ(CAL_CONTENT_eAlertState(hKept), CAL_ALERT_STATE_INVALID);
    vSet(1, CID_VQR_SONG_ID, 0); // no one is told any more
    EXPECT_EQ(m_asCalls.size(), 4u);
}

} // namespace
