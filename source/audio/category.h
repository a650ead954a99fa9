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
#include "core/kra_callback.h"
#include "core/kra_string.h"
#include "core/kra_tag.h"
#include "core/kra_types.h"

// Results beyond the shared codes.
inline constexpr KRA_RETURN_CODE_ENUM CATEGORY_RESULT_BROADCAST = static_cast<KRA_RETURN_CODE_ENUM>(1);

// Name capacities.
inline constexpr size_t CATEGORY_SHORT_NAME_CAPACITY = 8;
inline constexpr size_t CATEGORY_LONG_NAME_CAPACITY = 16;

// A category under the cache: kind 0 with an id in 1..63, kinds 1 and 2 with 256..1279 (other
// kinds or ids fail); one empty name takes the other; a broadcast category may have none;
// un16Reserved reserved slots. Null on any failure (nothing is kept).
CATEGORY_OBJECT CATEGORY_hCreate(CCACHE_OBJECT hCache, uint8_t un8Kind, int16_t n16Id,
                                 const char* pacLongName, const char* pacShortName, uint16_t un16Reserved,
                                 BOOLEAN bUnique, BOOLEAN bReplace);

// Lets every member channel go, frees the list and the names and delivers
// CATEGORY_EVENT_DESTROYED. Invalid handles are ignored.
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
// list becomes empty; a channel not in the line-up is asked of the module first. A re-sort
// refused during the walk runs at its end. 0 (SUCCESS); 3 for an empty category; 10 without
// callback; 6 invalid category; 13 while another iteration runs.
KRA_RETURN_CODE_ENUM CATEGORY_eIterate(CATEGORY_OBJECT hCategory, CATEGORY_ITERATE_CALLBACK tnCallback,
                                       void* pvArgument);

// Removes the current entry of the running iteration. 0 (SUCCESS); 13 outside an iteration; 1
// for a broadcast category; 6 invalid category.
KRA_RETURN_CODE_ENUM CATEGORY_eRemoveCurrent(CATEGORY_OBJECT hCategory);

// Edits at the current entry of the running iteration (user categories; AUDIO_ID_NONE puts in a
// reserved slot), following the uniqueness rule (with replace a present channel moves; nothing
// happens when it is the current entry). 0 (SUCCESS) with CATEGORY_EVENT_CHANNELS; 1 for a
// broadcast category; 13 (NOT_READY) outside an iteration; 19 (ALREADY_PRESENT) for a present
// channel without replace; 41 (ERROR) for an invalid category, a channel id not in the cache or
// no memory.
KRA_RETURN_CODE_ENUM CATEGORY_eInsertAfterCurrent(CATEGORY_OBJECT hCategory, int16_t n16ChannelId);
KRA_RETURN_CODE_ENUM CATEGORY_eInsertBeforeCurrent(CATEGORY_OBJECT hCategory, int16_t n16ChannelId);
KRA_RETURN_CODE_ENUM CATEGORY_eReplaceCurrent(CATEGORY_OBJECT hCategory, int16_t n16ChannelId);

// Membership kept with the channels: the channel is put in (a broadcast category at its place
// in the ACO order, a user one at the end) unless present, the category registers on it for its
// ids, CATEGORY_EVENT_CHANNELS. FALSE for invalid input or a refused registration.
BOOLEAN CATEGORY_bAddChannel(CATEGORY_OBJECT hCategory, KRA_OBJECT hChannel);
// Takes every entry of the channel out and lets it go; CATEGORY_EVENT_CHANNELS unless bQuiet.
void CATEGORY_vRemoveChannel(CATEGORY_OBJECT hCategory, KRA_OBJECT hChannel, BOOLEAN bQuiet);
// A broadcast category sorts its channels again (ascending ACO where both have one and differ,
// else channel id): 0 (SUCCESS) with CATEGORY_EVENT_CHANNELS; 13 (NOT_READY) during an
// iteration, which then sorts at its end; 12 (NOT_SUPPORTED) for a user category; 6 invalid
// category.
KRA_RETURN_CODE_ENUM CATEGORY_eResort(CATEGORY_OBJECT hCategory);
// A user category's channels become the array's (the uniqueness rule applies): 0 (SUCCESS)
// with CATEGORY_EVENT_CHANNELS; 10 bad input; 12 (NOT_SUPPORTED) for a broadcast category; 13
// during an iteration; 41 no memory (the channels put in so far stay).
KRA_RETURN_CODE_ENUM CATEGORY_eSetChannels(CATEGORY_OBJECT hCategory, const KRA_OBJECT* pahChannels,
                                           uint32_t un32Count);
// Sorts a user category by the comparison (stable; as strcmp): 0 (SUCCESS); 1 broadcast; 10
// bad input; 13 during an iteration.
KRA_RETURN_CODE_ENUM CATEGORY_eSort(CATEGORY_OBJECT hCategory, int16_t (*n16Compare)(KRA_OBJECT, KRA_OBJECT));
// New names of a user category (null keeps that one; not both null): 0 (SUCCESS), with
// CATEGORY_EVENT_NAME and CHANNEL_EVENT_CATEGORY to each member when they changed; 1 broadcast
// (unchanged); 10 bad input; 41 no memory.
KRA_RETURN_CODE_ENUM CATEGORY_eSetNames(CATEGORY_OBJECT hCategory, const char* pacLongName,
                                        const char* pacShortName);

// Index helpers: the first entry of the channel id / service id (-1 none); the number of earlier
// entries holding the same channel id as the entry at the index (0 for a reserved slot).
int32_t CATEGORY_n32IndexOfChannelId(CATEGORY_OBJECT hCategory, int16_t n16ChannelId);
int32_t CATEGORY_n32IndexOfServiceId(CATEGORY_OBJECT hCategory, int16_t n16ServiceId);
uint32_t CATEGORY_un32Occurrence(CATEGORY_OBJECT hCategory, uint16_t un16Index);

// Change registrations (with bWithPending the category's initial bits start pending), the
// delivery to one of them, and blocking (saving the suppression) / unblocking (delivering).
BOOLEAN CATEGORY_bRegister(CATEGORY_OBJECT hCategory, uint32_t un32Mask, KRAU_CALLBACK tnCallback,
                           void* pvUserData, BOOLEAN bWithPending);
BOOLEAN CATEGORY_bUnregister(CATEGORY_OBJECT hCategory, KRAU_CALLBACK tnCallback, void* pvUserData);
BOOLEAN CATEGORY_bDeliverTo(CATEGORY_OBJECT hCategory, KRAU_CALLBACK tnCallback, void* pvUserData);
void CATEGORY_vBlockNotifications(CATEGORY_OBJECT hCategory);
void CATEGORY_vUnblockNotifications(CATEGORY_OBJECT hCategory);

// The category art (null for none); the art service the cache hands out, after which the art is
// looked up again (CATEGORY_vUpdateArt, with the art service's calls).
KRA_OBJECT CATEGORY_hArt(CATEGORY_OBJECT hCategory);
void CATEGORY_vSetArtService(CATEGORY_OBJECT hCategory, KRA_OBJECT hArtService);

// Stores a user category under the parent as tag "CATEGORY" (instance: its short name) with
// "LongName", "Type", "Unique", "Replace" and one "Channels"/"ServiceId" per named channel in
// order (surplus children removed), then asks for a save. 0 (SUCCESS); 41 (ERROR) on any failure,
// which keeps what was stored.
KRA_RETURN_CODE_ENUM CATEGORY_eSave(CATEGORY_OBJECT hCategory, TAG_OBJECT hParent);
// Makes a user category from the parent's first "CATEGORY" tag (all five keys needed, kind 1 or
// 2), its channels found or made by service id (ids outside 0..0x7ffe skipped). The new id;
// AUDIO_ID_NONE on any failure (nothing is kept).
int16_t CATEGORY_n16Restore(CCACHE_OBJECT hCache, TAG_OBJECT hParent);

// The interface's calls that name a category by decoder and id (see CATEGORY_INTERFACE_STRUCT).
uint16_t CATEGORY_un16AppValue(DECODER_OBJECT hDecoder, int16_t n16CategoryId);
KRA_RETURN_CODE_ENUM CATEGORY_eSetAppValue(DECODER_OBJECT hDecoder, int16_t n16CategoryId,
                                           uint16_t un16Value);
uint16_t CATEGORY_un16NumChannels(DECODER_OBJECT hDecoder, int16_t n16CategoryId);
KRA_RETURN_CODE_ENUM CATEGORY_eRename(DECODER_OBJECT hDecoder, int16_t n16CategoryId, const char* pacLongName,
                                      const char* pacShortName);
int16_t CATEGORY_n16AddUserCategory(DECODER_OBJECT hDecoder, const char* pacLongName,
                                    const char* pacShortName, uint16_t un16Reserved);
void CATEGORY_vRemoveUserCategory(DECODER_OBJECT hDecoder, int16_t n16CategoryId);
KRA_RETURN_CODE_ENUM CATEGORY_eIterateById(DECODER_OBJECT hDecoder, int16_t n16CategoryId,
                                           CATEGORY_ITERATE_CALLBACK tnCallback, void* pvArgument);
KRA_RETURN_CODE_ENUM CATEGORY_eAppendChannel(DECODER_OBJECT hDecoder, int16_t n16CategoryId,
                                             int16_t n16ChannelId);
KRA_RETURN_CODE_ENUM CATEGORY_eSortById(DECODER_OBJECT hDecoder, int16_t n16CategoryId,
                                        int16_t (*n16Compare)(KRA_OBJECT hFirst, KRA_OBJECT hSecond));
KRA_RETURN_CODE_ENUM CATEGORY_eNotifyOnChange(DECODER_OBJECT hDecoder, AUDIO_CHANGE_CALLBACK tnCallback,
                                              void* pvArgument);
KRA_RETURN_CODE_ENUM CATEGORY_eIterateAll(DECODER_OBJECT hDecoder, AUDIO_ITERATE_FUNCTION tnCallback,
                                          AUDIO_FILTER_FUNCTION tnFilter, void* pvArgument);

// The category interface.
extern const CATEGORY_INTERFACE_STRUCT CATEGORY_INTERFACE;

// Sets the id without any check or notification (the cache's own use for its search key).
void CATEGORY_vSetIdQuiet(CATEGORY_OBJECT hCategory, int16_t n16Id);
