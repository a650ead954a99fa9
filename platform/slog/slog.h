// Stand-in for the system logger: slogf writes its message to standard error, one line each.
#pragma once

// Highest severity value the logger knows (0 is the most severe).
constexpr int SLOG_SEVERITY_MAX = 7;

/**
 * Log one message.
 * The formatted text is written to standard error in a single write, followed by a line end
 * unless it already ends with one, so lines from different threads never interleave.
 * @param opcode   the major code of the message source (not printed).
 * @param severity 0..SLOG_SEVERITY_MAX (not printed).
 * @param fmt      printf-style format.
 * @return the number of bytes written.
 * @retval -1 errno EINVAL: fmt is NULL or the severity is out of range.
 * @retval -1 errno from the failed write or formatting.
 */
int slogf(int opcode, int severity, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
