// Lock and unlock pairs on 1, 2, 4 and 8 threads: library objects, OSAL semaphores and handle
// checks, each thread on its own private object, beside std::mutex and a plain pthread_mutex_t;
// and a contended case, 4 threads on one shared object, for library objects beside std::mutex.
// After the benchmarks a direct timing prints ns per pair, total throughput and the ratios the
// locking design is held to. A lock that fails makes the run fail.
#include <atomic>
#include <barrier>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <pthread.h>

#include "core/kra_object.h"
#include "osal/osal.h"
#include "osal/osal_core.h"
#include "osal/test_task_support.h"

namespace
{

// What one pair exercises.
enum class Kind
{
    LIBRARY_OBJECT, // KRAO_bLock(-1) and KRAO_vUnlock on a root with its own lock
    OSAL_SEM,       // OSAL_eSemTake(-1) and OSAL_eSemGive on a binary semaphore
    HANDLE_CHECK,   // KRAO_bValid on a library object and OSAL_hObjectCheck on a semaphore
    STD_MUTEX,      // std::mutex lock and unlock
    PTHREAD_MUTEX,  // pthread_mutex_lock and pthread_mutex_unlock
};

// Names of the kinds in the printed table.
const char* pacKindName(Kind eKind)
{
    switch (eKind)
    {
    case Kind::LIBRARY_OBJECT:
        return "library object";
    case Kind::OSAL_SEM:
        return "OSAL semaphore";
    case Kind::HANDLE_CHECK:
        return "handle checks";
    case Kind::STD_MUTEX:
        return "std::mutex";
    case Kind::PTHREAD_MUTEX:
        return "pthread_mutex_t";
    }
    return "?";
}

// Thread counts of the private-object runs, and of the contended run.
constexpr int aiThreadCounts[] = {1, 2, 4, 8};
constexpr int CONTENDED_THREADS = 4;
// Pairs between two looks at the stop flag of a direct timing.
constexpr uint32_t PAIRS_PER_ROUND = 256;
// Length of one direct timing.
constexpr auto TIMING_WINDOW = std::chrono::milliseconds(200);
// Body bytes of the library objects.
constexpr size_t OBJECT_BYTES = 16;
// Goals: single-thread library-object pair within this multiple of std::mutex; 4 private threads
// at least this multiple of the single-thread throughput; contended within this multiple of
// std::mutex contended.
constexpr double SINGLE_GOAL = 10.0;
constexpr double SCALING_GOAL = 3.0;
constexpr double CONTENDED_GOAL = 3.0;

// Set by any failed lock; the run then fails.
std::atomic<bool> gbFailed{false};

// One object of every kind; made by its user (private) or once for all (shared).
struct Target
{
    Target()
    {
        hObject = KRAO_hCreate("bench", OBJECT_BYTES, KRA_INVALID_OBJECT, KRAO_OWN_LOCK);
        if (hObject != KRA_INVALID_OBJECT)
        {
            KRAO_vUnlock(hObject); // created held by its creator
        }
        if (OSAL_eSemCreate(&hSem, "bench", 1, 1, OSAL_SEM_OPTION_BINARY) != OSAL_SUCCESS)
        {
            hSem = OSAL_INVALID_OBJECT_HDL;
        }
        pthread_mutex_init(&tMutex, nullptr);
        if (hObject == KRA_INVALID_OBJECT || hSem == OSAL_INVALID_OBJECT_HDL)
        {
            gbFailed.store(true);
        }
    }
    ~Target()
    {
        KRAO_vDestroy(hObject);
        (void)OSAL_eSemDelete(hSem);
        pthread_mutex_destroy(&tMutex);
    }
    Target(const Target&) = delete;
    Target& operator=(const Target&) = delete;

    // One lock/unlock pair of a kind; false when a lock failed.
    bool bPair(Kind eKind)
    {
        switch (eKind)
        {
        case Kind::LIBRARY_OBJECT:
            if (KRAO_bLock(hObject, KRAO_LOCK_WAIT_FOREVER) == FALSE)
            {
                return false;
            }
            KRAO_vUnlock(hObject);
            return true;
        case Kind::OSAL_SEM:
            if (OSAL_eSemTake(hSem, OSAL_OBJ_TIMEOUT_INFINITE) != OSAL_SUCCESS)
            {
                return false;
            }
            return OSAL_eSemGive(hSem) == OSAL_SUCCESS;
        case Kind::HANDLE_CHECK:
            return KRAO_bValid(hObject) == TRUE && OSAL_hObjectCheck(hSem, OSAL_OBJECT_TYPE_SEM) != nullptr;
        case Kind::STD_MUTEX:
            sMutex.lock();
            sMutex.unlock();
            return true;
        case Kind::PTHREAD_MUTEX:
            if (pthread_mutex_lock(&tMutex) != 0)
            {
                return false;
            }
            return pthread_mutex_unlock(&tMutex) == 0;
        }
        return false;
    }

    KRA_OBJECT hObject = KRA_INVALID_OBJECT;        // a root with its own lock
    OSAL_SEM_OBJECT hSem = OSAL_INVALID_OBJECT_HDL; // a binary semaphore, given
    std::mutex sMutex;                              // the standard mutex
    pthread_mutex_t tMutex;                         // the plain POSIX mutex
};

// The one object the contended runs share, made once and kept to the end of the process.
Target& rShared()
{
    static Target* psShared = new Target();
    return *psShared;
}

bool bStarted()
{
    static const bool bStart = kernel_test::bOsalStart();
    return bStart;
}

// ---------------------------------------------------------------------------------------------
// Google Benchmark entries
// ---------------------------------------------------------------------------------------------

template <Kind eKind> void vBenchPrivate(benchmark::State& rState)
{
    Target sTarget;
    if (!bStarted() || gbFailed.load())
    {
        rState.SkipWithError("the objects could not be made");
        return;
    }
    for (auto _ : rState)
    {
        if (!sTarget.bPair(eKind))
        {
            gbFailed.store(true);
            rState.SkipWithError("a lock failed");
            break;
        }
    }
}

template <Kind eKind> void vBenchShared(benchmark::State& rState)
{
    Target& rTarget = rShared();
    if (!bStarted() || gbFailed.load())
    {
        rState.SkipWithError("the objects could not be made");
        return;
    }
    for (auto _ : rState)
    {
        if (!rTarget.bPair(eKind))
        {
            gbFailed.store(true);
            rState.SkipWithError("a lock failed");
            break;
        }
    }
}

#define KRA_BENCH_PRIVATE(KIND, NAME)                                                                        \
    BENCHMARK(vBenchPrivate<KIND>)                                                                           \
        ->Name("private/" NAME)                                                                              \
        ->Threads(1)                                                                                         \
        ->Threads(2)                                                                                         \
        ->Threads(4)                                                                                         \
        ->Threads(8)                                                                                         \
        ->UseRealTime()
KRA_BENCH_PRIVATE(Kind::LIBRARY_OBJECT, "library_object");
KRA_BENCH_PRIVATE(Kind::OSAL_SEM, "osal_sem");
KRA_BENCH_PRIVATE(Kind::HANDLE_CHECK, "handle_checks");
KRA_BENCH_PRIVATE(Kind::STD_MUTEX, "std_mutex");
KRA_BENCH_PRIVATE(Kind::PTHREAD_MUTEX, "pthread_mutex");
BENCHMARK(vBenchShared<Kind::LIBRARY_OBJECT>)
    ->Name("contended/library_object")
    ->Threads(CONTENDED_THREADS)
    ->UseRealTime();
BENCHMARK(vBenchShared<Kind::STD_MUTEX>)
    ->Name("contended/std_mutex")
    ->Threads(CONTENDED_THREADS)
    ->UseRealTime();

// ---------------------------------------------------------------------------------------------
// Direct timing
// ---------------------------------------------------------------------------------------------

// What one timing measured.
struct Timing
{
    double dPairsPerSecond; // pairs of all threads together per second of wall time
    double dNsPerPair;      // wall time per pair of one thread (threads x wall / pairs)
};

// Runs iThreads threads for the timing window, on private objects or on the shared one.
Timing sTime(Kind eKind, int iThreads, bool bShared)
{
    std::atomic<bool> bStop{false};
    std::atomic<uint64_t> un64Pairs{0};
    std::barrier sStart(iThreads + 1);
    std::vector<std::thread> asThreads;
    for (int iThread = 0; iThread < iThreads; iThread++)
    {
        asThreads.emplace_back(
            [&]
            {
                Target sOwn;
                Target& rTarget = bShared ? rShared() : sOwn;
                uint64_t un64Done = 0;
                sStart.arrive_and_wait();
                while (!bStop.load(std::memory_order_relaxed))
                {
                    for (uint32_t un32Pair = 0; un32Pair < PAIRS_PER_ROUND; un32Pair++)
                    {
                        if (!rTarget.bPair(eKind))
                        {
                            gbFailed.store(true);
                            bStop.store(true);
                            break;
                        }
                    }
                    un64Done += PAIRS_PER_ROUND;
                }
                un64Pairs.fetch_add(un64Done);
            });
    }
    sStart.arrive_and_wait();
    const auto tBegin = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(TIMING_WINDOW); // the measuring window itself
    bStop.store(true);
    for (std::thread& rThread : asThreads)
    {
        rThread.join();
    }
    const double dSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - tBegin).count();
    const double dPairs = static_cast<double>(un64Pairs.load());
    return Timing{dPairs / dSeconds, dSeconds * 1e9 * iThreads / dPairs};
}

const char* pacVerdict(bool bMet)
{
    return bMet ? "met" : "MISSED";
}

} // namespace

int main(int iArgc, char** ppacArgv)
{
    benchmark::Initialize(&iArgc, ppacArgv);
    if (!bStarted())
    {
        std::fprintf(stderr, "the OSAL did not start\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();

    constexpr Kind aeKinds[] = {Kind::LIBRARY_OBJECT, Kind::OSAL_SEM, Kind::HANDLE_CHECK, Kind::STD_MUTEX,
                                Kind::PTHREAD_MUTEX};
    double adSingleNs[5] = {};
    double dLibraryScaling4 = 0;
    std::printf("\n%-16s %7s %14s %16s %12s\n", "private objects", "threads", "ns per pair", "Mpairs/s total",
                "vs 1 thread");
    for (size_t tKind = 0; tKind < std::size(aeKinds); tKind++)
    {
        double dSingle = 0;
        for (int iThreads : aiThreadCounts)
        {
            const Timing sTiming = sTime(aeKinds[tKind], iThreads, false);
            if (iThreads == 1)
            {
                dSingle = sTiming.dPairsPerSecond;
                adSingleNs[tKind] = sTiming.dNsPerPair;
            }
            const double dScaling = sTiming.dPairsPerSecond / dSingle;
            if (aeKinds[tKind] == Kind::LIBRARY_OBJECT && iThreads == CONTENDED_THREADS)
            {
                dLibraryScaling4 = dScaling;
            }
            std::printf("%-16s %7d %14.1f %16.2f %11.2fx\n", pacKindName(aeKinds[tKind]), iThreads,
                        sTiming.dNsPerPair, sTiming.dPairsPerSecond / 1e6, dScaling);
        }
    }
    const Timing sLibraryShared = sTime(Kind::LIBRARY_OBJECT, CONTENDED_THREADS, true);
    const Timing sMutexShared = sTime(Kind::STD_MUTEX, CONTENDED_THREADS, true);
    // Contended: wall time per pair of all threads together.
    const double dLibrarySharedNs = 1e9 / sLibraryShared.dPairsPerSecond;
    const double dMutexSharedNs = 1e9 / sMutexShared.dPairsPerSecond;
    std::printf(
        "\ncontended (%d threads, one object): library object %.1f ns per pair, std::mutex %.1f ns per "
        "pair\n",
        CONTENDED_THREADS, dLibrarySharedNs, dMutexSharedNs);

    const double dSingleRatio = adSingleNs[0] / adSingleNs[3];
    const double dContendedRatio = dLibrarySharedNs / dMutexSharedNs;
    std::printf("\nratios:\n");
    std::printf("  library object / std::mutex, 1 thread:  %6.2fx (goal <= %.0fx: %s)\n", dSingleRatio,
                SINGLE_GOAL, pacVerdict(dSingleRatio <= SINGLE_GOAL));
    std::printf("  OSAL semaphore / std::mutex, 1 thread:  %6.2fx\n", adSingleNs[1] / adSingleNs[3]);
    std::printf("  handle checks / std::mutex, 1 thread:   %6.2fx\n", adSingleNs[2] / adSingleNs[3]);
    std::printf("  pthread_mutex_t / std::mutex, 1 thread: %6.2fx\n", adSingleNs[4] / adSingleNs[3]);
    std::printf("  library object, 4 private threads / 1:  %6.2fx (goal >= %.0fx: %s)\n", dLibraryScaling4,
                SCALING_GOAL, pacVerdict(dLibraryScaling4 >= SCALING_GOAL));
    std::printf("  library object / std::mutex, contended: %6.2fx (goal <= %.0fx: %s)\n", dContendedRatio,
                CONTENDED_GOAL, pacVerdict(dContendedRatio <= CONTENDED_GOAL));
    benchmark::Shutdown();
    if (gbFailed.load())
    {
        std::fprintf(stderr, "a lock or an object failed\n");
        return 1;
    }
    return 0;
}
