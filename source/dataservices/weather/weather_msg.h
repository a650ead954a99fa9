// Weather reports: the data entries (type 5, "WEATHER_MSG") that the tabular-weather service puts
// into its result lists. A report belongs to one location and is either a forecast report with
// up to ten forecasts (one per forecast type) or a ski report with one SKI_CONDITIONS object. It
// owns its location, its ICAO code and whatever forecasts or ski conditions it holds.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/kra_string.h"
#include "core/kra_types.h"
#include "data/de.h"
#include "dataservices/include/ds_handles.h"
#include "dataservices/weather/elements/weather_elements.h"
#include "dataservices/weather/forecast.h"
#include "osal/osal.h"
#include "osal/osal_file.h"

inline constexpr char WEATHER_MSG_NAME[] = "WEATHER_MSG"; // the entry's name

// The forecast slots of a report (also the slot of a forecast access unit).
typedef enum : uint32_t
{
    WEATHER_FORECAST_TYPE_CURRENT = 0,
    WEATHER_FORECAST_TYPE_0_3_HOUR = 1,
    WEATHER_FORECAST_TYPE_3_6_HOUR = 2,
    WEATHER_FORECAST_TYPE_SUNDAY = 3,
    WEATHER_FORECAST_TYPE_MONDAY = 4,
    WEATHER_FORECAST_TYPE_TUESDAY = 5,
    WEATHER_FORECAST_TYPE_WEDNESDAY = 6,
    WEATHER_FORECAST_TYPE_THURSDAY = 7,
    WEATHER_FORECAST_TYPE_FRIDAY = 8,
    WEATHER_FORECAST_TYPE_SATURDAY = 9,
} WEATHER_FORECAST_TYPE_ENUM;

const char* WEATHER_pacForecastType(uint32_t eType); // "WEATHER_FORECAST_TYPE_..." or ""

// What a report is.
typedef enum : uint32_t
{
    WEATHER_REPORT_TYPE_FORECAST = 0, // forecasts
    WEATHER_REPORT_TYPE_SKI = 1,      // a ski report
    WEATHER_REPORT_TYPE_INVALID = 2,  // answered for an invalid report
} WEATHER_REPORT_TYPE_ENUM;

// 10 type above 9 or null output; 6 invalid; 41 a ski report; 7 empty slot; else 0.
KRA_RETURN_CODE_ENUM WEATHER_MSG_eForecast(DE_OBJECT hReport, uint32_t eType, FORECAST_OBJECT* phForecast);
LOCATION_OBJECT WEATHER_MSG_hLocation(DE_OBJECT hReport);
// 10 null output; 6 invalid; 41 a forecast report; 7 none; else 0.
KRA_RETURN_CODE_ENUM WEATHER_MSG_eSkiConditions(DE_OBJECT hReport, SKI_CONDITIONS_OBJECT* phSki);
uint32_t WEATHER_MSG_eType(DE_OBJECT hReport);
STRING_OBJECT WEATHER_MSG_hIcaoName(DE_OBJECT hReport);
int32_t WEATHER_MSG_n32Print(DE_OBJECT hReport, OSAL_FILE_OBJECT hFile, uint32_t un32Level);

typedef struct
{
    decltype(&WEATHER_MSG_eForecast) eForecast;           // 0
    decltype(&WEATHER_MSG_hLocation) hLocation;           // 1
    decltype(&WEATHER_MSG_eSkiConditions) eSkiConditions; // 2
    decltype(&WEATHER_MSG_eType) eType;                   // 3
    decltype(&WEATHER_MSG_hIcaoName) hIcaoName;           // 4
    decltype(&WEATHER_MSG_n32Print) n32Print;             // 5
} WEATHER_MSG_INTERFACE_STRUCT;
extern const WEATHER_MSG_INTERFACE_STRUCT WEATHER_MSG;

// The entry with copies of the location and the ICAO code (null ICAO: none), and an extra area
// of that size for the service. Null when it cannot be made.
DE_OBJECT WEATHER_MSG_hCreate(KRA_OBJECT hOwner, size_t tExtraSize, LOCATION_OBJECT hLocation,
                              STRING_OBJECT hIcao, uint32_t eType);
// A forecast report without extra area that holds the given location itself (a search key).
DE_OBJECT WEATHER_MSG_hCreateKey(KRA_OBJECT hOwner, LOCATION_OBJECT hLocation);
// Destroys the location and ICAO code (a key's location is the caller's), the forecasts or ski
// conditions, and the entry.
void WEATHER_MSG_vDestroy(DE_OBJECT hReport);
// Destroys what the slot held and stores the forecast (null empties it); FALSE for an invalid or
// ski report or a slot above 9.
BOOLEAN WEATHER_MSG_bSetForecast(DE_OBJECT hReport, uint32_t un32Slot, FORECAST_OBJECT hForecast);
BOOLEAN WEATHER_MSG_bSetSkiConditions(DE_OBJECT hReport, SKI_CONDITIONS_OBJECT hSki);
// The id of the location's LOCID; -1 for a null or invalid report or a location without LOCID.
int32_t WEATHER_MSG_n32LocationId(DE_OBJECT hReport);
// A favourite's target: the report's location.
DSRL_TARGET_OBJECT WEATHER_MSG_hFavoriteTarget(DE_OBJECT hReport);
