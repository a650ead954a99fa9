// Reading the updater's configuration file.

#include "UpdaterConfig.h"

#include "Console.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

// ------------------------------------------------------------------------------------------------
// Constants
// ------------------------------------------------------------------------------------------------

namespace
{

// First character of a format-1 file, and of each of its options.
constexpr char kOptionMark = '-';

// Option letters of format 1 (either case).
constexpr char kOptionSerialDevice = 'd';
constexpr char kOptionShutdownPin = 's';
constexpr char kOptionResetPin = 'q';

// Separators.
constexpr char kTokenSeparator = ' ';
constexpr char kKeySeparator = ':';

// Maps only ASCII A to Z, so the result does not depend on the locale and negative char values
// pass through unchanged.
char lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool isOptionLetter(char c)
{
    const char l = lower(c);
    return l == kOptionSerialDevice || l == kOptionShutdownPin || l == kOptionResetPin;
}

bool isLineEnd(char c)
{
    return c == '\r' || c == '\n';
}

// Read up to limit bytes; FALSE with errno on a read error.
bool readBounded(int fd, std::vector<char>& data, size_t limit)
{
    data.resize(limit);
    size_t done = 0;
    while (done < limit)
    {
        // One read may return fewer bytes than asked for, so keep reading until the limit or the
        // end of the file.
        const ssize_t n = read(fd, data.data() + done, limit - done);
        if (n < 0)
        {
            if (errno == EINTR)
            {
                continue;
            }
            return false;
        }
        if (n == 0)
        {
            break;
        }
        done += static_cast<size_t>(n);
    }
    data.resize(done);
    return true;
}

} // namespace

// ------------------------------------------------------------------------------------------------
// Values
// ------------------------------------------------------------------------------------------------

UpdaterConfig::UpdaterConfig()
    : m_serialDevice(UPDATERCONFIG_DEFAULT_SERIAL_DEVICE), m_shutdownPin(UPDATERCONFIG_DEFAULT_SHUTDOWN_PIN),
      m_resetPin(UPDATERCONFIG_DEFAULT_RESET_PIN)
{
}

bool UpdaterConfig::setValue(const std::string& key, const std::string& value)
{
    if (key == UPDATERCONFIG_KEY_SERIAL_DEVICE)
    {
        m_serialDevice = value;
    }
    else if (key == UPDATERCONFIG_KEY_SHUTDOWN_PIN)
    {
        m_shutdownPin = value;
    }
    else if (key == UPDATERCONFIG_KEY_RESET_PIN)
    {
        m_resetPin = value;
    }
    else
    {
        return false;
    }
    return true;
}

void UpdaterConfig::print() const
{
    if (m_serialDevice.empty())
    {
        consolePrintLine("empty device path");
    }
    else
    {
        consolePrintLine("Serial device path: %s", m_serialDevice.c_str());
    }
    consolePrintLine("Reset path: %s", m_resetPin.c_str());
    consolePrintLine("Power path: %s", m_shutdownPin.c_str());
}

// ------------------------------------------------------------------------------------------------
// Loading
// ------------------------------------------------------------------------------------------------

void UpdaterConfig::load(const std::string& path)
{
    consolePrintLine("config filePath: %s", path.c_str());
    if (path.empty())
    {
        consolePrintLine("No file specified, load defaults");
        return;
    }
    // Non-blocking open, so a FIFO without a writer cannot hold the updater up.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd == -1)
    {
        consolePrintLine("%s file open failed err: %d", path.c_str(), errno);
        return;
    }
    // With O_NONBLOCK left on, a FIFO whose writer has sent nothing yet would fail the read with
    // EAGAIN; once it is cleared, the read waits for data.
    const int flags = fcntl(fd, F_GETFL);
    if (flags != -1)
    {
        (void)fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    }
    consolePrintLine("config file path successfully opened");
    std::vector<char> data;
    const bool read = readBounded(fd, data, UPDATERCONFIG_TOKEN_SCAN_BYTES);
    // Saved at once, because close() may change errno.
    const int readError = errno;
    (void)close(fd);
    if (!read)
    {
        // Unreadable (a directory, an I/O error): the defaults stay.
        consolePrintLine("%s file open failed err: %d", path.c_str(), readError);
        return;
    }
    // An empty file goes to parseTokens(), which finds no token in it, so the values stay and are
    // printed.
    if (!data.empty() && data[0] == kOptionMark)
    {
        // The read used the larger format-2 bound, as the format shows only in the data; an option
        // line crossing the smaller bound is dropped whole.
        parseOptions(data.data(), data.size() < UPDATERCONFIG_OPTION_SCAN_BYTES
                                      ? data.size()
                                      : UPDATERCONFIG_OPTION_SCAN_BYTES);
    }
    else
    {
        parseTokens(data.data(), data.size());
    }
    print();
}

void UpdaterConfig::storeOption(char letter, const std::string& value)
{
    switch (lower(letter))
    {
    case kOptionSerialDevice:
        m_serialDevice = value;
        break;
    case kOptionShutdownPin:
        m_shutdownPin = value;
        break;
    case kOptionResetPin:
        m_resetPin = value;
        break;
    default:
        break;
    }
}

void UpdaterConfig::parseOptions(const char* data, size_t length)
{
    // Set for the format alone, even when no option below is stored.
    m_loaded = 1;
    size_t pos = 0;
    while (pos < length)
    {
        if (data[pos] != kOptionMark || pos + 1 >= length)
        {
            ++pos;
            continue;
        }
        const char letter = data[pos + 1];
        // An unknown option on a line of its own, such as "-v\n", is three bytes long, so the skip
        // lands on the mark of the next line.
        if (!isOptionLetter(letter) || pos + 2 >= length)
        {
            // Another option, or one cut off by the end: skip the mark, its letter and one more.
            pos += 3;
            continue;
        }
        // For "-D /dev/ser1\n" the blank at index 2 is dropped, the path is collected from 3 to
        // 11, and the line end at 12 stores it and sets pos to 13. "-D\n" stores an empty value
        // over the default.
        std::string value;
        bool holdsNul = false;
        size_t at = pos + 2;
        pos = length; // the end of the data before a line end discards the value
        for (; at < length; ++at)
        {
            const char c = data[at];
            if (c == ' ')
            {
                continue;
            }
            if (isLineEnd(c))
            {
                if (!holdsNul)
                {
                    storeOption(letter, value);
                }
                pos = at + 1;
                break;
            }
            // So "-D /dev/my-port\n" stores nothing and the earlier value stays: a format-1 path
            // cannot contain the mark.
            if (c == kOptionMark)
            {
                // A mark inside a value discards it; the scan resumes after the mark.
                pos = at + 1;
                break;
            }
            // Collecting goes on after a NUL so that pos still moves past the line end; only the
            // store is skipped there.
            holdsNul = holdsNul || c == '\0';
            value.push_back(c);
        }
    }
}

void UpdaterConfig::parseTokens(const char* data, size_t length)
{
    size_t start = 0;
    // pos runs up to length itself, so a last token without a separator after it is still handled.
    for (size_t pos = 0; pos <= length; ++pos)
    {
        if (pos < length && data[pos] != kTokenSeparator)
        {
            continue;
        }
        if (pos == length && pos == start)
        {
            break; // nothing after the last separator
        }
        // Two spaces in a row give an empty token here, whose empty key setValue() refuses.
        const std::string token(data + start, pos - start);
        start = pos + 1;
        const size_t colon = token.find(kKeySeparator);
        // Only the first colon splits, so a value may contain more: "SER_DEV:/dev/ser1" splits at
        // index 7. Without a colon the whole token is the key and the value is empty, so a bare
        // "SER_DEV" empties the device path.
        const std::string key = token.substr(0, colon);
        std::string value = colon == std::string::npos ? std::string() : token.substr(colon + 1);
        // A line end does not separate tokens: the value stops there, and the rest of the token,
        // up to the next space, is ignored.
        const size_t lineEnd = value.find('\n');
        if (lineEnd != std::string::npos)
        {
            value.resize(lineEnd);
        }
        if (value.find('\0') != std::string::npos)
        {
            continue;
        }
        (void)setValue(key, value);
    }
}
