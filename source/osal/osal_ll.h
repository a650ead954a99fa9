// Linked lists of the OSAL: the library's one collection type. A list holds data pointers in a
// doubly linked chain (circular or linear), optionally kept in the order of a compare function,
// optionally unique, optionally guarded by its own semaphore, optionally with its elements
// embedded in front of the data blocks (no allocation per element), or backed by a red-black
// tree. Entries are handles callers keep to remove or move an element without searching.
#pragma once

#include <cstddef>
#include <cstdint>

#include "osal/osal.h"

// ---------------------------------------------------------------------------------------------
// Types
// ---------------------------------------------------------------------------------------------

// An entry of a list: a chain element or, in tree mode, a tree node.
typedef struct OSAL_LL_ENTRY_STRUCT* OSAL_LL_ENTRY_OBJECT;

// The null entry.
#define OSAL_INVALID_LL_ENTRY_OBJECT ((OSAL_LL_ENTRY_OBJECT) nullptr)

// Orders two data pointers: negative, 0 (equal) or positive; called as compare(element, other).
typedef int16_t (*OSAL_LL_COMPARE_HANDLER)(void* pvData1, void* pvData2);
// Visitor of OSAL_eLinkedListIterate: TRUE goes on, anything else stops the walk.
typedef BOOLEAN (*OSAL_LL_ITERATOR_HANDLER)(void* pvData, void* pvArg);
// Called with each element's data by OSAL_eLinkedListRemoveAll.
typedef void (*OSAL_LL_RELEASE_HANDLER)(void* pvData);

// Option bits of OSAL_eLinkedListCreate.
inline constexpr uint32_t OSAL_LL_OPTION_PROTECT = 0x01;       // every operation takes the list's semaphore
inline constexpr uint32_t OSAL_LL_OPTION_CIRCULAR = 0x02;      // head and tail linked (the default)
inline constexpr uint32_t OSAL_LL_OPTION_LINEAR = 0x04;        // the chain ends in null both ways
inline constexpr uint32_t OSAL_LL_OPTION_UNIQUE = 0x08;        // equal elements are refused
inline constexpr uint32_t OSAL_LL_OPTION_EMBEDDED = 0x10;      // elements live in front of the data
inline constexpr uint32_t OSAL_LL_OPTION_BINARY_SEARCH = 0x20; // search bisects the sorted chain
inline constexpr uint32_t OSAL_LL_OPTION_RBTREE = 0x40;        // entries are red-black tree nodes
inline constexpr uint32_t OSAL_LL_OPTIONS_ALL = 0x7F;          // every accepted bit

// Bytes in front of every block of OSAL_pvLinkedListMemoryAllocate (the embedded element,
// rounded up so that the data stays 16-byte aligned).
inline constexpr size_t OSAL_LL_EMBEDDED_PREFIX_BYTES = 32;

// ---------------------------------------------------------------------------------------------
// Create and delete
// ---------------------------------------------------------------------------------------------

// Creates a list. *phList is cleared first. Tree mode implies unique.
// OSAL_SUCCESS: *phList holds the list.
// OSAL_ERROR_INVALID_POINTER: null output or null name.
// OSAL_ERROR_UNSUPPORTED_OPTION: bits above 0x7F, or circular and linear together.
// OSAL_ERROR_OUT_OF_MEMORY: no memory for the object or the tree record.
// Other codes: those of the semaphore create for a protected list.
OSAL_RETURN_CODE_ENUM OSAL_eLinkedListCreate(OSAL_LL_OBJECT* phList, const char* pacName,
                                             OSAL_LL_COMPARE_HANDLER tnCompare, uint32_t un32Options);

// Deletes an empty list with its semaphore and tree record.
// OSAL_SUCCESS: deleted.
// OSAL_ERROR_INVALID_HANDLE: not a list.
// OSAL_ERROR_LIST_NOT_EMPTY: the list still has entries.
// Other codes: those of the semaphore delete or the generic object delete (the list is kept).
OSAL_RETURN_CODE_ENUM OSAL_eLinkedListDelete(OSAL_LL_OBJECT hList);

// ---------------------------------------------------------------------------------------------
// Adding and removing
// ---------------------------------------------------------------------------------------------

// Adds data: by the sorted insertion with a compare function, else after the tail. phEntry may
// be null; when given it must hold null and receives the new entry (or, for a duplicate, the
// existing one).
// OSAL_SUCCESS: added.
// OSAL_ERROR_INVALID_HANDLE: not a list.
// OSAL_ERROR_INVALID_INPUT: *phEntry not null; or an embedded element that is in a list already.
// OSAL_ERROR_LIST_ITEM_NOT_UNIQUE: an equal element exists in a unique list.
// OSAL_ERROR_OUT_OF_MEMORY: no memory for the element.
// Other codes: a failed take of the list's semaphore.
OSAL_RETURN_CODE_ENUM OSAL_eLinkedListAdd(OSAL_LL_OBJECT hList, OSAL_LL_ENTRY_OBJECT* phEntry, void* pvData);

// Adds data directly before / after the reference entry in *phEntry, which then receives the
// new entry (or, for a duplicate, the existing one).
// OSAL_SUCCESS: added.
// OSAL_ERROR_INVALID_HANDLE: not a list.
// OSAL_ERROR_INVALID_INPUT: null phEntry, null reference, or a reference of another list.
// OSAL_ERROR_UNSUPPORTED_API: tree list.
// OSAL_ERROR_LIST_ITEM_NOT_UNIQUE: an equal element exists in a unique list.
// OSAL_ERROR_OUT_OF_MEMORY: no memory for the element.
// Other codes: a failed take of the list's semaphore.
OSAL_RETURN_CODE_ENUM OSAL_eLinkedListAddBeforeEntry(OSAL_LL_OBJECT hList, OSAL_LL_ENTRY_OBJECT* phEntry,
                                                     void* pvData);
OSAL_RETURN_CODE_ENUM OSAL_eLinkedListAddAfterEntry(OSAL_LL_OBJECT hList, OSAL_LL_ENTRY_OBJECT* phEntry,
                                                    void* pvData);

// Puts new data into an entry. A sorted or unique chain places the element again by the sorted
// insertion; a tree takes the node out and inserts it again.
// OSAL_SUCCESS: replaced.
// OSAL_ERROR_INVALID_INPUT: null entry.
// OSAL_ERROR_INVALID_HANDLE: the entry's list is not valid.
// OSAL_ERROR_LIST_ITEM_NOT_UNIQUE: the new data equals another element. A chain keeps the entry
//   with its old data at its old place; a tree has removed and freed the node (the entry is gone).
// Other codes: a failed take of the list's semaphore.
OSAL_RETURN_CODE_ENUM OSAL_eLinkedListReplaceEntry(OSAL_LL_ENTRY_OBJECT hEntry, void* pvData);

// Removes one entry (its element is freed unless embedded; a tree node is freed).
// OSAL_SUCCESS: removed.
// OSAL_ERROR_INVALID_HANDLE: null entry, or an entry of no valid list.
// Other codes: a failed take of the list's semaphore.
OSAL_RETURN_CODE_ENUM OSAL_eLinkedListRemove(OSAL_LL_ENTRY_OBJECT hEntry);

// Removes every entry from the head (tree: children first); each element is unlinked first and
// then, when tnRelease is given, its data is passed to it (so the release may free a block that
// carries an embedded element). The list ends empty.
// OSAL_SUCCESS: emptied.
// OSAL_ERROR_INVALID_HANDLE: not a list.
// Other codes: a failed take of the list's semaphore.
OSAL_RETURN_CODE_ENUM OSAL_eLinkedListRemoveAll(OSAL_LL_OBJECT hList, OSAL_LL_RELEASE_HANDLER tnRelease);

// ---------------------------------------------------------------------------------------------
// Searching and sorting
// ---------------------------------------------------------------------------------------------

// Finds the entry whose data equals the key: tree descent; bisection (option 0x20); a walk from
// the entry after *phEntry (or the head) forwards while smaller, backwards while greater; or,
// without a compare function, data addresses until the walk returns to its start.
// OSAL_SUCCESS: *phEntry holds the entry found.
// OSAL_OBJECT_NOT_FOUND: none (*phEntry cleared).
// OSAL_ERROR_INVALID_POINTER: null phEntry.
// OSAL_ERROR_INVALID_HANDLE: not a list.
// OSAL_ERROR_INVALID_INPUT: *phEntry is an entry of another list.
// Other codes: a failed take of the list's semaphore.
OSAL_RETURN_CODE_ENUM OSAL_eLinkedListSearch(OSAL_LL_OBJECT hList, OSAL_LL_ENTRY_OBJECT* phEntry,
                                             void* pvKey);

// Finds, from the entry after *phEntry (or the head), the first element for which
// compare(data, key) is 0; the walk ends when it returns to its start (circular) or at the end
// (linear). A tree uses the given compare for a descent instead.
// OSAL_SUCCESS: *phEntry holds the entry found.
// OSAL_OBJECT_NOT_FOUND: none (*phEntry cleared).
// OSAL_ERROR_INVALID_POINTER: null phEntry.
// OSAL_ERROR_INVALID_INPUT: null compare, or *phEntry is an entry of another list.
// OSAL_ERROR_INVALID_HANDLE: not a list.
// Other codes: a failed take of the list's semaphore.
OSAL_RETURN_CODE_ENUM OSAL_eLinkedListLinearSearch(OSAL_LL_OBJECT hList, OSAL_LL_ENTRY_OBJECT* phEntry,
                                                   OSAL_LL_COMPARE_HANDLER tnCompare, void* pvKey);

// Makes tnCompare the list's compare function and sorts the chain by it (stable merge sort).
// OSAL_SUCCESS: sorted.
// OSAL_ERROR_INVALID_POINTER: null compare.
// OSAL_ERROR_INVALID_HANDLE: not a list.
// OSAL_ERROR_UNSUPPORTED_API: tree list.
// Other codes: a failed take of the list's semaphore.
OSAL_RETURN_CODE_ENUM OSAL_eLinkedListSort(OSAL_LL_OBJECT hList, OSAL_LL_COMPARE_HANDLER tnCompare);

// ---------------------------------------------------------------------------------------------
// Walking
// ---------------------------------------------------------------------------------------------

// The entry's data; null for a null or invalid entry.
void* OSAL_pvLinkedListThis(OSAL_LL_ENTRY_OBJECT hEntry);

// Head / tail (tree: smallest / greatest) entry; its data through ppvData (may be null; null data
// when there is no entry). Null for an empty or invalid list.
OSAL_LL_ENTRY_OBJECT OSAL_hLinkedListFirst(OSAL_LL_OBJECT hList, void** ppvData);
OSAL_LL_ENTRY_OBJECT OSAL_hLinkedListLast(OSAL_LL_OBJECT hList, void** ppvData);

// Next / previous entry (tree: in-order successor / predecessor); a circular chain wraps round.
// Null at the end of a linear chain or tree, or for an invalid entry.
OSAL_LL_ENTRY_OBJECT OSAL_hLinkedListNext(OSAL_LL_ENTRY_OBJECT hEntry, void** ppvData);
OSAL_LL_ENTRY_OBJECT OSAL_hLinkedListPrev(OSAL_LL_ENTRY_OBJECT hEntry, void** ppvData);

// Calls tnIterator(data, argument) on each element from the head (tree: ascending) and stops
// after the first call that returns other than TRUE. The visitor runs with the list's semaphore
// held; it may remove the element it was given, but must not call other operations of the same
// protected list.
// OSAL_SUCCESS: walked (also when stopped early).
// OSAL_NO_OBJECTS: empty list (nothing called).
// OSAL_ERROR_INVALID_POINTER: null visitor.
// OSAL_ERROR_INVALID_HANDLE: not a list.
// Other codes: a failed take of the list's semaphore.
OSAL_RETURN_CODE_ENUM OSAL_eLinkedListIterate(OSAL_LL_OBJECT hList, OSAL_LL_ITERATOR_HANDLER tnIterator,
                                              void* pvArg);

// The number of entries.
// OSAL_SUCCESS: *pun32Items set. OSAL_ERROR_INVALID_POINTER: null output.
// OSAL_ERROR_INVALID_HANDLE: not a list. Other codes: a failed take of the list's semaphore.
OSAL_RETURN_CODE_ENUM OSAL_eLinkedListItems(OSAL_LL_OBJECT hList, uint32_t* pun32Items);

// ---------------------------------------------------------------------------------------------
// Protection
// ---------------------------------------------------------------------------------------------

// Gives the list its own semaphore ("Unknown_Semaphore", initial 1, maximum 1) and sets 0x01.
// OSAL_SUCCESS: protected (also when it already was). OSAL_ERROR_INVALID_HANDLE: not a list.
// Other codes: those of the semaphore create.
OSAL_RETURN_CODE_ENUM OSAL_eLinkedListProtect(OSAL_LL_OBJECT hList);
// Deletes the list's semaphore and clears 0x01.
// OSAL_SUCCESS: done. OSAL_ERROR: the list has no semaphore. OSAL_ERROR_INVALID_HANDLE: not a list.
// Other codes: those of the semaphore delete (the list stays protected).
OSAL_RETURN_CODE_ENUM OSAL_eLinkedListUnprotect(OSAL_LL_OBJECT hList);
// Takes / gives the list's semaphore so a caller can hold the list across several operations
// (not recursive: the holder must not call the protected operations meanwhile).
// OSAL_SUCCESS: done (no effect without a semaphore). OSAL_ERROR_INVALID_HANDLE: not a list.
// Other codes: those of the semaphore take / give.
OSAL_RETURN_CODE_ENUM OSAL_eLinkedListLock(OSAL_LL_OBJECT hList);
OSAL_RETURN_CODE_ENUM OSAL_eLinkedListUnlock(OSAL_LL_OBJECT hList);

// ---------------------------------------------------------------------------------------------
// Memory for embedded elements
// ---------------------------------------------------------------------------------------------

// Allocates tSize bytes with room for an embedded element in front, counted under the label
// "OS:LL:Object:<name>" (name null: "Unknown"); bZeroFill zero-fills the data. Null when there is
// no memory.
void* OSAL_pvLinkedListMemoryAllocate(const char* pacName, size_t tSize, BOOLEAN bZeroFill);
// Frees a block of OSAL_pvLinkedListMemoryAllocate. Null does nothing.
void OSAL_vLinkedListMemoryFree(void* pvMemory);
