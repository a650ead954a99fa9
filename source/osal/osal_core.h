// The OSAL core, used by the OSAL families only: the hidden object header with its check word,
// the object-type table, generic object creation / validation / deletion, the counted allocator
// and the statistics it keeps, the per-type object lists, the core mutex, the temporary path, the
// start record in effect, and the live-object set that lets a handle be validated without
// reading memory it does not own.
//
// Live-object set: one process-wide set of addresses (sharded by address, each shard under its
// own reader-writer lock word). The core inserts every object header it creates and erases it
// before the block is freed; OSAL_hObjectCheck consults it before reading the header, so a stale,
// foreign or freed handle is refused without touching its memory. Freed object blocks stay in a
// bounded quarantine for a while, so the next object of the same size lands elsewhere and an old
// handle stays refused instead of naming the newcomer. The library's own object model uses the
// same set for its objects (OSAL_bLiveInsert / Erase / Contains on the address it hands out as a
// handle).
#pragma once

#include <cstddef>
#include <cstdint>

#include "osal/osal.h"

// ---------------------------------------------------------------------------------------------
// Object header
// ---------------------------------------------------------------------------------------------

// Lies directly in front of every object's body, in one allocation with it. Its size is a
// multiple of 16 so that bodies are 16-byte aligned.
typedef struct OSAL_OBJECT_HEADER_STRUCT
{
    void* hListEntry;            // entry of the object in its type's object list, or null
    OSAL_OBJECT hCreatorTask;    // OSAL task that created the object, null for other threads
    uintptr_t tNative;           // family's operating-system object; non-zero blocks the delete
    OSAL_OBJECT_TYPE_ENUM eType; // object type (8 once the object is being freed)
    uint32_t un32Check;          // (header address + type) XOR 0x55AA55AA, in 32-bit arithmetic
    void* pvBody;                // the body: header address + sizeof(header)
    void* pvExtra;               // body + the type's body size when extra bytes were asked, else null
} OSAL_OBJECT_HEADER_STRUCT;

static_assert(sizeof(OSAL_OBJECT_HEADER_STRUCT) % 16 == 0, "bodies must stay 16-byte aligned");

// Value XOR-ed into every check word.
inline constexpr uint32_t OSAL_OBJECT_CHECK_PATTERN = 0x55AA55AAu;

// The check word of a header at an address for a type.
constexpr uint32_t OSAL_un32ObjectCheckWord(uintptr_t tHeaderAddress, uint32_t un32Type)
{
    return (static_cast<uint32_t>(tHeaderAddress) + un32Type) ^ OSAL_OBJECT_CHECK_PATTERN;
}

// ---------------------------------------------------------------------------------------------
// Object-type table
// ---------------------------------------------------------------------------------------------

// Compare function of an object list: negative, 0 or positive (the list family's convention).
typedef int16_t (*OSAL_OBJECT_COMPARE_HANDLER)(void* pvObject1, void* pvObject2);

// One row per object type.
typedef struct
{
    OSAL_OBJECT_TYPE_ENUM eType;          // the type of the row
    size_t tBodySize;                     // bytes reserved for the body on this host
    BOOLEAN bListMemory;                  // allocated with the list family's allocator
    BOOLEAN bUnique;                      // creation first looks up an existing object by key
    BOOLEAN bZeroFill;                    // passed to the allocator
    OSAL_OBJECT_COMPARE_HANDLER tCompare; // compare function of the type's object list
    uint32_t un32ListOptions;             // options of the type's object list
} OSAL_OBJECT_TYPE_INFO_STRUCT;

// Body bytes each family may use on this host: the sizes of the 32-bit layout, doubled for
// pointer growth and rounded up to 16. Each family static_asserts that its body fits.
inline constexpr size_t OSAL_TASK_BODY_SIZE = 128;
inline constexpr size_t OSAL_QUEUE_BODY_SIZE = 256;
inline constexpr size_t OSAL_SEM_BODY_SIZE = 64;
inline constexpr size_t OSAL_TIMER_BODY_SIZE = 112;
inline constexpr size_t OSAL_MEMORY_BODY_SIZE = 16;
inline constexpr size_t OSAL_LINKED_LIST_BODY_SIZE = 48;
inline constexpr size_t OSAL_BLOCK_POOL_BODY_SIZE = 96;
inline constexpr size_t OSAL_CRC_BODY_SIZE = 160;

// The CRC body keeps its 32-bit kind word at this byte offset (behind its 64-byte name); CRC
// calculators are unique by kind, and the key of OSAL_eObjectCreate for the CRC type points to a
// uint32_t kind, which the core writes into a new object's body before listing it.
inline constexpr size_t OSAL_CRC_KIND_OFFSET = 64;

// Returns the row of a type 0-7, null for other values.
const OSAL_OBJECT_TYPE_INFO_STRUCT* OSAL_psObjectTypeInfo(OSAL_OBJECT_TYPE_ENUM eType);

// ---------------------------------------------------------------------------------------------
// Objects
// ---------------------------------------------------------------------------------------------

// Creates an object of a type with tExtraBytes behind its body. The name is a label only (not
// stored). For a unique type, *ppvBody on entry is the lookup key; an existing object with an
// equal key is returned as it is (the caller tells it from a new one by its body contents).
// Outputs: *phObject and *ppsObject receive the header address, *ppvBody the body (ppvBody may be
// null for types that are not unique). The outputs are null on every failure.
// OSAL_SUCCESS: created (or found).
// OSAL_ERROR_INVALID_POINTER: null name, null handle or null object output.
// OSAL_ERROR_INVALID_INPUT: type above 7.
// OSAL_ERROR_OUT_OF_MEMORY: no memory.
// Other codes: those of the failed add to the type's object list (OSAL_ERROR_LIST_ITEM_NOT_UNIQUE ...).
OSAL_RETURN_CODE_ENUM OSAL_eObjectCreate(OSAL_OBJECT_TYPE_ENUM eType, size_t tExtraBytes, const char* pacName,
                                         OSAL_OBJECT* phObject, OSAL_OBJECT_HEADER_STRUCT** ppsObject,
                                         void** ppvBody);

// Deletes an object made by OSAL_eObjectCreate; the object survives every failure.
// OSAL_SUCCESS: freed.
// OSAL_ERROR_INVALID_HANDLE: null, not a live object, or a wrong check word.
// OSAL_ERROR_CANNOT_DELETE_OBJECT: the native word is still set.
// Other codes: those of the failed removal from the type's object list.
OSAL_RETURN_CODE_ENUM OSAL_eObjectDelete(OSAL_OBJECT hObject);

// Returns the header of a live object of the requested type (OSAL_OBJECT_TYPE_UNKNOWN: any type)
// whose check word is right; null otherwise. Never reads memory that is not a live object.
OSAL_OBJECT_HEADER_STRUCT* OSAL_hObjectCheck(OSAL_OBJECT hObject, OSAL_OBJECT_TYPE_ENUM eType);

// The body of a validated object, or null (shorthand for OSAL_hObjectCheck(...)->pvBody).
void* OSAL_pvObjectBody(OSAL_OBJECT hObject, OSAL_OBJECT_TYPE_ENUM eType);

// The object list of a type 0-7; null for other values and for types without a list.
OSAL_LL_OBJECT OSAL_hObjectListGet(OSAL_OBJECT_TYPE_ENUM eType);

// ---------------------------------------------------------------------------------------------
// Counted allocator
// ---------------------------------------------------------------------------------------------

// Allocates through the port and counts the block (one block, the port's size) in the object
// statistics. bZeroFill TRUE zero-fills. Null when there is no memory (or tSize is 0).
void* OSAL_pvCoreAllocate(const char* pacName, size_t tSize, BOOLEAN bZeroFill);
// Frees a block of OSAL_pvCoreAllocate and uncounts it. Null does nothing.
void OSAL_vCoreFree(void* pvMemory);

// Applies a change to the named-memory statistics (atomic words: no lock is taken). Used by the
// memory family.
void OSAL_vCoreNamedStatisticsUpdate(int32_t n32Blocks, int64_t n64Bytes);
// Copies both statistics records word by word (either output may be null). Always TRUE.
BOOLEAN OSAL_bCoreStatisticsGet(OSAL_MEMORY_STATISTICS_STRUCT* psObjects,
                                OSAL_MEMORY_STATISTICS_STRUCT* psNamed);

// ---------------------------------------------------------------------------------------------
// Core mutex, start record, temporary path
// ---------------------------------------------------------------------------------------------

// Internal users of the core mutex call OSAL_eCoreLock / OSAL_eCoreUnlock (osal.h): the lock
// counts as taken also before core initialisation has made the mutex.

// The start record in effect (defaults merged with the application's record). Never null.
const OSAL_START_STRUCT* OSAL_psCoreStartRecord(void);

// Keeps a copy of the temporary path (null clears it); the old copy is freed after the mutex is
// released.
void OSAL_vCoreSetTempPath(const char* pacPath);
// The temporary path, or null when none is set.
const char* OSAL_pacCoreGetTempPath(void);

// ---------------------------------------------------------------------------------------------
// Start sequence
// ---------------------------------------------------------------------------------------------

// The start sequence that the port runs on the starting thread: core initialisation, the start
// record, drivers, time, file system, monitor, timer task, start handler. FALSE after the full
// teardown. pvArg is the OSAL_START_STRUCT* given to OSAL_bStart (may be null).
BOOLEAN OSAL_bCoreStartSequence(void* pvArg);

// Core initialisation (first step of the start sequence): zeroes the core state, installs the
// default start record, starts the statistics, makes the object lists of types 0, 6 and 7, the
// core mutex "OS:Core Mutex", and protects each list. FALSE on any failure.
BOOLEAN OSAL_bCoreInitialize(void);

// Applies the application's start record over the defaults (null function fields keep theirs).
void OSAL_vCoreApplyStartRecord(const OSAL_START_STRUCT* psStart);

// Core uninitialisation: deletes the core mutex and the object lists (nothing in the system
// calls it; the failed start runs it as its last two steps). FALSE when something was kept.
BOOLEAN OSAL_bCoreUninitialize(void);

// ---------------------------------------------------------------------------------------------
// Live-object set
// ---------------------------------------------------------------------------------------------

// Adds an address. FALSE when there is no memory or the address is already in the set.
BOOLEAN OSAL_bLiveInsert(const void* pvAddress);
// Removes an address. FALSE when it was not in the set.
BOOLEAN OSAL_bLiveErase(const void* pvAddress);
// TRUE when the address is in the set.
BOOLEAN OSAL_bLiveContains(const void* pvAddress);
// Visitor of a live address, run while the address's shard is held for reading (so the address
// cannot be erased and its memory freed meanwhile); it must not call the live-set operations.
typedef BOOLEAN (*OSAL_LIVE_VISITOR)(const void* pvAddress, void* pvArg);
// Runs the visitor on the address when it is in the set and returns its result; FALSE when the
// address is not in the set.
BOOLEAN OSAL_bLiveVisit(const void* pvAddress, OSAL_LIVE_VISITOR bVisitor, void* pvArg);
