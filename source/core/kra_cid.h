// Content identifiers (CID): typed values that name a piece of broadcast content (an artist, a
// song, a market, a league, a title text...). Each of the 13 types brings a descriptor with a
// value interface of 13 operations, so that this module is type-free: creation, duplication,
// comparison, the file form and the text form all go through the descriptor. A CID may carry
// equivalent CIDs (other identifiers of the same content); two CIDs are equal when any identifier
// of one equals any identifier of the other. CIDs made from module data come from per-type pools
// so that frequently changing identifiers reuse their objects.
//
// This module registers the song-tag, text and league-team types; the radio's own identifier
// types (2-6) are registered by the module link when it starts.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/kra_object.h"
#include "core/kra_string.h"
#include "core/kra_types.h"
#include "osal/osal.h"

// ---------------------------------------------------------------------------------------------
// Types
// ---------------------------------------------------------------------------------------------

// A content identifier (the body of its library object "CID").
typedef KRA_OBJECT CID_OBJECT;
// A pool of reusable CIDs (the body of "CID:Pool").
typedef KRA_OBJECT CID_POOL_OBJECT;

// The null CID.
#define CID_INVALID_OBJECT ((CID_OBJECT) nullptr)

// The identifier types; the names are those of the file and text forms.
typedef enum
{
    CID_PID = 0,               // "CID_PID": never registered
    CID_AID = 1,               // "CID_AID": never registered
    CID_VQR_ID = 2,            // "CID_VQR_ID": integer, registered by the radio glue
    CID_VQR_ARTIST_ID = 3,     // "CID_VQR_ARTIST_ID": integer, radio glue
    CID_VQR_SONG_ID = 4,       // "CID_VQR_SONG_ID": integer, radio glue
    CID_VQR_MARKET_ID = 5,     // "CID_VQR_MARKET_ID": integer, radio glue
    CID_VQR_SPORTS_ID = 6,     // "CID_VQR_SPORTS_ID": integer, radio glue
    CID_SONG_TAG_ID = 7,       // "CID_SONG_TAG_ID": integer, registered here
    CID_ARTIST_TEXT = 8,       // "CID_ARTIST_TEXT": text, registered here
    CID_TITLE_TEXT = 9,        // "CID_TITLE_TEXT": text, registered here
    CID_COMPOSER_TEXT = 10,    // "CID_COMPOSER_TEXT": text, registered here
    CID_CONTENTINFO_TEXT = 11, // "CID_CONTENTINFO_TEXT": text, registered here
    CID_LEAGUE_TEAM_ID = 12,   // "CID_LEAGUE_TEAM_ID": league and team pair, registered here
    CID_INVALID = 14           // "CID_INVALID": invalid handles, unknown names, codes above 12
} CID_TYPE_ENUM;

// The number of type slots (codes 0-12).
inline constexpr uint32_t CID_NUM_TYPES = 13;

// Flags of a CID (low two bits).
inline constexpr uint8_t CID_FLAG_APPLICATION = 1; // made by duplicate or file read: the application frees it
inline constexpr uint8_t CID_FLAG_LIBRARY = 2;     // made by create, from text, or taken from a pool
inline constexpr uint8_t CID_FLAG_FREE = 3;        // returned to its pool
inline constexpr uint8_t CID_FLAGS_MASK = 0x03;

// Minimum text capacities of the value interfaces.
inline constexpr size_t CID_INT_MIN_CAPACITY = 10;
inline constexpr size_t CID_TEXT_MIN_CAPACITY = 36;

// Bounds of the file reader: the type name and its comma, the equivalent count's digits and NUL,
// the nesting of equivalents and the identifiers one read may make.
inline constexpr size_t CID_READ_NAME_BUFFER = 21;
inline constexpr size_t CID_READ_COUNT_BYTES = 7;
inline constexpr uint32_t CID_MAX_READ_DEPTH = 8;
inline constexpr uint32_t CID_MAX_READ_IDENTIFIERS = 256;

// The 13 operations on a type's values. Raw values are what creators are given: a uint32_t* for
// integer types, a NUL-terminated text for text types.
typedef struct
{
    void* (*pvCreate)(const void* pvRaw, size_t tCapacity, KRA_OBJECT hOwner, BOOLEAN bConstant); // 1
    void (*vDestroy)(void* pvValue);                                                              // 2
    void* (*pvDuplicate)(void* pvValue);                                                          // 3
    BOOLEAN (*bModify)(void** ppvValue, const void* pvRaw);                                       // 4
    BOOLEAN (*bCopy)(void** ppvValue, void* pvOther);                                             // 5
    size_t (*tStringSize)(void* pvValue);                                                         // 6
    int16_t (*n16Compare)(void* pvA, void* pvB, BOOLEAN bEquality);                               // 7
    int32_t (*n32WriteToFile)(void* pvValue, OSAL_FILE_OBJECT hFile);                             // 8
    size_t (*tToString)(void* pvValue, char** ppacCursor);                                        // 9
    void* (*pvReadFromFile)(OSAL_FILE_OBJECT hFile);                                              // 10
    BOOLEAN (*bFromString)(void** ppvValue, const char** ppacText, KRA_OBJECT hOwner);            // 11
    int32_t (*n32Print)(void* pvValue, OSAL_FILE_OBJECT hFile);                                   // 12
    int32_t (*n32GetValue)(void* pvValue, void* pvOut);                                           // 13
} CID_VALUE_INTERFACE_STRUCT;

// A type descriptor.
typedef struct
{
    uint32_t eType;                                               // CID_TYPE_ENUM code
    BOOLEAN (*bInit)(void);                                       // called at registration; FALSE refuses it
    void (*vUninit)(void);                                        // called at uninitialisation
    BOOLEAN (*bUpdateCdo)(void* pvCdo, const void* pvModuleData); // fills a content description's ids
    size_t tMinimumCapacity;                                      // minimum text capacity of the values
    CID_VALUE_INTERFACE_STRUCT sValue;                            // the value interface
} CID_TYPE_INTERFACE_STRUCT;

// The body of a CID object.
typedef struct CID_STRUCT
{
    uint8_t un8Flags;                        // CID_FLAG_*
    OSAL_LL_ENTRY_OBJECT hPoolEntry;         // entry in its shared pool's list, null when not pooled
    void* pvValue;                           // the value the type's create made
    const CID_TYPE_INTERFACE_STRUCT* psType; // the registered type descriptor
    struct CID_EQUIV_STRUCT* psEquivalents;  // first equivalent record
} CID_STRUCT;

// An equivalent record ("CID:equiv"); active records form a prefix of the chain.
typedef struct CID_EQUIV_STRUCT
{
    uint8_t un8Active;               // 1 while it holds an equivalent
    CID_OBJECT hCid;                 // the equivalent (an application CID)
    struct CID_EQUIV_STRUCT* psNext; // next record
} CID_EQUIV_STRUCT;

// The answer for an invalid handle of the compares.
inline constexpr int16_t CID_COMPARE_INVALID = -32768;

// ---------------------------------------------------------------------------------------------
// Interface table
// ---------------------------------------------------------------------------------------------

// The 8 operations of the CID interface, in slot order.
typedef struct
{
    void (*vDestroy)(CID_OBJECT hCid);                                  // 0
    int16_t (*n16Equal)(CID_OBJECT hA, CID_OBJECT hB);                  // 1
    int16_t (*n16Compare)(CID_OBJECT hA, CID_OBJECT hB);                // 2
    CID_OBJECT (*hDuplicate)(CID_OBJECT hCid);                          // 3
    BOOLEAN (*bAddEquivalent)(CID_OBJECT hCid, CID_OBJECT hOther);      // 4
    int32_t (*n32WriteToFile)(CID_OBJECT hCid, OSAL_FILE_OBJECT hFile); // 5
    CID_OBJECT (*hReadFromFile)(OSAL_FILE_OBJECT hFile);                // 6
    int32_t (*n32Print)(CID_OBJECT hCid, OSAL_FILE_OBJECT hFile);       // 7
} CID_INTERFACE_STRUCT;

// The CID interface.
extern const CID_INTERFACE_STRUCT CID;

// 0: frees an application CID with its value and equivalents; other CIDs are left alone.
void CID_vDestroy(CID_OBJECT hCid);
// 1: 0 when equal (same type and equal values, or an equivalent of one matches an identifier of
// the other), -1 otherwise, CID_COMPARE_INVALID for an invalid handle.
int16_t CID_n16Equal(CID_OBJECT hA, CID_OBJECT hB);
// 2: ordering: the difference of the type codes for different types, else the type's compare;
// 0 also when the equivalents match; CID_COMPARE_INVALID for an invalid handle.
int16_t CID_n16Compare(CID_OBJECT hA, CID_OBJECT hB);
// 3: an application CID with a duplicate of the value and of each active equivalent; null on
// failure.
CID_OBJECT CID_hDuplicate(CID_OBJECT hCid);
// 4: adds a duplicate of hOther as an equivalent of hCid (into the first free record, else a new
// one). TRUE on success.
BOOLEAN CID_bAddEquivalent(CID_OBJECT hCid, CID_OBJECT hOther);
// 5: the file form: type name, ",", the value's file form, the number of active equivalents as
// decimal text and a NUL, then each equivalent in the same form. The bytes written, or -1.
int32_t CID_n32WriteToFile(CID_OBJECT hCid, OSAL_FILE_OBJECT hFile);
// 6: an application CID read from the file form; null for a malformed or unregistered record, a
// read error, or equivalents nested deeper than CID_MAX_READ_DEPTH or more than
// CID_MAX_READ_IDENTIFIERS identifiers in all (nothing is left behind).
CID_OBJECT CID_hReadFromFile(OSAL_FILE_OBJECT hFile);
// 7: writes nothing; 0.
int32_t CID_n32Print(CID_OBJECT hCid, OSAL_FILE_OBJECT hFile);

// ---------------------------------------------------------------------------------------------
// Library-internal operations
// ---------------------------------------------------------------------------------------------

// Makes the registry (TRUE at once when it exists) and registers types 8, 9, 10, 7, 11 and 12 (12
// once its descriptor was provided). On a failure every registered type's uninit hook runs and
// the registry is destroyed: FALSE.
BOOLEAN CID_bInitialize(KRA_OBJECT hOwner);
// Calls every registered type's uninit hook and destroys the registry.
void CID_vUninitialize(void);
// The league-team type's descriptor, provided by the sports module before CID_bInitialize.
void CID_vProvideLeagueTeamType(const CID_TYPE_INTERFACE_STRUCT* psDescriptor);
// The song-tag type's descriptor with its content-description hook, which the audio services
// provide before CID_bInitialize; without it the type is registered without a hook.
void CID_vProvideSongTagType(const CID_TYPE_INTERFACE_STRUCT* psDescriptor);

// Stores a descriptor and calls its init hook (removing it again when that refuses). FALSE for a
// null descriptor, a code above 12, a taken slot, no registry or a failed lock.
BOOLEAN CID_bRegisterType(const CID_TYPE_INTERFACE_STRUCT* psDescriptor);
// TRUE when the type code has a registered descriptor.
BOOLEAN CID_bTypeRegistered(uint32_t eType);

// The first type whose name is a prefix of the text (codes 0 to 12 in order); CID_INVALID for
// null or no match.
CID_TYPE_ENUM CID_eTypeFromName(const char* pacText);
// The name of a type code ("CID_INVALID" above 12).
const char* CID_pacTypeName(uint32_t eType);

// A library CID of a registered type whose value is constant (a text refers to the caller's
// text, which must outlive the CID). Null for an unregistered type, a null raw value or a failed
// create.
CID_OBJECT CID_hCreate(uint32_t eType, const void* pvRaw);
// A library CID from a pool: a free CID of the type is reused (its value modified), else a new
// pooled one is made; without a valid pool a non-pooled library CID. Values are own copies.
// Null for a null raw value, an unregistered type or a value that cannot be made.
CID_OBJECT CID_hCreateFromPool(CID_POOL_OBJECT hPool, uint32_t eType, const void* pvRaw);
// A pooled CID goes back to its pool; any other is freed.
void CID_vRelease(CID_OBJECT hCid);
// A zeroed pool under the owner; null on failure.
CID_POOL_OBJECT CID_hCreatePool(KRA_OBJECT hOwner);
// Destroys every shared pool with all its CIDs, then the pool.
void CID_vDestroyPool(CID_POOL_OBJECT hPool);

// The value object (for text types the value STRING); null when invalid.
void* CID_pvValue(CID_OBJECT hCid);
// The type code; CID_INVALID when invalid.
CID_TYPE_ENUM CID_eType(CID_OBJECT hCid);
// Deactivates every equivalent, then applies the type's modify; its result (FALSE when invalid).
BOOLEAN CID_bModify(CID_OBJECT* phCid, const void* pvRaw);
// The type's copy of b's value into a's when both are valid and of one type; else FALSE.
BOOLEAN CID_bCopyValue(CID_OBJECT hA, CID_OBJECT hB);
// Length of the type name plus one (the comma) plus the value's text size; 0 when invalid.
size_t CID_tStringSize(CID_OBJECT hCid);
// Writes the text form at the cursor (which must have CID_tStringSize bytes) and advances it.
// The characters written, or -1.
int32_t CID_n32ToString(CID_OBJECT hCid, char** ppacCursor);
// Parses the text form at the cursor (a NUL-terminated text) into a library CID and advances the
// cursor past what it consumed. Null for a malformed form or an unregistered type.
CID_OBJECT CID_hFromString(const char** ppacCursor);
// The type's get-value result: -1 for a negative one, an invalid CID or a null output; 0 when the
// type has no such operation.
int32_t CID_n32GetValue(CID_OBJECT hCid, void* pvOut);
// The workers behind destroy, release and add-equivalent.
void CID_vFree(CID_OBJECT hCid);
void CID_vReturnToPool(CID_OBJECT hCid);
BOOLEAN CID_bSetEquivalent(CID_OBJECT hCid, CID_OBJECT hOther);
// The flags of a valid CID; 0 when invalid.
uint8_t CID_un8Flags(CID_OBJECT hCid);

// ---------------------------------------------------------------------------------------------
// Value operations of the integer and text types (for the descriptors of other modules)
// ---------------------------------------------------------------------------------------------

void* CID_hIntCreate(const void* pvRaw, size_t tCapacity, KRA_OBJECT hOwner, BOOLEAN bConstant);
void CID_vIntDestroy(void* pvValue);
void* CID_hIntDuplicate(void* pvValue);
BOOLEAN CID_bIntModify(void** ppvValue, const void* pvRaw);
BOOLEAN CID_bIntCopy(void** ppvValue, void* pvOther);
size_t CID_tIntStringSize(void* pvValue);
int16_t CID_n16IntCompare(void* pvA, void* pvB, BOOLEAN bEquality);
int32_t CID_n32IntWriteToFile(void* pvValue, OSAL_FILE_OBJECT hFile);
size_t CID_tIntToString(void* pvValue, char** ppacCursor);
void* CID_hIntReadFromFile(OSAL_FILE_OBJECT hFile);
BOOLEAN CID_bIntFromString(void** ppvValue, const char** ppacText, KRA_OBJECT hOwner);
int32_t CID_n32IntPrint(void* pvValue, OSAL_FILE_OBJECT hFile);
int32_t CID_tIntGetValue(void* pvValue, void* pvOut);

void* CID_hTextCreate(const void* pvRaw, size_t tCapacity, KRA_OBJECT hOwner, BOOLEAN bConstant);
void CID_vTextDestroy(void* pvValue);
void* CID_hTextDuplicate(void* pvValue);
BOOLEAN CID_bTextModify(void** ppvValue, const void* pvRaw);
BOOLEAN CID_bTextCopy(void** ppvValue, void* pvOther);
size_t CID_tTextStringSize(void* pvValue);
int16_t CID_n16TextCompare(void* pvA, void* pvB, BOOLEAN bEquality);
int32_t CID_n32TextWriteToFile(void* pvValue, OSAL_FILE_OBJECT hFile);
size_t CID_tTextToString(void* pvValue, char** ppacCursor);
void* CID_hTextReadFromFile(OSAL_FILE_OBJECT hFile);
BOOLEAN CID_bTextFromString(void** ppvValue, const char** ppacText, KRA_OBJECT hOwner);
int32_t CID_n32TextPrint(void* pvValue, OSAL_FILE_OBJECT hFile);
int32_t CID_tTextGetValue(void* pvValue, void* pvOut);

// The value interfaces of the integer and text types (constant, so that other modules' constant
// descriptors can embed them).
inline constexpr CID_VALUE_INTERFACE_STRUCT CID_INT_VALUE_INTERFACE = {
    CID_hIntCreate,     CID_vIntDestroy,   CID_hIntDuplicate,     CID_bIntModify,   CID_bIntCopy,
    CID_tIntStringSize, CID_n16IntCompare, CID_n32IntWriteToFile, CID_tIntToString, CID_hIntReadFromFile,
    CID_bIntFromString, CID_n32IntPrint,   CID_tIntGetValue,
};
inline constexpr CID_VALUE_INTERFACE_STRUCT CID_TEXT_VALUE_INTERFACE = {
    CID_hTextCreate,     CID_vTextDestroy,   CID_hTextDuplicate,     CID_bTextModify,   CID_bTextCopy,
    CID_tTextStringSize, CID_n16TextCompare, CID_n32TextWriteToFile, CID_tTextToString, CID_hTextReadFromFile,
    CID_bTextFromString, CID_n32TextPrint,   CID_tTextGetValue,
};
