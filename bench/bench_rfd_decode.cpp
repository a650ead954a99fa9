// Decode throughput of the block-code decoder (K = 1024, L = 5120, R = K + 30) in MB/s of
// decoded data, beside two baselines timed in the same run on the same blocks: an in-memory
// Gauss-Jordan eliminator over the same row format (no files, no slices: the ceiling of this
// algorithm) and a plain OSAL read and write of the same bytes. File syncs are stubbed. Goals:
// check blocks only, at least half the reference's rate (GF(2) and GF(4)); source blocks only,
// at least a third of the plain copy. The goals show as the counter goal_met; a decoded fragment
// that differs from the expected bytes fails the run.
#include <benchmark/benchmark.h>

#include "bench_support.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "data/rfd/rfd_decoder.h"
#include "data/rfd/rfd_sequence.h"
#include "osal/os/posix/port/os_syscalls.h"
#include "osal/osal_file.h"
#include "osal/test_task_support.h"

namespace
{

// Both factors are 32-bit unsigned, so K * L is formed in 32 bits: 1024 * 5120 = 5242880 fits.
// Larger figures must keep that product below 2^32, since it is also the file size given to the
// decoder.
constexpr uint32_t K = 1024;
constexpr uint32_t L = 5120;
// A set of exactly K check rows may be linearly dependent; the 30 spare rows give the elimination
// more candidates for a column's pivot.
constexpr uint32_t R = K + 30;
constexpr double MB = 1e6;

// Answers 0, the success value of fsync, without using the descriptor, so the caller carries on as
// after a completed sync.
int iNoSync(int)
{
    return 0;
}

// Generated sequence tables (the throughput does not depend on their values).
struct Tables
{
    // The vectors are members, not locals of the constructor, so the bytes handed over there stay
    // in place as long as the object lives.
    std::vector<uint8_t> vGf2 = std::vector<uint8_t>(RFDR_GF2_SEQUENCE_BYTES);
    std::vector<uint8_t> vGf4 = std::vector<uint8_t>(RFDR_GF4_SEQUENCE_BYTES);
    Tables()
    {
        // The fixed seed gives the same tables, and so the same check rows, in every run.
        std::mt19937 sGen(7);
        for (auto& b : vGf2)
        {
            b = static_cast<uint8_t>(sGen());
        }
        for (auto& b : vGf4)
        {
            b = static_cast<uint8_t>(sGen());
        }
        // The given heads go in after the random fill, which would otherwise overwrite them, and
        // before the tables are handed over.
        std::memcpy(vGf2.data(), RFDR_GF2_SEQUENCE_HEAD, RFDR_SEQUENCE_HEAD_BYTES);
        std::memcpy(vGf4.data(), RFDR_GF4_SEQUENCE_HEAD, RFDR_SEQUENCE_HEAD_BYTES);
        (void)RFDR_SetSequenceTable(RFDR_SEQUENCE_GF2, vGf2.data(), vGf2.size());
        (void)RFDR_SetSequenceTable(RFDR_SEQUENCE_GF4, vGf4.data(), vGf4.size());
    }
};

// One block set: ids (check blocks) or indexes (source blocks) and their payloads.
struct BlockSet
{
    bool bSources = false;          // source blocks only (else check blocks only)
    std::vector<uint32_t> vIds;     // index or id per block
    std::vector<uint8_t> vPayloads; // L bytes per block
};

// Ids and payloads come from one generator with a fixed seed, so each call with the same argument
// returns the same set. The payloads are random rather than encoded from a fragment: with more
// than K check blocks the surplus equations generally contradict the solution, and the result
// depends on which K rows become pivots.
BlockSet sMakeBlocks(bool bSources)
{
    BlockSet sSet;
    sSet.bSources = bSources;
    std::mt19937 sGen(99);
    // K source blocks cover each index exactly once, so that set is always complete; a check set
    // needs the spare rows.
    const uint32_t un32Count = bSources ? K : R;
    for (uint32_t i = 0; i < un32Count; ++i)
    {
        // Check ids are drawn with replacement from 0 to the largest id inclusive. A duplicate is
        // possible; it only repeats a coefficient row and adds nothing to the rank.
        sSet.vIds.push_back(bSources ? i : sGen() % (RFDR_MAX_CHECK_ID_SEQUENCE + 1));
    }
    sSet.vPayloads.resize(static_cast<size_t>(un32Count) * L);
    for (auto& b : sSet.vPayloads)
    {
        b = static_cast<uint8_t>(sGen());
    }
    return sSet;
}

// A process directory on the fastest local storage.
std::string sWorkDir()
{
    // The static initializer runs once, so every caller in the process gets the same directory
    // instead of a new one per call.
    static const std::string sDir = []
    {
        const std::string sBase = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
        // mkdtemp replaces the six X characters in place, which is why it gets a writable string
        // and not a literal.
        std::string sTemplate = sBase + "/bench-rfd-decode-XXXXXX";
        return std::string(mkdtemp(sTemplate.data()));
    }();
    return sDir;
}

// Sets up the directory for one decode: the decoder's files from an earlier run go first, then the
// set is written as its only input. The stream closes on return, so the data has left its buffer
// before the decoder opens the file.
void vPutInput(const BlockSet& sSet)
{
    for (const char* pacName : RFDR_DECODE_FILE_NAMES)
    {
        // A name that does not exist is no error here; remove just returns false.
        std::filesystem::remove(sWorkDir() + "/" + pacName);
    }
    std::ofstream sOut(sWorkDir() + "/" + (sSet.bSources ? "src_blks.tmp" : "chk_blks.tmp"),
                       std::ios::binary);
    for (size_t i = 0; i < sSet.vIds.size(); ++i)
    {
        char acId[4];
        for (int b = 0; b < 4; ++b)
        {
            // The id is stored lowest byte first whatever the host's byte order: 0x0102 becomes 02
            // 01 00 00.
            acId[b] = static_cast<char>(sSet.vIds[i] >> (8 * b));
        }
        // A source record has a 2-byte index and a check record a 4-byte id, so records are 5122
        // or 5124 bytes long. Indexes stay below 1024, so the two bytes dropped are zero.
        sOut.write(acId, sSet.bSources ? 2 : 4);
        sOut.write(reinterpret_cast<const char*>(&sSet.vPayloads[i * L]), L);
    }
}

// Runs one decode on the files vPutInput left. Only the count matching the set's kind is filled
// in; the other stays 0 from the initializer.
RFD_STATUS eDecode(bool bGf4, const BlockSet& sSet)
{
    RFDR_DECODER_CONFIG_STRUCT sConfig = {};
    sConfig.un16BlkLen = L;
    sConfig.un32FileSize = K * L;
    sConfig.un16NumSrcBlks = K;
    RFDR_DECODE_STATE_STRUCT sState = {};
    (sSet.bSources ? sState.nSrcBlksInBuf : sState.nChkBlksInBuf) = static_cast<uint16_t>(sSet.vIds.size());
    const std::string sDir = sWorkDir();
    const RFD_STATUS eStatus =
        bGf4 ? RFDR_XccDecodeGf4(sDir.c_str(), RFDR_DECODE_FILE_NAMES, &sConfig, &sState,
                                 RFDR_XccSourceRowType2, RFDR_XccCheckRowType2, RFDR_MAX_CHECK_ID_SEQUENCE,
                                 RFDR_EXTRA_EQUATIONS_SEQUENCE, nullptr)
             : RFDR_XccDecodeGf2(sDir.c_str(), RFDR_DECODE_FILE_NAMES, &sConfig, &sState,
                                 RFDR_XccSourceRowType1, RFDR_XccCheckRowType1, RFDR_MAX_CHECK_ID_SEQUENCE,
                                 RFDR_EXTRA_EQUATIONS_SEQUENCE, nullptr);
    // An OK status alone does not mean the fragment is solved. If the decoder stopped at pivot
    // 1020, say, the result becomes an error, so callers need to test only the status.
    return eStatus == RFD_STATUS_OK && sState.nextPivotNo != K ? RFDR_DECODE_OUT_OF_RANGE : eStatus;
}

// The reference: Gauss-Jordan in memory on packed rows. Returns the solution (K x L bytes) or
// nothing when the set is not of full rank.
std::vector<uint8_t> vReference(bool bGf4, const BlockSet& sSet)
{
    // A coefficient takes one bit in GF(2) and two in GF(4), rounded up to whole words: 32 or 64
    // words per row for K = 1024.
    const uint32_t un32Words = bGf4 ? (2 * K + 31) / 32 : (K + 31) / 32;
    const uint32_t un32Rows = static_cast<uint32_t>(sSet.vIds.size());
    std::vector<uint32_t> vCoef(static_cast<size_t>(un32Rows) * un32Words);
    // The elimination works in place, so it needs its own copy of the payloads; the caller's set
    // is used again for the decode.
    std::vector<uint8_t> vData = sSet.vPayloads;
    // Products of every byte with every factor, so scaling costs one lookup per byte, that is, per
    // four packed GF(4) symbols.
    uint8_t aaun8Mul[4][256];
    for (uint32_t f = 0; f < 4; ++f)
    {
        for (uint32_t b = 0; b < 256; ++b)
        {
            aaun8Mul[f][b] = RFDR_Gf4MultiplyByte(static_cast<uint8_t>(b), static_cast<uint8_t>(f));
        }
    }
    for (uint32_t r = 0; r < un32Rows; ++r)
    {
        if (sSet.bSources)
        {
            (bGf4 ? RFDR_XccSourceRowType2 : RFDR_XccSourceRowType1)(&vCoef[r * un32Words], sSet.vIds[r],
                                                                     un32Words);
        }
        else
        {
            (void)(bGf4 ? RFDR_XccCheckRowType2 : RFDR_XccCheckRowType1)(&vCoef[r * un32Words], sSet.vIds[r],
                                                                         K);
        }
    }
    // Reads coefficient c of row r; the lowest column sits in the highest bits. Column 17 in GF(4)
    // is in word 1 at shift 28, column 33 in GF(2) in word 1 at shift 30.
    const auto un8Entry = [&](uint32_t r, uint32_t c) -> uint8_t
    {
        const uint32_t w = vCoef[static_cast<size_t>(r) * un32Words + (bGf4 ? c / 16 : c / 32)];
        return bGf4 ? (w >> (30 - 2 * (c % 16))) & 3 : (w >> (31 - c % 32)) & 1;
    };
    std::vector<uint32_t> vPivotRow(K);
    // Rows below this index are already pivots, the rest are still free. Every column must yield a
    // pivot, so it equals c at the start of each round.
    uint32_t un32Next = 0;
    for (uint32_t c = 0; c < K; ++c)
    {
        uint32_t p = un32Next;
        while (p < un32Rows && un8Entry(p, c) == 0)
        {
            ++p;
        }
        // No free row has an entry in this column, so the rank is below K. The empty vector tells
        // the caller so.
        if (p == un32Rows)
        {
            return {};
        }
        std::swap_ranges(&vCoef[static_cast<size_t>(p) * un32Words],
                         &vCoef[static_cast<size_t>(p + 1) * un32Words],
                         &vCoef[static_cast<size_t>(un32Next) * un32Words]);
        std::swap_ranges(&vData[static_cast<size_t>(p) * L], &vData[static_cast<size_t>(p + 1) * L],
                         &vData[static_cast<size_t>(un32Next) * L]);
        // The pivot row now stands at un32Next, coefficients and payload alike, so p follows it
        // there and the free range shrinks by one.
        p = un32Next++;
        const uint8_t un8U = un8Entry(p, c);
        // A nonzero GF(2) entry is already 1. In GF(4) the row is scaled to make it 1: a pivot of
        // 2 is multiplied by 3, its inverse.
        if (bGf4 && un8U != 1)
        {
            const uint8_t un8Inv = RFDR_Gf4Inverse(un8U);
            for (uint32_t w = 0; w < un32Words; ++w)
            {
                uint32_t& rWord = vCoef[static_cast<size_t>(p) * un32Words + w];
                uint8_t aun8[4];
                // Four whole coefficients lie in each byte, so scaling byte by byte gives the same
                // word on either byte order.
                std::memcpy(aun8, &rWord, 4);
                for (auto& b : aun8)
                {
                    b = aaun8Mul[un8Inv][b];
                }
                std::memcpy(&rWord, aun8, 4);
            }
            for (uint32_t b = 0; b < L; ++b)
            {
                vData[static_cast<size_t>(p) * L + b] =
                    aaun8Mul[un8Inv][vData[static_cast<size_t>(p) * L + b]];
            }
        }
        // Rows above the pivot are cleared as well as those below, so no back substitution is
        // needed at the end.
        for (uint32_t q = 0; q < un32Rows; ++q)
        {
            // The pivot row counts as 0, or it would be added to itself and wiped out.
            const uint8_t v = q == p ? 0 : un8Entry(q, c);
            if (v == 0)
            {
                continue;
            }
            uint32_t* pun32Q = &vCoef[static_cast<size_t>(q) * un32Words];
            const uint32_t* pun32P = &vCoef[static_cast<size_t>(p) * un32Words];
            uint8_t* pun8Q = &vData[static_cast<size_t>(q) * L];
            const uint8_t* pun8P = &vData[static_cast<size_t>(p) * L];
            // Adding v times the pivot row turns this row's entry into v xor v = 0, because the
            // pivot entry is 1. For v = 1 no scaling is needed and a plain xor does.
            if (!bGf4 || v == 1)
            {
                for (uint32_t w = 0; w < un32Words; ++w)
                {
                    pun32Q[w] ^= pun32P[w];
                }
                for (uint32_t b = 0; b < L; ++b)
                {
                    pun8Q[b] ^= pun8P[b];
                }
            }
            else
            {
                const uint8_t* pun8Table = aaun8Mul[v];
                for (uint32_t w = 0; w < un32Words; ++w)
                {
                    uint8_t aun8[4];
                    std::memcpy(aun8, &pun32P[w], 4);
                    for (auto& b : aun8)
                    {
                        b = pun8Table[b];
                    }
                    uint32_t un32Scaled;
                    std::memcpy(&un32Scaled, aun8, 4);
                    pun32Q[w] ^= un32Scaled;
                }
                for (uint32_t b = 0; b < L; ++b)
                {
                    pun8Q[b] ^= pun8Table[pun8P[b]];
                }
            }
        }
        vPivotRow[c] = p;
    }
    std::vector<uint8_t> vOut(static_cast<size_t>(K) * L);
    for (uint32_t c = 0; c < K; ++c)
    {
        // Each pivot row now holds a single 1, in column c, so its payload is source block c;
        // copying in column order puts the fragment together.
        std::memcpy(&vOut[static_cast<size_t>(c) * L], &vData[static_cast<size_t>(vPivotRow[c]) * L], L);
    }
    return vOut;
}

// Reads the input file and writes the fragment's bytes through the OSAL file layer.
bool bPlainCopy(const BlockSet& sSet)
{
    // Only the source layout suits this copy: it reads records of L + 2 bytes, a 2-byte index and
    // its block.
    const std::string sIn = sWorkDir() + "/" + (sSet.bSources ? "src_blks.tmp" : "chk_blks.tmp");
    const std::string sOut = sWorkDir() + "/copy.dat";
    OSAL_FILE_OBJECT hIn = OSAL_hFopen(sIn.c_str(), "rb");
    OSAL_FILE_OBJECT hOut = OSAL_hFopen(sOut.c_str(), "wb");
    std::vector<uint8_t> vPiece(L + 2);
    bool bGood = hIn != nullptr && hOut != nullptr;
    for (uint32_t i = 0; bGood && i < K; ++i)
    {
        // The index is skipped, so exactly the K * L bytes of the fragment are written. A short
        // read or write ends the loop.
        bGood = OSAL_tFread(vPiece.data(), 1, L + 2, hIn) == L + 2 &&
                OSAL_tFwrite(vPiece.data() + 2, 1, L, hOut) == L;
    }
    // The close stands before bGood in the condition, so an opened file is closed even after a
    // failed copy, and a failing close still counts.
    bGood = hIn != nullptr && OSAL_iFclose(hIn) == 0 && bGood;
    bGood = hOut != nullptr && OSAL_iFclose(hOut) == 0 && bGood;
    std::filesystem::remove(sOut);
    return bGood;
}

double dSeconds(std::chrono::steady_clock::time_point tStart)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - tStart).count();
}

struct Setup
{
    // Member initializers run before this body, so the sequences are installed before the OSAL
    // starts, and bReady's default is then replaced by the outcome.
    Setup() { bReady = kernel_test::bOsalStart(); }
    bool bReady = false; // the OSAL runs
    Tables sTables;      // installed sequences
};

// Built on the first call and shared by both benchmarks, so tables and OSAL are set up once per
// process.
Setup& sSetup()
{
    static Setup s;
    return s;
}

void BM_DecodeCheckBlocks(benchmark::State& state)
{
    const bool bGf4 = state.range(0) == 4;
    if (!sSetup().bReady)
    {
        state.SkipWithError("the OSAL did not start");
        return;
    }
    // This has to be a named object: a temporary would be destroyed at the end of the statement,
    // before any decode.
    OS_SyscallSwap<&OS_SYSCALLS_STRUCT::fsync> sNoSync(iNoSync);
    const BlockSet sSet = sMakeBlocks(false);
    // The reference runs once. Its time includes building the coefficient rows and copying the
    // payloads.
    const auto tRefStart = std::chrono::steady_clock::now();
    const std::vector<uint8_t> vExpected = vReference(bGf4, sSet);
    const double dReference = dSeconds(tRefStart);
    if (vExpected.empty())
    {
        state.SkipWithError("the generated blocks are not of full rank");
        return;
    }
    double dDecode = 0;
    uint64_t un64Runs = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        // Every iteration starts from fresh input, written while the timer is paused; dDecode has
        // its own clock, started after this.
        vPutInput(sSet);
        state.ResumeTiming();
        const auto tStart = std::chrono::steady_clock::now();
        const RFD_STATUS eStatus = eDecode(bGf4, sSet);
        // The best run, as for the copy: a busy host slows single runs, not the code.
        dDecode = un64Runs == 0 ? dSeconds(tStart) : std::min(dDecode, dSeconds(tStart));
        ++un64Runs;
        if (eStatus != RFD_STATUS_OK)
        {
            state.SkipWithError("the decode failed");
            return;
        }
    }
    std::ifstream sOut(sWorkDir() + "/dec_out.dat", std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration. A missing
    // output file reads as empty and so fails the comparison.
    const std::vector<uint8_t> vGot((std::istreambuf_iterator<char>(sOut)), std::istreambuf_iterator<char>());
    if (vGot != vExpected)
    {
        state.SkipWithError("the decoded fragment differs from the reference's");
        return;
    }
    // The division by MB makes this a double: 5.24288 MB decoded in 0.05 s gives about 105 MB/s.
    const double dRate = K * L / MB / dDecode;
    const double dRefRate = K * L / MB / dReference;
    state.counters["MB/s"] = dRate;
    state.counters["reference MB/s"] = dRefRate;
    // A timing goal, shown beside the figures: only a wrong answer fails the run.
    state.counters["goal_met"] = dRate >= dRefRate / 2 ? 1 : 0;
}

void BM_DecodeSourceBlocks(benchmark::State& state)
{
    if (!sSetup().bReady)
    {
        state.SkipWithError("the OSAL did not start");
        return;
    }
    OS_SyscallSwap<&OS_SYSCALLS_STRUCT::fsync> sNoSync(iNoSync);
    const BlockSet sSet = sMakeBlocks(true);
    // The plain copy below reads this input file, so it has to exist before the first iteration
    // writes it again.
    vPutInput(sSet);
    double dCopy = 0;
    for (int i = 0; i < 3; ++i)
    {
        const auto tStart = std::chrono::steady_clock::now();
        if (!bPlainCopy(sSet))
        {
            state.SkipWithError("the plain copy failed");
            return;
        }
        const double d = dSeconds(tStart);
        // The fastest of three copies is the baseline; the first one only sets the starting value.
        dCopy = i == 0 ? d : std::min(dCopy, d);
    }
    double dDecode = 0;
    uint64_t un64Runs = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        vPutInput(sSet);
        state.ResumeTiming();
        const auto tStart = std::chrono::steady_clock::now();
        const RFD_STATUS eStatus = eDecode(state.range(0) == 4, sSet);
        // The best run, as for the copy: a busy host slows single runs, not the code.
        dDecode = un64Runs == 0 ? dSeconds(tStart) : std::min(dDecode, dSeconds(tStart));
        ++un64Runs;
        if (eStatus != RFD_STATUS_OK)
        {
            state.SkipWithError("the decode failed");
            return;
        }
    }
    std::ifstream sOut(sWorkDir() + "/dec_out.dat", std::ios::binary);
    const std::vector<uint8_t> vGot((std::istreambuf_iterator<char>(sOut)), std::istreambuf_iterator<char>());
    // Source blocks are made in index order, so their payloads in a row are already the expected
    // fragment and no elimination is needed.
    if (vGot != sSet.vPayloads)
    {
        state.SkipWithError("the decoded fragment is not the source blocks");
        return;
    }
    const double dRate = K * L / MB / dDecode;
    const double dCopyRate = K * L / MB / dCopy;
    state.counters["MB/s"] = dRate;
    state.counters["plain copy MB/s"] = dCopyRate;
    // A timing goal, shown beside the figures: only a wrong answer fails the run.
    state.counters["goal_met"] = dRate >= dCopyRate / 3 ? 1 : 0;
}

} // namespace

// The argument picks the field, 2 for GF(2) and 4 for GF(4). The iteration count is fixed, as the
// library would otherwise choose its own.
BENCHMARK(BM_DecodeCheckBlocks)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_DecodeSourceBlocks)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(5);

BENCH_MAIN()
