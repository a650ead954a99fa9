// The file-delivery receiver's whole-file and whole-directory operations: read or write a record
// in one call, append, copy, flush, and delete or copy the contents of a directory. The receiver
// keeps all of its state in small files, so these calls are the only way it touches them.
//
// Every path is composed as directory "/" name in an RFD_PATH_BYTES buffer; a path that does
// not fit is never used cut. Walks work on the listing taken when they start, skip "." and "..",
// and never follow a symbolic link: a link met in a walk is removed as an entry (never its
// target), never descended into and never copied; a file is opened only when it is no link.
#pragma once

#include <cstddef>
#include <cstdint>

#include "data/rfd/rfd_platform.h"

// Statuses of this module (besides 0, 27 and 28 of the platform layer).
inline constexpr RFD_STATUS RFD_STATUS_NO_MEMORY = 27;    // a buffer cannot be allocated
inline constexpr RFD_STATUS RFD_STATUS_LIST_FAILED = 29;  // a directory cannot be listed
inline constexpr RFD_STATUS RFD_STATUS_READ_FAILED = 30;  // a read fails or falls short
inline constexpr RFD_STATUS RFD_STATUS_WRITE_SHORT = 31;  // fewer bytes were written than given
inline constexpr RFD_STATUS RFD_STATUS_SEEK_FAILED = 32;  // a seek fails
inline constexpr RFD_STATUS RFD_STATUS_SIZE_DIFFERS = 33; // a file's length is not the expected one

inline constexpr size_t RFD_COPY_PIECE_BYTES = 8192; // copies and appends move this much at a time
inline constexpr uint32_t RFD_TREE_DEPTH_MAX = 8;    // deepest level a tree delete descends to

// A path of the library: RFD_PATH_BYTES from "RFDLib:MallocRes", freed with its scope.
class RFD_PATH_BUFFER
{
  public:
    RFD_PATH_BUFFER() : m_pacPath(static_cast<char*>(RFD_Malloc(RFD_PATH_BYTES))) {}
    ~RFD_PATH_BUFFER() { RFD_Free(m_pacPath); }
    RFD_PATH_BUFFER(const RFD_PATH_BUFFER&) = delete;
    RFD_PATH_BUFFER& operator=(const RFD_PATH_BUFFER&) = delete;
    bool bAllocated() const { return m_pacPath != nullptr; }
    // Composes directory "/" name. 0; 27 without a buffer, a directory or a name, or when the
    // path does not fit (the buffer then holds an empty text).
    RFD_STATUS eCompose(const char* pacDirectory, const char* pacName)
    {
        if (m_pacPath == nullptr || pacDirectory == nullptr || pacName == nullptr)
        {
            return RFD_STATUS_PATH_TOO_LONG;
        }
        return RFD_FormatString(m_pacPath, RFD_PATH_BYTES, "%s/%s", pacDirectory, pacName);
    }
    const char* pacGet() const { return m_pacPath; }

  private:
    char* m_pacPath; // RFD_PATH_BYTES bytes, or null
};

// ---------------------------------------------------------------------------------------------
// Whole files
// ---------------------------------------------------------------------------------------------

// Opens a file of the receiver's storage with an OSAL mode; null when the path is a symbolic link
// or the open fails.
OSAL_FILE_OBJECT RFD_OpenStorageFile(const char* pacPath, const char* pacMode);
// Reads tSize bytes; the count read goes to *ptRead (may be null). With bCheckSize the file must
// be exactly tSize bytes long. 0; 28 no open (or a link); 30 short read; 32 seek; 33 length.
RFD_STATUS RFD_ReadFile(const char* pacPath, void* pvBuffer, size_t tSize, size_t* ptRead,
                        BOOLEAN bCheckSize);
// Rewrites the file whole ("wb"). 0; 28; 31 short write (or a failed close).
RFD_STATUS RFD_WriteFile(const char* pacPath, const void* pvData, size_t tLength);
// Appends to the file ("ab"). 0; 28; 31.
RFD_STATUS RFD_AppendFile(const char* pacPath, const void* pvData, size_t tLength);
// Creates the file empty, or truncates it. 0; 28.
RFD_STATUS RFD_CreateEmptyFile(const char* pacPath);
// Copies the source over the destination. 0; 27; 28 (either file); 30 the source did not end
// after its last piece or a read failed; 31. A failed copy removes what it wrote.
RFD_STATUS RFD_CopyFile(const char* pacDestination, const char* pacSource);
// Appends the source to the destination. 0; 27; 28; 30; 31.
RFD_STATUS RFD_AppendFileToFile(const char* pacSource, const char* pacDestination);

// ---------------------------------------------------------------------------------------------
// Directories
// ---------------------------------------------------------------------------------------------

// Removes every file (and link) of the directory, and with bDirectories tries every
// subdirectory, which goes only when empty. TRUE when the listing ran to its end and no entry it
// tried to remove is left (an empty directory included); FALSE otherwise or when the directory
// cannot be listed. Without the flag subdirectories and their contents are not touched.
BOOLEAN RFD_DeleteDirectoryContents(const char* pacDirectory, BOOLEAN bDirectories);
// Deletes the contents (with subdirectories) and then the directory. TRUE when it is gone.
BOOLEAN RFD_DeleteDirectory(const char* pacDirectory);
// Deletes everything below the directory, bottom-up, and the directory itself unless bKeepTop.
// FALSE when a listing fails, a subdirectory cannot be deleted, the tree is deeper than
// RFD_TREE_DEPTH_MAX, or (without bKeepTop) the directory cannot be removed.
BOOLEAN RFD_DeleteDirectoryTree(const char* pacDirectory, BOOLEAN bKeepTop);
// The number of regular files, or of files and subdirectories; -1 when it cannot be listed.
int32_t RFD_CountDirectoryEntries(const char* pacDirectory, BOOLEAN bCountDirectories);
// Copies every regular file of the source except pacSkipName into the destination under the
// same name; subdirectories are not copied. TRUE when all were copied (or there were none);
// FALSE at the first failure, when a listing fails, or when pacSkipName is null (nothing copied).
BOOLEAN RFD_CopyDirectoryFiles(const char* pacDestination, const char* pacSource, const char* pacSkipName);
// Makes every regular file except pacSkipName durable. 0; the first failure's status; 27 no
// path buffer or a path that does not fit; 29 the directory cannot be listed. A null name to
// skip flushes nothing (0), as a null name copies nothing above.
RFD_STATUS RFD_FlushDirectoryFiles(const char* pacDirectory, const char* pacSkipName);

// The RFD storage interface.
typedef struct
{
    decltype(&RFD_ReadFile) eReadFile;                               // 0
    decltype(&RFD_WriteFile) eWriteFile;                             // 1
    decltype(&RFD_AppendFile) eAppendFile;                           // 2
    decltype(&RFD_CreateEmptyFile) eCreateEmptyFile;                 // 3
    decltype(&RFD_CopyFile) eCopyFile;                               // 4
    decltype(&RFD_AppendFileToFile) eAppendFileToFile;               // 5
    decltype(&RFD_DeleteDirectoryContents) bDeleteDirectoryContents; // 6
    decltype(&RFD_DeleteDirectory) bDeleteDirectory;                 // 7
    decltype(&RFD_DeleteDirectoryTree) bDeleteDirectoryTree;         // 8
    decltype(&RFD_CountDirectoryEntries) n32CountDirectoryEntries;   // 9
    decltype(&RFD_CopyDirectoryFiles) bCopyDirectoryFiles;           // 10
    decltype(&RFD_FlushDirectoryFiles) eFlushDirectoryFiles;         // 11
    decltype(&RFD_OpenStorageFile) hOpenStorageFile;                 // 12
} RFD_STORAGE_INTERFACE_STRUCT;

extern const RFD_STORAGE_INTERFACE_STRUCT RFD_STORAGE;
