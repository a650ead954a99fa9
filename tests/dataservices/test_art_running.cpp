// The running art service over the data-service manager: its start and products, the decoders it
// tells, the look-ups of the audio services, the association engine behind the handlers, and the
// whole path from broadcast units to image files, database rows, update lists and art objects,
// and back from the databases after a restart.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio_seams.h"
#include "audio/audio_types.h"
#include "audio/ccache.h"
#include "audio/channel.h"
#include "core/kra.h"
#include "core/kra_cdo.h"
#include "core/kra_event.h"
#include "core/kra_object.h"
#include "core/kra_string.h"
#include "data/dsm.h"
#include "data/dsm_service.h"
#include "data/sql.h"
#include "dataservices/art/art_service.h"
#include "dataservices/art/artimg.h"
#include "dataservices/support/art_units.h"
#include "dataservices/support/dsm_injector.h"
#include "dataservices/support/environment.h"
#include "dataservices/support/fakes.h"
#include "dataservices/support/fixtures.h"
#include "osal/osal_time.h"
#include "osal/test_task_support.h"

namespace
{

using ds_kit::Bytes;

constexpr uint8_t kDiscovery = 3;   // the test module's hardware-description value
constexpr uint16_t kDmi = 40;       // the DMI both art DSIs announce
constexpr int32_t kDispatchMs = 50; // one wait of the stub decoder for its next event
// Bounds the whole wait in bTold, not a single dispatch: with waits of 50 ms each, a silent
// service is polled about 400 times before the test gives up.
constexpr auto kEventDeadline = std::chrono::seconds(20);

// What the stub decoder was told.
struct TOLD
{
    // The numbers are copied out of the event, since its payload and update list belong to the
    // service and must not be read after the event was handled.
    uint32_t eKind;
    uint32_t un32SubKind;
    uint32_t un32Argument;
    std::vector<uint16_t> aSources; // the update list's sources, in list order
};

// Guards the two vectors below, which the stub decoder and the application callback fill while the
// test reads them. It is not recursive, so a caller of bAnyBits, bTold or told must not hold it.
std::mutex gsLock;
std::vector<TOLD> gaTold;     // events the stub decoder received
std::vector<uint32_t> gaBits; // the application's callback bits

// Iterator callback of the update list: pvArg is the source vector of the TOLD being filled, and
// TRUE asks for the next entry, so the vector ends up in list order.
BOOLEAN bCollect(void* pvData, void* pvArg)
{
    static_cast<std::vector<uint16_t>*>(pvArg)->push_back(
        static_cast<const ART_SERVICE_UPDATE_ENTRY_STRUCT*>(pvData)->un16Source);
    return TRUE;
}

// Order matters here: the sources are copied first, then the service handles the event and frees
// its list, and only then is the event recorded. Once bTold sees the count, the service's handling
// of that event has therefore finished.
void vStubDecoder(KRA_OBJECT hDecoder, KRAE_EVENT_STRUCT* psEvent)
{
    void* pvPayload = nullptr;
    // Events of other types, or without a payload, are dropped and not recorded, so they do not
    // shift the indexes that the tests pass to told().
    if (KRAE_eGetEvent(psEvent, &pvPayload) != KRAE_EVENT_TYPE_CHANNEL_ART || pvPayload == nullptr)
    {
        return;
    }
    auto* psPayload = static_cast<ART_SERVICE_DECODER_EVENT_STRUCT*>(pvPayload);
    TOLD sTold{psPayload->eKind, psPayload->un32SubKind, psPayload->un32Argument, {}};
    if (psPayload->hUpdateList != nullptr)
    {
        (void)OSAL_eLinkedListIterate(psPayload->hUpdateList, bCollect, &sTold.aSources);
    }
    // As a decoder does: the art service's own handling, which frees the list.
    ART_SERVICE_vDecoderEvent(hDecoder, psPayload);
    // Taken only after the service's handling returned, so the lock is not held across a call into
    // the service.
    std::lock_guard<std::mutex> sGuard(gsLock);
    gaTold.push_back(sTold);
}

void vApplication(KRA_OBJECT, uint32_t un32Events, void*)
{
    std::lock_guard<std::mutex> sGuard(gsLock);
    gaBits.push_back(un32Events);
}

// A single callback must carry all the bits asked for: a recorded 0x6 satisfies 0x4, but 0x2 and
// 0x4 recorded separately do not satisfy 0x6. The search covers the whole history since gaBits was
// last cleared.
bool bAnyBits(uint32_t un32Bits)
{
    std::lock_guard<std::mutex> sGuard(gsLock);
    for (uint32_t un32Seen : gaBits)
    {
        if ((un32Seen & un32Bits) == un32Bits)
        {
            return true;
        }
    }
    return false;
}

// The rows of a query, each as its cells joined by ','.
std::vector<std::string> Rows(const std::string& sPath, const char* pacSql)
{
    std::vector<std::string> asRows;
    SQL_OBJECT hSql = SQL_hOpen(sPath.c_str(), SQL_OPEN_READ_ONLY, nullptr);
    // A database that cannot be opened yields one marker row instead of none, so a check that
    // expects an empty result fails as well.
    if (hSql == nullptr)
    {
        return {"<no database>"};
    }
    const auto bRow = [](SQL_COLUMN_STRUCT* psColumns, uint32_t un32Columns, void* pvUser) -> BOOLEAN
    {
        std::string sRow;
        for (uint32_t i = 0; i < un32Columns; ++i)
        {
            // Integers are printed in decimal, text is taken as it is and other column types
            // become "?". An image id of 514 with a priority of 1 reads "514,1".
            sRow += (i == 0 ? "" : ",") +
                    (psColumns[i].eType == SQL_COLUMN_INTEGER
                         ? std::to_string(psColumns[i].n64Value)
                         : std::string(psColumns[i].eType == SQL_COLUMN_TEXT ? psColumns[i].uValue.pacText
                                                                             : "?"));
        }
        static_cast<std::vector<std::string>*>(pvUser)->push_back(sRow);
        return TRUE;
    };
    (void)SQL_bQuery(hSql, pacSql, bRow, &asRows);
    SQL_vClose(hSql);
    return asRows;
}

// Runs one command on a connection of its own, apart from the service's. The tests use it to
// prepare databases before a start, and also to show that the service holds no open transaction,
// as the write would then be refused. A failed open leaves only this helper; the calling test goes
// on.
void vExecute(const std::string& sPath, const char* pacSql)
{
    SQL_OBJECT hSql = SQL_hOpen(sPath.c_str(), 0, nullptr);
    ASSERT_NE(hSql, nullptr);
    EXPECT_TRUE(SQL_bExecuteCommand(hSql, pacSql)) << pacSql;
    SQL_vClose(hSql);
}

// The file an art object shows for the image type; "" for none.
std::string FileOf(ART_OBJECT hArt, uint8_t un8Type)
{
    IMAGE_OBJECT hImage = nullptr;
    // Failure gives "" instead of stopping the test, so look-ups can be nested directly in the
    // call and an object without an image can be compared like the others.
    if (ART_SERVICE_eArtImage(hArt, un8Type, &hImage, nullptr) != KRA_RETURN_CODE_SUCCESS)
    {
        return "";
    }
    return STRING_pacCStr(IMAGE_hFileName(hImage));
}

} // namespace

// Gives each test its own directory, databases, stub decoder and event handler, while the running
// library is shared by the suite. A test usually calls bStart, then bReady, then bAddDecoder with
// bTold(1), because the first event a new decoder gets is the one naming the products that are
// ready. Later events are then counted from two.
class ArtRunningTest : public ::testing::Test
{
  protected:
    // Runs once for the suite; the three pointers it fills serve each test after it, so state left
    // in the manager by one test would be met by the next. That is why TearDown withdraws the
    // service and the decoder.
    static void SetUpTestSuite()
    {
        // Library start: the manager, its peers and the joins of the art service.
        ASSERT_TRUE(ds_kit::bRunningLibrary(kDiscovery, &gpDataDir, &gpDsm, &gpSrh));
    }

    void SetUp() override
    {
        {
            // The records are globals that outlive a test. Without clearing them, told(0) would be
            // an event of the previous test and bAnyBits could find old bits.
            std::lock_guard<std::mutex> sGuard(gsLock);
            gaTold.clear();
            gaBits.clear();
        }
        m_sArt = m_sDir.path("art");
        std::filesystem::create_directories(m_sArt);
        // Both databases must be in place before the service starts. The album one is only a
        // reference: the service makes its own albumart.db from it, which is the file the tests
        // query.
        ASSERT_TRUE(ds_kit::BuildFixture("channelart", m_sArt + "/channelart.db"));
        ASSERT_TRUE(ds_kit::BuildFixture("albumart_ref", m_sArt + "/albumart_ref.db"));
        m_hDecoder = KRAO_hCreate("StubDecoder", 8, nullptr, KRAO_OWN_LOCK);
        ASSERT_NE(m_hDecoder, nullptr);
        // An object with a lock of its own comes back locked from its creation, so it is released
        // here before other tasks need it.
        KRAO_vUnlock(m_hDecoder);
        ASSERT_TRUE(KRAE_bInstallHandler("StubDecoder", m_hDecoder, &m_hHandler, 64, vStubDecoder, 0));
        // The fake decoder layer needs the handler through which events for the stub decoder are
        // posted; vStubDecoder then runs when the test dispatches that handler.
        m_sDecoders.setHandler(m_hHandler);
    }

    void TearDown() override
    {
        // The service goes first, while the decoder and its handler still exist. After that the
        // decoder is withdrawn from the manager, and only then are the handler and the object
        // destroyed.
        vStop();
        // The manager forgets the decoder, so a later one at the same address is new to it.
        (void)DATA_bPostRequest(nullptr, DATA_REQ_REMOVE_DECODER, m_hDecoder);
        // The comma operator discards the dispatch result, so the condition holds on its first
        // evaluation: pending work gets a dispatch without waiting, and an empty queue is no
        // failure.
        ASSERT_TRUE(kernel_test::bWaitFor([&] { return KRAE_eDispatchEvent(m_hHandler, 0), true; }));
        KRAE_vDestroyHandler(m_hHandler);
        KRAO_vDestroy(m_hDecoder);
    }

    // Starts the service on the art directory; TRUE when it reached the manager.
    bool bStart(uint16_t un16Options = 0xF)
    {
        // Only the file path is given, with ART_PATH_FILE to match. Stored images and databases
        // live in m_sArt, while images of contents on air appear in the directory "albumart"
        // beside it.
        m_hService = ART_SERVICE_hStart("srh:", 0x7, vApplication, nullptr, un16Options, ART_PATH_FILE,
                                        m_sArt.c_str(), nullptr);
        return m_hService != nullptr;
    }

    // Enables the products and announces their DSIs as ready; TRUE when the service opened them.
    bool bReady(bool bAlbum = true, bool bChannel = true)
    {
        // The conditions run left to right: enable the product, announce its DSI, then wait for
        // application bit 0x4. After a restart inside one test gaBits still holds that bit from
        // the first run, so this wait ends at once and the product states checked at the end
        // decide.
        if (bAlbum && (DATA_eEnableProduct(m_hService, ART_PRODUCT_ALBUM, 0x1) != KRA_RETURN_CODE_SUCCESS ||
                       !gpDsm->status(ART_DSI_ALBUM, 0, {kDmi}) ||
                       !kernel_test::bWaitFor([] { return bAnyBits(0x4); })))
        {
            return false;
        }
        if (bChannel &&
            (DATA_eEnableProduct(m_hService, ART_PRODUCT_CHANNEL, 0x2) != KRA_RETURN_CODE_SUCCESS ||
             !gpDsm->status(ART_DSI_CHANNEL, 0, {kDmi})))
        {
            return false;
        }
        // A product that was not asked for counts as done. The states start at 0, which is not the
        // ready state, so a failed query keeps the wait going instead of ending it.
        return kernel_test::bWaitFor(
            [&]
            {
                uint32_t un32Mask = 0;
                uint32_t un32Album = 0;
                uint32_t un32Channel = 0;
                (void)DATA_eProductState(m_hService, ART_PRODUCT_ALBUM, &un32Mask, &un32Album);
                (void)DATA_eProductState(m_hService, ART_PRODUCT_CHANNEL, &un32Mask, &un32Channel);
                return (!bAlbum || un32Album == ART_PRODUCT_STATE_READY) &&
                       (!bChannel || un32Channel == ART_PRODUCT_STATE_READY);
            });
    }

    // Adds the stub decoder to the manager.
    bool bAddDecoder() { return DATA_bPostRequest(nullptr, DATA_REQ_ADD_DECODER, m_hDecoder) == TRUE; }

    // Dispatches the stub decoder's events until it was told n events in all.
    bool bTold(size_t tCount)
    {
        // The count is the total since SetUp, not the number of new events, so callers pass 1, 2,
        // 3 as a test advances. Dispatching happens on the calling thread, which is where
        // vStubDecoder runs.
        const auto tDeadline = std::chrono::steady_clock::now() + kEventDeadline;
        while (std::chrono::steady_clock::now() < tDeadline)
        {
            {
                // The inner block releases the lock before the dispatch below. vStubDecoder takes
                // the same lock on this thread, so holding it there would deadlock.
                std::lock_guard<std::mutex> sGuard(gsLock);
                if (gaTold.size() >= tCount)
                {
                    return true;
                }
            }
            (void)KRAE_eDispatchEvent(m_hHandler, kDispatchMs);
        }
        return false;
    }

    // Returns a copy, so the caller can use it without the lock. An index beyond the recorded
    // events gives 99 in each number, which makes the comparison fail rather than read past the
    // end.
    TOLD told(size_t tIndex)
    {
        std::lock_guard<std::mutex> sGuard(gsLock);
        return tIndex < gaTold.size() ? gaTold[tIndex] : TOLD{99, 99, 99, {}};
    }

    // Removes the service and waits until it is gone.
    void vStop()
    {
        // Makes a second call harmless: a test may stop the service itself and TearDown still
        // calls this.
        if (m_hService == nullptr)
        {
            return;
        }
        ART_SERVICE_OBJECT hService = m_hService;
        // Cleared before the assertions, so a failed removal is not tried again on the same handle
        // by TearDown.
        m_hService = nullptr;
        ASSERT_TRUE(DATA_bRemoveService(hService));
        // Removal is only requested above and completes later. Waiting until the handle is no
        // longer valid lets a test restart on the same files or delete them.
        ASSERT_TRUE(kernel_test::bWaitFor([&] { return DATA_bIsValid(hService) != TRUE; }));
    }

    std::string channelDb() const { return m_sArt + "/channelart.db"; }

    static ds_kit::TempDir* gpDataDir;
    static ds_kit::DsmInjector* gpDsm;
    static ds_kit::FakeSrh* gpSrh;
    ds_kit::TempDir m_sDir;
    std::string m_sArt;
    ds_kit::FakeArtDecoders m_sDecoders;
    KRA_OBJECT m_hDecoder = nullptr;
    KRAE_OBJECT m_hHandler = nullptr;
    // Null means that no service is running; vStop relies on this. A test that starts the service
    // without bStart must store the handle here too, so that TearDown removes it.
    ART_SERVICE_OBJECT m_hService = nullptr;
};

ds_kit::DsmInjector* ArtRunningTest::gpDsm = nullptr;
ds_kit::TempDir* ArtRunningTest::gpDataDir = nullptr;
ds_kit::FakeSrh* ArtRunningTest::gpSrh = nullptr;

// ---------------------------------------------------------------------------------------------
// Start and products
// ---------------------------------------------------------------------------------------------

TEST_F(ArtRunningTest, RefusedStartsLeaveNoService)
{
    struct Case
    {
        const char* pacName;
        uint16_t un16Options;
        uint32_t un32Flags;
        const char* pacFile;
        const char* pacEphemeral;
    };
    // Each case breaks one condition. The unknown flag comes with two usable paths, for example,
    // so the flag 0x4 alone must cause the refusal, and option 0x2 is refused because secondary
    // images need another option beside them.
    const Case aCases[] = {
        {"no options", 0x0, 0, nullptr, nullptr},
        {"secondary alone", 0x2, 0, nullptr, nullptr},
        {"unknown path flag", 0x1, 0x4, "/tmp", "/tmp"},
        {"empty file path", 0x1, ART_PATH_FILE, "", nullptr},
        {"null ephemeral path", 0x1, ART_PATH_EPHEMERAL, nullptr, nullptr},
    };
    for (const Case& c : aCases)
    {
        EXPECT_EQ(ART_SERVICE_hStart("srh:", 0x7, vApplication, nullptr, c.un16Options, c.un32Flags,
                                     c.pacFile, c.pacEphemeral),
                  nullptr)
            << c.pacName;
    }
    // Nothing was left registered: a good start still succeeds.
    ASSERT_TRUE(bStart());
}

TEST_F(ArtRunningTest, StoredArtIsShownOnceChannelArtIsReady)
{
    ASSERT_TRUE(bStart());
    EXPECT_EQ(ART_SERVICE_hGetChannelArt(m_hService, 1, nullptr), nullptr) << "before the product is ready";
    ASSERT_TRUE(bReady());
    uint32_t un32Count = 0;
    ART_OBJECT hArt = ART_SERVICE_hGetChannelArt(m_hService, 1, &un32Count);
    ASSERT_NE(hArt, nullptr);
    EXPECT_GT(un32Count, 0u);
    // File names follow from the image id in five digits and the image type in two: id 513 with
    // type 0 is I00513T00.png, and the category image 515 with type 2 is I00515T02.png.
    EXPECT_EQ(FileOf(hArt, ARTIMG_TYPE_PRIMARY), m_sArt + "/I00513T00.png");
    EXPECT_EQ(FileOf(ART_SERVICE_hGetCategoryArt(m_hService, 5), ARTIMG_TYPE_CATEGORY),
              m_sArt + "/I00515T02.png");
    // A channel without an association of its own shows a copy of the default.
    ART_OBJECT hOther = ART_SERVICE_hGetChannelArt(m_hService, 77, nullptr);
    ASSERT_NE(hOther, nullptr);
    EXPECT_EQ(FileOf(hOther, ARTIMG_TYPE_PRIMARY), m_sArt + "/I00516T00.png");
    // Comparing handles, not files, shows that the second look-up finds the copy made by the first
    // and does not create another art object.
    EXPECT_EQ(ART_SERVICE_hGetChannelArt(m_hService, 77, nullptr), hOther) << "made once";
    // The unavailable overlay range was filled and marked available.
    EXPECT_EQ(Rows(channelDb(), "select overlayChanAssocsAvailable from db_info;"),
              (std::vector<std::string>{"1"}));
    // The album side: the reference was copied, the stored images loaded.
    EXPECT_EQ(FileOf(ART_SERVICE_hGetAlbumArt(m_hService, 25, 0, 0), ARTIMG_TYPE_ALBUM),
              m_sArt + "/A0011V002.jpg");
    EXPECT_EQ(FileOf(ART_SERVICE_hGetAlbumArt(m_hService, 7, 0, 0), ARTIMG_TYPE_ALBUM),
              m_sArt + "/A0010V001.jpg")
        << "the fallback of service id 0";
    EXPECT_TRUE(std::filesystem::exists(m_sDir.path("albumart"))) << "the ephemeral directory";
}

TEST_F(ArtRunningTest, ChannelArtDatabaseOfAnotherVersionIsAnError)
{
    // Changed before the start, because the version is checked when the channel product opens the
    // database.
    vExecute(channelDb(), "update db_info set dbVer=9;");
    ASSERT_TRUE(bStart());
    // bReady is not used here, as it waits for a ready product. Enabling still succeeds; the error
    // only comes up once the DSI is announced and the database is opened.
    ASSERT_EQ(DATA_eEnableProduct(m_hService, ART_PRODUCT_CHANNEL, 0x2), KRA_RETURN_CODE_SUCCESS);
    ASSERT_TRUE(gpDsm->status(ART_DSI_CHANNEL, 0, {kDmi}));
    ASSERT_TRUE(kernel_test::bWaitFor([&] { return DATA_eServiceState(m_hService) == DATA_STATE_ERROR; }));
    EXPECT_EQ(DATA_eServiceErrorCode(m_hService), ART_ERROR_DB_VERSION);
    EXPECT_EQ(ART_SERVICE_hGetChannelArt(m_hService, 1, nullptr), nullptr);
}

TEST_F(ArtRunningTest, FreshChannelArtDatabaseOpens)
{
    // Without own associations and without defaults there is nothing to show. The service must
    // still become ready, and look-ups then give null instead of an empty art object.
    vExecute(channelDb(), "delete from image_assoc;");
    vExecute(channelDb(), "delete from default_assoc;");
    ASSERT_TRUE(bStart());
    ASSERT_TRUE(bReady(false, true));
    EXPECT_EQ(DATA_eServiceState(m_hService), DATA_STATE_READY);
    EXPECT_EQ(ART_SERVICE_hGetChannelArt(m_hService, 1, nullptr), nullptr) << "no default image, no art";
}

TEST_F(ArtRunningTest, ProductTransitions)
{
    ASSERT_TRUE(bStart());
    ASSERT_TRUE(bReady(false, true));
    ASSERT_TRUE(bAddDecoder());
    ASSERT_TRUE(bTold(1));
    EXPECT_EQ(told(0).eKind, ART_SERVICE_EVENT_AVAILABLE);
    EXPECT_EQ(told(0).un32Argument, ART_SERVICE_READY_CHANNEL) << "only channel art is ready";
    // The cases run in order on one service, so each starts from what the previous one left: the
    // last case can close channel art only because the two before it kept it open.
    struct Case
    {
        const char* pacName;
        uint32_t un32Old;
        uint32_t un32New;
        uint32_t un32Bits;  // application bits
        bool bChannelArt;   // channel art still looked up afterwards
        uint32_t eToldKind; // the decoder's next event, or 99 for none
    };
    const Case aCases[] = {
        {"ready to enabled is not a transition", 2, 0, 0, true, 99},
        {"ready to pending only tells the application", 2, 3, 0x2, true, 99},
        {"pending to disabled closes", 3, 4, 0x2, false, ART_SERVICE_EVENT_CHANNEL_GONE},
    };
    // One event, the availability of channel art, was already told. A case with 99 waits for
    // nothing, yet an event it caused would take index 1 and fail the check of the last case.
    size_t tTold = 1;
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pacName);
        {
            // bAnyBits searches the whole history, so bits of the earlier case have to go before
            // the next transition is tried.
            std::lock_guard<std::mutex> sGuard(gsLock);
            gaBits.clear();
        }
        DATA_PRODUCT_EVENT_STRUCT sEvent{ART_PRODUCT_CHANNEL, c.un32Old, c.un32New};
        // The callback expects the service to be locked, which the manager does for its own calls.
        // A direct call from a test has to do the same.
        ASSERT_TRUE(DATA_bLock(m_hService)); // as the manager calls it
        ART_SERVICE_bEventCallback(DATA_hManager(m_hService), DATA_EVENT_PRODUCT, &sEvent, m_hService);
        DATA_vUnlock(m_hService);
        EXPECT_EQ(bAnyBits(0x2), c.un32Bits != 0);
        EXPECT_EQ(ART_SERVICE_hGetChannelArt(m_hService, 1, nullptr) != nullptr, c.bChannelArt);
        if (c.eToldKind != 99)
        {
            ASSERT_TRUE(bTold(++tTold));
            EXPECT_EQ(told(tTold - 1).eKind, c.eToldKind);
        }
    }
}

TEST_F(ArtRunningTest, UnitOfAnUnknownDsiIsFreedUnread)
{
    ASSERT_TRUE(bStart());
    ASSERT_TRUE(bReady(false, true));
    // The pool counts its blocks, so the test can tell whether the callback, which takes over the
    // unit, gave it back.
    ds_kit::BufferPool sPool;
    OSAL_BUFFER_OBJECT hUnit =
        sPool.buffer(ds_kit::WithDsiPrefix(600, ds_kit::ImageUnit(9, 20, 0, false, {1, 2})));
    ASSERT_NE(hUnit, nullptr);
    ASSERT_TRUE(DATA_bLock(m_hService));
    ART_SERVICE_bEventCallback(DATA_hManager(m_hService), DATA_EVENT_PAYLOAD, hUnit, m_hService);
    DATA_vUnlock(m_hService);
    EXPECT_EQ(sPool.blocksInUse(), 0u);
    // The unit itself is well formed: on the channel DSI image 20 would be stored as 20 + 512 =
    // 532 in this file. Its absence shows that the DSI was checked before the content was used.
    EXPECT_FALSE(std::filesystem::exists(m_sArt + "/I00532T00.png"));
}

// ---------------------------------------------------------------------------------------------
// The audio services' look-ups
// ---------------------------------------------------------------------------------------------

TEST_F(ArtRunningTest, LookUpsOfInvalidHandlesGiveNothing)
{
    ASSERT_TRUE(bStart());
    ASSERT_TRUE(bReady());
    // Another data service is no art service.
    DATA_REGISTRATION_STRUCT sRecord;
    // A genuine data service with another name and DSI. It passes as a data service, so the
    // look-ups must also tell whether it is an art service.
    DATA_hInitRegistration(&sRecord);
    sRecord.pacDeviceName = "srh:";
    sRecord.pacServiceName = "NotArt";
    sRecord.tDsi = 501;
    DATA_SERVICE_OBJECT hOther = DATA_hCreateService(&sRecord);
    ASSERT_NE(hOther, nullptr);
    int iNotAService = 0;
    for (ART_SERVICE_OBJECT hBad : {static_cast<void*>(nullptr), static_cast<void*>(&iNotAService), hOther})
    {
        // Preset to a value other than 0, so the check below proves that a refused look-up writes
        // the count.
        uint32_t un32Count = 7;
        EXPECT_EQ(ART_SERVICE_hGetChannelArt(hBad, 1, &un32Count), nullptr);
        EXPECT_EQ(un32Count, 0u);
        EXPECT_EQ(ART_SERVICE_hGetCategoryArt(hBad, 5), nullptr);
        EXPECT_EQ(ART_SERVICE_hGetAlbumArt(hBad, 25, 0, 0), nullptr);
    }
    DATA_vDestroyService(hOther);
}

TEST_F(ArtRunningTest, LookUpLeavesTheArtLockFree)
{
    ASSERT_TRUE(bStart());
    ASSERT_TRUE(bReady());
    ART_OBJECT hArt = ART_SERVICE_hGetChannelArt(m_hService, 1, nullptr);
    ASSERT_NE(hArt, nullptr);
    // The attempt comes from a second thread, because a lock left held by the look-up would belong
    // to this one. The timeout of 0 makes it fail at once instead of hanging the test.
    std::atomic<bool> bTaken{false};
    std::thread sOther(
        [&]
        {
            if (KRAO_bLock(hArt, 0) == TRUE)
            {
                bTaken = true;
                KRAO_vUnlock(hArt);
            }
        });
    sOther.join();
    EXPECT_TRUE(bTaken.load());
}

// ---------------------------------------------------------------------------------------------
// Association engine
// ---------------------------------------------------------------------------------------------

namespace
{

ART_ASSOCIATION_STRUCT Association(uint16_t un16Source, uint16_t un16ImageId, uint8_t bHigh,
                                   uint8_t bRemove = 0, uint8_t un8Version = 2)
{
    // Builds a confirmed association of a channel with a type 0 image; the rest of the structure
    // is zero. The version 0x8100 is the 33024 used in the default rows of the category test.
    ART_ASSOCIATION_STRUCT s{};
    s.bRemove = bRemove;
    s.un8SourceType = ART_SOURCE_CHANNEL;
    s.un16Source = un16Source;
    s.un16ImageId = un16ImageId;
    s.un16ImageVersion = 0x8100;
    s.un8ImageType = 0;
    s.un8AssocVersion = un8Version;
    s.bConfirmed = 1;
    s.bHighPriority = bHigh;
    return s;
}

} // namespace

TEST_F(ArtRunningTest, AssociationTablesThroughTheEngine)
{
    ASSERT_TRUE(bStart());
    ASSERT_TRUE(bReady(false, true));
    // One table and what must hold after it. Steps build on each other: the second one replaces
    // the row "514,1" that the first one wrote.
    struct Step
    {
        const char* pacName;
        std::vector<ART_ASSOCIATION_STRUCT> aAssociations; // handed in order (a changed table of channels)
        std::vector<uint8_t> aContinue;                    // the continue flag after each
        uint16_t un16Channel;                              // channel checked
        const char* pacFile;                               // the file its art shows
        std::vector<std::string> aRows;                    // its image_assoc rows (imageId, highPrio)
    };
    // Clearing bit 0x200 of 514 gives 2, the twin of the high-priority image. In this table the
    // continue flag is 0 only where a known high-priority image was applied; an unknown one such
    // as 0x2FF (767) gives 1, and so do the low-priority entries. In the last step the row "513,0"
    // stays in the database although channel 1 shows the default again.
    const Step aSteps[] = {
        {"a known high-priority image hides its twin",
         {Association(1, 514, 1), Association(1, 514 & ~0x200, 0), Association(2, 514, 0)},
         {0, 1, 1},
         1,
         "I00514T00.png",
         {"514,1"}},
        {"an unknown high-priority image lets its twin apply",
         {Association(1, 0x2FF, 1, 0, 3), Association(1, 513, 0, 0, 3), Association(2, 514, 0, 0, 3)},
         {1, 1, 1},
         1,
         "I00513T00.png",
         {"513,0"}},
        {"a removal while the default shows writes nothing",
         {Association(1, 513, 0, 0, 3), Association(2, 514, 0, 0, 3), Association(77, 0, 0, 1, 3)},
         {1, 1, 1},
         77,
         "I00516T00.png",
         {}},
        {"a channel the changed table drops reverts to the default",
         {Association(2, 514, 0, 0, 4)},
         {1},
         1,
         "I00516T00.png",
         {"513,0"}},
    };
    (void)ART_SERVICE_hGetChannelArt(m_hService, 77, nullptr); // a copy of the default
    for (const Step& s : aSteps)
    {
        SCOPED_TRACE(s.pacName);
        // A table is always begun, filled and ended in this order. The rows are written in one
        // transaction between begin and end, so the databases are queried only after the end.
        ASSERT_EQ(ART_SERVICE_eBeginAssociationTable(m_hService, 0, 1, 0, 0), ART_TABLE_GO_ON);
        for (size_t i = 0; i < s.aAssociations.size(); ++i)
        {
            // 9 is neither of the expected values, so a call that leaves the flag untouched is
            // noticed.
            uint8_t bContinue = 9;
            ASSERT_TRUE(ART_SERVICE_bUpdateAssociation(m_hService, &s.aAssociations[i], &bContinue));
            EXPECT_EQ(bContinue, s.aContinue[i]) << i;
        }
        ASSERT_TRUE(ART_SERVICE_bEndAssociationTable(m_hService));
        EXPECT_EQ(FileOf(ART_SERVICE_hGetChannelArt(m_hService, s.un16Channel, nullptr), 0),
                  m_sArt + "/" + s.pacFile);
        // Default rows are left out, so only a channel's own association is compared; a channel
        // that merely shows the default has none.
        const std::string sQuery = "select imageId, highPrio from image_assoc where srcType=0 and source=" +
                                   std::to_string(s.un16Channel) + " and isdefault=0;";
        EXPECT_EQ(Rows(channelDb(), sQuery.c_str()), s.aRows);
        // The transaction was ended: another connection may write.
        vExecute(channelDb(), "update Timestamp set modtime=modtime;");
    }
}

TEST_F(ArtRunningTest, FailedRowWriteStillEndsTheTransaction)
{
    ASSERT_TRUE(bStart());
    ASSERT_TRUE(bReady(false, true));
    // The trigger makes each update of a stored row fail. Channel 1 already has a row, for image
    // 513, so its new association is written as an update and is refused.
    vExecute(channelDb(),
             "create trigger refuse before update on image_assoc begin select raise(abort, 'refused'); end;");
    ASSERT_EQ(ART_SERVICE_eBeginAssociationTable(m_hService, 0, 0, 0, 0), ART_TABLE_GO_ON);
    ART_ASSOCIATION_STRUCT sA = Association(1, 514, 1);
    uint8_t bContinue = 0;
    ASSERT_TRUE(ART_SERVICE_bUpdateAssociation(m_hService, &sA, &bContinue));
    EXPECT_EQ(bContinue, 1) << "a row that cannot be written leaves the image waiting";
    // The shown art stays with the stored row: after the refused write it is still 513, not the
    // 514 that was asked for.
    EXPECT_EQ(FileOf(ART_SERVICE_hGetChannelArt(m_hService, 1, nullptr), 0), m_sArt + "/I00513T00.png");
    ASSERT_TRUE(ART_SERVICE_bEndAssociationTable(m_hService));
    // Dropping the trigger is itself a write from another connection, so it works only if the end
    // of the table closed the transaction despite the failure.
    vExecute(channelDb(), "drop trigger refuse;");
    EXPECT_EQ(Rows(channelDb(), "select imageId from image_assoc where srcType=0 and source=1;"),
              (std::vector<std::string>{"513"}));
}

TEST_F(ArtRunningTest, EmptyCategoryTableReloadsTheDefaults)
{
    // Two default rows for categories, 7 and 64, both with image 515. Only 7 is expected in
    // image_assoc later; 64 is not taken over.
    vExecute(channelDb(), "insert into default_assoc values ( 1, 7, 2, 515, 33024, 0, 1, 0 );");
    vExecute(channelDb(), "insert into default_assoc values ( 1, 64, 2, 515, 33024, 0, 1, 0 );");
    ASSERT_TRUE(bStart());
    ASSERT_TRUE(bReady(false, true));
    // The default row is present from the start but is not used by itself: category 7 has no art
    // until the empty table below brings the defaults in.
    ASSERT_EQ(ART_SERVICE_hGetCategoryArt(m_hService, 7), nullptr) << "no default category image";
    ASSERT_TRUE(ART_SERVICE_bCompleteAssociationTable(m_hService, 0, 0, 1));
    // The reload replaces the stored category rows: no other category, not even 5 with its stored
    // art, is left beside 7.
    EXPECT_EQ(Rows(channelDb(), "select source from image_assoc where srcType=1 order by source;"),
              (std::vector<std::string>{"7"}));
    EXPECT_EQ(Rows(channelDb(), "select catAssocsAvailable from db_info;"), (std::vector<std::string>{"1"}));
    EXPECT_EQ(FileOf(ART_SERVICE_hGetCategoryArt(m_hService, 7), ARTIMG_TYPE_CATEGORY),
              m_sArt + "/I00515T02.png")
        << "loaded again";
}

TEST_F(ArtRunningTest, MissingImageFileSkipsItsAssociation)
{
    // The database still names the image, only the file is gone. That costs one association:
    // channel 1 falls back to the default 516, channel 2 keeps its own image and the service stays
    // ready.
    std::filesystem::remove(m_sArt + "/I00513T00.png");
    ASSERT_TRUE(bStart());
    ASSERT_TRUE(bReady(false, true));
    EXPECT_EQ(DATA_eServiceState(m_hService), DATA_STATE_READY);
    EXPECT_EQ(ART_SERVICE_un32SkippedAssociations(m_hService), 1u);
    EXPECT_EQ(FileOf(ART_SERVICE_hGetChannelArt(m_hService, 1, nullptr), 0), m_sArt + "/I00516T00.png");
    EXPECT_EQ(FileOf(ART_SERVICE_hGetChannelArt(m_hService, 2, nullptr), 0), m_sArt + "/I00514T00.png");
}

// ---------------------------------------------------------------------------------------------
// The whole path
// ---------------------------------------------------------------------------------------------

TEST_F(ArtRunningTest, BroadcastArtReachesFilesRowsDecodersAndLookUps)
{
    ASSERT_TRUE(bStart());
    ASSERT_TRUE(bReady());
    ASSERT_TRUE(bAddDecoder());
    ASSERT_TRUE(bTold(1));
    EXPECT_EQ(told(0).eKind, ART_SERVICE_EVENT_AVAILABLE);
    EXPECT_EQ(told(0).un32Argument, ART_SERVICE_READY_ALBUM | ART_SERVICE_READY_CHANNEL);

    // An image message: the file and its attributes.
    const Bytes aImage(16, 0x5A);
    // Image 20 is stored with 512 added, so id 532 appears in the file name, the attribute row and
    // the association row checked below.
    ASSERT_TRUE(gpDsm->payload(ART_DSI_CHANNEL, true, ds_kit::ImageUnit(9, 20, 0, false, aImage)));
    // A channel table naming it for channel 10 (its type-2 image is not known).
    ASSERT_TRUE(gpDsm->payload(ART_DSI_CHANNEL, true, ds_kit::Table(2, 1, {{10, 20, 1, 5, 30, 0, 4}})));
    // Units are handled asynchronously, so this event is also the signal that files and rows may
    // be checked. The image alone tells the decoder nothing; the table that names it causes the
    // second event.
    ASSERT_TRUE(bTold(2));
    const TOLD sChanged = told(1);
    EXPECT_EQ(sChanged.eKind, ART_SERVICE_EVENT_CHANGED);
    EXPECT_EQ(sChanged.un32SubKind, ART_SERVICE_CHANGED_CHANNELS);
    // Channel 10 only has to be among the sources, since a changed table can alter other channels
    // as well.
    EXPECT_NE(std::find(sChanged.aSources.begin(), sChanged.aSources.end(), 10), sChanged.aSources.end());
    const std::string sFile = m_sArt + "/I00532T00.png";
    {
        std::ifstream sIn(sFile, std::ios::binary);
        EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(sIn), {}), aImage);
    }
    EXPECT_EQ(
        Rows(channelDb(), "select imageVer, codeType from image_attrib where imageId=532 and imageType=0;"),
        (std::vector<std::string>{"1282,0"}));
    EXPECT_EQ(Rows(channelDb(), "select imageId, highPrio from image_assoc where srcType=0 and source=10;"),
              (std::vector<std::string>{"532,1"}));
    EXPECT_EQ(FileOf(ART_SERVICE_hGetChannelArt(m_hService, 10, nullptr), 0), sFile);
    for (uint16_t un16Source : sChanged.aSources)
    {
        EXPECT_LT(un16Source, 256) << "channels only";
    }

    // A category table names category 9: its own event, with categories only.
    ASSERT_TRUE(gpDsm->payload(ART_DSI_CHANNEL, true, ds_kit::Table(1, 1, {{9, 3, 1, 1, 0, 0, 0}})));
    ASSERT_TRUE(bTold(3));
    const TOLD sCategories = told(2);
    EXPECT_EQ(sCategories.eKind, ART_SERVICE_EVENT_CHANGED);
    EXPECT_EQ(sCategories.un32SubKind, ART_SERVICE_CHANGED_CATEGORIES);
    // Category 9 refers to image 3, which is 3 + 512 = 515 and already stored, so this table needs
    // no new image message.
    EXPECT_EQ(sCategories.aSources, (std::vector<uint16_t>{5, 9})) << "5 is no longer listed: the default";
    EXPECT_EQ(FileOf(ART_SERVICE_hGetCategoryArt(m_hService, 9), ARTIMG_TYPE_CATEGORY),
              m_sArt + "/I00515T02.png");

    // The image of the content on air of service id 10.
    const Bytes aAlbum(24, 0xA7);
    ASSERT_TRUE(gpDsm->payload(ART_DSI_ALBUM, true, ds_kit::AlbumContentImage(10, 77, aAlbum)));
    ASSERT_TRUE(bTold(4));
    EXPECT_EQ(told(3).eKind, ART_SERVICE_EVENT_CHANGED);
    EXPECT_EQ(told(3).un32SubKind, ART_SERVICE_CHANGED_ALBUM);
    EXPECT_EQ(told(3).aSources, (std::vector<uint16_t>{10}));
    // Images of contents on air are numbered from 1000 in the ephemeral directory, apart from the
    // ids of stored images.
    const std::string sAlbumFile = m_sDir.path("albumart") + "/A1000V000.jpg";
    EXPECT_TRUE(std::filesystem::exists(sAlbumFile));
    EXPECT_EQ(FileOf(ART_SERVICE_hGetAlbumArt(m_hService, 10, 77, 'M'), ARTIMG_TYPE_ALBUM), sAlbumFile);
    // The next new content art takes the next ephemeral number.
    ASSERT_TRUE(gpDsm->payload(ART_DSI_ALBUM, true, ds_kit::AlbumContentImage(11, 5, aAlbum)));
    ASSERT_TRUE(bTold(5));
    EXPECT_EQ(told(4).aSources, (std::vector<uint16_t>{11}));
    EXPECT_TRUE(std::filesystem::exists(m_sDir.path("albumart") + "/A1001V000.jpg"));
    EXPECT_EQ(FileOf(ART_SERVICE_hGetAlbumArt(m_hService, 10, 78, 'M'), ARTIMG_TYPE_ALBUM),
              m_sArt + "/A0010V001.jpg")
        << "another content shows the fallback";

    // Restarted, the associations and images come back from the databases.
    vStop();
    // The same directories are used again, so what the look-ups show now can only come from the
    // files and databases of the first run. vStop has already waited for the old service to go.
    ASSERT_TRUE(bStart());
    ASSERT_TRUE(bReady());
    EXPECT_EQ(FileOf(ART_SERVICE_hGetChannelArt(m_hService, 10, nullptr), 0), sFile);
    EXPECT_EQ(FileOf(ART_SERVICE_hGetAlbumArt(m_hService, 25, 0, 0), ARTIMG_TYPE_ALBUM),
              m_sArt + "/A0011V002.jpg");
    EXPECT_FALSE(std::filesystem::exists(sAlbumFile)) << "images of contents of an earlier run are gone";
}

TEST_F(ArtRunningTest, ContentDescriptionsShowTheAlbumArtOfTheContentOnAir)
{
    ASSERT_TRUE(bStart());
    ASSERT_TRUE(bReady());
    ASSERT_TRUE(bAddDecoder());
    ASSERT_TRUE(bTold(1));
    // Content 42 of service id 25 gets an image of its own. The cases below then vary the art id
    // of the description and the subscription.
    ASSERT_TRUE(gpDsm->payload(ART_DSI_ALBUM, true, ds_kit::AlbumContentImage(25, 42, Bytes(8, 0x42))));
    ASSERT_TRUE(bTold(2));
    const std::string sContent = m_sDir.path("albumart") + "/A1000V000.jpg";
    const std::string sAnyService = m_sArt + "/A0010V001.jpg";

    CCACHE_OBJECT hCache = CCACHE_hCreate(nullptr, "CCACHE");
    ASSERT_NE(hCache, nullptr);
    // Descriptions are used under their channel's lock, as the decoder task holds it.
    ASSERT_EQ(KRAO_bLock(hCache, KRAO_LOCK_WAIT_FOREVER), TRUE);
    // 25 is the service id under which the art is looked up, matching the image sent above.
    CHANNEL_OBJECT hChannel = CHANNEL_hCreate(hCache, 25, 10);
    ASSERT_NE(hChannel, nullptr);
    CDO_OBJECT hCdo = CHANNEL_hOwnCDO(hChannel);
    // The description must keep its handle when its type changes, since the rest of the test goes
    // on using hCdo.
    ASSERT_EQ(CDO_hChangeType(hCdo, CDO_MUSIC), hCdo);
    struct Case
    {
        const char* pacName;
        bool bSubscribed;  // channel subscribed
        int32_t n32ArtId;  // the description's art id
        std::string sFile; // the album image shown, "" for none
    };
    const Case aCases[] = {
        {"the content on air", true, 42, sContent},
        {"another content: the stored image every service may show", true, 43, sAnyService},
        {"no art id", true, CDO_ART_ID_NONE, sAnyService},
        {"unsubscribed asks for service id 0", false, 42, sAnyService},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pacName);
        if (c.bSubscribed)
        {
            (void)CHANNEL_un8SetAttributes(hChannel, CHANNEL_ATTRIBUTE_SUBSCRIBED);
        }
        else
        {
            (void)CHANNEL_un8ClearAttributes(hChannel, CHANNEL_ATTRIBUTE_SUBSCRIBED);
        }
        // Subscription, art id and art service are all set before the update, which reads them to
        // choose the look-up. Setting them alone does not change the image.
        CDO_vSetArtId(hCdo, c.n32ArtId);
        (void)CHANNEL_bSetArtAssociation(hChannel, m_hService);
        EXPECT_EQ(CDO_eUpdateArt(hCdo, hChannel), KRA_RETURN_CODE_SUCCESS);
        EXPECT_EQ(FileOf(CDO_hArtImage(hCdo), ARTIMG_TYPE_ALBUM), c.sFile);
    }
    // The description keeps the service's art object, no image reference of its own: once the
    // service is gone the object no longer validates.
    (void)CHANNEL_un8SetAttributes(hChannel, CHANNEL_ATTRIBUTE_SUBSCRIBED);
    // Back to the matching content, since the last case left the channel unsubscribed; the handle
    // taken next is the art object of content 42.
    CDO_vSetArtId(hCdo, 42);
    ASSERT_EQ(CDO_eUpdateArt(hCdo, hChannel), KRA_RETURN_CODE_SUCCESS);
    KRA_OBJECT hArt = CDO_hArtImage(hCdo);
    ASSERT_NE(hArt, nullptr);
    vStop();
    EXPECT_EQ(KRAO_bValid(hArt), FALSE);
    EXPECT_EQ(FileOf(hArt, ARTIMG_TYPE_ALBUM), "");
    // Without an art service there is no art.
    (void)CHANNEL_bSetArtAssociation(hChannel, nullptr);
    EXPECT_EQ(CDO_eUpdateArt(hCdo, hChannel), KRA_RETURN_CODE_SUCCESS);
    // The update has to drop the handle kept from the removed service; otherwise the description
    // would go on naming an object that is no longer valid.
    EXPECT_EQ(CDO_hArtImage(hCdo), nullptr);
    EXPECT_EQ(CDO_eUpdateArt(nullptr, hChannel), KRA_RETURN_CODE_INVALID_INPUT);
    // The channel lives in the cache and is destroyed under the cache's lock; the lock is released
    // before the cache itself goes.
    CHANNEL_vDestroy(hChannel);
    KRAO_vUnlock(hCache);
    CCACHE_vDestroy(hCache);
}

TEST_F(ArtRunningTest, ImagesThatCannotBeKeptAreNotStored)
{
    ASSERT_TRUE(bStart(ART_OPTION_PRIMARY | ART_OPTION_CATEGORY | ART_OPTION_ALBUM)); // no secondary images
    ASSERT_TRUE(bReady());
    ds_kit::BufferPool sPool;
    // A secondary image while secondary images are off: nothing stored, and no failure.
    ART_IMAGE_ATTRIBUTES_STRUCT sSecondary{};
    sSecondary.un16ImageId = 513;
    sSecondary.un8ImageType = ARTIMG_TYPE_SECONDARY;
    sSecondary.un16ImageVersion = 0x0101;
    OSAL_BUFFER_OBJECT hData = sPool.buffer(Bytes(4, 0x11));
    ASSERT_NE(hData, nullptr);
    // TRUE although nothing is stored: an image the options exclude is not an error for the
    // handler.
    EXPECT_TRUE(ART_SERVICE_bUpdateImage(m_hService, &sSecondary, 4, hData));
    EXPECT_FALSE(std::filesystem::exists(m_sArt + "/I00513T01.png"));
    EXPECT_EQ(ds_kit::BytesOf(hData).size(), 4u) << "the handler skips the bytes itself";
    (void)OSAL_eBufferFree(hData);
    // A stored album image whose file cannot be written: FALSE, and no row names it.
    std::filesystem::create_directory(m_sArt + "/A0009V001.jpg");
    // Album files are named by id in four digits and version in three: id 9 with version 1 is
    // A0009V001.jpg. The directory created above under that very name makes the write fail.
    ART_ALBUM_ITEM_STRUCT sItem{};
    sItem.un16ImageId = 9;
    sItem.un16ImageVersion = 1;
    OSAL_BUFFER_OBJECT hImage = sPool.buffer(Bytes(6, 0x22));
    ASSERT_NE(hImage, nullptr);
    EXPECT_FALSE(ART_SERVICE_bStoreAlbumImage(m_hService, &sItem, hImage, nullptr, nullptr));
    (void)OSAL_eBufferFree(hImage);
    // The row depends on the file: had it been written regardless, a later start would look for an
    // image that does not exist.
    EXPECT_TRUE(Rows(m_sArt + "/albumart.db", "select * from image_attrib where imageId=9;").empty());
    // The same image written: its row is there.
    std::filesystem::remove(m_sArt + "/A0009V001.jpg");
    hImage = sPool.buffer(Bytes(6, 0x22));
    EXPECT_TRUE(ART_SERVICE_bStoreAlbumImage(m_hService, &sItem, hImage, nullptr, nullptr));
    (void)OSAL_eBufferFree(hImage);
    EXPECT_EQ(Rows(m_sArt + "/albumart.db", "select * from image_attrib where imageId=9;"),
              (std::vector<std::string>{"9,1"}));
    // A mere existence check would also accept the directory that stood under this name before.
    EXPECT_TRUE(std::filesystem::is_regular_file(m_sArt + "/A0009V001.jpg"));
}

TEST_F(ArtRunningTest, AlbumAssociationRequestsAndExpiries)
{
    ASSERT_TRUE(bStart());
    ASSERT_TRUE(bReady());
    ASSERT_TRUE(bAddDecoder());
    ASSERT_TRUE(bTold(1));
    const std::string sStored = m_sArt + "/A0011V002.jpg";
    const std::string sAnyService = m_sArt + "/A0010V001.jpg";
    uint32_t un32Now = 0;
    ASSERT_EQ(OSAL_eTimeGet(&un32Now), OSAL_SUCCESS);
    ds_kit::BufferPool sPool;
    // Timed images of service ids 25 (due within the lead) and 26 (later), each stored in the art
    // object the association hands out.
    for (const auto& [un16Service, un32Ahead] : {std::pair<uint16_t, uint32_t>{25, 50}, {26, 500}})
    {
        // With a lead of 100 s, an expiry at now + 50 is due when the timer runs, while now + 500
        // is not.
        ART_ALBUM_ITEM_STRUCT sItem{};
        sItem.un16ServiceId = un16Service;
        sItem.un32ExpiryTime = un32Now + un32Ahead;
        ART_OBJECT hTimed = nullptr;
        // The third argument receives the art object, and passing it on to the store call puts the
        // image into that same object. The later look-up must return the identical handle.
        ASSERT_EQ(ART_SERVICE_eUpdateAlbumAssociation(m_hService, &sItem, &hTimed), 1u);
        ASSERT_NE(hTimed, nullptr);
        OSAL_BUFFER_OBJECT hImage = sPool.buffer(Bytes(5, 0x33));
        ASSERT_TRUE(ART_SERVICE_bStoreAlbumImage(m_hService, &sItem, hImage, nullptr, &hTimed));
        (void)OSAL_eBufferFree(hImage);
        EXPECT_EQ(ART_SERVICE_hGetAlbumArt(m_hService, un16Service, 0, 0), hTimed);
    }
    // The timer: what is due within 100 s goes, the rest stays.
    ASSERT_TRUE(DATA_bLock(m_hService));
    ART_SERVICE_bEventCallback(DATA_hManager(m_hService), DATA_EVENT_TIMER, nullptr, m_hService);
    DATA_vUnlock(m_hService);
    ASSERT_TRUE(bTold(2));
    EXPECT_EQ(told(1).un32SubKind, ART_SERVICE_CHANGED_ALBUM);
    // 26 is named too: its new image was not told yet (the calls above came from no access unit).
    EXPECT_EQ(told(1).aSources, (std::vector<uint16_t>{25, 26}));
    // When its timed image expires, service id 25 returns to its own stored image. Service id 26
    // keeps the second ephemeral image, number 1001.
    EXPECT_EQ(FileOf(ART_SERVICE_hGetAlbumArt(m_hService, 25, 0, 0), ARTIMG_TYPE_ALBUM), sStored);
    EXPECT_EQ(FileOf(ART_SERVICE_hGetAlbumArt(m_hService, 26, 0, 0), ARTIMG_TYPE_ALBUM),
              m_sDir.path("albumart") + "/A1001V000.jpg");

    // Requests of other callers: show the fallback, show no art.
    struct Case
    {
        const char* pacName;
        uint8_t bShowFallback;
        uint8_t bNoArt;
        std::string sFile; // shown for service id 25 afterwards
    };
    // These run in order for service id 25: art is first taken away, then the fallback brings the
    // stored image back, and asking once more leaves it as it is.
    const Case aCases[] = {
        {"no art", 0, 1, ""},
        {"the fallback", 1, 0, sStored},
        {"the fallback again changes nothing", 1, 0, sStored},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pacName);
        ART_ALBUM_ITEM_STRUCT sItem{};
        sItem.un16ServiceId = 25;
        sItem.bShowFallback = c.bShowFallback;
        sItem.bNoArt = c.bNoArt;
        EXPECT_EQ(ART_SERVICE_eUpdateAlbumAssociation(m_hService, &sItem, nullptr), 1u);
        EXPECT_EQ(FileOf(ART_SERVICE_hGetAlbumArt(m_hService, 25, 0, 0), ARTIMG_TYPE_ALBUM), c.sFile);
    }
    // 1 reports an accepted request, as above; 0 is the answer without a service.
    EXPECT_EQ(ART_SERVICE_eUpdateAlbumAssociation(nullptr, nullptr, nullptr), 0u);
}

TEST_F(ArtRunningTest, LibraryStartJoinsTheAudioServicesToTheArtService)
{
    ASSERT_TRUE(bStart());
    ASSERT_TRUE(bReady());
    const AUDIO_SEAMS_STRUCT& rSeams = AUDIO_sSeams();
    // The seams are function pointers that the library start fills in. They are checked first,
    // because the calls below go straight through them.
    ASSERT_NE(rSeams.hArtChannelArt, nullptr);
    ASSERT_NE(rSeams.hArtCategoryArt, nullptr);
    ASSERT_NE(rSeams.vArtDecoderEvent, nullptr);
    uint32_t un32Count = 0;
    KRA_OBJECT hArt = rSeams.hArtChannelArt(m_hService, 1, &un32Count);
    uint32_t un32Direct = 0;
    ASSERT_NE(hArt, nullptr);
    EXPECT_EQ(hArt, ART_SERVICE_hGetChannelArt(m_hService, 1, &un32Direct));
    EXPECT_EQ(un32Count, un32Direct);
    EXPECT_NE(un32Count, 0u) << "stored art was set, which counts";
    EXPECT_EQ(rSeams.hArtCategoryArt(m_hService, 5), ART_SERVICE_hGetCategoryArt(m_hService, 5));
    EXPECT_EQ(rSeams.hArtChannelArt(nullptr, 1, nullptr), nullptr);
    // Event 53 through the seam reaches the service's handling (the list is freed there).
    ART_SERVICE_DECODER_EVENT_STRUCT sEvent{ART_SERVICE_EVENT_CHANNEL_READY, m_hService, 0, 0, nullptr};
    rSeams.vArtDecoderEvent(m_hDecoder, &sEvent);
    // The direct call runs on this thread, so the log can be read without dispatching the handler.
    EXPECT_EQ(m_sDecoders.log().count("vSetArtService"), 1u);

    // A channel keeps the art with its count, so a new image in the same art object still
    // reaches the channel's listeners once.
    CCACHE_OBJECT hCache = CCACHE_hCreate(nullptr, "CCACHE");
    ASSERT_NE(hCache, nullptr);
    ASSERT_EQ(KRAO_bLock(hCache, KRAO_LOCK_WAIT_FOREVER), TRUE);
    CHANNEL_OBJECT hChannel = CHANNEL_hCreate(hCache, 1, 10);
    ASSERT_NE(hChannel, nullptr);
    (void)CHANNEL_bSetArtAssociation(hChannel, m_hService);
    EXPECT_EQ(CHANNEL_hArt(hChannel), hArt);
    EXPECT_EQ(CHANNEL_un32ArtUpdateCount(hChannel), un32Count);
    uint32_t un32ArtHeard = 0;
    // Counts only callbacks that carry the art bit, so other channel events cannot disturb the
    // totals of 1 checked below.
    const KRAU_CALLBACK tnHeard = [](KRA_OBJECT, uint32_t un32Events, void* pvHeard)
    { *static_cast<uint32_t*>(pvHeard) += ((un32Events & CHANNEL_EVENT_ART) != 0) ? 1 : 0; };
    ASSERT_EQ(CHANNEL_bRegister(hChannel, CHANNEL_EVENT_ART, tnHeard, &un32ArtHeard), TRUE);
    ASSERT_EQ(ART_SERVICE_eBeginAssociationTable(m_hService, 0, 1, 0, 0), ART_TABLE_GO_ON);
    const ART_ASSOCIATION_STRUCT sNewImage = Association(1, 514, 1);
    uint8_t bContinue = 9;
    ASSERT_TRUE(ART_SERVICE_bUpdateAssociation(m_hService, &sNewImage, &bContinue));
    ASSERT_TRUE(ART_SERVICE_bEndAssociationTable(m_hService));
    uint32_t un32NewCount = 0;
    // The handle stays the same while the image changes from 513 to 514, so the update count is
    // the only sign of the change that a holder of the handle gets.
    ASSERT_EQ(ART_SERVICE_hGetChannelArt(m_hService, 1, &un32NewCount), hArt) << "changed in place";
    ASSERT_NE(un32NewCount, un32Count);
    CHANNEL_vUpdateArt(hChannel, TRUE);
    EXPECT_EQ(un32ArtHeard, 1u);
    EXPECT_EQ(CHANNEL_hArt(hChannel), hArt);
    EXPECT_EQ(CHANNEL_un32ArtUpdateCount(hChannel), un32NewCount);
    // The channel now stores the new count. The same update again finds no difference and does not
    // call the listener.
    CHANNEL_vUpdateArt(hChannel, TRUE);
    EXPECT_EQ(un32ArtHeard, 1u) << "nothing new";
    (void)CHANNEL_bUnregister(hChannel, tnHeard, &un32ArtHeard);
    CHANNEL_vDestroy(hChannel);
    KRAO_vUnlock(hCache);
    CCACHE_vDestroy(hCache);
}

TEST_F(ArtRunningTest, WithoutAFilePathTheDataDirectoryHoldsTheArt)
{
    // With no path flag the service looks in "channelart" under the library's data path, so the
    // fixture has to be built there before the start. No album reference is put there, and only
    // the channel product is enabled.
    const std::string sData = std::string(KRA_pacDataPath()) + "/channelart";
    std::filesystem::create_directories(sData);
    ASSERT_TRUE(ds_kit::BuildFixture("channelart", sData + "/channelart.db"));
    m_hService = ART_SERVICE_hStart("srh:", 0x7, vApplication, nullptr, 0x7, 0, nullptr, nullptr);
    ASSERT_NE(m_hService, nullptr);
    ASSERT_TRUE(bReady(false, true));
    EXPECT_EQ(FileOf(ART_SERVICE_hGetChannelArt(m_hService, 1, nullptr), ARTIMG_TYPE_PRIMARY),
              sData + "/I00513T00.png");
    // Stopped here and not left to TearDown, because the directory is deleted next and the service
    // must be done with its database. The data path is shared by the suite, so leftovers would
    // reach other tests.
    vStop();
    std::filesystem::remove_all(sData);
}
