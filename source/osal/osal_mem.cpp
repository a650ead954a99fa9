// Memory family of the OSAL: named allocations as type-4 objects, usage statistics, copy and
// fill, physical-memory access through the port, and the reserved entries.
#include "osal/osal_mem.h"

#include <cstring>

#include "osal/os/posix/port/os_mem_.h"
#include "osal/osal_core.h"

// ---------------------------------------------------------------------------------------------
// Named allocations
// ---------------------------------------------------------------------------------------------

namespace
{

// The body of a named memory block: the size the caller asked for.
struct OSAL_MEMORY_BODY_STRUCT
{
    // Kept with the block because OSAL_vMemoryFree gets only a pointer, yet must take the same
    // byte count off the statistics that the allocation added.
    size_t tSize; // requested bytes (the user area behind the body)
};

// The user area starts at an offset built from OSAL_MEMORY_BODY_SIZE, not from sizeof, so a body
// that outgrew the constant would run into the caller's bytes.
static_assert(sizeof(OSAL_MEMORY_BODY_STRUCT) <= OSAL_MEMORY_BODY_SIZE, "the body fits its row");

// The non-null result of a successful copy or fill.
void* const OSAL_pvMemoryDone = reinterpret_cast<void*>(static_cast<uintptr_t>(1));

// Only this value of the zero-fill flag asks for a zero-filled area.
constexpr uint32_t OSAL_MEMORY_ZERO_FILL = 1;

// Offset from an object's header to the user area of a named block.
constexpr size_t OSAL_MEMORY_AREA_OFFSET = sizeof(OSAL_OBJECT_HEADER_STRUCT) + OSAL_MEMORY_BODY_SIZE;

// The header of a named block from its user area; null when the area is no live named block.
OSAL_OBJECT_HEADER_STRUCT* OSAL_psNamedHeader(void* pvMemory)
{
    const uintptr_t tArea = reinterpret_cast<uintptr_t>(pvMemory);
    // An address below the offset has no room for a header in front of it, and the unsigned
    // subtraction below would wrap to a huge address.
    if (tArea < OSAL_MEMORY_AREA_OFFSET)
    {
        return nullptr;
    }
    // The live-object set is asked before any byte in front of the area is read.
    OSAL_OBJECT_HEADER_STRUCT* psHeader = OSAL_hObjectCheck(
        reinterpret_cast<OSAL_OBJECT>(tArea - OSAL_MEMORY_AREA_OFFSET), OSAL_OBJECT_TYPE_MEMORY);
    // A live header is not enough: it must also record exactly this pointer as its user area, the
    // value OSAL_pvMemoryAllocate returned.
    if (psHeader == nullptr || psHeader->pvExtra != pvMemory)
    {
        return nullptr;
    }
    return psHeader;
}

} // namespace

// The object is created with tSize extra bytes behind its body, and the caller sees only the
// address of those bytes. OSAL_vMemoryFree later steps back by the fixed OSAL_MEMORY_AREA_OFFSET
// to find the header, so header, body and area must keep this layout.
void* OSAL_pvMemoryAllocate(const char* pacName, size_t tSize, uint32_t bZeroFill)
{
    if (tSize == 0 || pacName == nullptr)
    {
        return nullptr;
    }
    OSAL_OBJECT hObject = nullptr;
    OSAL_OBJECT_HEADER_STRUCT* psHeader = nullptr;
    void* pvBody = nullptr;
    if (OSAL_eObjectCreate(OSAL_OBJECT_TYPE_MEMORY, tSize, pacName, &hObject, &psHeader, &pvBody) !=
        OSAL_SUCCESS)
    {
        return nullptr;
    }
    static_cast<OSAL_MEMORY_BODY_STRUCT*>(pvBody)->tSize = tSize;
    // The test is for equality, not for non-zero: a flag of 2 leaves the area as the create call
    // delivered it.
    if (bZeroFill == OSAL_MEMORY_ZERO_FILL)
    {
        std::memset(psHeader->pvExtra, 0, tSize);
    }
    // Reached only once the object exists, so a failed allocation leaves the named counters alone.
    // A 100-byte block adds 1 block and 100 bytes here, and freeing it adds -1 and -100.
    OSAL_vCoreNamedStatisticsUpdate(1, static_cast<int64_t>(tSize));
    return psHeader->pvExtra;
}

void OSAL_vMemoryFree(void* pvMemory)
{
    if (pvMemory == nullptr)
    {
        return;
    }
    OSAL_OBJECT_HEADER_STRUCT* psHeader = OSAL_psNamedHeader(pvMemory);
    if (psHeader == nullptr)
    {
        return;
    }
    // Read before the delete, because the body is part of the object and must not be touched once
    // that is gone.
    const size_t tSize = static_cast<OSAL_MEMORY_BODY_STRUCT*>(psHeader->pvBody)->tSize;
    // The named counters drop only when the delete succeeded; otherwise they would no longer match
    // the blocks still held.
    if (OSAL_eObjectDelete(psHeader) == OSAL_SUCCESS)
    {
        OSAL_vCoreNamedStatisticsUpdate(-1, -static_cast<int64_t>(tSize));
    }
}

// Takes both statistics records first, then hands out only what was asked for. The monitor task
// relies on this: it passes null for all outputs but the limit at its start, and for all but the
// named bytes on each check.
BOOLEAN OSAL_bMemoryUsage(uint32_t* pun32NamedBlocks, uint32_t* pun32ObjectBlocks, uint32_t* pun32NamedBytes,
                          uint32_t* pun32ObjectBytes, uint32_t* pun32HighestNamedBlocks,
                          uint32_t* pun32HighestObjectBlocks, uint32_t* pun32HighestNamedBytes,
                          uint32_t* pun32HighestObjectBytes, uint32_t* pun32MemoryLimit)
{
    OSAL_MEMORY_STATISTICS_STRUCT sObjects;
    OSAL_MEMORY_STATISTICS_STRUCT sNamed;
    // On failure no output is written, so callers must test the result before using their
    // variables.
    if (!OSAL_bCoreStatisticsGet(&sObjects, &sNamed))
    {
        return FALSE;
    }
    // Rows follow the parameter order, alternating named and object counters. All are uint32_t, so
    // the compiler would not notice two swapped rows.
    const struct
    {
        uint32_t* pun32Out; // caller's output, may be null
        uint32_t un32Value; // the counter
    } asOut[] = {
        {pun32NamedBlocks, sNamed.un32CurrentBlocks},
        {pun32ObjectBlocks, sObjects.un32CurrentBlocks},
        {pun32NamedBytes, sNamed.un32CurrentBytes},
        {pun32ObjectBytes, sObjects.un32CurrentBytes},
        {pun32HighestNamedBlocks, sNamed.un32HighestBlocks},
        {pun32HighestObjectBlocks, sObjects.un32HighestBlocks},
        {pun32HighestNamedBytes, sNamed.un32HighestBytes},
        {pun32HighestObjectBytes, sObjects.un32HighestBytes},
    };
    for (const auto& sOut : asOut)
    {
        if (sOut.pun32Out != nullptr)
        {
            *sOut.pun32Out = sOut.un32Value;
        }
    }
    // The limit comes from the port and not from the statistics records, so it stands outside the
    // table.
    if (pun32MemoryLimit != nullptr)
    {
        *pun32MemoryLimit = OS_un32MemLimit();
    }
    return TRUE;
}

OSAL_RETURN_CODE_ENUM OSAL_eMemoryList(void)
{
    return OSAL_ERROR_UNSUPPORTED_API;
}

// ---------------------------------------------------------------------------------------------
// Copy and fill
// ---------------------------------------------------------------------------------------------

void* OSAL_pvMemoryCopy(void* pvDestination, const void* pvSource, size_t tLength)
{
    // Tested before the pointers, so a zero length succeeds even with null arguments.
    if (tLength == 0)
    {
        return OSAL_pvMemoryDone;
    }
    if (pvDestination == nullptr || pvSource == nullptr)
    {
        return nullptr;
    }
    // The ranges are compared as integers because C++ leaves the ordering of pointers into
    // unrelated objects unspecified.
    const uintptr_t tDestination = reinterpret_cast<uintptr_t>(pvDestination);
    const uintptr_t tSource = reinterpret_cast<uintptr_t>(pvSource);
    // The first comparison keeps the subtraction from wrapping, and no end address is computed
    // that could overflow. With source 100 and length 10, destination 105 gives 5 < 10 and
    // overlaps, while 110 gives 10 and is merely adjacent.
    const bool bDestinationInSource = tDestination >= tSource && tDestination - tSource < tLength;
    // The mirrored case: destination 95, source 100 and length 10 give 5 < 10. Equal addresses
    // satisfy both tests.
    const bool bSourceInDestination = tSource >= tDestination && tSource - tDestination < tLength;
    if (bDestinationInSource || bSourceInDestination)
    {
        return nullptr;
    }
    OS_bMemCopy(pvDestination, pvSource, tLength);
    return OSAL_pvMemoryDone;
}

// Only the low byte of iValue counts, so 0x141 fills with 0x41. As in the copy, a zero length
// succeeds before the pointer is looked at.
void* OSAL_pvMemorySet(void* pvDestination, int iValue, size_t tLength)
{
    if (tLength == 0)
    {
        return OSAL_pvMemoryDone;
    }
    if (pvDestination == nullptr)
    {
        return nullptr;
    }
    OS_bMemSet(pvDestination, iValue, tLength);
    return OSAL_pvMemoryDone;
}

// ---------------------------------------------------------------------------------------------
// Physical memory and port I/O
// ---------------------------------------------------------------------------------------------

BOOLEAN OSAL_bMemRead8(uintptr_t tAddress, uint8_t* pun8Value)
{
    // The address is physical, not a pointer of this process, and must not be dereferenced here.
    // Checks of output and alignment are left to the port, whose result is passed on unchanged.
    return OS_bPhysRead8(tAddress, pun8Value);
}
BOOLEAN OSAL_bMemWrite8(uintptr_t tAddress, uint8_t un8Value)
{
    return OS_bPhysWrite8(tAddress, un8Value);
}
// Needs an even address: 0x1002 is accepted, 0x1001 gives FALSE.
BOOLEAN OSAL_bMemRead16(uintptr_t tAddress, uint16_t* pun16Value)
{
    return OS_bPhysRead16(tAddress, pun16Value);
}
BOOLEAN OSAL_bMemWrite16(uintptr_t tAddress, uint16_t un16Value)
{
    return OS_bPhysWrite16(tAddress, un16Value);
}
// Needs a multiple of four: 0x1004 is accepted, 0x1002 gives FALSE.
BOOLEAN OSAL_bMemRead32(uintptr_t tAddress, uint32_t* pun32Value)
{
    return OS_bPhysRead32(tAddress, pun32Value);
}
BOOLEAN OSAL_bMemWrite32(uintptr_t tAddress, uint32_t un32Value)
{
    return OS_bPhysWrite32(tAddress, un32Value);
}
// The port variants call their own port functions, although these currently act on physical memory
// too, so the same alignment rules apply.
BOOLEAN OSAL_bPortRead8(uintptr_t tAddress, uint8_t* pun8Value)
{
    return OS_bPortIoRead8(tAddress, pun8Value);
}
BOOLEAN OSAL_bPortWrite8(uintptr_t tAddress, uint8_t un8Value)
{
    return OS_bPortIoWrite8(tAddress, un8Value);
}
BOOLEAN OSAL_bPortRead16(uintptr_t tAddress, uint16_t* pun16Value)
{
    return OS_bPortIoRead16(tAddress, pun16Value);
}
BOOLEAN OSAL_bPortWrite16(uintptr_t tAddress, uint16_t un16Value)
{
    return OS_bPortIoWrite16(tAddress, un16Value);
}
BOOLEAN OSAL_bPortRead32(uintptr_t tAddress, uint32_t* pun32Value)
{
    return OS_bPortIoRead32(tAddress, pun32Value);
}
BOOLEAN OSAL_bPortWrite32(uintptr_t tAddress, uint32_t un32Value)
{
    return OS_bPortIoWrite32(tAddress, un32Value);
}

// ---------------------------------------------------------------------------------------------
// Reserved entries
// ---------------------------------------------------------------------------------------------

BOOLEAN OSAL_bDebugReserved1(void)
{
    return FALSE;
}
BOOLEAN OSAL_bDebugReserved2(void)
{
    return FALSE;
}
// The fixed results differ between entries, TRUE here and FALSE in the two before, so the bodies
// cannot be merged into one.
BOOLEAN OSAL_bDebugReserved3(void)
{
    return TRUE;
}
void OSAL_vDebugReserved4(void) {}
void OSAL_vDebugReserved5(void) {}
void OSAL_vDebugReserved6(void) {}
BOOLEAN OSAL_bDebugReserved7(void)
{
    return TRUE;
}
void OSAL_vDebugReserved8(void) {}
void OSAL_vDebugReserved9(void) {}
OSAL_RETURN_CODE_ENUM OSAL_eLogReserved1(void)
{
    return OSAL_ERROR_UNSUPPORTED_API;
}
OSAL_RETURN_CODE_ENUM OSAL_eLogReserved2(void)
{
    return OSAL_ERROR_UNSUPPORTED_API;
}
// The format is unnamed and the variable arguments are never read, so nothing is formatted and a
// null format does no harm.
int32_t OSAL_n32LogReserved3(const char*, ...)
{
    return -1;
}
int32_t OSAL_n32LogReserved4(void)
{
    return -1;
}
int32_t OSAL_n32LogReserved5(void)
{
    return -1;
}
OSAL_RETURN_CODE_ENUM OSAL_eLogReserved6(void)
{
    return OSAL_ERROR_UNSUPPORTED_API;
}
void OSAL_vLogReserved7(void) {}
void OSAL_vLogReserved8(void) {}
void OSAL_vLogReserved9(void) {}
BOOLEAN OSAL_bLogReserved10(void)
{
    return FALSE;
}
OSAL_RETURN_CODE_ENUM OSAL_eLogReserved11(void)
{
    return OSAL_ERROR_UNSUPPORTED_API;
}
OSAL_RETURN_CODE_ENUM OSAL_eLogReserved12(void)
{
    return OSAL_ERROR_UNSUPPORTED_API;
}
OSAL_RETURN_CODE_ENUM OSAL_eLogReserved13(void)
{
    return OSAL_ERROR_UNSUPPORTED_API;
}
