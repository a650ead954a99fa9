// Files and streams of the OSAL: every byte the library moves outside memory goes through an
// OSAL_FILE_OBJECT, a small record that binds a path either to a registered device driver (see
// osal_device.h) or to the port's stdio files. Also the three standard-stream records, the
// library's print function and whole-file helpers (remove, rename, copy).
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "osal/osal.h"

// ---------------------------------------------------------------------------------------------
// File operations table
// ---------------------------------------------------------------------------------------------

// Open flags handed to a table's open operation.
inline constexpr uint32_t OSAL_FILE_OPEN_FLAG_NONE = 0x00;
// The path lies in the library directory: open without following a symbolic link, and create a
// file that does not exist yet exclusively.
inline constexpr uint32_t OSAL_FILE_OPEN_FLAG_LIBRARY_DIR = 0x01;

// The operations behind a file record, in this order. The port supplies one table for files,
// the device layer one for devices (tell, remove, rename and flush are null there).
typedef struct
{
    void* (*pvOpen)(const char* pacPath, const char* pacMode, uint32_t un32Flags);     // null: failed
    int (*iClose)(void* pvNative);                                                     // 0: closed
    size_t (*tRead)(void* pvBuffer, size_t tSize, size_t tCount, void* pvNative);      // items read
    size_t (*tWrite)(const void* pvData, size_t tSize, size_t tCount, void* pvNative); // items written
    int32_t (*n32Tell)(void* pvNative);                                                // position
    int32_t (*n32Control)(void* pvNative, int32_t n32Request, va_list* ptArgs);        // control request
    int (*iSeek)(void* pvNative, int32_t n32Offset, int iOrigin);                      // 0: moved
    int (*iRemove)(const char* pacPath);                                               // 0: removed
    int (*iRename)(const char* pacOldPath, const char* pacNewPath);                    // 0: renamed
    int (*iFlush)(void* pvNative);                                                     // 0: flushed
    int (*iError)(void* pvNative);                                                     // error indicator
    int (*iEof)(void* pvNative);       // end-of-file indicator
    void (*vClearErr)(void* pvNative); // clears both indicators
} OSAL_FILE_OPERATIONS_STRUCT;

// ---------------------------------------------------------------------------------------------
// File record
// ---------------------------------------------------------------------------------------------

// One open file or device.
typedef struct OSAL_FILE_STRUCT
{
    const OSAL_FILE_OPERATIONS_STRUCT* psOps; // the operations bound to this record
    OSAL_SEM_OBJECT hUsageLock;               // "OS:FileUsage:%u" while the file is in use, else null
    uint32_t un32UsageCount;                  // uses beyond the first (under the core mutex)
    void* pvNative;                           // the device handle or the port's stream
} OSAL_FILE_STRUCT;

// The handle of an open file or device.
typedef OSAL_FILE_STRUCT* OSAL_FILE_OBJECT;

// Seek origins (as stdio's SEEK_SET, SEEK_CUR, SEEK_END).
inline constexpr int OSAL_FILE_SEEK_SET = 0; // from the start
inline constexpr int OSAL_FILE_SEEK_CUR = 1; // from the current position
inline constexpr int OSAL_FILE_SEEK_END = 2; // from the end

// OSAL_iIoctl requests handled by the file layer itself; every other request goes to the file's
// control operation.
inline constexpr int32_t OSAL_FILE_IOCTL_USE = 0;     // mark the file as in use by one more user
inline constexpr int32_t OSAL_FILE_IOCTL_RELEASE = 1; // release one use

// ---------------------------------------------------------------------------------------------
// Standard streams
// ---------------------------------------------------------------------------------------------

// The three standard-stream records: input, output, error. Output calls on the input record do
// nothing and answer 0. The output and error records write to the process's standard error
// (standard output belongs to the application); the library writes its texts to OSAL_STDOUT.
extern OSAL_FILE_STRUCT OSAL_asStandardStream[3];
#define OSAL_STDIN (&OSAL_asStandardStream[0])
#define OSAL_STDOUT (&OSAL_asStandardStream[1])
#define OSAL_STDERR (&OSAL_asStandardStream[2])

// ---------------------------------------------------------------------------------------------
// Opening and closing
// ---------------------------------------------------------------------------------------------

// Opens pacPath. A path equal to a registered device name opens that device, which receives
// pacMode as it is (a line-settings text, a sub-device selector...). Any other path opens a file;
// the mode must then be exactly one of r, w, a, rb, wb, ab, r+, w+, a+, rb+, wb+, ab+.
// Returns the file, or null: null path, mode not in the list (null included), no memory, the
// device or the file could not be opened.
OSAL_FILE_OBJECT OSAL_hFopen(const char* pacPath, const char* pacMode);

// Closes a file and frees its record. When the file is in use (OSAL_iIoctl request 0), waits
// until every user has released it.
// 0: closed. -1: null file, no close operation, or the close failed. A failed close of a file
// (a stdio stream) still frees the stream and the record; a failed device close keeps the record
// valid for another try.
int OSAL_iFclose(OSAL_FILE_OBJECT hFile);

// ---------------------------------------------------------------------------------------------
// Reading, writing, positioning
// ---------------------------------------------------------------------------------------------

// Reads / writes up to tCount items of tSize bytes. Returns the items moved; 0 for a null file
// or a missing operation.
size_t OSAL_tFread(void* pvBuffer, size_t tSize, size_t tCount, OSAL_FILE_OBJECT hFile);
size_t OSAL_tFwrite(const void* pvData, size_t tSize, size_t tCount, OSAL_FILE_OBJECT hFile);

// The position. 0 for a null file or a missing operation; -1 when the stream cannot tell.
int32_t OSAL_n32Ftell(OSAL_FILE_OBJECT hFile);

// Moves the position by n32Offset from iOrigin (OSAL_FILE_SEEK_...).
// 0: moved. -1: null file, missing operation, or the move failed.
int OSAL_iFseek(OSAL_FILE_OBJECT hFile, int32_t n32Offset, int iOrigin);

// File controls. Request 0 marks the file as in use (the first creates the usage lock), request
// 1 releases one use (the last release lets a waiting OSAL_iFclose go on). Other requests and
// their further arguments go to the file's control operation (a device's driver).
// 0: use marked or released. -1: null file, the usage lock could not be made or given, or no
// control operation. Otherwise the control operation's result.
int OSAL_iIoctl(OSAL_FILE_OBJECT hFile, int32_t n32Request, ...);
// The same with the further arguments already gathered (for drivers that forward a request).
int OSAL_iVIoctl(OSAL_FILE_OBJECT hFile, int32_t n32Request, va_list* ptArgs);

// Flushes the file; a null file flushes every port stream.
// 0: flushed. -1: no flush operation (devices). Otherwise the port's result (EOF on failure).
int OSAL_iFflush(OSAL_FILE_OBJECT hFile);

// The error / end-of-file indicator (non-zero: set). -1 for a null file or a missing operation.
int OSAL_iFerror(OSAL_FILE_OBJECT hFile);
int OSAL_iFeof(OSAL_FILE_OBJECT hFile);
// Clears both indicators (nothing for a null file).
void OSAL_vClearerr(OSAL_FILE_OBJECT hFile);

// ---------------------------------------------------------------------------------------------
// Characters and texts
// ---------------------------------------------------------------------------------------------

// Reads one byte. The byte as unsigned (0-255), or -1 when no byte came.
int OSAL_iFgetc(OSAL_FILE_OBJECT hFile);

// Reads a line of at most iSize - 1 characters (the newline kept) and always terminates it.
// Returns pacBuffer, or null: null buffer, or nothing stored and the end was reached (a size of
// 1 or less stores only the terminator and gives null).
char* OSAL_pacFgets(char* pacBuffer, int iSize, OSAL_FILE_OBJECT hFile);

// Writes one byte. The byte as unsigned (0-255); 0 on the input record; -1: null file, no write
// operation, or the byte was not written.
int OSAL_iFputc(int iCharacter, OSAL_FILE_OBJECT hFile);

// Writes a text without its terminator in one write. The write's result; 0 on the input record
// or without a write operation; -1 for a null text or file.
int OSAL_iFputs(const char* pacText, OSAL_FILE_OBJECT hFile);

// Formats a text of 1 to 1023 characters and writes it in one write, serialised across tasks.
// The write's result; 0 on the input record, for an empty text or one of 1024 characters or
// more (dropped); -1: null file or format, or the print lock could not be made or taken.
int OSAL_iPrintf(OSAL_FILE_OBJECT hFile, const char* pacFormat, ...) __attribute__((format(printf, 2, 3)));

// Does nothing.
void OSAL_vDump(OSAL_FILE_OBJECT hFile, const void* pvStartAddress, const void* pvData, size_t tLength);

// ---------------------------------------------------------------------------------------------
// Whole files
// ---------------------------------------------------------------------------------------------

// Removes a file and checks (10 times, 10 ms apart) that it has gone.
// 0: removed, or the path does not exist. -1: null path, the file is not writable (left alone),
// or it is still there after the checks. Otherwise the port's non-zero result.
int OSAL_iRemove(const char* pacPath);

// Renames a file. 0: renamed. -1: a null path. Otherwise the port's result.
int OSAL_iRename(const char* pacOldPath, const char* pacNewPath);

// Copies a file in chunks of 4096 bytes. Without bOverwrite an existing destination is refused.
// 0: copied. -1: a null path, the source cannot be opened or sized, the destination exists (and
// bOverwrite is FALSE), is the source itself, or cannot be opened, a read or write fell short
// of the source's size.
// A failed copy removes what it wrote of the destination.
int OSAL_bFileCopy(const char* pacSourcePath, const char* pacDestinationPath, BOOLEAN bOverwrite);

// ---------------------------------------------------------------------------------------------
// Reserved entries (fixed results, no effect)
// ---------------------------------------------------------------------------------------------

int OSAL_iFileReserved1(...);  // 0
int OSAL_iFileReserved2(void); // -1
int OSAL_iFileReserved3(void); // 0
int OSAL_iFileReserved4(void); // -1
int OSAL_iFileReserved5(void); // 0

// ---------------------------------------------------------------------------------------------
// The rest of the family (they build on the records above)
// ---------------------------------------------------------------------------------------------

#include "osal/osal_device.h"
#include "osal/osal_fs.h"
