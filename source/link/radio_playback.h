// The radio glue's playback tracking: the module's playback indications (0x0402 .. 0x0405) kept
// in step with the decoder's playback object and its song cache. The tracking state is part of
// the decoder's radio context; everything here runs on the decoder's task.
#pragma once

#include <cstdint>

#include "audio/audio_api.h"
#include "link/vqr_ind.h"

// Playback modes of 0x0402 E1.
inline constexpr uint8_t RADIO_PLAYBACK_LIVE = 0;
inline constexpr uint8_t RADIO_PLAYBACK_PAUSED = 1;
inline constexpr uint8_t RADIO_PLAYBACK_BEHIND = 2; // playing behind live

// What the tracking keeps of the module's playback.
typedef struct
{
    uint8_t un8Mode;          // M: RADIO_PLAYBACK_*
    uint8_t un8StatusA;       // status byte A
    uint8_t un8StatusB;       // status byte B
    uint16_t un16Offset;      // O: behind live, at most the buffer limit
    uint16_t un16BufferEnd;   // the end of the buffer, min(E8, buffer limit)
    uint16_t un16CurrentSong; // the module's song index of the song cache's current entry
    int32_t n32StatusX;       // last X of the status record
    int32_t n32StatusY;       // last Y
    int16_t n16ValueP;        // last P
    int16_t n16ValueQ;        // last Q
    bool bPausedSeen;         // the paused state the offset last followed
    bool bNearRaised;         // tracking event 0x80 raised since the last re-arm
    bool bFullRaised;         // tracking event 0x100 raised since the last re-arm
    bool bStatusSeen;         // a non-empty 0x0404 came
    bool bModeSeen;           // a 0x0402 came
    bool bAnnouncePending;    // a current-song change waits for the song cache to be complete
    bool bAnnounced;          // the current-song change was announced since the last reset
    bool bSongSeen;           // a 0x0405 came since the last reset
    bool bCacheComplete;      // the song cache holds every song the module reported
} RADIO_TRACKING_STRUCT;

// What the tracking reads of the rest of the decoder's radio context, and the two ids it changes.
typedef struct
{
    DECODER_OBJECT hDecoder;  // the decoder
    uint16_t un16BufferLimit; // the module's buffer limit L
    uint8_t un8PlaybackIndex; // the index set through RADIO_vPlaybackIndexSet
    uint8_t un8Reception;     // the last reception state (0: tuned)
    uint8_t un8Subscription;  // the decoder's subscription status
    int16_t* pn16Selected;    // the selected service id
    int16_t* pn16Tuned;       // the tuned service id
} RADIO_PLAYBACK_GLUE_STRUCT;

// Back to live with nothing known: the fresh state of a new context, and what a changed tuned
// service, a 0x0404 without values (subscription status 0 or 3) or a channel change during
// playback leave. The song cache is emptied, the positions cleared and a paused playback plays.
// The status-seen and 0x0402-seen flags are kept.
void RADIO_vPlaybackReset(RADIO_TRACKING_STRUCT* psTracking, DECODER_OBJECT hDecoder);
// A 0x0402, 0x0403, 0x0404 or 0x0405 record (any other code is ignored). For 0x0403 with the
// channel-change status the caller has updated the category and the channel first.
void RADIO_vPlaybackIndication(RADIO_TRACKING_STRUCT* psTracking, const RADIO_PLAYBACK_GLUE_STRUCT& rGlue,
                               const VQR_INDICATION_RECORD_STRUCT& rRecord);
// The playback's paused state brought in line with the tracked mode.
void RADIO_vPlaybackFollowMode(const RADIO_TRACKING_STRUCT* psTracking, DECODER_OBJECT hDecoder);

// 0x0403's status of a channel change during playback.
inline constexpr uint8_t RADIO_PLAYBACK_CHANNEL_CHANGE = 36;
