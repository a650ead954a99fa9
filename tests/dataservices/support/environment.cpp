// The surroundings of a data-service test: OSAL, directory, buffers, clock, timed events, "srh:"
// and delivered update files.
#include "dataservices/support/environment.h"

#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "core/kra.h"
#include "core/kra_event.h"
#include "osal/osal_device.h"
#include "osal/osal_file.h"
#include "osal/osal_fs.h"
#include "osal/osal_time.h"
#include "osal/test_task_support.h"

namespace ds_kit
{

// Sets up what a data-service test runs on. TempDir and BufferPool start the OSAL themselves,
// throw when they cannot get their resource and give it back on destruction. FakeSrh puts a driver
// in front of one process-wide byte, which its ioctl answers. UpdateFile writes into a TempDir and
// leaves the removal to it, so the directory must outlive the use of the file.
bool StartOsal()
{
    return kernel_test::bOsalStart();
}

bool SetClock(uint32_t un32UtcSeconds)
{
    return OSAL_eTimeSet(un32UtcSeconds) == OSAL_SUCCESS;
}

TempDir::TempDir()
{
    // The temporary path belongs to a running OSAL (a fixture member is made before SetUp runs).
    if (!StartOsal())
    {
        throw std::runtime_error("no OSAL");
    }
    // mkdtemp replaces the X characters in place, so it needs a writable string; the finished name
    // is kept only after it succeeded.
    std::string sTemplate = "/tmp/ds-kit-XXXXXX";
    if (mkdtemp(sTemplate.data()) == nullptr)
    {
        throw std::runtime_error("no private directory");
    }
    m_sPath = sTemplate;
    (void)OSAL_bFileSystemSetTempPath(m_sPath.c_str());
}

TempDir::~TempDir()
{
    (void)OSAL_bFileSystemSetTempPath(nullptr);
    // The error_code overload does not throw on a failed removal, which matters in a destructor.
    std::error_code sError;
    std::filesystem::remove_all(m_sPath, sError);
}

BufferPool::BufferPool(uint32_t un32BlockSize, uint32_t un32Blocks)
{
    if (!StartOsal() ||
        OSAL_eBlockPoolCreate(&m_hPool, "ds-kit", un32BlockSize, un32Blocks, 0) != OSAL_SUCCESS)
    {
        throw std::runtime_error("no block pool");
    }
}

BufferPool::~BufferPool()
{
    (void)OSAL_eBlockPoolDelete(m_hPool);
}

OSAL_BUFFER_OBJECT BufferPool::buffer(const Bytes& rBytes) const
{
    OSAL_BUFFER_OBJECT hBuffer = OSAL_hBufferAllocate(m_hPool, FALSE, FALSE, 0);
    // A short write counts as a failure: the partly filled buffer goes back to the pool, so the
    // caller gets either all the bytes or null.
    if (hBuffer != nullptr &&
        OSAL_tBufferWriteTail(hBuffer, rBytes.data(), rBytes.size(), FALSE) != rBytes.size())
    {
        (void)OSAL_eBufferFree(hBuffer);
        return nullptr;
    }
    return hBuffer;
}

uint32_t BufferPool::blocksInUse() const
{
    OSAL_BLOCK_POOL_INFO_STRUCT sInfo = {};
    // A failed query also reads as 0.
    return OSAL_eBlockPoolGetInfo(m_hPool, &sInfo) == OSAL_SUCCESS ? sInfo.un32BlocksInUse : 0;
}

Bytes BytesOf(OSAL_BUFFER_OBJECT hBuffer)
{
    Bytes aBytes(OSAL_tBufferGetSize(hBuffer));
    // Peeking leaves the buffer's content in place; the second resize cuts the vector to what was
    // really copied.
    aBytes.resize(OSAL_tBufferPeek(hBuffer, aBytes.data(), aBytes.size(), 0));
    return aBytes;
}

bool FireTimedEvent(DATA_TIMED_EVENT_STRUCT* psEvent)
{
    // The same retained event the timer posts on expiry.
    return psEvent != nullptr && psEvent->psEvent != nullptr && KRAE_bPostEvent(psEvent->psEvent) == TRUE;
}

// ---------------------------------------------------------------------------------------------
// "srh:"
// ---------------------------------------------------------------------------------------------

namespace
{

constexpr char kSrhName[] = "srh:";
// The driver functions get no FakeSrh pointer, so the byte lives at file level and is shared by
// all FakeSrh objects. It is atomic because a request may run on another task than set().
std::atomic<uint8_t> gun8Discovery{1};

BOOLEAN bSrhInit(const char*, const void*, void**)
{
    return TRUE;
}

int32_t n32SrhOpen(OSAL_DEVICE_HANDLE_STRUCT*, const char*, void*)
{
    return 0;
}

int32_t n32SrhClose(OSAL_DEVICE_HANDLE_STRUCT*)
{
    return 0;
}

int32_t n32SrhIoctl(OSAL_DEVICE_HANDLE_STRUCT*, int32_t n32Request, va_list* ptArgs)
{
    // The argument list is read only for the known request, since the type of its argument is
    // known only there.
    if (n32Request != KRA_DISCOVERY_IOCTL)
    {
        return -1;
    }
    auto* pun8Out = va_arg(*ptArgs, uint8_t*);
    if (pun8Out == nullptr)
    {
        return -1;
    }
    *pun8Out = gun8Discovery.load();
    return 0;
}

constexpr OSAL_DEVICE_DRIVER_STRUCT kSrhDriver = {
    bSrhInit,    // bInit
    nullptr,     // vExit
    n32SrhOpen,  // n32Open
    n32SrhClose, // n32Close
    nullptr,     // n32Read
    nullptr,     // n32Write
    n32SrhIoctl, // n32Ioctl
};

} // namespace

FakeSrh::FakeSrh(uint8_t un8Discovery)
{
    // Stored before the registration, so that the first request already sees this byte.
    gun8Discovery.store(un8Discovery);
    m_bRegistered = OSAL_n32DeviceRegister(kSrhName, &kSrhDriver, nullptr, 0) == OSAL_DEVICE_REGISTER_OK;
}

FakeSrh::~FakeSrh()
{
    // An object whose registration was refused leaves the name alone.
    if (m_bRegistered)
    {
        (void)OSAL_bDeviceUnregister(kSrhName);
    }
}

void FakeSrh::set(uint8_t un8Discovery)
{
    gun8Discovery.store(un8Discovery);
}

// ---------------------------------------------------------------------------------------------
// Update files
// ---------------------------------------------------------------------------------------------

UpdateFile::UpdateFile(const TempDir& rDir, const Bytes& rContent, const std::string& sName)
    : m_sPath(rDir.path(sName))
{
    std::ofstream sOut(m_sPath, std::ios::binary);
    sOut.write(reinterpret_cast<const char*>(rContent.data()), static_cast<std::streamsize>(rContent.size()));
    // A failed open puts the stream in a failed state and turns the write into a no-op, so this
    // one test catches it too.
    if (!sOut)
    {
        throw std::runtime_error("update file not written");
    }
}

uint32_t UpdateFile::apply(RFDINT_UPDATE_CALLBACK eUpdate, void* pvArg, uint16_t un16Version,
                           uint32_t un32Progress, uint32_t* pun32Calls, uint32_t un32MaxCalls) const
{
    uint32_t un32Calls = 0;
    uint32_t un32Result = RFDINT_UPDATE_RESULT_FAILED;
    OSAL_FILE_OBJECT hFile = OSAL_hFopen(m_sPath.c_str(), "rb");
    if (hFile != nullptr && eUpdate != nullptr)
    {
        uint32_t eState = RFDINT_UPDATE_STATE_START;
        // The body runs before the limit is tested, so even a limit of 0 gives one call. Answers
        // MORE, MORE, then another value make three calls with the states START, CONTINUE,
        // CONTINUE; with a limit of 2 the same callback ends after two calls and MORE is returned.
        do
        {
            // The same open file goes into each call, so the read position carries over from part
            // to part. The client handle is null here.
            un32Result = eUpdate(nullptr, eState, hFile, un16Version, un32Progress, pvArg);
            ++un32Calls;
            eState = RFDINT_UPDATE_STATE_CONTINUE;
        } while (un32Result == RFDINT_UPDATE_RESULT_MORE && un32Calls < un32MaxCalls);
    }
    if (hFile != nullptr)
    {
        (void)OSAL_iFclose(hFile);
    }
    if (pun32Calls != nullptr)
    {
        *pun32Calls = un32Calls;
    }
    return un32Result;
}

} // namespace ds_kit
