// The protocol's own records and readers, shared by its access-unit code, its location update
// and the tests that build units and cache files by hand.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/kra_types.h"
#include "data/dsm_service.h"
#include "dataservices/include/rfd_client_if.h"
#include "dataservices/include/weather_if.h"
#include "osal/osal.h"
#include "osal/osal_buffer.h"
#include "osal/osal_crc.h"

inline constexpr uint32_t WEATHER1_OBJECT_KIND = 0x57314F42; // first word of a live protocol object
inline constexpr size_t WEATHER1_PATH_BYTES = 512;           // the two path texts

// The protocol object ("Weather1", a child of the service's manager).
typedef struct
{
    uint32_t un32Kind;                                       // WEATHER1_OBJECT_KIND while alive
    DATA_SERVICE_OBJECT hService;                            // the service
    OSAL_CRC_OBJECT hCrc;                                    // ISO 3309 CRC-32 (kind 3)
    RFDINT_CLIENT_OBJECT hFileClient;                        // file-delivery client 2, or null
    uint8_t un8State;                                        // unit in hand: state part of its first id
    uint8_t un8Index;                                        // unit in hand: index part of its first id
    uint32_t un32AuCrc;                                      // unit in hand: its CRC value
    uint32_t un32AuLength;                                   // unit in hand: bytes without the CRC
    uint8_t bSkiReports;                                     // 1 while ski reports are processed
    char* pacPersistentPath;                                 // "Weather1:PersistentPath": <data>/weather
    char* pacCacheFilePath;                                  // "Weather1:CacheFilePath": .../cache.bin
    OSAL_BLOCK_POOL_OBJECT hBlockPool;                       // "Weather1:BlockPool", 12 x 5120
    WEATHER1_CACHE_SLOT_STRUCT atSlots[WEATHER_CACHE_SLOTS]; // 0-9 forecasts, 10 ski
    OSAL_BUFFER_OBJECT ahSlotData[WEATHER_CACHE_SLOTS];      // each slot's stored unit
    uint8_t bDirty;                                          // 1: stored since last written or emptied
} WEATHER1_OBJECT_STRUCT;

// Reads bits of a byte array, most significant first.
typedef struct
{
    const uint8_t* pun8Bytes; // the bytes
    size_t tBytes;            // their count
    size_t tBit;              // the next bit
} WEATHER1_BIT_READER;

WEATHER1_OBJECT_STRUCT* WEATHER1_psObject(WEATHER1_OBJECT hProtocol); // null unless a live protocol
const TAB_WEATHER_SERVICE_INTERFACE_STRUCT* WEATHER1_psService(void); // the table the protocol calls

// Consumes 0..32 bits; FALSE (nothing consumed) when they run out.
BOOLEAN WEATHER1_bReadBits(WEATHER1_BIT_READER* psReader, uint32_t un32Bits, uint32_t* pun32Value);
// A location id after the previous one (0xFFFF before the first of a block): code 0 the next
// index of the same state (8 bits, no carry), 1 a 6-bit index, 2 a 7-bit state with index 1,
// 3 state and index. -1 when the bits run out.
int32_t WEATHER1_n32ReadLocationId(WEATHER1_BIT_READER* psReader, int32_t n32Previous);
// One record (zeroed first); FALSE when it runs out of bits. The previous id moves on only for a
// whole record.
BOOLEAN WEATHER1_bParseForecast(WEATHER1_BIT_READER* psReader, int32_t* pn32Previous, int32_t* pn32Id,
                                WEATHER_FORECAST_RECORD_STRUCT* psRecord);
BOOLEAN WEATHER1_bParseSkiReport(WEATHER1_BIT_READER* psReader, int32_t* pn32Previous, int32_t* pn32Id,
                                 WEATHER_SKI_RECORD_STRUCT* psRecord);
// TRUE when the complement of the CRC-32 of the buffer's first bytes is the expected value.
BOOLEAN WEATHER1_bCheckCrc(OSAL_CRC_OBJECT hCrc, OSAL_BUFFER_OBJECT hBuffer, size_t tLength,
                           uint32_t un32Expected);
// Frees a control record that never reached a client (null does nothing).
void WEATHER1_vFreeUpdateControl(void* pvControl);

// The location record of an update file after its id (ski flag, coordinates, area name, ICAO
// code as Baudot texts); FALSE when a field cannot be read. The texts are the caller's.
BOOLEAN WEATHER1_bReadLocationRecord(OSAL_BUFFER_OBJECT hFileBuffer,
                                     WEATHER_LOCATION_RECORD_STRUCT* psRecord);
