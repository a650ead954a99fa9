// The sports content type's service: its control object "SPORTS:Ctrl", whose lock the league and
// team services share, started and stopped by the type's hooks, and the fill functions that
// library start uses to join the sports services to content descriptions, global metadata, the
// radio's identifier types and the first half of the audio services.
#pragma once

#include "audio/audio_seams.h"
#include "core/kra_cdo.h"
#include "link/gmd.h"
#include "link/module_cid.h"

// Starts the control object, then leagues, then teams. FALSE (nothing left) when one fails.
BOOLEAN SPORTS_bInitialize(void);
// Stops teams, then leagues, then the control object.
void SPORTS_vUninitialize(void);

// The hooks of the SPORTS row (start and stop with content descriptions).
void SPORTS_vFillCdoServices(CDO_SERVICES_STRUCT* psServices);
// League and team records from global metadata: table versions, commits, creations.
void LEAGUE_vFillGmdServices(GMD_SERVICES_STRUCT* psServices);
// The sports identifier type's load (leagues, then teams) and the sport of a league key.
void LEAGUE_vFillContentServices(VQR_CONTENT_SERVICES_STRUCT* psServices);
// The decoder registration of the league walks.
void LEAGUE_vFillAudioSeams(AUDIO_SEAMS_STRUCT* psSeams);
