// Test support: programme guide files built from their layouts (little-endian headers, grid
// records, text streams, the 64-byte event form of carried-over events).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "audio/support/epg_au_builder.h"

namespace epg_test
{

// A grid record: index, payload.
struct GridRecord
{
    uint32_t un32Index;
    Bytes sPayload;
};

void vLe16(Bytes& rOut, uint16_t un16Value);
void vLe32(Bytes& rOut, uint32_t un32Value);

// "epg_grid_N" bytes: header with the count given, then the records.
Bytes sGridFile(uint16_t un16Day, uint8_t un8Version, uint32_t un32Count,
                const std::vector<GridRecord>& rRecords);
// "epg_text_N" / "epg_cache_N" bytes: header, then the stream. The sizes are those given.
Bytes sTextFile(uint16_t un16Day, uint8_t un8Version, uint16_t un16Value, uint32_t un32Uncompressed,
                uint32_t un32Compressed, const Bytes& rStream);
// A cache file of the texts (a zlib stream of them with their NULs, true sizes in the header).
Bytes sCacheFileOf(uint16_t un16Day, uint8_t un8Version, const std::vector<std::string>& rTexts);

// One carried-over event of the midnight file, by field.
struct MidnightRecord
{
    uint32_t un32Segment, un32DescriptionSegment;
    int16_t n16ServiceId;
    uint32_t un32Series, un32Programme;
    uint16_t un16Flags;
    uint32_t un32Recording, un32Start, un32End;
    uint32_t aun32Texts[4];
    uint16_t un16Attributes;
    std::vector<uint16_t> sTopics;
};
// "epg_midnight" bytes: header (record size 64), then each 64-byte form, topic count, topic ids.
Bytes sMidnightFile(uint16_t un16Day, uint8_t un8Version, const std::vector<MidnightRecord>& rRecords);

// Writes / reads a whole file (false / empty when it cannot).
bool bWriteFile(const std::string& rPath, const Bytes& rBytes);
Bytes sReadFile(const std::string& rPath);

} // namespace epg_test
