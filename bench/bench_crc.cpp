// CRC-32 kind of the OSAL over a buffer against zlib's crc32 over the same bytes, for one block
// of 256 bytes and for 1 MiB. After the benchmarks, a direct timing prints both rates in MB/s
// and their ratio for each size.
#include <benchmark/benchmark.h>

#include "bench_support.h"

#include <chrono>
#include <cstdio>
#include <vector>

#include <zlib.h>

#include "osal/osal_buffer.h"
#include "osal/osal_crc.h"

namespace
{

constexpr size_t SMALL_BYTES = 256;
constexpr size_t LARGE_BYTES = 1024 * 1024;
// The small buffer is one block of its size; the large one is a chain of 8 KiB blocks.
constexpr uint32_t SMALL_BLOCK_BYTES = SMALL_BYTES;
constexpr uint32_t LARGE_BLOCK_BYTES = 8192;
constexpr uint32_t LARGE_POOL_BLOCKS = LARGE_BYTES / LARGE_BLOCK_BYTES + 2;
constexpr uint32_t SMALL_POOL_BLOCKS = 2;

// A pool, one buffer per size and the CRC object, made once.
struct Fixture
{
    Fixture()
    {
        (void)OSAL_eBlockPoolCreate(&hSmallPool, "bench256", SMALL_BLOCK_BYTES, SMALL_POOL_BLOCKS, 0);
        (void)OSAL_eBlockPoolCreate(&hLargePool, "bench1M", LARGE_BLOCK_BYTES, LARGE_POOL_BLOCKS, 0);
        (void)OSAL_eCrcCreate(&hCrc, OSAL_CRC_TYPE_ISO3309_CRC32);
        sData.resize(LARGE_BYTES);
        uint32_t un32Seed = 12345;
        for (uint8_t& rByte : sData)
        {
            un32Seed = un32Seed * 1103515245u + 12345u;
            rByte = static_cast<uint8_t>(un32Seed >> 16);
        }
        hSmall = OSAL_hBufferAllocate(hSmallPool, FALSE, FALSE, 0);
        hLarge = OSAL_hBufferAllocate(hLargePool, FALSE, FALSE, 0);
        (void)OSAL_tBufferWriteTail(hSmall, sData.data(), SMALL_BYTES, FALSE);
        (void)OSAL_tBufferWriteTail(hLarge, sData.data(), LARGE_BYTES, FALSE);
    }

    uint32_t un32Ours(OSAL_BUFFER_OBJECT hBuffer, size_t tBytes) const
    {
        size_t tCovered = 0;
        return ~OSAL_un32CrcComputeBuffer(hCrc, 0xFFFFFFFFu, hBuffer, 0, tBytes, &tCovered);
    }

    uint32_t un32Zlib(size_t tBytes) const
    {
        return static_cast<uint32_t>(crc32(0, sData.data(), static_cast<uInt>(tBytes)));
    }

    OSAL_BLOCK_POOL_OBJECT hSmallPool = nullptr;
    OSAL_BLOCK_POOL_OBJECT hLargePool = nullptr;
    OSAL_CRC_OBJECT hCrc = nullptr;
    OSAL_BUFFER_OBJECT hSmall = nullptr;
    OSAL_BUFFER_OBJECT hLarge = nullptr;
    std::vector<uint8_t> sData;
};

Fixture& rFixture()
{
    static Fixture* psFixture = new Fixture(); // kept to the end of the process
    return *psFixture;
}

void vBenchOurs(benchmark::State& rState)
{
    const size_t tBytes = static_cast<size_t>(rState.range(0));
    Fixture& rF = rFixture();
    OSAL_BUFFER_OBJECT hBuffer = tBytes == SMALL_BYTES ? rF.hSmall : rF.hLarge;
    for (auto _ : rState)
    {
        benchmark::DoNotOptimize(rF.un32Ours(hBuffer, tBytes));
    }
    rState.SetBytesProcessed(static_cast<int64_t>(rState.iterations()) * static_cast<int64_t>(tBytes));
}

void vBenchZlib(benchmark::State& rState)
{
    const size_t tBytes = static_cast<size_t>(rState.range(0));
    Fixture& rF = rFixture();
    for (auto _ : rState)
    {
        benchmark::DoNotOptimize(rF.un32Zlib(tBytes));
    }
    rState.SetBytesProcessed(static_cast<int64_t>(rState.iterations()) * static_cast<int64_t>(tBytes));
}

BENCHMARK(vBenchOurs)->Name("crc32/osal_buffer")->Arg(SMALL_BYTES)->Arg(LARGE_BYTES);
BENCHMARK(vBenchZlib)->Name("crc32/zlib")->Arg(SMALL_BYTES)->Arg(LARGE_BYTES);

// MB/s of a computation repeated over tBytes for about a fifth of a second.
template <typename FUNCTION> double dRate(size_t tBytes, FUNCTION&& rfCompute)
{
    using Clock = std::chrono::steady_clock;
    const auto tBudget = std::chrono::milliseconds(200);
    size_t tRounds = 0;
    uint32_t un32Sink = 0;
    const auto tStart = Clock::now();
    auto tNow = tStart;
    do
    {
        for (int iInner = 0; iInner < 16; iInner++)
        {
            un32Sink ^= rfCompute();
        }
        tRounds += 16;
        tNow = Clock::now();
    } while (tNow - tStart < tBudget);
    benchmark::DoNotOptimize(un32Sink);
    const double dSeconds = std::chrono::duration<double>(tNow - tStart).count();
    return static_cast<double>(tRounds * tBytes) / dSeconds / 1e6;
}

} // namespace

int main(int iArgc, char** ppacArgv)
{
    Fixture& rF = rFixture();
    if (rF.hCrc == nullptr || rF.hLarge == nullptr ||
        rF.un32Ours(rF.hLarge, LARGE_BYTES) != rF.un32Zlib(LARGE_BYTES) ||
        rF.un32Ours(rF.hSmall, SMALL_BYTES) != rF.un32Zlib(SMALL_BYTES))
    {
        std::fprintf(stderr, "CRC-32 of the buffer differs from zlib's\n");
        return 1;
    }
    bench::ErrorWatchReporter sReporter;
    const int iResult = bench::iRun(&iArgc, ppacArgv, &sReporter);
    for (size_t tBytes : {SMALL_BYTES, LARGE_BYTES})
    {
        OSAL_BUFFER_OBJECT hBuffer = tBytes == SMALL_BYTES ? rF.hSmall : rF.hLarge;
        const double dOurs = dRate(tBytes, [&] { return rF.un32Ours(hBuffer, tBytes); });
        const double dZlib = dRate(tBytes, [&] { return rF.un32Zlib(tBytes); });
        std::printf("CRC-32 over %zu bytes: OSAL buffer %.0f MB/s, zlib %.0f MB/s, zlib/OSAL %.2f\n", tBytes,
                    dOurs, dZlib, dZlib / dOurs);
    }
    return iResult;
}
