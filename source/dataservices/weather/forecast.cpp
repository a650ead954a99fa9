// Forecasts (see forecast.h).
#include "dataservices/weather/forecast.h"

#include <atomic>

using weather_elements::kPresent;
using weather_elements::n32Add;

namespace
{

// Holds the raw record of one forecast and turns it into element objects, such as temperature or
// wind, when someone asks. A getter tests the record's flags with bAllows and then goes through
// eElement, which hands weather_elements::eKeptElement the field that keeps the element and a
// maker to fill it. Printing uses the same getters, so it can make elements too. Creation and
// destruction move a shared live count, which the tabular-weather service reads to decide whether
// its timer should run.
typedef struct
{
    uint32_t un32Kind;                      // kKindForecast
    WEATHER_FORECAST_RECORD_STRUCT sRecord; // the raw codes, flags and slot reference
    uint32_t un32TimeStamp;                 // UTC seconds of reception or last confirmation
    WEATHER_EVENT_OBJECT hWeatherEvent;     // made on request
    TEMPERATURE_OBJECT hTemperature;        // made on request
    WIND_OBJECT hWind;                      // made on request
    PRECIPITATION_OBJECT hPrecipitation;    // made on request
    HUMIDITY_OBJECT hHumidity;              // made on request
    UVINFO_OBJECT hUvInfo;                  // made on request
    AIR_OBJECT hAir;                        // made on request
} FORECAST_STRUCT;

std::atomic<uint32_t> gun32Forecasts{0}; // live forecasts

// Null stands for a handle that is no forecast; the callers here either test for it or pass it on
// to a weather_elements helper.
FORECAST_STRUCT* psForecast(FORECAST_OBJECT hForecast)
{
    return weather_elements::psBodyOf<FORECAST_STRUCT>(hForecast, weather_elements::kKindForecast);
}

// Gives kPresent rather than a plain true, because the element constructors take this byte as
// their presence argument.
uint8_t bFlag(const FORECAST_STRUCT* psBody, uint16_t un16Flag)
{
    return (psBody->sRecord.un16Flags & un16Flag) != 0 ? kPresent : 0;
}

// The element in *phKept, made once when the record allows it: 10, 6, 7, 41 or 0.
template <typename MAKE>
KRA_RETURN_CODE_ENUM eElement(FORECAST_OBJECT hForecast, KRA_OBJECT FORECAST_STRUCT::*pmKept, bool bAllowed,
                              KRA_OBJECT* phOut, MAKE tMake)
{
    // The output is tested before the forecast, so a call with both wrong returns INVALID_INPUT.
    if (phOut == nullptr)
    {
        return KRA_RETURN_CODE_INVALID_INPUT;
    }
    FORECAST_STRUCT* psBody = psForecast(hForecast);
    if (psBody == nullptr)
    {
        return KRA_RETURN_CODE_INVALID_OBJECT;
    }
    // The member pointer picks the field, so one template serves all the elements. The lambda
    // refers to the parameter tMake and must not be kept beyond this call.
    return weather_elements::eKeptElement(&(psBody->*pmKept), bAllowed, phOut,
                                          [&tMake, psBody]() { return tMake(psBody); });
}

// True when at least one of the given flags is set. For an invalid forecast the answer has no
// weight: eElement rejects the handle before it looks at bAllowed.
bool bAllows(FORECAST_OBJECT hForecast, uint16_t un16Flags)
{
    FORECAST_STRUCT* psBody = psForecast(hForecast);
    return psBody == nullptr || (psBody->sRecord.un16Flags & un16Flags) != 0;
}

} // namespace

const char* WEATHER_pacCloudCover(uint32_t eCover)
{
    static constexpr const char* kapacTexts[] = {"Clear", "Few", "Scattered", "Broken", "Overcast"};
    // Codes 0 to 4 index the table, whose order follows WEATHER_CLOUD_COVER_ENUM; 5 and above
    // never reach the array.
    return eCover < 5 ? kapacTexts[eCover] : "Unknown";
}

FORECAST_OBJECT FORECAST_hCreate(KRA_OBJECT hOwner, const WEATHER_FORECAST_RECORD_STRUCT* psRecord,
                                 uint32_t un32TimeStamp)
{
    // The counter itself is handed over and the helper raises it. That is why no increment stands
    // here, while FORECAST_vDestroy lowers the count on its own.
    return weather_elements::psMakeRecordHolder<FORECAST_STRUCT>(
        "FORECAST", hOwner, weather_elements::kKindForecast, psRecord, un32TimeStamp, gun32Forecasts);
}

// Takes down the elements first, then the forecast they were created under. An invalid handle
// returns early and leaves the count alone, which would otherwise fall below the number of live
// forecasts.
void FORECAST_vDestroy(FORECAST_OBJECT hForecast)
{
    FORECAST_STRUCT* psBody = psForecast(hForecast);
    if (psBody == nullptr)
    {
        return;
    }
    // The handles are read from the body, so these calls must come before KRAO_vDestroy ends the
    // object.
    AIR_vDestroy(psBody->hAir);
    HUMIDITY_vDestroy(psBody->hHumidity);
    PRECIPITATION_vDestroy(psBody->hPrecipitation);
    TEMPERATURE_vDestroy(psBody->hTemperature);
    UVINFO_vDestroy(psBody->hUvInfo);
    WEATHER_EVENT_vDestroy(psBody->hWeatherEvent);
    WIND_vDestroy(psBody->hWind);
    KRAO_vDestroy(hForecast);
    gun32Forecasts.fetch_sub(1);
}

BOOLEAN FORECAST_bEqual(FORECAST_OBJECT hForecast, const WEATHER_FORECAST_RECORD_STRUCT* psRecord)
{
    FORECAST_STRUCT* psBody = psForecast(hForecast);
    if (psBody == nullptr || psRecord == nullptr)
    {
        return FALSE;
    }
    const WEATHER_FORECAST_RECORD_STRUCT& rsA = psBody->sRecord;
    const uint16_t un16Flags = rsA.un16Flags;
    // A value without its flag carries no meaning and counts as equal. Two records without
    // WEATHER_FORECAST_HIGH match even if n16High is 0 in one and 40 in the other.
    const auto bSame = [un16Flags](uint16_t un16Flag, bool bEqual)
    { return (un16Flags & un16Flag) == 0 || bEqual; };
    // Once the flags agree, those of the stored record speak for both sides in bSame. The event
    // code has no flag and is compared outright.
    const bool bEqual =
        rsA.un16Flags == psRecord->un16Flags && rsA.un8EventCode == psRecord->un8EventCode &&
        bSame(WEATHER_FORECAST_AIR, rsA.un32AirQuality == psRecord->un32AirQuality) &&
        bSame(WEATHER_FORECAST_CURRENT, rsA.n16Current == psRecord->n16Current) &&
        bSame(WEATHER_FORECAST_CLOUD, rsA.un32Cloud == psRecord->un32Cloud) &&
        bSame(WEATHER_FORECAST_HIGH, rsA.n16High == psRecord->n16High) &&
        bSame(WEATHER_FORECAST_LOW, rsA.n16Low == psRecord->n16Low) &&
        bSame(WEATHER_FORECAST_POLLEN, rsA.un8Pollen == psRecord->un8Pollen) &&
        bSame(WEATHER_FORECAST_HUMIDITY, rsA.un8Humidity == psRecord->un8Humidity) &&
        bSame(WEATHER_FORECAST_PRECIPITATION, rsA.un8Precipitation == psRecord->un8Precipitation) &&
        bSame(WEATHER_FORECAST_CHANCE, rsA.un8Chance == psRecord->un8Chance) &&
        bSame(WEATHER_FORECAST_UV, rsA.un8Uv == psRecord->un8Uv) &&
        bSame(WEATHER_FORECAST_WIND, rsA.un8Wind == psRecord->un8Wind);
    return bEqual ? TRUE : FALSE;
}

void FORECAST_vTouch(FORECAST_OBJECT hForecast)
{
    weather_elements::vTouchRecordHolder(psForecast(hForecast));
}

WEATHER1_CACHE_SLOT_STRUCT* FORECAST_pvSlot(FORECAST_OBJECT hForecast)
{
    // The slot is a reference only: FORECAST_vDestroy does not free it.
    return weather_elements::psRecordHolderSlot(psForecast(hForecast));
}

BOOLEAN FORECAST_bSetSlot(FORECAST_OBJECT hForecast, WEATHER1_CACHE_SLOT_STRUCT* psSlot)
{
    return weather_elements::bSetRecordHolderSlot(psForecast(hForecast), psSlot);
}

uint32_t FORECAST_un32Count(void)
{
    return gun32Forecasts.load();
}

KRA_RETURN_CODE_ENUM FORECAST_eWeatherEvent(FORECAST_OBJECT hForecast, WEATHER_EVENT_OBJECT* phEvent)
{
    // No flag guards the event code, so the request is allowed for any valid forecast.
    return eElement(hForecast, &FORECAST_STRUCT::hWeatherEvent, true, phEvent,
                    [hForecast](FORECAST_STRUCT* psBody)
                    { return WEATHER_EVENT_hCreate(hForecast, kPresent, psBody->sRecord.un8EventCode); });
}

KRA_RETURN_CODE_ENUM FORECAST_eTemperature(FORECAST_OBJECT hForecast, TEMPERATURE_OBJECT* phTemperature)
{
    // One of the three temperatures is enough. With the HIGH flag alone, the element is made with
    // its high marked kPresent and its low and current marked 0.
    const bool bAllowed =
        bAllows(hForecast, WEATHER_FORECAST_CURRENT | WEATHER_FORECAST_HIGH | WEATHER_FORECAST_LOW);
    return eElement(hForecast, &FORECAST_STRUCT::hTemperature, bAllowed, phTemperature,
                    [hForecast](FORECAST_STRUCT* psBody)
                    {
                        const WEATHER_FORECAST_RECORD_STRUCT& rsR = psBody->sRecord;
                        return TEMPERATURE_hCreate(hForecast, bFlag(psBody, WEATHER_FORECAST_HIGH),
                                                   rsR.n16High, bFlag(psBody, WEATHER_FORECAST_LOW),
                                                   rsR.n16Low, bFlag(psBody, WEATHER_FORECAST_CURRENT),
                                                   rsR.n16Current);
                    });
}

KRA_RETURN_CODE_ENUM FORECAST_ePrecipitation(FORECAST_OBJECT hForecast, PRECIPITATION_OBJECT* phPrecipitation)
{
    const bool bAllowed = bAllows(hForecast, WEATHER_FORECAST_CHANCE | WEATHER_FORECAST_PRECIPITATION);
    return eElement(hForecast, &FORECAST_STRUCT::hPrecipitation, bAllowed, phPrecipitation,
                    [hForecast](FORECAST_STRUCT* psBody)
                    {
                        // Both presence bytes come first and then both values, unlike the flag and
                        // value pairs of temperature and air. All four are small integers, so a
                        // wrong order would still compile.
                        return PRECIPITATION_hCreate(hForecast, bFlag(psBody, WEATHER_FORECAST_CHANCE),
                                                     bFlag(psBody, WEATHER_FORECAST_PRECIPITATION),
                                                     psBody->sRecord.un8Chance,
                                                     psBody->sRecord.un8Precipitation);
                    });
}

KRA_RETURN_CODE_ENUM FORECAST_eWind(FORECAST_OBJECT hForecast, WIND_OBJECT* phWind)
{
    return eElement(
        hForecast, &FORECAST_STRUCT::hWind, bAllows(hForecast, WEATHER_FORECAST_WIND), phWind,
        [hForecast](FORECAST_STRUCT* psBody)
        { return WIND_hCreate(hForecast, bFlag(psBody, WEATHER_FORECAST_WIND), psBody->sRecord.un8Wind); });
}

KRA_RETURN_CODE_ENUM FORECAST_eHumidity(FORECAST_OBJECT hForecast, HUMIDITY_OBJECT* phHumidity)
{
    // The constant kPresent is enough in the maker, as bAllows has tested the one flag that
    // matters.
    return eElement(hForecast, &FORECAST_STRUCT::hHumidity, bAllows(hForecast, WEATHER_FORECAST_HUMIDITY),
                    phHumidity,
                    [hForecast](FORECAST_STRUCT* psBody)
                    { return HUMIDITY_hCreate(hForecast, kPresent, psBody->sRecord.un8Humidity); });
}

KRA_RETURN_CODE_ENUM FORECAST_eUvInfo(FORECAST_OBJECT hForecast, UVINFO_OBJECT* phUv)
{
    return eElement(hForecast, &FORECAST_STRUCT::hUvInfo, bAllows(hForecast, WEATHER_FORECAST_UV), phUv,
                    [hForecast](FORECAST_STRUCT* psBody)
                    { return UVINFO_hCreate(hForecast, kPresent, psBody->sRecord.un8Uv); });
}

KRA_RETURN_CODE_ENUM FORECAST_eAir(FORECAST_OBJECT hForecast, AIR_OBJECT* phAir)
{
    // Air quality and pollen share one element and either flag allows it; the presence bytes tell
    // which of the two counts.
    return eElement(hForecast, &FORECAST_STRUCT::hAir,
                    bAllows(hForecast, WEATHER_FORECAST_AIR | WEATHER_FORECAST_POLLEN), phAir,
                    [hForecast](FORECAST_STRUCT* psBody)
                    {
                        return AIR_hCreate(hForecast, bFlag(psBody, WEATHER_FORECAST_AIR),
                                           psBody->sRecord.un32AirQuality,
                                           bFlag(psBody, WEATHER_FORECAST_POLLEN), psBody->sRecord.un8Pollen);
                    });
}

// The cover is a plain code and not an element object, so this getter makes its own checks, in the
// order eElement uses. The code is handed out as stored, and the caller's variable is written only
// on success.
KRA_RETURN_CODE_ENUM FORECAST_eCloudCover(FORECAST_OBJECT hForecast, uint32_t* peCover)
{
    if (peCover == nullptr)
    {
        return KRA_RETURN_CODE_INVALID_INPUT;
    }
    FORECAST_STRUCT* psBody = psForecast(hForecast);
    if (psBody == nullptr)
    {
        return KRA_RETURN_CODE_INVALID_OBJECT;
    }
    if (bFlag(psBody, WEATHER_FORECAST_CLOUD) != kPresent)
    {
        return KRA_RETURN_CODE_NOT_AVAILABLE;
    }
    *peCover = psBody->sRecord.un32Cloud;
    return KRA_RETURN_CODE_SUCCESS;
}

uint32_t FORECAST_un32TimeStamp(FORECAST_OBJECT hForecast)
{
    return weather_elements::un32RecordHolderTime(psForecast(hForecast));
}

// Output grows with the level: 0 prints event and temperature, 1 adds wind, precipitation and
// humidity, and 2 adds addresses, UV, air, cloud cover and time stamp. The result adds up the
// counts of the print calls, or is -1 for an invalid forecast or a null file.
int32_t FORECAST_n32Print(FORECAST_OBJECT hForecast, OSAL_FILE_OBJECT hFile, uint32_t un32Level)
{
    FORECAST_STRUCT* psBody = psForecast(hForecast);
    if (psBody == nullptr || hFile == nullptr)
    {
        return -1;
    }
    int32_t n32Sum = n32Add(0, OSAL_iPrintf(hFile, "\nForecast"));
    if (un32Level >= 2)
    {
        n32Sum = n32Add(n32Sum, OSAL_iPrintf(hFile, " (Object: %p)", hForecast));
    }
    n32Sum = n32Add(n32Sum, OSAL_iPrintf(hFile, ":\n"));
    // One variable serves the getters in turn and is not destroyed in between, because the
    // elements stay with the forecast. A getter that fails just drops its part of the output.
    KRA_OBJECT hElement = nullptr;
    if (FORECAST_eWeatherEvent(hForecast, &hElement) == KRA_RETURN_CODE_SUCCESS)
    {
        n32Sum = n32Add(n32Sum, WEATHER_EVENT_n32Print(hElement, hFile));
    }
    if (FORECAST_eTemperature(hForecast, &hElement) == KRA_RETURN_CODE_SUCCESS)
    {
        n32Sum = n32Add(n32Sum, TEMPERATURE_n32Print(hElement, hFile));
    }
    if (un32Level >= 1)
    {
        if (FORECAST_eWind(hForecast, &hElement) == KRA_RETURN_CODE_SUCCESS)
        {
            n32Sum = n32Add(n32Sum, WIND_n32Print(hElement, hFile));
        }
        if (FORECAST_ePrecipitation(hForecast, &hElement) == KRA_RETURN_CODE_SUCCESS)
        {
            n32Sum = n32Add(n32Sum, PRECIPITATION_n32Print(hElement, hFile));
        }
        if (FORECAST_eHumidity(hForecast, &hElement) == KRA_RETURN_CODE_SUCCESS)
        {
            n32Sum = n32Add(n32Sum, HUMIDITY_n32Print(hElement, hFile));
        }
    }
    if (un32Level >= 2)
    {
        if (FORECAST_eUvInfo(hForecast, &hElement) == KRA_RETURN_CODE_SUCCESS)
        {
            n32Sum = n32Add(n32Sum, UVINFO_n32Print(hElement, hFile));
        }
        if (FORECAST_eAir(hForecast, &hElement) == KRA_RETURN_CODE_SUCCESS)
        {
            n32Sum = n32Add(n32Sum, AIR_n32Print(hElement, hFile));
        }
        if (bFlag(psBody, WEATHER_FORECAST_CLOUD) == kPresent)
        {
            n32Sum = n32Add(n32Sum, OSAL_iPrintf(hFile, "\tCloudCover: %s\n",
                                                 WEATHER_pacCloudCover(psBody->sRecord.un32Cloud)));
        }
        n32Sum = n32Add(
            n32Sum, OSAL_iPrintf(hFile, "\nHash Entry: %p\n", static_cast<void*>(psBody->sRecord.psSlot)));
        OSAL_TM_STRUCT sTm = {};
        char acText[OSAL_TIME_ASCTIME_BYTES] = {};
        const uint32_t un32Stamp = psBody->un32TimeStamp;
        // The order matters: OSAL_pacAsctime reads sTm, which is filled only when OSAL_psLocaltime
        // succeeds. If either fails, the time line is left out.
        if (OSAL_psLocaltime(&un32Stamp, &sTm) != nullptr && OSAL_pacAsctime(&sTm, acText) != nullptr)
        {
            n32Sum = n32Add(n32Sum, OSAL_iPrintf(hFile, "\tTimeStamp = %s\n", acText));
        }
    }
    return n32Sum;
}

// Filled by position, so the order must follow FORECAST_INTERFACE_STRUCT. The element getters
// share one signature, as their handles are all KRA_OBJECT, and the compiler would not notice two
// of them swapped.
const FORECAST_INTERFACE_STRUCT FORECAST = {
    FORECAST_eWeatherEvent, FORECAST_eTemperature, FORECAST_ePrecipitation, FORECAST_eWind,
    FORECAST_eHumidity,     FORECAST_eUvInfo,      FORECAST_eAir,           FORECAST_eCloudCover,
    FORECAST_un32TimeStamp, FORECAST_n32Print};
