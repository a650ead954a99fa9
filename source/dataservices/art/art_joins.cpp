// The art service's side of the library-start joins: adapters from the audio services' and the
// content descriptions' slot types to the art service's entry points, and from the art
// service's calls to the audio modules.
#include "dataservices/art/art_joins.h"

#include "audio/audio_api.h"
#include "audio/audio_types.h"
#include "audio/ccache.h"
#include "audio/channel.h"

namespace
{

KRA_OBJECT hContentArt(KRA_OBJECT hArtService, uint16_t un16ServiceId, uint32_t un32ContentId,
                       uint32_t eContentType)
{
    return ART_SERVICE_hGetAlbumArt(hArtService, un16ServiceId, un32ContentId, eContentType);
}

KRA_OBJECT hChannelArt(KRA_OBJECT hArtService, int16_t n16ServiceId, uint32_t* pun32UpdateCount)
{
    return ART_SERVICE_hGetChannelArt(hArtService, static_cast<uint16_t>(n16ServiceId), pun32UpdateCount);
}

KRA_OBJECT hCategoryArt(KRA_OBJECT hArtService, int16_t n16CategoryId)
{
    return ART_SERVICE_hGetCategoryArt(hArtService, static_cast<uint16_t>(n16CategoryId));
}

void vDecoderEvent(KRA_OBJECT hDecoder, const void* pvPayload)
{
    // The payload area is the event's own, which the decoder hands over while it dispatches it.
    ART_SERVICE_vDecoderEvent(hDecoder,
                              static_cast<ART_SERVICE_DECODER_EVENT_STRUCT*>(const_cast<void*>(pvPayload)));
}

KRAE_EVENT_STRUCT* hAllocateEvent(KRA_OBJECT hDecoder, uint32_t un32EventId, uint32_t un32Flags,
                                  void** ppvPayload)
{
    return DECODER_hAllocateEvent(hDecoder, un32EventId, un32Flags, ppvPayload);
}

KRA_OBJECT hChannel(KRA_OBJECT hCCache, uint16_t un16ServiceId)
{
    return CCACHE_hGetChannel(hCCache, static_cast<int16_t>(un16ServiceId), AUDIO_ID_NONE, FALSE);
}

KRA_OBJECT hCategory(KRA_OBJECT hCCache, uint16_t un16CategoryId)
{
    return CCACHE_hCategory(hCCache, static_cast<int16_t>(un16CategoryId));
}

void vUpdateCategoryArt(KRA_OBJECT hCategory, BOOLEAN bUpdate)
{
    CATEGORY_vUpdateArt(hCategory, bUpdate);
}

void vUpdateContentArt(KRA_OBJECT hChannel)
{
    (void)CDO_eUpdateArt(CHANNEL_hOwnCDO(hChannel), hChannel);
}

} // namespace

void ART_SERVICE_vFillCdoServices(CDO_SERVICES_STRUCT* psServices)
{
    psServices->hArtContent = hContentArt;
}

void ART_SERVICE_vFillAudioSeams(AUDIO_SEAMS_STRUCT* psSeams)
{
    psSeams->hArtChannelArt = hChannelArt;
    psSeams->hArtCategoryArt = hCategoryArt;
    psSeams->vArtDecoderEvent = vDecoderEvent;
}

void ART_SERVICE_vFillDecoderServices(ART_DECODER_SERVICES_STRUCT* psServices)
{
    psServices->hAllocateEvent = hAllocateEvent;
    psServices->hCCache = DECODER_hCCache;
    psServices->vSetArtService = CCACHE_vSetArtService;
    psServices->hChannel = hChannel;
    psServices->hCategory = hCategory;
    psServices->vUpdateChannelArt = CHANNEL_vUpdateArt;
    psServices->vUpdateCategoryArt = vUpdateCategoryArt;
    psServices->vUpdateContentArt = vUpdateContentArt;
}
