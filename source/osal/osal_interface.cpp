// The OSAL's interface table, filled with designated initializers in slot order.
#include "osal/osal_interface.h"

// ---------------------------------------------------------------------------------------------
// The table
// ---------------------------------------------------------------------------------------------

constinit const OSAL_INTERFACE_STRUCT OSAL = {
    // ---- general, slots 0-13 ----
    .un32GetConstant = OSAL_un32GetConstant,             // 0
    .bStart = OSAL_bStart,                               // 1
    .bTasksNotifySleep = OSAL_bTasksNotifySleep,         // 2
    .bTasksNotifyWakeup = OSAL_bTasksNotifyWakeup,       // 3
    .bTasksNotifyShutdown = OSAL_bTasksNotifyShutdown,   // 4
    .vEnterCriticalSection = OSAL_vEnterCriticalSection, // 5
    .vExitCriticalSection = OSAL_vExitCriticalSection,   // 6
    .eCoreLock = OSAL_eCoreLock,                         // 7
    .eCoreUnlock = OSAL_eCoreUnlock,                     // 8
    .eGetCpuUtilization = OSAL_eGetCpuUtilization,       // 9
    .eResetCpuUtilization = OSAL_eResetCpuUtilization,   // 10
    .pacGetReturnCodeName = OSAL_pacGetReturnCodeName,   // 11
    .pacGetVersion = OSAL_pacGetVersion,                 // 12
    .pacGetOsName = OSAL_pacGetOsName,                   // 13
    // ---- monitor and tasks, slots 14-29 ----
    .vReportError = OSAL_vReportError,                 // 14
    .eTaskCreate = OSAL_eTaskCreate,                   // 15
    .eTaskDelete = OSAL_eTaskDelete,                   // 16
    .eTaskSuspend = OSAL_eTaskSuspend,                 // 17
    .eTaskResume = OSAL_eTaskResume,                   // 18
    .eTaskDelay = OSAL_eTaskDelay,                     // 19
    .eTaskYield = OSAL_eTaskYield,                     // 20
    .eTaskChangePriority = OSAL_eTaskChangePriority,   // 21
    .eTaskRegister = OSAL_eTaskRegister,               // 22
    .eTaskUnregister = OSAL_eTaskUnregister,           // 23
    .eTaskReport = OSAL_eTaskReport,                   // 24
    .hTaskGetHandle = OSAL_hTaskGetHandle,             // 25
    .hTaskGetHandleByName = OSAL_hTaskGetHandleByName, // 26
    .eTaskGetInfo = OSAL_eTaskGetInfo,                 // 27
    .bTaskGetId = OSAL_bTaskGetId,                     // 28
    .eTaskList = OSAL_eTaskList,                       // 29
    // ---- message queues, slots 30-38 ----
    .eQueueCreate = OSAL_eQueueCreate,                   // 30
    .eQueueDelete = OSAL_eQueueDelete,                   // 31
    .eQueueGet = OSAL_eQueueGet,                         // 32
    .eQueuePut = OSAL_eQueuePut,                         // 33
    .hQueueGetHandleByName = OSAL_hQueueGetHandleByName, // 34
    .eQueueGetInfo = OSAL_eQueueGetInfo,                 // 35
    .eQueueList = OSAL_eQueueList,                       // 36
    .eMessageAllocate = OSAL_eMessageAllocate,           // 37
    .eMessageFree = OSAL_eMessageFree,                   // 38
    // ---- semaphores, slots 39-45 ----
    .eSemCreate = OSAL_eSemCreate,                   // 39
    .eSemDelete = OSAL_eSemDelete,                   // 40
    .eSemGive = OSAL_eSemGive,                       // 41
    .eSemTake = OSAL_eSemTake,                       // 42
    .hSemGetHandleByName = OSAL_hSemGetHandleByName, // 43
    .eSemGetInfo = OSAL_eSemGetInfo,                 // 44
    .eSemList = OSAL_eSemList,                       // 45
    // ---- timers, slots 46-56 ----
    .eTimerCreate = OSAL_eTimerCreate,                   // 46
    .eTimerDelete = OSAL_eTimerDelete,                   // 47
    .eTimerSetHandler = OSAL_eTimerSetHandler,           // 48
    .eTimerSetHandlerArg = OSAL_eTimerSetHandlerArg,     // 49
    .eTimerStartRelative = OSAL_eTimerStartRelative,     // 50
    .eTimerStartAbsolute = OSAL_eTimerStartAbsolute,     // 51
    .eTimerStop = OSAL_eTimerStop,                       // 52
    .eTimerRemainingTime = OSAL_eTimerRemainingTime,     // 53
    .hTimerGetHandleByName = OSAL_hTimerGetHandleByName, // 54
    .eTimerGetInfo = OSAL_eTimerGetInfo,                 // 55
    .eTimerList = OSAL_eTimerList,                       // 56
    // ---- time and date, slots 57-72 ----
    .eTimeSet = OSAL_eTimeSet,                                             // 57
    .eTimeSetGmtOffset = OSAL_eTimeSetGmtOffset,                           // 58
    .eTimeSetDstAdjustment = OSAL_eTimeSetDstAdjustment,                   // 59
    .eTimeSetRegisterNotification = OSAL_eTimeSetRegisterNotification,     // 60
    .eTimeSetUnRegisterNotification = OSAL_eTimeSetUnRegisterNotification, // 61
    .eTimeGet = OSAL_eTimeGet,                                             // 62
    .eTimeGetLocal = OSAL_eTimeGetLocal,                                   // 63
    .eTimeGetGmtOffset = OSAL_eTimeGetGmtOffset,                           // 64
    .eTimeGetDstAdjustment = OSAL_eTimeGetDstAdjustment,                   // 65
    .eTimeGetUptime = OSAL_eTimeGetUptime,                                 // 66
    .psGmtime = OSAL_psGmtime,                                             // 67
    .psLocaltime = OSAL_psLocaltime,                                       // 68
    .un32Mktime = OSAL_un32Mktime,                                         // 69
    .dDifftime = OSAL_dDifftime,                                           // 70
    .pacAsctime = OSAL_pacAsctime,                                         // 71
    .pacCtime = OSAL_pacCtime,                                             // 72
    // ---- memory, slots 73-90 ----
    .bMemRead8 = OSAL_bMemRead8,               // 73
    .bMemWrite8 = OSAL_bMemWrite8,             // 74
    .bMemRead16 = OSAL_bMemRead16,             // 75
    .bMemWrite16 = OSAL_bMemWrite16,           // 76
    .bMemRead32 = OSAL_bMemRead32,             // 77
    .bMemWrite32 = OSAL_bMemWrite32,           // 78
    .bPortRead8 = OSAL_bPortRead8,             // 79
    .bPortWrite8 = OSAL_bPortWrite8,           // 80
    .bPortRead16 = OSAL_bPortRead16,           // 81
    .bPortWrite16 = OSAL_bPortWrite16,         // 82
    .bPortRead32 = OSAL_bPortRead32,           // 83
    .bPortWrite32 = OSAL_bPortWrite32,         // 84
    .pvMemoryCopy = OSAL_pvMemoryCopy,         // 85
    .pvMemorySet = OSAL_pvMemorySet,           // 86
    .pvMemoryAllocate = OSAL_pvMemoryAllocate, // 87
    .vMemoryFree = OSAL_vMemoryFree,           // 88
    .bMemoryUsage = OSAL_bMemoryUsage,         // 89
    .eMemoryList = OSAL_eMemoryList,           // 90
    // ---- linked lists, slots 91-114 ----
    .eLinkedListCreate = OSAL_eLinkedListCreate,                   // 91
    .eLinkedListDelete = OSAL_eLinkedListDelete,                   // 92
    .eLinkedListAdd = OSAL_eLinkedListAdd,                         // 93
    .eLinkedListReplaceEntry = OSAL_eLinkedListReplaceEntry,       // 94
    .eLinkedListAddBeforeEntry = OSAL_eLinkedListAddBeforeEntry,   // 95
    .eLinkedListAddAfterEntry = OSAL_eLinkedListAddAfterEntry,     // 96
    .eLinkedListRemove = OSAL_eLinkedListRemove,                   // 97
    .eLinkedListSearch = OSAL_eLinkedListSearch,                   // 98
    .eLinkedListLinearSearch = OSAL_eLinkedListLinearSearch,       // 99
    .eLinkedListSort = OSAL_eLinkedListSort,                       // 100
    .eLinkedListRemoveAll = OSAL_eLinkedListRemoveAll,             // 101
    .pvLinkedListThis = OSAL_pvLinkedListThis,                     // 102
    .hLinkedListFirst = OSAL_hLinkedListFirst,                     // 103
    .hLinkedListLast = OSAL_hLinkedListLast,                       // 104
    .hLinkedListNext = OSAL_hLinkedListNext,                       // 105
    .hLinkedListPrev = OSAL_hLinkedListPrev,                       // 106
    .eLinkedListIterate = OSAL_eLinkedListIterate,                 // 107
    .eLinkedListItems = OSAL_eLinkedListItems,                     // 108
    .eLinkedListProtect = OSAL_eLinkedListProtect,                 // 109
    .eLinkedListUnprotect = OSAL_eLinkedListUnprotect,             // 110
    .eLinkedListLock = OSAL_eLinkedListLock,                       // 111
    .eLinkedListUnlock = OSAL_eLinkedListUnlock,                   // 112
    .pvLinkedListMemoryAllocate = OSAL_pvLinkedListMemoryAllocate, // 113
    .vLinkedListMemoryFree = OSAL_vLinkedListMemoryFree,           // 114
    // ---- reserved debug and log entries, slots 115-136 ----
    .bDebugReserved1 = OSAL_bDebugReserved1, // 115
    .bDebugReserved2 = OSAL_bDebugReserved2, // 116
    .bDebugReserved3 = OSAL_bDebugReserved3, // 117
    .vDebugReserved4 = OSAL_vDebugReserved4, // 118
    .vDebugReserved5 = OSAL_vDebugReserved5, // 119
    .vDebugReserved6 = OSAL_vDebugReserved6, // 120
    .bDebugReserved7 = OSAL_bDebugReserved7, // 121
    .vDebugReserved8 = OSAL_vDebugReserved8, // 122
    .vDebugReserved9 = OSAL_vDebugReserved9, // 123
    .eLogReserved1 = OSAL_eLogReserved1,     // 124
    .eLogReserved2 = OSAL_eLogReserved2,     // 125
    .n32LogReserved3 = OSAL_n32LogReserved3, // 126
    .n32LogReserved4 = OSAL_n32LogReserved4, // 127
    .n32LogReserved5 = OSAL_n32LogReserved5, // 128
    .eLogReserved6 = OSAL_eLogReserved6,     // 129
    .vLogReserved7 = OSAL_vLogReserved7,     // 130
    .vLogReserved8 = OSAL_vLogReserved8,     // 131
    .vLogReserved9 = OSAL_vLogReserved9,     // 132
    .bLogReserved10 = OSAL_bLogReserved10,   // 133
    .eLogReserved11 = OSAL_eLogReserved11,   // 134
    .eLogReserved12 = OSAL_eLogReserved12,   // 135
    .eLogReserved13 = OSAL_eLogReserved13,   // 136
    // ---- block pools and buffers, slots 137-176 ----
    // (slots added by the buffer family)
    // ---- CRC, slots 177-181 ----
    // (slots added by the CRC family)
    // ---- devices, slots 182-183 ----
    .n32DeviceRegister = OSAL_n32DeviceRegister, // 182
    .bDeviceUnregister = OSAL_bDeviceUnregister, // 183
    // ---- file system, slots 184-198 ----
    .bFileSystemStart = OSAL_bFileSystemStart,                         // 184
    .bFileSystemStop = OSAL_bFileSystemStop,                           // 185
    .vFileSystemPrintVolumes = OSAL_vFileSystemPrintVolumes,           // 186
    .bFileSystemPrintInfo = OSAL_bFileSystemPrintInfo,                 // 187
    .bFileSystemPrintDirectory = OSAL_bFileSystemPrintDirectory,       // 188
    .bFileSystemMakeDir = OSAL_bFileSystemMakeDir,                     // 189
    .bFileSystemRemoveDir = OSAL_bFileSystemRemoveDir,                 // 190
    .eFileSystemGetDirItems = OSAL_eFileSystemGetDirItems,             // 191
    .eFileSystemReleaseDirItems = OSAL_eFileSystemReleaseDirItems,     // 192
    .bFileSystemTruncateFile = OSAL_bFileSystemTruncateFile,           // 193
    .bFileSystemGetFileSize = OSAL_bFileSystemGetFileSize,             // 194
    .bFileSystemGetFileAttributes = OSAL_bFileSystemGetFileAttributes, // 195
    .bFileSystemSetFileAttributes = OSAL_bFileSystemSetFileAttributes, // 196
    .bFileSystemSetTempPath = OSAL_bFileSystemSetTempPath,             // 197
    .tFileSystemGetTempPath = OSAL_tFileSystemGetTempPath,             // 198
    // ---- files and streams, slots 199-223 ----
    .hFopen = OSAL_hFopen,                 // 199
    .iFclose = OSAL_iFclose,               // 200
    .tFread = OSAL_tFread,                 // 201
    .tFwrite = OSAL_tFwrite,               // 202
    .n32Ftell = OSAL_n32Ftell,             // 203
    .iIoctl = OSAL_iIoctl,                 // 204
    .iFseek = OSAL_iFseek,                 // 205
    .iRemove = OSAL_iRemove,               // 206
    .iRename = OSAL_iRename,               // 207
    .bFileCopy = OSAL_bFileCopy,           // 208
    .iFflush = OSAL_iFflush,               // 209
    .iFeof = OSAL_iFeof,                   // 210
    .iFerror = OSAL_iFerror,               // 211
    .vClearerr = OSAL_vClearerr,           // 212
    .iFgetc = OSAL_iFgetc,                 // 213
    .pacFgets = OSAL_pacFgets,             // 214
    .iFputc = OSAL_iFputc,                 // 215
    .iFputs = OSAL_iFputs,                 // 216
    .iPrintf = OSAL_iPrintf,               // 217
    .vDump = OSAL_vDump,                   // 218
    .iFileReserved1 = OSAL_iFileReserved1, // 219
    .iFileReserved2 = OSAL_iFileReserved2, // 220
    .iFileReserved3 = OSAL_iFileReserved3, // 221
    .iFileReserved4 = OSAL_iFileReserved4, // 222
    .iFileReserved5 = OSAL_iFileReserved5, // 223
};
