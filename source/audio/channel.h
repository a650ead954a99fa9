// Channels: one entry of a decoder's line-up, with its ids, attribute and user bits, names and
// descriptions, similar channels, playback classes, ACO ordering value, its own content
// description, its art association and its change notifications. Channels are owned by the
// channel cache, which indexes them by service id and channel id.
#pragma once

#include <cstdint>

#include "audio/audio_api.h"
#include "audio/audio_seams.h"
#include "audio/audio_types.h"
#include "audio/ccache.h"
#include "core/kra_callback.h"
#include "core/kra_cdo.h"
#include "core/kra_object.h"
#include "core/kra_string.h"
#include "core/kra_types.h"

// A channel (the body of its library object "CHANNEL:%d-%d").
typedef KRA_OBJECT CHANNEL_OBJECT;

// Service and channel id for none.
inline constexpr int16_t CHANNEL_ID_NONE = AUDIO_ID_NONE;

// Results of the attribute setters.
inline constexpr uint8_t CHANNEL_ATTRIBUTES_INVALID = 0;   // invalid channel
inline constexpr uint8_t CHANNEL_ATTRIBUTES_UNCHANGED = 1; // nothing to change
inline constexpr uint8_t CHANNEL_ATTRIBUTES_NOTIFIED = 2;  // changed and notified

// Pending bits after a reset: everything the first delivery reports but the service id.
inline constexpr uint32_t CHANNEL_RESET_EVENTS = 0x1effe;
// Defaults (and upper clamps) of the three classes.
inline constexpr uint32_t CHANNEL_PLAYBACK_CLASS_DEFAULT = 7;
inline constexpr uint32_t CHANNEL_CONTENT_KIND_DEFAULT = 6;
inline constexpr uint32_t CHANNEL_THIRD_CLASS_DEFAULT = 5;
// Text capacities.
inline constexpr size_t CHANNEL_SHORT_NAME_CAPACITY = 8;
inline constexpr size_t CHANNEL_LONG_NAME_CAPACITY = 20;
inline constexpr size_t CHANNEL_LONG_DESCRIPTION_CAPACITY = 180;
inline constexpr size_t CHANNEL_SHORT_DESCRIPTION_CAPACITY = 36;

// A channel under the cache (sharing its lock) with its own content description and notification
// list, reset, with attribute "in line-up" when both ids are known. It is not indexed (the
// cache's CCACHE_hAddChannel does that). Null on any failure (nothing is kept).
CHANNEL_OBJECT CHANNEL_hCreate(CCACHE_OBJECT hCache, int16_t n16ServiceId, int16_t n16ChannelId);

// Takes the channel out of the cache's indexes and frees it; a channel still holding
// registrations becomes an orphan of the cache instead (freed once they are gone, see
// CCACHE_vSweepOrphans). Invalid handles are ignored.
void CHANNEL_vDestroy(CHANNEL_OBJECT hChannel);

// Frees the content description, the texts, the similar channels, the notification list and the
// channel, whatever it holds (the cache's own use for orphans and its placeholder).
void CHANNEL_vFree(CHANNEL_OBJECT hChannel);

// Sets both ids without any notification or re-keying (the cache's own use; the in-line-up
// attribute follows: set when both ids are known).
void CHANNEL_vSetIdsQuiet(CHANNEL_OBJECT hChannel, int16_t n16ServiceId, int16_t n16ChannelId);

// Number of registrations held; 0 for an invalid channel.
uint32_t CHANNEL_un32Registrations(CHANNEL_OBJECT hChannel);

// Gives the channel a new channel id through the cache's channel-id index and notifies the
// channel-id bit. FALSE for an invalid channel or when the index refuses it (the old id kept);
// TRUE, without notification, for an unchanged id.
BOOLEAN CHANNEL_bSetChannelId(CHANNEL_OBJECT hChannel, int16_t n16ChannelId);

// Back to the state of a channel the module has not described: out of the channel-id index,
// names empty, attributes restricted/bit5/notice and in-line-up cleared, classes and ACO to their
// defaults, the own description's texts cleared; then pending bits CHANNEL_RESET_EVENTS.
void CHANNEL_vReset(CHANNEL_OBJECT hChannel);

// Texts: null for an invalid channel or a text never set.
STRING_OBJECT CHANNEL_hShortName(CHANNEL_OBJECT hChannel);
STRING_OBJECT CHANNEL_hLongName(CHANNEL_OBJECT hChannel);
STRING_OBJECT CHANNEL_hLongDescription(CHANNEL_OBJECT hChannel);
STRING_OBJECT CHANNEL_hShortDescription(CHANNEL_OBJECT hChannel);

// Set a text (the names notify CHANNEL_EVENT_NAME, the descriptions CHANNEL_EVENT_DESCRIPTION);
// a null text counts as empty. TRUE when the text changed; FALSE when equal, for an invalid
// channel or without memory.
BOOLEAN CHANNEL_bSetShortName(CHANNEL_OBJECT hChannel, const char* pacText);
BOOLEAN CHANNEL_bSetLongName(CHANNEL_OBJECT hChannel, const char* pacText);
BOOLEAN CHANNEL_bSetLongDescription(CHANNEL_OBJECT hChannel, const char* pacText);
BOOLEAN CHANNEL_bSetShortDescription(CHANNEL_OBJECT hChannel, const char* pacText);

// Stores the similar channels (service ids, sorted ascending in a copy) and notifies
// CHANNEL_EVENT_SIMILAR unless they equal the stored ones. A failed allocation leaves none and
// still notifies. FALSE for an invalid channel, a null array with a count, or no change.
BOOLEAN CHANNEL_bSetSimilarChannels(CHANNEL_OBJECT hChannel, uint32_t un32Count,
                                    const uint16_t* paun16ServiceIds);

// Number of similar channels; 0 for an invalid channel.
uint32_t CHANNEL_un32NumSimilarChannels(CHANNEL_OBJECT hChannel);

// Calls the function with each similar channel present in the cache, stopping at the first
// FALSE. 0 (SUCCESS); 10 (INVALID_INPUT) without function; 6 (INVALID_OBJECT) for an invalid
// channel.
typedef BOOLEAN (*CHANNEL_ITERATOR)(CHANNEL_OBJECT hChannel, void* pvArg);
KRA_RETURN_CODE_ENUM CHANNEL_eIterateSimilarChannels(CHANNEL_OBJECT hChannel, CHANNEL_ITERATOR tnFunction,
                                                     void* pvArg);

// The ACO ordering value; CHANNEL_ACO_NONE for none or an invalid channel.
uint16_t CHANNEL_un16ACO(CHANNEL_OBJECT hChannel);

// Stores a different ACO and notifies CHANNEL_EVENT_ACO. FALSE for an invalid channel or no
// change.
BOOLEAN CHANNEL_bSetAco(CHANNEL_OBJECT hChannel, uint16_t un16Aco);

// Playback class (0..7), content kind (0..6) and third class (0..5): setters clamp to the
// default (the top of each range); for an invalid channel the getters give 7, 5 and 5 (the
// content kind's 5 is what callers of an invalid channel have always seen, not its default 6).
void CHANNEL_vSetPlaybackClass(CHANNEL_OBJECT hChannel, uint32_t un32Class);
void CHANNEL_vSetContentKind(CHANNEL_OBJECT hChannel, uint32_t un32Kind);
void CHANNEL_vSetThirdClass(CHANNEL_OBJECT hChannel, uint32_t un32Class);
uint32_t CHANNEL_un32PlaybackClass(CHANNEL_OBJECT hChannel);
uint32_t CHANNEL_un32ContentKind(CHANNEL_OBJECT hChannel);
uint32_t CHANNEL_un32ThirdClass(CHANNEL_OBJECT hChannel);
// Their texts ("Default" for an invalid channel).
const char* CHANNEL_pacPlaybackClassText(CHANNEL_OBJECT hChannel);
const char* CHANNEL_pacContentKindText(CHANNEL_OBJECT hChannel);

// TRUE for content kind 0, 1 or 6 (music or unknown).
BOOLEAN CHANNEL_bIsMusic(CHANNEL_OBJECT hChannel);

// Sets / clears user bits (CHANNEL_USER_*), without notification: CHANNEL_ATTRIBUTES_NOTIFIED
// when they changed, CHANNEL_ATTRIBUTES_UNCHANGED when already so, CHANNEL_ATTRIBUTES_INVALID.
uint8_t CHANNEL_un8SetUserBits(CHANNEL_OBJECT hChannel, uint32_t un32Mask);
uint8_t CHANNEL_un8ClearUserBits(CHANNEL_OBJECT hChannel, uint32_t un32Mask);
// The user bits; 0 for an invalid channel.
uint32_t CHANNEL_un32UserBits(CHANNEL_OBJECT hChannel);

// Attribute bit getters: 0 (SUCCESS) and the bit; 41 (ERROR) for a null output or an invalid
// channel.
KRA_RETURN_CODE_ENUM CHANNEL_eIsLocked(CHANNEL_OBJECT hChannel, BOOLEAN* pbLocked);
KRA_RETURN_CODE_ENUM CHANNEL_eIsSkipped(CHANNEL_OBJECT hChannel, BOOLEAN* pbSkipped);
KRA_RETURN_CODE_ENUM CHANNEL_eIsRestricted(CHANNEL_OBJECT hChannel, BOOLEAN* pbRestricted);
KRA_RETURN_CODE_ENUM CHANNEL_eIsAttributeBit5(CHANNEL_OBJECT hChannel, BOOLEAN* pbSet);

// Blocks all notifications (only when not blocked; the previous suppression is saved) / restores
// the saved suppression and delivers what is pending. Nothing for an invalid channel.
void CHANNEL_vBlockNotifications(CHANNEL_OBJECT hChannel);
void CHANNEL_vUnblockNotifications(CHANNEL_OBJECT hChannel);
// TRUE while blocked.
BOOLEAN CHANNEL_bNotificationsBlocked(CHANNEL_OBJECT hChannel);

// TRUE while registrations are held, the channel is in a user category, or it is locked or
// skipped (a refresh keeps it).
BOOLEAN CHANNEL_bKeep(CHANNEL_OBJECT hChannel);

// TRUE for a valid channel that is not in the line-up.
BOOLEAN CHANNEL_bNotInLineup(CHANNEL_OBJECT hChannel);

// The change bits the application sees when the current channel moves from A to B (either may
// be absent); the content bits compare the descriptions each shows (CHANNEL_hCDO).
uint32_t CHANNEL_un32Compare(CHANNEL_OBJECT hA, CHANNEL_OBJECT hB);

// The change bits accumulated since the last call, then cleared; 0 for an invalid channel.
uint32_t CHANNEL_un32EventMask(CHANNEL_OBJECT hChannel);

// The service id; CHANNEL_ID_NONE for none or an invalid channel.
int16_t CHANNEL_n16ServiceId(CHANNEL_OBJECT hChannel);

// The channel id; CHANNEL_ID_NONE for none or an invalid channel.
int16_t CHANNEL_n16ChannelId(CHANNEL_OBJECT hChannel);

// The channel's own content description, whatever its subscription; null for an invalid channel.
CDO_OBJECT CHANNEL_hOwnCDO(CHANNEL_OBJECT hChannel);

// The content description the channel shows: with a subscription notice pending the cache's
// notice placeholder's, else when subscribed its own, else the unsubscribed placeholder's. Null
// for an invalid channel.
CDO_OBJECT CHANNEL_hCDO(CHANNEL_OBJECT hChannel);

// Whether the channel is subscribed. 0 (SUCCESS): stored. 41 (ERROR): null output or invalid
// channel.
KRA_RETURN_CODE_ENUM CHANNEL_eIsSubscribed(CHANNEL_OBJECT hChannel, BOOLEAN* pbSubscribed);

// Sets / clears attribute bits and notifies the attribute bit. CHANNEL_ATTRIBUTES_UNCHANGED when
// setting and a bit of the mask is already set, or clearing and none is set;
// CHANNEL_ATTRIBUTES_NOTIFIED when changed; CHANNEL_ATTRIBUTES_INVALID for an invalid channel.
uint8_t CHANNEL_un8SetAttributes(CHANNEL_OBJECT hChannel, uint32_t un32Mask);
uint8_t CHANNEL_un8ClearAttributes(CHANNEL_OBJECT hChannel, uint32_t un32Mask);

// Registers / unregisters a change callback for the bits of the mask (through the channel's
// notification list), counting the registrations; a mask of 0 only counts. FALSE for an invalid
// channel or as the list answers.
BOOLEAN CHANNEL_bRegister(CHANNEL_OBJECT hChannel, uint32_t un32Mask, KRAU_CALLBACK tnCallback,
                          void* pvUserData);
BOOLEAN CHANNEL_bUnregister(CHANNEL_OBJECT hChannel, KRAU_CALLBACK tnCallback, void* pvUserData);

// Adds the bits and delivers the pending ones. Nothing for an invalid channel.
void CHANNEL_vNotify(CHANNEL_OBJECT hChannel, uint32_t un32Events);

// The art association (the art service handle the channel cache handed out); null for none.
KRA_OBJECT CHANNEL_hArtAssociation(CHANNEL_OBJECT hChannel);

// Stores a new art association and asks the own content description for its art again. FALSE for
// an invalid channel or an unchanged association.
BOOLEAN CHANNEL_bSetArtAssociation(CHANNEL_OBJECT hChannel, KRA_OBJECT hArtService);

// A library CID from the pool of the channel's cache; null for an invalid channel or as the pool
// answers.
CID_OBJECT CHANNEL_hCreateCid(CHANNEL_OBJECT hChannel, uint32_t eType, const void* pvRaw);

// ---------------------------------------------------------------------------------------------
// Category membership (a channel has at most one broadcast category, its primary one, and any
// number of user categories; the categories keep their entries and this list in step)
// ---------------------------------------------------------------------------------------------

// The module's category of the channel: the broadcast category of the id (listed in the cache)
// takes the channel, which leaves its previous one; AUDIO_ID_NONE takes it out of its primary
// category. FALSE for an invalid channel, an id no listed broadcast category has, or no memory.
BOOLEAN CHANNEL_bSetPrimaryCategory(CHANNEL_OBJECT hChannel, int16_t n16CategoryId);
// The category's own calls when it takes the channel in or lets it go: a user category is added
// as a further one, a broadcast one replaces the primary one (the channel leaves the old). Each
// change notifies CHANNEL_EVENT_CATEGORY. FALSE for invalid input or no memory.
BOOLEAN CHANNEL_bAddCategory(CHANNEL_OBJECT hChannel, KRA_OBJECT hCategory);
void CHANNEL_vRemoveCategory(CHANNEL_OBJECT hChannel, KRA_OBJECT hCategory);
// The primary category; null for none or an invalid channel.
KRA_OBJECT CHANNEL_hPrimaryCategory(CHANNEL_OBJECT hChannel);
// The position of the category of the id among the channel's categories (ascending id): 0
// (SUCCESS); 7 (NOT_AVAILABLE) when it is not one of them; 41 (ERROR) for bad input.
KRA_RETURN_CODE_ENUM CHANNEL_eCategoryOffset(KRA_OBJECT hChannel, int16_t n16CategoryId,
                                             uint16_t* pun16Offset);
// The number of categories: 0 (SUCCESS); 41 (ERROR) for bad input.
KRA_RETURN_CODE_ENUM CHANNEL_eNumCategories(KRA_OBJECT hChannel, int16_t* pn16Count);
// The category n16Offset entries after (negative: before) the primary one (the first when there
// is none), wrapping round the list; null without categories.
CATEGORY_OBJECT CHANNEL_hCategory(KRA_OBJECT hChannel, int16_t n16Offset);

// ---------------------------------------------------------------------------------------------
// Art, presets and the programme guide
// ---------------------------------------------------------------------------------------------

// The channel art and the art service's function with it; null for none.
KRA_OBJECT CHANNEL_hArt(KRA_OBJECT hChannel);
AUDIO_ART_FUNCTION CHANNEL_tnArtFunction(CHANNEL_OBJECT hChannel);
// (CHANNEL_vUpdateArt is declared with the art service's calls.)

// The band, name and slot of the preset entry the presets of the channel's decoder selected for
// it (nothing filled for none): 0 (SUCCESS); 6 (INVALID_OBJECT) for an invalid channel; 41
// (ERROR) when the presets cannot be reached.
KRA_RETURN_CODE_ENUM CHANNEL_ePresetInfo(KRA_OBJECT hChannel, BAND_OBJECT* phBand, STRING_OBJECT* phName,
                                         uint8_t* pun8Slot);

// The guide's channel of this channel with the guide service it belongs to (null: none);
// CHANNEL_EVENT_EPG when it changed. The guide channel is the guide's: it is read only under the
// guide's lock, by the guide's own walk.
void CHANNEL_vSetGuideChannel(CHANNEL_OBJECT hChannel, KRA_OBJECT hGuideService, void* pvGuideChannel);
KRA_OBJECT CHANNEL_hGuideService(CHANNEL_OBJECT hChannel);
void* CHANNEL_pvGuideChannel(CHANNEL_OBJECT hChannel);
// Walks the channel's programme events through the guide (which gets the channel as the handle
// of its walk): 0 (SUCCESS) also when the guide reports it is done; 10 (INVALID_INPUT) without
// function; 3 (NOTHING_THERE) without a guide channel; the guide's 6 without schedule data.
KRA_RETURN_CODE_ENUM CHANNEL_eIterateEpgEvents(KRA_OBJECT hChannel, AUDIO_ITERATE_FUNCTION tnFunction,
                                               void* pvArgument);

// ---------------------------------------------------------------------------------------------
// The decoder's channels as a whole
// ---------------------------------------------------------------------------------------------

// Calls the callback with every channel of the decoder's cache the filter takes (null: all), in
// channel-id order over a snapshot (the callback may add or remove channels). 0 (SUCCESS); 10
// (INVALID_INPUT) without callback; 41 (ERROR) when the cache cannot be walked.
KRA_RETURN_CODE_ENUM CHANNEL_eIterateAll(DECODER_OBJECT hDecoder, AUDIO_ITERATE_FUNCTION tnCallback,
                                         AUDIO_FILTER_FUNCTION tnFilter, void* pvArgument);
// The application's registration for changes of every channel of the decoder (null callback:
// none), then decoder event 33 delivers every channel's pending changes. 0 (SUCCESS); 41 (ERROR)
// when the registration or the post fails.
KRA_RETURN_CODE_ENUM CHANNEL_eNotifyOnChange(DECODER_OBJECT hDecoder, AUDIO_CHANGE_CALLBACK tnCallback,
                                             void* pvArgument);

// A change registration that does not hold the channel (the cache's registrations for every
// channel): with bWithPending it starts with the channel's initial bits pending, with bDeliver
// they are delivered at once. FALSE for an invalid channel or a refused registration.
BOOLEAN CHANNEL_bWatch(CHANNEL_OBJECT hChannel, uint32_t un32Mask, KRAU_CALLBACK tnCallback, void* pvUserData,
                       BOOLEAN bWithPending, BOOLEAN bDeliver);
BOOLEAN CHANNEL_bUnwatch(CHANNEL_OBJECT hChannel, KRAU_CALLBACK tnCallback, void* pvUserData);
// Delivers the channel's pending bits to that one registration; FALSE when it is not there.
BOOLEAN CHANNEL_bDeliverTo(CHANNEL_OBJECT hChannel, KRAU_CALLBACK tnCallback, void* pvUserData);

// The channel interface.
extern const CHANNEL_INTERFACE_STRUCT CHANNEL_INTERFACE;

// Fills the channel's slots of the content descriptions' services.
void CHANNEL_vFillCdoServices(CDO_SERVICES_STRUCT* psServices);
