// Stock quotes (see stock_msg.h).
#include "dataservices/stocks/stock_msg.h"

#include <cstring>

#include "core/kra_object.h"
#include "dataservices/stocks/stock_symbol.h"
#include "osal/osal_file.h"

namespace
{

// The body of a quote.
typedef struct
{
    uint16_t un16Index;         // symbol index
    STRING_OBJECT hName;        // symbol name, a child of the entry (owned)
    // The price, change and direction fields count only while this is VALID; eApplyValue zeroes
    // them when the state moves to anything else.
    uint32_t eValueState;       // STOCK_MSG_VALUE_STATE_ENUM
    // Built from hName and cached, so it must be dropped whenever the name changes.
    DSRL_TARGET_OBJECT hSymbol; // the quote's STOCK_SYMBOL, made on request (owned)
    uint32_t un32Price;         // price, integer part
    uint8_t un8PriceFraction;   // price hundredths
    uint32_t un32Change;        // change, integer part
    uint8_t un8ChangeFraction;  // change hundredths
    uint32_t eDirection;        // STOCK_MSG_DIRECTION_ENUM
} STOCK_MSG_STRUCT;

// Either flag alone says where the new name comes from; both together are ambiguous, and
// STOCK_MSG_eUpdate refuses them.
constexpr uint8_t kBothNames = STOCK_MSG_UPDATE_STRING | STOCK_MSG_UPDATE_CSTR;

// The type check guards the cast: an entry of another type gives null, which each caller turns
// into its own failure value.
STOCK_MSG_STRUCT* psBody(DE_OBJECT hEntry)
{
    return DE_eType(hEntry) == DE_TYPE_STOCK_MSG ? static_cast<STOCK_MSG_STRUCT*>(hEntry) : nullptr;
}

// A changed name no longer matches the quote's STOCK_SYMBOL: it goes, and is made again on request.
void vDropSymbol(STOCK_MSG_STRUCT* psQuote)
{
    if (psQuote->hSymbol != nullptr)
    {
        STOCK_SYMBOL_vDestroy(psQuote->hSymbol);
        // The null makes STOCK_MSG_hStockSymbol build a fresh symbol and keeps a second drop
        // harmless.
        psQuote->hSymbol = nullptr;
    }
}

// Replaces the name by the text when it differs: 0 changed, 1 same, 5 no text.
uint32_t eApplyName(STOCK_MSG_STRUCT* psQuote, const char* pacText)
{
    // An entry from STOCK_MSG_eCreateDummy is given no name string, so it cannot be renamed
    // through here.
    if (pacText == nullptr || psQuote->hName == nullptr)
    {
        return STOCK_TICKER_RETURN_CODE_BAD_INPUT;
    }
    // Any answer but TRUE is taken as unchanged text, so repeating the same name keeps the cached
    // symbol and handles to it stay good.
    if (STRING_bModifyCStr(psQuote->hName, pacText) != TRUE)
    {
        return STOCK_TICKER_RETURN_CODE_NOTHING_TO_UPDATE;
    }
    vDropSymbol(psQuote);
    return STOCK_TICKER_RETURN_CODE_SUCCESS;
}

// Applies the value fields: 0 changed, 1 same.
uint32_t eApplyValue(STOCK_MSG_STRUCT* psQuote, const STOCK_MSG_UPDATE_STRUCT* psUpdate)
{
    bool bChanged = false;
    if (psQuote->eValueState != psUpdate->eValueState)
    {
        psQuote->eValueState = psUpdate->eValueState;
        bChanged = true;
        // Leaving VALID wipes the numbers: a quote at 12.05 that becomes NOT_AVAILABLE holds 0.00
        // and reports a change, whatever numbers came with the update.
        if (psUpdate->eValueState != STOCK_MSG_VALUE_STATE_VALID)
        {
            psQuote->un32Price = 0;
            psQuote->un8PriceFraction = 0;
            psQuote->un32Change = 0;
            psQuote->un8ChangeFraction = 0;
            psQuote->eDirection = STOCK_MSG_DIRECTION_NONE;
            return STOCK_TICKER_RETURN_CODE_SUCCESS;
        }
    }
    // Only a repeated state other than VALID gets this far, so the update's numbers are ignored
    // and the result is 1.
    if (psQuote->eValueState != STOCK_MSG_VALUE_STATE_VALID)
    {
        return bChanged ? STOCK_TICKER_RETURN_CODE_SUCCESS : STOCK_TICKER_RETURN_CODE_NOTHING_TO_UPDATE;
    }
    // The five fields are compared and copied as one set. A quote that has just turned VALID at
    // 0.00 matches the zeros here, yet still reports a change because bChanged is already set.
    if (psQuote->un32Price != psUpdate->un32Price ||
        psQuote->un8PriceFraction != psUpdate->un8PriceFraction ||
        psQuote->un32Change != psUpdate->un32Change ||
        psQuote->un8ChangeFraction != psUpdate->un8ChangeFraction ||
        psQuote->eDirection != psUpdate->eDirection)
    {
        psQuote->un32Price = psUpdate->un32Price;
        psQuote->un8PriceFraction = psUpdate->un8PriceFraction;
        psQuote->un32Change = psUpdate->un32Change;
        psQuote->un8ChangeFraction = psUpdate->un8ChangeFraction;
        psQuote->eDirection = psUpdate->eDirection;
        bChanged = true;
    }
    return bChanged ? STOCK_TICKER_RETURN_CODE_SUCCESS : STOCK_TICKER_RETURN_CODE_NOTHING_TO_UPDATE;
}

} // namespace

BOOLEAN STOCK_MSG_bIsValid(DE_OBJECT hEntry)
{
    return psBody(hEntry) != nullptr ? TRUE : FALSE;
}

STRING_OBJECT STOCK_MSG_hSymbolName(DE_OBJECT hEntry)
{
    STOCK_MSG_STRUCT* psQuote = psBody(hEntry);
    return psQuote == nullptr ? nullptr : psQuote->hName;
}

KRA_RETURN_CODE_ENUM STOCK_MSG_eValue(DE_OBJECT hEntry, uint32_t* pun32Price, uint8_t* pun8PriceFraction,
                                      uint32_t* pun32Change, uint8_t* pun8ChangeFraction,
                                      uint32_t* peDirection)
{
    // The outputs are checked before the entry, so a null pointer gives INVALID_INPUT even when
    // the entry is wrong too. Neither failure writes anything.
    if (pun32Price == nullptr || pun8PriceFraction == nullptr || pun32Change == nullptr ||
        pun8ChangeFraction == nullptr || peDirection == nullptr)
    {
        return KRA_RETURN_CODE_INVALID_INPUT;
    }
    STOCK_MSG_STRUCT* psQuote = psBody(hEntry);
    if (psQuote == nullptr)
    {
        return KRA_RETURN_CODE_INVALID_OBJECT;
    }
    switch (psQuote->eValueState)
    {
    case STOCK_MSG_VALUE_STATE_VALID:
        *pun32Price = psQuote->un32Price;
        *pun8PriceFraction = psQuote->un8PriceFraction;
        *pun32Change = psQuote->un32Change;
        *pun8ChangeFraction = psQuote->un8ChangeFraction;
        *peDirection = psQuote->eDirection;
        return KRA_RETURN_CODE_SUCCESS;
    // Both not-available states give zeros along with the code, so the caller never reads stale
    // numbers.
    case STOCK_MSG_VALUE_STATE_NOT_AVAILABLE:
    case STOCK_MSG_VALUE_STATE_NOT_AVAILABLE_2:
        *pun32Price = 0;
        *pun8PriceFraction = 0;
        *pun32Change = 0;
        *pun8ChangeFraction = 0;
        *peDirection = 0;
        return KRA_RETURN_CODE_NOT_AVAILABLE;
    // A quote with no value yet ends here, and the outputs keep whatever the caller had in them.
    default:
        return KRA_RETURN_CODE_ERROR;
    }
}

// The quote keeps ownership of the result. A rename or STOCK_MSG_vDestroy destroys it, so callers
// must not hold the handle across either.
DSRL_TARGET_OBJECT STOCK_MSG_hStockSymbol(DE_OBJECT hEntry)
{
    STOCK_MSG_STRUCT* psQuote = psBody(hEntry);
    if (psQuote == nullptr || psQuote->hName == nullptr)
    {
        return nullptr;
    }
    // A failed creation leaves null in the cache, so the next call tries again.
    if (psQuote->hSymbol == nullptr)
    {
        psQuote->hSymbol = STOCK_SYMBOL_hCreateFromText(DE_hObject(hEntry), STRING_pacCStr(psQuote->hName),
                                                        STRING_tSize(psQuote->hName));
    }
    return psQuote->hSymbol;
}

DSRL_TARGET_OBJECT STOCK_MSG_hFavoriteTarget(DE_OBJECT hEntry)
{
    return STOCK_MSG_hStockSymbol(hEntry);
}

// Returns the total of the three print results, or -1. With price 12 and 5 hundredths, down 0 and
// 7, the last line reads "Price: 12.05 (-0.07)"; every direction except DOWN prints a plus.
int32_t STOCK_MSG_n32Print(DE_OBJECT hEntry, OSAL_FILE_OBJECT hFile)
{
    STOCK_MSG_STRUCT* psQuote = psBody(hEntry);
    if (psQuote == nullptr || hFile == nullptr || psQuote->hName == nullptr)
    {
        return -1;
    }
    const int iName = OSAL_iPrintf(hFile, "Name: ");
    const int32_t n32Name = STRING_n32Print(psQuote->hName, hFile);
    // Hundredths print with two digits: 12.05 must not read as 12.5.
    const int iRest = OSAL_iPrintf(
        hFile, "Index: %d\nPrice: %d.%02u (%c%d.%02u)\n", static_cast<int>(psQuote->un16Index),
        static_cast<int>(psQuote->un32Price), static_cast<unsigned>(psQuote->un8PriceFraction),
        psQuote->eDirection == STOCK_MSG_DIRECTION_DOWN ? '-' : '+', static_cast<int>(psQuote->un32Change),
        static_cast<unsigned>(psQuote->un8ChangeFraction));
    // The results are checked only after all three writes, so a -1 can leave partial output in the
    // file.
    if (iName < 0 || n32Name < 0 || iRest < 0)
    {
        return -1;
    }
    return iName + n32Name + iRest;
}

uint32_t STOCK_MSG_eUpdate(DE_OBJECT hEntry, const STOCK_MSG_UPDATE_STRUCT* psUpdate)
{
    STOCK_MSG_STRUCT* psQuote = psBody(hEntry);
    if (psQuote == nullptr)
    {
        return STOCK_TICKER_RETURN_CODE_NOT_OWNER;
    }
    // Checked before any field is touched, so this refusal leaves the quote as it was.
    if (psUpdate == nullptr || (psUpdate->un8Flags & kBothNames) == kBothNames)
    {
        return STOCK_TICKER_RETURN_CODE_BAD_INPUT;
    }
    bool bChanged = false;
    if ((psUpdate->un8Flags & STOCK_MSG_UPDATE_INDEX) != 0 && psQuote->un16Index != psUpdate->un16Index)
    {
        psQuote->un16Index = psUpdate->un16Index;
        bChanged = true;
    }
    if ((psUpdate->un8Flags & (STOCK_MSG_UPDATE_CSTR | STOCK_MSG_UPDATE_STRING)) != 0)
    {
        // Both flags together were ruled out above, so testing one is enough. A null string object
        // becomes null text, which eApplyName answers with 5.
        const char* pacText = (psUpdate->un8Flags & STOCK_MSG_UPDATE_CSTR) != 0
                                  ? psUpdate->pacName
                                  : (psUpdate->hName != nullptr ? STRING_pacCStr(psUpdate->hName) : nullptr);
        const uint32_t eName = eApplyName(psQuote, pacText);
        if (eName == STOCK_TICKER_RETURN_CODE_BAD_INPUT)
        {
            // The value part is skipped, while an index written above stays.
            return eName;
        }
        bChanged = bChanged || eName == STOCK_TICKER_RETURN_CODE_SUCCESS;
    }
    if ((psUpdate->un8Flags & STOCK_MSG_UPDATE_VALUE) != 0)
    {
        // The call must stand left of the "||": with bChanged first, a changed index or name would
        // short-circuit it and the new value would be lost.
        bChanged = eApplyValue(psQuote, psUpdate) == STOCK_TICKER_RETURN_CODE_SUCCESS || bChanged;
    }
    return bChanged ? STOCK_TICKER_RETURN_CODE_SUCCESS : STOCK_TICKER_RETURN_CODE_NOTHING_TO_UPDATE;
}

// The index flag is required; name and value are optional, and without a name flag the name stays
// "". Once the arguments pass, *phEntry is null on every failure.
uint32_t STOCK_MSG_eCreate(DE_OBJECT* phEntry, KRA_OBJECT hOwner, const STOCK_MSG_UPDATE_STRUCT* psUpdate,
                           size_t tExtraSize)
{
    if (phEntry == nullptr || psUpdate == nullptr || (psUpdate->un8Flags & STOCK_MSG_UPDATE_INDEX) == 0 ||
        KRAO_bValid(hOwner) != TRUE)
    {
        return STOCK_TICKER_RETURN_CODE_BAD_INPUT;
    }
    *phEntry = nullptr;
    DE_OBJECT hEntry =
        DE_hCreate(STOCK_MSG_OBJECT_NAME, DE_TYPE_STOCK_MSG, sizeof(STOCK_MSG_STRUCT), tExtraSize, hOwner, 0);
    if (hEntry == nullptr)
    {
        return STOCK_TICKER_RETURN_CODE_MEMORY_ERROR;
    }
    auto* psQuote = static_cast<STOCK_MSG_STRUCT*>(hEntry);
    psQuote->un16Index = psUpdate->un16Index;
    // The string must exist before the update runs, because eApplyName refuses a quote without
    // one.
    psQuote->hName = STRING_hCreateChild(DE_hObject(hEntry), "", 0, STOCKS_NAME_INITIAL_CAPACITY + 1);
    if (psQuote->hName == nullptr)
    {
        DE_vDestroy(hEntry);
        return STOCK_TICKER_RETURN_CODE_MEMORY_ERROR;
    }
    const uint32_t eApplied = STOCK_MSG_eUpdate(hEntry, psUpdate);
    // The index is already stored, so an update carrying nothing else returns 1, which counts as
    // success here; only higher codes undo the creation.
    if (eApplied > STOCK_TICKER_RETURN_CODE_NOTHING_TO_UPDATE)
    {
        STOCK_MSG_vDestroy(hEntry);
        return eApplied;
    }
    *phEntry = hEntry;
    return STOCK_TICKER_RETURN_CODE_SUCCESS;
}

// Makes an entry without name or value. Its codes differ from STOCK_MSG_eCreate: a bad owner gives
// NOT_OWNER and a failed allocation gives ERROR.
uint32_t STOCK_MSG_eCreateDummy(DE_OBJECT* phEntry, KRA_OBJECT hOwner)
{
    if (phEntry == nullptr)
    {
        return STOCK_TICKER_RETURN_CODE_BAD_INPUT;
    }
    *phEntry = nullptr;
    if (KRAO_bValid(hOwner) != TRUE)
    {
        return STOCK_TICKER_RETURN_CODE_NOT_OWNER;
    }
    DE_OBJECT hEntry =
        DE_hCreate(STOCK_MSG_DUMMY_NAME, DE_TYPE_STOCK_MSG, sizeof(STOCK_MSG_STRUCT), 0, hOwner, 0);
    if (hEntry == nullptr)
    {
        return STOCK_TICKER_RETURN_CODE_ERROR;
    }
    *phEntry = hEntry;
    return STOCK_TICKER_RETURN_CODE_SUCCESS;
}

void STOCK_MSG_vSetIndex(DE_OBJECT hEntry, uint16_t un16Index)
{
    STOCK_MSG_STRUCT* psQuote = psBody(hEntry);
    if (psQuote != nullptr)
    {
        psQuote->un16Index = un16Index;
    }
}

// The 0 for a wrong entry can also be a real index; STOCK_MSG_bIsValid tells them apart.
uint16_t STOCK_MSG_un16Index(DE_OBJECT hEntry)
{
    STOCK_MSG_STRUCT* psQuote = psBody(hEntry);
    return psQuote == nullptr ? 0 : psQuote->un16Index;
}

uint32_t STOCK_MSG_eState(DE_OBJECT hEntry)
{
    STOCK_MSG_STRUCT* psQuote = psBody(hEntry);
    return psQuote == nullptr ? STOCK_MSG_VALUE_STATE_NONE : psQuote->eValueState;
}

BOOLEAN STOCK_MSG_bHasState(DE_OBJECT hEntry)
{
    // A not-available quote counts as having a state; only NONE does not.
    return STOCK_MSG_eState(hEntry) != STOCK_MSG_VALUE_STATE_NONE ? TRUE : FALSE;
}

// Tests that the string exists, not that it holds text: a quote created without a name flag
// answers TRUE.
BOOLEAN STOCK_MSG_bHasName(DE_OBJECT hEntry)
{
    STOCK_MSG_STRUCT* psQuote = psBody(hEntry);
    return psQuote != nullptr && psQuote->hName != nullptr ? TRUE : FALSE;
}

void STOCK_MSG_vDestroy(DE_OBJECT hEntry)
{
    STOCK_MSG_STRUCT* psQuote = psBody(hEntry);
    if (psQuote == nullptr)
    {
        return;
    }
    // The symbol and the name were both created under the entry's object, so they go before the
    // entry itself.
    vDropSymbol(psQuote);
    if (psQuote->hName != nullptr)
    {
        STRING_vDestroyInternal(psQuote->hName);
        psQuote->hName = nullptr;
    }
    DE_vDestroy(hEntry);
}

// Filled by position, so the order must follow the fields of STOCK_MSG_INTERFACE_STRUCT. Creating,
// updating and destroying are not offered through this table.
const STOCK_MSG_INTERFACE_STRUCT STOCK_MSG = {STOCK_MSG_hSymbolName, STOCK_MSG_eValue, STOCK_MSG_hStockSymbol,
                                              STOCK_MSG_n32Print};
