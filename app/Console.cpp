// Line output on standard output.

#include "Console.h"

#include <cstdarg>
#include <cstdio>

void consolePrintLine(const char* fmt, ...)
{
    if (fmt == nullptr)
    {
        return;
    }
    // The stream lock keeps the text and its line end together and apart from other threads' lines.
    flockfile(stdout);
    va_list args;
    va_start(args, fmt);
    std::vfprintf(stdout, fmt, args);
    va_end(args);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    funlockfile(stdout);
}
