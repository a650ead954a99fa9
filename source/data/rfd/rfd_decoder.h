// The block-code decoder of the file-delivery receiver. A fragment of K source blocks of L bytes
// arrives as source blocks and check blocks, each a linear combination of the source blocks over
// GF(2) or GF(4); any K independent blocks restore it. Each run absorbs the blocks collected since
// the previous run into a system of equations kept in the fragment's process directory,
// eliminates column by column as far as it can, and saves the reduced system, or, once every
// column has its pivot, writes the fragment to "dec_out.dat". A run works within a fixed memory
// budget by processing the block data in slices, one pass per slice over identical coefficient
// work, and reads the exit flag after every column. When the coefficient work alone shows that
// no data row is read or changed (source blocks filling empty columns), the run copies the
// records to their places instead, reading each input once more.
//
// Rows: GF(2) rows are ceil(K/32) u32 words, column j bit 31 - j mod 32 of word j / 32; GF(4)
// rows are ceil(2K/32) words, symbol j in bits 31 - 2(j mod 16) and 30 - 2(j mod 16) of word
// j / 16. Row information (u16): bit 0 set for a column's pivot, bits 1..15 the progress (the
// next column the equation must still pass; K when it has passed all). Column map (i16): the
// pivot equation of each column, or -1. Every file is little-endian on every host.
#pragma once

#include <cstddef>
#include <cstdint>

#include "data/rfd/rfd_platform.h"

// Statuses of the decoder (besides 27, 28, 30, 31, 32, 33 of the storage functions).
inline constexpr RFD_STATUS RFDR_DECODE_EXIT_REQUESTED = 9; // the exit flag was set (no dec_out.dat left)
inline constexpr RFD_STATUS RFDR_DECODE_TOO_MANY = 16;      // too many equations, K above 1024, a bad
                                                       // configuration or a column map entry out of range
inline constexpr RFD_STATUS RFDR_DECODE_BAD_CODE_TYPE =
    18; // a code type other than 0..2, or no sequence table
inline constexpr RFD_STATUS RFDR_DECODE_OUT_OF_RANGE = 21;  // a source index or check id out of range, or a
                                                            // kept system that is not consistent
inline constexpr RFD_STATUS RFDR_DECODE_DELETE_FAILED = 35; // an input file cannot be deleted
inline constexpr RFD_STATUS RFDR_DECODE_NOTHING_NEW = 43;   // no new blocks
inline constexpr RFD_STATUS RFDR_DECODE_NO_ROOM = 44;       // the memory plan leaves no room for a slice

inline constexpr size_t RFDR_DECODE_BUDGET_BYTES = 1048576;     // memory of one pass
inline constexpr uint32_t RFDR_MAX_SOURCE_BLOCKS = 1024;        // columns the sequences serve
inline constexpr uint32_t RFDR_MAX_CHECK_ID_SEQUENCE = 0xFFFFF; // largest check id of code types 1 and 2
inline constexpr uint32_t RFDR_EXTRA_EQUATIONS_SEQUENCE = 30;   // equations beyond K, code types 1 and 2

// Indexes of the file-name table handed to the decoder.
typedef enum
{
    RFDR_DECODE_FILE_SRC_BLKS = 0, // "src_blks.tmp": new source blocks (u16 index, L bytes)
    RFDR_DECODE_FILE_CHK_BLKS = 1, // "chk_blks.tmp": new check blocks (u32 id, L bytes)
    RFDR_DECODE_FILE_EQU_INFO = 2, // "equ_info.dat": row information, then the column map
    RFDR_DECODE_FILE_COEF_MAT = 3, // "coef_mat.dat": coefficient rows
    RFDR_DECODE_FILE_BLK_MAT = 4,  // "blk_mat.dat": data rows of ceil(L/4) x 4 bytes
    RFDR_DECODE_FILE_DEC_OUT = 5,  // "dec_out.dat": the decoded fragment
    RFDR_DECODE_FILE_COUNT = 6,    // entries of the table
} RFDR_DECODE_FILE;

// The names in table order.
inline constexpr const char* RFDR_DECODE_FILE_NAMES[RFDR_DECODE_FILE_COUNT] = {
    "src_blks.tmp", "chk_blks.tmp", "equ_info.dat", "coef_mat.dat", "blk_mat.dat", "dec_out.dat"};

// A fragment's decode state (20 bytes stored, ten u16).
typedef struct
{
    uint16_t blksCollectedEventThresh; // blocks that make the collector signal the processor
    uint16_t decodeChunkCount;         // decode runs so far
    uint16_t nSrcBlksInBuf;            // source blocks collected since the last run
    uint16_t nChkBlksInBuf;            // check blocks collected since the last run
    uint16_t nSrcBlksCollectedTotal;   // source blocks collected in all
    uint16_t nChkBlksCollectedTotal;   // check blocks collected in all
    uint16_t nSrcBlocksInSolution;     // source blocks taken into the system
    uint16_t nChkBlksEliminated;       // equations that reduced to nothing
    uint16_t nTransformRows;           // equations kept on disk
    uint16_t nextPivotNo;              // first column without pivot; K when solved
} RFDR_DECODE_STATE_STRUCT;

// A fragment's decoder parameters (12 bytes stored).
typedef struct
{
    uint16_t un16BlkLen;     // L, bytes of a block
    uint16_t un16Pad1;       // zero
    uint32_t un32FileSize;   // bytes of the fragment
    uint16_t un16NumSrcBlks; // K = FileSize / L rounded up
    uint16_t un16Pad2;       // zero
} RFDR_DECODER_CONFIG_STRUCT;

// Fills a row (un32Words words) with the unit row of a source block.
typedef void (*RFDR_SOURCE_ROW_FUNCTION)(uint32_t* pun32Row, uint32_t un32Index, uint32_t un32Words);
// Fills a row with the coefficients of check block un32Id over un32Columns columns. 0, or 18
// when the sequence it needs is not installed.
typedef RFD_STATUS (*RFDR_CHECK_ROW_FUNCTION)(uint32_t* pun32Row, uint32_t un32Id, uint32_t un32Columns);

// Row functions of the three code types: 0 parity (GF(2)), 1 GF(2) sequence, 2 GF(4) sequence.
void RFDR_XccSourceRowType0(uint32_t* pun32Row, uint32_t un32Index, uint32_t un32Words);
void RFDR_XccSourceRowType1(uint32_t* pun32Row, uint32_t un32Index, uint32_t un32Words);
void RFDR_XccSourceRowType2(uint32_t* pun32Row, uint32_t un32Index, uint32_t un32Words);
RFD_STATUS RFDR_XccCheckRowType0(uint32_t* pun32Row, uint32_t un32Id, uint32_t un32Columns);
RFD_STATUS RFDR_XccCheckRowType1(uint32_t* pun32Row, uint32_t un32Id, uint32_t un32Columns);
RFD_STATUS RFDR_XccCheckRowType2(uint32_t* pun32Row, uint32_t un32Id, uint32_t un32Columns);

// One decode run over GF(2) (code types 0, 1) or GF(4) (code type 2). The state is updated in
// place only when the run ends with 0. pun8ExitFlag (may be null) is read after every column.
RFD_STATUS RFDR_XccDecodeGf2(const char* pacDirectory, const char* const* papacNames,
                             const RFDR_DECODER_CONFIG_STRUCT* psConfig, RFDR_DECODE_STATE_STRUCT* psState,
                             RFDR_SOURCE_ROW_FUNCTION pfnSourceRow, RFDR_CHECK_ROW_FUNCTION pfnCheckRow,
                             uint32_t un32MaxCheckId, uint32_t un32ExtraEquations, uint8_t* pun8ExitFlag);
RFD_STATUS RFDR_XccDecodeGf4(const char* pacDirectory, const char* const* papacNames,
                             const RFDR_DECODER_CONFIG_STRUCT* psConfig, RFDR_DECODE_STATE_STRUCT* psState,
                             RFDR_SOURCE_ROW_FUNCTION pfnSourceRow, RFDR_CHECK_ROW_FUNCTION pfnCheckRow,
                             uint32_t un32MaxCheckId, uint32_t un32ExtraEquations, uint8_t* pun8ExitFlag);

// Internal: the same runs with another memory budget (tests force several passes with it).
RFD_STATUS RFDR_XccDecodeGf2(const char* pacDirectory, const char* const* papacNames,
                             const RFDR_DECODER_CONFIG_STRUCT* psConfig, RFDR_DECODE_STATE_STRUCT* psState,
                             RFDR_SOURCE_ROW_FUNCTION pfnSourceRow, RFDR_CHECK_ROW_FUNCTION pfnCheckRow,
                             uint32_t un32MaxCheckId, uint32_t un32ExtraEquations, uint8_t* pun8ExitFlag,
                             size_t tBudgetBytes);
RFD_STATUS RFDR_XccDecodeGf4(const char* pacDirectory, const char* const* papacNames,
                             const RFDR_DECODER_CONFIG_STRUCT* psConfig, RFDR_DECODE_STATE_STRUCT* psState,
                             RFDR_SOURCE_ROW_FUNCTION pfnSourceRow, RFDR_CHECK_ROW_FUNCTION pfnCheckRow,
                             uint32_t un32MaxCheckId, uint32_t un32ExtraEquations, uint8_t* pun8ExitFlag,
                             size_t tBudgetBytes);

// The memory plan of a run: the slice width S (a multiple of 4) and the passes N over L bytes.
// 0; 44 when no slice fits.
RFD_STATUS RFDR_XccPlanSlices(bool bGf4, uint32_t un32Columns, uint32_t un32Equations, uint32_t un32BlkLen,
                              size_t tBudgetBytes, uint32_t* pun32SliceBytes, uint32_t* pun32Passes);

// GF(4) arithmetic on single symbols, and on the four symbols of a byte.
uint8_t RFDR_Gf4Multiply(uint8_t un8A, uint8_t un8B);
uint8_t RFDR_Gf4Inverse(uint8_t un8A);
uint8_t RFDR_Gf4MultiplyByte(uint8_t un8Byte, uint8_t un8Factor);

// A decode run as the interface holds it (the production budget).
typedef RFD_STATUS (*RFDR_DECODE_FUNCTION)(const char* pacDirectory, const char* const* papacNames,
                                           const RFDR_DECODER_CONFIG_STRUCT* psConfig,
                                           RFDR_DECODE_STATE_STRUCT* psState,
                                           RFDR_SOURCE_ROW_FUNCTION pfnSourceRow,
                                           RFDR_CHECK_ROW_FUNCTION pfnCheckRow, uint32_t un32MaxCheckId,
                                           uint32_t un32ExtraEquations, uint8_t* pun8ExitFlag);

// The RFD decoder interface.
typedef struct
{
    RFDR_DECODE_FUNCTION eDecodeGf2;           // 0
    RFDR_DECODE_FUNCTION eDecodeGf4;           // 1
    RFDR_SOURCE_ROW_FUNCTION vSourceRowType0;  // 2
    RFDR_SOURCE_ROW_FUNCTION vSourceRowType1;  // 3
    RFDR_SOURCE_ROW_FUNCTION vSourceRowType2;  // 4
    RFDR_CHECK_ROW_FUNCTION eCheckRowType0;    // 5
    RFDR_CHECK_ROW_FUNCTION eCheckRowType1;    // 6
    RFDR_CHECK_ROW_FUNCTION eCheckRowType2;    // 7
    decltype(&RFDR_XccPlanSlices) ePlanSlices; // 8
} RFDR_DECODER_INTERFACE_STRUCT;

extern const RFDR_DECODER_INTERFACE_STRUCT RFDR_DECODER;
