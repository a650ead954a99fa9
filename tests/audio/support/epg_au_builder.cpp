// Test support: programme guide access units (see epg_au_builder.h).
#include "audio/support/epg_au_builder.h"

#include <zlib.h>

namespace epg_test
{

// Builds programme guide access units field by field: the header and event functions append to a
// BitWriter, sAu closes its bytes with a CRC-32 trailer, and hBuffer copies finished bytes into an
// OSAL buffer. All bit output goes through put, which keeps m_sBytes and m_tBits in step. Fields
// carry no names or padding of their own, so callers must write them in layout order and give
// vSimpleEvent the same GridHeader that vGridHeader wrote.
BitWriter& BitWriter::put(uint32_t un32Value, uint32_t un32Bits)
{
    // Widths above 32 would make the shift undefined; value bits above the width are dropped
    // silently.
    for (uint32_t un32I = un32Bits; un32I-- > 0;)
    {
        if (m_tBits % 8 == 0)
        {
            m_sBytes.push_back(0);
        }
        if (((un32Value >> un32I) & 1u) != 0)
        {
            // On an empty writer put(5, 3) sets 0x80 and 0x20, leaving the byte 0xA0 and m_tBits
            // at 3.
            m_sBytes.back() = static_cast<uint8_t>(m_sBytes.back() | (0x80u >> (m_tBits % 8)));
        }
        ++m_tBits;
    }
    return *this;
}

BitWriter& BitWriter::opt(std::optional<uint32_t> oValue, uint32_t un32Bits)
{
    put(oValue.has_value() ? 1 : 0, 1);
    if (oValue.has_value())
    {
        put(*oValue, un32Bits);
    }
    return *this;
}

BitWriter& BitWriter::align()
{
    while (m_tBits % 8 != 0)
    {
        put(0, 1);
    }
    return *this;
}

BitWriter& BitWriter::bytes(const Bytes& rBytes)
{
    for (uint8_t un8Byte : rBytes)
    {
        // Going through put lets a byte straddle two stored bytes when the writer is not aligned.
        put(un8Byte, 8);
    }
    return *this;
}

BitWriter sDataHeader(uint32_t un32Version, uint32_t un32Day, uint32_t un32Index, bool bText,
                      uint32_t un32Protocol, uint32_t un32Type)
{
    BitWriter sWriter;
    // These fields take 35 bits, so the next header starts three bits into the fifth byte, without
    // padding.
    sWriter.put(un32Protocol, 4)
        .put(un32Type, 3)
        .put(bText ? 1 : 0, 1)
        .put(un32Version, 5)
        .put(un32Day, 16)
        .put(0, 3)
        .put(un32Index, 3);
    return sWriter;
}

void vGridHeader(BitWriter& rWriter, const GridHeader& rHeader)
{
    rWriter.put(rHeader.un32W0, 5).put(rHeader.un32W1, 5).put(rHeader.un32W2, 4).put(rHeader.un32W3, 4);
    rWriter.opt(rHeader.oK, 4);
    if (rHeader.oK.has_value())
    {
        // Count is stored minus one, so it must be at least 1. With k = 1, count 3 and index 2,
        // both 2-bit fields hold 2.
        rWriter.put(rHeader.un32Count - 1, *rHeader.oK + 1).put(rHeader.un32Index, *rHeader.oK + 1);
    }
}

void vTextHeader(BitWriter& rWriter, uint16_t un16Value, uint32_t un32Size, std::optional<uint32_t> oK,
                 uint32_t un32Count, uint32_t un32Index)
{
    rWriter.put(un16Value, 16).put(un32Size, 24).opt(oK, 4);
    if (oK.has_value())
    {
        rWriter.put(un32Count - 1, *oK + 1).put(un32Index, *oK + 1);
    }
    // After a 35-bit data header and no k, 76 bits are written and padded to 80, so the text data
    // starts at byte 10.
    rWriter.align();
}

void vSimpleEvent(BitWriter& rWriter, const GridHeader& rHeader, uint32_t un32Series, uint32_t un32Programme,
                  uint32_t un32FlagsA, uint32_t un32DurationCode, uint32_t un32ShortName)
{
    rWriter.put(0, 2);                              // kind 0
    rWriter.opt(un32Series, rHeader.un32W0 + 1);    // series id
    rWriter.put(un32Programme, rHeader.un32W1 + 1); // programme id
    // An empty optional writes a single 0 bit; its width argument then has no effect.
    rWriter.opt(un32FlagsA, 6).opt({}, 6);          // flags a, no b
    rWriter.put(un32DurationCode, 3);               // duration
    rWriter.put(un32ShortName, rHeader.un32W2 + 1); // short name
    rWriter.opt({}, 8).opt({}, 8).opt({}, 8);       // long name, series and programme description
    rWriter.opt({}, 16).opt({}, 5).opt({}, 7);      // attributes, airings, repeat mask
    rWriter.opt({}, 3).opt({}, 8);                  // topics, extension
}

Bytes sWithCrc(const Bytes& rBytes)
{
    // Computed before the trailer is appended, so the CRC does not cover itself.
    const auto un32Crc = static_cast<uint32_t>(crc32(0L, rBytes.data(), static_cast<uInt>(rBytes.size())));
    Bytes sOut = rBytes;
    for (int iShift = 24; iShift >= 0; iShift -= 8)
    {
        sOut.push_back(static_cast<uint8_t>(un32Crc >> iShift));
    }
    return sOut;
}

Bytes sAu(const BitWriter& rWriter)
{
    return sWithCrc(rWriter.sBytes());
}

Bytes sCompress(const Bytes& rBytes, int iLevel)
{
    uLongf tLength = compressBound(static_cast<uLong>(rBytes.size()));
    Bytes sOut(tLength);
    if (compress2(sOut.data(), &tLength, rBytes.data(), static_cast<uLong>(rBytes.size()), iLevel) != Z_OK)
    {
        return {};
    }
    // compress2 has replaced the upper bound in tLength with the real stream size.
    sOut.resize(tLength);
    return sOut;
}

Bytes sCompressTexts(const std::vector<std::string>& rTexts, int iLevel)
{
    Bytes sPlain;
    for (const std::string& rText : rTexts)
    {
        sPlain.insert(sPlain.end(), rText.begin(), rText.end());
        // An empty text still adds its NUL, so it keeps its place in the numbering.
        sPlain.push_back(0);
    }
    return sCompress(sPlain, iLevel);
}

OSAL_BUFFER_OBJECT hBuffer(OSAL_BLOCK_POOL_OBJECT hPool, const Bytes& rBytes)
{
    OSAL_BUFFER_OBJECT hAu = OSAL_hBufferAllocate(hPool, FALSE, FALSE, 0);
    if (hAu == nullptr)
    {
        return nullptr;
    }
    // On a short write the buffer is freed here, so a null result leaves the caller nothing to
    // release.
    if (OSAL_tBufferWriteTail(hAu, rBytes.data(), rBytes.size(), FALSE) != rBytes.size())
    {
        (void)OSAL_eBufferFree(hAu);
        return nullptr;
    }
    return hAu;
}

} // namespace epg_test
