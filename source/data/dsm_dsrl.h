// Result-list support in the data-service manager: a service that offers result lists registers
// its support here, and the manager then keeps the service's device-location and favourites
// lists, the receiver-position registration that makes the first follow the receiver, and the
// favourites stored in the configuration. Every target change of a list reaches the service as
// one record (DSRL_TARGET_ARGS_STRUCT) through DSM request 9, on the "DSM" task.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/kra_object.h"
#include "core/kra_types.h"
#include "data/dsm.h"
#include "data/dsm_service.h"
#include "data/dt.h"
#include "osal/osal_ll.h"

typedef KRA_OBJECT DSRL_OBJECT; // a result list (data/dsrl.h)
typedef KRA_OBJECT TAG_OBJECT;  // a configuration tag

inline constexpr uint32_t DSRL_LIST_TYPE_NONE = 14; // the unset list type (and the limit)

// (a favourite's tag, the service's context, its index) -> a new target, or null.
typedef DSRL_TARGET_OBJECT (*DATA_DSRL_TARGET_FROM_TAG)(TAG_OBJECT hTag, void* pvContext, uint32_t un32Index);
// (the service's "Favorites" tag, a target) -> the favourite's child tag, found or created.
typedef TAG_OBJECT (*DATA_DSRL_TAG_FOR_TARGET)(TAG_OBJECT hFavorites, DSRL_TARGET_OBJECT hTarget);

// What a service gives DATA_hCreateDsrlSupport (defaults from DATA_hInitDsrlConfig).
typedef struct
{
    uint32_t eListType;                       // the type of every list of the service (14: none)
    uint32_t un32ImplSize;                    // bytes of the implementation object (0)
    uint32_t un32ListAreaSize;                // bytes of the service's area behind each list (0)
    uint8_t bFavorites;                       // a favourites list is offered (0)
    DATA_DSRL_TARGET_FROM_TAG hTargetFromTag; // required with favourites
    DATA_DSRL_TAG_FOR_TARGET hTagForTarget;   // required with favourites
    uint8_t bDeviceLocation;                  // a device-location list is offered (0)
    int32_t n32Distance;                      // the move that updates it (non-zero with it)
    uint32_t eDistanceUnit;                   // its unit (1 miles, 2 km; non-zero with it)
} DATA_DSRL_CONFIG_STRUCT;

// The service's result-list record ("DATA:MgrDSRL (id: %u)", child of the implementation object).
typedef struct
{
    uint32_t eListType;                       // from the configuration
    TAG_OBJECT hFavoritesTag;                 // the service's "Favorites" tag, null until used
    DATA_DSRL_TARGET_FROM_TAG hTargetFromTag; // from the configuration
    DATA_DSRL_TAG_FOR_TARGET hTagForTarget;   // from the configuration
    uint8_t bRegistrationConfirmed;           // the device-location list reached the service
    int32_t n32Distance;                      // from the configuration
    uint32_t eDistanceUnit;                   // from the configuration
    void* hRegistration;                      // DEVICE registration, or null
    uint32_t un32ListAreaSize;                // from the configuration
    DSRL_OBJECT hDeviceList;                  // the device-location list, or null
    DSRL_OBJECT hFavoritesList;               // the favourites list, or null
    KRA_OBJECT hImpl;                         // the implementation object (the record's parent)
    OSAL_LL_OBJECT hLists;                    // "DATA:DsrlLists": every live list, freed with the record
} DATA_DSRL_MANAGER_STRUCT;

typedef enum : uint32_t
{
    DSRL_ACTION_CREATE = 0,  // a new list
    DSRL_ACTION_MODIFY = 1,  // its targets change
    DSRL_ACTION_DESTROY = 2, // it goes away
    DSRL_ACTION_REFRESH = 3  // fill it again (capacity, filter or sort changed)
} DSRL_ACTION_ENUM;

typedef enum : uint32_t
{
    DSRL_MODIFY_ADD = 0,     // add the targets
    DSRL_MODIFY_REPLACE = 1, // the device location moved
    DSRL_MODIFY_REMOVE = 2,  // remove the targets
    DSRL_MODIFY_CLEAR = 3    // remove every target
} DSRL_MODIFY_OPERATION_ENUM;

// One target-change record ("DSRL:EvtTgtArgs", with room for its targets).
typedef struct
{
    uint32_t eAction;                // DSRL_ACTION_ENUM
    uint8_t bModify;                 // 1 from lists and entries, 0 from the position callback
    uint32_t eOperation;             // modify only: DSRL_MODIFY_OPERATION_ENUM
    DSRL_OBJECT hList;               // the list; null: the service's favourites list
    uint32_t eKind;                  // the list's kind (DSRL_KIND_ENUM)
    uint32_t un32Count;              // number of targets
    DSRL_TARGET_OBJECT ahTargets[1]; // the targets, owned by the record (un32Count of them)
} DSRL_TARGET_ARGS_STRUCT;

// A record with room for the targets (all null), or null without memory.
DSRL_TARGET_ARGS_STRUCT* DATA_psAllocateDsrlArgs(uint32_t un32Count);
// Destroys the record's targets and the record. Null does nothing.
void DATA_vFreeDsrlArgs(DSRL_TARGET_ARGS_STRUCT* psArgs);

// The defaults; returns the record (null for null).
DATA_DSRL_CONFIG_STRUCT* DATA_hInitDsrlConfig(DATA_DSRL_CONFIG_STRUCT* psConfig);
// Null for a bad service, a list type of 14 or more, favourites without both functions, device
// location without distance and unit, a second support, or no memory. Returns the
// implementation object "DATA:ImplDSRL (id: %u)" (own lock).
KRA_OBJECT DATA_hCreateDsrlSupport(DATA_SERVICE_OBJECT hService, const DATA_DSRL_CONFIG_STRUCT* psConfig);
void DATA_vDestroyDsrlSupport(DATA_SERVICE_OBJECT hService, KRA_OBJECT hImpl);
// The list object "%s:%s" (kind name, display name) of size plus the list area, under the
// record; *ppvArea gets the area behind the size. Null: kind above 2, no out pointer, the service
// not READY, no support, or a device-location / favourites list that is unsupported or exists.
DSRL_OBJECT DATA_hCreateDsrlObject(DATA_SERVICE_OBJECT hService, size_t tSize, const char* pacKindName,
                                   uint32_t eKind, void** ppvArea);
void DATA_vReleaseDsrlSlot(DATA_SERVICE_OBJECT hService, DSRL_OBJECT hList, uint32_t eKind);
// Posts request 9 (the DSM task owns the record then). FALSE (the caller keeps the record) for
// a favourites record without favourites support, or when it cannot be posted.
BOOLEAN DATA_bPostDsrlEvent(DATA_SERVICE_OBJECT hService, DSRL_TARGET_ARGS_STRUCT* psArgs);
// The service's result-list record, or null.
DATA_DSRL_MANAGER_STRUCT* DATA_psDsrlManager(DATA_MANAGER_STRUCT* psManager);

// Fills the manager's result-list slots (requests 9 and 10, removal, release, distance destroy).
void DATA_vFillDsrlPeers(DATA_PEERS_STRUCT* psPeers);
