// The port's interface table.
#include "osal/os/posix/port/os_port.h"

// ---------------------------------------------------------------------------------------------
// The table
// ---------------------------------------------------------------------------------------------

constinit const OSAL_PORT_INTERFACE_STRUCT OSAL_PORT = {
    .pvFileOpen = OS_pvFileOpen,                                     // 0
    .iFileClose = OS_iFileClose,                                     // 1
    .tFileRead = OS_tFileRead,                                       // 2
    .tFileWrite = OS_tFileWrite,                                     // 3
    .n32FileTell = OS_n32FileTell,                                   // 4
    .n32FileControl = OS_n32FileControl,                             // 5
    .iFileSeek = OS_iFileSeek,                                       // 6
    .iFileRemove = OS_iFileRemove,                                   // 7
    .iFileRename = OS_iFileRename,                                   // 8
    .iFileFlush = OS_iFileFlush,                                     // 9
    .iFileError = OS_iFileError,                                     // 10
    .iFileEof = OS_iFileEof,                                         // 11
    .vFileClearErr = OS_vFileClearErr,                               // 12
    .bStart = OS_bStart,                                             // 13
    .vEnterCriticalSection = OS_vEnterCriticalSection,               // 14
    .vExitCriticalSection = OS_vExitCriticalSection,                 // 15
    .eCpuLoadGet = OS_eCpuLoadGet,                                   // 16
    .vCpuLoadReset = OS_vCpuLoadReset,                               // 17
    .vCpuLoadSample = OS_vCpuLoadSample,                             // 18
    .eTaskCreate = OS_eTaskCreate,                                   // 19
    .eTaskDetach = OS_eTaskDetach,                                   // 20
    .eTaskSuspend = OS_eTaskSuspend,                                 // 21
    .eTaskResume = OS_eTaskResume,                                   // 22
    .eTaskDelay = OS_eTaskDelay,                                     // 23
    .eTaskYield = OS_eTaskYield,                                     // 24
    .eTaskChangePriority = OS_eTaskChangePriority,                   // 25
    .hTaskCurrent = OS_hTaskCurrent,                                 // 26
    .eTaskStackInfo = OS_eTaskStackInfo,                             // 27
    .bTaskNative = OS_bTaskNative,                                   // 28
    .un32TaskReserved = OS_un32TaskReserved,                         // 29
    .eSemCreate = OS_eSemCreate,                                     // 30
    .eSemDelete = OS_eSemDelete,                                     // 31
    .eSemGive = OS_eSemGive,                                         // 32
    .eSemTake = OS_eSemTake,                                         // 33
    .eTimeMonotonic = OS_eTimeMonotonic,                             // 34
    .bPhysRead8 = OS_bPhysRead8,                                     // 35
    .bPhysWrite8 = OS_bPhysWrite8,                                   // 36
    .bPhysRead16 = OS_bPhysRead16,                                   // 37
    .bPhysWrite16 = OS_bPhysWrite16,                                 // 38
    .bPhysRead32 = OS_bPhysRead32,                                   // 39
    .bPhysWrite32 = OS_bPhysWrite32,                                 // 40
    .bPortIoRead8 = OS_bPortIoRead8,                                 // 41
    .bPortIoWrite8 = OS_bPortIoWrite8,                               // 42
    .bPortIoRead16 = OS_bPortIoRead16,                               // 43
    .bPortIoWrite16 = OS_bPortIoWrite16,                             // 44
    .bPortIoRead32 = OS_bPortIoRead32,                               // 45
    .bPortIoWrite32 = OS_bPortIoWrite32,                             // 46
    .bMemCopy = OS_bMemCopy,                                         // 47
    .bMemSet = OS_bMemSet,                                           // 48
    .pvMemAllocate = OS_pvMemAllocate,                               // 49
    .vMemFree = OS_vMemFree,                                         // 50
    .un32MemLimit = OS_un32MemLimit,                                 // 51
    .bFileSystemStart = OS_bFileSystemStart,                         // 52
    .bFileSystemSync = OS_bFileSystemSync,                           // 53
    .vFileSystemPrintVolumes = OS_vFileSystemPrintVolumes,           // 54
    .bFileSystemPrintInfo = OS_bFileSystemPrintInfo,                 // 55
    .bFileSystemPrintDirectory = OS_bFileSystemPrintDirectory,       // 56
    .bFileSystemMakeDir = OS_bFileSystemMakeDir,                     // 57
    .bFileSystemRemoveDir = OS_bFileSystemRemoveDir,                 // 58
    .eFileSystemGetDirItems = OS_eFileSystemGetDirItems,             // 59
    .pvEmpty60 = nullptr,                                            // 60
    .bFileSystemTruncateFile = OS_bFileSystemTruncateFile,           // 61
    .bFileSystemGetFileSize = OS_bFileSystemGetFileSize,             // 62
    .bFileSystemGetFileAttributes = OS_bFileSystemGetFileAttributes, // 63
    .bFileSystemSetFileAttributes = OS_bFileSystemSetFileAttributes, // 64
};
