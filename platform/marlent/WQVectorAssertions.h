// Stand-in for the head-unit platform's vector assertions: range checks that container code calls
// before it touches an element, reporting an out-of-range index on standard error.
#pragma once

#include <cstddef>

namespace WQVectorAssertions
{

/**
 * Check an index about to be read.
 * @retval TRUE  index < size.
 * @retval FALSE otherwise; one line naming the check, the index and the size goes to standard error.
 */
bool checkGet(size_t index, size_t size);

/**
 * Check an index about to be erased.
 * @retval TRUE  index < size.
 * @retval FALSE otherwise, reported as for checkGet.
 */
bool checkErase(size_t index, size_t size);

/**
 * Check a position about to receive an inserted element (the end is a valid position).
 * @retval TRUE  index <= size.
 * @retval FALSE otherwise, reported as for checkGet.
 */
bool checkInsert(size_t index, size_t size);

} // namespace WQVectorAssertions
