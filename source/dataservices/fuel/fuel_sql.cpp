// Statement parameters and result cells of the fuel-price and EV-charging databases.
#include "dataservices/fuel/fuel_sql.h"

#include <cinttypes>
#include <cstdio>

#include "core/kra_object.h"

namespace
{

// Builds bound-statement parameters, reads result cells back, and copies a database object's two
// path strings. The parameter builders start from a zeroed struct and fill in a type tag with its
// matching member, while the cell readers look at the cell's type first, so an unexpected type
// gives 0 or no text instead of a misread value. The count query hands its int64_t through an
// untyped pointer to a row callback.
constexpr size_t kNumberTextBytes = 24; // a 64-bit integer in decimal with its sign and NUL

BOOLEAN bCountRow(SQL_COLUMN_STRUCT* psCells, uint32_t un32Columns, void* pvCount)
{
    *static_cast<int64_t*>(pvCount) = un32Columns >= 1 ? FUEL_SQL_n64Cell(psCells[0]) : -1;
    return FALSE;
}

} // namespace

SQL_PARAM_STRUCT FUEL_SQL_sIntParam(int32_t n32Value)
{
    SQL_PARAM_STRUCT s = {};
    s.eType = SQL_PARAM_INT;
    s.uValue.n32Value = n32Value;
    return s;
}

SQL_PARAM_STRUCT FUEL_SQL_sStringParam(STRING_OBJECT hText)
{
    SQL_PARAM_STRUCT s = {};
    s.eType = SQL_PARAM_STRING;
    s.uValue.hString = hText;
    return s;
}

// Stores the pointer, not the number, so the int64_t must stay alive and unchanged for as long as
// the parameter is used.
SQL_PARAM_STRUCT FUEL_SQL_sInt64Param(const int64_t* pn64Value)
{
    SQL_PARAM_STRUCT s = {};
    s.eType = SQL_PARAM_INT64;
    s.uValue.pn64Value = pn64Value;
    return s;
}

SQL_PARAM_STRUCT FUEL_SQL_sBlobParam(const uint8_t* pun8Bytes, size_t tLength)
{
    // A zero-length blob still needs a pointer, or it is bound as NULL.
    static const uint8_t kEmpty = 0;
    SQL_PARAM_STRUCT s = {};
    s.eType = SQL_PARAM_BLOB;
    s.uValue.pvBlob = tLength != 0 ? pun8Bytes : &kEmpty;
    s.tLength = tLength;
    return s;
}

int64_t FUEL_SQL_n64Cell(const SQL_COLUMN_STRUCT& rCell)
{
    return rCell.eType == SQL_COLUMN_INTEGER ? rCell.n64Value : 0;
}

// A TRUE result with *phText null means the cell had no text to give; callers must test the handle
// as well as the result.
bool FUEL_SQL_bTextCell(const SQL_COLUMN_STRUCT& rCell, STRING_OBJECT* phText)
{
    *phText = nullptr;
    char acNumber[kNumberTextBytes];
    const char* pacText = nullptr;
    if (rCell.eType == SQL_COLUMN_TEXT)
    {
        pacText = rCell.uValue.pacText;
    }
    else if (rCell.eType == SQL_COLUMN_INTEGER)
    {
        (void)snprintf(acNumber, sizeof(acNumber), "%" PRId64, rCell.n64Value);
        pacText = acNumber;
    }
    if (pacText == nullptr)
    {
        return true;
    }
    *phText = STRING_hCreate(pacText, 0);
    return *phText != nullptr;
}

bool FUEL_SQL_bCount(SQL_OBJECT hSql, const char* pacSql, int64_t* pn64Count)
{
    *pn64Count = -1;
    return SQL_bQuery(hSql, pacSql, bCountRow, pn64Count) == TRUE;
}

BOOLEAN FUEL_SQL_bCopyPaths(KRA_OBJECT hLocked, const STRING_OBJECT* phInUse, const STRING_OBJECT* phOther,
                            STRING_OBJECT* phInUseCopy, STRING_OBJECT* phOtherCopy)
{
    if (hLocked == nullptr || phInUseCopy == nullptr || phOtherCopy == nullptr ||
        KRAO_bLock(hLocked, KRAO_LOCK_WAIT_FOREVER) != TRUE)
    {
        return FALSE;
    }
    // Both fields are dereferenced only after the lock is taken, so the two copies belong to the
    // same moment. Neither output is written until both duplicates exist.
    STRING_OBJECT hInUse = STRING_hDuplicate(*phInUse);
    STRING_OBJECT hOther = STRING_hDuplicate(*phOther);
    KRAO_vUnlock(hLocked);
    if (hInUse == nullptr || hOther == nullptr)
    {
        STRING_vDestroy(hInUse);
        STRING_vDestroy(hOther);
        return FALSE;
    }
    *phInUseCopy = hInUse;
    *phOtherCopy = hOther;
    return TRUE;
}
