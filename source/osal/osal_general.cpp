// General operations of the OSAL: the start and its sequence with the teardown, the task
// notifications, critical section, core lock, CPU load, return-code names, version texts.
#include <cstring>

#include "osal/os/posix/port/os_general.h"
#include "osal/osal.h"
#include "osal/osal_core.h"
#include "osal/osal_ll.h"

// ---------------------------------------------------------------------------------------------
// Tables and texts
// ---------------------------------------------------------------------------------------------

namespace
{

// The value of slot 0.
constexpr uint32_t OSAL_CONSTANT = 173;
// Version numbers and text.
constexpr uint8_t OSAL_VERSION_MAJOR = 1;
constexpr uint8_t OSAL_VERSION_MINOR = 24;
constexpr uint8_t OSAL_VERSION_REVISION = 1;
constexpr const char* OSAL_VERSION_TEXT = "Operating System Abstraction Layer (OSAL) (v01.24.01)";
// Name of the operating system.
constexpr const char* OSAL_OS_NAME = "Unknown";

// One row of the return-code name table.
struct OSAL_RETURN_CODE_NAME_STRUCT
{
    OSAL_RETURN_CODE_ENUM eCode; // the code
    const char* pacName;         // its name
};

constexpr OSAL_RETURN_CODE_NAME_STRUCT gasReturnCodeNames[OSAL_RETURN_CODE_COUNT] = {
    {OSAL_SUCCESS, "OSAL_SUCCESS"},
    {OSAL_TIMEOUT, "OSAL_TIMEOUT"},
    {OSAL_MESSAGE_NOT_AVAILABLE, "OSAL_MESSAGE_NOT_AVAILABLE"},
    {OSAL_QUEUE_EMPTY, "OSAL_QUEUE_EMPTY"},
    {OSAL_QUEUE_FULL, "OSAL_QUEUE_FULL"},
    {OSAL_QUEUE_MESSAGE_ALREADY_QUEUED, "OSAL_QUEUE_MESSAGE_ALREADY_QUEUED"},
    {OSAL_SEM_AVAILABLE, "OSAL_SEM_AVAILABLE"},
    {OSAL_SEM_NOT_AVAILABLE, "OSAL_SEM_NOT_AVAILABLE"},
    {OSAL_TIMER_NOT_ACTIVE, "OSAL_TIMER_NOT_ACTIVE"},
    {OSAL_NO_OBJECTS, "OSAL_NO_OBJECTS"},
    {OSAL_OBJECT_NOT_FOUND, "OSAL_OBJECT_NOT_FOUND"},
    {OSAL_ERROR, "OSAL_ERROR"},
    {OSAL_ERROR_CANNOT_CREATE_OBJECT, "OSAL_ERROR_CANNOT_CREATE_OBJECT"},
    {OSAL_ERROR_CANNOT_DELETE_OBJECT, "OSAL_ERROR_CANNOT_DELETE_OBJECT"},
    {OSAL_ERROR_CANNOT_ADD_OBJECT, "OSAL_ERROR_CANNOT_ADD_OBJECT"},
    {OSAL_ERROR_CANNOT_REMOVE_OBJECT, "OSAL_ERROR_CANNOT_REMOVE_OBJECT"},
    {OSAL_ERROR_INVALID_INPUT, "OSAL_ERROR_INVALID_INPUT"},
    {OSAL_ERROR_CORRUPTED_OBJECT_LIST, "OSAL_ERROR_CORRUPTED_OBJECT_LIST"},
    {OSAL_ERROR_INVALID_POINTER, "OSAL_ERROR_INVALID_POINTER"},
    {OSAL_ERROR_INVALID_HANDLE, "OSAL_ERROR_INVALID_HANDLE"},
    {OSAL_ERROR_NAME_TOO_LONG, "OSAL_ERROR_NAME_TOO_LONG"},
    {OSAL_ERROR_NO_FREE_HANDLES, "OSAL_ERROR_NO_FREE_HANDLES"},
    {OSAL_ERROR_NAME_NOT_FOUND, "OSAL_ERROR_NAME_NOT_FOUND"},
    {OSAL_ERROR_DUPLICATE_NAME, "OSAL_ERROR_DUPLICATE_NAME"},
    {OSAL_ERROR_INVALID_PRIORITY, "OSAL_ERROR_INVALID_PRIORITY"},
    {OSAL_ERROR_ADDRESS_MISALIGNED, "OSAL_ERROR_ADDRESS_MISALIGNED"},
    {OSAL_ERROR_TASK_NOT_REGISTERED, "OSAL_ERROR_TASK_NOT_REGISTERED"},
    {OSAL_ERROR_INVALID_TIME, "OSAL_ERROR_INVALID_TIME"},
    {OSAL_ERROR_UNSUPPORTED_API, "OSAL_ERROR_UNSUPPORTED_API"},
    {OSAL_ERROR_UNSUPPORTED_OPTION, "OSAL_ERROR_UNSUPPORTED_OPTION"},
    {OSAL_ERROR_UNSUPPORTED_FLAG, "OSAL_ERROR_UNSUPPORTED_FLAG"},
    {OSAL_ERROR_OUT_OF_MEMORY, "OSAL_ERROR_OUT_OF_MEMORY"},
    {OSAL_ERROR_LIST_NOT_EMPTY, "OSAL_ERROR_LIST_NOT_EMPTY"},
    {OSAL_ERROR_LIST_ITEM_NOT_UNIQUE, "OSAL_ERROR_LIST_ITEM_NOT_UNIQUE"},
    {OSAL_ERROR_TIMER_ACTIVE, "OSAL_ERROR_TIMER_ACTIVE"},
    {OSAL_ERROR_MESSAGE_NOT_ALLOCATED, "OSAL_ERROR_MESSAGE_NOT_ALLOCATED"},
    {OSAL_ERROR_MATH_OVERFLOW, "OSAL_ERROR_MATH_OVERFLOW"},
    {OSAL_ERROR_MATH_DIVIDE_BY_ZERO, "OSAL_ERROR_MATH_DIVIDE_BY_ZERO"},
    {OSAL_ERROR_TASK_MONITOR_REPORT_TIMEOUT, "OSAL_ERROR_TASK_MONITOR_REPORT_TIMEOUT"},
    {OSAL_ERROR_TASK_MONITOR_STACK_EXCEEDED, "OSAL_ERROR_TASK_MONITOR_STACK_EXCEEDED"},
    {OSAL_ERROR_TASK_MONITOR_MEMORY_ALLOCATION_EXCEEDED,
     "OSAL_ERROR_TASK_MONITOR_MEMORY_ALLOCATION_EXCEEDED"},
    {OSAL_ERROR_TASK_MONITOR_CPU_UTILIZATION_EXCEEDED, "OSAL_ERROR_TASK_MONITOR_CPU_UTILIZATION_EXCEEDED"},
    {OSAL_ERROR_TASK_MONITOR_DEVICE_DRIVER_FAILURE, "OSAL_ERROR_TASK_MONITOR_DEVICE_DRIVER_FAILURE"},
    {OSAL_ERROR_UNKNOWN, "OSAL_ERROR_UNKNOWN"},
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Small general operations
// ---------------------------------------------------------------------------------------------

uint32_t OSAL_un32GetConstant(void)
{
    return OSAL_CONSTANT;
}

const char* OSAL_pacGetOsName(void)
{
    return OSAL_OS_NAME;
}

const char* OSAL_pacGetReturnCodeName(OSAL_RETURN_CODE_ENUM eCode)
{
    for (const OSAL_RETURN_CODE_NAME_STRUCT& sRow : gasReturnCodeNames)
    {
        if (sRow.eCode == eCode)
        {
            return sRow.pacName;
        }
    }
    return gasReturnCodeNames[OSAL_ERROR_UNKNOWN].pacName;
}

const char* OSAL_pacGetVersion(uint8_t* pun8Major, uint8_t* pun8Minor, uint8_t* pun8Revision)
{
    if (pun8Major != nullptr)
    {
        *pun8Major = OSAL_VERSION_MAJOR;
    }
    if (pun8Minor != nullptr)
    {
        *pun8Minor = OSAL_VERSION_MINOR;
    }
    if (pun8Revision != nullptr)
    {
        *pun8Revision = OSAL_VERSION_REVISION;
    }
    return OSAL_VERSION_TEXT;
}

void OSAL_vEnterCriticalSection(void)
{
    OS_vEnterCriticalSection();
}

void OSAL_vExitCriticalSection(void)
{
    OS_vExitCriticalSection();
}

OSAL_RETURN_CODE_ENUM OSAL_eGetCpuUtilization(uint8_t* pun8Current, uint8_t* pun8Highest, uint8_t* pun8Lowest)
{
    if (pun8Current == nullptr && pun8Highest == nullptr && pun8Lowest == nullptr)
    {
        return OSAL_ERROR_INVALID_INPUT;
    }
    return OS_eCpuLoadGet(pun8Current, pun8Highest, pun8Lowest);
}

OSAL_RETURN_CODE_ENUM OSAL_eResetCpuUtilization(void)
{
    OS_vCpuLoadReset();
    return OSAL_SUCCESS;
}
