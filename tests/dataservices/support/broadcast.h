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

namespace ds_kit
{

// The codes of the file-delivery 5-bit text code for the text and its end code: the first state
// holding a character, in the order upper case, lower case, figures (plain, then escaped), is
// taken; code 31 enters or leaves figures (leaving to upper case, then code 2 for lower case),
// code 2 switches between the cases, code 27 precedes an escaped character. Throws
// std::invalid_argument for a byte no state holds.
std::vector<uint8_t> Text5Codes(std::string_view sText);

// The data-connection payload that carries a data message: opcode (u16, most significant byte
// first), one ignored byte, the whole-access-unit mark, the data-message id (u16, most
// significant byte first), two ignored bytes, then the data (a frame, or a whole access unit).
Bytes DataConnectionPayload(uint16_t un16Opcode, bool bWholeAu, uint16_t un16Dmi, const Bytes& rData);

// One file of a file-delivery carousel.
struct CarouselFile
{
    uint16_t un16FileId = 1;   // FileId
    uint16_t un16BlockLen = 0; // BlkLen: bytes per block (the last block may be shorter)
    Bytes aContent;            // the file's bytes
};

// A file set as a service's carousel sends it. The defaults are a client with version 1, 3-bit
// carousel ids, a 4-bit block-carousel field and metadata on carousel 3.
struct Carousel
{
    uint8_t un8Version = 1;           // protocol version (4 bits)
    uint32_t un32CarouselBits = 3;    // width of the carousel id
    uint8_t un8MetadataCarousel = 3;  // carousel id of the metadata message
    uint32_t un32BlockFieldBits = 4;  // width of the metadata's block-carousel field
    uint8_t un8BlockCarousel = 1;     // carousel id of the block messages (fuel 1, others 2)
    std::string sName;                // file-set name: "U" + base + target version digits
    uint8_t un8CodeType = 0;          // 0: source blocks only
    uint8_t un8CompType = 0;          // 0: not compressed
    uint16_t un16LifeTime = 100;      // 14 bits
    std::vector<CarouselFile> aFiles; // 1..16 fragments
    std::vector<uint8_t> aExtension;  // metadata extension bytes (none: flag 0)
};

// The file-set metadata message of the carousel, with its message CRC.
Bytes MetadataMessage(const Carousel& rCarousel);

// One source block message (type 0) of a file, with its message CRC.
Bytes BlockMessage(const Carousel& rCarousel, const CarouselFile& rFile, uint32_t un32Index);

// The whole carousel: the metadata message, then every source block of every file in order.
std::vector<Bytes> CarouselMessages(const Carousel& rCarousel);

} // namespace ds_kit
