// The fault seam of the port: ONE table of function pointers through which the port reaches the
// operating system. Port code calls OS_SYS(read)(fd, buf, n) instead of read(fd, buf, n), so a
// test can swap an entry (and restore it), fail the Nth call of an entry with an errno, or shorten
// a read/write transfer, and show that the layers above recover or report it.
//
// Entries are std::atomic so tests may swap them while OSAL threads are running. The table is
// constant-initialised with the real calls (variadic calls get fixed-signature wrappers), and is
// trivially destructible, so detached OSAL threads may use it after main has returned.
//
// Adding an entry: append one X(...) line to OS_SYSCALL_ENTRIES: name, result type, parameter
// list, default implementation.
#pragma once

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <type_traits>

#include <dirent.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

// ---------------------------------------------------------------------------------------------
// Fixed-signature wrappers of variadic calls
// ---------------------------------------------------------------------------------------------

int OS_iSysOpen(const char* pacPath, int iFlags, mode_t tMode);              // open(path, flags, mode)
int OS_iSysIoctl(int iFd, unsigned long ulRequest, void* pvArg);             // ioctl(fd, request, arg)
int OS_iSysFcntl(int iFd, int iCommand, long lArg);                          // fcntl(fd, command, arg)
int OS_iSysVfprintf(FILE* psStream, const char* pacFormat, va_list* ptArgs); // vfprintf

// ---------------------------------------------------------------------------------------------
// The entries
// ---------------------------------------------------------------------------------------------

// X(name, result, (parameters), default)
#define OS_SYSCALL_ENTRIES(X)                                                                                \
    /* files and descriptors */                                                                              \
    X(open, int, (const char*, int, mode_t), OS_iSysOpen)      /* open a path */                             \
    X(close, int, (int), ::close)                              /* close a descriptor */                      \
    X(read, ssize_t, (int, void*, size_t), ::read)             /* read bytes */                              \
    X(write, ssize_t, (int, const void*, size_t), ::write)     /* write bytes */                             \
    X(ioctl, int, (int, unsigned long, void*), OS_iSysIoctl)   /* device control */                          \
    X(fcntl, int, (int, int, long), OS_iSysFcntl)              /* descriptor flags */                        \
    X(lseek, off_t, (int, off_t, int), ::lseek)                /* move the offset */                         \
    X(fsync, int, (int), ::fsync)                              /* flush data and metadata */                 \
    X(fdatasync, int, (int), ::fdatasync)                      /* flush data */                              \
    X(ftruncate, int, (int, off_t), ::ftruncate)               /* set an open file's size */                 \
    X(fstat, int, (int, struct stat*), ::fstat)                /* status of an open file */                  \
    X(stat, int, (const char*, struct stat*), ::stat)          /* status of a path */                        \
    X(lstat, int, (const char*, struct stat*), ::lstat)        /* status, links unfollowed */                \
    X(rename, int, (const char*, const char*), ::rename)       /* rename a path */                           \
    X(unlink, int, (const char*), ::unlink)                    /* remove a file */                           \
    X(mkdir, int, (const char*, mode_t), ::mkdir)              /* make a directory */                        \
    X(rmdir, int, (const char*), ::rmdir)                      /* remove a directory */                      \
    X(opendir, DIR*, (const char*), ::opendir)                 /* open a directory */                        \
    X(readdir, struct dirent*, (DIR*), ::readdir)              /* next directory entry */                    \
    X(closedir, int, (DIR*), ::closedir)                       /* close a directory */                       \
    X(statvfs, int, (const char*, struct statvfs*), ::statvfs) /* file-system figures */                     \
    X(statfs, int, (const char*, struct statfs*), ::statfs)    /* file-system type */                        \
    X(access, int, (const char*, int), ::access)               /* test a path */                             \
    X(chmod, int, (const char*, mode_t), ::chmod)              /* set permissions */                         \
    X(sync, void, (void), ::sync)                              /* flush file systems */                      \
    /* stdio */                                                                                              \
    X(fopen, FILE*, (const char*, const char*), ::fopen)              /* open a stream */                    \
    X(fclose, int, (FILE*), ::fclose)                                 /* close a stream */                   \
    X(fread, size_t, (void*, size_t, size_t, FILE*), ::fread)         /* read from a stream */               \
    X(fwrite, size_t, (const void*, size_t, size_t, FILE*), ::fwrite) /* write to a stream */                \
    X(ftell, long, (FILE*), ::ftell)                                  /* stream position */                  \
    X(fseek, int, (FILE*, long, int), ::fseek)                        /* move a stream */                    \
    X(remove, int, (const char*), ::remove)                           /* remove a path */                    \
    X(fflush, int, (FILE*), ::fflush)                                 /* flush a stream */                   \
    X(ferror, int, (FILE*), ::ferror)                                 /* stream error flag */                \
    X(feof, int, (FILE*), ::feof)                                     /* stream end flag */                  \
    X(clearerr, void, (FILE*), ::clearerr)                            /* clear stream flags */               \
    X(fileno, int, (FILE*), ::fileno)                                 /* descriptor of a stream */           \
    X(fputs, int, (const char*, FILE*), ::fputs)                      /* write a text */                     \
    X(vfprintf, int, (FILE*, const char*, va_list*), OS_iSysVfprintf) /* formatted write */                  \
    /* serial lines */                                                                                       \
    X(tcgetattr, int, (int, struct termios*), ::tcgetattr)            /* read line settings */               \
    X(tcsetattr, int, (int, int, const struct termios*), ::tcsetattr) /* set line settings */                \
    X(tcflush, int, (int, int), ::tcflush)                            /* drop queued bytes */                \
    X(tcdrain, int, (int), ::tcdrain)                                 /* wait for output sent */             \
    X(cfsetispeed, int, (struct termios*, speed_t), ::cfsetispeed)    /* set input rate */                   \
    X(cfsetospeed, int, (struct termios*, speed_t), ::cfsetospeed)    /* set output rate */                  \
    X(poll, int, (struct pollfd*, nfds_t, int), ::poll)               /* wait for descriptors */             \
    /* memory */                                                                                             \
    X(malloc, void*, (size_t), ::malloc)                          /* allocate */                             \
    X(calloc, void*, (size_t, size_t), ::calloc)                  /* allocate zero-filled */                 \
    X(free, void, (void*), ::free)                                /* free */                                 \
    X(mmap, void*, (void*, size_t, int, int, int, off_t), ::mmap) /* map a file */                           \
    X(munmap, int, (void*, size_t), ::munmap)                     /* unmap */                                \
    X(getrlimit, int, (int, struct rlimit*), OS_iSysGetrlimit)    /* resource limit */                       \
    X(sysconf, long, (int), ::sysconf)                            /* system figure (page size)*/             \
    /* threads */                                                                                            \
    X(pthread_create, int, (pthread_t*, const pthread_attr_t*, void* (*)(void*), void*),                     \
      ::pthread_create)                                    /* start a thread */                              \
    X(pthread_detach, int, (pthread_t), ::pthread_detach)  /* detach a thread */                             \
    X(pthread_self, pthread_t, (void), ::pthread_self)     /* calling thread */                              \
    X(pthread_exit, void, (void*), ::pthread_exit)         /* end the calling thread */                      \
    X(pthread_kill, int, (pthread_t, int), ::pthread_kill) /* signal a thread */                             \
    X(pthread_setschedparam, int, (pthread_t, int, const struct sched_param*),                               \
      ::pthread_setschedparam) /* set policy, priority */                                                    \
    X(pthread_getschedparam, int, (pthread_t, int*, struct sched_param*),                                    \
      ::pthread_getschedparam)                                                 /* read policy, priority */   \
    X(pthread_setname_np, int, (pthread_t, const char*), ::pthread_setname_np) /* name a thread */           \
    X(pthread_key_create, int, (pthread_key_t*, void (*)(void*)), ::pthread_key_create) /* TSD key */        \
    X(pthread_key_delete, int, (pthread_key_t), ::pthread_key_delete)                   /* drop a TSD key */ \
    X(pthread_setspecific, int, (pthread_key_t, const void*), ::pthread_setspecific)    /* set TSD */        \
    X(pthread_getspecific, void*, (pthread_key_t), ::pthread_getspecific)               /* read TSD */       \
    X(pthread_attr_init, int, (pthread_attr_t*), ::pthread_attr_init)                   /* new attributes */ \
    X(pthread_attr_destroy, int, (pthread_attr_t*), ::pthread_attr_destroy) /* drop attributes */            \
    X(pthread_attr_setinheritsched, int, (pthread_attr_t*, int),                                             \
      ::pthread_attr_setinheritsched) /* explicit scheduling */                                              \
    X(pthread_attr_setschedpolicy, int, (pthread_attr_t*, int),                                              \
      ::pthread_attr_setschedpolicy) /* policy attribute */                                                  \
    X(pthread_attr_setschedparam, int, (pthread_attr_t*, const struct sched_param*),                         \
      ::pthread_attr_setschedparam) /* priority attribute */                                                 \
    X(pthread_attr_setdetachstate, int, (pthread_attr_t*, int),                                              \
      ::pthread_attr_setdetachstate) /* detached attribute */                                                \
    X(pthread_attr_setstacksize, int, (pthread_attr_t*, size_t),                                             \
      ::pthread_attr_setstacksize) /* stack size attribute */                                                \
    X(pthread_attr_getstacksize, int, (const pthread_attr_t*, size_t*),                                      \
      ::pthread_attr_getstacksize) /* read the stack size */                                                 \
    X(pthread_attr_setguardsize, int, (pthread_attr_t*, size_t),                                             \
      ::pthread_attr_setguardsize) /* guard size attribute */                                                \
    /* mutexes and condition variables */                                                                    \
    X(pthread_mutexattr_init, int, (pthread_mutexattr_t*), ::pthread_mutexattr_init) /* new attrs */         \
    X(pthread_mutexattr_settype, int, (pthread_mutexattr_t*, int),                                           \
      ::pthread_mutexattr_settype)                                                         /* mutex type */  \
    X(pthread_mutexattr_destroy, int, (pthread_mutexattr_t*), ::pthread_mutexattr_destroy) /* drop */        \
    X(pthread_mutex_init, int, (pthread_mutex_t*, const pthread_mutexattr_t*),                               \
      ::pthread_mutex_init)                                                       /* make a mutex */         \
    X(pthread_mutex_destroy, int, (pthread_mutex_t*), ::pthread_mutex_destroy)    /* drop a mutex */         \
    X(pthread_mutex_lock, int, (pthread_mutex_t*), ::pthread_mutex_lock)          /* lock */                 \
    X(pthread_mutex_trylock, int, (pthread_mutex_t*), ::pthread_mutex_trylock)    /* lock if free */         \
    X(pthread_mutex_unlock, int, (pthread_mutex_t*), ::pthread_mutex_unlock)      /* unlock */               \
    X(pthread_condattr_init, int, (pthread_condattr_t*), ::pthread_condattr_init) /* new attrs */            \
    X(pthread_condattr_setclock, int, (pthread_condattr_t*, clockid_t),                                      \
      ::pthread_condattr_setclock) /* clock of timed waits */                                                \
    X(pthread_condattr_destroy, int, (pthread_condattr_t*), ::pthread_condattr_destroy) /* drop */           \
    X(pthread_cond_init, int, (pthread_cond_t*, const pthread_condattr_t*),                                  \
      ::pthread_cond_init)                                                  /* make a condition */           \
    X(pthread_cond_destroy, int, (pthread_cond_t*), ::pthread_cond_destroy) /* drop a condition */           \
    X(pthread_cond_wait, int, (pthread_cond_t*, pthread_mutex_t*), ::pthread_cond_wait) /* wait */           \
    X(pthread_cond_timedwait, int, (pthread_cond_t*, pthread_mutex_t*, const struct timespec*),              \
      ::pthread_cond_timedwait)                                                 /* wait to a deadline */     \
    X(pthread_cond_signal, int, (pthread_cond_t*), ::pthread_cond_signal)       /* wake one */               \
    X(pthread_cond_broadcast, int, (pthread_cond_t*), ::pthread_cond_broadcast) /* wake all */               \
    /* signals and scheduling */                                                                             \
    X(sigaction, int, (int, const struct sigaction*, struct sigaction*), ::sigaction) /* handler */          \
    X(sigsuspend, int, (const sigset_t*), ::sigsuspend)                           /* wait for a signal */    \
    X(pthread_sigmask, int, (int, const sigset_t*, sigset_t*), ::pthread_sigmask) /* thread mask */          \
    X(sched_yield, int, (void), ::sched_yield)                      /* give up the processor */              \
    X(sched_get_priority_min, int, (int), ::sched_get_priority_min) /* lowest priority */                    \
    X(sched_get_priority_max, int, (int), ::sched_get_priority_max) /* highest priority */                   \
    /* clocks */                                                                                             \
    X(clock_gettime, int, (clockid_t, struct timespec*), ::clock_gettime) /* read a clock */                 \
    X(clock_nanosleep, int, (clockid_t, int, const struct timespec*, struct timespec*),                      \
      ::clock_nanosleep) /* sleep on a clock */                                                            \
    X(uptime_clock_gettime, int, (clockid_t, struct timespec*),                                              \
      ::clock_gettime) /* the OSAL's own time (uptime, time of day, timers); waits never read it */   \
    /* files and serial lines (files family) */                                                            \
    X(fdopen, FILE*, (int, const char*), ::fdopen)                        /* stream over a descriptor */  \
    X(cfmakeraw, void, (struct termios*), ::cfmakeraw)                    /* raw line settings */          \
    /* thread identity (task family) */                                                                    \
    X(gettid, pid_t, (void), ::gettid)                                    /* calling thread's kernel id */

int OS_iSysGetrlimit(int iResource, struct rlimit* psLimit); // getrlimit(resource, limit)

// ---------------------------------------------------------------------------------------------
// The table
// ---------------------------------------------------------------------------------------------

#define OS_SYSCALL_FIELD(name, result, params, impl) std::atomic<result(*) params> name;
// One pointer per operating-system call the port makes (see OS_SYSCALL_ENTRIES for each).
struct OS_SYSCALLS_STRUCT
{
    OS_SYSCALL_ENTRIES(OS_SYSCALL_FIELD)
};
#undef OS_SYSCALL_FIELD

// The table in effect.
extern OS_SYSCALLS_STRUCT OS_gsSyscalls;

// The entry to call: OS_SYS(read)(fd, buffer, size).
#define OS_SYS(name) (OS_gsSyscalls.name.load(std::memory_order_relaxed))

// Puts every entry back to the real call.
void OS_vSyscallsReset(void);

// ---------------------------------------------------------------------------------------------
// Test helpers
// ---------------------------------------------------------------------------------------------

// Swaps one entry for the lifetime of the guard: OS_SyscallSwap<&OS_SYSCALLS_STRUCT::read> g(fake);
template <auto Member> class OS_SyscallSwap;
template <typename R, typename... A, std::atomic<R (*)(A...)> OS_SYSCALLS_STRUCT::*Member>
class OS_SyscallSwap<Member>
{
  public:
    explicit OS_SyscallSwap(R (*pfnReplacement)(A...))
        : m_pfnPrevious((OS_gsSyscalls.*Member).exchange(pfnReplacement))
    {
    }
    ~OS_SyscallSwap() { (OS_gsSyscalls.*Member).store(m_pfnPrevious); }
    OS_SyscallSwap(const OS_SyscallSwap&) = delete;
    OS_SyscallSwap& operator=(const OS_SyscallSwap&) = delete;
    // The entry that was in effect before the swap.
    R (*pfnPrevious() const)(A...) { return m_pfnPrevious; }

  private:
    R (*m_pfnPrevious)(A...); // restored by the destructor
};

// Entries whose system call frees its argument even when it reports a failure: a fault of one
// of them still makes the real call first, so a caller that closed twice is caught as it would
// be on the system.
template <auto Member> inline constexpr bool OS_kbSyscallReleasesOnFailure = false;
template <> inline constexpr bool OS_kbSyscallReleasesOnFailure<&OS_SYSCALLS_STRUCT::fclose> = true;

// Fails calls of one entry for the lifetime of the guard: from the un32Nth call on (1 = the next
// call), un32Count calls in a row (0 = every call from then on) set errno to iErrno and return
// tResult without reaching the system (fclose excepted: like the system's, a failed fclose still
// closes the stream); every other call goes through. One guard per entry at a time.
//   OS_SyscallFault<&OS_SYSCALLS_STRUCT::write> g(2, EIO, -1);        // the 2nd write fails
//   OS_SyscallFault<&OS_SYSCALLS_STRUCT::pthread_create> g(1, 0, EAGAIN);
template <auto Member> class OS_SyscallFault;
template <typename R, typename... A, std::atomic<R (*)(A...)> OS_SYSCALLS_STRUCT::*Member>
class OS_SyscallFault<Member>
{
    using RESULT = std::conditional_t<std::is_void_v<R>, int, R>;

  public:
    OS_SyscallFault(uint32_t un32Nth, int iErrno, RESULT tResult = RESULT{}, uint32_t un32Count = 1)
    {
        s_un32Calls.store(0);
        s_un32Failed.store(0);
        s_un32Nth.store(un32Nth);
        s_un32Count.store(un32Count);
        s_iErrno = iErrno;
        s_tResult = tResult;
        s_pfnReal.store((OS_gsSyscalls.*Member).exchange(&Stub));
    }
    ~OS_SyscallFault() { (OS_gsSyscalls.*Member).store(s_pfnReal.load()); }
    OS_SyscallFault(const OS_SyscallFault&) = delete;
    OS_SyscallFault& operator=(const OS_SyscallFault&) = delete;

    // Calls seen since the guard was made.
    uint32_t un32Calls() const { return s_un32Calls.load(); }
    // Calls that were failed.
    uint32_t un32Failed() const { return s_un32Failed.load(); }

  private:
    static R Stub(A... tArgs)
    {
        const uint32_t un32Call = s_un32Calls.fetch_add(1) + 1;
        const uint32_t un32Nth = s_un32Nth.load();
        const uint32_t un32Count = s_un32Count.load();
        if (un32Call >= un32Nth && (un32Count == 0 || un32Call < un32Nth + un32Count))
        {
            if constexpr (OS_kbSyscallReleasesOnFailure<Member>)
            {
                (void)s_pfnReal.load()(tArgs...);
            }
            s_un32Failed.fetch_add(1);
            errno = s_iErrno;
            if constexpr (std::is_void_v<R>)
            {
                return;
            }
            else
            {
                return s_tResult;
            }
        }
        return s_pfnReal.load()(tArgs...);
    }

    static inline std::atomic<R (*)(A...)> s_pfnReal{nullptr}; // the entry before the guard
    static inline std::atomic<uint32_t> s_un32Calls{0};        // calls seen
    static inline std::atomic<uint32_t> s_un32Failed{0};       // calls failed
    static inline std::atomic<uint32_t> s_un32Nth{0};          // first call to fail
    static inline std::atomic<uint32_t> s_un32Count{0};        // calls to fail, 0 = all
    static inline int s_iErrno = 0;                            // errno of a failed call
    static inline RESULT s_tResult{};                          // result of a failed call
};

// Shortens transfers of a read- or write-like entry (descriptor, buffer, size) for the lifetime of
// the guard: every call moves at most tMaxBytes bytes (at least 1 when more were asked).
//   OS_SyscallShortTransfer<&OS_SYSCALLS_STRUCT::write> g(3);
template <auto Member> class OS_SyscallShortTransfer;
template <typename P, std::atomic<ssize_t (*)(int, P, size_t)> OS_SYSCALLS_STRUCT::*Member>
class OS_SyscallShortTransfer<Member>
{
  public:
    explicit OS_SyscallShortTransfer(size_t tMaxBytes)
    {
        s_tMax.store(tMaxBytes == 0 ? 1 : tMaxBytes);
        s_un32Calls.store(0);
        s_pfnReal.store((OS_gsSyscalls.*Member).exchange(&Stub));
    }
    ~OS_SyscallShortTransfer() { (OS_gsSyscalls.*Member).store(s_pfnReal.load()); }
    OS_SyscallShortTransfer(const OS_SyscallShortTransfer&) = delete;
    OS_SyscallShortTransfer& operator=(const OS_SyscallShortTransfer&) = delete;

    // Calls seen since the guard was made.
    uint32_t un32Calls() const { return s_un32Calls.load(); }

  private:
    static ssize_t Stub(int iFd, P pvBuffer, size_t tSize)
    {
        s_un32Calls.fetch_add(1);
        const size_t tMax = s_tMax.load();
        return s_pfnReal.load()(iFd, pvBuffer, tSize < tMax ? tSize : tMax);
    }

    static inline std::atomic<ssize_t (*)(int, P, size_t)> s_pfnReal{nullptr}; // entry before
    static inline std::atomic<size_t> s_tMax{1};                               // bytes per call
    static inline std::atomic<uint32_t> s_un32Calls{0};                        // calls seen
};
