// Indication records decoded from recorded payload bytes (written here from the wire layouts of
// each code), the shared track and channel blocks, bounded texts, short bodies, and the
// response store with its reference counts.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "link/test_frame_support.h"
#include "link/vqr_cmd.h"
#include "link/vqr_ind.h"
#include "osal/osal.h"
#include "osal/osal_buffer.h"
#include "osal/test_task_support.h"

namespace
{

using Bytes = std::vector<uint8_t>;

// Builds a text as sent on the wire, with its NUL. Cases that need a text running into its length
// limit use plain Bytes instead.
Bytes aText(const std::string& sText)
{
    Bytes aOut(sText.begin(), sText.end());
    aOut.push_back(0);
    return aOut;
}

using frame_test::aJoin;

// Tests build payload bytes by hand and pass them to uDecode, which keeps one current record from
// the store. The returned body is a reference into that record, so it is valid until the next
// uDecode call or TearDown.
class IndicationTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(kernel_test::bOsalStart());
        // Supplies the payload buffers that uDecode fills, apart from the store that supplies the
        // records.
        ASSERT_EQ(OSAL_eBlockPoolCreate(&m_hPool, "IndTest", 352, 32, 0), OSAL_SUCCESS);
        // Four records are plenty for uDecode, which holds one at a time. The store test below
        // relies on exactly four.
        m_psStore = VQR_psResponseStoreCreate("Test", 4);
        ASSERT_NE(m_psStore, nullptr);
    }
    void TearDown() override
    {
        // The current record goes back first, so the held count of 0 shows that the test itself
        // lost no reference. The count must be read before the store is destroyed.
        if (m_psRecord != nullptr)
        {
            VQR_vIndicationRelease(m_psRecord);
        }
        EXPECT_EQ(VQR_un32ResponseStoreHeld(m_psStore), 0u);
        VQR_vResponseStoreDestroy(m_psStore);
        EXPECT_EQ(OSAL_eBlockPoolDelete(m_hPool), OSAL_SUCCESS);
    }

    // Decodes the bytes behind opcode and transaction id (status byte first, except for 0x0080)
    // as the control connection does, into m_psRecord.
    const VQR_INDICATION_BODY_UNION& uDecode(uint16_t un16Code, const Bytes& aBytes, uint8_t un8Tid = 0x5C)
    {
        // Giving back the previous record keeps a long series of decodes within the four records.
        // It also ends the life of the body reference returned last time.
        if (m_psRecord != nullptr)
        {
            VQR_vIndicationRelease(m_psRecord);
        }
        // Take fills in code and transaction id and hands over one reference, which this fixture
        // owns.
        m_psRecord = VQR_psIndicationTake(m_psStore, un16Code, un8Tid);
        EXPECT_NE(m_psRecord, nullptr);
        OSAL_BUFFER_OBJECT hPayload = OSAL_hBufferAllocate(m_hPool, FALSE, FALSE, 0);
        EXPECT_EQ(OSAL_tBufferWriteTail(hPayload, aBytes.data(), aBytes.size(), FALSE), aBytes.size());
        // The status byte is taken off here, not by the decoder, so test bytes start with a status
        // for the other codes and directly with the body for this one.
        if (un16Code != VQR_IND_STATUS_RECORD)
        {
            EXPECT_TRUE(VQR_bPayloadReadUn8(hPayload, &m_psRecord->un8Status));
        }
        // Success is expected for bodies cut short as well: the decoder keeps what it could read
        // and leaves the remaining fields at 0.
        EXPECT_TRUE(VQR_bIndicationDecode(m_psRecord, hPayload));
        // Taken before the buffer is freed. It shows where the decoder stopped, which the field
        // values alone would not reveal.
        m_tLeft = OSAL_tBufferGetSize(hPayload);
        EXPECT_EQ(OSAL_eBufferFree(hPayload), OSAL_SUCCESS);
        return m_psRecord->uBody;
    }

    OSAL_BLOCK_POOL_OBJECT m_hPool = nullptr;
    VQR_RESPONSE_STORE_STRUCT* m_psStore = nullptr;
    // Kept between calls because the reference returned by uDecode points into it.
    VQR_INDICATION_RECORD_STRUCT* m_psRecord = nullptr;
    size_t m_tLeft = 0; // payload bytes the decoding left unread
};

// Names N1 "Nine", "Eleven", "Seventeen".
const Bytes kaNames = aJoin({aText("Nine"), aText("Eleven"), aText("Seventeen")});
// T1 .. T5 in wire order T1, T3, T2, T4, T5.
const Bytes kaTrackTexts = aJoin({aText("t1"), aText("t3"), aText("t2"), aText("t4"), aText("t5")});

} // namespace

// ---------------------------------------------------------------------------------------------
// Module-level codes
// ---------------------------------------------------------------------------------------------

TEST_F(IndicationTest, ModuleConfigurationFromTheRecordedFrame)
{
    // 80 20 tid | status | P0 | P1..P20 | P21 u32 | P22 u16 | P23..P29.
    const Bytes aBytes = {0x00, 0x01, 0x01, 0x00, 0x01, 0x00, 0x00, 0x09, 0x02, 0x01, 0x03, 0x00,
                          0x00, 0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00,
                          0x00, 0x25, 0x01, 0x00, 0x01, 0x00, 0x00, 0x01, 0x02, 0x03, 0x04};
    // The sizes add up to the 35 bytes given: status 1, P0 1, P1 to P20 20, P21 4, P22 2 and P23
    // to P29 7. That is why nothing may be left at the end.
    const auto& rBody = uDecode(VQR_IND_MODULE_CONFIG, aBytes).sModuleConfig;
    EXPECT_EQ(m_psRecord->un8Status, 0);
    EXPECT_EQ(m_psRecord->un8TransactionId, 0x5C);
    EXPECT_EQ(m_psRecord->un32References, 1u);
    EXPECT_EQ(rBody.un8P0, 0x01);
    const uint8_t aun8P1[] = {0x01, 0x00, 0x01, 0x00, 0x00, 0x09, 0x02, 0x01, 0x03, 0x00,
                              0x00, 0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x01, 0x00, 0x00};
    // P1 to P20 are stored as one run of 20 bytes in wire order, so a single comparison covers
    // them.
    EXPECT_EQ(std::memcmp(rBody.aun8P1, aun8P1, sizeof(aun8P1)), 0);
    EXPECT_EQ(rBody.un32P21, 0x25u);
    EXPECT_EQ(rBody.un16P22, 0x0100);
    const uint8_t aun8P23[] = {0x01, 0x00, 0x00, 0x01, 0x02, 0x03, 0x04};
    EXPECT_EQ(std::memcmp(rBody.aun8P23, aun8P23, sizeof(aun8P23)), 0);
    EXPECT_EQ(m_tLeft, 0u);
}

TEST_F(IndicationTest, TimeStatusRecordAndStatusMonitor)
{
    // The wire order is minute, hour, day, month, year. The year is stored as sent, 24, without
    // adding a century.
    const auto& rTime = uDecode(VQR_IND_TIME, {0x00, 30, 20, 15, 6, 24}).sTime;
    EXPECT_EQ(rTime.un8Minute, 30);
    EXPECT_EQ(rTime.un8Hour, 20);
    EXPECT_EQ(rTime.un8Day, 15);
    EXPECT_EQ(rTime.un8Month, 6);
    EXPECT_EQ(rTime.un8Year, 24);

    // No status byte; kind 7 is kept as 3; the R values follow at once.
    const auto& rStatus =
        uDecode(VQR_IND_STATUS_RECORD, aJoin({{7}, {0x00, 0x01, 0x00, 0x02}})).sStatusRecord;
    // uDecode reads no status for this code, so the field still has the 0 of a freshly taken
    // record.
    EXPECT_EQ(m_psRecord->un8Status, 0);
    EXPECT_EQ(rStatus.un8Kind, 3);
    EXPECT_EQ(rStatus.aun16R[0], 1);
    EXPECT_EQ(rStatus.aun16R[1], 2);
    EXPECT_EQ(rStatus.aun16R[2], 0); // short: the rest stays 0
    // A kind without a single R value is still a valid record, and a kind below the limit is kept
    // unchanged.
    EXPECT_EQ(uDecode(VQR_IND_STATUS_RECORD, {2}).sStatusRecord.un8Kind, 2);

    // Selector 12: 4 x u8, 3 x u16, 4 x u8, 3 x u16, 2 x s16.
    const auto& r12 =
        uDecode(VQR_IND_STATUS_MONITOR, {0x00, 12, 1,    2,  3,    4,  0x00, 5,  0x00, 6,    0x00, 7,   8, 9,
                                         10,   11, 0x00, 12, 0x00, 13, 0x00, 14, 0xFF, 0xFE, 0x00, 0x10})
            .sStatusMonitor;
    // The fields take 4 + 6 + 4 + 6 + 4 = 24 bytes behind the selector. The last two are signed:
    // FF FE reads as -2.
    EXPECT_EQ(r12.un32Selector, 12u);
    EXPECT_TRUE(r12.bDetailed);
    EXPECT_EQ(r12.u.s12.aun8S1[3], 4);
    EXPECT_EQ(r12.u.s12.aun16S5[2], 7);
    EXPECT_EQ(r12.u.s12.aun8S8[0], 8);
    EXPECT_EQ(r12.u.s12.aun16S12[2], 14);
    EXPECT_EQ(r12.u.s12.an16S15[0], -2);
    EXPECT_EQ(r12.u.s12.an16S15[1], 16);

    // One case for each further selector layout. The detailed flag follows from the selector: set
    // for 11, 13 and 17 as for 12, clear for 0, 3, 18 and the unknown 5. Some bodies end after the
    // first fields, which must not make the decoding fail.
    const struct
    {
        Bytes aBytes;       // status, selector, fields
        bool bDetailed;     // the flag
        uint32_t un32First; // the first field
    } asCases[] = {
        {{0, 0, 0x21, 0x22}, false, 0x21},
        {{0, 3, 0x31, 0x32}, false, 0x31},
        {{0, 11, 0x41}, true, 0x41},
        {{0, 13, 0x51, 0x00, 0x02}, true, 0x51},
        {{0, 17, 0x00, 0x00, 0x01, 0x00}, true, 0x100},
        {{0, 18, 0x61, 0x12, 0x34, 0x56, 0x78}, false, 0x61},
        {{0, 5, 0x99}, false, 0},
    };
    for (const auto& rCase : asCases)
    {
        const auto& rBody = uDecode(VQR_IND_STATUS_MONITOR, rCase.aBytes).sStatusMonitor;
        EXPECT_EQ(rBody.un32Selector, rCase.aBytes[1]);
        EXPECT_EQ(rBody.bDetailed, rCase.bDetailed) << int(rCase.aBytes[1]);
        uint32_t un32First = 0;
        // The selector decides which member of the union was filled, so the first field has to be
        // read through the matching one. The result is compared once, after the switch.
        switch (rBody.un32Selector)
        {
        case 0:
        case 3:
            un32First = rBody.u.sBasic.un8S1;
            EXPECT_EQ(rBody.u.sBasic.un8S2, rCase.aBytes[3]);
            break;
        case 11:
            un32First = rBody.u.s11.un8S1;
            break;
        case 13:
            un32First = rBody.u.s13.un8S1;
            EXPECT_EQ(rBody.u.s13.aun16S2[0], 2);
            break;
        case 17:
            // Bytes 00 00 01 00 form one big-endian 32-bit value, 0x100.
            un32First = rBody.u.s17.aun32S1[0];
            break;
        case 18:
            un32First = rBody.u.s18.un8S1;
            EXPECT_EQ(rBody.u.s18.un16S2, 0x1234);
            EXPECT_EQ(rBody.u.s18.un16S3, 0x5678);
            break;
        default:
            // For selector 5 the status and the selector are consumed and the byte 0x99 remains;
            // un32First keeps its 0.
            EXPECT_EQ(m_tLeft, 1u) << "other selectors read nothing more";
            break;
        }
        EXPECT_EQ(un32First, rCase.un32First) << int(rCase.aBytes[1]);
    }
}

TEST_F(IndicationTest, IdentityWithBoundedTextsAndDates)
{
    // A 9-character ESN comes without NUL; it is kept whole and terminated.
    const Bytes aEsn = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I'};
    const auto& rBody = uDecode(VQR_IND_IDENTITY,
                                aJoin({{0x00}, aEsn, {2, 7, 15, 6, 24}, aText("Long text"), aText("Short")}))
                            .sIdentity;
    // The byte right after the nine characters is I1. Looking for a NUL beyond the ninth character
    // would swallow it and shift the fields that follow.
    EXPECT_STREQ(rBody.acEsn, "ABCDEFGHI");
    EXPECT_EQ(rBody.un8I1, 2);
    EXPECT_EQ(rBody.un8I2, 7);
    EXPECT_EQ(rBody.un32Date, 1718409600u); // 2024-06-15 00:00 UTC
    EXPECT_STREQ(rBody.acLong, "Long text");
    EXPECT_STREQ(rBody.acShort, "Short");

    // An 11-byte short text without NUL, the payload's last bytes: all 11 kept.
    EXPECT_STREQ(uDecode(VQR_IND_IDENTITY,
                         aJoin({{0}, aText("E"), {0, 0, 1, 1, 0}, aText("L"), Bytes(11, 'x'), Bytes(3, 'y')}))
                     .sIdentity.acShort,
                 "xxxxxxxxxxx");
    // The three y bytes remain: the text ends after its eleventh character, and no further byte is
    // consumed in search of a NUL.
    EXPECT_EQ(m_tLeft, 3u);

    // A 255 in any of the three fields gives 0, and so do day 0 and month 13. Years count from
    // 2000, so 1.1.0 is 946684800, the start of 2000 in UTC. 29.2.24 checks the leap day.
    const struct
    {
        uint8_t un8Day, un8Month, un8Year;
        uint32_t un32Date;
    } asDates[] = {
        {255, 6, 24, 0},          {15, 255, 24, 0}, {15, 6, 255, 0}, {1, 1, 0, 946684800u},
        {29, 2, 24, 1709164800u}, {0, 6, 24, 0},    {15, 13, 24, 0},
    };
    for (const auto& rDate : asDates)
    {
        EXPECT_EQ(VQR_un32DateSeconds(rDate.un8Day, rDate.un8Month, rDate.un8Year), rDate.un32Date)
            << int(rDate.un8Day) << "." << int(rDate.un8Month) << "." << int(rDate.un8Year);
    }
    // The same rule reached through the decoder: day 255 leaves the date at 0.
    EXPECT_EQ(uDecode(VQR_IND_IDENTITY, aJoin({{0}, aText("E"), {0, 0, 255, 6, 24}})).sIdentity.un32Date, 0u);
}

TEST_F(IndicationTest, ReceptionDataServiceAndPackage)
{
    // The first byte after the status says whether a value and the names follow.
    const auto& rC0 = uDecode(VQR_IND_00C0, aJoin({{0, 1, 0x12, 0x34}, kaNames})).s00C0;
    EXPECT_EQ(rC0.un8Present, 1);
    EXPECT_EQ(rC0.un16V1, 0x1234);
    EXPECT_STREQ(rC0.sNames.acShort, "Nine");
    EXPECT_STREQ(rC0.sNames.acMedium, "Eleven");
    EXPECT_STREQ(rC0.sNames.acLong, "Seventeen");
    // With the presence byte 0 nothing more is read: V1 stays 0 although 12 34 is there, and those
    // two bytes are left over.
    EXPECT_EQ(uDecode(VQR_IND_00C0, {0, 0, 0x12, 0x34}).s00C0.un16V1, 0);
    EXPECT_EQ(m_tLeft, 2u);

    // 100 ids announced and sent: 96 kept, the rest not read.
    Bytes aIds;
    // Writes the ids 1 to 100 as big-endian 16-bit values, so index 95 must hold 96.
    for (uint16_t i = 0; i < 100; i++)
    {
        aIds.push_back(static_cast<uint8_t>(i >> 8));
        aIds.push_back(static_cast<uint8_t>(i + 1));
    }
    const auto& rDs = uDecode(VQR_IND_DATA_SERVICE, aJoin({{0, 0x01, 0x23, 4, 100}, aIds})).sDataService;
    EXPECT_EQ(rDs.un16Dsi, 0x0123);
    EXPECT_EQ(rDs.un32State, 4u);
    // The stored count is cut to the 96 entries kept, so it can serve as a loop bound. The four
    // ids beyond make up the 8 bytes left unread.
    EXPECT_EQ(rDs.un8Count, 96);
    EXPECT_EQ(rDs.aun16Dmis[0], 1);
    EXPECT_EQ(rDs.aun16Dmis[95], 96);
    EXPECT_EQ(m_tLeft, 8u);
    // Fewer ids than announced: the count says how many are there.
    EXPECT_EQ(uDecode(VQR_IND_DATA_SERVICE, {0, 0, 1, 2, 3, 0, 9, 0, 8}).sDataService.un8Count, 2);

    // The package: a copy of the whole payload with its opcode, tid and status.
    const auto& rPkg = uDecode(VQR_IND_PACKAGE, {0x07, 0xAA, 0xBB, 0xCC}, 0x11).sPackage;
    // Must hold before the comparison below reads through the pointer, hence an assertion that
    // ends the test.
    ASSERT_NE(rPkg.pvBlock, nullptr);
    ASSERT_EQ(rPkg.un32Length, 7u);
    // Opcode and transaction id were never in this test's buffer and uDecode has already taken the
    // status, so the decoder rebuilds these four bytes in front of the rest: 4 + 3 = 7. A package
    // with no body is therefore 4 bytes long.
    const uint8_t aun8Copy[] = {0x8E, 0xD0, 0x11, 0x07, 0xAA, 0xBB, 0xCC};
    EXPECT_EQ(std::memcmp(rPkg.pvBlock, aun8Copy, sizeof(aun8Copy)), 0);
    // (released with the record in the next decode; the sanitizer sees a leak otherwise)
    EXPECT_EQ(uDecode(VQR_IND_PACKAGE, {0x00}).sPackage.un32Length, 4u);
}

// ---------------------------------------------------------------------------------------------
// Channel-level codes and the shared blocks
// ---------------------------------------------------------------------------------------------

TEST_F(IndicationTest, ChannelWithBothBlocksAndTheTextOrder)
{
    // A block is an entry count followed by entries of a 16-bit tag and its value. Here there are
    // three: tag 64 with the text K1, tag 68 with the 16-bit M and tag 71 with the single byte N3.
    const Bytes aChannelBlock =
        aJoin({{3}, {0x00, 64}, aText("K1 text"), {0x00, 68, 0xBE, 0xEF}, {0x00, 71, 0x09}});
    // Two entries: tag 3 with the 32-bit A, and tag 0x0118 with the single byte G. The second tag
    // needs both of its bytes.
    const Bytes aTrackBlock = {2, 0x00, 3, 0x11, 0x22, 0x33, 0x44, 0x01, 0x18, 0x5A};
    // Status, C1, C2, C3, C4, the 32-bit track id, C5 and C6, 13 bytes in all.
    const Bytes aHead = {0x00, 0x01, 0x02, 0x00, 0x03, 0x04, 0x05, 0xAA, 0xBB, 0xCC, 0xDD, 0x06, 0x07};
    // Both codes share one layout and one body type, so the same bytes must give the same result.
    for (uint16_t un16Code : {VQR_IND_CHANNEL, VQR_IND_CHANNEL_SELECT})
    {
        const auto& rBody = uDecode(un16Code, aJoin({aHead,
                                                     kaNames,
                                                     aJoin({aText("a"), aText("b"), aText("c")}),
                                                     kaTrackTexts,
                                                     aChannelBlock,
                                                     aTrackBlock,
                                                     {0x12, 0x34}}))
                                .sChannel;
        EXPECT_EQ(rBody.un16C1, 0x0102);
        EXPECT_EQ(rBody.un16C2, 0x0003);
        EXPECT_EQ(rBody.un8C3, 0x04);
        EXPECT_EQ(rBody.un8C4, 0x05);
        // The track id belongs to the fixed head but is stored with the track block's fields, in
        // sTrack.
        EXPECT_EQ(rBody.sTrack.un32TrackId, 0xAABBCCDDu);
        EXPECT_EQ(rBody.un8C5, 0x06);
        EXPECT_EQ(rBody.un8C6, 0x07);
        EXPECT_STREQ(rBody.sNames1.acLong, "Seventeen");
        EXPECT_STREQ(rBody.sNames2.acShort, "a");
        EXPECT_STREQ(rBody.sNames2.acLong, "c");
        // Stored T1, T2, T3, T4, T5 although sent T1, T3, T2, T4, T5.
        EXPECT_STREQ(rBody.sTrack.aacText[VQR_T1], "t1");
        EXPECT_STREQ(rBody.sTrack.aacText[VQR_T2], "t2");
        EXPECT_STREQ(rBody.sTrack.aacText[VQR_T3], "t3");
        EXPECT_STREQ(rBody.sTrack.aacText[VQR_T5], "t5");
        EXPECT_STREQ(rBody.sChannel.acK1, "K1 text");
        EXPECT_EQ(rBody.sChannel.un16M, 0xBEEF);
        EXPECT_EQ(rBody.sChannel.un8N3, 0x09);
        // The whole mask is compared, so a bit set for a tag that was not sent fails as well.
        EXPECT_EQ(rBody.sChannel.un8Present, VQR_CHANNEL_HAS_K1 | VQR_CHANNEL_HAS_M | VQR_CHANNEL_HAS_N3);
        EXPECT_EQ(rBody.sTrack.un32A, 0x11223344u);
        EXPECT_EQ(rBody.sTrack.un8G, 0x5A);
        EXPECT_EQ(rBody.sTrack.un8Present, VQR_TRACK_HAS_A | VQR_TRACK_HAS_G);
        EXPECT_EQ(rBody.un16C7, 0x1234);
    }
    // Without the trailing u16, C7 is 0xFFFF; an empty channel block leaves its mask 0.
    const auto& rShort =
        uDecode(VQR_IND_CHANNEL, aJoin({aHead, kaNames, kaNames, kaTrackTexts, {0}, {0}})).sChannel;
    // The reserved value tells a missing C7 from one sent as 0. The two zero counts before it are
    // empty blocks, not missing ones.
    EXPECT_EQ(rShort.un16C7, VQR_C7_NONE);
    EXPECT_EQ(rShort.sChannel.un8Present, 0);
    EXPECT_EQ(rShort.sTrack.un8Present, 0);
    // A body cut right after C1: the rest of a fresh record stays 0 (C7 reads as missing).
    const auto& rCut = uDecode(VQR_IND_CHANNEL, {0x00, 0x00, 0x07}).sChannel;
    // The two bytes after the status are C1 = 7, and then the payload ends.
    EXPECT_EQ(rCut.un16C1, 7);
    EXPECT_EQ(rCut.un16C2, 0);
    EXPECT_EQ(rCut.sTrack.un32TrackId, 0u);
    EXPECT_STREQ(rCut.sNames1.acShort, "");
}

TEST_F(IndicationTest, BlockReadersFollowTheirTagRules)
{
    // Code 0x0301 has just C1 and C2 before the channel block and nothing behind it, so the
    // left-over bytes tell exactly where the block reader stopped. An unknown tag uses up one
    // entry but skips no bytes: after 99, the next two bytes are read as tag 68. A tag whose value
    // is cut off leaves its bit clear, while entries read before it stay.
    const struct
    {
        const char* pacWhat;
        Bytes aBlock;       // channel block
        uint8_t un8Present; // mask
        uint8_t un8LCount;  // L values kept
        uint16_t un16M;     // M
        size_t tLeft;       // bytes left unread
    } asChannel[] = {
        {"count 0", {0, 0x00, 68, 1, 2}, 0, 0, 0, 4},
        // n = 10: eight values, then the 9th and 10th values (00 44 = tag 68, 01 02) read as a tag entry.
        {"n above 8",
         {3, 0x00, 66, 0, 0, 0, 10, 0, 1,    0,  2,    0,    3,    0,  4,
          0, 5,    0,  6, 0, 7, 0,  8, 0x00, 68, 0x01, 0x02, 0x00, 69, 0x33},
         VQR_CHANNEL_HAS_L | VQR_CHANNEL_HAS_M | VQR_CHANNEL_HAS_N1,
         8,
         0x0102,
         0},
        {"n 17 reads nothing", {2, 0x00, 66, 0, 0, 0, 17, 0x00, 68, 0x00, 0x05}, VQR_CHANNEL_HAS_M, 0, 5, 0},
        {"n 0 reads nothing", {1, 0x00, 66, 0, 0, 0, 0, 0xAA}, 0, 0, 0, 1},
        {"unknown tag", {2, 0x00, 99, 0x00, 68, 0x00, 0x06}, VQR_CHANNEL_HAS_M, 0, 6, 0},
        {"cut in a value", {2, 0x00, 68, 0x00, 0x07, 0x00, 70}, VQR_CHANNEL_HAS_M, 0, 7, 0},
        {"K2 at its limit", aJoin({{1, 0x00, 65}, Bytes(180, 'k'), {0x01}}), VQR_CHANNEL_HAS_K2, 0, 0, 1},
    };
    // In the case with n = 10, the three entries are L, M and N1: after eight L values, the ninth,
    // 00 44, is taken as tag 68 and the tenth becomes M = 0x0102. With n = 17 no value is read,
    // the L bit stays clear and the next tag follows directly behind n.
    for (const auto& rCase : asChannel)
    {
        const auto& rBody =
            uDecode(VQR_IND_0301, aJoin({{0, 0x00, 0x01, 0x00, 0x02}, rCase.aBlock})).sChannel;
        EXPECT_EQ(rBody.sChannel.un8Present, rCase.un8Present) << rCase.pacWhat;
        EXPECT_EQ(rBody.sChannel.un8LCount, rCase.un8LCount) << rCase.pacWhat;
        EXPECT_EQ(rBody.sChannel.un16M, rCase.un16M) << rCase.pacWhat;
        EXPECT_EQ(m_tLeft, rCase.tLeft) << rCase.pacWhat;
        if (rCase.un8LCount == 8)
        {
            EXPECT_EQ(rBody.sChannel.aun16L[0], 1);
            EXPECT_EQ(rBody.sChannel.aun16L[7], 8);
            EXPECT_EQ(rBody.sChannel.un8N1, 0x33);
        }
        // The 180 characters came without a NUL, so strlen also shows that the decoder terminated
        // the text itself. The byte 0x01 behind them stays unread.
        if ((rCase.un8Present & VQR_CHANNEL_HAS_K2) != 0)
        {
            EXPECT_EQ(std::strlen(rBody.sChannel.acK2), 180u);
        }
    }

    // Tag 11 carries a count and then up to two 32-bit values. A count of 1 fills D1 and leaves D2
    // at 0; a count of 3 reads no values and leaves the D bit clear. The case with all seven tags
    // sets the seven bits of the mask, 0x7F, and sends them out of numerical order.
    const struct
    {
        const char* pacWhat;
        Bytes aBlock;       // track block
        uint8_t un8Present; // mask
        uint32_t un32D1, un32D2;
        uint32_t un32A;
    } asTrack[] = {
        // n = 3: no values read, so the next bytes are the next tag (3 = A).
        {"D with 3",
         {2, 0x00, 11, 0, 0, 0, 3, 0x00, 3, 0x11, 0x22, 0x33, 0x44},
         VQR_TRACK_HAS_A,
         0,
         0,
         0x11223344},
        {"D with 2", {1, 0x00, 11, 0, 0, 0, 2, 0, 0, 0, 5, 0, 0, 0, 6}, VQR_TRACK_HAS_D, 5, 6, 0},
        {"D with 1", {1, 0x00, 11, 0, 0, 0, 1, 0, 0, 0, 9}, VQR_TRACK_HAS_D, 9, 0, 0},
        {"all tags",
         {7,    0x00, 3, 0, 0, 0, 1,    0x00, 4, 0,    0,  0, 2, 0x00, 10, 3, 0x00, 15, 4,
          0x00, 16,   0, 0, 0, 5, 0x01, 0x18, 6, 0x00, 11, 0, 0, 0,    1,  0, 0,    0,  7},
         0x7F,
         7,
         0,
         1},
        {"cut short", {3, 0x00, 3, 0, 0}, 0, 0, 0, 0},
    };
    for (const auto& rCase : asTrack)
    {
        // The head of 0x0303 has a 32-bit track id after C1 and C2, followed by the track block
        // alone.
        const auto& rBody =
            uDecode(VQR_IND_0303, aJoin({{0, 0x00, 0x01, 0x00, 0x02, 0, 0, 0, 1}, rCase.aBlock})).sChannel;
        EXPECT_EQ(rBody.sTrack.un8Present, rCase.un8Present) << rCase.pacWhat;
        EXPECT_EQ(rBody.sTrack.un32D1, rCase.un32D1) << rCase.pacWhat;
        EXPECT_EQ(rBody.sTrack.un32D2, rCase.un32D2) << rCase.pacWhat;
        EXPECT_EQ(rBody.sTrack.un32A, rCase.un32A) << rCase.pacWhat;
        // The id from the head must survive whatever the block reader does to the same structure,
        // even when the block is cut short.
        EXPECT_EQ(rBody.sTrack.un32TrackId, 1u);
    }
}

// These codes fill subsets or variants of the fields above. The bytes use different small numbers,
// so that a field read at the wrong offset or width shows up as a wrong value.
TEST_F(IndicationTest, OtherChannelAndExtendedLayouts)
{
    const auto& r0201 = uDecode(VQR_IND_0201, aJoin({{0, 0x5A}, kaNames})).sChannel;
    EXPECT_EQ(r0201.un8B1, 0x5A);
    EXPECT_STREQ(r0201.sNames1.acMedium, "Eleven");

    // Here C5 and C6 come before C3 on the wire: 5, 6, 3.
    const auto& r0281 =
        uDecode(VQR_IND_0281, aJoin({{0, 0x00, 0x10, 0xAB, 0xCD, 5, 6, 3}, kaNames})).sChannel;
    EXPECT_EQ(r0281.un16C1, 0x10);
    EXPECT_EQ(r0281.un16C2, 0xABCD);
    EXPECT_EQ(r0281.un8C5, 5);
    EXPECT_EQ(r0281.un8C6, 6);
    EXPECT_EQ(r0281.un8C3, 3);

    const auto& r0300 =
        uDecode(VQR_IND_0300,
                aJoin({{0, 0x00, 0x01, 0x00, 0x02, 0x00, 0x00, 0x01, 0x00, 0x08}, kaTrackTexts, {0}}))
            .sChannel;
    EXPECT_EQ(r0300.sTrack.un32TrackId, 0x100u);
    EXPECT_EQ(r0300.un8C6, 8);
    EXPECT_STREQ(r0300.sTrack.aacText[VQR_T3], "t3");
    // C3 and the names are not part of this layout, so they keep the zeros of the cleared record.
    EXPECT_EQ(r0300.un8C3, 0);
    EXPECT_STREQ(r0300.sNames1.acShort, "");

    // 0x0304: C6 only for C5 = 11.
    const auto& r0304 = uDecode(VQR_IND_0304, {0,    0,  1,    0,    2,    3,    0, 0,    0,  4,   5,
                                               0x00, 11, 0xDE, 0xAD, 0xBE, 0xEF, 1, 0x00, 15, 0x77})
                            .s0304;
    // With C5 = 11 the next four bytes are C6, and the track block begins after them: one entry,
    // tag 15, with E = 0x77.
    EXPECT_EQ(r0304.un16C5, 11);
    EXPECT_EQ(r0304.un32C6, 0xDEADBEEFu);
    EXPECT_EQ(r0304.sTrack.un8E, 0x77);
    const auto& r0304b =
        uDecode(VQR_IND_0304, {0, 0, 1, 0, 2, 3, 0, 0, 0, 4, 5, 0x00, 12, 1, 0x00, 15, 0x66}).s0304;
    // With C5 = 12 the block follows C5 directly. If C6 were read regardless, it would take the
    // block's four bytes as 0x01000F66 and E would stay 0.
    EXPECT_EQ(r0304b.un32C6, 0u);
    EXPECT_EQ(r0304b.sTrack.un8E, 0x66);

    // E1 is a single byte on the wire although its field has 32 bits. Six 16-bit values follow and
    // use up the payload.
    const auto& r0402 = uDecode(VQR_IND_0402, {0, 9, 8, 0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6}).s0402;
    EXPECT_EQ(r0402.un32E1, 9u);
    EXPECT_EQ(r0402.un8E2, 8);
    EXPECT_EQ(r0402.aun16E3[5], 6);
    EXPECT_EQ(m_tLeft, 0u);
    const auto& r0404 = uDecode(VQR_IND_0404, {0, 9, 8, 0, 1, 0, 2, 0, 3, 0, 4, 0, 5}).s0402;
    // 0x0404 shares the body type but reads four values. The fifth one sent here is not touched:
    // its slot stays 0 and its two bytes are left.
    EXPECT_EQ(r0404.aun16E3[3], 4);
    EXPECT_EQ(r0404.aun16E3[4], 0);
    EXPECT_EQ(m_tLeft, 2u);

    // Two sets of names, the track texts and two empty blocks, shared by the next two codes.
    const Bytes aTail = aJoin({kaNames, kaNames, kaTrackTexts, {0}, {0}});
    const auto& r0403 =
        uDecode(VQR_IND_0403, aJoin({{0, 1, 0, 2, 0, 3, 0, 0, 0, 4, 5}, aTail, {0x0A, 0x0B}})).s0403;
    EXPECT_EQ(r0403.un16E3, 3);
    EXPECT_EQ(r0403.sTrack.un32TrackId, 4u);
    EXPECT_EQ(r0403.un8E4, 5);
    // The 16-bit E5 stands behind both blocks, so a right value also proves that texts and blocks
    // were consumed to the byte.
    EXPECT_EQ(r0403.un16E5, 0x0A0B);
    const auto& r0405 = uDecode(VQR_IND_0405, aJoin({{0, 1, 0, 2, 0, 3, 0, 9, 0, 0, 0, 4, 5}, aTail})).s0403;
    // 0x0405 inserts a 16-bit value, 9, between E3 and the track id and has no trailing value.
    // un16E4 and un8E4 are two separate fields: the byte after the track id still goes to un8E4.
    EXPECT_EQ(r0405.un16E4, 9);
    EXPECT_EQ(r0405.un8E4, 5);
    EXPECT_STREQ(r0405.sNames2.acLong, "Seventeen");
    EXPECT_EQ(m_tLeft, 0u);

    // F1 and F4 are single bytes on the wire, stored in 32-bit fields; the two values between them
    // have 16 bits each.
    const auto& r0420 = uDecode(VQR_IND_0420, {0, 7, 0x01, 0x02, 0x03, 0x04, 9}).s0420;
    EXPECT_EQ(r0420.un32F1, 7u);
    EXPECT_EQ(r0420.un16F3, 0x0304);
    EXPECT_EQ(r0420.un32F4, 9u);
    // The widths after the status are 2, 2, 4, 1, 1, 1, 2 and 4 bytes, then the names. F3 and F8
    // are true 32-bit values, while F6 is one byte widened.
    const auto& r0421 =
        uDecode(VQR_IND_0421, aJoin({{0, 0, 1, 0, 2, 0, 0, 0, 3, 4, 5, 6, 0, 7, 0, 0, 0, 8}, kaNames})).s0421;
    EXPECT_EQ(r0421.un32F3, 3u);
    EXPECT_EQ(r0421.un32F6, 6u);
    EXPECT_EQ(r0421.un32F8, 8u);
    EXPECT_STREQ(r0421.sNames.acShort, "Nine");
    // Cut after F1: everything after it stays 0.
    const auto& r0421b = uDecode(VQR_IND_0421, {0, 0x00, 0x05, 0x01}).s0421;
    // One byte of F2 is present. Half a value is not stored, so the result is 0 and not 1 or
    // 0x0100.
    EXPECT_EQ(r0421b.un16F1, 5);
    EXPECT_EQ(r0421b.un16F2, 0);
    EXPECT_STREQ(r0421b.sNames.acShort, "");
}

// ---------------------------------------------------------------------------------------------
// The store and references
// ---------------------------------------------------------------------------------------------

namespace
{
// A global, because the release function gets nothing but the body and has no place for a context.
// The test resets it before use.
int giReleases = 0;
// Marks the body as well as counting, so that a record handed out again without being cleared
// would show 0xEE.
void vCountRelease(VQR_INDICATION_BODY_UNION* puBody)
{
    giReleases++;
    puBody->aun8Raw[0] = 0xEE;
}
} // namespace

TEST_F(IndicationTest, StoreHandsOutItsRecordsOnceAndTakesThemBack)
{
    // Records are taken from the store directly and not through uDecode. m_psRecord stays null,
    // and the test has to return all four itself before TearDown checks the held count.
    VQR_INDICATION_RECORD_STRUCT* apsRecords[4] = {};
    for (auto*& rpsRecord : apsRecords)
    {
        rpsRecord = VQR_psIndicationTake(m_psStore, 0x21, 1);
        ASSERT_NE(rpsRecord, nullptr);
        // A record comes out cleared whatever the last one held.
        for (uint8_t un8Byte : rpsRecord->uBody.aun8Raw)
        {
            ASSERT_EQ(un8Byte, 0);
        }
        // Leaves the body dirty, so that the zeros seen when a record is reused can come from
        // nothing but the store's clearing.
        std::memset(rpsRecord->uBody.aun8Raw, 0xA5, sizeof(rpsRecord->uBody.aun8Raw));
    }
    // A store does not grow: the fifth request gets null, and the refused request does not change
    // the held count.
    EXPECT_EQ(VQR_psIndicationTake(m_psStore, 0x21, 1), nullptr) << "all four held";
    EXPECT_EQ(VQR_un32ResponseStoreHeld(m_psStore), 4u);

    // Two references: the record goes back with the second release, which runs the release
    // function once.
    giReleases = 0;
    // Take gave the first reference and Retain adds a second. The first release brings the count
    // from 2 to 1 and runs nothing; the second reaches 0, calls vCountRelease and frees the slot.
    apsRecords[0]->tnRelease = vCountRelease;
    VQR_vIndicationRetain(apsRecords[0]);
    VQR_vIndicationRelease(apsRecords[0]);
    EXPECT_EQ(giReleases, 0);
    EXPECT_EQ(VQR_un32ResponseStoreHeld(m_psStore), 4u);
    VQR_vIndicationRelease(apsRecords[0]);
    EXPECT_EQ(giReleases, 1);
    EXPECT_EQ(VQR_un32ResponseStoreHeld(m_psStore), 3u);
    VQR_vIndicationRelease(apsRecords[0]); // one release too many changes nothing
    EXPECT_EQ(giReleases, 1);
    EXPECT_EQ(VQR_un32ResponseStoreHeld(m_psStore), 3u);
    // Both calls accept null, so callers need no check of their own.
    VQR_vIndicationRelease(nullptr);
    VQR_vIndicationRetain(nullptr);

    // Three of the four records are still held, so this must be the slot just given back. Code,
    // release function and body all have to be new, with no trace of vCountRelease or its 0xEE.
    VQR_INDICATION_RECORD_STRUCT* psAgain = VQR_psIndicationTake(m_psStore, 0x60, 2);
    ASSERT_NE(psAgain, nullptr);
    EXPECT_EQ(psAgain->un16Code, 0x60);
    EXPECT_EQ(psAgain->tnRelease, nullptr);
    EXPECT_EQ(psAgain->uBody.aun8Raw[0], 0);
    VQR_vIndicationRelease(psAgain);
    // Starts at 1 because record 0 is already back.
    for (size_t i = 1; i < 4; i++)
    {
        VQR_vIndicationRelease(apsRecords[i]);
    }
}

// Works without the fixture, since the store is destroyed in the middle of the test and TearDown
// would use it again.
TEST(IndicationStoreTest, ClosedStoreGoesWithItsLastHeldRecord)
{
    ASSERT_TRUE(kernel_test::bOsalStart());
    // A store needs a name and room for at least one record; otherwise creation returns null.
    EXPECT_EQ(VQR_psResponseStoreCreate(nullptr, 4), nullptr);
    EXPECT_EQ(VQR_psResponseStoreCreate("X", 0), nullptr);
    VQR_RESPONSE_STORE_STRUCT* psStore = VQR_psResponseStoreCreate("Closing", 2);
    ASSERT_NE(psStore, nullptr);
    VQR_INDICATION_RECORD_STRUCT* psRecord = VQR_psIndicationTake(psStore, VQR_IND_PACKAGE, 0);
    ASSERT_NE(psRecord, nullptr);
    // Stands in for the copy that decoding a package would make. Ownership passes to the record,
    // so the test does not free the block itself.
    psRecord->uBody.sPackage.pvBlock = OSAL_pvMemoryAllocate("VQR: PkgInd", 8, 0);
    // With one record still out, destroying just closes the store, which is why the next line may
    // still pass psStore. After the final release below, the pointer must not be used again.
    VQR_vResponseStoreDestroy(psStore);
    EXPECT_EQ(VQR_psIndicationTake(psStore, 0x21, 0), nullptr) << "a closing store hands out nothing";
    // The consumer's release returns the record, frees its package block and the store (the
    // sanitizer build reports a leak or a use after free otherwise).
    VQR_vIndicationRelease(psRecord);
}
