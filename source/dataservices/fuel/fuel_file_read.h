// Readers the fuel-price and EV-charging protocols share for their broadcast units and update
// files: bit fields, optional fields and texts, a station's position coded against the previous
// one, and the removal of a reference copy that an update gave up on. Both protocols read the
// same layouts here, so a change reaches both.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/kra_string.h"
#include "dataservices/include/fuel_if.h"
#include "osal/osal_buffer.h"

// A station position's fields A, B and C as a region's records carry them from one station to the
// next, and the previous station's position (FUEL_COORDINATE_NONE before the first).
struct FUEL_READ_POSITION_STRUCT
{
    uint32_t un32A; // field A: the high nibbles of the offsets
    uint32_t un32B; // field B: the middle nibbles
    uint32_t un32C; // field C: the low six bits of each offset
    int32_t n32Lat; // the position last read, 22 fractional bits
    int32_t n32Lon; // likewise
};

// Reads un32Bits into *pun32Value; false on a short read.
bool FUEL_READ_bField(OSAL_BUFFER_OBJECT hBuf, uint32_t un32Bits, uint32_t* pun32Value);
// Skips tBits; false when fewer are left.
bool FUEL_READ_bSkip(OSAL_BUFFER_OBJECT hBuf, size_t tBits);
// A present bit and a terminated Baudot string (un8Letters 0: it starts in figures); an empty
// string gives none (*phText untouched). False when it cannot be read.
bool FUEL_READ_bOptionalText(OSAL_BUFFER_OBJECT hBuf, STRING_OBJECT* phText, uint8_t un8Letters = 1);
// A present bit and, when set, an un32Bits field; false on a short read.
bool FUEL_READ_bOptionalField(OSAL_BUFFER_OBJECT hBuf, uint32_t un32Bits, bool* pbPresent,
                              uint32_t* pun32Value);
// A position code and the fields it renews; the record's position moves to its previous one and
// takes the new one (unchanged for code 0). False on a short read.
bool FUEL_READ_bPosition(OSAL_BUFFER_OBJECT hBuf, uint16_t un16Region, FUEL_READ_POSITION_STRUCT* psPos,
                         FUEL_STATION_RECORD_STRUCT* psRecord);
// Removes a database file and its journal; a null path does nothing.
void FUEL_READ_vRemoveCopy(const char* pacPath);
