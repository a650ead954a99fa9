// Result-list support in the data-service manager: the per-service record, the list objects'
// slots, the target-change records and their handling on the "DSM" task (request 9), the radius
// change of the device-location list (request 10) and the receiver-position callback.
#include "data/dsm_dsrl.h"

#include <cstdio>
#include <cstring>

#include "core/device.h"
#include "core/distance.h"
#include "core/kra.h"
#include "core/kra_cm.h"
#include "core/kra_tag.h"
#include "core/location.h"
#include "data/dsrl.h"

namespace
{

inline constexpr char DSRL_ARGS_NAME[] = "DSRL:EvtTgtArgs";
inline constexpr char DSRL_LISTS_NAME[] = "DATA:DsrlLists";
inline constexpr char DSRL_IMPL_NAME_FORMAT[] = "DATA:ImplDSRL (id: %u)";
inline constexpr char DSRL_MANAGER_NAME_FORMAT[] = "DATA:MgrDSRL (id: %u)";
inline constexpr char DSRL_LIST_NAME_FORMAT[] = "%s:%s";
inline constexpr char DSRL_DATA_SERVICES_TAG[] = "DataServices";
inline constexpr char DSRL_FAVORITES_TAG[] = "Favorites";
// Passed as the timeout when the record is locked, so the callers block until they get the lock.
inline constexpr int32_t DSRL_WAIT_FOREVER = -1;
inline constexpr uint8_t DSRL_OWN_LOCK = 1;
inline constexpr uint8_t DSRL_COPY_RADIUS = 1;
// Either bit alone counts as a move. pvPositionLocked ignores a report that has neither of these
// bits nor the first-fix bit.
inline constexpr uint8_t DSRL_REASONS_MOVED = DEVICE_REASON_MOVED | DEVICE_REASON_LOCATION_REPLACED;

// Single way from a service to its record. The handle is checked in the live-object set as well as
// for null, so a record that is already destroyed gives null instead of a stale pointer. Callers
// only have to test for null, and psManager itself may be null.
DATA_DSRL_MANAGER_STRUCT* psRecordOf(DATA_MANAGER_STRUCT* psManager)
{
    if (psManager == nullptr || psManager->hDsrlManager == nullptr ||
        KRAO_bValid(psManager->hDsrlManager) != TRUE)
    {
        return nullptr;
    }
    return static_cast<DATA_DSRL_MANAGER_STRUCT*>(psManager->hDsrlManager);
}

// Lets go of the receiver-position registration and its LOCATION (the record owns both).
void vUnregister(DATA_DSRL_MANAGER_STRUCT* psRecord)
{
    if (psRecord->hRegistration == nullptr)
    {
        return;
    }
    auto hRegistration = static_cast<DEVICE_REGISTRATION_OBJECT>(psRecord->hRegistration);
    // The LOCATION has to be fetched first, because the registration is the only way to reach it
    // here and its handle is given up on the next line. It is destroyed only after the unregister,
    // so the device never holds a registration whose LOCATION is gone.
    LOCATION_OBJECT hLocation = DEVICE_hRegistrationLocation(hRegistration);
    DEVICE_vUnregister(hRegistration);
    psRecord->hRegistration = nullptr;
    psRecord->bRegistrationConfirmed = 0;
    LOCATION_vDestroy(hLocation);
    // The list may already have been freed by the service or by DSRL_vDestroyNow, so it is checked
    // before it is touched. A list that is still alive must drop its pointer to the LOCATION just
    // destroyed.
    if (psRecord->hDeviceList != nullptr && KRAO_bValid(psRecord->hDeviceList) == TRUE)
    {
        DSRL_vSetDeviceLocation(psRecord->hDeviceList, nullptr);
    }
}

// The service's "Favorites" tag below "KRA" / "DataServices", found or made; null when the
// configuration is not there.
TAG_OBJECT hFavoritesTag(DATA_ROOT_STRUCT* psRoot, DATA_MANAGER_STRUCT* psManager,
                         DATA_DSRL_MANAGER_STRUCT* psRecord)
{
    // Two levels are cached: the "DataServices" tag in the root, shared by all services, and the
    // "Favorites" tag in the service's record. A clear removes the latter from the configuration
    // and resets this field, which makes the next call look it up again.
    if (psRecord->hFavoritesTag != nullptr)
    {
        return psRecord->hFavoritesTag;
    }
    TAG_OBJECT hConfig = KRA_hConfigTag();
    if (hConfig == nullptr)
    {
        return nullptr;
    }
    if (psRoot->hDataServicesTag == nullptr &&
        TAG_eGet(DSRL_DATA_SERVICES_TAG, hConfig, &psRoot->hDataServicesTag, nullptr, TRUE) !=
            KRA_RETURN_CODE_SUCCESS)
    {
        // Reset so that a failed lookup is not mistaken for a cached tag; the next call tries
        // again.
        psRoot->hDataServicesTag = nullptr;
        return nullptr;
    }
    TAG_OBJECT hTag = nullptr;
    if (TAG_eGet(DSRL_FAVORITES_TAG, psRoot->hDataServicesTag, &hTag, psManager->acDisplayName, TRUE) !=
        KRA_RETURN_CODE_SUCCESS)
    {
        return nullptr;
    }
    psRecord->hFavoritesTag = hTag;
    return hTag;
}

// Carries the state of one walk over the stored favourites through the void pointer of
// TAG_eIterateChildren.
struct FavoriteTargets
{
    DATA_DSRL_MANAGER_STRUCT* psRecord; // the service's record
    DSRL_TARGET_ARGS_STRUCT* psArgs;    // the record being filled
    uint32_t un32Index;                 // the child's index
};

// The child index and the target count advance separately. With three children of which the second
// cannot be read, the service is asked for indexes 0, 1 and 2, while the targets land in slots 0
// and 1 and un32Count ends at 2. Returning TRUE keeps the walk going past an unreadable child.
BOOLEAN bAddFavoriteTarget(TAG_OBJECT hChild, void* pvArg)
{
    auto* psFill = static_cast<FavoriteTargets*>(pvArg);
    DSRL_TARGET_OBJECT hTarget =
        psFill->psRecord->hTargetFromTag(hChild, psFill->psRecord->hImpl, psFill->un32Index++);
    // A child the service cannot read is left out, never given as an empty slot.
    if (hTarget != nullptr)
    {
        psFill->psArgs->ahTargets[psFill->psArgs->un32Count++] = hTarget;
    }
    return TRUE;
}

// Step 4: the favourites' share of a record; returns the record to go on with.
DSRL_TARGET_ARGS_STRUCT* psFavorites(DATA_ROOT_STRUCT* psRoot, DATA_MANAGER_STRUCT* psManager,
                                     DATA_DSRL_MANAGER_STRUCT* psRecord, DSRL_TARGET_ARGS_STRUCT* psArgs)
{
    TAG_OBJECT hTag = hFavoritesTag(psRoot, psManager, psRecord);
    if (hTag == nullptr)
    {
        return psArgs;
    }
    // A create takes its targets from the configuration instead of from the caller. If there is no
    // stored child, or the new record cannot be allocated, the caller's record goes on unchanged,
    // so the list is still created.
    if (psArgs->eAction == DSRL_ACTION_CREATE)
    {
        uint32_t un32Children = 0;
        if (TAG_eNumChildren(hTag, &un32Children) != KRA_RETURN_CODE_SUCCESS || un32Children == 0)
        {
            return psArgs;
        }
        // Sized for every child, which is the most bAddFavoriteTarget can fill. un32Count is not
        // set here and the callback counts up from it, so the block has to come zeroed.
        DSRL_TARGET_ARGS_STRUCT* psStored = DATA_psAllocateDsrlArgs(un32Children);
        if (psStored == nullptr)
        {
            return psArgs;
        }
        psStored->eAction = DSRL_ACTION_CREATE;
        psStored->hList = psArgs->hList;
        psStored->eKind = DSRL_KIND_FAVORITES;
        FavoriteTargets sFill = {psRecord, psStored, 0};
        (void)TAG_eIterateChildren(hTag, bAddFavoriteTarget, &sFill);
        // The old record is freed here, targets included, so the caller must go on with the
        // returned pointer only.
        DATA_vFreeDsrlArgs(psArgs);
        return psStored;
    }
    if (psArgs->eAction != DSRL_ACTION_MODIFY)
    {
        return psArgs;
    }
    if (psArgs->eOperation == DSRL_MODIFY_CLEAR)
    {
        (void)TAG_eRemove(hTag, TRUE);
        // The cached handle names a tag that has just been removed; keeping it would send later
        // favourites to a dead tag.
        psRecord->hFavoritesTag = nullptr;
        return psArgs;
    }
    for (uint32_t un32I = 0; un32I < psArgs->un32Count; ++un32I)
    {
        // The service's callback runs for every target, whatever the operation, and only a remove
        // goes on to delete the tag it returns. The save is requested once after the loop rather
        // than per target.
        TAG_OBJECT hChild = psRecord->hTagForTarget(hTag, psArgs->ahTargets[un32I]);
        if (hChild != nullptr && psArgs->eOperation == DSRL_MODIFY_REMOVE)
        {
            (void)TAG_eRemove(hChild, TRUE);
        }
    }
    (void)CM_eRequestSave();
    return psArgs;
}

// Declared ahead because bDeviceCreate registers this callback, while its definition leads back
// through pvPositionLocked and vHandleTargets to bDeviceCreate.
void vDevicePosition(LOCATION_OBJECT hLocation, uint8_t un8Reason, DISTANCE_OBJECT hDistance,
                     void* pvArgument);

// Step 5 for a create: TRUE when the service is to be called.
BOOLEAN bDeviceCreate(DATA_ROOT_STRUCT* psRoot, DATA_MANAGER_STRUCT* psManager,
                      DATA_DSRL_MANAGER_STRUCT* psRecord, DSRL_TARGET_ARGS_STRUCT* psArgs)
{
    // A device-location create carries exactly one target, the LOCATION to follow; any other count
    // is treated as having none.
    auto hLocation = static_cast<LOCATION_OBJECT>(psArgs->un32Count == 1 ? psArgs->ahTargets[0] : nullptr);
    if (DT_hLocation(hLocation) == nullptr)
    {
        return FALSE;
    }
    // Already set when the create is repeated by the first fix, in which case the existing
    // registration and its LOCATION are kept. If registering fails, the slot still holds the
    // LOCATION, and it is freed with the record.
    if (psRecord->hRegistration == nullptr)
    {
        psRecord->hRegistration =
            DEVICE_hRegisterInternal(psRoot->hDevice, psRecord->n32Distance,
                                     static_cast<DISTANCE_UNIT_TYPE_ENUM>(psRecord->eDistanceUnit), hLocation,
                                     vDevicePosition, psManager);
        if (psRecord->hRegistration == nullptr)
        {
            return FALSE;
        }
    }
    // From here the registration owns the LOCATION; the record must not free it.
    psArgs->ahTargets[0] = nullptr;
    DSRL_vSetDeviceLocation(psArgs->hList, hLocation);
    // Without a position yet, the create stops here but the registration stays, with
    // bRegistrationConfirmed still 0. When the first fix arrives, pvPositionLocked sends a second
    // create for the same list; that one skips the registering, gets a position here and reaches
    // the service.
    if (DEVICE_bCopyPosition(psRoot->hDevice, hLocation) != TRUE)
    {
        return FALSE;
    }
    // The service gets a copy because the record's targets are destroyed with the record, and the
    // original has to live as long as the registration.
    DSRL_TARGET_OBJECT hCopy = DT_hDuplicate(nullptr, hLocation);
    if (hCopy == nullptr)
    {
        return FALSE;
    }
    psArgs->ahTargets[0] = hCopy;
    // Set only when the service is about to be called, so it tells whether the service has been
    // given the create. A destroy and a first fix both depend on it.
    psRecord->bRegistrationConfirmed = 1;
    return TRUE;
}

// Takes over psArgs and frees it on every path, so a caller must not use it afterwards. It is
// entered for request 9 and from pvPositionLocked. The steps depend on their order: the list is
// resolved and checked before its state changes, and the service is called only after the
// favourites and device-location work has settled the final targets.
void vHandleTargets(DATA_ROOT_STRUCT* psRoot, DATA_MANAGER_STRUCT* psManager, DSRL_TARGET_ARGS_STRUCT* psArgs)
{
    // 1.
    DATA_DSRL_MANAGER_STRUCT* psRecord =
        DATA_bIsRegistered(psRoot, psManager) == TRUE ? psRecordOf(psManager) : nullptr;
    // The service may have gone away while the request was waiting; then only the record is left
    // to free.
    if (psRecord == nullptr || psArgs == nullptr)
    {
        DATA_vFreeDsrlArgs(psArgs);
        return;
    }
    // 2.
    if (psArgs->eKind == DSRL_KIND_FAVORITES && psArgs->hList == nullptr)
    {
        // Lets a favourites change be posted without a list handle. If the service has no
        // favourites list either, the handle stays null and the record is dropped in step 3.
        psArgs->hList = psRecord->hFavoritesList;
    }
    // 3. The list is looked up in the live-object set before it is touched.
    const BOOLEAN bLive = psArgs->hList != nullptr && KRAO_bValid(psArgs->hList) == TRUE ? TRUE : FALSE;
    // A destroy skips the READY and ERROR checks, so a list can still be torn down when its
    // service is not ready or the list has failed. It only needs the list to be alive.
    if (psArgs->eAction != DSRL_ACTION_DESTROY)
    {
        if (psManager->eState != DATA_STATE_READY || bLive != TRUE ||
            DSRL_eState(psArgs->hList) == DSRL_STATE_ERROR)
        {
            // A list the service will never see must not wait for it in INITIAL.
            if (bLive == TRUE && psArgs->eAction == DSRL_ACTION_CREATE)
            {
                DSRL_vSetState(psArgs->hList, DSRL_STATE_ERROR);
            }
            DATA_vFreeDsrlArgs(psArgs);
            return;
        }
        if (psArgs->eAction == DSRL_ACTION_CREATE)
        {
            DSRL_vSetType(psArgs->hList, psRecord->eListType);
            DSRL_vSetState(psArgs->hList, DSRL_STATE_CREATED);
        }
        else if (psArgs->eAction == DSRL_ACTION_MODIFY)
        {
            DSRL_vMarkTargetsChanged(psArgs->hList);
        }
    }
    else if (bLive != TRUE)
    {
        DATA_vFreeDsrlArgs(psArgs);
        return;
    }
    // 4.
    if (psArgs->eKind == DSRL_KIND_FAVORITES)
    {
        // The pointer must be replaced, since psFavorites may have freed the record passed in and
        // returned another.
        psArgs = psFavorites(psRoot, psManager, psRecord, psArgs);
    }
    // 5.
    if (psArgs->eKind == DSRL_KIND_DEVICE_LOCATION)
    {
        if (psArgs->eAction == DSRL_ACTION_CREATE &&
            bDeviceCreate(psRoot, psManager, psRecord, psArgs) != TRUE)
        {
            DATA_vFreeDsrlArgs(psArgs);
            return;
        }
        // The service has not been given this list, because its create is still waiting for a
        // position. It must not get a destroy for something unknown to it, so the list and the
        // registration are cleaned up here without calling it.
        if (psArgs->eAction == DSRL_ACTION_DESTROY && psRecord->bRegistrationConfirmed == 0)
        {
            DSRL_vDestroyNow(psArgs->hList);
            vUnregister(psRecord);
            psRecord->hDeviceList = nullptr;
            DATA_vFreeDsrlArgs(psArgs);
            return;
        }
    }
    // 6.
    DATA_vCallService(psManager, DATA_EVENT_DSRL, psArgs);
    // 7.
    if (psArgs->eAction == DSRL_ACTION_DESTROY)
    {
        // The slot is emptied so that DATA_hCreateDsrlObject accepts a new list of this kind; it
        // refuses one while the slot is taken.
        if (psArgs->eKind == DSRL_KIND_FAVORITES)
        {
            psRecord->hFavoritesList = nullptr;
        }
        else if (psArgs->eKind == DSRL_KIND_DEVICE_LOCATION)
        {
            vUnregister(psRecord);
            psRecord->hDeviceList = nullptr;
        }
        // The service frees the list; one it left behind goes here so that nothing leaks.
        if (KRAO_bValid(psArgs->hList) == TRUE)
        {
            DSRL_vDestroyNow(psArgs->hList);
        }
    }
    // 8.
    DATA_vFreeDsrlArgs(psArgs);
}

// Request 10: the device-location list's radius, then the registration told again.
void vDeviceRadius(DATA_ROOT_STRUCT* psRoot, DATA_MANAGER_STRUCT* psManager, DISTANCE_OBJECT hRadius)
{
    // hRadius belongs to this function from here on. Without a registration there is nothing to
    // change, yet the radius is still destroyed at the end. The LOCATION is told to copy it, which
    // is what allows that destroy.
    DATA_DSRL_MANAGER_STRUCT* psRecord =
        DATA_bIsRegistered(psRoot, psManager) == TRUE ? psRecordOf(psManager) : nullptr;
    if (psRecord != nullptr && psRecord->hRegistration != nullptr)
    {
        auto hRegistration = static_cast<DEVICE_REGISTRATION_OBJECT>(psRecord->hRegistration);
        LOCATION_OBJECT hLocation = DEVICE_hRegistrationLocation(hRegistration);
        // Changed in place: handles the application got from DSRL_hDeviceLocation stay valid.
        if (hLocation != nullptr && LOCATION_bSetRadius(hLocation, hRadius, DSRL_COPY_RADIUS) == TRUE)
        {
            (void)DEVICE_bSetRegistrationLocation(hRegistration, 1, hLocation);
        }
    }
    DISTANCE_vDestroy(hRadius);
}

// Bundles the callback's arguments, since KRA_hCallDsmLocked passes on a single pointer.
struct PositionCall
{
    DATA_MANAGER_STRUCT* psManager; // the service
    LOCATION_OBJECT hLocation;      // the registration's LOCATION
    uint8_t un8Reason;              // DEVICE_REASON_* bits
};

// Turns a position report into a target change for the device-location list: a first fix completes
// a waiting create, a move becomes a replace. The service, its state and the list are checked
// again here, because the registration can report when the service is not ready. A failed position
// copy drops the report.
void* pvPositionLocked(DATA_ROOT_STRUCT* psRoot, void* pvArgument)
{
    auto* psCall = static_cast<PositionCall*>(pvArgument);
    DATA_MANAGER_STRUCT* psManager = psCall->psManager;
    DATA_DSRL_MANAGER_STRUCT* psRecord =
        DATA_bIsRegistered(psRoot, psManager) == TRUE ? psRecordOf(psManager) : nullptr;
    if (psRecord == nullptr || psManager->eState != DATA_STATE_READY || psRecord->hDeviceList == nullptr ||
        DEVICE_bCopyPosition(psRoot->hDevice, psCall->hLocation) != TRUE)
    {
        return nullptr;
    }
    const BOOLEAN bFirst = (psCall->un8Reason & DEVICE_REASON_FIRST_FIX) != 0 ? TRUE : FALSE;
    // Reports that are neither a first fix nor a move are ignored.
    if (bFirst != TRUE && (psCall->un8Reason & DSRL_REASONS_MOVED) == 0)
    {
        return nullptr;
    }
    // A first fix after an unconfirmed create passes the LOCATION itself (the create keeps it);
    // a move passes a copy.
    if (bFirst == TRUE && psRecord->bRegistrationConfirmed != 0)
    {
        // The service already has its create, so a first fix must not send another. This also
        // holds when a moved bit is set in the same report, because the first-fix bit takes
        // precedence.
        return nullptr;
    }
    DSRL_TARGET_OBJECT hTarget =
        bFirst == TRUE ? psCall->hLocation : DT_hDuplicate(nullptr, psCall->hLocation);
    DSRL_TARGET_ARGS_STRUCT* psArgs = hTarget != nullptr ? DATA_psAllocateDsrlArgs(1) : nullptr;
    if (psArgs == nullptr)
    {
        // Only the copy made for a move is freed. On a first fix hTarget is the registration's own
        // LOCATION, which must survive.
        if (bFirst != TRUE)
        {
            DT_vDestroy(hTarget);
        }
        return nullptr;
    }
    psArgs->eAction = bFirst == TRUE ? DSRL_ACTION_CREATE : DSRL_ACTION_MODIFY;
    psArgs->bModify = 0;
    psArgs->eOperation =
        bFirst == TRUE ? static_cast<uint32_t>(DSRL_MODIFY_ADD) : static_cast<uint32_t>(DSRL_MODIFY_REPLACE);
    psArgs->hList = psRecord->hDeviceList;
    psArgs->eKind = DSRL_KIND_DEVICE_LOCATION;
    psArgs->un32Count = 1;
    psArgs->ahTargets[0] = hTarget;
    vHandleTargets(psRoot, psManager, psArgs);
    return nullptr;
}

void vDevicePosition(LOCATION_OBJECT hLocation, uint8_t un8Reason, DISTANCE_OBJECT hDistance,
                     void* pvArgument)
{
    (void)hDistance;
    // The structure lives on this stack, so the locked call has to finish before this function
    // returns.
    PositionCall sCall = {static_cast<DATA_MANAGER_STRUCT*>(pvArgument), hLocation, un8Reason};
    (void)KRA_hCallDsmLocked(pvPositionLocked, &sCall);
}

// Sorts requests by code and casts the argument to match. Each handler frees its own argument; an
// unknown code does nothing and leaves the argument alone.
void vDsrlRequest(DATA_ROOT_STRUCT* psRoot, DATA_MANAGER_STRUCT* psManager, uint32_t un32Code,
                  void* pvArgument)
{
    if (un32Code == DATA_REQ_DSRL_TARGETS)
    {
        vHandleTargets(psRoot, psManager, static_cast<DSRL_TARGET_ARGS_STRUCT*>(pvArgument));
    }
    else if (un32Code == DATA_REQ_DEVICE_RADIUS)
    {
        vDeviceRadius(psRoot, psManager, static_cast<DISTANCE_OBJECT>(pvArgument));
    }
}

// Only stops the position reports, by dropping the registration. The record, its lists and the
// implementation object stay until vDsrlFree.
void vDsrlRemove(DATA_ROOT_STRUCT* psRoot, DATA_MANAGER_STRUCT* psManager)
{
    (void)psRoot;
    DATA_DSRL_MANAGER_STRUCT* psRecord = psRecordOf(psManager);
    if (psRecord != nullptr && KRAO_bLock(psRecord, DSRL_WAIT_FOREVER) == TRUE)
    {
        vUnregister(psRecord);
        KRAO_vUnlock(psRecord);
    }
}

// Frees a list the service left (it is going away); its slot is forgotten by the free.
void vFreeLeftList(DSRL_OBJECT hList)
{
    if (hList != nullptr && KRAO_bValid(hList) == TRUE)
    {
        DSRL_vFree(hList);
    }
}

void vDestroyRecord(DATA_MANAGER_STRUCT* psManager, DATA_DSRL_MANAGER_STRUCT* psRecord)
{
    // Done while the record and the device list still exist, as both are used in the unregister.
    vUnregister(psRecord);
    // Every list still alive goes with the service; each free takes itself out of hLists.
    void* pvList = nullptr;
    while (psRecord->hLists != nullptr && OSAL_hLinkedListFirst(psRecord->hLists, &pvList) != nullptr)
    {
        OSAL_LL_ENTRY_OBJECT hFirst = OSAL_hLinkedListFirst(psRecord->hLists, nullptr);
        vFreeLeftList(pvList);
        // If the same entry is still first, freeing the list did not take it out, for instance
        // because the handle was no longer valid. It is then removed by hand, otherwise the loop
        // would never end.
        if (OSAL_hLinkedListFirst(psRecord->hLists, nullptr) == hFirst)
        {
            (void)OSAL_eLinkedListRemove(hFirst);
        }
    }
    if (psRecord->hLists != nullptr)
    {
        (void)OSAL_eLinkedListDelete(psRecord->hLists);
        psRecord->hLists = nullptr;
    }
    // The service forgets the record before it is destroyed, and the support flags go with it, so
    // later list requests are refused.
    psManager->hDsrlManager = nullptr;
    psManager->bFavoritesSupport = 0;
    psManager->bDeviceLocationSupport = 0;
    KRAO_vDestroy(psRecord);
}

void vDsrlFree(DATA_MANAGER_STRUCT* psManager)
{
    DATA_DSRL_MANAGER_STRUCT* psRecord = psRecordOf(psManager);
    if (psRecord != nullptr)
    {
        // Read before vDestroyRecord, which frees the record holding it. The implementation object
        // goes last because the record was created on top of it.
        KRA_OBJECT hImpl = psRecord->hImpl;
        vDestroyRecord(psManager, psRecord);
        KRAO_vDestroy(hImpl);
    }
}

// Gives DISTANCE_vDestroy the void pointer signature that the peers table needs.
void vDistanceDestroy(void* pvDistance)
{
    DISTANCE_vDestroy(static_cast<DISTANCE_OBJECT>(pvDistance));
}

} // namespace

// Header and target slots share one block, so a single free releases both. For three targets the
// block is the structure plus three handles. The caller sets un32Count itself.
DSRL_TARGET_ARGS_STRUCT* DATA_psAllocateDsrlArgs(uint32_t un32Count)
{
    const size_t tSize = sizeof(DSRL_TARGET_ARGS_STRUCT) + sizeof(DSRL_TARGET_OBJECT) * un32Count;
    return static_cast<DSRL_TARGET_ARGS_STRUCT*>(OSAL_pvMemoryAllocate(DSRL_ARGS_NAME, tSize, TRUE));
}

// Destroys the targets along with the record. A target that must outlive it has to be taken out by
// setting its slot to null first, as bDeviceCreate does. A null record is accepted, which
// vHandleTargets relies on.
void DATA_vFreeDsrlArgs(DSRL_TARGET_ARGS_STRUCT* psArgs)
{
    if (psArgs == nullptr)
    {
        return;
    }
    for (uint32_t un32I = 0; un32I < psArgs->un32Count; ++un32I)
    {
        DT_vDestroy(psArgs->ahTargets[un32I]);
    }
    OSAL_vMemoryFree(psArgs);
}

// The default list type is one that DATA_hCreateDsrlSupport refuses, so a service has to choose a
// type before it can use the configuration.
DATA_DSRL_CONFIG_STRUCT* DATA_hInitDsrlConfig(DATA_DSRL_CONFIG_STRUCT* psConfig)
{
    if (psConfig != nullptr)
    {
        *psConfig = DATA_DSRL_CONFIG_STRUCT{};
        psConfig->eListType = DSRL_LIST_TYPE_NONE;
    }
    return psConfig;
}

KRA_OBJECT DATA_hCreateDsrlSupport(DATA_SERVICE_OBJECT hService, const DATA_DSRL_CONFIG_STRUCT* psConfig)
{
    DATA_MANAGER_STRUCT* psManager =
        DATA_bIsValidService(hService) == TRUE ? DATA_hManager(hService) : nullptr;
    // Favourites need both tag callbacks, as they are called without a further check. A
    // device-location list needs a non-zero distance and unit for its registration. A service can
    // have only one record at a time.
    if (psManager == nullptr || psConfig == nullptr || psConfig->eListType >= DSRL_LIST_TYPE_NONE ||
        (psConfig->bFavorites != 0 &&
         (psConfig->hTargetFromTag == nullptr || psConfig->hTagForTarget == nullptr)) ||
        (psConfig->bDeviceLocation != 0 && (psConfig->n32Distance == 0 || psConfig->eDistanceUnit == 0)) ||
        psManager->hDsrlManager != nullptr)
    {
        return nullptr;
    }
    const auto un32Id = static_cast<unsigned>(psManager->tDsi);
    char acName[KRAO_NAME_BUFFER_SIZE];
    (void)std::snprintf(acName, sizeof(acName), DSRL_IMPL_NAME_FORMAT, un32Id);
    // The object is held locked from its creation until the end of this function, so each exit
    // after this point unlocks it, and the failure paths do so before destroying it.
    KRA_OBJECT hImpl = KRAO_hCreate(acName, psConfig->un32ImplSize, nullptr, DSRL_OWN_LOCK);
    if (hImpl == nullptr)
    {
        return nullptr;
    }
    (void)std::snprintf(acName, sizeof(acName), DSRL_MANAGER_NAME_FORMAT, un32Id);
    auto* psRecord = static_cast<DATA_DSRL_MANAGER_STRUCT*>(
        KRAO_hCreate(acName, sizeof(DATA_DSRL_MANAGER_STRUCT), hImpl, 0));
    if (psRecord == nullptr)
    {
        KRAO_vUnlock(hImpl);
        KRAO_vDestroy(hImpl);
        return nullptr;
    }
    psRecord->eListType = psConfig->eListType;
    psRecord->hTargetFromTag = psConfig->hTargetFromTag;
    psRecord->hTagForTarget = psConfig->hTagForTarget;
    psRecord->n32Distance = psConfig->n32Distance;
    psRecord->eDistanceUnit = psConfig->eDistanceUnit;
    psRecord->un32ListAreaSize = psConfig->un32ListAreaSize;
    psRecord->hImpl = hImpl;
    if (OSAL_eLinkedListCreate(&psRecord->hLists, DSRL_LISTS_NAME, DATA_n16ComparePointer,
                               OSAL_LL_OPTION_LINEAR | OSAL_LL_OPTION_UNIQUE) != OSAL_SUCCESS)
    {
        KRAO_vDestroy(psRecord);
        KRAO_vUnlock(hImpl);
        KRAO_vDestroy(hImpl);
        return nullptr;
    }
    if (DATA_bLock(hService) == TRUE)
    {
        // The record is attached only once it is completely filled, and under the service lock,
        // together with the flags that DATA_hCreateDsrlObject checks.
        psManager->hDsrlManager = psRecord;
        psManager->bFavoritesSupport = psConfig->bFavorites != 0 ? 1 : 0;
        psManager->bDeviceLocationSupport = psConfig->bDeviceLocation != 0 ? 1 : 0;
        DATA_vUnlock(hService);
    }
    KRAO_vUnlock(hImpl);
    return hImpl;
}

void DATA_vDestroyDsrlSupport(DATA_SERVICE_OBJECT hService, KRA_OBJECT hImpl)
{
    DATA_MANAGER_STRUCT* psManager =
        DATA_bIsValidService(hService) == TRUE ? DATA_hManager(hService) : nullptr;
    DATA_DSRL_MANAGER_STRUCT* psRecord = psRecordOf(psManager);
    // hImpl must be the one this service's record was made with; a handle from elsewhere changes
    // nothing. It is destroyed after the service is unlocked.
    if (psRecord != nullptr && psRecord->hImpl == hImpl && DATA_bLock(hService) == TRUE)
    {
        vDestroyRecord(psManager, psRecord);
        DATA_vUnlock(hService);
        KRAO_vDestroy(hImpl);
    }
}

DSRL_OBJECT DATA_hCreateDsrlObject(DATA_SERVICE_OBJECT hService, size_t tSize, const char* pacKindName,
                                   uint32_t eKind, void** ppvArea)
{
    if (eKind > DSRL_KIND_FAVORITES || ppvArea == nullptr || pacKindName == nullptr ||
        DATA_eServiceState(hService) != DATA_STATE_READY)
    {
        return nullptr;
    }
    DATA_MANAGER_STRUCT* psManager = DATA_hManager(hService);
    DATA_DSRL_MANAGER_STRUCT* psRecord = psRecordOf(psManager);
    if (psRecord == nullptr || KRAO_bLock(psRecord, DSRL_WAIT_FOREVER) != TRUE)
    {
        return nullptr;
    }
    DSRL_OBJECT hList = nullptr;
    // A service has at most one device-location list and one favourites list, and only if it was
    // set up for that kind. Other kinds are not limited here.
    const BOOLEAN bRefused = (eKind == DSRL_KIND_DEVICE_LOCATION &&
                              (psManager->bDeviceLocationSupport == 0 || psRecord->hDeviceList != nullptr)) ||
                                     (eKind == DSRL_KIND_FAVORITES && (psManager->bFavoritesSupport == 0 ||
                                                                       psRecord->hFavoritesList != nullptr))
                                 ? TRUE
                                 : FALSE;
    if (bRefused == FALSE)
    {
        // Room for the whole text; the object name is cut to fit by KRAO_hCreate.
        char acName[KRAO_NAME_BUFFER_SIZE + DATA_DISPLAY_NAME_SIZE];
        (void)std::snprintf(acName, sizeof(acName), DSRL_LIST_NAME_FORMAT, pacKindName,
                            psManager->acDisplayName);
        // List and service area are one object. With a tSize of 200 and an area of 40, 240 bytes
        // are created and *ppvArea points 200 bytes in; with an area of 0 it is set to null.
        hList = KRAO_hCreate(acName, tSize + psRecord->un32ListAreaSize, psRecord, 0);
    }
    if (hList != nullptr && OSAL_eLinkedListAdd(psRecord->hLists, nullptr, hList) != OSAL_SUCCESS)
    {
        // A list missing from hLists would not be found when the service is destroyed, so it is
        // given up at once. *ppvArea is not written on failure.
        KRAO_vDestroy(hList);
        hList = nullptr;
    }
    if (hList != nullptr)
    {
        *ppvArea = psRecord->un32ListAreaSize > 0 ? static_cast<uint8_t*>(hList) + tSize : nullptr;
        if (eKind == DSRL_KIND_DEVICE_LOCATION)
        {
            psRecord->hDeviceList = hList;
        }
        else if (eKind == DSRL_KIND_FAVORITES)
        {
            psRecord->hFavoritesList = hList;
        }
    }
    KRAO_vUnlock(psRecord);
    return hList;
}

void DATA_vReleaseDsrlSlot(DATA_SERVICE_OBJECT hService, DSRL_OBJECT hList, uint32_t eKind)
{
    DATA_DSRL_MANAGER_STRUCT* psRecord = psRecordOf(DATA_hManager(hService));
    if (psRecord == nullptr || KRAO_bLock(psRecord, DSRL_WAIT_FOREVER) != TRUE)
    {
        return;
    }
    OSAL_LL_ENTRY_OBJECT hFound = nullptr;
    if (OSAL_eLinkedListSearch(psRecord->hLists, &hFound, hList) == OSAL_SUCCESS)
    {
        (void)OSAL_eLinkedListRemove(hFound);
    }
    // The slot is emptied only if it still holds this very list, so releasing an old list cannot
    // drop a newer one of the same kind.
    if (eKind == DSRL_KIND_DEVICE_LOCATION && psRecord->hDeviceList == hList)
    {
        psRecord->hDeviceList = nullptr;
    }
    else if (eKind == DSRL_KIND_FAVORITES && psRecord->hFavoritesList == hList)
    {
        psRecord->hFavoritesList = nullptr;
    }
    KRAO_vUnlock(psRecord);
}

BOOLEAN DATA_bPostDsrlEvent(DATA_SERVICE_OBJECT hService, DSRL_TARGET_ARGS_STRUCT* psArgs)
{
    DATA_MANAGER_STRUCT* psManager =
        DATA_bIsValidService(hService) == TRUE ? DATA_hManager(hService) : nullptr;
    // When refused here, psArgs is not freed and remains with the caller.
    if (psManager == nullptr || psArgs == nullptr ||
        (psArgs->eKind == DSRL_KIND_FAVORITES && psManager->bFavoritesSupport == 0))
    {
        return FALSE;
    }
    return DATA_bPostServiceRequest(hService, DATA_REQ_DSRL_TARGETS, psArgs);
}

DATA_DSRL_MANAGER_STRUCT* DATA_psDsrlManager(DATA_MANAGER_STRUCT* psManager)
{
    return psRecordOf(psManager);
}

// Hands out the file-local handlers as function pointers, which is how the manager reaches them.
void DATA_vFillDsrlPeers(DATA_PEERS_STRUCT* psPeers)
{
    if (psPeers != nullptr)
    {
        psPeers->vDsrlRequest = vDsrlRequest;
        psPeers->vDsrlRemove = vDsrlRemove;
        psPeers->vDsrlFree = vDsrlFree;
        psPeers->vDistanceDestroy = vDistanceDestroy;
    }
}
