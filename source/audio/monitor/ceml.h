// Content event monitor lists: one client's registrations with the decoder's content monitor,
// grouped, and the start, end and removal events they produce, kept in a pending list until the
// client takes them. The content alert lists are built on them.
#pragma once

#include <cstdint>

#include "audio/monitor/cme.h"
#include "core/kra_cid.h"
#include "core/kra_object.h"
#include "core/kra_types.h"

// A content event monitor list ("CEML:Obj:%u"); null for none.
typedef KRA_OBJECT CEML_OBJECT;

// Results (the monitor's own results pass through unchanged from CEML_eRegister and the current
// operations).
inline constexpr KRA_RETURN_CODE_ENUM CEML_RESULT_SUCCESS = KRA_RETURN_CODE_SUCCESS; // 0
inline constexpr KRA_RETURN_CODE_ENUM CEML_RESULT_BAD_ARGUMENT =
    static_cast<KRA_RETURN_CODE_ENUM>(10); // null function, output or identifier
inline constexpr KRA_RETURN_CODE_ENUM CEML_RESULT_LOCK_FAILED =
    static_cast<KRA_RETURN_CODE_ENUM>(11); // decoder (or list) lock not taken
inline constexpr KRA_RETURN_CODE_ENUM CEML_RESULT_INVALID =
    static_cast<KRA_RETURN_CODE_ENUM>(13); // not a list, or no current entry
inline constexpr KRA_RETURN_CODE_ENUM CEML_RESULT_DUPLICATE =
    static_cast<KRA_RETURN_CODE_ENUM>(19); // an equal identifier is registered already
inline constexpr KRA_RETURN_CODE_ENUM CEML_RESULT_NO_EVENT =
    static_cast<KRA_RETURN_CODE_ENUM>(20); // no current pending event to remove
inline constexpr KRA_RETURN_CODE_ENUM CEML_RESULT_ERROR =
    static_cast<KRA_RETURN_CODE_ENUM>(41); // anything else

// Event bits a client sees.
inline constexpr uint32_t CEML_EVENT_STARTED = CME_EVENT_STARTED; // 0x1
inline constexpr uint32_t CEML_EVENT_ENDED = CME_EVENT_ENDED;     // 0x2
inline constexpr uint32_t CEML_EVENT_REMOVED = CME_EVENT_REMOVED; // 0x4: the registration is gone

// callback(list, channel or null, client's content, event bits, user value).
typedef void (*CEML_CALLBACK)(CEML_OBJECT hCeml, KRA_OBJECT hChannel, void* pvContent, uint32_t un32Events,
                              void* pvUser);
// function(list, identifier, content, monitor flags, argument): TRUE goes on.
typedef BOOLEAN (*CEML_CONTENT_FUNCTION)(CEML_OBJECT hCeml, CID_OBJECT hCid, void* pvContent,
                                         uint32_t un32Flags, void* pvArgument);
// function(list, channel or null, content, event bits, argument): TRUE goes on.
typedef BOOLEAN (*CEML_EVENT_FUNCTION)(CEML_OBJECT hCeml, KRA_OBJECT hChannel, void* pvContent,
                                       uint32_t un32Events, void* pvArgument);

// Null without a valid decoder or a callback. The sorting option is kept; entries stay in
// registration order.
CEML_OBJECT CEML_hCreate(KRA_OBJECT hDecoder, uint32_t un32Sort, CEML_CALLBACK tnCallback, void* pvUser);
// Removes every registration (the client hears 0x4 with no channel for each) and frees the
// pending events.
void CEML_vDestroy(CEML_OBJECT hCeml);
// The number of registered entries (0 for an invalid list).
uint32_t CEML_un32Contents(CEML_OBJECT hCeml);
// Each registered entry, made current, while the function returns TRUE. 0; 10; 11; 13; 41.
KRA_RETURN_CODE_ENUM CEML_eIterateContents(CEML_OBJECT hCeml, CEML_CONTENT_FUNCTION tnFunction,
                                           void* pvArgument);
// Each pending event, made current, while the function returns TRUE. 0; 10; 11; 13.
KRA_RETURN_CODE_ENUM CEML_eIterateEvents(CEML_OBJECT hCeml, CEML_EVENT_FUNCTION tnFunction, void* pvArgument);
// Registers a copy of hCid with the monitor. 0; 10; 11; 13; 19 an equal identifier is registered;
// 21 no memory; else the monitor's result (nothing stays registered and the client is not
// called).
KRA_RETURN_CODE_ENUM CEML_eRegister(CEML_OBJECT hCeml, CID_OBJECT hCid, void* pvContent, uint32_t un32Flags);
// The current entry's identifier; null without one.
CID_OBJECT CEML_hCurrentCID(CEML_OBJECT hCeml);
// On the current entry (inside CEML_eIterateContents): 0; 11; 13 none; else the monitor's result.
KRA_RETURN_CODE_ENUM CEML_eModifyCurrent(CEML_OBJECT hCeml, uint32_t un32Flags);
KRA_RETURN_CODE_ENUM CEML_eRemoveCurrent(CEML_OBJECT hCeml);
// Removes every registered entry (the client hears 0x4 for each). 0; 11; 13.
KRA_RETURN_CODE_ENUM CEML_eRemoveAll(CEML_OBJECT hCeml);
KRA_RETURN_CODE_ENUM CEML_eEnableCurrent(CEML_OBJECT hCeml);
KRA_RETURN_CODE_ENUM CEML_eDisableCurrent(CEML_OBJECT hCeml);
KRA_RETURN_CODE_ENUM CEML_eCurrentEnabled(CEML_OBJECT hCeml, BOOLEAN* pbEnabled);
// Frees the current pending event (inside the callback or CEML_eIterateEvents) and clears current,
// so a second call gives 20. 0; 11; 13; 20.
KRA_RETURN_CODE_ENUM CEML_eRemoveCurrentEvent(CEML_OBJECT hCeml);
// While suspended only removal events reach the client. 0; 11; 13 (also 10 for a null output).
KRA_RETURN_CODE_ENUM CEML_eSuspend(CEML_OBJECT hCeml);
KRA_RETURN_CODE_ENUM CEML_eResume(CEML_OBJECT hCeml);
KRA_RETURN_CODE_ENUM CEML_eSuspended(CEML_OBJECT hCeml, BOOLEAN* pbSuspended);
// Checks the current entry against every channel now.
KRA_RETURN_CODE_ENUM CEML_eCheckCurrent(CEML_OBJECT hCeml);

// The list's operations in their published order.
typedef struct
{
    CEML_OBJECT (*hCreate)(KRA_OBJECT, uint32_t, CEML_CALLBACK, void*);                  // 1
    void (*vDestroy)(CEML_OBJECT);                                                       // 2
    uint32_t (*un32Contents)(CEML_OBJECT);                                               // 3
    KRA_RETURN_CODE_ENUM (*eIterateContents)(CEML_OBJECT, CEML_CONTENT_FUNCTION, void*); // 4
    KRA_RETURN_CODE_ENUM (*eIterateEvents)(CEML_OBJECT, CEML_EVENT_FUNCTION, void*);     // 5
    KRA_RETURN_CODE_ENUM (*eRegister)(CEML_OBJECT, CID_OBJECT, void*, uint32_t);         // 6
    CID_OBJECT (*hCurrentCID)(CEML_OBJECT);                                              // 7
    KRA_RETURN_CODE_ENUM (*eModifyCurrent)(CEML_OBJECT, uint32_t);                       // 8
    KRA_RETURN_CODE_ENUM (*eRemoveCurrent)(CEML_OBJECT);                                 // 9
    KRA_RETURN_CODE_ENUM (*eRemoveAll)(CEML_OBJECT);                                     // 10
    KRA_RETURN_CODE_ENUM (*eEnableCurrent)(CEML_OBJECT);                                 // 11
    KRA_RETURN_CODE_ENUM (*eDisableCurrent)(CEML_OBJECT);                                // 12
    KRA_RETURN_CODE_ENUM (*eCurrentEnabled)(CEML_OBJECT, BOOLEAN*);                      // 13
    KRA_RETURN_CODE_ENUM (*eRemoveCurrentEvent)(CEML_OBJECT);                            // 14
    KRA_RETURN_CODE_ENUM (*eSuspend)(CEML_OBJECT);                                       // 15
    KRA_RETURN_CODE_ENUM (*eResume)(CEML_OBJECT);                                        // 16
    KRA_RETURN_CODE_ENUM (*eSuspended)(CEML_OBJECT, BOOLEAN*);                           // 17
    KRA_RETURN_CODE_ENUM (*eCheckCurrent)(CEML_OBJECT);                                  // 18
} CEML_INTERFACE_STRUCT;

inline constexpr CEML_INTERFACE_STRUCT CEML_INTERFACE = {CEML_hCreate,         CEML_vDestroy,
                                                         CEML_un32Contents,    CEML_eIterateContents,
                                                         CEML_eIterateEvents,  CEML_eRegister,
                                                         CEML_hCurrentCID,     CEML_eModifyCurrent,
                                                         CEML_eRemoveCurrent,  CEML_eRemoveAll,
                                                         CEML_eEnableCurrent,  CEML_eDisableCurrent,
                                                         CEML_eCurrentEnabled, CEML_eRemoveCurrentEvent,
                                                         CEML_eSuspend,        CEML_eResume,
                                                         CEML_eSuspended,      CEML_eCheckCurrent};
