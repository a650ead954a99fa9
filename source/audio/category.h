// Categories: ordered lists of a decoder's channels with an id, two names and a kind. Broadcast
// categories come from the module's line-up (ids 1..63); user categories (ids 256..1279) are made
// by the application or by services and are edited through an iteration whose callback steps
// through the circular list and may edit at the current entry. Entries may be reserved slots
// without a channel.
#pragma once

#include <cstdint>

#include "audio/audio_api.h"
#include "audio/audio_types.h"
#include "audio/ccache.h"
#include "core/kra_string.h"
#include "core/kra_types.h"

// Results beyond the shared codes.
inline constexpr KRA_RETURN_CODE_ENUM CATEGORY_RESULT_BROADCAST = static_cast<KRA_RETURN_CODE_ENUM>(1);

// Name capacities.
inline constexpr size_t CATEGORY_SHORT_NAME_CAPACITY = 8;
inline constexpr size_t CATEGORY_LONG_NAME_CAPACITY = 16;

// The iteration callback: the category, the index of the current entry, its channel (null for a
// reserved slot) and the argument; answers the signed step to the next entry round the circular
// list, 0 to stop.
typedef int16_t (*CATEGORY_ITERATE_CALLBACK)(CATEGORY_OBJECT hCategory, uint16_t un16Index,
                                             KRA_OBJECT hChannel, void* pvArgument);

// A category under the cache: kind 0 with an id in 1..63, kinds 1 and 2 with 256..1279 (other
// kinds or ids fail); one empty name takes the other; a broadcast category may have none;
// un16Reserved reserved slots. Null on any failure (nothing is kept).
CATEGORY_OBJECT CATEGORY_hCreate(CCACHE_OBJECT hCache, uint8_t un8Kind, int16_t n16Id,
                                 const char* pacLongName, const char* pacShortName, uint16_t un16Reserved,
                                 BOOLEAN bUnique, BOOLEAN bReplace);

// Frees the list and the names and delivers CATEGORY_EVENT_DESTROYED. Invalid handles are ignored.
void CATEGORY_vDestroy(CATEGORY_OBJECT hCategory);

// The id; AUDIO_ID_NONE for an invalid category.
int16_t CATEGORY_n16CategoryId(CATEGORY_OBJECT hCategory);
// The kind; 3 for an invalid category.
uint8_t CATEGORY_un8Kind(CATEGORY_OBJECT hCategory);
// The names; null for an invalid category or none.
STRING_OBJECT CATEGORY_hShortName(CATEGORY_OBJECT hCategory);
STRING_OBJECT CATEGORY_hLongName(CATEGORY_OBJECT hCategory);
// Entries (reserved slots included); 0 for an invalid category.
uint16_t CATEGORY_un16NumEntries(CATEGORY_OBJECT hCategory);
// The change bits since the last call, then cleared; 0 for an invalid category.
uint32_t CATEGORY_un32EventMask(CATEGORY_OBJECT hCategory);
// The channel at an index (null for a reserved slot, an index out of range or an invalid category).
KRA_OBJECT CATEGORY_hChannelAt(CATEGORY_OBJECT hCategory, uint16_t un16Index);

// Appends a channel (null: a reserved slot), following the uniqueness rule: with unique set a
// present channel gives 19 (DUPLICATE) unless replace is set, which moves it to the end. 0
// (SUCCESS) with CATEGORY_EVENT_CHANNELS; 1 for a broadcast category; 6 invalid category; 41 no
// memory.
KRA_RETURN_CODE_ENUM CATEGORY_eAppend(CATEGORY_OBJECT hCategory, KRA_OBJECT hChannel);

// Walks the circular list from its first entry, calling the callback until it answers 0 or the
// list becomes empty. 0 (SUCCESS); 3 for an empty category;
// 10 without callback; 6 invalid category; 13 while another iteration runs.
KRA_RETURN_CODE_ENUM CATEGORY_eIterate(CATEGORY_OBJECT hCategory, CATEGORY_ITERATE_CALLBACK tnCallback,
                                       void* pvArgument);

// Removes the current entry of the running iteration. 0 (SUCCESS); 13 outside an iteration; 1
// for a broadcast category; 6 invalid category.
KRA_RETURN_CODE_ENUM CATEGORY_eRemoveCurrent(CATEGORY_OBJECT hCategory);

// Sets the id without any check or notification (the cache's own use for its search key).
void CATEGORY_vSetIdQuiet(CATEGORY_OBJECT hCategory, int16_t n16Id);
