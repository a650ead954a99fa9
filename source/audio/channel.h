// Channels: one entry of a decoder's line-up, with its ids, attribute and user bits, names and
// descriptions, similar channels, playback classes, ACO ordering value, its own content
// description, its art association and its change notifications. Channels are owned by the
// channel cache, which indexes them by service id and channel id.
#pragma once

#include <cstdint>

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

// TRUE while registrations are held or the channel is locked or skipped (a refresh keeps it).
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

// Fills the channel's slots of the content descriptions' services.
void CHANNEL_vFillCdoServices(CDO_SERVICES_STRUCT* psServices);
