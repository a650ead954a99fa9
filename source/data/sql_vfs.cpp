// SQLite's file-system adapter "osal" over the OS abstraction layer's files, time and tasks.
#include "data/sql_vfs.h"

#include <cerrno>
#include <climits>
#include <cstring>

#include "osal/osal.h"

// ---------------------------------------------------------------------------------------------
// Helpers
// ---------------------------------------------------------------------------------------------

namespace
{

// Sizes of the fields that the fallback seed fills.
constexpr int kiMillisecondsBytes = 2;                                             // uptime milliseconds
constexpr int kiSecondsEnd = kiMillisecondsBytes + 4;                              // then the seconds
constexpr int kiTaskHandleEnd = kiSecondsEnd + static_cast<int>(sizeof(uint32_t)); // then the task
// Names drawn for one temporary file before giving up (each one is new with overwhelming odds).
constexpr int kiTempNameAttempts = 8;
// Mode that creates a missing file without ever truncating one that exists.
constexpr char kacCreateMode[] = "ab";
// Largest offset the OSAL's 32-bit seeks can reach.
constexpr sqlite3_int64 kn64MaxOffset = INT32_MAX;

OSALVFS_FILE_STRUCT* psRecord(sqlite3_file* psFile)
{
    return reinterpret_cast<OSALVFS_FILE_STRUCT*>(psFile);
}

BOOLEAN bExists(const char* pacPath)
{
    uint8_t un8Attributes = 0;
    return OSAL_bFileSystemGetFileAttributes(pacPath, &un8Attributes);
}

// A temporary name that names no file yet.
int eFreshTempName(char* pacBuffer)
{
    for (int iAttempt = 0; iAttempt < kiTempNameAttempts; ++iAttempt)
    {
        const int eResult = OSALVFS_eTempName(pacBuffer);
        if (eResult != SQLITE_OK)
        {
            return eResult;
        }
        if (!bExists(pacBuffer))
        {
            return SQLITE_OK;
        }
    }
    return SQLITE_CANTOPEN;
}

// Opens for reading and writing; creates the file first when it is missing and creation is
// allowed. A failed "rb+" of an existing file (out of descriptors, interrupted, a permission
// change) must never be answered by recreating it: that would empty a database or a hot journal.
OSAL_FILE_OBJECT hOpenReadWrite(const char* pacPath, BOOLEAN bCreate)
{
    OSAL_FILE_OBJECT hFile = OSAL_hFopen(pacPath, "rb+");
    if (hFile != nullptr || !bCreate || bExists(pacPath))
    {
        return hFile;
    }
    // "ab" creates a missing file (exclusively in the library directory) and leaves an existing
    // one untouched, should another task have created it in between.
    OSAL_FILE_OBJECT hCreated = OSAL_hFopen(pacPath, kacCreateMode);
    if (hCreated == nullptr)
    {
        return nullptr;
    }
    OSAL_iFclose(hCreated);
    return OSAL_hFopen(pacPath, "rb+");
}

// Bytes of the system's random source; FALSE when it could not deliver them all.
BOOLEAN bSystemRandom(int iCount, char* pacOut)
{
    OSAL_FILE_OBJECT hSource = OSAL_hFopen(OSALVFS_RANDOM_SOURCE, "rb");
    if (hSource == nullptr)
    {
        return FALSE;
    }
    const size_t tRead = OSAL_tFread(pacOut, 1, static_cast<size_t>(iCount), hSource);
    OSAL_iFclose(hSource);
    return tRead == static_cast<size_t>(iCount);
}

// The adapter offers no dynamic libraries. SQLite calls these slots without checking them when
// an extension is loaded, so they answer "not available" instead of being null.
void* pvDlOpen(sqlite3_vfs* /*psVfs*/, const char* /*pacPath*/)
{
    return nullptr;
}

void vDlError(sqlite3_vfs* /*psVfs*/, int iSize, char* pacText)
{
    if (pacText != nullptr && iSize > 0)
    {
        sqlite3_snprintf(iSize, pacText, "%s", "dynamic libraries are not available");
    }
}

void (*pfnDlSym(sqlite3_vfs* /*psVfs*/, void* /*pvLibrary*/, const char* /*pacSymbol*/))(void)
{
    return nullptr;
}

void vDlClose(sqlite3_vfs* /*psVfs*/, void* /*pvLibrary*/) {}

} // namespace

// ---------------------------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------------------------

const sqlite3_io_methods OSALVFS_sIoMethods = {
    OSALVFS_VERSION,                // iVersion
    OSALVFS_eClose,                 // xClose
    OSALVFS_eRead,                  // xRead
    OSALVFS_eWrite,                 // xWrite
    OSALVFS_eTruncate,              // xTruncate
    OSALVFS_eSync,                  // xSync
    OSALVFS_eFileSize,              // xFileSize
    OSALVFS_eLock,                  // xLock
    OSALVFS_eUnlock,                // xUnlock
    OSALVFS_eCheckReservedLock,     // xCheckReservedLock
    OSALVFS_eFileControl,           // xFileControl
    OSALVFS_eSectorSize,            // xSectorSize
    OSALVFS_eDeviceCharacteristics, // xDeviceCharacteristics
    nullptr,                        // xShmMap (version 2)
    nullptr,                        // xShmLock
    nullptr,                        // xShmBarrier
    nullptr,                        // xShmUnmap
    nullptr,                        // xFetch (version 3)
    nullptr,                        // xUnfetch
};

namespace
{

// SQLite links registered VFS records through pNext, so the record is not const.
constinit sqlite3_vfs gsVfs = {
    OSALVFS_VERSION,                               // iVersion
    static_cast<int>(sizeof(OSALVFS_FILE_STRUCT)), // szOsFile
    OSALVFS_MAX_PATHNAME,                          // mxPathname
    nullptr,                                       // pNext
    OSALVFS_NAME,                                  // zName
    nullptr,                                       // pAppData
    OSALVFS_eOpen,                                 // xOpen
    OSALVFS_eDelete,                               // xDelete
    OSALVFS_eAccess,                               // xAccess
    OSALVFS_eFullPathname,                         // xFullPathname
    pvDlOpen,                                      // xDlOpen
    vDlError,                                      // xDlError
    pfnDlSym,                                      // xDlSym
    vDlClose,                                      // xDlClose
    OSALVFS_eRandomness,                           // xRandomness
    OSALVFS_eSleep,                                // xSleep
    OSALVFS_eCurrentTime,                          // xCurrentTime
    OSALVFS_eGetLastError,                         // xGetLastError
    nullptr,                                       // xCurrentTimeInt64 (version 2)
    nullptr,                                       // xSetSystemCall (version 3)
    nullptr,                                       // xGetSystemCall
    nullptr,                                       // xNextSystemCall
};

} // namespace

sqlite3_vfs* OSALVFS_psVfs(void)
{
    return &gsVfs;
}

BOOLEAN OSALVFS_bRegister(void)
{
    // "file:" names could name another VFS with "?vfs="; once SQLite runs this can no longer be
    // changed, so the wrapper registers before anything else initialises SQLite.
    (void)sqlite3_config(SQLITE_CONFIG_URI, 0);
    if (sqlite3_vfs_register(&gsVfs, 1) != SQLITE_OK)
    {
        return FALSE;
    }
    return sqlite3_vfs_find(nullptr) == &gsVfs;
}

// ---------------------------------------------------------------------------------------------
// VFS methods
// ---------------------------------------------------------------------------------------------

int OSALVFS_eOpen(sqlite3_vfs* /*psVfs*/, const char* pacName, sqlite3_file* psFile, int iFlags,
                  int* piOutFlags)
{
    if (psFile == nullptr)
    {
        return SQLITE_CANTOPEN;
    }
    OSALVFS_FILE_STRUCT* psRec = psRecord(psFile);
    // SQLite closes only a file whose methods were set.
    psRec->sBase.pMethods = nullptr;
    psRec->hFile = nullptr;
    psRec->un32DeleteOnClose = 0;
    psRec->pacPathToDelete = nullptr;
    psRec->un8LockLevel = 0;

    char acTempName[OSALVFS_TEMP_NAME_SIZE] = {};
    const char* pacPath = pacName;
    const BOOLEAN bCreate = (iFlags & SQLITE_OPEN_CREATE) != 0;
    if (pacPath == nullptr)
    {
        const int eName = eFreshTempName(acTempName);
        if (eName != SQLITE_OK)
        {
            return eName;
        }
        pacPath = acTempName;
    }
    else if (bCreate && (iFlags & SQLITE_OPEN_EXCLUSIVE) != 0 && bExists(pacPath))
    {
        return SQLITE_CANTOPEN;
    }

    OSAL_FILE_OBJECT hFile = nullptr;
    BOOLEAN bWritable = FALSE;
    if ((iFlags & SQLITE_OPEN_READONLY) != 0)
    {
        hFile = OSAL_hFopen(pacPath, "rb");
    }
    else if ((iFlags & SQLITE_OPEN_READWRITE) != 0)
    {
        hFile = hOpenReadWrite(pacPath, bCreate);
        bWritable = hFile != nullptr;
        if (hFile == nullptr)
        {
            hFile = OSAL_hFopen(pacPath, "rb");
        }
    }
    if (hFile == nullptr)
    {
        return SQLITE_CANTOPEN;
    }

    if ((iFlags & SQLITE_OPEN_DELETEONCLOSE) != 0)
    {
        const size_t tLength = strlen(pacPath);
        auto* pacCopy =
            static_cast<char*>(OSAL_pvMemoryAllocate(OSALVFS_PATH_TO_DELETE_NAME, tLength + 1, FALSE));
        if (pacCopy == nullptr)
        {
            OSAL_iFclose(hFile);
            OSAL_iRemove(pacPath);
            return SQLITE_CANTOPEN;
        }
        memcpy(pacCopy, pacPath, tLength + 1);
        psRec->pacPathToDelete = pacCopy;
        psRec->un32DeleteOnClose = 1;
    }
    psRec->hFile = hFile;
    psRec->sBase.pMethods = &OSALVFS_sIoMethods;
    if (piOutFlags != nullptr)
    {
        *piOutFlags = bWritable ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY;
    }
    return SQLITE_OK;
}

int OSALVFS_eDelete(sqlite3_vfs* /*psVfs*/, const char* pacPath, int /*iSyncDirectory*/)
{
    if (pacPath == nullptr)
    {
        return SQLITE_IOERR_DELETE;
    }
    if (OSAL_iRemove(pacPath) != 0 && bExists(pacPath))
    {
        return SQLITE_IOERR_DELETE;
    }
    return SQLITE_OK;
}

int OSALVFS_eAccess(sqlite3_vfs* /*psVfs*/, const char* pacPath, int iKind, int* piResult)
{
    if (piResult == nullptr)
    {
        return SQLITE_OK;
    }
    *piResult = 0;
    uint8_t un8Attributes = 0;
    if (pacPath == nullptr || !OSAL_bFileSystemGetFileAttributes(pacPath, &un8Attributes))
    {
        return SQLITE_OK;
    }
    uint8_t un8Wanted = 0;
    switch (iKind)
    {
    case SQLITE_ACCESS_EXISTS:
        un8Wanted = OSAL_FILE_ATTR_READ | OSAL_FILE_ATTR_WRITE;
        break;
    case SQLITE_ACCESS_READWRITE:
        un8Wanted = OSAL_FILE_ATTR_WRITE;
        break;
    case SQLITE_ACCESS_READ:
        un8Wanted = OSAL_FILE_ATTR_READ;
        break;
    default:
        break;
    }
    *piResult = (un8Attributes & un8Wanted) != 0 ? 1 : 0;
    return SQLITE_OK;
}

int OSALVFS_eFullPathname(sqlite3_vfs* /*psVfs*/, const char* pacPath, int iSize, char* pacOut)
{
    if (pacPath == nullptr || pacOut == nullptr || iSize <= 0)
    {
        return SQLITE_OK;
    }
    const int iBound = iSize < OSALVFS_MAX_PATHNAME ? iSize : OSALVFS_MAX_PATHNAME;
    if (strlen(pacPath) >= static_cast<size_t>(iBound))
    {
        return SQLITE_CANTOPEN;
    }
    sqlite3_snprintf(iBound, pacOut, "%s", pacPath);
    return SQLITE_OK;
}

int OSALVFS_eRandomness(sqlite3_vfs* /*psVfs*/, int iCount, char* pacOut)
{
    if (pacOut == nullptr || iCount <= 0)
    {
        return 0;
    }
    // SQLite seeds its generator, and with it every temporary name, from here: the seed must be
    // one an observer cannot reconstruct from the uptime and a task address.
    if (bSystemRandom(iCount, pacOut))
    {
        return iCount;
    }
    uint32_t un32Seconds = 0;
    uint16_t un16Milliseconds = 0;
    OSAL_eTimeGetUptime(&un32Seconds, &un16Milliseconds);
    int iFilled = 0;
    if (iCount >= kiMillisecondsBytes)
    {
        memcpy(pacOut, &un16Milliseconds, sizeof(un16Milliseconds));
        iFilled = kiMillisecondsBytes;
    }
    if (iCount >= kiSecondsEnd)
    {
        memcpy(pacOut + kiMillisecondsBytes, &un32Seconds, sizeof(un32Seconds));
        iFilled = kiSecondsEnd;
    }
    if (iCount >= kiTaskHandleEnd)
    {
        // The handle's low 32 bits, as the 32-bit target stores the whole handle.
        const auto un32Task = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(OSAL_hTaskGetHandle()));
        memcpy(pacOut + kiSecondsEnd, &un32Task, sizeof(un32Task));
        iFilled = kiTaskHandleEnd;
    }
    return iFilled;
}

int OSALVFS_eSleep(sqlite3_vfs* /*psVfs*/, int iMicroseconds)
{
    constexpr int kiMicrosecondsPerMillisecond = 1000;
    if (iMicroseconds <= 0)
    {
        OSAL_eTaskDelay(0);
        return 0;
    }
    const int64_t n64Milliseconds = (static_cast<int64_t>(iMicroseconds) + kiMicrosecondsPerMillisecond - 1) /
                                    kiMicrosecondsPerMillisecond;
    OSAL_eTaskDelay(static_cast<uint32_t>(n64Milliseconds));
    const int64_t n64Slept = n64Milliseconds * kiMicrosecondsPerMillisecond;
    return n64Slept > INT_MAX ? INT_MAX : static_cast<int>(n64Slept);
}

int OSALVFS_eCurrentTime(sqlite3_vfs* /*psVfs*/, double* pdJulianDay)
{
    uint32_t un32Seconds = 0;
    if (OSAL_eTimeGet(&un32Seconds) != OSAL_SUCCESS)
    {
        return SQLITE_ERROR;
    }
    if (pdJulianDay != nullptr)
    {
        *pdJulianDay =
            static_cast<double>(un32Seconds) / OSALVFS_SECONDS_PER_DAY + OSALVFS_JULIAN_DAY_OF_1970;
    }
    return SQLITE_OK;
}

int OSALVFS_eGetLastError(sqlite3_vfs* /*psVfs*/, int /*iSize*/, char* /*pacText*/)
{
    return 0;
}

int OSALVFS_eTempName(char* pacBuffer)
{
    if (pacBuffer == nullptr)
    {
        return SQLITE_ERROR;
    }
    char acDirectory[OSALVFS_TEMP_NAME_SIZE] = {};
    const size_t tLength = OSAL_tFileSystemGetTempPath(sizeof(acDirectory), acDirectory);
    // The whole name must fit: a prefix cut inside the directory would name a file elsewhere.
    const size_t tPrefixLength = tLength + strlen(OSALVFS_TEMP_PREFIX_FORMAT) - strlen("%s");
    if (tLength == 0 || tLength >= sizeof(acDirectory) || tPrefixLength >= OSALVFS_TEMP_PREFIX_BOUND)
    {
        return SQLITE_ERROR;
    }
    sqlite3_snprintf(static_cast<int>(OSALVFS_TEMP_PREFIX_BOUND), pacBuffer, OSALVFS_TEMP_PREFIX_FORMAT,
                     acDirectory);
    const size_t tPrefix = strlen(pacBuffer);
    unsigned char aun8Random[OSALVFS_TEMP_RANDOM_CHARACTERS] = {};
    sqlite3_randomness(static_cast<int>(sizeof(aun8Random)), aun8Random);
    constexpr size_t ktAlphabet = sizeof(OSALVFS_TEMP_ALPHABET) - 1;
    for (size_t tIndex = 0; tIndex < OSALVFS_TEMP_RANDOM_CHARACTERS; ++tIndex)
    {
        pacBuffer[tPrefix + tIndex] = OSALVFS_TEMP_ALPHABET[aun8Random[tIndex] % ktAlphabet];
    }
    pacBuffer[tPrefix + OSALVFS_TEMP_RANDOM_CHARACTERS] = '\0';
    return SQLITE_OK;
}

// ---------------------------------------------------------------------------------------------
// File methods
// ---------------------------------------------------------------------------------------------

int OSALVFS_eClose(sqlite3_file* psFile)
{
    OSALVFS_FILE_STRUCT* psRec = psRecord(psFile);
    int eResult = SQLITE_OK;
    if (psRec->hFile != nullptr)
    {
        if (OSAL_iFclose(psRec->hFile) != 0)
        {
            eResult = SQLITE_IOERR_CLOSE;
        }
        psRec->hFile = nullptr;
    }
    if (psRec->un32DeleteOnClose != 0)
    {
        if (psRec->pacPathToDelete == nullptr || OSAL_iRemove(psRec->pacPathToDelete) != 0)
        {
            return SQLITE_IOERR;
        }
        OSAL_vMemoryFree(psRec->pacPathToDelete);
        psRec->pacPathToDelete = nullptr;
        psRec->un32DeleteOnClose = 0;
    }
    return eResult;
}

int OSALVFS_eRead(sqlite3_file* psFile, void* pvBuffer, int iAmount, sqlite3_int64 n64Offset)
{
    OSALVFS_FILE_STRUCT* psRec = psRecord(psFile);
    auto* pun8Buffer = static_cast<uint8_t*>(pvBuffer);
    size_t tSize = 0;
    if (!OSAL_bFileSystemGetFileSize(psRec->hFile, &tSize))
    {
        return SQLITE_IOERR_READ;
    }
    if (iAmount <= 0)
    {
        return SQLITE_OK;
    }
    if (n64Offset < 0)
    {
        return SQLITE_IOERR_READ;
    }
    const auto n64Size = static_cast<sqlite3_int64>(tSize);
    const sqlite3_int64 n64End = n64Offset + iAmount;
    // What exists of the range; only the rest lies past the end.
    const sqlite3_int64 n64Present =
        n64Offset >= n64Size ? 0 : (n64End > n64Size ? n64Size - n64Offset : iAmount);
    if (n64Present > 0)
    {
        if (n64Offset > kn64MaxOffset ||
            OSAL_iFseek(psRec->hFile, static_cast<int32_t>(n64Offset), OSAL_FILE_SEEK_SET) != 0)
        {
            return SQLITE_IOERR_READ;
        }
        const size_t tRead = OSAL_tFread(pun8Buffer, 1, static_cast<size_t>(n64Present), psRec->hFile);
        if (tRead != static_cast<size_t>(n64Present))
        {
            // Bytes the file holds did not come: an error, not an end of file. SQLite would take
            // zeros for a short read as real (empty) pages.
            OSAL_vClearerr(psRec->hFile);
            return SQLITE_IOERR_READ;
        }
    }
    if (n64Present == iAmount)
    {
        return SQLITE_OK;
    }
    memset(pun8Buffer + n64Present, 0, static_cast<size_t>(iAmount - n64Present));
    return SQLITE_IOERR_SHORT_READ;
}

int OSALVFS_eWrite(sqlite3_file* psFile, const void* pvData, int iAmount, sqlite3_int64 n64Offset)
{
    OSALVFS_FILE_STRUCT* psRec = psRecord(psFile);
    if (iAmount <= 0)
    {
        return SQLITE_OK;
    }
    if (n64Offset < 0 || n64Offset + iAmount > kn64MaxOffset)
    {
        return SQLITE_FULL;
    }
    const auto* pun8Data = static_cast<const uint8_t*>(pvData);
    size_t tRemaining = static_cast<size_t>(iAmount);
    sqlite3_int64 n64Position = n64Offset;
    size_t tWritten = 0;
    BOOLEAN bSeekFailed = FALSE;
    do
    {
        if (OSAL_iFseek(psRec->hFile, static_cast<int32_t>(n64Position), OSAL_FILE_SEEK_SET) != 0)
        {
            bSeekFailed = TRUE;
            break;
        }
        const size_t tPiece = tRemaining < OSALVFS_WRITE_PIECE ? tRemaining : OSALVFS_WRITE_PIECE;
        tWritten = OSAL_tFwrite(pun8Data, 1, tPiece, psRec->hFile);
        n64Position += static_cast<sqlite3_int64>(tWritten);
        pun8Data += tWritten;
        tRemaining -= tWritten;
    } while (tRemaining > 0 && tWritten > 0);
    // The stream drops bytes whose flush fails; flushed here, a failure belongs to this write
    // and never to one that SQLite was already told had succeeded.
    const BOOLEAN bFlushed = !bSeekFailed && tRemaining == 0 && OSAL_iFflush(psRec->hFile) == 0;
    if (bFlushed && OSAL_iFerror(psRec->hFile) == 0)
    {
        return SQLITE_OK;
    }
    const int iError = errno;
    OSAL_vClearerr(psRec->hFile);
    return iError == ENOSPC ? SQLITE_FULL : SQLITE_IOERR_WRITE;
}

int OSALVFS_eTruncate(sqlite3_file* psFile, sqlite3_int64 n64Size)
{
    OSALVFS_FILE_STRUCT* psRec = psRecord(psFile);
    if (n64Size < 0 || n64Size > kn64MaxOffset ||
        !OSAL_bFileSystemTruncateFile(psRec->hFile, static_cast<size_t>(n64Size)))
    {
        return SQLITE_IOERR_TRUNCATE;
    }
    return SQLITE_OK;
}

int OSALVFS_eSync(sqlite3_file* psFile, int /*iFlags*/)
{
    OSALVFS_FILE_STRUCT* psRec = psRecord(psFile);
    if (OSAL_iFflush(psRec->hFile) != 0)
    {
        return SQLITE_IOERR;
    }
    // The OSAL's durable flush is its truncation, which ends in fsync: cutting the file at its
    // own size changes nothing else.
    size_t tSize = 0;
    if (!OSAL_bFileSystemGetFileSize(psRec->hFile, &tSize) ||
        !OSAL_bFileSystemTruncateFile(psRec->hFile, tSize))
    {
        return SQLITE_IOERR_FSYNC;
    }
    return SQLITE_OK;
}

int OSALVFS_eFileSize(sqlite3_file* psFile, sqlite3_int64* pn64Size)
{
    OSALVFS_FILE_STRUCT* psRec = psRecord(psFile);
    size_t tSize = 0;
    if (pn64Size == nullptr || !OSAL_bFileSystemGetFileSize(psRec->hFile, &tSize))
    {
        return SQLITE_IOERR_FSTAT;
    }
    *pn64Size = static_cast<sqlite3_int64>(tSize);
    return SQLITE_OK;
}

int OSALVFS_eLock(sqlite3_file* /*psFile*/, int /*iLevel*/)
{
    return SQLITE_OK;
}

int OSALVFS_eUnlock(sqlite3_file* /*psFile*/, int /*iLevel*/)
{
    return SQLITE_OK;
}

int OSALVFS_eCheckReservedLock(sqlite3_file* /*psFile*/, int* piResult)
{
    if (piResult != nullptr)
    {
        *piResult = 0;
    }
    return SQLITE_OK;
}

int OSALVFS_eFileControl(sqlite3_file* psFile, int iOperation, void* pvArgument)
{
    OSALVFS_FILE_STRUCT* psRec = psRecord(psFile);
    switch (iOperation)
    {
    case SQLITE_FCNTL_LOCKSTATE:
        if (pvArgument != nullptr)
        {
            *static_cast<int*>(pvArgument) = psRec->un8LockLevel;
        }
        return SQLITE_OK;
    case SQLITE_FCNTL_VFSNAME:
        if (pvArgument != nullptr)
        {
            *static_cast<char**>(pvArgument) = sqlite3_mprintf("%s", OSALVFS_NAME);
        }
        return SQLITE_OK;
    case SQLITE_FCNTL_TEMPFILENAME:
    {
        auto* pacName = static_cast<char*>(sqlite3_malloc(static_cast<int>(OSALVFS_TEMP_NAME_SIZE)));
        if (pacName == nullptr)
        {
            return SQLITE_OK;
        }
        memset(pacName, 0, OSALVFS_TEMP_NAME_SIZE);
        const int eName = OSALVFS_eTempName(pacName);
        if (eName != SQLITE_OK || pvArgument == nullptr)
        {
            sqlite3_free(pacName);
            return eName;
        }
        *static_cast<char**>(pvArgument) = pacName;
        return SQLITE_OK;
    }
    default:
        return SQLITE_NOTFOUND;
    }
}

int OSALVFS_eSectorSize(sqlite3_file* /*psFile*/)
{
    return OSALVFS_SECTOR_SIZE;
}

int OSALVFS_eDeviceCharacteristics(sqlite3_file* /*psFile*/)
{
    return OSALVFS_DEVICE_CHARACTERISTICS;
}
