// What the channel-art and album-art handlers share: the access-unit checks and their fields.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/kra_types.h"
#include "osal/osal_buffer.h"
#include "osal/osal_crc.h"

// The protocol version both streams carry in their first 4 bits.
inline constexpr uint32_t ARTAU_PROTOCOL_VERSION = 1;

// TRUE when the trailing CRC-32 matches (it is then removed) and the protocol version is 1 (it is
// consumed).
BOOLEAN ARTAU_bCheck(OSAL_CRC_OBJECT hCrc, OSAL_BUFFER_OBJECT hAu);

// Frees the access unit and clears the caller's handle; TRUE, the answer for a discarded unit.
BOOLEAN ARTAU_bDiscard(OSAL_BUFFER_OBJECT* phPayload);

// Reads an un32Bits-wide field (1..32) into any unsigned field; FALSE when too few bits remain.
template <typename T> BOOLEAN ARTAU_bRead(OSAL_BUFFER_OBJECT hAu, uint32_t un32Bits, T* ptValue)
{
    uint32_t un32Value = 0;
    if (OSAL_bBufferReadBitsToUN32(hAu, &un32Value, un32Bits) != TRUE)
    {
        return FALSE;
    }
    *ptValue = static_cast<T>(un32Value);
    return TRUE;
}

// Skips tBits bits; FALSE (nothing is assumed about the rest) when fewer remained.
BOOLEAN ARTAU_bSkipBits(OSAL_BUFFER_OBJECT hAu, size_t tBits);

// The bits left in the access unit.
size_t ARTAU_tBitsLeft(OSAL_BUFFER_OBJECT hAu);

// The product mask of the radio hardware and the CRC calculator, as both handlers start with.
// FALSE when no hardware-description value was read yet or no calculator can be had.
BOOLEAN ARTAU_bStart(uint32_t* pun32ProductMask, OSAL_CRC_OBJECT* phCrc);

// A handler's object of tSize bytes (cleared) under a valid owner, with what ARTAU_bStart gives;
// null, with nothing left behind, when the owner is not valid or anything cannot be had.
void* ARTAU_pvCreateHandler(KRA_OBJECT hOwner, const char* pacName, size_t tSize, uint32_t* pun32ProductMask,
                            OSAL_CRC_OBJECT* phCrc);
