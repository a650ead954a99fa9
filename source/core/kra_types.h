// Library-wide types of the module-services library: the result codes of its operations, the
// handle of every library object, and the truth value shared with the OS abstraction layer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "osal/osal_types.h"

// ---------------------------------------------------------------------------------------------
// Result codes
// ---------------------------------------------------------------------------------------------

// The result of the library's operations that return a code. Values without a shared meaning
// carry the one the operation's own documentation gives them.
typedef enum
{
    KRA_RETURN_CODE_SUCCESS = 0,          // success
    KRA_RETURN_CODE_NO_CURRENT_ENTRY = 1, // an iteration has no current entry
    KRA_RETURN_CODE_NOTHING_THERE = 3,    // there is nothing to return
    KRA_RETURN_CODE_ALREADY_INITIALIZED =
        4, // the library or the configuration manager is already initialised
    KRA_RETURN_CODE_NOT_INITIALIZED =
        5, // the library singleton is missing, not initialised or cannot be locked
    KRA_RETURN_CODE_INVALID_OBJECT = 6,    // invalid object handle
    KRA_RETURN_CODE_NOT_AVAILABLE = 7,     // the value is not available through this operation
    KRA_RETURN_CODE_STILL_IN_USE = 8,      // uninitialisation gave up because module units remain
    KRA_RETURN_CODE_OUT_OF_MEMORY = 9,     // a list, buffer or object could not be made
    KRA_RETURN_CODE_INVALID_INPUT = 10,    // invalid argument
    KRA_RETURN_CODE_NOT_SUPPORTED = 12,    // the operation is not supported by the object's type
    KRA_RETURN_CODE_NOT_READY = 13,        // the object is not ready for the operation
    KRA_RETURN_CODE_INVALID_OPTION = 14,   // unknown library option
    KRA_RETURN_CODE_ALREADY_PRESENT = 19,  // the item is already in the collection
    KRA_RETURN_CODE_ALREADY_EXISTS = 27,   // the service or object exists (or runs) already
    KRA_RETURN_CODE_NOT_FOUND = 28,        // the item asked for does not exist
    KRA_RETURN_CODE_CONFIG_CREATED = 29,   // no stored configuration: a fresh one was made
    KRA_RETURN_CODE_CONFIG_RESTORED = 30,  // the stored configuration was restored
    KRA_RETURN_CODE_BUFFER_TOO_SMALL = 32, // a caller buffer is smaller than the value
    KRA_RETURN_CODE_NO_VALUE = 33,         // a configuration tag has no value
    KRA_RETURN_CODE_TAG_REMOVED = 34,      // the configuration tag or an ancestor was removed
    KRA_RETURN_CODE_CONFIG_SYNTAX = 35,    // malformed configuration-file element
    KRA_RETURN_CODE_CONFIG_CHECKSUM = 36,  // configuration-file trailer missing, unreadable or wrong
    KRA_RETURN_CODE_INVALID_VALUE = 37,    // tag value empty or not decodable
    KRA_RETURN_CODE_LOCK_FAILED = 38,      // the parent tag is missing or cannot be locked
    KRA_RETURN_CODE_API_ERROR = 39,        // an interface call failed
    KRA_RETURN_CODE_BUSY = 40,             // the object is busy with an earlier request
    KRA_RETURN_CODE_ERROR = 41             // general failure
} KRA_RETURN_CODE_ENUM;

// ---------------------------------------------------------------------------------------------
// Library objects
// ---------------------------------------------------------------------------------------------

// The handle of every library object: the address of the object's body, behind its hidden
// header (kra_object.h). Null is no object.
typedef void* KRA_OBJECT;

// The null handle.
#define KRA_INVALID_OBJECT ((KRA_OBJECT) nullptr)
