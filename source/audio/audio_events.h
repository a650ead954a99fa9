// The payloads of the decoder's events: one record per event number, shared by whoever posts an
// event to a decoder and the decoder's handlers. The numbers are core's (KRAE_EVENT_TYPE_...).
// Words that can carry a handle, a callback or its argument are uintptr_t; the others are fixed
// width. Every record fits an event's payload area.
#pragma once

#include <cstdint>

#include "core/kra_event.h"
#include "core/kra_object.h"
#include "core/kra_types.h"

// ---------------------------------------------------------------------------------------------
// Event numbers a decoder serves
// ---------------------------------------------------------------------------------------------

inline constexpr uint32_t DECODER_EVENT_TYPE_RESET = KRAE_EVENT_TYPE_INITIALIZE;                // 1
inline constexpr uint32_t DECODER_EVENT_TYPE_LINE_UP_COMPLETE = KRAE_EVENT_TYPE_LINK_READY;     // 5
inline constexpr uint32_t DECODER_EVENT_TYPE_MODULE_STOPS = KRAE_EVENT_TYPE_CHILDREN_DONE;      // 7
inline constexpr uint32_t DECODER_EVENT_TYPE_STOP = KRAE_EVENT_TYPE_SHUTDOWN;                   // 8
inline constexpr uint32_t DECODER_EVENT_TYPE_RELEASE = KRAE_EVENT_TYPE_RELEASE;                 // 9
inline constexpr uint32_t DECODER_EVENT_TYPE_NOTIFY = KRAE_EVENT_TYPE_NOTIFY;                   // 10
inline constexpr uint32_t DECODER_EVENT_TYPE_ERROR = KRAE_EVENT_TYPE_ERROR;                     // 13
inline constexpr uint32_t DECODER_EVENT_TYPE_MODULE_READY = KRAE_EVENT_TYPE_ATTACH;             // 14
inline constexpr uint32_t DECODER_EVENT_TYPE_MODULE_ASKS_STOP = KRAE_EVENT_TYPE_UNIT_STOPS;     // 15
inline constexpr uint32_t DECODER_EVENT_TYPE_MINUTE = KRAE_EVENT_TYPE_TIME;                     // 16
inline constexpr uint32_t DECODER_EVENT_TYPE_MODIFY_MASK = KRAE_EVENT_TYPE_MODIFY_MASK;         // 17
inline constexpr uint32_t DECODER_EVENT_TYPE_CCACHE_RUN = KRAE_EVENT_TYPE_CHANNEL_CACHE;        // 22
inline constexpr uint32_t DECODER_EVENT_TYPE_RESEND_LISTS = KRAE_EVENT_TYPE_RESEND_LISTS;       // 23
inline constexpr uint32_t DECODER_EVENT_TYPE_MINUTE_TICKER = KRAE_EVENT_TYPE_MINUTE_TICKER;     // 24
inline constexpr uint32_t DECODER_EVENT_TYPE_SIGNAL_REFRESH = KRAE_EVENT_TYPE_SIGNAL_REFRESH;   // 25
inline constexpr uint32_t DECODER_EVENT_TYPE_ANTENNA_STATE = KRAE_EVENT_TYPE_ANTENNA_STATE;     // 26
inline constexpr uint32_t DECODER_EVENT_TYPE_PLAYBACK_FIRST = KRAE_EVENT_TYPE_PLAYBACK_FIRST;   // 27
inline constexpr uint32_t DECODER_EVENT_TYPE_PLAYBACK_LAST = KRAE_EVENT_TYPE_PLAYBACK_LAST;     // 32
inline constexpr uint32_t DECODER_EVENT_TYPE_CCACHE_STEP = KRAE_EVENT_TYPE_CHANNEL_CACHE_STEP;  // 33
inline constexpr uint32_t DECODER_EVENT_TYPE_PLAYBACK_WORD_1 = KRAE_EVENT_TYPE_PLAYBACK_WORD_1; // 35
inline constexpr uint32_t DECODER_EVENT_TYPE_PLAYBACK_WORD_2 = KRAE_EVENT_TYPE_PLAYBACK_WORD_2; // 36
inline constexpr uint32_t DECODER_EVENT_TYPE_CHANNEL_LIST = KRAE_EVENT_TYPE_CHANNEL_LIST_MASK;  // 37
inline constexpr uint32_t DECODER_EVENT_TYPE_AUDIO = KRAE_EVENT_TYPE_AUDIO_CONTROL;             // 38
inline constexpr uint32_t DECODER_EVENT_TYPE_VOLUME = KRAE_EVENT_TYPE_VOLUME;                   // 39
inline constexpr uint32_t DECODER_EVENT_TYPE_SUBSCRIPTION_1 = KRAE_EVENT_TYPE_SUBSCRIPTION_1;   // 40
inline constexpr uint32_t DECODER_EVENT_TYPE_SUBSCRIPTION_2 = KRAE_EVENT_TYPE_SUBSCRIPTION_2;   // 41
inline constexpr uint32_t DECODER_EVENT_TYPE_SUBSCRIPTION_3 = KRAE_EVENT_TYPE_SUBSCRIPTION_3;   // 42
inline constexpr uint32_t DECODER_EVENT_TYPE_BANDS = KRAE_EVENT_TYPE_BROADCAST_BANDS;           // 43
inline constexpr uint32_t DECODER_EVENT_TYPE_FAVORITES = KRAE_EVENT_TYPE_BUFFERED_FAVORITES;    // 44
inline constexpr uint32_t DECODER_EVENT_TYPE_SCAN = KRAE_EVENT_TYPE_SCAN;                       // 45
inline constexpr uint32_t DECODER_EVENT_TYPE_BROWSE = KRAE_EVENT_TYPE_BROWSE;                   // 46
inline constexpr uint32_t DECODER_EVENT_TYPE_TUNE = KRAE_EVENT_TYPE_TUNE;                       // 47
inline constexpr uint32_t DECODER_EVENT_TYPE_MIX = KRAE_EVENT_TYPE_CHANNEL_BLEND;               // 48
inline constexpr uint32_t DECODER_EVENT_TYPE_GAME_ALERT = KRAE_EVENT_TYPE_GAME_ALERT;           // 49
inline constexpr uint32_t DECODER_EVENT_TYPE_REPORTS = KRAE_EVENT_TYPE_TRAFFIC_WEATHER;         // 50
// Channel art update: its payload is the art service's (art_service.h).
inline constexpr uint32_t DECODER_EVENT_TYPE_CHANNEL_ART = KRAE_EVENT_TYPE_CHANNEL_ART; // 53
inline constexpr uint32_t DECODER_EVENT_TYPE_GUIDE = KRAE_EVENT_TYPE_PROGRAMME_GUIDE;   // 54
inline constexpr uint32_t DECODER_EVENT_TYPE_INDICATION = KRAE_EVENT_TYPE_INDICATION;   // 56

// ---------------------------------------------------------------------------------------------
// Payloads
// ---------------------------------------------------------------------------------------------

// 9: who releases the decoder (DECODER_RELEASE_*).
typedef struct
{
    uint32_t un32Requester; // 0 application, 1 module, 2 data-service manager
} DECODER_RELEASE_PAYLOAD;

// 10: bits added to the pending notification bits; 16, 33 with a mode only.
typedef struct
{
    uint32_t un32Mask; // bits to add
} DECODER_NOTIFY_PAYLOAD;

// 13: an error for the decoder.
typedef struct
{
    uint32_t un32Code; // the decoder error code to store
} DECODER_ERROR_PAYLOAD;

// 14: the module is ready for the decoder. Only copies, so it may be posted asynchronously.
typedef struct
{
    uintptr_t tModule;               // the MODULE object
    uint32_t un32SubscriptionState;  // the module's subscription status
    uint32_t un32SubscriptionReason; // its reason code
    uint32_t un32SuspendDate;        // its suspend date (OSAL seconds)
    uint32_t un32Capability;         // the capability word of this decoder's name (DECODER_CAPABILITY_*)
    uintptr_t tModuleContext;        // the module's context for the radio glue
} DECODER_MODULE_READY_PAYLOAD;

// Operations of a mask change (event 17).
inline constexpr uint32_t DECODER_MASK_SET = 0;
inline constexpr uint32_t DECODER_MASK_ADD = 1;
inline constexpr uint32_t DECODER_MASK_REMOVE = 2;

// 17: the application's event mask changes.
typedef struct
{
    uint32_t un32Mask;      // the bits
    uint32_t un32Operation; // DECODER_MASK_*
} DECODER_MODIFY_MASK_PAYLOAD;

// Kinds and steps of a channel-cache run (event 22).
inline constexpr uint32_t CCACHE_RUN_UPDATE = 1;      // an update step
inline constexpr uint32_t CCACHE_RUN_WRITE_ACO = 2;   // write "aco.bin"
inline constexpr uint32_t CCACHE_RUN_STEP_FULL = 0;   // full refresh
inline constexpr uint32_t CCACHE_RUN_STEP_UPDATE = 3; // first step of an update run
inline constexpr uint32_t CCACHE_RUN_STEP_FINISH = 4; // last step

// The completion callback of a run: TRUE when it completed.
typedef void (*CCACHE_RUN_CALLBACK)(KRA_OBJECT hDecoder, BOOLEAN bCompleted, uintptr_t tArgument);

// 22: one step of a channel-cache run; every step posts the next with the updated record.
typedef struct
{
    uint32_t un32Kind;          // CCACHE_RUN_*
    uint8_t un8FirstRound;      // 1 in the first round
    uint8_t un8Unblock;         // 1: channels' notifications are unblocked at the end
    uint32_t un32MonitorState;  // the content monitor's result when it was disabled
    uint32_t un32Step;          // CCACHE_RUN_STEP_* or a step between
    uintptr_t tPosition;        // the list entry to continue at
    uintptr_t tEnd;             // the list entry to stop at
    CCACHE_RUN_CALLBACK tnDone; // completion callback, or null
    uintptr_t tArgument;        // its argument
} DECODER_CCACHE_RUN_PAYLOAD;

// 23: which module lists must be sent again.
typedef struct
{
    uint8_t un8Locks; // 1: the lock list changed
    uint8_t un8Skips; // 1: the skip list changed
} DECODER_RESEND_LISTS_PAYLOAD;

// 27-32: a playback command with its argument.
typedef struct
{
    uint32_t un32Argument; // the command's argument (step, song id, offset)
} DECODER_PLAYBACK_PAYLOAD;

// 33: a stepwise delivery of the channel cache.
typedef struct
{
    uint8_t un8Mode; // 1 channels, 0 categories
} DECODER_CCACHE_STEP_PAYLOAD;

// 35, 36: a word handed to the playback object.
typedef struct
{
    uint32_t un32Word; // the word
} DECODER_PLAYBACK_WORD_PAYLOAD;

// 37: a channel list's registered mask changes.
typedef struct
{
    uint32_t un32Mask;      // the new mask
    uint32_t un32Operation; // DECODER_MASK_*
    uintptr_t tList;        // the CHANNELLIST object
} DECODER_CHANNEL_LIST_PAYLOAD;

// Audio operations (event 38).
inline constexpr uint32_t DECODER_AUDIO_CONTROL = 0;
inline constexpr uint32_t DECODER_AUDIO_CANCEL = 1;
inline constexpr uint32_t DECODER_AUDIO_HOLD = 2;

// 38: audio control.
typedef struct
{
    uint32_t un32Operation; // DECODER_AUDIO_*
    uint32_t un32Duration;  // duration in ms (control)
    uint32_t un32Mode;      // mode 0..2 (control)
    int32_t n32Gain;        // gain in dB (control, hold)
} DECODER_AUDIO_PAYLOAD;

// The volume level that mutes (event 39).
inline constexpr int32_t DECODER_VOLUME_MUTE = -32768;

// 39: volume.
typedef struct
{
    uint32_t un32Operation; // 0
    int32_t n32Level;       // level in dB, DECODER_VOLUME_MUTE mutes
} DECODER_VOLUME_PAYLOAD;

// 43: broadcast-favourite bands.
typedef struct
{
    uint8_t un8Operation;    // 1 configure, else stop
    uint8_t aun8Settings[4]; // configure: capacity, purpose, limit; stop: [3] the stop value
} DECODER_BANDS_PAYLOAD;

// 44: buffered favourites.
typedef struct
{
    uintptr_t atWords[3]; // the operation and its two arguments
} DECODER_FAVORITES_PAYLOAD;

// 45: scan.
typedef struct
{
    uint32_t un32Setting; // scan setting (configure)
    uint32_t un32FlagA;   // flag A (configure)
    uint32_t un32SubMode; // 0 configure, else the command + 1
    uint16_t un16FlagB;   // flag B (configure)
} DECODER_SCAN_PAYLOAD;

// 46: browse.
typedef struct
{
    uint32_t un32Mode;    // 0 category, 1 channel
    int32_t n32Direction; // -1, 0, +1
    int16_t n16Target;    // target id, AUDIO_ID_NONE for none
} DECODER_BROWSE_PAYLOAD;

// 47: tune. A channel is found by channel id when the service id is none, else by service id;
// both none mean the current channel.
typedef struct
{
    int16_t n16ChannelId;        // channel id
    int16_t n16ServiceId;        // service id
    uint8_t un8RestrictOverride; // 1: tune a restricted channel
    uint8_t un8LockOverride;     // 1: tune a locked channel
    uint8_t un8ThirdOverride;    // the third override byte
    uint8_t un8Blend;            // channel-blend flag byte
} DECODER_TUNE_PAYLOAD;

// 48: send a mix's channel list.
typedef struct
{
    uintptr_t tMix;    // the BLEND object
    uint32_t un32Slot; // its slot
} DECODER_MIX_PAYLOAD;

// 49: a game-alert request (its layout by request type is the game alert's).
typedef struct
{
    uint32_t un32Request; // request type
    uintptr_t atWords[4]; // its arguments
} DECODER_GAME_ALERT_PAYLOAD;

// 50: traffic and weather now.
typedef struct
{
    uintptr_t atWords[2]; // the service's operation words
} DECODER_REPORTS_PAYLOAD;

// 54: programme guide.
typedef struct
{
    uint32_t un32Code; // 0 attach, 1 detach, 2 refresh
    uintptr_t tGuide;  // the guide service
} DECODER_GUIDE_PAYLOAD;

// 56: a forwarded indication record (one reference held for the decoder, released once).
typedef struct
{
    uintptr_t tRecord; // the record
} DECODER_INDICATION_PAYLOAD;

static_assert(KRAE_PAYLOAD_FITS<DECODER_RELEASE_PAYLOAD>);
static_assert(KRAE_PAYLOAD_FITS<DECODER_NOTIFY_PAYLOAD>);
static_assert(KRAE_PAYLOAD_FITS<DECODER_ERROR_PAYLOAD>);
static_assert(KRAE_PAYLOAD_FITS<DECODER_MODULE_READY_PAYLOAD>);
static_assert(KRAE_PAYLOAD_FITS<DECODER_MODIFY_MASK_PAYLOAD>);
static_assert(KRAE_PAYLOAD_FITS<DECODER_CCACHE_RUN_PAYLOAD>);
static_assert(KRAE_PAYLOAD_FITS<DECODER_RESEND_LISTS_PAYLOAD>);
static_assert(KRAE_PAYLOAD_FITS<DECODER_PLAYBACK_PAYLOAD>);
static_assert(KRAE_PAYLOAD_FITS<DECODER_CCACHE_STEP_PAYLOAD>);
static_assert(KRAE_PAYLOAD_FITS<DECODER_PLAYBACK_WORD_PAYLOAD>);
static_assert(KRAE_PAYLOAD_FITS<DECODER_CHANNEL_LIST_PAYLOAD>);
static_assert(KRAE_PAYLOAD_FITS<DECODER_AUDIO_PAYLOAD>);
static_assert(KRAE_PAYLOAD_FITS<DECODER_VOLUME_PAYLOAD>);
static_assert(KRAE_PAYLOAD_FITS<DECODER_BANDS_PAYLOAD>);
static_assert(sizeof(DECODER_BANDS_PAYLOAD) == 5, "the bands event carries five bytes");
static_assert(KRAE_PAYLOAD_FITS<DECODER_FAVORITES_PAYLOAD>);
static_assert(KRAE_PAYLOAD_FITS<DECODER_SCAN_PAYLOAD>);
static_assert(KRAE_PAYLOAD_FITS<DECODER_BROWSE_PAYLOAD>);
static_assert(KRAE_PAYLOAD_FITS<DECODER_TUNE_PAYLOAD>);
static_assert(KRAE_PAYLOAD_FITS<DECODER_MIX_PAYLOAD>);
static_assert(KRAE_PAYLOAD_FITS<DECODER_GAME_ALERT_PAYLOAD>);
static_assert(KRAE_PAYLOAD_FITS<DECODER_REPORTS_PAYLOAD>);
static_assert(KRAE_PAYLOAD_FITS<DECODER_GUIDE_PAYLOAD>);
static_assert(KRAE_PAYLOAD_FITS<DECODER_INDICATION_PAYLOAD>);
