// Change-notification lists: embedded in library objects that an application watches. The
// object's module marks what changed as bits of a 32-bit event word and, when it has finished
// changing the object, asks the list to notify: every registered callback whose mask covers some
// of its pending bits is called once with those bits. Bits accumulate until delivered. Callbacks
// may register, unregister (themselves or others), change masks and notify again from inside a
// notification; entries are removed only when the outermost notification ends, and entries
// registered during a notification are first called at the next one.
//
// The list has no lock of its own: every operation runs under the owning object's lock.
#pragma once

#include <cstdint>

#include "core/kra_types.h"
#include "osal/osal.h"

// ---------------------------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------------------------

// A change callback: the owning object, the delivered bits, the user data. Its result is ignored.
typedef void (*KRAU_CALLBACK)(KRA_OBJECT hObject, uint32_t un32Events, void* pvUserData);

// Operations of KRAU_bModifyMask.
typedef enum
{
    KRAU_MASK_SET = 0,   // the mask becomes the bits
    KRAU_MASK_ADD = 1,   // the bits are added
    KRAU_MASK_REMOVE = 2 // the bits are removed
} KRAU_MASK_OPERATION_ENUM;

// Registration flag of KRAU_bRegister: the new entry starts with the list's initial bits pending.
inline constexpr uint8_t KRAU_REGISTER_WITH_INITIAL = 1;

// The list, embedded in its object.
typedef struct
{
    uint32_t un32Pending;               // event bits set and not yet delivered by a full notification
    uint32_t un32Accumulated;           // every bit set or delivered since the last KRAU_un32TakeEvents
    uint32_t un32Suppressed;            // bits never delivered while set here
    uint32_t un32Initial;               // bits a newly registered callback may start with
    OSAL_LL_OBJECT hEntries;            // the list "KRAUCallbackList:%u" of callback entries
    OSAL_LL_ENTRY_OBJECT hCurrentEntry; // the entry whose callback is running, else null
    KRA_OBJECT hObject;                 // the owning object, first argument of every callback
    uint8_t un8RemovalPending;          // 1 when entries were deactivated during a callback
    uint32_t un32NotifyDepth;           // notifications running on this list (nested ones count)
} KRAU_CALLBACK_LIST_STRUCT;

// ---------------------------------------------------------------------------------------------
// Operations
// ---------------------------------------------------------------------------------------------

// Fills the list (pending, accumulated and initial = un32Initial), makes its entry list and
// registers the callback with the initial bits pending. FALSE for a null list or when the entry
// list cannot be made; otherwise the result of the registration (a null callback registers
// nothing and gives FALSE, with the list usable).
BOOLEAN KRAU_bInitialize(KRAU_CALLBACK_LIST_STRUCT* psList, KRA_OBJECT hObject, uint32_t un32Initial,
                         uint32_t un32Mask, KRAU_CALLBACK tnCallback, void* pvUserData);

// Registers (callback, user data) with a mask. An entry with the pair (active or not) becomes
// active again with its mask and pending bits as they were. A new entry starts with the initial
// bits pending when un8Flag is 1, else none. FALSE: null list, callback or entry list, or the
// entry could not be made or added (the list is unchanged).
BOOLEAN KRAU_bRegister(KRAU_CALLBACK_LIST_STRUCT* psList, uint32_t un32Mask, KRAU_CALLBACK tnCallback,
                       void* pvUserData, uint8_t un8Flag);

// Unregisters the pair. During a notification the entry is only deactivated and removed when the
// outermost notification ends. FALSE: null list, callback or entry list, the pair is not
// registered (or already unregistered), or the removal failed.
BOOLEAN KRAU_bUnregister(KRAU_CALLBACK_LIST_STRUCT* psList, KRAU_CALLBACK tnCallback, void* pvUserData);

// Adds bits to every entry's pending bits (active or not), to the list's pending and accumulated
// words; returns the new pending word (0 for a null list).
uint32_t KRAU_un32SetEvents(KRAU_CALLBACK_LIST_STRUCT* psList, uint32_t un32Events);

// Every entry's pending word, the list's pending and accumulated words become all ones.
void KRAU_vSetAllEvents(KRAU_CALLBACK_LIST_STRUCT* psList);

// Adds bits to / removes bits from the suppressed word; returns the previous one (0 for null).
uint32_t KRAU_un32SuppressEvents(KRAU_CALLBACK_LIST_STRUCT* psList, uint32_t un32Events);
uint32_t KRAU_un32UnsuppressEvents(KRAU_CALLBACK_LIST_STRUCT* psList, uint32_t un32Events);

// Changes the mask of the pair's entry (active or not) or, for a null callback, of every entry.
// FALSE: null list or entry list, an unknown operation, or no entry with the pair. TRUE for a
// null callback also on an empty list.
BOOLEAN KRAU_bModifyMask(KRAU_CALLBACK_LIST_STRUCT* psList, KRAU_CALLBACK tnCallback, void* pvUserData,
                         uint32_t un32Events, uint32_t un32Operation);

// Delivers to every active entry (in list order) the bits mask AND pending AND NOT suppressed.
// TRUE when the walk ran; on an empty list TRUE only when pending bits lie outside the suppressed
// word. FALSE for a null list or entry list.
BOOLEAN KRAU_bNotify(KRAU_CALLBACK_LIST_STRUCT* psList);

// Delivers to the one active entry with the pair (the list's pending word is not changed).
// TRUE when it exists; FALSE otherwise or for a null list or callback.
BOOLEAN KRAU_bNotifyCallback(KRAU_CALLBACK_LIST_STRUCT* psList, KRAU_CALLBACK tnCallback, void* pvUserData);

// Returns the accumulated word and clears it (0 for a null list).
uint32_t KRAU_un32TakeEvents(KRAU_CALLBACK_LIST_STRUCT* psList);

// TRUE when the active entry with the pair has pending bits within its mask (the suppressed word
// is not looked at); FALSE when there is no such entry.
BOOLEAN KRAU_bEventsPending(KRAU_CALLBACK_LIST_STRUCT* psList, KRAU_CALLBACK tnCallback, void* pvUserData);

// Destroys every entry and deletes the entry list. Not to be called from inside a notification.
void KRAU_vDestroy(KRAU_CALLBACK_LIST_STRUCT* psList);
