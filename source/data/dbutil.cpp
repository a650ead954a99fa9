// The database utility: paths, checked opens, open-or-create, the choice between the two copies
// of a reference database, the modification stamp and whole-database copies.
#include "data/dbutil.h"

#include <cstdio>
#include <cstring>

#include "core/kra.h"
#include "core/kra_object.h"
#include "osal/osal_file.h"
#include "osal/osal_mem.h"
#include "osal/osal_time.h"

namespace
{

// The separators a directory may already end in.
constexpr char DBU_SEPARATOR = '/';
constexpr char DBU_OTHER_SEPARATOR = '\\';
// The text a path component may not hold besides the separator.
constexpr const char* DBU_PARENT_DIRECTORY = "..";
// Reads a source's header, so that a file that is no database is found before the target goes.
constexpr const char* DBU_SOURCE_READ_CHECK = "pragma schema_version;";
// The named memory of a journal path while it is removed.
constexpr const char* DBU_JOURNAL_PATH_NAME = "DatabaseUtility:JournalPath";

// Results as the caller's type.
DATABASEUTILITY_RESULT_ENUM eFromOpen(SQL_RESULT_ENUM eOpen)
{
    return static_cast<DATABASEUTILITY_RESULT_ENUM>(eOpen);
}

// TRUE when a service's file or sub-directory name could leave its directory.
bool bUnsafeComponent(const char* pacName)
{
    return pacName != nullptr &&
           (strchr(pacName, DBU_SEPARATOR) != nullptr || strstr(pacName, DBU_PARENT_DIRECTORY) != nullptr);
}

// TRUE when a directory text already ends in a separator.
bool bEndsInSeparator(const char* pacDirectory)
{
    const size_t tLength = strlen(pacDirectory);
    return tLength > 0 &&
           (pacDirectory[tLength - 1] == DBU_SEPARATOR || pacDirectory[tLength - 1] == DBU_OTHER_SEPARATOR);
}

// Removes a file and then its journal beside it. 0 when both are gone (or were never there);
// otherwise the first failed removal's result.
int iRemoveDatabase(const char* pacPath)
{
    const int iRemoved = OSAL_iRemove(pacPath);
    if (iRemoved != 0)
    {
        return iRemoved;
    }
    const size_t tBytes = strlen(pacPath) + sizeof(DATABASEUTILITY_JOURNAL_SUFFIX);
    auto* pacJournal = static_cast<char*>(OSAL_pvMemoryAllocate(DBU_JOURNAL_PATH_NAME, tBytes, 0));
    if (pacJournal == nullptr)
    {
        return -1;
    }
    (void)snprintf(pacJournal, tBytes, "%s%s", pacPath, DATABASEUTILITY_JOURNAL_SUFFIX);
    const int iJournal = OSAL_iRemove(pacJournal);
    OSAL_vMemoryFree(pacJournal);
    return iJournal;
}

// Closes a connection that is no longer wanted and hands back a null one.
SQL_OBJECT hClose(SQL_OBJECT hSql)
{
    SQL_vClose(hSql);
    return nullptr;
}

// Opens a service's database: *peOut becomes 10 without a path (*peOpen stays an error), else the
// open result.
SQL_OBJECT hOpenPath(const char* pacPath, uint32_t un32Flags, DATABASEUTILITY_RESULT_ENUM* peOut,
                     SQL_RESULT_ENUM* peOpen)
{
    *peOpen = SQL_RESULT_ERROR;
    if (pacPath == nullptr)
    {
        *peOut = DATABASEUTILITY_RESULT_NO_PATH;
        return nullptr;
    }
    SQL_OBJECT hSql = SQL_hOpen(pacPath, un32Flags, peOpen);
    *peOut = eFromOpen(*peOpen);
    return hSql;
}

// One copy of a reference database while it is chosen.
struct ReferenceCopy
{
    const char* pacPath; // the caller's path
    SQL_OBJECT hSql;     // open read-only, or null
    int32_t n32Version;  // the version function's answer, or -1
    bool bUsable() const { return hSql != nullptr && n32Version != DATABASEUTILITY_VERSION_INVALID; }
};

// Row callback of the Timestamp query: takes the modification time from the first row with two
// columns, the first of them the integer 0. A time that is not an integer counts as 0.
BOOLEAN bTimestampRow(SQL_COLUMN_STRUCT* psColumns, uint32_t un32Columns, void* pvTime)
{
    if (un32Columns != DATABASEUTILITY_TIMESTAMP_COLUMNS || psColumns[0].eType != SQL_COLUMN_INTEGER ||
        psColumns[0].n64Value != DATABASEUTILITY_TIMESTAMP_TYPE_MODIFIED)
    {
        return TRUE;
    }
    *static_cast<int64_t*>(pvTime) = psColumns[1].eType == SQL_COLUMN_INTEGER ? psColumns[1].n64Value : 0;
    return FALSE;
}

// The modification time of a copy; 0 when it has no such row (or no Timestamp table).
int64_t n64ModificationTime(SQL_OBJECT hSql)
{
    int64_t n64Time = 0;
    (void)SQL_bQuery(hSql, DATABASEUTILITY_TIMESTAMP_QUERY, bTimestampRow, &n64Time);
    return n64Time;
}

// Step 5 of the choice: both copies valid. TRUE when B is used; FALSE for A. *pbBadWidth tells a
// width the compare refused.
bool bUseB(const ReferenceCopy& sA, const ReferenceCopy& sB, uint8_t un8Bits, bool* pbBadWidth)
{
    uint8_t un8TopBitDiffers = 0;
    const KRA_VERSION_COMPARE_ENUM eCompare =
        KRA_eCompareVersions(un8Bits, static_cast<uint32_t>(sA.n32Version),
                             static_cast<uint32_t>(sB.n32Version), &un8TopBitDiffers);
    *pbBadWidth = eCompare == KRA_VERSION_INVALID_WIDTH;
    if (*pbBadWidth)
    {
        return false;
    }
    if (un8TopBitDiffers != 0)
    {
        // The counter wrapped (or crossed its top bit): the versions no longer order the copies.
        return n64ModificationTime(sA.hSql) < n64ModificationTime(sB.hSql);
    }
    return eCompare == KRA_VERSION_SECOND_GREATER;
}

// The choice with both connections already open; the caller closes them.
DATABASEUTILITY_RESULT_ENUM eChoose(ReferenceCopy& sA, ReferenceCopy& sB,
                                    DATABASEUTILITY_VERSION_FUNCTION n32Version, uint8_t un8Bits,
                                    const ReferenceCopy** ppsUsed, const ReferenceCopy** ppsOther)
{
    for (ReferenceCopy* psCopy : {&sA, &sB})
    {
        if (psCopy->hSql != nullptr && n32Version != nullptr)
        {
            psCopy->n32Version = n32Version(psCopy->hSql);
        }
    }
    if (!sA.bUsable() && !sB.bUsable())
    {
        return DATABASEUTILITY_RESULT_NO_USABLE_COPY;
    }
    if (!sA.bUsable() || !sB.bUsable())
    {
        *ppsUsed = sA.bUsable() ? &sA : &sB;
        return DATABASEUTILITY_RESULT_OK;
    }
    bool bBadWidth = false;
    const bool bB = bUseB(sA, sB, un8Bits, &bBadWidth);
    if (bBadWidth)
    {
        return DATABASEUTILITY_RESULT_NOT_CREATED;
    }
    *ppsUsed = bB ? &sB : &sA;
    *ppsOther = bB ? &sA : &sB;
    return DATABASEUTILITY_RESULT_OK;
}

// Writes an output when the caller asked for it.
template <typename T> void vSet(T* ptOut, T tValue)
{
    if (ptOut != nullptr)
    {
        *ptOut = tValue;
    }
}

// Step 5 of open-or-create: the file goes with its journal and is made anew. Null on failure,
// with the result set.
SQL_OBJECT hRecreate(const char* pacPath, DATABASEUTILITY_CREATE_FUNCTION bCreate, void* pvCreateArgument,
                     DATABASEUTILITY_RESULT_ENUM* peResult);

// Runs the create function on a file that was just made; on failure the file goes again.
SQL_OBJECT hFillCreated(const char* pacPath, SQL_OBJECT hSql, DATABASEUTILITY_CREATE_FUNCTION bCreate,
                        void* pvCreateArgument, DATABASEUTILITY_RESULT_ENUM* peResult)
{
    if (bCreate(hSql, pvCreateArgument) != TRUE)
    {
        SQL_vClose(hSql);
        (void)iRemoveDatabase(pacPath);
        *peResult = DATABASEUTILITY_RESULT_NOT_CREATED;
        return nullptr;
    }
    *peResult = DATABASEUTILITY_RESULT_OK;
    return hSql;
}

SQL_OBJECT hRecreate(const char* pacPath, DATABASEUTILITY_CREATE_FUNCTION bCreate, void* pvCreateArgument,
                     DATABASEUTILITY_RESULT_ENUM* peResult)
{
    if (iRemoveDatabase(pacPath) != 0)
    {
        *peResult = DATABASEUTILITY_RESULT_NOT_CREATED;
        return nullptr;
    }
    SQL_RESULT_ENUM eOpen = SQL_RESULT_ERROR;
    SQL_OBJECT hSql = SQL_hOpen(pacPath, DATABASEUTILITY_OPEN_CREATE_FLAGS, &eOpen);
    *peResult = eFromOpen(eOpen);
    if (hSql == nullptr)
    {
        return nullptr;
    }
    if (eOpen == SQL_RESULT_NO_FILE)
    {
        return hFillCreated(pacPath, hSql, bCreate, pvCreateArgument, peResult);
    }
    return eOpen == SQL_RESULT_OK ? hSql : hClose(hSql);
}

} // namespace

// =============================================================================================
// Paths
// =============================================================================================

BOOLEAN DATABASEUTILITY_bBuildDBFilePath(const char* pacDirectory, const char* pacSubDirectory,
                                         const char* pacFileName, char** ppacPath)
{
    if (ppacPath == nullptr)
    {
        return FALSE;
    }
    *ppacPath = nullptr;
    const char* pacFile = pacFileName != nullptr ? pacFileName : "";
    const char* pacBase = pacDirectory;
    const char* pacMiddle = "";
    const char* pacMiddleSeparator = "";
    if (pacBase == nullptr)
    {
        pacBase = KRA_pacDataPath();
        if (pacBase == nullptr || pacSubDirectory == nullptr || pacSubDirectory[0] == '\0' ||
            bUnsafeComponent(pacSubDirectory))
        {
            return FALSE;
        }
        pacMiddle = pacSubDirectory;
        pacMiddleSeparator = "/";
    }
    if (bUnsafeComponent(pacFile))
    {
        return FALSE;
    }
    const char* pacBaseSeparator = bEndsInSeparator(pacBase) ? "" : "/";
    const size_t tBytes = strlen(pacBase) + strlen(pacBaseSeparator) + strlen(pacMiddle) +
                          strlen(pacMiddleSeparator) + strlen(pacFile) + 1;
    auto* pacPath =
        static_cast<char*>(KRAO_hCreate(DATABASEUTILITY_PATH_OBJECT_NAME, tBytes, KRA_INVALID_OBJECT, 0));
    if (pacPath == nullptr)
    {
        return FALSE;
    }
    (void)snprintf(pacPath, tBytes, "%s%s%s%s%s", pacBase, pacBaseSeparator, pacMiddle, pacMiddleSeparator,
                   pacFile);
    *ppacPath = pacPath;
    return TRUE;
}

// =============================================================================================
// Reference databases
// =============================================================================================

DATABASEUTILITY_RESULT_ENUM
DATABASEUTILITY_eSelectReferenceDb(const char* pacPathA, const char* pacPathB, const char** ppacOtherPath,
                                   const char** ppacUsedPath, DATABASEUTILITY_VERSION_FUNCTION n32Version,
                                   int32_t* pn32OtherVersion, int32_t* pn32UsedVersion, BOOLEAN* pbBothValid,
                                   uint8_t un8VersionBits)
{
    // 1.
    vSet<const char*>(ppacOtherPath, nullptr);
    vSet<const char*>(ppacUsedPath, nullptr);
    vSet(pn32OtherVersion, DATABASEUTILITY_VERSION_INVALID);
    vSet(pn32UsedVersion, DATABASEUTILITY_VERSION_INVALID);
    vSet<BOOLEAN>(pbBothValid, FALSE);
    if (pacPathA == nullptr || pacPathB == nullptr)
    {
        return DATABASEUTILITY_RESULT_NO_REFERENCE_PATH;
    }

    // 2.-5.
    ReferenceCopy sA = {pacPathA, SQL_hOpen(pacPathA, DATABASEUTILITY_OPEN_READ_FLAGS, nullptr),
                        DATABASEUTILITY_VERSION_INVALID};
    ReferenceCopy sB = {pacPathB, SQL_hOpen(pacPathB, DATABASEUTILITY_OPEN_READ_FLAGS, nullptr),
                        DATABASEUTILITY_VERSION_INVALID};
    const ReferenceCopy* psUsed = nullptr;
    const ReferenceCopy* psOther = nullptr;
    const DATABASEUTILITY_RESULT_ENUM eResult =
        eChoose(sA, sB, n32Version, un8VersionBits, &psUsed, &psOther);
    if (eResult == DATABASEUTILITY_RESULT_OK)
    {
        vSet(ppacUsedPath, psUsed->pacPath);
        vSet(pn32UsedVersion, psUsed->n32Version);
        // A lone copy stands for both versions.
        vSet(pn32OtherVersion, psOther != nullptr ? psOther->n32Version : psUsed->n32Version);
        if (psOther != nullptr)
        {
            vSet(ppacOtherPath, psOther->pacPath);
            vSet<BOOLEAN>(pbBothValid, TRUE);
        }
    }

    // 6.
    SQL_vClose(sA.hSql);
    SQL_vClose(sB.hSql);
    return eResult;
}

DATABASEUTILITY_RESULT_ENUM DATABASEUTILITY_eCheckReferenceDbs(const char* pacPathA, const char* pacPathB,
                                                               DATABASEUTILITY_VERSION_FUNCTION n32Version,
                                                               uint8_t un8VersionBits,
                                                               int32_t* pn32OtherVersion,
                                                               int32_t* pn32UsedVersion)
{
    return DATABASEUTILITY_eSelectReferenceDb(pacPathA, pacPathB, nullptr, nullptr, n32Version,
                                              pn32OtherVersion, pn32UsedVersion, nullptr, un8VersionBits);
}

SQL_OBJECT DATABASEUTILITY_hOpenReferenceDb(const char* pacPathA, const char* pacPathB,
                                            const char** ppacUsedPath,
                                            DATABASEUTILITY_VERSION_FUNCTION n32Version, BOOLEAN bDeleteOther,
                                            BOOLEAN* pbBothValid, uint8_t un8VersionBits,
                                            DATABASEUTILITY_CHECK_FUNCTION bCheck, void* pvCheckArgument,
                                            DATABASEUTILITY_RESULT_ENUM* peResult, uint32_t un32OpenFlags)
{
    DATABASEUTILITY_RESULT_ENUM eLocal = DATABASEUTILITY_RESULT_OK;
    DATABASEUTILITY_RESULT_ENUM* peOut = peResult != nullptr ? peResult : &eLocal;
    const char* pacUsed = nullptr;
    const char* pacOther = nullptr;
    *peOut = DATABASEUTILITY_eSelectReferenceDb(pacPathA, pacPathB, &pacOther, &pacUsed, n32Version, nullptr,
                                                nullptr, pbBothValid, un8VersionBits);
    vSet(ppacUsedPath, pacUsed);
    if (*peOut != DATABASEUTILITY_RESULT_OK)
    {
        return nullptr;
    }
    SQL_OBJECT hSql = DATABASEUTILITY_hOpenChecked(pacUsed, bCheck, pvCheckArgument, peOut, un32OpenFlags);
    if (hSql != nullptr && bDeleteOther == TRUE && pacOther != nullptr)
    {
        // Only now is there a copy that is known to work; a copy that stays behind costs room only.
        (void)iRemoveDatabase(pacOther);
    }
    return hSql;
}

// =============================================================================================
// Service databases
// =============================================================================================

SQL_OBJECT DATABASEUTILITY_hOpenOrCreate(const char* pacPath, DATABASEUTILITY_CREATE_FUNCTION bCreate,
                                         void* pvCreateArgument, DATABASEUTILITY_CHECK_FUNCTION bCheck,
                                         void* pvCheckArgument, DATABASEUTILITY_RESULT_ENUM* peResult)
{
    DATABASEUTILITY_RESULT_ENUM eLocal = DATABASEUTILITY_RESULT_OK;
    DATABASEUTILITY_RESULT_ENUM* peOut = peResult != nullptr ? peResult : &eLocal;

    // 1.
    SQL_RESULT_ENUM eOpen = SQL_RESULT_ERROR;
    SQL_OBJECT hSql = hOpenPath(pacPath, DATABASEUTILITY_OPEN_CREATE_FLAGS, peOut, &eOpen);

    // 6. SQLite's integrity check failed: rebuilt only from the service's own schema.
    if (hSql == nullptr)
    {
        if (eOpen == SQL_RESULT_CORRUPT && bCreate != nullptr)
        {
            return hRecreate(pacPath, bCreate, pvCreateArgument, peOut);
        }
        return nullptr;
    }

    // 2. A new, empty file: without a schema it would only pass for a database later.
    if (eOpen == SQL_RESULT_NO_FILE)
    {
        if (bCreate == nullptr)
        {
            SQL_vClose(hSql);
            (void)iRemoveDatabase(pacPath);
            return nullptr;
        }
        return hFillCreated(pacPath, hSql, bCreate, pvCreateArgument, peOut);
    }

    // 3.
    if (eOpen != SQL_RESULT_OK)
    {
        return hClose(hSql);
    }

    // 4.
    if (bCheck == nullptr || bCheck(hSql, pvCheckArgument) == TRUE)
    {
        return hSql;
    }

    // 5.
    SQL_vClose(hSql);
    if (bCreate == nullptr)
    {
        *peOut = DATABASEUTILITY_RESULT_CHECK_REFUSED;
        return nullptr;
    }
    return hRecreate(pacPath, bCreate, pvCreateArgument, peOut);
}

SQL_OBJECT DATABASEUTILITY_hOpenChecked(const char* pacPath, DATABASEUTILITY_CHECK_FUNCTION bCheck,
                                        void* pvCheckArgument, DATABASEUTILITY_RESULT_ENUM* peResult,
                                        uint32_t un32OpenFlags)
{
    DATABASEUTILITY_RESULT_ENUM eLocal = DATABASEUTILITY_RESULT_OK;
    DATABASEUTILITY_RESULT_ENUM* peOut = peResult != nullptr ? peResult : &eLocal;
    SQL_RESULT_ENUM eOpen = SQL_RESULT_ERROR;
    SQL_OBJECT hSql = hOpenPath(pacPath, un32OpenFlags, peOut, &eOpen);
    if (eOpen != SQL_RESULT_OK)
    {
        return hClose(hSql);
    }
    if (bCheck != nullptr && bCheck(hSql, pvCheckArgument) != TRUE)
    {
        *peOut = DATABASEUTILITY_RESULT_CHECK_REFUSED;
        return hClose(hSql);
    }
    return hSql;
}

// =============================================================================================
// Stamp and copy
// =============================================================================================

BOOLEAN DATABASEUTILITY_bUpdateTimestamp(SQL_OBJECT hSql, char* pacBuffer, size_t tBufferSize)
{
    uint32_t un32Seconds = 0;
    if (hSql == nullptr || pacBuffer == nullptr || OSAL_eTimeGet(&un32Seconds) != OSAL_SUCCESS)
    {
        return FALSE;
    }
    // The seconds go out as a 64-bit number: a signed 32-bit field would turn negative in 2038.
    const int iLength =
        snprintf(pacBuffer, tBufferSize, DATABASEUTILITY_TIMESTAMP_UPDATE_FORMAT,
                 static_cast<long long>(un32Seconds), DATABASEUTILITY_TIMESTAMP_TYPE_MODIFIED);
    if (iLength < 0 || static_cast<size_t>(iLength) >= tBufferSize)
    {
        // A cut statement could still run, and do something else than asked.
        return FALSE;
    }
    return SQL_bExecuteCommand(hSql, pacBuffer);
}

BOOLEAN DATABASEUTILITY_bCopyDatabase(const char* pacTargetPath, const char* pacSourcePath)
{
    if (pacTargetPath == nullptr || pacSourcePath == nullptr || strcmp(pacTargetPath, pacSourcePath) == 0)
    {
        return FALSE;
    }
    SQL_RESULT_ENUM eOpen = SQL_RESULT_ERROR;
    SQL_OBJECT hSource = SQL_hOpen(pacSourcePath, DATABASEUTILITY_OPEN_READ_FLAGS, &eOpen);
    if (hSource == nullptr || SQL_bExecuteCommand(hSource, DBU_SOURCE_READ_CHECK) != TRUE)
    {
        // Nothing to copy from: the target stays as it is.
        SQL_vClose(hSource);
        return FALSE;
    }
    // The copy overwrites the target whole; the target goes first only so that a damaged one
    // cannot keep it from opening.
    (void)iRemoveDatabase(pacTargetPath);
    SQL_OBJECT hTarget = SQL_hOpen(pacTargetPath, DATABASEUTILITY_OPEN_TARGET_FLAGS, &eOpen);
    if (hTarget == nullptr)
    {
        SQL_vClose(hSource);
        return FALSE;
    }
    const BOOLEAN bCopied = SQL_bCopyDatabase(hTarget, hSource);
    SQL_vClose(hTarget);
    SQL_vClose(hSource);
    return bCopied;
}
