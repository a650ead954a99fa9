// One listening session of the audio services against the module simulator over a pseudo-terminal:
// the library in a directory of its own, the unit and the MODULE ready, one decoder taken by name.
// Every step is checked twice, at the decoder's public interface and in what the module received:
// start-up requests, a line-up larger than the decoder's queue and the record store (with records
// lost on the line and resent), tuning, songs and playback, signal, lock list, subscription
// notice, blends, a library restart on the same directory and the release of everything.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "audio/blend.h"
#include "audio/category.h"
#include "audio/channel.h"
#include "audio/decoder.h"
#include "audio/playback.h"
#include "audio/songlist.h"
#include "audio/subscription.h"
#include "core/kra_string.h"
#include "link/radio_decoder.h"
#include "link/test_wiring_support.h"
#include "osal/osal_core.h"

namespace
{

using wiring_test::bWaitFor;

constexpr int kWaitMs = 30000;                        // no step of a live module takes this long
constexpr uint32_t kChannels = 300;                   // more than the decoder's queue and the record store
constexpr uint32_t kCategories = 8;                   // named categories of the line-up
constexpr uint32_t kWindow = 16;                      // indications the module keeps unconfirmed
// Far shorter than kWaitMs, so a dropped record can be resent many times (1000 ms against 30000
// ms) before a wait gives up.
constexpr uint32_t kResendMs = 1000;                  // its resend of unconfirmed ones
constexpr uint32_t kaun32DroppedLineup[] = {50, 200}; // 0x8281 records the line drops
constexpr int16_t kTuneService = 42;                  // the service the listener tunes
constexpr int16_t kLockService = 7;                   // the service the listener locks
constexpr uint8_t kMixListKindBase = 64;              // 0x0284 kind of mix slot n: 64 + n
constexpr uint8_t kSelectMix = 36;                    // 0x8280 status: the mix in C7 is on air
constexpr uint8_t kFill = 3;                          // the module's buffer fill with the songs
constexpr uint8_t kModePaused = 1;                    // 0x8402 playback mode: paused
constexpr uint16_t kOffset = 30;                      // how far behind live the module pauses
constexpr int16_t kNoticeService = 43;                // the service tuned while a notice is due
constexpr uint32_t kDaySeconds = 86400;               // one day
constexpr uint32_t kNow = 1798761600;                 // 2027-01-01 00:00 UTC, the OSAL time of the test
// Must agree with the three date constants below: the module sends day, month and year, while the
// test compares seconds. 2027-01-01 less 20 days is 2026-12-12.
constexpr uint32_t kSuspendedDays = 20;               // the subscription was suspended this long ago
constexpr uint8_t kSuspendDay = 12;                   // 2026-12-12, 20 days before kNow
constexpr uint8_t kSuspendMonth = 12;
constexpr uint8_t kSuspendYear = 26;
constexpr uint8_t kReason = 8; // the module's reason code of the suspension

// Copies the text into a std::string. A null C string becomes an empty one, because building a
// std::string from a null pointer is undefined.
std::string sText(STRING_OBJECT hString)
{
    const char* pac = STRING_pacCStr(hString);
    return pac != nullptr ? pac : "";
}

// Reads the whole file on each call, so a poll sees the current content. A file that can't be
// opened gives an empty string, which a polling caller treats as "not there yet".
std::string sFile(const std::string& sPath)
{
    std::ifstream oIn(sPath);
    std::stringstream oText;
    oText << oIn.rdbuf();
    return oText.str();
}

// What the decoder's callback reported, gathered from the decoder task.
struct Reports
{
    // Atomic because the decoder's callback sets bits while the test thread polls them. Bits stay
    // set until a step stores 0, so an event that comes and goes between two polls isn't missed.
    std::atomic<uint32_t> un32Bits{0}; // every bit reported so far
};

// pvArgument is the Reports object handed to DECODER.hGet. OR-ing the bits keeps those of earlier
// calls; a plain store would lose them.
void vOnDecoder(DECODER_OBJECT, uint32_t un32Events, KRA_OBJECT, void* pvArgument)
{
    static_cast<Reports*>(pvArgument)->un32Bits.fetch_or(un32Events);
}

// A copy by value of what the decoder tells about one channel, so that the checks can run after
// the iteration without touching channel handles.
struct ChannelSeen
{
    int16_t n16ServiceId;
    int16_t n16ChannelId;
    std::string sShort;
    std::string sLong;
    int16_t n16Category;
    BOOLEAN bSubscribed;
};

// Iteration callback for eIterateAll: appends one ChannelSeen per call and makes no check itself.
// It returns TRUE each time so that the whole line-up is gathered.
BOOLEAN bCollect(KRA_OBJECT hChannel, void* pvArgument)
{
    auto* pSeen = static_cast<std::vector<ChannelSeen>*>(pvArgument);
    CATEGORY_OBJECT hCategory = CHANNEL_INTERFACE.hCategory(hChannel, 0);
    // Starts as FALSE and the return code is ignored, so a query that fails without writing a
    // value shows up as "not subscribed" and fails the comparison for a subscribed channel.
    BOOLEAN bSubscribed = FALSE;
    (void)CHANNEL_INTERFACE.eIsSubscribed(hChannel, &bSubscribed);
    // A channel without a category gets AUDIO_ID_NONE instead of a call on a null category handle.
    pSeen->push_back(
        {CHANNEL_INTERFACE.n16ServiceId(hChannel), CHANNEL_INTERFACE.n16ChannelId(hChannel),
         sText(CHANNEL_INTERFACE.hShortName(hChannel)), sText(CHANNEL_INTERFACE.hLongName(hChannel)),
         hCategory != nullptr ? CATEGORY_INTERFACE.n16CategoryId(hCategory) : AUDIO_ID_NONE, bSubscribed});
    return TRUE;
}

// Holds the state that the steps hand on: the locked service, the mix and the decoder handle are
// left in place by one step and used by a later one. The steps therefore depend on the order in
// which the test calls them.
class AudioScenario : public wiring_test::SimFixture
{
  protected:
    void vConfigureSim(SIM_CONFIG_STRUCT& rConfig) override
    {
        rConfig.bRadio = true;
        rConfig.lineup = SIM_sMakeLineup(kChannels, kCategories);
        // One unsubscribed channel among the others, so that the line-up check meets both values
        // of the subscription flag.
        rConfig.lineup.channels[3].un8Flags = SIM_FLAG_UNSUBSCRIBED;
        rConfig.un32IndicationWindow = kWindow;
        rConfig.un32IndicationResendMs = kResendMs;
        // Two line-up records lost on the line: only the module's resend brings them.
        for (uint32_t un32Index : kaun32DroppedLineup)
        {
            rConfig.faults.push_back(
                SIM_FAULT_STRUCT{SIM_DIR_TO_HOST, un32Index, true, 0x8281, SIM_FAULT_DROP, 0, 0xFF, {}});
        }
        // Copied after the flag of channel 3 is changed, so the expected values include it. The
        // line-up check compares the decoder with this copy.
        m_sLineup = rConfig.lineup;
    }

    // The decoder of the ready module, its start-up requests seen by the module.
    void vDecoderUp()
    {
        // An ASSERT in a called function only leaves that function. The wrapper makes this one
        // stop too, so that no decoder is requested from a module that isn't ready. Used for the
        // first start and again after the restart.
        ASSERT_NO_FATAL_FAILURE(vModuleReady());
        // The callback gets the address of m_oReports, so that object must live as long as the
        // decoder can report.
        m_hDecoder = DECODER.hGet(m_hSrm, "Audio", DECODER_EVENT_ALL, vOnDecoder, &m_oReports);
        ASSERT_NE(m_hDecoder, nullptr);
        // A handle alone isn't enough: the radio data appears later, and reception is sent only
        // once it is there.
        ASSERT_TRUE(bWaitFor([&] { return DECODER_hRadioData(m_hDecoder) != nullptr; }, kWaitMs));
        ASSERT_TRUE(SIM_bSendReception(m_hSim, SIM_RECEPTION_OK));
    }

    void vStepInitialisation()
    {
        SCOPED_TRACE("initialisation");
        EXPECT_TRUE(SIM_bWaitForRadio(
            m_hSim,
            [](const SIM_RADIO_STATE_STRUCT& s)
            {
                // All three conditions must hold in the same snapshot: service 1 among the
                // information requests, at least one lock list and at least one skip list. The
                // lists are counted only; the lock list's content is checked in the lock step.
                return std::find(s.aun16InfoRequests.begin(), s.aun16InfoRequests.end(), 1) !=
                           s.aun16InfoRequests.end() &&
                       s.un32LockLists >= 1 && s.un32SkipLists >= 1;
            },
            kWaitMs))
            << "the channel information of service 1 and the lock and skip lists";
    }

    void vStepLineup()
    {
        SCOPED_TRACE("line-up");
        ASSERT_TRUE(SIM_bSendLineup(m_hSim));
        EXPECT_TRUE(bWaitFor([&] { return DECODER.eState(m_hDecoder) == DECODER_STATE_READY; }, kWaitMs))
            << "state " << DECODER.eState(m_hDecoder) << " error " << DECODER.eErrorCode(m_hDecoder);
        // The bits aren't cleared at the start of this step, so an update reported before this
        // wait begins still counts.
        EXPECT_TRUE(bWaitFor([&] { return (m_oReports.un32Bits.load() & DECODER_EVENT_CCACHE_UPDATED) != 0; },
                             kWaitMs));
        // Every record of the pass was taken: the module has nothing unconfirmed left.
        EXPECT_TRUE(bWaitFor(
            [&]
            {
                // Both counters come from one snapshot. Reading them in two calls could combine
                // values from different moments and report a finished pass too early.
                const SIM_COUNTERS_STRUCT c = SIM_sCounters(m_hSim);
                return c.un32Unconfirmed == 0 && c.un32Waiting == 0;
            },
            kWaitMs));
        std::vector<ChannelSeen> aSeen;
        ASSERT_EQ(CHANNEL_INTERFACE.eIterateAll(m_hDecoder, bCollect, nullptr, &aSeen),
                  KRA_RETURN_CODE_SUCCESS);
        // Catches duplicates: insert returns false in its second member when the service id is
        // already there, as when a resent record had made a second channel.
        std::set<int16_t> seen;
        for (const ChannelSeen& c : aSeen)
        {
            EXPECT_TRUE(seen.insert(c.n16ServiceId).second) << "service " << c.n16ServiceId << " twice";
            const SIM_CHANNEL_STRUCT* pSent =
                SIM_pFindService(m_sLineup, static_cast<uint16_t>(c.n16ServiceId));
            // Fatal, because the lines below dereference pSent.
            ASSERT_NE(pSent, nullptr) << "service " << c.n16ServiceId << " was never sent";
            EXPECT_EQ(c.n16ChannelId, pSent->un16ChannelId);
            EXPECT_EQ(c.sShort, pSent->shortName);
            EXPECT_EQ(c.sLong, pSent->longName);
            // Category 0 in the sent record means there is no category to compare, so the
            // decoder's answer is left unchecked for such a channel.
            if (pSent->un8Category != 0)
            {
                EXPECT_EQ(c.n16Category, pSent->un8Category) << "service " << c.n16ServiceId;
            }
            EXPECT_EQ(c.bSubscribed, (pSent->un8Flags & SIM_FLAG_UNSUBSCRIBED) == 0 ? TRUE : FALSE)
                << "service " << c.n16ServiceId;
        }
        // Completes the proof of an exact match: the loop showed that the ids are unique and were
        // sent, so an equal count means none of the 300 is missing, the two dropped records
        // included.
        EXPECT_EQ(seen.size(), m_sLineup.channels.size());
        // At least, not exactly: the module may also have counted confirmations of indications
        // other than the channel records.
        EXPECT_EQ(SIM_sCounters(m_hSim).un32Confirmed >= m_sLineup.channels.size(), true);
        for (const SIM_CATEGORY_STRUCT& rCategory : m_sLineup.categories)
        {
            CATEGORY_OBJECT hCategory = RADIO_hCategory(m_hDecoder, rCategory.un8Id);
            ASSERT_NE(hCategory, nullptr) << "category " << int(rCategory.un8Id);
            EXPECT_EQ(sText(CATEGORY_INTERFACE.hShortName(hCategory)), rCategory.shortName);
            EXPECT_EQ(sText(CATEGORY_INTERFACE.hLongName(hCategory)), rCategory.longName);
        }
    }

    void vStepTune()
    {
        SCOPED_TRACE("tune");
        // Cleared before the tune, since a current-channel event from the line-up step would
        // otherwise satisfy the wait below.
        m_oReports.un32Bits.store(0);
        // The decoder is tuned by channel id while the module is told a service id, so the
        // constant is translated first and both numbers are checked afterwards.
        const int16_t n16Channel = DECODER.n16ChannelIdFromServiceId(m_hDecoder, kTuneService);
        ASSERT_NE(n16Channel, AUDIO_ID_NONE);
        ASSERT_EQ(DECODER.eTuneDirect(m_hDecoder, n16Channel, FALSE), KRA_RETURN_CODE_SUCCESS);
        EXPECT_TRUE(SIM_bWaitForRadio(
            m_hSim, [](const SIM_RADIO_STATE_STRUCT& s) { return s.n32Tuned == kTuneService; }, kWaitMs));
        const SIM_RADIO_STATE_STRUCT s = SIM_sRadioState(m_hSim);
        // Fatal, because back() on an empty vector is undefined.
        ASSERT_FALSE(s.aSelects.empty());
        EXPECT_EQ(s.aSelects.back().un16ServiceId, kTuneService);
        EXPECT_NE(s.aSelects.back().un8Flags & 0x02, 0) << "the select flags carry 2 always";
        EXPECT_TRUE(bWaitFor([&] { return DECODER.n16TunedServiceId(m_hDecoder) == kTuneService; }, kWaitMs));
        EXPECT_EQ(DECODER.n16TunedChannelId(m_hDecoder), n16Channel);
        EXPECT_EQ(DECODER.n16CurrentChannelId(m_hDecoder), n16Channel);
        EXPECT_TRUE(bWaitFor(
            [&] { return (m_oReports.un32Bits.load() & DECODER_EVENT_CURRENT_CHANNEL) != 0; }, kWaitMs));
        EXPECT_TRUE(bWaitFor(
            [&]
            {
                // The file is read again on each poll, since it may be written after the tune is
                // reported. Only the presence of the key is checked, not the value stored with it.
                const std::string sConfig = sFile(m_oDir.sFile("data") + "/kra.cfg");
                return sConfig.find("LastTunedServId") != std::string::npos;
            },
            kWaitMs))
            << "the tuned service is kept in kra.cfg";
    }

    void vStepSongs()
    {
        SCOPED_TRACE("songs");
        // Sent in the order A, B, C; the list is expected to give them back the other way round.
        // The last one, 12, is also the song named in the playback statuses below.
        const std::vector<SIM_SONG_STRUCT> aSongs = {{10, 200, 0, 0, 110, "Artist A", "Title A"},
                                                     {11, 210, 0, 0, 111, "Artist B", "Title B"},
                                                     {12, 220, 0, 0, 112, "Artist C", "Title C"}};
        ASSERT_TRUE(SIM_bSendSongs(m_hSim, aSongs, kFill));
        PLAYBACK_OBJECT hPlayback = DECODER.hPlayback(m_hDecoder);
        ASSERT_NE(hPlayback, nullptr);
        SONGLIST_OBJECT hList = SONGLIST.hCreate(hPlayback, 0, 0, 10, 0, nullptr, nullptr);
        ASSERT_NE(hList, nullptr);
        std::vector<std::string> asTitles;
        EXPECT_TRUE(bWaitFor(
            [&]
            {
                // The condition runs many times. Without the clear, titles from earlier polls
                // would pile up and the size would never settle on the right count.
                asTitles.clear();
                uint16_t un16Entries = 0, un16Newer = 0, un16Older = 0;
                if (SONGLIST.eSize(hList, &un16Entries, &un16Newer, &un16Older) != KRA_RETURN_CODE_SUCCESS)
                {
                    // A failed size query counts as "not yet", so the poll goes on until the
                    // deadline instead of ending the step.
                    return false;
                }
                for (int16_t i = 0; i < static_cast<int16_t>(un16Entries); ++i)
                {
                    asTitles.push_back(sText(SONG.hTitle(SONGLIST.hSong(hList, i))));
                }
                // Three songs and the live entry make four titles. Waiting for the exact count
                // avoids comparing a half-filled list.
                return asTitles.size() == aSongs.size() + 1;
            },
            kWaitMs));
        EXPECT_EQ(asTitles, (std::vector<std::string>{SONG_LIVE_TEXT, "Title C", "Title B", "Title A"}))
            << "newest first: the cache holds the songs in order, the live entry last";
        SONGLIST.vDestroy(hList);

        // The module pauses kOffset seconds behind live: the playback follows its status.
        ASSERT_TRUE(SIM_bSendPlaybackStatus(m_hSim, {kModePaused, 0, {12, 0, 0, 0, kOffset, 0}}));
        // Shared by both waits. It is TRUE after the first, so the second can succeed only when a
        // later query writes FALSE.
        BOOLEAN bPaused = FALSE;
        EXPECT_TRUE(bWaitFor(
            [&]
            { return PLAYBACK.eIsPaused(hPlayback, &bPaused) == KRA_RETURN_CODE_SUCCESS && bPaused == TRUE; },
            kWaitMs));
        int32_t n32Offset = 0;
        EXPECT_TRUE(bWaitFor(
            [&]
            {
                // The module sends 30 as an unsigned distance; the playback reports -30.
                return PLAYBACK.eOffset(hPlayback, &n32Offset) == KRA_RETURN_CODE_SUCCESS &&
                       n32Offset == -int32_t{kOffset};
            },
            kWaitMs))
            << "offset " << n32Offset << " (behind live counts negative)";
        // Back to live.
        ASSERT_TRUE(SIM_bSendPlaybackStatus(m_hSim, {0, 0, {12, 0, 0, 0, 0, 0}}));
        EXPECT_TRUE(bWaitFor(
            [&] {
                return PLAYBACK.eIsPaused(hPlayback, &bPaused) == KRA_RETURN_CODE_SUCCESS && bPaused == FALSE;
            },
            kWaitMs));
    }

    void vStepSignal()
    {
        SCOPED_TRACE("signal");
        const struct
        {
            SIM_MONITOR_STRUCT sMonitor;
            uint32_t un32Bit;
        } aCases[] = {{{0, 2, 1, 0, 0}, DECODER_EVENT_SIGNAL},
                      {{3, 90, 20, 0, 0}, DECODER_EVENT_SIGNAL_DETAIL}};
        // The two messages fill different parts of the same signal structure, which is read once
        // after the loop: the first gives status 2, the second the satellite and terrestrial
        // qualities.
        for (const auto& c : aCases)
        {
            // Cleared for each case, so that a bit set earlier can't stand in for the report this
            // message should cause.
            m_oReports.un32Bits.store(0);
            ASSERT_TRUE(SIM_bSendMonitor(m_hSim, c.sMonitor));
            EXPECT_TRUE(bWaitFor([&] { return (m_oReports.un32Bits.load() & c.un32Bit) != 0; }, kWaitMs))
                << "selector " << int(c.sMonitor.un8Selector);
        }
        DECODER_SIGNAL_STRUCT sSignal = {};
        ASSERT_EQ(DECODER.eSignalQuality(m_hDecoder, &sSignal), KRA_RETURN_CODE_SUCCESS);
        EXPECT_EQ(sSignal.un32Status, 2u);
        EXPECT_EQ(sSignal.un8SatelliteQuality, 3u);   // 90 %
        EXPECT_EQ(sSignal.un8TerrestrialQuality, 1u); // 20 %
    }

    void vStepLock()
    {
        SCOPED_TRACE("lock");
        const int16_t n16Channel = DECODER.n16ChannelIdFromServiceId(m_hDecoder, kLockService);
        ASSERT_NE(n16Channel, AUDIO_ID_NONE);
        EXPECT_EQ(DECODER.eLockChannel(m_hDecoder, n16Channel), TRUE);
        // Compares the whole set, so an extra locked service fails as well as a missing one. The
        // lock is left in place because the restart step expects it to come back from the data
        // directory.
        EXPECT_TRUE(SIM_bWaitForRadio(
            m_hSim,
            [](const SIM_RADIO_STATE_STRUCT& s) { return s.lockSet == std::set<uint16_t>{kLockService}; },
            kWaitMs))
            << "a kind-1 bitmap with exactly that service";
        BOOLEAN bLocked = FALSE;
        EXPECT_EQ(DECODER.eIsChannelLocked(m_hDecoder, n16Channel, &bLocked), KRA_RETURN_CODE_SUCCESS);
        EXPECT_EQ(bLocked, TRUE);
        EXPECT_TRUE(bWaitFor(
            [&] { return sFile(m_oDir.sFile("data") + "/kra.cfg").find("Locked") != std::string::npos; },
            kWaitMs))
            << "the lock list is kept in kra.cfg";
    }

    void vStepBlend()
    {
        SCOPED_TRACE("blend");
        m_hMix = BLEND.hCreate(m_hDecoder, FALSE, FALSE);
        ASSERT_NE(m_hMix, nullptr);
        // The components are given as channel ids, but the list the module receives must hold
        // their service ids, 11 and 12.
        const int16_t an16Components[] = {DECODER.n16ChannelIdFromServiceId(m_hDecoder, 11),
                                          DECODER.n16ChannelIdFromServiceId(m_hDecoder, 12)};
        ASSERT_EQ(BLEND.eSetComponents(m_hMix, an16Components, 2), KRA_RETURN_CODE_SUCCESS);
        EXPECT_TRUE(SIM_bWaitForRadio(
            m_hSim,
            [](const SIM_RADIO_STATE_STRUCT& s)
            {
                for (const auto& [un8Kind, aIds] : s.lists)
                {
                    // The slot number is not fixed by the test, so any kind from 64 up is
                    // accepted. The vector comparison also requires the components in the order
                    // 11, 12.
                    if (un8Kind >= kMixListKindBase && aIds == std::vector<uint16_t>{11, 12})
                    {
                        return true;
                    }
                }
                return false;
            },
            kWaitMs))
            << "a 0x0284 kind 64 + n with the components' service ids";
        // The mix has a channel id of its own. It goes into the status message below, and the
        // restart step uses it to recognise the mix.
        const int16_t n16Mix = BLEND.n16ChannelId(m_hMix);
        ASSERT_NE(n16Mix, AUDIO_ID_NONE);
        ASSERT_TRUE(SIM_bSendChannel(m_hSim, 0x0280, kSelectMix, 11, static_cast<uint16_t>(n16Mix)));
        EXPECT_TRUE(bWaitFor([&] { return BLEND.hActive(m_hDecoder) == m_hMix; }, kWaitMs))
            << "the 0x8280 status 36 with the mix makes it active";
    }

    void vStepSubscription()
    {
        SCOPED_TRACE("subscription");
        // The clock is set first, so that the suspension date sent below lies exactly 20 days in
        // the past.
        ASSERT_EQ(OSAL_eTimeSet(kNow), OSAL_SUCCESS);
        ASSERT_NE(SUBSCRIPTION.eState(m_hDecoder), SUBSCRIPTION_STATE_NO_OBJECT)
            << "the decoder made its notices";
        // 1798761600 - 20 * 86400 = 1797033600, midnight UTC of 2026-12-12. The decoder must reach
        // the same number from the day, month and two-digit year.
        const uint32_t un32Suspended = kNow - kSuspendedDays * kDaySeconds;
        SIM_IDENTITY_STRUCT sIdentity;
        sIdentity.un8SubscriptionState = SUBSCRIPTION_STATUS_SUSPENDED;
        sIdentity.un8ReasonCode = kReason;
        sIdentity.un8Day = kSuspendDay;
        sIdentity.un8Month = kSuspendMonth;
        sIdentity.un8Year = kSuspendYear;
        ASSERT_TRUE(SIM_bSendIdentity(m_hSim, sIdentity));
        uint8_t un8Status = 0;
        uint8_t un8Reason = 0;
        uint32_t un32Date = 0;
        EXPECT_TRUE(bWaitFor(
            [&]
            {
                // The poll fills the three variables itself, so after success they hold the reason
                // and date that came with the suspended status.
                return RADIO_bSubscriptionStatus(m_hDecoder, &un8Status, &un8Reason, &un32Date) == TRUE &&
                       un8Status == SUBSCRIPTION_STATUS_SUSPENDED;
            },
            kWaitMs));
        EXPECT_EQ(un8Reason, kReason);
        EXPECT_EQ(un32Date, un32Suspended);
        EXPECT_TRUE(
            bWaitFor([&] { return SUBSCRIPTION.eState(m_hDecoder) == SUBSCRIPTION_STATE_DUE; }, kWaitMs))
            << "state " << SUBSCRIPTION.eState(m_hDecoder);

        // The next tune shows the notice.
        const size_t tAudioBefore = SIM_sRadioState(m_hSim).aAudio.size();
        // A service other than the one tuned earlier (43, not 42), so this is a real change of
        // channel, which moves the notice from due to shown.
        const int16_t n16Channel = DECODER.n16ChannelIdFromServiceId(m_hDecoder, kNoticeService);
        ASSERT_EQ(DECODER.eTuneDirect(m_hDecoder, n16Channel, FALSE), KRA_RETURN_CODE_SUCCESS);
        EXPECT_TRUE(
            bWaitFor([&] { return SUBSCRIPTION.eState(m_hDecoder) == SUBSCRIPTION_STATE_CHANNEL; }, kWaitMs))
            << "state " << SUBSCRIPTION.eState(m_hDecoder);
        EXPECT_TRUE(SIM_bWaitForRadio(
            m_hSim, [&](const SIM_RADIO_STATE_STRUCT& s) { return s.aAudio.size() > tAudioBefore; }, kWaitMs))
            << "the audio hold 0x0180";
        KRA_OBJECT hChannel = DECODER_hChannel(m_hDecoder, n16Channel);
        ASSERT_NE(hChannel, nullptr);
        // Setting a bit that is set already changes nothing: the notice bit is on.
        EXPECT_EQ(CHANNEL_un8SetAttributes(static_cast<CHANNEL_OBJECT>(hChannel), CHANNEL_ATTRIBUTE_NOTICE),
                  CHANNEL_ATTRIBUTES_UNCHANGED);
    }

    // Everything released, the library stopped and started again on the same directory.
    void vRestart()
    {
        // Released from the top down: decoder, module, then SRM. A release isn't finished when the
        // call returns, so the handles of the decoder and the SRM are polled until they are
        // invalid before the library is stopped.
        DECODER.vRelease(m_hDecoder);
        ASSERT_TRUE(bWaitFor([&] { return KRAO_bValid(m_hDecoder) == FALSE; }, kWaitMs));
        MODULE_vRelease(m_hModule);
        SRM_vRelease(m_hSrm);
        ASSERT_TRUE(bWaitFor([&] { return KRAO_bValid(m_hSrm) == FALSE; }, kWaitMs));
        m_hSrm = nullptr;
        ASSERT_EQ(KRA_eUninitialize(), KRA_RETURN_CODE_SUCCESS);
        // What OSAL holds with the library stopped: the release at the end comes back to it.
        ASSERT_EQ(OSAL_bCoreStatisticsGet(&m_sObjects, &m_sNamed), TRUE);
        // The same data directory as before, which is how the lock list and the active mix can
        // return although their objects are gone.
        ASSERT_EQ(KRA_eInitialize(m_oDir.sFile("data").c_str(), nullptr, nullptr, nullptr),
                  KRA_RETURN_CODE_SUCCESS);
    }

    void vStepRestart()
    {
        SCOPED_TRACE("restart");
        // Read before the restart, because the handle belongs to the decoder about to be released.
        // The channel id is what identifies the mix afterwards.
        const int16_t n16Mix = BLEND.n16ChannelId(m_hMix);
        // The simulator keeps running through the restart and its records go on growing, so this
        // snapshot separates what the new session sends from what the old one sent.
        const SIM_RADIO_STATE_STRUCT sBefore = SIM_sRadioState(m_hSim);
        ASSERT_NO_FATAL_FAILURE(vRestart());
        ASSERT_NO_FATAL_FAILURE(vDecoderUp());
        EXPECT_TRUE(SIM_bWaitForRadio(
            m_hSim,
            [&](const SIM_RADIO_STATE_STRUCT& s) {
                // The set alone proves nothing, as it already held service 7 before the restart.
                // The higher count shows that a new list arrived.
                return s.un32LockLists > sBefore.un32LockLists &&
                       s.lockSet == std::set<uint16_t>{kLockService};
            },
            kWaitMs))
            << "the lock list sent again";
        ASSERT_TRUE(SIM_bSendLineup(m_hSim));
        EXPECT_TRUE(bWaitFor([&] { return DECODER.eState(m_hDecoder) == DECODER_STATE_READY; }, kWaitMs));
        EXPECT_TRUE(bWaitFor(
            [&]
            {
                // No blend is active until the restored one is, so null is an expected answer
                // while polling and must not reach n16ChannelId.
                BLEND_OBJECT hActive = BLEND.hActive(m_hDecoder);
                return hActive != nullptr && BLEND.n16ChannelId(hActive) == n16Mix;
            },
            kWaitMs))
            << "the active blend restored";
        EXPECT_TRUE(SIM_bWaitForRadio(
            m_hSim,
            [&](const SIM_RADIO_STATE_STRUCT& s)
            {
                // The size check comes first: it rules out selects from before the restart and
                // also ensures that back() has an element.
                return s.aSelects.size() > sBefore.aSelects.size() &&
                       (s.aSelects.back().un16ServiceId == 11 ||
                        s.aSelects.back().un16ServiceId == static_cast<uint16_t>(n16Mix));
            },
            kWaitMs))
            << "the mix tuned with its first component as start channel";
        // Replaces the handle from before the restart, which no longer refers to a live object.
        m_hMix = BLEND.hActive(m_hDecoder);
    }

    void vStepRelease()
    {
        // The baseline was taken in vRestart after one complete start and stop, so whatever the
        // first cycle leaves allocated is already counted. The second cycle must end at the same
        // figures.
        const OSAL_MEMORY_STATISTICS_STRUCT& rObjects = m_sObjects;
        const OSAL_MEMORY_STATISTICS_STRUCT& rNamed = m_sNamed;
        SCOPED_TRACE("release");
        DECODER.vRelease(m_hDecoder);
        ASSERT_TRUE(bWaitFor([&] { return KRAO_bValid(m_hDecoder) == FALSE; }, kWaitMs));
        MODULE_vRelease(m_hModule);
        SRM_vRelease(m_hSrm);
        ASSERT_TRUE(bWaitFor([&] { return KRAO_bValid(m_hSrm) == FALSE; }, kWaitMs));
        m_hSrm = nullptr;
        ASSERT_EQ(KRA_eUninitialize(), KRA_RETURN_CODE_SUCCESS);
        OSAL_MEMORY_STATISTICS_STRUCT sObjects = {};
        OSAL_MEMORY_STATISTICS_STRUCT sNamed = {};
        EXPECT_TRUE(bWaitFor(
            [&]
            {
                (void)OSAL_bCoreStatisticsGet(&sObjects, &sNamed);
                // Polled, because memory may still be given back shortly after the stop. Objects
                // are compared by block count only, named memory by blocks and bytes.
                return sObjects.un32CurrentBlocks == rObjects.un32CurrentBlocks &&
                       sNamed.un32CurrentBlocks == rNamed.un32CurrentBlocks &&
                       sNamed.un32CurrentBytes == rNamed.un32CurrentBytes;
            },
            kWaitMs))
            << "objects " << sObjects.un32CurrentBlocks << " of " << rObjects.un32CurrentBlocks << ", memory "
            << sNamed.un32CurrentBlocks << " blocks " << sNamed.un32CurrentBytes << " bytes of "
            << rNamed.un32CurrentBlocks << " / " << rNamed.un32CurrentBytes;
    }

    // Both statistics are filled in vRestart and read in vStepRelease, so the release step is
    // meaningful only after a restart.
    OSAL_MEMORY_STATISTICS_STRUCT m_sObjects = {}; // OSAL objects with the library stopped
    OSAL_MEMORY_STATISTICS_STRUCT m_sNamed = {};   // named memory then
    Reports m_oReports;
    SIM_LINEUP_STRUCT m_sLineup;
    // Taken anew by vDecoderUp after the restart; the old value is invalid between the two.
    DECODER_OBJECT m_hDecoder = nullptr;
    BLEND_OBJECT m_hMix = nullptr;
};

// Only the decoder start and the line-up end the test on a fatal failure, since the later steps
// need both. A fatal failure in another step ends that step alone and the session goes on.
TEST_F(AudioScenario, OneListeningSession)
{
    ASSERT_NO_FATAL_FAILURE(vDecoderUp());
    vStepInitialisation();
    ASSERT_NO_FATAL_FAILURE(vStepLineup());
    vStepTune();
    vStepSongs();
    vStepSignal();
    vStepLock();
    vStepSubscription();
    vStepBlend();
    vStepRestart();
    // Read after the last exchange the steps check and before the release. Each problem the
    // simulator noted becomes a failure of its own, even when the steps themselves passed.
    for (const std::string& sProblem : SIM_vProblems(m_hSim))
    {
        ADD_FAILURE() << "the host's fault: " << sProblem;
    }
    vStepRelease();
}

} // namespace
