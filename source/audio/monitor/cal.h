// Content alert lists: one client's registered contents (an identifier with display texts and a
// client item), turned by a content event monitor list into alerts, one per channel on which a
// content is on air, with an optional category that collects the alerting channels. The seek
// services are built on them.
#pragma once

#include <cstdint>

#include "audio/audio_api.h"
#include "audio/monitor/ceml.h"
#include "core/kra_cid.h"
#include "core/kra_object.h"
#include "core/kra_string.h"
#include "core/kra_types.h"

// A content alert list ("CAL:Obj:%u"), a registered content ("CAL_CONTENT_OBJECT:Object") and an
// alert ("CAL_ALERT"); null for none.
typedef KRA_OBJECT CAL_OBJECT;
typedef KRA_OBJECT CAL_CONTENT_OBJECT;
typedef KRA_OBJECT CAL_ALERT_OBJECT;

// Results (the event list's and the monitor's results pass through unchanged from registration).
inline constexpr KRA_RETURN_CODE_ENUM CAL_RESULT_SUCCESS = KRA_RETURN_CODE_SUCCESS; // 0
inline constexpr KRA_RETURN_CODE_ENUM CAL_RESULT_BAD_ARGUMENT =
    static_cast<KRA_RETURN_CODE_ENUM>(10); // null function, output, identifier or content
inline constexpr KRA_RETURN_CODE_ENUM CAL_RESULT_BAD_FLAGS =
    static_cast<KRA_RETURN_CODE_ENUM>(14); // category flags refused
inline constexpr KRA_RETURN_CODE_ENUM CAL_RESULT_DUPLICATE =
    static_cast<KRA_RETURN_CODE_ENUM>(19); // identifier registered already, or channel in the category
inline constexpr KRA_RETURN_CODE_ENUM CAL_RESULT_ERROR =
    static_cast<KRA_RETURN_CODE_ENUM>(41); // not a list or not lockable, stale item, any other failure

// Category id for none.
inline constexpr int16_t CAL_CATEGORY_NONE = AUDIO_ID_NONE;
// Category id of CAL_eSetCategory that makes a user category.
inline constexpr int16_t CAL_CATEGORY_CREATE = AUDIO_ID_NONE;

// Category flags (below 64; exactly one of REPLACE_FIRST and APPEND).
inline constexpr uint32_t CAL_CATEGORY_FIXED = 0x1;          // alerts never change the category
inline constexpr uint32_t CAL_CATEGORY_NEW_ONLY = 0x2;       // only a channel not yet in it is put in
inline constexpr uint32_t CAL_CATEGORY_TUNED = 0x4;          // put in when the channel is the tuned one
inline constexpr uint32_t CAL_CATEGORY_NOT_TUNED = 0x8;      // put in when it is not the tuned one
inline constexpr uint32_t CAL_CATEGORY_REPLACE_FIRST = 0x10; // replaces the first entry (empty: appended)
inline constexpr uint32_t CAL_CATEGORY_APPEND = 0x20;        // appended
inline constexpr uint32_t CAL_CATEGORY_FLAGS_LIMIT = 64;     // flags from here on are refused

// Content flags the client registers with (the monitor's registration flags; ENDS is always added
// for the list's own bookkeeping and reported only when the client asked for it).
inline constexpr uint32_t CAL_CONTENT_STARTS = CME_FLAG_STARTS; // 0x1: alert at a start
inline constexpr uint32_t CAL_CONTENT_CHECK = CME_FLAG_CHECK;   // 0x2: check every channel now
inline constexpr uint32_t CAL_CONTENT_ENDS = CME_FLAG_ENDS;     // 0x4: report ends
inline constexpr uint32_t CAL_CONTENT_KEEP = CME_FLAG_KEEP;     // 0x8: keep monitoring
inline constexpr uint32_t CAL_CONTENT_ONCE = CME_FLAG_ONCE;     // 0x10: once

// Event bits the client sees.
inline constexpr uint32_t CAL_EVENT_STARTED = CEML_EVENT_STARTED; // 0x1: on air on the alert's channel
inline constexpr uint32_t CAL_EVENT_ENDED = CEML_EVENT_ENDED;     // 0x2: left the channel
inline constexpr uint32_t CAL_EVENT_REMOVED = CEML_EVENT_REMOVED; // 0x4: the content is gone

// Alert states of a content.
inline constexpr uint32_t CAL_ALERT_STATE_DISABLED = 0; // the content is disabled
inline constexpr uint32_t CAL_ALERT_STATE_ALERTING = 1; // at least one alert
inline constexpr uint32_t CAL_ALERT_STATE_IDLE = 2;     // no alert
inline constexpr uint32_t CAL_ALERT_STATE_INVALID = 3;  // not a content

// callback(list, alert, event bits, user value) on the decoder task. For an end or a removal the
// alert is the list's reusable one, valid only during the call.
typedef void (*CAL_CALLBACK)(CAL_OBJECT hCal, CAL_ALERT_OBJECT hAlert, uint32_t un32Events, void* pvUser);
// function(content, argument): TRUE goes on.
typedef BOOLEAN (*CAL_CONTENT_FUNCTION)(CAL_CONTENT_OBJECT hContent, void* pvArgument);

// Copies the texts (either may be null), makes the content and registers it under the identifier
// with the flags plus ENDS. 0; 10 null identifier or output; 41 not a list, lock or copy failure
// (*phContent null); else the event list's result (19 an equal identifier; the content is gone).
KRA_RETURN_CODE_ENUM CAL_eRegisterContent(CAL_OBJECT hCal, CID_OBJECT hCid, void* pvItem, uint32_t un32Flags,
                                          STRING_OBJECT hArtist, STRING_OBJECT hTitle,
                                          CAL_CONTENT_OBJECT* phContent);
// Each registered content, made current, while the function returns TRUE. 0; 10; 41.
KRA_RETURN_CODE_ENUM CAL_eIterateContents(CAL_OBJECT hCal, CAL_CONTENT_FUNCTION tnFunction, void* pvArgument);
// The enabled byte (FALSE for an invalid list). 0; 41.
BOOLEAN CAL_bEnabled(CAL_OBJECT hCal);
KRA_RETURN_CODE_ENUM CAL_eEnable(CAL_OBJECT hCal);
KRA_RETURN_CODE_ENUM CAL_eDisable(CAL_OBJECT hCal);
// The number of registered contents (0 for an invalid list).
uint32_t CAL_un32Contents(CAL_OBJECT hCal);
// TRUE when a content with an equal identifier is registered.
BOOLEAN CAL_bIsRegistered(CAL_OBJECT hCal, CID_OBJECT hCid);
// Removes every content (the client hears each removal). 0; 41.
KRA_RETURN_CODE_ENUM CAL_eRemoveAll(CAL_OBJECT hCal);
// The category id; CAL_CATEGORY_NONE without one or for an invalid list.
int16_t CAL_n16CategoryId(CAL_OBJECT hCal);
// Gives the list a category: CAL_CATEGORY_CREATE makes a user category with the names, another
// id must name a category of the decoder that is not a broadcast one. 0; 14 flags 64 and above or
// not exactly one of REPLACE_FIRST and APPEND; 41 a category is set already, none could be made,
// the id names none or a broadcast one, not a list.
KRA_RETURN_CODE_ENUM CAL_eSetCategory(CAL_OBJECT hCal, int16_t n16CategoryId, uint32_t un32Flags,
                                      const char* pacLongName, const char* pacShortName);
// Removes the category when the list made it; then no category and flags 0. 0; 41.
KRA_RETURN_CODE_ENUM CAL_eClearCategory(CAL_OBJECT hCal);
// A list under the decoder (sharing its lock). With keep events 0 the events the client was told
// of stay pending until it takes them (CAL_hNextAlert) or drops them (CAL_vDropEvent); nothing
// else bounds them. Null without a valid decoder or callback, or on failure.
CAL_OBJECT CAL_hCreate(KRA_OBJECT hDecoder, CAL_CALLBACK tnCallback, void* pvUser);
CAL_OBJECT CAL_hCreate(KRA_OBJECT hDecoder, CAL_CALLBACK tnCallback, void* pvUser, uint8_t un8KeepEvents);
// Removes every content (the client hears each removal), then the category it made.
void CAL_vDestroy(CAL_OBJECT hCal);

// The first pending event leaves the pending list; its content's alert on its channel, or null
// (none pending, the content or its alert gone).
CAL_ALERT_OBJECT CAL_hNextAlert(CAL_OBJECT hCal);
// Drops the pending event the client is being told of (inside its callback).
void CAL_vDropEvent(CAL_OBJECT hCal);

// A content's registration: these act on the registration of the content they name (inside a walk
// over the contents that is the one visited). 10 null content; 41 not a content or no list.
KRA_RETURN_CODE_ENUM CAL_CONTENT_eRemove(CAL_CONTENT_OBJECT hContent);
// Its identifier (the monitor's copy; valid while registered); null for an invalid content.
CID_OBJECT CAL_CONTENT_hCID(CAL_CONTENT_OBJECT hContent);
// CAL_ALERT_STATE_*.
uint32_t CAL_CONTENT_eAlertState(CAL_CONTENT_OBJECT hContent);
// The client item; null for an invalid content.
void* CAL_CONTENT_hUserItem(CAL_CONTENT_OBJECT hContent);
// The flags as registered (0 for an invalid content).
uint32_t CAL_CONTENT_un32Flags(CAL_CONTENT_OBJECT hContent);
BOOLEAN CAL_CONTENT_bEnabled(CAL_CONTENT_OBJECT hContent);
// Enable: a disabled content becomes idle, an alerting one idle when no alert is left. Disable:
// the state becomes disabled. 0; 10; 41.
KRA_RETURN_CODE_ENUM CAL_CONTENT_eEnable(CAL_CONTENT_OBJECT hContent);
KRA_RETURN_CODE_ENUM CAL_CONTENT_eDisable(CAL_CONTENT_OBJECT hContent);
// The texts (null when registered without).
STRING_OBJECT CAL_CONTENT_hArtistText(CAL_CONTENT_OBJECT hContent);
STRING_OBJECT CAL_CONTENT_hTitleText(CAL_CONTENT_OBJECT hContent);
// Matches the content against every channel now (inside a delivery it only queues). 0; 10; 41.
KRA_RETURN_CODE_ENUM CAL_CONTENT_eCheckNow(CAL_CONTENT_OBJECT hContent);

// Puts the alert's channel in the list's category: the library passes a non-zero flag and the
// category flags choose append or replace-first; the application passes 0 and is refused a channel
// already present (19). An empty category always gets it appended. 0; 19; 41 no category, a stale
// alert, or as the category answers.
KRA_RETURN_CODE_ENUM CAL_ALERT_eAddToCategory(CAL_ALERT_OBJECT hAlert, uint8_t un8FromLibrary);
// Tunes the alert's channel. 41 for a stale alert; else the decoder's result.
KRA_RETURN_CODE_ENUM CAL_ALERT_eTune(CAL_ALERT_OBJECT hAlert, BOOLEAN bOverride);
// The channel and the content; null for a stale alert.
KRA_OBJECT CAL_ALERT_hChannel(CAL_ALERT_OBJECT hAlert);
CAL_CONTENT_OBJECT CAL_ALERT_hContent(CAL_ALERT_OBJECT hAlert);

// The list's operations in their published order.
typedef struct
{
    KRA_RETURN_CODE_ENUM(*eRegisterContent)
    (CAL_OBJECT, CID_OBJECT, void*, uint32_t, STRING_OBJECT, STRING_OBJECT, CAL_CONTENT_OBJECT*);  // 1
    KRA_RETURN_CODE_ENUM (*eIterateContents)(CAL_OBJECT, CAL_CONTENT_FUNCTION, void*);             // 2
    BOOLEAN (*bEnabled)(CAL_OBJECT);                                                               // 3
    KRA_RETURN_CODE_ENUM (*eEnable)(CAL_OBJECT);                                                   // 4
    KRA_RETURN_CODE_ENUM (*eDisable)(CAL_OBJECT);                                                  // 5
    uint32_t (*un32Contents)(CAL_OBJECT);                                                          // 6
    BOOLEAN (*bIsRegistered)(CAL_OBJECT, CID_OBJECT);                                              // 7
    KRA_RETURN_CODE_ENUM (*eRemoveAll)(CAL_OBJECT);                                                // 8
    int16_t (*n16CategoryId)(CAL_OBJECT);                                                          // 9
    KRA_RETURN_CODE_ENUM (*eSetCategory)(CAL_OBJECT, int16_t, uint32_t, const char*, const char*); // 10
    KRA_RETURN_CODE_ENUM (*eClearCategory)(CAL_OBJECT);                                            // 11
    CAL_OBJECT (*hCreate)(KRA_OBJECT, CAL_CALLBACK, void*);                                        // 12
    void (*vDestroy)(CAL_OBJECT);                                                                  // 13
} CAL_INTERFACE_STRUCT;

// A content's operations in their published order.
typedef struct
{
    KRA_RETURN_CODE_ENUM (*eRemove)(CAL_CONTENT_OBJECT);   // 1
    CID_OBJECT (*hCID)(CAL_CONTENT_OBJECT);                // 2
    uint32_t (*eAlertState)(CAL_CONTENT_OBJECT);           // 3
    void* (*hUserItem)(CAL_CONTENT_OBJECT);                // 4
    uint32_t (*un32Flags)(CAL_CONTENT_OBJECT);             // 5
    BOOLEAN (*bEnabled)(CAL_CONTENT_OBJECT);               // 6
    KRA_RETURN_CODE_ENUM (*eEnable)(CAL_CONTENT_OBJECT);   // 7
    KRA_RETURN_CODE_ENUM (*eDisable)(CAL_CONTENT_OBJECT);  // 8
    STRING_OBJECT (*hArtistText)(CAL_CONTENT_OBJECT);      // 9
    STRING_OBJECT (*hTitleText)(CAL_CONTENT_OBJECT);       // 10
    KRA_RETURN_CODE_ENUM (*eCheckNow)(CAL_CONTENT_OBJECT); // 11
} CAL_CONTENT_INTERFACE_STRUCT;

// An alert's operations in their published order.
typedef struct
{
    KRA_RETURN_CODE_ENUM (*eAddToCategory)(CAL_ALERT_OBJECT, uint8_t); // 1
    KRA_RETURN_CODE_ENUM (*eTune)(CAL_ALERT_OBJECT, BOOLEAN);          // 2
    KRA_OBJECT (*hChannel)(CAL_ALERT_OBJECT);                          // 3
    CAL_CONTENT_OBJECT (*hContent)(CAL_ALERT_OBJECT);                  // 4
} CAL_ALERT_INTERFACE_STRUCT;

inline constexpr CAL_INTERFACE_STRUCT CAL_INTERFACE = {
    CAL_eRegisterContent, CAL_eIterateContents, CAL_bEnabled,   CAL_eEnable,       CAL_eDisable,
    CAL_un32Contents,     CAL_bIsRegistered,    CAL_eRemoveAll, CAL_n16CategoryId, CAL_eSetCategory,
    CAL_eClearCategory,   CAL_hCreate,          CAL_vDestroy};

inline constexpr CAL_CONTENT_INTERFACE_STRUCT CAL_CONTENT_INTERFACE = {
    CAL_CONTENT_eRemove,     CAL_CONTENT_hCID,       CAL_CONTENT_eAlertState, CAL_CONTENT_hUserItem,
    CAL_CONTENT_un32Flags,   CAL_CONTENT_bEnabled,   CAL_CONTENT_eEnable,     CAL_CONTENT_eDisable,
    CAL_CONTENT_hArtistText, CAL_CONTENT_hTitleText, CAL_CONTENT_eCheckNow};

inline constexpr CAL_ALERT_INTERFACE_STRUCT CAL_ALERT_INTERFACE = {CAL_ALERT_eAddToCategory, CAL_ALERT_eTune,
                                                                   CAL_ALERT_hChannel, CAL_ALERT_hContent};

static_assert(sizeof(CAL_INTERFACE_STRUCT) == 13 * sizeof(void (*)()), "the list table has 13 slots");
static_assert(sizeof(CAL_CONTENT_INTERFACE_STRUCT) == 11 * sizeof(void (*)()),
              "the content table has 11 slots");
static_assert(sizeof(CAL_ALERT_INTERFACE_STRUCT) == 4 * sizeof(void (*)()), "the alert table has 4 slots");
