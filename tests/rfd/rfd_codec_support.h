// Test helper: the sender side of the block code and an in-memory reference eliminator, written
// from the code's definition alone (never with the decoder's own functions), plus a small driver
// that lays out a process directory the way the processor does and runs one decode.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "data/rfd/rfd_decoder.h"
#include "data/rfd/rfd_sequence.h"

namespace rfd_test
{

using Bytes = std::vector<uint8_t>;

// Generated sequence tables with the known leading bytes, installed for the decoder.
struct SequenceTables
{
    Bytes vGf2; // GF(2) table
    Bytes vGf4; // GF(4) table

    SequenceTables() : vGf2(RFDR_GF2_SEQUENCE_BYTES), vGf4(RFDR_GF4_SEQUENCE_BYTES)
    {
        std::mt19937 sGen(20260101u);
        for (auto& un8Byte : vGf2)
        {
            un8Byte = static_cast<uint8_t>(sGen());
        }
        for (auto& un8Byte : vGf4)
        {
            un8Byte = static_cast<uint8_t>(sGen());
        }
        std::memcpy(vGf2.data(), RFDR_GF2_SEQUENCE_HEAD, RFDR_SEQUENCE_HEAD_BYTES);
        std::memcpy(vGf4.data(), RFDR_GF4_SEQUENCE_HEAD, RFDR_SEQUENCE_HEAD_BYTES);
        (void)RFDR_SetSequenceTable(RFDR_SEQUENCE_GF2, vGf2.data(), vGf2.size());
        (void)RFDR_SetSequenceTable(RFDR_SEQUENCE_GF4, vGf4.data(), vGf4.size());
    }
    ~SequenceTables()
    {
        (void)RFDR_SetSequenceTable(RFDR_SEQUENCE_GF2, nullptr, 0);
        (void)RFDR_SetSequenceTable(RFDR_SEQUENCE_GF4, nullptr, 0);
    }
    SequenceTables(const SequenceTables&) = delete;
    SequenceTables& operator=(const SequenceTables&) = delete;

    uint8_t un8Bit(uint32_t n) const { return (vGf2[n >> 3] >> (7 - (n & 7))) & 1; }
    uint8_t un8Symbol(uint32_t n) const { return (vGf4[n >> 2] >> (6 - 2 * (n & 3))) & 3; }
};

// GF(4) from its definition: x^2 = x + 1.
inline uint8_t un8Mul(uint8_t a, uint8_t b)
{
    uint8_t un8Out = 0;
    uint8_t un8A = a;
    for (int i = 0; i < 2; ++i)
    {
        if ((b >> i) & 1)
        {
            un8Out ^= un8A;
        }
        un8A = static_cast<uint8_t>(un8A << 1);
        if (un8A & 4)
        {
            un8A ^= 0x7; // x^2 -> x + 1
        }
    }
    return un8Out & 3;
}

inline uint8_t un8Inv(uint8_t a)
{
    for (uint8_t b = 1; b < 4; ++b)
    {
        if (un8Mul(a, b) == 1)
        {
            return b;
        }
    }
    return 0;
}

// Multiplies every 2-bit symbol of a byte.
inline uint8_t un8MulByte(uint8_t un8Byte, uint8_t un8Factor)
{
    uint8_t un8Out = 0;
    for (int s = 0; s < 8; s += 2)
    {
        un8Out |= static_cast<uint8_t>(un8Mul((un8Byte >> s) & 3, un8Factor) << s);
    }
    return un8Out;
}

// A block as the sender sends it: its kind, index or id, payload of L bytes (zero-padded).
struct Block
{
    bool bSource;    // a source block (else a check block)
    uint32_t un32Id; // source index or check id
    Bytes vPayload;  // L bytes
};

// The coefficients of a block over K columns (0..3).
inline std::vector<uint8_t> vCoefficients(const SequenceTables& sTables, uint32_t un32CodeType,
                                          const Block& sBlock, uint32_t un32K)
{
    std::vector<uint8_t> vOut(un32K, 0);
    for (uint32_t j = 0; j < un32K; ++j)
    {
        if (sBlock.bSource)
        {
            vOut[j] = j == sBlock.un32Id ? 1 : 0;
        }
        else if (un32CodeType == 0)
        {
            vOut[j] = 1;
        }
        else if (un32CodeType == 1)
        {
            vOut[j] = sTables.un8Bit(sBlock.un32Id + j);
        }
        else
        {
            vOut[j] = sTables.un8Symbol(sBlock.un32Id + j);
        }
    }
    return vOut;
}

// A fragment cut into K source blocks of L bytes (the last zero-padded).
struct Fragment
{
    uint32_t un32CodeType; // 0, 1 or 2
    uint32_t un32BlkLen;   // L
    Bytes vContent;        // the fragment's bytes
    uint32_t un32K() const { return static_cast<uint32_t>((vContent.size() + un32BlkLen - 1) / un32BlkLen); }
    Bytes vPadded(uint32_t i) const
    {
        Bytes vOut(un32BlkLen, 0);
        const size_t tStart = static_cast<size_t>(i) * un32BlkLen;
        const size_t tEnd = std::min(vContent.size(), tStart + un32BlkLen);
        std::copy(vContent.begin() + static_cast<std::ptrdiff_t>(tStart),
                  vContent.begin() + static_cast<std::ptrdiff_t>(tEnd), vOut.begin());
        return vOut;
    }
    Block sSource(uint32_t i) const { return Block{true, i, vPadded(i)}; }
    Block sCheck(const SequenceTables& sTables, uint32_t un32Id) const
    {
        Block sOut{false, un32Id, Bytes(un32BlkLen, 0)};
        const std::vector<uint8_t> vA = vCoefficients(sTables, un32CodeType, sOut, un32K());
        for (uint32_t j = 0; j < un32K(); ++j)
        {
            if (vA[j] == 0)
            {
                continue;
            }
            const Bytes vP = vPadded(j);
            for (uint32_t b = 0; b < un32BlkLen; ++b)
            {
                sOut.vPayload[b] ^= un32CodeType == 2 ? un8MulByte(vP[b], vA[j]) : vP[b];
            }
        }
        return sOut;
    }
};

// Reference eliminator: full Gauss-Jordan on the blocks, left to right.
struct Reference
{
    uint32_t un32Rank = 0;         // rank of the blocks
    uint32_t un32FirstGap = 0;     // first column without pivot (K when solved)
    std::vector<Bytes> avSolution; // source blocks when solved
};

inline Reference sEliminate(const SequenceTables& sTables, uint32_t un32CodeType, uint32_t un32K,
                            const std::vector<Block>& avBlocks)
{
    std::vector<std::vector<uint8_t>> avRows;
    std::vector<Bytes> avData;
    for (const Block& sBlock : avBlocks)
    {
        avRows.push_back(vCoefficients(sTables, un32CodeType, sBlock, un32K));
        avData.push_back(sBlock.vPayload);
    }
    const bool bGf4 = un32CodeType == 2;
    Reference sOut;
    sOut.un32FirstGap = un32K;
    std::vector<int> aiPivotOf(un32K, -1);
    size_t tNext = 0;
    for (uint32_t c = 0; c < un32K; ++c)
    {
        size_t tFound = tNext;
        while (tFound < avRows.size() && avRows[tFound][c] == 0)
        {
            ++tFound;
        }
        if (tFound == avRows.size())
        {
            sOut.un32FirstGap = std::min(sOut.un32FirstGap, c);
            continue;
        }
        std::swap(avRows[tFound], avRows[tNext]);
        std::swap(avData[tFound], avData[tNext]);
        const uint8_t un8Inverse = un8Inv(avRows[tNext][c]);
        for (auto& un8 : avRows[tNext])
        {
            un8 = bGf4 ? un8Mul(un8, un8Inverse) : un8;
        }
        for (auto& un8 : avData[tNext])
        {
            un8 = bGf4 ? un8MulByte(un8, un8Inverse) : un8;
        }
        for (size_t q = 0; q < avRows.size(); ++q)
        {
            const uint8_t v = avRows[q][c];
            if (q == tNext || v == 0)
            {
                continue;
            }
            for (uint32_t j = 0; j < un32K; ++j)
            {
                avRows[q][j] ^= bGf4 ? un8Mul(v, avRows[tNext][j]) : avRows[tNext][j];
            }
            for (size_t b = 0; b < avData[q].size(); ++b)
            {
                avData[q][b] ^= bGf4 ? un8MulByte(avData[tNext][b], v) : avData[tNext][b];
            }
        }
        aiPivotOf[c] = static_cast<int>(tNext);
        ++tNext;
    }
    sOut.un32Rank = static_cast<uint32_t>(tNext);
    if (sOut.un32Rank == un32K)
    {
        for (uint32_t c = 0; c < un32K; ++c)
        {
            sOut.avSolution.push_back(avData[static_cast<size_t>(aiPivotOf[c])]);
        }
    }
    return sOut;
}

// A process directory and the decoder's state for one fragment.
struct DecodeDir
{
    std::string sDir;                          // the process directory
    RFDR_DECODER_CONFIG_STRUCT sConfig{};      // the fragment's parameters
    RFDR_DECODE_STATE_STRUCT sState{};         // the process-side state
    size_t tBudget = RFDR_DECODE_BUDGET_BYTES; // memory of a pass

    DecodeDir(std::string sDirectory, const Fragment& sFragment) : sDir(std::move(sDirectory))
    {
        std::filesystem::create_directories(sDir);
        sConfig.un16BlkLen = static_cast<uint16_t>(sFragment.un32BlkLen);
        sConfig.un32FileSize = static_cast<uint32_t>(sFragment.vContent.size());
        sConfig.un16NumSrcBlks = static_cast<uint16_t>(sFragment.un32K());
    }
    std::string sPath(const char* pacName) const { return sDir + "/" + pacName; }
    Bytes vRead(const char* pacName) const
    {
        std::ifstream sIn(sPath(pacName), std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(sIn), std::istreambuf_iterator<char>());
    }
    bool bExists(const char* pacName) const { return std::filesystem::exists(sPath(pacName)); }
    // Writes the blocks as the processor moves them in, and sets the counts.
    void vPut(const std::vector<Block>& avBlocks)
    {
        std::ofstream sSrc(sPath("src_blks.tmp"), std::ios::binary | std::ios::trunc);
        std::ofstream sChk(sPath("chk_blks.tmp"), std::ios::binary | std::ios::trunc);
        sState.nSrcBlksInBuf = 0;
        sState.nChkBlksInBuf = 0;
        for (const Block& sBlock : avBlocks)
        {
            if (sBlock.bSource)
            {
                const char acIndex[2] = {static_cast<char>(sBlock.un32Id),
                                         static_cast<char>(sBlock.un32Id >> 8)};
                sSrc.write(acIndex, 2);
                sSrc.write(reinterpret_cast<const char*>(sBlock.vPayload.data()),
                           static_cast<std::streamsize>(sBlock.vPayload.size()));
                ++sState.nSrcBlksInBuf;
            }
            else
            {
                char acId[4];
                for (int i = 0; i < 4; ++i)
                {
                    acId[i] = static_cast<char>(sBlock.un32Id >> (8 * i));
                }
                sChk.write(acId, 4);
                sChk.write(reinterpret_cast<const char*>(sBlock.vPayload.data()),
                           static_cast<std::streamsize>(sBlock.vPayload.size()));
                ++sState.nChkBlksInBuf;
            }
        }
        sSrc.close();
        sChk.close();
        // The processor moves in only the files that have blocks.
        if (sState.nSrcBlksInBuf == 0)
        {
            std::filesystem::remove(sPath("src_blks.tmp"));
        }
        if (sState.nChkBlksInBuf == 0)
        {
            std::filesystem::remove(sPath("chk_blks.tmp"));
        }
    }
    RFD_STATUS eRun(uint32_t un32CodeType, uint8_t* pun8Exit = nullptr)
    {
        switch (un32CodeType)
        {
        case 0:
            return RFDR_XccDecodeGf2(sDir.c_str(), RFDR_DECODE_FILE_NAMES, &sConfig, &sState,
                                     RFDR_XccSourceRowType0, RFDR_XccCheckRowType0, 0, 0, pun8Exit, tBudget);
        case 1:
            return RFDR_XccDecodeGf2(sDir.c_str(), RFDR_DECODE_FILE_NAMES, &sConfig, &sState,
                                     RFDR_XccSourceRowType1, RFDR_XccCheckRowType1,
                                     RFDR_MAX_CHECK_ID_SEQUENCE, RFDR_EXTRA_EQUATIONS_SEQUENCE, pun8Exit,
                                     tBudget);
        default:
            return RFDR_XccDecodeGf4(sDir.c_str(), RFDR_DECODE_FILE_NAMES, &sConfig, &sState,
                                     RFDR_XccSourceRowType2, RFDR_XccCheckRowType2,
                                     RFDR_MAX_CHECK_ID_SEQUENCE, RFDR_EXTRA_EQUATIONS_SEQUENCE, pun8Exit,
                                     tBudget);
        }
    }
    // Puts the blocks in and runs.
    RFD_STATUS eFeed(uint32_t un32CodeType, const std::vector<Block>& avBlocks, uint8_t* pun8Exit = nullptr)
    {
        vPut(avBlocks);
        return eRun(un32CodeType, pun8Exit);
    }
};

} // namespace rfd_test
