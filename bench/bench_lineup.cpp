// A 400-channel line-up pass of 0x0281 records: read with the indication reader and handed to the
// radio glue of a decoder (with its real channel cache and an open channel list), beside the
// anchor of only reading the same payloads. Every pass is checked: each channel is in the cache
// with its channel id and its names, the pass completed the line-up, and every record went back
// to its store; a failed check fails the run. After the benchmarks a direct timing prints both
// rates and their ratio.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "audio/audio_events.h"
#include "audio/ccache.h"
#include "audio/channel.h"
#include "audio/channellist.h"
#include "audio/fakes/fake_decoder.h"
#include "audio/fakes/fake_records.h"
#include "audio/monitor/cme.h"
#include "audio/song_tag.h"
#include "bench_support.h"
#include "core/kra_cdo.h"
#include "core/kra_cid.h"
#include "core/kra_string.h"
#include "link/radio_decoder.h"
#include "link/vqr_cmd.h"
#include "osal/osal_buffer.h"
#include "osal/test_task_support.h"

namespace
{

using Bytes = std::vector<uint8_t>;

constexpr uint16_t kChannels = 400;
constexpr uint16_t kFirstService = 0;    // the pass starts with the empty channel {0, 0}
constexpr uint16_t kChannelOffset = 100; // channel id = service id + this
constexpr uint8_t kStatusLineUp = 1;     // 0x0281 status of a described channel
constexpr uint32_t kPayloadBlock = 352;  // the payload pool's block size
constexpr uint32_t kPayloadBlocks = 8;
constexpr uint32_t kStoreDepth = 32; // as the MODULE's store

void vText(Bytes& rOut, const std::string& sText)
{
    rOut.insert(rOut.end(), sText.begin(), sText.end());
    rOut.push_back(0);
}

// The payload behind opcode and transaction id, status byte first: u16 C1, u16 C2, C5, C6, C3,
// then the names N1. The first record starts the pass (channel id 0), the last one ends it.
Bytes aLineUpRecord(uint16_t un16Index, uint32_t un32Variant)
{
    const auto un16Service = static_cast<uint16_t>(kFirstService + un16Index);
    const auto un16Channel =
        un16Index == 0 ? uint16_t{0} : static_cast<uint16_t>(un16Service + kChannelOffset);
    const auto un8Progress =
        static_cast<uint8_t>(un16Index + 1 == kChannels ? 100 : un16Index * 100 / kChannels);
    Bytes a = {kStatusLineUp,
               static_cast<uint8_t>(un16Service >> 8),
               static_cast<uint8_t>(un16Service),
               static_cast<uint8_t>(un16Channel >> 8),
               static_cast<uint8_t>(un16Channel),
               0,
               static_cast<uint8_t>(1 + un16Index % 20),
               un8Progress};
    const std::string sId = std::to_string(un16Service);
    vText(a, "C" + sId);
    vText(a, "Chan " + sId);
    vText(a, "Channel " + sId + (un32Variant == 0 ? " a" : " b"));
    return a;
}

struct Fixture
{
    bool bReady = false;                   // everything could be made
    CDO_SERVICES_STRUCT sServices = {};    // the descriptions' services
    audio_fakes::DecoderDouble* psDecoder; // the decoder with its channel cache
    audio_fakes::RecordBuilder* psRecords; // the store the records come from
    OSAL_BLOCK_POOL_OBJECT hPool = nullptr;
    CHANNELLIST_OBJECT hList = nullptr; // the open channel list
    std::vector<Bytes> aaPasses[2];     // the pass's payloads, names alternating by pass
    uint32_t un32Passes = 0;            // passes handed to the glue
    bool bFailed = false;               // a pass's check failed
};

void vListTold(KRA_OBJECT, uint32_t, void*) {}

Fixture& rFixture()
{
    static Fixture sF = []
    {
        Fixture s;
        if (!kernel_test::bOsalStart() || CID_bInitialize(nullptr) != TRUE)
        {
            return s;
        }
        SONG_TAG_vFillCdoServices(&s.sServices);
        CHANNEL_vFillCdoServices(&s.sServices);
        CME_vFillCdoServices(&s.sServices);
        CDO_vServicesSet(&s.sServices);
        if (CDO_bInitialize() != TRUE)
        {
            return s;
        }
        // The decoder lives as long as the program: the benchmarks share it.
        s.psDecoder = new audio_fakes::DecoderDouble();
        s.psRecords = new audio_fakes::RecordBuilder(kStoreDepth);
        if (!s.psDecoder->bReady() || !s.psRecords->bReady() ||
            OSAL_eBlockPoolCreate(&s.hPool, "BenchLineUp", kPayloadBlock, kPayloadBlocks, 0) !=
                OSAL_SUCCESS ||
            RADIO_bDecoderContextCreate(s.psDecoder->h(), DECODER_CAPABILITY_AUDIO, nullptr, 0, 0, 0,
                                        nullptr) != TRUE)
        {
            return s;
        }
        const auto n16First = static_cast<int16_t>(kFirstService + 1);
        if (CCACHE_hAddChannel(s.psDecoder->hCache(), n16First,
                               static_cast<int16_t>(n16First + kChannelOffset)) == nullptr)
        {
            return s;
        }
        s.hList = CHANNELLIST_hCreate(s.psDecoder->h(), CHANNELLIST_MODE_CHANNEL,
                                      static_cast<int16_t>(n16First + kChannelOffset), AUDIO_ID_NONE, 2, 2,
                                      CHANNELLIST_EVENT_CHANNELS, vListTold, nullptr, nullptr, nullptr);
        for (uint32_t un32Variant = 0; un32Variant < 2; ++un32Variant)
        {
            for (uint16_t i = 0; i < kChannels; ++i)
            {
                s.aaPasses[un32Variant].push_back(aLineUpRecord(i, un32Variant));
            }
        }
        s.bReady = s.hList != nullptr;
        return s;
    }();
    return sF;
}

// One record read as the control connection reads it; null when the store or the pool is out.
VQR_INDICATION_RECORD_STRUCT* psRead(Fixture& rF, const Bytes& aPayload)
{
    VQR_INDICATION_RECORD_STRUCT* psRecord = rF.psRecords->psTake(VQR_IND_0281);
    OSAL_BUFFER_OBJECT hPayload = OSAL_hBufferAllocate(rF.hPool, FALSE, FALSE, 0);
    bool bRead =
        psRecord != nullptr && hPayload != nullptr &&
        OSAL_tBufferWriteTail(hPayload, aPayload.data(), aPayload.size(), FALSE) == aPayload.size() &&
        VQR_bPayloadReadUn8(hPayload, &psRecord->un8Status) == TRUE &&
        VQR_bIndicationDecode(psRecord, hPayload) == TRUE;
    if (hPayload != nullptr)
    {
        (void)OSAL_eBufferFree(hPayload);
    }
    if (!bRead && psRecord != nullptr)
    {
        VQR_vIndicationRelease(psRecord);
        psRecord = nullptr;
    }
    return psRecord;
}

// The anchor: every payload of a pass read into a record, which is released again.
bool bReadPass(Fixture& rF)
{
    uint16_t un16Service = kFirstService;
    for (const Bytes& aPayload : rF.aaPasses[0])
    {
        VQR_INDICATION_RECORD_STRUCT* psRecord = psRead(rF, aPayload);
        if (psRecord == nullptr || psRecord->uBody.sChannel.un16C1 != un16Service++)
        {
            if (psRecord != nullptr)
            {
                VQR_vIndicationRelease(psRecord);
            }
            return false;
        }
        VQR_vIndicationRelease(psRecord);
    }
    return rF.psRecords->un32Held() == 0;
}

// The pass through the glue, then its check.
bool bGluePass(Fixture& rF)
{
    const uint32_t un32Variant = rF.un32Passes % 2;
    const uint32_t un32Completes = rF.psDecoder->un32LineUpCompletes;
    for (const Bytes& aPayload : rF.aaPasses[un32Variant])
    {
        VQR_INDICATION_RECORD_STRUCT* psRecord = psRead(rF, aPayload);
        if (psRecord == nullptr)
        {
            return false;
        }
        DECODER_INDICATION_PAYLOAD sPayload = {reinterpret_cast<uintptr_t>(psRecord)};
        if (RADIO_bDecoderEventHandler(rF.psDecoder->h(), DECODER_EVENT_TYPE_INDICATION, &sPayload) != TRUE)
        {
            return false;
        }
    }
    ++rF.un32Passes;
    if (rF.psRecords->un32Held() != 0 || rF.psDecoder->un32LineUpCompletes != un32Completes + 1)
    {
        return false;
    }
    const char* pacSuffix = un32Variant == 0 ? " a" : " b";
    for (uint16_t i = 1; i < kChannels; ++i)
    {
        const auto n16Service = static_cast<int16_t>(kFirstService + i);
        KRA_OBJECT hChannel = CCACHE_hGetChannel(rF.psDecoder->hCache(), n16Service, AUDIO_ID_NONE, FALSE);
        const std::string sLong = "Channel " + std::to_string(n16Service) + pacSuffix;
        if (hChannel == nullptr || CHANNEL_n16ChannelId(hChannel) != n16Service + kChannelOffset ||
            sLong != STRING_pacCStr(CHANNEL_hLongName(hChannel)))
        {
            return false;
        }
    }
    return true;
}

void BM_LineUpReadOnly(benchmark::State& rState)
{
    Fixture& rF = rFixture();
    if (!rF.bReady)
    {
        rState.SkipWithError("the line-up benchmark could not be set up");
        return;
    }
    for (auto _ : rState)
    {
        if (!bReadPass(rF))
        {
            rState.SkipWithError("a payload was not read into a record, or a record was kept");
            return;
        }
    }
    rState.counters["records/s"] =
        benchmark::Counter(kChannels, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_LineUpReadOnly)->Unit(benchmark::kMicrosecond);

void BM_LineUpIntoDecoder(benchmark::State& rState)
{
    Fixture& rF = rFixture();
    if (!rF.bReady)
    {
        rState.SkipWithError("the line-up benchmark could not be set up");
        return;
    }
    for (auto _ : rState)
    {
        if (!bGluePass(rF))
        {
            rF.bFailed = true;
            rState.SkipWithError("the pass left a channel wrong, a record held or the line-up open");
            return;
        }
    }
    rState.counters["records/s"] =
        benchmark::Counter(kChannels, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_LineUpIntoDecoder)->Unit(benchmark::kMicrosecond);

// Records per second of a pass repeated for about a fifth of a second; 0 when a pass failed.
template <typename FUNCTION> double dRate(FUNCTION&& rfPass)
{
    using Clock = std::chrono::steady_clock;
    const auto tBudget = std::chrono::milliseconds(200);
    size_t tPasses = 0;
    const auto tStart = Clock::now();
    auto tNow = tStart;
    do
    {
        if (!rfPass())
        {
            return 0;
        }
        ++tPasses;
        tNow = Clock::now();
    } while (tNow - tStart < tBudget);
    const double dSeconds = std::chrono::duration<double>(tNow - tStart).count();
    return static_cast<double>(tPasses * kChannels) / dSeconds;
}

} // namespace

int main(int iArgc, char** ppacArgv)
{
    Fixture& rF = rFixture();
    if (!rF.bReady)
    {
        std::fprintf(stderr, "the line-up benchmark could not be set up\n");
        return 1;
    }
    bench::ErrorWatchReporter sReporter;
    const int iResult = bench::iRun(&iArgc, ppacArgv, &sReporter);
    const double dRead = dRate([&] { return bReadPass(rF); });
    const double dGlue = dRate([&] { return bGluePass(rF); });
    std::printf("a %u-channel line-up pass: reader only %.0f records/s, into the decoder %.0f records/s, "
                "reader/decoder %.2f\n",
                static_cast<unsigned>(kChannels), dRead, dGlue, dGlue > 0 ? dRead / dGlue : 0.0);
    if (iResult != 0 || rF.bFailed || dRead == 0 || dGlue == 0)
    {
        std::fprintf(stderr, "a line-up benchmark's own check failed\n");
        return 1;
    }
    return 0;
}
