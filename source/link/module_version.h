// Module version data: what the radio module said about itself in its module-configuration
// indication (eight version triples, a capability word, four single bytes, the hardware name).
// Applications read them as library STRINGs through the MODULE_VERSION interface; the library's
// own modules read packed numbers to enable features and to check a firmware file against the
// module. The same interface reads the version fields of a firmware file's header.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/kra_object.h"
#include "core/kra_string.h"
#include "core/kra_types.h"
#include "osal/osal.h"

// ---------------------------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------------------------

// Bytes of a version triple.
inline constexpr size_t MODULE_VERSION_TRIPLE_SIZE = 3;
// Number of single bytes of the indication.
inline constexpr size_t MODULE_VERSION_SINGLE_BYTES = 4;
// The capability bits are the capability word's low 6 bits.
inline constexpr uint32_t MODULE_VERSION_CAPABILITY_BITS_MASK = 0x3f;

// The version record built by the radio glue from the module-configuration indication.
typedef struct
{
    uint8_t aun8TypeId[MODULE_VERSION_TRIPLE_SIZE];   // type id triple
    uint8_t aun8Hardware[MODULE_VERSION_TRIPLE_SIZE]; // hardware revision triple
    uint8_t aun8Software[MODULE_VERSION_TRIPLE_SIZE]; // software revision triple
    uint8_t aun8Protocol[MODULE_VERSION_TRIPLE_SIZE]; // protocol revision triple
    uint8_t aun8BaseBand[MODULE_VERSION_TRIPLE_SIZE]; // baseband revision triple
    uint8_t aun8Decoder[MODULE_VERSION_TRIPLE_SIZE];  // decoder revision triple
    uint8_t aun8RF[MODULE_VERSION_TRIPLE_SIZE];       // RF revision triple
    uint8_t aun8SPL[MODULE_VERSION_TRIPLE_SIZE];      // SPL revision triple
    uint8_t aun8Single[MODULE_VERSION_SINGLE_BYTES];  // single bytes 1 to 4, in indication order
    uint32_t un32Capability;                          // capability word
    const char* pacModuleHardwareName;                // module hardware name ("QL4"...), or null
    uint8_t un8Valid;                                 // 1 once the record has been stored
    uint32_t un32CapabilityBits;                      // the capability word's low 6 bits
} MODULE_VERSION_RECORD_STRUCT;

// Length of a triple's STRING ("x%02x-%02x-%02x" and its NUL) and of the capability's.
inline constexpr size_t MODULE_VERSION_TRIPLE_TEXT_LENGTH = 10;
inline constexpr size_t MODULE_VERSION_CAPABILITY_TEXT_LENGTH = 13;
// Length of the module hardware name's STRING (the name is copied bounded into its field).
inline constexpr size_t MODULE_VERSION_NAME_TEXT_LENGTH = 10;

// Indexes of the eight triple texts.
typedef enum
{
    MODULE_VERSION_TEXT_TYPE_ID = 0,
    MODULE_VERSION_TEXT_HARDWARE = 1,
    MODULE_VERSION_TEXT_SOFTWARE = 2,
    MODULE_VERSION_TEXT_PROTOCOL = 3,
    MODULE_VERSION_TEXT_BASEBAND = 4,
    MODULE_VERSION_TEXT_DECODER = 5,
    MODULE_VERSION_TEXT_RF = 6,
    MODULE_VERSION_TEXT_SPL = 7,
    MODULE_VERSION_TRIPLE_COUNT = 8
} MODULE_VERSION_TEXT_ENUM;

// The body of the version object "MODULE_VERSION", a child of its MODULE. Each text field has one
// byte beyond its STRING's length, always NUL, so every constant STRING over a field ends at its
// length inside the field. The object never moves: its STRINGs point into it.
typedef struct
{
    char aacTriple[MODULE_VERSION_TRIPLE_COUNT][MODULE_VERSION_TRIPLE_TEXT_LENGTH + 1]; // triple texts
    STRING_OBJECT ahTriple[MODULE_VERSION_TRIPLE_COUNT];                                // their STRINGs
    char acCapability[MODULE_VERSION_CAPABILITY_TEXT_LENGTH + 1]; // "x%02x-%02x-%02x-%02x", MSB first
    STRING_OBJECT hCapability;                                    // its STRING
    char acName[MODULE_VERSION_NAME_TEXT_LENGTH + 1];             // module hardware name, bounded copy
    STRING_OBJECT hName;                                          // its STRING
    MODULE_VERSION_RECORD_STRUCT sRecord;                         // copy of the stored record
} MODULE_VERSION_STRUCT;

// A version object.
typedef KRA_OBJECT MODULE_VERSION_OBJECT;

// ---------------------------------------------------------------------------------------------
// Interface (every operation takes the MODULE handle)
// ---------------------------------------------------------------------------------------------

// The version STRINGs, owned by the version object and valid until its next store or reset.
// Null for an invalid MODULE, no version object, or before the first store (or after a reset).
STRING_OBJECT MODULE_VERSION_hTypeID(KRA_OBJECT hModule);
STRING_OBJECT MODULE_VERSION_hHardwareRevision(KRA_OBJECT hModule);
STRING_OBJECT MODULE_VERSION_hSoftwareRevision(KRA_OBJECT hModule);
STRING_OBJECT MODULE_VERSION_hProtocolRevision(KRA_OBJECT hModule);
STRING_OBJECT MODULE_VERSION_hBaseBandRevision(KRA_OBJECT hModule);
STRING_OBJECT MODULE_VERSION_hDecoderRevision(KRA_OBJECT hModule);
STRING_OBJECT MODULE_VERSION_hRFRevision(KRA_OBJECT hModule);
STRING_OBJECT MODULE_VERSION_hSPLRevision(KRA_OBJECT hModule);
STRING_OBJECT MODULE_VERSION_hCapability(KRA_OBJECT hModule);
STRING_OBJECT MODULE_VERSION_hModuleHardwareName(KRA_OBJECT hModule);

// Writes the firmware file's header versions as "x%02x-%02x-%02x" texts, most significant byte
// first: s4 the type id (bytes 60..62), s3 the highest software version (48..50), s2 the lowest
// (44..46), s1 the version at 40..42. The MODULE is not used.
// 0: done. 10: a STRING is null or the file cannot be opened. 9: no buffer for the header.
// 41: the header cannot be read whole, or a text cannot be set.
KRA_RETURN_CODE_ENUM MODULE_VERSION_eFileVersions(const char* pacPath, STRING_OBJECT hString1,
                                                  STRING_OBJECT hString2, STRING_OBJECT hString3,
                                                  STRING_OBJECT hString4);

// Prints "hTypeID=%s\n" ... "Module Hardware Name=%s\n" for each STRING that exists. The
// characters printed; -1 for a null argument, an invalid MODULE or no version object.
int32_t MODULE_VERSION_n32Print(KRA_OBJECT hModule, OSAL_FILE_OBJECT hFile);

// The interface table, in slot order.
typedef struct
{
    STRING_OBJECT (*hTypeID)(KRA_OBJECT hModule);             // 0
    STRING_OBJECT (*hHardwareRevision)(KRA_OBJECT hModule);   // 1
    STRING_OBJECT (*hSoftwareRevision)(KRA_OBJECT hModule);   // 2
    STRING_OBJECT (*hProtocolRevision)(KRA_OBJECT hModule);   // 3
    STRING_OBJECT (*hBaseBandRevision)(KRA_OBJECT hModule);   // 4
    STRING_OBJECT (*hDecoderRevision)(KRA_OBJECT hModule);    // 5
    STRING_OBJECT (*hRFRevision)(KRA_OBJECT hModule);         // 6
    STRING_OBJECT (*hSPLRevision)(KRA_OBJECT hModule);        // 7
    STRING_OBJECT (*hCapability)(KRA_OBJECT hModule);         // 8
    STRING_OBJECT (*hModuleHardwareName)(KRA_OBJECT hModule); // 9
    KRA_RETURN_CODE_ENUM (*eFileVersions)
    (const char* pacPath, STRING_OBJECT hString1, STRING_OBJECT hString2, STRING_OBJECT hString3,
     STRING_OBJECT hString4);                                        // 10
    int32_t (*n32Print)(KRA_OBJECT hModule, OSAL_FILE_OBJECT hFile); // 11
} MODULE_VERSION_INTERFACE_STRUCT;

extern const MODULE_VERSION_INTERFACE_STRUCT MODULE_VERSION;

// ---------------------------------------------------------------------------------------------
// Library operations
// ---------------------------------------------------------------------------------------------

// Packs a triple b0 b1 b2 into b0 * 65536 + b1 * 256 + b2.
constexpr uint32_t MODULE_VERSION_un32Pack(const uint8_t* pun8Triple)
{
    return (static_cast<uint32_t>(pun8Triple[0]) << 16) | (static_cast<uint32_t>(pun8Triple[1]) << 8) |
           pun8Triple[2];
}

// Packed getters: each writes the value (when the out pointer is given) and returns the valid
// flag; 0 and FALSE without a version object or before the first store. They read under the
// MODULE's lock, since the MODULE task stores while other threads read.
BOOLEAN MODULE_VERSION_bSoftwareVersion(KRA_OBJECT hModule, uint32_t* pun32Version);
BOOLEAN MODULE_VERSION_bTypeId(KRA_OBJECT hModule, uint32_t* pun32TypeId);
BOOLEAN MODULE_VERSION_bProtocolVersion(KRA_OBJECT hModule, uint32_t* pun32Version);
BOOLEAN MODULE_VERSION_bCapabilityBits(KRA_OBJECT hModule, uint32_t* pun32Bits);
// Single byte 1..4 (un8Which); FALSE also for another index.
BOOLEAN MODULE_VERSION_bSingleByte(KRA_OBJECT hModule, uint8_t un8Which, uint8_t* pun8Value);

// Life cycle, used by the MODULE on its task. Create makes the object as a child of the MODULE,
// or resets the existing one (null on failure). Store replaces the texts and STRINGs and copies
// the record with its valid flag set (FALSE for an invalid object, a null record or a lock that
// cannot be taken). Reset releases the ten STRINGs; the record stays. Destroy resets and destroys.
MODULE_VERSION_OBJECT MODULE_VERSION_hCreate(KRA_OBJECT hModule, MODULE_VERSION_OBJECT hExisting);
BOOLEAN MODULE_VERSION_bStore(MODULE_VERSION_OBJECT hVersion, const MODULE_VERSION_RECORD_STRUCT* psRecord);
void MODULE_VERSION_vReset(MODULE_VERSION_OBJECT hVersion);
void MODULE_VERSION_vDestroy(MODULE_VERSION_OBJECT hVersion);

// The version object's STRING of a triple (MODULE_VERSION_TEXT_*), capability or name, and the
// packed getters, addressed by the version object itself (the MODULE's operations resolve their
// handle to it).
STRING_OBJECT MODULE_VERSION_hTripleOf(MODULE_VERSION_OBJECT hVersion, uint32_t un32Which);
STRING_OBJECT MODULE_VERSION_hCapabilityOf(MODULE_VERSION_OBJECT hVersion);
STRING_OBJECT MODULE_VERSION_hNameOf(MODULE_VERSION_OBJECT hVersion);
BOOLEAN MODULE_VERSION_bRecordOf(MODULE_VERSION_OBJECT hVersion, MODULE_VERSION_RECORD_STRUCT* psRecord);
