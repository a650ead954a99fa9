// Channel blends (mixes) of a decoder.
#include "audio/audio_api.h"

KRA_RETURN_CODE_ENUM BLEND_eSetActive(DECODER_OBJECT /*hDecoder*/, int16_t /*n16MixChannelId*/,
                                      BOOLEAN /*bActivate*/, uint32_t /*un32State*/)
{
    // Least behaviour until channel blends land: no handle is a decoder with mixes.
    return KRA_RETURN_CODE_ERROR;
}

BLEND_OBJECT BLEND_hRestore(DECODER_OBJECT /*hDecoder*/, TAG_OBJECT /*hBlendTag*/, uint8_t* /*pun8Slot*/,
                            uint32_t /*un32Option*/)
{
    // Least behaviour until channel blends land: no mix can be restored.
    return nullptr;
}

int16_t BLEND_n16ActiveFirstComponent(TAG_OBJECT /*hDecoderTag*/)
{
    // Least behaviour until channel blends land: no mix is active.
    return AUDIO_ID_NONE;
}

BOOLEAN BLEND_bStoreComponents(DECODER_OBJECT /*hDecoder*/, int16_t /*n16MixChannelId*/,
                               const int16_t* /*pan16ServiceIds*/, uint32_t /*un32Count*/)
{
    // Least behaviour until channel blends land: no slot holds a mix.
    return FALSE;
}

void BLEND_vRelease(BLEND_OBJECT /*hMix*/)
{
    // Least behaviour until channel blends land: there is no mix to free.
}

BOOLEAN BLEND_bWriteActive(TAG_OBJECT /*hMixTag*/, uint8_t /*un8Value*/)
{
    // Least behaviour until channel blends land: nothing is written.
    return FALSE;
}

KRA_RETURN_CODE_ENUM BLEND_eTune(BLEND_OBJECT /*hMix*/)
{
    // Least behaviour until channel blends land: no handle is a mix.
    return KRA_RETURN_CODE_ERROR;
}
