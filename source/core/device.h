// The receiver position: the receiver's current place and a list of registrations, each of which
// asks to be called back when the receiver has moved at least a given distance since its last
// call-back. The application sets the position through this interface; the position is applied
// on the data-service manager's task ("DSM"), which owns the DEVICE object and whose lock the
// object and its registrations share.
//
// Call-backs of moves run on "DSM" with its lock held: they must not post synchronously to
// "DSM". The DISTANCE handed to a call-back lives only for the call; the registrant's location is
// not owned by the registration. A call-back may unregister (itself or another registration): the
// removal then waits for the end of the walk over the registrations.
#pragma once

#include <cstdint>

#include "core/distance.h"
#include "core/kra_types.h"
#include "core/location.h"
#include "data/dsm.h"
#include "osal/osal_ll.h"

// Call-back reasons.
inline constexpr uint8_t DEVICE_REASON_FIRST_FIX = 1;         // the receiver had no position before
inline constexpr uint8_t DEVICE_REASON_MOVED = 2;             // moved at least the threshold
inline constexpr uint8_t DEVICE_REASON_LOCATION_REPLACED = 4; // DEVICE_bSetRegistrationLocation

// callback(the registrant's location, reason, distance moved (zero miles at a registration's first
// call-back, null for reason 4), argument).
typedef void (*DEVICE_CALLBACK)(LOCATION_OBJECT hLocation, uint8_t un8Reason, DISTANCE_OBJECT hDistance,
                                void* pvArgument);

// A registration, the body of the library object "DEVICE: RegStr" (a child of the DEVICE object).
typedef struct
{
    DEVICE_CALLBACK tnCallback;    // the registrant's call-back
    LOCATION_OBJECT hLocation;     // the registrant's location; not owned
    void* pvArgument;              // handed back in each call-back
    DISTANCE_OBJECT hThreshold;    // owned copy: the distance to cover before the next call-back
    LOCATION_OBJECT hLastPosition; // owned; the receiver at the last call-back, or null
    OSAL_LL_ENTRY_OBJECT hEntry;   // the record's entry in the registration list
    uint8_t un8Removed;            // 1 once unregistered during a walk (removed at its end)
} DEVICE_REGISTRATION_STRUCT;
typedef DEVICE_REGISTRATION_STRUCT* DEVICE_REGISTRATION_OBJECT;

// The body of the library object "DEVICE" (a child of the data-service manager).
typedef struct
{
    OSAL_LL_OBJECT hRegistrations; // "DEVICE: Regs": the registrations in registration order
    LOCATION_OBJECT hPosition;     // the receiver's position; made at the first fix
    uint8_t un8PositionValid;      // 1 while the position is known
    uint32_t un32Walking;          // depth of walks over the registrations in progress
    uint8_t un8RemovalsPending;    // 1 when a walk must sweep removed registrations
} DEVICE_STRUCT;
typedef DEVICE_STRUCT* DEVICE_OBJECT;

typedef struct
{
    BOOLEAN (*bSetPosition)(OSAL_FIXED_OBJECT hLat, OSAL_FIXED_OBJECT hLon); // 0
    BOOLEAN (*bGetPosition)(OSAL_FIXED_OBJECT hLat, OSAL_FIXED_OBJECT hLon); // 1
    DEVICE_REGISTRATION_OBJECT (*hRegister)
    (DISTANCE_OBJECT hDistance, LOCATION_OBJECT hLocation, DEVICE_CALLBACK tnCallback, void* pvArgument); // 2
    void (*vUnregister)(DEVICE_REGISTRATION_OBJECT hRegistration);                                        // 3
    LOCATION_OBJECT (*hRegistrationLocation)(DEVICE_REGISTRATION_OBJECT hRegistration);                   // 4
    BOOLEAN (*bSetRegistrationLocation)
    (DEVICE_REGISTRATION_OBJECT hRegistration, uint8_t un8Call,
     LOCATION_OBJECT hLocation); // 5
} DEVICE_INTERFACE_STRUCT;

extern const DEVICE_INTERFACE_STRUCT DEVICE;

// 0: hands the position to the data-service manager (applied later on "DSM"); FALSE when either is
// null or the post fails.
BOOLEAN DEVICE_bSetPosition(OSAL_FIXED_OBJECT hLat, OSAL_FIXED_OBJECT hLon);
// 1: copies the current position; FALSE for null outputs, no DEVICE, a failed lock, an unknown
// position or a failed copy.
BOOLEAN DEVICE_bGetPosition(OSAL_FIXED_OBJECT hLat, OSAL_FIXED_OBJECT hLon);
// 2: a registration with a copy of the DISTANCE; null for a null DISTANCE or call-back, no DEVICE,
// a failed lock, or when it cannot be made.
DEVICE_REGISTRATION_OBJECT DEVICE_hRegister(DISTANCE_OBJECT hDistance, LOCATION_OBJECT hLocation,
                                            DEVICE_CALLBACK tnCallback, void* pvArgument);
// 3: removes the registration (at the end of a walk in progress); nothing for a failed lock or a
// record that is not a registration.
void DEVICE_vUnregister(DEVICE_REGISTRATION_OBJECT hRegistration);
// 4: the registrant's location; null for a failed lock.
LOCATION_OBJECT DEVICE_hRegistrationLocation(DEVICE_REGISTRATION_OBJECT hRegistration);
// 5: stores the location; with un8Call exactly 1 calls the call-back at once with reason 4 on the
// caller's task. FALSE for a failed lock.
BOOLEAN DEVICE_bSetRegistrationLocation(DEVICE_REGISTRATION_OBJECT hRegistration, uint8_t un8Call,
                                        LOCATION_OBJECT hLocation);

// The manager's side (on "DSM", its lock held).
// The DEVICE object under the manager; null for an invalid manager or when it cannot be made.
KRA_OBJECT DEVICE_hCreate(KRA_OBJECT hManager);
// Destroys the position, every registration, the list and the object.
void DEVICE_vDestroy(KRA_OBJECT hDevice);
// Applies a position and calls the registrations (see the walk in device.cpp). FALSE for null
// coordinates, an invalid device, a failed position or a failed walk.
BOOLEAN DEVICE_bUpdatePosition(KRA_OBJECT hDevice, const OSAL_FIXED_OBJECT_STRUCT* psLat,
                               const OSAL_FIXED_OBJECT_STRUCT* psLon);
// As DEVICE_hRegister with a threshold DISTANCE_hCreate(value, unit), without taking the lock.
DEVICE_REGISTRATION_OBJECT DEVICE_hRegisterInternal(KRA_OBJECT hDevice, int32_t n32Value,
                                                    DISTANCE_UNIT_TYPE_ENUM eUnit, LOCATION_OBJECT hLocation,
                                                    DEVICE_CALLBACK tnCallback, void* pvArgument);
// Fills the manager's receiver-position peers (create, destroy, position update).
void DEVICE_vFillPeers(DATA_PEERS_STRUCT* psPeers);
// Moves the location to the current position; FALSE for an invalid location, an unknown position
// or a failed move.
BOOLEAN DEVICE_bCopyPosition(KRA_OBJECT hDevice, LOCATION_OBJECT hLocation);
