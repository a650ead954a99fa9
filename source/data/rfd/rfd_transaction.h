// Storage transactions and backups of the file-delivery receiver. The head unit can lose power
// at any moment, so every directory the receiver changes records in "trans_st.dat" whether a
// change is under way, and keeps in its "bak" subdirectory a complete copy of its plain files.
// A change is bracketed by a transaction start and its completion; at start-up a directory whose
// transaction was never completed is restored from its backup, and a complete directory whose
// backup is invalid or out of step is backed up again.
//
// "trans_st.dat" is exactly 8 bytes, little-endian: the in-progress count (transactions started
// and not completed), then the sequence number (transactions started since the directory was
// initialised). A missing file or one of another size is unreadable, which counts as incomplete.
// A caller whose transaction start fails must not make its change: it returns the status.
//
// This module also builds the storage tree of a file set (client directory, fragment directories
// named by the FileId in five digits, each with "collect" and "process", each with "bak") and
// clears a client's storage without ever following a link out of it.
#pragma once

#include <cstdint>

#include "data/rfd/rfd_message.h"
#include "data/rfd/rfd_platform.h"
#include "data/rfd/rfd_storage.h"

// Statuses of this module (besides those of the storage functions).
inline constexpr RFD_STATUS RFD_STATUS_SOURCE_INCOMPLETE = 37; // the source of a copy is in mid-change
inline constexpr RFD_STATUS RFD_STATUS_COPY_FAILED = 38;       // deleting or copying the files failed
inline constexpr RFD_STATUS RFD_STATUS_MKDIR_FAILED = 39;      // a directory cannot be created

inline constexpr char RFD_TRANS_STATE_FILE_NAME[] = "trans_st.dat";     // transaction state of a directory
inline constexpr size_t RFD_TRANS_STATE_BYTES = 8;                      // its exact length
inline constexpr char RFD_BACKUP_DIR_NAME[] = "bak";                    // the backup inside a directory
inline constexpr char RFD_COLLECT_DIR_NAME[] = "collect";               // a fragment's collected blocks
inline constexpr char RFD_PROCESS_DIR_NAME[] = "process";               // a fragment's decode state
inline constexpr uint32_t RFD_SEQUENCE_UNDONE_UNREADABLE = 0xFFFFFFFFu; // sequence of an undo without state

// The contents of "trans_st.dat".
typedef struct
{
    uint32_t un32InProgress; // transactions started and not completed
    uint32_t un32Sequence;   // transactions started since the directory was initialised
} RFD_TRANS_STATE_STRUCT;

// A fragment's processing record (the file-set processor defines it).
struct RFD_FILE_PROCESS_INFO_STRUCT;

// One client of the receiver.
typedef struct
{
    uint32_t un32ClientId;            // client id number, 0 to 8
    uint32_t un32ClientIndex;         // client index (the same value)
    char acDirectory[RFD_PATH_BYTES]; // the client directory (holds "fset.dat")
    RFD_EVENT_HANDLE hCollectEvent;   // set whenever the processor has work
    RFD_MUTEX_HANDLE hCollectMutex;   // guards what follows and the storage
    struct RFD_FILE_PROCESS_INFO_STRUCT* apsProcessInfo[RFD_MAX_FILES]; // per fragment; null when not in use
    RFD_FSET_INFO_STRUCT sFsetInfo; // the current file set; fragment count 0: none
} RFD_CLIENT_STRUCT;

// ---------------------------------------------------------------------------------------------
// Transaction state of one directory
// ---------------------------------------------------------------------------------------------

// Count + 1, sequence + 1 ({1, 1} when unreadable), written whole and made durable. 0; 27; 28;
// 31; 78 (a state that is not durable is no start).
RFD_STATUS RFD_StorageTransactionStart(const char* pacDirectory);
// Count - 1 (never below 0), sequence kept ({0, 0} when unreadable); with bFlushFiles the other
// plain files are made durable first (failures ignored), with bFlushDirectory the directory; then
// the state is written and made durable, and the directory flushed again. The write status.
RFD_STATUS RFD_StorageTransactionComplete(const char* pacDirectory, BOOLEAN bFlushFiles,
                                          BOOLEAN bFlushDirectory);
// Count - 1 and sequence - 1 ({0, 0xFFFFFFFF} when unreadable), with the flushes of a complete.
RFD_STATUS RFD_StorageTransactionUndo(const char* pacDirectory);
// Writes {0, un32Sequence} after flushing the other files and the directory.
RFD_STATUS RFD_StorageTransactionCommit(const char* pacDirectory, uint32_t un32Sequence);
// TRUE when the state is readable with count 0.
BOOLEAN RFD_IsStorageTransactionComplete(const char* pacDirectory);
// The read status, and the sequence (0 when unreadable).
RFD_STATUS RFD_GetStorageSequence(const char* pacDirectory, uint32_t* pun32Sequence);
// TRUE when both states are readable with equal sequence numbers.
BOOLEAN RFD_IsStorageInSync(const char* pacDirectory, const char* pacOtherDirectory);

// ---------------------------------------------------------------------------------------------
// Backups
// ---------------------------------------------------------------------------------------------

// The transaction of the directory's "bak" is complete.
BOOLEAN RFD_IsBackupStorageValid(const char* pacDirectory);
// The directory and its "bak" hold equal sequence numbers.
BOOLEAN RFD_IsBackupStorageInSync(const char* pacDirectory);
// Makes "bak" a copy of the directory's plain files (creating "bak" when needed). 0; 37 the
// directory is in mid-change (the old backup untouched); 38 (the backup left invalid); 39; the
// status of a failed transaction step.
RFD_STATUS RFD_BackupDirectoryContents(const char* pacDirectory);
// Makes the directory a copy of its "bak" (which must be complete, else 37); subdirectories stay.
RFD_STATUS RFD_RestoreDirectoryContents(const char* pacDirectory);
// The same copy from one given directory to another.
RFD_STATUS RFD_CopyDirectoryContents(const char* pacTarget, const char* pacSource);
// Starts a transaction on "bak" and removes its files ("trans_st.dat" too) and empty
// subdirectories, so that the backup is invalid until the next backup. 0; 38; a start's status.
RFD_STATUS RFD_ResetBackupStorage(const char* pacDirectory);
// Resets "bak" when it exists, else creates it (39 when that fails).
RFD_STATUS RFD_CreateBackupStorage(const char* pacDirectory);

// ---------------------------------------------------------------------------------------------
// Fragment operations (a fragment directory with "collect" and "process", each with "bak")
// ---------------------------------------------------------------------------------------------

// Starts transactions on the fragment directory, "collect" and (unless skipped) "process"; stops
// at the first failure and returns its status.
RFD_STATUS RFDR_FragmentTransactionStart(const char* pacFragmentDirectory, BOOLEAN bSkipProcess);
// Completes, with both flushes, "collect", "process" and the fragment directory; stops at the
// first failure (the fragment directory then stays incomplete, so start-up restores both).
RFD_STATUS RFDR_FragmentTransactionComplete(const char* pacFragmentDirectory);
// With bBackup starts collect/bak and (unless skipped) process/bak; without it, like
// RFDR_FragmentTransactionStart.
RFD_STATUS RFDR_FragmentBackupTransactionStart(const char* pacFragmentDirectory, BOOLEAN bBackup,
                                               BOOLEAN bSkipProcess);
// Completes "collect" and "process" (or their "bak") with flushing, and without bBackup the
// fragment directory.
RFD_STATUS RFDR_FragmentBackupTransactionComplete(const char* pacFragmentDirectory, BOOLEAN bBackup);
// Backs up "collect", then "process"; with bEmptyProcess process/bak is instead emptied and
// committed with the sequence of "process" (an empty backup, valid and in sync).
RFD_STATUS RFDR_FragmentBackup(const char* pacFragmentDirectory, BOOLEAN bEmptyProcess);
// Restores "collect", then "process".
RFD_STATUS RFDR_FragmentRestore(const char* pacFragmentDirectory);

// ---------------------------------------------------------------------------------------------
// Storage tree
// ---------------------------------------------------------------------------------------------

// Creates the client directory's backup, then for each fragment its directory, "collect" and
// "process", each of the last two with its backup. 0; 27; 39; a backup storage's status.
RFD_STATUS RFD_CreateFragmentStorage(const RFD_CLIENT_STRUCT* psClient);
// Deletes everything below the client directory, which stays; links are removed, never followed.
BOOLEAN RFD_ClientCleanupStorage(const RFD_CLIENT_STRUCT* psClient);
// TRUE when pacText is the FileId of one of the file set's fragments in five digits.
BOOLEAN RFD_FSetHasFileId(const RFD_FSET_INFO_STRUCT* psFset, const char* pacText);

// The RFD transaction interface.
typedef struct
{
    decltype(&RFD_StorageTransactionStart) eStart;                             // 0
    decltype(&RFD_StorageTransactionComplete) eComplete;                       // 1
    decltype(&RFD_StorageTransactionUndo) eUndo;                               // 2
    decltype(&RFD_StorageTransactionCommit) eCommit;                           // 3
    decltype(&RFD_IsStorageTransactionComplete) bIsComplete;                   // 4
    decltype(&RFD_GetStorageSequence) eGetSequence;                            // 5
    decltype(&RFD_IsStorageInSync) bIsInSync;                                  // 6
    decltype(&RFD_IsBackupStorageValid) bIsBackupValid;                        // 7
    decltype(&RFD_IsBackupStorageInSync) bIsBackupInSync;                      // 8
    decltype(&RFD_BackupDirectoryContents) eBackup;                            // 9
    decltype(&RFD_RestoreDirectoryContents) eRestore;                          // 10
    decltype(&RFD_CopyDirectoryContents) eCopyContents;                        // 11
    decltype(&RFD_ResetBackupStorage) eResetBackup;                            // 12
    decltype(&RFD_CreateBackupStorage) eCreateBackup;                          // 13
    decltype(&RFDR_FragmentTransactionStart) eFragmentStart;                   // 14
    decltype(&RFDR_FragmentTransactionComplete) eFragmentComplete;             // 15
    decltype(&RFDR_FragmentBackupTransactionStart) eFragmentBackupStart;       // 16
    decltype(&RFDR_FragmentBackupTransactionComplete) eFragmentBackupComplete; // 17
    decltype(&RFDR_FragmentBackup) eFragmentBackup;                            // 18
    decltype(&RFDR_FragmentRestore) eFragmentRestore;                          // 19
    decltype(&RFD_CreateFragmentStorage) eCreateFragmentStorage;               // 20
    decltype(&RFD_ClientCleanupStorage) bClientCleanupStorage;                 // 21
    decltype(&RFD_FSetHasFileId) bFSetHasFileId;                               // 22
} RFD_TRANSACTION_INTERFACE_STRUCT;

extern const RFD_TRANSACTION_INTERFACE_STRUCT RFD_TRANSACTION;
