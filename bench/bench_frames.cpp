// Frames per second through the frame receiver's state machine, fed from memory in reads of a
// serial line's size, with every frame taken off the event queue and its buffer freed.
#include <benchmark/benchmark.h>

#include "bench_support.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "link/vqr_frame.h"
#include "osal/osal.h"
#include "osal/osal_buffer.h"
#include "osal/osal_queue.h"

namespace
{

constexpr uint16_t kun16Seed = VQRLL_CHECKSUM_SEED;
// The queue is drained after each read, so what matters is how many frames one read can complete.
// The smallest frame here is 8 + 8 = 16 bytes, so a read of 352 bytes completes at most 22.
constexpr size_t ktFramesPerStream = 64; // frames per pass (the event queue holds 32)

// Builds one frame: two sync bytes, sequence, type, length with the high byte first, payload and
// checksum. A length of 1000 is sent as 0x03 0xE8.
std::vector<uint8_t> aFrame(uint8_t un8Type, size_t tLength, uint8_t un8Sequence)
{
    std::vector<uint8_t> aOut = {VQRLL_SYNC_BYTE_1,
                                 VQRLL_SYNC_BYTE_2,
                                 un8Sequence,
                                 un8Type,
                                 static_cast<uint8_t>(tLength >> 8),
                                 static_cast<uint8_t>(tLength & 0xFF)};
    for (size_t i = 0; i < tLength; i++)
    {
        aOut.push_back(static_cast<uint8_t>(i * 13 + 1));
    }
    // The checksum starts after the two sync bytes and runs to the end of the payload. It is
    // computed before its own two bytes are appended.
    const uint16_t un16Checksum = VQRLL_un16Checksum(aOut.data() + 2, aOut.size() - 2, kun16Seed);
    aOut.push_back(static_cast<uint8_t>(un16Checksum >> 8));
    aOut.push_back(static_cast<uint8_t>(un16Checksum & 0xFF));
    return aOut;
}

size_t tDrain(OSAL_QUEUE_OBJECT hQueue)
{
    size_t tFrames = 0;
    void* pvMessage = nullptr;
    uint32_t un32Size = 0;
    // Takes messages until a get does not succeed. The buffer is freed before its message, because
    // the handle to it is stored in the message.
    while (OSAL_eQueueGet(hQueue, &pvMessage, &un32Size, 0) == OSAL_SUCCESS)
    {
        (void)OSAL_eBufferFree(static_cast<STI_EVENT_STRUCT*>(pvMessage)->u.hBuffer);
        (void)OSAL_eMessageFree(pvMessage);
        tFrames++;
    }
    return tFrames;
}

// Arguments: payload length, bytes per read.
void BM_ReceiveFrames(benchmark::State& rState)
{
    const size_t tLength = static_cast<size_t>(rState.range(0));
    const size_t tRead = static_cast<size_t>(rState.range(1));
    OSAL_BLOCK_POOL_OBJECT hPool = nullptr;
    OSAL_QUEUE_OBJECT hQueue = nullptr;
    if (OSAL_eBlockPoolCreate(&hPool, "bench:RxPayload", VQRLL_RX_POOL_BLOCK_BYTES, VQRLL_RX_POOL_BLOCKS,
                              0) != OSAL_SUCCESS ||
        OSAL_eQueueCreate(&hQueue, "bench:EventQ", VQRLL_EVENT_QUEUE_DEPTH, sizeof(STI_EVENT_STRUCT), 0) !=
            OSAL_SUCCESS)
    {
        rState.SkipWithError("no pool or queue");
        return;
    }
    VQRLL_RX_STRUCT* psRx = VQRLL_psRxCreate("bench:Rx:Ctrl", nullptr, nullptr, hPool, hQueue);
    std::vector<uint8_t> aStream;
    for (size_t i = 0; i < ktFramesPerStream; i++)
    {
        const std::vector<uint8_t> aOne = aFrame(VQRLL_TYPE_DATA, tLength, static_cast<uint8_t>(i));
        aStream.insert(aStream.end(), aOne.begin(), aOne.end());
    }
    size_t tFrames = 0;
    for (auto _ : rState)
    {
        // The last read is cut to what is left: 64 frames of 16 bytes make 1024 bytes, read as
        // 352, 352 and 320.
        for (size_t tAt = 0; tAt < aStream.size(); tAt += tRead)
        {
            (void)VQRLL_tRxFeed(psRx, aStream.data() + tAt, std::min(tRead, aStream.size() - tAt));
            tFrames += tDrain(hQueue);
        }
    }
    if (tFrames != ktFramesPerStream * static_cast<size_t>(rState.iterations()))
    {
        rState.SkipWithError("frames were lost");
    }
    rState.SetItemsProcessed(static_cast<int64_t>(tFrames));
    rState.SetBytesProcessed(static_cast<int64_t>(aStream.size()) * rState.iterations());
    // The receiver goes first, since it was created on this queue and pool.
    VQRLL_vRxFree(psRx);
    (void)OSAL_eQueueDelete(hQueue);
    (void)OSAL_eBlockPoolDelete(hPool);
}

} // namespace

// The cases cover several frames in one read, a 1008-byte frame spread over at least three reads,
// one byte per read, and several large frames in one read.
BENCHMARK(BM_ReceiveFrames)
    ->Args({8, 352})
    ->Args({64, 352})
    ->Args({1000, 352})
    ->Args({64, 1})
    ->Args({1000, 5624});

BENCH_MAIN()
