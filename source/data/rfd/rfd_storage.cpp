// Whole-file and whole-directory operations of the file-delivery receiver.
#include "data/rfd/rfd_storage.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include "osal/os/posix/port/os_syscalls.h"
#include "osal/osal_file.h"

namespace
{

// The kinds of directory entry a walk tells apart.
enum class Entry
{
    File,      // a regular file
    Directory, // a directory (never a link to one)
    Other,     // a link, pipe, socket or device, or an entry that could not be described
};

// lstat describes the entry itself, so a link whose target is missing still exists here. An error
// other than ENOENT also counts as existing, so a removal is reported as done only when the name
// is known to be gone.
bool bEntryExists(const char* pacPath)
{
    struct stat sStat = {};
    return OS_SYS(lstat)(pacPath, &sStat) == 0 || errno != ENOENT;
}

// A path that lstat cannot describe is not taken for a link, so a file that does not exist yet can
// still be created through RFD_OpenStorageFile.
bool bIsLink(const char* pacPath)
{
    struct stat sStat = {};
    return OS_SYS(lstat)(pacPath, &sStat) == 0 && S_ISLNK(sStat.st_mode);
}

// Calls fnVisit(name, kind) for every entry of the listing taken now ("." and ".." skipped)
// until it answers false. FALSE when the directory cannot be listed; an empty one is listed.
template <typename VISIT> bool bWalk(const char* pacDirectory, VISIT&& fnVisit)
{
    RFD_FIND_DATA_STRUCT* psData = nullptr;
    BOOLEAN bError = FALSE;
    RFD_FIND_HANDLE hFind = RFD_FindFirstFile(pacDirectory, &psData, &bError);
    // No handle has two meanings, told apart by bError: a directory with nothing to visit, which
    // is a success, or a listing that failed.
    if (hFind == nullptr)
    {
        return bError == FALSE;
    }
    bool bMore = true;
    while (bMore)
    {
        // An undescribed entry still carries its name in the listing's record.
        const char* pacName = psData != nullptr ? psData->pacName : hFind->sData.pacName;
        if (pacName != nullptr && !RFD_IsDotOrDotDot(pacName))
        {
            // Without a description the kind is unknown, so the entry becomes Other. Treating it
            // as a directory could lead a recursive delete through a link and out of the tree.
            const Entry eKind = psData == nullptr                 ? Entry::Other
                                : RFD_FindDataIsDirectory(psData) ? Entry::Directory
                                                                  : Entry::File;
            if (!fnVisit(pacName, eKind))
            {
                break;
            }
        }
        bMore = RFD_FindNextFile(hFind, &psData, &bError) == TRUE;
    }
    (void)RFD_FindClose(hFind);
    // A stop asked for by the visitor is not reported here. Callers therefore keep their own
    // result in a captured variable and test it together with this one.
    return bError == FALSE;
}

// Removes one entry that is no directory: a regular file through the OSAL, anything else (a
// link above all) by unlinking the entry itself. TRUE when it is gone.
bool bRemoveEntry(const char* pacPath, Entry eKind)
{
    // Both removal results are dropped, because the check below decides: an entry that something
    // else removed in the meantime also counts as gone.
    if (eKind == Entry::File)
    {
        (void)RFD_DeleteFile(pacPath);
    }
    else
    {
        (void)OS_SYS(unlink)(pacPath);
    }
    return !bEntryExists(pacPath);
}

// Shared by RFD_WriteFile ("wb", old content replaced) and RFD_AppendFile ("ab", old content
// kept). After a short write the bytes that did arrive stay in the file; unlike RFD_CopyFile,
// nothing is deleted.
RFD_STATUS eWriteWithMode(const char* pacPath, const void* pvData, size_t tLength, const char* pacMode)
{
    OSAL_FILE_OBJECT hFile = RFD_OpenStorageFile(pacPath, pacMode);
    if (hFile == nullptr)
    {
        return RFD_STATUS_OPEN_FAILED;
    }
    // A zero length skips the write, so pvData may then be null; the open alone creates the file
    // or, with "wb", empties it.
    const size_t tWritten = tLength == 0 ? 0 : OSAL_tFwrite(pvData, 1, tLength, hFile);
    // A close that fails may have lost buffered bytes: the write was short.
    const bool bClosed = OSAL_iFclose(hFile) == 0;
    return tWritten == tLength && bClosed ? RFD_STATUS_OK : RFD_STATUS_WRITE_SHORT;
}

// Moves the source to the destination in RFD_COPY_PIECE_BYTES pieces.
RFD_STATUS eCopyInto(const char* pacDestination, const char* pacSource, const char* pacMode)
{
    // Allocated before any file is opened, so running out of memory cannot leave a destination
    // truncated by "wb".
    void* pvPiece = RFD_Malloc(RFD_COPY_PIECE_BYTES);
    if (pvPiece == nullptr)
    {
        return RFD_STATUS_NO_MEMORY;
    }
    // The source is opened first for the same reason: when it is missing, the destination is
    // neither created nor emptied.
    OSAL_FILE_OBJECT hSource = RFD_OpenStorageFile(pacSource, "rb");
    if (hSource == nullptr)
    {
        RFD_Free(pvPiece);
        return RFD_STATUS_OPEN_FAILED;
    }
    OSAL_FILE_OBJECT hDestination = RFD_OpenStorageFile(pacDestination, pacMode);
    if (hDestination == nullptr)
    {
        (void)OSAL_iFclose(hSource);
        RFD_Free(pvPiece);
        return RFD_STATUS_OPEN_FAILED;
    }
    RFD_STATUS eStatus = RFD_STATUS_OK;
    size_t tRead = 0;
    // A full piece means there may be more, a shorter one ends the loop. A source of exactly two
    // pieces therefore takes three reads, the last returning 0 and setting the end-of-file mark
    // that is tested below.
    do
    {
        tRead = OSAL_tFread(pvPiece, 1, RFD_COPY_PIECE_BYTES, hSource);
        if (tRead > 0 && OSAL_tFwrite(pvPiece, 1, tRead, hDestination) != tRead)
        {
            eStatus = RFD_STATUS_WRITE_SHORT;
        }
    } while (eStatus == RFD_STATUS_OK && tRead == RFD_COPY_PIECE_BYTES);
    // A piece short of full must be the source's end; anything else is a failed read.
    if (eStatus == RFD_STATUS_OK && OSAL_iFeof(hSource) <= 0)
    {
        eStatus = RFD_STATUS_READ_FAILED;
    }
    (void)OSAL_iFclose(hSource);
    // The close can turn a good status into a short write, but it does not replace an earlier
    // error, so the caller gets the first cause.
    if (OSAL_iFclose(hDestination) != 0 && eStatus == RFD_STATUS_OK)
    {
        eStatus = RFD_STATUS_WRITE_SHORT;
    }
    RFD_Free(pvPiece);
    return eStatus;
}

// Deletes depth first: a directory is removed only after everything below it has gone. bKeepTop
// applies to the outermost call alone, since the recursion passes false. The result is true only
// when the whole tree, or all of its content, was removed.
bool bDeleteTree(const char* pacDirectory, bool bKeepTop, uint32_t un32Depth)
{
    // Each level needs its own buffer: pacDirectory of a nested call points into the buffer of the
    // level above, which must stay unchanged while the subdirectory is being walked.
    RFD_PATH_BUFFER sPath;
    if (!sPath.bAllocated())
    {
        return false;
    }
    bool bGood = true;
    const bool bListed = bWalk(pacDirectory,
                               [&](const char* pacName, Entry eKind)
                               {
                                   if (sPath.eCompose(pacDirectory, pacName) != RFD_STATUS_OK)
                                   {
                                       bGood = false;
                                       // A file whose path cannot be composed is passed over and
                                       // the walk goes on; a directory ends the walk. Either way
                                       // the tree counts as not deleted.
                                       return eKind != Entry::Directory;
                                   }
                                   if (eKind != Entry::Directory)
                                   {
                                       // A file that stays makes the tree not deleted, though the walk goes
                                       // on.
                                       bGood = bRemoveEntry(sPath.pacGet(), eKind) && bGood;
                                       return true;
                                   }
                                   // The depth limit bounds the recursion and with it the stack in
                                   // use. A subdirectory that is too deep or could not be deleted
                                   // stops this walk, and the false result stops each level above
                                   // in turn.
                                   if (un32Depth + 1 > RFD_TREE_DEPTH_MAX ||
                                       !bDeleteTree(sPath.pacGet(), false, un32Depth + 1))
                                   {
                                       bGood = false;
                                       return false;
                                   }
                                   return true;
                               });
    // With something left inside, or entries that were not listed, removing the directory is not
    // attempted.
    if (!bListed || !bGood)
    {
        return false;
    }
    return bKeepTop || RFD_RemoveDirectory(pacDirectory) == 0;
}

} // namespace

// =============================================================================================
// Whole files
// =============================================================================================

// A link planted in the tree must never redirect a read, a copy or a rewrite to a file outside it.
OSAL_FILE_OBJECT RFD_OpenStorageFile(const char* pacPath, const char* pacMode)
{
    // A link is answered like a file that cannot be opened, so the functions here report
    // RFD_STATUS_OPEN_FAILED for it and do not touch its target.
    if (pacPath == nullptr || bIsLink(pacPath))
    {
        return nullptr;
    }
    return OSAL_hFopen(pacPath, pacMode);
}

// Expects at least tSize bytes; a longer file matters only with bCheckSize. For a 10-byte file,
// tSize 8 gives OK, or RFD_STATUS_SIZE_DIFFERS with the check, while tSize 12 gives
// RFD_STATUS_READ_FAILED with *ptRead at 10.
RFD_STATUS RFD_ReadFile(const char* pacPath, void* pvBuffer, size_t tSize, size_t* ptRead, BOOLEAN bCheckSize)
{
    if (ptRead != nullptr)
    {
        *ptRead = 0;
    }
    OSAL_FILE_OBJECT hFile = RFD_OpenStorageFile(pacPath, "rb");
    if (hFile == nullptr)
    {
        return RFD_STATUS_OPEN_FAILED;
    }
    // A null buffer reads nothing, which fails below unless tSize is 0. With tSize 0 and
    // bCheckSize the call tests whether the file is empty.
    const size_t tRead = tSize == 0 || pvBuffer == nullptr ? 0 : OSAL_tFread(pvBuffer, 1, tSize, hFile);
    if (ptRead != nullptr)
    {
        *ptRead = tRead;
    }
    RFD_STATUS eStatus = tRead < tSize ? RFD_STATUS_READ_FAILED : RFD_STATUS_OK;
    // Measured only after a complete read, so a short read keeps its own status. A failed seek and
    // a failed tell both end as -1 and give RFD_STATUS_SEEK_FAILED.
    if (eStatus == RFD_STATUS_OK && bCheckSize == TRUE)
    {
        const int32_t n32End = OSAL_iFseek(hFile, 0, OSAL_FILE_SEEK_END) == 0 ? OSAL_n32Ftell(hFile) : -1;
        eStatus = n32End < 0                             ? RFD_STATUS_SEEK_FAILED
                  : static_cast<size_t>(n32End) != tSize ? RFD_STATUS_SIZE_DIFFERS
                                                         : RFD_STATUS_OK;
    }
    (void)OSAL_iFclose(hFile);
    return eStatus;
}

RFD_STATUS RFD_WriteFile(const char* pacPath, const void* pvData, size_t tLength)
{
    return eWriteWithMode(pacPath, pvData, tLength, "wb");
}

RFD_STATUS RFD_AppendFile(const char* pacPath, const void* pvData, size_t tLength)
{
    return eWriteWithMode(pacPath, pvData, tLength, "ab");
}

// An existing file is emptied, since "wb" truncates it.
RFD_STATUS RFD_CreateEmptyFile(const char* pacPath)
{
    OSAL_FILE_OBJECT hFile = RFD_OpenStorageFile(pacPath, "wb");
    if (hFile == nullptr)
    {
        return RFD_STATUS_OPEN_FAILED;
    }
    (void)OSAL_iFclose(hFile);
    return RFD_STATUS_OK;
}

RFD_STATUS RFD_CopyFile(const char* pacDestination, const char* pacSource)
{
    // eCopyInto gives these two failures only after both files were opened. Its other failures
    // come before that point and must not cost the caller an older destination file.
    const RFD_STATUS eStatus = eCopyInto(pacDestination, pacSource, "wb");
    // A partial copy would pass for the whole file: never leave one behind. (The destination is
    // only ever ours to remove once it was opened for the copy.)
    if (eStatus == RFD_STATUS_WRITE_SHORT || eStatus == RFD_STATUS_READ_FAILED)
    {
        (void)RFD_DeleteFile(pacDestination);
    }
    return eStatus;
}

// The source comes first here, whereas RFD_CopyFile takes the destination first. After a failure
// the pieces already appended stay, so the destination may have grown by part of the source.
RFD_STATUS RFD_AppendFileToFile(const char* pacSource, const char* pacDestination)
{
    return eCopyInto(pacDestination, pacSource, "ab");
}

// =============================================================================================
// Directories
// =============================================================================================

BOOLEAN RFD_DeleteDirectoryContents(const char* pacDirectory, BOOLEAN bDirectories)
{
    RFD_PATH_BUFFER sPath;
    if (!sPath.bAllocated())
    {
        return FALSE;
    }
    bool bAllGone = true;
    const bool bListed = bWalk(pacDirectory,
                               [&](const char* pacName, Entry eKind)
                               {
                                   // A subdirectory left out on request is no failure, so TRUE can
                                   // be returned while subdirectories remain.
                                   if (eKind == Entry::Directory && bDirectories == FALSE)
                                   {
                                       return true;
                                   }
                                   if (sPath.eCompose(pacDirectory, pacName) != RFD_STATUS_OK)
                                   {
                                       // Unlike a tree delete that meets a bad subdirectory, this
                                       // walk goes on after every failure and removes as much as
                                       // it can.
                                       bAllGone = false;
                                       return true;
                                   }
                                   if (eKind == Entry::Directory)
                                   {
                                       (void)RFD_RemoveDirectory(sPath.pacGet());
                                       bAllGone = !bEntryExists(sPath.pacGet()) && bAllGone;
                                   }
                                   else
                                   {
                                       // The removal stands before the && so that it runs even
                                       // after an earlier failure; the other way round, the first
                                       // failure would keep the later entries from being deleted.
                                       bAllGone = bRemoveEntry(sPath.pacGet(), eKind) && bAllGone;
                                   }
                                   return true;
                               });
    return bListed && bAllGone ? TRUE : FALSE;
}

BOOLEAN RFD_DeleteDirectory(const char* pacDirectory)
{
    (void)RFD_DeleteDirectoryContents(pacDirectory, TRUE);
    // The result of clearing the content is dropped, because removing the directory itself decides
    // the answer.
    return pacDirectory != nullptr && RFD_RemoveDirectory(pacDirectory) == 0 ? TRUE : FALSE;
}

BOOLEAN RFD_DeleteDirectoryTree(const char* pacDirectory, BOOLEAN bKeepTop)
{
    // The named directory is depth 0, so RFD_TREE_DEPTH_MAX counts the levels below it.
    return bDeleteTree(pacDirectory, bKeepTop == TRUE, 0) ? TRUE : FALSE;
}

// Links, devices and undescribed entries are left out, so 0 does not prove the directory empty.
// Three files, one subdirectory and one link give 3, or 4 when directories count.
int32_t RFD_CountDirectoryEntries(const char* pacDirectory, BOOLEAN bCountDirectories)
{
    int32_t n32Count = 0;
    const bool bListed =
        bWalk(pacDirectory,
              [&](const char*, Entry eKind)
              {
                  if (eKind == Entry::File || (eKind == Entry::Directory && bCountDirectories == TRUE))
                  {
                      ++n32Count;
                  }
                  return true;
              });
    // -1 keeps a failed listing apart from a count of 0.
    return bListed ? n32Count : -1;
}

// Copies one level of regular files and stops at the first failure. Files copied before that stay
// in the destination, which has to exist already because it is not created here.
BOOLEAN RFD_CopyDirectoryFiles(const char* pacDestination, const char* pacSource, const char* pacSkipName)
{
    if (pacSkipName == nullptr)
    {
        return FALSE;
    }
    RFD_PATH_BUFFER sTo;
    RFD_PATH_BUFFER sFrom;
    if (!sTo.bAllocated() || !sFrom.bAllocated())
    {
        return FALSE;
    }
    bool bCopied = true;
    const bool bListed = bWalk(pacSource,
                               [&](const char* pacName, Entry eKind)
                               {
                                   // Subdirectories, links and the skipped name are passed over
                                   // without making the copy fail.
                                   if (eKind != Entry::File || std::strcmp(pacName, pacSkipName) == 0)
                                   {
                                       return true;
                                   }
                                   bCopied = sTo.eCompose(pacDestination, pacName) == RFD_STATUS_OK &&
                                             sFrom.eCompose(pacSource, pacName) == RFD_STATUS_OK &&
                                             RFD_CopyFile(sTo.pacGet(), sFrom.pacGet()) == RFD_STATUS_OK;
                                   return bCopied;
                               });
    return bListed && bCopied ? TRUE : FALSE;
}

RFD_STATUS RFD_FlushDirectoryFiles(const char* pacDirectory, const char* pacSkipName)
{
    // A null skip name flushes nothing and still answers OK, whereas RFD_CopyDirectoryFiles
    // answers FALSE for it.
    if (pacSkipName == nullptr)
    {
        return RFD_STATUS_OK;
    }
    RFD_PATH_BUFFER sPath;
    if (!sPath.bAllocated())
    {
        return RFD_STATUS_NO_MEMORY;
    }
    RFD_STATUS eStatus = RFD_STATUS_OK;
    const bool bListed = bWalk(pacDirectory,
                               [&](const char* pacName, Entry eKind)
                               {
                                   if (eKind != Entry::File || std::strcmp(pacName, pacSkipName) == 0)
                                   {
                                       return true;
                                   }
                                   eStatus = sPath.eCompose(pacDirectory, pacName) == RFD_STATUS_OK
                                                 ? RFD_FlushFile(sPath.pacGet())
                                                 : RFD_STATUS_PATH_TOO_LONG;
                                   return eStatus == RFD_STATUS_OK;
                               });
    // The status of the file that stopped the walk goes first, as it says more than a failed
    // listing. On either error, files visited earlier have already been flushed.
    if (eStatus != RFD_STATUS_OK)
    {
        return eStatus;
    }
    return bListed ? RFD_STATUS_OK : RFD_STATUS_LIST_FAILED;
}

// Filled by position: a new entry must take the same place here as in the struct.
const RFD_STORAGE_INTERFACE_STRUCT RFD_STORAGE = {
    RFD_ReadFile,
    RFD_WriteFile,
    RFD_AppendFile,
    RFD_CreateEmptyFile,
    RFD_CopyFile,
    RFD_AppendFileToFile,
    RFD_DeleteDirectoryContents,
    RFD_DeleteDirectory,
    RFD_DeleteDirectoryTree,
    RFD_CountDirectoryEntries,
    RFD_CopyDirectoryFiles,
    RFD_FlushDirectoryFiles,
    RFD_OpenStorageFile,
};
