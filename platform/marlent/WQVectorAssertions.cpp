// Vector range checks.

#include "marlent/WQVectorAssertions.h"

#include <cstdio>

namespace WQVectorAssertions
{

namespace
{

// Returning false here lets each check log and fail in a single conditional expression.
bool report(const char* check, size_t index, size_t size)
{
    std::fprintf(stderr, "WQVectorAssertions::%s: index %zu out of range (size %zu)\n", check, index, size);
    return false;
}

} // namespace

bool checkGet(size_t index, size_t size)
{
    return index < size ? true : report("checkGet", index, size);
}

bool checkErase(size_t index, size_t size)
{
    return index < size ? true : report("checkErase", index, size);
}

bool checkInsert(size_t index, size_t size)
{
    // With size 3, index 3 passes here as an append, while checkGet and checkErase report it.
    return index <= size ? true : report("checkInsert", index, size);
}

} // namespace WQVectorAssertions
