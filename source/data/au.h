// Readers of access units, shared by every data service and the programme guide: the check and
// removal of the trailing CRC-32, bit fields, optional fields and byte runs read from the front,
// copies of what remains, and the file move used when a delivered file replaces a database.
//
// An access unit is a buffer read from its head, most significant bit first. Its last four bytes
// are a CRC-32 stored most significant byte first: the complement of the CRC (computed with the
// service's calculator from the kind's initial value) over every byte before them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/kra_object.h"
#include "core/kra_types.h"
#include "osal/osal.h"
#include "osal/osal_buffer.h"
#include "osal/osal_crc.h"

// =============================================================================================
// Limits
// =============================================================================================

inline constexpr size_t DSUTIL_CRC_BYTES = 4;         // the trailing CRC-32
inline constexpr size_t DSUTIL_CRC_BITS = 32;         // the same in bits
inline constexpr uint32_t DSUTIL_FIELD_BITS_MAX = 32; // widest field of DSUTIL_bReadField
inline constexpr uint8_t DSUTIL_MOVE_RENAME = 1;      // bRename of DSUTIL_bMoveFile: rename, not copy

// =============================================================================================
// CRC
// =============================================================================================

// Checks the trailing CRC-32 without consuming anything. *pun32Crc (may be null) receives the
// complemented CRC computed over every byte but the last four.
// TRUE: it equals the stored value.
// FALSE: a null CRC object or access unit, an access unit of 32 bits or fewer (nothing computed),
// an access unit that does not end in whole bytes, a CRC that cannot be initialised or did not
// cover exactly size - 4 bytes, or a different value.
BOOLEAN DSUTIL_bCheckAuCrc(OSAL_CRC_OBJECT hCrc, OSAL_BUFFER_OBJECT hAu, uint32_t* pun32Crc);

// Removes the last four bytes. TRUE when four were removed; FALSE otherwise (a shorter access
// unit loses nothing).
BOOLEAN DSUTIL_bStripCrc(OSAL_BUFFER_OBJECT hAu);

// =============================================================================================
// Fields
// =============================================================================================

// Consumes un32Bits bits (1..32) into *pun32Value, the first bit most significant.
// TRUE: read. FALSE: null output or access unit, a width outside 1..32, or fewer bits left than
// asked; then nothing is consumed and *pun32Value is untouched.
BOOLEAN DSUTIL_bReadField(uint32_t* pun32Value, OSAL_BUFFER_OBJECT hAu, uint32_t un32Bits);

// Consumes one presence bit: 0 stores un32Default (TRUE); 1 reads the field as DSUTIL_bReadField.
// FALSE: null output or access unit, no presence bit, or the field could not be read.
BOOLEAN DSUTIL_bReadOptionalField(uint32_t* pun32Value, OSAL_BUFFER_OBJECT hAu, uint32_t un32Bits,
                                  uint32_t un32Default);

// Consumes tCount bytes into pvDestination (a null destination discards them).
// TRUE: all were read. FALSE: null access unit, or fewer bytes there (nothing is consumed).
BOOLEAN DSUTIL_bReadBytes(void* pvDestination, OSAL_BUFFER_OBJECT hAu, size_t tCount);

// Copies every remaining bit into pvDestination without consuming; a partial last byte counts
// as a whole byte (its missing low bits are 0). *ptLength must be at least that byte count and
// receives it.
// TRUE: copied. FALSE: null access unit, destination or length, a too small length (nothing
// written), or a copy that fell short.
BOOLEAN DSUTIL_bCopyRemainingBits(OSAL_BUFFER_OBJECT hAu, void* pvDestination, size_t* ptLength);

// As DSUTIL_bCopyRemainingBits into a new library object "PayloadData" (no parent) of the byte
// count, which the caller destroys (KRAO_vDestroy). *ptLength receives the count.
// Null: null access unit or length, an empty access unit, no memory, or a copy that fell short.
KRA_OBJECT DSUTIL_hCopyPayload(OSAL_BUFFER_OBJECT hAu, size_t* ptLength);

// =============================================================================================
// Files
// =============================================================================================

// Moves the source file to the target path: by a rename when bRename is 1, otherwise by a copy
// (the source stays). An existing target is replaced when bOverwrite is set (non-zero): the rename
// replaces it in one step; the copy goes to a new name beside it that is then renamed over it, so
// a failed move always leaves the old target whole.
// TRUE: renamed or copied. FALSE: a null path, a missing source, an existing target without
// bOverwrite (both files stay), or a failed rename or copy (the target as it was).
BOOLEAN DSUTIL_bMoveFile(const char* pacSource, const char* pacTarget, BOOLEAN bOverwrite, uint8_t bRename);
