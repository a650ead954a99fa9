// Test support: programme guide files (see epg_file_builder.h).
#include "audio/support/epg_file_builder.h"

#include <fstream>
#include <iterator>

namespace epg_test
{

// Builds programme guide files in memory as byte vectors, field by field, so that neither the
// host's byte order nor struct padding reaches the file. The two little-endian helpers append to
// the caller's vector, which makes the order of the calls the file's layout. Grid and text files
// carry the count and sizes they are given, so a test can make a header that disagrees with its
// data, while the cache and midnight builders work theirs out from their input. The last two
// functions move such bytes to and from disk.
void vLe16(Bytes& rOut, uint16_t un16Value)
{
    // Low byte first: 0x1234 is appended as 34 12.
    rOut.push_back(static_cast<uint8_t>(un16Value));
    rOut.push_back(static_cast<uint8_t>(un16Value >> 8));
}

void vLe32(Bytes& rOut, uint32_t un32Value)
{
    for (int iByte = 0; iByte < 4; ++iByte)
    {
        rOut.push_back(static_cast<uint8_t>(un32Value >> (8 * iByte)));
    }
}

Bytes sGridFile(uint16_t un16Day, uint8_t un8Version, uint32_t un32Count,
                const std::vector<GridRecord>& rRecords)
{
    Bytes sOut;
    vLe16(sOut, un16Day);
    sOut.push_back(un8Version);
    sOut.push_back(0);
    // Written as given and not compared with rRecords.size(); each record's own length below is
    // the true one.
    vLe32(sOut, un32Count);
    for (const GridRecord& rRecord : rRecords)
    {
        vLe32(sOut, rRecord.un32Index);
        vLe32(sOut, static_cast<uint32_t>(rRecord.sPayload.size()));
        sOut.insert(sOut.end(), rRecord.sPayload.begin(), rRecord.sPayload.end());
    }
    return sOut;
}

Bytes sTextFile(uint16_t un16Day, uint8_t un8Version, uint16_t un16Value, uint32_t un32Uncompressed,
                uint32_t un32Compressed, const Bytes& rStream)
{
    Bytes sOut;
    vLe16(sOut, un16Day);
    sOut.push_back(un8Version);
    sOut.push_back(0);
    vLe16(sOut, un16Value);
    vLe16(sOut, 0);
    // Neither size is checked against rStream; sCacheFileOf is the caller here that passes
    // matching ones.
    vLe32(sOut, un32Uncompressed);
    vLe32(sOut, un32Compressed);
    sOut.insert(sOut.end(), rStream.begin(), rStream.end());
    return sOut;
}

Bytes sCacheFileOf(uint16_t un16Day, uint8_t un8Version, const std::vector<std::string>& rTexts)
{
    uint32_t un32Plain = 0;
    for (const std::string& rText : rTexts)
    {
        // The extra byte is the text's NUL: "ab" and "" count 3 + 1 = 4 bytes.
        un32Plain += static_cast<uint32_t>(rText.size() + 1);
    }
    const Bytes sStream = sCompressTexts(rTexts);
    return sTextFile(un16Day, un8Version, 1, un32Plain, static_cast<uint32_t>(sStream.size()), sStream);
}

Bytes sMidnightFile(uint16_t un16Day, uint8_t un8Version, const std::vector<MidnightRecord>& rRecords)
{
    Bytes sOut;
    vLe16(sOut, un16Day);
    sOut.push_back(un8Version);
    sOut.push_back(64);
    vLe32(sOut, static_cast<uint32_t>(rRecords.size()));
    for (const MidnightRecord& rR : rRecords)
    {
        vLe32(sOut, rR.un32Segment);
        vLe32(sOut, rR.un32DescriptionSegment);
        // The cast keeps the bit pattern, so -1 is written as FF FF.
        vLe16(sOut, static_cast<uint16_t>(rR.n16ServiceId));
        vLe16(sOut, 0);
        vLe32(sOut, rR.un32Series);
        vLe32(sOut, rR.un32Programme);
        vLe16(sOut, rR.un16Flags);
        vLe16(sOut, 0);
        vLe32(sOut, rR.un32Recording);
        vLe32(sOut, rR.un32Start);
        vLe32(sOut, rR.un32End);
        for (uint32_t un32Text : rR.aun32Texts)
        {
            vLe32(sOut, un32Text);
        }
        vLe16(sOut, rR.un16Attributes);
        // The fields above fill 54 bytes (36 up to the end time, 16 of text numbers, 2 of
        // attributes); these ten zeros complete the 64 announced in the header.
        sOut.insert(sOut.end(), 10, 0); // 54-63
        // The count is a single byte, so a record can describe at most 255 topics.
        sOut.push_back(static_cast<uint8_t>(rR.sTopics.size()));
        for (uint16_t un16Topic : rR.sTopics)
        {
            vLe16(sOut, un16Topic);
        }
    }
    return sOut;
}

bool bWriteFile(const std::string& rPath, const Bytes& rBytes)
{
    std::ofstream sOut(rPath, std::ios::binary | std::ios::trunc);
    sOut.write(reinterpret_cast<const char*>(rBytes.data()), static_cast<std::streamsize>(rBytes.size()));
    return static_cast<bool>(sOut);
}

Bytes sReadFile(const std::string& rPath)
{
    // A file that cannot be opened yields no characters, so the result is empty, just as for an
    // empty file.
    std::ifstream sIn(rPath, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(sIn), std::istreambuf_iterator<char>());
}

} // namespace epg_test
