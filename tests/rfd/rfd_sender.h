// Test helper: the broadcaster's side of a file set. Cuts a content (or its gzip) into fragments,
// computes their CRCs with zlib, and builds the metadata and block messages of one receiver
// client bit by bit from their layouts with the independent bit writer; check blocks come from
// the block code's definition (rfd_codec_support.h).
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <zlib.h>

#include "bit_writer.h"
#include "data/rfd/rfd_message.h"
#include "rfd_codec_support.h"

namespace rfd_test
{

// gzip of the bytes (zlib's deflate with the gzip wrapper).
inline Bytes vGzip(const Bytes& vIn)
{
    z_stream sZ{};
    Bytes vOut(compressBound(static_cast<uLong>(vIn.size())) + 64);
    deflateInit2(&sZ, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    sZ.next_in = const_cast<Bytef*>(vIn.data());
    sZ.avail_in = static_cast<uInt>(vIn.size());
    sZ.next_out = vOut.data();
    sZ.avail_out = static_cast<uInt>(vOut.size());
    deflate(&sZ, Z_FINISH);
    vOut.resize(sZ.total_out);
    deflateEnd(&sZ);
    return vOut;
}

inline Bytes vRandomBytes(size_t tSize, uint32_t un32Seed)
{
    std::mt19937 sGen(un32Seed);
    Bytes vOut(tSize);
    for (auto& un8 : vOut)
    {
        un8 = static_cast<uint8_t>(sGen() % 23 + 'a'); // compressible enough for gzip to matter
    }
    return vOut;
}

// One fragment as sent: its FileId and the code's view of its bytes.
struct SentFragment
{
    uint16_t un16FileId;
    Fragment sCode; // code type, BlkLen, bytes
};

// A file set of one client.
struct FileSet
{
    uint32_t un32Client = 0;                                 // receiver client index
    uint32_t un32CodeType = 0;                               // 0..2
    uint32_t un32CompType = 0;                               // 0 none, 1 gzip
    uint32_t un32LifeTime = 100;                             // 14 bits
    uint32_t un32BlkCarousel = 5;                            // fits the carousel width, not the metadata's
    std::vector<uint8_t> vName = {7, 31, 22, 23, 22, 19, 0}; // 5-bit codes ("U0102")
    Bytes vContent;                                          // what "decomp.dat" must hold
    Bytes vJoined;                                           // the joined fragments (gzip of it for type 1)
    std::vector<SentFragment> vFragments;                    // in fragment order
    std::vector<uint32_t> vCrcOverride;                      // a CRC per fragment to announce instead
    Bytes vExt; // extension bytes (the DMI is their first 10 bits)

    // Cuts the content (gzip first for compression type 1) into fragments of the given sizes and
    // block lengths (the last size takes the rest).
    static FileSet sMake(uint32_t un32Client, uint32_t un32CodeType, uint32_t un32CompType,
                         const Bytes& vContent, const std::vector<uint32_t>& vBlkLens,
                         uint16_t un16FirstId = 1)
    {
        FileSet sSet;
        sSet.un32Client = un32Client;
        sSet.un32CodeType = un32CodeType;
        sSet.un32CompType = un32CompType;
        sSet.vContent = vContent;
        sSet.vJoined = un32CompType == 1 ? vGzip(vContent) : vContent;
        const size_t tParts = vBlkLens.size();
        const size_t tEach = (sSet.vJoined.size() + tParts - 1) / tParts;
        for (size_t i = 0; i < tParts; ++i)
        {
            const size_t tStart = i * tEach;
            const size_t tEnd = std::min(sSet.vJoined.size(), tStart + tEach);
            Fragment sCode{un32CodeType, vBlkLens[i],
                           Bytes(sSet.vJoined.begin() + static_cast<std::ptrdiff_t>(tStart),
                                 sSet.vJoined.begin() + static_cast<std::ptrdiff_t>(tEnd))};
            sSet.vFragments.push_back({static_cast<uint16_t>(un16FirstId + i), sCode});
        }
        return sSet;
    }
    const RFD_MESSAGE_CONFIG_STRUCT& rsConfig() const { return RFD_CLIENT_CONFIGS[un32Client].sConfig; }
    uint32_t un32Crc(size_t i) const
    {
        if (i < vCrcOverride.size())
        {
            return vCrcOverride[i];
        }
        const Bytes& v = vFragments[i].sCode.vContent;
        return static_cast<uint32_t>(crc32(0L, v.data(), static_cast<uInt>(v.size())));
    }
    Bytes vMetadata() const
    {
        const RFD_MESSAGE_CONFIG_STRUCT& rs = rsConfig();
        BitWriter sWriter;
        sWriter.put(4, rs.un8Version).put(rs.un8CarouselIdBits, rs.un8MetadataCarouselId);
        for (const uint8_t un8Code : vName)
        {
            sWriter.put(5, un8Code);
        }
        sWriter.put(32, vJoined.size())
            .put(rs.un8BlkCarouselBits, un32BlkCarousel)
            .put(3, un32CodeType)
            .put(3, un32CompType)
            .put(14, un32LifeTime)
            .put(4, vFragments.size() - 1);
        for (size_t i = 0; i < vFragments.size(); ++i)
        {
            const SentFragment& rsF = vFragments[i];
            sWriter.put(16, rsF.un16FileId)
                .put(14, rsF.sCode.un32BlkLen)
                .put(24, rsF.sCode.vContent.size())
                .put(32, un32Crc(i));
        }
        sWriter.put(1, vExt.empty() ? 0 : 1);
        if (!vExt.empty())
        {
            sWriter.put(7, vExt.size() - 1).bytes(vExt);
        }
        sWriter.padToByte();
        return sWriter.crc().bytes();
    }
    // A block message: type 0 with an index, 1 without id, 2 and 3 with a 20-bit id.
    Bytes vBlockMessage(uint16_t un16FileId, uint32_t un32Type, uint32_t un32Id, const Bytes& vPayload,
                        uint32_t un32Carousel) const
    {
        const RFD_MESSAGE_CONFIG_STRUCT& rs = rsConfig();
        BitWriter sWriter;
        sWriter.put(4, rs.un8Version)
            .put(rs.un8CarouselIdBits, un32Carousel)
            .put(16, un16FileId)
            .put(3, un32Type);
        if (un32Type == 0)
        {
            sWriter.put(13, un32Id);
        }
        else if (un32Type >= 2)
        {
            sWriter.put(20, un32Id);
        }
        sWriter.padToByte().put(8, 0).bytes(vPayload);
        return sWriter.crc().bytes();
    }
    // Source block i of fragment f as sent (the last one short).
    Bytes vSource(size_t f, uint32_t i) const
    {
        const Fragment& rsCode = vFragments[f].sCode;
        const size_t tStart = static_cast<size_t>(i) * rsCode.un32BlkLen;
        const size_t tEnd = std::min(rsCode.vContent.size(), tStart + rsCode.un32BlkLen);
        const Bytes vPayload(rsCode.vContent.begin() + static_cast<std::ptrdiff_t>(tStart),
                             rsCode.vContent.begin() + static_cast<std::ptrdiff_t>(tEnd));
        return vBlockMessage(vFragments[f].un16FileId, 0, i, vPayload, un32BlkCarousel);
    }
    // Check block id of fragment f (type 1 for code type 0, else type 2).
    Bytes vCheck(const SequenceTables& sTables, size_t f, uint32_t un32Id) const
    {
        const Block sBlock = vFragments[f].sCode.sCheck(sTables, un32CodeType == 0 ? 0 : un32Id);
        return vBlockMessage(vFragments[f].un16FileId, un32CodeType == 0 ? 1 : 2,
                             un32CodeType == 0 ? 0 : un32Id, sBlock.vPayload, un32BlkCarousel);
    }
};

} // namespace rfd_test
