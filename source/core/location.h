// Locations: the library's value object for a place. A latitude and a longitude in degrees, an
// area around them (a circle given by a radius, or a rectangle given by a height and a width),
// seven optional address texts and an optional location identifier. The receiver's position and
// the data services' result lists are LOCATIONs, and the services ask them geometric questions:
// the distance between two places, the place at a distance and bearing, whether a point, a line or
// another area lies in an area. Angles are in degrees except where said; distances between places
// are great-circle angles (radians) that a DISTANCE turns into miles or kilometres.
//
// A LOCATION is the payload "Location" of a result-list target of type 0 (data/dt.h), so result
// lists hold LOCATIONs and other targets alike; its copy, compare and destroy are installed for
// that type at library start (LOCATION_vFillTargetOperations).
//
// LOCATIONs have no lock: the holder serialises access. The corners, radian values and sine and
// cosine are cached lazily by the first computation that needs them, so even the geometric
// queries write the object.
#pragma once

#include <cstdint>

#include "core/distance.h"
#include "core/kra_string.h"
#include "core/kra_tag.h"
#include "core/kra_types.h"
#include "core/locid.h"
#include "data/dt.h"
#include "osal/osal_fixed.h"

// ---------------------------------------------------------------------------------------------
// Types
// ---------------------------------------------------------------------------------------------

typedef enum
{
    LOCATION_AREA_TYPE_CIRCLE = 0,    // centre and radius
    LOCATION_AREA_TYPE_RECTANGLE = 1, // south-west corner, height and width
    LOCATION_AREA_TYPE_INVALID = 2    // the answer for an invalid handle
} LOCATION_AREA_TYPE_ENUM;

// The number of address texts.
inline constexpr uint32_t LOCATION_TEXT_COUNT = 7;

// The address texts, in this order, as given to creation and update.
typedef struct
{
    STRING_OBJECT hDescription; // description
    STRING_OBJECT hStreetNum;   // street number
    STRING_OBJECT hStreetName;  // street name
    STRING_OBJECT hCity;        // city
    STRING_OBJECT hState;       // state
    STRING_OBJECT hZipCode;     // zip code
    STRING_OBJECT hPhone;       // phone
} LOCATION_TEXTS_STRUCT;

// Modes of LOCATION_bSetTexts.
inline constexpr uint8_t LOCATION_TEXTS_CHANGED = 0; // replace each given text that differs
inline constexpr uint8_t LOCATION_TEXTS_ALL = 1;     // replace all seven; absent ones by none

// The state index answered when no row matches; the rows run 0..96.
inline constexpr uint8_t LOCATION_STATE_NOT_FOUND = 97;
inline constexpr uint8_t LOCATION_STATE_COUNT = 97;

// The device flag of a location that follows the receiver's position.
inline constexpr uint8_t LOCATION_DEVICE_FLAG = 1;

// The result of LOCATION_eIsPoint for an invalid handle or a null output.
inline constexpr uint32_t LOCATION_ERROR_INVALID = 41;

// The most passes of the segment clipping loop; a segment not settled by then does not cross.
inline constexpr uint32_t LOCATION_CLIP_MAX_PASSES = 8;

struct LOCATION_AREA_STRUCT;
struct LOCATION_STRUCT;
typedef LOCATION_STRUCT* LOCATION_OBJECT;
#define LOCATION_INVALID_OBJECT ((LOCATION_OBJECT) nullptr)

// The body of a location (the payload of its target object).
struct LOCATION_STRUCT
{
    OSAL_FIXED_OBJECT_STRUCT sLat;              // centre latitude (degrees)
    OSAL_FIXED_OBJECT_STRUCT sLon;              // centre longitude (degrees)
    OSAL_FIXED_OBJECT hLat;                     // &sLat, null while unset
    OSAL_FIXED_OBJECT hLon;                     // &sLon, null while unset
    OSAL_FIXED_OBJECT_STRUCT sSouthWestLat;     // cached south-west corner latitude
    OSAL_FIXED_OBJECT_STRUCT sSouthWestLon;     // cached south-west corner longitude
    OSAL_FIXED_OBJECT_STRUCT sNorthEastLat;     // cached north-east corner latitude
    OSAL_FIXED_OBJECT_STRUCT sNorthEastLon;     // cached north-east corner longitude
    uint8_t un8CornersValid;                    // 1 while the corner cache holds
    LOCID_OBJECT hLocId;                        // owned; null when none
    STRING_OBJECT ahTexts[LOCATION_TEXT_COUNT]; // owned; in LOCATION_TEXTS_STRUCT order
    uint32_t un32Device;                        // 1 for a location that follows the receiver
    DISTANCE_OBJECT hExtent1;                   // circle: radius; rectangle: height
    DISTANCE_OBJECT hExtent2;                   // rectangle: width
    const LOCATION_AREA_STRUCT* psArea;         // the area descriptor
    uint8_t un8Point;                           // 1 when the area has no extent
    OSAL_FIXED_OBJECT_STRUCT sRadLat;           // cached latitude in radians
    OSAL_FIXED_OBJECT_STRUCT sRadLon;           // cached longitude in radians
    uint8_t un8RadiansValid;                    // 1 while the radian cache holds
    OSAL_FIXED_OBJECT_STRUCT sSinLat;           // cached sine of the latitude
    OSAL_FIXED_OBJECT_STRUCT sCosLat;           // cached cosine of the latitude
    uint8_t un8SineValid;                       // 1 while the sine cache holds
};

// The interface table.
typedef struct
{
    LOCATION_OBJECT (*hCreate)(OSAL_FIXED_OBJECT hLat, OSAL_FIXED_OBJECT hLon, DISTANCE_OBJECT hRadius); // 0
    LOCATION_OBJECT (*hCreateForLocID)
    (OSAL_FIXED_OBJECT hLat, OSAL_FIXED_OBJECT hLon, LOCID_OBJECT hLocId); // 1
    LOCATION_OBJECT (*hCreateRectangle)
    (OSAL_FIXED_OBJECT hLat, OSAL_FIXED_OBJECT hLon, DISTANCE_OBJECT hHeight,
     DISTANCE_OBJECT hWidth);                                             // 2
    LOCATION_OBJECT (*hDuplicate)(LOCATION_OBJECT hLocation);             // 3
    LOCATION_AREA_TYPE_ENUM (*eAreaType)(LOCATION_OBJECT hLocation);      // 4
    OSAL_FIXED_OBJECT (*hLat)(LOCATION_OBJECT hLocation);                 // 5
    OSAL_FIXED_OBJECT (*hLon)(LOCATION_OBJECT hLocation);                 // 6
    DISTANCE_OBJECT (*hRadius)(LOCATION_OBJECT hLocation);                // 7
    DISTANCE_OBJECT (*hHeight)(LOCATION_OBJECT hLocation);                // 8
    DISTANCE_OBJECT (*hWidth)(LOCATION_OBJECT hLocation);                 // 9
    STRING_OBJECT (*hDescription)(LOCATION_OBJECT hLocation);             // 10
    STRING_OBJECT (*hStreetNum)(LOCATION_OBJECT hLocation);               // 11
    STRING_OBJECT (*hStreetName)(LOCATION_OBJECT hLocation);              // 12
    STRING_OBJECT (*hCity)(LOCATION_OBJECT hLocation);                    // 13
    STRING_OBJECT (*hState)(LOCATION_OBJECT hLocation);                   // 14
    STRING_OBJECT (*hZipCode)(LOCATION_OBJECT hLocation);                 // 15
    STRING_OBJECT (*hPhone)(LOCATION_OBJECT hLocation);                   // 16
    LOCID_OBJECT (*hLocID)(LOCATION_OBJECT hLocation);                    // 17
    DISTANCE_OBJECT (*hDistance)(LOCATION_OBJECT hA, LOCATION_OBJECT hB); // 18
    LOCATION_OBJECT (*hCreateAtBearing)
    (LOCATION_OBJECT hLocation, DISTANCE_OBJECT hDistance,
     OSAL_FIXED_OBJECT hBearing); // 19
    BOOLEAN (*bIsPointInArea)
    (LOCATION_OBJECT hLocation, OSAL_FIXED_OBJECT hLat, OSAL_FIXED_OBJECT hLon);                     // 20
    LOCATION_OBJECT (*hClosest)(LOCATION_OBJECT hReference, LOCATION_OBJECT hA, LOCATION_OBJECT hB); // 21
    int32_t (*n32WriteToFile)(LOCATION_OBJECT hLocation, OSAL_FILE_OBJECT hFile);                    // 22
    LOCATION_OBJECT (*hReadFromFile)(OSAL_FILE_OBJECT hFile);                                        // 23
    int32_t (*n32Print)(LOCATION_OBJECT hLocation, OSAL_FILE_OBJECT hFile);                          // 24
    void (*vDestroy)(LOCATION_OBJECT hLocation);                                                     // 25
    uint32_t (*eIsPoint)(LOCATION_OBJECT hLocation, uint8_t* pun8Point);                             // 26
} LOCATION_INTERFACE_STRUCT;

extern const LOCATION_INTERFACE_STRUCT LOCATION;

// ---------------------------------------------------------------------------------------------
// Interface operations
// ---------------------------------------------------------------------------------------------

// 0: a circle at the point with a copy of the radius (none: a point). Null when the centre is not
// within latitude 0..90 and longitude -178..-30, the latitude plus the radius passes 90, a corner
// falls outside those bounds, or no memory.
LOCATION_OBJECT LOCATION_hCreate(OSAL_FIXED_OBJECT hLat, OSAL_FIXED_OBJECT hLon, DISTANCE_OBJECT hRadius);
// 1: a point with a copy of the LOCID (required); coordinates, when given, both and within bounds.
LOCATION_OBJECT LOCATION_hCreateForLocID(OSAL_FIXED_OBJECT hLat, OSAL_FIXED_OBJECT hLon, LOCID_OBJECT hLocId);
// 2: a rectangle whose south-west corner is the point (within bounds); height and width both zero
// or both non-zero; the north-east corner within bounds.
LOCATION_OBJECT LOCATION_hCreateRectangle(OSAL_FIXED_OBJECT hLat, OSAL_FIXED_OBJECT hLon,
                                          DISTANCE_OBJECT hHeight, DISTANCE_OBJECT hWidth);
// 3: an independent copy (no owner).
LOCATION_OBJECT LOCATION_hDuplicate(LOCATION_OBJECT hLocation);
// 4: the area type; LOCATION_AREA_TYPE_INVALID for an invalid handle.
LOCATION_AREA_TYPE_ENUM LOCATION_eAreaType(LOCATION_OBJECT hLocation);
// 5, 6: the centre's values; null while unset or for an invalid handle.
OSAL_FIXED_OBJECT LOCATION_hLat(LOCATION_OBJECT hLocation);
OSAL_FIXED_OBJECT LOCATION_hLon(LOCATION_OBJECT hLocation);
// 7-9: radius (null for a rectangle), height and width (null for a circle).
DISTANCE_OBJECT LOCATION_hRadius(LOCATION_OBJECT hLocation);
DISTANCE_OBJECT LOCATION_hHeight(LOCATION_OBJECT hLocation);
DISTANCE_OBJECT LOCATION_hWidth(LOCATION_OBJECT hLocation);
// 10-16: the texts, owned by the location; null when absent.
STRING_OBJECT LOCATION_hDescription(LOCATION_OBJECT hLocation);
STRING_OBJECT LOCATION_hStreetNum(LOCATION_OBJECT hLocation);
STRING_OBJECT LOCATION_hStreetName(LOCATION_OBJECT hLocation);
STRING_OBJECT LOCATION_hCity(LOCATION_OBJECT hLocation);
STRING_OBJECT LOCATION_hState(LOCATION_OBJECT hLocation);
STRING_OBJECT LOCATION_hZipCode(LOCATION_OBJECT hLocation);
STRING_OBJECT LOCATION_hPhone(LOCATION_OBJECT hLocation);
// 17: the location id, owned by the location.
LOCID_OBJECT LOCATION_hLocID(LOCATION_OBJECT hLocation);
// 18: a new angular DISTANCE between the centres; null when either lacks coordinates or a step fails.
DISTANCE_OBJECT LOCATION_hDistance(LOCATION_OBJECT hA, LOCATION_OBJECT hB);
// 19: a new point at the destination; null outside the bounds or when a step fails.
LOCATION_OBJECT LOCATION_hCreateAtBearing(LOCATION_OBJECT hLocation, DISTANCE_OBJECT hDistance,
                                          OSAL_FIXED_OBJECT hBearing);
// 20: the area's contains test.
BOOLEAN LOCATION_bIsPointInArea(LOCATION_OBJECT hLocation, OSAL_FIXED_OBJECT hLat, OSAL_FIXED_OBJECT hLon);
// 21: a when its distance to the reference is not greater than b's, else b; null when a distance
// cannot be computed.
LOCATION_OBJECT LOCATION_hClosest(LOCATION_OBJECT hReference, LOCATION_OBJECT hA, LOCATION_OBJECT hB);
// 22: the file form; bytes written, -1 for invalid arguments or a failed write.
int32_t LOCATION_n32WriteToFile(LOCATION_OBJECT hLocation, OSAL_FILE_OBJECT hFile);
// 23: a new location from the file form; null for another area type, bad bytes, a short file or a
// failed set-up (nothing read is left behind).
LOCATION_OBJECT LOCATION_hReadFromFile(OSAL_FILE_OBJECT hFile);
// 24: debug print; characters printed, -1 for invalid arguments.
int32_t LOCATION_n32Print(LOCATION_OBJECT hLocation, OSAL_FILE_OBJECT hFile);
// 25: frees the location with its LOCID, texts and extents. An invalid handle is ignored.
void LOCATION_vDestroy(LOCATION_OBJECT hLocation);
// 26: the point flag into *pun8Point; 0, or LOCATION_ERROR_INVALID for an invalid handle or a
// null output.
uint32_t LOCATION_eIsPoint(LOCATION_OBJECT hLocation, uint8_t* pun8Point);

// ---------------------------------------------------------------------------------------------
// Further operations
// ---------------------------------------------------------------------------------------------

// A circle owned by hOwner (null: none) from raw centre values (a raw 0 leaves that coordinate
// unset). With un8Copy set the LOCID, radius and texts are copied; otherwise they are taken over
// (and released on failure). The bound checks apply only without a LOCID.
LOCATION_OBJECT LOCATION_hCreateInternal(KRA_OBJECT hOwner, LOCID_OBJECT hLocId, int32_t n32Lat,
                                         uint8_t un8LatBits, int32_t n32Lon, uint8_t un8LonBits,
                                         DISTANCE_OBJECT hRadius, const LOCATION_TEXTS_STRUCT* psTexts,
                                         uint8_t un8Copy);
// A location without coordinates that follows the receiver; the radius copied (zero miles when
// null). No checks.
LOCATION_OBJECT LOCATION_hCreateForDevice(DISTANCE_OBJECT hRadius);
// TRUE for a location made by LOCATION_hCreateForDevice.
BOOLEAN LOCATION_bIsDeviceLocation(LOCATION_OBJECT hLocation);
// The duplicate under an owner (null: none).
LOCATION_OBJECT LOCATION_hDuplicateOwned(KRA_OBJECT hOwner, LOCATION_OBJECT hLocation);
// Copies both values into the centre and forgets every cached value; both must be given.
BOOLEAN LOCATION_bSetCoordinates(LOCATION_OBJECT hLocation, OSAL_FIXED_OBJECT hLat, OSAL_FIXED_OBJECT hLon);
// The area's move: a circle's centre, a rectangle's south-west corner. Forgets the caches.
BOOLEAN LOCATION_bMoveTo(LOCATION_OBJECT hLocation, int32_t n32Lat, uint8_t un8LatBits, int32_t n32Lon,
                         uint8_t un8LonBits);
// Circles only: replaces the radius (copied when un8Copy is 1, else taken over); null puts a
// zero-mile radius and sets the point flag.
BOOLEAN LOCATION_bSetRadius(LOCATION_OBJECT hLocation, DISTANCE_OBJECT hRadius, uint8_t un8Copy);
// Replaces the location id (duplicated when un8Copy is 1, else taken over; null: none).
BOOLEAN LOCATION_bSetLocID(LOCATION_OBJECT hLocation, LOCID_OBJECT hLocId, uint8_t un8Copy);
// See LOCATION_TEXTS_CHANGED / LOCATION_TEXTS_ALL; other modes change nothing. FALSE only for
// invalid arguments.
BOOLEAN LOCATION_bSetTexts(LOCATION_OBJECT hLocation, const LOCATION_TEXTS_STRUCT* psTexts, uint8_t un8Mode,
                           uint8_t un8Copy);
// Same area type, equal centres, equal location ids and equal extents.
BOOLEAN LOCATION_bEqual(LOCATION_OBJECT hA, LOCATION_OBJECT hB);
// The north-east / south-west corner (either output may be null); FALSE without coordinates.
BOOLEAN LOCATION_bTopRight(LOCATION_OBJECT hLocation, OSAL_FIXED_OBJECT hLat, OSAL_FIXED_OBJECT hLon);
BOOLEAN LOCATION_bBottomLeft(LOCATION_OBJECT hLocation, OSAL_FIXED_OBJECT hLat, OSAL_FIXED_OBJECT hLon);
// TRUE when the point lies between the two corners (inclusive).
BOOLEAN LOCATION_bInBoundingBox(LOCATION_OBJECT hLocation, OSAL_FIXED_OBJECT hLat, OSAL_FIXED_OBJECT hLon);
// The destination at the distance and bearing (degrees clockwise from north) into the outputs.
BOOLEAN LOCATION_bPointAtBearing(LOCATION_OBJECT hLocation, DISTANCE_OBJECT hDistance,
                                 OSAL_FIXED_OBJECT hBearing, OSAL_FIXED_OBJECT hLat, OSAL_FIXED_OBJECT hLon);
// TRUE when the other location's area lies within this one's. A tolerance is refused (FALSE).
BOOLEAN LOCATION_bAreaInArea(LOCATION_OBJECT hLocation, LOCATION_OBJECT hOther, DISTANCE_OBJECT hTolerance);
// TRUE when the segment crosses the area's bounding box (a point: the centre +-0.0003 degrees).
BOOLEAN LOCATION_bSegmentCrossesArea(OSAL_FIXED_OBJECT hLon1, OSAL_FIXED_OBJECT hLat1,
                                     OSAL_FIXED_OBJECT hLon2, OSAL_FIXED_OBJECT hLat2,
                                     LOCATION_OBJECT hLocation);
// The edge test of a point-in-polygon count: TRUE when the segment straddles the location's
// latitude and the location lies west of the segment there.
BOOLEAN LOCATION_bRayCrossesSegment(OSAL_FIXED_OBJECT hLon1, OSAL_FIXED_OBJECT hLat1, OSAL_FIXED_OBJECT hLon2,
                                    OSAL_FIXED_OBJECT hLat2, LOCATION_OBJECT hLocation);
// A constant STRING of the abbreviation of state index 1..96 (never destroy it); null otherwise.
STRING_OBJECT LOCATION_hStateAbbreviation(uint8_t un8Index);
// The index of an abbreviation (any case); 97 when none matches, 0 for null.
uint8_t LOCATION_un8StateIndex(STRING_OBJECT hAbbreviation);
// For a LOCATION target with a location id: the child "Location" of the tag whose integer value is
// that id, added when there is none. Null otherwise.
TAG_OBJECT LOCATION_hSaveToTag(TAG_OBJECT hTag, DSRL_TARGET_OBJECT hTarget);
// A tag "Location" turned into a point location for the LOCID of its integer value; null otherwise.
LOCATION_OBJECT LOCATION_hRestoreFromTag(TAG_OBJECT hTag);
// TRUE for a live location.
BOOLEAN LOCATION_bValid(LOCATION_OBJECT hLocation);
// Fills the result-list target operations of type 0 with the location's copy, compare and destroy.
void LOCATION_vFillTargetOperations(DT_TYPE_OPERATIONS_STRUCT* psOperations);
