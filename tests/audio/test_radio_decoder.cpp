// The radio glue's decoder side on a decoder double: the context's tables and category bitmap,
// the indications it turns into channel, category, signal and tuning reports, and that every
// forwarded record is released exactly once; then its commands as the module simulator receives
// them over a pseudo-terminal, with the statuses the simulator is told to answer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "audio/audio_events.h"
#include "audio/audio_types.h"
#include "audio/ccache.h"
#include "audio/channel.h"
#include "audio/fakes/fake_commands.h"
#include "audio/fakes/fake_decoder.h"
#include "audio/fakes/fake_records.h"
#include "audio/fakes/fake_seams.h"
#include "audio/monitor/cme.h"
#include "audio/song_tag.h"
#include "audio/support/radio_context_fixture.h"
#include "core/kra_cdo.h"
#include "core/kra_cid.h"
#include "link/radio_decoder.h"
#include "link/radio_module.h"
#include "link/test_conn_support.h"

namespace
{

using audio_fakes::CommandRecorder;
using audio_fakes::DecoderDouble;
using audio_fakes::RecordBuilder;
using audio_fakes::SEAM_CALL;
using audio_fakes::SeamRecorder;
using Bytes = std::vector<uint8_t>;

// The tests come in three groups: plain conversion functions, indications without a module, and
// commands sent to the simulator. In the second group a record goes through the event handler, and
// the decoder double keeps lists of what the glue told it about signals, antennas, tuning,
// progress and scans. Those tests create the context themselves, since some must prepare the
// double first and others need a fresh context for each row. In the third group the context is
// given a real connection, and the command bodies logged by the simulator are compared byte by
// byte. That log grows during a test, so the counts are compared with one taken before.
constexpr uint32_t kAudio = DECODER_CAPABILITY_AUDIO;
constexpr uint32_t kEventIndication = DECODER_EVENT_TYPE_INDICATION;

// Hands a record to the glue as the decoder's task does with an event 56.
BOOLEAN bHand(DECODER_OBJECT hDecoder, VQR_INDICATION_RECORD_STRUCT* psRecord)
{
    // The record's address is carried as an integer in a payload on the stack, so the payload is
    // valid for the duration of the call.
    DECODER_INDICATION_PAYLOAD sPayload = {reinterpret_cast<uintptr_t>(psRecord)};
    return RADIO_bDecoderEventHandler(hDecoder, kEventIndication, &sPayload);
}

// ---------------------------------------------------------------------------------------------
// Tables
// ---------------------------------------------------------------------------------------------

TEST(RadioTables, ModuleFiguresMapToTheDecodersValues)
{
    struct QualityCase
    {
        uint8_t un8Percent;
        uint8_t un8Level;
    };
    // Each limit is tried from both sides: 0 is level 0, 1 to 33 is level 1, 34 to 66 level 2 and
    // 67 to 100 level 3. Above 100 the figure is no percentage and gives 255, the value for an
    // unknown level.
    for (const QualityCase& r :
         {QualityCase{0, 0}, {1, 1}, {33, 1}, {34, 2}, {66, 2}, {67, 3}, {100, 3}, {101, 255}, {255, 255}})
    {
        EXPECT_EQ(RADIO_un8QualityLevel(r.un8Percent), r.un8Level) << int{r.un8Percent};
    }
    for (uint8_t un8 : {0, 1, 2, 3})
    {
        EXPECT_EQ(RADIO_un8SignalStatus(un8), un8);
    }
    // The first value beyond the four known ones becomes 255 and is not passed through.
    EXPECT_EQ(RADIO_un8SignalStatus(4), 255);
    // The decoder's antenna state is the module's figure plus one, so 0, 2 and 3 give 1, 3 and 4.
    EXPECT_EQ(RADIO_un8AntennaState(0), 1);
    EXPECT_EQ(RADIO_un8AntennaState(2), 3);
    EXPECT_EQ(RADIO_un8AntennaState(3), 4);

    // The eight letters are compared as one string in the order of the codes. Code 7 has no letter
    // and gives a blank.
    EXPECT_EQ(
        std::string({RADIO_cTypeLetter(0), RADIO_cTypeLetter(1), RADIO_cTypeLetter(2), RADIO_cTypeLetter(3),
                     RADIO_cTypeLetter(4), RADIO_cTypeLetter(5), RADIO_cTypeLetter(6), RADIO_cTypeLetter(7)}),
        "FMBHfbw ");
    EXPECT_EQ(RADIO_un32SportCode("Hockey"), 0x2u);
    EXPECT_EQ(RADIO_un32SportCode("Other Sports"), 0x40u);
    // A name that is not in the table and a null pointer both give the unknown code, so a caller
    // need not check the text first.
    EXPECT_EQ(RADIO_un32SportCode("Curling"), RADIO_SPORT_UNKNOWN);
    EXPECT_EQ(RADIO_un32SportCode(nullptr), RADIO_SPORT_UNKNOWN);
}

// ---------------------------------------------------------------------------------------------
// The context and its indications, without a module
// ---------------------------------------------------------------------------------------------

class RadioDecoderTest : public radio_test::RadioContextTest
{
  protected:
    // Creates the context without a connection. The fixed 7 and 1234 are the subscription reason
    // and date that the life cycle test reads back. A second call needs a destroy in between, as a
    // decoder takes one context.
    void vCreate(uint32_t un32Flags = kAudio, uint8_t un8Subscription = 0)
    {
        ASSERT_TRUE(RADIO_bDecoderContextCreate(h(), un32Flags, nullptr, un8Subscription, 7, 1234, nullptr));
    }
    // A channel record of the code with its status.
    VQR_INDICATION_RECORD_STRUCT* psChannel(uint16_t un16Code, uint8_t un8Status,
                                            const audio_fakes::Channel& rRoles)
    {
        VQR_INDICATION_RECORD_STRUCT* ps = audio_fakes::psChannel(m_oRecords, rRoles);
        if (ps != nullptr)
        {
            // The builder makes an ordinary channel record. Code and status are replaced
            // afterwards, so one set of fields serves for the select indications too.
            ps->un16Code = un16Code;
            ps->un8Status = un8Status;
        }
        return ps;
    }
    KRA_OBJECT hChannel(int16_t n16ServiceId) const
    {
        // The lookup uses the service id alone and does not add a channel, so a null result can be
        // used as proof of absence.
        return CCACHE_hGetChannel(m_oDecoder->hCache(), n16ServiceId, AUDIO_ID_NONE, FALSE);
    }
};

TEST_F(RadioDecoderTest, ContextLifeCycle)
{
    EXPECT_EQ(RADIO_un8TunerCount(h()), 0) << "no context yet";
    EXPECT_FALSE(RADIO_bSubscriptionStatus(h(), nullptr, nullptr, nullptr));
    // Set before the context is created, because the creation itself announces a signal and the
    // test looks for that announcement.
    m_oDecoder->un32EventMask = DECODER_EVENT_SIGNAL | DECODER_EVENT_SIGNAL_DETAIL;
    // Taken before the creation, so that the same count after the destruction shows that no child
    // object was left behind.
    const uint32_t un32Children = KRAO_un32ChildCount(h());
    vCreate(kAudio, 2);
    // A category entry, so that the destruction has one to take down too.
    VQR_INDICATION_RECORD_STRUCT* psCat = audio_fakes::psCategory(m_oRecords, 3, {"Three", "Category three"});
    ASSERT_NE(psCat, nullptr);
    psCat->un8Status = 1;
    ASSERT_TRUE(bHand(h(), psCat));
    // The refused second call passes zeros for the subscription. The 2, 7 and 1234 read further
    // down show that it left the first context as it was.
    EXPECT_FALSE(RADIO_bDecoderContextCreate(h(), kAudio, nullptr, 0, 0, 0, nullptr)) << "one context";
    EXPECT_EQ(RADIO_un8TunerCount(h()), 1);
    EXPECT_EQ(RADIO_n32TunerAttribute(h(), 0, 0), 4) << "antenna not known yet";
    EXPECT_EQ(RADIO_n32TunerAttribute(h(), 1, 0), 4);
    uint8_t un8Status = 0;
    uint8_t un8Reason = 0;
    uint32_t un32Date = 0;
    ASSERT_TRUE(RADIO_bSubscriptionStatus(h(), &un8Status, &un8Reason, &un32Date));
    EXPECT_EQ(un8Status, 2);
    EXPECT_EQ(un8Reason, 7);
    EXPECT_EQ(un32Date, 1234u);
    // The audio decoder's cache holds the empty channel {0, 0}.
    const KRA_OBJECT hEmpty = hChannel(0);
    ASSERT_NE(hEmpty, nullptr);
    EXPECT_EQ(CHANNEL_n16ChannelId(hEmpty), 0);
    uint8_t un8Reception = 0;
    int16_t n16Selected = 0;
    int16_t n16Tuned = 0;
    // Starts at 1 and not 0 so that the variable does not already hold the value of a cleared set
    // of flags.
    uint8_t un8Flags = 1;
    ASSERT_TRUE(RADIO_bDecoderState(h(), &un8Reception, &n16Selected, &n16Tuned, &un8Flags));
    EXPECT_EQ(un8Reception, RADIO_PRESENCE_NONE) << "no module: the reception state is unknown";
    EXPECT_EQ(n16Selected, AUDIO_ID_NONE);
    EXPECT_EQ(n16Tuned, AUDIO_ID_NONE);
    // Must be an ASSERT: back() on an empty vector is undefined.
    ASSERT_FALSE(m_oDecoder->asSignals.empty()) << "creation announces the signal record";
    EXPECT_EQ(m_oDecoder->asSignals.back().un8Level, 255);

    RADIO_vDecoderContextDestroy(h());
    EXPECT_EQ(DECODER_hRadioData(h()), nullptr);
    EXPECT_EQ(RADIO_un8TunerCount(h()), 0);
    // The category record above gave the context something of its own to clean up, which makes
    // this comparison cover more than the bare context.
    EXPECT_EQ(KRAO_un32ChildCount(h()), un32Children) << "the context and its category objects are gone";
}

TEST_F(RadioDecoderTest, IgnoredRecordsAreReleasedWithoutEffect)
{
    struct Case
    {
        const char* pacWhat;
        uint32_t un32Flags;
        uint8_t un8Status;
    };
    // The first row is refused for its status, the second because the decoder's flags lack the
    // audio capability although the status is a good one.
    for (const Case& r : {Case{"status 255", kAudio, 255}, Case{"not an audio decoder", 0x4, 0}})
    {
        vCreate(r.un32Flags);
        // The creation announces a signal of its own, which has to be out of the list before the
        // record is tried.
        m_oDecoder->asSignals.clear();
        audio_fakes::Channel sRoles;
        sRoles.un16ServiceId = 12;
        sRoles.un16ChannelId = 34;
        sRoles.un8CategoryId = 5;
        VQR_INDICATION_RECORD_STRUCT* ps = psChannel(VQR_IND_CHANNEL, r.un8Status, sRoles);
        ASSERT_NE(ps, nullptr);
        // TRUE means that the event was the glue's to deal with, even though the record had no
        // effect.
        EXPECT_TRUE(bHand(h(), ps)) << r.pacWhat;
        EXPECT_EQ(m_oRecords.un32Held(), 0u) << r.pacWhat;
        EXPECT_EQ(hChannel(12), nullptr) << r.pacWhat;
        // A step of 1 over an empty bitmap finds nothing, so category 5 of the ignored record was
        // not entered.
        EXPECT_EQ(RADIO_n16NextPresentCategory(h(), 0, 1), AUDIO_ID_NONE) << r.pacWhat;
        EXPECT_TRUE(m_oDecoder->asSignals.empty()) << r.pacWhat;
        // The next row needs a context with other flags, and a second one is refused while this
        // one exists.
        RADIO_vDecoderContextDestroy(h());
    }
    // Without a context a record is still released; another event type is not the glue's.
    VQR_INDICATION_RECORD_STRUCT* ps = m_oRecords.psTake(VQR_IND_00C0, 5);
    ASSERT_NE(ps, nullptr);
    EXPECT_TRUE(bHand(h(), ps));
    EXPECT_EQ(m_oRecords.un32Held(), 0u);
    vCreate();
    // The payload is null here, so the event type has to be tested before the payload is read.
    EXPECT_FALSE(RADIO_bDecoderEventHandler(h(), 99, nullptr));
}

TEST_F(RadioDecoderTest, CategoryBitmapAndTheWalkOverIt)
{
    vCreate();
    EXPECT_EQ(RADIO_n16NextPresentCategory(h(), 5, 1), AUDIO_ID_NONE) << "empty bitmap";
    // The set holds both ends of interest: 63 is the last id with a bit and 64 the first without
    // one, while the repeated 1 must not raise the count.
    for (uint8_t un8Id : {1, 63, 64, 1, 5, 60})
    {
        VQR_INDICATION_RECORD_STRUCT* ps = audio_fakes::psCategory(
            m_oRecords, un8Id, {"S" + std::to_string(un8Id), "Long " + std::to_string(un8Id)});
        ASSERT_NE(ps, nullptr);
        ps->un8Status = 1;
        ASSERT_TRUE(bHand(h(), ps));
    }
    uint8_t aun8Bitmap[8] = {};
    uint8_t un8Count = 0;
    ASSERT_TRUE(RADIO_bCategoryBitmap(h(), aun8Bitmap, &un8Count));
    EXPECT_EQ(un8Count, 4) << "1, 5, 60, 63: a repeated id counts once, 64 has no bit";
    // The bytes run from the highest ids down: id n sits in byte 7 - n / 8 at bit n % 8. Ids 1 and
    // 5 are bits 1 and 5 of byte 7, 0x02 + 0x20 = 0x22. Ids 60 and 63 are bits 4 and 7 of byte 0,
    // 0x10 + 0x80 = 0x90.
    EXPECT_EQ(aun8Bitmap[7], 0x22) << "ids 1 and 5";
    EXPECT_EQ(aun8Bitmap[0], 0x90) << "ids 60 and 63";
    char acShort[9];
    // The buffers hold 8 and 16 characters and the terminator.
    char acLong[17];
    ASSERT_TRUE(RADIO_bCategoryNames(h(), 64, acShort, acLong)) << "64 is listed all the same";
    EXPECT_STREQ(acLong, "Long 64");
    EXPECT_FALSE(RADIO_bCategoryNames(h(), 2, acShort, acLong));

    struct WalkCase
    {
        int16_t n16From;
        int16_t n16Step;
        int16_t n16To;
    };
    // The ids present are 1, 5, 60 and 63, and a step moves from one present id to the next,
    // wrapping at the end. Two steps from 60 pass 63 and reach 1; four steps from 1 are one full
    // round and 68 are seventeen, so both end at 1 again. Step -1 from 1 gives 5, where a walk
    // downward would give 63. The start 0x7fff comes back unchanged.
    for (const WalkCase& r : {WalkCase{60, 0, 60},
                              {60, 1, 63},
                              {63, 1, 1},
                              {60, 2, 1},
                              {1, -1, 5},
                              {1, 4, 1},
                              {1, 68, 1},
                              {0x7fff, 1, 0x7fff}})
    {
        EXPECT_EQ(RADIO_n16NextPresentCategory(h(), r.n16From, r.n16Step), r.n16To)
            << r.n16From << " step " << r.n16Step;
    }
    // The offset is the rank among the present ids, counted from 0: 1 is the first and 60 the
    // third. An absent id gives -1.
    EXPECT_EQ(RADIO_n16PresentCategoryOffset(h(), 1), 0);
    EXPECT_EQ(RADIO_n16PresentCategoryOffset(h(), 60), 2);
    EXPECT_EQ(RADIO_n16PresentCategoryOffset(h(), 2), -1);
    // The category object is made from the entry on demand, once.
    const CATEGORY_OBJECT hCategory = RADIO_hCategory(h(), 5);
    ASSERT_NE(hCategory, nullptr);
    // The same handle comes back, so a caller may compare category handles to compare categories.
    EXPECT_EQ(RADIO_hCategory(h(), 5), hCategory);
    EXPECT_EQ(RADIO_hCategory(h(), 2), nullptr);
}

TEST_F(RadioDecoderTest, WrappedCategoryWalkFromTheSpecsExampleSet)
{
    vCreate();
    for (uint8_t un8Id : {5, 60})
    {
        VQR_INDICATION_RECORD_STRUCT* ps = audio_fakes::psCategory(m_oRecords, un8Id, {"A", "B"});
        ASSERT_NE(ps, nullptr);
        ps->un8Status = 1;
        ASSERT_TRUE(bHand(h(), ps));
    }
    // No present id follows 60, so the search goes on from 0 and stops at 5.
    EXPECT_EQ(RADIO_n16NextPresentCategory(h(), 60, 1), 5) << "the walk wraps from 63 to 0";
    EXPECT_EQ(RADIO_n16NextPresentCategory(h(), 60, -1), 5) << "upward for a negative step too";
}

TEST_F(RadioDecoderTest, ChannelFlagByteSetsTheAttributes)
{
    vCreate();
    struct Case
    {
        uint8_t un8Flags;
        bool bSubscribed, bRestricted, bLocked, bSkipped, bModule;
    };
    // Bit 1 works the other way round from the rest: set, it takes the subscription away. Bits 2,
    // 3, 4 and 5 set restricted, locked, skipped and the attribute of bit 5. So 0x3e, all five
    // bits, gives no subscription and the other four. The last row sends 0x00 to the same channel
    // and shows that attributes are cleared again, not just added.
    const Case asCases[] = {
        {0x00, true, false, false, false, false}, {0x02, false, false, false, false, false},
        {0x04, true, true, false, false, false},  {0x08, true, false, true, false, false},
        {0x10, true, false, false, true, false},  {0x20, true, false, false, false, true},
        {0x3e, false, true, true, true, true},    {0x00, true, false, false, false, false},
    };
    for (const Case& r : asCases)
    {
        audio_fakes::Channel sRoles;
        sRoles.un16ServiceId = 20;
        sRoles.un16ChannelId = 120;
        sRoles.un8Flags = r.un8Flags;
        sRoles.un8CategoryId = 9;
        sRoles.sChannelNames = {"Short", "Long name"};
        sRoles.sCategoryNames = {"Cat", "Category"};
        // The same service is used in every row, so each record updates the channel that the first
        // one made.
        ASSERT_TRUE(bHand(h(), psChannel(VQR_IND_CHANNEL, 0, sRoles)));
        const KRA_OBJECT hCh = hChannel(20);
        ASSERT_NE(hCh, nullptr);
        EXPECT_EQ(CHANNEL_n16ChannelId(hCh), 120);
        BOOLEAN b = FALSE;
        ASSERT_EQ(CHANNEL_eIsSubscribed(hCh, &b), KRA_RETURN_CODE_SUCCESS);
        EXPECT_EQ(b == TRUE, r.bSubscribed) << std::hex << int{r.un8Flags};
        ASSERT_EQ(CHANNEL_eIsRestricted(hCh, &b), KRA_RETURN_CODE_SUCCESS);
        EXPECT_EQ(b == TRUE, r.bRestricted) << std::hex << int{r.un8Flags};
        ASSERT_EQ(CHANNEL_eIsLocked(hCh, &b), KRA_RETURN_CODE_SUCCESS);
        EXPECT_EQ(b == TRUE, r.bLocked) << std::hex << int{r.un8Flags};
        ASSERT_EQ(CHANNEL_eIsSkipped(hCh, &b), KRA_RETURN_CODE_SUCCESS);
        EXPECT_EQ(b == TRUE, r.bSkipped) << std::hex << int{r.un8Flags};
        ASSERT_EQ(CHANNEL_eIsAttributeBit5(hCh, &b), KRA_RETURN_CODE_SUCCESS);
        EXPECT_EQ(b == TRUE, r.bModule) << std::hex << int{r.un8Flags};
        // Checked after each record: a block left in place would keep later changes of this
        // channel from being announced.
        EXPECT_FALSE(CHANNEL_bNotificationsBlocked(hCh)) << "notifications are given back";
    }
    // A step of 0 from a present id returns that id, so this asks whether the channel record alone
    // was enough to enter category 9.
    EXPECT_EQ(RADIO_n16NextPresentCategory(h(), 9, 0), 9) << "the channel's category is present";
    ASSERT_NE(CCACHE_hCategory(m_oDecoder->hCache(), 9), nullptr);
}

TEST_F(RadioDecoderTest, ChannelMetadataByItsMask)
{
    vCreate();
    audio_fakes::Channel sRoles;
    sRoles.un16ServiceId = 50;
    sRoles.un16ChannelId = 150;
    // The channel has to be in the cache first, since a metadata block does not create one, as the
    // end of the test shows.
    ASSERT_TRUE(bHand(h(), psChannel(VQR_IND_CHANNEL, 0, sRoles)));
    const KRA_OBJECT hCh = hChannel(50);
    ASSERT_NE(hCh, nullptr);

    // Just the fields set here are marked as sent in the block's mask. The long description is
    // left out, and its absence is checked below.
    audio_fakes::ContentBlock sBlock;
    sBlock.pacShortDescription = "Short words";
    sBlock.aun16Similar = {9, 3, 7, 1, 2, 4, 5, 6};
    sBlock.n32Aco = 0x1234;
    sBlock.an16Classes[0] = 2;
    sBlock.an16Classes[2] = 9; // not in the module's table: the default stays
    ASSERT_TRUE(bHand(h(), audio_fakes::psContentBlock(m_oRecords, 50, 150, sBlock)));
    ASSERT_NE(CHANNEL_hShortDescription(hCh), nullptr);
    EXPECT_EQ(CHANNEL_hLongDescription(hCh), nullptr) << "not in the mask";
    EXPECT_EQ(CHANNEL_un32NumSimilarChannels(hCh), 8u);
    EXPECT_EQ(CHANNEL_un32PlaybackClass(hCh), 2u);
    // The 9 sent for this class is not in the table, so the class keeps its default of 5, while
    // the valid 2 for the playback class is taken.
    EXPECT_EQ(CHANNEL_un32ThirdClass(hCh), 5u);
    // An ASSERT, because the next line reads element 0.
    ASSERT_EQ(m_oDecoder->asAcoChanges.size(), 1u);
    EXPECT_EQ(m_oDecoder->asAcoChanges[0], (std::pair<KRA_OBJECT, uint16_t>{hCh, 0x1234}));
    EXPECT_FALSE(CHANNEL_bNotificationsBlocked(hCh));

    // A block for a channel the cache does not have changes nothing.
    ASSERT_TRUE(bHand(h(), audio_fakes::psContentBlock(m_oRecords, 51, 151, sBlock)));
    EXPECT_EQ(hChannel(51), nullptr);
    // The count stays at the one change from the first block, so the unknown channel was not
    // announced either.
    EXPECT_EQ(m_oDecoder->asAcoChanges.size(), 1u);
}

TEST_F(RadioDecoderTest, ReceptionStates)
{
    struct Case
    {
        uint8_t un8State;
        uint8_t un8SignalBefore; // through item 0 of the status monitor
        uint8_t un8SignalAfter;
    };
    // State 5 turns the signal status into 2 and state 6 into 1. States 0 and 9 end at 0, even
    // after the monitor had reported 3 or 2, so a value from before must not survive the new
    // state.
    const Case asCases[] = {{5, 0, 2}, {6, 3, 1}, {0, 3, 0}, {9, 2, 0}, {9, 0, 0}};
    for (const Case& r : asCases)
    {
        vCreate();
        // With this tune state a selected service would be reported as tuned in reception state 0.
        // That makes the empty list below depend on the missing selection alone.
        m_oDecoder->un32TuneState = 1;
        m_oDecoder->asTuned.clear();
        VQR_INDICATION_RECORD_STRUCT* psMonitor = m_oRecords.psTake(VQR_IND_STATUS_MONITOR, 0);
        ASSERT_NE(psMonitor, nullptr);
        psMonitor->uBody.sStatusMonitor.un32Selector = 0;
        psMonitor->uBody.sStatusMonitor.u.sBasic.un8S1 = r.un8SignalBefore;
        // The second figure of item 0 is the antenna, and 1 becomes state 2. It must show both in
        // the tuner attribute and in the announcement to the decoder.
        psMonitor->uBody.sStatusMonitor.u.sBasic.un8S2 = 1;
        ASSERT_TRUE(bHand(h(), psMonitor));
        EXPECT_EQ(RADIO_n32TunerAttribute(h(), 0, 0), 2) << "antenna 1 is state 2";
        ASSERT_FALSE(m_oDecoder->asAntennas.empty());
        EXPECT_EQ(m_oDecoder->asAntennas.back(), (std::pair<uint8_t, uint32_t>{0, 2}));

        // For this indication the status field is the reception state itself, so the record needs
        // no body.
        ASSERT_TRUE(bHand(h(), m_oRecords.psTake(VQR_IND_00C0, r.un8State)));
        RADIO_SIGNAL_STRUCT sSignal = {};
        ASSERT_TRUE(RADIO_bSignal(h(), &sSignal));
        EXPECT_EQ(sSignal.un8Status, r.un8SignalAfter) << int{r.un8State};
        // The stored signal and the last one announced have to agree; a listener that reads the
        // record after an event would otherwise see another value.
        EXPECT_EQ(m_oDecoder->asSignals.back().un32Status, r.un8SignalAfter) << int{r.un8State};
        uint8_t un8Reception = 0;
        int16_t n16Selected = 0;
        int16_t n16Tuned = 0;
        uint8_t un8Flags = 0;
        ASSERT_TRUE(RADIO_bDecoderState(h(), &un8Reception, &n16Selected, &n16Tuned, &un8Flags));
        EXPECT_EQ(un8Reception, r.un8State);
        // Nothing was selected here, so nothing is reported as tuned.
        EXPECT_EQ(m_oDecoder->asTuned.size(), 0u) << int{r.un8State};
        // Each row starts with a new context, so the reception state and signal of one row cannot
        // leak into the next.
        RADIO_vDecoderContextDestroy(h());
    }
}

TEST_F(RadioDecoderTest, ResetStateWalksTheCacheAndQualityGivesTheBetterLevel)
{
    vCreate();
    audio_fakes::Channel sRoles;
    sRoles.un16ServiceId = 30;
    sRoles.un16ChannelId = 130;
    sRoles.sChannelNames = {"Thirty", "Channel thirty"};
    ASSERT_TRUE(bHand(h(), psChannel(VQR_IND_CHANNEL, 0, sRoles)));
    ASSERT_NE(CHANNEL_hShortName(hChannel(30)), nullptr);
    ASSERT_EQ(CHANNEL_n16ChannelId(hChannel(30)), 130);
    // Reception state 7 is the reset. The channel was asserted to have id 130 just before, so the
    // missing id can come from this record alone.
    ASSERT_TRUE(bHand(h(), m_oRecords.psTake(VQR_IND_00C0, 7)));
    EXPECT_EQ(CHANNEL_n16ChannelId(hChannel(30)), AUDIO_ID_NONE) << "reset: out of the channel-id index";

    struct Case
    {
        uint8_t un8Satellite;
        uint8_t un8Terrestrial;
        uint8_t un8Level;
    };
    // Each figure is turned into a level and the better valid one wins. 20 and 90 are levels 1 and
    // 3, giving 3. 101 is no percentage and is left out, so 50 decides with level 2. With both
    // above 100 the level is 255, and that value must not win as the larger number in the second
    // row.
    for (const Case& r : {Case{20, 90, 3}, {101, 50, 2}, {101, 200, 255}, {0, 0, 0}})
    {
        VQR_INDICATION_RECORD_STRUCT* ps = m_oRecords.psTake(VQR_IND_STATUS_MONITOR, 0);
        ASSERT_NE(ps, nullptr);
        ps->uBody.sStatusMonitor.un32Selector = 3;
        ps->uBody.sStatusMonitor.u.sBasic.un8S1 = r.un8Satellite;
        ps->uBody.sStatusMonitor.u.sBasic.un8S2 = r.un8Terrestrial;
        ASSERT_TRUE(bHand(h(), ps));
        const DECODER_SIGNAL_STRUCT& rSignal = m_oDecoder->asSignals.back();
        EXPECT_EQ(rSignal.un8Level, r.un8Level) << int{r.un8Satellite} << "/" << int{r.un8Terrestrial};
        // The raw figures are passed on unchanged, even those above 100 that do not count for the
        // level.
        EXPECT_EQ(rSignal.aun8Raw[0], r.un8Satellite);
        EXPECT_EQ(rSignal.aun8Raw[1], r.un8Terrestrial);
    }
    // Item 18: the scan is available above 1.
    for (uint16_t un16Value : {2, 1})
    {
        VQR_INDICATION_RECORD_STRUCT* ps = m_oRecords.psTake(VQR_IND_STATUS_MONITOR, 0);
        ASSERT_NE(ps, nullptr);
        ps->uBody.sStatusMonitor.un32Selector = 18;
        ps->uBody.sStatusMonitor.u.s18.un16S2 = un16Value;
        ASSERT_TRUE(bHand(h(), ps));
    }
    // Both values are reported in the order received, so a scan that stops being available is
    // announced as well.
    EXPECT_EQ(m_oDecoder->abScanAvailable, (std::vector<BOOLEAN>{TRUE, FALSE}));
}

TEST_F(RadioDecoderTest, ChannelSelectStatuses)
{
    SeamRecorder oSeams;
    // A byte whose address stands as the report handle. The seams record the handle as a number,
    // so the test compares the address.
    uint8_t un8ReportNow = 0;
    m_oDecoder->hReportNow = &un8ReportNow;
    const auto tDecoder = reinterpret_cast<intptr_t>(h());
    const auto tReport = reinterpret_cast<intptr_t>(&un8ReportNow);
    struct Case
    {
        uint8_t un8Status;
        uint16_t un16ChannelId;
        // 0xFFFF means that no channel or event is named, and it reaches the seams as -1.
        uint16_t un16OnAir;
        std::vector<SEAM_CALL> asCalls;
        // Pairs of the reported service id and whether the tune succeeded. An empty list means
        // that the decoder was told nothing.
        std::vector<std::pair<int16_t, BOOLEAN>> asTuned;
        bool bChannelKnown; // the cache has service 40 afterwards
    };
    // Statuses 0 and 0x20 report a successful tune and clear both the report channel and the
    // current event. Status 37 passes the on-air value as report channel and 39 passes it as
    // event, each clearing the other and reporting an unsuccessful tune. Status 36 clears both, 38
    // the report channel alone and 40 the event alone, without a tune. Statuses 4, 31 and 35
    // report a tune without an id and call no seam, and 33 does nothing. Services reach the cache
    // in the rows that report service 40.
    const std::vector<Case> asCases = {
        {0,
         140,
         0xFFFF,
         {{"vReportNowPlayingChannel", {tReport, -1}}, {"vGameAlertSetCurrentEvent", {tDecoder, -1}}},
         {{40, TRUE}},
         true},
        {0x20,
         140,
         0xFFFF,
         {{"vReportNowPlayingChannel", {tReport, -1}}, {"vGameAlertSetCurrentEvent", {tDecoder, -1}}},
         {{40, TRUE}},
         true},
        {36,
         140,
         4097,
         {{"vReportNowPlayingChannel", {tReport, -1}}, {"vGameAlertSetCurrentEvent", {tDecoder, -1}}},
         {},
         false},
        {37,
         140,
         77,
         {{"vReportNowPlayingChannel", {tReport, 77}}, {"vGameAlertSetCurrentEvent", {tDecoder, -1}}},
         {{40, FALSE}},
         true},
        {37,
         140,
         0xFFFF,
         {{"vReportNowPlayingChannel", {tReport, -1}}, {"vGameAlertSetCurrentEvent", {tDecoder, -1}}},
         {{40, FALSE}},
         true},
        {38, 140, 77, {{"vReportNowPlayingChannel", {tReport, -1}}}, {}, false},
        {39,
         140,
         9,
         {{"vReportNowPlayingChannel", {tReport, -1}}, {"vGameAlertSetCurrentEvent", {tDecoder, 9}}},
         {{40, FALSE}},
         true},
        {40, 140, 9, {{"vGameAlertSetCurrentEvent", {tDecoder, -1}}}, {}, false},
        {4, 0x7fff, 0xFFFF, {}, {{AUDIO_ID_NONE, FALSE}}, false},
        {31, 140, 0xFFFF, {}, {{AUDIO_ID_NONE, FALSE}}, false},
        {35, 140, 0xFFFF, {}, {{AUDIO_ID_NONE, FALSE}}, false},
        {33, 140, 0xFFFF, {}, {}, false},
    };
    for (const Case& r : asCases)
    {
        vCreate();
        // The record also causes reports of its own, so the seam calls and tune list are emptied
        // after it and before the select.
        ASSERT_TRUE(bHand(h(), m_oRecords.psTake(VQR_IND_00C0, 0))) << "reception 0: tunes are reported";
        (void)oSeams.asTakeCalls();
        m_oDecoder->asTuned.clear();
        audio_fakes::Channel sRoles;
        sRoles.un16ServiceId = 40;
        sRoles.un16ChannelId = r.un16ChannelId;
        sRoles.un16OnAir = r.un16OnAir;
        ASSERT_TRUE(bHand(h(), psChannel(VQR_IND_CHANNEL_SELECT, r.un8Status, sRoles)));
        // The order of the calls is compared too: the report channel comes before the game event.
        EXPECT_EQ(oSeams.asTakeCalls(), r.asCalls) << "status " << int{r.un8Status};
        EXPECT_EQ(m_oDecoder->asTuned, r.asTuned) << "status " << int{r.un8Status};
        EXPECT_EQ(hChannel(40) != nullptr, r.bChannelKnown) << "status " << int{r.un8Status};
        // Status 0 alone makes the service the tuned one and ends a scan.
        uint8_t un8Reception = 0;
        int16_t n16Selected = 0;
        int16_t n16Tuned = 0;
        uint8_t un8Flags = 0;
        ASSERT_TRUE(RADIO_bDecoderState(h(), &un8Reception, &n16Selected, &n16Tuned, &un8Flags));
        // Status 0x20 is reported like status 0 but leaves the tuned id unset, which is why the
        // expected value is chosen by the exact status.
        EXPECT_EQ(n16Tuned, r.un8Status == 0 ? 40 : AUDIO_ID_NONE) << "status " << int{r.un8Status};
        EXPECT_EQ(m_oDecoder->aun8ScanUpdates.size(), r.un8Status == 0 ? 1u : 0u);
        m_oDecoder->aun8ScanUpdates.clear();
        RADIO_vDecoderContextDestroy(h());
        // The cache belongs to the decoder and outlives the context. Channel 40 has to be removed
        // here, or the next row would find it known whatever its status did.
        KRA_OBJECT hCh = hChannel(40);
        if (hCh != nullptr)
        {
            CHANNEL_vDestroy(hCh);
        }
    }
    // Status 4 with a channel id takes that channel out of the cache.
    vCreate();
    audio_fakes::Channel sRoles;
    sRoles.un16ServiceId = 41;
    sRoles.un16ChannelId = 141;
    ASSERT_TRUE(bHand(h(), psChannel(VQR_IND_CHANNEL, 0, sRoles)));
    ASSERT_NE(hChannel(41), nullptr);
    // The record carries the known id 141. The row with status 4 in the table above used 0x7fff
    // and had no channel to remove.
    ASSERT_TRUE(bHand(h(), psChannel(VQR_IND_CHANNEL_SELECT, 4, sRoles)));
    EXPECT_EQ(hChannel(41), nullptr);
}

TEST_F(RadioDecoderTest, LineUpPassReportsItsProgress)
{
    vCreate();
    struct Record
    {
        uint16_t un16ServiceId;
        uint16_t un16ChannelId;
        uint8_t un8Progress;
    };
    // Before the pass, its start, a record, the end, and one more after it.
    for (const Record& r : {Record{5, 105, 50}, {0, 0, 0}, {6, 106, 40}, {7, 107, 100}, {8, 108, 60}})
    {
        audio_fakes::Channel sRoles;
        sRoles.un16ServiceId = r.un16ServiceId;
        sRoles.un16ChannelId = r.un16ChannelId;
        VQR_INDICATION_RECORD_STRUCT* ps = audio_fakes::psLineUp(m_oRecords, sRoles, r.un8Progress);
        ASSERT_NE(ps, nullptr);
        ps->un8Status = 1;
        ASSERT_TRUE(bHand(h(), ps));
    }
    EXPECT_EQ(m_oDecoder->aun8Progress, (std::vector<uint8_t>{0, 40, 100}));
    EXPECT_EQ(m_oDecoder->un32LineUpCompletes, 1u)
        << "the end of the pass, and only it, completes the line-up";
    EXPECT_NE(hChannel(8), nullptr) << "a record outside a pass still describes its channel";
    // Status 2 removes the channel.
    audio_fakes::Channel sGone;
    // The service id alone is filled in, as that is enough to find the channel to remove.
    sGone.un16ServiceId = 6;
    VQR_INDICATION_RECORD_STRUCT* ps = audio_fakes::psLineUp(m_oRecords, sGone, 0);
    ASSERT_NE(ps, nullptr);
    ps->un8Status = 2;
    ASSERT_TRUE(bHand(h(), ps));
    EXPECT_EQ(hChannel(6), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Commands over the simulator
// ---------------------------------------------------------------------------------------------

class RadioCommandTest : public conn_test::ConnectionTest
{
  protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(conn_test::ConnectionTest::SetUp());
        // Built once the base class has the connection up, and destroyed in TearDown before that
        // connection goes.
        m_oDecoder.emplace();
        ASSERT_NE(h(), nullptr);
        // Passing the connection is what makes the wrappers send: the commands then run over the
        // line to the simulator.
        ASSERT_TRUE(RADIO_bDecoderContextCreate(h(), kAudio, m_hControl, 0, 0, 0, nullptr));
    }
    void TearDown() override
    {
        // The context goes while the decoder and the connection it uses still exist.
        RADIO_vDecoderContextDestroy(h());
        m_oDecoder.reset();
        conn_test::ConnectionTest::TearDown();
    }
    DECODER_OBJECT h() const { return m_oDecoder->h(); }
    // The body of the last command of the code the simulator received.
    Bytes aLast(uint16_t un16Code) const
    {
        // The recorder reads the simulator's whole log anew on each call, so the last entry is the
        // latest command with this code. Without one the result is empty.
        const std::vector<CommandRecorder::Command> as = CommandRecorder(m_hSim).asCommands(un16Code);
        return as.empty() ? Bytes{} : as.back().body;
    }
    // Counts from the start of the test, so a caller takes the count before a call and compares
    // the difference.
    size_t tCount(uint16_t un16Code) const { return CommandRecorder(m_hSim).asCommands(un16Code).size(); }
    void vAnswer(uint16_t un16Code, int16_t n16Status)
    {
        // Sets the status the simulator answers for one command code. It has to be in place before
        // the command is sent.
        SIM_RESPONSE_RULE_STRUCT sRule;
        sRule.un16Code = un16Code;
        sRule.n16Status = n16Status;
        ASSERT_TRUE(SIM_bAddResponseRule(m_hSim, sRule));
    }

    std::optional<DecoderDouble> m_oDecoder;
};

TEST_F(RadioCommandTest, WrappersPutTheirFieldsOnTheLine)
{
    // The first id has two different bytes, which shows the byte order on the line: 0x0102 goes
    // out as 1, 2 and 7 as 0, 7.
    const int16_t an16Ids[] = {0x0102, 7};
    const uint16_t aun16Markets[] = {0x0A0B, 3};
    const uint32_t aun32Teams[] = {0x00010002};
    struct Case
    {
        const char* pacWhat;
        uint16_t un16Code;
        // The wrappers return different kinds of result, and each lambda compares with its own
        // success value, so the loop can treat them alike.
        std::function<bool(DECODER_OBJECT)> fCall;
        // Larger values go out high byte first. The audio control row shows the conversion of its
        // arguments: 1549 is divided by 100 to 15, mode 2 with the flag becomes 6, and -3 is 0xFD.
        // In the long row 25501 becomes 255 and 300 is limited to 127, 0x7F.
        Bytes aFields;
    };
    // The rows share one context, so their order counts. The play point 2 is sent again by the
    // scan setting row as {2, 9, ...}, and the flags 0x1e of the scan flags row return in the scan
    // select. A plain select has flags 0x02; the first and third arguments add 0x04 and 0x10,
    // giving 0x16, and all four give 0x1f. The game alert's second byte is 0 for on, 1 for a team
    // list and 2 for off, and the team word 0x00010002 goes out as 0, 1, 0, 2.
    const Case asCases[] = {
        {"select",
         0x0280,
         [](auto h) { return RADIO_eChannelSelect(h, 0x0123, 0, 0, 0, 0) == TRUE; },
         {0, 0x01, 0x23, 0, 0x02, 1}},
        {"select with every flag",
         0x0280,
         [](auto h) { return RADIO_eChannelSelect(h, 5, 1, 1, 1, 1) == TRUE; },
         {0, 0, 5, 0, 0x1f, 1}},
        {"select b and d",
         0x0280,
         [](auto h) { return RADIO_eChannelSelect(h, 5, 1, 0, 1, 0) == TRUE; },
         {0, 0, 5, 0, 0x16, 1}},
        {"channel info",
         0x0200,
         [](auto h) { return RADIO_bChannelInfoRequest(h, 0x0203) == TRUE; },
         {0, 0x02, 0x03, 0, 30}},
        {"favourites",
         0x0284,
         [&](auto h) { return RADIO_bBufferedFavoritesListSet(h, an16Ids, 2) == TRUE; },
         {1, 0, 2, 0x01, 0x02, 0, 7}},
        {"blend 3",
         0x0284,
         [&](auto h) { return RADIO_bBlendListSet(h, 3, an16Ids, 1) == TRUE; },
         {67, 0, 1, 0x01, 0x02}},
        {"game alert list",
         0x0284,
         [&](auto h) { return RADIO_bGameAlertListSet(h, an16Ids, 0) == TRUE; },
         {32, 0, 0}},
        {"game alert on",
         0x0304,
         [](auto h) { return RADIO_bGameAlertMonitor(h, TRUE) == TRUE; },
         {11, 0, 0, 0, 0, 4, 0, 1}},
        {"game alert off",
         0x0304,
         [](auto h) { return RADIO_bGameAlertMonitor(h, FALSE) == TRUE; },
         {11, 2, 0, 0, 0, 4, 0, 0}},
        {"game alert teams",
         0x0304,
         [&](auto h) { return RADIO_bGameAlertTeamsSet(h, aun32Teams, 1) == TRUE; },
         {11, 1, 0, 0, 1, 4, 0, 1, 0, 2, 0, 1}},
        {"markets",
         0x0420,
         [&](auto h) { return RADIO_bReportMarketsSet(h, aun16Markets, 2) == TRUE; },
         {1, 2, 0x0A, 0x0B, 0, 3}},
        {"no markets", 0x0420, [](auto h) { return RADIO_bReportMarketsSet(h, nullptr, 0) == TRUE; }, {0, 0}},
        {"report play",
         0x0280,
         [](auto h) { return RADIO_bServiceSelect(h, 15, 0x0102) == TRUE; },
         {15, 0x01, 0x02, 0, 0, 1}},
        {"audio control",
         0x0180,
         [](auto h) { return RADIO_eAudioControl(h, 1549, -3, 2, TRUE) == KRA_RETURN_CODE_SUCCESS; },
         {15, 6, 0xFD}},
        {"audio long",
         0x0180,
         [](auto h) { return RADIO_eAudioControl(h, 25501, 300, 1, FALSE) == KRA_RETURN_CODE_SUCCESS; },
         {255, 1, 0x7F}},
        {"audio cancel",
         0x0180,
         [](auto h) { return RADIO_eAudioControl(h, 0, 0, 0, FALSE) == KRA_RETURN_CODE_SUCCESS; },
         {0, 0, 0}},
        {"monitor item", 0x00A0, [](auto h) { return RADIO_bMonitorItem(h, 18, TRUE) == TRUE; }, {1, 1, 18}},
        {"monitor item off",
         0x00A0,
         [](auto h) { return RADIO_bMonitorItem(h, 3, FALSE) == TRUE; },
         {0, 1, 3}},
        {"play point",
         0x0283,
         [](auto h) { return RADIO_bBufferedFavoritesPlayPointSet(h, 2) == TRUE; },
         {2, 0, 0, 0, 0, 0, 0}},
        {"scan setting keeps the play point",
         0x0283,
         [](auto h) { return RADIO_bScanSettingSet(h, 9) == TRUE; },
         {2, 9, 0, 0, 0, 0, 0}},
        {"scan flags",
         0x0280,
         [](auto h) { return RADIO_bScanFlagsSet(h, 13, 3, 1) == TRUE; },
         {13, 0, 0, 0, 0x1e, 1}},
        {"play",
         0x0402,
         [](auto h) { return RADIO_ePlaybackCommand(h, 2) == KRA_RETURN_CODE_SUCCESS; },
         {2, 0, 0, 0, 0}},
        {"skip back",
         0x0402,
         [](auto h) { return RADIO_ePlaybackControl(h, 0, -3, 0) == KRA_RETURN_CODE_SUCCESS; },
         {8, 0xFF, 0xFD, 0, 0}},
        {"control 3 with the flag",
         0x0402,
         [](auto h) { return RADIO_ePlaybackControl(h, 3, 0x0102, 1) == KRA_RETURN_CODE_SUCCESS; },
         {9, 0x01, 0x02, 0, 0}},
        {"scan select keeps them",
         0x0280,
         [](auto h) { return RADIO_bScanSelect(h, 7) == TRUE; },
         {7, 0, 0, 0, 0x1e, 1}},
    };
    for (const Case& r : asCases)
    {
        const size_t tBefore = tCount(r.un16Code);
        EXPECT_TRUE(r.fCall(h())) << r.pacWhat;
        // Exactly one new command must have been sent, and that also makes sure that the body read
        // next is from this call and not from an earlier row.
        ASSERT_EQ(tCount(r.un16Code), tBefore + 1) << r.pacWhat;
        EXPECT_EQ(aLast(r.un16Code), r.aFields) << r.pacWhat;
    }
    uint8_t un8Reception = 0;
    int16_t n16Selected = 0;
    int16_t n16Tuned = 0;
    uint8_t un8Flags = 0;
    ASSERT_TRUE(RADIO_bDecoderState(h(), &un8Reception, &n16Selected, &n16Tuned, &un8Flags));
    // The service select with 15 and the scan select with 7 came later and were accepted too, but
    // neither changes the selected id.
    EXPECT_EQ(n16Selected, 5) << "the last accepted select";
    EXPECT_EQ(un8Flags, 0x1e);
}

TEST_F(RadioCommandTest, VolumeMutesOrClampsAndUnmutes)
{
    struct Case
    {
        int32_t n32Level;
        // An empty list means that no new command of this code may appear; otherwise its one entry
        // is the expected body.
        std::vector<Bytes> a0101;
        std::vector<Bytes> a0100;
    };
    // The level is limited to -96 to 24 and sent as a signed byte: -120 becomes -96, 0xA0, and 30
    // becomes 24, 0x18, while -10 fits and is 0xF6. Each is followed by the unmute, 0. The value
    // -32768 stands for silence: no level is sent, just the mute, 1.
    const Case asCases[] = {
        {-120, {{0xA0}}, {{0}}},
        {30, {{0x18}}, {{0}}},
        {-10, {{0xF6}}, {{0}}},
        {-32768, {}, {{1}}},
    };
    for (const Case& r : asCases)
    {
        const size_t t0101 = tCount(0x0101);
        const size_t t0100 = tCount(0x0100);
        EXPECT_EQ(RADIO_eVolumeSet(h(), r.n32Level), KRA_RETURN_CODE_SUCCESS) << r.n32Level;
        ASSERT_EQ(tCount(0x0101), t0101 + r.a0101.size()) << r.n32Level;
        ASSERT_EQ(tCount(0x0100), t0100 + r.a0100.size()) << r.n32Level;
        // Guards element 0, which the mute row does not have.
        if (!r.a0101.empty())
        {
            EXPECT_EQ(aLast(0x0101), r.a0101[0]) << r.n32Level;
        }
        EXPECT_EQ(aLast(0x0100), r.a0100[0]) << r.n32Level;
    }
}

TEST_F(RadioCommandTest, RefusalsSendNothingAndStatusesFollowTheResponse)
{
    // Counts the frames of all commands together, so the refused calls below must not send
    // anything under any code.
    const size_t tFrames = conn_test::tHostFrames(m_hSim);
    EXPECT_FALSE(RADIO_bChannelInfoRequest(h(), 0x7fff));
    EXPECT_FALSE(RADIO_eChannelSelect(h(), 0x7fff, 0, 0, 0, 0));
    EXPECT_EQ(RADIO_eAudioControl(h(), 0, 0, 3, FALSE), KRA_RETURN_CODE_ERROR) << "no mode 3";
    EXPECT_FALSE(RADIO_bBufferedFavoritesPlayPointSet(h(), 3));
    // The settings refused here have accepted neighbours in the table of the wrappers: 9 for the
    // scan setting, 2 for the play point and 15 for the service select.
    EXPECT_FALSE(RADIO_bScanSettingSet(h(), 1));
    EXPECT_FALSE(RADIO_bServiceSelect(h(), 14, 1));
    EXPECT_EQ(RADIO_vPlaybackIndexSet(h(), 0), static_cast<KRA_RETURN_CODE_ENUM>(4))
        << "no buffer without a module";
    EXPECT_EQ(conn_test::tHostFrames(m_hSim), tFrames);

    // Status 1 is a success for the builders but not for these wrappers; a refused select keeps
    // the selected id.
    vAnswer(0x0280, 1);
    // The wrapper accepts status 0 as success and nothing else, so the answer 1 makes the select
    // fail although the command was sent.
    EXPECT_FALSE(RADIO_eChannelSelect(h(), 9, 0, 0, 0, 0));
    uint8_t un8Reception = 0;
    int16_t n16Selected = 0;
    int16_t n16Tuned = 0;
    uint8_t un8Flags = 0;
    ASSERT_TRUE(RADIO_bDecoderState(h(), &un8Reception, &n16Selected, &n16Tuned, &un8Flags));
    // No select has been accepted in this test yet, so the id is still unset and was not taken
    // over before the answer came.
    EXPECT_EQ(n16Selected, AUDIO_ID_NONE);
    vAnswer(0x0180, 2);
    EXPECT_EQ(RADIO_eAudioControl(h(), 100, 0, 0, FALSE), KRA_RETURN_CODE_ERROR);
    // The playback's results: 3 when the module says "not now" (2), 1 for anything else.
    vAnswer(0x0402, 2);
    EXPECT_EQ(RADIO_ePlaybackCommand(h(), 3), static_cast<KRA_RETURN_CODE_ENUM>(3));
    // The rule for this command still answers 2, which would give the result 3. The 1 shows that
    // the unknown kind was turned down for its own sake.
    EXPECT_EQ(RADIO_ePlaybackControl(h(), 4, 0, 0), static_cast<KRA_RETURN_CODE_ENUM>(1)) << "no kind 4";
    vAnswer(0x0101, 4);
    EXPECT_EQ(RADIO_eVolumeSet(h(), 0), KRA_RETURN_CODE_ERROR);
    // The level goes out first and the unmute follows once it is accepted, so a refused level must
    // not open the audio.
    EXPECT_EQ(tCount(0x0100), 0u) << "no unmute after a refused level";
}

TEST_F(RadioCommandTest, ReceptionStatesTuneOrSelectAgainTheSelectedService)
{
    RecordBuilder oRecords;
    // Gives the context a selected service; without one a reception state has nothing to report or
    // to select again.
    ASSERT_TRUE(RADIO_eChannelSelect(h(), 5, 0, 0, 0, 0));
    const size_t tSelects = tCount(0x0280);
    struct Case
    {
        uint8_t un8State;
        uint32_t un32TuneState;
        std::vector<std::pair<int16_t, BOOLEAN>> asTuned;
        size_t tNewSelects;
    };
    // In state 0 the tune state decides: with 1 the selected service 5 is reported, with 2 nothing
    // is. State 8 reports no tune but sends the select once more.
    const Case asCases[] = {
        {0, 1, {{5, FALSE}}, 0},
        {0, 2, {}, 0},
        {8, 1, {}, 1},
    };
    // Keeps the total over the rows, since the simulator's log is not emptied between them.
    size_t tExpectedSelects = tSelects;
    for (const Case& r : asCases)
    {
        m_oDecoder->un32TuneState = r.un32TuneState;
        m_oDecoder->asTuned.clear();
        ASSERT_TRUE(bHand(h(), oRecords.psTake(VQR_IND_00C0, r.un8State)));
        EXPECT_EQ(m_oDecoder->asTuned, r.asTuned) << int{r.un8State};
        tExpectedSelects += r.tNewSelects;
        EXPECT_EQ(tCount(0x0280), tExpectedSelects) << int{r.un8State};
    }
    // The repeated command has the plain flags 2, the same as a select with all four arguments 0.
    EXPECT_EQ(aLast(0x0280), (Bytes{0, 0, 5, 0, 2, 1})) << "the same service again";
    EXPECT_EQ(oRecords.un32Held(), 0u);
}

TEST_F(RadioCommandTest, LockListsCarryOnlyTheIdsTheBitmapHolds)
{
    struct Case
    {
        const char* pacWhat;
        std::vector<int16_t> an16Ids;
        bool bLock;
        BOOLEAN bResult;
        // Positions in the bitmap, without the kind byte that comes before it in the command.
        std::vector<size_t> atBytes; // bitmap bytes (0..47) with a bit
    };
    // The bitmap has 48 bytes for the ids 0 to 383, highest first: id n is in byte 47 - n / 8, so
    // 383 is in byte 0 and 0 in byte 47. An id beyond that, 384 or 0x7ffe, makes the result FALSE,
    // but the list is still sent with the ids that fit. An empty list is sent as a bitmap of
    // zeros, which clears the module's list.
    const Case asCases[] = {
        {"383", {383}, true, TRUE, {0}},
        {"383 and 384", {383, 384}, true, FALSE, {0}},
        {"0x7ffe and 0", {0x7ffe, 0}, false, FALSE, {47}},
        {"empty", {}, false, TRUE, {}},
    };
    for (const Case& r : asCases)
    {
        const BOOLEAN b =
            r.bLock ? RADIO_bLockListSet(h(), r.an16Ids.data(), static_cast<uint32_t>(r.an16Ids.size()))
                    : RADIO_bSkipListSet(h(), r.an16Ids.data(), static_cast<uint32_t>(r.an16Ids.size()));
        EXPECT_EQ(b, r.bResult) << r.pacWhat;
        const Bytes a = aLast(0x0282);
        // One kind byte and 48 bitmap bytes. The ASSERT keeps the loop below from reading past a
        // shorter body.
        ASSERT_EQ(a.size(), 49u) << r.pacWhat;
        // Locks and skips share one command code and differ in this byte, 1 for locks and 0 for
        // skips.
        EXPECT_EQ(a[0], r.bLock ? 1 : 0) << r.pacWhat;
        for (size_t i = 0; i < 48; ++i)
        {
            const bool bExpected = std::find(r.atBytes.begin(), r.atBytes.end(), i) != r.atBytes.end();
            EXPECT_EQ(a[1 + i] != 0, bExpected) << r.pacWhat << " byte " << i;
        }
    }
}

} // namespace
