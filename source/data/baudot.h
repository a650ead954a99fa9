// Decoder of the 5-bit texts that several broadcast protocols carry (station, brand, theatre and
// location names, captions): ITA2 Baudot codes read from an access unit, most significant bit
// first, extended with a case switch and an escape to Latin-1 letters, built into a STRING.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/kra_object.h"
#include "core/kra_string.h"
#include "core/kra_types.h"
#include "osal/osal.h"
#include "osal/osal_buffer.h"

// =============================================================================================
// Codes and controls
// =============================================================================================

inline constexpr uint32_t BAUDOT_CODE_BITS = 5;  // bits of one code
inline constexpr size_t BAUDOT_CODES = 32;       // rows of the decoding table
inline constexpr size_t BAUDOT_COLUMNS = 6;      // letters upper, lower, figures; the same escaped
inline constexpr size_t BAUDOT_CHUNK_CHARS = 32; // characters gathered before they join the STRING

// Table bytes at or below this are controls; above it, Latin-1 characters.
inline constexpr uint8_t BAUDOT_CONTROL_LAST = 5;
inline constexpr uint8_t BAUDOT_CONTROL_END = 0;     // end of text
inline constexpr uint8_t BAUDOT_CONTROL_LETTERS = 1; // toggle letters / figures
inline constexpr uint8_t BAUDOT_CONTROL_FIGURES = 2; // toggle letters / figures
inline constexpr uint8_t BAUDOT_CONTROL_CASE = 3;    // toggle upper / lower case
inline constexpr uint8_t BAUDOT_CONTROL_NEWLINE = 4; // "\r" then "\n"
inline constexpr uint8_t BAUDOT_CONTROL_ESCAPE = 5;  // next code from the escape columns

// How far a decode reads.
typedef enum
{
    BAUDOT_MODE_MAX_CODES = 0,  // at most n32MaxCodes codes
    BAUDOT_MODE_TERMINATED = 1, // until the end code or the end of the data
} BAUDOT_MODE_ENUM;

// =============================================================================================
// Operations
// =============================================================================================

// Decodes codes from the head of the access unit (they are consumed) into a STRING: a library
// STRING child of hOwner, or an application STRING when hOwner is null. bLetters 1 starts in
// letters (else figures), bUpper 1 in upper case. *pn32CodesRead (may be null) receives the
// number of codes consumed, the end code included.
// Returns the STRING; null for: a null or empty access unit, eMode above 1, eMode 0 with
// n32MaxCodes 0 or negative, a text without any character, or no memory for the STRING.
STRING_OBJECT BAUDOT_hDecode(KRA_OBJECT hOwner, OSAL_BUFFER_OBJECT hAu, uint32_t eMode, uint8_t bLetters,
                             uint8_t bUpper, int32_t n32MaxCodes, int32_t* pn32CodesRead);

// The same, under the name the data services use.
STRING_OBJECT BAUDOT_hReadString(KRA_OBJECT hOwner, OSAL_BUFFER_OBJECT hAu, uint32_t eMode, uint8_t bLetters,
                                 uint8_t bUpper, int32_t n32MaxCodes, int32_t* pn32CodesRead);

// The same without owner (an application STRING).
STRING_OBJECT BAUDOT_hDecodeString(OSAL_BUFFER_OBJECT hAu, uint32_t eMode, uint8_t bLetters, uint8_t bUpper,
                                   int32_t n32MaxCodes, int32_t* pn32CodesRead);

// The BAUDOT interface.
typedef struct
{
    decltype(&BAUDOT_hDecodeString) hDecodeString; // 0
} BAUDOT_INTERFACE_STRUCT;

extern const BAUDOT_INTERFACE_STRUCT BAUDOT;
