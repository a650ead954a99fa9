// Frame codec of the module simulator: the module's own encoder and decoder for the frames on the
// serial line to the host. Written from the wire format alone and kept apart from the library's
// codec, so that a misreading of the format cannot hide in both ends at once.
//
// Wire form (multi-byte fields big-endian, no byte stuffing):
//   DE C6 | seq | type | len hi | len lo | payload (len bytes, opcode first) | checksum hi | checksum lo
// The checksum runs over seq, type (its low 5 bits), the two length bytes and the payload.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// ---------------------------------------------------------------------------------------------
// Constants of the wire format
// ---------------------------------------------------------------------------------------------

constexpr uint8_t SIMF_SYNC_1 = 0xDE;             // first sync byte
constexpr uint8_t SIMF_SYNC_2 = 0xC6;             // second sync byte
constexpr size_t SIMF_SYNC_BYTES = 2;             // both sync bytes
constexpr size_t SIMF_HEADER_BYTES = 4;           // seq, type, len hi, len lo (behind the sync bytes)
constexpr size_t SIMF_CHECKSUM_BYTES = 2;         // checksum, high byte first
constexpr size_t SIMF_OVERHEAD_BYTES = 8;         // sync + header + checksum
constexpr uint16_t SIMF_CHECKSUM_SEED = 0x85A5;   // checksum over no bytes
constexpr uint8_t SIMF_TYPE_MASK = 0x1F;          // the frame type is the low 5 bits of its byte
constexpr size_t SIMF_MAX_PAYLOAD_BYTES = 0xFFFF; // what the 16-bit length can express

// Frame types, which are also the connection kinds.
enum SIMF_TYPE_ENUM : uint8_t
{
    SIMF_TYPE_LINK = 0,    // link start, link status, link notices
    SIMF_TYPE_CONTROL = 1, // commands, responses, indications, confirmations
    SIMF_TYPE_DATA = 2,    // data-service payloads, module to host
    SIMF_TYPE_AUDIO = 3,   // audio connection (opened by nobody)
};

// Per-type payload length limits, indexed by the masked type.
struct SIMF_LIMIT_STRUCT
{
    uint16_t un16Min; // smallest payload length accepted
    uint16_t un16Max; // largest payload length accepted
    bool bEnabled;    // frames of a disabled type are rejected whatever their length
};

constexpr size_t SIMF_TYPE_COUNT = 32;

constexpr std::array<SIMF_LIMIT_STRUCT, SIMF_TYPE_COUNT> SIMF_MakeLengthLimits()
{
    std::array<SIMF_LIMIT_STRUCT, SIMF_TYPE_COUNT> a{};
    for (auto& e : a)
    {
        e = {0, 0xFFFF, false};
    }
    a[SIMF_TYPE_LINK] = {2, 32, true};
    a[SIMF_TYPE_CONTROL] = {2, 1024, true};
    a[SIMF_TYPE_DATA] = {2, 1042, true};
    a[SIMF_TYPE_AUDIO] = {2, 1088, true};
    a[SIMF_TYPE_COUNT - 1] = {1, 1024, false};
    return a;
}

constexpr std::array<SIMF_LIMIT_STRUCT, SIMF_TYPE_COUNT> SIMF_LENGTH_LIMITS = SIMF_MakeLengthLimits();

// ---------------------------------------------------------------------------------------------
// Checksum and encoder
// ---------------------------------------------------------------------------------------------

// Running 16-bit checksum of the wire format, continued from `un16Seed`.
uint16_t SIMF_un16Checksum(const uint8_t* pun8Bytes, size_t tLength, uint16_t un16Seed = SIMF_CHECKSUM_SEED);

// Builds a whole frame (sync bytes to checksum) into `rOut`, replacing its contents. The type byte
// is written as given; the checksum is taken over its low 5 bits, as the receiver checks it.
// Returns false (and leaves `rOut` empty) when the payload does not fit the 16-bit length or a
// null payload pointer comes with a non-zero length.
bool SIMF_bEncode(uint8_t un8Sequence, uint8_t un8Type, const uint8_t* pun8Payload, size_t tLength,
                  std::vector<uint8_t>& rOut);

// ---------------------------------------------------------------------------------------------
// Streaming decoder
// ---------------------------------------------------------------------------------------------

// One frame taken off the line.
struct SIMF_FRAME_STRUCT
{
    uint8_t un8Sequence = 0;      // sequence byte as sent
    uint8_t un8Type = 0;          // frame type, low 5 bits of the type byte
    uint8_t un8RawType = 0;       // the type byte as sent
    std::vector<uint8_t> payload; // payload bytes, opcode first
};

// Decoder state: bytes not yet consumed and what was thrown away. Bytes may be fed in any
// split; a rejected frame (bad length, disabled type, bad checksum) is skipped by its sync bytes
// only, so the hunt for the next frame resumes inside it.
struct SIMF_DECODER_STRUCT
{
    std::vector<uint8_t> pending;  // bytes received and not yet consumed
    size_t tStart = 0;             // first unconsumed byte in `pending`
    uint32_t un32Frames = 0;       // good frames taken
    uint32_t un32BadLength = 0;    // frames rejected for their type or length
    uint32_t un32BadChecksum = 0;  // frames rejected for their checksum
    uint64_t un64SkippedBytes = 0; // bytes dropped while hunting for a sync pair
};

// Forgets every pending byte and clears the counters.
void SIMF_vDecoderReset(SIMF_DECODER_STRUCT& rDecoder);

// Appends received bytes.
void SIMF_vDecoderFeed(SIMF_DECODER_STRUCT& rDecoder, const uint8_t* pun8Bytes, size_t tLength);

// Takes the next good frame out of the pending bytes. Returns false when no complete good frame
// is there yet (the incomplete rest stays pending).
bool SIMF_bDecoderNext(SIMF_DECODER_STRUCT& rDecoder, SIMF_FRAME_STRUCT& rFrame);

// Feeds bytes and takes every good frame they complete, in order.
std::vector<SIMF_FRAME_STRUCT> SIMF_asDecodeAll(SIMF_DECODER_STRUCT& rDecoder, const uint8_t* pun8Bytes,
                                                size_t tLength);

// Opcode of a payload (its first two bytes, big-endian); `un16Default` when shorter.
uint16_t SIMF_un16Opcode(const std::vector<uint8_t>& payload, uint16_t un16Default = 0xFFFF);
