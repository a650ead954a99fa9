// The programme guide service: a data service of the data-service manager (DSI 300) that feeds
// the guide broadcast to its parser, builds one day's schedule per channel from it, keeps what it
// received in files so that the next start shows a guide at once (the loader replays them), and
// offers the schedule to the application (a filtered walk and the status) and to the decoders.
//
// The schedule grid's lock serialises the manager's task (access units, schedule building,
// files), the loader's task (the replay), the decoders and the callers of the interface. The lock
// order is parser, then grid: the parser calls the building callbacks with its own lock held.
#pragma once

#include <cstdint>

#include "audio/audio_seams.h"
#include "audio/epg/epg_schedule.h"
#include "audio/epg/epg_types.h"
#include "core/kra_callback.h"
#include "data/dsm_service.h"

inline constexpr uint32_t EPG_DSI = 300;                   // the guide's data-service id
inline constexpr uint32_t EPG_AU_BUFFER_BYTES = 307200;    // access-unit buffer of the DSI
inline constexpr uint32_t EPG_EVENT_MASK = 0x4C07;         // state, payload, timer, decoders, private
inline constexpr uint32_t EPG_CHANGE_STATE = 0x1;          // the one bit of the service's change list
inline constexpr uint32_t EPG_LOADER_NOTIFY_MASK = 0x7;    // finished, aborted, failed
inline constexpr uint32_t EPG_PARSER_START_OPTIONS = 2;    // incremental updates on
inline constexpr uint32_t EPG_PARSER_DONE_OPTIONS = 6;     // incremental, schedule complete
inline constexpr const char* EPG_SERVICE_NAME = "EPG:MGR"; // the data service's name

// Private events of the service (code, value).
inline constexpr uint32_t EPG_PRIVATE_STOP = 0;        // EPG_vStop
inline constexpr uint32_t EPG_PRIVATE_REPLAY_DONE = 1; // the loader ended; value EPG_REPLAY_...
inline constexpr uint32_t EPG_REPLAY_SUCCESS = 0;      // finished
inline constexpr uint32_t EPG_REPLAY_ABORTED = 1;      // aborted
inline constexpr uint32_t EPG_REPLAY_FAILED = 2;       // failed

// Codes of decoder event 54.
inline constexpr uint32_t EPG_DECODER_ATTACH = 0;  // the guide is available
inline constexpr uint32_t EPG_DECODER_DETACH = 1;  // the guide goes away
inline constexpr uint32_t EPG_DECODER_REFRESH = 2; // the current schedule was completed or replaced

// Results the loader raises on its list.
inline constexpr uint32_t EPG_LOADER_FINISHED = 1;
inline constexpr uint32_t EPG_LOADER_ABORTED = 2;
inline constexpr uint32_t EPG_LOADER_FAILED = 4;

// The service handle: its private area in the data-service manager.
typedef DATA_SERVICE_OBJECT EPG_SERVICE_OBJECT;

typedef BOOLEAN (*EPG_WALK_FUNCTION)(EPG_EVENT_OBJECT hEvent, void* pvArgument);

// The guide's operations, in this order.
typedef struct
{
    // Device name, segment count (0: NULL; above 7 taken as 8), the application's mask, callback
    // and user value, start options (NULL, or a record without flags). NULL when a guide exists
    // already, the options carry a flag, or any part cannot be made.
    EPG_SERVICE_OBJECT(*hStart)
    (const char* pacDevice, uint16_t un16Segments, uint32_t un32Mask, KRAU_CALLBACK tnCallback, void* pvUser,
     const DATA_SERVICE_OPTIONS_STRUCT* psOptions);
    void (*vStop)(EPG_SERVICE_OBJECT hService);           // posts the stop
    uint32_t (*eState)(DATA_SERVICE_OBJECT hService);     // the manager's state
    uint32_t (*eErrorCode)(DATA_SERVICE_OBJECT hService); // the manager's error code
    // 10 invalid handle or function, 6 no grid or lock, 3 nothing to walk, 41 walk failed, 0.
    KRA_RETURN_CODE_ENUM(*eIterateEvents)
    (EPG_SERVICE_OBJECT hService, EPG_WALK_FUNCTION bFunction, void* pvArgument,
     const EPG_FILTER_STRUCT* psFilter);
    // 10 both null or invalid handle, 6 no grid or lock, 0.
    KRA_RETURN_CODE_ENUM(*eScheduleStatus)
    (EPG_SERVICE_OBJECT hService, EPG_SCHEDULE_STATUS_STRUCT* psCurrent,
     EPG_SCHEDULE_STATUS_STRUCT* psReceiving);
    // 10 invalid handle, 6 no grid or lock, 13 the parser's options cannot be read or set, 0.
    KRA_RETURN_CODE_ENUM (*eSetIncrementalUpdates)(EPG_SERVICE_OBJECT hService, BOOLEAN bOn);
} EPG_INTERFACE_STRUCT;

extern const EPG_INTERFACE_STRUCT EPG_INTERFACE;

EPG_SERVICE_OBJECT EPG_hStart(const char* pacDevice, uint16_t un16Segments, uint32_t un32Mask,
                              KRAU_CALLBACK tnCallback, void* pvUser,
                              const DATA_SERVICE_OPTIONS_STRUCT* psOptions);
void EPG_vStop(EPG_SERVICE_OBJECT hService);
KRA_RETURN_CODE_ENUM EPG_eIterateEvents(EPG_SERVICE_OBJECT hService, EPG_WALK_FUNCTION bFunction,
                                        void* pvArgument, const EPG_FILTER_STRUCT* psFilter);
KRA_RETURN_CODE_ENUM EPG_eScheduleStatus(EPG_SERVICE_OBJECT hService, EPG_SCHEDULE_STATUS_STRUCT* psCurrent,
                                         EPG_SCHEDULE_STATUS_STRUCT* psReceiving);
KRA_RETURN_CODE_ENUM EPG_eSetIncrementalUpdates(EPG_SERVICE_OBJECT hService, BOOLEAN bOn);

// The data-service callback and the ready handler.
void EPG_vServiceCallback(DATA_MANAGER_STRUCT* psManager, uint32_t un32Event, void* pvData, void* pvService);
BOOLEAN EPG_bReady(void* pvService);

// TRUE for the handle of the one live guide.
BOOLEAN EPG_bIsLiveGuide(EPG_SERVICE_OBJECT hService);

// ---------------------------------------------------------------------------------------------
// The decoders' side (on a decoder's task, the decoder locked; lock order decoder, then grid)
// ---------------------------------------------------------------------------------------------

// Decoder event 54 {code, guide}: 0 the guide is available (the decoder counts as attached), then
// as 2; 2 the current schedule was completed or replaced: unless this decoder has it already, every
// channel of the decoder loses its guide channel, then each channel of a service the schedule
// lists with at least one event gets that guide channel; when any did, the decoder's pending bit
// DECODER_EVENT_GUIDE is set (decoder event 10) and the schedule is this decoder's. 1 the guide
// goes: as EPG_bDetachDecoder, then an attached decoder is removed from the guide (DSM request 8).
void EPG_vDecoderEvent(KRA_OBJECT hDecoder, const void* pvPayload);
// The attach of codes 0 and 2 for a guide already checked (bAvailable: code 0).
void EPG_vAttachDecoder(KRA_OBJECT hDecoder, EPG_SERVICE_STRUCT* psService, BOOLEAN bAvailable);
// Every channel of the decoder loses its guide channel and the decoder forgets its schedule. FALSE
// when the decoder has no channel cache.
BOOLEAN EPG_bDetachDecoder(KRA_OBJECT hDecoder);
// Walks the programme events of the guide's current schedule for one service id under the grid
// lock: 0 (also when the walk ends), 3 nothing to walk, 6 no grid or lock, 10 no function.
KRA_RETURN_CODE_ENUM EPG_eWalkService(EPG_SERVICE_STRUCT* psService, int16_t n16ServiceId,
                                      EPG_WALK_FUNCTION bFunction, void* pvArgument);
// The channel's walk of its programme events (the audio seam's): the channel's guide service,
// checked to be the live guide, walked for the channel's service id; 6 when the guide is gone.
KRA_RETURN_CODE_ENUM EPG_eChannelEvents(KRA_OBJECT hChannel,
                                        BOOLEAN (*bFunction)(KRA_OBJECT hEvent, void* pvArgument),
                                        void* pvArgument);
// Fills the guide's slots of the audio seam record (the decoder event and the channel walk; a
// channel holds no reference to the schedule that needs releasing, so that slot stays empty).
void EPG_vFillAudioSeams(AUDIO_SEAMS_STRUCT* psSeams);

// Posts event 54 {code, service} to every subscribed decoder.
void EPG_vNotifyDecoders(EPG_SERVICE_STRUCT* psService, uint32_t un32Code);

// ---------------------------------------------------------------------------------------------
// The schedule grid (its lock guards everything below)
// ---------------------------------------------------------------------------------------------

// A grid with its directory "<data>/epg" and files. Null when any part fails.
EPG_SCHEDULE_GRID_STRUCT* EPG_psCreateGrid(const char* pacDataPath, uint8_t un8SegmentCount);
// Destroys the descriptor, the schedules, the files and the grid.
void EPG_vDestroyGrid(EPG_SCHEDULE_GRID_STRUCT* psGrid);

// Holds the grid's lock for the guard's life.
class EpgGridLock
{
  public:
    explicit EpgGridLock(EPG_SCHEDULE_GRID_STRUCT* psGrid);
    ~EpgGridLock();
    EpgGridLock(const EpgGridLock&) = delete;
    EpgGridLock& operator=(const EpgGridLock&) = delete;
    bool bHeld() const { return m_bHeld; }

  private:
    EPG_SCHEDULE_GRID_STRUCT* m_psGrid;
    bool m_bHeld;
};

// The descriptor with its schedule, made when missing (with the service's segment count); a new
// schedule becomes the current one when there is none. Null when it cannot be made (nothing made
// is left).
EPG_PROC_DESCRIPTOR_STRUCT* EPG_psDescriptor(EPG_SERVICE_STRUCT* psService);
// Destroys the descriptor; its schedule too when bWithSchedule (and the grid then keeps no
// pointer to it).
void EPG_vDestroyDescriptor(EPG_SCHEDULE_GRID_STRUCT* psGrid, BOOLEAN bWithSchedule);
// Makes the descriptor's schedule the current one (the old one destroyed when another).
void EPG_vMakeCurrent(EPG_SCHEDULE_GRID_STRUCT* psGrid);

// Turns a parsed record into the schedule being received (callback 1; grid locked inside).
BOOLEAN EPG_bAddEvent(EPG_SERVICE_STRUCT* psService, const EPG1_EVENT_RECORD_STRUCT* psRecord);
// The callbacks record the parser is made with (its user value is the service).
const EPG1_CALLBACKS_STRUCT* EPG_psCallbacks(EPG_SERVICE_STRUCT* psService);
// The schedule change at completion: state 3, current, descriptor gone, parser options 6,
// decoders told.
void EPG_vScheduleChange(EPG_SERVICE_STRUCT* psService);
// The midnight file's events put into the descriptor's schedule (FALSE: the file was refused).
BOOLEAN EPG_bLoadMidnightEvents(EPG_SERVICE_STRUCT* psService);

// ---------------------------------------------------------------------------------------------
// The loader
// ---------------------------------------------------------------------------------------------

// Makes the loader with its list and task; FALSE when one exists or any part fails (nothing left).
BOOLEAN EPG_bCreateLoader(EPG_SERVICE_STRUCT* psService);
// Posts loader event 51 (the replay). FALSE when it cannot be posted.
BOOLEAN EPG_bPostReplay(EPG_SERVICE_STRUCT* psService);
// Asks the replay to stop.
void EPG_vAbortLoader(EPG_SERVICE_STRUCT* psService);
// Clears the abort request.
void EPG_vClearLoaderAbort(EPG_SERVICE_STRUCT* psService);
// TRUE when an abort was asked for (also when the loader cannot be locked).
BOOLEAN EPG_bLoaderAbort(void* pvService);
// Uninstalls the task and awaits its end, then frees the loader.
void EPG_vDestroyLoader(EPG_SERVICE_STRUCT* psService);
// The replay itself (the loader task's work; also callable directly). EPG_LOADER_...
uint32_t EPG_un32Replay(EPG_SERVICE_STRUCT* psService);
