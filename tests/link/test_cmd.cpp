// Command payloads: the field writers and readers over real buffers, and every builder's bytes
// on the line (as the module simulator received them) against the command layouts, the argument
// checks, transaction ids, commands that do not fit their buffer, and the firmware retry timing.
#include "link/test_conn_support.h"
#include "link/test_frame_support.h"

#include <functional>

using namespace conn_test;

// ---------------------------------------------------------------------------------------------
// Field writers and readers
// ---------------------------------------------------------------------------------------------

namespace
{

// Each test starts with an empty buffer over a pool of its own, so the tests may count on exactly
// 16 free bytes. Changing the block size or count in SetUp breaks the tests that fill the buffer
// to its end.
class FieldTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // The OSAL has to run before a pool can be created, and the pool has to exist before a
        // buffer can be taken from it. A fatal failure at any of these steps skips the test body,
        // but GoogleTest still runs TearDown.
        ASSERT_TRUE(kernel_test::bOsalStart());
        // Two blocks of 8 bytes: 16 bytes at most, so writes can run out.
        ASSERT_EQ(OSAL_eBlockPoolCreate(&m_hPool, "FieldTest", 8, 2, 0), OSAL_SUCCESS);
        m_hBuffer = OSAL_hBufferAllocate(m_hPool, FALSE, FALSE, 0);
        ASSERT_NE(m_hBuffer, nullptr);
    }
    void TearDown() override
    {
        // The reverse of SetUp: the buffer gives its blocks back before the pool that owns them is
        // deleted. Both results are checked, so a test that damages the buffer also fails here.
        EXPECT_EQ(OSAL_eBufferFree(m_hBuffer), OSAL_SUCCESS);
        EXPECT_EQ(OSAL_eBlockPoolDelete(m_hPool), OSAL_SUCCESS);
    }
    // Copies the whole content by peeking from offset 0, so the buffer keeps its bytes and a test
    // can go on reading or measuring it afterwards.
    Bytes aContent()
    {
        Bytes aOut(OSAL_tBufferGetSize(m_hBuffer));
        EXPECT_EQ(OSAL_tBufferPeek(m_hBuffer, aOut.data(), aOut.size(), 0), aOut.size());
        return aOut;
    }
    // Appends at the tail and demands that all bytes fit. The assertion is fatal only for this
    // helper: it returns from vFill, and the calling test carries on with a buffer that is not
    // filled as it expects.
    void vFill(const Bytes& aBytes)
    {
        ASSERT_EQ(OSAL_tBufferWriteTail(m_hBuffer, aBytes.data(), aBytes.size(), FALSE), aBytes.size());
    }

    OSAL_BLOCK_POOL_OBJECT m_hPool = nullptr;
    OSAL_BUFFER_OBJECT m_hBuffer = nullptr;
};

} // namespace

TEST_F(FieldTest, WritersAppendBigEndianFields)
{
    // Signed values go out in two's complement: -2 is FE in one byte and FF FE in two, and -256 is
    // FF FF FF 00 in four. The "bytes" row passes its length because the data holds a 0 in the
    // middle, which must not end it as it would end a string.
    const struct
    {
        const char* pacWhat;
        std::function<BOOLEAN(OSAL_BUFFER_OBJECT)> fWrite;
        Bytes aBytes;
    } asCases[] = {
        {"bool true", [](OSAL_BUFFER_OBJECT h) { return VQR_bPayloadWriteBool(h, TRUE); }, {0x01}},
        {"bool false", [](OSAL_BUFFER_OBJECT h) { return VQR_bPayloadWriteBool(h, FALSE); }, {0x00}},
        {"u8", [](OSAL_BUFFER_OBJECT h) { return VQR_bPayloadWriteUn8(h, 0xAB); }, {0xAB}},
        {"s8", [](OSAL_BUFFER_OBJECT h) { return VQR_bPayloadWriteN8(h, -2); }, {0xFE}},
        {"u16", [](OSAL_BUFFER_OBJECT h) { return VQR_bPayloadWriteUn16(h, 0x1234); }, {0x12, 0x34}},
        {"s16", [](OSAL_BUFFER_OBJECT h) { return VQR_bPayloadWriteN16(h, -2); }, {0xFF, 0xFE}},
        {"u32", [](OSAL_BUFFER_OBJECT h) { return VQR_bPayloadWriteUn32(h, 0x01020304); }, {1, 2, 3, 4}},
        {"s32", [](OSAL_BUFFER_OBJECT h) { return VQR_bPayloadWriteN32(h, -256); }, {0xFF, 0xFF, 0xFF, 0x00}},
        {"string", [](OSAL_BUFFER_OBJECT h) { return VQR_bPayloadWriteString(h, "Hi"); }, {'H', 'i', 0}},
        {"empty string", [](OSAL_BUFFER_OBJECT h) { return VQR_bPayloadWriteString(h, ""); }, {0}},
        {"bytes",
         [](OSAL_BUFFER_OBJECT h) { return VQR_bPayloadWriteBytes(h, "\x01\x00\x02", 3); },
         {1, 0, 2}},
        {"no bytes", [](OSAL_BUFFER_OBJECT h) { return VQR_bPayloadWriteBytes(h, nullptr, 0); }, {}},
    };
    for (const auto& rCase : asCases)
    {
        // Moving the head forward by the current size drops whatever the previous case wrote, so
        // each comparison sees one writer's output. On the first pass the size is 0 and the seek
        // must return 0.
        ASSERT_EQ(OSAL_tBufferSeekHead(m_hBuffer, OSAL_tBufferGetSize(m_hBuffer)),
                  OSAL_tBufferGetSize(m_hBuffer));
        EXPECT_TRUE(rCase.fWrite(m_hBuffer)) << rCase.pacWhat;
        EXPECT_EQ(aContent(), rCase.aBytes) << rCase.pacWhat;
    }
    // Refused arguments and a full buffer.
    EXPECT_FALSE(VQR_bPayloadWriteString(m_hBuffer, nullptr));
    // A null pointer is refused here because a length comes with it; the "no bytes" row above
    // shows that null with length 0 is accepted.
    EXPECT_FALSE(VQR_bPayloadWriteBytes(m_hBuffer, nullptr, 1));
    EXPECT_FALSE(VQR_bPayloadWriteUn8(nullptr, 1));
    // The filler is worked out from the current size, so the buffer ends up at exactly 16 of 16
    // bytes. The two writes after it must fail and leave that size as it is.
    vFill(Bytes(16 - OSAL_tBufferGetSize(m_hBuffer), 0x55));
    EXPECT_FALSE(VQR_bPayloadWriteUn8(m_hBuffer, 1));
    EXPECT_FALSE(VQR_bPayloadWriteUn32(m_hBuffer, 1));
    EXPECT_EQ(OSAL_tBufferGetSize(m_hBuffer), 16u);
}

TEST_F(FieldTest, ReadersConsumeAndReportShortFields)
{
    // By offset: 0 bool, 1 signed byte FE, 2 u16 1234, 4 s16 FFFE, 6 u32 01020304, 10 s32
    // 80000000, 14 a zero byte, 15 the spare AB. The reads below must keep this order, since each
    // one starts where the last one stopped.
    vFill({0x01, 0xFE, 0x12, 0x34, 0xFF, 0xFE, 0x01, 0x02, 0x03, 0x04, 0x80, 0x00, 0x00, 0x00, 0x00, 0xAB});
    BOOLEAN bValue = FALSE;
    uint8_t un8Value = 0;
    int8_t n8Value = 0;
    uint16_t un16Value = 0;
    int16_t n16Value = 0;
    uint32_t un32Value = 0;
    int32_t n32Value = 0;
    // Peeks do not consume.
    EXPECT_TRUE(VQR_bPayloadPeekUn8(m_hBuffer, 1, &un8Value));
    EXPECT_EQ(un8Value, 0xFE);
    EXPECT_TRUE(VQR_bPayloadPeekUn16(m_hBuffer, 2, &un16Value));
    EXPECT_EQ(un16Value, 0x1234);
    // At offset 15 just one of the two bytes exists, and offset 16 is one past the end. Neither
    // peek may succeed on part of a field.
    EXPECT_FALSE(VQR_bPayloadPeekUn16(m_hBuffer, 15, &un16Value));
    EXPECT_FALSE(VQR_bPayloadPeekUn8(m_hBuffer, 16, &un8Value));
    EXPECT_EQ(OSAL_tBufferGetSize(m_hBuffer), 16u);

    EXPECT_TRUE(VQR_bPayloadReadBool(m_hBuffer, &bValue));
    EXPECT_TRUE(bValue);
    EXPECT_TRUE(VQR_bPayloadReadN8(m_hBuffer, &n8Value));
    EXPECT_EQ(n8Value, -2);
    EXPECT_TRUE(VQR_bPayloadReadUn16(m_hBuffer, &un16Value));
    EXPECT_EQ(un16Value, 0x1234);
    EXPECT_TRUE(VQR_bPayloadReadN16(m_hBuffer, &n16Value));
    EXPECT_EQ(n16Value, -2);
    EXPECT_TRUE(VQR_bPayloadReadUn32(m_hBuffer, &un32Value));
    EXPECT_EQ(un32Value, 0x01020304u);
    EXPECT_TRUE(VQR_bPayloadReadN32(m_hBuffer, &n32Value));
    // 80 00 00 00 has nothing but the sign bit set, so this fails if the top byte is not carried
    // into the sign.
    EXPECT_EQ(n32Value, INT32_MIN);
    EXPECT_TRUE(VQR_bPayloadReadUn8(m_hBuffer, &un8Value));
    EXPECT_EQ(un8Value, 0x00);
    // One byte left: a u32 is short, its value still stored (missing bytes 0), the bytes consumed.
    EXPECT_FALSE(VQR_bPayloadReadUn32(m_hBuffer, &un32Value));
    // The one remaining byte counts as the first, most significant one, so AB becomes AB000000 and
    // not 000000AB. A caller must go by the return value, because the output variable changes even
    // when the read fails.
    EXPECT_EQ(un32Value, 0xAB000000u);
    EXPECT_EQ(OSAL_tBufferGetSize(m_hBuffer), 0u);
    EXPECT_FALSE(VQR_bPayloadReadUn8(m_hBuffer, &un8Value));
    EXPECT_FALSE(VQR_bPayloadReadUn8(m_hBuffer, nullptr));
}

TEST_F(FieldTest, StringReaderStopsAtItsNulOrItsMaximumAndAlwaysTerminates)
{
    const struct
    {
        Bytes aBytes;
        // Counts characters without the terminator: a maximum of 3 yields "abc" plus a NUL, so the
        // destination needs one byte more than the maximum.
        size_t tMaximum;
        bool bRead;
        std::string sText;
        // Bytes that must remain in the payload. This is what shows whether the NUL was consumed:
        // "ab", NUL, 'c' leaves 1, not 2.
        size_t tLeft;
    } asCases[] = {
        {{'a', 'b', 0, 'c'}, 9, true, "ab", 1},         // up to and including the NUL
        {{'a', 'b', 'c', 'd', 'e'}, 3, true, "abc", 2}, // the maximum, no NUL: kept, terminated
        {{'a', 'b', 'c'}, 9, true, "abc", 0},           // the payload ends first
        {{0, 'x'}, 9, true, "", 1},                     // an empty text is one byte
        {{}, 9, false, "", 0},                          // nothing there
        {{'a'}, 0, false, "", 1},                       // no room asked for
    };
    for (const auto& rCase : asCases)
    {
        // Several cases leave bytes behind on purpose, such as the 'd' and 'e' after a maximum of
        // 3. They have to go before the next case is filled in.
        ASSERT_EQ(OSAL_tBufferSeekHead(m_hBuffer, OSAL_tBufferGetSize(m_hBuffer)),
                  OSAL_tBufferGetSize(m_hBuffer));
        vFill(rCase.aBytes);
        char acText[16];
        // With the array full of 'Z', a missing terminator shows up as extra letters in the
        // comparison instead of being hidden by a zero that happened to be there.
        std::memset(acText, 'Z', sizeof(acText));
        EXPECT_EQ(VQR_bPayloadReadString(m_hBuffer, acText, rCase.tMaximum), rCase.bRead) << rCase.sText;
        // This also runs for the two rows whose read fails, so a failed read must still leave an
        // empty, terminated text, even with a maximum of 0.
        EXPECT_EQ(std::string(acText), rCase.sText);
        EXPECT_EQ(OSAL_tBufferGetSize(m_hBuffer), rCase.tLeft) << rCase.sText;
    }
    // The last case left its 'a' in the buffer, so this refusal comes from the null destination
    // and not from an empty payload.
    EXPECT_FALSE(VQR_bPayloadReadString(m_hBuffer, nullptr, 4));
    // The array form reads one byte less than the field.
    ASSERT_EQ(OSAL_tBufferSeekHead(m_hBuffer, OSAL_tBufferGetSize(m_hBuffer)),
              OSAL_tBufferGetSize(m_hBuffer));
    vFill({'1', '2', '3', '4', '5'});
    char acField[4];
    EXPECT_TRUE(VQR_bPayloadReadText(m_hBuffer, acField));
    // Five digits meet a field of four bytes: three are stored and the fourth byte holds the
    // terminator.
    EXPECT_STREQ(acField, "123");
}

// ---------------------------------------------------------------------------------------------
// Builders on the line
// ---------------------------------------------------------------------------------------------

namespace
{

// One builder call: its command code, the call, and the fields the line must carry after
// opcode and transaction id (from the command layouts).
struct BuilderCase
{
    const char* pacWhat;
    // Serves twice: it picks this command's frames out of the simulator's log, and its high and
    // low byte are the first two bytes expected on the line.
    uint16_t un16Code;
    // Takes the connection as a parameter, so the table can be written without tying each row to
    // the fixture.
    std::function<uint8_t(STI_CONNECTION_OBJECT)> fBuild;
    Bytes aFields;
};

const uint16_t kaun16Tags[] = {0x0102, 0x0304};
// Holds three items while some rows pass a count of 1 or 2; those rows show that the count decides
// how many go out, not the array.
const uint8_t kaun8Items[] = {5, 6, 7};
const uint16_t kaun16Ids[] = {0x0001, 0x0002, 0x0300};
const uint16_t kaun16Items16[] = {0x0A0B, 0x0C0D};
const uint32_t kaun32Items32[] = {0x01020304};
const uint8_t kaun8Raw3[] = {0xA, 0xB, 0xC};
// Both ends of the accepted range and one value between them, out of order: the position in the
// list must not affect the bitmap.
const uint16_t kaun16Bitmap[] = {0, 383, 9};

// The bitmap runs from the highest value down: value v sits in byte 47 - v / 8, at bit v % 8. For
// 9 that is byte 47 - 1 = 46, bit 1, hence 0x02. The additional byte in front is the command's
// first argument, so bitmap indexes are shifted by 1.
Bytes aBitmapFields()
{
    Bytes aOut(1 + VQR_BITMAP_BYTES, 0);
    aOut[0] = 0x09;
    aOut[1 + 0] = 0x80;  // 383: bit 7 of byte 0
    aOut[1 + 47] = 0x01; // 0: bit 0 of byte 47
    aOut[1 + 46] = 0x02; // 9: bit 1 of byte 46
    return aOut;
}

using frame_test::aJoin;

Bytes aBlock256()
{
    Bytes aOut(256);
    for (size_t i = 0; i < aOut.size(); i++)
    {
        // The XOR gives each of the 256 byte values exactly once, starting with 5A at index 0, so
        // a lost, repeated or swapped byte changes the comparison.
        aOut[i] = static_cast<uint8_t>(i ^ 0x5A);
    }
    return aOut;
}

} // namespace

// The row order is part of the test. Transaction ids are expected to rise by one per row, and the
// firmware rows must stay in the order start, block, end, because the simulator follows the update
// state.
TEST_F(ConnectionTest, EveryBuilderPutsItsLayoutOnTheLine)
{
    // 0x100 and 0x1FF do not fit a byte; the expected fields hold their low bytes, 00 and FF. The
    // leading 0 of the second group has no byte of its own in the expected fields.
    VQR_MODULE_CONFIG_STRUCT sConfig = {{1, 2, 2, 2, 1, 0x100, 1, 1, 0x1FF}, {0, 1, 0, 0}};
    // The values are picked so that the line reads 1 to 7 in sequence, with 0x0405 and 0x0607
    // split high byte first.
    const VQR_CMD_0283_STRUCT s0283 = {1, 2, 3, 0x0405, 0x0607};
    // Static, so the lambda of the firmware block row can use it without capturing it.
    static const Bytes saBlock = aBlock256();
    // Some rows expect other bytes than were passed. Switching the status monitor off with 3 items
    // sends count 0 and no items. The 0104 text always fills ten bytes: twelve letters are cut,
    // two are padded with zeros. Channel select ends in a 01 that is not among its arguments.
    // Firmware start sends 256 and 1 as four bytes each.
    const BuilderCase asCases[] = {
        {"module config",
         0x0020,
         [&](auto h) { return VQR_eModuleConfigCmd(h, &sConfig); },
         {0x01, 0x02, 0x02, 0x02, 0x01, 0x00, 0x01, 0x01, 0xFF, 0x01, 0x00, 0x00}},
        {"power mode", 0x0021, [](auto h) { return VQR_ePowerModeCmd(h, 1); }, {0x01}},
        {"time", 0x0060, [](auto h) { return VQR_eTimeCmd(h, 0xFF, 0x00); }, {0xFF, 0x00}},
        {"status monitor off",
         0x00A0,
         [](auto h) { return VQR_eStatusMonitorCmd(h, 2, 3, kaun8Items); },
         {0x02, 0x00}},
        {"status monitor on",
         0x00A0,
         [](auto h) { return VQR_eStatusMonitorCmd(h, 1, 2, kaun8Items); },
         {0x01, 0x02, 0x05, 0x06}},
        {"00A1 up", 0x00A1, [](auto h) { return VQR_eCmd00A1(h, 1, 1, kaun8Items); }, {0x01, 0x01, 0x05}},
        {"00A1 off without list",
         0x00A1,
         [](auto h) { return VQR_eCmd00A1(h, 2, 0, nullptr); },
         {0x02, 0x00}},
        {"metadata monitor",
         0x00A2,
         [](auto h) { return VQR_eMetadataMonitorCmd(h, 4, 1, 2, kaun16Tags); },
         {0x04, 0x01, 0x02, 0x01, 0x02, 0x03, 0x04}},
        {"metadata monitor off",
         0x00A2,
         [](auto h) { return VQR_eMetadataMonitorCmd(h, 4, 2, 0, nullptr); },
         {0x04, 0x02, 0x00}},
        {"keep-alive", 0x00E0, [](auto h) { return VQR_eCmd00E0(h); }, {}},
        {"0100", 0x0100, [](auto h) { return VQR_eCmd0100(h, 2); }, {0x02}},
        {"0101 lowest", 0x0101, [](auto h) { return VQR_eCmd0101(h, -96); }, {0xA0}},
        {"0101 highest", 0x0101, [](auto h) { return VQR_eCmd0101(h, 24); }, {0x18}},
        {"0102", 0x0102, [](auto h) { return VQR_eCmd0102(h, -12, 12); }, {0xF4, 0x0C}},
        {"0104 long text",
         0x0104,
         [](auto h) { return VQR_eCmd0104(h, "ABCDEFGHIJKL"); },
         {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J'}},
        {"0104 short text",
         0x0104,
         [](auto h) { return VQR_eCmd0104(h, "AB"); },
         {'A', 'B', 0, 0, 0, 0, 0, 0, 0, 0}},
        {"0105", 0x0105, [](auto h) { return VQR_eCmd0105(h, 1); }, {0x01}},
        {"audio control",
         0x0180,
         [](auto h) { return VQR_eAudioControlCmd(h, 1, 7, -1); },
         {0x01, 0x07, 0xFF}},
        {"channel info",
         0x0200,
         [](auto h) { return VQR_eChannelInfoCmd(h, 1, 0x1234, 3, 4); },
         {0x01, 0x12, 0x34, 0x03, 0x04}},
        {"channel select",
         0x0280,
         [](auto h) { return VQR_eChannelSelectCmd(h, 1, 0x1234, 3, 4); },
         {0x01, 0x12, 0x34, 0x03, 0x04, 0x01}},
        {"0282 bitmap", 0x0282, [](auto h) { return VQR_eCmd0282(h, 9, kaun16Bitmap, 3); }, aBitmapFields()},
        {"0283", 0x0283, [&](auto h) { return VQR_eCmd0283(h, &s0283); }, {1, 2, 3, 4, 5, 6, 7}},
        {"channel list",
         0x0284,
         [](auto h) { return VQR_eChannelListCmd(h, 2, 3, kaun16Ids); },
         {0x02, 0x00, 0x03, 0x00, 0x01, 0x00, 0x02, 0x03, 0x00}},
        {"monitor u16",
         0x0304,
         [](auto h) { return VQR_eMonitorCmd(h, 1, 0, 0x0203, 2, 2, kaun16Items16, 1, kaun16Tags, 9); },
         {0x01, 0x00, 0x02, 0x03, 0x02, 0x02, 0x0A, 0x0B, 0x0C, 0x0D, 0x01, 0x01, 0x02, 0x09}},
        {"monitor u32",
         0x0304,
         [](auto h) { return VQR_eMonitorCmd(h, 1, 1, 0, 1, 4, kaun32Items32, 0, nullptr, 7); },
         {0x01, 0x01, 0x00, 0x00, 0x01, 0x04, 0x01, 0x02, 0x03, 0x04, 0x00, 0x07}},
        {"monitor u8",
         0x0304,
         [](auto h) { return VQR_eMonitorCmd(h, 0, 2, 0, 2, 1, kaun8Items, 0, nullptr, 0); },
         {0x00, 0x02, 0x00, 0x00, 0x02, 0x01, 0x05, 0x06, 0x00, 0x00}},
        {"monitor raw size 3",
         0x0304,
         [](auto h) { return VQR_eMonitorCmd(h, 0, 0, 0, 1, 3, kaun8Raw3, 0, nullptr, 0); },
         {0x00, 0x00, 0x00, 0x00, 0x01, 0x03, 0x0A, 0x0B, 0x0C, 0x00, 0x00}},
        {"monitor no items",
         0x0304,
         [](auto h) { return VQR_eMonitorCmd(h, 0, 0, 0, 0, 2, nullptr, 0, nullptr, 0); },
         {0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00}},
        {"0402",
         0x0402,
         [](auto h) { return VQR_eCmd0402(h, 13, -2, 0x0102); },
         {0x0D, 0xFF, 0xFE, 0x01, 0x02}},
        {"0420",
         0x0420,
         [](auto h) { return VQR_eCmd0420(h, 1, 2, kaun16Tags); },
         {0x01, 0x02, 0x01, 0x02, 0x03, 0x04}},
        {"package", 0x0ED0, [](auto h) { return VQR_ePackageCmd(h, 3, 5); }, {0x03, 0x05}},
        {"firmware start",
         0x0E82,
         [](auto h) { return VQR_eFirmwareEraseCmd(h, 256, 1); },
         {0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01}},
        {"firmware block", 0x0E83,
         [](auto h) { return VQR_eFirmwareBlockCmd(h, 0, saBlock.data(), saBlock.size()); },
         aJoin({{0x00, 0x00}, saBlock})},
        {"firmware end", 0x0E81, [](auto h) { return VQR_eFirmwareCompleteCmd(h); }, {}},
    };
    uint8_t un8Tid = 0; // the first control command carries 0
    for (const BuilderCase& rCase : asCases)
    {
        // Several rows share a code, 0x0304 for example, so the check is for one frame more than
        // before and not for a total.
        const size_t tBefore = aHostPayloads(m_hSim, rCase.un16Code).size();
        if (rCase.un16Code == 0x0E83)
        {
            // The module takes blocks only once its erase indication is out.
            ASSERT_TRUE(SIM_bWaitForUpdateState(m_hSim, SIM_UPDATE_RECEIVING, 3000));
        }
        const uint8_t un8Status = rCase.fBuild(m_hControl);
        // Any status will do except VQR_STATUS_NONE, the value a refused or unanswered command
        // gives. What this test compares is the bytes.
        EXPECT_NE(un8Status, VQR_STATUS_NONE) << rCase.pacWhat;
        const auto aFrames = aHostPayloads(m_hSim, rCase.un16Code);
        // Fatal, because back() below needs a frame to look at. Exactly one more frame also means
        // that the command was not sent a second time.
        ASSERT_EQ(aFrames.size(), tBefore + 1) << rCase.pacWhat;
        // Code 0x0284 with id 5 gives 02 84 05. The id is advanced here once per row, so a row
        // that sends nothing or sends twice would put every later id out of step.
        Bytes aExpected = {static_cast<uint8_t>(rCase.un16Code >> 8), static_cast<uint8_t>(rCase.un16Code),
                           un8Tid++};
        aExpected.insert(aExpected.end(), rCase.aFields.begin(), rCase.aFields.end());
        EXPECT_EQ(aFrames.back(), aExpected) << rCase.pacWhat;
    }
    // The module took the image of one block.
    EXPECT_EQ(SIM_un32BlocksStored(m_hSim), 1u);
    EXPECT_EQ(SIM_eUpdateState(m_hSim), SIM_UPDATE_COMPLETE);
    // The link start went out as 00 00, code, 0 with no transaction id.
    EXPECT_EQ(aHostPayloads(m_hSim, VQR_OPCODE_LINK_START).at(0), (Bytes{0x00, 0x00, 0x00, 0x00}));
    for (const std::string& rProblem : SIM_vProblems(m_hSim))
    {
        ADD_FAILURE() << rProblem;
    }
}

TEST_F(ConnectionTest, RefusedArgumentsSendNothing)
{
    // The zeros are values the commands accept, so a row using this list is refused for its count
    // and not for its contents.
    const uint16_t aun16Many[400] = {};
    const uint8_t aun8Many[17] = {};
    // The first value is acceptable and the second is one past the highest, 383. One bad entry
    // must refuse the whole list, even after a good one.
    const uint16_t aun16Bad[] = {1, 384};
    static const Bytes saTooLong(600, 0x11);
    // The rows marked as wrapping guard the range checks: 100 + 96 = 196 is -60 in a signed byte,
    // and 120 + 12 = 132 is -124, so a check that shifts the value within 8 bits would let them
    // through. The calls take no parameter because not all rows use the control connection: one
    // uses the link connection and the last has none.
    const struct
    {
        const char* pacWhat;
        std::function<uint8_t()> fBuild;
    } asCases[] = {
        {"link start code 7", [&] { return VQR_eLinkStartCmd(m_hLink, 7); }},
        {"module config without record", [&] { return VQR_eModuleConfigCmd(m_hControl, nullptr); }},
        {"status monitor 17 items", [&] { return VQR_eStatusMonitorCmd(m_hControl, 1, 17, aun8Many); }},
        {"status monitor 17 items off", [&] { return VQR_eStatusMonitorCmd(m_hControl, 2, 17, aun8Many); }},
        {"status monitor without list", [&] { return VQR_eStatusMonitorCmd(m_hControl, 2, 0, nullptr); }},
        {"00A1 17 items", [&] { return VQR_eCmd00A1(m_hControl, 1, 17, aun8Many); }},
        {"00A1 without list", [&] { return VQR_eCmd00A1(m_hControl, 1, 1, nullptr); }},
        {"00A2 39 tags", [&] { return VQR_eMetadataMonitorCmd(m_hControl, 0, 1, 39, aun16Many); }},
        {"00A2 without list", [&] { return VQR_eMetadataMonitorCmd(m_hControl, 0, 1, 1, nullptr); }},
        {"0100 value 3", [&] { return VQR_eCmd0100(m_hControl, 3); }},
        {"0101 value 25", [&] { return VQR_eCmd0101(m_hControl, 25); }},
        {"0101 value 100 (wraps to -60)", [&] { return VQR_eCmd0101(m_hControl, 100); }},
        {"0101 value -97", [&] { return VQR_eCmd0101(m_hControl, -97); }},
        {"0102 a 13", [&] { return VQR_eCmd0102(m_hControl, 13, 0); }},
        {"0102 a -13", [&] { return VQR_eCmd0102(m_hControl, -13, 0); }},
        {"0102 a 120 (wraps)", [&] { return VQR_eCmd0102(m_hControl, 120, 0); }},
        {"0102 b 13", [&] { return VQR_eCmd0102(m_hControl, 0, 13); }},
        {"0104 without text", [&] { return VQR_eCmd0104(m_hControl, nullptr); }},
        {"0105 value 2", [&] { return VQR_eCmd0105(m_hControl, 2); }},
        {"audio control b 8", [&] { return VQR_eAudioControlCmd(m_hControl, 0, 8, 0); }},
        {"0282 384 values", [&] { return VQR_eCmd0282(m_hControl, 0, aun16Many, 384); }},
        {"0282 value 384", [&] { return VQR_eCmd0282(m_hControl, 0, aun16Bad, 2); }},
        {"0282 without list", [&] { return VQR_eCmd0282(m_hControl, 0, nullptr, 1); }},
        {"0283 without record", [&] { return VQR_eCmd0283(m_hControl, nullptr); }},
        {"channel list 384 ids", [&] { return VQR_eChannelListCmd(m_hControl, 0, 384, aun16Many); }},
        {"channel list without ids", [&] { return VQR_eChannelListCmd(m_hControl, 0, 1, nullptr); }},
        {"monitor items missing",
         [&] { return VQR_eMonitorCmd(m_hControl, 0, 0, 0, 1, 2, nullptr, 0, nullptr, 0); }},
        {"monitor b 1 needs items",
         [&] { return VQR_eMonitorCmd(m_hControl, 0, 1, 0, 0, 2, nullptr, 0, nullptr, 0); }},
        {"monitor list missing",
         [&] { return VQR_eMonitorCmd(m_hControl, 0, 0, 0, 0, 2, nullptr, 1, nullptr, 0); }},
        {"0402 length 14", [&] { return VQR_eCmd0402(m_hControl, 14, 0, 0); }},
        {"0420 without list", [&] { return VQR_eCmd0420(m_hControl, 0, 1, nullptr); }},
        {"package kind 4", [&] { return VQR_ePackageCmd(m_hControl, 4, 0); }},
        {"firmware block without bytes", [&] { return VQR_eFirmwareBlockCmd(m_hControl, 0, nullptr, 256); }},
        {"firmware block too long",
         [&] { return VQR_eFirmwareBlockCmd(m_hControl, 0, saTooLong.data(), 600); }},
        // 383 ids pass the argument check, but 772 bytes do not fit a transmit buffer.
        {"channel list too long", [&] { return VQR_eChannelListCmd(m_hControl, 0, 383, aun16Many); }},
        {"no connection", [&] { return VQR_eCmd00E0(nullptr); }},
    };
    // Taken before the first refused call, so one total covers the whole table: a frame sent by
    // any row shows up in the comparison below.
    const size_t tFrames = tHostFrames(m_hSim);
    for (const auto& rCase : asCases)
    {
        EXPECT_EQ(rCase.fBuild(), VQR_STATUS_NONE) << rCase.pacWhat;
    }
    // Payloads of refused commands went back to the pool: a full-size command still fits. Its
    // answer also shows that nothing sent before it is still on the way.
    EXPECT_EQ(VQR_eChannelListCmd(m_hControl, 0, 200, aun16Many), 0);
    EXPECT_EQ(tHostFrames(m_hSim), tFrames + 1) << "nothing else went out";
    // Three bytes of code and transaction id, one for the first argument, two for the count and
    // 200 ids of two bytes: 406. By the same sum 383 ids need 772.
    EXPECT_EQ(aHostPayloads(m_hSim, VQR_CMD_CHANNEL_LIST).at(0).size(), 3u + 1 + 2 + 400);
}

TEST_F(ConnectionTest, BitmapCutShortByAFullPoolIsNotSent)
{
    // Another payload holds all but one block of the transmit pool: the bitmap cannot follow the
    // command's header whole, and a list with its low values missing must not go out as if set.
    OSAL_BUFFER_OBJECT hHolder = STI_hPayloadAllocate(m_hControl);
    ASSERT_NE(hHolder, nullptr);
    // Worked out from the pool's own constants, so exactly one block stays free if the pool is
    // resized.
    const Bytes aFiller((VQRLL_TX_POOL_BLOCKS - 1) * VQRLL_TX_POOL_BLOCK_BYTES, 0x55);
    // The full return value proves that the blocks are really taken; with a shorter write the
    // bitmap might fit and the test would show nothing.
    ASSERT_EQ(OSAL_tBufferWriteTail(hHolder, aFiller.data(), aFiller.size(), FALSE), aFiller.size());
    const size_t tFrames = tHostFrames(m_hSim);
    EXPECT_EQ(VQR_eCmd0282(m_hControl, 9, kaun16Bitmap, 3), VQR_STATUS_NONE);
    // Has to come before the second attempt, which would otherwise meet the same shortage.
    EXPECT_TRUE(STI_bPayloadFree(hHolder));
    // With the pool free again the same list goes out whole; its answer also shows that the
    // refused one never went out.
    EXPECT_EQ(VQR_eCmd0282(m_hControl, 9, kaun16Bitmap, 3), 0);
    EXPECT_EQ(tHostFrames(m_hSim), tFrames + 1) << "only the whole list went out";
    ASSERT_EQ(aHostPayloads(m_hSim, VQR_CMD_0282).size(), 1u);
    // The size confirms that the bitmap is complete: header, first argument and all of its bytes.
    EXPECT_EQ(aHostPayloads(m_hSim, VQR_CMD_0282).at(0).size(), 3u + 1 + VQR_BITMAP_BYTES);
}

TEST_F(ConnectionTest, TransactionIdsCountUpAndWrap)
{
    EXPECT_EQ(VQR_eCmd00E0(m_hControl), 0);
    EXPECT_EQ(VQR_eCmd00E0(m_hControl), 0);
    // The two commands above used ids 0 and 1, so the next one is 2. The loop draws 2 to 260
    // without sending anything; 256 is expected as 0 and 260 as 4.
    for (unsigned uExpected = 2; uExpected < 256 + 5; uExpected++)
    {
        ASSERT_EQ(VQR_un8NextTransactionId(m_hControl), static_cast<uint8_t>(uExpected));
    }
    EXPECT_EQ(VQR_eCmd00E0(m_hControl), 0);
    const auto aFrames = aHostPayloads(m_hSim, VQR_CMD_00E0);
    ASSERT_EQ(aFrames.size(), 3u);
    // Index 2 is the transaction id, behind the two bytes of the code.
    EXPECT_EQ(aFrames[0][2], 0);
    EXPECT_EQ(aFrames[1][2], 1);
    EXPECT_EQ(aFrames[2][2], 5); // 261 wrapped
}

TEST_F(ConnectionTest, FirmwareStartIsTriedTwiceHalfASecondApart)
{
    SIM_FAULT_STRUCT sFault;
    sFault.eDirection = SIM_DIR_TO_HOST;
    sFault.bMatchOpcode = true;
    // Matches the answer to the erase command and not the command itself, so the simulator still
    // logs each try while the sender hears nothing.
    sFault.un16Opcode = static_cast<uint16_t>(VQR_OPCODE_RESPONSE | VQR_CMD_FIRMWARE_ERASE);
    sFault.eKind = SIM_FAULT_SILENCE;
    ASSERT_TRUE(SIM_bAddFault(m_hSim, sFault));
    const auto tStart = std::chrono::steady_clock::now();
    EXPECT_EQ(VQR_eFirmwareEraseCmd(m_hControl, 256, 1), VQR_STATUS_NONE);
    const int64_t n64Ms = kernel_test::n64MsSince(tStart);
    EXPECT_GE(n64Ms, 2 * VQR_TIMEOUT_FIRMWARE_ERASE_MS - 20); // the second try's time-out ran out
    // With one retry the sender waits at most one time-out plus the extra wait, the same rule as
    // in the timeline test of the connection tests. The 200 ms allow for a slow machine, as the 20
    // ms elsewhere allow for timer rounding.
    EXPECT_LT(n64Ms, VQR_TIMEOUT_FIRMWARE_ERASE_MS + VQR_COMMAND_EXTRA_WAIT_MS + 200);
    const auto aTimes = aHostTimes(m_hSim, VQR_CMD_FIRMWARE_ERASE);
    // Exactly two writes, the first try and one repeat. It is fatal because the gap below reads
    // both entries.
    ASSERT_EQ(aTimes.size(), 2u);
    // Measured from the simulator's log, so it checks the spacing on the line and not just the
    // sender's total wait.
    EXPECT_GE(static_cast<int64_t>(aTimes[1] - aTimes[0]), VQR_TIMEOUT_FIRMWARE_ERASE_MS - 20);
}
