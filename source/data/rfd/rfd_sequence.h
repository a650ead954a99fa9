// The stored sequences of the block-code decoder. Check blocks of code types 1 and 2 are rows of
// a long GF(2) or GF(4) sequence that the broadcaster holds; the library ships neither table, so
// they come through this interface, which accepts only a table of the right length that begins
// with the sequence's known bytes. Without a table those code types cannot be decoded (the
// decoder gives 18 for such a fragment and the first miss of each table is logged once).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "data/rfd/rfd_platform.h"

inline constexpr RFD_STATUS RFDR_SEQUENCE_BAD_KIND = 16; // neither of the two tables
inline constexpr RFD_STATUS RFDR_SEQUENCE_REFUSED = 18;  // a length or leading bytes that differ

inline constexpr size_t RFDR_GF2_SEQUENCE_BYTES = 131204; // 2^20 + 1024 bits and 4 bytes of look-ahead
inline constexpr size_t RFDR_GF4_SEQUENCE_BYTES = 262404; // 2^20 + 1024 symbols and 4 bytes of look-ahead
inline constexpr size_t RFDR_SEQUENCE_HEAD_BYTES = 8;     // leading bytes checked on installation
inline constexpr uint8_t RFDR_GF2_SEQUENCE_HEAD[RFDR_SEQUENCE_HEAD_BYTES] = {0x0C, 0xBF, 0xF2, 0xEA,
                                                                             0xF2, 0x69, 0xE1, 0xE1};
inline constexpr uint8_t RFDR_GF4_SEQUENCE_HEAD[RFDR_SEQUENCE_HEAD_BYTES] = {0xAE, 0x99, 0x55, 0xE5,
                                                                             0x6F, 0x69, 0xDF, 0xB9};

// The two tables.
typedef enum
{
    RFDR_SEQUENCE_GF2 = 0, // code type 1
    RFDR_SEQUENCE_GF4 = 1, // code type 2
} RFDR_SEQUENCE_KIND;

// Installs a table (not copied: the bytes must stay valid while installed); null bytes remove
// it. 0; 16 an unknown kind; 18 a length or leading bytes that differ (the table in place stays).
RFD_STATUS RFDR_SetSequenceTable(RFDR_SEQUENCE_KIND eKind, const uint8_t* pun8Bytes, size_t tLength);
// The installed table of RFDR_..._SEQUENCE_BYTES bytes, or null (the first miss is logged).
const uint8_t* RFDR_GetSequenceTable(RFDR_SEQUENCE_KIND eKind);

// The RFD sequence interface.
typedef struct
{
    decltype(&RFDR_SetSequenceTable) eSetTable;    // 0
    decltype(&RFDR_GetSequenceTable) pun8GetTable; // 1
} RFDR_SEQUENCE_INTERFACE_STRUCT;

extern const RFDR_SEQUENCE_INTERFACE_STRUCT RFDR_SEQUENCE;
