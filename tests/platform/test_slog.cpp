// slogf: one whole line on standard error per call, refused arguments reported.

#include "slog/slog.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <thread>
#include <vector>

namespace
{

TEST(Slogf, WritesTheFormattedMessageAsOneLine)
{
    struct Case
    {
        std::string written; // what slogf is handed (as a "%s" argument)
        std::string shown;   // what standard error receives
    };
    // A newline is added only when the text lacks one, so empty text still gives a line of its
    // own. The 5000-character case shows that long messages are not cut.
    const std::vector<Case> cases = {
        {"SimpleTimer: couldn't create a timer", "SimpleTimer: couldn't create a timer\n"},
        {"already ended\n", "already ended\n"},
        {"", "\n"},
        {std::string(5000, 'x'), std::string(5000, 'x') + "\n"},
    };
    for (const Case& c : cases)
    {
        testing::internal::CaptureStderr();
        const int n = slogf(10000, 2, "%s", c.written.c_str());
        const std::string got = testing::internal::GetCapturedStderr();
        EXPECT_EQ(got, c.shown);
        // The result counts the bytes written, including an added newline: 14 for "already ended"
        // with its line end, and 5001 for the long text.
        EXPECT_EQ(n, static_cast<int>(c.shown.size()));
    }
    testing::internal::CaptureStderr();
    slogf(10000, 2, "channelId: %d", -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "channelId: -1\n");
}

TEST(Slogf, RefusesANullFormatAndUnknownSeverities)
{
    // The nearest values outside the accepted range of 0 to SLOG_SEVERITY_MAX.
    const int severities[] = {-1, SLOG_SEVERITY_MAX + 1};
    for (int severity : severities)
    {
        testing::internal::CaptureStderr();
        errno = 0;
        EXPECT_EQ(slogf(10000, severity, "text"), -1);
        EXPECT_EQ(errno, EINVAL);
        // A refused call must not leave partial output behind.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    }
    testing::internal::CaptureStderr();
    errno = 0;
    EXPECT_EQ(slogf(10000, 2, nullptr), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(Slogf, LinesFromSeveralThreadsStayWhole)
{
    constexpr int kThreads = 4;
    constexpr int kLines = 200;
    const std::string body(300, 'a');
    // Capturing redirects standard error for the whole process, so it starts before the first
    // thread and ends after the last join.
    testing::internal::CaptureStderr();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
    {
        // The loop counter is copied because it changes while the threads run; body outlives them
        // and is shared by reference.
        threads.emplace_back(
            [&, t]
            {
                for (int i = 0; i < kLines; ++i)
                {
                    slogf(10000, 2, "%d:%s", t, body.c_str());
                }
            });
    }
    for (std::thread& t : threads)
    {
        t.join();
    }
    const std::string got = testing::internal::GetCapturedStderr();
    size_t lines = 0;
    size_t start = 0;
    while (start < got.size())
    {
        const size_t end = got.find('\n', start);
        // Fails if the output stops in the middle of a line.
        ASSERT_NE(end, std::string::npos);
        const std::string line = got.substr(start, end - start);
        // A whole line is one digit, a colon and 300 letters, 302 in all. The 2 relies on thread
        // numbers of a single digit, so kThreads must not exceed 10.
        ASSERT_EQ(line.size(), body.size() + 2) << line;
        EXPECT_EQ(line.substr(2), body);
        ++lines;
        start = end + 1;
    }
    // Four threads with 200 lines each must give 800; fewer means that output was lost.
    EXPECT_EQ(lines, static_cast<size_t>(kThreads * kLines));
}

} // namespace
