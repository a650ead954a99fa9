// Channels: one entry of a decoder's line-up, with its ids, attribute bits, its own content
// description, its art association and its change notifications. This form carries what content
// descriptions rely on: ids, the subscribed attribute, the own description, the art association
// and the notification list; names, categories, similar channels, presets and the programme
// schedule come with the decoder.
#pragma once

#include <cstdint>

#include "audio/audio_types.h"
#include "audio/ccache.h"
#include "core/kra_callback.h"
#include "core/kra_cdo.h"
#include "core/kra_object.h"
#include "core/kra_types.h"

// A channel (the body of its library object "CHANNEL:%d-%d").
typedef KRA_OBJECT CHANNEL_OBJECT;

// Service and channel id for none.
inline constexpr int16_t CHANNEL_ID_NONE = AUDIO_ID_NONE;

// Results of the attribute setters.
inline constexpr uint8_t CHANNEL_ATTRIBUTES_INVALID = 0;   // invalid channel
inline constexpr uint8_t CHANNEL_ATTRIBUTES_UNCHANGED = 1; // nothing to change
inline constexpr uint8_t CHANNEL_ATTRIBUTES_NOTIFIED = 2;  // changed and notified

// A channel under the cache (sharing its lock) with its own content description and notification
// list; attribute "in line-up" when the channel id is known. Null on any failure (nothing is kept).
CHANNEL_OBJECT CHANNEL_hCreate(CCACHE_OBJECT hCache, int16_t n16ServiceId, int16_t n16ChannelId);

// Destroys the content description, the notification list and the channel. Invalid handles are
// ignored.
void CHANNEL_vDestroy(CHANNEL_OBJECT hChannel);

// The change bits accumulated since the last call, then cleared; 0 for an invalid channel.
uint32_t CHANNEL_un32EventMask(CHANNEL_OBJECT hChannel);

// The service id; CHANNEL_ID_NONE for none or an invalid channel.
int16_t CHANNEL_n16ServiceId(CHANNEL_OBJECT hChannel);

// The channel id; CHANNEL_ID_NONE for none or an invalid channel.
int16_t CHANNEL_n16ChannelId(CHANNEL_OBJECT hChannel);

// The channel's own content description, whatever its subscription; null for an invalid channel.
CDO_OBJECT CHANNEL_hOwnCDO(CHANNEL_OBJECT hChannel);

// Whether the channel is subscribed. 0 (SUCCESS): stored. 41 (ERROR): null output or invalid
// channel.
KRA_RETURN_CODE_ENUM CHANNEL_eIsSubscribed(CHANNEL_OBJECT hChannel, BOOLEAN* pbSubscribed);

// Sets / clears attribute bits and notifies the attribute bit. CHANNEL_ATTRIBUTES_UNCHANGED when
// setting and a bit of the mask is already set, or clearing and none is set;
// CHANNEL_ATTRIBUTES_NOTIFIED when changed; CHANNEL_ATTRIBUTES_INVALID for an invalid channel.
uint8_t CHANNEL_un8SetAttributes(CHANNEL_OBJECT hChannel, uint32_t un32Mask);
uint8_t CHANNEL_un8ClearAttributes(CHANNEL_OBJECT hChannel, uint32_t un32Mask);

// Registers / unregisters a change callback for the bits of the mask (through the channel's
// notification list). FALSE for an invalid channel or as the list answers.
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
