// A fragment's decode bookkeeping in the file-delivery receiver: the decode record kept beside
// each fragment that is still collecting, the thresholds that decide when a decode run is worth
// starting, the block budget, and the steps around one run (prepare, run, post-decode, CRC
// check, statistics, clean-up). The record lives in memory and in small files of the fragment's
// "collect" and "process" directories, so that a power cut between two steps loses nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "data/rfd/rfd_decoder.h"
#include "data/rfd/rfd_message.h"
#include "data/rfd/rfd_platform.h"

// Statuses of this module (besides the file statuses of the storage layer and the decoder's).
inline constexpr RFD_STATUS RFDR_STATUS_NO_DECODE_RECORD = 16;  // the processing record has no decode record
inline constexpr RFD_STATUS RFDR_STATUS_BAD_CODE_TYPE = 18;     // a code type above 2
inline constexpr RFD_STATUS RFDR_STATUS_NO_MEMORY = 27;         // the record cannot be allocated
inline constexpr RFD_STATUS RFDR_STATUS_BLOCK_FILE_SIZE = 33;   // a block buffer of the wrong length
inline constexpr RFD_STATUS RFDR_STATUS_RENAME_FAILED = 34;     // a block buffer cannot be moved
inline constexpr RFD_STATUS RFDR_STATUS_BAD_FILE_SIZE = 36;     // FileSize outside 1..16777216
inline constexpr RFD_STATUS RFDR_STATUS_BAD_PROCESS_STATE = 40; // a processing state above 6
inline constexpr RFD_STATUS RFDR_STATUS_BAD_BLOCK_LENGTH = 41;  // BlkLen outside 4..8192
inline constexpr RFD_STATUS RFDR_STATUS_BAD_BLOCK_COUNT = 42;   // nSrcBlks outside 1..1024
inline constexpr RFD_STATUS RFDR_STATUS_BAD_COUNTERS = 46;    // counters that exceed the budget or each other
inline constexpr RFD_STATUS RFDR_STATUS_BAD_PIVOT = 47;       // a stored nextPivotNo not below nSrcBlks
inline constexpr RFD_STATUS RFDR_STATUS_BAD_SOURCE_LIST = 48; // a source-list byte not 0/1, or a pivot
                                                              // count above nSrcBlks after a run
inline constexpr RFD_STATUS RFDR_STATUS_CRC_MISMATCH = 65;    // the decoded bytes fail their CRC

inline constexpr uint32_t RFDR_SOURCE_LIST_BYTES = 1024; // one byte per source index
inline constexpr uint32_t RFDR_CHECK_ID_ROOM = 1054;     // 1024 + the largest extra count
inline constexpr uint32_t RFDR_CHUNK_NUMERATORS = 16;    // room for threshold numerators
inline constexpr uint32_t RFDR_MIN_BLOCK_LENGTH = 4;     // smallest stored BlkLen
inline constexpr uint32_t RFDR_MAX_BLOCK_LENGTH = 8192;  // largest stored BlkLen
inline constexpr uint32_t RFDR_MIN_FILE_SIZE = 1;        // smallest stored FileSize
inline constexpr uint32_t RFDR_MAX_FILE_SIZE = 16777216; // largest stored FileSize
inline constexpr size_t RFDR_DECODE_STATE_BYTES = 20;    // "dec_st.dat", "dec_st.tmp"
inline constexpr size_t RFDR_DECODER_CONFIG_BYTES = 12;  // "cdec_cfg.dat"
inline constexpr uint32_t RFDR_SOURCE_ENTRY_EXTRA = 2;   // u16 index before each stored source block
inline constexpr uint32_t RFDR_CHECK_ENTRY_EXTRA = 4;    // u32 id before each stored check block

// Names of the decode files.
inline constexpr char RFDR_COLLECT_DIR[] = "collect";          // the collector's side of a fragment
inline constexpr char RFDR_PROCESS_DIR[] = "process";          // the processor's side of a fragment
inline constexpr char RFDR_BACKUP_DIR[] = "bak";               // backup inside each side
inline constexpr char RFDR_DEC_STATE_FILE[] = "dec_st.dat";    // collect-side state
inline constexpr char RFDR_DEC_STATE_TMP[] = "dec_st.tmp";     // process-side state
inline constexpr char RFDR_DEC_CONFIG_FILE[] = "cdec_cfg.dat"; // decoder configuration
inline constexpr char RFDR_SRC_LIST_FILE[] = "src_list.dat";   // source list
inline constexpr char RFDR_CHK_LIST_FILE[] = "chk_list.dat";   // check-id list
inline constexpr char RFDR_SRC_BLKS_FILE[] = "src_blks.dat";   // collected source blocks
inline constexpr char RFDR_CHK_BLKS_FILE[] = "chk_blks.dat";   // collected check blocks

// The chunk table of a code type: when to run the decoder.
typedef struct
{
    uint16_t aun16Numerators[RFDR_CHUNK_NUMERATORS]; // threshold numerators
    uint16_t un16NumThresholds;                      // numerators in use
    uint16_t un16Denominator;                        // common denominator
    uint16_t un16FinalMargin;                        // blocks beyond nSrcBlks after the last threshold
} RFDR_CHUNK_TABLE_STRUCT;

// The decode record of one fragment in state 1 or 2.
typedef struct
{
    RFDR_DECODE_STATE_STRUCT sCollectState;         // stored as collect/dec_st.dat
    RFDR_DECODE_STATE_STRUCT sProcessState;         // stored as process/dec_st.tmp, the decoder's copy
    RFDR_DECODER_CONFIG_STRUCT sConfig;             // stored as process/cdec_cfg.dat
    uint8_t aun8SourceList[RFDR_SOURCE_LIST_BYTES]; // 1 for each source index collected
    uint32_t aun32CheckIds[RFDR_CHECK_ID_ROOM];     // check ids, the first nChkBlksCollectedTotal used
    RFDR_CHUNK_TABLE_STRUCT sChunks;                // thresholds of the code type
    uint16_t un16MaxExtraCheckBlocks;               // check blocks allowed beyond nSrcBlks
} RFDR_FRAGMENT_DECODE_STRUCT;

// The processing record of one fragment of the current file set.
struct RFD_FILE_PROCESS_INFO_STRUCT
{
    uint16_t un16FileId;                   // FileId of the fragment
    uint32_t un32Crc;                      // CRC-32 of the fragment
    uint32_t un32FileSize;                 // bytes of the fragment
    uint16_t un16BlkLen;                   // block length
    uint32_t un32CodeType;                 // 0..2, from the file set
    uint32_t un32CompType;                 // 0 or 1, from the file set
    uint32_t un32State;                    // processing state 1..6
    RFDR_FRAGMENT_DECODE_STRUCT* psDecode; // decode record in states 1 and 2, else null
};
typedef struct RFD_FILE_PROCESS_INFO_STRUCT RFD_FILE_PROCESS_INFO_STRUCT;

// Statistics of a solved fragment (from the collect-side state).
typedef struct
{
    uint16_t un16SrcBlksInSolution; // source blocks used in the solution
    uint16_t un16ChkBlksInSolution; // check blocks used (nSrcBlks - source blocks used)
    uint16_t un16TotalBlocks;       // nSrcBlks
    uint16_t un16ExtraChkBlocks;    // check blocks that reduced to nothing
    uint16_t un16DecodeChunks;      // decode runs
} RFDR_SOLUTION_STATS_STRUCT;

// The chunk table of a code type; null above 2.
const RFDR_CHUNK_TABLE_STRUCT* RFDR_GetChunkTable(uint32_t un32CodeType);
// The extra check blocks a code type allows (0 above 2).
uint16_t RFDR_GetMaxExtraCheckBlocks(uint32_t un32CodeType);

// Allocates the fragment's decode record ("RFDLib:CallocRes") from its processing record. 0;
// 18 a code type above 2; 27 no memory; 41, 42, 36 what a later read would refuse.
RFD_STATUS RFDR_CreateFragmentDecodeState(RFD_FILE_PROCESS_INFO_STRUCT* psInfo);
// Frees the decode record and clears the pointer.
void RFDR_FreeFragmentDecodeState(RFD_FILE_PROCESS_INFO_STRUCT* psInfo);
// Reads and validates the stored record into the existing decode record. 0; the read status
// (28, 30, 33 ...); 16 no record; 33, 36, 41, 42, 46, 47, 48 an invalid state.
RFD_STATUS RFDR_ReadFragmentDecodeState(const char* pacFragmentDirectory,
                                        RFD_FILE_PROCESS_INFO_STRUCT* psInfo);
// Writes the record's five files (and empty block buffers for empty counts). 0; 16; a write status.
RFD_STATUS RFDR_WriteFragmentDecodeState(const char* pacFragmentDirectory,
                                         const RFD_FILE_PROCESS_INFO_STRUCT* psInfo);
// TRUE when the collected blocks fill the fragment's budget.
BOOLEAN RFDR_IsBlockBudgetFull(const RFDR_FRAGMENT_DECODE_STRUCT* psDecode);
// TRUE when a decode run is worth starting.
BOOLEAN RFDR_IsReadyForDecode(const RFDR_FRAGMENT_DECODE_STRUCT* psDecode);
// Hands the collected buffers to the process side: run once live, then with bBackupPass on the
// "bak" directories. 0; 16; 34 a rename failed; a write status.
RFD_STATUS RFDR_PrepareForDecode(const char* pacFragmentDirectory, RFD_FILE_PROCESS_INFO_STRUCT* psInfo,
                                 BOOLEAN bBackupPass);
// One decoder run in the process directory. 0 when it ended (solved or not); 9 stopped by the
// exit flag (may be null); 16; 18; the decoder's statuses.
RFD_STATUS RFDR_Decode(const char* pacProcessDirectory, RFD_FILE_PROCESS_INFO_STRUCT* psInfo,
                       uint8_t* pun8ExitFlag);
// Internal: the memory of one decoder pass (0: the default 1 MiB); tests force several passes.
void RFDR_SetDecodeBudget(size_t tBytes);
// Bookkeeping after a run: the next threshold, counters back to the collect side, both states
// written. 0; 16; 48 more pivots than source blocks; a write status.
RFD_STATUS RFDR_PostDecodeOps(const char* pacFragmentDirectory, RFD_FILE_PROCESS_INFO_STRUCT* psInfo,
                              BOOLEAN* pbSolved);
// CRC of "dec_out.dat" against the fragment's. 0; 65 mismatch; the computation's status.
RFD_STATUS RFDR_ValidateFileCrc(const char* pacProcessDirectory, const RFD_FILE_PROCESS_INFO_STRUCT* psInfo);
// The solution statistics (traced). 0; 16 no decode record.
RFD_STATUS RFDR_GetSolutionStats(const RFD_FILE_PROCESS_INFO_STRUCT* psInfo,
                                 RFDR_SOLUTION_STATS_STRUCT* psStats);
// Removes every decode file of the fragment except "dec_out.dat" (missing files ignored). 0; 27.
RFD_STATUS RFDR_DeleteDecodeFiles(const char* pacFragmentDirectory);
// The same for the processing states 1 to 3 only; 40 for a state above 6.
RFD_STATUS RFDR_DeleteDecodeFilesForState(const char* pacFragmentDirectory, uint32_t un32State);

// The stored forms (little-endian, padding zero).
void RFDR_DecodeStateToBytes(const RFDR_DECODE_STATE_STRUCT* psState,
                             uint8_t aun8Bytes[RFDR_DECODE_STATE_BYTES]);
void RFDR_DecodeStateFromBytes(const uint8_t aun8Bytes[RFDR_DECODE_STATE_BYTES],
                               RFDR_DECODE_STATE_STRUCT* psState);
void RFDR_DecoderConfigToBytes(const RFDR_DECODER_CONFIG_STRUCT* psConfig,
                               uint8_t aun8Bytes[RFDR_DECODER_CONFIG_BYTES]);
void RFDR_DecoderConfigFromBytes(const uint8_t aun8Bytes[RFDR_DECODER_CONFIG_BYTES],
                                 RFDR_DECODER_CONFIG_STRUCT* psConfig);

// The RFD decode-state interface.
typedef struct
{
    decltype(&RFDR_CreateFragmentDecodeState) eCreate;         // 0
    decltype(&RFDR_FreeFragmentDecodeState) vFree;             // 1
    decltype(&RFDR_ReadFragmentDecodeState) eRead;             // 2
    decltype(&RFDR_WriteFragmentDecodeState) eWrite;           // 3
    decltype(&RFDR_IsBlockBudgetFull) bIsBudgetFull;           // 4
    decltype(&RFDR_IsReadyForDecode) bIsReadyForDecode;        // 5
    decltype(&RFDR_PrepareForDecode) ePrepareForDecode;        // 6
    decltype(&RFDR_Decode) eDecode;                            // 7
    decltype(&RFDR_PostDecodeOps) ePostDecodeOps;              // 8
    decltype(&RFDR_ValidateFileCrc) eValidateFileCrc;          // 9
    decltype(&RFDR_GetSolutionStats) eGetSolutionStats;        // 10
    decltype(&RFDR_DeleteDecodeFiles) eDeleteDecodeFiles;      // 11
    decltype(&RFDR_DeleteDecodeFilesForState) eDeleteForState; // 12
} RFDR_DECODE_STATE_INTERFACE_STRUCT;

extern const RFDR_DECODE_STATE_INTERFACE_STRUCT RFDR_DECODE_STATE;
