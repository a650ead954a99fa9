// Timers and the timer task: one delta-ordered list of active timers, served by "Timer Task".
#include "osal/osal_timer.h"

#include <atomic>
#include <cstring>

#include "osal/os/posix/port/os_general.h"
#include "osal/os/posix/port/os_time_.h"
#include "osal/osal_core.h"
#include "osal/osal_ll.h"
#include "osal/osal_sem.h"
#include "osal/osal_task.h"
#include "osal/osal_time.h"

static_assert(sizeof(OSAL_TIMER_INFO_STRUCT) <= OSAL_TIMER_BODY_SIZE, "the timer record must fit its body");

// =============================================================================================
// Names and constants
// =============================================================================================

namespace
{

constexpr const char* TASK_NAME = "Timer Task";
constexpr const char* INSTALL_NAME = "Timer Install";
constexpr const char* WAKE_NAME = "OS:Timer";
constexpr const char* DATA_NAME = "OS:Timer Data";
constexpr const char* LIST_NAME = "Active Timers";
constexpr const char* REPORT_TIMER_NAME = "OS:Report Timer";

constexpr uint32_t LIST_OPTIONS = OSAL_LL_OPTION_LINEAR; // no compare function: the order is the deltas'
constexpr uint32_t SEM_OPTIONS = 0;                      // counting semaphores
constexpr uint32_t INSTALL_INITIAL = 0;
constexpr uint32_t INSTALL_MAXIMUM = 1;
constexpr uint32_t WAKE_INITIAL = 0; // several wake-ups collapse into one
constexpr uint32_t WAKE_MAXIMUM = 1;
constexpr uint32_t DATA_INITIAL = 1; // the data lock starts open
constexpr uint32_t DATA_MAXIMUM = 1;
constexpr uint32_t TASK_OPTIONS = 0;
constexpr uint32_t TIME_CHANGE_MASK = OSAL_TIME_UPDATE_MASK_ALL; // time set, GMT offset, daylight saving
constexpr uint32_t REPORT_FIRST_MS = 0;
constexpr uint32_t REPORT_VALUE = 0;
constexpr uint32_t FAILED_WAIT_DELAY_MS = 1; // pause before the task ends after a failed wait
constexpr int32_t END_WAIT_LIMIT_MS = 2000;  // longest the teardown waits for the task to end
constexpr uint32_t MS_PER_SECOND = 1000;
constexpr uint32_t LONG_PERIOD_FIRST_PHASE = 0; // the next expiry calls back and starts the first part
constexpr uint32_t LONG_PERIOD_FIRST_PART = 1;  // the first 0x7FFFFFFF ms of a long period run
constexpr uint32_t LONG_PERIOD_REST = 2;        // the rest of a long period runs
constexpr uint8_t ABSOLUTE_FLAG = 1;            // started with OSAL_eTimerStartAbsolute
constexpr uint8_t ABSOLUTE_REPLANNED = 2;       // ... and already re-planned by the current time change
constexpr uint8_t SECONDS_MAX = 59;
constexpr uint8_t MINUTES_MAX = 59;
constexpr uint8_t HOURS_MAX = 23;
constexpr uint8_t DAY_MIN = 1;
constexpr uint8_t DAY_MAX = 31;
constexpr uint8_t MONTH_MIN = 1;
constexpr uint8_t MONTH_MAX = 12;
constexpr int32_t TM_YEAR_BASE = 1900;

// The timer task's one record. Plain atomics only: trivially destructible, because the task is a
// detached thread that may outlive main. The list and every timer record are guarded by the data
// lock; the reference time is read and written under the core mutex.
struct TIMER_TASK_STATE_STRUCT
{
    std::atomic<uint32_t> un32RefSeconds;             // reference time: monotonic seconds ...
    std::atomic<uint16_t> un16RefMilliseconds;        // ... and milliseconds
    std::atomic<OSAL_OBJECT> hInstall;                // "Timer Install"
    std::atomic<OSAL_OBJECT> hTask;                   // "Timer Task"
    std::atomic<OSAL_OBJECT> hWake;                   // "OS:Timer"
    std::atomic<OSAL_OBJECT> hData;                   // "OS:Timer Data"
    std::atomic<OSAL_OBJECT> hList;                   // "Active Timers"
    std::atomic<OSAL_OBJECT> hReportTimer;            // "OS:Report Timer"
    std::atomic<OSAL_TIME_NOTIFICATION_OBJECT> hTime; // the task's time-change registration
    std::atomic<bool> bInstalled;                     // the one install of the process was made
    std::atomic<int> iSetupResult;                    // the task's set-up result for the installer
    std::atomic<uint32_t> un32Ended;                  // OSAL_TASK_ENDED once the task touches nothing more
};

TIMER_TASK_STATE_STRUCT gsTimers;

// =============================================================================================
// Locks
// =============================================================================================

// The data lock for one scope. When there is no timer service (the task never ran, or ended) no
// timer can be in a list, and the port's critical section keeps record changes apart instead.
// A lock that exists but cannot be taken is not held: the caller then fails; nothing suspends itself.
class DataLock
{
  public:
    DataLock() { vTake(); }
    ~DataLock() { vRelease(); }
    DataLock(const DataLock&) = delete;
    DataLock& operator=(const DataLock&) = delete;

    bool bHeld() const { return m_eMode != MODE_NONE; }

    void vRelease()
    {
        if (m_eMode == MODE_SEM)
        {
            (void)OSAL_eSemGive(m_hSem);
        }
        else if (m_eMode == MODE_CRITICAL)
        {
            OSAL_vExitCriticalSection();
        }
        m_eMode = MODE_NONE;
    }

    bool bRetake()
    {
        vTake();
        return bHeld();
    }

  private:
    enum MODE
    {
        MODE_NONE,     // not held
        MODE_SEM,      // the data lock is held
        MODE_CRITICAL, // no timer service: the critical section is held
    };

    void vTake()
    {
        m_hSem = gsTimers.hData.load();
        if (m_hSem == nullptr)
        {
            OSAL_vEnterCriticalSection();
            m_eMode = MODE_CRITICAL;
        }
        else if (OSAL_eSemTake(m_hSem, OSAL_OBJ_TIMEOUT_INFINITE) == OSAL_SUCCESS)
        {
            m_eMode = MODE_SEM;
        }
        else
        {
            OS_vPrintError("Timer data lock \"%s\" cannot be taken\n", DATA_NAME);
            m_eMode = MODE_NONE;
        }
    }

    OSAL_OBJECT m_hSem = nullptr; // the data lock taken, when it was
    MODE m_eMode = MODE_NONE;     // what is held
};

// =============================================================================================
// Reference time
// =============================================================================================

void vSetReference()
{
    uint32_t un32S = 0;
    uint16_t un16Ms = 0;
    OSAL_CoreLock oCore;
    if (OS_eTimeMonotonic(&un32S, &un16Ms) == OSAL_SUCCESS)
    {
        gsTimers.un32RefSeconds.store(un32S);
        gsTimers.un16RefMilliseconds.store(un16Ms);
    }
}

// Time elapsed since the reference in unsigned 32-bit milliseconds (the count wraps after 49.7 days,
// which the difference tolerates); false when the clock cannot be read.
bool bElapsed(uint32_t* pun32Elapsed, bool bMoveReference)
{
    uint32_t un32S = 0;
    uint16_t un16Ms = 0;
    OSAL_CoreLock oCore;
    if (OS_eTimeMonotonic(&un32S, &un16Ms) != OSAL_SUCCESS)
    {
        return false;
    }
    const uint32_t un32Now = un32S * MS_PER_SECOND + un16Ms;
    const uint32_t un32Ref =
        gsTimers.un32RefSeconds.load() * MS_PER_SECOND + gsTimers.un16RefMilliseconds.load();
    *pun32Elapsed = un32Now - un32Ref;
    if (bMoveReference)
    {
        gsTimers.un32RefSeconds.store(un32S);
        gsTimers.un16RefMilliseconds.store(un16Ms);
    }
    return true;
}

// =============================================================================================
// The delta list (all under the data lock)
// =============================================================================================

OSAL_TIMER_INFO_STRUCT* psTimerBody(OSAL_TIMER_OBJECT hTimer)
{
    return static_cast<OSAL_TIMER_INFO_STRUCT*>(OSAL_pvObjectBody(hTimer, OSAL_OBJECT_TYPE_TIMER));
}

OSAL_TIMER_INFO_STRUCT* psEntryTimer(OSAL_LL_ENTRY_OBJECT hEntry)
{
    return static_cast<OSAL_TIMER_INFO_STRUCT*>(OSAL_pvLinkedListThis(hEntry));
}

OSAL_LL_ENTRY_OBJECT hHead()
{
    const OSAL_OBJECT hList = gsTimers.hList.load();
    return hList == nullptr ? nullptr : OSAL_hLinkedListFirst(hList, nullptr);
}

OSAL_RETURN_CODE_ENUM eWake()
{
    const OSAL_OBJECT hWake = gsTimers.hWake.load();
    return hWake == nullptr ? OSAL_ERROR : OSAL_eSemGive(hWake);
}

// Charges the time elapsed since the reference to the list, once: the reference moves to now with
// every charge, so a second charge during the same wait never subtracts the same time again. Time
// beyond the head's delta goes on to the timers behind it, so that none of them is put off by a
// late charge.
void vChargeList()
{
    uint32_t un32Elapsed = 0;
    if (!bElapsed(&un32Elapsed, true))
    {
        return;
    }
    for (OSAL_LL_ENTRY_OBJECT hEntry = hHead(); hEntry != nullptr && un32Elapsed != 0;
         hEntry = OSAL_hLinkedListNext(hEntry, nullptr))
    {
        OSAL_TIMER_INFO_STRUCT* psCur = psEntryTimer(hEntry);
        if (psCur == nullptr)
        {
            break;
        }
        const uint32_t un32Charge = psCur->un32Delta < un32Elapsed ? psCur->un32Delta : un32Elapsed;
        psCur->un32Delta -= un32Charge;
        un32Elapsed -= un32Charge;
    }
}

// Takes a timer out of the list, handing its delta to its successor. When it was the head, the
// elapsed time is charged to it first and the task is woken to wait for the new head.
void vUnlink(OSAL_TIMER_INFO_STRUCT* psTimer)
{
    if (psTimer->hEntry == nullptr)
    {
        return;
    }
    auto hEntry = static_cast<OSAL_LL_ENTRY_OBJECT>(psTimer->hEntry);
    if (hEntry == hHead())
    {
        vChargeList();
        (void)eWake();
    }
    OSAL_LL_ENTRY_OBJECT hNext = OSAL_hLinkedListNext(hEntry, nullptr);
    if (hNext != nullptr && hNext != hEntry)
    {
        OSAL_TIMER_INFO_STRUCT* psNext = psEntryTimer(hNext);
        if (psNext != nullptr)
        {
            psNext->un32Delta += psTimer->un32Delta;
        }
    }
    (void)OSAL_eLinkedListRemove(hEntry);
    psTimer->hEntry = nullptr;
}

// Unlinks and makes inactive (stop, delete, a failed re-plan).
void vDeactivate(OSAL_TIMER_INFO_STRUCT* psTimer)
{
    vUnlink(psTimer);
    psTimer->un8Active = 0;
    psTimer->un32Delta = 0;
}

// Puts a timer with its full delay in its delta into the list. Returns OSAL_SUCCESS, the wake-up's
// code when it became the head, or OSAL_ERROR_CANNOT_ADD_OBJECT (the timer is then inactive).
OSAL_RETURN_CODE_ENUM eInsert(OSAL_TIMER_INFO_STRUCT* psTimer)
{
    const OSAL_OBJECT hList = gsTimers.hList.load();
    if (psTimer->hEntry != nullptr)
    {
        vUnlink(psTimer);
    }
    if (hList == nullptr)
    {
        psTimer->un8Active = 0;
        return OSAL_ERROR_CANNOT_ADD_OBJECT;
    }
    OSAL_LL_ENTRY_OBJECT hNew = nullptr;
    OSAL_RETURN_CODE_ENUM eAdd = OSAL_ERROR;
    OSAL_LL_ENTRY_OBJECT hEntry = hHead();
    if (hEntry != nullptr)
    {
        vChargeList();
    }
    while (hEntry != nullptr)
    {
        OSAL_TIMER_INFO_STRUCT* psCur = psEntryTimer(hEntry);
        if (psCur == nullptr)
        {
            break;
        }
        if (psTimer->un32Delta > psCur->un32Delta)
        {
            psTimer->un32Delta -= psCur->un32Delta;
            hEntry = OSAL_hLinkedListNext(hEntry, nullptr);
            continue;
        }
        hNew = hEntry;
        eAdd = OSAL_eLinkedListAddBeforeEntry(hList, &hNew, psTimer);
        if (eAdd == OSAL_SUCCESS)
        {
            psCur->un32Delta -= psTimer->un32Delta;
        }
        break;
    }
    if (hNew == nullptr)
    {
        eAdd = OSAL_eLinkedListAdd(hList, &hNew, psTimer);
    }
    if (eAdd != OSAL_SUCCESS)
    {
        psTimer->hEntry = nullptr;
        psTimer->un8Active = 0;
        psTimer->un32Delta = 0;
        return OSAL_ERROR_CANNOT_ADD_OBJECT;
    }
    psTimer->hEntry = hNew;
    psTimer->un8Active = 1;
    if (hNew == hHead())
    {
        vSetReference();
        return eWake();
    }
    return OSAL_SUCCESS;
}

// Stores a first expiry, split at 0x7FFFFFFF ms when it is longer.
void vSetFirstExpiry(OSAL_TIMER_INFO_STRUCT* psTimer, uint32_t un32FirstMs)
{
    if (un32FirstMs > OSAL_TIMER_MAX_STEP_MS)
    {
        psTimer->un32LongFirst = 1;
        psTimer->un32Remainder = un32FirstMs - OSAL_TIMER_MAX_STEP_MS;
        psTimer->un32Delta = OSAL_TIMER_MAX_STEP_MS;
    }
    else
    {
        psTimer->un32LongFirst = 0;
        psTimer->un32Remainder = un32FirstMs;
        psTimer->un32Delta = un32FirstMs;
    }
}

bool bLongPeriod(const OSAL_TIMER_INFO_STRUCT* psTimer)
{
    return psTimer->un32Period > OSAL_TIMER_MAX_STEP_MS; // negative when read as signed
}

// =============================================================================================
// Absolute delays
// =============================================================================================

enum DELAY_RESULT
{
    DELAY_OK,          // the delay was computed
    DELAY_OUT_OF_TIME, // the moment is in the past or more than 4294967 s ahead
    DELAY_BAD_FIELDS,  // a calendar field is out of its range
};

DELAY_RESULT eAbsoluteDelay(const OSAL_TIMER_INFO_STRUCT* psTimer, uint32_t un32LocalNow,
                            uint32_t* pun32DelayMs)
{
    if (psTimer->un8Seconds > SECONDS_MAX || psTimer->un8Minutes > MINUTES_MAX ||
        psTimer->un8Hours > HOURS_MAX || psTimer->un16Year < OSAL_TIMER_ABSOLUTE_YEAR_MIN ||
        psTimer->un16Year > OSAL_TIMER_ABSOLUTE_YEAR_MAX || psTimer->un8Day < DAY_MIN ||
        psTimer->un8Day > DAY_MAX || psTimer->un8Month < MONTH_MIN || psTimer->un8Month > MONTH_MAX)
    {
        return DELAY_BAD_FIELDS;
    }
    OSAL_TM_STRUCT sTm = {};
    sTm.n32Sec = psTimer->un8Seconds;
    sTm.n32Min = psTimer->un8Minutes;
    sTm.n32Hour = psTimer->un8Hours;
    sTm.n32Mday = psTimer->un8Day;
    sTm.n32Mon = psTimer->un8Month - MONTH_MIN;
    sTm.n32Year = psTimer->un16Year - TM_YEAR_BASE;
    const uint32_t un32Target = OSAL_un32Mktime(&sTm);
    if (un32Target == OSAL_TIME_MKTIME_ERROR)
    {
        return DELAY_BAD_FIELDS;
    }
    if (un32Target < un32LocalNow || un32Target - un32LocalNow > OSAL_TIMER_ABSOLUTE_MAX_AHEAD_S)
    {
        return DELAY_OUT_OF_TIME;
    }
    *pun32DelayMs = (un32Target - un32LocalNow) * MS_PER_SECOND;
    return DELAY_OK;
}

// Replaces the calendar fields with a local time.
void vStoreCalendar(OSAL_TIMER_INFO_STRUCT* psTimer, uint32_t un32Local)
{
    OSAL_TM_STRUCT sTm = {};
    (void)OSAL_psGmtime(&un32Local, &sTm);
    psTimer->un8Seconds = static_cast<uint8_t>(sTm.n32Sec);
    psTimer->un8Minutes = static_cast<uint8_t>(sTm.n32Min);
    psTimer->un8Hours = static_cast<uint8_t>(sTm.n32Hour);
    psTimer->un16Year = static_cast<uint16_t>(sTm.n32Year + TM_YEAR_BASE);
    psTimer->un8Day = static_cast<uint8_t>(sTm.n32Mday);
    psTimer->un8Month = static_cast<uint8_t>(sTm.n32Mon + MONTH_MIN);
}

// Re-plans every active absolute timer after a change of the time of day, the GMT offset or the
// daylight saving; runs on the task that made the change.
void vTimeChanged(uint32_t /*un32Events*/, void* /*pvArg*/, uint32_t /*un32Changes*/)
{
    uint32_t un32Now = 0;
    if (OSAL_eTimeGetLocal(&un32Now) != OSAL_SUCCESS)
    {
        return;
    }
    DataLock oLock;
    if (!oLock.bHeld())
    {
        return;
    }
    // Each pass takes the first absolute timer not yet re-planned; its new place may lie anywhere in
    // the list, so the mark keeps it from being visited twice.
    for (;;)
    {
        OSAL_TIMER_INFO_STRUCT* psTimer = nullptr;
        for (OSAL_LL_ENTRY_OBJECT hEntry = hHead(); hEntry != nullptr;
             hEntry = OSAL_hLinkedListNext(hEntry, nullptr))
        {
            OSAL_TIMER_INFO_STRUCT* psCur = psEntryTimer(hEntry);
            if (psCur != nullptr && psCur->un8Absolute == ABSOLUTE_FLAG)
            {
                psTimer = psCur;
                break;
            }
        }
        if (psTimer == nullptr)
        {
            break;
        }
        vUnlink(psTimer);
        uint32_t un32DelayMs = 0;
        DELAY_RESULT eDelay = eAbsoluteDelay(psTimer, un32Now, &un32DelayMs);
        if (eDelay == DELAY_OUT_OF_TIME)
        {
            // Its moment has passed (or lies out of reach): it expires at once.
            vStoreCalendar(psTimer, un32Now);
            eDelay = eAbsoluteDelay(psTimer, un32Now, &un32DelayMs);
        }
        if (eDelay != DELAY_OK)
        {
            vDeactivate(psTimer);
            continue;
        }
        vSetFirstExpiry(psTimer, un32DelayMs);
        psTimer->un8Absolute = ABSOLUTE_REPLANNED;
        (void)eInsert(psTimer);
        if (psTimer->un8Active == 0)
        {
            psTimer->un8Absolute = ABSOLUTE_FLAG;
        }
    }
    for (OSAL_LL_ENTRY_OBJECT hEntry = hHead(); hEntry != nullptr;
         hEntry = OSAL_hLinkedListNext(hEntry, nullptr))
    {
        OSAL_TIMER_INFO_STRUCT* psCur = psEntryTimer(hEntry);
        if (psCur != nullptr && psCur->un8Absolute == ABSOLUTE_REPLANNED)
        {
            psCur->un8Absolute = ABSOLUTE_FLAG;
        }
    }
}

// =============================================================================================
// Timer task
// =============================================================================================

void vReportTimerExpired(OSAL_TIMER_OBJECT /*hTimer*/, void* /*pvArg*/)
{
    (void)OSAL_eTaskReport(REPORT_VALUE);
}

void vNoHandler(void* /*pvArg*/) {}

// The monitor's shutdown request: deleting the wake semaphore ends the task's wait and its loop.
void vShutdownHandler(void* /*pvArg*/)
{
    const OSAL_OBJECT hWake = gsTimers.hWake.exchange(nullptr);
    if (hWake != nullptr)
    {
        (void)OSAL_eSemDelete(hWake);
    }
}

// Handles the expired head by its kind. Returns whether its callback is due.
bool bExpire(OSAL_TIMER_INFO_STRUCT* psTimer)
{
    psTimer->un32Delta = 0;
    if (psTimer->un32LongFirst != 0)
    {
        vUnlink(psTimer);
        psTimer->un32LongFirst = 0;
        psTimer->un32Delta = psTimer->un32Remainder;
        (void)eInsert(psTimer);
        return false;
    }
    if (psTimer->un32Period == 0)
    {
        vDeactivate(psTimer);
        return true;
    }
    vUnlink(psTimer);
    if (!bLongPeriod(psTimer))
    {
        psTimer->un32Delta = psTimer->un32Period;
        return eInsert(psTimer) != OSAL_ERROR_CANNOT_ADD_OBJECT;
    }
    if (psTimer->un32LongPhase == LONG_PERIOD_FIRST_PART)
    {
        psTimer->un32Delta = psTimer->un32Period - OSAL_TIMER_MAX_STEP_MS;
        psTimer->un32LongPhase = LONG_PERIOD_REST;
        (void)eInsert(psTimer);
        return false;
    }
    psTimer->un32Delta = OSAL_TIMER_MAX_STEP_MS;
    psTimer->un32LongPhase = LONG_PERIOD_FIRST_PART;
    return eInsert(psTimer) != OSAL_ERROR_CANNOT_ADD_OBJECT;
}

// Empties the list: every timer in it becomes inactive.
void vEmptyList(OSAL_OBJECT hList)
{
    OSAL_LL_ENTRY_OBJECT hEntry = OSAL_hLinkedListFirst(hList, nullptr);
    while (hEntry != nullptr)
    {
        OSAL_LL_ENTRY_OBJECT hNext = OSAL_hLinkedListNext(hEntry, nullptr);
        OSAL_TIMER_INFO_STRUCT* psTimer = psEntryTimer(hEntry);
        if (psTimer != nullptr)
        {
            psTimer->hEntry = nullptr;
            psTimer->un8Active = 0;
            psTimer->un32Delta = 0;
        }
        (void)OSAL_eLinkedListRemove(hEntry);
        hEntry = hNext;
    }
}

void vCleanUp()
{
    (void)OSAL_eTaskUnregister();
    const OSAL_TIME_NOTIFICATION_OBJECT hTime = gsTimers.hTime.exchange(nullptr);
    if (hTime != nullptr)
    {
        (void)OSAL_eTimeSetUnRegisterNotification(hTime);
    }
    {
        // The list is emptied while no other task can touch it; afterwards no lock is left to take.
        DataLock oLock;
        const OSAL_OBJECT hList = gsTimers.hList.exchange(nullptr);
        if (hList != nullptr)
        {
            vEmptyList(hList);
            (void)OSAL_eLinkedListDelete(hList);
        }
        const OSAL_OBJECT hReport = gsTimers.hReportTimer.exchange(nullptr);
        if (hReport != nullptr)
        {
            (void)OSAL_eObjectDelete(hReport);
        }
    }
    const OSAL_OBJECT hData = gsTimers.hData.exchange(nullptr);
    if (hData != nullptr)
    {
        (void)OSAL_eSemDelete(hData);
    }
    const OSAL_OBJECT hWake = gsTimers.hWake.exchange(nullptr);
    if (hWake != nullptr)
    {
        (void)OSAL_eSemDelete(hWake);
    }
    gsTimers.hTask.store(nullptr);
}

// Step 1 of the task: everything it needs, then the install handshake.
OSAL_RETURN_CODE_ENUM eSetUp()
{
    OSAL_OBJECT hList = nullptr;
    OSAL_RETURN_CODE_ENUM eResult = OSAL_eLinkedListCreate(&hList, LIST_NAME, nullptr, LIST_OPTIONS);
    gsTimers.hList.store(hList);
    OSAL_OBJECT hWake = nullptr;
    if (eResult == OSAL_SUCCESS)
    {
        eResult = OSAL_eSemCreate(&hWake, WAKE_NAME, WAKE_INITIAL, WAKE_MAXIMUM, SEM_OPTIONS);
        gsTimers.hWake.store(hWake);
    }
    OSAL_OBJECT hData = nullptr;
    if (eResult == OSAL_SUCCESS)
    {
        eResult = OSAL_eSemCreate(&hData, DATA_NAME, DATA_INITIAL, DATA_MAXIMUM, SEM_OPTIONS);
        gsTimers.hData.store(hData);
    }
    if (eResult == OSAL_SUCCESS)
    {
        OSAL_TIME_NOTIFICATION_OBJECT hTime = nullptr;
        eResult = OSAL_eTimeSetRegisterNotification(&hTime, TIME_CHANGE_MASK, vTimeChanged, nullptr);
        gsTimers.hTime.store(hTime);
    }
    if (eResult == OSAL_SUCCESS)
    {
        OSAL_OBJECT hReport = nullptr;
        eResult = OSAL_eTimerCreate(&hReport, REPORT_TIMER_NAME, vReportTimerExpired, nullptr);
        gsTimers.hReportTimer.store(hReport);
    }
    if (eResult == OSAL_SUCCESS)
    {
        eResult = OSAL_eTaskRegister(OSAL_TIMER_TASK_REPORT_INTERVAL_S, vNoHandler, vNoHandler,
                                     vShutdownHandler, nullptr);
    }
    if (eResult == OSAL_SUCCESS)
    {
        eResult = OSAL_eTimerStartRelative(gsTimers.hReportTimer.load(), REPORT_FIRST_MS,
                                           OSAL_TIMER_REPORT_PERIOD_MS);
    }
    return eResult;
}

// Calls a due callback without the data lock, so that it may start, stop or delete timers, its own
// included. Returns false when the lock cannot be taken again.
bool bRunCallback(DataLock& rLock, const OSAL_TIMER_INFO_STRUCT* psTimer)
{
    const OSAL_TIMER_HANDLER vCallback = psTimer->vCallback;
    const OSAL_TIMER_OBJECT hTimer = psTimer->hTimer;
    void* pvArg = psTimer->pvArg;
    if (vCallback == nullptr)
    {
        return true;
    }
    rLock.vRelease();
    vCallback(hTimer, pvArg);
    return rLock.bRetake();
}

void vServe()
{
    int32_t n32Timeout = OSAL_OBJ_TIMEOUT_INFINITE;
    for (;;)
    {
        const OSAL_OBJECT hWake = gsTimers.hWake.load();
        if (hWake == nullptr)
        {
            return;
        }
        const OSAL_RETURN_CODE_ENUM eWait = OSAL_eSemTake(hWake, n32Timeout);
        if (eWait != OSAL_SUCCESS && eWait != OSAL_SEM_NOT_AVAILABLE && eWait != OSAL_TIMEOUT)
        {
            (void)OSAL_eTaskDelay(FAILED_WAIT_DELAY_MS);
            return;
        }
        bool bExpired = eWait == OSAL_TIMEOUT;
        DataLock oLock;
        if (!oLock.bHeld())
        {
            return;
        }
        OSAL_LL_ENTRY_OBJECT hEntry = hHead();
        OSAL_TIMER_INFO_STRUCT* psHead = hEntry == nullptr ? nullptr : psEntryTimer(hEntry);
        if (psHead == nullptr)
        {
            n32Timeout = OSAL_OBJ_TIMEOUT_INFINITE;
            continue;
        }
        // What has elapsed since the reference is charged first, so that the next wait counts from
        // now and an expired head hands no time on twice.
        vChargeList();
        if (psHead->un32Delta == 0)
        {
            bExpired = true;
        }
        if (!bExpired)
        {
            n32Timeout = static_cast<int32_t>(
                psHead->un32Delta > OSAL_TIMER_MAX_STEP_MS ? OSAL_TIMER_MAX_STEP_MS : psHead->un32Delta);
            continue;
        }
        if (bExpire(psHead) && !bRunCallback(oLock, psHead))
        {
            return;
        }
        n32Timeout = OSAL_OBJ_TIMEOUT_NONE;
    }
}

int32_t n32TimerTask(void* /*pvArg*/)
{
    gsTimers.hTask.store(OSAL_hTaskGetHandle());
    const OSAL_RETURN_CODE_ENUM eSetup = eSetUp();
    gsTimers.iSetupResult.store(eSetup);
    const OSAL_OBJECT hInstall = gsTimers.hInstall.load();
    if (hInstall != nullptr)
    {
        (void)OSAL_eSemGive(hInstall);
    }
    if (eSetup == OSAL_SUCCESS)
    {
        vServe();
    }
    vCleanUp();
    return 0;
}

} // namespace

// =============================================================================================
// Timers
// =============================================================================================

OSAL_RETURN_CODE_ENUM OSAL_eTimerCreate(OSAL_TIMER_OBJECT* phTimer, const char* pacName,
                                        OSAL_TIMER_HANDLER vCallback, void* pvArg)
{
    if (phTimer == nullptr)
    {
        return OSAL_ERROR_INVALID_POINTER;
    }
    *phTimer = nullptr;
    OSAL_OBJECT hObject = nullptr;
    OSAL_OBJECT_HEADER_STRUCT* psObject = nullptr;
    void* pvBody = nullptr;
    const OSAL_RETURN_CODE_ENUM eResult =
        OSAL_eObjectCreate(OSAL_OBJECT_TYPE_TIMER, 0, pacName, &hObject, &psObject, &pvBody);
    if (eResult != OSAL_SUCCESS)
    {
        return eResult;
    }
    auto* psTimer = static_cast<OSAL_TIMER_INFO_STRUCT*>(pvBody);
    *psTimer = {};
    psTimer->vCallback = vCallback;
    psTimer->pvArg = pvArg;
    psTimer->hTimer = hObject;
    *phTimer = hObject;
    return OSAL_SUCCESS;
}

OSAL_RETURN_CODE_ENUM OSAL_eTimerDelete(OSAL_TIMER_OBJECT hTimer)
{
    if (psTimerBody(hTimer) == nullptr)
    {
        return OSAL_ERROR_INVALID_HANDLE;
    }
    DataLock oLock;
    if (!oLock.bHeld())
    {
        return OSAL_ERROR;
    }
    OSAL_TIMER_INFO_STRUCT* psTimer = psTimerBody(hTimer); // again: it may have gone meanwhile
    if (psTimer == nullptr)
    {
        return OSAL_ERROR_INVALID_HANDLE;
    }
    vDeactivate(psTimer);
    return OSAL_eObjectDelete(hTimer);
}

namespace
{

// Replaces one field of an inactive timer under the data lock.
template <typename Change> OSAL_RETURN_CODE_ENUM eChangeInactive(OSAL_TIMER_OBJECT hTimer, Change fChange)
{
    if (psTimerBody(hTimer) == nullptr)
    {
        return OSAL_ERROR_INVALID_HANDLE;
    }
    DataLock oLock;
    if (!oLock.bHeld())
    {
        return OSAL_ERROR;
    }
    OSAL_TIMER_INFO_STRUCT* psTimer = psTimerBody(hTimer);
    if (psTimer == nullptr)
    {
        return OSAL_ERROR_INVALID_HANDLE;
    }
    if (psTimer->un8Active != 0)
    {
        return OSAL_ERROR_TIMER_ACTIVE;
    }
    fChange(psTimer);
    return OSAL_SUCCESS;
}

} // namespace

OSAL_RETURN_CODE_ENUM OSAL_eTimerSetHandler(OSAL_TIMER_OBJECT hTimer, OSAL_TIMER_HANDLER vCallback)
{
    return eChangeInactive(hTimer, [=](OSAL_TIMER_INFO_STRUCT* psTimer) { psTimer->vCallback = vCallback; });
}

OSAL_RETURN_CODE_ENUM OSAL_eTimerSetHandlerArg(OSAL_TIMER_OBJECT hTimer, void* pvArg)
{
    return eChangeInactive(hTimer, [=](OSAL_TIMER_INFO_STRUCT* psTimer) { psTimer->pvArg = pvArg; });
}

OSAL_RETURN_CODE_ENUM OSAL_eTimerStartRelative(OSAL_TIMER_OBJECT hTimer, uint32_t un32FirstMs,
                                               uint32_t un32PeriodMs)
{
    if (psTimerBody(hTimer) == nullptr)
    {
        return OSAL_ERROR_INVALID_HANDLE;
    }
    DataLock oLock;
    if (!oLock.bHeld() || gsTimers.hList.load() == nullptr)
    {
        return OSAL_ERROR;
    }
    OSAL_TIMER_INFO_STRUCT* psTimer = psTimerBody(hTimer);
    if (psTimer == nullptr)
    {
        return OSAL_ERROR_INVALID_HANDLE;
    }
    vUnlink(psTimer);
    vSetFirstExpiry(psTimer, un32FirstMs);
    psTimer->un32LongPhase = LONG_PERIOD_FIRST_PHASE;
    psTimer->un8Absolute = 0;
    psTimer->un32Period = un32PeriodMs;
    psTimer->un8Active = 1;
    return eInsert(psTimer);
}

OSAL_RETURN_CODE_ENUM OSAL_eTimerStartAbsolute(OSAL_TIMER_OBJECT hTimer, uint8_t un8Seconds,
                                               uint8_t un8Minutes, uint8_t un8Hours, uint16_t un16Year,
                                               uint8_t un8Day, uint8_t un8Month)
{
    uint32_t un32Now = 0;
    const OSAL_RETURN_CODE_ENUM eLocal = OSAL_eTimeGetLocal(&un32Now);
    if (eLocal != OSAL_SUCCESS)
    {
        return eLocal;
    }
    if (psTimerBody(hTimer) == nullptr)
    {
        return OSAL_ERROR_INVALID_HANDLE;
    }
    DataLock oLock;
    if (!oLock.bHeld() || gsTimers.hList.load() == nullptr)
    {
        return OSAL_ERROR;
    }
    OSAL_TIMER_INFO_STRUCT* psTimer = psTimerBody(hTimer);
    if (psTimer == nullptr)
    {
        return OSAL_ERROR_INVALID_HANDLE;
    }
    vUnlink(psTimer);
    psTimer->un8Seconds = un8Seconds;
    psTimer->un8Minutes = un8Minutes;
    psTimer->un8Hours = un8Hours;
    psTimer->un16Year = un16Year;
    psTimer->un8Day = un8Day;
    psTimer->un8Month = un8Month;
    psTimer->un8Absolute = ABSOLUTE_FLAG;
    uint32_t un32DelayMs = 0;
    if (eAbsoluteDelay(psTimer, un32Now, &un32DelayMs) != DELAY_OK)
    {
        psTimer->un8Active = 0;
        psTimer->un32Delta = 0;
        return OSAL_ERROR_INVALID_INPUT;
    }
    vSetFirstExpiry(psTimer, un32DelayMs);
    psTimer->un32LongPhase = LONG_PERIOD_FIRST_PHASE;
    psTimer->un32Period = 0;
    psTimer->un8Active = 1;
    return eInsert(psTimer);
}

OSAL_RETURN_CODE_ENUM OSAL_eTimerStop(OSAL_TIMER_OBJECT hTimer)
{
    if (psTimerBody(hTimer) == nullptr)
    {
        return OSAL_ERROR_INVALID_HANDLE;
    }
    DataLock oLock;
    if (!oLock.bHeld())
    {
        return OSAL_ERROR;
    }
    OSAL_TIMER_INFO_STRUCT* psTimer = psTimerBody(hTimer);
    if (psTimer == nullptr)
    {
        return OSAL_ERROR_INVALID_HANDLE;
    }
    if (psTimer->hEntry == nullptr)
    {
        return OSAL_TIMER_NOT_ACTIVE;
    }
    vDeactivate(psTimer);
    return OSAL_SUCCESS;
}

OSAL_RETURN_CODE_ENUM OSAL_eTimerRemainingTime(OSAL_TIMER_OBJECT hTimer, uint32_t* pun32Ms)
{
    if (pun32Ms != nullptr)
    {
        *pun32Ms = 0;
    }
    if (psTimerBody(hTimer) == nullptr)
    {
        return OSAL_ERROR_INVALID_HANDLE;
    }
    DataLock oLock;
    if (!oLock.bHeld())
    {
        return OSAL_ERROR;
    }
    const OSAL_TIMER_INFO_STRUCT* psTimer = psTimerBody(hTimer);
    if (psTimer == nullptr)
    {
        return OSAL_ERROR_INVALID_HANDLE;
    }
    if (psTimer->un8Active == 0 || psTimer->hEntry == nullptr)
    {
        return OSAL_TIMER_NOT_ACTIVE;
    }
    if (pun32Ms == nullptr)
    {
        return OSAL_SUCCESS;
    }
    int64_t n64Remaining = 0;
    for (OSAL_LL_ENTRY_OBJECT hEntry = hHead(); hEntry != nullptr;
         hEntry = OSAL_hLinkedListNext(hEntry, nullptr))
    {
        const OSAL_TIMER_INFO_STRUCT* psCur = psEntryTimer(hEntry);
        if (psCur == nullptr)
        {
            break;
        }
        n64Remaining += psCur->un32Delta;
        if (psCur == psTimer)
        {
            break;
        }
    }
    if (psTimer->un32LongFirst != 0)
    {
        n64Remaining += psTimer->un32Remainder;
    }
    if (bLongPeriod(psTimer) && psTimer->un32LongPhase == LONG_PERIOD_FIRST_PART)
    {
        n64Remaining += psTimer->un32Period - OSAL_TIMER_MAX_STEP_MS;
    }
    uint32_t un32Elapsed = 0;
    if (bElapsed(&un32Elapsed, false))
    {
        n64Remaining -= un32Elapsed;
    }
    if (n64Remaining > static_cast<int64_t>(UINT32_MAX))
    {
        n64Remaining = UINT32_MAX;
    }
    *pun32Ms = n64Remaining > 0 ? static_cast<uint32_t>(n64Remaining) : 0;
    return OSAL_SUCCESS;
}

OSAL_TIMER_OBJECT OSAL_hTimerGetHandleByName(const char* /*pacName*/)
{
    return nullptr;
}

OSAL_RETURN_CODE_ENUM OSAL_eTimerGetInfo(OSAL_TIMER_OBJECT hTimer, OSAL_TIMER_INFO_STRUCT* psInfo)
{
    if (psInfo == nullptr)
    {
        return OSAL_ERROR_INVALID_POINTER;
    }
    if (psTimerBody(hTimer) == nullptr)
    {
        return OSAL_ERROR_INVALID_HANDLE;
    }
    DataLock oLock;
    if (!oLock.bHeld())
    {
        return OSAL_ERROR;
    }
    const OSAL_TIMER_INFO_STRUCT* psTimer = psTimerBody(hTimer);
    if (psTimer == nullptr)
    {
        return OSAL_ERROR_INVALID_HANDLE;
    }
    *psInfo = *psTimer;
    return OSAL_SUCCESS;
}

OSAL_RETURN_CODE_ENUM OSAL_eTimerList(void)
{
    return OSAL_ERROR_UNSUPPORTED_API;
}

// =============================================================================================
// Timer task install and uninstall
// =============================================================================================

OSAL_RETURN_CODE_ENUM OSAL_eTimerTaskInstall(OSAL_TASK_PRIORITY_ENUM ePriority)
{
    if (gsTimers.bInstalled.exchange(true) || gsTimers.hTask.load() != nullptr)
    {
        return OSAL_ERROR;
    }
    gsTimers.hInstall.store(nullptr);
    gsTimers.hTask.store(nullptr);
    gsTimers.hData.store(nullptr);
    gsTimers.iSetupResult.store(OSAL_ERROR);

    OSAL_OBJECT hInstall = nullptr;
    OSAL_RETURN_CODE_ENUM eResult =
        OSAL_eSemCreate(&hInstall, INSTALL_NAME, INSTALL_INITIAL, INSTALL_MAXIMUM, SEM_OPTIONS);
    if (eResult != OSAL_SUCCESS)
    {
        return eResult;
    }
    gsTimers.hInstall.store(hInstall);
    OSAL_OBJECT hTask = nullptr;
    eResult = OSAL_eTaskCreateWatched(&hTask, TASK_NAME, n32TimerTask, nullptr, OSAL_TIMER_TASK_STACK_BYTES,
                                      ePriority, TASK_OPTIONS, &gsTimers.un32Ended);
    if (eResult == OSAL_SUCCESS)
    {
        eResult = OSAL_eSemTake(hInstall, OSAL_OBJ_TIMEOUT_INFINITE);
        if (eResult == OSAL_SUCCESS)
        {
            eResult = static_cast<OSAL_RETURN_CODE_ENUM>(gsTimers.iSetupResult.load());
        }
        if (eResult == OSAL_SUCCESS)
        {
            OSAL_OBJECT hNone = nullptr;
            (void)gsTimers.hTask.compare_exchange_strong(hNone, hTask);
        }
    }
    else
    {
        gsTimers.un32Ended.store(OSAL_TASK_ENDED);
    }
    gsTimers.hInstall.store(nullptr);
    (void)OSAL_eSemDelete(hInstall);
    return eResult;
}

void OSAL_vTimerTaskUninstall(void)
{
    const OSAL_OBJECT hTask = gsTimers.hTask.load();
    if (hTask != nullptr && OSAL_eTaskDelete(hTask) == OSAL_SUCCESS)
    {
        OSAL_OBJECT hExpected = hTask;
        (void)gsTimers.hTask.compare_exchange_strong(hExpected, nullptr);
    }
    // What the task uses (time notifications, semaphores) is freed by the teardown's later steps, so
    // the task must have finished its clean-up first. It is not waited for from its own callbacks.
    if (OSAL_hTaskGetHandle() == hTask && hTask != nullptr)
    {
        return;
    }
    if (gsTimers.bInstalled.load())
    {
        (void)OSAL_bTaskWaitEnded(&gsTimers.un32Ended, END_WAIT_LIMIT_MS);
    }
}
