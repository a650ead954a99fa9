// Device I/O over a simulated register space, and waiting for device paths.
#include "devio/devio.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <pthread.h>
#include <sys/stat.h>
#include <type_traits>

namespace
{

// ---------------------------------------------------------------------------------------------
// Division: constants
// ---------------------------------------------------------------------------------------------

// Mappings are handed out from a made-up address range that is never dereferenced, so a stale
// address after an unmap is caught as a stray access instead of touching host memory.
constexpr uintptr_t kVirtualBase = 0x10000000u;
constexpr uintptr_t kPageBytes = 0x1000u;
// The register width of in32/out32, and the alignment they require.
constexpr uintptr_t kRegisterBytes = sizeof(uint32_t);
// What a read of an address that no device answers returns.
constexpr uint32_t kFloatingBus = 0xFFFFFFFFu;
constexpr uint64_t kMsPerSecond = 1000u;
constexpr uint64_t kNsPerMs = 1000000u;

// ---------------------------------------------------------------------------------------------
// Division: state
// ---------------------------------------------------------------------------------------------

struct Mapping
{
    bool bLive;           // the slot holds a live mapping
    uintptr_t tVirtual;   // the address handed to the caller
    uint64_t u64Physical; // the physical address of its first byte
    size_t tLength;       // the mapped length in bytes
};

struct Register
{
    bool bUsed;           // the slot holds a register value
    uint64_t u64Physical; // the register's physical address
    uint32_t u32Value;    // its current value
};

struct SimState
{
    Mapping asMappings[DEVIO_SIM_MAPPING_CAPACITY];       // live and free mapping slots
    Register asRegisters[DEVIO_SIM_REGISTER_CAPACITY];    // every register ever written or poked
    DEVIO_SIM_EVENT_STRUCT asLog[DEVIO_SIM_LOG_CAPACITY]; // the first accesses, in order
    size_t tLogged;                                       // accesses logged in all
    size_t tStray;                                        // accesses outside every live mapping
    uintptr_t tNextVirtual;                               // next address to hand out (0 = start)
    uint32_t u32Fill;                                     // what unwritten registers read
    unsigned uFailCountdown;                              // maps left until the armed failure (0 = none)
    int iFailErrno;                                       // errno of the armed failure
    bool bGpioDirSet;                                     // acGpioDir replaces DEVIO_GPIO_DIR
    char acGpioDir[DEVIO_PATH_CAPACITY];                  // the test's GPIO directory
};

// Detached threads of the loading program may still call in after main returns, so the state
// must never be destroyed: plain data, constant-initialised.
static_assert(std::is_trivially_destructible_v<SimState>);
SimState g_sState;
pthread_mutex_t g_tLock = PTHREAD_MUTEX_INITIALIZER;
std::atomic<const DEVIO_CLOCK_STRUCT*> g_psClock{nullptr};

class LockGuard
{
  public:
    LockGuard() { pthread_mutex_lock(&g_tLock); }
    ~LockGuard() { pthread_mutex_unlock(&g_tLock); }
    LockGuard(const LockGuard&) = delete;
    LockGuard& operator=(const LockGuard&) = delete;
};

// ---------------------------------------------------------------------------------------------
// Division: helpers (called with the lock held)
// ---------------------------------------------------------------------------------------------

void vLog(DEVIO_SIM_KIND_ENUM eKind, uint64_t u64Physical, uint64_t u64Value)
{
    if (g_sState.tLogged < DEVIO_SIM_LOG_CAPACITY)
    {
        g_sState.asLog[g_sState.tLogged] = DEVIO_SIM_EVENT_STRUCT{eKind, u64Physical, u64Value};
    }
    ++g_sState.tLogged;
}

// Finds the physical address behind a mapped register address; false for a stray access.
bool bTranslate(uintptr_t tPort, uint64_t* pu64Physical)
{
    if ((tPort % kRegisterBytes) != 0)
    {
        return false;
    }
    for (const Mapping& sMap : g_sState.asMappings)
    {
        if (sMap.bLive && sMap.tLength >= kRegisterBytes && tPort >= sMap.tVirtual &&
            tPort - sMap.tVirtual <= sMap.tLength - kRegisterBytes)
        {
            *pu64Physical = sMap.u64Physical + (tPort - sMap.tVirtual);
            return true;
        }
    }
    return false;
}

Register* psFindRegister(uint64_t u64Physical)
{
    for (Register& sReg : g_sState.asRegisters)
    {
        if (sReg.bUsed && sReg.u64Physical == u64Physical)
        {
            return &sReg;
        }
    }
    return nullptr;
}

// Stores a register value; false when the store is full.
bool bStore(uint64_t u64Physical, uint32_t u32Value)
{
    Register* psReg = psFindRegister(u64Physical);
    if (psReg == nullptr)
    {
        for (Register& sReg : g_sState.asRegisters)
        {
            if (!sReg.bUsed)
            {
                psReg = &sReg;
                break;
            }
        }
    }
    if (psReg == nullptr)
    {
        return false;
    }
    *psReg = Register{true, u64Physical, u32Value};
    return true;
}

uint32_t u32Load(uint64_t u64Physical)
{
    const Register* psReg = psFindRegister(u64Physical);
    return psReg != nullptr ? psReg->u32Value : g_sState.u32Fill;
}

// ---------------------------------------------------------------------------------------------
// Division: the host clock
// ---------------------------------------------------------------------------------------------

uint64_t u64HostNowMs(void*)
{
    timespec sNow{};
    clock_gettime(CLOCK_MONOTONIC, &sNow);
    return static_cast<uint64_t>(sNow.tv_sec) * kMsPerSecond + static_cast<uint64_t>(sNow.tv_nsec) / kNsPerMs;
}

void vHostSleepMs(void*, uint32_t ms)
{
    timespec sLeft{static_cast<time_t>(ms / kMsPerSecond), static_cast<long>((ms % kMsPerSecond) * kNsPerMs)};
    while (nanosleep(&sLeft, &sLeft) != 0 && errno == EINTR)
    {
    }
}

constexpr DEVIO_CLOCK_STRUCT kHostClock{u64HostNowMs, vHostSleepMs, nullptr};

} // namespace

// ---------------------------------------------------------------------------------------------
// Division: device mapping and register access
// ---------------------------------------------------------------------------------------------

uintptr_t mmap_device_io(size_t len, uint64_t io)
{
    LockGuard sGuard;
    if (g_sState.uFailCountdown != 0 && --g_sState.uFailCountdown == 0)
    {
        errno = g_sState.iFailErrno;
        return MAP_DEVICE_FAILED;
    }
    if (len == 0 || io + len < io)
    {
        errno = EINVAL;
        return MAP_DEVICE_FAILED;
    }
    Mapping* psFree = nullptr;
    for (Mapping& sMap : g_sState.asMappings)
    {
        if (!sMap.bLive)
        {
            psFree = &sMap;
            break;
        }
    }
    if (g_sState.tNextVirtual == 0)
    {
        g_sState.tNextVirtual = kVirtualBase;
    }
    // Each mapping is followed by an unmapped guard page, so overruns show up as stray accesses.
    const uintptr_t tSpan = ((len + kPageBytes - 1) / kPageBytes + 1) * kPageBytes;
    if (psFree == nullptr || len > UINTPTR_MAX - kPageBytes || g_sState.tNextVirtual > UINTPTR_MAX - tSpan)
    {
        errno = ENOMEM;
        return MAP_DEVICE_FAILED;
    }
    *psFree = Mapping{true, g_sState.tNextVirtual, io, len};
    g_sState.tNextVirtual += tSpan;
    vLog(DEVIO_SIM_MAP, io, len);
    return psFree->tVirtual;
}

int munmap_device_io(uintptr_t io, size_t len)
{
    LockGuard sGuard;
    for (Mapping& sMap : g_sState.asMappings)
    {
        if (sMap.bLive && sMap.tVirtual == io && sMap.tLength == len)
        {
            sMap.bLive = false;
            vLog(DEVIO_SIM_UNMAP, sMap.u64Physical, len);
            return 0;
        }
    }
    errno = EINVAL;
    return -1;
}

uint32_t in32(uintptr_t port)
{
    LockGuard sGuard;
    uint64_t u64Physical = 0;
    if (!bTranslate(port, &u64Physical))
    {
        ++g_sState.tStray;
        return kFloatingBus;
    }
    const uint32_t u32Value = u32Load(u64Physical);
    vLog(DEVIO_SIM_READ, u64Physical, u32Value);
    return u32Value;
}

void out32(uintptr_t port, uint32_t val)
{
    LockGuard sGuard;
    uint64_t u64Physical = 0;
    if (!bTranslate(port, &u64Physical) || !bStore(u64Physical, val))
    {
        ++g_sState.tStray;
        return;
    }
    vLog(DEVIO_SIM_WRITE, u64Physical, val);
}

// ---------------------------------------------------------------------------------------------
// Division: waiting for a device path
// ---------------------------------------------------------------------------------------------

int waitfor(const char* path, int delay_ms, int poll_ms)
{
    if (path == nullptr || path[0] == '\0' || delay_ms < 0)
    {
        errno = EINVAL;
        return -1;
    }
    const DEVIO_CLOCK_STRUCT* psClock = g_psClock.load(std::memory_order_acquire);
    if (psClock == nullptr)
    {
        psClock = &kHostClock;
    }
    const uint64_t u64Poll = poll_ms > 0 ? static_cast<uint64_t>(poll_ms) : DEVIO_WAITFOR_DEFAULT_POLL_MS;
    const uint64_t u64Delay = static_cast<uint64_t>(delay_ms);
    // The host clock counts whole milliseconds, so its first reading may be up to 1 ms late;
    // counting from the next whole millisecond keeps the wait from ending early.
    const uint64_t u64Start = psClock->pfnNowMs(psClock->pvCtx) + (psClock == &kHostClock ? 1 : 0);
    for (;;)
    {
        struct stat sInfo
        {
        };
        if (stat(path, &sInfo) == 0)
        {
            return 0;
        }
        if (errno != ENOENT)
        {
            return -1;
        }
        const uint64_t u64Now = psClock->pfnNowMs(psClock->pvCtx);
        const uint64_t u64Elapsed = u64Now >= u64Start ? u64Now - u64Start : 0;
        if (u64Elapsed >= u64Delay)
        {
            errno = ETIMEDOUT;
            return -1;
        }
        const uint64_t u64Left = u64Delay - u64Elapsed;
        psClock->pfnSleepMs(psClock->pvCtx, static_cast<uint32_t>(u64Left < u64Poll ? u64Left : u64Poll));
    }
}

// ---------------------------------------------------------------------------------------------
// Division: seams for tests
// ---------------------------------------------------------------------------------------------

int devio_set_gpio_dir(const char* dir)
{
    LockGuard sGuard;
    if (dir == nullptr)
    {
        g_sState.bGpioDirSet = false;
        g_sState.acGpioDir[0] = '\0';
        return 0;
    }
    const size_t tLen = strnlen(dir, DEVIO_PATH_CAPACITY);
    if (tLen >= DEVIO_PATH_CAPACITY)
    {
        return ENAMETOOLONG;
    }
    memcpy(g_sState.acGpioDir, dir, tLen + 1);
    g_sState.bGpioDirSet = true;
    return 0;
}

int devio_gpio_path(const char* path, char* out, size_t capacity)
{
    if (path == nullptr || out == nullptr || capacity == 0)
    {
        return EINVAL;
    }
    constexpr size_t kGpioDirLen = sizeof(DEVIO_GPIO_DIR) - 1;
    int iWritten = 0;
    {
        LockGuard sGuard;
        const bool bBelowGpio = strncmp(path, DEVIO_GPIO_DIR, kGpioDirLen) == 0 &&
                                (path[kGpioDirLen] == '/' || path[kGpioDirLen] == '\0');
        if (g_sState.bGpioDirSet && bBelowGpio)
        {
            iWritten = snprintf(out, capacity, "%s%s", g_sState.acGpioDir, path + kGpioDirLen);
        }
        else
        {
            iWritten = snprintf(out, capacity, "%s", path);
        }
    }
    if (iWritten < 0 || static_cast<size_t>(iWritten) >= capacity)
    {
        out[0] = '\0';
        return ENAMETOOLONG;
    }
    return 0;
}

void devio_set_clock(const DEVIO_CLOCK_STRUCT* psClock)
{
    g_psClock.store(psClock, std::memory_order_release);
}

void devio_sim_reset(uint32_t u32Fill)
{
    LockGuard sGuard;
    for (Mapping& sMap : g_sState.asMappings)
    {
        sMap = Mapping{};
    }
    for (Register& sReg : g_sState.asRegisters)
    {
        sReg = Register{};
    }
    g_sState.tLogged = 0;
    g_sState.tStray = 0;
    g_sState.u32Fill = u32Fill;
    g_sState.uFailCountdown = 0;
    g_sState.iFailErrno = 0;
    // Addresses keep growing across resets, so a handle from before a reset stays stray.
}

void devio_sim_fail_map(unsigned nth, int err)
{
    LockGuard sGuard;
    g_sState.uFailCountdown = nth;
    g_sState.iFailErrno = err;
}

int devio_sim_poke(uint64_t u64Physical, uint32_t u32Value)
{
    if ((u64Physical % kRegisterBytes) != 0)
    {
        return EINVAL;
    }
    LockGuard sGuard;
    return bStore(u64Physical, u32Value) ? 0 : ENOSPC;
}

uint32_t devio_sim_peek(uint64_t u64Physical)
{
    LockGuard sGuard;
    return u32Load(u64Physical);
}

size_t devio_sim_log(DEVIO_SIM_EVENT_STRUCT* out, size_t max)
{
    LockGuard sGuard;
    const size_t tKept =
        g_sState.tLogged < DEVIO_SIM_LOG_CAPACITY ? g_sState.tLogged : DEVIO_SIM_LOG_CAPACITY;
    for (size_t i = 0; out != nullptr && i < tKept && i < max; ++i)
    {
        out[i] = g_sState.asLog[i];
    }
    return g_sState.tLogged;
}

size_t devio_sim_live_mappings(void)
{
    LockGuard sGuard;
    size_t tLive = 0;
    for (const Mapping& sMap : g_sState.asMappings)
    {
        tLive += sMap.bLive ? 1u : 0u;
    }
    return tLive;
}

size_t devio_sim_stray_accesses(void)
{
    LockGuard sGuard;
    return g_sState.tStray;
}
