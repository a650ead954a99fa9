// Time of day, GMT offset, daylight saving, change notifications and the uptime, with the OSAL's
// uptime clock driven through the port's seam so that no test waits for time to pass.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "osal/os/posix/port/os_syscalls.h"
#include "osal/osal_time.h"

namespace
{

// ---------------------------------------------------------------------------------------------
// A settable uptime clock: the real monotonic clock moved by an offset.
// ---------------------------------------------------------------------------------------------

std::atomic<int64_t> gn64ClockOffsetNs{0};

// Stands in for the port's uptime clock entry, with the same signature and result convention as
// clock_gettime. It reads the real clock and adds the shared offset, so time keeps running between
// calls. On failure it returns -1 with errno as the real call left it and does not write psNow.
int iFakeUptime(clockid_t tClock, struct timespec* psNow)
{
    struct timespec sReal = {};
    if (::clock_gettime(tClock, &sReal) != 0)
    {
        return -1;
    }
    // The sum is made in 64 bits because nanoseconds pass the 32-bit range after about four
    // seconds. It must not be negative: the division below would then give a negative tv_nsec.
    // vSetUptimeSeconds ensures this, since its target is unsigned and the monotonic clock does
    // not run backwards.
    const int64_t n64Ns =
        static_cast<int64_t>(sReal.tv_sec) * 1000000000LL + sReal.tv_nsec + gn64ClockOffsetNs.load();
    psNow->tv_sec = static_cast<time_t>(n64Ns / 1000000000LL);
    psNow->tv_nsec = static_cast<long>(n64Ns % 1000000000LL);
    return 0;
}

// Puts the uptime clock at a number of seconds (plus what elapses afterwards).
void vSetUptimeSeconds(uint32_t un32Seconds)
{
    struct timespec sReal = {};
    ASSERT_EQ(::clock_gettime(CLOCK_MONOTONIC, &sReal), 0);
    const int64_t n64Real = static_cast<int64_t>(sReal.tv_sec) * 1000000000LL + sReal.tv_nsec;
    // The offset is the target minus the real clock, and may be negative. With a real clock of
    // 5000 s and a target of 1000, it is -4000 s, and a read 0.2 s later gives 1000.2 s.
    gn64ClockOffsetNs.store(static_cast<int64_t>(un32Seconds) * 1000000000LL - n64Real);
}

// Runs each test between a start and a stop of the time module. The clock swap is a member, so it
// is in place before SetUp starts the module and lasts until after TearDown has stopped it.
class TimeTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // The offset is a global that keeps its value from one test to the next, so it is set
        // again here, before the module starts. The tests count on an uptime of about 1000 s.
        vSetUptimeSeconds(1000);
        ASSERT_TRUE(OSAL_bTimeStart());
    }
    void TearDown() override { OSAL_vTimeStop(); }

    OS_SyscallSwap<&OS_SYSCALLS_STRUCT::uptime_clock_gettime> m_oClock{iFakeUptime};
};

// A notification recorder.
struct Calls
{
    // The count adds up over all calls, while the two masks below hold the last call only.
    std::atomic<int> iCount{0};
    std::atomic<uint32_t> un32Events{0};
    std::atomic<uint32_t> un32Changes{0};
};

// pvArg is the address of the Calls object given at registration, which must outlive any change
// that can still reach it. The tests read the count straight after a setter returns, so they
// expect the callback to have run by then.
void vRecord(uint32_t un32Events, void* pvArg, uint32_t un32Changes)
{
    auto* psCalls = static_cast<Calls*>(pvArg);
    psCalls->iCount.fetch_add(1);
    psCalls->un32Events.store(un32Events);
    psCalls->un32Changes.store(un32Changes);
}

// ---------------------------------------------------------------------------------------------
// Time of day
// ---------------------------------------------------------------------------------------------

TEST_F(TimeTest, TimeIsInvalidUntilSetButStillGivesTheUptime)
{
    uint32_t un32Utc = 0;
    uint32_t un32Local = 0;
    // The error does not leave the output untouched: without a set time the call still writes the
    // uptime. The upper bound of 1001 allows for a second boundary passed since SetUp.
    EXPECT_EQ(OSAL_eTimeGet(&un32Utc), OSAL_ERROR_INVALID_TIME);
    EXPECT_GE(un32Utc, 1000u);
    EXPECT_LE(un32Utc, 1001u);
    EXPECT_EQ(OSAL_eTimeGetLocal(&un32Local), OSAL_ERROR_INVALID_TIME);
    EXPECT_GE(un32Local, 1000u);
    // A null output asks for the status only, so the same call succeeds further down, once the
    // time is set.
    EXPECT_EQ(OSAL_eTimeGet(nullptr), OSAL_ERROR_INVALID_TIME);

    EXPECT_EQ(OSAL_eTimeSet(1234567890u), OSAL_SUCCESS);
    EXPECT_EQ(OSAL_eTimeGet(&un32Utc), OSAL_SUCCESS);
    EXPECT_GE(un32Utc, 1234567890u);
    EXPECT_LE(un32Utc, 1234567891u);
    EXPECT_EQ(OSAL_eTimeGet(nullptr), OSAL_SUCCESS);

    // The wall clock follows the uptime clock.
    vSetUptimeSeconds(1000 + 3600);
    // No new set is needed after the clock moves. Set at uptime 1000, the wall clock is 1234566890
    // s ahead, so at uptime 4600 it must read 1234571490.
    EXPECT_EQ(OSAL_eTimeGet(&un32Utc), OSAL_SUCCESS);
    EXPECT_GE(un32Utc, 1234567890u + 3600u);
    EXPECT_LE(un32Utc, 1234567891u + 3600u);
}

TEST_F(TimeTest, TimeBelowTheUptimeIsRefusedAndChangesNothing)
{
    Calls sCalls;
    OSAL_TIME_NOTIFICATION_OBJECT hNote = nullptr;
    // Registered for all changes, so that a notification of any kind from the refused set would
    // show in the count.
    ASSERT_EQ(OSAL_eTimeSetRegisterNotification(&hNote, OSAL_TIME_UPDATE_MASK_ALL, vRecord, &sCalls),
              OSAL_SUCCESS);
    // One second below the uptime of 1000 that SetUp arranged, so just under the limit.
    EXPECT_EQ(OSAL_eTimeSet(999u), OSAL_ERROR_INVALID_TIME);
    uint32_t un32Utc = 0;
    // The time still counts as never set, and the value read is the uptime, with some seconds of
    // slack for a slow run.
    EXPECT_EQ(OSAL_eTimeGet(&un32Utc), OSAL_ERROR_INVALID_TIME);
    EXPECT_LT(un32Utc, 1010u);
    EXPECT_EQ(sCalls.iCount.load(), 0);
    EXPECT_EQ(OSAL_eTimeSetUnRegisterNotification(hNote), OSAL_SUCCESS);
}

TEST_F(TimeTest, ClockFailuresAreReported)
{
    // Laid over the fixture's fake clock on the same entry. As a local it ends before TearDown, so
    // the module is stopped with the fake clock back in effect.
    OS_SyscallFault<&OS_SYSCALLS_STRUCT::uptime_clock_gettime> oFault(1, EINVAL, -1, 0);
    uint32_t un32S = 77;
    uint16_t un16Ms = 77;
    EXPECT_EQ(OSAL_eTimeGetUptime(&un32S, &un16Ms), OSAL_ERROR);
    EXPECT_EQ(OSAL_eTimeGet(&un32S), OSAL_ERROR_INVALID_TIME);
    EXPECT_EQ(OSAL_eTimeGetLocal(&un32S), OSAL_ERROR_INVALID_TIME);
    // Setting the time needs the uptime too, since the new time is checked against it, so a failed
    // clock read must fail the set.
    EXPECT_EQ(OSAL_eTimeSet(2000000000u), OSAL_ERROR);
    // Confirms that the errors above came with clock reads that really failed.
    EXPECT_GT(oFault.un32Failed(), 0u);
}

TEST_F(TimeTest, UptimeReadsTheMonotonicClock)
{
    // 2^32 ms is 4294967.296 s, so the clock is placed 296 ms before the wrap. Seconds derived
    // from a wrapped count would fall to about 0 and miss the bounds below.
    vSetUptimeSeconds(4294967u); // where the 32-bit millisecond count wraps
    uint32_t un32S = 0;
    // Starts outside the valid range of 0 to 999, so an output that was never written fails the
    // check below.
    uint16_t un16Ms = 1000;
    ASSERT_EQ(OSAL_eTimeGetUptime(&un32S, &un16Ms), OSAL_SUCCESS);
    EXPECT_GE(un32S, 4294967u);
    EXPECT_LE(un32S, 4294968u);
    EXPECT_LT(un16Ms, 1000u);
    // Either output may be null, alone or together with the other.
    EXPECT_EQ(OSAL_eTimeGetUptime(nullptr, nullptr), OSAL_SUCCESS);
    EXPECT_EQ(OSAL_eTimeGetUptime(&un32S, nullptr), OSAL_SUCCESS);
}

// ---------------------------------------------------------------------------------------------
// GMT offset and daylight saving
// ---------------------------------------------------------------------------------------------

TEST_F(TimeTest, GmtOffsetLimits)
{
    struct Case
    {
        int16_t n16Minutes;
        OSAL_RETURN_CODE_ENUM eExpected;
    };
    // The limits are 12 hours either way, both inclusive, with the first refused value on each
    // side and the ends of the 16-bit range.
    const Case CASES[] = {
        {-720, OSAL_SUCCESS},
        {720, OSAL_SUCCESS},
        {0, OSAL_SUCCESS},
        {-721, OSAL_ERROR_INVALID_INPUT},
        {721, OSAL_ERROR_INVALID_INPUT},
        {INT16_MIN, OSAL_ERROR_INVALID_INPUT},
        {INT16_MAX, OSAL_ERROR_INVALID_INPUT},
    };
    for (const Case& c : CASES)
    {
        SCOPED_TRACE(c.n16Minutes);
        // Gives each case a known, valid value to start from. A refused -721 must then read back
        // as 330, while an accepted 720 reads back as 720.
        ASSERT_EQ(OSAL_eTimeSetGmtOffset(330), OSAL_SUCCESS);
        EXPECT_EQ(OSAL_eTimeSetGmtOffset(c.n16Minutes), c.eExpected);
        int16_t n16Read = 1;
        EXPECT_EQ(OSAL_eTimeGetGmtOffset(&n16Read), OSAL_SUCCESS);
        EXPECT_EQ(n16Read, c.eExpected == OSAL_SUCCESS ? c.n16Minutes : 330);
    }
    EXPECT_EQ(OSAL_eTimeGetGmtOffset(nullptr), OSAL_ERROR_INVALID_POINTER);
}

TEST_F(TimeTest, DaylightAdjustmentLimits)
{
    struct Case
    {
        uint32_t un32Minutes;
        OSAL_RETURN_CODE_ENUM eExpected;
    };
    // The range is 0 to 60 minutes inclusive. The value is unsigned, so UINT32_MAX also covers a
    // caller that passes -1.
    const Case CASES[] = {{0, OSAL_SUCCESS},
                          {60, OSAL_SUCCESS},
                          {61, OSAL_ERROR_INVALID_INPUT},
                          {UINT32_MAX, OSAL_ERROR_INVALID_INPUT}};
    for (const Case& c : CASES)
    {
        SCOPED_TRACE(c.un32Minutes);
        // As with the GMT offset, a refused value must leave this one in place: 61 reads back as
        // 30.
        ASSERT_EQ(OSAL_eTimeSetDstAdjustment(30), OSAL_SUCCESS);
        EXPECT_EQ(OSAL_eTimeSetDstAdjustment(c.un32Minutes), c.eExpected);
        uint32_t un32Read = 1;
        EXPECT_EQ(OSAL_eTimeGetDstAdjustment(&un32Read), OSAL_SUCCESS);
        EXPECT_EQ(un32Read, c.eExpected == OSAL_SUCCESS ? c.un32Minutes : 30u);
    }
    EXPECT_EQ(OSAL_eTimeGetDstAdjustment(nullptr), OSAL_ERROR_INVALID_POINTER);
}

TEST_F(TimeTest, LocalTimeAddsGmtOffsetAndDaylight)
{
    ASSERT_EQ(OSAL_eTimeSet(951782400u), OSAL_SUCCESS); // 2000-02-29 00:00:00 UTC
    ASSERT_EQ(OSAL_eTimeSetGmtOffset(-300), OSAL_SUCCESS);
    ASSERT_EQ(OSAL_eTimeSetDstAdjustment(60), OSAL_SUCCESS);
    uint32_t un32Local = 0;
    ASSERT_EQ(OSAL_eTimeGetLocal(&un32Local), OSAL_SUCCESS);
    // -300 and +60 minutes make -240, so local time is 4 hours behind UTC: 951782400 - 14400 =
    // 951768000.
    EXPECT_GE(un32Local, 951782400u - 4 * 3600u);
    EXPECT_LE(un32Local, 951782401u - 4 * 3600u);

    // The breakdown works on a time passed by the caller, not on the clock, so the results are
    // exact and need no tolerance for a passing second.
    const uint32_t un32Utc = 951782400u;
    OSAL_TM_STRUCT sTm = {};
    ASSERT_NE(OSAL_psLocaltime(&un32Utc, &sTm), nullptr);
    EXPECT_EQ(sTm.n32Mday, 28);
    EXPECT_EQ(sTm.n32Hour, 20);
    // The daylight flag stays 0 although the 60 minutes are included in the hour.
    EXPECT_EQ(sTm.n32Isdst, 0);
    char acText[OSAL_TIME_ASCTIME_BYTES];
    // The text has no newline at its end, unlike that of the C library's ctime.
    EXPECT_STREQ(OSAL_pacCtime(&un32Utc, acText), "Mon Feb 28 20:00:00 2000");

    // A local time before the epoch is the epoch.
    const uint32_t un32Early = 3600u;
    // The daylight hour set above still applies: 3600 - 43200 + 3600 = -36000, which is held at 0,
    // the first second of 1970.
    ASSERT_EQ(OSAL_eTimeSetGmtOffset(-720), OSAL_SUCCESS);
    ASSERT_NE(OSAL_psLocaltime(&un32Early, &sTm), nullptr);
    EXPECT_EQ(sTm.n32Year, 70);
    EXPECT_EQ(sTm.n32Mday, 1);
    EXPECT_EQ(sTm.n32Hour, 0);

    // A local time past the 32-bit range is broken down, not wrapped.
    const uint32_t un32Late = UINT32_MAX;
    // UINT32_MAX is 2106-02-07 06:28:15 UTC. Adding 13 hours in 32 bits would wrap to 46799, which
    // is 12:59:59 on 1 January 1970, so the year and the hour both tell the two apart.
    ASSERT_EQ(OSAL_eTimeSetGmtOffset(720), OSAL_SUCCESS);
    ASSERT_NE(OSAL_psLocaltime(&un32Late, &sTm), nullptr);
    EXPECT_EQ(sTm.n32Year + 1900, 2106);
    EXPECT_EQ(sTm.n32Hour, 19); // 06:28:15 + 12 h + 1 h
}

// ---------------------------------------------------------------------------------------------
// Notifications
// ---------------------------------------------------------------------------------------------

TEST_F(TimeTest, ChangesNotifyOnceAndOnlyMatchingRegistrations)
{
    Calls sGmt;
    Calls sAll;
    Calls sTimeSet;
    OSAL_TIME_NOTIFICATION_OBJECT hGmt = nullptr;
    OSAL_TIME_NOTIFICATION_OBJECT hAll = nullptr;
    OSAL_TIME_NOTIFICATION_OBJECT hTimeSet = nullptr;
    ASSERT_EQ(OSAL_eTimeSetRegisterNotification(&hGmt, OSAL_TIME_UPDATE_MASK_GMT_OFFSET, vRecord, &sGmt),
              OSAL_SUCCESS);
    ASSERT_EQ(OSAL_eTimeSetRegisterNotification(&hAll, OSAL_TIME_UPDATE_MASK_ALL, vRecord, &sAll),
              OSAL_SUCCESS);
    ASSERT_EQ(
        OSAL_eTimeSetRegisterNotification(&hTimeSet, OSAL_TIME_UPDATE_MASK_TIME_SET, vRecord, &sTimeSet),
        OSAL_SUCCESS);
    ASSERT_NE(hGmt, nullptr);

    // The same GMT offset twice: one notification.
    EXPECT_EQ(OSAL_eTimeSetGmtOffset(60), OSAL_SUCCESS);
    EXPECT_EQ(OSAL_eTimeSetGmtOffset(60), OSAL_SUCCESS);
    EXPECT_EQ(sGmt.iCount.load(), 1);
    EXPECT_EQ(sGmt.un32Events.load(), OSAL_TIME_UPDATE_MASK_GMT_OFFSET);
    EXPECT_EQ(sGmt.un32Changes.load(), OSAL_TIME_UPDATE_MASK_GMT_OFFSET);
    EXPECT_EQ(sAll.iCount.load(), 1);
    EXPECT_EQ(sTimeSet.iCount.load(), 0);

    // Daylight saving: only the registration that asked for it; events = mask AND changes.
    EXPECT_EQ(OSAL_eTimeSetDstAdjustment(60), OSAL_SUCCESS);
    EXPECT_EQ(sGmt.iCount.load(), 1);
    EXPECT_EQ(sAll.iCount.load(), 2);
    // This registration asked for everything, yet its events hold only the daylight bit, because
    // only that value changed.
    EXPECT_EQ(sAll.un32Events.load(), OSAL_TIME_UPDATE_MASK_DST);
    EXPECT_EQ(sAll.un32Changes.load(), OSAL_TIME_UPDATE_MASK_DST);

    // Setting the time: bit 1 once; the same time again (same offset) says nothing.
    EXPECT_EQ(OSAL_eTimeSet(2000000000u), OSAL_SUCCESS);
    EXPECT_EQ(sTimeSet.iCount.load(), 1);
    EXPECT_EQ(sTimeSet.un32Events.load(), OSAL_TIME_UPDATE_MASK_TIME_SET);
    EXPECT_EQ(sAll.iCount.load(), 3);

    // An unregistered callback is not called again.
    EXPECT_EQ(OSAL_eTimeSetUnRegisterNotification(hGmt), OSAL_SUCCESS);
    // The offset goes from 60 to -60, a real change. The rise of sAll to 4 proves that a
    // notification went out, so the unchanged sGmt count means its callback was skipped.
    EXPECT_EQ(OSAL_eTimeSetGmtOffset(-60), OSAL_SUCCESS);
    EXPECT_EQ(sGmt.iCount.load(), 1);
    EXPECT_EQ(sAll.iCount.load(), 4);
    EXPECT_EQ(OSAL_eTimeSetUnRegisterNotification(hAll), OSAL_SUCCESS);
    // hTimeSet stays registered: the stop frees it (the sanitizer build shows a leak otherwise).
}

TEST_F(TimeTest, RegistrationArgumentsAreChecked)
{
    Calls sCalls;
    // A non-null filler. Only its address is passed while it holds this value, and it is cleared
    // before the registration that is expected to succeed.
    OSAL_TIME_NOTIFICATION_OBJECT hNote = reinterpret_cast<OSAL_TIME_NOTIFICATION_OBJECT>(0x1);
    EXPECT_EQ(OSAL_eTimeSetRegisterNotification(nullptr, 1, vRecord, &sCalls), OSAL_ERROR_INVALID_INPUT);
    EXPECT_EQ(OSAL_eTimeSetRegisterNotification(&hNote, 1, nullptr, &sCalls), OSAL_ERROR_INVALID_INPUT);
    EXPECT_EQ(OSAL_eTimeSetRegisterNotification(&hNote, 8, vRecord, &sCalls), OSAL_ERROR_INVALID_INPUT);
    EXPECT_EQ(OSAL_eTimeSetUnRegisterNotification(nullptr), OSAL_ERROR_INVALID_INPUT);
    // A mask of 0 is accepted and never called.
    hNote = nullptr;
    ASSERT_EQ(OSAL_eTimeSetRegisterNotification(&hNote, 0, vRecord, &sCalls), OSAL_SUCCESS);
    // A real change is needed here: events are the mask AND the changes, so a mask of 0 leaves
    // nothing to report.
    EXPECT_EQ(OSAL_eTimeSetGmtOffset(15), OSAL_SUCCESS);
    EXPECT_EQ(sCalls.iCount.load(), 0);
    EXPECT_EQ(OSAL_eTimeSetUnRegisterNotification(hNote), OSAL_SUCCESS);
}

TEST_F(TimeTest, ConcurrentSettersLoseNoChange)
{
    // One task moves the GMT offset back and forth while another sets the daylight adjustment:
    // each setter changes its own value from the stored ones, so neither undoes the other.
    for (int iRound = 0; iRound < 50; ++iRound)
    {
        // Back to 0 each round, so that a lost update shows: if the GMT setter wrote back a
        // daylight value it had read earlier, the final read would give 0 instead of 60.
        ASSERT_EQ(OSAL_eTimeSetDstAdjustment(0), OSAL_SUCCESS);
        std::atomic<bool> bGo{false};
        std::thread oGmt(
            [&]
            {
                // Both threads spin until the flag is set, so that they start together. Otherwise
                // the first could finish its loop before the second exists.
                while (!bGo.load())
                {
                }
                // Alternating values make each call a real change, and 200 of them give the single
                // daylight set on the other thread something to collide with.
                for (int i = 0; i < 200; ++i)
                {
                    (void)OSAL_eTimeSetGmtOffset(static_cast<int16_t>(i % 2 == 0 ? 60 : -60));
                }
            });
        std::thread oDst(
            [&]
            {
                while (!bGo.load())
                {
                }
                (void)OSAL_eTimeSetDstAdjustment(60);
            });
        bGo.store(true);
        // Both joins come before the assertions: a failed ASSERT returns from the test, and
        // destroying a std::thread that is still joinable ends the process.
        oGmt.join();
        oDst.join();
        uint32_t un32Dst = 0;
        ASSERT_EQ(OSAL_eTimeGetDstAdjustment(&un32Dst), OSAL_SUCCESS);
        ASSERT_EQ(un32Dst, 60u) << "round " << iRound;
    }
}

// ---------------------------------------------------------------------------------------------
// Date text
// ---------------------------------------------------------------------------------------------

TEST_F(TimeTest, DateTextIsReadAfterTheCallersFirstToken)
{
    // The text is local time, so the expected UTC values are one hour lower than the written time.
    ASSERT_EQ(OSAL_eTimeSetGmtOffset(60), OSAL_SUCCESS);
    struct Case
    {
        const char* pacText;
        uint32_t un32Expected;
    };
    // Fields run month, day, year, then the time. 02/29/2000 12:34:56 is 951782400 + 45296 =
    // 951827696 as written, less 3600 for the offset. 1:0:0 on the first day gives exactly 0, a
    // valid result, while 0:0:0 would give -3600 and is an error.
    const Case CASES[] = {
        {"DATE 02/29/2000 12:34:56\n", 951827696u - 3600u},
        {"DATE 1 1 1970 1:0:0", 0u},
        {"DATE 12/31/2105 23:59:59", 4291747199u - 3600u},
        {"DATE 02/29/2000 12:34", OSAL_TIME_MKTIME_ERROR},    // a field missing
        {"DATE 02/xx/2000 12:34:56", OSAL_TIME_MKTIME_ERROR}, // not a number
        {"DATE 02/29/1969 12:34:56", OSAL_TIME_MKTIME_ERROR}, // before the epoch
        {"DATE 1/1/1970 0:0:0", OSAL_TIME_MKTIME_ERROR},      // the GMT offset takes it below 0
        {"DATE 1/1/99999999999 0:0:0", OSAL_TIME_MKTIME_ERROR},
    };
    for (const Case& c : CASES)
    {
        SCOPED_TRACE(c.pacText);
        // strtok_r writes terminators into its input, so the literal is copied to a writable
        // buffer, with its own terminator included.
        std::vector<char> acText(c.pacText, c.pacText + std::strlen(c.pacText) + 1);
        char* pacSave = nullptr;
        // Takes the first token as a caller would. pacSave then points past it, and the reader
        // goes on from there.
        ASSERT_STREQ(strtok_r(acText.data(), " /:\n", &pacSave), "DATE");
        uint32_t un32Out = 5;
        OSAL_TM_STRUCT sTm = {};
        EXPECT_EQ(OSAL_un32TimeReadDateText(&pacSave, &un32Out, &sTm), c.un32Expected);
        // The output gets the same value as the return, on errors too: the initial 5 must be
        // replaced by the error value.
        EXPECT_EQ(un32Out, c.un32Expected);
    }
    uint32_t un32Out = 0;
    OSAL_TM_STRUCT sTm = {};
    EXPECT_EQ(OSAL_un32TimeReadDateText(nullptr, &un32Out, &sTm), OSAL_TIME_MKTIME_ERROR);
}

// ---------------------------------------------------------------------------------------------
// Without the module
// ---------------------------------------------------------------------------------------------

TEST(TimeNotStarted, ReadersFallBackAndSettersDoNothing)
{
    // A plain TEST without the fixture, so the module is not started. The value 5 shows that the
    // getters do write their fallback of 0.
    int16_t n16Gmt = 5;
    uint32_t un32Dst = 5;
    // The setter reports success although nothing is stored, as the 0 read back below shows.
    EXPECT_EQ(OSAL_eTimeSetGmtOffset(120), OSAL_SUCCESS);
    EXPECT_EQ(OSAL_eTimeGetGmtOffset(&n16Gmt), OSAL_SUCCESS);
    EXPECT_EQ(n16Gmt, 0);
    EXPECT_EQ(OSAL_eTimeGetDstAdjustment(&un32Dst), OSAL_SUCCESS);
    EXPECT_EQ(un32Dst, 0u);
    uint32_t un32Utc = 0;
    EXPECT_EQ(OSAL_eTimeGet(&un32Utc), OSAL_ERROR_INVALID_TIME);
    OSAL_TIME_NOTIFICATION_OBJECT hNote = nullptr;
    Calls sCalls;
    // Registration, unlike the setters, must not report success without the module, and it leaves
    // the handle null.
    EXPECT_NE(OSAL_eTimeSetRegisterNotification(&hNote, 1, vRecord, &sCalls), OSAL_SUCCESS);
    EXPECT_EQ(hNote, nullptr);
    OSAL_vTimeStop(); // tolerated
}

TEST(TimeNotStarted, StartStopStart)
{
    ASSERT_TRUE(OSAL_bTimeStart());
    Calls sCalls;
    OSAL_TIME_NOTIFICATION_OBJECT hNote = nullptr;
    ASSERT_EQ(OSAL_eTimeSetRegisterNotification(&hNote, 2, vRecord, &sCalls), OSAL_SUCCESS);
    // Stops with the registration still in place. The stop frees it, so hNote must not be
    // unregistered afterwards.
    OSAL_vTimeStop();
    ASSERT_TRUE(OSAL_bTimeStart());
    // The restarted module accepts and stores values again, as the read of 30 below confirms.
    EXPECT_EQ(OSAL_eTimeSetGmtOffset(30), OSAL_SUCCESS);
    EXPECT_EQ(sCalls.iCount.load(), 0); // the stop dropped the registration
    int16_t n16Gmt = 0;
    EXPECT_EQ(OSAL_eTimeGetGmtOffset(&n16Gmt), OSAL_SUCCESS);
    EXPECT_EQ(n16Gmt, 30);
    OSAL_vTimeStop();
}

} // namespace
