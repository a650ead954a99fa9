// Result-list targets: the one small typed-object layer under locations and stock symbols, so
// that result lists, target events and data entries can copy, compare and destroy a target
// without knowing its type. A target is a library object "DT:<name>" that holds a type word in a
// header in front of the target's body; the handle is the body.
//
// The copy, compare and destroy of each type live in the type's own module, which hands them to
// this layer through one table per type (DT_TYPE_OPERATIONS_STRUCT), installed at library start.
// A type without a table behaves as "another type": it is not copied, equals nothing and is not
// destroyed by type.
//
// Destruction runs one way only: DT_vDestroy calls the type's destroy, which ends with DT_vFree;
// DT_vFree never calls back into the type. Handles are validated through the live-object set, so a
// freed target reads as invalid (type 2) without its memory being touched.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/kra_object.h"
#include "core/kra_types.h"
#include "osal/osal.h"

// ---------------------------------------------------------------------------------------------
// Types
// ---------------------------------------------------------------------------------------------

// The type word of a target.
typedef enum : uint32_t
{
    DSRL_TARGET_TYPE_LOCATION = 0,     // a LOCATION_OBJECT
    DSRL_TARGET_TYPE_STOCK_SYMBOL = 1, // a STOCK_SYMBOL_OBJECT
    DSRL_TARGET_TYPE_INVALID = 2       // no target; also what a freed target carries
} DSRL_TARGET_TYPE_ENUM;

// The number of real target types (the tables that can be installed).
inline constexpr uint32_t DT_TYPE_COUNT = DSRL_TARGET_TYPE_INVALID;

// A target: the address of its body.
typedef void* DSRL_TARGET_OBJECT;
inline constexpr DSRL_TARGET_OBJECT DSRL_TARGET_INVALID_OBJECT = nullptr;

// Object names are "DT:%s" formatted into a buffer of this size (cut to fit).
inline constexpr size_t DT_NAME_BUFFER_SIZE = KRAO_NAME_BUFFER_SIZE;
inline constexpr char DT_NAME_FORMAT[] = "DT:%s";

// The header in front of a target's body; padded so that the body keeps the allocator's alignment.
typedef struct alignas(alignof(std::max_align_t)) DT_HEADER_STRUCT
{
    DSRL_TARGET_TYPE_ENUM eType; // the target's type; DSRL_TARGET_TYPE_INVALID once freed
} DT_HEADER_STRUCT;

static_assert(sizeof(DT_HEADER_STRUCT) % alignof(std::max_align_t) == 0, "bodies keep their alignment");

// What this layer needs of one target type; its module installs it. An empty slot behaves as for
// a type without a table.
typedef struct
{
    // A copy of the target under the owner (null: a root), or null when it cannot be made.
    DSRL_TARGET_OBJECT (*hDuplicate)(KRA_OBJECT hOwner, DSRL_TARGET_OBJECT hTarget);
    // TRUE when two targets of this type are equal.
    BOOLEAN (*bEqual)(DSRL_TARGET_OBJECT hFirst, DSRL_TARGET_OBJECT hSecond);
    // Destroys a target of this type; it ends with DT_vFree.
    void (*vDestroy)(DSRL_TARGET_OBJECT hTarget);
} DT_TYPE_OPERATIONS_STRUCT;

// Installs the table of a type (copied); null empties it. A type of DT_TYPE_COUNT or above is
// ignored. Library start installs every type before the services run, and uninitialise empties
// them after the services stopped.
void DT_vSetTypeOperations(DSRL_TARGET_TYPE_ENUM eType, const DT_TYPE_OPERATIONS_STRUCT* psOperations);

// ---------------------------------------------------------------------------------------------
// The interface table
// ---------------------------------------------------------------------------------------------

// 0: the type word of a valid target; DSRL_TARGET_TYPE_INVALID for null, an invalid or a freed one.
DSRL_TARGET_TYPE_ENUM DT_eType(DSRL_TARGET_OBJECT hTarget);
// 1: the target when it is a LOCATION, else null.
DSRL_TARGET_OBJECT DT_hLocation(DSRL_TARGET_OBJECT hTarget);
// 2: the target when it is a STOCK_SYMBOL, else null.
DSRL_TARGET_OBJECT DT_hStockSymbol(DSRL_TARGET_OBJECT hTarget);

typedef struct
{
    decltype(&DT_eType) eType;               // 0
    decltype(&DT_hLocation) hLocation;       // 1
    decltype(&DT_hStockSymbol) hStockSymbol; // 2
} DT_INTERFACE_STRUCT;

// The layer's application operations, in slot order.
extern const DT_INTERFACE_STRUCT DT;

// ---------------------------------------------------------------------------------------------
// Operations of the type modules and the data-service infrastructure
// ---------------------------------------------------------------------------------------------

// Creates a library object named "DT:<name>" (KRAO_hCreate: under the parent, or a root with its
// own lock when un8OwnLock is KRAO_OWN_LOCK, then returned locked) with a zero-filled body of
// tBodySize bytes behind the header, stores the type and returns the body.
// Null: a null name, a type of DSRL_TARGET_TYPE_INVALID or above, a size whose sum with the header
// overflows, or no memory (KRAO_hCreate's failures).
DSRL_TARGET_OBJECT DT_hCreate(const char* pacName, DSRL_TARGET_TYPE_ENUM eType, size_t tBodySize,
                              KRA_OBJECT hParent, uint8_t un8OwnLock);

// A copy of the target by its type's duplicate, under the owner (null: none). Null: an invalid
// target, an owner that is not null and not a valid object, a type without a duplicate, or the
// type's own failure.
DSRL_TARGET_OBJECT DT_hDuplicate(KRA_OBJECT hOwner, DSRL_TARGET_OBJECT hTarget);

// TRUE when both targets are valid, of the same type, and equal by the type's compare. FALSE
// otherwise (also for a type without a compare).
BOOLEAN DT_bEqual(DSRL_TARGET_OBJECT hFirst, DSRL_TARGET_OBJECT hSecond);

// The library object behind a valid target (the header's address); null otherwise.
KRA_OBJECT DT_hObject(DSRL_TARGET_OBJECT hTarget);

// TRUE when the target is a live target object (its object checks).
BOOLEAN DT_bIsValid(DSRL_TARGET_OBJECT hTarget);

// Marks a valid target invalid and destroys its object (KRAO_vDestroy); never calls the type's
// destroy. An invalid target is ignored.
void DT_vFree(DSRL_TARGET_OBJECT hTarget);

// Destroys a valid target through its type's destroy; a type without one is left alone.
void DT_vDestroy(DSRL_TARGET_OBJECT hTarget);
