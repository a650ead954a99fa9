// The file-delivery receiver's consumer side: how a data service's client takes a finished file
// set. The file is moved from the processor's storage into the client's consumer directory,
// described in a small info file and bracketed by marker files, so that a power cut at any point
// leaves either nothing half-done (the item is discarded at the next cleanup and the processor
// offers the file set again) or a complete item whose hand-over is repeated.
//
// Items of a consumer directory, named by the FileId of fragment 0 as five digits:
//   <id>.tip  empty: transfer in progress, the item is not complete
//   <id>.dat  the file set's content
//   <id>.inf  RFD_CONSUMER_INFO_BYTES: the description of <id>.dat
//   <id>.hip  empty: the service has not yet finished with the file
//   reset.req empty: a reset of the file collection was asked for and not yet carried out
#pragma once

#include <cstddef>
#include <cstdint>

#include "data/rfd/rfd_records.h"

// Statuses of the consumer (besides those of the storage layers).
inline constexpr RFD_STATUS RFD_CONSUMER_NAME_TOO_LONG =
    16; // an info Name fills its field; a path buffer too short
inline constexpr RFD_STATUS RFD_CONSUMER_INFO_INVALID =
    24;                                                    // an info size of 0, or one that is not the file's
inline constexpr RFD_STATUS RFD_CONSUMER_NO_MEMORY = 27;   // a buffer or a path does not fit
inline constexpr RFD_STATUS RFD_CONSUMER_LIST_FAILED = 29; // the consumer directory cannot be listed
inline constexpr RFD_STATUS RFD_CONSUMER_RENAME_FAILED = 34; // the move into the consumer directory failed
inline constexpr RFD_STATUS RFD_CONSUMER_MKDIR_FAILED = 39;  // the consumer directory cannot be created

inline constexpr size_t RFD_CONSUMER_INFO_BYTES = 24;       // stored length of an info record
inline constexpr size_t RFD_CONSUMER_NAME_FIELD = 16;       // bytes of the stored Name
inline constexpr size_t RFD_CONSUMER_ITEM_NAME_CHARS = 9;   // "%05d" + a four-character extension
inline constexpr uint32_t RFD_CONSUMER_CLEANUP_LIMIT = 500; // deletions after which a cleanup ends

inline constexpr char RFD_CONSUMER_TIP[] = ".tip"; // transfer in progress
inline constexpr char RFD_CONSUMER_DAT[] = ".dat"; // the delivered file
inline constexpr char RFD_CONSUMER_INF[] = ".inf"; // its description
inline constexpr char RFD_CONSUMER_HIP[] = ".hip"; // hand-over in progress

// A delivered file's description. Stored little-endian as {u32 size, u32 LifeTime, 16 bytes of
// Name}; in memory the Name always ends with a NUL.
typedef struct
{
    uint32_t un32Size;                        // bytes of <id>.dat; 0 is invalid
    uint32_t un32LifeTime;                    // LifeTime of the file set
    char acName[RFD_CONSUMER_NAME_FIELD + 1]; // Name of the file set, NUL-terminated
} RFD_CONSUMER_FILE_INFO_STRUCT;

// Told the path of <id>.dat, its description and the caller's argument; the result is not used
// by the receiver (the caller keeps its own record of a failure).
typedef BOOLEAN (*RFD_CONSUMER_TRANSFER_CALLBACK)(const char* pacPath,
                                                  const RFD_CONSUMER_FILE_INFO_STRUCT* psInfo, void* pvArg);

// Creates the consumer directory (0700) when missing and cleans it: subdirectories, foreign
// names and incomplete items go; an item whose hand-over did not finish is flagged for
// re-delivery; a reset asked for before a power cut is asked again. 0; 27; 29; 39; 48.
RFD_STATUS RFD_ConsumerCleanupStorage(RFD_CONSUMER_HANDLE hConsumer);
// 0 at once when an unfinished hand-over is flagged; otherwise waits for the file-set-ready
// event: 0, 50 on timeout, 49 or 14. 48 for a null handle.
RFD_STATUS RFD_ConsumerWaitForNewFileEvent(RFD_CONSUMER_HANDLE hConsumer, int32_t n32TimeoutMs);
// Transfers the ready (or the unfinished) file set and calls back without the collect mutex,
// then removes <id>.hip. 0 (also when nothing was ready: no call then) or the failure's status.
RFD_STATUS RFD_ConsumerTransferNewFileExt(RFD_CONSUMER_HANDLE hConsumer,
                                          RFD_CONSUMER_TRANSFER_CALLBACK bCallback, void* pvArg);
// Moves a decompressed file set into the consumer directory, with <id>.hip when bHandOver.
// *pbStarted is TRUE only when a file was moved; the id and the description go to the caller.
// 0; 27; 34; 48; the storage layers' statuses.
RFD_STATUS RFD_ConsumerTransferNewFileBegin(RFD_CONSUMER_HANDLE hConsumer, BOOLEAN* pbStarted,
                                            uint16_t* pun16FileId, RFD_CONSUMER_FILE_INFO_STRUCT* psInfo,
                                            BOOLEAN bHandOver);
// The begin without hand-over marker; with a buffer the path of <id>.dat goes to it. 16 before
// anything moves when the buffer is shorter than that path.
RFD_STATUS RFD_ConsumerTransferNewFile(RFD_CONSUMER_HANDLE hConsumer, BOOLEAN* pbStarted, char* pacPath,
                                       size_t tPathBytes, RFD_CONSUMER_FILE_INFO_STRUCT* psInfo);
// Asks the processor to discard the client's file set and collect anew ("reset.req" when the
// consumer directory exists). 0; 27; 48; the mutex's status.
RFD_STATUS RFD_ConsumerResetFileCollectionRequest(RFD_CONSUMER_HANDLE hConsumer);
// Reads and checks <id>.inf of a consumer directory: 0; 16 a Name without NUL in its field; 24 a
// size of 0 or not that of <id>.dat; the read's status (an info that is not exactly 24 bytes);
// the size query's status; 48.
RFD_STATUS RFD_ConsumerReadItemInfo(const char* pacDirectory, uint16_t un16FileId,
                                    RFD_CONSUMER_FILE_INFO_STRUCT* psInfo);
// Under the collect mutex: the file-set state (0 none, 1 in work, 2 handed over) and a copy of
// the file set (all zero without one). 0; 48; the mutex's status.
RFD_STATUS RFD_GetFileSetInfo(RFD_CONSUMER_HANDLE hConsumer, uint32_t* pun32State,
                              RFD_FSET_INFO_STRUCT* psFset);
RFD_STATUS RFD_GetFileSetInfo(RFD_COLLECTOR_HANDLE hCollector, uint32_t* pun32State,
                              RFD_FSET_INFO_STRUCT* psFset);

// Item names: the id of a 9-character "%05d" + extension name (five decimal digits), or -1.
int32_t RFD_ConsumerItemId(const char* pacName);
// Encodes / decodes the stored info record (decode: 16 for a Name without NUL, 48).
void RFD_ConsumerEncodeInfo(const RFD_CONSUMER_FILE_INFO_STRUCT* psInfo,
                            uint8_t aun8Out[RFD_CONSUMER_INFO_BYTES]);
RFD_STATUS RFD_ConsumerDecodeInfo(const uint8_t* pun8Bytes, size_t tLength,
                                  RFD_CONSUMER_FILE_INFO_STRUCT* psInfo);

// The RFD consumer interface.
typedef struct
{
    decltype(&RFD_ConsumerCleanupStorage) eCleanupStorage;                                // 0
    decltype(&RFD_ConsumerWaitForNewFileEvent) eWaitForNewFileEvent;                      // 1
    decltype(&RFD_ConsumerTransferNewFileExt) eTransferNewFileExt;                        // 2
    decltype(&RFD_ConsumerTransferNewFileBegin) eTransferNewFileBegin;                    // 3
    decltype(&RFD_ConsumerTransferNewFile) eTransferNewFile;                              // 4
    decltype(&RFD_ConsumerResetFileCollectionRequest) eResetFileCollectionRequest;        // 5
    decltype(&RFD_ConsumerReadItemInfo) eReadItemInfo;                                    // 6
    RFD_STATUS (*eGetFileSetInfo)(RFD_CONSUMER_HANDLE, uint32_t*, RFD_FSET_INFO_STRUCT*); // 7
    decltype(&RFD_ConsumerItemId) n32ItemId;                                              // 8
} RFD_CONSUMER_INTERFACE_STRUCT;

extern const RFD_CONSUMER_INTERFACE_STRUCT RFD_CONSUMER;
