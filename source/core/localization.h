// The localization record: a small library-wide settings record with five numeric fields and
// fixed defaults. It is made on first use, under a mutex of its own so that a first use from
// several tasks makes one record, and destroyed at library uninitialisation, after which a later
// use makes it again.
#pragma once

#include <cstdint>

#include "core/kra_types.h"

// One settings record.
typedef struct
{
    uint32_t un32Setting1; // field 1 (default 0; no getter reads it)
    uint32_t un32Setting2; // field 2 (default 2)
    uint32_t un32Setting3; // field 3 (default 1)
    uint32_t un32Setting4; // field 4 (default 3)
    uint32_t un32Setting5; // field 5 (default 1)
} LOCALIZATION_SETTINGS_STRUCT;

// The defaults in force unless the application's record is ever taken (it never is).
inline constexpr LOCALIZATION_SETTINGS_STRUCT LOCALIZATION_DEFAULT_SETTINGS = {0, 2, 1, 3, 1};

// The body of the library object "LOCALIZATION".
typedef struct
{
    const LOCALIZATION_SETTINGS_STRUCT* psApplication; // the application's record; never stays set
    const LOCALIZATION_SETTINGS_STRUCT* psInForce;     // the record in force, null until needed
    const LOCALIZATION_SETTINGS_STRUCT* psDefault;     // the default record
} LOCALIZATION_STRUCT;

typedef struct
{
    BOOLEAN (*bSetSettings)(const LOCALIZATION_SETTINGS_STRUCT* psSettings); // 0
    uint32_t (*un32Setting2)(void);                                          // 1
    uint32_t (*un32Setting3)(void);                                          // 2
    uint32_t (*un32Setting4)(void);                                          // 3
    uint32_t (*un32Setting5)(void);                                          // 4
    uint32_t (*un32Reserved)(void);                                          // 5: always 0
} LOCALIZATION_INTERFACE_STRUCT;

extern const LOCALIZATION_INTERFACE_STRUCT LOCALIZATION;

// 0: null puts the defaults in force (TRUE). A record is refused: it is not taken, the defaults
// are put in force and the answer is FALSE. FALSE also when the record cannot be made.
BOOLEAN LOCALIZATION_bSetSettings(const LOCALIZATION_SETTINGS_STRUCT* psSettings);
// 1-4: the field of the settings in force; 0 when the record cannot be made.
uint32_t LOCALIZATION_un32Setting2(void);
uint32_t LOCALIZATION_un32Setting3(void);
uint32_t LOCALIZATION_un32Setting4(void);
uint32_t LOCALIZATION_un32Setting5(void);
// 5: no operation; 0.
uint32_t LOCALIZATION_un32Reserved(void);
// Destroys the record and forgets it. Called by the library's uninitialisation.
void LOCALIZATION_vUninitialize(void);
// TRUE while a record exists (for library start checks).
BOOLEAN LOCALIZATION_bExists(void);
