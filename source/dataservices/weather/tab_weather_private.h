// The tabular-weather service's own records, shared by its service code (tab_weather.cpp) and
// its result-list code (tab_weather_lists.cpp).
#pragma once

#include <cstdint>

#include "data/dsm_dsrl.h"
#include "data/dsm_service.h"
#include "data/dsrl.h"
#include "data/sql.h"
#include "dataservices/weather/tab_weather.h"
#include "osal/osal_ll.h"

// The implementation object of the result-list support ("locking it is the service's data lock").
typedef struct
{
    SQL_OBJECT hDb;                         // the reference copy in use
    char acSql[TAB_WEATHER_SQL_BYTES];      // statement texts
    OSAL_LL_OBJECT hDsrlList;               // "TabWeatherService:DSRLList": the service's lists
    OSAL_LL_OBJECT hEntriesList;            // "TabWeatherService:EntriesList": every entry, by location id
    OSAL_LL_OBJECT hRemovedEntriesList;     // "TabWeatherService:RemovedEntriesList": to purge
    OSAL_LL_OBJECT hNewForecastEntriesList; // "TabWeatherService:NewForecastEntriesList": to fill
    OSAL_LL_OBJECT hNewSkiEntriesList;      // "TabWeatherService:NewSkiEntriesList": to fill
    OSAL_LL_OBJECT hNewDsrlEntriesList;     // "TabWeatherService:hNewDSRLEntriesList": scratch
    OSAL_LL_OBJECT hEntriesToAddList;       // "TabWeatherService:EntriesToAddList": scratch
    OSAL_LL_OBJECT hEntriesToRemoveList;    // "TabWeatherService:EntriesToRemoveList": scratch
    LOCATION_OBJECT hKeyLocation;           // search key: its LOCID is the id looked up
    DE_OBJECT hKeyMsg;                      // search key: a report holding hKeyLocation
    DATA_SERVICE_OBJECT hService;           // the service
} TAB_WEATHER_IMPL_STRUCT;

// The private area behind the service handle.
typedef struct
{
    TAB_WEATHER_IMPL_STRUCT* hImpl;         // the implementation object
    DATA_SERVICE_SETTINGS_STRUCT sSettings; // start options: reference directory ("DATA:RefDBPath"), bDefault
    char* pacRefDbPath;                     // the copy in use
    char* pacOtherRefDbPath;                // the other copy
    KRAU_CALLBACK_LIST_STRUCT tCallbacks;   // the application's change notification
    uint8_t bFileUpdates;                   // 1: the protocol is a file-delivery client
    DATA_TIMED_EVENT_STRUCT* hTimedEvent;   // the one-minute housekeeping timer
    WEATHER1_OBJECT hProtocol;              // the protocol, or null
} TAB_WEATHER_SERVICE_STRUCT;

// The area behind each result list.
typedef struct
{
    OSAL_LL_OBJECT hTargets;         // "TabWeatherService:DSRLDesc:TgtList": its LOCATION targets
    OSAL_LL_ENTRY_OBJECT hDsrlEntry; // its element in hDsrlList
    OSAL_LL_OBJECT hEntries;         // "TabWeatherService:DSRLDesc:EntriesList": the entries it holds
} TAB_WEATHER_DSRL_AREA_STRUCT;

// The extra area of every entry the service makes.
typedef struct
{
    OSAL_LL_OBJECT hDsrls;              // "TabWeatherService:DSRLEntry:DSRLList": lists holding it
    OSAL_LL_ENTRY_OBJECT hEntriesEntry; // its element in hEntriesList
} TAB_WEATHER_ENTRY_AREA_STRUCT;

TAB_WEATHER_SERVICE_STRUCT* TAB_WEATHER_psService(DATA_SERVICE_OBJECT hService); // null when not valid
int16_t TAB_WEATHER_n16ByHandle(void* pvA, void* pvB);                           // list compare by address
int16_t TAB_WEATHER_n16ByLocationId(void* pvA, void* pvB);                       // entries by location id

// Result lists (tab_weather_lists.cpp), all with hImpl locked.
// A target-change record: TRUE when handled; on FALSE the list is in ERROR.
bool TAB_WEATHER_bTargetEvent(TAB_WEATHER_SERVICE_STRUCT* psService, DSRL_TARGET_ARGS_STRUCT* psArgs);
// Ages every entry against the time and sets every list READY.
void TAB_WEATHER_vAgeEntries(TAB_WEATHER_SERVICE_STRUCT* psService, uint32_t un32Now);
// Frees every list area, entry and key of the implementation object (at the stop).
void TAB_WEATHER_vFreeImplementation(TAB_WEATHER_SERVICE_STRUCT* psService);
void TAB_WEATHER_vEntryRemoved(DSRL_OBJECT hList, DE_OBJECT hEntry, void* pvImpl);
DE_OBJECT TAB_WEATHER_hFindEntry(TAB_WEATHER_IMPL_STRUCT* psImpl, uint32_t un32LocationId);
// Starts the minute timer while there is something to age (one-shot, left alone when running).
void TAB_WEATHER_vRearmTimer(TAB_WEATHER_SERVICE_STRUCT* psService);
