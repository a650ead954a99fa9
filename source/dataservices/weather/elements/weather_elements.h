// The weather elements: the decoded values of one forecast (event, temperatures, precipitation,
// wind, humidity, UV, air quality and pollen) and of one ski report (its conditions with their
// own event, temperature, snow conditions and ski attributes). A FORECAST or SKI_CONDITIONS makes
// each element from its raw broadcast codes the first time an application asks for it; the
// element is a child of it, immutable, and freed with it. Every getter validates the handle
// before it reads anything, so a stale element answers "invalid object" instead of being read.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "core/kra_object.h"
#include "core/kra_string.h"
#include "core/kra_types.h"
#include "dataservices/include/weather_if.h"
#include "osal/osal.h"
#include "osal/osal_file.h"
#include "osal/osal_fixed.h"
#include "osal/osal_time.h"

typedef KRA_OBJECT TEMPERATURE_OBJECT;     // "TEMPERATURE"
typedef KRA_OBJECT PRECIPITATION_OBJECT;   // "PRECIPITATION"
typedef KRA_OBJECT WIND_OBJECT;            // "WIND"
typedef KRA_OBJECT HUMIDITY_OBJECT;        // "HUMIDITY"
typedef KRA_OBJECT UVINFO_OBJECT;          // "UVINFO"
typedef KRA_OBJECT AIR_OBJECT;             // "AIR"
typedef KRA_OBJECT WEATHER_EVENT_OBJECT;   // "WEATHER_EVENT"
typedef KRA_OBJECT SNOW_CONDITIONS_OBJECT; // "SNOW_CONDITIONS"
typedef KRA_OBJECT SKI_ATTRS_OBJECT;       // "SKI_ATTRS"
typedef KRA_OBJECT SKI_CONDITIONS_OBJECT;  // "SKI_CONDITIONS"

// Precipitation types (bits 5-6 of the precipitation code).
typedef enum : uint32_t
{
    WEATHER_PRECIPITATION_TYPE_RAIN = 0,  // "Rain"
    WEATHER_PRECIPITATION_TYPE_SNOW = 1,  // "Snow"
    WEATHER_PRECIPITATION_TYPE_MIXED = 2, // "Mixed"
} WEATHER_PRECIPITATION_TYPE_ENUM;

// UV risk ratings.
typedef enum : uint32_t
{
    WEATHER_UV_RISK_LOW = 0,       // "Low"
    WEATHER_UV_RISK_MODERATE = 1,  // "Moderate"
    WEATHER_UV_RISK_HIGH = 2,      // "High"
    WEATHER_UV_RISK_VERY_HIGH = 3, // "Very High"
    WEATHER_UV_RISK_EXTREME = 4,   // "Extreme"
} WEATHER_UV_RISK_ENUM;

// Air-quality ratings.
typedef enum : uint32_t
{
    WEATHER_AIR_QUALITY_GOOD = 0,           // "Good"
    WEATHER_AIR_QUALITY_MODERATE = 1,       // "Moderate"
    WEATHER_AIR_QUALITY_SENSITIVE = 2,      // "Unhealthy for sensitive groups"
    WEATHER_AIR_QUALITY_UNHEALTHY = 3,      // "Unhealthy"
    WEATHER_AIR_QUALITY_VERY_UNHEALTHY = 4, // "Very Unhealthy"
    WEATHER_AIR_QUALITY_DANGEROUS = 5,      // "Dangerous"
    WEATHER_AIR_QUALITY_UNKNOWN = 6,        // absent or unknown
} WEATHER_AIR_QUALITY_ENUM;

// Tri-state values of a ski report.
inline constexpr uint32_t WEATHER_TRISTATE_NO = 0;      // no
inline constexpr uint32_t WEATHER_TRISTATE_YES = 1;     // yes
inline constexpr uint32_t WEATHER_TRISTATE_UNKNOWN = 2; // not broadcast

// The ski attributes SKI_ATTRS_eAttributes reports.
typedef enum : uint32_t
{
    SKI_ATTRIBUTE_LIFTS = 0,        // number of lifts
    SKI_ATTRIBUTE_TRAILS = 1,       // trails
    SKI_ATTRIBUTE_SNOW_MADE = 2,    // snow made in the past 24 hours
    SKI_ATTRIBUTE_GROOMED = 3,      // groomed in the past 24 hours
    SKI_ATTRIBUTE_NIGHT_SKIING = 4, // night skiing
    SKI_ATTRIBUTE_SNOWBOARDING = 5, // snowboarding
} SKI_ATTRIBUTE_ENUM;

// One reported attribute.
typedef struct
{
    uint32_t bNo;        // 0 yes or known, 1 no or unknown
    uint32_t eAttribute; // SKI_ATTRIBUTE_ENUM
} SKI_ATTRIBUTE_STRUCT;

// SKI_ATTRS_eAttributes needs room for more than this many items.
inline constexpr uint32_t SKI_ATTRS_MIN_CAPACITY = 6;

// Texts shared by the prints of the elements, the forecast and the protocol's tables.
const char* WEATHER_pacPrecipitationType(uint32_t eType); // "Rain", "Snow", "Mixed", "Unknown"
const char* WEATHER_pacUvRisk(uint32_t eRisk);            // "Low" .. "Extreme", "Unknown"
const char* WEATHER_pacAirQuality(uint32_t eQuality);     // "Good" .. "Dangerous", "Unknown"

// ---------------------------------------------------------------------------------------------
// TEMPERATURE: high and low need their flag equal to 1, current any non-zero flag.
// ---------------------------------------------------------------------------------------------
TEMPERATURE_OBJECT TEMPERATURE_hCreate(KRA_OBJECT hOwner, uint8_t bHigh, int16_t n16High, uint8_t bLow,
                                       int16_t n16Low, uint8_t bCurrent, int16_t n16Current);
KRA_RETURN_CODE_ENUM TEMPERATURE_eHigh(TEMPERATURE_OBJECT hTemperature, int16_t* pn16Value);
KRA_RETURN_CODE_ENUM TEMPERATURE_eLow(TEMPERATURE_OBJECT hTemperature, int16_t* pn16Value);
KRA_RETURN_CODE_ENUM TEMPERATURE_eCurrent(TEMPERATURE_OBJECT hTemperature, int16_t* pn16Value);
int32_t TEMPERATURE_n32Print(TEMPERATURE_OBJECT hTemperature, OSAL_FILE_OBJECT hFile);
void TEMPERATURE_vDestroy(TEMPERATURE_OBJECT hTemperature);

typedef struct
{
    decltype(&TEMPERATURE_eHigh) eHigh;       // 0
    decltype(&TEMPERATURE_eLow) eLow;         // 1
    decltype(&TEMPERATURE_eCurrent) eCurrent; // 2
    decltype(&TEMPERATURE_n32Print) n32Print; // 3
} TEMPERATURE_INTERFACE_STRUCT;
extern const TEMPERATURE_INTERFACE_STRUCT TEMPERATURE;

// ---------------------------------------------------------------------------------------------
// PRECIPITATION: bAmount 1 is replaced by the decoder's verdict on the code.
// ---------------------------------------------------------------------------------------------
PRECIPITATION_OBJECT PRECIPITATION_hCreate(KRA_OBJECT hOwner, uint8_t bChance, uint8_t bAmount,
                                           uint8_t un8Chance, uint8_t un8Code);
KRA_RETURN_CODE_ENUM PRECIPITATION_eType(PRECIPITATION_OBJECT hPrecipitation, uint32_t* peType);
// Copies the bounds into the caller's two records; 41 when a copy fails.
KRA_RETURN_CODE_ENUM PRECIPITATION_eAmount(PRECIPITATION_OBJECT hPrecipitation, OSAL_FIXED_OBJECT hMinimum,
                                           OSAL_FIXED_OBJECT hMaximum);
KRA_RETURN_CODE_ENUM PRECIPITATION_eChance(PRECIPITATION_OBJECT hPrecipitation, uint8_t* pun8Percent);
int32_t PRECIPITATION_n32Print(PRECIPITATION_OBJECT hPrecipitation, OSAL_FILE_OBJECT hFile);
void PRECIPITATION_vDestroy(PRECIPITATION_OBJECT hPrecipitation);

typedef struct
{
    decltype(&PRECIPITATION_eType) eType;       // 0
    decltype(&PRECIPITATION_eAmount) eAmount;   // 1
    decltype(&PRECIPITATION_eChance) eChance;   // 2
    decltype(&PRECIPITATION_n32Print) n32Print; // 3
} PRECIPITATION_INTERFACE_STRUCT;
extern const PRECIPITATION_INTERFACE_STRUCT PRECIPITATION;

// ---------------------------------------------------------------------------------------------
// WIND
// ---------------------------------------------------------------------------------------------
WIND_OBJECT WIND_hCreate(KRA_OBJECT hOwner, uint8_t bValid, uint8_t un8Code);
KRA_RETURN_CODE_ENUM WIND_eDirection(WIND_OBJECT hWind, uint16_t* pun16Degrees);
KRA_RETURN_CODE_ENUM WIND_eSpeed(WIND_OBJECT hWind, uint8_t* pun8Speed);
int32_t WIND_n32Print(WIND_OBJECT hWind, OSAL_FILE_OBJECT hFile);
void WIND_vDestroy(WIND_OBJECT hWind);

typedef struct
{
    decltype(&WIND_eDirection) eDirection; // 0
    decltype(&WIND_eSpeed) eSpeed;         // 1
    decltype(&WIND_n32Print) n32Print;     // 2
} WIND_INTERFACE_STRUCT;
extern const WIND_INTERFACE_STRUCT WIND;

// ---------------------------------------------------------------------------------------------
// HUMIDITY
// ---------------------------------------------------------------------------------------------
HUMIDITY_OBJECT HUMIDITY_hCreate(KRA_OBJECT hOwner, uint8_t bValid, uint8_t un8Code);
KRA_RETURN_CODE_ENUM HUMIDITY_eRange(HUMIDITY_OBJECT hHumidity, uint8_t* pun8Minimum, uint8_t* pun8Maximum);
int32_t HUMIDITY_n32Print(HUMIDITY_OBJECT hHumidity, OSAL_FILE_OBJECT hFile);
void HUMIDITY_vDestroy(HUMIDITY_OBJECT hHumidity);

typedef struct
{
    decltype(&HUMIDITY_eRange) eRange;     // 0
    decltype(&HUMIDITY_n32Print) n32Print; // 1
} HUMIDITY_INTERFACE_STRUCT;
extern const HUMIDITY_INTERFACE_STRUCT HUMIDITY;

// ---------------------------------------------------------------------------------------------
// UVINFO: the getters validate and then lock the object (41 when it cannot be locked).
// ---------------------------------------------------------------------------------------------
UVINFO_OBJECT UVINFO_hCreate(KRA_OBJECT hOwner, uint8_t bValid, uint8_t un8Code);
KRA_RETURN_CODE_ENUM UVINFO_eIndexRange(UVINFO_OBJECT hUv, uint8_t* pun8Minimum, uint8_t* pun8Maximum);
KRA_RETURN_CODE_ENUM UVINFO_eRisk(UVINFO_OBJECT hUv, uint32_t* peRisk);
int32_t UVINFO_n32Print(UVINFO_OBJECT hUv, OSAL_FILE_OBJECT hFile);
void UVINFO_vDestroy(UVINFO_OBJECT hUv);

typedef struct
{
    decltype(&UVINFO_eIndexRange) eIndexRange; // 0
    decltype(&UVINFO_eRisk) eRisk;             // 1
    decltype(&UVINFO_n32Print) n32Print;       // 2
} UVINFO_INTERFACE_STRUCT;
extern const UVINFO_INTERFACE_STRUCT UVINFO;

// ---------------------------------------------------------------------------------------------
// AIR: the quality code is kept as it is (6 when bQuality is not 1).
// ---------------------------------------------------------------------------------------------
AIR_OBJECT AIR_hCreate(KRA_OBJECT hOwner, uint8_t bQuality, uint32_t un32Quality, uint8_t bPollen,
                       uint8_t un8PollenCode);
KRA_RETURN_CODE_ENUM AIR_eQuality(AIR_OBJECT hAir, uint32_t* peQuality);
KRA_RETURN_CODE_ENUM AIR_ePollenCount(AIR_OBJECT hAir, uint8_t* pun8Count);
KRA_RETURN_CODE_ENUM AIR_ePollenLevel(AIR_OBJECT hAir, uint32_t* pun32Level);
int32_t AIR_n32Print(AIR_OBJECT hAir, OSAL_FILE_OBJECT hFile);
void AIR_vDestroy(AIR_OBJECT hAir);

typedef struct
{
    decltype(&AIR_eQuality) eQuality;         // 0
    decltype(&AIR_ePollenCount) ePollenCount; // 1
    decltype(&AIR_ePollenLevel) ePollenLevel; // 2
    decltype(&AIR_n32Print) n32Print;         // 3
} AIR_INTERFACE_STRUCT;
extern const AIR_INTERFACE_STRUCT AIR;

// ---------------------------------------------------------------------------------------------
// WEATHER_EVENT: the text is a constant STRING the object owns.
// ---------------------------------------------------------------------------------------------
WEATHER_EVENT_OBJECT WEATHER_EVENT_hCreate(KRA_OBJECT hOwner, uint8_t bValid, uint8_t un8Code);
KRA_RETURN_CODE_ENUM WEATHER_EVENT_eCode(WEATHER_EVENT_OBJECT hEvent, uint32_t* pun32Code);
STRING_OBJECT WEATHER_EVENT_hText(WEATHER_EVENT_OBJECT hEvent); // null when not valid
// 7 also when the event has no icon (code 0).
KRA_RETURN_CODE_ENUM WEATHER_EVENT_eIconCode(WEATHER_EVENT_OBJECT hEvent, uint8_t* pun8Icon);
int32_t WEATHER_EVENT_n32Print(WEATHER_EVENT_OBJECT hEvent, OSAL_FILE_OBJECT hFile);
void WEATHER_EVENT_vDestroy(WEATHER_EVENT_OBJECT hEvent);

typedef struct
{
    decltype(&WEATHER_EVENT_eCode) eCode;         // 0
    decltype(&WEATHER_EVENT_hText) hText;         // 1
    decltype(&WEATHER_EVENT_eIconCode) eIconCode; // 2
    decltype(&WEATHER_EVENT_n32Print) n32Print;   // 3
} WEATHER_EVENT_INTERFACE_STRUCT;
extern const WEATHER_EVENT_INTERFACE_STRUCT WEATHER_EVENT;

// ---------------------------------------------------------------------------------------------
// SNOW_CONDITIONS: bNewSnow 1 is replaced by the decoder's verdict.
// ---------------------------------------------------------------------------------------------
SNOW_CONDITIONS_OBJECT SNOW_CONDITIONS_hCreate(KRA_OBJECT hOwner, uint8_t bMinBase, uint8_t un8MinBase,
                                               uint8_t bMaxBase, uint8_t un8MaxBase, uint8_t bNewSnow,
                                               uint8_t un8NewSnowCode, uint8_t bConditions,
                                               uint8_t un8Conditions);
KRA_RETURN_CODE_ENUM SNOW_CONDITIONS_eMinBaseDepth(SNOW_CONDITIONS_OBJECT hSnow, uint8_t* pun8Depth);
KRA_RETURN_CODE_ENUM SNOW_CONDITIONS_eMaxBaseDepth(SNOW_CONDITIONS_OBJECT hSnow, uint8_t* pun8Depth);
KRA_RETURN_CODE_ENUM SNOW_CONDITIONS_eNewSnow(SNOW_CONDITIONS_OBJECT hSnow, uint8_t* pun8Minimum,
                                              uint8_t* pun8Maximum);
KRA_RETURN_CODE_ENUM SNOW_CONDITIONS_eConditions(SNOW_CONDITIONS_OBJECT hSnow, uint32_t* pun32Code);
int32_t SNOW_CONDITIONS_n32Print(SNOW_CONDITIONS_OBJECT hSnow, OSAL_FILE_OBJECT hFile);
void SNOW_CONDITIONS_vDestroy(SNOW_CONDITIONS_OBJECT hSnow);

typedef struct
{
    decltype(&SNOW_CONDITIONS_eMinBaseDepth) eMinBaseDepth; // 0
    decltype(&SNOW_CONDITIONS_eMaxBaseDepth) eMaxBaseDepth; // 1
    decltype(&SNOW_CONDITIONS_eNewSnow) eNewSnow;           // 2
    decltype(&SNOW_CONDITIONS_eConditions) eConditions;     // 3
    decltype(&SNOW_CONDITIONS_n32Print) n32Print;           // 4
} SNOW_CONDITIONS_INTERFACE_STRUCT;
extern const SNOW_CONDITIONS_INTERFACE_STRUCT SNOW_CONDITIONS;

// ---------------------------------------------------------------------------------------------
// SKI_ATTRS: the four yes/no values are tri-states; bTrails 1 is replaced by the decoder's verdict.
// ---------------------------------------------------------------------------------------------
SKI_ATTRS_OBJECT SKI_ATTRS_hCreate(KRA_OBJECT hOwner, uint32_t eSnowboarding, uint32_t eGroomed,
                                   uint32_t eSnowMade, uint32_t eNightSkiing, uint8_t bLifts,
                                   uint8_t un8Lifts, uint8_t bTrails, uint8_t un8TrailsCode);
KRA_RETURN_CODE_ENUM SKI_ATTRS_eLifts(SKI_ATTRS_OBJECT hAttrs, uint8_t* pun8Lifts);
KRA_RETURN_CODE_ENUM SKI_ATTRS_eTrails(SKI_ATTRS_OBJECT hAttrs, uint8_t* pun8Minimum, uint8_t* pun8Maximum);
// Writes the items (see SKI_ATTRIBUTE_STRUCT) and their number: 10 for a capacity of 5 or less or
// a null array or count, 6 for an invalid object, else 0.
KRA_RETURN_CODE_ENUM SKI_ATTRS_eAttributes(SKI_ATTRS_OBJECT hAttrs, uint32_t un32Capacity,
                                           SKI_ATTRIBUTE_STRUCT* pasItems, uint32_t* pun32Written);
int32_t SKI_ATTRS_n32Print(SKI_ATTRS_OBJECT hAttrs, OSAL_FILE_OBJECT hFile);
void SKI_ATTRS_vDestroy(SKI_ATTRS_OBJECT hAttrs);

typedef struct
{
    decltype(&SKI_ATTRS_eLifts) eLifts;           // 0
    decltype(&SKI_ATTRS_eTrails) eTrails;         // 1
    decltype(&SKI_ATTRS_eAttributes) eAttributes; // 2
    decltype(&SKI_ATTRS_n32Print) n32Print;       // 3
} SKI_ATTRS_INTERFACE_STRUCT;
extern const SKI_ATTRS_INTERFACE_STRUCT SKI_ATTRS;

// ---------------------------------------------------------------------------------------------
// SKI_CONDITIONS: a ski report's raw record; its elements are made on first request and kept.
// ---------------------------------------------------------------------------------------------
KRA_RETURN_CODE_ENUM SKI_CONDITIONS_eOperational(SKI_CONDITIONS_OBJECT hSki, uint8_t* pun8Operational);
KRA_RETURN_CODE_ENUM SKI_CONDITIONS_eWeatherEvent(SKI_CONDITIONS_OBJECT hSki, WEATHER_EVENT_OBJECT* phEvent);
KRA_RETURN_CODE_ENUM SKI_CONDITIONS_eTemperature(SKI_CONDITIONS_OBJECT hSki,
                                                 TEMPERATURE_OBJECT* phTemperature);
KRA_RETURN_CODE_ENUM SKI_CONDITIONS_eWindCondition(SKI_CONDITIONS_OBJECT hSki, uint32_t* pun32Wind);
KRA_RETURN_CODE_ENUM SKI_CONDITIONS_eSnowConditions(SKI_CONDITIONS_OBJECT hSki,
                                                    SNOW_CONDITIONS_OBJECT* phSnow);
KRA_RETURN_CODE_ENUM SKI_CONDITIONS_eSkiAttributes(SKI_CONDITIONS_OBJECT hSki, SKI_ATTRS_OBJECT* phAttrs);
uint32_t SKI_CONDITIONS_un32TimeStamp(SKI_CONDITIONS_OBJECT hSki); // 0 for an invalid object
int32_t SKI_CONDITIONS_n32Print(SKI_CONDITIONS_OBJECT hSki, OSAL_FILE_OBJECT hFile, uint32_t un32Level);

typedef struct
{
    decltype(&SKI_CONDITIONS_eOperational) eOperational;       // 0
    decltype(&SKI_CONDITIONS_eWeatherEvent) eWeatherEvent;     // 1
    decltype(&SKI_CONDITIONS_eTemperature) eTemperature;       // 2
    decltype(&SKI_CONDITIONS_eWindCondition) eWindCondition;   // 3
    decltype(&SKI_CONDITIONS_eSnowConditions) eSnowConditions; // 4
    decltype(&SKI_CONDITIONS_eSkiAttributes) eSkiAttributes;   // 5
    decltype(&SKI_CONDITIONS_un32TimeStamp) un32TimeStamp;     // 6
    decltype(&SKI_CONDITIONS_n32Print) n32Print;               // 7
} SKI_CONDITIONS_INTERFACE_STRUCT;
extern const SKI_CONDITIONS_INTERFACE_STRUCT SKI_CONDITIONS;

// Copies the record; takes the given time, or now for 0; raises the live count. Null on failure.
SKI_CONDITIONS_OBJECT SKI_CONDITIONS_hCreate(KRA_OBJECT hOwner, const WEATHER_SKI_RECORD_STRUCT* psRecord,
                                             uint32_t un32TimeStamp);
void SKI_CONDITIONS_vDestroy(SKI_CONDITIONS_OBJECT hSki);
void SKI_CONDITIONS_vTouch(SKI_CONDITIONS_OBJECT hSki);
// Copies the raw record out; FALSE for an invalid object or a null output.
BOOLEAN SKI_CONDITIONS_bRecord(SKI_CONDITIONS_OBJECT hSki, WEATHER_SKI_RECORD_STRUCT* psRecord);
WEATHER1_CACHE_SLOT_STRUCT* SKI_CONDITIONS_pvSlot(SKI_CONDITIONS_OBJECT hSki);
BOOLEAN SKI_CONDITIONS_bSetSlot(SKI_CONDITIONS_OBJECT hSki, WEATHER1_CACHE_SLOT_STRUCT* psSlot);
// Flags, operational and yes/no values, and every value whose flag is set; the slot is ignored.
BOOLEAN SKI_CONDITIONS_bEqual(const WEATHER_SKI_RECORD_STRUCT* psA, const WEATHER_SKI_RECORD_STRUCT* psB);
uint32_t SKI_CONDITIONS_un32Count(void);

// ---------------------------------------------------------------------------------------------
// Shared by the element modules: each body starts with its kind word, so a handle of one kind is
// never read as another.
// ---------------------------------------------------------------------------------------------
namespace weather_elements
{

// Kind words of the element bodies, the forecast and the ski conditions.
enum : uint32_t
{
    kKindTemperature = 0x57540001,
    kKindPrecipitation,
    kKindWind,
    kKindHumidity,
    kKindUvInfo,
    kKindAir,
    kKindEvent,
    kKindSnow,
    kKindSkiAttrs,
    kKindSkiConditions,
    kKindForecast,
};

// The body of a valid object of that kind, else null. The kind word is the body's first field.
template <typename T> T* psBodyOf(KRA_OBJECT hObject, uint32_t un32Kind)
{
    if (hObject == nullptr || KRAO_bValid(hObject) != TRUE)
    {
        return nullptr;
    }
    T* psBody = static_cast<T*>(hObject);
    return psBody->un32Kind == un32Kind ? psBody : nullptr;
}

// Adds a print result to a sum of positive counts.
inline int32_t n32Add(int32_t n32Sum, int iPrinted)
{
    return iPrinted > 0 ? n32Sum + iPrinted : n32Sum;
}

constexpr uint8_t kPresent = 1; // a value group's validity flag

// A new body of that kind under the owner, else null; the owner must be valid.
template <typename T> T* psMake(const char* pacName, KRA_OBJECT hOwner, uint32_t un32Kind)
{
    if (hOwner == nullptr || KRAO_bValid(hOwner) != TRUE)
    {
        return nullptr;
    }
    T* psBody = static_cast<T*>(KRAO_hCreate(pacName, sizeof(T), hOwner, 0));
    if (psBody != nullptr)
    {
        psBody->un32Kind = un32Kind;
    }
    return psBody;
}

// Common guard of the family's getters: 10 for a null output, 6 for an invalid object, 7 absent.
template <typename T, typename P> KRA_RETURN_CODE_ENUM eCheck(T* psBody, const P* pOutput, bool bPresent)
{
    if (pOutput == nullptr)
    {
        return KRA_RETURN_CODE_INVALID_INPUT;
    }
    if (psBody == nullptr)
    {
        return KRA_RETURN_CODE_INVALID_OBJECT;
    }
    return bPresent ? KRA_RETURN_CODE_SUCCESS : KRA_RETURN_CODE_NOT_AVAILABLE;
}

// UTC seconds now, 0 when the clock cannot tell.
inline uint32_t un32Now()
{
    uint32_t un32Seconds = 0;
    return OSAL_eTimeGet(&un32Seconds) == OSAL_SUCCESS ? un32Seconds : 0;
}

// A new holder of a copy of the record, stamped with the given time or now for 0, and counted
// among the live ones. Null for a null record or an invalid owner, and then nothing is counted.
template <typename T, typename R>
T* psMakeRecordHolder(const char* pacName, KRA_OBJECT hOwner, uint32_t un32Kind, const R* psRecord,
                      uint32_t un32TimeStamp, std::atomic<uint32_t>& run32Live)
{
    if (psRecord == nullptr)
    {
        return nullptr;
    }
    T* psBody = psMake<T>(pacName, hOwner, un32Kind);
    if (psBody != nullptr)
    {
        psBody->sRecord = *psRecord;
        psBody->un32TimeStamp = un32TimeStamp != 0 ? un32TimeStamp : un32Now();
        run32Live.fetch_add(1);
    }
    return psBody;
}

// Marks a record holder as received or confirmed now; a null body is left alone.
template <typename T> void vTouchRecordHolder(T* psBody)
{
    if (psBody != nullptr)
    {
        psBody->un32TimeStamp = un32Now();
    }
}

// The cache slot a record holder's record refers to, null for a null body.
template <typename T> WEATHER1_CACHE_SLOT_STRUCT* psRecordHolderSlot(T* psBody)
{
    return psBody != nullptr ? psBody->sRecord.psSlot : nullptr;
}

// Points a record holder's record at a cache slot; FALSE for a null body.
template <typename T> BOOLEAN bSetRecordHolderSlot(T* psBody, WEATHER1_CACHE_SLOT_STRUCT* psSlot)
{
    if (psBody == nullptr)
    {
        return FALSE;
    }
    psBody->sRecord.psSlot = psSlot;
    return TRUE;
}

// A record holder's reception or confirmation time, 0 for a null body.
template <typename T> uint32_t un32RecordHolderTime(const T* psBody)
{
    return psBody != nullptr ? psBody->un32TimeStamp : 0;
}

// Makes an element once (when the flags allow it) and hands the kept one out: 0, 7 absent, 41 not made.
template <typename MAKE>
KRA_RETURN_CODE_ENUM eKeptElement(KRA_OBJECT* phKept, bool bAllowed, KRA_OBJECT* phOut, MAKE tMake)
{
    if (!bAllowed)
    {
        return KRA_RETURN_CODE_NOT_AVAILABLE;
    }
    if (*phKept == nullptr)
    {
        *phKept = tMake();
        if (*phKept == nullptr)
        {
            return KRA_RETURN_CODE_ERROR;
        }
    }
    *phOut = *phKept;
    return KRA_RETURN_CODE_SUCCESS;
}

// The getter of one value that its flag marks present; the output is left alone otherwise.
template <typename T, typename P, typename V>
KRA_RETURN_CODE_ENUM eGetFlagged(T* psBody, P* pOutput, uint8_t T::*pbFlag, V T::*pValue)
{
    const KRA_RETURN_CODE_ENUM eResult =
        eCheck(psBody, pOutput, psBody != nullptr && psBody->*pbFlag == kPresent);
    if (eResult == KRA_RETURN_CODE_SUCCESS)
    {
        *pOutput = psBody->*pValue;
    }
    return eResult;
}

// The getter of a range that its flag marks present. A null minimum is bad input before the
// object is even looked at, as for a null maximum.
template <typename T>
KRA_RETURN_CODE_ENUM eGetFlaggedRange(T* psBody, uint8_t* pun8Minimum, uint8_t* pun8Maximum,
                                      uint8_t T::*pbFlag, uint8_t T::*pun8Low, uint8_t T::*pun8High)
{
    if (pun8Minimum == nullptr)
    {
        return KRA_RETURN_CODE_INVALID_INPUT;
    }
    const KRA_RETURN_CODE_ENUM eResult =
        eCheck(psBody, pun8Maximum, psBody != nullptr && psBody->*pbFlag == kPresent);
    if (eResult == KRA_RETURN_CODE_SUCCESS)
    {
        *pun8Minimum = psBody->*pun8Low;
        *pun8Maximum = psBody->*pun8High;
    }
    return eResult;
}

} // namespace weather_elements
