// SQLite's file-system adapter "osal": the VFS through which SQLite opens, reads, writes, syncs,
// truncates and deletes the library's databases, journals and temporary files, all over the OS
// abstraction layer's files, and takes its clock, sleep and seed from the OSAL's time and task
// services. The SQL wrapper registers it as SQLite's default VFS when it initialises, so every
// connection it opens reaches the files only through here.
//
// SQLite's lock requests succeed without effect: a database has one owning task at a time.
#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>

#include "osal/osal.h"

// ---------------------------------------------------------------------------------------------
// Figures
// ---------------------------------------------------------------------------------------------

inline constexpr char OSALVFS_NAME[] = "osal";                     // the VFS's registered name
inline constexpr int OSALVFS_VERSION = 1;                          // sqlite3_vfs and io-methods version
inline constexpr int OSALVFS_MAX_PATHNAME = 512;                   // longest path, terminator included
inline constexpr size_t OSALVFS_WRITE_PIECE = 512;                 // bytes per write, each after a seek
inline constexpr int OSALVFS_SECTOR_SIZE = 4096;                   // sector size reported to SQLite
inline constexpr int OSALVFS_DEVICE_CHARACTERISTICS = 0;           // no atomic-write or ordering guarantees
inline constexpr size_t OSALVFS_TEMP_NAME_SIZE = 512;              // buffer of a temporary name
inline constexpr size_t OSALVFS_TEMP_PREFIX_BOUND = 495;           // bound of the "%s/etilqs_" part
inline constexpr size_t OSALVFS_TEMP_RANDOM_CHARACTERS = 15;       // letters and digits after the prefix
inline constexpr char OSALVFS_TEMP_PREFIX_FORMAT[] = "%s/etilqs_"; // directory, then the prefix
// The alphabet of a temporary name's random part.
inline constexpr char OSALVFS_TEMP_ALPHABET[] =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
inline constexpr char OSALVFS_PATH_TO_DELETE_NAME[] =
    "SQLITE:PathToDel";                                         // allocation of a delete-on-close path
inline constexpr char OSALVFS_RANDOM_SOURCE[] = "/dev/urandom"; // the system's random bytes
inline constexpr double OSALVFS_SECONDS_PER_DAY = 86400.0;      // for the Julian day number
inline constexpr double OSALVFS_JULIAN_DAY_OF_1970 = 2440587.5; // Julian day of the Unix epoch

// ---------------------------------------------------------------------------------------------
// File record
// ---------------------------------------------------------------------------------------------

// The per-file record; SQLite allocates it with the size the VFS record gives.
typedef struct
{
    sqlite3_file sBase;         // SQLite's file base (the methods; set by every successful open)
    OSAL_FILE_OBJECT hFile;     // the OSAL file
    uint32_t un32DeleteOnClose; // 1: remove the file at close
    char* pacPathToDelete;      // "SQLITE:PathToDel" copy of the path, only with the flag
    uint8_t un8LockLevel;       // 0 at open, never changed (no locking)
} OSALVFS_FILE_STRUCT;

// ---------------------------------------------------------------------------------------------
// VFS methods (SQLite result codes)
// ---------------------------------------------------------------------------------------------

// Opens pacName, or a new temporary file when it is null (a fresh unpredictable name in the
// OSAL's temporary directory that does not exist yet; drawn again when it does).
// SQLITE_OPEN_READONLY opens "rb". SQLITE_OPEN_READWRITE opens "rb+"; when that fails, a file that
// does not exist is created (only with SQLITE_OPEN_CREATE, and never by truncating: an existing
// file is never recreated) and opened "rb+"; when that fails too, "rb" (the file is then read-only).
// SQLITE_OPEN_CREATE with SQLITE_OPEN_EXCLUSIVE refuses a file that exists.
// *piOutFlags (when given): SQLITE_OPEN_READWRITE when opened for writing, else SQLITE_OPEN_READONLY.
// SQLITE_OK: opened. SQLITE_CANTOPEN: no mode opened it, the path is too long, an exclusive file
// existed, or the delete-on-close copy could not be made (the file is then closed and removed).
// SQLITE_ERROR: no temporary name could be made (see OSALVFS_eTempName).
int OSALVFS_eOpen(sqlite3_vfs* psVfs, const char* pacName, sqlite3_file* psFile, int iFlags, int* piOutFlags);
// Removes a file (the sync-directory flag is ignored).
// SQLITE_OK: removed, or it did not exist. SQLITE_IOERR_DELETE: it is still there.
int OSALVFS_eDelete(sqlite3_vfs* psVfs, const char* pacPath, int iSyncDirectory);
// *piResult: 1 when the path exists and is readable or writable (SQLITE_ACCESS_EXISTS), writable
// (SQLITE_ACCESS_READWRITE), readable (SQLITE_ACCESS_READ); else 0. Always SQLITE_OK.
int OSALVFS_eAccess(sqlite3_vfs* psVfs, const char* pacPath, int iKind, int* piResult);
// Copies the path unchanged into pacOut (bounded by iSize and OSALVFS_MAX_PATHNAME).
// SQLITE_OK: copied, or nothing to do (null path or output). SQLITE_CANTOPEN: the path does not
// fit (a cut path would name another file).
int OSALVFS_eFullPathname(sqlite3_vfs* psVfs, const char* pacPath, int iSize, char* pacOut);
// Fills the buffer with the system's random bytes (through the OSAL's files) and returns iCount.
// When they cannot be read, fills whole fields only, in native byte order: bytes 0-1 the uptime's
// milliseconds (at least 2 asked), 2-5 its seconds (at least 6), 6-9 the calling task's handle
// (at least 10), leaves the rest as it was and returns 0, 2, 6 or 10.
int OSALVFS_eRandomness(sqlite3_vfs* psVfs, int iCount, char* pacOut);
// Sleeps (microseconds + 999) / 1000 ms; returns that many ms x 1000 (0 for 0 or less).
int OSALVFS_eSleep(sqlite3_vfs* psVfs, int iMicroseconds);
// The Julian day number of the OSAL's time of day.
// SQLITE_OK: stored. SQLITE_ERROR: the time was never set or cannot be read.
int OSALVFS_eCurrentTime(sqlite3_vfs* psVfs, double* pdJulianDay);
// Returns 0 and writes nothing.
int OSALVFS_eGetLastError(sqlite3_vfs* psVfs, int iSize, char* pacText);

// Builds a temporary name into a buffer of OSALVFS_TEMP_NAME_SIZE bytes: the OSAL's temporary
// directory, "/etilqs_", 15 letters and digits from sqlite3_randomness.
// SQLITE_OK: built. SQLITE_ERROR: no temporary directory, or it is too long for a whole name.
int OSALVFS_eTempName(char* pacBuffer);

// ---------------------------------------------------------------------------------------------
// File methods (SQLite result codes)
// ---------------------------------------------------------------------------------------------

// Closes the file; a delete-on-close file is removed.
// SQLITE_OK: closed. SQLITE_IOERR: the removal failed (the path copy is kept).
// SQLITE_IOERR_CLOSE: the OSAL could not close the file (buffered bytes may be lost).
int OSALVFS_eClose(sqlite3_file* psFile);
// Reads iAmount bytes at iOffset.
// SQLITE_OK: all read (or iAmount 0). SQLITE_IOERR_SHORT_READ: the range reaches past the end;
// what exists is read and only the rest is zero-filled. SQLITE_IOERR_READ: the size could not be
// read, the seek failed, or bytes inside the file did not come (nothing to trust in the buffer).
int OSALVFS_eRead(sqlite3_file* psFile, void* pvBuffer, int iAmount, sqlite3_int64 n64Offset);
// Writes iAmount bytes at iOffset in pieces of at most OSALVFS_WRITE_PIECE bytes, each after a
// seek, and flushes them, so that a failure is reported by the write it belongs to.
// SQLITE_OK: all written (or iAmount 0 or less). SQLITE_FULL: the device is full, or the range does
// not fit the OSAL's 32-bit positions. SQLITE_IOERR_WRITE: a seek, write or flush failed otherwise.
int OSALVFS_eWrite(sqlite3_file* psFile, const void* pvData, int iAmount, sqlite3_int64 n64Offset);
// Cuts the file (and flushes it to storage). SQLITE_OK, or SQLITE_IOERR_TRUNCATE.
int OSALVFS_eTruncate(sqlite3_file* psFile, sqlite3_int64 n64Size);
// Flushes the file's buffered writes and then its data to storage (the flags are ignored).
// SQLITE_OK: durable. SQLITE_IOERR: the flush failed.
// SQLITE_IOERR_FSYNC: the data could not be flushed to storage.
int OSALVFS_eSync(sqlite3_file* psFile, int iFlags);
// The size, writes still buffered included. SQLITE_OK, or SQLITE_IOERR_FSTAT.
int OSALVFS_eFileSize(sqlite3_file* psFile, sqlite3_int64* pn64Size);
// No locking: SQLITE_OK.
int OSALVFS_eLock(sqlite3_file* psFile, int iLevel);
int OSALVFS_eUnlock(sqlite3_file* psFile, int iLevel);
// SQLITE_OK; *piResult 0 (no reserved lock is held).
int OSALVFS_eCheckReservedLock(sqlite3_file* psFile, int* piResult);
// SQLITE_FCNTL_LOCKSTATE: the lock level (0). SQLITE_FCNTL_VFSNAME: an sqlite3_malloc copy of
// "osal". SQLITE_FCNTL_TEMPFILENAME: a zero-filled 512-byte sqlite3_malloc buffer with a new
// temporary name (nothing stored when it cannot be allocated). These give SQLITE_OK (the name
// rule's SQLITE_ERROR when no name can be made); every other operation SQLITE_NOTFOUND.
int OSALVFS_eFileControl(sqlite3_file* psFile, int iOperation, void* pvArgument);
// OSALVFS_SECTOR_SIZE.
int OSALVFS_eSectorSize(sqlite3_file* psFile);
// OSALVFS_DEVICE_CHARACTERISTICS.
int OSALVFS_eDeviceCharacteristics(sqlite3_file* psFile);

// ---------------------------------------------------------------------------------------------
// The records and registration
// ---------------------------------------------------------------------------------------------

// The file methods (version 1: no shared memory, no memory mapping).
extern const sqlite3_io_methods OSALVFS_sIoMethods;

// The VFS record "osal" (SQLite links registered records through it).
sqlite3_vfs* OSALVFS_psVfs(void);

// Turns SQLite's URI file names off (when SQLite is not initialised yet) and registers "osal" as
// SQLite's default VFS. TRUE: "osal" is the default. FALSE: the registration failed.
BOOLEAN OSALVFS_bRegister(void);
