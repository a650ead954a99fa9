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

// Results of a direct tune beyond the shared codes.
inline constexpr KRA_RETURN_CODE_ENUM DECODER_RESULT_NO_CHANNEL = static_cast<KRA_RETURN_CODE_ENUM>(24);
inline constexpr KRA_RETURN_CODE_ENUM DECODER_RESULT_LOCKED = static_cast<KRA_RETURN_CODE_ENUM>(25);
inline constexpr KRA_RETURN_CODE_ENUM DECODER_RESULT_RESTRICTED = static_cast<KRA_RETURN_CODE_ENUM>(26);

// Volume (event 39): 0 when posted, 41 otherwise. DECODER_VOLUME_MUTE mutes; other levels are
// clamped to -96..24 dB on the decoder's task.
KRA_RETURN_CODE_ENUM DECODER_eAudioVolume(DECODER_OBJECT hDecoder, int32_t n32LevelDb);
int32_t DECODER_n32ClampVolume(int32_t n32LevelDb);
// Scan. Configure: 12 for mode 1 or the module's option off, 10 no decoder, 41 not posted.
// Command 0..4: 10 above 4 or no decoder, 12 option off or mode 1, 41 lock failure or not posted,
// 13 not configured. State: 10 without output or decoder, 12 option off, 41 lock failure, 13 not
// configured or mode 1; mode 0 writes the scan flags (bit 0 available, bit 1 ended).
KRA_RETURN_CODE_ENUM DECODER_ePreviewScanConfigure(DECODER_OBJECT hDecoder, uint32_t un32Setting,
                                                   uint32_t un32FlagA, uint16_t un16FlagB, uint32_t un32Mode);
KRA_RETURN_CODE_ENUM DECODER_ePreviewScan(DECODER_OBJECT hDecoder, uint32_t un32Command);
KRA_RETURN_CODE_ENUM DECODER_ePreviewScanState(DECODER_OBJECT hDecoder, uint32_t* pun32State);
// The placeholder texts of unsubscribed channels (fields 1 artist, 2 title, 4 composer, 8 content
// info): 10 for no text or a mask outside 1..15, 41 no decoder or a step that failed.
KRA_RETURN_CODE_ENUM DECODER_eSetUnsubscribedText(DECODER_OBJECT hDecoder, const char* pacText,
                                                  uint32_t un32Mask);
// The telephone number of the default placeholder text ("Call <number> to Subscribe"); FALSE for
// none or one longer than 32 characters.
BOOLEAN DECODER_bSetSubscribeNumber(const char* pacNumber);

// What the radio glue reports, on the decoder's task. Each is ignored for a handle that is not a
// live decoder.
// The module's tuned service (AUDIO_ID_NONE: nothing tuned, every role cleared); with bSave the
// service is kept as "LastTunedServId". 0; 7 when the service is not in the channel cache; 41
// no decoder or the key not written.
KRA_RETURN_CODE_ENUM DECODER_eUpdateTunedChannel(DECODER_OBJECT hDecoder, int16_t n16ServiceId,
                                                 BOOLEAN bSave);
// The line-up update's progress (a report of 100 reads 99 until the update completes).
void DECODER_vSetUpdateProgress(DECODER_OBJECT hDecoder, uint8_t un8Progress);
// Select the default service (else the second fallback; refused: error 6); make its channel the
// last tuned one (none known: error 6); the last tuned service left the line-up (service 0:
// error 11).
void DECODER_vTuneDefault(DECODER_OBJECT hDecoder);
void DECODER_vSetDefaultLastTuned(DECODER_OBJECT hDecoder);
void DECODER_vLastServiceLost(DECODER_OBJECT hDecoder, int16_t n16ServiceId);
// The signal record (status or level changed: bit 0x4; the rest: bit 0x4000) and an antenna's
// state (bit 0x8; an index outside the count is ignored).
void DECODER_vUpdateSignalQuality(DECODER_OBJECT hDecoder, const DECODER_SIGNAL_STRUCT* psSignal);
void DECODER_vUpdateAntennaState(DECODER_OBJECT hDecoder, uint8_t un8Antenna, uint32_t un32State);
// Scan flags: available (flag bit 0); the module ended (un8Ended 1, only while a scan runs: flag
// bit 1) or runs (0) a scan. Bit 0x2000 on a change. 0; 41 no decoder.
void DECODER_vScanAvailable(DECODER_OBJECT hDecoder, BOOLEAN bAvailable);
KRA_RETURN_CODE_ENUM DECODER_ePreviewScanUpdate(DECODER_OBJECT hDecoder, uint8_t un8Ended);
// A channel's ACO changed: when the channel takes it, "aco.bin" is written a minute later.
BOOLEAN DECODER_bAcoChanged(DECODER_OBJECT hDecoder, KRA_OBJECT hChannel, uint16_t un16Aco);
// The audio hold of the subscription notices, sent at once (10 no decoder, else the glue's code).
KRA_RETURN_CODE_ENUM DECODER_eAudioHoldNow(DECODER_OBJECT hDecoder, int32_t n32GainDb);

// The next decoder the board description gives the unit whose capability bits (and its module's)
// cover un32Capabilities (0: every one). The position is the (module, decoder) pair last returned,
// both null at the start; a decoder not created yet comes back with a null decoder, the next call
// going on behind it. TRUE with the module and decoder objects (either null when not created) and
// the name, which stays valid until the unit's next call; FALSE, positions cleared, after the
// last one, for a unit without its link or when the module list cannot be read. Null out
// pointers are allowed.
BOOLEAN SRM_bGetNextDecoder(KRA_OBJECT hSrm, KRA_OBJECT* phModule, KRA_OBJECT* phDecoder,
                            const char** ppacName, uint32_t un32Capabilities);
