// Fuzz target: arbitrary bytes read as the records of a forecast unit and of a ski unit, as the
// tabular-weather protocol walks a stored unit. Every walk ends; every record taken holds only
// values its fields can carry; a forecast and ski conditions made from each record answer every
// element getter and print, and nothing is left allocated afterwards.
#include <cstddef>
#include <cstdint>

#include "core/kra_object.h"
#include "dataservices/weather/forecast.h"
#include "dataservices/weather/weather1_private.h"
#include "fuzz_support.h"
#include "osal/osal_file.h"
#include "osal/test_task_support.h"

namespace
{

constexpr uint16_t kForecastFlags = 0x0FFF; // every flag a forecast record may carry
constexpr uint16_t kSkiFlags = 0x01FF;      // every flag a ski record may carry

// Asks a forecast for every element (made on request) and prints it into the null device.
void vExercise(FORECAST_OBJECT hForecast, OSAL_FILE_OBJECT hNull)
{
    KRA_OBJECT hElement = nullptr;
    (void)FORECAST_eWeatherEvent(hForecast, &hElement);
    (void)FORECAST_eTemperature(hForecast, &hElement);
    (void)FORECAST_ePrecipitation(hForecast, &hElement);
    (void)FORECAST_eWind(hForecast, &hElement);
    (void)FORECAST_eHumidity(hForecast, &hElement);
    (void)FORECAST_eUvInfo(hForecast, &hElement);
    (void)FORECAST_eAir(hForecast, &hElement);
    FUZZ_CHECK(FORECAST_n32Print(hForecast, hNull, 2) >= 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pun8Data, size_t tSize)
{
    static const bool bReady = kernel_test::bOsalStart();
    FUZZ_CHECK(bReady);
    static OSAL_FILE_OBJECT hNull = OSAL_hFopen("/dev/null", "w");
    static KRA_OBJECT hOwner = KRAO_hCreate("FuzzWeather", 8, nullptr, 0);
    FUZZ_CHECK(hNull != nullptr && hOwner != nullptr);
    const uint32_t un32Before = FUZZ_un32NamedBlocks();

    WEATHER1_BIT_READER sReader = {pun8Data, tSize, 11};
    int32_t n32Previous = 0xFFFF;
    int32_t n32Id = 0;
    WEATHER_FORECAST_RECORD_STRUCT sForecast = {};
    size_t tBit = sReader.tBit;
    while (WEATHER1_bParseForecast(&sReader, &n32Previous, &n32Id, &sForecast) == TRUE)
    {
        FUZZ_CHECK(sReader.tBit > tBit && sReader.tBit <= tSize * 8);
        tBit = sReader.tBit;
        FUZZ_CHECK(n32Id >= 0 && n32Id <= 0xFFFF && n32Previous == n32Id);
        FUZZ_CHECK((sForecast.un16Flags & ~kForecastFlags) == 0 && sForecast.un8EventCode < 64);
        FUZZ_CHECK(sForecast.un32Cloud <= 5 && sForecast.un32AirQuality <= 6 && sForecast.un8Chance <= 100);
        FUZZ_CHECK(sForecast.un8Precipitation < 128 && sForecast.un8Pollen < 16);
        FORECAST_OBJECT hForecast = FORECAST_hCreate(hOwner, &sForecast, 1);
        FUZZ_CHECK(hForecast != nullptr && FORECAST_bEqual(hForecast, &sForecast) == TRUE);
        vExercise(hForecast, hNull);
        FORECAST_vDestroy(hForecast);
    }

    sReader = {pun8Data, tSize, 7};
    n32Previous = 0xFFFF;
    tBit = sReader.tBit;
    WEATHER_SKI_RECORD_STRUCT sSki = {};
    while (WEATHER1_bParseSkiReport(&sReader, &n32Previous, &n32Id, &sSki) == TRUE)
    {
        FUZZ_CHECK(sReader.tBit > tBit && sReader.tBit <= tSize * 8);
        tBit = sReader.tBit;
        FUZZ_CHECK((sSki.un16Flags & ~kSkiFlags) == 0);
        for (uint32_t eValue :
             {sSki.eOperational, sSki.eSnowMade, sSki.eGroomed, sSki.eNightSkiing, sSki.eSnowboarding})
        {
            FUZZ_CHECK(eValue <= 2);
        }
        SKI_CONDITIONS_OBJECT hSki = SKI_CONDITIONS_hCreate(hOwner, &sSki, 1);
        FUZZ_CHECK(hSki != nullptr);
        FUZZ_CHECK(SKI_CONDITIONS_n32Print(hSki, hNull, 2) >= 0);
        SKI_CONDITIONS_vDestroy(hSki);
    }
    FUZZ_CHECK(KRAO_un32ChildCount(hOwner) == 0);
    FUZZ_CHECK(FUZZ_un32NamedBlocks() <= un32Before);
    return 0;
}
