// The decoder's channel cache: it holds the decoder's line-up (every channel indexed by service id
// and by channel id), the placeholder that searches and unsubscribed channels use, the pool of the
// content identifiers of its channels' content descriptions, and keeps the channels' ACO ordering
// values across restarts in "aco.bin" under the library's data directory.
#pragma once

#include <cstddef>
#include <cstdint>

#include "audio/audio_api.h"
#include "audio/audio_events.h"
#include "core/kra_callback.h"
#include "core/kra_cid.h"
#include "core/kra_object.h"
#include "core/kra_types.h"
#include "osal/osal_buffer.h"

// A channel cache (the body of its library object).
typedef KRA_OBJECT CCACHE_OBJECT;

// File name of the ACO store under the data directory.
inline constexpr const char* CCACHE_ACO_FILE_NAME = "aco.bin";
// Most entries an ACO store may hold (the staging pool's one block of 4 bytes each stays within
// the block pool's 65535-byte limit).
inline constexpr uint32_t CCACHE_ACO_MAX_ENTRIES = 16383;
// Bytes of one stored entry: u16 service id, u16 ACO.
inline constexpr size_t CCACHE_ACO_ENTRY_BYTES = 4;

// Modes of the stepwise delivery (decoder event 33).
inline constexpr uint8_t CCACHE_STEP_CATEGORIES = 0; // the next category
inline constexpr uint8_t CCACHE_STEP_CHANNELS = 1;   // the next channel

// The floor modulo of a position round a list of the length (above 0): the result is in
// 0..length-1 also for negative positions, which C++'s % would leave negative.
inline int32_t CCACHE_n32FloorMod(int32_t n32Position, int32_t n32Length)
{
    const int32_t n32Rest = n32Position % n32Length;
    return (n32Rest < 0) ? n32Rest + n32Length : n32Rest;
}

// A cache under the decoder (sharing its lock), or, without a decoder, a root with a lock of its
// own (returned unlocked). Builds both channel indexes and the placeholder, marks the cache ready
// and loads "aco.bin" from the library's data directory when there is one. Null on any failure
// (nothing is kept).
CCACHE_OBJECT CCACHE_hCreate(KRA_OBJECT hDecoder, const char* pacName);

// Destroys every channel (orphans included), the placeholder, the indexes, the identifier pool
// and the cache. Invalid handles are ignored.
void CCACHE_vDestroy(CCACHE_OBJECT hCache);

// The placeholder channel whose content description stands in for unsubscribed channels
// (bNotice FALSE) or for channels with a subscription notice pending (bNotice TRUE); both have
// ids AUDIO_ID_NONE, are never listed, and their descriptions are of the non-program type. Null
// for an invalid cache.
KRA_OBJECT CCACHE_hPlaceholder(CCACHE_OBJECT hCache, BOOLEAN bNotice);

// The decoder of the cache; null for a root cache or an invalid handle.
KRA_OBJECT CCACHE_hDecoder(CCACHE_OBJECT hCache);

// TRUE for a valid cache that may be used (no update run is rebuilding it).
BOOLEAN CCACHE_bReady(CCACHE_OBJECT hCache);

// The channel of the service id (when not AUDIO_ID_NONE), else of the channel id (when not
// AUDIO_ID_NONE); when none is found and bCreate is TRUE, one is added. Null for an invalid or
// not-ready cache, both ids none, or when nothing is found or can be added.
KRA_OBJECT CCACHE_hGetChannel(CCACHE_OBJECT hCache, int16_t n16ServiceId, int16_t n16ChannelId,
                              BOOLEAN bCreate);

// Creates a channel and puts it into the service-id index (service id set) and the channel-id
// index (channel id set; a channel already holding that id loses it); it takes the art service
// and every registration for all channels. A channel in neither index is destroyed again. Null
// on any failure.
KRA_OBJECT CCACHE_hAddChannel(CCACHE_OBJECT hCache, int16_t n16ServiceId, int16_t n16ChannelId);
// The same, and every registration for all channels gets the new channel's pending bits at once.
KRA_OBJECT CCACHE_hAddChannelDelivering(CCACHE_OBJECT hCache, int16_t n16ServiceId, int16_t n16ChannelId);

// The channel id of the service id's channel; AUDIO_ID_NONE when there is none.
int16_t CCACHE_n16ChannelIdOfServiceId(CCACHE_OBJECT hCache, int16_t n16ServiceId);

// Gives the channel a new channel id in the channel-id index: another channel holding it leaves
// the index with its channel id cleared; AUDIO_ID_NONE takes the channel out. FALSE (the previous
// id restored) when the index refuses the change or the cache or channel is invalid.
BOOLEAN CCACHE_bRekeyChannel(CCACHE_OBJECT hCache, KRA_OBJECT hChannel, int16_t n16ChannelId);

// From the channel of *pn16ChannelId, steps |*pn16Offset| modulo the number of channel ids
// forwards (positive) or backwards through the channel-id order, counting only channels in the
// line-up; writes the found channel's id and the entries walked (signed) back. Null (nothing
// written) for an unknown start, an empty index, or a walk that comes back to its start.
KRA_OBJECT CCACHE_hChannelAtOffset(CCACHE_OBJECT hCache, int16_t* pn16ChannelId, int16_t* pn16Offset);

// Number of channels with a channel id; 0 for an invalid cache.
uint32_t CCACHE_un32NumChannels(CCACHE_OBJECT hCache);

// Calls the callback with each channel and the argument, in service-id order when bByServiceId
// is TRUE, else in channel-id order, while it answers TRUE. TRUE when the walk ended by itself.
typedef BOOLEAN (*CCACHE_CHANNEL_ITERATOR)(KRA_OBJECT hChannel, void* pvArg);
BOOLEAN CCACHE_bIterateChannels(CCACHE_OBJECT hCache, BOOLEAN bByServiceId,
                                CCACHE_CHANNEL_ITERATOR tnCallback, void* pvArg);

// A channel going away: out of both indexes. A channel still holding registrations joins the
// orphans instead of being freed (bOrphan TRUE); they go at CCACHE_vSweepOrphans or destruction.
void CCACHE_vForgetChannel(CCACHE_OBJECT hCache, KRA_OBJECT hChannel, BOOLEAN bOrphan);

// Sorts both channel indexes / the category list again by their ids. FALSE for an invalid cache
// or when a list refuses.
BOOLEAN CCACHE_bSortChannels(CCACHE_OBJECT hCache);
BOOLEAN CCACHE_bSortCategories(CCACHE_OBJECT hCache);

// Frees every orphan whose registrations are all gone.
void CCACHE_vSweepOrphans(CCACHE_OBJECT hCache);

// Takes the channel out of the line-up as a full refresh would, on its own: its notifications
// are blocked, it is reset, notified CCACHE_CHANNEL_REMOVED and unblocked (one delivery). Nothing
// while its notifications are blocked already (a batch of the radio is under way). FALSE then, or
// for an invalid channel. What the decoder does next (tuning away) is the decoder's.
BOOLEAN CCACHE_bRemoveFromLineup(CCACHE_OBJECT hCache, KRA_OBJECT hChannel);

// A channel's bit: it left the line-up.
inline constexpr uint32_t CCACHE_CHANNEL_REMOVED = 0x1000;

// Loads "aco.bin" from the directory: each entry's channel is found or created by service id and
// takes the ACO. A damaged file (checksum mismatch) is removed; a missing, short or oversized one
// changes nothing. TRUE when entries were applied.
BOOLEAN CCACHE_bLoadAco(CCACHE_OBJECT hCache, const char* pacDirectory);

// Writes "aco.bin" into the directory: {service id, ACO} of every channel with both ids and an
// ACO, in channel-id order, through "aco.bin.new" made durable and renamed over the old file. No
// entry writes nothing. TRUE when a file was written; a failure keeps the old file.
BOOLEAN CCACHE_bWriteAco(CCACHE_OBJECT hCache, const char* pacDirectory);

// The ISO 3309 CRC-32 (from its initial value, not complemented) over the whole buffer into
// *pun32Crc. FALSE when the computation does not cover the whole buffer or the input is bad.
BOOLEAN CCACHE_bAcoChecksum(OSAL_BUFFER_OBJECT hBuffer, uint32_t* pun32Crc);

// The category of the id; null when absent or for an invalid or not-ready cache.
KRA_OBJECT CCACHE_hCategory(CCACHE_OBJECT hCache, int16_t n16Id);

// Makes a user or service category (kind 1 or 2) with the first free id of 256..1279 and lists
// it. The id; AUDIO_ID_NONE when the range is full, the kind is not a user kind, or on failure.
int16_t CCACHE_n16AddUserCategory(CCACHE_OBJECT hCache, uint8_t un8Kind, const char* pacLongName,
                                  const char* pacShortName, uint16_t un16Reserved, BOOLEAN bUnique,
                                  BOOLEAN bReplace);

// Lists a category made elsewhere (a broadcast one from the line-up); it takes the art service
// and every registration for all categories. FALSE when its id is listed already or the cache is
// invalid.
BOOLEAN CCACHE_bAddCategory(CCACHE_OBJECT hCache, KRA_OBJECT hCategory);

// Takes the category of the id out of the list and destroys it. Nothing when absent.
void CCACHE_vRemoveCategory(CCACHE_OBJECT hCache, int16_t n16Id);

// Listed categories, and among them the user ones (256..1279); 0 for an invalid cache.
uint32_t CCACHE_un32NumCategories(CCACHE_OBJECT hCache);
uint32_t CCACHE_un32NumUserCategories(CCACHE_OBJECT hCache);

// A library CID of the type from the cache's pool; null for an invalid cache, an unregistered
// type, a null value or no memory.
CID_OBJECT CCACHE_hCreateCid(CCACHE_OBJECT hCache, uint32_t eType, const void* pvRaw);
// The cache's pool of content identifiers; null for an invalid cache.
CID_POOL_OBJECT CCACHE_hCidPool(CCACHE_OBJECT hCache);

// ---------------------------------------------------------------------------------------------
// Update runs (decoder event 22)
// ---------------------------------------------------------------------------------------------

// Sends a channel-information request for the service id through the decoder's module; TRUE
// when it was sent. Registered once by library start; without one, update runs send none.
typedef BOOLEAN (*CCACHE_INFO_REQUEST_FUNCTION)(KRA_OBJECT hDecoder, int16_t n16ServiceId);
void CCACHE_vSetInfoRequest(CCACHE_INFO_REQUEST_FUNCTION tnRequest);

// Posts the first decoder event 22 of a run: an update run (bFullRefresh FALSE, from step 3) or
// a full refresh (from step 0). The callback gets 1 when the run completes, 0 when it fails.
// FALSE (nothing posted, no callback) for an invalid cache or when no event can be had.
BOOLEAN CCACHE_bStartRun(CCACHE_OBJECT hCache, BOOLEAN bFullRefresh, CCACHE_RUN_CALLBACK tnDone,
                         uintptr_t tArgument);

// Posts decoder event 22 of kind "write aco.bin" (the ACO timer's). FALSE when it cannot be posted.
BOOLEAN CCACHE_bPostAcoWrite(CCACHE_OBJECT hCache);

// The cache's own notifications: CCACHE_EVENT_UPDATED when an update run finished. FALSE for an
// invalid cache or a refused registration.
BOOLEAN CCACHE_bRegister(CCACHE_OBJECT hCache, uint32_t un32Mask, KRAU_CALLBACK tnCallback, void* pvUserData);
BOOLEAN CCACHE_bUnregister(CCACHE_OBJECT hCache, KRAU_CALLBACK tnCallback, void* pvUserData);

// Sends the channel-information request for the service id (as the update runs do); FALSE when
// nobody can send it or it was not sent.
BOOLEAN CCACHE_bRequestChannelInfo(CCACHE_OBJECT hCache, int16_t n16ServiceId);

// ---------------------------------------------------------------------------------------------
// Registrations for every channel (bChannels TRUE) or every category
// ---------------------------------------------------------------------------------------------

// A registration held on every present and future channel (category) without holding it: with
// bDeliver a channel or category it joins delivers its pending bits to it at once. FALSE for an
// invalid or not-ready cache, a null callback, a pair registered already or no memory.
BOOLEAN CCACHE_bRegisterAll(CCACHE_OBJECT hCache, BOOLEAN bChannels, uint32_t un32Mask, BOOLEAN bDeliver,
                            KRAU_CALLBACK tnCallback, void* pvArgument);
// Takes the pair's registration off every channel (category) and frees it; FALSE when absent.
BOOLEAN CCACHE_bUnregisterAll(CCACHE_OBJECT hCache, BOOLEAN bChannels, KRAU_CALLBACK tnCallback,
                              void* pvArgument);

// The application's registration for every channel (every bit) or category: the previous one goes;
// a callback registers anew, the stepwise delivery starts over and decoder event 33 is posted.
// 0 (SUCCESS); 41 (ERROR) for an invalid cache, a refused registration or a failed post.
KRA_RETURN_CODE_ENUM CCACHE_eNotifyOnChange(CCACHE_OBJECT hCache, BOOLEAN bChannels,
                                            AUDIO_CHANGE_CALLBACK tnCallback, void* pvArgument);
// One step of the stepwise delivery (event 33, CCACHE_STEP_*): the next channel with a channel
// id (in channel-id order) or the next category delivers its pending bits to the application's
// registration. TRUE when one did (the decoder posts event 33 again); FALSE at the end, which
// starts the next delivery from the beginning.
BOOLEAN CCACHE_bStep(CCACHE_OBJECT hCache, uint8_t un8Mode);

// Calls the callback with every channel in channel-id order (bChannels) or every category in
// id order that the filter takes (null: all; it gets the position in the walk), while it answers
// TRUE. The walk goes over a snapshot: items the callback removes are skipped. 0 (SUCCESS); 10
// (INVALID_INPUT) without callback; 41 (ERROR) for an invalid cache or no memory.
KRA_RETURN_CODE_ENUM CCACHE_eIterateSnapshot(CCACHE_OBJECT hCache, BOOLEAN bChannels,
                                             AUDIO_ITERATE_FUNCTION tnCallback,
                                             AUDIO_FILTER_FUNCTION tnFilter, void* pvArgument);

// The art service the channels and categories use (CCACHE_vSetArtService); null for none.
KRA_OBJECT CCACHE_hArtService(CCACHE_OBJECT hCache);

// Every channel loses its guide channel (CHANNEL_EVENT_EPG where it had one).
void CCACHE_vClearSchedules(CCACHE_OBJECT hCache);

// ---------------------------------------------------------------------------------------------
// Browsing categories
// ---------------------------------------------------------------------------------------------

// The radio's table of broadcast categories, in browse order (registered once by library start;
// without one no broadcast category is browsed).
typedef struct
{
    // Entries of the decoder's table.
    uint32_t (*un32Count)(KRA_OBJECT hDecoder);
    // The id and names of the entry at the index; FALSE past the end.
    BOOLEAN(*bEntry)
    (KRA_OBJECT hDecoder, uint32_t un32Index, int16_t* pn16Id, const char** ppacLongName,
     const char** ppacShortName);
} CCACHE_CATEGORY_TABLE_STRUCT;
void CCACHE_vSetCategoryTable(const CCACHE_CATEGORY_TABLE_STRUCT* psTable);

// The category n16Offset places from *pn16CategoryId in browse order: the broadcast categories
// of the radio's table, then the user categories by id, round the ends (length: table entries
// plus user categories). From AUDIO_ID_NONE, a place before the first: offset 0 gives null, a
// positive one counts from the first, a negative one from the last. A broadcast category of the
// table the cache lacks is made from the table and listed. Writes the id found; null (nothing
// written) for an empty order, an unknown start or a failure.
KRA_OBJECT CCACHE_hCategoryAtOffset(CCACHE_OBJECT hCache, int16_t* pn16CategoryId, int16_t n16Offset);
