// The consumer side of the receiver: the cleanup of a consumer directory as a table of listings,
// the info record's checks, and whole hand-overs of a delivered file set (ready or not, with
// and without marker, repeated after a cut inside the hand-over, reset requests).
#include <gtest/gtest.h>

#include <set>

#include "data/rfd/rfd_consumer.h"
#include "rfd_receiver_fixture.h"

namespace
{

using namespace rfd_test;

// Builds the info record byte by byte, so the tests state its layout on their own: size at byte 0,
// life time at byte 4, both little-endian, and the name from byte 8 in a zero-padded field of 16.
// A size of 5000 (0x1388) is stored as 88 13 00 00. A name of 16 or more characters fills the
// field and leaves no terminator, which the name checks below depend on.
std::string sInfo(uint32_t un32Size, uint32_t un32LifeTime, const std::string& sName)
{
    std::string s(RFD_CONSUMER_INFO_BYTES, '\0');
    for (int i = 0; i < 4; ++i)
    {
        s[static_cast<size_t>(i)] = static_cast<char>(un32Size >> (8 * i));
        s[static_cast<size_t>(4 + i)] = static_cast<char>(un32LifeTime >> (8 * i));
    }
    // The count replaced equals the length of the text put in, so the record keeps its full length
    // whatever the name. Unequal lengths would shift the end of the record and spoil the cases
    // about its size.
    s.replace(8, std::min<size_t>(sName.size(), 16), sName.substr(0, 16));
    return s;
}

// Gives the names directly inside the directory, without descending. A missing directory also
// gives an empty set, so a test that cares whether the directory exists must ask for that
// separately.
std::set<std::string> setNames(const std::string& sDir)
{
    std::set<std::string> set;
    if (fs::is_directory(sDir))
    {
        for (const auto& sEntry : fs::directory_iterator(sDir))
        {
            set.insert(sEntry.path().filename().string());
        }
    }
    return set;
}

// Ties the library's calls on consumer 0 to two independent views: the files in its directory, and
// its structure in the receiver's memory. A typical test starts the receiver, runs the consumer
// cleanup, brings a file set to readiness with sDeliver and then transfers it with bTake as the
// callback.
class RfdConsumerTest : public ReceiverTest
{
  protected:
    std::string sConsumerDir() const { return m_sDir + "/rfd/consum_w/fuel"; }
    // Looked up from m_hReceiver at each use, so a test that restarts the receiver does not go on
    // with a handle taken before the restart.
    RFD_CONSUMER_HANDLE hConsumer() const { return RFD_GetConsumerHandle(m_hReceiver, 0); }
    RFD_CONSUMER_STRUCT& rsConsumer() const { return m_hReceiver->psClients->asConsumers[0]; }
    // A parity file set of client 0, FileId 1, brought to "decomp.dat".
    FileSet sDeliver()
    {
        FileSet sSet = FileSet::sMake(0, 0, 0, vRandomBytes(300, 3), {32});
        // The metadata goes first and the source blocks follow in index order, as many as un32K
        // reports for the first fragment. No check blocks are sent, so the set is completed from
        // source blocks alone.
        std::vector<Bytes> vMessages = {sSet.vMetadata()};
        for (uint32_t i = 0; i < sSet.vFragments[0].sCode.un32K(); ++i)
        {
            vMessages.push_back(sSet.vSource(0, i));
        }
        // EXPECT is used here because gtest's ASSERT macros can stand only in functions returning
        // void, and this one returns the file set. A failed delivery is therefore recorded, but
        // the calling test runs on.
        EXPECT_NO_FATAL_FAILURE(vSend(0, vMessages));
        EXPECT_TRUE(bRunUntilReady(0));
        return sSet;
    }

    // What the callback saw. The call count adds up for as long as the same object is passed,
    // while the other members hold the latest call, so one object used through a whole test proves
    // how often the file was handed over.
    struct Delivery
    {
        int iCalls = 0;
        std::string sPath;
        std::string sContent;
        RFD_CONSUMER_FILE_INFO_STRUCT sInfo = {};
        bool bHipDuringCall = false;
        bool bTipDuringCall = false;
    };
    // Takes its evidence while the call is running, because the markers and the directory may look
    // different once the transfer has returned. The object to fill comes through pvArg and must
    // outlive the transfer.
    static BOOLEAN bTake(const char* pacPath, const RFD_CONSUMER_FILE_INFO_STRUCT* psInfo, void* pvArg)
    {
        Delivery& r = *static_cast<Delivery*>(pvArg);
        ++r.iCalls;
        r.sPath = pacPath;
        r.sContent = sRead(pacPath);
        r.sInfo = *psInfo;
        // Cuts the four characters of ".dat", so ".../00001.dat" becomes ".../00001" and the
        // markers of the same item can be looked up next to it.
        std::string sStem = r.sPath.substr(0, r.sPath.size() - 4);
        r.bHipDuringCall = fs::exists(sStem + ".hip");
        r.bTipDuringCall = fs::exists(sStem + ".tip");
        return TRUE;
    }
};

// One directory listing before the cleanup, with the names and the consumer flags expected after
// it. The three flag members are compared in every case, including those where nothing is to be
// flagged.
struct CleanupCase
{
    const char* pacName;
    Files mapBefore;                // files of the consumer directory
    std::vector<std::string> vDirs; // subdirectories (each with a file)
    std::set<std::string> setAfter; // names left
    bool bUnfinished;               // an unfinished hand-over is flagged
    uint16_t un16Id;                // its id
    bool bReset;                    // a reset is requested
};

TEST_F(RfdConsumerTest, CleanupKeepsCompleteItemsFlagsUnfinishedHandOversAndDeletesTheRest)
{
    const std::string sData(5000, 'd');
    // The size in this record equals the length of sData, 5000, which a hand-over needs to be
    // accepted. The mismatch case differs from it by a single byte, 4999.
    const std::string sValid = sInfo(5000, 7, "U0102");
    // The table shows these rules: ".dat" and ".inf" survive as a pair, a ".hip" beside a matching
    // pair marks an unfinished hand-over, and a ".tip" condemns the whole item even if the rest is
    // complete. With two unfinished hand-overs all six files stay, but the consumer has one id
    // field, and it ends as 40. Five characters before the extension are not enough for a name to
    // count: "abcde.dat" and "99999.dat" both go.
    const CleanupCase aCases[] = {
        {"a data file without info", {{"00012.dat", sData}}, {}, {}, false, 0, false},
        {"an info file without data", {{"00012.inf", sValid}}, {}, {}, false, 0, false},
        {"a complete item",
         {{"00012.dat", sData}, {"00012.inf", sValid}},
         {},
         {"00012.dat", "00012.inf"},
         false,
         0,
         false},
        {"an unfinished hand-over",
         {{"00012.dat", sData}, {"00012.inf", sValid}, {"00012.hip", ""}},
         {},
         {"00012.dat", "00012.inf", "00012.hip"},
         true,
         12,
         false},
        {"the last of two unfinished hand-overs counts",
         {{"00012.dat", sData},
          {"00012.inf", sValid},
          {"00012.hip", ""},
          {"00040.dat", sData},
          {"00040.inf", sValid},
          {"00040.hip", ""}},
         {},
         {"00012.dat", "00012.inf", "00012.hip", "00040.dat", "00040.inf", "00040.hip"},
         true,
         40,
         false},
        {"a hand-over next to a transfer in progress",
         {{"00012.dat", sData}, {"00012.inf", sValid}, {"00012.hip", ""}, {"00012.tip", ""}},
         {},
         {},
         false,
         0,
         false},
        {"a hand-over whose info does not match the data",
         {{"00012.dat", sData}, {"00012.inf", sInfo(4999, 7, "U0102")}, {"00012.hip", ""}},
         {},
         {},
         false,
         0,
         false},
        {"a hand-over with an info of size 0",
         {{"00012.dat", ""}, {"00012.inf", sInfo(0, 7, "U0102")}, {"00012.hip", ""}},
         {},
         {},
         false,
         0,
         false},
        {"a hand-over without data", {{"00012.hip", ""}}, {}, {}, false, 0, false},
        {"a transfer in progress alone", {{"00012.tip", ""}}, {}, {}, false, 0, false},
        {"foreign names and extensions",
         {{"readme", "x"},
          {"abcde.txt", "x"},
          {"abcde.dat", "x"},
          {"00012.xyz", "x"},
          {"99999.dat", "x"},
          {"0001.dat", "x"}},
         {},
         {},
         false,
         0,
         false},
        {"subdirectories", {}, {"sub", "00012.dat"}, {}, false, 0, false},
        {"a reset asked for before the cut", {{"reset.req", ""}}, {}, {"reset.req"}, false, 0, true},
    };
    ASSERT_NO_FATAL_FAILURE(vCreateAndStart());
    for (const CleanupCase& rsCase : aCases)
    {
        SCOPED_TRACE(rsCase.pacName);
        // Each case starts from an empty directory, so names left by the previous case cannot
        // enter its listing.
        fs::remove_all(sConsumerDir());
        fs::create_directories(sConsumerDir());
        for (const auto& [sName, sContent] : rsCase.mapBefore)
        {
            vWrite(sConsumerDir() + "/" + sName, sContent);
        }
        for (const std::string& sDir : rsCase.vDirs)
        {
            fs::create_directories(sConsumerDir() + "/" + sDir);
            // The file inside makes the subdirectory non-empty, so a plain rmdir would not remove
            // it. One of the two is named "00012.dat", which shows that a directory is not taken
            // for a data file by its name.
            vWrite(sConsumerDir() + "/" + sDir + "/f", "x");
        }
        // This flag is cleared by hand, but the unfinished flag and its id are not. The case after
        // id 40 expects FALSE and 0, so the cleanup itself has to reset those two when it finds
        // nothing to resume.
        rsConsumer().un8ResetRequested = 0;
        ASSERT_EQ(RFD_ConsumerCleanupStorage(hConsumer()), RFD_STATUS_OK);
        EXPECT_EQ(setNames(sConsumerDir()), rsCase.setAfter);
        EXPECT_EQ(rsConsumer().un8UnfinishedTransfer != 0, rsCase.bUnfinished);
        EXPECT_EQ(rsConsumer().un16UnfinishedFileId, rsCase.un16Id);
        EXPECT_EQ(rsConsumer().un8ResetRequested != 0, rsCase.bReset);
    }
}

// Covers the limits of one cleanup run: what it creates, how much it deletes, how it treats links
// and how it reports a directory it cannot make. The parts share one receiver and follow each
// other, each leaving the directory empty or removed for the next.
TEST_F(RfdConsumerTest, CleanupCreatesTheDirectoryStopsAfter500DeletionsAndNeverFollowsALink)
{
    ASSERT_NO_FATAL_FAILURE(vCreateAndStart());
    // Missing: created, private to its owner.
    fs::remove_all(sConsumerDir());
    ASSERT_EQ(RFD_ConsumerCleanupStorage(hConsumer()), RFD_STATUS_OK);
    ASSERT_TRUE(fs::is_directory(sConsumerDir()));
    // The mask drops bits outside the nine permission bits, such as an inherited set-group-ID, so
    // that the comparison is with 0700 alone.
    EXPECT_EQ(fs::status(sConsumerDir()).permissions() & fs::perms::all, fs::perms::owner_all);

    // 600 foreign names: the cleanup ends after its 500th deletion.
    for (int i = 0; i < 600; ++i)
    {
        vWrite(sConsumerDir() + "/f" + std::to_string(1000 + i), "");
    }
    ASSERT_EQ(RFD_ConsumerCleanupStorage(hConsumer()), RFD_STATUS_OK);
    // 600 names less 500 deletions leave 100. The status is still OK, so a caller cannot tell from
    // it that names remain; the second run below removes them.
    EXPECT_EQ(setNames(sConsumerDir()).size(), 100u);
    ASSERT_EQ(RFD_ConsumerCleanupStorage(hConsumer()), RFD_STATUS_OK);
    EXPECT_TRUE(setNames(sConsumerDir()).empty());

    // A link to a directory elsewhere goes as an entry; what it names stays.
    fs::create_directories(sPath("outside"));
    vWrite(sPath("outside/keep.dat"), "keep");
    fs::create_directory_symlink(sPath("outside"), sConsumerDir() + "/linked");
    // This link has the name of a data file but no info beside it, so it falls under the same rule
    // as a lone ".dat". Removing it has to unlink the entry and leave the target alone.
    fs::create_symlink(sPath("outside/keep.dat"), sConsumerDir() + "/00077.dat");
    ASSERT_EQ(RFD_ConsumerCleanupStorage(hConsumer()), RFD_STATUS_OK);
    // The listing shows links as entries without resolving them, so an empty set means both links
    // are gone.
    EXPECT_TRUE(setNames(sConsumerDir()).empty());
    EXPECT_EQ(sRead(sPath("outside/keep.dat")), "keep");

    // A consumer directory that cannot be made.
    fs::remove_all(sConsumerDir());
    // The directory has to go first, since a regular file cannot be written at a path that a
    // directory holds. With a file in the place of the parent, no directory can be created below
    // it.
    fs::remove_all(sPath("rfd/consum_w"));
    vWrite(sPath("rfd/consum_w"), "a file where the root should be");
    EXPECT_EQ(RFD_ConsumerCleanupStorage(hConsumer()), RFD_CONSUMER_MKDIR_FAILED);
}

// Checks one item read through RFD_ConsumerReadItemInfo, apart from the receiver. The record has
// to be whole, its name has to end inside its field, and its size has to be nonzero and equal to
// that of the data file.
TEST_F(RfdConsumerTest, ItemInfoIsCheckedAgainstItsData)
{
    struct Case
    {
        const char* pacName;
        std::string sInf;
        std::string sDat; // "-" for no data file
        RFD_STATUS eExpected;
    };
    // The name cases sit on both sides of the limit: 15 characters leave one byte of the 16 for
    // the terminator, and 16 leave none. Size 0 is refused even though its data file is empty too,
    // so agreement of the sizes is not enough. A missing data file and a short info each keep the
    // status of the file operation that failed.
    const Case aCases[] = {
        {"valid", sInfo(5, 9, "U0506"), "abcde", RFD_STATUS_OK},
        {"a Name of 15 characters", sInfo(5, 9, std::string(15, 'N')), "abcde", RFD_STATUS_OK},
        {"size 0", sInfo(0, 9, "U0506"), "", RFD_CONSUMER_INFO_INVALID},
        {"size differs", sInfo(6, 9, "U0506"), "abcde", RFD_CONSUMER_INFO_INVALID},
        {"a Name filling its field", sInfo(5, 9, std::string(16, 'N')), "abcde", RFD_CONSUMER_NAME_TOO_LONG},
        {"an info one byte short", sInfo(5, 9, "U0506").substr(0, 23), "abcde", RFD_STATUS_READ_FAILED},
        {"no data file", sInfo(5, 9, "U0506"), "-", RFD_STATUS_OPEN_FAILED},
    };
    const std::string sDir = sPath("items");
    fs::create_directories(sDir);
    for (const Case& rsCase : aCases)
    {
        SCOPED_TRACE(rsCase.pacName);
        // Without this, the case that has no data file would find the one written by the case
        // before it.
        fs::remove(sDir + "/00300.dat");
        vWrite(sDir + "/00300.inf", rsCase.sInf);
        if (rsCase.sDat != "-")
        {
            vWrite(sDir + "/00300.dat", rsCase.sDat);
        }
        // Left uninitialised, so the terminator checked at the end of the loop has to come from
        // the call, on failure as well as on success.
        RFD_CONSUMER_FILE_INFO_STRUCT sOut;
        const RFD_STATUS eStatus = RFD_ConsumerReadItemInfo(sDir.c_str(), 300, &sOut);
        EXPECT_EQ(eStatus, rsCase.eExpected);
        if (eStatus == RFD_STATUS_OK)
        {
            EXPECT_EQ(sOut.un32Size, 5u);
            EXPECT_EQ(sOut.un32LifeTime, 9u);
            // The expected name runs from byte 8 to the first zero after it. For "U0506" that zero
            // is at 13, giving 5 characters; for the name of 15 it is at 23.
            EXPECT_EQ(std::string(sOut.acName), rsCase.sInf.substr(8, rsCase.sInf.find('\0', 8) - 8));
        }
        // The Name in memory always ends inside its buffer.
        EXPECT_EQ(sOut.acName[RFD_CONSUMER_NAME_FIELD], '\0');
    }
}

// Follows one file set from before it is ready to after a restart. A single Delivery object is
// passed to all the transfers, so its count of 1 at the end covers the attempts with nothing to
// move as well.
TEST_F(RfdConsumerTest, AReadyFileSetIsHandedOverOnceWithItsMarkers)
{
    ASSERT_NO_FATAL_FAILURE(vCreateAndStart());
    ASSERT_EQ(RFD_ConsumerCleanupStorage(hConsumer()), RFD_STATUS_OK);
    Delivery sDelivery;
    // Nothing ready yet: no call, nothing moved.
    EXPECT_EQ(RFD_ConsumerWaitForNewFileEvent(hConsumer(), 0), RFD_STATUS_TIMEOUT);
    // A transfer with nothing ready returns OK and not an error. A caller learns whether a file
    // came from the callback, not from the status.
    EXPECT_EQ(RFD_ConsumerTransferNewFileExt(hConsumer(), bTake, &sDelivery), RFD_STATUS_OK);
    EXPECT_EQ(sDelivery.iCalls, 0);
    // A stale item of the same id is replaced.
    vWrite(sConsumerDir() + "/00001.dat", "old content");
    const FileSet sSet = sDeliver();
    // 9 is none of the states expected in these tests, so a call that returned OK without writing
    // the state would show.
    uint32_t un32SetState = 9;
    RFD_FSET_INFO_STRUCT sFset;
    ASSERT_EQ(RFD_GetFileSetInfo(hConsumer(), &un32SetState, &sFset), RFD_STATUS_OK);
    EXPECT_EQ(un32SetState, 1u);
    EXPECT_EQ(sFset.asFiles[0].un16FileId, 1u);

    ASSERT_EQ(RFD_ConsumerTransferNewFileExt(hConsumer(), bTake, &sDelivery), RFD_STATUS_OK);
    ASSERT_EQ(sDelivery.iCalls, 1);
    EXPECT_EQ(sDelivery.sPath, sConsumerDir() + "/00001.dat");
    EXPECT_EQ(sDelivery.sContent, sBytes(sSet.vContent));
    EXPECT_EQ(sDelivery.sInfo.un32Size, sSet.vContent.size());
    EXPECT_EQ(sDelivery.sInfo.un32LifeTime, sSet.un32LifeTime);
    EXPECT_STREQ(sDelivery.sInfo.acName, "U0102");
    // At the time of the call the item is complete, with ".hip" present and ".tip" already gone. A
    // cut at this point leaves just the listing that the cleanup flags as an unfinished hand-over;
    // a remaining ".tip" would make it delete the item instead.
    EXPECT_TRUE(sDelivery.bHipDuringCall);
    EXPECT_FALSE(sDelivery.bTipDuringCall);
    EXPECT_EQ(setNames(sConsumerDir()), (std::set<std::string>{"00001.dat", "00001.inf"}));
    // The state moves from 5, seen while the file waits for its hand-over, to 6. It has to be
    // stored, because the same value is expected again after the restart below.
    EXPECT_EQ(un32State(0, 0), 6u);
    const std::string sP0 = sFragmentDir(0, 1) + "/process";
    EXPECT_FALSE(bExists(sP0 + "/decomp.dat"));
    // The move also has to leave the fragment's storage settled, with no transaction open and the
    // backup equal to the live files, or the next start would find work to repair.
    EXPECT_TRUE(RFD_IsStorageTransactionComplete(sP0.c_str()));
    EXPECT_TRUE(RFD_IsBackupStorageInSync(sP0.c_str()));
    ASSERT_EQ(RFD_GetFileSetInfo(RFD_GetCollectorHandle(m_hReceiver, 0), &un32SetState, &sFset),
              RFD_STATUS_OK);
    EXPECT_EQ(un32SetState, 2u);

    // Handed over: a second transfer has nothing to move, also after a restart.
    EXPECT_EQ(RFD_ConsumerTransferNewFileExt(hConsumer(), bTake, &sDelivery), RFD_STATUS_OK);
    ASSERT_NO_FATAL_FAILURE(vRestart());
    // The cleanup after the restart finds a pair without ".hip", so it flags nothing, and the
    // finished hand-over is not repeated.
    ASSERT_EQ(RFD_ConsumerCleanupStorage(hConsumer()), RFD_STATUS_OK);
    vRunIdle();
    EXPECT_EQ(RFD_ConsumerWaitForNewFileEvent(hConsumer(), 0), RFD_STATUS_TIMEOUT);
    EXPECT_EQ(RFD_ConsumerTransferNewFileExt(hConsumer(), bTake, &sDelivery), RFD_STATUS_OK);
    EXPECT_EQ(sDelivery.iCalls, 1);
    EXPECT_EQ(un32State(0, 0), 6u);
}

// Shows that a repeat is served from the consumer directory alone. The transfer first runs to its
// end, and the marker is then put back to give the listing that a cut during the callback would
// leave.
TEST_F(RfdConsumerTest, AHandOverCutBeforeItsEndIsDeliveredAgainWithoutTheProcessor)
{
    ASSERT_NO_FATAL_FAILURE(vCreateAndStart());
    ASSERT_EQ(RFD_ConsumerCleanupStorage(hConsumer()), RFD_STATUS_OK);
    const FileSet sSet = sDeliver();
    Delivery sFirst;
    ASSERT_EQ(RFD_ConsumerTransferNewFileExt(hConsumer(), bTake, &sFirst), RFD_STATUS_OK);
    // The cut came while the service was still applying the file: its marker is still there.
    vWrite(sConsumerDir() + "/00001.hip", "");
    // Taken after the first hand-over, when "decomp.dat" has already left the process directory.
    // The same contents are expected after the repeat, so the repeat may neither need nor change
    // anything there.
    const Files mapP0 = mapFiles(sFragmentDir(0, 1) + "/process");
    ASSERT_NO_FATAL_FAILURE(vRestart());
    // The restarted receiver learns of the hand-over here, from ".hip" beside a valid pair. The
    // event is set by the time of the wait below, which has a timeout of 0 and so cannot wait for
    // it.
    ASSERT_EQ(RFD_ConsumerCleanupStorage(hConsumer()), RFD_STATUS_OK);
    EXPECT_EQ(RFD_ConsumerWaitForNewFileEvent(hConsumer(), 0), RFD_STATUS_OK);
    Delivery sAgain;
    ASSERT_EQ(RFD_ConsumerTransferNewFileExt(hConsumer(), bTake, &sAgain), RFD_STATUS_OK);
    EXPECT_EQ(sAgain.iCalls, 1);
    EXPECT_EQ(sAgain.sContent, sBytes(sSet.vContent));
    EXPECT_EQ(setNames(sConsumerDir()), (std::set<std::string>{"00001.dat", "00001.inf"}));
    EXPECT_EQ(mapFiles(sFragmentDir(0, 1) + "/process"), mapP0);
    // The repeat uses up the unfinished hand-over: its marker is removed and no event remains, so
    // there is no third delivery.
    EXPECT_EQ(RFD_ConsumerWaitForNewFileEvent(hConsumer(), 0), RFD_STATUS_TIMEOUT);
}

// The caller gets the path in its own buffer here, so the buffer's size has to be judged before
// any file is moved. A refusal after the move would leave a file delivered that the caller cannot
// name.
TEST_F(RfdConsumerTest, TheTransferWithoutMarkerRefusesAShortPathBufferBeforeMovingAnything)
{
    ASSERT_NO_FATAL_FAILURE(vCreateAndStart());
    ASSERT_EQ(RFD_ConsumerCleanupStorage(hConsumer()), RFD_STATUS_OK);
    const FileSet sSet = sDeliver();
    const std::string sExpected = sConsumerDir() + "/00001.dat";
    char acPath[RFD_PATH_BYTES];
    // Set to TRUE so that the refusal has to write FALSE itself.
    BOOLEAN bStarted = TRUE;
    // The size passed is the length of the path without its terminator, one byte too few. The call
    // below with one byte more succeeds, which fixes the limit exactly.
    EXPECT_EQ(RFD_ConsumerTransferNewFile(hConsumer(), &bStarted, acPath, sExpected.size(), nullptr),
              RFD_CONSUMER_NAME_TOO_LONG);
    EXPECT_EQ(bStarted, FALSE);
    // State 5 and "decomp.dat" in place mean the refused file is still ready, so the same transfer
    // can be tried again with a larger buffer.
    EXPECT_EQ(un32State(0, 0), 5u);
    EXPECT_TRUE(bExists(sFragmentDir(0, 1) + "/process/decomp.dat"));
    RFD_CONSUMER_FILE_INFO_STRUCT sInfoOut;
    ASSERT_EQ(RFD_ConsumerTransferNewFile(hConsumer(), &bStarted, acPath, sExpected.size() + 1, &sInfoOut),
              RFD_STATUS_OK);
    EXPECT_EQ(bStarted, TRUE);
    EXPECT_EQ(std::string(acPath), sExpected);
    EXPECT_EQ(sRead(sExpected), sBytes(sSet.vContent));
    EXPECT_EQ(sInfoOut.un32Size, sSet.vContent.size());
    // No ".hip" remains once this variant has returned. The cleanup would take the item as
    // complete, so a cut while the caller is still using the file does not bring a second
    // delivery.
    EXPECT_EQ(setNames(sConsumerDir()), (std::set<std::string>{"00001.dat", "00001.inf"}));
}

// A request is held in two forms: a flag with an event for the running processor, and "reset.req"
// for one that starts later. The test goes through a request without a directory, one with it, and
// one known from the file alone.
TEST_F(RfdConsumerTest, AResetRequestMakesTheProcessorCollectAnew)
{
    ASSERT_NO_FATAL_FAILURE(vCreateAndStart());
    // Before the consumer directory exists: flag and event, no file.
    ASSERT_EQ(RFD_ConsumerResetFileCollectionRequest(hConsumer()), RFD_STATUS_OK);
    EXPECT_FALSE(fs::exists(sConsumerDir()));
    EXPECT_EQ(rsConsumer().un8ResetRequested, 1u);
    EXPECT_EQ(RFD_WaitForEvent(rsClient(0).hCollectEvent, 0), RFD_STATUS_OK);

    // Creates the consumer directory, which the next request needs in order to leave its file.
    ASSERT_EQ(RFD_ConsumerCleanupStorage(hConsumer()), RFD_STATUS_OK);
    (void)sDeliver();
    ASSERT_EQ(RFD_ConsumerResetFileCollectionRequest(hConsumer()), RFD_STATUS_OK);
    EXPECT_TRUE(fs::exists(sConsumerDir() + "/reset.req"));
    vRunIdle();
    uint32_t un32SetState = 9;
    RFD_FSET_INFO_STRUCT sFset;
    ASSERT_EQ(RFD_GetFileSetInfo(hConsumer(), &un32SetState, &sFset), RFD_STATUS_OK);
    EXPECT_EQ(un32SetState, 0u);
    EXPECT_EQ(sFset.un8NumFiles, 0u);
    // Both forms have to be withdrawn once the reset is done. A file left behind would be read by
    // the next cleanup and cause another reset.
    EXPECT_FALSE(fs::exists(sConsumerDir() + "/reset.req"));
    EXPECT_EQ(rsConsumer().un8ResetRequested, 0u);

    // A request left by a cut is carried out after the next cleanup.
    (void)sDeliver();
    vWrite(sConsumerDir() + "/reset.req", "");
    ASSERT_NO_FATAL_FAILURE(vRestart());
    // The cleanup turns the file back into the flag, as in the last case of its table, and the
    // processor then acts on the flag. Without this call the restarted receiver would not have
    // been told of the request by this test.
    ASSERT_EQ(RFD_ConsumerCleanupStorage(hConsumer()), RFD_STATUS_OK);
    vRunIdle();
    ASSERT_EQ(RFD_GetFileSetInfo(hConsumer(), &un32SetState, &sFset), RFD_STATUS_OK);
    EXPECT_EQ(un32SetState, 0u);
    EXPECT_FALSE(fs::exists(sConsumerDir() + "/reset.req"));
}

} // namespace
