// The tabular-weather service ("TabWeatherService", DSI 440): result lists of weather reports for
// the LOCATIONs an application asks about (the nearest weather location and ski resort of each
// target, from the reference database "weather_ref.db" / "weather_ref.b.db"), fed by the
// "Weather1" protocol, and a search of the locations by area name and state.
//
// The application's calls post events or take the service's data lock; everything else runs on
// "DSM" inside the service's callback with that lock held.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/kra_callback.h"
#include "core/kra_string.h"
#include "core/kra_types.h"
#include "data/dsm_service.h"
#include "data/sql.h"
#include "dataservices/include/ds_handles.h"
#include "dataservices/include/weather_if.h"
#include "osal/osal.h"

inline constexpr char TAB_WEATHER_SERVICE_NAME[] = "TabWeatherService"; // the service's name
inline constexpr char TAB_WEATHER_DB_DIRECTORY[] = "weather";           // below the data directory
inline constexpr char TAB_WEATHER_DB_FILE_A[] = "weather_ref.db";       // reference copy A
inline constexpr char TAB_WEATHER_DB_FILE_B[] = "weather_ref.b.db";     // reference copy B
inline constexpr uint32_t TAB_WEATHER_EVENT_MASK = 0x6007;    // state, payload, timer, lists, private
inline constexpr uint32_t TAB_WEATHER_LIST_TYPE = 7;          // the type of its lists
inline constexpr uint32_t TAB_WEATHER_TIMER_SECONDS = 60;     // housekeeping period
inline constexpr uint32_t TAB_WEATHER_MAX_AGE_SECONDS = 1800; // a forecast's life
inline constexpr int32_t TAB_WEATHER_DEVICE_MILES = 10;       // device lists move by
inline constexpr int32_t TAB_WEATHER_BOX_MARGIN = 62;         // R-tree box half-width
inline constexpr int32_t TAB_WEATHER_SCHEMA_VERSION = 2;      // db_version's second column
inline constexpr uint32_t TAB_WEATHER_APP_EVENT_STATE = 0x1;  // application event: state
inline constexpr size_t TAB_WEATHER_SQL_BYTES = 300;          // statement text buffer

// Error codes the service reports.
inline constexpr uint32_t TAB_WEATHER_ERROR_GENERAL = 1; // a step of the service failed
inline constexpr uint32_t TAB_WEATHER_ERROR_NO_DB = 4;   // no usable reference database

// ---- the table's operations (slot numbers of TAB_WEATHER_SERVICE_INTERFACE_STRUCT) ----
BOOLEAN TAB_WEATHER_bReady(DATA_SERVICE_OBJECT hService); // 0
BOOLEAN TAB_WEATHER_bError(DATA_SERVICE_OBJECT hService); // 2
// 3: (device name, event mask, callback, user value, options or null): the service or null.
DATA_SERVICE_OBJECT TAB_WEATHER_hStart(const char* pacDeviceName, uint32_t un32EventMask,
                                       KRAU_CALLBACK tnCallback, void* pvUser,
                                       const DATA_SERVICE_OPTIONS_STRUCT* psOptions);
KRA_RETURN_CODE_ENUM TAB_WEATHER_eEnableSkiReports(DATA_SERVICE_OBJECT hService);  // 7: 0, or 41
KRA_RETURN_CODE_ENUM TAB_WEATHER_eDisableSkiReports(DATA_SERVICE_OBJECT hService); // 8: 0, or 41
// 9: calls the function (under the service's lock) with one LOCATION per matching row while it
// answers TRUE. 10 no function; 41 unset handle, lock or copy failure, or the query failed; 0.
KRA_RETURN_CODE_ENUM TAB_WEATHER_eIterateLocations(
    DATA_SERVICE_OBJECT hService, uint8_t bSki, STRING_OBJECT hPrefix, const char* pacState,
    BOOLEAN (*bFunction)(LOCATION_OBJECT hLocation, void* pvArgument), void* pvArgument);
// 10: the database utility's choice between the copies in the directory (null: the data
// directory); 1 for a null first output or a path that cannot be built.
uint32_t TAB_WEATHER_eCheckReferenceDbs(const char* pacDirectory, int32_t* pn32OtherVersion,
                                        int32_t* pn32InUseVersion);
BOOLEAN TAB_WEATHER_bGetReferenceDbPaths(DATA_SERVICE_OBJECT hService, STRING_OBJECT* phInUse,
                                         STRING_OBJECT* phOther);                                        // 11
BOOLEAN TAB_WEATHER_bInvalidateDataVersion(SQL_OBJECT hSql, char* pacBuffer, size_t tSize);              // 12
BOOLEAN TAB_WEATHER_bSetDataVersion(SQL_OBJECT hSql, char* pacBuffer, size_t tSize, uint8_t un8Version); // 13
BOOLEAN TAB_WEATHER_bLock(DATA_SERVICE_OBJECT hService); // 14, 17
BOOLEAN TAB_WEATHER_bUpdateForecast(DATA_SERVICE_OBJECT hService, uint32_t un32LocationId, uint32_t un32Slot,
                                    const WEATHER_FORECAST_RECORD_STRUCT* psForecast); // 15
BOOLEAN TAB_WEATHER_bUnlock(DATA_SERVICE_OBJECT hService);                             // 16, 19
BOOLEAN TAB_WEATHER_bUpdateSkiConditions(DATA_SERVICE_OBJECT hService, uint32_t un32LocationId,
                                         const WEATHER_SKI_RECORD_STRUCT* psSki); // 18
BOOLEAN TAB_WEATHER_bAddLocation(SQL_OBJECT hSql, char* pacBuffer, size_t tSize,
                                 const WEATHER_LOCATION_RECORD_STRUCT* psLocation); // 20
BOOLEAN TAB_WEATHER_bReplaceLocation(SQL_OBJECT hSql, char* pacBuffer, size_t tSize,
                                     const WEATHER_LOCATION_RECORD_STRUCT* psLocation); // 21
BOOLEAN TAB_WEATHER_bDeleteLocation(SQL_OBJECT hSql, char* pacBuffer, size_t tSize,
                                    uint32_t un32LocationId); // 22
BOOLEAN TAB_WEATHER_vReleaseForecastSlot(DATA_SERVICE_OBJECT hService,
                                         WEATHER1_CACHE_SLOT_STRUCT* psSlot); // 23
BOOLEAN TAB_WEATHER_vRefreshForecastSlot(DATA_SERVICE_OBJECT hService,
                                         WEATHER1_CACHE_SLOT_STRUCT* psSlot);                          // 24
BOOLEAN TAB_WEATHER_vReleaseSkiSlot(DATA_SERVICE_OBJECT hService, WEATHER1_CACHE_SLOT_STRUCT* psSlot); // 25
BOOLEAN TAB_WEATHER_vRefreshSkiSlot(DATA_SERVICE_OBJECT hService, WEATHER1_CACHE_SLOT_STRUCT* psSlot); // 26

extern const TAB_WEATHER_SERVICE_INTERFACE_STRUCT TAB_WEATHER;

// ---- further operations ----
// The data version of a reference copy: the one-column row's value; 0 when the query failed after
// the row was seen; -1 when no row was seen or the connection is null.
int32_t TAB_WEATHER_n32ReadDataVersion(SQL_OBJECT hSql);
// TRUE when "select * from db_version;" gives a row of two columns whose second equals the value.
BOOLEAN TAB_WEATHER_bCheckDbVersion(SQL_OBJECT hSql, int32_t n32Expected);
void TAB_WEATHER_vEventCallback(DATA_MANAGER_STRUCT* psManager, uint32_t un32Event, void* pvData,
                                void* pvArg);
// The service's protocol object (tests), or null.
WEATHER1_OBJECT TAB_WEATHER_hProtocol(DATA_SERVICE_OBJECT hService);
// The service's housekeeping timer (tests fire it instead of waiting a minute), or null.
DATA_TIMED_EVENT_STRUCT* TAB_WEATHER_psTimedEvent(DATA_SERVICE_OBJECT hService);
