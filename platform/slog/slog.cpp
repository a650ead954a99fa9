// slogf on standard error.

#include "slog/slog.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <unistd.h>

// Formats in two passes, one to measure and one to fill, then writes the line out; the result
// counts an added line end too.
int slogf(int opcode, int severity, const char* fmt, ...)
{
    (void)opcode;
    if (fmt == nullptr || severity < 0 || severity > SLOG_SEVERITY_MAX)
    {
        errno = EINVAL;
        return -1;
    }
    va_list args;
    va_start(args, fmt);
    va_list again;
    // The measuring pass uses up args, so the filling pass needs its own copy.
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, fmt, args);
    va_end(args);
    if (length < 0)
    {
        va_end(again);
        return -1;
    }
    // vsnprintf also stores a terminating null: "abc" needs 4 bytes, cut back to 3 below.
    std::string line(static_cast<size_t>(length) + 1, '\0');
    (void)std::vsnprintf(line.data(), line.size(), fmt, again);
    va_end(again);
    line.resize(static_cast<size_t>(length));
    if (line.empty() || line.back() != '\n')
    {
        line.push_back('\n');
    }
    size_t done = 0;
    // write may accept only part of the line; done marks where the next call resumes.
    while (done < line.size())
    {
        const ssize_t n = write(STDERR_FILENO, line.data() + done, line.size() - done);
        if (n < 0)
        {
            if (errno == EINTR)
            {
                continue;
            }
            return -1;
        }
        done += static_cast<size_t>(n);
    }
    return static_cast<int>(done);
}
