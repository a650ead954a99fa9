// Song lists: the application's window of songs around a reference song of a playback's song
// cache, newest first. A list joins its playback on the decoder's task (event 35) and leaves it
// there too (event 36); its readers run on the caller's task.
#pragma once

#include <cstdint>

#include "audio/audio_api.h"

extern const SONGLIST_INTERFACE_STRUCT SONGLIST;

SONGLIST_OBJECT SONGLIST_hCreate(PLAYBACK_OBJECT hPlayback, uint32_t un32Kind, uint16_t un16Newer,
                                 uint16_t un16Older, uint32_t un32Mask, AUDIO_CHANGE_CALLBACK tnCallback,
                                 void* pvArgument);
// Posts the detach event; when that cannot be posted the list leaves its playback and is released
// on the caller's task under the decoder's lock.
void SONGLIST_vDestroy(SONGLIST_OBJECT hList);
// The song at the offset from the reference (positive: older, negative: newer; taken modulo the
// entries with its sign kept); null for an empty list, an invalid list or a failed decoder lock.
SONG_OBJECT SONGLIST_hSong(SONGLIST_OBJECT hList, int16_t n16Offset);
KRA_RETURN_CODE_ENUM SONGLIST_eBrowse(SONGLIST_OBJECT hList, int16_t n16Songs);
KRA_RETURN_CODE_ENUM SONGLIST_eSize(SONGLIST_OBJECT hList, uint16_t* pun16Entries, uint16_t* pun16Newer,
                                    uint16_t* pun16Older);
uint32_t SONGLIST_un32EventMask(SONGLIST_OBJECT hList);
// TRUE for a live song list.
BOOLEAN SONGLIST_bValid(SONGLIST_OBJECT hList);
