// General part of the POSIX port: start, critical section, CPU load, thread key, signal
// handlers and the report of failed calls. Every system call goes through the fault seam.
#include "osal/os/posix/port/os_general.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "osal/os/posix/port/os_syscalls.h"
#include "osal/osal_file.h"

#if defined(__SANITIZE_ADDRESS__)
#define OS_HAVE_ASAN 1
#elif defined(__clang__)
#if __has_feature(address_sanitizer)
#define OS_HAVE_ASAN 1
#endif
#endif
#ifdef OS_HAVE_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace
{
// Tells AddressSanitizer, when present, that the stack below is about to be abandoned.
inline void OS_vBeforeNoReturn()
{
#ifdef OS_HAVE_ASAN
    __asan_handle_no_return();
#endif
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Port state
// ---------------------------------------------------------------------------------------------

namespace
{

// Four time counters of one load sample and the elapsed time they were taken over.
struct OS_CPU_SAMPLE_STRUCT
{
    uint64_t aun64Counter[4]; // busy-time counters of the sample source
    uint64_t un64Elapsed;     // elapsed time of the sample source
};

// The CPU-load record.
struct OS_CPU_LOAD_STRUCT
{
    OS_CPU_SAMPLE_STRUCT sPrevious; // previous sample
    BOOLEAN bInitialised;           // a first sample was taken
    uint8_t un8Current;             // load of the last sample, percent
    uint8_t un8Highest;             // highest load since the reset, percent
    uint8_t un8Lowest;              // lowest load since the reset, percent
};

// Percent scale of a load and the rounding added before truncation.
constexpr float OS_CPU_LOAD_PERCENT = 100.0f;
constexpr float OS_CPU_LOAD_ROUNDING = 0.5f;

// Bytes of one formatted diagnostic line (longer lines are cut).
constexpr size_t OS_ERROR_LINE_BYTES = 512;

pthread_mutex_t gsCriticalSection;                              // the recursive critical section
std::atomic<bool> gbCriticalSectionMade{false};                 // the mutex exists
pthread_mutex_t gsCpuLoadLock = PTHREAD_MUTEX_INITIALIZER;      // guards gsCpuLoad
OS_CPU_LOAD_STRUCT gsCpuLoad;                                   // the load record
pthread_key_t gtThreadKey;                                      // finds a task's control block
std::atomic<bool> gbThreadKeyMade{false};                       // the key exists
std::atomic<OS_THREAD_KEY_DESTRUCTOR> gvKeyDestructor{nullptr}; // frees a control block
std::atomic<bool> gbSchedulingFallback{false};                  // the host refused real-time scheduling
std::atomic<bool> gbSchedulingNoticeGiven{false};               // the fallback has been said
thread_local bool gbReporting = false;                          // a report is being written on this thread

// Serialises the one-time creation of the port's process-wide objects.
pthread_mutex_t gsStartLock = PTHREAD_MUTEX_INITIALIZER;

// The sample source. This platform has no load counters: every counter and the time read 0.
void OS_vCpuSampleRead(OS_CPU_SAMPLE_STRUCT* psSample)
{
    *psSample = OS_CPU_SAMPLE_STRUCT{};
}

void OS_vThreadKeyDestructor(void* pvValue)
{
    const OS_THREAD_KEY_DESTRUCTOR vDestructor = gvKeyDestructor.load();
    if (vDestructor != nullptr && pvValue != nullptr)
    {
        vDestructor(pvValue);
    }
}

// Waits for the resume signal; everything but the resume signal stays blocked meanwhile.
void OS_vSuspendHandler(int)
{
    const int iSavedErrno = errno;
    sigset_t tMask;
    sigfillset(&tMask);
    sigdelset(&tMask, OS_RESUME_SIGNAL);
    OS_SYS(sigsuspend)(&tMask);
    errno = iSavedErrno;
}

// The resume signal only has to interrupt the suspend handler's wait.
void OS_vResumeHandler(int) {}

// Installs one handler with restarting system calls; tBlocked is blocked while it runs.
BOOLEAN OS_bInstallHandler(int iSignal, void (*vHandler)(int), int iBlocked)
{
    struct sigaction sAction;
    std::memset(&sAction, 0, sizeof(sAction));
    sAction.sa_handler = vHandler;
    sAction.sa_flags = SA_RESTART;
    sigemptyset(&sAction.sa_mask);
    if (iBlocked != 0)
    {
        sigaddset(&sAction.sa_mask, iBlocked);
    }
    if (OS_SYS(sigaction)(iSignal, &sAction, nullptr) != 0)
    {
        OS_REPORT_ERROR("sigaction", errno);
        return FALSE;
    }
    return TRUE;
}

// Makes the process-wide objects of the port once: a second start must not destroy a mutex or
// key that running tasks use.
BOOLEAN OS_bPortObjectsMake(void)
{
    BOOLEAN bOk = TRUE;
    OS_SYS(pthread_mutex_lock)(&gsStartLock);
    if (!gbCriticalSectionMade.load())
    {
        pthread_mutexattr_t tAttr;
        int iErr = OS_SYS(pthread_mutexattr_init)(&tAttr);
        if (iErr != 0)
        {
            OS_REPORT_ERROR("pthread_mutexattr_init", iErr);
            bOk = FALSE;
        }
        else
        {
            iErr = OS_SYS(pthread_mutexattr_settype)(&tAttr, PTHREAD_MUTEX_RECURSIVE);
            if (iErr != 0)
            {
                OS_REPORT_ERROR("pthread_mutexattr_settype", iErr);
                bOk = FALSE;
            }
            else
            {
                iErr = OS_SYS(pthread_mutex_init)(&gsCriticalSection, &tAttr);
                if (iErr != 0)
                {
                    OS_REPORT_ERROR("pthread_mutex_init", iErr);
                    bOk = FALSE;
                }
                else
                {
                    gbCriticalSectionMade.store(true);
                }
            }
            OS_SYS(pthread_mutexattr_destroy)(&tAttr);
        }
    }
    if (bOk && !gbThreadKeyMade.load())
    {
        const int iErr = OS_SYS(pthread_key_create)(&gtThreadKey, OS_vThreadKeyDestructor);
        if (iErr != 0)
        {
            OS_REPORT_ERROR("pthread_key_create", iErr);
            bOk = FALSE;
        }
        else
        {
            gbThreadKeyMade.store(true);
        }
    }
    OS_SYS(pthread_mutex_unlock)(&gsStartLock);
    return bOk;
}

// The file name of a source path, for reports.
const char* OS_pacBaseName(const char* pacPath)
{
    const char* pacSlash = std::strrchr(pacPath, '/');
    return pacSlash != nullptr ? pacSlash + 1 : pacPath;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Start
// ---------------------------------------------------------------------------------------------

BOOLEAN OS_bStart(OS_START_BODY bStartBody, void* pvArg)
{
    if (bStartBody == nullptr)
    {
        return FALSE;
    }
    OS_SYS(pthread_mutex_lock)(&gsCpuLoadLock);
    gsCpuLoad = OS_CPU_LOAD_STRUCT{};
    OS_SYS(pthread_mutex_unlock)(&gsCpuLoadLock);
    if (!OS_bPortObjectsMake())
    {
        return FALSE;
    }
    const pthread_t tSelf = OS_SYS(pthread_self)();
    if (OS_eSetRoundRobin(tSelf, OS_START_THREAD_PRIORITY) != OSAL_SUCCESS)
    {
        return FALSE;
    }
    const int iErr = OS_SYS(pthread_detach)(tSelf);
    if (iErr != 0)
    {
        OS_REPORT_ERROR("pthread_detach", iErr);
        return FALSE;
    }
    if (!OS_bInstallHandler(OS_SUSPEND_SIGNAL, OS_vSuspendHandler, OS_RESUME_SIGNAL) ||
        !OS_bInstallHandler(OS_RESUME_SIGNAL, OS_vResumeHandler, 0))
    {
        return FALSE;
    }
    if (!bStartBody(pvArg))
    {
        return FALSE;
    }
    // The exit goes through a seam pointer, so the compiler cannot see that it never returns;
    // under AddressSanitizer the frames left behind must be unpoisoned by hand first.
    OS_vBeforeNoReturn();
    OS_SYS(pthread_exit)(nullptr);
    return TRUE; // not reached: the thread has ended
}

OSAL_RETURN_CODE_ENUM OS_eSetRoundRobin(pthread_t tThread, int iPriority)
{
    struct sched_param sParam;
    std::memset(&sParam, 0, sizeof(sParam));
    sParam.sched_priority = iPriority;
    const int iErr = OS_SYS(pthread_setschedparam)(tThread, SCHED_RR, &sParam);
    if (iErr == 0)
    {
        return OSAL_SUCCESS;
    }
    if (iErr == EPERM || iErr == ENOTSUP || iErr == EINVAL)
    {
        OS_vSchedulingFallbackNotice(iErr);
        return OSAL_SUCCESS;
    }
    OS_REPORT_ERROR("pthread_setschedparam", iErr);
    return OSAL_ERROR;
}

void OS_vSchedulingFallbackNotice(int iErrno)
{
    gbSchedulingFallback.store(true);
    if (!gbSchedulingNoticeGiven.exchange(true))
    {
        char acLine[OS_ERROR_LINE_BYTES];
        std::snprintf(acLine, sizeof(acLine),
                      "OSAL: round-robin scheduling refused (%s); tasks run with default scheduling\n",
                      std::strerror(iErrno));
        OS_SYS(fputs)(acLine, stderr);
    }
}

BOOLEAN OS_bSchedulingFallback(void)
{
    return gbSchedulingFallback.load();
}

// ---------------------------------------------------------------------------------------------
// Thread-specific key
// ---------------------------------------------------------------------------------------------

void OS_vSetThreadKeyDestructor(OS_THREAD_KEY_DESTRUCTOR vDestructor)
{
    gvKeyDestructor.store(vDestructor);
}

pthread_key_t OS_tThreadKey(BOOLEAN* pbValid)
{
    const bool bMade = gbThreadKeyMade.load();
    if (pbValid != nullptr)
    {
        *pbValid = bMade;
    }
    return bMade ? gtThreadKey : pthread_key_t{};
}

// ---------------------------------------------------------------------------------------------
// Critical section
// ---------------------------------------------------------------------------------------------

void OS_vEnterCriticalSection(void)
{
    if (!gbCriticalSectionMade.load())
    {
        return;
    }
    const int iErr = OS_SYS(pthread_mutex_lock)(&gsCriticalSection);
    if (iErr != 0)
    {
        OS_REPORT_ERROR("pthread_mutex_lock", iErr);
    }
}

void OS_vExitCriticalSection(void)
{
    if (!gbCriticalSectionMade.load())
    {
        return;
    }
    const int iErr = OS_SYS(pthread_mutex_unlock)(&gsCriticalSection);
    if (iErr != 0)
    {
        OS_REPORT_ERROR("pthread_mutex_unlock", iErr);
    }
}

// ---------------------------------------------------------------------------------------------
// CPU load
// ---------------------------------------------------------------------------------------------

OSAL_RETURN_CODE_ENUM OS_eCpuLoadGet(uint8_t* pun8Current, uint8_t* pun8Highest, uint8_t* pun8Lowest)
{
    OS_SYS(pthread_mutex_lock)(&gsCpuLoadLock);
    const OS_CPU_LOAD_STRUCT sLoad = gsCpuLoad;
    OS_SYS(pthread_mutex_unlock)(&gsCpuLoadLock);
    if (!sLoad.bInitialised)
    {
        return OSAL_ERROR;
    }
    if (pun8Current != nullptr)
    {
        *pun8Current = sLoad.un8Current;
    }
    if (pun8Highest != nullptr)
    {
        *pun8Highest = sLoad.un8Highest;
    }
    if (pun8Lowest != nullptr)
    {
        *pun8Lowest = sLoad.un8Lowest;
    }
    return OSAL_SUCCESS;
}

void OS_vCpuLoadReset(void)
{
    OS_SYS(pthread_mutex_lock)(&gsCpuLoadLock);
    gsCpuLoad = OS_CPU_LOAD_STRUCT{};
    OS_SYS(pthread_mutex_unlock)(&gsCpuLoadLock);
}

void OS_vCpuLoadSample(void)
{
    OS_CPU_SAMPLE_STRUCT sNow;
    OS_vCpuSampleRead(&sNow);
    OS_SYS(pthread_mutex_lock)(&gsCpuLoadLock);
    if (!gsCpuLoad.bInitialised)
    {
        gsCpuLoad.bInitialised = TRUE;
        gsCpuLoad.sPrevious = sNow;
    }
    else
    {
        const OS_CPU_SAMPLE_STRUCT& sOld = gsCpuLoad.sPrevious;
        const uint64_t un64Time = sNow.un64Elapsed - sOld.un64Elapsed;
        uint8_t un8Load = 0;
        if (un64Time != 0)
        {
            const float fTime = static_cast<float>(un64Time);
            const float fFirst = static_cast<float>((sNow.aun64Counter[0] + sNow.aun64Counter[1]) -
                                                    (sOld.aun64Counter[0] + sOld.aun64Counter[1]));
            const float fSecond = static_cast<float>((sNow.aun64Counter[2] + sNow.aun64Counter[3]) -
                                                     (sOld.aun64Counter[2] + sOld.aun64Counter[3]));
            const float fLoad = fFirst * OS_CPU_LOAD_PERCENT / fTime + fSecond * OS_CPU_LOAD_PERCENT / fTime +
                                OS_CPU_LOAD_ROUNDING;
            un8Load = static_cast<uint8_t>(static_cast<uint32_t>(fLoad));
        }
        gsCpuLoad.un8Current = un8Load;
        if (un8Load > gsCpuLoad.un8Highest)
        {
            gsCpuLoad.un8Highest = un8Load;
        }
        if (un8Load < gsCpuLoad.un8Lowest)
        {
            gsCpuLoad.un8Lowest = un8Load;
        }
        gsCpuLoad.sPrevious = sNow;
    }
    OS_SYS(pthread_mutex_unlock)(&gsCpuLoadLock);
}

// ---------------------------------------------------------------------------------------------
// Error reports
// ---------------------------------------------------------------------------------------------

void OS_vReportError(const char* pacCall, const char* pacFile, int iLine, int iErrno)
{
    char acCall[OS_ERROR_LINE_BYTES];
    std::snprintf(acCall, sizeof(acCall), "Error! %s()", pacCall != nullptr ? pacCall : "?");
    OS_vPrintError("%s at \"%s\":%d: %s\n", acCall, OS_pacBaseName(pacFile != nullptr ? pacFile : "?"), iLine,
                   std::strerror(iErrno));
}

void OS_vPrintError(const char* pacFormat, ...)
{
    // A failure while writing a report must not report itself again.
    if (gbReporting || pacFormat == nullptr)
    {
        return;
    }
    gbReporting = true;
    char acLine[OS_ERROR_LINE_BYTES];
    va_list tArgs;
    va_start(tArgs, pacFormat);
    std::vsnprintf(acLine, sizeof(acLine), pacFormat, tArgs);
    va_end(tArgs);
    // The library's output stream record, which writes to the process's standard error. When the
    // print itself cannot run (no memory for its lock), the line goes to standard error directly
    // rather than being lost.
    if (OSAL_iPrintf(OSAL_STDOUT, "%s", acLine) < 0)
    {
        OS_SYS(fputs)(acLine, stderr);
    }
    gbReporting = false;
}
