// What the fuzz targets share: a broken expectation stops the run at once (libFuzzer keeps the
// input that broke it, and the message names the line), and the count of named memory blocks that
// shows whether an input left anything allocated.
#pragma once

#include <cstdint>
#include <cstdio>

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
