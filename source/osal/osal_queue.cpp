// Message queues of the OSAL: message slots inside the queue object, three embedded-entry lists
// (free, allocated, pending), two counting semaphores and a lock.
#include "osal/osal_queue.h"

#include <cstdio>
#include <cstring>

#include "osal/osal_core.h"
#include "osal/osal_ll.h"

// ---------------------------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------------------------

namespace
{

// Runs message queues whose slots live inside the queue object, so moving a message is a relink
// between lists and not a copy. A message travels from the free list to the allocated list
// (allocate), to the pending list (put), back to the allocated list (get) and to the free list
// (free). Allocate and get first take a counting semaphore, which does the waiting, and then the
// queue lock, which guards lists and flags. Each message header names its queue, so put and free
// work from the data pointer alone. Create builds everything before it hands out the handle, and
// eQueueRelease undoes a full or partial build.
struct QUEUE_BODY;

// Lock and unlock operation of a queue (its semaphore, or the port's critical section).
typedef OSAL_RETURN_CODE_ENUM (*QUEUE_LOCK_HANDLER)(QUEUE_BODY* psQueue);

// The body of a queue object.
struct QUEUE_BODY
{
    // Doubles as the mode mark: OSAL_eQueueDelete takes an invalid handle here to mean that the
    // critical section is the lock.
    OSAL_SEM_OBJECT hLock;       // "OS:%s:QueueMutex", null in critical-section mode
    OSAL_LL_OBJECT hFreeList;    // "OS:%s:MsgF": free messages
    OSAL_LL_OBJECT hAllocList;   // "OS:%s:MsgF": messages handed out and not queued
    OSAL_LL_OBJECT hPendList;    // "OS:%s:MsgQ": queued messages in delivery order
    OSAL_SEM_OBJECT hAllocSem;   // "OS:%s:QAlloc": counts free messages
    OSAL_SEM_OBJECT hPendSem;    // "OS:%s:QPend": counts queued messages
    // Set together with tnUnlock at create, so the message code locks the same way in both modes
    // and need not look at the options.
    QUEUE_LOCK_HANDLER tnLock;   // takes the queue lock
    QUEUE_LOCK_HANDLER tnUnlock; // gives the queue lock
    uint32_t un32Depth;          // number of message slots
    uint32_t un32MessageSize;    // bytes of message data
    uint32_t un32Options;        // OSAL_QUEUE_OPTION_* bits in effect
};

static_assert(sizeof(QUEUE_BODY) <= OSAL_QUEUE_BODY_SIZE, "the queue body must fit its object");

// The header in front of every message's data.
struct MESSAGE_HEADER
{
    // Lets psMessageGet find the queue from a bare data pointer; vMessageClear wipes it when the
    // queue is released.
    OSAL_QUEUE_OBJECT hQueue;    // owning queue
    uint32_t un32Size;           // data size recorded by the put
    uint8_t un8Flags;            // MESSAGE_* flags
    // Must name the message's current list entry, because eMove and OSAL_eQueuePut remove the
    // message through it.
    OSAL_LL_ENTRY_OBJECT hEntry; // entry in the list that holds the message
};

// Message flags.
constexpr uint8_t MESSAGE_ALLOCATED = 0x10;
// Set on top of MESSAGE_ALLOCATED, not instead of it: a free message has neither bit, a held one
// 0x10 and a queued one 0x30, with the priority bits added.
constexpr uint8_t MESSAGE_QUEUED = 0x20;
constexpr uint8_t MESSAGE_URGENT = 0x01;
constexpr uint8_t MESSAGE_LOW = 0x02;

// Slot layout: the embedded list element, the header, the data, each rounded to 16 bytes.
constexpr size_t SLOT_ALIGN = 16;
// Rounding up keeps the data behind the header at a multiple of 16 bytes from it; a header of 40
// bytes, for example, would take (40 + 15) / 16 * 16 = 48.
constexpr size_t HEADER_BYTES = (sizeof(MESSAGE_HEADER) + SLOT_ALIGN - 1) / SLOT_ALIGN * SLOT_ALIGN;
constexpr size_t ELEMENT_BYTES = OSAL_LL_EMBEDDED_PREFIX_BYTES;
// Message data sizes above this are refused (slot arithmetic must not wrap).
constexpr uint32_t MESSAGE_SIZE_MAX = 0x7FFFFFF0u;

// The pending list is linear because ePlacePending walks it backwards and needs an invalid entry,
// not a wrap to the tail, once it steps past the head.
constexpr uint32_t PEND_LIST_OPTIONS = OSAL_LL_OPTION_LINEAR | OSAL_LL_OPTION_EMBEDDED;
constexpr uint32_t FREE_LIST_OPTIONS = OSAL_LL_OPTION_EMBEDDED;
constexpr size_t NAME_BYTES = 128;

// Distance from one slot to the next. Create, psSlotHeader and psMessageGet must all use this same
// figure, or the computed headers would not match the laid-out slots.
size_t tSlotBytes(uint32_t un32MessageSize)
{
    // The widening to size_t comes before the addition. A size of 20 gives 35 / 16 * 16 = 32 data
    // bytes, and a size of 16 stays 16.
    const size_t tData = (static_cast<size_t>(un32MessageSize) + SLOT_ALIGN - 1) / SLOT_ALIGN * SLOT_ALIGN;
    return ELEMENT_BYTES + HEADER_BYTES + tData;
}

// Skips un32Index whole slots and then the list element, so the result points at the header and
// not at the start of the slot.
MESSAGE_HEADER* psSlotHeader(void* pvExtra, uint32_t un32MessageSize, uint32_t un32Index)
{
    return reinterpret_cast<MESSAGE_HEADER*>(static_cast<uint8_t*>(pvExtra) +
                                             tSlotBytes(un32MessageSize) * un32Index + ELEMENT_BYTES);
}

// The inverse of the subtraction in psMessageGet; both have to use HEADER_BYTES and not
// sizeof(MESSAGE_HEADER), which may be smaller.
void* pvHeaderData(MESSAGE_HEADER* psHeader)
{
    return reinterpret_cast<uint8_t*>(psHeader) + HEADER_BYTES;
}

// Waits without limit, so a failure here means that the semaphore call itself failed and not that
// the lock was busy for too long.
OSAL_RETURN_CODE_ENUM eSemLock(QUEUE_BODY* psQueue)
{
    return OSAL_eSemTake(psQueue->hLock, OSAL_OBJ_TIMEOUT_INFINITE);
}
OSAL_RETURN_CODE_ENUM eSemUnlock(QUEUE_BODY* psQueue)
{
    return OSAL_eSemGive(psQueue->hLock);
}
// Cannot fail, so QueueLock::bLocked is true for every queue in critical-section mode.
OSAL_RETURN_CODE_ENUM eCriticalLock(QUEUE_BODY*)
{
    OSAL_vEnterCriticalSection();
    return OSAL_SUCCESS;
}
OSAL_RETURN_CODE_ENUM eCriticalUnlock(QUEUE_BODY*)
{
    OSAL_vExitCriticalSection();
    return OSAL_SUCCESS;
}

// A validated queue.
struct QUEUE_REF
{
    OSAL_OBJECT_HEADER_STRUCT* psHeader; // the queue object's header
    QUEUE_BODY* psQueue;                 // its body
};

// Turns a handle into header and body. Both fields of psRef are written in either case, and
// psQueue is null whenever the result is false.
bool bQueueGet(OSAL_QUEUE_OBJECT hQueue, QUEUE_REF* psRef)
{
    psRef->psHeader = OSAL_hObjectCheck(hQueue, OSAL_OBJECT_TYPE_QUEUE);
    psRef->psQueue =
        (psRef->psHeader != nullptr) ? static_cast<QUEUE_BODY*>(psRef->psHeader->pvBody) : nullptr;
    return psRef->psQueue != nullptr;
}

// The header of a message data pointer, checked to be one of its queue's slots.
MESSAGE_HEADER* psMessageGet(void* pvData, QUEUE_REF* psRef)
{
    // Steps back from the data to the header that pvHeaderData started from; the queue handle
    // stored there leads to the slot area for the address check.
    auto* psHeader = reinterpret_cast<MESSAGE_HEADER*>(static_cast<uint8_t*>(pvData) - HEADER_BYTES);
    if (!bQueueGet(psHeader->hQueue, psRef))
    {
        return nullptr;
    }
    const QUEUE_BODY* psQueue = psRef->psQueue;
    // Depth and message size are set at create and not changed by the message calls, so this check
    // runs before the caller takes the lock.
    const auto tFirst =
        reinterpret_cast<uintptr_t>(psSlotHeader(psRef->psHeader->pvExtra, psQueue->un32MessageSize, 0));
    const auto tHeader = reinterpret_cast<uintptr_t>(psHeader);
    const size_t tSlot = tSlotBytes(psQueue->un32MessageSize);
    // The lower bound is tested first so that the subtractions cannot wrap. With slots of 96 bytes
    // and a depth of 2, an offset of 200 fails on its remainder 8, and an offset of 192 fails
    // because index 2 is past the end.
    if (tHeader < tFirst || (tHeader - tFirst) % tSlot != 0 ||
        (tHeader - tFirst) / tSlot >= psQueue->un32Depth)
    {
        return nullptr;
    }
    return psHeader;
}

// Holds the queue lock for one scope.
class QueueLock
{
  public:
    // The take can fail, and the constructor has no way to return that; users must ask bLocked
    // before they touch lists or flags.
    explicit QueueLock(QUEUE_BODY* psQueue) : m_psQueue(psQueue), m_eResult(psQueue->tnLock(psQueue)) {}
    ~QueueLock()
    {
        // Gives back only what was taken, so a failed take does not raise the lock's count.
        if (m_eResult == OSAL_SUCCESS)
        {
            m_psQueue->tnUnlock(m_psQueue);
        }
    }
    // A copy would give the same lock a second time in its destructor.
    QueueLock(const QueueLock&) = delete;
    QueueLock& operator=(const QueueLock&) = delete;
    bool bLocked() const { return m_eResult == OSAL_SUCCESS; }

  private:
    QUEUE_BODY* m_psQueue;           // the queue whose lock is held
    OSAL_RETURN_CODE_ENUM m_eResult; // result of the take
};

// Moves a message from the list it is in to another list (at the tail).
OSAL_RETURN_CODE_ENUM eMove(MESSAGE_HEADER* psMessage, OSAL_LL_OBJECT hTo)
{
    // An invalid entry means that the message is in no list, so there is nothing to remove and
    // only the add is done.
    if (psMessage->hEntry != OSAL_INVALID_LL_ENTRY_OBJECT)
    {
        const OSAL_RETURN_CODE_ENUM eResult = OSAL_eLinkedListRemove(psMessage->hEntry);
        if (eResult != OSAL_SUCCESS)
        {
            return eResult;
        }
        psMessage->hEntry = OSAL_INVALID_LL_ENTRY_OBJECT;
    }
    return OSAL_eLinkedListAdd(hTo, &psMessage->hEntry, psMessage);
}

// Places a message into the pending list by its priority.
OSAL_RETURN_CODE_ENUM ePlacePending(QUEUE_BODY* psQueue, MESSAGE_HEADER* psMessage)
{
    OSAL_LL_ENTRY_OBJECT hHead = OSAL_hLinkedListFirst(psQueue->hPendList, nullptr);
    psMessage->hEntry = OSAL_INVALID_LL_ENTRY_OBJECT;
    // The low flag is tested before the urgent one, so a message carrying both is treated as low.
    if (hHead == OSAL_INVALID_LL_ENTRY_OBJECT || (psMessage->un8Flags & MESSAGE_LOW) != 0)
    {
        // An empty list takes anything; a low-priority message goes behind every pending one.
        return OSAL_eLinkedListAdd(psQueue->hPendList, &psMessage->hEntry, psMessage);
    }
    if ((psMessage->un8Flags & MESSAGE_URGENT) != 0)
    {
        // The entry handle serves both ways: it goes in naming the neighbour and has to come back
        // as the message's own entry. Two urgent puts, U1 and then U2, leave U2 in front of U1.
        psMessage->hEntry = hHead;
        return OSAL_eLinkedListAddBeforeEntry(psQueue->hPendList, &psMessage->hEntry, psMessage);
    }
    // A normal message goes ahead of the trailing run of low-priority messages.
    void* pvData = nullptr;
    // Walks from the tail. With U, N1, L1, L2 pending, a new N2 passes L2 and L1, stops at N1 and
    // gives U, N1, N2, L1, L2.
    OSAL_LL_ENTRY_OBJECT hCursor = OSAL_hLinkedListLast(psQueue->hPendList, &pvData);
    while (hCursor != OSAL_INVALID_LL_ENTRY_OBJECT &&
           (static_cast<MESSAGE_HEADER*>(pvData)->un8Flags & MESSAGE_LOW) != 0)
    {
        hCursor = OSAL_hLinkedListPrev(hCursor, &pvData);
    }
    // The walk passed the head, so every pending message is low and the new one becomes the first.
    if (hCursor == OSAL_INVALID_LL_ENTRY_OBJECT)
    {
        psMessage->hEntry = hHead;
        return OSAL_eLinkedListAddBeforeEntry(psQueue->hPendList, &psMessage->hEntry, psMessage);
    }
    psMessage->hEntry = hCursor;
    return OSAL_eLinkedListAddAfterEntry(psQueue->hPendList, &psMessage->hEntry, psMessage);
}

// Release handler for eListDrop. With the queue handle gone, a data pointer still held by a user
// no longer leads to a queue.
void vMessageClear(void* pvMessage)
{
    auto* psMessage = static_cast<MESSAGE_HEADER*>(pvMessage);
    psMessage->hQueue = OSAL_INVALID_OBJECT_HDL;
    psMessage->un32Size = 0;
    psMessage->un8Flags = 0;
    psMessage->hEntry = OSAL_INVALID_LL_ENTRY_OBJECT;
}

// Empties and deletes one list; the handle is cleared when the delete succeeds.
OSAL_RETURN_CODE_ENUM eListDrop(OSAL_LL_OBJECT* phList)
{
    // A handle that was never created counts as dropped, which lets eQueueRelease clean up after a
    // create that stopped halfway.
    if (*phList == OSAL_INVALID_OBJECT_HDL)
    {
        return OSAL_SUCCESS;
    }
    (void)OSAL_eLinkedListRemoveAll(*phList, vMessageClear);
    const OSAL_RETURN_CODE_ENUM eResult = OSAL_eLinkedListDelete(*phList);
    if (eResult == OSAL_SUCCESS)
    {
        *phList = OSAL_INVALID_OBJECT_HDL;
    }
    return eResult;
}

// Works like eListDrop: an absent semaphore is a success, and the handle is cleared only after a
// successful delete, so a failed one stays recorded.
OSAL_RETURN_CODE_ENUM eSemDrop(OSAL_SEM_OBJECT* phSem)
{
    if (*phSem == OSAL_INVALID_OBJECT_HDL)
    {
        return OSAL_SUCCESS;
    }
    const OSAL_RETURN_CODE_ENUM eResult = OSAL_eSemDelete(*phSem);
    if (eResult == OSAL_SUCCESS)
    {
        *phSem = OSAL_INVALID_OBJECT_HDL;
    }
    return eResult;
}

// Deletes what a queue has (lists, semaphores, lock) and the object; the queue lock is held by
// the caller in semaphore mode and is deleted, never given, afterwards.
OSAL_RETURN_CODE_ENUM eQueueRelease(OSAL_QUEUE_OBJECT hQueue, QUEUE_BODY* psQueue)
{
    OSAL_RETURN_CODE_ENUM eFirstFailure = OSAL_SUCCESS;
    // Keeps the first failure and lets the later steps run, so one list that cannot be deleted
    // does not keep the remaining parts alive.
    const auto vNote = [&eFirstFailure](OSAL_RETURN_CODE_ENUM eResult)
    {
        if (eResult != OSAL_SUCCESS && eFirstFailure == OSAL_SUCCESS)
        {
            eFirstFailure = eResult;
        }
    };
    // The lists go first because emptying them writes into the message headers, and those lie in
    // the object's own memory.
    vNote(eListDrop(&psQueue->hPendList));
    vNote(eListDrop(&psQueue->hFreeList));
    vNote(eListDrop(&psQueue->hAllocList));
    vNote(eSemDrop(&psQueue->hPendSem));
    vNote(eSemDrop(&psQueue->hAllocSem));
    vNote(eSemDrop(&psQueue->hLock));
    // Has to be last: body and slots belong to the object, so psQueue must not be used after this
    // call.
    vNote(OSAL_eObjectDelete(hQueue));
    return eFirstFailure;
}

// Builds, for example, "OS:RX:QPend" from "RX" and "QPend". The result holds at most 127
// characters plus the terminator; a longer one is cut at its end, which costs the suffix first.
void vNameMake(char* pacOut, const char* pacName, const char* pacSuffix)
{
    std::snprintf(pacOut, NAME_BYTES, "OS:%s:%s", pacName, pacSuffix);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Create and delete
// ---------------------------------------------------------------------------------------------

OSAL_RETURN_CODE_ENUM OSAL_eQueueCreate(OSAL_QUEUE_OBJECT* phQueue, const char* pacName, uint32_t un32Depth,
                                        uint32_t un32MessageSize, uint32_t un32Options)
{
    if (phQueue == nullptr)
    {
        return OSAL_ERROR_INVALID_POINTER;
    }
    *phQueue = OSAL_INVALID_OBJECT_HDL;
    // Refuses unknown bits before anything is created, so these early returns need no cleanup.
    if ((un32Options & ~OSAL_QUEUE_OPTIONS_ALL) != 0)
    {
        return OSAL_ERROR_UNSUPPORTED_OPTION;
    }
    if (un32Depth == 0 || un32MessageSize == 0 || un32MessageSize > MESSAGE_SIZE_MAX)
    {
        return OSAL_ERROR_INVALID_INPUT;
    }
    if (pacName == nullptr)
    {
        return OSAL_ERROR_INVALID_POINTER;
    }
    const size_t tSlot = tSlotBytes(un32MessageSize);
    // Dividing instead of multiplying avoids the very overflow being tested for, and keeps tSlot *
    // un32Depth at or below half of SIZE_MAX.
    if (static_cast<size_t>(un32Depth) > SIZE_MAX / 2 / tSlot)
    {
        return OSAL_ERROR_INVALID_INPUT;
    }
    // A queue always ends up with a size mode: options 0x04 become 0x05. If both size bits are
    // given, both are kept and the put follows the fixed one.
    if ((un32Options & (OSAL_QUEUE_OPTION_FIXED_SIZE | OSAL_QUEUE_OPTION_VARIABLE_SIZE)) == 0)
    {
        un32Options |= OSAL_QUEUE_OPTION_FIXED_SIZE;
    }

    OSAL_OBJECT hObject = OSAL_INVALID_OBJECT_HDL;
    OSAL_OBJECT_HEADER_STRUCT* psHeader = nullptr;
    void* pvBody = nullptr;
    OSAL_RETURN_CODE_ENUM eResult =
        OSAL_eObjectCreate(OSAL_OBJECT_TYPE_QUEUE, tSlot * un32Depth, pacName, &hObject, &psHeader, &pvBody);
    if (eResult != OSAL_SUCCESS)
    {
        return eResult;
    }
    auto* psQueue = static_cast<QUEUE_BODY*>(pvBody);
    *psQueue = QUEUE_BODY{};
    // The body was reset just before, so every handle reads as absent until its create succeeds;
    // eQueueRelease depends on that.
    psQueue->un32Depth = un32Depth;
    psQueue->un32MessageSize = un32MessageSize;
    psQueue->un32Options = un32Options;

    char acName[NAME_BYTES];
    if ((un32Options & OSAL_QUEUE_OPTION_CRITICAL_SECTION) != 0)
    {
        psQueue->tnLock = eCriticalLock;
        psQueue->tnUnlock = eCriticalUnlock;
    }
    else
    {
        vNameMake(acName, pacName, "QueueMutex");
        // Maximum 1 and initial count 1 make the semaphore a lock that starts out free. Any
        // failure is reported as plain OSAL_ERROR, whatever the semaphore call returned.
        if (OSAL_eSemCreate(&psQueue->hLock, acName, 1, 1, 0) != OSAL_SUCCESS)
        {
            (void)eQueueRelease(hObject, psQueue);
            return OSAL_ERROR;
        }
        psQueue->tnLock = eSemLock;
        psQueue->tnUnlock = eSemUnlock;
    }
    vNameMake(acName, pacName, "QAlloc");
    // The two counts start as opposites: all un32Depth messages are free and none is pending.
    // Neither can rise above the depth, as there are no more messages than that.
    eResult = OSAL_eSemCreate(&psQueue->hAllocSem, acName, un32Depth, un32Depth, 0);
    if (eResult == OSAL_SUCCESS)
    {
        vNameMake(acName, pacName, "QPend");
        eResult = OSAL_eSemCreate(&psQueue->hPendSem, acName, 0, un32Depth, 0);
    }
    if (eResult == OSAL_SUCCESS)
    {
        vNameMake(acName, pacName, "MsgQ");
        eResult = OSAL_eLinkedListCreate(&psQueue->hPendList, acName, nullptr, PEND_LIST_OPTIONS);
    }
    if (eResult == OSAL_SUCCESS)
    {
        vNameMake(acName, pacName, "MsgF");
        eResult = OSAL_eLinkedListCreate(&psQueue->hFreeList, acName, nullptr, FREE_LIST_OPTIONS);
    }
    if (eResult == OSAL_SUCCESS)
    {
        // Uses the same name as the free list, since acName still holds the "MsgF" text.
        eResult = OSAL_eLinkedListCreate(&psQueue->hAllocList, acName, nullptr, FREE_LIST_OPTIONS);
    }
    // The loop also tests eResult, so it is skipped when an earlier step failed and stops at the
    // first slot that cannot be added.
    for (uint32_t un32Index = 0; eResult == OSAL_SUCCESS && un32Index < un32Depth; un32Index++)
    {
        // The element in front of each header must read as "in no list".
        auto* pun8Slot = static_cast<uint8_t*>(psHeader->pvExtra) + tSlot * un32Index;
        // Clears element and header but leaves the data bytes alone; it must come before the add,
        // which works on that element.
        std::memset(pun8Slot, 0, ELEMENT_BYTES + HEADER_BYTES);
        MESSAGE_HEADER* psMessage = psSlotHeader(psHeader->pvExtra, un32MessageSize, un32Index);
        psMessage->hQueue = hObject;
        eResult = OSAL_eLinkedListAdd(psQueue->hFreeList, &psMessage->hEntry, psMessage);
    }
    // Collects the failures of all steps since the allocation semaphore, including a free list
    // that was filled only in part.
    if (eResult != OSAL_SUCCESS)
    {
        (void)eQueueRelease(hObject, psQueue);
        return eResult;
    }
    *phQueue = hObject;
    return OSAL_SUCCESS;
}

OSAL_RETURN_CODE_ENUM OSAL_eQueueDelete(OSAL_QUEUE_OBJECT hQueue)
{
    QUEUE_REF sRef;
    if (!bQueueGet(hQueue, &sRef))
    {
        return OSAL_ERROR_INVALID_HANDLE;
    }
    QUEUE_BODY* psQueue = sRef.psQueue;
    // Locked by hand and not with QueueLock, whose destructor would use the body and the lock
    // after the release has deleted both.
    if (psQueue->tnLock(psQueue) != OSAL_SUCCESS)
    {
        return OSAL_ERROR_CANNOT_DELETE_OBJECT;
    }
    // Read before the release because the body is gone afterwards.
    const bool bCriticalSection = (psQueue->hLock == OSAL_INVALID_OBJECT_HDL);
    const OSAL_RETURN_CODE_ENUM eResult = eQueueRelease(hQueue, psQueue);
    // The semaphore lock died with the queue; only the critical section is left to leave.
    if (bCriticalSection)
    {
        OSAL_vExitCriticalSection();
    }
    return eResult;
}

// ---------------------------------------------------------------------------------------------
// Messages
// ---------------------------------------------------------------------------------------------

OSAL_RETURN_CODE_ENUM OSAL_eMessageAllocate(OSAL_QUEUE_OBJECT hQueue, void** ppvData, uint32_t un32Flags)
{
    if (ppvData == nullptr)
    {
        return OSAL_ERROR_INVALID_POINTER;
    }
    *ppvData = nullptr;
    if ((un32Flags & ~OSAL_QUEUE_FLAGS_ALL) != 0)
    {
        return OSAL_ERROR_UNSUPPORTED_FLAG;
    }
    QUEUE_REF sRef;
    if (!bQueueGet(hQueue, &sRef))
    {
        return OSAL_ERROR_INVALID_HANDLE;
    }
    QUEUE_BODY* psQueue = sRef.psQueue;
    // Only the block flag is looked at: no flag and the non-block flag both mean no wait, and
    // block together with non-block waits.
    const int32_t n32Wait =
        (un32Flags & OSAL_QUEUE_FLAG_BLOCK) != 0 ? OSAL_OBJ_TIMEOUT_INFINITE : OSAL_OBJ_TIMEOUT_NONE;
    // Taken before the lock, so a caller that waits here does not keep others from freeing the
    // message it waits for. A successful take reserves one message of the free list.
    OSAL_RETURN_CODE_ENUM eResult = OSAL_eSemTake(psQueue->hAllocSem, n32Wait);
    if (eResult == OSAL_TIMEOUT || eResult == OSAL_SEM_NOT_AVAILABLE)
    {
        return OSAL_MESSAGE_NOT_AVAILABLE;
    }
    if (eResult != OSAL_SUCCESS)
    {
        return eResult;
    }
    {
        QueueLock sLock(psQueue);
        if (!sLock.bLocked())
        {
            eResult = OSAL_ERROR_MESSAGE_NOT_ALLOCATED;
        }
        else
        {
            void* pvFirst = nullptr;
            OSAL_LL_ENTRY_OBJECT hFirst = OSAL_hLinkedListFirst(psQueue->hFreeList, &pvFirst);
            auto* psMessage = static_cast<MESSAGE_HEADER*>(pvFirst);
            // The entry stored in the header must be the one the list reports; otherwise eMove
            // would remove some other entry.
            if (hFirst == OSAL_INVALID_LL_ENTRY_OBJECT || psMessage == nullptr || psMessage->hEntry != hFirst)
            {
                eResult = OSAL_OBJECT_NOT_FOUND;
            }
            else if ((psMessage->un8Flags & (MESSAGE_ALLOCATED | MESSAGE_QUEUED)) != 0)
            {
                eResult = OSAL_ERROR;
            }
            else
            {
                // A plain assignment, so no priority bit from an earlier use survives. The
                // priority is fixed here and stays through put, get and a repeated put until the
                // message is freed.
                psMessage->un8Flags = MESSAGE_ALLOCATED;
                if ((un32Flags & OSAL_QUEUE_FLAG_URGENT) != 0)
                {
                    psMessage->un8Flags |= MESSAGE_URGENT;
                }
                if ((un32Flags & OSAL_QUEUE_FLAG_LOW) != 0)
                {
                    psMessage->un8Flags |= MESSAGE_LOW;
                }
                eResult = eMove(psMessage, psQueue->hAllocList);
                if (eResult == OSAL_SUCCESS)
                {
                    *ppvData = pvHeaderData(psMessage);
                    return OSAL_SUCCESS;
                }
                // The move failed, so the flags go back to the free state before the message is
                // returned to the free list.
                psMessage->un8Flags = 0;
                (void)eMove(psMessage, psQueue->hFreeList);
                eResult = OSAL_ERROR;
            }
        }
    }
    // Nothing was handed out: the free message stays counted.
    (void)OSAL_eSemGive(psQueue->hAllocSem);
    return eResult;
}

// Needs no queue handle, as the message leads to its queue. Success passes the message to the
// queue, and the caller should no longer touch the data.
OSAL_RETURN_CODE_ENUM OSAL_eQueuePut(void* pvData, uint32_t un32Size)
{
    if (pvData == nullptr)
    {
        return OSAL_ERROR_INVALID_POINTER;
    }
    QUEUE_REF sRef;
    MESSAGE_HEADER* psMessage = psMessageGet(pvData, &sRef);
    if (psMessage == nullptr)
    {
        return OSAL_ERROR_INVALID_HANDLE;
    }
    QUEUE_BODY* psQueue = sRef.psQueue;
    // Checked in both size modes, although a fixed-size queue then records its own size and not
    // this one.
    if (un32Size > psQueue->un32MessageSize)
    {
        return OSAL_ERROR_INVALID_INPUT;
    }
    {
        QueueLock sLock(psQueue);
        if (!sLock.bLocked())
        {
            return OSAL_ERROR;
        }
        // Flags are read only under the lock, so two puts of the same message cannot both pass:
        // the second one finds the queued bit set.
        if ((psMessage->un8Flags & MESSAGE_ALLOCATED) == 0)
        {
            return OSAL_ERROR_MESSAGE_NOT_ALLOCATED;
        }
        if ((psMessage->un8Flags & MESSAGE_QUEUED) != 0)
        {
            return OSAL_QUEUE_MESSAGE_ALREADY_QUEUED;
        }
        const bool bFixed = (psQueue->un32Options & OSAL_QUEUE_OPTION_FIXED_SIZE) != 0;
        // With a message size of 64, a put of 10 bytes records 64 on a fixed-size queue and 10 on
        // a variable-size one; the receiver is given that figure.
        psMessage->un32Size = bFixed ? psQueue->un32MessageSize : un32Size;
        // Removed here and not through eMove because the new position depends on the priority, and
        // ePlacePending overwrites the old entry handle.
        if (OSAL_eLinkedListRemove(psMessage->hEntry) != OSAL_SUCCESS)
        {
            return OSAL_ERROR;
        }
        psMessage->un8Flags |= MESSAGE_QUEUED;
        if (ePlacePending(psQueue, psMessage) != OSAL_SUCCESS)
        {
            // Undoes the put: the message is in no list at this point, so it is marked held and
            // added to the allocated list again.
            psMessage->un8Flags &= static_cast<uint8_t>(~MESSAGE_QUEUED);
            psMessage->hEntry = OSAL_INVALID_LL_ENTRY_OBJECT;
            (void)OSAL_eLinkedListAdd(psQueue->hAllocList, &psMessage->hEntry, psMessage);
            return OSAL_ERROR;
        }
        // Counted while the lock is held: an urgent message goes to the head, and a getter woken
        // by an earlier message's count could otherwise take this one, and its receiver delete the
        // queue, before this put has finished with the queue.
        if (OSAL_eSemGive(psQueue->hPendSem) != OSAL_SUCCESS)
        {
            // Uncounted, the message would never be delivered: take it back out for the caller.
            psMessage->un8Flags &= static_cast<uint8_t>(~MESSAGE_QUEUED);
            (void)eMove(psMessage, psQueue->hAllocList);
            return OSAL_ERROR_INVALID_INPUT;
        }
    }
    return OSAL_SUCCESS;
}

OSAL_RETURN_CODE_ENUM OSAL_eQueueGet(OSAL_QUEUE_OBJECT hQueue, void** ppvData, uint32_t* pun32Size,
                                     int32_t n32Timeout)
{
    if (ppvData == nullptr || pun32Size == nullptr)
    {
        return OSAL_ERROR_INVALID_POINTER;
    }
    *ppvData = nullptr;
    *pun32Size = 0;
    QUEUE_REF sRef;
    if (!bQueueGet(hQueue, &sRef))
    {
        return OSAL_ERROR_INVALID_HANDLE;
    }
    QUEUE_BODY* psQueue = sRef.psQueue;
    // Waits outside the lock so that senders can still put. A timeout is passed on as it is, while
    // "not available" becomes OSAL_QUEUE_EMPTY.
    const OSAL_RETURN_CODE_ENUM eTake = OSAL_eSemTake(psQueue->hPendSem, n32Timeout);
    if (eTake == OSAL_SEM_NOT_AVAILABLE)
    {
        return OSAL_QUEUE_EMPTY;
    }
    if (eTake != OSAL_SUCCESS)
    {
        return eTake;
    }
    // Held until the function returns, so the size is read before anyone else can change the
    // header.
    QueueLock sLock(psQueue);
    if (!sLock.bLocked())
    {
        (void)OSAL_eSemGive(psQueue->hPendSem);
        return OSAL_ERROR;
    }
    void* pvFirst = nullptr;
    const OSAL_LL_ENTRY_OBJECT hFirst = OSAL_hLinkedListFirst(psQueue->hPendList, &pvFirst);
    auto* psMessage = static_cast<MESSAGE_HEADER*>(pvFirst);
    // A counted message must be in the list with both state bits set; either bit missing means
    // that list and flags disagree.
    if (hFirst == OSAL_INVALID_LL_ENTRY_OBJECT || psMessage == nullptr ||
        (psMessage->un8Flags & (MESSAGE_ALLOCATED | MESSAGE_QUEUED)) != (MESSAGE_ALLOCATED | MESSAGE_QUEUED))
    {
        return OSAL_ERROR;
    }
    // Clears the queued bit alone: the message stays allocated, now to the receiver, and keeps its
    // priority if it is put again.
    psMessage->un8Flags &= static_cast<uint8_t>(~MESSAGE_QUEUED);
    if (eMove(psMessage, psQueue->hAllocList) != OSAL_SUCCESS)
    {
        return OSAL_ERROR;
    }
    *ppvData = pvHeaderData(psMessage);
    *pun32Size = psMessage->un32Size;
    return OSAL_SUCCESS;
}

OSAL_RETURN_CODE_ENUM OSAL_eMessageFree(void* pvData)
{
    if (pvData == nullptr)
    {
        return OSAL_ERROR_INVALID_POINTER;
    }
    QUEUE_REF sRef;
    MESSAGE_HEADER* psMessage = psMessageGet(pvData, &sRef);
    if (psMessage == nullptr)
    {
        return OSAL_ERROR_INVALID_HANDLE;
    }
    QUEUE_BODY* psQueue = sRef.psQueue;
    {
        QueueLock sLock(psQueue);
        if (!sLock.bLocked())
        {
            return OSAL_ERROR;
        }
        // Exactly the allocated bit is required, so a second free (no bits) and a free of a queued
        // message (both bits) are refused, and the message is not counted twice.
        if ((psMessage->un8Flags & (MESSAGE_ALLOCATED | MESSAGE_QUEUED)) != MESSAGE_ALLOCATED)
        {
            return OSAL_ERROR;
        }
        psMessage->un8Flags = 0;
        psMessage->un32Size = 0;
        if (eMove(psMessage, psQueue->hFreeList) != OSAL_SUCCESS)
        {
            return OSAL_ERROR;
        }
    }
    // Counted after the message is back in the free list, so an allocator woken by this finds it
    // there; the other order could leave it with an empty list.
    return (OSAL_eSemGive(psQueue->hAllocSem) == OSAL_SUCCESS) ? OSAL_SUCCESS : OSAL_ERROR_INVALID_INPUT;
}

// ---------------------------------------------------------------------------------------------
// Information
// ---------------------------------------------------------------------------------------------

OSAL_QUEUE_OBJECT OSAL_hQueueGetHandleByName(const char* pacName)
{
    (void)pacName;
    return OSAL_INVALID_OBJECT_HDL;
}

OSAL_RETURN_CODE_ENUM OSAL_eQueueGetInfo(OSAL_QUEUE_OBJECT hQueue, OSAL_QUEUE_INFO_STRUCT* psInfo)
{
    if (psInfo == nullptr)
    {
        return OSAL_ERROR_INVALID_POINTER;
    }
    QUEUE_REF sRef;
    if (!bQueueGet(hQueue, &sRef))
    {
        return OSAL_ERROR_INVALID_HANDLE;
    }
    // The counts come from the semaphores and not from walking the lists.
    QUEUE_BODY* psQueue = sRef.psQueue;
    QueueLock sLock(psQueue);
    if (!sLock.bLocked())
    {
        return OSAL_ERROR;
    }
    *psInfo = OSAL_QUEUE_INFO_STRUCT{};
    psInfo->un32Depth = psQueue->un32Depth;
    psInfo->un32MessageSize = psQueue->un32MessageSize;
    psInfo->un32Options = psQueue->un32Options;
    (void)OSAL_eSemGetInfo(psQueue->hAllocSem, &psInfo->sAllocationSem);
    (void)OSAL_eSemGetInfo(psQueue->hPendSem, &psInfo->sPendingSem);
    psInfo->un32FreeMessages = psInfo->sAllocationSem.un32CurrentCount;
    psInfo->un32PendingMessages = psInfo->sPendingSem.un32CurrentCount;
    // Covers held and queued messages alike: a depth of 8 with 5 free gives 3 in use. An allocator
    // that has taken the semaphore but still waits for the lock is already included.
    psInfo->un32MessagesInUse = psQueue->un32Depth - psInfo->un32FreeMessages;
    psInfo->un32AllocationFailures =
        psInfo->sAllocationSem.un32TimeoutCount + psInfo->sAllocationSem.un32NotAvailableCount;
    return OSAL_SUCCESS;
}

OSAL_RETURN_CODE_ENUM OSAL_eQueueList(void)
{
    return OSAL_ERROR_UNSUPPORTED_API;
}
