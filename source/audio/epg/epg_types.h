// Records of the programme guide shared by its over-the-air parser, its files, its text cache and
// its service: what the parser hands to the guide manager, the in-memory forms of the file headers
// and of the 64-byte event form carried over midnight, the text cache of a schedule, and the
// service's schedules, channels, events, topics, loader, filters and status.
//
// In-memory records keep host sizes; the file forms are written and read field by field,
// little-endian (epg_files.h), so their byte layout never depends on the host.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/kra_callback.h"
#include "core/kra_event.h"
#include "core/kra_string.h"
#include "core/kra_task.h"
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

// =============================================================================================
// Service, schedules, channels, events
// =============================================================================================

// The files object of a guide service (epg_files.h).
struct EPG_FILES_STRUCT;

// States of one segment of a schedule.
typedef enum
{
    EPG_SEGMENT_WAITING = 'W',  // 87: not all access units processed
    EPG_SEGMENT_RECEIVED = 'R', // 82: every access unit processed
    EPG_SEGMENT_STORED = 'S',   // 83: its files moved to their ".bin" names
    EPG_SEGMENT_LOADED = 'L'    // 76: loaded from files at start-up
} EPG_SEGMENT_STATE_ENUM;

// States of a schedule.
typedef enum
{
    EPG_SCHEDULE_NEW = 0,     // nothing received
    EPG_SCHEDULE_PARTLY = 1,  // partly received
    EPG_SCHEDULE_LOADED = 2,  // loaded partly or inconsistently from files
    EPG_SCHEDULE_COMPLETE = 3 // complete
} EPG_SCHEDULE_STATE_ENUM;

// Loader states of the service.
inline constexpr uint32_t EPG_LOADER_NONE = 0;    // no loader
inline constexpr uint32_t EPG_LOADER_IDLE = 1;    // installed and idle
inline constexpr uint32_t EPG_LOADER_RUNNING = 2; // replay running

inline constexpr int16_t EPG_NO_SERVICE_ID = 0x7fff; // service id of a fresh event

struct EPG_CHANNEL_STRUCT;

// A topic of a schedule ("EPG:Topic").
typedef struct
{
    uint16_t un16Id;     // topic id
    STRING_OBJECT hName; // name (null: the guide makes topics from ids only)
} EPG_TOPIC_STRUCT;
typedef EPG_TOPIC_STRUCT* EPG_TOPIC_OBJECT;

// The topics of one event ("EPG:TopicsList"); the topics belong to the schedule.
typedef struct
{
    uint8_t un8Count;       // entries of hTopics
    OSAL_LL_OBJECT hTopics; // "EPG:TopicsList:TopicsLL": EPG_TOPIC_OBJECT sorted unique by id
} EPG_TOPICS_LIST_STRUCT;

// A guide event ("EPG:ProgramEvent", child of its channel); the first fields are the 64-byte
// form of the midnight file.
typedef struct
{
    EPG_EVENT_FORM_STRUCT sForm;          // slots, ids, flags, times, texts, attributes
    EPG_TOPICS_LIST_STRUCT* psTopics;     // null when none
    struct EPG_CHANNEL_STRUCT* psChannel; // the owning channel
} EPG_EVENT_STRUCT;
typedef EPG_EVENT_STRUCT* EPG_EVENT_OBJECT;

// A guide channel ("EPG:Channel", child of its schedule).
typedef struct EPG_CHANNEL_STRUCT
{
    int16_t n16ServiceId;           // service id
    OSAL_LL_OBJECT hEvents;         // "EPG:Channel:ChannelEventsLL": sorted unique by start time
    OSAL_LL_OBJECT hUniquePrograms; // "EPG:Channel:UniqueProgramsLL": latest airing per series/programme
    KRA_OBJECT hService;            // the owning guide service
} EPG_CHANNEL_STRUCT;

// A schedule ("EPG:MGR:ScheduleRoot", child of the grid).
typedef struct
{
    OSAL_LL_OBJECT hChannels;     // "EPG:MGR:ScheduleRoot:ChannelsLL": sorted unique by service id
    OSAL_LL_OBJECT hTopics;       // "EPG:MGR:ScheduleRoot:TopicsLL": sorted unique by topic id
    EPG_TEXT_CACHE_OBJECT hTexts; // 16 slots, at most segment count + 1 loaded
    uint32_t* pun32SegmentStates; // "EPG:MGR:ScheduleRoot:SegStates": EPG_SEGMENT_STATE_ENUM each
    uint8_t un8SegmentCount;      // segments
    uint8_t un8Completed;         // segments completed
    uint32_t un32VersionWord;     // u8 version, spare byte, u16 day of segment 0 (EPG1_un32VersionWord)
    uint32_t un32State;           // EPG_SCHEDULE_STATE_ENUM
    uint32_t un32Generation;      // no other schedule of the process had it (0: none)
} EPG_SCHEDULE_ROOT_STRUCT;

// The schedule being received ("EPG:MGR:ProcDescriptor", child of the grid). Its file headers,
// copied-slot flags and midnight header live in the service's files object.
typedef struct
{
    uint8_t un8CurrentSegment;            // 255: none
    EPG_CHANNEL_STRUCT* psCurrentChannel; // channel of the schedule being received, or null
    EPG_SCHEDULE_ROOT_STRUCT* psSchedule; // the schedule being received
    uint32_t un32Clock;                   // start time of the current channel's next record
    uint8_t un8ArraySize;                 // EPG_MAX_SEGMENTS
    struct EPG_FILES_STRUCT* psFiles;     // headers and flags of the files (epg_files.h)
} EPG_PROC_DESCRIPTOR_STRUCT;

// The schedule grid ("EPG:MGR:ScheduleGrid", own lock).
typedef struct
{
    char* pacDirectory;                      // "EPG:MGR:ScheduleGrid:DirPath": "<data>/epg"
    EPG_SCHEDULE_ROOT_STRUCT* psCurrent;     // the current schedule (may be null)
    EPG_PROC_DESCRIPTOR_STRUCT* psReceiving; // the processing descriptor (may be null)
    struct EPG_FILES_STRUCT* psFiles;        // the guide's files (epg_files.h)
} EPG_SCHEDULE_GRID_STRUCT;

// The loader ("EPG:LOADER", own lock).
typedef struct
{
    KRA_OBJECT hService;               // the guide service
    KRA_TASK_OBJECT hTask;             // "EPG_LOADER_TASK"
    KRAE_OBJECT hHandler;              // its event handler
    KRAU_CALLBACK_LIST_STRUCT sNotify; // one entry: mask 0x7, the loader's notification
    uint8_t un8Abort;                  // abort requested
    OSAL_SEM_OBJECT hReplayDone;       // given when a posted replay has ended and reported
    uint8_t un8ReplayPosted;           // a replay was posted and its end not yet awaited
} EPG_LOADER_STRUCT;

// The guide service's private area of its data service.
typedef struct
{
    KRAU_CALLBACK_LIST_STRUCT sChanges; // the application's change notification (bit 0x1)
    uint8_t un8SegmentCount;            // daily segments, 1..8
    EPG1_PARSER_OBJECT hParser;         // the parser
    EPG_SCHEDULE_GRID_STRUCT* psGrid;   // the schedule grid
    EPG_LOADER_STRUCT* psLoader;        // the loader
    uint8_t un8StopRequested;           // stop requested
    uint32_t un32LoaderState;           // EPG_LOADER_...
    uint8_t un8HistoryLoaded;           // the replay finished without error or abort
} EPG_SERVICE_STRUCT;

// Conditions of a walk over the events (caller-owned; a field of 0 sets no condition).
typedef struct
{
    uint32_t un32WindowStart;          // events that end before it are skipped
    uint32_t un32WindowEnd;            // events that start after it are skipped
    uint8_t un8ServiceIdCount;         // entries of pn16ServiceIds
    const int16_t* pn16ServiceIds;     // service ids
    uint16_t un16SeriesIdCount;        // entries of pun32SeriesIds
    const uint32_t* pun32SeriesIds;    // series ids
    uint16_t un16ProgrammeIdCount;     // entries of pun32ProgrammeIds
    const uint32_t* pun32ProgrammeIds; // programme ids
    uint32_t un32RequiredFlags;        // with one of bits 0-3 set: every bit must be set in the flags
    uint32_t un32RecordingOption;      // must be equal
    STRING_OBJECT hText;               // must occur (ignoring case) in one of the four texts
    uint8_t un8UniquePrograms;         // 1: walk each channel's unique programmes
} EPG_FILTER_STRUCT;

// What the schedule status reports (caller-owned).
typedef struct
{
    uint8_t un8Version;                            // schedule version
    uint16_t un16Day;                              // day of segment 0
    uint32_t un32State;                            // EPG_SCHEDULE_STATE_ENUM
    uint8_t un8SegmentCount;                       // segments
    uint32_t aun32SegmentStates[EPG_MAX_SEGMENTS]; // EPG_SEGMENT_STATE_ENUM per segment
} EPG_SCHEDULE_STATUS_STRUCT;
