// Units of the channel-art and album-art streams, written from the broadcast layouts.
#include "dataservices/support/art_units.h"

namespace ds_kit
{

// Builds complete channel-art and album-art units. ChannelUnit and AlbumUnit write a short header,
// let a callback append the body, pad to a whole byte and then add the CRC, so the padding is
// covered by it; the other builders supply only bodies. The callbacks run before the builder
// returns, so they can capture its arguments by reference.
Bytes ChannelUnit(const std::function<void(BitWriter&)>& fBody, uint32_t un32Version, uint32_t un32Reserved)
{
    BitWriter w;
    w.put(un32Version, 4).put(un32Reserved, 3).put(0, 1);
    fBody(w);
    w.align();
    return ds_kit::WithCrc(w.bytes());
}

// A table message: type, version, count, extension length E (bytes of 0xEE after each entry),
// trailer bytes, entries.
Bytes Table(uint8_t un8Type, uint8_t un8Version, const std::vector<ENTRY>& aEntries, uint8_t un8E,
            const Bytes& aTrailer)
{
    // Category entries name one id and take 3 bytes; the others name a second and take 5. The
    // extension bytes come on top.
    const bool bCategory = (un8Type == 1) || (un8Type == 101);
    return ChannelUnit(
        [&](BitWriter& w)
        {
            w.put(un8Type, 8).put(un8Version, 8).put(aEntries.size(), 8).put(un8E, 8).put(aTrailer.size(), 8);
            w.putBytes(aTrailer);
            for (const ENTRY& e : aEntries)
            {
                w.put(e.un8Source, 8).put(e.un8IdA, 8).put(e.bFA, 1).put(e.un8MajA, 7);
                if (!bCategory)
                {
                    w.put(e.un8IdB, 8).put(e.bFB, 1).put(e.un8MajB, 7);
                }
                // The parentheses matter: they make un8E bytes of 0xEE, where braces would make a
                // two-byte list.
                w.putBytes(Bytes(un8E, 0xEE));
            }
        });
}

// An image attribute message of type 9 or 119.
Bytes ImageUnit(uint8_t un8Type, uint8_t un8IdByte, uint8_t un8Option, bool bSecondary, const Bytes& aPrimary,
                const Bytes& aSecondary, const Bytes& aTrailer, int iLengthDelta)
{
    return ChannelUnit(
        [&](BitWriter& w)
        {
            w.put(un8Type, 8).put(un8IdByte, 8).put(0, 1).put(5, 7).put(2, 8).put(un8Option, 8);
            w.put(0x11, 8).put(0x22, 8).put(0x33, 8).put(0, 1).put(bSecondary ? 1 : 0, 1).put(0, 6);
            w.put(aTrailer.size(), 8).putBytes(aTrailer);
            // iLengthDelta changes only the written length, not the data: 100 bytes with -1
            // announce 99. The size is made an int first so that a negative delta works.
            w.put(static_cast<uint32_t>(static_cast<int>(aPrimary.size()) + iLengthDelta), 16)
                .putBytes(aPrimary);
            if (bSecondary)
            {
                w.put(aSecondary.size(), 16).putBytes(aSecondary);
            }
        });
}

// An album unit: version 1 and the 3-bit message type, then the body and the CRC.
Bytes AlbumUnit(uint32_t un32Type, const std::function<void(BitWriter&)>& fBody)
{
    BitWriter w;
    w.put(1, 4).put(un32Type, 3);
    fBody(w);
    w.align();
    return ds_kit::WithCrc(w.bytes());
}

Bytes AlbumImage(const SEGMENT& s)
{
    // The slot goes out as the 3-bit message type, so it ranges from 0 to 7.
    return AlbumUnit(s.un32Slot,
                     [&](BitWriter& w)
                     {
                         w.put(4, 4).put(0, 3).put(s.un16ImageId, 10).put(s.un8Version, 8);
                         w.put(s.pacText != nullptr ? 1 : 0, 1);
                         if (s.pacText != nullptr)
                         {
                             ds_kit::PutBaudot(w, s.pacText, true);
                         }
                         w.put(s.iLField >= 0 ? 1 : 0, 1);
                         if (s.iLField >= 0)
                         {
                             // The length is stored minus one: 0 is followed by one byte, 2 by
                             // three.
                             w.put(static_cast<uint32_t>(s.iLField), 8).putBytes(Bytes(s.iLField + 1, 0xAB));
                         }
                         // Segment 1 of 3 writes 1, 15, 2, 1. A count of 1 with a nonzero index is
                         // written too, so a test can build an index beyond the count.
                         const bool bSegmented = (s.un32Count != 1) || (s.un32Index != 0);
                         w.put(bSegmented ? 1 : 0, 1);
                         if (bSegmented)
                         {
                             w.put(15, 4).put(s.un32Count - 1, 16).put(s.un32Index, 16);
                         }
                         // The data starts on a byte boundary: without optional fields the header
                         // takes 35 bits, so it begins at byte 5.
                         w.align().putBytes(s.aData);
                     });
}

Bytes AlbumContentImage(uint16_t un16ServiceId, uint32_t un32ContentId, const Bytes& aData, uint32_t un32Slot)
{
    return AlbumUnit(un32Slot,
                     [&](BitWriter& w)
                     {
                         // Unlike AlbumImage, this writes a 32-bit content id and no version; with
                         // the flags the header is 59 bits, so the data begins at byte 8.
                         w.put(0, 4).put(0, 3).put(un16ServiceId, 10).put(un32ContentId, 32);
                         w.put(0, 3).align().putBytes(aData); // no caption, no skipped field, one segment
                     });
}

} // namespace ds_kit
