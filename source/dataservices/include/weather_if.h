// The contracts of the tabular-weather service: the records its protocol hands the service
// (forecasts, ski reports, locations of an update file), the service's table (the protocol calls
// its slots 11 to 26) and the WEATHER1 protocol's descriptor and table with its element decoders.
#pragma once

#include <cstdint>

#include "core/kra_callback.h"
#include "core/kra_string.h"
#include "core/kra_types.h"
#include "data/dsm_service.h"
#include "data/sql.h"
#include "dataservices/include/ds_handles.h"
#include "osal/osal.h"
#include "osal/osal_buffer.h"
#include "osal/osal_fixed.h"

typedef KRA_OBJECT WEATHER1_OBJECT; // the protocol object

inline constexpr uint16_t WEATHER_DSI = 440;           // the service's DSI
inline constexpr uint32_t WEATHER_VERSION_WIDTH = 6;   // bits of the reference data version
inline constexpr uint32_t WEATHER_FORECAST_SLOTS = 10; // forecast slots 0-9
inline constexpr uint32_t WEATHER_SKI_SLOT = 10;       // the ski-report slot
inline constexpr uint32_t WEATHER_CACHE_SLOTS = 11;    // every cache slot

// One cache slot; also its on-file form in "cache.bin" (16 bytes, written field by field).
typedef struct
{
    uint32_t un32Time;   // reception time (UTC seconds); 0 = free
    uint8_t un8State;    // state part of the unit's first location id
    uint8_t un8Index;    // index part of it
    uint16_t un16Zero;   // 0
    uint32_t un32Crc;    // the unit's CRC value
    uint32_t un32Length; // the unit's length without its CRC
} WEATHER1_CACHE_SLOT_STRUCT;

inline constexpr size_t WEATHER1_CACHE_SLOT_BYTES = 16; // on-file size of a slot

// Flag bits of WEATHER_FORECAST_RECORD_STRUCT.
inline constexpr uint16_t WEATHER_FORECAST_CURRENT = 0x1;        // current temperature
inline constexpr uint16_t WEATHER_FORECAST_HIGH = 0x2;           // high temperature
inline constexpr uint16_t WEATHER_FORECAST_LOW = 0x4;            // low temperature
inline constexpr uint16_t WEATHER_FORECAST_CHANCE = 0x8;         // precipitation chance
inline constexpr uint16_t WEATHER_FORECAST_PRECIPITATION = 0x10; // precipitation code
inline constexpr uint16_t WEATHER_FORECAST_WIND = 0x60;          // wind (both bits together)
inline constexpr uint16_t WEATHER_FORECAST_HUMIDITY = 0x80;      // humidity
inline constexpr uint16_t WEATHER_FORECAST_CLOUD = 0x100;        // cloud cover
inline constexpr uint16_t WEATHER_FORECAST_UV = 0x200;           // UV
inline constexpr uint16_t WEATHER_FORECAST_AIR = 0x400;          // air quality
inline constexpr uint16_t WEATHER_FORECAST_POLLEN = 0x800;       // pollen

// One forecast of a location as broadcast (copied whole into a FORECAST).
typedef struct
{
    uint8_t un8EventCode;               // weather event
    int16_t n16Current;                 // current temperature
    int16_t n16High;                    // high temperature
    int16_t n16Low;                     // low temperature
    uint8_t un8Chance;                  // precipitation chance in percent
    uint8_t un8Precipitation;           // precipitation code (7 bits)
    uint8_t un8Wind;                    // wind code
    uint8_t un8Humidity;                // humidity code
    uint32_t un32Cloud;                 // cloud-cover code
    uint8_t un8Uv;                      // UV code
    uint32_t un32AirQuality;            // air-quality code
    uint8_t un8Pollen;                  // pollen code
    uint16_t un16Flags;                 // WEATHER_FORECAST_* bits of the fields present
    WEATHER1_CACHE_SLOT_STRUCT* psSlot; // the cache slot it came from, or null
} WEATHER_FORECAST_RECORD_STRUCT;

// Flag bits of WEATHER_SKI_RECORD_STRUCT.
inline constexpr uint16_t WEATHER_SKI_EVENT = 0x1;       // event code
inline constexpr uint16_t WEATHER_SKI_TEMPERATURE = 0x2; // temperature
inline constexpr uint16_t WEATHER_SKI_WIND = 0x4;        // wind condition
inline constexpr uint16_t WEATHER_SKI_SNOW = 0x8;        // snow conditions
inline constexpr uint16_t WEATHER_SKI_MIN_BASE = 0x10;   // minimum base depth
inline constexpr uint16_t WEATHER_SKI_MAX_BASE = 0x20;   // maximum base depth
inline constexpr uint16_t WEATHER_SKI_NEW_SNOW = 0x40;   // new snow
inline constexpr uint16_t WEATHER_SKI_LIFTS = 0x80;      // lifts
inline constexpr uint16_t WEATHER_SKI_TRAILS = 0x100;    // trails

// The ski report of a resort as broadcast (copied whole into SKI_CONDITIONS). Tri-state fields:
// 0 no, 1 yes, 2 unknown.
typedef struct
{
    uint32_t eOperational;              // resort open
    uint8_t un8EventCode;               // weather event
    int16_t n16Temperature;             // temperature
    uint32_t un32Wind;                  // wind condition
    uint32_t un32Snow;                  // snow-conditions code
    uint8_t un8MinBase;                 // minimum base depth
    uint8_t un8MaxBase;                 // maximum base depth
    uint8_t un8NewSnow;                 // new-snow code
    uint8_t un8Lifts;                   // number of lifts
    uint8_t un8Trails;                  // trails code
    uint32_t eSnowMade;                 // snow made in the past 24 hours
    uint32_t eGroomed;                  // groomed in the past 24 hours
    uint32_t eNightSkiing;              // night skiing
    uint32_t eSnowboarding;             // snowboarding
    uint16_t un16Flags;                 // WEATHER_SKI_* bits of the fields present
    WEATHER1_CACHE_SLOT_STRUCT* psSlot; // the cache slot it came from, or null
} WEATHER_SKI_RECORD_STRUCT;

// A location row, read from the database or from an update file.
typedef struct
{
    uint32_t un32Id;         // location id: state << 8 | index
    uint8_t un8Version;      // version of the file that wrote it
    OSAL_FIXED_OBJECT hLat;  // latitude
    OSAL_FIXED_OBJECT hLon;  // longitude
    STRING_OBJECT hAreaName; // area name
    STRING_OBJECT hIcao;     // ICAO code
    uint8_t bSki;            // 1 a ski resort, 0 a weather location
} WEATHER_LOCATION_RECORD_STRUCT;

// Outputs of the element decoders.
typedef struct
{
    uint16_t un16Direction; // degrees
    uint8_t un8Speed;       // speed
} WEATHER_WIND_STRUCT;

typedef struct
{
    uint32_t eCode;      // event code
    STRING_OBJECT hText; // a constant text
    uint8_t un8Icon;     // icon code
} WEATHER_EVENT_STRUCT;

typedef struct
{
    uint8_t un8Low;  // lower end
    uint8_t un8High; // upper end
    uint32_t eRisk;  // risk (UV only; else 0)
} WEATHER_RANGE_STRUCT;

typedef struct
{
    uint32_t eType;          // precipitation type (code bits 5-6)
    OSAL_FIXED_OBJECT hLow;  // lower end of the amount
    OSAL_FIXED_OBJECT hHigh; // upper end of the amount
} WEATHER_PRECIPITATION_STRUCT;

typedef struct
{
    uint32_t eLevel;  // pollen level
    uint8_t un8Count; // pollen count (the code itself)
} WEATHER_POLLEN_STRUCT;

// The service's table.
typedef struct
{
    BOOLEAN (*bReady)(DATA_SERVICE_OBJECT hService); // 0: ready handler
    decltype(&DATA_bTrue) bStopped;                  // 1: stopped handler
    BOOLEAN (*bError)(DATA_SERVICE_OBJECT hService); // 2: error handler
    DATA_SERVICE_OBJECT(*hStart)
    (const char* pacDeviceName, uint32_t un32EventMask, KRAU_CALLBACK tnCallback, void* pvUser,
     const DATA_SERVICE_OPTIONS_STRUCT* psOptions);                           // 3: start
    decltype(&DATA_bRemoveService) bRemoveService;                            // 4: stops the service
    decltype(&DATA_eServiceState) eServiceState;                              // 5: state
    decltype(&DATA_eServiceErrorCode) eServiceErrorCode;                      // 6: error code
    KRA_RETURN_CODE_ENUM (*eEnableSkiReports)(DATA_SERVICE_OBJECT hService);  // 7
    KRA_RETURN_CODE_ENUM (*eDisableSkiReports)(DATA_SERVICE_OBJECT hService); // 8
    // 9: (handle, ski flag, area-name prefix or null, state abbreviation or null, function, argument).
    KRA_RETURN_CODE_ENUM(*eIterateLocations)
    (DATA_SERVICE_OBJECT hService, uint8_t bSki, STRING_OBJECT hPrefix, const char* pacState,
     BOOLEAN (*bFunction)(LOCATION_OBJECT hLocation, void* pvArgument), void* pvArgument);
    // 10: (directory, out version of the other copy, out version of the copy to use).
    uint32_t (*eCheckReferenceDbs)(const char* pacDirectory, int32_t* pn32OtherVersion,
                                   int32_t* pn32InUseVersion);
    // 11: new copies of the two reference paths.
    BOOLEAN(*bGetReferenceDbPaths)
    (DATA_SERVICE_OBJECT hService, STRING_OBJECT* phInUse, STRING_OBJECT* phOther);
    BOOLEAN (*bInvalidateDataVersion)(SQL_OBJECT hSql, char* pacBuffer, size_t tSize);              // 12
    BOOLEAN (*bSetDataVersion)(SQL_OBJECT hSql, char* pacBuffer, size_t tSize, uint8_t un8Version); // 13
    BOOLEAN (*bLockForecasts)(DATA_SERVICE_OBJECT hService);                                        // 14
    BOOLEAN(*bUpdateForecast)
    (DATA_SERVICE_OBJECT hService, uint32_t un32LocationId, uint32_t un32Slot,
     const WEATHER_FORECAST_RECORD_STRUCT* psForecast);        // 15
    BOOLEAN (*bUnlockForecasts)(DATA_SERVICE_OBJECT hService); // 16
    BOOLEAN (*bLockSki)(DATA_SERVICE_OBJECT hService);         // 17
    BOOLEAN(*bUpdateSkiConditions)
    (DATA_SERVICE_OBJECT hService, uint32_t un32LocationId,
     const WEATHER_SKI_RECORD_STRUCT* psSki);            // 18
    BOOLEAN (*bUnlockSki)(DATA_SERVICE_OBJECT hService); // 19
    BOOLEAN(*bAddLocation)
    (SQL_OBJECT hSql, char* pacBuffer, size_t tSize,
     const WEATHER_LOCATION_RECORD_STRUCT* psLocation); // 20
    BOOLEAN(*bReplaceLocation)
    (SQL_OBJECT hSql, char* pacBuffer, size_t tSize,
     const WEATHER_LOCATION_RECORD_STRUCT* psLocation);                                                  // 21
    BOOLEAN (*bDeleteLocation)(SQL_OBJECT hSql, char* pacBuffer, size_t tSize, uint32_t un32LocationId); // 22
    BOOLEAN (*bReleaseForecastSlot)(DATA_SERVICE_OBJECT hService, WEATHER1_CACHE_SLOT_STRUCT* psSlot);   // 23
    BOOLEAN (*bRefreshForecastSlot)(DATA_SERVICE_OBJECT hService, WEATHER1_CACHE_SLOT_STRUCT* psSlot);   // 24
    BOOLEAN (*bReleaseSkiSlot)(DATA_SERVICE_OBJECT hService, WEATHER1_CACHE_SLOT_STRUCT* psSlot);        // 25
    BOOLEAN (*bRefreshSkiSlot)(DATA_SERVICE_OBJECT hService, WEATHER1_CACHE_SLOT_STRUCT* psSlot);        // 26
} TAB_WEATHER_SERVICE_INTERFACE_STRUCT;

// The WEATHER1 protocol's descriptor and table.
typedef struct
{
    uint32_t un32Dsi;                                 // 440
    uint32_t un32VersionWidth;                        // 6
    uint32_t (*un32BufferSize)(uint8_t bFileUpdates); // 0: 51200 with file updates, else 40960
    // 1: the protocol object or null.
    WEATHER1_OBJECT(*hCreate)
    (DATA_SERVICE_OBJECT hService, KRA_OBJECT hOwner, uint8_t bFileUpdates, uint8_t bDropCache,
     int32_t n32DataVersion);
    void (*vDestroy)(WEATHER1_OBJECT hProtocol); // 2: writes the cache, frees
    BOOLEAN (*bProcessPayload)(WEATHER1_OBJECT hProtocol, OSAL_BUFFER_OBJECT* phAu); // 3: one access unit
    BOOLEAN (*bEnableSkiReports)(WEATHER1_OBJECT hProtocol);                         // 4
    BOOLEAN (*bDisableSkiReports)(WEATHER1_OBJECT hProtocol);                        // 5
    BOOLEAN (*bDecodeWind)(uint32_t un32Code, WEATHER_WIND_STRUCT* psWind);          // 6
    BOOLEAN (*bDecodeEvent)(uint32_t un32Code, WEATHER_EVENT_STRUCT* psEvent);       // 7
    BOOLEAN (*bDecodeUv)(uint32_t un32Code, WEATHER_RANGE_STRUCT* psUv);             // 8
    BOOLEAN (*bDecodeNewSnow)(uint32_t un32Code, WEATHER_RANGE_STRUCT* psSnow);      // 9
    BOOLEAN (*bDecodeTrails)(uint32_t un32Code, WEATHER_RANGE_STRUCT* psTrails);     // 10
    BOOLEAN (*bDecodePrecipitation)(uint32_t un32Code, WEATHER_PRECIPITATION_STRUCT* psPrecipitation); // 11
    BOOLEAN (*bDecodeHumidity)(uint32_t un32Code, WEATHER_RANGE_STRUCT* psHumidity);                   // 12
    BOOLEAN (*bDecodePollen)(uint32_t un32Code, WEATHER_POLLEN_STRUCT* psPollen);                      // 13
    BOOLEAN (*bHasCachedData)(WEATHER1_OBJECT hProtocol);                                              // 14
    void (*vExpireSlots)(WEATHER1_OBJECT hProtocol);                                                   // 15
    BOOLEAN(*bFillForecasts)
    (WEATHER1_OBJECT hProtocol, DATA_SERVICE_OBJECT hService, OSAL_LL_OBJECT hEntries); // 16
    BOOLEAN(*bFillSkiReports)
    (WEATHER1_OBJECT hProtocol, DATA_SERVICE_OBJECT hService, OSAL_LL_OBJECT hEntries); // 17
} WEATHER_PROTOCOL_INTERFACE_STRUCT;
