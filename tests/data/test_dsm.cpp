// The data-service manager on a started OSAL with its real "DSM" task: request order from several
// tasks, the dual queue, a service's lifecycle as its callback sees it, stop during a pending
// start, one service per DSI, the data link coming and going while payloads are in flight, and the
// edge cases of the requests. The neighbouring modules are small recording fakes installed
// through the manager's peer table; payloads are real OSAL buffers from a real block pool.
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "data/dsm.h"
#include "osal/test_task_support.h"

namespace
{

// ---------------------------------------------------------------------------------------------
// Recording fakes (fixed storage: the DSM task outlives the test body)
// ---------------------------------------------------------------------------------------------

constexpr int kMaxLog = 512;
// 0x0258 is 600 decimal, so the service's display name ends in "(dsi 600)" and the little-endian
// prefix bytes are 0x58 then 0x02. Cases that need a second, unrelated DSI use kDsi + 1.
constexpr uint16_t kDsi = 0x0258;
constexpr const char* kDevice = "srh:";

// One record per callback call. What the three words mean depends on the event bit; for an access
// unit un32A holds its size in bytes, which is how the tests tell one payload from another.
struct LogEntry
{
    uint32_t un32Event; // DATA_EVENT_ENUM bit
    uint32_t un32A;     // old state, product id, private word 0, timer argument
    uint32_t un32B;     // new state, product old, private word 1
    uint32_t un32C;     // product new
    bool bOnDsm;        // the callback ran on the DSM task
};

// Slots are handed out by giLog, which goes on counting past kMaxLog while the surplus entries are
// dropped. The array is not atomic, so a test lets the DSM come to rest with vFlush, or polls for
// the entry it expects, before it reads the slots.
LogEntry gasLog[kMaxLog];
std::atomic<void*> gapvDecoderSeen[2]; // last decoder added / removed as the callback saw it
std::atomic<int> giLog{0};
// The two flags form a handshake. The test sets gbHold and posts the hold word; the callback
// answers with gbHolding and stays inside the call until gbHold is cleared. While it waits there
// the DSM task serves nothing else, so a test can line up requests behind it.
std::atomic<bool> gbHold{false};    // a private event with word 0 = kHoldWord waits while set
std::atomic<bool> gbHolding{false}; // the DSM is held
// Compared with the first private word alone. The other private events in these cases carry small
// numbers there (0 to 3), so none of them can hold the task by accident.
constexpr uint32_t kHoldWord = 0xB10C;

// Fake demultiplexer: one context, demultiplexers remembered by DSI.
constexpr int kMaxDemux = 8;
// A demultiplexer handle is the address of one of these slots. bLive marks a slot as taken; a slot
// that is not live may be handed out again, so its manager pointer must not be used once bLive is
// false.
struct FakeDemux
{
    DATA_MANAGER_STRUCT* psManager;
    uint32_t un32Dsi;
    bool bLive;
};
FakeDemux gasDemux[kMaxDemux];
// Goes up when the manager makes its demultiplexer context and down when it destroys it. Zero
// therefore means that the link has been shut down completely, and a value that stays at 1 after a
// detach means the context is still held.
std::atomic<int> giContexts{0};    // live contexts
std::atomic<int> giAddDsi{0};      // eAddDsi calls
std::atomic<int> giReleased{0};    // module child releases
void* gpvReleasedModule = nullptr; // the last module released
std::atomic<int> giPositions{0};   // accepted device positions
uint8_t gaun8FirstBytes[2];        // first bytes of the last access unit
std::atomic<int> giPayloads{0};    // access units delivered
int giContextToken = 0;

// The address of a static integer serves as the context: it is non-null and never freed. The fakes
// ignore the context argument they get back, so one shared token is enough and giContexts alone
// tracks how many are alive.
KRA_OBJECT hFakeContext(DATA_ROOT_STRUCT*, void*)
{
    giContexts.fetch_add(1);
    return &giContextToken;
}
void vFakeDestroyContext(KRA_OBJECT)
{
    giContexts.fetch_sub(1);
}
// Takes the first slot that is not live and returns its address. When all eight are live the
// result is null, which is also how a creation failure looks to the manager.
KRA_OBJECT hFakeCreate(KRA_OBJECT, DATA_MANAGER_STRUCT* psManager, uint32_t un32Dsi)
{
    for (FakeDemux& sDemux : gasDemux)
    {
        if (!sDemux.bLive)
        {
            sDemux = {psManager, un32Dsi, true};
            return &sDemux;
        }
    }
    return nullptr;
}
// Destroying only clears the flag; the storage is static. From then on vFakeHandleEvent skips the
// slot, and a payload for that DSI goes back to its pool instead of reaching a removed manager.
void vFakeDestroy(KRA_OBJECT hDemux)
{
    static_cast<FakeDemux*>(hDemux)->bLive = false;
}
// Accepts any DSI and only counts the call, so a case can prove that a service which failed to
// connect never asked for its DSI.
KRA_RETURN_CODE_ENUM eFakeAddDsi(KRA_OBJECT, uint16_t, uint32_t, uint8_t)
{
    giAddDsi.fetch_add(1);
    return KRA_RETURN_CODE_SUCCESS;
}
KRA_RETURN_CODE_ENUM eFakeOk(KRA_OBJECT)
{
    return KRA_RETURN_CODE_SUCCESS;
}
KRA_RETURN_CODE_ENUM eFakeRemoveDsi(KRA_OBJECT, uint16_t)
{
    return KRA_RETURN_CODE_SUCCESS;
}
KRA_RETURN_CODE_ENUM eFakeResend(KRA_OBJECT, uint16_t, uint8_t)
{
    return KRA_RETURN_CODE_SUCCESS;
}
// Event 55: the access unit goes to the service monitoring the DSI, else back to its pool.
void vFakeHandleEvent(KRA_OBJECT, uint32_t un32Type, void* pvPayload)
{
    if (un32Type != KRAE_EVENT_TYPE_DATA_PAYLOAD)
    {
        return;
    }
    auto* psPayload = static_cast<DATA_PAYLOAD_EVENT_STRUCT*>(pvPayload);
    // vFlush posts payload events that are all zero. They carry no buffer, so they end here
    // without being delivered or freed and serve purely as markers in the queue.
    if (psPayload->hBuffer == nullptr)
    {
        return;
    }
    // The lookup goes by DSI alone and stops at the first live match. That is unambiguous because
    // the manager refuses two services on one DSI.
    for (FakeDemux& sDemux : gasDemux)
    {
        if (sDemux.bLive && sDemux.un32Dsi == psPayload->un16Dsi)
        {
            // Delivery hands the buffer over to the manager, which is why the function returns at
            // once: falling through to the free below would give the same block back twice.
            DATA_vDeliverPayload(sDemux.psManager, psPayload->un16Dsi, psPayload->hBuffer);
            return;
        }
    }
    (void)OSAL_eBufferFree(psPayload->hBuffer);
}
// The pointer is stored before the counter goes up, so a test that has seen the new count finds
// the module belonging to it. TRUE tells the manager that the release was accepted.
BOOLEAN bFakeChildReleased(void* pvModule, uint32_t)
{
    gpvReleasedModule = pvModule;
    giReleased.fetch_add(1);
    return TRUE;
}
// Decoders given back their hold, in order (fixed storage: the DSM calls it on its task).
constexpr int kMaxDecoders = 16;
void* gapvDecodersReleased[kMaxDecoders];
std::atomic<int> giDecodersReleased{0};
BOOLEAN bFakeDecoderReleased(void* pvDecoder, uint32_t)
{
    // The index is claimed first and checked afterwards, so the counter keeps the true number of
    // releases even when more than sixteen arrive and the later pointers are not stored.
    const int iIndex = giDecodersReleased.fetch_add(1);
    if (iIndex < kMaxDecoders)
    {
        gapvDecodersReleased[iIndex] = pvDecoder;
    }
    return TRUE;
}
// Unlike the other fakes this makes a real kernel object as a child of the given parent. It has to
// be destroyed through vFakeDeviceDestroy, the matching slot of the peer table.
KRA_OBJECT hFakeDevice(KRA_OBJECT hParent)
{
    return KRAO_hCreate("Device", 16, hParent, 0);
}
void vFakeDeviceDestroy(KRA_OBJECT hDevice)
{
    KRAO_vDestroy(hDevice);
}
BOOLEAN bFakePosition(KRA_OBJECT, const OSAL_FIXED_OBJECT_STRUCT*, const OSAL_FIXED_OBJECT_STRUCT*)
{
    giPositions.fetch_add(1);
    return TRUE;
}

// The table is filled by position, so the order must match the members of DATA_PEERS_STRUCT
// exactly. A member inserted there shifts the fakes behind it, and where two neighbouring slots
// have the same signature the compiler will not notice.
constexpr DATA_PEERS_STRUCT kPeers = {hFakeContext,
                                      vFakeDestroyContext,
                                      vFakeHandleEvent,
                                      hFakeCreate,
                                      vFakeDestroy,
                                      eFakeAddDsi,
                                      eFakeRemoveDsi,
                                      eFakeOk,
                                      nullptr,
                                      eFakeResend,
                                      nullptr,
                                      nullptr,
                                      bFakeChildReleased,
                                      bFakeDecoderReleased,
                                      hFakeDevice,
                                      vFakeDeviceDestroy,
                                      bFakePosition,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr};

// The services' callback: logs every event, frees access units, and can hold the DSM.
void vCallback(DATA_MANAGER_STRUCT*, uint32_t un32Event, void* pvData, void*)
{
    // The task is asked for at entry because the callback does not always run on the DSM: a state
    // set with DATA_vSetDsiState can reach it on the caller's own task.
    LogEntry sEntry = {un32Event, 0, 0, 0, DATA_bOnDsmTask() == TRUE};
    switch (un32Event)
    {
    case DATA_EVENT_STATE:
        sEntry.un32A = static_cast<DATA_STATE_CHANGE_STRUCT*>(pvData)->un32Old;
        sEntry.un32B = static_cast<DATA_STATE_CHANGE_STRUCT*>(pvData)->un32New;
        break;
    case DATA_EVENT_PRODUCT:
        sEntry.un32A = static_cast<DATA_PRODUCT_EVENT_STRUCT*>(pvData)->un32ProductId;
        sEntry.un32B = static_cast<DATA_PRODUCT_EVENT_STRUCT*>(pvData)->un32Old;
        sEntry.un32C = static_cast<DATA_PRODUCT_EVENT_STRUCT*>(pvData)->un32New;
        break;
    case DATA_EVENT_PRIVATE:
        // The private area is raw bytes, so the words are copied out rather than read through a
        // cast pointer. They sit at offsets 0 and 4, the layout bPostPrivate writes, well inside
        // the 32 bytes that hRegister asks for.
        std::memcpy(&sEntry.un32A, pvData, sizeof(uint32_t));
        std::memcpy(&sEntry.un32B, static_cast<uint8_t*>(pvData) + sizeof(uint32_t), sizeof(uint32_t));
        if (sEntry.un32A == kHoldWord)
        {
            // The wait comes before the log slot is taken below, so the held event is logged when
            // the hold ends and not when it begins. A count taken before vHold therefore still
            // points at the held event's own entry after the release.
            gbHolding.store(true);
            (void)kernel_test::bWaitFor([] { return !gbHold.load(); });
            gbHolding.store(false);
        }
        break;
    case DATA_EVENT_PAYLOAD:
        // Size and first bytes must be read before DATA_vFreePayload, because the callback owns
        // the access unit and the block may be reused as soon as it is given back.
        sEntry.un32A = static_cast<uint32_t>(OSAL_tBufferGetSize(pvData));
        (void)OSAL_tBufferPeek(pvData, gaun8FirstBytes, sizeof(gaun8FirstBytes), 0);
        giPayloads.fetch_add(1);
        DATA_vFreePayload(pvData);
        break;
    case DATA_EVENT_TIMER:
        // A timer's argument is a number carried in the pointer itself and is never dereferenced;
        // the value 42 given at creation comes back here as 42.
        sEntry.un32A = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pvData));
        break;
    case DATA_EVENT_DECODER_ADDED:
        gapvDecoderSeen[0].store(pvData);
        break;
    case DATA_EVENT_DECODER_REMOVED:
        gapvDecoderSeen[1].store(pvData);
        break;
    default:
        break;
    }
    // fetch_add gives every call its own slot even if the DSM and a test task are in the callback
    // together. The slot is written after the counter has moved, so the count alone does not prove
    // that the entry is complete.
    const int iIndex = giLog.fetch_add(1);
    if (iIndex < kMaxLog)
    {
        gasLog[iIndex] = sEntry;
    }
}

// Products of the product service: 7 on kDsi, 8 without DSI.
constexpr DATA_PRODUCT_STRUCT kProducts[] = {{7, 0x3}, {8, 0x1}};
// The value has no meaning to the fakes. It is recognisable in the log as the new state of product
// 7, which shows that the function's answer was passed on unchanged.
constexpr uint32_t kProductReadyState = 9; // what the product-state function answers
// Product 7 depends on kDsi and follows its state, while any other id reports that it has no DSI.
// This is what makes product 8 end UNAVAILABLE when product 7 goes on to wait for the DSI report.
BOOLEAN bProductDsi(uint32_t un32Id, uint32_t, DATA_DSI_INFO_STRUCT* psDsi)
{
    *psDsi = {static_cast<uint16_t>(un32Id == 7 ? kDsi : DATA_DSI_NONE), 4096, 1};
    return TRUE;
}
uint32_t eProductState(DATA_SERVICE_OBJECT, uint32_t, uint16_t, uint32_t, const uint16_t*, uint8_t)
{
    return kProductReadyState;
}

constexpr uint32_t kAllEvents = 0xFFFF;

// Each case starts from empty records: an earlier case's callbacks must not count here.
void vResetRecords()
{
    // Must run while no manager is alive. A context destroyed after giContexts was set to zero
    // would drive it to -1, and a late callback would appear as the first log entry of the next
    // case; vEndRoot provides that gap between cases.
    giLog.store(0);
    gapvDecoderSeen[0].store(nullptr);
    gapvDecoderSeen[1].store(nullptr);
    gbHold.store(false);
    gbHolding.store(false);
    for (FakeDemux& rDemux : gasDemux)
    {
        rDemux = FakeDemux{};
    }
    giContexts.store(0);
    giAddDsi.store(0);
    giReleased.store(0);
    gpvReleasedModule = nullptr;
    giPositions.store(0);
    gaun8FirstBytes[0] = gaun8FirstBytes[1] = 0;
    giPayloads.store(0);
    giDecodersReleased.store(0);
}

// Ends the manager unless the case already did, and waits until its task has freed the root.
void vEndRoot(DATA_ROOT_STRUCT* psRoot)
{
    // A case may already have ended its manager, and then DATA_hRoot no longer returns this
    // pointer. The comparison keeps such a root from being ended twice, and keeps a different root
    // from being ended in its place.
    if (psRoot != nullptr && DATA_hRoot() == psRoot)
    {
        DATA_vUninitialize(psRoot);
    }
    // Ending the manager only starts the shutdown; the task frees the root later. Polling its
    // validity is what makes it certain that no fake or pool is used any more when the next case
    // resets them.
    EXPECT_TRUE(kernel_test::bWaitFor([&] { return psRoot == nullptr || !KRAO_bValid(psRoot); }));
}

// Gives each case a fresh manager, a fresh buffer pool and empty records. The helpers post real
// events and wait on the real task, so a case reads as a list of requests followed by a look at
// the log.
class DsmTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(kernel_test::bOsalStart());
        // The order matters: records are emptied and the peers installed before the manager
        // exists, because from DATA_hInitialize on the DSM task may call any of the fakes.
        vResetRecords();
        DATA_vSetPeers(&kPeers);
        psRoot = DATA_hInitialize(&hHandler, &hDevice);
        ASSERT_NE(psRoot, nullptr);
        ASSERT_EQ(OSAL_eBlockPoolCreate(&hPool, "DsmTestPool", 64, 256, 0), OSAL_SUCCESS);
    }

    // The next case makes its own manager: this one must be gone, its task included.
    void TearDown() override
    {
        // The manager goes before the pool. Payloads still queued at the end belong to this pool
        // and are given back while the manager shuts down; deleting the pool first would leave the
        // DSM with buffers of a deleted pool.
        vEndRoot(psRoot);
        if (hPool != nullptr)
        {
            EXPECT_EQ(OSAL_eBlockPoolDelete(hPool), OSAL_SUCCESS);
        }
    }

    // Waits until the DSM has served everything queued on both queues before this call.
    void vFlush()
    {
        // Posts one marker on each queue, main queue first. The SYNC flag makes the post return
        // once the event has been handled, so the marker is known to be through. Work that the DSM
        // posts to itself while serving the backlog can land behind a marker, and cases that
        // depend on such work flush twice.
        void* pvPayload = nullptr;
        KRAE_EVENT_STRUCT* psEvent = DATA_hAllocateEvent(
            KRAE_EVENT_TYPE_DATA_REQUEST, KRAE_ALLOC_FLAG_SYNC | KRAE_ALLOC_FLAG_LOW, &pvPayload);
        ASSERT_NE(psEvent, nullptr);
        static_cast<DATA_REQUEST_STRUCT*>(pvPayload)->eCode = 99; // ignored
        ASSERT_TRUE(KRAE_bPostEvent(psEvent));
        psEvent = DATA_hAllocateEvent(KRAE_EVENT_TYPE_DATA_PAYLOAD,
                                      KRAE_ALLOC_FLAG_SYNC | KRAE_ALLOC_FLAG_SECONDARY, &pvPayload);
        ASSERT_NE(psEvent, nullptr);
        // Zeroing leaves the buffer null, so the marker passes both with and without a link
        // context and there is nothing to free.
        std::memset(pvPayload, 0, sizeof(DATA_PAYLOAD_EVENT_STRUCT));
        ASSERT_TRUE(KRAE_bPostEvent(psEvent));
    }

    // Starts from the default record and overrides what the cases need. bNeedsTime is cleared
    // because the default is 1. A null result is a legitimate answer that the duplicate-DSI case
    // checks for, so nothing is asserted here.
    DATA_SERVICE_OBJECT hRegister(uint32_t un32Dsi, const char* pacName = "TestService",
                                  bool bProducts = false, uint32_t un32Mask = kAllEvents)
    {
        DATA_REGISTRATION_STRUCT sRecord;
        DATA_hInitRegistration(&sRecord);
        sRecord.pacDeviceName = kDevice;
        sRecord.pacServiceName = pacName;
        sRecord.un32PrivateSize = 32;
        sRecord.tDsi = un32Dsi;
        sRecord.bNeedsTime = 0;
        sRecord.un32EventMask = un32Mask;
        sRecord.vEventCallback = vCallback;
        if (bProducts)
        {
            sRecord.pasProducts = kProducts;
            sRecord.un8NumProducts = 2;
            sRecord.bProductDsi = bProductDsi;
            sRecord.eProductState = eProductState;
        }
        return DATA_hCreateService(&sRecord);
    }

    // Posts a private event with two words.
    bool bPostPrivate(DATA_SERVICE_OBJECT hService, uint32_t un32A, uint32_t un32B)
    {
        // The event is allocated through the service, which places the private area in it. Its
        // allocation fails with null for a service that cannot take events, and the helper reports
        // that as false so that a posting thread can check it.
        void* pvArea = nullptr;
        KRAE_EVENT_STRUCT* psEvent = DATA_hAllocateServiceEvent(hService, &pvArea);
        if (psEvent == nullptr)
        {
            return false;
        }
        std::memcpy(pvArea, &un32A, sizeof(un32A));
        std::memcpy(static_cast<uint8_t*>(pvArea) + sizeof(un32A), &un32B, sizeof(un32B));
        return KRAE_bPostEvent(psEvent) == TRUE;
    }

    // Holds the DSM inside a callback until vRelease.
    void vHold(DATA_SERVICE_OBJECT hService)
    {
        // The flag is raised before the event is posted; the other way round the callback could
        // find it still down and run straight through. Waiting for gbHolding then guarantees that
        // whatever is posted next is queued behind a task that is already standing still. The
        // service need not have been started.
        gbHold.store(true);
        ASSERT_TRUE(bPostPrivate(hService, kHoldWord, 0));
        ASSERT_TRUE(kernel_test::bWaitFor([] { return gbHolding.load(); }));
    }
    // Only lowers the flag and does not wait. The task wakes up on its own, so a case follows this
    // with vFlush before it looks at the log.
    void vRelease() { gbHold.store(false); }

    // Posts an access unit of n bytes on the secondary queue, as the data connection does.
    bool bPostPayload(uint16_t un16Dsi, size_t tBytes)
    {
        // The buffer belongs to this helper until the event carries it away; after a successful
        // post it is up to the DSM side to free it. tBytes may be at most 64, the size of the
        // local pattern below.
        OSAL_BUFFER_OBJECT hBuffer = OSAL_hBufferAllocate(hPool, FALSE, FALSE, 0);
        if (hBuffer == nullptr)
        {
            return false;
        }
        uint8_t aun8Data[64] = {};
        for (size_t tByte = 0; tByte < sizeof(aun8Data); ++tByte)
        {
            // The pattern begins 0xA0, 0xA1, so a payload without a DSI prefix cannot be mistaken
            // for one that begins with 0x58, 0x02.
            aun8Data[tByte] = static_cast<uint8_t>(0xA0 + tByte);
        }
        (void)OSAL_tBufferWriteTail(hBuffer, aun8Data, tBytes, FALSE);
        void* pvPayload = nullptr;
        KRAE_EVENT_STRUCT* psEvent =
            DATA_hAllocateEvent(KRAE_EVENT_TYPE_DATA_PAYLOAD, KRAE_ALLOC_FLAG_SECONDARY, &pvPayload);
        // Without an event nobody else knows the buffer, so it has to go back to the pool here or
        // the blocks-in-use check at the end of a case would count it.
        if (psEvent == nullptr)
        {
            (void)OSAL_eBufferFree(hBuffer);
            return false;
        }
        auto* psPayload = static_cast<DATA_PAYLOAD_EVENT_STRUCT*>(pvPayload);
        *psPayload = {un16Dsi, 1, hBuffer, hPool};
        return KRAE_bPostEvent(psEvent) == TRUE;
    }

    // Zero after a flush means that every access unit posted so far has found its way back,
    // whether it was delivered, refused or dropped for want of a link.
    uint32_t un32BlocksInUse()
    {
        OSAL_BLOCK_POOL_INFO_STRUCT sInfo{};
        EXPECT_EQ(OSAL_eBlockPoolGetInfo(hPool, &sInfo), OSAL_SUCCESS);
        return sInfo.un32BlocksInUse;
    }

    DATA_ROOT_STRUCT* psRoot = nullptr;
    KRAE_OBJECT hHandler = nullptr;
    KRA_OBJECT hDevice = nullptr;
    OSAL_BLOCK_POOL_OBJECT hPool = nullptr;
    int iModule = 0; // its address is the fake MODULE
    // Never attached successfully; it is a second address with which to show that the manager
    // tells modules apart by pointer.
    int iOtherModule = 0;
};

// The log entries with one event bit, in order.
int iCount(uint32_t un32Event)
{
    // Scans no further than the stored entries. Since it looks at the entries and not at the
    // counter, polling it for a certain event also waits until that entry has been written.
    int iFound = 0;
    for (int iEntry = 0; iEntry < giLog.load() && iEntry < kMaxLog; ++iEntry)
    {
        iFound += gasLog[iEntry].un32Event == un32Event ? 1 : 0;
    }
    return iFound;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Task, queues and order
// ---------------------------------------------------------------------------------------------

TEST_F(DsmTest, TaskUsesTheDsmDescriptor)
{
    EXPECT_STREQ(DATA_TASK_DESCRIPTOR.pacName, "DSM");
    EXPECT_EQ(DATA_TASK_DESCRIPTOR.un32StackSize, 0x8000u);
    EXPECT_EQ(DATA_TASK_DESCRIPTOR.un32Priority, 2u);
    EXPECT_EQ(DATA_TASK_DESCRIPTOR.un32QueueDepth, 32u);
    EXPECT_EQ(DATA_TASK_DESCRIPTOR.un32HandlerFlags, KRAE_HANDLER_FLAG_DUAL_QUEUE);
    // Non-null because SetUp passed a place for the device and the peer table supplies hFakeDevice
    // to make it.
    EXPECT_NE(hDevice, nullptr);
    // A second manager is refused; a null handler output too.
    KRAE_OBJECT hOther = nullptr;
    EXPECT_EQ(DATA_hInitialize(&hOther, nullptr), nullptr);
    EXPECT_EQ(DATA_hInitialize(nullptr, nullptr), nullptr);
}

TEST_F(DsmTest, RequestsFromSeveralTasksAreServedInOrderOnDsm)
{
    DATA_SERVICE_OBJECT hService = hRegister(DATA_NO_DSI);
    ASSERT_NE(hService, nullptr);
    constexpr uint32_t kPosters = 4;
    constexpr uint32_t kEach = 40;
    // Four posters with forty events each give 160 log entries, which fits the 512 slots, so the
    // loop below can run to giLog without a further bound.
    std::thread asPosters[kPosters];
    for (uint32_t un32Poster = 0; un32Poster < kPosters; ++un32Poster)
    {
        asPosters[un32Poster] = std::thread(
            [&, un32Poster]
            {
                for (uint32_t un32Seq = 0; un32Seq < kEach; ++un32Seq)
                {
                    // Main-queue allocations wait for room, so nothing is lost.
                    EXPECT_TRUE(bPostPrivate(hService, un32Poster, un32Seq));
                }
            });
    }
    for (std::thread& sPoster : asPosters)
    {
        sPoster.join();
    }
    vFlush();
    // Holds the next sequence number due from each poster. The posters may interleave freely, so
    // 0:0, 2:0, 0:1 is correct; only the order within one poster is fixed.
    uint32_t aun32Next[kPosters] = {};
    for (int iEntry = 0; iEntry < giLog.load(); ++iEntry)
    {
        const LogEntry& sEntry = gasLog[iEntry];
        ASSERT_EQ(sEntry.un32Event, DATA_EVENT_PRIVATE);
        EXPECT_TRUE(sEntry.bOnDsm);
        ASSERT_LT(sEntry.un32A, kPosters);
        EXPECT_EQ(sEntry.un32B, aun32Next[sEntry.un32A]) << "poster " << sEntry.un32A;
        // Continues from the number actually seen and not from the one expected, so a single gap
        // is reported once instead of at each later entry of that poster.
        aun32Next[sEntry.un32A] = sEntry.un32B + 1;
    }
    for (uint32_t un32Next : aun32Next)
    {
        // Together with the checks above, a final value of 40 means that numbers 0 to 39 all
        // arrived: a lost last event leaves no gap and would show up only here.
        EXPECT_EQ(un32Next, kEach);
    }
}

TEST_F(DsmTest, PayloadsOnTheSecondaryQueueAreServedAfterRequests)
{
    DATA_SERVICE_OBJECT hService = hRegister(kDsi);
    ASSERT_NE(hService, nullptr);
    ASSERT_TRUE(DATA_bAttachModule(kDevice, &iModule, nullptr));
    ASSERT_TRUE(DATA_bStart(hService));
    vFlush();
    // Plays the module's status report. It takes effect within the call, which is why the state
    // can be read on the next line without a flush; the start and attach before it did need one.
    DATA_vSetDsiState(DATA_hManager(hService), kDsi, DATA_STATE_READY);
    ASSERT_EQ(DATA_eServiceState(hService), static_cast<uint32_t>(DATA_STATE_READY));
    const int iBefore = giLog.load();

    // With the task held, payloads and requests are posted alternately. Their order in the log can
    // then come only from the choice of queue and not from the moment of posting.
    vHold(hService);
    for (uint32_t un32Round = 0; un32Round < 5; ++un32Round)
    {
        ASSERT_TRUE(bPostPayload(kDsi, 10 + un32Round));
        ASSERT_TRUE(bPostPrivate(hService, 1, un32Round));
    }
    vRelease();
    vFlush();
    // After the held event: five private events, then five payloads in their own order.
    ASSERT_EQ(giLog.load(), iBefore + 1 + 10);
    // Relative to iBefore, entry 0 is the held event, entries 1 to 5 are the private events with
    // words 0 to 4, and entries 6 to 10 are the payloads with sizes 10 to 14.
    for (int iEntry = 0; iEntry < 5; ++iEntry)
    {
        EXPECT_EQ(gasLog[iBefore + 1 + iEntry].un32Event, DATA_EVENT_PRIVATE);
        EXPECT_EQ(gasLog[iBefore + 1 + iEntry].un32B, static_cast<uint32_t>(iEntry));
        EXPECT_EQ(gasLog[iBefore + 6 + iEntry].un32Event, DATA_EVENT_PAYLOAD);
        EXPECT_EQ(gasLog[iBefore + 6 + iEntry].un32A, static_cast<uint32_t>(10 + iEntry));
    }
    EXPECT_EQ(un32BlocksInUse(), 0u);
}

// ---------------------------------------------------------------------------------------------
// A service's lifecycle
// ---------------------------------------------------------------------------------------------

TEST_F(DsmTest, ServiceSeesStateProductAndTimerEventsInOrder)
{
    DATA_SERVICE_OBJECT hService = hRegister(DATA_NO_DSI, "Products", true);
    ASSERT_NE(hService, nullptr);
    // Started before the link comes: INITIAL, then READY once the link is attached.
    ASSERT_TRUE(DATA_bStart(hService));
    ASSERT_TRUE(DATA_bAttachModule(kDevice, &iModule, nullptr));
    vFlush();
    ASSERT_EQ(DATA_eEnableProduct(hService, 7, 0x1), KRA_RETURN_CODE_SUCCESS);
    ASSERT_EQ(DATA_eEnableProduct(hService, 8, 0x1), KRA_RETURN_CODE_SUCCESS);
    vFlush();
    // The module reports kDsi ready: product 7 takes the product-state function's answer.
    DATA_vSetDsiState(DATA_hManager(hService), kDsi, DATA_STATE_READY);
    ASSERT_EQ(DATA_eStartTimedEvent(DATA_hManager(hService), FALSE, 0), KRA_RETURN_CODE_SUCCESS);
    // The period is zero, but the expiry arrives on its own time and a flush could overtake it.
    // Removing the service before it is logged would lose the entry the table below expects.
    ASSERT_TRUE(kernel_test::bWaitFor([] { return iCount(DATA_EVENT_TIMER) == 1; }));
    ASSERT_TRUE(DATA_bRemoveService(hService));
    vFlush();

    // The complete history of the service. The false in the last column means that the task is not
    // checked: that entry comes from DATA_vSetDsiState, which this test calls from its own task.
    // On removal the products are disabled first, and STOPPED is the last thing the callback
    // hears.
    const LogEntry asExpected[] = {
        {DATA_EVENT_STATE, DATA_STATE_INITIAL, DATA_STATE_INITIAL, 0, true}, // start
        {DATA_EVENT_STATE, DATA_STATE_INITIAL, DATA_STATE_READY, 0, true},   // link attached, no own DSI
        {DATA_EVENT_PRODUCT, 7, DATA_PRODUCT_DISABLED, DATA_PRODUCT_ENABLED, true},
        {DATA_EVENT_PRODUCT, 8, DATA_PRODUCT_DISABLED, DATA_PRODUCT_ENABLED, true},
        {DATA_EVENT_PRODUCT, 8, DATA_PRODUCT_ENABLED, DATA_PRODUCT_UNAVAILABLE, true}, // no DSI
        {DATA_EVENT_PRODUCT, 7, DATA_PRODUCT_ENABLED, kProductReadyState, false},      // DSI report
        {DATA_EVENT_TIMER, 0, 0, 0, true},
        {DATA_EVENT_PRODUCT, 7, kProductReadyState, DATA_PRODUCT_DISABLED, true}, // removal
        {DATA_EVENT_PRODUCT, 8, DATA_PRODUCT_UNAVAILABLE, DATA_PRODUCT_DISABLED, true},
        {DATA_EVENT_STATE, DATA_STATE_READY, DATA_STATE_STOPPED, 0, true}, // last
    };
    // Compared before the loop, so a missing or an additional event ends the case here and the
    // loop never reads a slot that was not filled.
    ASSERT_EQ(giLog.load(), static_cast<int>(std::size(asExpected)));
    for (size_t tEntry = 0; tEntry < std::size(asExpected); ++tEntry)
    {
        const LogEntry& sSeen = gasLog[tEntry];
        const LogEntry& sWant = asExpected[tEntry];
        EXPECT_EQ(sSeen.un32Event, sWant.un32Event) << tEntry;
        EXPECT_EQ(sSeen.un32A, sWant.un32A) << tEntry;
        EXPECT_EQ(sSeen.un32B, sWant.un32B) << tEntry;
        EXPECT_EQ(sSeen.un32C, sWant.un32C) << tEntry;
        if (sWant.bOnDsm)
        {
            EXPECT_TRUE(sSeen.bOnDsm) << tEntry;
        }
    }
    EXPECT_FALSE(DATA_bIsValidService(hService));
}

TEST_F(DsmTest, StopDuringAPendingStartEndsStopped)
{
    DATA_SERVICE_OBJECT hHolder = hRegister(DATA_NO_DSI, "Holder");
    DATA_SERVICE_OBJECT hService = hRegister(kDsi);
    ASSERT_NE(hHolder, nullptr);
    ASSERT_NE(hService, nullptr);
    // The holder is a separate service so that the one under test logs nothing of its own yet.
    // Start and removal are then both queued before the DSM has looked at either of them.
    vHold(hHolder);
    ASSERT_TRUE(DATA_bStart(hService));
    ASSERT_TRUE(DATA_bRemoveService(hService));
    vRelease();
    vFlush();
    // Entry 0 is the holder's event. The other two show that the start is carried out and not
    // skipped: the service first reports INITIAL and then STOPPED, even though its removal was
    // already waiting.
    ASSERT_EQ(giLog.load(), 3);
    EXPECT_EQ(gasLog[1].un32Event, DATA_EVENT_STATE);
    EXPECT_EQ(gasLog[1].un32B, static_cast<uint32_t>(DATA_STATE_INITIAL));
    EXPECT_EQ(gasLog[2].un32Event, DATA_EVENT_STATE);
    EXPECT_EQ(gasLog[2].un32B, static_cast<uint32_t>(DATA_STATE_STOPPED));
    EXPECT_FALSE(DATA_bIsValidService(hService));
    // A request naming a removed service does nothing.
    (void)DATA_bStart(hService);
    vFlush();
    EXPECT_EQ(giLog.load(), 3);
}

TEST_F(DsmTest, TwoServicesOnOneDsiAreRefused)
{
    DATA_SERVICE_OBJECT hFirst = hRegister(kDsi, "First");
    ASSERT_NE(hFirst, nullptr);
    EXPECT_EQ(hRegister(kDsi, "Second"), nullptr);
    EXPECT_EQ(DATA_hStartGenericData(kDevice, kDsi, 1, 0, nullptr, nullptr), nullptr);
    DATA_SERVICE_OBJECT hOther = hRegister(kDsi + 1, "Other");
    EXPECT_NE(hOther, nullptr);
    // Once the first is gone its DSI is free again.
    ASSERT_TRUE(DATA_bRemoveService(hFirst));
    // The removal is only a request, and the DSI stays taken until the DSM has served it.
    // Registering again without this flush would race with it.
    vFlush();
    EXPECT_NE(hRegister(kDsi, "Second"), nullptr);
}

// ---------------------------------------------------------------------------------------------
// The data link
// ---------------------------------------------------------------------------------------------

TEST_F(DsmTest, AttachAndDetachWhilePayloadsAreInFlightLeakNothing)
{
    std::atomic<bool> bRun{true};
    std::atomic<int> iPosted{0};
    std::thread sLink(
        [&]
        {
            while (bRun.load())
            {
                // A failed post is simply tried again on the next pass and is not counted, since
                // the secondary queue may be full while the DSM is busy with a round.
                if (bPostPayload(kDsi, 20))
                {
                    iPosted.fetch_add(1);
                }
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
    for (int iRound = 0; iRound < 20; ++iRound)
    {
        DATA_SERVICE_OBJECT hService = hRegister(kDsi);
        ASSERT_NE(hService, nullptr);
        ASSERT_TRUE(DATA_bStart(hService));
        ASSERT_TRUE(DATA_bAttachModule(kDevice, &iModule, nullptr));
        // Start and attach have to be served before the DSI state is set, because only then does
        // the service have its demultiplexer and the payloads a way to reach it.
        vFlush();
        DATA_vSetDsiState(DATA_hManager(hService), kDsi,
                          iRound % 2 == 0 ? DATA_STATE_READY : DATA_STATE_AVAILABLE);
        // Posts are about 200 microseconds apart, so around fifteen can arrive in this window. The
        // detach then strikes with payloads both queued and being delivered.
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        ASSERT_TRUE(DATA_bDetachModule(&iModule));
        ASSERT_TRUE(DATA_bRemoveService(hService));
        vFlush();
        vFlush(); // the self-posted shutdown comes after the removal
        EXPECT_EQ(giContexts.load(), 0) << iRound;
    }
    bRun.store(false);
    // The thread is joined before the last flush, so no payload can be posted after it and the
    // blocks-in-use check below is final.
    sLink.join();
    vFlush();
    EXPECT_GT(iPosted.load(), 0);
    EXPECT_GT(giPayloads.load(), 0);
    // One release per round: the detach alone keeps the context, and the removal of the last
    // service then lets the module go. A larger number would mean an attach was refused or a
    // module was released twice.
    EXPECT_EQ(giReleased.load(), 20);
    EXPECT_EQ(un32BlocksInUse(), 0u);
    // The manager's teardown frees what it still holds.
    DATA_vUninitialize(psRoot);
    // This case ends the manager itself and waits for the root to disappear. TearDown then skips
    // the shutdown and goes on to delete the pool, which succeeds only when the root held no more
    // of it.
    EXPECT_TRUE(kernel_test::bWaitFor([&] { return !KRAO_bValid(psRoot); }));
}

TEST_F(DsmTest, AttachAndDetachFollowTheLinkRules)
{
    DATA_SERVICE_OBJECT hNoDsi = hRegister(DATA_NO_DSI, "NoDsi");
    ASSERT_NE(hNoDsi, nullptr);
    ASSERT_TRUE(DATA_bStart(hNoDsi));
    vFlush();
    EXPECT_EQ(DATA_eServiceState(hNoDsi), static_cast<uint32_t>(DATA_STATE_INITIAL));
    // A service without DSI becomes READY once a link is attached.
    ASSERT_TRUE(DATA_bAttachModule(kDevice, &iModule, nullptr));
    vFlush();
    EXPECT_EQ(DATA_eServiceState(hNoDsi), static_cast<uint32_t>(DATA_STATE_READY));
    EXPECT_EQ(giContexts.load(), 1);
    // A second attach is refused by releasing the second module; the first stays.
    ASSERT_TRUE(DATA_bAttachModule(kDevice, &iOtherModule, nullptr));
    vFlush();
    // The attach call itself returned TRUE because it only posts the request. The refusal happens
    // on the DSM and is visible solely through this release of the second module.
    EXPECT_EQ(giReleased.load(), 1);
    EXPECT_EQ(gpvReleasedModule, &iOtherModule);
    EXPECT_EQ(psRoot->hLinkModule, &iModule);
    // A detach of another module does nothing; of ours keeps the context while services remain.
    ASSERT_TRUE(DATA_bDetachModule(&iOtherModule));
    ASSERT_TRUE(DATA_bDetachModule(&iModule));
    vFlush();
    // The service is still registered, so the context survives the detach and the module's hold
    // has not been given back. The release count is still the one from the refused module.
    EXPECT_EQ(giContexts.load(), 1);
    EXPECT_EQ(giReleased.load(), 1);
    // Removing the last service shuts the link down.
    ASSERT_TRUE(DATA_bRemoveService(hNoDsi));
    vFlush();
    vFlush();
    EXPECT_EQ(giContexts.load(), 0);
    EXPECT_EQ(giReleased.load(), 2);
    EXPECT_EQ(gpvReleasedModule, &iModule);
    EXPECT_EQ(psRoot->hLinkModule, nullptr);
}

TEST_F(DsmTest, LinkFailureForAllPutsServicesInErrorTwo)
{
    DATA_SERVICE_OBJECT hService = hRegister(kDsi);
    ASSERT_NE(hService, nullptr);
    ASSERT_TRUE(DATA_bStart(hService));
    // A null service addresses every service, and the error code 2 travels inside the pointer
    // argument without pointing at anything.
    ASSERT_TRUE(DATA_bPostRequest(nullptr, DATA_REQ_ERROR, reinterpret_cast<void*>(uintptr_t{2})));
    vFlush();
    EXPECT_EQ(DATA_eServiceState(hService), static_cast<uint32_t>(DATA_STATE_ERROR));
    EXPECT_EQ(DATA_eServiceErrorCode(hService), 2u);
    // A later service that tries to connect goes to ERROR with code 2 as well.
    DATA_SERVICE_OBJECT hLater = hRegister(kDsi + 1, "Later");
    // The failure is remembered beyond the services that existed at the time: this one was
    // registered after the request and still ends in ERROR when it starts.
    ASSERT_TRUE(DATA_bStart(hLater));
    vFlush();
    EXPECT_EQ(DATA_eServiceState(hLater), static_cast<uint32_t>(DATA_STATE_ERROR));
    EXPECT_EQ(DATA_eServiceErrorCode(hLater), 2u);
    EXPECT_EQ(giAddDsi.load(), 0);
}

TEST_F(DsmTest, PayloadsWithoutALinkOrForAnUnreadyServiceGoBackToTheirPool)
{
    // Three ways for a payload to go undelivered are tried in turn: no link at all, a service that
    // is not ready yet, and a ready service whose mask lacks the payload bit. In each of them the
    // buffer must be freed by somebody other than the callback.
    for (int iPayload = 0; iPayload < 10; ++iPayload)
    {
        ASSERT_TRUE(bPostPayload(kDsi, 8)); // no context: the DSM frees them
    }
    DATA_SERVICE_OBJECT hService = hRegister(kDsi, "NoPayloadBit", false, kAllEvents & ~DATA_EVENT_PAYLOAD);
    ASSERT_NE(hService, nullptr);
    ASSERT_TRUE(DATA_bAttachModule(kDevice, &iModule, nullptr));
    ASSERT_TRUE(DATA_bStart(hService));
    ASSERT_TRUE(bPostPayload(kDsi, 8)); // INITIAL: not delivered
    // Has to come before the state change: the payload just posted must be handled while the
    // service is still INITIAL, otherwise both payloads would test the same READY case.
    vFlush();
    DATA_vSetDsiState(DATA_hManager(hService), kDsi, DATA_STATE_READY);
    ASSERT_TRUE(bPostPayload(kDsi, 8)); // READY without bit 0x2: freed
    vFlush();
    EXPECT_EQ(giPayloads.load(), 0);
    EXPECT_EQ(un32BlocksInUse(), 0u);
}

// ---------------------------------------------------------------------------------------------
// Request edge cases
// ---------------------------------------------------------------------------------------------

TEST_F(DsmTest, PostRequestRefusesPositionsAndCopiesEightByteArguments)
{
    EXPECT_FALSE(DATA_bPostRequest(nullptr, DATA_REQ_DEVICE_POSITION, nullptr));
    EXPECT_FALSE(DATA_bPostRequest(nullptr, 20, nullptr));
    EXPECT_FALSE(DATA_bPostRequest(nullptr, DATA_REQ_ENABLE_PRODUCT, nullptr));
    EXPECT_FALSE(DATA_bPostServiceRequest(nullptr, DATA_REQ_START, nullptr));
    EXPECT_FALSE(
        DATA_bPostServiceRequest(reinterpret_cast<void*>(DATA_PRIVATE_OFFSET), DATA_REQ_START, nullptr));
    // Sub-code 13 with no service (the module's error notice) is a harmless no-op.
    DATA_PRODUCT_REQUEST_STRUCT sArgument = {13, 5};
    EXPECT_TRUE(DATA_bPostRequest(nullptr, DATA_REQ_ENABLE_PRODUCT, &sArgument));
    vFlush();
    EXPECT_EQ(giLog.load(), 0);
}

TEST_F(DsmTest, DevicePositionsApplyOnlyWithANewerStamp)
{
    // The stamp is compared by seconds first and milliseconds second. After 10.500 an equal stamp
    // and 10.499 are dropped and 10.501 is taken; 9.900 is dropped although its milliseconds are
    // larger, and 11.000 is taken although they are smaller.
    struct
    {
        uint32_t un32Seconds;
        uint16_t un16Ms;
        int iApplied; // accepted positions after this one
    } const asCases[] = {{10, 500, 1}, {10, 500, 1}, {10, 499, 1}, {10, 501, 2}, {9, 900, 2}, {11, 0, 3}};
    for (const auto& sCase : asCases)
    {
        void* pvPayload = nullptr;
        // The event is built by hand because DATA_bPostRequest refuses this request code, as the
        // case before this one checks.
        KRAE_EVENT_STRUCT* psEvent = DATA_hAllocateEvent(KRAE_EVENT_TYPE_DATA_REQUEST, 0, &pvPayload);
        ASSERT_NE(psEvent, nullptr);
        auto* psRequest = static_cast<DATA_REQUEST_STRUCT*>(pvPayload);
        std::memset(psRequest, 0, sizeof(*psRequest));
        psRequest->eCode = DATA_REQ_DEVICE_POSITION;
        psRequest->uArgs.sPosition = {{1, 0}, {2, 0}, sCase.un32Seconds, sCase.un16Ms};
        ASSERT_TRUE(KRAE_bPostEvent(psEvent));
        vFlush();
        EXPECT_EQ(giPositions.load(), sCase.iApplied) << sCase.un32Seconds << "." << sCase.un16Ms;
    }
    const OSAL_FIXED_OBJECT_STRUCT sLat = {1, 0};
    EXPECT_FALSE(DATA_bPostDevicePosition(&sLat, nullptr));
}

TEST_F(DsmTest, TimersStartUpToTheLargestPeriodAndExpireOnlyInReady)
{
    DATA_SERVICE_OBJECT hService = hRegister(DATA_NO_DSI);
    ASSERT_NE(hService, nullptr);
    DATA_TIMED_EVENT_STRUCT* psTimed =
        DATA_hCreateTimedEvent(hService, reinterpret_cast<void*>(uintptr_t{42}));
    ASSERT_NE(psTimed, nullptr);
    // The limit itself is allowed and one second more is refused. The accepted period comes last
    // so that the timer is running when its remaining time is queried below.
    struct
    {
        uint32_t un32Seconds;
        BOOLEAN bStarted;
    } const asCases[] = {{DATA_TIMER_MAX_SECONDS + 1, FALSE}, {DATA_TIMER_MAX_SECONDS, TRUE}};
    for (const auto& sCase : asCases)
    {
        EXPECT_EQ(DATA_bStartTimer(psTimed, TRUE, FALSE, sCase.un32Seconds), sCase.bStarted)
            << sCase.un32Seconds;
    }
    uint32_t un32Remaining = 0;
    EXPECT_EQ(OSAL_eTimerRemainingTime(psTimed->hTimer, &un32Remaining), OSAL_SUCCESS);
    EXPECT_TRUE(DATA_bStopTimer(psTimed));
    EXPECT_TRUE(DATA_bStopTimer(psTimed)); // not running
    // The two calls treat a missing timer differently: there is nothing left to stop, so stopping
    // succeeds, whereas starting one cannot succeed.
    EXPECT_TRUE(DATA_bStopTimer(nullptr));
    EXPECT_FALSE(DATA_bStartTimer(nullptr, TRUE, FALSE, 1));

    // INITIAL: an expiry is dropped; READY: it reaches the callback with the argument.
    ASSERT_TRUE(DATA_bStartTimer(psTimed, TRUE, FALSE, 0));
    // An event that must not come cannot be polled for. The sleep gives the zero-period timer time
    // to expire, and the flush then lets the DSM handle the expiry while the service is still
    // INITIAL.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    vFlush();
    EXPECT_EQ(iCount(DATA_EVENT_TIMER), 0);
    ASSERT_TRUE(DATA_bAttachModule(kDevice, &iModule, nullptr));
    ASSERT_TRUE(DATA_bStart(hService));
    vFlush();
    ASSERT_EQ(DATA_eServiceState(hService), static_cast<uint32_t>(DATA_STATE_READY));
    ASSERT_TRUE(DATA_bStartTimer(psTimed, TRUE, FALSE, 0));
    ASSERT_TRUE(kernel_test::bWaitFor([] { return iCount(DATA_EVENT_TIMER) == 1; }));
    ASSERT_TRUE(DATA_bStopTimer(psTimed));
    EXPECT_EQ(gasLog[giLog.load() - 1].un32A, 42u);
    // Request 17 over the largest period starts nothing (the service timer is made, not run).
    ASSERT_EQ(DATA_eStartTimedEvent(DATA_hManager(hService), FALSE, DATA_TIMER_MAX_SECONDS + 1),
              KRA_RETURN_CODE_SUCCESS);
    vFlush();
    DATA_MANAGER_STRUCT* psManager = DATA_hManager(hService);
    // The request was accepted and the service's timer object created, but its period was refused.
    // The timer therefore exists and reports that it is not active, which separates a refused
    // period from a request that was never served.
    ASSERT_NE(psManager->hTimedEvent, nullptr);
    EXPECT_EQ(OSAL_eTimerRemainingTime(psManager->hTimedEvent->hTimer, &un32Remaining),
              OSAL_TIMER_NOT_ACTIVE);
    // Removal deletes the timers and releases their retained events.
    ASSERT_TRUE(DATA_bRemoveService(hService));
    vFlush();
    EXPECT_FALSE(DATA_bIsValidService(hService));
}

// ---------------------------------------------------------------------------------------------
// Registration and handles
// ---------------------------------------------------------------------------------------------

TEST_F(DsmTest, RegistrationChecksItsRecord)
{
    DATA_REGISTRATION_STRUCT sRecord;
    ASSERT_EQ(DATA_hInitRegistration(&sRecord), &sRecord);
    EXPECT_EQ(DATA_hInitRegistration(nullptr), nullptr);
    EXPECT_STREQ(sRecord.pacServiceName, "GenericData");
    EXPECT_EQ(sRecord.tDsi, DATA_NO_DSI);
    EXPECT_EQ(sRecord.bAllDmis, 1);
    EXPECT_EQ(sRecord.bNeedsTime, 1);
    EXPECT_EQ(sRecord.un32AuBufferSize, 204800u);
    EXPECT_EQ(DATA_hCreateService(&sRecord), nullptr); // no device name
    sRecord.pacDeviceName = kDevice;
    sRecord.pacServiceName = nullptr;
    EXPECT_EQ(DATA_hCreateService(&sRecord), nullptr); // no service name

    // Both 0xFFFF and 0xFFFFFFFF stand for having no DSI: the display name stays bare, the DSI
    // list is empty and DATA_n32Dsi answers -1. With 0x0258 the name gains " (dsi 600)", the list
    // holds one entry and the answer is 0x258.
    struct
    {
        uint32_t un32Dsi;
        const char* pacDisplay;
        uint32_t un32Refs;
    } const asCases[] = {{0xFFFF, "Svc", 0}, {0xFFFFFFFF, "Svc", 0}, {0x0258, "Svc (dsi 600)", 1}};
    for (const auto& sCase : asCases)
    {
        DATA_SERVICE_OBJECT hService = hRegister(sCase.un32Dsi, "Svc");
        ASSERT_NE(hService, nullptr) << sCase.un32Dsi;
        DATA_MANAGER_STRUCT* psManager = DATA_hManager(hService);
        EXPECT_STREQ(psManager->acDisplayName, sCase.pacDisplay);
        uint32_t un32Refs = 0;
        ASSERT_EQ(OSAL_eLinkedListItems(psManager->hDsiList, &un32Refs), OSAL_SUCCESS);
        EXPECT_EQ(un32Refs, sCase.un32Refs);
        EXPECT_EQ(psManager->pvUser, hService);
        EXPECT_EQ(DATA_n32Dsi(psManager), sCase.un32Refs == 1 ? 0x258 : -1);
        // Takes effect before it returns, so the handle can be checked without a flush.
        // DATA_bRemoveService, in contrast, only queues the removal.
        DATA_vDestroyService(hService);
        EXPECT_FALSE(DATA_bIsValidService(hService));
    }
    // Generic consumers take DSIs below 1024 only.
    EXPECT_EQ(DATA_hStartGenericData(kDevice, 1024, 1, 0, nullptr, nullptr), nullptr);
    DATA_MANAGER_STRUCT* psGeneric = DATA_hStartGenericData(kDevice, 1023, 1, 0, nullptr, this);
    ASSERT_NE(psGeneric, nullptr);
    // For a generic consumer pvUser is the argument given by the caller, while for a registered
    // service it is the service's own handle, as checked in the loop above.
    EXPECT_EQ(psGeneric->pvUser, this);
    EXPECT_EQ(DATA.eState(psGeneric), static_cast<uint32_t>(DATA_STATE_INITIAL));
    // A generic manager has no products: the product slots give 41.
    EXPECT_EQ(DATA.eEnableProduct(psGeneric, 1, 0), KRA_RETURN_CODE_ERROR);
    DATA.vStop(psGeneric);
    // The stop is served on the DSM. Afterwards the pointer may be used only as a handle for calls
    // that check it; they answer INVALID and error code 10 because the manager behind it is gone.
    vFlush();
    EXPECT_EQ(DATA.eState(psGeneric), static_cast<uint32_t>(DATA_STATE_INVALID));
    EXPECT_EQ(DATA.eErrorCode(psGeneric), 10u);
}

TEST_F(DsmTest, HandlesAreCheckedBeforeUse)
{
    int iForeign = 0;
    // Three kinds of bad handle: null, the bare private offset, which DATA_bIsHandleSet treats
    // just like null, and the address of something that was never a service.
    void* apvBad[] = {nullptr, reinterpret_cast<void*>(DATA_PRIVATE_OFFSET), &iForeign};
    for (void* pvBad : apvBad)
    {
        EXPECT_FALSE(DATA_bIsValidService(pvBad));
        // FALSE is demanded of a start only for the two unset handles. A start on a handle that is
        // set but names no service is left open here, as it is for the removed service in the
        // pending-start case.
        if (pvBad != &iForeign)
        {
            EXPECT_FALSE(DATA_bStart(pvBad));
        }
        EXPECT_EQ(DATA_eServiceState(pvBad), static_cast<uint32_t>(DATA_STATE_INVALID));
        EXPECT_EQ(DATA_eServiceErrorCode(pvBad), 10u);
        EXPECT_EQ(DATA_eEnableProduct(pvBad, 7, 1), KRA_RETURN_CODE_ERROR);
        EXPECT_FALSE(DATA_bLock(pvBad));
        DATA_vDestroyService(pvBad);
    }
    EXPECT_FALSE(DATA_bIsHandleSet(nullptr));
    EXPECT_FALSE(DATA_bIsHandleSet(reinterpret_cast<void*>(DATA_PRIVATE_OFFSET)));
    EXPECT_EQ(DATA_hManager(nullptr), nullptr);
}

TEST_F(DsmTest, ProductCallsAnswerAsSpecified)
{
    DATA_SERVICE_OBJECT hService = hRegister(DATA_NO_DSI, "Products", true);
    ASSERT_NE(hService, nullptr);
    // Product 7 is registered with mask 0x3, so both bits may be asked for, while 0x4 lies outside
    // it and is refused. Id 99 is not in the table at all, which gives a different code from a bad
    // mask.
    struct
    {
        uint32_t un32Id;
        uint32_t un32Mask;
        KRA_RETURN_CODE_ENUM eResult;
    } const asCases[] = {{7, 0x3, KRA_RETURN_CODE_SUCCESS},
                         {7, 0x4, KRA_RETURN_CODE_INVALID_INPUT},
                         {99, 0x1, KRA_RETURN_CODE_NOT_AVAILABLE}};
    for (const auto& sCase : asCases)
    {
        EXPECT_EQ(DATA_eEnableProduct(hService, sCase.un32Id, sCase.un32Mask), sCase.eResult) << sCase.un32Id;
    }
    vFlush();
    uint32_t un32Mask = 0;
    uint32_t un32State = 0;
    // Both output places are required. A missing one is reported as bad input even though the
    // product itself exists.
    EXPECT_EQ(DATA_eProductState(hService, 7, nullptr, &un32State), KRA_RETURN_CODE_INVALID_INPUT);
    EXPECT_EQ(DATA_eProductState(hService, 99, &un32Mask, &un32State), KRA_RETURN_CODE_NOT_AVAILABLE);
    ASSERT_EQ(DATA_eProductState(hService, 7, &un32Mask, &un32State), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(un32Mask, 0x3u); // the 0x4 request posted nothing
    int iSeen = 0;
    EXPECT_EQ(DATA_eIterateProducts(
                  hService,
                  [](DATA_SERVICE_OBJECT, uint32_t, uint32_t, uint32_t, void* pvArg)
                  {
                      ++*static_cast<int*>(pvArg);
                      // TRUE asks the walk to continue, so the count of two shows that both
                      // registered products were visited.
                      return TRUE;
                  },
                  &iSeen),
              KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(iSeen, 2);
    EXPECT_EQ(DATA_eIterateProducts(hService, nullptr, nullptr), KRA_RETURN_CODE_INVALID_INPUT);
    DATA_SERVICE_OBJECT hPlain = hRegister(kDsi, "Plain");
    EXPECT_EQ(
        DATA_eIterateProducts(
            hPlain, [](DATA_SERVICE_OBJECT, uint32_t, uint32_t, uint32_t, void*) { return TRUE; }, nullptr),
        KRA_RETURN_CODE_NO_CURRENT_ENTRY);
    // Disable, then fail a disabled product: nothing.
    EXPECT_EQ(DATA_eDisableProduct(hService, 7), KRA_RETURN_CODE_SUCCESS);
    // The call returns TRUE because the report was posted. Whether the failure applies is decided
    // later on the DSM, where the product is already disabled and stays so.
    EXPECT_TRUE(DATA_bReportProductError(hService, 7));
    vFlush();
    ASSERT_EQ(DATA_eProductState(hService, 7, &un32Mask, &un32State), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(un32State, static_cast<uint32_t>(DATA_PRODUCT_DISABLED));
}

TEST_F(DsmTest, AccessUnitsCarryTheDsiPrefixLeastSignificantByteFirst)
{
    // The record is filled in here because hRegister has no parameter for the prefix flag.
    DATA_REGISTRATION_STRUCT sRecord;
    DATA_hInitRegistration(&sRecord);
    sRecord.pacDeviceName = kDevice;
    sRecord.pacServiceName = "Prefix";
    sRecord.tDsi = kDsi;
    sRecord.bNeedsTime = 0;
    sRecord.bPrefixDsi = 1;
    sRecord.un32EventMask = kAllEvents;
    sRecord.vEventCallback = vCallback;
    DATA_SERVICE_OBJECT hService = DATA_hCreateService(&sRecord);
    ASSERT_NE(hService, nullptr);
    ASSERT_TRUE(DATA_bAttachModule(kDevice, &iModule, nullptr));
    ASSERT_TRUE(DATA_bStart(hService));
    vFlush();
    DATA_vSetDsiState(DATA_hManager(hService), kDsi, DATA_STATE_AVAILABLE);
    ASSERT_TRUE(bPostPayload(kDsi, 4));
    vFlush();
    ASSERT_EQ(giPayloads.load(), 1);
    // 0x0258 is written as 0x58, 0x02 in front of the data, so the four bytes posted arrive as six
    // and the original first byte, 0xA0, moves to the third place.
    EXPECT_EQ(gaun8FirstBytes[0], 0x58);
    EXPECT_EQ(gaun8FirstBytes[1], 0x02);
    EXPECT_EQ(gasLog[giLog.load() - 1].un32A, 6u);
    EXPECT_EQ(un32BlocksInUse(), 0u);
}

// ---------------------------------------------------------------------------------------------
// Decoders
// ---------------------------------------------------------------------------------------------

// The decoders the service is subscribed to, as DATA_bIterateDecoders walks them.
std::vector<void*> Subscribed(DATA_SERVICE_OBJECT hService, void* pvOnly = nullptr)
{
    // A null pvOnly lists all subscriptions, while a decoder narrows the walk to that one and
    // gives an empty list when the service is not subscribed to it. The vector travels through the
    // untyped argument because the lambda has to convert to a plain function pointer and cannot
    // capture.
    std::vector<void*> sSeen;
    EXPECT_TRUE(DATA_bIterateDecoders(
        hService, pvOnly,
        [](void* pvDecoder, void* pvArg)
        {
            static_cast<std::vector<void*>*>(pvArg)->push_back(pvDecoder);
            return TRUE;
        },
        &sSeen));
    return sSeen;
}

bool bReleased(void* pvDecoder)
{
    // Tells whether the manager has given back its hold on this decoder at some point in the case.
    // The order and number of releases are not looked at.
    for (int i = 0; i < giDecodersReleased.load() && i < kMaxDecoders; ++i)
    {
        if (gapvDecodersReleased[i] == pvDecoder)
        {
            return true;
        }
    }
    return false;
}

// Requests 6, 7 and 8 with the subscription calls: a READY service hears of a new decoder,
// subscribes, is told to let go on a restart and is removed once it has; a decoder without
// subscribers goes at once and gets its hold back.
TEST_F(DsmTest, DecodersReachReadyServicesAndFollowTheirSubscribers)
{
    // The manager gets these only as addresses to compare and to pass on, so plain local integers
    // can stand for decoders.
    int iDecoderA = 0;
    int iDecoderB = 0;
    DATA_SERVICE_OBJECT hService = hRegister(DATA_NO_DSI, "Decoders");
    ASSERT_NE(hService, nullptr);
    ASSERT_TRUE(DATA_bStart(hService));
    ASSERT_TRUE(DATA_bAttachModule(kDevice, &iModule, nullptr));
    vFlush();
    ASSERT_EQ(DATA_eServiceState(hService), DATA_STATE_READY);

    ASSERT_TRUE(DATA_bPostRequest(nullptr, DATA_REQ_ADD_DECODER, &iDecoderA));
    ASSERT_TRUE(DATA_bPostRequest(nullptr, DATA_REQ_ADD_DECODER, &iDecoderB));
    vFlush();
    EXPECT_EQ(iCount(DATA_EVENT_DECODER_ADDED), 2);
    // The record keeps just the last decoder announced, which is B because the two requests are
    // served in the order they were posted. The count above covers A.
    EXPECT_EQ(gapvDecoderSeen[0].load(), &iDecoderB);

    int iUnknown = 0;
    EXPECT_EQ(DATA_bSubscribeDecoder(hService, &iDecoderA), static_cast<uint32_t>(OSAL_SUCCESS));
    EXPECT_EQ(DATA_bSubscribeDecoder(hService, &iUnknown), static_cast<uint32_t>(OSAL_OBJECT_NOT_FOUND));
    EXPECT_EQ(DATA_bSubscribeDecoder(nullptr, &iDecoderA), static_cast<uint32_t>(OSAL_ERROR_INVALID_HANDLE));
    EXPECT_EQ(Subscribed(hService), std::vector<void*>{&iDecoderA});
    EXPECT_EQ(Subscribed(hService, &iDecoderA), std::vector<void*>{&iDecoderA});
    EXPECT_EQ(Subscribed(hService, &iDecoderB), std::vector<void*>{});
    EXPECT_FALSE(DATA_bIterateDecoders(hService, nullptr, nullptr, nullptr));
    EXPECT_FALSE(DATA_bIterateDecoders(
        nullptr, nullptr, [](void*, void*) { return TRUE; }, nullptr));

    // B has no subscribers: its removal drops it at once.
    ASSERT_TRUE(DATA_bPostRequest(nullptr, DATA_REQ_REMOVE_DECODER, &iDecoderB));
    vFlush();
    EXPECT_TRUE(bReleased(&iDecoderB));
    EXPECT_EQ(DATA_bSubscribeDecoder(hService, &iDecoderB), static_cast<uint32_t>(OSAL_OBJECT_NOT_FOUND));

    // A restart tells the service to let go of A; it stays until it has.
    ASSERT_TRUE(DATA_bRestartService(hService));
    vFlush();
    EXPECT_EQ(gapvDecoderSeen[1].load(), &iDecoderA);
    // A flush has passed since the restart and the service is still valid: its subscription to A
    // is what delays the removal.
    EXPECT_TRUE(DATA_bIsValidService(hService));
    // A decoder added now is not offered to the stopping service.
    int iDecoderC = 0;
    const int iAddedBefore = iCount(DATA_EVENT_DECODER_ADDED);
    ASSERT_TRUE(DATA_bPostRequest(nullptr, DATA_REQ_ADD_DECODER, &iDecoderC));
    vFlush();
    EXPECT_EQ(iCount(DATA_EVENT_DECODER_ADDED), iAddedBefore);
    // Letting go of its last decoder removes it (request 5 follows on its own).
    ASSERT_TRUE(DATA_bPostServiceRequest(hService, DATA_REQ_REMOVE_DECODER, &iDecoderA));
    vFlush();
    // The second flush is needed because the removal is a new request that the DSM posts to itself
    // while serving this one, and it may end up behind the first flush's markers.
    vFlush();
    EXPECT_FALSE(DATA_bIsValidService(hService));
    EXPECT_FALSE(bReleased(&iDecoderA)) << "a decoder that is not being removed stays";

    // A restart of a service that holds no decoder removes it at once.
    DATA_SERVICE_OBJECT hFree = hRegister(DATA_NO_DSI, "NoDecoders");
    ASSERT_NE(hFree, nullptr);
    ASSERT_TRUE(DATA_bRestartService(hFree));
    vFlush();
    vFlush();
    EXPECT_FALSE(DATA_bIsValidService(hFree));
}

// A service removed while subscribed leaves no trace in the decoder's list: the decoder's later
// removal finds no subscriber to call and goes at once.
TEST_F(DsmTest, RemovingAServiceDropsItsSubscriptions)
{
    int iDecoder = 0;
    DATA_SERVICE_OBJECT hService = hRegister(DATA_NO_DSI, "Subscriber");
    ASSERT_NE(hService, nullptr);
    ASSERT_TRUE(DATA_bStart(hService));
    ASSERT_TRUE(DATA_bAttachModule(kDevice, &iModule, nullptr));
    ASSERT_TRUE(DATA_bPostRequest(nullptr, DATA_REQ_ADD_DECODER, &iDecoder));
    vFlush();
    ASSERT_EQ(DATA_bSubscribeDecoder(hService, &iDecoder), static_cast<uint32_t>(OSAL_SUCCESS));
    ASSERT_TRUE(DATA_bRemoveService(hService));
    vFlush();
    ASSERT_FALSE(DATA_bIsValidService(hService));
    // Taken after the removal, since the service may have been told to drop its decoder on the way
    // out. Only callbacks from the decoder's own removal would count against it.
    const int iRemovedBefore = iCount(DATA_EVENT_DECODER_REMOVED);

    ASSERT_TRUE(DATA_bPostRequest(nullptr, DATA_REQ_REMOVE_DECODER, &iDecoder));
    vFlush();
    EXPECT_TRUE(bReleased(&iDecoder));
    EXPECT_EQ(iCount(DATA_EVENT_DECODER_REMOVED), iRemovedBefore) << "no callback into the removed service";
}

// A caller asking for a service's state while the service is removed must not keep the root's
// lock: the removal frees the manager the caller is waiting on.
TEST_F(DsmTest, AServiceRemovedWhileItsStateIsAskedLeavesTheRootLockFree)
{
    // The case aims at a narrow race, a caller inside the state query at the moment the manager is
    // freed. One round could easily miss it, so it is run forty times with a new service.
    constexpr int kiRounds = 40;
    constexpr int32_t kn32LockWaitMs = 5000;
    for (int i = 0; i < kiRounds; ++i)
    {
        DATA_SERVICE_OBJECT hService = hRegister(DATA_NO_DSI, "Polled");
        ASSERT_NE(hService, nullptr);
        ASSERT_TRUE(DATA_bStart(hService));
        vFlush();
        std::atomic<bool> bAsking{false};
        std::thread oPoller(
            [&]
            {
                // The poller has no other exit than INVALID, the answer once the service is gone.
                // It never needs to be told to stop, and its last query is certain to have crossed
                // the removal.
                while (DATA_eServiceState(hService) != static_cast<uint32_t>(DATA_STATE_INVALID))
                {
                    bAsking.store(true);
                }
            });
        // Without this wait the removal could be finished before the thread has asked even once,
        // and the round would test nothing.
        while (!bAsking.load())
        {
            std::this_thread::yield();
        }
        ASSERT_TRUE(DATA_bRemoveService(hService));
        oPoller.join();
        // The poller has finished, so a lock still held on its behalf would never be released and
        // the wait runs out. The long limit lets ordinary, short use of the lock by the DSM pass
        // without failing the round.
        ASSERT_EQ(KRAO_bLock(psRoot, kn32LockWaitMs), TRUE) << "round " << i;
        KRAO_vUnlock(psRoot);
        vFlush();
        ASSERT_FALSE(DATA_bIsValidService(hService));
    }
}

// Requests 14 and 15: a disabled product is told so once; a failure reaches only an enabled one.
TEST_F(DsmTest, DisableAndFailProducts)
{
    DATA_SERVICE_OBJECT hService = hRegister(DATA_NO_DSI, "Products", true);
    ASSERT_NE(hService, nullptr);
    ASSERT_TRUE(DATA_bStart(hService));
    ASSERT_TRUE(DATA_bAttachModule(kDevice, &iModule, nullptr));
    ASSERT_EQ(DATA_eEnableProduct(hService, 7, 0x1), KRA_RETURN_CODE_SUCCESS);
    vFlush();
    struct Step
    {
        const char* pacName;
        uint32_t un32Code;  // request posted for product 7
        uint32_t un32State; // its state afterwards
        int iProductEvents; // product events it caused
    };
    // The steps build on one another: the product is enabled beforehand, fails, is then disabled
    // out of the failed state, and the last two find it disabled and must leave both its state and
    // the event count alone.
    const Step asSteps[] = {
        {"failure of an enabled product", DATA_REQ_PRODUCT_FAILED, DATA_PRODUCT_FAILED, 1},
        {"disable", DATA_REQ_DISABLE_PRODUCT, DATA_PRODUCT_DISABLED, 1},
        {"disable again", DATA_REQ_DISABLE_PRODUCT, DATA_PRODUCT_DISABLED, 0},
        {"failure of a disabled product", DATA_REQ_PRODUCT_FAILED, DATA_PRODUCT_DISABLED, 0},
    };
    for (const Step& rStep : asSteps)
    {
        SCOPED_TRACE(rStep.pacName);
        const int iBefore = iCount(DATA_EVENT_PRODUCT);
        // The product id 7 is passed as the pointer value itself. Posting the request code
        // directly lets both kinds of request run through the same loop.
        ASSERT_TRUE(
            DATA_bPostServiceRequest(hService, rStep.un32Code, reinterpret_cast<void*>(uintptr_t{7})));
        vFlush();
        uint32_t un32Mask = 0;
        uint32_t un32State = 0;
        ASSERT_EQ(DATA_eProductState(hService, 7, &un32Mask, &un32State), KRA_RETURN_CODE_SUCCESS);
        EXPECT_EQ(un32State, rStep.un32State);
        EXPECT_EQ(iCount(DATA_EVENT_PRODUCT) - iBefore, rStep.iProductEvents);
    }
    // Unknown products change nothing.
    const int iBefore = iCount(DATA_EVENT_PRODUCT);
    // An unknown id is refused by the disable call straight away, whereas the error report is
    // accepted and then ignored on the DSM. Neither may produce a product event.
    EXPECT_EQ(DATA_eDisableProduct(hService, 99), KRA_RETURN_CODE_NOT_AVAILABLE);
    ASSERT_TRUE(DATA_bReportProductError(hService, 99));
    vFlush();
    EXPECT_EQ(iCount(DATA_EVENT_PRODUCT), iBefore);
}

TEST(DsmStateChange, HandleStateChangeFollowsItsTable)
{
    ASSERT_TRUE(kernel_test::bOsalStart());
    vResetRecords();
    DATA_vSetPeers(&kPeers);
    KRAE_OBJECT hHandler = nullptr;
    ASSERT_NE(DATA_hInitialize(&hHandler, nullptr), nullptr);
    // A failed ASSERT returns from the test at once. The destructor runs on that path too, so the
    // manager is ended and the next case can create its own; there is no fixture here to do it.
    struct RootEnd
    {
        ~RootEnd() { vEndRoot(DATA_hRoot()); }
    } const sRootEnd;
    DATA_REGISTRATION_STRUCT sRecord;
    DATA_hInitRegistration(&sRecord);
    sRecord.pacDeviceName = kDevice;
    DATA_SERVICE_OBJECT hService = DATA_hCreateService(&sRecord);
    ASSERT_NE(hService, nullptr);

    // The handlers are plain function pointers made from lambdas without captures. They can still
    // name these variables because the variables are static.
    static std::atomic<int> giReady{0};
    static std::atomic<int> giStopped{0};
    static std::atomic<int> giError{0};
    static std::atomic<bool> gbReadyResult{false};
    const DATA_STATE_HANDLERS_STRUCT sHandlers = {[](void*) -> BOOLEAN
                                                  {
                                                      giReady.fetch_add(1);
                                                      return gbReadyResult.load() ? TRUE : FALSE;
                                                  },
                                                  [](void*) -> BOOLEAN
                                                  {
                                                      giStopped.fetch_add(1);
                                                      return TRUE;
                                                  },
                                                  [](void*) -> BOOLEAN
                                                  {
                                                      giError.fetch_add(1);
                                                      return FALSE;
                                                  }};
    // The rows depend on their order, and the handler counts are running totals. In 0->4 the ready
    // handler answers FALSE, so 2->3 calls it again and the total becomes 2; now it is remembered,
    // and 3->4 succeeds with the total still at 2. The rows after the error case call no handler
    // at all.
    struct
    {
        uint32_t un32Old, un32New;
        bool bReadyResult;
        BOOLEAN bResult;
        int iReady, iStopped, iError; // handler calls so far
    } const asCases[] = {
        {0, 0, false, FALSE, 0, 0, 0}, // equal
        {0, 4, false, FALSE, 1, 0, 0}, // ready handler fails: not handled
        {2, 3, true, TRUE, 2, 0, 0},   // ready handler succeeds: remembered
        {3, 4, true, TRUE, 2, 0, 0},   // already handled
        {4, 5, true, TRUE, 2, 1, 0},   // stopped handler
        {4, 6, true, FALSE, 2, 1, 1},  // error handler's result
        {0, 1, true, TRUE, 2, 1, 1},   // pending
        {1, 2, true, TRUE, 2, 1, 1},   // unavailable
        {5, 4, true, TRUE, 2, 1, 1},   // from STOPPED: no handler
        {7, 6, true, TRUE, 2, 1, 1},   // from INVALID: no handler
        {4, 0, true, TRUE, 2, 1, 1},   // into INITIAL
        {4, 7, true, TRUE, 2, 1, 1},   // into INVALID
    };
    for (const auto& sCase : asCases)
    {
        // Set before the call because the ready handler reads it while it runs. It matters only in
        // the rows where that handler is called.
        gbReadyResult.store(sCase.bReadyResult);
        const DATA_STATE_CHANGE_STRUCT sChange = {sCase.un32Old, sCase.un32New};
        EXPECT_EQ(DATA_bHandleStateChange(hService, &sChange, &sHandlers, nullptr), sCase.bResult)
            << sCase.un32Old << "->" << sCase.un32New;
        EXPECT_EQ(giReady.load(), sCase.iReady) << sCase.un32Old << "->" << sCase.un32New;
        EXPECT_EQ(giStopped.load(), sCase.iStopped);
        EXPECT_EQ(giError.load(), sCase.iError);
    }
    const DATA_STATE_CHANGE_STRUCT sChange = {0, 4};
    EXPECT_FALSE(DATA_bHandleStateChange(nullptr, &sChange, &sHandlers, nullptr));
}

TEST(DsmOptions, ServiceOptionsAndFileBuffers)
{
    ASSERT_TRUE(kernel_test::bOsalStart());
    // The option bits must lie within the allowed ones, so bit 1 with 0 allowed is refused, as is
    // bit 1 with a null path. With bits 7 the value 9 and the path are taken over. With bit 2
    // alone the value stays at 4 and a null path is acceptable, yet the settings no longer count
    // as default.
    struct
    {
        uint32_t un32Allowed;
        DATA_SERVICE_OPTIONS_STRUCT sOptions;
        BOOLEAN bResult;
        uint8_t bDefault;
        uint32_t un32Value;
        const char* pacPath;
    } const asCases[] = {
        {0, {0, nullptr, 0}, TRUE, 1, 4, nullptr},   {0, {1, "/tmp/x", 0}, FALSE, 1, 4, nullptr},
        {7, {1, "", 0}, FALSE, 1, 4, nullptr},       {7, {1, nullptr, 0}, FALSE, 1, 4, nullptr},
        {7, {7, "/tmp/x", 9}, TRUE, 0, 9, "/tmp/x"}, {6, {2, nullptr, 9}, TRUE, 0, 4, nullptr},
    };
    for (const auto& sCase : asCases)
    {
        DATA_SERVICE_SETTINGS_STRUCT sSettings{};
        EXPECT_EQ(DATA_bReadServiceOptions(sCase.un32Allowed, &sCase.sOptions, &sSettings), sCase.bResult);
        // The settings are compared only after success; what a refused call leaves in them is not
        // part of the check.
        if (sCase.bResult == TRUE)
        {
            EXPECT_EQ(sSettings.bDefault, sCase.bDefault);
            EXPECT_EQ(sSettings.un32Value, sCase.un32Value);
            if (sCase.pacPath != nullptr)
            {
                EXPECT_STREQ(sSettings.pacRefDbPath, sCase.pacPath);
            }
        }
        // Called after refused options as well, so it has to cope with settings that started
        // zeroed and may never have received a path.
        DATA_vFreeServiceOptions(&sSettings);
    }

    // A file read into a two-block buffer, one block per read.
    char acPath[] = "/tmp/dsm_file_XXXXXX";
    // mkstemp writes the final name into the array, which is why it is a writable local and not a
    // pointer to a literal. The descriptor is closed before the file is opened again through the
    // OSAL.
    const int iFd = mkstemp(acPath);
    ASSERT_GE(iFd, 0);
    ASSERT_EQ(write(iFd, "0123456789", 10), 10);
    close(iFd);
    OSAL_BLOCK_POOL_OBJECT hPool = nullptr;
    OSAL_BUFFER_OBJECT hBuffer = nullptr;
    // The block size of 8 is smaller than the ten bytes in the file, so the content cannot fit in
    // one read.
    ASSERT_TRUE(DATA_bCreateFileBuffer(&hPool, &hBuffer, 8));
    OSAL_FILE_OBJECT hFile = OSAL_hFopen(acPath, "rb");
    ASSERT_NE(hFile, nullptr);
    EXPECT_TRUE(DATA_bReadFileIntoBuffer(hFile, hBuffer));
    EXPECT_EQ(OSAL_tBufferGetSize(hBuffer), 8u);
    // The second read finds only two bytes and still succeeds. It appends to the buffer, so the
    // size grows from 8 to 10 and is not replaced by 2.
    EXPECT_TRUE(DATA_bReadFileIntoBuffer(hFile, hBuffer));
    EXPECT_EQ(OSAL_tBufferGetSize(hBuffer), 10u);
    (void)OSAL_iFclose(hFile);
    DATA_vDestroyFileBuffer(hPool, hBuffer);
    unlink(acPath);
    // A block size of zero is refused. The two handles passed in are left over from the destroyed
    // buffer and are not used again.
    EXPECT_FALSE(DATA_bCreateFileBuffer(&hPool, &hBuffer, 0));
}
