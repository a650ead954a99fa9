// Stock symbols: the result-list targets of the stock-ticker service. A symbol is a target of
// type DSRL_TARGET_TYPE_STOCK_SYMBOL ("DT:STOCK_SYMBOL:Obj") holding one ticker name as a STRING
// that the target owns. The application builds its stock lists from symbols, and the favourites
// list keeps them as "StockSymbol" tags in the configuration.
#pragma once

#include <cstdint>

#include "core/kra_string.h"
#include "core/kra_types.h"
#include "data/dsm_dsrl.h"
#include "data/dt.h"
#include "osal/osal.h"

typedef DSRL_TARGET_OBJECT STOCK_SYMBOL_OBJECT_HANDLE; // a stock symbol target

inline constexpr char STOCK_SYMBOL_OBJECT_NAME[] = "STOCK_SYMBOL:Obj"; // the target's object name
inline constexpr char STOCK_SYMBOL_TAG_NAME[] = "StockSymbol";         // a favourite's tag name
inline constexpr char STOCK_SYMBOL_PRINT_PREFIX[] = "Stock:";          // debug print prefix
inline constexpr int16_t STOCK_SYMBOL_COMPARE_INVALID = -32768;        // compare of an invalid target

// ---- the application's table ----

// 0: a new target holding a copy of the STRING; null for a null or invalid STRING or no memory.
DSRL_TARGET_OBJECT STOCK_SYMBOL_hCreate(STRING_OBJECT hSymbol);
// 1: writes the symbol text; the bytes written, -1 for an invalid target or a failed write.
int32_t STOCK_SYMBOL_n32WriteToFile(DSRL_TARGET_OBJECT hTarget, OSAL_FILE_OBJECT hFile);
// 2: a new target from a NUL-terminated text read from the file; null when nothing can be read.
DSRL_TARGET_OBJECT STOCK_SYMBOL_hReadFromFile(OSAL_FILE_OBJECT hFile);
// 3: "Stock:" and the symbol's debug print; the characters printed, -1 for an invalid target.
int32_t STOCK_SYMBOL_n32Print(DSRL_TARGET_OBJECT hTarget, OSAL_FILE_OBJECT hFile);
// 4: destroys the symbol STRING and the target; an invalid target is ignored.
void STOCK_SYMBOL_vDestroy(DSRL_TARGET_OBJECT hTarget);

typedef struct
{
    decltype(&STOCK_SYMBOL_hCreate) hCreate;               // 0
    decltype(&STOCK_SYMBOL_n32WriteToFile) n32WriteToFile; // 1
    decltype(&STOCK_SYMBOL_hReadFromFile) hReadFromFile;   // 2
    decltype(&STOCK_SYMBOL_n32Print) n32Print;             // 3
    decltype(&STOCK_SYMBOL_vDestroy) vDestroy;             // 4
} STOCK_SYMBOL_INTERFACE_STRUCT;

extern const STOCK_SYMBOL_INTERFACE_STRUCT STOCK_SYMBOL;

// ---- library-internal ----

// A new target under the owner (null: a root) holding a copy of the source's symbol. Null for
// an owner that is neither null nor a valid object, an invalid source, or no memory.
DSRL_TARGET_OBJECT STOCK_SYMBOL_hDuplicate(KRA_OBJECT hOwner, DSRL_TARGET_OBJECT hTarget);
// A new target under the owner holding tLength bytes of the text (0: its strlen); null as above.
DSRL_TARGET_OBJECT STOCK_SYMBOL_hCreateFromText(KRA_OBJECT hOwner, const char* pacText, size_t tLength);
// The symbol STRING (owned by the target); null for an invalid target.
STRING_OBJECT STOCK_SYMBOL_hSymbol(DSRL_TARGET_OBJECT hTarget);
// TRUE when the handle is a live stock symbol target.
BOOLEAN STOCK_SYMBOL_bIsValid(DSRL_TARGET_OBJECT hTarget);
// 0 equal texts, 1 different, STOCK_SYMBOL_COMPARE_INVALID when either target is invalid.
int16_t STOCK_SYMBOL_n16Compare(DSRL_TARGET_OBJECT hFirst, DSRL_TARGET_OBJECT hSecond);
// The favourites restore function: a target from a "StockSymbol" tag's STRING value; null for
// any other tag or when the value cannot be read. The further arguments are not used.
DSRL_TARGET_OBJECT STOCK_SYMBOL_hRestoreFromTag(TAG_OBJECT hTag, void* pvContext, uint32_t un32Index);
// The favourites save function: the parent's "StockSymbol" child holding the symbol, added (and
// a save requested) when there is none. Null for a target that is not a stock symbol or when
// the child cannot be made.
TAG_OBJECT STOCK_SYMBOL_hSaveToTag(TAG_OBJECT hParent, DSRL_TARGET_OBJECT hTarget);

// Fills the copy, compare and destroy of the stock-symbol type for the target layer.
void STOCK_SYMBOL_vFillTargetOperations(DT_TYPE_OPERATIONS_STRUCT* psOperations);
