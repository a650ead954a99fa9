// Tests of the simulator's frame codec: checksum vectors, byte-exact frames, length limits,
// reassembly over any split and the resynchronisation inside rejected frames.
#include "sim/sim_frame.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace
{
using Bytes = std::vector<uint8_t>;

// The decoder keeps unfinished bytes and its counters from one call to the next. A test that
// splits a frame must therefore pass the same d again, and a test that checks exact counts needs a
// fresh one for each case.
std::vector<SIMF_FRAME_STRUCT> decodeAll(SIMF_DECODER_STRUCT& d, const Bytes& in)
{
    return SIMF_asDecodeAll(d, in.data(), in.size());
}

// A refusal is reported here as a non-fatal failure, so the test goes on with whatever out holds.
// An empty payload is a valid argument even if data() is null, because the encoder takes a null
// pointer with length 0.
Bytes encode(uint8_t seq, uint8_t type, const Bytes& payload)
{
    Bytes out;
    EXPECT_TRUE(SIMF_bEncode(seq, type, payload.data(), payload.size(), out));
    return out;
}

// Joins the parts in the order given with nothing between them, so the decoder sees noise and
// frames as one unbroken stream.
Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
    {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Checksum and byte-exact frames
// ---------------------------------------------------------------------------------------------

TEST(SimFrameChecksum, KnownVectors)
{
    // Empty input gives back the start value, and the null pointer is accepted because the length
    // is 0.
    EXPECT_EQ(SIMF_un16Checksum(nullptr, 0), 0x85A5);
    // The bytes of the "host link status" frame below without its sync pair: sequence, type, two
    // length bytes and payload. The checksum covers exactly this range, and the frame ends with
    // the same value as 0x24, 0xAC.
    const uint8_t linkStatus[] = {0x00, 0x00, 0x00, 0x03, 0x00, 0x04, 0x01};
    EXPECT_EQ(SIMF_un16Checksum(linkStatus, sizeof linkStatus), 0x24AC);
    // Continuing from a seed gives the same as one run over the whole.
    const uint16_t c = SIMF_un16Checksum(linkStatus, 3);
    // The third argument replaces the start value 0x85A5, so bytes 3 to 6 carry on from the sum
    // over bytes 0 to 2.
    EXPECT_EQ(SIMF_un16Checksum(linkStatus + 3, sizeof linkStatus - 3, c), 0x24AC);
}

TEST(SimFrameChecksum, SumsNeedingSeventeenBitsFoldBack)
{
    // One 0xFF byte already takes the partial sum t over 16 bits; a 16-bit intermediate would
    // lose the bit that folds back. Worked by hand: c=0x85A5, s=0x86A4, t=0x86A4+0x100+0xA400=0x12BA4,
    // c=(0x12BA4 ^ 0x1) & 0xFFFF = 0x2BA5.
    const uint8_t ff[] = {0xFF};
    // With t cut to 16 bits there would be no carry to fold in, and the result would be 0x2BA4
    // instead.
    EXPECT_EQ(SIMF_un16Checksum(ff, 1), 0x2BA5);
}

// One frame in both forms. The wire form is 0xDE 0xC6, sequence, type, length (high byte first),
// payload, checksum (high byte first), which makes 8 bytes around the payload: a 4-byte payload
// gives 12 bytes.
struct EXACT_CASE
{
    const char* name;
    uint8_t seq;
    uint8_t type;
    Bytes payload;
    Bytes wire;
};

TEST(SimFrameEncode, ByteExactFrames)
{
    // The wire bytes are literals and not built by the encoder, so a mistake shared by encoder and
    // decoder cannot cancel itself out.
    const std::vector<EXACT_CASE> cases = {
        {"host link start code 1",
         0,
         0,
         {0x00, 0x00, 0x01, 0x00},
         {0xDE, 0xC6, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x01, 0x00, 0xC8, 0xAB}},
        {"module link-start response",
         0,
         0,
         {0x00, 0x01, 0x00},
         {0xDE, 0xC6, 0x00, 0x00, 0x00, 0x03, 0x00, 0x01, 0x00, 0x1F, 0xAA}},
        {"host link status",
         0,
         0,
         {0x00, 0x04, 0x01},
         {0xDE, 0xC6, 0x00, 0x00, 0x00, 0x03, 0x00, 0x04, 0x01, 0x24, 0xAC}},
        {"host module configuration",
         1,
         1,
         {0x00, 0x20, 0x00, 0x01, 0x02, 0x02, 0x02, 0x01, 0x00, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00},
         {0xDE, 0xC6, 0x01, 0x01, 0x00, 0x0F, 0x00, 0x20, 0x00, 0x01, 0x02, 0x02,
          0x02, 0x01, 0x00, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00, 0x2B, 0xE1}},
        {"module configuration response",
         1,
         1,
         {0xC0, 0x20, 0x00, 0x00},
         {0xDE, 0xC6, 0x01, 0x01, 0x00, 0x04, 0xC0, 0x20, 0x00, 0x00, 0x43, 0x8C}},
        {"host confirmation 0x4020",
         2,
         1,
         {0x40, 0x20, 0x00},
         {0xDE, 0xC6, 0x02, 0x01, 0x00, 0x03, 0x40, 0x20, 0x00, 0x25, 0x09}},
        {"host keep-alive",
         9,
         1,
         {0x00, 0xE0, 0x05},
         {0xDE, 0xC6, 0x09, 0x01, 0x00, 0x03, 0x00, 0xE0, 0x05, 0x31, 0x98}},
        {"host firmware start, 3 blocks",
         7,
         1,
         {0x0E, 0x82, 0x04, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x03},
         {0xDE, 0xC6, 0x07, 0x01, 0x00, 0x0B, 0x0E, 0x82, 0x04, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00,
          0x03, 0x3A, 0x55}},
        {"module firmware start response",
         5,
         1,
         {0xCE, 0x82, 0x04, 0x01},
         {0xDE, 0xC6, 0x05, 0x01, 0x00, 0x04, 0xCE, 0x82, 0x04, 0x01, 0xC9, 0x05}},
        {"module erase done",
         6,
         1,
         {0x8E, 0x84, 0x01, 0x00},
         {0xDE, 0xC6, 0x06, 0x01, 0x00, 0x04, 0x8E, 0x84, 0x01, 0x00, 0xBD, 0xC0}},
        {"host erase-done confirmation",
         8,
         1,
         {0x4E, 0x84, 0x01},
         {0xDE, 0xC6, 0x08, 0x01, 0x00, 0x03, 0x4E, 0x84, 0x01, 0x42, 0x83}},
        {"host firmware end",
         12,
         1,
         {0x0E, 0x81, 0x08},
         {0xDE, 0xC6, 0x0C, 0x01, 0x00, 0x03, 0x0E, 0x81, 0x08, 0x9F, 0x4A}},
    };
    for (const EXACT_CASE& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(encode(c.seq, c.type, c.payload), c.wire);
        SIMF_DECODER_STRUCT d;
        const auto frames = decodeAll(d, c.wire);
        // This has to be the fatal form, since the lines after it index frames[0].
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0].un8Sequence, c.seq);
        EXPECT_EQ(frames[0].un8Type, c.type);
        EXPECT_EQ(frames[0].payload, c.payload);
    }
}

TEST(SimFrameEncode, FirmwareBlockFrame)
{
    Bytes payload = {0x0E, 0x83, 0x05, 0x00, 0x00};
    // 5 bytes plus 256 make 261, or 0x0105, so both length bytes are non-zero here and a swapped
    // order would show.
    payload.resize(payload.size() + 256, 0x00);
    const Bytes wire = encode(9, 1, payload);
    // 261 payload bytes plus 8 bytes of framing; the checksum therefore sits at indexes 267 and
    // 268.
    ASSERT_EQ(wire.size(), 269u);
    // The 6 header bytes and the first 5 payload bytes.
    EXPECT_EQ(Bytes(wire.begin(), wire.begin() + 11),
              (Bytes{0xDE, 0xC6, 0x09, 0x01, 0x01, 0x05, 0x0E, 0x83, 0x05, 0x00, 0x00}));
    EXPECT_EQ(wire[267], 0xBB);
    EXPECT_EQ(wire[268], 0x4B);
}

TEST(SimFrameEncode, RefusesWhatCannotBeFramed)
{
    // Filled beforehand so that the check after the refusal proves the encoder empties out and
    // leaves no old bytes behind.
    Bytes out = {1, 2, 3};
    const Bytes big(SIMF_MAX_PAYLOAD_BYTES + 1, 0);
    EXPECT_FALSE(SIMF_bEncode(0, 1, big.data(), big.size(), out));
    EXPECT_TRUE(out.empty());
    // A null pointer is refused only when a length comes with it; the next call passes null with
    // length 0 and succeeds.
    EXPECT_FALSE(SIMF_bEncode(0, 1, nullptr, 4, out));
    EXPECT_TRUE(SIMF_bEncode(0, 1, nullptr, 0, out));
    // An empty payload can be encoded and yields the bare framing, although the decoder rejects a
    // zero-length frame.
    EXPECT_EQ(out.size(), SIMF_OVERHEAD_BYTES);
}

TEST(SimFrameEncode, TypeByteAboveFiveBitsIsCheckedMasked)
{
    // A type byte 0x21 is control for the receiver, limits and checksum alike.
    const Bytes wire = encode(3, 0x21, {0xC0, 0x20, 0x00, 0x00});
    // The type byte goes out unmasked; only the checksum and the receiver's checks use its low
    // five bits, 0x21 AND 0x1F = 1.
    EXPECT_EQ(wire[3], 0x21);
    const Bytes plain = encode(3, 0x01, {0xC0, 0x20, 0x00, 0x00});
    // Sequence, length and payload are equal, so the two checksums can only match if the type was
    // masked before summing.
    EXPECT_EQ(Bytes(wire.end() - 2, wire.end()), Bytes(plain.end() - 2, plain.end()));
    SIMF_DECODER_STRUCT d;
    const auto frames = decodeAll(d, wire);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].un8Type, 1);
    // The decoder hands over both forms: the masked type to act on and the byte as it was on the
    // wire.
    EXPECT_EQ(frames[0].un8RawType, 0x21);
}

// ---------------------------------------------------------------------------------------------
// Length limits
// ---------------------------------------------------------------------------------------------

struct LIMIT_CASE
{
    // Type byte as sent, so 0x21 is held to the limits of type 1. Type 17 fits in five bits, stays
    // 17 and is refused.
    uint8_t type;
    size_t length;
    // Also settles the expected counter: a refused frame must add exactly one to un32BadLength.
    bool accepted;
};

TEST(SimFrameDecode, LengthLimitsPerType)
{
    // Each accepted upper limit (32, 1024, 1042 and 1088 for types 0 to 3) is paired with the
    // length one above it. The encoder has to build the refused frames too, so it must not apply
    // these per-type limits itself.
    const std::vector<LIMIT_CASE> cases = {
        {0, 0, false},    {0, 1, false},   {0, 2, true},       {0, 32, true},       {0, 33, false},
        {1, 0, false},    {1, 2, true},    {1, 1024, true},    {1, 1025, false},    {2, 1042, true},
        {2, 1043, false}, {3, 1088, true}, {3, 1089, false},   {4, 2, false},       {17, 10, false},
        {30, 100, false}, {31, 10, false}, {0x21, 1024, true}, {0x21, 1025, false},
    };
    for (const LIMIT_CASE& c : cases)
    {
        SCOPED_TRACE("type " + std::to_string(c.type) + " length " + std::to_string(c.length));
        // The filler cannot form the sync pair 0xDE 0xC6. After a rejection the hunt goes on
        // inside the payload, and a false header there could raise the count above one.
        Bytes payload(c.length, 0x55);
        // Lengths 0 and 1 have no room for these two bytes.
        if (c.length >= 2)
        {
            payload[0] = 0x00;
            payload[1] = 0x20;
        }
        SIMF_DECODER_STRUCT d;
        const auto frames = decodeAll(d, encode(1, c.type, payload));
        EXPECT_EQ(frames.size(), c.accepted ? 1u : 0u);
        EXPECT_EQ(d.un32BadLength, c.accepted ? 0u : 1u);
        // The size check above does not stop the test, so an empty result must be ruled out before
        // indexing.
        if (c.accepted && !frames.empty())
        {
            EXPECT_EQ(frames[0].payload, payload);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Reassembly and resynchronisation
// ---------------------------------------------------------------------------------------------

TEST(SimFrameDecode, FrameSplitAtEveryPositionIsDeliveredOnce)
{
    const Bytes wire = encode(4, 1, {0x0E, 0x82, 0x04, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x03});
    // The loop includes both ends: the frame has 19 bytes, and at cuts 0 and 19 one of the two
    // feeds is empty, which must do no harm.
    for (size_t cut = 0; cut <= wire.size(); ++cut)
    {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        SIMF_DECODER_STRUCT d;
        auto first = decodeAll(d, Bytes(wire.begin(), wire.begin() + static_cast<std::ptrdiff_t>(cut)));
        auto second = decodeAll(d, Bytes(wire.begin() + static_cast<std::ptrdiff_t>(cut), wire.end()));
        EXPECT_EQ(first.size() + second.size(), 1u);
        EXPECT_EQ(d.un32Frames, 1u);
    }
    // And one byte per feed.
    SIMF_DECODER_STRUCT d;
    size_t n = 0;
    for (uint8_t b : wire)
    {
        n += decodeAll(d, Bytes{b}).size();
    }
    EXPECT_EQ(n, 1u);
}

// The good frame follows the prefix directly, so a decoder that consumes too much of the prefix
// loses it.
struct RESYNC_CASE
{
    const char* name;
    Bytes prefix;       // bytes ahead of the good frame
    uint32_t badLength; // rejections expected for type or length
    uint32_t badSum;    // rejections expected for the checksum
};

TEST(SimFrameDecode, FindsTheNextGoodFrameAfterNoise)
{
    const Bytes good = encode(7, 1, {0xC0, 0x20, 0x07, 0x00});
    Bytes badSum = encode(6, 1, {0xC0, 0x21, 0x06, 0x00});
    // One flipped bit in the low checksum byte leaves the header valid, so this frame fails on its
    // checksum and not on its length.
    badSum.back() ^= 0x01;
    // A lone 0xDE is followed by the good frame's own 0xDE, so the second one must be tried as a
    // new start. The disabled type and the oversize length must be rejected from the header alone:
    // waiting for 0xFFFF payload bytes would swallow the good frame.
    const std::vector<RESYNC_CASE> cases = {
        {"plain garbage", {0x00, 0x11, 0xC6, 0x22, 0xFF}, 0, 0},
        {"false first sync byte", {0xDE}, 0, 0},
        {"doubled first sync byte", {0xDE, 0xDE}, 0, 0},
        {"sync broken by another byte", {0xDE, 0x00}, 0, 0},
        {"zero-length frame", {0xDE, 0xC6, 0x00, 0x01, 0x00, 0x00, 0x12, 0x34}, 1, 0},
        {"disabled type", {0xDE, 0xC6, 0x00, 0x05, 0x00, 0x02}, 1, 0},
        {"oversize length", {0xDE, 0xC6, 0x00, 0x01, 0xFF, 0xFF}, 1, 0},
        {"bad checksum right before", badSum, 0, 1},
    };
    for (const RESYNC_CASE& c : cases)
    {
        SCOPED_TRACE(c.name);
        SIMF_DECODER_STRUCT d;
        const auto frames = decodeAll(d, concat({c.prefix, good}));
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0].un8Sequence, 7);
        EXPECT_EQ(frames[0].payload, (Bytes{0xC0, 0x20, 0x07, 0x00}));
        EXPECT_EQ(d.un32BadLength, c.badLength);
        EXPECT_EQ(d.un32BadChecksum, c.badSum);
    }
}

TEST(SimFrameDecode, HuntResumesInsideARejectedFrame)
{
    // A good frame carried inside the payload of a frame whose checksum is broken: the hunt starts
    // again just behind the outer sync bytes and finds the inner frame.
    const Bytes inner = encode(9, 0, {0x00, 0x01, 0x00});
    Bytes outerPayload = {0x00, 0x10};
    outerPayload.insert(outerPayload.end(), inner.begin(), inner.end());
    Bytes outer = encode(8, 1, outerPayload);
    // Only the outer checksum breaks; the inner frame keeps its own valid one.
    outer.back() ^= 0xFF;
    SIMF_DECODER_STRUCT d;
    const auto frames = decodeAll(d, outer);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].un8Sequence, 9);
    EXPECT_EQ(frames[0].un8Type, 0);
    EXPECT_EQ(d.un32BadChecksum, 1u);

    // The same with a length that the type does not allow.
    Bytes oversize = {0xDE, 0xC6, 0x00, 0x00, 0x00, 0x40};
    // The header announces 0x40 = 64 bytes where type 0 allows 32, and only the 11 bytes of the
    // inner frame follow. It is found because the rejection does not wait for the announced
    // payload.
    oversize.insert(oversize.end(), inner.begin(), inner.end());
    SIMF_DECODER_STRUCT d2;
    EXPECT_EQ(decodeAll(d2, oversize).size(), 1u);
    EXPECT_EQ(d2.un32BadLength, 1u);
}

TEST(SimFrameDecode, SeveralFramesInOneFeedAndCountersAdd)
{
    const Bytes a = encode(1, 0, {0x00, 0x01, 0x00});
    const Bytes b = encode(2, 1, {0xC0, 0x20, 0x00, 0x00});
    const Bytes c = encode(3, 2, {0x00, 0x00, 0x01, 0x00, 0x12, 0x34, 0x00, 0x00});
    SIMF_DECODER_STRUCT d;
    const auto frames = decodeAll(d, concat({{0x01, 0x02}, a, b, {0x03}, c}));
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].un8Sequence, 1);
    EXPECT_EQ(frames[1].un8Sequence, 2);
    EXPECT_EQ(frames[2].un8Type, 2);
    // Two bytes of noise ahead of a and one between b and c; bytes of delivered frames are not
    // counted.
    EXPECT_EQ(d.un64SkippedBytes, 3u);
    EXPECT_EQ(d.un32Frames, 3u);
    // A reset clears the counters as well as the pending bytes, so totals must be read before it.
    SIMF_vDecoderReset(d);
    EXPECT_EQ(d.un32Frames, 0u);
    EXPECT_TRUE(d.pending.empty());
}

TEST(SimFrameDecode, IncompleteFrameWaitsAndLongNoiseStaysBounded)
{
    const Bytes wire = encode(1, 1, Bytes(1024, 0x00));
    SIMF_DECODER_STRUCT d;
    EXPECT_TRUE(decodeAll(d, Bytes(wire.begin(), wire.end() - 1)).empty());
    // A frame that lacks only its last byte is neither delivered nor counted as rejected.
    EXPECT_EQ(d.un32BadChecksum + d.un32BadLength, 0u);
    EXPECT_EQ(decodeAll(d, Bytes{wire.back()}).size(), 1u);

    // Megabytes of noise without a sync pair leave nothing pending but a possible first sync byte.
    SIMF_DECODER_STRUCT n;
    const Bytes noise(1 << 20, 0x5A);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_TRUE(decodeAll(n, noise).empty());
    }
    // tStart marks where the unread part of pending begins, so the difference is what still waits,
    // not the size of the buffer.
    EXPECT_LE(n.pending.size() - n.tStart, 1u);
    // 0x5A is not a first sync byte, so all 4 x 1048576 bytes count as skipped.
    EXPECT_EQ(n.un64SkippedBytes, 4u << 20);
}

TEST(SimFrameDecode, OpcodeOfShortPayloadIsTheDefault)
{
    // The opcode is the first two payload bytes, high byte first. A shorter payload gives the
    // second argument, or 0xFFFF when none is passed.
    EXPECT_EQ(SIMF_un16Opcode({0x8E, 0x84, 0x01}), 0x8E84);
    EXPECT_EQ(SIMF_un16Opcode({0x8E}), 0xFFFF);
    EXPECT_EQ(SIMF_un16Opcode({}, 7), 7);
}
