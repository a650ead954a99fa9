// The file-delivery message queue.
#include "data/rfd/rfd_msg_queue.h"

#include <algorithm>
#include <cstring>

namespace
{

// Free bytes of the ring: one always stays free, so a full ring never looks empty.
uint32_t un32Free(const RFD_MSG_QUEUE_STRUCT* psQueue)
{
    // When the read offset is ahead, the free bytes are the gap between the offsets; otherwise
    // they are the tail plus the head. In a ring of 16, write 3 and read 10 leave 6, write 10 and
    // read 3 leave 8, and equal offsets mean empty and leave 15.
    if (psQueue->un32Read > psQueue->un32Write)
    {
        return psQueue->un32Read - psQueue->un32Write - 1;
    }
    return psQueue->un32Read + psQueue->un32Size - psQueue->un32Write - 1;
}

// Copies bytes into the ring at an offset, wrapping; returns the offset behind them.
uint32_t un32WriteRing(RFD_MSG_QUEUE_STRUCT* psQueue, uint32_t un32At, const uint8_t* pun8Data,
                       size_t tLength)
{
    // The first piece ends at the ring's end at the latest and the rest starts again at offset 0.
    // With a ring of 16, 4 bytes at offset 14 go to 14, 15, 0 and 1, and the returned offset is 18
    // % 16 = 2.
    const size_t tFirst = std::min<size_t>(tLength, psQueue->un32Size - un32At);
    // A message of length 0 may come with a null pointer, which must not reach memcpy.
    if (tFirst != 0)
    {
        memcpy(psQueue->pun8Buffer + un32At, pun8Data, tFirst);
    }
    if (tLength > tFirst)
    {
        memcpy(psQueue->pun8Buffer, pun8Data + tFirst, tLength - tFirst);
    }
    return static_cast<uint32_t>((un32At + tLength) % psQueue->un32Size);
}

// Copies bytes out of the ring from an offset, wrapping; returns the offset behind them.
uint32_t un32ReadRing(const RFD_MSG_QUEUE_STRUCT* psQueue, uint32_t un32At, uint8_t* pun8Out, size_t tLength)
{
    const size_t tFirst = std::min<size_t>(tLength, psQueue->un32Size - un32At);
    if (tFirst != 0)
    {
        memcpy(pun8Out, psQueue->pun8Buffer + un32At, tFirst);
    }
    if (tLength > tFirst)
    {
        memcpy(pun8Out + tFirst, psQueue->pun8Buffer, tLength - tFirst);
    }
    return static_cast<uint32_t>((un32At + tLength) % psQueue->un32Size);
}

// Holds the queue's mutex for a scope.
class Lock
{
  public:
    explicit Lock(RFD_MUTEX_HANDLE hMutex)
        : m_hMutex(hMutex), m_bHeld(RFD_AcquireMutex(hMutex, RFD_WAIT_FOREVER) == 0)
    {
    }
    ~Lock()
    {
        // Releasing a mutex that was not acquired would let a second task in beside its real
        // holder.
        if (m_bHeld)
        {
            (void)RFD_ReleaseMutex(m_hMutex);
        }
    }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
    bool bHeld() const { return m_bHeld; }

  private:
    RFD_MUTEX_HANDLE m_hMutex; // the queue's mutex
    bool m_bHeld;              // taken
};

// Also clears up a half-built queue after a failed creation, so each handle may still be null. It
// takes no lock, since the mutex itself goes away here.
void vFree(RFD_MSG_QUEUE_STRUCT* psQueue)
{
    if (psQueue->hSem != nullptr)
    {
        (void)RFD_DeleteSemaphore(psQueue->hSem);
    }
    if (psQueue->hMutex != nullptr)
    {
        (void)RFD_DeleteMutex(psQueue->hMutex);
    }
    RFD_Free(psQueue->pun8Buffer);
    RFD_Free(psQueue);
}

} // namespace

RFD_STATUS RFD_MSG_QUEUE_Create(RFD_MSG_QUEUE_HANDLE* phQueue, uint32_t un32Size)
{
    if (phQueue == nullptr)
    {
        return RFD_QUEUE_CREATE_FAILED;
    }
    *phQueue = nullptr;
    if (un32Size == 0)
    {
        return RFD_QUEUE_CREATE_FAILED;
    }
    // The zero fill matters: both offsets and the count start at 0, which is the empty state, and
    // members not yet created read as null in vFree.
    RFD_MSG_QUEUE_STRUCT* psQueue = static_cast<RFD_MSG_QUEUE_STRUCT*>(RFD_Calloc(1, sizeof *psQueue));
    if (psQueue == nullptr)
    {
        return RFD_QUEUE_CREATE_FAILED;
    }
    psQueue->hSem = RFD_CreateSemaphore(0, RFD_QUEUE_MAX_MESSAGES);
    psQueue->hMutex = RFD_CreateMutex();
    psQueue->pun8Buffer = static_cast<uint8_t*>(RFD_Calloc(un32Size, 1));
    if (psQueue->hSem == nullptr || psQueue->hMutex == nullptr || psQueue->pun8Buffer == nullptr)
    {
        vFree(psQueue);
        return RFD_QUEUE_CREATE_FAILED;
    }
    psQueue->un32Size = un32Size;
    *phQueue = psQueue;
    return RFD_STATUS_OK;
}

RFD_STATUS RFD_MSG_QUEUE_Delete(RFD_MSG_QUEUE_HANDLE hQueue)
{
    if (hQueue != nullptr)
    {
        vFree(hQueue);
    }
    return RFD_STATUS_OK;
}

RFD_STATUS RFD_MSG_QUEUE_PutMessage(RFD_MSG_QUEUE_HANDLE hQueue, const void* pvMessage, size_t tLength)
{
    if (hQueue == nullptr)
    {
        return RFD_STATUS_INVALID_HANDLE;
    }
    Lock sLock(hQueue->hMutex);
    if (!sLock.bHeld())
    {
        return RFD_STATUS_OS_FAILURE;
    }
    // The count falls in RFD_MSG_QUEUE_WaitForMessage, not in RFD_MSG_QUEUE_GetMessage, so it
    // follows the semaphore's count rather than the messages still lying in the ring.
    if (hQueue->n32Count >= static_cast<int32_t>(RFD_QUEUE_MAX_MESSAGES))
    {
        (void)RFD_DebugPrint(
            "RFD_MSG_QUEUE_PutMessage(). Warning, Max Semaphore Count Reached, data not written to buffer\n");
        return RFD_QUEUE_FULL_COUNT;
    }
    // A null message is accepted with length 0 and then takes up just its prefix. Passing this
    // test also means the length fits the 32-bit prefix.
    if (tLength >= hQueue->un32Size || (pvMessage == nullptr && tLength != 0))
    {
        (void)RFD_DebugPrint(
            "RFD_MSG_QUEUE_PutMessage().Input message size too big for buffer, not written to buffer\n");
        return RFD_QUEUE_TOO_BIG;
    }
    // The comparison also refuses an exact fit. An empty ring of 16 has 15 free bytes, so a
    // message of 11 (15 with its prefix) is refused and one of 10 is stored.
    if (tLength + RFD_QUEUE_PREFIX_BYTES >= un32Free(hQueue))
    {
        (void)RFD_DebugPrint(
            "RFD_MSG_QUEUE_PutMessage(). Insufficient Message Queue buffer space, message not "
            "written to buffer\n");
        return RFD_QUEUE_NO_SPACE;
    }
    const uint32_t un32Length = static_cast<uint32_t>(tLength);
    // Lowest byte first: a length of 300 (0x12C) is stored as 2C 01 00 00.
    const uint8_t aun8Prefix[RFD_QUEUE_PREFIX_BYTES] = {
        static_cast<uint8_t>(un32Length), static_cast<uint8_t>(un32Length >> 8),
        static_cast<uint8_t>(un32Length >> 16), static_cast<uint8_t>(un32Length >> 24)};
    const uint32_t un32Start = hQueue->un32Write;
    uint32_t un32At = un32WriteRing(hQueue, un32Start, aun8Prefix, sizeof aun8Prefix);
    un32At = un32WriteRing(hQueue, un32At, static_cast<const uint8_t*>(pvMessage), tLength);
    // The bytes are in the ring before the give, but the write offset still points at their start,
    // so a failed give needs no cleanup and the next put overwrites them. A waiter woken by the
    // give blocks on the mutex until the offset and count below are updated.
    if (RFD_ReleaseSemaphore(hQueue->hSem) != RFD_STATUS_OK)
    {
        // Nobody would be woken for it: the message is not stored.
        return RFD_QUEUE_GIVE_FAILED;
    }
    hQueue->un32Write = un32At;
    hQueue->n32Count += 1;
    return RFD_STATUS_OK;
}

RFD_STATUS RFD_MSG_QUEUE_WaitForMessage(RFD_MSG_QUEUE_HANDLE hQueue, int32_t n32TimeoutMs)
{
    if (hQueue == nullptr)
    {
        return RFD_STATUS_INVALID_HANDLE;
    }
    // The semaphore is taken before the mutex. Waiting with the mutex held would keep every put
    // out, and nothing could then end the wait.
    const RFD_STATUS eStatus = RFD_WaitForSemaphore(hQueue->hSem, n32TimeoutMs);
    if (eStatus != RFD_STATUS_OK)
    {
        return eStatus;
    }
    Lock sLock(hQueue->hMutex);
    hQueue->n32Count -= 1;
    return RFD_STATUS_OK;
}

RFD_STATUS RFD_MSG_QUEUE_GetMessage(RFD_MSG_QUEUE_HANDLE hQueue, void* pvBuffer, size_t tSize,
                                    size_t* ptLength)
{
    size_t tIgnored = 0;
    size_t* ptOut = ptLength != nullptr ? ptLength : &tIgnored;
    *ptOut = 0;
    if (hQueue == nullptr)
    {
        return RFD_STATUS_INVALID_HANDLE;
    }
    Lock sLock(hQueue->hMutex);
    if (!sLock.bHeld())
    {
        return RFD_STATUS_OS_FAILURE;
    }
    // Emptiness is judged by the offsets because the preceding wait has already lowered the count
    // for the message about to be read.
    if (hQueue->un32Read == hQueue->un32Write)
    {
        (void)RFD_DebugPrint(
            "RFD_MSG_QUEUE_GetMessage(). Function called, but no Messages available in Message Queue.\n");
        return RFD_QUEUE_EMPTY;
    }
    uint8_t aun8Prefix[RFD_QUEUE_PREFIX_BYTES] = {};
    const uint32_t un32At = un32ReadRing(hQueue, hQueue->un32Read, aun8Prefix, sizeof aun8Prefix);
    const uint32_t un32Length =
        static_cast<uint32_t>(aun8Prefix[0]) | static_cast<uint32_t>(aun8Prefix[1]) << 8 |
        static_cast<uint32_t>(aun8Prefix[2]) << 16 | static_cast<uint32_t>(aun8Prefix[3]) << 24;
    // A message that cannot be delivered is skipped, so the next get starts at the following
    // prefix instead of failing on the same message again.
    if (tSize < un32Length || (pvBuffer == nullptr && un32Length != 0))
    {
        // The sum is made in 64 bits because a 32-bit wrap before the modulo would give a wrong
        // offset.
        hQueue->un32Read =
            static_cast<uint32_t>((static_cast<uint64_t>(un32At) + un32Length) % hQueue->un32Size);
        (void)RFD_DebugPrint(
            "RFD_MSG_QUEUE_GetMessage(). Error. Insufficient User buffer space, message not copied "
            "to user buffer\n");
        return RFD_QUEUE_SMALL_BUFFER;
    }
    hQueue->un32Read = un32ReadRing(hQueue, un32At, static_cast<uint8_t*>(pvBuffer), un32Length);
    *ptOut = un32Length;
    return RFD_STATUS_OK;
}

// The entries are matched to the interface's members by position.
const RFD_MSG_QUEUE_INTERFACE_STRUCT RFD_MSG_QUEUE = {
    RFD_MSG_QUEUE_Create,         RFD_MSG_QUEUE_Delete,     RFD_MSG_QUEUE_PutMessage,
    RFD_MSG_QUEUE_WaitForMessage, RFD_MSG_QUEUE_GetMessage,
};
