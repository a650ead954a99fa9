// Result lists: how a data service hands its results to the application. The application makes
// a list for a service with targets (or one following the receiver, or the service's favourites),
// a capacity, an optional sort and filter and a state callback; the service fills it with data
// entries on the "DSM" task, keeps it sorted and trimmed and moves it through its states; the
// application reads it when it is ready. Every change of the targets reaches the service as one
// record through the data-service manager.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/kra_object.h"
#include "core/kra_types.h"
#include "data/de.h"
#include "data/dsm_dsrl.h"
#include "data/dsm_service.h"
#include "data/dt.h"
#include "osal/osal_ll.h"

typedef enum : uint32_t
{
    DSRL_KIND_TARGETS = 0,         // explicit targets
    DSRL_KIND_DEVICE_LOCATION = 1, // follows the receiver
    DSRL_KIND_FAVORITES = 2        // the service's favourites
} DSRL_KIND_ENUM;

typedef enum : uint32_t
{
    DSRL_STATE_CREATED = 0,  // the service accepted the list
    DSRL_STATE_UPDATING = 1, // being filled
    DSRL_STATE_READY = 2,    // may be read
    DSRL_STATE_STOPPED = 3,  // freed
    DSRL_STATE_ERROR = 4,    // failed
    DSRL_STATE_INITIAL = 5   // the service has not seen the list yet
} DSRL_STATE_ENUM;

typedef enum : uint32_t
{
    DSRL_ENTRY_STATUS_NEW = 0,       // not reported yet
    DSRL_ENTRY_STATUS_UNCHANGED = 1, // reported, unchanged since
    DSRL_ENTRY_STATUS_CHANGED = 2,   // reported, changed since
    DSRL_ENTRY_STATUS_REMOVED = 3    // reported, then removed
} DSRL_ENTRY_STATUS_ENUM;

inline constexpr uint32_t DSRL_CAPACITY_UNBOUNDED = 0xFFFFFFFFu; // favourites
inline constexpr uint32_t DSRL_LIMIT_DOUBLED_MAX = 0x7FFFFFFEu;  // above: the limit is the capacity
inline constexpr char DSRL_KIND_NAME[] = "DSRL";                 // the list object's kind name

typedef int16_t (*DSRL_SORT_FUNCTION)(DSRL_OBJECT hList, DE_OBJECT hA, DE_OBJECT hB, void* pvArg);
typedef BOOLEAN (*DSRL_FILTER_FUNCTION)(DSRL_OBJECT hList, DE_OBJECT hEntry, void* pvArg);
typedef void (*DSRL_STATE_CALLBACK)(DSRL_OBJECT hList, DSRL_STATE_ENUM eState, void* pvArg);
typedef void (*DSRL_ENTRY_REMOVED_FUNCTION)(DSRL_OBJECT hList, DE_OBJECT hEntry, void* pvArg);
typedef DE_OBJECT (*DSRL_ACCEPT_FUNCTION)(DSRL_OBJECT hList, DE_OBJECT hEntry, void* pvArg);
// (list, sequence number, status, entry, argument): TRUE goes on.
typedef BOOLEAN (*DSRL_ITERATOR)(DSRL_OBJECT hList, uint32_t un32Sequence, DSRL_ENTRY_STATUS_ENUM eStatus,
                                 DE_OBJECT hEntry, void* pvArg);
typedef void (*DSRL_LOCKED_FUNCTION)(DSRL_OBJECT hList, void* pvArg);

// One entry of a list ("DSRL:Entry", zero-filled, list-embedded).
typedef struct
{
    uint32_t un32Sequence;              // from the list's counter, from 1
    uint32_t eStatus;                   // DSRL_ENTRY_STATUS_ENUM
    DE_OBJECT hEntry;                   // the data entry
    DSRL_OBJECT hList;                  // the list
    OSAL_LL_ENTRY_OBJECT hEntryElement; // element in the entry or removed list
} DSRL_ENTRY_STRUCT;

// The list object ("DSRL:<display name>", child of the service's result-list record).
typedef struct alignas(alignof(std::max_align_t)) DSRL_STRUCT
{
    uint32_t un32Capacity;                     // entries wanted; unbounded for favourites
    uint32_t un32Limit;                        // entries kept while updating
    DSRL_SORT_FUNCTION vDefaultSort;           // the service's default sort
    void* pvDefaultSortArg;                    // its argument
    DSRL_SORT_FUNCTION vSort;                  // current sort; null: insertion order
    void* pvSortArg;                           // its argument
    uint8_t bResortPending;                    // the device location was read
    DSRL_FILTER_FUNCTION bFilter;              // filter; null keeps every entry
    void* pvFilterArg;                         // its argument
    DSRL_STATE_CALLBACK vStateCallback;        // the application's callback
    void* pvCallbackArg;                       // its argument
    DATA_SERVICE_OBJECT hService;              // owning service
    DSRL_ENTRY_REMOVED_FUNCTION vEntryRemoved; // service callback per entry leaving
    void* pvEntryRemovedArg;                   // its argument
    DSRL_ACCEPT_FUNCTION hAccept;              // service's accept function
    void* pvAcceptArg;                         // its argument
    OSAL_LL_OBJECT hEntryList;                 // "DSRL:EntryList": in sort order
    OSAL_LL_OBJECT hRemovedList;               // "DSRL:RemEntryList": removed, not yet reported
    uint32_t un32Sequence;                     // last sequence number given out
    uint32_t eType;                            // the service's list type; 14 unset
    uint32_t eKind;                            // DSRL_KIND_ENUM
    uint8_t bDestroying;                       // the application asked to destroy it
    uint32_t eState;                           // DSRL_STATE_ENUM
    DSRL_TARGET_OBJECT hDeviceLocation;        // current device location of a kind-1 list
    void* pvImplArea;                          // the service's area behind this record
    uint32_t ePrevState;                       // the state the change flag compares with (READY)
    uint8_t bChangedBase;                      // always 0
    uint8_t bChanged;                          // targets changed, as seen while READY
    uint8_t bChangedPending;                   // targets changed since the last READY
    uint8_t bIterating;                        // inside DSRL_eIterate's walk
} DSRL_STRUCT;

// ---- the application's table ----
DSRL_OBJECT DSRL_hCreate(DATA_SERVICE_OBJECT hService, const DSRL_TARGET_OBJECT* pahTargets,
                         uint32_t un32Count, uint32_t un32Capacity, DSRL_SORT_FUNCTION vSort, void* pvSortArg,
                         DSRL_FILTER_FUNCTION bFilter, void* pvFilterArg, DSRL_STATE_CALLBACK vCallback,
                         void* pvCallbackArg);
DSRL_OBJECT DSRL_hCreateForDeviceLocation(DATA_SERVICE_OBJECT hService, KRA_OBJECT hRadius,
                                          uint32_t un32Capacity, DSRL_SORT_FUNCTION vSort, void* pvSortArg,
                                          DSRL_FILTER_FUNCTION bFilter, void* pvFilterArg,
                                          DSRL_STATE_CALLBACK vCallback, void* pvCallbackArg);
DSRL_OBJECT DSRL_hCreateFavorites(DATA_SERVICE_OBJECT hService, DSRL_SORT_FUNCTION vSort, void* pvSortArg,
                                  DSRL_STATE_CALLBACK vCallback, void* pvCallbackArg);
// 41 lock failed; 13 device-location list, initial or created, destroying, or inside an iterate;
// 10 an operation other than 0, 2, 3 or (add / remove) without targets; 41 the post failed or ERROR.
KRA_RETURN_CODE_ENUM DSRL_eModifyTargets(DSRL_OBJECT hList, uint32_t eOperation,
                                         const DSRL_TARGET_OBJECT* pahTargets, uint32_t un32Count);
// 13 not READY, destroying or inside an iterate; 10 capacity 0; 41 a refresh could not be posted.
KRA_RETURN_CODE_ENUM DSRL_eSetCapacity(DSRL_OBJECT hList, uint32_t un32Capacity);
KRA_RETURN_CODE_ENUM DSRL_eSetFilter(DSRL_OBJECT hList, DSRL_FILTER_FUNCTION bFilter, void* pvArg);
KRA_RETURN_CODE_ENUM DSRL_eSetSort(DSRL_OBJECT hList, DSRL_SORT_FUNCTION vSort, void* pvArg);
KRA_RETURN_CODE_ENUM DSRL_eUpdateDeviceLocation(DSRL_OBJECT hList, KRA_OBJECT hRadius);
void DSRL_vDestroy(DSRL_OBJECT hList);
DATA_SERVICE_OBJECT DSRL_hDataService(DSRL_OBJECT hList);
DSRL_TARGET_OBJECT DSRL_hDeviceLocation(DSRL_OBJECT hList);
uint32_t DSRL_eType(DSRL_OBJECT hList);
DSRL_STATE_ENUM DSRL_eState(DSRL_OBJECT hList);
uint32_t DSRL_un32Capacity(DSRL_OBJECT hList);
BOOLEAN DSRL_bChangedFlag(DSRL_OBJECT hList);
// 13 not READY, destroying or already iterating; 10 no function; 41 a list failure; 0.
KRA_RETURN_CODE_ENUM DSRL_eIterate(DSRL_OBJECT hList, DSRL_ITERATOR tnFunction, void* pvArg);
KRA_RETURN_CODE_ENUM DSRL_eLockedCall(DSRL_OBJECT hList, DSRL_LOCKED_FUNCTION tnFunction, void* pvArg);

typedef struct
{
    decltype(&DSRL_hCreate) hCreate;                                   // 0
    decltype(&DSRL_hCreateForDeviceLocation) hCreateForDeviceLocation; // 1
    decltype(&DSRL_hCreateFavorites) hCreateFavorites;                 // 2
    decltype(&DSRL_eModifyTargets) eModifyTargets;                     // 3
    decltype(&DSRL_eSetCapacity) eSetCapacity;                         // 4
    decltype(&DSRL_eSetFilter) eSetFilter;                             // 5
    decltype(&DSRL_eSetSort) eSetSort;                                 // 6
    decltype(&DSRL_eUpdateDeviceLocation) eUpdateDeviceLocation;       // 7
    decltype(&DSRL_vDestroy) vDestroy;                                 // 8
    decltype(&DSRL_hDataService) hDataService;                         // 9
    decltype(&DSRL_hDeviceLocation) hDeviceLocation;                   // 10
    decltype(&DSRL_eType) eType;                                       // 11
    decltype(&DSRL_eState) eState;                                     // 12
    decltype(&DSRL_un32Capacity) un32Capacity;                         // 13
    decltype(&DSRL_bChangedFlag) bChangedFlag;                         // 14
    decltype(&DSRL_eIterate) eIterate;                                 // 15
    decltype(&DSRL_eLockedCall) eLockedCall;                           // 16
} DSRL_INTERFACE_STRUCT;

extern const DSRL_INTERFACE_STRUCT DSRL;

// ---- service side ----
DSRL_OBJECT DSRL_hAllocate(DATA_SERVICE_OBJECT hService, uint32_t eKind, uint32_t un32Capacity,
                           DSRL_SORT_FUNCTION vSort, void* pvSortArg, DSRL_FILTER_FUNCTION bFilter,
                           void* pvFilterArg, DSRL_STATE_CALLBACK vCallback, void* pvCallbackArg);
BOOLEAN DSRL_bPostTargetEvent(DSRL_OBJECT hList, uint32_t eAction, uint32_t eOperation,
                              const DSRL_TARGET_OBJECT* pahTargets, uint32_t un32Count);
// 0 added, 1 not added, 2 error.
uint32_t DSRL_eAddEntry(DSRL_OBJECT hList, DE_OBJECT hEntry);
// 0 kept, 1 not kept (the caller removes the old entry), 2 error.
uint32_t DSRL_eReplaceEntry(DSRL_OBJECT hList, DE_OBJECT hOld, DE_OBJECT hNew);
uint32_t DSRL_eUpdateEntry(DSRL_OBJECT hList, DE_OBJECT hEntry);
void DSRL_vRemoveEntry(DSRL_OBJECT hList, DE_OBJECT hEntry);
void DSRL_vRemoveAllEntries(DSRL_OBJECT hList);
void DSRL_vSetState(DSRL_OBJECT hList, DSRL_STATE_ENUM eState);
void DSRL_vSetType(DSRL_OBJECT hList, uint32_t eType);
BOOLEAN DSRL_bSetDefaultSort(DSRL_OBJECT hList, DSRL_SORT_FUNCTION vSort, void* pvArg);
BOOLEAN DSRL_bResort(DSRL_OBJECT hList);
BOOLEAN DSRL_bSetEntryRemovedCallback(DSRL_OBJECT hList, DSRL_ENTRY_REMOVED_FUNCTION tnFunction, void* pvArg);
BOOLEAN DSRL_bSetEntryAcceptCallback(DSRL_OBJECT hList, DSRL_ACCEPT_FUNCTION tnFunction, void* pvArg);
void DSRL_vSetDeviceLocation(DSRL_OBJECT hList, DSRL_TARGET_OBJECT hLocation);
void DSRL_vMarkTargetsChanged(DSRL_OBJECT hList);
void* DSRL_hImplementationArea(DSRL_OBJECT hList);
// Like DSRL_eIterate in any state, without marking or freeing.
KRA_RETURN_CODE_ENUM DSRL_eIterateAll(DSRL_OBJECT hList, DSRL_ITERATOR tnFunction, void* pvArg);
void DSRL_vDestroyNow(DSRL_OBJECT hList);
void DSRL_vFree(DSRL_OBJECT hList);
// The kind of a valid list (DSRL_KIND_TARGETS for an invalid one).
uint32_t DSRL_eKind(DSRL_OBJECT hList);
