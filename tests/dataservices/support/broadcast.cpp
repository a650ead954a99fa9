// Builders of broadcast data: bits, 5-bit texts, access units and their frames.
#include "dataservices/support/broadcast.h"

#include <zlib.h>

#include <array>
#include <optional>
#include <stdexcept>

namespace ds_kit
{

// Bits of the value above the requested width are dropped, and a width of 0 writes nothing. On an
// empty writer, put(5, 3) leaves the single byte 0xA0, and a following put(1, 2) turns it into
// 0xA8.
BitWriter& BitWriter::put(uint64_t un64Value, uint32_t un32Bits)
{
    // Shifting a 64-bit value by 64 or more is undefined, so wider fields are refused before
    // anything is written.
    if (un32Bits > 64)
    {
        throw std::invalid_argument("a field is at most 64 bits wide");
    }
    for (uint32_t un32Bit = un32Bits; un32Bit-- > 0;)
    {
        // A byte is added just as its first bit is due, so back() is the byte being filled and the
        // byte count stays the bit count divided by 8, rounded up.
        if (m_tBits % 8 == 0)
        {
            m_aBytes.push_back(0);
        }
        if (((un64Value >> un32Bit) & 1u) != 0)
        {
            m_aBytes.back() |= static_cast<uint8_t>(0x80u >> (m_tBits % 8));
        }
        ++m_tBits;
    }
    return *this;
}

// Going through put() lets the bytes straddle byte boundaries: after 3 bits, a byte puts 5 bits in
// the current byte and 3 in the next.
BitWriter& BitWriter::putBytes(const Bytes& rBytes)
{
    for (const uint8_t un8Byte : rBytes)
    {
        put(un8Byte, 8);
    }
    return *this;
}

BitWriter& BitWriter::align()
{
    // On a boundary the formula below would give 8 and add a whole zero byte. After 11 bits it
    // gives 5.
    if (m_tBits % 8 != 0)
    {
        put(0, static_cast<uint32_t>(8 - m_tBits % 8));
    }
    return *this;
}

namespace
{

// The 5-bit alphabet: per code, letters upper, letters lower, figures, then the same three after
// the escape code. Values 0..5 are controls (0 end, 1/2 letters-figures, 3 case, 4 new line,
// 5 escape).
constexpr std::array<std::array<uint8_t, 6>, 32> kAlphabet = {{
    {0, 0, 0, 192, 224, '"'},        {'E', 'e', '3', 193, 225, ';'}, {3, 3, '+', 194, 226, '<'},
    {'A', 'a', '-', 195, 227, '='},  {' ', ' ', ' ', 196, 228, '>'}, {'S', 's', '\'', 197, 229, '['},
    {'I', 'i', '8', 198, 230, '\\'}, {'U', 'u', '7', 199, 231, ']'}, {4, 4, 4, 200, 232, '^'},
    {'D', 'd', '$', 201, 233, '_'},  {'R', 'r', '4', 202, 234, '`'}, {'J', 'j', '*', 203, 235, '{'},
    {'N', 'n', ',', 204, 236, '|'},  {'F', 'f', '!', 205, 237, '}'}, {'C', 'c', ':', 206, 238, '~'},
    {'K', 'k', '(', 207, 239, 171},  {'T', 't', '5', 140, 156, 187}, {'Z', 'z', '%', 209, 241, 162},
    {'L', 'l', ')', 210, 242, 6},    {'W', 'w', '2', 211, 243, 6},   {'H', 'h', '#', 212, 244, 6},
    {'Y', 'y', '6', 213, 245, 6},    {'P', 'p', '0', 214, 246, 6},   {'Q', 'q', '1', 161, 191, 6},
    {'O', 'o', '9', 216, 248, 6},    {'B', 'b', '?', 217, 249, 6},   {'G', 'g', '&', 218, 250, 6},
    {5, 5, 5, 219, 251, 6},          {'M', 'm', '.', 220, 252, 6},   {'X', 'x', '/', 221, 253, 6},
    {'V', 'v', '@', 169, 174, 6},    {1, 1, 2, 223, 255, 6},
}};

constexpr uint8_t kCodeEnd = 0;
// Rows and cell values of the table are different things: this is row 2, whose letter cells hold
// the control value 3. Its figures cell is '+', so the code changes case only while in letters.
constexpr uint8_t kCodeCase = 2;    // toggles the case in letters
constexpr uint8_t kCodeNewLine = 8; // "\r\n"
constexpr uint8_t kCodeEscape = 27; // next code from the escape columns
constexpr uint8_t kCodeShift = 31;  // toggles letters and figures
// Cells up to this value mark controls and are not characters, so a text byte in that range must
// not match them.
constexpr uint8_t kLastControl = 5;

// Adding kEscaped moves from a plain column to its escaped partner: kLower (1) becomes 4, kFigures
// (2) becomes 5.
enum Column : size_t
{
    kUpper = 0,
    kLower = 1,
    kFigures = 2,
    kEscaped = 3 // added to a column for the escape columns
};

// Finds the row whose cell in one column (0 to 5) equals the byte; the row number is the code. The
// lowest row wins if a value repeats. Both text encoders build on this lookup and choose the
// column themselves.
std::optional<uint8_t> CodeIn(size_t tColumn, uint8_t un8Byte)
{
    if (un8Byte <= kLastControl)
    {
        return std::nullopt;
    }
    for (size_t tCode = 0; tCode < kAlphabet.size(); ++tCode)
    {
        if (kAlphabet[tCode][tColumn] == un8Byte)
        {
            return static_cast<uint8_t>(tCode);
        }
    }
    return std::nullopt;
}

} // namespace

// Keeps two states: letters or figures, and the case, which survives a stay in figures. "a1b"
// gives 2, 3, 31, 23, 31, 25: the return to 'b' needs no second code 2, because lower case is
// still remembered.
std::vector<uint8_t> BaudotCodes(std::string_view sText, bool bTerminate)
{
    std::vector<uint8_t> aCodes;
    bool bLetters = true;
    bool bUpper = true;
    for (size_t tAt = 0; tAt < sText.size(); ++tAt)
    {
        // compare() stops at the end of the text, so a lone final '\r' does not match. A '\r' or
        // '\n' outside the pair is in no column and ends in the exception below.
        if (sText.compare(tAt, 2, "\r\n") == 0)
        {
            aCodes.push_back(kCodeNewLine);
            ++tAt;
            continue;
        }
        // A plain char may be signed; the cast keeps Latin-1 bytes above 127 comparable with the
        // table. Byte 233, met in upper case, gives 2, 27, 9.
        const auto un8Byte = static_cast<uint8_t>(sText[tAt]);
        const size_t tCurrent = bLetters ? (bUpper ? kUpper : kLower) : kFigures;
        // Cheapest first: the current column, then the other columns, each plain before escaped.
        std::array<size_t, 3> atOrder = {tCurrent, bUpper ? kLower : kUpper, kFigures};
        // From figures both letter columns cost a shift, so the remembered case goes first: it
        // needs no extra code 2.
        if (!bLetters)
        {
            atOrder = {kFigures, bUpper ? kUpper : kLower, bUpper ? kLower : kUpper};
        }
        bool bDone = false;
        for (const size_t tColumn : atOrder)
        {
            for (const size_t tEscape : {size_t{0}, size_t{kEscaped}})
            {
                const std::optional<uint8_t> oCode = CodeIn(tColumn + tEscape, un8Byte);
                if (!oCode)
                {
                    continue;
                }
                const bool bWantLetters = tColumn != kFigures;
                if (bWantLetters != bLetters)
                {
                    aCodes.push_back(kCodeShift);
                    bLetters = bWantLetters;
                }
                // This has to come after the shift to letters, since code 2 sent in figures would
                // mean '+'. For figures the remembered case is left alone.
                if (bWantLetters && (tColumn == kUpper) != bUpper)
                {
                    aCodes.push_back(kCodeCase);
                    bUpper = tColumn == kUpper;
                }
                // The escape applies to the one code after it, so it goes after any shift or case
                // change, directly before the character.
                if (tEscape != 0)
                {
                    aCodes.push_back(kCodeEscape);
                }
                aCodes.push_back(*oCode);
                bDone = true;
                break;
            }
            if (bDone)
            {
                break;
            }
        }
        if (!bDone)
        {
            throw std::invalid_argument("no 5-bit code gives byte " + std::to_string(un8Byte));
        }
    }
    if (bTerminate)
    {
        aCodes.push_back(kCodeEnd);
    }
    return aCodes;
}

// The codes are packed without alignment: three of them take 15 bits, and the next field starts
// right behind them.
void PutBaudot(BitWriter& rWriter, std::string_view sText, bool bTerminate)
{
    for (const uint8_t un8Code : BaudotCodes(sText, bTerminate))
    {
        rWriter.put(un8Code, 5);
    }
}

// The inner call fetches zlib's starting value. An empty vector may pass a null pointer, for which
// zlib returns that same value, 0, also the CRC of no bytes. The length is narrowed to uInt.
uint32_t Crc32(const Bytes& rBytes)
{
    return static_cast<uint32_t>(
        crc32(crc32(0L, Z_NULL, 0), rBytes.data(), static_cast<uInt>(rBytes.size())));
}

Bytes WithCrc(const Bytes& rBody)
{
    Bytes aAu = rBody;
    const uint32_t un32Crc = Crc32(rBody);
    for (int iShift = 24; iShift >= 0; iShift -= 8)
    {
        aAu.push_back(static_cast<uint8_t>(un32Crc >> iShift));
    }
    return aAu;
}

// DSI 0x0123 goes out as 23 01, the opposite byte order to the CRC at the unit's end.
Bytes WithDsiPrefix(uint16_t un16Dsi, const Bytes& rAu)
{
    Bytes aOut = {static_cast<uint8_t>(un16Dsi & 0xFF), static_cast<uint8_t>(un16Dsi >> 8)};
    aOut.insert(aOut.end(), rAu.begin(), rAu.end());
    return aOut;
}

// Ten bytes with tMaxBody 4 give bodies of 4, 4 and 2 bytes and countdowns 2, 1, 0. For stream
// 0x123 the first frame starts 7E 84 8C 02: start flag plus the upper four stream bits, the lower
// six stream bits plus two countdown bits, then the countdown's low byte.
std::vector<Bytes> SdtpFrames(uint16_t un16Stream, const Bytes& rAu, size_t tMaxBody, uint8_t un8Trailer)
{
    constexpr uint16_t kStreamMax = 0x3FF;
    constexpr size_t kCountdownMax = 0x3FF;
    if (un16Stream > kStreamMax || tMaxBody == 0)
    {
        throw std::invalid_argument("stream id above 1023 or an empty frame body");
    }
    // Rounds up. The minimum of one frame also keeps tFrames - 1 from wrapping around for an empty
    // unit.
    const size_t tFrames = rAu.empty() ? 1 : (rAu.size() + tMaxBody - 1) / tMaxBody;
    // The first frame carries tFrames - 1, so 1024 frames is the limit.
    if (tFrames - 1 > kCountdownMax)
    {
        throw std::invalid_argument("more frames than the 10-bit countdown counts");
    }
    std::vector<Bytes> aFrames;
    for (size_t tFrame = 0; tFrame < tFrames; ++tFrame)
    {
        const size_t tLeft = tFrames - 1 - tFrame;
        Bytes aFrame = {0x7E};
        // A unit that fits one frame has both flags set, 0xC0 before the stream bits.
        aFrame.push_back(static_cast<uint8_t>((tFrame == 0 ? 0x80 : 0) | (tLeft == 0 ? 0x40 : 0) |
                                              ((un16Stream >> 6) & 0x0F)));
        aFrame.push_back(static_cast<uint8_t>(((un16Stream & 0x3F) << 2) | ((tLeft >> 8) & 0x03)));
        aFrame.push_back(static_cast<uint8_t>(tLeft & 0xFF));
        const size_t tStart = tFrame * tMaxBody;
        const size_t tEnd = std::min(rAu.size(), tStart + tMaxBody);
        aFrame.insert(aFrame.end(), rAu.begin() + static_cast<std::ptrdiff_t>(std::min(tStart, rAu.size())),
                      rAu.begin() + static_cast<std::ptrdiff_t>(tEnd));
        aFrame.push_back(un8Trailer);
        aFrames.push_back(std::move(aFrame));
    }
    return aFrames;
}

} // namespace ds_kit

namespace ds_kit
{

// Unlike BaudotCodes, the search restarts at upper case for each character, whatever the current
// state. "a b" gives 2, 3, 2, 4, 2, 25, 0: the space is found in upper case first, so the case
// flips there and back.
std::vector<uint8_t> Text5Codes(std::string_view sText)
{
    // States in the fixed search order; the figures state's escape entries end at code 17.
    constexpr size_t kStates = 3;
    constexpr uint8_t kLastEscapedFigure = 17;
    std::vector<uint8_t> aCodes;
    size_t tState = kUpper;
    for (const char cChar : sText)
    {
        const auto un8Byte = static_cast<uint8_t>(cChar);
        // A '\n' is dropped even without a '\r' before it, while a lone '\r' still yields code 8.
        if (un8Byte == '\n')
        {
            continue; // code 8 gives CR and then LF
        }
        if (un8Byte == '\r')
        {
            aCodes.push_back(kCodeNewLine);
            continue;
        }
        bool bDone = false;
        for (size_t tTarget = 0; tTarget < kStates && !bDone; ++tTarget)
        {
            for (const size_t tEscape : {size_t{0}, size_t{kEscaped}})
            {
                std::optional<uint8_t> oCode = CodeIn(tTarget + tEscape, un8Byte);
                // From row 18 on, the escaped figures column holds just the filler 6; the limit
                // keeps byte 6 from matching there.
                if (!oCode || (tTarget == kFigures && tEscape != 0 && *oCode > kLastEscapedFigure))
                {
                    continue;
                }
                if (tTarget != tState)
                {
                    // Shifting out of figures lands in upper case here, so lower case takes 31 and
                    // then 2. "a1b" therefore ends 31, 2, 25, 0, one code more than BaudotCodes
                    // needs for the return.
                    if (tTarget == kFigures || tState == kFigures)
                    {
                        aCodes.push_back(kCodeShift);
                        if (tState == kFigures && tTarget == kLower)
                        {
                            aCodes.push_back(kCodeCase);
                        }
                    }
                    else
                    {
                        aCodes.push_back(kCodeCase);
                    }
                    tState = tTarget;
                }
                if (tEscape != 0)
                {
                    aCodes.push_back(kCodeEscape);
                }
                aCodes.push_back(*oCode);
                bDone = true;
                break;
            }
        }
        if (!bDone)
        {
            throw std::invalid_argument("no 5-bit code gives byte " + std::to_string(un8Byte));
        }
    }
    aCodes.push_back(kCodeEnd);
    return aCodes;
}

// The data follows an 8-byte header. Both ids are big-endian here, unlike the DSI of
// WithDsiPrefix.
Bytes DataConnectionPayload(uint16_t un16Opcode, bool bWholeAu, uint16_t un16Dmi, const Bytes& rData)
{
    Bytes aOut = {static_cast<uint8_t>(un16Opcode >> 8),
                  static_cast<uint8_t>(un16Opcode & 0xFF),
                  0,
                  static_cast<uint8_t>(bWholeAu ? 1 : 0),
                  static_cast<uint8_t>(un16Dmi >> 8),
                  static_cast<uint8_t>(un16Dmi & 0xFF),
                  0,
                  0};
    aOut.insert(aOut.end(), rData.begin(), rData.end());
    return aOut;
}

namespace
{

// Shared start of both message kinds. With the default 3-bit id it is 7 bits long, so the fields
// after it are not byte-aligned. An id too wide for its field loses its upper bits.
void PutHeader(BitWriter& rWriter, const Carousel& rCarousel, uint8_t un8CarouselId)
{
    rWriter.put(rCarousel.un8Version, 4).put(un8CarouselId, rCarousel.un32CarouselBits);
}

} // namespace

Bytes MetadataMessage(const Carousel& rCarousel)
{
    // The limits come from the fields below, which store size minus one: 16 files as 15 in 4 bits,
    // 128 extension bytes as 127 in 7 bits.
    if (rCarousel.aFiles.empty() || rCarousel.aFiles.size() > 16 || rCarousel.aExtension.size() > 128)
    {
        throw std::invalid_argument("1 to 16 files and at most 128 extension bytes");
    }
    BitWriter sWriter;
    PutHeader(sWriter, rCarousel, rCarousel.un8MetadataCarousel);
    for (const uint8_t un8Code : Text5Codes(rCarousel.sName))
    {
        sWriter.put(un8Code, 5);
    }
    // The total precedes the file entries in the message, so it is summed in a pass of its own.
    uint64_t un64SetSize = 0;
    for (const CarouselFile& rFile : rCarousel.aFiles)
    {
        un64SetSize += rFile.aContent.size();
    }
    sWriter.put(un64SetSize, 32)
        .put(rCarousel.un8BlockCarousel, rCarousel.un32BlockFieldBits)
        .put(rCarousel.un8CodeType, 3)
        .put(rCarousel.un8CompType, 3)
        .put(rCarousel.un16LifeTime, 14)
        .put(rCarousel.aFiles.size() - 1, 4);
    // Each entry takes 86 bits, and its CRC covers the file's whole content, not single blocks.
    for (const CarouselFile& rFile : rCarousel.aFiles)
    {
        sWriter.put(rFile.un16FileId, 16)
            .put(rFile.un16BlockLen, 14)
            .put(rFile.aContent.size(), 24)
            .put(Crc32(rFile.aContent), 32);
    }
    sWriter.put(rCarousel.aExtension.empty() ? 0 : 1, 1);
    if (!rCarousel.aExtension.empty())
    {
        sWriter.put(rCarousel.aExtension.size() - 1, 7).putBytes(rCarousel.aExtension);
    }
    // The message CRC also covers the zero padding bits.
    return WithCrc(sWriter.align().bytes());
}

// With default widths the fields take 39 bits, are padded to 40, and a zero byte makes a 6-byte
// header, so the data starts on a byte boundary.
Bytes BlockMessage(const Carousel& rCarousel, const CarouselFile& rFile, uint32_t un32Index)
{
    if (rFile.un16BlockLen == 0)
    {
        throw std::invalid_argument("a block length of 0");
    }
    const size_t tStart = static_cast<size_t>(un32Index) * rFile.un16BlockLen;
    // For 2500 bytes in blocks of 1000, index 2 covers 2000 to 2500. Index 3 would start at 3000;
    // the clamps make it an empty block instead of reading past the end.
    const size_t tEnd = std::min(rFile.aContent.size(), tStart + rFile.un16BlockLen);
    BitWriter sWriter;
    PutHeader(sWriter, rCarousel, rCarousel.un8BlockCarousel);
    sWriter.put(rFile.un16FileId, 16).put(0, 3).put(un32Index, 13).align().put(0, 8);
    sWriter.putBytes(Bytes(rFile.aContent.begin() + static_cast<std::ptrdiff_t>(std::min(tStart, tEnd)),
                           rFile.aContent.begin() + static_cast<std::ptrdiff_t>(tEnd)));
    return WithCrc(sWriter.bytes());
}

// The metadata message is built first, so a carousel outside its limits throws before any block is
// made.
std::vector<Bytes> CarouselMessages(const Carousel& rCarousel)
{
    std::vector<Bytes> aMessages = {MetadataMessage(rCarousel)};
    for (const CarouselFile& rFile : rCarousel.aFiles)
    {
        // A block length of 0 gives no blocks, which avoids the division and the exception in
        // BlockMessage. The metadata still lists the file, as it does an empty one.
        const size_t tBlocks = rFile.un16BlockLen == 0
                                   ? 0
                                   : (rFile.aContent.size() + rFile.un16BlockLen - 1) / rFile.un16BlockLen;
        for (size_t tBlock = 0; tBlock < tBlocks; ++tBlock)
        {
            aMessages.push_back(BlockMessage(rCarousel, rFile, static_cast<uint32_t>(tBlock)));
        }
    }
    return aMessages;
}

} // namespace ds_kit
