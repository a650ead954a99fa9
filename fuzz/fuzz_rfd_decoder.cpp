// Fuzz target: a kept decoder system loaded from arbitrary bytes. The input picks the code type,
// the fragment shape and the kept row count, then fills equ_info.dat, coef_mat.dat and
// blk_mat.dat (whole or cut), and one new source block runs through the decoder. Every input
// gives a status; nothing reads or writes out of bounds, no memory stays allocated, and a failed
// run leaves no dec_out.dat.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "data/rfd/rfd_decoder.h"
#include "data/rfd/rfd_sequence.h"
#include "fuzz_support.h"
#include "osal/test_task_support.h"

namespace
{

std::string gsDir;          // the process directory of the runs
uint32_t gun32Baseline = 0; // named blocks before any input
std::vector<uint8_t> gvGf2; // generated sequence tables
std::vector<uint8_t> gvGf4;

bool bSetUp()
{
    if (!kernel_test::bOsalStart())
    {
        return false;
    }
    char acTemplate[] = "/tmp/fuzz-rfd-decoder-XXXXXX";
    const char* pacDir = mkdtemp(acTemplate);
    if (pacDir == nullptr)
    {
        return false;
    }
    gsDir = pacDir;
    gvGf2.assign(RFDR_GF2_SEQUENCE_BYTES, 0x5A);
    gvGf4.assign(RFDR_GF4_SEQUENCE_BYTES, 0xC3);
    for (size_t i = 0; i < RFDR_SEQUENCE_HEAD_BYTES; ++i)
    {
        gvGf2[i] = RFDR_GF2_SEQUENCE_HEAD[i];
        gvGf4[i] = RFDR_GF4_SEQUENCE_HEAD[i];
    }
    (void)RFDR_SetSequenceTable(RFDR_SEQUENCE_GF2, gvGf2.data(), gvGf2.size());
    (void)RFDR_SetSequenceTable(RFDR_SEQUENCE_GF4, gvGf4.data(), gvGf4.size());
    gun32Baseline = FUZZ_un32NamedBlocks();
    return true;
}

// Writes the next tBytes of the input (fewer when it runs out) to a file of the directory.
void vWritePart(const char* pacName, const uint8_t*& pun8At, const uint8_t* pun8End, size_t tBytes)
{
    const size_t tTake = std::min<size_t>(tBytes, static_cast<size_t>(pun8End - pun8At));
    FILE* psFile = std::fopen((gsDir + "/" + pacName).c_str(), "wb");
    FUZZ_CHECK(psFile != nullptr);
    FUZZ_CHECK(std::fwrite(pun8At, 1, tTake, psFile) == tTake);
    std::fclose(psFile);
    pun8At += tTake;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pun8Data, size_t tSize)
{
    static const bool bReady = bSetUp();
    FUZZ_CHECK(bReady);
    if (tSize < 6)
    {
        return 0;
    }
    const uint32_t un32CodeType = pun8Data[0] % 3;
    const uint32_t un32BlkLen = 1 + pun8Data[1] % 24;
    const uint32_t un32K = 1 + pun8Data[2] % 40;
    const uint32_t un32Kept = pun8Data[3] % (un32K + 2);
    const uint32_t un32NextPivot = pun8Data[4] % (un32K + 2);
    const bool bGf4 = un32CodeType == 2;
    const size_t tWords = bGf4 ? (2 * un32K + 31) / 32 : (un32K + 31) / 32;
    const size_t tRowBytes = (un32BlkLen + 3) / 4 * 4;
    const uint8_t* pun8At = pun8Data + 6;
    const uint8_t* pun8End = pun8Data + tSize;
    // Sizes as the state expects, one byte fewer when the fifth byte says so.
    const size_t tCut = pun8Data[5] & 1;
    vWritePart("equ_info.dat", pun8At, pun8End, (un32Kept + un32K) * 2 - tCut);
    vWritePart("coef_mat.dat", pun8At, pun8End, un32Kept * tWords * 4);
    vWritePart("blk_mat.dat", pun8At, pun8End, un32Kept * tRowBytes);
    // One new source block.
    std::vector<uint8_t> vSource(2 + un32BlkLen, 0x11);
    vSource[0] = static_cast<uint8_t>(pun8Data[5] >> 1) % un32K;
    FILE* psSource = std::fopen((gsDir + "/src_blks.tmp").c_str(), "wb");
    FUZZ_CHECK(psSource != nullptr);
    FUZZ_CHECK(std::fwrite(vSource.data(), 1, vSource.size(), psSource) == vSource.size());
    std::fclose(psSource);

    RFDR_DECODER_CONFIG_STRUCT sConfig = {};
    sConfig.un16BlkLen = static_cast<uint16_t>(un32BlkLen);
    sConfig.un32FileSize = un32K * un32BlkLen;
    sConfig.un16NumSrcBlks = static_cast<uint16_t>(un32K);
    RFDR_DECODE_STATE_STRUCT sState = {};
    sState.nSrcBlksInBuf = 1;
    sState.nTransformRows = static_cast<uint16_t>(un32Kept);
    sState.nextPivotNo = static_cast<uint16_t>(un32NextPivot);
    const RFD_STATUS eStatus =
        bGf4 ? RFDR_XccDecodeGf4(gsDir.c_str(), RFDR_DECODE_FILE_NAMES, &sConfig, &sState,
                                 RFDR_XccSourceRowType2, RFDR_XccCheckRowType2, RFDR_MAX_CHECK_ID_SEQUENCE,
                                 RFDR_EXTRA_EQUATIONS_SEQUENCE, nullptr, 2048 + (pun8Data[5] % 8) * 512)
             : RFDR_XccDecodeGf2(gsDir.c_str(), RFDR_DECODE_FILE_NAMES, &sConfig, &sState,
                                 un32CodeType == 0 ? RFDR_XccSourceRowType0 : RFDR_XccSourceRowType1,
                                 un32CodeType == 0 ? RFDR_XccCheckRowType0 : RFDR_XccCheckRowType1,
                                 un32CodeType == 0 ? 0 : RFDR_MAX_CHECK_ID_SEQUENCE,
                                 un32CodeType == 0 ? 2 : RFDR_EXTRA_EQUATIONS_SEQUENCE, nullptr,
                                 2048 + (pun8Data[5] % 8) * 512);
    if (eStatus == RFD_STATUS_OK)
    {
        FUZZ_CHECK(sState.nextPivotNo <= un32K);
        FUZZ_CHECK(sState.nTransformRows <= un32Kept + 1);
    }
    else
    {
        FUZZ_CHECK(access((gsDir + "/dec_out.dat").c_str(), F_OK) != 0);
    }
    for (const char* pacName : RFDR_DECODE_FILE_NAMES)
    {
        (void)unlink((gsDir + "/" + pacName).c_str());
    }
    FUZZ_CHECK(FUZZ_un32NamedBlocks() <= gun32Baseline);
    return 0;
}
