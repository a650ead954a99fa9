// Buffered favourites: a short list of channels that the module buffers ahead, with the play point
// it starts them at when one is selected. The channels are those of one category of the decoder's
// cache: a virtual category of its own, stored in the configuration, or the presets' current band
// mirrored. Each change of the category's channels goes to the module again.
#pragma once

#include <cstdint>

#include "audio/audio_api.h"
#include "core/kra_types.h"

// Modes.
inline constexpr uint32_t BUFFERED_FAVORITES_MODE_VIRTUAL = 0;     // a category of its own
inline constexpr uint32_t BUFFERED_FAVORITES_MODE_PRESET_BAND = 1; // the presets' current band

// Play points.
inline constexpr uint8_t BUFFERED_FAVORITES_PLAY_LIVE = 0;
inline constexpr uint8_t BUFFERED_FAVORITES_PLAY_START = 1;
inline constexpr uint8_t BUFFERED_FAVORITES_PLAY_AUTO = 2;

// Operations of the decoder's event 44 (DECODER_FAVORITES_PAYLOAD: operation, value).
inline constexpr uint32_t BUFFERED_FAVORITES_OP_SEND = 0;    // send the category's list
inline constexpr uint32_t BUFFERED_FAVORITES_OP_EMPTY = 1;   // empty the module's list
inline constexpr uint32_t BUFFERED_FAVORITES_OP_ENABLE = 2;  // switch on at the play point in the value
inline constexpr uint32_t BUFFERED_FAVORITES_OP_DISABLE = 3; // switch off
inline constexpr uint32_t BUFFERED_FAVORITES_OP_STORE = 4;   // store the category, then send the list

// Configuration names.
inline constexpr const char* BUFFERED_FAVORITES_TAG = "BUFFERED_FAVORITES";
inline constexpr const char* BUFFERED_FAVORITES_ENABLED_TAG = "Enabled";
inline constexpr const char* BUFFERED_FAVORITES_PLAY_POINT_TAG = "PlayPoint";

// The category's names.
inline constexpr const char* BUFFERED_FAVORITES_LONG_NAME = "Buffered Favorites Service";
inline constexpr const char* BUFFERED_FAVORITES_SHORT_NAME = "Buffered Favorites";

// The table's operations (slots 0-6).
KRA_RETURN_CODE_ENUM BUFFERED_FAVORITES_eStart(DECODER_OBJECT hDecoder, uint32_t un32Mode);
void BUFFERED_FAVORITES_eStop(DECODER_OBJECT hDecoder);
KRA_RETURN_CODE_ENUM BUFFERED_FAVORITES_eEnable(DECODER_OBJECT hDecoder, uint8_t un8PlayPoint);
KRA_RETURN_CODE_ENUM BUFFERED_FAVORITES_eDisable(DECODER_OBJECT hDecoder);
KRA_RETURN_CODE_ENUM BUFFERED_FAVORITES_eEnabled(DECODER_OBJECT hDecoder, BOOLEAN* pbEnabled, uint8_t* pun8PlayPoint);
int16_t BUFFERED_FAVORITES_n16CategoryId(DECODER_OBJECT hDecoder);
int32_t BUFFERED_FAVORITES_n32Print(DECODER_OBJECT hDecoder, OSAL_FILE_OBJECT hFile, uint32_t un32Detail);

// The constant interface table.
extern const BUFFERED_FAVORITES_INTERFACE_STRUCT BUFFERED_FAVORITES;
