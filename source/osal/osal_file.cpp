// Files and streams: the file record over the device or port operations, the standard-stream
// records, the print function and the whole-file helpers.
#include "osal/osal_file.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "osal/os/posix/port/os_fs.h"
#include "osal/os/posix/port/os_port.h"
#include "osal/osal_core.h"
#include "osal/osal_device.h"
#include "osal/osal_fs.h"
#include "osal/osal_sem.h"
#include "osal/osal_task.h"

// ---------------------------------------------------------------------------------------------
// Standard streams
// ---------------------------------------------------------------------------------------------

// Input is bound to the device operations with no device (it gives nothing); output and error
// are bound to the console, the process's standard error.
OSAL_FILE_STRUCT OSAL_asStandardStream[3] = {
    {&OSAL_sDeviceFileOperations, nullptr, 0, nullptr},
    {&OS_sConsoleOperations, nullptr, 0, nullptr},
    {&OS_sConsoleOperations, nullptr, 0, nullptr},
};

namespace
{

// Length of an allocation or object label.
constexpr size_t ktLabelLength = 64;

// The modes a file may be opened with, judged by their first three characters.
constexpr const char* kapacFileModes[] = {"r",  "w",  "a",  "rb",  "wb",  "ab",
                                          "r+", "w+", "a+", "rb+", "wb+", "ab+"};
constexpr size_t ktModeCompareLength = 3;

// Attempts of OSAL_iRemove to see the file gone, and the pause between two of them.
constexpr int kiRemoveChecks = 10;
constexpr uint32_t kun32RemoveCheckDelayMs = 10;

// Chunk of OSAL_bFileCopy.
constexpr size_t ktCopyChunkBytes = 4096;

// Text buffer of OSAL_iPrintf; longer texts are dropped.
constexpr size_t ktPrintBufferBytes = 1024;

BOOLEAN bIsStandardStream(OSAL_FILE_OBJECT hFile)
{
    return hFile >= &OSAL_asStandardStream[0] && hFile <= &OSAL_asStandardStream[2];
}

// The canonical mode for a mode text, or null when it is none of the twelve.
const char* pacCanonicalMode(const char* pacMode)
{
    if (pacMode == nullptr)
    {
        return nullptr;
    }
    for (const char* pacKnown : kapacFileModes)
    {
        if (strncmp(pacMode, pacKnown, ktModeCompareLength) == 0)
        {
            return pacKnown;
        }
    }
    return nullptr;
}

// TRUE when a path lies in the library directory (the temporary path).
BOOLEAN bInLibraryDirectory(const char* pacPath)
{
    BOOLEAN bInside = FALSE;
    if (OSAL_eCoreLock() != OSAL_SUCCESS)
    {
        // Cannot tell: take the careful way.
        return TRUE;
    }
    const char* pacTemp = OSAL_pacCoreGetTempPath();
    if (pacTemp != nullptr && pacTemp[0] != '\0')
    {
        size_t tLength = strlen(pacTemp);
        while (tLength > 1 && pacTemp[tLength - 1] == '/')
        {
            --tLength;
        }
        bInside = strncmp(pacPath, pacTemp, tLength) == 0 &&
                  (pacPath[tLength] == '/' || (tLength == 1 && pacTemp[0] == '/'));
    }
    OSAL_eCoreUnlock();
    return bInside;
}

void vFreeRecord(OSAL_FILE_OBJECT hFile)
{
    memset(hFile, 0, sizeof(*hFile));
    OSAL_vCoreFree(hFile);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Opening and closing
// ---------------------------------------------------------------------------------------------

OSAL_FILE_OBJECT OSAL_hFopen(const char* pacPath, const char* pacMode)
{
    if (pacPath == nullptr)
    {
        return nullptr;
    }
    const OSAL_FILE_OPERATIONS_STRUCT* psOps = &OS_sFileOperations;
    const char* pacOpenMode = pacMode;
    uint32_t un32Flags = OSAL_FILE_OPEN_FLAG_NONE;
    if (OSAL_bDeviceNameRegistered(pacPath))
    {
        psOps = &OSAL_sDeviceFileOperations;
    }
    else
    {
        pacOpenMode = pacCanonicalMode(pacMode);
        if (pacOpenMode == nullptr)
        {
            return nullptr;
        }
        if (bInLibraryDirectory(pacPath))
        {
            un32Flags |= OSAL_FILE_OPEN_FLAG_LIBRARY_DIR;
        }
    }
    char acLabel[ktLabelLength] = {};
    snprintf(acLabel, sizeof(acLabel), "OS:%s", pacPath);
    auto* psFile =
        static_cast<OSAL_FILE_OBJECT>(OSAL_pvCoreAllocate(acLabel, sizeof(OSAL_FILE_STRUCT), TRUE));
    if (psFile == nullptr)
    {
        return nullptr;
    }
    psFile->psOps = psOps;
    psFile->hUsageLock = nullptr;
    psFile->un32UsageCount = 0;
    psFile->pvNative = psOps->pvOpen(pacPath, pacOpenMode, un32Flags);
    if (psFile->pvNative == nullptr)
    {
        vFreeRecord(psFile);
        return nullptr;
    }
    return psFile;
}

int OSAL_iFclose(OSAL_FILE_OBJECT hFile)
{
    if (hFile == nullptr || bIsStandardStream(hFile))
    {
        // The standard streams live as long as the process.
        return -1;
    }
    if (hFile->hUsageLock != nullptr)
    {
        // Wait for the last user to release the file.
        OSAL_eSemTake(hFile->hUsageLock, OSAL_OBJ_TIMEOUT_INFINITE);
        OSAL_eSemDelete(hFile->hUsageLock);
        hFile->hUsageLock = nullptr;
    }
    if (hFile->psOps == nullptr || hFile->psOps->iClose == nullptr)
    {
        return -1;
    }
    if (hFile->psOps->iClose(hFile->pvNative) == 0)
    {
        vFreeRecord(hFile);
        return 0;
    }
    // A failed fclose has ended the stream all the same, so a file's record goes with it; a
    // device keeps its record, so its driver's close can be tried again.
    if (hFile->psOps == &OS_sFileOperations)
    {
        vFreeRecord(hFile);
    }
    return -1;
}

// ---------------------------------------------------------------------------------------------
// Reading, writing, positioning
// ---------------------------------------------------------------------------------------------

size_t OSAL_tFread(void* pvBuffer, size_t tSize, size_t tCount, OSAL_FILE_OBJECT hFile)
{
    if (hFile == nullptr || hFile->psOps == nullptr || hFile->psOps->tRead == nullptr)
    {
        return 0;
    }
    return hFile->psOps->tRead(pvBuffer, tSize, tCount, hFile->pvNative);
}

size_t OSAL_tFwrite(const void* pvData, size_t tSize, size_t tCount, OSAL_FILE_OBJECT hFile)
{
    if (hFile == nullptr || hFile->psOps == nullptr || hFile->psOps->tWrite == nullptr)
    {
        return 0;
    }
    return hFile->psOps->tWrite(pvData, tSize, tCount, hFile->pvNative);
}

int32_t OSAL_n32Ftell(OSAL_FILE_OBJECT hFile)
{
    if (hFile == nullptr || hFile->psOps == nullptr || hFile->psOps->n32Tell == nullptr)
    {
        return 0;
    }
    return hFile->psOps->n32Tell(hFile->pvNative);
}

int OSAL_iFseek(OSAL_FILE_OBJECT hFile, int32_t n32Offset, int iOrigin)
{
    if (hFile == nullptr || hFile->psOps == nullptr || hFile->psOps->iSeek == nullptr)
    {
        return -1;
    }
    return hFile->psOps->iSeek(hFile->pvNative, n32Offset, iOrigin);
}

int OSAL_iVIoctl(OSAL_FILE_OBJECT hFile, int32_t n32Request, va_list* ptArgs)
{
    if (hFile == nullptr)
    {
        return -1;
    }
    if (n32Request == OSAL_FILE_IOCTL_USE)
    {
        // The lock is made outside the core mutex (making it allocates under that mutex).
        if (OSAL_eCoreLock() != OSAL_SUCCESS)
        {
            return -1;
        }
        if (hFile->hUsageLock != nullptr)
        {
            hFile->un32UsageCount++;
            OSAL_eCoreUnlock();
            return 0;
        }
        OSAL_eCoreUnlock();
        char acLabel[ktLabelLength] = {};
        snprintf(acLabel, sizeof(acLabel), "OS:FileUsage:%u",
                 static_cast<unsigned>(reinterpret_cast<uintptr_t>(hFile->pvNative)));
        OSAL_SEM_OBJECT hLock = nullptr;
        if (OSAL_eSemCreate(&hLock, acLabel, 0, 1, OSAL_SEM_OPTION_BINARY) != OSAL_SUCCESS)
        {
            return -1;
        }
        if (OSAL_eCoreLock() != OSAL_SUCCESS)
        {
            OSAL_eSemDelete(hLock);
            return -1;
        }
        BOOLEAN bInstalled = FALSE;
        if (hFile->hUsageLock == nullptr)
        {
            hFile->hUsageLock = hLock;
            hFile->un32UsageCount = 0;
            bInstalled = TRUE;
        }
        else
        {
            // Another task made it meanwhile: count this use there.
            hFile->un32UsageCount++;
        }
        OSAL_eCoreUnlock();
        if (!bInstalled)
        {
            OSAL_eSemDelete(hLock);
        }
        return 0;
    }
    if (n32Request == OSAL_FILE_IOCTL_RELEASE)
    {
        if (OSAL_eCoreLock() != OSAL_SUCCESS)
        {
            return -1;
        }
        OSAL_SEM_OBJECT hGive = nullptr;
        if (hFile->un32UsageCount > 0)
        {
            hFile->un32UsageCount--;
        }
        else
        {
            hGive = hFile->hUsageLock;
        }
        OSAL_eCoreUnlock();
        if (hGive != nullptr && OSAL_eSemGive(hGive) != OSAL_SUCCESS)
        {
            return -1;
        }
        return 0;
    }
    if (hFile->psOps == nullptr || hFile->psOps->n32Control == nullptr)
    {
        return -1;
    }
    return hFile->psOps->n32Control(hFile->pvNative, n32Request, ptArgs);
}

int OSAL_iIoctl(OSAL_FILE_OBJECT hFile, int32_t n32Request, ...)
{
    va_list tArgs;
    va_start(tArgs, n32Request);
    const int iResult = OSAL_iVIoctl(hFile, n32Request, &tArgs);
    va_end(tArgs);
    return iResult;
}

int OSAL_iFflush(OSAL_FILE_OBJECT hFile)
{
    if (hFile == nullptr)
    {
        return OSAL_PORT.iFileFlush(nullptr);
    }
    if (hFile->psOps == nullptr || hFile->psOps->iFlush == nullptr)
    {
        return -1;
    }
    return hFile->psOps->iFlush(hFile->pvNative);
}

int OSAL_iFerror(OSAL_FILE_OBJECT hFile)
{
    if (hFile == nullptr || hFile->psOps == nullptr || hFile->psOps->iError == nullptr)
    {
        return -1;
    }
    return hFile->psOps->iError(hFile->pvNative);
}

int OSAL_iFeof(OSAL_FILE_OBJECT hFile)
{
    if (hFile == nullptr || hFile->psOps == nullptr || hFile->psOps->iEof == nullptr)
    {
        return -1;
    }
    return hFile->psOps->iEof(hFile->pvNative);
}

void OSAL_vClearerr(OSAL_FILE_OBJECT hFile)
{
    if (hFile != nullptr && hFile->psOps != nullptr && hFile->psOps->vClearErr != nullptr)
    {
        hFile->psOps->vClearErr(hFile->pvNative);
    }
}

// ---------------------------------------------------------------------------------------------
// Characters and texts
// ---------------------------------------------------------------------------------------------

int OSAL_iFgetc(OSAL_FILE_OBJECT hFile)
{
    unsigned char ucByte = 0;
    if (OSAL_tFread(&ucByte, 1, 1, hFile) != 1)
    {
        return -1;
    }
    return ucByte;
}

char* OSAL_pacFgets(char* pacBuffer, int iSize, OSAL_FILE_OBJECT hFile)
{
    if (pacBuffer == nullptr)
    {
        return nullptr;
    }
    if (iSize <= 0)
    {
        // Not even the terminator fits.
        return nullptr;
    }
    int iStored = 0;
    BOOLEAN bEnd = (iSize <= 1);
    while (iStored < iSize - 1)
    {
        const int iByte = OSAL_iFgetc(hFile);
        if (iByte < 0)
        {
            bEnd = TRUE;
            break;
        }
        pacBuffer[iStored++] = static_cast<char>(iByte);
        if (iByte == '\n')
        {
            break;
        }
    }
    pacBuffer[iStored] = '\0';
    if (iStored == 0 && bEnd)
    {
        return nullptr;
    }
    return pacBuffer;
}

int OSAL_iFputc(int iCharacter, OSAL_FILE_OBJECT hFile)
{
    if (hFile == nullptr)
    {
        return -1;
    }
    if (hFile == OSAL_STDIN)
    {
        return 0;
    }
    if (hFile->psOps == nullptr || hFile->psOps->tWrite == nullptr)
    {
        return -1;
    }
    const unsigned char ucByte = static_cast<unsigned char>(iCharacter);
    if (hFile->psOps->tWrite(&ucByte, 1, 1, hFile->pvNative) != 1)
    {
        return -1;
    }
    return ucByte;
}

int OSAL_iFputs(const char* pacText, OSAL_FILE_OBJECT hFile)
{
    if (pacText == nullptr || hFile == nullptr)
    {
        return -1;
    }
    if (hFile == OSAL_STDIN || hFile->psOps == nullptr || hFile->psOps->tWrite == nullptr)
    {
        return 0;
    }
    return static_cast<int>(hFile->psOps->tWrite(pacText, 1, strlen(pacText), hFile->pvNative));
}

namespace
{

// The print lock "OS:OSAL_iPrintf", made by the first print; its text buffer.
std::atomic<OSAL_SEM_OBJECT> ghPrintLock{nullptr};
// Set while some task is making the lock.
std::atomic<bool> gbPrintLockMaking{false};
// Set on the task that is making the lock, so that a report of a failure inside the making
// (which prints) cannot recurse into it.
thread_local bool tbPrintLockMakingHere = false;
char gacPrintBuffer[ktPrintBufferBytes];

OSAL_SEM_OBJECT hPrintLock(void)
{
    OSAL_SEM_OBJECT hLock = ghPrintLock.load(std::memory_order_acquire);
    if (hLock != nullptr || tbPrintLockMakingHere)
    {
        return hLock;
    }
    if (gbPrintLockMaking.exchange(true, std::memory_order_acq_rel))
    {
        // Another task is making it: wait until it is there (or the making failed).
        while (ghPrintLock.load(std::memory_order_acquire) == nullptr &&
               gbPrintLockMaking.load(std::memory_order_acquire))
        {
            OSAL_eTaskYield();
        }
        return ghPrintLock.load(std::memory_order_acquire);
    }
    tbPrintLockMakingHere = true;
    OSAL_SEM_OBJECT hNew = nullptr;
    if (OSAL_eSemCreate(&hNew, "OS:OSAL_iPrintf", 1, 1, OSAL_SEM_OPTION_BINARY) == OSAL_SUCCESS)
    {
        ghPrintLock.store(hNew, std::memory_order_release);
    }
    tbPrintLockMakingHere = false;
    gbPrintLockMaking.store(false, std::memory_order_release);
    return ghPrintLock.load(std::memory_order_acquire);
}

} // namespace

int OSAL_iPrintf(OSAL_FILE_OBJECT hFile, const char* pacFormat, ...)
{
    if (hFile == nullptr || pacFormat == nullptr)
    {
        return -1;
    }
    if (hFile == OSAL_STDIN)
    {
        return 0;
    }
    OSAL_SEM_OBJECT hLock = hPrintLock();
    if (hLock == nullptr || OSAL_eSemTake(hLock, OSAL_OBJ_TIMEOUT_INFINITE) != OSAL_SUCCESS)
    {
        return -1;
    }
    va_list tArgs;
    va_start(tArgs, pacFormat);
    const int iLength = vsnprintf(gacPrintBuffer, sizeof(gacPrintBuffer), pacFormat, tArgs);
    va_end(tArgs);
    int iResult = 0;
    if (iLength > 0 && static_cast<size_t>(iLength) < sizeof(gacPrintBuffer))
    {
        iResult = static_cast<int>(OSAL_tFwrite(gacPrintBuffer, 1, static_cast<size_t>(iLength), hFile));
    }
    OSAL_eSemGive(hLock);
    return iResult;
}

void OSAL_vDump(OSAL_FILE_OBJECT /*hFile*/, const void* /*pvStartAddress*/, const void* /*pvData*/,
                size_t /*tLength*/)
{
}

// ---------------------------------------------------------------------------------------------
// Whole files
// ---------------------------------------------------------------------------------------------

int OSAL_iRemove(const char* pacPath)
{
    if (pacPath == nullptr)
    {
        return -1;
    }
    uint8_t un8Attributes = 0;
    if (!OSAL_bFileSystemGetFileAttributes(pacPath, &un8Attributes) || OSAL_PORT.iFileRemove == nullptr)
    {
        // Nothing there: nothing to do.
        return 0;
    }
    if ((un8Attributes & OSAL_FILE_ATTR_WRITE) == 0)
    {
        // A read-only file is left alone, and its caller learns that it is still there.
        return -1;
    }
    const int iRemoved = OSAL_PORT.iFileRemove(pacPath);
    if (iRemoved != 0)
    {
        return iRemoved;
    }
    for (int iCheck = 0; iCheck < kiRemoveChecks; ++iCheck)
    {
        if (iCheck > 0)
        {
            OSAL_eTaskDelay(kun32RemoveCheckDelayMs);
        }
        if (!OSAL_bFileSystemGetFileAttributes(pacPath, &un8Attributes))
        {
            return 0;
        }
    }
    OSAL_eTaskDelay(kun32RemoveCheckDelayMs);
    return -1;
}

int OSAL_iRename(const char* pacOldPath, const char* pacNewPath)
{
    if (pacOldPath == nullptr || pacNewPath == nullptr)
    {
        return -1;
    }
    if (OSAL_PORT.iFileRename == nullptr)
    {
        return -1;
    }
    return OSAL_PORT.iFileRename(pacOldPath, pacNewPath);
}

int OSAL_bFileCopy(const char* pacSourcePath, const char* pacDestinationPath, BOOLEAN bOverwrite)
{
    if (pacSourcePath == nullptr || pacDestinationPath == nullptr)
    {
        return -1;
    }
    if (OS_bFileSystemSameFile(pacSourcePath, pacDestinationPath))
    {
        // Opening the destination would empty the source.
        return -1;
    }
    OSAL_FILE_OBJECT hSource = OSAL_hFopen(pacSourcePath, "rb");
    if (hSource == nullptr)
    {
        return -1;
    }
    size_t tSize = 0;
    if (!OSAL_bFileSystemGetFileSize(hSource, &tSize) ||
        (!bOverwrite && OSAL_bFileSystemGetFileAttributes(pacDestinationPath, nullptr)))
    {
        OSAL_iFclose(hSource);
        return -1;
    }
    OSAL_FILE_OBJECT hDestination = OSAL_hFopen(pacDestinationPath, "wb");
    if (hDestination == nullptr)
    {
        OSAL_iFclose(hSource);
        return -1;
    }
    // Each copy has its own chunk, so copies on several tasks do not mix their bytes.
    unsigned char aucChunk[ktCopyChunkBytes];
    size_t tCopied = 0;
    BOOLEAN bDone = FALSE;
    BOOLEAN bFailed = FALSE;
    while (!bDone && !bFailed)
    {
        const size_t tRead = OSAL_tFread(aucChunk, 1, sizeof(aucChunk), hSource);
        if (tRead != 0 && OSAL_tFwrite(aucChunk, 1, tRead, hDestination) != tRead)
        {
            bFailed = TRUE;
            break;
        }
        tCopied += tRead;
        if (tCopied > tSize)
        {
            bFailed = TRUE;
        }
        else if (tCopied == tSize)
        {
            bDone = TRUE;
        }
        else if (tRead == 0)
        {
            // The source ended (or failed) before its size was reached.
            bFailed = TRUE;
        }
    }
    // A write the stream still buffers must reach the file before the copy counts as done.
    if (!bFailed && OSAL_iFflush(hDestination) != 0)
    {
        bFailed = TRUE;
    }
    const BOOLEAN bDestinationClosed = OSAL_iFclose(hDestination) == 0;
    OSAL_iFclose(hSource);
    if (!bDestinationClosed)
    {
        bFailed = TRUE;
    }
    if (bFailed)
    {
        // No partial copy is left under the destination's name.
        OSAL_PORT.iFileRemove(pacDestinationPath);
        return -1;
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Reserved entries
// ---------------------------------------------------------------------------------------------

int OSAL_iFileReserved1(...)
{
    return 0;
}

int OSAL_iFileReserved2(void)
{
    return -1;
}

int OSAL_iFileReserved3(void)
{
    return 0;
}

int OSAL_iFileReserved4(void)
{
    return -1;
}

int OSAL_iFileReserved5(void)
{
    return 0;
}
