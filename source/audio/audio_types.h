// What every module of the audio services shares: the id conventions, the library constants, the
// category ranges and the change bits of each object's notification list, so that a module can
// test another's bits without including its header.
#pragma once

#include <cstdint>

// ---------------------------------------------------------------------------------------------
// Ids
// ---------------------------------------------------------------------------------------------

// Service, channel and category ids are signed 16-bit; this value means none.
inline constexpr int16_t AUDIO_ID_NONE = 0x7fff;

// The highest service id a stored configuration may name.
inline constexpr int16_t AUDIO_SERVICE_ID_MAX = 0x7ffe;

// The service tuned when nothing else is known, and the one tried after it.
inline constexpr int16_t AUDIO_DEFAULT_SERVICE_ID = 1;
inline constexpr int16_t AUDIO_FALLBACK_SERVICE_ID = 0;

// The playback index the decoder asks the module for at initialisation.
inline constexpr uint8_t AUDIO_PLAYBACK_INDEX = 10;

// Service ids of channel blends (mixes) are this base plus the slot index.
inline constexpr int16_t AUDIO_MIX_SERVICE_ID_BASE = 4097;
// The most mix slots a decoder has.
inline constexpr uint8_t AUDIO_MIX_SLOTS_MAX = 10;

// The service ids the module's lock and skip bitmaps can carry (bit v of a 48-byte map).
inline constexpr int16_t AUDIO_BITMAP_SERVICE_ID_MAX = 383;

// The most similar channels one channel record carries.
inline constexpr uint8_t AUDIO_SIMILAR_CHANNELS_MAX = 8;

// Category id ranges: broadcast categories come from the module, user categories from the
// application and the presets.
inline constexpr int16_t AUDIO_BROADCAST_CATEGORY_MIN = 1;
inline constexpr int16_t AUDIO_BROADCAST_CATEGORY_MAX = 63;
inline constexpr int16_t AUDIO_USER_CATEGORY_MIN = 256;
inline constexpr int16_t AUDIO_USER_CATEGORY_MAX = 1279;

// Category kinds.
inline constexpr uint8_t CATEGORY_KIND_BROADCAST = 0; // from the module's line-up
inline constexpr uint8_t CATEGORY_KIND_USER = 1;      // made by the application
inline constexpr uint8_t CATEGORY_KIND_SERVICE = 2;   // made by a library service (presets)

// ---------------------------------------------------------------------------------------------
// Decoder
// ---------------------------------------------------------------------------------------------

// Decoder states.
inline constexpr uint32_t DECODER_STATE_INITIAL = 0;
inline constexpr uint32_t DECODER_STATE_UPDATING = 1;
inline constexpr uint32_t DECODER_STATE_READY = 2;
inline constexpr uint32_t DECODER_STATE_STOPPED = 3;
inline constexpr uint32_t DECODER_STATE_ERROR = 4;
inline constexpr uint32_t DECODER_STATE_UNKNOWN = 5; // the object could not be locked

// Tune states.
inline constexpr uint32_t DECODER_TUNE_TUNED = 0;    // the module reports the channel tuned
inline constexpr uint32_t DECODER_TUNE_SELECTED = 1; // a channel-select command was accepted
inline constexpr uint32_t DECODER_TUNE_NONE = 2;     // nothing selected (also on a lock failure)

// Capability word bits the module gives a decoder.
inline constexpr uint32_t DECODER_CAPABILITY_AUDIO = 0x1;   // audio services
inline constexpr uint32_t DECODER_CAPABILITY_REFUSED = 0x2; // initialisation must fail

// Decoder change bits.
inline constexpr uint32_t DECODER_EVENT_STATE = 0x1;            // state changed
inline constexpr uint32_t DECODER_EVENT_CURRENT_CHANNEL = 0x2;  // current channel changed
inline constexpr uint32_t DECODER_EVENT_SIGNAL = 0x4;           // signal status or level changed
inline constexpr uint32_t DECODER_EVENT_ANTENNA = 0x8;          // an antenna state changed
inline constexpr uint32_t DECODER_EVENT_MINUTE_TICK = 0x10;     // minute tick
inline constexpr uint32_t DECODER_EVENT_TUNE_STATE = 0x20;      // tune state changed
inline constexpr uint32_t DECODER_EVENT_PLAYBACK = 0x40;        // playback changed
inline constexpr uint32_t DECODER_EVENT_UPDATE_PROGRESS = 0x80; // update progress changed
inline constexpr uint32_t DECODER_EVENT_CCACHE_UPDATED = 0x100; // channel cache update complete
inline constexpr uint32_t DECODER_EVENT_CONTENT_ALERT = 0x200;  // content alert
inline constexpr uint32_t DECODER_EVENT_ENGINEERING = 0x400;    // engineering data changed
inline constexpr uint32_t DECODER_EVENT_GUIDE = 0x800;          // programme guide changed
inline constexpr uint32_t DECODER_EVENT_SUBSCRIPTION = 0x1000;  // subscription notice
inline constexpr uint32_t DECODER_EVENT_SCAN = 0x2000;          // scan state changed
inline constexpr uint32_t DECODER_EVENT_SIGNAL_DETAIL = 0x4000; // signal detail changed
inline constexpr uint32_t DECODER_EVENT_BLEND = 0x8000;         // channel blend changed
inline constexpr uint32_t DECODER_EVENT_ALL = 0xffff;           // every decoder bit

// Requesters of a decoder release.
inline constexpr uint32_t DECODER_RELEASE_APPLICATION = 0;
inline constexpr uint32_t DECODER_RELEASE_MODULE = 1;
inline constexpr uint32_t DECODER_RELEASE_DATA_SERVICES = 2;

// ---------------------------------------------------------------------------------------------
// Channel
// ---------------------------------------------------------------------------------------------

// Channel attribute bits.
inline constexpr uint32_t CHANNEL_ATTRIBUTE_LOCKED = 0x1;
inline constexpr uint32_t CHANNEL_ATTRIBUTE_SKIPPED = 0x2;
inline constexpr uint32_t CHANNEL_ATTRIBUTE_SUBSCRIBED = 0x4;
inline constexpr uint32_t CHANNEL_ATTRIBUTE_IN_LINEUP = 0x8; // both ids known
inline constexpr uint32_t CHANNEL_ATTRIBUTE_RESTRICTED = 0x10;
inline constexpr uint32_t CHANNEL_ATTRIBUTE_BIT5 = 0x20;   // the module's channel flag 0x20
inline constexpr uint32_t CHANNEL_ATTRIBUTE_NOTICE = 0x40; // a subscription notice is pending

// User bits: what the decoder sends to the module.
inline constexpr uint32_t CHANNEL_USER_LOCKED = 0x1;
inline constexpr uint32_t CHANNEL_USER_SKIPPED = 0x2;

// Channel change bits.
inline constexpr uint32_t CHANNEL_EVENT_SERVICE_ID = 0x1;
inline constexpr uint32_t CHANNEL_EVENT_CHANNEL_ID = 0x2;
inline constexpr uint32_t CHANNEL_EVENT_ATTRIBUTES = 0x4;
inline constexpr uint32_t CHANNEL_EVENT_NAME = 0x8;
inline constexpr uint32_t CHANNEL_EVENT_CATEGORY = 0x10;
inline constexpr uint32_t CHANNEL_EVENT_TITLE = 0x20;
inline constexpr uint32_t CHANNEL_EVENT_ARTIST = 0x40;
inline constexpr uint32_t CHANNEL_EVENT_COMPOSER = 0x80;
inline constexpr uint32_t CHANNEL_EVENT_CONTENTINFO = 0x100;
inline constexpr uint32_t CHANNEL_EVENT_DESCRIPTION = 0x200;
inline constexpr uint32_t CHANNEL_EVENT_SIMILAR = 0x400;
inline constexpr uint32_t CHANNEL_EVENT_ART = 0x800;
inline constexpr uint32_t CHANNEL_EVENT_CONTENT = 0x2000;
inline constexpr uint32_t CHANNEL_EVENT_EPG = 0x4000;
inline constexpr uint32_t CHANNEL_EVENT_ACO = 0x10000;
inline constexpr uint32_t CHANNEL_EVENT_ALL = 0x1ffff;

// Bits pending on a new channel's notification list and on a new channel list.
inline constexpr uint32_t CHANNEL_INITIAL_EVENTS = 0x1efff;

// ACO of a channel without one.
inline constexpr uint16_t CHANNEL_ACO_NONE = 0xffff;

// ---------------------------------------------------------------------------------------------
// Category, channel cache
// ---------------------------------------------------------------------------------------------

// Category change bits.
inline constexpr uint32_t CATEGORY_EVENT_CHANNELS = 0x1;  // channel list changed
inline constexpr uint32_t CATEGORY_EVENT_ART = 0x2;       // art changed
inline constexpr uint32_t CATEGORY_EVENT_NAME = 0x4;      // names changed
inline constexpr uint32_t CATEGORY_EVENT_DESTROYED = 0x8; // category destroyed
inline constexpr uint32_t CATEGORY_EVENT_ALL = 0xf;

// The channel cache's own change bit: an update run finished.
inline constexpr uint32_t CCACHE_EVENT_UPDATED = 0x1;

// Scopes of an art-service change handed to the channel cache.
inline constexpr uint32_t CCACHE_ART_NEW_SERVICE = 0; // channels and categories take the service
inline constexpr uint32_t CCACHE_ART_CONTENT = 1;     // current contents re-request their art
inline constexpr uint32_t CCACHE_ART_REFRESH = 2;     // channels and categories refresh their art

// ---------------------------------------------------------------------------------------------
// Playback, song cache, songs
// ---------------------------------------------------------------------------------------------

// Playback change bits (each also adds DECODER_EVENT_PLAYBACK).
inline constexpr uint32_t PLAYBACK_EVENT_PLAYING = 0x1;
inline constexpr uint32_t PLAYBACK_EVENT_PAUSED = 0x2;
inline constexpr uint32_t PLAYBACK_EVENT_STATUS_B = 0x4;
inline constexpr uint32_t PLAYBACK_EVENT_STATUS_A = 0x8;
inline constexpr uint32_t PLAYBACK_EVENT_OFFSET = 0x10;
inline constexpr uint32_t PLAYBACK_EVENT_STATUS_X = 0x20;
inline constexpr uint32_t PLAYBACK_EVENT_POSITIONS = 0x40;
inline constexpr uint32_t PLAYBACK_EVENT_TRACKING_1 = 0x80;
inline constexpr uint32_t PLAYBACK_EVENT_TRACKING_2 = 0x100;
inline constexpr uint32_t PLAYBACK_EVENT_COMMAND_RESULT = 0x200;
inline constexpr uint32_t PLAYBACK_EVENT_STATUS_Y = 0x400;
inline constexpr uint32_t PLAYBACK_EVENT_VALUE_P = 0x800;
inline constexpr uint32_t PLAYBACK_EVENT_VALUE_Q = 0x1000;

// Song-cache change bits.
inline constexpr uint32_t SCACHE_EVENT_SONG_ADDED = 0x2;
inline constexpr uint32_t SCACHE_EVENT_SONG_REMOVED = 0x4;
inline constexpr uint32_t SCACHE_EVENT_FLUSHED = 0x8;
inline constexpr uint32_t SCACHE_EVENT_CURRENT = 0x10;

// Song change bits.
inline constexpr uint32_t SONG_EVENT_TITLE = 0x1;
inline constexpr uint32_t SONG_EVENT_ARTIST = 0x2;
inline constexpr uint32_t SONG_EVENT_DURATION = 0x8;
inline constexpr uint32_t SONG_EVENT_TIME_STAMP = 0x10;
inline constexpr uint32_t SONG_EVENT_KIND = 0x20;

// ---------------------------------------------------------------------------------------------
// Lists, presets, engineering data
// ---------------------------------------------------------------------------------------------

// Channel-list change bits: the list's own, besides the channel bits of its entries.
inline constexpr uint32_t CHANNELLIST_EVENT_CHANNELS = CHANNEL_INITIAL_EVENTS;
// The channel bits an entry of a channel list follows.
inline constexpr uint32_t CHANNELLIST_ENTRY_EVENTS = 0x1e7e0;
// The channel bits of any channel of the cache that move a channel list.
inline constexpr uint32_t CHANNELLIST_CACHE_EVENTS = 0x181f;

// Song-list change bits.
inline constexpr uint32_t SONGLIST_EVENT_LIST = 0x1; // the window changed
inline constexpr uint32_t SONGLIST_EVENT_SONG = 0x2; // a song of the window changed

// Presets change bits, announced with a band.
inline constexpr uint32_t PRESETS_EVENT_BAND_ADDED = 0x1;
inline constexpr uint32_t PRESETS_EVENT_BAND_REMOVED = 0x2;
inline constexpr uint32_t PRESETS_EVENT_BAND_CHANGED = 0x4;

// ---------------------------------------------------------------------------------------------
// Roles of the indication fields, shared by the radio glue and the module simulator
// ---------------------------------------------------------------------------------------------
//
// 0x0200 / 0x0280: C1 service id, C2 channel id, C5 channel flag byte, C6 category id (0: none),
//   C3 and C4 unused; the track id is the art id; N1 the channel names, N2 the category names
//   (text 9 short, text 17 long); T1 artist, T2 title, T3 composer, T4 content info; the block as
//   0x0301's; C7 the channel, mix or event on air (0xFFFF: none).
// 0x0201: B1 the category id, names as N2. 0x0300 / 0x0303: C1, C2 and the content as 0x0200.
// 0x0281: C1, C2, C5, C6 and N1 as 0x0200, C3 the line-up progress; content and category names
//   are left alone. C2 = 0 starts a line-up pass, C3 = 100 ends it (ignored outside a pass).
// 0x0403: E3 the song's service, E4 its category, N1 / N2 names, E5 the new service.
// 0x0404: E2 the fill, E3 / E4 the newest / oldest song id; E1, E5 and E6 unused.
// 0x0405: E1 flags, E2 song id, E3 duration in s, E4 the module value, T1 artist, T2 title.
// Track block: sports (C league key, D1 / D2 teams, E state, G detail), report (E market) or music
// (A artist, B song, F song tag), chosen by the type masks below in that order.

// 0x0301 content-block bits.
inline constexpr uint32_t AUDIO_CONTENT_SHORT_DESCRIPTION = 0x01;
inline constexpr uint32_t AUDIO_CONTENT_LONG_DESCRIPTION = 0x02;
inline constexpr uint32_t AUDIO_CONTENT_SIMILAR = 0x04; // min(n, AUDIO_SIMILAR_CHANNELS_MAX) values
inline constexpr uint32_t AUDIO_CONTENT_ACO = 0x08;
inline constexpr uint32_t AUDIO_CONTENT_CLASS_1 = 0x10;
inline constexpr uint32_t AUDIO_CONTENT_CLASS_2 = 0x20;
inline constexpr uint32_t AUDIO_CONTENT_CLASS_3 = 0x40;

// Track-block type masks, tested in this order.
inline constexpr uint32_t AUDIO_TRACK_SPORTS_MASK = 0x0c;
inline constexpr uint32_t AUDIO_TRACK_REPORT_MASK = 0x10;
inline constexpr uint32_t AUDIO_TRACK_MUSIC_MASK = 0x23;

// 0x0281 line-up passes.
inline constexpr int16_t AUDIO_LINEUP_PASS_START_CHANNEL = 0;   // C2 of the first record of a pass
inline constexpr uint16_t AUDIO_LINEUP_PASS_END_PROGRESS = 100; // C3 of the last one

// C6 for a channel without a category.
inline constexpr int16_t AUDIO_CATEGORY_FIELD_NONE = 0;
