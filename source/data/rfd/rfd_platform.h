// The file-delivery library's platform layer: threads with an exit wait, mutexes, auto-reset
// events, counting semaphores, lists of events waited together, find-first/find-next directory
// listing, file and directory tests, bounded text helpers and the library's named allocations.
// Everything above it in the file-delivery library (queue, messages, gzip, receiver) reaches the
// operating system only through these calls. Handles are opaque and owned by their creator.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "osal/osal.h"
#include "osal/osal_file.h"
#include "osal/osal_ll.h"
#include "osal/osal_sem.h"
#include "osal/osal_task.h"

// =============================================================================================
// Status codes
// =============================================================================================

// The status of every file-delivery operation; 0 is success. Each module of the library lists
// the codes it returns; the values are shared by all of them.
typedef uint32_t RFD_STATUS;

inline constexpr RFD_STATUS RFD_STATUS_OK = 0;               // success
inline constexpr RFD_STATUS RFD_STATUS_UNSUPPORTED = 13;     // an infinite event-list wait
inline constexpr RFD_STATUS RFD_STATUS_OS_FAILURE = 14;      // the OSAL call failed
inline constexpr RFD_STATUS RFD_STATUS_BAD_INDEX = 16;       // an index outside an event list
inline constexpr RFD_STATUS RFD_STATUS_PATH_TOO_LONG = 27;   // a path or text does not fit its buffer
inline constexpr RFD_STATUS RFD_STATUS_OPEN_FAILED = 28;     // a file cannot be opened (or its path cut)
inline constexpr RFD_STATUS RFD_STATUS_SIZE_UNREADABLE = 33; // the size of a file cannot be read
inline constexpr RFD_STATUS RFD_STATUS_INVALID_HANDLE = 49;  // a null record or an invalid OSAL handle
inline constexpr RFD_STATUS RFD_STATUS_TIMEOUT = 50;         // nothing arrived in time
inline constexpr RFD_STATUS RFD_STATUS_FLUSH_FAILED = 78;    // a file cannot be flushed to storage

// =============================================================================================
// Limits and names
// =============================================================================================

inline constexpr size_t RFD_PATH_BYTES = 260;                 // every path buffer of the library
inline constexpr size_t RFD_TABLE_COMPARE_CHARS = 50;         // characters RFD_FindStringInTable compares
inline constexpr int32_t RFD_WAIT_FOREVER = -1;               // timeout of a wait without end
inline constexpr uint32_t RFD_THREAD_PRIORITY = 1;            // OSAL priority of every library thread
inline constexpr uint32_t RFD_THREAD_END_WAIT_MS = 5000;      // how long a delete waits for a thread to leave
inline constexpr uint8_t RFD_ATTR_DIRECTORY = 0x20;           // attribute bit of a directory
inline constexpr uint8_t RFD_ATTR_READ_WRITE = 0x03;          // attribute bits of read and write access
inline constexpr uint8_t RFD_ATTR_READ_ONLY = 0x01;           // read without write
inline constexpr char RFD_MALLOC_NAME[] = "RFDLib:MallocRes"; // plain allocations of the library
inline constexpr char RFD_CALLOC_NAME[] = "RFDLib:CallocRes"; // zero-filled allocations of the library

// =============================================================================================
// Records
// =============================================================================================

// A thread of the library ("RFDLib:ThreadStruct:%u", zero-filled).
typedef struct
{
    std::atomic<OSAL_TASK_OBJECT> hTask; // the task; cleared when the thread function has returned
    OSAL_SEM_OBJECT hExitSem;            // given when the thread function has returned (max 1)
    void (*vFunction)(void* pvArg);      // the thread function
    void* pvArg;                         // its argument
    std::atomic<bool> bReturned;         // the thread function has returned
    std::atomic<uint32_t> un32Ended;     // OSAL_TASK_ENDED once the thread touches nothing of ours
} RFD_THREAD_STRUCT;

typedef RFD_THREAD_STRUCT* RFD_THREAD_HANDLE;
typedef OSAL_SEM_OBJECT RFD_MUTEX_HANDLE;     // a semaphore created available, maximum 1
typedef OSAL_SEM_OBJECT RFD_EVENT_HANDLE;     // an auto-reset event: a semaphore, count 0, maximum 1
typedef OSAL_SEM_OBJECT RFD_SEMAPHORE_HANDLE; // a counting semaphore

// Events waited together.
typedef struct
{
    uint32_t un32Count;         // entries in aphEvents
    RFD_EVENT_HANDLE* phEvents; // the events, null until set
} RFD_EVENT_LIST_STRUCT;
typedef RFD_EVENT_LIST_STRUCT* RFD_EVENT_LIST_HANDLE;

// The entry a listing reports.
typedef struct
{
    const char* pacName;   // the entry's name (owned by the listing)
    uint8_t un8Attributes; // OSAL attribute bits
    uint32_t un32Size;     // bytes of a file (0 for a directory; clamped to 0xFFFFFFFF)
} RFD_FIND_DATA_STRUCT;

// A directory listing in progress ("RFDLib:FindFile:%u").
typedef struct
{
    char acDirectory[RFD_PATH_BYTES]; // the directory listed
    OSAL_LL_OBJECT hItems;            // its entries' names
    OSAL_LL_ENTRY_OBJECT hCurrent;    // the entry being reported
    RFD_FIND_DATA_STRUCT sData;       // what is reported of it
} RFD_FIND_STRUCT;
typedef RFD_FIND_STRUCT* RFD_FIND_HANDLE;

// =============================================================================================
// Allocations
// =============================================================================================

// Plain ("RFDLib:MallocRes") and zero-filled ("RFDLib:CallocRes") library memory; null when out
// of memory or when the count times the size does not fit a size_t.
void* RFD_Malloc(size_t tSize);
void* RFD_Calloc(size_t tCount, size_t tSize);
void RFD_Free(void* pvMemory);

// =============================================================================================
// Threads
// =============================================================================================

// Creates a thread running vFunction(pvArg) as the OSAL task "RFDLib: <pacName>:<n>" at OSAL
// priority 1; n goes to *pun32ThreadNum (may be null). Null on any failure (nothing is left
// behind, unless the exit semaphore could not be deleted again: the record then stays allocated).
RFD_THREAD_HANDLE RFD_CreateThread(uint32_t un32StackBytes, const char* pacName, void (*vFunction)(void*),
                                   void* pvArg, uint32_t* pun32ThreadNum);
// The entry of every library thread (its argument is the record).
int32_t RFD_ThreadEntry(void* pvThread);
// TRUE when the priority was changed; FALSE for a null record or a refusal.
BOOLEAN RFD_SetThreadPriority(RFD_THREAD_HANDLE hThread, uint32_t un32Priority);
// Waits for the thread function to return. 0; 49 null record or bad semaphore; 50 timeout; 14.
RFD_STATUS RFD_WaitForThreadExit(RFD_THREAD_HANDLE hThread, int32_t n32TimeoutMs);
// Asks a still running task to end, waits until the thread has left the exit semaphore, then
// deletes the semaphore and frees the record. TRUE when freed; FALSE for a null record, a thread
// that does not end within RFD_THREAD_END_WAIT_MS or a semaphore that cannot be deleted (the
// record then stays allocated).
BOOLEAN RFD_DeleteThread(RFD_THREAD_HANDLE hThread);

// =============================================================================================
// Mutexes, events, semaphores (timeouts in ms; -1 waits forever)
// =============================================================================================

// Wait results: 0 taken; 50 timeout or not available; 49 invalid handle; 14 other failures.
// Give results: 0, or 14. Deletes: TRUE when the OSAL deleted the semaphore.
RFD_MUTEX_HANDLE RFD_CreateMutex(void);
BOOLEAN RFD_DeleteMutex(RFD_MUTEX_HANDLE hMutex);
RFD_STATUS RFD_AcquireMutex(RFD_MUTEX_HANDLE hMutex, int32_t n32TimeoutMs);
RFD_STATUS RFD_ReleaseMutex(RFD_MUTEX_HANDLE hMutex);

RFD_EVENT_HANDLE RFD_CreateEvent(void);
BOOLEAN RFD_DeleteEvent(RFD_EVENT_HANDLE hEvent);
RFD_STATUS RFD_SetEvent(RFD_EVENT_HANDLE hEvent);
RFD_STATUS RFD_WaitForEvent(RFD_EVENT_HANDLE hEvent, int32_t n32TimeoutMs);

RFD_SEMAPHORE_HANDLE RFD_CreateSemaphore(uint32_t un32Initial, uint32_t un32Maximum);
BOOLEAN RFD_DeleteSemaphore(RFD_SEMAPHORE_HANDLE hSem);
RFD_STATUS RFD_ReleaseSemaphore(RFD_SEMAPHORE_HANDLE hSem);
RFD_STATUS RFD_WaitForSemaphore(RFD_SEMAPHORE_HANDLE hSem, int32_t n32TimeoutMs);

// =============================================================================================
// Event lists
// =============================================================================================

// A list of un32Count empty entries, or null.
RFD_EVENT_LIST_HANDLE RFD_CreateEventList(uint32_t un32Count);
// Frees the list (not its events).
void RFD_DeleteEventList(RFD_EVENT_LIST_HANDLE hList);
// 0, or 16 when the index is not below the count (or the list is null).
RFD_STATUS RFD_SetEventListEntry(RFD_EVENT_LIST_HANDLE hList, RFD_EVENT_HANDLE hEvent, uint32_t un32Index);
// Consumes the first set event in index order; its index goes to *pun32Index. 0; 13 for timeout
// -1; 14 for an empty list or a failed sleep; 49 or 14 for a failed poll; 50 when none was set
// (after sleeping the whole timeout; callers loop).
RFD_STATUS RFD_WaitForAnyEvent(RFD_EVENT_LIST_HANDLE hList, int32_t n32TimeoutMs, uint32_t* pun32Index);

// =============================================================================================
// Directory listing
// =============================================================================================

// Lists a directory. Null with *pbError clear for an empty directory; null with it set for a
// null path, a path that does not fit, a missing directory or no memory. Otherwise the handle,
// with *ppsData the first entry (null when it could not be described).
RFD_FIND_HANDLE RFD_FindFirstFile(const char* pacDirectory, RFD_FIND_DATA_STRUCT** ppsData, BOOLEAN* pbError);
// TRUE with the next entry; FALSE at the end (flag clear) or for a null handle (flag set).
BOOLEAN RFD_FindNextFile(RFD_FIND_HANDLE hFind, RFD_FIND_DATA_STRUCT** ppsData, BOOLEAN* pbError);
// Frees the listing. FALSE for a null handle.
BOOLEAN RFD_FindClose(RFD_FIND_HANDLE hFind);
// Describes a listed name without following links: TRUE for a regular file (with its size) or
// a directory (size 0); FALSE when the entry cannot be read, is something else (link, device,
// pipe, socket) or its path does not fit.
BOOLEAN RFD_FillFindData(RFD_FIND_DATA_STRUCT* psData, const char* pacName, const char* pacDirectory);
// Accessors of a reported entry (0 or null for a null entry).
const char* RFD_FindDataGetName(const RFD_FIND_DATA_STRUCT* psData);
BOOLEAN RFD_FindDataIsDirectory(const RFD_FIND_DATA_STRUCT* psData);
BOOLEAN RFD_FindDataIsReadOnly(const RFD_FIND_DATA_STRUCT* psData);
uint32_t RFD_FindDataGetSize(const RFD_FIND_DATA_STRUCT* psData);

// =============================================================================================
// Paths and files
// =============================================================================================

BOOLEAN RFD_IsDotOrDotDot(const char* pacName);
BOOLEAN RFD_IsDirectory(const char* pacPath);
BOOLEAN RFD_IsFile(const char* pacPath);
// 0 with the size; 28 cannot be opened; 33 size unreadable or above 0xFFFFFFFF (size 0).
RFD_STATUS RFD_GetFileSize(const char* pacPath, uint32_t* pun32Size);
// Makes a file's data (or a directory's entries) durable: flush and fsync. 0; 28 cannot be
// opened; 78 the flush or sync failed.
RFD_STATUS RFD_FlushFile(const char* pacPath);
void RFD_FlushFileQuiet(const char* pacPath);
// Opens a file (OSAL_hFopen). 0, or the errno of the failure (EIO when it was 0).
int RFD_OpenFile(OSAL_FILE_OBJECT* phFile, const char* pacPath, const char* pacMode);
// TRUE when the file is gone (a missing file counts as removed).
BOOLEAN RFD_DeleteFile(const char* pacPath);
// Makes a directory only its owner can use (0700). 0, or -1.
int RFD_CreateDirectory(const char* pacPath);
// Removes an empty directory. 0, or -1.
int RFD_RemoveDirectory(const char* pacPath);
int RFD_GetLastError(void);

// =============================================================================================
// Texts
// =============================================================================================

// Formats like snprintf. 0, or 27 when the text does not fit tSize bytes (the buffer then holds
// an empty text, so a cut path is never used).
RFD_STATUS RFD_FormatString(char* pacBuffer, size_t tSize, const char* pacFormat, ...)
    __attribute__((format(printf, 3, 4)));
RFD_STATUS RFD_FormatStringV(char* pacBuffer, size_t tSize, const char* pacFormat, va_list tArgs);
// Copies text[start .. start+count-1] and terminates it. 0; 27 when count + 1 exceeds tSize or
// the span leaves the text (the destination then holds an empty text).
RFD_STATUS RFD_CopySubstring(char* pacDestination, size_t tSize, const char* pacText, size_t tStart,
                             size_t tCount);
// The first index first..last whose text equals pacText over at most 50 characters, or -1.
int32_t RFD_FindStringInTable(int32_t n32First, int32_t n32Last, const char* const* papacTable,
                              const char* pacText);
// TRUE when the suffix is shorter than the text and equals its tail.
BOOLEAN RFD_StringEndsWith(const char* pacText, const char* pacSuffix);
// Cuts the suffix off in place under the same test: 0, else -1.
int RFD_StripSuffix(char* pacText, const char* pacSuffix);
// The library's diagnostic print: prints nothing, returns 1.
int RFD_DebugPrint(const char* pacFormat, ...) __attribute__((format(printf, 1, 2)));

// The RFD platform interface.
typedef struct
{
    decltype(&RFD_CreateThread) hCreateThread;           // 0
    decltype(&RFD_WaitForThreadExit) eWaitForThreadExit; // 1
    decltype(&RFD_DeleteThread) bDeleteThread;           // 2
    decltype(&RFD_SetThreadPriority) bSetThreadPriority; // 3
    decltype(&RFD_CreateMutex) hCreateMutex;             // 4
    decltype(&RFD_DeleteMutex) bDeleteMutex;             // 5
    decltype(&RFD_AcquireMutex) eAcquireMutex;           // 6
    decltype(&RFD_ReleaseMutex) eReleaseMutex;           // 7
    decltype(&RFD_CreateEvent) hCreateEvent;             // 8
    decltype(&RFD_DeleteEvent) bDeleteEvent;             // 9
    decltype(&RFD_SetEvent) eSetEvent;                   // 10
    decltype(&RFD_WaitForEvent) eWaitForEvent;           // 11
    decltype(&RFD_CreateSemaphore) hCreateSemaphore;     // 12
    decltype(&RFD_DeleteSemaphore) bDeleteSemaphore;     // 13
    decltype(&RFD_ReleaseSemaphore) eReleaseSemaphore;   // 14
    decltype(&RFD_WaitForSemaphore) eWaitForSemaphore;   // 15
    decltype(&RFD_CreateEventList) hCreateEventList;     // 16
    decltype(&RFD_DeleteEventList) vDeleteEventList;     // 17
    decltype(&RFD_SetEventListEntry) eSetEventListEntry; // 18
    decltype(&RFD_WaitForAnyEvent) eWaitForAnyEvent;     // 19
    decltype(&RFD_FindFirstFile) hFindFirstFile;         // 20
    decltype(&RFD_FindNextFile) bFindNextFile;           // 21
    decltype(&RFD_FindClose) bFindClose;                 // 22
    decltype(&RFD_IsDirectory) bIsDirectory;             // 23
    decltype(&RFD_IsFile) bIsFile;                       // 24
    decltype(&RFD_GetFileSize) eGetFileSize;             // 25
    decltype(&RFD_FlushFile) eFlushFile;                 // 26
    decltype(&RFD_OpenFile) iOpenFile;                   // 27
    decltype(&RFD_DeleteFile) bDeleteFile;               // 28
    decltype(&RFD_CreateDirectory) iCreateDirectory;     // 29
    decltype(&RFD_RemoveDirectory) iRemoveDirectory;     // 30
} RFD_PLATFORM_INTERFACE_STRUCT;

extern const RFD_PLATFORM_INTERFACE_STRUCT RFD_PLATFORM;
