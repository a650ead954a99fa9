// The song-tag service: keeps the address of the outside music store, where a listener's tagged
// songs are bought, in the configuration ("SONG_TAG_SRV" under the library's tag, holding
// "SONG_TAG_URL" of instance "MusicStore"), and offers the song-tag identifier conversions. The
// library makes one service at initialisation (KRA_hSongTagService) and destroys it at
// uninitialisation; the broadcast's global metadata sets the address.
#pragma once

#include <cstdint>

#include "audio/song_tag.h"
#include "core/kra_cid.h"
#include "core/kra_string.h"
#include "core/kra_tag.h"
#include "core/kra_types.h"
#include "link/gmd.h"

// =============================================================================================
// Constants
// =============================================================================================

inline constexpr const char* SONG_TAG_OBJECT_NAME = "SONG_TAG_SERVICE"; // the service object
inline constexpr const char* SONG_TAG_CONFIG_TAG = "SONG_TAG_SRV";      // its tag
inline constexpr const char* SONG_TAG_URL_TAG = "SONG_TAG_URL";         // the address's tag
inline constexpr const char* SONG_TAG_UNKNOWN_KIND_NAME = "Unknown";    // name of other kinds

// Store kinds; the instance of an address's tag is the kind's name.
typedef enum
{
    SONG_TAG_STORE_MUSIC = 0, // "MusicStore"
    SONG_TAG_STORE_COUNT = 1  // the number of kinds
} SONG_TAG_STORE_ENUM;

// The service's body (a library object with its own lock, no parent).
typedef struct
{
    STRING_OBJECT hUrl;    // the address of store kind 0 (a child STRING), null until known
    TAG_OBJECT hConfigTag; // "SONG_TAG_SRV"
    uint8_t un8Stored;     // 1 while the configuration holds the address in hUrl
} SONG_TAG_SERVICE_STRUCT;

// Called once by SONG_TAG_bIterate with the kind, the address (null when none) and the user value.
typedef BOOLEAN (*SONG_TAG_ITERATOR)(uint32_t un32Kind, STRING_OBJECT hUrl, void* pvUser);

// =============================================================================================
// Interface table
// =============================================================================================

// 1: the address STRING of a store kind (owned by the service: read it, do not destroy it). Null
// for another kind, when none is known, without service or when it cannot be locked.
STRING_OBJECT SONG_TAG_hUrl(uint32_t un32Kind);
// 2: calls tnFunction(0, address, user value) once with the service locked. TRUE when called;
// FALSE without function, without service, or when it cannot be locked.
BOOLEAN SONG_TAG_bIterate(SONG_TAG_ITERATOR tnFunction, void* pvUser);
// 3: SONG_TAG_eValue (song_tag.h).
// 4: a new library CID of type CID_SONG_TAG_ID with the value (freed with CID_vRelease); null when
// it cannot be made.
CID_OBJECT SONG_TAG_hCreateCID(uint32_t un32Value);

typedef struct
{
    decltype(&SONG_TAG_hUrl) hUrl;             // 1
    decltype(&SONG_TAG_bIterate) bIterate;     // 2
    decltype(&SONG_TAG_eValue) eValue;         // 3
    decltype(&SONG_TAG_hCreateCID) hCreateCID; // 4
} SONG_TAG_INTERFACE_STRUCT;

extern const SONG_TAG_INTERFACE_STRUCT SONG_TAG_INTERFACE;

// =============================================================================================
// Library operations
// =============================================================================================

// The name of a store kind: "MusicStore" for 0, "Unknown" for others.
const char* SONG_TAG_pacKindName(uint32_t un32Kind);

// Makes the service, finds or creates "SONG_TAG_SRV" under the parent tag and takes the address
// from its child "SONG_TAG_URL" of instance "MusicStore". Returns the service unlocked; null
// (nothing left behind) when the object or the tag cannot be had, or the walk or a copy fails.
KRA_OBJECT SONG_TAG_hCreate(TAG_OBJECT hParentTag);

// Frees the address and the service. An invalid handle is ignored.
void SONG_TAG_vDestroy(KRA_OBJECT hService);

// Sets the address of a store kind on the library's service. An address equal to the one held
// changes nothing; otherwise it is kept and "SONG_TAG_URL" of instance "MusicStore" under
// "SONG_TAG_SRV" is set to it with a save of the configuration.
// KRA_RETURN_CODE_SUCCESS (0): kept (or equal already, or a kind other than 0, which does nothing).
// KRA_RETURN_CODE_INVALID_INPUT (10): a null address.
// KRA_RETURN_CODE_NOT_INITIALIZED (5): no service, or it cannot be locked.
// KRA_RETURN_CODE_OUT_OF_MEMORY (9): the address STRING cannot be made.
// Other codes: those of TAG_eGet / TAG_eSetTagValue for the configuration (the new address is
//   kept in memory all the same, and the next call with it tries the configuration again).
KRA_RETURN_CODE_ENUM SONG_TAG_eSetUrl(uint32_t un32Kind, const char* pacUrl);

// Fills the song-tag slot of global metadata's services: the address it reads for a kind.
void SONG_TAG_vFillGmdServices(GMD_SERVICES_STRUCT* psServices);
