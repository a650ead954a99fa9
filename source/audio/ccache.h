// The decoder's channel cache: it holds the decoder's channels and the pool of the content
// identifiers of their content descriptions. This form holds the identifier pool and parents the
// channels; the line-up indexes, categories, placeholders and "aco.bin" come with the decoder.
#pragma once

#include <cstdint>

#include "core/kra_cid.h"
#include "core/kra_object.h"
#include "core/kra_types.h"

// A channel cache (the body of its library object).
typedef KRA_OBJECT CCACHE_OBJECT;

// A cache under the decoder (sharing its lock), or, without a decoder, a root with a lock of its
// own (returned unlocked). Null when the object or its identifier pool cannot be made.
CCACHE_OBJECT CCACHE_hCreate(KRA_OBJECT hDecoder, const char* pacName);

// Destroys the identifier pool and the cache; its channels must be gone. Invalid handles are
// ignored.
void CCACHE_vDestroy(CCACHE_OBJECT hCache);

// A library CID of the type from the cache's pool; null for an invalid cache, an unregistered
// type, a null value or no memory.
CID_OBJECT CCACHE_hCreateCid(CCACHE_OBJECT hCache, uint32_t eType, const void* pvRaw);
