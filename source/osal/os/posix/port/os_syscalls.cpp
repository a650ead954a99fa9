// The fault seam's table, constant-initialised with the real calls, and the fixed-signature
// wrappers of the variadic ones.
#include "osal/os/posix/port/os_syscalls.h"

#include <fcntl.h>
#include <sys/ioctl.h>

// ---------------------------------------------------------------------------------------------
// Wrappers
// ---------------------------------------------------------------------------------------------

int OS_iSysOpen(const char* pacPath, int iFlags, mode_t tMode)
{
    return ::open(pacPath, iFlags, tMode);
}

int OS_iSysIoctl(int iFd, unsigned long ulRequest, void* pvArg)
{
    return ::ioctl(iFd, ulRequest, pvArg);
}

int OS_iSysFcntl(int iFd, int iCommand, long lArg)
{
    return ::fcntl(iFd, iCommand, lArg);
}

// Hands the caller's own list to vfprintf, which consumes it: afterwards the caller may only end
// it with va_end.
int OS_iSysVfprintf(FILE* psStream, const char* pacFormat, va_list* ptArgs)
{
    return ::vfprintf(psStream, pacFormat, *ptArgs);
}

int OS_iSysGetrlimit(int iResource, struct rlimit* psLimit)
{
    // The C library may declare this parameter as an enum, to which C++ does not convert an int;
    // the cast keeps the entry's signature plain.
    return ::getrlimit(static_cast<__rlimit_resource_t>(iResource), psLimit);
}

// ---------------------------------------------------------------------------------------------
// The table
// ---------------------------------------------------------------------------------------------

#define OS_SYSCALL_INIT(name, result, params, impl) .name = impl,
// constinit makes the build fail if the table needed start-up code, so even static constructors
// find the real calls here.
constinit OS_SYSCALLS_STRUCT OS_gsSyscalls = {OS_SYSCALL_ENTRIES(OS_SYSCALL_INIT)};
#undef OS_SYSCALL_INIT

// Entries change one by one, not as a single step. A guard still alive stores its saved pointer
// again when it ends.
void OS_vSyscallsReset(void)
{
#define OS_SYSCALL_RESET(name, result, params, impl) OS_gsSyscalls.name.store(impl);
    OS_SYSCALL_ENTRIES(OS_SYSCALL_RESET)
#undef OS_SYSCALL_RESET
}
