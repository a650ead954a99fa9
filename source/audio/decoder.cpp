// Decoder entry points of a build without decoder objects: no handle is a decoder, so nothing is
// told and every call reports that.

#include "audio/decoder.h"

#include "audio/audio_api.h"

BOOLEAN DECODER_bModuleReady(KRA_OBJECT /*hDecoder*/, KRA_OBJECT /*hModule*/, KRA_OBJECT /*hModuleContext*/)
{
    return FALSE;
}

BOOLEAN DECODER_bPostRelease(KRA_OBJECT /*hDecoder*/, uint32_t /*un32Requester*/)
{
    return FALSE;
}

BOOLEAN DECODER_bModuleDetached(KRA_OBJECT /*hDecoder*/)
{
    return FALSE;
}

const char* DECODER_pacName(KRA_OBJECT /*hDecoder*/)
{
    return nullptr;
}

KRA_OBJECT DECODER_hCCache(DECODER_OBJECT /*hDecoder*/)
{
    // Least behaviour until the decoder object lands: no handle is a decoder.
    return nullptr;
}

KRAE_EVENT_STRUCT* DECODER_hAllocateEvent(DECODER_OBJECT /*hDecoder*/, uint32_t /*un32Type*/,
                                          uint32_t /*un32Flags*/, void** ppvPayload)
{
    // Least behaviour until the decoder object lands: no handle is a decoder.
    if (ppvPayload != nullptr)
    {
        *ppvPayload = nullptr;
    }
    return nullptr;
}

KRA_OBJECT DECODER_hEngineeringData(DECODER_OBJECT /*hDecoder*/)
{
    // Least behaviour until the decoder object lands: no handle is a decoder.
    return nullptr;
}

KRA_OBJECT DECODER_hChannel(DECODER_OBJECT /*hDecoder*/, int16_t /*n16ChannelId*/)
{
    // Least behaviour until the decoder object lands: no handle is a decoder.
    return nullptr;
}

uint8_t DECODER_un8MixSlots(DECODER_OBJECT /*hDecoder*/)
{
    // Least behaviour until the decoder object lands: no handle is a decoder.
    return 0;
}

int16_t DECODER_n16TunedChannelId(DECODER_OBJECT /*hDecoder*/)
{
    // Least behaviour until the decoder object lands: no handle is a decoder.
    return AUDIO_ID_NONE;
}

TAG_OBJECT DECODER_hConfigTag(DECODER_OBJECT /*hDecoder*/)
{
    // Least behaviour until the decoder object lands: no handle is a decoder.
    return nullptr;
}

PRESETS_OBJECT DECODER_hPresets(DECODER_OBJECT /*hDecoder*/)
{
    // Least behaviour until the decoder object lands: no handle is a decoder.
    return nullptr;
}

BOOLEAN DECODER_bSetPresets(DECODER_OBJECT /*hDecoder*/, PRESETS_OBJECT /*hPresets*/)
{
    // Least behaviour until the decoder object lands: no handle is a decoder.
    return FALSE;
}

KRA_RETURN_CODE_ENUM DECODER_eTuneDirect(DECODER_OBJECT /*hDecoder*/, int16_t /*n16ChannelId*/,
                                         BOOLEAN /*bOverride*/)
{
    // Least behaviour until the decoder object lands: no handle is a decoder.
    return KRA_RETURN_CODE_INVALID_INPUT;
}

void DECODER_vRaiseNotification(DECODER_OBJECT /*hDecoder*/, uint32_t /*un32Bits*/)
{
    // Least behaviour until the decoder object lands: no handle is a decoder, so no bit is kept
    // and no content monitor's timer is started.
}

int16_t DECODER_n16ChannelIdFromServiceId(DECODER_OBJECT /*hDecoder*/, int16_t /*n16ServiceId*/)
{
    // Least behaviour until the decoder object lands: no handle is a decoder.
    return AUDIO_ID_NONE;
}

int16_t DECODER_n16FreeMixChannelId(DECODER_OBJECT /*hDecoder*/)
{
    // Least behaviour until the decoder object lands: no handle is a decoder.
    return AUDIO_ID_NONE;
}

BLEND_OBJECT DECODER_hMix(DECODER_OBJECT /*hDecoder*/, int16_t /*n16MixChannelId*/)
{
    // Least behaviour until the decoder object lands: no handle is a decoder.
    return nullptr;
}

BOOLEAN DECODER_bSetMix(DECODER_OBJECT /*hDecoder*/, uint8_t /*un8Slot*/, BLEND_OBJECT /*hMix*/)
{
    // Least behaviour until the decoder object lands: no handle is a decoder.
    return FALSE;
}

BLEND_OBJECT DECODER_hActiveBlend(DECODER_OBJECT /*hDecoder*/)
{
    // Least behaviour until the decoder object lands: no handle is a decoder.
    return nullptr;
}

BOOLEAN DECODER_bPostMixList(DECODER_OBJECT /*hDecoder*/, BLEND_OBJECT /*hMix*/, uint8_t /*un8Slot*/)
{
    // Least behaviour until the decoder object lands: no handle is a decoder.
    return FALSE;
}

void* DECODER_hRadioData(DECODER_OBJECT /*hDecoder*/)
{
    // Least behaviour until the decoder object lands: no handle is a decoder.
    return nullptr;
}

BOOLEAN DECODER_bSetRadioData(DECODER_OBJECT /*hDecoder*/, void* /*pvRadioData*/)
{
    // Least behaviour until the decoder object lands: no handle is a decoder.
    return FALSE;
}

BOOLEAN DECODER_bSetActiveBlend(DECODER_OBJECT /*hDecoder*/, BLEND_OBJECT /*hMix*/)
{
    // Least behaviour until the decoder object lands: no handle is a decoder.
    return FALSE;
}

BOOLEAN DECODER_bMixesOffered(DECODER_OBJECT /*hDecoder*/)
{
    // Least behaviour until the decoder object lands: no handle is a decoder.
    return FALSE;
}

SUBSCRIPTION_OBJECT DECODER_hSubscription(DECODER_OBJECT /*hDecoder*/)
{
    // Least behaviour until the decoder object lands: no handle is a decoder.
    return nullptr;
}

BOOLEAN DECODER_bSetSubscription(DECODER_OBJECT /*hDecoder*/, SUBSCRIPTION_OBJECT /*hNotices*/)
{
    // Least behaviour until the decoder object lands: no handle is a decoder.
    return FALSE;
}

KRA_OBJECT DECODER_hModule(DECODER_OBJECT /*hDecoder*/)
{
    // Least behaviour until the decoder object lands: no handle is a decoder.
    return nullptr;
}

BUFFERED_FAVORITES_OBJECT DECODER_hBufferedFavorites(DECODER_OBJECT /*hDecoder*/)
{
    // Least behaviour until the decoder object lands: no handle is a decoder.
    return nullptr;
}

BOOLEAN DECODER_bSetBufferedFavorites(DECODER_OBJECT /*hDecoder*/, BUFFERED_FAVORITES_OBJECT /*hFavorites*/,
                                      int16_t /*n16MirrorCategoryId*/)
{
    // Least behaviour until the decoder object lands: no handle is a decoder.
    return FALSE;
}

// ---------------------------------------------------------------------------------------------
// The sport zone list the decoder holds
// ---------------------------------------------------------------------------------------------

KRA_OBJECT DECODER_hSportZone(DECODER_OBJECT /*hDecoder*/)
{
    // Least behaviour until the decoder object lands: no handle is a decoder.
    return nullptr;
}

BOOLEAN DECODER_bSetSportZone(DECODER_OBJECT /*hDecoder*/, KRA_OBJECT /*hZoneList*/)
{
    // Least behaviour until the decoder object lands: no handle is a decoder.
    return FALSE;
}
