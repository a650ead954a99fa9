// The OSAL's interface table: one constant record of 224 operation pointers, through which every
// library module and the application call the OSAL. The constant is named OSAL, so calls read
// OSAL.eSemTake(hSem, n32Timeout). Each slot's type is that of the family function it holds.
//
// The slots are grouped by family, in table order; each family fills its own labelled region.
#pragma once

#include "osal/osal.h"

// ---------------------------------------------------------------------------------------------
// The table
// ---------------------------------------------------------------------------------------------

// One pointer per OSAL operation, in slot order (the number after each field is its slot).
typedef struct
{
    // ---- general, slots 0-13 ----
    decltype(&OSAL_un32GetConstant) un32GetConstant;             // 0
    // The type comes from the declaration in osal/osal.h, so a changed signature changes the slot
    // too, and callers that no longer match fail to compile. The function must be declared before
    // this point and have just one overload: with two, &name has no single type and the line is
    // rejected.
    decltype(&OSAL_bStart) bStart;                               // 1
    decltype(&OSAL_bTasksNotifySleep) bTasksNotifySleep;         // 2
    decltype(&OSAL_bTasksNotifyWakeup) bTasksNotifyWakeup;       // 3
    decltype(&OSAL_bTasksNotifyShutdown) bTasksNotifyShutdown;   // 4
    // Two functions with the same signature give their slots the same type, so crossing them in
    // the table would still compile. What keeps them apart is the naming rule: the field is the
    // function name without its OSAL_ prefix, and the table pairs the two by name. Keep that rule
    // for new slots.
    decltype(&OSAL_vEnterCriticalSection) vEnterCriticalSection; // 5
    decltype(&OSAL_vExitCriticalSection) vExitCriticalSection;   // 6
    // Order matters here as well as names. C++20 wants designated initializers in the order of
    // declaration, so swapping slots 7 and 8 here means swapping their two lines in
    // osal_interface.cpp too.
    decltype(&OSAL_eCoreLock) eCoreLock;                         // 7
    decltype(&OSAL_eCoreUnlock) eCoreUnlock;                     // 8
    decltype(&OSAL_eGetCpuUtilization) eGetCpuUtilization;       // 9
    decltype(&OSAL_eResetCpuUtilization) eResetCpuUtilization;   // 10
    // The operand of decltype is never evaluated, so including this header needs only the
    // declaration of a function. It is the table's initializer that takes the real address and so
    // needs a definition at link time.
    decltype(&OSAL_pacGetReturnCodeName) pacGetReturnCodeName;   // 11
    decltype(&OSAL_pacGetVersion) pacGetVersion;                 // 12
    decltype(&OSAL_pacGetOsName) pacGetOsName;                   // 13
    // ---- monitor and tasks, slots 14-29 ----
    decltype(&OSAL_vReportError) vReportError;                 // 14
    // The fields are all function pointers, so on common platforms slot n lies at n times the
    // pointer size: slot 15 is at byte 60 with 4-byte pointers and at byte 120 with 8-byte ones. A
    // field inserted earlier moves every later one, and objects compiled with the old layout would
    // then call the wrong function. Rebuild everything that includes this header after such a
    // change.
    decltype(&OSAL_eTaskCreate) eTaskCreate;                   // 15
    decltype(&OSAL_eTaskDelete) eTaskDelete;                   // 16
    decltype(&OSAL_eTaskSuspend) eTaskSuspend;                 // 17
    decltype(&OSAL_eTaskResume) eTaskResume;                   // 18
    // Default arguments are not part of a function pointer's type. A call through any slot must
    // pass every argument, even where the function's own declaration gives a default.
    decltype(&OSAL_eTaskDelay) eTaskDelay;                     // 19
    decltype(&OSAL_eTaskYield) eTaskYield;                     // 20
    decltype(&OSAL_eTaskChangePriority) eTaskChangePriority;   // 21
    decltype(&OSAL_eTaskRegister) eTaskRegister;               // 22
    decltype(&OSAL_eTaskUnregister) eTaskUnregister;           // 23
    decltype(&OSAL_eTaskReport) eTaskReport;                   // 24
    decltype(&OSAL_hTaskGetHandle) hTaskGetHandle;             // 25
    // A ByName slot also appears at 34, 43, 54 and 161. Each takes its type from its own family's
    // function, so changing one signature leaves the other four as they are and has to be repeated
    // by hand if they are meant to stay alike.
    decltype(&OSAL_hTaskGetHandleByName) hTaskGetHandleByName; // 26
    decltype(&OSAL_eTaskGetInfo) eTaskGetInfo;                 // 27
    decltype(&OSAL_bTaskGetId) bTaskGetId;                     // 28
    decltype(&OSAL_eTaskList) eTaskList;                       // 29
    // ---- message queues, slots 30-38 ----
    decltype(&OSAL_eQueueCreate) eQueueCreate;                   // 30
    decltype(&OSAL_eQueueDelete) eQueueDelete;                   // 31
    decltype(&OSAL_eQueueGet) eQueueGet;                         // 32
    decltype(&OSAL_eQueuePut) eQueuePut;                         // 33
    decltype(&OSAL_hQueueGetHandleByName) hQueueGetHandleByName; // 34
    decltype(&OSAL_eQueueGetInfo) eQueueGetInfo;                 // 35
    decltype(&OSAL_eQueueList) eQueueList;                       // 36
    // These last two slots belong to the queue region, though their names do not start with
    // eQueue. Another slot added after them would be 39 and push eSemCreate to 40. The compiler
    // does not check the slot numbers or the ranges in the region headings, so they must be
    // renumbered by hand in both files.
    decltype(&OSAL_eMessageAllocate) eMessageAllocate;           // 37
    decltype(&OSAL_eMessageFree) eMessageFree;                   // 38
    // ---- semaphores, slots 39-45 ----
    decltype(&OSAL_eSemCreate) eSemCreate;                   // 39
    decltype(&OSAL_eSemDelete) eSemDelete;                   // 40
    decltype(&OSAL_eSemGive) eSemGive;                       // 41
    // The table is a const object, so a slot cannot be pointed at another function at run time. To
    // replace an operation, change its initializer or link a different definition of the function
    // it names.
    decltype(&OSAL_eSemTake) eSemTake;                       // 42
    decltype(&OSAL_hSemGetHandleByName) hSemGetHandleByName; // 43
    decltype(&OSAL_eSemGetInfo) eSemGetInfo;                 // 44
    decltype(&OSAL_eSemList) eSemList;                       // 45
    // ---- timers, slots 46-56 ----
    decltype(&OSAL_eTimerCreate) eTimerCreate;                   // 46
    // The table is constinit, and function addresses are constant expressions, so the pointers are
    // in place before any constructor of a static object runs. That covers only the lookup:
    // whether an operation can do its work that early depends on the function behind it.
    decltype(&OSAL_eTimerDelete) eTimerDelete;                   // 47
    decltype(&OSAL_eTimerSetHandler) eTimerSetHandler;           // 48
    decltype(&OSAL_eTimerSetHandlerArg) eTimerSetHandlerArg;     // 49
    decltype(&OSAL_eTimerStartRelative) eTimerStartRelative;     // 50
    decltype(&OSAL_eTimerStartAbsolute) eTimerStartAbsolute;     // 51
    decltype(&OSAL_eTimerStop) eTimerStop;                       // 52
    decltype(&OSAL_eTimerRemainingTime) eTimerRemainingTime;     // 53
    decltype(&OSAL_hTimerGetHandleByName) hTimerGetHandleByName; // 54
    decltype(&OSAL_eTimerGetInfo) eTimerGetInfo;                 // 55
    decltype(&OSAL_eTimerList) eTimerList;                       // 56
    // ---- time and date, slots 57-72 ----
    decltype(&OSAL_eTimeSet) eTimeSet;                                             // 57
    // The set slots 57, 58 and 59 have their get partners at 62, 64 and 65. The partners are not
    // at a fixed distance, because eTimeGetLocal, which has no set slot, sits at 63.
    decltype(&OSAL_eTimeSetGmtOffset) eTimeSetGmtOffset;                           // 58
    decltype(&OSAL_eTimeSetDstAdjustment) eTimeSetDstAdjustment;                   // 59
    decltype(&OSAL_eTimeSetRegisterNotification) eTimeSetRegisterNotification;     // 60
    // The capital R in UnRegister is part of the function's name and must be kept. Slots 23 and
    // 183 spell it Unregister, so the spelling cannot be carried over from one family to another.
    decltype(&OSAL_eTimeSetUnRegisterNotification) eTimeSetUnRegisterNotification; // 61
    decltype(&OSAL_eTimeGet) eTimeGet;                                             // 62
    decltype(&OSAL_eTimeGetLocal) eTimeGetLocal;                                   // 63
    decltype(&OSAL_eTimeGetGmtOffset) eTimeGetGmtOffset;                           // 64
    decltype(&OSAL_eTimeGetDstAdjustment) eTimeGetDstAdjustment;                   // 65
    decltype(&OSAL_eTimeGetUptime) eTimeGetUptime;                                 // 66
    decltype(&OSAL_psGmtime) psGmtime;                                             // 67
    decltype(&OSAL_psLocaltime) psLocaltime;                                       // 68
    decltype(&OSAL_un32Mktime) un32Mktime;                                         // 69
    decltype(&OSAL_dDifftime) dDifftime;                                           // 70
    decltype(&OSAL_pacAsctime) pacAsctime;                                         // 71
    decltype(&OSAL_pacCtime) pacCtime;                                             // 72
    // ---- memory, slots 73-90 ----
    decltype(&OSAL_bMemRead8) bMemRead8;               // 73
    // Slots 73 to 78 run through widths 8, 16 and 32, read before write, and the port slots repeat
    // that order six places on: bMemWrite8 is 74 and bPortWrite8 is 80. A new width would need a
    // pair in both halves to keep the pattern.
    decltype(&OSAL_bMemWrite8) bMemWrite8;             // 74
    decltype(&OSAL_bMemRead16) bMemRead16;             // 75
    decltype(&OSAL_bMemWrite16) bMemWrite16;           // 76
    decltype(&OSAL_bMemRead32) bMemRead32;             // 77
    decltype(&OSAL_bMemWrite32) bMemWrite32;           // 78
    decltype(&OSAL_bPortRead8) bPortRead8;             // 79
    decltype(&OSAL_bPortWrite8) bPortWrite8;           // 80
    decltype(&OSAL_bPortRead16) bPortRead16;           // 81
    decltype(&OSAL_bPortWrite16) bPortWrite16;         // 82
    decltype(&OSAL_bPortRead32) bPortRead32;           // 83
    decltype(&OSAL_bPortWrite32) bPortWrite32;         // 84
    decltype(&OSAL_pvMemoryCopy) pvMemoryCopy;         // 85
    decltype(&OSAL_pvMemorySet) pvMemorySet;           // 86
    decltype(&OSAL_pvMemoryAllocate) pvMemoryAllocate; // 87
    decltype(&OSAL_vMemoryFree) vMemoryFree;           // 88
    decltype(&OSAL_bMemoryUsage) bMemoryUsage;         // 89
    decltype(&OSAL_eMemoryList) eMemoryList;           // 90
    // ---- linked lists, slots 91-114 ----
    decltype(&OSAL_eLinkedListCreate) eLinkedListCreate;                   // 91
    decltype(&OSAL_eLinkedListDelete) eLinkedListDelete;                   // 92
    decltype(&OSAL_eLinkedListAdd) eLinkedListAdd;                         // 93
    decltype(&OSAL_eLinkedListReplaceEntry) eLinkedListReplaceEntry;       // 94
    decltype(&OSAL_eLinkedListAddBeforeEntry) eLinkedListAddBeforeEntry;   // 95
    decltype(&OSAL_eLinkedListAddAfterEntry) eLinkedListAddAfterEntry;     // 96
    decltype(&OSAL_eLinkedListRemove) eLinkedListRemove;                   // 97
    decltype(&OSAL_eLinkedListSearch) eLinkedListSearch;                   // 98
    decltype(&OSAL_eLinkedListLinearSearch) eLinkedListLinearSearch;       // 99
    decltype(&OSAL_eLinkedListSort) eLinkedListSort;                       // 100
    decltype(&OSAL_eLinkedListRemoveAll) eLinkedListRemoveAll;             // 101
    decltype(&OSAL_pvLinkedListThis) pvLinkedListThis;                     // 102
    decltype(&OSAL_hLinkedListFirst) hLinkedListFirst;                     // 103
    decltype(&OSAL_hLinkedListLast) hLinkedListLast;                       // 104
    decltype(&OSAL_hLinkedListNext) hLinkedListNext;                       // 105
    decltype(&OSAL_hLinkedListPrev) hLinkedListPrev;                       // 106
    decltype(&OSAL_eLinkedListIterate) eLinkedListIterate;                 // 107
    decltype(&OSAL_eLinkedListItems) eLinkedListItems;                     // 108
    decltype(&OSAL_eLinkedListProtect) eLinkedListProtect;                 // 109
    decltype(&OSAL_eLinkedListUnprotect) eLinkedListUnprotect;             // 110
    decltype(&OSAL_eLinkedListLock) eLinkedListLock;                       // 111
    decltype(&OSAL_eLinkedListUnlock) eLinkedListUnlock;                   // 112
    // This slot and the next hold different functions from pvMemoryAllocate and vMemoryFree at 87
    // and 88. Their types are derived separately, so do not assume that the signatures match.
    decltype(&OSAL_pvLinkedListMemoryAllocate) pvLinkedListMemoryAllocate; // 113
    decltype(&OSAL_vLinkedListMemoryFree) vLinkedListMemoryFree;           // 114
    // ---- reserved debug and log entries, slots 115-136 ----
    decltype(&OSAL_bDebugReserved1) bDebugReserved1; // 115
    // Debug entry n is at slot 114 + n, so 2 is at 116 and 9 at 123. The reserved entries are
    // typed from declared functions like all the others, and the table takes their addresses, so
    // each needs a definition. Dropping all 22 debug and log entries would move eBlockPoolCreate
    // from 137 to 115.
    decltype(&OSAL_bDebugReserved2) bDebugReserved2; // 116
    decltype(&OSAL_bDebugReserved3) bDebugReserved3; // 117
    decltype(&OSAL_vDebugReserved4) vDebugReserved4; // 118
    decltype(&OSAL_vDebugReserved5) vDebugReserved5; // 119
    decltype(&OSAL_vDebugReserved6) vDebugReserved6; // 120
    decltype(&OSAL_bDebugReserved7) bDebugReserved7; // 121
    decltype(&OSAL_vDebugReserved8) vDebugReserved8; // 122
    decltype(&OSAL_vDebugReserved9) vDebugReserved9; // 123
    decltype(&OSAL_eLogReserved1) eLogReserved1;     // 124
    // Log entry n is at slot 123 + n: 2 is at 125 and 13 at 136.
    decltype(&OSAL_eLogReserved2) eLogReserved2;     // 125
    decltype(&OSAL_n32LogReserved3) n32LogReserved3; // 126
    decltype(&OSAL_n32LogReserved4) n32LogReserved4; // 127
    decltype(&OSAL_n32LogReserved5) n32LogReserved5; // 128
    decltype(&OSAL_eLogReserved6) eLogReserved6;     // 129
    decltype(&OSAL_vLogReserved7) vLogReserved7;     // 130
    decltype(&OSAL_vLogReserved8) vLogReserved8;     // 131
    decltype(&OSAL_vLogReserved9) vLogReserved9;     // 132
    decltype(&OSAL_bLogReserved10) bLogReserved10;   // 133
    decltype(&OSAL_eLogReserved11) eLogReserved11;   // 134
    decltype(&OSAL_eLogReserved12) eLogReserved12;   // 135
    decltype(&OSAL_eLogReserved13) eLogReserved13;   // 136
    // ---- block pools and buffers, slots 137-176 ----
    decltype(&OSAL_eBlockPoolCreate) eBlockPoolCreate;                   // 137
    decltype(&OSAL_eBlockPoolDelete) eBlockPoolDelete;                   // 138
    decltype(&OSAL_hBufferAllocate) hBufferAllocate;                     // 139
    decltype(&OSAL_eBufferFree) eBufferFree;                             // 140
    decltype(&OSAL_tBufferGetSize) tBufferGetSize;                       // 141
    // Names ending in Bits directly follow their plain partner, as at 141 and 142, 144 and 145,
    // 146 and 147, 149 and 150, 157 and 158. tBufferReadTail, tBufferSeekTail and tBufferWriteHead
    // have no such partner.
    decltype(&OSAL_tBufferGetSizeInBits) tBufferGetSizeInBits;           // 142
    decltype(&OSAL_eBufferBlocksIterate) eBufferBlocksIterate;           // 143
    decltype(&OSAL_tBufferPeek) tBufferPeek;                             // 144
    decltype(&OSAL_tBufferPeekBits) tBufferPeekBits;                     // 145
    decltype(&OSAL_tBufferReadHead) tBufferReadHead;                     // 146
    decltype(&OSAL_tBufferReadHeadBits) tBufferReadHeadBits;             // 147
    decltype(&OSAL_tBufferReadTail) tBufferReadTail;                     // 148
    decltype(&OSAL_tBufferSeekHead) tBufferSeekHead;                     // 149
    decltype(&OSAL_tBufferSeekHeadBits) tBufferSeekHeadBits;             // 150
    decltype(&OSAL_tBufferSeekTail) tBufferSeekTail;                     // 151
    decltype(&OSAL_hBufferGetReadBlock) hBufferGetReadBlock;             // 152
    decltype(&OSAL_eBufferReleaseBlock) eBufferReleaseBlock;             // 153
    decltype(&OSAL_eBufferAppend) eBufferAppend;                         // 154
    decltype(&OSAL_eBufferWriteToFile) eBufferWriteToFile;               // 155
    decltype(&OSAL_tBufferWriteHead) tBufferWriteHead;                   // 156
    decltype(&OSAL_tBufferWriteTail) tBufferWriteTail;                   // 157
    decltype(&OSAL_tBufferWriteTailBits) tBufferWriteTailBits;           // 158
    decltype(&OSAL_hBufferGetWriteBlock) hBufferGetWriteBlock;           // 159
    decltype(&OSAL_eBufferWriteBlock) eBufferWriteBlock;                 // 160
    decltype(&OSAL_hBlockPoolGetHandleByName) hBlockPoolGetHandleByName; // 161
    decltype(&OSAL_eBlockPoolGetInfo) eBlockPoolGetInfo;                 // 162
    decltype(&OSAL_eBlockPoolList) eBlockPoolList;                       // 163
    decltype(&OSAL_tBufferReadString) tBufferReadString;                 // 164
    decltype(&OSAL_bBufferReadBitsToUN16) bBufferReadBitsToUN16;         // 165
    decltype(&OSAL_bBufferReadBitsToN16) bBufferReadBitsToN16;           // 166
    decltype(&OSAL_bBufferReadBitsToUN32) bBufferReadBitsToUN32;         // 167
    decltype(&OSAL_bBufferReadBitsToN32) bBufferReadBitsToN32;           // 168
    decltype(&OSAL_bBufferReadBitsToUN64) bBufferReadBitsToUN64;         // 169
    decltype(&OSAL_bBufferReadBitsToN64) bBufferReadBitsToN64;           // 170
    // The six peek slots from 171 repeat the order of the six read slots from 165, so each lies
    // six places after its partner: bBufferReadBitsToN32 is 168 and bBufferPeekBitsToN32 is 174.
    decltype(&OSAL_bBufferPeekBitsToUN16) bBufferPeekBitsToUN16;         // 171
    decltype(&OSAL_bBufferPeekBitsToN16) bBufferPeekBitsToN16;           // 172
    decltype(&OSAL_bBufferPeekBitsToUN32) bBufferPeekBitsToUN32;         // 173
    decltype(&OSAL_bBufferPeekBitsToN32) bBufferPeekBitsToN32;           // 174
    decltype(&OSAL_bBufferPeekBitsToUN64) bBufferPeekBitsToUN64;         // 175
    decltype(&OSAL_bBufferPeekBitsToN64) bBufferPeekBitsToN64;           // 176
    // ---- CRC, slots 177-181 ----
    decltype(&OSAL_eCrcCreate) eCrcCreate;                     // 177
    decltype(&OSAL_eCrcDelete) eCrcDelete;                     // 178
    decltype(&OSAL_bCrcInitialize) bCrcInitialize;             // 179
    decltype(&OSAL_un32CrcComputeBuffer) un32CrcComputeBuffer; // 180
    decltype(&OSAL_eCrcList) eCrcList;                         // 181
    // ---- devices, slots 182-183 ----
    decltype(&OSAL_n32DeviceRegister) n32DeviceRegister; // 182
    decltype(&OSAL_bDeviceUnregister) bDeviceUnregister; // 183
    // ---- file system, slots 184-198 ----
    decltype(&OSAL_bFileSystemStart) bFileSystemStart;                         // 184
    // Since C++17 noexcept is part of a function's type, so a slot carries it over from the
    // declaration. Adding or removing it there changes the slot's type as well.
    decltype(&OSAL_bFileSystemStop) bFileSystemStop;                           // 185
    decltype(&OSAL_vFileSystemPrintVolumes) vFileSystemPrintVolumes;           // 186
    decltype(&OSAL_bFileSystemPrintInfo) bFileSystemPrintInfo;                 // 187
    decltype(&OSAL_bFileSystemPrintDirectory) bFileSystemPrintDirectory;       // 188
    decltype(&OSAL_bFileSystemMakeDir) bFileSystemMakeDir;                     // 189
    decltype(&OSAL_bFileSystemRemoveDir) bFileSystemRemoveDir;                 // 190
    decltype(&OSAL_eFileSystemGetDirItems) eFileSystemGetDirItems;             // 191
    decltype(&OSAL_eFileSystemReleaseDirItems) eFileSystemReleaseDirItems;     // 192
    decltype(&OSAL_bFileSystemTruncateFile) bFileSystemTruncateFile;           // 193
    // The struct is unnamed and gets its name from the typedef. C++20 allows such a struct only
    // C-like contents, so a slot cannot be given a default value here, nor the struct a member
    // function.
    decltype(&OSAL_bFileSystemGetFileSize) bFileSystemGetFileSize;             // 194
    decltype(&OSAL_bFileSystemGetFileAttributes) bFileSystemGetFileAttributes; // 195
    decltype(&OSAL_bFileSystemSetFileAttributes) bFileSystemSetFileAttributes; // 196
    decltype(&OSAL_bFileSystemSetTempPath) bFileSystemSetTempPath;             // 197
    decltype(&OSAL_tFileSystemGetTempPath) tFileSystemGetTempPath;             // 198
    // ---- files and streams, slots 199-223 ----
    decltype(&OSAL_hFopen) hFopen;                 // 199
    decltype(&OSAL_iFclose) iFclose;               // 200
    decltype(&OSAL_tFread) tFread;                 // 201
    decltype(&OSAL_tFwrite) tFwrite;               // 202
    decltype(&OSAL_n32Ftell) n32Ftell;             // 203
    decltype(&OSAL_iIoctl) iIoctl;                 // 204
    decltype(&OSAL_iFseek) iFseek;                 // 205
    decltype(&OSAL_iRemove) iRemove;               // 206
    decltype(&OSAL_iRename) iRename;               // 207
    decltype(&OSAL_bFileCopy) bFileCopy;           // 208
    decltype(&OSAL_iFflush) iFflush;               // 209
    decltype(&OSAL_iFeof) iFeof;                   // 210
    decltype(&OSAL_iFerror) iFerror;               // 211
    decltype(&OSAL_vClearerr) vClearerr;           // 212
    decltype(&OSAL_iFgetc) iFgetc;                 // 213
    decltype(&OSAL_pacFgets) pacFgets;             // 214
    decltype(&OSAL_iFputc) iFputc;                 // 215
    decltype(&OSAL_iFputs) iFputs;                 // 216
    // If the function is declared with an ellipsis, decltype keeps it, and calls through the slot
    // can pass a varying number of arguments.
    decltype(&OSAL_iPrintf) iPrintf;               // 217
    decltype(&OSAL_vDump) vDump;                   // 218
    decltype(&OSAL_iFileReserved1) iFileReserved1; // 219
    // File entry n is at slot 218 + n, so 2 is at 220.
    decltype(&OSAL_iFileReserved2) iFileReserved2; // 220
    decltype(&OSAL_iFileReserved3) iFileReserved3; // 221
    decltype(&OSAL_iFileReserved4) iFileReserved4; // 222
    // Counting from 0, slot 223 makes 224 pointers: 896 bytes at 4 bytes each, 1792 at 8. A field
    // appended after this one leaves all existing offsets unchanged, but the table still grows.
    // The extern declaration below is needed because a const object at namespace scope otherwise
    // has internal linkage, and other source files could not link to the table.
    decltype(&OSAL_iFileReserved5) iFileReserved5; // 223
} OSAL_INTERFACE_STRUCT;

// The interface table.
extern const OSAL_INTERFACE_STRUCT OSAL;
