// Distances: creation rules, conversion and comparison across units and angles, the 9-byte file
// form (also an angle written as miles, leaving the object as it was) and the print.
#include <string>

#include <gtest/gtest.h>

#include "core/distance.h"
#include "test_location_support.h"

namespace
{

using location_test::dValue;
using location_test::sBytes;

// Builds distances as lengths with a unit or as angles in radians, then checks both the returned
// values and the stored fields. The expected numbers rest on an Earth radius of 3959 miles, so an
// angle times 3959 gives miles. The fixture's sWritten, tRead and sPrinted wrap the file handling,
// which lets the tests work on plain strings. A comparison that cannot be made gives -32768,
// distinct from the -1, 0 and 1 of an ordering. The tests own the objects they create or read back
// and release them with DISTANCE_vDestroy.
class DistanceTest : public location_test::FileForms
{
};

TEST_F(DistanceTest, CreationRefusesNegativeValuesAndOtherUnits)
{
    // Zero is a valid length ({0, 2} is made); only values below zero are refused.
    const struct
    {
        int32_t n32Value;
        // Held as a plain number and cast at the call, so the table can carry unit values that
        // creation must refuse, here 0 and 3.
        uint32_t un32Unit;
        bool bMade;
    } asCases[] = {{5, 3, false}, {-1, 1, false}, {5, 0, false}, {0, 2, true}, {7, 1, true}};
    for (const auto& sCase : asCases)
    {
        DISTANCE_OBJECT h =
            DISTANCE_hCreate(sCase.n32Value, static_cast<DISTANCE_UNIT_TYPE_ENUM>(sCase.un32Unit));
        EXPECT_EQ(h != nullptr, sCase.bMade) << sCase.n32Value << "/" << sCase.un32Unit;
        // Runs for the refused cases too, so the loop relies on DISTANCE_vDestroy accepting null.
        DISTANCE_vDestroy(h);
    }
    EXPECT_EQ(DISTANCE_hDuplicate(nullptr), nullptr);
    EXPECT_EQ(DISTANCE_hCreateAngular(nullptr), nullptr);
    // Read with 16 fractional bits, 0x0F77 is 3959 miles and 0x18E3 is 6371 km.
    EXPECT_EQ(DISTANCE_EARTH_RADIUS_MILES.FixedValue, 0x0F770000);
    EXPECT_EQ(DISTANCE_EARTH_RADIUS_KM.FixedValue, 0x18E30000);
}

TEST_F(DistanceTest, ValuesAndComparesAcrossUnitsAndAngles)
{
    DISTANCE_OBJECT hMiles10 = DISTANCE_hCreate(10, DISTANCE_UNIT_TYPE_MILES);
    DISTANCE_OBJECT hKm16 = DISTANCE_hCreate(16, DISTANCE_UNIT_TYPE_KILOMETERS);
    // One mile as an angle: 1/3959 radians.
    OSAL_FIXED_OBJECT_STRUCT sMileAngle = {static_cast<int32_t>(1073741824.0 / 3959.0), 30};
    // 1073741824 is 2^30, so the raw value is 271215 (truncated from 271215.4) with 30 fractional
    // bits.
    DISTANCE_OBJECT hAngle = DISTANCE_hCreateAngular(&sMileAngle);
    ASSERT_NE(hAngle, nullptr);
    EXPECT_EQ(DISTANCE_n16Compare(hMiles10, hKm16), 1); // 16 km is 9.94 miles
    EXPECT_EQ(DISTANCE_n16Compare(hKm16, hMiles10), -1);
    EXPECT_EQ(DISTANCE_n16Compare(hAngle, hMiles10), -1); // the angle compared in miles
    EXPECT_EQ(DISTANCE_n16Compare(hKm16, hAngle), 1);     // the angle converted into kilometres
    EXPECT_EQ(DISTANCE_n16Compare(hAngle, hAngle), 0);    // two angles: miles
    EXPECT_EQ(DISTANCE_n16Compare(hAngle, nullptr), -32768);

    // Compares pointers: asking for the unit the object already has must hand back its own value,
    // not a converted one.
    EXPECT_EQ(DISTANCE_hValue(hMiles10, DISTANCE_UNIT_TYPE_MILES), hMiles10->hValue);
    EXPECT_NEAR(dValue(DISTANCE_hValue(hKm16, DISTANCE_UNIT_TYPE_MILES)), 9.942, 1e-3);
    EXPECT_NEAR(dValue(DISTANCE_hValue(hMiles10, DISTANCE_UNIT_TYPE_KILOMETERS)), 16.093, 1e-3);
    EXPECT_NEAR(dValue(DISTANCE_hValue(hAngle, DISTANCE_UNIT_TYPE_MILES)), 1.0, 1e-3);
    EXPECT_NEAR(dValue(DISTANCE_hValue(hAngle, DISTANCE_UNIT_TYPE_KILOMETERS)), 1.609, 1e-3);
    EXPECT_EQ(DISTANCE_hValue(hAngle, DISTANCE_UNIT_TYPE_UNKNOWN), nullptr);

    OSAL_FIXED_OBJECT_STRUCT sTenMileAngle = {};
    ASSERT_TRUE(DISTANCE_bToAngle(hMiles10, &sTenMileAngle));
    EXPECT_NEAR(dValue(&sTenMileAngle), 10.0 / 3959.0, 1e-7);
    // Only a length can be turned into an angle; an object that already is one is refused.
    EXPECT_FALSE(DISTANCE_bToAngle(hAngle, &sTenMileAngle));
    EXPECT_EQ(DISTANCE_n16CompareAngle(hMiles10, &sMileAngle), 1);
    EXPECT_EQ(DISTANCE_n16CompareAngle(hAngle, &sMileAngle), -32768); // an angle has no radius unit
    DISTANCE_vDestroy(hMiles10);
    DISTANCE_vDestroy(hKm16);
    DISTANCE_vDestroy(hAngle);
}

TEST_F(DistanceTest, FileFormOfLengthsAndAngles)
{
    DISTANCE_OBJECT hFive = DISTANCE_hCreate(5, DISTANCE_UNIT_TYPE_MILES);
    int32_t n32 = 0;
    const std::string sForm =
        sWritten([&](OSAL_FILE_OBJECT h) { return DISTANCE_n32WriteToFile(hFive, h); }, &n32);
    EXPECT_EQ(n32, 9);
    // Four bytes of raw value, low byte first, one byte of fractional bits, then four bytes of
    // unit: 5, 0 and 1 (miles).
    EXPECT_EQ(sForm, sBytes({5, 0, 0, 0, 0, 1, 0, 0, 0}));
    DISTANCE_OBJECT hBack = tRead<DISTANCE_OBJECT>(sForm, DISTANCE_hReadFromFile);
    ASSERT_NE(hBack, nullptr);
    EXPECT_EQ(DISTANCE_n16Compare(hBack, hFive), 0);
    DISTANCE_vDestroy(hBack);
    // Cuts the form at each length from 0 to 8 bytes; a partial form must give no object, wherever
    // it breaks off.
    for (size_t tLength = 0; tLength < sForm.size(); ++tLength)
    {
        EXPECT_EQ(tRead<DISTANCE_OBJECT>(sForm.substr(0, tLength), DISTANCE_hReadFromFile), nullptr)
            << tLength;
    }

    // An angle goes out in miles and stays an angle.
    OSAL_FIXED_OBJECT_STRUCT sAngle = {static_cast<int32_t>(1073741824.0 * 5.0 / 3959.0), 30};
    DISTANCE_OBJECT hAngle = DISTANCE_hCreateAngular(&sAngle);
    const std::string sAngleForm =
        sWritten([&](OSAL_FILE_OBJECT h) { return DISTANCE_n32WriteToFile(hAngle, h); });
    ASSERT_EQ(sAngleForm.size(), 9u);
    // Skips the five bytes of value and fractional bits, which depend on how the conversion
    // rounds, and checks the unit alone.
    EXPECT_EQ(sAngleForm.substr(5), sBytes({1, 0, 0, 0}));
    // Writing converts to miles for the file only; the object must keep its angular mark and its
    // unknown unit.
    EXPECT_EQ(hAngle->un8Angular, 1);
    EXPECT_EQ(hAngle->un32Unit, static_cast<uint32_t>(DISTANCE_UNIT_TYPE_UNKNOWN));
    DISTANCE_OBJECT hAngleBack = tRead<DISTANCE_OBJECT>(sAngleForm, DISTANCE_hReadFromFile);
    EXPECT_NEAR(dValue(DISTANCE_hValue(hAngleBack, DISTANCE_UNIT_TYPE_MILES)), 5.0, 1e-3);
    DISTANCE_vDestroy(hAngleBack);

    // Odd forms: zero or more than 30 bits read as zero, a negative value is refused, an unknown
    // unit is kept and then compares with nothing.
    const struct
    {
        // Hides the helper of the same name only inside this struct; the initialisers below still
        // call location_test::sBytes.
        std::string sBytes;
        bool bMade;
        int32_t n32Raw;
        uint8_t un8Bits;
    } asCases[] = {{sBytes({0, 0, 0, 0, 9, 2, 0, 0, 0}), true, 0, 0},
                   {sBytes({5, 0, 0, 0, 31, 1, 0, 0, 0}), true, 0, 0},
                   {sBytes({0, 0, 0, 0x80, 0, 1, 0, 0, 0}), false, 0, 0},
                   {sBytes({3, 0, 0, 0, 1, 7, 0, 0, 0}), true, 3, 1}};
    for (const auto& sCase : asCases)
    {
        DISTANCE_OBJECT h = tRead<DISTANCE_OBJECT>(sCase.sBytes, DISTANCE_hReadFromFile);
        ASSERT_EQ(h != nullptr, sCase.bMade);
        if (h != nullptr)
        {
            EXPECT_EQ(h->sValue.FixedValue, sCase.n32Raw);
            EXPECT_EQ(h->sValue.FractionalBits, sCase.un8Bits);
            EXPECT_EQ(h->un8Angular, 0);
        }
        DISTANCE_vDestroy(h);
    }
    // Takes the unit 7 form by its index, so a row added or moved before it in the table changes
    // what is tested here.
    DISTANCE_OBJECT hUnit7 = tRead<DISTANCE_OBJECT>(asCases[3].sBytes, DISTANCE_hReadFromFile);
    EXPECT_EQ(hUnit7->un32Unit, 7u);
    EXPECT_EQ(DISTANCE_n16Compare(hUnit7, hFive), -32768);
    EXPECT_EQ(DISTANCE_n16Compare(hUnit7, hUnit7), 0); // the same unit compares as stored
    EXPECT_EQ(DISTANCE_n32WriteToFile(hFive, nullptr), -1);
    EXPECT_EQ(DISTANCE_hReadFromFile(nullptr), nullptr);

    std::string sPrint = sPrinted([&](OSAL_FILE_OBJECT h) { return DISTANCE_n32Print(hFive, h); }, &n32);
    EXPECT_NE(sPrint.find("\tValue = 5\n\tUnits = DISTANCE_UNIT_TYPE_MILES\n"), std::string::npos) << sPrint;
    // The print returns the number of characters it wrote.
    EXPECT_EQ(n32, static_cast<int32_t>(sPrint.size()));
    // The truncated angle lies a hair under five miles, yet the expected text is a whole 5, as for
    // the length.
    sPrint = sPrinted([&](OSAL_FILE_OBJECT h) { return DISTANCE_n32Print(hAngle, h); });
    EXPECT_NE(sPrint.find("\tValue = 5\n\tUnits = DISTANCE_UNIT_TYPE_MILES\n"), std::string::npos) << sPrint;
    // The stored unit stays 7, but it prints under the name of the unknown unit.
    sPrint = sPrinted([&](OSAL_FILE_OBJECT h) { return DISTANCE_n32Print(hUnit7, h); });
    EXPECT_NE(sPrint.find("\tUnits = DISTANCE_UNIT_TYPE_UNKNOWN\n"), std::string::npos) << sPrint;
    DISTANCE_vDestroy(hUnit7);
    DISTANCE_vDestroy(hAngle);
    DISTANCE_vDestroy(hFive);
}

} // namespace
