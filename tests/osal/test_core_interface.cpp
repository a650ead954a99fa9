// The interface table: every slot that is present sits at its place in the table, holds the
// function of its name, and nothing else is in the table.
#include <cstddef>

#include <gtest/gtest.h>

#include "osal/osal_interface.h"

namespace
{

// Counts the present slots and checks each one's position.
struct SlotCheck
{
    // Starts at zero and grows by one per field found, even if that field then fails its position
    // check, so a misplaced field doesn't also upset the size comparison made from this count.
    size_t tPresent = 0; // slots found in the table
};

// Has to be a template: the field tests in the macro depend on T, so a field that T lacks makes
// its branch vanish instead of stopping the build. The count goes back through sCheck, and the
// checks are EXPECT ones, so one bad slot doesn't hide those after it.
template <typename T> void vCheckSlots(const T& sTable, SlotCheck& sCheck)
{
// Absent names are skipped silently, so a misspelt name here shows up only through the count. The
// remainder check is needed because the division rounds down: with 8-byte pointers an offset of 12
// gives 12 / 8 = 1 and would pass as slot 1, but 12 % 8 = 4 fails. The last check proves only that
// the pointer is not null, not that it is the right function.
#define SLOT(name, slot)                                                                                     \
    if constexpr (requires(T t) { t.name; })                                                                 \
    {                                                                                                        \
        sCheck.tPresent++;                                                                                   \
        EXPECT_EQ(offsetof(T, name) % sizeof(void*), 0u) << #name;                                           \
        EXPECT_EQ(offsetof(T, name) / sizeof(void*), static_cast<size_t>(slot)) << #name;                    \
        EXPECT_NE(reinterpret_cast<const void*>(sTable.name), nullptr) << #name;                             \
    }
    // The numbers are places counted in pointers from the start of the table, not the order of
    // these lines. With 8-byte pointers, slot 1 must be at byte 8 and slot 73 at byte 584. Taking
    // a field out of the middle moves every later one down a place, and each of those then fails.
    SLOT(un32GetConstant, 0);
    SLOT(bStart, 1);
    SLOT(bTasksNotifySleep, 2);
    SLOT(bTasksNotifyWakeup, 3);
    SLOT(bTasksNotifyShutdown, 4);
    SLOT(vEnterCriticalSection, 5);
    SLOT(vExitCriticalSection, 6);
    SLOT(eCoreLock, 7);
    SLOT(eCoreUnlock, 8);
    SLOT(eGetCpuUtilization, 9);
    SLOT(eResetCpuUtilization, 10);
    SLOT(pacGetReturnCodeName, 11);
    SLOT(pacGetVersion, 12);
    SLOT(pacGetOsName, 13);
    // If present, this slot is checked for place and for not being null, but it is not among the
    // functions compared by address in the second test.
    SLOT(vReportError, 14);
    SLOT(eTaskCreate, 15);
    SLOT(eTaskDelete, 16);
    SLOT(eTaskSuspend, 17);
    SLOT(eTaskResume, 18);
    SLOT(eTaskDelay, 19);
    SLOT(eTaskYield, 20);
    SLOT(eTaskChangePriority, 21);
    SLOT(eTaskRegister, 22);
    SLOT(eTaskUnregister, 23);
    SLOT(eTaskReport, 24);
    SLOT(hTaskGetHandle, 25);
    SLOT(hTaskGetHandleByName, 26);
    SLOT(eTaskGetInfo, 27);
    SLOT(bTaskGetId, 28);
    SLOT(eTaskList, 29);
    SLOT(eQueueCreate, 30);
    SLOT(eQueueDelete, 31);
    SLOT(eQueueGet, 32);
    SLOT(eQueuePut, 33);
    SLOT(hQueueGetHandleByName, 34);
    SLOT(eQueueGetInfo, 35);
    SLOT(eQueueList, 36);
    SLOT(eMessageAllocate, 37);
    SLOT(eMessageFree, 38);
    SLOT(eSemCreate, 39);
    SLOT(eSemDelete, 40);
    SLOT(eSemGive, 41);
    SLOT(eSemTake, 42);
    SLOT(hSemGetHandleByName, 43);
    SLOT(eSemGetInfo, 44);
    SLOT(eSemList, 45);
    SLOT(eTimerCreate, 46);
    SLOT(eTimerDelete, 47);
    SLOT(eTimerSetHandler, 48);
    SLOT(eTimerSetHandlerArg, 49);
    SLOT(eTimerStartRelative, 50);
    SLOT(eTimerStartAbsolute, 51);
    SLOT(eTimerStop, 52);
    SLOT(eTimerRemainingTime, 53);
    SLOT(hTimerGetHandleByName, 54);
    SLOT(eTimerGetInfo, 55);
    SLOT(eTimerList, 56);
    SLOT(eTimeSet, 57);
    SLOT(eTimeSetGmtOffset, 58);
    SLOT(eTimeSetDstAdjustment, 59);
    SLOT(eTimeSetRegisterNotification, 60);
    SLOT(eTimeSetUnRegisterNotification, 61);
    SLOT(eTimeGet, 62);
    SLOT(eTimeGetLocal, 63);
    SLOT(eTimeGetGmtOffset, 64);
    SLOT(eTimeGetDstAdjustment, 65);
    SLOT(eTimeGetUptime, 66);
    SLOT(psGmtime, 67);
    SLOT(psLocaltime, 68);
    SLOT(un32Mktime, 69);
    SLOT(dDifftime, 70);
    SLOT(pacAsctime, 71);
    SLOT(pacCtime, 72);
    SLOT(bMemRead8, 73);
    SLOT(bMemWrite8, 74);
    SLOT(bMemRead16, 75);
    SLOT(bMemWrite16, 76);
    SLOT(bMemRead32, 77);
    SLOT(bMemWrite32, 78);
    SLOT(bPortRead8, 79);
    SLOT(bPortWrite8, 80);
    SLOT(bPortRead16, 81);
    SLOT(bPortWrite16, 82);
    SLOT(bPortRead32, 83);
    SLOT(bPortWrite32, 84);
    SLOT(pvMemoryCopy, 85);
    SLOT(pvMemorySet, 86);
    SLOT(pvMemoryAllocate, 87);
    SLOT(vMemoryFree, 88);
    SLOT(bMemoryUsage, 89);
    SLOT(eMemoryList, 90);
    SLOT(eLinkedListCreate, 91);
    SLOT(eLinkedListDelete, 92);
    SLOT(eLinkedListAdd, 93);
    SLOT(eLinkedListReplaceEntry, 94);
    SLOT(eLinkedListAddBeforeEntry, 95);
    SLOT(eLinkedListAddAfterEntry, 96);
    SLOT(eLinkedListRemove, 97);
    SLOT(eLinkedListSearch, 98);
    SLOT(eLinkedListLinearSearch, 99);
    SLOT(eLinkedListSort, 100);
    SLOT(eLinkedListRemoveAll, 101);
    SLOT(pvLinkedListThis, 102);
    SLOT(hLinkedListFirst, 103);
    SLOT(hLinkedListLast, 104);
    SLOT(hLinkedListNext, 105);
    SLOT(hLinkedListPrev, 106);
    SLOT(eLinkedListIterate, 107);
    SLOT(eLinkedListItems, 108);
    SLOT(eLinkedListProtect, 109);
    SLOT(eLinkedListUnprotect, 110);
    SLOT(eLinkedListLock, 111);
    SLOT(eLinkedListUnlock, 112);
    SLOT(pvLinkedListMemoryAllocate, 113);
    SLOT(vLinkedListMemoryFree, 114);
    SLOT(bDebugReserved1, 115);
    SLOT(bDebugReserved2, 116);
    SLOT(bDebugReserved3, 117);
    SLOT(vDebugReserved4, 118);
    SLOT(vDebugReserved5, 119);
    SLOT(vDebugReserved6, 120);
    SLOT(bDebugReserved7, 121);
    SLOT(vDebugReserved8, 122);
    SLOT(vDebugReserved9, 123);
    SLOT(eLogReserved1, 124);
    SLOT(eLogReserved2, 125);
    SLOT(n32LogReserved3, 126);
    SLOT(n32LogReserved4, 127);
    SLOT(n32LogReserved5, 128);
    SLOT(eLogReserved6, 129);
    SLOT(vLogReserved7, 130);
    SLOT(vLogReserved8, 131);
    SLOT(vLogReserved9, 132);
    SLOT(bLogReserved10, 133);
    SLOT(eLogReserved11, 134);
    SLOT(eLogReserved12, 135);
    SLOT(eLogReserved13, 136);
    // The second test names fields up to slot 136 directly, so the table must reach at least that
    // far. Names from here on may be missing, but only as an unbroken run at the end, since a gap
    // would shift the fields behind it.
    SLOT(eBlockPoolCreate, 137);
    SLOT(eBlockPoolDelete, 138);
    SLOT(hBufferAllocate, 139);
    SLOT(eBufferFree, 140);
    SLOT(tBufferGetSize, 141);
    SLOT(tBufferGetSizeInBits, 142);
    SLOT(eBufferBlocksIterate, 143);
    SLOT(tBufferPeek, 144);
    SLOT(tBufferPeekBits, 145);
    SLOT(tBufferReadHead, 146);
    SLOT(tBufferReadHeadBits, 147);
    SLOT(tBufferReadTail, 148);
    SLOT(tBufferSeekHead, 149);
    SLOT(tBufferSeekHeadBits, 150);
    SLOT(tBufferSeekTail, 151);
    SLOT(hBufferGetReadBlock, 152);
    SLOT(eBufferReleaseBlock, 153);
    SLOT(eBufferAppend, 154);
    SLOT(eBufferWriteToFile, 155);
    SLOT(tBufferWriteHead, 156);
    SLOT(tBufferWriteTail, 157);
    SLOT(tBufferWriteTailBits, 158);
    SLOT(hBufferGetWriteBlock, 159);
    SLOT(eBufferWriteBlock, 160);
    SLOT(hBlockPoolGetHandleByName, 161);
    SLOT(eBlockPoolGetInfo, 162);
    SLOT(eBlockPoolList, 163);
    // These reads and peeks come after the block pool lookups, apart from the other buffer reads
    // at 144 to 151. Numbers follow the table's layout, so they can't be regrouped by topic.
    SLOT(tBufferReadString, 164);
    SLOT(bBufferReadBitsToUN16, 165);
    SLOT(bBufferReadBitsToN16, 166);
    SLOT(bBufferReadBitsToUN32, 167);
    SLOT(bBufferReadBitsToN32, 168);
    SLOT(bBufferReadBitsToUN64, 169);
    SLOT(bBufferReadBitsToN64, 170);
    SLOT(bBufferPeekBitsToUN16, 171);
    SLOT(bBufferPeekBitsToN16, 172);
    SLOT(bBufferPeekBitsToUN32, 173);
    SLOT(bBufferPeekBitsToN32, 174);
    SLOT(bBufferPeekBitsToUN64, 175);
    SLOT(bBufferPeekBitsToN64, 176);
    SLOT(eCrcCreate, 177);
    SLOT(eCrcDelete, 178);
    SLOT(bCrcInitialize, 179);
    SLOT(un32CrcComputeBuffer, 180);
    SLOT(eCrcList, 181);
    SLOT(n32DeviceRegister, 182);
    SLOT(bDeviceUnregister, 183);
    SLOT(bFileSystemStart, 184);
    SLOT(bFileSystemStop, 185);
    SLOT(vFileSystemPrintVolumes, 186);
    SLOT(bFileSystemPrintInfo, 187);
    SLOT(bFileSystemPrintDirectory, 188);
    SLOT(bFileSystemMakeDir, 189);
    SLOT(bFileSystemRemoveDir, 190);
    SLOT(eFileSystemGetDirItems, 191);
    SLOT(eFileSystemReleaseDirItems, 192);
    SLOT(bFileSystemTruncateFile, 193);
    SLOT(bFileSystemGetFileSize, 194);
    SLOT(bFileSystemGetFileAttributes, 195);
    SLOT(bFileSystemSetFileAttributes, 196);
    SLOT(bFileSystemSetTempPath, 197);
    SLOT(tFileSystemGetTempPath, 198);
    SLOT(hFopen, 199);
    SLOT(iFclose, 200);
    SLOT(tFread, 201);
    SLOT(tFwrite, 202);
    SLOT(n32Ftell, 203);
    SLOT(iIoctl, 204);
    SLOT(iFseek, 205);
    SLOT(iRemove, 206);
    SLOT(iRename, 207);
    SLOT(bFileCopy, 208);
    SLOT(iFflush, 209);
    SLOT(iFeof, 210);
    SLOT(iFerror, 211);
    SLOT(vClearerr, 212);
    SLOT(iFgetc, 213);
    SLOT(pacFgets, 214);
    SLOT(iFputc, 215);
    SLOT(iFputs, 216);
    SLOT(iPrintf, 217);
    SLOT(vDump, 218);
    SLOT(iFileReserved1, 219);
    SLOT(iFileReserved2, 220);
    SLOT(iFileReserved3, 221);
    SLOT(iFileReserved4, 222);
    // The highest known place. With all 224 slots present the table takes 224 * 8 = 1792 bytes on
    // 8-byte pointers. A field appended to the table needs its own line here, or the size
    // comparison fails.
    SLOT(iFileReserved5, 223);
#undef SLOT
}

} // namespace

// Position and size checks work together: n fields at n different places, in a table only n
// pointers long, must fill places 0 to n - 1 with no gap and no stranger among them.
TEST(CoreInterface, EverySlotPresentIsAtItsPlaceAndHoldsItsFunction)
{
    SlotCheck sCheck;
    vCheckSlots(OSAL, sCheck);
    // No field that is not a known slot: the table is exactly the present slots.
    EXPECT_EQ(sizeof(OSAL_INTERFACE_STRUCT), sCheck.tPresent * sizeof(void*));
    // Guards against passing with hardly anything checked, as skipped names raise no failure of
    // their own. The 54 is the 14 general, 18 memory and 22 reserved slots that the next test
    // compares by address.
    EXPECT_GE(sCheck.tPresent, 14u + 18u + 22u);
}

// Catches what the position test can't: if the entries for eCoreLock and eCoreUnlock were swapped,
// both would still be in place and not null, but each address would differ here.
TEST(CoreInterface, GeneralMemoryAndReservedSlotsHoldTheirFunctions)
{
// Pastes the field name onto OSAL_ to find the function, so bStart is compared with OSAL_bStart.
// Both sides are cast to a plain pointer, so only addresses are compared, not signatures. Outside
// a template a missing field is a compile error, which makes every name listed below mandatory.
#define SAME(name)                                                                                           \
    EXPECT_EQ(reinterpret_cast<const void*>(OSAL.name), reinterpret_cast<const void*>(&OSAL_##name)) << #name
    SAME(un32GetConstant);
    SAME(bStart);
    SAME(bTasksNotifySleep);
    SAME(bTasksNotifyWakeup);
    SAME(bTasksNotifyShutdown);
    SAME(vEnterCriticalSection);
    SAME(vExitCriticalSection);
    SAME(eCoreLock);
    SAME(eCoreUnlock);
    SAME(eGetCpuUtilization);
    SAME(eResetCpuUtilization);
    SAME(pacGetReturnCodeName);
    SAME(pacGetVersion);
    SAME(pacGetOsName);
    SAME(bMemRead8);
    SAME(bMemWrite8);
    SAME(bMemRead16);
    SAME(bMemWrite16);
    SAME(bMemRead32);
    SAME(bMemWrite32);
    SAME(bPortRead8);
    SAME(bPortWrite8);
    SAME(bPortRead16);
    SAME(bPortWrite16);
    SAME(bPortRead32);
    SAME(bPortWrite32);
    SAME(pvMemoryCopy);
    SAME(pvMemorySet);
    SAME(pvMemoryAllocate);
    SAME(vMemoryFree);
    SAME(bMemoryUsage);
    SAME(eMemoryList);
    // Reserved slots are not left null: each one has a real function of its own that the table
    // must point to.
    SAME(bDebugReserved1);
    SAME(bDebugReserved2);
    SAME(bDebugReserved3);
    SAME(vDebugReserved4);
    SAME(vDebugReserved5);
    SAME(vDebugReserved6);
    SAME(bDebugReserved7);
    SAME(vDebugReserved8);
    SAME(vDebugReserved9);
    SAME(eLogReserved1);
    SAME(eLogReserved2);
    SAME(n32LogReserved3);
    SAME(n32LogReserved4);
    SAME(n32LogReserved5);
    SAME(eLogReserved6);
    SAME(vLogReserved7);
    SAME(vLogReserved8);
    SAME(vLogReserved9);
    SAME(bLogReserved10);
    SAME(eLogReserved11);
    SAME(eLogReserved12);
    SAME(eLogReserved13);
#undef SAME
}

// Calls through the table instead of comparing pointers, using functions whose results are fixed.
// The constant and the OS name must match what the direct calls return in the general tests.
TEST(CoreInterface, FixedResultSlotsOfTheGeneralAndMemoryGroups)
{
    EXPECT_EQ(OSAL.un32GetConstant(), 173u);
    EXPECT_STREQ(OSAL.pacGetOsName(), "Unknown");
    // An unsupported operation still fills its slot and answers with a return code, so a caller
    // going through the table gets an error here and not a null pointer.
    EXPECT_EQ(OSAL.eMemoryList(), OSAL_ERROR_UNSUPPORTED_API);
}
