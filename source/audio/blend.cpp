// Channel blends (mixes) of a decoder.
#include "audio/audio_api.h"

KRA_RETURN_CODE_ENUM BLEND_eSetActive(DECODER_OBJECT /*hDecoder*/, int16_t /*n16MixChannelId*/,
                                      BOOLEAN /*bActivate*/, uint32_t /*un32State*/)
{
    // Least behaviour until channel blends land: no handle is a decoder with mixes.
    return KRA_RETURN_CODE_ERROR;
}
