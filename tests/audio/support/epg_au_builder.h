// Test support: programme guide access units built from their bit layouts, most significant bit
// first, with zlib's CRC-32 as the trailer, handed over as OSAL buffers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "osal/osal_buffer.h"

namespace epg_test
{

using Bytes = std::vector<uint8_t>;

// Writes fields most significant bit first.
class BitWriter
{
  public:
    // The low un32Bits bits of the value.
    BitWriter& put(uint32_t un32Value, uint32_t un32Bits);
    // A presence bit, then the field when present.
    BitWriter& opt(std::optional<uint32_t> oValue, uint32_t un32Bits);
    // Zero bits up to the next byte boundary.
    BitWriter& align();
    // Appends whole bytes (at any bit position).
    BitWriter& bytes(const Bytes& rBytes);
    size_t tBits() const { return m_tBits; }
    // The bytes so far, a partial last byte padded with zeros.
    Bytes sBytes() const { return m_sBytes; }

  private:
    Bytes m_sBytes;     // written so far
    size_t m_tBits = 0; // bits written
};

// The grid header's widths (stored minus one) and the optional access-unit position.
struct GridHeader
{
    uint32_t un32W0 = 15;       // series-id width - 1
    uint32_t un32W1 = 15;       // programme-id width - 1
    uint32_t un32W2 = 7;        // text-number width - 1
    uint32_t un32W3 = 7;        // topic-id width - 1
    std::optional<uint32_t> oK; // k of the position field (absent: count 1, index 0)
    uint32_t un32Count = 1;     // access units of the segment (with k)
    uint32_t un32Index = 0;     // this one's index (with k)
};

// Common header of a data access unit: protocol, type, grid/text, version, day, 0, index.
BitWriter sDataHeader(uint32_t un32Version, uint32_t un32Day, uint32_t un32Index, bool bText,
                      uint32_t un32Protocol = 1, uint32_t un32Type = 0);
// Writes the grid header.
void vGridHeader(BitWriter& rWriter, const GridHeader& rHeader);
// Writes a text header (16-bit value, 24-bit size, optional k) and pads to the access unit's byte.
void vTextHeader(BitWriter& rWriter, uint16_t un16Value, uint32_t un32Size, std::optional<uint32_t> oK = {},
                 uint32_t un32Count = 1, uint32_t un32Index = 0);

// One kind-0 event of the simplest form: series, programme, flags a only, duration code, short
// name; nothing optional.
void vSimpleEvent(BitWriter& rWriter, const GridHeader& rHeader, uint32_t un32Series, uint32_t un32Programme,
                  uint32_t un32FlagsA, uint32_t un32DurationCode, uint32_t un32ShortName);

// The bytes followed by zlib's crc32 of them, most significant byte first.
Bytes sWithCrc(const Bytes& rBytes);
// A whole access unit: the writer's bytes with the trailer.
Bytes sAu(const BitWriter& rWriter);

// zlib stream of the texts, each with its NUL.
Bytes sCompressTexts(const std::vector<std::string>& rTexts, int iLevel = 9);
// The same for raw bytes.
Bytes sCompress(const Bytes& rBytes, int iLevel = 9);

// A fresh buffer from the pool holding the bytes (null when they do not fit).
OSAL_BUFFER_OBJECT hBuffer(OSAL_BLOCK_POOL_OBJECT hPool, const Bytes& rBytes);

} // namespace epg_test
