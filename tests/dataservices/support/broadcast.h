// Builders of broadcast data for the data-service tests, written from the broadcast layouts
// alone (no reader code is reused): a most-significant-bit-first bit writer, the 5-bit text
// encoder, access units with their trailing CRC and DSI prefix, and the frames that carry an
// access unit in pieces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ds_kit
{

using Bytes = std::vector<uint8_t>;

// Writes fields most significant bit first into bytes; a partial last byte is padded with 0.
class BitWriter
{
  public:
    // Appends the low un32Bits bits (0..64) of un64Value, the highest of them first.
    BitWriter& put(uint64_t un64Value, uint32_t un32Bits);
    // Appends whole bytes at the current bit position.
    BitWriter& putBytes(const Bytes& rBytes);
    // Pads with 0 bits up to the next byte boundary.
    BitWriter& align();
    // Bits written so far.
    size_t bits() const { return m_tBits; }
    // The bytes written so far (a partial byte included).
    const Bytes& bytes() const { return m_aBytes; }

  private:
    Bytes m_aBytes;
    size_t m_tBits = 0;
};

// The 5-bit text codes that give the Latin-1 text, starting in letters, upper case: the fewest
// shifts (code 31 between letters and figures, code 2 toggling the case in letters), code 27
// before a character of the escape columns, code 8 for each "\r\n", and code 0 at the end when
// bTerminate. Throws std::invalid_argument for a byte no code gives.
std::vector<uint8_t> BaudotCodes(std::string_view sText, bool bTerminate);

// Appends the codes of BaudotCodes, 5 bits each.
void PutBaudot(BitWriter& rWriter, std::string_view sText, bool bTerminate);

// zlib's CRC-32 of the bytes (initial value all ones, complemented).
uint32_t Crc32(const Bytes& rBytes);

// The access unit: the body followed by Crc32(body), most significant byte first.
Bytes WithCrc(const Bytes& rBody);

// The access unit as a prefixed service's protocol functions get it: the DSI, least significant
// byte first, in front. The CRC covers only what follows the prefix.
Bytes WithDsiPrefix(uint16_t un16Dsi, const Bytes& rAu);

// The frames that carry an access unit of a stream (0..1023), each body at most tMaxBody bytes
// (an empty unit gives one frame with an empty body): sync byte 0x7E, header (start flag on the
// first, end flag on the last, stream id, frames still to come), body, one trailing byte.
std::vector<Bytes> SdtpFrames(uint16_t un16Stream, const Bytes& rAu, size_t tMaxBody,
                              uint8_t un8Trailer = 0x55);

} // namespace ds_kit
