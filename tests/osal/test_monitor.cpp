// The task monitor on a started OSAL: an overdue task is reported once through the error hook,
// interval 0 and reporting tasks never are, a posted error is delivered once, the pass hooks run
// every 500 ms, and the monitor installs once per process.
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "osal/osal.h"
#include "test_task_support.h"

namespace
{

using kernel_test::bWaitFor;

// What the error hook saw.
struct FINDING
{
    OSAL_RETURN_CODE_ENUM eCode; // code reported
    OSAL_TASK_HANDLER tnEntry;   // entry of the task last examined
};

std::mutex gsFindingsLock;
std::vector<FINDING> gasFindings;
std::atomic<uint32_t> gun32Passes{0};
std::atomic<uint32_t> gun32Starts{0};

void vErrorHook(OSAL_RETURN_CODE_ENUM eCode, const OSAL_TASK_INFO_STRUCT* psInfo, void*)
{
    std::lock_guard<std::mutex> sLock(gsFindingsLock);
    gasFindings.push_back({eCode, psInfo != nullptr ? psInfo->tnEntry : nullptr});
}

void vPassHook(void*)
{
    gun32Passes.fetch_add(1);
}
void vStartHook(void*)
{
    gun32Starts.fetch_add(1);
}

size_t tCount(OSAL_RETURN_CODE_ENUM eCode, OSAL_TASK_HANDLER tnEntry = nullptr)
{
    std::lock_guard<std::mutex> sLock(gsFindingsLock);
    size_t tFound = 0;
    for (const FINDING& sFinding : gasFindings)
    {
        if (sFinding.eCode == eCode && (tnEntry == nullptr || sFinding.tnEntry == tnEntry))
        {
            tFound++;
        }
    }
    return tFound;
}

class MonitorTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        OSAL_START_STRUCT sHooks = {};
        sHooks.vMonitorErrorHandler = vErrorHook;
        sHooks.vMonitorHandler = vPassHook;
        sHooks.vMonitorStartHandler = vStartHook;
        ASSERT_TRUE(kernel_test::bOsalStart(&sHooks));
    }
};

// A task that registers with an interval and then reports every un32ReportMs (0: never).
struct WATCHED
{
    uint32_t un32Interval;
    uint32_t un32ReportMs;
    std::atomic<bool> bStop{false};
    std::atomic<bool> bRegistered{false};
};

int32_t n32Watched(void* pvArg)
{
    auto* psState = static_cast<WATCHED*>(pvArg);
    EXPECT_EQ(OSAL_eTaskRegister(psState->un32Interval, nullptr, nullptr, nullptr, nullptr), OSAL_SUCCESS);
    psState->bRegistered.store(true);
    uint32_t un32Elapsed = 0;
    while (!psState->bStop.load())
    {
        (void)OSAL_eTaskDelay(10);
        un32Elapsed += 10;
        if (psState->un32ReportMs != 0 && un32Elapsed >= psState->un32ReportMs)
        {
            EXPECT_EQ(OSAL_eTaskReport(un32Elapsed), OSAL_SUCCESS);
            un32Elapsed = 0;
        }
    }
    return 0;
}

// Same body, distinct entries, so the hook's task record tells the tasks apart.
int32_t n32Silent(void* pvArg)
{
    return n32Watched(pvArg);
}
int32_t n32Quiet(void* pvArg)
{
    return n32Watched(pvArg);
}
int32_t n32Reporting(void* pvArg)
{
    return n32Watched(pvArg);
}

OSAL_TASK_OBJECT hWatch(OSAL_TASK_HANDLER tnEntry, WATCHED* psState)
{
    OSAL_TASK_OBJECT hTask = OSAL_INVALID_OBJECT_HDL;
    EXPECT_EQ(OSAL_eTaskCreate(&hTask, "watched", tnEntry, psState, 4096, OSAL_TASK_PRIORITY_MEDIUM, 0),
              OSAL_SUCCESS);
    EXPECT_TRUE(bWaitFor([psState] { return psState->bRegistered.load(); }));
    return hTask;
}

TEST_F(MonitorTest, OverdueTaskIsReportedOnceAndOthersNever)
{
    WATCHED sSilent{1, 0};
    WATCHED sQuiet{0, 0};
    WATCHED sReporting{1, 200};
    (void)hWatch(n32Silent, &sSilent);
    (void)hWatch(n32Quiet, &sQuiet);
    (void)hWatch(n32Reporting, &sReporting);

    // Interval 1 s: overdue on the second pass after registering, about a second later.
    const auto tStart = std::chrono::steady_clock::now();
    ASSERT_TRUE(bWaitFor([] { return tCount(OSAL_ERROR_TASK_MONITOR_REPORT_TIMEOUT, n32Silent) > 0; }, 4000));
    EXPECT_GE(kernel_test::n64MsSince(tStart), 400);
    // Several more passes: the countdown has wrapped, so the same task is not reported again.
    std::this_thread::sleep_for(std::chrono::milliseconds(2600));
    EXPECT_EQ(tCount(OSAL_ERROR_TASK_MONITOR_REPORT_TIMEOUT, n32Silent), 1u);
    EXPECT_EQ(tCount(OSAL_ERROR_TASK_MONITOR_REPORT_TIMEOUT, n32Quiet), 0u) << "interval 0 is never overdue";
    EXPECT_EQ(tCount(OSAL_ERROR_TASK_MONITOR_REPORT_TIMEOUT, n32Reporting), 0u)
        << "a reporting task is never overdue";
    sSilent.bStop.store(true);
    sQuiet.bStop.store(true);
    sReporting.bStop.store(true);
}

TEST_F(MonitorTest, PostedErrorIsDeliveredOnceAndPassesRunEvery500Ms)
{
    EXPECT_EQ(gun32Starts.load(), 1u);
    const uint32_t un32PassesBefore = gun32Passes.load();
    OSAL_vReportError(OSAL_ERROR_TASK_MONITOR_DEVICE_DRIVER_FAILURE);
    ASSERT_TRUE(bWaitFor([] { return tCount(OSAL_ERROR_TASK_MONITOR_DEVICE_DRIVER_FAILURE) > 0; }, 3000));
    std::this_thread::sleep_for(std::chrono::milliseconds(1600));
    EXPECT_EQ(tCount(OSAL_ERROR_TASK_MONITOR_DEVICE_DRIVER_FAILURE), 1u);
    // The last posted code wins.
    OSAL_vReportError(OSAL_ERROR_TASK_MONITOR_MEMORY_ALLOCATION_EXCEEDED);
    OSAL_vReportError(OSAL_ERROR_TASK_MONITOR_DEVICE_DRIVER_FAILURE);
    ASSERT_TRUE(bWaitFor([] { return tCount(OSAL_ERROR_TASK_MONITOR_DEVICE_DRIVER_FAILURE) > 1; }, 3000));
    EXPECT_EQ(tCount(OSAL_ERROR_TASK_MONITOR_MEMORY_ALLOCATION_EXCEEDED), 0u);
    const uint32_t un32Passes = gun32Passes.load() - un32PassesBefore;
    EXPECT_GE(un32Passes, 3u);
    EXPECT_LE(un32Passes, 12u);
}

TEST_F(MonitorTest, InstallsOncePerProcess)
{
    OSAL_START_STRUCT sHooks = {};
    EXPECT_EQ(OSAL_eMonitorInstall(OSAL_TASK_PRIORITY_LOW, &sHooks), OSAL_ERROR);
}

} // namespace
