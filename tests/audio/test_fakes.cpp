// The test doubles later audio tests build on: the decoder double's events go through a real
// event handler and its channel cache is a real one; the MODULE double's options and capability
// bits decide what real code (the engineering data) makes; the typed record builders put each
// role into the field the radio glue reads, cut texts as the decoder does, and every record
// returns to its store.
#include <gtest/gtest.h>

#include "core/kra_cdo.h"
#include "core/kra_cid.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "../osal/test_task_support.h"
#include "audio/audio_events.h"
#include "audio/fakes/fake_decoder.h"
#include "audio/fakes/fake_module.h"
#include "audio/fakes/fake_radio.h"
#include "audio/fakes/fake_records.h"
#include "core/kra_object.h"
#include "link/engineering_data.h"

namespace
{

using audio_fakes::DecoderDouble;
using audio_fakes::ModuleDouble;
using audio_fakes::RadioDouble;
using audio_fakes::RecordBuilder;

// Each test makes its own doubles on top of this start, so their logs and scripted answers begin
// fresh. The handles the tests pass around are often just addresses of local ints, which works
// because the doubles compare them and do not read through them.
class FakesTest : public ::testing::Test
{
  protected:
    // The decoder double's channel cache stands on the real descriptions and identifier types.
    void SetUp() override
    {
        // A failed ASSERT in SetUp makes gtest skip the test body, so no test runs on a
        // half-finished start.
        ASSERT_TRUE(kernel_test::bOsalStart());
        ASSERT_EQ(CID_bInitialize(nullptr), TRUE);
        ASSERT_EQ(CDO_bInitialize(), TRUE);
    }
};

// ---------------------------------------------------------------------------------------------
// Decoder double
// ---------------------------------------------------------------------------------------------

TEST_F(FakesTest, DecoderEventsAreAllocatedPostedAndDispatched)
{
    DecoderDouble oDecoder;
    ASSERT_TRUE(oDecoder.bReady());

    // The payload is copied as raw bytes in both directions. On a 64-bit platform there is padding
    // between the two members, so the test compares member by member and not with memcmp.
    struct Payload
    {
        uint32_t un32A;
        // An integer of pointer width, so the handle survives the round trip whole on 32-bit and
        // 64-bit platforms.
        uintptr_t tHandle;
    };
    void* pvPayload = nullptr;
    // Allocating does not send anything. It hands back the event and, through the last argument,
    // the place where the sender writes its payload.
    KRAE_EVENT_STRUCT* psEvent =
        DECODER_hAllocateEvent(oDecoder.h(), DECODER_EVENT_TYPE_CCACHE_RUN, 0, &pvPayload);
    ASSERT_NE(psEvent, nullptr);
    ASSERT_NE(pvPayload, nullptr);
    const Payload sSent{0x12345678u, reinterpret_cast<uintptr_t>(oDecoder.h())};
    // The payload has to be written before the post, because from then on the handler may dispatch
    // the event and read it.
    std::memcpy(pvPayload, &sSent, sizeof(sSent));
    // This is an ASSERT because the pump below would otherwise wait for an event that was never
    // sent.
    ASSERT_TRUE(KRAE_bPostEvent(psEvent));
    ASSERT_TRUE(oDecoder.bPumpUntil(DECODER_EVENT_TYPE_CCACHE_RUN));
    // The pump has just succeeded, so the log is not empty and its last entry is the event that
    // ended the pumping.
    const Payload sGot = oDecoder.asEvents.back().sPayload<Payload>();
    EXPECT_EQ(sGot.un32A, sSent.un32A);
    EXPECT_EQ(sGot.tHandle, sSent.tHandle);

    // A handle that is not the decoder gets no event and a cleared payload pointer.
    int iForeign = 0;
    // The pointer is set to something other than null first. Otherwise the check for null below
    // would also pass if the call left it alone.
    pvPayload = &iForeign;
    EXPECT_EQ(DECODER_hAllocateEvent(&iForeign, DECODER_EVENT_TYPE_CCACHE_RUN, 0, &pvPayload), nullptr);
    EXPECT_EQ(pvPayload, nullptr);
    // The payload pointer is optional, so a caller that has no payload may pass null for it.
    EXPECT_EQ(DECODER_hAllocateEvent(nullptr, DECODER_EVENT_TYPE_CCACHE_RUN, 0, nullptr), nullptr);
}

TEST_F(FakesTest, DecoderAnswersForItselfOnly)
{
    // A name of the test's own shows that the answer comes from this object and is not a fixed
    // text.
    DecoderDouble oDecoder("Second");
    ASSERT_TRUE(oDecoder.bReady());
    int iChannel = 0;
    // Only channel 7 gets an entry, so the question for channel 8 below shows what a missing
    // channel answers.
    oDecoder.mChannels[7] = &iChannel;
    oDecoder.un8MixSlots = 3;

    EXPECT_STREQ(DECODER_pacName(oDecoder.h()), "Second");
    EXPECT_EQ(KRAO_hParent(DECODER_hCCache(oDecoder.h())), oDecoder.h()); // a real cache under it
    EXPECT_EQ(DECODER_hChannel(oDecoder.h(), 7), &iChannel);
    EXPECT_EQ(DECODER_hChannel(oDecoder.h(), 8), nullptr);
    EXPECT_EQ(DECODER_un8MixSlots(oDecoder.h()), 3);

    int iModule = 0;
    EXPECT_EQ(DECODER_bModuleReady(oDecoder.h(), &iModule, nullptr), TRUE);
    EXPECT_EQ(oDecoder.hModule, &iModule);
    // The release is posted while the module is still attached. The detach that follows clears
    // hModule but adds nothing to the release log, which is why exactly {2} is expected.
    EXPECT_EQ(DECODER_bPostRelease(oDecoder.h(), 2), TRUE);
    EXPECT_EQ(DECODER_bModuleDetached(oDecoder.h()), TRUE);
    EXPECT_EQ(oDecoder.hModule, nullptr);
    EXPECT_EQ(oDecoder.aun32Releases, std::vector<uint32_t>{2});

    // A handle the double does not know gets the neutral value of each return type: null for names
    // and handles, 0 for counts and FALSE for requests.
    int iForeign = 0;
    EXPECT_EQ(DECODER_pacName(&iForeign), nullptr);
    EXPECT_EQ(DECODER_hCCache(&iForeign), nullptr);
    EXPECT_EQ(DECODER_hChannel(&iForeign, 7), nullptr);
    EXPECT_EQ(DECODER_un8MixSlots(&iForeign), 0);
    EXPECT_EQ(DECODER_bModuleReady(&iForeign, &iModule, nullptr), FALSE);
    EXPECT_EQ(DECODER_bPostRelease(&iForeign, 2), FALSE);
}

// ---------------------------------------------------------------------------------------------
// MODULE double
// ---------------------------------------------------------------------------------------------

TEST_F(FakesTest, DecoderSlotsForItsServices)
{
    DecoderDouble oDecoder;
    ASSERT_TRUE(oDecoder.bReady());
    int iForeign = 0;

    // The presets slot takes one set, refuses a second, and null clears it.
    int iPresets = 0;
    int iOther = 0;
    EXPECT_EQ(DECODER_bSetPresets(oDecoder.h(), &iPresets), TRUE);
    EXPECT_EQ(DECODER_bSetPresets(oDecoder.h(), &iOther), FALSE);
    // Still the first set, so the refused call above did not replace it.
    EXPECT_EQ(DECODER_hPresets(oDecoder.h()), &iPresets);
    EXPECT_EQ(DECODER_bSetPresets(&iForeign, &iOther), FALSE);
    EXPECT_EQ(DECODER_bSetPresets(oDecoder.h(), nullptr), TRUE);
    EXPECT_EQ(DECODER_hPresets(oDecoder.h()), nullptr);

    // Mix slots, as a table: the free slot moves on as slots fill, only slots below the count
    // exist, and a mix is found by its mix channel id.
    oDecoder.un8MixSlots = 2;
    int aiMixes[2] = {};
    // The free id is the base plus the index of the first empty slot: base + 0 while both are
    // empty, base + 1 after slot 0 is taken, and AUDIO_ID_NONE when both are full.
    EXPECT_EQ(DECODER_n16FreeMixChannelId(oDecoder.h()), AUDIO_MIX_SERVICE_ID_BASE);
    EXPECT_EQ(DECODER_bSetMix(oDecoder.h(), 0, &aiMixes[0]), TRUE);
    EXPECT_EQ(DECODER_n16FreeMixChannelId(oDecoder.h()), AUDIO_MIX_SERVICE_ID_BASE + 1);
    EXPECT_EQ(DECODER_bSetMix(oDecoder.h(), 1, &aiMixes[1]), TRUE);
    EXPECT_EQ(DECODER_n16FreeMixChannelId(oDecoder.h()), AUDIO_ID_NONE);
    EXPECT_EQ(DECODER_bSetMix(oDecoder.h(), 2, &aiMixes[0]), FALSE);
    // The rows cover both filled slots and the ids directly outside them, base + 2 and base - 1,
    // where an off-by-one in the range check would show.
    const struct
    {
        int16_t n16Id;    // mix channel id asked for
        void* pvExpected; // the mix found
    } asLookups[] = {
        {AUDIO_MIX_SERVICE_ID_BASE, &aiMixes[0]},
        {AUDIO_MIX_SERVICE_ID_BASE + 1, &aiMixes[1]},
        {AUDIO_MIX_SERVICE_ID_BASE + 2, nullptr},
        {AUDIO_MIX_SERVICE_ID_BASE - 1, nullptr},
        {AUDIO_ID_NONE, nullptr},
    };
    for (const auto& sCase : asLookups)
    {
        // The id is streamed into the message so that a failure tells which row it was.
        EXPECT_EQ(DECODER_hMix(oDecoder.h(), sCase.n16Id), sCase.pvExpected) << sCase.n16Id;
    }
    EXPECT_EQ(DECODER_hMix(&iForeign, AUDIO_MIX_SERVICE_ID_BASE), nullptr);

    // Direct tunes are logged and answered as scripted; the channel id of a service id comes
    // from the real cache.
    constexpr KRA_RETURN_CODE_ENUM eLocked = static_cast<KRA_RETURN_CODE_ENUM>(25);
    oDecoder.eTuneResult = eLocked;
    EXPECT_EQ(DECODER_eTuneDirect(oDecoder.h(), 12, TRUE), eLocked);
    // The size is asserted before the first entry is read, because indexing an empty vector is
    // undefined.
    ASSERT_EQ(oDecoder.asTunes.size(), 1u);
    EXPECT_EQ(oDecoder.asTunes[0].n16ChannelId, 12);
    EXPECT_EQ(oDecoder.asTunes[0].bOverride, TRUE);
    EXPECT_EQ(DECODER_eTuneDirect(&iForeign, 12, TRUE),
              KRA_RETURN_CODE_INVALID_INPUT); // a foreign handle cannot be locked
    // Service id 40 is stored with channel id 7. The two numbers differ, so an answer that
    // returned the service id itself would be noticed.
    ASSERT_NE(CCACHE_hAddChannel(oDecoder.hCache(), 40, 7), nullptr);
    EXPECT_EQ(DECODER_n16ChannelIdFromServiceId(oDecoder.h(), 40), 7);
    EXPECT_EQ(DECODER_n16ChannelIdFromServiceId(oDecoder.h(), 41), AUDIO_ID_NONE);

    // The radio context slot refuses an overwrite.
    EXPECT_EQ(DECODER_bSetRadioData(oDecoder.h(), &iOther), TRUE);
    // The slot is already filled with iOther, and the read below must still find it there.
    EXPECT_EQ(DECODER_bSetRadioData(oDecoder.h(), &iPresets), FALSE);
    EXPECT_EQ(DECODER_hRadioData(oDecoder.h()), &iOther);
}

TEST_F(FakesTest, RadioDoubleLogsCommandsAndKeepsTheCompleteFlag)
{
    int iDecoder = 0;
    // Without a double the glue answers as for a decoder without context.
    EXPECT_EQ(RADIO_eBroadcastFavoritesMonitor(&iDecoder, TRUE), FALSE);
    EXPECT_EQ(RADIO_bBroadcastFavoritesTableComplete(&iDecoder), FALSE);

    // Once this object exists the same glue calls are answered by it. Its answers are TRUE until
    // the test changes them.
    RadioDouble oRadio;
    EXPECT_EQ(RADIO_eBroadcastFavoritesMonitor(&iDecoder, TRUE), TRUE);
    // The answer and the log are independent: the refused call with FALSE is still logged, so the
    // expected log is {TRUE, FALSE}.
    oRadio.bMonitorAnswer = FALSE;
    EXPECT_EQ(RADIO_eBroadcastFavoritesMonitor(&iDecoder, FALSE), FALSE);
    EXPECT_EQ(oRadio.abMonitor, (std::vector<BOOLEAN>{TRUE, FALSE}));

    // A refused store keeps the value it had.
    EXPECT_EQ(RADIO_bBroadcastFavoritesTableCompleteSet(&iDecoder, TRUE), TRUE);
    EXPECT_EQ(RADIO_bBroadcastFavoritesTableComplete(&iDecoder), TRUE);
    // The flag is TRUE at this point. Trying to store FALSE makes the kept value differ from the
    // refused one, so the read afterwards tells them apart.
    oRadio.bCompleteSetAnswer = FALSE;
    EXPECT_EQ(RADIO_bBroadcastFavoritesTableCompleteSet(&iDecoder, FALSE), FALSE);
    EXPECT_EQ(RADIO_bBroadcastFavoritesTableComplete(&iDecoder), TRUE);

    const int16_t an16Ids[] = {5, 6, 7};
    // The first 3 is the mix and the last 3 the number of ids. The double keeps the ids in a
    // vector of its own, which is compared below.
    EXPECT_EQ(RADIO_bBlendListSet(&iDecoder, 3, an16Ids, 3), TRUE);
    // A request without a channel is refused and not logged, so the request log holds just channel
    // 9 at the end.
    EXPECT_EQ(RADIO_bChannelInfoRequest(&iDecoder, AUDIO_ID_NONE), FALSE);
    EXPECT_EQ(RADIO_bChannelInfoRequest(&iDecoder, 9), TRUE);
    ASSERT_EQ(oRadio.asLists.size(), 1u);
    EXPECT_EQ(oRadio.asLists[0].un32Kind, RadioDouble::RADIO_LIST_BLEND);
    EXPECT_EQ(oRadio.asLists[0].un8Mix, 3);
    EXPECT_EQ(oRadio.asLists[0].an16Ids, (std::vector<int16_t>{5, 6, 7}));
    EXPECT_EQ(oRadio.an16InfoRequests, (std::vector<int16_t>{9}));
    EXPECT_EQ(oRadio.hLastDecoder, &iDecoder);
}

TEST_F(FakesTest, ModuleOptionsAndCapabilityDecideWhatRealCodeMakes)
{
    // One row gives the options and capability bits to set and the three results that must follow
    // from them.
    struct Case
    {
        const char* name;
        BOOLEAN bA;
        BOOLEAN bB;
        uint32_t un32Bits;
        BOOLEAN bServices;  // MODULE_bDecoderServicesEnabled
        BOOLEAN bFavorites; // MODULE_bBufferedFavoritesEnabled
        bool bOverlay;      // the engineering data get the overlay
    };
    // The decoder services and the favourites need options and bits together, while the overlay
    // follows the bits alone: the row with all bits and no options still gets it. The last row has
    // the engineering bit and one option, which is enough for the overlay but not for the other
    // two.
    const Case asCases[] = {
        {"nothing", FALSE, FALSE, 0, FALSE, FALSE, false},
        {"options without capability", TRUE, TRUE, 0, FALSE, FALSE, false},
        {"all bits without options", FALSE, FALSE, 0x15, FALSE, FALSE, true},
        {"everything", TRUE, TRUE, 0x15, TRUE, TRUE, true},
        {"engineering only", TRUE, FALSE, MODULE_CAPABILITY_ENGINEERING, FALSE, FALSE, true},
    };
    for (const Case& c : asCases)
    {
        // Both doubles are made anew in each pass, so options and bits of one row cannot leak into
        // the next.
        ModuleDouble oModule;
        DecoderDouble oDecoder;
        ASSERT_TRUE(oDecoder.bReady()) << c.name;
        oModule.vReady(c.bA, c.bB, c.un32Bits);
        EXPECT_EQ(MODULE_eState(oModule.h()), MODULE_STATE_READY) << c.name;
        EXPECT_EQ(MODULE_bDecoderServicesEnabled(oModule.h()), c.bServices) << c.name;
        EXPECT_EQ(MODULE_bBufferedFavoritesEnabled(oModule.h()), c.bFavorites) << c.name;

        ENGINEERING_DATA_OBJECT hData = ENGINEERING_DATA_hCreate(oDecoder.h(), oModule.h());
        ASSERT_NE(hData, nullptr) << c.name;
        EXPECT_EQ(ENGINEERING_DATA_hDetailedOverlaySignalQuality(hData) != nullptr, c.bOverlay) << c.name;
        // The engineering data were created with handles of both doubles, so they are destroyed
        // before the doubles go out of scope at the end of the pass.
        ENGINEERING_DATA_vDestroy(hData);
    }

    // Before the version data are known the options alone count, and a foreign handle is no module.
    ModuleDouble oModule;
    // The options are set without vReady, so no capability is known yet. The same two options
    // answered FALSE in the second row above, where the module was ready with no bits.
    MODULE_vOptionsSet(oModule.h(), TRUE, TRUE);
    EXPECT_EQ(MODULE_bDecoderServicesEnabled(oModule.h()), TRUE);
    EXPECT_EQ(MODULE_bEngineeringDataEnabled(oModule.h()), FALSE);
    int iForeign = 0;
    EXPECT_EQ(MODULE_eState(&iForeign), MODULE_STATE_INVALID);
    EXPECT_EQ(MODULE_bDecoderServicesEnabled(&iForeign), FALSE);
    EXPECT_EQ(MODULE_bNotify(&iForeign, 1), FALSE);
}

TEST_F(FakesTest, ModuleDecoderListFindsByName)
{
    ModuleDouble oModule;
    DecoderDouble oDecoder("Rear");
    ASSERT_TRUE(oDecoder.bReady());
    EXPECT_EQ(MODULE_bDecoderAdd(oModule.h(), oDecoder.h()), TRUE);
    EXPECT_EQ(MODULE_un32DecoderCount(oModule.h()), 1u);
    EXPECT_EQ(MODULE_hFindDecoder(oModule.h(), "Rear"), oDecoder.h());
    EXPECT_EQ(MODULE_hFindDecoder(oModule.h(), "Front"), nullptr);
    EXPECT_EQ(MODULE_bDecoderRemove(oModule.h(), oDecoder.h()), TRUE);
    // The decoder is no longer listed, so a second removal reports FALSE and the count stays at 0.
    EXPECT_EQ(MODULE_bDecoderRemove(oModule.h(), oDecoder.h()), FALSE);
    EXPECT_EQ(MODULE_un32DecoderCount(oModule.h()), 0u);

    // Events of the module go to the handler the test gives it.
    EXPECT_EQ(MODULE_hAllocateEvent(oModule.h(), 57, 0, nullptr), nullptr);
    // The module borrows the handler of the decoder double. That lets the decoder's pump below run
    // and log an event that was allocated through the module.
    oModule.hHandler = oDecoder.hHandler();
    KRAE_EVENT_STRUCT* psEvent = MODULE_hAllocateEvent(oModule.h(), 57, 0, nullptr);
    ASSERT_NE(psEvent, nullptr);
    ASSERT_TRUE(KRAE_bPostEvent(psEvent));
    EXPECT_TRUE(oDecoder.bPumpUntil(57));
}

// ---------------------------------------------------------------------------------------------
// Typed record builders
// ---------------------------------------------------------------------------------------------

TEST_F(FakesTest, BuildersPutEachRoleInItsField)
{
    RecordBuilder oRecords;
    ASSERT_TRUE(oRecords.bReady());
    // The values differ from one another, so a builder that swapped two fields would fail one of
    // the checks below.
    audio_fakes::Channel sChannel;
    sChannel.un16ServiceId = 33;
    sChannel.un16ChannelId = 4;
    sChannel.un8Flags = 0x81;
    sChannel.un8CategoryId = 12;
    sChannel.sChannelNames = {"Hits", "Hits Channel"};
    sChannel.sCategoryNames = {"Pop", "Pop Music"};
    // The second text has 50 characters, more than the record field takes, to make the builder cut
    // it.
    sChannel.sContent = {77, "Artist", std::string(50, 't'), "Composer", "Info"};

    struct Case
    {
        uint16_t un16Code;
        VQR_INDICATION_RECORD_STRUCT* psRecord;
    };
    // All five records are taken from the store while this table is built and stay held until the
    // second loop. The trailing true picks the select form of a channel record and the second code
    // of a content record.
    const Case asCases[] = {
        {VQR_IND_CHANNEL, audio_fakes::psChannel(oRecords, sChannel)},
        {VQR_IND_CHANNEL_SELECT, audio_fakes::psChannel(oRecords, sChannel, true)},
        {VQR_IND_0281, audio_fakes::psLineUp(oRecords, sChannel, AUDIO_LINEUP_PASS_END_PROGRESS)},
        {VQR_IND_0300, audio_fakes::psContent(oRecords, 33, 4, sChannel.sContent)},
        {VQR_IND_0303, audio_fakes::psContent(oRecords, 33, 4, sChannel.sContent, true)},
    };
    for (const Case& c : asCases)
    {
        ASSERT_NE(c.psRecord, nullptr) << c.un16Code;
        EXPECT_EQ(c.psRecord->un16Code, c.un16Code);
        // Every code in the table is read through the same body member, with the two ids in the
        // same two fields.
        const VQR_IND_CHANNEL_STRUCT& r = c.psRecord->uBody.sChannel;
        EXPECT_EQ(r.un16C1, 33) << c.un16Code;
        EXPECT_EQ(r.un16C2, 4) << c.un16Code;
        // The line-up record is the one code here whose track part is not checked.
        const bool bContent = c.un16Code != VQR_IND_0281;
        if (bContent)
        {
            EXPECT_EQ(r.sTrack.un32TrackId, 77u);
            EXPECT_STREQ(r.sTrack.aacText[VQR_T1], "Artist");
            // The field must still end with a terminator after the cut, or strlen would run past
            // it.
            EXPECT_EQ(std::strlen(r.sTrack.aacText[VQR_T2]), VQR_TEXT_TRACK); // cut as decoded
            EXPECT_STREQ(r.sTrack.aacText[VQR_T4], "Info");
        }
        // The two content records are built from ids and content alone, so there are no names,
        // flags or category to check in them.
        if (c.un16Code == VQR_IND_CHANNEL || c.un16Code == VQR_IND_CHANNEL_SELECT ||
            c.un16Code == VQR_IND_0281)
        {
            EXPECT_EQ(r.un8C5, 0x81);
            EXPECT_EQ(r.un8C6, 12);
            EXPECT_STREQ(r.sNames1.acShort, "Hits");
            EXPECT_STREQ(r.sNames1.acLong, "Hits Channel");
        }
        if (c.un16Code == VQR_IND_0281)
        {
            EXPECT_EQ(r.un8C3, AUDIO_LINEUP_PASS_END_PROGRESS);
            EXPECT_STREQ(r.sNames2.acShort, ""); // category names are not part of a line-up record
        }
        else if (c.un16Code != VQR_IND_0300 && c.un16Code != VQR_IND_0303)
        {
            EXPECT_STREQ(r.sNames2.acLong, "Pop Music");
            EXPECT_EQ(r.un16C7, VQR_C7_NONE);
        }
    }
    // Five rows, five records held. The count is taken before the release so that the 0 afterwards
    // proves the records went back.
    EXPECT_EQ(oRecords.un32Held(), 5u);
    for (const Case& c : asCases)
    {
        VQR_vIndicationRelease(c.psRecord);
    }
    EXPECT_EQ(oRecords.un32Held(), 0u);
}

TEST_F(FakesTest, BuildersOfBlocksAndSongs)
{
    RecordBuilder oRecords;
    ASSERT_TRUE(oRecords.bReady());

    // Only the parts set here may be marked present. The comparison with un8Present is exact, so a
    // bit for a part left at its default would fail it.
    audio_fakes::ContentBlock sBlock;
    sBlock.pacLongDescription = "long";
    sBlock.aun16Similar = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    // Classes are counted from 0 in the array but from 1 in the flag names, so index 1 sets
    // AUDIO_CONTENT_CLASS_2.
    sBlock.an16Classes[1] = 5;
    VQR_INDICATION_RECORD_STRUCT* psBlock = audio_fakes::psContentBlock(oRecords, 33, 4, sBlock);
    ASSERT_NE(psBlock, nullptr);
    const VQR_CHANNEL_BLOCK_STRUCT& rBlock = psBlock->uBody.sChannel.sChannel;
    EXPECT_EQ(rBlock.un8Present,
              AUDIO_CONTENT_LONG_DESCRIPTION | AUDIO_CONTENT_SIMILAR | AUDIO_CONTENT_CLASS_2);
    // Ten similar channels were given, and the count must come out as the maximum and not above
    // it.
    EXPECT_EQ(rBlock.un8LCount, AUDIO_SIMILAR_CHANNELS_MAX);
    EXPECT_EQ(rBlock.un8N2, 5);

    // Each track kind matches the first of the type masks the radio glue tests, and only it.
    VQR_TRACK_BLOCK_STRUCT& rTrack = psBlock->uBody.sChannel.sTrack;
    // The masks are tested in a fixed order, sports before report before music, and the first
    // match wins.
    const auto un32Kind = [&rTrack]
    {
        return (rTrack.un8Present & AUDIO_TRACK_SPORTS_MASK) != 0   ? AUDIO_TRACK_SPORTS_MASK
               : (rTrack.un8Present & AUDIO_TRACK_REPORT_MASK) != 0 ? AUDIO_TRACK_REPORT_MASK
               : (rTrack.un8Present & AUDIO_TRACK_MUSIC_MASK) != 0  ? AUDIO_TRACK_MUSIC_MASK
                                                                    : 0u;
    };
    // The three kinds are written into the same track one after the other. Each writer therefore
    // has to clear the bits of the kind before: a sports bit left over would still win when the
    // report is checked.
    audio_fakes::vSportsTrack(rTrack, {3, 100, 200, 1, 9});
    EXPECT_EQ(un32Kind(), AUDIO_TRACK_SPORTS_MASK);
    EXPECT_EQ(rTrack.un32D2, 200u);
    audio_fakes::vReportTrack(rTrack, 42);
    EXPECT_EQ(un32Kind(), AUDIO_TRACK_REPORT_MASK);
    audio_fakes::vMusicTrack(rTrack, {5, 6, 7});
    EXPECT_EQ(un32Kind(), AUDIO_TRACK_MUSIC_MASK);
    EXPECT_EQ(rTrack.un32F, 7u);

    VQR_INDICATION_RECORD_STRUCT* psCategory = audio_fakes::psCategory(oRecords, 9, {"Jazz", "Smooth Jazz"});
    ASSERT_NE(psCategory, nullptr);
    EXPECT_EQ(psCategory->un16Code, VQR_IND_0201);
    EXPECT_EQ(psCategory->uBody.sChannel.un8B1, 9);
    EXPECT_STREQ(psCategory->uBody.sChannel.sNames1.acLong, "Smooth Jazz");

    VQR_INDICATION_RECORD_STRUCT* psService =
        audio_fakes::psServiceSong(oRecords, {21, 6, 22, {"A", "AA"}, {"B", "BB"}});
    ASSERT_NE(psService, nullptr);
    EXPECT_EQ(psService->un16Code, VQR_IND_0403);
    EXPECT_EQ(psService->uBody.s0403.un16E3, 21);
    EXPECT_EQ(psService->uBody.s0403.un8E4, 6);
    EXPECT_EQ(psService->uBody.s0403.un16E5, 22);

    // The two song buffer figures go into one array, 300 at index 0 and 250 at index 1.
    VQR_INDICATION_RECORD_STRUCT* psBuffer = audio_fakes::psSongBuffer(oRecords, 80, 300, 250);
    ASSERT_NE(psBuffer, nullptr);
    EXPECT_EQ(psBuffer->un16Code, VQR_IND_0404);
    EXPECT_EQ(psBuffer->uBody.s0402.un8E2, 80);
    EXPECT_EQ(psBuffer->uBody.s0402.aun16E3[0], 300);
    EXPECT_EQ(psBuffer->uBody.s0402.aun16E3[1], 250);

    // This record is read through the same body member as the service song above, although its
    // code differs.
    VQR_INDICATION_RECORD_STRUCT* psSong = audio_fakes::psSong(oRecords, {1, 301, 185, 4, "Singer", "Song"});
    ASSERT_NE(psSong, nullptr);
    EXPECT_EQ(psSong->un16Code, VQR_IND_0405);
    EXPECT_EQ(psSong->uBody.s0403.un16E2, 301);
    EXPECT_EQ(psSong->uBody.s0403.un16E3, 185);
    EXPECT_EQ(psSong->uBody.s0403.un16E4, 4);
    EXPECT_STREQ(psSong->uBody.s0403.sTrack.aacText[VQR_T2], "Song");

    // The references rBlock and rTrack point into the first record, so they must not be used once
    // it is released here.
    for (VQR_INDICATION_RECORD_STRUCT* ps : {psBlock, psCategory, psService, psBuffer, psSong})
    {
        VQR_vIndicationRelease(ps);
    }
    EXPECT_EQ(oRecords.un32Held(), 0u);
}

} // namespace
