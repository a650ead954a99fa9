// The SQL wrapper: the one way the library reaches its SQLite databases. It owns the connections
// (opened with a small set of flags, optionally checked with SQLite's integrity check), keeps the
// last SQLite result of every connection, caches the statements that start and end a
// transaction, binds typed parameters (the library's STRING objects among them) and hands query
// results to the caller row by row as arrays of typed column cells.
//
// Outside text reaches SQL only as a bound parameter or as a quoted literal; database aliases
// are checked and quoted as identifiers. SQLite reaches files only through the adapter "osal"
// (sql_vfs.h), which the wrapper registers as SQLite's default when it initialises.
//
// Opening and closing are serialised process-wide by the semaphore "SqlIntCntrlSem". Nothing else
// locks: a connection and its statements are used by one task at a time.
#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>

#include "core/kra_string.h"
#include "osal/osal.h"

// ---------------------------------------------------------------------------------------------
// Figures and names
// ---------------------------------------------------------------------------------------------

inline constexpr char SQL_CONTROL_OBJECT_NAME[] = "SQL Control Object"; // the process's control record
inline constexpr char SQL_CONTROL_SEM_NAME[] = "SqlIntCntrlSem";        // serialises open and close
inline constexpr char SQL_OBJECT_NAME_FORMAT[] = "SQL:%u";              // a connection record
inline constexpr char SQL_BUFFER_NAME_FORMAT[] = "SQL: Buffer (%u)";    // a connection's scratch buffer
inline constexpr char SQL_ROW_CELLS_NAME[] = "SQL:Query2RowData";       // the cells of a query's rows
inline constexpr uint32_t SQL_SCRATCH_INITIAL_SIZE = 20;                // scratch bytes at open
inline constexpr uint32_t SQL_SCRATCH_MARGIN = 20;                      // bytes beyond a STRING's length
inline constexpr size_t SQL_ALIAS_MAX_LENGTH = 20;                      // longest database alias
inline constexpr size_t SQL_ATTACH_PATH_MAX_LENGTH = 255;               // longest attached path
inline constexpr size_t SQL_PAGE_SIZE_COMMAND_SIZE = 32;                // the page-size command's buffer

// ---------------------------------------------------------------------------------------------
// Open flags and result codes
// ---------------------------------------------------------------------------------------------

inline constexpr uint32_t SQL_OPEN_READ_ONLY = 0x1;          // open without writing
inline constexpr uint32_t SQL_OPEN_NO_INTEGRITY_CHECK = 0x2; // skip "pragma integrity_check;"
inline constexpr uint32_t SQL_OPEN_CREATE = 0x4;             // create a missing file
// Every flag bit; all three together (read-only and create) are refused too.
inline constexpr uint32_t SQL_OPEN_ALL_FLAGS =
    SQL_OPEN_READ_ONLY | SQL_OPEN_NO_INTEGRITY_CHECK | SQL_OPEN_CREATE;

// Result codes of SQL_hOpen and SQL_bAttach.
typedef enum : int32_t
{
    SQL_RESULT_OK = 0,          // success
    SQL_RESULT_ERROR = 1,       // bad flags, no control semaphore, memory exhausted (open only)
    SQL_RESULT_NO_FILE = 4,     // the file did not exist (open: created with SQL_OPEN_CREATE)
    SQL_RESULT_OPEN_FAILED = 6, // SQLite could not open the database / run the attach
    SQL_RESULT_CORRUPT = 7,     // open: the integrity check failed or could not run; attach: SQLITE_CORRUPT
    SQL_RESULT_READ_ONLY = 8    // open: the file is not writable and SQL_OPEN_READ_ONLY was not given
} SQL_RESULT_ENUM;

// The last result a connection keeps when the wrapper itself ran out of memory while binding.
inline constexpr int32_t SQL_LAST_RESULT_NO_MEMORY = 1;

// ---------------------------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------------------------

// One connection ("SQL:%u", zero-filled).
typedef struct
{
    sqlite3* psDb;                  // SQLite connection handle
    int32_t n32LastResult;          // SQLite code of the last SQLite call on this connection (or 1)
    char* pacBuffer;                // scratch buffer for STRING parameters ("SQL: Buffer (%u)")
    uint32_t un32BufferSize;        // its size in bytes; grows only
    sqlite3_stmt* psBeginStatement; // cached "begin;" (null until the first transaction)
    sqlite3_stmt* psEndStatement;   // cached "end;" (null until the first transaction)
} SQL_OBJECT_STRUCT;

// The handle of a connection.
typedef SQL_OBJECT_STRUCT* SQL_OBJECT;

// The process's control record ("SQL Control Object").
typedef struct
{
    uint16_t un16Connections; // open connections
    OSAL_SEM_OBJECT hSem;     // "SqlIntCntrlSem": serialises opening and closing
    uint32_t un32Takers;      // tasks holding or about to take hSem (under the process guard)
} SQL_CONTROL_STRUCT;

// Types of a result cell.
typedef enum : int32_t
{
    SQL_COLUMN_INTEGER = 0, // integer
    SQL_COLUMN_TEXT = 1,    // text
    SQL_COLUMN_BLOB = 2,    // blob
    SQL_COLUMN_NULL = 3     // NULL and every other storage class (floating point included)
} SQL_COLUMN_TYPE_ENUM;

// The value word of a cell: one of these, by type.
typedef union
{
    const char* pacText; // SQL_COLUMN_TEXT: the NUL-terminated text (SQLite's, valid during the callback)
    const void* pvBlob;  // SQL_COLUMN_BLOB: the bytes (SQLite's, valid during the callback)
    int32_t n32Value;    // SQL_COLUMN_INTEGER: the low 32 bits as a signed 32-bit value
} SQL_COLUMN_VALUE_UNION;

// One cell of a result row. Fields that a type does not set keep what the previous row left in
// the cell (zero on the first row).
typedef struct
{
    const char* pacName;           // column name (SQLite's; fetched on the first row)
    int64_t n64Value;              // integer columns: the value
    SQL_COLUMN_TYPE_ENUM eType;    // the cell's type
    SQL_COLUMN_VALUE_UNION uValue; // the value word
    size_t tLength;                // blob: its byte count (not set for other types)
} SQL_COLUMN_STRUCT;

// Types of a statement argument (a fixed width: callers may hand any value, which is refused).
typedef enum : int32_t
{
    SQL_PARAM_INT = 0,    // a 32-bit integer in the value word
    SQL_PARAM_INT64 = 1,  // pointer to a 64-bit integer
    SQL_PARAM_TEXT = 2,   // pointer to a NUL-terminated text
    SQL_PARAM_BLOB = 3,   // pointer to bytes, length their count
    SQL_PARAM_STRING = 4, // a STRING handle (null binds an empty text)
    SQL_PARAM_NONE = 5    // no type (the bind callback's preset; unknown to the binders)
} SQL_PARAM_TYPE_ENUM;

// The value word of an argument: one of these, by type.
typedef union
{
    int32_t n32Value;         // SQL_PARAM_INT
    const int64_t* pn64Value; // SQL_PARAM_INT64
    const char* pacText;      // SQL_PARAM_TEXT
    const void* pvBlob;       // SQL_PARAM_BLOB
    STRING_OBJECT hString;    // SQL_PARAM_STRING
    uintptr_t tWord;          // the word itself (0 before a callback fills it)
} SQL_PARAM_VALUE_UNION;

// One typed statement argument. Texts, blobs and STRINGs are copied by SQLite at once.
typedef struct
{
    SQL_PARAM_TYPE_ENUM eType;    // the argument's type
    SQL_PARAM_VALUE_UNION uValue; // its value word
    size_t tLength;               // SQL_PARAM_BLOB: the byte count
} SQL_PARAM_STRUCT;

// Called with each row's cells, their count and the user data; FALSE stops after this row.
typedef BOOLEAN (*SQL_ROW_CALLBACK)(SQL_COLUMN_STRUCT* psColumns, uint32_t un32Columns, void* pvUserData);
// Supplies parameter un32Index (from 0): type, length and value word; FALSE ends binding.
typedef BOOLEAN (*SQL_BIND_CALLBACK)(uint32_t un32Index, SQL_PARAM_TYPE_ENUM* peType, size_t* ptLength,
                                     SQL_PARAM_VALUE_UNION* puValue, void* pvUserData);

// ---------------------------------------------------------------------------------------------
// Operations (slot numbers of SQL_INTERFACE_STRUCT)
// ---------------------------------------------------------------------------------------------

// 0: opens a database. pacPath "" or ":memory:" opens a private or in-memory database without any
// file check. Result codes through *peResult (may be null):
// SQL_RESULT_OK: opened. SQL_RESULT_NO_FILE: the file was missing; with SQL_OPEN_CREATE it was
// created and the connection is returned, else null. SQL_RESULT_ERROR: null path, flags 7 or a
// bit above 0x4 (no control record is created), SQLite is not thread-safe or lacks R-tree, the
// adapter could not be registered, the control record or semaphore could not be made or taken,
// or no memory. SQL_RESULT_READ_ONLY: the file is not writable and SQL_OPEN_READ_ONLY was not
// given. SQL_RESULT_OPEN_FAILED: SQLite could not open it. SQL_RESULT_CORRUPT: the integrity check
// failed or could not run. Every failure leaves no connection behind.
SQL_OBJECT SQL_hOpen(const char* pacPath, uint32_t un32Flags, SQL_RESULT_ENUM* peResult);
// 1: closes a connection (null does nothing). Statements the caller has not finalized yet no longer
// keep it open: SQLite frees it as soon as the last of them is finalized.
void SQL_vClose(SQL_OBJECT hSql);
// 2: copies the source's main database, page size included, into the destination's.
// TRUE: copied. FALSE: a null connection, the source's page size could not be read (or is 0), the
// backup could not start, or it did not complete.
BOOLEAN SQL_bCopyDatabase(SQL_OBJECT hDestination, SQL_OBJECT hSource);
// 3: attaches a database file under an alias. *peResult (may be null) is set to SQL_RESULT_OK first.
// TRUE: attached. FALSE with SQL_RESULT_OK: null connection, path or alias; an alias longer than 20
// characters or not a plain identifier (letters, digits, "_", not starting with a digit); a path
// longer than 255. FALSE with SQL_RESULT_NO_FILE: the path does not exist. FALSE with
// SQL_RESULT_CORRUPT: SQLite answered SQLITE_CORRUPT; SQL_RESULT_OPEN_FAILED: any other error.
BOOLEAN SQL_bAttach(SQL_OBJECT hSql, const char* pacPath, const char* pacAlias, SQL_RESULT_ENUM* peResult);
// 4: detaches an alias; SQLite's result goes to the last result (SQLITE_ERROR, without running
// anything, for an alias that is not a plain identifier of at most 20 characters). Null does nothing.
void SQL_vDetach(SQL_OBJECT hSql, const char* pacAlias);
// 5: runs SQL text without a callback. TRUE: SQLITE_OK. FALSE: null argument or an SQLite error.
BOOLEAN SQL_bExecuteCommand(SQL_OBJECT hSql, const char* pacSql);
// 6: prepares one statement, binds un32Count parameters from the callback at positions 1.. (a type
// above 4 leaves its position unbound), steps it once and finalizes it.
// The callback's FALSE ends binding early (the positions left are NULL) and the statement runs.
// TRUE: the statement ran (finalize SQLITE_OK). FALSE: a null argument or count 0, the prepare
// failed, the step failed, or a bind failed or the scratch buffer could not grow (last result 1);
// after a failed bind the statement is finalized without being stepped.
BOOLEAN SQL_bExecuteBoundCommand(SQL_OBJECT hSql, const char* pacSql, uint32_t un32Count,
                                 SQL_BIND_CALLBACK bBind, void* pvUserData);
// 7: begins a transaction with the cached "begin;" (prepared with "end;" on first use).
// TRUE: begun. FALSE: null connection, a prepare failed (neither statement is kept), or the step failed.
BOOLEAN SQL_bStartTransaction(SQL_OBJECT hSql);
// 8: commits with the cached "end;". FALSE: null connection, no transaction statement was ever
// prepared, or the step failed.
BOOLEAN SQL_bEndTransaction(SQL_OBJECT hSql);
// 9: runs a query and hands each row to the callback.
// TRUE: finalize SQLITE_OK (a callback that stopped early included). FALSE: a null argument, the
// prepare failed, or the statement failed.
BOOLEAN SQL_bQuery(SQL_OBJECT hSql, const char* pacSql, SQL_ROW_CALLBACK bRow, void* pvUserData);
// 10: prepares a statement for repeated use; null for a null argument or a failed prepare.
sqlite3_stmt* SQL_hPrepareStatement(SQL_OBJECT hSql, const char* pacSql);
// 11: finalizes a prepared statement (nothing when either argument is null).
void SQL_vFinalizeStatement(SQL_OBJECT hSql, sqlite3_stmt* psStatement);
// 12: binds un32Count arguments to positions 1.. (bindings stay for the next run), steps the
// statement (every row to the callback, or once without one) and resets it.
// TRUE: the reset gave SQLITE_OK and the steps ended with SQLITE_ROW or SQLITE_DONE. FALSE: a null
// connection or statement, a null argument array with a count, an unknown type, a bind failure or
// no memory (nothing is stepped), or the statement failed.
BOOLEAN SQL_bExecutePreparedStatement(SQL_OBJECT hSql, sqlite3_stmt* psStatement, SQL_ROW_CALLBACK bRow,
                                      void* pvUserData, uint32_t un32Count,
                                      const SQL_PARAM_STRUCT* pasParams);
// 13: the low 32 bits of the last inserted row id. FALSE for a null argument.
BOOLEAN SQL_bLastInsertRowId(SQL_OBJECT hSql, int32_t* pn32RowId);

// The row loop shared by queries, prepared runs, cached statements and the integrity check: steps
// the statement and hands each row to the callback (no callback: one step). Returns SQLite's last
// result: SQLITE_DONE after the last row, SQLITE_ROW when the callback stopped (or there are no
// columns, or no memory for the cells), or an error code.
int SQL_eQuery2RowData(sqlite3_stmt* psStatement, SQL_ROW_CALLBACK bRow, void* pvUserData);

// ---------------------------------------------------------------------------------------------
// Interface table
// ---------------------------------------------------------------------------------------------

typedef struct
{
    decltype(&SQL_hOpen) hOpen;                                         // 0
    decltype(&SQL_vClose) vClose;                                       // 1
    decltype(&SQL_bCopyDatabase) bCopyDatabase;                         // 2
    decltype(&SQL_bAttach) bAttach;                                     // 3
    decltype(&SQL_vDetach) vDetach;                                     // 4
    decltype(&SQL_bExecuteCommand) bExecuteCommand;                     // 5
    decltype(&SQL_bExecuteBoundCommand) bExecuteBoundCommand;           // 6
    decltype(&SQL_bStartTransaction) bStartTransaction;                 // 7
    decltype(&SQL_bEndTransaction) bEndTransaction;                     // 8
    decltype(&SQL_bQuery) bQuery;                                       // 9
    decltype(&SQL_hPrepareStatement) hPrepareStatement;                 // 10
    decltype(&SQL_vFinalizeStatement) vFinalizeStatement;               // 11
    decltype(&SQL_bExecutePreparedStatement) bExecutePreparedStatement; // 12
    decltype(&SQL_bLastInsertRowId) bLastInsertRowId;                   // 13
} SQL_INTERFACE_STRUCT;

// The wrapper's operations, in slot order.
extern const SQL_INTERFACE_STRUCT SQL;
