// General operations that need no started OSAL: return-code names, version, fixed results, CPU
// load before and after samples, the core lock and critical section before the start.
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "osal/os/posix/port/os_general.h"
#include "osal/osal.h"

namespace
{

struct NameCase
{
    int iCode;           // the value asked for
    const char* pacName; // the name expected
};

constexpr NameCase asNames[] = {
    {0, "OSAL_SUCCESS"},
    {1, "OSAL_TIMEOUT"},
    {2, "OSAL_MESSAGE_NOT_AVAILABLE"},
    {3, "OSAL_QUEUE_EMPTY"},
    {4, "OSAL_QUEUE_FULL"},
    {5, "OSAL_QUEUE_MESSAGE_ALREADY_QUEUED"},
    {6, "OSAL_SEM_AVAILABLE"},
    {7, "OSAL_SEM_NOT_AVAILABLE"},
    {8, "OSAL_TIMER_NOT_ACTIVE"},
    {9, "OSAL_NO_OBJECTS"},
    {10, "OSAL_OBJECT_NOT_FOUND"},
    {11, "OSAL_ERROR"},
    {12, "OSAL_ERROR_CANNOT_CREATE_OBJECT"},
    {13, "OSAL_ERROR_CANNOT_DELETE_OBJECT"},
    {14, "OSAL_ERROR_CANNOT_ADD_OBJECT"},
    {15, "OSAL_ERROR_CANNOT_REMOVE_OBJECT"},
    {16, "OSAL_ERROR_INVALID_INPUT"},
    {17, "OSAL_ERROR_CORRUPTED_OBJECT_LIST"},
    {18, "OSAL_ERROR_INVALID_POINTER"},
    {19, "OSAL_ERROR_INVALID_HANDLE"},
    {20, "OSAL_ERROR_NAME_TOO_LONG"},
    {21, "OSAL_ERROR_NO_FREE_HANDLES"},
    {22, "OSAL_ERROR_NAME_NOT_FOUND"},
    {23, "OSAL_ERROR_DUPLICATE_NAME"},
    {24, "OSAL_ERROR_INVALID_PRIORITY"},
    {25, "OSAL_ERROR_ADDRESS_MISALIGNED"},
    {26, "OSAL_ERROR_TASK_NOT_REGISTERED"},
    {27, "OSAL_ERROR_INVALID_TIME"},
    {28, "OSAL_ERROR_UNSUPPORTED_API"},
    {29, "OSAL_ERROR_UNSUPPORTED_OPTION"},
    {30, "OSAL_ERROR_UNSUPPORTED_FLAG"},
    {31, "OSAL_ERROR_OUT_OF_MEMORY"},
    {32, "OSAL_ERROR_LIST_NOT_EMPTY"},
    {33, "OSAL_ERROR_LIST_ITEM_NOT_UNIQUE"},
    {34, "OSAL_ERROR_TIMER_ACTIVE"},
    {35, "OSAL_ERROR_MESSAGE_NOT_ALLOCATED"},
    {36, "OSAL_ERROR_MATH_OVERFLOW"},
    {37, "OSAL_ERROR_MATH_DIVIDE_BY_ZERO"},
    {38, "OSAL_ERROR_TASK_MONITOR_REPORT_TIMEOUT"},
    {39, "OSAL_ERROR_TASK_MONITOR_STACK_EXCEEDED"},
    {40, "OSAL_ERROR_TASK_MONITOR_MEMORY_ALLOCATION_EXCEEDED"},
    {41, "OSAL_ERROR_TASK_MONITOR_CPU_UTILIZATION_EXCEEDED"},
    {42, "OSAL_ERROR_TASK_MONITOR_DEVICE_DRIVER_FAILURE"},
    {43, "OSAL_ERROR_UNKNOWN"},
    // Values outside the table.
    {44, "OSAL_ERROR_UNKNOWN"},
    {1000, "OSAL_ERROR_UNKNOWN"},
    {-1, "OSAL_ERROR_UNKNOWN"},
};

} // namespace

TEST(CoreGeneral, ReturnCodeNamesForEveryCodeAndOutOfRange)
{
    for (const NameCase& sCase : asNames)
    {
        EXPECT_STREQ(OSAL_pacGetReturnCodeName(static_cast<OSAL_RETURN_CODE_ENUM>(sCase.iCode)),
                     sCase.pacName)
            << "code " << sCase.iCode;
    }
    EXPECT_EQ(OSAL_RETURN_CODE_COUNT, 44u);
}

TEST(CoreGeneral, VersionConstantAndOsName)
{
    uint8_t un8Major = 0;
    uint8_t un8Minor = 0;
    uint8_t un8Revision = 0;
    EXPECT_STREQ(OSAL_pacGetVersion(&un8Major, &un8Minor, &un8Revision),
                 "Operating System Abstraction Layer (OSAL) (v01.24.01)");
    EXPECT_EQ(un8Major, 1);
    EXPECT_EQ(un8Minor, 24);
    EXPECT_EQ(un8Revision, 1);
    // Every output may be null.
    EXPECT_STREQ(OSAL_pacGetVersion(nullptr, nullptr, nullptr),
                 "Operating System Abstraction Layer (OSAL) (v01.24.01)");
    EXPECT_EQ(OSAL_un32GetConstant(), 173u);
    EXPECT_STREQ(OSAL_pacGetOsName(), "Unknown");
}

TEST(CoreGeneral, CpuUtilizationBeforeAndAfterSamples)
{
    uint8_t un8Current = 0xAA;
    uint8_t un8Highest = 0xAA;
    uint8_t un8Lowest = 0xAA;
    // Three null outputs are refused even before the first sample.
    EXPECT_EQ(OSAL_eGetCpuUtilization(nullptr, nullptr, nullptr), OSAL_ERROR_INVALID_INPUT);
    EXPECT_EQ(OSAL_eGetCpuUtilization(&un8Current, nullptr, nullptr), OSAL_ERROR);
    EXPECT_EQ(un8Current, 0xAA);

    // The first sample only initialises; this platform's source reports no load.
    OS_vCpuLoadSample();
    OS_vCpuLoadSample();
    EXPECT_EQ(OSAL_eGetCpuUtilization(&un8Current, &un8Highest, &un8Lowest), OSAL_SUCCESS);
    EXPECT_EQ(un8Current, 0);
    EXPECT_EQ(un8Highest, 0);
    EXPECT_EQ(un8Lowest, 0);
    EXPECT_EQ(OSAL_eGetCpuUtilization(nullptr, &un8Highest, nullptr), OSAL_SUCCESS);

    // The reset clears the record: no sample again.
    EXPECT_EQ(OSAL_eResetCpuUtilization(), OSAL_SUCCESS);
    EXPECT_EQ(OSAL_eGetCpuUtilization(&un8Current, nullptr, nullptr), OSAL_ERROR);
}

TEST(CoreGeneral, CoreLockAndCriticalSectionBeforeTheStart)
{
    EXPECT_EQ(OSAL_eCoreLock(), OSAL_SUCCESS);
    EXPECT_EQ(OSAL_eCoreUnlock(), OSAL_SUCCESS);
    // Before the port has made its mutex the critical section does nothing, and nests harmlessly.
    OSAL_vEnterCriticalSection();
    OSAL_vEnterCriticalSection();
    OSAL_vExitCriticalSection();
    OSAL_vExitCriticalSection();
}
