// The port's interface: one constant table of the 65 port operations, in slot order (slot 60 is
// empty). The port sections (os_fs, os_general, os_mem_, os_sem_, os_task_, os_time_) implement
// them; this header gathers the sections for the OSAL families.
#pragma once

#include "osal/os/posix/port/os_fs.h"
#include "osal/os/posix/port/os_general.h"
#include "osal/os/posix/port/os_mem_.h"
#include "osal/os/posix/port/os_sem_.h"
#include "osal/os/posix/port/os_task_.h"
#include "osal/os/posix/port/os_time_.h"

// ---------------------------------------------------------------------------------------------
// The table
// ---------------------------------------------------------------------------------------------

// One pointer per port operation (the number after each field is its slot).
typedef struct
{
    decltype(&OS_pvFileOpen) pvFileOpen;                           // 0: stdio: open a native file
    decltype(&OS_iFileClose) iFileClose;                           // 1: stdio: close
    decltype(&OS_tFileRead) tFileRead;                             // 2: stdio: read items
    decltype(&OS_tFileWrite) tFileWrite;                           // 3: stdio: write items
    decltype(&OS_n32FileTell) n32FileTell;                         // 4: stdio: position
    decltype(&OS_n32FileControl) n32FileControl;                   // 5: position query, always -1
    decltype(&OS_iFileSeek) iFileSeek;                             // 6: stdio: seek
    decltype(&OS_iFileRemove) iFileRemove;                         // 7: stdio: remove a path
    decltype(&OS_iFileRename) iFileRename;                         // 8: stdio: rename a path
    decltype(&OS_iFileFlush) iFileFlush;                           // 9: stdio: flush
    decltype(&OS_iFileError) iFileError;                           // 10: stdio: error indicator
    decltype(&OS_iFileEof) iFileEof;                               // 11: stdio: end-of-file indicator
    decltype(&OS_vFileClearErr) vFileClearErr;                     // 12: stdio: clear the indicators
    decltype(&OS_bStart) bStart;                                   // 13: start of the OSAL's thread
    decltype(&OS_vEnterCriticalSection) vEnterCriticalSection;     // 14: critical section: enter
    decltype(&OS_vExitCriticalSection) vExitCriticalSection;       // 15: critical section: leave
    decltype(&OS_eCpuLoadGet) eCpuLoadGet;                         // 16: CPU load: read
    decltype(&OS_vCpuLoadReset) vCpuLoadReset;                     // 17: CPU load: reset
    decltype(&OS_vCpuLoadSample) vCpuLoadSample;                   // 18: CPU load: sample
    decltype(&OS_eTaskCreate) eTaskCreate;                         // 19: task: create
    decltype(&OS_eTaskDetach) eTaskDetach;                         // 20: task: detach from its OSAL object
    decltype(&OS_eTaskSuspend) eTaskSuspend;                       // 21: task: suspend
    decltype(&OS_eTaskResume) eTaskResume;                         // 22: task: resume
    decltype(&OS_eTaskDelay) eTaskDelay;                           // 23: task: delay in ms
    decltype(&OS_eTaskYield) eTaskYield;                           // 24: task: yield
    decltype(&OS_eTaskChangePriority) eTaskChangePriority;         // 25: task: change priority
    decltype(&OS_hTaskCurrent) hTaskCurrent;                       // 26: task: the caller's OSAL object
    decltype(&OS_eTaskStackInfo) eTaskStackInfo;                   // 27: task: stack information
    decltype(&OS_bTaskNative) bTaskNative;                         // 28: task: native thread of the caller
    decltype(&OS_un32TaskReserved) un32TaskReserved;               // 29: task: answers 0
    decltype(&OS_eSemCreate) eSemCreate;                           // 30: semaphore: create
    decltype(&OS_eSemDelete) eSemDelete;                           // 31: semaphore: delete
    decltype(&OS_eSemGive) eSemGive;                               // 32: semaphore: give
    decltype(&OS_eSemTake) eSemTake;                               // 33: semaphore: take
    decltype(&OS_eTimeMonotonic) eTimeMonotonic;                   // 34: monotonic time
    decltype(&OS_bPhysRead8) bPhysRead8;                           // 35: physical memory: read 8
    decltype(&OS_bPhysWrite8) bPhysWrite8;                         // 36: physical memory: write 8
    decltype(&OS_bPhysRead16) bPhysRead16;                         // 37: physical memory: read 16
    decltype(&OS_bPhysWrite16) bPhysWrite16;                       // 38: physical memory: write 16
    decltype(&OS_bPhysRead32) bPhysRead32;                         // 39: physical memory: read 32
    decltype(&OS_bPhysWrite32) bPhysWrite32;                       // 40: physical memory: write 32
    decltype(&OS_bPortIoRead8) bPortIoRead8;                       // 41: port I/O: read 8
    decltype(&OS_bPortIoWrite8) bPortIoWrite8;                     // 42: port I/O: write 8
    decltype(&OS_bPortIoRead16) bPortIoRead16;                     // 43: port I/O: read 16
    decltype(&OS_bPortIoWrite16) bPortIoWrite16;                   // 44: port I/O: write 16
    decltype(&OS_bPortIoRead32) bPortIoRead32;                     // 45: port I/O: read 32
    decltype(&OS_bPortIoWrite32) bPortIoWrite32;                   // 46: port I/O: write 32
    decltype(&OS_bMemCopy) bMemCopy;                               // 47: memory: copy
    decltype(&OS_bMemSet) bMemSet;                                 // 48: memory: fill
    decltype(&OS_pvMemAllocate) pvMemAllocate;                     // 49: memory: allocate
    decltype(&OS_vMemFree) vMemFree;                               // 50: memory: free
    decltype(&OS_un32MemLimit) un32MemLimit;                       // 51: memory: process limit
    decltype(&OS_bFileSystemStart) bFileSystemStart;               // 52: file system: answers TRUE
    decltype(&OS_bFileSystemSync) bFileSystemSync;                 // 53: file system: flush
    decltype(&OS_vFileSystemPrintVolumes) vFileSystemPrintVolumes; // 54: file system: not-supported text
    decltype(&OS_bFileSystemPrintInfo) bFileSystemPrintInfo;       // 55: file system: information report
    decltype(&OS_bFileSystemPrintDirectory) bFileSystemPrintDirectory; // 56: file system: directory listing
    decltype(&OS_bFileSystemMakeDir) bFileSystemMakeDir;               // 57: file system: make a directory
    decltype(&OS_bFileSystemRemoveDir) bFileSystemRemoveDir;           // 58: file system: remove a directory
    decltype(&OS_eFileSystemGetDirItems)
        eFileSystemGetDirItems; // 59: file system: directory items into a list
    void* pvEmpty60;            // 60: empty
    decltype(&OS_bFileSystemTruncateFile) bFileSystemTruncateFile; // 61: file system: truncate an open file
    decltype(&OS_bFileSystemGetFileSize) bFileSystemGetFileSize;   // 62: file system: size of an open file
    decltype(&OS_bFileSystemGetFileAttributes)
        bFileSystemGetFileAttributes; // 63: file system: file attributes
    decltype(&OS_bFileSystemSetFileAttributes)
        bFileSystemSetFileAttributes; // 64: file system: set file attributes
} OSAL_PORT_INTERFACE_STRUCT;

// The port's table.
extern const OSAL_PORT_INTERFACE_STRUCT OSAL_PORT;
