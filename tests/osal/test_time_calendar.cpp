// The calendar: break-down, normalisation, differences and the texts. Pure code: no OSAL start.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "osal/osal_time.h"

namespace
{

struct BreakDownCase
{
    uint32_t un32Seconds;
    int32_t n32Year; // full year
    int32_t n32Mon;  // 0-11
    int32_t n32Mday;
    int32_t n32Hour;
    int32_t n32Min;
    int32_t n32Sec;
    int32_t n32Wday;
    int32_t n32Yday;
};

// Reference dates worked out by hand from day counts (10957 days 1970 -> 2000, 47541 days to 2100).
constexpr BreakDownCase BREAK_DOWN_CASES[] = {
    {0u, 1970, 0, 1, 0, 0, 0, 4, 0},                // the epoch, a Thursday
    {86399u, 1970, 0, 1, 23, 59, 59, 4, 0},         // last second of the first day
    {68169600u, 1972, 1, 29, 0, 0, 0, 2, 59},       // 1972-02-29, first leap day after the epoch
    {68256000u, 1972, 2, 1, 0, 0, 0, 3, 60},        // the day after it
    {946684799u, 1999, 11, 31, 23, 59, 59, 5, 364}, // the last second of 1999
    {946684800u, 2000, 0, 1, 0, 0, 0, 6, 0},        // 2000-01-01, a Saturday
    {951782400u, 2000, 1, 29, 0, 0, 0, 2, 59},      // 2000 is a leap year (divisible by 400)
    {951868800u, 2000, 2, 1, 0, 0, 0, 3, 60},       // ... so March starts on day 60
    {978220800u, 2000, 11, 31, 0, 0, 0, 0, 365},    // day 365 of a leap year
    {1709164800u, 2024, 1, 29, 0, 0, 0, 4, 59},     // an ordinary leap day
    {2147483647u, 2038, 0, 19, 3, 14, 7, 2, 18},    // the signed 32-bit limit
    {4107456000u, 2100, 1, 28, 0, 0, 0, 0, 58},     // 2100-02-28 ...
    {4107542400u, 2100, 2, 1, 0, 0, 0, 1, 59},      // ... is followed by March 1: 2100 is no leap year
    {4294967295u, 2106, 1, 7, 6, 28, 15, 0, 37},    // the last second the count can hold
};

TEST(TimeCalendar, GmtimeBreaksDownKnownDates)
{
    for (const BreakDownCase& c : BREAK_DOWN_CASES)
    {
        SCOPED_TRACE(c.un32Seconds);
        OSAL_TM_STRUCT sTm;
        std::memset(&sTm, 0x5A, sizeof(sTm));
        ASSERT_EQ(OSAL_psGmtime(&c.un32Seconds, &sTm), &sTm);
        EXPECT_EQ(sTm.n32Year + 1900, c.n32Year);
        EXPECT_EQ(sTm.n32Mon, c.n32Mon);
        EXPECT_EQ(sTm.n32Mday, c.n32Mday);
        EXPECT_EQ(sTm.n32Hour, c.n32Hour);
        EXPECT_EQ(sTm.n32Min, c.n32Min);
        EXPECT_EQ(sTm.n32Sec, c.n32Sec);
        EXPECT_EQ(sTm.n32Wday, c.n32Wday);
        EXPECT_EQ(sTm.n32Yday, c.n32Yday);
        EXPECT_EQ(sTm.n32Isdst, 0);
    }
}

TEST(TimeCalendar, MktimeInvertsGmtime)
{
    for (const BreakDownCase& c : BREAK_DOWN_CASES)
    {
        SCOPED_TRACE(c.un32Seconds);
        OSAL_TM_STRUCT sTm = {};
        sTm.n32Year = c.n32Year - 1900;
        sTm.n32Mon = c.n32Mon;
        sTm.n32Mday = c.n32Mday;
        sTm.n32Hour = c.n32Hour;
        sTm.n32Min = c.n32Min;
        sTm.n32Sec = c.n32Sec;
        sTm.n32Wday = -99; // recomputed
        sTm.n32Yday = -99; // recomputed
        EXPECT_EQ(OSAL_un32Mktime(&sTm), c.un32Seconds);
        EXPECT_EQ(sTm.n32Wday, c.n32Wday);
        EXPECT_EQ(sTm.n32Yday, c.n32Yday);
    }
}

TEST(TimeCalendar, GmtimeAndMktimeAgreeAcrossTheRange)
{
    // Every 7919th day at a moving time of day, from the epoch to the end of the 32-bit range.
    for (uint64_t un64S = 0; un64S <= UINT32_MAX; un64S += 7919ull * 86400ull + 3607ull)
    {
        const uint32_t un32S = static_cast<uint32_t>(un64S);
        OSAL_TM_STRUCT sTm = {};
        ASSERT_NE(OSAL_psGmtime(&un32S, &sTm), nullptr);
        ASSERT_GE(sTm.n32Mday, 1);
        ASSERT_LE(sTm.n32Mday, 31);
        OSAL_TM_STRUCT sCopy = sTm;
        ASSERT_EQ(OSAL_un32Mktime(&sCopy), un32S) << un32S;
    }
}

struct NormaliseCase
{
    const char* pacWhat;
    OSAL_TM_STRUCT sIn; // sec, min, hour, mday, mon, year-1900, wday, yday, daylight
    uint32_t un32Expected;
    int32_t n32Year; // expected normalised fields (years since 1900)
    int32_t n32Mon;
    int32_t n32Mday;
    int32_t n32Hour;
    int32_t n32Min;
    int32_t n32Sec;
};

const NormaliseCase NORMALISE_CASES[] = {
    {"60 seconds carry into a minute", {60, 0, 0, 1, 0, 70, 0, 0, 0}, 60u, 70, 0, 1, 0, 1, 0},
    {"negative seconds borrow a minute", {-1, 1, 0, 1, 0, 70, 0, 0, 0}, 59u, 70, 0, 1, 0, 0, 59},
    {"25 hours carry into a day", {0, 0, 25, 1, 0, 70, 0, 0, 0}, 90000u, 70, 0, 2, 1, 0, 0},
    {"day 0 is the last day of the month before",
     {0, 0, 0, 0, 2, 100, 0, 0, 0},
     951782400u,
     100,
     1,
     29,
     0,
     0,
     0},
    {"day 32 of January is February 1", {0, 0, 0, 32, 0, 70, 0, 0, 0}, 2678400u, 70, 1, 1, 0, 0, 0},
    {"month 12 is January of the next year", {0, 0, 0, 1, 12, 99, 0, 0, 0}, 946684800u, 100, 0, 1, 0, 0, 0},
    {"month -1 is December of the year before",
     {0, 0, 0, 1, -1, 101, 0, 0, 0},
     975628800u,
     100,
     11,
     1,
     0,
     0,
     0},
    {"day 366 of 2000 is 2000-12-31", {0, 0, 0, 366, 0, 100, 0, 0, 0}, 978220800u, 100, 11, 31, 0, 0, 0},
    {"minus one day from 1970-01-02", {0, 0, -24, 2, 0, 70, 0, 0, 0}, 0u, 70, 0, 1, 0, 0, 0},
    {"daylight seconds are subtracted", {0, 0, 1, 1, 0, 70, 0, 0, 3600}, 0u, 70, 0, 1, 1, 0, 0},
    {"negative daylight seconds are ignored", {0, 0, 1, 1, 0, 70, 0, 0, -3600}, 3600u, 70, 0, 1, 1, 0, 0},
};

TEST(TimeCalendar, MktimeNormalisesFields)
{
    for (const NormaliseCase& c : NORMALISE_CASES)
    {
        SCOPED_TRACE(c.pacWhat);
        OSAL_TM_STRUCT sTm = c.sIn;
        EXPECT_EQ(OSAL_un32Mktime(&sTm), c.un32Expected);
        EXPECT_EQ(sTm.n32Year, c.n32Year);
        EXPECT_EQ(sTm.n32Mon, c.n32Mon);
        EXPECT_EQ(sTm.n32Mday, c.n32Mday);
        EXPECT_EQ(sTm.n32Hour, c.n32Hour);
        EXPECT_EQ(sTm.n32Min, c.n32Min);
        EXPECT_EQ(sTm.n32Sec, c.n32Sec);
    }
}

TEST(TimeCalendar, MktimeRefusesWhatDoesNotFit)
{
    struct Case
    {
        const char* pacWhat;
        OSAL_TM_STRUCT sIn;
    };
    const Case CASES[] = {
        {"years since 1900 of 69", {0, 0, 0, 1, 0, 69, 0, 0, 0}},
        {"1969-12-31 23:59:59 reached by borrowing", {-1, 0, 0, 1, 0, 70, 0, 0, 0}},
        {"daylight seconds pushing the epoch below 0", {0, 0, 0, 1, 0, 70, 0, 0, 1}},
        {"the first second after the 32-bit range", {16, 28, 6, 7, 1, 206, 0, 0, 0}},
        {"year 2200", {0, 0, 0, 1, 0, 300, 0, 0, 0}},
        {"extreme fields", {INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, 0, 0, 0}},
        {"extreme negative fields",
         {INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN, 0, 0, 0}},
    };
    for (const Case& c : CASES)
    {
        SCOPED_TRACE(c.pacWhat);
        OSAL_TM_STRUCT sTm = c.sIn;
        EXPECT_EQ(OSAL_un32Mktime(&sTm), OSAL_TIME_MKTIME_ERROR);
    }
    EXPECT_EQ(OSAL_un32Mktime(nullptr), OSAL_TIME_MKTIME_ERROR);
}

TEST(TimeCalendar, DifftimeWrapsInUnsigned32Bits)
{
    EXPECT_EQ(OSAL_dDifftime(1, 2), 4294967295.0);
    EXPECT_EQ(OSAL_dDifftime(2, 1), 1.0);
    EXPECT_EQ(OSAL_dDifftime(7, 7), 0.0);
    EXPECT_EQ(OSAL_dDifftime(0, UINT32_MAX), 1.0);
}

TEST(TimeCalendar, AsctimeText)
{
    struct Case
    {
        uint32_t un32Seconds;
        const char* pacText;
    };
    const Case CASES[] = {
        {0u, "Thu Jan 1 00:00:00 1970"}, // the day of month is not padded, there is no newline
        {951782400u, "Tue Feb 29 00:00:00 2000"},
        {4107542400u, "Mon Mar 1 00:00:00 2100"},
        {1234567890u, "Fri Feb 13 23:31:30 2009"},
    };
    for (const Case& c : CASES)
    {
        OSAL_TM_STRUCT sTm = {};
        ASSERT_NE(OSAL_psGmtime(&c.un32Seconds, &sTm), nullptr);
        char acText[OSAL_TIME_ASCTIME_BYTES];
        EXPECT_EQ(OSAL_pacAsctime(&sTm, acText), acText);
        EXPECT_STREQ(acText, c.pacText);
    }
}

TEST(TimeCalendar, AsctimeStaysInsideItsNamesAndBuffer)
{
    // A hand-filled record may hold anything: no name table is read out of range and no more than
    // 26 bytes are written.
    char acText[64];
    std::memset(acText, '#', sizeof(acText));
    OSAL_TM_STRUCT sTm = {INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN, 12, INT32_MAX, 7, 0, 0};
    EXPECT_EQ(OSAL_pacAsctime(&sTm, acText), acText);
    EXPECT_EQ(std::string(acText).rfind("??? ??? ", 0), 0u) << acText;
    EXPECT_EQ(std::strlen(acText), OSAL_TIME_ASCTIME_BYTES - 1);
    for (size_t i = OSAL_TIME_ASCTIME_BYTES; i < sizeof(acText); ++i)
    {
        EXPECT_EQ(acText[i], '#') << i;
    }
    sTm = {};
    sTm.n32Wday = -1;
    sTm.n32Mon = -1;
    sTm.n32Mday = 1;
    sTm.n32Year = 70;
    EXPECT_STREQ(OSAL_pacAsctime(&sTm, acText), "??? ??? 1 00:00:00 1970");
}

TEST(TimeCalendar, NullArgumentsWriteNothing)
{
    uint32_t un32Zero = 0;
    OSAL_TM_STRUCT sTm = {};
    char acText[OSAL_TIME_ASCTIME_BYTES] = "untouched";
    EXPECT_EQ(OSAL_psGmtime(nullptr, &sTm), nullptr);
    EXPECT_EQ(OSAL_psGmtime(&un32Zero, nullptr), nullptr);
    EXPECT_EQ(OSAL_psLocaltime(nullptr, &sTm), nullptr);
    EXPECT_EQ(OSAL_psLocaltime(&un32Zero, nullptr), nullptr);
    EXPECT_EQ(OSAL_pacAsctime(nullptr, acText), acText);
    EXPECT_STREQ(acText, "untouched");
    EXPECT_EQ(OSAL_pacAsctime(&sTm, nullptr), nullptr);
    EXPECT_EQ(OSAL_pacCtime(nullptr, acText), acText);
    EXPECT_STREQ(acText, "untouched");
    EXPECT_EQ(OSAL_pacCtime(&un32Zero, nullptr), nullptr);
}

TEST(TimeCalendar, HostTimeZoneNeverLeaksIn)
{
    // The calendar is written out: a host time zone must not move any result.
    ASSERT_EQ(setenv("TZ", "Pacific/Kiritimati", 1), 0);
    tzset();
    const uint32_t un32S = 951782400u;
    OSAL_TM_STRUCT sTm = {};
    ASSERT_NE(OSAL_psGmtime(&un32S, &sTm), nullptr);
    EXPECT_EQ(sTm.n32Hour, 0);
    EXPECT_EQ(sTm.n32Mday, 29);
    ASSERT_NE(OSAL_psLocaltime(&un32S, &sTm), nullptr); // no offsets set: local is UTC
    EXPECT_EQ(sTm.n32Hour, 0);
    char acText[OSAL_TIME_ASCTIME_BYTES];
    EXPECT_STREQ(OSAL_pacCtime(&un32S, acText), "Tue Feb 29 00:00:00 2000");
    EXPECT_EQ(OSAL_un32Mktime(&sTm), un32S);
}

} // namespace
