// The art service's image files: each is written whole under a temporary name beside it, flushed
// to disk and renamed over the old file, so that a decoder reading an image, or a power cut,
// never meets half a file. The files are opened by the OSAL, which never follows a link and
// creates new files exclusively.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

#include "dataservices/art/art_private.h"
#include "osal/osal_buffer.h"
#include "osal/osal_file.h"
#include "osal/osal_fs.h"
#include "osal/osal_mem.h"

namespace
{

constexpr char kTemporarySuffix[] = ".part";        // an image still being written
constexpr char kBufferName[] = "Art Service:Image"; // the bytes of an image on their way to disk
constexpr mode_t kDirectoryMode = 0700;             // the album directory is the library's own

// Writes, flushes and syncs one open file; TRUE when every byte reached the disk.
bool bWriteAndSync(OSAL_FILE_OBJECT hFile, const uint8_t* pun8Bytes, size_t tBytes)
{
    if (tBytes != 0 && OSAL_tFwrite(pun8Bytes, 1, tBytes, hFile) != tBytes)
    {
        return false;
    }
    // The OSAL's durable flush is its truncation, which ends in fsync: cutting the file at the
    // length just written changes nothing else.
    return OSAL_iFflush(hFile) == 0 && OSAL_bFileSystemTruncateFile(hFile, tBytes) == TRUE;
}

} // namespace

BOOLEAN ART_SERVICE_bWriteFile(const char* pacPath, const uint8_t* pun8Bytes, size_t tBytes)
{
    if (pacPath == nullptr || (pun8Bytes == nullptr && tBytes != 0))
    {
        return FALSE;
    }
    const size_t tLength = std::strlen(pacPath) + sizeof(kTemporarySuffix);
    char* pacTemporary = static_cast<char*>(OSAL_pvMemoryAllocate(kBufferName, tLength, FALSE));
    if (pacTemporary == nullptr)
    {
        return FALSE;
    }
    (void)std::snprintf(pacTemporary, tLength, "%s%s", pacPath, kTemporarySuffix);
    // A write cut short earlier leaves its temporary file: start from nothing.
    (void)OSAL_iRemove(pacTemporary);
    bool bOk = false;
    OSAL_FILE_OBJECT hFile = OSAL_hFopen(pacTemporary, "wb");
    if (hFile != nullptr)
    {
        bOk = bWriteAndSync(hFile, pun8Bytes, tBytes);
        bOk = OSAL_iFclose(hFile) == 0 && bOk;
        bOk = bOk && OSAL_iRename(pacTemporary, pacPath) == 0;
        if (!bOk)
        {
            (void)OSAL_iRemove(pacTemporary);
        }
    }
    OSAL_vMemoryFree(pacTemporary);
    return bOk ? TRUE : FALSE;
}

BOOLEAN ART_SERVICE_bWriteBufferFile(const char* pacPath, OSAL_BUFFER_OBJECT hBuffer, size_t tBytes)
{
    if (hBuffer == nullptr || OSAL_tBufferGetSize(hBuffer) < tBytes)
    {
        return FALSE;
    }
    uint8_t* pun8Bytes = nullptr;
    if (tBytes != 0)
    {
        pun8Bytes = static_cast<uint8_t*>(OSAL_pvMemoryAllocate(kBufferName, tBytes, FALSE));
        if (pun8Bytes == nullptr || OSAL_tBufferPeek(hBuffer, pun8Bytes, tBytes, 0) != tBytes)
        {
            if (pun8Bytes != nullptr)
            {
                OSAL_vMemoryFree(pun8Bytes);
            }
            return FALSE;
        }
    }
    const BOOLEAN bOk = ART_SERVICE_bWriteFile(pacPath, pun8Bytes, tBytes);
    if (pun8Bytes != nullptr)
    {
        OSAL_vMemoryFree(pun8Bytes);
    }
    return bOk;
}

BOOLEAN ART_SERVICE_bOwnDirectory(const char* pacPath)
{
    if (pacPath == nullptr)
    {
        return FALSE;
    }
    // Only a directory of this user, never a link someone else planted, takes the images.
    struct stat sStat = {};
    const bool bOwn = (::mkdir(pacPath, kDirectoryMode) == 0 || errno == EEXIST) &&
                      ::lstat(pacPath, &sStat) == 0 && S_ISDIR(sStat.st_mode) && sStat.st_uid == ::getuid();
    return bOwn ? TRUE : FALSE;
}

namespace
{

// TRUE for "A%04uV%03u.jpg" and for such a name with the temporary suffix.
BOOLEAN bAlbumFileName(const char* pacName, void*)
{
    static constexpr char kPattern[] = "A####V###.jpg"; // '#' stands for a digit
    const size_t tPattern = sizeof(kPattern) - 1;
    const size_t tLength = std::strlen(pacName);
    if (tLength != tPattern && tLength != tPattern + sizeof(kTemporarySuffix) - 1)
    {
        return FALSE;
    }
    for (size_t i = 0; i < tPattern; ++i)
    {
        const bool bMatch =
            kPattern[i] == '#' ? (pacName[i] >= '0' && pacName[i] <= '9') : pacName[i] == kPattern[i];
        if (!bMatch)
        {
            return FALSE;
        }
    }
    return (tLength == tPattern || std::strcmp(pacName + tPattern, kTemporarySuffix) == 0) ? TRUE : FALSE;
}

// What the removal walk needs.
typedef struct
{
    const char* pacDirectory; // the directory, ending in '/'
} EMPTY_STRUCT;

BOOLEAN bRemoveItem(void* pvData, void* pvArg)
{
    const char* pacName = static_cast<const char*>(pvData);
    const EMPTY_STRUCT* psEmpty = static_cast<const EMPTY_STRUCT*>(pvArg);
    char acPath[512];
    const int iLength = std::snprintf(acPath, sizeof(acPath), "%s%s", psEmpty->pacDirectory, pacName);
    if (iLength > 0 && static_cast<size_t>(iLength) < sizeof(acPath))
    {
        (void)OSAL_iRemove(acPath);
    }
    return TRUE;
}

} // namespace

void ART_SERVICE_vEmptyAlbumDirectory(const char* pacPath)
{
    OSAL_LL_OBJECT hItems = nullptr;
    if (pacPath == nullptr ||
        OSAL_eFileSystemGetDirItems(&hItems, pacPath, bAlbumFileName, nullptr) != OSAL_SUCCESS)
    {
        return;
    }
    EMPTY_STRUCT sEmpty{pacPath};
    (void)OSAL_eLinkedListIterate(hItems, bRemoveItem, &sEmpty);
    (void)OSAL_eFileSystemReleaseDirItems(hItems);
}
