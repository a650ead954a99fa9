// Test helper: a power plan over the port's fault seam. It counts the calls that change what is
// on disk (opens for writing or creating, writes, renames, removals, directory changes, syncs and
// truncations). With a cut at call N, call N and every later one fail with EIO, as if power went
// at that moment; in the torn mode call N, when it is a write, first stores half of its bytes.
// Reads keep working, so a test can look at what the cut left and then run the recovery.
#pragma once

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "osal/os/posix/port/os_syscalls.h"

namespace rfd_test
{

class PowerPlan
{
  public:
    enum class Mode
    {
        CleanCut,  // call N and every later one fail
        TornWrite, // the same, but a write at N stores half of its bytes first
    };

    // un32CutAt 0 only counts.
    PowerPlan(uint32_t un32CutAt, Mode eMode)
        : m_sOpen(iOpen), m_sFopen(psFopen), m_sFwrite(tFwrite), m_sWrite(tWrite), m_sRemove(iRemove),
          m_sUnlink(iUnlink), m_sRename(iRename), m_sMkdir(iMkdir), m_sRmdir(iRmdir), m_sFsync(iFsync),
          m_sFtruncate(iFtruncate)
    {
        s_un32Calls.store(0);
        s_un32CutAt.store(un32CutAt);
        s_eMode.store(eMode);
    }
    PowerPlan(const PowerPlan&) = delete;
    PowerPlan& operator=(const PowerPlan&) = delete;

    // Mutating calls seen so far.
    static uint32_t un32Calls() { return s_un32Calls.load(); }
    // Power has gone.
    static bool bCut()
    {
        const uint32_t un32CutAt = s_un32CutAt.load();
        return un32CutAt != 0 && s_un32Calls.load() >= un32CutAt;
    }

  private:
    enum class Step
    {
        Go,   // the call reaches the system
        Tear, // a write stores half and fails
        Fail, // the call fails
    };
    static Step eStep()
    {
        const uint32_t un32Call = s_un32Calls.fetch_add(1) + 1;
        const uint32_t un32CutAt = s_un32CutAt.load();
        if (un32CutAt == 0 || un32Call < un32CutAt)
        {
            return Step::Go;
        }
        errno = EIO;
        return un32Call == un32CutAt && s_eMode.load() == Mode::TornWrite ? Step::Tear : Step::Fail;
    }
    static int iOpen(const char* pacPath, int iFlags, mode_t tMode)
    {
        if ((iFlags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC)) != 0 && (iFlags & O_DIRECTORY) == 0 &&
            eStep() != Step::Go)
        {
            errno = EIO;
            return -1;
        }
        return ::open(pacPath, iFlags, tMode);
    }
    static FILE* psFopen(const char* pacPath, const char* pacMode)
    {
        if ((std::strchr(pacMode, 'w') != nullptr || std::strchr(pacMode, 'a') != nullptr) &&
            eStep() != Step::Go)
        {
            errno = EIO;
            return nullptr;
        }
        return ::fopen(pacPath, pacMode);
    }
    static size_t tFwrite(const void* pvData, size_t tSize, size_t tCount, FILE* psFile)
    {
        switch (eStep())
        {
        case Step::Go:
            return ::fwrite(pvData, tSize, tCount, psFile);
        case Step::Tear:
            (void)::fwrite(pvData, tSize, tCount / 2, psFile);
            (void)::fflush(psFile);
            errno = EIO;
            return tCount / 2;
        case Step::Fail:
            break;
        }
        errno = EIO;
        return 0;
    }
    static ssize_t tWrite(int iFd, const void* pvData, size_t tLength)
    {
        switch (eStep())
        {
        case Step::Go:
            return ::write(iFd, pvData, tLength);
        case Step::Tear:
            (void)::write(iFd, pvData, tLength / 2);
            errno = EIO;
            return -1;
        case Step::Fail:
            break;
        }
        errno = EIO;
        return -1;
    }
    template <typename F, typename... A> static int iGuarded(F fnReal, A... tArgs)
    {
        if (eStep() != Step::Go)
        {
            errno = EIO;
            return -1;
        }
        return fnReal(tArgs...);
    }
    static int iRemove(const char* pacPath) { return iGuarded(::remove, pacPath); }
    static int iUnlink(const char* pacPath) { return iGuarded(::unlink, pacPath); }
    static int iRename(const char* pacOld, const char* pacNew) { return iGuarded(::rename, pacOld, pacNew); }
    static int iMkdir(const char* pacPath, mode_t tMode) { return iGuarded(::mkdir, pacPath, tMode); }
    static int iRmdir(const char* pacPath) { return iGuarded(::rmdir, pacPath); }
    static int iFsync(int iFd) { return iGuarded(::fsync, iFd); }
    static int iFtruncate(int iFd, off_t tLength) { return iGuarded(::ftruncate, iFd, tLength); }

    static inline std::atomic<uint32_t> s_un32Calls{0};      // mutating calls seen
    static inline std::atomic<uint32_t> s_un32CutAt{0};      // the call at which power goes (0: never)
    static inline std::atomic<Mode> s_eMode{Mode::CleanCut}; // how the cut call behaves

    OS_SyscallSwap<&OS_SYSCALLS_STRUCT::open> m_sOpen;           // opens for writing or creating
    OS_SyscallSwap<&OS_SYSCALLS_STRUCT::fopen> m_sFopen;         // stream opens for writing
    OS_SyscallSwap<&OS_SYSCALLS_STRUCT::fwrite> m_sFwrite;       // stream writes
    OS_SyscallSwap<&OS_SYSCALLS_STRUCT::write> m_sWrite;         // descriptor writes
    OS_SyscallSwap<&OS_SYSCALLS_STRUCT::remove> m_sRemove;       // path removals
    OS_SyscallSwap<&OS_SYSCALLS_STRUCT::unlink> m_sUnlink;       // file removals
    OS_SyscallSwap<&OS_SYSCALLS_STRUCT::rename> m_sRename;       // renames
    OS_SyscallSwap<&OS_SYSCALLS_STRUCT::mkdir> m_sMkdir;         // directory creations
    OS_SyscallSwap<&OS_SYSCALLS_STRUCT::rmdir> m_sRmdir;         // directory removals
    OS_SyscallSwap<&OS_SYSCALLS_STRUCT::fsync> m_sFsync;         // syncs
    OS_SyscallSwap<&OS_SYSCALLS_STRUCT::ftruncate> m_sFtruncate; // truncations
};

} // namespace rfd_test
