// Song tags: the module's identifier of a song that the listener can store. This form reads the
// value of a song-tag identifier; the tag service with its list comes with the decoder.
#pragma once

#include <cstdint>

#include "core/kra_cdo.h"
#include "core/kra_cid.h"
#include "core/kra_types.h"

// Copies the raw value of a CID_SONG_TAG_ID identifier.
// 0 (SUCCESS): copied. 10 (INVALID_INPUT): another type, an invalid CID or a null output.
// 41 (ERROR): the value could not be read.
KRA_RETURN_CODE_ENUM SONG_TAG_eValue(CID_OBJECT hCid, uint32_t* pun32Value);

// Fills the song-tag slot of the content descriptions' services.
void SONG_TAG_vFillCdoServices(CDO_SERVICES_STRUCT* psServices);
