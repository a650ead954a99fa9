// The programme guide's schedule data: a schedule of guide channels, each with its events sorted by
// start time and its latest airing per programme, the schedule's topics, the event and topic
// getters the application uses, and the filtered walk over a schedule.
//
// Every function here runs with the schedule grid's lock held (the objects are children of the
// grid and share its lock). Event and topic handles handed to a walk function are valid only
// during the walk: the schedule they belong to may be replaced as soon as the lock is given back.
#pragma once

#include <cstdint>

#include "audio/epg/epg_types.h"
#include "core/kra_string.h"
#include "osal/osal_file.h"

// Seconds a duration code stands for (codes 0..5); code 6 runs to midnight, 7 is explicit.
inline constexpr uint32_t EPG_aun32DurationSeconds[] = {1800, 3600, 7200, 10800, 14400, 18000};
inline constexpr uint32_t EPG_DURATION_TO_MIDNIGHT = 6;
inline constexpr uint32_t EPG_DURATION_EXPLICIT = 7;
inline constexpr uint32_t EPG_UNIQUE_SERIES_NONE = 0xFFFFFFFF; // no series: keyed by programme id

// Flags of an event (bits 0-3); a word with none of them set imposes nothing in a filter.
inline constexpr uint16_t EPG_FLAG_FEATURED = 0x1;
inline constexpr uint16_t EPG_FLAG_HIGHLIGHTED = 0x2;
inline constexpr uint16_t EPG_FLAG_LIVE = 0x4;
inline constexpr uint16_t EPG_FLAG_NEW = 0x8;
inline constexpr uint32_t EPG_FLAGS_FILTER_BITS = 0xF;

// The seconds of a duration code at a clock; FALSE for code 8, an explicit 0 or an unknown code.
BOOLEAN EPG_bDuration(uint32_t un32Code, uint32_t un32Explicit, uint32_t un32Clock, uint32_t* pun32Seconds);

// ---------------------------------------------------------------------------------------------
// Schedules
// ---------------------------------------------------------------------------------------------

// A schedule of un8SegmentCount (1..8) segments, a child of the grid: empty lists, every segment
// 'W', a text cache of 16 slots keeping segment count + 1 loaded. Null when any part fails.
EPG_SCHEDULE_ROOT_STRUCT* EPG_psCreateSchedule(KRA_OBJECT hGrid, uint8_t un8SegmentCount);
// Destroys the schedule with its channels, events, topics, texts and states. Null is ignored.
void EPG_vDestroySchedule(EPG_SCHEDULE_ROOT_STRUCT* psSchedule);
// Empties it: channels with their events, topics and loaded texts go; every segment 'W',
// completed 0, state 0; the lists remain.
void EPG_vEmptySchedule(EPG_SCHEDULE_ROOT_STRUCT* psSchedule);
// The day of segment 0 and the version of a schedule.
uint16_t EPG_un16Day(const EPG_SCHEDULE_ROOT_STRUCT* psSchedule);
uint8_t EPG_un8Version(const EPG_SCHEDULE_ROOT_STRUCT* psSchedule);

// The channel of a service id (null: none).
EPG_CHANNEL_STRUCT* EPG_psFindChannel(EPG_SCHEDULE_ROOT_STRUCT* psSchedule, int16_t n16ServiceId);
// The same, made and inserted when missing, owned by hService. Null when it cannot be made.
EPG_CHANNEL_STRUCT* EPG_psGetChannel(EPG_SCHEDULE_ROOT_STRUCT* psSchedule, int16_t n16ServiceId,
                                     KRA_OBJECT hService);
// Events of a channel (0 for null).
uint32_t EPG_CHANNEL_un32Events(EPG_CHANNEL_STRUCT* psChannel);

// ---------------------------------------------------------------------------------------------
// Events and topics
// ---------------------------------------------------------------------------------------------

// A fresh event of the channel with every field at its default. Null when it cannot be made.
EPG_EVENT_OBJECT EPG_EVENT_hCreate(EPG_CHANNEL_STRUCT* psChannel);
// A copy of every field for the channel, starting at un32Start with the same length, with its own
// topics list holding the same topics. Null when it cannot be made.
EPG_EVENT_OBJECT EPG_EVENT_hCopy(EPG_EVENT_OBJECT hEvent, EPG_CHANNEL_STRUCT* psChannel, uint32_t un32Start);
// Destroys an event that is in no channel list (or is taken out of them by its channel).
void EPG_EVENT_vDestroy(EPG_EVENT_OBJECT hEvent);

// Adds the event to its channel's events (refused when an event starts at the same time) and to
// the unique programmes (kept there only when it is the latest airing of its programme).
BOOLEAN EPG_CHANNEL_bAddEvent(EPG_CHANNEL_STRUCT* psChannel, EPG_EVENT_OBJECT hEvent);
// A copy starting at un32Start added to the channel. FALSE (copy destroyed) when refused.
BOOLEAN EPG_CHANNEL_bAddAiring(EPG_CHANNEL_STRUCT* psChannel, EPG_EVENT_OBJECT hEvent, uint32_t un32Start);
// The channel's event starting at un32Start, or null.
EPG_EVENT_OBJECT EPG_CHANNEL_hEventAt(EPG_CHANNEL_STRUCT* psChannel, uint32_t un32Start);
// The channel's first event of a series, or null.
EPG_EVENT_OBJECT EPG_CHANNEL_hFirstOfSeries(EPG_CHANNEL_STRUCT* psChannel, uint32_t un32SeriesId);
// The channel's event ending at un32End, or null.
EPG_EVENT_OBJECT EPG_CHANNEL_hEventEndingAt(EPG_CHANNEL_STRUCT* psChannel, uint32_t un32End);

// Finds the topic in the schedule or makes it (no name), then adds it to the event's topics
// list (made on first use). FALSE when it cannot be made or the event already holds it.
BOOLEAN EPG_bAddTopic(EPG_SCHEDULE_ROOT_STRUCT* psSchedule, EPG_EVENT_OBJECT hEvent, uint16_t un16TopicId);
// Replaces the event's topics by the given ones.
BOOLEAN EPG_bReplaceTopics(EPG_SCHEDULE_ROOT_STRUCT* psSchedule, EPG_EVENT_OBJECT hEvent, uint8_t un8Count,
                           const uint16_t* pun16Topics);

// ---------------------------------------------------------------------------------------------
// The walk
// ---------------------------------------------------------------------------------------------

typedef BOOLEAN (*EPG_EVENT_FUNCTION)(EPG_EVENT_OBJECT hEvent, void* pvArgument);

// Walks the schedule's channels and their events (or unique programmes) through the filter
// (null: none). KRA_RETURN_CODE_NOTHING_THERE without completed segment or channel list,
// KRA_RETURN_CODE_ERROR when a list walk failed, else success (also when the function stopped).
KRA_RETURN_CODE_ENUM EPG_eWalkSchedule(EPG_SCHEDULE_ROOT_STRUCT* psSchedule,
                                       const EPG_FILTER_STRUCT* psFilter, EPG_EVENT_FUNCTION bFunction,
                                       void* pvArgument);

// ---------------------------------------------------------------------------------------------
// Interfaces of events and topics
// ---------------------------------------------------------------------------------------------

typedef BOOLEAN (*EPG_TOPIC_FUNCTION)(EPG_TOPIC_OBJECT hTopic, void* pvArgument);

typedef struct
{
    uint16_t (*n16Id)(EPG_TOPIC_OBJECT hTopic);                           // 0xFFFF for null
    STRING_OBJECT (*hName)(EPG_TOPIC_OBJECT hTopic);                      // null for none
    int32_t (*n32Print)(EPG_TOPIC_OBJECT hTopic, OSAL_FILE_OBJECT hFile); // characters, -1 for null
} EPG_TOPIC_INTERFACE_STRUCT;

typedef struct
{
    int16_t (*n16ServiceId)(EPG_EVENT_OBJECT hEvent);                      // 0x7fff for null
    uint32_t (*un32SeriesId)(EPG_EVENT_OBJECT hEvent);                     // all ones for null
    uint32_t (*un32ProgramId)(EPG_EVENT_OBJECT hEvent);                    // all ones for null
    uint32_t (*tStartTime)(EPG_EVENT_OBJECT hEvent);                       // OSAL seconds
    uint32_t (*tEndTime)(EPG_EVENT_OBJECT hEvent);                         // OSAL seconds
    uint8_t (*un8Segment)(EPG_EVENT_OBJECT hEvent);                        // below 8, else 255
    uint16_t (*un16Flags)(EPG_EVENT_OBJECT hEvent);                        // EPG_FLAG_... (0xFFF0: none)
    BOOLEAN (*bShortName)(EPG_EVENT_OBJECT hEvent, STRING_OBJECT hString); // the text
    BOOLEAN (*bLongName)(EPG_EVENT_OBJECT hEvent, STRING_OBJECT hString);  // the text
    BOOLEAN (*bSeriesDescription)(EPG_EVENT_OBJECT hEvent, STRING_OBJECT hString);  // the text
    BOOLEAN (*bProgramDescription)(EPG_EVENT_OBJECT hEvent, STRING_OBJECT hString); // the text
    uint16_t (*un16Attribute)(EPG_EVENT_OBJECT hEvent);                             // as received
    EPG_TOPICS_LIST_STRUCT* (*hTopics)(EPG_EVENT_OBJECT hEvent);                    // null: none
    int32_t (*n32Print)(EPG_EVENT_OBJECT hEvent, OSAL_FILE_OBJECT hFile);           // -1 for null
    // 0 when walked or empty, KRA_RETURN_CODE_ERROR when stopped or for an invalid list.
    KRA_RETURN_CODE_ENUM (*eIterateTopics)
    (EPG_TOPICS_LIST_STRUCT* psTopics, EPG_TOPIC_FUNCTION bFunction, void* pvArgument);
    uint32_t (*eRecordingOption)(EPG_EVENT_OBJECT hEvent); // 0 not given .. 4 always recordable
} EPG_EVENT_INTERFACE_STRUCT;

extern const EPG_TOPIC_INTERFACE_STRUCT EPG_TOPIC_INTERFACE;
extern const EPG_EVENT_INTERFACE_STRUCT EPG_EVENT_INTERFACE;

uint16_t EPG_TOPIC_n16Id(EPG_TOPIC_OBJECT hTopic);
STRING_OBJECT EPG_TOPIC_hName(EPG_TOPIC_OBJECT hTopic);
int32_t EPG_TOPIC_n32Print(EPG_TOPIC_OBJECT hTopic, OSAL_FILE_OBJECT hFile);

int16_t EPG_EVENT_n16ServiceId(EPG_EVENT_OBJECT hEvent);
uint32_t EPG_EVENT_un32SeriesId(EPG_EVENT_OBJECT hEvent);
uint32_t EPG_EVENT_un32ProgramId(EPG_EVENT_OBJECT hEvent);
uint32_t EPG_EVENT_tStartTime(EPG_EVENT_OBJECT hEvent);
uint32_t EPG_EVENT_tEndTime(EPG_EVENT_OBJECT hEvent);
uint8_t EPG_EVENT_un8Segment(EPG_EVENT_OBJECT hEvent);
uint16_t EPG_EVENT_un16Flags(EPG_EVENT_OBJECT hEvent);
BOOLEAN EPG_EVENT_bShortName(EPG_EVENT_OBJECT hEvent, STRING_OBJECT hString);
BOOLEAN EPG_EVENT_bLongName(EPG_EVENT_OBJECT hEvent, STRING_OBJECT hString);
BOOLEAN EPG_EVENT_bSeriesDescription(EPG_EVENT_OBJECT hEvent, STRING_OBJECT hString);
BOOLEAN EPG_EVENT_bProgramDescription(EPG_EVENT_OBJECT hEvent, STRING_OBJECT hString);
uint16_t EPG_EVENT_un16Attribute(EPG_EVENT_OBJECT hEvent);
EPG_TOPICS_LIST_STRUCT* EPG_EVENT_hTopics(EPG_EVENT_OBJECT hEvent);
int32_t EPG_EVENT_n32Print(EPG_EVENT_OBJECT hEvent, OSAL_FILE_OBJECT hFile);
KRA_RETURN_CODE_ENUM EPG_EVENT_eIterateTopics(EPG_TOPICS_LIST_STRUCT* psTopics, EPG_TOPIC_FUNCTION bFunction,
                                              void* pvArgument);
uint32_t EPG_EVENT_eRecordingOption(EPG_EVENT_OBJECT hEvent);

// Text n of a slot of the current schedule of the event's guide service, under the grid lock
// (epg_service.cpp). FALSE for no text number, no channel, no schedule or a missing text.
BOOLEAN EPG_bGetText(EPG_EVENT_OBJECT hEvent, uint32_t un32Slot, uint32_t un32Text, STRING_OBJECT hString);
