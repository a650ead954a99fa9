// Time and date: wall-clock offsets over the monotonic clock, change notifications and the calendar.
#include "osal/osal_time.h"

#include "osal/os/posix/port/os_time_.h"
#include "osal/osal_ll.h"
#include "osal/osal_sem.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// =============================================================================================
// Calendar tables
// =============================================================================================

namespace
{

constexpr int64_t SECONDS_PER_MINUTE = 60;
constexpr int64_t MINUTES_PER_HOUR = 60;
constexpr int64_t HOURS_PER_DAY = 24;
constexpr int64_t SECONDS_PER_HOUR = SECONDS_PER_MINUTE * MINUTES_PER_HOUR;
constexpr int64_t SECONDS_PER_DAY = SECONDS_PER_HOUR * HOURS_PER_DAY;
constexpr int64_t MONTHS_PER_YEAR = 12;
constexpr int64_t DAYS_PER_WEEK = 7;
constexpr int64_t EPOCH_YEAR = 1970;           // second 0 is 1970-01-01 00:00:00
// Added to a day count before taking it modulo 7, so day 0 gives 4, the index of "Thu" in
// WEEKDAY_NAMES, where Sunday is 0.
constexpr int64_t EPOCH_WEEKDAY = 4;           // ... which was a Thursday
constexpr int64_t TM_YEAR_BASE = 1900;         // the record counts years from here
// 400 x 365 days plus 97 leap days. OSAL_un32Mktime relies on the length being the same from
// whichever month the cycle starts.
constexpr int64_t DAYS_PER_400_YEARS = 146097; // one full Gregorian cycle
constexpr int64_t YEARS_PER_CYCLE = 400;

// Month lengths of a common year; February gains a day in leap years.
constexpr std::array<int64_t, MONTHS_PER_YEAR> MONTH_DAYS = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
// Months are counted from 0 here, as in the record and in MONTH_DAYS.
constexpr int64_t FEBRUARY = 1;

constexpr std::array<const char*, DAYS_PER_WEEK> WEEKDAY_NAMES = {"Sun", "Mon", "Tue", "Wed",
                                                                  "Thu", "Fri", "Sat"};
constexpr std::array<const char*, MONTHS_PER_YEAR> MONTH_NAMES = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr const char* UNKNOWN_NAME = "???"; // stands in for a weekday or month out of range
// The widest text is 66 characters: two names of 3, four numbers of up to 11 with their signs, a
// year of up to 11 and five separators, so snprintf never cuts it here.
constexpr size_t ASCTIME_WORK_BYTES = 96;   // the asctime text with every number at its widest

// Separators of the date text.
constexpr const char* DATE_TEXT_DELIMITERS = " /:\n";
constexpr int DECIMAL = 10;

// Gregorian rule: 2024 and 2000 are leap years, 1900 and 2100 are not.
constexpr bool bIsLeap(int64_t n64Year)
{
    return (n64Year % 4 == 0) && ((n64Year % 100 != 0) || (n64Year % 400 == 0));
}

constexpr int64_t n64DaysInYear(int64_t n64Year)
{
    return bIsLeap(n64Year) ? 366 : 365;
}

// The month indexes the table unchecked, so it must be 0 to 11. OSAL_un32Mktime carries months
// into the year before calling this, and vBreakDown stops before running past December.
constexpr int64_t n64DaysInMonth(int64_t n64Month, int64_t n64Year)
{
    return MONTH_DAYS[static_cast<size_t>(n64Month)] + ((n64Month == FEBRUARY && bIsLeap(n64Year)) ? 1 : 0);
}

// Floor division and its non-negative remainder.
constexpr int64_t n64FloorDiv(int64_t n64A, int64_t n64B)
{
    // C++ division rounds towards zero and the remainder takes the dividend's sign, so a negative
    // remainder means the quotient came out one too high: -1 / 60 gives 0 remainder -1 and is
    // corrected to -1. The divisor must be positive.
    int64_t n64Q = n64A / n64B;
    if ((n64A % n64B) < 0)
    {
        --n64Q;
    }
    return n64Q;
}

// The result lies in 0 to n64B - 1 for a positive divisor: -1 modulo 60 is -1 - (-1 x 60) = 59.
constexpr int64_t n64FloorMod(int64_t n64A, int64_t n64B)
{
    return n64A - n64FloorDiv(n64A, n64B) * n64B;
}

// Days from 1970-01-01 to the first of January of a year (negative before 1970).
constexpr int64_t n64DaysBeforeYear(int64_t n64Year)
{
    // Leap days are counted over the finished years only, as the difference of two totals since
    // year 1. For 2000: up to 1999 there are 499 - 19 + 4 = 484, up to 1969 there are 492 - 19 + 4
    // = 477, so 7 leap days and 30 x 365 + 7 = 10957 days.
    const int64_t n64Y = n64Year - 1;
    const int64_t n64E = EPOCH_YEAR - 1;
    const int64_t n64Leaps = (n64FloorDiv(n64Y, 4) - n64FloorDiv(n64Y, 100) + n64FloorDiv(n64Y, 400)) -
                             (n64FloorDiv(n64E, 4) - n64FloorDiv(n64E, 100) + n64FloorDiv(n64E, 400));
    return (n64Year - EPOCH_YEAR) * 365 + n64Leaps;
}

static_assert(n64DaysBeforeYear(1970) == 0);
static_assert(n64DaysBeforeYear(2000) == 10957);
static_assert(n64DaysBeforeYear(2370) - n64DaysBeforeYear(1970) == DAYS_PER_400_YEARS);

// Breaks a non-negative second count into the record, counting years up from 1970 as written out:
// no host library takes part, so neither TZ nor locale can change the result.
void vBreakDown(uint64_t un64Seconds, OSAL_TM_STRUCT* psTm)
{
    // Days and the rest of the day are split first and then handled apart. Second 86461 gives day
    // 1 and remainder 61, which is Friday 1970-01-02 00:01:01.
    const uint64_t un64Days = un64Seconds / static_cast<uint64_t>(SECONDS_PER_DAY);
    int64_t n64Rem = static_cast<int64_t>(un64Seconds % static_cast<uint64_t>(SECONDS_PER_DAY));

    psTm->n32Wday = static_cast<int32_t>((un64Days + EPOCH_WEEKDAY) % DAYS_PER_WEEK);
    psTm->n32Hour = static_cast<int32_t>(n64Rem / SECONDS_PER_HOUR);
    n64Rem %= SECONDS_PER_HOUR;
    psTm->n32Min = static_cast<int32_t>(n64Rem / SECONDS_PER_MINUTE);
    psTm->n32Sec = static_cast<int32_t>(n64Rem % SECONDS_PER_MINUTE);

    int64_t n64Year = EPOCH_YEAR;
    int64_t n64DayCount = static_cast<int64_t>(un64Days);
    // Takes off whole years until the rest is shorter than the current year; that rest is the
    // zero-based day of the year. Day 10957 ends at 2000 with 0 left. A 32-bit second count needs
    // at most 136 steps.
    while (n64DayCount >= n64DaysInYear(n64Year))
    {
        n64DayCount -= n64DaysInYear(n64Year);
        ++n64Year;
    }
    psTm->n32Year = static_cast<int32_t>(n64Year - TM_YEAR_BASE);
    psTm->n32Yday = static_cast<int32_t>(n64DayCount);

    int64_t n64Month = 0;
    // The day of the year is below the year's length, so this ends by December at the latest. Day
    // 59 becomes 1 March in 2023 (59 - 31 - 28 = 0) but 29 February in 2024, where 28 days are
    // left after January.
    while (n64DayCount >= n64DaysInMonth(n64Month, n64Year))
    {
        n64DayCount -= n64DaysInMonth(n64Month, n64Year);
        ++n64Month;
    }
    psTm->n32Mon = static_cast<int32_t>(n64Month);
    psTm->n32Mday = static_cast<int32_t>(n64DayCount + 1);
    // OSAL_un32Mktime subtracts a positive value of this field as seconds, so 0 lets a broken-down
    // record convert back to the same count.
    psTm->n32Isdst = 0;
}

// Carries a field into the next larger one; a negative remainder borrows one unit.
void vCarry(int64_t& rn64Low, int64_t& rn64High, int64_t n64Base)
{
    // The larger field must be updated first, because the next line overwrites the value the carry
    // is taken from. With base 60, a low field of -1 takes one from the high field and becomes 59.
    rn64High += n64FloorDiv(rn64Low, n64Base);
    rn64Low = n64FloorMod(rn64Low, n64Base);
}

bool bFitsInt32(int64_t n64Value)
{
    return n64Value >= INT32_MIN && n64Value <= INT32_MAX;
}

} // namespace

// =============================================================================================
// Calendar operations
// =============================================================================================

OSAL_TM_STRUCT* OSAL_psGmtime(const uint32_t* pun32Seconds, OSAL_TM_STRUCT* psTm)
{
    if (pun32Seconds == nullptr || psTm == nullptr)
    {
        return nullptr;
    }
    vBreakDown(*pun32Seconds, psTm);
    return psTm;
}

// Normalises the record in place and returns its second count. Fields may be out of range or
// negative: they are carried upwards in 64-bit arithmetic, the day is then walked into its month,
// and weekday and day of the year are derived from the result, not read from the record.
uint32_t OSAL_un32Mktime(OSAL_TM_STRUCT* psTm)
{
    if (psTm == nullptr)
    {
        return OSAL_TIME_MKTIME_ERROR;
    }
    int64_t n64Sec = psTm->n32Sec;
    int64_t n64Min = psTm->n32Min;
    int64_t n64Hour = psTm->n32Hour;
    int64_t n64Mday = psTm->n32Mday;
    int64_t n64Mon = psTm->n32Mon;
    int64_t n64Year = psTm->n32Year + TM_YEAR_BASE;

    // The order matters: each carry feeds the next field, so seconds must be settled before
    // minutes and so on. Months go into the year before the days are handled, since a month's
    // length depends on both; month 13 of 2023 becomes February 2024.
    vCarry(n64Sec, n64Min, SECONDS_PER_MINUTE);
    vCarry(n64Min, n64Hour, MINUTES_PER_HOUR);
    vCarry(n64Hour, n64Mday, HOURS_PER_DAY);
    vCarry(n64Mon, n64Year, MONTHS_PER_YEAR);

    // Whole 400-year cycles first, so that a huge day count needs no long walk; the cycle has a fixed
    // number of days, so this moves the date exactly as month steps would.
    const int64_t n64Cycles = n64FloorDiv(n64Mday - 1, DAYS_PER_400_YEARS);
    // The day is now in 1 to 146097, so the walk below only has to go forwards. Day 0 of January
    // 2000 gives cycle -1, hence day 146097 counted from January 1600, which the walk turns into
    // 31 December 1999.
    n64Mday -= n64Cycles * DAYS_PER_400_YEARS;
    n64Year += n64Cycles * YEARS_PER_CYCLE;

    // Bring the day into its month by whole months (at most one cycle's worth of steps).
    while (n64Mday > n64DaysInMonth(n64Mon, n64Year))
    {
        n64Mday -= n64DaysInMonth(n64Mon, n64Year);
        if (++n64Mon == MONTHS_PER_YEAR)
        {
            n64Mon = 0;
            ++n64Year;
        }
    }

    const int64_t n64TmYear = n64Year - TM_YEAR_BASE;
    // Checked before anything is written back, so a year that does not fit leaves the caller's
    // record untouched.
    if (!bFitsInt32(n64TmYear))
    {
        return OSAL_TIME_MKTIME_ERROR;
    }
    psTm->n32Sec = static_cast<int32_t>(n64Sec);
    psTm->n32Min = static_cast<int32_t>(n64Min);
    psTm->n32Hour = static_cast<int32_t>(n64Hour);
    psTm->n32Mday = static_cast<int32_t>(n64Mday);
    psTm->n32Mon = static_cast<int32_t>(n64Mon);
    psTm->n32Year = static_cast<int32_t>(n64TmYear);

    // Dates before 1970 have no unsigned second count. By now the record holds the normalised
    // date, but its weekday and day of the year keep their old values.
    if (n64Year < EPOCH_YEAR)
    {
        return OSAL_TIME_MKTIME_ERROR;
    }

    int64_t n64Yday = n64Mday - 1;
    for (int64_t n64M = 0; n64M < n64Mon; ++n64M)
    {
        n64Yday += n64DaysInMonth(n64M, n64Year);
    }
    const int64_t n64Days = n64DaysBeforeYear(n64Year) + n64Yday;
    psTm->n32Yday = static_cast<int32_t>(n64Yday);
    psTm->n32Wday = static_cast<int32_t>(n64FloorMod(n64Days + EPOCH_WEEKDAY, DAYS_PER_WEEK));

    int64_t n64Result =
        n64Days * SECONDS_PER_DAY + n64Hour * SECONDS_PER_HOUR + n64Min * SECONDS_PER_MINUTE + n64Sec;
    // The field is an amount of seconds here, not just a flag: OSAL_un32TimeReadDateText stores
    // the daylight-saving adjustment in it. With 3600 the result is one hour earlier, which turns
    // local summer time into standard time.
    if (psTm->n32Isdst > 0)
    {
        n64Result -= psTm->n32Isdst;
    }
    // The subtraction above can go below zero, as for 1970-01-01 00:00:00 with an adjustment of
    // 3600, and late dates can exceed 32 bits.
    if (n64Result < 0 || n64Result > static_cast<int64_t>(UINT32_MAX))
    {
        return OSAL_TIME_MKTIME_ERROR;
    }
    return static_cast<uint32_t>(n64Result);
}

double OSAL_dDifftime(uint32_t un32A, uint32_t un32B)
{
    // The difference is taken modulo 2^32 before the conversion, so it is never negative: 5 and 10
    // give 4294967291.
    return static_cast<double>(static_cast<uint32_t>(un32A - un32B));
}

char* OSAL_pacAsctime(const OSAL_TM_STRUCT* psTm, char* pacBuffer)
{
    if (psTm == nullptr || pacBuffer == nullptr)
    {
        return pacBuffer;
    }
    // The name tables are indexed only after a range check: a record filled by hand may hold anything.
    const char* pacWday = (psTm->n32Wday >= 0 && psTm->n32Wday < DAYS_PER_WEEK)
                              ? WEEKDAY_NAMES[static_cast<size_t>(psTm->n32Wday)]
                              : UNKNOWN_NAME;
    const char* pacMon = (psTm->n32Mon >= 0 && psTm->n32Mon < MONTHS_PER_YEAR)
                             ? MONTH_NAMES[static_cast<size_t>(psTm->n32Mon)]
                             : UNKNOWN_NAME;
    const int64_t n64Year = static_cast<int64_t>(psTm->n32Year) + TM_YEAR_BASE;
    // Formatted in full first (room for every field at its widest), then cut to the caller's 26 bytes.
    char acText[ASCTIME_WORK_BYTES];
    const int iLength = std::snprintf(acText, sizeof(acText), "%s %s %d %02d:%02d:%02d %04lld", pacWday,
                                      pacMon, static_cast<int>(psTm->n32Mday),
                                      static_cast<int>(psTm->n32Hour), static_cast<int>(psTm->n32Min),
                                      static_cast<int>(psTm->n32Sec), static_cast<long long>(n64Year));
    // A failed format gives an empty string. Ordinary dates are not cut: "Thu Jan 1 00:00:00 1970"
    // has 23 characters, and a two-digit day makes 24.
    size_t tLength = iLength < 0 ? 0 : static_cast<size_t>(iLength);
    if (tLength > OSAL_TIME_ASCTIME_BYTES - 1)
    {
        tLength = OSAL_TIME_ASCTIME_BYTES - 1;
    }
    std::memcpy(pacBuffer, acText, tLength);
    pacBuffer[tLength] = '\0';
    return pacBuffer;
}

// =============================================================================================
// Time state
// =============================================================================================

namespace
{

constexpr const char* TIME_LOCK_NAME = "OS:Time Data";
constexpr const char* LIST_LOCK_NAME = "OS:Time-Update List";
constexpr const char* LIST_NAME = "TimeSet Notification";
constexpr const char* ENTRY_NAME = "OS:Time Data";
constexpr uint32_t LOCK_INITIAL = 0; // both locks start taken until the module runs
constexpr uint32_t LOCK_MAXIMUM = 1;
constexpr uint32_t LOCK_OPTIONS = 0;
constexpr uint32_t LIST_OPTIONS = 0x12; // circular, entries embedded in their blocks
constexpr int32_t WAIT_FOREVER = -1;
constexpr int64_t SECONDS_PER_MINUTE_S = 60;

// One registration (the block is its handle).
struct OSAL_TIME_NOTIFICATION_STRUCT
{
    OSAL_TIME_UPDATE_HANDLER vCallback; // called with (mask AND changes, argument, changes)
    void* pvArg;                        // the callback's argument
    uint32_t un32EventMask;             // bits of OSAL_TIME_UPDATE_MASK_ENUM
    OSAL_LL_ENTRY_OBJECT hEntry;        // entry in the notification list
};

// The module's one record. Plain words only (trivially destructible: detached tasks may still read
// it while the process ends); the three values and the flag are guarded by the time lock, the list by
// the list lock. The handles themselves are atomic because readers look at them without a lock.
struct OSAL_TIME_STATE_STRUCT
{
    std::atomic<OSAL_OBJECT> hTimeLock; // "OS:Time Data"
    uint8_t un8TimeSet;                 // set when the UTC offset first changes
    uint32_t un32UtcOffset;             // UTC = monotonic seconds + this
    int32_t n32DstSeconds;              // daylight-saving adjustment in seconds
    int32_t n32GmtSeconds;              // GMT offset in seconds
    std::atomic<OSAL_OBJECT> hListLock; // "OS:Time-Update List"
    std::atomic<OSAL_OBJECT> hList;     // "TimeSet Notification"
    std::atomic<bool> bRunning;         // both locks were opened by the start
};

// Static storage starts zeroed, so before OSAL_bTimeStart the handles are null, SemGuard reports
// not held and readers work with zero offsets.
OSAL_TIME_STATE_STRUCT gsTime;

// Holds a semaphore for the life of a scope; a lock that cannot be taken stays not held.
class SemGuard
{
  public:
    // Waits without limit for the semaphore. A null handle is turned into an error without calling
    // the semaphore module, so callers need only test bHeld().
    explicit SemGuard(OSAL_OBJECT hSem)
        : hSem_(hSem),
          eResult_(hSem == nullptr ? OSAL_ERROR_INVALID_HANDLE : OSAL_eSemTake(hSem, WAIT_FOREVER))
    {
    }
    ~SemGuard()
    {
        // Gives back only what was taken; otherwise a failed take would release a lock that
        // another thread holds.
        if (eResult_ == OSAL_SUCCESS)
        {
            (void)OSAL_eSemGive(hSem_);
        }
    }
    SemGuard(const SemGuard&) = delete;
    SemGuard& operator=(const SemGuard&) = delete;
    bool bHeld() const { return eResult_ == OSAL_SUCCESS; }
    OSAL_RETURN_CODE_ENUM eResult() const { return eResult_; }

  private:
    OSAL_OBJECT hSem_;
    OSAL_RETURN_CODE_ENUM eResult_;
};

// The three values that the setters change together.
struct TimeTriple
{
    uint32_t un32UtcOffset;
    int32_t n32DstSeconds;
    int32_t n32GmtSeconds;
};

// A consistent copy of the values; zero offsets when the lock is unavailable.
TimeTriple sReadTriple(bool* pbTimeSet)
{
    TimeTriple sTriple = {0, 0, 0};
    bool bSet = false;
    // All three values and the flag are copied under one hold of the lock, so they belong to the
    // same moment. Two separate calls may still see different settings.
    SemGuard oLock(gsTime.hTimeLock.load());
    if (oLock.bHeld())
    {
        sTriple = {gsTime.un32UtcOffset, gsTime.n32DstSeconds, gsTime.n32GmtSeconds};
        bSet = gsTime.un8TimeSet != 0;
    }
    if (pbTimeSet != nullptr)
    {
        *pbTimeSet = bSet;
    }
    return sTriple;
}

struct NotifyWalk
{
    uint32_t un32Changes; // bits that changed
};

// Called for a registration with the walk's change bits. The callback gets the changes it asked
// for first and the full set last; a registration that shares no changed bit is passed over, and
// TRUE is returned either way.
BOOLEAN bNotifyOne(void* pvData, void* pvArg)
{
    const auto* psEntry = static_cast<const OSAL_TIME_NOTIFICATION_STRUCT*>(pvData);
    const auto* psWalk = static_cast<const NotifyWalk*>(pvArg);
    if (psEntry != nullptr && psEntry->vCallback != nullptr &&
        (psEntry->un32EventMask & psWalk->un32Changes) != 0)
    {
        psEntry->vCallback(psEntry->un32EventMask & psWalk->un32Changes, psEntry->pvArg, psWalk->un32Changes);
    }
    return TRUE;
}

// Computes the new triple from the stored one (under the time lock, so that two setters never lose
// each other's change), stores it and tells every registration whose mask shares a changed bit.
template <typename Change> void vApply(Change fChange)
{
    uint32_t un32Changes = 0;
    {
        // The time lock is held only for this block, so it is free again when the callbacks run
        // and a callback may read the time through OSAL_eTimeGet.
        SemGuard oLock(gsTime.hTimeLock.load());
        if (!oLock.bHeld())
        {
            return;
        }
        // Starts as a copy of the stored values, so fChange needs to write only its own field and
        // the others compare as unchanged.
        TimeTriple sNew = {gsTime.un32UtcOffset, gsTime.n32DstSeconds, gsTime.n32GmtSeconds};
        fChange(sNew);
        if (sNew.un32UtcOffset != gsTime.un32UtcOffset)
        {
            un32Changes |= OSAL_TIME_UPDATE_MASK_TIME_SET;
        }
        if (sNew.n32GmtSeconds != gsTime.n32GmtSeconds)
        {
            un32Changes |= OSAL_TIME_UPDATE_MASK_GMT_OFFSET;
        }
        if (sNew.n32DstSeconds != gsTime.n32DstSeconds)
        {
            un32Changes |= OSAL_TIME_UPDATE_MASK_DST;
        }
        // Setting a value that is already stored notifies nobody: a second adjustment of 60
        // minutes in a row ends here.
        if (un32Changes == 0)
        {
            return;
        }
        gsTime.un32UtcOffset = sNew.un32UtcOffset;
        gsTime.n32GmtSeconds = sNew.n32GmtSeconds;
        gsTime.n32DstSeconds = sNew.n32DstSeconds;
        if ((un32Changes & OSAL_TIME_UPDATE_MASK_TIME_SET) != 0)
        {
            // Stays set until the next OSAL_bTimeStart; OSAL_eTimeGet reports success only while
            // it is set.
            gsTime.un8TimeSet = 1;
        }
    }
    // The list lock is held through the whole walk, so no registration can be freed while its
    // callback runs. For the same reason a callback must not register, unregister or change the
    // time settings: those calls wait for this lock.
    SemGuard oList(gsTime.hListLock.load());
    OSAL_OBJECT hList = gsTime.hList.load();
    if (oList.bHeld() && hList != nullptr)
    {
        NotifyWalk sWalk = {un32Changes};
        (void)OSAL_eLinkedListIterate(hList, bNotifyOne, &sWalk);
    }
}

// Handed to OSAL_eLinkedListRemoveAll when the module stops, to free the registration blocks;
// handles that registrants still keep are then no longer valid.
void vFreeEntry(void* pvData)
{
    OSAL_vLinkedListMemoryFree(pvData);
}

} // namespace

// =============================================================================================
// Setting
// =============================================================================================

OSAL_RETURN_CODE_ENUM OSAL_eTimeSet(uint32_t un32UtcSeconds)
{
    uint32_t un32Mono = 0;
    const OSAL_RETURN_CODE_ENUM eClock = OS_eTimeMonotonic(&un32Mono, nullptr);
    if (eClock != OSAL_SUCCESS)
    {
        return eClock;
    }
    // The offset is unsigned, so a UTC time below the monotonic count cannot be expressed. With a
    // count of 500, setting 1700000000 stores 1699999500, and 60 seconds later OSAL_eTimeGet
    // yields 1700000060.
    if (un32UtcSeconds < un32Mono)
    {
        return OSAL_ERROR_INVALID_TIME;
    }
    vApply([=](TimeTriple& rsNew) { rsNew.un32UtcOffset = un32UtcSeconds - un32Mono; });
    return OSAL_SUCCESS;
}

OSAL_RETURN_CODE_ENUM OSAL_eTimeSetGmtOffset(int16_t n16Minutes)
{
    if (n16Minutes < -OSAL_TIME_GMT_OFFSET_MAX_MINUTES || n16Minutes > OSAL_TIME_GMT_OFFSET_MAX_MINUTES)
    {
        return OSAL_ERROR_INVALID_INPUT;
    }
    vApply(
        [=](TimeTriple& rsNew) {
            rsNew.n32GmtSeconds =
                static_cast<int32_t>(n16Minutes) * static_cast<int32_t>(SECONDS_PER_MINUTE_S);
        });
    return OSAL_SUCCESS;
}

OSAL_RETURN_CODE_ENUM OSAL_eTimeSetDstAdjustment(uint32_t un32Minutes)
{
    // The limit is checked on the unsigned value before the cast to a signed one below.
    if (un32Minutes > OSAL_TIME_DST_MAX_MINUTES)
    {
        return OSAL_ERROR_INVALID_INPUT;
    }
    vApply(
        [=](TimeTriple& rsNew) {
            rsNew.n32DstSeconds =
                static_cast<int32_t>(un32Minutes) * static_cast<int32_t>(SECONDS_PER_MINUTE_S);
        });
    return OSAL_SUCCESS;
}

OSAL_RETURN_CODE_ENUM OSAL_eTimeSetRegisterNotification(OSAL_TIME_NOTIFICATION_OBJECT* phNotification,
                                                        uint32_t un32EventMask,
                                                        OSAL_TIME_UPDATE_HANDLER vCallback, void* pvArg)
{
    // An event mask of 0 is accepted; such a registration is listed but bNotifyOne never calls it.
    if (phNotification == nullptr || vCallback == nullptr || un32EventMask > OSAL_TIME_UPDATE_MASK_ALL)
    {
        return OSAL_ERROR_INVALID_INPUT;
    }
    *phNotification = nullptr;
    auto* psEntry = static_cast<OSAL_TIME_NOTIFICATION_STRUCT*>(
        OSAL_pvLinkedListMemoryAllocate(ENTRY_NAME, sizeof(OSAL_TIME_NOTIFICATION_STRUCT), TRUE));
    if (psEntry == nullptr)
    {
        return OSAL_ERROR;
    }
    // The block is filled completely before it is added, because a setter on another thread may
    // call the callback as soon as the list lock is released.
    psEntry->vCallback = vCallback;
    psEntry->pvArg = pvArg;
    psEntry->un32EventMask = un32EventMask;
    psEntry->hEntry = nullptr;

    // This result stands when the lock is held but the list is already gone; a missing lock gives
    // the same code through SemGuard.
    OSAL_RETURN_CODE_ENUM eResult = OSAL_ERROR_INVALID_HANDLE;
    {
        SemGuard oList(gsTime.hListLock.load());
        OSAL_OBJECT hList = gsTime.hList.load();
        if (!oList.bHeld())
        {
            eResult = oList.eResult();
        }
        else if (hList != nullptr)
        {
            eResult = OSAL_eLinkedListAdd(hList, &psEntry->hEntry, psEntry);
        }
    }
    if (eResult != OSAL_SUCCESS)
    {
        // The block never entered the list, so it still belongs to this function. The caller's
        // handle stays null.
        OSAL_vLinkedListMemoryFree(psEntry);
        return eResult;
    }
    *phNotification = psEntry;
    return OSAL_SUCCESS;
}

OSAL_RETURN_CODE_ENUM OSAL_eTimeSetUnRegisterNotification(OSAL_TIME_NOTIFICATION_OBJECT hNotification)
{
    if (hNotification == nullptr)
    {
        return OSAL_ERROR_INVALID_INPUT;
    }
    auto* psEntry = static_cast<OSAL_TIME_NOTIFICATION_STRUCT*>(hNotification);
    // Taking the list lock waits for a running notification walk to finish. After a successful
    // return the callback is not called again, so its argument may be released.
    SemGuard oList(gsTime.hListLock.load());
    if (!oList.bHeld())
    {
        return oList.eResult();
    }
    const OSAL_RETURN_CODE_ENUM eResult = OSAL_eLinkedListRemove(psEntry->hEntry);
    // The block is freed only once it is out of the list; after a failed removal the list may
    // still refer to it.
    if (eResult == OSAL_SUCCESS)
    {
        OSAL_vLinkedListMemoryFree(psEntry);
    }
    return eResult;
}

// =============================================================================================
// Reading
// =============================================================================================

OSAL_RETURN_CODE_ENUM OSAL_eTimeGet(uint32_t* pun32UtcSeconds)
{
    uint32_t un32Mono = 0;
    if (OS_eTimeMonotonic(&un32Mono, nullptr) != OSAL_SUCCESS)
    {
        return OSAL_ERROR_INVALID_TIME;
    }
    bool bSet = false;
    const TimeTriple sTriple = sReadTriple(&bSet);
    if (pun32UtcSeconds != nullptr)
    {
        *pun32UtcSeconds = un32Mono + sTriple.un32UtcOffset;
    }
    // The output is written even when the time was never set, and then holds the monotonic count
    // plus the stored offset. Only a clock failure leaves it untouched.
    return bSet ? OSAL_SUCCESS : OSAL_ERROR_INVALID_TIME;
}

OSAL_RETURN_CODE_ENUM OSAL_eTimeGetLocal(uint32_t* pun32LocalSeconds)
{
    uint32_t un32Utc = 0;
    const OSAL_RETURN_CODE_ENUM eResult = OSAL_eTimeGet(&un32Utc);
    if (eResult == OSAL_SUCCESS)
    {
        const TimeTriple sTriple = sReadTriple(nullptr);
        // Negative offsets work through unsigned wrap-around: -3600 becomes 4294963696, and adding
        // that modulo 2^32 takes 3600 away.
        un32Utc +=
            static_cast<uint32_t>(sTriple.n32GmtSeconds) + static_cast<uint32_t>(sTriple.n32DstSeconds);
    }
    // The output is written on failure too: UTC without the local offsets when the time is not
    // set, or 0 when the clock failed.
    if (pun32LocalSeconds != nullptr)
    {
        *pun32LocalSeconds = un32Utc;
    }
    return eResult;
}

OSAL_RETURN_CODE_ENUM OSAL_eTimeGetGmtOffset(int16_t* pn16Minutes)
{
    if (pn16Minutes == nullptr)
    {
        return OSAL_ERROR_INVALID_POINTER;
    }
    *pn16Minutes = static_cast<int16_t>(sReadTriple(nullptr).n32GmtSeconds / SECONDS_PER_MINUTE_S);
    return OSAL_SUCCESS;
}

OSAL_RETURN_CODE_ENUM OSAL_eTimeGetDstAdjustment(uint32_t* pun32Minutes)
{
    if (pun32Minutes == nullptr)
    {
        return OSAL_ERROR_INVALID_POINTER;
    }
    *pun32Minutes = static_cast<uint32_t>(sReadTriple(nullptr).n32DstSeconds / SECONDS_PER_MINUTE_S);
    return OSAL_SUCCESS;
}

OSAL_RETURN_CODE_ENUM OSAL_eTimeGetUptime(uint32_t* pun32Seconds, uint16_t* pun16Milliseconds)
{
    return OS_eTimeMonotonic(pun32Seconds, pun16Milliseconds);
}

// =============================================================================================
// Local calendar and texts
// =============================================================================================

OSAL_TM_STRUCT* OSAL_psLocaltime(const uint32_t* pun32Seconds, OSAL_TM_STRUCT* psTm)
{
    if (pun32Seconds == nullptr || psTm == nullptr)
    {
        return nullptr;
    }
    const TimeTriple sTriple = sReadTriple(nullptr);
    // Computed in 64 bits, so a negative offset cannot wrap and a sum above 32 bits still breaks
    // down correctly.
    int64_t n64Local = static_cast<int64_t>(*pun32Seconds) + sTriple.n32GmtSeconds + sTriple.n32DstSeconds;
    // Local times before the epoch are held at 1970-01-01 00:00:00: second 1800 with a GMT offset
    // of -3600 gives -1800 and is shown as 0.
    if (n64Local < 1)
    {
        n64Local = 0;
    }
    vBreakDown(static_cast<uint64_t>(n64Local), psTm);
    return psTm;
}

char* OSAL_pacCtime(const uint32_t* pun32Seconds, char* pacBuffer)
{
    if (pun32Seconds == nullptr || pacBuffer == nullptr)
    {
        return pacBuffer;
    }
    OSAL_TM_STRUCT sTm = {};
    (void)OSAL_psLocaltime(pun32Seconds, &sTm);
    return OSAL_pacAsctime(&sTm, pacBuffer);
}

uint32_t OSAL_un32TimeReadDateText(char** ppacSave, uint32_t* pun32UtcSeconds, OSAL_TM_STRUCT* psTm)
{
    // The error value is stored before the other checks, so each failing return below leaves it in
    // the output.
    if (pun32UtcSeconds != nullptr)
    {
        *pun32UtcSeconds = OSAL_TIME_MKTIME_ERROR;
    }
    if (ppacSave == nullptr || pun32UtcSeconds == nullptr || psTm == nullptr)
    {
        return OSAL_TIME_MKTIME_ERROR;
    }
    // month, day, year, hours, minutes, seconds, in that order in the text
    constexpr size_t FIELD_COUNT = 6;
    std::array<int32_t, FIELD_COUNT> an32Field = {};
    for (int32_t& rn32Field : an32Field)
    {
        // Passing null continues a scan the caller has already begun, so *ppacSave must come from
        // an earlier strtok_r call. The text is modified, and neighbouring separators count as
        // one.
        char* pacToken = strtok_r(nullptr, DATE_TEXT_DELIMITERS, ppacSave);
        if (pacToken == nullptr)
        {
            return OSAL_TIME_MKTIME_ERROR;
        }
        char* pacEnd = nullptr;
        // strtol sets errno on overflow but does not clear it on success, so an old value would
        // look like a failure.
        errno = 0;
        const long lValue = std::strtol(pacToken, &pacEnd, DECIMAL);
        // Rejects a token without digits, one with trailing characters such as "12x", and a number
        // outside 32 bits, which long may be wide enough to hold.
        if (pacEnd == pacToken || *pacEnd != '\0' || errno != 0 || !bFitsInt32(lValue))
        {
            return OSAL_TIME_MKTIME_ERROR;
        }
        rn32Field = static_cast<int32_t>(lValue);
    }
    const TimeTriple sTriple = sReadTriple(nullptr);
    *psTm = {};
    // The text counts months from 1, the record from 0. Fields are not range-checked here;
    // OSAL_un32Mktime carries them, so month 13 of 2023 becomes January 2024.
    psTm->n32Mon = an32Field[0] - 1;
    psTm->n32Mday = an32Field[1];
    psTm->n32Year = static_cast<int32_t>(static_cast<int64_t>(an32Field[2]) - TM_YEAR_BASE);
    psTm->n32Hour = an32Field[3];
    psTm->n32Min = an32Field[4];
    psTm->n32Sec = an32Field[5];
    // Lets OSAL_un32Mktime remove the daylight-saving part, leaving only the GMT offset to
    // subtract below. With both at 60 minutes, 12:00 in the text becomes 11:00 there and 10:00 UTC
    // in the end.
    psTm->n32Isdst = sTriple.n32DstSeconds;
    const uint32_t un32Local = OSAL_un32Mktime(psTm);
    if (un32Local == OSAL_TIME_MKTIME_ERROR)
    {
        return OSAL_TIME_MKTIME_ERROR;
    }
    const int64_t n64Utc = static_cast<int64_t>(un32Local) - sTriple.n32GmtSeconds;
    // Counts from the error value upwards are refused, so a returned time can never be mistaken
    // for a failure.
    if (n64Utc < 0 || n64Utc >= static_cast<int64_t>(OSAL_TIME_MKTIME_ERROR))
    {
        return OSAL_TIME_MKTIME_ERROR;
    }
    *pun32UtcSeconds = static_cast<uint32_t>(n64Utc);
    return *pun32UtcSeconds;
}

// =============================================================================================
// Module start and stop
// =============================================================================================

BOOLEAN OSAL_bTimeStart(void)
{
    OSAL_OBJECT hTimeLock = nullptr;
    OSAL_OBJECT hListLock = nullptr;
    OSAL_OBJECT hList = nullptr;
    if (OSAL_eSemCreate(&hTimeLock, TIME_LOCK_NAME, LOCK_INITIAL, LOCK_MAXIMUM, LOCK_OPTIONS) !=
            OSAL_SUCCESS ||
        OSAL_eSemCreate(&hListLock, LIST_LOCK_NAME, LOCK_INITIAL, LOCK_MAXIMUM, LOCK_OPTIONS) !=
            OSAL_SUCCESS ||
        OSAL_eLinkedListCreate(&hList, LIST_NAME, nullptr, LIST_OPTIONS) != OSAL_SUCCESS)
    {
        // Creation stops at the first failure, so later handles are still null. Storing what there
        // is lets OSAL_vTimeStop release just that.
        gsTime.hTimeLock.store(hTimeLock);
        gsTime.hListLock.store(hListLock);
        gsTime.hList.store(hList);
        OSAL_vTimeStop();
        return FALSE;
    }
    // The values can be reset without taking the lock: it was created taken, so a reader that
    // finds the handle waits until it is given below.
    gsTime.un8TimeSet = 0;
    gsTime.un32UtcOffset = 0;
    gsTime.n32DstSeconds = 0;
    gsTime.n32GmtSeconds = 0;
    gsTime.hTimeLock.store(hTimeLock);
    gsTime.hListLock.store(hListLock);
    gsTime.hList.store(hList);
    const bool bTimeOpen = OSAL_eSemGive(hTimeLock) == OSAL_SUCCESS;
    const bool bListOpen = bTimeOpen && OSAL_eSemGive(hListLock) == OSAL_SUCCESS;
    // Tells OSAL_vTimeStop whether it may wait for the list lock; the flag is true only when both
    // gives succeeded.
    gsTime.bRunning.store(bListOpen);
    if (!bListOpen)
    {
        OSAL_vTimeStop();
        return FALSE;
    }
    return TRUE;
}

void OSAL_vTimeStop(void)
{
    OSAL_OBJECT hListLock = gsTime.hListLock.load();
    if (hListLock != nullptr)
    {
        // A lock that a failed start never opened is not waited for: nobody could ever give it.
        (void)OSAL_eSemTake(hListLock, gsTime.bRunning.exchange(false) ? WAIT_FOREVER : 0);
        // Cleared while the list lock is held, so a setter or registration that gets the lock
        // finds either a complete list or null.
        OSAL_OBJECT hList = gsTime.hList.exchange(nullptr);
        if (hList != nullptr)
        {
            (void)OSAL_eLinkedListRemoveAll(hList, vFreeEntry);
            (void)OSAL_eLinkedListDelete(hList);
        }
        if (OSAL_eSemDelete(hListLock) == OSAL_SUCCESS)
        {
            // The handle is dropped only when the delete succeeded; otherwise it remains stored
            // for another stop.
            gsTime.hListLock.store(nullptr);
        }
    }
    else
    {
        // Registering needs the list lock, so without one the list has no entries to free and is
        // deleted directly.
        OSAL_OBJECT hList = gsTime.hList.exchange(nullptr);
        if (hList != nullptr)
        {
            (void)OSAL_eLinkedListDelete(hList);
        }
    }
    // The handle is cleared before the delete, so later readers find null and fall back to zero
    // offsets.
    OSAL_OBJECT hTimeLock = gsTime.hTimeLock.exchange(nullptr);
    if (hTimeLock != nullptr)
    {
        (void)OSAL_eSemDelete(hTimeLock);
    }
}
