// DECODER: one tuner of a radio module with its own task. The application gets one through the
// DECODER table (audio_api.h) by its name on a module unit; the MODULE tells it when the module
// is ready, asks it to stop and hands it releases through the entry points below.
#pragma once

#include <cstdint>

#include "audio/audio_api.h"
#include "core/kra_event.h"
#include "core/kra_types.h"

// The decoder's interface table (47 slots).
extern const DECODER_INTERFACE_STRUCT DECODER;

// What DECODER_eUseChannel and DECODER_eUseCategory answer without a function (the library's
// code 2, which the return-code enumeration does not name).
inline constexpr KRA_RETURN_CODE_ENUM DECODER_RESULT_NO_FUNCTION = static_cast<KRA_RETURN_CODE_ENUM>(2);

// Tells the decoder that its module is ready: posts event 14 (not waiting for the decoder's task)
// with the module, its subscription data, the capability word of the decoder's name and the
// module context. TRUE when posted; FALSE for a handle that is not a live decoder.
BOOLEAN DECODER_bModuleReady(KRA_OBJECT hDecoder, KRA_OBJECT hModule, KRA_OBJECT hModuleContext);
// Posts the decoder its release with a requester code (1 the module, 2 the data-service manager;
// 0, the application's, goes through DECODER_vRelease). TRUE when posted; FALSE for a handle that
// is not a live decoder or requester 0.
BOOLEAN DECODER_bPostRelease(KRA_OBJECT hDecoder, uint32_t un32Requester);
// Tells the decoder that its module has removed it (event 15: the decoder stops). TRUE when
// posted; FALSE for a handle that is not a live decoder.
BOOLEAN DECODER_bModuleDetached(KRA_OBJECT hDecoder);
// The module's own events for the decoder: its failure (13; the decoder stores the module-failure
// code 9) and its stop (7). TRUE when posted; FALSE for a handle that is not a live decoder or
// another type.
BOOLEAN DECODER_bModuleEvent(KRA_OBJECT hDecoder, uint32_t un32Type);
// The decoder's name; null for a handle that is not a live decoder.
const char* DECODER_pacName(KRA_OBJECT hDecoder);

// The decoder of that name on a MODULE (what DECODER_hGet does once the unit found the module):
// null for no module or name, a name the module already serves, or when the object, its list or
// its task cannot be made.
DECODER_OBJECT DECODER_hCreate(KRA_OBJECT hModule, const char* pacName, uint32_t un32Mask,
                               DECODER_CALLBACK tnCallback, void* pvCallbackArg);

// The task's event handler (each event runs under the decoder's lock).
void DECODER_vEventHandler(KRA_OBJECT hDecoder, KRAE_EVENT_STRUCT* psEvent);

// The registered mask after a change (DECODER_MASK_SET / _ADD / _REMOVE; another operation keeps
// the old mask).
uint32_t DECODER_un32CombinedMask(uint32_t un32Old, uint32_t un32Mask, uint32_t un32Operation);

// The interface table's slots.
DECODER_OBJECT DECODER_hGet(KRA_OBJECT hSrm, const char* pacName, uint32_t un32Mask,
                            DECODER_CALLBACK tnCallback, void* pvCallbackArg);
void DECODER_vRelease(DECODER_OBJECT hDecoder);
uint32_t DECODER_eState(DECODER_OBJECT hDecoder);
uint32_t DECODER_eErrorCode(DECODER_OBJECT hDecoder);
uint32_t DECODER_un32EventMask(DECODER_OBJECT hDecoder);
KRA_RETURN_CODE_ENUM DECODER_eModifyRegisteredEventMask(DECODER_OBJECT hDecoder, uint32_t un32Mask,
                                                        uint32_t un32Operation);
BOOLEAN DECODER_bUpdate(DECODER_OBJECT hDecoder, uint32_t un32Mask);
uint32_t DECODER_eTuneState(DECODER_OBJECT hDecoder);
KRA_RETURN_CODE_ENUM DECODER_eSignalQuality(DECODER_OBJECT hDecoder, DECODER_SIGNAL_STRUCT* psSignal);
int8_t DECODER_n8NumAntennas(DECODER_OBJECT hDecoder);
uint32_t DECODER_eAntennaState(DECODER_OBJECT hDecoder, uint8_t un8Antenna);
KRA_RETURN_CODE_ENUM DECODER_eUpdateProgress(DECODER_OBJECT hDecoder, uint8_t* pun8Progress);
int16_t DECODER_n16TunedServiceId(DECODER_OBJECT hDecoder);
int16_t DECODER_n16TunedCategoryId(DECODER_OBJECT hDecoder);
int16_t DECODER_n16LastTunedChannelId(DECODER_OBJECT hDecoder);
int16_t DECODER_n16LastTunedCategoryId(DECODER_OBJECT hDecoder);
int16_t DECODER_n16CurrentChannelId(DECODER_OBJECT hDecoder);
int16_t DECODER_n16CurrentCategoryId(DECODER_OBJECT hDecoder);
KRA_RETURN_CODE_ENUM DECODER_eUseChannel(DECODER_OBJECT hDecoder, int16_t n16ChannelId,
                                         DECODER_USE_FUNCTION tnFunction, void* pvArgument);
KRA_RETURN_CODE_ENUM DECODER_eUseCategory(DECODER_OBJECT hDecoder, int16_t n16CategoryId,
                                          DECODER_USE_FUNCTION tnFunction, void* pvArgument);
KRA_RETURN_CODE_ENUM DECODER_eIsChannelLocked(DECODER_OBJECT hDecoder, int16_t n16ChannelId, BOOLEAN* pbOut);
KRA_RETURN_CODE_ENUM DECODER_eIsChannelSkipped(DECODER_OBJECT hDecoder, int16_t n16ChannelId, BOOLEAN* pbOut);
KRA_RETURN_CODE_ENUM DECODER_eIsChannelSubscribed(DECODER_OBJECT hDecoder, int16_t n16ChannelId,
                                                  BOOLEAN* pbOut);
KRA_RETURN_CODE_ENUM DECODER_eIsChannelRestricted(DECODER_OBJECT hDecoder, int16_t n16ChannelId,
                                                  BOOLEAN* pbOut);
KRA_RETURN_CODE_ENUM DECODER_eIsChannelAttributeBit5(DECODER_OBJECT hDecoder, int16_t n16ChannelId,
                                                     BOOLEAN* pbOut);
PLAYBACK_OBJECT DECODER_hPlayback(DECODER_OBJECT hDecoder);
// Lock and skip: FALSE for id none, no decoder, a channel not in the cache, locking the default or
// the second fallback service, a configuration step that fails, a decoder without configuration
// (the user bit still changes) or when event 23 cannot be posted.
BOOLEAN DECODER_eLockChannel(DECODER_OBJECT hDecoder, int16_t n16ChannelId);
BOOLEAN DECODER_eUnlockChannel(DECODER_OBJECT hDecoder, int16_t n16ChannelId);
BOOLEAN DECODER_eSkipChannel(DECODER_OBJECT hDecoder, int16_t n16ChannelId);
BOOLEAN DECODER_eUnskipChannel(DECODER_OBJECT hDecoder, int16_t n16ChannelId);
// Audio control (event 38): control with duration, gain and mode; cancel; hold with a gain. 0
// when posted, 41 otherwise.
KRA_RETURN_CODE_ENUM DECODER_eAudioControl(DECODER_OBJECT hDecoder, uint32_t un32DurationMs,
                                           int32_t n32GainDb, uint32_t un32Mode);
KRA_RETURN_CODE_ENUM DECODER_eAudioControlCancel(DECODER_OBJECT hDecoder);
KRA_RETURN_CODE_ENUM DECODER_eAudioControlHold(DECODER_OBJECT hDecoder, int32_t n32GainDb);
