// Generic OSAL objects: the header and its check word, validation that refuses stale, foreign,
// copied or corrupted handles without reading memory that is no live object, deletion rules, and
// the counted allocator's statistics.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "osal/os/posix/port/os_mem_.h"
#include "osal/os/posix/port/os_syscalls.h"
#include "osal/osal_core.h"
#include "osal/osal_mem.h"

namespace
{

// Drives object creation, validation and deletion, the counted allocator, the temporary path and
// the live-address set directly, with no OSAL started. Object tests take handle, header and body
// pointer from one creation helper, alter header fields by hand and then look at what the check
// and the delete answer. The statistics belong to the process and may already have moved, so
// counter tests take a baseline first and compare differences. Tests remove what they created,
// since leftovers would stay in that shared state for the tests that follow.
struct Made
{
    OSAL_OBJECT hObject = nullptr;
    OSAL_OBJECT_HEADER_STRUCT* psObject = nullptr;
    void* pvBody = nullptr;
};

// A failed creation is recorded through EXPECT and the struct is still returned, so its pointers
// may be null and a caller that must not go on needs an ASSERT of its own. The caller owns the
// object and deletes it through hObject.
Made sMake(OSAL_OBJECT_TYPE_ENUM eType, size_t tExtra = 0)
{
    Made s;
    EXPECT_EQ(OSAL_eObjectCreate(eType, tExtra, "test:object", &s.hObject, &s.psObject, &s.pvBody),
              OSAL_SUCCESS);
    return s;
}

OSAL_MEMORY_STATISTICS_STRUCT sObjectStatistics()
{
    OSAL_MEMORY_STATISTICS_STRUCT s{};
    EXPECT_TRUE(OSAL_bCoreStatisticsGet(&s, nullptr));
    return s;
}

} // namespace

TEST(CoreObjects, HeaderCheckWordBodyAndExtra)
{
    // Types without an object list before the start: queue, semaphore, timer, memory, list.
    const OSAL_OBJECT_TYPE_ENUM aeTypes[] = {OSAL_OBJECT_TYPE_QUEUE, OSAL_OBJECT_TYPE_SEM,
                                             OSAL_OBJECT_TYPE_TIMER, OSAL_OBJECT_TYPE_MEMORY,
                                             OSAL_OBJECT_TYPE_LINKED_LIST};
    for (const OSAL_OBJECT_TYPE_ENUM eType : aeTypes)
    {
        // Ten extra bytes force an extra area to exist; the case without one follows after the
        // loop.
        const Made s = sMake(eType, 10);
        ASSERT_NE(s.hObject, nullptr);
        const OSAL_OBJECT_HEADER_STRUCT* psHeader = s.psObject;
        // The handle is the header's own address, which is why the check word can be tied to it.
        EXPECT_EQ(static_cast<void*>(s.psObject), s.hObject);
        EXPECT_EQ(psHeader->eType, eType);
        const uint32_t un32Address = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(psHeader));
        // The word binds a header to its place and type. With low address bits 0x00001000 and a
        // type value of 2, the sum 0x1002 XORed with 0x55AA55AA gives 0x55AA45A8. The address is
        // cut to 32 bits first, so the sum wraps the same way on 64-bit platforms.
        EXPECT_EQ(psHeader->un32Check, (un32Address + static_cast<uint32_t>(eType)) ^ 0x55AA55AAu);
        EXPECT_EQ(psHeader->tNative, 0u);
        EXPECT_EQ(psHeader->hListEntry, nullptr);
        EXPECT_EQ(s.pvBody, reinterpret_cast<const uint8_t*>(psHeader) + sizeof(OSAL_OBJECT_HEADER_STRUCT));
        EXPECT_EQ(psHeader->pvBody, s.pvBody);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(s.pvBody) % 16, 0u);
        const size_t tBody = OSAL_psObjectTypeInfo(eType)->tBodySize;
        // The extra area starts right behind the body without padding, so its alignment depends on
        // the body size: a 40-byte body puts it at offset 40.
        EXPECT_EQ(psHeader->pvExtra, static_cast<uint8_t*>(s.pvBody) + tBody);
        const std::vector<uint8_t> aun8Zero(tBody, 0);
        EXPECT_EQ(std::memcmp(s.pvBody, aun8Zero.data(), tBody), 0);
        std::memset(psHeader->pvExtra, 0xEE, 10); // the extra area is usable

        EXPECT_EQ(OSAL_hObjectCheck(s.hObject, eType), s.psObject);
        // UNKNOWN as the wanted type matches an object of any type in this list.
        EXPECT_EQ(OSAL_hObjectCheck(s.hObject, OSAL_OBJECT_TYPE_UNKNOWN), s.psObject);
        EXPECT_EQ(OSAL_pvObjectBody(s.hObject, eType), s.pvBody);
        // The wrong type must differ from the current one in every pass, so the semaphore is tried
        // as a queue and the others as a semaphore.
        const OSAL_OBJECT_TYPE_ENUM eOther =
            eType == OSAL_OBJECT_TYPE_SEM ? OSAL_OBJECT_TYPE_QUEUE : OSAL_OBJECT_TYPE_SEM;
        EXPECT_EQ(OSAL_hObjectCheck(s.hObject, eOther), nullptr);
        EXPECT_EQ(OSAL_hObjectCheck(s.hObject, static_cast<OSAL_OBJECT_TYPE_ENUM>(9)), nullptr);
        EXPECT_EQ(OSAL_eObjectDelete(s.hObject), OSAL_SUCCESS);
    }
    // Without extra bytes there is no extra area.
    const Made s = sMake(OSAL_OBJECT_TYPE_SEM);
    EXPECT_EQ(s.psObject->pvExtra, nullptr);
    EXPECT_EQ(OSAL_eObjectDelete(s.hObject), OSAL_SUCCESS);
}

TEST(CoreObjects, BadArgumentsLeaveTheOutputsNull)
{
    struct ArgCase
    {
        const char* pacName;           // name given
        bool bHandle;                  // handle output given
        bool bObject;                  // object output given
        // Kept as a plain number so that the rows can carry 8 and 200, which creation must refuse.
        uint32_t un32Type;             // type given
        OSAL_RETURN_CODE_ENUM eResult; // expected
    };
    const ArgCase asCases[] = {
        {nullptr, true, true, OSAL_OBJECT_TYPE_SEM, OSAL_ERROR_INVALID_POINTER},
        {"x", false, true, OSAL_OBJECT_TYPE_SEM, OSAL_ERROR_INVALID_POINTER},
        {"x", true, false, OSAL_OBJECT_TYPE_SEM, OSAL_ERROR_INVALID_POINTER},
        {"x", true, true, 8, OSAL_ERROR_INVALID_INPUT},
        {"x", true, true, 200, OSAL_ERROR_INVALID_INPUT},
    };
    for (const ArgCase& sCase : asCases)
    {
        // Both outputs start at a non-null address; otherwise a creation that never wrote them
        // would look the same as one that cleared them.
        int iDummy = 0;
        OSAL_OBJECT hObject = &iDummy;
        OSAL_OBJECT_HEADER_STRUCT* psObject = reinterpret_cast<OSAL_OBJECT_HEADER_STRUCT*>(&iDummy);
        void* pvBody = nullptr;
        EXPECT_EQ(OSAL_eObjectCreate(static_cast<OSAL_OBJECT_TYPE_ENUM>(sCase.un32Type), 0, sCase.pacName,
                                     sCase.bHandle ? &hObject : nullptr, sCase.bObject ? &psObject : nullptr,
                                     &pvBody),
                  sCase.eResult);
        // Cleared outputs are demanded for a refused type; the rows with a missing pointer are
        // judged by the return code alone.
        if (sCase.eResult == OSAL_ERROR_INVALID_INPUT)
        {
            EXPECT_EQ(hObject, nullptr);
            EXPECT_EQ(psObject, nullptr);
        }
    }
    // No memory: out of memory, outputs null, nothing counted.
    const OSAL_MEMORY_STATISTICS_STRUCT sBefore = sObjectStatistics();
    // The baseline is read before malloc is made to fail, and this object lives until the end of
    // the test, so the creation and the second statistics call both run within its lifetime.
    OS_SyscallFault<&OS_SYSCALLS_STRUCT::malloc> sNoMemory(1, ENOMEM, nullptr, 0);
    OSAL_OBJECT hObject = nullptr;
    OSAL_OBJECT_HEADER_STRUCT* psObject = nullptr;
    EXPECT_EQ(OSAL_eObjectCreate(OSAL_OBJECT_TYPE_TIMER, 0, "x", &hObject, &psObject, nullptr),
              OSAL_ERROR_OUT_OF_MEMORY);
    EXPECT_EQ(hObject, nullptr);
    EXPECT_EQ(psObject, nullptr);
    EXPECT_EQ(sObjectStatistics().un32CurrentBlocks, sBefore.un32CurrentBlocks);
}

TEST(CoreObjects, StaleForeignCopiedAndCorruptedHandlesAreRefused)
{
    // Stale: freed objects are refused, and refusing them reads nothing (clean under ASan).
    std::vector<OSAL_OBJECT> ahStale;
    for (int i = 0; i < 64; i++)
    {
        // Extra sizes from 0 to 63 spread the freed objects over different block sizes.
        ahStale.push_back(sMake(OSAL_OBJECT_TYPE_QUEUE, static_cast<size_t>(i)).hObject);
    }
    for (OSAL_OBJECT h : ahStale)
    {
        ASSERT_EQ(OSAL_eObjectDelete(h), OSAL_SUCCESS);
    }
    // Nothing is created between the deletes and these checks. A new object could take over a
    // freed address, and the old handle would then be valid again.
    for (OSAL_OBJECT h : ahStale)
    {
        EXPECT_EQ(OSAL_hObjectCheck(h, OSAL_OBJECT_TYPE_QUEUE), nullptr);
        EXPECT_EQ(OSAL_hObjectCheck(h, OSAL_OBJECT_TYPE_UNKNOWN), nullptr);
        EXPECT_EQ(OSAL_eObjectDelete(h), OSAL_ERROR_INVALID_HANDLE);
    }

    const Made sLive = sMake(OSAL_OBJECT_TYPE_TIMER);
    // A copy of a valid header elsewhere (its check word does not fit its new address either).
    alignas(16) uint8_t aun8Copy[sizeof(OSAL_OBJECT_HEADER_STRUCT) + OSAL_TIMER_BODY_SIZE];
    std::memcpy(aun8Copy, sLive.psObject, sizeof(aun8Copy));
    // A plain heap block with nothing readable in front of it, and an address past it.
    uint8_t* pun8Heap = static_cast<uint8_t*>(std::malloc(8));
    // A header is longer than 8 bytes, so a check that read it before knowing the address would
    // overrun the small heap block, and reading address 1 would normally crash.
    const OSAL_OBJECT ahForeign[] = {
        aun8Copy,
        sLive.pvBody, // a body pointer passed as a handle
        static_cast<uint8_t*>(sLive.hObject) + 1,
        pun8Heap,
        pun8Heap + 64,
        reinterpret_cast<OSAL_OBJECT>(uintptr_t{1}),
    };
    for (OSAL_OBJECT h : ahForeign)
    {
        EXPECT_EQ(OSAL_hObjectCheck(h, OSAL_OBJECT_TYPE_TIMER), nullptr);
        EXPECT_EQ(OSAL_hObjectCheck(h, OSAL_OBJECT_TYPE_UNKNOWN), nullptr);
        EXPECT_EQ(OSAL_eObjectDelete(h), OSAL_ERROR_INVALID_HANDLE);
    }
    std::free(pun8Heap);

    // A live object whose check word was damaged is refused, and survives the refused delete.
    sLive.psObject->un32Check ^= 0x100;
    EXPECT_EQ(OSAL_hObjectCheck(sLive.hObject, OSAL_OBJECT_TYPE_TIMER), nullptr);
    EXPECT_EQ(OSAL_eObjectDelete(sLive.hObject), OSAL_ERROR_INVALID_HANDLE);
    // XOR with the same bit restores the exact word. Without this the object could not be deleted,
    // as the delete above has just shown.
    sLive.psObject->un32Check ^= 0x100;
    EXPECT_EQ(OSAL_hObjectCheck(sLive.hObject, OSAL_OBJECT_TYPE_TIMER), sLive.psObject);
    EXPECT_EQ(OSAL_eObjectDelete(sLive.hObject), OSAL_SUCCESS);
    EXPECT_EQ(OSAL_eObjectDelete(nullptr), OSAL_ERROR_INVALID_HANDLE);
}

TEST(CoreObjects, NativeWordBlocksTheDelete)
{
    const Made s = sMake(OSAL_OBJECT_TYPE_SEM);
    s.psObject->tNative = 0x1234;
    // The result differs from that of a bad handle: the object is valid but may not go while its
    // native word is set.
    EXPECT_EQ(OSAL_eObjectDelete(s.hObject), OSAL_ERROR_CANNOT_DELETE_OBJECT);
    EXPECT_EQ(OSAL_hObjectCheck(s.hObject, OSAL_OBJECT_TYPE_SEM), s.psObject); // it survived
    // Clearing the word is what lets the final delete succeed.
    s.psObject->tNative = 0;
    EXPECT_EQ(OSAL_eObjectDelete(s.hObject), OSAL_SUCCESS);
}

TEST(CoreObjects, CountedAllocatorStatistics)
{
    const OSAL_MEMORY_STATISTICS_STRUCT sBefore = sObjectStatistics();
    void* pv10 = OSAL_pvCoreAllocate("test:10", 10, TRUE);
    void* pv20 = OSAL_pvCoreAllocate("test:20", 20, FALSE);
    void* pv30 = OSAL_pvCoreAllocate("test:30", 30, TRUE);
    ASSERT_NE(pv10, nullptr);
    ASSERT_NE(pv20, nullptr);
    ASSERT_NE(pv30, nullptr);
    // Index 29 is the last of the 30 bytes, so zeroing has to reach the end of the block.
    EXPECT_EQ(static_cast<uint8_t*>(pv30)[29], 0);
    // Freeing one block before the snapshot separates the current figures from the highest ones.
    OSAL_vCoreFree(pv20);
    const OSAL_MEMORY_STATISTICS_STRUCT sAfter = sObjectStatistics();
    const uint32_t un32Prefix = static_cast<uint32_t>(OS_MEM_PREFIX_BYTES);
    EXPECT_EQ(sAfter.un32CurrentBlocks, sBefore.un32CurrentBlocks + 2);
    // Each block is charged with its prefix as well. If the prefix were 16 bytes, the two
    // remaining blocks would add 10 + 30 + 32 = 72.
    EXPECT_EQ(sAfter.un32CurrentBytes, sBefore.un32CurrentBytes + 10 + 30 + 2 * un32Prefix);
    // Three blocks were live at once, but an earlier peak may be higher. Starting from 5 current
    // blocks, a former peak of 6 becomes 8, while one of 20 stays 20.
    EXPECT_EQ(sAfter.un32HighestBlocks, std::max(sBefore.un32HighestBlocks, sBefore.un32CurrentBlocks + 3));
    EXPECT_EQ(sAfter.un32HighestBytes,
              std::max(sBefore.un32HighestBytes, sBefore.un32CurrentBytes + 60 + 3 * un32Prefix));
    OSAL_vCoreFree(pv10);
    OSAL_vCoreFree(pv30);
    // Freeing null must not count as a free, or the block count below would miss its baseline.
    OSAL_vCoreFree(nullptr);
    const OSAL_MEMORY_STATISTICS_STRUCT sEnd = sObjectStatistics();
    EXPECT_EQ(sEnd.un32CurrentBlocks, sBefore.un32CurrentBlocks);
    EXPECT_EQ(sEnd.un32CurrentBytes, sBefore.un32CurrentBytes);
    EXPECT_LE(sEnd.un32LowestBlocks, sEnd.un32CurrentBlocks);
    // A request for zero bytes yields null rather than an empty block.
    EXPECT_EQ(OSAL_pvCoreAllocate("test:0", 0, TRUE), nullptr);
}

TEST(CoreObjects, TemporaryPathIsCopiedAndReplaced)
{
    // Needs a process in which no path is set; the test restores that state at its end.
    EXPECT_EQ(OSAL_pacCoreGetTempPath(), nullptr);
    const OSAL_MEMORY_STATISTICS_STRUCT sBefore = sObjectStatistics();
    char acPath[] = "/tmp";
    OSAL_vCoreSetTempPath(acPath);
    // The caller's buffer now reads "/Xmp", which would show through if the pointer had been kept
    // instead of a copy.
    acPath[1] = 'X';
    EXPECT_STREQ(OSAL_pacCoreGetTempPath(), "/tmp");
    OSAL_vCoreSetTempPath("/var/tmp");
    EXPECT_STREQ(OSAL_pacCoreGetTempPath(), "/var/tmp");
    EXPECT_EQ(sObjectStatistics().un32CurrentBlocks, sBefore.un32CurrentBlocks + 1); // the old copy was freed
    // Null removes the path and frees its copy, bringing the block count back to the baseline.
    OSAL_vCoreSetTempPath(nullptr);
    EXPECT_EQ(OSAL_pacCoreGetTempPath(), nullptr);
    EXPECT_EQ(sObjectStatistics().un32CurrentBlocks, sBefore.un32CurrentBlocks);
}

TEST(CoreObjects, LiveSetInsertEraseContains)
{
    // The set serves library objects too: any address can be tracked.
    std::vector<std::unique_ptr<int>> apn;
    for (int i = 0; i < 5000; i++) // enough to make the table grow several times
    {
        // All integers stay alive together, so their addresses are distinct, and growth of the
        // vector moves the pointers but not the integers.
        apn.push_back(std::make_unique<int>(i));
        ASSERT_TRUE(OSAL_bLiveInsert(apn.back().get()));
    }
    EXPECT_FALSE(OSAL_bLiveInsert(apn[10].get())); // already there
    for (size_t t = 0; t < apn.size(); t += 2)
    {
        ASSERT_TRUE(OSAL_bLiveErase(apn[t].get()));
    }
    for (size_t t = 0; t < apn.size(); t++)
    {
        // Even indexes were erased and odd ones must still be found: 3 gives true, 4 gives false.
        ASSERT_EQ(OSAL_bLiveContains(apn[t].get()), t % 2 == 1) << t;
    }
    EXPECT_FALSE(OSAL_bLiveErase(apn[0].get()));
    EXPECT_FALSE(OSAL_bLiveContains(nullptr));
    EXPECT_FALSE(OSAL_bLiveInsert(nullptr));
    // The remaining addresses must leave the set before the integers are freed. Otherwise a later
    // allocation at such an address would be refused as already there.
    for (size_t t = 1; t < apn.size(); t += 2)
    {
        ASSERT_TRUE(OSAL_bLiveErase(apn[t].get()));
    }
}
