// Memory part of the POSIX port. Every system call goes through the fault seam.
#include "osal/os/posix/port/os_mem_.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>

#include <fcntl.h>

#include "osal/os/posix/port/os_general.h"
#include "osal/os/posix/port/os_syscalls.h"

// ---------------------------------------------------------------------------------------------
// State
// ---------------------------------------------------------------------------------------------

namespace
{

// Bytes of the device path (including its terminator).
constexpr size_t OS_MEM_PATH_BYTES = PATH_MAX;

// Statically initialised, so the path can be set or read without any start call having run first.
pthread_mutex_t gsPathLock = PTHREAD_MUTEX_INITIALIZER; // guards gacDevicePath
// Static storage starts zeroed, so the default device is in effect until OS_vPhysSetDevicePath
// stores a path.
char gacDevicePath[OS_MEM_PATH_BYTES];                  // the device override; empty: the default

// The device path in effect, copied for one access.
void OS_vPhysDevicePath(char* pacOut)
{
    // Copying under the lock keeps a concurrent OS_vPhysSetDevicePath from leaving a mix of old
    // and new text in pacOut. The caller then opens its own copy without holding the lock.
    OS_SYS(pthread_mutex_lock)(&gsPathLock);
    if (gacDevicePath[0] == '\0')
    {
        // pacOut must have room for OS_MEM_PATH_BYTES, because strncpy pads the rest of the buffer
        // with zeros and the other branch copies the whole array.
        std::strncpy(pacOut, OS_MEM_DEVICE_PATH, OS_MEM_PATH_BYTES - 1);
    }
    else
    {
        std::memcpy(pacOut, gacDevicePath, OS_MEM_PATH_BYTES);
    }
    pacOut[OS_MEM_PATH_BYTES - 1] = '\0';
    OS_SYS(pthread_mutex_unlock)(&gsPathLock);
}

// One access of N bytes at a physical address. Each access opens and closes its own descriptor,
// so accesses from several tasks never close each other's device.
template <typename T, bool bWrite> BOOLEAN OS_bPhysAccess(uintptr_t tAddress, T* ptValue)
{
    // A register is reached by one access of its width, which must be aligned to it.
    if (ptValue == nullptr || tAddress % sizeof(T) != 0)
    {
        // For example, address 0x1002 passes for a 16-bit access but is refused for a 32-bit one,
        // since 0x1002 % 4 is 2. Nothing has been opened yet, so there is nothing to release.
        return FALSE;
    }
    char acPath[OS_MEM_PATH_BYTES];
    OS_vPhysDevicePath(acPath);
    // Reads need O_RDWR too: the shared mapping below asks for PROT_WRITE, which mmap grants only
    // on a descriptor open for writing.
    const int iFd = OS_SYS(open)(acPath, O_RDWR | O_SYNC, 0);
    if (iFd < 0)
    {
        OS_vPrintError("Error! %s could not be opened.\n", acPath);
        return FALSE;
    }
    const long lPage = OS_SYS(sysconf)(_SC_PAGESIZE);
    const uintptr_t tPage = lPage > 0 ? static_cast<uintptr_t>(lPage) : 1;
    // mmap takes only page-aligned offsets, so the mapping starts at the page that holds the
    // address. With 4096-byte pages, address 0x12345678 gives base 0x12345000 and tInPage 0x678,
    // and a 32-bit access maps 0x67C bytes.
    const uintptr_t tBase = tAddress - (tAddress % tPage);
    const size_t tInPage = static_cast<size_t>(tAddress - tBase);
    const size_t tLength = tInPage + sizeof(T);
    // Stays FALSE if the map fails. A later munmap or close failure is reported but does not
    // change the result, because the value has already been transferred by then.
    BOOLEAN bOk = FALSE;
    void* pvMap =
        OS_SYS(mmap)(nullptr, tLength, PROT_READ | PROT_WRITE, MAP_SHARED, iFd, static_cast<off_t>(tBase));
    if (pvMap == MAP_FAILED)
    {
        OS_REPORT_ERROR("mmap", errno);
    }
    else
    {
        // volatile makes the compiler perform the load or store even though the mapping is dropped
        // right afterwards.
        volatile T* ptCell = reinterpret_cast<volatile T*>(static_cast<uint8_t*>(pvMap) + tInPage);
        if constexpr (bWrite)
        {
            *ptCell = *ptValue;
        }
        else
        {
            *ptValue = *ptCell;
        }
        if (OS_SYS(munmap)(pvMap, tLength) != 0)
        {
            OS_REPORT_ERROR("munmap", errno);
        }
        bOk = TRUE;
    }
    // Reached whether or not the map succeeded, so the descriptor is not leaked on the failure
    // path.
    if (OS_SYS(close)(iFd) != 0)
    {
        OS_REPORT_ERROR("close", errno);
    }
    return bOk;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Allocator
// ---------------------------------------------------------------------------------------------

void* OS_pvMemAllocate(const char* pacName, size_t tSize, uint32_t bZeroFill, size_t* ptTotal)
{
    (void)pacName; // a label only
    // Cleared before any check, so every refusal below leaves a total of 0.
    if (ptTotal != nullptr)
    {
        *ptTotal = 0;
    }
    // The statistics are 32-bit: a block whose total does not fit is refused.
    if (tSize == 0 || tSize > UINT32_MAX - OS_MEM_PREFIX_BYTES)
    {
        return nullptr;
    }
    // Cannot wrap: the largest accepted request is 0xFFFFFFEF bytes, which gives a total of
    // exactly 0xFFFFFFFF.
    const size_t tTotal = tSize + OS_MEM_PREFIX_BYTES;
    uint8_t* pun8Block = static_cast<uint8_t*>(OS_SYS(malloc)(tTotal));
    if (pun8Block == nullptr)
    {
        OS_vPrintError("[ERROR] Called malloc() of %u bytes and NULL returned.\n",
                       static_cast<unsigned>(tTotal));
        return nullptr;
    }
    // OS_vMemFree reads the total back from here, so the prefix must stay intact for the life of
    // the block. A caller writing in front of its area would corrupt it.
    std::memcpy(pun8Block, &tTotal, sizeof(tTotal));
    uint8_t* pun8Area = pun8Block + OS_MEM_PREFIX_BYTES;
    // Only the exact value 1 clears the area; with any other value, nonzero ones included, the
    // contents are indeterminate.
    if (bZeroFill == 1)
    {
        std::memset(pun8Area, 0, tSize);
    }
    if (ptTotal != nullptr)
    {
        *ptTotal = tTotal;
    }
    // This pointer lies OS_MEM_PREFIX_BYTES past the one malloc returned, so it must go back
    // through OS_vMemFree and not directly to free.
    return pun8Area;
}

void OS_vMemFree(void* pvMemory, size_t* ptTotal)
{
    if (ptTotal != nullptr)
    {
        *ptTotal = 0;
    }
    if (pvMemory == nullptr)
    {
        return;
    }
    // Steps back to the pointer malloc returned. Nothing verifies the argument, so it must be
    // exactly what OS_pvMemAllocate handed out and not yet freed.
    uint8_t* pun8Block = static_cast<uint8_t*>(pvMemory) - OS_MEM_PREFIX_BYTES;
    size_t tTotal = 0;
    // The total has to be read before the block is released, as it is stored inside it.
    std::memcpy(&tTotal, pun8Block, sizeof(tTotal));
    if (ptTotal != nullptr)
    {
        *ptTotal = tTotal;
    }
    OS_SYS(free)(pun8Block);
}

BOOLEAN OS_bMemCopy(void* pvDestination, const void* pvSource, size_t tLength)
{
    // A zero length skips memcpy, which does not allow null pointers even for zero bytes. For
    // other lengths both areas must be valid and must not overlap.
    if (tLength != 0)
    {
        std::memcpy(pvDestination, pvSource, tLength);
    }
    return TRUE;
}

BOOLEAN OS_bMemSet(void* pvDestination, int iValue, size_t tLength)
{
    if (tLength != 0)
    {
        // memset uses only the low byte of iValue, so 0x1FF fills with 0xFF.
        std::memset(pvDestination, iValue, tLength);
    }
    return TRUE;
}

uint32_t OS_un32MemLimit(void)
{
    struct rlimit sLimit;
    if (OS_SYS(getrlimit)(RLIMIT_AS, &sLimit) != 0)
    {
        return OS_MEM_DEFAULT_LIMIT;
    }
    // Saturates instead of truncating: a limit of 8 GiB (0x200000000) would become 0 in the cast
    // below, but is reported as 0xFFFFFFFF.
    if (sLimit.rlim_cur == RLIM_INFINITY || sLimit.rlim_cur > UINT32_MAX)
    {
        return UINT32_MAX;
    }
    return static_cast<uint32_t>(sLimit.rlim_cur);
}

// ---------------------------------------------------------------------------------------------
// Physical memory
// ---------------------------------------------------------------------------------------------

BOOLEAN OS_bPhysRead8(uintptr_t tAddress, uint8_t* pun8Value)
{
    return OS_bPhysAccess<uint8_t, false>(tAddress, pun8Value);
}
BOOLEAN OS_bPhysWrite8(uintptr_t tAddress, uint8_t un8Value)
{
    // The address of the by-value parameter is never null, so a write can fail only on alignment,
    // open or map.
    return OS_bPhysAccess<uint8_t, true>(tAddress, &un8Value);
}
BOOLEAN OS_bPhysRead16(uintptr_t tAddress, uint16_t* pun16Value)
{
    return OS_bPhysAccess<uint16_t, false>(tAddress, pun16Value);
}
BOOLEAN OS_bPhysWrite16(uintptr_t tAddress, uint16_t un16Value)
{
    return OS_bPhysAccess<uint16_t, true>(tAddress, &un16Value);
}
BOOLEAN OS_bPhysRead32(uintptr_t tAddress, uint32_t* pun32Value)
{
    return OS_bPhysAccess<uint32_t, false>(tAddress, pun32Value);
}
BOOLEAN OS_bPhysWrite32(uintptr_t tAddress, uint32_t un32Value)
{
    return OS_bPhysAccess<uint32_t, true>(tAddress, &un32Value);
}

// No port instructions are issued here or in the functions below: tAddress is taken as a physical
// address, under the same alignment rule.
BOOLEAN OS_bPortIoRead8(uintptr_t tAddress, uint8_t* pun8Value)
{
    return OS_bPhysRead8(tAddress, pun8Value);
}
BOOLEAN OS_bPortIoWrite8(uintptr_t tAddress, uint8_t un8Value)
{
    return OS_bPhysWrite8(tAddress, un8Value);
}
BOOLEAN OS_bPortIoRead16(uintptr_t tAddress, uint16_t* pun16Value)
{
    return OS_bPhysRead16(tAddress, pun16Value);
}
BOOLEAN OS_bPortIoWrite16(uintptr_t tAddress, uint16_t un16Value)
{
    return OS_bPhysWrite16(tAddress, un16Value);
}
BOOLEAN OS_bPortIoRead32(uintptr_t tAddress, uint32_t* pun32Value)
{
    return OS_bPhysRead32(tAddress, pun32Value);
}
BOOLEAN OS_bPortIoWrite32(uintptr_t tAddress, uint32_t un32Value)
{
    return OS_bPhysWrite32(tAddress, un32Value);
}

void OS_vPhysSetDevicePath(const char* pacPath)
{
    // A change applies from the next access on; an access already under way keeps the path it
    // copied.
    OS_SYS(pthread_mutex_lock)(&gsPathLock);
    if (pacPath == nullptr)
    {
        gacDevicePath[0] = '\0';
    }
    else
    {
        // An empty text ends up the same as null, because the first byte is then the terminator
        // that selects the default. strncpy adds no terminator when it cuts a long text, hence the
        // next line.
        std::strncpy(gacDevicePath, pacPath, OS_MEM_PATH_BYTES - 1);
        gacDevicePath[OS_MEM_PATH_BYTES - 1] = '\0';
    }
    OS_SYS(pthread_mutex_unlock)(&gsPathLock);
}
