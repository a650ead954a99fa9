// modsim: runs the radio-module simulator on its own pseudo-terminal until SIGINT or SIGTERM, so
// that a host program can be pointed at the slave path it prints. With --image the received
// firmware image is written to a file at the end; with --verbose every frame is printed to
// standard error as it goes by. With --lineup N[,K] the module carries a made-up line-up of N
// channels over K categories (4 when not given), answers channel information and selects from it,
// and sends it after every module configuration, at most 16 indications unconfirmed at a time and
// the unconfirmed ones again after a second.
#include "sim/sim_module.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

// ---------------------------------------------------------------------------------------------
// Options
// ---------------------------------------------------------------------------------------------

namespace
{
constexpr long LOG_POLL_NS = 100L * 1000L * 1000L; // how often the log is printed in --verbose
constexpr int EXIT_USAGE = 2;                      // bad command line
constexpr int EXIT_FAILED = 1;                     // simulator or image file failed

void usage()
{
    std::fprintf(
        stderr, "usage: modsim [--type HH-HH-HH] [--sw HH-HH-HH] [--new-sw HH-HH-HH] [--erase-ms N]\n"
                "              [--erase-status N] [--power PATH] [--reset PATH] [--restart-after-update MS]\n"
                "              [--no-speed-check] [--lineup N[,K]] [--image FILE] [--verbose]\n");
}

// "HH-HH-HH" in hex.
bool parseTriple(const char* s, SIM_TRIPLE& t)
{
    unsigned a = 0, b = 0, c = 0;
    char tail = 0;
    if (std::sscanf(s, "%2x-%2x-%2x%c", &a, &b, &c, &tail) != 3)
    {
        return false;
    }
    t = {static_cast<uint8_t>(a), static_cast<uint8_t>(b), static_cast<uint8_t>(c)};
    return true;
}

bool parseNumber(const char* s, long lMax, long& v)
{
    char* end = nullptr;
    errno = 0;
    v = std::strtol(s, &end, 10);
    return errno == 0 && end != s && *end == '\0' && v >= 0 && v <= lMax;
}

constexpr unsigned LINEUP_CATEGORIES = 4;        // categories of --lineup N
constexpr unsigned LINEUP_MAX_CHANNELS = 0x7FFE; // the largest service id
constexpr unsigned LINEUP_MAX_CATEGORIES = 63;   // broadcast category ids 1 .. 63
constexpr uint32_t LINEUP_WINDOW = 16;           // indications unconfirmed at a time
constexpr uint32_t LINEUP_RESEND_MS = 1000;      // resend of unconfirmed ones

struct OPTIONS
{
    SIM_CONFIG_STRUCT cfg; // simulator configuration
    std::string image;     // where the image goes at the end ("" nowhere)
    bool bVerbose = false; // print frames
};

bool parseOptions(int argc, char** argv, OPTIONS& o)
{
    for (int i = 1; i < argc; ++i)
    {
        const std::string a = argv[i];
        const bool bHasValue = i + 1 < argc;
        long v = 0;
        if (a == "--verbose")
        {
            o.bVerbose = true;
        }
        else if (a == "--no-speed-check")
        {
            o.cfg.bCheckLineSpeed = false;
        }
        else if (!bHasValue)
        {
            std::fprintf(stderr, "modsim: %s needs a value or is unknown\n", a.c_str());
            return false;
        }
        else if (a == "--type" || a == "--sw" || a == "--new-sw")
        {
            SIM_TRIPLE t{};
            if (!parseTriple(argv[++i], t))
            {
                std::fprintf(stderr, "modsim: %s wants HH-HH-HH, not %s\n", a.c_str(), argv[i]);
                return false;
            }
            if (a == "--type")
            {
                o.cfg.sVersion.sType = t;
            }
            else if (a == "--sw")
            {
                o.cfg.sVersion.sSoftware = t;
            }
            else
            {
                o.cfg.sUpdatedSoftware = t;
                o.cfg.bUpdatedSoftwareSet = true;
            }
        }
        else if (a == "--erase-ms" || a == "--restart-after-update")
        {
            if (!parseNumber(argv[++i], 3600L * 1000L, v))
            {
                std::fprintf(stderr, "modsim: %s wants milliseconds, not %s\n", a.c_str(), argv[i]);
                return false;
            }
            if (a == "--erase-ms")
            {
                o.cfg.un32EraseDelayMs = static_cast<uint32_t>(v);
            }
            else
            {
                o.cfg.n32RestartAfterUpdateMs = static_cast<int32_t>(v);
            }
        }
        else if (a == "--lineup")
        {
            unsigned un32Channels = 0;
            unsigned un32Categories = LINEUP_CATEGORIES;
            char tail = 0;
            const int n = std::sscanf(argv[++i], "%u,%u%c", &un32Channels, &un32Categories, &tail);
            if ((n != 1 && n != 2) || un32Channels > LINEUP_MAX_CHANNELS || un32Categories == 0 ||
                un32Categories > LINEUP_MAX_CATEGORIES)
            {
                std::fprintf(stderr, "modsim: --lineup wants N[,K] with N 0..%u and K 1..%u, not %s\n",
                             LINEUP_MAX_CHANNELS, LINEUP_MAX_CATEGORIES, argv[i]);
                return false;
            }
            o.cfg.lineup = SIM_sMakeLineup(un32Channels, un32Categories);
            o.cfg.bRadio = true;
            o.cfg.bLineupAfterConfig = true;
            o.cfg.un32IndicationWindow = LINEUP_WINDOW;
            o.cfg.un32IndicationResendMs = LINEUP_RESEND_MS;
        }
        else if (a == "--erase-status")
        {
            if (!parseNumber(argv[++i], 255, v))
            {
                std::fprintf(stderr, "modsim: --erase-status wants 0..255, not %s\n", argv[i]);
                return false;
            }
            o.cfg.un8EraseStatus = static_cast<uint8_t>(v);
        }
        else if (a == "--power")
        {
            o.cfg.powerGpioPath = argv[++i];
        }
        else if (a == "--reset")
        {
            o.cfg.resetGpioPath = argv[++i];
        }
        else if (a == "--image")
        {
            o.image = argv[++i];
        }
        else
        {
            std::fprintf(stderr, "modsim: unknown option %s\n", a.c_str());
            return false;
        }
    }
    return true;
}

void printEntry(const SIM_LOG_ENTRY_STRUCT& e)
{
    std::fprintf(stderr,
                 "%8llu %s #%u seq %u type %u op %04X notes %04X speed %u:", (unsigned long long)e.un64TimeMs,
                 e.eDirection == SIM_DIR_TO_HOST ? "->" : "<-", e.un32Index, e.un8Sequence, e.un8Type,
                 e.un16Opcode, e.un32Notes, e.un32LineSpeed);
    const size_t tShown = e.payload.size() < 24 ? e.payload.size() : 24;
    for (size_t i = 0; i < tShown; ++i)
    {
        std::fprintf(stderr, " %02X", e.payload[i]);
    }
    std::fprintf(stderr, "%s\n", tShown < e.payload.size() ? " ..." : "");
}

bool writeImage(const std::string& path, const std::vector<uint8_t>& image)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
    {
        std::fprintf(stderr, "modsim: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
        return false;
    }
    const bool bOk = std::fwrite(image.data(), 1, image.size(), f) == image.size();
    return std::fclose(f) == 0 && bOk;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Main
// ---------------------------------------------------------------------------------------------

int main(int argc, char** argv)
{
    OPTIONS o;
    if (!parseOptions(argc, argv, o))
    {
        usage();
        return EXIT_USAGE;
    }
    // The signals are taken synchronously below; block them before the simulator thread starts.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);

    SIM_OBJECT* sim = SIM_hCreate(o.cfg);
    if (sim == nullptr)
    {
        std::fprintf(stderr, "modsim: cannot open a pseudo-terminal\n");
        return EXIT_FAILED;
    }
    std::printf("%s\n", SIM_pcSlavePath(sim));
    std::fflush(stdout);

    size_t tShown = 0;
    const struct timespec tick = {0, LOG_POLL_NS};
    for (;;)
    {
        const int sig = sigtimedwait(&set, nullptr, &tick);
        if (o.bVerbose)
        {
            const auto log = SIM_vLog(sim);
            for (; tShown < log.size(); ++tShown)
            {
                printEntry(log[tShown]);
            }
        }
        if (sig == SIGINT || sig == SIGTERM)
        {
            break;
        }
    }
    const SIM_COUNTERS_STRUCT c = SIM_sCounters(sim);
    std::fprintf(stderr, "modsim: %u frames sent, %u received, %u blocks stored\n", c.un32FramesSent,
                 c.un32FramesReceived, SIM_un32BlocksStored(sim));
    for (const std::string& p : SIM_vProblems(sim))
    {
        std::fprintf(stderr, "modsim: host fault: %s\n", p.c_str());
    }
    bool bOk = true;
    if (!o.image.empty())
    {
        bOk = writeImage(o.image, SIM_vImage(sim));
    }
    SIM_vDestroy(sim);
    return bOk ? 0 : EXIT_FAILED;
}
