// What the fuzz targets share: a broken expectation stops the run at once (libFuzzer keeps the
// input that broke it, and the message names the line), and the count of named memory blocks that
// shows whether an input left anything allocated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "osal/osal.h"

inline void FUZZ_vCheckAt(bool bCondition, const char* pacFile, int iLine)
{
    if (!bCondition)
    {
        std::fprintf(stderr, "%s: check failed at line %d\n", pacFile, iLine);
        __builtin_trap();
    }
}
#define FUZZ_CHECK(condition) FUZZ_vCheckAt((condition), __FILE__, __LINE__)

// Named blocks the OSAL allocator holds now.
inline uint32_t FUZZ_un32NamedBlocks()
{
    uint32_t un32Blocks = 0;
    OSAL_bMemoryUsage(&un32Blocks, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    return un32Blocks;
}

// One input through a round that starts and stops what it fuzzes. What the first round leaves for
// the process (tasks, lazily made tables) is not the input's doing: an empty round sets the
// baseline, and every input's round must end within it (the OSAL's own tasks may hold a block or
// two for a moment).
template <typename ROUND> int FUZZ_iRoundWithinBaseline(ROUND fRound, const uint8_t* pun8Data, size_t tSize)
{
    static const uint32_t un32Baseline = [&fRound]
    {
        fRound(std::string());
        return FUZZ_un32NamedBlocks();
    }();
    fRound(std::string(reinterpret_cast<const char*>(pun8Data), tSize));
    FUZZ_CHECK(FUZZ_un32NamedBlocks() <= un32Baseline + 2);
    return 0;
}
