// The file-delivery receiver's block collector. Intake: the checks a client task runs on an
// over-the-air message before it queues it for its client. The collector step: takes one message
// from the client's queue, parses it, hands file-set metadata to the processor and files blocks.
// The block store: files one received block of a fragment into the fragment's "collect"
// directory and then into its backup, each inside its own storage transaction, and says when
// the fragment has enough new blocks for a decode run.
#pragma once

#include <cstdint>

#include "data/rfd/rfd_decode_state.h"
#include "data/rfd/rfd_message.h"
#include "data/rfd/rfd_platform.h"
#include "data/rfd/rfd_records.h"

// Statuses of the block store (besides the storage and transaction statuses).
inline constexpr RFD_STATUS RFDR_STATUS_BLOCK_TYPE = 20;  // a block type above 3
inline constexpr RFD_STATUS RFDR_STATUS_BLOCK_RANGE = 21; // a source index >= nSrcBlks or a check id
                                                          // above the code type's largest (dropped)

// Statuses of intake (besides the peek's and the queue's 4, 5, 6).
inline constexpr RFD_STATUS RFD_INTAKE_NO_BLOCK_CAROUSEL = 14;     // no block carousel yet, or another one
inline constexpr RFD_STATUS RFD_INTAKE_NOT_METADATA = 26;          // not a file-set metadata message
inline constexpr RFD_STATUS RFD_INTAKE_BAD_VERSION = 70;           // another protocol version
inline constexpr RFD_STATUS RFD_INTAKE_COLLECTION_CLOSED = 72;     // no fragment of the client collects
inline constexpr RFD_STATUS RFD_INTAKE_UNKNOWN_FILE_ID = 73;       // the block's file is not in the file set
inline constexpr RFD_STATUS RFD_INTAKE_DMI_MISMATCH = 74;          // the block came on another DMI
inline constexpr RFD_STATUS RFD_INTAKE_NO_BLOCK_CAROUSEL_EXT = 75; // as 14, from the extended check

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

// ---------------------------------------------------------------------------------------------
// Intake (client task; 48 for a null handle or out parameter)
// ---------------------------------------------------------------------------------------------

// The collector's copy of the client's message parameters (block carousel id -1).
RFD_STATUS RFD_GetMessageConfig(RFD_COLLECTOR_HANDLE hCollector, RFD_MESSAGE_CONFIG_STRUCT* psConfig);
// *pbIsMetadata: version and carousel id are those of the parameters' metadata. The peek status.
RFD_STATUS RFD_IsFileSetMetadataMessage(const RFD_MESSAGE_CONFIG_STRUCT* psConfig, const uint8_t* pun8Message,
                                        size_t tLength, BOOLEAN* pbIsMetadata);
// Parses a metadata message. 0; the parse status; 26 when it is no metadata message.
RFD_STATUS RFD_ParseFileSetMetadataMessage(const RFD_MESSAGE_CONFIG_STRUCT* psConfig,
                                           const uint8_t* pun8Message, size_t tLength,
                                           RFD_FSET_INFO_STRUCT* psFset);
// Fields of a file set. 0.
RFD_STATUS RFD_FSetGetName(const RFD_FSET_INFO_STRUCT* psFset, char acName[RFD_NAME_BYTES]);
RFD_STATUS RFD_FSetGetLifeTime(const RFD_FSET_INFO_STRUCT* psFset, uint32_t* pun32LifeTime);
RFD_STATUS RFD_FSetGetBlkMsgDmi(const RFD_FSET_INFO_STRUCT* psFset, uint16_t* pun16Dmi);
// May the message be queued? 0; the peek status; 70; 72; 14.
RFD_STATUS RFD_ValidateMessage(RFD_COLLECTOR_HANDLE hCollector, const uint8_t* pun8Message, size_t tLength);
// The same with 75 for 14, then optionally the block's file id (73; 14 for a stored fragment
// count above 16) and DMI (74). The latest metadata is copied under the collect mutex (14 when
// it cannot be taken).
RFD_STATUS RFD_ValidateMessageExt(RFD_COLLECTOR_HANDLE hCollector, const uint8_t* pun8Message, size_t tLength,
                                  BOOLEAN bCheckFileId, BOOLEAN bCheckDmi, uint16_t un16Dmi);
// Queues the message for the collector. The queue's status (4, 5, 6, 14, 49).
RFD_STATUS RFD_PutMessage(RFD_COLLECTOR_HANDLE hCollector, const uint8_t* pun8Message, size_t tLength);

// ---------------------------------------------------------------------------------------------
// Collector
// ---------------------------------------------------------------------------------------------

// One pass of the collector loop: wait for a message, parse, hand over or store it. *pbExit when
// the collector must end (shutdown requested, or a fatal failure with *peStatus); *pbIdle when no
// message came. Each out parameter may be null.
void RFDR_CollectorStep(RFD_COLLECTOR_HANDLE hCollector, RFD_STATUS* peStatus, BOOLEAN* pbExit,
                        BOOLEAN* pbIdle);

// The RFD collector interface.
typedef struct
{
    decltype(&RFDR_CollectBlock) eCollectBlock;                              // 0
    decltype(&RFDR_GetMaxCheckId) un32MaxCheckId;                            // 1
    decltype(&RFD_GetMessageConfig) eGetMessageConfig;                       // 2
    decltype(&RFD_IsFileSetMetadataMessage) eIsFileSetMetadataMessage;       // 3
    decltype(&RFD_ParseFileSetMetadataMessage) eParseFileSetMetadataMessage; // 4
    decltype(&RFD_FSetGetName) eFSetGetName;                                 // 5
    decltype(&RFD_FSetGetLifeTime) eFSetGetLifeTime;                         // 6
    decltype(&RFD_FSetGetBlkMsgDmi) eFSetGetBlkMsgDmi;                       // 7
    decltype(&RFD_ValidateMessage) eValidateMessage;                         // 8
    decltype(&RFD_ValidateMessageExt) eValidateMessageExt;                   // 9
    decltype(&RFD_PutMessage) ePutMessage;                                   // 10
    decltype(&RFDR_CollectorStep) vCollectorStep;                            // 11
} RFDR_COLLECTOR_INTERFACE_STRUCT;

extern const RFDR_COLLECTOR_INTERFACE_STRUCT RFDR_COLLECTOR;
