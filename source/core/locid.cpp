// Location identifiers and the shared byte I/O of the location file forms.
#include "core/locid.h"

#include <cinttypes>
#include <cstring>

#include "core/traffic_locid.h"

namespace
{

// Creates, copies, compares, stores and prints typed ids. Each object points to a table of
// optional functions; copying, comparing, writing and printing check the handle, then call the
// table's function where one is set and fall back to plain id-and-type handling otherwise. Reading
// has no object to ask yet, so it picks the body reader by the type number found in the file. The
// LOCFILE functions below move numbers byte by byte, which keeps the file form independent of the
// host's byte order.
constexpr char LOCID_OBJECT_NAME[] = "LOCID";

// Print names of types 1..5; every other type is unknown.
constexpr const char* LOCID_TYPE_NAMES[] = {"LOCID_TYPE_TRAFFIC", "LOCID_TYPE_THEATER",
                                            "LOCID_TYPE_FUEL_STATION", "LOCID_TYPE_UNKNOWN",
                                            "LOCID_TYPE_WEATHER"};
constexpr char LOCID_TYPE_UNKNOWN_NAME[] = "LOCID_TYPE_UNKNOWN";

const char* pacTypeName(uint32_t un32Type)
{
    constexpr uint32_t un32Count = sizeof(LOCID_TYPE_NAMES) / sizeof(LOCID_TYPE_NAMES[0]);
    // The lower bound also keeps type 0 from wrapping to a huge index in the subtraction; type 5
    // reads entry 4, the last one.
    return un32Type >= 1 && un32Type <= un32Count ? LOCID_TYPE_NAMES[un32Type - 1] : LOCID_TYPE_UNKNOWN_NAME;
}

} // namespace

const LOCID_TYPE_INTERFACE_STRUCT LOCID_DEFAULT_TYPE_INTERFACE = {nullptr, nullptr, nullptr, nullptr};

BOOLEAN LOCID_bValid(LOCID_OBJECT hLocId)
{
    return hLocId != nullptr && KRAO_bValid(hLocId) == TRUE ? TRUE : FALSE;
}

LOCID_OBJECT LOCID_hCreateTyped(LOC_ID tId, uint32_t un32Type, const LOCID_TYPE_INTERFACE_STRUCT* psInterface)
{
    auto* psLocId = static_cast<LOCID_OBJECT>(
        KRAO_hCreate(LOCID_OBJECT_NAME, sizeof(LOCID_STRUCT), KRA_INVALID_OBJECT, 0));
    if (psLocId == nullptr)
    {
        return nullptr;
    }
    psLocId->tId = tId;
    psLocId->un32Type = un32Type;
    // Only the pointer is kept, so a table must outlive its objects and their copies. Putting the
    // default table in for null lets the other functions test just the entry, not the table
    // pointer.
    psLocId->psTypeInterface = psInterface != nullptr ? psInterface : &LOCID_DEFAULT_TYPE_INTERFACE;
    return psLocId;
}

LOCID_OBJECT LOCID_hCreate(LOC_ID tId)
{
    return LOCID_hCreateTyped(tId, LOCID_TYPE_NONE, nullptr);
}

LOC_ID LOCID_tId(LOCID_OBJECT hLocId)
{
    return LOCID_bValid(hLocId) == TRUE ? hLocId->tId : LOCID_INVALID_ID;
}

LOCID_TYPE_ENUM LOCID_eType(LOCID_OBJECT hLocId)
{
    return LOCID_bValid(hLocId) == TRUE ? static_cast<LOCID_TYPE_ENUM>(hLocId->un32Type) : LOCID_TYPE_NONE;
}

void* LOCID_pvTypeData(LOCID_OBJECT hLocId)
{
    return LOCID_bValid(hLocId) == TRUE ? hLocId->aun8TypeData : nullptr;
}

LOCID_OBJECT LOCID_hDuplicate(LOCID_OBJECT hLocId)
{
    if (LOCID_bValid(hLocId) != TRUE)
    {
        return nullptr;
    }
    if (hLocId->psTypeInterface->hDuplicate != nullptr)
    {
        return hLocId->psTypeInterface->hDuplicate(hLocId);
    }
    // This plain copy carries id, type and table but not the type data, so a type that uses that
    // data needs its own hDuplicate.
    return LOCID_hCreateTyped(hLocId->tId, hLocId->un32Type, hLocId->psTypeInterface);
}

int16_t LOCID_n16Compare(LOCID_OBJECT hA, LOCID_OBJECT hB)
{
    if (LOCID_bValid(hA) != TRUE || LOCID_bValid(hB) != TRUE)
    {
        return LOCID_COMPARE_INVALID;
    }
    // The types must match because hA's function gets both objects. Otherwise the ids alone
    // decide: id 7 of type 1 and id 7 of type 2 compare equal.
    if (hA->psTypeInterface->n16Compare != nullptr && hA->un32Type == hB->un32Type)
    {
        return hA->psTypeInterface->n16Compare(hA, hB);
    }
    if (hA->tId == hB->tId)
    {
        return 0;
    }
    // Comparing avoids a subtraction, whose result would not fit 16 bits: 65536 - 0 would be cut
    // to 0 and look equal.
    return hA->tId > hB->tId ? 1 : -1;
}

int32_t LOCID_n32WriteDefault(LOCID_OBJECT hLocId, OSAL_FILE_OBJECT hFile)
{
    if (LOCID_bValid(hLocId) != TRUE || hFile == nullptr)
    {
        return -1;
    }
    if (LOCFILE_bWriteU32(hFile, hLocId->tId) != TRUE || LOCFILE_bWriteU32(hFile, hLocId->un32Type) != TRUE)
    {
        return -1;
    }
    return LOCID_FILE_FORM_BYTES;
}

int32_t LOCID_n32WriteToFile(LOCID_OBJECT hLocId, OSAL_FILE_OBJECT hFile)
{
    if (LOCID_bValid(hLocId) != TRUE || hFile == nullptr)
    {
        return -1;
    }
    if (hLocId->psTypeInterface->n32WriteToFile != nullptr)
    {
        // A type's own writer must also start with id and type, since LOCID_hReadFromFile reads
        // those two first whatever the type.
        return hLocId->psTypeInterface->n32WriteToFile(hLocId, hFile);
    }
    return LOCID_n32WriteDefault(hLocId, hFile);
}

BOOLEAN LOCID_bReadHead(OSAL_FILE_OBJECT hFile, LOC_ID* ptId, uint32_t* pun32Type)
{
    // Same order as LOCID_n32WriteDefault: id, then type. If the type cannot be read, *ptId has
    // already been changed.
    return hFile != nullptr && LOCFILE_bReadU32(hFile, ptId) == TRUE &&
                   LOCFILE_bReadU32(hFile, pun32Type) == TRUE
               ? TRUE
               : FALSE;
}

LOCID_OBJECT LOCID_hReadFromFile(OSAL_FILE_OBJECT hFile)
{
    LOC_ID tId = 0;
    uint32_t un32Type = 0;
    if (LOCID_bReadHead(hFile, &tId, &un32Type) != TRUE)
    {
        return nullptr;
    }
    if (un32Type == LOCID_TYPE_TRAFFIC)
    {
        // The file position is now just past the head, so the body reader is handed the id instead
        // of reading it again.
        return TRAFFIC_LOCID_hReadBody(hFile, tId);
    }
    // Type numbers are not checked, and the object gets the default table whichever one it had
    // when written.
    return LOCID_hCreateTyped(tId, un32Type, nullptr);
}

int32_t LOCID_n32PrintPlain(LOCID_OBJECT hLocId, OSAL_FILE_OBJECT hFile)
{
    if (LOCID_bValid(hLocId) != TRUE || hFile == nullptr)
    {
        return -1;
    }
    int32_t n32Total = 0;
    // A braced list is evaluated left to right, so the three lines print in this order before the
    // loop adds up their lengths.
    for (int iPrinted : {OSAL_iPrintf(hFile, "LOCID: hLocID = 0x%p\n", static_cast<void*>(hLocId)),
                         OSAL_iPrintf(hFile, "\tID = %d\n", static_cast<int>(hLocId->tId)),
                         OSAL_iPrintf(hFile, "\tType = %s\n", pacTypeName(hLocId->un32Type))})
    {
        n32Total += iPrinted > 0 ? iPrinted : 0;
    }
    return n32Total;
}

int32_t LOCID_n32Print(LOCID_OBJECT hLocId, OSAL_FILE_OBJECT hFile, BOOLEAN bFlag)
{
    if (LOCID_bValid(hLocId) != TRUE || hFile == nullptr)
    {
        return -1;
    }
    // With a type's own print function the result is 0, not a character count.
    if (hLocId->psTypeInterface->n32Print != nullptr)
    {
        (void)hLocId->psTypeInterface->n32Print(hLocId, hFile, bFlag);
        return 0;
    }
    return LOCID_n32PrintPlain(hLocId, hFile);
}

void LOCID_vDestroy(LOCID_OBJECT hLocId)
{
    if (LOCID_bValid(hLocId) == TRUE)
    {
        KRAO_vDestroy(hLocId);
    }
}

// Entries are matched by position, so their order must follow the fields of
// LOCID_INTERFACE_STRUCT.
const LOCID_INTERFACE_STRUCT LOCID = {LOCID_hCreate,       LOCID_tId,        LOCID_eType,
                                      LOCID_hDuplicate,    LOCID_n16Compare, LOCID_n32WriteToFile,
                                      LOCID_hReadFromFile, LOCID_n32Print,   LOCID_vDestroy};

BOOLEAN LOCFILE_bWriteU8(OSAL_FILE_OBJECT hFile, uint8_t un8Value)
{
    return OSAL_tFwrite(&un8Value, 1, 1, hFile) == 1 ? TRUE : FALSE;
}

BOOLEAN LOCFILE_bWriteU32(OSAL_FILE_OBJECT hFile, uint32_t un32Value)
{
    // Lowest byte first: 0x12345678 is written as 78 56 34 12. A failure midway leaves the earlier
    // bytes in the file.
    for (uint32_t un32Shift = 0; un32Shift < 32; un32Shift += 8)
    {
        if (LOCFILE_bWriteU8(hFile, static_cast<uint8_t>(un32Value >> un32Shift)) != TRUE)
        {
            return FALSE;
        }
    }
    return TRUE;
}

BOOLEAN LOCFILE_bReadU8(OSAL_FILE_OBJECT hFile, uint8_t* pun8Value)
{
    uint8_t un8Byte = 0;
    if (hFile == nullptr || OSAL_tFread(&un8Byte, 1, 1, hFile) != 1)
    {
        return FALSE;
    }
    *pun8Value = un8Byte;
    return TRUE;
}

BOOLEAN LOCFILE_bReadU32(OSAL_FILE_OBJECT hFile, uint32_t* pun32Value)
{
    // Built up locally so that a short read leaves the caller's value untouched.
    uint32_t un32Value = 0;
    for (uint32_t un32Shift = 0; un32Shift < 32; un32Shift += 8)
    {
        uint8_t un8Byte = 0;
        if (LOCFILE_bReadU8(hFile, &un8Byte) != TRUE)
        {
            return FALSE;
        }
        // Without the cast the byte would be promoted to signed int, and a last byte of 0x80 or
        // more shifted by 24 would reach the sign bit.
        un32Value |= static_cast<uint32_t>(un8Byte) << un32Shift;
    }
    *pun32Value = un32Value;
    return TRUE;
}
