// File system: the OSAL's checks in front of the port's file-system operations (reached through
// the port's table), the directory listings and the temporary path.
#include "osal/osal_fs.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "osal/os/posix/port/os_port.h"
#include "osal/osal_core.h"
#include "osal/osal_ll.h"

namespace
{

// Attributes a temporary path must have: readable, writable, a directory.
constexpr uint8_t kun8TempPathAttributes =
    OSAL_FILE_ATTR_READ | OSAL_FILE_ATTR_WRITE | OSAL_FILE_ATTR_DIRECTORY;

// Length of a list name ("DirItemsList:%u").
constexpr size_t ktListNameLength = 32;

// Numbers the directory lists; the first is 1.
std::atomic<uint32_t> gun32DirItemsLists{0};

// The native stream of a file record of a plain file, or null (devices, standard streams).
void* pvPlainStream(OSAL_FILE_OBJECT hFile)
{
    // A record counts as a plain file only when its operations table is the port's own
    // OS_sFileOperations, compared by address. The truncate and size operations go through this
    // test because the port takes a native stream from them, and pvNative of another kind of
    // record must not be passed off as one.
    if (hFile == nullptr || hFile->psOps != &OS_sFileOperations)
    {
        return nullptr;
    }
    return hFile->pvNative;
}

// Handed to OSAL_eLinkedListRemoveAll as the release callback, so the data of each listed item has
// to come from the core's allocator.
void vReleaseDirItem(void* pvItem)
{
    OSAL_vCoreFree(pvItem);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Start and stop
// ---------------------------------------------------------------------------------------------

BOOLEAN OSAL_bFileSystemStart(void)
{
    return OSAL_PORT.bFileSystemStart();
}

// The port syncs before the temporary path is cleared, and its result is not looked at: the stop
// gives TRUE either way. The teardown of a failed start calls this too, possibly before
// OSAL_bFileSystemStart has run.
BOOLEAN OSAL_bFileSystemStop(void)
{
    OSAL_PORT.bFileSystemSync();
    OSAL_vCoreSetTempPath(nullptr);
    return TRUE;
}

// ---------------------------------------------------------------------------------------------
// Reports
// ---------------------------------------------------------------------------------------------

void OSAL_vFileSystemPrintVolumes(OSAL_FILE_OBJECT hFile)
{
    if (hFile != nullptr)
    {
        OSAL_PORT.vFileSystemPrintVolumes(hFile);
    }
}

BOOLEAN OSAL_bFileSystemPrintInfo(OSAL_FILE_OBJECT hFile, const char* pacPath)
{
    if (hFile == nullptr || pacPath == nullptr)
    {
        return FALSE;
    }
    return OSAL_PORT.bFileSystemPrintInfo(hFile, pacPath);
}

BOOLEAN OSAL_bFileSystemPrintDirectory(OSAL_FILE_OBJECT hFile, const char* pacPath)
{
    if (hFile == nullptr || pacPath == nullptr)
    {
        return FALSE;
    }
    return OSAL_PORT.bFileSystemPrintDirectory(hFile, pacPath);
}

// ---------------------------------------------------------------------------------------------
// Directories
// ---------------------------------------------------------------------------------------------

BOOLEAN OSAL_bFileSystemMakeDir(const char* pacPath)
{
    if (pacPath == nullptr)
    {
        return FALSE;
    }
    return OSAL_PORT.bFileSystemMakeDir(pacPath);
}

BOOLEAN OSAL_bFileSystemRemoveDir(const char* pacPath)
{
    if (pacPath == nullptr)
    {
        return FALSE;
    }
    return OSAL_PORT.bFileSystemRemoveDir(pacPath);
}

OSAL_RETURN_CODE_ENUM OSAL_eFileSystemGetDirItems(OSAL_LL_OBJECT* phList, const char* pacPath,
                                                  OSAL_FS_DIR_ITEM_FILTER bFilter, void* pvFilterArg)
{
    // An empty path is refused here together with the null pointers, before a list number is used
    // up.
    if (phList == nullptr || pacPath == nullptr || pacPath[0] == '\0')
    {
        return OSAL_ERROR_INVALID_POINTER;
    }
    char acName[ktListNameLength] = {};
    // fetch_add returns the value before the addition, so the first call gets 0 + 1 = 1, and
    // concurrent calls draw different numbers. The longest name, "DirItemsList:4294967295", takes
    // 23 characters and the terminator, which fits the 32 bytes.
    snprintf(acName, sizeof(acName), "DirItemsList:%u",
             static_cast<unsigned>(gun32DirItemsLists.fetch_add(1) + 1));
    OSAL_LL_OBJECT hList = nullptr;
    OSAL_RETURN_CODE_ENUM eResult = OSAL_eLinkedListCreate(&hList, acName, nullptr, OSAL_LL_OPTION_LINEAR);
    if (eResult != OSAL_SUCCESS)
    {
        return eResult;
    }
    // The port fills the local hList, not the caller's variable, so a half-filled list is never
    // visible outside.
    eResult = OSAL_PORT.eFileSystemGetDirItems(hList, pacPath, bFilter, pvFilterArg);
    if (eResult != OSAL_SUCCESS)
    {
        // OSAL_NO_OBJECTS takes this path as well, so a listing without items leaves the caller
        // nothing to release. The port's code is returned, not that of the release.
        OSAL_eFileSystemReleaseDirItems(hList);
        return eResult;
    }
    *phList = hList;
    return OSAL_SUCCESS;
}

OSAL_RETURN_CODE_ENUM OSAL_eFileSystemReleaseDirItems(OSAL_LL_OBJECT hList)
{
    // Items go before the list, since deleting the list alone would lose the only references to
    // their data. If the removal fails, the list is not deleted and the caller gets the removal's
    // code.
    const OSAL_RETURN_CODE_ENUM eResult = OSAL_eLinkedListRemoveAll(hList, vReleaseDirItem);
    if (eResult != OSAL_SUCCESS)
    {
        return eResult;
    }
    return OSAL_eLinkedListDelete(hList);
}

// ---------------------------------------------------------------------------------------------
// Open files
// ---------------------------------------------------------------------------------------------

BOOLEAN OSAL_bFileSystemTruncateFile(OSAL_FILE_OBJECT hFile, size_t tLength)
{
    void* pvStream = pvPlainStream(hFile);
    if (pvStream == nullptr)
    {
        return FALSE;
    }
    return OSAL_PORT.bFileSystemTruncateFile(pvStream, tLength);
}

BOOLEAN OSAL_bFileSystemGetFileSize(OSAL_FILE_OBJECT hFile, size_t* ptSize)
{
    void* pvStream = pvPlainStream(hFile);
    // A null stream stands for a null file, a device or a standard stream, so one test covers them
    // all.
    if (pvStream == nullptr || ptSize == nullptr)
    {
        return FALSE;
    }
    return OSAL_PORT.bFileSystemGetFileSize(pvStream, ptSize);
}

// ---------------------------------------------------------------------------------------------
// Attributes
// ---------------------------------------------------------------------------------------------

BOOLEAN OSAL_bFileSystemGetFileAttributes(const char* pacPath, uint8_t* pun8Attributes)
{
    if (pacPath == nullptr)
    {
        return FALSE;
    }
    return OSAL_PORT.bFileSystemGetFileAttributes(pacPath, pun8Attributes);
}

BOOLEAN OSAL_bFileSystemSetFileAttributes(const char* pacPath, uint8_t un8Attributes)
{
    if (pacPath == nullptr)
    {
        return FALSE;
    }
    return OSAL_PORT.bFileSystemSetFileAttributes(pacPath, un8Attributes);
}

// ---------------------------------------------------------------------------------------------
// Temporary path
// ---------------------------------------------------------------------------------------------

BOOLEAN OSAL_bFileSystemSetTempPath(const char* pacPath)
{
    if (pacPath == nullptr)
    {
        OSAL_vCoreSetTempPath(nullptr);
        return TRUE;
    }
    // All three bits are required: 0x01 | 0x02 | 0x20 = 0x23. A read-only directory (0x21) is
    // refused, while a hidden one (0x27) passes because the mask drops the extra bit. A refused
    // path leaves the earlier temporary path in force.
    uint8_t un8Attributes = 0;
    if (!OSAL_bFileSystemGetFileAttributes(pacPath, &un8Attributes) ||
        (un8Attributes & kun8TempPathAttributes) != kun8TempPathAttributes)
    {
        return FALSE;
    }
    OSAL_vCoreSetTempPath(pacPath);
    // The core keeps a copy; without memory for it no path is set.
    BOOLEAN bSet = FALSE;
    // OSAL_vCoreSetTempPath returns nothing, so success is found by reading the path back, under
    // the core lock like the other read of it.
    if (OSAL_eCoreLock() == OSAL_SUCCESS)
    {
        bSet = OSAL_pacCoreGetTempPath() != nullptr;
        OSAL_eCoreUnlock();
    }
    return bSet;
}

size_t OSAL_tFileSystemGetTempPath(size_t tSize, char* pacBuffer)
{
    // The lock is held until the copy is done, because the pointer refers to the core's own text,
    // which another thread may replace. Without the lock the result is 0 and the buffer is not
    // touched.
    if (OSAL_eCoreLock() != OSAL_SUCCESS)
    {
        return 0;
    }
    const char* pacTemp = OSAL_pacCoreGetTempPath();
    const size_t tLength = (pacTemp == nullptr) ? 0 : strlen(pacTemp);
    if (pacBuffer != nullptr && tSize > 0)
    {
        // With tSize 8 and the path "/var/osal" (9 characters), 7 are copied, the terminator goes
        // to index 7 and 9 is returned. A caller sees the cut by a result of tSize or more. The
        // test for tSize > 0 keeps tSize - 1 from wrapping round.
        const size_t tCopy = (tLength < tSize - 1) ? tLength : tSize - 1;
        // Keeps memcpy away from a null pacTemp when no path is set; the buffer then becomes an
        // empty text.
        if (tCopy > 0)
        {
            memcpy(pacBuffer, pacTemp, tCopy);
        }
        pacBuffer[tCopy] = '\0';
    }
    OSAL_eCoreUnlock();
    return tLength;
}
