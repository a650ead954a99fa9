// The decoder's own record and the helpers its source files share. Only the decoder's files
// include this; every other module reaches a decoder through audio_api.h and decoder.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "audio/audio_api.h"
#include "audio/audio_events.h"
#include "audio/audio_types.h"
#include "core/kra_callback.h"
#include "core/kra_object.h"
#include "core/kra_tag.h"
#include "core/kra_task.h"
#include "osal/osal.h"

// Flag bits of the decoder (field un8Flags).
inline constexpr uint8_t DECODER_FLAG_READY_SEEN = 0x1;     // the module-ready event was seen
inline constexpr uint8_t DECODER_FLAG_RELEASING = 0x2;      // a release was requested
inline constexpr uint8_t DECODER_FLAG_MODULE_STOPPED = 0x4; // the module stopped the decoder (event 7)
inline constexpr uint8_t DECODER_FLAG_LISTED = 0x8;         // entered in the module's decoder list

// Error codes the decoder stores (DECODER_eErrorCode).
inline constexpr uint32_t DECODER_ERROR_NONE = 0;        // no error
inline constexpr uint32_t DECODER_ERROR_UNKNOWN = 1;     // answer when the decoder cannot be locked
inline constexpr uint32_t DECODER_ERROR_POST = 2;        // posting to itself or the unsubscription failed
inline constexpr uint32_t DECODER_ERROR_NO_EVENT = 3;    // no event for the re-initialisation
inline constexpr uint32_t DECODER_ERROR_READY_AGAIN = 4; // the module's renewed readiness not asked for
inline constexpr uint32_t DECODER_ERROR_INIT = 5;        // initialisation failed
inline constexpr uint32_t DECODER_ERROR_TUNE = 6;        // tuning failed
inline constexpr uint32_t DECODER_ERROR_CCACHE = 8;      // the channel cache reported a failed update
inline constexpr uint32_t DECODER_ERROR_MODULE = 9;      // given by the module
inline constexpr uint32_t DECODER_ERROR_TICKER = 10;     // the minute ticker could not be started
inline constexpr uint32_t DECODER_ERROR_NOTIFY_MASK =
    11; // a mask could not be applied / tuned channel unknown

// Signal record defaults.
inline constexpr uint32_t DECODER_SIGNAL_STATUS_INITIAL = 3; // status word before any report
inline constexpr uint8_t DECODER_SIGNAL_LEVEL_INITIAL = 255; // level and qualities before any report
inline constexpr uint8_t DECODER_PROGRESS_IDLE = 100;        // no update in progress
inline constexpr uint8_t DECODER_SCAN_SETTING_INITIAL = 6;   // scan setting after creation or reset
inline constexpr uint16_t DECODER_INITIAL_HOLDS = 1;         // the application's hold
inline constexpr size_t DECODER_SEEK_SERVICES = 3;           // seek services a decoder holds

// The decoder ("DECODER.%s"): this fixed area, followed by the full name text.
typedef struct
{
    const char* pacName;                       // the decoder name (behind the first "." of the full name)
    uint32_t un32Capability;                   // capability word of event 14 (DECODER_CAPABILITY_*)
    KRA_OBJECT hModuleContext;                 // the module's context for the radio glue
    KRA_OBJECT hModule;                        // the MODULE that serves this decoder
    const char* pacFullName;                   // "DECODER.<name>", stored behind the fixed area
    KRAU_CALLBACK_LIST_STRUCT sCallbacks;      // the application's change notifications
    KRAE_OBJECT hEventHandler;                 // the task's event handler
    KRA_TASK_OBJECT hTask;                     // the decoder task
    KRA_OBJECT hBrowse;                        // browse object
    KRA_OBJECT hCCache;                        // the channel cache
    KRA_OBJECT hContentMonitor;                // content-monitoring engine
    PLAYBACK_OBJECT hPlayback;                 // playback with its song cache
    BUFFERED_FAVORITES_OBJECT hFavorites;      // buffered favourites
    PRESETS_OBJECT hPresets;                   // presets
    KRA_OBJECT ahSeek[DECODER_SEEK_SERVICES];  // the three seek services
    uint8_t un8Attached;                       // 1 while the radio glue holds a context for it
    KRA_OBJECT hCurrentChannel;                // the channel the user is on
    KRA_OBJECT hCurrentCategory;               // and its category
    KRA_OBJECT hTunedChannel;                  // the channel the module plays
    KRA_OBJECT hTunedCategory;                 // the category it was tuned in
    KRA_OBJECT hLastChannel;                   // the previously tuned channel
    KRA_OBJECT hLastCategory;                  // and its category
    uint8_t un8Progress;                       // update progress 0..100 (100: none running)
    uint8_t un8RawProgress;                    // last progress the module reported
    int8_t n8Antennas;                         // the module's tuner count
    uint32_t* pun32Antennas;                   // "DECODER:Antenna": n8Antennas states
    DECODER_SIGNAL_STRUCT sSignal;             // the signal record
    uint8_t un8Flags;                          // DECODER_FLAG_*
    uint32_t un32State;                        // DECODER_STATE_*
    uint32_t un32TuneState;                    // DECODER_TUNE_*
    uint32_t un32ErrorCode;                    // DECODER_ERROR_* of the last move to the error state
    DECODER_CALLBACK tnCallback;               // the application's callback
    void* pvCallbackArg;                       // and its argument
    TAG_OBJECT hTag;                           // "DECODER" (instance = name); null: no configuration
    KRA_OBJECT hSportsZone;                    // sports zone
    SUBSCRIPTION_OBJECT hNotices;              // subscription notices
    void* pvRadioData;                         // the radio glue's per-decoder context
    uint8_t un8ChannelSwitched;                // 1 after a switch until the mask is read once
    uint32_t un32SwitchMask;                   // channel change bits computed at the switch
    uint8_t un8InCallback;                     // 1 while the application callback runs
    uint8_t un8DataSubscribed;                 // 1 while subscribed to the data-service manager
    uint8_t un8TornDown;                       // 1 once the stopped decoder released its services
    KRA_OBJECT hEngineeringData;               // engineering data
    uint32_t un32RegisteredMask;               // the decoder's copy of the registered mask
    uint8_t un8ScanSetting;                    // scan setting (initial 6)
    uint8_t un8ScanFlagA;                      // scan flag A
    uint16_t un16ScanFlagB;                    // scan flag B
    uint32_t un32ScanMode;                     // scan option word (the configured mode)
    uint8_t un8ScanFlags;                      // bit 0 available, bit 1 ended
    uint8_t un8ScanConfigured;                 // 1 once configured
    uint8_t un8ScanActive;                     // 1 while a scan runs
    OSAL_TIME_NOTIFICATION_OBJECT hTimeChange; // time-set registration of the minute ticker
    OSAL_TIMER_OBJECT hMinuteTicker;           // "%s:MinuteTicker"
    OSAL_TIMER_OBJECT hAcoTimer;               // "DECODER:ACO:Timer"
    uint32_t un32ListsPending;                 // bit 0 lock list, bit 1 skip list to be sent
    uint16_t un16Holds;                        // holds to be released before winding down
    BLEND_OBJECT ahMixes[AUDIO_MIX_SLOTS_MAX]; // the channel blends
    uint8_t un8MixCount;                       // their number (the module's mix slots)
    BLEND_OBJECT hActiveMix;                   // the active one
    KRA_OBJECT hGameAlert;                     // game alert
    KRA_OBJECT hReportNow;                     // traffic and weather now
    int16_t n16MirrorCategory;                 // the smart-favourites category the presets mirror
    uint8_t un8ModuleReady;                    // 1 once its own module's ready event came
    uint8_t un8ServicesEnabled; // 1 when the module enabled decoder services (at its ready event)
} DECODER_STRUCT;

// The user lists' tags under the decoder's, and the name of each entry (its value the service id).
inline constexpr const char* DECODER_TAG_LOCKED = "Locked";
inline constexpr const char* DECODER_TAG_SKIPPED = "Skipped";
inline constexpr const char* DECODER_KEY_SERVICE_ID = "ServiceId";

// Pending list bits (field un32ListsPending).
inline constexpr uint32_t DECODER_LISTS_LOCKS = 0x1; // the lock list is to be sent
inline constexpr uint32_t DECODER_LISTS_SKIPS = 0x2; // the skip list is to be sent

// The decoder's record for a handle that is a live decoder; null otherwise. The handle is looked
// up among the live decoders, so a foreign or stale handle is never read.
DECODER_STRUCT* DECODER_psValid(KRA_OBJECT hDecoder);

// Holds a decoder's lock for one scope (infinite wait); held() is false for a handle that is no
// live decoder or whose lock cannot be had.
class DECODER_Lock
{
  public:
    explicit DECODER_Lock(KRA_OBJECT hDecoder)
        : m_hDecoder(hDecoder), m_psDecoder(DECODER_psValid(hDecoder)),
          m_bHeld(m_psDecoder != nullptr && KRAO_bLock(hDecoder, KRAO_LOCK_WAIT_FOREVER) == TRUE)
    {
    }
    ~DECODER_Lock()
    {
        if (m_bHeld)
        {
            KRAO_vUnlock(m_hDecoder);
        }
    }
    DECODER_Lock(const DECODER_Lock&) = delete;
    DECODER_Lock& operator=(const DECODER_Lock&) = delete;
    bool held() const { return m_bHeld; }
    DECODER_STRUCT* ps() const { return m_bHeld ? m_psDecoder : nullptr; }

  private:
    KRA_OBJECT m_hDecoder;       // the handle
    DECODER_STRUCT* m_psDecoder; // its record (null: no decoder)
    bool m_bHeld;                // the lock is held
};

// Joins / leaves the set of live decoders (only its members are ever read through a handle).
void DECODER_vLiveAdd(KRA_OBJECT hDecoder);
void DECODER_vLiveRemove(KRA_OBJECT hDecoder);
// The event handler of a live decoder's task, through which everyone posts to it.
void DECODER_vLiveSetHandler(KRA_OBJECT hDecoder, KRAE_OBJECT hHandler);
// The minute ticker of a live decoder (invalid: none), kept with its entry; a time change marks
// the entry and lets the ticker expire at once (never waiting for the decoder); the decoder's
// task takes the mark when the tick arrives.
void DECODER_vLiveSetTicker(KRA_OBJECT hDecoder, OSAL_TIMER_OBJECT hTicker);
void DECODER_vLiveTimeChanged(KRA_OBJECT hDecoder);
bool DECODER_bLiveTakeTimeChanged(KRA_OBJECT hDecoder);

// The minute ticker's period.
inline constexpr uint32_t DECODER_MINUTE_PERIOD_MS = 60000;

// What fnRead takes from the decoder under its lock; tFallback for no decoder or a lock failure.
template <typename T, typename F> T DECODER_tRead(KRA_OBJECT hDecoder, T tFallback, F fnRead)
{
    DECODER_Lock oLock(hDecoder);
    return oLock.held() ? fnRead(oLock.ps()) : tFallback;
}

// A setter of a handle slot: refused while the slot holds a handle (null clears it).
template <typename T> BOOLEAN DECODER_bSetSlot(KRA_OBJECT hDecoder, T DECODER_STRUCT::*pSlot, T hValue)
{
    DECODER_Lock oLock(hDecoder);
    if (!oLock.held() || (hValue != nullptr && oLock.ps()->*pSlot != nullptr))
    {
        return FALSE;
    }
    oLock.ps()->*pSlot = hValue;
    return TRUE;
}

// Posts an event with a payload copy to the decoder's own queue (flags KRAE_ALLOC_FLAG_*). TRUE
// when posted.
bool DECODER_bPost(KRA_OBJECT hDecoder, uint32_t un32Type, const void* pvPayload, size_t tSize,
                   uint32_t un32Flags);

// Adds notification bits (delivered after the current event).
void DECODER_vAddBits(DECODER_STRUCT* psDecoder, uint32_t un32Bits);

// Stores an error code and enters the error state (see the state table).
void DECODER_vError(KRA_OBJECT hDecoder, DECODER_STRUCT* psDecoder, uint32_t un32Code);

// The channel roles: each moves its change registration (current: every channel bit, with the
// switch mask and bit 0x2; last tuned: ids and attributes; tuned: held only).
void DECODER_vSetCurrentChannel(KRA_OBJECT hDecoder, DECODER_STRUCT* psDecoder, KRA_OBJECT hChannel);
void DECODER_vSetLastChannel(KRA_OBJECT hDecoder, DECODER_STRUCT* psDecoder, KRA_OBJECT hChannel);
void DECODER_vSetTunedChannel(KRA_OBJECT hDecoder, DECODER_STRUCT* psDecoder, KRA_OBJECT hChannel);

// Requested state change through the 5x5 transition table.
void DECODER_vRequestState(KRA_OBJECT hDecoder, DECODER_STRUCT* psDecoder, uint32_t un32Requested);

// Configuration (decoder_config.cpp): the decoder's tag under its module's tag (TRUE also when
// the module has no usable tag: the decoder then runs without configuration); the start channel's
// service id; the lock and skip lists restored and sent.
bool DECODER_bConfigTag(KRA_OBJECT hDecoder, DECODER_STRUCT* psDecoder);
int16_t DECODER_n16StartServiceId(DECODER_STRUCT* psDecoder);
bool DECODER_bRestoreList(KRA_OBJECT hDecoder, DECODER_STRUCT* psDecoder, bool bLocks);

// Lock and skip lists (decoder_lists.cpp): event 23 sends the lists asked for.
void DECODER_vResendLists(KRA_OBJECT hDecoder, DECODER_STRUCT* psDecoder,
                          const DECODER_RESEND_LISTS_PAYLOAD* psLists);

// The first minute-ticker expiry in ms for a time s seconds past the minute: (59 - s) * 1000,
// and 0 at s = 0.
constexpr uint32_t DECODER_un32FirstTickMs(uint32_t un32Seconds)
{
    return un32Seconds == 0 || un32Seconds > 59 ? 0 : (59 - un32Seconds) * 1000;
}

// Channel roles and categories: a category role registers the category once, however many roles
// it holds, and drops the registration when it holds none; clearing every role (reset, teardown,
// nothing tuned) clears the current channel with a switch against nothing.
void DECODER_vSetCategory(KRA_OBJECT hDecoder, DECODER_STRUCT* psDecoder, KRA_OBJECT DECODER_STRUCT::*pRole,
                          KRA_OBJECT hCategory);
void DECODER_vClearRoles(KRA_OBJECT hDecoder, DECODER_STRUCT* psDecoder);

inline constexpr uint8_t DECODER_OVERRIDE_ON = 1; // an override byte that is set

// Tuning (decoder_tune.cpp; the check in decoder.cpp). A request's channel is its service id's,
// else its channel id's, else the current channel; resolving fills in both ids (null: none). The
// check answers 0, DECODER_RESULT_NO_CHANNEL, DECODER_RESULT_LOCKED (without the lock override)
// or DECODER_RESULT_RESTRICTED (without the restriction override).
KRA_OBJECT DECODER_hResolveChannel(DECODER_STRUCT* psDecoder, DECODER_TUNE_PAYLOAD* psTune);
KRA_RETURN_CODE_ENUM DECODER_eCheckChannel(DECODER_STRUCT* psDecoder, DECODER_TUNE_PAYLOAD* psTune);
// The fallback tune (tuned or last tuned service, the default, the second fallback) with a
// restriction override; FALSE when no candidate could be selected.
bool DECODER_bFallbackTune(KRA_OBJECT hDecoder, DECODER_STRUCT* psDecoder, uint8_t un8RestrictOverride);
// The last tuned channel changed while nothing is selected: a fallback tune (error 6 on failure).
void DECODER_vRetuneLast(KRA_OBJECT hDecoder, DECODER_STRUCT* psDecoder);
// Events 47 (tune), 45 (scan) and 39 (volume).
void DECODER_vTune(KRA_OBJECT hDecoder, DECODER_STRUCT* psDecoder, const DECODER_TUNE_PAYLOAD* psRequest);
void DECODER_vScan(KRA_OBJECT hDecoder, DECODER_STRUCT* psDecoder, const DECODER_SCAN_PAYLOAD* psScan);
void DECODER_vVolume(KRA_OBJECT hDecoder, const DECODER_VOLUME_PAYLOAD* psVolume);
// The module's signal monitors follow the registered mask: the signal item while 0x4 or 0x8 is in
// it, the detail item while 0x4000 is; FALSE when a switch was refused.
bool DECODER_bSwitchSignalMonitors(KRA_OBJECT hDecoder, uint32_t un32Old, uint32_t un32New);
// The mix slots of a reported channel-blend count (at most AUDIO_MIX_SLOTS_MAX).
uint8_t DECODER_un8MixCountOf(uint8_t un8Reported);
// The module-version single byte that reports the channel-blend count.
inline constexpr uint8_t DECODER_MIX_COUNT_BYTE = 1;

// Configuration (decoder_config.cpp): "LastTunedServId" written when it differs (TRUE also
// without configuration); the channel blends of "BLEND" restored into their slots (a mix that
// cannot come back loses its tag); the placeholder texts loaded at start (FALSE when a key cannot
// be looked up or a text not applied).
bool DECODER_bWriteLastTuned(DECODER_STRUCT* psDecoder, int16_t n16ServiceId);
void DECODER_vLoadMixes(KRA_OBJECT hDecoder, DECODER_STRUCT* psDecoder);
bool DECODER_bLoadPlaceholderTexts(DECODER_STRUCT* psDecoder);
// The default placeholder text with the configured telephone number.
void DECODER_vDefaultPlaceholderText(char* pacOut, size_t tSize);
