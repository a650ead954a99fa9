// CRC calculators: four CRC kinds as shared OSAL objects. A caller asks for a kind and gets the
// one object of that kind (made with its lookup table on first demand, counted by references
// afterwards), sets its running value to the kind's initial value, and continues the value over
// byte ranges of a buffer without consuming them. The final XOR, the reflection of the result and
// the comparison with a stored check value are the callers' business.
//
// The lookup table is read-only once made, so any number of tasks may compute with one object at
// the same time; each keeps its own running value.
#pragma once

#include <cstddef>
#include <cstdint>

#include "osal/osal.h"

// The buffer handle of the buffer family (declared here as well, so this header does not depend
// on the order in which the OSAL headers are first included).
typedef void* OSAL_BUFFER_OBJECT;

// ---------------------------------------------------------------------------------------------
// Kinds
// ---------------------------------------------------------------------------------------------

// The CRC kinds ("OS:" + the kind's name is the object's name).
typedef enum
{
    OSAL_CRC_TYPE_CCITT_CRC16 = 0,  // "CCITT-CRC16": polynomial 0x1021 MSB first, initial 0x1D0F
    OSAL_CRC_TYPE_SIGNED_CRC16 = 1, // "SIGNED-CRC16": same table, initial 0, result sign-extended
    OSAL_CRC_TYPE_UNKNOWN = 2,      // "unknown": as CCITT-CRC16 with initial value 0xFFFF
    OSAL_CRC_TYPE_ISO3309_CRC32 =
        3, // "ISO3309_CRC32": reflected 0xEDB88320, initial 0xFFFFFFFF, not complemented
} OSAL_CRC_TYPE_ENUM;

// Number of kinds.
inline constexpr uint32_t OSAL_CRC_TYPE_COUNT = 4;

// Builds a kind's lookup table into zero-filled memory of the kind's table size.
typedef BOOLEAN (*OSAL_CRC_TABLE_BUILD_HANDLER)(void* pvTable);
// The kind's initial running value.
typedef uint32_t (*OSAL_CRC_INITIALIZE_HANDLER)(void);
// Continues a running value over bytes with the kind's table.
typedef uint32_t (*OSAL_CRC_UPDATE_HANDLER)(uint32_t un32Value, const uint8_t* pun8Data, size_t tLength,
                                            const void* pvTable);

// One row of the constant kind table.
typedef struct
{
    OSAL_CRC_TYPE_ENUM eType;                 // the kind
    const char* pacName;                      // its name
    OSAL_CRC_TABLE_BUILD_HANDLER bBuildTable; // table builder
    OSAL_CRC_INITIALIZE_HANDLER un32Initial;  // initialiser
    OSAL_CRC_UPDATE_HANDLER un32Update;       // update over a piece of bytes
    size_t tTableBytes;                       // table size in bytes
} OSAL_CRC_KIND_STRUCT;

// The row of a kind, null for a kind above 3.
const OSAL_CRC_KIND_STRUCT* OSAL_psCrcKind(OSAL_CRC_TYPE_ENUM eType);

// ---------------------------------------------------------------------------------------------
// Calculators
// ---------------------------------------------------------------------------------------------

// Gets the calculator of a kind: the existing one (one more reference) or a new one with its
// table. *phCrc is cleared first.
// OSAL_SUCCESS: *phCrc holds the calculator.
// OSAL_ERROR_INVALID_POINTER: null output.
// OSAL_ERROR_INVALID_INPUT: kind above 3.
// OSAL_ERROR_OUT_OF_MEMORY: no memory for the table (nothing is left behind).
// OSAL_ERROR: the object could not be made, or the table builder failed.
OSAL_RETURN_CODE_ENUM OSAL_eCrcCreate(OSAL_CRC_OBJECT* phCrc, OSAL_CRC_TYPE_ENUM eType);

// Drops one reference; the last one frees the table and the object.
// OSAL_SUCCESS: dropped. OSAL_ERROR_INVALID_HANDLE: not a CRC calculator.
OSAL_RETURN_CODE_ENUM OSAL_eCrcDelete(OSAL_CRC_OBJECT hCrc);

// Stores the kind's initial value. FALSE for a null output or an invalid handle.
BOOLEAN OSAL_bCrcInitialize(OSAL_CRC_OBJECT hCrc, uint32_t* pun32Value);

// Continues un32Value over tLength bytes of a buffer starting tOffset bytes after its head,
// block by block, without consuming anything, and returns the new value; *ptCovered receives
// the bytes covered (fewer when the buffer is shorter). A null buffer, a zero length or a null
// output return the value unchanged (the output untouched); an invalid handle returns 0; a
// buffer holding a partial byte returns the value unchanged with 0 bytes covered.
uint32_t OSAL_un32CrcComputeBuffer(OSAL_CRC_OBJECT hCrc, uint32_t un32Value, OSAL_BUFFER_OBJECT hBuffer,
                                   size_t tOffset, size_t tLength, size_t* ptCovered);

// Always OSAL_ERROR_UNSUPPORTED_API.
OSAL_RETURN_CODE_ENUM OSAL_eCrcList(void);
