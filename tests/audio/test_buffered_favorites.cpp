// Buffered favourites on the decoder, module and radio doubles with a real line-up and the real
// configuration: starting and its refusals, the module's list following the category in both
// modes, the play point stored before its post, stopping, and the printout.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio_events.h"
#include "audio/buffered_favorites.h"
#include "audio/category.h"
#include "audio/fakes/fake_module.h"
#include "support/services_fixture.h"

namespace
{

using services_test::FIRST_SERVICE;
using services_test::Locked;
using services_test::n16Channel;

// Follows a change from the favourites category to the module: starting, enabling and stopping
// post operations to the decoder, aun32Run hands them to the event handler as the decoder's task
// would, and the radio double records the lists and play points that result. Category changes made
// while the decoder's lock is held skip the post and go out at once. The module double belongs to
// the fixture, but its handle is kept in the decoder, so vReadyModule has to be called again after
// every vRestart and before the next start.
class BufferedFavoritesTest : public services_test::ServicesTest
{
  protected:
    void SetUp() override
    {
        // The base has to run first, since it makes the decoder that receives the module handle.
        ServicesTest::SetUp();
        vReadyModule();
    }
    void vReadyModule()
    {
        // Starting needs the second flag and the capability bit; the refusal test takes them away
        // one at a time.
        m_oModule.vReady(TRUE, TRUE, MODULE_CAPABILITY_BUFFERED_FAVORITES);
        m_poDecoder->hModule = m_oModule.h();
    }
    // This runs for tests that never started the service or have already stopped it, so stopping
    // must accept both.
    void vReleaseServices() override { BUFFERED_FAVORITES_eStop(hDecoder()); }

    // Runs the decoder's event 44 as its task does; the operations seen, in order.
    std::vector<uint32_t> aun32Run()
    {
        std::vector<uint32_t> aun32;
        // A timeout of 0 takes only what is queued already, so an empty result means that nothing
        // was posted.
        while (m_poDecoder->bPumpUntil(DECODER_EVENT_TYPE_FAVORITES, 0))
        {
            const auto& sEvent = m_poDecoder->asEvents.back();
            // The first word of the payload holds the operation, which is noted before the handler
            // acts on it.
            aun32.push_back(static_cast<uint32_t>(sEvent.sPayload<DECODER_FAVORITES_PAYLOAD>().atWords[0]));
            // The lock is taken anew for each event and is free again before the next pump.
            Locked oLock(hDecoder());
            BUFFERED_FAVORITES_vEventHandler(hDecoder(), m_poDecoder->hBufferedFavorites, sEvent.aun8.data());
        }
        return aun32;
    }
    // The category is looked up by id on each call, because a stop removes it and a restart builds
    // a new cache.
    CATEGORY_OBJECT hCategory() const
    {
        return CCACHE_hCategory(hCache(), BUFFERED_FAVORITES_n16CategoryId(hDecoder()));
    }
    void vAppend(int16_t n16Offset)
    {
        // Holding the lock makes this count as a change on the decoder's task, so the list is sent
        // inside the call. Without it the change would only be posted.
        Locked oLock(hDecoder());
        ASSERT_EQ(CATEGORY_eAppend(hCategory(), hService(static_cast<int16_t>(FIRST_SERVICE + n16Offset))),
                  KRA_RETURN_CODE_SUCCESS);
    }
    std::vector<std::vector<int16_t>> aan16Lists() const
    {
        std::vector<std::vector<int16_t>> aan16;
        for (const auto& s : m_oRadio.asLists)
        {
            // The radio double records the lists of blends in the same vector, so they are
            // filtered out by kind.
            if (s.un32Kind == audio_fakes::RadioDouble::RADIO_LIST_BUFFERED_FAVORITES)
            {
                aan16.push_back(s.an16Ids);
            }
        }
        return aan16;
    }
    // Fills the decoder's queue, so that the next post fails; the events are dispatched later.
    void vFillQueue()
    {
        for (;;)
        {
            // Running out of events is the way to a full queue: the loop posts until no further
            // event can be allocated.
            KRAE_EVENT_STRUCT* psEvent = DECODER_hAllocateEvent(hDecoder(), 0x7777, 0, nullptr);
            if (psEvent == nullptr)
            {
                return;
            }
            ASSERT_EQ(KRAE_bPostEvent(psEvent), TRUE);
        }
    }
    std::string sPrint(uint32_t un32Detail)
    {
        const std::string sPath = m_oDir.sFile("print.txt");
        OSAL_FILE_OBJECT hFile = OSAL_hFopen(sPath.c_str(), "w");
        EXPECT_NE(hFile, nullptr);
        // The function returns the text, so the printed count goes to a member for the caller to
        // compare with the text's length.
        m_n32Printed = BUFFERED_FAVORITES_n32Print(hDecoder(), hFile, un32Detail);
        (void)OSAL_iFclose(hFile);
        // The file is read after it has been closed, since buffered output might not be on disk
        // before that.
        const std::string s = cfg_test::sReadFile(sPath);
        (void)remove(sPath.c_str());
        return s;
    }

    audio_fakes::ModuleDouble m_oModule;
    int32_t m_n32Printed = 0;
};

TEST_F(BufferedFavoritesTest, StartIsRefusedWithoutTheFeatureTwiceOrForAForeignHandle)
{
    // The address of a plain integer serves as a handle that is no decoder. It must be recognised
    // and refused just as null is.
    int iForeign = 0;
    EXPECT_EQ(BUFFERED_FAVORITES_eStart(&iForeign, 0), KRA_RETURN_CODE_INVALID_OBJECT);
    EXPECT_EQ(BUFFERED_FAVORITES_eStart(nullptr, 0), KRA_RETURN_CODE_INVALID_OBJECT);
    m_oModule.vReady(TRUE, TRUE, 0);
    EXPECT_EQ(BUFFERED_FAVORITES_eStart(hDecoder(), 0), KRA_RETURN_CODE_NOT_SUPPORTED);
    m_oModule.vReady(TRUE, FALSE, MODULE_CAPABILITY_BUFFERED_FAVORITES);
    EXPECT_EQ(BUFFERED_FAVORITES_eStart(hDecoder(), 0), KRA_RETURN_CODE_NOT_SUPPORTED);
    // The module is made ready again, so that the second start below is refused only because the
    // service already runs.
    vReadyModule();
    ASSERT_EQ(BUFFERED_FAVORITES_eStart(hDecoder(), BUFFERED_FAVORITES_MODE_VIRTUAL),
              KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(BUFFERED_FAVORITES_eStart(hDecoder(), BUFFERED_FAVORITES_MODE_VIRTUAL),
              KRA_RETURN_CODE_ALREADY_EXISTS);

    // The operations' answers with and without the object.
    EXPECT_EQ(BUFFERED_FAVORITES_eEnable(hDecoder(), 3), KRA_RETURN_CODE_INVALID_INPUT);
    // The start values differ from the expected ones, so the checks prove that both were written.
    BOOLEAN bEnabled = TRUE;
    uint8_t un8PlayPoint = 9;
    EXPECT_EQ(BUFFERED_FAVORITES_eEnabled(hDecoder(), nullptr, nullptr), KRA_RETURN_CODE_INVALID_INPUT);
    EXPECT_EQ(BUFFERED_FAVORITES_eEnabled(hDecoder(), &bEnabled, &un8PlayPoint), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(bEnabled, FALSE);
    EXPECT_EQ(un8PlayPoint, BUFFERED_FAVORITES_PLAY_START);
    EXPECT_EQ(BUFFERED_FAVORITES_bUsesPresetBand(hDecoder()), FALSE);
    // From here on the object is gone, and the operations have to say so instead of failing on it.
    BUFFERED_FAVORITES_eStop(hDecoder());
    EXPECT_EQ(BUFFERED_FAVORITES_eEnable(hDecoder(), 1), KRA_RETURN_CODE_NOT_INITIALIZED);
    EXPECT_EQ(BUFFERED_FAVORITES_eDisable(hDecoder()), KRA_RETURN_CODE_NOT_INITIALIZED);
    EXPECT_EQ(BUFFERED_FAVORITES_eEnabled(hDecoder(), &bEnabled, nullptr), KRA_RETURN_CODE_NOT_INITIALIZED);
    EXPECT_EQ(BUFFERED_FAVORITES_n16CategoryId(hDecoder()), AUDIO_ID_NONE);
    // Without the object the printout answers -1, not a length of 0.
    EXPECT_EQ(BUFFERED_FAVORITES_n32Print(hDecoder(), nullptr, 0), -1);
}

TEST_F(BufferedFavoritesTest, TheVirtualCategorysChannelsWithBothIdsGoToTheModule)
{
    ASSERT_EQ(BUFFERED_FAVORITES_eStart(hDecoder(), BUFFERED_FAVORITES_MODE_VIRTUAL),
              KRA_RETURN_CODE_SUCCESS);
    // In this mode the service owns its category, so the decoder is told that there is none to
    // mirror.
    EXPECT_EQ(m_poDecoder->an16Mirrors, std::vector<int16_t>{AUDIO_ID_NONE});
    // Start sends the (empty) category, which sends nothing, and switches off.
    EXPECT_EQ(aun32Run(), (std::vector<uint32_t>{BUFFERED_FAVORITES_OP_SEND, BUFFERED_FAVORITES_OP_DISABLE}));
    EXPECT_TRUE(aan16Lists().empty());
    // Switching off reaches the module as the play point "live".
    EXPECT_EQ(m_oRadio.aun8PlayPoints, std::vector<uint8_t>{BUFFERED_FAVORITES_PLAY_LIVE});

    // A change made on the decoder's task goes out at once, stored first.
    vAppend(2);
    // Two appends give two lists, each holding the whole category so far. The order is that of
    // appending, 12 before 10, not that of the line-up.
    vAppend(0);
    ASSERT_EQ(aan16Lists().size(), 2U);
    EXPECT_EQ(aan16Lists().back(), (std::vector<int16_t>{12, 10}));
    EXPECT_NE(hTagAt(hDecoderTag(), {BUFFERED_FAVORITES_TAG, "CATEGORY"}), nullptr);

    // A channel known only by its service id is left out.
    KRA_OBJECT hNoId = CCACHE_hGetChannel(hCache(), 77, AUDIO_ID_NONE, TRUE);
    ASSERT_NE(hNoId, nullptr);
    {
        Locked oLock(hDecoder());
        ASSERT_EQ(CATEGORY_eAppend(hCategory(), hNoId), KRA_RETURN_CODE_SUCCESS);
    }
    // The channel is in the category now, yet the module's last list must still hold just the two
    // services.
    EXPECT_EQ(aan16Lists().back(), (std::vector<int16_t>{12, 10}));

    // A change told on a task that does not hold the decoder's lock is posted, and sent by the
    // decoder's task.
    const size_t tLists = aan16Lists().size();
    // The new thread does not hold the decoder's lock. Joining it first makes sure that its post
    // is queued before the checks.
    std::thread oOther([this] { (void)CATEGORY_eAppend(hCategory(), hService(FIRST_SERVICE + 5)); });
    oOther.join();
    EXPECT_EQ(aan16Lists().size(), tLists);
    EXPECT_EQ(aun32Run(), std::vector<uint32_t>{BUFFERED_FAVORITES_OP_STORE});
    EXPECT_EQ(aan16Lists().back(), (std::vector<int16_t>{12, 10, 15}));

    // A channel that leaves the cache leaves the category.
    {
        Locked oLock(hDecoder());
        // The cache's removal notice is sent by hand for service 10, and the category must drop it
        // and send the shorter list.
        CHANNEL_vNotify(hService(FIRST_SERVICE), CCACHE_CHANNEL_REMOVED);
    }
    EXPECT_EQ(aan16Lists().back(), (std::vector<int16_t>{12, 15}));

    // The stored category comes back at the next start.
    vRestart();
    vReadyModule();
    ASSERT_EQ(BUFFERED_FAVORITES_eStart(hDecoder(), BUFFERED_FAVORITES_MODE_VIRTUAL),
              KRA_RETURN_CODE_SUCCESS);
    // The start has only posted its operations, so clearing the record here leaves just the lists
    // sent by the run below.
    m_oRadio.asLists.clear();
    EXPECT_EQ(aun32Run(), (std::vector<uint32_t>{BUFFERED_FAVORITES_OP_SEND, BUFFERED_FAVORITES_OP_DISABLE}));
    ASSERT_EQ(aan16Lists().size(), 1U);
    // Both members and their order come from the saved configuration: 12 was appended before 15.
    EXPECT_EQ(aan16Lists()[0], (std::vector<int16_t>{12, 15}));
}

TEST_F(BufferedFavoritesTest, InPresetBandModeTheMirroredCategoryIsSentOnEveryChange)
{
    ASSERT_EQ(BUFFERED_FAVORITES_eStart(hDecoder(), BUFFERED_FAVORITES_MODE_PRESET_BAND),
              KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(BUFFERED_FAVORITES_bUsesPresetBand(hDecoder()), TRUE);
    ASSERT_EQ(m_poDecoder->an16Mirrors.size(), 1U);
    // Here the decoder is given the service's own category id, so the presets know which category
    // to fill.
    EXPECT_EQ(m_poDecoder->an16Mirrors[0], BUFFERED_FAVORITES_n16CategoryId(hDecoder()));
    (void)aun32Run();
    // The presets fill the mirror with a band's channels, then with another band's.
    const KRA_OBJECT ahFirst[] = {hService(FIRST_SERVICE + 1), hService(FIRST_SERVICE + 3)};
    const KRA_OBJECT ahSecond[] = {hService(FIRST_SERVICE + 4)};
    {
        Locked oLock(hDecoder());
        ASSERT_EQ(CATEGORY_eSetChannels(hCategory(), ahFirst, 2), KRA_RETURN_CODE_SUCCESS);
        ASSERT_EQ(CATEGORY_eSetChannels(hCategory(), ahSecond, 1), KRA_RETURN_CODE_SUCCESS);
    }
    // Only a lower bound is checked, since replacing a band may send lists in between. What counts
    // is that the last one holds service 14 alone, with nothing left of 11 and 13.
    ASSERT_GE(aan16Lists().size(), 2U);
    EXPECT_EQ(aan16Lists().back(), (std::vector<int16_t>{14}));
    // Nothing of a mirror is stored.
    EXPECT_EQ(hTagAt(hDecoderTag(), {BUFFERED_FAVORITES_TAG, "CATEGORY"}), nullptr);

    // Stopping a category with channels empties the module's list through the decoder's task.
    m_oRadio.asLists.clear();
    // The service is gone after this call, but the emptying of the module's list is still queued
    // and must work when its event runs.
    BUFFERED_FAVORITES_eStop(hDecoder());
    EXPECT_EQ(m_poDecoder->an16Mirrors.back(), AUDIO_ID_NONE);
    EXPECT_EQ(aun32Run(), std::vector<uint32_t>{BUFFERED_FAVORITES_OP_EMPTY});
    ASSERT_EQ(aan16Lists().size(), 1U);
    EXPECT_TRUE(aan16Lists()[0].empty());
}

TEST_F(BufferedFavoritesTest, StoppingAnEmptyCategorySendsNothing)
{
    ASSERT_EQ(BUFFERED_FAVORITES_eStart(hDecoder(), BUFFERED_FAVORITES_MODE_VIRTUAL),
              KRA_RETURN_CODE_SUCCESS);
    (void)aun32Run();
    // The id is read before the stop, because afterwards the service has none to give.
    const int16_t n16Id = BUFFERED_FAVORITES_n16CategoryId(hDecoder());
    BUFFERED_FAVORITES_eStop(hDecoder());
    EXPECT_TRUE(aun32Run().empty());
    EXPECT_TRUE(aan16Lists().empty());
    EXPECT_EQ(CCACHE_hCategory(hCache(), n16Id), nullptr);
    // A second stop must do no harm.
    BUFFERED_FAVORITES_eStop(hDecoder());
}

TEST_F(BufferedFavoritesTest, ThePlayPointIsStoredBeforeItsPostAndComesBackAtTheNextStart)
{
    ASSERT_EQ(BUFFERED_FAVORITES_eStart(hDecoder(), BUFFERED_FAVORITES_MODE_VIRTUAL),
              KRA_RETURN_CODE_SUCCESS);
    (void)aun32Run();
    // With the queue full the post inside the enable must fail, which separates storing from
    // sending.
    vFillQueue();
    // The call reports an error, yet the setting has to be in the file. A failed post may cost the
    // module the change now, but not the next start.
    EXPECT_EQ(BUFFERED_FAVORITES_eEnable(hDecoder(), BUFFERED_FAVORITES_PLAY_AUTO), KRA_RETURN_CODE_ERROR);
    // The file is polled because the save need not be finished when the call returns. The text on
    // disk is read, not the tags, and the automatic play point appears there as 2.
    EXPECT_TRUE(kernel_test::bWaitFor(
        [this]
        {
            const std::string s = cfg_test::sReadFile(m_oDir.sFile(CM_FILE_NAME));
            return s.find("<Enabled> 1 </Enabled>") != std::string::npos &&
                   s.find("<PlayPoint> 2 </PlayPoint>") != std::string::npos;
        }));
    EXPECT_EQ(BUFFERED_FAVORITES_eDisable(hDecoder()), KRA_RETURN_CODE_ERROR);
    EXPECT_TRUE(kernel_test::bWaitFor(
        [this]
        {
            return cfg_test::sReadFile(m_oDir.sFile(CM_FILE_NAME)).find("<Enabled> 0 </Enabled>") !=
                   std::string::npos;
        }));
    // Nothing reached the module: only the start's switch-off.
    (void)aun32Run();
    EXPECT_EQ(m_oRadio.aun8PlayPoints, std::vector<uint8_t>{BUFFERED_FAVORITES_PLAY_LIVE});
    // The run above has emptied the queue, so the same call now gets its post through.
    ASSERT_EQ(BUFFERED_FAVORITES_eEnable(hDecoder(), BUFFERED_FAVORITES_PLAY_AUTO), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(aun32Run(), std::vector<uint32_t>{BUFFERED_FAVORITES_OP_ENABLE});
    EXPECT_EQ(m_oRadio.aun8PlayPoints.back(), BUFFERED_FAVORITES_PLAY_AUTO);

    vRestart();
    vReadyModule();
    m_oRadio.aun8PlayPoints.clear();
    ASSERT_EQ(BUFFERED_FAVORITES_eStart(hDecoder(), BUFFERED_FAVORITES_MODE_VIRTUAL),
              KRA_RETURN_CODE_SUCCESS);
    // The stored setting decides the second operation of a start: "enable" here, where a start
    // without one ends with "disable".
    EXPECT_EQ(aun32Run(), (std::vector<uint32_t>{BUFFERED_FAVORITES_OP_SEND, BUFFERED_FAVORITES_OP_ENABLE}));
    EXPECT_EQ(m_oRadio.aun8PlayPoints, std::vector<uint8_t>{BUFFERED_FAVORITES_PLAY_AUTO});
    BOOLEAN bEnabled = FALSE;
    uint8_t un8PlayPoint = 0;
    ASSERT_EQ(BUFFERED_FAVORITES_eEnabled(hDecoder(), &bEnabled, &un8PlayPoint), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(bEnabled, TRUE);
    EXPECT_EQ(un8PlayPoint, BUFFERED_FAVORITES_PLAY_AUTO);
}

TEST_F(BufferedFavoritesTest, ThePrintoutListsTheChannelsAtEachDetail)
{
    ASSERT_EQ(BUFFERED_FAVORITES_eStart(hDecoder(), BUFFERED_FAVORITES_MODE_VIRTUAL),
              KRA_RETURN_CODE_SUCCESS);
    (void)aun32Run();
    {
        Locked oLock(hDecoder());
        // The second name is longer than the column; the table below cuts it to its first 20
        // characters, "A very long channel ".
        ASSERT_EQ(CHANNEL_bSetLongName(hService(FIRST_SERVICE), "Alpha"), TRUE);
        ASSERT_EQ(CHANNEL_bSetLongName(hService(FIRST_SERVICE + 1), "A very long channel name"), TRUE);
    }
    vAppend(0);
    vAppend(1);
    // The lines are shared by the first two detail levels, with the defaults of a fresh start: off
    // and play point "start".
    const std::string sHead = "Buffered Favorites Service\n"
                              " Using Virtual Category\n"
                              " Enabled: No\n"
                              " Play Point: Start\n"
                              " Category Id: 256\n"
                              " Channels total: 2\n";
    std::string s = sPrint(0);
    EXPECT_EQ(s, sHead + " Channel IDs: 100 101\n");
    // The return value must equal the number of characters written, which is checked at each
    // detail.
    EXPECT_EQ(m_n32Printed, static_cast<int32_t>(s.size()));

    const std::string sStars(37, '*');
    s = sPrint(1);
    EXPECT_EQ(s, sHead + sStars + "\n" + "  #    ID  SID  Channel Name        \n" + sStars + "\n" +
                     "   1  100   10  Alpha               \n"
                     "   2  101   11  A very long channel \n" +
                     sStars + "\n");
    EXPECT_EQ(m_n32Printed, static_cast<int32_t>(s.size()));

    s = sPrint(2);
    // Searching backwards from position 0 is a test for a prefix. The object's value after it
    // differs between runs, so only the fixed parts of this printout are compared.
    EXPECT_EQ(s.rfind("Buffered Favorites Service (object: ", 0), 0U);
    EXPECT_NE(s.find(std::string(70, '*') +
                     "\n  #    ID  SID  Channel Name          Play on Select    Content Type \n"),
              std::string::npos);
    EXPECT_EQ(m_n32Printed, static_cast<int32_t>(s.size()));
}

} // namespace
