// Memory family of the OSAL: named, counted allocations and their usage statistics, copy and
// fill, byte / 16-bit / 32-bit access to physical addresses through the port, and the reserved
// debug and log entries of the interface table (fixed results, no effect).
#pragma once

#include <cstddef>
#include <cstdint>

#include "osal/osal.h"

// ---------------------------------------------------------------------------------------------
// Physical memory and port I/O
// ---------------------------------------------------------------------------------------------

// Each access maps the 1, 2 or 4 bytes at the physical address for the one access only.
// TRUE: done. FALSE: null output, an address not aligned to the access width, or the memory
// device could not be opened or mapped.
BOOLEAN OSAL_bMemRead8(uintptr_t tAddress, uint8_t* pun8Value);
BOOLEAN OSAL_bMemWrite8(uintptr_t tAddress, uint8_t un8Value);
BOOLEAN OSAL_bMemRead16(uintptr_t tAddress, uint16_t* pun16Value);
BOOLEAN OSAL_bMemWrite16(uintptr_t tAddress, uint16_t un16Value);
BOOLEAN OSAL_bMemRead32(uintptr_t tAddress, uint32_t* pun32Value);
BOOLEAN OSAL_bMemWrite32(uintptr_t tAddress, uint32_t un32Value);
// Port-I/O variants: on this port they perform the same physical-memory accesses.
BOOLEAN OSAL_bPortRead8(uintptr_t tAddress, uint8_t* pun8Value);
BOOLEAN OSAL_bPortWrite8(uintptr_t tAddress, uint8_t un8Value);
BOOLEAN OSAL_bPortRead16(uintptr_t tAddress, uint16_t* pun16Value);
BOOLEAN OSAL_bPortWrite16(uintptr_t tAddress, uint16_t un16Value);
BOOLEAN OSAL_bPortRead32(uintptr_t tAddress, uint32_t* pun32Value);
BOOLEAN OSAL_bPortWrite32(uintptr_t tAddress, uint32_t un32Value);

// ---------------------------------------------------------------------------------------------
// Copy and fill
// ---------------------------------------------------------------------------------------------

// Copies tLength bytes. Overlapping ranges (either start inside the other range) copy nothing
// and give null; otherwise the result is the non-null marker (void*)1. Callers test against
// null (or against 1). Null pointers with a non-zero length give null.
void* OSAL_pvMemoryCopy(void* pvDestination, const void* pvSource, size_t tLength);
// Fills tLength bytes with the low byte of iValue; the result is (void*)1 (null for a null
// destination with a non-zero length).
void* OSAL_pvMemorySet(void* pvDestination, int iValue, size_t tLength);

// ---------------------------------------------------------------------------------------------
// Named allocations
// ---------------------------------------------------------------------------------------------

// Allocates tSize bytes as a named memory object (counted in both statistics records); the
// area is zero-filled when bZeroFill is 1. Returns null for size 0, a null name, or no memory.
void* OSAL_pvMemoryAllocate(const char* pacName, size_t tSize, uint32_t bZeroFill);
// Frees an area from OSAL_pvMemoryAllocate. Null, or a pointer that is not such an area, does
// nothing.
void OSAL_vMemoryFree(void* pvMemory);
// Reads the usage counters (each output may be null) and the process memory limit in bytes.
// Always TRUE (the counters are atomic words; no lock is taken).
BOOLEAN OSAL_bMemoryUsage(uint32_t* pun32NamedBlocks, uint32_t* pun32ObjectBlocks, uint32_t* pun32NamedBytes,
                          uint32_t* pun32ObjectBytes, uint32_t* pun32HighestNamedBlocks,
                          uint32_t* pun32HighestObjectBlocks, uint32_t* pun32HighestNamedBytes,
                          uint32_t* pun32HighestObjectBytes, uint32_t* pun32MemoryLimit);
// Always OSAL_ERROR_UNSUPPORTED_API.
OSAL_RETURN_CODE_ENUM OSAL_eMemoryList(void);

// ---------------------------------------------------------------------------------------------
// Reserved debug and log entries (fixed results, no effect)
// ---------------------------------------------------------------------------------------------

BOOLEAN OSAL_bDebugReserved1(void);                       // FALSE
BOOLEAN OSAL_bDebugReserved2(void);                       // FALSE
BOOLEAN OSAL_bDebugReserved3(void);                       // TRUE
void OSAL_vDebugReserved4(void);                          // nothing
void OSAL_vDebugReserved5(void);                          // nothing
void OSAL_vDebugReserved6(void);                          // nothing
BOOLEAN OSAL_bDebugReserved7(void);                       // TRUE
void OSAL_vDebugReserved8(void);                          // nothing
void OSAL_vDebugReserved9(void);                          // nothing
OSAL_RETURN_CODE_ENUM OSAL_eLogReserved1(void);           // OSAL_ERROR_UNSUPPORTED_API
OSAL_RETURN_CODE_ENUM OSAL_eLogReserved2(void);           // OSAL_ERROR_UNSUPPORTED_API
int32_t OSAL_n32LogReserved3(const char* pacFormat, ...); // -1
int32_t OSAL_n32LogReserved4(void);                       // -1
int32_t OSAL_n32LogReserved5(void);                       // -1
OSAL_RETURN_CODE_ENUM OSAL_eLogReserved6(void);           // OSAL_ERROR_UNSUPPORTED_API
void OSAL_vLogReserved7(void);                            // nothing
void OSAL_vLogReserved8(void);                            // nothing
void OSAL_vLogReserved9(void);                            // nothing
BOOLEAN OSAL_bLogReserved10(void);                        // FALSE
OSAL_RETURN_CODE_ENUM OSAL_eLogReserved11(void);          // OSAL_ERROR_UNSUPPORTED_API
OSAL_RETURN_CODE_ENUM OSAL_eLogReserved12(void);          // OSAL_ERROR_UNSUPPORTED_API
OSAL_RETURN_CODE_ENUM OSAL_eLogReserved13(void);          // OSAL_ERROR_UNSUPPORTED_API
