// The song cache of a playback: the songs the module reported on the tuned channel, in song-id
// order, ending with the live entry.
#include "audio/audio_api.h"

SONG_OBJECT SCACHE_hSong(SCACHE_OBJECT /*hCache*/, int16_t /*n16Index*/)
{
    // Least behaviour until the song cache lands: no handle is a song cache.
    return nullptr;
}

SONG_OBJECT SCACHE_hCurrentSong(SCACHE_OBJECT /*hCache*/)
{
    // Least behaviour until the song cache lands: no handle is a song cache.
    return nullptr;
}

SONG_OBJECT SCACHE_hLiveSong(SCACHE_OBJECT /*hCache*/)
{
    // Least behaviour until the song cache lands: no handle is a song cache.
    return nullptr;
}

uint16_t SCACHE_un16NumSongs(SCACHE_OBJECT /*hCache*/)
{
    // Least behaviour until the song cache lands: no handle is a song cache.
    return 0;
}

int16_t SCACHE_n16CurrentIndex(SCACHE_OBJECT /*hCache*/)
{
    // Least behaviour until the song cache lands: no handle is a song cache.
    return -1;
}

KRA_RETURN_CODE_ENUM SCACHE_eMoveCurrent(SCACHE_OBJECT /*hCache*/, int16_t /*n16Step*/)
{
    // Least behaviour until the song cache lands: no handle is a song cache.
    return KRA_RETURN_CODE_ERROR;
}

SONG_OBJECT SCACHE_hAddSong(SCACHE_OBJECT /*hCache*/, uint32_t /*un32SongId*/)
{
    // Least behaviour until the song cache lands: no handle is a song cache.
    return nullptr;
}

BOOLEAN SCACHE_bRemoveSong(SCACHE_OBJECT /*hCache*/, uint32_t /*un32SongId*/)
{
    // Least behaviour until the song cache lands: no handle is a song cache.
    return FALSE;
}

void SCACHE_vFlush(SCACHE_OBJECT /*hCache*/)
{
    // Least behaviour until the song cache lands: no handle is a song cache.
}
