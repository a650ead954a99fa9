// The programme guide's over-the-air parser: checks the guide's access units as the data-service
// manager delivers them, collects each segment's grid and text access units until they can be
// handled in order, decodes the programme records of grid access units and hands every result to
// the guide manager through EPG1_CALLBACKS_STRUCT. It knows nothing of files or schedules; the
// loader feeds stored grid access units back through EPG1_eReplayAu.
//
// Every call takes the parser's own lock; the callbacks run with it held.
#pragma once

#include <cstddef>
#include <cstdint>

#include "audio/epg/epg_types.h"
#include "osal/osal_buffer.h"

// Blocks of the temporary pool a stored access unit is parsed from; larger ones fail by design.
inline constexpr uint32_t EPG1_TEMP_BLOCK_SIZE = 1024;
inline constexpr uint32_t EPG1_TEMP_BLOCK_COUNT = 5;
inline constexpr uint32_t EPG1_TEMP_POOL_BYTES = EPG1_TEMP_BLOCK_SIZE * EPG1_TEMP_BLOCK_COUNT; // 5120
// Most access-unit bytes one parser keeps stored; a copy beyond gives EPG1_RESULT_BAD_AU.
inline constexpr uint32_t EPG1_STORED_BYTES_MAX = 8u * 1024u * 1024u;

// The parser's operations, in this order.
typedef struct
{
    // Every callback and the user value set and a non-zero count, else null; a count above 8 is
    // taken as 8. Options as EPG1_eSetOptions takes them. Null when any part cannot be made.
    EPG1_PARSER_OBJECT (*hCreate)
    (const EPG1_CALLBACKS_STRUCT* psCallbacks, uint8_t un8SegmentCount, uint32_t un32Options);
    // Frees the parser, its pool, CRC reference, stored access units and arrays.
    void (*vDestroy)(EPG1_PARSER_OBJECT hParser);
    // One access unit (an OSAL buffer, consumed as it is read). EPG1_RESULT_...
    EPG1_RESULT_ENUM (*eProcessAu)
    (EPG1_PARSER_OBJECT hParser, OSAL_BUFFER_OBJECT hAu, EPG1_ABORT_TEST bAbort, void* pvAbortArg);
    // One stored grid access unit: 0 ended with the end code, 1 a field missing or too large for
    // the temporary pool, 2 no record or empty payload, 5 aborted.
    EPG1_RESULT_ENUM (*eReplayAu)
    (EPG1_PARSER_OBJECT hParser, const EPG1_AU_RECORD_STRUCT* psAu, EPG1_ABORT_TEST bAbort, void* pvAbortArg);
    // 0 with *pun32Options; 1 when the parser cannot be locked (or a null output).
    EPG1_RESULT_ENUM (*eGetOptions)(EPG1_PARSER_OBJECT hParser, uint32_t* pun32Options);
    // Bits 0 and 1 together drop bit 0; a change of bit 0 frees every stored access unit and
    // restarts the segment order (callbacks 9 and 10); bit 2 sets the complete flag.
    // 0, or 1 when the parser cannot be locked.
    EPG1_RESULT_ENUM (*eSetOptions)(EPG1_PARSER_OBJECT hParser, uint32_t un32Options);
} EPG1_INTERFACE_STRUCT;

extern const EPG1_INTERFACE_STRUCT EPG1;

EPG1_PARSER_OBJECT EPG1_hCreate(const EPG1_CALLBACKS_STRUCT* psCallbacks, uint8_t un8SegmentCount,
                                uint32_t un32Options);
void EPG1_vDestroy(EPG1_PARSER_OBJECT hParser);
EPG1_RESULT_ENUM EPG1_eProcessAu(EPG1_PARSER_OBJECT hParser, OSAL_BUFFER_OBJECT hAu, EPG1_ABORT_TEST bAbort,
                                 void* pvAbortArg);
EPG1_RESULT_ENUM EPG1_eReplayAu(EPG1_PARSER_OBJECT hParser, const EPG1_AU_RECORD_STRUCT* psAu,
                                EPG1_ABORT_TEST bAbort, void* pvAbortArg);
EPG1_RESULT_ENUM EPG1_eGetOptions(EPG1_PARSER_OBJECT hParser, uint32_t* pun32Options);
EPG1_RESULT_ENUM EPG1_eSetOptions(EPG1_PARSER_OBJECT hParser, uint32_t un32Options);

// ---------------------------------------------------------------------------------------------
// Readers (exposed for the tests and the loader); each consumes from the access unit, most
// significant bit first, and answers FALSE when a field is missing.
// ---------------------------------------------------------------------------------------------

// Widths and access-unit position of a grid access unit's header.
typedef struct
{
    uint8_t un8SeriesBits;    // w0 + 1
    uint8_t un8ProgrammeBits; // w1 + 1
    uint8_t un8TextBits;      // w2 + 1
    uint8_t un8TopicBits;     // w3 + 1
    uint32_t un32AuCount;     // access units of the segment's grid
    uint32_t un32AuIndex;     // this one's index
} EPG1_GRID_HEADER_STRUCT;

// A text access unit's header.
typedef struct
{
    uint16_t un16Value;        // 16-bit value
    uint32_t un32Uncompressed; // uncompressed size of the segment's texts
    uint32_t un32AuCount;      // access units of the segment's texts
    uint32_t un32AuIndex;      // this one's index
} EPG1_TEXT_HEADER_STRUCT;

BOOLEAN EPG1_bReadGridHeader(OSAL_BUFFER_OBJECT hAu, EPG1_GRID_HEADER_STRUCT* psHeader);
// tBitsBefore: bits of the access unit consumed before the header, for the byte alignment.
BOOLEAN EPG1_bReadAuHeader(OSAL_BUFFER_OBJECT hAu, size_t tBitsBefore, EPG1_TEXT_HEADER_STRUCT* psHeader);
BOOLEAN EPG1_bReadFlags(OSAL_BUFFER_OBJECT hAu, EPG1_EVENT_RECORD_STRUCT* psEvent);
BOOLEAN EPG1_bReadTopics(OSAL_BUFFER_OBJECT hAu, const EPG1_GRID_HEADER_STRUCT* psHeader,
                         EPG1_EVENT_RECORD_STRUCT* psEvent);
BOOLEAN EPG1_bSkipExtension(OSAL_BUFFER_OBJECT hAu);
