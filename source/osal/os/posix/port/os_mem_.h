// Memory part of the POSIX port: the size-prefixed allocator behind the OSAL's counted
// allocations, copy and fill, the process memory limit, and single accesses to physical memory
// through the memory device (mapped for one access at a time).
#pragma once

#include <cstddef>
#include <cstdint>

#include "osal/osal.h"

// ---------------------------------------------------------------------------------------------
// Constants
// ---------------------------------------------------------------------------------------------

// Bytes in front of every block that hold its total size; 16 keeps the area 16-byte aligned.
inline constexpr size_t OS_MEM_PREFIX_BYTES = 16;
// Process memory limit reported when the address-space limit cannot be read.
inline constexpr uint32_t OS_MEM_DEFAULT_LIMIT = 0x400000;
// The memory device of physical-memory accesses.
inline constexpr const char* OS_MEM_DEVICE_PATH = "/dev/mem";

// ---------------------------------------------------------------------------------------------
// Allocator
// ---------------------------------------------------------------------------------------------

// Allocates tSize bytes (zero-filled when bZeroFill is 1); *ptTotal (when given) receives the
// block's total, request + prefix. Null when the size is 0 or too large, or there is no memory
// (the latter reported as "[ERROR] Called malloc() of %u bytes and NULL returned.").
void* OS_pvMemAllocate(const char* pacName, size_t tSize, uint32_t bZeroFill, size_t* ptTotal);
// Frees a block of OS_pvMemAllocate; *ptTotal (when given) receives its total. Null does nothing
// (total 0).
void OS_vMemFree(void* pvMemory, size_t* ptTotal);

// Copies and fills; both always TRUE.
BOOLEAN OS_bMemCopy(void* pvDestination, const void* pvSource, size_t tLength);
BOOLEAN OS_bMemSet(void* pvDestination, int iValue, size_t tLength);

// The soft address-space limit in bytes (at most 0xFFFFFFFF); 0x400000 when it cannot be read.
uint32_t OS_un32MemLimit(void);

// ---------------------------------------------------------------------------------------------
// Physical memory
// ---------------------------------------------------------------------------------------------

// Each access opens the memory device, maps the bytes at the physical address, performs the access
// and unmaps and closes again. FALSE for a null output, an address not aligned to the access
// width, or a failed open or map.
BOOLEAN OS_bPhysRead8(uintptr_t tAddress, uint8_t* pun8Value);
BOOLEAN OS_bPhysWrite8(uintptr_t tAddress, uint8_t un8Value);
BOOLEAN OS_bPhysRead16(uintptr_t tAddress, uint16_t* pun16Value);
BOOLEAN OS_bPhysWrite16(uintptr_t tAddress, uint16_t un16Value);
BOOLEAN OS_bPhysRead32(uintptr_t tAddress, uint32_t* pun32Value);
BOOLEAN OS_bPhysWrite32(uintptr_t tAddress, uint32_t un32Value);

// Port-I/O accesses: on this port the same physical-memory accesses.
BOOLEAN OS_bPortIoRead8(uintptr_t tAddress, uint8_t* pun8Value);
BOOLEAN OS_bPortIoWrite8(uintptr_t tAddress, uint8_t un8Value);
BOOLEAN OS_bPortIoRead16(uintptr_t tAddress, uint16_t* pun16Value);
BOOLEAN OS_bPortIoWrite16(uintptr_t tAddress, uint16_t un16Value);
BOOLEAN OS_bPortIoRead32(uintptr_t tAddress, uint32_t* pun32Value);
BOOLEAN OS_bPortIoWrite32(uintptr_t tAddress, uint32_t un32Value);

// The device the accesses map (tests point it at a plain file). Null restores "/dev/mem". The
// text is copied (cut to the path limit).
void OS_vPhysSetDevicePath(const char* pacPath);
