// Channel blends: listener-made virtual channels that the module plays by mixing several music
// channels (the mix's components). Each mix lives in one of the decoder's mix slots; its channel
// (channel and service id AUDIO_MIX_SERVICE_ID_BASE + slot) is a channel of the decoder's cache,
// and its components and override flags are kept under the decoder's "BLEND" tag.
#pragma once

#include <cstdint>

#include "audio/audio_api.h"
#include "audio/audio_events.h"
#include "core/kra_types.h"

// Results beyond the shared codes.
inline constexpr KRA_RETURN_CODE_ENUM BLEND_RESULT_TOO_FEW =
    static_cast<KRA_RETURN_CODE_ENUM>(1); // fewer than 2 usable (or free) components
inline constexpr KRA_RETURN_CODE_ENUM BLEND_RESULT_BLOCKED =
    static_cast<KRA_RETURN_CODE_ENUM>(25); // a component is locked or restricted

// Mix states.
inline constexpr uint8_t BLEND_STATE_UNKNOWN = 0;
inline constexpr uint8_t BLEND_STATE_PLAYABLE = 1;
inline constexpr uint8_t BLEND_STATE_NOT_PLAYABLE = 2;

// The most components a mix holds; extra ids are ignored.
inline constexpr uint32_t BLEND_MAX_COMPONENTS = 20;

// The module's channel-list kind of the mix in slot 0 (slot n is this + n).
inline constexpr uint32_t BLEND_LIST_KIND_BASE = 64;

// Configuration names.
inline constexpr const char* BLEND_TAG = "BLEND";
inline constexpr const char* BLEND_CHANNEL_TAG = "BlendChannel";
inline constexpr const char* BLEND_INDEX_TAG = "Index";
inline constexpr const char* BLEND_ACTIVE_TAG = "Active";
inline constexpr const char* BLEND_OVERRIDES_TAG = "Overrides";
inline constexpr const char* BLEND_COMPONENTS_TAG = "Components";
inline constexpr const char* BLEND_SERVICE_ID_TAG = "ServiceId";

// The table's operations (slots 0-10).
BLEND_OBJECT BLEND_hCreate(DECODER_OBJECT hDecoder, BOOLEAN bFirstOverride, BOOLEAN bSecondOverride);
KRA_RETURN_CODE_ENUM BLEND_eDestroy(BLEND_OBJECT hMix);
BLEND_OBJECT BLEND_hActive(DECODER_OBJECT hDecoder);
int16_t BLEND_n16ChannelId(BLEND_OBJECT hMix);
KRA_RETURN_CODE_ENUM BLEND_eSetComponents(BLEND_OBJECT hMix, const int16_t* pn16ChannelIds,
                                          uint32_t un32Count);
KRA_RETURN_CODE_ENUM BLEND_eIterate(DECODER_OBJECT hDecoder, AUDIO_ITERATE_FUNCTION tnCallback,
                                    void* pvArgument);
uint32_t BLEND_eState(BLEND_OBJECT hMix);
KRA_RETURN_CODE_ENUM BLEND_eIterateComponents(BLEND_OBJECT hMix, AUDIO_ITERATE_FUNCTION tnCallback,
                                              void* pvArgument);
KRA_RETURN_CODE_ENUM BLEND_eSetOverrides(BLEND_OBJECT hMix, BOOLEAN bFirst, BOOLEAN bSecond);
KRA_RETURN_CODE_ENUM BLEND_eOverrides(BLEND_OBJECT hMix, BOOLEAN* pbFirst, BOOLEAN* pbSecond);

// The decoder's mix-list event (48), on its task: the slot's component list goes to the module
// (an empty one with fewer than 2 components, or for a mix no longer in that slot), the state is
// recorded, and a list the module took is stored in the configuration.
void BLEND_vMixListEvent(DECODER_OBJECT hDecoder, const DECODER_MIX_PAYLOAD* psPayload);

// The playability rule over u usable and f free components and the two override flags.
BOOLEAN BLEND_bPlayable(uint32_t un32Usable, uint32_t un32Free, uint8_t un8First, uint8_t un8Second);

// The constant interface table.
extern const BLEND_INTERFACE_STRUCT BLEND;
