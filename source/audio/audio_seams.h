// What the line-up, playback and decoder modules of the audio services call in the services
// built on them (content monitor, leagues, seek, sports zone, game alert, reports and markets,
// programme guide) and in the art service. Those modules sit above in the build order, so their
// entry points reach the decoder through this record, filled at library start by one fill
// function per provider.
//
// An empty slot means that service is absent: the caller skips the step, reports no error and
// makes no object.
#pragma once

#include <cstdint>

#include "core/kra_cid.h"
#include "core/kra_image.h"
#include "core/kra_object.h"
#include "core/kra_types.h"

// ---- the radio glue's reports for the game alert ----
// What the radio glue builds from the module's game report.
typedef struct
{
    uint16_t un16ChannelId;    // channel id
    uint8_t un8Ended;          // 1: the game is over
    uint8_t un8FirstLeagueId;  // first team's league id
    uint8_t un8SecondLeagueId; // second team's league id
    uint16_t un16FirstTeamId;  // first team id
    uint16_t un16SecondTeamId; // second team id
    uint16_t un16State;        // game state
} GAME_ALERT_GAME_REPORT_STRUCT;

// What the radio glue builds from the module's flash event report.
typedef struct
{
    uint32_t un32EventId;   // event id
    uint16_t un16ChannelId; // its channel id
    const void* pvData;     // null: a new event; else the event's data (the event is over)
} GAME_ALERT_EVENT_REPORT_STRUCT;
// ---- end of the radio glue's reports ----

typedef struct
{
    // Content monitor (hDecoder is the decoder; hMonitor the object it made).
    KRA_OBJECT (*hCmeCreate)(KRA_OBJECT hDecoder);              // null: none made
    void (*vCmeDestroy)(KRA_OBJECT hMonitor);                   // at the decoder's teardown
    void (*vCmeProcess)(KRA_OBJECT hMonitor, BOOLEAN bRunning); // after every decoder event
    KRA_RETURN_CODE_ENUM (*eCmeDisable)(KRA_OBJECT hDecoder);   // full refresh starts
    KRA_RETURN_CODE_ENUM (*eCmeEnable)(KRA_OBJECT hDecoder);    // full refresh ended
    BOOLEAN (*bCmeUpdateCid)(KRA_OBJECT hCdo, uint32_t eType, const void* pvRaw, CID_OBJECT* phSlot);

    // Leagues: register the decoder (null: forget it); FALSE when the service is not started.
    BOOLEAN (*bLeagueSetDecoder)(KRA_OBJECT hDecoder);

    // Objects the decoder holds and destroys at its teardown.
    void (*vSeekDestroy)(KRA_OBJECT hSeek);           // one of the three seek services
    void (*vSportsZoneDestroy)(KRA_OBJECT hZone);     // the sports zone
    void (*vGameAlertDestroy)(KRA_OBJECT hGameAlert); // the game alert
    void (*vReportNowDestroy)(KRA_OBJECT hReportNow); // traffic and weather now

    // Game alert: the event the module reports on air (-1 for none); a request (event 49).
    void (*vGameAlertSetCurrentEvent)(KRA_OBJECT hDecoder, int32_t n32EventId);
    BOOLEAN (*bGameAlertHandleRequest)(KRA_OBJECT hGameAlert, const void* pvRequest);

    // Traffic and weather now: the channel on air (-1 for none) with whether it changed and
    // whether a report plays; a request (event 50); the market list's reset at a full refresh.
    void (*vReportNowPlayingChannel)(KRA_OBJECT hReportNow, int32_t n32ChannelId, BOOLEAN* pbChanged,
                                     BOOLEAN* pbPlaying);
    BOOLEAN (*bReportNowHandleRequest)(KRA_OBJECT hDecoder, KRA_OBJECT hReportNow, const void* pvRequest);
    void (*vMarketListReset)(void);

    // Programme guide: a decoder event 54; walk a channel's schedule (0, 3 done, else its error);
    // drop a channel's schedule.
    void (*vGuideDecoderEvent)(KRA_OBJECT hDecoder, const void* pvPayload);
    KRA_RETURN_CODE_ENUM(*eGuideIterateEvents)
    (KRA_OBJECT hSchedule, BOOLEAN (*bFunction)(KRA_OBJECT hEvent, void* pvArgument), void* pvArgument);
    void (*vGuideScheduleRelease)(KRA_OBJECT hSchedule);

    // Art service: a service id's channel art (with the art object's update count, 0 for none,
    // when the out argument is given), a category's art, a decoder event 53 on the decoder's task.
    KRA_OBJECT (*hArtChannelArt)(KRA_OBJECT hArtService, int16_t n16ServiceId, uint32_t* pun32UpdateCount);
    KRA_OBJECT (*hArtCategoryArt)(KRA_OBJECT hArtService, int16_t n16CategoryId);
    void (*vArtDecoderEvent)(KRA_OBJECT hDecoder, const void* pvPayload);

    // ---- the radio glue's indications for the game alert and traffic and weather now ----
    // A game report {channel id, ended flag, league and team ids, game state} (GAME_ALERT_GAME_
    // REPORT_STRUCT); a flash event {event id, channel id, data} (GAME_ALERT_EVENT_REPORT_STRUCT).
    BOOLEAN (*bGameAlertGameIndication)(KRA_OBJECT hDecoder, const void* pvGameReport);
    BOOLEAN (*bGameAlertEventIndication)(KRA_OBJECT hDecoder, const void* pvEventReport);
    // A traffic and weather report on air (or over) on a channel for a market number.
    BOOLEAN (*bReportNowIndication)
    (KRA_OBJECT hDecoder, int32_t n32ChannelId, BOOLEAN bOnAir, uint8_t un8Market);
} AUDIO_SEAMS_STRUCT;

// Registers the record (it must live as long as the process; null clears it).
void AUDIO_vSeamsSet(const AUDIO_SEAMS_STRUCT* psSeams);

// The registered record, or one with every slot empty.
const AUDIO_SEAMS_STRUCT& AUDIO_sSeams(void);
