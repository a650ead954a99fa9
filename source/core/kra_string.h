// STRING objects: the library's text type. Every name, title, path, configuration value and text
// identifier the library keeps or hands out is a STRING, a library object whose text lies in a
// chain of blocks (the first inside the object, further ones child objects "STRING:Block" added
// as the text grows), with a 31-based hash code of its bytes so that unequal texts usually compare
// at once. A constant STRING wraps caller text without copying it and never changes.
//
// STRINGs made through the interface table belong to the application (STRING_vDestroy frees
// them); STRINGs the library makes for its objects are children of those objects and are freed
// by the library (STRING_vDestroyInternal).
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/kra_object.h"
#include "core/kra_types.h"
#include "osal/osal.h"

// ---------------------------------------------------------------------------------------------
// Types
// ---------------------------------------------------------------------------------------------

// A STRING (the body of its library object).
typedef KRA_OBJECT STRING_OBJECT;

// The null STRING.
#define STRING_INVALID_OBJECT ((STRING_OBJECT) nullptr)

// Who made a STRING.
typedef enum
{
    STRING_CREATOR_KRA = 0,        // made by the library for one of its objects
    STRING_CREATOR_APPLICATION = 1 // made through the interface table; the application frees it
} STRING_CREATOR_ENUM;

// One block of text. Block texts are not NUL-terminated; tSize counts the bytes.
typedef struct STRING_BLOCK_STRUCT
{
    size_t tCapacity;                   // bytes of storage
    size_t tSize;                       // bytes used
    char* pacString;                    // the storage
    struct STRING_BLOCK_STRUCT* psNext; // next block ("STRING:Block" object body), or null
} STRING_BLOCK_STRUCT;

// The body of a STRING object; the first block's inline storage follows it.
typedef struct
{
    uint32_t eCreator;          // STRING_CREATOR_ENUM
    int32_t n32HashCode;        // h = 31 * h + byte over every byte, from 0, 32-bit wrap-around
    STRING_BLOCK_STRUCT sFirst; // the first block; its storage is the inline text unless constant
} STRING_STRUCT;

// The result of the compare operations for an invalid argument, and of Find for no match.
inline constexpr int16_t STRING_COMPARE_INVALID = -32768;
inline constexpr int16_t STRING_FIND_NOT_FOUND = -32768;

// Texts of STRING_pacCStr for a null and for an invalid (or unflattenable) STRING.
inline constexpr const char* STRING_NULL_TEXT = "n/a";
inline constexpr const char* STRING_ERROR_TEXT = "error!";

// Extra escapes of STRING_n32WriteEscapedConfig (combinable).
inline constexpr uint32_t STRING_ESCAPE_QUOTE = 0x01;       // also '"' (texts inside an attribute)
inline constexpr uint32_t STRING_ESCAPE_EDGE_BLANKS = 0x02; // also a space at either end of the text

// ---------------------------------------------------------------------------------------------
// Interface table
// ---------------------------------------------------------------------------------------------

// The 17 operations of the STRING interface, in slot order.
typedef struct
{
    STRING_OBJECT (*hCreate)(const char* pacText, size_t tMinimumCapacity);                   // 0
    size_t (*tCopy)(STRING_OBJECT hSource, STRING_OBJECT hDestination);                       // 1
    size_t (*tCopyToCStr)(STRING_OBJECT hString, char* pacBuffer, size_t tSize);              // 2
    const char* (*pacCStr)(STRING_OBJECT hString);                                            // 3
    size_t (*tSize)(STRING_OBJECT hString);                                                   // 4
    int16_t (*n16Compare)(STRING_OBJECT hA, STRING_OBJECT hB, BOOLEAN bEquality);             // 5
    int16_t (*n16CompareNoCase)(STRING_OBJECT hA, STRING_OBJECT hB);                          // 6
    int16_t (*n16CompareCStr)(const char* pacText, size_t tLength, STRING_OBJECT hString);    // 7
    int16_t (*n16Find)(STRING_OBJECT hString, const char* pacSubstring, BOOLEAN bIgnoreCase); // 8
    STRING_OBJECT (*hDuplicate)(STRING_OBJECT hString);                                       // 9
    int32_t (*n32WriteToFile)(STRING_OBJECT hString, OSAL_FILE_OBJECT hFile);                 // 10
    STRING_OBJECT (*hReadFromFile)(OSAL_FILE_OBJECT hFile);                                   // 11
    int32_t (*n32Print)(STRING_OBJECT hString, OSAL_FILE_OBJECT hFile);                       // 12
    BOOLEAN (*bModifyCStr)(STRING_OBJECT hString, const char* pacText);                       // 13
    size_t (*tAppend)(STRING_OBJECT hSource, STRING_OBJECT hDestination);                     // 14
    size_t (*tAppendCStr)(STRING_OBJECT hString, const char* pacText);                        // 15
    void (*vDestroy)(STRING_OBJECT hString);                                                  // 16
} STRING_INTERFACE_STRUCT;

// The STRING interface.
extern const STRING_INTERFACE_STRUCT STRING;

// ---------------------------------------------------------------------------------------------
// Interface operations
// ---------------------------------------------------------------------------------------------

// 0: an application STRING (no parent, no lock) holding a copy of the C text, with a capacity of
// the larger of its length and tMinimumCapacity. Null for a null text or no memory.
STRING_OBJECT STRING_hCreate(const char* pacText, size_t tMinimumCapacity);

// 1: replaces the destination's text with the source's. Returns the bytes copied; 0 when either
// is invalid or the destination is constant. A copy cut short by a failed block allocation
// leaves the destination empty.
size_t STRING_tCopy(STRING_OBJECT hSource, STRING_OBJECT hDestination);

// 2: copies at most tSize - 1 bytes into the buffer, NUL-fills the rest and always terminates it.
// Returns the bytes copied plus one; 0 for a null buffer or tSize 0; 1 for an invalid STRING
// (nothing copied).
size_t STRING_tCopyToCStr(STRING_OBJECT hString, char* pacBuffer, size_t tSize);

// 3: the text as one NUL-terminated C string, flattening the STRING into one block when needed.
// "n/a" for null; "error!" for an invalid handle or when no memory is left for the flat block.
// A constant STRING returns the caller's text, which must be NUL-terminated at its length.
const char* STRING_pacCStr(STRING_OBJECT hString);

// 4: the text length in bytes; 0 when invalid.
size_t STRING_tSize(STRING_OBJECT hString);

// 5: ordering compare (negative, 0, positive). With bEquality TRUE: 0 for equal, 1 for different
// (unequal hash codes decide at once). STRING_COMPARE_INVALID when either is invalid.
int16_t STRING_n16Compare(STRING_OBJECT hA, STRING_OBJECT hB, BOOLEAN bEquality);

// 6: ordering compare of the lower-cased bytes (first minus second at the first difference).
// STRING_COMPARE_INVALID when either is invalid.
int16_t STRING_n16CompareNoCase(STRING_OBJECT hA, STRING_OBJECT hB);

// 7: compares tLength bytes of a C text (0: its strlen) with a STRING: the first non-zero byte
// difference, 1 when the text goes on after the STRING, else 0. STRING_COMPARE_INVALID for a null
// text or an invalid STRING.
int16_t STRING_n16CompareCStr(const char* pacText, size_t tLength, STRING_OBJECT hString);

// 8: the offset of the first occurrence of the C substring (the STRING is flattened first).
// STRING_FIND_NOT_FOUND when absent, for an empty substring or STRING, an offset beyond 32767,
// bad arguments, or no memory for the case-folded copies.
int16_t STRING_n16Find(STRING_OBJECT hString, const char* pacSubstring, BOOLEAN bIgnoreCase);

// 9: an application copy: another constant STRING over the same text for a constant one, else a
// one-block copy. Null when invalid or no memory.
STRING_OBJECT STRING_hDuplicate(STRING_OBJECT hString);

// 10: writes the bytes unescaped. The bytes written; -1 for an invalid STRING, a null file or a
// failed write.
int32_t STRING_n32WriteToFile(STRING_OBJECT hString, OSAL_FILE_OBJECT hFile);

// 11: an application STRING read up to a NUL byte or the end of the file (empty when the file
// ends at once). Null for a null file, a read error or no memory (nothing is left behind).
STRING_OBJECT STRING_hReadFromFile(OSAL_FILE_OBJECT hFile);

// 12: debug print to the file. The characters printed; -1 for an invalid STRING or a null file.
int32_t STRING_n32Print(STRING_OBJECT hString, OSAL_FILE_OBJECT hFile);

// 13: replaces the text with the C text unless it is already exactly that. TRUE when changed
// (also when a failed block allocation cut it short); FALSE for a null text, an invalid or
// constant STRING, or an equal text.
BOOLEAN STRING_bModifyCStr(STRING_OBJECT hString, const char* pacText);

// 14: appends the source's text to the writable destination. The bytes appended (0 when either
// is invalid or the destination is constant).
size_t STRING_tAppend(STRING_OBJECT hSource, STRING_OBJECT hDestination);

// 15: appends a C text. The bytes appended (0 for a null or empty text, an invalid or constant
// STRING).
size_t STRING_tAppendCStr(STRING_OBJECT hString, const char* pacText);

// 16: destroys an application STRING with its blocks; a library STRING is left alone.
void STRING_vDestroy(STRING_OBJECT hString);

// ---------------------------------------------------------------------------------------------
// Library-internal operations
// ---------------------------------------------------------------------------------------------

// A library STRING (creator 0) made as a child of hOwner (sharing its lock) holding a copy of
// tLength bytes of the text, with a capacity of at least tMinimumCapacity. Null for an invalid
// owner, a null text with a non-zero length, or no memory.
STRING_OBJECT STRING_hCreateChild(KRA_OBJECT hOwner, const char* pacText, size_t tLength,
                                  size_t tMinimumCapacity);

// A constant library STRING without parent or lock over tLength bytes of caller text, which must
// outlive it. Null for a null text or no memory.
STRING_OBJECT STRING_hCreateConst(const char* pacText, size_t tLength);

// Destroys any valid STRING, whatever its creator.
void STRING_vDestroyInternal(STRING_OBJECT hString);

// A library copy as a child of hOwner (a constant STRING gives a constant one without parent).
// Null when invalid or no memory.
STRING_OBJECT STRING_hDuplicateChild(KRA_OBJECT hOwner, STRING_OBJECT hString);

// Sets the text from its escaped form: "&" and two hexadecimal digits stand for the byte they
// give. FALSE for a null text, a malformed escape (not two hexadecimal digits, or the value 00),
// no memory, or when the STRING already held the decoded text (as STRING_bModifyCStr).
BOOLEAN STRING_bModifyFromEscaped(STRING_OBJECT hString, const char* pacEscaped);

// Upper-cases the first byte / every byte of a writable STRING. TRUE when a byte changed.
BOOLEAN STRING_bCapitalize(STRING_OBJECT hString);
BOOLEAN STRING_bToUpper(STRING_OBJECT hString);

// Writes the text; with bEscape every byte 0x00-0x1F, 0x7E-0xA0, '<', '>' and '&' is written as
// "&" and two upper-case hexadecimal digits. The bytes written; -1 for an invalid STRING, a null
// file or a failed write.
int32_t STRING_n32WriteEscaped(STRING_OBJECT hString, OSAL_FILE_OBJECT hFile, BOOLEAN bEscape);

// As STRING_n32WriteEscaped with the escape, also escaping what un32Extra asks for
// (STRING_ESCAPE_*), so that texts inside attributes and texts whose edges would be trimmed away
// read back equal. The bytes written; -1 as above.
int32_t STRING_n32WriteEscapedConfig(STRING_OBJECT hString, OSAL_FILE_OBJECT hFile, uint32_t un32Extra);

// As slot 11, creating a library STRING under hOwner (none for an invalid owner).
STRING_OBJECT STRING_hReadFromFileChild(KRA_OBJECT hOwner, OSAL_FILE_OBJECT hFile);

// TRUE when the handle is a valid STRING that may be changed (not constant).
BOOLEAN STRING_bWritable(STRING_OBJECT hString);

// The hash code of a valid STRING; 0 when invalid.
int32_t STRING_n32HashCode(STRING_OBJECT hString);

// The number of blocks of a valid STRING; 0 when invalid.
uint32_t STRING_un32NumBlocks(STRING_OBJECT hString);
