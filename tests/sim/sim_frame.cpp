// Frame codec of the module simulator (see sim_frame.h).
#include "sim/sim_frame.h"

// ---------------------------------------------------------------------------------------------
// Checksum and encoder
// ---------------------------------------------------------------------------------------------

namespace
{
constexpr uint32_t CHECKSUM_CARRY = 0x100u; // added to every partial sum
constexpr uint32_t LOW_BYTE = 0xFFu;        // mask of the low byte
constexpr uint32_t WORD = 0xFFFFu;          // mask of the 16-bit result
constexpr unsigned BYTE_BITS = 8;           // shift of one byte
constexpr unsigned HALF_BITS = 16;          // shift of the high half of the 32-bit sum
constexpr size_t COMPACT_THRESHOLD = 4096;  // consumed bytes kept before the buffer is compacted
} // namespace

// Each byte is folded into the running value by addition, then the low byte of that sum is added
// again in the high byte position, so the result depends on byte order. A zero length returns the
// seed unchanged.
uint16_t SIMF_un16Checksum(const uint8_t* pun8Bytes, size_t tLength, uint16_t un16Seed)
{
    uint32_t c = un16Seed;
    for (size_t i = 0; i < tLength; ++i)
    {
        // 32-bit intermediates: the sum may take 17 bits before it is folded back.
        const uint32_t s = c + pun8Bytes[i];
        const uint32_t t = s + CHECKSUM_CARRY + ((s & LOW_BYTE) << BYTE_BITS);
        // The sum stays below 0x20000, so the high half is 0 or 1, and it is XORed into bit 0
        // rather than added. From seed 0x85A5 and byte 0x00, t is 0x85A5 + 0x100 + 0xA500 =
        // 0x12BA5, which folds to 0x2BA4.
        c = (t ^ (t >> HALF_BITS)) & WORD;
    }
    return static_cast<uint16_t>(c);
}

// `pun8Payload` must not point into `rOut`, which is cleared and may be reallocated before the
// payload is copied. Only the 16-bit length limit applies here, not SIMF_LENGTH_LIMITS, so a
// control frame of 1025 bytes can be built although SIMF_bDecoderNext rejects it.
bool SIMF_bEncode(uint8_t un8Sequence, uint8_t un8Type, const uint8_t* pun8Payload, size_t tLength,
                  std::vector<uint8_t>& rOut)
{
    rOut.clear();
    if (tLength > SIMF_MAX_PAYLOAD_BYTES || (pun8Payload == nullptr && tLength != 0))
    {
        return false;
    }
    rOut.reserve(tLength + SIMF_OVERHEAD_BYTES);
    rOut.push_back(SIMF_SYNC_1);
    rOut.push_back(SIMF_SYNC_2);
    rOut.push_back(un8Sequence);
    rOut.push_back(un8Type);
    // A length of 300 (0x012C) goes out as 01 2C.
    rOut.push_back(static_cast<uint8_t>(tLength >> BYTE_BITS));
    rOut.push_back(static_cast<uint8_t>(tLength & LOW_BYTE));
    if (tLength != 0)
    {
        rOut.insert(rOut.end(), pun8Payload, pun8Payload + tLength);
    }
    // The receiver checks the checksum over the masked type, so compute it the same way.
    const uint8_t header[SIMF_HEADER_BYTES] = {un8Sequence, static_cast<uint8_t>(un8Type & SIMF_TYPE_MASK),
                                               rOut[4], rOut[5]};
    uint16_t c = SIMF_un16Checksum(header, sizeof header);
    // Seeding with the header's result makes the two runs equal one run over header and payload
    // joined. An empty payload leaves the value as it is.
    c = SIMF_un16Checksum(rOut.data() + SIMF_SYNC_BYTES + SIMF_HEADER_BYTES, tLength, c);
    rOut.push_back(static_cast<uint8_t>(c >> BYTE_BITS));
    rOut.push_back(static_cast<uint8_t>(c & LOW_BYTE));
    return true;
}

// ---------------------------------------------------------------------------------------------
// Streaming decoder
// ---------------------------------------------------------------------------------------------

void SIMF_vDecoderReset(SIMF_DECODER_STRUCT& rDecoder)
{
    rDecoder = SIMF_DECODER_STRUCT{};
}

void SIMF_vDecoderFeed(SIMF_DECODER_STRUCT& rDecoder, const uint8_t* pun8Bytes, size_t tLength)
{
    // Consumed bytes are only stepped over by `tStart` and erased here in bulk, which avoids
    // moving the rest of the buffer for each frame. This happens even when no new bytes are
    // passed.
    if (rDecoder.tStart >= COMPACT_THRESHOLD)
    {
        rDecoder.pending.erase(rDecoder.pending.begin(),
                               rDecoder.pending.begin() + static_cast<std::ptrdiff_t>(rDecoder.tStart));
        rDecoder.tStart = 0;
    }
    if (pun8Bytes != nullptr && tLength != 0)
    {
        rDecoder.pending.insert(rDecoder.pending.end(), pun8Bytes, pun8Bytes + tLength);
    }
}

// A candidate must pass the sync hunt, the type and length limits and the checksum; failing either
// of the last two returns it to the hunt. `rFrame` is written only on success.
bool SIMF_bDecoderNext(SIMF_DECODER_STRUCT& rDecoder, SIMF_FRAME_STRUCT& rFrame)
{
    std::vector<uint8_t>& p = rDecoder.pending;
    for (;;)
    {
        // Hunt: drop bytes until a DE C6 pair starts the rest; a lone trailing DE is kept.
        while (rDecoder.tStart < p.size())
        {
            if (p[rDecoder.tStart] == SIMF_SYNC_1)
            {
                if (rDecoder.tStart + 1 >= p.size())
                {
                    return false;
                }
                if (p[rDecoder.tStart + 1] == SIMF_SYNC_2)
                {
                    break;
                }
            }
            // Advancing one byte, not two, lets DE DE C6 lose only its first byte and still match.
            ++rDecoder.tStart;
            ++rDecoder.un64SkippedBytes;
        }
        const size_t tAvail = p.size() - rDecoder.tStart;
        // The header bytes are read below, so all six bytes must be present. This also catches a
        // hunt that ran out of bytes.
        if (tAvail < SIMF_SYNC_BYTES + SIMF_HEADER_BYTES)
        {
            return false;
        }
        const uint8_t* h = p.data() + rDecoder.tStart + SIMF_SYNC_BYTES;
        const uint8_t un8Type = h[1] & SIMF_TYPE_MASK;
        const size_t tLength = (static_cast<size_t>(h[2]) << BYTE_BITS) | h[3];
        // The mask keeps the index within 0..31, matching the 32 table entries.
        const SIMF_LIMIT_STRUCT& rLimit = SIMF_LENGTH_LIMITS[un8Type];
        // Checked before waiting for the payload, so a damaged length beyond the type's limit
        // cannot hold up the decoder until that many bytes arrive.
        if (!rLimit.bEnabled || tLength < rLimit.un16Min || tLength > rLimit.un16Max)
        {
            // Resume the hunt just behind the sync bytes of the rejected frame.
            ++rDecoder.un32BadLength;
            rDecoder.tStart += SIMF_SYNC_BYTES;
            continue;
        }
        // A payload of 2 needs 10 bytes in all. `tStart` still points at the sync pair, so the
        // next call examines the same header again.
        if (tAvail < tLength + SIMF_OVERHEAD_BYTES)
        {
            return false;
        }
        const uint8_t header[SIMF_HEADER_BYTES] = {h[0], un8Type, h[2], h[3]};
        uint16_t c = SIMF_un16Checksum(header, sizeof header);
        c = SIMF_un16Checksum(h + SIMF_HEADER_BYTES, tLength, c);
        const uint8_t* pSum = h + SIMF_HEADER_BYTES + tLength;
        const uint16_t un16Sent = static_cast<uint16_t>((pSum[0] << BYTE_BITS) | pSum[1]);
        if (c != un16Sent)
        {
            ++rDecoder.un32BadChecksum;
            // These two bytes are not added to `un64SkippedBytes`; a genuine frame lying inside
            // the rejected one can still be found.
            rDecoder.tStart += SIMF_SYNC_BYTES;
            continue;
        }
        rFrame.un8Sequence = h[0];
        rFrame.un8RawType = h[1];
        rFrame.un8Type = un8Type;
        // `h` points into `pending`, so the payload must be copied before the buffer is cleared
        // below.
        rFrame.payload.assign(h + SIMF_HEADER_BYTES, h + SIMF_HEADER_BYTES + tLength);
        rDecoder.tStart += tLength + SIMF_OVERHEAD_BYTES;
        ++rDecoder.un32Frames;
        // With everything consumed, the buffer can be emptied without moving bytes; the offset
        // must return to 0 with it.
        if (rDecoder.tStart == p.size())
        {
            p.clear();
            rDecoder.tStart = 0;
        }
        return true;
    }
}

// Bytes left by earlier calls count too, so a frame split over two calls is returned by the
// second.
std::vector<SIMF_FRAME_STRUCT> SIMF_asDecodeAll(SIMF_DECODER_STRUCT& rDecoder, const uint8_t* pun8Bytes,
                                                size_t tLength)
{
    SIMF_vDecoderFeed(rDecoder, pun8Bytes, tLength);
    std::vector<SIMF_FRAME_STRUCT> asFrames;
    SIMF_FRAME_STRUCT sFrame;
    while (SIMF_bDecoderNext(rDecoder, sFrame))
    {
        asFrames.push_back(sFrame);
    }
    return asFrames;
}

// With the default of 0xFFFF, a short payload looks the same as one starting FF FF.
uint16_t SIMF_un16Opcode(const std::vector<uint8_t>& payload, uint16_t un16Default)
{
    if (payload.size() < 2)
    {
        return un16Default;
    }
    return static_cast<uint16_t>((payload[0] << BYTE_BITS) | payload[1]);
}
