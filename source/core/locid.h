// Location identifiers: a place named by a number within a kind of data (a traffic location, a
// theater, a fuel station, a weather location). Locations may carry one and the data services use
// them as keys of their databases and result lists. A type that needs more than the id keeps up to
// 12 bytes of its own data in the LOCID and brings its own operations (see traffic_locid.h).
//
// LOCIDs have no lock: their holders serialise access.
//
// This header also holds the little-endian byte readers and writers that the file forms of the
// location value objects (LOCID, DISTANCE, LOCATION) share; they go one byte at a time so that a
// short file is seen at the byte where it ends.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/kra_object.h"
#include "core/kra_types.h"
#include "osal/osal.h"
#include "osal/osal_file.h"

// ---------------------------------------------------------------------------------------------
// Types
// ---------------------------------------------------------------------------------------------

typedef enum
{
    LOCID_TYPE_NONE = 0,         // the type of LOCID_hCreate
    LOCID_TYPE_TRAFFIC = 1,      // a traffic location (position code, market, BSA)
    LOCID_TYPE_THEATER = 2,      // a theater
    LOCID_TYPE_FUEL_STATION = 3, // a fuel station
    LOCID_TYPE_WEATHER = 5       // a weather location
} LOCID_TYPE_ENUM;

// The id of a LOCID (u32 on every host).
typedef uint32_t LOC_ID;

// The id answered for a null LOCID.
inline constexpr LOC_ID LOCID_INVALID_ID = 0xFFFFFFFFu;

// Bytes of the type data area.
inline constexpr size_t LOCID_TYPE_DATA_BYTES = 12;

// Bytes of the default file form: u32 id, u32 type.
inline constexpr int32_t LOCID_FILE_FORM_BYTES = 8;

// The answer of a compare that has nothing to compare.
inline constexpr int16_t LOCID_COMPARE_INVALID = -32768;

struct LOCID_STRUCT;
typedef LOCID_STRUCT* LOCID_OBJECT;
#define LOCID_INVALID_OBJECT ((LOCID_OBJECT) nullptr)

// A type's own operations; every entry is optional.
typedef struct
{
    LOCID_OBJECT (*hDuplicate)(LOCID_OBJECT hLocId);                                 // a copy of the id
    int16_t (*n16Compare)(LOCID_OBJECT hA, LOCID_OBJECT hB);                         // -1, 0, 1 or -32768
    int32_t (*n32WriteToFile)(LOCID_OBJECT hLocId, OSAL_FILE_OBJECT hFile);          // bytes written or -1
    int32_t (*n32Print)(LOCID_OBJECT hLocId, OSAL_FILE_OBJECT hFile, BOOLEAN bFlag); // characters or -1
} LOCID_TYPE_INTERFACE_STRUCT;

// The body of the library object "LOCID" (no parent, no lock).
struct LOCID_STRUCT
{
    LOC_ID tId;                                             // the identifier
    uint32_t un32Type;                                      // LOCID_TYPE_ENUM (any value read from a file)
    const LOCID_TYPE_INTERFACE_STRUCT* psTypeInterface;     // the type's operations, never null
    alignas(4) uint8_t aun8TypeData[LOCID_TYPE_DATA_BYTES]; // zero unless the type uses it
};

// The interface table.
typedef struct
{
    LOCID_OBJECT (*hCreate)(LOC_ID tId);                                             // 0
    LOC_ID (*tId)(LOCID_OBJECT hLocId);                                              // 1
    LOCID_TYPE_ENUM (*eType)(LOCID_OBJECT hLocId);                                   // 2
    LOCID_OBJECT (*hDuplicate)(LOCID_OBJECT hLocId);                                 // 3
    int16_t (*n16Compare)(LOCID_OBJECT hA, LOCID_OBJECT hB);                         // 4
    int32_t (*n32WriteToFile)(LOCID_OBJECT hLocId, OSAL_FILE_OBJECT hFile);          // 5
    LOCID_OBJECT (*hReadFromFile)(OSAL_FILE_OBJECT hFile);                           // 6
    int32_t (*n32Print)(LOCID_OBJECT hLocId, OSAL_FILE_OBJECT hFile, BOOLEAN bFlag); // 7
    void (*vDestroy)(LOCID_OBJECT hLocId);                                           // 8
} LOCID_INTERFACE_STRUCT;

extern const LOCID_INTERFACE_STRUCT LOCID;

// The interface of a type without operations of its own (every entry empty).
extern const LOCID_TYPE_INTERFACE_STRUCT LOCID_DEFAULT_TYPE_INTERFACE;

// ---------------------------------------------------------------------------------------------
// Operations
// ---------------------------------------------------------------------------------------------

// 0: a LOCID of type 0 with the default interface; null when no object can be made.
LOCID_OBJECT LOCID_hCreate(LOC_ID tId);
// 1: the id; LOCID_INVALID_ID for an invalid handle.
LOC_ID LOCID_tId(LOCID_OBJECT hLocId);
// 2: the type; 0 for an invalid handle.
LOCID_TYPE_ENUM LOCID_eType(LOCID_OBJECT hLocId);
// 3: the type's duplicate when it has one, else a LOCID with the same id, type and interface and
// a cleared data area; null for an invalid handle or no memory.
LOCID_OBJECT LOCID_hDuplicate(LOCID_OBJECT hLocId);
// 4: -32768 when either is invalid; the type's compare of a when both have the same type and it
// has one; else the ids as unsigned numbers (1, -1, 0).
int16_t LOCID_n16Compare(LOCID_OBJECT hA, LOCID_OBJECT hB);
// 5: the type's writer when it has one, else the 8-byte default form; bytes written, -1 for
// invalid arguments.
int32_t LOCID_n32WriteToFile(LOCID_OBJECT hLocId, OSAL_FILE_OBJECT hFile);
// 6: reads id and type; type 1 goes on as a traffic id; any other type gives a LOCID of that id
// and type with the default interface. Null for a null file, a short file or a refused traffic id.
LOCID_OBJECT LOCID_hReadFromFile(OSAL_FILE_OBJECT hFile);
// 7: the type's print when it has one (answer 0), else the plain print; characters printed, -1
// for invalid arguments.
int32_t LOCID_n32Print(LOCID_OBJECT hLocId, OSAL_FILE_OBJECT hFile, BOOLEAN bFlag);
// 8: destroys the LOCID (no type hook). An invalid handle is ignored.
void LOCID_vDestroy(LOCID_OBJECT hLocId);

// A LOCID with the given type and interface (default when null) and a cleared data area.
LOCID_OBJECT LOCID_hCreateTyped(LOC_ID tId, uint32_t un32Type,
                                const LOCID_TYPE_INTERFACE_STRUCT* psInterface);
// The 12-byte type data area; null for an invalid handle.
void* LOCID_pvTypeData(LOCID_OBJECT hLocId);
// TRUE for a live LOCID.
BOOLEAN LOCID_bValid(LOCID_OBJECT hLocId);
// The plain print (without the type's own print).
int32_t LOCID_n32PrintPlain(LOCID_OBJECT hLocId, OSAL_FILE_OBJECT hFile);
// The default 8-byte file form; -1 for invalid arguments or a failed write.
int32_t LOCID_n32WriteDefault(LOCID_OBJECT hLocId, OSAL_FILE_OBJECT hFile);
// Reads the 8-byte head (id, type). FALSE at a short read.
BOOLEAN LOCID_bReadHead(OSAL_FILE_OBJECT hFile, LOC_ID* ptId, uint32_t* pun32Type);

// ---------------------------------------------------------------------------------------------
// Little-endian byte I/O shared by the location file forms
// ---------------------------------------------------------------------------------------------

// Each returns TRUE when every byte moved; the readers leave the output unchanged on a short read.
BOOLEAN LOCFILE_bWriteU8(OSAL_FILE_OBJECT hFile, uint8_t un8Value);
BOOLEAN LOCFILE_bWriteU32(OSAL_FILE_OBJECT hFile, uint32_t un32Value);
BOOLEAN LOCFILE_bReadU8(OSAL_FILE_OBJECT hFile, uint8_t* pun8Value);
BOOLEAN LOCFILE_bReadU32(OSAL_FILE_OBJECT hFile, uint32_t* pun32Value);
