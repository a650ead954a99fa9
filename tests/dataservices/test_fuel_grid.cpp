// The fuel grid: region numbers of points, positions inside a region's cell, the regions a
// location's box touches, and the amenity decoding of the fuel protocol.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/kra.h"
#include "core/location.h"
#include "dataservices/fuel/fuel1.h"
#include "dataservices/fuel/fuel_grid.h"
#include "dataservices/support/environment.h"

namespace
{

int32_t Raw(double dDegrees)
{
    return static_cast<int32_t>(
        std::lround(dDegrees * static_cast<double>(1u << FUEL_COORDINATE_FRACTION_BITS)));
}

class FuelGrid : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(ds_kit::StartOsal());
        ASSERT_EQ(KRA_eInitialize(m_oDir.path("data").c_str(), nullptr, nullptr, nullptr),
                  KRA_RETURN_CODE_SUCCESS);
    }
    void TearDown() override { EXPECT_EQ(KRA_eUninitialize(), KRA_RETURN_CODE_SUCCESS); }

    static std::vector<uint16_t> Walk(LOCATION_OBJECT hLocation)
    {
        std::vector<uint16_t> aRegions;
        EXPECT_TRUE(FUEL_GRID_bWalkRegions(
            hLocation,
            [](uint16_t un16Region, void* pvRegions) -> BOOLEAN
            {
                static_cast<std::vector<uint16_t>*>(pvRegions)->push_back(un16Region);
                return TRUE;
            },
            &aRegions));
        return aRegions;
    }

    ds_kit::TempDir m_oDir;
};

TEST_F(FuelGrid, PointsFallIntoTheirCells)
{
    struct Case
    {
        double dLat;
        double dLon;
        uint16_t un16Region;
    };
    const Case aCases[] = {
        {40.5, -73.75, 1518},                                    // row 14, column 47
        {40.0, -74.0, 1518},                                     // the cell's south-west corner belongs to it
        {41.999, -72.001, 1518},                                 // and its north-east inside
        {42.0, -73.75, 1519},                                    // the next row north
        {40.5, -72.0, 1550},                                     // the next column east
        {12.0, -168.0, 0},                                       // the grid's origin
        {75.9, -41.0, 31 + 32 * 63}, {25.2, -80.3, 6 + 32 * 43}, // floor(-80.3) = -81
    };
    for (const Case& rCase : aCases)
    {
        EXPECT_EQ(FUEL_GRID_un16RegionOfPoint(Raw(rCase.dLat), Raw(rCase.dLon)), rCase.un16Region)
            << rCase.dLat << " " << rCase.dLon;
    }
}

TEST_F(FuelGrid, OffsetsPlaceAStationInsideItsCell)
{
    struct Case
    {
        uint32_t un32LatOffset;
        uint32_t un32LonOffset;
        double dLat;
        double dLon;
    };
    const Case aCases[] = {{0, 0, 40.0, -74.0},
                           {4096, 2048, 40.5, -73.75},
                           {16383, 16383, 40.0 + 16383.0 / 8192, -74.0 + 16383.0 / 8192}};
    for (const Case& rCase : aCases)
    {
        int32_t n32Lat = 0;
        int32_t n32Lon = 0;
        FUEL_GRID_vPosition(1518, rCase.un32LatOffset, rCase.un32LonOffset, &n32Lat, &n32Lon);
        EXPECT_EQ(n32Lat, Raw(rCase.dLat));
        EXPECT_EQ(n32Lon, Raw(rCase.dLon));
    }
}

TEST_F(FuelGrid, ABoxAcrossCellCornersWalksItsRegionsColumnByColumn)
{
    OSAL_FIXED_OBJECT_STRUCT sLat = {Raw(42.0), FUEL_COORDINATE_FRACTION_BITS};
    OSAL_FIXED_OBJECT_STRUCT sLon = {Raw(-74.0), FUEL_COORDINATE_FRACTION_BITS};
    DISTANCE_OBJECT hRadius = DISTANCE_hCreate(20, DISTANCE_UNIT_TYPE_MILES);
    LOCATION_OBJECT hAcross = LOCATION_hCreate(&sLat, &sLon, hRadius);
    ASSERT_NE(hAcross, nullptr);
    // South-west to north-east: column 46 (rows 14, 15), then column 47.
    EXPECT_EQ(Walk(hAcross), (std::vector<uint16_t>{1486, 1487, 1518, 1519}));

    OSAL_FIXED_OBJECT_STRUCT sInside = {Raw(41.0), FUEL_COORDINATE_FRACTION_BITS};
    OSAL_FIXED_OBJECT_STRUCT sInsideLon = {Raw(-73.0), FUEL_COORDINATE_FRACTION_BITS};
    LOCATION_OBJECT hInside = LOCATION_hCreate(&sInside, &sInsideLon, hRadius);
    EXPECT_EQ(Walk(hInside), (std::vector<uint16_t>{1518}));

    LOCATION_OBJECT hPoint = LOCATION_hCreate(&sLat, &sLon, nullptr);
    EXPECT_TRUE(Walk(hPoint).empty());

    std::vector<uint16_t> aSeen;
    EXPECT_FALSE(FUEL_GRID_bWalkRegions(
        hAcross,
        [](uint16_t un16Region, void* pvSeen) -> BOOLEAN
        {
            static_cast<std::vector<uint16_t>*>(pvSeen)->push_back(un16Region);
            return FALSE;
        },
        &aSeen));
    EXPECT_EQ(aSeen, (std::vector<uint16_t>{1486}));
    EXPECT_FALSE(FUEL_GRID_bWalkRegions(nullptr, nullptr, nullptr));
    for (LOCATION_OBJECT h : {hAcross, hInside, hPoint})
    {
        LOCATION_vDestroy(h);
    }
    DISTANCE_vDestroy(hRadius);
}

TEST_F(FuelGrid, AmenityBitsBecomeEntriesInTheTablesOrder)
{
    struct Case
    {
        uint32_t un32Bits;
        KRA_RETURN_CODE_ENUM eCode;
        std::vector<std::pair<uint32_t, uint32_t>> aEntries; // {value, amenity}
    };
    const Case aCases[] = {
        {0x0003, KRA_RETURN_CODE_SUCCESS, {{1, 0}}},
        {0x0001, KRA_RETURN_CODE_SUCCESS, {{0, 0}}},
        {0x0000, KRA_RETURN_CODE_NOTHING_THERE, {}},
        {0x0202, KRA_RETURN_CODE_NOTHING_THERE, {}},         // bits 1 and 9 list nothing
        {0x0010, KRA_RETURN_CODE_SUCCESS, {{0, 3}}},         // field 2 = 1: its low amenity (bit 4)
        {0x0020, KRA_RETURN_CODE_SUCCESS, {{0, 2}}},         // field 2 = 2: its high one (bit 5)
        {0x0030, KRA_RETURN_CODE_SUCCESS, {{1, 2}, {1, 3}}}, // bit 5 comes before bit 4
        {0x10000, KRA_RETURN_CODE_NOTHING_THERE, {}},        // only 16 bits are read
        {0xFFFF,
         KRA_RETURN_CODE_SUCCESS,
         {{1, 0},
          {1, 1},
          {1, 2},
          {1, 3},
          {1, 4},
          {1, 5},
          {1, 6},
          {1, 7},
          {1, 8},
          {1, 9},
          {1, 10},
          {1, 11},
          {1, 12}}},
    };
    for (const Case& rCase : aCases)
    {
        FUEL_AMENITY_STRUCT asOut[FUEL_GRID_AMENITY_MIN_CAPACITY] = {};
        EXPECT_EQ(FUEL1_eDecodeAmenities(FUEL_GRID_AMENITY_MIN_CAPACITY, asOut, rCase.un32Bits), rCase.eCode)
            << std::hex << rCase.un32Bits;
        size_t i = 0;
        for (; i < rCase.aEntries.size(); ++i)
        {
            EXPECT_EQ(asOut[i].un32Value, rCase.aEntries[i].first) << std::hex << rCase.un32Bits << " " << i;
            EXPECT_EQ(asOut[i].un32Number, rCase.aEntries[i].second)
                << std::hex << rCase.un32Bits << " " << i;
        }
        EXPECT_EQ(asOut[i].un32Number, FUEL_AMENITY_END) << std::hex << rCase.un32Bits;
    }
    FUEL_AMENITY_STRUCT asSmall[FUEL_GRID_AMENITY_MIN_CAPACITY - 1] = {};
    EXPECT_EQ(FUEL1_eDecodeAmenities(FUEL_GRID_AMENITY_MIN_CAPACITY - 1, asSmall, 0xFFFF),
              KRA_RETURN_CODE_INVALID_INPUT);
    EXPECT_EQ(FUEL1_eDecodeAmenities(FUEL_GRID_AMENITY_MIN_CAPACITY, nullptr, 0xFFFF),
              KRA_RETURN_CODE_INVALID_INPUT);
}

} // namespace
