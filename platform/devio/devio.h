// Device I/O for board libraries on a plain POSIX host: mapping a physical register block,
// 32-bit register reads and writes through the mapping, and waiting for a device path to appear.
//
// On a host there is no register hardware to reach, so every mapping lands in a simulated
// register space: registers keep their values across mappings (as hardware does), unwritten
// registers read a configurable fill value, and every map, unmap, read and write is logged in
// order. Physical memory ("/dev/mem") is never touched. Tests steer the space, the device
// directory and the clock through the devio_sim_* / devio_set_* seams below.
#pragma once

#include <stddef.h>
#include <stdint.h>

#define DEVIO_API __attribute__((visibility("default")))

// ---------------------------------------------------------------------------------------------
// Division: device mapping and register access
// ---------------------------------------------------------------------------------------------

// The value a failed mapping returns (all bits set, never a valid mapping).
#define MAP_DEVICE_FAILED (~(uintptr_t)0)

#ifdef __cplusplus
extern "C"
{
#endif

    // Maps len bytes of device registers starting at physical address io.
    //
    // Returns the address of the mapping, to be used with in32/out32, or MAP_DEVICE_FAILED with
    // errno set:
    //   EINVAL  len is 0, or io + len wraps around the physical address space.
    //   ENOMEM  no mapping slot is left (the simulated space holds DEVIO_SIM_MAPPING_CAPACITY).
    //   any     the errno armed by devio_sim_fail_map for this call.
    DEVIO_API uintptr_t mmap_device_io(size_t len, uint64_t io);

    // Releases a mapping made by mmap_device_io; len must be the mapped length.
    //
    // Returns 0, or -1 with errno set:
    //   EINVAL  io is not the start of a live mapping of exactly len bytes.
    DEVIO_API int munmap_device_io(uintptr_t io, size_t len);

    // Reads the 32-bit register at the mapped address port. An address outside every live mapping,
    // or not 32-bit aligned, reads all ones (a floating bus) and is counted as a stray access.
    DEVIO_API uint32_t in32(uintptr_t port);

    // Writes the 32-bit register at the mapped address port. An address outside every live mapping,
    // or not 32-bit aligned, writes nothing and is counted as a stray access.
    DEVIO_API void out32(uintptr_t port, uint32_t val);

// ---------------------------------------------------------------------------------------------
// Division: waiting for a device path
// ---------------------------------------------------------------------------------------------

// The polling period used when waitfor is given a period of 0 or less.
#define DEVIO_WAITFOR_DEFAULT_POLL_MS 10

    // Waits until path exists, checking every poll_ms milliseconds, for at most delay_ms
    // milliseconds (the clock is the one set by devio_set_clock).
    //
    // Returns 0 once the path exists, or -1 with errno set:
    //   EINVAL     path is null or empty, or delay_ms is negative.
    //   ETIMEDOUT  the path did not appear within delay_ms.
    //   any        the errno of a look-up that failed for another reason than a missing entry
    //              (ENOTDIR, EACCES, ENAMETOOLONG, ...), returned at once.
    DEVIO_API int waitfor(const char* path, int delay_ms, int poll_ms);

// ---------------------------------------------------------------------------------------------
// Division: seams for tests
// ---------------------------------------------------------------------------------------------

// The directory of the GPIO device files on the target.
#define DEVIO_GPIO_DIR "/dev/gpio"

    // Makes GPIO device paths ("/dev/gpio/<name>") resolve below dir instead; null restores the
    // target's directory.
    //
    // Returns 0, or:
    //   ENAMETOOLONG  dir does not fit DEVIO_PATH_CAPACITY bytes with its terminator.
    DEVIO_API int devio_set_gpio_dir(const char* dir);

// The byte capacity of every path this module composes, terminator included.
#define DEVIO_PATH_CAPACITY 4096

    // Writes to out (capacity bytes) the path at which the device path should be opened: a path
    // below "/dev/gpio/" re-rooted below the directory set by devio_set_gpio_dir, any other path
    // unchanged. out is always NUL-terminated when capacity is not 0.
    //
    // Returns 0, or:
    //   EINVAL        path or out is null, or capacity is 0.
    //   ENAMETOOLONG  the resolved path does not fit capacity bytes (out then holds "").
    DEVIO_API int devio_gpio_path(const char* path, char* out, size_t capacity);

    // The clock waitfor measures and sleeps with.
    typedef struct
    {
        uint64_t (*pfnNowMs)(void* pvCtx);            // monotonic time in milliseconds
        void (*pfnSleepMs)(void* pvCtx, uint32_t ms); // sleep for ms milliseconds
        void* pvCtx;                                  // passed to both functions
    } DEVIO_CLOCK_STRUCT;

    // Makes waitfor use psClock, which the caller keeps alive while it is set; null restores the
    // host's monotonic clock and real sleeps.
    DEVIO_API void devio_set_clock(const DEVIO_CLOCK_STRUCT* psClock);

// The number of live mappings, registers and log entries the simulated space can hold.
#define DEVIO_SIM_MAPPING_CAPACITY 64
#define DEVIO_SIM_REGISTER_CAPACITY 1024
#define DEVIO_SIM_LOG_CAPACITY 4096

    // The kind of one logged access to the simulated space.
    typedef enum
    {
        DEVIO_SIM_MAP = 0,   // a successful mmap_device_io
        DEVIO_SIM_UNMAP = 1, // a successful munmap_device_io
        DEVIO_SIM_READ = 2,  // an in32 inside a live mapping
        DEVIO_SIM_WRITE = 3  // an out32 inside a live mapping
    } DEVIO_SIM_KIND_ENUM;

    // One logged access, in the order they happened.
    typedef struct
    {
        DEVIO_SIM_KIND_ENUM eKind; // what happened
        uint64_t u64Physical;      // the physical address (of the register, or of the mapping's start)
        uint64_t u64Value;         // the value read or written, or the length mapped or unmapped
    } DEVIO_SIM_EVENT_STRUCT;

    // Empties the simulated space: no mappings, no register values, an empty log, no armed failure,
    // no stray accesses; unwritten registers then read u32Fill.
    DEVIO_API void devio_sim_reset(uint32_t u32Fill);

    // Makes the nth mmap_device_io call from now (1 = the next one) fail with errno err.
    DEVIO_API void devio_sim_fail_map(unsigned nth, int err);

    // Sets a register without logging it (a value the hardware holds before the code under test runs).
    //
    // Returns 0, or:
    //   EINVAL  u64Physical is not 32-bit aligned.
    //   ENOSPC  the register store is full.
    DEVIO_API int devio_sim_poke(uint64_t u64Physical, uint32_t u32Value);

    // Reads a register without logging it.
    DEVIO_API uint32_t devio_sim_peek(uint64_t u64Physical);

    // Copies up to max logged accesses to out (out may be null when max is 0) and returns how many
    // were logged in all (entries beyond DEVIO_SIM_LOG_CAPACITY are counted but not kept).
    DEVIO_API size_t devio_sim_log(DEVIO_SIM_EVENT_STRUCT* out, size_t max);

    // The number of mappings currently live.
    DEVIO_API size_t devio_sim_live_mappings(void);

    // The number of register accesses that hit no live mapping or were misaligned.
    DEVIO_API size_t devio_sim_stray_accesses(void);

#ifdef __cplusplus
}
#endif
