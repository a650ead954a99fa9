// Fuzz target: a fragment's stored decode record reloaded from arbitrary bytes. The input picks
// the code type and the fragment shape, then fills "dec_st.dat", "dec_st.tmp", "cdec_cfg.dat",
// "src_list.dat", "chk_list.dat" and the two block buffers (whole or cut). Every input gives a
// status; a record that loads keeps its counters inside the budget, can be written back and
// loaded again equal, and takes a new block; no memory stays allocated.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "data/rfd/rfd_collector.h"
#include "data/rfd/rfd_decode_state.h"
#include "fuzz_support.h"
#include "osal/test_task_support.h"

namespace
{

std::string gsFragment;     // the fragment directory of the runs
uint32_t gun32Baseline = 0; // named blocks before any input

bool bSetUp()
{
    if (!kernel_test::bOsalStart())
    {
        return false;
    }
    char acTemplate[] = "/tmp/fuzz-rfd-reload-XXXXXX";
    const char* pacDir = mkdtemp(acTemplate);
    if (pacDir == nullptr)
    {
        return false;
    }
    gsFragment = pacDir;
    for (const char* pacSub : {"/collect", "/collect/bak", "/process", "/process/bak"})
    {
        if (mkdir((gsFragment + pacSub).c_str(), 0700) != 0)
        {
            return false;
        }
    }
    gun32Baseline = FUZZ_un32NamedBlocks();
    return true;
}

// Writes the next tBytes of the input (fewer when it runs out) to a file of the fragment.
void vWritePart(const char* pacName, const uint8_t*& pun8At, const uint8_t* pun8End, size_t tBytes)
{
    const size_t tTake = std::min<size_t>(tBytes, static_cast<size_t>(pun8End - pun8At));
    FILE* psFile = std::fopen((gsFragment + "/" + pacName).c_str(), "wb");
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
    if (tSize < 8)
    {
        return 0;
    }
    RFD_FILE_PROCESS_INFO_STRUCT sInfo{};
    sInfo.un16FileId = 1;
    sInfo.un32CodeType = pun8Data[0] % 3;
    sInfo.un16BlkLen = static_cast<uint16_t>(4 + pun8Data[1] % 29);
    sInfo.un32FileSize =
        1 + (static_cast<uint32_t>(pun8Data[2]) | (static_cast<uint32_t>(pun8Data[3]) << 8)) % 2048;
    sInfo.un32State = 1;
    const size_t tSrcBlks = pun8Data[4];
    const size_t tChkBlks = pun8Data[5];
    const size_t tChkList = static_cast<size_t>(pun8Data[6]) * 4;
    const bool bOwnConfig = (pun8Data[7] & 1) != 0;
    const uint8_t* pun8At = pun8Data + 8;
    const uint8_t* pun8End = pun8Data + tSize;
    if (RFDR_CreateFragmentDecodeState(&sInfo) != RFD_STATUS_OK)
    {
        return 0;
    }
    // Half of the inputs keep the configuration the record would write, so the counters are reached.
    const RFDR_DECODER_CONFIG_STRUCT sConfig = sInfo.psDecode->sConfig;
    FUZZ_CHECK(RFDR_WriteFragmentDecodeState(gsFragment.c_str(), &sInfo) == RFD_STATUS_OK);
    vWritePart("collect/dec_st.dat", pun8At, pun8End, RFDR_DECODE_STATE_BYTES);
    vWritePart("process/dec_st.tmp", pun8At, pun8End, RFDR_DECODE_STATE_BYTES);
    if (bOwnConfig)
    {
        vWritePart("process/cdec_cfg.dat", pun8At, pun8End, RFDR_DECODER_CONFIG_BYTES);
    }
    vWritePart("collect/src_list.dat", pun8At, pun8End, RFDR_SOURCE_LIST_BYTES);
    vWritePart("collect/chk_list.dat", pun8At, pun8End, tChkList);
    vWritePart("collect/src_blks.dat", pun8At, pun8End, tSrcBlks);
    vWritePart("collect/chk_blks.dat", pun8At, pun8End, tChkBlks);

    if (RFDR_ReadFragmentDecodeState(gsFragment.c_str(), &sInfo) == RFD_STATUS_OK)
    {
        const RFDR_FRAGMENT_DECODE_STRUCT* psDecode = sInfo.psDecode;
        const RFDR_DECODE_STATE_STRUCT& rsState = psDecode->sCollectState;
        const int iBudget = psDecode->sConfig.un16NumSrcBlks + psDecode->un16MaxExtraCheckBlocks;
        FUZZ_CHECK(std::memcmp(&psDecode->sConfig, &sConfig, sizeof sConfig) == 0);
        FUZZ_CHECK(rsState.nSrcBlksCollectedTotal + rsState.nChkBlksCollectedTotal <= iBudget);
        FUZZ_CHECK(rsState.nChkBlksEliminated <= rsState.nChkBlksCollectedTotal);
        FUZZ_CHECK(rsState.nextPivotNo < psDecode->sConfig.un16NumSrcBlks);
        (void)RFDR_IsReadyForDecode(psDecode);
        const RFDR_FRAGMENT_DECODE_STRUCT sLoaded = *psDecode;
        FUZZ_CHECK(RFDR_WriteFragmentDecodeState(gsFragment.c_str(), &sInfo) == RFD_STATUS_OK);
        FUZZ_CHECK(RFDR_ReadFragmentDecodeState(gsFragment.c_str(), &sInfo) == RFD_STATUS_OK);
        FUZZ_CHECK(
            std::memcmp(&sLoaded.sCollectState, &psDecode->sCollectState, sizeof sLoaded.sCollectState) == 0);
        FUZZ_CHECK(std::memcmp(sLoaded.aun8SourceList, psDecode->aun8SourceList, RFDR_SOURCE_LIST_BYTES) ==
                   0);
        RFD_BLOCK_MSG_STRUCT sBlock{};
        sBlock.un32BlockType = pun8Data[0] >> 7;
        sBlock.un32BlockIndex = pun8Data[1];
        sBlock.un16PayloadLen = sInfo.un16BlkLen;
        BOOLEAN bUpdated = FALSE;
        (void)RFDR_CollectBlock(gsFragment.c_str(), &sInfo, &sBlock, &bUpdated, nullptr);
        FUZZ_CHECK(RFDR_ReadFragmentDecodeState(gsFragment.c_str(), &sInfo) == RFD_STATUS_OK);
    }
    RFDR_FreeFragmentDecodeState(&sInfo);
    FUZZ_CHECK(FUZZ_un32NamedBlocks() <= gun32Baseline);
    return 0;
}
