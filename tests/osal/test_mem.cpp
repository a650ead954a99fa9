// Memory family: named allocations and their statistics, refusal of pointers that are no named
// block (without reading them), copy and fill, reserved entries, and physical-memory access over
// a temporary file standing in for the memory device.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "osal/os/posix/port/os_mem_.h"
#include "osal/os/posix/port/os_syscalls.h"
#include "osal/osal_core.h"
#include "osal/osal_mem.h"
#include "osal/stderr_capture.h"

namespace
{

using osal_test::StderrCapture;

// Every counter starts at zero, so a query that writes nothing still leaves defined values to
// compare.
struct Usage
{
    uint32_t un32NamedBlocks = 0, un32ObjectBlocks = 0, un32NamedBytes = 0, un32ObjectBytes = 0;
    uint32_t un32HighNamedBlocks = 0, un32HighObjectBlocks = 0, un32HighNamedBytes = 0,
             un32HighObjectBytes = 0;
    uint32_t un32Limit = 0;
};

// Takes one snapshot of all counters. Tests compare two snapshots instead of absolute values, so
// blocks that were already allocated before a test do not disturb it. A failed query is recorded
// by EXPECT_TRUE, and the caller still gets the structure.
Usage sUsage()
{
    Usage s;
    // All nine arguments have the same pointer type, so the compiler cannot catch a swapped pair.
    // The order is named blocks, object blocks, named bytes, object bytes, the four high marks in
    // that same order, then the limit.
    EXPECT_TRUE(OSAL_bMemoryUsage(&s.un32NamedBlocks, &s.un32ObjectBlocks, &s.un32NamedBytes,
                                  &s.un32ObjectBytes, &s.un32HighNamedBlocks, &s.un32HighObjectBlocks,
                                  &s.un32HighNamedBytes, &s.un32HighObjectBytes, &s.un32Limit));
    return s;
}

// Bytes the object statistics count for a named block of n bytes.
uint32_t un32ObjectBytes(size_t tSize)
{
    // The overhead does not depend on the requested size: blocks of 100 and 50 bytes together
    // count 150 bytes plus twice the header, body and prefix.
    return static_cast<uint32_t>(sizeof(OSAL_OBJECT_HEADER_STRUCT) + OSAL_MEMORY_BODY_SIZE + tSize +
                                 OS_MEM_PREFIX_BYTES);
}

// Counts directory entries, which include "." and ".." and the descriptor opendir itself holds.
// The result is therefore larger than the real number of open descriptors, but by the same amount
// on each call, so only the difference between two calls has meaning.
size_t tOpenDescriptors()
{
    size_t tCount = 0;
    DIR* psDir = opendir("/proc/self/fd");
    // The null test comes first because readdir must not be given a null stream; if the directory
    // cannot be opened the count stays 0.
    while (psDir != nullptr && readdir(psDir) != nullptr)
    {
        tCount++;
    }
    if (psDir != nullptr)
    {
        closedir(psDir);
    }
    return tCount;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Named allocations
// ---------------------------------------------------------------------------------------------

TEST(MemNamed, StatisticsFollowAllocationsAndFrees)
{
    const Usage sBefore = sUsage();
    void* pv100 = OSAL_pvMemoryAllocate("test:100", 100, 0);
    void* pv50 = OSAL_pvMemoryAllocate("test:50", 50, 0);
    ASSERT_NE(pv100, nullptr);
    ASSERT_NE(pv50, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(pv100) % 16, 0u);
    std::memset(pv100, 0x5A, 100); // the whole area is usable
    const Usage sBoth = sUsage();
    EXPECT_EQ(sBoth.un32ObjectBlocks, sBefore.un32ObjectBlocks + 2);
    EXPECT_EQ(sBoth.un32ObjectBytes, sBefore.un32ObjectBytes + un32ObjectBytes(100) + un32ObjectBytes(50));

    // Freeing only the first block separates the current counters from the high marks: one block
    // of 50 bytes is left, while the peak was two blocks.
    OSAL_vMemoryFree(pv100);
    const Usage sAfter = sUsage();
    EXPECT_EQ(sAfter.un32NamedBlocks, sBefore.un32NamedBlocks + 1);
    EXPECT_EQ(sAfter.un32NamedBytes, sBefore.un32NamedBytes + 50);
    // The high marks keep the peak after the free: 2 blocks and 100 + 50 = 150 bytes above the
    // baseline. They are compared with the baseline's current counts, so a recorded peak already
    // above that level would fail this exact match.
    EXPECT_EQ(sAfter.un32HighNamedBlocks, sBefore.un32NamedBlocks + 2);
    EXPECT_EQ(sAfter.un32HighNamedBytes, sBefore.un32NamedBytes + 150);
    EXPECT_EQ(sAfter.un32ObjectBlocks, sBefore.un32ObjectBlocks + 1);
    EXPECT_EQ(sAfter.un32ObjectBytes, sBefore.un32ObjectBytes + un32ObjectBytes(50));
    EXPECT_NE(sAfter.un32Limit, 0u);

    OSAL_vMemoryFree(pv50);
    const Usage sEnd = sUsage();
    EXPECT_EQ(sEnd.un32NamedBlocks, sBefore.un32NamedBlocks);
    EXPECT_EQ(sEnd.un32NamedBytes, sBefore.un32NamedBytes);
    EXPECT_EQ(sEnd.un32ObjectBlocks, sBefore.un32ObjectBlocks);
    // Every output may be null.
    EXPECT_TRUE(
        OSAL_bMemoryUsage(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
}

TEST(MemNamed, RefusedRequestsCountNothing)
{
    // One baseline covers all the refusals below, so a count left behind by any of them shows up
    // in the comparison at the end.
    const Usage sBefore = sUsage();
    // Each of these two calls has exactly one bad argument, first the size and then the name, so
    // each check is tested by itself.
    EXPECT_EQ(OSAL_pvMemoryAllocate("test:zero", 0, 1), nullptr);
    EXPECT_EQ(OSAL_pvMemoryAllocate(nullptr, 10, 1), nullptr);
    // A size whose block cannot be counted in 32 bits is refused, not truncated.
    EXPECT_EQ(OSAL_pvMemoryAllocate("test:huge", SIZE_MAX - 8, 0), nullptr);
    {
        // The fault is tied to the malloc member of OS_SYSCALLS_STRUCT, which reaches the
        // out-of-memory path without using up memory. The braces end both the fault and the
        // capture before the final statistics are read.
        OS_SyscallFault<&OS_SYSCALLS_STRUCT::malloc> sNoMemory(1, ENOMEM, nullptr, 0);
        StderrCapture sErr;
        EXPECT_EQ(OSAL_pvMemoryAllocate("test:nomem", 10, 1), nullptr);
        // Only the fixed start of the message is matched, so whatever follows "of " may change
        // without breaking the test.
        EXPECT_NE(sErr.Text().find("[ERROR] Called malloc() of "), std::string::npos);
    }
    const Usage sAfter = sUsage();
    EXPECT_EQ(sAfter.un32NamedBlocks, sBefore.un32NamedBlocks);
    EXPECT_EQ(sAfter.un32NamedBytes, sBefore.un32NamedBytes);
    EXPECT_EQ(sAfter.un32ObjectBlocks, sBefore.un32ObjectBlocks);
    EXPECT_EQ(sAfter.un32ObjectBytes, sBefore.un32ObjectBytes);
}

TEST(MemNamed, ZeroFillOnlyForFlagOne)
{
    uint8_t* pun8 = static_cast<uint8_t*>(OSAL_pvMemoryAllocate("test:zeroed", 256, 1));
    ASSERT_NE(pun8, nullptr);
    for (size_t t = 0; t < 256; t++)
    {
        // ASSERT stops at the first byte that is not zero and prints its index, instead of
        // reporting up to 256 failures.
        ASSERT_EQ(pun8[t], 0) << t;
    }
    OSAL_vMemoryFree(pun8);
}

TEST(MemNamed, FreeOfWhatIsNoNamedBlockDoesNothingAndReadsNothing)
{
    void* pvKept = OSAL_pvMemoryAllocate("test:kept", 32, 1);
    ASSERT_NE(pvKept, nullptr);
    void* pvFreed = OSAL_pvMemoryAllocate("test:freed", 32, 1);
    ASSERT_NE(pvFreed, nullptr);
    OSAL_vMemoryFree(pvFreed);
    // Taken while pvKept is live and pvFreed is already gone, so a pointer below that is wrongly
    // accepted as a block would move a counter.
    const Usage sBefore = sUsage();

    // The pointer used is 128 bytes into a 16-aligned array, so it is aligned to 16 as well and
    // cannot be told from a named block by alignment alone.
    alignas(16) static uint8_t aun8Static[256];
    uint8_t* pun8Heap = static_cast<uint8_t*>(std::malloc(16)); // nothing readable in front of it
    void* apvForeign[] = {
        nullptr,
        pvFreed,                               // freed already: a second free
        static_cast<uint8_t*>(pvKept) + 16,    // inside a live block
        aun8Static + 128,                      // static memory
        pun8Heap,                              // a plain heap block
        reinterpret_cast<void*>(uintptr_t{8}), // near null
    };
    // No single call has a result to check. A wrong access would show as a crash here, a wrong
    // release in the counters afterwards.
    for (void* pv : apvForeign)
    {
        OSAL_vMemoryFree(pv);
    }
    // The block still belongs to this test; had the loop released it, this call would be a double
    // free.
    std::free(pun8Heap);
    const Usage sAfter = sUsage();
    EXPECT_EQ(sAfter.un32NamedBlocks, sBefore.un32NamedBlocks);
    EXPECT_EQ(sAfter.un32NamedBytes, sBefore.un32NamedBytes);
    EXPECT_EQ(sAfter.un32ObjectBlocks, sBefore.un32ObjectBlocks);

    OSAL_vMemoryFree(pvKept);
    // The count falls by exactly one, which shows that pvKept was still a known block after the
    // attempt to free an address inside it.
    EXPECT_EQ(sUsage().un32NamedBlocks, sBefore.un32NamedBlocks - 1);
}

// ---------------------------------------------------------------------------------------------
// Copy and fill
// ---------------------------------------------------------------------------------------------

TEST(MemCopy, OverlappingRangesCopyNothing)
{
    // The expected rule is that ranges overlap when the distance between the offsets is smaller
    // than the length. Offsets 3 and 0 with length 4 overlap, since 3 < 4, and are refused;
    // offsets 2 and 0 with length 2 only touch and are copied.
    struct CopyCase
    {
        ptrdiff_t tDestination; // destination offset in the buffer
        ptrdiff_t tSource;      // source offset in the buffer
        size_t tLength;         // bytes
        bool bCopies;           // expected: copied (result 1) or refused (null)
    };
    const CopyCase asCases[] = {
        {1, 0, 2, false}, // destination one byte after the source
        {0, 1, 2, false}, // source one byte after the destination
        {4, 4, 4, false}, // the same range
        {2, 0, 2, true},  // adjacent, destination behind
        {0, 2, 2, true},  // adjacent, source behind
        {8, 0, 4, true},  // apart
        {3, 0, 4, false}, // the last source byte is the first destination byte
    };
    for (const CopyCase& sCase : asCases)
    {
        uint8_t aun8Buffer[16];
        for (size_t t = 0; t < sizeof(aun8Buffer); t++)
        {
            // Each byte holds its own index, so any byte that moved can be recognised. For the
            // case {8, 0, 4}, bytes 8 to 11 must become 0 to 3 and the rest must stay as they are.
            // The buffer is rebuilt for every case, so no case sees the result of another.
            aun8Buffer[t] = static_cast<uint8_t>(t);
        }
        uint8_t aun8Expected[16];
        std::memcpy(aun8Expected, aun8Buffer, sizeof(aun8Buffer));
        if (sCase.bCopies)
        {
            // The expectation is built before the call under test, while the buffer is still
            // unchanged. Plain memcpy is allowed here because the cases marked as copying do not
            // overlap.
            std::memcpy(aun8Expected + sCase.tDestination, aun8Buffer + sCase.tSource, sCase.tLength);
        }
        void* pvResult =
            OSAL_pvMemoryCopy(aun8Buffer + sCase.tDestination, aun8Buffer + sCase.tSource, sCase.tLength);
        // Success is the number 1 cast to a pointer, not the destination as with memcpy, so a
        // caller may test the result but must not dereference it.
        EXPECT_EQ(pvResult, sCase.bCopies ? reinterpret_cast<void*>(uintptr_t{1}) : nullptr)
            << sCase.tDestination << "<-" << sCase.tSource << " x" << sCase.tLength;
        EXPECT_EQ(std::memcmp(aun8Buffer, aun8Expected, sizeof(aun8Buffer)), 0)
            << sCase.tDestination << "<-" << sCase.tSource << " x" << sCase.tLength;
    }
    // Null ranges with a length are refused rather than dereferenced.
    uint8_t aun8One[1] = {0};
    EXPECT_EQ(OSAL_pvMemoryCopy(nullptr, aun8One, 1), nullptr);
    EXPECT_EQ(OSAL_pvMemoryCopy(aun8One, nullptr, 1), nullptr);
}

TEST(MemCopy, SetFillsAndAnswersOne)
{
    uint8_t aun8Buffer[8] = {0};
    // Only the low byte of the fill value is used: 0x1A5 stores 0xA5. Starting at index 2 with
    // length 4, it fills indexes 2 to 5, and the zeros on both sides show that nothing outside was
    // written.
    EXPECT_EQ(OSAL_pvMemorySet(aun8Buffer + 2, 0x1A5, 4), reinterpret_cast<void*>(uintptr_t{1}));
    const uint8_t aun8Expected[8] = {0, 0, 0xA5, 0xA5, 0xA5, 0xA5, 0, 0};
    EXPECT_EQ(std::memcmp(aun8Buffer, aun8Expected, sizeof(aun8Buffer)), 0);
    EXPECT_EQ(OSAL_pvMemorySet(nullptr, 0, 4), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Reserved entries
// ---------------------------------------------------------------------------------------------

TEST(MemReserved, FixedResults)
{
    EXPECT_FALSE(OSAL_bDebugReserved1());
    EXPECT_FALSE(OSAL_bDebugReserved2());
    EXPECT_TRUE(OSAL_bDebugReserved3());
    EXPECT_TRUE(OSAL_bDebugReserved7());
    EXPECT_FALSE(OSAL_bLogReserved10());
    // These entries return nothing, so the test only shows that they link and come back to the
    // caller.
    OSAL_vDebugReserved4();
    OSAL_vDebugReserved5();
    OSAL_vDebugReserved6();
    OSAL_vDebugReserved8();
    OSAL_vDebugReserved9();
    OSAL_vLogReserved7();
    OSAL_vLogReserved8();
    OSAL_vLogReserved9();
    EXPECT_EQ(OSAL_n32LogReserved3("%s %d", "x", 1), -1);
    EXPECT_EQ(OSAL_n32LogReserved4(), -1);
    EXPECT_EQ(OSAL_n32LogReserved5(), -1);
    // The braced list must deduce a single element type, so this loop compiles only while all the
    // listed functions share one signature.
    for (auto eFn : {OSAL_eLogReserved1, OSAL_eLogReserved2, OSAL_eLogReserved6, OSAL_eLogReserved11,
                     OSAL_eLogReserved12, OSAL_eLogReserved13, OSAL_eMemoryList})
    {
        EXPECT_EQ(eFn(), OSAL_ERROR_UNSUPPORTED_API);
    }
}

// ---------------------------------------------------------------------------------------------
// Physical memory over a stand-in device file
// ---------------------------------------------------------------------------------------------

class MemPhysical : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // Asked for at run time, so the offsets around the page boundary fit whatever page size
        // the host uses.
        m_tPage = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        // mkstemp replaces the X characters in place, so this must be a writable array, and
        // m_sPath can be filled only after the call.
        char acPath[] = "/tmp/osal-physmem-XXXXXX";
        const int iFd = mkstemp(acPath);
        ASSERT_GE(iFd, 0);
        m_sPath = acPath;
        // Two pages give the tests a page boundary in the middle of the device, with valid bytes
        // on both sides of it.
        std::vector<uint8_t> aun8Content(2 * m_tPage);
        for (size_t t = 0; t < aun8Content.size(); t++)
        {
            // Neighbouring bytes differ (1, 8, 15, and so on, modulo 256), so a read shifted by
            // one byte or with its bytes in another order gives a different value.
            aun8Content[t] = static_cast<uint8_t>(t * 7 + 1);
        }
        ASSERT_EQ(write(iFd, aun8Content.data(), aun8Content.size()),
                  static_cast<ssize_t>(aun8Content.size()));
        close(iFd);
        // m_sPath is a member that stays unchanged during the test, so the pointer passed here
        // remains valid until TearDown.
        OS_vPhysSetDevicePath(m_sPath.c_str());
    }
    void TearDown() override
    {
        // Resetting the path comes first, so the device path no longer refers to this test's file
        // or string when they go away.
        OS_vPhysSetDevicePath(nullptr);
        unlink(m_sPath.c_str());
    }
    // The bytes of the stand-in file at an offset.
    std::vector<uint8_t> Bytes(size_t tOffset, size_t tLength)
    {
        // Reads through an ordinary descriptor and not through the functions under test, which
        // gives an independent view of the device. The range must lie within the two pages,
        // because a short read fails the expectation.
        std::vector<uint8_t> aun8(tLength);
        const int iFd = open(m_sPath.c_str(), O_RDONLY);
        EXPECT_EQ(pread(iFd, aun8.data(), tLength, static_cast<off_t>(tOffset)),
                  static_cast<ssize_t>(tLength));
        close(iFd);
        return aun8;
    }
    size_t m_tPage = 0;
    std::string m_sPath;
};

TEST_F(MemPhysical, ReadsSeeTheDeviceBytesAtEveryWidth)
{
    struct ReadCase
    {
        size_t tOffset; // physical address (offset in the device)
        size_t tWidth;  // access bytes
    };
    // Every offset is a multiple of its width, as the accesses require. With 4096-byte pages the
    // cases include the last word of the first page (4092), the first word of the second (4096)
    // and the last word of the device (8188).
    const ReadCase asCases[] = {
        {0, 1},           {5, 1},           {m_tPage - 1, 1},    {m_tPage + 3, 1}, {0, 2},
        {6, 2},           {m_tPage - 2, 2}, {m_tPage + 2, 2},    {0, 4},           {12, 4},
        {m_tPage - 4, 4}, {m_tPage, 4},     {2 * m_tPage - 4, 4}};
    for (const ReadCase& sCase : asCases)
    {
        const std::vector<uint8_t> aun8 = Bytes(sCase.tOffset, sCase.tWidth);
        uint32_t un32Mem = 0;
        uint32_t un32Port = 0;
        BOOLEAN bMem = FALSE;
        BOOLEAN bPort = FALSE;
        if (sCase.tWidth == 1)
        {
            // Narrow reads go into variables of their exact width and are then widened, so one
            // 32-bit comparison serves all widths.
            uint8_t un8A = 0, un8B = 0;
            bMem = OSAL_bMemRead8(sCase.tOffset, &un8A);
            bPort = OSAL_bPortRead8(sCase.tOffset, &un8B);
            un32Mem = un8A;
            un32Port = un8B;
        }
        else if (sCase.tWidth == 2)
        {
            uint16_t un16A = 0, un16B = 0;
            bMem = OSAL_bMemRead16(sCase.tOffset, &un16A);
            bPort = OSAL_bPortRead16(sCase.tOffset, &un16B);
            un32Mem = un16A;
            un32Port = un16B;
        }
        else
        {
            bMem = OSAL_bMemRead32(sCase.tOffset, &un32Mem);
            bPort = OSAL_bPortRead32(sCase.tOffset, &un32Port);
        }
        uint32_t un32Expected = 0;
        // Copies only the accessed bytes into a zeroed word. Bytes 1 and 8 at offset 0 give 0x0801
        // for width 2; for the narrow widths this equals the widened value on a little-endian
        // host.
        std::memcpy(&un32Expected, aun8.data(), sCase.tWidth);
        // Success is asserted before the values are compared, because after a refused read the
        // variables would still hold their initial zero.
        ASSERT_TRUE(bMem) << sCase.tOffset << "/" << sCase.tWidth;
        ASSERT_TRUE(bPort) << sCase.tOffset << "/" << sCase.tWidth;
        EXPECT_EQ(un32Mem, un32Expected) << sCase.tOffset << "/" << sCase.tWidth;
        EXPECT_EQ(un32Port, un32Expected) << sCase.tOffset << "/" << sCase.tWidth;
    }
}

TEST_F(MemPhysical, MisalignedAccessesAreRefused)
{
    uint16_t un16 = 0;
    uint32_t un32 = 0;
    // The snapshot of 16 bytes covers every address the refused writes below could have changed,
    // from 3 up to 9.
    const std::vector<uint8_t> aun8Before = Bytes(0, 16);
    EXPECT_FALSE(OSAL_bMemRead16(1, &un16));
    EXPECT_FALSE(OSAL_bMemRead32(2, &un32));
    EXPECT_FALSE(OSAL_bMemWrite16(3, 0xFFFF));
    EXPECT_FALSE(OSAL_bMemWrite32(6, 0xFFFFFFFFu));
    // This address is even but not a multiple of 4, and the four bytes would also run across the
    // page boundary.
    EXPECT_FALSE(OSAL_bPortRead32(m_tPage - 2, &un32));
    EXPECT_FALSE(OSAL_bPortWrite16(5, 0xFFFF));
    EXPECT_EQ(Bytes(0, 16), aun8Before);
}

TEST_F(MemPhysical, WritesReachTheDeviceAndTouchNothingElse)
{
    const size_t tOffset = m_tPage - 4; // the last word of the first page, then the second page
    // The window starts 8 bytes before the page boundary. Its indexes 0 to 3 must stay unchanged;
    // the four writes fill 4 to 7, 8 to 9, 10 and 11.
    const std::vector<uint8_t> aun8Before = Bytes(tOffset - 4, 12);
    ASSERT_TRUE(OSAL_bMemWrite32(tOffset, 0x11223344u));
    // tOffset + 4 is exactly m_tPage, so this and the next two writes land in the second page,
    // each aligned to its own width.
    ASSERT_TRUE(OSAL_bMemWrite16(tOffset + 4, 0x5566));
    ASSERT_TRUE(OSAL_bMemWrite8(tOffset + 6, 0x77));
    ASSERT_TRUE(OSAL_bPortWrite8(tOffset + 7, 0x88));
    std::vector<uint8_t> aun8Expected = aun8Before;
    const uint32_t un32 = 0x11223344u;
    const uint16_t un16 = 0x5566;
    // Copying from integers keeps the host's byte order, so the expected bytes do not depend on
    // endianness.
    std::memcpy(&aun8Expected[4], &un32, 4);
    std::memcpy(&aun8Expected[8], &un16, 2);
    aun8Expected[10] = 0x77;
    aun8Expected[11] = 0x88;
    EXPECT_EQ(Bytes(tOffset - 4, 12), aun8Expected);
    // Values written through the port functions are read back through the memory functions, which
    // shows that both reach the same device.
    ASSERT_TRUE(OSAL_bPortWrite16(0, 0xBEEF));
    ASSERT_TRUE(OSAL_bPortWrite32(4, 0xCAFEF00Du));
    uint16_t un16Back = 0;
    uint32_t un32Back = 0;
    ASSERT_TRUE(OSAL_bMemRead16(0, &un16Back));
    ASSERT_TRUE(OSAL_bMemRead32(4, &un32Back));
    EXPECT_EQ(un16Back, 0xBEEF);
    EXPECT_EQ(un32Back, 0xCAFEF00Du);
}

TEST_F(MemPhysical, EachAccessClosesItsOwnDescriptor)
{
    const size_t tBefore = tOpenDescriptors();
    for (int i = 0; i < 50; i++)
    {
        uint32_t un32 = 0;
        ASSERT_TRUE(OSAL_bMemRead32(8, &un32));
        // Each round makes two accesses at one address, so a descriptor left open by each would
        // raise the count by 100 after 50 rounds.
        ASSERT_TRUE(OSAL_bMemWrite32(8, un32 + 1));
    }
    EXPECT_EQ(tOpenDescriptors(), tBefore);
}

TEST_F(MemPhysical, FailuresAnswerFalseAndAreReported)
{
    uint8_t un8 = 0;
    uint16_t un16 = 0;
    uint32_t un32 = 0;
    // Null outputs.
    EXPECT_FALSE(OSAL_bMemRead8(0, nullptr));
    // Address 0 is aligned and within the device, so the null output is the only reason for these
    // calls to fail.
    EXPECT_FALSE(OSAL_bMemRead16(0, nullptr));
    EXPECT_FALSE(OSAL_bMemRead32(0, nullptr));
    EXPECT_FALSE(OSAL_bPortRead8(0, nullptr));
    EXPECT_FALSE(OSAL_bPortRead16(0, nullptr));
    EXPECT_FALSE(OSAL_bPortRead32(0, nullptr));
    {
        // A failing map: reported with the call's name, the descriptor still closed.
        OS_SyscallFault<&OS_SYSCALLS_STRUCT::mmap> sNoMap(1, ENOMEM, MAP_FAILED);
        std::string sText;
        // Descriptors are counted before the capture starts and after it has ended, so any that
        // the capture itself holds cannot affect the comparison.
        const size_t tBefore = tOpenDescriptors();
        size_t tAfter = 0;
        {
            StderrCapture sErr;
            EXPECT_FALSE(OSAL_bMemRead16(0, &un16));
            // The text is copied out while the capture still exists; the checks below run after
            // its scope has ended.
            sText = sErr.Text();
        }
        tAfter = tOpenDescriptors();
        // The expected text contains the source file name, so renaming that file also means
        // changing this string.
        EXPECT_NE(sText.find("Error! mmap() at \"os_mem_.cpp\":"), std::string::npos) << sText;
        // The error text comes from strerror rather than a literal, so it follows the wording of
        // the C library in use.
        EXPECT_NE(sText.find(std::strerror(ENOMEM)), std::string::npos) << sText;
        EXPECT_EQ(tAfter, tBefore);
    }
    {
        // A device that cannot be opened.
        const std::string sMissing = m_sPath + ".missing";
        OS_vPhysSetDevicePath(sMissing.c_str());
        StderrCapture sErr;
        EXPECT_FALSE(OSAL_bMemRead8(0, &un8));
        EXPECT_FALSE(OSAL_bMemWrite32(0, 1));
        EXPECT_NE(sErr.Text().find("Error! " + sMissing + " could not be opened.\n"), std::string::npos);
    }
    (void)un32;
}
