// Update runs of the channel cache over the decoder double: every step is a real decoder event
// carrying the run record, which the test hands back to the cache as the decoder task would.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "../osal/test_task_support.h"
#include "audio/audio_events.h"
#include "audio/audio_seams.h"
#include "audio/audio_types.h"
#include "audio/category.h"
#include "audio/ccache.h"
#include "audio/channel.h"
#include "audio/fakes/fake_decoder.h"
#include "audio/monitor/cme.h"
#include "audio/song_tag.h"
#include "core/kra_cdo.h"
#include "dataservices/art/art_joins.h"

namespace
{

using audio_fakes::DecoderDouble;

// Names the removal bit for the mask check in the refresh test, where the registrant of channel 2
// must have been told that its channel went.
constexpr uint32_t CHANNEL_EVENT_REMOVED = CCACHE_CHANNEL_REMOVED; // the channel left the line-up

// Shared record of one test. The completion and cache callbacks reach it through the user argument
// they were registered with; bRequest has no such argument and reaches it through gpsLog.
struct RunLog
{
    // Holds 1 for a completed run and 0 for one that broke off. aun32Run stops as soon as there is
    // an entry, so the list has to be emptied before another run is pumped.
    std::vector<int> aiDone;           // completion callbacks' results
    uint32_t un32CacheEvents = 0;      // bits the cache delivered to its registrant
    uint32_t un32CacheCalls = 0;       // and how often
    std::vector<int16_t> an16Requests; // channel-information requests sent
    int iRefusals = 0;                 // requests still to be refused (then they are accepted again)
};
// SetUp points this at the fixture's log before bRequest is installed, and TearDown clears it
// after bRequest is taken out, so the hook has a log whenever it can be called.
RunLog* gpsLog = nullptr;

void vDone(KRA_OBJECT /*hDecoder*/, BOOLEAN bCompleted, uintptr_t tArgument)
{
    // tArgument is the address of the log as handed to CCACHE_bStartRun or put in the payload; the
    // push is what ends the loop in aun32Run.
    reinterpret_cast<RunLog*>(tArgument)->aiDone.push_back(bCompleted == TRUE ? 1 : 0);
}

void vCacheChanged(KRA_OBJECT /*hCache*/, uint32_t un32Events, void* pvUserData)
{
    auto* psLog = static_cast<RunLog*>(pvUserData);
    // The bits are merged while the calls are counted, so a test can tell one delivery from the
    // same bits arriving twice.
    psLog->un32CacheEvents |= un32Events;
    ++psLog->un32CacheCalls;
}

// Stands in for the module that takes channel-information requests. A refusal uses up one of
// iRefusals and is not logged, so an16Requests lists accepted requests alone. With iRefusals at 1
// the first call returns FALSE and the second is logged.
BOOLEAN bRequest(KRA_OBJECT /*hDecoder*/, int16_t n16ServiceId)
{
    if (gpsLog->iRefusals > 0)
    {
        --gpsLog->iRefusals;
        return FALSE;
    }
    gpsLog->an16Requests.push_back(n16ServiceId);
    return TRUE;
}

// Merges the bits into the registrant's own word. They stay there until the test zeroes it, so a
// test that cares about one phase resets the word first.
void vChannelChanged(KRA_OBJECT /*hChannel*/, uint32_t un32Events, void* pvUserData)
{
    *static_cast<uint32_t*>(pvUserData) |= un32Events;
}

// Fixture for the run tests. A test prepares the cache and starts the run under the decoder's
// lock, lets go of the lock, and then calls aun32Run, which serves the step events one at a time
// until the completion callback arrives.
class CcacheRunTest : public ::testing::Test
{
  protected:
    // The service table is filled completely before CDO_vServicesSet and CDO_bInitialize see it. A
    // failed ASSERT here skips the test body but not TearDown, which then deletes a null decoder
    // pointer without effect.
    void SetUp() override
    {
        ASSERT_TRUE(kernel_test::bOsalStart());
        ASSERT_EQ(CID_bInitialize(nullptr), TRUE);
        SONG_TAG_vFillCdoServices(&m_sServices);
        CHANNEL_vFillCdoServices(&m_sServices);
        CME_vFillCdoServices(&m_sServices);
        ART_SERVICE_vFillCdoServices(&m_sServices);
        CDO_vServicesSet(&m_sServices);
        ASSERT_EQ(CDO_bInitialize(), TRUE);
        m_poDecoder = new DecoderDouble("Run");
        ASSERT_TRUE(m_poDecoder->bReady());
        m_hCache = m_poDecoder->hCache();
        gpsLog = &m_sLog;
        CCACHE_vSetInfoRequest(bRequest);
    }
    // Undoes SetUp in an order that matters: the request hook goes before the log pointer it uses,
    // and the decoder double goes while the CDO services are still set.
    void TearDown() override
    {
        CCACHE_vSetInfoRequest(nullptr);
        gpsLog = nullptr;
        delete m_poDecoder;
        CDO_vServicesSet(nullptr);
    }

    // Runs the cache's events until the completion callback came or no event follows; the steps
    // seen, in order.
    std::vector<uint32_t> aun32Run(const std::function<void(uint32_t)>& tnBetween = nullptr)
    {
        std::vector<uint32_t> aun32Steps;
        // Callers let go of their own Locked before this loop, which takes the lock anew for each
        // step. For a plain update the first pass serves the update step, the second the finish
        // step; vDone then fills aiDone and the loop ends with two steps noted.
        while (m_sLog.aiDone.empty() && m_poDecoder->bPumpUntil(DECODER_EVENT_TYPE_CCACHE_RUN))
        {
            // The event is copied, so the payload handed to the cache does not depend on what
            // happens to asEvents meanwhile.
            DecoderDouble::Event sEvent = m_poDecoder->asEvents.back();
            const auto sRun = sEvent.sPayload<DECODER_CCACHE_RUN_PAYLOAD>();
            aun32Steps.push_back(sRun.un32Step);
            // Covers both the test's hook and the cache's handler, and is released at the end of
            // the pass, before the next pump. The hook runs first, so it sees the state that the
            // previous step left behind.
            Locked oLock(m_poDecoder->h());
            if (tnBetween)
            {
                tnBetween(sRun.un32Step);
            }
            CCACHE_vEventHandler(m_hCache, sEvent.aun8.data());
        }
        return aun32Steps;
    }

    // Scope guard for an object's lock. The constructor uses EXPECT because a gtest ASSERT returns
    // from its function and cannot be used in a constructor.
    struct Locked
    {
        explicit Locked(KRA_OBJECT h) : m_h(h) { EXPECT_EQ(KRAO_bLock(m_h, KRAO_LOCK_WAIT_FOREVER), TRUE); }
        ~Locked() { KRAO_vUnlock(m_h); }
        KRA_OBJECT m_h;
    };

    // A member and not a local of SetUp, because CDO_vServicesSet gets its address and TearDown
    // withdraws it before the fixture dies.
    CDO_SERVICES_STRUCT m_sServices = {};
    DecoderDouble* m_poDecoder = nullptr;
    KRA_OBJECT m_hCache = nullptr;
    RunLog m_sLog;
};

// The plain update has neither the full step nor the sweep: two steps, one completion with 1, and
// a single call to the cache's registrant although two steps ran.
TEST_F(CcacheRunTest, AnUpdateRunGoesThroughItsStepsAndTellsTheCacheWatchers)
{
    {
        Locked oLock(m_poDecoder->h());
        ASSERT_EQ(CCACHE_bRegister(m_hCache, CCACHE_EVENT_UPDATED, vCacheChanged, &m_sLog), TRUE);
        ASSERT_EQ(CCACHE_bStartRun(m_hCache, FALSE, vDone, reinterpret_cast<uintptr_t>(&m_sLog)), TRUE);
    }
    EXPECT_EQ(aun32Run(), (std::vector<uint32_t>{CCACHE_RUN_STEP_UPDATE, CCACHE_RUN_STEP_FINISH}));
    EXPECT_EQ(m_sLog.aiDone, std::vector<int>{1});
    EXPECT_EQ(m_sLog.un32CacheEvents, CCACHE_EVENT_UPDATED);
    EXPECT_EQ(m_sLog.un32CacheCalls, 1u);
    Locked oLock(m_poDecoder->h());
    EXPECT_EQ(CCACHE_bReady(m_hCache), TRUE);
    EXPECT_EQ(CCACHE_bUnregister(m_hCache, vCacheChanged, &m_sLog), TRUE);
}

// Gives six channels different reasons to stay. Expected to survive are 2 (registered), 3
// (locked), 4 (skipped) and 7 (in the user category); 1 and 6 have no such reason and go, and so
// does broadcast category 5.
TEST_F(CcacheRunTest, AFullRefreshKeepsOnlyTheChannelsSomeoneNeedsAndTheUserCategories)
{
    uint32_t un32Registered = 0;
    int16_t n16UserCategory = AUDIO_ID_NONE;
    {
        Locked oLock(m_poDecoder->h());
        // The ids are service id first, channel id second. The run takes the channel ids away, so
        // the checks after it look the channels up by service id.
        KRA_OBJECT hPlain = CCACHE_hAddChannel(m_hCache, 1, 11);
        KRA_OBJECT hRegistered = CCACHE_hAddChannel(m_hCache, 2, 12);
        KRA_OBJECT hLocked = CCACHE_hAddChannel(m_hCache, 3, 13);
        KRA_OBJECT hSkipped = CCACHE_hAddChannel(m_hCache, 4, 14);
        // Channel 6 is only in the broadcast category, channel 7 in the user category too.
        KRA_OBJECT hInBroadcast = CCACHE_hAddChannel(m_hCache, 6, 16);
        KRA_OBJECT hInUser = CCACHE_hAddChannel(m_hCache, 7, 17);
        ASSERT_TRUE(hPlain && hRegistered && hLocked && hSkipped && hInBroadcast && hInUser);
        ASSERT_EQ(CHANNEL_bRegister(hRegistered, CHANNEL_EVENT_ALL, vChannelChanged, &un32Registered), TRUE);
        (void)CHANNEL_un8SetAttributes(hLocked, CHANNEL_ATTRIBUTE_LOCKED);
        (void)CHANNEL_un8SetAttributes(hSkipped, CHANNEL_ATTRIBUTE_SKIPPED);
        KRA_OBJECT hBroadcast =
            CATEGORY_hCreate(m_hCache, CATEGORY_KIND_BROADCAST, 5, "Rock", "Rock", 0, TRUE, FALSE);
        ASSERT_EQ(CCACHE_bAddCategory(m_hCache, hBroadcast), TRUE);
        n16UserCategory =
            CCACHE_n16AddUserCategory(m_hCache, CATEGORY_KIND_USER, "Mine", "Mine", 0, TRUE, FALSE);
        ASSERT_NE(n16UserCategory, AUDIO_ID_NONE);
        ASSERT_EQ(CHANNEL_bSetPrimaryCategory(hInBroadcast, 5), TRUE);
        ASSERT_EQ(CHANNEL_bSetPrimaryCategory(hInUser, 5), TRUE);
        ASSERT_EQ(CATEGORY_eAppend(CCACHE_hCategory(m_hCache, n16UserCategory), hInUser),
                  KRA_RETURN_CODE_SUCCESS);
        // Drops whatever the set-up above has told the registrant, so the zero check in the hook
        // speaks of the run alone.
        un32Registered = 0;
        ASSERT_EQ(CCACHE_bStartRun(m_hCache, TRUE, vDone, reinterpret_cast<uintptr_t>(&m_sLog)), TRUE);
    }
    bool bNotReadyDuringRefresh = false;
    const std::vector<uint32_t> aun32Steps = aun32Run(
        [&](uint32_t un32Step)
        {
            // The hook runs ahead of the handler, so at step 2 the full step is done and this
            // sweep step is not. The step can come several times.
            if (un32Step == 2)
            {
                bNotReadyDuringRefresh = CCACHE_bReady(m_hCache) != TRUE;
                // Nothing reaches the registrant while the run holds the channels blocked.
                EXPECT_EQ(un32Registered, 0u);
            }
        });
    // Guards the indexing below. The number of sweep steps is not fixed, so the last two steps are
    // addressed from the end: full, 2 and perhaps more of them, update, finish.
    ASSERT_GE(aun32Steps.size(), 4u);
    EXPECT_EQ(aun32Steps.front(), CCACHE_RUN_STEP_FULL);
    EXPECT_EQ(aun32Steps[1], 2u);
    EXPECT_EQ(aun32Steps[aun32Steps.size() - 2], CCACHE_RUN_STEP_UPDATE);
    EXPECT_EQ(aun32Steps.back(), CCACHE_RUN_STEP_FINISH);
    EXPECT_TRUE(bNotReadyDuringRefresh);
    EXPECT_EQ(m_sLog.aiDone, std::vector<int>{1});

    Locked oLock(m_poDecoder->h());
    EXPECT_EQ(CCACHE_bReady(m_hCache), TRUE);
    // FALSE as last argument asks without creating. With TRUE, as in the sweep test, a missing
    // channel would be made and the check would mean nothing.
    EXPECT_EQ(CCACHE_hGetChannel(m_hCache, 1, AUDIO_ID_NONE, FALSE), nullptr);
    EXPECT_EQ(CCACHE_hGetChannel(m_hCache, 6, AUDIO_ID_NONE, FALSE), nullptr) << "its category went first";
    for (int16_t n16Kept : {2, 3, 4, 7})
    {
        KRA_OBJECT hKept = CCACHE_hGetChannel(m_hCache, n16Kept, AUDIO_ID_NONE, FALSE);
        ASSERT_NE(hKept, nullptr) << n16Kept;
        // Surviving means keeping the object and its service id; the channel id is lost. Channel 2
        // came in with 12 and now answers AUDIO_ID_NONE.
        EXPECT_EQ(CHANNEL_n16ChannelId(hKept), AUDIO_ID_NONE) << n16Kept;
        EXPECT_EQ(CHANNEL_bNotificationsBlocked(hKept), FALSE) << n16Kept;
    }
    // The word was still zero during the sweep, so this bit arrived after the blocked phase: the
    // removal was held back, not lost.
    EXPECT_NE(un32Registered & CHANNEL_EVENT_REMOVED, 0u);
    EXPECT_EQ(CCACHE_hCategory(m_hCache, 5), nullptr);
    EXPECT_NE(CCACHE_hCategory(m_hCache, n16UserCategory), nullptr);
    EXPECT_EQ(CATEGORY_hChannelAt(CCACHE_hCategory(m_hCache, n16UserCategory), 0),
              CCACHE_hGetChannel(m_hCache, 7, AUDIO_ID_NONE, FALSE))
        << "the user's category keeps its channel";
    // Matches the callback and pointer of the registration; un32Registered is a local, so the
    // registration has to end before this function does.
    EXPECT_EQ(CHANNEL_bUnregister(CCACHE_hGetChannel(m_hCache, 2, AUDIO_ID_NONE, FALSE), vChannelChanged,
                                  &un32Registered),
              TRUE);
}

// Both rows use the same three channels, of which 21 alone is outside the line-up and so needs a
// request. The rows differ in how often the module refuses it.
TEST_F(CcacheRunTest, TheSweepAsksForChannelsOutsideTheLineupAndWaitsForARefusedRequest)
{
    struct CASE_STRUCT
    {
        int iRefusals;                 // requests the module refuses
        std::vector<int16_t> an16Sent; // requests it took
        // Second row: one step for 20, three tries for 21 and one for 22 make 5. No request is
        // accepted, so the list stays empty.
        size_t tSweeps;                // sweep steps of the run
    };
    // 20; 21 refused; 21 sent; 22 ends the sweep. A module that keeps refusing: 21 is tried three
    // times, then the sweep goes on.
    const CASE_STRUCT asCases[] = {{1, {21}, 4}, {100, {}, 5}};
    for (const CASE_STRUCT& rCase : asCases)
    {
        // Empties aiDone, without which aun32Run would return at once in the second row. The log
        // keeps its address, so gpsLog stays valid.
        m_sLog = {};
        uint32_t un32Events = 0;
        std::vector<KRA_OBJECT> ahChannels;
        {
            Locked oLock(m_poDecoder->h());
            // Registered channels outlive the refresh; the line-up gives them channel ids again
            // while the run is under way.
            for (int16_t n16 : {20, 21, 22})
            {
                KRA_OBJECT hChannel = CCACHE_hGetChannel(m_hCache, n16, AUDIO_ID_NONE, TRUE);
                ASSERT_NE(hChannel, nullptr);
                ASSERT_EQ(CHANNEL_bRegister(hChannel, CHANNEL_EVENT_ALL, vChannelChanged, &un32Events), TRUE);
                ahChannels.push_back(hChannel);
            }
            ASSERT_EQ(CCACHE_bStartRun(m_hCache, TRUE, vDone, reinterpret_cast<uintptr_t>(&m_sLog)), TRUE);
        }
        size_t tSweeps = 0;
        const std::vector<uint32_t> aun32Steps = aun32Run(
            [&](uint32_t un32Step)
            {
                // The counter moves on sweep steps alone, because && skips it for others. It is 0
                // at the first sweep step, so the line-up is put in place once, before the cache
                // handles that step.
                if (un32Step == 2 && tSweeps++ == 0)
                {
                    for (KRA_OBJECT hChannel : ahChannels)
                    {
                        // Service ids 20, 21 and 22 get channel ids 120, 121 and 122.
                        EXPECT_EQ(CHANNEL_bSetChannelId(
                                      hChannel, static_cast<int16_t>(CHANNEL_n16ServiceId(hChannel) + 100)),
                                  TRUE);
                    }
                    // One of them is not in the line-up yet.
                    (void)CHANNEL_un8ClearAttributes(ahChannels[1], CHANNEL_ATTRIBUTE_IN_LINEUP);
                    m_sLog.iRefusals = rCase.iRefusals;
                }
            });
        EXPECT_EQ(m_sLog.an16Requests, rCase.an16Sent) << rCase.iRefusals;
        EXPECT_EQ(tSweeps, rCase.tSweeps) << rCase.iRefusals;
        EXPECT_EQ(aun32Steps.back(), CCACHE_RUN_STEP_FINISH) << rCase.iRefusals;
        EXPECT_EQ(m_sLog.aiDone, std::vector<int>{1}) << rCase.iRefusals;
        Locked oLock(m_poDecoder->h());
        // un32Events belongs to this pass of the loop, so the registrations have to go with it.
        for (KRA_OBJECT hChannel : ahChannels)
        {
            EXPECT_EQ(CHANNEL_bUnregister(hChannel, vChannelChanged, &un32Events), TRUE);
        }
    }
}

// What the refresh asks of the services above: the content monitor's answer to being disabled
// decides whether the run's end enables it again; the market list is reset once.
struct MonitorLog
{
    // First member on purpose: MonitorLog{answer} sets it and leaves the three counters at zero.
    // The expected logs carry it too, but it is not compared.
    KRA_RETURN_CODE_ENUM eDisableResult = KRA_RETURN_CODE_SUCCESS; // what disabling answers
    int iDisables = 0;                                             // disable calls
    int iEnables = 0;                                              // enable calls
    int iMarketResets = 0;                                         // market list resets
};
// Global because the seams are plain function pointers, so the lambdas behind them cannot capture.
// Each row starts with a fresh one.
MonitorLog gsMonitor;

TEST_F(CcacheRunTest, TheRefreshEnablesTheMonitorAgainOnlyWhenItHadDisabledIt)
{
    AUDIO_SEAMS_STRUCT sSeams{};
    sSeams.eCmeDisable = [](KRA_OBJECT)
    {
        ++gsMonitor.iDisables;
        return gsMonitor.eDisableResult;
    };
    sSeams.eCmeEnable = [](KRA_OBJECT)
    {
        ++gsMonitor.iEnables;
        return KRA_RETURN_CODE_SUCCESS;
    };
    sSeams.vMarketListReset = [] { ++gsMonitor.iMarketResets; };
    // sSeams is a local, so the seams are withdrawn at the end of the test.
    AUDIO_vSeamsSet(&sSeams);
    struct Case
    {
        BOOLEAN bFullRefresh;                // refresh or plain update run
        KRA_RETURN_CODE_ENUM eDisableResult; // the monitor's answer
        MonitorLog sExpected;                // calls seen
    };
    // The expected numbers are disables, enables, market resets. A refresh gives 1, 1, 1 when
    // disabling succeeds and 1, 0, 1 when it fails; a plain update touches none of them.
    for (const Case& sCase : {Case{TRUE, KRA_RETURN_CODE_SUCCESS, {KRA_RETURN_CODE_SUCCESS, 1, 1, 1}},
                              Case{TRUE, KRA_RETURN_CODE_ERROR, {KRA_RETURN_CODE_SUCCESS, 1, 0, 1}},
                              Case{FALSE, KRA_RETURN_CODE_SUCCESS, {KRA_RETURN_CODE_SUCCESS, 0, 0, 0}}})
    {
        gsMonitor = MonitorLog{sCase.eDisableResult};
        m_sLog.aiDone.clear();
        {
            Locked oLock(m_poDecoder->h());
            ASSERT_EQ(
                CCACHE_bStartRun(m_hCache, sCase.bFullRefresh, vDone, reinterpret_cast<uintptr_t>(&m_sLog)),
                TRUE);
        }
        (void)aun32Run();
        EXPECT_EQ(m_sLog.aiDone, std::vector<int>{1});
        EXPECT_EQ(gsMonitor.iDisables, sCase.sExpected.iDisables)
            << sCase.bFullRefresh << sCase.eDisableResult;
        EXPECT_EQ(gsMonitor.iEnables, sCase.sExpected.iEnables) << sCase.bFullRefresh << sCase.eDisableResult;
        EXPECT_EQ(gsMonitor.iMarketResets, sCase.sExpected.iMarketResets) << sCase.bFullRefresh;
    }
    AUDIO_vSeamsSet(nullptr);
}

TEST_F(CcacheRunTest, ARunThatCannotPostItsNextStepLeavesAUsableCacheAndCallsBackZero)
{
    // A cache whose decoder has no event queue: every post fails.
    KRA_OBJECT hOther = KRAO_hCreate("DECODER.None", 16, KRA_INVALID_OBJECT, KRAO_OWN_LOCK);
    ASSERT_NE(hOther, nullptr);
    KRA_OBJECT hCache = CCACHE_hCreate(hOther, "Orphaned");
    ASSERT_NE(hCache, nullptr);
    // When the first post fails the caller learns it from the return value alone; the completion
    // callback is for runs that were accepted.
    EXPECT_EQ(CCACHE_bStartRun(hCache, TRUE, vDone, reinterpret_cast<uintptr_t>(&m_sLog)), FALSE);
    EXPECT_TRUE(m_sLog.aiDone.empty());

    struct Case
    {
        uint32_t un32Kind; // run kind
        uint32_t un32Step; // step handed in
    };
    // Every row must end the same way, with one callback of 0 and a ready cache: the steps that
    // need a successor cannot post it, and the numbers 7 and 9 must not leave the cache stuck
    // either.
    for (const Case& sCase : {Case{CCACHE_RUN_UPDATE, CCACHE_RUN_STEP_FULL}, Case{CCACHE_RUN_UPDATE, 2},
                              Case{CCACHE_RUN_UPDATE, CCACHE_RUN_STEP_UPDATE}, Case{CCACHE_RUN_UPDATE, 7},
                              Case{9, CCACHE_RUN_STEP_UPDATE}})
    {
        m_sLog.aiDone.clear();
        DECODER_CCACHE_RUN_PAYLOAD sRun{};
        sRun.un32Kind = sCase.un32Kind;
        sRun.un8FirstRound = 1;
        sRun.un32MonitorState = KRA_RETURN_CODE_ERROR;
        sRun.un32Step = sCase.un32Step;
        sRun.tnDone = vDone;
        sRun.tArgument = reinterpret_cast<uintptr_t>(&m_sLog);
        // No queue exists to carry the payload, so the test hands it over directly; the callback
        // has come by the time the call returns.
        CCACHE_vEventHandler(hCache, &sRun);
        EXPECT_EQ(m_sLog.aiDone, std::vector<int>{0}) << sCase.un32Kind << "/" << sCase.un32Step;
        EXPECT_EQ(CCACHE_bReady(hCache), TRUE) << sCase.un32Step;
    }
    // The cache goes before the decoder object it was created on.
    CCACHE_vDestroy(hCache);
    KRAO_vDestroy(hOther);
}

} // namespace
