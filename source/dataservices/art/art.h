// The art service as the audio services and content descriptions see it: the art it associates
// with a channel, a category or the content on air. The art images are IMAGE objects that the
// service makes with its own per-format interface.
//
// This form is the service's album-association store: images registered per service id, art id
// and content type, handed out as the art of the content on air. The broadcast protocols, the
// databases and the channel and category art come with the art data service.
#pragma once

#include <cstdint>

#include "core/kra_cdo.h"
#include "core/kra_image.h"
#include "core/kra_object.h"
#include "core/kra_types.h"

// An art service handle (the body of the art owner object).
typedef KRA_OBJECT ART_SERVICE_OBJECT;

// Art id for none.
inline constexpr int32_t ART_SERVICE_ART_ID_NONE = -1;

// Content type that an association accepts for any content.
inline constexpr uint32_t ART_SERVICE_ANY_CONTENT_TYPE = 0;

// The art image associated with the content now on air: the association of the service id and
// art id whose content type is the given one or ART_SERVICE_ANY_CONTENT_TYPE. The image comes with
// a reference of its own, taken under the service's lock, which the caller drops with
// IMAGE_vDestroy. Null when nothing is associated, the handle is not a valid art service or the
// service cannot be locked.
IMAGE_OBJECT ART_SERVICE_hGetContentArt(ART_SERVICE_OBJECT hService, int16_t n16ServiceId, int32_t n32ArtId,
                                        uint32_t eContentType);

// An art service with a lock of its own (returned unlocked); null when it cannot be made.
ART_SERVICE_OBJECT ART_SERVICE_hCreate(void);

// Drops every association's image reference and destroys the service. Invalid handles are
// ignored. Images the service parented must have been released by their other holders.
void ART_SERVICE_vDestroy(ART_SERVICE_OBJECT hService);

// The owner under which the service's images are made (they share its lock); null when invalid.
KRA_OBJECT ART_SERVICE_hImageOwner(ART_SERVICE_OBJECT hService);

// Associates the image (a reference is added; null removes the association) with the service id,
// art id and content type, replacing an earlier association of the same three.
// 0 (SUCCESS): stored. 6 (INVALID_OBJECT): not an art service or the image is invalid.
// 38 (LOCK_FAILED): the service cannot be locked. 9 (OUT_OF_MEMORY): no memory for the entry.
KRA_RETURN_CODE_ENUM ART_SERVICE_eSetContentArt(ART_SERVICE_OBJECT hService, int16_t n16ServiceId,
                                                int32_t n32ArtId, uint32_t eContentType, IMAGE_OBJECT hImage);

// Fills the art slot of the content descriptions' services.
void ART_SERVICE_vFillCdoServices(CDO_SERVICES_STRUCT* psServices);
