// Content descriptions (CDO): what a channel is playing now. A description holds four text
// identifiers (artist, title, composer, content info), a content type with a type-specific area,
// the art id the module reported and the art image the art service chose. Every change of an
// identifier goes through the decoder's content monitor, so that clients watching an identifier
// learn on which channels it is on air.
//
// The content types form a fixed table of eight entries, each with a record of hooks; this module
// owns the table, the generic description and the types UNKNOWN, INVALID, ENTERTAINMENT, MUSIC,
// NEWS and NON_PROGRAM. REPORT and SPORTS take their rows in the same table; their services supply
// the hooks.
//
// Descriptions share their channel's lock; the caller holds it. The table is written only while
// the library initialises and is read without locking afterwards.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/kra_cid.h"
#include "core/kra_image.h"
#include "core/kra_object.h"
#include "core/kra_string.h"
#include "core/kra_types.h"
#include "osal/osal.h"

// ---------------------------------------------------------------------------------------------
// Types
// ---------------------------------------------------------------------------------------------

// A content description (the body of its library object "CDO").
typedef KRA_OBJECT CDO_OBJECT;

// The null description.
#define CDO_INVALID_OBJECT ((CDO_OBJECT) nullptr)

// Content types: one character each.
typedef enum
{
    CDO_ENTERTAINMENT = 0x21, // '!' "Entertainment"
    CDO_MUSIC = 0x24,         // '$' "Music"
    CDO_NEWS = 0x3f,          // '?' "News"
    CDO_NON_PROGRAM = 0x5e,   // '^' "Non-Program"
    CDO_REPORT = 0x2a,        // '*' "Traffic and Weather Reports"
    CDO_SPORTS = 0x40,        // '@' "Sports"
    CDO_UNKNOWN = 0x55,       // 'U' "Unknown Content Type": the default type
    CDO_INVALID = 0x49        // 'I' "Invalid Content Type": the answer for invalid handles
} CDO_TYPE_ENUM;

// The number of content types in the table.
inline constexpr size_t CDO_NUM_TYPES = 8;

// The type-specific area: six words (24 bytes on a 32-bit target), so that areas holding handles
// fit on any host.
inline constexpr size_t CDO_TYPE_AREA_WORDS = 6;
inline constexpr size_t CDO_TYPE_AREA_SIZE = CDO_TYPE_AREA_WORDS * sizeof(void*);

// The type area, aligned for the handles the types keep in it.
typedef union
{
    uint8_t aun8Bytes[CDO_TYPE_AREA_SIZE]; // raw bytes
    void* apvWords[CDO_TYPE_AREA_WORDS];   // alignment for handles
} CDO_TYPE_AREA_UNION;

// Hooks of a content type; each may be null. Areas are the type's own.
typedef struct
{
    BOOLEAN (*bInit)(void);                                          // 0: at CDO_bInitialize
    void (*vUninit)(void);                                           // 1: at CDO_vUninitialize
    void (*vReleaseArea)(void* pvArea);                              // 2: a description leaves the type
    int16_t (*n16Equal)(const void* pvA, const void* pvB);           // 3: 0 equal
    int16_t (*n16Compare)(const void* pvA, const void* pvB);         // 4: ordering
    int32_t (*n32Print)(const void* pvArea, OSAL_FILE_OBJECT hFile); // 5: characters printed
    BOOLEAN (*bContentMatches)(const void* pvArea, CID_OBJECT hCid); // 6: the CID is in the area
} CDO_TYPE_HOOKS_STRUCT;

// A content-type record.
typedef struct
{
    uint32_t eType;                       // CDO_TYPE_ENUM code
    const char* pacName;                  // "CDO_MUSIC"...
    const char* pacDescription;           // "Music"...
    const void* pvDefaultArea;            // CDO_TYPE_AREA_SIZE bytes copied when the type is taken
    const CDO_TYPE_HOOKS_STRUCT* psHooks; // the hooks, null for none
} CDO_TYPE_INTERFACE_STRUCT;

// An entry of the content-type table.
typedef struct
{
    const CDO_TYPE_INTERFACE_STRUCT* psType; // the type record
    CID_OBJECT hId;                          // the type's identifier, registered by CDO_vSetTypeId
} CDO_TYPE_ENTRY_STRUCT;

// The body of a description.
typedef struct
{
    int32_t n32ArtId;                   // art identifier reported by the module
    CID_OBJECT hArtist;                 // CID_ARTIST_TEXT identifier or null
    CID_OBJECT hTitle;                  // CID_TITLE_TEXT identifier or null
    CID_OBJECT hComposer;               // CID_COMPOSER_TEXT identifier or null
    CID_OBJECT hContentInfo;            // CID_CONTENTINFO_TEXT identifier or null
    KRA_OBJECT hArt;                    // the art object the art service answered, or null
    CDO_TYPE_ENTRY_STRUCT* psTypeEntry; // the table entry of the current type
    CDO_TYPE_AREA_UNION uArea;          // the current type's area
} CDO_STRUCT;

// Sub-type letter for no sub-type.
inline constexpr uint32_t CDO_SUBTYPE_NONE = 0x20;

// Area of ENTERTAINMENT, NEWS and NON_PROGRAM.
typedef struct
{
    uint32_t un32SubType; // sub-type letter, CDO_SUBTYPE_NONE for none
    CID_OBJECT hId;       // sub-type identifier or null
} CDO_SUBTYPE_CONTENT_STRUCT;

// Area of MUSIC.
typedef struct
{
    uint32_t un32SubType; // sub-type letter, CDO_SUBTYPE_NONE for none
    CID_OBJECT hArtistId; // CID_VQR_ARTIST_ID identifier or null
    CID_OBJECT hSongId;   // CID_VQR_SONG_ID identifier or null
    CID_OBJECT hSongTag;  // CID_SONG_TAG_ID identifier or null
} MUSIC_CONTENT_STRUCT;

static_assert(sizeof(MUSIC_CONTENT_STRUCT) <= CDO_TYPE_AREA_SIZE, "music area must fit");
static_assert(sizeof(CDO_SUBTYPE_CONTENT_STRUCT) <= CDO_TYPE_AREA_SIZE, "sub-type area must fit");

// The texts of a module content record that CDO_eUpdateText applies (each null for none).
typedef struct
{
    const char* pacArtist;      // artist text
    const char* pacTitle;       // title text
    const char* pacComposer;    // composer text
    const char* pacContentInfo; // content-info text
} CDO_TEXT_DATA_STRUCT;

// Field mask of CDO_eUpdateText.
inline constexpr uint32_t CDO_FIELD_ARTIST = 0x1;
inline constexpr uint32_t CDO_FIELD_TITLE = 0x2;
inline constexpr uint32_t CDO_FIELD_COMPOSER = 0x4;
inline constexpr uint32_t CDO_FIELD_CONTENTINFO = 0x8;

// Results of the compares for invalid arguments or different types.
inline constexpr int16_t CDO_COMPARE_INVALID = -32768;

// Art id read through an invalid handle.
inline constexpr int32_t CDO_ART_ID_NONE = -1;

// Callback of CDO_bIterateTypes: FALSE stops the walk.
typedef BOOLEAN (*CDO_ITERATE_FUNCTION)(CID_OBJECT hId, CDO_TYPE_ENUM eType, const char* pacDescription,
                                        void* pvArgument);

// ---------------------------------------------------------------------------------------------
// Interface table
// ---------------------------------------------------------------------------------------------

// The 15 operations of the CDO interface, in slot order.
typedef struct
{
    CDO_TYPE_ENUM (*eType)(CDO_OBJECT hCdo);                                     // 0
    CID_OBJECT (*hId)(CDO_OBJECT hCdo);                                          // 1
    const char* (*pacDescription)(CDO_OBJECT hCdo);                              // 2
    STRING_OBJECT (*hArtist)(CDO_OBJECT hCdo);                                   // 3
    CID_OBJECT (*hArtistId)(CDO_OBJECT hCdo);                                    // 4
    STRING_OBJECT (*hTitle)(CDO_OBJECT hCdo);                                    // 5
    CID_OBJECT (*hTitleId)(CDO_OBJECT hCdo);                                     // 6
    STRING_OBJECT (*hComposer)(CDO_OBJECT hCdo);                                 // 7
    CID_OBJECT (*hComposerId)(CDO_OBJECT hCdo);                                  // 8
    STRING_OBJECT (*hContentInfo)(CDO_OBJECT hCdo);                              // 9
    CID_OBJECT (*hContentInfoId)(CDO_OBJECT hCdo);                               // 10
    KRA_OBJECT (*hArtImage)(CDO_OBJECT hCdo);                                    // 11
    int16_t (*n16Compare)(CDO_OBJECT hA, CDO_OBJECT hB);                         // 12
    BOOLEAN (*bIterateTypes)(CDO_ITERATE_FUNCTION tnFunction, void* pvArgument); // 13
    int32_t (*n32Print)(CDO_OBJECT hCdo, OSAL_FILE_OBJECT hFile);                // 14
} CDO_INTERFACE_STRUCT;

// The CDO interface.
extern const CDO_INTERFACE_STRUCT CDO;

// 0: the current type's code; CDO_INVALID for an invalid handle.
CDO_TYPE_ENUM CDO_eType(CDO_OBJECT hCdo);
// 1: the current type's identifier; null when none is registered or the handle is invalid.
CID_OBJECT CDO_hId(CDO_OBJECT hCdo);
// 2: the current type's description text; "Invalid Content Type" for an invalid handle.
const char* CDO_pacDescription(CDO_OBJECT hCdo);
// 3, 5, 7, 9: the value STRING of the artist, title, composer or content-info identifier; null
// when there is none or the handle is invalid.
STRING_OBJECT CDO_hArtist(CDO_OBJECT hCdo);
STRING_OBJECT CDO_hTitle(CDO_OBJECT hCdo);
STRING_OBJECT CDO_hComposer(CDO_OBJECT hCdo);
STRING_OBJECT CDO_hContentInfo(CDO_OBJECT hCdo);
// 4, 6, 8, 10: the identifiers themselves; null when none or invalid.
CID_OBJECT CDO_hArtistId(CDO_OBJECT hCdo);
CID_OBJECT CDO_hTitleId(CDO_OBJECT hCdo);
CID_OBJECT CDO_hComposerId(CDO_OBJECT hCdo);
CID_OBJECT CDO_hContentInfoId(CDO_OBJECT hCdo);
// 11: the stored art object (the art service's, valid while the service keeps it: a stale one
// fails the object check); null for none or an invalid handle.
KRA_OBJECT CDO_hArtImage(CDO_OBJECT hCdo);
// 12: ordering of two descriptions of one type: the type's compare hook on the two areas, else
// CID_n16Compare of the types' identifiers. CDO_COMPARE_INVALID when either handle is invalid,
// the types differ, or the type has neither.
int16_t CDO_n16Compare(CDO_OBJECT hA, CDO_OBJECT hB);
// 13: calls tnFunction(identifier, code, description, argument) for each table entry in order
// that has an identifier, stopping at the first FALSE. FALSE for a null function, else TRUE.
BOOLEAN CDO_bIterateTypes(CDO_ITERATE_FUNCTION tnFunction, void* pvArgument);
// 14: debug print. The characters printed; -1 for an invalid handle or a null file.
int32_t CDO_n32Print(CDO_OBJECT hCdo, OSAL_FILE_OBJECT hFile);

// ---------------------------------------------------------------------------------------------
// Library-internal operations
// ---------------------------------------------------------------------------------------------

// Runs every type's init hook in table order and sets the default type. When a hook refuses, the
// uninit hooks of the types before it run in reverse order, the default is cleared: FALSE.
BOOLEAN CDO_bInitialize(void);
// Runs every type's uninit hook in table order.
void CDO_vUninitialize(void);
// Stores (null: clears) the identifier of the type with the code; an unknown code does nothing.
void CDO_vSetTypeId(uint32_t eType, CID_OBJECT hId);

// A description of the default type under hOwner (sharing its lock): default area, no
// identifiers, art id 0, no art. Null when the object cannot be made.
CDO_OBJECT CDO_hCreate(KRA_OBJECT hOwner);
// Clears the texts through the content monitor, drops the art, releases the type and destroys the
// description. An invalid handle is ignored.
void CDO_vDestroy(CDO_OBJECT hCdo);
// Moves the description to the type with the code: the current type's area is released, the
// identifiers are replaced in the content monitor and the new area is taken from the type's
// default. An unknown code leaves it UNKNOWN. The description, or null for an invalid handle.
CDO_OBJECT CDO_hChangeType(CDO_OBJECT hCdo, uint32_t eType);
// Applies the texts of the fields in un32Mask to the channel's own description through the
// content monitor and notifies a subscribed channel with the changed bits (also with none).
// 0 (SUCCESS): applied. 10 (INVALID_INPUT): null data. 6 (INVALID_OBJECT): invalid channel or no
// own description.
KRA_RETURN_CODE_ENUM CDO_eUpdateText(KRA_OBJECT hChannel, const CDO_TEXT_DATA_STRUCT* psData,
                                     uint32_t un32Mask);
// Asks the art service of the channel's art association for the art of the description's content
// and stores it (with a reference of its own; the one it replaces is dropped); notifies the
// channel with its art bit when the art changed.
// 0 (SUCCESS): asked. 10 (INVALID_INPUT): the description or the channel is null.
KRA_RETURN_CODE_ENUM CDO_eUpdateArt(CDO_OBJECT hCdo, KRA_OBJECT hChannel);
// Stores the art id.
void CDO_vSetArtId(CDO_OBJECT hCdo, int32_t n32ArtId);
// The art id; CDO_ART_ID_NONE for an invalid handle.
int32_t CDO_n32ArtId(CDO_OBJECT hCdo);
// The type area; null for an invalid handle.
void* CDO_pvTypeData(CDO_OBJECT hCdo);
// The description that holds the area; null for null or for an area of no live description.
CDO_OBJECT CDO_hFromTypeData(const void* pvArea);
// TRUE when the CID equals the type's identifier, the artist, title, composer or content info, or
// the type's content-matches hook says so. FALSE for an invalid description or a null CID.
BOOLEAN CDO_bContentMatches(CDO_OBJECT hCdo, CID_OBJECT hCid);
// An identifier from the CID pool of the channel cache that the description's owner belongs to;
// null when the description has no owner or the CID cannot be made.
CID_OBJECT CDO_hCreateCid(CDO_OBJECT hCdo, uint32_t eType, const void* pvRaw);

// The type records of the table, for the type modules and for tests.
const CDO_TYPE_INTERFACE_STRUCT* CDO_psTypeRecord(uint32_t eType);

// ---------------------------------------------------------------------------------------------
// Services of the higher layers
// ---------------------------------------------------------------------------------------------

// Change bits a description hands to its channel's notification (the channel's own bits).
inline constexpr uint32_t CDO_CHANGE_TITLE = 0x20;
inline constexpr uint32_t CDO_CHANGE_ARTIST = 0x40;
inline constexpr uint32_t CDO_CHANGE_COMPOSER = 0x80;
inline constexpr uint32_t CDO_CHANGE_CONTENTINFO = 0x100;
inline constexpr uint32_t CDO_CHANGE_ART = 0x800;

// What descriptions need of the channel, the content monitor, the song tags, the art service and
// the services of the REPORT and SPORTS rows. Each provider fills its own slots; library start
// registers the record. An empty slot means that service is absent: the step is skipped, as
// noted per slot.
typedef struct
{
    // The channel (hChannel is a channel handle). Empty: no own description (updates answer 6),
    // not subscribed, no notification, no art association, no identifier pool.
    CDO_OBJECT (*hChannelOwnCdo)(KRA_OBJECT hChannel);
    KRA_RETURN_CODE_ENUM (*eChannelIsSubscribed)(KRA_OBJECT hChannel, BOOLEAN* pbSubscribed);
    int16_t (*n16ChannelServiceId)(KRA_OBJECT hChannel);
    void (*vChannelNotify)(KRA_OBJECT hChannel, uint32_t un32Changes); // CDO_CHANGE_* bits
    KRA_OBJECT (*hChannelArtAssociation)(KRA_OBJECT hChannel);
    CID_OBJECT (*hChannelCreateCid)(KRA_OBJECT hChannel, uint32_t eType, const void* pvRaw);
    // The content monitor's identifier slots of a description. Empty: updates change nothing
    // (FALSE), replacements are not reported, and a clear still releases the slot's identifier
    // so that nothing leaks.
    BOOLEAN (*bCmeUpdateCid)(CDO_OBJECT hCdo, uint32_t eType, const void* pvRaw, CID_OBJECT* phSlot);
    BOOLEAN (*bCmeReplaceCid)(CDO_OBJECT hCdo, CID_OBJECT hOld, CID_OBJECT hNew);
    KRA_RETURN_CODE_ENUM (*eCmeClearCid)(CDO_OBJECT hCdo, CID_OBJECT* phSlot);
    // The raw value of a song-tag identifier (0 with the value). Empty: prints omit the song tag.
    KRA_RETURN_CODE_ENUM (*eSongTagValue)(CID_OBJECT hCid, uint32_t* pun32Value);
    // The art object of content on air from an art service (service id 0 when the channel is not
    // subscribed; content id 0 for none; the content type character). The description keeps it
    // without a reference. Empty: no art.
    KRA_OBJECT(*hArtContent)
    (KRA_OBJECT hArtService, uint16_t un16ServiceId, uint32_t un32ContentId, uint32_t eContentType);
    // Hooks of the MUSIC, REPORT and SPORTS rows. Empty: MUSIC keeps this module's own, REPORT
    // and SPORTS have none.
    const CDO_TYPE_HOOKS_STRUCT* psMusicHooks;
    const CDO_TYPE_HOOKS_STRUCT* psReportHooks;
    const CDO_TYPE_HOOKS_STRUCT* psSportsHooks;
    // The default area of the SPORTS row (CDO_TYPE_AREA_SIZE bytes), whose layout is its
    // service's. Empty: the row's own (zeros).
    const void* pvSportsArea;
} CDO_SERVICES_STRUCT;

// Registers the services (the record must live as long as the process; null clears them). Set
// before the content types initialise, cleared after they stop.
void CDO_vServicesSet(const CDO_SERVICES_STRUCT* psServices);

// ---------------------------------------------------------------------------------------------
// Sub-type interfaces
// ---------------------------------------------------------------------------------------------

// Each accessor answers only for a description of its own type: otherwise the letter is
// CDO_SUBTYPE_NONE and the handle null.

typedef struct
{
    uint32_t (*eSubType)(CDO_OBJECT hCdo); // 0: sub-type letter
    CID_OBJECT (*hId)(CDO_OBJECT hCdo);    // 1: sub-type identifier
} CDO_SUBTYPE_INTERFACE_STRUCT;

typedef CDO_SUBTYPE_INTERFACE_STRUCT ENTERTAINMENT_INTERFACE_STRUCT;
typedef CDO_SUBTYPE_INTERFACE_STRUCT NEWS_INTERFACE_STRUCT;
typedef CDO_SUBTYPE_INTERFACE_STRUCT NON_PROGRAM_INTERFACE_STRUCT;

typedef struct
{
    uint32_t (*eSubType)(CDO_OBJECT hCdo);                      // 0: sub-type letter
    CID_OBJECT (*hArtistId)(CDO_OBJECT hCdo);                   // 1: artist id
    CID_OBJECT (*hSongId)(CDO_OBJECT hCdo);                     // 2: song id
    CID_OBJECT (*hSongTag)(CDO_OBJECT hCdo, uint32_t un32Kind); // 3: song tag of kind 0
} MUSIC_INTERFACE_STRUCT;

// The only song-tag kind.
inline constexpr uint32_t MUSIC_SONG_TAG_KIND = 0;

extern const ENTERTAINMENT_INTERFACE_STRUCT ENTERTAINMENT;
extern const MUSIC_INTERFACE_STRUCT MUSIC;
extern const NEWS_INTERFACE_STRUCT NEWS;
extern const NON_PROGRAM_INTERFACE_STRUCT NON_PROGRAM;

uint32_t ENTERTAINMENT_eSubType(CDO_OBJECT hCdo);
CID_OBJECT ENTERTAINMENT_hId(CDO_OBJECT hCdo);
uint32_t MUSIC_eSubType(CDO_OBJECT hCdo);
CID_OBJECT MUSIC_hArtistId(CDO_OBJECT hCdo);
CID_OBJECT MUSIC_hSongId(CDO_OBJECT hCdo);
// The song tag for kind MUSIC_SONG_TAG_KIND, null for any other kind.
CID_OBJECT MUSIC_hSongTag(CDO_OBJECT hCdo, uint32_t un32Kind);
uint32_t NEWS_eSubType(CDO_OBJECT hCdo);
CID_OBJECT NEWS_hId(CDO_OBJECT hCdo);
uint32_t NON_PROGRAM_eSubType(CDO_OBJECT hCdo);
CID_OBJECT NON_PROGRAM_hId(CDO_OBJECT hCdo);
