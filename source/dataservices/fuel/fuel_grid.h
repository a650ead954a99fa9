// The geography the fuel-price and EV-charging broadcasts share: the 2 x 2 degree cells that
// number their regions, the position of a station inside its region's cell, the walk over the
// regions a location's bounding box touches, and the decoding of the 16 amenity bits into
// {value, amenity} entries. Both protocol handlers use these functions unchanged, so their
// results must stay as they are.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/kra_types.h"
#include "dataservices/include/fuel_if.h"

inline constexpr int32_t FUEL_GRID_LAT_ORIGIN = 12;            // latitude of the grid's south edge
inline constexpr int32_t FUEL_GRID_LON_ORIGIN = -168;          // longitude of the grid's west edge
inline constexpr int32_t FUEL_GRID_CELL_DEGREES = 2;           // a cell is 2 x 2 degrees
inline constexpr uint32_t FUEL_GRID_ROWS = 32;                 // rows per column (5 bits)
inline constexpr uint32_t FUEL_GRID_COLUMNS = 64;              // columns (6 bits)
inline constexpr uint16_t FUEL_GRID_REGION_MAX = 2047;         // regions are 11-bit numbers
inline constexpr uint32_t FUEL_GRID_UNITS_PER_DEGREE = 8192;   // position offsets: 1/8192 degree
inline constexpr uint32_t FUEL_GRID_AMENITY_MIN_CAPACITY = 20; // entries a decode needs room for
inline constexpr uint32_t FUEL_AMENITY_END = 0xFFFFFFFF;       // un32Number of the entry after the last

// The region of the cell holding a point given in whole degrees (floor of each coordinate).
uint16_t FUEL_GRID_un16Region(int32_t n32LatDegrees, int32_t n32LonDegrees);
// The region of a point with 22 fractional bits.
uint16_t FUEL_GRID_un16RegionOfPoint(int32_t n32Lat, int32_t n32Lon);

// A station's position inside its region's cell, from offsets in 1/8192 degree north and east of
// the cell's south-west corner, as coordinates with 22 fractional bits.
void FUEL_GRID_vPosition(uint16_t un16Region, uint32_t un32LatOffset, uint32_t un32LonOffset,
                         int32_t* pn32Lat, int32_t* pn32Lon);

// Called for each region of a walk; FALSE ends the walk.
typedef BOOLEAN (*FUEL_GRID_REGION_FUNCTION)(uint16_t un16Region, void* pvArgument);

// Walks the regions of the cells between the location's south-west and north-east corners,
// column by column from the west, each column from the south. The north-east corner is taken
// from the bounding box and the south-west corner as its mirror through the centre. A point, or
// a location without a latitude or longitude, walks nothing (TRUE). FALSE for a null location
// or function, or when the function answered FALSE.
BOOLEAN FUEL_GRID_bWalkRegions(LOCATION_OBJECT hLocation, FUEL_GRID_REGION_FUNCTION bFunction,
                               void* pvArgument);

// One line of an amenity table: the amenity written when its bit is set.
typedef struct
{
    uint8_t un8Bit;      // the bit of the 16 amenity bits that lists the amenity
    uint8_t un8Field;    // the 2-bit field (bits 2 x field and 2 x field + 1) holding that bit
    uint32_t un32Number; // amenity number
} FUEL_GRID_AMENITY_STRUCT;

// Decodes the low 16 amenity bits through the table, in its order: an entry {1 when the bit's
// field is 3, else 0; amenity number} for each line whose bit is set, written from the start of
// the array; the entry after the last one written gets un32Number FUEL_AMENITY_END. Results:
// KRA_RETURN_CODE_INVALID_INPUT for a capacity below 20 or a null array or table,
// KRA_RETURN_CODE_NOTHING_THERE when no entry was written, else KRA_RETURN_CODE_SUCCESS.
KRA_RETURN_CODE_ENUM FUEL_GRID_eDecodeAmenities(const FUEL_GRID_AMENITY_STRUCT* pasTable, size_t tLines,
                                                uint32_t un32Capacity, FUEL_AMENITY_STRUCT* pasAmenities,
                                                uint32_t un32Amenities);
