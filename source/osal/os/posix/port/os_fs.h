// The port's files and file system: stdio streams behind the file records of plain files, the
// console behind the standard-stream records, directory listings and reports, attributes,
// truncation and sizes of open files. Every system call goes through the fault seam
// (os_syscalls.h) and every failing call is reported on the library's output stream.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "osal/osal.h"
#include "osal/osal_file.h"
#include "osal/osal_fs.h"

// ---------------------------------------------------------------------------------------------
// Streams of plain files
// ---------------------------------------------------------------------------------------------

// Opens a stream with a stdio mode. With OSAL_FILE_OPEN_FLAG_LIBRARY_DIR the last path component
// is never followed when it is a symbolic link, and a file that does not exist yet is created
// exclusively (a file planted between the check and the creation is refused, not truncated).
// Returns the stream, or null with errno set.
void* OS_pvFileOpen(const char* pacPath, const char* pacMode, uint32_t un32Flags);
// fclose. 0, or EOF when the close failed.
int OS_iFileClose(void* pvStream);
// fread / fwrite: the items moved.
size_t OS_tFileRead(void* pvBuffer, size_t tSize, size_t tCount, void* pvStream);
size_t OS_tFileWrite(const void* pvData, size_t tSize, size_t tCount, void* pvStream);
// ftell: the position, -1 when it cannot be told (or does not fit 32 bits).
int32_t OS_n32FileTell(void* pvStream);
// The position query of the control slot: always -1.
int32_t OS_n32FileControl(void* pvStream, int32_t n32Request, va_list* ptArgs);
// fseek: 0, or -1.
int OS_iFileSeek(void* pvStream, int32_t n32Offset, int iOrigin);
// remove / rename: 0, or -1.
int OS_iFileRemove(const char* pacPath);
int OS_iFileRename(const char* pacOldPath, const char* pacNewPath);
// fflush; a null stream flushes every stream. 0, or EOF.
int OS_iFileFlush(void* pvStream);
// ferror / feof / clearerr.
int OS_iFileError(void* pvStream);
int OS_iFileEof(void* pvStream);
void OS_vFileClearErr(void* pvStream);

// The 13 operations above, bound to the file records of plain files.
extern const OSAL_FILE_OPERATIONS_STRUCT OS_sFileOperations;

// ---------------------------------------------------------------------------------------------
// Console
// ---------------------------------------------------------------------------------------------

// The operations of the standard output and error records: writes go to the process's standard
// error (standard output belongs to the application); reads give nothing; closing is refused.
extern const OSAL_FILE_OPERATIONS_STRUCT OS_sConsoleOperations;

// ---------------------------------------------------------------------------------------------
// File system
// ---------------------------------------------------------------------------------------------

// Nothing to prepare: TRUE.
BOOLEAN OS_bFileSystemStart(void);
// sync: TRUE.
BOOLEAN OS_bFileSystemSync(void);
// Writes "This API is currently not supported.\n" to the file.
void OS_vFileSystemPrintVolumes(OSAL_FILE_OBJECT hFile);
// statvfs report of the file system holding a path. FALSE when statvfs fails (reported).
BOOLEAN OS_bFileSystemPrintInfo(OSAL_FILE_OBJECT hFile, const char* pacPath);
// Every entry name of a directory and a newline. FALSE (silently) when it cannot be opened.
BOOLEAN OS_bFileSystemPrintDirectory(OSAL_FILE_OBJECT hFile, const char* pacPath);
// mkdir with mode 0777. FALSE when it fails.
BOOLEAN OS_bFileSystemMakeDir(const char* pacPath);
// rmdir. FALSE when it fails (silently for a missing directory).
BOOLEAN OS_bFileSystemRemoveDir(const char* pacPath);
// Adds a copy ("FS:DirItem") of every entry name the filter accepts (all without a filter) to
// hList, in directory order.
// OSAL_SUCCESS: at least one added. OSAL_NO_OBJECTS: none. OSAL_ERROR_OUT_OF_MEMORY: no memory
// for a copy. OSAL_ERROR_UNKNOWN: the directory cannot be opened. OSAL_ERROR_INVALID_INPUT: null
// list or path. Otherwise the list family's code of a failed add.
OSAL_RETURN_CODE_ENUM OS_eFileSystemGetDirItems(OSAL_LL_OBJECT hList, const char* pacPath,
                                                OSAL_FS_DIR_ITEM_FILTER bFilter, void* pvFilterArg);
// Flushes the stream, cuts its file to tLength bytes, then fsyncs it. FALSE on a failure (reported).
BOOLEAN OS_bFileSystemTruncateFile(void* pvStream, size_t tLength);
// The size of the stream's file, buffered writes included. FALSE on a failure (reported).
BOOLEAN OS_bFileSystemGetFileSize(void* pvStream, size_t* ptSize);
// The attribute bits of a path; a null output only tests existence. FALSE (silently) when the
// path does not exist.
BOOLEAN OS_bFileSystemGetFileAttributes(const char* pacPath, uint8_t* pun8Attributes);
// Read for everyone from 0x01, write for the owner from 0x02; hidden or special bits are refused.
BOOLEAN OS_bFileSystemSetFileAttributes(const char* pacPath, uint8_t un8Attributes);

// TRUE when both paths exist and name the same file (the same device and inode).
BOOLEAN OS_bFileSystemSameFile(const char* pacPath1, const char* pacPath2);

// The attribute bits that a file status gives (the hidden bit from the name after the last "/").
uint8_t OS_un8FileSystemAttributesFromMode(const char* pacPath, uint32_t un32Mode, BOOLEAN bSymbolicLink);
