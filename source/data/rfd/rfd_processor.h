// The file-delivery receiver's file-set processor: the single worker that, for every client,
// keeps the current file set and each fragment's processing state and drives the fragments
// through prepare, decode, CRC check, joining and decompression until the finished file is
// handed to the client's consumer. It runs as a machine of eight actions; every step is written
// to the client's storage inside transactions with backups, so that after a power cut the open
// repairs the storage and the work resumes where it stopped.
//
// The client's storage: the client directory holds "fset.dat" (the 428 bytes of the current
// file set, all zero without one), "trans_st.dat", "bak" and one directory per fragment; each
// fragment's "process" directory holds "proc_st.dat" (its processing state, u32 little-endian).
#pragma once

#include <cstdint>

#include "data/rfd/rfd_decode_state.h"
#include "data/rfd/rfd_records.h"

// Statuses of the processor (besides those of the layers below).
inline constexpr RFD_STATUS RFDR_STATUS_TOO_MANY_FILES = 17; // more than 16 fragments
inline constexpr RFD_STATUS RFDR_STATUS_BAD_ACTION = 14;     // an action number above 7
inline constexpr RFD_STATUS RFDR_STATUS_BAD_FILE_SET = 26;   // a stored file set that is not usable

inline constexpr char RFD_FSET_FILE[] = "fset.dat";           // the client's file set
inline constexpr char RFD_RESET_REQUEST_FILE[] = "reset.req"; // a consumer's pending reset request
inline constexpr uint32_t RFDR_STATS_ROWS = 30;               // extra-check-block counts kept
inline constexpr int32_t RFDR_STATS_MIN_START = 65535;        // the minimum before the first decode

// Processing state of a fragment ("proc_st.dat").
typedef enum
{
    RFD_PROCESS_STATE_COLLECTING = 1,   // collecting blocks
    RFD_PROCESS_STATE_PREPARED = 2,     // prepared for decode
    RFD_PROCESS_STATE_DECODED = 3,      // decoded and CRC checked
    RFD_PROCESS_STATE_JOINED = 4,       // "defrag.dat" in fragment 0 (fragment 0 only)
    RFD_PROCESS_STATE_DECOMPRESSED = 5, // "decomp.dat" in fragment 0, ready for the consumer
    RFD_PROCESS_STATE_HANDED_OVER = 6,  // taken by the consumer (fragment 0 only)
} RFD_FILE_PROCESS_STATE;

// The processor's actions.
typedef enum
{
    RFDR_ACTION_POLL = 0,       // resume work left from before
    RFDR_ACTION_COLLECT = 1,    // wait for work and look at it
    RFDR_ACTION_PREPARE = 2,    // hand the collected blocks to the process side
    RFDR_ACTION_DECODE = 3,     // one decoder run and its bookkeeping
    RFDR_ACTION_DEFRAGMENT = 4, // join the fragments
    RFDR_ACTION_DECOMPRESS = 5, // produce "decomp.dat"
    RFDR_ACTION_RESET = 6,      // forget the client's file set
    RFDR_ACTION_INITIALIZE = 7, // install the client's file set (possibly empty)
} RFDR_PROCESSOR_ACTION;

// Decode statistics (memory only).
typedef struct
{
    int32_t n32FragmentsDecoded;                    // solved decodes
    int32_t n32MaxExtraCheckBlocks;                 // most extra check blocks one decode needed
    int32_t n32MinExtraCheckBlocks;                 // fewest (65535 before the first)
    int32_t an32Count[RFDR_STATS_ROWS];             // decodes per number of extra check blocks
    int32_t an32ThresholdFailures[RFDR_STATS_ROWS]; // entry k: decodes that needed more than k
} RFDR_DECODE_STATS_STRUCT;

// The processor's working state.
struct RFDR_PROCESSOR_STRUCT
{
    char* apacPath[3];                        // three path buffers of RFD_PATH_BYTES
    uint8_t* pun8Polled;                      // per client: polled without pending work
    RFD_EVENT_LIST_HANDLE hEvents;            // the nine collect events in client order
    uint32_t un32ClientIndex;                 // current client
    RFD_CLIENT_STRUCT* psClient;              // current client record
    RFDR_COLLECTOR_STRUCT* psCollector;       // its collector
    RFD_CONSUMER_STRUCT* psConsumer;          // its consumer
    RFD_FSET_INFO_STRUCT* psFset;             // its file set
    RFD_FILE_PROCESS_INFO_STRUCT* psFragment; // current fragment's processing record
    uint32_t un32FragmentIndex;               // current fragment
    uint8_t un8SkipShutdownCheck;             // a reset runs to its end
    uint32_t eAction;                         // RFDR_PROCESSOR_ACTION to run next
    RFDR_DECODE_STATS_STRUCT sStats;          // accumulated decode statistics
    bool bMutexHeld;                          // the current client's collect mutex is held
    bool bIdleTimeout;                        // the last action waited for work in vain
};
typedef struct RFDR_PROCESSOR_STRUCT RFDR_PROCESSOR_STRUCT;

// ---------------------------------------------------------------------------------------------
// The processor
// ---------------------------------------------------------------------------------------------

// Creates the working state, checks, repairs and loads every client's storage and sets the
// initialization-complete event (also on failure). *pbExit: the open failed (error exit
// signalled, working state freed); the status goes to *peStatus and the argument.
void RFDR_ProcessorOpen(RFDR_PROCESSOR_ARG_STRUCT* psArg, RFD_STATUS* peStatus, BOOLEAN* pbExit);
// Runs actions until a wait for work timed out (with bReturnWhenIdle), shutdown is requested
// (*pbExit, status 0) or a fatal failure (*pbExit with its status; error exit signalled).
void RFDR_ProcessorStep(RFDR_PROCESSOR_ARG_STRUCT* psArg, RFD_STATUS* peStatus, BOOLEAN* pbExit,
                        BOOLEAN bReturnWhenIdle);
// Frees the processing records (storage untouched) and the working state. 0.
void RFDR_ProcessorClose(RFDR_PROCESSOR_ARG_STRUCT* psArg, RFD_STATUS* peStatus);

// ---------------------------------------------------------------------------------------------
// Processing records
// ---------------------------------------------------------------------------------------------

// Records of the client's file set, state 1, fresh decode records. 0; 17; 18; 27; what a decode
// record refuses (36, 41, 42). Nothing is left allocated on failure.
RFD_STATUS RFD_FileProcessInfoArrayCreateDynWithDefInit(RFD_CLIENT_STRUCT* psClient);
// Frees every processing record and its decode record.
void RFD_FileProcessInfoArrayFree(RFD_CLIENT_STRUCT* psClient);
// Reads each fragment's "proc_st.dat" and, in the states 1 and 2, its decode state. 0; 16 a
// missing record; 17; 18; 40 a state 0 or above 6 (or above 3 beyond fragment 0); read statuses.
RFD_STATUS RFD_FileProcessInfoArrayReadFromStorage(RFD_CLIENT_STRUCT* psClient);
// Writes each fragment's state (and decode state in 1 and 2) in transactions, then backs the
// fragment up. 0; a write's, transaction's or backup's status.
RFD_STATUS RFD_FileProcessInfoArrayWriteToStorage(RFD_CLIENT_STRUCT* psClient);
// The same for one fragment.
RFD_STATUS RFD_FileProcessInfoWriteToStorage(RFD_CLIENT_STRUCT* psClient, uint32_t un32Index);

// ---------------------------------------------------------------------------------------------
// File-set tests (collect mutex held)
// ---------------------------------------------------------------------------------------------

// May the file set be installed or reloaded for this client? 1..16 fragments with distinct
// FileIds, code type 0..2 (1 and 2 only with their sequence table), compression 0 or 1,
// 4 <= BlkLen <= the client's maximum, 1 <= FileSize <= the client's maximum, at most 1024
// source blocks per fragment.
BOOLEAN RFD_IsFileSetUsable(const RFD_FSET_INFO_STRUCT* psFset, const RFD_MESSAGE_CONFIG_STRUCT* psConfig);
// The fields that make two file sets the same: code and compression type, count, size, Name,
// and per fragment FileId, CRC and BlkLen.
BOOLEAN RFD_IsSameFileSet(const RFD_FSET_INFO_STRUCT* psA, const RFD_FSET_INFO_STRUCT* psB);
BOOLEAN RFD_IsFileSetAllDecoded(const RFD_CLIENT_STRUCT* psClient);
BOOLEAN RFD_IsFileSetCollectionClosed(const RFD_CLIENT_STRUCT* psClient);
BOOLEAN RFD_IsFileSetDefragmentComplete(const RFD_CLIENT_STRUCT* psClient);
BOOLEAN RFD_IsFileSetDecompressComplete(const RFD_CLIENT_STRUCT* psClient);
BOOLEAN RFD_IsFileSetHandedOver(const RFD_CLIENT_STRUCT* psClient);
// 0 no file set, 2 handed over, 1 otherwise.
uint32_t RFD_GetFileSetState(const RFD_CLIENT_STRUCT* psClient);

// Adds a solved decode that needed un32Extra extra check blocks.
void RFDR_RecordSolutionStats(RFDR_DECODE_STATS_STRUCT* psStats, uint32_t un32Extra);

// The RFD processor interface.
typedef struct
{
    decltype(&RFDR_ProcessorOpen) vOpen;                                    // 0
    decltype(&RFDR_ProcessorStep) vStep;                                    // 1
    decltype(&RFDR_ProcessorClose) vClose;                                  // 2
    decltype(&RFD_FileProcessInfoArrayCreateDynWithDefInit) eCreateRecords; // 3
    decltype(&RFD_FileProcessInfoArrayFree) vFreeRecords;                   // 4
    decltype(&RFD_FileProcessInfoArrayReadFromStorage) eReadRecords;        // 5
    decltype(&RFD_FileProcessInfoArrayWriteToStorage) eWriteRecords;        // 6
    decltype(&RFD_FileProcessInfoWriteToStorage) eWriteRecord;              // 7
    decltype(&RFD_IsFileSetUsable) bIsFileSetUsable;                        // 8
    decltype(&RFD_IsSameFileSet) bIsSameFileSet;                            // 9
    decltype(&RFD_IsFileSetAllDecoded) bIsAllDecoded;                       // 10
    decltype(&RFD_IsFileSetCollectionClosed) bIsCollectionClosed;           // 11
    decltype(&RFD_IsFileSetDefragmentComplete) bIsDefragmentComplete;       // 12
    decltype(&RFD_IsFileSetDecompressComplete) bIsDecompressComplete;       // 13
    decltype(&RFD_IsFileSetHandedOver) bIsHandedOver;                       // 14
    decltype(&RFD_GetFileSetState) un32GetFileSetState;                     // 15
    decltype(&RFDR_RecordSolutionStats) vRecordSolutionStats;               // 16
} RFDR_PROCESSOR_INTERFACE_STRUCT;

extern const RFDR_PROCESSOR_INTERFACE_STRUCT RFDR_PROCESSOR;
