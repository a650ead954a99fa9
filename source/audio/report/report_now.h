// Traffic and weather now: per decoder, the application picks one market and is told when the
// module puts that market's report on air, so that it can jump to it and back. The choice is
// kept under the decoder's configuration tag ("REPORT_NOW", the market identifier's text form)
// and handed to the module again at the next start. The application's calls only post requests
// (decoder event 50); every change of the service's state runs on the decoder's task.
#pragma once

#include <cstdint>

#include "audio/audio_api.h"
#include "audio/audio_seams.h"
#include "core/kra_cid.h"
#include "core/kra_types.h"

// What the application is told about the report on air: its channel (-1 none), whether it is on
// air (FALSE: it ended), the chosen market (owned by the service) and the start's argument.
typedef void (*REPORT_NOW_CALLBACK)(DECODER_OBJECT hDecoder, int32_t n32ChannelId, BOOLEAN bOnAir,
                                    CID_OBJECT hMarket, void* pvArgument);

// The decoder's configuration tag of the chosen market.
inline constexpr const char* REPORT_NOW_TAG = "REPORT_NOW";
// The market number of "no market".
inline constexpr uint8_t REPORT_NOW_NO_MARKET = 255;
// Modules older than this protocol version have no such service.
inline constexpr uint32_t REPORT_NOW_MIN_PROTOCOL = 0x30000;
// The single byte of the module's version data that says the module offers the service.
inline constexpr uint8_t REPORT_NOW_VERSION_BYTE = 4;

// Requests of decoder event 50 (word 0 of DECODER_REPORTS_PAYLOAD; word 1 the market number or
// the channel id).
inline constexpr uintptr_t REPORT_NOW_REQUEST_SEND = 0;   // send the market to the module
inline constexpr uintptr_t REPORT_NOW_REQUEST_MARKET = 1; // choose a market (255: none)
inline constexpr uintptr_t REPORT_NOW_REQUEST_PLAY = 2;   // play the report on air on a channel
inline constexpr uintptr_t REPORT_NOW_REQUEST_ABORT = 3;  // leave the report being played

// The REPORT_NOW interface, in slot order.
typedef struct
{
    KRA_RETURN_CODE_ENUM(*eStart)
    (DECODER_OBJECT hDecoder, REPORT_NOW_CALLBACK tnCallback,
     void* pvArgument);                                                              // 0
    void (*vStop)(DECODER_OBJECT hDecoder);                                          // 1
    KRA_RETURN_CODE_ENUM (*eSetMarket)(DECODER_OBJECT hDecoder, CID_OBJECT hMarket); // 2
    CID_OBJECT (*hMarketCID)(DECODER_OBJECT hDecoder);                               // 3
    KRA_RETURN_CODE_ENUM (*ePlay)(DECODER_OBJECT hDecoder, int32_t n32ChannelId);    // 4
    KRA_RETURN_CODE_ENUM (*eAbort)(DECODER_OBJECT hDecoder);                         // 5
    int32_t (*n32PlayingChannel)(DECODER_OBJECT hDecoder);                           // 6
} REPORT_NOW_INTERFACE_STRUCT;

extern const REPORT_NOW_INTERFACE_STRUCT REPORT_NOW;

// Starts the service on the decoder; a market kept in the configuration is sent to the module.
// 0: started. 10: no callback, or the decoder cannot be locked. 6: a handle that is not a decoder.
// 27: started already. 12: the module has no decoder services, a protocol below 0x30000 or no
// service byte. 9: the object cannot be made. 41: its tag, its registration or the first request
// failed.
KRA_RETURN_CODE_ENUM REPORT_NOW_eStart(DECODER_OBJECT hDecoder, REPORT_NOW_CALLBACK tnCallback,
                                       void* pvArgument);
// Stops the service (under the decoder's lock) and frees it with its market identifier.
void REPORT_NOW_vStop(DECODER_OBJECT hDecoder);
// Chooses a market (one of the listed markets; null: none). 0: posted. 10: not a listed market,
// or the post failed. 6: the service is not started on the decoder.
KRA_RETURN_CODE_ENUM REPORT_NOW_eSetMarket(DECODER_OBJECT hDecoder, CID_OBJECT hMarket);
// A duplicate of the chosen market's identifier (the caller destroys it); null for none.
CID_OBJECT REPORT_NOW_hMarketCID(DECODER_OBJECT hDecoder);
// Plays the report on air on the channel. 0: posted. 10: channel -1. 6: not started. 41: the
// post failed.
KRA_RETURN_CODE_ENUM REPORT_NOW_ePlay(DECODER_OBJECT hDecoder, int32_t n32ChannelId);
// Leaves the report being played. 0: posted. 6: not started. 41: the post failed.
KRA_RETURN_CODE_ENUM REPORT_NOW_eAbort(DECODER_OBJECT hDecoder);
// The channel of the report being played; -1 for none or without the service.
int32_t REPORT_NOW_n32PlayingChannel(DECODER_OBJECT hDecoder);

// On the decoder's task: a request of event 50 for the decoder's object (null: none, FALSE).
BOOLEAN REPORT_NOW_bHandleRequest(DECODER_OBJECT hDecoder, KRA_OBJECT hReportNow, const void* pvRequest);
// On the decoder's task: the module reports a report on air (or over) for a market number. FALSE
// without the service, or for a report on air of another market than the chosen one; otherwise
// the application is told.
BOOLEAN REPORT_NOW_bReportIndication(DECODER_OBJECT hDecoder, int32_t n32ChannelId, BOOLEAN bOnAir,
                                     uint8_t un8Market);
// On the decoder's task: the channel the module plays for the service (-1 none); *pbChanged when it
// differs from the stored one, *pbPlaying when it is a channel (either may be null).
void REPORT_NOW_vPlayingChannel(KRA_OBJECT hReportNow, int32_t n32ChannelId, BOOLEAN* pbChanged,
                                BOOLEAN* pbPlaying);
// The decoder's teardown frees its object (it clears its own slot).
void REPORT_NOW_vDestroy(KRA_OBJECT hReportNow);

// The service's slots of the audio seams (teardown, requests, playing channel, indications).
void REPORT_NOW_vFillAudioSeams(AUDIO_SEAMS_STRUCT* psSeams);
