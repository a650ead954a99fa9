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

void PLAYBACK_vDestroy(PLAYBACK_OBJECT /*hPlayback*/)
{
    // Least behaviour until playback lands: no handle is a playback.
}

void PLAYBACK_vSetIndex(PLAYBACK_OBJECT /*hPlayback*/, uint8_t /*un8Index*/)
{
    // Least behaviour until playback lands: no handle is a playback.
}

void PLAYBACK_vTrackingEvent(PLAYBACK_OBJECT /*hPlayback*/, uint32_t /*un32Bit*/)
{
    // Least behaviour until playback lands: no handle is a playback.
}

void PLAYBACK_vSetCommandResult(PLAYBACK_OBJECT /*hPlayback*/, uint32_t /*un32Result*/)
{
    // Least behaviour until playback lands: no handle is a playback.
}

void PLAYBACK_vSetPosition(PLAYBACK_OBJECT /*hPlayback*/, int32_t /*n32Value*/)
{
    // Least behaviour until playback lands: no handle is a playback.
}

void PLAYBACK_vClearPositions(PLAYBACK_OBJECT /*hPlayback*/)
{
    // Least behaviour until playback lands: no handle is a playback.
}

SCACHE_OBJECT PLAYBACK_hSongCache(PLAYBACK_OBJECT /*hPlayback*/)
{
    // Least behaviour until playback lands: no handle is a playback.
    return nullptr;
}
