// The decoder's side of browsing and of its lists: the browse object it owns, the browse slots of
// its table, and its events for the playback (27-32, 35, 36), the channel lists (37) and browsing
// (46). Only the decoder's files include this.
#pragma once

#include <cstdint>

#include "audio/decoder_internal.h"

// Start step: the decoder's browse object, made when missing; FALSE when it cannot be made.
bool DECODER_bCreateBrowse(KRA_OBJECT hDecoder, DECODER_STRUCT* psDecoder);
// Teardown: the browse object goes.
void DECODER_vDestroyBrowse(DECODER_STRUCT* psDecoder);
// Events 27-32, 35, 36, 37 and 46, on the decoder's task under its lock.
void DECODER_vListEvent(KRA_OBJECT hDecoder, DECODER_STRUCT* psDecoder, uint32_t un32Type, void* pvPayload);

// Table slots 21-26.
KRA_RETURN_CODE_ENUM DECODER_eSetBrowseFilter(DECODER_OBJECT hDecoder, DECODER_BROWSE_FILTER tnFilter,
                                              void* pvArgument);
KRA_RETURN_CODE_ENUM DECODER_eBrowseChannel(DECODER_OBJECT hDecoder, int8_t n8Direction);
KRA_RETURN_CODE_ENUM DECODER_eBrowseToChannel(DECODER_OBJECT hDecoder, int16_t n16ChannelId);
KRA_RETURN_CODE_ENUM DECODER_eSetBrowseSort(DECODER_OBJECT hDecoder, DECODER_BROWSE_SORT tnSort,
                                            void* pvArgument);
KRA_RETURN_CODE_ENUM DECODER_eBrowseCategory(DECODER_OBJECT hDecoder, int8_t n8Direction);
KRA_RETURN_CODE_ENUM DECODER_eBrowseToCategory(DECODER_OBJECT hDecoder, int16_t n16CategoryId);
