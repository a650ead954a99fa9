// Shared by the frame-layer and framework tests: an in-memory device registered with the OSAL
// device registry ("fake:"), whose reads come from a script of chunks (each read returns at most
// one chunk, as a serial read returns what has arrived), whose writes are captured, and whose
// error indicator, short writes and failed writes the test controls; the OSAL start with a
// monitor error hook that records the reported codes; and helpers around frames.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

#include "link/vqr_frame.h"
#include "link/vqr_framework.h"
#include "osal/osal.h"
#include "osal/osal_buffer.h"
#include "osal/osal_device.h"
#include "osal/test_task_support.h"
#include "sim/sim_frame.h"

namespace frame_test
{

using Bytes = std::vector<uint8_t>;

// ---------------------------------------------------------------------------------------------
// Monitor errors
// ---------------------------------------------------------------------------------------------

inline std::mutex gtErrorsMutex;
inline std::vector<OSAL_RETURN_CODE_ENUM> gaeErrors; // codes the monitor reported

inline void vRecordError(OSAL_RETURN_CODE_ENUM eCode, const OSAL_TASK_INFO_STRUCT*, void*)
{
    std::lock_guard<std::mutex> tLock(gtErrorsMutex);
    gaeErrors.push_back(eCode);
}

inline bool bErrorReported(OSAL_RETURN_CODE_ENUM eCode)
{
    std::lock_guard<std::mutex> tLock(gtErrorsMutex);
    return std::find(gaeErrors.begin(), gaeErrors.end(), eCode) != gaeErrors.end();
}

// Starts the OSAL once per process with the error hook above.
inline bool bStart()
{
    static OSAL_START_STRUCT sHooks = {};
    sHooks.vMonitorErrorHandler = vRecordError;
    return kernel_test::bOsalStart(&sHooks);
}

// ---------------------------------------------------------------------------------------------
// The in-memory device
// ---------------------------------------------------------------------------------------------

// One scripted read: bytes, an empty read, or a failed read.
struct ReadStep
{
    Bytes bytes;        // what the read returns (empty: an empty read)
    bool bFail = false; // the read fails and sets the error indicator
};

struct FakeDevice
{
    std::mutex tMutex;
    std::condition_variable tChanged;
    std::deque<ReadStep> asReads;            // scripted reads, taken in turn
    bool bWaitWhenIdle = true;               // with no script: wait (idle ms) before an empty read
    int iIdleMs = 50;                        // how long an idle read waits for a script
    Bytes aWritten;                          // everything written
    std::vector<size_t> atWriteCalls;        // bytes asked for per write call
    size_t tMaxWrite = SIZE_MAX;             // a write moves at most this many bytes
    int iFailWriteCall = -1;                 // this write call (0-based) fails
    std::atomic<int32_t> n32Error{0};        // the error indicator
    std::atomic<int32_t> n32ReadTimeout{-2}; // last read time-out asked for (-2: none)
    int32_t n32TimeoutResult = 0;            // result of the time-out control
    std::atomic<uint32_t> un32Reads{0};      // read calls
    std::atomic<uint32_t> un32EmptyReads{0}; // reads that returned nothing

    void vScript(ReadStep sStep)
    {
        std::lock_guard<std::mutex> tLock(tMutex);
        asReads.push_back(std::move(sStep));
        tChanged.notify_all();
    }
    void vScriptBytes(const Bytes& aBytes) { vScript(ReadStep{aBytes, false}); }
    Bytes aTakeWritten()
    {
        std::lock_guard<std::mutex> tLock(tMutex);
        Bytes aOut;
        aOut.swap(aWritten);
        return aOut;
    }
    size_t tWrittenSize()
    {
        std::lock_guard<std::mutex> tLock(tMutex);
        return aWritten.size();
    }
    bool bScriptDone()
    {
        std::lock_guard<std::mutex> tLock(tMutex);
        return asReads.empty();
    }
};

inline FakeDevice* gpsDevice = nullptr; // the device the driver serves

inline BOOLEAN bFakeInit(const char*, const void*, void**)
{
    return TRUE;
}
inline void vFakeExit(const void*, void*) {}
inline int32_t n32FakeOpen(OSAL_DEVICE_HANDLE_STRUCT*, const char*, void*)
{
    return 0;
}
inline int32_t n32FakeClose(OSAL_DEVICE_HANDLE_STRUCT*)
{
    return 0;
}

inline int32_t n32FakeRead(OSAL_DEVICE_HANDLE_STRUCT*, void* pvBuffer, size_t tSize, size_t tCount)
{
    FakeDevice& rDevice = *gpsDevice;
    std::unique_lock<std::mutex> tLock(rDevice.tMutex);
    rDevice.un32Reads++;
    if (rDevice.asReads.empty() && rDevice.bWaitWhenIdle)
    {
        rDevice.tChanged.wait_for(tLock, std::chrono::milliseconds(rDevice.iIdleMs),
                                  [&] { return !rDevice.asReads.empty(); });
    }
    if (rDevice.asReads.empty())
    {
        rDevice.un32EmptyReads++;
        return 0;
    }
    ReadStep& rStep = rDevice.asReads.front();
    if (rStep.bFail)
    {
        rDevice.asReads.pop_front();
        rDevice.n32Error.store(-1);
        return 0;
    }
    const size_t tWanted = tSize * tCount;
    const size_t tMoved = std::min(tWanted, rStep.bytes.size());
    if (tMoved == 0)
    {
        rDevice.asReads.pop_front();
        rDevice.un32EmptyReads++;
        return 0;
    }
    std::memcpy(pvBuffer, rStep.bytes.data(), tMoved);
    rStep.bytes.erase(rStep.bytes.begin(), rStep.bytes.begin() + static_cast<std::ptrdiff_t>(tMoved));
    if (rStep.bytes.empty())
    {
        rDevice.asReads.pop_front();
    }
    rDevice.tChanged.notify_all();
    return static_cast<int32_t>(tMoved / tSize);
}

inline int32_t n32FakeWrite(OSAL_DEVICE_HANDLE_STRUCT*, const void* pvData, size_t tSize, size_t tCount)
{
    FakeDevice& rDevice = *gpsDevice;
    std::lock_guard<std::mutex> tLock(rDevice.tMutex);
    const size_t tWanted = tSize * tCount;
    const int iCall = static_cast<int>(rDevice.atWriteCalls.size());
    rDevice.atWriteCalls.push_back(tWanted);
    if (iCall == rDevice.iFailWriteCall)
    {
        rDevice.n32Error.store(-1);
        return 0;
    }
    const size_t tMoved = std::min(tWanted, rDevice.tMaxWrite);
    const auto* pun8Data = static_cast<const uint8_t*>(pvData);
    rDevice.aWritten.insert(rDevice.aWritten.end(), pun8Data, pun8Data + tMoved);
    rDevice.tChanged.notify_all();
    return static_cast<int32_t>(tMoved / tSize);
}

inline int32_t n32FakeIoctl(OSAL_DEVICE_HANDLE_STRUCT*, int32_t n32Request, va_list* ptArgs)
{
    FakeDevice& rDevice = *gpsDevice;
    switch (n32Request)
    {
    case OSAL_DEVICE_IOCTL_ERROR:
        return rDevice.n32Error.load();
    case OSAL_DEVICE_IOCTL_EOF:
        return 0;
    case OSAL_DEVICE_IOCTL_CLEAR_ERR:
        rDevice.n32Error.store(0);
        return 0;
    case VQRLL_IOCTL_SET_READ_TIMEOUT:
        rDevice.n32ReadTimeout.store(ptArgs != nullptr ? va_arg(*ptArgs, int32_t) : -3);
        return rDevice.n32TimeoutResult;
    default:
        return -10;
    }
}

inline const OSAL_DEVICE_DRIVER_STRUCT gsFakeDriver = {bFakeInit,   vFakeExit,    n32FakeOpen, n32FakeClose,
                                                       n32FakeRead, n32FakeWrite, n32FakeIoctl};

// Registers "fake:" over a device and opens it; the file is closed and the name removed at the
// end of the scope.
class FakeDeviceFile
{
  public:
    explicit FakeDeviceFile(FakeDevice& rDevice)
    {
        gpsDevice = &rDevice;
        if (OSAL_n32DeviceRegister("fake:", &gsFakeDriver, nullptr, 0) == 0)
        {
            mhFile = OSAL_hFopen("fake:", "r+");
        }
    }
    ~FakeDeviceFile()
    {
        if (mhFile != nullptr)
        {
            (void)OSAL_iFclose(mhFile);
        }
        (void)OSAL_bDeviceUnregister("fake:");
    }
    FakeDeviceFile(const FakeDeviceFile&) = delete;
    FakeDeviceFile& operator=(const FakeDeviceFile&) = delete;
    OSAL_FILE_OBJECT hFile() const { return mhFile; }

  private:
    OSAL_FILE_OBJECT mhFile = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Frames
// ---------------------------------------------------------------------------------------------

// A whole frame made by the simulator's own encoder (an independent reading of the format).
inline Bytes aFrame(uint8_t un8Type, const Bytes& aPayload, uint8_t un8Sequence = 0)
{
    Bytes aOut;
    (void)SIMF_bEncode(un8Sequence, un8Type, aPayload.data(), aPayload.size(), aOut);
    return aOut;
}

// A payload of n bytes: the opcode, then a counting pattern.
inline Bytes aPayload(size_t tLength, uint16_t un16Opcode = 0x8123)
{
    Bytes aOut(tLength);
    for (size_t i = 0; i < tLength; i++)
    {
        aOut[i] = static_cast<uint8_t>(i * 7 + 3);
    }
    if (tLength >= 2)
    {
        aOut[0] = static_cast<uint8_t>(un16Opcode >> 8);
        aOut[1] = static_cast<uint8_t>(un16Opcode & 0xFF);
    }
    return aOut;
}

inline Bytes aJoin(std::initializer_list<Bytes> aParts)
{
    Bytes aOut;
    for (const Bytes& rPart : aParts)
    {
        aOut.insert(aOut.end(), rPart.begin(), rPart.end());
    }
    return aOut;
}

// A buffer's whole content (consumed).
inline Bytes aBufferBytes(OSAL_BUFFER_OBJECT hBuffer)
{
    Bytes aOut(OSAL_tBufferGetSize(hBuffer));
    aOut.resize(OSAL_tBufferReadHead(hBuffer, aOut.data(), aOut.size(), 0));
    return aOut;
}

// Blocks of a pool now in use.
inline uint32_t un32PoolInUse(OSAL_BLOCK_POOL_OBJECT hPool)
{
    OSAL_BLOCK_POOL_INFO_STRUCT sInfo = {};
    return OSAL_eBlockPoolGetInfo(hPool, &sInfo) == OSAL_SUCCESS ? sInfo.un32BlocksInUse : 0xFFFFFFFFu;
}

} // namespace frame_test
