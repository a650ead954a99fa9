// Data entries: the results a data service puts into result lists (a fuel station, a theatre, a
// weather report, a stock quote). Every entry is a library object "DE:<name>" with a hidden header
// in front of its body (the handle is the body) that carries its type, the owning service, the
// favourite flag, the service's extra area and the back-references to the lists holding it.
// The application reads the type, casts the entry and marks favourites through the DE table.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/kra_object.h"
#include "core/kra_types.h"
#include "data/dsm_service.h"
#include "data/dt.h"
#include "osal/osal.h"
#include "osal/osal_ll.h"

typedef void* DE_OBJECT;        // a data entry: the address of its body
typedef KRA_OBJECT DSRL_OBJECT; // a result list (declared fully in data/dsrl.h)

// The kind of result an entry is.
typedef enum : uint32_t
{
    DE_TYPE_0 = 0,            // reserved
    DE_TYPE_FUEL_STATION = 1, // FUEL_STATION (also EV-charging stations)
    DE_TYPE_THEATER = 2,      // THEATER
    DE_TYPE_3 = 3,            // reserved
    DE_TYPE_4 = 4,            // reserved
    DE_TYPE_WEATHER_MSG = 5,  // WEATHER_MSG
    DE_TYPE_STOCK_MSG = 6,    // STOCK_MSG
    DE_TYPE_7 = 7,            // reserved
    DE_TYPE_8 = 8,            // reserved
    DE_TYPE_INVALID = 9       // no entry; also what a destroyed entry carries
} DE_TYPE_ENUM;

inline constexpr uint32_t DE_TYPE_COUNT = DE_TYPE_INVALID;

// One back-reference: the entry's element in a list's entry list, and the list
// ("DE:DSRLEntryData", list-embedded when it lives in the further-references list).
typedef struct
{
    void* pvElement;   // the entry's record in that list's entry list
    DSRL_OBJECT hList; // the list (the further-references list's key)
} DE_DSRL_REFERENCE_STRUCT;

// The header in front of an entry's body, padded so that the body keeps its alignment.
typedef struct alignas(alignof(std::max_align_t)) DE_HEADER_STRUCT
{
    DE_TYPE_ENUM eType;                    // type; DE_TYPE_INVALID once destroyed
    DATA_SERVICE_OBJECT hOwner;            // the service that put the entry into a list
    uint8_t bFavorite;                     // favourite flag
    void* pvExtra;                         // the extra area behind the body, or null
    OSAL_LL_OBJECT hDsrlList;              // "DE:DSRLDataList": further references, by list
    DE_DSRL_REFERENCE_STRUCT* psFirstDsrl; // the first reference, or null
} DE_HEADER_STRUCT;

// What a favourite's target is made from: the entry's LOCATION (types 1, 2, 5) or STOCK_SYMBOL
// (type 6), as the service of that entry type knows it; null when it has none. The returned
// object stays the entry's; DE makes the target from it.
typedef DSRL_TARGET_OBJECT (*DE_TARGET_GETTER)(DE_OBJECT hEntry);

// Installs the getter of an entry type (null removes it); types 9 and above are ignored. Types
// without a getter cannot become favourites (result 1).
void DE_vSetTargetGetter(DE_TYPE_ENUM eType, DE_TARGET_GETTER tnGetter);

// ---------------------------------------------------------------------------------------------
// The interface table
// ---------------------------------------------------------------------------------------------

// 0: 10 null entry; 6 invalid entry; 0 flag unchanged (nothing posted); 1 no target can be made
// or the post failed (the flag is kept as it was); 41 no memory; 0 posted.
KRA_RETURN_CODE_ENUM DE_eSetFavorite(DE_OBJECT hEntry, BOOLEAN bFavorite);
// 1: the favourite flag (FALSE for an invalid entry).
BOOLEAN DE_bIsFavorite(DE_OBJECT hEntry);
// 2: posts "clear the favourites" to the service: TRUE when posted.
BOOLEAN DE_eClearFavorites(DATA_SERVICE_OBJECT hService);
// 3: posts an add or remove of a point LOCATION made for the location id: 0; 1 not posted; 10 bad
// service or location id; 41 no memory.
KRA_RETURN_CODE_ENUM DE_eSetFavoriteLocation(KRA_OBJECT hLocId, DATA_SERVICE_OBJECT hService,
                                             BOOLEAN bFavorite);
// 4: the same with a copy of a STOCK_SYMBOL: 0, 1 not posted, 9 the copy failed, 10 bad service, 41.
KRA_RETURN_CODE_ENUM DE_eSetFavoriteStockSymbol(DSRL_TARGET_OBJECT hSymbol, DATA_SERVICE_OBJECT hService,
                                                BOOLEAN bFavorite);
// 5: the type; DE_TYPE_INVALID for null or invalid.
DE_TYPE_ENUM DE_eType(DE_OBJECT hEntry);
// 6 to 14: the entry itself when it is of that type, else null.
DE_OBJECT DE_hType0Entry(DE_OBJECT hEntry);
DE_OBJECT DE_hFuelStation(DE_OBJECT hEntry);
DE_OBJECT DE_hTheater(DE_OBJECT hEntry);
DE_OBJECT DE_hType3Entry(DE_OBJECT hEntry);
DE_OBJECT DE_hType4Entry(DE_OBJECT hEntry);
DE_OBJECT DE_hWeatherMsg(DE_OBJECT hEntry);
DE_OBJECT DE_hStockMsg(DE_OBJECT hEntry);
DE_OBJECT DE_hType7Entry(DE_OBJECT hEntry);
DE_OBJECT DE_hType8Entry(DE_OBJECT hEntry);

typedef struct
{
    decltype(&DE_eSetFavorite) eSetFavorite;                       // 0
    decltype(&DE_bIsFavorite) bIsFavorite;                         // 1
    decltype(&DE_eClearFavorites) eClearFavorites;                 // 2
    decltype(&DE_eSetFavoriteLocation) eSetFavoriteLocation;       // 3
    decltype(&DE_eSetFavoriteStockSymbol) eSetFavoriteStockSymbol; // 4
    decltype(&DE_eType) eType;                                     // 5
    decltype(&DE_hType0Entry) hType0Entry;                         // 6
    decltype(&DE_hFuelStation) hFuelStation;                       // 7
    decltype(&DE_hTheater) hTheater;                               // 8
    decltype(&DE_hType3Entry) hType3Entry;                         // 9
    decltype(&DE_hType4Entry) hType4Entry;                         // 10
    decltype(&DE_hWeatherMsg) hWeatherMsg;                         // 11
    decltype(&DE_hStockMsg) hStockMsg;                             // 12
    decltype(&DE_hType7Entry) hType7Entry;                         // 13
    decltype(&DE_hType8Entry) hType8Entry;                         // 14
} DE_INTERFACE_STRUCT;

extern const DE_INTERFACE_STRUCT DE;

// ---------------------------------------------------------------------------------------------
// Service-side operations
// ---------------------------------------------------------------------------------------------

// "DE:<name>" with header, zero-filled body and extra area (KRAO_hCreate's parent and lock
// rules); returns the body. Null for a null name, a type above 8, an overflowing size, no memory.
DE_OBJECT DE_hCreate(const char* pacName, DE_TYPE_ENUM eType, size_t tBodySize, size_t tExtraSize,
                     KRA_OBJECT hParent, uint8_t un8OwnLock);
// Takes the entry out of every list still holding it, marks it destroyed, frees its references
// and the object. An invalid entry is ignored.
void DE_vDestroy(DE_OBJECT hEntry);
KRA_OBJECT DE_hObject(DE_OBJECT hEntry); // the header's object; null when invalid
BOOLEAN DE_bIsValid(DE_OBJECT hEntry);   // a live entry
BOOLEAN DE_bLock(DE_OBJECT hEntry);      // waits without limit
void DE_vUnlock(DE_OBJECT hEntry);
KRA_OBJECT DE_hOwner(DE_OBJECT hEntry);            // the object's parent
void* DE_pvExtraArea(DE_OBJECT hEntry);            // null when none or invalid
DATA_SERVICE_OBJECT DE_hService(DE_OBJECT hEntry); // the service that put it into a list
void DE_vSetOwner(DE_OBJECT hEntry, DATA_SERVICE_OBJECT hService);
void DE_vSetFavoriteFlag(DE_OBJECT hEntry, BOOLEAN bFavorite);
// TRUE when added; FALSE for an invalid entry, a null list, a list already referenced, no memory.
BOOLEAN DE_bAddDsrlReference(DE_OBJECT hEntry, DSRL_OBJECT hList, void* pvElement);
// The entry's element in that list, or null.
void* DE_hFindDsrlReference(DE_OBJECT hEntry, DSRL_OBJECT hList);
void DE_vRemoveDsrlReference(DE_OBJECT hEntry, DSRL_OBJECT hList);
