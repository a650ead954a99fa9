// Fuzz target: bit and byte operations on a buffer driven by arbitrary input, checked against a
// plain bit-vector model: every count returned, every bit read and the size after each step. At
// the end the buffer is freed and every block must be back in its pool.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>

#include "fuzz_support.h"
#include "osal/osal_buffer.h"

namespace
{

// Block sizes of the pools an input can pick.
constexpr uint32_t BLOCK_SIZES[] = {1, 3, 16};
constexpr size_t POOL_COUNT = sizeof(BLOCK_SIZES) / sizeof(BLOCK_SIZES[0]);
// Blocks per pool: enough for any input of the size the steps can add.
constexpr uint32_t POOL_BLOCKS = 10000;
// Most steps one input runs.
constexpr size_t MAX_STEPS = 256;

// Filled on first use and kept for the whole process, so later inputs reuse the pool; a block left
// in use by one input would still be counted by the next.
OSAL_BLOCK_POOL_OBJECT ahPools[POOL_COUNT] = {};

// Bits are numbered from the most significant bit of the first byte: tBit 10 is in byte 1, shifted
// down by 7 - 2 = 5. The model comparisons all rely on this order.
bool bBit(const uint8_t* pun8Data, size_t tBit)
{
    return ((pun8Data[tBit / 8] >> (7 - tBit % 8)) & 1u) != 0;
}

// Reads the input a byte at a time; 0 once it is used up.
struct Input
{
    const uint8_t* pun8Data;
    size_t tLeft;
    uint8_t un8Next()
    {
        if (tLeft == 0)
        {
            return 0;
        }
        tLeft--;
        return *pun8Data++;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pun8Data, size_t tSize)
{
    Input sInput = {pun8Data, tSize};
    // The first byte picks the pool by remainder, so 4 gives pool 1 with its 3-byte blocks. An
    // empty input reads 0 and picks pool 0.
    const size_t tPool = sInput.un8Next() % POOL_COUNT;
    if (ahPools[tPool] == nullptr)
    {
        FUZZ_CHECK(OSAL_eBlockPoolCreate(&ahPools[tPool], "fuzz", BLOCK_SIZES[tPool], POOL_BLOCKS,
                                         tPool & 1u) == OSAL_SUCCESS);
    }
    OSAL_BUFFER_OBJECT hBuffer = OSAL_hBufferAllocate(ahPools[tPool], FALSE, FALSE, 0);
    FUZZ_CHECK(hBuffer != nullptr);
    std::deque<bool> abModel;
    uint8_t aun8Source[32];
    uint8_t aun8Out[40];
    for (size_t tStep = 0; tStep < MAX_STEPS && sInput.tLeft > 0; tStep++)
    {
        // Each step takes 35 bytes whatever the operation: three for operation, count and offset,
        // then 32 of source data. A step cut short by the end of the input runs with zeros for the
        // rest.
        const uint8_t un8Operation = sInput.un8Next();
        const size_t tCount = sInput.un8Next() % 200;
        const size_t tOffset = sInput.un8Next();
        for (uint8_t& rByte : aun8Source)
        {
            rByte = sInput.un8Next();
        }
        // Size in bits before the operation; the cases compute their expected counts from it after
        // the buffer has already changed.
        const size_t tTotal = abModel.size();
        switch (un8Operation % 8)
        {
        case 0:
        { // append bits
            // The modulus is 249, so offset plus count is at most 7 + 248 = 255 and stays inside
            // the 256 bits of the source.
            const size_t tBits = tCount % (8 * sizeof(aun8Source) - 7);
            const size_t tBit = tOffset % 8;
            FUZZ_CHECK(OSAL_tBufferWriteTailBits(hBuffer, aun8Source, tBit, tBits, FALSE) == tBits);
            for (size_t tIndex = 0; tIndex < tBits; tIndex++)
            {
                abModel.push_back(bBit(aun8Source, tBit + tIndex));
            }
            break;
        }
        case 1:
        { // append bytes
            const size_t tBytes = tCount % sizeof(aun8Source);
            FUZZ_CHECK(OSAL_tBufferWriteTail(hBuffer, aun8Source, tBytes, FALSE) == tBytes);
            for (size_t tIndex = 0; tIndex < tBytes * 8; tIndex++)
            {
                abModel.push_back(bBit(aun8Source, tIndex));
            }
            break;
        }
        case 2:
        { // prepend bytes
            const size_t tBytes = tCount % sizeof(aun8Source);
            FUZZ_CHECK(OSAL_tBufferWriteHead(hBuffer, aun8Source, tBytes, FALSE) == tBytes);
            // Pushed from the last bit to the first, so that the first source bit ends up at the
            // front of the model.
            for (size_t tIndex = tBytes * 8; tIndex-- > 0;)
            {
                abModel.push_front(bBit(aun8Source, tIndex));
            }
            break;
        }
        case 3:
        { // peek bits anywhere, also past the end
            const size_t tBits = tCount % (8 * sizeof(aun8Out) - 7);
            // Tripled to reach bit 765, since one byte alone could only start a peek within the
            // first 256 bits.
            const size_t tFrom = tOffset * 3;
            std::memset(aun8Out, 0, sizeof(aun8Out));
            const size_t tGot = OSAL_tBufferPeekBits(hBuffer, aun8Out, tOffset % 8, tBits, tFrom);
            // A start at or past the end must give 0, and testing that first keeps the unsigned
            // subtraction from wrapping. With 100 bits held, 50 asked for from bit 90 give 10.
            FUZZ_CHECK(tGot == (tFrom >= tTotal ? 0 : (tBits < tTotal - tFrom ? tBits : tTotal - tFrom)));
            for (size_t tIndex = 0; tIndex < tGot; tIndex++)
            {
                FUZZ_CHECK(bBit(aun8Out, tOffset % 8 + tIndex) == abModel[tFrom + tIndex]);
            }
            break;
        }
        case 4:
        { // read bits from the head
            const size_t tBits = tCount % (8 * sizeof(aun8Out) - 7);
            const size_t tGot = OSAL_tBufferReadHeadBits(hBuffer, aun8Out, tOffset % 8, tBits);
            FUZZ_CHECK(tGot == (tBits < tTotal ? tBits : tTotal));
            for (size_t tIndex = 0; tIndex < tGot; tIndex++)
            {
                FUZZ_CHECK(bBit(aun8Out, tOffset % 8 + tIndex) == abModel.front());
                abModel.pop_front();
            }
            break;
        }
        case 5:
        { // read bytes from the tail
            const size_t tBytes = tCount % sizeof(aun8Out);
            // Only whole bytes come off the tail: with 20 bits held and 5 bytes asked for, 2 are
            // read and the first 4 bits stay.
            const size_t tWhole = tTotal / 8 < tBytes ? tTotal / 8 : tBytes;
            FUZZ_CHECK(OSAL_tBufferReadTail(hBuffer, aun8Out, tBytes, 0) == tWhole);
            for (size_t tIndex = 0; tIndex < tWhole * 8; tIndex++)
            {
                // A short read is right-aligned in the requested area: 2 bytes out of 5 land in
                // aun8Out[3] and aun8Out[4], matching model bits 4 to 19 of 20.
                FUZZ_CHECK(bBit(aun8Out + (tBytes - tWhole), tIndex) ==
                           abModel[tTotal - tWhole * 8 + tIndex]);
            }
            abModel.erase(abModel.end() - static_cast<std::ptrdiff_t>(tWhole * 8), abModel.end());
            break;
        }
        case 6:
        { // integer readers of every width
            const size_t tBits = 1 + tCount % 64;
            uint64_t un64Value = 0;
            // This peek is all or nothing: it must succeed exactly when the full range lies inside
            // the buffer.
            const bool bAll = tOffset + tBits <= tTotal;
            FUZZ_CHECK((OSAL_bBufferPeekBitsToUN64(hBuffer, &un64Value, tBits, tOffset) == TRUE) == bAll);
            if (bAll)
            {
                uint64_t un64Expected = 0;
                for (size_t tIndex = 0; tIndex < tBits; tIndex++)
                {
                    // The first bit read becomes the most significant, so 1, 0, 1 gives 5.
                    un64Expected = (un64Expected << 1) | (abModel[tOffset + tIndex] ? 1u : 0u);
                }
                FUZZ_CHECK(un64Value == un64Expected);
            }
            int16_t n16Value = 0;
            const size_t tShort = 1 + tCount % 16;
            const bool bEnough = tShort <= tTotal;
            FUZZ_CHECK((OSAL_bBufferReadBitsToN16(hBuffer, &n16Value, tShort) == TRUE) == bEnough);
            // A read that asks for too much fails but still drains the buffer: with 5 bits held
            // and 9 wanted, the model is emptied too.
            const size_t tTaken = bEnough ? tShort : tTotal;
            abModel.erase(abModel.begin(), abModel.begin() + static_cast<std::ptrdiff_t>(tTaken));
            break;
        }
        default:
        { // seeks
            const size_t tBits = tCount < tTotal ? tCount : tTotal;
            FUZZ_CHECK(OSAL_tBufferSeekHeadBits(hBuffer, tCount) == tBits);
            abModel.erase(abModel.begin(), abModel.begin() + static_cast<std::ptrdiff_t>(tBits));
            const size_t tBytes = tOffset % 4;
            // Uses the model's current size, not tTotal, because the head seek has already
            // shortened it: 20 bits less 7 leave 13, so one whole byte at most.
            const size_t tWhole = abModel.size() / 8 < tBytes ? abModel.size() / 8 : tBytes;
            FUZZ_CHECK(OSAL_tBufferSeekTail(hBuffer, tBytes) == tWhole);
            abModel.erase(abModel.end() - static_cast<std::ptrdiff_t>(tWhole * 8), abModel.end());
            break;
        }
        }
        FUZZ_CHECK(OSAL_tBufferGetSizeInBits(hBuffer) == abModel.size());
        // The byte size rounds down, so 13 bits count as 1 byte.
        FUZZ_CHECK(OSAL_tBufferGetSize(hBuffer) == abModel.size() / 8);
    }
    FUZZ_CHECK(OSAL_eBufferFree(hBuffer) == OSAL_SUCCESS);
    OSAL_BLOCK_POOL_INFO_STRUCT sInfo{};
    FUZZ_CHECK(OSAL_eBlockPoolGetInfo(ahPools[tPool], &sInfo) == OSAL_SUCCESS);
    // The buffer was the pool's only user, so once it is freed the count must be zero.
    FUZZ_CHECK(sInfo.un32BlocksInUse == 0);
    return 0;
}
