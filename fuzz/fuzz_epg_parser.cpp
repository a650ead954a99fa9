// Fuzz target: arbitrary programme guide access units through the parser, most of them with a
// correct trailing CRC so that the bit readers see them, and every stored payload handed to
// the callbacks back through the replay. Results stay within the documented codes, every event
// record reaches the callback with arrays as long as their counts, and a destroyed parser leaves
// no memory and no pool block behind.
#include <cstddef>
#include <cstdint>
#include <vector>

#include <zlib.h>

#include "audio/epg/epg1_parser.h"
#include "fuzz_support.h"
#include "osal/osal_buffer.h"
#include "osal/test_task_support.h"

namespace
{

constexpr uint32_t BLOCK_BYTES = 256;
constexpr uint32_t BLOCKS = 64;

OSAL_BLOCK_POOL_OBJECT ghPool = nullptr;

bool bSetUp()
{
    return kernel_test::bOsalStart() &&
           OSAL_eBlockPoolCreate(&ghPool, "fuzz_epg", BLOCK_BYTES, BLOCKS, 0) == OSAL_SUCCESS;
}

// The manager's side: keeps the version word and the grid payloads to replay.
struct Manager
{
    uint32_t un32Word = 0;
    uint32_t un32Calls = 0;
    std::vector<std::vector<uint8_t>> sGrids;
};

Manager* p(void* pv)
{
    return static_cast<Manager*>(pv);
}

BOOLEAN bAdd(void* pv, const EPG1_EVENT_RECORD_STRUCT* ps)
{
    FUZZ_CHECK(ps->un32Kind <= EPG1_EVENT_GAP);
    FUZZ_CHECK((ps->un8AiringCount == 0) == (ps->pun32Airings == nullptr));
    FUZZ_CHECK((ps->un8TopicCount == 0) == (ps->pun16Topics == nullptr));
    volatile uint32_t un32Sum = 0;
    for (uint8_t un8I = 0; un8I < ps->un8AiringCount; ++un8I)
    {
        un32Sum = un32Sum + ps->pun32Airings[un8I];
    }
    for (uint8_t un8I = 0; un8I < ps->un8TopicCount; ++un8I)
    {
        un32Sum = un32Sum + ps->pun16Topics[un8I];
    }
    return (++p(pv)->un32Calls % 7) != 0 ? TRUE : FALSE;
}
BOOLEAN bSaveText(void* pv, const EPG1_AU_RECORD_STRUCT* ps)
{
    FUZZ_CHECK(ps->un32Kind == EPG1_AU_KIND_TEXT && ps->pun8Payload != nullptr && ps->un32Length > 0);
    return (++p(pv)->un32Calls % 5) != 0 ? TRUE : FALSE;
}
BOOLEAN bSaveGrid(void* pv, const EPG1_AU_RECORD_STRUCT* ps)
{
    FUZZ_CHECK(ps->un32Kind == EPG1_AU_KIND_GRID && ps->pun8Payload != nullptr && ps->un32Length > 0);
    p(pv)->sGrids.emplace_back(ps->pun8Payload, ps->pun8Payload + ps->un32Length);
    return TRUE;
}
void vSegment(void*, uint8_t un8Segment)
{
    FUZZ_CHECK(un8Segment < EPG_MAX_SEGMENTS);
}
void vText(void*, uint8_t un8Segment, uint16_t, uint32_t)
{
    FUZZ_CHECK(un8Segment < EPG_MAX_SEGMENTS);
}
void vGet(void* pv, uint32_t* pun32Word)
{
    *pun32Word = p(pv)->un32Word;
}
void vSet(void* pv, uint32_t un32Word)
{
    p(pv)->un32Word = un32Word;
}
void vNothing(void*) {}

BOOLEAN bAbortSometimes(void* pv)
{
    return (++p(pv)->un32Calls % 97) == 0 ? TRUE : FALSE;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pun8Data, size_t tSize)
{
    static const bool bReady = bSetUp();
    if (!bReady || tSize < 2)
    {
        return 0;
    }
    const uint32_t un32Blocks = FUZZ_un32NamedBlocks();
    Manager sManager;
    const EPG1_CALLBACKS_STRUCT sCallbacks = {&sManager, bAdd, bSaveText, bSaveGrid, vSegment, vText,
                                              vSegment,  vGet, vSet,      vNothing,  vNothing};
    // First byte: segment count and options.
    const uint8_t un8Segments = static_cast<uint8_t>((pun8Data[0] & 0x07) + 1);
    const uint32_t un32Options = (pun8Data[0] >> 3) & 0x07;
    EPG1_PARSER_OBJECT hParser = EPG1_hCreate(&sCallbacks, un8Segments, un32Options);
    FUZZ_CHECK(hParser != nullptr);
    size_t tAt = 1;
    while (tAt < tSize)
    {
        // A length byte: bit 7 keeps the bytes as they are, else a correct CRC is appended.
        const size_t tLength = pun8Data[tAt] & 0x7F;
        const bool bRaw = (pun8Data[tAt] & 0x80) != 0;
        ++tAt;
        const size_t tTake = tLength < tSize - tAt ? tLength : tSize - tAt;
        std::vector<uint8_t> sAu(pun8Data + tAt, pun8Data + tAt + tTake);
        tAt += tTake;
        if (!bRaw)
        {
            const auto un32Crc = static_cast<uint32_t>(crc32(0L, sAu.data(), static_cast<uInt>(sAu.size())));
            for (int iShift = 24; iShift >= 0; iShift -= 8)
            {
                sAu.push_back(static_cast<uint8_t>(un32Crc >> iShift));
            }
        }
        OSAL_BUFFER_OBJECT hAu = OSAL_hBufferAllocate(ghPool, FALSE, FALSE, 0);
        FUZZ_CHECK(hAu != nullptr);
        FUZZ_CHECK(OSAL_tBufferWriteTail(hAu, sAu.data(), sAu.size(), FALSE) == sAu.size());
        const EPG1_RESULT_ENUM eResult = EPG1_eProcessAu(hParser, hAu, bAbortSometimes, &sManager);
        FUZZ_CHECK(eResult <= EPG1_RESULT_ABORTED);
        FUZZ_CHECK(OSAL_eBufferFree(hAu) == OSAL_SUCCESS);
    }
    // The stored grid payloads and the raw input go back through the replay.
    std::vector<std::vector<uint8_t>> sGrids = sManager.sGrids;
    sGrids.emplace_back(pun8Data + 1, pun8Data + tSize);
    for (const std::vector<uint8_t>& rGrid : sGrids)
    {
        const EPG1_AU_RECORD_STRUCT sAu = {EPG1_AU_KIND_GRID, 0, 0, rGrid.data(),
                                           static_cast<uint32_t>(rGrid.size())};
        const EPG1_RESULT_ENUM eResult = EPG1_eReplayAu(hParser, &sAu, nullptr, nullptr);
        FUZZ_CHECK(eResult <= EPG1_RESULT_ABORTED);
    }
    EPG1_vDestroy(hParser);
    FUZZ_CHECK(FUZZ_un32NamedBlocks() == un32Blocks);
    OSAL_BLOCK_POOL_INFO_STRUCT sInfo = {};
    FUZZ_CHECK(OSAL_eBlockPoolGetInfo(ghPool, &sInfo) == OSAL_SUCCESS && sInfo.un32BlocksInUse == 0);
    return 0;
}
