// Message round trip between two OSAL tasks through two queues, side by side with a plain
// mutex + condition-variable ping-pong between two threads; prints both and their ratio.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include <benchmark/benchmark.h>
#include <pthread.h>

#include "bench_support.h"

#include "osal/osal.h"

namespace
{

// Round trips per benchmark iteration.
constexpr uint32_t ROUND_TRIPS = 2000;
// With one counter travelling at a time, at most one message is in flight, so a round trip never
// fills this depth.
constexpr uint32_t QUEUE_DEPTH = 4;
constexpr uint32_t MESSAGE_BYTES = 60;
constexpr uint32_t TASK_STACK = 0x4000;
// Counts sleeps of at least 1 ms each, not measured time, so the real wait can be longer than this
// number of milliseconds.
constexpr int START_WAIT_MS = 5000;

// ---------------------------------------------------------------------------------------------
// OSAL side
// ---------------------------------------------------------------------------------------------

std::atomic<bool> gbStarted{false};
OSAL_QUEUE_OBJECT ghToPonger = OSAL_INVALID_OBJECT_HDL; // pinger -> ponger
OSAL_QUEUE_OBJECT ghToPinger = OSAL_INVALID_OBJECT_HDL; // ponger -> pinger
OSAL_SEM_OBJECT ghGo = OSAL_INVALID_OBJECT_HDL;         // one batch requested
OSAL_SEM_OBJECT ghDone = OSAL_INVALID_OBJECT_HDL;       // the batch is over

// Runs within the OSAL start and raises the flag that bOsalSetUp polls from the benchmark's
// thread.
BOOLEAN bStartHandler(void*)
{
    gbStarted.store(true);
    return TRUE;
}

void* pvStartThread(void*)
{
    // Static storage keeps the structure valid after this function returns, and the empty
    // initializer zeroes the members not set here.
    static OSAL_START_STRUCT sStart = {};
    sStart.bStartHandler = bStartHandler;
    (void)OSAL_bStart(&sStart);
    return nullptr;
}

// Sends one message with a counter and returns what came back.
void vSend(OSAL_QUEUE_OBJECT hQueue, uint32_t un32Value)
{
    // The queue is chosen by the allocation: the put below passes only the message pointer, no
    // queue handle.
    void* pvData = nullptr;
    (void)OSAL_eMessageAllocate(hQueue, &pvData, OSAL_QUEUE_FLAG_BLOCK);
    *static_cast<uint32_t*>(pvData) = un32Value;
    (void)OSAL_eQueuePut(pvData, sizeof(uint32_t));
}

// Blocks until a message arrives. The value is copied out before the message is freed, because the
// buffer must not be read afterwards.
uint32_t un32Receive(OSAL_QUEUE_OBJECT hQueue)
{
    void* pvData = nullptr;
    uint32_t un32Size = 0;
    (void)OSAL_eQueueGet(hQueue, &pvData, &un32Size, OSAL_OBJ_TIMEOUT_INFINITE);
    const uint32_t un32Value = *static_cast<uint32_t*>(pvData);
    (void)OSAL_eMessageFree(pvData);
    return un32Value;
}

int32_t n32Pinger(void*)
{
    // One go buys a whole batch, so the cost of the two semaphores is spread over 2000 round
    // trips. The pinger waits for each reply before it sends the next counter.
    for (;;)
    {
        (void)OSAL_eSemTake(ghGo, OSAL_OBJ_TIMEOUT_INFINITE);
        for (uint32_t i = 0; i < ROUND_TRIPS; i++)
        {
            vSend(ghToPonger, i);
            (void)un32Receive(ghToPinger);
        }
        (void)OSAL_eSemGive(ghDone);
    }
}

int32_t n32Ponger(void*)
{
    for (;;)
    {
        // The reply is the counter plus one, so 0 comes back as 1; the pinger drops the value and
        // uses only its arrival.
        vSend(ghToPinger, un32Receive(ghToPonger) + 1);
    }
}

bool bOsalSetUp()
{
    // Google Benchmark may enter the benchmark function several times in one process; later calls
    // return here instead of starting the OSAL again.
    if (ghGo != OSAL_INVALID_OBJECT_HDL)
    {
        return true;
    }
    pthread_t tThread;
    if (pthread_create(&tThread, nullptr, pvStartThread, nullptr) != 0)
    {
        return false;
    }
    for (int iWait = 0; !gbStarted.load(); iWait++)
    {
        if (iWait > START_WAIT_MS)
        {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    OSAL_TASK_OBJECT hTask = OSAL_INVALID_OBJECT_HDL;
    // The && chain runs in order, and the tasks come last because they use the queues and
    // semaphores as soon as they run. Both semaphores start at 0, so the pinger sleeps until the
    // first go.
    return OSAL_eQueueCreate(&ghToPonger, "ping", QUEUE_DEPTH, MESSAGE_BYTES, 0) == OSAL_SUCCESS &&
           OSAL_eQueueCreate(&ghToPinger, "pong", QUEUE_DEPTH, MESSAGE_BYTES, 0) == OSAL_SUCCESS &&
           OSAL_eSemCreate(&ghGo, "go", 0, 1, OSAL_SEM_OPTION_BINARY) == OSAL_SUCCESS &&
           OSAL_eSemCreate(&ghDone, "done", 0, 1, OSAL_SEM_OPTION_BINARY) == OSAL_SUCCESS &&
           OSAL_eTaskCreate(&hTask, "pinger", n32Pinger, nullptr, TASK_STACK, OSAL_TASK_PRIORITY_MEDIUM, 0) ==
               OSAL_SUCCESS &&
           OSAL_eTaskCreate(&hTask, "ponger", n32Ponger, nullptr, TASK_STACK, OSAL_TASK_PRIORITY_MEDIUM, 0) ==
               OSAL_SUCCESS;
}

// ---------------------------------------------------------------------------------------------
// Plain side
// ---------------------------------------------------------------------------------------------

struct PING_PONG
{
    std::mutex tLock;              // guards the turn
    std::condition_variable tCond; // both threads wait here
    // Only the parity matters, and it survives the wrap from 4294967295 to 0.
    uint32_t un32Turn = 0;         // even: the pinger's turn, odd: the ponger's
    bool bStop = false;            // ends the ponger
};

// ---------------------------------------------------------------------------------------------
// Results
// ---------------------------------------------------------------------------------------------

std::atomic<double> gdOsalNs{0};  // ns per OSAL round trip
std::atomic<double> gdPlainNs{0}; // ns per plain round trip

// For example, 10 iterations make 20000 trips; over 100 ms that gives 5000 ns per trip. Zero trips
// give 0 instead of a division by zero.
double dNsPerTrip(std::chrono::steady_clock::time_point tStart, uint64_t un64Trips)
{
    const auto tNs =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - tStart);
    return un64Trips == 0 ? 0.0 : static_cast<double>(tNs.count()) / static_cast<double>(un64Trips);
}

void BM_OsalQueueRoundTrip(benchmark::State& sState)
{
    if (!bOsalSetUp())
    {
        sState.SkipWithError("the OSAL could not be set up");
        return;
    }
    uint64_t un64Trips = 0;
    // Taken after the set-up, so starting the OSAL and creating its objects are not counted.
    const auto tStart = std::chrono::steady_clock::now();
    for (auto _ : sState)
    {
        (void)OSAL_eSemGive(ghGo);
        (void)OSAL_eSemTake(ghDone, OSAL_OBJ_TIMEOUT_INFINITE);
        un64Trips += ROUND_TRIPS;
    }
    // Each run overwrites the result, so main prints that of the last one.
    gdOsalNs.store(dNsPerTrip(tStart, un64Trips));
    sState.SetItemsProcessed(static_cast<int64_t>(un64Trips));
    sState.counters["ns_per_round_trip"] = gdOsalNs.load();
}

void BM_MutexCondvarPingPong(benchmark::State& sState)
{
    PING_PONG sShared;
    std::thread tPonger(
        [&sShared]
        {
            std::unique_lock<std::mutex> sLock(sShared.tLock);
            for (;;)
            {
                // The wait releases the lock while sleeping, which lets the pinger take its turn;
                // the predicate also covers spurious wake-ups.
                sShared.tCond.wait(sLock, [&] { return sShared.bStop || (sShared.un32Turn & 1u) != 0; });
                if (sShared.bStop)
                {
                    return;
                }
                sShared.un32Turn++;
                sShared.tCond.notify_all();
            }
        });
    uint64_t un64Trips = 0;
    const auto tStart = std::chrono::steady_clock::now();
    for (auto _ : sState)
    {
        for (uint32_t i = 0; i < ROUND_TRIPS; i++)
        {
            std::unique_lock<std::mutex> sLock(sShared.tLock);
            // One trip moves the turn by two: from 0 to 1 here, then to 2 by the ponger, which
            // ends the wait below.
            sShared.un32Turn++;
            sShared.tCond.notify_all();
            sShared.tCond.wait(sLock, [&] { return (sShared.un32Turn & 1u) == 0; });
        }
        un64Trips += ROUND_TRIPS;
    }
    gdPlainNs.store(dNsPerTrip(tStart, un64Trips));
    {
        // Setting the flag under the lock keeps the ponger from missing it between testing its
        // predicate and going to sleep.
        std::lock_guard<std::mutex> sLock(sShared.tLock);
        sShared.bStop = true;
    }
    sShared.tCond.notify_all();
    // The ponger holds a reference to sShared, so it must end before this function returns.
    tPonger.join();
    sState.SetItemsProcessed(static_cast<int64_t>(un64Trips));
    sState.counters["ns_per_round_trip"] = gdPlainNs.load();
}

// Much of the work runs on other threads, so wall time is used rather than the CPU time of the
// benchmark's thread.
BENCHMARK(BM_OsalQueueRoundTrip)->UseRealTime();
BENCHMARK(BM_MutexCondvarPingPong)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    bench::ErrorWatchReporter sReporter;
    const int iResult = bench::iRun(&argc, argv, &sReporter);
    const double dOsal = gdOsalNs.load();
    const double dPlain = gdPlainNs.load();
    // A result stays 0 if its benchmark did not run, and a plain time of 0 prints a ratio of 0.
    // The goal is only printed; the exit status comes from iResult.
    std::printf("OSAL queue round trip: %.0f ns; mutex + condition variable round trip: %.0f ns; ratio %.2f "
                "(goal below 1.50)\n",
                dOsal, dPlain, dPlain > 0 ? dOsal / dPlain : 0.0);
    // The OSAL's detached tasks run on; the process ends here.
    std::fflush(stdout);
    // _Exit runs no static destructors or atexit handlers and may leave buffered output unwritten,
    // hence the flush before it.
    std::_Exit(iResult);
}
