// Distances.
#include "core/distance.h"

#include "core/kra_object.h"
#include "core/locid.h"

namespace
{

// Holds distances as fixed-point numbers, either a length with its unit or an angle in radians
// that becomes a length when multiplied by the Earth radius. Objects are built by hMake, and
// DISTANCE_bValueInUnit does the unit conversion for reading, comparing, writing and printing.
// Conversions leave the stored value alone and put their result in the caller's record or in the
// object's scratch record. Functions given a DISTANCE test the handle first and report failure
// through their return value.
constexpr char DISTANCE_OBJECT_NAME[] = "DISTANCE";

// Fractional-bit counts above this read from a file give a zero value.
constexpr uint8_t DISTANCE_MAX_READ_BITS = 30;

// Does no range checks; those are the callers' part. hValue and hScratch point into the record
// itself, so a DISTANCE must not be copied as a plain structure: the copy's pointers would still
// refer to the first object.
DISTANCE_OBJECT hMake(int32_t n32Value, uint8_t un8Bits, uint32_t un32Unit, uint8_t un8Angular)
{
    auto* ps = static_cast<DISTANCE_OBJECT>(
        KRAO_hCreate(DISTANCE_OBJECT_NAME, sizeof(DISTANCE_STRUCT), KRA_INVALID_OBJECT, 0));
    if (ps == nullptr)
    {
        return nullptr;
    }
    ps->sValue = {n32Value, un8Bits};
    ps->hValue = &ps->sValue;
    ps->un32Unit = un32Unit;
    ps->un8Angular = un8Angular;
    ps->hScratch = &ps->sScratch;
    return ps;
}

// The Earth radius in the unit; null for another unit.
const OSAL_FIXED_OBJECT_STRUCT* psEarthRadius(uint32_t un32Unit)
{
    // Takes the raw stored unit, since a file may have supplied any number; such units end in the
    // default case and have no radius.
    switch (un32Unit)
    {
    case DISTANCE_UNIT_TYPE_MILES:
        return &DISTANCE_EARTH_RADIUS_MILES;
    case DISTANCE_UNIT_TYPE_KILOMETERS:
        return &DISTANCE_EARTH_RADIUS_KM;
    default:
        return nullptr;
    }
}

BOOLEAN bMultiply(OSAL_FIXED_OBJECT hA, const OSAL_FIXED_OBJECT_STRUCT* psFactor, OSAL_FIXED_OBJECT hResult)
{
    // The factors are shared constants, so the multiplication gets a pointer to a local copy.
    OSAL_FIXED_OBJECT_STRUCT sFactor = *psFactor;
    return OSAL_eFixedMultiply(hA, &sFactor, hResult) == OSAL_SUCCESS ? TRUE : FALSE;
}

} // namespace

BOOLEAN DISTANCE_bValid(DISTANCE_OBJECT hDistance)
{
    return hDistance != nullptr && KRAO_bValid(hDistance) == TRUE ? TRUE : FALSE;
}

DISTANCE_OBJECT DISTANCE_hCreate(int32_t n32Value, DISTANCE_UNIT_TYPE_ENUM eUnit)
{
    if (n32Value < 0 || (eUnit != DISTANCE_UNIT_TYPE_MILES && eUnit != DISTANCE_UNIT_TYPE_KILOMETERS))
    {
        return nullptr;
    }
    // Zero fractional bits means whole units: 5 miles is stored as value 5 with 0 bits. Zero
    // itself is a valid distance.
    return hMake(n32Value, 0, eUnit, 0);
}

DISTANCE_OBJECT DISTANCE_hDuplicate(DISTANCE_OBJECT hDistance)
{
    // DISTANCE_hCreateAngular does not check the sign, so a negative angle can exist, but it
    // cannot be duplicated.
    if (DISTANCE_bValid(hDistance) != TRUE || hDistance->sValue.FixedValue < 0)
    {
        return nullptr;
    }
    return hMake(hDistance->sValue.FixedValue, hDistance->sValue.FractionalBits, hDistance->un32Unit,
                 hDistance->un8Angular);
}

DISTANCE_OBJECT DISTANCE_hCreateAngular(OSAL_FIXED_OBJECT hAngle)
{
    if (hAngle == nullptr)
    {
        return nullptr;
    }
    return hMake(hAngle->FixedValue, hAngle->FractionalBits, DISTANCE_UNIT_TYPE_UNKNOWN, 1);
}

BOOLEAN DISTANCE_bValueInUnit(DISTANCE_OBJECT hDistance, DISTANCE_UNIT_TYPE_ENUM eUnit,
                              OSAL_FIXED_OBJECT hResult)
{
    if (DISTANCE_bValid(hDistance) != TRUE || hResult == nullptr)
    {
        return FALSE;
    }
    // Must come before the unit tests, because an angle carries the unknown unit. An angle of 0.01
    // in miles is 0.01 times 3959, or 39.59; asking for the unknown unit fails.
    if (hDistance->un8Angular != 0)
    {
        const OSAL_FIXED_OBJECT_STRUCT* psRadius = psEarthRadius(eUnit);
        return psRadius != nullptr ? bMultiply(hDistance->hValue, psRadius, hResult) : FALSE;
    }
    // Also serves a length whose unit from a file is neither miles nor kilometres: it can be read
    // in that same unit but not converted.
    if (hDistance->un32Unit == static_cast<uint32_t>(eUnit))
    {
        return OSAL_bFixedCopy(hDistance->hValue, hResult);
    }
    // 10 kilometres times 40722/65536 gives about 6.21 miles.
    if (hDistance->un32Unit == DISTANCE_UNIT_TYPE_KILOMETERS && eUnit == DISTANCE_UNIT_TYPE_MILES)
    {
        return bMultiply(hDistance->hValue, &DISTANCE_KM_TO_MILES, hResult);
    }
    if (hDistance->un32Unit == DISTANCE_UNIT_TYPE_MILES && eUnit == DISTANCE_UNIT_TYPE_KILOMETERS)
    {
        return bMultiply(hDistance->hValue, &DISTANCE_MILES_TO_KM, hResult);
    }
    return FALSE;
}

OSAL_FIXED_OBJECT DISTANCE_hValue(DISTANCE_OBJECT hDistance, DISTANCE_UNIT_TYPE_ENUM eUnit)
{
    if (DISTANCE_bValid(hDistance) != TRUE)
    {
        return nullptr;
    }
    // Here the caller gets the stored record itself, so writing through the pointer would change
    // the distance.
    if (hDistance->un8Angular == 0 && hDistance->un32Unit == static_cast<uint32_t>(eUnit))
    {
        return hDistance->hValue;
    }
    // Each conversion overwrites the same scratch record: after asking an angular distance for
    // miles and then kilometres, both returned pointers show the kilometres.
    return DISTANCE_bValueInUnit(hDistance, eUnit, hDistance->hScratch) == TRUE ? hDistance->hScratch
                                                                                : nullptr;
}

int16_t DISTANCE_n16Compare(DISTANCE_OBJECT hA, DISTANCE_OBJECT hB)
{
    if (DISTANCE_bValid(hA) != TRUE || DISTANCE_bValid(hB) != TRUE)
    {
        return DISTANCE_COMPARE_INVALID;
    }
    // Equal units need no conversion and so lose no precision. This is also how two lengths with
    // the same unrecognised unit can still be compared.
    if (hA->un32Unit == hB->un32Unit && hA->un8Angular == 0 && hB->un8Angular == 0)
    {
        return OSAL_n16FixedCompare(hA->hValue, hB->hValue);
    }
    // The unit of hA wins unless it is unknown, then that of hB, and two angles are compared in
    // miles. For 5 miles against an angle of 0.002, the angle becomes about 7.92 miles and the
    // answer is -1.
    uint32_t un32Unit = hA->un32Unit != DISTANCE_UNIT_TYPE_UNKNOWN ? hA->un32Unit : hB->un32Unit;
    if (un32Unit == DISTANCE_UNIT_TYPE_UNKNOWN)
    {
        un32Unit = DISTANCE_UNIT_TYPE_MILES;
    }
    const auto eUnit = static_cast<DISTANCE_UNIT_TYPE_ENUM>(un32Unit);
    // Local records are used instead of the scratch records, so pointers handed out by
    // DISTANCE_hValue keep their values through a compare.
    OSAL_FIXED_OBJECT_STRUCT sA = {};
    OSAL_FIXED_OBJECT_STRUCT sB = {};
    if (DISTANCE_bValueInUnit(hA, eUnit, &sA) != TRUE || DISTANCE_bValueInUnit(hB, eUnit, &sB) != TRUE)
    {
        return DISTANCE_COMPARE_INVALID;
    }
    return OSAL_n16FixedCompare(&sA, &sB);
}

BOOLEAN DISTANCE_bToAngle(DISTANCE_OBJECT hDistance, OSAL_FIXED_OBJECT hResult)
{
    if (DISTANCE_bValid(hDistance) != TRUE || hResult == nullptr || hDistance->un8Angular != 0)
    {
        return FALSE;
    }
    const OSAL_FIXED_OBJECT_STRUCT* psRadius = psEarthRadius(hDistance->un32Unit);
    if (psRadius == nullptr)
    {
        return FALSE;
    }
    // The radius is in the length's own unit, so no unit conversion is needed: 3959 miles and 6371
    // kilometres both give an angle of 1.
    OSAL_FIXED_OBJECT_STRUCT sRadius = *psRadius;
    return OSAL_eFixedDivide(hDistance->hValue, &sRadius, hResult) == OSAL_SUCCESS ? TRUE : FALSE;
}

int16_t DISTANCE_n16CompareAngle(DISTANCE_OBJECT hDistance, OSAL_FIXED_OBJECT hAngle)
{
    if (DISTANCE_bValid(hDistance) != TRUE || hAngle == nullptr)
    {
        return DISTANCE_COMPARE_INVALID;
    }
    // The angle is turned into a length, not the length into an angle: 5 miles against an angle of
    // 0.001 compares 5 with about 3.96 and gives 1. An angular hDistance has no radius for its
    // unknown unit and ends as invalid.
    const OSAL_FIXED_OBJECT_STRUCT* psRadius = psEarthRadius(hDistance->un32Unit);
    OSAL_FIXED_OBJECT_STRUCT sLength = {};
    if (psRadius == nullptr || bMultiply(hAngle, psRadius, &sLength) != TRUE)
    {
        return DISTANCE_COMPARE_INVALID;
    }
    return OSAL_n16FixedCompare(hDistance->hValue, &sLength);
}

int32_t DISTANCE_n32WriteToFile(DISTANCE_OBJECT hDistance, OSAL_FILE_OBJECT hFile)
{
    if (DISTANCE_bValid(hDistance) != TRUE || hFile == nullptr)
    {
        return -1;
    }
    // An angle goes out as its length in miles; the object itself keeps its angle and unit.
    OSAL_FIXED_OBJECT_STRUCT sOut = hDistance->sValue;
    uint32_t un32Unit = hDistance->un32Unit;
    if (hDistance->un8Angular != 0)
    {
        if (DISTANCE_bValueInUnit(hDistance, DISTANCE_UNIT_TYPE_MILES, &sOut) != TRUE)
        {
            return -1;
        }
        un32Unit = DISTANCE_UNIT_TYPE_MILES;
    }
    // The order of value, bits and unit must match DISTANCE_hReadFromFile. Writing stops at the
    // first failure, so part of the record may already be in the file when -1 is returned.
    if (LOCFILE_bWriteU32(hFile, static_cast<uint32_t>(sOut.FixedValue)) != TRUE ||
        LOCFILE_bWriteU8(hFile, sOut.FractionalBits) != TRUE || LOCFILE_bWriteU32(hFile, un32Unit) != TRUE)
    {
        return -1;
    }
    return DISTANCE_FILE_FORM_BYTES;
}

DISTANCE_OBJECT DISTANCE_hReadFromFile(OSAL_FILE_OBJECT hFile)
{
    uint32_t un32Raw = 0;
    uint8_t un8Bits = 0;
    uint32_t un32Unit = 0;
    if (hFile == nullptr || LOCFILE_bReadU32(hFile, &un32Raw) != TRUE ||
        LOCFILE_bReadU8(hFile, &un8Bits) != TRUE || LOCFILE_bReadU32(hFile, &un32Unit) != TRUE)
    {
        return nullptr;
    }
    auto n32Value = static_cast<int32_t>(un32Raw);
    // A raw value of 0x80000000 or more turns negative in the cast and is refused.
    if (n32Value < 0)
    {
        return nullptr;
    }
    // Too many fractional bits give a zero distance instead of a failure: value 5 with 31 bits
    // reads as 0 with 0 bits.
    if (n32Value == 0 || un8Bits > DISTANCE_MAX_READ_BITS)
    {
        n32Value = 0;
        un8Bits = 0;
    }
    // The unit is kept unchecked. The angular flag is always 0, so an angle that was written to a
    // file comes back as a length in miles.
    return hMake(n32Value, un8Bits, un32Unit, 0);
}

int32_t DISTANCE_n32Print(DISTANCE_OBJECT hDistance, OSAL_FILE_OBJECT hFile)
{
    if (DISTANCE_bValid(hDistance) != TRUE || hFile == nullptr)
    {
        return -1;
    }
    int32_t n32Value = hDistance->sValue.FixedValue;
    uint32_t un32Unit = hDistance->un32Unit;
    if (hDistance->un8Angular != 0)
    {
        OSAL_FIXED_OBJECT_STRUCT sMiles = {};
        if (DISTANCE_bValueInUnit(hDistance, DISTANCE_UNIT_TYPE_MILES, &sMiles) != TRUE)
        {
            return -1;
        }
        // An angle is printed in whole miles, rounded up: about 7.92 miles prints as 8.
        n32Value = OSAL_n32FixedCeil(&sMiles);
        un32Unit = DISTANCE_UNIT_TYPE_MILES;
    }
    const char* pacUnit = un32Unit == DISTANCE_UNIT_TYPE_MILES        ? "DISTANCE_UNIT_TYPE_MILES"
                          : un32Unit == DISTANCE_UNIT_TYPE_KILOMETERS ? "DISTANCE_UNIT_TYPE_KILOMETERS"
                                                                      : "DISTANCE_UNIT_TYPE_UNKNOWN";
    int32_t n32Total = 0;
    // The elements of a braced list are evaluated from left to right, which keeps the three lines
    // in order.
    for (int iPrinted : {OSAL_iPrintf(hFile, "DISTANCE: hDistance = 0x%p\n", static_cast<void*>(hDistance)),
                         OSAL_iPrintf(hFile, "\tValue = %d\n", static_cast<int>(n32Value)),
                         OSAL_iPrintf(hFile, "\tUnits = %s\n", pacUnit)})
    {
        // A failed print counts as zero characters and does not lower the total.
        n32Total += iPrinted > 0 ? iPrinted : 0;
    }
    return n32Total;
}

void DISTANCE_vDestroy(DISTANCE_OBJECT hDistance)
{
    // The check covers null too, so callers may pass the result of a failed create, as bVisit can
    // with its zero distance.
    if (DISTANCE_bValid(hDistance) == TRUE)
    {
        KRAO_vDestroy(hDistance);
    }
}

// The entries are matched by position and must keep the order of DISTANCE_INTERFACE_STRUCT.
const DISTANCE_INTERFACE_STRUCT DISTANCE = {
    DISTANCE_hCreate,        DISTANCE_hDuplicate,    DISTANCE_hValue,   DISTANCE_n16Compare,
    DISTANCE_n32WriteToFile, DISTANCE_hReadFromFile, DISTANCE_n32Print, DISTANCE_vDestroy};
