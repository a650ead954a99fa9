// The radio glue's content side: what the module says a channel is playing goes into the
// channel's content description (its type, the module's identifiers of the type, the four texts
// and the art id), and the module's game, flash-event and traffic-and-weather reports go to the
// game alert and the traffic-and-weather "now" service through the audio seams. All of it runs on
// the decoder's task with the forwarded record read-only.
//
// Roles of the record fields read here (the others are not used):
//   track block: its type by the presence mask, tested sports (0x0c), report (0x10), music (0x23);
//     sports C league key, D1 / D2 first and second team (team id in the low 16 bits), E event
//     state, G event detail; report E market number; music A artist id, B song id, F song tag;
//     the track id is the art id; T1 artist, T2 title, T3 composer, T4 content info.
//   0x0300 / 0x0303: C1 service id, then the track block (0x0303 carries no texts).
//   0x0304 game report (status 0, or 41 for a game that is over): C2 channel id, C4 flags (0x01
//     the game is over), C5 the monitor item (11, the game alert's; other items are not games);
//     the track block's D1 / D2 teams as league id << 16 | team id, E the game state.
//   0x0420 traffic and weather on air (status 0): F1 on-air flag (1 on air), F2 channel id, F4
//     market number.
//   0x0421 flash event (status 0): F2 channel id, F3 event id, F4 flags (0x01 a flash event,
//     0x02 the event is over); an event that is over hands the record's fields on as its data.
#pragma once

#include <cstdint>

#include "audio/audio_api.h"
#include "audio/audio_types.h"
#include "core/kra_object.h"
#include "link/module_cid.h"
#include "link/vqr_ind.h"

// 0x0304 field values.
inline constexpr uint16_t RADIO_GAME_REPORT_ITEM = 11;   // C5 of a game report
inline constexpr uint8_t RADIO_GAME_FLAG_OVER = 0x01;    // C4: the game is over
inline constexpr uint8_t RADIO_GAME_STATUS_OVER = 41;    // the status of a game the module drops
inline constexpr uint32_t RADIO_GAME_LEAGUE_SHIFT = 16;  // D1 / D2: league id above the team id
inline constexpr uint32_t RADIO_TEAM_ID_MASK = 0xffff;   // D1 / D2: the team id
inline constexpr uint32_t RADIO_GAME_LEAGUE_MASK = 0xff; // the league id of D1 / D2 >> 16
// 0x0420 / 0x0421 field values.
inline constexpr uint32_t RADIO_REPORT_ON_AIR = 1;      // F1: a report is on air
inline constexpr uint8_t RADIO_EVENT_FLAG_FLASH = 0x01; // F4: a flash event
inline constexpr uint8_t RADIO_EVENT_FLAG_OVER = 0x02;  // F4: the flash event is over

// The content description of the channel from a track block: the type (sports, report, music or
// unknown by the presence mask), the type's identifiers, the texts (with bTexts; an empty text is
// none) and the art id, the art being asked for again when the id changed. A channel without its
// own description is left alone.
void RADIO_vContentUpdate(KRA_OBJECT hChannel, const VQR_TRACK_BLOCK_STRUCT& rTrack, bool bTexts);

// 0x0300 (bTexts TRUE) and 0x0303 (FALSE): the content of a listed channel other than the tuned
// one (n16Tuned; 0x7fff when none is tuned). Unknown service ids and channels not in the cache are
// left alone.
void RADIO_vProgrammeIndication(KRA_OBJECT hCache, int16_t n16Tuned, const VQR_IND_CHANNEL_STRUCT& rFields,
                                bool bTexts);

// 0x0304, 0x0420 and 0x0421 with their status, handed on through the audio seams (nothing when
// the service is absent, the status or the flags do not match).
void RADIO_vGameReportIndication(DECODER_OBJECT hDecoder, uint8_t un8Status,
                                 const VQR_IND_0304_STRUCT& rReport);
void RADIO_vReportIndication(DECODER_OBJECT hDecoder, uint8_t un8Status, const VQR_IND_0420_STRUCT& rReport);
void RADIO_vGameEventIndication(DECODER_OBJECT hDecoder, uint8_t un8Status,
                                const VQR_IND_0421_STRUCT& rReport);

// The content services of the module's identifier types that the glue provides: a description's
// identifier pool (its channel's cache's) and the content monitor's update of a music
// description's artist id, song id or song tag.
void RADIO_vFillContentServices(VQR_CONTENT_SERVICES_STRUCT* psServices);
