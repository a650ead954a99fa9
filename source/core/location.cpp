// Locations.
#include "core/location.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "core/kra_object.h"

// The two area kinds; the type is the first word.
struct LOCATION_AREA_STRUCT
{
    LOCATION_AREA_TYPE_ENUM eType;               // circle or rectangle
    // Also sets the destroyed handles to null, because vReleaseParts destroys both extents again
    // for locations that have no area kind yet.
    void (*vRelease)(LOCATION_OBJECT hLocation); // destroys the extents
    BOOLEAN(*bContains)
    (LOCATION_OBJECT hLocation, const OSAL_FIXED_OBJECT_STRUCT& sLat,
     const OSAL_FIXED_OBJECT_STRUCT& sLon);                                  // the point lies in the area
    // The outcome is -1 when the other area lies strictly inside, 0 when it touches the edge from
    // within and 1 when it sticks out. LOCATION_bAreaInArea accepts what is below 1, so the
    // failure value 2 reads as "not inside".
    int16_t (*n16InArea)(LOCATION_OBJECT hLocation, LOCATION_OBJECT hOther); // outcome d; 2 on failure
    BOOLEAN (*bEqualExtents)(LOCATION_OBJECT hA, LOCATION_OBJECT hB);        // the extents are equal
    // What the point means depends on the kind: a circle takes it as its new centre, a rectangle
    // as its new south-west corner.
    BOOLEAN(*bMove)
    (LOCATION_OBJECT hLocation, const OSAL_FIXED_OBJECT_STRUCT& sLat,
     const OSAL_FIXED_OBJECT_STRUCT& sLon);         // moves the area
    BOOLEAN (*bCorners)(LOCATION_OBJECT hLocation); // fills the corner cache
};

namespace
{

using FIXED = OSAL_FIXED_OBJECT_STRUCT;

constexpr char LOCATION_OBJECT_NAME[] = "Location";

// Bounds of the service area (degrees, inclusive).
constexpr FIXED LAT_MIN = {0, 0};
constexpr FIXED LAT_MAX = {90, 0};
constexpr FIXED LON_MIN = {-178, 0};
constexpr FIXED LON_MAX = {-30, 0};

// Half the side of the box around a point location for the segment test: 0.0003 degrees.
constexpr FIXED POINT_BOX_HALF = {322123, 30};

// Bearings (degrees).
constexpr FIXED BEARING_0 = {0, 0};
// Bearings run clockwise from north. The two diagonals, 45 and 225, give the corners of a circle's
// box; 0, 90, 180 and 270 give the edges of rectangles and the outermost points of a circle.
constexpr FIXED BEARING_45 = {45, 0};
constexpr FIXED BEARING_90 = {90, 0};
constexpr FIXED BEARING_180 = {180, 0};
constexpr FIXED BEARING_225 = {225, 0};
constexpr FIXED BEARING_270 = {270, 0};

constexpr FIXED FIXED_TWO = {2, 0};

// The area-in-area outcome of a failed computation: never below 1.
constexpr int16_t IN_AREA_FAILED = 2;

// Longest text read from the file form, NUL included.
constexpr size_t LOCATION_TEXT_READ_LIMIT = 4096;

// Fixed-point steps that remember any failure; the first failed step makes every later one a no-op.
struct Calc
{
    // Once false it stays false for the life of the object, so each independent calculation starts
    // with a Calc of its own.
    bool bOk = true;

    // A step skipped after a failure returns zero, which looks like an ordinary number. Callers
    // therefore test bOk before they store or hand out a result, and can leave the steps in
    // between unchecked.
    FIXED fStep(OSAL_RETURN_CODE_ENUM (*pfnOp)(OSAL_FIXED_OBJECT, OSAL_FIXED_OBJECT, OSAL_FIXED_OBJECT),
                FIXED sA, FIXED sB)
    {
        FIXED sResult = {};
        if (bOk && pfnOp(&sA, &sB, &sResult) != OSAL_SUCCESS)
        {
            bOk = false;
        }
        return sResult;
    }
    FIXED fStep1(OSAL_RETURN_CODE_ENUM (*pfnOp)(OSAL_FIXED_OBJECT, OSAL_FIXED_OBJECT), FIXED sA)
    {
        FIXED sResult = {};
        if (bOk && pfnOp(&sA, &sResult) != OSAL_SUCCESS)
        {
            bOk = false;
        }
        return sResult;
    }
    FIXED add(FIXED a, FIXED b) { return fStep(OSAL_eFixedAdd, a, b); }
    FIXED sub(FIXED a, FIXED b) { return fStep(OSAL_eFixedSubtract, a, b); }
    FIXED mul(FIXED a, FIXED b) { return fStep(OSAL_eFixedMultiply, a, b); }
    FIXED div(FIXED a, FIXED b) { return fStep(OSAL_eFixedDivide, a, b); }
    FIXED atan2(FIXED y, FIXED x) { return fStep(OSAL_eFixedArcTan2, y, x); }
    FIXED sqrt(FIXED a) { return fStep1(OSAL_eFixedSqrt, a); }
    FIXED sin(FIXED a) { return fStep1(OSAL_eFixedSin, a); }
    FIXED cos(FIXED a) { return fStep1(OSAL_eFixedCos, a); }
    FIXED asin(FIXED a) { return fStep1(OSAL_eFixedArcSin, a); }
    FIXED rad(FIXED a) { return fStep1(OSAL_eFixedDegreesToRadians, a); }
    FIXED deg(FIXED a) { return fStep1(OSAL_eFixedRadiansToDegrees, a); }
    // -1, 0, 1; a failed compare fails the computation.
    int16_t cmp(FIXED a, FIXED b)
    {
        // Unlike the arithmetic steps, this runs even after an earlier failure, so its answer
        // counts only while bOk is still true. Callers read bOk after their last compare.
        const int16_t n16 = OSAL_n16FixedCompare(&a, &b);
        if (n16 < -1)
        {
            bOk = false;
            return 0;
        }
        return n16;
    }
};

// Works on copies of its own, so constants such as LAT_MAX, cached members and caller values can
// all be passed the same way.
int16_t n16Compare(FIXED sA, FIXED sB)
{
    return OSAL_n16FixedCompare(&sA, &sB);
}

// Tests one point against the service area as a plain box in degrees, without wrapping of
// longitudes. Latitude 40 with longitude -75 passes; latitude 40 with longitude 10 fails because
// 10 is above -30.
bool bWithinBounds(const FIXED& sLat, const FIXED& sLon)
{
    return n16Compare(sLat, LAT_MIN) >= 0 && n16Compare(sLat, LAT_MAX) <= 0 &&
           n16Compare(sLon, LON_MIN) >= 0 && n16Compare(sLon, LON_MAX) <= 0;
}

// The corners, the radians and the sine and cosine are all derived from the centre, so this must
// follow every change of sLat or sLon. A change of the radius alone touches just the corners,
// which is why LOCATION_bSetRadius clears that one flag itself.
void vForgetCaches(LOCATION_OBJECT ps)
{
    ps->un8CornersValid = 0;
    ps->un8RadiansValid = 0;
    ps->un8SineValid = 0;
}

// The handles point at the location's own storage, and a null handle means that there is no
// coordinate. Setting them here therefore also gives a centre to a location that had none. Extents
// and the point flag are left alone.
void vSetCentre(LOCATION_OBJECT ps, const FIXED& sLat, const FIXED& sLon)
{
    ps->sLat = sLat;
    ps->sLon = sLon;
    ps->hLat = &ps->sLat;
    ps->hLon = &ps->sLon;
    vForgetCaches(ps);
}

// A circle has no centre when it was made for a LOCID without coordinates or for the device. Most
// of the geometry needs this test first, since sLat and sLon hold zeros in that case and not a
// position.
bool bHasCentre(LOCATION_OBJECT ps)
{
    return ps->hLat != nullptr && ps->hLon != nullptr;
}

// The cached centre in radians.
bool bRadians(LOCATION_OBJECT ps)
{
    if (ps->un8RadiansValid != 0)
    {
        return true;
    }
    // Without a centre there is nothing to convert. This is where bAngleTo and bDestination, which
    // both build on this cache, get their refusal of a location without coordinates.
    if (!bHasCentre(ps))
    {
        return false;
    }
    Calc c;
    const FIXED sLat = c.rad(ps->sLat);
    const FIXED sLon = c.rad(ps->sLon);
    // The cache and its flag are written only after both conversions worked, so a failure leaves
    // the cache marked empty and a later call tries again.
    if (!c.bOk)
    {
        return false;
    }
    ps->sRadLat = sLat;
    ps->sRadLon = sLon;
    ps->un8RadiansValid = 1;
    return true;
}

// The cached sine and cosine of the latitude.
bool bSine(LOCATION_OBJECT ps)
{
    if (ps->un8SineValid != 0)
    {
        return true;
    }
    // The sine and cosine are taken from the cached radians, so the two caches are filled in this
    // order; vForgetCaches drops both together.
    if (!bRadians(ps))
    {
        return false;
    }
    Calc c;
    const FIXED sSin = c.sin(ps->sRadLat);
    const FIXED sCos = c.cos(ps->sRadLat);
    if (!c.bOk)
    {
        return false;
    }
    ps->sSinLat = sSin;
    ps->sCosLat = sCos;
    ps->un8SineValid = 1;
    return true;
}

// Equirectangular angular distance (radians) from the location's centre to the point.
bool bAngleTo(LOCATION_OBJECT ps, const FIXED& sLat, const FIXED& sLon, FIXED* psAngle)
{
    if (!bRadians(ps))
    {
        return false;
    }
    Calc c;
    const FIXED sLat2 = c.rad(sLat);
    const FIXED sLon2 = c.rad(sLon);
    const FIXED sDLat = c.sub(ps->sRadLat, sLat2);
    const FIXED sDLon = c.sub(sLon2, ps->sRadLon);
    // Meridians draw closer towards the pole, so the longitude difference is scaled by the cosine
    // of the mean latitude. From 40, -75 to 41, -75 the angle is one degree, 0.01745 radians; to
    // 40, -74 it is about 0.01745 * 0.766 = 0.01337. This suits the moderate distances of a
    // service area and saves the full great-circle formula.
    const FIXED sMean = c.div(c.add(ps->sRadLat, sLat2), FIXED_TWO);
    const FIXED sX = c.mul(sDLon, c.cos(sMean));
    const FIXED sResult = c.sqrt(c.add(c.mul(sX, sX), c.mul(sDLat, sDLat)));
    // The output is written after this test, so the caller's angle is untouched when a step
    // failed.
    if (!c.bOk)
    {
        return false;
    }
    *psAngle = sResult;
    return true;
}

// Great-circle destination from the centre at the angle (radians) and bearing (degrees).
bool bDestination(LOCATION_OBJECT ps, const FIXED& sAngle, const FIXED& sBearing, FIXED* psLat, FIXED* psLon)
{
    // Starts from the cached latitude terms of the centre, so repeated calls for the corners of
    // one location work out just the terms of the angle and the bearing.
    if (!bSine(ps))
    {
        return false;
    }
    Calc c;
    const FIXED sTheta = c.rad(sBearing);
    const FIXED sSinD = c.sin(sAngle);
    const FIXED sCosD = c.cos(sAngle);
    // For bearing 0 this is sin(latitude + angle): latitude 40 and an angle of one degree give 41.
    // For bearing 90 the latitude drops a little, from 40 to about 39.993, because a great circle
    // does not follow the parallel. That is why callers looking for an east or west edge use just
    // the longitude.
    const FIXED sSinPhi2 = c.add(c.mul(ps->sSinLat, sCosD), c.mul(c.mul(ps->sCosLat, sSinD), c.cos(sTheta)));
    const FIXED sPhi2 = c.asin(sSinPhi2);
    const FIXED sY = c.mul(c.mul(c.sin(sTheta), sSinD), ps->sCosLat);
    // Needs the new latitude, so the arc sine above has to come first. The arc tangent of both
    // parts then gives the change in longitude with its sign, positive towards the east.
    const FIXED sX = c.sub(sCosD, c.mul(ps->sSinLat, c.sin(sPhi2)));
    const FIXED sLambda2 = c.add(ps->sRadLon, c.atan2(sY, sX));
    const FIXED sLat = c.deg(sPhi2);
    // The longitude is not wrapped back into a fixed range; callers that need a point of the
    // service area test it with bWithinBounds.
    const FIXED sLon = c.deg(sLambda2);
    if (!c.bOk)
    {
        return false;
    }
    *psLat = sLat;
    *psLon = sLon;
    return true;
}

// A length as an angle (radians); an angular distance is its own angle.
bool bAngleOf(DISTANCE_OBJECT hDistance, FIXED* psAngle)
{
    if (DISTANCE_bValid(hDistance) != TRUE)
    {
        return false;
    }
    // An angular distance, such as the result of LOCATION_hDistance, already holds radians and
    // must not be converted a second time.
    if (hDistance->un8Angular != 0)
    {
        *psAngle = hDistance->sValue;
        return true;
    }
    return DISTANCE_bToAngle(hDistance, psAngle) == TRUE;
}

// A raw value of 0 means zero in whatever unit and with whatever number of fractional bits. An
// invalid distance is not reported as zero, so it goes on to bAngleOf and fails there.
bool bIsZero(DISTANCE_OBJECT hDistance)
{
    return DISTANCE_bValid(hDistance) == TRUE && hDistance->sValue.FixedValue == 0;
}

// Two missing extents are equal through the first test, a missing and a present one are not. The
// null tests keep the compare to pairs of real distances.
bool bEqualDistances(DISTANCE_OBJECT hA, DISTANCE_OBJECT hB)
{
    return hA == hB || (hA != nullptr && hB != nullptr && DISTANCE_n16Compare(hA, hB) == 0);
}

// A copy or the object itself as the copy flag says; null input gives null.
DISTANCE_OBJECT hTakeDistance(DISTANCE_OBJECT hDistance, uint8_t un8Copy)
{
    // Null comes back both for a null input and for a failed copy, so a caller that must tell them
    // apart compares the result with what it passed in.
    if (hDistance == nullptr)
    {
        return nullptr;
    }
    return un8Copy != 0 ? DISTANCE_hDuplicate(hDistance) : hDistance;
}

// With a copy flag of 0 the handle itself is returned and from then on belongs to the location,
// which destroys it in vReleaseParts. With another flag the caller keeps its own text.
STRING_OBJECT hTakeText(STRING_OBJECT hText, uint8_t un8Copy)
{
    if (hText == nullptr)
    {
        return nullptr;
    }
    return un8Copy != 0 ? STRING_hDuplicate(hText) : hText;
}

LOCID_OBJECT hTakeLocId(LOCID_OBJECT hLocId, uint8_t un8Copy)
{
    if (hLocId == nullptr)
    {
        return nullptr;
    }
    return un8Copy != 0 ? LOCID_hDuplicate(hLocId) : hLocId;
}

// Reads the struct of seven handles as an array that starts at hDescription; the size check stops
// the build if a member is added or padding appears. The member order is thereby the text index
// used everywhere: 0 is the description, 6 the phone number.
STRING_OBJECT const* pahTexts(const LOCATION_TEXTS_STRUCT* psTexts)
{
    static_assert(sizeof(LOCATION_TEXTS_STRUCT) == LOCATION_TEXT_COUNT * sizeof(STRING_OBJECT),
                  "seven texts");
    return &psTexts->hDescription;
}

// Half of the extent's angle; zero for a missing or zero extent.
bool bHalfAngle(DISTANCE_OBJECT hExtent, FIXED* psHalf, bool* pbZero)
{
    *pbZero = hExtent == nullptr || bIsZero(hExtent);
    // For a zero extent the half angle is not written, so callers look at the flag before they use
    // it.
    if (*pbZero)
    {
        return true;
    }
    // Half the angle is what separates the centre from an edge: an extent of two degrees puts its
    // edges one degree to either side.
    FIXED sAngle = {};
    if (!bAngleOf(hExtent, &sAngle))
    {
        return false;
    }
    Calc c;
    *psHalf = c.div(sAngle, FIXED_TWO);
    return c.bOk;
}

// ---------------------------------------------------------------------------------------------
// Corners
// ---------------------------------------------------------------------------------------------

bool bCorners(LOCATION_OBJECT ps)
{
    // Entry point for everything that reads the four cached corner values; the area kinds do the
    // computing behind it. Code that reads sSouthWestLat and the others without this call may see
    // the values of an earlier position.
    if (ps->un8CornersValid != 0)
    {
        return true;
    }
    if (!bHasCentre(ps) || ps->psArea->bCorners(ps) != TRUE)
    {
        return false;
    }
    // Set after the kind's function reported success, so corners left from a failed attempt are
    // computed again at the next call.
    ps->un8CornersValid = 1;
    return true;
}

BOOLEAN bCircleCorners(LOCATION_OBJECT ps)
{
    FIXED sAngle = {};
    // A point has no size, so both corners fall on the centre and no trigonometry is needed. The
    // zero test also covers a radius that was set to zero later, when the point flag may still be
    // 0.
    if (ps->un8Point != 0 || bIsZero(ps->hExtent1))
    {
        ps->sSouthWestLat = ps->sNorthEastLat = ps->sLat;
        ps->sSouthWestLon = ps->sNorthEastLon = ps->sLon;
        return TRUE;
    }
    FIXED sSwLat = {};
    FIXED sSwLon = {};
    FIXED sNeLat = {};
    FIXED sNeLon = {};
    // The full radius is travelled along both diagonals, so the corners lie on the circle and the
    // box is the square drawn inside it. A radius of 10 miles puts the edges about 7.07 miles from
    // the centre. For the outermost points of a circle see n16RectangleInArea, which goes along
    // the four main bearings.
    if (!bAngleOf(ps->hExtent1, &sAngle) || !bDestination(ps, sAngle, BEARING_225, &sSwLat, &sSwLon) ||
        !bDestination(ps, sAngle, BEARING_45, &sNeLat, &sNeLon))
    {
        return FALSE;
    }
    // The results are copied from locals once both corners are known, so a failure of the second
    // one does not leave a mixed pair.
    ps->sSouthWestLat = sSwLat;
    ps->sSouthWestLon = sSwLon;
    ps->sNorthEastLat = sNeLat;
    ps->sNorthEastLon = sNeLon;
    return TRUE;
}

// hExtent1 is the height and hExtent2 the width. Each is halved and walked from the centre in its
// two directions; the latitudes come from the north and south walks, the longitudes from the east
// and west ones.
BOOLEAN bRectangleCorners(LOCATION_OBJECT ps)
{
    FIXED sHalfHeight = {};
    FIXED sHalfWidth = {};
    bool bNoHeight = false;
    bool bNoWidth = false;
    if (!bHalfAngle(ps->hExtent1, &sHalfHeight, &bNoHeight) ||
        !bHalfAngle(ps->hExtent2, &sHalfWidth, &bNoWidth))
    {
        return FALSE;
    }
    // All four values start at the centre, so an extent that is zero or missing leaves its two
    // edges there and its walks are skipped.
    FIXED sSwLat = ps->sLat;
    FIXED sSwLon = ps->sLon;
    FIXED sNeLat = ps->sLat;
    FIXED sNeLon = ps->sLon;
    FIXED sIgnored = {};
    if (!bNoHeight && (!bDestination(ps, sHalfHeight, BEARING_180, &sSwLat, &sIgnored) ||
                       !bDestination(ps, sHalfHeight, BEARING_0, &sNeLat, &sIgnored)))
    {
        return FALSE;
    }
    // The latitudes of the sideways walks are thrown away, because a great circle to the east or
    // west drifts off the starting parallel and would shift the north and south edges.
    if (!bNoWidth && (!bDestination(ps, sHalfWidth, BEARING_270, &sIgnored, &sSwLon) ||
                      !bDestination(ps, sHalfWidth, BEARING_90, &sIgnored, &sNeLon)))
    {
        return FALSE;
    }
    ps->sSouthWestLat = sSwLat;
    ps->sSouthWestLon = sSwLon;
    ps->sNorthEastLat = sNeLat;
    ps->sNorthEastLon = sNeLon;
    return TRUE;
}

// ---------------------------------------------------------------------------------------------
// Circle
// ---------------------------------------------------------------------------------------------

void vCircleRelease(LOCATION_OBJECT ps)
{
    // Just the radius belongs to the circle kind; the clearing that follows lets vReleaseParts
    // pass over the same field again.
    DISTANCE_vDestroy(ps->hExtent1);
    ps->hExtent1 = nullptr;
}

// Compares without any trigonometry, so the centre itself is recognised exactly and rounding of
// the angle functions plays no part.
bool bPointEqualsCentre(LOCATION_OBJECT ps, const FIXED& sLat, const FIXED& sLon)
{
    return bHasCentre(ps) && n16Compare(ps->sLat, sLat) == 0 && n16Compare(ps->sLon, sLon) == 0;
}

BOOLEAN bCircleContains(LOCATION_OBJECT ps, const FIXED& sLat, const FIXED& sLon)
{
    // Answered before the point test, so a point location contains exactly its own coordinates and
    // nothing else.
    if (bPointEqualsCentre(ps, sLat, sLon))
    {
        return TRUE;
    }
    FIXED sAngle = {};
    if (ps->un8Point != 0 || !bAngleTo(ps, sLat, sLon, &sAngle))
    {
        return FALSE;
    }
    // Compares the radius with the angle to the point, so a result of 0 means the point lies on
    // the edge, which counts as inside.
    const int16_t n16 = DISTANCE_n16CompareAngle(ps->hExtent1, &sAngle);
    return n16 >= 0 ? TRUE : FALSE;
}

// The length of an extent in miles.
bool bMiles(DISTANCE_OBJECT hDistance, FIXED* psMiles)
{
    return DISTANCE_bValueInUnit(hDistance, DISTANCE_UNIT_TYPE_MILES, psMiles) == TRUE;
}

// The miles from the centre to a point.
bool bMilesTo(LOCATION_OBJECT ps, const FIXED& sLat, const FIXED& sLon, FIXED* psMiles)
{
    FIXED sAngle = {};
    if (!bAngleTo(ps, sLat, sLon, &sAngle))
    {
        return false;
    }
    // An angle in radians times the earth's radius is the length of the arc, here in the same unit
    // that bMiles uses for the extents.
    Calc c;
    *psMiles = c.mul(sAngle, DISTANCE_EARTH_RADIUS_MILES);
    return c.bOk;
}

// Works in miles. This circle must have a radius that converts and the other area must have a
// centre; any step that cannot be computed gives IN_AREA_FAILED, which the caller reads as "not
// inside".
int16_t n16CircleInArea(LOCATION_OBJECT ps, LOCATION_OBJECT hOther)
{
    FIXED sRadius = {};
    if (!bMiles(ps->hExtent1, &sRadius) || !bHasCentre(hOther))
    {
        return IN_AREA_FAILED;
    }
    Calc c;
    if (hOther->psArea->eType == LOCATION_AREA_TYPE_CIRCLE)
    {
        FIXED sBetween = {};
        FIXED sOtherRadius = {};
        if (!bMilesTo(ps, hOther->sLat, hOther->sLon, &sBetween) || !bMiles(hOther->hExtent1, &sOtherRadius))
        {
            return IN_AREA_FAILED;
        }
        // The other circle fits if its far side is within this radius. With centres 3 miles apart
        // and an other radius of 2, a radius of 6 gives -1, a radius of 5 gives 0 because the
        // circles touch, and a radius of 4 gives 1.
        const int16_t n16 = c.cmp(c.add(sBetween, sOtherRadius), sRadius);
        return c.bOk ? n16 : IN_AREA_FAILED;
    }
    if (!bCorners(hOther))
    {
        return IN_AREA_FAILED;
    }
    // A rectangle lies in the circle when all four of its corners do, so no point of its edges has
    // to be tested.
    const FIXED asCorners[4][2] = {{hOther->sSouthWestLat, hOther->sSouthWestLon},
                                   {hOther->sSouthWestLat, hOther->sNorthEastLon},
                                   {hOther->sNorthEastLat, hOther->sSouthWestLon},
                                   {hOther->sNorthEastLat, hOther->sNorthEastLon}};
    // Starts at "strictly inside" and is raised by the worst corner: one corner on the edge makes
    // it 0, one corner outside makes it 1.
    int16_t n16Largest = -1;
    for (const auto& asCorner : asCorners)
    {
        FIXED sMiles = {};
        if (!bMilesTo(ps, asCorner[0], asCorner[1], &sMiles))
        {
            return IN_AREA_FAILED;
        }
        const int16_t n16 = c.cmp(sMiles, sRadius);
        n16Largest = n16 > n16Largest ? n16 : n16Largest;
    }
    return c.bOk ? n16Largest : IN_AREA_FAILED;
}

// Compares the size alone; LOCATION_bEqual has compared the centres and the LOCIDs before it gets
// here.
BOOLEAN bCircleEqualExtents(LOCATION_OBJECT hA, LOCATION_OBJECT hB)
{
    return bEqualDistances(hA->hExtent1, hB->hExtent1) ? TRUE : FALSE;
}

// The radius and the point flag stay as they are, so the circle keeps its size at the new centre.
// The position is not tested against the service area.
BOOLEAN bCircleMove(LOCATION_OBJECT ps, const FIXED& sLat, const FIXED& sLon)
{
    vSetCentre(ps, sLat, sLon);
    return TRUE;
}

// ---------------------------------------------------------------------------------------------
// Rectangle
// ---------------------------------------------------------------------------------------------

void vRectangleRelease(LOCATION_OBJECT ps)
{
    DISTANCE_vDestroy(ps->hExtent1);
    DISTANCE_vDestroy(ps->hExtent2);
    ps->hExtent1 = nullptr;
    ps->hExtent2 = nullptr;
}

// The edges count as inside. It needs no knowledge of the area kind: for a circle it tests the box
// from bCircleCorners, which is how LOCATION_bInBoundingBox uses it.
BOOLEAN bInCorners(LOCATION_OBJECT ps, const FIXED& sLat, const FIXED& sLon)
{
    if (!bCorners(ps))
    {
        return FALSE;
    }
    return n16Compare(ps->sSouthWestLat, sLat) <= 0 && n16Compare(sLat, ps->sNorthEastLat) <= 0 &&
                   n16Compare(ps->sSouthWestLon, sLon) <= 0 && n16Compare(sLon, ps->sNorthEastLon) <= 0
               ? TRUE
               : FALSE;
}

BOOLEAN bRectangleContains(LOCATION_OBJECT ps, const FIXED& sLat, const FIXED& sLon)
{
    // The centre is accepted first, so this answer does not depend on computing the corners.
    if (bPointEqualsCentre(ps, sLat, sLon))
    {
        return TRUE;
    }
    return bInCorners(ps, sLat, sLon);
}

// Finds the four outermost edges of the other area and compares them with this rectangle's
// corners. The edge values come from the cached corners for a rectangle and from four destinations
// for a circle.
int16_t n16RectangleInArea(LOCATION_OBJECT ps, LOCATION_OBJECT hOther)
{
    if (!bCorners(ps) || !bHasCentre(hOther))
    {
        return IN_AREA_FAILED;
    }
    FIXED sNorth = {};
    FIXED sSouth = {};
    FIXED sEast = {};
    FIXED sWest = {};
    if (hOther->psArea->eType == LOCATION_AREA_TYPE_RECTANGLE)
    {
        if (!bCorners(hOther))
        {
            return IN_AREA_FAILED;
        }
        sNorth = hOther->sNorthEastLat;
        sEast = hOther->sNorthEastLon;
        sSouth = hOther->sSouthWestLat;
        sWest = hOther->sSouthWestLon;
    }
    else
    {
        // The corner cache of a circle holds points on its diagonals, which are not its outermost
        // ones. The full radius is therefore walked north, south, east and west, and just the
        // coordinate that matters is kept from each walk.
        FIXED sAngle = {};
        FIXED sIgnored = {};
        if (!bAngleOf(hOther->hExtent1, &sAngle) ||
            !bDestination(hOther, sAngle, BEARING_0, &sNorth, &sIgnored) ||
            !bDestination(hOther, sAngle, BEARING_180, &sSouth, &sIgnored) ||
            !bDestination(hOther, sAngle, BEARING_90, &sIgnored, &sEast) ||
            !bDestination(hOther, sAngle, BEARING_270, &sIgnored, &sWest))
        {
            return IN_AREA_FAILED;
        }
    }
    Calc c;
    int16_t n16Largest = -1;
    // The operands are ordered so that 1 means the other area sticks out on that side; for south
    // and west this rectangle's edge comes first. A rectangle from 40 to 42 and -76 to -74 holding
    // one from 41 to 42 and -75.5 to -75 gives 0, -1, -1, -1. The largest is 0: inside, touching
    // the north edge.
    for (int16_t n16 : {c.cmp(sNorth, ps->sNorthEastLat), c.cmp(sEast, ps->sNorthEastLon),
                        c.cmp(ps->sSouthWestLat, sSouth), c.cmp(ps->sSouthWestLon, sWest)})
    {
        n16Largest = n16 > n16Largest ? n16 : n16Largest;
    }
    return c.bOk ? n16Largest : IN_AREA_FAILED;
}

// Height is compared with height and width with width, so a rectangle and the same one turned by
// 90 degrees are different.
BOOLEAN bRectangleEqualExtents(LOCATION_OBJECT hA, LOCATION_OBJECT hB)
{
    return bEqualDistances(hA->hExtent1, hB->hExtent1) && bEqualDistances(hA->hExtent2, hB->hExtent2) ? TRUE
                                                                                                      : FALSE;
}

// The centre of a rectangle whose south-west corner is the point.
BOOLEAN bRectangleMove(LOCATION_OBJECT ps, const FIXED& sLat, const FIXED& sLon)
{
    FIXED sHalfHeight = {};
    FIXED sHalfWidth = {};
    bool bNoHeight = false;
    bool bNoWidth = false;
    if (!bHalfAngle(ps->hExtent1, &sHalfHeight, &bNoHeight) ||
        !bHalfAngle(ps->hExtent2, &sHalfWidth, &bNoWidth))
    {
        return FALSE;
    }
    // bDestination measures from the location's own centre, so the new corner has to be put there
    // for a while. The old position, including whether there was one at all, is kept for the way
    // back.
    const FIXED sOldLat = ps->sLat;
    const FIXED sOldLon = ps->sLon;
    OSAL_FIXED_OBJECT hOldLat = ps->hLat;
    OSAL_FIXED_OBJECT hOldLon = ps->hLon;
    vSetCentre(ps, sLat, sLon);
    FIXED sCentreLat = sLat;
    FIXED sCentreLon = sLon;
    FIXED sIgnored = {};
    // The centre lies half the height north and half the width east of the corner. A zero extent
    // skips its walk and keeps the corner's coordinate, with which both results were started.
    const bool bOk = (bNoHeight || bDestination(ps, sHalfHeight, BEARING_0, &sCentreLat, &sIgnored)) &&
                     (bNoWidth || bDestination(ps, sHalfWidth, BEARING_90, &sIgnored, &sCentreLon));
    if (!bOk)
    {
        ps->sLat = sOldLat;
        ps->sLon = sOldLon;
        ps->hLat = hOldLat;
        ps->hLon = hOldLon;
        // The caches may have been filled for the corner point in the meantime, so they are
        // dropped and not taken as valid for the restored centre.
        vForgetCaches(ps);
        return FALSE;
    }
    // The second call matters for the caches too: the radians and the sine now stored belong to
    // the corner and must not be used for the centre.
    vSetCentre(ps, sCentreLat, sCentreLon);
    return TRUE;
}

// The entries must keep the member order of LOCATION_AREA_STRUCT. There is one table for each
// kind, which lets LOCATION_bEqual compare the psArea pointers to see whether two kinds match.
const LOCATION_AREA_STRUCT CIRCLE_AREA = {
    LOCATION_AREA_TYPE_CIRCLE, vCircleRelease, bCircleContains, n16CircleInArea,
    bCircleEqualExtents,       bCircleMove,    bCircleCorners};
const LOCATION_AREA_STRUCT RECTANGLE_AREA = {
    LOCATION_AREA_TYPE_RECTANGLE, vRectangleRelease, bRectangleContains, n16RectangleInArea,
    bRectangleEqualExtents,       bRectangleMove,    bRectangleCorners};

// ---------------------------------------------------------------------------------------------
// Creation
// ---------------------------------------------------------------------------------------------

LOCATION_OBJECT hAllocate(KRA_OBJECT hOwner)
{
    return static_cast<LOCATION_OBJECT>(
        DT_hCreate(LOCATION_OBJECT_NAME, DSRL_TARGET_TYPE_LOCATION, sizeof(LOCATION_STRUCT), hOwner, 0));
}

void vReleaseParts(LOCATION_OBJECT ps)
{
    // A creation that fails before its set-up has chosen a kind gets here without an area, so the
    // call through the table depends on this test.
    if (ps->psArea != nullptr)
    {
        ps->psArea->vRelease(ps);
    }
    // Repeats the destruction for the case without an area kind. After a kind's release its
    // extents are null, so no distance is destroyed twice.
    DISTANCE_vDestroy(ps->hExtent1);
    DISTANCE_vDestroy(ps->hExtent2);
    ps->hExtent1 = nullptr;
    ps->hExtent2 = nullptr;
    LOCID_vDestroy(ps->hLocId);
    ps->hLocId = nullptr;
    for (STRING_OBJECT& hText : ps->ahTexts)
    {
        STRING_vDestroy(hText);
        hText = nullptr;
    }
}

// The order matters: the handles of the parts are stored in the body, so the parts go first and
// the body last.
void vFree(LOCATION_OBJECT ps)
{
    vReleaseParts(ps);
    DT_vFree(ps);
}

// Circle set-up. The radius is already the location's (copied or taken over by the caller).
bool bCircleSetUp(LOCATION_OBJECT ps, int32_t n32Lat, uint8_t un8LatBits, int32_t n32Lon, uint8_t un8LonBits,
                  DISTANCE_OBJECT hRadius, bool bCheck)
{
    // The kind is set before the first exit, so vFree can release through it whichever step fails.
    ps->psArea = &CIRCLE_AREA;
    if (un8LatBits > OSAL_FIXED_MAX_FRACTIONAL_BITS || un8LonBits > OSAL_FIXED_MAX_FRACTIONAL_BITS)
    {
        // The radius is not stored in the location yet, so nobody else would destroy it on this
        // exit. From the assignment to hExtent1 on, the caller's vFree takes care of it.
        DISTANCE_vDestroy(hRadius);
        return false;
    }
    ps->sLat = {n32Lat, un8LatBits};
    ps->sLon = {n32Lon, un8LonBits};
    // A raw value of 0 stands for "no coordinate" and leaves the handle null.
    // LOCATION_hCreateForLocID and LOCATION_hCreateForDevice pass zeros for exactly this purpose.
    ps->hLat = n32Lat != 0 ? &ps->sLat : nullptr;
    ps->hLon = n32Lon != 0 ? &ps->sLon : nullptr;
    if (hRadius == nullptr)
    {
        // A missing radius is stored as a distance of zero miles, so every circle that is set up
        // has an hExtent1 and the code that reads it needs no special case.
        hRadius = DISTANCE_hCreate(0, DISTANCE_UNIT_TYPE_MILES);
        if (hRadius == nullptr)
        {
            return false;
        }
    }
    ps->hExtent1 = hRadius;
    FIXED sMiles = {};
    if (!bMiles(hRadius, &sMiles))
    {
        return false;
    }
    // Judged by the value in miles and not by whether a radius was passed, so a given radius of
    // zero makes a point as well.
    ps->un8Point = sMiles.FixedValue == 0 ? 1 : 0;
    // Without the check a circle may lack a centre or lie anywhere; this is for locations with a
    // LOCID and for the device location. The steps below need a centre.
    if (!bCheck)
    {
        return true;
    }
    if (!bHasCentre(ps) || !bWithinBounds(ps->sLat, ps->sLon))
    {
        return false;
    }
    if (ps->un8Point != 0)
    {
        return true;
    }
    FIXED sAngle = {};
    if (!bAngleOf(hRadius, &sAngle))
    {
        return false;
    }
    Calc c;
    // The top is found by adding degrees, because the arc sine in bDestination cannot return more
    // than 90 and would hide a circle that reaches over the pole. Latitude 89 with a radius of two
    // degrees gives 91 and is refused.
    const FIXED sTop = c.add(ps->sLat, c.deg(sAngle));
    if (!c.bOk || n16Compare(sTop, LAT_MAX) > 0 || !bCorners(ps))
    {
        return false;
    }
    // Both corners must lie in the service area, so a centre just inside the border with a radius
    // that carries a corner across it is refused.
    return bWithinBounds(ps->sSouthWestLat, ps->sSouthWestLon) &&
           bWithinBounds(ps->sNorthEastLat, ps->sNorthEastLon);
}

// Rectangle set-up from the south-west corner; the extents are already the location's.
bool bRectangleSetUp(LOCATION_OBJECT ps, const FIXED& sLat, const FIXED& sLon, DISTANCE_OBJECT hHeight,
                     DISTANCE_OBJECT hWidth)
{
    // The kind and both extents are stored before anything can fail, which hands their release to
    // the caller's vFree. LOCATION_hCreateRectangle relies on this when it compares the handles
    // after a failure.
    ps->psArea = &RECTANGLE_AREA;
    ps->hExtent1 = hHeight;
    ps->hExtent2 = hWidth;
    if (sLat.FractionalBits > OSAL_FIXED_MAX_FRACTIONAL_BITS ||
        sLon.FractionalBits > OSAL_FIXED_MAX_FRACTIONAL_BITS)
    {
        return false;
    }
    // A missing height or width is replaced by zero miles in the location's own fields, so both
    // extents exist from here on.
    for (DISTANCE_OBJECT* phExtent : {&ps->hExtent1, &ps->hExtent2})
    {
        if (*phExtent == nullptr)
        {
            *phExtent = DISTANCE_hCreate(0, DISTANCE_UNIT_TYPE_MILES);
            if (*phExtent == nullptr)
            {
                return false;
            }
        }
    }
    // Corners start at the given point; the destinations below are taken from it.
    vSetCentre(ps, sLat, sLon);
    // The north-east corner starts at the south-west one, so a zero extent leaves the rectangle
    // flat in that direction.
    FIXED sNeLat = sLat;
    FIXED sNeLon = sLon;
    Calc c;
    if (!bIsZero(ps->hExtent1))
    {
        FIXED sAngle = {};
        if (!bAngleOf(ps->hExtent1, &sAngle))
        {
            return false;
        }
        // The northern edge is a sum in degrees, so a height that passes the pole shows as a
        // latitude above 90 and is refused here.
        sNeLat = c.add(sLat, c.deg(sAngle));
        if (!c.bOk || n16Compare(sNeLat, LAT_MAX) > 0)
        {
            return false;
        }
    }
    if (!bIsZero(ps->hExtent2))
    {
        FIXED sAngle = {};
        FIXED sIgnored = {};
        // The width is walked east from the south-west corner, so it is measured at the southern
        // latitude. The north-east corner is tested once its longitude is known.
        if (!bAngleOf(ps->hExtent2, &sAngle) || !bDestination(ps, sAngle, BEARING_90, &sIgnored, &sNeLon) ||
            !bWithinBounds(sNeLat, sNeLon))
        {
            return false;
        }
    }
    // The centre is the middle in degrees between the corners: 40 and 42 give 41, -76 and -74 give
    // -75. Adding half the difference to the first corner gives the same result as halving the
    // sum, with smaller numbers in between.
    const FIXED sCentreLat = c.add(sLat, c.div(c.sub(sNeLat, sLat), FIXED_TWO));
    const FIXED sCentreLon = c.add(sLon, c.div(c.sub(sNeLon, sLon), FIXED_TWO));
    if (!c.bOk)
    {
        return false;
    }
    // Must come before the corners are stored, because vSetCentre clears the flag that marks them
    // valid. It also drops the radians and sine filled for the corner point by the walk above.
    vSetCentre(ps, sCentreLat, sCentreLon);
    ps->sSouthWestLat = sLat;
    ps->sSouthWestLon = sLon;
    ps->sNorthEastLat = sNeLat;
    ps->sNorthEastLon = sNeLon;
    ps->un8CornersValid = 1;
    // Both extents have to be zero; a flat rectangle with one real extent is not a point.
    ps->un8Point = bIsZero(ps->hExtent1) && bIsZero(ps->hExtent2) ? 1 : 0;
    return true;
}

// Makes a full copy that shares nothing with its source. Plain values, the area kind, the device
// flag and the filled caches come over with the struct copy; the handles are then treated one by
// one.
LOCATION_OBJECT hDuplicateInto(KRA_OBJECT hOwner, LOCATION_OBJECT hSource)
{
    LOCATION_OBJECT ps = hAllocate(hOwner);
    if (ps == nullptr)
    {
        return nullptr;
    }
    *ps = *hSource;
    // The struct copy left these pointing into the source. They must point into the new location
    // or be null, otherwise they would follow later changes of the source and outlive it.
    ps->hLat = hSource->hLat != nullptr ? &ps->sLat : nullptr;
    ps->hLon = hSource->hLon != nullptr ? &ps->sLon : nullptr;
    // The owned handles are cleared before the first part is copied. If a copy fails, vFree would
    // otherwise destroy parts that still belong to the source.
    ps->hExtent1 = nullptr;
    ps->hExtent2 = nullptr;
    ps->hLocId = nullptr;
    for (STRING_OBJECT& hText : ps->ahTexts)
    {
        hText = nullptr;
    }
    // Failures are collected and judged once at the end. A null part of the source is no failure:
    // it stays null in the copy.
    bool bOk = true;
    if (hSource->hExtent1 != nullptr)
    {
        ps->hExtent1 = DISTANCE_hDuplicate(hSource->hExtent1);
        bOk = bOk && ps->hExtent1 != nullptr;
    }
    if (hSource->hExtent2 != nullptr)
    {
        ps->hExtent2 = DISTANCE_hDuplicate(hSource->hExtent2);
        bOk = bOk && ps->hExtent2 != nullptr;
    }
    if (hSource->hLocId != nullptr)
    {
        ps->hLocId = LOCID_hDuplicate(hSource->hLocId);
        bOk = bOk && ps->hLocId != nullptr;
    }
    for (uint32_t un32 = 0; un32 < LOCATION_TEXT_COUNT; ++un32)
    {
        if (hSource->ahTexts[un32] != nullptr)
        {
            ps->ahTexts[un32] = STRING_hDuplicate(hSource->ahTexts[un32]);
            bOk = bOk && ps->ahTexts[un32] != nullptr;
        }
    }
    if (!bOk)
    {
        vFree(ps);
        return nullptr;
    }
    return ps;
}

// ---------------------------------------------------------------------------------------------
// State table
// ---------------------------------------------------------------------------------------------

struct STATE_ROW
{
    const char* pacName;         // full name (UTF-8)
    // Stored in capitals, because LOCATION_un8StateIndex turns its input into capitals and then
    // compares exactly.
    const char* pacAbbreviation; // abbreviation
};

// The position of a row is the state's index: 1 is Alabama, 5 is California. Rows must therefore
// not be moved or removed, and index 0 is no state. The literal for Quebec is split because a hex
// escape takes all the hex digits that follow, and the letters b, e and c would be read as part of
// it.
constexpr STATE_ROW STATE_TABLE[LOCATION_STATE_COUNT] = {
    {"RESERVED", "RSV"},
    {"Alabama", "AL"},
    {"Alaska", "AK"},
    {"Arizona", "AZ"},
    {"Arkansas", "AR"},
    {"California", "CA"},
    {"Colorado", "CO"},
    {"Connecticut", "CT"},
    {"Delaware", "DE"},
    {"Florida", "FL"},
    {"Georgia", "GA"},
    {"Hawaii", "HI"},
    {"Idaho", "ID"},
    {"Illinois", "IL"},
    {"Indiana", "IN"},
    {"Iowa", "IA"},
    {"Kansas", "KS"},
    {"Kentucky", "KY"},
    {"Louisiana", "LA"},
    {"Maine", "ME"},
    {"Maryland", "MD"},
    {"Massachusetts", "MA"},
    {"Michigan", "MI"},
    {"Minnesota", "MN"},
    {"Mississippi", "MS"},
    {"Missouri", "MO"},
    {"Montana", "MT"},
    {"Nebraska", "NE"},
    {"Nevada", "NV"},
    {"New Hampshire", "NH"},
    {"New Jersey", "NJ"},
    {"New Mexico", "NM"},
    {"New York", "NY"},
    {"North Carolina", "NC"},
    {"North Dakota", "ND"},
    {"Ohio", "OH"},
    {"Oklahoma", "OK"},
    {"Oregon", "OR"},
    {"Pennsylvania", "PA"},
    {"Rhode Island", "RI"},
    {"South Carolina", "SC"},
    {"South Dakota", "SD"},
    {"Tennessee", "TN"},
    {"Texas", "TX"},
    {"Utah", "UT"},
    {"Vermont", "VT"},
    {"Virginia", "VA"},
    {"Washington", "WA"},
    {"West Virginia", "WV"},
    {"Wisconsin", "WI"},
    {"Wyoming", "WY"},
    {"Washington, D.C.", "DC"},
    {"Puerto Rico ", "PR"},
    {"Alberta", "AB"},
    {"British Columbia", "BC"},
    {"Manitoba", "MB"},
    {"New Brunswick", "NB"},
    {"Newfoundland/Labrador", "NL"},
    {"Nova Scotia", "NS"},
    {"Ontario", "ON"},
    {"Prince Edward Island", "PE"},
    {"Qu\xc3\xa9"
     "bec",
     "QC"},
    {"Saskatchewan", "SK"},
    {"Northwest Territories", "NT"},
    {"Nunavut", "NU"},
    {"Yukon", "YT"},
    {"Aguascalientes", "AGU"},
    {"Baja California", "BCN"},
    {"Baja California Sur", "BCS"},
    {"Campeche", "CAM"},
    {"Chiapas", "CHP"},
    {"Chihuahua", "CHH"},
    {"Coahuila", "COA"},
    {"Colima", "COL"},
    {"Durango", "DUR"},
    {"Guanajuato", "GUA"},
    {"Guerrero", "GRO"},
    {"Hidalgo", "HID"},
    {"Jalisco", "JAL"},
    {"Mexico State", "MEX"},
    {"Michoac\xc3\xa1n", "MIC"},
    {"Morelos", "MOR"},
    {"Nayarit", "NAY"},
    {"Nuevo Le\xc3\xb3n", "NLE"},
    {"Oaxaca", "OAX"},
    {"Puebla", "PUE"},
    {"Quer\xc3\xa9taro", "QUE"},
    {"Quintana Roo", "ROO"},
    {"San Luis Potos\xc3\xad", "SLP"},
    {"Sinaloa", "SIN"},
    {"Sonora", "SON"},
    {"Tabasco", "TAB"},
    {"Tamaulipas", "TAM"},
    {"Tlaxcala", "TLA"},
    {"Veracruz", "VER"},
    {"Yucat\xc3\xa1n", "YUC"},
    {"Zacatecas", "ZAC"},
};

// ASCII upper-case map; bytes outside a-z map to themselves (no locale).
constexpr auto UPPER_TABLE = []
{
    struct
    {
        uint8_t aun8[256];
    } s = {};
    // Fills all 256 entries at compile time, so any byte can be used as an index: 'a' (97) becomes
    // 'A' (65), while digits and bytes above 127 map to themselves.
    for (uint32_t un32 = 0; un32 < 256; ++un32)
    {
        s.aun8[un32] = static_cast<uint8_t>(un32 >= 'a' && un32 <= 'z' ? un32 - 'a' + 'A' : un32);
    }
    return s;
}();

// The constant STRINGs of the abbreviations, made once and kept for the process.
std::mutex gsAbbreviationMutex;
// Indexed like STATE_TABLE and read or written under gsAbbreviationMutex. An entry is null until
// it is first asked for; entry 0 stays null because that index is refused.
STRING_OBJECT gahAbbreviations[LOCATION_STATE_COUNT] = {};

// Reads one text of the file form: bytes up to a NUL. False at a short read or an overlong text;
// *phText is null for an empty text.
bool bReadText(OSAL_FILE_OBJECT hFile, STRING_OBJECT* phText)
{
    char acBuffer[LOCATION_TEXT_READ_LIMIT];
    // The counter includes the NUL, so the longest text accepted has 4095 characters followed by
    // its NUL. If the buffer fills up without a NUL, the loop ends and the text is refused.
    for (size_t tLength = 0; tLength < sizeof(acBuffer); ++tLength)
    {
        uint8_t un8Byte = 0;
        if (LOCFILE_bReadU8(hFile, &un8Byte) != TRUE)
        {
            return false;
        }
        acBuffer[tLength] = static_cast<char>(un8Byte);
        if (un8Byte == 0)
        {
            // An empty text succeeds with a null handle. This mirrors LOCATION_n32WriteToFile,
            // which writes a missing text as a lone NUL byte.
            if (tLength == 0)
            {
                *phText = nullptr;
                return true;
            }
            *phText = STRING_hCreate(acBuffer, 0);
            return *phText != nullptr;
        }
    }
    return false;
}

bool bReadFixed(OSAL_FILE_OBJECT hFile, FIXED* psFixed)
{
    // The form is the raw 32-bit value followed by one byte with the number of fractional bits.
    // That byte comes from the file, so it is range-checked before the value is used in
    // fixed-point steps.
    uint32_t un32Raw = 0;
    uint8_t un8Bits = 0;
    if (LOCFILE_bReadU32(hFile, &un32Raw) != TRUE || LOCFILE_bReadU8(hFile, &un8Bits) != TRUE ||
        un8Bits > OSAL_FIXED_MAX_FRACTIONAL_BITS)
    {
        return false;
    }
    *psFixed = {static_cast<int32_t>(un32Raw), un8Bits};
    return true;
}

bool bWriteFixed(OSAL_FILE_OBJECT hFile, OSAL_FIXED_OBJECT hFixed)
{
    // A null handle is written as 0 with 0 fractional bits, so the field keeps its size in the
    // file.
    const FIXED s = hFixed != nullptr ? *hFixed : FIXED{0, 0};
    return LOCFILE_bWriteU32(hFile, static_cast<uint32_t>(s.FixedValue)) == TRUE &&
           LOCFILE_bWriteU8(hFile, s.FractionalBits) == TRUE;
}

// Reads a presence byte (0 or 1) and, when present, a DISTANCE.
bool bReadOptionalDistance(OSAL_FILE_OBJECT hFile, DISTANCE_OBJECT* phDistance)
{
    // A presence byte other than 0 or 1 counts as a damaged file. When the byte is 0 the output is
    // left as the caller set it, so the caller starts it at null.
    uint8_t un8Present = 0;
    if (LOCFILE_bReadU8(hFile, &un8Present) != TRUE || un8Present > 1)
    {
        return false;
    }
    if (un8Present == 0)
    {
        return true;
    }
    *phDistance = DISTANCE_hReadFromFile(hFile);
    return *phDistance != nullptr;
}

int32_t n32WriteOptionalDistance(OSAL_FILE_OBJECT hFile, DISTANCE_OBJECT hDistance)
{
    if (LOCFILE_bWriteU8(hFile, hDistance != nullptr ? 1 : 0) != TRUE)
    {
        return -1;
    }
    if (hDistance == nullptr)
    {
        return 1;
    }
    const int32_t n32 = DISTANCE_n32WriteToFile(hDistance, hFile);
    // The extra 1 is the presence byte; a missing distance accordingly counts as 1 byte in all.
    return n32 < 0 ? -1 : n32 + 1;
}

int32_t n32Printed(int iPrinted)
{
    // A failed print reports a negative number, which counts as nothing here so that it does not
    // reduce the running total.
    return iPrinted > 0 ? iPrinted : 0;
}

// "\t<label> = \n\t{\n\t", the body, "\t}\n".
template <typename F> int32_t n32PrintBlock(OSAL_FILE_OBJECT hFile, const char* pacLabel, F fnBody)
{
    // The body is a callable that prints its part and returns the characters it printed. It runs
    // between the two braces, so the total covers the whole block.
    int32_t n32 = n32Printed(OSAL_iPrintf(hFile, "\t%s = \n\t{\n\t", pacLabel));
    n32 += fnBody();
    return n32 + n32Printed(OSAL_iPrintf(hFile, "\t}\n"));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Validity and creation
// ---------------------------------------------------------------------------------------------

BOOLEAN LOCATION_bValid(LOCATION_OBJECT hLocation)
{
    // The order matters: the type is read from the object only after the handle has proved to be
    // non-null and a valid target. The type test then refuses targets of other kinds.
    return hLocation != nullptr && DT_bIsValid(hLocation) == TRUE &&
                   DT_eType(hLocation) == DSRL_TARGET_TYPE_LOCATION
               ? TRUE
               : FALSE;
}

namespace
{

// Common path of all circles. With un8Copy 0 the LOCID, the radius and the texts belong to the
// location from the call on and are destroyed on each failing path; with another value they are
// duplicated and stay the caller's. bCheck asks for the tests of centre and bounds.
LOCATION_OBJECT hCreateCircle(KRA_OBJECT hOwner, LOCID_OBJECT hLocId, int32_t n32Lat, uint8_t un8LatBits,
                              int32_t n32Lon, uint8_t un8LonBits, DISTANCE_OBJECT hRadius,
                              const LOCATION_TEXTS_STRUCT* psTexts, uint8_t un8Copy, bool bCheck)
{
    LOCATION_OBJECT ps = hAllocate(hOwner);
    if (ps == nullptr)
    {
        if (un8Copy == 0)
        {
            // Taken-over parts are the location's from the call on, also when it cannot be made.
            LOCID_vDestroy(hLocId);
            DISTANCE_vDestroy(hRadius);
            for (uint32_t un32 = 0; psTexts != nullptr && un32 < LOCATION_TEXT_COUNT; ++un32)
            {
                STRING_vDestroy(pahTexts(psTexts)[un32]);
            }
        }
        return nullptr;
    }
    bool bOk = true;
    ps->hLocId = hTakeLocId(hLocId, un8Copy);
    // A null result is a failure only if something was passed in, since an absent part is allowed.
    // The texts and the radius below follow the same rule.
    bOk = hLocId == nullptr || ps->hLocId != nullptr;
    for (uint32_t un32 = 0; psTexts != nullptr && un32 < LOCATION_TEXT_COUNT; ++un32)
    {
        STRING_OBJECT hText = pahTexts(psTexts)[un32];
        ps->ahTexts[un32] = hTakeText(hText, un8Copy);
        bOk = bOk && (hText == nullptr || ps->ahTexts[un32] != nullptr);
    }
    // Kept in a local first, because it becomes the location's only inside bCircleSetUp.
    DISTANCE_OBJECT hOwnRadius = hTakeDistance(hRadius, un8Copy);
    if (hRadius != nullptr && hOwnRadius == nullptr)
    {
        bOk = false;
    }
    if (!bOk || !bCircleSetUp(ps, n32Lat, un8LatBits, n32Lon, un8LonBits, hOwnRadius, bCheck))
    {
        // If a part failed, bCircleSetUp did not run and the radius is still held here alone. If
        // the set-up itself failed, it has already destroyed the radius or stored it in the
        // location, and vFree releases it.
        if (!bOk)
        {
            DISTANCE_vDestroy(hOwnRadius);
        }
        vFree(ps);
        return nullptr;
    }
    return ps;
}

} // namespace

LOCATION_OBJECT LOCATION_hCreateInternal(KRA_OBJECT hOwner, LOCID_OBJECT hLocId, int32_t n32Lat,
                                         uint8_t un8LatBits, int32_t n32Lon, uint8_t un8LonBits,
                                         DISTANCE_OBJECT hRadius, const LOCATION_TEXTS_STRUCT* psTexts,
                                         uint8_t un8Copy)
{
    // A location with a LOCID skips the tests for a centre and for the service area, because it
    // may be identified by its id alone. Without an id the position has to be complete and valid.
    return hCreateCircle(hOwner, hLocId, n32Lat, un8LatBits, n32Lon, un8LonBits, hRadius, psTexts, un8Copy,
                         hLocId == nullptr);
}

LOCATION_OBJECT LOCATION_hCreate(OSAL_FIXED_OBJECT hLat, OSAL_FIXED_OBJECT hLon, DISTANCE_OBJECT hRadius)
{
    if (hLat == nullptr || hLon == nullptr || (hRadius != nullptr && DISTANCE_bValid(hRadius) != TRUE))
    {
        return nullptr;
    }
    // Passes copy mode, so the caller keeps its radius. A null radius makes a point location.
    return LOCATION_hCreateInternal(nullptr, nullptr, hLat->FixedValue, hLat->FractionalBits,
                                    hLon->FixedValue, hLon->FractionalBits, hRadius, nullptr, 1);
}

LOCATION_OBJECT LOCATION_hCreateForLocID(OSAL_FIXED_OBJECT hLat, OSAL_FIXED_OBJECT hLon, LOCID_OBJECT hLocId)
{
    // Either both coordinates are given or neither; half a position is refused.
    if (LOCID_bValid(hLocId) != TRUE || (hLat == nullptr) != (hLon == nullptr))
    {
        return nullptr;
    }
    // The bounds are tested here because the internal creation drops that test as soon as there is
    // a LOCID.
    if (hLat != nullptr && !bWithinBounds(*hLat, *hLon))
    {
        return nullptr;
    }
    // Missing coordinates are passed as zeros, which bCircleSetUp turns into a location without a
    // centre.
    return LOCATION_hCreateInternal(nullptr, hLocId, hLat != nullptr ? hLat->FixedValue : 0,
                                    hLat != nullptr ? hLat->FractionalBits : 0,
                                    hLon != nullptr ? hLon->FixedValue : 0,
                                    hLon != nullptr ? hLon->FractionalBits : 0, nullptr, nullptr, 1);
}

LOCATION_OBJECT LOCATION_hCreateRectangle(OSAL_FIXED_OBJECT hLat, OSAL_FIXED_OBJECT hLon,
                                          DISTANCE_OBJECT hHeight, DISTANCE_OBJECT hWidth)
{
    // The point is the south-west corner. Height and width must both be zero or both be non-zero,
    // so this call does not make flat rectangles. The caller keeps both distances, as copies are
    // stored.
    if (hLat == nullptr || hLon == nullptr || !bWithinBounds(*hLat, *hLon) ||
        DISTANCE_bValid(hHeight) != TRUE || DISTANCE_bValid(hWidth) != TRUE ||
        bIsZero(hHeight) != bIsZero(hWidth))
    {
        return nullptr;
    }
    LOCATION_OBJECT ps = hAllocate(nullptr);
    if (ps == nullptr)
    {
        return nullptr;
    }
    DISTANCE_OBJECT hOwnHeight = DISTANCE_hDuplicate(hHeight);
    DISTANCE_OBJECT hOwnWidth = DISTANCE_hDuplicate(hWidth);
    if (hOwnHeight == nullptr || hOwnWidth == nullptr ||
        !bRectangleSetUp(ps, *hLat, *hLon, hOwnHeight, hOwnWidth))
    {
        // The set-up stores the extents in its first steps. If it ran, these handles match and
        // vFree destroys them; if a duplication failed beforehand, they differ and the copies are
        // destroyed here.
        if (ps->hExtent1 != hOwnHeight)
        {
            DISTANCE_vDestroy(hOwnHeight);
        }
        if (ps->hExtent2 != hOwnWidth)
        {
            DISTANCE_vDestroy(hOwnWidth);
        }
        vFree(ps);
        return nullptr;
    }
    return ps;
}

LOCATION_OBJECT LOCATION_hCreateForDevice(DISTANCE_OBJECT hRadius)
{
    if (hRadius != nullptr && DISTANCE_bValid(hRadius) != TRUE)
    {
        return nullptr;
    }
    // Zero coordinates and no check give a circle without a centre, so distance and area questions
    // about it fail until LOCATION_bSetCoordinates or LOCATION_bMoveTo supplies a position.
    LOCATION_OBJECT ps = hCreateCircle(nullptr, nullptr, 0, 0, 0, 0, hRadius, nullptr, 1, false);
    if (ps == nullptr)
    {
        return nullptr;
    }
    ps->un32Device = LOCATION_DEVICE_FLAG;
    return ps;
}

BOOLEAN LOCATION_bIsDeviceLocation(LOCATION_OBJECT hLocation)
{
    return LOCATION_bValid(hLocation) == TRUE && hLocation->un32Device == LOCATION_DEVICE_FLAG ? TRUE : FALSE;
}

LOCATION_OBJECT LOCATION_hDuplicateOwned(KRA_OBJECT hOwner, LOCATION_OBJECT hLocation)
{
    if (LOCATION_bValid(hLocation) != TRUE)
    {
        return nullptr;
    }
    return hDuplicateInto(hOwner, hLocation);
}

LOCATION_OBJECT LOCATION_hDuplicate(LOCATION_OBJECT hLocation)
{
    return LOCATION_hDuplicateOwned(nullptr, hLocation);
}

void LOCATION_vDestroy(LOCATION_OBJECT hLocation)
{
    // Null and handles that are no location are ignored, which lets cleanup code call this without
    // a test of its own.
    if (LOCATION_bValid(hLocation) == TRUE)
    {
        vFree(hLocation);
    }
}

// ---------------------------------------------------------------------------------------------
// Getters
// ---------------------------------------------------------------------------------------------

LOCATION_AREA_TYPE_ENUM LOCATION_eAreaType(LOCATION_OBJECT hLocation)
{
    return LOCATION_bValid(hLocation) == TRUE ? hLocation->psArea->eType : LOCATION_AREA_TYPE_INVALID;
}

// The handle returned points into the location: it shows later moves and ends with the location.
// Null means that the location has no latitude.
OSAL_FIXED_OBJECT LOCATION_hLat(LOCATION_OBJECT hLocation)
{
    return LOCATION_bValid(hLocation) == TRUE ? hLocation->hLat : nullptr;
}

OSAL_FIXED_OBJECT LOCATION_hLon(LOCATION_OBJECT hLocation)
{
    return LOCATION_bValid(hLocation) == TRUE ? hLocation->hLon : nullptr;
}

// LOCATION_eAreaType checks the handle as well, so an invalid location gives
// LOCATION_AREA_TYPE_INVALID and null here. The height and width getters below rely on the same
// test.
DISTANCE_OBJECT LOCATION_hRadius(LOCATION_OBJECT hLocation)
{
    return LOCATION_eAreaType(hLocation) == LOCATION_AREA_TYPE_CIRCLE ? hLocation->hExtent1 : nullptr;
}

DISTANCE_OBJECT LOCATION_hHeight(LOCATION_OBJECT hLocation)
{
    return LOCATION_eAreaType(hLocation) == LOCATION_AREA_TYPE_RECTANGLE ? hLocation->hExtent1 : nullptr;
}

DISTANCE_OBJECT LOCATION_hWidth(LOCATION_OBJECT hLocation)
{
    return LOCATION_eAreaType(hLocation) == LOCATION_AREA_TYPE_RECTANGLE ? hLocation->hExtent2 : nullptr;
}

namespace
{
// INDEX follows the order described at pahTexts, so each named getter below is bound to one
// position. The text returned still belongs to the location.
template <uint32_t INDEX> STRING_OBJECT hText(LOCATION_OBJECT hLocation)
{
    return LOCATION_bValid(hLocation) == TRUE ? hLocation->ahTexts[INDEX] : nullptr;
}
} // namespace

STRING_OBJECT LOCATION_hDescription(LOCATION_OBJECT hLocation)
{
    return hText<0>(hLocation);
}
STRING_OBJECT LOCATION_hStreetNum(LOCATION_OBJECT hLocation)
{
    return hText<1>(hLocation);
}
STRING_OBJECT LOCATION_hStreetName(LOCATION_OBJECT hLocation)
{
    return hText<2>(hLocation);
}
STRING_OBJECT LOCATION_hCity(LOCATION_OBJECT hLocation)
{
    return hText<3>(hLocation);
}
STRING_OBJECT LOCATION_hState(LOCATION_OBJECT hLocation)
{
    return hText<4>(hLocation);
}
STRING_OBJECT LOCATION_hZipCode(LOCATION_OBJECT hLocation)
{
    return hText<5>(hLocation);
}
STRING_OBJECT LOCATION_hPhone(LOCATION_OBJECT hLocation)
{
    return hText<6>(hLocation);
}

LOCID_OBJECT LOCATION_hLocID(LOCATION_OBJECT hLocation)
{
    return LOCATION_bValid(hLocation) == TRUE ? hLocation->hLocId : nullptr;
}

uint32_t LOCATION_eIsPoint(LOCATION_OBJECT hLocation, uint8_t* pun8Point)
{
    // Success is reported as 0 here, not as TRUE, and the answer itself goes through the pointer.
    if (LOCATION_bValid(hLocation) != TRUE || pun8Point == nullptr)
    {
        return LOCATION_ERROR_INVALID;
    }
    *pun8Point = hLocation->un8Point;
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Geometry
// ---------------------------------------------------------------------------------------------

DISTANCE_OBJECT LOCATION_hDistance(LOCATION_OBJECT hA, LOCATION_OBJECT hB)
{
    if (LOCATION_bValid(hA) != TRUE || LOCATION_bValid(hB) != TRUE || !bHasCentre(hA) || !bHasCentre(hB))
    {
        return nullptr;
    }
    FIXED sAngle = {};
    // Measures from the centre of hA to the centre of hB; the extents play no part. The result is
    // a new angular distance, and hA keeps its radians cached for the next measurement.
    if (!bAngleTo(hA, hB->sLat, hB->sLon, &sAngle))
    {
        return nullptr;
    }
    return DISTANCE_hCreateAngular(&sAngle);
}

BOOLEAN LOCATION_bPointAtBearing(LOCATION_OBJECT hLocation, DISTANCE_OBJECT hDistance,
                                 OSAL_FIXED_OBJECT hBearing, OSAL_FIXED_OBJECT hLat, OSAL_FIXED_OBJECT hLon)
{
    if (LOCATION_bValid(hLocation) != TRUE || hBearing == nullptr || hLat == nullptr || hLon == nullptr)
    {
        return FALSE;
    }
    FIXED sAngle = {};
    FIXED sLat = {};
    FIXED sLon = {};
    // The outputs are written only when both steps succeeded. A location without a centre is
    // refused inside bDestination.
    if (DISTANCE_bToAngle(hDistance, &sAngle) != TRUE ||
        !bDestination(hLocation, sAngle, *hBearing, &sLat, &sLon))
    {
        return FALSE;
    }
    *hLat = sLat;
    *hLon = sLon;
    return TRUE;
}

LOCATION_OBJECT LOCATION_hCreateAtBearing(LOCATION_OBJECT hLocation, DISTANCE_OBJECT hDistance,
                                          OSAL_FIXED_OBJECT hBearing)
{
    FIXED sLat = {};
    FIXED sLon = {};
    // A point outside the service area is refused here, whereas LOCATION_bPointAtBearing hands it
    // out. The new location has no radius and is therefore a point.
    if (LOCATION_bPointAtBearing(hLocation, hDistance, hBearing, &sLat, &sLon) != TRUE ||
        !bWithinBounds(sLat, sLon))
    {
        return nullptr;
    }
    return LOCATION_hCreate(&sLat, &sLon, nullptr);
}

BOOLEAN LOCATION_bIsPointInArea(LOCATION_OBJECT hLocation, OSAL_FIXED_OBJECT hLat, OSAL_FIXED_OBJECT hLon)
{
    if (LOCATION_bValid(hLocation) != TRUE || hLat == nullptr || hLon == nullptr || !bHasCentre(hLocation))
    {
        return FALSE;
    }
    // The kind decides: a circle compares the distance with its radius, a rectangle compares the
    // point with its corners.
    return hLocation->psArea->bContains(hLocation, *hLat, *hLon);
}

LOCATION_OBJECT LOCATION_hClosest(LOCATION_OBJECT hReference, LOCATION_OBJECT hA, LOCATION_OBJECT hB)
{
    if (LOCATION_bValid(hReference) != TRUE || LOCATION_bValid(hA) != TRUE || LOCATION_bValid(hB) != TRUE ||
        !bHasCentre(hA) || !bHasCentre(hB))
    {
        return nullptr;
    }
    FIXED sToA = {};
    FIXED sToB = {};
    if (!bAngleTo(hReference, hA->sLat, hA->sLon, &sToA) || !bAngleTo(hReference, hB->sLat, hB->sLon, &sToB))
    {
        return nullptr;
    }
    // Returns one of the two handles that were passed in, not a copy. When both are equally far
    // away, hA is chosen.
    return n16Compare(sToA, sToB) <= 0 ? hA : hB;
}

BOOLEAN LOCATION_bTopRight(LOCATION_OBJECT hLocation, OSAL_FIXED_OBJECT hLat, OSAL_FIXED_OBJECT hLon)
{
    if (LOCATION_bValid(hLocation) != TRUE || !bCorners(hLocation))
    {
        return FALSE;
    }
    (void)OSAL_bFixedCopy(&hLocation->sNorthEastLat, hLat);
    (void)OSAL_bFixedCopy(&hLocation->sNorthEastLon, hLon);
    return TRUE;
}

BOOLEAN LOCATION_bBottomLeft(LOCATION_OBJECT hLocation, OSAL_FIXED_OBJECT hLat, OSAL_FIXED_OBJECT hLon)
{
    if (LOCATION_bValid(hLocation) != TRUE || !bCorners(hLocation))
    {
        return FALSE;
    }
    (void)OSAL_bFixedCopy(&hLocation->sSouthWestLat, hLat);
    (void)OSAL_bFixedCopy(&hLocation->sSouthWestLon, hLon);
    return TRUE;
}

BOOLEAN LOCATION_bInBoundingBox(LOCATION_OBJECT hLocation, OSAL_FIXED_OBJECT hLat, OSAL_FIXED_OBJECT hLon)
{
    if (LOCATION_bValid(hLocation) != TRUE || hLat == nullptr || hLon == nullptr)
    {
        return FALSE;
    }
    // For a circle this asks about the box of its corners and may differ from
    // LOCATION_bIsPointInArea, which uses the true distance.
    return bInCorners(hLocation, *hLat, *hLon);
}

BOOLEAN LOCATION_bAreaInArea(LOCATION_OBJECT hLocation, LOCATION_OBJECT hOther, DISTANCE_OBJECT hTolerance)
{
    // No caller passes a tolerance and none has a defined meaning here: refuse one rather than guess.
    if (hTolerance != nullptr || LOCATION_bValid(hLocation) != TRUE || LOCATION_bValid(hOther) != TRUE ||
        !bHasCentre(hLocation))
    {
        return FALSE;
    }
    // Outcomes -1 and 0 are accepted, so an area that touches the edge from within counts as
    // inside; 1 and the failure value 2 are not.
    return hLocation->psArea->n16InArea(hLocation, hOther) < 1 ? TRUE : FALSE;
}

namespace
{

// Outcode bits of the clipping.
constexpr uint32_t OUT_LON_BELOW = 1;
// One bit for each side of the box, so a point beyond a corner carries two of them: west and south
// together give 1 + 4 = 5.
constexpr uint32_t OUT_LON_ABOVE = 2;
constexpr uint32_t OUT_LAT_BELOW = 4;
constexpr uint32_t OUT_LAT_ABOVE = 8;

struct BOX
{
    // The box is filled by position, latitudes first and each minimum before its maximum; a new
    // order needs both assignments in LOCATION_bSegmentCrossesArea changed as well.
    FIXED sLatMin, sLatMax, sLonMin, sLonMax; // the box's edges
};

// Zero means that the point is in the box or on its edge. Longitude comes before latitude in the
// parameters, unlike in most functions above.
uint32_t un32Outcode(const BOX& sBox, const FIXED& sLon, const FIXED& sLat)
{
    uint32_t un32 = 0;
    un32 |= n16Compare(sLon, sBox.sLonMin) < 0 ? OUT_LON_BELOW : 0;
    un32 |= n16Compare(sLon, sBox.sLonMax) > 0 ? OUT_LON_ABOVE : 0;
    un32 |= n16Compare(sLat, sBox.sLatMin) < 0 ? OUT_LAT_BELOW : 0;
    un32 |= n16Compare(sLat, sBox.sLatMax) > 0 ? OUT_LAT_ABOVE : 0;
    return un32;
}

} // namespace

BOOLEAN LOCATION_bSegmentCrossesArea(OSAL_FIXED_OBJECT hLon1, OSAL_FIXED_OBJECT hLat1,
                                     OSAL_FIXED_OBJECT hLon2, OSAL_FIXED_OBJECT hLat2,
                                     LOCATION_OBJECT hLocation)
{
    // Cohen-Sutherland clipping: an end outside the box is moved to the edge it violates until
    // both ends are inside, which means a crossing, or both lie beyond the same side, which means
    // none.
    if (hLon1 == nullptr || hLat1 == nullptr || hLon2 == nullptr || hLat2 == nullptr ||
        LOCATION_bValid(hLocation) != TRUE || !bHasCentre(hLocation))
    {
        return FALSE;
    }
    Calc c;
    BOX sBox = {};
    if (hLocation->un8Point != 0)
    {
        // A line hardly ever meets a single point exactly, so a point location is given a small
        // box around its centre.
        sBox = {c.sub(hLocation->sLat, POINT_BOX_HALF), c.add(hLocation->sLat, POINT_BOX_HALF),
                c.sub(hLocation->sLon, POINT_BOX_HALF), c.add(hLocation->sLon, POINT_BOX_HALF)};
    }
    else
    {
        if (!bCorners(hLocation))
        {
            return FALSE;
        }
        // The area is represented by its corner box; for a circle this is the inner square
        // described at bCircleCorners.
        sBox = {hLocation->sSouthWestLat, hLocation->sNorthEastLat, hLocation->sSouthWestLon,
                hLocation->sNorthEastLon};
    }
    FIXED asLon[2] = {*hLon1, *hLon2};
    FIXED asLat[2] = {*hLat1, *hLat2};
    // The slopes are worked out once from the given ends. Clipping moves the ends along the same
    // line, so they stay right for every pass.
    const FIXED sDLat = c.sub(asLat[1], asLat[0]);
    const FIXED sDLon = c.sub(asLon[1], asLon[0]);
    if (!c.bOk)
    {
        return FALSE;
    }
    // A zero denominator marks that slope as vertical.
    const bool bLatSlope = sDLon.FixedValue != 0;
    const bool bLonSlope = sDLat.FixedValue != 0;
    const FIXED sLatPerLon = bLatSlope ? c.div(sDLat, sDLon) : FIXED{};
    const FIXED sLonPerLat = bLonSlope ? c.div(sDLon, sDLat) : FIXED{};
    uint32_t aun32Code[2] = {un32Outcode(sBox, asLon[0], asLat[0]), un32Outcode(sBox, asLon[1], asLat[1])};
    for (uint32_t un32Pass = 0; c.bOk && un32Pass < LOCATION_CLIP_MAX_PASSES; ++un32Pass)
    {
        if ((aun32Code[0] | aun32Code[1]) == 0)
        {
            return TRUE;
        }
        // Both ends lie beyond the same side, so the whole segment does too and cannot touch the
        // box.
        if ((aun32Code[0] & aun32Code[1]) != 0)
        {
            return FALSE;
        }
        // At least one end is outside at this point. The first is taken while it is outside, then
        // the second.
        const uint32_t un32End = aun32Code[0] != 0 ? 0 : 1;
        const uint32_t un32Code = aun32Code[un32End];
        // Keeps the lowest set bit, so one side is handled in each pass: code 5 gives 1, and the
        // longitude is clipped before the latitude.
        const uint32_t un32Bit = un32Code & (~un32Code + 1);
        FIXED& sLon = asLon[un32End];
        FIXED& sLat = asLat[un32End];
        if (un32Bit == OUT_LON_BELOW || un32Bit == OUT_LON_ABOVE)
        {
            const FIXED sEdge = un32Bit == OUT_LON_BELOW ? sBox.sLonMin : sBox.sLonMax;
            if (bLatSlope)
            {
                // The latitude must be moved before the longitude is overwritten, as the step uses
                // the old longitude. With a box of -76 to -74 and 40 to 42, the segment from -77,
                // 40.5 to -75, 41.5 has slope 0.5; at the edge -76 the latitude becomes 40.5 + 0.5
                // * 1 = 41. Both codes are then 0 and the answer is TRUE.
                sLat = c.add(sLat, c.mul(sLatPerLon, c.sub(sEdge, sLon)));
            }
            sLon = sEdge;
        }
        else
        {
            const FIXED sEdge = un32Bit == OUT_LAT_BELOW ? sBox.sLatMin : sBox.sLatMax;
            if (bLonSlope)
            {
                sLon = c.add(sLon, c.mul(sLonPerLat, c.sub(sEdge, sLat)));
            }
            sLat = sEdge;
        }
        // The moved end may still lie beyond another side, so its code is worked out anew for the
        // next pass.
        aun32Code[un32End] = un32Outcode(sBox, sLon, sLat);
    }
    // Reached when the passes are used up or a fixed-point step failed; both count as no crossing.
    return FALSE;
}

BOOLEAN LOCATION_bRayCrossesSegment(OSAL_FIXED_OBJECT hLon1, OSAL_FIXED_OBJECT hLat1, OSAL_FIXED_OBJECT hLon2,
                                    OSAL_FIXED_OBJECT hLat2, LOCATION_OBJECT hLocation)
{
    if (hLon1 == nullptr || hLat1 == nullptr || hLon2 == nullptr || hLat2 == nullptr ||
        LOCATION_bValid(hLocation) != TRUE || !bHasCentre(hLocation))
    {
        return FALSE;
    }
    const FIXED& sLat = hLocation->sLat;
    // One end counts and the other does not, so a corner shared by two segments is counted once.
    // At latitude 41, a segment from 40 to 41 does not straddle while one from 41 to 42 does. A
    // horizontal segment does not straddle either, which keeps the division below from dividing by
    // zero.
    const bool bStraddles = (n16Compare(*hLat1, sLat) <= 0 && n16Compare(sLat, *hLat2) < 0) ||
                            (n16Compare(*hLat2, sLat) <= 0 && n16Compare(sLat, *hLat1) < 0);
    if (!bStraddles)
    {
        return FALSE;
    }
    Calc c;
    // The longitude at which the segment reaches the location's latitude. From -76, 40 to -74, 42
    // at latitude 41 it is -76 + 0.5 * 2 = -75; a location at -76 lies west of it, so its ray to
    // the east crosses. Counting such crossings over the edges of a polygon and testing for an odd
    // number tells whether the location is inside.
    const FIXED sCross =
        c.add(*hLon1, c.mul(c.div(c.sub(sLat, *hLat1), c.sub(*hLat2, *hLat1)), c.sub(*hLon2, *hLon1)));
    return c.bOk && n16Compare(hLocation->sLon, sCross) < 0 ? TRUE : FALSE;
}

// ---------------------------------------------------------------------------------------------
// Changes
// ---------------------------------------------------------------------------------------------

BOOLEAN LOCATION_bSetCoordinates(LOCATION_OBJECT hLocation, OSAL_FIXED_OBJECT hLat, OSAL_FIXED_OBJECT hLon)
{
    if (LOCATION_bValid(hLocation) != TRUE || hLat == nullptr || hLon == nullptr)
    {
        return FALSE;
    }
    // Sets the centre itself for both kinds and tests no bounds. For a rectangle this differs from
    // LOCATION_bMoveTo, which takes the south-west corner.
    vSetCentre(hLocation, *hLat, *hLon);
    return TRUE;
}

BOOLEAN LOCATION_bMoveTo(LOCATION_OBJECT hLocation, int32_t n32Lat, uint8_t un8LatBits, int32_t n32Lon,
                         uint8_t un8LonBits)
{
    if (LOCATION_bValid(hLocation) != TRUE || un8LatBits > OSAL_FIXED_MAX_FRACTIONAL_BITS ||
        un8LonBits > OSAL_FIXED_MAX_FRACTIONAL_BITS)
    {
        return FALSE;
    }
    // The point is the new centre of a circle but the new south-west corner of a rectangle. A
    // rectangle whose new centre cannot be computed stays where it was.
    return hLocation->psArea->bMove(hLocation, FIXED{n32Lat, un8LatBits}, FIXED{n32Lon, un8LonBits});
}

BOOLEAN LOCATION_bSetRadius(LOCATION_OBJECT hLocation, DISTANCE_OBJECT hRadius, uint8_t un8Copy)
{
    if (LOCATION_eAreaType(hLocation) != LOCATION_AREA_TYPE_CIRCLE ||
        (hRadius != nullptr && DISTANCE_bValid(hRadius) != TRUE))
    {
        return FALSE;
    }
    // The new radius is ready before the old one is destroyed, so a failed copy leaves the
    // location unchanged. Just a copy flag of 1 duplicates; with any other value the location
    // takes the handle over.
    DISTANCE_OBJECT hNew = hRadius != nullptr ? (un8Copy == 1 ? DISTANCE_hDuplicate(hRadius) : hRadius)
                                              : DISTANCE_hCreate(0, DISTANCE_UNIT_TYPE_MILES);
    if (hNew == nullptr)
    {
        return FALSE;
    }
    DISTANCE_vDestroy(hLocation->hExtent1);
    hLocation->hExtent1 = hNew;
    hLocation->un8Point = hRadius == nullptr ? 1 : 0;
    // The radius affects the corners alone; the radians and the sine of the centre stay valid.
    hLocation->un8CornersValid = 0;
    return TRUE;
}

BOOLEAN LOCATION_bSetLocID(LOCATION_OBJECT hLocation, LOCID_OBJECT hLocId, uint8_t un8Copy)
{
    if (LOCATION_bValid(hLocation) != TRUE)
    {
        return FALSE;
    }
    // A null id clears the present one. The new id is obtained first, so a failed copy leaves the
    // old one in place.
    LOCID_OBJECT hNew = hLocId != nullptr && un8Copy == 1 ? LOCID_hDuplicate(hLocId) : hLocId;
    if (hLocId != nullptr && hNew == nullptr)
    {
        return FALSE;
    }
    // Setting the id that the location already holds, without a copy, must not destroy it.
    if (hNew != hLocation->hLocId)
    {
        LOCID_vDestroy(hLocation->hLocId);
    }
    hLocation->hLocId = hNew;
    return TRUE;
}

BOOLEAN LOCATION_bSetTexts(LOCATION_OBJECT hLocation, const LOCATION_TEXTS_STRUCT* psTexts, uint8_t un8Mode,
                           uint8_t un8Copy)
{
    if (LOCATION_bValid(hLocation) != TRUE || psTexts == nullptr)
    {
        return FALSE;
    }
    // An unknown mode changes nothing and still answers TRUE.
    if (un8Mode != LOCATION_TEXTS_CHANGED && un8Mode != LOCATION_TEXTS_ALL)
    {
        return TRUE;
    }
    for (uint32_t un32 = 0; un32 < LOCATION_TEXT_COUNT; ++un32)
    {
        STRING_OBJECT hGiven = pahTexts(psTexts)[un32];
        STRING_OBJECT& hOwn = hLocation->ahTexts[un32];
        // In this mode a null text means "leave as it is", and an equal text is skipped so that
        // its handle stays the same. In the mode for all texts, a null text clears the stored one.
        if (un8Mode == LOCATION_TEXTS_CHANGED &&
            (hGiven == nullptr || (hOwn != nullptr && STRING_n16Compare(hGiven, hOwn, TRUE) == 0)))
        {
            continue;
        }
        // The location already holds this very handle, or both are null. Destroying it first would
        // leave the location with a dead text.
        if (hGiven == hOwn)
        {
            continue;
        }
        STRING_vDestroy(hOwn);
        hOwn = hTakeText(hGiven, un8Copy);
    }
    return TRUE;
}

BOOLEAN LOCATION_bEqual(LOCATION_OBJECT hA, LOCATION_OBJECT hB)
{
    // Compares kind, centre, LOCID and extents, in that order. The texts and the device flag are
    // not looked at, so two locations that differ just in their description are equal.
    if (LOCATION_bValid(hA) != TRUE || LOCATION_bValid(hB) != TRUE || hA->psArea != hB->psArea)
    {
        return FALSE;
    }
    // Two missing coordinates are equal, a missing and a present one are not. Two locations known
    // by the same LOCID alone can thus match.
    const auto bSameCoordinate = [](OSAL_FIXED_OBJECT hX, OSAL_FIXED_OBJECT hY)
    {
        return (hX == nullptr && hY == nullptr) ||
               (hX != nullptr && hY != nullptr && OSAL_n16FixedCompare(hX, hY) == 0);
    };
    if (!bSameCoordinate(hA->hLat, hB->hLat) || !bSameCoordinate(hA->hLon, hB->hLon))
    {
        return FALSE;
    }
    // The first test makes sure that either both ids exist or neither does, so the compare after
    // it gets two real ids.
    if ((hA->hLocId == nullptr) != (hB->hLocId == nullptr) ||
        (hA->hLocId != nullptr && LOCID_n16Compare(hA->hLocId, hB->hLocId) != 0))
    {
        return FALSE;
    }
    return hA->psArea->bEqualExtents(hA, hB);
}

// ---------------------------------------------------------------------------------------------
// File form and print
// ---------------------------------------------------------------------------------------------

int32_t LOCATION_n32WriteToFile(LOCATION_OBJECT hLocation, OSAL_FILE_OBJECT hFile)
{
    // Returns the number of bytes written, or -1. A failure part-way leaves the bytes already
    // written in the file. The field order here is the order in which LOCATION_hReadFromFile
    // reads.
    if (LOCATION_bValid(hLocation) != TRUE || hFile == nullptr)
    {
        return -1;
    }
    const bool bRectangle = hLocation->psArea->eType == LOCATION_AREA_TYPE_RECTANGLE;
    if (LOCFILE_bWriteU8(hFile, static_cast<uint8_t>(hLocation->psArea->eType)) != TRUE)
    {
        return -1;
    }
    int32_t n32Total = 1;
    // A circle writes one optional distance and leaves the loop; a rectangle writes its height and
    // then its width.
    for (DISTANCE_OBJECT hExtent : {hLocation->hExtent1, bRectangle ? hLocation->hExtent2 : nullptr})
    {
        const int32_t n32 = n32WriteOptionalDistance(hFile, hExtent);
        if (n32 < 0)
        {
            return -1;
        }
        n32Total += n32;
        if (!bRectangle)
        {
            break;
        }
    }
    // A missing coordinate is written as zero, which bCircleSetUp turns back into a missing one
    // when the location is read.
    FIXED sLat = hLocation->hLat != nullptr ? hLocation->sLat : FIXED{};
    FIXED sLon = hLocation->hLon != nullptr ? hLocation->sLon : FIXED{};
    // A rectangle stores its south-west corner, not its centre, because the reader hands the point
    // to bRectangleSetUp, which expects the corner.
    if (bRectangle)
    {
        if (!bCorners(hLocation))
        {
            return -1;
        }
        sLat = hLocation->sSouthWestLat;
        sLon = hLocation->sSouthWestLon;
    }
    if (!bWriteFixed(hFile, &sLat) || !bWriteFixed(hFile, &sLon))
    {
        return -1;
    }
    n32Total += 2 * static_cast<int32_t>(OSAL_FIXED_FILE_FORM_BYTES);
    for (STRING_OBJECT hText : hLocation->ahTexts)
    {
        if (hText != nullptr)
        {
            const int32_t n32 = STRING_n32WriteToFile(hText, hFile);
            if (n32 < 0)
            {
                return -1;
            }
            n32Total += n32;
        }
        // The NUL ends the text, and for a missing text it is all that is written: seven empty
        // texts take 7 bytes.
        if (LOCFILE_bWriteU8(hFile, 0) != TRUE)
        {
            return -1;
        }
        ++n32Total;
    }
    if (LOCFILE_bWriteU8(hFile, hLocation->hLocId != nullptr ? 1 : 0) != TRUE)
    {
        return -1;
    }
    ++n32Total;
    if (hLocation->hLocId != nullptr)
    {
        const int32_t n32 = LOCID_n32WriteToFile(hLocation->hLocId, hFile);
        if (n32 < 0)
        {
            return -1;
        }
        n32Total += n32;
    }
    return n32Total;
}

LOCATION_OBJECT LOCATION_hReadFromFile(OSAL_FILE_OBJECT hFile)
{
    uint8_t un8Type = 0;
    // The type byte decides how many distances follow, so an unknown value ends the reading at
    // once.
    if (hFile == nullptr || LOCFILE_bReadU8(hFile, &un8Type) != TRUE ||
        (un8Type != LOCATION_AREA_TYPE_CIRCLE && un8Type != LOCATION_AREA_TYPE_RECTANGLE))
    {
        return nullptr;
    }
    const bool bRectangle = un8Type == LOCATION_AREA_TYPE_RECTANGLE;
    DISTANCE_OBJECT hExtent1 = nullptr;
    DISTANCE_OBJECT hExtent2 = nullptr;
    LOCATION_TEXTS_STRUCT sTexts = {};
    STRING_OBJECT* pahRead = &sTexts.hDescription;
    LOCID_OBJECT hLocId = nullptr;
    FIXED sLat = {};
    FIXED sLon = {};
    uint8_t un8HasLocId = 0;
    // The chain runs from left to right, so it also fixes the order of the fields in the file and
    // stops at the first one that fails.
    bool bOk = bReadOptionalDistance(hFile, &hExtent1) &&
               (!bRectangle || bReadOptionalDistance(hFile, &hExtent2)) && bReadFixed(hFile, &sLat) &&
               bReadFixed(hFile, &sLon);
    for (uint32_t un32 = 0; bOk && un32 < LOCATION_TEXT_COUNT; ++un32)
    {
        bOk = bReadText(hFile, &pahRead[un32]);
    }
    bOk = bOk && LOCFILE_bReadU8(hFile, &un8HasLocId) == TRUE && un8HasLocId <= 1;
    if (bOk && un8HasLocId == 1)
    {
        hLocId = LOCID_hReadFromFile(hFile);
        bOk = hLocId != nullptr;
    }
    if (!bOk)
    {
        // What was not reached is still null, so one cleanup serves a failure at any field.
        DISTANCE_vDestroy(hExtent1);
        DISTANCE_vDestroy(hExtent2);
        LOCID_vDestroy(hLocId);
        for (uint32_t un32 = 0; un32 < LOCATION_TEXT_COUNT; ++un32)
        {
            STRING_vDestroy(pahRead[un32]);
        }
        return nullptr;
    }
    if (!bRectangle)
    {
        // Takes over what was read, also on failure.
        return LOCATION_hCreateInternal(nullptr, hLocId, sLat.FixedValue, sLat.FractionalBits,
                                        sLon.FixedValue, sLon.FractionalBits, hExtent1, &sTexts, 0);
    }
    LOCATION_OBJECT ps = hAllocate(nullptr);
    if (ps != nullptr)
    {
        // The parts are moved into the location before the set-up runs, so from here a single
        // vFree releases all of them if the corner or the extents are refused.
        ps->hLocId = hLocId;
        for (uint32_t un32 = 0; un32 < LOCATION_TEXT_COUNT; ++un32)
        {
            ps->ahTexts[un32] = pahRead[un32];
        }
        if (bRectangleSetUp(ps, sLat, sLon, hExtent1, hExtent2))
        {
            return ps;
        }
        vFree(ps);
        return nullptr;
    }
    // The location could not be made and has taken nothing over, so the parts read from the file
    // are destroyed here.
    DISTANCE_vDestroy(hExtent1);
    DISTANCE_vDestroy(hExtent2);
    LOCID_vDestroy(hLocId);
    for (uint32_t un32 = 0; un32 < LOCATION_TEXT_COUNT; ++un32)
    {
        STRING_vDestroy(pahRead[un32]);
    }
    return nullptr;
}

int32_t LOCATION_n32Print(LOCATION_OBJECT hLocation, OSAL_FILE_OBJECT hFile)
{
    if (LOCATION_bValid(hLocation) != TRUE || hFile == nullptr)
    {
        return -1;
    }
    int32_t n32 =
        n32Printed(OSAL_iPrintf(hFile, "LOCATION: hLocation = 0x%p\n", static_cast<void*>(hLocation)));
    const LOCATION_AREA_TYPE_ENUM eType = hLocation->psArea->eType;
    n32 += n32Printed(OSAL_iPrintf(hFile, "%s",
                                   eType == LOCATION_AREA_TYPE_CIRCLE      ? "\tCircle\n"
                                   : eType == LOCATION_AREA_TYPE_RECTANGLE ? "\tRectangle\n"
                                                                           : "\tUnknown area type\n"));
    // Both helpers print nothing and count 0 for a missing value, so its block appears with empty
    // braces.
    const auto fnFixed = [hFile](OSAL_FIXED_OBJECT hFixed)
    { return hFixed != nullptr ? n32Printed(OSAL_n32FixedPrint(hFixed, hFile, FALSE)) : 0; };
    const auto fnDistance = [hFile](DISTANCE_OBJECT hDistance)
    { return hDistance != nullptr ? n32Printed(DISTANCE_n32Print(hDistance, hFile)) : 0; };
    n32 += n32PrintBlock(hFile, "Lat", [&] { return fnFixed(hLocation->hLat); });
    n32 += n32PrintBlock(hFile, "Lon", [&] { return fnFixed(hLocation->hLon); });
    if (eType == LOCATION_AREA_TYPE_CIRCLE)
    {
        n32 += n32PrintBlock(hFile, "Radius", [&] { return fnDistance(hLocation->hExtent1); });
    }
    else
    {
        n32 += n32PrintBlock(hFile, "Width", [&] { return fnDistance(hLocation->hExtent2); });
        n32 += n32PrintBlock(hFile, "Height", [&] { return fnDistance(hLocation->hExtent1); });
    }
    // In the order of ahTexts. The labels are printed through "%s", so they are not read as format
    // strings.
    constexpr const char* TEXT_LABELS[LOCATION_TEXT_COUNT] = {
        "\tDescription=\n", "\tStreetNum =\n", "\tStreetName =\n",  "\tCity =\n",
        "\tState =\n",      "\tZip Code =\n",  "\tPhone Number =\n"};
    for (uint32_t un32 = 0; un32 < LOCATION_TEXT_COUNT; ++un32)
    {
        n32 += n32Printed(OSAL_iPrintf(hFile, "%s", TEXT_LABELS[un32]));
        if (hLocation->ahTexts[un32] != nullptr)
        {
            n32 += n32Printed(STRING_n32Print(hLocation->ahTexts[un32], hFile));
        }
        n32 += n32Printed(OSAL_iPrintf(hFile, "\n"));
    }
    n32 += n32PrintBlock(hFile, "LOCID",
                         [&] {
                             return hLocation->hLocId != nullptr
                                        ? n32Printed(LOCID_n32Print(hLocation->hLocId, hFile, FALSE))
                                        : 0;
                         });
    return n32;
}

// ---------------------------------------------------------------------------------------------
// States, tags and the target type
// ---------------------------------------------------------------------------------------------

STRING_OBJECT LOCATION_hStateAbbreviation(uint8_t un8Index)
{
    if (un8Index == 0 || un8Index >= LOCATION_STATE_COUNT)
    {
        return nullptr;
    }
    // The lock covers the test and the creation, so two tasks asking at the same time get the same
    // text. A failed creation leaves the entry null and is tried again at the next call.
    std::lock_guard<std::mutex> sGuard(gsAbbreviationMutex);
    STRING_OBJECT& hAbbreviation = gahAbbreviations[un8Index];
    if (hAbbreviation == nullptr)
    {
        const char* pacText = STATE_TABLE[un8Index].pacAbbreviation;
        hAbbreviation = STRING_hCreateConst(pacText, std::strlen(pacText));
    }
    return hAbbreviation;
}

uint8_t LOCATION_un8StateIndex(STRING_OBJECT hAbbreviation)
{
    // No text gives 0, while a text that matches no state gives LOCATION_STATE_NOT_FOUND; callers
    // can tell the two apart.
    if (hAbbreviation == nullptr)
    {
        return 0;
    }
    // The longest abbreviation is three characters: a longer text matches no row.
    char acUpper[8] = {};
    const size_t tCopied = STRING_tCopyToCStr(hAbbreviation, acUpper, sizeof(acUpper));
    if (tCopied == 0 || tCopied >= sizeof(acUpper))
    {
        return LOCATION_STATE_NOT_FOUND;
    }
    // Runs over the whole buffer, as the NULs map to themselves. The cast keeps bytes above 127
    // from becoming negative indexes. "ca" becomes "CA" and gives 5.
    for (char& cChar : acUpper)
    {
        cChar = static_cast<char>(UPPER_TABLE.aun8[static_cast<unsigned char>(cChar)]);
    }
    // Starts at 1, so the text "RSV" of the reserved row is not found.
    for (uint8_t un8Index = 1; un8Index < LOCATION_STATE_COUNT; ++un8Index)
    {
        if (std::strcmp(acUpper, STATE_TABLE[un8Index].pacAbbreviation) == 0)
        {
            return un8Index;
        }
    }
    return LOCATION_STATE_NOT_FOUND;
}

namespace
{

constexpr char LOCATION_TAG_NAME[] = "Location";

struct TAG_SEARCH
{
    int32_t n32Id;     // the id looked for
    TAG_OBJECT hFound; // the matching child
};

// A tag's integer value. The tag stores it where the pointer handed in points (an int32_t**).
bool bTagInteger(TAG_OBJECT hTag, int32_t* pn32Value)
{
    int32_t* pn32Into = pn32Value;
    size_t tSize = sizeof(*pn32Value);
    return TAG_eGetTagValue(hTag, TAG_TYPE_INTEGER, &pn32Into, &tSize) == KRA_RETURN_CODE_SUCCESS;
}

// Returns TRUE to go on to the next child and FALSE to stop at a match. Children with another name
// or without a readable integer are passed over.
BOOLEAN bFindLocationTag(TAG_OBJECT hChild, void* pvArg)
{
    auto* psSearch = static_cast<TAG_SEARCH*>(pvArg);
    if (STRING_n16CompareCStr(LOCATION_TAG_NAME, sizeof(LOCATION_TAG_NAME) - 1, TAG_hName(hChild)) != 0)
    {
        return TRUE;
    }
    int32_t n32Value = 0;
    if (bTagInteger(hChild, &n32Value) && n32Value == psSearch->n32Id)
    {
        psSearch->hFound = hChild;
        return FALSE;
    }
    return TRUE;
}

} // namespace

// Stores just the LOCID's number, so a location without one cannot be saved. The position, extents
// and texts are not kept in the tag.
TAG_OBJECT LOCATION_hSaveToTag(TAG_OBJECT hTag, DSRL_TARGET_OBJECT hTarget)
{
    auto hLocation = static_cast<LOCATION_OBJECT>(hTarget);
    if (hTag == nullptr || LOCATION_bValid(hLocation) != TRUE || hLocation->hLocId == nullptr)
    {
        return nullptr;
    }
    TAG_SEARCH sSearch = {static_cast<int32_t>(LOCID_tId(hLocation->hLocId)), nullptr};
    (void)TAG_eIterateChildren(hTag, bFindLocationTag, &sSearch);
    // A child with the same id is reused, so saving a location twice does not add a second tag.
    if (sSearch.hFound != nullptr)
    {
        return sSearch.hFound;
    }
    TAG_OBJECT hNew = nullptr;
    if (TAG_eAdd(LOCATION_TAG_NAME, hTag, &hNew, nullptr) != KRA_RETURN_CODE_SUCCESS || hNew == nullptr)
    {
        return nullptr;
    }
    // A tag without its value would be of no use to a restore, so it is removed again when the
    // value cannot be set.
    if (TAG_eSetTagValue(hNew, TAG_TYPE_INTEGER, &sSearch.n32Id, sizeof(sSearch.n32Id), TRUE) !=
        KRA_RETURN_CODE_SUCCESS)
    {
        (void)TAG_eRemove(hNew, FALSE);
        return nullptr;
    }
    return hNew;
}

LOCATION_OBJECT LOCATION_hRestoreFromTag(TAG_OBJECT hTag)
{
    if (hTag == nullptr ||
        STRING_n16CompareCStr(LOCATION_TAG_NAME, sizeof(LOCATION_TAG_NAME) - 1, TAG_hName(hTag)) != 0)
    {
        return nullptr;
    }
    int32_t n32Value = 0;
    if (!bTagInteger(hTag, &n32Value))
    {
        return nullptr;
    }
    LOCID_OBJECT hLocId = LOCID_hCreate(static_cast<LOC_ID>(n32Value));
    if (hLocId == nullptr)
    {
        return nullptr;
    }
    // The creation stores a copy of the id, so the local one is destroyed whether or not the
    // location was made. The restored location has its id but no coordinates, no radius above zero
    // and no texts.
    LOCATION_OBJECT hLocation = LOCATION_hCreateForLocID(nullptr, nullptr, hLocId);
    LOCID_vDestroy(hLocId);
    return hLocation;
}

namespace
{

// Adapters between the general target type and the location functions. The checks stay in the
// functions they call, so a target of another type is refused there.
DSRL_TARGET_OBJECT hTargetDuplicate(KRA_OBJECT hOwner, DSRL_TARGET_OBJECT hTarget)
{
    return LOCATION_hDuplicateOwned(hOwner, static_cast<LOCATION_OBJECT>(hTarget));
}

BOOLEAN bTargetEqual(DSRL_TARGET_OBJECT hFirst, DSRL_TARGET_OBJECT hSecond)
{
    return LOCATION_bEqual(static_cast<LOCATION_OBJECT>(hFirst), static_cast<LOCATION_OBJECT>(hSecond));
}

void vTargetDestroy(DSRL_TARGET_OBJECT hTarget)
{
    LOCATION_vDestroy(static_cast<LOCATION_OBJECT>(hTarget));
}

} // namespace

void LOCATION_vFillTargetOperations(DT_TYPE_OPERATIONS_STRUCT* psOperations)
{
    if (psOperations != nullptr)
    {
        *psOperations = {hTargetDuplicate, bTargetEqual, vTargetDestroy};
    }
}

// The order must match LOCATION_INTERFACE_STRUCT. Several neighbours share a signature, such as
// the latitude and longitude getters or the seven texts, and the compiler would not notice if two
// of them were swapped.
const LOCATION_INTERFACE_STRUCT LOCATION = {LOCATION_hCreate,
                                            LOCATION_hCreateForLocID,
                                            LOCATION_hCreateRectangle,
                                            LOCATION_hDuplicate,
                                            LOCATION_eAreaType,
                                            LOCATION_hLat,
                                            LOCATION_hLon,
                                            LOCATION_hRadius,
                                            LOCATION_hHeight,
                                            LOCATION_hWidth,
                                            LOCATION_hDescription,
                                            LOCATION_hStreetNum,
                                            LOCATION_hStreetName,
                                            LOCATION_hCity,
                                            LOCATION_hState,
                                            LOCATION_hZipCode,
                                            LOCATION_hPhone,
                                            LOCATION_hLocID,
                                            LOCATION_hDistance,
                                            LOCATION_hCreateAtBearing,
                                            LOCATION_bIsPointInArea,
                                            LOCATION_hClosest,
                                            LOCATION_n32WriteToFile,
                                            LOCATION_hReadFromFile,
                                            LOCATION_n32Print,
                                            LOCATION_vDestroy,
                                            LOCATION_eIsPoint};
