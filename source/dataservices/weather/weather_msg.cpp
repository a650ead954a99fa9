// Weather reports (see weather_msg.h).
#include "dataservices/weather/weather_msg.h"

#include "core/location.h"
#include "core/locid.h"

using weather_elements::n32Add;

namespace
{

// The report's payload.
typedef struct
{
    // WEATHER_MSG_vDestroy picks the destructor for these handles from eType, so a slot must only
    // hold the kind of object that eType stands for. Slot 0 is the one shared by both kinds of
    // report.
    KRA_OBJECT ahForecasts[WEATHER_FORECAST_SLOTS]; // forecasts by slot; a ski report: [0] its SKI_CONDITIONS
    LOCATION_OBJECT hLocation;                      // the location (owned unless bKey)
    STRING_OBJECT hIcaoName;                        // ICAO code (owned), or null
    uint32_t eType;                                 // WEATHER_REPORT_TYPE_ENUM
    uint8_t bKey;                                   // 1: a search key holding the caller's location
} WEATHER_MSG_STRUCT;

// The gate that the public functions taking a report go through. The entry's type is compared
// before the handle is cast, so an entry of another type comes back as null and each caller turns
// that into its own failure value. The cast works because the payload starts at the handle itself.
WEATHER_MSG_STRUCT* psReport(DE_OBJECT hReport)
{
    return DE_eType(hReport) == DE_TYPE_WEATHER_MSG ? static_cast<WEATHER_MSG_STRUCT*>(hReport) : nullptr;
}

// Common to full reports and keys. WEATHER_MSG_hCreate sets neither bKey nor the forecast slots
// afterwards, so it relies on a new payload starting out zeroed.
DE_OBJECT hMake(KRA_OBJECT hOwner, size_t tExtraSize)
{
    return DE_hCreate(WEATHER_MSG_NAME, DE_TYPE_WEATHER_MSG, sizeof(WEATHER_MSG_STRUCT), tExtraSize, hOwner,
                      0);
}

} // namespace

const char* WEATHER_pacForecastType(uint32_t eType)
{
    // Indexed directly by the type, so the order must follow WEATHER_FORECAST_TYPE_ENUM: 3 gives
    // the Sunday name, 9 the Saturday name, and 10 fails the bound below and gives the empty text.
    static constexpr const char* kapacNames[WEATHER_FORECAST_SLOTS] = {
        "WEATHER_FORECAST_TYPE_CURRENT",   "WEATHER_FORECAST_TYPE_0_3_HOUR", "WEATHER_FORECAST_TYPE_3_6_HOUR",
        "WEATHER_FORECAST_TYPE_SUNDAY",    "WEATHER_FORECAST_TYPE_MONDAY",   "WEATHER_FORECAST_TYPE_TUESDAY",
        "WEATHER_FORECAST_TYPE_WEDNESDAY", "WEATHER_FORECAST_TYPE_THURSDAY", "WEATHER_FORECAST_TYPE_FRIDAY",
        "WEATHER_FORECAST_TYPE_SATURDAY"};
    return eType < WEATHER_FORECAST_SLOTS ? kapacNames[eType] : "";
}

DE_OBJECT WEATHER_MSG_hCreate(KRA_OBJECT hOwner, size_t tExtraSize, LOCATION_OBJECT hLocation,
                              STRING_OBJECT hIcao, uint32_t eType)
{
    // The two valid types are 0 and 1, so this also refuses WEATHER_REPORT_TYPE_INVALID (2).
    // Nothing has been allocated yet, so there is nothing to undo.
    if (eType > WEATHER_REPORT_TYPE_SKI || LOCATION_bValid(hLocation) != TRUE)
    {
        return nullptr;
    }
    DE_OBJECT hReport = hMake(hOwner, tExtraSize);
    auto* psBody = static_cast<WEATHER_MSG_STRUCT*>(hReport);
    if (psBody == nullptr)
    {
        return nullptr;
    }
    // Set before the copies are made, because the failure path below calls WEATHER_MSG_vDestroy,
    // which chooses its branch by this field.
    psBody->eType = eType;
    psBody->hLocation = LOCATION_hDuplicate(hLocation);
    psBody->hIcaoName = hIcao != nullptr ? STRING_hDuplicate(hIcao) : nullptr;
    // A null ICAO copy counts as a failure only when the caller passed a code; a report without
    // one is valid.
    if (psBody->hLocation == nullptr || (hIcao != nullptr && psBody->hIcaoName == nullptr))
    {
        // bKey is still 0 here, so a location copy that did succeed is released together with the
        // entry.
        WEATHER_MSG_vDestroy(hReport);
        return nullptr;
    }
    return hReport;
}

// The location is neither copied nor checked, so the caller must keep it alive for as long as the
// key is in use. WEATHER_MSG_n32LocationId reads a key just like a full report, which lets the two
// be compared by id.
DE_OBJECT WEATHER_MSG_hCreateKey(KRA_OBJECT hOwner, LOCATION_OBJECT hLocation)
{
    DE_OBJECT hReport = hMake(hOwner, 0);
    auto* psBody = static_cast<WEATHER_MSG_STRUCT*>(hReport);
    if (psBody != nullptr)
    {
        psBody->eType = WEATHER_REPORT_TYPE_FORECAST;
        psBody->hLocation = hLocation;
        psBody->bKey = 1;
    }
    return hReport;
}

// The parts go first and the entry last, since the handles to the parts are stored inside the
// entry's payload.
void WEATHER_MSG_vDestroy(DE_OBJECT hReport)
{
    WEATHER_MSG_STRUCT* psBody = psReport(hReport);
    if (psBody == nullptr)
    {
        return;
    }
    // A key only borrows its location; destroying it here would leave the caller with a dead
    // handle.
    if (psBody->bKey == 0)
    {
        LOCATION_vDestroy(psBody->hLocation);
    }
    psBody->hLocation = nullptr;
    STRING_vDestroy(psBody->hIcaoName);
    psBody->hIcaoName = nullptr;
    if (psBody->eType == WEATHER_REPORT_TYPE_FORECAST)
    {
        for (KRA_OBJECT& rhForecast : psBody->ahForecasts)
        {
            FORECAST_vDestroy(rhForecast);
            rhForecast = nullptr;
        }
    }
    else
    {
        SKI_CONDITIONS_vDestroy(psBody->ahForecasts[0]);
        psBody->ahForecasts[0] = nullptr;
    }
    DE_vDestroy(hReport);
}

// On TRUE the report owns the forecast and destroys it on replacement or with itself. On FALSE
// nothing was stored, so the forecast is still the caller's to free.
BOOLEAN WEATHER_MSG_bSetForecast(DE_OBJECT hReport, uint32_t un32Slot, FORECAST_OBJECT hForecast)
{
    WEATHER_MSG_STRUCT* psBody = psReport(hReport);
    if (psBody == nullptr || psBody->eType != WEATHER_REPORT_TYPE_FORECAST ||
        un32Slot >= WEATHER_FORECAST_SLOTS)
    {
        return FALSE;
    }
    // Storing the handle that is already in the slot must not destroy it, or the slot would keep a
    // dangling handle.
    if (psBody->ahForecasts[un32Slot] != hForecast)
    {
        FORECAST_vDestroy(psBody->ahForecasts[un32Slot]);
    }
    psBody->ahForecasts[un32Slot] = hForecast;
    return TRUE;
}

// Ownership passes as in WEATHER_MSG_bSetForecast: taken on TRUE, left with the caller on FALSE.
// Null empties the slot.
BOOLEAN WEATHER_MSG_bSetSkiConditions(DE_OBJECT hReport, SKI_CONDITIONS_OBJECT hSki)
{
    WEATHER_MSG_STRUCT* psBody = psReport(hReport);
    if (psBody == nullptr || psBody->eType != WEATHER_REPORT_TYPE_SKI)
    {
        return FALSE;
    }
    if (psBody->ahForecasts[0] != hSki)
    {
        SKI_CONDITIONS_vDestroy(psBody->ahForecasts[0]);
    }
    psBody->ahForecasts[0] = hSki;
    return TRUE;
}

int32_t WEATHER_MSG_n32LocationId(DE_OBJECT hReport)
{
    WEATHER_MSG_STRUCT* psBody = psReport(hReport);
    if (psBody == nullptr)
    {
        return -1;
    }
    LOCID_OBJECT hLocId = LOCATION_hLocID(psBody->hLocation);
    return hLocId != nullptr ? static_cast<int32_t>(LOCID_tId(hLocId)) : -1;
}

// The handle is the report's own location, not a copy, so it must not be destroyed by the receiver
// or used after the report is gone.
DSRL_TARGET_OBJECT WEATHER_MSG_hFavoriteTarget(DE_OBJECT hReport)
{
    WEATHER_MSG_STRUCT* psBody = psReport(hReport);
    return psBody != nullptr ? psBody->hLocation : nullptr;
}

// Arguments are checked before the report, so type 10 on an invalid report answers INVALID_INPUT,
// not INVALID_OBJECT. The output is written only on success. The forecast handed out stays the
// report's and dies when its slot is replaced or the report is destroyed.
KRA_RETURN_CODE_ENUM WEATHER_MSG_eForecast(DE_OBJECT hReport, uint32_t eType, FORECAST_OBJECT* phForecast)
{
    if (eType >= WEATHER_FORECAST_SLOTS || phForecast == nullptr)
    {
        return KRA_RETURN_CODE_INVALID_INPUT;
    }
    WEATHER_MSG_STRUCT* psBody = psReport(hReport);
    if (psBody == nullptr)
    {
        return KRA_RETURN_CODE_INVALID_OBJECT;
    }
    if (psBody->eType != WEATHER_REPORT_TYPE_FORECAST)
    {
        return KRA_RETURN_CODE_ERROR;
    }
    if (psBody->ahForecasts[eType] == nullptr)
    {
        return KRA_RETURN_CODE_NOT_AVAILABLE;
    }
    *phForecast = psBody->ahForecasts[eType];
    return KRA_RETURN_CODE_SUCCESS;
}

LOCATION_OBJECT WEATHER_MSG_hLocation(DE_OBJECT hReport)
{
    WEATHER_MSG_STRUCT* psBody = psReport(hReport);
    return psBody != nullptr ? psBody->hLocation : nullptr;
}

// Same order of checks and same ownership as WEATHER_MSG_eForecast; the output is left untouched
// on failure.
KRA_RETURN_CODE_ENUM WEATHER_MSG_eSkiConditions(DE_OBJECT hReport, SKI_CONDITIONS_OBJECT* phSki)
{
    if (phSki == nullptr)
    {
        return KRA_RETURN_CODE_INVALID_INPUT;
    }
    WEATHER_MSG_STRUCT* psBody = psReport(hReport);
    if (psBody == nullptr)
    {
        return KRA_RETURN_CODE_INVALID_OBJECT;
    }
    if (psBody->eType != WEATHER_REPORT_TYPE_SKI)
    {
        return KRA_RETURN_CODE_ERROR;
    }
    if (psBody->ahForecasts[0] == nullptr)
    {
        return KRA_RETURN_CODE_NOT_AVAILABLE;
    }
    *phSki = psBody->ahForecasts[0];
    return KRA_RETURN_CODE_SUCCESS;
}

uint32_t WEATHER_MSG_eType(DE_OBJECT hReport)
{
    WEATHER_MSG_STRUCT* psBody = psReport(hReport);
    return psBody != nullptr ? psBody->eType : WEATHER_REPORT_TYPE_INVALID;
}

STRING_OBJECT WEATHER_MSG_hIcaoName(DE_OBJECT hReport)
{
    WEATHER_MSG_STRUCT* psBody = psReport(hReport);
    return psBody != nullptr ? psBody->hIcaoName : nullptr;
}

// Each write's result is folded into a running sum through n32Add, and that sum is the return
// value; -1 is returned before anything is written.
int32_t WEATHER_MSG_n32Print(DE_OBJECT hReport, OSAL_FILE_OBJECT hFile, uint32_t un32Level)
{
    WEATHER_MSG_STRUCT* psBody = psReport(hReport);
    if (psBody == nullptr || hFile == nullptr)
    {
        return -1;
    }
    int32_t n32Sum = n32Add(0, OSAL_iPrintf(hFile, "Weather Report (ICAO Name: "));
    n32Sum = n32Add(n32Sum, STRING_n32WriteToFile(psBody->hIcaoName, hFile));
    n32Sum = n32Add(n32Sum, OSAL_iPrintf(hFile, ")\n\t(LOCID: %d)",
                                         static_cast<int>(WEATHER_MSG_n32LocationId(hReport))));
    n32Sum = n32Add(n32Sum,
                    OSAL_iPrintf(hFile, "\n\tType: %s",
                                 psBody->eType == WEATHER_REPORT_TYPE_FORECAST ? "Forecast" : "Ski Report"));
    n32Sum = n32Add(n32Sum, OSAL_iPrintf(hFile, "\n\tDescription: "));
    n32Sum = n32Add(n32Sum, STRING_n32WriteToFile(LOCATION_hDescription(psBody->hLocation), hFile));
    n32Sum = n32Add(n32Sum, OSAL_iPrintf(hFile, "\n\tState: "));
    n32Sum = n32Add(n32Sum, STRING_n32WriteToFile(LOCATION_hState(psBody->hLocation), hFile));
    n32Sum = n32Add(n32Sum, OSAL_iPrintf(hFile, "\n"));
    if (psBody->eType == WEATHER_REPORT_TYPE_FORECAST)
    {
        for (uint32_t un32Slot = 0; un32Slot < WEATHER_FORECAST_SLOTS; ++un32Slot)
        {
            // Empty slots are skipped, heading included, so a report with only slots 0 and 4
            // prints two sections, in slot order.
            if (psBody->ahForecasts[un32Slot] != nullptr)
            {
                n32Sum =
                    n32Add(n32Sum, OSAL_iPrintf(hFile, "\nType: %s\n", WEATHER_pacForecastType(un32Slot)));
                n32Sum = n32Add(n32Sum, FORECAST_n32Print(psBody->ahForecasts[un32Slot], hFile, un32Level));
            }
        }
    }
    else
    {
        n32Sum = n32Add(n32Sum, SKI_CONDITIONS_n32Print(psBody->ahForecasts[0], hFile, un32Level));
    }
    return n32Sum;
}

// Filled by position, so the entries must keep the field order of WEATHER_MSG_INTERFACE_STRUCT; a
// function added there needs its place here too.
const WEATHER_MSG_INTERFACE_STRUCT WEATHER_MSG = {WEATHER_MSG_eForecast,      WEATHER_MSG_hLocation,
                                                  WEATHER_MSG_eSkiConditions, WEATHER_MSG_eType,
                                                  WEATHER_MSG_hIcaoName,      WEATHER_MSG_n32Print};
