// Runs of tunerflash for the fault sweep and the soak (see sweep_run.h).
#include "sweep/sweep_run.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ftw.h>
#include <thread>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs the flashing program once in a child process and judges the result. A SweepWorkDir supplies
// the files, SWEEP_sRun forks a child that enters that directory and executes the program, and the
// parent polls until it ends or the time limit passes. The child's output goes to files there,
// which the parent reads back into a SWEEP_RUN_STRUCT. SWEEP_eClassify then weighs that record
// against the simulator's image and state. bPrepare must have succeeded before a run, and runs
// sharing one directory must not overlap, since they use the same output files.
extern char** environ;

#ifndef TUNERFLASH_PATH
#error "TUNERFLASH_PATH names the program under test"
#endif

// ---------------------------------------------------------------------------------------------
// Constants
// ---------------------------------------------------------------------------------------------

namespace
{

constexpr const char* kpacProgram = TUNERFLASH_PATH;
constexpr const char* kpacSystemTmp = "/tmp";
constexpr const char* kpacDone = "ZQUpdater Status: UPDATE DONE";
constexpr const char* kpacSuccess = "ZQUpdater Status: UPDATE SUCCESS";
// Counts as a claim of success just like kpacSuccess, so a run that prints it without the image in
// place is a false success.
constexpr const char* kpacVerifying = "Update Verifying.";
constexpr const char* kpacErrorPrefix = "ERROR:";
constexpr const char* kpacReflashPrefix = "Attempting to reflash";
constexpr int kiExpectedExit = 1;       // the program's exit status after UPDATE DONE
// Differs from kiExpectedExit, so SWEEP_eClassify sorts a failed setup as SWEEP_CRASH instead of
// taking it for a normal end.
constexpr int kiChildSetupFailed = 126; // a child that could not set itself up
// Also the precision of dSeconds: an exit may be noticed about this much late.
constexpr auto kPoll = std::chrono::milliseconds(20);
constexpr size_t kErrTail = 4000;           // how much of standard error a description shows
constexpr uint32_t kun32HeaderVersion = 40; // header offsets of the version fields
constexpr uint32_t kun32HeaderLowest = 44;
constexpr uint32_t kun32HeaderHighest = 48;
constexpr uint32_t kun32HeaderType = 60;
constexpr uint32_t kun32AnyVersionHigh = 0xFFFFFF;

// Relative names inside a work directory: the child runs there, so they hold even when "/tmp"
// (where the directory itself may live) is replaced by the private one.
constexpr const char* kpacPowerName = "ZQShutdownPin";
constexpr const char* kpacResetName = "ZQResetPin";
// The path methods of SweepWorkDir spell these file names out again; change both together, or the
// child looks for a name that bPrepare did not write.
constexpr const char* kpacFirmwareName = "firmware.bin";
constexpr const char* kpacConfigName = "tunerflash.cfg";
constexpr const char* kpacOutName = "stdout";
constexpr const char* kpacErrName = "stderr";

bool bWriteFile(const std::string& sPath, const void* pv, size_t t)
{
    FILE* psFile = std::fopen(sPath.c_str(), "wb");
    if (psFile == nullptr)
    {
        return false;
    }
    const bool bOk = std::fwrite(pv, 1, t, psFile) == t;
    // fclose comes first in the expression so the file is closed even after a short write, and its
    // result counts because buffered data may fail only when flushed.
    return (std::fclose(psFile) == 0) && bOk;
}

// A file that cannot be opened reads as empty, which SWEEP_eClassify later sees as a run without
// output.
std::string sReadText(const std::string& sPath)
{
    std::string s;
    FILE* psFile = std::fopen(sPath.c_str(), "rb");
    if (psFile == nullptr)
    {
        return s;
    }
    char ac[4096];
    size_t t;
    while ((t = std::fread(ac, 1, sizeof(ac), psFile)) > 0)
    {
        s.append(ac, t);
    }
    std::fclose(psFile);
    return s;
}

// A final newline adds no empty line: "a\nb\n" and "a\nb" both give {"a", "b"}, while "a\n\n"
// gives {"a", ""}. SWEEP_eClassify relies on this when it compares the last line with kpacDone.
std::vector<std::string> asLines(const std::string& s)
{
    std::vector<std::string> as;
    size_t tStart = 0;
    for (size_t i = 0; i < s.size(); ++i)
    {
        if (s[i] == '\n')
        {
            as.push_back(s.substr(tStart, i - tStart));
            tStart = i + 1;
        }
    }
    if (tStart < s.size())
    {
        as.push_back(s.substr(tStart));
    }
    return as;
}

int iRemoveOne(const char* pcPath, const struct stat*, int, struct FTW*)
{
    // Removes files and empty directories alike, so the walk must reach a directory after its
    // contents. A nonzero return stops the walk.
    return std::remove(pcPath);
}

// The descriptor the child runs the program through (the first after the standard streams).
constexpr int kiProgramFd = STDERR_FILENO + 1;

// In the child, between fork and exec: only system calls on ready-made strings.
[[noreturn]] void vChild(const char* pcDir, const char* pcPrivateTmp, bool bIsolate, char* const* apArgv)
{
    // The program is opened before the private "/tmp" goes over the real one: a build tree under
    // "/tmp" would else be hidden from the exec. The work directory is entered first for the same
    // reason; the relative names below stay valid whatever is mounted afterwards.
    const int iProgram = open(kpacProgram, O_RDONLY | O_CLOEXEC);
    if (iProgram < 0 || chdir(pcDir) != 0)
    {
        // _exit, not exit: the child holds a copy of the test's stdio buffers and exit handlers,
        // which must not be flushed or run a second time.
        _exit(kiChildSetupFailed);
    }
    if (bIsolate)
    {
        // The order matters: a namespace of its own first, then all mounts made private, and only
        // then the bind. With shared propagation left on, the bind over "/tmp" could spread to the
        // host.
        if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount(pcPrivateTmp, kpacSystemTmp, nullptr, MS_BIND, nullptr) != 0)
        {
            _exit(kiChildSetupFailed);
        }
    }
    const int iIn = open("/dev/null", O_RDONLY);
    // Truncation keeps an earlier run's lines out of this one when the directory is used again.
    const int iOut = open(kpacOutName, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int iErr = open(kpacErrName, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (iIn < 0 || iOut < 0 || iErr < 0 || dup2(iIn, STDIN_FILENO) < 0 || dup2(iOut, STDOUT_FILENO) < 0 ||
        dup2(iErr, STDERR_FILENO) < 0)
    {
        _exit(kiChildSetupFailed);
    }
    // The program's descriptor moves to a fixed place (closed again by the exec itself), and
    // nothing else of the test (other runs' pseudo-terminals above all) leaks into the program.
    if ((iProgram != kiProgramFd && dup3(iProgram, kiProgramFd, O_CLOEXEC) < 0) ||
        close_range(kiProgramFd + 1, ~0U, 0) != 0)
    {
        _exit(kiChildSetupFailed);
    }
    // Executes by descriptor, so the program's path need not be visible any more. It returns only
    // on failure.
    fexecve(kiProgramFd, apArgv, environ);
    _exit(kiChildSetupFailed);
}

bool bStartsWith(const std::string& s, const char* pcPrefix)
{
    // Searching backwards from position 0 can match only at the start, so a prefix found later in
    // the line does not count.
    return s.rfind(pcPrefix, 0) == 0;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Outcomes and images
// ---------------------------------------------------------------------------------------------

const char* const SWEEP_OUTCOME_NAMES[SWEEP_OUTCOMES] = {
    "clean success", "recovered success", "error path", "FALSE SUCCESS", "CRASH", "HANG", "BAD END",
};

bool SWEEP_bAllowed(SWEEP_OUTCOME_ENUM eOutcome)
{
    return eOutcome == SWEEP_CLEAN_SUCCESS || eOutcome == SWEEP_RECOVERED_SUCCESS ||
           eOutcome == SWEEP_ERROR_PATH;
}

std::vector<uint8_t> SWEEP_aun8Image(size_t tBlocks, uint8_t un8Seed)
{
    // tBlocks must be at least 1, because the header writes below reach offset 62.
    std::vector<uint8_t> a(tBlocks * SWEEP_BLOCK_BYTES);
    for (size_t i = 0; i < a.size(); ++i)
    {
        // The sum wraps to a byte. Seed 0 starts 3, 10, 17 and seed 1 starts 16, 23, 30: the next
        // seed shifts every filler byte by 13, so a module still holding the previous image cannot
        // pass for updated.
        a[i] = static_cast<uint8_t>(i * 7 + 3 + un8Seed * 13);
    }
    // Stores the low 24 bits, least significant byte first: 0x0A0000 becomes 00 00 0A. The fourth
    // byte of each field keeps its filler.
    auto vPut24 = [&](size_t tOffset, uint32_t un32)
    {
        a[tOffset] = static_cast<uint8_t>(un32);
        a[tOffset + 1] = static_cast<uint8_t>(un32 >> 8);
        a[tOffset + 2] = static_cast<uint8_t>(un32 >> 16);
    };
    vPut24(kun32HeaderVersion, SWEEP_NEW_SOFTWARE);
    vPut24(kun32HeaderLowest, 0);
    vPut24(kun32HeaderHighest, kun32AnyVersionHigh);
    vPut24(kun32HeaderType, SWEEP_TYPE_ID);
    return a;
}

bool SWEEP_bCanIsolateTmp()
{
    // The static initializer runs once, and later calls reuse its answer. The trial needs a child
    // because unshare would move the test process itself into the new namespace. It tries the
    // first two steps of vChild, not the bind mount; a failed fork counts as no.
    static const bool bCan = []
    {
        const pid_t tPid = fork();
        if (tPid == 0)
        {
            const bool bOk =
                unshare(CLONE_NEWNS) == 0 && mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
            _exit(bOk ? 0 : 1);
        }
        int iStatus = 0;
        return tPid > 0 && waitpid(tPid, &iStatus, 0) == tPid && WIFEXITED(iStatus) &&
               WEXITSTATUS(iStatus) == 0;
    }();
    return bCan;
}

// ---------------------------------------------------------------------------------------------
// Work directory
// ---------------------------------------------------------------------------------------------

SweepWorkDir::SweepWorkDir()
{
    // A writable array, since mkdtemp replaces the X characters in place.
    char acDir[] = "/tmp/tunerflash_sweep_XXXXXX";
    if (mkdtemp(acDir) != nullptr)
    {
        sDir_ = acDir;
        if (mkdir(sPrivateTmp().c_str(), 0700) != 0)
        {
            // An empty name is how bOk() reports failure.
            sDir_.clear();
        }
    }
}

SweepWorkDir::~SweepWorkDir()
{
    // The walk takes contents before their directory, as iRemoveOne needs, and does not follow
    // symbolic links out of the tree.
    if (!sDir_.empty())
    {
        (void)nftw(sDir_.c_str(), iRemoveOne, 16, FTW_DEPTH | FTW_PHYS);
    }
}

bool SweepWorkDir::bPrepare(const std::vector<uint8_t>& aFirmware, const char* pcSerial)
{
    const uint8_t un8Low = 0x00;
    // Gives one line such as "SER_DEV:/dev/pts/3 SHTDN_PIN:ZQShutdownPin RESET_PIN:ZQResetPin".
    // The pin names are relative and resolve because the child changes into this directory.
    const std::string sText = std::string("SER_DEV:") + pcSerial + " SHTDN_PIN:" + kpacPowerName +
                              " RESET_PIN:" + kpacResetName + "\n";
    // Stops at the first failure, so files later in the chain may be absent or old. A repeated
    // call overwrites all four.
    return bOk() && bWriteFile(sPower(), &un8Low, 1) && bWriteFile(sReset(), &un8Low, 1) &&
           bWriteFile(sFirmware(), aFirmware.data(), aFirmware.size()) &&
           bWriteFile(sConfig(), sText.data(), sText.size());
}

bool SweepWorkDir::bWriteFirmware(const std::vector<uint8_t>& aFirmware) const
{
    return bOk() && bWriteFile(sFirmware(), aFirmware.data(), aFirmware.size());
}

// ---------------------------------------------------------------------------------------------
// A run
// ---------------------------------------------------------------------------------------------

SWEEP_RUN_STRUCT SWEEP_sRun(const SweepWorkDir& rDir, int iLimitSeconds, bool bIsolate)
{
    SWEEP_RUN_STRUCT sRun;
    // Built before the fork so that the child need not allocate. apArgv points into these strings,
    // so asArgs must not change or go away before the fork.
    std::vector<std::string> asArgs = {kpacProgram, "-c", kpacConfigName, "-f", kpacFirmwareName, "-v"};
    std::vector<char*> apArgv;
    for (std::string& s : asArgs)
    {
        apArgv.push_back(s.data());
    }
    apArgv.push_back(nullptr);
    const std::string sDir = rDir.sDir();
    const std::string sPrivateTmp = rDir.sPrivateTmp();

    const auto tStart = std::chrono::steady_clock::now();
    const pid_t tPid = fork();
    if (tPid == 0)
    {
        vChild(sDir.c_str(), sPrivateTmp.c_str(), bIsolate, apArgv.data());
    }
    if (tPid < 0)
    {
        // bStarted is still false here, which SWEEP_eClassify turns into SWEEP_BAD_END.
        return sRun;
    }
    sRun.bStarted = true;
    const auto tEnd = tStart + std::chrono::seconds(iLimitSeconds);
    int iStatus = 0;
    for (;;)
    {
        // Does not block, so the time limit can be checked between polls.
        const pid_t tDone = waitpid(tPid, &iStatus, WNOHANG);
        if (tDone == tPid)
        {
            break;
        }
        if (std::chrono::steady_clock::now() > tEnd)
        {
            (void)kill(tPid, SIGKILL);
            (void)waitpid(tPid, &iStatus, 0);
            sRun.bTimedOut = true;
            break;
        }
        std::this_thread::sleep_for(kPoll);
    }
    sRun.dSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - tStart).count();
    // After a timeout the status only shows our own SIGKILL, so iSignal stays 0 and iExitStatus
    // stays -1.
    if (!sRun.bTimedOut)
    {
        if (WIFSIGNALED(iStatus))
        {
            sRun.iSignal = WTERMSIG(iStatus);
        }
        else if (WIFEXITED(iStatus))
        {
            sRun.iExitStatus = WEXITSTATUS(iStatus);
        }
    }
    // Read only once the child has been reaped. A run killed at the limit keeps what it had
    // written, for SWEEP_sDescribe.
    sRun.asOut = asLines(sReadText(sDir + "/" + kpacOutName));
    sRun.sErr = sReadText(sDir + "/" + kpacErrName);
    return sRun;
}

SWEEP_OUTCOME_ENUM SWEEP_eClassify(const SWEEP_RUN_STRUCT& rRun, const std::vector<uint8_t>& aFirmware,
                                   const std::vector<uint8_t>& aModuleImage,
                                   SIM_UPDATE_STATE_ENUM eModuleState)
{
    // The checks go from the run's end to its content, and the first match wins: a run that timed
    // out is a hang even if it had already claimed success.
    if (!rRun.bStarted)
    {
        return SWEEP_BAD_END;
    }
    if (rRun.bTimedOut)
    {
        return SWEEP_HANG;
    }
    // A sanitizer build ends a faulty program with exit status 1 too: its report tells.
    if (rRun.iSignal != 0 || rRun.iExitStatus != kiExpectedExit ||
        rRun.sErr.find("Sanitizer") != std::string::npos ||
        rRun.sErr.find("runtime error") != std::string::npos)
    {
        return SWEEP_CRASH;
    }
    // Both are required: the simulator must consider the update complete, and the images must
    // agree in length and in every byte.
    const bool bImageOk = eModuleState == SIM_UPDATE_COMPLETE && aModuleImage == aFirmware;
    const auto& as = rRun.asOut;
    const bool bClaimed = std::any_of(
        as.begin(), as.end(), [](const std::string& s) { return s == kpacSuccess || s == kpacVerifying; });
    // Tested before the last line, so a false claim is reported as such even when the ending is
    // wrong too.
    if (bClaimed && !bImageOk)
    {
        return SWEEP_FALSE_SUCCESS;
    }
    // The empty check must come first, because back() needs at least one line.
    if (as.empty() || as.back() != kpacDone)
    {
        return SWEEP_BAD_END;
    }
    const bool bErrors =
        std::any_of(as.begin(), as.end(),
                    [](const std::string& s)
                    { return bStartsWith(s, kpacErrorPrefix) || bStartsWith(s, kpacReflashPrefix); });
    if (bImageOk)
    {
        return bErrors ? SWEEP_RECOVERED_SUCCESS : SWEEP_CLEAN_SUCCESS;
    }
    // Ending without the image and without saying why is a failure reported as nothing at all.
    return bErrors ? SWEEP_ERROR_PATH : SWEEP_BAD_END;
}

std::string SWEEP_sDescribe(const SWEEP_RUN_STRUCT& rRun)
{
    std::string s = "--- standard output (" + std::to_string(rRun.dSeconds) + " s, exit " +
                    std::to_string(rRun.iExitStatus) + ", signal " + std::to_string(rRun.iSignal) +
                    (rRun.bTimedOut ? ", timed out" : "") + ") ---\n";
    // The status line polled every 100 ms repeats itself: one line with its count instead.
    for (size_t i = 0; i < rRun.asOut.size();)
    {
        // j runs to the end of the group of equal lines starting at i: A, A, A, B prints "A (x3)"
        // and then "B". Only neighbours merge, so the order of events stays visible.
        size_t j = i + 1;
        while (j < rRun.asOut.size() && rRun.asOut[j] == rRun.asOut[i])
        {
            ++j;
        }
        s += rRun.asOut[i] + (j - i > 1 ? " (x" + std::to_string(j - i) + ")" : "") + "\n";
        i = j;
    }
    s += "--- standard error (tail) ---\n";
    // With 5000 bytes the tail starts at 1000; with 4000 or fewer the whole text is shown.
    s += rRun.sErr.substr(rRun.sErr.size() > kErrTail ? rRun.sErr.size() - kErrTail : 0);
    return s;
}
