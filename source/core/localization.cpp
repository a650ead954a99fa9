// The localization record.
#include "core/localization.h"

#include <mutex>

#include "core/kra_object.h"

namespace
{

constexpr char LOCALIZATION_OBJECT_NAME[] = "LOCALIZATION";

// The record and the mutex that serialises its creation, use and destruction.
std::mutex gsMutex;
LOCALIZATION_STRUCT* gpsRecord = nullptr;

// The record, made when there is none; the mutex is held by the caller.
LOCALIZATION_STRUCT* psRecordLocked()
{
    // Made on demand, so a call after LOCALIZATION_vUninitialize builds a fresh record. gpsRecord
    // is set last, once both default pointers are in place; a failed creation leaves it null and
    // the next call tries again.
    if (gpsRecord == nullptr)
    {
        auto* ps = static_cast<LOCALIZATION_STRUCT*>(
            KRAO_hCreate(LOCALIZATION_OBJECT_NAME, sizeof(LOCALIZATION_STRUCT), KRA_INVALID_OBJECT, 0));
        if (ps == nullptr)
        {
            return nullptr;
        }
        ps->psDefault = &LOCALIZATION_DEFAULT_SETTINGS;
        ps->psInForce = ps->psDefault;
        gpsRecord = ps;
    }
    return gpsRecord;
}

// The member pointer picks the field, which lets the four numeric getters share one lock and one
// fallback. With the defaults in force, &un32Setting4 yields 3.
uint32_t un32Field(uint32_t LOCALIZATION_SETTINGS_STRUCT::*pField)
{
    std::lock_guard<std::mutex> sGuard(gsMutex);
    LOCALIZATION_STRUCT* ps = psRecordLocked();
    if (ps == nullptr)
    {
        return 0;
    }
    // With nothing in force, the defaults are put in force only if no application record is set;
    // otherwise the answer is 0.
    if (ps->psInForce == nullptr)
    {
        if (ps->psApplication != nullptr)
        {
            return 0;
        }
        ps->psInForce = ps->psDefault;
    }
    return ps->psInForce->*pField;
}

} // namespace

BOOLEAN LOCALIZATION_bSetSettings(const LOCALIZATION_SETTINGS_STRUCT* psSettings)
{
    std::lock_guard<std::mutex> sGuard(gsMutex);
    LOCALIZATION_STRUCT* ps = psRecordLocked();
    if (ps == nullptr)
    {
        return FALSE;
    }
    // Both pointers are reset whatever was passed, so a refused record also ends with the defaults
    // in force.
    ps->psApplication = nullptr;
    ps->psInForce = ps->psDefault;
    return psSettings == nullptr ? TRUE : FALSE;
}

uint32_t LOCALIZATION_un32Setting2(void)
{
    return un32Field(&LOCALIZATION_SETTINGS_STRUCT::un32Setting2);
}

uint32_t LOCALIZATION_un32Setting3(void)
{
    return un32Field(&LOCALIZATION_SETTINGS_STRUCT::un32Setting3);
}

uint32_t LOCALIZATION_un32Setting4(void)
{
    return un32Field(&LOCALIZATION_SETTINGS_STRUCT::un32Setting4);
}

uint32_t LOCALIZATION_un32Setting5(void)
{
    return un32Field(&LOCALIZATION_SETTINGS_STRUCT::un32Setting5);
}

uint32_t LOCALIZATION_un32Reserved(void)
{
    return 0;
}

void LOCALIZATION_vUninitialize(void)
{
    // The lock spans the destruction and the reset of the pointer, so another task sees either the
    // whole record or none.
    std::lock_guard<std::mutex> sGuard(gsMutex);
    if (gpsRecord != nullptr)
    {
        KRAO_vDestroy(gpsRecord);
        gpsRecord = nullptr;
    }
}

BOOLEAN LOCALIZATION_bExists(void)
{
    std::lock_guard<std::mutex> sGuard(gsMutex);
    return gpsRecord != nullptr ? TRUE : FALSE;
}

// The entries follow the slot order of LOCALIZATION_INTERFACE_STRUCT; the four getters share one
// signature, so swapping two would still compile.
const LOCALIZATION_INTERFACE_STRUCT LOCALIZATION = {LOCALIZATION_bSetSettings, LOCALIZATION_un32Setting2,
                                                    LOCALIZATION_un32Setting3, LOCALIZATION_un32Setting4,
                                                    LOCALIZATION_un32Setting5, LOCALIZATION_un32Reserved};
