// The art service as the audio services reach it, and the records its protocol handlers hand
// over: channel and category art looked up by id, the album art of the content on air, the
// events the service posts to every decoder it is subscribed to, and the calls into the audio
// services that those events need (installed at library start, since audio sits below).
#pragma once

#include <cstdint>

#include "core/kra_event.h"
#include "core/kra_image.h"
#include "core/kra_object.h"
#include "core/kra_types.h"
#include "osal/osal.h"
#include "osal/osal_buffer.h"

// An art service handle (the service's data-service handle).
typedef KRA_OBJECT ART_SERVICE_OBJECT;
// An art object: the images the service associates with one channel, category or content.
typedef KRA_OBJECT ART_OBJECT;

// =============================================================================================
// Entry points of the audio services (they run on the callers' tasks, under the art lock)
// =============================================================================================

// The art object of the channel with this service id, made on first use from the default channel
// art. *pun32UpdateCount (may be null) receives its update count (0 for none). Null when the
// handle is not a set art service or there is no art.
ART_OBJECT ART_SERVICE_hGetChannelArt(ART_SERVICE_OBJECT hService, uint16_t un16ServiceId,
                                      uint32_t* pun32UpdateCount);

// The art object of the category, made on first use from the default category art. Null when the
// handle is not a set art service or there is no art.
ART_OBJECT ART_SERVICE_hGetCategoryArt(ART_SERVICE_OBJECT hService, uint16_t un16CategoryId);

// The album art of the content on air: the association of the service id (0 when the channel is
// not subscribed) chosen by content id and content type character. Null when the handle is not a
// set art service or nothing applies.
ART_OBJECT ART_SERVICE_hGetAlbumArt(ART_SERVICE_OBJECT hService, uint16_t un16ServiceId,
                                    uint32_t un32ContentId, uint32_t eContentType);

// =============================================================================================
// Decoder event
// =============================================================================================

// What the event tells a decoder.
typedef enum : uint32_t
{
    ART_SERVICE_EVENT_AVAILABLE = 0,     // the service is there; argument: ready products
    ART_SERVICE_EVENT_GONE = 1,          // the service is gone
    ART_SERVICE_EVENT_ALBUM_READY = 2,   // album art ready
    ART_SERVICE_EVENT_ALBUM_GONE = 3,    // album art gone
    ART_SERVICE_EVENT_CHANNEL_READY = 4, // channel art ready
    ART_SERVICE_EVENT_CHANNEL_GONE = 5,  // channel art gone
    ART_SERVICE_EVENT_CHANGED = 6        // art changed; the update list names what
} ART_SERVICE_EVENT_KIND_ENUM;

// Sub-kinds of ART_SERVICE_EVENT_CHANGED: whose art the update list names.
typedef enum : uint32_t
{
    ART_SERVICE_CHANGED_CHANNELS = 0,   // channels by service id
    ART_SERVICE_CHANGED_CATEGORIES = 1, // categories by category id
    ART_SERVICE_CHANGED_ALBUM = 2       // the content art of channels by service id
} ART_SERVICE_CHANGED_ENUM;

// Ready-product bits of ART_SERVICE_EVENT_AVAILABLE's argument.
inline constexpr uint32_t ART_SERVICE_READY_ALBUM = 0x1;   // album art ready
inline constexpr uint32_t ART_SERVICE_READY_CHANNEL = 0x2; // channel art ready

// Scopes of the channel cache's art service.
typedef enum : uint32_t
{
    ART_SERVICE_SCOPE_ALL = 0,    // channels, categories and contents
    ART_SERVICE_SCOPE_ALBUM = 1,  // the contents of the channels
    ART_SERVICE_SCOPE_CHANNEL = 2 // the channels
} ART_SERVICE_SCOPE_ENUM;

// The payload of the art service's decoder event (its id is numbered with the audio events).
typedef struct
{
    uint32_t eKind;              // ART_SERVICE_EVENT_KIND_ENUM
    ART_SERVICE_OBJECT hService; // the posting service
    uint32_t un32SubKind;        // ART_SERVICE_CHANGED_ENUM for ART_SERVICE_EVENT_CHANGED
    uint32_t un32Argument;       // ART_SERVICE_READY_* bits for ART_SERVICE_EVENT_AVAILABLE
    OSAL_LL_OBJECT hUpdateList;  // ART_SERVICE_EVENT_CHANGED: the receiver frees it; else null
} ART_SERVICE_DECODER_EVENT_STRUCT;

// One entry of the update list ("Art Service:UpdateEntry", sorted by source).
typedef struct
{
    ART_OBJECT hArt;             // the changed art object
    uint16_t un16Source;         // service id or category id
    OSAL_LL_ENTRY_OBJECT hEntry; // element in the update list
} ART_SERVICE_UPDATE_ENTRY_STRUCT;

// Handles the event on the decoder's task: sets or clears the channel cache's art service,
// refreshes the art the update list names and frees that list.
void ART_SERVICE_vDecoderEvent(KRA_OBJECT hDecoder, ART_SERVICE_DECODER_EVENT_STRUCT* psEvent);

// =============================================================================================
// Calls into the audio services
// =============================================================================================

// What the art service calls in the decoders and their channel caches.
typedef struct
{
    // An event of id un32EventId on the decoder's queue with its payload area (*ppvPayload);
    // posted with KRAE_bPostEvent. Null when none can be had.
    KRAE_EVENT_STRUCT* (*hAllocateEvent)(KRA_OBJECT hDecoder, uint32_t un32EventId, uint32_t un32Flags,
                                         void** ppvPayload);
    // The decoder's channel cache, or null.
    KRA_OBJECT (*hCCache)(KRA_OBJECT hDecoder);
    // Stores the art service (null clears it) in the channel cache and refreshes the art of the
    // scope (ART_SERVICE_SCOPE_ENUM).
    void (*vSetArtService)(KRA_OBJECT hCCache, ART_SERVICE_OBJECT hService, uint32_t eScope);
    // The cached channel of a service id, or null.
    KRA_OBJECT (*hChannel)(KRA_OBJECT hCCache, uint16_t un16ServiceId);
    // The cached category of a category id, or null.
    KRA_OBJECT (*hCategory)(KRA_OBJECT hCCache, uint16_t un16CategoryId);
    // Asks again for the channel's art; with bNotify the channel's callbacks hear of a change.
    void (*vUpdateChannelArt)(KRA_OBJECT hChannel, BOOLEAN bNotify);
    // Asks again for the category's art (with bUpdate) and notifies the category's callbacks.
    void (*vUpdateCategoryArt)(KRA_OBJECT hCategory, BOOLEAN bUpdate);
    // Asks again for the album art of the channel's current content.
    void (*vUpdateContentArt)(KRA_OBJECT hChannel);
} ART_DECODER_SERVICES_STRUCT;

// Installs a copy of the calls into the audio services (library start, before any service runs);
// a slot left null keeps the empty form. Null puts the empty record back (after the services
// stopped), whose calls find nothing and do nothing.
void ART_SERVICE_vDecoderServicesSet(const ART_DECODER_SERVICES_STRUCT* psServices);

// The installed calls or the empty record; never null, and no slot is null.
const ART_DECODER_SERVICES_STRUCT* ART_SERVICE_psDecoderServices(void);

// =============================================================================================
// Records of the protocol handlers
// =============================================================================================

// Source types of an association.
inline constexpr uint8_t ART_SOURCE_CHANNEL = 0;  // a service id
inline constexpr uint8_t ART_SOURCE_CATEGORY = 1; // a category id

// One image association of a channel or category.
typedef struct
{
    uint8_t bRemove;           // 1: the image's major version was 127
    uint8_t bAlternate;        // 1: from an alternate table
    uint8_t un8SourceType;     // ART_SOURCE_CHANNEL or ART_SOURCE_CATEGORY
    uint16_t un16Source;       // service id or category id
    uint16_t un16ImageId;      // image id, bit 9 from the table
    uint16_t un16ImageVersion; // 0x8000 | major << 8
    uint8_t un8ImageType;      // 0 or 2
    uint8_t bDefault;          // 1: applies to the default art
    uint8_t un8AssocVersion;   // the table's version
    uint8_t bConfirmed;        // 1 for a received association
    uint8_t bHighPriority;     // high-priority flag
} ART_ASSOCIATION_STRUCT;

// One image of an attribute message.
typedef struct
{
    uint16_t un16ImageId;         // image id (bit 9 set)
    uint16_t un16ImageVersion;    // major << 8 | minor
    uint8_t un8ImageType;         // 0 primary, 1 secondary, 2 category and type-10 images
    uint8_t un8CodeType;          // 0 PNG, 1 JPEG
    uint8_t bSecondaryPresent;    // 1: a secondary image comes with it
    uint32_t un32BackgroundColor; // 0xRRGGBB
    uint8_t un8BackgroundOptions; // 0x1 colour applies, 0x2 line bitmap applies
    uint32_t un32LineBitmapIndex; // 0 to 14
    // The line bitmap of the index (RGB triples) as the service's cache holds it, filled by the
    // service before it makes an image; null and 0 from the handlers.
    const uint8_t* pun8LineBitmap;
    uint32_t un32LineBitmapBytes; // bytes at pun8LineBitmap
} ART_IMAGE_ATTRIBUTES_STRUCT;

// An album association or the header of an album image.
typedef struct
{
    uint16_t un16ServiceId;    // service id
    uint32_t un32ContentId;    // content id
    uint16_t un16ImageId;      // image id
    uint16_t un16ImageVersion; // image version
    uint8_t un8TypeMask;       // type mask
    uint32_t un32ExpiryTime;   // expiry (UTC seconds); 0 from the handlers
    uint8_t bNoArt;            // no-art request; 0 from the handlers
    uint8_t bShowFallback;     // show-fallback request; 0 from the handlers
} ART_ALBUM_ITEM_STRUCT;

// Results of ART_SERVICE_eBeginAssociationTable.
typedef enum : uint32_t
{
    ART_TABLE_GO_ON = 0, // parse the table
    ART_TABLE_SKIP = 1,  // skip it
    ART_TABLE_FAILED = 2 // invalid service or the entries could not be walked
} ART_TABLE_RESULT_ENUM;

// The service calls of the protocol handlers (slots 11 to 19 of the art service's table).
// 11: (service, image type, changed, category flag, high-range flag) -> ART_TABLE_RESULT_ENUM.
uint32_t ART_SERVICE_eBeginAssociationTable(ART_SERVICE_OBJECT hService, uint8_t un8ImageType,
                                            uint8_t bChanged, uint8_t bCategory, uint8_t bHighRange);
// 12: TRUE; FALSE for an invalid service, a lock failure or a failed walk of a changed table.
BOOLEAN ART_SERVICE_bEndAssociationTable(ART_SERVICE_OBJECT hService);
// 13: FALSE for an invalid service, a lock failure or a null flag.
BOOLEAN ART_SERVICE_bUpdateAssociation(ART_SERVICE_OBJECT hService,
                                       const ART_ASSOCIATION_STRUCT* psAssociation, uint8_t* pbContinue);
// 14: TRUE on success.
BOOLEAN ART_SERVICE_bCompleteAssociationTable(ART_SERVICE_OBJECT hService, uint8_t bAlternate,
                                              uint8_t bHighRange, uint8_t bCategory);
// 15: stores an image of an attribute message. TRUE, FALSE on failure.
BOOLEAN ART_SERVICE_bUpdateImage(ART_SERVICE_OBJECT hService, const ART_IMAGE_ATTRIBUTES_STRUCT* psAttributes,
                                 uint32_t un32DataLength, OSAL_BUFFER_OBJECT hPayload);
// 16: stores an album image. TRUE when stored.
BOOLEAN ART_SERVICE_bStoreAlbumImage(ART_SERVICE_OBJECT hService, const ART_ALBUM_ITEM_STRUCT* psItem,
                                     OSAL_BUFFER_OBJECT hImage, KRA_OBJECT hCaption, ART_OBJECT* phArt);
// 17: 1; 0 for an invalid service or a lock failure.
uint32_t ART_SERVICE_eUpdateAlbumAssociation(ART_SERVICE_OBJECT hService, const ART_ALBUM_ITEM_STRUCT* psItem,
                                             ART_OBJECT* phArt);
// 18: starts an album transaction unless one is open; the service's validity.
BOOLEAN ART_SERVICE_bBeginAlbumAssociations(ART_SERVICE_OBJECT hService);
// 19: ends the album transaction when one is open; the service's validity.
BOOLEAN ART_SERVICE_bEndAlbumAssociations(ART_SERVICE_OBJECT hService);

// The slots 11 to 19, as the protocol handlers are handed them.
typedef struct
{
    decltype(&ART_SERVICE_eBeginAssociationTable) eBeginAssociationTable;       // 11
    decltype(&ART_SERVICE_bEndAssociationTable) bEndAssociationTable;           // 12
    decltype(&ART_SERVICE_bUpdateAssociation) bUpdateAssociation;               // 13
    decltype(&ART_SERVICE_bCompleteAssociationTable) bCompleteAssociationTable; // 14
    decltype(&ART_SERVICE_bUpdateImage) bUpdateImage;                           // 15
    decltype(&ART_SERVICE_bStoreAlbumImage) bStoreAlbumImage;                   // 16
    decltype(&ART_SERVICE_eUpdateAlbumAssociation) eUpdateAlbumAssociation;     // 17
    decltype(&ART_SERVICE_bBeginAlbumAssociations) bBeginAlbumAssociations;     // 18
    decltype(&ART_SERVICE_bEndAlbumAssociations) bEndAlbumAssociations;         // 19
} ART_SERVICE_HANDLER_SERVICES_STRUCT;

// Installs a copy of the slots the protocol handlers call (when the art service starts); a slot
// left null keeps the empty form. Null puts the empty record back, whose calls refuse everything
// (slot 11 answers ART_TABLE_FAILED, the others FALSE or 0).
void ART_SERVICE_vHandlerServicesSet(const ART_SERVICE_HANDLER_SERVICES_STRUCT* psServices);

// The installed slots or the empty record; never null, and no slot is null.
const ART_SERVICE_HANDLER_SERVICES_STRUCT* ART_SERVICE_psHandlerServices(void);
