// The receiver position.
#include "core/device.h"

#include "core/kra.h"
#include "core/kra_object.h"
#include "data/dsm.h"

namespace
{

// Keeps the receiver's position and calls back each registrant once the receiver has gone far
// enough from where that registrant was last called. DEVICE_bUpdatePosition stores the new
// coordinates and walks the registration list with bVisit, which measures against the
// registration's own last position. Registrations are child objects of the DEVICE object, so a
// registration handle alone leads back to its device and its lock. A record unregistered during a
// walk is only marked, and is freed once the outermost walk has ended. Update, create, destroy,
// DEVICE_hRegisterInternal and DEVICE_bCopyPosition take no lock themselves, while the functions
// in the DEVICE table that touch the object do.
constexpr char DEVICE_OBJECT_NAME[] = "DEVICE";
constexpr char DEVICE_LIST_NAME[] = "DEVICE: Regs";
constexpr char DEVICE_REGISTRATION_NAME[] = "DEVICE: RegStr";

DEVICE_OBJECT psValidDevice(KRA_OBJECT hDevice)
{
    return hDevice != nullptr && KRAO_bValid(hDevice) == TRUE ? static_cast<DEVICE_OBJECT>(hDevice) : nullptr;
}

// The registration's device (its parent), when the record is a live registration.
DEVICE_OBJECT psDeviceOf(DEVICE_REGISTRATION_OBJECT hRegistration)
{
    if (hRegistration == nullptr || KRAO_bValid(hRegistration) != TRUE)
    {
        return nullptr;
    }
    // The parent was set when hMakeRegistration created the record under the device.
    return psValidDevice(KRAO_hParent(hRegistration));
}

// Frees what the registration owns and then the record itself. hLocation is left alone because it
// belongs to the registrant. The record must already be out of the list.
void vFreeRegistration(DEVICE_REGISTRATION_OBJECT ps)
{
    DISTANCE_vDestroy(ps->hThreshold);
    LOCATION_vDestroy(ps->hLastPosition);
    KRAO_vDestroy(ps);
}

// Unlinks and frees the registration. FALSE when it cannot be unlinked.
bool bRemove(DEVICE_REGISTRATION_OBJECT ps)
{
    // The record is freed only after the list has let go of it, so the list never refers to freed
    // memory. On failure the record stays whole and linked.
    if (ps->hEntry != nullptr && OSAL_eLinkedListRemove(ps->hEntry) != OSAL_SUCCESS)
    {
        return false;
    }
    ps->hEntry = nullptr;
    vFreeRegistration(ps);
    return true;
}

// Iterator for vSweepRemoved: hands the first marked record back through pvArg and answers FALSE
// to end the iteration there.
BOOLEAN bSweep(void* pvData, void* pvArg)
{
    auto* ps = static_cast<DEVICE_REGISTRATION_OBJECT>(pvData);
    if (ps->un8Removed != 0)
    {
        *static_cast<DEVICE_REGISTRATION_OBJECT*>(pvArg) = ps;
        return FALSE;
    }
    return TRUE;
}

// Removes the registrations unregistered during a walk.
void vSweepRemoved(DEVICE_OBJECT psDevice)
{
    // Each pass finds one marked record and frees it after the iteration has returned, not inside
    // it, then starts again from the front. Two marked records take three passes, the last finding
    // none. A failed removal must end the loop, or the same record would be found forever.
    for (;;)
    {
        DEVICE_REGISTRATION_OBJECT psFound = nullptr;
        (void)OSAL_eLinkedListIterate(psDevice->hRegistrations, bSweep, &psFound);
        if (psFound == nullptr || !bRemove(psFound))
        {
            break;
        }
    }
    psDevice->un8RemovalsPending = 0;
}

// Takes over hThreshold: on success the registration owns it, and on each failure path it is
// destroyed here, so callers must not free it afterwards.
DEVICE_REGISTRATION_OBJECT hMakeRegistration(DEVICE_OBJECT psDevice, DISTANCE_OBJECT hThreshold,
                                             LOCATION_OBJECT hLocation, DEVICE_CALLBACK tnCallback,
                                             void* pvArgument)
{
    auto* ps = static_cast<DEVICE_REGISTRATION_OBJECT>(
        KRAO_hCreate(DEVICE_REGISTRATION_NAME, sizeof(DEVICE_REGISTRATION_STRUCT), psDevice, 0));
    if (ps == nullptr)
    {
        DISTANCE_vDestroy(hThreshold);
        return nullptr;
    }
    ps->tnCallback = tnCallback;
    ps->hLocation = hLocation;
    ps->pvArgument = pvArgument;
    ps->hThreshold = hThreshold;
    // With a known position the distance counts from here, so the first call-back waits for a full
    // threshold. Otherwise hLastPosition stays null and bVisit calls back at the next update,
    // whatever the threshold.
    if (psDevice->un8PositionValid != 0)
    {
        ps->hLastPosition = LOCATION_hDuplicate(psDevice->hPosition);
    }
    if (OSAL_eLinkedListAdd(psDevice->hRegistrations, &ps->hEntry, ps) != OSAL_SUCCESS)
    {
        ps->hEntry = nullptr;
        vFreeRegistration(ps);
        return nullptr;
    }
    return ps;
}

// The DEVICE object of the running library, locked; null when there is none or the lock fails.
DEVICE_OBJECT psLockedLibraryDevice()
{
    // On success the lock is held and the caller must release it with KRAO_vUnlock on every path
    // out.
    DEVICE_OBJECT psDevice = psValidDevice(KRA_hDevice());
    if (psDevice == nullptr || KRAO_bLock(psDevice, KRAO_LOCK_WAIT_FOREVER) != TRUE)
    {
        return nullptr;
    }
    return psDevice;
}

// Locks the registration's device; null when the record is no registration or the lock fails.
DEVICE_OBJECT psLockedDeviceOf(DEVICE_REGISTRATION_OBJECT hRegistration)
{
    DEVICE_OBJECT psDevice = psDeviceOf(hRegistration);
    if (psDevice == nullptr || KRAO_bLock(psDevice, KRAO_LOCK_WAIT_FOREVER) != TRUE)
    {
        return nullptr;
    }
    return psDevice;
}

// Argument of one walk, handed to bVisit through the iterator's pointer. It lives on the stack of
// DEVICE_bUpdatePosition, so it is good only until that walk returns.
struct WALK
{
    DEVICE_OBJECT psDevice; // the device being walked
    uint8_t un8Reason;      // the reason of this update
};

// One registration of the position walk.
BOOLEAN bVisit(void* pvData, void* pvArg)
{
    auto* ps = static_cast<DEVICE_REGISTRATION_OBJECT>(pvData);
    const auto* psWalk = static_cast<const WALK*>(pvArg);
    LOCATION_OBJECT hPosition = psWalk->psDevice->hPosition;
    // A call-back earlier in this walk may have unregistered this record. It is still linked until
    // the sweep, but must not be called again.
    if (ps->un8Removed != 0)
    {
        return TRUE;
    }
    // No starting point yet: take the present one and report zero miles. The reason is that of the
    // update, so it can be DEVICE_REASON_MOVED, for instance when the registration was made while
    // an earlier position was marked unknown.
    if (ps->hLastPosition == nullptr)
    {
        ps->hLastPosition = LOCATION_hDuplicate(hPosition);
        if (ps->hLastPosition == nullptr)
        {
            // The walk goes on to the other registrations, and since hLastPosition is still null
            // this one is tried again at the next update.
            return TRUE;
        }
        DISTANCE_OBJECT hZero = DISTANCE_hCreate(0, DISTANCE_UNIT_TYPE_MILES);
        ps->tnCallback(ps->hLocation, psWalk->un8Reason, hZero, ps->pvArgument);
        DISTANCE_vDestroy(hZero);
        return TRUE;
    }
    // An unchanged position never calls back, not even with a threshold of zero.
    if (LOCATION_bEqual(hPosition, ps->hLastPosition) == TRUE)
    {
        return TRUE;
    }
    DISTANCE_OBJECT hMoved = LOCATION_hDistance(ps->hLastPosition, hPosition);
    if (hMoved == nullptr)
    {
        return TRUE;
    }
    // The threshold is the left operand: 5 miles against 7 moved gives -1 and 5 against 5 gives 0,
    // both due, while 5 against 3 gives 1 and waits. The lower bound shuts out
    // DISTANCE_COMPARE_INVALID (-32768), which a plain test for at most 0 would take as reached.
    const int16_t n16 = DISTANCE_n16Compare(ps->hThreshold, hMoved);
    if (n16 >= -1 && n16 <= 0)
    {
        OSAL_FIXED_OBJECT hLat = LOCATION_hLat(hPosition);
        OSAL_FIXED_OBJECT hLon = LOCATION_hLon(hPosition);
        // The starting point moves only when a call-back is due, so small steps add up: with a
        // threshold of 5 miles, two steps of 3 in a straight line measure 3, then 6, and the
        // second one calls. If the move fails there is no call, and the next update measures from
        // the old point again.
        if (hLat != nullptr && hLon != nullptr &&
            LOCATION_bMoveTo(ps->hLastPosition, hLat->FixedValue, hLat->FractionalBits, hLon->FixedValue,
                             hLon->FractionalBits) == TRUE)
        {
            ps->tnCallback(ps->hLocation, psWalk->un8Reason, hMoved, ps->pvArgument);
        }
    }
    DISTANCE_vDestroy(hMoved);
    return TRUE;
}

// Applies the coordinates to the position object (made at the first fix).
bool bSetPosition(DEVICE_OBJECT psDevice, const OSAL_FIXED_OBJECT_STRUCT& sLat,
                  const OSAL_FIXED_OBJECT_STRUCT& sLon)
{
    if (psDevice->hPosition == nullptr)
    {
        // LOCATION_hCreate is given pointers to local copies because the parameters are const.
        // Later fixes move this same object instead of making a new one.
        OSAL_FIXED_OBJECT_STRUCT sLatCopy = sLat;
        OSAL_FIXED_OBJECT_STRUCT sLonCopy = sLon;
        psDevice->hPosition = LOCATION_hCreate(&sLatCopy, &sLonCopy, nullptr);
        return psDevice->hPosition != nullptr;
    }
    return LOCATION_bMoveTo(psDevice->hPosition, sLat.FixedValue, sLat.FractionalBits, sLon.FixedValue,
                            sLon.FractionalBits) == TRUE;
}

} // namespace

KRA_OBJECT DEVICE_hCreate(KRA_OBJECT hManager)
{
    if (hManager == nullptr || KRAO_bValid(hManager) != TRUE)
    {
        return nullptr;
    }
    // Only the list is set up below. The rest of the code counts on the new body starting as zero:
    // no position, not valid, no walk and no removals pending.
    auto* psDevice =
        static_cast<DEVICE_OBJECT>(KRAO_hCreate(DEVICE_OBJECT_NAME, sizeof(DEVICE_STRUCT), hManager, 0));
    if (psDevice == nullptr)
    {
        return nullptr;
    }
    if (OSAL_eLinkedListCreate(&psDevice->hRegistrations, DEVICE_LIST_NAME, nullptr, 0) != OSAL_SUCCESS)
    {
        KRAO_vDestroy(psDevice);
        return nullptr;
    }
    return psDevice;
}

void DEVICE_vDestroy(KRA_OBJECT hDevice)
{
    DEVICE_OBJECT psDevice = psValidDevice(hDevice);
    if (psDevice == nullptr)
    {
        return;
    }
    LOCATION_vDestroy(psDevice->hPosition);
    psDevice->hPosition = nullptr;
    psDevice->un8PositionValid = 0;
    // Takes the first entry until the list is empty, since each removal changes the front. The
    // registrations go before the list and the device they hang on, and their handles are dead
    // from here on. A failed removal ends the loop, which would otherwise meet the same entry
    // again.
    for (;;)
    {
        void* pvData = nullptr;
        OSAL_LL_ENTRY_OBJECT hEntry = OSAL_hLinkedListFirst(psDevice->hRegistrations, &pvData);
        if (hEntry == nullptr || pvData == nullptr ||
            !bRemove(static_cast<DEVICE_REGISTRATION_OBJECT>(pvData)))
        {
            break;
        }
    }
    (void)OSAL_eLinkedListDelete(psDevice->hRegistrations);
    KRAO_vDestroy(psDevice);
}

BOOLEAN DEVICE_bUpdatePosition(KRA_OBJECT hDevice, const OSAL_FIXED_OBJECT_STRUCT* psLat,
                               const OSAL_FIXED_OBJECT_STRUCT* psLon)
{
    DEVICE_OBJECT psDevice = psValidDevice(hDevice);
    if (psLat == nullptr || psLon == nullptr || psDevice == nullptr)
    {
        return FALSE;
    }
    // Must be decided before bSetPosition, which creates hPosition; afterwards a first fix would
    // look like a move. hPosition outlives a failed update, so the next good one still counts as a
    // move.
    const uint8_t un8Reason = psDevice->hPosition == nullptr ? DEVICE_REASON_FIRST_FIX : DEVICE_REASON_MOVED;
    if (!bSetPosition(psDevice, *psLat, *psLon))
    {
        // Until an update succeeds, readers are told that the position is unknown, although
        // hPosition may still exist.
        psDevice->un8PositionValid = 0;
        return FALSE;
    }
    // Set before the walk, so that code run from a call-back already finds the new position valid.
    psDevice->un8PositionValid = 1;
    WALK sWalk = {psDevice, un8Reason};
    // A depth rather than a flag: if a call-back starts another update, the inner walk ends at
    // depth 1 and leaves marked records alone, and the sweep waits for depth 0. Freeing them
    // earlier would pull records from under the outer walk.
    ++psDevice->un32Walking;
    const OSAL_RETURN_CODE_ENUM eWalk = OSAL_eLinkedListIterate(psDevice->hRegistrations, bVisit, &sWalk);
    --psDevice->un32Walking;
    if (psDevice->un32Walking == 0 && psDevice->un8RemovalsPending != 0)
    {
        vSweepRemoved(psDevice);
    }
    // OSAL_NO_OBJECTS is accepted, so a device without registrations still takes positions.
    if (eWalk != OSAL_SUCCESS && eWalk != OSAL_NO_OBJECTS)
    {
        psDevice->un8PositionValid = 0;
        return FALSE;
    }
    return TRUE;
}

DEVICE_REGISTRATION_OBJECT DEVICE_hRegisterInternal(KRA_OBJECT hDevice, int32_t n32Value,
                                                    DISTANCE_UNIT_TYPE_ENUM eUnit, LOCATION_OBJECT hLocation,
                                                    DEVICE_CALLBACK tnCallback, void* pvArgument)
{
    DEVICE_OBJECT psDevice = psValidDevice(hDevice);
    if (tnCallback == nullptr || psDevice == nullptr)
    {
        return nullptr;
    }
    // A negative value or an unknown unit gives null here and so no registration. After this,
    // hMakeRegistration looks after the threshold, also when it fails.
    DISTANCE_OBJECT hThreshold = DISTANCE_hCreate(n32Value, eUnit);
    if (hThreshold == nullptr)
    {
        return nullptr;
    }
    return hMakeRegistration(psDevice, hThreshold, hLocation, tnCallback, pvArgument);
}

BOOLEAN DEVICE_bCopyPosition(KRA_OBJECT hDevice, LOCATION_OBJECT hLocation)
{
    DEVICE_OBJECT psDevice = psValidDevice(hDevice);
    // un8PositionValid is set only after bSetPosition has succeeded, so a non-zero value also
    // means that hPosition is not null.
    if (psDevice == nullptr || LOCATION_bValid(hLocation) != TRUE || psDevice->un8PositionValid == 0)
    {
        return FALSE;
    }
    OSAL_FIXED_OBJECT hLat = LOCATION_hLat(psDevice->hPosition);
    OSAL_FIXED_OBJECT hLon = LOCATION_hLon(psDevice->hPosition);
    if (hLat == nullptr || hLon == nullptr)
    {
        return FALSE;
    }
    return LOCATION_bMoveTo(hLocation, hLat->FixedValue, hLat->FractionalBits, hLon->FixedValue,
                            hLon->FractionalBits);
}

BOOLEAN DEVICE_bSetPosition(OSAL_FIXED_OBJECT hLat, OSAL_FIXED_OBJECT hLon)
{
    if (hLat == nullptr || hLon == nullptr)
    {
        return FALSE;
    }
    // TRUE means only that the position was posted; a read straight afterwards may still give the
    // old one.
    return DATA_bPostDevicePosition(hLat, hLon);
}

BOOLEAN DEVICE_bGetPosition(OSAL_FIXED_OBJECT hLat, OSAL_FIXED_OBJECT hLon)
{
    if (hLat == nullptr || hLon == nullptr)
    {
        return FALSE;
    }
    DEVICE_OBJECT psDevice = psLockedLibraryDevice();
    if (psDevice == nullptr)
    {
        return FALSE;
    }
    BOOLEAN bResult = FALSE;
    if (psDevice->un8PositionValid != 0)
    {
        OSAL_FIXED_OBJECT hOwnLat = LOCATION_hLat(psDevice->hPosition);
        OSAL_FIXED_OBJECT hOwnLon = LOCATION_hLon(psDevice->hPosition);
        // The outputs count only when the answer is TRUE: the latitude may already have been
        // written when the longitude copy fails.
        bResult =
            OSAL_bFixedCopy(hOwnLat, hLat) == TRUE && OSAL_bFixedCopy(hOwnLon, hLon) == TRUE ? TRUE : FALSE;
    }
    KRAO_vUnlock(psDevice);
    return bResult;
}

DEVICE_REGISTRATION_OBJECT DEVICE_hRegister(DISTANCE_OBJECT hDistance, LOCATION_OBJECT hLocation,
                                            DEVICE_CALLBACK tnCallback, void* pvArgument)
{
    if (hDistance == nullptr || tnCallback == nullptr)
    {
        return nullptr;
    }
    DEVICE_OBJECT psDevice = psLockedLibraryDevice();
    if (psDevice == nullptr)
    {
        return nullptr;
    }
    DEVICE_REGISTRATION_OBJECT hRegistration = nullptr;
    // The registration gets its own copy, so the caller keeps hDistance and may change or destroy
    // it afterwards.
    DISTANCE_OBJECT hThreshold = DISTANCE_hDuplicate(hDistance);
    if (hThreshold != nullptr)
    {
        hRegistration = hMakeRegistration(psDevice, hThreshold, hLocation, tnCallback, pvArgument);
    }
    KRAO_vUnlock(psDevice);
    return hRegistration;
}

void DEVICE_vUnregister(DEVICE_REGISTRATION_OBJECT hRegistration)
{
    DEVICE_OBJECT psDevice = psLockedDeviceOf(hRegistration);
    if (psDevice == nullptr)
    {
        return;
    }
    // A non-zero depth is met when a call-back unregisters. The handle then stays alive until the
    // walk ends; otherwise it is freed before this function returns.
    if (psDevice->un32Walking != 0)
    {
        // The walk still holds the record: it goes when the walk ends.
        hRegistration->un8Removed = 1;
        psDevice->un8RemovalsPending = 1;
    }
    else
    {
        (void)bRemove(hRegistration);
    }
    KRAO_vUnlock(psDevice);
}

LOCATION_OBJECT DEVICE_hRegistrationLocation(DEVICE_REGISTRATION_OBJECT hRegistration)
{
    DEVICE_OBJECT psDevice = psLockedDeviceOf(hRegistration);
    if (psDevice == nullptr)
    {
        return nullptr;
    }
    LOCATION_OBJECT hLocation = hRegistration->hLocation;
    KRAO_vUnlock(psDevice);
    return hLocation;
}

BOOLEAN DEVICE_bSetRegistrationLocation(DEVICE_REGISTRATION_OBJECT hRegistration, uint8_t un8Call,
                                        LOCATION_OBJECT hLocation)
{
    DEVICE_OBJECT psDevice = psLockedDeviceOf(hRegistration);
    if (psDevice == nullptr)
    {
        return FALSE;
    }
    hRegistration->hLocation = hLocation;
    // Threshold and last position stay untouched, so the distance measured so far still counts.
    // Any value but 1 stores the location silently. The call-back runs with the device locked and
    // gets a null distance. Nothing after it reads hRegistration, because a call-back that
    // unregisters itself outside a walk frees the record at once.
    if (un8Call == 1)
    {
        hRegistration->tnCallback(hLocation, DEVICE_REASON_LOCATION_REPLACED, nullptr,
                                  hRegistration->pvArgument);
    }
    KRAO_vUnlock(psDevice);
    return TRUE;
}

const DEVICE_INTERFACE_STRUCT DEVICE = {
    DEVICE_bSetPosition, DEVICE_bGetPosition,          DEVICE_hRegister,
    DEVICE_vUnregister,  DEVICE_hRegistrationLocation, DEVICE_bSetRegistrationLocation};

void DEVICE_vFillPeers(DATA_PEERS_STRUCT* psPeers)
{
    if (psPeers != nullptr)
    {
        // The manager reaches the device through these three pointers; other fields of the
        // structure are left as they are.
        psPeers->hDeviceCreate = DEVICE_hCreate;
        psPeers->vDeviceDestroy = DEVICE_vDestroy;
        psPeers->bDeviceUpdatePosition = DEVICE_bUpdatePosition;
    }
}
