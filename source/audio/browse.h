// Browse objects: a walk through a decoder's channels the way a listener steps with the tuning
// knob, either through all channels in channel-id order or through the channels of one category
// and from category to category, skipping what a filter rejects. The decoder owns one for its own
// browsing; every channel list owns another.
#pragma once

#include <cstdint>

#include "audio/audio_api.h"

typedef KRA_OBJECT BROWSE_OBJECT; // a browse object ("Browse:%u"), a child of its owner

// Modes (BROWSE_eMode).
inline constexpr uint32_t BROWSE_MODE_CATEGORY = 0; // within a category and from category to category
inline constexpr uint32_t BROWSE_MODE_CHANNEL = 1;  // through all channels in channel-id order
inline constexpr uint32_t BROWSE_MODE_NONE = 2;     // not set yet (and an invalid handle)
// Step kinds of BROWSE_bStep.
inline constexpr uint8_t BROWSE_STEP_CATEGORY = 0; // to another category (category mode)
inline constexpr uint8_t BROWSE_STEP_CHANNEL = 1;  // to another channel
// Filter answers.
inline constexpr uint8_t BROWSE_SKIP = 0; // the channel is passed by
inline constexpr uint8_t BROWSE_TAKE = 1; // the channel is taken (any other value ends the walk)
// BROWSE_n16Offset for an invalid handle.
inline constexpr int16_t BROWSE_OFFSET_INVALID = -32768;

BROWSE_OBJECT BROWSE_hCreate(KRA_OBJECT hOwner, DECODER_OBJECT hDecoder);
void BROWSE_vDestroy(BROWSE_OBJECT hBrowse);
uint32_t BROWSE_eMode(BROWSE_OBJECT hBrowse);
// Sets mode, channel and category under the decoder's lock: in channel mode the found channel's
// first category becomes the category; in category mode the offset is the channel's position in
// it (-1 when not in it, accepted). FALSE for an invalid browse, or in channel mode when the
// decoder cannot be locked.
BOOLEAN BROWSE_bSetPosition(BROWSE_OBJECT hBrowse, uint32_t un32Mode, int16_t n16ChannelId,
                            int16_t n16CategoryId);
// Sets the position again from the browse object's own mode, channel and category.
void BROWSE_vRefresh(BROWSE_OBJECT hBrowse);
// The channel and category ids (0x7fff both for an invalid browse); FALSE when both outs are null.
BOOLEAN BROWSE_bPosition(BROWSE_OBJECT hBrowse, int16_t* pn16ChannelId, int16_t* pn16CategoryId);
int16_t BROWSE_n16Offset(BROWSE_OBJECT hBrowse);
BOOLEAN BROWSE_bSetChannelFilter(BROWSE_OBJECT hBrowse, DECODER_BROWSE_FILTER tnFilter, void* pvArgument);
BOOLEAN BROWSE_bSetCategoryFunction(BROWSE_OBJECT hBrowse, DECODER_BROWSE_SORT tnFunction, void* pvArgument);
// One step in the direction (-1, 0, +1) of the kind, from the given channel and category (in and
// out). With bEmptyCategory a category walk stops at a category without channels (channel id
// 0x7fff; FALSE when it is empty). TRUE when a channel was found. Every step stores what it ends
// with; a failed one what it was given (a stop at an empty category: where it stopped).
BOOLEAN BROWSE_bStep(BROWSE_OBJECT hBrowse, int8_t n8Direction, uint8_t un8Kind, int16_t* pn16ChannelId,
                     int16_t* pn16CategoryId, BOOLEAN bEmptyCategory);
// The filter's answer for the channel (0 without a filter, for both ids 0x7fff, and in category
// mode for a channel not in the current category).
uint8_t BROWSE_eCheckChannel(BROWSE_OBJECT hBrowse, int16_t n16ChannelId, int16_t n16CategoryId);
