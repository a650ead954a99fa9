// The programme guide's two costly steps beside the zlib calls under them, on the same bytes:
// decompressing a slot of texts into the text cache (and indexing it) against zlib's uncompress,
// and a day of grid access units (8 segments) through the parser against zlib's crc32 over those
// access units. After the benchmarks, a direct timing prints each pair's rates and ratio.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <zlib.h>

#include "audio/epg/epg1_parser.h"
#include "audio/epg/epg_text_cache.h"
#include "audio/support/epg_au_builder.h"
#include "osal/osal_buffer.h"
#include "osal/test_task_support.h"

namespace
{

using epg_test::BitWriter;
using epg_test::Bytes;

constexpr uint32_t TEXTS = 4000;            // strings of one text slot
constexpr uint32_t SEGMENTS = 8;            // a day of segments
constexpr uint32_t AUS_PER_SEGMENT = 16;    // grid access units of each
constexpr uint32_t SERVICES_PER_AU = 10;    // services of each access unit
constexpr uint32_t EVENTS_PER_SERVICE = 12; // events of each service
constexpr uint32_t DAY = 20000;
constexpr uint32_t AU_BLOCK_BYTES = 1024;
// The blocks have to hold a single access unit at a time, since bParseDay frees each buffer before
// it makes the next.
constexpr uint32_t AU_BLOCKS = 16;

// bParseDay sets this to 0 before a pass and compares it with the expected total afterwards; bAdd
// does the counting in between.
uint32_t gun32Events = 0; // events the parser handed over

// The context passed to the parser's callbacks. It keeps the one word that the parser stores
// through vSet and reads back through vGet.
struct Manager
{
    uint32_t un32Word = 0;
};
// Counts the event and drops the record, so the figure shows the parser's own cost without that of
// a database behind it. TRUE reports the event as accepted.
BOOLEAN bAdd(void*, const EPG1_EVENT_RECORD_STRUCT*)
{
    ++gun32Events;
    return TRUE;
}
BOOLEAN bSave(void*, const EPG1_AU_RECORD_STRUCT*)
{
    return TRUE;
}
void vSegment(void*, uint8_t) {}
void vText(void*, uint8_t, uint16_t, uint32_t) {}
void vGet(void* pv, uint32_t* pun32Word)
{
    *pun32Word = static_cast<Manager*>(pv)->un32Word;
}
void vSet(void* pv, uint32_t un32Word)
{
    static_cast<Manager*>(pv)->un32Word = un32Word;
}
void vNothing(void*) {}

// The bytes both sides of each pair work on, made once.
struct Fixture
{
    Fixture()
    {
        // The && keeps the pool from being created when the OSAL did not start. The constructor
        // carries on either way, and main checks bReady before any benchmark runs.
        bReady = kernel_test::bOsalStart() &&
                 OSAL_eBlockPoolCreate(&hPool, "bench_epg", AU_BLOCK_BYTES, AU_BLOCKS, 0) == OSAL_SUCCESS;
        std::vector<std::string> sTexts;
        for (uint32_t un32I = 0; un32I < TEXTS; ++un32I)
        {
            sTexts.push_back("Programme " + std::to_string(un32I) + ": news, music and talk from the studio");
            // The extra 1 is the terminator of each string. Text 0 has 49 characters and counts as
            // 50 bytes; all 4000 come to 210890, the exact length that both decompressors are
            // asked for.
            un32Plain += static_cast<uint32_t>(sTexts.back().size() + 1);
        }
        sStream = epg_test::sCompressTexts(sTexts, 6);
        hCache = EPG_TEXT_hCreateCache(nullptr, EPG_TEXT_SLOTS, EPG_TEXT_SLOTS);
        sPlainOut.resize(un32Plain);
        epg_test::GridHeader sHeader;
        sHeader.oK = 3;
        sHeader.un32Count = AUS_PER_SEGMENT;
        // Builds 8 * 16 = 128 access units, each with 10 * 12 = 120 events, so a pass must deliver
        // 15360 events.
        for (uint32_t un32S = 0; un32S < SEGMENTS; ++un32S)
        {
            for (uint32_t un32A = 0; un32A < AUS_PER_SEGMENT; ++un32A)
            {
                sHeader.un32Index = un32A;
                BitWriter sW = epg_test::sDataHeader(3, DAY + un32S, un32S, false);
                epg_test::vGridHeader(sW, sHeader);
                for (uint32_t un32Service = 0; un32Service < SERVICES_PER_AU; ++un32Service)
                {
                    // A 2-bit 1 goes before each service, and the 2-bit 0 after the loop closes
                    // the list. The event count is stored less one, so 12 events are written as 11
                    // in six bits.
                    sW.put(1, 2).put(EVENTS_PER_SERVICE - 1, 6);
                    for (uint32_t un32E = 0; un32E < EVENTS_PER_SERVICE; ++un32E)
                    {
                        // With 12 events to a service, the step of 100 keeps the numbers of
                        // different access units in a segment apart: unit 2, event 5 gives 205.
                        // The services within one unit repeat the same numbers.
                        epg_test::vSimpleEvent(sW, sHeader, un32E, un32A * 100 + un32E, 1, un32E % 7, un32E);
                    }
                }
                sW.put(0, 2);
                sAus.push_back(epg_test::sAu(sW));
                tAuBytes += sAus.back().size();
            }
        }
    }

    // Decompresses the slot through the cache. TRUE when it holds every text.
    BOOLEAN bOurs()
    {
        // Slot 0 is emptied first so that each call does the whole decompression again instead of
        // meeting the texts of the call before.
        EPG_TEXT_vUnload(hCache, 0);
        // Success also needs the slot to report 4001 strings, one more than the number of texts
        // put in, so a partly indexed slot counts as a failure.
        return (EPG_TEXT_bDecompress(hCache, 0, sStream.data(), static_cast<uint32_t>(sStream.size()),
                                     un32Plain) &&
                hCache->asSlot[0].un16Strings == TEXTS + 1)
                   ? TRUE
                   : FALSE;
    }
    // The baseline: the same stream into a plain buffer, with no index built. uncompress reads
    // tLength as the room available and overwrites it with the bytes produced, so it is set afresh
    // on each call.
    BOOLEAN bZlib()
    {
        uLongf tLength = un32Plain;
        return (uncompress(sPlainOut.data(), &tLength, sStream.data(), static_cast<uLong>(sStream.size())) ==
                    Z_OK &&
                tLength == un32Plain)
                   ? TRUE
                   : FALSE;
    }
    // A fresh parser takes the day. TRUE when every access unit was handled and every event seen.
    BOOLEAN bParseDay()
    {
        // Manager and parser are both new for each pass, so no access unit can look like a repeat
        // from an earlier pass. Creating and destroying the parser and making the buffers are
        // therefore part of the measured time.
        Manager sManager;
        // The entries are positional and must follow the field order of EPG1_CALLBACKS_STRUCT.
        // Several share a function because the benchmark needs nothing from them.
        const EPG1_CALLBACKS_STRUCT sCallbacks = {&sManager, bAdd, bSave, bSave,    vSegment, vText,
                                                  vSegment,  vGet, vSet,  vNothing, vNothing};
        EPG1_PARSER_OBJECT hParser = EPG1_hCreate(&sCallbacks, SEGMENTS, EPG1_OPTION_INCREMENTAL);
        if (hParser == nullptr)
        {
            return FALSE;
        }
        gun32Events = 0;
        BOOLEAN bAll = TRUE;
        for (const Bytes& rAu : sAus)
        {
            OSAL_BUFFER_OBJECT hAu = epg_test::hBuffer(hPool, rAu);
            // After the first failure the && skips the parser for the remaining access units;
            // their buffers are still made and freed, and the pass returns FALSE.
            bAll =
                (bAll && hAu != nullptr && EPG1_eProcessAu(hParser, hAu, nullptr, nullptr) == EPG1_RESULT_OK)
                    ? TRUE
                    : FALSE;
            (void)OSAL_eBufferFree(hAu);
        }
        EPG1_vDestroy(hParser);
        return (bAll && gun32Events == SEGMENTS * AUS_PER_SEGMENT * SERVICES_PER_AU * EVENTS_PER_SERVICE)
                   ? TRUE
                   : FALSE;
    }
    uint32_t un32Crc() const
    {
        uint32_t un32Sum = 0;
        for (const Bytes& rAu : sAus)
        {
            // Each access unit gets a CRC of its own, matching the pieces the parser receives. The
            // XOR merely folds them into one value to return; it is not the CRC of the whole day.
            un32Sum ^= static_cast<uint32_t>(crc32(0L, rAu.data(), static_cast<uInt>(rAu.size())));
        }
        return un32Sum;
    }

    bool bReady = false;
    OSAL_BLOCK_POOL_OBJECT hPool = nullptr;
    EPG_TEXT_CACHE_OBJECT hCache = nullptr;
    Bytes sStream;
    Bytes sPlainOut;
    uint32_t un32Plain = 0;
    std::vector<Bytes> sAus;
    // Total size of the access units, used as the byte count for both the parser and the CRC so
    // that their rates can be compared.
    size_t tAuBytes = 0;
};

Fixture& rFixture()
{
    // Built on the first call, which main makes before it runs the benchmarks, so the set-up is
    // not timed.
    static Fixture* psFixture = new Fixture(); // kept to the end of the process
    return *psFixture;
}

// SkipWithError marks just the benchmark's report, so this flag carries the failure to main, which
// turns it into exit status 1.
bool gbFailed = false; // a benchmark's own check failed

void vBenchDecompress(benchmark::State& rState)
{
    Fixture& rF = rFixture();
    for (auto _ : rState)
    {
        if (rF.bOurs() != TRUE)
        {
            gbFailed = true;
            rState.SkipWithError("the text cache did not decompress the slot");
            // SkipWithError does not leave the loop by itself, hence the break.
            break;
        }
    }
    // Counts the bytes produced, not the compressed bytes read; vBenchUncompress does the same.
    rState.SetBytesProcessed(static_cast<int64_t>(rState.iterations()) * rF.un32Plain);
}

void vBenchUncompress(benchmark::State& rState)
{
    Fixture& rF = rFixture();
    for (auto _ : rState)
    {
        if (rF.bZlib() != TRUE)
        {
            gbFailed = true;
            rState.SkipWithError("zlib did not uncompress the slot");
            break;
        }
    }
    rState.SetBytesProcessed(static_cast<int64_t>(rState.iterations()) * rF.un32Plain);
}

void vBenchParseDay(benchmark::State& rState)
{
    Fixture& rF = rFixture();
    for (auto _ : rState)
    {
        if (rF.bParseDay() != TRUE)
        {
            gbFailed = true;
            rState.SkipWithError("the parser did not take the whole day");
            break;
        }
    }
    rState.SetBytesProcessed(static_cast<int64_t>(rState.iterations()) * static_cast<int64_t>(rF.tAuBytes));
}

void vBenchCrcDay(benchmark::State& rState)
{
    Fixture& rF = rFixture();
    for (auto _ : rState)
    {
        benchmark::DoNotOptimize(rF.un32Crc());
    }
    rState.SetBytesProcessed(static_cast<int64_t>(rState.iterations()) * static_cast<int64_t>(rF.tAuBytes));
}

BENCHMARK(vBenchDecompress)->Name("epg/text_decompress");
BENCHMARK(vBenchUncompress)->Name("epg/zlib_uncompress");
BENCHMARK(vBenchParseDay)->Name("epg/parse_day");
BENCHMARK(vBenchCrcDay)->Name("epg/zlib_crc32_day");

// MB/s of a step repeated over tBytes for about a fifth of a second; 0 when the step failed.
template <typename FUNCTION> double dRate(size_t tBytes, FUNCTION&& rfStep)
{
    using Clock = std::chrono::steady_clock;
    const auto tBudget = std::chrono::milliseconds(200);
    size_t tRounds = 0;
    const auto tStart = Clock::now();
    auto tNow = tStart;
    // The step runs at least once, and the clock is read after each round, so a slow step may
    // overrun the 200 ms; the division uses the real elapsed time.
    do
    {
        if (!rfStep())
        {
            return 0;
        }
        ++tRounds;
        tNow = Clock::now();
    } while (tNow - tStart < tBudget);
    const double dSeconds = std::chrono::duration<double>(tNow - tStart).count();
    // One MB is 1000000 bytes here: 200 rounds of 210890 bytes in 0.2 s give 210.9 MB/s.
    return static_cast<double>(tRounds * tBytes) / dSeconds / 1e6;
}

} // namespace

int main(int iArgc, char** ppacArgv)
{
    benchmark::Initialize(&iArgc, ppacArgv);
    Fixture& rF = rFixture();
    if (!rF.bReady || rF.hCache == nullptr || rF.sStream.empty())
    {
        std::fprintf(stderr, "the guide benchmark could not be set up\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    const double dOurs = dRate(rF.un32Plain, [&] { return rF.bOurs() == TRUE; });
    const double dZlib = dRate(rF.un32Plain, [&] { return rF.bZlib() == TRUE; });
    const double dParse = dRate(rF.tAuBytes, [&] { return rF.bParseDay() == TRUE; });
    uint32_t un32Sink = 0;
    // This step returns true unconditionally, which is why the final check leaves dCrc out. The
    // sums are gathered in un32Sink and passed to DoNotOptimize so that the compiler cannot drop
    // the work.
    const double dCrc = dRate(rF.tAuBytes,
                              [&]
                              {
                                  un32Sink ^= rF.un32Crc();
                                  return true;
                              });
    benchmark::DoNotOptimize(un32Sink);
    // A failed step has rate 0, and the ratio is then printed as 0.0 instead of dividing by zero.
    std::printf("texts of %u bytes: text cache %.0f MB/s, zlib uncompress %.0f MB/s, zlib/cache %.2f\n",
                rF.un32Plain, dOurs, dZlib, dOurs > 0 ? dZlib / dOurs : 0.0);
    std::printf("a day of %zu grid access units (%zu bytes): parser %.1f MB/s, zlib crc32 %.0f MB/s, "
                "crc32/parser %.1f\n",
                rF.sAus.size(), rF.tAuBytes, dParse, dCrc, dParse > 0 ? dCrc / dParse : 0.0);
    benchmark::Shutdown();
    if (gbFailed || dOurs == 0 || dZlib == 0 || dParse == 0)
    {
        std::fprintf(stderr, "a guide benchmark's own check failed\n");
        return 1;
    }
    return 0;
}
