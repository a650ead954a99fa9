// The receiver object: its statuses, version and waits, creation that fails at every allocation
// without leaving anything behind, intake's checks, the error exit, and its threads: a start that
// waits for the open, a stop in the middle of a decode and a start after it that decodes on.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "osal/os/posix/port/os_syscalls.h"
#include "rfd_receiver_fixture.h"

namespace
{

using namespace rfd_test;

// Drives the receiver through its C interface, then reads its internal structures and the files it
// stores to confirm each result. Single-thread tests queue messages and advance the work
// themselves, so state can be read between steps. The threaded ones are created with false, wait
// on events or poll with a deadline, and stop the receiver before they end. Failures are injected
// by replacing single entries of the system call table for one scope. The fopen replacements take
// their orders from globals below, which receiver threads read while a test sets them, hence the
// mutexes and the atomic.
class RfdReceiverTest : public ReceiverTest
{
};

// Walks two receivers through their states: a threaded one that is deleted while started, and the
// fixture's single-thread one that is run, stopped and then used for the null cases.
TEST_F(RfdReceiverTest, StatusesOfTheLifecycle)
{
    RFD_RECEIVER_HANDLE hThreaded = nullptr;
    ASSERT_EQ(RFD_CreateReceiver(&hThreaded), RFD_STATUS_OK);
    BOOLEAN bExit = TRUE;
    EXPECT_EQ(RFD_RunReceiver(hThreaded, &bExit), RFDR_STATUS_WRONG_STATE); // not started
    EXPECT_EQ(RFD_StopReceiver(hThreaded), RFDR_STATUS_WRONG_STATE);
    ASSERT_EQ(RFD_StartReceiver(hThreaded), RFD_STATUS_OK);
    // The state is tested before the mode: the same call gave the wrong-state status before the
    // start and names the mode only now that the receiver is started.
    EXPECT_EQ(RFD_RunReceiver(hThreaded, &bExit), RFDR_STATUS_NOT_SINGLE_THREAD);
    EXPECT_EQ(RFD_StartReceiver(hThreaded), RFDR_STATUS_WRONG_STATE);
    uint8_t un8Flag = 1;
    EXPECT_EQ(RFD_SetProcessorExitFlag(hThreaded, &un8Flag), RFDR_STATUS_WRONG_STATE);
    // Delete stops a started receiver before it frees what its threads use.
    EXPECT_EQ(RFD_DeleteReceiver(hThreaded), RFD_STATUS_OK);

    ASSERT_NO_FATAL_FAILURE(vCreate());
    EXPECT_EQ(RFD_RunReceiver(m_hReceiver, &bExit), RFDR_STATUS_WRONG_STATE);
    // The flag goes in with 1 and reads 0 afterwards, so setting it also clears the caller's byte.
    // The control block keeps the byte's address, not a copy, which makes the caller's variable
    // the flag itself.
    EXPECT_EQ(RFD_SetProcessorExitFlag(m_hReceiver, &un8Flag), RFD_STATUS_OK);
    EXPECT_EQ(un8Flag, 0);
    EXPECT_EQ(m_hReceiver->psControl->pun8ExitFlag, &un8Flag);
    ASSERT_EQ(RFD_StartReceiver(m_hReceiver), RFD_STATUS_OK);
    // Empty queues: one run is one round.
    EXPECT_EQ(RFD_RunReceiver(m_hReceiver, &bExit), RFD_STATUS_OK);
    EXPECT_EQ(bExit, FALSE);
    EXPECT_EQ(RFD_StopReceiver(m_hReceiver), RFD_STATUS_OK);
    // The stop releases the processor and clears its pointer, while the argument structure that
    // held it stays with the receiver.
    EXPECT_EQ(m_hReceiver->psProcessorArg->psProcessor, nullptr);

    struct NullCase
    {
        const char* pacName;
        RFD_STATUS eStatus;
    };
    // The calls run while this array is initialized; the loop below just compares the stored
    // statuses. Null arguments are refused even though the receiver is stopped by now. The intake
    // row passes a null collector, because index 9 is past the last client.
    const NullCase aNulls[] = {
        {"create", RFD_CreateReceiverExt(nullptr, TRUE)},
        {"start", RFD_StartReceiver(nullptr)},
        {"stop", RFD_StopReceiver(nullptr)},
        {"run", RFD_RunReceiver(nullptr, &bExit)},
        {"run without flag", RFD_RunReceiver(m_hReceiver, nullptr)},
        {"wait", RFD_WaitForErrorExit(nullptr, 0)},
        {"exit flag", RFD_SetProcessorExitFlag(m_hReceiver, nullptr)},
        {"version", RFD_GetVersion(nullptr)},
        {"intake", RFD_ValidateMessage(RFD_GetCollectorHandle(m_hReceiver, 9), nullptr, 0)},
        {"put", RFD_PutMessage(nullptr, nullptr, 0)},
    };
    for (const NullCase& sCase : aNulls)
    {
        EXPECT_EQ(sCase.eStatus, RFDR_STATUS_NULL_ARGUMENT) << sCase.pacName;
    }
    // Deleting null is accepted, unlike the other calls with a null receiver, so cleanup code
    // needs no test of its own.
    EXPECT_EQ(RFD_DeleteReceiver(nullptr), RFD_STATUS_OK);
    // Client indexes run from 0 to 8: 9 yields null for both kinds of handle, and 8 still yields a
    // consumer.
    EXPECT_EQ(RFD_GetCollectorHandle(m_hReceiver, 9), nullptr);
    EXPECT_EQ(RFD_GetConsumerHandle(m_hReceiver, 9), nullptr);
    ASSERT_NE(RFD_GetConsumerHandle(m_hReceiver, 8), nullptr);
    EXPECT_STREQ(RFD_GetConsumerHandle(m_hReceiver, 8)->psConsumer->acDirectory,
                 (m_sDir + "/rfd/consum_w/maps2").c_str());
    EXPECT_STREQ(RFD_GetCollectorHandle(m_hReceiver, 3)->psClient->acDirectory,
                 (m_sDir + "/rfd/rfdr_w/roadcam_stu").c_str());
}

TEST_F(RfdReceiverTest, VersionAndDefaultWaits)
{
    RFD_VERSION_STRUCT sVersion{};
    ASSERT_EQ(RFD_GetVersion(&sVersion), RFD_STATUS_OK);
    EXPECT_EQ(sVersion.un32Major, 1u);
    EXPECT_EQ(sVersion.un32Minor, 9u);
    EXPECT_EQ(sVersion.un32Build, 0u);
    // The text starts with a space, and the seven characters counted next include it: space, 1,
    // dot, 9, dot, 0, 0.
    EXPECT_STREQ(sVersion.acText, " 1.9.00");
    EXPECT_EQ(std::strlen(sVersion.acText), 7u);
    RFDR_SetWaits(RFDR_MESSAGE_WAIT_MS, RFDR_IDLE_WAIT_MS, RFDR_INIT_WAIT_MS);
    EXPECT_EQ(RFDR_GetMessageWait(), 100);
    EXPECT_EQ(RFDR_GetIdleWait(), 1000);
    EXPECT_EQ(RFDR_GetInitWait(), 180000);
    // A negative value leaves that wait as it was. Here the message wait stays at 100 and the idle
    // wait alone goes from 1000 to 5. The waits take no receiver handle, so they are not a setting
    // of one receiver.
    RFDR_SetWaits(-1, 5, -1);
    EXPECT_EQ(RFDR_GetMessageWait(), 100);
    EXPECT_EQ(RFDR_GetIdleWait(), 5);
}

// Every allocation of creation fails in turn: 27 (8 for a message queue), and nothing is left.
TEST_F(RfdReceiverTest, CreationFailingAtEachAllocationLeavesNothing)
{
    struct Kind
    {
        const char* pacName;
        bool bSemaphores; // fail the semaphores' calloc instead of the library's malloc
    };
    // One whole creation first, so that what the platform makes once on first use is not counted.
    RFD_RECEIVER_HANDLE hWarm = nullptr;
    ASSERT_EQ(RFD_CreateReceiverExt(&hWarm, TRUE), RFD_STATUS_OK);
    ASSERT_EQ(RFD_DeleteReceiver(hWarm), RFD_STATUS_OK);
    for (const Kind& sKind : {Kind{"memory", false}, Kind{"semaphores", true}})
    {
        SCOPED_TRACE(sKind.pacName);
        // And one failure: the platform's error report makes what it needs once too.
        {
            RFD_RECEIVER_HANDLE hFailed = nullptr;
            // The fault object lives just for this block, so the allocations made after it are not
            // affected.
            OS_SyscallFault<&OS_SYSCALLS_STRUCT::malloc> sFault(1, ENOMEM, nullptr);
            EXPECT_EQ(RFD_CreateReceiverExt(&hFailed, TRUE), RFDR_STATUS_CREATE_FAILED);
        }
        uint32_t un32Failures = 0;
        bool bQueueFailureSeen = false;
        // Attempt n makes the nth allocation fail. If creation needs N allocations, attempts 1 to
        // N fail and attempt N + 1 meets no fault, succeeds and ends the loop, so the test needs
        // no fixed count.
        for (uint32_t un32Nth = 1;; ++un32Nth)
        {
            // Counts of OSAL objects and named memory before the attempt. They are taken anew each
            // round and compared after the failure, so a leak is pinned to the allocation that
            // caused it.
            uint32_t un32Objects = 0;
            uint32_t un32Named = 0;
            OSAL_bMemoryUsage(&un32Named, &un32Objects, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                              nullptr);
            // The handle starts as a non-null dummy value. The null check after a failure
            // therefore proves that creation cleared it, which a handle starting at null could not
            // show.
            RFD_RECEIVER_HANDLE hReceiver = reinterpret_cast<RFD_RECEIVER_HANDLE>(&un32Nth);
            RFD_STATUS eStatus = RFD_STATUS_OK;
            if (sKind.bSemaphores)
            {
                OS_SyscallFault<&OS_SYSCALLS_STRUCT::calloc> sFault(un32Nth, ENOMEM, nullptr);
                eStatus = RFD_CreateReceiverExt(&hReceiver, TRUE);
            }
            else
            {
                OS_SyscallFault<&OS_SYSCALLS_STRUCT::malloc> sFault(un32Nth, ENOMEM, nullptr);
                eStatus = RFD_CreateReceiverExt(&hReceiver, TRUE);
            }
            if (eStatus == RFD_STATUS_OK)
            {
                ASSERT_NE(hReceiver, nullptr);
                EXPECT_EQ(RFD_DeleteReceiver(hReceiver), RFD_STATUS_OK);
                break;
            }
            ++un32Failures;
            // A failure may surface as either status, depending on whether the allocation belonged
            // to a message queue. The flag below records that the queue status came up at least
            // once for each kind of allocation.
            EXPECT_TRUE(eStatus == RFDR_STATUS_CREATE_FAILED || eStatus == RFDR_STATUS_QUEUE_FAILED)
                << un32Nth;
            bQueueFailureSeen = bQueueFailureSeen || eStatus == RFDR_STATUS_QUEUE_FAILED;
            EXPECT_EQ(hReceiver, nullptr) << un32Nth;
            uint32_t un32ObjectsAfter = 0;
            uint32_t un32NamedAfter = 0;
            OSAL_bMemoryUsage(&un32NamedAfter, &un32ObjectsAfter, nullptr, nullptr, nullptr, nullptr, nullptr,
                              nullptr, nullptr);
            EXPECT_EQ(un32NamedAfter, un32Named) << un32Nth;
            EXPECT_EQ(un32ObjectsAfter, un32Objects) << un32Nth;
            // Bounds the loop in case creation never succeeds, for instance because a failed
            // attempt left something that blocks the next.
            ASSERT_LT(un32Nth, 2000u);
        }
        EXPECT_GT(un32Failures, 9u);
        EXPECT_TRUE(bQueueFailureSeen);
    }
}

// Follows one client's intake from before its first metadata to after it, since the same block is
// refused in the first phase and accepted in the second.
TEST_F(RfdReceiverTest, IntakeChecksAMessageBeforeItIsQueued)
{
    ASSERT_NO_FATAL_FAILURE(vCreateAndStart());
    SequenceTables sTables;
    FileSet sSet = FileSet::sMake(0, 1, 0, vRandomBytes(100, 1), {20});
    // Read together the two bytes are 0x1240, and without the low six bits that is 0x49, the value
    // the parsed metadata must report below.
    sSet.vExt = {0x12, 0x40}; // DMI 0x49
    RFD_COLLECTOR_HANDLE h = hCollector(0);
    const Bytes vMeta = sSet.vMetadata();
    const Bytes vBlock = sSet.vSource(0, 0);
    Bytes vOtherVersion = vMeta;
    // Puts 2 in the upper four bits and keeps the lower four, so 0x03 would become 0x23. The rest
    // of the message stays valid and the version alone can be the reason for the refusal.
    vOtherVersion[0] = static_cast<uint8_t>((vOtherVersion[0] & 0x0F) | 0x20);

    // Before any metadata: the collection is closed, no block carousel is known.
    EXPECT_EQ(RFD_ValidateMessage(h, vMeta.data(), vMeta.size()), RFD_STATUS_OK);
    EXPECT_EQ(RFD_ValidateMessage(h, vOtherVersion.data(), vOtherVersion.size()), RFD_INTAKE_BAD_VERSION);
    EXPECT_EQ(RFD_ValidateMessage(h, vBlock.data(), vBlock.size()), RFD_INTAKE_COLLECTION_CLOSED);
    // A length of 0 with a valid pointer counts as a short message, not as a null argument.
    EXPECT_EQ(RFD_ValidateMessage(h, vBlock.data(), 0), RFD_MSG_SHORT);
    BOOLEAN bMetadata = FALSE;
    RFD_MESSAGE_CONFIG_STRUCT sConfig{};
    ASSERT_EQ(RFD_GetMessageConfig(h, &sConfig), RFD_STATUS_OK);
    EXPECT_EQ(sConfig.n32BlockCarouselId, RFD_CAROUSEL_UNKNOWN);
    // Telling metadata from blocks works with the block carousel still unknown. It has to, because
    // metadata is what makes that carousel known.
    EXPECT_EQ(RFD_IsFileSetMetadataMessage(&sConfig, vMeta.data(), vMeta.size(), &bMetadata), RFD_STATUS_OK);
    EXPECT_EQ(bMetadata, TRUE);
    EXPECT_EQ(RFD_IsFileSetMetadataMessage(&sConfig, vBlock.data(), vBlock.size(), &bMetadata),
              RFD_STATUS_OK);
    EXPECT_EQ(bMetadata, FALSE);
    RFD_FSET_INFO_STRUCT sFset{};
    EXPECT_EQ(RFD_ParseFileSetMetadataMessage(&sConfig, vMeta.data(), vMeta.size(), &sFset), RFD_STATUS_OK);
    char acName[RFD_NAME_BYTES];
    uint32_t un32LifeTime = 0;
    uint16_t un16Dmi = 0;
    EXPECT_EQ(RFD_FSetGetName(&sFset, acName), RFD_STATUS_OK);
    EXPECT_STREQ(acName, "U0102");
    EXPECT_EQ(RFD_FSetGetLifeTime(&sFset, &un32LifeTime), RFD_STATUS_OK);
    EXPECT_EQ(un32LifeTime, sSet.un32LifeTime);
    EXPECT_EQ(RFD_FSetGetBlkMsgDmi(&sFset, &un16Dmi), RFD_STATUS_OK);
    EXPECT_EQ(un16Dmi, 0x49);
    EXPECT_EQ(RFD_ParseFileSetMetadataMessage(&sConfig, vBlock.data(), vBlock.size(), &sFset),
              RFD_INTAKE_NOT_METADATA);

    ASSERT_NO_FATAL_FAILURE(vSend(0, {vMeta}));
    EXPECT_EQ(h->psCollector->n32BlockCarouselId.load(), 5);
    // This block names carousel 6 while the collector has just learned 5. The next one uses the
    // right carousel but FileId 9, which the file set does not contain.
    const Bytes vOtherCarousel = sSet.vBlockMessage(1, 0, 0, Bytes(20, 0), 6);
    const Bytes vUnknownFile = sSet.vBlockMessage(9, 0, 0, Bytes(20, 0), sSet.un32BlkCarousel);
    struct Row
    {
        const char* pacName;
        const Bytes& rvMessage;
        BOOLEAN bCheckFileId;
        BOOLEAN bCheckDmi;
        uint16_t un16Dmi;
        RFD_STATUS ePlain; // RFD_ValidateMessage
        RFD_STATUS eExt;   // RFD_ValidateMessageExt
    };
    // The plain check stops at the carousel; FileId and DMI are compared by the extended one, and
    // just where the row asks for it. With 0x48 against the file set's 0x49 the block is refused
    // if the DMI is checked and accepted if not. The metadata row asks for both checks with DMI 0
    // and still passes, so they do not hold metadata back.
    const Row aRows[] = {
        {"metadata", vMeta, TRUE, TRUE, 0, RFD_STATUS_OK, RFD_STATUS_OK},
        {"block", vBlock, TRUE, TRUE, 0x49, RFD_STATUS_OK, RFD_STATUS_OK},
        {"another carousel", vOtherCarousel, FALSE, FALSE, 0, RFD_INTAKE_NO_BLOCK_CAROUSEL,
         RFD_INTAKE_NO_BLOCK_CAROUSEL_EXT},
        {"file not in the file set", vUnknownFile, TRUE, FALSE, 0, RFD_STATUS_OK, RFD_INTAKE_UNKNOWN_FILE_ID},
        {"file id not checked", vUnknownFile, FALSE, FALSE, 0, RFD_STATUS_OK, RFD_STATUS_OK},
        {"another DMI", vBlock, FALSE, TRUE, 0x48, RFD_STATUS_OK, RFD_INTAKE_DMI_MISMATCH},
        {"DMI not checked", vBlock, FALSE, FALSE, 0x48, RFD_STATUS_OK, RFD_STATUS_OK},
    };
    for (const Row& sRow : aRows)
    {
        SCOPED_TRACE(sRow.pacName);
        EXPECT_EQ(RFD_ValidateMessage(h, sRow.rvMessage.data(), sRow.rvMessage.size()), sRow.ePlain);
        EXPECT_EQ(RFD_ValidateMessageExt(h, sRow.rvMessage.data(), sRow.rvMessage.size(), sRow.bCheckFileId,
                                         sRow.bCheckDmi, sRow.un16Dmi),
                  sRow.eExt);
    }
    // A metadata message sets the block carousel even when it describes the same file set again.
    RFDR_SetBlockCarouselId(h->psCollector, 2);
    ASSERT_NO_FATAL_FAILURE(vSend(0, {vMeta}));
    EXPECT_EQ(h->psCollector->n32BlockCarouselId.load(), 5);
    // The carousel id is kept twice, in the collector and in its buffer's message configuration.
    // Both must follow the metadata, or intake and parsing would disagree about which blocks
    // belong.
    EXPECT_EQ(h->psCollector->psBuffer->sConfig.n32BlockCarouselId, 5);
}

// A collector whose mutex fails ends with an error exit the owner can wait for.
TEST_F(RfdReceiverTest, AFailedMutexEndsWithAnErrorExit)
{
    ASSERT_NO_FATAL_FAILURE(vCreateAndStart());
    // A wait of 0 returns at once; OK means that no error exit has happened so far.
    EXPECT_EQ(RFD_WaitForErrorExit(m_hReceiver, 0), RFD_STATUS_OK);
    SequenceTables sTables;
    const FileSet sSet = FileSet::sMake(4, 1, 0, vRandomBytes(100, 1), {20});
    const Bytes vMeta = sSet.vMetadata();
    RFD_CLIENT_STRUCT& rs = rsClient(4);
    // The client keeps this handle after the mutex is deleted, so the collector's next attempt to
    // lock it fails. The message queued below is what makes it try.
    const RFD_MUTEX_HANDLE hMutex = rs.hCollectMutex;
    ASSERT_TRUE(RFD_DeleteMutex(hMutex));
    ASSERT_EQ(RFD_PutMessage(hCollector(4), vMeta.data(), vMeta.size()), RFD_STATUS_OK);
    EXPECT_NE(eRun(), RFD_STATUS_OK);
    EXPECT_TRUE(m_bExit);
    EXPECT_EQ(RFD_WaitForErrorExit(m_hReceiver, 0), RFDR_STATUS_ERROR_EXIT);
    // Gives the client a live mutex again in place of the deleted one, so that what uses or
    // deletes the client later does not meet the dead handle.
    rs.hCollectMutex = RFD_CreateMutex();
    ASSERT_NE(rs.hCollectMutex, nullptr);
}

// An open that fails is reported as a failed start, in both modes, and nothing runs.
TEST_F(RfdReceiverTest, AStartWhoseOpenFailsIsRefused)
{
    fs::remove_all(sPath("rfd")); // the roots' parent is gone: no client directory can be made
    for (const bool bSingle : {true, false})
    {
        SCOPED_TRACE(bSingle ? "single thread" : "threads");
        ASSERT_NO_FATAL_FAILURE(vCreate(bSingle));
        // The status is the same in both modes, although the single-thread receiver does its open
        // without receiver threads.
        EXPECT_EQ(RFD_StartReceiver(m_hReceiver), RFDR_STATUS_THREAD_FAILED);
        EXPECT_EQ(m_hReceiver->un8Started, 0);
        EXPECT_EQ(RFD_WaitForErrorExit(m_hReceiver, 0), RFDR_STATUS_ERROR_EXIT);
        EXPECT_EQ(RFD_StopReceiver(m_hReceiver), RFDR_STATUS_WRONG_STATE);
        EXPECT_EQ(RFD_DeleteReceiver(m_hReceiver), RFD_STATUS_OK);
        // The receiver is already deleted, so the member is cleared to keep the fixture from
        // holding a freed handle into the next round.
        m_hReceiver = nullptr;
    }
}

// The start waits for the open only so long; the processor is then stopped and nothing runs.
TEST_F(RfdReceiverTest, AnOpenTooSlowFailsTheStart)
{
    RFDR_SetWaits(5, 5, 50);
    ASSERT_NO_FATAL_FAILURE(vCreate(false));
    // The open blocks on the last client's mutex until the start has given up.
    RFD_CLIENT_STRUCT& rsLast = rsClient(8);
    ASSERT_EQ(RFD_AcquireMutex(rsLast.hCollectMutex, RFD_WAIT_FOREVER), RFD_STATUS_OK);
    RFDR_PROCESSOR_CONTROL_STRUCT* psControl = m_hReceiver->psControl;
    // The release has to come from another thread, as this one is inside the start. It is tied to
    // the exit flag, which is raised once the 50 ms are over. An earlier release could let the
    // open finish in time, and without one the processor would stay blocked on the mutex.
    std::thread sReleaser(
        [&]
        {
            while (!RFDR_IsExitRequested(psControl))
            {
                std::this_thread::yield();
            }
            (void)RFD_ReleaseMutex(rsLast.hCollectMutex);
        });
    EXPECT_EQ(RFD_StartReceiver(m_hReceiver), RFDR_STATUS_INIT_TIMEOUT);
    sReleaser.join();
    EXPECT_EQ(m_hReceiver->un8Started, 0);
    // A client's collector has the slot of its index plus one, so the loop from 1 looks at the
    // collectors, which must not have been created after the failed open.
    for (uint32_t i = 1; i < RFDR_THREADS; ++i)
    {
        EXPECT_EQ(m_hReceiver->ahThreads[i], nullptr) << i;
    }
    // A later start works, the exit flag cleared again.
    RFDR_SetWaits(-1, -1, 60000);
    EXPECT_EQ(RFD_StartReceiver(m_hReceiver), RFD_STATUS_OK);
    EXPECT_FALSE(RFDR_IsExitRequested(psControl));
}

// The decoder's first read of the process side waits until the stop has raised the exit flag.
std::mutex gsHookMutex;
std::condition_variable gsHookCv;
// Guarded by gsHookMutex; the test resets it before it arms the hook.
bool gbHookReached = false;
// Non-null arms the hook and also tells it whose exit flag to watch; null lets each open through.
// It is atomic because the test stores it while receiver threads may be opening files.
std::atomic<RFDR_PROCESSOR_CONTROL_STRUCT*> gpsHookControl{nullptr};
FILE* psFopenStoppingDecode(const char* pacPath, const char* pacMode)
{
    const std::string sPath = pacPath;
    const std::string sTail = "/process/src_blks.tmp";
    RFDR_PROCESSOR_CONTROL_STRUCT* psControl = gpsHookControl.load();
    // The length test comes first because the subtraction would wrap around for a path shorter
    // than the tail. Asking for an r in the mode lets the file be written undisturbed, so the hook
    // waits for the decoder's read.
    if (psControl != nullptr && sPath.size() > sTail.size() &&
        sPath.compare(sPath.size() - sTail.size(), sTail.size(), sTail) == 0 &&
        std::strchr(pacMode, 'r') != nullptr)
    {
        // Disarmed before the wait, so just one open is held up. After the restart the decoder
        // reads this file again, and an armed hook would then wait for a stop that comes only
        // after the decode.
        gpsHookControl.store(nullptr);
        {
            std::lock_guard<std::mutex> sLock(gsHookMutex);
            gbHookReached = true;
        }
        gsHookCv.notify_all();
        while (!RFDR_IsExitRequested(psControl))
        {
            std::this_thread::yield();
        }
    }
    return ::fopen(pacPath, pacMode);
}

TEST_F(RfdReceiverTest, AStopDuringADecodeAndAStartAfterItDecodeOn)
{
    RFDR_SetWaits(5, 5, 60000);
    SequenceTables sTables;
    ASSERT_NO_FATAL_FAILURE(vCreateAndStart(false));
    // Swapped in after the start, so the receiver's own opening of its storage uses the plain
    // function. The last stop comes before the swap goes out of scope.
    OS_SyscallSwap<&OS_SYSCALLS_STRUCT::fopen> sSwap(psFopenStoppingDecode);
    gbHookReached = false;
    gpsHookControl.store(m_hReceiver->psControl);
    const FileSet sSet = FileSet::sMake(2, 1, 0, vRandomBytes(1000, 11), {64});
    const Bytes vMeta = sSet.vMetadata();
    ASSERT_EQ(RFD_PutMessage(hCollector(2), vMeta.data(), vMeta.size()), RFD_STATUS_OK);
    // Intake takes blocks once the collector and the processor have installed the file set.
    const Bytes vFirst = sSet.vSource(0, 0);
    const auto tDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (RFD_ValidateMessage(hCollector(2), vFirst.data(), vFirst.size()) != RFD_STATUS_OK)
    {
        ASSERT_LT(std::chrono::steady_clock::now(), tDeadline);
        std::this_thread::yield();
    }
    const auto vPutSources = [&]
    {
        for (uint32_t i = 0; i < sSet.vFragments[0].sCode.un32K(); ++i)
        {
            const Bytes v = sSet.vSource(0, i);
            ASSERT_EQ(RFD_PutMessage(hCollector(2), v.data(), v.size()), RFD_STATUS_OK);
        }
    };
    vPutSources();
    {
        std::unique_lock<std::mutex> sLock(gsHookMutex);
        // The predicate is tested before sleeping, so a hook that was reached before this line is
        // not missed.
        ASSERT_TRUE(gsHookCv.wait_for(sLock, std::chrono::seconds(60), [] { return gbHookReached; }));
    }
    // The stop raises the exit flag, which frees the decoder held in the hook. It then finds the
    // flag set with the decode barely begun, so the interruption does not depend on timing.
    ASSERT_EQ(RFD_StopReceiver(m_hReceiver), RFD_STATUS_OK);
    // The interrupted decode left the fragment prepared, its transaction undone.
    const std::string sProcess = sFragmentDir(2, 1) + "/process";
    // The state is stored as four bytes, low byte first, here 2. The length is given because the
    // string would otherwise end at the first zero byte.
    EXPECT_EQ(sRead(sProcess + "/proc_st.dat"), std::string("\x02\0\0\0", 4));
    EXPECT_TRUE(RFD_IsStorageTransactionComplete(sProcess.c_str()));
    EXPECT_FALSE(bExists(sProcess + "/decomp.dat"));

    ASSERT_EQ(RFD_StartReceiver(m_hReceiver), RFD_STATUS_OK);
    // The carousel goes on (a message a collector had taken when the stop came is gone).
    vPutSources();
    RFD_CONSUMER_STRUCT& rsConsumer = m_hReceiver->psClients->asConsumers[2];
    ASSERT_EQ(RFD_WaitForEvent(rsConsumer.hFileSetReadyEvent, 60000), RFD_STATUS_OK);
    EXPECT_EQ(sRead(sProcess + "/decomp.dat"), sBytes(sSet.vContent));
    EXPECT_EQ(RFD_StopReceiver(m_hReceiver), RFD_STATUS_OK);
    // A decode cut short by a stop does not count as an error exit.
    EXPECT_EQ(RFD_WaitForErrorExit(m_hReceiver, 0), RFD_STATUS_OK);
}

// Every open below one directory fails while the prefix is set (a disk that went bad there).
std::mutex gsFailMutex;
std::string gsFailBelow;
// Stands in for fopen and reads the prefix under the mutex, since several receiver threads may
// open files while the test changes it. An empty prefix switches the failure off.
FILE* psFopenFailingBelow(const char* pacPath, const char* pacMode)
{
    {
        std::lock_guard<std::mutex> sLock(gsFailMutex);
        // Searching backwards from position 0 can match at the start alone, so this is a prefix
        // test: a prefix ending in "/collect" catches the files in that directory but not those in
        // "/process" beside it.
        if (!gsFailBelow.empty() && std::string(pacPath).rfind(gsFailBelow, 0) == 0)
        {
            errno = EIO;
            return nullptr;
        }
    }
    return ::fopen(pacPath, pacMode);
}

// A collector whose store and repair both fail ends with an error exit; the processor and the
// other collectors go on and deliver another client's file set.
TEST_F(RfdReceiverTest, OneThreadsErrorExitLeavesTheOthersRunning)
{
    RFDR_SetWaits(5, 5, 60000);
    SequenceTables sTables;
    ASSERT_NO_FATAL_FAILURE(vCreateAndStart(false));
    // Polls intake until the client's file set is installed and its blocks are accepted. A failed
    // assertion leaves just the lambda, so callers wrap it in ASSERT_NO_FATAL_FAILURE to end the
    // test as well.
    const auto vWaitAccepted = [&](uint32_t un32Client, const Bytes& vBlock)
    {
        const auto tDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (RFD_ValidateMessage(hCollector(un32Client), vBlock.data(), vBlock.size()) != RFD_STATUS_OK)
        {
            ASSERT_LT(std::chrono::steady_clock::now(), tDeadline);
            std::this_thread::yield();
        }
    };
    const FileSet sBroken = FileSet::sMake(1, 1, 0, vRandomBytes(200, 3), {40});
    const Bytes vMeta1 = sBroken.vMetadata();
    ASSERT_EQ(RFD_PutMessage(hCollector(1), vMeta1.data(), vMeta1.size()), RFD_STATUS_OK);
    const Bytes vBlock1 = sBroken.vSource(0, 0);
    // The file set must be installed before opens begin to fail. Otherwise the failure could hit
    // the handling of the metadata instead of the storing of a block.
    ASSERT_NO_FATAL_FAILURE(vWaitAccepted(1, vBlock1));
    OS_SyscallSwap<&OS_SYSCALLS_STRUCT::fopen> sSwap(psFopenFailingBelow);
    {
        std::lock_guard<std::mutex> sLock(gsFailMutex);
        gsFailBelow = sFragmentDir(1, 1) + "/collect";
    }
    ASSERT_EQ(RFD_PutMessage(hCollector(1), vBlock1.data(), vBlock1.size()), RFD_STATUS_OK);
    EXPECT_EQ(RFD_WaitForErrorExit(m_hReceiver, 60000), RFDR_STATUS_ERROR_EXIT);
    // It was client 1's collector that ended (its exit is left for the stop to wait on).
    const auto tEnd = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The error exit does not say which thread ended, so the slot of client 1, index 1 + 1, is
    // checked for its return.
    while (!m_hReceiver->ahThreads[1 + 1]->bReturned.load())
    {
        ASSERT_LT(std::chrono::steady_clock::now(), tEnd);
        std::this_thread::yield();
    }

    // Client 2 gets its own file set while opens in client 1's directory still fail, so its
    // delivery shows that the fault stays with one client.
    const FileSet sSet = FileSet::sMake(2, 1, 0, vRandomBytes(500, 4), {50});
    const Bytes vMeta2 = sSet.vMetadata();
    ASSERT_EQ(RFD_PutMessage(hCollector(2), vMeta2.data(), vMeta2.size()), RFD_STATUS_OK);
    ASSERT_NO_FATAL_FAILURE(vWaitAccepted(2, sSet.vSource(0, 0)));
    for (uint32_t i = 0; i < sSet.vFragments[0].sCode.un32K(); ++i)
    {
        const Bytes v = sSet.vSource(0, i);
        ASSERT_EQ(RFD_PutMessage(hCollector(2), v.data(), v.size()), RFD_STATUS_OK);
    }
    RFD_CONSUMER_STRUCT& rsConsumer = m_hReceiver->psClients->asConsumers[2];
    ASSERT_EQ(RFD_WaitForEvent(rsConsumer.hFileSetReadyEvent, 60000), RFD_STATUS_OK);
    EXPECT_EQ(sRead(sFragmentDir(2, 1) + "/process/decomp.dat"), sBytes(sSet.vContent));
    EXPECT_EQ(RFD_StopReceiver(m_hReceiver), RFD_STATUS_OK);
    std::lock_guard<std::mutex> sLock(gsFailMutex);
    // The prefix is a global that outlives the test, so it is cleared for a later use of the hook.
    // That happens after the stop, when no receiver thread is left to run into the change.
    gsFailBelow.clear();
}

} // namespace
