// The cache's registrations for every channel and every category, the application's
// registrations with their stepwise delivery over real decoder events (the decoder double), the
// snapshot walks, art from an art service behind the audio seam, what attribute changes notify,
// the guide channel, and the slots of the channel and category tables.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <utility>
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

// What a registration heard: item and bits of each delivery, in order.
struct Heard
{
    // Items are compared by handle, so comparing the whole list checks who was told, with which
    // bits, in which order and how often.
    std::vector<std::pair<KRA_OBJECT, uint32_t>> asCalls; // deliveries
};

void vHeard(KRA_OBJECT hItem, uint32_t un32Events, void* pvUserData)
{
    static_cast<Heard*>(pvUserData)->asCalls.emplace_back(hItem, un32Events);
}

// Does the same as vHeard but is a different function, which gives a test a second callback beside
// or in place of the first.
void vHeardToo(KRA_OBJECT hItem, uint32_t un32Events, void* pvUserData)
{
    vHeard(hItem, un32Events, pvUserData);
}

// The art service behind the seam: one art object per service id and category id, changed by
// the test; the association is a library object that is no real art service.
struct FakeArt
{
    std::map<int16_t, int> mChannelArt;  // service id -> index of its art object
    std::map<int16_t, int> mCategoryArt; // category id -> index of its art object
    // The values are not used; the address of an element serves as the handle of an art object.
    // The indexes in the two maps must stay within 0 to 7.
    int aiObjects[8] = {};               // the art objects (their addresses)
};
// The seam functions get no user pointer, so they find the fixture's fake through this. It is set
// before the seams are installed and cleared after they are withdrawn.
FakeArt* gpsArt = nullptr;

// Seam for channel art. An id without an entry has no art and gives null. The lookup uses find
// because operator[] would add the missing id with index 0 and so hand out the first art object.
KRA_OBJECT hChannelArt(KRA_OBJECT /*hArtService*/, int16_t n16ServiceId, AUDIO_ART_FUNCTION* ptnFunction)
{
    *ptnFunction = nullptr;
    auto it = gpsArt->mChannelArt.find(n16ServiceId);
    return (it != gpsArt->mChannelArt.end()) ? &gpsArt->aiObjects[it->second] : nullptr;
}

KRA_OBJECT hCategoryArt(KRA_OBJECT /*hArtService*/, int16_t n16CategoryId)
{
    auto it = gpsArt->mCategoryArt.find(n16CategoryId);
    return (it != gpsArt->mCategoryArt.end()) ? &gpsArt->aiObjects[it->second] : nullptr;
}

// The guide's walk: records the handle it was given and answers as told.
struct FakeGuide
{
    KRA_OBJECT hGiven = nullptr;                            // the handle of the last walk
    KRA_RETURN_CODE_ENUM eAnswer = KRA_RETURN_CODE_SUCCESS; // what it answers
};
FakeGuide* gpsGuide = nullptr;

// Does not call the visitor. It notes which handle arrived and returns the prepared answer, so a
// test can check how the channel translates the guide's result.
KRA_RETURN_CODE_ENUM eGuideWalk(KRA_OBJECT hSchedule, BOOLEAN (*)(KRA_OBJECT, void*), void*)
{
    gpsGuide->hGiven = hSchedule;
    return gpsGuide->eAnswer;
}

// Fixture for the registration, walk, art and table tests. It holds the cache's lock for the whole
// test body: SetUp takes it last, TearDown gives it back first, and aun8Steps lets go of it in
// between so that decoder events can be pumped.
class CcacheWatchTest : public ::testing::Test
{
  protected:
    // The fakes' pointers are set before the seams that use them, and the seams before the decoder
    // double with its cache exists, so any call through a seam finds its fake.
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
        gpsArt = &m_sArt;
        gpsGuide = &m_sGuide;
        m_sSeams.hArtChannelArt = hChannelArt;
        m_sSeams.hArtCategoryArt = hCategoryArt;
        m_sSeams.eGuideIterateEvents = eGuideWalk;
        AUDIO_vSeamsSet(&m_sSeams);
        m_poDecoder = new DecoderDouble("Watch");
        ASSERT_TRUE(m_poDecoder->bReady());
        m_hCache = m_poDecoder->hCache();
        ASSERT_EQ(KRAO_bLock(m_hCache, KRAO_LOCK_WAIT_FOREVER), TRUE);
    }
    // The lock goes first, then the decoder double while the seams and their fakes still stand.
    // The pointers are cleared last, when no seam leads to them any more.
    void TearDown() override
    {
        KRAO_vUnlock(m_hCache);
        delete m_poDecoder;
        AUDIO_vSeamsSet(nullptr);
        CDO_vServicesSet(nullptr);
        gpsArt = nullptr;
        gpsGuide = nullptr;
    }
    // Adds a channel by service id and channel id; either may be AUDIO_ID_NONE. It checks with
    // EXPECT because a gtest ASSERT cannot be used in a function that returns a value.
    CHANNEL_OBJECT hChannel(int16_t n16ServiceId, int16_t n16ChannelId, BOOLEAN bDeliver = FALSE)
    {
        CHANNEL_OBJECT hCh = (bDeliver == TRUE)
                                 ? CCACHE_hAddChannelDelivering(m_hCache, n16ServiceId, n16ChannelId)
                                 : CCACHE_hAddChannel(m_hCache, n16ServiceId, n16ChannelId);
        EXPECT_NE(hCh, nullptr);
        return hCh;
    }
    // Serves the decoder's events 33 as its task does: a step that delivered posts the next.
    // The modes of the steps served, in order.
    std::vector<uint8_t> aun8Steps()
    {
        std::vector<uint8_t> aun8Modes;
        // The tests come in holding the lock; the pump has to run without it.
        KRAO_vUnlock(m_hCache);
        // The first event comes from the registration, the later ones are posted in this loop. A
        // step that finds nothing left to deliver answers FALSE and ends it, so n items take n + 1
        // steps: three channels give four modes.
        for (BOOLEAN bMore = TRUE; bMore == TRUE;)
        {
            if (!m_poDecoder->bPumpUntil(DECODER_EVENT_TYPE_CCACHE_STEP))
            {
                // Recorded as a failure followed by a break, since an ASSERT cannot return from a
                // function with a result. The lock is free at this point, so the common way out
                // below can take it again.
                ADD_FAILURE() << "no step event came";
                break;
            }
            const auto sStep = m_poDecoder->asEvents.back().sPayload<DECODER_CCACHE_STEP_PAYLOAD>();
            aun8Modes.push_back(sStep.un8Mode);
            EXPECT_EQ(KRAO_bLock(m_hCache, KRAO_LOCK_WAIT_FOREVER), TRUE);
            // TRUE means that the step delivered an item and another one has to follow. The mode
            // tells the two deliveries apart: 1 in the channel test, 0 in the category test.
            bMore = CCACHE_bStep(m_hCache, sStep.un8Mode);
            if (bMore == TRUE)
            {
                void* pvPayload = nullptr;
                KRAE_EVENT_STRUCT* psEvent =
                    DECODER_hAllocateEvent(m_poDecoder->h(), DECODER_EVENT_TYPE_CCACHE_STEP, 0, &pvPayload);
                EXPECT_NE(psEvent, nullptr);
                // The next event carries the same payload, so the delivery goes on in the same
                // mode.
                std::memcpy(pvPayload, &sStep, sizeof(sStep));
                EXPECT_EQ(KRAE_bPostEvent(psEvent), TRUE);
            }
            KRAO_vUnlock(m_hCache);
        }
        // Restores the state the callers and TearDown count on: the test holds the lock.
        EXPECT_EQ(KRAO_bLock(m_hCache, KRAO_LOCK_WAIT_FOREVER), TRUE);
        return aun8Modes;
    }

    CDO_SERVICES_STRUCT m_sServices = {};
    // Kept in the fixture because AUDIO_vSeamsSet gets its address; TearDown withdraws it before
    // the fixture dies.
    AUDIO_SEAMS_STRUCT m_sSeams = {};
    FakeArt m_sArt;
    FakeGuide m_sGuide;
    DecoderDouble* m_poDecoder = nullptr;
    CCACHE_OBJECT m_hCache = nullptr;
};

// Follows two registrations for every channel, one without and one with the flag that delivers
// pending bits. Both reach channels present at the time and channels added later.
TEST_F(CcacheWatchTest, ARegistrationForEveryChannelReachesPresentAndNewChannelsWithoutHoldingThem)
{
    CHANNEL_OBJECT hOld = hChannel(10, 1);
    Heard sHeard;
    // The second argument chooses channels (TRUE) or categories (FALSE); the one after the event
    // mask is the flag for pending bits.
    ASSERT_EQ(CCACHE_bRegisterAll(m_hCache, TRUE, CHANNEL_EVENT_NAME, FALSE, vHeard, &sHeard), TRUE);
    EXPECT_EQ(CCACHE_bRegisterAll(m_hCache, TRUE, CHANNEL_EVENT_NAME, FALSE, vHeard, &sHeard), FALSE)
        << "one registration per pair";
    CHANNEL_OBJECT hNew = hChannel(20, 2);
    // A channel that has no service id yet is covered as well.
    CHANNEL_OBJECT hIdOnly = hChannel(AUDIO_ID_NONE, 3);
    EXPECT_TRUE(sHeard.asCalls.empty()) << "without the flag nothing pending is delivered";
    for (CHANNEL_OBJECT hCh : {hOld, hNew, hIdOnly})
    {
        ASSERT_EQ(CHANNEL_bSetShortName(hCh, "Name"), TRUE);
        // A registration made with CHANNEL_bRegister keeps its channel through a refresh; one for
        // every channel must not add to the channel's count, or no channel could ever be dropped.
        EXPECT_EQ(CHANNEL_un32Registrations(hCh), 0u) << "it does not keep the channel";
        EXPECT_EQ(CHANNEL_bKeep(hCh), FALSE);
    }
    const std::vector<std::pair<KRA_OBJECT, uint32_t>> asWant = {
        {hOld, CHANNEL_EVENT_NAME}, {hNew, CHANNEL_EVENT_NAME}, {hIdOnly, CHANNEL_EVENT_NAME}};
    // Three renames, three deliveries, in the order the names were set. An extra call for a
    // channel that joined later would make the lists differ.
    EXPECT_EQ(sHeard.asCalls, asWant);

    // With the flag a channel delivers what it has pending as it joins.
    Heard sAtOnce;
    ASSERT_EQ(CCACHE_bRegisterAll(m_hCache, TRUE, CHANNEL_EVENT_ALL, TRUE, vHeardToo, &sAtOnce), TRUE);
    // One call for each of the three channels present, made before the registration returns.
    EXPECT_EQ(sAtOnce.asCalls.size(), 3u);
    sAtOnce.asCalls.clear();
    CHANNEL_OBJECT hLate = hChannel(40, 4);
    ASSERT_EQ(sAtOnce.asCalls.size(), 1u);
    // The new channel is told with exactly the initial bits, in one call, while it is being added.
    EXPECT_EQ(sAtOnce.asCalls[0], std::make_pair(hLate, CHANNEL_INITIAL_EVENTS));

    ASSERT_EQ(CCACHE_bUnregisterAll(m_hCache, TRUE, vHeard, &sHeard), TRUE);
    // The pair is gone, so a second attempt finds nothing and says so.
    EXPECT_EQ(CCACHE_bUnregisterAll(m_hCache, TRUE, vHeard, &sHeard), FALSE);
    sHeard.asCalls.clear();
    ASSERT_EQ(CHANNEL_bSetShortName(hOld, "Other"), TRUE);
    EXPECT_TRUE(sHeard.asCalls.empty());
}

// The same rules for categories, plus what happens when a category is removed while a registration
// for every category is in place.
TEST_F(CcacheWatchTest, ARegistrationForEveryCategoryReachesPresentAndNewCategories)
{
    const int16_t n16First =
        CCACHE_n16AddUserCategory(m_hCache, CATEGORY_KIND_USER, "One", "One", 0, FALSE, FALSE);
    Heard sHeard;
    ASSERT_EQ(CCACHE_bRegisterAll(m_hCache, FALSE, CATEGORY_EVENT_NAME, FALSE, vHeard, &sHeard), TRUE);
    const int16_t n16Second =
        CCACHE_n16AddUserCategory(m_hCache, CATEGORY_KIND_USER, "Two", "Two", 0, FALSE, FALSE);
    for (int16_t n16Id : {n16First, n16Second})
    {
        ASSERT_EQ(CATEGORY_eSetNames(CCACHE_hCategory(m_hCache, n16Id), "New", nullptr),
                  KRA_RETURN_CODE_SUCCESS);
    }
    // One call per rename. Adding the second category told nothing, because this registration came
    // without the flag; otherwise there would be three.
    ASSERT_EQ(sHeard.asCalls.size(), 2u);
    EXPECT_EQ(sHeard.asCalls[1], std::make_pair(CCACHE_hCategory(m_hCache, n16Second), CATEGORY_EVENT_NAME));

    Heard sAtOnce;
    ASSERT_EQ(CCACHE_bRegisterAll(m_hCache, FALSE, CATEGORY_EVENT_ALL, TRUE, vHeardToo, &sAtOnce), TRUE);
    EXPECT_EQ(sAtOnce.asCalls.size(), 2u);
    ASSERT_EQ(CCACHE_bUnregisterAll(m_hCache, FALSE, vHeard, &sHeard), TRUE);
    // A category going still tells the registrations that remain.
    sAtOnce.asCalls.clear();
    // Fetched before the removal, since the id finds nothing afterwards. Below, the handle is
    // compared as an address and not used as a category.
    KRA_OBJECT hFirst = CCACHE_hCategory(m_hCache, n16First);
    CCACHE_vRemoveCategory(m_hCache, n16First);
    ASSERT_EQ(sAtOnce.asCalls.size(), 1u);
    EXPECT_EQ(sAtOnce.asCalls[0], std::make_pair(hFirst, CATEGORY_EVENT_DESTROYED));
    // Still the two calls from the renames: the registration taken back above hears nothing of the
    // removal.
    EXPECT_EQ(sHeard.asCalls.size(), 2u);
}

// The application's own registration differs from the ones for every channel: what is already
// there arrives one channel per decoder event, and changes after that arrive directly.
TEST_F(CcacheWatchTest, TheApplicationHearsEachChannelOnceStepByStepThenLive)
{
    // Added in the order 3, 1, 2, so the expected order 1, 2, 3 shows that the steps follow the
    // channel id and not the order of adding.
    CHANNEL_OBJECT hThree = hChannel(30, 3);
    CHANNEL_OBJECT hOne = hChannel(10, 1);
    (void)hChannel(20, AUDIO_ID_NONE); // no channel id: not part of the steps
    CHANNEL_OBJECT hTwo = hChannel(AUDIO_ID_NONE, 2);
    Heard sHeard;
    ASSERT_EQ(CHANNEL_INTERFACE.eNotifyOnChange(m_poDecoder->h(), vHeard, &sHeard), KRA_RETURN_CODE_SUCCESS);
    EXPECT_TRUE(sHeard.asCalls.empty()) << "nothing before the decoder serves the steps";
    // Three steps deliver a channel each and the fourth finds none left. The channel without a
    // channel id takes no step.
    EXPECT_EQ(aun8Steps(), (std::vector<uint8_t>{1, 1, 1, 1}));
    const std::vector<std::pair<KRA_OBJECT, uint32_t>> asSteps = {
        {hOne, CHANNEL_INITIAL_EVENTS}, {hTwo, CHANNEL_INITIAL_EVENTS}, {hThree, CHANNEL_INITIAL_EVENTS}};
    EXPECT_EQ(sHeard.asCalls, asSteps);

    // From then on every change comes as it happens.
    sHeard.asCalls.clear();
    // No event is pumped between this change and the check, so the delivery happens inside the
    // call.
    ASSERT_EQ(CHANNEL_bSetLongName(hTwo, "Two"), TRUE);
    ASSERT_EQ(sHeard.asCalls.size(), 1u);
    EXPECT_EQ(sHeard.asCalls[0], std::make_pair(hTwo, CHANNEL_EVENT_NAME));

    // A new registration replaces the old one; a null callback leaves none.
    Heard sSecond;
    ASSERT_EQ(CHANNEL_eNotifyOnChange(m_poDecoder->h(), vHeardToo, &sSecond), KRA_RETURN_CODE_SUCCESS);
    // The replacement starts from the beginning: again three deliveries and a closing step,
    // although the channels were already told to the first registrant.
    EXPECT_EQ(aun8Steps().size(), 4u);
    EXPECT_EQ(sSecond.asCalls.size(), 3u);
    // Taking the registration away is a success, and the rename below then reaches neither of the
    // two former registrants.
    ASSERT_EQ(CHANNEL_eNotifyOnChange(m_poDecoder->h(), nullptr, nullptr), KRA_RETURN_CODE_SUCCESS);
    sHeard.asCalls.clear();
    sSecond.asCalls.clear();
    ASSERT_EQ(CHANNEL_bSetLongName(hTwo, "Deux"), TRUE);
    EXPECT_TRUE(sHeard.asCalls.empty());
    EXPECT_TRUE(sSecond.asCalls.empty());
    EXPECT_EQ(CHANNEL_eNotifyOnChange(nullptr, vHeard, &sHeard), KRA_RETURN_CODE_ERROR) << "no decoder";
}

TEST_F(CcacheWatchTest, TheApplicationHearsEachCategoryOnceStepByStep)
{
    // The user category is made first but delivered second: steps go by category id, and the
    // broadcast category's 4 lies below the ids given to user categories.
    const int16_t n16User =
        CCACHE_n16AddUserCategory(m_hCache, CATEGORY_KIND_USER, "Mine", "Mine", 0, FALSE, FALSE);
    CATEGORY_OBJECT hRock =
        CATEGORY_hCreate(m_hCache, CATEGORY_KIND_BROADCAST, 4, "Rock", "Rk", 0, FALSE, FALSE);
    ASSERT_EQ(CCACHE_bAddCategory(m_hCache, hRock), TRUE);
    Heard sHeard;
    ASSERT_EQ(CATEGORY_INTERFACE.eNotifyOnChange(m_poDecoder->h(), vHeard, &sHeard), KRA_RETURN_CODE_SUCCESS);
    // Mode 0 for categories; two deliveries and the step that finds none left.
    EXPECT_EQ(aun8Steps(), (std::vector<uint8_t>{0, 0, 0}));
    const std::vector<std::pair<KRA_OBJECT, uint32_t>> asWant = {{hRock, 7},
                                                                 {CCACHE_hCategory(m_hCache, n16User), 7}};
    EXPECT_EQ(sHeard.asCalls, asWant);
    ASSERT_EQ(CATEGORY_INTERFACE.eNotifyOnChange(m_poDecoder->h(), nullptr, nullptr),
              KRA_RETURN_CODE_SUCCESS);
}

// A walk works on the list as it was at its start. The test changes the channels from within a
// walk, then checks the filter, the refusals, the order after sorting and a walk that is stopped
// early.
TEST_F(CcacheWatchTest, WalksOfEveryChannelAndCategoryGoOverASnapshot)
{
    for (int16_t n16 = 1; n16 <= 4; ++n16)
    {
        (void)hChannel(static_cast<int16_t>(n16 * 10), n16);
    }
    // The visitors are plain function pointers without captures, so the cache and the list of
    // visited ids travel through the user argument.
    struct WALK_STRUCT
    {
        CCACHE_OBJECT hCache;          // the walked cache
        std::vector<int16_t> an16Seen; // channel ids visited
    } sWalk{m_hCache, {}};
    const auto bVisit = [](KRA_OBJECT hChannel, void* pvArg) -> BOOLEAN
    {
        auto* psWalk = static_cast<WALK_STRUCT*>(pvArg);
        psWalk->an16Seen.push_back(CHANNEL_n16ChannelId(hChannel));
        // Changes the cache in the middle of the walk, one channel that was still to come and one
        // that was not there at the start.
        if (CHANNEL_n16ChannelId(hChannel) == 2)
        {
            // Channel 3 goes and channel 5 comes while the walk runs.
            CHANNEL_vDestroy(CCACHE_hGetChannel(psWalk->hCache, 30, AUDIO_ID_NONE, FALSE));
            (void)CCACHE_hAddChannel(psWalk->hCache, 50, 5);
        }
        return TRUE;
    };
    ASSERT_EQ(CHANNEL_INTERFACE.eIterateAll(m_poDecoder->h(), bVisit, nullptr, &sWalk),
              KRA_RETURN_CODE_SUCCESS);
    // Channel 3 was in the snapshot but is gone by its turn and is passed over; channel 5 came too
    // late to be part of it.
    EXPECT_EQ(sWalk.an16Seen, (std::vector<int16_t>{1, 2, 4}));

    // The filter gets the position in the walk.
    sWalk.an16Seen.clear();
    // Positions count from 0. The channels are now 1, 2, 4, 5 at positions 0 to 3, so the even
    // positions 0 and 2 let channels 1 and 4 through.
    const auto un8Even = [](KRA_OBJECT, void*, uint32_t un32Position) -> uint8_t
    { return (un32Position % 2 == 0) ? 1 : 0; };
    const auto bRecord = [](KRA_OBJECT hChannel, void* pvArg) -> BOOLEAN
    {
        static_cast<WALK_STRUCT*>(pvArg)->an16Seen.push_back(CHANNEL_n16ChannelId(hChannel));
        return TRUE;
    };
    ASSERT_EQ(CHANNEL_eIterateAll(m_poDecoder->h(), bRecord, un8Even, &sWalk), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(sWalk.an16Seen, (std::vector<int16_t>{1, 4}));
    // A missing visitor and a missing decoder are refused with different codes.
    EXPECT_EQ(CHANNEL_eIterateAll(m_poDecoder->h(), nullptr, nullptr, nullptr),
              KRA_RETURN_CODE_INVALID_INPUT);
    EXPECT_EQ(CHANNEL_eIterateAll(nullptr, bRecord, nullptr, &sWalk), KRA_RETURN_CODE_ERROR);

    // Sorting again keeps the order; an invalid cache refuses.
    EXPECT_EQ(CCACHE_bSortChannels(m_hCache), TRUE);
    EXPECT_EQ(CCACHE_bSortCategories(m_hCache), TRUE);
    EXPECT_EQ(CCACHE_bSortChannels(nullptr), FALSE);
    sWalk.an16Seen.clear();
    ASSERT_EQ(CHANNEL_eIterateAll(m_poDecoder->h(), bRecord, nullptr, &sWalk), KRA_RETURN_CODE_SUCCESS);
    // A new walk takes a new snapshot, which now includes channel 5.
    EXPECT_EQ(sWalk.an16Seen, (std::vector<int16_t>{1, 2, 4, 5}));

    // Categories, in id order; a walk that answers FALSE stops.
    (void)CCACHE_n16AddUserCategory(m_hCache, CATEGORY_KIND_USER, "A", "A", 0, FALSE, FALSE);
    (void)CCACHE_n16AddUserCategory(m_hCache, CATEGORY_KIND_USER, "B", "B", 0, FALSE, FALSE);
    std::vector<int16_t> an16Ids;
    // Answers FALSE on its first call. Stopping early is still a success for the walk, and one id
    // is recorded.
    const auto bFirstOnly = [](KRA_OBJECT hCategory, void* pvArg) -> BOOLEAN
    {
        static_cast<std::vector<int16_t>*>(pvArg)->push_back(CATEGORY_n16CategoryId(hCategory));
        return FALSE;
    };
    ASSERT_EQ(CATEGORY_INTERFACE.eIterateAll(m_poDecoder->h(), bFirstOnly, nullptr, &an16Ids),
              KRA_RETURN_CODE_SUCCESS);
    // 256 is the lower of the two user category ids here, so the list shows both the id order and
    // the stop after one visit.
    EXPECT_EQ(an16Ids, std::vector<int16_t>{256});
}

// Goes through the scopes of CCACHE_vSetArtService in turn. The two maps play the art service's
// data; changing them has no effect until the cache, a channel or a category looks its art up
// again.
TEST_F(CcacheWatchTest, ArtFollowsTheArtServiceInEachScope)
{
    // A bare object is enough, because the fake lookups ignore the service handle and answer from
    // the maps.
    KRA_OBJECT hService = KRAO_hCreate("FAKE_ART", 16, KRA_INVALID_OBJECT, KRAO_OWN_LOCK);
    ASSERT_NE(hService, nullptr);
    KRAO_vUnlock(hService);
    CHANNEL_OBJECT hSubscribed = hChannel(10, 1);
    CHANNEL_OBJECT hUnsubscribed = hChannel(20, 2);
    CHANNEL_OBJECT hIdOnly = hChannel(AUDIO_ID_NONE, 3);
    // Done before the registrations below, so this change does not show up in the counts.
    ASSERT_EQ(CHANNEL_un8SetAttributes(hSubscribed, CHANNEL_ATTRIBUTE_SUBSCRIBED),
              CHANNEL_ATTRIBUTES_NOTIFIED);
    const int16_t n16User =
        CCACHE_n16AddUserCategory(m_hCache, CATEGORY_KIND_USER, "Mine", "Mine", 0, FALSE, FALSE);
    CATEGORY_OBJECT hCat = CCACHE_hCategory(m_hCache, n16User);
    ASSERT_EQ(CATEGORY_eAppend(hCat, hSubscribed), KRA_RETURN_CODE_SUCCESS);
    // Service 10 gets object 0, service 20 object 1 and the category object 2. hIdOnly has no
    // service id and so can have no entry.
    m_sArt.mChannelArt = {{10, 0}, {20, 1}};
    m_sArt.mCategoryArt = {{n16User, 2}};

    struct Seen
    {
        Heard sChannels;   // channel art bits
        Heard sCategories; // category bits
    } sSeen;
    ASSERT_EQ(CCACHE_bRegisterAll(m_hCache, TRUE, CHANNEL_EVENT_ART | CHANNEL_EVENT_CATEGORY, FALSE, vHeard,
                                  &sSeen.sChannels),
              TRUE);
    ASSERT_EQ(CCACHE_bRegisterAll(m_hCache, FALSE, CATEGORY_EVENT_ART, FALSE, vHeard, &sSeen.sCategories),
              TRUE);
    // Counts deliveries that carry the art bit for one item. The category bits go to the same
    // registration and must not count here.
    const auto un32ArtCalls = [&](KRA_OBJECT hItem)
    {
        uint32_t un32Calls = 0;
        for (const auto& rCall : sSeen.sChannels.asCalls)
        {
            un32Calls += (rCall.first == hItem && (rCall.second & CHANNEL_EVENT_ART) != 0) ? 1 : 0;
        }
        return un32Calls;
    };

    // A new service: each channel looks its art up; an unsubscribed one tells its art once more.
    CCACHE_vSetArtService(m_hCache, hService, CCACHE_ART_NEW_SERVICE);
    EXPECT_EQ(CHANNEL_hArt(hSubscribed), &m_sArt.aiObjects[0]);
    EXPECT_EQ(CHANNEL_hArt(hUnsubscribed), &m_sArt.aiObjects[1]);
    EXPECT_EQ(CHANNEL_hArt(hIdOnly), nullptr) << "no service id, no channel art";
    EXPECT_EQ(un32ArtCalls(hSubscribed), 1u);
    // Two calls for the unsubscribed channel: one for the art it found and one it gets for being
    // unsubscribed.
    EXPECT_EQ(un32ArtCalls(hUnsubscribed), 2u);
    EXPECT_EQ(CATEGORY_hArt(hCat), &m_sArt.aiObjects[2]);
    EXPECT_EQ(sSeen.sCategories.asCalls.size(), 1u);
    EXPECT_EQ(CCACHE_hArtService(m_hCache), hService);

    // Refresh: every channel is told, whatever changed; categories look again.
    sSeen = {};
    // Object 0 becomes 3 for the subscribed channel and the category's 2 becomes 4, so the handles
    // below prove that a new lookup took place.
    m_sArt.mChannelArt[10] = 3;
    m_sArt.mCategoryArt[n16User] = 4;
    CCACHE_vSetArtService(m_hCache, hService, CCACHE_ART_REFRESH);
    EXPECT_EQ(CHANNEL_hArt(hSubscribed), &m_sArt.aiObjects[3]);
    EXPECT_EQ(un32ArtCalls(hSubscribed), 1u);
    EXPECT_EQ(un32ArtCalls(hUnsubscribed), 1u);
    // Told although it has no art and nothing about it changed; a refresh does not ask.
    EXPECT_EQ(un32ArtCalls(hIdOnly), 1u);
    EXPECT_EQ(CATEGORY_hArt(hCat), &m_sArt.aiObjects[4]);
    EXPECT_EQ(sSeen.sCategories.asCalls.size(), 1u);

    // Content art: only the unsubscribed channels are told.
    sSeen = {};
    CCACHE_vSetArtService(m_hCache, hService, CCACHE_ART_CONTENT);
    // The subscribed channel and the category hear nothing in this scope; it does not concern
    // them.
    EXPECT_EQ(un32ArtCalls(hSubscribed), 0u);
    EXPECT_EQ(un32ArtCalls(hUnsubscribed), 1u);
    EXPECT_TRUE(sSeen.sCategories.asCalls.empty());

    // One channel on its own: with the flag only a change is told.
    sSeen = {};
    // The map still says object 3, so the lookup finds no change and nothing is told, even with
    // the flag.
    CHANNEL_vUpdateArt(hSubscribed, TRUE);
    EXPECT_EQ(un32ArtCalls(hSubscribed), 0u);
    m_sArt.mChannelArt[10] = 5;
    // Without the flag the channel takes the new object 5 silently: the handle changes and the
    // count stays 0.
    CHANNEL_vUpdateArt(hSubscribed, FALSE);
    EXPECT_EQ(CHANNEL_hArt(hSubscribed), &m_sArt.aiObjects[5]);
    EXPECT_EQ(un32ArtCalls(hSubscribed), 0u);
    m_sArt.mChannelArt[10] = 6;
    CHANNEL_vUpdateArt(hSubscribed, TRUE);
    // Flag and change together, object 5 to object 6, give the single delivery.
    EXPECT_EQ(un32ArtCalls(hSubscribed), 1u);
    // A category's art change tells its members too.
    m_sArt.mCategoryArt[n16User] = 7;
    CATEGORY_vUpdateArt(hCat, TRUE);
    EXPECT_EQ(CATEGORY_hArt(hCat), &m_sArt.aiObjects[7]);
    CATEGORY_vUpdateArt(hCat, FALSE);
    // The member hears of its category's new art through the category bit, not the art bit, so
    // un32ArtCalls would miss it.
    bool bMemberTold = false;
    for (const auto& rCall : sSeen.sChannels.asCalls)
    {
        bMemberTold =
            bMemberTold || (rCall.first == hSubscribed && (rCall.second & CHANNEL_EVENT_CATEGORY) != 0);
    }
    EXPECT_TRUE(bMemberTold);

    // The service goes: the art goes with it, and a channel added later has none.
    CCACHE_vSetArtService(m_hCache, nullptr, CCACHE_ART_NEW_SERVICE);
    // Setting a null service clears what the channels and categories took from the old one, so no
    // handle into a departed service is left.
    EXPECT_EQ(CHANNEL_hArt(hSubscribed), nullptr);
    EXPECT_EQ(CATEGORY_hArt(hCat), nullptr);
    EXPECT_EQ(CHANNEL_hArt(hChannel(40, 4)), nullptr);
    // A channel added while a service is set takes it at once.
    CCACHE_vSetArtService(m_hCache, hService, CCACHE_ART_NEW_SERVICE);
    // Entered before the channel is added, because the lookup happens while the channel joins.
    m_sArt.mChannelArt[50] = 1;
    EXPECT_EQ(CHANNEL_hArt(hChannel(50, 5)), &m_sArt.aiObjects[1]);
    // The service is taken out of the cache before it is destroyed, so the cache does not keep a
    // dead handle.
    CCACHE_vSetArtService(m_hCache, nullptr, CCACHE_ART_NEW_SERVICE);
    KRAO_vDestroy(hService);
}

// Setting or clearing an attribute must tell the right bits: the notice attribute concerns the
// texts shown, while subscribed and locked are told as attributes.
TEST_F(CcacheWatchTest, AttributeChangesTellWhatTheShownDescriptionChanges)
{
    CHANNEL_OBJECT hNotice = CCACHE_hPlaceholder(m_hCache, TRUE);
    const CDO_TEXT_DATA_STRUCT sNoticeTexts = {"Renew now", "Notice", "", ""};
    // Gives the notice placeholder a title and an artist. These are the two fields a channel tells
    // when its notice attribute is set; the composer is not written and must not be told.
    ASSERT_EQ(CDO_eUpdateText(hNotice, &sNoticeTexts, CDO_FIELD_TITLE | CDO_FIELD_ARTIST),
              KRA_RETURN_CODE_SUCCESS);
    CHANNEL_OBJECT hCh = hChannel(10, 1);
    Heard sHeard;
    ASSERT_EQ(CHANNEL_bRegister(hCh, CHANNEL_EVENT_ALL, vHeard, &sHeard), TRUE);
    struct CASE_STRUCT
    {
        const char* pacName;    // what the row shows
        bool bSet;              // set (else clear)
        uint32_t un32Attribute; // the attribute bit
        uint32_t un32Want;      // bits that must be told
        uint32_t un32NotWant;   // bits that must not
    };
    // The two fields written to the placeholder above, in terms of channel events.
    const uint32_t un32Texts = CHANNEL_EVENT_TITLE | CHANNEL_EVENT_ARTIST;
    // The rows run in order on one channel, so the second undoes the first. Its zero in the wanted
    // column demands nothing; the row checks that neither the texts nor the attributes are told.
    const CASE_STRUCT asCases[] = {
        {"notice set", true, CHANNEL_ATTRIBUTE_NOTICE, un32Texts,
         CHANNEL_EVENT_ATTRIBUTES | CHANNEL_EVENT_COMPOSER},
        {"notice cleared", false, CHANNEL_ATTRIBUTE_NOTICE, 0, un32Texts | CHANNEL_EVENT_ATTRIBUTES},
        {"subscribed", true, CHANNEL_ATTRIBUTE_SUBSCRIBED, CHANNEL_EVENT_ATTRIBUTES, un32Texts},
        {"locked", true, CHANNEL_ATTRIBUTE_LOCKED, CHANNEL_EVENT_ATTRIBUTES,
         un32Texts | CHANNEL_EVENT_CONTENT},
    };
    for (const CASE_STRUCT& rCase : asCases)
    {
        sHeard.asCalls.clear();
        const uint8_t un8Result = rCase.bSet ? CHANNEL_un8SetAttributes(hCh, rCase.un32Attribute)
                                             : CHANNEL_un8ClearAttributes(hCh, rCase.un32Attribute);
        // The result says that a notification went out. It holds for the clearing row too, even
        // though no particular bit is demanded there.
        ASSERT_EQ(un8Result, CHANNEL_ATTRIBUTES_NOTIFIED) << rCase.pacName;
        uint32_t un32Told = 0;
        for (const auto& rCall : sHeard.asCalls)
        {
            // Merged over all calls, so a row does not depend on whether the bits came in one
            // delivery or in several.
            un32Told |= rCall.second;
        }
        EXPECT_EQ(un32Told & rCase.un32Want, rCase.un32Want) << rCase.pacName;
        EXPECT_EQ(un32Told & rCase.un32NotWant, 0u) << rCase.pacName;
    }
    EXPECT_EQ(CHANNEL_bUnregister(hCh, vHeard, &sHeard), TRUE);
}

// Covers the life of a channel's guide data: refused walks without it, one notification when it is
// set, the translation of the guide's answers, and clearing.
TEST_F(CcacheWatchTest, TheGuideChannelIsKeptWithItsServiceAndWalkedByTheGuide)
{
    CHANNEL_OBJECT hCh = hChannel(10, 1);
    CHANNEL_OBJECT hOther = hChannel(20, 2);
    Heard sHeard;
    ASSERT_EQ(CCACHE_bRegisterAll(m_hCache, TRUE, CHANNEL_EVENT_EPG, FALSE, vHeard, &sHeard), TRUE);
    // The fake guide does not call it; it is there because a null visitor is refused with another
    // code.
    const auto bAny = [](KRA_OBJECT, void*) -> BOOLEAN { return TRUE; };
    // Here the code comes from the channel itself. The same code coming from the guide's walk
    // means the walk is done and is turned into success below.
    EXPECT_EQ(CHANNEL_eIterateEpgEvents(hCh, bAny, nullptr), KRA_RETURN_CODE_NOTHING_THERE)
        << "no guide channel";
    EXPECT_EQ(CHANNEL_eIterateEpgEvents(hCh, nullptr, nullptr), KRA_RETURN_CODE_INVALID_INPUT);

    // The two integers lend their addresses as handles; their values are not read.
    int iGuideService = 0;
    int iGuideChannel = 0;
    // Called twice with the same pair: the second call changes nothing and must stay silent.
    CHANNEL_vSetGuideChannel(hCh, &iGuideService, &iGuideChannel);
    CHANNEL_vSetGuideChannel(hCh, &iGuideService, &iGuideChannel);
    ASSERT_EQ(sHeard.asCalls.size(), 1u) << "told once, when it changed";
    EXPECT_EQ(CHANNEL_hGuideService(hCh), &iGuideService);
    EXPECT_EQ(CHANNEL_pvGuideChannel(hCh), &iGuideChannel);

    // The guide's walk gets the channel; its "done" counts as success, other answers pass.
    const std::pair<KRA_RETURN_CODE_ENUM, KRA_RETURN_CODE_ENUM> asAnswers[] = {
        {KRA_RETURN_CODE_NOTHING_THERE, KRA_RETURN_CODE_SUCCESS},
        {KRA_RETURN_CODE_SUCCESS, KRA_RETURN_CODE_SUCCESS},
        {KRA_RETURN_CODE_INVALID_OBJECT, KRA_RETURN_CODE_INVALID_OBJECT}};
    for (const auto& rAnswer : asAnswers)
    {
        m_sGuide.eAnswer = rAnswer.first;
        EXPECT_EQ(CHANNEL_INTERFACE.eIterateEpgEvents(hCh, bAny, nullptr), rAnswer.second);
        EXPECT_EQ(m_sGuide.hGiven, hCh);
    }

    // Clearing every schedule tells only the channels that had one.
    sHeard.asCalls.clear();
    CCACHE_vClearSchedules(m_hCache);
    EXPECT_EQ(CHANNEL_pvGuideChannel(hCh), nullptr);
    EXPECT_EQ(CHANNEL_hGuideService(hCh), nullptr);
    // hOther had no guide channel, so clearing changes nothing for it and there is one call and
    // not two.
    ASSERT_EQ(sHeard.asCalls.size(), 1u);
    EXPECT_EQ(sHeard.asCalls[0].first, hCh);
    EXPECT_EQ(CHANNEL_pvGuideChannel(hOther), nullptr);
}

// Pins down the layout of both function tables. Callers reach these functions by position, so a
// swapped pair with the same signature would compile and call the wrong one.
TEST_F(CcacheWatchTest, TheTablesHoldEachCallInItsSlot)
{
    using SLOT = void (*)();
    // Brings functions of different signatures to one pointer type so that they can be compared.
    // The results are compared and not called.
    const auto tSlot = [](auto pfn) { return reinterpret_cast<SLOT>(pfn); };
    // The order of this list is the expected order of the slots; it has to be changed together
    // with the table.
    const SLOT atnChannel[] = {tSlot(CHANNEL_un32EventMask),
                               tSlot(CHANNEL_n16ServiceId),
                               tSlot(CHANNEL_n16ChannelId),
                               tSlot(CHANNEL_hShortName),
                               tSlot(CHANNEL_hLongName),
                               tSlot(CHANNEL_hLongDescription),
                               tSlot(CHANNEL_hShortDescription),
                               tSlot(CHANNEL_eCategoryOffset),
                               tSlot(CHANNEL_eNumCategories),
                               tSlot(CHANNEL_hCategory),
                               tSlot(CHANNEL_hCDO),
                               tSlot(CHANNEL_hArt),
                               tSlot(CHANNEL_ePresetInfo),
                               tSlot(CHANNEL_eIsLocked),
                               tSlot(CHANNEL_eIsSkipped),
                               tSlot(CHANNEL_eIsSubscribed),
                               tSlot(CHANNEL_eIsRestricted),
                               tSlot(CHANNEL_eIsAttributeBit5),
                               tSlot(CHANNEL_eNotifyOnChange),
                               tSlot(CHANNEL_eIterateAll),
                               tSlot(CHANNEL_eIterateSimilarChannels),
                               tSlot(CHANNEL_eIterateEpgEvents),
                               tSlot(CHANNEL_un16ACO),
                               tSlot(CHANNEL_bIsMusic)};
    // Stops the build when the table grows or shrinks without this list. The loop below may then
    // run over the table with the list's length.
    static_assert(sizeof(atnChannel) == sizeof(CHANNEL_INTERFACE_STRUCT));
    // Views the table as an array of function pointers, which works because it has the size of one
    // and each entry takes one slot.
    const SLOT* ptnChannel = reinterpret_cast<const SLOT*>(&CHANNEL_INTERFACE);
    for (size_t tSlotIndex = 0; tSlotIndex < std::size(atnChannel); ++tSlotIndex)
    {
        EXPECT_EQ(ptnChannel[tSlotIndex], atnChannel[tSlotIndex]) << "channel slot " << tSlotIndex;
    }
    const SLOT atnCategory[] = {tSlot(CATEGORY_n16CategoryId),
                                tSlot(CATEGORY_un16AppValue),
                                tSlot(CATEGORY_eSetAppValue),
                                tSlot(CATEGORY_un16NumChannels),
                                tSlot(CATEGORY_un32EventMask),
                                tSlot(CATEGORY_hShortName),
                                tSlot(CATEGORY_hLongName),
                                tSlot(CATEGORY_eRename),
                                tSlot(CATEGORY_un8Kind),
                                tSlot(CATEGORY_hArt),
                                tSlot(CATEGORY_n16AddUserCategory),
                                tSlot(CATEGORY_vRemoveUserCategory),
                                tSlot(CATEGORY_eIterateById),
                                tSlot(CATEGORY_eAppendChannel),
                                tSlot(CATEGORY_eInsertAfterCurrent),
                                tSlot(CATEGORY_eInsertBeforeCurrent),
                                tSlot(CATEGORY_eReplaceCurrent),
                                tSlot(CATEGORY_eRemoveCurrent),
                                tSlot(CATEGORY_eSortById),
                                tSlot(CATEGORY_eNotifyOnChange),
                                tSlot(CATEGORY_eIterateAll)};
    // The same guard for the category table.
    static_assert(sizeof(atnCategory) == sizeof(CATEGORY_INTERFACE_STRUCT));
    const SLOT* ptnCategory = reinterpret_cast<const SLOT*>(&CATEGORY_INTERFACE);
    for (size_t tSlotIndex = 0; tSlotIndex < std::size(atnCategory); ++tSlotIndex)
    {
        EXPECT_EQ(ptnCategory[tSlotIndex], atnCategory[tSlotIndex]) << "category slot " << tSlotIndex;
    }
}

// Drives the category calls as an application would, with a decoder and a category id instead of a
// category handle, and checks the code for each kind of wrong input.
TEST_F(CcacheWatchTest, TheCategoryTableNamesCategoriesByDecoderAndId)
{
    (void)hChannel(10, 1);
    (void)hChannel(20, 2);
    DECODER_OBJECT hDecoder = m_poDecoder->h();
    // The last argument reserves one empty slot. After the two appends below the category holds
    // three entries: the reserved one, channel 1 and channel 2.
    const int16_t n16Id = CATEGORY_INTERFACE.n16AddUserCategory(hDecoder, "Mine", "Mine", 1);
    ASSERT_NE(n16Id, AUDIO_ID_NONE);
    EXPECT_EQ(CATEGORY_INTERFACE.un16NumChannels(hDecoder, n16Id), 1) << "the reserved slot";
    EXPECT_EQ(CATEGORY_INTERFACE.eAppendChannel(hDecoder, n16Id, 1), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(CATEGORY_INTERFACE.eAppendChannel(hDecoder, n16Id, 2), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(CATEGORY_INTERFACE.eAppendChannel(hDecoder, n16Id, 9), KRA_RETURN_CODE_ERROR)
        << "not in the cache";
    // Appending to an unknown category gives the invalid-input code, while setting a value or
    // iterating with the same id 999 gives the plain error. Callers that tell the codes apart rely
    // on this.
    EXPECT_EQ(CATEGORY_INTERFACE.eAppendChannel(hDecoder, 999, 2), KRA_RETURN_CODE_INVALID_INPUT)
        << "no category";
    // What a category answers until a value has been set.
    EXPECT_EQ(CATEGORY_INTERFACE.un16AppValue(hDecoder, n16Id), 0xffff);
    EXPECT_EQ(CATEGORY_INTERFACE.eSetAppValue(hDecoder, n16Id, 42), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(CATEGORY_INTERFACE.un16AppValue(hDecoder, n16Id), 42);
    EXPECT_EQ(CATEGORY_INTERFACE.eSetAppValue(hDecoder, 999, 42), KRA_RETURN_CODE_ERROR);
    EXPECT_EQ(CATEGORY_INTERFACE.eRename(hDecoder, n16Id, "Ours", "Ours"), KRA_RETURN_CODE_SUCCESS);
    int iVisits = 0;
    // Returns 1 to go on and 0 to stop. The first call counts to 1 and goes on, the second counts
    // to 2 and stops, so two of the three entries are visited.
    const auto n16Count = [](CATEGORY_OBJECT, uint16_t, KRA_OBJECT, void* pvArg) -> int16_t
    { return (++*static_cast<int*>(pvArg) < 2) ? 1 : 0; };
    EXPECT_EQ(CATEGORY_INTERFACE.eIterate(hDecoder, n16Id, n16Count, &iVisits), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(iVisits, 2);
    EXPECT_EQ(CATEGORY_INTERFACE.eIterate(hDecoder, 999, n16Count, &iVisits), KRA_RETURN_CODE_ERROR);
    // Subtracts the first id from the second, which sorts from high to low.
    const auto n16ById = [](KRA_OBJECT hA, KRA_OBJECT hB) -> int16_t
    { return static_cast<int16_t>(CHANNEL_n16ChannelId(hB) - CHANNEL_n16ChannelId(hA)); };
    EXPECT_EQ(CATEGORY_INTERFACE.eSort(hDecoder, n16Id, n16ById), KRA_RETURN_CODE_SUCCESS);
    // The reserved slot counts as channel id 0x7fff.
    EXPECT_EQ(CHANNEL_n16ChannelId(CATEGORY_hChannelAt(CCACHE_hCategory(m_hCache, n16Id), 1)), 2);

    // A broadcast category is not the user's to remove or edit.
    CATEGORY_OBJECT hRock =
        CATEGORY_hCreate(m_hCache, CATEGORY_KIND_BROADCAST, 4, "Rock", "Rk", 0, FALSE, FALSE);
    ASSERT_EQ(CCACHE_bAddCategory(m_hCache, hRock), TRUE);
    // Returns nothing, so the lookup that follows has to show that the request had no effect.
    CATEGORY_INTERFACE.vRemoveUserCategory(hDecoder, 4);
    EXPECT_EQ(CCACHE_hCategory(m_hCache, 4), hRock);
    // The refusal has its own result code, apart from those for an unknown channel or category.
    EXPECT_EQ(CATEGORY_INTERFACE.eAppendChannel(hDecoder, 4, 1), CATEGORY_RESULT_BROADCAST);
    CATEGORY_INTERFACE.vRemoveUserCategory(hDecoder, n16Id);
    EXPECT_EQ(CCACHE_hCategory(m_hCache, n16Id), nullptr);
    EXPECT_EQ(CHANNEL_INTERFACE.ePresetInfo(nullptr, nullptr, nullptr, nullptr),
              KRA_RETURN_CODE_INVALID_OBJECT);
}

} // namespace

namespace
{

// Taking a channel out of the line-up resets it and marks it removed, yet a registrant gets a
// single call. The object itself stays in the cache.
TEST_F(CcacheWatchTest, AChannelLeavesTheLineUpWithOneDelivery)
{
    CHANNEL_OBJECT hCh = hChannel(10, 1);
    // Set before the registration, so the name bit in the delivery below can come from the reset
    // alone.
    ASSERT_EQ(CHANNEL_bSetShortName(hCh, "Ten"), TRUE);
    Heard sHeard;
    // The removal bit is asked for by name beside the mask for all events.
    ASSERT_EQ(CHANNEL_bRegister(hCh, CHANNEL_EVENT_ALL | CCACHE_CHANNEL_REMOVED, vHeard, &sHeard), TRUE);
    ASSERT_EQ(CCACHE_bRemoveFromLineup(m_hCache, hCh), TRUE);
    ASSERT_EQ(sHeard.asCalls.size(), 1u) << "reset and removal come as one";
    EXPECT_EQ(sHeard.asCalls[0].second &
                  (CCACHE_CHANNEL_REMOVED | CHANNEL_EVENT_CHANNEL_ID | CHANNEL_EVENT_NAME),
              CCACHE_CHANNEL_REMOVED | CHANNEL_EVENT_CHANNEL_ID | CHANNEL_EVENT_NAME);
    EXPECT_EQ(CHANNEL_bNotInLineup(hCh), TRUE);
    // The channel id 1 finds nothing any more, while the service id still leads to the same
    // object.
    EXPECT_EQ(CCACHE_hGetChannel(m_hCache, AUDIO_ID_NONE, 1, FALSE), nullptr);
    EXPECT_EQ(CCACHE_hGetChannel(m_hCache, 10, AUDIO_ID_NONE, FALSE), hCh) << "it stays known by service id";
    // The registrant's one call needs the bits to be gathered first; the channel must not be left
    // blocked afterwards, or later changes would not get through.
    EXPECT_EQ(CHANNEL_bNotificationsBlocked(hCh), FALSE);

    // During a batch (notifications blocked) nothing happens; nor for what is not a channel here.
    CHANNEL_OBJECT hOther = hChannel(20, 2);
    // Puts the channel into the state it has during a batch. The call then answers FALSE and
    // leaves the channel id at 2, so nothing is half done.
    CHANNEL_vBlockNotifications(hOther);
    EXPECT_EQ(CCACHE_bRemoveFromLineup(m_hCache, hOther), FALSE);
    EXPECT_EQ(CHANNEL_n16ChannelId(hOther), 2);
    CHANNEL_vUnblockNotifications(hOther);
    // A placeholder comes from the cache but is not one of the channels in its line-up, so it is
    // refused like a null handle.
    EXPECT_EQ(CCACHE_bRemoveFromLineup(m_hCache, CCACHE_hPlaceholder(m_hCache, FALSE)), FALSE);
    EXPECT_EQ(CCACHE_bRemoveFromLineup(m_hCache, nullptr), FALSE);
    EXPECT_EQ(CHANNEL_bUnregister(hCh, vHeard, &sHeard), TRUE);
}

} // namespace
