// The tabular-weather protocol "Weather1": turns the access units of DSI 440 into forecasts and
// ski reports for the service, keeps the last unit of every forecast slot and of the ski report
// in a cache that survives restarts ("cache.bin" in "<data>/weather"), decodes the broadcast
// codes of the weather elements, and applies location-database updates delivered as files to the
// other copy of the reference database (file-delivery client 2, "TabWeather").
//
// Everything runs on "DSM" except the location update, which runs on the client's task and
// touches only the other reference copy.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/kra_types.h"
#include "data/dsm_service.h"
#include "dataservices/include/rfd_client_if.h"
#include "dataservices/include/weather_if.h"
#include "osal/osal.h"
#include "osal/osal_buffer.h"
#include "osal/osal_ll.h"

inline constexpr char WEATHER1_OBJECT_NAME[] = "Weather1";          // the protocol object
inline constexpr char WEATHER1_POOL_NAME[] = "Weather1:BlockPool";  // its block pool
inline constexpr char WEATHER1_CONTROL_NAME[] = "Weather1:RFDCtrl"; // the update's control record
inline constexpr char WEATHER1_DIRECTORY[] = "weather";             // below the data directory
inline constexpr char WEATHER1_CACHE_FILE[] = "cache.bin";          // the cache file
inline constexpr uint32_t WEATHER1_BLOCK_BYTES = 5120;              // one pool block
inline constexpr uint32_t WEATHER1_BLOCKS = 12;                     // blocks of the pool
inline constexpr uint32_t WEATHER1_CACHE_VERSION = 2;               // "cache.bin" format
inline constexpr size_t WEATHER1_CACHE_HEADER_BYTES = 4 + 11 * 16;  // version and slots: 180
inline constexpr size_t WEATHER1_CACHE_PAYLOAD_OFFSET = 184;        // after the header's CRC
inline constexpr uint32_t WEATHER1_MAX_AGE_SECONDS = 1800;          // a cache slot's life
inline constexpr uint32_t WEATHER1_CACHE_MAX_AGE_MINUTES = 30;      // loaded from the file
inline constexpr uint32_t WEATHER1_BUFFER_WITH_FILES = 51200;       // access-unit buffer
inline constexpr uint32_t WEATHER1_BUFFER_WITHOUT_FILES = 40960;    // without file delivery
inline constexpr uint8_t WEATHER1_RFD_CLIENT = 2;                   // "TabWeather"
inline constexpr uint32_t WEATHER1_RECORDS_PER_PART = 50;           // location update part
inline constexpr uint16_t WEATHER1_FILE_BLOCK_BYTES = 2048;         // update file buffer blocks
inline constexpr int32_t WEATHER1_NO_LOCATION = -1;                 // a location id that ran out

// Message types of an access unit.
enum : uint32_t
{
    WEATHER1_MSG_FORECAST = 0, // forecasts of one slot
    WEATHER1_MSG_SKI = 1,      // ski reports
    WEATHER1_MSG_RFD_A = 2,    // file-delivery messages
    WEATHER1_MSG_RFD_B = 3,    // file-delivery messages
};

// ---------------------------------------------------------------------------------------------
// The table's operations
// ---------------------------------------------------------------------------------------------
uint32_t WEATHER1_un32BufferSize(uint8_t bFileUpdates);
// Needs a service and a valid owner. With bFileUpdates registers client 2; with bDropCache deletes
// "cache.bin" instead of loading it. Null when anything cannot be made.
WEATHER1_OBJECT WEATHER1_hCreate(DATA_SERVICE_OBJECT hService, KRA_OBJECT hOwner, uint8_t bFileUpdates,
                                 uint8_t bDropCache, int32_t n32DataVersion);
// Writes "cache.bin" when something was stored since it was read, then frees everything.
void WEATHER1_vDestroy(WEATHER1_OBJECT hProtocol);
// One access unit. TRUE when it was handled; *phAu is null afterwards when the protocol took the
// unit over (file-delivery messages), else the unit stays the caller's.
BOOLEAN WEATHER1_bProcessPayload(WEATHER1_OBJECT hProtocol, OSAL_BUFFER_OBJECT* phAu);
BOOLEAN WEATHER1_bEnableSkiReports(WEATHER1_OBJECT hProtocol);
BOOLEAN WEATHER1_bDisableSkiReports(WEATHER1_OBJECT hProtocol);

// Element decoders: FALSE for a null output or a code outside the table.
BOOLEAN WEATHER1_bDecodeWind(uint32_t un32Code, WEATHER_WIND_STRUCT* psWind);
// The text is a new constant STRING that the caller owns (STRING_vDestroyInternal).
BOOLEAN WEATHER1_bDecodeEvent(uint32_t un32Code, WEATHER_EVENT_STRUCT* psEvent);
BOOLEAN WEATHER1_bDecodeUv(uint32_t un32Code, WEATHER_RANGE_STRUCT* psUv);
BOOLEAN WEATHER1_bDecodeNewSnow(uint32_t un32Code, WEATHER_RANGE_STRUCT* psSnow);
BOOLEAN WEATHER1_bDecodeTrails(uint32_t un32Code, WEATHER_RANGE_STRUCT* psTrails);
// The two bounds are new fixed-point values that the caller owns (OSAL_vFixedDestroy).
BOOLEAN WEATHER1_bDecodePrecipitation(uint32_t un32Code, WEATHER_PRECIPITATION_STRUCT* psPrecipitation);
BOOLEAN WEATHER1_bDecodeHumidity(uint32_t un32Code, WEATHER_RANGE_STRUCT* psHumidity);
BOOLEAN WEATHER1_bDecodePollen(uint32_t un32Code, WEATHER_POLLEN_STRUCT* psPollen);

BOOLEAN WEATHER1_bHasCachedData(WEATHER1_OBJECT hProtocol);
void WEATHER1_vExpireSlots(WEATHER1_OBJECT hProtocol);
// Gives each entry of the list (WEATHER_MSG reports) the forecasts / ski conditions the cache
// holds for its location, with the slot's reception time.
BOOLEAN WEATHER1_bFillForecasts(WEATHER1_OBJECT hProtocol, DATA_SERVICE_OBJECT hService,
                                OSAL_LL_OBJECT hEntries);
BOOLEAN WEATHER1_bFillSkiReports(WEATHER1_OBJECT hProtocol, DATA_SERVICE_OBJECT hService,
                                 OSAL_LL_OBJECT hEntries);

extern const WEATHER_PROTOCOL_INTERFACE_STRUCT WEATHER1;

// ---------------------------------------------------------------------------------------------
// Further operations (the update callback, the readers, and seams for tests)
// ---------------------------------------------------------------------------------------------

// The file-delivery update callback: applies a location file in parts of 50 records.
uint32_t WEATHER1_eUpdateLocations(RFDINT_CLIENT_OBJECT hClient, uint32_t eState, OSAL_FILE_OBJECT hFile,
                                   uint16_t un16FileVersion, uint32_t un32ProgressIndex, void* pvControl);
// Makes the control record that WEATHER1_eUpdateLocations takes (what the protocol registers
// with client 2); freed by the callback's end notice.
void* WEATHER1_pvCreateUpdateControl(DATA_SERVICE_OBJECT hService);

// The table of the service the protocol calls (the real service unless a test installs another;
// null puts the service's back).
void WEATHER1_vSetServiceTable(const TAB_WEATHER_SERVICE_INTERFACE_STRUCT* psTable);

// The cache slots of a protocol object (for tests); null for an invalid object.
const WEATHER1_CACHE_SLOT_STRUCT* WEATHER1_pasSlots(WEATHER1_OBJECT hProtocol);
