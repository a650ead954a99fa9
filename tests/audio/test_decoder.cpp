// The decoder object with its real task over the MODULE and radio doubles: creation and the
// answers of a decoder that is not ready, the module-ready event and the services it builds, the
// transition table, the mask changes and the minute ticker, and the release protocol.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/blend.h"
#include "audio/buffered_favorites.h"
#include "audio/category.h"
#include "audio/ccache.h"
#include "audio/channel.h"
#include "audio/decoder.h"
#include "audio/decoder_internal.h"
#include "audio/fakes/fake_module.h"
#include "audio/fakes/fake_radio.h"
#include "audio/monitor/cme.h"
#include "audio/playback.h"
#include "audio/song_tag.h"
#include "audio/subscription.h"
#include "core/kra.h"
#include "core/kra_cdo.h"
#include "core/kra_cid.h"
#include "core/kra_cm.h"
#include "core/kra_string.h"
#include "core/kra_tag.h"
#include "core/test_cm_support.h"
#include "data/dsm.h"
#include "dataservices/art/art_joins.h"
#include "link/module_version.h"
#include "osal/test_task_support.h"
#include "support/real_decoder_fixture.h"

namespace
{

using audio_fakes::ModuleDouble;
using audio_fakes::RadioDouble;
using real_decoder_test::kAllBits;
using real_decoder_test::kBarrierBit;
using real_decoder_test::kWaitMs;

// Drives a real decoder task between a module double and a radio double and checks what comes out
// on either side. A test makes a decoder with hNew or hStarted, acts on it through its slots or
// posted events, and calls bSync before it reads what the doubles recorded, because commands sent
// by the task may not be there earlier. vWithRecord opens the decoder's record, both to check
// fields and to force a state that would be hard to reach. m_oCallback gathers the event bits
// delivered to the application. A name in use is refused, so tests that loop release one decoder
// before making the next.
class DecoderTest : public real_decoder_test::RealDecoderTest
{
};

// ---------------------------------------------------------------------------------------------
// Creation and the answers of a decoder that is not ready
// ---------------------------------------------------------------------------------------------

TEST_F(DecoderTest, CreationRefusesWhatItCannotServeAndANotReadyDecoderAnswersItsDefaults)
{
    // The module handle and the name are both required, and a null for either gives no decoder.
    // These calls come before the first real decoder, so neither refusal can be mistaken for the
    // duplicate-name rule checked further down.
    EXPECT_EQ(DECODER_hCreate(nullptr, "Audio", kAllBits, nullptr, nullptr), nullptr);
    EXPECT_EQ(DECODER_hCreate(m_oModule.h(), nullptr, kAllBits, nullptr, nullptr), nullptr);
    // The mask holds just three bits, so the first delivery can be compared exactly. kBarrierBit
    // is among them because bSync works through the callback; tests that compare delivered bits
    // after a bSync strip it again.
    DECODER_OBJECT hDecoder = hNew("Audio", DECODER_EVENT_STATE | DECODER_EVENT_TUNE_STATE | kBarrierBit);
    ASSERT_NE(hDecoder, nullptr);
    // The first delivery reports every bit of the mask.
    const std::vector<uint32_t> aun32First = m_oCallback.aun32Calls();
    // Stops the test on an empty list, since front() on an empty vector is undefined behaviour.
    ASSERT_FALSE(aun32First.empty());
    EXPECT_EQ(aun32First.front(), DECODER_EVENT_STATE | DECODER_EVENT_TUNE_STATE | kBarrierBit);
    // The module is valid and the mask differs from the first decoder's, so the name alone decides
    // the refusal.
    EXPECT_EQ(DECODER_hCreate(m_oModule.h(), "Audio", kAllBits, nullptr, nullptr), nullptr)
        << "a second of one name";
    EXPECT_STREQ(DECODER_pacName(hDecoder), "Audio");
    EXPECT_NE(DECODER_hCCache(hDecoder), nullptr) << "the reset made the channel cache";

    uint8_t un8Progress = 0;
    // A progress of 100 means that no update is under way. A decoder that has not started
    // therefore answers success with 100 and not an error; a report from the module is what takes
    // the value below 100.
    EXPECT_EQ(DECODER_eUpdateProgress(hDecoder, &un8Progress), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(un8Progress, 100);
    DECODER_SIGNAL_STRUCT sSignal = {};
    // The structure is zeroed first, so the 3 and the 255s must have been written by the call. The
    // 255s are also the starting point for later reports: a level of 2 after them counts as a
    // change.
    EXPECT_EQ(DECODER_eSignalQuality(hDecoder, &sSignal), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(sSignal.un32Status, 3u);
    EXPECT_EQ(sSignal.un8Level, 255);
    EXPECT_EQ(sSignal.un8SatelliteQuality, 255);
    EXPECT_EQ(sSignal.un8TerrestrialQuality, 255);

    // What the decoder answers, and what a handle that is no decoder gets.
    KRA_OBJECT hForeign = m_oModule.h();
    // One row per getter, so that a live decoder and a foreign handle are put through the same
    // list. Getters whose return type is not a plain word are wrapped in lambdas without captures,
    // which convert to the function pointer the row holds.
    struct Case
    {
        const char* pacWhat;               // the getter
        uint32_t (*tnGet)(DECODER_OBJECT); // it, as a word
        uint32_t un32NotReady;             // the not-ready decoder's answer
        uint32_t un32NoDecoder;            // a foreign handle's answer
    };
    // The antenna count is a signed byte, so its -1 for a foreign handle is widened to 4294967295
    // on both sides of the comparison. With a count of 0, the antenna numbers 0, 1 and 200 give
    // the same answer as a handle that is no decoder, so an out-of-range number is no special case
    // for the caller.
    const Case asCases[] = {
        {"state", DECODER_eState, DECODER_STATE_INITIAL, DECODER_STATE_UNKNOWN},
        {"error", DECODER_eErrorCode, 0, 1},
        {"tune state", DECODER_eTuneState, DECODER_TUNE_NONE, DECODER_TUNE_NONE},
        {"antennas", [](DECODER_OBJECT h) { return static_cast<uint32_t>(DECODER_n8NumAntennas(h)); }, 0,
         static_cast<uint32_t>(-1)},
        {"antenna 1", [](DECODER_OBJECT h) { return DECODER_eAntennaState(h, 1); }, 4, 4},
        {"antenna 0", [](DECODER_OBJECT h) { return DECODER_eAntennaState(h, 0); }, 4, 4},
        {"antenna 200", [](DECODER_OBJECT h) { return DECODER_eAntennaState(h, 200); }, 4, 4},
    };
    // hForeign is the module's own handle: not null, but of another kind. It shows that the
    // getters check what a handle is and don't stop at a null test.
    for (const Case& rCase : asCases)
    {
        EXPECT_EQ(rCase.tnGet(hDecoder), rCase.un32NotReady) << rCase.pacWhat;
        EXPECT_EQ(rCase.tnGet(hForeign), rCase.un32NoDecoder) << rCase.pacWhat;
    }
    // These getters share one signature, which is what lets a braced list of them be looped over.
    // They answer AUDIO_ID_NONE for a decoder with nothing tuned as well as for a foreign handle,
    // so a caller can't tell the two apart from the id.
    for (auto tnId : {DECODER_n16TunedChannelId, DECODER_n16TunedServiceId, DECODER_n16TunedCategoryId,
                      DECODER_n16LastTunedChannelId, DECODER_n16LastTunedCategoryId,
                      DECODER_n16CurrentChannelId, DECODER_n16CurrentCategoryId})
    {
        EXPECT_EQ(tnId(hDecoder), AUDIO_ID_NONE);
        EXPECT_EQ(tnId(hForeign), AUDIO_ID_NONE);
    }
    // Both misuses give the general error here. A missing output is not reported the same way by
    // each slot: DECODER_eIsChannelLocked answers KRA_RETURN_CODE_INVALID_INPUT for it.
    EXPECT_EQ(DECODER_eUpdateProgress(hForeign, &un8Progress), KRA_RETURN_CODE_ERROR);
    EXPECT_EQ(DECODER_eUpdateProgress(hDecoder, nullptr), KRA_RETURN_CODE_ERROR);
    EXPECT_EQ(DECODER_hCCache(hForeign), nullptr);
    EXPECT_EQ(DECODER_pacName(hForeign), nullptr);
    // The posting calls answer false for a handle that is no decoder, so the caller learns that no
    // event was queued.
    EXPECT_FALSE(DECODER_bModuleReady(hForeign, m_oModule.h(), nullptr));
    EXPECT_FALSE(DECODER_bPostRelease(hForeign, DECODER_RELEASE_MODULE));
    // DECODER_bPostRelease takes the release of the data services but refuses the application's,
    // even for a live decoder. The application gives its hold back with DECODER_vRelease.
    EXPECT_FALSE(DECODER_bPostRelease(hDecoder, DECODER_RELEASE_APPLICATION))
        << "the application's goes by the slot";
}

// Installs a module-index operation that counts its calls and then looks a decoder up while the
// library is not running. The count shows how far the look-up got: it must give up before it asks
// the glue anything, and it must leave no decoder behind in the module's list.
TEST_F(DecoderTest, LookUpBeforeTheLibraryStartsAsksNobody)
{
    // Static, because the operation below is a lambda without captures: it has to fit a plain
    // function member and so can't reach an ordinary local variable. Atomic, so that a call from
    // another thread would be counted properly too.
    static std::atomic<int> s_iAsked{0};
    MODULE_RADIO_OPERATIONS_STRUCT sOperations = {};
    sOperations.n16ModuleIndex = [](KRA_OBJECT, const char*) -> int16_t
    {
        ++s_iAsked;
        return 0;
    };
    MODULE_vSetRadioOperations(&sOperations);
    // The test proves nothing once the library runs, so it stops here if something has initialised
    // it already.
    ASSERT_EQ(KRA_bIsInitialized(), FALSE);
    EXPECT_EQ(DECODER_hGet(m_oModule.h(), "Audio", kAllBits, nullptr, nullptr), nullptr);
    EXPECT_EQ(s_iAsked.load(), 0) << "not even the glue's module index";
    {
        // The module double's lists are read under its mutex, because decoder tasks can use the
        // double at the same time. The block keeps the lock as short as the check.
        const std::lock_guard<std::mutex> oGuard(m_oModule.oMutex);
        EXPECT_TRUE(m_oModule.ahDecoders.empty());
    }
    // Takes the counting operation out again, so that it doesn't stay installed for the tests that
    // run after this one.
    MODULE_vSetRadioOperations(nullptr);
}

// The slot is written once: a set slot refuses another handle and keeps the first, and null
// empties it. Changing the list therefore takes two calls, a clear and then a set. An owner that
// skips the clear gets FALSE and the old handle stays.
TEST_F(DecoderTest, TheSportZoneSlotRefusesAnOverwriteAndNullClearsIt)
{
    DECODER_OBJECT hDecoder = hNew("Audio", DECODER_EVENT_STATE | kBarrierBit);
    ASSERT_NE(hDecoder, nullptr);
    // Any two library handles stand for zone lists; the slot only keeps them.
    KRA_OBJECT hFirst = m_oModule.h();
    // The second handle has to differ from the first, or the check after the refused overwrite
    // couldn't tell which of the two was kept.
    KRA_OBJECT hSecond = DECODER_hCCache(hDecoder);
    ASSERT_NE(hSecond, nullptr);
    EXPECT_EQ(DECODER_hSportZone(hDecoder), nullptr);
    EXPECT_TRUE(DECODER_bSetSportZone(hDecoder, hFirst));
    EXPECT_FALSE(DECODER_bSetSportZone(hDecoder, hSecond)) << "a set slot is not overwritten";
    EXPECT_EQ(DECODER_hSportZone(hDecoder), hFirst);
    EXPECT_TRUE(DECODER_bSetSportZone(hDecoder, nullptr));
    EXPECT_EQ(DECODER_hSportZone(hDecoder), nullptr);
    EXPECT_FALSE(DECODER_bSetSportZone(m_oModule.h(), hFirst)) << "a handle that is no decoder";
    EXPECT_EQ(DECODER_hSportZone(m_oModule.h()), nullptr);
}

// Puts one channel straight into the cache, service 20 with channel id 120, and checks that the
// slots which take a channel id find it there. The answers for an unknown id, for AUDIO_ID_NONE
// and for a missing argument differ from slot to slot, and callers depend on those differences.
TEST_F(DecoderTest, UseChannelAndAttributesReachTheCache)
{
    DECODER_OBJECT hDecoder = hNew();
    ASSERT_NE(hDecoder, nullptr);
    KRA_OBJECT hChannel = nullptr;
    // CCACHE_hAddChannel takes the service id before the channel id. The add happens inside
    // vWithRecord because the cache belongs to the decoder's record.
    vWithRecord(hDecoder, [&](DECODER_STRUCT* ps) { hChannel = CCACHE_hAddChannel(ps->hCCache, 20, 120); });
    ASSERT_NE(hChannel, nullptr);
    (void)CHANNEL_un8SetAttributes(hChannel, CHANNEL_ATTRIBUTE_LOCKED);
    EXPECT_EQ(DECODER_n16ChannelIdFromServiceId(hDecoder, 20), 120);

    struct Seen
    {
        KRA_OBJECT hItem = nullptr; // what the function was given
    } sSeen;
    // The function has no captures and gets its context through the void pointer. It notes the
    // handle it was given, which the check below compares with the cache's own handle for channel
    // 120.
    auto tnUse = [](DECODER_OBJECT, KRA_OBJECT hItem, void* pv) { static_cast<Seen*>(pv)->hItem = hItem; };
    EXPECT_EQ(DECODER_eUseChannel(hDecoder, 120, tnUse, &sSeen), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(sSeen.hItem, hChannel);
    // Channel 121 is not in the cache, so the function isn't called and the result is
    // KRA_RETURN_CODE_NOT_AVAILABLE. The same result comes back for AUDIO_ID_NONE, which here asks
    // for the current channel while nothing is tuned.
    EXPECT_EQ(DECODER_eUseChannel(hDecoder, 121, tnUse, &sSeen), KRA_RETURN_CODE_NOT_AVAILABLE);
    EXPECT_EQ(DECODER_eUseChannel(hDecoder, AUDIO_ID_NONE, tnUse, &sSeen), KRA_RETURN_CODE_NOT_AVAILABLE)
        << "no current channel";
    // The channel exists, so this result is about the missing function alone. It has a code of its
    // own, which keeps it apart from an unknown channel.
    EXPECT_EQ(DECODER_eUseChannel(hDecoder, 120, nullptr, nullptr), DECODER_RESULT_NO_FUNCTION);
    EXPECT_EQ(DECODER_eUseCategory(hDecoder, 5, tnUse, &sSeen), KRA_RETURN_CODE_NOT_AVAILABLE);

    struct Attribute
    {
        int16_t n16ChannelId;           // asked for
        bool bOut;                      // with an output
        KRA_RETURN_CODE_ENUM eExpected; // the answer
        BOOLEAN bLocked;                // and what it says
    };
    // The attribute getters don't read AUDIO_ID_NONE as the current channel: they answer
    // KRA_RETURN_CODE_INVALID_INPUT, where DECODER_eUseChannel answers
    // KRA_RETURN_CODE_NOT_AVAILABLE. In the last row channel 120 is locked, but without an output
    // there is nowhere to say so, and the local flag keeps its FALSE.
    const Attribute asCases[] = {
        {120, true, KRA_RETURN_CODE_SUCCESS, TRUE},
        {121, true, KRA_RETURN_CODE_NOT_AVAILABLE, FALSE},
        {AUDIO_ID_NONE, true, KRA_RETURN_CODE_INVALID_INPUT, FALSE},
        {120, false, KRA_RETURN_CODE_INVALID_INPUT, FALSE},
    };
    for (const Attribute& rCase : asCases)
    {
        BOOLEAN bLocked = FALSE;
        EXPECT_EQ(DECODER_eIsChannelLocked(hDecoder, rCase.n16ChannelId, rCase.bOut ? &bLocked : nullptr),
                  rCase.eExpected)
            << rCase.n16ChannelId;
        EXPECT_EQ(bLocked, rCase.bLocked) << rCase.n16ChannelId;
    }
    // Starts as TRUE so that the expected FALSE must come from the call. Channel 120 is locked but
    // not skipped, which also shows that the two attributes are kept apart.
    BOOLEAN bSkipped = TRUE;
    EXPECT_EQ(DECODER_eIsChannelSkipped(hDecoder, 120, &bSkipped), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(bSkipped, FALSE);
    BOOLEAN bOut = FALSE;
    EXPECT_EQ(DECODER_eIsChannelLocked(m_oModule.h(), 120, &bOut), KRA_RETURN_CODE_ERROR) << "no decoder";
}

// ---------------------------------------------------------------------------------------------
// The module-ready event
// ---------------------------------------------------------------------------------------------

TEST_F(DecoderTest, ReadyEventOfAForeignModuleOnlyReleasesThatModulesHold)
{
    DECODER_OBJECT hDecoder = hNew();
    ASSERT_NE(hDecoder, nullptr);
    // The address of a local integer serves as a module that isn't this decoder's. It is no
    // library object, so the decoder may compare it and hand it back but must not use it as a
    // module.
    int iForeign = 0;
    ASSERT_TRUE(bModuleReady(hDecoder, &iForeign, DECODER_CAPABILITY_AUDIO));
    {
        const std::lock_guard<std::mutex> oGuard(m_oModule.oMutex);
        // The hold taken for the event is given back exactly once, and to the module named in the
        // event, not to the decoder's own. Without that release the other module would go on
        // counting a child that has finished with it.
        ASSERT_EQ(m_oModule.asChildReleases.size(), 1u);
        EXPECT_EQ(m_oModule.asChildReleases[0].pvModule, &iForeign);
        EXPECT_EQ(m_oModule.asChildReleases[0].un32Child, 2u);
    }
    // The rest of the start must not run: no channel information is asked for, the state stays as
    // it was and no engineering data object is made.
    EXPECT_TRUE(m_oRadio.an16InfoRequests.empty());
    EXPECT_EQ(DECODER_eState(hDecoder), DECODER_STATE_INITIAL);
    EXPECT_EQ(DECODER_hEngineeringData(hDecoder), nullptr);
}

// Sends one ready event to a fresh decoder per row and compares error, state, information request
// and radio context. Read together, the rows give the order of the start: the radio context is
// attached first, the audio services follow, and the refusal takes effect last.
TEST_F(DecoderTest, ReadyEventBuildsTheServicesTheCapabilityAsksFor)
{
    struct Case
    {
        const char* pacWhat;     // the case
        uint32_t un32Capability; // the module's word
        BOOLEAN bContext;        // what the radio context answers
        uint32_t un32Error;      // the error stored
        uint32_t un32State;      // the state after it
        bool bInfoRequest;       // the start channel's information was asked for
        bool bAttached;          // the decoder holds a radio context
    };
    // In the row that combines audio and refused, the start channel's information has already been
    // asked for when the refusal turns the result into DECODER_ERROR_INIT and drops the context.
    // Without a radio context the start ends earlier, with DECODER_ERROR_TUNE and no request at
    // all. With no audio capability the context is still attached.
    const Case asCases[] = {
        {"no audio services", 0, TRUE, 0, DECODER_STATE_INITIAL, false, true},
        {"audio services", DECODER_CAPABILITY_AUDIO, TRUE, 0, DECODER_STATE_INITIAL, true, true},
        {"refused", DECODER_CAPABILITY_REFUSED, TRUE, DECODER_ERROR_INIT, DECODER_STATE_ERROR, false, false},
        {"refused after the services", DECODER_CAPABILITY_AUDIO | DECODER_CAPABILITY_REFUSED, TRUE,
         DECODER_ERROR_INIT, DECODER_STATE_ERROR, true, false},
        {"no radio context", DECODER_CAPABILITY_AUDIO, FALSE, DECODER_ERROR_TUNE, DECODER_STATE_ERROR, false,
         false},
    };
    for (const Case& rCase : asCases)
    {
        SCOPED_TRACE(rCase.pacWhat);
        // The radio double outlives the cases, so its recorded requests are cleared here;
        // otherwise a request from an earlier row would count for this one.
        m_oRadio.an16InfoRequests.clear();
        m_oRadio.bContextAnswer = rCase.bContext;
        DECODER_OBJECT hDecoder = hNew();
        ASSERT_NE(hDecoder, nullptr);
        ASSERT_TRUE(bModuleReady(hDecoder, m_oModule.h(), rCase.un32Capability));
        EXPECT_EQ(DECODER_eErrorCode(hDecoder), rCase.un32Error);
        EXPECT_EQ(DECODER_eState(hDecoder), rCase.un32State);
        EXPECT_EQ(!m_oRadio.an16InfoRequests.empty(), rCase.bInfoRequest);
        if (rCase.bInfoRequest)
        {
            // Without configuration (the module has no tag) the start service is the default.
            EXPECT_EQ(m_oRadio.an16InfoRequests.front(), AUDIO_DEFAULT_SERVICE_ID);
        }
        // The attached flag is read from the record and compared as a truth value, so a row says
        // yes or no and doesn't depend on the number stored.
        vWithRecord(hDecoder, [&](DECODER_STRUCT* ps) { EXPECT_EQ(ps->un8Attached != 0, rCase.bAttached); });
        EXPECT_EQ(DECODER_hConfigTag(hDecoder), nullptr);
        // A start without error leaves the decoder in DECODER_STATE_INITIAL. It takes the line-up
        // event to reach READY, and this holds for the row without audio services too.
        if (rCase.un32Error == 0)
        {
            // The line-up completes: ready, with the state bit.
            (void)m_oCallback.un32Take();
            // The allocation hands out a payload pointer, but a line-up event needs no payload, so
            // the pointer isn't used. The callback's older bits were taken just before, which
            // makes the wait below see the state bit of this event and not one left from creation.
            void* pvPayload = nullptr;
            KRAE_EVENT_STRUCT* psEvent =
                DECODER_hAllocateEvent(hDecoder, DECODER_EVENT_TYPE_LINE_UP_COMPLETE, 0, &pvPayload);
            ASSERT_NE(psEvent, nullptr);
            ASSERT_TRUE(KRAE_bPostEvent(psEvent));
            EXPECT_TRUE(m_oCallback.bWaitBits(DECODER_EVENT_STATE));
            EXPECT_EQ(DECODER_eState(hDecoder), DECODER_STATE_READY);
        }
        vReleaseAndWait(hDecoder);
    }
}

// A playback is made when the module's decoder services are on and the ready event brings the
// audio capability; either one alone is not enough. It belongs to the decoder, outlives a stop and
// restart of the module, and ends with the decoder.
TEST_F(DecoderTest, WithDecoderServicesTheStartMakesThePlaybackOnce)
{
    struct Case
    {
        const char* pacWhat;            // the case
        BOOLEAN bServices;              // the module's decoder services
        uint32_t un32Capability;        // the module's word
        KRA_RETURN_CODE_ENUM eIndex;    // the glue's answer to the playback index
        bool bPlayback;                 // the decoder holds a playback
        KRA_RETURN_CODE_ENUM eRecorded; // the playback's command result after the start
    };
    // In the row with the refused index the decoder itself stays free of errors. The playback
    // exists all the same and keeps the refusal as its own command result, which is where a caller
    // has to look for it.
    const Case asCases[] = {
        {"services off", FALSE, DECODER_CAPABILITY_AUDIO, KRA_RETURN_CODE_SUCCESS, false,
         KRA_RETURN_CODE_SUCCESS},
        {"services on", TRUE, DECODER_CAPABILITY_AUDIO, KRA_RETURN_CODE_SUCCESS, true,
         KRA_RETURN_CODE_SUCCESS},
        {"index refused", TRUE, DECODER_CAPABILITY_AUDIO, PLAYBACK_RESULT_REFUSED, true,
         PLAYBACK_RESULT_REFUSED},
        {"services on, no audio services", TRUE, 0, KRA_RETURN_CODE_SUCCESS, false, KRA_RETURN_CODE_SUCCESS},
    };
    for (const Case& rCase : asCases)
    {
        SCOPED_TRACE(rCase.pacWhat);
        m_oModule.bOptionA = rCase.bServices;
        m_oRadio.ePlaybackIndexAnswer = rCase.eIndex;
        DECODER_OBJECT hDecoder = hNew();
        ASSERT_NE(hDecoder, nullptr);
        ASSERT_TRUE(bModuleReady(hDecoder, m_oModule.h(), rCase.un32Capability));
        EXPECT_EQ(DECODER_eErrorCode(hDecoder), 0u);
        EXPECT_EQ(DECODER_eState(hDecoder), DECODER_STATE_INITIAL);
        const PLAYBACK_OBJECT hPlayback = DECODER_hPlayback(hDecoder);
        // Ends the test if the playback is there when it should not be, or the other way round, so
        // the checks below can go by the handle alone.
        ASSERT_EQ(hPlayback != nullptr, rCase.bPlayback);
        if (hPlayback != nullptr)
        {
            EXPECT_EQ(PLAYBACK.eCommandResult(hPlayback), rCase.eRecorded);
            // The module stops the decoder and is ready again: the playback is kept.
            m_oModule.bDecoderDoneAnswer = TRUE;
            // The double has been told to accept the decoder's request to be made ready again; a
            // refusal there would leave the decoder in an error and the second start below would
            // prove nothing.
            ASSERT_TRUE(bModuleStopped(hDecoder));
            ASSERT_TRUE(bModuleReady(hDecoder, m_oModule.h(), rCase.un32Capability));
            EXPECT_EQ(DECODER_eErrorCode(hDecoder), 0u);
            // The same handle after the second ready event means that the playback was neither
            // made anew nor doubled. Code that keeps the handle over a module restart relies on
            // this.
            EXPECT_EQ(DECODER_hPlayback(hDecoder), hPlayback);
        }
        vReleaseAndWait(hDecoder);
        if (hPlayback != nullptr)
        {
            // The handle was copied before the release, since a decoder that is gone can't be
            // asked for it. Validity can still be asked of a handle whose object has been
            // destroyed.
            EXPECT_EQ(KRAO_bValid(hPlayback), FALSE) << "the playback goes with the decoder";
        }
    }
}

// Starts three decoders over one module tag. The configuration belongs to the module's tag and
// outlives each decoder, so what the first start made, and what the test writes between the
// starts, is read by the second. The third shows a radio that refuses its commands.
TEST_F(DecoderTest, ReadyEventReadsTheStartChannelAndTheListsFromTheConfiguration)
{
    vGiveModuleATag();

    // First start: no key, so service 1 is the start channel and the key is made.
    DECODER_OBJECT hDecoder = hStarted();
    ASSERT_NE(hDecoder, nullptr);
    TAG_OBJECT hDecoderTag = DECODER_hConfigTag(hDecoder);
    ASSERT_NE(hDecoderTag, nullptr);
    TAG_OBJECT hKey = nullptr;
    // The final FALSE asks for a look-up without making the tag. A handle that isn't null
    // therefore proves that the start made the key, not this call.
    EXPECT_EQ(TAG_eGet("LastTunedServId", hDecoderTag, &hKey, nullptr, FALSE), KRA_RETURN_CODE_SUCCESS);
    EXPECT_NE(hKey, nullptr) << "the key is made";
    ASSERT_EQ(m_oRadio.an16InfoRequests.size(), 1u);
    EXPECT_EQ(m_oRadio.an16InfoRequests[0], AUDIO_DEFAULT_SERVICE_ID);
    // Empty lists are still sent, so that the module forgets older ones.
    ASSERT_EQ(m_oRadio.asLists.size(), 2u);
    // Two lists go out at every start that gets this far, the locks before the skips. The checks
    // further down index them by that order.
    EXPECT_EQ(m_oRadio.asLists[0].un32Kind, RadioDouble::RADIO_LIST_LOCKS);
    EXPECT_TRUE(m_oRadio.asLists[0].an16Ids.empty());
    EXPECT_EQ(m_oRadio.asLists[1].un32Kind, RadioDouble::RADIO_LIST_SKIPS);
    vReleaseAndWait(hDecoder);

    // Second start: the stored service, and the stored lists with their channels marked. An
    // entry without a service id, and one out of range, are passed over.
    int32_t n32Last = 42;
    // Writes through the handle found during the first start. The key hangs under the module's
    // tag, so it is still usable after that decoder has been released.
    ASSERT_EQ(TAG_eSetTagValue(hKey, TAG_TYPE_INTEGER, &n32Last, sizeof(n32Last), FALSE),
              KRA_RETURN_CODE_SUCCESS);
    TAG_OBJECT hLocked = nullptr;
    ASSERT_EQ(TAG_eGet("Locked", hDecoderTag, &hLocked, nullptr, TRUE), KRA_RETURN_CODE_SUCCESS);
    // Of the four numbers, 7 and 9 are usable. -3 is negative, and 40000 is above 32767, the
    // largest 16-bit service id; cut to 16 bits it would turn into -25536 and not into a
    // recognisable error.
    for (int32_t n32Service : {7, 9, -3, 40000})
    {
        TAG_OBJECT hEntry = nullptr;
        ASSERT_EQ(TAG_eAdd("ServiceId", hLocked, &hEntry, nullptr), KRA_RETURN_CODE_SUCCESS);
        ASSERT_EQ(TAG_eSetTagValue(hEntry, TAG_TYPE_INTEGER, &n32Service, sizeof(n32Service), FALSE),
                  KRA_RETURN_CODE_SUCCESS);
    }
    // This entry has the right name but no value, so there is no number to read from it.
    TAG_OBJECT hNoId = nullptr;
    ASSERT_EQ(TAG_eAdd("ServiceId", hLocked, &hNoId, nullptr), KRA_RETURN_CODE_SUCCESS);
    TAG_OBJECT hOther = nullptr;
    int32_t n32Other = 11;
    // Here the number would be fine but the name is wrong. If 11 turned up in the list, the start
    // would be reading children without looking at their names.
    ASSERT_EQ(TAG_eAdd("Other", hLocked, &hOther, nullptr), KRA_RETURN_CODE_SUCCESS);
    ASSERT_EQ(TAG_eSetTagValue(hOther, TAG_TYPE_INTEGER, &n32Other, sizeof(n32Other), FALSE),
              KRA_RETURN_CODE_SUCCESS);
    // Forgets what the first start sent, so that the counts below belong to the second start
    // alone.
    m_oRadio.an16InfoRequests.clear();
    m_oRadio.asLists.clear();
    hDecoder = hNew();
    ASSERT_NE(hDecoder, nullptr);
    ASSERT_TRUE(bModuleReady(hDecoder, m_oModule.h(), DECODER_CAPABILITY_AUDIO));
    EXPECT_EQ(DECODER_eErrorCode(hDecoder), 0u);
    ASSERT_EQ(m_oRadio.an16InfoRequests.size(), 1u);
    EXPECT_EQ(m_oRadio.an16InfoRequests[0], 42);
    ASSERT_EQ(m_oRadio.asLists.size(), 2u);
    // The valid entries are sent in the order in which they were stored, and the bad ones leave no
    // gap or zero behind.
    EXPECT_EQ(m_oRadio.asLists[0].an16Ids, (std::vector<int16_t>{7, 9}));
    vWithRecord(hDecoder,
                [&](DECODER_STRUCT* ps)
                {
                    // This look-up doesn't make a channel. Finding service 7 in the new decoder's
                    // cache means that the start put it there while it read the lock list.
                    const KRA_OBJECT hSeven = CCACHE_hGetChannel(ps->hCCache, 7, AUDIO_ID_NONE, FALSE);
                    ASSERT_NE(hSeven, nullptr);
                    BOOLEAN bLocked = FALSE;
                    EXPECT_EQ(CHANNEL_eIsLocked(hSeven, &bLocked), KRA_RETURN_CODE_SUCCESS);
                    EXPECT_EQ(bLocked, TRUE);
                    // The user's lock is kept as a bit of its own besides the answer of
                    // CHANNEL_eIsLocked. Both must be set at the start, since the lock and unlock
                    // slots work on that user bit.
                    EXPECT_EQ(CHANNEL_un32UserBits(hSeven) & CHANNEL_USER_LOCKED, CHANNEL_USER_LOCKED);
                    EXPECT_EQ(CHANNEL_n16ServiceId(ps->hLastChannel), 42)
                        << "the start channel is the last tuned";
                });

    // A command the module refuses fails the start.
    vReleaseAndWait(hDecoder);
    // From here the radio double refuses commands. The event is still handled, but the start ends
    // with DECODER_ERROR_INIT and doesn't carry on with a module that holds only part of the
    // settings.
    m_oRadio.bAnswer = FALSE;
    hDecoder = hNew();
    ASSERT_NE(hDecoder, nullptr);
    ASSERT_TRUE(bModuleReady(hDecoder, m_oModule.h(), DECODER_CAPABILITY_AUDIO));
    EXPECT_EQ(DECODER_eErrorCode(hDecoder), DECODER_ERROR_INIT);
    EXPECT_EQ(DECODER_eState(hDecoder), DECODER_STATE_ERROR);
}

// An edit does three things: it changes the channel's user bit, it changes the list in the
// configuration, and it posts an event on which the task sends the whole list. While such an event
// is waiting, further edits of that list post no other, because the task reads the list when it
// runs and picks them up as well.
TEST_F(DecoderTest, LockAndSkipEditTheListsAndPostOneResendWhileItIsPending)
{
    vGiveModuleATag();
    DECODER_OBJECT hDecoder = hStarted();
    ASSERT_NE(hDecoder, nullptr);
    vWithRecord(
        hDecoder,
        [&](DECODER_STRUCT* ps)
        {
            // Gives the channels the ids 100, 101, 120 and 121. Services 0 and 1 are included
            // because they are the fallback channels, to which special rules apply.
            for (int16_t n16Service : {0, 1, 20, 21})
            {
                ASSERT_NE(CCACHE_hAddChannel(ps->hCCache, n16Service, static_cast<int16_t>(100 + n16Service)),
                          nullptr);
            }
        });
    // Drops the two lists sent by the start, so that the counts below cover the edits alone.
    m_oRadio.asLists.clear();

    struct Edit
    {
        const char* pacWhat;                        // the case
        BOOLEAN (*tnEdit)(DECODER_OBJECT, int16_t); // the slot
        int16_t n16ChannelId;                       // its channel
        BOOLEAN bExpected;                          // its answer
    };
    // The two fallback services can't be locked, since a decoder has to have something left to
    // tune to. The last row is no refusal: the default service may be skipped, and the skip list
    // this causes is the first one found below.
    const Edit asRefused[] = {
        {"lock of no channel", DECODER_eLockChannel, AUDIO_ID_NONE, FALSE},
        {"lock of the default service", DECODER_eLockChannel, 101, FALSE},
        {"lock of the second fallback", DECODER_eLockChannel, 100, FALSE},
        {"lock of a channel not in the cache", DECODER_eLockChannel, 999, FALSE},
        {"unlock of a channel not in the cache", DECODER_eUnlockChannel, 999, FALSE},
        {"skip of the default service", DECODER_eSkipChannel, 101, TRUE},
    };
    for (const Edit& rEdit : asRefused)
    {
        EXPECT_EQ(rEdit.tnEdit(hDecoder, rEdit.n16ChannelId), rEdit.bExpected) << rEdit.pacWhat;
    }
    EXPECT_EQ(DECODER_eLockChannel(m_oModule.h(), 120), FALSE) << "no decoder";

    // Two locks before the task runs: one resend, with both in channel-id order.
    vWithRecord(hDecoder,
                [&](DECODER_STRUCT*)
                {
                    // The three edits are made inside one vWithRecord call, before the task can
                    // handle the resend posted by the first. The higher channel goes first so that
                    // sorting can be seen, and the repeated lock of 120 must be accepted without
                    // adding a second entry.
                    EXPECT_EQ(DECODER_eLockChannel(hDecoder, 121), TRUE);
                    EXPECT_EQ(DECODER_eLockChannel(hDecoder, 120), TRUE);
                    EXPECT_EQ(DECODER_eLockChannel(hDecoder, 120), TRUE) << "already locked and pending";
                });
    ASSERT_TRUE(bSync(hDecoder));
    ASSERT_EQ(m_oRadio.asLists.size(), 2u) << "the skip list of the default service, then one lock list";
    EXPECT_EQ(m_oRadio.asLists[0].un32Kind, RadioDouble::RADIO_LIST_SKIPS);
    // This list comes from the skip of channel 101 in the table above. The radio is given service
    // ids and not channel ids, hence 1.
    EXPECT_EQ(m_oRadio.asLists[0].an16Ids, (std::vector<int16_t>{1}));
    EXPECT_EQ(m_oRadio.asLists[1].un32Kind, RadioDouble::RADIO_LIST_LOCKS);
    EXPECT_EQ(m_oRadio.asLists[1].an16Ids, (std::vector<int16_t>{20, 21}));
    BOOLEAN bLocked = FALSE;
    EXPECT_EQ(DECODER_eIsChannelLocked(hDecoder, 120, &bLocked), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(bLocked, TRUE);

    // The entries are in the configuration, one per channel.
    auto tnEntries = [&](const char* pacList)
    {
        std::vector<int32_t> an32Ids;
        TAG_OBJECT hList = nullptr;
        EXPECT_EQ(TAG_eGet(pacList, DECODER_hConfigTag(hDecoder), &hList, nullptr, FALSE),
                  KRA_RETURN_CODE_SUCCESS);
        TAG_OBJECT hChild = nullptr;
        EXPECT_EQ(TAG_eFirstChild(hList, &hChild), KRA_RETURN_CODE_SUCCESS);
        // The same variable is passed as input and output, and the walk ends when the call leaves
        // it null after the last sibling.
        for (; hChild != nullptr; (void)TAG_eNextSibling(hChild, &hChild))
        {
            int32_t n32Value = 0;
            // The getter takes the address of a pointer to the value. That pointer aims at the
            // local integer, so the number read is found there afterwards.
            int32_t* pn32Value = &n32Value;
            EXPECT_STREQ(STRING_pacCStr(TAG_hName(hChild)), "ServiceId");
            EXPECT_EQ(TAG_eGetTagValue(hChild, TAG_TYPE_INTEGER, &pn32Value, nullptr),
                      KRA_RETURN_CODE_SUCCESS);
            an32Ids.push_back(n32Value);
        }
        return an32Ids;
    };
    // The configuration keeps the order of the edits, 21 before 20, while the radio got 20 before
    // 21. Channel 120 was locked twice but stored once.
    EXPECT_EQ(tnEntries("Locked"), (std::vector<int32_t>{21, 20}));
    EXPECT_EQ(tnEntries("Skipped"), (std::vector<int32_t>{1}));

    // An unlock takes its entry away and sends the rest.
    m_oRadio.asLists.clear();
    // Taking away 121 leaves 20 in the lock list, and unskipping 101 leaves nothing in the other.
    // Both lists are sent, in the order in which they were changed.
    EXPECT_EQ(DECODER_eUnlockChannel(hDecoder, 121), TRUE);
    EXPECT_EQ(DECODER_eUnskipChannel(hDecoder, 101), TRUE);
    ASSERT_TRUE(bSync(hDecoder));
    ASSERT_EQ(m_oRadio.asLists.size(), 2u);
    EXPECT_EQ(m_oRadio.asLists[0].an16Ids, (std::vector<int16_t>{20}));
    EXPECT_TRUE(m_oRadio.asLists[1].an16Ids.empty()) << "an empty skip list is still sent";
    EXPECT_EQ(tnEntries("Locked"), (std::vector<int32_t>{20}));
    EXPECT_TRUE(tnEntries("Skipped").empty());

    // A refused send is not repeated, and the list is no longer pending.
    m_oRadio.asLists.clear();
    m_oRadio.bAnswer = FALSE;
    // The slot answers TRUE although the radio will refuse: its answer covers the bit, the stored
    // entry and the posted event, not the sending, which happens later on the task.
    EXPECT_EQ(DECODER_eLockChannel(hDecoder, 121), TRUE);
    ASSERT_TRUE(bSync(hDecoder));
    EXPECT_EQ(m_oRadio.asLists.size(), 1u);
    // The pending mark has to go even after a refusal. If it stayed, later edits would take the
    // resend for posted already and the module would not hear of them.
    vWithRecord(hDecoder, [&](DECODER_STRUCT* ps) { EXPECT_EQ(ps->un32ListsPending, 0u); });
}

// This module has no tag, so an edit has nowhere to store its entry. The channel's bit changes
// even so, but the slot answers FALSE and posts no resend. A caller must not read that FALSE as a
// sign that nothing happened.
TEST_F(DecoderTest, WithoutConfigurationALockChangesTheBitButReportsFalse)
{
    DECODER_OBJECT hDecoder = hNew();
    ASSERT_NE(hDecoder, nullptr);
    KRA_OBJECT hChannel = nullptr;
    vWithRecord(hDecoder, [&](DECODER_STRUCT* ps) { hChannel = CCACHE_hAddChannel(ps->hCCache, 20, 120); });
    ASSERT_NE(hChannel, nullptr);
    m_oRadio.asLists.clear();
    EXPECT_EQ(DECODER_eLockChannel(hDecoder, 120), FALSE);
    EXPECT_EQ(DECODER_eSkipChannel(hDecoder, 120), FALSE);
    ASSERT_TRUE(bSync(hDecoder));
    // Both bits are set in spite of the two FALSE answers, and the unlock further down clears its
    // own bit and leaves the skip in place.
    EXPECT_EQ(CHANNEL_un32UserBits(hChannel), CHANNEL_USER_LOCKED | CHANNEL_USER_SKIPPED);
    EXPECT_TRUE(m_oRadio.asLists.empty()) << "no event 23";
    EXPECT_EQ(DECODER_eUnlockChannel(hDecoder, 120), FALSE);
    EXPECT_EQ(CHANNEL_un32UserBits(hChannel), CHANNEL_USER_SKIPPED);
}

// Makes three calls in a row and waits once, so it also shows that the task sends them in the
// order in which they were made. The slots' success means that the request was accepted for the
// task.
TEST_F(DecoderTest, AudioControlIsSentOnTheDecodersTask)
{
    DECODER_OBJECT hDecoder = hNew();
    ASSERT_NE(hDecoder, nullptr);
    EXPECT_EQ(DECODER_eAudioControl(hDecoder, 1500, -12, 1), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(DECODER_eAudioControlHold(hDecoder, -20), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(DECODER_eAudioControlCancel(hDecoder), KRA_RETURN_CODE_SUCCESS);
    ASSERT_TRUE(bSync(hDecoder));
    struct Sent
    {
        uint32_t un32DurationMs; // duration
        int32_t n32GainDb;       // gain
        uint32_t un32Mode;       // mode
        BOOLEAN bHold;           // hold flag
    };
    // The plain control passes its three values through unchanged. The hold keeps just the gain
    // and adds its own mode and the hold flag, while the cancel sends zeros throughout.
    const Sent asExpected[] = {{1500, -12, 1, FALSE}, {0, -20, 2, TRUE}, {0, 0, 0, FALSE}};
    // Stops before the loop if a command is missing, since the loop indexes three entries.
    ASSERT_EQ(m_oRadio.asAudio.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(m_oRadio.asAudio[i].un32DurationMs, asExpected[i].un32DurationMs) << i;
        EXPECT_EQ(m_oRadio.asAudio[i].n32GainDb, asExpected[i].n32GainDb) << i;
        EXPECT_EQ(m_oRadio.asAudio[i].un32Mode, asExpected[i].un32Mode) << i;
        EXPECT_EQ(m_oRadio.asAudio[i].bHold, asExpected[i].bHold) << i;
    }
    EXPECT_EQ(DECODER_eAudioControl(m_oModule.h(), 0, 0, 0), KRA_RETURN_CODE_ERROR) << "no decoder";
    // The function table must lead to the same function as the direct name, or callers that use
    // the table would get something else from what is tested here.
    EXPECT_EQ(DECODER.eAudioControlHold, DECODER_eAudioControlHold);
}

// ---------------------------------------------------------------------------------------------
// States
// ---------------------------------------------------------------------------------------------

TEST_F(DecoderTest, RequestedTransitionsFollowTheTable)
{
    // Tries each pair of states by forcing the first into the record and requesting the second.
    // The rows show two special cases: STOPPED accepts no change, and ERROR can be left for
    // INITIAL or STOPPED but not for UPDATING or READY, so an error isn't hidden by a late
    // progress or line-up report.
    DECODER_OBJECT hDecoder = hNew();
    ASSERT_NE(hDecoder, nullptr);
    constexpr uint32_t S0 = DECODER_STATE_INITIAL, S1 = DECODER_STATE_UPDATING, S2 = DECODER_STATE_READY,
                       S3 = DECODER_STATE_STOPPED, S4 = DECODER_STATE_ERROR;
    // [from][to]: the state after the request (re-initialising gives 0).
    constexpr uint32_t aaun32Table[5][5] = {
        {S0, S1, S2, S3, S4}, {S0, S1, S2, S3, S4}, {S0, S1, S2, S3, S4},
        {S3, S3, S3, S3, S3}, {S0, S4, S4, S3, S4},
    };
    // The loop numbers serve both as states and as table indexes, so the table is right as long as
    // the five states keep the values 0 to 4 in the order of S0 to S4.
    for (uint32_t un32From = 0; un32From < 5; ++un32From)
    {
        for (uint32_t un32To = 0; un32To < 5; ++un32To)
        {
            vWithRecord(hDecoder,
                        [&](DECODER_STRUCT* ps)
                        {
                            ps->un32State = un32From;
                            // 40 stands for an update under way and 100 for none, which keeps the
                            // forced record consistent with its state. It also lets the checks
                            // below tell an update that was completed from one that was left
                            // alone.
                            ps->un8Progress = un32From == S1 ? 40 : 100;
                            DECODER_vRequestState(hDecoder, ps, un32To);
                            EXPECT_EQ(ps->un32State, aaun32Table[un32From][un32To])
                                << "from " << un32From << " to " << un32To;
                            // Leaving an update completes it.
                            if (un32From == S1 && un32To != S1)
                            {
                                EXPECT_EQ(ps->un8Progress, 100) << "to " << un32To;
                            }
                            if (un32From == S1 && un32To == S1)
                            {
                                // Asking for UPDATING during an update is no new start: the
                                // progress reached so far stays.
                                EXPECT_EQ(ps->un8Progress, 40);
                            }
                            // A stopped decoder would be torn down after the next event.
                            ps->un32State = S0;
                        });
            // Going back to INITIAL posts an event. It is handled before the next pair is forced,
            // or it would run against a state it wasn't meant for.
            ASSERT_TRUE(bSync(hDecoder)) << "the re-initialisation's event 1 is handled";
        }
    }

    // Error entry: the code is kept; a stopped decoder stays stopped.
    for (uint32_t un32Code : {2u, 3u, 4u, 5u, 6u, 8u, 9u, 10u, 11u})
    {
        // ERROR is left out as a starting state here because entering it is what is being tested.
        // STOPPED is included, since it must hold even against an error.
        for (uint32_t un32From : {S0, S1, S2, S3})
        {
            vWithRecord(hDecoder,
                        [&](DECODER_STRUCT* ps)
                        {
                            ps->un32State = un32From;
                            DECODER_vError(hDecoder, ps, un32Code);
                            // The code is stored in a stopped decoder too, although its state
                            // doesn't move. A reader can therefore find an error code without the
                            // ERROR state.
                            EXPECT_EQ(ps->un32ErrorCode, un32Code);
                            EXPECT_EQ(ps->un32State, un32From == S3 ? S3 : S4)
                                << un32Code << " from " << un32From;
                            ps->un32State = S0;
                        });
        }
    }
    vWithRecord(hDecoder, [&](DECODER_STRUCT* ps) { ps->un32State = S0; });
}

// Takes one decoder through a stop that the module accepts, a stop whose request for readiness is
// refused, and a failure reported by the module. Each of the last two leaves its own error code.
TEST_F(DecoderTest, ModuleFailureAndStopReachTheDecoder)
{
    DECODER_OBJECT hDecoder = hNew();
    ASSERT_NE(hDecoder, nullptr);
    // Capability 0 is enough here: it attaches the radio context without starting the audio
    // services, so the stop has something to undo.
    ASSERT_TRUE(bModuleReady(hDecoder, m_oModule.h(), 0));
    // The module may send only certain event types through this call. Another type is refused when
    // it is posted and doesn't reach the task.
    EXPECT_FALSE(DECODER_bModuleEvent(hDecoder, DECODER_EVENT_TYPE_NOTIFY)) << "not a module event";

    // The module stops: the decoder starts again and asks the module for its readiness.
    m_oModule.bDecoderDoneAnswer = TRUE;
    ASSERT_TRUE(bModuleStopped(hDecoder));
    {
        const std::lock_guard<std::mutex> oGuard(m_oModule.oMutex);
        // The decoder has to report itself done once per stop. A second report would ask the
        // module for two ready events.
        ASSERT_EQ(m_oModule.ahDecodersDone.size(), 1u);
        EXPECT_EQ(m_oModule.ahDecodersDone[0], hDecoder);
        ASSERT_FALSE(m_oModule.asChildReleases.empty()) << "the ready event is acknowledged";
        EXPECT_EQ(m_oModule.asChildReleases.back().pvModule, m_oModule.h());
    }
    vWithRecord(hDecoder,
                [&](DECODER_STRUCT* ps)
                {
                    // The context is detached and the stop flag taken back, so the next ready
                    // event finds a decoder that can start from the beginning.
                    EXPECT_EQ(ps->un8Attached, 0);
                    EXPECT_EQ(ps->un8Flags & DECODER_FLAG_MODULE_STOPPED, 0);
                });
    EXPECT_EQ(DECODER_eState(hDecoder), DECODER_STATE_INITIAL);

    // A refused request for readiness is error 4.
    ASSERT_TRUE(bModuleReady(hDecoder, m_oModule.h(), 0));
    m_oModule.bDecoderDoneAnswer = FALSE;
    // The decoder had to be made ready again first, so that this second stop meets a started
    // decoder. The refusal is then the one thing that differs from the stop above.
    ASSERT_TRUE(bModuleStopped(hDecoder));
    EXPECT_EQ(DECODER_eErrorCode(hDecoder), DECODER_ERROR_READY_AGAIN);

    // The module's failure is stored as code 9.
    ASSERT_TRUE(DECODER_bModuleEvent(hDecoder, DECODER_EVENT_TYPE_ERROR));
    ASSERT_TRUE(bSync(hDecoder));
    // The decoder was in an error before this event, and the newer code replaces the older one.
    // The stored code is thus the latest error and not the first.
    EXPECT_EQ(DECODER_eErrorCode(hDecoder), DECODER_ERROR_MODULE);
    EXPECT_EQ(DECODER_eState(hDecoder), DECODER_STATE_ERROR);
}

// ---------------------------------------------------------------------------------------------
// Masks and the minute ticker
// ---------------------------------------------------------------------------------------------

TEST_F(DecoderTest, MaskChangesFollowTheCombinedMaskAndSwitchTheStatusMonitorOnItsTransitions)
{
    struct Combined
    {
        uint32_t un32Old, un32Mask, un32Operation, un32Expected; // old mask, change, operation, result
    };
    // Starting from 0x11, setting 0x400 replaces the mask and adding it gives 0x411. Removing 0x10
    // from 0x411 leaves 0x401. The unknown operation 3 leaves the old mask as it is; the slot
    // below refuses that same number before it does anything.
    for (const Combined& r :
         {Combined{0x11, 0x400, DECODER_MASK_SET, 0x400}, Combined{0x11, 0x400, DECODER_MASK_ADD, 0x411},
          Combined{0x411, 0x10, DECODER_MASK_REMOVE, 0x401}, Combined{0x411, 0x10, 3, 0x411}})
    {
        EXPECT_EQ(DECODER_un32CombinedMask(r.un32Old, r.un32Mask, r.un32Operation), r.un32Expected);
    }

    // The engineering bit is left out at creation, so that adding it later is a real change from
    // off to on.
    DECODER_OBJECT hDecoder = hNew("Audio", kAllBits & ~DECODER_EVENT_ENGINEERING);
    ASSERT_NE(hDecoder, nullptr);
    EXPECT_EQ(DECODER_eModifyRegisteredEventMask(hDecoder, kAllBits, 3), KRA_RETURN_CODE_INVALID_INPUT);
    EXPECT_EQ(DECODER_eModifyRegisteredEventMask(m_oModule.h(), kAllBits, DECODER_MASK_SET),
              KRA_RETURN_CODE_ERROR);

    // The module's refusal is the answer, and nothing is posted.
    m_oModule.eMonitorAnswer = KRA_RETURN_CODE_NOT_AVAILABLE;
    // The module is asked for its monitor during the call itself, before the new mask is posted.
    // That is how its refusal can be the slot's answer, and why the registered mask stays without
    // the bit.
    EXPECT_EQ(DECODER_eModifyRegisteredEventMask(hDecoder, DECODER_EVENT_ENGINEERING, DECODER_MASK_ADD),
              KRA_RETURN_CODE_NOT_AVAILABLE);
    ASSERT_TRUE(bSync(hDecoder));
    vWithRecord(hDecoder, [&](DECODER_STRUCT* ps)
                { EXPECT_EQ(ps->un32RegisteredMask & DECODER_EVENT_ENGINEERING, 0u); });

    m_oModule.eMonitorAnswer = KRA_RETURN_CODE_SUCCESS;
    // One row holds a mask change, the monitor requests it must cause and the mask that must
    // result. The rows run on one decoder and build on each other, so their order matters.
    struct Step
    {
        uint32_t un32Mask, un32Operation; // the change
        std::vector<uint32_t> aun32Modes; // the monitor requests it makes
        uint32_t un32Registered;          // the registered copy after it
    };
    // Leaves the minute bit out as well, so the first step also takes the decoder out of the
    // minute tick and no ticker runs during the steps.
    const uint32_t un32Base = kAllBits & ~DECODER_EVENT_ENGINEERING & ~DECODER_EVENT_MINUTE_TICK;
    // The module hears of a change when the engineering bit of the combined mask flips. The first
    // add sends 1 and the first remove sends 2. Setting a mask that has the bit already, adding
    // another bit, or removing the bit a second time sends nothing.
    const Step asSteps[] = {
        {un32Base, DECODER_MASK_SET, {}, un32Base},
        {DECODER_EVENT_ENGINEERING, DECODER_MASK_ADD, {1}, un32Base | DECODER_EVENT_ENGINEERING},
        {un32Base | DECODER_EVENT_ENGINEERING, DECODER_MASK_SET, {}, un32Base | DECODER_EVENT_ENGINEERING},
        {DECODER_EVENT_STATE, DECODER_MASK_ADD, {}, un32Base | DECODER_EVENT_ENGINEERING},
        {DECODER_EVENT_ENGINEERING, DECODER_MASK_REMOVE, {2}, un32Base},
        {DECODER_EVENT_ENGINEERING, DECODER_MASK_REMOVE, {}, un32Base},
    };
    for (const Step& rStep : asSteps)
    {
        {
            // The guard ends with its block, before the slot is called, so the double's mutex is
            // free again while the change is carried out.
            const std::lock_guard<std::mutex> oGuard(m_oModule.oMutex);
            m_oModule.aun32MonitorModes.clear();
        }
        EXPECT_EQ(DECODER_eModifyRegisteredEventMask(hDecoder, rStep.un32Mask, rStep.un32Operation),
                  KRA_RETURN_CODE_SUCCESS);
        ASSERT_TRUE(bSync(hDecoder));
        {
            const std::lock_guard<std::mutex> oGuard(m_oModule.oMutex);
            EXPECT_EQ(m_oModule.aun32MonitorModes, rStep.aun32Modes) << std::hex << rStep.un32Mask;
        }
        // The registered copy is written by the task and not by the slot, so it is read after the
        // bSync above.
        vWithRecord(hDecoder,
                    [&](DECODER_STRUCT* ps) { EXPECT_EQ(ps->un32RegisteredMask, rStep.un32Registered); });
    }
}

// First checks the calculation of the first expiry alone, then a ticker that is started, restarted
// by a time change and stopped. The ticker lives as long as the minute bit is in the mask.
TEST_F(DecoderTest, MinuteTickerStartsOnTheNextWholeMinute)
{
    struct First
    {
        uint32_t un32Seconds, un32Ms; // seconds past the minute, first expiry
    };
    // The rows fit (59 - seconds) * 1000 between 1 and 59: 30 gives 29000, 1 gives 58000 and 59
    // gives 0. Second 0 gives 0, so a minute that has just begun is ticked at once. 60, which a
    // clock can show in a leap second, must not make the result negative or wrap.
    for (const First& r : {First{30, 29000}, First{0, 0}, First{1, 58000}, First{59, 0}, First{60, 0}})
    {
        EXPECT_EQ(DECODER_un32FirstTickMs(r.un32Seconds), r.un32Ms) << r.un32Seconds;
    }

    DECODER_OBJECT hDecoder = hNew();
    ASSERT_NE(hDecoder, nullptr);
    // 12:00:30: the first tick after 29 s, then every minute.
    constexpr uint32_t kNoonAndHalfAMinute = 1767268800u + 30u; // 2026-01-01 12:00:30 UTC
    // The time is set before the bit is added, because the first expiry is worked out from the
    // clock at the moment the ticker starts.
    ASSERT_EQ(OSAL_eTimeSet(kNoonAndHalfAMinute), OSAL_SUCCESS);
    ASSERT_EQ(DECODER_eModifyRegisteredEventMask(hDecoder, DECODER_EVENT_MINUTE_TICK, DECODER_MASK_ADD),
              KRA_RETURN_CODE_SUCCESS);
    ASSERT_TRUE(bSync(hDecoder));
    vWithRecord(hDecoder,
                [&](DECODER_STRUCT* ps)
                {
                    ASSERT_NE(ps->hMinuteTicker, OSAL_INVALID_OBJECT_HDL);
                    uint32_t un32Remaining = 0;
                    EXPECT_EQ(OSAL_eTimerRemainingTime(ps->hMinuteTicker, &un32Remaining), OSAL_SUCCESS);
                    // The timer runs while the test looks at it, so the remaining time can't be
                    // compared exactly. 29000 is the most it can be, and the lower limit leaves
                    // nine seconds for a slow machine.
                    EXPECT_LE(un32Remaining, 29000u);
                    EXPECT_GT(un32Remaining, 20000u);
                    OSAL_TIMER_INFO_STRUCT sInfo = {};
                    EXPECT_EQ(OSAL_eTimerGetInfo(ps->hMinuteTicker, &sInfo), OSAL_SUCCESS);
                    EXPECT_EQ(sInfo.un32Period, 60000u);
                    // The ticker needs word of clock changes, since the expiry worked out at the
                    // start is wrong once the time has been moved. The next step depends on this
                    // registration.
                    EXPECT_NE(ps->hTimeChange, nullptr);
                });

    // 12:00:00: the time change restarts it, and the tick comes at once.
    (void)m_oCallback.un32Take();
    // With the seconds at 0 the first expiry is 0 ms, so the tick must arrive without a minute's
    // wait. If the old timer ran on, it would still have most of its 29 seconds to go.
    ASSERT_EQ(OSAL_eTimeSet(1767268800u), OSAL_SUCCESS);
    EXPECT_TRUE(m_oCallback.bWaitBits(DECODER_EVENT_MINUTE_TICK));

    // Leaving the mask stops it.
    ASSERT_EQ(DECODER_eModifyRegisteredEventMask(hDecoder, DECODER_EVENT_MINUTE_TICK, DECODER_MASK_REMOVE),
              KRA_RETURN_CODE_SUCCESS);
    ASSERT_TRUE(bSync(hDecoder));
    vWithRecord(hDecoder,
                [&](DECODER_STRUCT* ps)
                {
                    // The timer and the time-change registration go together. A registration left
                    // behind would react to the next clock change and start a ticker that nobody
                    // asked for.
                    EXPECT_EQ(ps->hMinuteTicker, OSAL_INVALID_OBJECT_HDL);
                    EXPECT_EQ(ps->hTimeChange, nullptr);
                });
}

// ---------------------------------------------------------------------------------------------
// Release
// ---------------------------------------------------------------------------------------------

TEST_F(DecoderTest, ReleaseWaitsForEveryHoldAndTearsDownOnce)
{
    m_oModule.bDetachOnRemove = true;
    struct Case
    {
        const char* pacWhat; // the case
        uint16_t un16Holds;  // holds before the application's release
        bool bStrayFirst;    // a data-service release comes before any subscription
    };
    // A decoder goes when its release has been asked for and its last hold is given back. With one
    // hold the application's release is enough. With two, that release leaves one, and the data
    // services' release takes the last. The third row gives back a hold of the data services that
    // they hadn't taken.
    for (const Case& rCase : {Case{"one hold", 1, false}, Case{"the manager's hold too", 2, false},
                              Case{"a stray manager release", 1, true}})
    {
        SCOPED_TRACE(rCase.pacWhat);
        DECODER_OBJECT hDecoder = hNew();
        ASSERT_NE(hDecoder, nullptr);
        if (rCase.bStrayFirst)
        {
            // Nobody has asked for the release yet. The count falls to none, but the decoder must
            // live on, since a hold given back is not a request to go.
            ASSERT_TRUE(DECODER_bPostRelease(hDecoder, DECODER_RELEASE_DATA_SERVICES));
            ASSERT_TRUE(bSync(hDecoder));
            vWithRecord(hDecoder,
                        [&](DECODER_STRUCT* ps)
                        {
                            EXPECT_EQ(ps->un16Holds, 0) << "never below none";
                            EXPECT_EQ(ps->un8Flags & DECODER_FLAG_RELEASING, 0) << "it asks for no release";
                            // Puts the hold back that the stray release used up, so that the rest
                            // of the case runs like the one with a single hold.
                            ps->un16Holds = 1;
                        });
            EXPECT_EQ(KRAO_bValid(hDecoder), TRUE);
        }
        vWithRecord(hDecoder,
                    [&](DECODER_STRUCT* ps)
                    {
                        // Hold count and subscription mark are forced together. A second hold
                        // stands for a subscribed decoder, and the mark is what makes the
                        // application's release try to unsubscribe.
                        ps->un16Holds = rCase.un16Holds;
                        ps->un8DataSubscribed = rCase.un16Holds > 1 ? 1 : 0;
                    });
        DECODER_vRelease(hDecoder);
        if (rCase.un16Holds > 1)
        {
            ASSERT_TRUE(bSync(hDecoder));
            EXPECT_EQ(KRAO_bValid(hDecoder), TRUE) << "the manager still holds it";
            // No manager runs here, so the unsubscription itself fails (error 2).
            EXPECT_EQ(DECODER_eErrorCode(hDecoder), DECODER_ERROR_POST);
            DECODER_vRelease(hDecoder); // a second application release changes nothing
            ASSERT_TRUE(bSync(hDecoder));
            EXPECT_EQ(KRAO_bValid(hDecoder), TRUE);
            // This is the release that the data-service manager would post. It removes the last
            // hold, and because the application has asked already, the teardown follows.
            ASSERT_TRUE(DECODER_bPostRelease(hDecoder, DECODER_RELEASE_DATA_SERVICES));
        }
        // The application is still told of the state change on the way out, before the handle
        // stops being valid.
        EXPECT_TRUE(m_oCallback.bWaitBits(DECODER_EVENT_STATE));
        EXPECT_TRUE(bGone(hDecoder));
        {
            const std::lock_guard<std::mutex> oGuard(m_oModule.oMutex);
            EXPECT_TRUE(m_oModule.ahDecoders.empty()) << "it left the module's list";
        }
        // The stale handle now gets the answer of a foreign one, so a getter called too late is
        // harmless to the caller.
        EXPECT_EQ(DECODER_eState(hDecoder), DECODER_STATE_UNKNOWN);
        // This test released the decoder by itself, without vReleaseAndWait, so the fixture's list
        // is emptied by hand and doesn't keep a handle that is gone.
        m_ahDecoders.clear();
    }
}

// The manager's hold with the real data-service manager: the start subscribes the decoder, the
// application's release unsubscribes it, and only the manager giving it back (its own release on
// the decoder's task) lets the decoder go.
TEST_F(DecoderTest, TheDataServiceManagerHoldsTheDecoderUntilItGivesItBack)
{
    // Empties the peer table before the manager starts, so that the entry checked below must have
    // been filled in by the decoder. The same call at the end leaves nothing for later tests.
    DATA_vSetPeers(nullptr);
    KRAE_OBJECT hHandler = nullptr;
    KRA_OBJECT hDevice = nullptr;
    // The manager has to run before the decoder starts, because the decoder subscribes during its
    // start.
    DATA_ROOT_STRUCT* psRoot = DATA_hInitialize(&hHandler, &hDevice);
    ASSERT_NE(psRoot, nullptr);
    DECODER_OBJECT hDecoder = hStarted();
    ASSERT_NE(hDecoder, nullptr);
    // The subscription passes through more than one task, so the test polls for it and doesn't
    // rely on a single bSync. The two holds are the application's and the manager's.
    EXPECT_TRUE(kernel_test::bWaitFor(
        [&]
        {
            bool bHeld = false;
            vWithRecord(hDecoder, [&](DECODER_STRUCT* ps)
                        { bHeld = ps->un8DataSubscribed == 1 && ps->un16Holds == 2; });
            return bHeld;
        }))
        << "subscribed, with the manager's hold";
    EXPECT_NE(DATA_psPeers()->bDecoderPostRelease, nullptr) << "the decoder joined the manager";

    // No release is posted by hand here. The wait can end only when the manager has answered the
    // unsubscription by giving its hold back.
    vReleaseAndWait(hDecoder);
    EXPECT_EQ(DECODER_eErrorCode(hDecoder), 1u) << "gone, so a foreign handle's answer";
    {
        const std::lock_guard<std::mutex> oGuard(m_oModule.oMutex);
        EXPECT_TRUE(m_oModule.ahDecoders.empty());
    }
    // The manager is closed after the decoder has gone, as it had a hold on it until then. The
    // closing is finished by another task, hence the wait for the root handle to become invalid
    // before the peers are cleared.
    DATA_vUninitialize(psRoot);
    EXPECT_TRUE(kernel_test::bWaitFor([&] { return KRAO_bValid(psRoot) == FALSE; }));
    DATA_vSetPeers(nullptr);
}

// ---------------------------------------------------------------------------------------------
// Tuning
// ---------------------------------------------------------------------------------------------

// A started decoder with channels of the services 0, 1, 20, 21 and 22 (channel id 100 + service).
class DecoderTuneTest : public DecoderTest
{
  protected:
    // Starts a decoder, gives its cache five channels and forgets the selects and commands
    // recorded so far, so that a test sees just its own. The recorded lists and information
    // requests are kept on purpose: tests that look at what the start sent need them, and others
    // clear them themselves. Returns null if the start fails.
    DECODER_OBJECT hWithChannels()
    {
        DECODER_OBJECT hDecoder = hStarted();
        if (hDecoder == nullptr)
        {
            return nullptr;
        }
        vWithRecord(hDecoder,
                    [&](DECODER_STRUCT* ps)
                    {
                        // The start made the default service's channel already.
                        for (int16_t n16Service : {0, 1, 20, 21, 22})
                        {
                            // Finds the service's channel or makes it, so the one made by the
                            // start is used again and not doubled. The local name hides the
                            // fixture's hNew inside this lambda.
                            const KRA_OBJECT hNew =
                                CCACHE_hGetChannel(ps->hCCache, n16Service, AUDIO_ID_NONE, TRUE);
                            ASSERT_NE(hNew, nullptr);
                            // The new id is given through the cache and not on the channel itself,
                            // so that later look-ups by channel id, such as 120 for service 20,
                            // find the channel.
                            ASSERT_TRUE(CCACHE_bRekeyChannel(ps->hCCache, hNew,
                                                             static_cast<int16_t>(100 + n16Service)));
                        }
                    });
        m_oRadio.asSelects.clear();
        m_oRadio.an16Selects.clear();
        m_oRadio.asCommands.clear();
        return hDecoder;
    }
    // Looks a channel up by service id without making it, and answers null if it isn't there. The
    // handle is used after vWithRecord has returned, so it is good only while the decoder and its
    // cache exist.
    KRA_OBJECT hChannel(DECODER_OBJECT hDecoder, int16_t n16ServiceId)
    {
        KRA_OBJECT hFound = nullptr;
        vWithRecord(hDecoder, [&](DECODER_STRUCT* ps)
                    { hFound = CCACHE_hGetChannel(ps->hCCache, n16ServiceId, AUDIO_ID_NONE, FALSE); });
        return hFound;
    }
};

// A direct tune has two halves. The slot checks the channel and answers at once; an accepted
// request is posted, and the task sends the select. A refused request must therefore leave the
// radio untouched, and an accepted one can still fail later.
TEST_F(DecoderTuneTest, DirectTuneChecksTheChannelAndTheTaskSelectsIt)
{
    DECODER_OBJECT hDecoder = hWithChannels();
    ASSERT_NE(hDecoder, nullptr);
    (void)CHANNEL_un8SetAttributes(hChannel(hDecoder, 20), CHANNEL_ATTRIBUTE_LOCKED);
    (void)CHANNEL_un8SetAttributes(hChannel(hDecoder, 21), CHANNEL_ATTRIBUTE_RESTRICTED);
    struct Case
    {
        const char* pacWhat;               // the case
        int16_t n16ChannelId;              // the channel asked for
        BOOLEAN bOverride;                 // the override flag
        KRA_RETURN_CODE_ENUM eResult;      // the answer
        std::vector<uint8_t> aun8Selected; // the service and override bytes the module got (empty: none)
    };
    // The override flag lets a locked and a restricted channel through, and the first three select
    // bytes then carry 1 where a plain tune has 0. The fourth stays 0 here, since it marks a mix.
    // AUDIO_ID_NONE asks for the current channel, which doesn't exist yet.
    const Case asCases[] = {
        {"unknown channel", 999, FALSE, DECODER_RESULT_NO_CHANNEL, {}},
        {"no current channel yet", AUDIO_ID_NONE, FALSE, DECODER_RESULT_NO_CHANNEL, {}},
        {"locked", 120, FALSE, DECODER_RESULT_LOCKED, {}},
        {"restricted", 121, FALSE, DECODER_RESULT_RESTRICTED, {}},
        {"locked with override", 120, TRUE, KRA_RETURN_CODE_SUCCESS, {20, 1, 1, 1, 0}},
        {"restricted with override", 121, TRUE, KRA_RETURN_CODE_SUCCESS, {21, 1, 1, 1, 0}},
        {"plain", 122, FALSE, KRA_RETURN_CODE_SUCCESS, {22, 0, 0, 0, 0}},
    };
    for (const Case& rCase : asCases)
    {
        SCOPED_TRACE(rCase.pacWhat);
        m_oRadio.asSelects.clear();
        EXPECT_EQ(DECODER_eTuneDirect(hDecoder, rCase.n16ChannelId, rCase.bOverride), rCase.eResult);
        ASSERT_TRUE(bSync(hDecoder));
        // The bSync before this check matters: without it an empty list could simply mean that the
        // task had not run yet.
        if (rCase.aun8Selected.empty())
        {
            EXPECT_TRUE(m_oRadio.asSelects.empty());
            continue;
        }
        ASSERT_EQ(m_oRadio.asSelects.size(), 1u);
        const RadioDouble::Select& r = m_oRadio.asSelects[0];
        // Puts service and select bytes into one vector for a single comparison. The cast to a
        // byte loses nothing, because the services used are 20 to 22.
        EXPECT_EQ((std::vector<uint8_t>{static_cast<uint8_t>(r.n16ServiceId), r.aun8Bytes[0], r.aun8Bytes[1],
                                        r.aun8Bytes[2], r.aun8Bytes[3]}),
                  rCase.aun8Selected);
        // SELECTED means that the module has been asked. The state becomes TUNED when the module
        // reports the channel as playing.
        EXPECT_EQ(DECODER_eTuneState(hDecoder), DECODER_TUNE_SELECTED);
    }
    EXPECT_EQ(DECODER_eTuneDirect(m_oModule.h(), 122, FALSE), KRA_RETURN_CODE_INVALID_INPUT) << "no decoder";

    // The module refuses the select: error 6.
    m_oRadio.bAnswer = FALSE;
    // The slot can't know of the refusal and answers success. The failure shows afterwards as the
    // decoder's error, which a caller has to look for separately.
    EXPECT_EQ(DECODER_eTuneDirect(hDecoder, 122, FALSE), KRA_RETURN_CODE_SUCCESS);
    ASSERT_TRUE(bSync(hDecoder));
    EXPECT_EQ(DECODER_eErrorCode(hDecoder), DECODER_ERROR_TUNE);
    EXPECT_EQ(DECODER_eState(hDecoder), DECODER_STATE_ERROR);
}

// The candidates are tried in a fixed order: the tuned channel, then service 1, then service 0.
// The first one that is neither locked nor restricted is selected, and the rest are not asked for.
TEST_F(DecoderTuneTest, FallbackTuneTakesTheFirstCandidateThatPasses)
{
    struct Case
    {
        const char* pacWhat;                 // the case
        std::vector<int16_t> an16Locked;     // services locked
        std::vector<int16_t> an16Restricted; // services restricted
        uint8_t un8RestrictOverride;         // the override the fallback runs with
        int16_t n16Expected;                 // the service selected (AUDIO_ID_NONE: none)
    };
    // The override covers restrictions but not locks. In the fourth row it lets the restricted
    // service 1 through, while the locked service 22 is still passed over. In the last row each of
    // the three is blocked in one way or the other.
    const Case asCases[] = {
        {"the tuned channel", {}, {}, 0, 22},
        {"tuned locked: the default", {22}, {}, 0, 1},
        {"default restricted: the second fallback", {22}, {1}, 0, 0},
        {"restricted passes with the override", {22}, {1}, 1, 1},
        {"none passes", {22, 0}, {1}, 0, AUDIO_ID_NONE},
    };
    for (const Case& rCase : asCases)
    {
        SCOPED_TRACE(rCase.pacWhat);
        DECODER_OBJECT hDecoder = hWithChannels();
        ASSERT_NE(hDecoder, nullptr);
        // Reporting a tuned channel only records it. It sends no select, so the one found below
        // comes from the fallback.
        ASSERT_EQ(DECODER_eUpdateTunedChannel(hDecoder, 22, FALSE), KRA_RETURN_CODE_SUCCESS);
        for (int16_t n16 : rCase.an16Locked)
        {
            (void)CHANNEL_un8SetAttributes(hChannel(hDecoder, n16), CHANNEL_ATTRIBUTE_LOCKED);
        }
        for (int16_t n16 : rCase.an16Restricted)
        {
            (void)CHANNEL_un8SetAttributes(hChannel(hDecoder, n16), CHANNEL_ATTRIBUTE_RESTRICTED);
        }
        // The answer is carried out of the lambda in a local, because the fallback needs the
        // record and must run inside vWithRecord.
        bool bTuned = false;
        vWithRecord(hDecoder, [&](DECODER_STRUCT* ps)
                    { bTuned = DECODER_bFallbackTune(hDecoder, ps, rCase.un8RestrictOverride); });
        EXPECT_EQ(bTuned, rCase.n16Expected != AUDIO_ID_NONE);
        if (rCase.n16Expected != AUDIO_ID_NONE)
        {
            EXPECT_EQ(m_oRadio.an16Selects, (std::vector<int16_t>{rCase.n16Expected}));
        }
        else
        {
            EXPECT_TRUE(m_oRadio.an16Selects.empty());
            // An update that completes without a fallback channel ends in error 6, once.
            vWithRecord(hDecoder,
                        [&](DECODER_STRUCT* ps)
                        {
                            // Forces an update under way and then asks for READY, the path on
                            // which the decoder runs the fallback by itself. With each candidate
                            // blocked it must end in an error, and the progress still has to go to
                            // 100 because the update is over.
                            ps->un32State = DECODER_STATE_UPDATING;
                            ps->un8Progress = 40;
                            DECODER_vRequestState(hDecoder, ps, DECODER_STATE_READY);
                            EXPECT_EQ(ps->un32State, DECODER_STATE_ERROR);
                            EXPECT_EQ(ps->un32ErrorCode, DECODER_ERROR_TUNE);
                            EXPECT_EQ(ps->un8Progress, 100);
                        });
            EXPECT_TRUE(m_oRadio.an16Selects.empty());
        }
        vReleaseAndWait(hDecoder);
    }

    // The last tuned channel changes while nothing is selected: it is tuned again, and only then.
    DECODER_OBJECT hDecoder = hWithChannels();
    ASSERT_NE(hDecoder, nullptr);
    // After the reports of 21 and then 22, service 22 is the tuned one and 21 the last tuned one.
    // The select expected at the end is therefore 21.
    ASSERT_EQ(DECODER_eUpdateTunedChannel(hDecoder, 21, FALSE), KRA_RETURN_CODE_SUCCESS);
    ASSERT_EQ(DECODER_eUpdateTunedChannel(hDecoder, 22, FALSE), KRA_RETURN_CODE_SUCCESS);
    vWithRecord(hDecoder,
                [&](DECODER_STRUCT* ps)
                {
                    DECODER_vRetuneLast(hDecoder, ps);
                    EXPECT_TRUE(m_oRadio.an16Selects.empty()) << "the module plays a channel";
                    // Takes away both signs that something plays: the tuned channel and the tune
                    // state. The last tuned channel stays, and the second call can now select it.
                    DECODER_vSetTunedChannel(hDecoder, ps, nullptr);
                    ps->un32TuneState = DECODER_TUNE_NONE;
                    DECODER_vRetuneLast(hDecoder, ps);
                });
    EXPECT_EQ(m_oRadio.an16Selects, (std::vector<int16_t>{21}));
    EXPECT_EQ(DECODER_eTuneState(hDecoder), DECODER_TUNE_SELECTED);
}

TEST_F(DecoderTuneTest, TheReportedTunedChannelMovesTheRolesAndIsKept)
{
    vGiveModuleATag();
    DECODER_OBJECT hDecoder = hWithChannels();
    ASSERT_NE(hDecoder, nullptr);
    // Reads the stored service id, or gives -1 if the key is missing or can't be read, a value
    // that no check below expects. The key is looked up again on each call and is not made by it.
    const auto n16Stored = [&]
    {
        int32_t n32Value = -1;
        int32_t* pn32Value = &n32Value;
        TAG_OBJECT hKey = nullptr;
        (void)TAG_eGet("LastTunedServId", DECODER_hConfigTag(hDecoder), &hKey, nullptr, FALSE);
        return hKey != nullptr && TAG_eGetTagValue(hKey, TAG_TYPE_INTEGER, &pn32Value, nullptr) ==
                                      KRA_RETURN_CODE_SUCCESS
                   ? n32Value
                   : -1;
    };
    // Service 999 has no channel in the cache. No role moves, yet the tune state is taken over,
    // because the module does play something.
    EXPECT_EQ(DECODER_eUpdateTunedChannel(hDecoder, 999, TRUE), KRA_RETURN_CODE_NOT_AVAILABLE);
    EXPECT_EQ(DECODER_eTuneState(hDecoder), DECODER_TUNE_TUNED) << "the state follows even then";
    EXPECT_EQ(DECODER_n16TunedChannelId(hDecoder), AUDIO_ID_NONE);

    // The first tune: the channel is also the last tuned one.
    EXPECT_EQ(DECODER_eUpdateTunedChannel(hDecoder, 20, TRUE), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(DECODER_n16TunedChannelId(hDecoder), 120);
    EXPECT_EQ(DECODER_n16TunedServiceId(hDecoder), 20);
    EXPECT_EQ(DECODER_n16CurrentChannelId(hDecoder), 120);
    EXPECT_EQ(DECODER_n16LastTunedChannelId(hDecoder), 120);
    EXPECT_EQ(n16Stored(), 20);
    // The next: the previous one becomes the last tuned one; without the save flag nothing is kept.
    EXPECT_EQ(DECODER_eUpdateTunedChannel(hDecoder, 21, FALSE), KRA_RETURN_CODE_SUCCESS);
    // The save flag governs the configuration alone. The roles move from 20 to 21 without it,
    // while the stored id remains 20 until the next call asks for it to be kept.
    EXPECT_EQ(DECODER_n16TunedChannelId(hDecoder), 121);
    EXPECT_EQ(DECODER_n16LastTunedChannelId(hDecoder), 120);
    EXPECT_EQ(n16Stored(), 20);
    // Reporting the same service again, now with the flag, stores it. The last tuned channel must
    // not become 121, or the way back to the previous channel would be lost.
    EXPECT_EQ(DECODER_eUpdateTunedChannel(hDecoder, 21, TRUE), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(n16Stored(), 21);
    EXPECT_EQ(DECODER_n16LastTunedChannelId(hDecoder), 120) << "the same channel again moves nothing";

    // Nothing tuned: every role goes and the tune state is 2.
    (void)m_oCallback.un32Take();
    EXPECT_EQ(DECODER_eUpdateTunedChannel(hDecoder, AUDIO_ID_NONE, TRUE), KRA_RETURN_CODE_SUCCESS);
    for (auto tnGet :
         {DECODER_n16TunedChannelId, DECODER_n16CurrentChannelId, DECODER_n16LastTunedChannelId,
          DECODER_n16TunedCategoryId, DECODER_n16CurrentCategoryId, DECODER_n16LastTunedCategoryId})
    {
        // The category ids are derived from the channels, so they go as well. Afterwards the
        // getters answer as they do for a decoder that hasn't tuned yet.
        EXPECT_EQ(tnGet(hDecoder), AUDIO_ID_NONE);
    }
    EXPECT_EQ(DECODER_eTuneState(hDecoder), DECODER_TUNE_NONE);
    ASSERT_TRUE(bSync(hDecoder));
    vWithRecord(hDecoder, [&](DECODER_STRUCT* ps) { EXPECT_EQ(ps->un8ChannelSwitched, 1); });
}

// A report from the module moves the progress and may start an update, but it can't finish one.
// For that reason 100 is kept as 99, and the value as reported is stored next to it.
TEST_F(DecoderTuneTest, ProgressReportsAndTheirStates)
{
    struct Case
    {
        uint32_t un32State;  // the state before
        uint8_t un8Before;   // the progress before
        uint8_t un8Report;   // the module's report
        uint8_t un8Progress; // the progress after
        uint32_t un32After;  // the state after
    };
    // A report of 0 from a decoder at rest is the beginning of an update and not an absence of
    // news. In the ERROR state the progress follows the reports in the same way, but the state
    // doesn't change, so an update can't cover an error.
    const Case asCases[] = {
        {DECODER_STATE_READY, 100, 30, 30, DECODER_STATE_UPDATING},
        {DECODER_STATE_INITIAL, 100, 0, 0, DECODER_STATE_UPDATING},
        {DECODER_STATE_UPDATING, 30, 100, 99, DECODER_STATE_UPDATING},
        {DECODER_STATE_UPDATING, 30, 60, 60, DECODER_STATE_UPDATING},
        {DECODER_STATE_ERROR, 100, 40, 40, DECODER_STATE_ERROR},
        {DECODER_STATE_ERROR, 30, 100, 99, DECODER_STATE_ERROR},
    };
    DECODER_OBJECT hDecoder = hNew();
    ASSERT_NE(hDecoder, nullptr);
    for (const Case& r : asCases)
    {
        SCOPED_TRACE(testing::Message() << r.un32State << " " << int{r.un8Before} << " " << int{r.un8Report});
        vWithRecord(hDecoder,
                    [&](DECODER_STRUCT* ps)
                    {
                        ps->un32State = r.un32State;
                        ps->un8Progress = r.un8Before;
                    });
        DECODER_vSetUpdateProgress(hDecoder, r.un8Report);
        vWithRecord(hDecoder,
                    [&](DECODER_STRUCT* ps)
                    {
                        EXPECT_EQ(ps->un8Progress, r.un8Progress);
                        // The raw value keeps the 100 that the progress hides, so the record still
                        // shows that the module had finished its part.
                        EXPECT_EQ(ps->un8RawProgress, r.un8Report);
                        EXPECT_EQ(ps->un32State, r.un32After);
                    });
    }
}

// A line-up pass as the radio glue reports it: progress takes the decoder into UPDATING, its 100
// reads 99 until the line-up is complete, which makes the decoder READY with progress 100 and the
// channel cache's update complete (bit 0x100). A completion outside an update adds no bit.
TEST_F(DecoderTuneTest, ALineUpPassEndsInReady)
{
    DECODER_OBJECT hDecoder = hWithChannels();
    ASSERT_NE(hDecoder, nullptr);
    ASSERT_EQ(DECODER_eState(hDecoder), DECODER_STATE_INITIAL) << "waiting for the module's line-up";
    struct Step
    {
        uint8_t un8Report;   // the pass's progress
        uint32_t un32State;  // the decoder's state after it
        uint8_t un8Progress; // and its progress
    };
    (void)m_oCallback.un32Take();
    // The reports 0, 40 and 100 read back as 0, 40 and 99. The application thus doesn't see 100
    // before the channel cache is complete.
    for (const Step& r : {Step{0, DECODER_STATE_UPDATING, 0}, Step{40, DECODER_STATE_UPDATING, 40},
                          Step{100, DECODER_STATE_UPDATING, 99}})
    {
        SCOPED_TRACE(int{r.un8Report});
        DECODER_vSetUpdateProgress(hDecoder, r.un8Report);
        EXPECT_EQ(DECODER_eState(hDecoder), r.un32State);
        uint8_t un8Progress = 0;
        ASSERT_EQ(DECODER_eUpdateProgress(hDecoder, &un8Progress), KRA_RETURN_CODE_SUCCESS);
        EXPECT_EQ(un8Progress, r.un8Progress);
    }
    ASSERT_TRUE(bSync(hDecoder));
    // Entering the update is announced with the state bit. The cache bit must stay away, since a
    // listener would take it as leave to read a line-up that is still being filled.
    EXPECT_EQ(m_oCallback.un32Take() & (DECODER_EVENT_STATE | DECODER_EVENT_CCACHE_UPDATED),
              DECODER_EVENT_STATE);

    // Called directly and not posted, so state and progress can be checked on return. The event
    // bits come through the callback and need the bSync.
    DECODER_vLineUpComplete(hDecoder);
    EXPECT_EQ(DECODER_eState(hDecoder), DECODER_STATE_READY);
    uint8_t un8Progress = 0;
    ASSERT_EQ(DECODER_eUpdateProgress(hDecoder, &un8Progress), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(un8Progress, 100);
    ASSERT_TRUE(bSync(hDecoder));
    const uint32_t un32Bits = m_oCallback.un32Take();
    EXPECT_EQ(un32Bits & DECODER_EVENT_CCACHE_UPDATED, DECODER_EVENT_CCACHE_UPDATED);
    EXPECT_EQ(un32Bits & DECODER_EVENT_STATE, DECODER_EVENT_STATE);

    // A repeated completion finds the decoder READY with no update running. It must not announce
    // the cache again, or listeners would read an unchanged line-up once more.
    DECODER_vLineUpComplete(hDecoder);
    ASSERT_TRUE(bSync(hDecoder));
    EXPECT_EQ(m_oCallback.un32Take() & DECODER_EVENT_CCACHE_UPDATED, 0u) << "no update was under way";
    EXPECT_EQ(DECODER_eState(hDecoder), DECODER_STATE_READY);
    DECODER_vLineUpComplete(m_oModule.h()); // not a decoder: ignored
}

// Follows the last tuned role down its fallbacks as services disappear: service 20 gives way to 1,
// and 1 gives way to 0. The calls here act directly, so the radio's records can be read without a
// bSync.
TEST_F(DecoderTuneTest, DefaultsAndALostLastService)
{
    DECODER_OBJECT hDecoder = hWithChannels();
    ASSERT_NE(hDecoder, nullptr);
    DECODER_vTuneDefault(hDecoder);
    EXPECT_EQ(m_oRadio.an16Selects, (std::vector<int16_t>{1}));
    EXPECT_EQ(DECODER_eTuneState(hDecoder), DECODER_TUNE_SELECTED);

    ASSERT_EQ(DECODER_eUpdateTunedChannel(hDecoder, 20, FALSE), KRA_RETURN_CODE_SUCCESS);
    // Service 21 is not the last tuned one, so its loss changes nothing and the role stays with
    // channel 120.
    DECODER_vLastServiceLost(hDecoder, 21); // not the last tuned one
    EXPECT_EQ(DECODER_n16LastTunedChannelId(hDecoder), 120);
    m_oRadio.an16InfoRequests.clear();
    DECODER_vLastServiceLost(hDecoder, 20);
    EXPECT_EQ(DECODER_n16LastTunedChannelId(hDecoder), 101) << "the default service's channel";
    // The new last tuned channel needs current information, so it is asked for again, just as the
    // start does for its start channel.
    EXPECT_EQ(m_oRadio.an16InfoRequests, (std::vector<int16_t>{1}));
    DECODER_vLastServiceLost(hDecoder, 1);
    EXPECT_EQ(DECODER_n16LastTunedChannelId(hDecoder), 100) << "the default gives way to the second fallback";
    DECODER_vSetDefaultLastTuned(hDecoder);
    EXPECT_EQ(DECODER_n16LastTunedChannelId(hDecoder), 101);
    EXPECT_EQ(DECODER_eErrorCode(hDecoder), DECODER_ERROR_NONE);
    // Service 0 is the end of the chain. Its loss is reported as an error, since nothing is left
    // to fall back to.
    DECODER_vLastServiceLost(hDecoder, 0);
    EXPECT_EQ(DECODER_eErrorCode(hDecoder), DECODER_ERROR_NOTIFY_MASK);

    // The module refuses the default's select: error 6.
    m_oRadio.bAnswer = FALSE;
    DECODER_vTuneDefault(hDecoder);
    EXPECT_EQ(DECODER_eErrorCode(hDecoder), DECODER_ERROR_TUNE);

    // The game alert's and the reports' selects, and the notices' hold sent at once.
    vWithRecord(hDecoder, [&](DECODER_STRUCT* ps) { ps->un32TuneState = DECODER_TUNE_NONE; });
    // The double has a switch of its own for service selects, apart from the one for ordinary
    // commands. A refusal here shows in the return value and leaves the tune state alone.
    m_oRadio.bSelectAnswer = FALSE;
    EXPECT_EQ(DECODER_bServiceSelect(hDecoder, 15, 20), FALSE);
    EXPECT_EQ(DECODER_eTuneState(hDecoder), DECODER_TUNE_NONE);
    m_oRadio.bSelectAnswer = TRUE;
    EXPECT_EQ(DECODER_bServiceSelect(hDecoder, 15, 20), TRUE);
    EXPECT_EQ(DECODER_eTuneState(hDecoder), DECODER_TUNE_SELECTED);
    ASSERT_FALSE(m_oRadio.asServiceSelects.empty());
    // The type and the id reach the radio as they were given.
    EXPECT_EQ(m_oRadio.asServiceSelects.back().un8Type, 15);
    EXPECT_EQ(m_oRadio.asServiceSelects.back().un16Id, 20);
    m_oRadio.bAnswer = TRUE;
    m_oRadio.asAudio.clear();
    // The hold is recorded when the call returns, unlike DECODER_eAudioControlHold, which goes
    // through the task. A foreign handle gets KRA_RETURN_CODE_INVALID_INPUT here and
    // KRA_RETURN_CODE_ERROR from DECODER_eAudioControl.
    EXPECT_EQ(DECODER_eAudioHoldNow(hDecoder, -6), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(DECODER_eAudioHoldNow(m_oModule.h(), -6), KRA_RETURN_CODE_INVALID_INPUT);
    ASSERT_EQ(m_oRadio.asAudio.size(), 1u);
    EXPECT_EQ(m_oRadio.asAudio[0].un32DurationMs, 0u);
    EXPECT_EQ(m_oRadio.asAudio[0].n32GainDb, -6);
    EXPECT_EQ(m_oRadio.asAudio[0].un32Mode, DECODER_AUDIO_HOLD);
    EXPECT_EQ(m_oRadio.asAudio[0].bHold, TRUE);
}

// Gives one report per case and compares the delivered bits exactly. The cases share a decoder and
// each starts from what the one before left, so a row that expects no bits often depends on the
// row above it and can't be moved.
TEST_F(DecoderTuneTest, SignalAntennaAndScanFlagsSetTheirBits)
{
    DECODER_OBJECT hDecoder = hWithChannels();
    ASSERT_NE(hDecoder, nullptr);
    struct Case
    {
        const char* pacWhat;                      // the report
        std::function<void(DECODER_OBJECT)> fnDo; // it
        uint32_t un32Bits;                        // the bits delivered
    };
    // The three reports differ in one byte from one to the next: sDetail changes the third field
    // of sLevel, and sRaw changes the last raw byte of sDetail. A wrong bit can thus be traced to
    // the one field that caused it.
    const DECODER_SIGNAL_STRUCT sLevel = {3, 2, 255, 255, {0, 0}};
    const DECODER_SIGNAL_STRUCT sDetail = {3, 2, 1, 255, {0, 0}};
    const DECODER_SIGNAL_STRUCT sRaw = {3, 2, 1, 255, {0, 7}};
    // A changed level sets the signal bit, while a change in a quality or a raw byte sets the
    // detail bit alone. Repeated values set none. Antennas are numbered from 0 in these reports,
    // and a number beyond the antennas present is dropped.
    const Case asCases[] = {
        {"level", [&](DECODER_OBJECT h) { DECODER_vUpdateSignalQuality(h, &sLevel); }, DECODER_EVENT_SIGNAL},
        {"unchanged", [&](DECODER_OBJECT h) { DECODER_vUpdateSignalQuality(h, &sLevel); }, 0},
        {"quality", [&](DECODER_OBJECT h) { DECODER_vUpdateSignalQuality(h, &sDetail); },
         DECODER_EVENT_SIGNAL_DETAIL},
        {"raw byte", [&](DECODER_OBJECT h) { DECODER_vUpdateSignalQuality(h, &sRaw); },
         DECODER_EVENT_SIGNAL_DETAIL},
        {"antenna 0", [](DECODER_OBJECT h) { DECODER_vUpdateAntennaState(h, 0, 1); }, DECODER_EVENT_ANTENNA},
        {"antenna 0 again", [](DECODER_OBJECT h) { DECODER_vUpdateAntennaState(h, 0, 1); }, 0},
        {"antenna beyond the count", [](DECODER_OBJECT h) { DECODER_vUpdateAntennaState(h, 1, 2); }, 0},
        {"scan available", [](DECODER_OBJECT h) { DECODER_vScanAvailable(h, TRUE); }, DECODER_EVENT_SCAN},
        {"scan available again", [](DECODER_OBJECT h) { DECODER_vScanAvailable(h, TRUE); }, 0},
        {"ended while no scan runs", [](DECODER_OBJECT h) { (void)DECODER_ePreviewScanUpdate(h, 1); }, 0},
        {"the module scans", [](DECODER_OBJECT h) { (void)DECODER_ePreviewScanUpdate(h, 0); }, 0},
        {"and ends it", [](DECODER_OBJECT h) { (void)DECODER_ePreviewScanUpdate(h, 1); }, DECODER_EVENT_SCAN},
        {"scans again", [](DECODER_OBJECT h) { (void)DECODER_ePreviewScanUpdate(h, 0); }, DECODER_EVENT_SCAN},
    };
    for (const Case& rCase : asCases)
    {
        SCOPED_TRACE(rCase.pacWhat);
        (void)m_oCallback.un32Take();
        rCase.fnDo(hDecoder);
        ASSERT_TRUE(bSync(hDecoder));
        // The bSync itself leaves the barrier bit in the callback, so it is masked out before the
        // comparison.
        EXPECT_EQ(m_oCallback.un32Take() & ~kBarrierBit, rCase.un32Bits);
    }
    EXPECT_EQ(DECODER_eAntennaState(hDecoder, 1), 1u) << "the slot counts antennas from 1";

    // A channel that takes a new ACO arms the minute's write-back; one that refuses it does not.
    EXPECT_EQ(DECODER_bAcoChanged(hDecoder, nullptr, 7), FALSE);
    // Answers TRUE because the channel took the value 7. Repeating the call further down answers
    // FALSE, since the channel has that value already and there is nothing new to write back.
    ASSERT_EQ(DECODER_bAcoChanged(hDecoder, hChannel(hDecoder, 20), 7), TRUE);
    vWithRecord(hDecoder,
                [&](DECODER_STRUCT* ps)
                {
                    uint32_t un32Remaining = 0;
                    EXPECT_EQ(OSAL_eTimerRemainingTime(ps->hAcoTimer, &un32Remaining), OSAL_SUCCESS);
                    // The timer was armed for 60 seconds a moment ago. The lower limit leaves ten
                    // seconds for a slow run, and the upper one catches a period that is too long.
                    EXPECT_GT(un32Remaining, 50000u);
                    EXPECT_LE(un32Remaining, 60000u);
                });
    EXPECT_EQ(CHANNEL_un16ACO(hChannel(hDecoder, 20)), 7);
    EXPECT_EQ(DECODER_bAcoChanged(hDecoder, hChannel(hDecoder, 20), 7), FALSE) << "no change";
    DECODER_SIGNAL_STRUCT sSignal = {};
    ASSERT_EQ(DECODER_eSignalQuality(hDecoder, &sSignal), KRA_RETURN_CODE_SUCCESS);
    // This 7 comes from sRaw, the last signal report, and not from the ACO set just before. It
    // shows that the raw bytes can be read back.
    EXPECT_EQ(sSignal.aun8Raw[1], 7);
}

// The scan slots check option, arguments and readiness and then post; the task sends the commands.
// The test goes through the refusals first and shows that they leave nothing for the task to do.
TEST_F(DecoderTuneTest, ScanSlotsCheckAndTheTaskSendsTheCommands)
{
    DECODER_OBJECT hDecoder = hWithChannels();
    ASSERT_NE(hDecoder, nullptr);
    uint32_t un32State = 0;
    // The module's option off.
    EXPECT_EQ(DECODER_ePreviewScanConfigure(hDecoder, 4, 1, 2, 0), KRA_RETURN_CODE_NOT_SUPPORTED);
    // While the module's option is off, this one answer comes from all three slots, whatever else
    // is missing.
    EXPECT_EQ(DECODER_ePreviewScan(hDecoder, 0), KRA_RETURN_CODE_NOT_SUPPORTED);
    EXPECT_EQ(DECODER_ePreviewScanState(hDecoder, &un32State), KRA_RETURN_CODE_NOT_SUPPORTED);
    m_oModule.bOptionB = TRUE;
    struct Case
    {
        const char* pacWhat;                                      // the call
        std::function<KRA_RETURN_CODE_ENUM(DECODER_OBJECT)> fnDo; // it
        KRA_RETURN_CODE_ENUM eResult;                             // its answer
    };
    // None of these calls follows a successful configure. Command 5 and the missing output still
    // answer KRA_RETURN_CODE_INVALID_INPUT and not KRA_RETURN_CODE_NOT_READY, so the arguments are
    // checked before the readiness.
    const Case asRefusals[] = {
        {"scan before configure", [](DECODER_OBJECT h) { return DECODER_ePreviewScan(h, 0); },
         KRA_RETURN_CODE_NOT_READY},
        {"state before configure", [&](DECODER_OBJECT h) { return DECODER_ePreviewScanState(h, &un32State); },
         KRA_RETURN_CODE_NOT_READY},
        {"command 5", [](DECODER_OBJECT h) { return DECODER_ePreviewScan(h, 5); },
         KRA_RETURN_CODE_INVALID_INPUT},
        {"state without output", [](DECODER_OBJECT h) { return DECODER_ePreviewScanState(h, nullptr); },
         KRA_RETURN_CODE_INVALID_INPUT},
        {"configure mode 1", [](DECODER_OBJECT h) { return DECODER_ePreviewScanConfigure(h, 4, 1, 2, 1); },
         KRA_RETURN_CODE_NOT_SUPPORTED},
        {"no decoder", [&](DECODER_OBJECT) { return DECODER_ePreviewScan(m_oModule.h(), 0); },
         KRA_RETURN_CODE_INVALID_INPUT},
    };
    for (const Case& rCase : asRefusals)
    {
        SCOPED_TRACE(rCase.pacWhat);
        EXPECT_EQ(rCase.fnDo(hDecoder), rCase.eResult);
    }
    ASSERT_TRUE(bSync(hDecoder));
    EXPECT_TRUE(m_oRadio.asCommands.empty()) << "nothing was posted";

    // Configure: flags with select type 14, the setting and the scan's monitor item.
    EXPECT_EQ(DECODER_ePreviewScanConfigure(hDecoder, 4, 1, 2, 0), KRA_RETURN_CODE_SUCCESS);
    ASSERT_TRUE(bSync(hDecoder));
    using C = RadioDouble::Command;
    // Turns the recorded commands into rows of numbers and empties the record, so each use shows
    // what was sent since the one before. The kind is cast because a braced list of int32_t
    // doesn't accept a narrowing conversion.
    auto aKinds = [&]
    {
        std::vector<std::vector<int32_t>> a;
        for (const C& r : m_oRadio.asCommands)
        {
            a.push_back({static_cast<int32_t>(r.un32Kind), r.n32First, r.n32Second, r.n32Third});
        }
        m_oRadio.asCommands.clear();
        return a;
    };
    // Configure(4, 1, 2, 0) becomes three commands in this order: the flags with 1 and 2, the
    // setting with 4, and the monitor switched on.
    EXPECT_EQ(aKinds(), (std::vector<std::vector<int32_t>>{{RadioDouble::RADIO_COMMAND_SCAN_FLAGS, 14, 1, 2},
                                                           {RadioDouble::RADIO_COMMAND_SCAN_SETTING, 4, 0, 0},
                                                           {RadioDouble::RADIO_COMMAND_MONITOR, 18, 1, 0}}));
    vWithRecord(hDecoder, [&](DECODER_STRUCT* ps) { EXPECT_EQ(ps->un8ScanSetting, 4); });
    // Commands 0..4: select types 7, 10, 11, 9, 8; 0 starts the scan, 1 and 2 leave it.
    struct Command
    {
        uint32_t un32Command;  // the command
        int32_t n32SelectType; // its select type
        uint8_t un8Active;     // scan active after it
    };
    // Commands 3 and 4 are sent while the scan runs and leave it running. Command 1 ends it, so it
    // has to be started again with 0 before command 2 can show that it ends the scan as well.
    for (const Command& r : {Command{0, 7, 1}, Command{3, 9, 1}, Command{4, 8, 1}, Command{1, 10, 0},
                             Command{0, 7, 1}, Command{2, 11, 0}})
    {
        EXPECT_EQ(DECODER_ePreviewScan(hDecoder, r.un32Command), KRA_RETURN_CODE_SUCCESS);
        ASSERT_TRUE(bSync(hDecoder));
        EXPECT_EQ(aKinds(), (std::vector<std::vector<int32_t>>{
                                {RadioDouble::RADIO_COMMAND_SCAN_SELECT, r.n32SelectType, 0, 0}}))
            << r.un32Command;
        vWithRecord(hDecoder, [&](DECODER_STRUCT* ps) { EXPECT_EQ(ps->un8ScanActive, r.un8Active); });
    }
    DECODER_vScanAvailable(hDecoder, TRUE);
    EXPECT_EQ(DECODER_ePreviewScanState(hDecoder, &un32State), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(un32State, 1u);

    // A refused configuration is error 6.
    m_oRadio.bCommandAnswer = FALSE;
    // The slot answers success because the request was posted. The radio's refusal meets the task
    // later and ends up as the decoder's error.
    EXPECT_EQ(DECODER_ePreviewScanConfigure(hDecoder, 5, 0, 0, 0), KRA_RETURN_CODE_SUCCESS);
    ASSERT_TRUE(bSync(hDecoder));
    EXPECT_EQ(DECODER_eErrorCode(hDecoder), DECODER_ERROR_TUNE);
}

TEST_F(DecoderTuneTest, VolumeIsClampedOrMutesAndSignalMonitorsFollowTheMask)
{
    struct Case
    {
        int32_t n32Level; // asked for
        int32_t n32Sent;  // sent
    };
    // The level is held between -96 and 24: -120 becomes -96 and 30 becomes 24, and the limits
    // themselves pass. The mute value is no level and must come through unchanged, or the clamp
    // would turn a mute into a volume.
    for (const Case& r : {Case{-120, -96}, Case{30, 24}, Case{0, 0}, Case{-96, -96}, Case{24, 24},
                          Case{DECODER_VOLUME_MUTE, DECODER_VOLUME_MUTE}})
    {
        EXPECT_EQ(DECODER_n32ClampVolume(r.n32Level), r.n32Sent) << r.n32Level;
    }
    DECODER_OBJECT hDecoder = hWithChannels();
    ASSERT_NE(hDecoder, nullptr);
    EXPECT_EQ(DECODER_eAudioVolume(hDecoder, -120), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(DECODER_eAudioVolume(m_oModule.h(), 0), KRA_RETURN_CODE_ERROR);
    ASSERT_TRUE(bSync(hDecoder));
    ASSERT_EQ(m_oRadio.asCommands.size(), 1u);
    EXPECT_EQ(m_oRadio.asCommands[0].un32Kind, RadioDouble::RADIO_COMMAND_VOLUME);
    // The slot accepted -120, and the command carries the clamped value. A caller is not told that
    // its level was changed.
    EXPECT_EQ(m_oRadio.asCommands[0].n32First, -96);

    // The signal item while 0x4 or 0x8 is watched, the detail item while 0x4000 is.
    struct Step
    {
        uint32_t un32Mask, un32Operation;           // the change
        std::vector<std::pair<int32_t, int32_t>> a; // the items switched (item, on)
    };
    // Item 0 serves two bits, so it is switched on with the first and off with the last. Adding
    // the antenna bit turns it on; adding the signal bit and then removing the antenna bit sends
    // nothing, because one of the two is still watched. Item 3 follows the detail bit alone. The
    // last step keeps kBarrierBit, which bSync needs.
    const Step asSteps[] = {
        {DECODER_EVENT_SIGNAL | DECODER_EVENT_ANTENNA | DECODER_EVENT_SIGNAL_DETAIL,
         DECODER_MASK_REMOVE,
         {{0, 0}, {3, 0}}},
        {DECODER_EVENT_ANTENNA, DECODER_MASK_ADD, {{0, 1}}},
        {DECODER_EVENT_SIGNAL, DECODER_MASK_ADD, {}},
        {DECODER_EVENT_ANTENNA, DECODER_MASK_REMOVE, {}},
        {DECODER_EVENT_SIGNAL_DETAIL, DECODER_MASK_ADD, {{3, 1}}},
        {DECODER_EVENT_STATE | kBarrierBit, DECODER_MASK_SET, {{0, 0}, {3, 0}}},
    };
    for (const Step& r : asSteps)
    {
        m_oRadio.asCommands.clear();
        ASSERT_EQ(DECODER_eModifyRegisteredEventMask(hDecoder, r.un32Mask, r.un32Operation),
                  KRA_RETURN_CODE_SUCCESS);
        ASSERT_TRUE(bSync(hDecoder));
        // The order is compared too: when both items change, item 0 is sent before item 3.
        std::vector<std::pair<int32_t, int32_t>> aSeen;
        for (const RadioDouble::Command& rCommand : m_oRadio.asCommands)
        {
            EXPECT_EQ(rCommand.un32Kind, RadioDouble::RADIO_COMMAND_MONITOR);
            aSeen.emplace_back(rCommand.n32First, rCommand.n32Second);
        }
        EXPECT_EQ(aSeen, r.a) << std::hex << r.un32Mask;
    }
    // A refused switch is error 11.
    m_oRadio.bCommandAnswer = FALSE;
    ASSERT_EQ(DECODER_eModifyRegisteredEventMask(hDecoder, DECODER_EVENT_SIGNAL, DECODER_MASK_ADD),
              KRA_RETURN_CODE_SUCCESS);
    ASSERT_TRUE(bSync(hDecoder));
    // The mask change itself was accepted, so the refused switch has no return value to show in
    // and is stored as an error.
    EXPECT_EQ(DECODER_eErrorCode(hDecoder), DECODER_ERROR_NOTIFY_MASK);
}

// The decoder's own tag as a stored configuration holds it (under the module's, instance "Audio").
TAG_OBJECT hStoredDecoderTag(TAG_OBJECT hModuleTag)
{
    TAG_OBJECT hTag = nullptr;
    // Makes the tag if it isn't there, so a configuration can be written before the first decoder
    // exists. The instance name must match the decoder's name, or the decoder would read a
    // different tag.
    EXPECT_EQ(TAG_eGet("DECODER", hModuleTag, &hTag, "Audio", TRUE), KRA_RETURN_CODE_SUCCESS);
    return hTag;
}

// Adds a child with an integer value. It adds even if a child of that name is there, which lists
// of equally named entries need. A failed ASSERT leaves this helper but not the calling test.
void vStoreInteger(TAG_OBJECT hParent, const char* pacName, int32_t n32Value)
{
    TAG_OBJECT hTag = nullptr;
    ASSERT_EQ(TAG_eAdd(pacName, hParent, &hTag, nullptr), KRA_RETURN_CODE_SUCCESS);
    ASSERT_EQ(TAG_eSetTagValue(hTag, TAG_TYPE_INTEGER, &n32Value, sizeof(n32Value), FALSE),
              KRA_RETURN_CODE_SUCCESS);
}

// A stored "BlendChannel" with its slot and components.
void vStoreMix(TAG_OBJECT hBlend, int32_t n32Index, const std::vector<int32_t>& an32ServiceIds,
               int32_t n32Active = 0)
{
    // The component ids go under a tag of their own inside the mix, away from its index and active
    // entries.
    TAG_OBJECT hMix = nullptr;
    ASSERT_EQ(TAG_eAdd(BLEND_CHANNEL_TAG, hBlend, &hMix, nullptr), KRA_RETURN_CODE_SUCCESS);
    vStoreInteger(hMix, BLEND_INDEX_TAG, n32Index);
    vStoreInteger(hMix, BLEND_ACTIVE_TAG, n32Active);
    TAG_OBJECT hComponents = nullptr;
    ASSERT_EQ(TAG_eGet(BLEND_COMPONENTS_TAG, hMix, &hComponents, nullptr, TRUE), KRA_RETURN_CODE_SUCCESS);
    for (int32_t n32 : an32ServiceIds)
    {
        vStoreInteger(hComponents, BLEND_SERVICE_ID_TAG, n32);
    }
}

// Counts the direct children of a tag. A failed read also gives 0, so a 0 doesn't prove that the
// tag is empty; the tests here compare with 1.
uint32_t un32Children(TAG_OBJECT hTag)
{
    uint32_t un32Count = 0;
    return TAG_eNumChildren(hTag, &un32Count) == KRA_RETURN_CODE_SUCCESS ? un32Count : 0;
}

// Stores three mixes before the decoder exists and follows the usable one: it comes back at
// line-up complete, is sent to the radio, can be tuned, and returns from its tag after the module
// has stopped and started.
TEST_F(DecoderTuneTest, ServicesStartWithTheReportedMixSlotsAndTheStoredMixes)
{
    vGiveModuleATag();
    MODULE_VERSION_RECORD_STRUCT sRecord = {};
    // The record numbers its bytes from 1 and the array from 0, hence the minus one. The value 3
    // gives the decoder three mix slots.
    sRecord.aun8Single[DECODER_MIX_COUNT_BYTE - 1] = 3;
    m_oModule.hVersion = MODULE_VERSION_hCreate(m_oModule.h(), nullptr);
    ASSERT_NE(m_oModule.hVersion, nullptr);
    ASSERT_EQ(MODULE_VERSION_bStore(m_oModule.hVersion, &sRecord), TRUE);
    TAG_OBJECT hBlend = nullptr;
    ASSERT_EQ(TAG_eGet(BLEND_TAG, hStoredDecoderTag(m_oModule.hTag), &hBlend, nullptr, TRUE),
              KRA_RETURN_CODE_SUCCESS);
    // Slot 1 with two components is the only usable mix. Index 5 lies beyond the three reported
    // slots, and a mix of one component mixes nothing.
    vStoreMix(hBlend, 1, {20, 21});
    vStoreMix(hBlend, 5, {20, 21}); // beyond the reported slots
    vStoreMix(hBlend, 2, {20});     // too few components

    DECODER_OBJECT hDecoder = hWithChannels();
    ASSERT_NE(hDecoder, nullptr);
    EXPECT_EQ(DECODER_un8MixSlots(hDecoder), 0) << "no slots before the line-up is there";
    // The components are marked as subscribed before the line-up event, so that the channels are
    // in order when the stored mix is brought back.
    for (int16_t n16Service : {20, 21})
    {
        (void)CHANNEL_un8SetAttributes(hChannel(hDecoder, n16Service), CHANNEL_ATTRIBUTE_SUBSCRIBED);
    }
    m_oRadio.asLists.clear();
    ASSERT_TRUE(DECODER_bPost(hDecoder, DECODER_EVENT_TYPE_LINE_UP_COMPLETE, nullptr, 0, 0));
    ASSERT_TRUE(bSync(hDecoder));
    EXPECT_EQ(DECODER_eState(hDecoder), DECODER_STATE_READY);
    EXPECT_EQ(DECODER_un8MixSlots(hDecoder), 3);
    // A mix is found by a service id of its own, the base plus its slot number, which keeps it
    // apart from the ids of real services.
    const BLEND_OBJECT hMix = DECODER_hMix(hDecoder, AUDIO_MIX_SERVICE_ID_BASE + 1);
    ASSERT_NE(hMix, nullptr);
    EXPECT_EQ(DECODER_hMix(hDecoder, AUDIO_MIX_SERVICE_ID_BASE + 2), nullptr);
    // One child is left of three. Mixes that can't be brought back are removed from the
    // configuration as well, so they aren't tried again at the next start.
    EXPECT_EQ(un32Children(hBlend), 1u) << "the mixes that could not come back lost their tags";
    ASSERT_EQ(m_oRadio.asLists.size(), 1u);
    EXPECT_EQ(m_oRadio.asLists[0].un8Mix, 1);
    EXPECT_EQ(m_oRadio.asLists[0].an16Ids, (std::vector<int16_t>{20, 21}));

    // Event 48 sends the slot's list again; for a mix no longer in the slot the list is emptied.
    m_oRadio.asLists.clear();
    // The event carries the mix and its slot. The first post finds the mix in slot 1 and sends its
    // services; the second names no mix, and the empty list makes the module forget the slot's
    // contents.
    ASSERT_EQ(DECODER_bPostMixList(hDecoder, hMix, 1), TRUE);
    ASSERT_EQ(DECODER_bPostMixList(hDecoder, nullptr, 1), TRUE);
    ASSERT_TRUE(bSync(hDecoder));
    ASSERT_EQ(m_oRadio.asLists.size(), 2u);
    EXPECT_EQ(m_oRadio.asLists[0].an16Ids, (std::vector<int16_t>{20, 21}));
    EXPECT_TRUE(m_oRadio.asLists[1].an16Ids.empty());
    EXPECT_EQ(DECODER_bPostMixList(m_oModule.h(), hMix, 1), FALSE) << "no decoder";

    // The mix's own tune request is served by the decoder's task.
    m_oRadio.asSelects.clear();
    ASSERT_EQ(BLEND_eTune(hMix), KRA_RETURN_CODE_SUCCESS);
    ASSERT_TRUE(bSync(hDecoder));
    ASSERT_EQ(m_oRadio.asSelects.size(), 1u);
    EXPECT_EQ(m_oRadio.asSelects[0].n16ServiceId, AUDIO_MIX_SERVICE_ID_BASE + 1);
    EXPECT_EQ(m_oRadio.asSelects[0].aun8Bytes[3], 1) << "the blend flag";

    // The module stops the decoder and is ready again: the mix comes back from its tag.
    m_oModule.bDecoderDoneAnswer = TRUE;
    ASSERT_TRUE(bModuleStopped(hDecoder));
    // The stop takes the slots and the mixes away, but the tag is left alone. The way back
    // therefore needs both events again, ready and then line-up complete.
    EXPECT_EQ(DECODER_un8MixSlots(hDecoder), 0);
    EXPECT_EQ(DECODER_hMix(hDecoder, AUDIO_MIX_SERVICE_ID_BASE + 1), nullptr);
    ASSERT_TRUE(bModuleReady(hDecoder, m_oModule.h(), DECODER_CAPABILITY_AUDIO));
    ASSERT_TRUE(DECODER_bPost(hDecoder, DECODER_EVENT_TYPE_LINE_UP_COMPLETE, nullptr, 0, 0));
    ASSERT_TRUE(bSync(hDecoder));
    EXPECT_NE(DECODER_hMix(hDecoder, AUDIO_MIX_SERVICE_ID_BASE + 1), nullptr);
    EXPECT_EQ(un32Children(hBlend), 1u) << "the stored mix is kept";

    vReleaseAndWait(hDecoder);
    // The test made the version object and destroys it, after the decoder has gone, because the
    // decoder gets its slot count from it.
    MODULE_VERSION_vDestroy(m_oModule.hVersion);
    m_oModule.hVersion = nullptr;
}

// A suspended subscription's notice comes due as the minutes pass, with no word from the module.
TEST_F(DecoderTuneTest, TheMinuteEvaluatesTheSubscriptionNoticeAgain)
{
    constexpr uint32_t kNow = 1767268800u; // 2026-01-01 12:00:00 UTC
    constexpr uint32_t kDay = 86400u;
    // The notice depends on the number of days since the suspension, so the clock is fixed first
    // and the dates are counted back from it.
    ASSERT_EQ(OSAL_eTimeSet(kNow), OSAL_SUCCESS);
    m_oRadio.un8SubscriptionStatus = 1;
    DECODER_OBJECT hDecoder = hWithChannels();
    ASSERT_NE(hDecoder, nullptr);
    ASSERT_TRUE(DECODER_bPost(hDecoder, DECODER_EVENT_TYPE_LINE_UP_COMPLETE, nullptr, 0, 0));
    ASSERT_TRUE(bSync(hDecoder));
    // Status 1 with a complete line-up gives no notice. This is the starting point from which the
    // next minute must make a difference.
    ASSERT_EQ(SUBSCRIPTION_eState(hDecoder), SUBSCRIPTION_STATE_NONE);

    // Suspended 20 days ago (reason 8): the data is only read, nothing is announced.
    m_oRadio.un8SubscriptionStatus = 2;
    m_oRadio.un8ReasonCode = 8;
    m_oRadio.un32SuspendDate = kNow - 20 * kDay;
    // The minute event is posted by hand, which saves waiting for the ticker. 20 days are 1728000
    // seconds and lie inside the 28-day window of 2419200, so the notice is due.
    ASSERT_TRUE(DECODER_bPost(hDecoder, DECODER_EVENT_TYPE_MINUTE, nullptr, 0, 0));
    ASSERT_TRUE(bSync(hDecoder));
    EXPECT_EQ(SUBSCRIPTION_eState(hDecoder), SUBSCRIPTION_STATE_DUE);

    // Past the reason's 28-day window the notice no longer applies.
    m_oRadio.un32SuspendDate = kNow - 30 * kDay;
    ASSERT_TRUE(DECODER_bPost(hDecoder, DECODER_EVENT_TYPE_MINUTE, nullptr, 0, 0));
    ASSERT_TRUE(bSync(hDecoder));
    EXPECT_EQ(SUBSCRIPTION_eState(hDecoder), SUBSCRIPTION_STATE_NONE);
    vReleaseAndWait(hDecoder);
}

// With decoder services on, the active stored mix's first component is the start channel, ahead
// of "LastTunedServId"; the mixes come back at line-up complete all the same.
TEST_F(DecoderTuneTest, WithDecoderServicesTheActiveMixGivesTheStartChannel)
{
    struct Case
    {
        const char* pacWhat;     // the case
        BOOLEAN bServices;       // the module's decoder services
        int32_t n32Active;       // the stored mix's "Active"
        int16_t n16StartService; // the start channel's service id
    };
    // The last tuned service is 22 in each row, and 20 is the first component of the mix. The
    // start takes 20 only with the services on and the mix active; if either is missing it uses
    // 22.
    const Case asCases[] = {
        {"services on, active mix", TRUE, 1, 20},
        {"services on, no active mix", TRUE, 0, 22},
        {"services off, active mix", FALSE, 1, 22},
    };
    vGiveModuleATag();
    MODULE_VERSION_RECORD_STRUCT sRecord = {};
    sRecord.aun8Single[DECODER_MIX_COUNT_BYTE - 1] = 2;
    m_oModule.hVersion = MODULE_VERSION_hCreate(m_oModule.h(), nullptr);
    ASSERT_NE(m_oModule.hVersion, nullptr);
    ASSERT_EQ(MODULE_VERSION_bStore(m_oModule.hVersion, &sRecord), TRUE);
    for (const Case& rCase : asCases)
    {
        SCOPED_TRACE(rCase.pacWhat);
        TAG_OBJECT hDecoderTag = hStoredDecoderTag(m_oModule.hTag);
        TAG_OBJECT hBlend = nullptr;
        ASSERT_EQ(TAG_eGet(BLEND_TAG, hDecoderTag, &hBlend, nullptr, TRUE), KRA_RETURN_CODE_SUCCESS);
        // The tag is removed with what is under it and fetched again, so that each case has a
        // single mix. The old handle must not be used after the removal, which is why the second
        // TAG_eGet fills hBlend anew.
        ASSERT_EQ(TAG_eRemove(hBlend, TRUE), KRA_RETURN_CODE_SUCCESS);
        ASSERT_EQ(TAG_eGet(BLEND_TAG, hDecoderTag, &hBlend, nullptr, TRUE), KRA_RETURN_CODE_SUCCESS);
        vStoreMix(hBlend, 1, {20, 21}, rCase.n32Active);
        TAG_OBJECT hLast = nullptr;
        // Written again for each case, because a decoder from an earlier case may have changed the
        // key.
        ASSERT_EQ(TAG_eGet("LastTunedServId", hDecoderTag, &hLast, nullptr, TRUE), KRA_RETURN_CODE_SUCCESS);
        const int32_t n32Last = 22;
        ASSERT_EQ(TAG_eSetTagValue(hLast, TAG_TYPE_INTEGER, &n32Last, sizeof(n32Last), FALSE),
                  KRA_RETURN_CODE_SUCCESS);
        m_oModule.bOptionA = rCase.bServices;
        // Cleared before the decoder is made, since the request under test is sent during the
        // start inside hWithChannels.
        m_oRadio.an16InfoRequests.clear();

        DECODER_OBJECT hDecoder = hWithChannels();
        ASSERT_NE(hDecoder, nullptr);
        ASSERT_FALSE(m_oRadio.an16InfoRequests.empty());
        EXPECT_EQ(m_oRadio.an16InfoRequests.front(), rCase.n16StartService);
        vWithRecord(hDecoder, [&](DECODER_STRUCT* ps)
                    { EXPECT_EQ(CHANNEL_n16ServiceId(ps->hLastChannel), rCase.n16StartService); });
        EXPECT_EQ(DECODER_bServicesEnabled(hDecoder), rCase.bServices);
        for (int16_t n16Service : {20, 21})
        {
            (void)CHANNEL_un8SetAttributes(hChannel(hDecoder, n16Service), CHANNEL_ATTRIBUTE_SUBSCRIBED);
        }
        m_oRadio.asLists.clear();
        ASSERT_TRUE(DECODER_bPost(hDecoder, DECODER_EVENT_TYPE_LINE_UP_COMPLETE, nullptr, 0, 0));
        ASSERT_TRUE(bSync(hDecoder));
        EXPECT_EQ(DECODER_eErrorCode(hDecoder), 0u);
        // The mix is there in the rows with the services off too. That setting decides the start
        // channel and has no say in whether mixes come back.
        EXPECT_NE(DECODER_hMix(hDecoder, AUDIO_MIX_SERVICE_ID_BASE + 1), nullptr);
        ASSERT_EQ(m_oRadio.asLists.size(), 1u);
        EXPECT_EQ(m_oRadio.asLists[0].an16Ids, (std::vector<int16_t>{20, 21}));
        EXPECT_EQ(un32Children(hBlend), 1u) << "the stored mix is kept";
        vReleaseAndWait(hDecoder);
    }
    MODULE_VERSION_vDestroy(m_oModule.hVersion);
    m_oModule.hVersion = nullptr;
}

// The favourites object is started through the decoder, and the decoder owns it. Its handle is
// copied before the release, since the decoder can't be asked afterwards, and it must then be
// invalid.
TEST_F(DecoderTest, TheBufferedFavouritesGoWithTheDecoder)
{
    m_oModule.bOptionB = TRUE;
    vGiveModuleATag();
    DECODER_OBJECT hDecoder = hStarted();
    ASSERT_NE(hDecoder, nullptr);
    ASSERT_EQ(BUFFERED_FAVORITES_eStart(hDecoder, 0), KRA_RETURN_CODE_SUCCESS);
    const BUFFERED_FAVORITES_OBJECT hFavorites = DECODER_hBufferedFavorites(hDecoder);
    ASSERT_NE(hFavorites, nullptr);
    vReleaseAndWait(hDecoder);
    EXPECT_EQ(KRAO_bValid(hFavorites), FALSE);
}

// Follows the tuned, current and last tuned category while channels and categories change below
// them. The roles must not name a category that the channel has left or that no longer exists.
TEST_F(DecoderTuneTest, CategoryRolesFollowTheirCategories)
{
    DECODER_OBJECT hDecoder = hWithChannels();
    ASSERT_NE(hDecoder, nullptr);
    KRA_OBJECT hRock = nullptr;
    KRA_OBJECT hJazz = nullptr;
    KRA_OBJECT hMine = nullptr;
    vWithRecord(
        hDecoder,
        [&](DECODER_STRUCT* ps)
        {
            // The two broadcast categories bring their ids 5 and 6 with them. The user category
            // gets its id from the cache, so it is made there and looked up by the id returned.
            hRock =
                CATEGORY_hCreate(ps->hCCache, CATEGORY_KIND_BROADCAST, 5, "Rock", "Rock", 0, FALSE, FALSE);
            hJazz =
                CATEGORY_hCreate(ps->hCCache, CATEGORY_KIND_BROADCAST, 6, "Jazz", "Jazz", 0, FALSE, FALSE);
            ASSERT_TRUE(CCACHE_bAddCategory(ps->hCCache, hRock));
            ASSERT_TRUE(CCACHE_bAddCategory(ps->hCCache, hJazz));
            hMine = CCACHE_hCategory(ps->hCCache, CCACHE_n16AddUserCategory(ps->hCCache, CATEGORY_KIND_USER,
                                                                            "Mine", "Mine", 0, FALSE, FALSE));
        });
    ASSERT_NE(hRock, nullptr);
    ASSERT_NE(hJazz, nullptr);
    ASSERT_NE(hMine, nullptr);
    ASSERT_TRUE(CHANNEL_bSetPrimaryCategory(hChannel(hDecoder, 20), 5));
    ASSERT_TRUE(CHANNEL_bSetPrimaryCategory(hChannel(hDecoder, 21), 6));
    // Channel 121 is now in two categories, its primary one and the user's own. That matters
    // below, when the primary one is taken away.
    ASSERT_EQ(CATEGORY_eAppend(hMine, hChannel(hDecoder, 21)), KRA_RETURN_CODE_SUCCESS);

    ASSERT_EQ(DECODER_eUpdateTunedChannel(hDecoder, 20, FALSE), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(DECODER_n16TunedCategoryId(hDecoder), 5);
    EXPECT_EQ(DECODER_n16CurrentCategoryId(hDecoder), 5);
    EXPECT_EQ(DECODER_n16LastTunedCategoryId(hDecoder), 5);
    ASSERT_EQ(DECODER_eUpdateTunedChannel(hDecoder, 21, FALSE), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(DECODER_n16TunedCategoryId(hDecoder), 6);
    // Tuning from 20 to 21 moves category 5 to the last tuned role and 6 to the tuned one, in step
    // with the channels.
    EXPECT_EQ(DECODER_n16LastTunedCategoryId(hDecoder), 5) << "the previous tune's category";

    // The tuned channel leaves its category: tuned and current follow its remaining one.
    ASSERT_TRUE(CHANNEL_bSetPrimaryCategory(hChannel(hDecoder, 21), AUDIO_ID_NONE));
    ASSERT_TRUE(bSync(hDecoder));
    // The channel is still in the user category at this point. The expected answer is
    // AUDIO_ID_NONE, so that membership is not taken as a replacement for the lost primary
    // category.
    EXPECT_EQ(DECODER_n16TunedCategoryId(hDecoder), AUDIO_ID_NONE) << "one category left is not taken";
    EXPECT_EQ(DECODER_n16CurrentCategoryId(hDecoder), AUDIO_ID_NONE);

    // A broadcast last tuned category that goes leaves none; nothing dangles.
    vWithRecord(hDecoder, [&](DECODER_STRUCT* ps) { CCACHE_vRemoveCategory(ps->hCCache, 5); });
    EXPECT_EQ(DECODER_n16LastTunedCategoryId(hDecoder), AUDIO_ID_NONE);
    // Channel 120 had category 5, which has been removed, so tuning it gives no category. The
    // channel roles are not affected: 121 was playing before and becomes the last tuned one.
    ASSERT_EQ(DECODER_eUpdateTunedChannel(hDecoder, 20, FALSE), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(DECODER_n16TunedCategoryId(hDecoder), AUDIO_ID_NONE);
    EXPECT_EQ(DECODER_n16LastTunedChannelId(hDecoder), 121);
}

TEST_F(DecoderTuneTest, PlaceholderTextsComeFromTheConfigurationOrTheDefault)
{
    // Reads one text field of the cache's placeholder. The text is copied into a std::string while
    // the record is open, so the result doesn't depend on the placeholder's own string staying as
    // it is.
    const auto sPlaceholder = [&](DECODER_OBJECT hDecoder, STRING_OBJECT (*tnField)(CDO_OBJECT))
    {
        std::string sText;
        vWithRecord(hDecoder,
                    [&](DECODER_STRUCT* ps)
                    {
                        const CDO_OBJECT hCdo = CHANNEL_hOwnCDO(CCACHE_hPlaceholder(ps->hCCache, FALSE));
                        sText = STRING_pacCStr(tnField(hCdo));
                    });
        return sText;
    };
    // Without configuration: the default prompt with the configured number.
    ASSERT_EQ(DECODER_bSetSubscribeNumber("555-0199"), TRUE);
    // A number of 40 characters is too long and is refused. The prompt checked below still shows
    // the earlier number, so a refusal leaves the setting untouched.
    EXPECT_EQ(DECODER_bSetSubscribeNumber(std::string(40, '5').c_str()), FALSE);
    // The number has to be set by now, because the start builds the prompt from it.
    DECODER_OBJECT hDecoder = hStarted();
    ASSERT_NE(hDecoder, nullptr);
    EXPECT_EQ(sPlaceholder(hDecoder, CDO_hArtist), "Call 555-0199 to Subscribe");
    EXPECT_EQ(sPlaceholder(hDecoder, CDO_hTitle), "Call 555-0199 to Subscribe");
    vReleaseAndWait(hDecoder);
    ASSERT_EQ(DECODER_bSetSubscribeNumber("555-0100"), TRUE);

    // A stored text is applied to its field alone.
    vGiveModuleATag();
    const TAG_OBJECT hTag = hStoredDecoderTag(m_oModule.hTag);
    TAG_OBJECT hTitle = nullptr;
    ASSERT_EQ(TAG_eGet("UnsubscribedTitleText", hTag, &hTitle, nullptr, TRUE), KRA_RETURN_CODE_SUCCESS);
    STRING_OBJECT hValue = STRING_hCreate("Not in your package", 0);
    ASSERT_EQ(TAG_eSetTagValue(hTitle, TAG_TYPE_STRING, hValue, 0, FALSE), KRA_RETURN_CODE_SUCCESS);
    // The test made this string and gives up its own hold once the tag has the value. The decoder
    // started next still reads the text, so the tag doesn't depend on the test's handle.
    STRING_vDestroy(hValue);
    hDecoder = hStarted();
    ASSERT_NE(hDecoder, nullptr);
    EXPECT_EQ(sPlaceholder(hDecoder, CDO_hTitle), "Not in your package");
    EXPECT_NE(sPlaceholder(hDecoder, CDO_hArtist), "Not in your package");

    // The slot: masks outside 1..15 are refused; an accepted text reaches its fields and keys.
    EXPECT_EQ(DECODER_eSetUnsubscribedText(hDecoder, "x", 16), KRA_RETURN_CODE_INVALID_INPUT);
    EXPECT_EQ(DECODER_eSetUnsubscribedText(hDecoder, "x", 0), KRA_RETURN_CODE_INVALID_INPUT);
    EXPECT_EQ(DECODER_eSetUnsubscribedText(hDecoder, nullptr, 1), KRA_RETURN_CODE_INVALID_INPUT);
    EXPECT_EQ(DECODER_eSetUnsubscribedText(m_oModule.h(), "x", 1), KRA_RETURN_CODE_ERROR);
    // Unsubscribed channels hear of it; a subscribed one does not.
    struct Heard
    {
        // A static member function fits the plain callback type. It adds the events to the
        // caller's word with OR, so several notices are gathered and none overwrites another.
        static void vCallback(KRA_OBJECT, uint32_t un32Events, void* pv)
        {
            *static_cast<uint32_t*>(pv) |= un32Events;
        }
    };
    uint32_t un32Unsubscribed = 0;
    uint32_t un32Subscribed = 0;
    KRA_OBJECT hUnsubscribed = nullptr;
    KRA_OBJECT hSubscribed = nullptr;
    vWithRecord(hDecoder,
                [&](DECODER_STRUCT* ps)
                {
                    // Both channels are new to the cache. One is marked as subscribed afterwards,
                    // and the other stays as it was made and counts as unsubscribed.
                    hUnsubscribed = CCACHE_hAddChannel(ps->hCCache, 30, 130);
                    hSubscribed = CCACHE_hAddChannel(ps->hCCache, 31, 131);
                });
    ASSERT_NE(hUnsubscribed, nullptr);
    ASSERT_NE(hSubscribed, nullptr);
    (void)CHANNEL_un8SetAttributes(hSubscribed, CHANNEL_ATTRIBUTE_SUBSCRIBED);
    // The registrations point at local variables. They are taken back below as soon as the bits
    // have been checked, because a later notice would otherwise write to variables that no longer
    // exist.
    ASSERT_TRUE(CHANNEL_bRegister(hUnsubscribed, CHANNEL_EVENT_ALL, Heard::vCallback, &un32Unsubscribed));
    ASSERT_TRUE(CHANNEL_bRegister(hSubscribed, CHANNEL_EVENT_ALL, Heard::vCallback, &un32Subscribed));
    // The mask 1 | 4 names the artist and the composer. The title keeps its stored text, as the
    // check further down shows. The channels are told during the call, so their words can be read
    // straight away.
    EXPECT_EQ(DECODER_eSetUnsubscribedText(hDecoder, "Ask us", 1 | 4), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(un32Unsubscribed & 0xE0u, 0xE0u);
    EXPECT_EQ(un32Subscribed & 0xE0u, 0u);
    (void)CHANNEL_bUnregister(hUnsubscribed, Heard::vCallback, &un32Unsubscribed);
    (void)CHANNEL_bUnregister(hSubscribed, Heard::vCallback, &un32Subscribed);
    EXPECT_EQ(sPlaceholder(hDecoder, CDO_hArtist), "Ask us");
    EXPECT_EQ(sPlaceholder(hDecoder, CDO_hComposer), "Ask us");
    EXPECT_EQ(sPlaceholder(hDecoder, CDO_hTitle), "Not in your package");
    for (const char* pacKey : {"UnsubscribedArtistText", "UnsubscribedComposerText"})
    {
        TAG_OBJECT hKey = nullptr;
        // Looked up without making the key, so a key that is found was written by the slot. Both
        // changed fields are stored under their own names and will be read at the next start.
        ASSERT_EQ(TAG_eGet(pacKey, hTag, &hKey, nullptr, FALSE), KRA_RETURN_CODE_SUCCESS);
        ASSERT_NE(hKey, nullptr) << pacKey;
        STRING_OBJECT hStored = nullptr;
        ASSERT_EQ(TAG_eGetTagValue(hKey, TAG_TYPE_STRING, &hStored, nullptr), KRA_RETURN_CODE_SUCCESS);
        EXPECT_STREQ(STRING_pacCStr(hStored), "Ask us");
        // The string handed out by TAG_eGetTagValue is the caller's to destroy.
        STRING_vDestroy(hStored);
    }
}

} // namespace
