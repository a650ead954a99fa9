// The database utility of the data services (and of the sports database): builds the paths of
// their SQLite files under the library's data directory, opens a database with the service's
// check, creates a missing or damaged one from the service's schema function, chooses between
// the two copies of a reference database ("<name>_ref.db" and "<name>_ref.b.db", one in use while
// the other is replaced), stamps a database's modification time and copies a database whole.
//
// It works only through the SQL wrapper and the OS abstraction layer's files. A database is never
// removed before what replaces it has been secured: a copy opens its source before the target
// goes, and a reference copy is deleted only once the other one has opened and passed its check.
// Every removal of a database also removes its "-journal", so a stale hot journal can never be
// rolled into the file that replaces it.
//
// No threads and no locks of its own: each caller runs on its own task ("DSM", or a file-delivery
// client's task).
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/kra_types.h"
#include "data/sql.h"
#include "osal/osal.h"

// ---------------------------------------------------------------------------------------------
// Names and figures
// ---------------------------------------------------------------------------------------------

// The library object that holds a built path; the caller destroys it with KRAO_vDestroy.
inline constexpr char DATABASEUTILITY_PATH_OBJECT_NAME[] = "DatabaseUtility:DBFilePath";
// The file beside a database that SQLite keeps its rollback journal in.
inline constexpr char DATABASEUTILITY_JOURNAL_SUFFIX[] = "-journal";
// Reads the modification time of a reference copy.
inline constexpr char DATABASEUTILITY_TIMESTAMP_QUERY[] = "select * from Timestamp;";
// Stamps the modification time (UTC seconds, then the row type).
inline constexpr char DATABASEUTILITY_TIMESTAMP_UPDATE_FORMAT[] =
    "update Timestamp set modtime=%11lld where type=%3u;";
// The Timestamp row that holds the last modification.
inline constexpr uint32_t DATABASEUTILITY_TIMESTAMP_TYPE_MODIFIED = 0;
// Columns of a Timestamp row: type, modtime.
inline constexpr uint32_t DATABASEUTILITY_TIMESTAMP_COLUMNS = 2;
// A version function's answer for a copy that cannot be used.
inline constexpr int32_t DATABASEUTILITY_VERSION_INVALID = -1;

// Open flags of the utility's own opens.
inline constexpr uint32_t DATABASEUTILITY_OPEN_READ_FLAGS =
    SQL_OPEN_READ_ONLY | SQL_OPEN_NO_INTEGRITY_CHECK; // 3
inline constexpr uint32_t DATABASEUTILITY_OPEN_TARGET_FLAGS =
    SQL_OPEN_NO_INTEGRITY_CHECK | SQL_OPEN_CREATE;                             // 6
inline constexpr uint32_t DATABASEUTILITY_OPEN_CREATE_FLAGS = SQL_OPEN_CREATE; // 4: with the integrity check

// Results written to the caller's result variable. Besides these, a failed open hands on the SQL
// wrapper's open result (SQL_RESULT_ENUM: 1 error, 4 missing file, 6 open failed, 7 integrity
// check failed, 8 read-only), converted to this type.
typedef enum : int32_t
{
    DATABASEUTILITY_RESULT_OK = 0,                // success
    DATABASEUTILITY_RESULT_NO_REFERENCE_PATH = 1, // path A or B of a reference database is null
    DATABASEUTILITY_RESULT_NO_USABLE_COPY = 4,    // neither copy opens with a valid version; or open-or-
                                                  // create made a new file without a create function
    DATABASEUTILITY_RESULT_CHECK_REFUSED = 5,     // the check function refused the database
    DATABASEUTILITY_RESULT_NOT_CREATED = 6,       // a database was not created or replaced; or a version
                                                  // width outside 1..32
    DATABASEUTILITY_RESULT_NO_PATH = 10           // no path was given
} DATABASEUTILITY_RESULT_ENUM;

// A service's version reader: the copy's version number, or -1 when it cannot be used.
typedef int32_t (*DATABASEUTILITY_VERSION_FUNCTION)(SQL_OBJECT hSql);
// A service's check of an opened database: TRUE when it is fit for use.
typedef BOOLEAN (*DATABASEUTILITY_CHECK_FUNCTION)(SQL_OBJECT hSql, void* pvArgument);
// A service's schema writer for a new, empty database: TRUE when written.
typedef BOOLEAN (*DATABASEUTILITY_CREATE_FUNCTION)(SQL_OBJECT hSql, void* pvArgument);

// ---------------------------------------------------------------------------------------------
// Operations
// ---------------------------------------------------------------------------------------------

// Builds a path into a new library object "DatabaseUtility:DBFilePath" (any length), stored in
// *ppacPath (cleared first); the caller destroys it with KRAO_vDestroy.
// With a directory: the directory, a slash and the file name (the sub-directory is not used).
// Without: the library's data directory (KRA_pacDataPath), a slash, the sub-directory, a slash and
// the file name. A directory (or data directory) that already ends in '/' or '\\' gets no second
// separator; a null file name leaves the path ending in the separator.
// FALSE: a null output; without a directory, a null or empty sub-directory or no data directory
// (library not initialised or started without one); a sub-directory (where it is used) or file
// name that holds '/' or ".."; no memory.
BOOLEAN DATABASEUTILITY_bBuildDBFilePath(const char* pacDirectory, const char* pacSubDirectory,
                                         const char* pacFileName, char** ppacPath);

// Chooses the copy of a reference database to use. Both copies are opened read-only without the
// integrity check and read with the version function (a null function makes every copy unusable).
// A lone copy that opens is used when its version is valid. When both are valid, the versions are
// compared at the given width: where their top bits differ (the counter wrapped), the copy with the
// later modification time (Timestamp row of type 0; none counts as 0) is used, B only when it is
// strictly later; otherwise B only when its version is higher. Every output may be null; on entry
// the paths become null, the versions -1 and bBothValid FALSE. The used path and other path are
// pacPathA or pacPathB themselves; the other path, the other version and bBothValid are set only
// when both copies are valid (a lone copy gives both versions its own).
// Results: 0 chosen; 1 a null path; 4 no copy opens with a valid version; 6 a bad width (found
// only when both copies are valid).
DATABASEUTILITY_RESULT_ENUM
DATABASEUTILITY_eSelectReferenceDb(const char* pacPathA, const char* pacPathB, const char** ppacOtherPath,
                                   const char** ppacUsedPath, DATABASEUTILITY_VERSION_FUNCTION n32Version,
                                   int32_t* pn32OtherVersion, int32_t* pn32UsedVersion, BOOLEAN* pbBothValid,
                                   uint8_t un8VersionBits);

// The same choice without the paths and bBothValid; the same results.
DATABASEUTILITY_RESULT_ENUM DATABASEUTILITY_eCheckReferenceDbs(const char* pacPathA, const char* pacPathB,
                                                               DATABASEUTILITY_VERSION_FUNCTION n32Version,
                                                               uint8_t un8VersionBits,
                                                               int32_t* pn32OtherVersion,
                                                               int32_t* pn32UsedVersion);

// Chooses a copy (as DATABASEUTILITY_eSelectReferenceDb), opens it with the SQL open flags and
// runs the check function on it (none counts as passed). Only then, with bDeleteOther TRUE, the
// other valid copy is removed with its journal (a failed removal leaves the connection in use).
// *ppacUsedPath and *pbBothValid (may be null) are the choice's. *peResult (may be null): the
// choice's result, else the open result, 5 for a refused check, or 0. Returns the connection, or
// null on any failure (nothing is left open and no file is removed).
SQL_OBJECT DATABASEUTILITY_hOpenReferenceDb(const char* pacPathA, const char* pacPathB,
                                            const char** ppacUsedPath,
                                            DATABASEUTILITY_VERSION_FUNCTION n32Version, BOOLEAN bDeleteOther,
                                            BOOLEAN* pbBothValid, uint8_t un8VersionBits,
                                            DATABASEUTILITY_CHECK_FUNCTION bCheck, void* pvCheckArgument,
                                            DATABASEUTILITY_RESULT_ENUM* peResult, uint32_t un32OpenFlags);

// Opens a service's own database, creating it when missing and re-creating it when it fails the
// check or SQLite's integrity check, as far as a create function was given:
// - a missing file is created and written by the create function (result 0); without a create
//   function the empty file is removed again (result 4, null); a failing create function removes
//   the file (result 6, null);
// - an existing file that opens is checked (no check function counts as passed): passed, result
//   0; refused without a create function, result 5 (the file is kept); with one, the file and its
//   journal are removed and created anew as above;
// - a file that fails SQLite's integrity check (result 7) is re-created the same way with a create
//   function, and left alone without one (result 7, null);
// - any other open result is handed on (null).
// A removal that fails gives 6 (null). No path gives 10. *peResult may be null.
SQL_OBJECT DATABASEUTILITY_hOpenOrCreate(const char* pacPath, DATABASEUTILITY_CREATE_FUNCTION bCreate,
                                         void* pvCreateArgument, DATABASEUTILITY_CHECK_FUNCTION bCheck,
                                         void* pvCheckArgument, DATABASEUTILITY_RESULT_ENUM* peResult);

// Opens a database with the SQL open flags and runs the check function (none counts as passed).
// *peResult (may be null): 0; the open result (null); 5 for a refused check (closed, null); 10
// for no path.
SQL_OBJECT DATABASEUTILITY_hOpenChecked(const char* pacPath, DATABASEUTILITY_CHECK_FUNCTION bCheck,
                                        void* pvCheckArgument, DATABASEUTILITY_RESULT_ENUM* peResult,
                                        uint32_t un32OpenFlags);

// Stamps the Timestamp row of type 0 with the UTC time of day: formats
// "update Timestamp set modtime=%11i where type=%3u;" (seconds as a 64-bit number, widths kept)
// into the caller's buffer and executes it.
// TRUE: executed. FALSE: a null connection or buffer; the time of day is not valid; the text does
// not fit the buffer (nothing is executed); the statement failed.
BOOLEAN DATABASEUTILITY_bUpdateTimestamp(SQL_OBJECT hSql, char* pacBuffer, size_t tBufferSize);

// Copies the source database whole into the target: opens the source read-only without the
// integrity check, and only then removes the target with its journal (a failed removal is
// ignored) and opens it with create and without the integrity check, copies and closes both.
// TRUE: copied. FALSE: a null or identical path, the source or the target does not open, or the
// copy failed. A source that does not open or cannot be read as a database leaves the target
// untouched.
BOOLEAN DATABASEUTILITY_bCopyDatabase(const char* pacTargetPath, const char* pacSourcePath);
