// File system of the OSAL: directories, attributes and sizes of files, file-system reports and
// the library's temporary path (the library directory). The work is done by the port (os_fs).
#pragma once

#include <cstddef>
#include <cstdint>

#include "osal/osal.h"
#include "osal/osal_file.h"

// ---------------------------------------------------------------------------------------------
// Attribute bits
// ---------------------------------------------------------------------------------------------

inline constexpr uint8_t OSAL_FILE_ATTR_READ = 0x01;      // the owner may read
inline constexpr uint8_t OSAL_FILE_ATTR_WRITE = 0x02;     // the owner may write
inline constexpr uint8_t OSAL_FILE_ATTR_HIDDEN = 0x04;    // the name starts with "." (not "." alone)
inline constexpr uint8_t OSAL_FILE_ATTR_SPECIAL = 0x08;   // neither a regular file nor a directory
inline constexpr uint8_t OSAL_FILE_ATTR_DIRECTORY = 0x20; // a directory

// ---------------------------------------------------------------------------------------------
// Start and stop
// ---------------------------------------------------------------------------------------------

// Starts the file system (nothing to prepare on this port). TRUE.
BOOLEAN OSAL_bFileSystemStart(void);
// Syncs the file systems and clears the temporary path. TRUE.
BOOLEAN OSAL_bFileSystemStop(void);

// ---------------------------------------------------------------------------------------------
// Reports
// ---------------------------------------------------------------------------------------------

// Prints "This API is currently not supported.\n" (nothing for a null file).
void OSAL_vFileSystemPrintVolumes(OSAL_FILE_OBJECT hFile);
// Prints the statvfs figures of the file system holding pacPath.
// TRUE: printed. FALSE: a null argument, or statvfs failed (reported).
BOOLEAN OSAL_bFileSystemPrintInfo(OSAL_FILE_OBJECT hFile, const char* pacPath);
// Prints each entry name of a directory on its own line.
// TRUE: printed. FALSE: a null argument, or the directory cannot be opened.
BOOLEAN OSAL_bFileSystemPrintDirectory(OSAL_FILE_OBJECT hFile, const char* pacPath);

// ---------------------------------------------------------------------------------------------
// Directories
// ---------------------------------------------------------------------------------------------

// Creates a directory (mode 0777 before the umask). TRUE: created. FALSE: null path or failed.
BOOLEAN OSAL_bFileSystemMakeDir(const char* pacPath);
// Removes an empty directory. TRUE: removed. FALSE: null path, missing or failed.
BOOLEAN OSAL_bFileSystemRemoveDir(const char* pacPath);

// Filter of a directory listing: TRUE keeps the entry.
typedef BOOLEAN (*OSAL_FS_DIR_ITEM_FILTER)(const char* pacName, void* pvArg);

// Lists a directory into a new linked list "DirItemsList:%u"; each item's data is the entry's
// name as a NUL-terminated text ("." and ".." included as the platform lists them), in directory
// order, keeping only the entries the filter (when given) accepts. The list is stored through
// phList only on OSAL_SUCCESS; on every other result it is released and *phList left untouched.
// OSAL_SUCCESS: at least one item. OSAL_NO_OBJECTS: none. OSAL_ERROR_INVALID_POINTER: null
// output or path, or an empty path. OSAL_ERROR_UNKNOWN: the directory cannot be opened.
// OSAL_ERROR_OUT_OF_MEMORY: no memory for an item. Otherwise the list family's code.
OSAL_RETURN_CODE_ENUM OSAL_eFileSystemGetDirItems(OSAL_LL_OBJECT* phList, const char* pacPath,
                                                  OSAL_FS_DIR_ITEM_FILTER bFilter, void* pvFilterArg);
// Frees every item of a list from OSAL_eFileSystemGetDirItems and deletes the list.
// OSAL_SUCCESS, or the list family's code (OSAL_ERROR_INVALID_HANDLE for a bad list).
OSAL_RETURN_CODE_ENUM OSAL_eFileSystemReleaseDirItems(OSAL_LL_OBJECT hList);

// ---------------------------------------------------------------------------------------------
// Open files
// ---------------------------------------------------------------------------------------------

// Cuts an open file to tLength bytes and flushes it to storage.
// TRUE: done. FALSE: null file, a device, or the truncation or sync failed.
BOOLEAN OSAL_bFileSystemTruncateFile(OSAL_FILE_OBJECT hFile, size_t tLength);
// The size of an open file in bytes. TRUE: stored. FALSE: null argument, a device, fstat failed.
BOOLEAN OSAL_bFileSystemGetFileSize(OSAL_FILE_OBJECT hFile, size_t* ptSize);

// ---------------------------------------------------------------------------------------------
// Attributes
// ---------------------------------------------------------------------------------------------

// The attribute bits (OSAL_FILE_ATTR_...) of a path. TRUE: stored. FALSE: null argument or the
// path does not exist.
BOOLEAN OSAL_bFileSystemGetFileAttributes(const char* pacPath, uint8_t* pun8Attributes);
// Sets the permissions from the read and write bits: read for everyone with 0x01, write for the
// owner with 0x02. TRUE: set. FALSE: null path, hidden or special bit given, or chmod failed.
BOOLEAN OSAL_bFileSystemSetFileAttributes(const char* pacPath, uint8_t un8Attributes);

// ---------------------------------------------------------------------------------------------
// Temporary path
// ---------------------------------------------------------------------------------------------

// Sets the library directory; null clears it. TRUE: set or cleared. FALSE: the path is not an
// existing directory that can be read and written, or no memory for the copy.
BOOLEAN OSAL_bFileSystemSetTempPath(const char* pacPath);
// The length of the temporary path (0 when none). With a buffer also copies it, cut to tSize - 1
// characters and terminated; the full length is returned all the same.
size_t OSAL_tFileSystemGetTempPath(size_t tSize, char* pacBuffer);
