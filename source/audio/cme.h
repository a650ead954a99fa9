// The decoder's content monitor: every change of an identifier of a channel's content description
// passes through it, so that clients watching an identifier learn where it starts and ends being
// on air. This form keeps the descriptions' identifier slots (new identifiers from the channel
// cache's pool, modified in place, released when cleared); registrations and the start and end
// matches come with the decoder's monitor.
#pragma once

#include <cstdint>

#include "core/kra_cdo.h"
#include "core/kra_cid.h"
#include "core/kra_object.h"
#include "core/kra_types.h"

// Results of the monitor's operations.
inline constexpr KRA_RETURN_CODE_ENUM CME_RESULT_INVALID_DESCRIPTION = KRA_RETURN_CODE_NOT_READY; // 13

// Brings the identifier in *phSlot to the raw value (a uint32_t* for integer types, a text for
// text types; null for none): no value releases an existing identifier; an empty slot gets a new
// one from the description's channel cache; an existing one is modified when the value differs.
// TRUE when the slot changed. FALSE for an invalid description, a null slot, a type above 12, an
// equal value, or an identifier that could not be made.
BOOLEAN CME_bUpdateCID(KRA_OBJECT hCdo, uint32_t eType, const void* pvRaw, CID_OBJECT* phSlot);

// One identifier of a description gives way to another (either may be null). TRUE when they
// differ; FALSE when they are equal or the description is invalid.
BOOLEAN CME_bReplaceCID(KRA_OBJECT hCdo, CID_OBJECT hOld, CID_OBJECT hNew);

// Releases the identifier in *phSlot and clears the slot.
// 0 (SUCCESS): cleared (also an empty slot). 13: invalid description. 10 (INVALID_INPUT): null
// slot.
KRA_RETURN_CODE_ENUM CME_eClearCID(KRA_OBJECT hCdo, CID_OBJECT* phSlot);

// Fills the content monitor's slots of the content descriptions' services.
void CME_vFillCdoServices(CDO_SERVICES_STRUCT* psServices);
