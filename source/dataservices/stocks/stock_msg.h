// Stock quotes: the data entries (type DE_TYPE_STOCK_MSG, "DE:STOCK_MSG:Obj") that the stock-ticker
// service puts into result lists. A quote holds its symbol index, its name, a value state, the
// price and the change with their direction, and on request the STOCK_SYMBOL target of its
// name. The service changes a quote through one update record and keeps its own record in the
// entry's extra area.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/kra_string.h"
#include "core/kra_types.h"
#include "data/de.h"
#include "dataservices/include/stocks_if.h"
#include "osal/osal.h"

inline constexpr char STOCK_MSG_OBJECT_NAME[] = "STOCK_MSG:Obj";     // a quote's entry name
inline constexpr char STOCK_MSG_DUMMY_NAME[] = "STOCK_MSG:DummyObj"; // the search key's name

// The value state of a quote.
typedef enum : uint32_t
{
    STOCK_MSG_VALUE_STATE_NONE = 0,           // no value yet
    STOCK_MSG_VALUE_STATE_VALID = 1,          // price and change are valid
    STOCK_MSG_VALUE_STATE_NOT_AVAILABLE = 2,  // not available (also a quote gone stale)
    STOCK_MSG_VALUE_STATE_NOT_AVAILABLE_2 = 3 // not available (the broadcast's second code)
} STOCK_MSG_VALUE_STATE_ENUM;

// The direction of the change.
typedef enum : uint32_t
{
    STOCK_MSG_DIRECTION_NONE = 0,      // no value yet
    STOCK_MSG_DIRECTION_UP = 1,        // up
    STOCK_MSG_DIRECTION_UNCHANGED = 2, // unchanged
    STOCK_MSG_DIRECTION_DOWN = 3       // down
} STOCK_MSG_DIRECTION_ENUM;

// Flags of an update record.
inline constexpr uint8_t STOCK_MSG_UPDATE_INDEX = 0x01;  // the index is given
inline constexpr uint8_t STOCK_MSG_UPDATE_STRING = 0x02; // the name is given as a STRING
inline constexpr uint8_t STOCK_MSG_UPDATE_CSTR = 0x04;   // the name is given as a C text
inline constexpr uint8_t STOCK_MSG_UPDATE_VALUE = 0x08;  // the value is given

// What changes a quote.
typedef struct
{
    uint8_t un8Flags;          // STOCK_MSG_UPDATE_* bits (STRING and CSTR together are refused)
    uint16_t un16Index;        // symbol index
    uint32_t eValueState;      // STOCK_MSG_VALUE_STATE_ENUM
    uint32_t un32Price;        // price, integer part
    uint8_t un8PriceFraction;  // price hundredths
    uint32_t un32Change;       // change, integer part
    uint8_t un8ChangeFraction; // change hundredths
    uint32_t eDirection;       // STOCK_MSG_DIRECTION_ENUM
    STRING_OBJECT hName;       // the name with STOCK_MSG_UPDATE_STRING
    const char* pacName;       // the name with STOCK_MSG_UPDATE_CSTR
} STOCK_MSG_UPDATE_STRUCT;

// ---- the application's table (every call first checks that the entry is a quote) ----

// 0: the name STRING (owned by the quote); null for an invalid entry.
STRING_OBJECT STOCK_MSG_hSymbolName(DE_OBJECT hEntry);
// 1: 10 any output null; 6 invalid entry; 0 the five values of a valid quote; 7 a quote that is
// not available (every output 0); 41 a quote without a value yet.
KRA_RETURN_CODE_ENUM STOCK_MSG_eValue(DE_OBJECT hEntry, uint32_t* pun32Price, uint8_t* pun8PriceFraction,
                                      uint32_t* pun32Change, uint8_t* pun8ChangeFraction,
                                      uint32_t* peDirection);
// 2: the quote's STOCK_SYMBOL target, made from its name on the first call and kept (owned by
// the quote; a change of name destroys it, and it answers as invalid from then on). Null for an
// invalid entry or no memory.
DSRL_TARGET_OBJECT STOCK_MSG_hStockSymbol(DE_OBJECT hEntry);
// 3: "Name: <name>", "Index: %d\n" and "Price: %d.%02u (%c%d.%02u)\n"; the characters printed,
// -1 for an invalid entry, no file or no name.
int32_t STOCK_MSG_n32Print(DE_OBJECT hEntry, OSAL_FILE_OBJECT hFile);

typedef struct
{
    decltype(&STOCK_MSG_hSymbolName) hSymbolName;   // 0
    decltype(&STOCK_MSG_eValue) eValue;             // 1
    decltype(&STOCK_MSG_hStockSymbol) hStockSymbol; // 2
    decltype(&STOCK_MSG_n32Print) n32Print;         // 3
} STOCK_MSG_INTERFACE_STRUCT;

extern const STOCK_MSG_INTERFACE_STRUCT STOCK_MSG;

// ---- library-internal ----

// A new quote under the owner with tExtraSize bytes of extra area; the record must give the
// index. 0 made; 5 no index, no output or an invalid owner; 17 no memory; an apply result above
// 1 (the quote is destroyed).
uint32_t STOCK_MSG_eCreate(DE_OBJECT* phEntry, KRA_OBJECT hOwner, const STOCK_MSG_UPDATE_STRUCT* psUpdate,
                           size_t tExtraSize);
// The search key under the owner: 0 made; 5 no output; 10 invalid owner; 19 no memory.
uint32_t STOCK_MSG_eCreateDummy(DE_OBJECT* phEntry, KRA_OBJECT hOwner);
void STOCK_MSG_vSetIndex(DE_OBJECT hEntry, uint16_t un16Index);
uint16_t STOCK_MSG_un16Index(DE_OBJECT hEntry); // 0 for an invalid entry
uint32_t STOCK_MSG_eState(DE_OBJECT hEntry);    // the value state, 0 for an invalid entry
BOOLEAN STOCK_MSG_bHasState(DE_OBJECT hEntry);  // the value state is not 0
BOOLEAN STOCK_MSG_bHasName(DE_OBJECT hEntry);   // the quote holds a name STRING
BOOLEAN STOCK_MSG_bIsValid(DE_OBJECT hEntry);   // a live quote (or search key)
// Applies the record: 0 changed, 1 unchanged, 5 a bad record (both name forms, a null name),
// 10 an invalid entry.
uint32_t STOCK_MSG_eUpdate(DE_OBJECT hEntry, const STOCK_MSG_UPDATE_STRUCT* psUpdate);
// Destroys the name, the STOCK_SYMBOL target when one was made, and the entry.
void STOCK_MSG_vDestroy(DE_OBJECT hEntry);
// The favourite target of a quote (its STOCK_SYMBOL), for the entry layer's getter.
DSRL_TARGET_OBJECT STOCK_MSG_hFavoriteTarget(DE_OBJECT hEntry);
