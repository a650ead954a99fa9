// The port's interface table: 65 slots in order, each holding its section's operation.
#include <cstddef>

#include <gtest/gtest.h>

#include "osal/os/posix/port/os_port.h"

// Checks the layout and content of the port's operation table, OSAL_PORT, against slot numbers
// written out by hand. The layout part measures where a field lies in OSAL_PORT_INTERFACE_STRUCT,
// and the content part compares the pointer stored there with the address of the port function
// expected in it. The unused slot 60 and the total size are checked apart, since they have no
// function to compare. The expectations do not stop the test, so one run lists the whole set of
// misplaced or wrongly filled slots.
TEST(PortInterface, SlotsInOrderHoldingTheirOperations)
{
// Dividing the byte offset by the pointer size gives the slot number: with 8-byte pointers, bStart
// at offset 104 is slot 13. The operations have different signatures, so both pointers are cast to
// const void* to let one macro compare them. The field name is streamed into the failure text, and
// the last statement leaves its semicolon to the place of use.
#define SLOT(field, function, slot)                                                                          \
    EXPECT_EQ(offsetof(OSAL_PORT_INTERFACE_STRUCT, field) / sizeof(void*), static_cast<size_t>(slot))        \
        << #field;                                                                                           \
    EXPECT_EQ(reinterpret_cast<const void*>(OSAL_PORT.field), reinterpret_cast<const void*>(&function))      \
        << #field
    // The numbers are literals and not a running count, so a field inserted in the struct shows
    // up: one added before bStart would move it from 13 to 14 and fail it and the slots after it.
    SLOT(pvFileOpen, OS_pvFileOpen, 0);
    SLOT(iFileClose, OS_iFileClose, 1);
    SLOT(tFileRead, OS_tFileRead, 2);
    SLOT(tFileWrite, OS_tFileWrite, 3);
    SLOT(n32FileTell, OS_n32FileTell, 4);
    SLOT(n32FileControl, OS_n32FileControl, 5);
    SLOT(iFileSeek, OS_iFileSeek, 6);
    SLOT(iFileRemove, OS_iFileRemove, 7);
    SLOT(iFileRename, OS_iFileRename, 8);
    SLOT(iFileFlush, OS_iFileFlush, 9);
    SLOT(iFileError, OS_iFileError, 10);
    SLOT(iFileEof, OS_iFileEof, 11);
    SLOT(vFileClearErr, OS_vFileClearErr, 12);
    SLOT(bStart, OS_bStart, 13);
    SLOT(vEnterCriticalSection, OS_vEnterCriticalSection, 14);
    SLOT(vExitCriticalSection, OS_vExitCriticalSection, 15);
    SLOT(eCpuLoadGet, OS_eCpuLoadGet, 16);
    SLOT(vCpuLoadReset, OS_vCpuLoadReset, 17);
    SLOT(vCpuLoadSample, OS_vCpuLoadSample, 18);
    SLOT(eTaskCreate, OS_eTaskCreate, 19);
    SLOT(eTaskDetach, OS_eTaskDetach, 20);
    SLOT(eTaskSuspend, OS_eTaskSuspend, 21);
    SLOT(eTaskResume, OS_eTaskResume, 22);
    SLOT(eTaskDelay, OS_eTaskDelay, 23);
    SLOT(eTaskYield, OS_eTaskYield, 24);
    SLOT(eTaskChangePriority, OS_eTaskChangePriority, 25);
    SLOT(hTaskCurrent, OS_hTaskCurrent, 26);
    SLOT(eTaskStackInfo, OS_eTaskStackInfo, 27);
    SLOT(bTaskNative, OS_bTaskNative, 28);
    SLOT(un32TaskReserved, OS_un32TaskReserved, 29);
    SLOT(eSemCreate, OS_eSemCreate, 30);
    SLOT(eSemDelete, OS_eSemDelete, 31);
    SLOT(eSemGive, OS_eSemGive, 32);
    SLOT(eSemTake, OS_eSemTake, 33);
    SLOT(eTimeMonotonic, OS_eTimeMonotonic, 34);
    SLOT(bPhysRead8, OS_bPhysRead8, 35);
    SLOT(bPhysWrite8, OS_bPhysWrite8, 36);
    SLOT(bPhysRead16, OS_bPhysRead16, 37);
    SLOT(bPhysWrite16, OS_bPhysWrite16, 38);
    SLOT(bPhysRead32, OS_bPhysRead32, 39);
    SLOT(bPhysWrite32, OS_bPhysWrite32, 40);
    SLOT(bPortIoRead8, OS_bPortIoRead8, 41);
    SLOT(bPortIoWrite8, OS_bPortIoWrite8, 42);
    SLOT(bPortIoRead16, OS_bPortIoRead16, 43);
    SLOT(bPortIoWrite16, OS_bPortIoWrite16, 44);
    SLOT(bPortIoRead32, OS_bPortIoRead32, 45);
    SLOT(bPortIoWrite32, OS_bPortIoWrite32, 46);
    SLOT(bMemCopy, OS_bMemCopy, 47);
    SLOT(bMemSet, OS_bMemSet, 48);
    SLOT(pvMemAllocate, OS_pvMemAllocate, 49);
    SLOT(vMemFree, OS_vMemFree, 50);
    SLOT(un32MemLimit, OS_un32MemLimit, 51);
    SLOT(bFileSystemStart, OS_bFileSystemStart, 52);
    SLOT(bFileSystemSync, OS_bFileSystemSync, 53);
    SLOT(vFileSystemPrintVolumes, OS_vFileSystemPrintVolumes, 54);
    SLOT(bFileSystemPrintInfo, OS_bFileSystemPrintInfo, 55);
    SLOT(bFileSystemPrintDirectory, OS_bFileSystemPrintDirectory, 56);
    SLOT(bFileSystemMakeDir, OS_bFileSystemMakeDir, 57);
    SLOT(bFileSystemRemoveDir, OS_bFileSystemRemoveDir, 58);
    SLOT(eFileSystemGetDirItems, OS_eFileSystemGetDirItems, 59);
    SLOT(bFileSystemTruncateFile, OS_bFileSystemTruncateFile, 61);
    SLOT(bFileSystemGetFileSize, OS_bFileSystemGetFileSize, 62);
    SLOT(bFileSystemGetFileAttributes, OS_bFileSystemGetFileAttributes, 63);
    SLOT(bFileSystemSetFileAttributes, OS_bFileSystemSetFileAttributes, 64);
#undef SLOT
    // SLOT needs a function to compare with, so the empty slot is checked by hand: it must keep
    // its place, or slots 61 to 64 would shift down, and it must hold null.
    EXPECT_EQ(offsetof(OSAL_PORT_INTERFACE_STRUCT, pvEmpty60) / sizeof(void*), 60u);
    EXPECT_EQ(OSAL_PORT.pvEmpty60, nullptr);
    // Catches a field appended after slot 64, which the checks by field name would not notice.
    EXPECT_EQ(sizeof(OSAL_PORT_INTERFACE_STRUCT), 65 * sizeof(void*));
}
