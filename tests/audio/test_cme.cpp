// The content monitor on a decoder double (a locked root object with a real channel cache and
// three music channels): registration flags, identifier slot updates and the matches they make,
// the ranked delivery, the update timer and callbacks that register or remove during a delivery.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "audio/ccache.h"
#include "audio/channel.h"
#include "audio/monitor/cme.h"
#include "audio/song_tag.h"
#include "core/kra_cdo.h"
#include "core/kra_cid.h"
#include "core/kra_object.h"
#include "osal/test_task_support.h"

namespace
{

// Drives the content monitor through its public calls and compares the callbacks it makes with
// exact expected lists. A test registers entries with eRegister, changes a channel's identifier
// slot through bArtist or bSong, which queues matches, and then runs asDeliver, which processes
// the queue and returns what vRecord logged. Callbacks are plain functions, so they reach the
// running fixture through gpsTest, which SetUp must set before the channel walk is installed. In
// the expected events, 0x1 is a start, 0x2 an end, and 0x4 is added on the last call of a
// once-entry.
constexpr CID_TYPE_INTERFACE_STRUCT ARTIST_ID_TYPE = {
    CID_VQR_ARTIST_ID, nullptr, nullptr, nullptr, CID_INT_MIN_CAPACITY, CID_INT_VALUE_INTERFACE};
// A second type next to the artist one lets a test use the same value, 7, under both and show that
// a match needs the type as well as the value.
constexpr CID_TYPE_INTERFACE_STRUCT SONG_ID_TYPE = {
    CID_VQR_SONG_ID, nullptr, nullptr, nullptr, CID_INT_MIN_CAPACITY, CID_INT_VALUE_INTERFACE};

constexpr size_t kChannels = 3;
constexpr uint32_t kKeepBoth = CME_FLAG_STARTS | CME_FLAG_ENDS | CME_FLAG_KEEP; // 0xD

// One callback as the client saw it.
struct CALL
{
    KRA_OBJECT hChannel;
    uint32_t un32Events;
    uintptr_t tUser;
    // Lets whole vectors of calls be compared, so an expectation checks the number and order of
    // calls as well as their contents.
    bool operator==(const CALL&) const = default;
};

class CmeTest;
// The bridge from captureless callbacks to the fixture. It is valid from SetUp to TearDown, and
// one test at a time owns it.
CmeTest* gpsTest = nullptr;

// Builds the decoder double, its cache, the channels and the monitor anew for each test, and holds
// the decoder's lock for the whole test body.
class CmeTest : public ::testing::Test
{
  public:
    void SetUp() override
    {
        ASSERT_TRUE(kernel_test::bOsalStart());
        ASSERT_EQ(CID_bInitialize(nullptr), TRUE);
        for (const CID_TYPE_INTERFACE_STRUCT* psType : {&ARTIST_ID_TYPE, &SONG_ID_TYPE})
        {
            // TearDown does not unregister identifier types, so one may still be registered from
            // an earlier test in the same process; registering is done only when it is absent.
            if (CID_bTypeRegistered(psType->eType) != TRUE)
            {
                ASSERT_EQ(CID_bRegisterType(psType), TRUE);
            }
        }
        // The song tag, channel and monitor modules each add their part to one table, which is
        // handed over before CDO_bInitialize. The table is a fixture member, so TearDown withdraws
        // it before the fixture goes away.
        m_sServices = {};
        SONG_TAG_vFillCdoServices(&m_sServices);
        CHANNEL_vFillCdoServices(&m_sServices);
        CME_vFillCdoServices(&m_sServices);
        CDO_vServicesSet(&m_sServices);
        ASSERT_EQ(CDO_bInitialize(), TRUE);
        // The decoder double: a root with its own lock (made locked), held by the test as the
        // decoder task holds it.
        m_hDecoder = KRAO_hCreate("DECODER.fake", sizeof(uint64_t), nullptr, KRAO_OWN_LOCK);
        ASSERT_NE(m_hDecoder, nullptr);
        m_hCache = CCACHE_hCreate(m_hDecoder, "CCACHE");
        ASSERT_NE(m_hCache, nullptr);
        for (size_t i = 0; i < kChannels; ++i)
        {
            m_ahChannel[i] =
                CHANNEL_hCreate(m_hCache, static_cast<int16_t>(10 + i), static_cast<int16_t>(100 + i));
            ASSERT_NE(m_ahChannel[i], nullptr);
            m_ahCdo[i] = CHANNEL_hOwnCDO(m_ahChannel[i]);
            // The change of type must give back the same handle, since m_ahCdo keeps it for the
            // whole test. The music type is also what lets psArea read the type data as
            // MUSIC_CONTENT_STRUCT.
            ASSERT_EQ(CDO_hChangeType(m_ahCdo[i], CDO_MUSIC), m_ahCdo[i]);
        }
        // Must come before the walk is installed, because vWalkChannels reads the decoder and
        // channels through this pointer.
        gpsTest = this;
        CME_vChannelWalkSet(vWalkChannels);
        m_hMonitor = CME_hCreate(m_hDecoder);
        ASSERT_NE(m_hMonitor, nullptr);
    }
    void TearDown() override
    {
        // The monitor goes first, while the decoder, the channels and the walk it works with still
        // exist. The rest follows from the inside out: channels, then their cache, then the
        // decoder.
        CME_vDestroy(m_hMonitor);
        CME_vChannelWalkSet(nullptr);
        gpsTest = nullptr;
        for (CHANNEL_OBJECT hChannel : m_ahChannel)
        {
            CHANNEL_vDestroy(hChannel);
        }
        CCACHE_vDestroy(m_hCache);
        // Gives up the lock held since KRAO_hCreate made the object locked; this has to happen
        // before the object is destroyed.
        KRAO_vUnlock(m_hDecoder);
        KRAO_vDestroy(m_hDecoder);
        CDO_vServicesSet(nullptr);
    }

    // Visits the channels in index order and stops as soon as the visitor returns anything but
    // TRUE. The expected order of calls in the registration checks follows from this order.
    static void vWalkChannels(KRA_OBJECT hDecoder, CME_CHANNEL_VISIT tnVisit, void* pvArgument)
    {
        ASSERT_EQ(hDecoder, gpsTest->m_hDecoder);
        for (size_t i = 0; i < kChannels; ++i)
        {
            if (tnVisit(gpsTest->m_ahChannel[i], gpsTest->m_ahCdo[i], pvArgument) != TRUE)
            {
                return;
            }
        }
    }
    // Logs the call first and then runs the hook, so the outer call stands in the log ahead of
    // those the hook gives rise to.
    static void vRecord(KRA_OBJECT hDecoder, KRA_OBJECT hChannel, uint32_t un32Events, void* pvUser)
    {
        EXPECT_EQ(hDecoder, gpsTest->m_hDecoder);
        gpsTest->m_asCalls.push_back({hChannel, un32Events, reinterpret_cast<uintptr_t>(pvUser)});
        if (gpsTest->m_tnDuring)
        {
            // The pointer is copied and the member cleared before the call, so further callbacks
            // of the same delivery do not run the hook again.
            auto tnDuring = gpsTest->m_tnDuring;
            gpsTest->m_tnDuring = nullptr; // once
            tnDuring(reinterpret_cast<uintptr_t>(pvUser));
        }
    }

    MUSIC_CONTENT_STRUCT* psArea(size_t i)
    {
        return static_cast<MUSIC_CONTENT_STRUCT*>(CDO_pvTypeData(m_ahCdo[i]));
    }
    // The channel's artist changes (0: none).
    BOOLEAN bArtist(size_t i, uint32_t un32Artist)
    {
        // The value 0 is turned into a null pointer, which means no identifier. The slot passed is
        // the one in the channel's own music data, and the result tells whether that slot changed,
        // not whether an entry matched.
        return CME_bUpdateCID(m_ahCdo[i], CID_VQR_ARTIST_ID, (un32Artist != 0) ? &un32Artist : nullptr,
                              &psArea(i)->hArtistId);
    }
    BOOLEAN bSong(size_t i, uint32_t un32Song)
    {
        return CME_bUpdateCID(m_ahCdo[i], CID_VQR_SONG_ID, (un32Song != 0) ? &un32Song : nullptr,
                              &psArea(i)->hSongId);
    }
    // Builds an identifier, registers it with vRecord as the callback and returns the monitor's
    // result. tUser travels as the user pointer and comes back in CALL, where it tells the entries
    // apart.
    KRA_RETURN_CODE_ENUM eRegister(uint32_t eType, uint32_t un32Value, uint32_t un32Flags, uintptr_t tUser,
                                   CME_ENTRY_OBJECT* phEntry = nullptr)
    {
        CME_ENTRY_OBJECT hEntry = nullptr;
        CID_OBJECT hCid = CID_hCreate(eType, &un32Value);
        const KRA_RETURN_CODE_ENUM eResult =
            CME_eRegister(m_hDecoder, hCid, un32Flags, vRecord, reinterpret_cast<void*>(tUser), &hEntry);
        // The helper gives up its own reference right after registering, so later matches depend
        // on the entry and not on this handle.
        CID_vRelease(hCid);
        if (phEntry != nullptr)
        {
            *phEntry = hEntry;
        }
        return eResult;
    }
    // Entries are counted as child objects of the monitor, so the count falls only when an entry
    // is really released.
    uint32_t un32Entries() { return KRAO_un32ChildCount(m_hMonitor); }
    // Returns only the calls made by this one delivery. Anything logged earlier, such as calls
    // made during a registration with a check, is dropped, so tests of those read m_asCalls
    // directly.
    std::vector<CALL> asDeliver()
    {
        m_asCalls.clear();
        CME_vProcess(m_hMonitor, TRUE);
        return m_asCalls;
    }

    CDO_SERVICES_STRUCT m_sServices = {};
    KRA_OBJECT m_hDecoder = nullptr;
    CCACHE_OBJECT m_hCache = nullptr;
    CHANNEL_OBJECT m_ahChannel[kChannels] = {};
    CDO_OBJECT m_ahCdo[kChannels] = {};
    KRA_OBJECT m_hMonitor = nullptr;
    std::vector<CALL> m_asCalls;
    // A plain function pointer takes only captureless lambdas, so hooks use gpsTest or static
    // variables to reach outside state.
    void (*m_tnDuring)(uintptr_t tUser) = nullptr; // run inside the first callback
};

TEST_F(CmeTest, RegistrationFlagsNeedExactlyOneOfKeepAndOnce)
{
    struct CASE
    {
        uint32_t un32Flags;
        KRA_RETURN_CODE_ENUM eResult;
    };
    // 0x9 and 0x11 each carry one of the two lifetime bits and pass. 0x19 carries both, while 0x3
    // and 32 carry neither, so these three are refused.
    constexpr CASE kCases[] = {{0x3, CME_RESULT_BAD_FLAGS},
                               {0x19, CME_RESULT_BAD_FLAGS},
                               {32, CME_RESULT_BAD_FLAGS},
                               {0x9, CME_RESULT_SUCCESS},
                               {0x11, CME_RESULT_SUCCESS}};
    for (const CASE& sCase : kCases)
    {
        const uint32_t un32Before = un32Entries();
        EXPECT_EQ(eRegister(CID_VQR_ARTIST_ID, 7, sCase.un32Flags, 1), sCase.eResult) << sCase.un32Flags;
        // A refused registration must leave no entry behind, so the count grows by one only on
        // success.
        EXPECT_EQ(un32Entries(), un32Before + ((sCase.eResult == CME_RESULT_SUCCESS) ? 1 : 0));
    }
    CME_ENTRY_OBJECT hEntry = nullptr;
    EXPECT_EQ(CME_eRegister(m_hDecoder, nullptr, 0x9, vRecord, nullptr, &hEntry), CME_RESULT_NO_CID);
    const uint32_t un32Seven = 7;
    CID_OBJECT hCid = CID_hCreate(CID_VQR_ARTIST_ID, &un32Seven);
    EXPECT_EQ(CME_eRegister(m_hDecoder, hCid, 0x9, nullptr, nullptr, &hEntry), CME_RESULT_NO_CALLBACK);
    // The cache is a valid object but has no monitor, which is reported apart from the missing
    // identifier and missing callback above.
    EXPECT_EQ(CME_eRegister(m_hCache, hCid, 0x9, vRecord, nullptr, &hEntry), CME_RESULT_NO_MONITOR);
    CID_vRelease(hCid);
}

TEST_F(CmeTest, UpdateCidChangesTheSlotOnlyForANewValue)
{
    struct STEP
    {
        uint32_t un32Artist; // 0: none
        BOOLEAN bChanged;
        bool bSlotSet;
    };
    constexpr STEP kSteps[] = {
        {0, FALSE, false}, // none on an empty slot
        {7, TRUE, true},   // empty slot gets one
        {7, FALSE, true},  // equal value
        {8, TRUE, true},   // different value
        {0, TRUE, false},  // none clears it
    };
    for (const STEP& sStep : kSteps)
    {
        EXPECT_EQ(bArtist(0, sStep.un32Artist), sStep.bChanged) << sStep.un32Artist;
        EXPECT_EQ(psArea(0)->hArtistId != nullptr, sStep.bSlotSet);
    }
    uint32_t un32Value = 9;
    // The steps above leave the slot empty, so 9 would count as a change; FALSE here comes from
    // the invalid type, and on the next line from the missing slot.
    EXPECT_EQ(CME_bUpdateCID(m_ahCdo[0], CID_INVALID, &un32Value, &psArea(0)->hArtistId), FALSE);
    EXPECT_EQ(CME_bUpdateCID(m_ahCdo[0], CID_VQR_ARTIST_ID, &un32Value, nullptr), FALSE);
    // Makes a handle whose object is already destroyed, to show that both calls detect it: the
    // clear with its own result code, the update with FALSE.
    CDO_OBJECT hGone = CDO_hCreate(m_ahChannel[0]);
    ASSERT_NE(hGone, nullptr);
    CDO_vDestroy(hGone);
    CID_OBJECT hSlot = nullptr;
    EXPECT_EQ(CME_eClearCID(hGone, &hSlot), CME_RESULT_INVALID_DESCRIPTION);
    EXPECT_EQ(CME_bUpdateCID(hGone, CID_VQR_ARTIST_ID, &un32Value, &hSlot), FALSE);
    EXPECT_EQ(CME_eClearCID(m_ahCdo[0], nullptr), KRA_RETURN_CODE_INVALID_INPUT);
}

TEST_F(CmeTest, OnceEntryLeavesAtItsFirstStartAndGetsOneFinalCall)
{
    ASSERT_EQ(eRegister(CID_VQR_ARTIST_ID, 7, 0x11, 5), CME_RESULT_SUCCESS);
    ASSERT_EQ(bArtist(1, 7), TRUE);
    ASSERT_EQ(bArtist(2, 7), TRUE); // no longer in the master list: nothing more queued
    // 0x5 is the start (0x1) together with the final mark (0x4), sent in one call. Channel 2 also
    // took artist 7, but the entry had left the list at channel 1's start.
    EXPECT_EQ(asDeliver(), (std::vector<CALL>{{m_ahChannel[1], 0x5, 5}}));
    // The entry stays allocated while its call is queued and is released by the delivery.
    EXPECT_EQ(un32Entries(), 0u);
    EXPECT_TRUE(asDeliver().empty());
}

TEST_F(CmeTest, ChangeFromAToBGivesTheEndBeforeTheStartInOneDelivery)
{
    ASSERT_EQ(eRegister(CID_VQR_ARTIST_ID, 7, kKeepBoth, 1), CME_RESULT_SUCCESS);
    ASSERT_EQ(eRegister(CID_VQR_ARTIST_ID, 8, kKeepBoth, 2), CME_RESULT_SUCCESS);
    ASSERT_EQ(eRegister(CID_VQR_SONG_ID, 7, kKeepBoth, 3), CME_RESULT_SUCCESS); // same value, other type
    ASSERT_EQ(bArtist(0, 7), TRUE);
    EXPECT_EQ(asDeliver(), (std::vector<CALL>{{m_ahChannel[0], 0x1, 1}}));
    ASSERT_EQ(bArtist(0, 8), TRUE);
    // A single update from 7 to 8 queues both calls: the end for entry 1, which watches 7, and the
    // start for entry 2, which watches 8.
    EXPECT_EQ(asDeliver(), (std::vector<CALL>{{m_ahChannel[0], 0x2, 1}, {m_ahChannel[0], 0x1, 2}}));
    ASSERT_EQ(bSong(0, 7), TRUE);
    ASSERT_EQ(bArtist(0, 0), TRUE);
    // The song's start was queued before the artist's end, yet the end comes out first. Entry 3
    // fires only now, because the earlier artist 7 was of another type.
    EXPECT_EQ(asDeliver(), (std::vector<CALL>{{m_ahChannel[0], 0x2, 2}, {m_ahChannel[0], 0x1, 3}}));
    EXPECT_EQ(un32Entries(), 3u);
}

TEST_F(CmeTest, EndsAreDeliveredBeforeStartsQueuedEarlier)
{
    ASSERT_EQ(eRegister(CID_VQR_ARTIST_ID, 7, kKeepBoth, 1), CME_RESULT_SUCCESS);
    ASSERT_EQ(eRegister(CID_VQR_ARTIST_ID, 8, kKeepBoth, 2), CME_RESULT_SUCCESS);
    ASSERT_EQ(eRegister(CID_VQR_ARTIST_ID, 9, kKeepBoth, 3), CME_RESULT_SUCCESS);
    ASSERT_EQ(bArtist(1, 8), TRUE);
    ASSERT_EQ(bArtist(2, 9), TRUE);
    // Drains the starts of entries 2 and 3, so the next delivery holds only what is queued below.
    ASSERT_EQ(asDeliver().size(), 2u);
    ASSERT_EQ(bArtist(0, 7), TRUE); // start of 1
    ASSERT_EQ(bArtist(1, 0), TRUE); // end of 2
    ASSERT_EQ(bArtist(2, 0), TRUE); // end of 3
    // Queued as start 1, end 2, end 3 and delivered as end 2, end 3, start 1: ends go ahead of
    // starts, and the two ends keep their queued order.
    EXPECT_EQ(
        asDeliver(),
        (std::vector<CALL>{{m_ahChannel[1], 0x2, 2}, {m_ahChannel[2], 0x2, 3}, {m_ahChannel[0], 0x1, 1}}));
}

TEST_F(CmeTest, DisabledMonitorOrEntryQueuesNothing)
{
    ASSERT_EQ(eRegister(CID_VQR_ARTIST_ID, 7, kKeepBoth, 1), CME_RESULT_SUCCESS);
    ASSERT_EQ(CME_eDisable(m_hDecoder), CME_RESULT_SUCCESS);
    // The slot still changes while the monitor is disabled; only the match is not queued.
    ASSERT_EQ(bArtist(0, 7), TRUE);
    EXPECT_TRUE(asDeliver().empty());
    ASSERT_EQ(CME_eEnable(m_hDecoder), CME_RESULT_SUCCESS);
    ASSERT_EQ(bArtist(1, 7), TRUE);
    // Enabling does not catch up on what was missed: channel 0 has held 7 since the disabled
    // period and is not reported.
    EXPECT_EQ(asDeliver(), (std::vector<CALL>{{m_ahChannel[1], 0x1, 1}}));

    // The entry itself disabled through a walk.
    EXPECT_EQ(CME_eDisableCurrent(m_hDecoder), CME_RESULT_NO_CURRENT);
    // A null start entry walks from the beginning of the list. The operations on the current entry
    // work only inside the visitor, as the call before the walk shows.
    ASSERT_EQ(CME_eIterate(
                  m_hDecoder, nullptr,
                  [](KRA_OBJECT hDecoder, const CME_ENTRY_DATA_STRUCT*, void*) -> uint8_t
                  {
                      EXPECT_EQ(CME_eDisableCurrent(hDecoder), CME_RESULT_SUCCESS);
                      BOOLEAN bEnabled = TRUE;
                      EXPECT_EQ(CME_eCurrentEnabled(hDecoder, &bEnabled), CME_RESULT_SUCCESS);
                      EXPECT_EQ(bEnabled, FALSE);
                      return 1;
                  },
                  nullptr),
              CME_RESULT_SUCCESS);
    // Would be an end for the entry, which asks for ends, but the entry is now disabled.
    ASSERT_EQ(bArtist(1, 0), TRUE);
    EXPECT_TRUE(asDeliver().empty());
}

TEST_F(CmeTest, UpdateTimerRunsOnceAndStopsAtADelivery)
{
    EXPECT_EQ(CME_bTimerRunning(m_hMonitor), FALSE);
    EXPECT_EQ(CME_eStartTimer(m_hMonitor), CME_RESULT_SUCCESS);
    EXPECT_EQ(CME_eStartTimer(m_hMonitor), CME_RESULT_SUCCESS); // already running
    EXPECT_EQ(CME_bTimerRunning(m_hMonitor), TRUE);
    (void)asDeliver();
    EXPECT_EQ(CME_bTimerRunning(m_hMonitor), FALSE);

    // No timer is started from inside a delivery.
    ASSERT_EQ(eRegister(CID_VQR_ARTIST_ID, 7, kKeepBoth, 1), CME_RESULT_SUCCESS);
    ASSERT_EQ(bArtist(0, 7), TRUE);
    // Static because the captureless hook must reach it. It starts as success, so finding
    // CME_RESULT_ERROR later also proves that the hook ran.
    static std::atomic<KRA_RETURN_CODE_ENUM> sInside{CME_RESULT_SUCCESS};
    m_tnDuring = [](uintptr_t) { sInside.store(CME_eStartTimer(gpsTest->m_hMonitor)); };
    ASSERT_EQ(asDeliver().size(), 1u);
    EXPECT_EQ(sInside.load(), CME_RESULT_ERROR);
    EXPECT_EQ(CME_bTimerRunning(m_hMonitor), FALSE);

    // Its expiry clears the running mark (and posts the decoder's kept event).
    ASSERT_EQ(CME_eStartTimer(m_hMonitor), CME_RESULT_SUCCESS);
    const auto tStart = std::chrono::steady_clock::now();
    // The test holds the decoder's lock while it polls, so the expiry has to clear the mark
    // without that lock. The 30 seconds only keep a failing test from hanging.
    while ((CME_bTimerRunning(m_hMonitor) == TRUE) &&
           (std::chrono::steady_clock::now() - tStart < std::chrono::seconds(30)))
    {
        std::this_thread::yield();
    }
    EXPECT_EQ(CME_bTimerRunning(m_hMonitor), FALSE);
    // tStart is read just after the timer was started, so the measured time can be slightly
    // shorter than the full period; the 50 ms allow for that.
    EXPECT_GE(std::chrono::steady_clock::now() - tStart, std::chrono::milliseconds(CME_UPDATE_TIMER_MS - 50));
}

TEST_F(CmeTest, CheckAtRegistrationDeliversTheChannelsThatHoldTheIdentifier)
{
    // Both slots are filled before any entry exists, so no match is queued and only the check at
    // registration can find them.
    ASSERT_EQ(bArtist(0, 7), TRUE);
    ASSERT_EQ(bArtist(2, 7), TRUE);
    m_asCalls.clear();
    ASSERT_EQ(eRegister(CID_VQR_ARTIST_ID, 7, CME_FLAG_CHECK | CME_FLAG_KEEP, 4), CME_RESULT_SUCCESS);
    // The calls arrive within CME_eRegister itself, with no CME_vProcess. A check reports starts
    // even though CME_FLAG_STARTS was not given.
    EXPECT_EQ(m_asCalls, (std::vector<CALL>{{m_ahChannel[0], 0x1, 4}, {m_ahChannel[2], 0x1, 4}}));
    // A once-entry stops the check at the first channel.
    m_asCalls.clear();
    ASSERT_EQ(eRegister(CID_VQR_ARTIST_ID, 7, CME_FLAG_CHECK | CME_FLAG_ONCE, 5), CME_RESULT_SUCCESS);
    EXPECT_EQ(m_asCalls, (std::vector<CALL>{{m_ahChannel[0], 0x5, 5}}));
}

TEST_F(CmeTest, CallbacksThatRegisterOrRemoveDuringADeliveryOnlyQueue)
{
    // Set while nothing is registered for 9, so the entry added inside the callback below can
    // learn of it only through its check.
    ASSERT_EQ(bArtist(2, 9), TRUE);
    ASSERT_EQ(eRegister(CID_VQR_ARTIST_ID, 7, kKeepBoth, 1), CME_RESULT_SUCCESS);
    ASSERT_EQ(eRegister(CID_VQR_ARTIST_ID, 8, kKeepBoth, 2), CME_RESULT_SUCCESS);
    // Entry 1's callback registers 9 with a check: it is delivered by the same delivery.
    m_tnDuring = [](uintptr_t)
    {
        EXPECT_EQ(gpsTest->eRegister(CID_VQR_ARTIST_ID, 9, CME_FLAG_CHECK | CME_FLAG_KEEP, 3),
                  CME_RESULT_SUCCESS);
    };
    ASSERT_EQ(bArtist(0, 7), TRUE);
    EXPECT_EQ(asDeliver(), (std::vector<CALL>{{m_ahChannel[0], 0x1, 1}, {m_ahChannel[2], 0x1, 3}}));

    // Entry 1's callback removes entry 2, which waits in the same delivery: 2 hears nothing and
    // is released.
    m_tnDuring = [](uintptr_t)
    {
        EXPECT_EQ(CME_eIterate(
                      gpsTest->m_hDecoder, nullptr,
                      [](KRA_OBJECT hDecoder, const CME_ENTRY_DATA_STRUCT* psEntry, void*) -> uint8_t
                      {
                          if (reinterpret_cast<uintptr_t>(psEntry->pvUser) == 2)
                          {
                              EXPECT_EQ(CME_eRemoveCurrent(hDecoder), CME_RESULT_SUCCESS);
                          }
                          return 1;
                      },
                      nullptr),
                  CME_RESULT_SUCCESS);
    };
    // This end ranks ahead of the start queued next, so entry 1's callback runs while entry 2 is
    // still waiting.
    ASSERT_EQ(bArtist(0, 0), TRUE); // end of 1
    ASSERT_EQ(bArtist(1, 8), TRUE); // start of 2
    EXPECT_EQ(asDeliver(), (std::vector<CALL>{{m_ahChannel[0], 0x2, 1}}));
    // Entry 3, registered inside the first delivery, is still there beside entry 1; only entry 2
    // is gone.
    EXPECT_EQ(un32Entries(), 2u);
}

TEST_F(CmeTest, CurrentOperationsActOnTheVisitedEntry)
{
    CME_ENTRY_OBJECT hSecond = nullptr;
    ASSERT_EQ(eRegister(CID_VQR_ARTIST_ID, 7, kKeepBoth, 1), CME_RESULT_SUCCESS);
    ASSERT_EQ(eRegister(CID_VQR_ARTIST_ID, 8, kKeepBoth, 2, &hSecond), CME_RESULT_SUCCESS);
    // Outside a walk there is no current entry, so there is no identifier to return.
    EXPECT_EQ(CME_hCurrentCID(m_hDecoder), nullptr);
    // A walk from the second entry sees only it; it changes it to report ends only.
    static std::vector<uintptr_t> sSeen;
    // The vector is static so that the captureless visitor can fill it, and is therefore emptied
    // first in case the test is repeated in one process.
    sSeen.clear();
    ASSERT_EQ(CME_eIterate(
                  m_hDecoder, hSecond,
                  [](KRA_OBJECT hDecoder, const CME_ENTRY_DATA_STRUCT* psEntry, void*) -> uint8_t
                  {
                      sSeen.push_back(reinterpret_cast<uintptr_t>(psEntry->pvUser));
                      EXPECT_EQ(CME_hCurrentCID(hDecoder), psEntry->hCid);
                      EXPECT_EQ(CME_eModifyCurrent(hDecoder, 0x19, nullptr, psEntry->pvUser),
                                CME_RESULT_BAD_FLAGS);
                      // The null callback leaves the registered one in place: the end expected
                      // below still arrives through vRecord. The user pointer is passed again so
                      // that the call still carries 2.
                      EXPECT_EQ(CME_eModifyCurrent(hDecoder, CME_FLAG_ENDS | CME_FLAG_KEEP, nullptr,
                                                   psEntry->pvUser),
                                CME_RESULT_SUCCESS);
                      return 1;
                  },
                  nullptr),
              CME_RESULT_SUCCESS);
    EXPECT_EQ(sSeen, (std::vector<uintptr_t>{2}));
    ASSERT_EQ(bArtist(0, 8), TRUE);
    // The start of 8 on channel 0 is not queued, since the entry now asks for ends only; the slot
    // did change, which makes the end below possible.
    EXPECT_TRUE(asDeliver().empty());
    ASSERT_EQ(bArtist(0, 0), TRUE);
    EXPECT_EQ(asDeliver(), (std::vector<CALL>{{m_ahChannel[0], 0x2, 2}}));
    // Removing a non-pending entry releases it at once, without a final call.
    ASSERT_EQ(CME_eIterate(
                  m_hDecoder, nullptr,
                  [](KRA_OBJECT hDecoder, const CME_ENTRY_DATA_STRUCT*, void*) -> uint8_t
                  { return (CME_eRemoveCurrent(hDecoder) == CME_RESULT_SUCCESS) ? 1 : 0; },
                  nullptr),
              CME_RESULT_SUCCESS);
    // Both entries are gone after one walk, so a visitor's 1 carries the walk on, and removing the
    // visited entry does not stop it from reaching the next.
    EXPECT_EQ(un32Entries(), 0u);
    EXPECT_TRUE(asDeliver().empty());
    // hSecond now names a released entry, and a walk that should start from it is refused instead
    // of starting at the head of the list.
    EXPECT_EQ(CME_eIterate(
                  m_hDecoder, hSecond,
                  [](KRA_OBJECT, const CME_ENTRY_DATA_STRUCT*, void*) -> uint8_t { return 1; }, nullptr),
              CME_RESULT_ERROR);
}

} // namespace
