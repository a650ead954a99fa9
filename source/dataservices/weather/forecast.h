// A forecast of one location and one forecast type, as the tabular-weather service hands it to
// the application inside a WEATHER_MSG report. It keeps the raw broadcast record and makes its
// weather elements the first time they are asked for; the elements are its children and go
// with it. The module counts its live forecasts, so that the service runs its minute timer only
// while there is something to age.
#pragma once

#include <cstdint>

#include "core/kra_types.h"
#include "dataservices/include/weather_if.h"
#include "dataservices/weather/elements/weather_elements.h"
#include "osal/osal.h"
#include "osal/osal_file.h"

typedef KRA_OBJECT FORECAST_OBJECT; // "FORECAST"

// Cloud cover of a forecast.
typedef enum : uint32_t
{
    WEATHER_CLOUD_COVER_CLEAR = 0,     // "Clear"
    WEATHER_CLOUD_COVER_FEW = 1,       // "Few"
    WEATHER_CLOUD_COVER_SCATTERED = 2, // "Scattered"
    WEATHER_CLOUD_COVER_BROKEN = 3,    // "Broken"
    WEATHER_CLOUD_COVER_OVERCAST = 4,  // "Overcast"
    WEATHER_CLOUD_COVER_UNKNOWN = 5,   // "Unknown" (also the broadcast's codes 6 and 7)
} WEATHER_CLOUD_COVER_ENUM;

const char* WEATHER_pacCloudCover(uint32_t eCover); // the texts above

// Element getters: 10 null output, 6 invalid forecast, 7 the record lacks the value, 41 the
// element cannot be made, else 0 with the element (made on the first request, then kept).
KRA_RETURN_CODE_ENUM FORECAST_eWeatherEvent(FORECAST_OBJECT hForecast, WEATHER_EVENT_OBJECT* phEvent);
KRA_RETURN_CODE_ENUM FORECAST_eTemperature(FORECAST_OBJECT hForecast, TEMPERATURE_OBJECT* phTemperature);
KRA_RETURN_CODE_ENUM FORECAST_ePrecipitation(FORECAST_OBJECT hForecast,
                                             PRECIPITATION_OBJECT* phPrecipitation);
KRA_RETURN_CODE_ENUM FORECAST_eWind(FORECAST_OBJECT hForecast, WIND_OBJECT* phWind);
KRA_RETURN_CODE_ENUM FORECAST_eHumidity(FORECAST_OBJECT hForecast, HUMIDITY_OBJECT* phHumidity);
KRA_RETURN_CODE_ENUM FORECAST_eUvInfo(FORECAST_OBJECT hForecast, UVINFO_OBJECT* phUv);
KRA_RETURN_CODE_ENUM FORECAST_eAir(FORECAST_OBJECT hForecast, AIR_OBJECT* phAir);
KRA_RETURN_CODE_ENUM FORECAST_eCloudCover(FORECAST_OBJECT hForecast, uint32_t* peCover);
uint32_t FORECAST_un32TimeStamp(FORECAST_OBJECT hForecast); // 0 for an invalid forecast
int32_t FORECAST_n32Print(FORECAST_OBJECT hForecast, OSAL_FILE_OBJECT hFile, uint32_t un32Level);

typedef struct
{
    decltype(&FORECAST_eWeatherEvent) eWeatherEvent;   // 0
    decltype(&FORECAST_eTemperature) eTemperature;     // 1
    decltype(&FORECAST_ePrecipitation) ePrecipitation; // 2
    decltype(&FORECAST_eWind) eWind;                   // 3
    decltype(&FORECAST_eHumidity) eHumidity;           // 4
    decltype(&FORECAST_eUvInfo) eUvInfo;               // 5
    decltype(&FORECAST_eAir) eAir;                     // 6
    decltype(&FORECAST_eCloudCover) eCloudCover;       // 7
    decltype(&FORECAST_un32TimeStamp) un32TimeStamp;   // 8
    decltype(&FORECAST_n32Print) n32Print;             // 9
} FORECAST_INTERFACE_STRUCT;
extern const FORECAST_INTERFACE_STRUCT FORECAST;

// The forecast under the owner with the record copied; the given time, or now for 0. Raises the
// live count. Null when it cannot be made.
FORECAST_OBJECT FORECAST_hCreate(KRA_OBJECT hOwner, const WEATHER_FORECAST_RECORD_STRUCT* psRecord,
                                 uint32_t un32TimeStamp);
void FORECAST_vDestroy(FORECAST_OBJECT hForecast);
// TRUE when the record carries the same values (flags, event and every flagged value); the slot
// reference is not compared.
BOOLEAN FORECAST_bEqual(FORECAST_OBJECT hForecast, const WEATHER_FORECAST_RECORD_STRUCT* psRecord);
void FORECAST_vTouch(FORECAST_OBJECT hForecast);
WEATHER1_CACHE_SLOT_STRUCT* FORECAST_pvSlot(FORECAST_OBJECT hForecast);
BOOLEAN FORECAST_bSetSlot(FORECAST_OBJECT hForecast, WEATHER1_CACHE_SLOT_STRUCT* psSlot);
uint32_t FORECAST_un32Count(void);
