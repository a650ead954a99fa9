// The SQL wrapper over SQLite's C interface, with the adapter "osal" as SQLite's default VFS.
#include "data/sql.h"

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <type_traits>

#include "core/kra_string.h"
#include "data/sql_vfs.h"
#include "osal/osal.h"

// ---------------------------------------------------------------------------------------------
// Process-wide state
// ---------------------------------------------------------------------------------------------

namespace
{

// Detached OSAL threads may still open and close connections after main has returned.
static_assert(std::is_trivially_destructible_v<std::mutex>);
static_assert(std::is_trivially_destructible_v<std::once_flag>);

// Guards the control pointer itself (not the work under the semaphore): a last close may delete
// the record while another task is about to take its semaphore. The OSAL core lock cannot serve:
// it does nothing before the OSAL has started, and the wrapper also runs in tools and tests.
std::mutex gtControlGuard;
SQL_CONTROL_STRUCT* gpsControl = nullptr; // the control record, under gtControlGuard

// Number in the name of the next connection record.
std::atomic<uint32_t> gun32ConnectionCounter{0};

// One-time set-up of SQLite for the library.
std::once_flag gtInitOnce;
std::atomic<bool> gbInitialised{false};

// Open flags that are refused (create together with read-only and no check; any unknown bit).
constexpr uint32_t kun32RefusedFlags = SQL_OPEN_ALL_FLAGS;

// Texts of the wrapper.
constexpr char kacMemoryPath[] = ":memory:";
constexpr char kacIntegrityCheck[] = "pragma integrity_check;";
constexpr char kacIntegrityOk[] = "ok";
constexpr char kacBegin[] = "begin;";
constexpr char kacEnd[] = "end;";
constexpr char kacPageSizeQuery[] = "PRAGMA page_size";
constexpr char kacPageSizeFormat[] = "PRAGMA page_size=%5u";
constexpr char kacMainDatabase[] = "main";
constexpr char kacAttachFormat[] = "attach %Q as \"%w\";";
constexpr char kacDetachFormat[] = "detach \"%w\";";
constexpr char kacUriScheme[] = "file:";
constexpr char kacRtreeOption[] = "ENABLE_RTREE";
// A detach command's buffer: the quoted longest alias fits whole.
constexpr size_t ktDetachCommandSize = sizeof("detach \"\";") + SQL_ALIAS_MAX_LENGTH;
// Room for the number in a record's name.
constexpr size_t ktNameSize = 32;

void vInitialise()
{
    // The adapter goes in before anything else starts SQLite: URI names are turned off only then.
    const bool bRegistered = OSALVFS_bRegister();
    const bool bThreadSafe = sqlite3_threadsafe() != 0;
    const bool bRtree = sqlite3_compileoption_used(kacRtreeOption) != 0;
    gbInitialised.store(bRegistered && bThreadSafe && bRtree);
}

BOOLEAN bInitialise()
{
    std::call_once(gtInitOnce, vInitialise);
    return gbInitialised.load();
}

// A relative name that SQLite could read as a URI ("file:...") gets "./" in front: the same file,
// never another VFS.
char* pacPlainPath(const char* pacPath)
{
    if (strncmp(pacPath, kacUriScheme, strlen(kacUriScheme)) == 0)
    {
        return sqlite3_mprintf("./%s", pacPath);
    }
    return sqlite3_mprintf("%s", pacPath);
}

// A database alias: a plain identifier of at most SQL_ALIAS_MAX_LENGTH characters.
BOOLEAN bValidAlias(const char* pacAlias)
{
    if (pacAlias == nullptr)
    {
        return FALSE;
    }
    const size_t tLength = strlen(pacAlias);
    if (tLength == 0 || tLength > SQL_ALIAS_MAX_LENGTH)
    {
        return FALSE;
    }
    for (size_t tIndex = 0; tIndex < tLength; ++tIndex)
    {
        const char cChar = pacAlias[tIndex];
        const bool bLetter = (cChar >= 'a' && cChar <= 'z') || (cChar >= 'A' && cChar <= 'Z') || cChar == '_';
        const bool bDigit = cChar >= '0' && cChar <= '9';
        if (!bLetter && !(bDigit && tIndex > 0))
        {
            return FALSE;
        }
    }
    return TRUE;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Control record
// ---------------------------------------------------------------------------------------------

namespace
{

void vReleaseControl(SQL_CONTROL_STRUCT* psControl, BOOLEAN bHeld);

// Takes "SqlIntCntrlSem", creating the control record first when there is none and bCreate is
// given. Returns the record with its semaphore held, or null. A task counts itself among the
// record's takers before it waits, so the last close cannot delete the semaphore under it.
SQL_CONTROL_STRUCT* psTakeControl(BOOLEAN bCreate)
{
    SQL_CONTROL_STRUCT* psControl = nullptr;
    {
        std::lock_guard<std::mutex> tGuard(gtControlGuard);
        psControl = gpsControl;
        if (psControl != nullptr)
        {
            ++psControl->un32Takers;
        }
    }
    if (psControl == nullptr)
    {
        if (!bCreate)
        {
            return nullptr;
        }
        auto* psNew = static_cast<SQL_CONTROL_STRUCT*>(
            OSAL_pvMemoryAllocate(SQL_CONTROL_OBJECT_NAME, sizeof(SQL_CONTROL_STRUCT), TRUE));
        if (psNew == nullptr)
        {
            return nullptr;
        }
        // Created taken: its creator holds it.
        if (OSAL_eSemCreate(&psNew->hSem, SQL_CONTROL_SEM_NAME, 0, 1, 0) != OSAL_SUCCESS)
        {
            OSAL_vMemoryFree(psNew);
            return nullptr;
        }
        psNew->un32Takers = 1;
        {
            std::lock_guard<std::mutex> tGuard(gtControlGuard);
            if (gpsControl == nullptr)
            {
                gpsControl = psNew;
                return psNew;
            }
            // Another task installed one meanwhile: wait for that one instead.
            psControl = gpsControl;
            ++psControl->un32Takers;
        }
        OSAL_eSemDelete(psNew->hSem);
        OSAL_vMemoryFree(psNew);
    }
    if (OSAL_eSemTake(psControl->hSem, OSAL_OBJ_TIMEOUT_INFINITE) == OSAL_SUCCESS)
    {
        return psControl;
    }
    // The semaphore cannot be taken: withdraw, and let the last one out delete the record.
    vReleaseControl(psControl, FALSE);
    return nullptr;
}

// Leaves the record: gives its semaphore back (when bHeld), or deletes the record with it when
// no connection is left and no other task holds or waits for it.
void vReleaseControl(SQL_CONTROL_STRUCT* psControl, BOOLEAN bHeld)
{
    BOOLEAN bDelete = FALSE;
    {
        std::lock_guard<std::mutex> tGuard(gtControlGuard);
        --psControl->un32Takers;
        // Takers first: with none left nobody can be changing the connection count.
        if (psControl->un32Takers == 0 && psControl->un16Connections == 0)
        {
            gpsControl = nullptr;
            bDelete = TRUE;
        }
    }
    if (bDelete)
    {
        OSAL_eSemDelete(psControl->hSem);
        OSAL_vMemoryFree(psControl);
    }
    else if (bHeld)
    {
        OSAL_eSemGive(psControl->hSem);
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Connections
// ---------------------------------------------------------------------------------------------

namespace
{

// Frees what a connection holds and the record.
void vTearDown(SQL_OBJECT hSql)
{
    if (hSql->pacBuffer != nullptr)
    {
        OSAL_vMemoryFree(hSql->pacBuffer);
        hSql->pacBuffer = nullptr;
    }
    if (hSql->psBeginStatement != nullptr)
    {
        sqlite3_finalize(hSql->psBeginStatement);
        hSql->psBeginStatement = nullptr;
    }
    if (hSql->psEndStatement != nullptr)
    {
        sqlite3_finalize(hSql->psEndStatement);
        hSql->psEndStatement = nullptr;
    }
    if (hSql->psDb != nullptr)
    {
        // A plain close would refuse while the caller still holds statements and leave the
        // connection open for good; this one ends it now and frees it with the last statement.
        sqlite3_close_v2(hSql->psDb);
        hSql->psDb = nullptr;
    }
    OSAL_vMemoryFree(hSql);
}

// The integrity check's verdict, kept by its row callback.
struct INTEGRITY_STRUCT
{
    BOOLEAN bOk; // a row said "ok" and no row said anything else
};

BOOLEAN bIntegrityRow(SQL_COLUMN_STRUCT* psColumns, uint32_t un32Columns, void* pvUserData)
{
    auto* psVerdict = static_cast<INTEGRITY_STRUCT*>(pvUserData);
    for (uint32_t un32Index = 0; un32Index < un32Columns; ++un32Index)
    {
        if (psColumns[un32Index].eType != SQL_COLUMN_TEXT)
        {
            continue;
        }
        if (strcmp(psColumns[un32Index].uValue.pacText, kacIntegrityOk) != 0)
        {
            psVerdict->bOk = FALSE;
            return FALSE;
        }
        psVerdict->bOk = TRUE;
    }
    return TRUE;
}

// Runs the integrity check. TRUE: the database is sound.
BOOLEAN bIntegrityCheck(SQL_OBJECT hSql)
{
    sqlite3_stmt* psStatement = nullptr;
    hSql->n32LastResult = sqlite3_prepare(hSql->psDb, kacIntegrityCheck, -1, &psStatement, nullptr);
    if (hSql->n32LastResult != SQLITE_OK || psStatement == nullptr)
    {
        return FALSE;
    }
    INTEGRITY_STRUCT sVerdict = {FALSE};
    SQL_eQuery2RowData(psStatement, bIntegrityRow, &sVerdict);
    hSql->n32LastResult = sqlite3_finalize(psStatement);
    return hSql->n32LastResult == SQLITE_OK && sVerdict.bOk;
}

// Opens the connection of a record. The result code for the caller.
SQL_RESULT_ENUM eOpenConnection(SQL_OBJECT hSql, const char* pacPath, int iSqliteFlags, uint32_t un32Flags)
{
    char* pacOpenPath = pacPlainPath(pacPath);
    if (pacOpenPath == nullptr)
    {
        return SQL_RESULT_ERROR;
    }
    hSql->n32LastResult = sqlite3_open_v2(pacOpenPath, &hSql->psDb, iSqliteFlags, nullptr);
    sqlite3_free(pacOpenPath);
    if (hSql->n32LastResult != SQLITE_OK)
    {
        return SQL_RESULT_OPEN_FAILED;
    }
    if ((un32Flags & SQL_OPEN_NO_INTEGRITY_CHECK) == 0 && !bIntegrityCheck(hSql))
    {
        return SQL_RESULT_CORRUPT;
    }
    return SQL_RESULT_OK;
}

} // namespace

SQL_OBJECT SQL_hOpen(const char* pacPath, uint32_t un32Flags, SQL_RESULT_ENUM* peResult)
{
    SQL_RESULT_ENUM eLocal = SQL_RESULT_ERROR;
    SQL_RESULT_ENUM* peCode = peResult != nullptr ? peResult : &eLocal;
    *peCode = SQL_RESULT_ERROR;
    if (un32Flags == kun32RefusedFlags || (un32Flags & ~SQL_OPEN_ALL_FLAGS) != 0 || pacPath == nullptr)
    {
        return nullptr;
    }
    if (!bInitialise())
    {
        return nullptr;
    }
    SQL_CONTROL_STRUCT* psControl = psTakeControl(TRUE);
    if (psControl == nullptr)
    {
        return nullptr;
    }
    *peCode = SQL_RESULT_OK;
    SQL_OBJECT hSql = nullptr;

    // Choose SQLite's open flags.
    int iSqliteFlags = 0;
    uint8_t un8Attributes = 0;
    if (pacPath[0] == '\0' || strcmp(pacPath, kacMemoryPath) == 0)
    {
        iSqliteFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    }
    else if (OSAL_bFileSystemGetFileAttributes(pacPath, &un8Attributes))
    {
        if ((un32Flags & SQL_OPEN_READ_ONLY) != 0)
        {
            iSqliteFlags = SQLITE_OPEN_READONLY;
        }
        else if ((un8Attributes & OSAL_FILE_ATTR_WRITE) != 0)
        {
            iSqliteFlags = SQLITE_OPEN_READWRITE;
        }
        else
        {
            *peCode = SQL_RESULT_READ_ONLY;
        }
    }
    else
    {
        *peCode = SQL_RESULT_NO_FILE;
        if ((un32Flags & SQL_OPEN_CREATE) != 0)
        {
            iSqliteFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
        }
    }

    if (iSqliteFlags != 0 && psControl->un16Connections == UINT16_MAX)
    {
        *peCode = SQL_RESULT_ERROR;
        iSqliteFlags = 0;
    }
    if (iSqliteFlags != 0)
    {
        const uint32_t un32Number = gun32ConnectionCounter.fetch_add(1);
        char acName[ktNameSize] = {};
        snprintf(acName, sizeof(acName), SQL_OBJECT_NAME_FORMAT, un32Number);
        hSql = static_cast<SQL_OBJECT>(OSAL_pvMemoryAllocate(acName, sizeof(SQL_OBJECT_STRUCT), TRUE));
        if (hSql != nullptr)
        {
            snprintf(acName, sizeof(acName), SQL_BUFFER_NAME_FORMAT, un32Number);
            hSql->pacBuffer =
                static_cast<char*>(OSAL_pvMemoryAllocate(acName, SQL_SCRATCH_INITIAL_SIZE, TRUE));
            hSql->un32BufferSize = hSql->pacBuffer != nullptr ? SQL_SCRATCH_INITIAL_SIZE : 0;
        }
        if (hSql == nullptr || hSql->pacBuffer == nullptr)
        {
            *peCode = SQL_RESULT_ERROR;
        }
        else
        {
            const SQL_RESULT_ENUM eOpen = eOpenConnection(hSql, pacPath, iSqliteFlags, un32Flags);
            if (eOpen != SQL_RESULT_OK)
            {
                *peCode = eOpen;
            }
        }
        if (*peCode != SQL_RESULT_OK && *peCode != SQL_RESULT_NO_FILE && hSql != nullptr)
        {
            vTearDown(hSql);
            hSql = nullptr;
        }
        if (hSql != nullptr)
        {
            ++psControl->un16Connections;
        }
    }
    vReleaseControl(psControl, TRUE);
    return hSql;
}

void SQL_vClose(SQL_OBJECT hSql)
{
    if (hSql == nullptr)
    {
        return;
    }
    SQL_CONTROL_STRUCT* psControl = psTakeControl(FALSE);
    // The connection goes in every case; only the count needs the semaphore.
    vTearDown(hSql);
    if (psControl == nullptr)
    {
        return;
    }
    if (psControl->un16Connections > 0)
    {
        --psControl->un16Connections;
    }
    vReleaseControl(psControl, TRUE);
}

// ---------------------------------------------------------------------------------------------
// Copy, attach, detach
// ---------------------------------------------------------------------------------------------

namespace
{

// The page size read by the copy's query.
struct PAGE_SIZE_STRUCT
{
    int64_t n64PageSize; // 0 until a row gives exactly one integer column
};

BOOLEAN bPageSizeRow(SQL_COLUMN_STRUCT* psColumns, uint32_t un32Columns, void* pvUserData)
{
    if (un32Columns == 1 && psColumns[0].eType == SQL_COLUMN_INTEGER)
    {
        static_cast<PAGE_SIZE_STRUCT*>(pvUserData)->n64PageSize = psColumns[0].n64Value;
    }
    return TRUE;
}

} // namespace

BOOLEAN SQL_bCopyDatabase(SQL_OBJECT hDestination, SQL_OBJECT hSource)
{
    if (hDestination == nullptr || hSource == nullptr)
    {
        return FALSE;
    }
    PAGE_SIZE_STRUCT sPageSize = {0};
    if (!SQL_bQuery(hSource, kacPageSizeQuery, bPageSizeRow, &sPageSize) || sPageSize.n64PageSize <= 0 ||
        sPageSize.n64PageSize > UINT16_MAX + 1)
    {
        return FALSE;
    }
    char acCommand[SQL_PAGE_SIZE_COMMAND_SIZE] = {};
    sqlite3_snprintf(sizeof(acCommand), acCommand, kacPageSizeFormat,
                     static_cast<unsigned>(sPageSize.n64PageSize));
    // A destination that already holds pages keeps its size; the backup copes with either.
    (void)SQL_bExecuteCommand(hDestination, acCommand);

    sqlite3_backup* psBackup =
        sqlite3_backup_init(hDestination->psDb, kacMainDatabase, hSource->psDb, kacMainDatabase);
    if (psBackup == nullptr)
    {
        hDestination->n32LastResult = sqlite3_errcode(hDestination->psDb);
        return FALSE;
    }
    const int eStep = sqlite3_backup_step(psBackup, -1);
    const int eFinish = sqlite3_backup_finish(psBackup);
    hDestination->n32LastResult = eFinish;
    return eFinish == SQLITE_OK && eStep == SQLITE_DONE;
}

BOOLEAN SQL_bAttach(SQL_OBJECT hSql, const char* pacPath, const char* pacAlias, SQL_RESULT_ENUM* peResult)
{
    SQL_RESULT_ENUM eLocal = SQL_RESULT_OK;
    SQL_RESULT_ENUM* peCode = peResult != nullptr ? peResult : &eLocal;
    *peCode = SQL_RESULT_OK;
    if (hSql == nullptr || pacPath == nullptr || !bValidAlias(pacAlias) ||
        strlen(pacPath) > SQL_ATTACH_PATH_MAX_LENGTH)
    {
        return FALSE;
    }
    uint8_t un8Attributes = 0;
    if (!OSAL_bFileSystemGetFileAttributes(pacPath, &un8Attributes))
    {
        *peCode = SQL_RESULT_NO_FILE;
        return FALSE;
    }
    char* pacFile = pacPlainPath(pacPath);
    // Sized to the text: a path whose quotes are doubled is never cut.
    char* pacCommand = pacFile != nullptr ? sqlite3_mprintf(kacAttachFormat, pacFile, pacAlias) : nullptr;
    sqlite3_free(pacFile);
    if (pacCommand == nullptr)
    {
        hSql->n32LastResult = SQLITE_NOMEM;
        *peCode = SQL_RESULT_OPEN_FAILED;
        return FALSE;
    }
    char* pacError = nullptr;
    hSql->n32LastResult = sqlite3_exec(hSql->psDb, pacCommand, nullptr, nullptr, &pacError);
    sqlite3_free(pacCommand);
    sqlite3_free(pacError);
    if (hSql->n32LastResult == SQLITE_OK)
    {
        return TRUE;
    }
    *peCode = (hSql->n32LastResult & 0xff) == SQLITE_CORRUPT ? SQL_RESULT_CORRUPT : SQL_RESULT_OPEN_FAILED;
    return FALSE;
}

void SQL_vDetach(SQL_OBJECT hSql, const char* pacAlias)
{
    if (hSql == nullptr)
    {
        return;
    }
    if (!bValidAlias(pacAlias))
    {
        hSql->n32LastResult = SQLITE_ERROR;
        return;
    }
    char acCommand[ktDetachCommandSize] = {};
    sqlite3_snprintf(sizeof(acCommand), acCommand, kacDetachFormat, pacAlias);
    char* pacError = nullptr;
    hSql->n32LastResult = sqlite3_exec(hSql->psDb, acCommand, nullptr, nullptr, &pacError);
    sqlite3_free(pacError);
}

// ---------------------------------------------------------------------------------------------
// Commands and binding
// ---------------------------------------------------------------------------------------------

BOOLEAN SQL_bExecuteCommand(SQL_OBJECT hSql, const char* pacSql)
{
    if (hSql == nullptr || pacSql == nullptr)
    {
        return FALSE;
    }
    char* pacError = nullptr;
    hSql->n32LastResult = sqlite3_exec(hSql->psDb, pacSql, nullptr, nullptr, &pacError);
    sqlite3_free(pacError);
    return hSql->n32LastResult == SQLITE_OK;
}

namespace
{

// Binds a STRING through the scratch buffer (grown to the text length + margin when too small).
int eBindString(SQL_OBJECT hSql, sqlite3_stmt* psStatement, int iPosition, STRING_OBJECT hString)
{
    if (hString == nullptr)
    {
        return sqlite3_bind_text(psStatement, iPosition, "", 0, SQLITE_STATIC);
    }
    const size_t tLength = STRING_tSize(hString);
    if (tLength > static_cast<size_t>(INT32_MAX) - SQL_SCRATCH_MARGIN)
    {
        return SQLITE_TOOBIG;
    }
    if (tLength >= hSql->un32BufferSize)
    {
        const auto un32NewSize = static_cast<uint32_t>(tLength + SQL_SCRATCH_MARGIN);
        // The name carries the connection counter as it stands (the names are for diagnostics).
        char acName[ktNameSize] = {};
        snprintf(acName, sizeof(acName), SQL_BUFFER_NAME_FORMAT, gun32ConnectionCounter.load());
        auto* pacNew = static_cast<char*>(OSAL_pvMemoryAllocate(acName, un32NewSize, FALSE));
        if (pacNew == nullptr)
        {
            return SQL_LAST_RESULT_NO_MEMORY;
        }
        OSAL_vMemoryFree(hSql->pacBuffer);
        hSql->pacBuffer = pacNew;
        hSql->un32BufferSize = un32NewSize;
    }
    STRING_tCopyToCStr(hString, hSql->pacBuffer, hSql->un32BufferSize);
    return sqlite3_bind_text(psStatement, iPosition, hSql->pacBuffer, static_cast<int>(tLength),
                             SQLITE_TRANSIENT);
}

// Binds one typed argument at iPosition (from 1). SQLite's code, SQL_LAST_RESULT_NO_MEMORY when
// the scratch buffer could not grow, SQLITE_MISUSE for a type above SQL_PARAM_STRING or a
// missing 64-bit value.
int eBindParameter(SQL_OBJECT hSql, sqlite3_stmt* psStatement, int iPosition, SQL_PARAM_TYPE_ENUM eType,
                   size_t tLength, SQL_PARAM_VALUE_UNION uValue)
{
    switch (eType)
    {
    case SQL_PARAM_INT:
        return sqlite3_bind_int(psStatement, iPosition, uValue.n32Value);
    case SQL_PARAM_INT64:
        if (uValue.pn64Value == nullptr)
        {
            return SQLITE_MISUSE;
        }
        return sqlite3_bind_int64(psStatement, iPosition, *uValue.pn64Value);
    case SQL_PARAM_TEXT:
        return sqlite3_bind_text(psStatement, iPosition, uValue.pacText, -1, SQLITE_TRANSIENT);
    case SQL_PARAM_BLOB:
        if (tLength > static_cast<size_t>(INT_MAX))
        {
            return SQLITE_TOOBIG;
        }
        return sqlite3_bind_blob(psStatement, iPosition, uValue.pvBlob, static_cast<int>(tLength),
                                 SQLITE_TRANSIENT);
    case SQL_PARAM_STRING:
        return eBindString(hSql, psStatement, iPosition, uValue.hString);
    default:
        return SQLITE_MISUSE;
    }
}

} // namespace

BOOLEAN SQL_bExecuteBoundCommand(SQL_OBJECT hSql, const char* pacSql, uint32_t un32Count,
                                 SQL_BIND_CALLBACK bBind, void* pvUserData)
{
    if (hSql == nullptr || pacSql == nullptr || bBind == nullptr || un32Count == 0)
    {
        return FALSE;
    }
    sqlite3_stmt* psStatement = nullptr;
    hSql->n32LastResult = sqlite3_prepare_v2(hSql->psDb, pacSql, -1, &psStatement, nullptr);
    if (hSql->n32LastResult != SQLITE_OK)
    {
        return FALSE;
    }
    if (psStatement == nullptr)
    {
        // Nothing but white space or comments: nothing to run.
        return TRUE;
    }
    SQL_PARAM_TYPE_ENUM eType = SQL_PARAM_NONE;
    int eBind = SQLITE_OK;
    for (uint32_t un32Index = 0; un32Index < un32Count && un32Index < static_cast<uint32_t>(INT_MAX);
         ++un32Index)
    {
        size_t tLength = 0;
        SQL_PARAM_VALUE_UNION uValue = {};
        uValue.tWord = 0;
        if (!bBind(un32Index, &eType, &tLength, &uValue, pvUserData))
        {
            break;
        }
        if (eType > SQL_PARAM_STRING)
        {
            continue;
        }
        eBind = eBindParameter(hSql, psStatement, static_cast<int>(un32Index) + 1, eType, tLength, uValue);
        if (eBind != SQLITE_OK)
        {
            break;
        }
    }
    if (eBind != SQLITE_OK)
    {
        // What is not bound would be stored as NULL: the statement does not run.
        sqlite3_finalize(psStatement);
        hSql->n32LastResult = eBind;
        return FALSE;
    }
    SQL_eQuery2RowData(psStatement, nullptr, nullptr);
    hSql->n32LastResult = sqlite3_finalize(psStatement);
    return hSql->n32LastResult == SQLITE_OK;
}

// ---------------------------------------------------------------------------------------------
// Transactions
// ---------------------------------------------------------------------------------------------

namespace
{

// Runs a cached statement once and resets it.
BOOLEAN bRunCached(SQL_OBJECT hSql, sqlite3_stmt* psStatement)
{
    const int eStep = SQL_eQuery2RowData(psStatement, nullptr, nullptr);
    const int eReset = sqlite3_reset(psStatement);
    const BOOLEAN bStepped = eStep == SQLITE_ROW || eStep == SQLITE_DONE;
    hSql->n32LastResult = bStepped ? eReset : eStep;
    return eReset == SQLITE_OK && bStepped;
}

} // namespace

BOOLEAN SQL_bStartTransaction(SQL_OBJECT hSql)
{
    if (hSql == nullptr)
    {
        return FALSE;
    }
    if (hSql->psBeginStatement == nullptr || hSql->psEndStatement == nullptr)
    {
        sqlite3_stmt* psBegin = nullptr;
        sqlite3_stmt* psEnd = nullptr;
        hSql->n32LastResult = sqlite3_prepare_v2(hSql->psDb, kacBegin, -1, &psBegin, nullptr);
        if (hSql->n32LastResult == SQLITE_OK)
        {
            hSql->n32LastResult = sqlite3_prepare_v2(hSql->psDb, kacEnd, -1, &psEnd, nullptr);
        }
        if (hSql->n32LastResult != SQLITE_OK || psBegin == nullptr || psEnd == nullptr)
        {
            sqlite3_finalize(psBegin);
            sqlite3_finalize(psEnd);
            return FALSE;
        }
        hSql->psBeginStatement = psBegin;
        hSql->psEndStatement = psEnd;
    }
    return bRunCached(hSql, hSql->psBeginStatement);
}

BOOLEAN SQL_bEndTransaction(SQL_OBJECT hSql)
{
    if (hSql == nullptr || hSql->psEndStatement == nullptr)
    {
        return FALSE;
    }
    return bRunCached(hSql, hSql->psEndStatement);
}

// ---------------------------------------------------------------------------------------------
// Queries and prepared statements
// ---------------------------------------------------------------------------------------------

int SQL_eQuery2RowData(sqlite3_stmt* psStatement, SQL_ROW_CALLBACK bRow, void* pvUserData)
{
    int eResult = sqlite3_step(psStatement);
    if (eResult != SQLITE_ROW || bRow == nullptr)
    {
        return eResult;
    }
    const int iColumns = sqlite3_column_count(psStatement);
    if (iColumns <= 0)
    {
        return SQLITE_ROW;
    }
    auto* psCells = static_cast<SQL_COLUMN_STRUCT*>(OSAL_pvMemoryAllocate(
        SQL_ROW_CELLS_NAME, sizeof(SQL_COLUMN_STRUCT) * static_cast<size_t>(iColumns), TRUE));
    if (psCells == nullptr)
    {
        return SQLITE_ROW;
    }
    BOOLEAN bFirstRow = TRUE;
    do
    {
        for (int iColumn = 0; iColumn < iColumns; ++iColumn)
        {
            SQL_COLUMN_STRUCT& sCell = psCells[iColumn];
            if (bFirstRow)
            {
                sCell.pacName = sqlite3_column_name(psStatement, iColumn);
            }
            switch (sqlite3_column_type(psStatement, iColumn))
            {
            case SQLITE_INTEGER:
                sCell.eType = SQL_COLUMN_INTEGER;
                sCell.n64Value = sqlite3_column_int64(psStatement, iColumn);
                sCell.uValue.n32Value = static_cast<int32_t>(sCell.n64Value);
                break;
            case SQLITE_TEXT:
                sCell.eType = SQL_COLUMN_TEXT;
                sCell.uValue.pacText =
                    reinterpret_cast<const char*>(sqlite3_column_text(psStatement, iColumn));
                break;
            case SQLITE_BLOB:
                sCell.eType = SQL_COLUMN_BLOB;
                sCell.uValue.pvBlob = sqlite3_column_blob(psStatement, iColumn);
                sCell.tLength = static_cast<size_t>(sqlite3_column_bytes(psStatement, iColumn));
                break;
            default:
                sCell.eType = SQL_COLUMN_NULL;
                break;
            }
        }
        bFirstRow = FALSE;
        if (!bRow(psCells, static_cast<uint32_t>(iColumns), pvUserData))
        {
            eResult = SQLITE_ROW;
            break;
        }
        eResult = sqlite3_step(psStatement);
    } while (eResult == SQLITE_ROW);
    OSAL_vMemoryFree(psCells);
    return eResult;
}

BOOLEAN SQL_bQuery(SQL_OBJECT hSql, const char* pacSql, SQL_ROW_CALLBACK bRow, void* pvUserData)
{
    if (hSql == nullptr || pacSql == nullptr || bRow == nullptr)
    {
        return FALSE;
    }
    sqlite3_stmt* psStatement = nullptr;
    hSql->n32LastResult = sqlite3_prepare(hSql->psDb, pacSql, -1, &psStatement, nullptr);
    if (hSql->n32LastResult != SQLITE_OK)
    {
        return FALSE;
    }
    if (psStatement == nullptr)
    {
        return TRUE;
    }
    SQL_eQuery2RowData(psStatement, bRow, pvUserData);
    hSql->n32LastResult = sqlite3_finalize(psStatement);
    return hSql->n32LastResult == SQLITE_OK;
}

sqlite3_stmt* SQL_hPrepareStatement(SQL_OBJECT hSql, const char* pacSql)
{
    if (hSql == nullptr || pacSql == nullptr)
    {
        return nullptr;
    }
    sqlite3_stmt* psStatement = nullptr;
    hSql->n32LastResult = sqlite3_prepare_v2(hSql->psDb, pacSql, -1, &psStatement, nullptr);
    if (hSql->n32LastResult != SQLITE_OK)
    {
        sqlite3_finalize(psStatement);
        return nullptr;
    }
    return psStatement;
}

void SQL_vFinalizeStatement(SQL_OBJECT hSql, sqlite3_stmt* psStatement)
{
    if (hSql == nullptr || psStatement == nullptr)
    {
        return;
    }
    hSql->n32LastResult = sqlite3_finalize(psStatement);
}

BOOLEAN SQL_bExecutePreparedStatement(SQL_OBJECT hSql, sqlite3_stmt* psStatement, SQL_ROW_CALLBACK bRow,
                                      void* pvUserData, uint32_t un32Count, const SQL_PARAM_STRUCT* pasParams)
{
    if (hSql == nullptr || psStatement == nullptr || (un32Count > 0 && pasParams == nullptr) ||
        un32Count > static_cast<uint32_t>(INT_MAX))
    {
        return FALSE;
    }
    for (uint32_t un32Index = 0; un32Index < un32Count; ++un32Index)
    {
        const SQL_PARAM_STRUCT& sParam = pasParams[un32Index];
        const int eBind = eBindParameter(hSql, psStatement, static_cast<int>(un32Index) + 1, sParam.eType,
                                         sParam.tLength, sParam.uValue);
        if (eBind != SQLITE_OK)
        {
            hSql->n32LastResult = eBind;
            return FALSE;
        }
    }
    const int eLoop = SQL_eQuery2RowData(psStatement, bRow, pvUserData);
    const int eReset = sqlite3_reset(psStatement);
    const BOOLEAN bRan = eLoop == SQLITE_ROW || eLoop == SQLITE_DONE;
    hSql->n32LastResult = bRan ? eReset : eLoop;
    return eReset == SQLITE_OK && bRan;
}

BOOLEAN SQL_bLastInsertRowId(SQL_OBJECT hSql, int32_t* pn32RowId)
{
    if (hSql == nullptr || pn32RowId == nullptr)
    {
        return FALSE;
    }
    *pn32RowId = static_cast<int32_t>(sqlite3_last_insert_rowid(hSql->psDb));
    return TRUE;
}

// ---------------------------------------------------------------------------------------------
// Interface table
// ---------------------------------------------------------------------------------------------

const SQL_INTERFACE_STRUCT SQL = {
    SQL_hOpen,                     // 0
    SQL_vClose,                    // 1
    SQL_bCopyDatabase,             // 2
    SQL_bAttach,                   // 3
    SQL_vDetach,                   // 4
    SQL_bExecuteCommand,           // 5
    SQL_bExecuteBoundCommand,      // 6
    SQL_bStartTransaction,         // 7
    SQL_bEndTransaction,           // 8
    SQL_bQuery,                    // 9
    SQL_hPrepareStatement,         // 10
    SQL_vFinalizeStatement,        // 11
    SQL_bExecutePreparedStatement, // 12
    SQL_bLastInsertRowId,          // 13
};
