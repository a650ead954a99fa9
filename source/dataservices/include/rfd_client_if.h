// The file-delivery client calls that data services make: a service registers as a client with
// its update callback, hands every access unit of its file carousel to the client, and saves the
// progress of an update so that an interrupted one resumes. The file-delivery layer sits above
// the data services' build order, so the calls reach it through one record that library start
// installs (DATASERVICES_vSetRfd). Until then the empty record stands: no client can be made.
#pragma once

#include <cstdint>

#include "core/kra_types.h"
#include "osal/osal.h"
#include "osal/osal_buffer.h"

// A file-delivery client.
typedef KRA_OBJECT RFDINT_CLIENT_OBJECT;

// The highest client index.
inline constexpr uint8_t RFDINT_CLIENT_INDEX_MAX = 7;

// Update state handed to an update callback.
typedef enum : uint32_t
{
    RFDINT_UPDATE_STATE_START = 0,    // first call for a file (also when resuming at a progress index)
    RFDINT_UPDATE_STATE_CONTINUE = 1, // next part after a result RFDINT_UPDATE_RESULT_MORE
    RFDINT_UPDATE_STATE_END = 2       // end notice
} RFDINT_UPDATE_STATE_ENUM;

// What an update callback answers.
typedef enum : uint32_t
{
    RFDINT_UPDATE_RESULT_DONE = 0,  // the file is fully applied
    RFDINT_UPDATE_RESULT_MORE = 1,  // call again for the next part
    RFDINT_UPDATE_RESULT_FAILED = 2 // the update failed
} RFDINT_UPDATE_RESULT_ENUM;

// Applies a delivered file in parts, on the client's task: (client, RFDINT_UPDATE_STATE_ENUM,
// the open file, the file's target version, the saved progress index, the service argument).
typedef uint32_t (*RFDINT_UPDATE_CALLBACK)(RFDINT_CLIENT_OBJECT hClient, uint32_t eState,
                                           OSAL_FILE_OBJECT hFile, uint16_t un16FileVersion,
                                           uint32_t un32ProgressIndex, void* pvArg);

// Decides on a file set by its name: (client, name, out target version, version width, service
// argument). 1 collects the set, 3 means the base version is missing, anything else refuses it.
typedef uint32_t (*RFDINT_FILE_SET_DECISION)(RFDINT_CLIENT_OBJECT hClient, const char* pacName,
                                             uint16_t* pun16Target, uint32_t un32VersionWidth, void* pvArg);

// Told when the decision answered 3: (client, service argument, update context).
typedef void (*RFDINT_BASE_VERSION_MISSING)(RFDINT_CLIENT_OBJECT hClient, void* pvArg, void* pvContext);

// Optional callbacks of a client; a null entry keeps the default.
typedef struct
{
    RFDINT_FILE_SET_DECISION eFileSetDecision;       // file-set decision (default: "U" + 2 + 2 digits)
    RFDINT_BASE_VERSION_MISSING vBaseVersionMissing; // base-version-missing notice (default: nothing)
} RFDINT_CALLBACKS_STRUCT;

// The client calls of the file-delivery interface.
typedef struct
{
    // Registers a client: (index 0..7, current version, version width, update callback, optional
    // callbacks or null, service argument). The client or null.
    RFDINT_CLIENT_OBJECT(*hCreateClient)
    (uint8_t un8Index, uint16_t un16Version, uint32_t un32VersionWidth, RFDINT_UPDATE_CALLBACK eUpdate,
     const RFDINT_CALLBACKS_STRUCT* psCallbacks, void* pvArg);
    // Hands one carousel message to the client; the buffer belongs to the interface in every
    // case. TRUE when it was queued.
    BOOLEAN (*bPutPayload)(RFDINT_CLIENT_OBJECT hClient, OSAL_BUFFER_OBJECT hPayload);
    // Saves the progress of the running update. TRUE when stored.
    BOOLEAN (*bSetProgressIndex)(RFDINT_CLIENT_OBJECT hClient, uint32_t un32ProgressIndex);
    // Stops and frees the client; null does nothing.
    void (*vDestroyClient)(RFDINT_CLIENT_OBJECT hClient);
    // Whether a file set of the target version, built on the base version, is to be applied on
    // the current version: (base, current, target, version width, force). The decision codes of
    // RFDINT_FILE_SET_DECISION (0 not this client's, 1 collect, 2 not needed, 3 base missing).
    uint32_t (*eDecideUpdate)(uint32_t un32Base, uint32_t un32Current, uint32_t un32Target,
                              uint32_t un32VersionWidth, BOOLEAN bForce);
} DATASERVICES_RFD_STRUCT;

// Installs a copy of the file-delivery calls (library start, before any service runs); a slot
// left null keeps the empty form. Null puts the empty record back (after the services stopped).
void DATASERVICES_vSetRfd(const DATASERVICES_RFD_STRUCT* psRfd);

// The installed calls, or the empty record: no client is made, a payload is freed and refused,
// progress is refused, destroying does nothing. Never null, and no slot is null.
const DATASERVICES_RFD_STRUCT* DATASERVICES_psRfd(void);
