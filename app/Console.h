// The updater's console: every line goes to standard output whole, ended and flushed, even when
// several threads print at once.
#pragma once

/**
 * Print one line: the formatted text and a line end, then flush standard output.
 * A NULL format prints nothing.
 */
void consolePrintLine(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
