// Distances: a non-negative length in miles or kilometres, or an angle (radians) that stands for a
// great-circle distance on the Earth. Locations use them for their areas and for the distance
// between two places; the data services for their search radii.
//
// A DISTANCE has no lock: it is a value owned by one holder at a time. The scratch value answered
// by DISTANCE_hValue stays valid until the next call for the same DISTANCE and must not be shared
// between tasks.
#pragma once

#include <cstdint>

#include "core/kra_types.h"
#include "osal/osal_fixed.h"

typedef enum
{
    DISTANCE_UNIT_TYPE_UNKNOWN = 0,   // also the unit of an angular distance
    DISTANCE_UNIT_TYPE_MILES = 1,     // miles
    DISTANCE_UNIT_TYPE_KILOMETERS = 2 // kilometres
} DISTANCE_UNIT_TYPE_ENUM;

// The body of the library object "DISTANCE" (no parent, no lock).
typedef struct
{
    OSAL_FIXED_OBJECT_STRUCT sValue;   // the length in the unit, or the angle in radians
    OSAL_FIXED_OBJECT hValue;          // refers to sValue
    uint32_t un32Unit;                 // DISTANCE_UNIT_TYPE_ENUM as stored (any value read from a file)
    uint8_t un8Angular;                // 1 when the value is an angle
    OSAL_FIXED_OBJECT_STRUCT sScratch; // the last conversion made by DISTANCE_hValue
    OSAL_FIXED_OBJECT hScratch;        // refers to sScratch
} DISTANCE_STRUCT;
typedef DISTANCE_STRUCT* DISTANCE_OBJECT;
#define DISTANCE_INVALID_OBJECT ((DISTANCE_OBJECT) nullptr)

// Earth radius and unit factors (16 fractional bits).
inline constexpr OSAL_FIXED_OBJECT_STRUCT DISTANCE_EARTH_RADIUS_MILES = {0x0F770000, 16}; // 3959
inline constexpr OSAL_FIXED_OBJECT_STRUCT DISTANCE_EARTH_RADIUS_KM = {0x18E30000, 16};    // 6371
inline constexpr OSAL_FIXED_OBJECT_STRUCT DISTANCE_KM_TO_MILES = {40722, 16};             // 0.62137
inline constexpr OSAL_FIXED_OBJECT_STRUCT DISTANCE_MILES_TO_KM = {105469, 16};            // 1.60933

// Bytes of the file form: i32 value, u8 fractional bits, u32 unit.
inline constexpr int32_t DISTANCE_FILE_FORM_BYTES = 9;

// The answer of a compare that cannot be made.
inline constexpr int16_t DISTANCE_COMPARE_INVALID = -32768;

typedef struct
{
    DISTANCE_OBJECT (*hCreate)(int32_t n32Value, DISTANCE_UNIT_TYPE_ENUM eUnit);           // 0
    DISTANCE_OBJECT (*hDuplicate)(DISTANCE_OBJECT hDistance);                              // 1
    OSAL_FIXED_OBJECT (*hValue)(DISTANCE_OBJECT hDistance, DISTANCE_UNIT_TYPE_ENUM eUnit); // 2
    int16_t (*n16Compare)(DISTANCE_OBJECT hA, DISTANCE_OBJECT hB);                         // 3
    int32_t (*n32WriteToFile)(DISTANCE_OBJECT hDistance, OSAL_FILE_OBJECT hFile);          // 4
    DISTANCE_OBJECT (*hReadFromFile)(OSAL_FILE_OBJECT hFile);                              // 5
    int32_t (*n32Print)(DISTANCE_OBJECT hDistance, OSAL_FILE_OBJECT hFile);                // 6
    void (*vDestroy)(DISTANCE_OBJECT hDistance);                                           // 7
} DISTANCE_INTERFACE_STRUCT;

extern const DISTANCE_INTERFACE_STRUCT DISTANCE;

// 0: null for a negative value or a unit other than miles and kilometres.
DISTANCE_OBJECT DISTANCE_hCreate(int32_t n32Value, DISTANCE_UNIT_TYPE_ENUM eUnit);
// 1: same value, unit and angular flag; null for an invalid handle, a negative value or no memory.
DISTANCE_OBJECT DISTANCE_hDuplicate(DISTANCE_OBJECT hDistance);
// 2: the value in the unit (the object's own record when no conversion is needed, else its scratch
// record); null for an invalid handle or a failed conversion.
OSAL_FIXED_OBJECT DISTANCE_hValue(DISTANCE_OBJECT hDistance, DISTANCE_UNIT_TYPE_ENUM eUnit);
// 3: -1, 0, 1; -32768 for an invalid handle or a failed conversion.
int16_t DISTANCE_n16Compare(DISTANCE_OBJECT hA, DISTANCE_OBJECT hB);
// 4: 9 bytes; an angle is written as miles (unit 1) and the object stays as it is. -1 for invalid
// arguments, a failed conversion or a failed write.
int32_t DISTANCE_n32WriteToFile(DISTANCE_OBJECT hDistance, OSAL_FILE_OBJECT hFile);
// 5: a length from the file form; null for a null file, a short file or a negative value.
DISTANCE_OBJECT DISTANCE_hReadFromFile(OSAL_FILE_OBJECT hFile);
// 6: debug print; characters printed, -1 for invalid arguments or a failed conversion.
int32_t DISTANCE_n32Print(DISTANCE_OBJECT hDistance, OSAL_FILE_OBJECT hFile);
// 7: frees it; an invalid handle is ignored.
void DISTANCE_vDestroy(DISTANCE_OBJECT hDistance);

// The value in the unit into the caller's record. FALSE for invalid arguments or a failed step.
BOOLEAN DISTANCE_bValueInUnit(DISTANCE_OBJECT hDistance, DISTANCE_UNIT_TYPE_ENUM eUnit,
                              OSAL_FIXED_OBJECT hResult);
// An angular distance holding a copy of the angle; null for a null angle or no memory.
DISTANCE_OBJECT DISTANCE_hCreateAngular(OSAL_FIXED_OBJECT hAngle);
// The length divided by the Earth radius of its unit. FALSE for an invalid handle, a null result,
// an angular distance, another unit or a failed division.
BOOLEAN DISTANCE_bToAngle(DISTANCE_OBJECT hDistance, OSAL_FIXED_OBJECT hResult);
// Compares the length with the angle times the Earth radius of the length's unit; -32768 for an
// invalid handle, another unit or a failed multiplication.
int16_t DISTANCE_n16CompareAngle(DISTANCE_OBJECT hDistance, OSAL_FIXED_OBJECT hAngle);
// TRUE for a live DISTANCE.
BOOLEAN DISTANCE_bValid(DISTANCE_OBJECT hDistance);
