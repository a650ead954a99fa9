// The manager shared by the fuel-price and EV-charging services. It is the data service's private
// area: it keeps the application's callbacks, the station cache that all result lists share, the
// regions of interest the lists' targets touch, the fuel-type and brand texts, the station logos,
// the duplicate filter for price access units and the ageing of prices. A protocol handler and a
// database layer (constant tables) make a concrete service of it; they call back through
// FUEL_MGR.sServices. Everything runs on "DSM" except the application's calls, which post or read
// under the support object's lock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/distance.h"
#include "core/kra_callback.h"
#include "data/dsm_dsrl.h"
#include "data/dsm_service.h"
#include "dataservices/include/fuel_if.h"
#include "osal/osal_ll.h"

inline constexpr char FUEL_SERVICE_NAME[] = "FuelService";      // the fuel service's name
inline constexpr char EV_SERVICE_NAME[] = "EVChargingService";  // the EV-charging service's name
inline constexpr uint32_t FUEL_MGR_EVENT_MASK = 0xA007;         // state, payload, timer, lists, products
inline constexpr uint32_t FUEL_MGR_DSRL_TYPE_FUEL = 2;          // result-list type of fuel
inline constexpr uint32_t FUEL_MGR_DSRL_TYPE_EV = 1;            // result-list type of EV charging
inline constexpr uint32_t FUEL_MGR_APP_EVENT_STATE = 0x1;       // the application's "state changed"
inline constexpr uint32_t FUEL_MGR_APP_EVENTS_SUPPRESSED = 0x7; // suppressed once stopped
inline constexpr uint32_t FUEL_MGR_HASH_SECONDS = 2700;         // a repeated price unit is dropped within
inline constexpr uint32_t FUEL_MGR_PRICE_LIFETIME = 432000;     // prices live 5 days
inline constexpr uint32_t FUEL_MGR_EARLIEST_TIME = 1307383609;  // the earliest time of day taken as valid
inline constexpr int32_t FUEL_MGR_SEARCH_MILES = 37;            // radius of the enlarged search area
inline constexpr int32_t FUEL_MGR_DEVICE_MOVE_MILES = 2;        // the move that updates a device list
inline constexpr uint32_t FUEL_MGR_REFRESH_SECONDS = 1;         // the refresh timer's delay
inline constexpr uint32_t FUEL_MGR_TIMER_REFRESH = 1;           // timed-event argument: refresh
inline constexpr uint32_t FUEL_MGR_TIMER_AGEING = 0;            // timed-event argument: ageing
inline constexpr uint32_t FUEL_MGR_OPTIONS_ALLOWED = DATA_OPTION_REF_DB_PATH; // start options
inline constexpr uint32_t FUEL_MGR_ERROR = 1;                                 // the error of failed steps
inline constexpr uint32_t FUEL_MGR_ERROR_DB_WRITE = 6;            // the error of failed text / logo writes
inline constexpr uint16_t FUEL_MGR_NO_REGION = 0xFFFF;            // n16QueryRegion: none
inline constexpr uint32_t FUEL_MGR_LOGO_NAME_ROOM = 12;           // "I%03u_T%1u.png" after the directory
inline constexpr uint16_t FUEL_MGR_LOGO_ID_MAX = 999;             // logo ids that fit three digits
inline constexpr char FUEL_LOGO_FILE_FORMAT[] = "%sI%03u_T%1u%s"; // directory, id, type, extension
inline constexpr char FUEL_LOGO_EXTENSION[] = ".png";             // logos are PNG files

struct FUEL_TARGET_STRUCT;

// A region the reference database knows ("FuelManager:reg %u (dsi %u)").
typedef struct
{
    int16_t n16Region;        // region number (the list's key)
    uint32_t un32Interest;    // target locations listing the region
    uint32_t un32Exact;       // target locations listing it for their exact area
    OSAL_LL_OBJECT hHashList; // "FuelManager:PriceHashList %u (dsi %u)", made on first use
} FUEL_REGION_STRUCT;

// A price unit accepted recently ("FuelManager:PriceHashEntry %u").
typedef struct
{
    uint32_t un32Hash;           // the unit's CRC
    uint32_t un32Time;           // when it was last accepted
    OSAL_LL_ENTRY_OBJECT hEntry; // element in the region's hash list
} FUEL_PRICE_HASH_STRUCT;

// A text entry ("FuelManager:Text(B:%u ID:%u) dsi %u").
typedef struct
{
    FUEL_TEXT_ENTRY_STRUCT sText; // id, isBrand and the two STRINGs (owned)
    OSAL_LL_ENTRY_OBJECT hEntry;  // element in the text list
} FUEL_TEXT_STRUCT;

// A logo entry ("FuelManager:Logo(ID:%u Type: %u) dsi %u").
typedef struct
{
    OSAL_LL_ENTRY_OBJECT hEntry; // element in the logo list
    uint16_t un16LogoId;         // logo id
    uint32_t eLogoType;          // FUEL_LOGO_TYPE_ENUM
    uint8_t un8Version;          // version
    uint8_t un8Flag;             // flag
    IMAGE_OBJECT hImage;         // the logo's image
} FUEL_LOGO_ENTRY_STRUCT;

// The result-list implementation object of the service (own lock; every station is its child).
typedef struct
{
    DATA_SERVICE_OBJECT hService; // the service handle (first: stations read it through their owner)
    OSAL_LL_OBJECT hTextList;     // "FuelManager:Text %u"
    STRING_OBJECT hLogoDirA;      // logo directory A, or null
    STRING_OBJECT hLogoDirB;      // logo directory B, or null
    char* pacLogoPath;            // "FuelManager: LogoFilePath", or null
    size_t tLogoPathSize;         // its size
    OSAL_LL_OBJECT hLogoList;     // "FuelManager:Logos %u", or null
} FUEL_SUPPORT_STRUCT;

// The service's private area.
typedef struct
{
    uint32_t eDsrlType;                               // 2 fuel, 1 EV charging
    KRAU_CALLBACK_LIST_STRUCT sCallbacks;             // the application's callbacks
    const FUEL_PROTOCOL_INTERFACE_STRUCT* psProtocol; // the protocol handler
    FUEL_PROTOCOL_OBJECT hProtocol;                   // its object; null until ready
    const FUEL_DB_INTERFACE_STRUCT* psDb;             // the database layer
    FUEL_DB_OBJECT hDb;                               // its object; null until ready
    OSAL_LL_OBJECT hTargetList;                       // "FuelManager:Targets %u"
    FUEL_SUPPORT_STRUCT* psSupport;                   // the result-list support object
    OSAL_LL_OBJECT hStationList;                      // "FuelManager:Stations %u" (tree)
    uint8_t bSortByType;                              // 1 prices in type order, 0 in price order
    DATA_TIMED_EVENT_STRUCT* psRefreshTimer;          // argument 1
    DISTANCE_OBJECT hMaxSearchRadius;                 // 37 miles
    FUEL_TARGET_STRUCT* psQueryTarget;                // the target of a running query, or null
    uint8_t bPriceQuery;                              // 1 a price query, 0 a station query
    FUEL_STATION_OBJECT hKeyStation;                  // a station used as search key
    FUEL_REGION_STRUCT* psRegion;                     // the region of the price unit in hand
    uint8_t bRegionExact;                             // it lies in some list's exact area
    uint32_t un32MessageTime;                         // when the price unit was accepted
    uint8_t un8PriceVersion;                          // the price unit's version
    DATA_TIMED_EVENT_STRUCT* psAgeingTimer;           // argument 0
    uint32_t un32OldestPrice;                         // oldest price time held; FUEL_TIME_NONE
    uint32_t un32OldestCandidate;                     // smallest price time seen while changing
    OSAL_LL_OBJECT hRegionList;                       // "FuelManager:Regions %u" (sorted)
    STRING_OBJECT hRefDbDirectory;                    // the start option's directory, until opened
    uint32_t un32Dsi;                                 // the descriptor's DSI word (names)
} FUEL_MANAGER_STRUCT;

// The list area of a result list.
struct FUEL_TARGET_STRUCT
{
    OSAL_LL_ENTRY_OBJECT hTargetEntry;   // element in "FuelManager:Targets %u"
    OSAL_LL_ENTRY_OBJECT hQueryLocation; // the target location being refreshed
    uint8_t bQueryRegions;               // the refresh walks that location's regions
    uint16_t un16QueryRegion;            // region of the running station query; FUEL_MGR_NO_REGION
    uint8_t bQueryRun;                   // the query is to be run
    uint32_t un32QueryStation;           // its station id; FUEL_STATION_ID_ALL
    DSRL_OBJECT hDsrl;                   // the list
    uint8_t bMarked;                     // marked by an ageing pass
    uint8_t bFavorites;                  // the favourites list
    uint8_t bNeedsRefresh;               // the refresh timer loads its stations
    uint8_t bStoreOnRemove;              // stations leaving it store their prices
    OSAL_LL_OBJECT hLocations;           // "FuelManager:TargetLocations"
    DATA_SERVICE_OBJECT hService;        // the service
    uint8_t bInTargetList;               // appended to the target list
};

// A target location ("FuelManager:TargetLocation %u").
typedef struct
{
    LOCATION_OBJECT hLocation;       // taken over from the list's target
    OSAL_LL_OBJECT hRegions;         // "FuelManager:RegionsOfInterest %u"
    OSAL_LL_ENTRY_OBJECT hCursor;    // cursor of the refresh walk
    OSAL_LL_ENTRY_OBJECT hEntry;     // element in the target's locations
    LOCATION_OBJECT hSearchLocation; // hLocation, or an owned copy of 37 miles
    uint8_t bPending;                // its stations are still to be loaded
} FUEL_TARGET_LOCATION_STRUCT;

// A region a target location touches ("FuelManager:RegOfInterest %u").
typedef struct
{
    int16_t n16Region;            // region (the list's key)
    FUEL_REGION_STRUCT* psRegion; // its record; null when the reference database lacks it
    uint8_t bSearchOnly;          // only the enlarged search area covers it
    uint8_t bCountedExact;        // counted in the record's exact count
    OSAL_LL_ENTRY_OBJECT hEntry;  // element in the location's list
} FUEL_REGION_OF_INTEREST_STRUCT;

// The context of bRegionsOfInterest.
typedef struct
{
    FUEL_TARGET_LOCATION_STRUCT* psLocation; // the target location
    uint8_t bSearchOnly;                     // 1 for the search area
    uint8_t bOk;                             // cleared by a failure
} FUEL_ROI_CONTEXT_STRUCT;

// A station held for a list ("FuelManager:Station %u").
typedef struct
{
    uint8_t bInDsrl;              // the station is an entry of the list
    uint8_t bOutsideExact;        // only in the search area
    FUEL_TARGET_STRUCT* psTarget; // the list's area; null once unlinked
    FUEL_STATION_OBJECT hStation; // the station
    OSAL_LL_ENTRY_OBJECT hEntry;  // element in the station list
} FUEL_STATION_ENTRY_STRUCT;

// =============================================================================================
// Start and the manager's table
// =============================================================================================

// Starts a fuel-style service from a registration record that names the device, the service and
// the DSI word. Null for bSortByType above 1, options other than bit 0, or any failure (nothing
// stays registered).
DATA_SERVICE_OBJECT FUEL_MGR_hStart(DATA_REGISTRATION_STRUCT* psRecord, uint32_t eDsrlType,
                                    const FUEL_PROTOCOL_INTERFACE_STRUCT* psProtocol,
                                    const FUEL_DB_INTERFACE_STRUCT* psDb, uint32_t bSortByType,
                                    uint32_t un32EventMask, KRAU_CALLBACK tnCallback, void* pvUser,
                                    const DATA_SERVICE_OPTIONS_STRUCT* psOptions);

BOOLEAN FUEL_MGR_bReady(DATA_SERVICE_OBJECT hService);
BOOLEAN FUEL_MGR_bError(DATA_SERVICE_OBJECT hService);
void FUEL_MGR_vEventCallback(DATA_MANAGER_STRUCT* psManager, uint32_t un32Event, void* pvData, void* pvUser);
// 28: 10 null function or unset handle, 41 lock or walk failed, else 0. Brand entries are skipped.
KRA_RETURN_CODE_ENUM FUEL_MGR_eIterateFuelTypes(DATA_SERVICE_OBJECT hService, FUEL_TYPE_ITERATOR tnFunction,
                                                void* pvArgument);

// The manager's table (entries 23, 24, 29 and 30 belong to the concrete services' layers).
extern const FUEL_MANAGER_INTERFACE_STRUCT FUEL_MGR;

// The image format of logos ({u16 id, u8 flag, u32 type}; "%sI%03u_T%1u.png").
extern const IMAGE_FORMAT_INTERFACE_STRUCT FUEL_LOGO_FORMAT_INTERFACE;
// The logo file name into the buffer; FALSE for an id above 999, a type above 9 or a short buffer.
BOOLEAN FUEL_LOGO_bPath(const char* pacDirectory, uint16_t un16LogoId, uint32_t eLogoType, char* pacBuffer,
                        size_t tSize);

// ---- library-internal ----

// The private area of a valid service handle; null otherwise.
FUEL_MANAGER_STRUCT* FUEL_MGR_psManager(DATA_SERVICE_OBJECT hService);
// The service's timed events (null before the first ready), for tests that fire them.
DATA_TIMED_EVENT_STRUCT* FUEL_MGR_psRefreshTimer(DATA_SERVICE_OBJECT hService);
DATA_TIMED_EVENT_STRUCT* FUEL_MGR_psAgeingTimer(DATA_SERVICE_OBJECT hService);
// The refresh timer's delay from its next start on, for tests that fire the refresh themselves and
// look at a list before it; 0 restores FUEL_MGR_REFRESH_SECONDS.
void FUEL_MGR_vSetRefreshDelay(uint32_t un32Seconds);
// The text of a fuel type code, and its public type (the database layer's).
STRING_OBJECT FUEL_MGR_hFuelTypeText(uint8_t un8Code, DATA_SERVICE_OBJECT hService);
uint32_t FUEL_MGR_eFuelType(uint8_t un8Code, DATA_SERVICE_OBJECT hService);
// Reschedules the ageing timer from the oldest candidate.
void FUEL_MGR_vRescheduleAgeing(FUEL_MANAGER_STRUCT* psMgr);
// Sets every list still updating to ready (walk of the target list).
void FUEL_MGR_vFinishUpdates(FUEL_MANAGER_STRUCT* psMgr);
// Starts the refresh timer (restart, once, 1 second).
void FUEL_MGR_vStartRefresh(FUEL_MANAGER_STRUCT* psMgr);

// Part of the result lists and station cache (fuel_mgr_lists.cpp).
BOOLEAN FUEL_MGR_bUpdateStationPrices(DATA_SERVICE_OBJECT hService, uint32_t un32StationId,
                                      FUEL_PRICE_LIST_STRUCT* psPrices);
BOOLEAN FUEL_MGR_bUpdateStationAvailability(DATA_SERVICE_OBJECT hService, uint32_t un32Time,
                                            uint32_t un32StationId,
                                            const FUEL_AVAILABILITY_RECORD_STRUCT* pasRecords,
                                            uint32_t un32Count);
BOOLEAN FUEL_MGR_bAddRegionOfInterest(DATA_SERVICE_OBJECT hService, int16_t n16Region, void* pvContext);
BOOLEAN FUEL_MGR_bInTargetArea(DATA_SERVICE_OBJECT hService, int32_t n32Lat, int32_t n32Lon,
                               uint8_t* pbOutsideExact);
BOOLEAN FUEL_MGR_bInTargets(DATA_SERVICE_OBJECT hService, uint32_t un32Key, int32_t n32Lat, int32_t n32Lon);
FUEL_STATION_OBJECT FUEL_MGR_hFindStation(DATA_SERVICE_OBJECT hService, int16_t n16Region,
                                          uint32_t un32StationId, uint8_t* pbNew);
FUEL_STATION_OBJECT FUEL_MGR_hCreateStation(DATA_SERVICE_OBJECT hService,
                                            FUEL_STATION_RECORD_STRUCT* psRecord);
BOOLEAN FUEL_MGR_bSetStationPrices(DATA_SERVICE_OBJECT hService, FUEL_STATION_OBJECT hStation,
                                   FUEL_PRICE_LIST_STRUCT* psPrices, uint8_t un8Version);
BOOLEAN FUEL_MGR_bAddStation(DATA_SERVICE_OBJECT hService, FUEL_STATION_OBJECT hStation,
                             uint8_t bOutsideExact);
// The 0x2000 event: TRUE when handled (a failing list is put into ERROR by the handler).
void FUEL_MGR_vListEvent(FUEL_MANAGER_STRUCT* psMgr, DSRL_TARGET_ARGS_STRUCT* psArgs);
// The refresh timer's walk; FALSE when some target could not be refreshed.
bool FUEL_MGR_bRefreshTargets(FUEL_MANAGER_STRUCT* psMgr);
// The ageing pass's walk over the cached stations; FALSE when it failed.
bool FUEL_MGR_bAgeStations(FUEL_MANAGER_STRUCT* psMgr, uint32_t un32Cutoff);
// Marks / clears every list of the service that is neither in error nor initial.
void FUEL_MGR_vMarkUpdating(FUEL_MANAGER_STRUCT* psMgr, bool bMark);
// Re-sorts the lists of stations with that logo id.
void FUEL_MGR_vRefreshLogoUsers(FUEL_MANAGER_STRUCT* psMgr, uint16_t un16LogoId);
// Tears every target down (release).
void FUEL_MGR_vDestroyTargets(FUEL_MANAGER_STRUCT* psMgr);
// Destroys every cached station once and empties the station list (release).
void FUEL_MGR_vDropAllStations(FUEL_MANAGER_STRUCT* psMgr);
// The compare of the station list: key, then target.
int16_t FUEL_MGR_n16CompareStationEntry(void* pvA, void* pvB);
