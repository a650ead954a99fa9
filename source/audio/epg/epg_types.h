// Records of the programme guide shared by its over-the-air parser, its files and its text cache:
// what the parser hands to the guide manager, the in-memory forms of the file headers and of the
// 64-byte event form carried over midnight, and the text cache of a schedule.
//
// In-memory records keep host sizes; the file forms are written and read field by field,
// little-endian (epg_files.h), so their byte layout never depends on the host.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/kra_types.h"
#include "osal/osal.h"

// =============================================================================================
// Limits
// =============================================================================================

inline constexpr uint8_t EPG_MAX_SEGMENTS = 8;        // segments of one schedule (slots 0..7)
inline constexpr uint8_t EPG_TEXT_SLOTS = 16;         // text slots: the day's 8 and the previous day's 8
inline constexpr uint8_t EPG_YESTERDAY_SLOT_BASE = 8; // slot of the previous day's texts of slot s: s + 8
inline constexpr uint8_t EPG_NO_SLOT = 255;           // an event without texts has this slot number
inline constexpr uint32_t EPG_NO_TEXT = 0xFFFFFFFF;   // a text number not given
inline constexpr uint32_t EPG_SECONDS_PER_DAY = 86400;

// =============================================================================================
// Parser results and options
// =============================================================================================

// Results of EPG1_eProcessAu and EPG1_eReplayAu.
typedef enum
{
    EPG1_RESULT_OK = 0,          // handled
    EPG1_RESULT_BAD_AU = 1,      // CRC, too short, a field missing, too much stored, or no memory
    EPG1_RESULT_BAD_TYPE = 2,    // access-unit type above 5 (replay: no record or empty payload)
    EPG1_RESULT_UNSUPPORTED = 3, // protocol version other than 1, or type 2..4
    EPG1_RESULT_IGNORED = 4,     // segment out of range, duplicate, old version, complete schedule
    EPG1_RESULT_ABORTED = 5      // the abort test answered 1
} EPG1_RESULT_ENUM;

// Replay result for a missing record or an empty payload (same value as EPG1_RESULT_BAD_TYPE).
inline constexpr EPG1_RESULT_ENUM EPG1_RESULT_NO_RECORD = EPG1_RESULT_BAD_TYPE;

inline constexpr uint32_t EPG1_OPTION_IN_ORDER = 0x1;    // in-order mode (never selected by the guide)
inline constexpr uint32_t EPG1_OPTION_INCREMENTAL = 0x2; // incremental updates by announcements
inline constexpr uint32_t EPG1_OPTION_COMPLETE = 0x4;    // the schedule being received is complete

// Access-unit kinds of a stored access unit.
inline constexpr uint32_t EPG1_AU_KIND_GRID = 0;
inline constexpr uint32_t EPG1_AU_KIND_TEXT = 1;

// Event kinds.
inline constexpr uint32_t EPG1_EVENT_NEW = 0;    // a new programme
inline constexpr uint32_t EPG1_EVENT_UPDATE = 1; // update of the event on air
inline constexpr uint32_t EPG1_EVENT_REPEAT = 2; // repeat of a known series
inline constexpr uint32_t EPG1_EVENT_GAP = 3;    // a gap

inline constexpr uint32_t EPG1_DURATION_NOT_GIVEN = 8;   // duration code of an absent duration
inline constexpr uint16_t EPG1_FLAGS_NOT_GIVEN = 0xFFF0; // flags of an event without flags field

// =============================================================================================
// Parser records
// =============================================================================================

// One programme record decoded from a grid access unit; zeroed before each event.
typedef struct
{
    uint8_t un8Segment;                // segment of the access unit
    int16_t n16ServiceId;              // service id
    uint32_t un32Kind;                 // EPG1_EVENT_...
    uint32_t un32SeriesId;             // series id (all ones: not given)
    uint32_t un32ProgrammeId;          // programme id
    uint16_t un16Flags;                // bits 0-3 broadcast, highlighted, live, new; 0xFFF0 not given
    uint32_t un32RecordingOption;      // 0 not given, 1 none, 2 restricted, 3 approved, 4 always
    uint32_t un32DurationCode;         // 0..7, EPG1_DURATION_NOT_GIVEN when absent
    uint32_t un32Duration;             // explicit duration in seconds (code 7)
    uint32_t un32ShortName;            // short-name text number
    uint32_t un32LongName;             // long-name text number
    uint32_t un32SeriesDescription;    // series-description text number
    uint32_t un32ProgrammeDescription; // programme-description text number
    uint16_t un16Attributes;           // attribute word (0xFFFF: not given)
    uint8_t un8AiringCount;            // entries of pun32Airings
    uint32_t* pun32Airings;            // "EPG1:TimesArray": seconds from the start of the day
    uint8_t un8RepeatMask;             // repeat mask
    uint8_t un8TopicCount;             // entries of pun16Topics
    uint16_t* pun16Topics;             // "EPG1:TopicIdArray": topic ids
} EPG1_EVENT_RECORD_STRUCT;

// A stored access unit: what the parser hands over to be saved and what the replay takes back.
typedef struct
{
    uint32_t un32Kind;          // EPG1_AU_KIND_GRID or EPG1_AU_KIND_TEXT
    uint8_t un8Segment;         // segment index
    uint32_t un32AuIndex;       // access-unit index within the segment
    const uint8_t* pun8Payload; // the bytes after the common header (and the text header)
    uint32_t un32Length;        // bytes of pun8Payload
} EPG1_AU_RECORD_STRUCT;

// The version word of callbacks 7 and 8: u8 version, a spare byte, u16 day.
inline constexpr uint32_t EPG1_un32VersionWord(uint8_t un8Version, uint16_t un16Day)
{
    return static_cast<uint32_t>(un8Version) | (static_cast<uint32_t>(un16Day) << 16);
}

// What the parser calls; every entry and the user value must be set.
typedef struct
{
    void* pvUser;                                                                // handed to each call
    BOOLEAN (*bAddEvent)(void* pvUser, const EPG1_EVENT_RECORD_STRUCT* psEvent); // 1 add event
    BOOLEAN (*bSaveTextAu)(void* pvUser, const EPG1_AU_RECORD_STRUCT* psAu);     // 2 save text AU
    BOOLEAN (*bSaveGridAu)(void* pvUser, const EPG1_AU_RECORD_STRUCT* psAu);     // 3 save grid AU
    void (*vGridComplete)(void* pvUser, uint8_t un8Segment);                     // 4 grid of a segment done
    void (*vTextComplete)(void* pvUser, uint8_t un8Segment, uint16_t un16Value, uint32_t un32Size); // 5
    void (*vSegmentComplete)(void* pvUser, uint8_t un8Segment);    // 6 segment complete
    void (*vGetVersion)(void* pvUser, uint32_t* pun32VersionWord); // 7 version and day
    void (*vSetVersion)(void* pvUser, uint32_t un32VersionWord);   // 8 set version and day
    void (*vResetSchedule)(void* pvUser);                          // 9 reset the schedule
    void (*vClearTextHeaders)(void* pvUser);                       // 10 clear text headers
} EPG1_CALLBACKS_STRUCT;

// The abort test of the processing calls: 1 (TRUE) stops the work with EPG1_RESULT_ABORTED.
typedef BOOLEAN (*EPG1_ABORT_TEST)(void* pvArg);

// The parser's handle.
typedef KRA_OBJECT EPG1_PARSER_OBJECT;

// =============================================================================================
// File headers (in memory; epg_files.h writes them field by field)
// =============================================================================================

inline constexpr size_t EPG_GRID_HEADER_BYTES = 8;      // grid file header
inline constexpr size_t EPG_TEXT_HEADER_BYTES = 16;     // text and cache file header
inline constexpr size_t EPG_MIDNIGHT_HEADER_BYTES = 8;  // midnight file header
inline constexpr size_t EPG_EVENT_FORM_BYTES = 64;      // one carried-over event
inline constexpr uint8_t EPG_MIDNIGHT_RECORD_SIZE = 64; // byte 3 of the midnight header

// Header of "epg_grid_N" files.
typedef struct
{
    uint16_t un16Day;     // day of the segment (schedule day + N)
    uint8_t un8Version;   // schedule version
    uint32_t un32Records; // access-unit records in the file
} EPG_GRID_HEADER_STRUCT;

// Header of "epg_text_N" and "epg_cache_N" files.
typedef struct
{
    uint16_t un16Day;          // day of the segment
    uint8_t un8Version;        // schedule version
    uint16_t un16Value;        // value of the text header (non-zero in a complete file)
    uint32_t un32Uncompressed; // uncompressed size of the texts
    uint32_t un32Compressed;   // compressed bytes following the header
} EPG_TEXT_HEADER_STRUCT;

// Header of the "epg_midnight" files.
typedef struct
{
    uint16_t un16Day;      // day of the new schedule
    uint8_t un8Version;    // schedule version
    uint8_t un8RecordSize; // EPG_MIDNIGHT_RECORD_SIZE
    uint32_t un32Records;  // records in the file
} EPG_MIDNIGHT_HEADER_STRUCT;

// The 64-byte form of an event carried over midnight (offsets in the file in the comments).
typedef struct
{
    uint32_t un32Segment;              // 0: text slot of the names and the series description
    uint32_t un32DescriptionSegment;   // 4: text slot of the programme description
    int16_t n16ServiceId;              // 8: service id (10: 2 zero bytes)
    uint32_t un32SeriesId;             // 12
    uint32_t un32ProgrammeId;          // 16
    uint16_t un16Flags;                // 20 (22: 2 zero bytes)
    uint32_t un32RecordingOption;      // 24
    uint32_t un32Start;                // 28: start (OSAL seconds)
    uint32_t un32End;                  // 32: end
    uint32_t un32ShortName;            // 36
    uint32_t un32LongName;             // 40
    uint32_t un32SeriesDescription;    // 44
    uint32_t un32ProgrammeDescription; // 48
    uint16_t un16Attributes;           // 52 (54: 2 zero bytes; 56-63: zero, ignored by the reader)
} EPG_EVENT_FORM_STRUCT;

// =============================================================================================
// Text cache
// =============================================================================================

// One string of a decompressed slot.
typedef struct
{
    uint32_t un32Offset; // first byte in the slot's text
    uint32_t un32Length; // bytes before its NUL
} EPG_TEXT_INDEX_STRUCT;

// One slot of the text cache; loaded while pacText is set.
typedef struct
{
    char* pacText;                  // "EPG:TextCache:DecompressedTextBuf": uncompressed size + 1
    uint16_t un16Strings;           // entries of psIndex
    EPG_TEXT_INDEX_STRUCT* psIndex; // "EPG:TextCache:CacheIndexArray"
} EPG_TEXT_SLOT_STRUCT;

// The texts of one schedule.
typedef struct
{
    uint8_t un8MaxLoaded;                        // most slots held decompressed (segment count + 1)
    uint8_t un8Loaded;                           // slots held now
    uint8_t un8SlotCount;                        // entries of asSlot in use (16)
    EPG_TEXT_SLOT_STRUCT asSlot[EPG_TEXT_SLOTS]; // "EPG:TextCache" entries
} EPG_TEXT_CACHE_STRUCT;

typedef EPG_TEXT_CACHE_STRUCT* EPG_TEXT_CACHE_OBJECT;
