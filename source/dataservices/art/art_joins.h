// How library start joins the art service to the modules below it: the content descriptions'
// art slot, the audio services' art slots, and the calls the service makes of the decoders,
// their channel caches, channels and categories.
#pragma once

#include "audio/audio_seams.h"
#include "core/kra_cdo.h"
#include "dataservices/include/art_service.h"

// Fills the art slot of the content descriptions' services (ART_SERVICE_hGetAlbumArt).
void ART_SERVICE_vFillCdoServices(CDO_SERVICES_STRUCT* psServices);

// Fills the art slots of the audio services' seams: channel art, category art, event 53.
void ART_SERVICE_vFillAudioSeams(AUDIO_SEAMS_STRUCT* psSeams);

// Fills the art service's calls into the audio services from the decoder, channel-cache, channel
// and category modules.
void ART_SERVICE_vFillDecoderServices(ART_DECODER_SERVICES_STRUCT* psServices);
