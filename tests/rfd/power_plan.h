// Test helper: a power plan over the port's fault seam. It counts the calls that change what is
// on disk (opens for writing or creating, writes, renames, removals, directory changes, syncs and
// truncations). With a cut at call N, call N and every later one fail with EIO, as if power went
// at that moment; in the torn mode call N, when it is a write, first stores half of its bytes.
// Reads keep working, so a test can look at what the cut left and then run the recovery.
//
// In the lost-data mode the plan also keeps a model of what is durable below a root directory:
// each file's content as of its last fsync, and each directory's entries as of its last fsync
// (the tree at the plan's start counts as durable). vLoseUnsyncedData() then puts the tree back
// to that model, as a cut would leave it on a disk that had cached the rest.
#pragma once

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <sys/stat.h>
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
        LostData,  // a clean cut, and what was not synced below the root is lost
    };

    // un32CutAt 0 only counts. sRoot: the tree whose durability the lost-data mode models.
    PowerPlan(uint32_t un32CutAt, Mode eMode, const std::string& sRoot = std::string())
        : m_sOpen(iOpen), m_sFopen(psFopen), m_sFwrite(tFwrite), m_sWrite(tWrite), m_sRemove(iRemove),
          m_sUnlink(iUnlink), m_sRename(iRename), m_sMkdir(iMkdir), m_sRmdir(iRmdir), m_sFsync(iFsync),
          m_sFtruncate(iFtruncate)
    {
        s_un32Calls.store(0);
        s_un32CutAt.store(un32CutAt);
        s_eMode.store(eMode);
        s_sRoot = sRoot;
        s_mapFiles.clear();
        s_setDirs.clear();
        s_mapPending.clear();
        if (eMode == Mode::LostData && !sRoot.empty())
        {
            for (const auto& sEntry : std::filesystem::recursive_directory_iterator(sRoot))
            {
                if (sEntry.is_directory())
                {
                    s_setDirs.insert(sEntry.path().string());
                }
                else if (sEntry.is_regular_file())
                {
                    s_mapFiles[sEntry.path().string()] = sContent(sEntry.path().string());
                }
            }
        }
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

    // Puts the tree below the root back to what was durable (lost-data mode only).
    static void vLoseUnsyncedData()
    {
        namespace fs = std::filesystem;
        if (s_eMode.load() != Mode::LostData || s_sRoot.empty())
        {
            return;
        }
        std::set<std::string> setGone;
        for (const auto& sEntry : fs::recursive_directory_iterator(s_sRoot))
        {
            const std::string sPath = sEntry.path().string();
            if (sEntry.is_directory() ? s_setDirs.count(sPath) == 0 : s_mapFiles.count(sPath) == 0)
            {
                setGone.insert(sPath);
            }
        }
        for (const std::string& sPath : setGone)
        {
            std::error_code sError;
            fs::remove_all(sPath, sError);
        }
        for (const std::string& sDir : s_setDirs)
        {
            fs::create_directories(sDir);
        }
        for (const auto& [sPath, sData] : s_mapFiles)
        {
            if (bParentDurable(sPath))
            {
                std::ofstream(sPath, std::ios::binary | std::ios::trunc) << sData;
            }
            else
            {
                std::error_code sError;
                fs::remove(sPath, sError);
            }
        }
    }

  private:
    static std::string sContent(const std::string& sPath)
    {
        std::ifstream sIn(sPath, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(sIn), std::istreambuf_iterator<char>());
    }
    static bool bBelowRoot(const std::string& sPath)
    {
        return !s_sRoot.empty() && sPath.size() > s_sRoot.size() &&
               sPath.compare(0, s_sRoot.size(), s_sRoot) == 0 && sPath[s_sRoot.size()] == '/';
    }
    static bool bParentDurable(const std::string& sPath)
    {
        const std::string sParent = std::filesystem::path(sPath).parent_path().string();
        return sParent == s_sRoot || s_setDirs.count(sParent) != 0;
    }
    // A synced file keeps its data; its entry is durable once its directory is synced.
    static void vSyncFile(const std::string& sPath)
    {
        if (s_mapFiles.count(sPath) != 0)
        {
            s_mapFiles[sPath] = sContent(sPath);
        }
        else
        {
            s_mapPending[sPath] = sContent(sPath);
        }
    }
    // A synced directory's entries are durable as they stand: new files with the data they last
    // synced (none: empty), removed entries gone with all below them.
    static void vSyncDirectory(const std::string& sDir)
    {
        namespace fs = std::filesystem;
        std::set<std::string> setNow;
        for (const auto& sEntry : fs::directory_iterator(sDir))
        {
            const std::string sPath = sEntry.path().string();
            setNow.insert(sPath);
            if (sEntry.is_directory())
            {
                s_setDirs.insert(sPath);
            }
            else if (sEntry.is_regular_file() && s_mapFiles.count(sPath) == 0)
            {
                const auto itPending = s_mapPending.find(sPath);
                s_mapFiles[sPath] = itPending != s_mapPending.end() ? itPending->second : std::string();
            }
        }
        const auto bGone = [&](const std::string& sPath)
        { return fs::path(sPath).parent_path().string() == sDir && setNow.count(sPath) == 0; };
        std::set<std::string> setRemoved;
        for (auto it = s_mapFiles.begin(); it != s_mapFiles.end();)
        {
            it = bGone(it->first) ? s_mapFiles.erase(it) : std::next(it);
        }
        for (const std::string& sPath : s_setDirs)
        {
            if (bGone(sPath))
            {
                setRemoved.insert(sPath);
            }
        }
        for (const std::string& sRemoved : setRemoved)
        {
            const auto bBelow = [&](const std::string& sPath)
            { return sPath == sRemoved || sPath.compare(0, sRemoved.size() + 1, sRemoved + "/") == 0; };
            std::erase_if(s_setDirs, bBelow);
            std::erase_if(s_mapFiles, [&](const auto& sItem) { return bBelow(sItem.first); });
        }
    }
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
    static int iFsync(int iFd)
    {
        const int iResult = iGuarded(::fsync, iFd);
        if (iResult == 0 && s_eMode.load() == Mode::LostData)
        {
            char acPath[4096] = {};
            const std::string sLink = "/proc/self/fd/" + std::to_string(iFd);
            const ssize_t tLength = ::readlink(sLink.c_str(), acPath, sizeof acPath - 1);
            struct stat sStat = {};
            if (tLength > 0 && ::fstat(iFd, &sStat) == 0 && bBelowRoot(acPath))
            {
                S_ISDIR(sStat.st_mode) ? vSyncDirectory(acPath) : vSyncFile(acPath);
            }
            else if (tLength > 0 && std::string(acPath) == s_sRoot)
            {
                vSyncDirectory(acPath);
            }
        }
        return iResult;
    }
    static int iFtruncate(int iFd, off_t tLength) { return iGuarded(::ftruncate, iFd, tLength); }

    static inline std::atomic<uint32_t> s_un32Calls{0};            // mutating calls seen
    static inline std::atomic<uint32_t> s_un32CutAt{0};            // the call at which power goes (0: never)
    static inline std::atomic<Mode> s_eMode{Mode::CleanCut};       // how the cut call behaves
    static inline std::string s_sRoot;                             // tree of the durability model
    static inline std::map<std::string, std::string> s_mapFiles;   // durable files and their data
    static inline std::set<std::string> s_setDirs;                 // durable directories below the root
    static inline std::map<std::string, std::string> s_mapPending; // synced data of entries not yet durable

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
