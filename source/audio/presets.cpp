// Presets and bands of a decoder.
#include "audio/audio_api.h"

BOOLEAN PRESETS_bChannelPresetInfo(KRA_OBJECT /*hChannel*/, void* /*pvEntry*/, BAND_OBJECT* /*phBand*/,
                                   STRING_OBJECT* /*phName*/, uint8_t* /*pun8Slot*/)
{
    // Least behaviour until presets land: the presets cannot be reached.
    return FALSE;
}

void PRESETS_vSelectChannelPreset(PRESETS_OBJECT /*hPresets*/, KRA_OBJECT /*hChannel*/,
                                  uint32_t /*un32Occurrence*/)
{
    // Least behaviour until presets land: no channel has a preset entry.
}

KRA_RETURN_CODE_ENUM PRESETS_eSetMirrorCategory(PRESETS_OBJECT /*hPresets*/, int16_t /*n16CategoryId*/)
{
    // Least behaviour until presets land: nothing is mirrored.
    return KRA_RETURN_CODE_ERROR;
}

void PRESETS_vNotify(PRESETS_OBJECT /*hPresets*/, BAND_OBJECT /*hBand*/, uint32_t /*un32Events*/)
{
    // Least behaviour until presets land: nobody is registered.
}
