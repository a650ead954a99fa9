// Subscription notices: while the module reports the listener's subscription suspended for a
// known reason, the tuned channel shows the notice placeholder (a caption and a telephone number)
// for a while after a channel or content change, once per notice period; delivered periods are
// remembered in the configuration. The decoder owns at most one such object and drives it from
// its task.
#pragma once

#include <cstddef>
#include <cstdint>

#include "audio/audio_api.h"
#include "core/kra_types.h"

// States.
inline constexpr uint32_t SUBSCRIPTION_STATE_NONE = 0;    // no notice due
inline constexpr uint32_t SUBSCRIPTION_STATE_INITIAL = 1; // nothing evaluated since the subscription changed
inline constexpr uint32_t SUBSCRIPTION_STATE_DUE = 2;     // a notice is due
inline constexpr uint32_t SUBSCRIPTION_STATE_CHANNEL = 3; // shown after a channel change
inline constexpr uint32_t SUBSCRIPTION_STATE_CONTENT = 4; // shown after a content change
inline constexpr uint32_t SUBSCRIPTION_STATE_DELIVERED = 5; // delivered for the current period
inline constexpr uint32_t SUBSCRIPTION_STATE_NO_OBJECT = 6; // the decoder has no subscription object

// The module's subscription states: in force, and suspended (which asks for notices).
inline constexpr uint8_t SUBSCRIPTION_STATUS_ACTIVE = 1;
inline constexpr uint8_t SUBSCRIPTION_STATUS_SUSPENDED = 2;

// Timers: the wait before the content trigger is armed, and how long a notice is shown.
inline constexpr uint32_t SUBSCRIPTION_WAIT_MS = 120000;
inline constexpr uint32_t SUBSCRIPTION_NOTICE_MS = 30000;

// Configuration names.
inline constexpr const char* SUBSCRIPTION_TAG = "Subscription";
inline constexpr const char* SUBSCRIPTION_PERIOD_TAG = "Period";
inline constexpr const char* SUBSCRIPTION_DELIVERED_VALUE = "TRUE";

// The telephone numbers of the notices: six numbers of exactly this many characters.
inline constexpr size_t SUBSCRIPTION_NUMBER_LENGTH = 12;
inline constexpr size_t SUBSCRIPTION_NUMBER_COUNT = 6;

// One row of the notice table.
typedef struct
{
    uint8_t un8Reason;      // the module's reason code
    uint8_t un8Window;      // days after the suspend date the notice applies
    uint8_t un8Threshold;   // the last days of the window form period 2
    const char* pacCaption; // the caption shown as the artist text
    uint8_t un8NumberIndex; // which of the six numbers is shown as the title text
} SUBSCRIPTION_NOTICE_ROW_STRUCT;

// The notice of a reason code and the time since the suspend date: whether one applies and its
// period (1 or 2). FALSE for a reason without notice, a suspend date not before now, or a day
// count outside the window.
BOOLEAN SUBSCRIPTION_bNoticePeriod(uint8_t un8Reason, uint32_t un32SuspendDate, uint32_t un32Now,
                                   uint8_t* pun8Period);
// The row of a reason code; null when it has no notice.
const SUBSCRIPTION_NOTICE_ROW_STRUCT* SUBSCRIPTION_psNoticeRow(uint8_t un8Reason);

// Replaces the six telephone numbers (each exactly SUBSCRIPTION_NUMBER_LENGTH characters); FALSE,
// nothing changed, for a null table or a number of another length. The number of a row is read
// by SUBSCRIPTION_pacNoticeNumber.
BOOLEAN SUBSCRIPTION_bSetNoticeNumbers(const char* const apacNumbers[SUBSCRIPTION_NUMBER_COUNT]);
const char* SUBSCRIPTION_pacNoticeNumber(uint8_t un8Index);

// The table's operations (slots 0-2).
KRA_RETURN_CODE_ENUM SUBSCRIPTION_eCreate(DECODER_OBJECT hDecoder);
void SUBSCRIPTION_vDestroy(DECODER_OBJECT hDecoder);
uint32_t SUBSCRIPTION_eState(DECODER_OBJECT hDecoder);

// The not-delivered actions of an evaluation alone; the new state.
uint32_t SUBSCRIPTION_ePendingAction(SUBSCRIPTION_OBJECT hNotices);
// The destroy steps on an object, under its lock.
void SUBSCRIPTION_vRelease(SUBSCRIPTION_OBJECT hNotices);

// The constant interface table.
extern const SUBSCRIPTION_INTERFACE_STRUCT SUBSCRIPTION;
