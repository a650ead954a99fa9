// Playback of a decoder: the module's playback state and the song cache.
#include "audio/audio_api.h"

PLAYBACK_OBJECT PLAYBACK_hCreate(DECODER_OBJECT /*hDecoder*/)
{
    // Least behaviour until playback lands: no playback object.
    return nullptr;
}

KRA_RETURN_CODE_ENUM PLAYBACK_eSetPaused(PLAYBACK_OBJECT /*hPlayback*/, BOOLEAN /*bPaused*/)
{
    // Least behaviour until playback lands: no handle is a playback.
    return KRA_RETURN_CODE_ERROR;
}

void PLAYBACK_vUpdateStatus(PLAYBACK_OBJECT /*hPlayback*/, const PLAYBACK_STATUS_STRUCT* /*psStatus*/)
{
    // Least behaviour until playback lands: nothing to update.
}
