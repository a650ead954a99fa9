// Stock symbols (see stock_symbol.h).
#include "dataservices/stocks/stock_symbol.h"

#include <cstring>

#include "core/kra_object.h"
#include "core/kra_tag.h"
#include "osal/osal_file.h"

namespace
{

// The body of a stock symbol target.
typedef struct
{
    STRING_OBJECT hSymbol; // the ticker name, a child of the target (owned)
} STOCK_SYMBOL_STRUCT;

STOCK_SYMBOL_STRUCT* psBody(DSRL_TARGET_OBJECT hTarget)
{
    // The handle itself points at the body, so the cast holds only once the type check has passed.
    // The operations below fetch the body here and take null as "not a stock symbol target", which
    // covers a null handle only as far as the type check does.
    return STOCK_SYMBOL_bIsValid(hTarget) == TRUE ? static_cast<STOCK_SYMBOL_STRUCT*>(hTarget) : nullptr;
}

// A target under the owner with a copy of the text; the target owns the STRING as its child so
// that both share one lock and go together.
DSRL_TARGET_OBJECT hMake(KRA_OBJECT hOwner, const char* pacText, size_t tLength)
{
    // A null owner is accepted and makes a root target, while an owner that is given must be a
    // valid object. The text must be non-null; an empty text with length 0 passes and gives a
    // symbol with an empty name.
    if (pacText == nullptr || (hOwner != nullptr && KRAO_bValid(hOwner) != TRUE))
    {
        return nullptr;
    }
    DSRL_TARGET_OBJECT hTarget = DT_hCreate(STOCK_SYMBOL_OBJECT_NAME, DSRL_TARGET_TYPE_STOCK_SYMBOL,
                                            sizeof(STOCK_SYMBOL_STRUCT), hOwner, 0);
    if (hTarget == nullptr)
    {
        return nullptr;
    }
    STRING_OBJECT hSymbol = STRING_hCreateChild(DT_hObject(hTarget), pacText, tLength, 0);
    if (hSymbol == nullptr)
    {
        // The body has no STRING yet, so the target is freed directly; STOCK_SYMBOL_vDestroy would
        // first try to destroy the missing child.
        DT_vFree(hTarget);
        return nullptr;
    }
    static_cast<STOCK_SYMBOL_STRUCT*>(hTarget)->hSymbol = hSymbol;
    return hTarget;
}

BOOLEAN bTargetEqual(DSRL_TARGET_OBJECT hFirst, DSRL_TARGET_OBJECT hSecond)
{
    return STOCK_SYMBOL_n16Compare(hFirst, hSecond) == 0 ? TRUE : FALSE;
}

// The child of a favourites tag that already holds a symbol.
struct TagSearch
{
    STRING_OBJECT hSymbol; // the symbol looked for
    TAG_OBJECT hFound;     // its tag, once found
};

// The iterator's return value steers the walk: TRUE goes on to the next child, FALSE ends it. A
// child with another name or an unreadable value is passed over, and the first equal symbol is
// left in hFound, which otherwise stays null.
BOOLEAN bMatchTag(TAG_OBJECT hChild, void* pvArg)
{
    auto* psSearch = static_cast<TagSearch*>(pvArg);
    if (STRING_n16CompareCStr(STOCK_SYMBOL_TAG_NAME, 0, TAG_hName(hChild)) != 0)
    {
        return TRUE;
    }
    STRING_OBJECT hValue = nullptr;
    if (TAG_eGetTagValue(hChild, TAG_TYPE_STRING, &hValue, nullptr) != KRA_RETURN_CODE_SUCCESS)
    {
        return TRUE;
    }
    const bool bEqual = STRING_n16Compare(hValue, psSearch->hSymbol, TRUE) == 0;
    // The value read from the tag belongs to this function, so it is destroyed on both outcomes,
    // after the comparison that still needs it.
    STRING_vDestroy(hValue);
    if (bEqual)
    {
        psSearch->hFound = hChild;
        return FALSE;
    }
    return TRUE;
}

} // namespace

BOOLEAN STOCK_SYMBOL_bIsValid(DSRL_TARGET_OBJECT hTarget)
{
    return DT_eType(hTarget) == DSRL_TARGET_TYPE_STOCK_SYMBOL ? TRUE : FALSE;
}

DSRL_TARGET_OBJECT STOCK_SYMBOL_hCreate(STRING_OBJECT hSymbol)
{
    if (hSymbol == nullptr)
    {
        return nullptr;
    }
    const char* pacText = STRING_pacCStr(hSymbol);
    // An invalid STRING has no size but answers with a marker text instead of an empty one.
    if (STRING_tSize(hSymbol) == 0 && pacText[0] != '\0')
    {
        return nullptr;
    }
    return hMake(nullptr, pacText, STRING_tSize(hSymbol));
}

DSRL_TARGET_OBJECT STOCK_SYMBOL_hCreateFromText(KRA_OBJECT hOwner, const char* pacText, size_t tLength)
{
    if (pacText == nullptr)
    {
        return nullptr;
    }
    // Length 0 stands for the whole text: "ABC" with 0 gives "ABC" by strlen, with 2 it gives
    // "AB". The text needs a terminating NUL only in the first case.
    return hMake(hOwner, pacText, tLength == 0 ? std::strlen(pacText) : tLength);
}

int32_t STOCK_SYMBOL_n32WriteToFile(DSRL_TARGET_OBJECT hTarget, OSAL_FILE_OBJECT hFile)
{
    STOCK_SYMBOL_STRUCT* psSymbol = psBody(hTarget);
    return psSymbol == nullptr ? -1 : STRING_n32WriteToFile(psSymbol->hSymbol, hFile);
}

DSRL_TARGET_OBJECT STOCK_SYMBOL_hReadFromFile(OSAL_FILE_OBJECT hFile)
{
    STRING_OBJECT hRead = STRING_hReadFromFile(hFile);
    if (hRead == nullptr)
    {
        return nullptr;
    }
    DSRL_TARGET_OBJECT hTarget = hMake(nullptr, STRING_pacCStr(hRead), STRING_tSize(hRead));
    STRING_vDestroy(hRead);
    return hTarget;
}

int32_t STOCK_SYMBOL_n32Print(DSRL_TARGET_OBJECT hTarget, OSAL_FILE_OBJECT hFile)
{
    STOCK_SYMBOL_STRUCT* psSymbol = psBody(hTarget);
    if (psSymbol == nullptr || hFile == nullptr)
    {
        return -1;
    }
    const int iPrefix = OSAL_iPrintf(hFile, "%s", STOCK_SYMBOL_PRINT_PREFIX);
    const int32_t n32Symbol = STRING_n32Print(psSymbol->hSymbol, hFile);
    if (iPrefix < 0 || n32Symbol < 0)
    {
        return -1;
    }
    return iPrefix + n32Symbol;
}

void STOCK_SYMBOL_vDestroy(DSRL_TARGET_OBJECT hTarget)
{
    STOCK_SYMBOL_STRUCT* psSymbol = psBody(hTarget);
    if (psSymbol == nullptr)
    {
        return;
    }
    // The STRING is a child of the target and is destroyed first, while its parent still exists.
    // The handle is cleared before the target goes, so the body holds no dead STRING during
    // DT_vFree.
    STRING_vDestroyInternal(psSymbol->hSymbol);
    psSymbol->hSymbol = nullptr;
    DT_vFree(hTarget);
}

DSRL_TARGET_OBJECT STOCK_SYMBOL_hDuplicate(KRA_OBJECT hOwner, DSRL_TARGET_OBJECT hTarget)
{
    STOCK_SYMBOL_STRUCT* psSymbol = psBody(hTarget);
    if (psSymbol == nullptr)
    {
        return nullptr;
    }
    return hMake(hOwner, STRING_pacCStr(psSymbol->hSymbol), STRING_tSize(psSymbol->hSymbol));
}

STRING_OBJECT STOCK_SYMBOL_hSymbol(DSRL_TARGET_OBJECT hTarget)
{
    STOCK_SYMBOL_STRUCT* psSymbol = psBody(hTarget);
    return psSymbol == nullptr ? nullptr : psSymbol->hSymbol;
}

int16_t STOCK_SYMBOL_n16Compare(DSRL_TARGET_OBJECT hFirst, DSRL_TARGET_OBJECT hSecond)
{
    STOCK_SYMBOL_STRUCT* psFirst = psBody(hFirst);
    STOCK_SYMBOL_STRUCT* psSecond = psBody(hSecond);
    if (psFirst == nullptr || psSecond == nullptr)
    {
        return STOCK_SYMBOL_COMPARE_INVALID;
    }
    // The sign of the text comparison is dropped, so the result tells equal from different but
    // gives no order; it cannot serve to sort symbols. An invalid target yields a value other than
    // 0 and so counts as unequal in bTargetEqual.
    return STRING_n16Compare(psFirst->hSymbol, psSecond->hSymbol, TRUE) == 0 ? 0 : 1;
}

DSRL_TARGET_OBJECT STOCK_SYMBOL_hRestoreFromTag(TAG_OBJECT hTag, void*, uint32_t)
{
    if (STRING_n16CompareCStr(STOCK_SYMBOL_TAG_NAME, 0, TAG_hName(hTag)) != 0)
    {
        return nullptr;
    }
    STRING_OBJECT hValue = nullptr;
    if (TAG_eGetTagValue(hTag, TAG_TYPE_STRING, &hValue, nullptr) != KRA_RETURN_CODE_SUCCESS ||
        hValue == nullptr)
    {
        return nullptr;
    }
    DSRL_TARGET_OBJECT hTarget = hMake(nullptr, STRING_pacCStr(hValue), STRING_tSize(hValue));
    STRING_vDestroy(hValue);
    return hTarget;
}

TAG_OBJECT STOCK_SYMBOL_hSaveToTag(TAG_OBJECT hParent, DSRL_TARGET_OBJECT hTarget)
{
    STOCK_SYMBOL_STRUCT* psSymbol = psBody(hTarget);
    if (psSymbol == nullptr || hParent == nullptr)
    {
        return nullptr;
    }
    // The search comes before the add so that saving the same symbol twice returns the existing
    // tag instead of making a second one.
    TagSearch sSearch = {psSymbol->hSymbol, nullptr};
    (void)TAG_eIterateChildren(hParent, bMatchTag, &sSearch);
    if (sSearch.hFound != nullptr)
    {
        return sSearch.hFound;
    }
    TAG_OBJECT hTag = nullptr;
    if (TAG_eAdd(STOCK_SYMBOL_TAG_NAME, hParent, &hTag, nullptr) != KRA_RETURN_CODE_SUCCESS ||
        hTag == nullptr)
    {
        return nullptr;
    }
    // A tag without a value would stay in the configuration as a favourite that cannot be
    // restored, so the tag just added is removed again when its value cannot be set.
    if (TAG_eSetTagValue(hTag, TAG_TYPE_STRING, psSymbol->hSymbol, 0, TRUE) != KRA_RETURN_CODE_SUCCESS)
    {
        (void)TAG_eRemove(hTag, FALSE);
        return nullptr;
    }
    return hTag;
}

void STOCK_SYMBOL_vFillTargetOperations(DT_TYPE_OPERATIONS_STRUCT* psOperations)
{
    if (psOperations != nullptr)
    {
        *psOperations = {STOCK_SYMBOL_hDuplicate, bTargetEqual, STOCK_SYMBOL_vDestroy};
    }
}

const STOCK_SYMBOL_INTERFACE_STRUCT STOCK_SYMBOL = {STOCK_SYMBOL_hCreate, STOCK_SYMBOL_n32WriteToFile,
                                                    STOCK_SYMBOL_hReadFromFile, STOCK_SYMBOL_n32Print,
                                                    STOCK_SYMBOL_vDestroy};
