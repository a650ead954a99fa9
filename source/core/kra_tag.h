// The configuration tag tree: the library's persistent settings, one tree of tags under the
// configuration manager's root "Config" (kra_cm.h), saved in "kra.cfg". A tag has a name, an
// optional instance name (several tags of one name side by side, one per device or item), and
// either a value held as text (strings, integers as decimal text, byte data as base64, booleans
// as "TRUE" / "FALSE") or children. Every tag is a child object of its parent, so the whole tree
// shares the manager's lock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/kra_object.h"
#include "core/kra_string.h"
#include "core/kra_types.h"
#include "osal/osal.h"

// ---------------------------------------------------------------------------------------------
// Types
// ---------------------------------------------------------------------------------------------

// A tag (the body of its library object "TAG").
typedef KRA_OBJECT TAG_OBJECT;

// The null tag.
#define TAG_INVALID_OBJECT ((TAG_OBJECT) nullptr)

// The body of a tag; the copies of its name and instance texts follow it.
typedef struct
{
    char* pacTexts;              // the name and the instance, each NUL-terminated, in the tag's memory
    STRING_OBJECT hName;         // constant STRING over the name text
    STRING_OBJECT hInstance;     // constant STRING over the instance text, null without instance
    STRING_OBJECT hValue;        // the value text (a child STRING of the tag), null without value
    OSAL_LL_OBJECT hChildren;    // "TAG:ChildList": linear, insertion order, no compare
    OSAL_LL_ENTRY_OBJECT hEntry; // the entry in the parent's child list; null for the root or removed
    KRA_OBJECT hParent;          // the parent tag, null for the root
    uint8_t un8Removed;          // 1 once the tag or an ancestor was removed
} TAG_STRUCT;

// Value types of TAG_eSetTagValue and TAG_eGetTagValue.
typedef enum
{
    TAG_TYPE_STRING = 0,  // a STRING
    TAG_TYPE_INTEGER = 1, // a signed 32-bit integer, kept as its "%i" text
    TAG_TYPE_BYTES = 2    // bytes, kept as base64 text
} TAG_TYPE_ENUM;

// Called for each child by TAG_eIterateChildren: TRUE goes on.
typedef BOOLEAN (*TAG_ITERATOR)(TAG_OBJECT hChild, void* pvArg);

// Spaces per depth level in the file.
inline constexpr uint32_t TAG_INDENT_SPACES = 4;

// ---------------------------------------------------------------------------------------------
// Creation and lookup
// ---------------------------------------------------------------------------------------------

// Makes a tag under the owner with copies of the name and the instance (null or empty: none), the
// given value STRING (taken over; callers pass null) and an empty child list. Null when the owner
// is invalid, the name null, or any part cannot be made.
TAG_OBJECT TAG_hCreate(KRA_OBJECT hOwner, const char* pacName, const char* pacInstance, STRING_OBJECT hValue);

// Finds the first child of hParent named pacName and, when pacInstance is given, with that
// instance (null matches any instance; an empty instance matches a child without instance). Not
// found: with bCreate a new child is appended and returned, else *phTag is null.
// KRA_RETURN_CODE_SUCCESS: found, created, or not found without bCreate.
// KRA_RETURN_CODE_INVALID_INPUT: null name or output.
// KRA_RETURN_CODE_LOCK_FAILED: null parent, or it cannot be locked (*phTag null).
// KRA_RETURN_CODE_TAG_REMOVED: the parent was removed.
// KRA_RETURN_CODE_ERROR: the creation failed, also for a child that would nest deeper than the
//   loader accepts (CM_MAX_DEPTH levels, the root included); the child list is unchanged.
KRA_RETURN_CODE_ENUM TAG_eGet(const char* pacName, TAG_OBJECT hParent, TAG_OBJECT* phTag,
                              const char* pacInstance, BOOLEAN bCreate);

// Appends a new child. Without an instance it always appends (several children may share a name);
// with one, a child of that name and instance must not exist yet. phTag may be null without
// instance.
// KRA_RETURN_CODE_SUCCESS: added.
// KRA_RETURN_CODE_LOCK_FAILED: null parent.
// KRA_RETURN_CODE_ERROR: the parent cannot be locked, null name, or the creation failed (also
//   for a child that would nest deeper than the loader accepts: CM_MAX_DEPTH levels, the root
//   included).
// KRA_RETURN_CODE_TAG_REMOVED: the parent was removed.
// KRA_RETURN_CODE_INVALID_INPUT: a child of that name and instance exists (*phTag null), or a null
//   output with an instance.
KRA_RETURN_CODE_ENUM TAG_eAdd(const char* pacName, TAG_OBJECT hParent, TAG_OBJECT* phTag,
                              const char* pacInstance);

// ---------------------------------------------------------------------------------------------
// Values
// ---------------------------------------------------------------------------------------------

// Sets the value: type 0: pvValue is a STRING whose copy becomes the value; type 1: it points at an
// int32_t; type 2: it points at tSize bytes. With bCommit a save is requested, else the
// configuration is marked dirty.
// KRA_RETURN_CODE_SUCCESS: set (and the save requested).
// KRA_RETURN_CODE_ERROR: the tag cannot be locked, an invalid STRING for type 0, no memory for
//   the value, no manager, or the save request's failure.
// KRA_RETURN_CODE_TAG_REMOVED: the tag was removed.
// KRA_RETURN_CODE_INVALID_INPUT: another type.
// KRA_RETURN_CODE_OUT_OF_MEMORY: the manager's scratch buffer cannot be had.
// KRA_RETURN_CODE_INVALID_VALUE: type 2 with size 0 or a null pointer.
KRA_RETURN_CODE_ENUM TAG_eSetTagValue(TAG_OBJECT hTag, uint32_t un32Type, const void* pvValue, size_t tSize,
                                      BOOLEAN bCommit);

// Reads the value. Type 0: pvValue is a STRING_OBJECT*: a null STRING receives a new application
// STRING (the caller destroys it), an existing one gets the value as its text. Type 1: pvValue is
// an int32_t**: the integer is stored where it points; a null pointer receives a new 4-byte
// object "TAG:Ptr" (the caller frees it with KRAO_vDestroy). Type 2: pvValue is a uint8_t** and
// ptSize the buffer's capacity on entry and the decoded length on return; a null buffer pointer
// receives a new object "TAG:Value" of the decoded length (freed with KRAO_vDestroy); an empty
// value gives length 0.
// KRA_RETURN_CODE_SUCCESS: read.
// KRA_RETURN_CODE_ERROR: null pvValue (or ptSize for type 2), the tag cannot be locked, or the
//   copy failed.
// KRA_RETURN_CODE_TAG_REMOVED: the tag was removed.
// KRA_RETURN_CODE_NO_VALUE: the tag has no value.
// KRA_RETURN_CODE_INVALID_INPUT: another type.
// KRA_RETURN_CODE_OUT_OF_MEMORY: a buffer cannot be had.
// KRA_RETURN_CODE_BUFFER_TOO_SMALL: the caller's buffer is smaller than the decoded bytes.
// KRA_RETURN_CODE_INVALID_VALUE: the text holds a NUL byte before its end.
KRA_RETURN_CODE_ENUM TAG_eGetTagValue(TAG_OBJECT hTag, uint32_t un32Type, void* pvValue, size_t* ptSize);

// ---------------------------------------------------------------------------------------------
// Structure
// ---------------------------------------------------------------------------------------------

// Marks the tag and its subtree removed, takes it out of its parent's child list and hands it to
// the manager, which keeps it until shutdown and saves (bCommit) or marks the configuration dirty.
// KRA_RETURN_CODE_SUCCESS: removed, also when it already was.
// KRA_RETURN_CODE_ERROR: invalid or unlockable tag, the root, or the hand-over failed.
KRA_RETURN_CODE_ENUM TAG_eRemove(TAG_OBJECT hTag, BOOLEAN bCommit);

// Calls tnFunction(child, pvArg) for each child in order while it returns TRUE (it may remove the
// child it was given).
// KRA_RETURN_CODE_SUCCESS: walked (also without children). KRA_RETURN_CODE_TAG_REMOVED: removed.
// KRA_RETURN_CODE_ERROR: invalid or unlockable tag, or a null function.
KRA_RETURN_CODE_ENUM TAG_eIterateChildren(TAG_OBJECT hTag, TAG_ITERATOR tnFunction, void* pvArg);

// The number of children / the first child / the next and the previous sibling (null at the ends).
// KRA_RETURN_CODE_SUCCESS. KRA_RETURN_CODE_INVALID_INPUT: null output.
// KRA_RETURN_CODE_ERROR: invalid or unlockable tag. KRA_RETURN_CODE_TAG_REMOVED: removed.
KRA_RETURN_CODE_ENUM TAG_eNumChildren(TAG_OBJECT hTag, uint32_t* pun32Count);
KRA_RETURN_CODE_ENUM TAG_eFirstChild(TAG_OBJECT hTag, TAG_OBJECT* phChild);
KRA_RETURN_CODE_ENUM TAG_eNextSibling(TAG_OBJECT hTag, TAG_OBJECT* phSibling);
KRA_RETURN_CODE_ENUM TAG_ePreviousSibling(TAG_OBJECT hTag, TAG_OBJECT* phSibling);

// The tag's constant name / instance STRING; null when invalid, unlockable or (instance) none.
STRING_OBJECT TAG_hName(TAG_OBJECT hTag);
STRING_OBJECT TAG_hInstance(TAG_OBJECT hTag);
// The parent tag; null for the root or an invalid handle.
TAG_OBJECT TAG_hParent(TAG_OBJECT hTag);

// TRUE when the tag has a value (FALSE when invalid or removed).
BOOLEAN TAG_bHasValue(TAG_OBJECT hTag);

// ---------------------------------------------------------------------------------------------
// Teardown and writing
// ---------------------------------------------------------------------------------------------

// Destroys a valid tag with its STRINGs and, first, all its children; it leaves its parent's child
// list first. TAG_vDestroyNode does the same without the validity test.
void TAG_vDestroy(TAG_OBJECT hTag);
void TAG_vDestroyNode(TAG_OBJECT hTag);

// Writes the tag and its subtree as elements at the given depth: indentation, "<NAME>" or
// "<NAME name="INSTANCE">", the value between two spaces (or two spaces for an empty leaf, or the
// children on their own lines), "</NAME>" and a newline. Instances and values are escaped so that
// every text reads back equal (a '"' and a space at either end included). Returns the bytes
// written; -1 for an invalid tag, a null file or a failed write.
int32_t TAG_n32Write(TAG_OBJECT hTag, OSAL_FILE_OBJECT hFile, uint32_t un32Depth);
