// The library's object model: every library object is one block of OSAL named memory with a
// hidden header in front of the body the caller sees. The header carries the check word that
// tells a live handle from a stale or foreign one, and a lock that is recursive per task and
// shared by a whole tree of objects (an object created under a parent takes part in the lock of
// the tree's root). An object made without parent and without lock is plain zero-filled memory.
//
// Handles are validated through the OSAL's process-wide live-object set before any header byte is
// read, so a stale, foreign or freed handle is refused without touching its memory.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "core/kra_types.h"
#include "osal/osal.h"

// ---------------------------------------------------------------------------------------------
// Hidden header
// ---------------------------------------------------------------------------------------------

// Lies directly in front of every object's body. The lock words are atomics and need no common
// mutex: the locked word of a root is the lock itself (taken by compare-and-swap), and only the
// task holding it writes the owner and depth words. The semaphore carries only the wake-ups of
// tasks that sleep waiting for the lock. The size is rounded up so that bodies keep the
// allocator's alignment.
typedef struct alignas(alignof(std::max_align_t)) KRA_OBJECT_HEADER_STRUCT
{
    OSAL_SEM_OBJECT hLock;                // the root's semaphore; null for an object without lock
    std::atomic<uint32_t> un32Owner;      // thread id of the task holding the lock (root only)
    std::atomic<uint8_t> un8Locked;       // 0 free, 1 held, 2 held with sleepers (root only)
    std::atomic<uint32_t>* pun32Owner;    // the owner word of this object or of the tree's root
    std::atomic<uint8_t>* pun8Locked;     // the locked flag of this object or of the root
    std::atomic<uint32_t> un32Depth;      // recursion depth beyond the first take (root only)
    std::atomic<uint32_t>* pun32Depth;    // the depth word of this object or of the root
    std::atomic<uint32_t> un32ChildCount; // live objects created with this object as parent
    KRA_OBJECT hParent;                   // parent handle, null for a root
    uint32_t un32Check;                   // complement of the header's address (low 32 bits)
} KRA_OBJECT_HEADER_STRUCT;

static_assert(sizeof(KRA_OBJECT_HEADER_STRUCT) % alignof(std::max_align_t) == 0,
              "bodies must keep the allocator's alignment");

// Memory names are "KRA:%s" formatted into a buffer of this size (63 characters and the NUL).
inline constexpr size_t KRAO_NAME_BUFFER_SIZE = 64;

// Own-lock flag of KRAO_hCreate: exactly this value gives a root its own lock.
inline constexpr uint8_t KRAO_OWN_LOCK = 1;

// Time-out values of KRAO_bLock (milliseconds; any other positive value waits that long).
inline constexpr int32_t KRAO_LOCK_WAIT_FOREVER = -1;
inline constexpr int32_t KRAO_LOCK_TRY = 0;

// ---------------------------------------------------------------------------------------------
// Operations
// ---------------------------------------------------------------------------------------------

// Creates an object with a zero-filled body of tSize bytes, named "KRA:<name>" (cut to 63
// characters). With a valid parent the object joins the parent's tree and shares its root's lock
// (the own-lock flag is then ignored). Otherwise it is a root: with un8OwnLock exactly 1 it gets
// its own lock and is returned already locked by the calling task; else it has no lock.
// Returns the body, or null for: a null name, no memory, a parent that cannot be locked, or an own
// semaphore or thread id that cannot be had (whatever was made is released).
KRA_OBJECT KRAO_hCreate(const char* pacName, size_t tSize, KRA_OBJECT hParent, uint8_t un8OwnLock);

// Releases an object: lowers its parent's child count (when the parent can be locked), deletes a
// root's own semaphore, invalidates the handle and frees the block. An invalid handle is ignored.
// An object that still has children is not released: it is reported on the library's output and
// kept, since its children share the lock state in its header.
void KRAO_vDestroy(KRA_OBJECT hObject);

// TRUE when the handle is a live library object with a correct check word.
BOOLEAN KRAO_bValid(KRA_OBJECT hObject);
// The same test under its second name.
BOOLEAN KRAO_bIsValid(KRA_OBJECT hObject);

// The parent of a valid object; null for a root or an invalid handle.
KRA_OBJECT KRAO_hParent(KRA_OBJECT hObject);

// Takes the lock of the object's tree; recursive for the task that holds it. n32Timeout: -1 (any
// negative value) waits without limit, 0 only tries, a positive value waits that many ms.
// TRUE: held (or the object has no lock). FALSE: invalid handle, no thread id, the tree's
// semaphore is gone, or another task holds the lock (at once for 0, after the time-out else).
BOOLEAN KRAO_bLock(KRA_OBJECT hObject, int32_t n32Timeout);
// As KRAO_bLock without the validity test; for callers that have just validated the handle.
BOOLEAN KRAO_bLockInternal(KRA_OBJECT hObject, int32_t n32Timeout);

// Releases one level of the lock held by the calling task. Nothing happens for an invalid handle,
// an object without lock, a caller that does not hold the lock, or when the thread id cannot be
// had.
void KRAO_vUnlock(KRA_OBJECT hObject);

// TRUE when the calling task holds the tree's lock, and for an object without lock. FALSE for an
// invalid handle, or when the thread id cannot be had.
BOOLEAN KRAO_bCallerOwnsLock(KRA_OBJECT hObject);
// The same query under its second name.
BOOLEAN KRAO_bLocked(KRA_OBJECT hObject);

// TRUE when the calling task holds the tree's lock and the recorded owner equals un32ThreadId.
// FALSE for an invalid handle, an object without lock, or as for KRAO_bCallerOwnsLock.
BOOLEAN KRAO_bOwnedByTask(KRA_OBJECT hObject, uint32_t un32ThreadId);

// The number of live direct children of a valid object; 0 for an invalid handle.
uint32_t KRAO_un32ChildCount(KRA_OBJECT hObject);
