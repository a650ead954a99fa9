// Locations: creation checks, the circle and rectangle geometry (distances, corners, contains,
// area in area, segment and ray tests) with tolerances of about 1e-4 degrees, the file form byte
// by byte, texts, states, tags and the result-list target operations.
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "core/kra_tag.h"
#include "core/location.h"
#include "core/traffic_locid.h"
#include "test_location_support.h"

namespace
{

using location_test::dValue;
using location_test::sBytes;
using location_test::sFixed;

// Exercises the location value objects against expectations computed in double precision or
// written out by hand. The fixture builds circles and rectangles from plain doubles and miles,
// keeps the handles it made and destroys them after the test. The geometry tests compare
// fixed-point answers with a spherical formula, while the file-form tests write an object to a
// real file, read it back and damage the bytes. Later tests cover equality and setters, state
// indexes, and the target operations, which must be registered before the generic DT calls can be
// used on a location.
constexpr double kDegreesPerMile = 180.0 / M_PI / 3959.0;
// Fixed-point inputs have 16 fractional bits, so one step is 1/65536, about 0.000015 degree. The
// tolerance therefore leaves room for six such steps, about 0.007 mile of latitude.
constexpr double kTolerance = 1e-4;

// The great-circle destination in doubles: what the fixed-point computation approximates.
void vDestination(double dLat, double dLon, double dMiles, double dBearing, double* pdLat, double* pdLon)
{
    // Angles become radians and the distance becomes an arc on a sphere of radius 3959 miles. From
    // 40, -100 with 10 miles at bearing 0 the arc is about 0.002526, which gives latitude 40.1447
    // and leaves the longitude unchanged because sin(0) is 0.
    const double dPhi1 = dLat * M_PI / 180;
    const double dDelta = dMiles / 3959.0;
    const double dTheta = dBearing * M_PI / 180;
    const double dPhi2 =
        std::asin(std::sin(dPhi1) * std::cos(dDelta) + std::cos(dPhi1) * std::sin(dDelta) * std::cos(dTheta));
    // This needs the new latitude from the step above. The two-argument arctangent keeps the sign
    // of the east or west shift, so bearing 270 lowers the longitude. The result is not wrapped to
    // the range -180 to 180.
    const double dLambda2 =
        dLon * M_PI / 180 + std::atan2(std::sin(dTheta) * std::sin(dDelta) * std::cos(dPhi1),
                                       std::cos(dDelta) - std::sin(dPhi1) * std::sin(dPhi2));
    *pdLat = dPhi2 * 180 / M_PI;
    *pdLon = dLambda2 * 180 / M_PI;
}

class LocationTest : public location_test::FileForms
{
  protected:
    // Locations go before the distances they were created with, so a distance handed to a kept
    // location stays alive at least as long as that location.
    void TearDown() override
    {
        for (LOCATION_OBJECT h : m_ahMade)
        {
            LOCATION_vDestroy(h);
        }
        for (DISTANCE_OBJECT h : m_ahDistances)
        {
            DISTANCE_vDestroy(h);
        }
    }
    // Takes over the destruction of the handle, so a kept location must not be destroyed by the
    // test as well. Refused creations land here too, which puts null handles in the list.
    LOCATION_OBJECT hKeep(LOCATION_OBJECT h)
    {
        m_ahMade.push_back(h);
        return h;
    }
    // The fixture stays the owner of the distance. Callers may pass the result straight into a
    // call without destroying it.
    DISTANCE_OBJECT hMiles(int32_t n32Miles)
    {
        m_ahDistances.push_back(DISTANCE_hCreate(n32Miles, DISTANCE_UNIT_TYPE_MILES));
        return m_ahDistances.back();
    }
    // A negative mileage passes no radius at all, whereas 0 passes a real distance of zero miles;
    // the tests use both forms.
    LOCATION_OBJECT hCircle(double dLat, double dLon, int32_t n32Miles)
    {
        OSAL_FIXED_OBJECT_STRUCT sLat = sFixed(dLat);
        OSAL_FIXED_OBJECT_STRUCT sLon = sFixed(dLon);
        return hKeep(LOCATION_hCreate(&sLat, &sLon, n32Miles < 0 ? nullptr : hMiles(n32Miles)));
    }
    // The coordinates are the south-west corner and not the centre, and the height comes before
    // the width.
    LOCATION_OBJECT hRectangle(double dLat, double dLon, int32_t n32Height, int32_t n32Width)
    {
        OSAL_FIXED_OBJECT_STRUCT sLat = sFixed(dLat);
        OSAL_FIXED_OBJECT_STRUCT sLon = sFixed(dLon);
        return hKeep(LOCATION_hCreateRectangle(&sLat, &sLon, hMiles(n32Height), hMiles(n32Width)));
    }
    bool bContains(LOCATION_OBJECT h, double dLat, double dLon)
    {
        OSAL_FIXED_OBJECT_STRUCT sLat = sFixed(dLat);
        OSAL_FIXED_OBJECT_STRUCT sLon = sFixed(dLon);
        return LOCATION_bIsPointInArea(h, &sLat, &sLon) == TRUE;
    }

    std::vector<LOCATION_OBJECT> m_ahMade;
    std::vector<DISTANCE_OBJECT> m_ahDistances;
};

TEST_F(LocationTest, CreationChecksTheServiceAreaAndTheRadius)
{
    // Valid centres can still fail because of their radius: 89.9 plus 10 miles (0.145 degree) is
    // about 90.04, beyond the pole. At latitude 40 the same 10 miles span 0.189 degree of
    // longitude, so -177.99 reaches about -178.18.
    const struct
    {
        double dLat, dLon;
        int32_t n32Miles; // -1: no radius
        bool bMade;
    } asCases[] = {{40, -100, 10, true},    {95, -100, -1, false},    {40, -20, -1, false},
                   {89.9, -100, 10, false}, {40, -177.99, 10, false}, {40, -100, -1, true},
                   {0.5, -30.0, 0, true}};
    for (const auto& sCase : asCases)
    {
        EXPECT_EQ(hCircle(sCase.dLat, sCase.dLon, sCase.n32Miles) != nullptr, sCase.bMade)
            << sCase.dLat << "," << sCase.dLon << " r " << sCase.n32Miles;
    }
    // Coordinates are given as a pair or not at all: a latitude alone is refused, two nulls are
    // accepted. The id itself is mandatory.
    LOCID_OBJECT hId = LOCID_hCreate(3);
    OSAL_FIXED_OBJECT_STRUCT sLat = sFixed(40);
    OSAL_FIXED_OBJECT_STRUCT sLon = sFixed(-100);
    EXPECT_EQ(LOCATION_hCreateForLocID(&sLat, nullptr, hId), nullptr);
    EXPECT_EQ(LOCATION_hCreateForLocID(&sLat, &sLon, nullptr), nullptr);
    LOCATION_OBJECT hNamed = hKeep(LOCATION_hCreateForLocID(nullptr, nullptr, hId));
    ASSERT_NE(hNamed, nullptr);
    EXPECT_EQ(LOCATION_hLat(hNamed), nullptr);
    EXPECT_NE(LOCATION_hLocID(hNamed), hId); // a copy
    EXPECT_EQ(LOCID_n16Compare(LOCATION_hLocID(hNamed), hId), 0);
    uint8_t un8Point = 0;
    // The return value is a status, with 0 for success, and the answer itself comes through the
    // pointer. A location known only by its id counts as a point, and a null pointer yields status
    // 41.
    EXPECT_EQ(LOCATION_eIsPoint(hNamed, &un8Point), 0u);
    EXPECT_EQ(un8Point, 1);
    EXPECT_EQ(LOCATION_eIsPoint(hNamed, nullptr), 41u);
    LOCID_vDestroy(hId);

    // A device location made without a radius still has one, with the value zero miles, so the
    // radius can be read right away.
    LOCATION_OBJECT hDevice = hKeep(LOCATION_hCreateForDevice(nullptr));
    ASSERT_NE(hDevice, nullptr);
    EXPECT_TRUE(LOCATION_bIsDeviceLocation(hDevice));
    EXPECT_FALSE(LOCATION_bIsDeviceLocation(hNamed));
    EXPECT_EQ(DISTANCE_hValue(LOCATION_hRadius(hDevice), DISTANCE_UNIT_TYPE_MILES)->FixedValue, 0);
    EXPECT_EQ(LOCATION_eAreaType(nullptr), LOCATION_AREA_TYPE_INVALID);
    EXPECT_EQ(LOCATION_hLat(nullptr), nullptr);
}

TEST_F(LocationTest, TenMileCircleContainsNineMilesNotElevenAndAZeroCircleOnlyItsCentre)
{
    LOCATION_OBJECT hCircle10 = hCircle(40, -100, 10);
    ASSERT_NE(hCircle10, nullptr);
    EXPECT_TRUE(bContains(hCircle10, 40, -100));
    EXPECT_TRUE(bContains(hCircle10, 40 + 9 * kDegreesPerMile, -100));
    EXPECT_FALSE(bContains(hCircle10, 40 + 11 * kDegreesPerMile, -100));
    // A degree of longitude is shorter by the cosine of the latitude, so the miles are divided by
    // it: 9 miles at latitude 40 are 0.130 / 0.766, about 0.170 degree.
    EXPECT_TRUE(bContains(hCircle10, 40, -100 - 9 * kDegreesPerMile / std::cos(40 * M_PI / 180)));
    LOCATION_OBJECT hPoint = hCircle(40, -100, 0);
    ASSERT_NE(hPoint, nullptr);
    EXPECT_TRUE(bContains(hPoint, 40, -100));
    // The offset survives the conversion by rounding: 0.00001 * 65536 is 0.655, which becomes one
    // step. The tested point is thus the nearest representable latitude north of the centre, and a
    // zero radius must exclude it.
    EXPECT_FALSE(bContains(hPoint, 40.00001, -100));

    // The distance between two places, and the closest on a tie is the first.
    LOCATION_OBJECT hNorth = hCircle(40 + 9 * kDegreesPerMile, -100, -1);
    // The distance comes back as a new object that the caller destroys; it does not go through the
    // fixture's list.
    DISTANCE_OBJECT hApart = LOCATION_hDistance(hCircle10, hNorth);
    ASSERT_NE(hApart, nullptr);
    EXPECT_NEAR(dValue(DISTANCE_hValue(hApart, DISTANCE_UNIT_TYPE_MILES)), 9.0, 0.01);
    DISTANCE_vDestroy(hApart);
    LOCATION_OBJECT hTwin = hCircle(40 + 9 * kDegreesPerMile, -100, -1);
    LOCATION_OBJECT hFar = hCircle(41, -100, -1);
    // Both candidates have identical coordinates, so only the argument order can decide. Swapping
    // them must swap the answer.
    EXPECT_EQ(LOCATION_hClosest(hCircle10, hNorth, hTwin), hNorth);
    EXPECT_EQ(LOCATION_hClosest(hCircle10, hTwin, hNorth), hTwin);
    EXPECT_EQ(LOCATION_hClosest(hCircle10, hFar, hNorth), hNorth);
    LOCATION_OBJECT hNoPlace = hKeep(LOCATION_hCreateForDevice(nullptr));
    // One candidate without coordinates makes the whole answer null, even though the other one
    // could be measured.
    EXPECT_EQ(LOCATION_hClosest(hCircle10, hNoPlace, hNorth), nullptr);
    EXPECT_EQ(LOCATION_hDistance(hCircle10, hNoPlace), nullptr);
}

TEST_F(LocationTest, DestinationsAndCorners)
{
    LOCATION_OBJECT hCentre = hCircle(40, -100, 10);
    for (int32_t n32Bearing : {0, 45, 90, 180, 225, 270, 330})
    {
        struct
        {
            int32_t n32Bearing;
            double dLat, dLon;
        } sCase = {n32Bearing, 0, 0};
        vDestination(40, -100, 10, n32Bearing, &sCase.dLat, &sCase.dLon);
        // The bearing has no fractional bits while the coordinates have 16, so the computation has
        // to cope with operands of different scales.
        OSAL_FIXED_OBJECT_STRUCT sBearing = {sCase.n32Bearing, 0};
        OSAL_FIXED_OBJECT_STRUCT sLat = {};
        OSAL_FIXED_OBJECT_STRUCT sLon = {};
        ASSERT_TRUE(LOCATION_bPointAtBearing(hCentre, hMiles(10), &sBearing, &sLat, &sLon))
            << sCase.n32Bearing;
        EXPECT_NEAR(dValue(&sLat), sCase.dLat, kTolerance) << sCase.n32Bearing;
        EXPECT_NEAR(dValue(&sLon), sCase.dLon, kTolerance) << sCase.n32Bearing;
        // The same step is taken through the creating call, which must land on the latitude that
        // the expected values give.
        LOCATION_OBJECT hThere = hKeep(LOCATION_hCreateAtBearing(hCentre, hMiles(10), &sBearing));
        ASSERT_NE(hThere, nullptr);
        EXPECT_NEAR(dValue(LOCATION_hLat(hThere)), sCase.dLat, kTolerance);
    }
    // The circle's corners lie at bearings 225 and 45.
    OSAL_FIXED_OBJECT_STRUCT sLat = {};
    OSAL_FIXED_OBJECT_STRUCT sLon = {};
    ASSERT_TRUE(LOCATION_bTopRight(hCentre, &sLat, &sLon));
    // At 45 degrees the northward part is 10 miles times 0.7071, about 0.1023 degree. This flat
    // estimate ignores the curvature, which costs about 0.00008 degree here and grows with the
    // square of the radius, so 12 miles would already exceed the tolerance.
    EXPECT_NEAR(dValue(&sLat), 40 + 10 * kDegreesPerMile * M_SQRT1_2, kTolerance);
    // The longitude output is optional: a null pointer there must not make the call fail.
    ASSERT_TRUE(LOCATION_bBottomLeft(hCentre, &sLat, nullptr));
    EXPECT_NEAR(dValue(&sLat), 40 - 10 * kDegreesPerMile * M_SQRT1_2, kTolerance);
    // Far outside the area there is nothing to make.
    OSAL_FIXED_OBJECT_STRUCT sSouth = {180, 0};
    // 3000 miles are about 43.4 degrees of arc, so going south from 40 ends near latitude -3.4.
    EXPECT_EQ(LOCATION_hCreateAtBearing(hCentre, hMiles(3000), &sSouth), nullptr);
}

TEST_F(LocationTest, RectangleSpansItsExtentsFromTheSouthWestCorner)
{
    // 69 miles of height are 0.9986 degree of latitude, and 50 miles of width are 0.9446 degree of
    // longitude at latitude 40. The box therefore runs to about 40.9986 and -99.0554.
    LOCATION_OBJECT hBox = hRectangle(40, -100, 69, 50);
    ASSERT_NE(hBox, nullptr);
    EXPECT_EQ(LOCATION_eAreaType(hBox), LOCATION_AREA_TYPE_RECTANGLE);
    EXPECT_EQ(LOCATION_hRadius(hBox), nullptr);
    OSAL_FIXED_OBJECT_STRUCT sLat = {};
    OSAL_FIXED_OBJECT_STRUCT sLon = {};
    ASSERT_TRUE(LOCATION_bBottomLeft(hBox, &sLat, &sLon));
    // This bound is tighter than one 16-bit step, so a new rectangle has to give its corner back
    // practically as it was passed in. After a move the bounds are wider.
    EXPECT_NEAR(dValue(&sLat), 40, 1e-6);
    EXPECT_NEAR(dValue(&sLon), -100, 1e-6);
    ASSERT_TRUE(LOCATION_bTopRight(hBox, &sLat, &sLon));
    EXPECT_NEAR(dValue(&sLat) - 40, 1.0, 0.01); // about one degree of latitude
    EXPECT_NEAR(dValue(&sLon), -100 + 50 * kDegreesPerMile / std::cos(40 * M_PI / 180), 1e-3);
    // The stored coordinates of a rectangle are its centre: half the height above the corner,
    // about 40.4993.
    EXPECT_NEAR(dValue(LOCATION_hLat(hBox)), 40 + 69 * kDegreesPerMile / 2, kTolerance);
    EXPECT_TRUE(bContains(hBox, 40.5, -99.6));
    EXPECT_FALSE(bContains(hBox, 41.1, -99.6));
    EXPECT_FALSE(bContains(hBox, 40.5, -100.1));
    OSAL_FIXED_OBJECT_STRUCT sInside = sFixed(40.2);
    OSAL_FIXED_OBJECT_STRUCT sInsideLon = sFixed(-99.9);
    EXPECT_TRUE(LOCATION_bInBoundingBox(hBox, &sInside, &sInsideLon));

    // Moving takes the point as the new south-west corner; the corners are then derived from the
    // new centre along great circles, so the west edge lies within a few thousandths of a degree
    // of the point (longitude degrees shrink between the corner's and the centre's latitude).
    ASSERT_TRUE(LOCATION_bMoveTo(hBox, 45 << 16, 16, -90 << 16, 16));
    EXPECT_NEAR(dValue(LOCATION_hLat(hBox)), 45 + 69 * kDegreesPerMile / 2, kTolerance);
    double dCentreLat = 0;
    double dCentreLon = 0;
    // The expected centre longitude is half the width, 25 miles, due east of the corner and
    // measured at the corner's latitude, which gives about -89.4883.
    vDestination(45, -90, 25, 90, &dCentreLat, &dCentreLon);
    EXPECT_NEAR(dValue(LOCATION_hLon(hBox)), dCentreLon, kTolerance);
    ASSERT_TRUE(LOCATION_bBottomLeft(hBox, &sLat, &sLon));
    EXPECT_NEAR(dValue(&sLat), 45, kTolerance);
    // 25 miles are 0.5117 degree of longitude at latitude 45 but 0.5162 at the centre's 45.4993.
    // The edge thus shifts by about 0.0045 degree, which is why the bound is not the usual
    // tolerance.
    EXPECT_NEAR(dValue(&sLon), -90, 0.01);

    // Height and width are both zero or both given; the north-east corner stays in the area.
    EXPECT_EQ(hRectangle(40, -100, 0, 5), nullptr);
    // The corner itself is valid, but 89.5 plus 0.9986 puts the northern edge at about 90.5,
    // beyond the pole.
    EXPECT_EQ(hRectangle(89.5, -100, 69, 50), nullptr);
    LOCATION_OBJECT hFlat = hRectangle(40, -100, 0, 0);
    ASSERT_NE(hFlat, nullptr);
    uint8_t un8Point = 0;
    EXPECT_EQ(LOCATION_eIsPoint(hFlat, &un8Point), 0u);
    EXPECT_EQ(un8Point, 1);
}

TEST_F(LocationTest, AreaInAreaPairings)
{
    // The circles lie on one meridian, so containment is plain addition of miles: 5 + 5 stays
    // within 20, while 18 + 5 makes 23 and sticks out although the centre of the small circle is
    // inside.
    LOCATION_OBJECT hBig = hCircle(40, -100, 20);
    LOCATION_OBJECT hSmallNear = hCircle(40 + 5 * kDegreesPerMile, -100, 5);
    LOCATION_OBJECT hSmallEdge = hCircle(40 + 18 * kDegreesPerMile, -100, 5);
    LOCATION_OBJECT hBox = hRectangle(39.9, -100.1, 10, 10);   // within 20 miles of the centre
    LOCATION_OBJECT hWideBox = hRectangle(39, -101, 200, 150); // holds all of the above
    const struct
    {
        LOCATION_OBJECT hOuter, hInner;
        bool bIn;
    } asCases[] = {{hBig, hSmallNear, true}, {hSmallNear, hBig, false}, {hBig, hSmallEdge, false},
                   {hBig, hBox, true},       {hSmallNear, hBox, false}, {hWideBox, hBox, true},
                   {hBox, hWideBox, false},  {hWideBox, hBig, true},    {hBox, hBig, false}};
    // Handles say nothing readable in a failure message, so the position in the table is printed
    // instead.
    int iCase = 0;
    for (const auto& sCase : asCases)
    {
        ASSERT_NE(sCase.hOuter, nullptr);
        ASSERT_NE(sCase.hInner, nullptr);
        EXPECT_EQ(LOCATION_bAreaInArea(sCase.hOuter, sCase.hInner, nullptr) == TRUE, sCase.bIn)
            << "case " << iCase;
        ++iCase;
    }
    // A tolerance is refused; a place without coordinates contains nothing.
    EXPECT_FALSE(LOCATION_bAreaInArea(hBig, hSmallNear, hMiles(1)));
    // The place has a radius but no position. It must fail as the outer and also as the inner
    // area.
    LOCATION_OBJECT hNoPlace = hKeep(LOCATION_hCreateForDevice(hMiles(10)));
    EXPECT_FALSE(LOCATION_bAreaInArea(hNoPlace, hSmallNear, nullptr));
    EXPECT_FALSE(LOCATION_bAreaInArea(hBig, hNoPlace, nullptr));
}

TEST_F(LocationTest, SegmentsAgainstTheBoxAndRaysAgainstSegments)
{
    LOCATION_OBJECT hBox = hRectangle(40, -100, 69, 50); // about 40..41, -100..-99.06
    LOCATION_OBJECT hPoint = hCircle(40, -100, -1);
    // Longitude comes before latitude here, matching the argument order of the segment and ray
    // calls but opposite to the creation helpers. In the diagonal row the line falls 1.333 degrees
    // per degree of longitude, so it meets the west edge at 41.5 - 1.333 = 40.167, inside the box,
    // although both ends are outside.
    const struct
    {
        LOCATION_OBJECT hArea;
        double dLon1, dLat1, dLon2, dLat2;
        bool bCrosses;
    } asCases[] = {
        {hBox, -99.5, 40.5, -99.4, 40.6, true},    // inside
        {hBox, -101, 40.5, -98, 40.5, true},       // straight through, west to east
        {hBox, -99.5, 39, -99.5, 42, true},        // vertical through
        {hBox, -101, 42, -98, 42, false},          // north of it
        {hBox, -101, 41.5, -99.5, 39.5, true},     // diagonal needing clipping
        {hBox, -101, 40.2, -100.5, 43, false},     // west of it
        {hBox, -100.5, 41.5, -99.5, 42.5, false},  // outside across two regions
        {hPoint, -100.001, 40, -99.999, 40, true}, // through the point's small box
        {hPoint, -100.001, 40.001, -99.999, 40.001, false},
    };
    int iCase = 0;
    for (const auto& sCase : asCases)
    {
        OSAL_FIXED_OBJECT_STRUCT asEnds[4] = {sFixed(sCase.dLon1), sFixed(sCase.dLat1), sFixed(sCase.dLon2),
                                              sFixed(sCase.dLat2)};
        EXPECT_EQ(LOCATION_bSegmentCrossesArea(&asEnds[0], &asEnds[1], &asEnds[2], &asEnds[3], sCase.hArea) ==
                      TRUE,
                  sCase.bCrosses)
            << "case " << iCase;
        ++iCase;
    }

    LOCATION_OBJECT hSpot = hCircle(40.5, -100, -1);
    // The ray runs east from the spot at its latitude of 40.5. A segment's lower end on that
    // latitude counts and its upper end does not, so two segments joined there are counted once.
    // The last two rows meet the latitude at longitude -99.5, which is a hit, and at -100, the
    // spot itself, which is not.
    const struct
    {
        double dLon1, dLat1, dLon2, dLat2;
        bool bCrosses;
    } asRays[] = {{-99, 40, -99, 41, true},    {-101, 40, -101, 41, false}, {-99, 41, -99, 40, true},
                  {-99, 40.6, -99, 41, false}, {-99, 40.5, -99, 41, true},  {-99, 40, -99, 40.5, false},
                  {-101, 40, -98, 41, true},   {-101, 40, -99, 41, false}};
    for (const auto& sRay : asRays)
    {
        OSAL_FIXED_OBJECT_STRUCT asEnds[4] = {sFixed(sRay.dLon1), sFixed(sRay.dLat1), sFixed(sRay.dLon2),
                                              sFixed(sRay.dLat2)};
        EXPECT_EQ(LOCATION_bRayCrossesSegment(&asEnds[0], &asEnds[1], &asEnds[2], &asEnds[3], hSpot) == TRUE,
                  sRay.bCrosses)
            << sRay.dLon1 << "," << sRay.dLat1 << " - " << sRay.dLon2 << "," << sRay.dLat2;
    }
}

TEST_F(LocationTest, CircleFileFormIsByteExactAndReadsBackEqual)
{
    LOCATION_OBJECT hCircle10 = hCircle(40, -100, 10);
    int32_t n32 = 0;
    const std::string sForm =
        sWritten([&](OSAL_FILE_OBJECT h) { return LOCATION_n32WriteToFile(hCircle10, h); }, &n32);
    // The helper appends byte by byte, so the zeros become part of the string and the comparison
    // covers all 29 bytes.
    const std::string sExpected = sBytes({0,    1, 0x0A, 0,    0,    0,    0, 1, 0, 0, 0, 0, 0, 0x28, 0,
                                          0x10, 0, 0,    0x9C, 0xFF, 0x10, 0, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(sForm, sExpected);
    // The writer answers with the number of bytes it wrote, which must match the length of the
    // form.
    EXPECT_EQ(n32, 29);
    LOCATION_OBJECT hBack = hKeep(tRead<LOCATION_OBJECT>(sForm, LOCATION_hReadFromFile));
    ASSERT_NE(hBack, nullptr);
    EXPECT_TRUE(LOCATION_bEqual(hBack, hCircle10));

    // Every prefix is short, and bad bytes are refused.
    for (size_t tLength = 0; tLength < sForm.size(); ++tLength)
    {
        EXPECT_EQ(tRead<LOCATION_OBJECT>(sForm.substr(0, tLength), LOCATION_hReadFromFile), nullptr)
            << tLength;
    }
    // Each round starts from a fresh copy of the valid form, so exactly one byte is wrong and the
    // refusal can be tied to its offset.
    for (const auto& [tAt, cByte] :
         std::initializer_list<std::pair<size_t, char>>{{0, 2}, {1, 2}, {15, 31}, {28, 2}})
    {
        std::string sBad = sForm;
        sBad[tAt] = cByte;
        EXPECT_EQ(tRead<LOCATION_OBJECT>(sBad, LOCATION_hReadFromFile), nullptr) << tAt;
    }
}

TEST_F(LocationTest, TextsLocIdAndRectangleSurviveTheFileForm)
{
    LOCATION_OBJECT hBox = hRectangle(40, -100, 69, 50);
    // Texts left null here are simply not given; the street name, for one, must still read as null
    // after the round trip.
    LOCATION_TEXTS_STRUCT sTexts = {};
    sTexts.hDescription = STRING_hCreate("Depot", 0);
    sTexts.hCity = STRING_hCreate("Springfield", 0);
    ASSERT_TRUE(LOCATION_bSetTexts(hBox, &sTexts, LOCATION_TEXTS_CHANGED, 1));
    LOCID_OBJECT hId = TRAFFIC_LOCID_hCreate(300, 12, 5);
    // With 0 as the last argument the location owns the id from here on, so this test does not
    // destroy it. With 1, as in the equality test, the caller keeps its id and destroys it.
    ASSERT_TRUE(LOCATION_bSetLocID(hBox, hId, 0)); // taken over
    const std::string sForm = sWritten([&](OSAL_FILE_OBJECT h) { return LOCATION_n32WriteToFile(hBox, h); });
    // The first byte tells the shapes apart: a rectangle starts with 1, where the circle's form
    // starts with 0.
    EXPECT_EQ(sForm[0], 1);
    LOCATION_OBJECT hBack = hKeep(tRead<LOCATION_OBJECT>(sForm, LOCATION_hReadFromFile));
    ASSERT_NE(hBack, nullptr);
    EXPECT_TRUE(LOCATION_bEqual(hBack, hBox));
    EXPECT_EQ(std::string(STRING_pacCStr(LOCATION_hCity(hBack))), "Springfield");
    EXPECT_EQ(LOCATION_hStreetName(hBack), nullptr);
    EXPECT_EQ(TRAFFIC_LOCID_un8Market(LOCATION_hLocID(hBack)), 12);

    // Mode 0 changes only differing given texts; mode 1 replaces all; other modes nothing.
    LOCATION_TEXTS_STRUCT sChange = {};
    sChange.hCity = STRING_hCreate("Shelbyville", 0);
    // An unknown mode still answers TRUE, so the return value does not tell whether a text was
    // changed.
    EXPECT_TRUE(LOCATION_bSetTexts(hBack, &sChange, 7, 1));
    EXPECT_EQ(std::string(STRING_pacCStr(LOCATION_hCity(hBack))), "Springfield");
    EXPECT_TRUE(LOCATION_bSetTexts(hBack, &sChange, LOCATION_TEXTS_CHANGED, 1));
    EXPECT_EQ(std::string(STRING_pacCStr(LOCATION_hCity(hBack))), "Shelbyville");
    EXPECT_NE(LOCATION_hDescription(hBack), nullptr);
    // The change carries only a city. The previous call left the description alone because it was
    // not given; replacing all texts clears it for the same reason.
    EXPECT_TRUE(LOCATION_bSetTexts(hBack, &sChange, LOCATION_TEXTS_ALL, 1));
    EXPECT_EQ(LOCATION_hDescription(hBack), nullptr);
    EXPECT_FALSE(LOCATION_bSetTexts(hBack, nullptr, LOCATION_TEXTS_ALL, 1));

    // The duplicate is independent and equal.
    LOCATION_OBJECT hCopy = hKeep(LOCATION_hDuplicate(hBox));
    ASSERT_NE(hCopy, nullptr);
    EXPECT_TRUE(LOCATION_bEqual(hCopy, hBox));
    // Different handles show that the copy has its own city and id objects, so destroying one
    // location leaves the other's intact.
    EXPECT_NE(LOCATION_hCity(hCopy), LOCATION_hCity(hBox));
    EXPECT_NE(LOCATION_hLocID(hCopy), LOCATION_hLocID(hBox));

    const std::string sPrint = sPrinted([&](OSAL_FILE_OBJECT h) { return LOCATION_n32Print(hBox, h); });
    for (const char* pacPart :
         {"\tRectangle\n", "\tLat = \n\t{\n\t", "\tWidth = \n\t{\n\t", "\tHeight = \n\t{\n\t",
          "\tDescription=\n", "\tCity =\n", "\tPhone Number =\n\n", "\tLOCID = \n\t{\n\tTRAFFIC_LOCID"})
    {
        EXPECT_NE(sPrint.find(pacPart), std::string::npos) << pacPart << " in\n" << sPrint;
    }
    STRING_vDestroy(sTexts.hDescription);
    STRING_vDestroy(sTexts.hCity);
    STRING_vDestroy(sChange.hCity);
}

TEST_F(LocationTest, EqualitySetRadiusAndCoordinates)
{
    LOCATION_OBJECT hA = hCircle(40, -100, 10);
    LOCATION_OBJECT hB = hCircle(40, -100, 10);
    EXPECT_TRUE(LOCATION_bEqual(hA, hB));
    ASSERT_TRUE(LOCATION_bSetRadius(hB, hMiles(11), 1));
    EXPECT_FALSE(LOCATION_bEqual(hA, hB));
    // Taking the radius away turns the circle into a point.
    ASSERT_TRUE(LOCATION_bSetRadius(hB, nullptr, 1));
    uint8_t un8Point = 0;
    EXPECT_EQ(LOCATION_eIsPoint(hB, &un8Point), 0u);
    EXPECT_EQ(un8Point, 1);
    // A rectangle has height and width instead of a radius and refuses one.
    EXPECT_FALSE(LOCATION_bSetRadius(hRectangle(40, -100, 5, 5), hMiles(1), 1));
    OSAL_FIXED_OBJECT_STRUCT sLat = sFixed(41);
    OSAL_FIXED_OBJECT_STRUCT sLon = sFixed(-101);
    ASSERT_TRUE(LOCATION_bSetCoordinates(hA, &sLat, &sLon));
    EXPECT_NEAR(dValue(LOCATION_hLat(hA)), 41, 1e-9);
    EXPECT_FALSE(LOCATION_bSetCoordinates(hA, &sLat, nullptr));
    EXPECT_TRUE(bContains(hA, 41, -101)); // caches forgotten
    // The old centre is a full degree of latitude, about 69 miles, south of the new one, far
    // beyond the 10-mile radius that the move keeps.
    EXPECT_FALSE(bContains(hA, 40, -100));
    LOCATION_OBJECT hC = hCircle(40, -100, 10);
    LOCID_OBJECT hId = LOCID_hCreate(4);
    ASSERT_TRUE(LOCATION_bSetLocID(hC, hId, 1));
    // Position and radius agree, so the id alone makes the two unequal.
    EXPECT_FALSE(LOCATION_bEqual(hC, hCircle(40, -100, 10)));
    LOCID_vDestroy(hId);
}

TEST_F(LocationTest, StateAbbreviationsAndIndexes)
{
    // Letter case does not matter. Unknown, empty and spelled-out names all give 97, one past the
    // last valid index.
    const struct
    {
        const char* pacText;
        uint8_t un8Index;
    } asCases[] = {{"zac", 96}, {"ZAC", 96}, {"XX", 97}, {"al", 1},   {"Wy", 50}, {"DC", 51},
                   {"pr", 52},  {"NL", 57},  {"qc", 61}, {"MEX", 79}, {"", 97},   {"ALABAMA", 97}};
    for (const auto& sCase : asCases)
    {
        STRING_OBJECT hText = STRING_hCreate(sCase.pacText, 0);
        EXPECT_EQ(LOCATION_un8StateIndex(hText), sCase.un8Index) << sCase.pacText;
        STRING_vDestroy(hText);
    }
    // A missing string gives 0 and not the 97 of an unknown text. Neither value has an
    // abbreviation, so both can be passed on and yield null.
    EXPECT_EQ(LOCATION_un8StateIndex(nullptr), 0);
    EXPECT_EQ(LOCATION_hStateAbbreviation(0), nullptr);
    EXPECT_EQ(LOCATION_hStateAbbreviation(97), nullptr);
    EXPECT_EQ(std::string(STRING_pacCStr(LOCATION_hStateAbbreviation(96))), "ZAC");
    EXPECT_EQ(std::string(STRING_pacCStr(LOCATION_hStateAbbreviation(33))), "NC");
    EXPECT_EQ(LOCATION_hStateAbbreviation(33), LOCATION_hStateAbbreviation(33)); // constant, not copied
}

TEST_F(LocationTest, ResultListTargetOperations)
{
    DT_TYPE_OPERATIONS_STRUCT sOps = {};
    LOCATION_vFillTargetOperations(&sOps);
    // The DT calls below reach the location code through this registration, which is kept per
    // target type outside any object. It is removed at the end, after the last target has been
    // destroyed.
    DT_vSetTypeOperations(DSRL_TARGET_TYPE_LOCATION, &sOps);
    LOCATION_OBJECT hA = LOCATION_hCreate(nullptr, nullptr, nullptr);
    EXPECT_EQ(hA, nullptr);
    OSAL_FIXED_OBJECT_STRUCT sLat = sFixed(40);
    OSAL_FIXED_OBJECT_STRUCT sLon = sFixed(-100);
    // This location is not put in the fixture's list, because the generic destroy at the end of
    // the test releases it.
    hA = LOCATION_hCreate(&sLat, &sLon, hMiles(3));
    ASSERT_NE(hA, nullptr);
    EXPECT_EQ(DT_eType(hA), DSRL_TARGET_TYPE_LOCATION);
    EXPECT_EQ(DT_hLocation(hA), hA);
    DSRL_TARGET_OBJECT hCopy = DT_hDuplicate(nullptr, hA);
    ASSERT_NE(hCopy, nullptr);
    EXPECT_TRUE(DT_bEqual(hCopy, hA));
    DT_vDestroy(hCopy);
    // A destroyed handle must be recognised as dead, both by the generic check and by the location
    // calls, which answer as they do for null.
    EXPECT_FALSE(DT_bIsValid(hCopy));
    EXPECT_EQ(LOCATION_eAreaType(static_cast<LOCATION_OBJECT>(hCopy)), LOCATION_AREA_TYPE_INVALID);

    // Saving to a tag finds or adds the child "Location" of the id; restoring gives a point.
    TAG_OBJECT hRoot = TAG_hCreate(KRA_INVALID_OBJECT, "Root", nullptr, nullptr);
    // The tag part runs only when a root tag could be made; otherwise it is skipped without
    // failing the test.
    if (hRoot != nullptr)
    {
        LOCID_OBJECT hId = LOCID_hCreate(77);
        ASSERT_TRUE(LOCATION_bSetLocID(hA, hId, 0));
        TAG_OBJECT hSaved = LOCATION_hSaveToTag(hRoot, hA);
        ASSERT_NE(hSaved, nullptr);
        // Saving again must find the child by its id and return the same tag, not add a second
        // one.
        EXPECT_EQ(LOCATION_hSaveToTag(hRoot, hA), hSaved);
        LOCATION_OBJECT hRestored = hKeep(LOCATION_hRestoreFromTag(hSaved));
        ASSERT_NE(hRestored, nullptr);
        EXPECT_EQ(LOCID_tId(LOCATION_hLocID(hRestored)), 77u);
        // The root is not a saved location, so there is nothing to restore from it.
        EXPECT_EQ(LOCATION_hRestoreFromTag(hRoot), nullptr);
        TAG_vDestroy(hRoot);
    }
    DT_vDestroy(hA);
    DT_vSetTypeOperations(DSRL_TARGET_TYPE_LOCATION, nullptr);
}

} // namespace
