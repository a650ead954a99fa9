// The port's files and file system over stdio, POSIX directories and statvfs.
#include "osal/os/posix/port/os_fs.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include <fcntl.h>

#include "osal/os/posix/port/os_general.h"
#include "osal/os/posix/port/os_syscalls.h"
#include "osal/osal_core.h"
#include "osal/osal_ll.h"

// ---------------------------------------------------------------------------------------------
// Helpers
// ---------------------------------------------------------------------------------------------

namespace
{

// The cast is unchecked, so the pointer must be a stream that OS_pvFileOpen returned. The
// operations test for null themselves where they need to.
FILE* psStream(void* pvStream)
{
    return static_cast<FILE*>(pvStream);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Opening streams
// ---------------------------------------------------------------------------------------------

namespace
{

// Permissions of a file that an open creates (before the umask), as fopen gives them.
constexpr mode_t ktCreateMode = 0666;
// Attempts of the exclusive-or-existing open when the file appears or vanishes in between.
constexpr int kiGuardedOpenAttempts = 8;

// The open(2) flags of a stdio mode.
struct OPEN_FLAGS_STRUCT
{
    // Also the base for the creating open, which drops O_TRUNC and adds its own creation flags.
    int iExisting;    // flags for opening a file that exists
    BOOLEAN bCreates; // the mode creates a missing file
};

// Only the first letter and a plus sign decide the flags; a letter such as b is ignored here but
// still reaches fdopen with the mode. An empty or unknown mode gives FALSE and leaves the output
// untouched.
BOOLEAN bFlagsOfMode(const char* pacMode, OPEN_FLAGS_STRUCT* psFlags)
{
    // The plus sign is searched for in the whole text because stdio accepts both "r+b" and "rb+".
    const BOOLEAN bPlus = strchr(pacMode, '+') != nullptr;
    switch (pacMode[0])
    {
    case 'r':
        psFlags->iExisting = bPlus ? O_RDWR : O_RDONLY;
        psFlags->bCreates = FALSE;
        return TRUE;
    case 'w':
        // The truncation has to happen in open, since fdopen with a "w" mode does not cut an
        // existing file.
        psFlags->iExisting = (bPlus ? O_RDWR : O_WRONLY) | O_TRUNC;
        psFlags->bCreates = TRUE;
        return TRUE;
    case 'a':
        // O_APPEND makes the kernel place each write at the current end of the file, even if
        // another writer has extended it meanwhile.
        psFlags->iExisting = (bPlus ? O_RDWR : O_WRONLY) | O_APPEND;
        psFlags->bCreates = TRUE;
        return TRUE;
    default:
        return FALSE;
    }
}

// Opens a file in the library directory: the last component is never followed, and a missing
// file is created exclusively, so that a link or file planted there cannot redirect the write.
void* pvOpenGuarded(const char* pacPath, const char* pacMode)
{
    OPEN_FLAGS_STRUCT sFlags = {};
    if (!bFlagsOfMode(pacMode, &sFlags))
    {
        errno = EINVAL;
        return nullptr;
    }
    // Each round first tries an exclusive creation and then an open of the existing file. Only a
    // file that keeps appearing and vanishing uses up the rounds; the caller then gets null with
    // errno from the last open.
    int iFd = -1;
    for (int iAttempt = 0; iFd < 0 && iAttempt < kiGuardedOpenAttempts; ++iAttempt)
    {
        // A read mode skips the creation, so it makes a single open attempt and a missing file is
        // simply a failure.
        if (sFlags.bCreates)
        {
            // A new file: create it ourselves, exclusively.
            const int iCreateFlags =
                (sFlags.iExisting & ~O_TRUNC) | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
            iFd = OS_SYS(open)(pacPath, iCreateFlags, ktCreateMode);
            // Success ends the loop, and so does a failure that another round would not cure, such
            // as a missing parent directory or a lack of permission. Only EEXIST goes on to the
            // second open. O_EXCL also gives EEXIST for a symbolic link, even a dangling one, so
            // the link is not written through.
            if (iFd >= 0 || errno != EEXIST)
            {
                break;
            }
        }
        // An existing file: open it only when it is no symbolic link.
        iFd = OS_SYS(open)(pacPath, sFlags.iExisting | O_NOFOLLOW | O_CLOEXEC, 0);
        // A symbolic link fails here with ELOOP, which ends the loop. Only ENOENT in a creating
        // mode is worth another round.
        if (iFd >= 0 || !sFlags.bCreates || errno != ENOENT)
        {
            break;
        }
        // It vanished between the two opens: try creating it again.
    }
    if (iFd < 0)
    {
        return nullptr;
    }
    // On success the stream owns the descriptor, and fclose closes both. On failure the descriptor
    // still belongs to this function and would leak if it were not closed here.
    FILE* psFile = OS_SYS(fdopen)(iFd, pacMode);
    if (psFile == nullptr)
    {
        // close may overwrite errno, so the cause of the fdopen failure is kept across it.
        const int iError = errno;
        OS_SYS(close)(iFd);
        errno = iError;
    }
    return psFile;
}

} // namespace

// The library-directory flag selects the guarded open; other paths go to plain fopen, which
// follows symbolic links. A null argument gives null without setting errno, so errno tells nothing
// in that case.
void* OS_pvFileOpen(const char* pacPath, const char* pacMode, uint32_t un32Flags)
{
    if (pacPath == nullptr || pacMode == nullptr)
    {
        return nullptr;
    }
    void* pvFile = nullptr;
    if ((un32Flags & OSAL_FILE_OPEN_FLAG_LIBRARY_DIR) != 0)
    {
        pvFile = pvOpenGuarded(pacPath, pacMode);
    }
    else
    {
        pvFile = OS_SYS(fopen)(pacPath, pacMode);
    }
    return pvFile;
}

// ---------------------------------------------------------------------------------------------
// Stream operations
// ---------------------------------------------------------------------------------------------

int OS_iFileClose(void* pvStream)
{
    // EOF is also what fclose returns on failure, so a caller needs only one test. After a close
    // the stream pointer is invalid, even when fclose reported an error.
    if (pvStream == nullptr)
    {
        return EOF;
    }
    return OS_SYS(fclose)(psStream(pvStream));
}

// Returns whole items, not bytes. Zero can mean a null argument, the end of the file or an error;
// OS_iFileEof and OS_iFileError tell the last two apart.
size_t OS_tFileRead(void* pvBuffer, size_t tSize, size_t tCount, void* pvStream)
{
    if (pvStream == nullptr || pvBuffer == nullptr)
    {
        return 0;
    }
    return OS_SYS(fread)(pvBuffer, tSize, tCount, psStream(pvStream));
}

// Returns whole items accepted by the stream. They may still sit in its buffer, so a full disk can
// show up only at a later flush or close.
size_t OS_tFileWrite(const void* pvData, size_t tSize, size_t tCount, void* pvStream)
{
    if (pvStream == nullptr || pvData == nullptr)
    {
        return 0;
    }
    return OS_SYS(fwrite)(pvData, tSize, tCount, psStream(pvStream));
}

int32_t OS_n32FileTell(void* pvStream)
{
    if (pvStream == nullptr)
    {
        return -1;
    }
    const long lPosition = OS_SYS(ftell)(psStream(pvStream));
    // The interface carries positions in 32 bits. A position of 2147483648 would turn negative in
    // the cast, so it is reported as a failure instead.
    if (lPosition < 0 || lPosition > INT32_MAX)
    {
        return -1;
    }
    return static_cast<int32_t>(lPosition);
}

// Ordinary files have no control requests, so each one is refused and the argument list is left
// unread.
int32_t OS_n32FileControl(void* /*pvStream*/, int32_t /*n32Request*/, va_list* /*ptArgs*/)
{
    return -1;
}

// The 32-bit offset limits one seek to about 2 GiB in either direction. A successful seek also
// clears the end-of-file indicator.
int OS_iFileSeek(void* pvStream, int32_t n32Offset, int iOrigin)
{
    if (pvStream == nullptr)
    {
        return -1;
    }
    return OS_SYS(fseek)(psStream(pvStream), n32Offset, iOrigin);
}

// remove also deletes an empty directory, and for a symbolic link it deletes the link and not its
// target.
int OS_iFileRemove(const char* pacPath)
{
    if (pacPath == nullptr)
    {
        return -1;
    }
    return OS_SYS(remove)(pacPath);
}

// An existing file at the new path is replaced in one step, so readers see either the old or the
// new content. Renaming across file systems fails, as no copy is made.
int OS_iFileRename(const char* pacOldPath, const char* pacNewPath)
{
    if (pacOldPath == nullptr || pacNewPath == nullptr)
    {
        return -1;
    }
    return OS_SYS(rename)(pacOldPath, pacNewPath);
}

int OS_iFileFlush(void* pvStream)
{
    return OS_SYS(fflush)(psStream(pvStream));
}

// The -1 for a null stream is nonzero, so a caller testing for "not zero" takes it as an error.
int OS_iFileError(void* pvStream)
{
    if (pvStream == nullptr)
    {
        return -1;
    }
    return OS_SYS(ferror)(psStream(pvStream));
}

// A null stream gives a nonzero result and so reads as being at the end, which stops a loop that
// reads until the end. For a real stream the indicator is set only after a read has hit the end.
int OS_iFileEof(void* pvStream)
{
    if (pvStream == nullptr)
    {
        return -1;
    }
    return OS_SYS(feof)(psStream(pvStream));
}

void OS_vFileClearErr(void* pvStream)
{
    if (pvStream != nullptr)
    {
        OS_SYS(clearerr)(psStream(pvStream));
    }
}

// Operations of ordinary files. The pointer that pvOpen returns is the one the stream operations
// expect back. The designated initializers must stay in the order of the structure's members.
const OSAL_FILE_OPERATIONS_STRUCT OS_sFileOperations = {
    .pvOpen = OS_pvFileOpen,
    .iClose = OS_iFileClose,
    .tRead = OS_tFileRead,
    .tWrite = OS_tFileWrite,
    .n32Tell = OS_n32FileTell,
    .n32Control = OS_n32FileControl,
    .iSeek = OS_iFileSeek,
    .iRemove = OS_iFileRemove,
    .iRename = OS_iFileRename,
    .iFlush = OS_iFileFlush,
    .iError = OS_iFileError,
    .iEof = OS_iFileEof,
    .vClearErr = OS_vFileClearErr,
};

// ---------------------------------------------------------------------------------------------
// Console
// ---------------------------------------------------------------------------------------------

namespace
{

// The console is not opened by path: the operations below ignore their native argument, and writes
// go straight to the standard error descriptor.
void* pvConsoleOpen(const char* /*pacPath*/, const char* /*pacMode*/, uint32_t /*un32Flags*/)
{
    return nullptr;
}

int iConsoleClose(void* /*pvNative*/)
{
    // The standard streams live as long as the process.
    return -1;
}

// Console input is not offered; zero items looks to the caller like the end of a file.
size_t tConsoleRead(void* /*pvBuffer*/, size_t /*tSize*/, size_t /*tCount*/, void* /*pvNative*/)
{
    return 0;
}

// Follows the fwrite contract on an unbuffered descriptor: the result counts whole items. With 3
// items of 4 bytes, if writing stops after 10 bytes, 10 / 4 gives 2.
size_t tConsoleWrite(const void* pvData, size_t tSize, size_t tCount, void* /*pvNative*/)
{
    // The zero test on tSize must come before the division. The division then refuses a product
    // that would wrap around and make the loop write too little.
    if (pvData == nullptr || tSize == 0 || tCount == 0 || tCount > SIZE_MAX / tSize)
    {
        return 0;
    }
    const size_t tTotal = tSize * tCount;
    const char* pacData = static_cast<const char*>(pvData);
    size_t tDone = 0;
    // write may take only part of the data, so the loop goes on from the first byte not yet
    // written.
    while (tDone < tTotal)
    {
        const ssize_t tMoved = OS_SYS(write)(STDERR_FILENO, pacData + tDone, tTotal - tDone);
        // A signal that arrives before any byte has moved is no failure; the same piece is tried
        // again.
        if (tMoved < 0 && errno == EINTR)
        {
            continue;
        }
        // Stopping on zero as well as on an error keeps the loop from spinning when nothing moves.
        if (tMoved <= 0)
        {
            break;
        }
        tDone += static_cast<size_t>(tMoved);
    }
    return tDone / tSize;
}

int32_t n32ConsoleTell(void* /*pvNative*/)
{
    return -1;
}

int32_t n32ConsoleControl(void* /*pvNative*/, int32_t /*n32Request*/, va_list* /*ptArgs*/)
{
    return -1;
}

int iConsoleSeek(void* /*pvNative*/, int32_t /*n32Offset*/, int /*iOrigin*/)
{
    return -1;
}

int iConsoleFlush(void* /*pvNative*/)
{
    // Console writes are not buffered.
    return 0;
}

// Serves as both the error and the end-of-file indicator. As it stays 0, a failed console write
// shows only in the item count that tConsoleWrite returns.
int iConsoleIndicator(void* /*pvNative*/)
{
    return 0;
}

void vConsoleClear(void* /*pvNative*/) {}

} // namespace

// Remove and rename are null because no path names the console, so these two slots must be tested
// before they are called.
const OSAL_FILE_OPERATIONS_STRUCT OS_sConsoleOperations = {
    .pvOpen = pvConsoleOpen,
    .iClose = iConsoleClose,
    .tRead = tConsoleRead,
    .tWrite = tConsoleWrite,
    .n32Tell = n32ConsoleTell,
    .n32Control = n32ConsoleControl,
    .iSeek = iConsoleSeek,
    .iRemove = nullptr,
    .iRename = nullptr,
    .iFlush = iConsoleFlush,
    .iError = iConsoleIndicator,
    .iEof = iConsoleIndicator,
    .vClearErr = vConsoleClear,
};

// ---------------------------------------------------------------------------------------------
// File-system reports
// ---------------------------------------------------------------------------------------------

namespace
{

// A file-system type of statfs and the name the report gives it.
struct FS_TYPE_NAME_STRUCT
{
    unsigned long ulMagic; // statfs f_type
    const char* pacName;   // the report's f_basetype
};

// A type without an entry is reported as "unknown". The ext generations share one magic number, so
// an ext4 volume is reported as "ext2".
constexpr FS_TYPE_NAME_STRUCT kasFsTypeNames[] = {
    {0xEF53UL, "ext2"},      {0x01021994UL, "tmpfs"},    {0x794C7630UL, "overlay"}, {0x9123683EUL, "btrfs"},
    {0x58465342UL, "xfs"},   {0x6969UL, "nfs"},          {0x9FA0UL, "proc"},        {0x62656572UL, "sysfs"},
    {0x4D44UL, "msdos"},     {0x2011BAB0UL, "exfat"},    {0x65735546UL, "fuse"},    {0x1373UL, "devfs"},
    {0x858458F6UL, "ramfs"}, {0x73717368UL, "squashfs"},
};

// A statvfs flag and the name the report gives it ("" where this host has no such flag).
struct FS_FLAG_NAME_STRUCT
{
    unsigned long ulFlag; // bit of f_flag (0: never set on this host)
    const char* pacName;  // printed when the bit is set
};

// The order is the print order, and OS_bFileSystemPrintInfo addresses the entries by index 0 to 5.
// A new entry also needs another placeholder and argument there. Each name but the last brings its
// own separator.
constexpr FS_FLAG_NAME_STRUCT kasFsFlagNames[] = {
    {ST_NOATIME, "ST_NOATIME|"}, {0UL, "ST_OFF32|"},        {0UL, "ST_NOCREAT|"},
    {ST_NOSUID, "ST_NOSUID|"},   {ST_NOEXEC, "ST_NOEXEC|"}, {ST_RDONLY, "ST_RDONLY"},
};

// Has no failure result: if statfs fails the name is "unknown", so the rest of the report is still
// printed.
const char* pacFsTypeName(const char* pacPath)
{
    struct statfs sFs = {};
    if (OS_SYS(statfs)(pacPath, &sFs) != 0)
    {
        return "unknown";
    }
    for (const FS_TYPE_NAME_STRUCT& sType : kasFsTypeNames)
    {
        // f_type can be a signed type. Where long has 32 bits, a magic with the top bit set, such
        // as 0x9123683E, would be negative; the cast makes both sides unsigned.
        if (static_cast<unsigned long>(sFs.f_type) == sType.ulMagic)
        {
            return sType.pacName;
        }
    }
    return "unknown";
}

// The index is not checked and must be below the table's size. An empty string stands for a flag
// that is clear or that this host lacks, so the caller can print each result unconditionally.
const char* pacFlagName(unsigned long ulFlags, size_t tIndex)
{
    const FS_FLAG_NAME_STRUCT& sFlag = kasFsFlagNames[tIndex];
    return (sFlag.ulFlag != 0 && (ulFlags & sFlag.ulFlag) != 0) ? sFlag.pacName : "";
}

} // namespace

// The host's file system is already running, so there is nothing to start.
BOOLEAN OS_bFileSystemStart(void)
{
    return TRUE;
}

// sync covers the whole host, not only this library's files, and returns nothing, so no failure
// can be passed on. Data still in stdio buffers is not included; it needs a flush first.
BOOLEAN OS_bFileSystemSync(void)
{
    OS_SYS(sync)();
    return TRUE;
}

void OS_vFileSystemPrintVolumes(OSAL_FILE_OBJECT hFile)
{
    OSAL_iPrintf(hFile, "This API is currently not supported.\n");
}

// The figures are fetched before the first line is printed, so a path that cannot be queried
// leaves the output file untouched.
BOOLEAN OS_bFileSystemPrintInfo(OSAL_FILE_OBJECT hFile, const char* pacPath)
{
    if (hFile == nullptr || pacPath == nullptr)
    {
        return FALSE;
    }
    struct statvfs sVfs = {};
    if (OS_SYS(statvfs)(pacPath, &sVfs) != 0)
    {
        OS_REPORT_ERROR("statvfs", errno);
        return FALSE;
    }
    using FIGURE = unsigned long long; // the figures are printed in full, whatever their host width
    OSAL_iPrintf(hFile, "\nFile system information for '%s'\n", pacPath);
    OSAL_iPrintf(hFile, "f_bsize = %llu\n", FIGURE(sVfs.f_bsize));
    OSAL_iPrintf(hFile, "f_frsize = %llu\n", FIGURE(sVfs.f_frsize));
    OSAL_iPrintf(hFile, "f_blocks = %llu\n", FIGURE(sVfs.f_blocks));
    OSAL_iPrintf(hFile, "f_bfree = %llu\n", FIGURE(sVfs.f_bfree));
    OSAL_iPrintf(hFile, "f_bavail = %llu\n", FIGURE(sVfs.f_bavail));
    OSAL_iPrintf(hFile, "f_files = %llu\n", FIGURE(sVfs.f_files));
    OSAL_iPrintf(hFile, "f_ffree = %llu\n", FIGURE(sVfs.f_ffree));
    OSAL_iPrintf(hFile, "f_favail = %llu\n", FIGURE(sVfs.f_favail));
    OSAL_iPrintf(hFile, "f_fsid = %llu\n", FIGURE(sVfs.f_fsid));
    const unsigned long ulFlags = sVfs.f_flag;
    // Each flag has its own placeholder, filled with a name or an empty string. A volume mounted
    // read-only and without set-user-ID shows "ST_NOSUID|ST_RDONLY" in the parentheses.
    OSAL_iPrintf(hFile, "f_flag = %#0x (%s%s%s%s%s%s)\n", static_cast<unsigned>(ulFlags),
                 pacFlagName(ulFlags, 0), pacFlagName(ulFlags, 1), pacFlagName(ulFlags, 2),
                 pacFlagName(ulFlags, 3), pacFlagName(ulFlags, 4), pacFlagName(ulFlags, 5));
    OSAL_iPrintf(hFile, "f_namemax = %llu\n", FIGURE(sVfs.f_namemax));
    OSAL_iPrintf(hFile, "f_basetype = %s\n", pacFsTypeName(pacPath));
    // Block counts are in units of the fragment size.
    OSAL_iPrintf(hFile, "%llu bytes total.\n", FIGURE(sVfs.f_blocks) * FIGURE(sVfs.f_frsize));
    // f_bavail leaves out blocks reserved for privileged processes, so it can be smaller than
    // f_bfree. With 1000 available blocks and a fragment size of 4096 the line shows 4096000
    // bytes.
    OSAL_iPrintf(hFile, "%llu bytes available.\n", FIGURE(sVfs.f_bavail) * FIGURE(sVfs.f_frsize));
    return TRUE;
}

// Prints the names in the order the directory yields them, unsorted and with the "." and ".."
// entries. A directory that cannot be opened gives FALSE without an error report.
BOOLEAN OS_bFileSystemPrintDirectory(OSAL_FILE_OBJECT hFile, const char* pacPath)
{
    if (hFile == nullptr || pacPath == nullptr)
    {
        return FALSE;
    }
    DIR* psDir = OS_SYS(opendir)(pacPath);
    if (psDir == nullptr)
    {
        return FALSE;
    }
    for (struct dirent* psEntry = OS_SYS(readdir)(psDir); psEntry != nullptr;
         psEntry = OS_SYS(readdir)(psDir))
    {
        OSAL_iPrintf(hFile, "%s\n", psEntry->d_name);
    }
    OS_SYS(closedir)(psDir);
    return TRUE;
}

// ---------------------------------------------------------------------------------------------
// Directories
// ---------------------------------------------------------------------------------------------

namespace
{

// Permissions of a directory the library makes (before the umask).
constexpr mode_t ktDirectoryMode = 0777;

} // namespace

// Makes one level only, so the parent must exist. A directory that is already there counts as a
// failure and is reported. With a umask of 022 the new directory gets 0755.
BOOLEAN OS_bFileSystemMakeDir(const char* pacPath)
{
    if (pacPath == nullptr)
    {
        return FALSE;
    }
    if (OS_SYS(mkdir)(pacPath, ktDirectoryMode) != 0)
    {
        OS_REPORT_ERROR("mkdir", errno);
        return FALSE;
    }
    return TRUE;
}

BOOLEAN OS_bFileSystemRemoveDir(const char* pacPath)
{
    if (pacPath == nullptr)
    {
        return FALSE;
    }
    if (OS_SYS(rmdir)(pacPath) != 0)
    {
        // A directory that is already gone is not reported, though the result is still FALSE.
        // Other causes are, such as a directory that is not empty.
        if (errno != ENOENT)
        {
            OS_REPORT_ERROR("rmdir", errno);
        }
        return FALSE;
    }
    return TRUE;
}

// Adds a separately allocated copy of each accepted name to the list. The names are bare, without
// the path. On a failure part-way the items added so far stay in the list, so the caller must
// release them in that case too.
OSAL_RETURN_CODE_ENUM OS_eFileSystemGetDirItems(OSAL_LL_OBJECT hList, const char* pacPath,
                                                OSAL_FS_DIR_ITEM_FILTER bFilter, void* pvFilterArg)
{
    if (hList == nullptr || pacPath == nullptr)
    {
        return OSAL_ERROR_INVALID_INPUT;
    }
    DIR* psDir = OS_SYS(opendir)(pacPath);
    if (psDir == nullptr)
    {
        if (errno != ENOENT)
        {
            OS_REPORT_ERROR("opendir", errno);
        }
        return OSAL_ERROR_UNKNOWN;
    }
    // This result survives only if no entry passes the filter, which separates an empty outcome
    // from success.
    OSAL_RETURN_CODE_ENUM eResult = OSAL_NO_OBJECTS;
    for (struct dirent* psEntry = OS_SYS(readdir)(psDir); psEntry != nullptr;
         psEntry = OS_SYS(readdir)(psDir))
    {
        // The filter sees "." and ".." as well; without a filter they are added like the other
        // names.
        if (bFilter != nullptr && !bFilter(psEntry->d_name, pvFilterArg))
        {
            continue;
        }
        // The entry belongs to the directory stream and may be overwritten by the next readdir, so
        // the name must be copied. The extra byte holds the terminator: "abc" takes 4 bytes.
        const size_t tLength = strnlen(psEntry->d_name, sizeof(psEntry->d_name));
        char* pacItem = static_cast<char*>(OSAL_pvCoreAllocate("FS:DirItem", tLength + 1, FALSE));
        if (pacItem == nullptr)
        {
            eResult = OSAL_ERROR_OUT_OF_MEMORY;
            break;
        }
        memcpy(pacItem, psEntry->d_name, tLength);
        pacItem[tLength] = '\0';
        const OSAL_RETURN_CODE_ENUM eAdd = OSAL_eLinkedListAdd(hList, nullptr, pacItem);
        if (eAdd != OSAL_SUCCESS)
        {
            // The list did not take the copy, so it is freed here or it would leak.
            OSAL_vCoreFree(pacItem);
            eResult = eAdd;
            break;
        }
        eResult = OSAL_SUCCESS;
    }
    // Both failure paths leave the loop with break rather than return, so the directory is closed
    // on them too.
    OS_SYS(closedir)(psDir);
    return eResult;
}

// ---------------------------------------------------------------------------------------------
// Open files
// ---------------------------------------------------------------------------------------------

BOOLEAN OS_bFileSystemTruncateFile(void* pvStream, size_t tLength)
{
    if (pvStream == nullptr)
    {
        return FALSE;
    }
    // Keeps the length within what the 32-bit tell and seek operations can address.
    if (tLength > static_cast<size_t>(INT32_MAX))
    {
        return FALSE;
    }
    // Buffered bytes would otherwise land behind the new end after the cut.
    if (OS_SYS(fflush)(psStream(pvStream)) != 0)
    {
        OS_REPORT_ERROR("fflush", errno);
        return FALSE;
    }
    const int iFd = OS_SYS(fileno)(psStream(pvStream));
    if (iFd < 0)
    {
        OS_REPORT_ERROR("fileno", errno);
        return FALSE;
    }
    // A length beyond the present end extends the file: 100 on a 40-byte file adds 60 zero bytes.
    // The stream position does not move, so it may lie behind the new end afterwards.
    if (OS_SYS(ftruncate)(iFd, static_cast<off_t>(tLength)) != 0)
    {
        OS_REPORT_ERROR("ftruncate", errno);
        return FALSE;
    }
    // TRUE promises that the new length has been handed to the storage device. If this step fails,
    // the file has already been cut, so FALSE does not mean it is unchanged.
    if (OS_SYS(fsync)(iFd) != 0)
    {
        OS_REPORT_ERROR("fsync", errno);
        return FALSE;
    }
    return TRUE;
}

BOOLEAN OS_bFileSystemGetFileSize(void* pvStream, size_t* ptSize)
{
    if (pvStream == nullptr || ptSize == nullptr)
    {
        return FALSE;
    }
    // Writes still in the stream's buffer belong to the size.
    if (OS_SYS(fflush)(psStream(pvStream)) != 0)
    {
        OS_REPORT_ERROR("fflush", errno);
        return FALSE;
    }
    // Asking the descriptor leaves the stream position alone, which seeking to the end would not.
    // On failure the output size is not written.
    const int iFd = OS_SYS(fileno)(psStream(pvStream));
    struct stat sStat = {};
    if (iFd < 0 || OS_SYS(fstat)(iFd, &sStat) != 0)
    {
        OS_REPORT_ERROR("fstat", errno);
        return FALSE;
    }
    *ptSize = static_cast<size_t>(sStat.st_size);
    return TRUE;
}

// ---------------------------------------------------------------------------------------------
// Attributes
// ---------------------------------------------------------------------------------------------

uint8_t OS_un8FileSystemAttributesFromMode(const char* pacPath, uint32_t un32Mode, BOOLEAN bSymbolicLink)
{
    uint8_t un8Attributes = 0;
    // Only the owner's permission bits count; access through the group or others does not show in
    // the attributes.
    if ((un32Mode & S_IRUSR) != 0)
    {
        un8Attributes |= OSAL_FILE_ATTR_READ;
    }
    if ((un32Mode & S_IWUSR) != 0)
    {
        un8Attributes |= OSAL_FILE_ATTR_WRITE;
    }
    // Only the last component decides about hidden: "/a/.cfg" is hidden, "/.a/cfg" is not. The
    // test of the second character keeps a plain "." from counting as hidden.
    const char* pacName = strrchr(pacPath, '/');
    pacName = (pacName == nullptr) ? pacPath : pacName + 1;
    if (pacName[0] == '.' && pacName[1] != '\0')
    {
        un8Attributes |= OSAL_FILE_ATTR_HIDDEN;
    }
    const mode_t tMode = static_cast<mode_t>(un32Mode);
    // The link state comes in separately because a mode obtained with stat describes the target,
    // and S_ISLNK cannot be true for it.
    if (bSymbolicLink || S_ISCHR(tMode) || S_ISBLK(tMode) || S_ISFIFO(tMode) || S_ISSOCK(tMode) ||
        S_ISLNK(tMode))
    {
        un8Attributes |= OSAL_FILE_ATTR_SPECIAL;
    }
    // Independent of the test above, so a symbolic link to a directory carries both the special
    // and the directory attribute.
    if (S_ISDIR(tMode))
    {
        un8Attributes |= OSAL_FILE_ATTR_DIRECTORY;
    }
    return un8Attributes;
}

// stat follows links, so a dangling link gives FALSE as a missing file does. With a null output
// the call is a plain existence test, and failures are not reported.
BOOLEAN OS_bFileSystemGetFileAttributes(const char* pacPath, uint8_t* pun8Attributes)
{
    if (pacPath == nullptr)
    {
        return FALSE;
    }
    struct stat sStat = {};
    if (OS_SYS(stat)(pacPath, &sStat) != 0)
    {
        return FALSE;
    }
    if (pun8Attributes != nullptr)
    {
        struct stat sLink = {};
        // The second query looks at the path itself, not at its target. If it fails, the path is
        // treated as no link and the call still succeeds.
        const BOOLEAN bLink = OS_SYS(lstat)(pacPath, &sLink) == 0 && S_ISLNK(sLink.st_mode);
        *pun8Attributes = OS_un8FileSystemAttributesFromMode(pacPath, sStat.st_mode, bLink);
    }
    return TRUE;
}

// FALSE also covers a path that cannot be queried, so it does not prove that two different files
// exist.
BOOLEAN OS_bFileSystemSameFile(const char* pacPath1, const char* pacPath2)
{
    if (pacPath1 == nullptr || pacPath2 == nullptr)
    {
        return FALSE;
    }
    struct stat sStat1 = {};
    struct stat sStat2 = {};
    if (OS_SYS(stat)(pacPath1, &sStat1) != 0 || OS_SYS(stat)(pacPath2, &sStat2) != 0)
    {
        return FALSE;
    }
    // Inode numbers are unique only within one device, so both values must match. Hard links, and
    // symbolic links to the same target, compare as equal.
    return sStat1.st_dev == sStat2.st_dev && sStat1.st_ino == sStat2.st_ino;
}

BOOLEAN OS_bFileSystemSetFileAttributes(const char* pacPath, uint8_t un8Attributes)
{
    // Hidden follows from the name and special from the file type, so chmod could set neither. The
    // directory attribute is accepted but has no effect.
    if (pacPath == nullptr || (un8Attributes & (OSAL_FILE_ATTR_HIDDEN | OSAL_FILE_ATTR_SPECIAL)) != 0)
    {
        return FALSE;
    }
    struct stat sStat = {};
    if (OS_SYS(stat)(pacPath, &sStat) != 0)
    {
        OS_REPORT_ERROR("stat", errno);
        return FALSE;
    }
    constexpr mode_t ktReadWriteAll = S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH;
    constexpr mode_t ktReadAll = S_IRUSR | S_IRGRP | S_IROTH;
    // Clears the read and write bits but keeps execute and the set-ID and sticky bits; 07777 drops
    // the file type. For a mode of 0100664 with read and write requested, this leaves 0, read
    // makes it 0444 and write 0644. A 0755 file keeps 0111 and ends at 0755 again.
    mode_t tMode = sStat.st_mode & ~ktReadWriteAll & 07777;
    if ((un8Attributes & OSAL_FILE_ATTR_READ) != 0)
    {
        tMode |= ktReadAll;
    }
    if ((un8Attributes & OSAL_FILE_ATTR_WRITE) != 0)
    {
        // Write access for the owner only: a world-writable library file could be rewritten by
        // anyone on the unit.
        tMode |= S_IWUSR;
    }
    // chmod follows symbolic links, so the target's permissions change, matching the mode that
    // stat read above.
    if (OS_SYS(chmod)(pacPath, tMode) != 0)
    {
        OS_REPORT_ERROR("chmod", errno);
        return FALSE;
    }
    return TRUE;
}
