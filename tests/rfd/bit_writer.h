// Test helper: builds file-delivery messages bit by bit from their layouts, most significant bit
// first, independently of the library's own bit writer; crc() appends zlib's CRC-32 of every byte
// so far, most significant byte first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include <zlib.h>

namespace rfd_test
{

class BitWriter
{
  public:
    // Appends the n low bits of the value, first bit most significant.
    BitWriter& put(unsigned uBits, uint64_t un64Value)
    {
        for (unsigned i = uBits; i-- > 0;)
        {
            if (m_uBit == 0)
            {
                m_vBytes.push_back(0);
            }
            if (((un64Value >> i) & 1u) != 0)
            {
                m_vBytes.back() = static_cast<uint8_t>(m_vBytes.back() | (0x80u >> m_uBit));
            }
            m_uBit = (m_uBit + 1) % 8;
        }
        return *this;
    }
    // 5-bit codes.
    BitWriter& codes(std::initializer_list<uint8_t> lCodes)
    {
        for (const uint8_t un8Code : lCodes)
        {
            put(5, un8Code);
        }
        return *this;
    }
    BitWriter& padToByte()
    {
        m_uBit = 0;
        return *this;
    }
    BitWriter& bytes(const std::vector<uint8_t>& vBytes)
    {
        for (const uint8_t un8Byte : vBytes)
        {
            put(8, un8Byte);
        }
        return *this;
    }
    // Pads, then appends the CRC-32 of everything so far.
    BitWriter& crc()
    {
        padToByte();
        const uLong ulCrc = crc32(0L, m_vBytes.data(), static_cast<uInt>(m_vBytes.size()));
        return put(32, ulCrc);
    }
    size_t bits() const { return m_vBytes.size() * 8 - (m_uBit == 0 ? 0 : 8 - m_uBit); }
    const std::vector<uint8_t>& bytes() const { return m_vBytes; }

  private:
    std::vector<uint8_t> m_vBytes; // written so far
    unsigned m_uBit = 0;           // bits used of the last byte (0: full)
};

} // namespace rfd_test
