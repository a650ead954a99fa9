// Playback of a decoder, its song cache and songs: what the decoder, the radio glue and the song
// lists call beyond the declarations in audio_api.h, and the PLAYBACK and SONG tables.
#pragma once

#include <cstdint>

#include "audio/audio_api.h"
#include "audio/audio_events.h"
#include "core/kra_callback.h"
#include "core/kra_cid.h"

extern const PLAYBACK_INTERFACE_STRUCT PLAYBACK;
extern const SONG_INTERFACE_STRUCT SONG;

// Codes of the playback slots that KRA_RETURN_CODE_ENUM leaves unnamed.
inline constexpr KRA_RETURN_CODE_ENUM PLAYBACK_RESULT_REFUSED = static_cast<KRA_RETURN_CODE_ENUM>(2);
// The command result the module's refusal of a play or pause leaves (slot 11).
inline constexpr uint32_t PLAYBACK_COMMAND_REFUSED = 3;
// What the status-word getters answer before the module reported the word.
inline constexpr int32_t PLAYBACK_WORD_UNSET = -1;

// Song ids: the module's are 16-bit; these two stand outside that range.
inline constexpr uint32_t SONG_ID_LIVE = 0x10000;  // the "<< LIVE >>" entry
inline constexpr uint32_t SONG_ID_UNSET = 0x10001; // a new song, or an invalid handle
inline constexpr const char* SONG_LIVE_TEXT = "<< LIVE >>";
// Every song change bit a song list follows.
inline constexpr uint32_t SONG_EVENTS_ALL = 0x3f;
// Song kinds the radio glue sets.
inline constexpr uint32_t SONG_KIND_FIRST = 1;
inline constexpr uint32_t SONG_KIND_SECOND = 2;

// The song cache keeps at most this many songs (the live entry not counted): a module that keeps
// reporting new ids without removals must not grow it without bound.
inline constexpr uint16_t SCACHE_MAX_SONGS = 1024;
// A move by this step goes to the live entry.
inline constexpr int16_t SCACHE_STEP_TO_LIVE = 0x7fff;
// The window of the song-id order: b follows a when it lies less than this far ahead.
inline constexpr uint32_t SCACHE_ORDER_WINDOW = 2048;
// Results of SCACHE_eMoveCurrent besides 41: moved or left as asked (1), or stopped at an end, the
// live entry taken, or a step past the newest refused (0).
inline constexpr KRA_RETURN_CODE_ENUM SCACHE_MOVED = KRA_RETURN_CODE_NO_CURRENT_ENTRY;
inline constexpr KRA_RETURN_CODE_ENUM SCACHE_STOPPED = KRA_RETURN_CODE_SUCCESS;

// Payloads of the playback's decoder events.
// 29, 31, 32: a control with a value and the flag that picks one of two command variants.
typedef struct
{
    int32_t n32Value; // 29: the value; 31, 32: unused
    uint8_t un8Flag;  // the flag
} PLAYBACK_CONTROL_PAYLOAD;
// 30: a jump by a number of songs; the value is carried as u16 and read back as s16.
typedef struct
{
    uint16_t un16Value; // the song offset as u16
    uint8_t un8Flag;    // the flag
} PLAYBACK_SONG_PAYLOAD;
// 35, 36: the song list that joins or leaves.
typedef struct
{
    uintptr_t tList; // the SONGLIST object
} PLAYBACK_LIST_PAYLOAD;
static_assert(KRAE_PAYLOAD_FITS<PLAYBACK_CONTROL_PAYLOAD>);
static_assert(KRAE_PAYLOAD_FITS<PLAYBACK_SONG_PAYLOAD>);
static_assert(KRAE_PAYLOAD_FITS<PLAYBACK_LIST_PAYLOAD>);

// The decoder's events 27-32, 35 and 36 for its playback, on the decoder's task under its lock;
// 27-32 are ignored while a scan is active. Any other type is ignored.
void PLAYBACK_vEventHandler(DECODER_OBJECT hDecoder, PLAYBACK_OBJECT hPlayback, uint32_t un32Type,
                            const void* pvPayload, BOOLEAN bScanActive);
// The two tracking events of the radio glue's playback tracking (bits 0x80 and 0x100).
inline constexpr uint32_t PLAYBACK_TRACKING_BITS = PLAYBACK_EVENT_TRACKING_1 | PLAYBACK_EVENT_TRACKING_2;
// The decoder of a playback (null for a handle that is not a playback).
DECODER_OBJECT PLAYBACK_hDecoder(PLAYBACK_OBJECT hPlayback);
// A song list leaves the playback (when it was attached) and is released; under the decoder's lock.
void PLAYBACK_vDetachList(PLAYBACK_OBJECT hPlayback, SONGLIST_OBJECT hList);
// Delivers the song cache's pending notifications.
void PLAYBACK_vNotifySongCache(PLAYBACK_OBJECT hPlayback);

// Song cache (a child of the playback; every call under the decoder's lock).
SCACHE_OBJECT SCACHE_hCreate(PLAYBACK_OBJECT hPlayback);
void SCACHE_vDestroy(SCACHE_OBJECT hCache);
// The newest song before the live entry (null when none).
SONG_OBJECT SCACHE_hNewestSong(SCACHE_OBJECT hCache);
// Marks the current song changed (bit 0x10) and delivers.
void SCACHE_vCurrentChanged(SCACHE_OBJECT hCache);
BOOLEAN SCACHE_bRegister(SCACHE_OBJECT hCache, uint32_t un32Mask, KRAU_CALLBACK tnCallback, void* pvArgument);
BOOLEAN SCACHE_bUnregister(SCACHE_OBJECT hCache, KRAU_CALLBACK tnCallback, void* pvArgument);
void SCACHE_vNotify(SCACHE_OBJECT hCache);
// Song-id order: 0 equal, 1 when a follows b, -1 otherwise (the live and unset ids follow every
// module id).
int16_t SCACHE_n16CompareIds(uint32_t un32A, uint32_t un32B);

// Songs (children of the song cache).
SONG_OBJECT SONG_hCreate(SCACHE_OBJECT hCache, int16_t n16Index);
void SONG_vDestroy(SONG_OBJECT hSong);
// TRUE for a live song.
BOOLEAN SONG_bValid(SONG_OBJECT hSong);
int16_t SONG_n16Index(SONG_OBJECT hSong); // -1 for an invalid song
void SONG_vSetIndex(SONG_OBJECT hSong, int16_t n16Index);
uint32_t SONG_un32Id(SONG_OBJECT hSong); // SONG_ID_UNSET for an invalid song
void SONG_vSetId(SONG_OBJECT hSong, uint32_t un32SongId);
// Both texts at once (capacity 36 each), or one of them (capacity 20); bits 0x2 / 0x1 on a change.
BOOLEAN SONG_bSetTexts(SONG_OBJECT hSong, const char* pacArtist, const char* pacTitle);
BOOLEAN SONG_bSetArtist(SONG_OBJECT hSong, const char* pacArtist);
BOOLEAN SONG_bSetTitle(SONG_OBJECT hSong, const char* pacTitle);
void SONG_vSetDuration(SONG_OBJECT hSong, uint32_t un32Duration);
void SONG_vSetKind(SONG_OBJECT hSong, uint32_t un32Kind);
void SONG_vSetModuleValue(SONG_OBJECT hSong, int16_t n16Value);
// The local time now (0 when the time is not available), bit 0x10.
void SONG_vTimeStamp(SONG_OBJECT hSong);
BOOLEAN SONG_bRegister(SONG_OBJECT hSong, uint32_t un32Mask, KRAU_CALLBACK tnCallback, void* pvArgument);
BOOLEAN SONG_bUnregister(SONG_OBJECT hSong, KRAU_CALLBACK tnCallback, void* pvArgument);
void SONG_vNotify(SONG_OBJECT hSong);

// The song-tag identifier type: its content-description hook stores, for a music description
// whose module data start with the word 0, the song-tag id of the second word as the
// description's song-tag identifier (TRUE when it changed).
BOOLEAN CID_SONG_TAG_ID_bCdoUpdate(void* pvCdo, const void* pvModuleData);
extern const CID_TYPE_INTERFACE_STRUCT CID_SONG_TAG_ID_TYPE;
