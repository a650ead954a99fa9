// The file-delivery receiver's block store: files one received block of a fragment into the
// fragment's "collect" directory and then into its backup, each inside its own storage
// transaction, and says when the fragment has enough new blocks for a decode run.
#pragma once

#include <cstdint>

#include "data/rfd/rfd_decode_state.h"
#include "data/rfd/rfd_message.h"
#include "data/rfd/rfd_platform.h"

// Statuses of the block store (besides the storage and transaction statuses).
inline constexpr RFD_STATUS RFDR_STATUS_BLOCK_TYPE = 20;  // a block type above 3
inline constexpr RFD_STATUS RFDR_STATUS_BLOCK_RANGE = 21; // a source index >= nSrcBlks or a check id
                                                          // above the code type's largest (dropped)

inline constexpr uint32_t RFDR_SOURCE_BLOCK_TYPE = 0;     // block type of a source block
inline constexpr uint32_t RFDR_LAST_CHECK_BLOCK_TYPE = 3; // check blocks are of types 1..3

// The largest check id a code type sends (0 for the parity code; 0 above 2).
uint32_t RFDR_GetMaxCheckId(uint32_t un32CodeType);

// Stores one block of a fragment in state 1 or 2. *pbUpdated tells the caller to wake the
// processor (ready for decode, or the budget is full). 0 also for a duplicate (nothing stored);
// 16 no decode record; 20; 21; a store's status (memory and disk then hold the state before
// the block). *pbErrorExit (may be null) is set when a failed store could not be repaired, so
// the two copies may differ: the receiver must stop and let start-up restore the fragment.
RFD_STATUS RFDR_CollectBlock(const char* pacFragmentDirectory, RFD_FILE_PROCESS_INFO_STRUCT* psInfo,
                             const RFD_BLOCK_MSG_STRUCT* psBlock, BOOLEAN* pbUpdated, BOOLEAN* pbErrorExit);

// The RFD block-store interface.
typedef struct
{
    decltype(&RFDR_CollectBlock) eCollectBlock;   // 0
    decltype(&RFDR_GetMaxCheckId) un32MaxCheckId; // 1
} RFDR_COLLECTOR_INTERFACE_STRUCT;

extern const RFDR_COLLECTOR_INTERFACE_STRUCT RFDR_COLLECTOR;
