// The decoder's content monitor: clients register content identifiers (artist, title, song tag,
// league, team ...) with flags and a callback; every change of an identifier of a channel's content
// description passes through here and queues start and end events for the registrations of an
// equal identifier. The decoder delivers the queued events after each of its events; a 2-second
// timer makes sure they are delivered when nothing else happens.
#pragma once

#include <cstdint>

#include "audio/audio_seams.h"
#include "core/kra_cdo.h"
#include "core/kra_cid.h"
#include "core/kra_object.h"
#include "core/kra_types.h"
#include "osal/osal_timer.h"

// A registration ("CME:Entry"); null for none.
typedef KRA_OBJECT CME_ENTRY_OBJECT;

// Results of the monitor's operations.
inline constexpr KRA_RETURN_CODE_ENUM CME_RESULT_SUCCESS = KRA_RETURN_CODE_SUCCESS; // 0
inline constexpr KRA_RETURN_CODE_ENUM CME_RESULT_NO_CALLBACK =
    static_cast<KRA_RETURN_CODE_ENUM>(10); // no callback or output
inline constexpr KRA_RETURN_CODE_ENUM CME_RESULT_LOCK_FAILED =
    static_cast<KRA_RETURN_CODE_ENUM>(11); // decoder lock not taken
inline constexpr KRA_RETURN_CODE_ENUM CME_RESULT_NO_MONITOR =
    static_cast<KRA_RETURN_CODE_ENUM>(12); // the decoder has none
inline constexpr KRA_RETURN_CODE_ENUM CME_RESULT_NO_CURRENT =
    static_cast<KRA_RETURN_CODE_ENUM>(13); // no current entry
inline constexpr KRA_RETURN_CODE_ENUM CME_RESULT_INVALID_DESCRIPTION =
    CME_RESULT_NO_CURRENT; // 13: clear on a bad description
inline constexpr KRA_RETURN_CODE_ENUM CME_RESULT_BAD_FLAGS =
    static_cast<KRA_RETURN_CODE_ENUM>(14); // flags refused
inline constexpr KRA_RETURN_CODE_ENUM CME_RESULT_NO_CID =
    static_cast<KRA_RETURN_CODE_ENUM>(17); // null identifier
inline constexpr KRA_RETURN_CODE_ENUM CME_RESULT_NO_ENTRY_DATA =
    static_cast<KRA_RETURN_CODE_ENUM>(20); // current entry unusable
inline constexpr KRA_RETURN_CODE_ENUM CME_RESULT_NO_MEMORY =
    static_cast<KRA_RETURN_CODE_ENUM>(21); // allocation failed
inline constexpr KRA_RETURN_CODE_ENUM CME_RESULT_BAD_TYPE =
    static_cast<KRA_RETURN_CODE_ENUM>(22); // type above 12 or list failure
inline constexpr KRA_RETURN_CODE_ENUM CME_RESULT_ERROR =
    static_cast<KRA_RETURN_CODE_ENUM>(41); // anything else

// Registration flags (below 32; exactly one of KEEP and ONCE).
inline constexpr uint32_t CME_FLAG_STARTS = 0x1; // report starts
inline constexpr uint32_t CME_FLAG_CHECK = 0x2;  // check every channel at registration (adds STARTS)
inline constexpr uint32_t CME_FLAG_ENDS = 0x4;   // report ends
inline constexpr uint32_t CME_FLAG_KEEP = 0x8;   // keep monitoring
inline constexpr uint32_t CME_FLAG_ONCE = 0x10;  // leave after the first report (the end with ENDS)
inline constexpr uint32_t CME_FLAGS_LIMIT = 32;  // flags from here on are refused

// Entry state bits.
inline constexpr uint32_t CME_STATE_DISABLED = 0x80000000u;      // bit 31
inline constexpr uint32_t CME_STATE_ENABLED = 0x40000000u;       // bit 30, set at registration
inline constexpr uint32_t CME_STATE_START_PENDING = 0x20000000u; // bit 29
inline constexpr uint32_t CME_STATE_END_PENDING = 0x10000000u;   // bit 28
inline constexpr uint32_t CME_STATE_REMOVED = 0x08000000u;       // bit 27, out of the master list

// Event bits of the callback.
inline constexpr uint32_t CME_EVENT_STARTED = 0x1; // the identifier went on air on the channel
inline constexpr uint32_t CME_EVENT_ENDED = 0x2;   // it left the channel
inline constexpr uint32_t CME_EVENT_REMOVED = 0x4; // final call: the entry is released

// Identifier types the monitor matches (0..12).
inline constexpr uint32_t CME_NUM_TYPES = 13;

// The 2-second update timer.
inline constexpr uint32_t CME_UPDATE_TIMER_MS = 2000;
// The notification bit the kept decoder event carries.
inline constexpr uint32_t CME_NOTIFY_BIT = 0x200;

// callback(decoder, channel, event bits, user value) on the decoder task.
typedef void (*CME_CALLBACK)(KRA_OBJECT hDecoder, KRA_OBJECT hChannel, uint32_t un32Events, void* pvUser);

// What a walk shows of the entry it visits.
typedef struct
{
    CME_ENTRY_OBJECT hEntry; // the entry (made current for the visit)
    CID_OBJECT hCid;         // its own copy of the identifier
    uint32_t un32Flags;      // registration flags
    CME_CALLBACK tnCallback; // its callback
    void* pvUser;            // its user value
} CME_ENTRY_DATA_STRUCT;

// function(decoder, entry data, user): 1 goes on, anything else stops the walk.
typedef uint8_t (*CME_ITERATE_FUNCTION)(KRA_OBJECT hDecoder, const CME_ENTRY_DATA_STRUCT* psEntry,
                                        void* pvUser);

// The channels a registration with CME_FLAG_CHECK or CME_eCheckCurrent examines: the walk calls
// tnVisit(channel, content description, argument) for every channel of the decoder's channel
// cache while it returns TRUE.
typedef BOOLEAN (*CME_CHANNEL_VISIT)(KRA_OBJECT hChannel, CDO_OBJECT hCdo, void* pvArgument);
typedef void (*CME_CHANNEL_WALK)(KRA_OBJECT hDecoder, CME_CHANNEL_VISIT tnVisit, void* pvArgument);
// Registers the channel walk (library start; null: no channel is examined).
void CME_vChannelWalkSet(CME_CHANNEL_WALK tnWalk);
// The library's walk: every channel of the decoder's channel cache in service-id order, with its
// own content description.
void CME_vDecoderChannelWalk(KRA_OBJECT hDecoder, CME_CHANNEL_VISIT tnVisit, void* pvArgument);

// The timer calls a monitor makes for its update timer, OSAL's unless a test puts its own clock
// here; each as the OSAL call of the same name.
typedef struct
{
    OSAL_RETURN_CODE_ENUM (*eCreate)
    (OSAL_TIMER_OBJECT* phTimer, const char* pacName, OSAL_TIMER_HANDLER vCallback,
     void* pvArg); // create
    OSAL_RETURN_CODE_ENUM (*eStartRelative)
    (OSAL_TIMER_OBJECT hTimer, uint32_t un32FirstMs, uint32_t un32PeriodMs); // start
    OSAL_RETURN_CODE_ENUM (*eStop)(OSAL_TIMER_OBJECT hTimer);                // stop
    OSAL_RETURN_CODE_ENUM (*eDelete)(OSAL_TIMER_OBJECT hTimer);              // delete
} CME_TIMER_SEAMS_STRUCT;
inline constexpr CME_TIMER_SEAMS_STRUCT CME_OSAL_TIMERS = {OSAL_eTimerCreate, OSAL_eTimerStartRelative,
                                                           OSAL_eTimerStop, OSAL_eTimerDelete};
// Monitors made from now on use these timer calls (null: OSAL's); a monitor keeps the ones it was
// made with.
void CME_vTimerSeamsSet(const CME_TIMER_SEAMS_STRUCT* psTimers);

// The decoder's monitor, a child of the decoder ("CME"); null when it cannot be made.
KRA_OBJECT CME_hCreate(KRA_OBJECT hDecoder);
// Deletes the timer, empties the pending list and releases every entry (no callback is called).
void CME_vDestroy(KRA_OBJECT hMonitor);

// Makes an entry with a copy of hCid and inserts it in the master list. *phEntry: the entry.
// 0; 10 null callback or output; 11; 12; 14 flags 32 and above or not exactly one of KEEP/ONCE;
// 17 null CID; 21; 22 type above 12.
KRA_RETURN_CODE_ENUM CME_eRegister(KRA_OBJECT hDecoder, CID_OBJECT hCid, uint32_t un32Flags,
                                   CME_CALLBACK tnCallback, void* pvUser, CME_ENTRY_OBJECT* phEntry);
// Visits the entries from hFrom (or all), each made current, while the function returns 1.
// 0; 10 null function; 11; 12; 41 hFrom is not an entry of the master list.
KRA_RETURN_CODE_ENUM CME_eIterate(KRA_OBJECT hDecoder, CME_ENTRY_OBJECT hFrom,
                                  CME_ITERATE_FUNCTION tnFunction, void* pvUser);

// On the current entry (a walk's visit): 0; 11; 12; 13 no current entry; eModifyCurrent also 14.
KRA_RETURN_CODE_ENUM CME_eModifyCurrent(KRA_OBJECT hDecoder, uint32_t un32Flags, CME_CALLBACK tnCallback,
                                        void* pvUser);
// Leaves the master list; released at once without final call, or, while events wait for it,
// at the next delivery (still without final call).
KRA_RETURN_CODE_ENUM CME_eRemoveCurrent(KRA_OBJECT hDecoder);
KRA_RETURN_CODE_ENUM CME_eEnableCurrent(KRA_OBJECT hDecoder);
KRA_RETURN_CODE_ENUM CME_eDisableCurrent(KRA_OBJECT hDecoder);
// *pbEnabled: TRUE when bit 30 is set and bit 31 clear. Also 10 for a null output.
KRA_RETURN_CODE_ENUM CME_eCurrentEnabled(KRA_OBJECT hDecoder, BOOLEAN* pbEnabled);
// The current entry's identifier; null without one.
CID_OBJECT CME_hCurrentCID(KRA_OBJECT hDecoder);
// Checks every channel for the current entry now (inside a delivery it only queues).
KRA_RETURN_CODE_ENUM CME_eCheckCurrent(KRA_OBJECT hDecoder);

// The enabled byte (the channel cache disables matching during a full refresh). 0; 11; 12.
KRA_RETURN_CODE_ENUM CME_eDisable(KRA_OBJECT hDecoder);
KRA_RETURN_CODE_ENUM CME_eEnable(KRA_OBJECT hDecoder);

// Unless a delivery runs, starts the update timer once with 2000 ms (its expiry posts the kept
// decoder event 10 {0x200}). 0: the timer runs (also when it ran already); 12 not a monitor;
// 41 a delivery runs or the timer could not be started.
KRA_RETURN_CODE_ENUM CME_eStartTimer(KRA_OBJECT hMonitor);
// Whether the update timer runs.
BOOLEAN CME_bTimerRunning(KRA_OBJECT hMonitor);
// Delivers the pending events (the decoder calls it after every event with TRUE).
void CME_vProcess(KRA_OBJECT hMonitor, BOOLEAN bRunning);

// Brings the identifier in *phSlot to the raw value (a uint32_t* for integer types, a text for
// text types; null for none) and matches the change: no value clears an existing identifier (end
// match); an empty slot gets a new one (start match); a different value gives an end match for the
// old value, the slot modified, a start match for the new. TRUE when the slot changed; FALSE for
// an invalid description, a null slot, a type above 12, an equal value or no identifier made.
BOOLEAN CME_bUpdateCID(KRA_OBJECT hCdo, uint32_t eType, const void* pvRaw, CID_OBJECT* phSlot);
// One identifier of a description gives way to another (either may be null): end match of the
// old, start match of the new. TRUE when they differ.
BOOLEAN CME_bReplaceCID(KRA_OBJECT hCdo, CID_OBJECT hOld, CID_OBJECT hNew);
// End match, then the identifier in *phSlot is released and the slot cleared.
// 0: cleared (also an empty slot). 13: invalid description. 10: null slot.
KRA_RETURN_CODE_ENUM CME_eClearCID(KRA_OBJECT hCdo, CID_OBJECT* phSlot);

// Fills the content monitor's slots of the content descriptions' services.
void CME_vFillCdoServices(CDO_SERVICES_STRUCT* psServices);
// Fills the content monitor's slots of the audio seam record.
void CME_vFillAudioSeams(AUDIO_SEAMS_STRUCT* psSeams);
