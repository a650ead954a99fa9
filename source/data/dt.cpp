// Result-list targets: the typed header in front of a location's or stock symbol's body, its
// checks and casts, and the copy, compare and destroy reached through each type's table.
#include "data/dt.h"

#include <atomic>
#include <cstdint>
#include <cstdio>

namespace
{

// One type's installed operations; each slot is read on its own by any task.
struct TypeOperations
{
    std::atomic<decltype(DT_TYPE_OPERATIONS_STRUCT::hDuplicate)> hDuplicate{nullptr}; // copy
    std::atomic<decltype(DT_TYPE_OPERATIONS_STRUCT::bEqual)> bEqual{nullptr};         // compare
    std::atomic<decltype(DT_TYPE_OPERATIONS_STRUCT::vDestroy)> vDestroy{nullptr};     // destroy
};

// The tables, by type word.
constinit TypeOperations gasTypes[DT_TYPE_COUNT];

// The header in front of a body; its address is not read here.
DT_HEADER_STRUCT* psHeader(DSRL_TARGET_OBJECT hTarget)
{
    return reinterpret_cast<DT_HEADER_STRUCT*>(reinterpret_cast<uintptr_t>(hTarget) -
                                               sizeof(DT_HEADER_STRUCT));
}

// The header of a live target; null for null and for anything that is not a live object.
DT_HEADER_STRUCT* psValidHeader(DSRL_TARGET_OBJECT hTarget)
{
    if (hTarget == nullptr || reinterpret_cast<uintptr_t>(hTarget) < sizeof(DT_HEADER_STRUCT))
    {
        return nullptr;
    }
    DT_HEADER_STRUCT* psTarget = psHeader(hTarget);
    return KRAO_bValid(psTarget) == TRUE ? psTarget : nullptr;
}

// The installed operations of a valid target's type, or null for a type without a table.
TypeOperations* psOperations(const DT_HEADER_STRUCT* psTarget)
{
    return psTarget->eType < DT_TYPE_COUNT ? &gasTypes[psTarget->eType] : nullptr;
}

// The target when it is valid and of this type; null otherwise.
DSRL_TARGET_OBJECT hOfType(DSRL_TARGET_OBJECT hTarget, DSRL_TARGET_TYPE_ENUM eType)
{
    return DT_eType(hTarget) == eType ? hTarget : nullptr;
}

} // namespace

void DT_vSetTypeOperations(DSRL_TARGET_TYPE_ENUM eType, const DT_TYPE_OPERATIONS_STRUCT* psTable)
{
    if (eType >= DT_TYPE_COUNT)
    {
        return;
    }
    const DT_TYPE_OPERATIONS_STRUCT sTable = psTable != nullptr ? *psTable : DT_TYPE_OPERATIONS_STRUCT{};
    gasTypes[eType].hDuplicate.store(sTable.hDuplicate);
    gasTypes[eType].bEqual.store(sTable.bEqual);
    gasTypes[eType].vDestroy.store(sTable.vDestroy);
}

// =============================================================================================
// The interface table
// =============================================================================================

const DT_INTERFACE_STRUCT DT = {DT_eType, DT_hLocation, DT_hStockSymbol};

DSRL_TARGET_TYPE_ENUM DT_eType(DSRL_TARGET_OBJECT hTarget)
{
    const DT_HEADER_STRUCT* psTarget = psValidHeader(hTarget);
    if (psTarget == nullptr || psTarget->eType > DSRL_TARGET_TYPE_INVALID)
    {
        return DSRL_TARGET_TYPE_INVALID;
    }
    return psTarget->eType;
}

DSRL_TARGET_OBJECT DT_hLocation(DSRL_TARGET_OBJECT hTarget)
{
    return hOfType(hTarget, DSRL_TARGET_TYPE_LOCATION);
}

DSRL_TARGET_OBJECT DT_hStockSymbol(DSRL_TARGET_OBJECT hTarget)
{
    return hOfType(hTarget, DSRL_TARGET_TYPE_STOCK_SYMBOL);
}

// =============================================================================================
// Operations
// =============================================================================================

DSRL_TARGET_OBJECT DT_hCreate(const char* pacName, DSRL_TARGET_TYPE_ENUM eType, size_t tBodySize,
                              KRA_OBJECT hParent, uint8_t un8OwnLock)
{
    if (pacName == nullptr || eType >= DSRL_TARGET_TYPE_INVALID ||
        tBodySize > SIZE_MAX - sizeof(DT_HEADER_STRUCT))
    {
        return nullptr;
    }
    char acName[DT_NAME_BUFFER_SIZE] = {};
    (void)snprintf(acName, sizeof(acName), DT_NAME_FORMAT, pacName);
    auto* psTarget = static_cast<DT_HEADER_STRUCT*>(
        KRAO_hCreate(acName, sizeof(DT_HEADER_STRUCT) + tBodySize, hParent, un8OwnLock));
    if (psTarget == nullptr)
    {
        return nullptr;
    }
    psTarget->eType = eType;
    return psTarget + 1;
}

DSRL_TARGET_OBJECT DT_hDuplicate(KRA_OBJECT hOwner, DSRL_TARGET_OBJECT hTarget)
{
    const DT_HEADER_STRUCT* psTarget = psValidHeader(hTarget);
    if (psTarget == nullptr || (hOwner != nullptr && KRAO_bValid(hOwner) != TRUE))
    {
        return nullptr;
    }
    TypeOperations* psType = psOperations(psTarget);
    const auto hDuplicate = psType != nullptr ? psType->hDuplicate.load() : nullptr;
    return hDuplicate != nullptr ? hDuplicate(hOwner, hTarget) : nullptr;
}

BOOLEAN DT_bEqual(DSRL_TARGET_OBJECT hFirst, DSRL_TARGET_OBJECT hSecond)
{
    const DT_HEADER_STRUCT* psFirst = psValidHeader(hFirst);
    const DT_HEADER_STRUCT* psSecond = psValidHeader(hSecond);
    if (psFirst == nullptr || psSecond == nullptr || psFirst->eType != psSecond->eType)
    {
        return FALSE;
    }
    TypeOperations* psType = psOperations(psFirst);
    const auto bEqual = psType != nullptr ? psType->bEqual.load() : nullptr;
    return bEqual != nullptr ? bEqual(hFirst, hSecond) : FALSE;
}

KRA_OBJECT DT_hObject(DSRL_TARGET_OBJECT hTarget)
{
    return psValidHeader(hTarget);
}

BOOLEAN DT_bIsValid(DSRL_TARGET_OBJECT hTarget)
{
    return psValidHeader(hTarget) != nullptr ? TRUE : FALSE;
}

void DT_vFree(DSRL_TARGET_OBJECT hTarget)
{
    DT_HEADER_STRUCT* psTarget = psValidHeader(hTarget);
    if (psTarget == nullptr)
    {
        return;
    }
    psTarget->eType = DSRL_TARGET_TYPE_INVALID;
    KRAO_vDestroy(psTarget);
}

void DT_vDestroy(DSRL_TARGET_OBJECT hTarget)
{
    const DT_HEADER_STRUCT* psTarget = psValidHeader(hTarget);
    if (psTarget == nullptr)
    {
        return;
    }
    TypeOperations* psType = psOperations(psTarget);
    const auto vDestroy = psType != nullptr ? psType->vDestroy.load() : nullptr;
    if (vDestroy != nullptr)
    {
        vDestroy(hTarget);
    }
}
