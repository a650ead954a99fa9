// Art objects: what the art service hands the audio services for one channel, category or
// content on air. For each image type an art object holds the descriptors that name the images
// to show (a normal one and an alternate one that is shown instead), plus an update mask and an
// update count that tell the audio services when to fetch the images again.
//
// Art objects are children of the art owner and share its lock; every operation is called with
// that lock held. IMAGEs are counted references, so an image a copy shares with the default art
// object survives the copy.
#pragma once

#include <cstdint>

#include "core/kra_image.h"
#include "core/kra_object.h"
#include "core/kra_types.h"
#include "dataservices/include/art_service.h"

// Update-mask bits, 1 << image type.
inline constexpr uint16_t ARTOBJ_MASK_PRIMARY = 0x1;   // image type 0
inline constexpr uint16_t ARTOBJ_MASK_SECONDARY = 0x2; // image type 1
inline constexpr uint16_t ARTOBJ_MASK_CATEGORY = 0x4;  // image type 2
inline constexpr uint16_t ARTOBJ_MASK_ALBUM = 0x8;     // image type 3

// Selectors of ARTOBJ_bImageAttributes.
inline constexpr uint8_t ARTOBJ_SELECT_ALTERNATE = 0; // the alternate descriptor of the type
inline constexpr uint8_t ARTOBJ_SELECT_NORMAL = 1;    // the normal descriptor of the type
inline constexpr uint8_t ARTOBJ_SELECT_BY_ID = 2;     // the descriptor showing the image id

// One image descriptor: the images of one association.
typedef struct
{
    ART_OBJECT hOwner;       // the art object that made the images (the default for copies of it)
    uint8_t bConfirmed;      // set from the association, and when a table confirms it
    uint8_t un8AssocVersion; // association version
    uint8_t bSecondary;      // 1: a secondary image was announced
    uint8_t bHighPriority;   // high-priority flag
    IMAGE_OBJECT hPrimary;   // primary image (a counted reference) or null
    IMAGE_OBJECT hSecondary; // image type 1 (first pair only; a counted reference) or null
} ART_IMAGE_DESCRIPTOR_STRUCT;

// Called by ARTOBJ_bForEachImage for each descriptor that shows the key's image.
typedef void (*ARTOBJ_DESCRIPTOR_FUNCTION)(ART_OBJECT hArt, ART_IMAGE_DESCRIPTOR_STRUCT* psDescriptor,
                                           uint8_t bAlternate, void* pvArgument);

// A new art object "Channel Art:%u" under hOwner with its images in pacDirectory (not copied: it
// must outlive the object). Null when no object can be made.
ART_OBJECT ARTOBJ_hCreate(KRA_OBJECT hOwner, const char* pacDirectory);
// A new art object showing the images of hSource (with its directory); null when the source is
// invalid, shows nothing, or nothing could be made.
ART_OBJECT ARTOBJ_hCopy(KRA_OBJECT hOwner, ART_OBJECT hSource);
// Frees all descriptors and the object. Invalid handles are ignored.
void ARTOBJ_vDestroy(ART_OBJECT hArt);

// The image of an association; *pbChanged (may be null) is 1 when the shown image changed.
// FALSE: invalid object or argument, the present image's id or version cannot be read, or the
// primary IMAGE cannot be made (a missing file): the descriptor keeps its previous image.
BOOLEAN ARTOBJ_bSetImage(ART_OBJECT hArt, const ART_ASSOCIATION_STRUCT* psAssociation,
                         const ART_IMAGE_ATTRIBUTES_STRUCT* psAttributes, uint8_t* pbChanged);
// The album image of the item; a given caption (*phCaption) is taken over when the IMAGE is made
// (the handle is then cleared). FALSE as for ARTOBJ_bSetImage.
BOOLEAN ARTOBJ_bSetAlbumImage(ART_OBJECT hArt, const ART_ALBUM_ITEM_STRUCT* psItem, STRING_OBJECT* phCaption,
                              uint8_t* pbChanged);
// Frees the alternate descriptor of the type (bAlternate 1) or both; type 1 releases only the
// secondary images. TRUE when something was freed.
BOOLEAN ARTOBJ_bRemoveImage(ART_OBJECT hArt, uint8_t bAlternate, uint8_t un8ImageType);
// Makes the normal descriptors of types 0, 2 and 3 copies of the source's. TRUE when one changed.
BOOLEAN ARTOBJ_bCopyImages(ART_OBJECT hArt, ART_OBJECT hSource);
// Makes one descriptor a copy of the source's (freed when the source has none). TRUE for a valid
// object and source.
BOOLEAN ARTOBJ_bTakeImage(ART_OBJECT hArt, ART_OBJECT hSource, uint8_t bAlternate, uint8_t un8ImageType);
// Frees the alternate descriptors (bAlternateOnly 1) or all of them. TRUE for a valid object.
BOOLEAN ARTOBJ_bClearImages(ART_OBJECT hArt, uint8_t bAlternateOnly);
// TRUE when the descriptor of the slot exists and is owned by hOther; *pbHasDescriptor (may be
// null) tells whether it exists.
BOOLEAN ARTOBJ_bShowsOther(ART_OBJECT hArt, ART_OBJECT hOther, uint8_t bAlternate, uint8_t un8ImageType,
                           uint8_t* pbHasDescriptor);
// TRUE when a descriptor of the type shows an image of that id.
BOOLEAN ARTOBJ_bHasImage(ART_OBJECT hArt, uint16_t un16ImageId, uint8_t un8ImageType);
// Calls the function for each descriptor (normal, then alternate) of the key's type whose image
// has the key's id. TRUE when it was called.
BOOLEAN ARTOBJ_bForEachImage(ART_OBJECT hArt, const ART_IMAGE_ATTRIBUTES_STRUCT* psKey,
                             ARTOBJ_DESCRIPTOR_FUNCTION vFunction, void* pvArgument);
// A new version (and secondary flag) of an image already shown. TRUE when anything changed.
BOOLEAN ARTOBJ_bRefreshImage(ART_OBJECT hArt, const ART_IMAGE_ATTRIBUTES_STRUCT* psAttributes);
// Fills id, version, secondary flag and background of the selected descriptor's image;
// *pbForeign (may be null) is 1 when the descriptor belongs to another object. TRUE when read.
BOOLEAN ARTOBJ_bImageAttributes(ART_OBJECT hArt, uint8_t un8Selector,
                                ART_IMAGE_ATTRIBUTES_STRUCT* psAttributes, uint8_t* pbForeign);
// Copies version, confirmed flag and high priority of an own descriptor (normal with bNormal 1).
BOOLEAN ARTOBJ_bStoredAssociation(ART_OBJECT hArt, uint8_t bNormal, uint8_t un8ImageType,
                                  ART_ASSOCIATION_STRUCT* psAssociation);
// Confirms an own descriptor (normal with bNormal 1).
void ARTOBJ_vConfirm(ART_OBJECT hArt, uint8_t bNormal, uint8_t un8ImageType);
// The IMAGE to show for the type (no reference added); null when there is none.
IMAGE_OBJECT ARTOBJ_hImage(ART_OBJECT hArt, uint8_t un8ImageType);
// The update mask; 0 for an invalid object.
uint16_t ARTOBJ_un16UpdateMask(ART_OBJECT hArt);
// The update count; 0 for an invalid object.
uint32_t ARTOBJ_un32UpdateCount(ART_OBJECT hArt);
