// Channel lists: the application's window onto a decoder's line-up, a reference channel and up
// to a given number of channels before and after it, kept up to date as the line-up, the
// categories and the channels change, with change bits per entry and one notification list.
// Every operation takes the decoder's lock first and the list's own lock second.
#pragma once

#include <cstddef>
#include <cstdint>

#include "audio/audio_api.h"

extern const CHANNELLIST_INTERFACE_STRUCT CHANNELLIST;

// Modes of CHANNELLIST_hCreate.
inline constexpr uint32_t CHANNELLIST_MODE_CATEGORY = 0; // a category's channels, category to category
inline constexpr uint32_t CHANNELLIST_MODE_CHANNEL = 1;  // all channels in channel-id order
// Codes the interface answers besides 0, 10 and 41: a bad direction or category id.
inline constexpr KRA_RETURN_CODE_ENUM CHANNELLIST_RESULT_BAD_ARGUMENT = static_cast<KRA_RETURN_CODE_ENUM>(2);

CHANNELLIST_OBJECT CHANNELLIST_hCreate(DECODER_OBJECT hDecoder, uint32_t un32Mode, int16_t n16ChannelId,
                                       int16_t n16CategoryId, uint16_t un16Before, uint16_t un16After,
                                       uint32_t un32Mask, AUDIO_CHANGE_CALLBACK tnCallback, void* pvArgument,
                                       CHANNELLIST_CHANNEL_FILTER tnFilter, void* pvFilterArgument);
// A destroy asked from the list's own notification while it is being rebuilt waits until that
// walk has ended.
void CHANNELLIST_vDestroy(CHANNELLIST_OBJECT hList);
BOOLEAN CHANNELLIST_bUpdate(CHANNELLIST_OBJECT hList, uint32_t un32Events);
KRA_RETURN_CODE_ENUM CHANNELLIST_eModifyRegisteredEventMask(CHANNELLIST_OBJECT hList, uint32_t un32Mask,
                                                            uint32_t un32Operation);
KRA_OBJECT CHANNELLIST_hChannel(CHANNELLIST_OBJECT hList, int16_t n16Offset);
int16_t CHANNELLIST_n16ChannelId(CHANNELLIST_OBJECT hList, int16_t n16Offset);
uint32_t CHANNELLIST_un32ChannelEventMask(CHANNELLIST_OBJECT hList, int16_t n16Offset);
CATEGORY_OBJECT CHANNELLIST_hCategory(CHANNELLIST_OBJECT hList, int16_t n16Offset);
int16_t CHANNELLIST_n16CategoryId(CHANNELLIST_OBJECT hList, int16_t n16Offset);
KRA_RETURN_CODE_ENUM CHANNELLIST_eBrowseChannel(CHANNELLIST_OBJECT hList, int16_t n16Channels);
KRA_RETURN_CODE_ENUM CHANNELLIST_eSetFilterAndSort(CHANNELLIST_OBJECT hList,
                                                   CHANNELLIST_CATEGORY_FUNCTION tnCategories,
                                                   void* pvCategoryArgument,
                                                   CHANNELLIST_CHANNEL_FILTER tnFilter,
                                                   void* pvFilterArgument);
KRA_RETURN_CODE_ENUM CHANNELLIST_eBrowseCategory(CHANNELLIST_OBJECT hList, int8_t n8Direction);
KRA_RETURN_CODE_ENUM CHANNELLIST_eBrowseToCategory(CHANNELLIST_OBJECT hList, int16_t n16CategoryId);
size_t CHANNELLIST_tSize(CHANNELLIST_OBJECT hList, uint16_t* pun16Before, uint16_t* pun16After);

// The decoder's handler of event 37 (posted by CHANNELLIST_eModifyRegisteredEventMask): the mask
// of every callback of the list and the registered mask change. FALSE for an invalid list or
// operation.
BOOLEAN CHANNELLIST_bModifyMask(CHANNELLIST_OBJECT hList, uint32_t un32Mask, uint32_t un32Operation);
