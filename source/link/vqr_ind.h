// Indication records: what the module reports unasked on the control connection (opcode
// 0x8000 | code), decoded into a reference-counted record of the control connection's response
// store and handed to the MODULE task as event 57.
//
// Every payload starts with opcode (u16), transaction id (u8) and, except for code 0x0080, a
// status byte; the body follows in the layout of its code (VQR_bIndicationDecode). Numbers are
// big-endian. A "text n" is read up to and including its NUL or n bytes, whichever comes first,
// and kept NUL-terminated in a field of n + 1 bytes.
//
// Life of a record: the control handler takes it from the store (count 1), decodes it, retains it
// for the MODULE and posts it, confirms the indication and releases its own reference. Every
// consumer that is handed the record releases it once (VQR_vIndicationRelease); the release that
// drops the count to 0 calls the record's release function (if any), frees a package block the
// record still holds and returns the record to the store.
#pragma once

#include <cstddef>
#include <cstdint>

#include "link/vqr_framework.h"
#include "osal/osal.h"
#include "osal/osal_buffer.h"

// =============================================================================================
// Codes
// =============================================================================================

inline constexpr uint16_t VQR_IND_MODULE_CONFIG = 0x0020;  // module configuration
inline constexpr uint16_t VQR_IND_POWER_MODE = 0x0021;     // power-off done
inline constexpr uint16_t VQR_IND_TIME = 0x0060;           // module time
inline constexpr uint16_t VQR_IND_STATUS_RECORD = 0x0080;  // status record (no status byte)
inline constexpr uint16_t VQR_IND_STATUS_MONITOR = 0x00A0; // status monitor
inline constexpr uint16_t VQR_IND_00C0 = 0x00C0;           // reception
inline constexpr uint16_t VQR_IND_IDENTITY = 0x00C1;       // module identity
inline constexpr uint16_t VQR_IND_CHANNEL = 0x0200;        // channel
inline constexpr uint16_t VQR_IND_0201 = 0x0201;
inline constexpr uint16_t VQR_IND_CHANNEL_SELECT = 0x0280; // channel (selected)
inline constexpr uint16_t VQR_IND_0281 = 0x0281;
inline constexpr uint16_t VQR_IND_0300 = 0x0300;
inline constexpr uint16_t VQR_IND_0301 = 0x0301;
inline constexpr uint16_t VQR_IND_GLOBAL_METADATA = 0x0302; // read by the global metadata
inline constexpr uint16_t VQR_IND_0303 = 0x0303;
inline constexpr uint16_t VQR_IND_0304 = 0x0304;
inline constexpr uint16_t VQR_IND_0402 = 0x0402;
inline constexpr uint16_t VQR_IND_0403 = 0x0403;
inline constexpr uint16_t VQR_IND_0404 = 0x0404;
inline constexpr uint16_t VQR_IND_0405 = 0x0405;
inline constexpr uint16_t VQR_IND_0420 = 0x0420;
inline constexpr uint16_t VQR_IND_0421 = 0x0421;
inline constexpr uint16_t VQR_IND_DATA_SERVICE = 0x0500; // data-service status
inline constexpr uint16_t VQR_IND_PACKAGE = 0x0ED0;      // package

// =============================================================================================
// Sizes and values
// =============================================================================================

inline constexpr size_t VQR_TEXT_SHORT = 9;             // "text 9"
inline constexpr size_t VQR_TEXT_MEDIUM = 11;           // "text 11"
inline constexpr size_t VQR_TEXT_LONG = 17;             // "text 17"
inline constexpr size_t VQR_TEXT_IDENTITY = 65;         // "text 65" of the identity
inline constexpr size_t VQR_TEXT_TRACK = 37;            // track texts T1 .. T5
inline constexpr size_t VQR_TRACK_TEXTS = 5;            // T1 .. T5
inline constexpr size_t VQR_TEXT_K1 = 36;               // channel block tag 64
inline constexpr size_t VQR_TEXT_K2 = 180;              // channel block tag 65
inline constexpr size_t VQR_CHANNEL_L_MAX = 8;          // channel block tag 66: values kept
inline constexpr uint32_t VQR_CHANNEL_L_COUNT_MAX = 16; // tag 66: counts 1 .. 16 are read
inline constexpr uint32_t VQR_TRACK_D_COUNT_MAX = 2;    // track block tag 11: counts 1 .. 2 are read
inline constexpr size_t VQR_CONFIG_P1_P20 = 20;         // 0x0020: P1 .. P20
inline constexpr size_t VQR_CONFIG_P23_P29 = 7;         // 0x0020: P23 .. P29
inline constexpr size_t VQR_STATUS_R_COUNT = 10;        // 0x0080: R1 .. R10
inline constexpr uint8_t VQR_STATUS_KIND_MAX = 2;       // 0x0080: kinds above are kept as 3
inline constexpr uint8_t VQR_STATUS_KIND_OTHER = 3;
inline constexpr uint8_t VQR_DATE_NONE = 255;           // 0x00C1: a date byte meaning "no date"
inline constexpr uint16_t VQR_YEAR_BASE = 2000;         // years are sent minus this
inline constexpr uint16_t VQR_C7_NONE = 0xFFFF;         // 0x0200 / 0x0280: C7 when missing
inline constexpr size_t VQR_DATA_SERVICE_DMIS_MAX = 96; // 0x0500: ids kept
inline constexpr size_t VQR_PACKAGE_HEADER_BYTES = 4;   // 0x0ED0: opcode, tid, status in the copy
inline constexpr uint8_t VQR_C0_PRESENT = 1;            // 0x00C0: the fields follow
inline constexpr uint16_t VQR_MONITOR_C5_EXTENDED = 11; // 0x0304: C6 follows

// Status-monitor selectors of 0x00A0.
inline constexpr uint8_t VQR_SELECTOR_0 = 0;
inline constexpr uint8_t VQR_SELECTOR_3 = 3;
inline constexpr uint8_t VQR_SELECTOR_11 = 11;
inline constexpr uint8_t VQR_SELECTOR_12 = 12;
inline constexpr uint8_t VQR_SELECTOR_13 = 13;
inline constexpr uint8_t VQR_SELECTOR_17 = 17;
inline constexpr uint8_t VQR_SELECTOR_18 = 18;

// Tags of the track block and their presence bits.
inline constexpr uint16_t VQR_TRACK_TAG_A = 3;   // u32 A
inline constexpr uint16_t VQR_TRACK_TAG_B = 4;   // u32 B
inline constexpr uint16_t VQR_TRACK_TAG_C = 10;  // u8 C
inline constexpr uint16_t VQR_TRACK_TAG_D = 11;  // u32 n, then n (1 or 2) x u32 D
inline constexpr uint16_t VQR_TRACK_TAG_E = 15;  // u8 E
inline constexpr uint16_t VQR_TRACK_TAG_F = 16;  // u32 F
inline constexpr uint16_t VQR_TRACK_TAG_G = 280; // u8 G
inline constexpr uint8_t VQR_TRACK_HAS_A = 0x01;
inline constexpr uint8_t VQR_TRACK_HAS_B = 0x02;
inline constexpr uint8_t VQR_TRACK_HAS_C = 0x04;
inline constexpr uint8_t VQR_TRACK_HAS_D = 0x08;
inline constexpr uint8_t VQR_TRACK_HAS_E = 0x10;
inline constexpr uint8_t VQR_TRACK_HAS_F = 0x20;
inline constexpr uint8_t VQR_TRACK_HAS_G = 0x40;

// Tags of the channel block and their presence bits.
inline constexpr uint16_t VQR_CHANNEL_TAG_K1 = 64; // text 36
inline constexpr uint16_t VQR_CHANNEL_TAG_K2 = 65; // text 180
inline constexpr uint16_t VQR_CHANNEL_TAG_L = 66;  // u32 n, then min(n, 8) x u16 (n 1 .. 16)
inline constexpr uint16_t VQR_CHANNEL_TAG_M = 68;  // u16 M
inline constexpr uint16_t VQR_CHANNEL_TAG_N1 = 69; // u8
inline constexpr uint16_t VQR_CHANNEL_TAG_N2 = 70; // u8
inline constexpr uint16_t VQR_CHANNEL_TAG_N3 = 71; // u8
inline constexpr uint8_t VQR_CHANNEL_HAS_K1 = 0x01;
inline constexpr uint8_t VQR_CHANNEL_HAS_K2 = 0x02;
inline constexpr uint8_t VQR_CHANNEL_HAS_L = 0x04;
inline constexpr uint8_t VQR_CHANNEL_HAS_M = 0x08;
inline constexpr uint8_t VQR_CHANNEL_HAS_N1 = 0x10;
inline constexpr uint8_t VQR_CHANNEL_HAS_N2 = 0x20;
inline constexpr uint8_t VQR_CHANNEL_HAS_N3 = 0x40;

// Indexes of T1 .. T5 in VQR_TRACK_BLOCK_STRUCT::aacText.
inline constexpr size_t VQR_T1 = 0;
inline constexpr size_t VQR_T2 = 1;
inline constexpr size_t VQR_T3 = 2;
inline constexpr size_t VQR_T4 = 3;
inline constexpr size_t VQR_T5 = 4;

// =============================================================================================
// Shared blocks
// =============================================================================================

// Track metadata.
typedef struct
{
    uint32_t un32TrackId;                              // read by the indication itself
    char aacText[VQR_TRACK_TEXTS][VQR_TEXT_TRACK + 1]; // T1 .. T5 in this order
    uint32_t un32A;                                    // tag 3
    uint32_t un32B;                                    // tag 4
    uint8_t un8C;                                      // tag 10
    uint32_t un32D1;                                   // tag 11, first value
    uint32_t un32D2;                                   // tag 11, second value
    uint8_t un8E;                                      // tag 15
    uint32_t un32F;                                    // tag 16
    uint8_t un8G;                                      // tag 280
    uint8_t un8Present;                                // VQR_TRACK_HAS_... bits
} VQR_TRACK_BLOCK_STRUCT;

// Channel metadata.
typedef struct
{
    char acK1[VQR_TEXT_K1 + 1];         // tag 64
    char acK2[VQR_TEXT_K2 + 1];         // tag 65
    uint16_t aun16L[VQR_CHANNEL_L_MAX]; // tag 66: L1 .. L8
    uint8_t un8LCount;                  // tag 66: values kept in aun16L
    uint16_t un16M;                     // tag 68
    uint8_t un8N1;                      // tag 69
    uint8_t un8N2;                      // tag 70
    uint8_t un8N3;                      // tag 71
    uint8_t un8Present;                 // VQR_CHANNEL_HAS_... bits
} VQR_CHANNEL_BLOCK_STRUCT;

// Three names of a channel or category: text 9, text 11, text 17.
typedef struct
{
    char acShort[VQR_TEXT_SHORT + 1];   // text 9
    char acMedium[VQR_TEXT_MEDIUM + 1]; // text 11
    char acLong[VQR_TEXT_LONG + 1];     // text 17
} VQR_NAMES_STRUCT;

// =============================================================================================
// Bodies by code
// =============================================================================================

// 0x0020 module configuration.
typedef struct
{
    uint8_t un8P0;                       // P0
    uint8_t aun8P1[VQR_CONFIG_P1_P20];   // P1 .. P20
    uint32_t un32P21;                    // P21 (capability)
    uint16_t un16P22;                    // P22 (link value)
    uint8_t aun8P23[VQR_CONFIG_P23_P29]; // P23 .. P29
} VQR_IND_MODULE_CONFIG_STRUCT;

// 0x0060 module time.
typedef struct
{
    uint32_t un32UptimeSeconds;      // monotonic uptime when decoded: seconds
    uint16_t un16UptimeMilliseconds; // and milliseconds
    uint8_t un8Minute;               // minute
    uint8_t un8Hour;                 // hour
    uint8_t un8Day;                  // day
    uint8_t un8Month;                // month 1-12
    uint8_t un8Year;                 // year minus 2000
} VQR_IND_TIME_STRUCT;

// 0x0080 status record.
typedef struct
{
    uint8_t un8Kind;                     // 0 .. 2, 3 for any other kind
    uint16_t aun16R[VQR_STATUS_R_COUNT]; // R1 .. R10
} VQR_IND_STATUS_RECORD_STRUCT;

// 0x00A0 status monitor: the fields of each selector.
typedef struct
{
    uint32_t un32Selector; // the selector (also the confirmation's extra byte)
    BOOLEAN bDetailed;     // set for selectors 11, 12, 13, 17
    union
    {
        struct
        {
            uint8_t un8S1; // S1
            uint8_t un8S2; // S2
        } sBasic;          // selectors 0 and 3
        struct
        {
            uint8_t un8S1; // S1
        } s11;             // selector 11
        struct
        {
            uint8_t aun8S1[4];    // S1 .. S4
            uint16_t aun16S5[3];  // S5 .. S7
            uint8_t aun8S8[4];    // S8 .. S11
            uint16_t aun16S12[3]; // S12 .. S14
            int16_t an16S15[2];   // S15, S16
        } s12;                    // selector 12
        struct
        {
            uint8_t un8S1;        // S1
            uint16_t aun16S2[12]; // S2 .. S13
        } s13;                    // selector 13
        struct
        {
            uint32_t aun32S1[5]; // S1 .. S5
        } s17;                   // selector 17
        struct
        {
            uint8_t un8S1;   // S1
            uint16_t un16S2; // S2
            uint16_t un16S3; // S3
        } s18;               // selector 18
    } u;
} VQR_IND_STATUS_MONITOR_STRUCT;

// 0x00C0.
typedef struct
{
    uint8_t un8Present;      // 1 when the fields follow
    uint16_t un16V1;         // V1
    VQR_NAMES_STRUCT sNames; // text 9, text 11, text 17
} VQR_IND_00C0_STRUCT;

// 0x00C1 module identity.
typedef struct
{
    char acEsn[VQR_TEXT_SHORT + 1];     // text 9: the electronic serial number
    uint8_t un8I1;                      // I1
    uint8_t un8I2;                      // I2
    uint32_t un32Date;                  // seconds since 1970 of the day at 00:00; 0: none
    char acLong[VQR_TEXT_IDENTITY + 1]; // text 65
    char acShort[VQR_TEXT_MEDIUM + 1];  // text 11
} VQR_IND_IDENTITY_STRUCT;

// 0x0200, 0x0280, 0x0201, 0x0281, 0x0300, 0x0301, 0x0303: channel-level fields (each code fills
// the fields of its layout; the others stay 0).
typedef struct
{
    uint16_t un16C1;                   // C1
    uint16_t un16C2;                   // C2 (the confirmation's u16 for 0x0281, 0x0300, 0x0301, 0x0303)
    uint8_t un8C3;                     // C3
    uint8_t un8C4;                     // C4
    uint8_t un8C5;                     // C5
    uint8_t un8C6;                     // C6
    uint16_t un16C7;                   // C7 (0x0200, 0x0280; 0xFFFF when missing)
    uint8_t un8B1;                     // B1 (0x0201; the confirmation's extra byte)
    VQR_NAMES_STRUCT sNames1;          // names N1
    VQR_NAMES_STRUCT sNames2;          // names N2
    VQR_CHANNEL_BLOCK_STRUCT sChannel; // channel block
    VQR_TRACK_BLOCK_STRUCT sTrack;     // track block (with the track id and T1 .. T5)
} VQR_IND_CHANNEL_STRUCT;

// 0x0304.
typedef struct
{
    uint16_t un16C1;               // C1
    uint16_t un16C2;               // C2
    uint8_t un8C3;                 // C3
    uint8_t un8C4;                 // C4
    uint16_t un16C5;               // C5
    uint32_t un32C6;               // C6 (only when C5 is 11)
    VQR_TRACK_BLOCK_STRUCT sTrack; // track id and track block
} VQR_IND_0304_STRUCT;

// 0x0402 and 0x0404.
typedef struct
{
    uint32_t un32E1;     // E1 (kept as a word for 0x0402)
    uint8_t un8E2;       // E2
    uint16_t aun16E3[6]; // E3 .. E8 (0x0402), E3 .. E6 (0x0404)
} VQR_IND_0402_STRUCT;

// 0x0403 and 0x0405.
typedef struct
{
    uint8_t un8E1;                     // E1
    uint16_t un16E2;                   // E2
    uint16_t un16E3;                   // E3
    uint16_t un16E4;                   // E4 (0x0405)
    uint8_t un8E4;                     // E4 (0x0403), E5 (0x0405): the byte after the track id
    uint16_t un16E5;                   // E5 (0x0403, the last field)
    VQR_NAMES_STRUCT sNames1;          // first names
    VQR_NAMES_STRUCT sNames2;          // second names
    VQR_CHANNEL_BLOCK_STRUCT sChannel; // channel block
    VQR_TRACK_BLOCK_STRUCT sTrack;     // track id, T1 .. T5 and track block
} VQR_IND_0403_STRUCT;

// 0x0420.
typedef struct
{
    uint32_t un32F1; // F1 (word)
    uint16_t un16F2; // F2
    uint16_t un16F3; // F3
    uint32_t un32F4; // F4 (word)
} VQR_IND_0420_STRUCT;

// 0x0421.
typedef struct
{
    uint16_t un16F1;         // F1
    uint16_t un16F2;         // F2
    uint32_t un32F3;         // F3
    uint8_t un8F4;           // F4
    uint32_t un32F5;         // F5 (word)
    uint32_t un32F6;         // F6 (word)
    uint16_t un16F7;         // F7
    uint32_t un32F8;         // F8
    VQR_NAMES_STRUCT sNames; // text 9, text 11, text 17
} VQR_IND_0421_STRUCT;

// 0x0500 data-service status.
typedef struct
{
    uint16_t un16Dsi;                              // data-service id
    uint32_t un32State;                            // state (word)
    uint8_t un8Count;                              // ids kept in aun16Dmis (at most 96)
    uint16_t aun16Dmis[VQR_DATA_SERVICE_DMIS_MAX]; // data-message ids
} VQR_IND_DATA_SERVICE_STRUCT;

// 0x0ED0 package: a copy of the whole payload. A consumer that keeps the block takes it by
// clearing pvBlock; a block still held when the record returns to the store is freed then.
typedef struct
{
    void* pvBlock;       // "VQR: PkgInd": opcode (2, big-endian), tid, status, the rest; or null
    uint32_t un32Length; // bytes in the block (remaining payload + 4), 0 without a block
} VQR_IND_PACKAGE_STRUCT;

// Room for the bodies that other modules decode into a record (the global metadata).
inline constexpr size_t VQR_IND_RAW_BYTES = 512;

// The body of a record, by code.
typedef union
{
    VQR_IND_MODULE_CONFIG_STRUCT sModuleConfig;   // 0x0020
    VQR_IND_TIME_STRUCT sTime;                    // 0x0060
    VQR_IND_STATUS_RECORD_STRUCT sStatusRecord;   // 0x0080
    VQR_IND_STATUS_MONITOR_STRUCT sStatusMonitor; // 0x00A0
    VQR_IND_00C0_STRUCT s00C0;                    // 0x00C0
    VQR_IND_IDENTITY_STRUCT sIdentity;            // 0x00C1
    VQR_IND_CHANNEL_STRUCT sChannel;              // 0x0200, 0x0201, 0x0280, 0x0281, 0x0300, 0x0301, 0x0303
    VQR_IND_0304_STRUCT s0304;                    // 0x0304
    VQR_IND_0402_STRUCT s0402;                    // 0x0402, 0x0404
    VQR_IND_0403_STRUCT s0403;                    // 0x0403, 0x0405
    VQR_IND_0420_STRUCT s0420;                    // 0x0420
    VQR_IND_0421_STRUCT s0421;                    // 0x0421
    VQR_IND_DATA_SERVICE_STRUCT sDataService;     // 0x0500
    VQR_IND_PACKAGE_STRUCT sPackage;              // 0x0ED0
    alignas(std::max_align_t) uint8_t aun8Raw[VQR_IND_RAW_BYTES]; // 0x0302 (global metadata)
} VQR_INDICATION_BODY_UNION;

// =============================================================================================
// The record
// =============================================================================================

struct VQR_RESPONSE_STORE_STRUCT; // the response store a record belongs to (private)

// Called with the body when the last reference is released (set by the global metadata).
typedef void (*VQR_INDICATION_RELEASE_HANDLER)(VQR_INDICATION_BODY_UNION* puBody);

typedef struct VQR_INDICATION_RECORD_STRUCT
{
    VQR_RESPONSE_STORE_STRUCT* psStore;       // the store (its mutex guards the count)
    uint32_t un32References;                  // reference count
    VQR_INDICATION_RELEASE_HANDLER tnRelease; // release function, or null
    uint16_t un16Code;                        // opcode AND 0x3FFF
    uint8_t un8TransactionId;                 // transaction id
    uint8_t un8Status;                        // status byte (0 for code 0x0080)
    VQR_INDICATION_BODY_UNION uBody;          // the body of the code
} VQR_INDICATION_RECORD_STRUCT;

// The message size of a response store (one record).
inline constexpr uint32_t VQR_INDICATION_RECORD_BYTES =
    static_cast<uint32_t>(sizeof(VQR_INDICATION_RECORD_STRUCT));

// =============================================================================================
// Decoding
// =============================================================================================

// Decodes the body of psRecord's code from the payload, positioned behind the status byte (for
// 0x0080 behind the transaction id). The record's header is filled and its body cleared. A short
// body keeps the fields it could not read at 0; the block readers stop at the first failed read.
// Code 0x0302 is not decoded here (the caller hands it to the global metadata).
// TRUE: decoded (also for a code without a body). FALSE: null arguments.
BOOLEAN VQR_bIndicationDecode(VQR_INDICATION_RECORD_STRUCT* psRecord, OSAL_BUFFER_OBJECT hPayload);

// The shared block readers (wire: u8 count, then up to count tag entries). They clear the block's
// tag fields and presence mask first, and stop at the first failed read.
// TRUE when every entry of the count was read. FALSE for null arguments or a short block.
BOOLEAN VQR_bTrackBlockRead(OSAL_BUFFER_OBJECT hPayload, VQR_TRACK_BLOCK_STRUCT* psBlock);
BOOLEAN VQR_bChannelBlockRead(OSAL_BUFFER_OBJECT hPayload, VQR_CHANNEL_BLOCK_STRUCT* psBlock);

// Seconds since 1970 of a day at 00:00 (year = 2000 + un8Year); 0 when any byte is 255 or the
// day or month is out of range.
uint32_t VQR_un32DateSeconds(uint8_t un8Day, uint8_t un8Month, uint8_t un8Year);

// =============================================================================================
// The response store
// =============================================================================================

// Makes a store of un32Depth records: the queue "VQR:<name>:Response" (fixed-size messages) and
// the mutex "VQR:<name>:Mutex" that guards the records' reference counts.
// Returns the store; null for a null name, a depth of 0, or when something could not be made
// (nothing is left behind).
VQR_RESPONSE_STORE_STRUCT* VQR_psResponseStoreCreate(const char* pacName, uint32_t un32Depth);

// Takes a free record without waiting: header filled (store, count 1, no release function, code,
// transaction id, status 0) and body cleared. Null when none is free, the store is closing, or
// for a null store.
VQR_INDICATION_RECORD_STRUCT* VQR_psIndicationTake(VQR_RESPONSE_STORE_STRUCT* psStore, uint16_t un16Code,
                                                   uint8_t un8TransactionId);

// Closes the store: no record is handed out any more; the queue, the mutex and the store go at
// once when no record is held, else with the release of the last held record (a consumer may
// still hold one after its connection is gone). Null does nothing.
void VQR_vResponseStoreDestroy(VQR_RESPONSE_STORE_STRUCT* psStore);

// Records now held (taken and not yet returned); 0 for a null store.
uint32_t VQR_un32ResponseStoreHeld(VQR_RESPONSE_STORE_STRUCT* psStore);

// =============================================================================================
// References
// =============================================================================================

// Adds a reference, under the store's mutex. Null does nothing.
void VQR_vIndicationRetain(VQR_INDICATION_RECORD_STRUCT* psRecord);

// Drops a reference, under the store's mutex; the last one calls the release function, frees a
// package block still held and returns the record to its store. Null, or a record without
// references, does nothing.
void VQR_vIndicationRelease(VQR_INDICATION_RECORD_STRUCT* psRecord);
