// The decoder's browsing with its real task over the MODULE and radio doubles: the browse object
// made at start, the browse slots posting event 46 and the task moving the current channel and
// category, with the decoder's filter and category function; and the playback's events and song
// lists reaching the playback through the task.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "audio/browse.h"
#include "audio/category.h"
#include "audio/ccache.h"
#include "audio/channel.h"
#include "audio/decoder.h"
#include "audio/decoder_browse.h"
#include "audio/decoder_internal.h"
#include "audio/fakes/fake_module.h"
#include "audio/fakes/fake_radio.h"
#include "audio/monitor/cme.h"
#include "audio/playback.h"
#include "audio/song_tag.h"
#include "audio/songlist.h"
#include "core/kra_cdo.h"
#include "core/kra_cid.h"
#include "core/kra_cm.h"
#include "core/test_cm_support.h"
#include "dataservices/art/art_joins.h"
#include "osal/test_task_support.h"

namespace
{

// One bit of the decoder's event mask serves as a marker. bSync posts it behind the work under
// test and waits for vTold to report it, so a test can read results without sleeping.
constexpr uint32_t kBarrierBit = DECODER_EVENT_BLEND; // posted through DECODER_bUpdate to wait for the task
constexpr int kWaitMs = 10000;
constexpr int16_t C0 = 200; // channel ids 200..209 on services 20..29

// Each test gets its own decoder with a running task, fed by the doubles. Test code either takes a
// DECODER_Lock to reach the decoder's insides or posts through a slot and calls bSync before
// looking at the outcome. The lock is released before each bSync.
class DecoderBrowseTest : public ::testing::Test
{
  protected:
    // The order matters: the OS layer, CM and CID come first, then the service table, which is set
    // before CDO_bInitialize. The decoder is created after these, and the line-up is added only
    // once the module-ready event has been handled.
    void SetUp() override
    {
        ASSERT_TRUE(kernel_test::bOsalStart());
        ASSERT_EQ(CM_eInitialize(CM_FILE_NAME, m_oDir.sPath().c_str(), nullptr, nullptr, nullptr),
                  KRA_RETURN_CODE_SUCCESS);
        ASSERT_EQ(CID_bInitialize(nullptr), TRUE);
        // The four fill calls below share this one table, so clearing it has to come before them.
        m_sServices = {};
        SONG_TAG_vFillCdoServices(&m_sServices);
        CHANNEL_vFillCdoServices(&m_sServices);
        CME_vFillCdoServices(&m_sServices);
        ART_SERVICE_vFillCdoServices(&m_sServices);
        CDO_vServicesSet(&m_sServices);
        ASSERT_EQ(CDO_bInitialize(), TRUE);
        m_oModule.eMonitorAnswer = KRA_RETURN_CODE_SUCCESS;
        m_oModule.vReady(TRUE, FALSE, MODULE_CAPABILITY_DECODER_SERVICES);
        // DECODER_EVENT_ALL lets the barrier bit reach vTold along with the others. The test
        // object travels as the callback's argument, since vTold is static.
        m_hDecoder = DECODER_hCreate(m_oModule.h(), "Audio", DECODER_EVENT_ALL, vTold, this);
        ASSERT_NE(m_hDecoder, nullptr);
        ASSERT_TRUE(bModuleReady());
        ASSERT_EQ(DECODER_eErrorCode(m_hDecoder), 0u);
        // The line-up: ten channels; category A holds 200..203, B 205..207, C none.
        DECODER_Lock oLock(m_hDecoder);
        ASSERT_TRUE(oLock.held());
        CCACHE_OBJECT hCache = DECODER_hCCache(m_hDecoder);
        for (int16_t i = 0; i < 10; ++i)
        {
            // Service and channel ids run in step: i = 5 gives service 25 and channel 205.
            ASSERT_NE(CCACHE_hAddChannel(hCache, static_cast<int16_t>(20 + i), static_cast<int16_t>(C0 + i)),
                      nullptr);
        }
        // The tests depend on the order A, B, C and on the order of ids within each category.
        // Channels 204, 208 and 209 are left in no category, which gives a case where the current
        // category is AUDIO_ID_NONE.
        m_n16A = n16Category(hCache, "A", {C0, C0 + 1, C0 + 2, C0 + 3});
        m_n16B = n16Category(hCache, "B", {C0 + 5, C0 + 6, C0 + 7});
        m_n16C = n16Category(hCache, "C", {});
    }
    void TearDown() override
    {
        m_oModule.bDetachOnRemove = true;
        DECODER_vRelease(m_hDecoder);
        // The decoder may still be valid when the release returns, so its handle is polled for up
        // to 10 seconds. The service table is withdrawn and CM shut down only after that; a
        // timeout shows up as a failed expectation instead of a hang.
        const auto tEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
        while (KRAO_bValid(m_hDecoder) == TRUE && std::chrono::steady_clock::now() < tEnd)
        {
            std::this_thread::yield();
        }
        EXPECT_EQ(KRAO_bValid(m_hDecoder), FALSE);
        CDO_vServicesSet(nullptr);
        EXPECT_EQ(CM_eUninitialize(), KRA_RETURN_CODE_SUCCESS);
    }
    // Makes one user category and appends the channels in the given order; an empty list leaves
    // the category empty. It returns a value, so it uses EXPECT, because gtest's ASSERT macros
    // need a void function.
    static int16_t n16Category(CCACHE_OBJECT hCache, const char* pacName, const std::vector<int16_t>& an16Ids)
    {
        const int16_t n16Id = CCACHE_n16AddUserCategory(hCache, 1, pacName, pacName, 0, TRUE, FALSE);
        CATEGORY_OBJECT hCategory = CCACHE_hCategory(hCache, n16Id);
        for (int16_t n16Channel : an16Ids)
        {
            EXPECT_EQ(
                CATEGORY_eAppend(hCategory, CCACHE_hGetChannel(hCache, AUDIO_ID_NONE, n16Channel, FALSE)),
                KRA_RETURN_CODE_SUCCESS);
        }
        return n16Id;
    }
    static void vTold(DECODER_OBJECT, uint32_t un32Events, KRA_OBJECT, void* pvTest)
    {
        auto* ps = static_cast<DecoderBrowseTest*>(pvTest);
        const std::lock_guard<std::mutex> oGuard(ps->m_oMutex);
        // Bits are gathered with OR, so a later call with other events cannot wipe out a barrier
        // bit that the waiting thread has not seen yet.
        ps->m_un32Seen |= un32Events;
        ps->m_oChanged.notify_all();
    }
    // Waits until the decoder's task has handled everything posted before.
    bool bSync()
    {
        {
            // The clear comes before the post: a bit left from an earlier sync would end the wait
            // at once, and clearing after the post could erase the new one. The inner scope frees
            // the mutex before DECODER_bUpdate, as vTold takes the same non-recursive mutex.
            const std::lock_guard<std::mutex> oGuard(m_oMutex);
            m_un32Seen = 0;
        }
        if (DECODER_bUpdate(m_hDecoder, kBarrierBit) != TRUE)
        {
            return false;
        }
        std::unique_lock<std::mutex> oLock(m_oMutex);
        // The predicate covers spurious wakeups and a barrier reported before the wait began.
        // After a timeout the result is the predicate's last value, so false means the bit never
        // came.
        return m_oChanged.wait_for(oLock, std::chrono::milliseconds(kWaitMs),
                                   [&] { return (m_un32Seen & kBarrierBit) != 0; });
    }
    // Plays the module's part by posting a module-ready event to the decoder. It returns false if
    // no event could be allocated, if the post fails, in which case bSync is not called, or if the
    // barrier times out.
    bool bModuleReady()
    {
        void* pvPayload = nullptr;
        KRAE_EVENT_STRUCT* psEvent =
            DECODER_hAllocateEvent(m_hDecoder, DECODER_EVENT_TYPE_MODULE_READY, 0, &pvPayload);
        if (psEvent == nullptr)
        {
            return false;
        }
        DECODER_MODULE_READY_PAYLOAD sReady = {};
        sReady.tModule = reinterpret_cast<uintptr_t>(m_oModule.h());
        sReady.un32Capability = DECODER_CAPABILITY_AUDIO;
        std::memcpy(pvPayload, &sReady, sizeof(sReady));
        return KRAE_bPostEvent(psEvent) == TRUE && bSync();
    }
    // Posts a browse through the slot and waits for the task; the current channel and category.
    template <typename F> std::pair<int16_t, int16_t> sBrowsed(F fnSlot)
    {
        // Success here says only that the request was accepted. Browsing to the unknown channel
        // 999 returns it too, so the outcome has to be read from the current ids after the
        // barrier.
        EXPECT_EQ(fnSlot(), KRA_RETURN_CODE_SUCCESS);
        EXPECT_TRUE(bSync());
        return {DECODER_n16CurrentChannelId(m_hDecoder), DECODER_n16CurrentCategoryId(m_hDecoder)};
    }
    static uint8_t un8EvenOnly(KRA_OBJECT, KRA_OBJECT hChannel, void*)
    {
        // With this filter 200 and 202 are taken and 201 is skipped.
        return CHANNEL_n16ChannelId(hChannel) % 2 == 0 ? BROWSE_TAKE : BROWSE_SKIP;
    }
    // Passes category A by and lands on the second channel of the others.
    static uint8_t un8NotAThenSecond(KRA_OBJECT, KRA_OBJECT hCategory, void* pvA, uint16_t* pun16Index)
    {
        *pun16Index = 1;
        // The index counts from zero, so 1 in category B (205, 206, 207) means 206. The id of A is
        // read through the pointer at each call, so the variable must outlive the function's use.
        return CATEGORY_n16CategoryId(hCategory) == *static_cast<int16_t*>(pvA) ? BROWSE_SKIP : BROWSE_TAKE;
    }

    cfg_test::TempDir m_oDir;
    // CDO is given this table's address, so it is a member that lives through the whole test;
    // TearDown sets the services to null before it goes.
    CDO_SERVICES_STRUCT m_sServices = {};
    audio_fakes::ModuleDouble m_oModule;
    audio_fakes::RadioDouble m_oRadio;
    DECODER_OBJECT m_hDecoder = nullptr;
    int16_t m_n16A = AUDIO_ID_NONE;
    int16_t m_n16B = AUDIO_ID_NONE;
    int16_t m_n16C = AUDIO_ID_NONE;
    std::mutex m_oMutex;
    std::condition_variable m_oChanged;
    // Guarded by m_oMutex, because vTold writes it while the test thread waits on it.
    uint32_t m_un32Seen = 0;
};

TEST_F(DecoderBrowseTest, TheStartMakesTheBrowseObjectAndTheTableHoldsTheSlots)
{
    DECODER_Lock oLock(m_hDecoder);
    ASSERT_TRUE(oLock.held());
    EXPECT_NE(oLock.ps()->hBrowse, nullptr);
    EXPECT_EQ(BROWSE_eMode(oLock.ps()->hBrowse), BROWSE_MODE_NONE);
    EXPECT_EQ(DECODER.eSetBrowseFilter, DECODER_eSetBrowseFilter);
    EXPECT_EQ(DECODER.eBrowseChannel, DECODER_eBrowseChannel);
    EXPECT_EQ(DECODER.eBrowseToChannel, DECODER_eBrowseToChannel);
    EXPECT_EQ(DECODER.eSetBrowseSort, DECODER_eSetBrowseSort);
    EXPECT_EQ(DECODER.eBrowseCategory, DECODER_eBrowseCategory);
    EXPECT_EQ(DECODER.eBrowseToCategory, DECODER_eBrowseToCategory);
    // A step of 2 is refused at the call itself; the other tests step by 1 or -1.
    EXPECT_EQ(DECODER_eBrowseChannel(m_hDecoder, 2), KRA_RETURN_CODE_ERROR);
    // The module's handle is a real object of another kind, which shows that the slot checks for a
    // decoder.
    EXPECT_EQ(DECODER_eSetBrowseFilter(m_oModule.h(), un8EvenOnly, nullptr), KRA_RETURN_CODE_INVALID_INPUT);
}

TEST_F(DecoderBrowseTest, ChannelBrowsingMovesTheCurrentChannelThroughTheLineup)
{
    using Current = std::pair<int16_t, int16_t>;
    EXPECT_EQ(sBrowsed([&] { return DECODER_eBrowseToChannel(m_hDecoder, C0 + 5); }),
              Current(C0 + 5, m_n16B));
    EXPECT_EQ(sBrowsed([&] { return DECODER_eBrowseChannel(m_hDecoder, 1); }), Current(C0 + 6, m_n16B));
    EXPECT_EQ(sBrowsed([&] { return DECODER_eBrowseChannel(m_hDecoder, -1); }), Current(C0 + 5, m_n16B));
    // Channel 209 is in no category, so the current category becomes none instead of staying at B.
    EXPECT_EQ(sBrowsed([&] { return DECODER_eBrowseToChannel(m_hDecoder, C0 + 9); }),
              Current(C0 + 9, AUDIO_ID_NONE));
    // 209 is the last channel, so a step forward wraps round to 200 and the category follows to A.
    EXPECT_EQ(sBrowsed([&] { return DECODER_eBrowseChannel(m_hDecoder, 1); }), Current(C0, m_n16A));
    // With the decoder's filter only even channels are stepped to.
    EXPECT_EQ(DECODER_eSetBrowseFilter(m_hDecoder, un8EvenOnly, nullptr), KRA_RETURN_CODE_SUCCESS);
    // From 200 the step passes 201 and lands on 202; the step back passes 201 again and returns to
    // 200.
    EXPECT_EQ(sBrowsed([&] { return DECODER_eBrowseChannel(m_hDecoder, 1); }), Current(C0 + 2, m_n16A));
    EXPECT_EQ(sBrowsed([&] { return DECODER_eBrowseChannel(m_hDecoder, -1); }), Current(C0, m_n16A));
    // An unknown target leaves the current channel.
    EXPECT_EQ(sBrowsed([&] { return DECODER_eBrowseToChannel(m_hDecoder, 999); }), Current(C0, m_n16A));
}

TEST_F(DecoderBrowseTest, CategoryBrowsingMovesThroughTheCategoriesWithTheDecodersFunction)
{
    using Current = std::pair<int16_t, int16_t>;
    EXPECT_EQ(sBrowsed([&] { return DECODER_eBrowseToCategory(m_hDecoder, m_n16B); }),
              Current(C0 + 5, m_n16B));
    // Category C is empty: a category step passes it by.
    EXPECT_EQ(sBrowsed([&] { return DECODER_eBrowseCategory(m_hDecoder, 1); }), Current(C0, m_n16A));
    // Going back from A wraps to the end, passes the empty C and lands on B's first channel, 205.
    EXPECT_EQ(sBrowsed([&] { return DECODER_eBrowseCategory(m_hDecoder, -1); }), Current(C0 + 5, m_n16B));
    EXPECT_EQ(DECODER_eSetBrowseSort(m_hDecoder, un8NotAThenSecond, &m_n16A), KRA_RETURN_CODE_SUCCESS);
    // From B the step passes the empty C, the function skips A, and the search comes round to B
    // itself, now at index 1: 206 instead of 205.
    EXPECT_EQ(sBrowsed([&] { return DECODER_eBrowseCategory(m_hDecoder, 1); }), Current(C0 + 6, m_n16B));
    // The function is asked for a direct target as well: it skips A, so the current channel and
    // category stay at 206 and B.
    EXPECT_EQ(sBrowsed([&] { return DECODER_eBrowseToCategory(m_hDecoder, m_n16A); }),
              Current(C0 + 6, m_n16B));
}

TEST_F(DecoderBrowseTest, PlaybackEventsAndSongListsRunOnTheDecodersTask)
{
    PLAYBACK_OBJECT hPlayback = DECODER_hPlayback(m_hDecoder);
    ASSERT_NE(hPlayback, nullptr);
    // Drops whatever the radio double recorded during the start, so the counts below cover only
    // this test's commands.
    m_oRadio.asPlayback.clear();
    EXPECT_EQ(PLAYBACK.ePlay(hPlayback), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(PLAYBACK.eSeekSong(hPlayback, -2, 1), KRA_RETURN_CODE_SUCCESS);
    ASSERT_TRUE(bSync());
    // Both commands went through the task in the order they were posted; the seek offset of -2
    // arrives with its sign intact.
    ASSERT_EQ(m_oRadio.asPlayback.size(), 2u);
    EXPECT_EQ(m_oRadio.asPlayback[0].un8Kind, audio_fakes::RadioDouble::RADIO_PLAYBACK_COMMAND | 2);
    EXPECT_EQ(m_oRadio.asPlayback[1].un8Kind, 1);
    EXPECT_EQ(m_oRadio.asPlayback[1].n16Value, -2);
    // While a scan runs the task ignores them.
    {
        DECODER_Lock oLock(m_hDecoder);
        oLock.ps()->un8ScanActive = 1;
    }
    // The call still succeeds during a scan, as the event is dropped later on the task. Without
    // the barrier the unchanged count of 2 would prove nothing, since the task might not have run
    // yet.
    EXPECT_EQ(PLAYBACK.ePause(hPlayback), KRA_RETURN_CODE_SUCCESS);
    ASSERT_TRUE(bSync());
    EXPECT_EQ(m_oRadio.asPlayback.size(), 2u);
    {
        DECODER_Lock oLock(m_hDecoder);
        oLock.ps()->un8ScanActive = 0;
        SCACHE_OBJECT hCache = PLAYBACK_hSongCache(hPlayback);
        // Three songs go into the cache before the list is created, and the list's size of 3 below
        // is checked against them.
        for (uint32_t i = 1; i <= 3; ++i)
        {
            ASSERT_NE(SCACHE_hAddSong(hCache, i), nullptr);
        }
        ASSERT_EQ(SCACHE_eMoveCurrent(hCache, 1), SCACHE_MOVED);
    }
    // A song list joins on the task and builds its window; its destroy is done there too.
    SONGLIST_OBJECT hList = SONGLIST_hCreate(hPlayback, 0, 1, 1, 0, nullptr, nullptr);
    ASSERT_NE(hList, nullptr);
    ASSERT_TRUE(bSync());
    uint16_t un16Entries = 0;
    EXPECT_EQ(SONGLIST_eSize(hList, &un16Entries, nullptr, nullptr), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(un16Entries, 3);
    SONGLIST_vDestroy(hList);
    // The handle is tested only after this barrier, because the destroy is finished by the task
    // and not by the call above.
    ASSERT_TRUE(bSync());
    EXPECT_EQ(SONGLIST_bValid(hList), FALSE);
    // A list left attached goes with the decoder (the leak check sees to it).
    ASSERT_NE(SONGLIST_hCreate(hPlayback, 0, 1, 1, 0, nullptr, nullptr), nullptr);
    // Lets the task take in the second list before TearDown releases the decoder, so the release
    // meets a list that has joined.
    ASSERT_TRUE(bSync());
}

} // namespace
