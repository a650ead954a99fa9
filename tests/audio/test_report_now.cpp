// Traffic and weather now on a real decoder task: what a start needs of the module, the market
// kept under the decoder's tag and sent again at the next start, the market command for a chosen
// market or none, and playing and leaving the report on air.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "audio/audio_seams.h"
#include "audio/report/report.h"
#include "audio/report/report_now.h"
#include "audio/support/decoder_services_fixture.h"
#include "core/kra_cid.h"

namespace
{

using decoder_services_test::DecoderServicesTest;
using decoder_services_test::VERSION_STRUCT;

// The tests run one report-now service on a decoder and watch both of its directions. Calls such
// as REPORT_NOW_eSetMarket, REPORT_NOW_ePlay and REPORT_NOW_eAbort post requests to the decoder's
// queue; bSync lets them run, and what they send appears in m_poRadio->aan16MarketLists and
// m_poDecoder->asServiceSelects. Indications go the other way: they are entered inside vAsGlue and
// reach m_asTold through the vTold callback. The fixture lists New York and Boston beforehand,
// since an unlisted market is refused. What a request sent is therefore checked after bSync, not
// right after the call.
constexpr uint32_t kNewYork = 29;
constexpr uint32_t kBoston = 6;
// SetUp does not add this number to the market list, so choosing it must be refused.
constexpr uint32_t kUnlisted = 77;

// What the application was told.
struct TOLD_STRUCT
{
    int32_t n32ChannelId; // channel
    BOOLEAN bOnAir;       // on air
    uint32_t un32Market;  // the chosen market's number (0xffffffff: none)
};

// The result of CID_n32GetValue is ignored on purpose: when it delivers nothing, as for a null
// handle, the preset 0xffffffff stays and stands for "no market".
uint32_t un32Number(CID_OBJECT hMarket)
{
    uint32_t un32 = 0xffffffff;
    (void)CID_n32GetValue(hMarket, &un32);
    return un32;
}

// The callback given to the starts; pvTold is the test's m_asTold. It stores the market's number
// instead of the handle, so the checks made later do not depend on how long hMarket lives.
void vTold(DECODER_OBJECT, int32_t n32ChannelId, BOOLEAN bOnAir, CID_OBJECT hMarket, void* pvTold)
{
    static_cast<std::vector<TOLD_STRUCT>*>(pvTold)->push_back({n32ChannelId, bOnAir, un32Number(hMarket)});
}

class ReportNowTest : public DecoderServicesTest
{
  protected:
    void SetUp() override
    {
        // A fatal assertion only leaves the function it stands in, so the wrapper is needed to
        // stop this SetUp when the base one failed.
        ASSERT_NO_FATAL_FAILURE(DecoderServicesTest::SetUp());
        // Default version data is enough for the service: the later tests start it without setting
        // any other.
        ASSERT_NO_FATAL_FAILURE(vVersion(VERSION_STRUCT{}));
        for (const auto& [un32Id, pacId, pacName] :
             {std::tuple{kNewYork, "NYC", "New York"}, std::tuple{kBoston, "BOS", "Boston"}})
        {
            const MARKET_DESCRIPTOR_STRUCT sMarket = {pacId, pacName};
            ASSERT_EQ(REPORT_bAddMarket(hMarket(un32Id), &sMarket, TRUE), TRUE);
        }
    }
    void TearDown() override
    {
        // The identifiers go before the base fixture takes down what is below them.
        for (CID_OBJECT h : m_ahCids)
        {
            CID_vRelease(h);
        }
        DecoderServicesTest::TearDown();
    }

    // Makes a new identifier with each call; whoever calls it is responsible for the handle.
    static CID_OBJECT hMarket(uint32_t un32Id) { return CID_hCreate(CID_VQR_MARKET_ID, &un32Id); }
    // For markets passed to REPORT_NOW_eSetMarket: the test keeps its own handle, and TearDown
    // releases it, so a call can be written in one expression without losing the identifier.
    CID_OBJECT hOwnMarket(uint32_t un32Id)
    {
        m_ahCids.push_back(hMarket(un32Id));
        return m_ahCids.back();
    }
    // The market the service holds (0xffffffff for none).
    static uint32_t un32Held(DECODER_OBJECT h)
    {
        // The handle received here belongs to the caller. Its number is read first and the handle
        // destroyed afterwards; it is null when no market is held, which un32Number turns into
        // 0xffffffff.
        CID_OBJECT hHeld = REPORT_NOW_hMarketCID(h);
        const uint32_t un32 = un32Number(hHeld);
        if (hHeld != nullptr)
        {
            CID_vDestroy(hHeld);
        }
        return un32;
    }
    static TAG_OBJECT hNowTag(DECODER_OBJECT h) { return hChild(DECODER_hConfigTag(h), REPORT_NOW_TAG); }

    // Handles made by hOwnMarket, one release owed for each.
    std::vector<CID_OBJECT> m_ahCids;
    // Its address goes to the service as the callback argument, so it has to stay in place while a
    // service runs.
    std::vector<TOLD_STRUCT> m_asTold;
};

// ---------------------------------------------------------------------------------------------
// Start
// ---------------------------------------------------------------------------------------------

TEST_F(ReportNowTest, StartNeedsACallbackADecoderAndAModuleThatOffersTheService)
{
    struct CASE_STRUCT
    {
        const char* pacWhat;         // the case
        BOOLEAN bServices;           // decoder services enabled
        VERSION_STRUCT sVersion;     // version data
        KRA_RETURN_CODE_ENUM eStart; // what the start answers
    };
    // A protocol version has one byte per part: 0x30000 is 3.0.0, 0x2ffff is the highest value
    // below it and 0x30102 is 3.1.2. The first case fails through the decoder's flag alone, as the
    // same default version data lets the other tests start.
    const CASE_STRUCT asCases[] = {
        {"no decoder services", FALSE, {}, KRA_RETURN_CODE_NOT_SUPPORTED},
        {"protocol below 3.0.0", TRUE, {0x2ffff, 8, 1}, KRA_RETURN_CODE_NOT_SUPPORTED},
        {"no service byte", TRUE, {0x30000, 8, 0}, KRA_RETURN_CODE_NOT_SUPPORTED},
        {"offered", TRUE, {0x30102, 8, 1}, KRA_RETURN_CODE_SUCCESS},
    };
    const DECODER_OBJECT h = this->h();
    for (const CASE_STRUCT& r : asCases)
    {
        SCOPED_TRACE(r.pacWhat);
        ASSERT_NO_FATAL_FAILURE(vVersion(r.sVersion));
        m_poDecoder->bServicesEnabled = r.bServices;
        // The missing callback is reported in all four cases, also where the module does not offer
        // the service, so the arguments are judged before the module is.
        EXPECT_EQ(REPORT_NOW_eStart(h, nullptr, nullptr), KRA_RETURN_CODE_INVALID_INPUT);
        EXPECT_EQ(REPORT_NOW_eStart(h, vTold, &m_asTold), r.eStart);
        // The decoder shows the service only after a successful start; a refused one leaves no
        // handle behind.
        EXPECT_EQ(DECODER_hReportNow(h) != nullptr, r.eStart == KRA_RETURN_CODE_SUCCESS);
        // Emptied before the queue runs, so that the check after bSync speaks only of what is sent
        // from here on.
        m_poRadio->aan16MarketLists.clear();
        if (r.eStart == KRA_RETURN_CODE_SUCCESS)
        {
            EXPECT_EQ(REPORT_NOW_eStart(h, vTold, &m_asTold), KRA_RETURN_CODE_ALREADY_EXISTS);
            // Nothing was chosen before: nothing is sent, and the tag is there, empty.
            ASSERT_TRUE(bSync());
            EXPECT_TRUE(m_poRadio->aan16MarketLists.empty());
            EXPECT_NE(hNowTag(h), nullptr);
            EXPECT_EQ(un32Held(h), 0xffffffffu);
            REPORT_NOW_vStop(h);
        }
    }
    EXPECT_EQ(REPORT_NOW_eStart(nullptr, vTold, &m_asTold), KRA_RETURN_CODE_INVALID_INPUT);
    // A handle that is not null but belongs to a module instead of a decoder gets its own code,
    // INVALID_OBJECT, where null gets INVALID_INPUT.
    EXPECT_EQ(REPORT_NOW_eStart(m_poModule->h(), vTold, &m_asTold), KRA_RETURN_CODE_INVALID_OBJECT);
}

// ---------------------------------------------------------------------------------------------
// The chosen market
// ---------------------------------------------------------------------------------------------

TEST_F(ReportNowTest, AChosenMarketIsSentKeptAndSentAgainAtTheNextStart)
{
    const DECODER_OBJECT h = this->h();
    ASSERT_EQ(REPORT_NOW_eStart(h, vTold, &m_asTold), KRA_RETURN_CODE_SUCCESS);

    // Only a listed market can be chosen.
    EXPECT_EQ(REPORT_NOW_eSetMarket(h, hOwnMarket(kUnlisted)), KRA_RETURN_CODE_INVALID_INPUT);
    ASSERT_EQ(REPORT_NOW_eSetMarket(h, hOwnMarket(kNewYork)), KRA_RETURN_CODE_SUCCESS);
    // The call before only posted the market command; without this wait the list could still be
    // empty.
    ASSERT_TRUE(bSync());
    ASSERT_EQ(m_poRadio->aan16MarketLists.size(), 1u);
    EXPECT_EQ(m_poRadio->aan16MarketLists[0], (std::vector<uint16_t>{kNewYork}));
    EXPECT_EQ(un32Held(h), kNewYork);
    // The tag holds the identifier in its text form, type name first. Searching backwards from
    // position 0 can match only at the start, so this is a prefix test.
    const std::string sStored = sValue(hNowTag(h));
    EXPECT_EQ(sStored.rfind("CID_VQR_MARKET_ID", 0), 0u) << sStored;

    // The market held already changes nothing.
    ASSERT_EQ(REPORT_NOW_eSetMarket(h, hOwnMarket(kNewYork)), KRA_RETURN_CODE_SUCCESS);
    ASSERT_TRUE(bSync());
    EXPECT_EQ(m_poRadio->aan16MarketLists.size(), 1u);

    // The next start restores the market and sends it first.
    REPORT_NOW_vStop(h);
    EXPECT_EQ(DECODER_hReportNow(h), nullptr);
    // Stopping drops the market the service holds but not the tag, from which the next start takes
    // it again.
    EXPECT_EQ(un32Held(h), 0xffffffffu);
    ASSERT_EQ(REPORT_NOW_eStart(h, vTold, &m_asTold), KRA_RETURN_CODE_SUCCESS);
    // The market is back as soon as the start returns, while its command still waits for bSync.
    EXPECT_EQ(un32Held(h), kNewYork);
    ASSERT_TRUE(bSync());
    ASSERT_EQ(m_poRadio->aan16MarketLists.size(), 2u);
    EXPECT_EQ(m_poRadio->aan16MarketLists[1], (std::vector<uint16_t>{kNewYork}));

    // No market: an empty list, and the kept market is cleared.
    ASSERT_EQ(REPORT_NOW_eSetMarket(h, nullptr), KRA_RETURN_CODE_SUCCESS);
    ASSERT_TRUE(bSync());
    ASSERT_EQ(m_poRadio->aan16MarketLists.size(), 3u);
    // Choosing no market is itself a command: a third list arrives, with no entries, which differs
    // from sending nothing.
    EXPECT_TRUE(m_poRadio->aan16MarketLists[2].empty());
    EXPECT_EQ(un32Held(h), 0xffffffffu);
    EXPECT_EQ(sValue(hNowTag(h)), "");
    REPORT_NOW_vStop(h);
    ASSERT_EQ(REPORT_NOW_eStart(h, vTold, &m_asTold), KRA_RETURN_CODE_SUCCESS);
    ASSERT_TRUE(bSync());
    // With the kept market cleared, this start has nothing to restore, so the count stays at 3.
    EXPECT_EQ(m_poRadio->aan16MarketLists.size(), 3u);

    // Without the service nothing is posted.
    REPORT_NOW_vStop(h);
    EXPECT_EQ(REPORT_NOW_eSetMarket(h, hOwnMarket(kBoston)), KRA_RETURN_CODE_INVALID_OBJECT);
    EXPECT_EQ(REPORT_NOW_ePlay(h, 5), KRA_RETURN_CODE_INVALID_OBJECT);
    EXPECT_EQ(REPORT_NOW_eAbort(h), KRA_RETURN_CODE_INVALID_OBJECT);
}

// A stored text that cannot be used must not fail the start; the service then runs as if no market
// had been chosen, and sends nothing.
TEST_F(ReportNowTest, AKeptMarketThatDoesNotParseIsNoMarket)
{
    const DECODER_OBJECT h = this->h();
    // The texts are a market type without a number, a text with no type, and a well-formed
    // identifier of the wrong type, whose 29 must not be taken for New York.
    for (const char* pacKept : {"CID_VQR_MARKET_ID,", "garbage", "CID_VQR_SPORTS_ID,29"})
    {
        SCOPED_TRACE(pacKept);
        TAG_OBJECT hTag = nullptr;
        // TRUE has the tag made when it is missing, since no start has created it in the first
        // round.
        ASSERT_EQ(TAG_eGet(REPORT_NOW_TAG, DECODER_hConfigTag(h), &hTag, nullptr, TRUE),
                  KRA_RETURN_CODE_SUCCESS);
        STRING_OBJECT hText = STRING_hCreate(pacKept, 0);
        ASSERT_EQ(TAG_eSetTagValue(hTag, TAG_TYPE_STRING, hText, 0, FALSE), KRA_RETURN_CODE_SUCCESS);
        STRING_vDestroy(hText);
        ASSERT_EQ(REPORT_NOW_eStart(h, vTold, &m_asTold), KRA_RETURN_CODE_SUCCESS);
        ASSERT_TRUE(bSync());
        EXPECT_EQ(un32Held(h), 0xffffffffu);
        EXPECT_TRUE(m_poRadio->aan16MarketLists.empty());
        REPORT_NOW_vStop(h);
    }
}

// ---------------------------------------------------------------------------------------------
// The report on air
// ---------------------------------------------------------------------------------------------

TEST_F(ReportNowTest, OnlyTheChosenMarketsReportOnAirIsPlayedAndLeft)
{
    constexpr int32_t kOnAir = 42;
    const DECODER_OBJECT h = this->h();
    ASSERT_EQ(REPORT_NOW_eStart(h, vTold, &m_asTold), KRA_RETURN_CODE_SUCCESS);
    const AUDIO_SEAMS_STRUCT& rSeams = AUDIO_sSeams();
    // The indications below are called through this pointer, so the test must stop here if the
    // service did not register it.
    ASSERT_NE(rSeams.bReportNowIndication, nullptr);

    // Before a market is chosen no report is ours.
    vAsGlue([&] { EXPECT_EQ(rSeams.bReportNowIndication(h, kOnAir, TRUE, kNewYork), FALSE); });
    ASSERT_EQ(REPORT_NOW_eSetMarket(h, hOwnMarket(kNewYork)), KRA_RETURN_CODE_SUCCESS);
    vAsGlue(
        [&]
        {
            // Boston is not the chosen market: the answer is FALSE and the application hears
            // nothing. The next call, for New York, adds the single entry checked below.
            EXPECT_EQ(REPORT_NOW_bReportIndication(h, kOnAir, TRUE, kBoston), FALSE);
            EXPECT_TRUE(m_asTold.empty());
            EXPECT_EQ(rSeams.bReportNowIndication(h, kOnAir, TRUE, kNewYork), TRUE);
        });
    ASSERT_EQ(m_asTold.size(), 1u);
    EXPECT_EQ(m_asTold[0].n32ChannelId, kOnAir);
    EXPECT_EQ(m_asTold[0].bOnAir, TRUE);
    EXPECT_EQ(m_asTold[0].un32Market, kNewYork);

    // Play: only the channel on air; -1 is refused at once.
    EXPECT_EQ(REPORT_NOW_ePlay(h, -1), KRA_RETURN_CODE_INVALID_INPUT);
    // Channel 43 is not on air, yet the call succeeds, because it only posts. The channel is
    // compared when the request runs, so of the two requests just the one for 42 is sent.
    ASSERT_EQ(REPORT_NOW_ePlay(h, kOnAir + 1), KRA_RETURN_CODE_SUCCESS);
    ASSERT_EQ(REPORT_NOW_ePlay(h, kOnAir), KRA_RETURN_CODE_SUCCESS);
    ASSERT_TRUE(bSync());
    using SELECT = std::pair<uint8_t, uint16_t>;
    EXPECT_EQ(m_poDecoder->asServiceSelects, (std::vector<SELECT>{{RADIO_SELECT_REPORT_PLAY, kOnAir}}));

    // Abort: only while the module plays a report channel.
    ASSERT_EQ(REPORT_NOW_eAbort(h), KRA_RETURN_CODE_SUCCESS);
    ASSERT_TRUE(bSync());
    EXPECT_EQ(m_poDecoder->asServiceSelects.size(), 1u);
    vAsGlue(
        [&]
        {
            BOOLEAN bChanged = FALSE;
            BOOLEAN bPlaying = FALSE;
            // The first report of channel 42 is a change. The second call with the same channel
            // still answers playing, but no longer changed.
            rSeams.vReportNowPlayingChannel(DECODER_hReportNow(h), kOnAir, &bChanged, &bPlaying);
            EXPECT_EQ(bChanged, TRUE);
            EXPECT_EQ(bPlaying, TRUE);
            rSeams.vReportNowPlayingChannel(DECODER_hReportNow(h), kOnAir, &bChanged, &bPlaying);
            EXPECT_EQ(bChanged, FALSE);
            EXPECT_EQ(bPlaying, TRUE);
        });
    EXPECT_EQ(REPORT_NOW_n32PlayingChannel(h), kOnAir);
    ASSERT_EQ(REPORT_NOW_eAbort(h), KRA_RETURN_CODE_SUCCESS);
    ASSERT_TRUE(bSync());
    EXPECT_EQ(m_poDecoder->asServiceSelects,
              (std::vector<SELECT>{{RADIO_SELECT_REPORT_PLAY, kOnAir}, {RADIO_SELECT_REPORT_ABORT, kOnAir}}));

    // The report ends: the application is told, and the channel can no longer be played.
    vAsGlue([&] { EXPECT_EQ(REPORT_NOW_bReportIndication(h, kOnAir, FALSE, kNewYork), TRUE); });
    ASSERT_EQ(m_asTold.size(), 2u);
    EXPECT_EQ(m_asTold[1].bOnAir, FALSE);
    // The post is accepted again, but the report has ended, so the number of selects stays at 2.
    ASSERT_EQ(REPORT_NOW_ePlay(h, kOnAir), KRA_RETURN_CODE_SUCCESS);
    ASSERT_TRUE(bSync());
    EXPECT_EQ(m_poDecoder->asServiceSelects.size(), 2u);

    // A new market forgets the report on air of the old one.
    vAsGlue([&] { EXPECT_EQ(REPORT_NOW_bReportIndication(h, kOnAir, TRUE, kNewYork), TRUE); });
    ASSERT_EQ(REPORT_NOW_eSetMarket(h, hOwnMarket(kBoston)), KRA_RETURN_CODE_SUCCESS);
    // Channel 42 was on air for New York; after the change to Boston it counts as unknown, and the
    // request sends nothing.
    ASSERT_EQ(REPORT_NOW_ePlay(h, kOnAir), KRA_RETURN_CODE_SUCCESS);
    ASSERT_TRUE(bSync());
    EXPECT_EQ(m_poDecoder->asServiceSelects.size(), 2u);
    // The decoder's teardown frees the running service with its market.
}

// Nothing takes events from the queue while this test posts, so waiting for room would never end.
// The calls have to return an error instead.
TEST_F(ReportNowTest, APostToTheDecodersOwnFullQueueFailsAtOnce)
{
    // The test's task is the decoder's: what the application's callback would do on it.
    const DECODER_OBJECT h = this->h();
    ASSERT_EQ(REPORT_NOW_eStart(h, vTold, &m_asTold), KRA_RETURN_CODE_SUCCESS);
    KRA_RETURN_CODE_ENUM eAbort = KRA_RETURN_CODE_SUCCESS;
    // Aborts fill the queue because they send nothing while no report plays. The limit of 64 keeps
    // the loop finite; if the queue never filled, the check after it would fail.
    for (int i = 0; i < 64 && eAbort == KRA_RETURN_CODE_SUCCESS; ++i)
    {
        eAbort = REPORT_NOW_eAbort(h);
    }
    EXPECT_EQ(eAbort, KRA_RETURN_CODE_ERROR);
    EXPECT_EQ(REPORT_NOW_ePlay(h, 3), KRA_RETURN_CODE_ERROR);
    // For a full queue this call answers INVALID_INPUT, unlike the other two, although New York is
    // listed.
    EXPECT_EQ(REPORT_NOW_eSetMarket(h, hOwnMarket(kNewYork)), KRA_RETURN_CODE_INVALID_INPUT);
    // The queued aborts run (nothing plays: nothing is sent), and the queue takes posts again.
    while (m_poDecoder->bPumpUntil(DECODER_EVENT_TYPE_REPORTS, 0))
    {
    }
    EXPECT_TRUE(m_poDecoder->asServiceSelects.empty());
    // This also shows that the failed choice was not held: a market already held would send
    // nothing, but here one list with 29 arrives.
    ASSERT_EQ(REPORT_NOW_eSetMarket(h, hOwnMarket(kNewYork)), KRA_RETURN_CODE_SUCCESS);
    ASSERT_TRUE(bSync());
    EXPECT_EQ(m_poRadio->aan16MarketLists, (std::vector<std::vector<uint16_t>>{{kNewYork}}));
}

TEST_F(ReportNowTest, WithoutTheServiceTheGlueCallsAnswerNeutrally)
{
    const DECODER_OBJECT h = this->h();
    vAsGlue(
        [&]
        {
            EXPECT_EQ(REPORT_NOW_bReportIndication(h, 3, TRUE, kNewYork), FALSE);
            // Both start as TRUE, so the FALSE seen below must have been written by the call.
            BOOLEAN bChanged = TRUE;
            BOOLEAN bPlaying = TRUE;
            REPORT_NOW_vPlayingChannel(nullptr, 3, &bChanged, &bPlaying);
            EXPECT_EQ(bChanged, FALSE);
            EXPECT_EQ(bPlaying, FALSE);
            const DECODER_REPORTS_PAYLOAD sRequest = {{REPORT_NOW_REQUEST_SEND, kNewYork}};
            EXPECT_EQ(REPORT_NOW_bHandleRequest(h, nullptr, &sRequest), FALSE);
        });
    EXPECT_EQ(REPORT_NOW_n32PlayingChannel(h), -1);
    EXPECT_EQ(REPORT_NOW_hMarketCID(h), nullptr);
    // Stopping a service that was not started is allowed and sends nothing.
    REPORT_NOW_vStop(h);
    EXPECT_TRUE(m_poRadio->aan16MarketLists.empty());
}

} // namespace
