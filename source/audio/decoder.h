// DECODER: one tuner of a radio module with its own task. This build carries no decoder objects
// (nothing creates one); the MODULE still calls these entry points for the decoder entries it
// would hold, and each answers that the handle is not a decoder.
#pragma once

#include <cstdint>

#include "core/kra_types.h"

// Tells the decoder that its module is ready (its initialisation event, posted synchronously).
// TRUE when told; FALSE for a handle that is not a decoder (always, in this build).
BOOLEAN DECODER_bModuleReady(KRA_OBJECT hDecoder, KRA_OBJECT hModule, KRA_OBJECT hModuleContext);
// Posts the decoder its release with a requester code (1 the module, 2 the data-service manager).
// TRUE when posted; FALSE for a handle that is not a decoder (always, in this build).
BOOLEAN DECODER_bPostRelease(KRA_OBJECT hDecoder, uint32_t un32Requester);
// Tells the decoder that its module has removed it (the module asks it to stop). TRUE when posted;
// FALSE for a handle that is not a decoder (always, in this build).
BOOLEAN DECODER_bModuleDetached(KRA_OBJECT hDecoder);
// The decoder's name; null for a handle that is not a decoder (always, in this build).
const char* DECODER_pacName(KRA_OBJECT hDecoder);
