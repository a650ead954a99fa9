// The fuel grid (see fuel_grid.h).
#include "dataservices/fuel/fuel_grid.h"

#include "core/location.h"
#include "osal/osal_fixed.h"

namespace
{

constexpr uint32_t kRowMask = FUEL_GRID_ROWS - 1; // a row is the low 5 bits
constexpr int32_t kLonWrap = 128;                 // longitudes wrap in a signed byte
constexpr uint32_t kPositionShift = 9;            // 1/8192 degree to 22 fractional bits
constexpr int32_t kFractionOne = int32_t{1} << FUEL_COORDINATE_FRACTION_BITS; // one degree
constexpr uint32_t kAmenityBits = 16;                                         // the bits a decode reads
constexpr uint32_t kFieldAll = 3; // a field with both bits: value 1

static_assert(FUEL_GRID_UNITS_PER_DEGREE << kPositionShift == static_cast<uint32_t>(kFractionOne),
              "offsets scale exactly to 22 fractional bits");

// floor(value / 2^22) for a coordinate with 22 fractional bits (an arithmetic shift rounds down).
int32_t n32FloorDegrees(int64_t n64Value)
{
    return static_cast<int32_t>(n64Value >> FUEL_COORDINATE_FRACTION_BITS);
}

// Takes the latitude as an unsigned byte, moves it to the grid's origin and halves it, then keeps
// five bits. Latitude 41 gives (41 - 12) / 2 = 14. Latitude 10 gives -1, which the mask turns into
// row 31, so the result stays within 0 to 31 for any input.
uint32_t un32Row(int32_t n32LatDegrees)
{
    const int32_t n32Unsigned = static_cast<uint8_t>(n32LatDegrees);
    return static_cast<uint32_t>((n32Unsigned - FUEL_GRID_LAT_ORIGIN) / FUEL_GRID_CELL_DEGREES) & kRowMask;
}

// The signed byte folds longitudes below -128 round to positive values, and the remainder by 128
// brings them back: -130 becomes 126, 126 + 168 = 294, 294 % 128 = 38, column 19, the same as
// (-130 + 168) / 2. The sum lies between 40 and 295, so the remainder is not negative and the
// column stays within 0 to 63.
uint32_t un32Column(int32_t n32LonDegrees)
{
    const int32_t n32Signed = static_cast<int8_t>(n32LonDegrees);
    return static_cast<uint32_t>(((n32Signed - FUEL_GRID_LON_ORIGIN) % kLonWrap) / FUEL_GRID_CELL_DEGREES);
}

} // namespace

uint16_t FUEL_GRID_un16Region(int32_t n32LatDegrees, int32_t n32LonDegrees)
{
    // The row fills the low five bits and the column the six above. For 41, -88 the row is 14 and
    // the column 40, so the region is 14 + 32 * 40 = 1294.
    return static_cast<uint16_t>(un32Row(n32LatDegrees) + FUEL_GRID_ROWS * un32Column(n32LonDegrees));
}

uint16_t FUEL_GRID_un16RegionOfPoint(int32_t n32Lat, int32_t n32Lon)
{
    return FUEL_GRID_un16Region(n32FloorDegrees(n32Lat), n32FloorDegrees(n32Lon));
}

void FUEL_GRID_vPosition(uint16_t un16Region, uint32_t un32LatOffset, uint32_t un32LonOffset,
                         int32_t* pn32Lat, int32_t* pn32Lon)
{
    // Splits the number the way FUEL_GRID_un16Region joined it: 1294 gives row 14 and column 40,
    // whose south-west corner is 40, -88.
    const int64_t n64Row = un16Region % FUEL_GRID_ROWS;
    const int64_t n64Column = (un16Region / FUEL_GRID_ROWS) % FUEL_GRID_COLUMNS;
    const int64_t n64Units = FUEL_GRID_UNITS_PER_DEGREE;
    const int64_t n64Lat =
        (FUEL_GRID_LAT_ORIGIN * n64Units + FUEL_GRID_CELL_DEGREES * n64Row * n64Units + un32LatOffset)
        << kPositionShift;
    // Multiplied where the latitude is shifted, because this sum can be negative and a left shift
    // of a negative value is not defined before C++20.
    const int64_t n64Lon =
        (FUEL_GRID_LON_ORIGIN * n64Units + FUEL_GRID_CELL_DEGREES * n64Column * n64Units + un32LonOffset) *
        (int64_t{1} << kPositionShift);
    if (pn32Lat != nullptr)
    {
        *pn32Lat = static_cast<int32_t>(n64Lat);
    }
    if (pn32Lon != nullptr)
    {
        *pn32Lon = static_cast<int32_t>(n64Lon);
    }
}

BOOLEAN FUEL_GRID_bWalkRegions(LOCATION_OBJECT hLocation, FUEL_GRID_REGION_FUNCTION bFunction,
                               void* pvArgument)
{
    if (hLocation == nullptr || bFunction == nullptr)
    {
        return FALSE;
    }
    uint8_t un8Point = 0;
    if (LOCATION_eIsPoint(hLocation, &un8Point) != 0)
    {
        return FALSE;
    }
    OSAL_FIXED_OBJECT hLat = LOCATION_hLat(hLocation);
    OSAL_FIXED_OBJECT hLon = LOCATION_hLon(hLocation);
    if (un8Point != 0 || hLat == nullptr || hLon == nullptr)
    {
        return TRUE;
    }
    OSAL_FIXED_OBJECT_STRUCT sNeLat = {};
    OSAL_FIXED_OBJECT_STRUCT sNeLon = {};
    OSAL_FIXED_OBJECT hNeLat = OSAL_hFixedCreateInMemory(0, FUEL_COORDINATE_FRACTION_BITS, &sNeLat);
    OSAL_FIXED_OBJECT hNeLon = OSAL_hFixedCreateInMemory(0, FUEL_COORDINATE_FRACTION_BITS, &sNeLon);
    // Without a bounding box there are no corners to walk between, so this counts as an empty walk
    // and not as a failure.
    if (LOCATION_bTopRight(hLocation, hNeLat, hNeLon) != TRUE)
    {
        return TRUE;
    }
    const int64_t n64Lat = OSAL_n32FixedGetScaledValue(hLat, FUEL_COORDINATE_FRACTION_BITS);
    const int64_t n64Lon = OSAL_n32FixedGetScaledValue(hLon, FUEL_COORDINATE_FRACTION_BITS);
    const int64_t n64NeLat = OSAL_n32FixedGetScaledValue(hNeLat, FUEL_COORDINATE_FRACTION_BITS);
    const int64_t n64NeLon = OSAL_n32FixedGetScaledValue(hNeLon, FUEL_COORDINATE_FRACTION_BITS);
    // Twice the centre less the north-east corner gives the south-west one: centre 41.0 and corner
    // 41.5 give 40.5. The 64-bit values leave room for the doubling.
    const uint32_t un32FirstRow = un32Row(n32FloorDegrees(2 * n64Lat - n64NeLat));
    const uint32_t un32LastRow = un32Row(n32FloorDegrees(n64NeLat));
    const uint32_t un32FirstColumn = un32Column(n32FloorDegrees(2 * n64Lon - n64NeLon));
    const uint32_t un32LastColumn = un32Column(n32FloorDegrees(n64NeLon));
    // Both ends are included, so a box that lies inside one cell still visits that cell's region
    // once.
    for (uint32_t un32Col = un32FirstColumn; un32Col <= un32LastColumn; ++un32Col)
    {
        for (uint32_t un32R = un32FirstRow; un32R <= un32LastRow; ++un32R)
        {
            if (bFunction(static_cast<uint16_t>(un32R + FUEL_GRID_ROWS * un32Col), pvArgument) != TRUE)
            {
                return FALSE;
            }
        }
    }
    return TRUE;
}

KRA_RETURN_CODE_ENUM FUEL_GRID_eDecodeAmenities(const FUEL_GRID_AMENITY_STRUCT* pasTable, size_t tLines,
                                                uint32_t un32Capacity, FUEL_AMENITY_STRUCT* pasAmenities,
                                                uint32_t un32Amenities)
{
    // The table must have fewer lines than the array has entries, because the end entry needs a
    // place even when each line writes one: 19 lines fit a capacity of 20.
    if (un32Capacity < FUEL_GRID_AMENITY_MIN_CAPACITY || pasAmenities == nullptr || pasTable == nullptr ||
        tLines >= un32Capacity)
    {
        return KRA_RETURN_CODE_INVALID_INPUT;
    }
    uint32_t un32Written = 0;
    for (size_t i = 0; i < tLines; ++i)
    {
        const FUEL_GRID_AMENITY_STRUCT& rLine = pasTable[i];
        if (rLine.un8Bit >= kAmenityBits || ((un32Amenities >> rLine.un8Bit) & 1U) == 0)
        {
            continue;
        }
        // For field 3 these are bits 6 and 7. Amenity bits 0xC0 give 3 and so value 1; 0x80 alone
        // gives 2 and so value 0, though the line for bit 7 is still written.
        const uint32_t un32Field = (un32Amenities >> (2U * rLine.un8Field)) & kFieldAll;
        pasAmenities[un32Written].un32Value = un32Field == kFieldAll ? 1 : 0;
        pasAmenities[un32Written].un32Number = rLine.un32Number;
        ++un32Written;
    }
    // Written even when no line matched, so an array returned with KRA_RETURN_CODE_NOTHING_THERE
    // is also properly ended, at its first entry.
    pasAmenities[un32Written] = FUEL_AMENITY_STRUCT{0, FUEL_AMENITY_END};
    return un32Written != 0 ? KRA_RETURN_CODE_SUCCESS : KRA_RETURN_CODE_NOTHING_THERE;
}
