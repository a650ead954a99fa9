// The radio glue's content side: what the module says a channel is playing goes into the
// channel's content description (its type, the module's identifiers of the type, the four texts
// and the art id). All of it runs on the decoder's task with the forwarded record read-only.
//
// Roles of the record fields read here (the others are not used):
//   track block: its type by the presence mask, tested sports (0x0c), report (0x10), music (0x23);
//     sports C league key, D1 / D2 first and second team (team id in the low 16 bits), E event
//     state, G event detail; report E market number; music A artist id, B song id, F song tag;
//     the track id is the art id; T1 artist, T2 title, T3 composer, T4 content info.
//   0x0300 / 0x0303: C1 service id, then the track block (0x0303 carries no texts).
#pragma once

#include <cstdint>

#include "audio/audio_api.h"
#include "audio/audio_types.h"
#include "core/kra_object.h"
#include "link/module_cid.h"
#include "link/vqr_ind.h"

inline constexpr uint32_t RADIO_TEAM_ID_MASK = 0xffff; // D1 / D2: the team id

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

// The content services of the module's identifier types that the glue provides: a description's
// identifier pool (its channel's cache's) and the content monitor's update of a music
// description's artist id, song id or song tag.
void RADIO_vFillContentServices(VQR_CONTENT_SERVICES_STRUCT* psServices);
