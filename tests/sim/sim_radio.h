// The simulated module's radio: its channel line-up, what the host set through the radio commands,
// and the payloads of the radio indications. The payload builders are plain functions over these
// records, so the simulator's tests can check every byte against the wire layout without a line.
//
// Field roles (the module's side of the indication layouts):
// - 0x0200 / 0x0280: C1 service id, C2 channel id, C3 and C4 0, the track id, C5 the channel flag
//   byte, C6 the category id (0 none), N1 the channel's names, N2 its category's names (short
//   text 9, medium text 11, long text 17), T1 artist, T3 composer, T2 title, T4 content info, T5
//   (text 37 each, in that wire order), an empty channel block, an empty track block, then C7, the
//   channel, mix or event on air (0xFFFF none). A service the module does not carry is answered
//   with C2 0x7FFF ("no channel") and status 4, except a mix the host set up (service id 4097 + n
//   with a 0x0284 list of kind 64 + n): its select is answered with status 36, the fields of its
//   first component and C7 the mix.
// - 0x0201: B1 the category id and its names.
// - 0x0281: C1, C2, C5, C6, then C3 the line-up progress 0..100 and N1. A pass starts with the
//   channel whose id is 0 and its last record carries progress 100, no other one does.
// - 0x0301: C1, C2 and a channel block with the short and long descriptions (tags 64, 65) and the
//   ACO (tag 68) when the channel has them.
// - 0x0402: E1 the playback mode, E2 a status byte, E3 .. E8 (E3 the song index, E7 the offset
//   behind live).
// - 0x0404: E1 0, E2 the buffer fill, E3 / E4 the newest / oldest song id, E5 and E6 0.
// - 0x0405: E1 flags, E2 song id, E3 duration in s, E4 the module value, the track id, E5 0, the
//   tuned channel's N1 and N2, T1 artist, T2 title, empty blocks.
// - 0x00C0: the reception state as the status (0 receiving), present 0 (no further fields).
// - 0x00A0: selector 0 S1 signal status, S2 antenna state; selector 3 S1, S2 the two quality
//   percentages; selector 18 S1, S2, S3 (u16).
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

// Radio command codes the module acts on.
constexpr uint16_t SIM_CODE_MONITOR = 0x00A0;      // status monitor items
constexpr uint16_t SIM_CODE_MUTE = 0x0100;         // mute 1 / unmute 0
constexpr uint16_t SIM_CODE_LEVEL = 0x0101;        // audio level, s8 dB
constexpr uint16_t SIM_CODE_AUDIO = 0x0180;        // audio control
constexpr uint16_t SIM_CODE_RECEPTION = 0x00C0;    // reception state indication
constexpr uint16_t SIM_CODE_CHANNEL_INFO = 0x0200; // channel information (answered by 0x8200)
constexpr uint16_t SIM_CODE_CATEGORY = 0x0201;     // category indication
constexpr uint16_t SIM_CODE_SELECT = 0x0280;       // channel select (answered by 0x8280)
constexpr uint16_t SIM_CODE_LINEUP = 0x0281;       // line-up indication
constexpr uint16_t SIM_CODE_ID_BITMAP = 0x0282;    // lock / skip bitmap
constexpr uint16_t SIM_CODE_SCAN_RECORD = 0x0283;  // scan record
constexpr uint16_t SIM_CODE_CHANNEL_LIST = 0x0284; // channel list by kind
constexpr uint16_t SIM_CODE_CHANNEL_META = 0x0301; // channel metadata indication
constexpr uint16_t SIM_CODE_PLAYBACK = 0x0402;     // playback command / playback status
constexpr uint16_t SIM_CODE_SONG_WINDOW = 0x0404;  // song window indication
constexpr uint16_t SIM_CODE_SONG = 0x0405;         // song indication

// Channel flag byte (C5).
constexpr uint8_t SIM_FLAG_UNSUBSCRIBED = 0x02; // not subscribed
constexpr uint8_t SIM_FLAG_RESTRICTED = 0x04;   // restricted
constexpr uint8_t SIM_FLAG_LOCKED = 0x08;       // locked
constexpr uint8_t SIM_FLAG_SKIPPED = 0x10;      // skipped
constexpr uint8_t SIM_FLAG_MODULE = 0x20;       // the module's own bit

constexpr uint16_t SIM_NO_CHANNEL = 0x7FFF;      // C2 of a service the module does not carry
constexpr uint16_t SIM_NOTHING_ON_AIR = 0xFFFF;  // C7 without a channel, mix or event
constexpr uint8_t SIM_STATUS_SERVICE_GONE = 4;   // 0x8200 / 0x8280 of a service not carried
constexpr uint8_t SIM_LINEUP_STATUS_CHANNEL = 1; // 0x8281 status of a channel in the line-up
constexpr uint8_t SIM_CATEGORY_STATUS = 1;       // 0x8201 status of a named category
constexpr uint8_t SIM_SELECT_STATUS_MIX = 36;    // 0x8280 status: the mix in C7 is on air
constexpr uint8_t SIM_RECEPTION_OK = 0;          // 0x80C0 status: the module receives
constexpr uint8_t SIM_LINEUP_PROGRESS_END = 100; // C3 of the last 0x8281 of a pass
constexpr uint8_t SIM_LIST_KIND_SKIP = 0;        // 0x0282 kind of the skip set
constexpr uint8_t SIM_LIST_KIND_MIX = 64;        // 0x0284 kind of mix slot 0 (64 + n: slot n)
constexpr uint16_t SIM_MIX_ID_BASE = 4097;       // service id of mix slot 0 (4097 + n: slot n)
constexpr uint16_t SIM_MIX_SLOTS = 10;           // mix slots the module keeps
constexpr uint8_t SIM_LIST_KIND_LOCK = 1;        // 0x0282 kind of the lock set
constexpr uint16_t SIM_BITMAP_IDS = 384;         // ids a 0x0282 bitmap holds
constexpr size_t SIM_BITMAP_BYTES = 48;          // its bytes
constexpr size_t SIM_TRACK_TEXT = 37;            // T1 .. T5
constexpr size_t SIM_NAME_SHORT = 9;             // short name (text 9)
constexpr size_t SIM_NAME_MEDIUM = 11;           // medium name (text 11)
constexpr size_t SIM_NAME_LONG = 17;             // long name (text 17)
constexpr size_t SIM_DESCRIPTION_SHORT = 36;     // channel block tag 64
constexpr size_t SIM_DESCRIPTION_LONG = 180;     // channel block tag 65

// One category of the line-up.
struct SIM_CATEGORY_STRUCT
{
    uint8_t un8Id = 0;      // category id (1 .. 63 broadcast)
    std::string shortName;  // text 9
    std::string mediumName; // text 11
    std::string longName;   // text 17
};

// One channel of the line-up.
struct SIM_CHANNEL_STRUCT
{
    uint16_t un16ServiceId = 0;   // C1
    uint16_t un16ChannelId = 0;   // C2 (0 the preview channel that opens a pass)
    uint8_t un8Category = 0;      // C6 (0 none)
    uint8_t un8Flags = 0;         // C5, SIM_FLAG_* bits
    std::string shortName;        // N1 text 9
    std::string mediumName;       // N1 text 11
    std::string longName;         // N1 text 17
    uint16_t un16Aco = 0;         // 0x8301 tag 68 (0: not sent)
    std::string shortDescription; // 0x8301 tag 64 (empty: not sent)
    std::string longDescription;  // 0x8301 tag 65 (empty: not sent)
    uint32_t un32TrackId = 0;     // the art id of the channel's programme
    std::string artist;           // T1 of what is on air
    std::string title;            // T2 of what is on air
};

// The module's line-up; channels are sent in channel-id order.
struct SIM_LINEUP_STRUCT
{
    std::vector<SIM_CATEGORY_STRUCT> categories; // named categories
    std::vector<SIM_CHANNEL_STRUCT> channels;    // channels
};

// A song of the tuned channel's buffer (0x8405).
struct SIM_SONG_STRUCT
{
    uint16_t un16SongId = 0;      // E2
    uint16_t un16DurationS = 0;   // E3
    uint8_t un8Flags = 0;         // E1
    uint16_t un16ModuleValue = 0; // E4
    uint32_t un32TrackId = 0;     // track id
    std::string artist;           // T1
    std::string title;            // T2
};

// The playback status 0x8402.
struct SIM_PLAYBACK_STATUS_STRUCT
{
    uint8_t un8Mode = 0;                                    // E1 (0 live)
    uint8_t un8Byte = 0;                                    // E2
    std::vector<uint16_t> aun16Values = {0, 0, 0, 0, 0, 0}; // E3 .. E8 (missing ones sent as 0)
};

// A status monitor indication 0x80A0.
struct SIM_MONITOR_STRUCT
{
    uint8_t un8Selector = 0; // 0 signal, 3 quality, 18 scan, other selectors nothing more
    uint8_t un8S1 = 0;       // selectors 0, 3, 18
    uint8_t un8S2 = 0;       // selectors 0, 3
    uint16_t un16S2 = 0;     // selector 18
    uint16_t un16S3 = 0;     // selector 18
};

// The answer to the next channel select 0x0280.
struct SIM_SELECT_ANSWER_STRUCT
{
    uint8_t un8Status = 0;     // status of the 0x8280
    int32_t n32ServiceId = -1; // service whose fields go out (-1: the one selected)
    int32_t n32OnAir = -1;     // C7 (-1: that service id)
};

// A channel select as the host sent it (u8 a, u16 id, u8 c, u8 flags, u8 1).
struct SIM_SELECT_STRUCT
{
    uint8_t un8A = 0;           // field a
    uint16_t un16ServiceId = 0; // id
    uint8_t un8C = 0;           // field c
    uint8_t un8Flags = 0;       // flags
};

// The scan record 0x0283 (u8, u8, u8, u16, u16).
struct SIM_SCAN_RECORD_STRUCT
{
    uint8_t un8A = 0;   // first field
    uint8_t un8B = 0;   // second field
    uint8_t un8C = 0;   // third field
    uint16_t un16D = 0; // fourth field
    uint16_t un16E = 0; // fifth field
};

// An audio control 0x0180 (u8 a, u8 mode, s8 gain).
struct SIM_AUDIO_STRUCT
{
    uint8_t un8A = 0;    // field a
    uint8_t un8Mode = 0; // mode code
    int8_t n8Gain = 0;   // gain
};

// What the host set through the radio commands.
struct SIM_RADIO_STATE_STRUCT
{
    std::vector<uint16_t> aun16InfoRequests;             // services of every 0x0200
    std::vector<SIM_SELECT_STRUCT> aSelects;             // every 0x0280
    int32_t n32Tuned = -1;                               // service of the last select answered 0 or 36
    std::set<uint16_t> lockSet;                          // the last 0x0282 kind 1
    std::set<uint16_t> skipSet;                          // the last 0x0282 kind 0
    uint32_t un32LockLists = 0;                          // 0x0282 kind 1 received
    uint32_t un32SkipLists = 0;                          // 0x0282 kind 0 received
    std::map<uint8_t, std::vector<uint16_t>> lists;      // the last 0x0284 of each kind
    std::vector<uint8_t> aun8ListKinds;                  // kinds of every 0x0284, in turn
    bool bScanRecordSet = false;                         // a 0x0283 came
    SIM_SCAN_RECORD_STRUCT sScanRecord;                  // the last one
    std::vector<uint8_t> aun8Mutes;                      // every 0x0100 value
    std::vector<int8_t> an8Levels;                       // every 0x0101 value
    std::vector<SIM_AUDIO_STRUCT> aAudio;                // every 0x0180
    std::set<uint8_t> monitorItems;                      // status items monitored (0x00A0)
    std::vector<std::vector<uint8_t>> aPlaybackCommands; // fields of every 0x0402
};

// A made-up line-up: the preview channel {0, 0} and channels 1 .. un32Channels (service id =
// channel id = n) over categories 1 .. un32Categories (channel n in category 1 + (n - 1) mod the
// count), names "CAT%u" / "Category %u" and "CH%u" / "Channel %u", ACO n.
SIM_LINEUP_STRUCT SIM_sMakeLineup(uint32_t un32Channels, uint32_t un32Categories);

// The channel of a service in a line-up, or null.
const SIM_CHANNEL_STRUCT* SIM_pFindService(const SIM_LINEUP_STRUCT& rLineup, uint16_t un16ServiceId);
// The category of an id in a line-up, or null.
const SIM_CATEGORY_STRUCT* SIM_pFindCategory(const SIM_LINEUP_STRUCT& rLineup, uint8_t un8Id);

// Indication bodies (the bytes behind the status byte).
std::vector<uint8_t> SIM_vChannelBody(const SIM_LINEUP_STRUCT& rLineup, uint16_t un16ServiceId,
                                      uint16_t un16OnAir);
std::vector<uint8_t> SIM_vCategoryBody(const SIM_CATEGORY_STRUCT& rCategory);
std::vector<uint8_t> SIM_vLineupBody(const SIM_CHANNEL_STRUCT& rChannel, uint8_t un8Progress);
std::vector<uint8_t> SIM_vChannelMetaBody(const SIM_CHANNEL_STRUCT& rChannel);
std::vector<uint8_t> SIM_vSongBody(const SIM_LINEUP_STRUCT& rLineup, int32_t n32Tuned,
                                   const SIM_SONG_STRUCT& rSong);
std::vector<uint8_t> SIM_vSongWindowBody(uint8_t un8Fill, uint16_t un16Newest, uint16_t un16Oldest);
std::vector<uint8_t> SIM_vPlaybackStatusBody(const SIM_PLAYBACK_STATUS_STRUCT& rStatus);
std::vector<uint8_t> SIM_vMonitorBody(const SIM_MONITOR_STRUCT& rMonitor);
std::vector<uint8_t> SIM_vReceptionBody();

// The progress of record i of a pass of n: 0 for the first, 100 only for the last.
uint8_t SIM_un8PassProgress(size_t tIndex, size_t tCount);

// Decodes a 0x0282 bitmap (48 bytes, bit v AND 7 of byte 47 - v / 8) into its ids.
std::set<uint16_t> SIM_sDecodeBitmap(const uint8_t* pun8Bitmap, size_t tBytes);

// Takes a radio command the module accepted into the state; false when its fields are short
// (the state is left as it was then). Codes that are not radio commands are no concern of it.
bool SIM_bRadioCommand(SIM_RADIO_STATE_STRUCT& rState, uint16_t un16Code, const std::vector<uint8_t>& p,
                       std::string& rProblem);

// True for the codes SIM_bRadioCommand takes.
bool SIM_bIsRadioCommand(uint16_t un16Code);
