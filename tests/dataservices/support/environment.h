// The surroundings a data-service test needs: the OSAL started with a private temporary
// directory, access units as OSAL buffers, the time of day set, timed events fired at once, a
// radio-hardware device "srh:" that answers the hardware-description request, and a delivered
// update file handed to a service's update callback part by part.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "data/dsm_service.h"
#include "dataservices/include/rfd_client_if.h"
#include "dataservices/support/broadcast.h"
#include "osal/osal.h"
#include "osal/osal_buffer.h"

namespace ds_kit
{

// A time after every validity limit of the services (2023-11-14 22:13:20 UTC).
inline constexpr uint32_t kTestTime = 1700000000;

// Starts the OSAL (once per process). FALSE when it cannot be started.
bool StartOsal();

// Sets the OSAL time of day (UTC seconds). FALSE when refused.
bool SetClock(uint32_t un32UtcSeconds = kTestTime);

// A private directory under /tmp, made the OSAL's temporary path while the object lives (the OSAL
// is started first), and removed with everything in it afterwards.
class TempDir
{
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return m_sPath; }
    std::string path(const std::string& sName) const { return m_sPath + "/" + sName; }

  private:
    std::string m_sPath;
};

// A block pool of its own for the test's buffers (the OSAL is started first), deleted afterwards.
class BufferPool
{
  public:
    explicit BufferPool(uint32_t un32BlockSize = 1024, uint32_t un32Blocks = 64);
    ~BufferPool();
    BufferPool(const BufferPool&) = delete;
    BufferPool& operator=(const BufferPool&) = delete;
    OSAL_BLOCK_POOL_OBJECT pool() const { return m_hPool; }
    // A new buffer holding the bytes (null when the pool cannot give one).
    OSAL_BUFFER_OBJECT buffer(const Bytes& rBytes) const;
    // Blocks now handed out.
    uint32_t blocksInUse() const;

  private:
    OSAL_BLOCK_POOL_OBJECT m_hPool = nullptr;
};

// The bytes a buffer holds (not consumed).
Bytes BytesOf(OSAL_BUFFER_OBJECT hBuffer);

// Fires a service's timed event now, as its expiry would: the service's event callback receives
// DATA_EVENT_TIMER with the event's argument on the "DSM" task. FALSE when it cannot be posted.
bool FireTimedEvent(DATA_TIMED_EVENT_STRUCT* psEvent);

// Registers "srh:" (the radio-hardware device) whose hardware-description control answers the
// byte (1..33 name a product); removed again with the object.
class FakeSrh
{
  public:
    explicit FakeSrh(uint8_t un8Discovery);
    ~FakeSrh();
    FakeSrh(const FakeSrh&) = delete;
    FakeSrh& operator=(const FakeSrh&) = delete;
    bool registered() const { return m_bRegistered; }
    // Changes the byte the next request answers.
    void set(uint8_t un8Discovery);

  private:
    bool m_bRegistered = false;
};

// A delivered update file for a service's update callback, without the file-delivery layer.
class UpdateFile
{
  public:
    // Writes the bytes to a file in the directory.
    UpdateFile(const TempDir& rDir, const Bytes& rContent, const std::string& sName = "update.bin");
    const std::string& path() const { return m_sPath; }
    // Opens the file "rb" and calls the callback with state 0, then with state 1 while it answers 1,
    // passing the version, the progress index and the argument; closes the file. Returns the last
    // answer (RFDINT_UPDATE_RESULT_ENUM) and, in *pun32Calls, the number of calls. A file that
    // cannot be opened answers RFDINT_UPDATE_RESULT_FAILED without any call. un32MaxCalls stops a
    // callback that never ends.
    uint32_t apply(RFDINT_UPDATE_CALLBACK eUpdate, void* pvArg, uint16_t un16Version,
                   uint32_t un32Progress = 0, uint32_t* pun32Calls = nullptr,
                   uint32_t un32MaxCalls = 100000) const;

  private:
    std::string m_sPath;
};

} // namespace ds_kit
