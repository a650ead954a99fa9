// Units of the channel-art and album-art streams for the art tests, built from the broadcast
// layouts: channel-art units (association tables, image attribute messages) and album-art units
// (association lists, image segments), each with its CRC.
#pragma once

#include <cstdint>
#include <functional>

#include "dataservices/support/broadcast.h"

namespace ds_kit
{

// A channel-art unit: version 1, 3 reserved bits, the flag bit, then the body and the CRC.
Bytes ChannelUnit(const std::function<void(BitWriter&)>& fBody, uint32_t un32Version = 1,
                  uint32_t un32Reserved = 0);

// One entry of an association table.
struct ENTRY
{
    uint8_t un8Source;            // source byte
    uint8_t un8IdA, bFA, un8MajA; // image A (or the category image)
    uint8_t un8IdB, bFB, un8MajB; // image B (channel tables)
};

// A table message: type, version, count, extension length E (bytes of 0xEE after each entry),
// trailer bytes, entries.
Bytes Table(uint8_t un8Type, uint8_t un8Version, const std::vector<ENTRY>& aEntries, uint8_t un8E = 0,
            const Bytes& aTrailer = {});

// An image attribute message of type 9 or 119 (major version 5, minor 2, colour 0x112233).
Bytes ImageUnit(uint8_t un8Type, uint8_t un8IdByte, uint8_t un8Option, bool bSecondary, const Bytes& aPrimary,
                const Bytes& aSecondary = {}, const Bytes& aTrailer = {}, int iLengthDelta = 0);

// An album unit: version 1 and the 3-bit message type, then the body and the CRC.
Bytes AlbumUnit(uint32_t un32Type, const std::function<void(BitWriter&)>& fBody);

// One segment of a stored album image (content kind 4).
struct SEGMENT
{
    uint16_t un16ImageId = 517;    // image id
    uint8_t un8Version = 3;        // image version
    uint32_t un32Count = 1;        // segments of the image
    uint32_t un32Index = 0;        // this segment
    int iLField = -1;              // L of the skipped field, -1 for none
    const char* pacText = nullptr; // caption text, or none
    Bytes aData;                   // image bytes
    uint32_t un32Slot = 1;         // message type (1: slot A, 0: slot B)
};

// The album unit of a stored image's segment.
Bytes AlbumImage(const SEGMENT& s);

// The album unit of the whole image of the content on air (content kind 0) of a service id.
Bytes AlbumContentImage(uint16_t un16ServiceId, uint32_t un32ContentId, const Bytes& aData,
                        uint32_t un32Slot = 1);

} // namespace ds_kit
