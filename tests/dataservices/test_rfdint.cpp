// The file-delivery interface for data services, on a started library with its threaded
// receiver: the tree and "rfdint.db" it makes, the file-set decisions, a file set fed as access
// units reaching the update callback, the retry table of a failing update, the resume of an
// update cut by a power loss, and what it refuses (long messages, a Progress row naming a file
// outside the working directory).
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <list>
#include <mutex>

#include "core/kra.h"
#include "data/rfd/rfd_consumer.h"
#include "data/rfd/rfd_records.h"
#include "dataservices/rfdint/rfdint.h"
#include "dataservices/support/environment.h"
#include "osal/test_task_support.h"
#include "rfd/rfd_sender.h"

namespace
{

namespace fs = std::filesystem;
using rfd_test::FileSet;

// What the service's update callback saw, and what it answers.
struct Recorder
{
    // One call other than the end notice, with the file's text already read out, so that a test
    // can compare it after the callback has returned.
    struct Call
    {
        uint32_t un32State;
        uint16_t un16Version;
        uint32_t un32Progress;
        std::string sContent; // the file from its current position (state 0 only)
    };
    // Guards vCalls and iEndNotices, which the callback changes while the test thread waits. Tests
    // read the two without the lock once bWaitEndNotices has returned or the client is destroyed.
    std::mutex sMutex;
    std::condition_variable sChanged;
    std::vector<Call> vCalls;
    // Filled before the client is created, because tests write it without the lock. With {MORE,
    // DONE}, call 0 answers MORE and call 1 DONE; with {FAILED}, a second call would already get
    // DONE.
    std::vector<uint32_t> vAnswers; // answer per call; past the end RFDINT_UPDATE_RESULT_DONE
    // Counted apart from vCalls, so that vCalls.size() is the number of start and continue calls
    // alone.
    int iEndNotices = 0;
    // 0xFFFFFFFF stands for "save nothing", so the recorder cannot be told to save that index
    // itself.
    uint32_t un32SetProgressAt = 0xFFFFFFFF; // progress saved on the first call
    RFDINT_CLIENT_OBJECT hClient = nullptr;

    // The update callback given to each client by hCreate; pvArg is the Recorder passed with it.
    // The lock is held until the return, so a waiting test sees a call only when its record is
    // complete. The end notice takes the early way out: it is counted and gets 0, without touching
    // vCalls or using up an answer.
    static uint32_t un32Update(RFDINT_CLIENT_OBJECT hClient, uint32_t eState, OSAL_FILE_OBJECT hFile,
                               uint16_t un16Version, uint32_t un32Progress, void* pvArg)
    {
        Recorder& r = *static_cast<Recorder*>(pvArg);
        std::lock_guard<std::mutex> sLock(r.sMutex);
        if (eState == RFDINT_UPDATE_STATE_END)
        {
            ++r.iEndNotices;
            r.sChanged.notify_all();
            return 0;
        }
        Call sCall{eState, un16Version, un32Progress, {}};
        if (eState == RFDINT_UPDATE_STATE_START && hFile != nullptr)
        {
            char ac[512];
            size_t t = 0;
            // Appends just the t bytes that were read, as the last piece is mostly shorter than
            // the buffer. The 400-byte content of sFileSet takes one read of 400 and a second of
            // 0, which ends the loop.
            while ((t = OSAL_tFread(ac, 1, sizeof ac, hFile)) > 0)
            {
                sCall.sContent.append(ac, t);
            }
        }
        // Taken before the push, so the first call has index 0 and picks vAnswers[0].
        const size_t tIndex = r.vCalls.size();
        r.vCalls.push_back(sCall);
        if (tIndex == 0 && r.un32SetProgressAt != 0xFFFFFFFF)
        {
            // Uses the handle from the parameter and not r.hClient, which hCreate stores only
            // after the create call has returned.
            EXPECT_EQ(RFDINT_bSetProgressIndex(hClient, r.un32SetProgressAt), TRUE);
        }
        r.sChanged.notify_all();
        return tIndex < r.vAnswers.size() ? r.vAnswers[tIndex] : RFDINT_UPDATE_RESULT_DONE;
    }
    // Waits for the confirmation (at most 30 s).
    template <typename F> bool bWaitFor(F fDone)
    {
        // fDone runs with sMutex held, so it may read the recorder's fields but must not lock the
        // mutex again. The result is false if the condition still does not hold when the time is
        // up.
        std::unique_lock<std::mutex> sLock(sMutex);
        return sChanged.wait_for(sLock, std::chrono::seconds(30), fDone);
    }
    bool bWaitEndNotices(int iCount)
    {
        return bWaitFor([&] { return iEndNotices >= iCount; });
    }
};

// Rows of a query on "rfdint.db", each as texts joined by ",".
std::vector<std::string> vRows(const std::string& sDb, const std::string& sSql)
{
    std::vector<std::string> v;
    sqlite3* psDb = nullptr;
    // Opened read-only, so that looking at a missing database does not create it. The "<no db>"
    // row then makes comparisons with expected rows fail with a readable text, and emptiness
    // checks fail too.
    if (sqlite3_open_v2(sDb.c_str(), &psDb, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
    {
        // SQLite can hand out a handle even when the open fails, and it has to be closed as well.
        sqlite3_close(psDb);
        return {"<no db>"};
    }
    sqlite3_stmt* psStmt = nullptr;
    // A statement that does not prepare leaves the vector empty, the same result as a query
    // without rows.
    if (sqlite3_prepare_v2(psDb, sSql.c_str(), -1, &psStmt, nullptr) == SQLITE_OK)
    {
        while (sqlite3_step(psStmt) == SQLITE_ROW)
        {
            std::string s;
            for (int i = 0; i < sqlite3_column_count(psStmt); ++i)
            {
                const unsigned char* pac = sqlite3_column_text(psStmt, i);
                // A NULL column becomes the text "NULL", since a std::string cannot be built from
                // a null pointer. A row of 0, 1 and 2 gives "0,1,2".
                s += (i > 0 ? "," : "") +
                     std::string(pac != nullptr ? reinterpret_cast<const char*>(pac) : "NULL");
            }
            v.push_back(s);
        }
    }
    // The statement goes before the connection, because sqlite3_close refuses to close while a
    // statement is open. A null statement is accepted here.
    sqlite3_finalize(psStmt);
    sqlite3_close(psDb);
    return v;
}

// Runs one or more statements on a read-write connection. It returns void because ASSERT_EQ needs
// that; a failed open leaves just this function, and the calling test goes on with the failure
// recorded.
void vExec(const std::string& sDb, const std::string& sSql)
{
    sqlite3* psDb = nullptr;
    ASSERT_EQ(sqlite3_open(sDb.c_str(), &psDb), SQLITE_OK);
    char* pacError = nullptr;
    EXPECT_EQ(sqlite3_exec(psDb, sSql.c_str(), nullptr, nullptr, &pacError), SQLITE_OK)
        << (pacError ? pacError : "");
    // Accepts null, so the success path needs no check of its own.
    sqlite3_free(pacError);
    sqlite3_close(psDb);
}

// Reads the whole file as bytes. A file that cannot be opened gives an empty string, which a
// comparison with known content reports as a difference.
std::string sReadFile(const std::string& sPath)
{
    std::ifstream sIn(sPath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(sIn), {});
}

// The library is started once for the suite, while the "rfd" tree is removed before each test.
// Clients made through hCreate are tracked and destroyed in TearDown, so a test that stops at a
// failed ASSERT does not leave the shared receiver open for the next one.
class RfdIntTest : public ::testing::Test
{
  protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(ds_kit::StartOsal());
        gpDir = new ds_kit::TempDir();
        ASSERT_EQ(KRA_eInitialize(gpDir->path("data").c_str(), nullptr, nullptr, nullptr),
                  KRA_RETURN_CODE_SUCCESS);
    }
    static void TearDownTestSuite()
    {
        (void)KRA_eUninitialize();
        // 0 brings back the default period, as FileSetDecisions checks; the short waits of SetUp
        // are undone in the same way.
        RFDINT_vSetPollPeriod(0);
        RFDR_SetWaits(RFDR_MESSAGE_WAIT_MS, RFDR_IDLE_WAIT_MS, RFDR_INIT_WAIT_MS);
        delete gpDir;
        gpDir = nullptr;
    }
    void SetUp() override
    {
        // Done before any client exists, with the receiver of the previous test closed by its
        // TearDown. Within one test the tree stays, which is what lets a second client continue
        // the work of the first.
        fs::remove_all(sData("rfd"));
        // Short periods keep the tests quick. They are set before a client is created, and a test
        // that needs another period sets it before its own hCreate.
        RFDINT_vSetPollPeriod(10);
        RFDR_SetWaits(5, 5, 60000);
    }
    void TearDown() override
    {
        // Runs while m_lRecorders still exists, so end notices that come during the destroy still
        // find their recorder.
        for (RFDINT_CLIENT_OBJECT h : m_vClients)
        {
            RFDINT_vDestroyClient(h);
        }
        m_vClients.clear();
        // Each client and each attached array holds the shared receiver open. A non-null handle
        // here means that the test left one of them behind.
        EXPECT_EQ(RFDINT_psReceiver(), nullptr);
    }
    static std::string sData(const std::string& s) { return gpDir->path("data") + "/" + s; }
    static std::string sDb() { return sData("rfd/rfdint.db"); }
    static std::string sWorkDir() { return sData("rfd/consum_w/fuel"); }
    // Takes the version before the index, the reverse of RFDINT_hCreateClient, as most tests use
    // index 0. The width is fixed at 7 bits, so versions run from 0 to 127. A refused client is
    // not tracked, but the recorder's handle is set to null.
    RFDINT_CLIENT_OBJECT hCreate(Recorder& rRecorder, uint16_t un16Version = 1, uint8_t un8Index = 0,
                                 const RFDINT_CALLBACKS_STRUCT* psCallbacks = nullptr)
    {
        RFDINT_CLIENT_OBJECT h =
            RFDINT_hCreateClient(un8Index, un16Version, 7, Recorder::un32Update, psCallbacks, &rRecorder);
        if (h != nullptr)
        {
            m_vClients.push_back(h);
        }
        rRecorder.hClient = h;
        return h;
    }
    // Takes the handle off the list as well, or TearDown would destroy the same client a second
    // time.
    void vDestroy(RFDINT_CLIENT_OBJECT h)
    {
        RFDINT_vDestroyClient(h);
        std::erase(m_vClients, h);
    }
    // The carousel of a parity file set as access units.
    void vSend(RFDINT_CLIENT_OBJECT h, const FileSet& sSet)
    {
        // The metadata goes first, since the blocks mean nothing to the collector without it. The
        // K source blocks of fragment 0 follow, with no repair blocks.
        std::vector<rfd_test::Bytes> vMessages = {sSet.vMetadata()};
        for (uint32_t i = 0; i < sSet.vFragments[0].sCode.un32K(); ++i)
        {
            vMessages.push_back(sSet.vSource(0, i));
        }
        for (const auto& v : vMessages)
        {
            OSAL_BUFFER_OBJECT hBuffer = m_sPool.buffer(ds_kit::Bytes(v.begin(), v.end()));
            ASSERT_NE(hBuffer, nullptr);
            // The test does not free the buffer after this; the carousel test checks through the
            // pool's count that it comes back.
            ASSERT_EQ(RFDINT_bPutPayload(h, hBuffer), TRUE);
        }
    }
    // Repeats the carousel, as the broadcast does, until the update callback is first called
    // (blocks that come before the collector knows the metadata are refused).
    bool bDeliver(RFDINT_CLIENT_OBJECT h, const FileSet& sSet, Recorder& rRecorder)
    {
        // 60 rounds of 500 ms make about 30 s at most, the same limit as Recorder::bWaitFor. The
        // recorder must be a fresh one: a call left from an earlier delivery would end the wait at
        // once.
        for (int iRound = 0; iRound < 60; ++iRound)
        {
            vSend(h, sSet);
            // A failed ASSERT in vSend returns from vSend alone, so it has to be looked for here
            // to stop the rounds.
            if (::testing::Test::HasFatalFailure())
            {
                return false;
            }
            std::unique_lock<std::mutex> sLock(rRecorder.sMutex);
            if (rRecorder.sChanged.wait_for(sLock, std::chrono::milliseconds(500),
                                            [&] { return !rRecorder.vCalls.empty(); }))
            {
                return true;
            }
        }
        return false;
    }
    static FileSet sFileSet(uint32_t un32Seed = 5)
    {
        // The name gives the base version 01 and the target version 02, so a client at version 1
        // applies the set and ends at 2. The seed changes the content but not the name.
        return FileSet::sMake(0, 0, 0, rfd_test::vRandomBytes(400, un32Seed), {32}); // "U0102"
    }

    // A recorder that outlives every client of the test.
    Recorder& rNew() { return m_lRecorders.emplace_back(); }

    static ds_kit::TempDir* gpDir;
    // A list, because clients hold the address of their recorder and a list does not move its
    // elements when another is added.
    std::list<Recorder> m_lRecorders;
    ds_kit::BufferPool m_sPool{1024, 128};
    std::vector<RFDINT_CLIENT_OBJECT> m_vClients;
};

ds_kit::TempDir* RfdIntTest::gpDir = nullptr;

TEST_F(RfdIntTest, TheFirstClientMakesTheTreeAndDatabaseTheLastOneClosesThem)
{
    Recorder& sFuel = rNew();
    Recorder& sEv = rNew();
    // Indexes run from 0 to 7, so 8 is refused, and so is a missing update callback on the next
    // line. Neither may leave a trace on disk, which the check for "rfd" confirms before the first
    // valid client.
    EXPECT_EQ(RFDINT_hCreateClient(8, 1, 7, Recorder::un32Update, nullptr, &sFuel), nullptr);
    EXPECT_EQ(RFDINT_hCreateClient(0, 1, 7, nullptr, nullptr, &sFuel), nullptr);
    EXPECT_FALSE(fs::exists(sData("rfd")));
    RFDINT_CLIENT_OBJECT hFuel = hCreate(sFuel);
    ASSERT_NE(hFuel, nullptr);
    const RFD_RECEIVER_HANDLE hReceiver = RFDINT_psReceiver();
    ASSERT_NE(hReceiver, nullptr);
    for (const char* pac : {"rfd", "rfd/rfdr_w", "rfd/consum_w", "rfd/consum_w/fuel"})
    {
        EXPECT_TRUE(fs::is_directory(sData(pac))) << pac;
    }
    EXPECT_EQ(vRows(sDb(), "select * from Version;"), std::vector<std::string>{"2"});
    // The row starts with zeros even though the client was created at version 1. The third column
    // takes a version only once a file set has been dealt with, as later tests show.
    EXPECT_EQ(vRows(sDb(), "select * from Clients;"), std::vector<std::string>{"0,0,0"});
    RFDINT_CLIENT_OBJECT hEv = hCreate(sEv, 1, 6);
    ASSERT_NE(hEv, nullptr);
    EXPECT_EQ(RFDINT_psReceiver(), hReceiver);
    EXPECT_EQ(vRows(sDb(), "select * from Clients order by clientId;"),
              (std::vector<std::string>{"0,0,0", "6,0,0"}));
    // The receiver is shared: the first destroy leaves the same handle in place for the other
    // client, and the second one closes it.
    vDestroy(hFuel);
    EXPECT_EQ(RFDINT_psReceiver(), hReceiver);
    vDestroy(hEv);
    EXPECT_EQ(RFDINT_psReceiver(), nullptr);
    // Each life ended with one end notice.
    EXPECT_EQ(sFuel.iEndNotices, 1);
    EXPECT_EQ(sEv.iEndNotices, 1);

    // A database of another version is made anew.
    vExec(sDb(), "update Version set version=1; insert into Clients values(3, 1, 9);");
    ASSERT_NE(hCreate(sFuel), nullptr);
    EXPECT_EQ(vRows(sDb(), "select * from Version;"), std::vector<std::string>{"2"});
    // The row planted for client 3 is gone, so the old content is not carried over; the one row
    // left belongs to the client just created.
    EXPECT_EQ(vRows(sDb(), "select * from Clients;"), std::vector<std::string>{"0,0,0"});
}

TEST_F(RfdIntTest, FileSetDecisions)
{
    Recorder& sFuel = rNew();
    RFDINT_CLIENT_OBJECT h = hCreate(sFuel, 5);
    ASSERT_NE(h, nullptr);
    struct Case
    {
        const char* pacName;
        uint32_t eExpected;
        uint16_t un16Target; // when collected or refused by version
    };
    // The client is at version 5. "U0506" builds on 5 and leads to 6, so it applies; "U0607" needs
    // 6, which the client lacks; "U0405" and "U0505" lead to 5, which it has. Names of a wrong
    // length, first letter or with characters other than digits give no decision, and the target
    // stays 0.
    const Case aCases[] = {
        {"U0506", RFDINT_DECISION_APPLY, 6},        {"U0405", RFDINT_DECISION_NOT_NEEDED, 5},
        {"U0607", RFDINT_DECISION_BASE_MISSING, 7}, {"U0505", RFDINT_DECISION_NOT_NEEDED, 5},
        {"U05", RFDINT_DECISION_NONE, 0},           {"X0506", RFDINT_DECISION_NONE, 0},
        {"U0a06", RFDINT_DECISION_NONE, 0},         {"U 506", RFDINT_DECISION_NONE, 0},
        {"U050607", RFDINT_DECISION_NONE, 0},
    };
    for (const Case& rsCase : aCases)
    {
        SCOPED_TRACE(rsCase.pacName);
        uint16_t un16Target = 0;
        EXPECT_EQ(RFDINT_eDefaultFileSetDecision(h, rsCase.pacName, &un16Target, 7, nullptr),
                  rsCase.eExpected);
        EXPECT_EQ(un16Target, rsCase.un16Target);
    }
    // Inputs for the bare decision rule, without a client. The width is the number of bits in a
    // version and so sets which bit counts as the top one.
    struct Decide
    {
        uint32_t un32Base, un32Current, un32Target, un32Width;
        // Skips the check of the base version but not that of the target: base 6 on current 5
        // applies when forced, while target 5 on current 5 is still not needed.
        BOOLEAN bForce;
        uint32_t eExpected;
    };
    // With 7 bits the top bit is 64: current 62 has it clear and target 64 has it set. Base 60 is
    // accepted there, as a base may be older than the current version. With 8 bits, 62 and 65 have
    // the same top bit (128 clear), and base 63 is above 62, so it is missing.
    const Decide aDecide[] = {
        {5, 5, 6, 7, FALSE, RFDINT_DECISION_APPLY},
        {6, 5, 7, 7, FALSE, RFDINT_DECISION_BASE_MISSING},
        {6, 5, 7, 7, TRUE, RFDINT_DECISION_APPLY},
        {4, 5, 5, 7, TRUE, RFDINT_DECISION_NOT_NEEDED},
        // The version counter wrapped: the top bit differs, so the older-looking target applies.
        {126, 127, 0, 7, FALSE, RFDINT_DECISION_APPLY},
        {60, 62, 64, 7, FALSE, RFDINT_DECISION_APPLY},
        {63, 62, 65, 8, FALSE, RFDINT_DECISION_BASE_MISSING},
    };
    for (const Decide& r : aDecide)
    {
        EXPECT_EQ(RFDINT_eDecideUpdate(r.un32Base, r.un32Current, r.un32Target, r.un32Width, r.bForce),
                  r.eExpected)
            << r.un32Base << " " << r.un32Current << " " << r.un32Target;
    }
    RFDINT_vSetPollPeriod(0);
    EXPECT_EQ(RFDINT_un32PollPeriod(), 300000u);
}

TEST_F(RfdIntTest, ACarouselReachesTheUpdateCallbackAndTheProgressRowGoes)
{
    Recorder& sFuel = rNew();
    // Answering MORE asks for another call, so one file gives a start call and then a continue
    // call. The index 77 saved during the first must come back as the progress of the second.
    sFuel.vAnswers = {RFDINT_UPDATE_RESULT_MORE, RFDINT_UPDATE_RESULT_DONE};
    sFuel.un32SetProgressAt = 77;
    RFDINT_CLIENT_OBJECT h = hCreate(sFuel, 1);
    ASSERT_NE(h, nullptr);
    // Too long for any client: dropped, and its buffer is given back.
    const uint32_t un32Before = m_sPool.blocksInUse();
    // One byte over the limit. The call still answers TRUE, so the answer does not tell that the
    // message was dropped.
    ASSERT_EQ(RFDINT_bPutPayload(h, m_sPool.buffer(ds_kit::Bytes(RFDINT_MESSAGE_BUFFER_BYTES + 1, 0x55))),
              TRUE);
    const FileSet sSet = sFileSet();
    ASSERT_TRUE(bDeliver(h, sSet, sFuel));
    ASSERT_TRUE(sFuel.bWaitEndNotices(1));
    // Fatal, because the lines below index both calls.
    ASSERT_EQ(sFuel.vCalls.size(), 2u);
    EXPECT_EQ(sFuel.vCalls[0].un32State, RFDINT_UPDATE_STATE_START);
    EXPECT_EQ(sFuel.vCalls[0].un16Version, 2u);
    EXPECT_EQ(sFuel.vCalls[0].un32Progress, 0u);
    EXPECT_EQ(sFuel.vCalls[0].sContent, std::string(sSet.vContent.begin(), sSet.vContent.end()));
    EXPECT_EQ(sFuel.vCalls[1].un32State, RFDINT_UPDATE_STATE_CONTINUE);
    EXPECT_EQ(sFuel.vCalls[1].un32Progress, 77u);
    EXPECT_TRUE(vRows(sDb(), "select * from Progress;").empty());
    EXPECT_EQ(vRows(sDb(), "select * from Clients;"), std::vector<std::string>{"0,0,2"});
    // The working directory is emptied on the client's task after the end notice.
    EXPECT_TRUE(kernel_test::bWaitFor([&] { return fs::is_empty(sWorkDir()); }));
    // Waited for and not checked once, because buffers are given back on another task. The count
    // has to return to the value from before the oversized message.
    EXPECT_TRUE(kernel_test::bWaitFor([&] { return m_sPool.blocksInUse() == un32Before; }));
    vDestroy(h);
    // The update already gave its end notice, so the destroy adds none. A client destroyed without
    // any update gets its one notice then, as the first test shows.
    EXPECT_EQ(sFuel.iEndNotices, 1);
}

TEST_F(RfdIntTest, AFileFinishedBeforeAStartGoesToTheServiceAtItsOwnVersion)
{
    // The receiver finishes the set while the client does not poll; the client goes before it
    // hands the file over, as after a power loss.
    RFDINT_vSetPollPeriod(3600000);
    Recorder& sFirst = rNew();
    RFDINT_CLIENT_OBJECT h = hCreate(sFirst, 1);
    ASSERT_NE(h, nullptr);
    const FileSet sSet = sFileSet(9);
    // The test waits on the receiver's own handle for client 0, which shows the file is finished
    // although the client has not picked it up.
    const RFD_CONSUMER_HANDLE hConsumer = RFD_GetConsumerHandle(RFDINT_psReceiver(), 0);
    bool bReady = false;
    for (int iRound = 0; iRound < 60 && !bReady; ++iRound)
    {
        vSend(h, sSet);
        // The blocks are repeated as in bDeliver, but the sign to stop is the receiver's new-file
        // event, since no update callback is expected in this life.
        bReady = RFD_ConsumerWaitForNewFileEvent(hConsumer, 500) == RFD_STATUS_OK;
    }
    ASSERT_TRUE(bReady);
    vDestroy(h);
    EXPECT_TRUE(sFirst.vCalls.empty());

    // The next life sees no metadata before the file is handed over; its version is the set's own
    // ("U0102"), not the one no decision of this life set.
    RFDINT_vSetPollPeriod(10);
    Recorder& sSecond = rNew();
    // Nothing is sent in this life. The file can come only from the tree that the first client
    // left behind.
    ASSERT_NE(hCreate(sSecond, 1), nullptr);
    ASSERT_TRUE(sSecond.bWaitEndNotices(1));
    ASSERT_EQ(sSecond.vCalls.size(), 1u);
    EXPECT_EQ(sSecond.vCalls[0].un16Version, 2u);
    EXPECT_EQ(sSecond.vCalls[0].sContent, std::string(sSet.vContent.begin(), sSet.vContent.end()));
    EXPECT_EQ(vRows(sDb(), "select * from Clients;"), std::vector<std::string>{"0,0,2"});
}

// A service's own decision sees each file set's name; a base version it lacks is reported to it.
struct Deciding
{
    std::mutex sMutex;
    std::condition_variable sChanged;
    std::vector<std::string> vNames;
    int iMissing = 0;
    void* pvContextSeen = nullptr;

    // Refuses every set and writes a target of 9 that does not match the name. What counts for the
    // test is the name and width passed in and that the refusal leads to vMissing.
    static uint32_t eDecide(RFDINT_CLIENT_OBJECT, const char* pacName, uint16_t* pun16Target,
                            uint32_t un32Width, void* pvArg)
    {
        EXPECT_NE(pvArg, nullptr);
        std::lock_guard<std::mutex> sLock(gpsDeciding->sMutex);
        gpsDeciding->vNames.push_back(pacName);
        EXPECT_EQ(un32Width, 7u);
        *pun16Target = 9;
        return RFDINT_DECISION_BASE_MISSING;
    }
    static void vMissing(RFDINT_CLIENT_OBJECT, void* pvArg, void* pvContext)
    {
        EXPECT_NE(pvArg, nullptr);
        std::lock_guard<std::mutex> sLock(gpsDeciding->sMutex);
        ++gpsDeciding->iMissing;
        gpsDeciding->pvContextSeen = pvContext;
        gpsDeciding->sChanged.notify_all();
    }
    // The callbacks use this pointer unchecked, so it is set before the client is created and
    // cleared after it is destroyed.
    static Deciding* gpsDeciding;
};
Deciding* Deciding::gpsDeciding = nullptr;

TEST_F(RfdIntTest, AServicesDecisionAndItsBaseVersionMissingNotice)
{
    Deciding sDeciding;
    Deciding::gpsDeciding = &sDeciding;
    const RFDINT_CALLBACKS_STRUCT sCallbacks = {Deciding::eDecide, Deciding::vMissing};
    Recorder& sFuel = rNew();
    RFDINT_CLIENT_OBJECT h = hCreate(sFuel, 1, 0, &sCallbacks);
    ASSERT_NE(h, nullptr);
    // One pass is enough here: the decision needs the metadata alone, not a complete file.
    ASSERT_NO_FATAL_FAILURE(vSend(h, sFileSet()));
    {
        // The lock lives in its own block, so that it is free again before vDestroy and a callback
        // arriving during the destroy can take it.
        std::unique_lock<std::mutex> sLock(sDeciding.sMutex);
        ASSERT_TRUE(sDeciding.sChanged.wait_for(sLock, std::chrono::seconds(30),
                                                [&] { return sDeciding.iMissing > 0; }));
        EXPECT_EQ(sDeciding.vNames.front(), "U0102");
        EXPECT_NE(sDeciding.pvContextSeen, nullptr);
    }
    vDestroy(h);
    // Refused: nothing was collected, nothing applied.
    EXPECT_TRUE(sFuel.vCalls.empty());
    // The end notice comes even though no update ever started.
    EXPECT_EQ(sFuel.iEndNotices, 1);
    Deciding::gpsDeciding = nullptr;
}

TEST_F(RfdIntTest, AnUpdateFailingThreeTimesAsksOnceForANewCollection)
{
    Recorder& sFirst = rNew();
    // One failing answer per recorder, as each life makes a single attempt. The failure also ends
    // with a notice, which is what the test waits for.
    sFirst.vAnswers = {RFDINT_UPDATE_RESULT_FAILED};
    RFDINT_CLIENT_OBJECT h = hCreate(sFirst, 1);
    ASSERT_NE(h, nullptr);
    const FileSet sSet = sFileSet(9);
    ASSERT_TRUE(bDeliver(h, sSet, sFirst));
    ASSERT_TRUE(sFirst.bWaitEndNotices(1));
    vDestroy(h);
    EXPECT_EQ(sFirst.iEndNotices, 1);
    const std::vector<std::string> vRow =
        vRows(sDb(), "select clientId, RFDFileVersion, progressIndex, numIntAttempts from Progress;");
    // Client 0, target version 2, no saved index, one failed attempt. The row stays after the
    // destroy, and the next life finds the file through it.
    EXPECT_EQ(vRow, std::vector<std::string>{"0,2,0,1"});
    // Each new life retries from the start of the file; the third failure ends it.
    for (int iLife = 2; iLife <= 3; ++iLife)
    {
        SCOPED_TRACE(iLife);
        Recorder& sAgain = rNew();
        sAgain.vAnswers = {RFDINT_UPDATE_RESULT_FAILED};
        // Created at version 1 again, as the update has not succeeded. No access units are sent:
        // the file is the one kept in the working directory.
        h = hCreate(sAgain, 1);
        ASSERT_NE(h, nullptr);
        ASSERT_TRUE(sAgain.bWaitEndNotices(1));
        ASSERT_EQ(sAgain.vCalls.size(), 1u);
        EXPECT_EQ(sAgain.vCalls[0].un32State, RFDINT_UPDATE_STATE_START);
        EXPECT_EQ(sAgain.vCalls[0].un32Progress, 0u);
        EXPECT_EQ(sAgain.vCalls[0].sContent, std::string(sSet.vContent.begin(), sSet.vContent.end()));
        vDestroy(h);
        EXPECT_EQ(sAgain.iEndNotices, 1);
    }
    EXPECT_TRUE(vRows(sDb(), "select * from Progress;").empty());
    // The count went from 1 to 2 and then the row was removed. In its place the second column of
    // Clients is now 1, with the failed target version 2 beside it.
    EXPECT_EQ(vRows(sDb(), "select * from Clients;"), std::vector<std::string>{"0,1,2"});
    // Either state passes: the request file is still there, or the directory has already been
    // emptied.
    EXPECT_TRUE(fs::exists(sWorkDir() + "/reset.req") || fs::is_empty(sWorkDir()));
    // A file set of another target version clears the retry.
    Recorder& sNext = rNew();
    // At version 2, so that the base of "U0203" matches and the set applies.
    h = hCreate(sNext, 2);
    ASSERT_NE(h, nullptr);
    FileSet sNewer = sFileSet(11);
    sNewer.vName = {7, 31, 22, 19, 22, 1, 0}; // "U0203"
    sNewer.vFragments[0].un16FileId = 7;
    ASSERT_TRUE(bDeliver(h, sNewer, sNext));
    ASSERT_TRUE(sNext.bWaitEndNotices(1));
    ASSERT_EQ(sNext.vCalls.size(), 1u);
    EXPECT_EQ(sNext.vCalls[0].un16Version, 3u);
    // The second column is back to 0 and the version is that of the new set.
    EXPECT_EQ(vRows(sDb(), "select * from Clients;"), std::vector<std::string>{"0,0,3"});
}

TEST_F(RfdIntTest, AProgressRowLeftByACutResumesTheUpdateAndAForeignPathIsRefused)
{
    Recorder& sSetup = rNew();
    // A first life makes the directories and the database, so that the cases can plant files and a
    // Progress row in them.
    ASSERT_NE(hCreate(sSetup), nullptr);
    vDestroy(sSetup.hClient);
    struct Case
    {
        const char* pacName;
        std::string sFile;     // RFDFile as stored
        const char* pacIndex;  // progressIndex as stored
        bool bResumed;         // the callback is called
        uint32_t un32Progress; // with this index
    };
    const std::string sCanonical = sWorkDir() + "/00042.dat";
    // The first two rows name the planted file and differ in the saved index, the second showing
    // that the full 32-bit range survives. In the climb case the file name itself is well formed,
    // so it is the ".." that makes the path foreign; in the last case the directory is right and
    // the name is wrong.
    const Case aCases[] = {
        {"canonical file, saved index", sCanonical, "1234", true, 1234},
        {"an index of -1 written unsigned", sCanonical, "4294967295", true, 0xFFFFFFFF},
        {"outside the working directory", sData("outside.dat"), "0", false, 0},
        {"a climb out of it", sWorkDir() + "/../00042.dat", "0", false, 0},
        {"not five digits", sWorkDir() + "/0042x.dat", "0", false, 0},
    };
    for (const Case& rsCase : aCases)
    {
        SCOPED_TRACE(rsCase.pacName);
        // The transferred item as the receiver leaves it: the data and its 24-byte description.
        std::ofstream(sCanonical, std::ios::binary) << "resumed content";
        // Zero bytes all over, then byte 0 and the set's name at bytes 8 to 12. The replace swaps
        // five bytes for five, so the size stays 24 and the name is followed by zeros.
        std::string sInf(24, '\0');
        sInf[0] = 15;
        sInf.replace(8, 5, "U0304");
        std::ofstream(sWorkDir() + "/00042.inf", std::ios::binary) << sInf;
        std::ofstream(sData("outside.dat"), std::ios::binary) << "not ours";
        // Columns in order: client 0, the file, target version 4, the saved index, no failed
        // attempts. It is written while no client is open, as a cut would leave it.
        vExec(sDb(), "insert or replace into Progress values(0, '" + rsCase.sFile + "', 4, " +
                         rsCase.pacIndex + ", 0);");
        Recorder& sFuel = rNew();
        // Version 3 is the base of "U0304", whose target 4 matches the row.
        RFDINT_CLIENT_OBJECT h = hCreate(sFuel, 3);
        ASSERT_NE(h, nullptr);
        if (rsCase.bResumed)
        {
            ASSERT_TRUE(sFuel.bWaitEndNotices(1));
            ASSERT_EQ(sFuel.vCalls.size(), 1u);
            // A resumed update begins with the start state again and the file from its beginning;
            // only the progress value tells the service how far it had come.
            EXPECT_EQ(sFuel.vCalls[0].un32State, RFDINT_UPDATE_STATE_START);
            EXPECT_EQ(sFuel.vCalls[0].un16Version, 4u);
            EXPECT_EQ(sFuel.vCalls[0].un32Progress, rsCase.un32Progress);
            EXPECT_EQ(sFuel.vCalls[0].sContent, "resumed content");
        }
        // The refused cases have no event to wait for, so the checks follow the destroy. By then
        // the row and the planted files must be gone in both kinds of case, while the file outside
        // is untouched.
        vDestroy(h);
        EXPECT_TRUE(vRows(sDb(), "select * from Progress;").empty());
        EXPECT_TRUE(fs::is_empty(sWorkDir()));
        EXPECT_EQ(sReadFile(sData("outside.dat")), "not ours");
        EXPECT_EQ(sFuel.vCalls.empty(), !rsCase.bResumed);
        EXPECT_EQ(sFuel.iEndNotices, 1);
    }
}

TEST_F(RfdIntTest, AttachedConsumersHoldTheSharedStateWithoutAClient)
{
    struct Refused
    {
        const char* pacWhat;
        uint8_t un8First;
        uint32_t un32Count;
        bool bArray;
    };
    // The third range would reach clients 6, 7 and 8. In the last one, 1 + 0xFFFFFFFF is 0 in 32
    // bits, so a bound check on the sum alone would let it through.
    const Refused aRefused[] = {
        {"no array", 0, 1, false},
        {"count 0", 0, 0, true},
        {"first beyond 7", 8, 1, true},
        {"range beyond 7", 6, 3, true},
        {"count wrapping", 1, 0xFFFFFFFF, true},
    };
    RFDINT_CONSUMER_STRUCT asConsumers[RFDINT_CLIENTS] = {};
    for (const Refused& r : aRefused)
    {
        EXPECT_EQ(RFDINT_bAttachConsumers(r.un8First, r.bArray ? asConsumers : nullptr, r.un32Count), FALSE)
            << r.pacWhat;
        // A refused attach must not open the shared state, not even for a moment that leaves a
        // receiver behind.
        EXPECT_EQ(RFDINT_psReceiver(), nullptr) << r.pacWhat;
    }

    // Clients 2..4 without client tasks: the receiver's own handles, the tree and database made.
    ASSERT_EQ(RFDINT_bAttachConsumers(2, asConsumers, 3), TRUE);
    const RFD_RECEIVER_HANDLE hReceiver = RFDINT_psReceiver();
    ASSERT_NE(hReceiver, nullptr);
    for (uint32_t i = 0; i < 3; ++i)
    {
        // Entry i belongs to client 2 + i: the array is filled from its start, whatever the first
        // client is.
        EXPECT_EQ(asConsumers[i].hCollector, RFD_GetCollectorHandle(hReceiver, 2 + i)) << i;
        EXPECT_EQ(asConsumers[i].hConsumer, RFD_GetConsumerHandle(hReceiver, 2 + i)) << i;
    }
    EXPECT_EQ(vRows(sDb(), "select * from Version;"), std::vector<std::string>{"2"});
    // The same array cannot be attached twice; another one can, and a client shares the state.
    EXPECT_EQ(RFDINT_bAttachConsumers(0, asConsumers, 1), FALSE);
    RFDINT_CONSUMER_STRUCT asLast[1] = {};
    // Client 7 alone is the upper edge: first 7 and count 1 still fit.
    ASSERT_EQ(RFDINT_bAttachConsumers(7, asLast, 1), TRUE);
    EXPECT_EQ(asLast[0].hConsumer, RFD_GetConsumerHandle(hReceiver, 7));
    Recorder& sFuel = rNew();
    RFDINT_CLIENT_OBJECT hFuel = hCreate(sFuel);
    ASSERT_NE(hFuel, nullptr);
    EXPECT_EQ(RFDINT_psReceiver(), hReceiver);

    // Every holder keeps it open; an unknown key or a second detach lets nothing go.
    vDestroy(hFuel);
    EXPECT_EQ(RFDINT_psReceiver(), hReceiver);
    // The array's address is the key for detaching, and this one was never attached.
    RFDINT_CONSUMER_STRUCT asUnknown[1] = {};
    RFDINT_vDetachConsumers(asUnknown);
    RFDINT_vDetachConsumers(nullptr);
    RFDINT_vDetachConsumers(asLast);
    // If the second detach counted as another release, the hold of asConsumers would be lost and
    // the next check would find no receiver.
    RFDINT_vDetachConsumers(asLast);
    EXPECT_EQ(RFDINT_psReceiver(), hReceiver);
    RFDINT_vDetachConsumers(asConsumers);
    EXPECT_EQ(RFDINT_psReceiver(), nullptr);
    // A detach after the close is ignored as well, and the array can be attached again afterwards.
    RFDINT_vDetachConsumers(asConsumers);

    // Attached again after the close, the state opens anew.
    ASSERT_EQ(RFDINT_bAttachConsumers(0, asConsumers, RFDINT_CLIENTS), TRUE);
    EXPECT_NE(RFDINT_psReceiver(), nullptr);
    RFDINT_vDetachConsumers(asConsumers);
    EXPECT_EQ(RFDINT_psReceiver(), nullptr);
}

} // namespace
