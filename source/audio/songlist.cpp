// Song lists: windows of songs around a reference song.
#include "audio/audio_api.h"

void SONGLIST_vAttach(SONGLIST_OBJECT /*hList*/, PLAYBACK_OBJECT /*hPlayback*/)
{
    // Least behaviour until song lists land: no handle is a song list.
}

void SONGLIST_vRelease(SONGLIST_OBJECT /*hList*/)
{
    // Least behaviour until song lists land: no handle is a song list.
}

void SONGLIST_vNotify(SONGLIST_OBJECT /*hList*/)
{
    // Least behaviour until song lists land: no handle is a song list.
}
