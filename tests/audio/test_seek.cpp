// Seek services after library start, on the decoder double: its real channel cache with music,
// report and sports channels, the decoder's content monitor, and below each service the real
// content alert list, event list and user category. Markets come from the market list, leagues
// and teams from the league service; a channel's content changes as the decoder applies module
// records, and the configuration is the library's own tag tree and "kra.cfg".
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "audio/audio_events.h"
#include "audio/ccache.h"
#include "audio/channel.h"
#include "audio/fakes/fake_decoder.h"
#include "audio/monitor/cal.h"
#include "audio/monitor/cme.h"
#include "audio/report/report.h"
#include "audio/seek/seek.h"
#include "audio/sports/league.h"
#include "audio/sports/league_team_id.h"
#include "audio/sports/sports.h"
#include "core/kra.h"
#include "core/kra_cdo.h"
#include "core/kra_cid.h"
#include "core/kra_cm.h"
#include "core/kra_object.h"
#include "core/kra_string.h"
#include "core/kra_tag.h"
#include "link/gmd.h"
#include "link/module_cid.h"
#include "osal/os/posix/port/os_syscalls.h"
#include "osal/temp_dir_test.h"
#include "osal/test_task_support.h"

namespace
{

// The line-up: channel i has service id 10 + i and channel id 100 + i.
constexpr size_t kMusicA = 0;
constexpr size_t kMusicB = 1;
// The only channel of type CDO_REPORT, used by vReportOn.
constexpr size_t kReport = 2;
constexpr size_t kSportsA = 3;
constexpr size_t kSportsB = 4;
// Besides sizing the arrays, this value serves as "no channel" in an ALERT, being one past the
// last index.
constexpr size_t kChannels = 5;
// Turns an index into the channel id the seek calls expect: kReport is 2, so its id is 102, while
// its service id is 12.
constexpr int16_t n16Id(size_t i)
{
    return static_cast<int16_t>(100 + i);
}
constexpr uint32_t kFootball = 0x1000000;
// The league numbers also index m_ahLeague, which has two places, so they have to stay 0 and 1.
constexpr uint8_t kNfl = 0;
constexpr uint8_t kCfl = 1;
// The Lions are created as a team in vUp. The Bears appear only as a number in game records and
// are not made known to the league service.
constexpr uint16_t kLions = 30;
constexpr uint16_t kBears = 31;
constexpr uint32_t kNewYork = 29;
constexpr uint32_t kAlbany = 60;
// Not added to the market list by vUp, so registering it has to fail.
constexpr uint32_t kUnlisted = 77;

// Everything runs on the test's own task, which holds the decoder's lock as its task would. A test
// starts the services, changes a channel with vMusic, vReportOn or vGame, and these run the
// monitor so that matching items raise alerts; asAlerts then collects them. Stored configuration
// is read and written through hServiceTag, ahItemTags, sKey and vStoreItem. vUp and vDown are kept
// apart from SetUp and TearDown so that vRestart can take the library down and up within one test.
class SeekTest : public osal_test::TempDirTest
{
  protected:
    SeekTest() : TempDirTest("seek") {}

    void SetUp() override
    {
        ASSERT_TRUE(kernel_test::bOsalStart());
        ASSERT_NO_FATAL_FAILURE(TempDirTest::SetUp());
        ASSERT_NO_FATAL_FAILURE(vUp());
    }
    void TearDown() override
    {
        // The library stops while its data directory still exists, because "kra.cfg" lies in it;
        // the base class removes nothing before that.
        vDown();
        TempDirTest::TearDown();
    }

    // Library start and the decoder as its start leaves it (its services not yet started).
    void vUp()
    {
        // The same directory is used at each start within a test, which is how a restart finds the
        // "kra.cfg" of the run before.
        ASSERT_EQ(KRA_eInitialize(sPath("data").c_str(), nullptr, nullptr, nullptr), KRA_RETURN_CODE_SUCCESS);
        // Without the artist and song identifier types no artist or title could be registered.
        ASSERT_EQ(CID_bTypeRegistered(CID_VQR_ARTIST_ID), TRUE);
        ASSERT_EQ(CID_bTypeRegistered(CID_VQR_SONG_ID), TRUE);
        m_poDecoder = new audio_fakes::DecoderDouble("Audio");
        ASSERT_TRUE(m_poDecoder->bReady());
        // Finds the decoder's tag or, in a fresh directory, creates it. The tags of the seek
        // services hang below it, so it has to be set before a service starts.
        ASSERT_EQ(TAG_eGet("DECODER", CM_hRootTag(), &m_poDecoder->hConfigTag, "Audio", TRUE),
                  KRA_RETURN_CODE_SUCCESS);
        // Held as the decoder task holds it while it runs its events.
        ASSERT_EQ(KRAO_bLock(hDecoder(), KRAO_LOCK_WAIT_FOREVER), TRUE);
        // Remembers that the lock is held, so that vDown does not unlock a decoder that a failed
        // vUp left unlocked.
        m_bLocked = true;
        // One type per channel, in the order of the index constants; the helpers rely on it, as
        // vMusic treats its channel's data as music.
        const uint32_t aeTypes[kChannels] = {CDO_MUSIC, CDO_MUSIC, CDO_REPORT, CDO_SPORTS, CDO_SPORTS};
        for (size_t i = 0; i < kChannels; ++i)
        {
            m_ahChannel[i] =
                CCACHE_hAddChannel(m_poDecoder->hCache(), static_cast<int16_t>(10 + i), n16Id(i));
            ASSERT_NE(m_ahChannel[i], nullptr);
            (void)CHANNEL_un8SetAttributes(m_ahChannel[i], CHANNEL_ATTRIBUTE_SUBSCRIBED);
            // The content object is looked up once and kept, so the helpers can change a channel's
            // content without asking the channel again.
            m_ahCdo[i] = CHANNEL_hOwnCDO(m_ahChannel[i]);
            // The type changes in place: the call has to return the same object, otherwise the
            // handle kept in m_ahCdo would no longer be the channel's.
            ASSERT_EQ(CDO_hChangeType(m_ahCdo[i], aeTypes[i]), m_ahCdo[i]);
        }
        m_hMonitor = CME_hCreate(hDecoder());
        ASSERT_NE(m_hMonitor, nullptr);
        // The decoder gets the monitor before any service is started, as the services register
        // their contents with it.
        m_poDecoder->hContentMonitor = m_hMonitor;
        for (uint8_t un8League : {kNfl, kCfl})
        {
            // The sports identifier comes from hSportsId and is therefore released by vDown, not
            // here. The league's number is also its place in the array.
            m_ahLeague[un8League] =
                LEAGUE_hCreate(kFootball, LEAGUE_cLetterOfId(un8League), hSportsId(un8League), 1,
                               un8League == kNfl ? "National League" : "Canadian League",
                               un8League == kNfl ? "NFL" : "CFL", FALSE, 0);
            ASSERT_NE(m_ahLeague[un8League], nullptr);
        }
        const uint8_t aun8Leagues[] = {kNfl, kCfl};
        // The Lions belong to both leagues; the 2 is the number of entries in aun8Leagues. This
        // lets a test register one team under two leagues and expect two items.
        m_hLions = TEAM_hCreate(hSportsId(kLions), 1, "Lions", "Big Cats", "LIO", 2, aun8Leagues, 0, nullptr);
        ASSERT_NE(m_hLions, nullptr);
        GMD_SERVICES_STRUCT sGmd = {};
        // The markets are added through the table of functions that REPORT_vFillGmdServices fills,
        // not by a direct call.
        REPORT_vFillGmdServices(&sGmd);
        ASSERT_EQ(sGmd.bAddMarket(hMarket(kNewYork), "NYC", "New York", TRUE), TRUE);
        ASSERT_EQ(sGmd.bAddMarket(hMarket(kAlbany), "ALB", "Albany", TRUE), TRUE);
    }
    // The decoder's teardown order: services, monitor, the decoder; then the library stops.
    void vDown()
    {
        // The decoder is null when vUp failed before creating it, and the rest of the teardown
        // must still run then.
        if (m_poDecoder != nullptr)
        {
            // All service numbers are stopped, whether running or not; stopping one that does not
            // run does nothing. It happens while the lock is still held.
            for (uint32_t e = 0; e < SEEK_SERVICES; ++e)
            {
                SEEK_vStop(hDecoder(), e);
            }
            if (m_bLocked)
            {
                KRAO_vUnlock(hDecoder());
                m_bLocked = false;
            }
            // The monitor goes after the services, whose registrations it holds, and before the
            // decoder it was created for.
            if (m_hMonitor != nullptr)
            {
                CME_vDestroy(m_hMonitor);
                m_hMonitor = nullptr;
            }
            delete m_poDecoder;
            m_poDecoder = nullptr;
        }
        for (CID_OBJECT hCid : m_ahCids)
        {
            CID_vRelease(hCid);
        }
        // Emptied so that the vDown after a restart does not release the same identifiers a second
        // time.
        m_ahCids.clear();
        KRA_eUninitialize();
    }
    // Afterwards the decoder, channels, content objects, leagues and the Lions are new, and no
    // service runs. Handles of items, tags or identifiers that a test took earlier must not be
    // used any more; texts copied into strings can be.
    void vRestart()
    {
        vDown();
        vUp();
    }

    // Reads the current decoder with each call, so it follows a restart; it must not be used
    // between vDown and vUp.
    KRA_OBJECT hDecoder() const { return m_poDecoder->h(); }
    TAG_OBJECT hDecoderTag() const { return m_poDecoder->hConfigTag; }
    // Passes the handle through and notes it for release in vDown, so that an identifier can be
    // created inside an argument list.
    CID_OBJECT hKeep(CID_OBJECT hCid)
    {
        m_ahCids.push_back(hCid);
        return hCid;
    }
    // Leagues and teams share this identifier type; which of the two a number means depends on
    // where it is used.
    CID_OBJECT hSportsId(uint32_t un32Value) { return hKeep(CID_hCreate(CID_VQR_SPORTS_ID, &un32Value)); }
    // The caller has to release the result or hand it on; hMarketKept is the variant that leaves
    // the release to vDown.
    CID_OBJECT hMarket(uint32_t un32Value) { return CID_hCreate(CID_VQR_MARKET_ID, &un32Value); }
    CID_OBJECT hMarketKept(uint32_t un32Value) { return hKeep(hMarket(un32Value)); }

    // Starts a service; its mask change reaches the decoder's queue and is taken from it.
    KRA_RETURN_CODE_ENUM eStart(uint32_t eService)
    {
        // A failed start skips the check below, so no mask change is expected from it and the
        // helper does not wait for one.
        const KRA_RETURN_CODE_ENUM eResult = SEEK_eStart(hDecoder(), eService);
        if (eResult == KRA_RETURN_CODE_SUCCESS)
        {
            EXPECT_TRUE(m_poDecoder->bPumpUntil(DECODER_EVENT_TYPE_MODIFY_MASK));
            // The event just pumped is the last one recorded. Taking it out after each start keeps
            // the queue clear for the next.
            const auto sChange = m_poDecoder->asEvents.back().sPayload<DECODER_MODIFY_MASK_PAYLOAD>();
            EXPECT_EQ(sChange.un32Mask, SEEK_NOTIFY_BIT);
            EXPECT_EQ(sChange.un32Operation, DECODER_MASK_ADD);
        }
        return eResult;
    }
    void vStartAll()
    {
        // The service numbers run from 0 to SEEK_SERVICES - 1, and a failure names the number at
        // fault.
        for (uint32_t e = 0; e < SEEK_SERVICES; ++e)
        {
            ASSERT_EQ(eStart(e), KRA_RETURN_CODE_SUCCESS) << e;
        }
    }

    // Channel i plays the artist and song (0: none) with the texts; the monitor delivers.
    void vMusic(size_t i, uint32_t un32Artist, uint32_t un32Song, const char* pacArtist = "Artist",
                const char* pacTitle = "Title")
    {
        // The cast holds only for a channel of type CDO_MUSIC, that is kMusicA and kMusicB.
        auto* psArea = static_cast<MUSIC_CONTENT_STRUCT*>(CDO_pvTypeData(m_ahCdo[i]));
        (void)CME_bUpdateCID(m_ahCdo[i], CID_VQR_ARTIST_ID, un32Artist != 0 ? &un32Artist : nullptr,
                             &psArea->hArtistId);
        (void)CME_bUpdateCID(m_ahCdo[i], CID_VQR_SONG_ID, un32Song != 0 ? &un32Song : nullptr,
                             &psArea->hSongId);
        // The two null texts are not applied, because the field mask in the update names just
        // artist and title.
        const CDO_TEXT_DATA_STRUCT sTexts = {pacArtist, pacTitle, nullptr, nullptr};
        ASSERT_EQ(CDO_eUpdateText(m_ahChannel[i], &sTexts, CDO_FIELD_ARTIST | CDO_FIELD_TITLE),
                  KRA_RETURN_CODE_SUCCESS);
        // Changes to the content are collected until the monitor processes them; without this call
        // no service would see the new artist or song.
        CME_vProcess(m_hMonitor, TRUE);
    }
    // The report channel covers the market (0: none).
    void vReportOn(uint32_t un32Market)
    {
        // For 0 a null identifier is set, which means the channel covers no market.
        CID_OBJECT hCid = un32Market != 0 ? hMarket(un32Market) : nullptr;
        BOOLEAN bFound = FALSE;
        (void)REPORT_bSetMarket(m_ahCdo[kReport], hCid, &bFound);
        // The local reference is given up after the content was set; for market 0 there is none to
        // release.
        if (hCid != nullptr)
        {
            CID_vRelease(hCid);
        }
        CME_vProcess(m_hMonitor, TRUE);
    }
    // Sports channel i airs a game of the league between the teams (0: none).
    void vGame(size_t i, uint8_t un8League, uint16_t un16First, uint16_t un16Second)
    {
        // The teams are given by number, so a game may name teams that the league service has no
        // entry for, such as 40 and 41.
        VQR_SPORTS_CONTENT_STRUCT sRecord = {un8League, un16First, un16Second, SPORTS_EVENT_STATE_DEFAULT,
                                             0,         0};
        (void)CID_VQR_SPORTS_ID_bCdoUpdate(m_ahCdo[i], &sRecord);
        CME_vProcess(m_hMonitor, TRUE);
    }
    void vOff(size_t i)
    {
        // Switching the type to unknown and back drops the content but leaves the channel with its
        // old type. The next vGame or vReportOn then counts as new content, even with the same
        // values.
        const uint32_t eType = CDO_eType(m_ahCdo[i]);
        ASSERT_EQ(CDO_hChangeType(m_ahCdo[i], CDO_UNKNOWN), m_ahCdo[i]);
        ASSERT_EQ(CDO_hChangeType(m_ahCdo[i], eType), m_ahCdo[i]);
        CME_vProcess(m_hMonitor, TRUE);
    }

    // Every pending alert, as (channel index, item).
    struct ALERT
    {
        size_t tChannel;            // index of the alert's channel (kChannels: none)
        SEEK_REG_ITEM_OBJECT hItem; // its item
        // Lets whole lists of alerts be compared at once, so a wrong channel, item, order or count
        // fails the same check.
        bool operator==(const ALERT&) const = default;
    };
    std::vector<ALERT> asAlerts()
    {
        std::vector<ALERT> as;
        // SEEK_hNextAlert takes the alert it returns off the pending ones, which is what ends this
        // loop. A test therefore sees in each call only the alerts raised since the call before.
        for (CAL_ALERT_OBJECT h = SEEK_hNextAlert(hDecoder()); h != nullptr; h = SEEK_hNextAlert(hDecoder()))
        {
            size_t i = 0;
            // Stops at the channel's index; an alert whose channel is not in the line-up ends at
            // kChannels, which no expectation contains.
            while (i < kChannels && m_ahChannel[i] != CAL_ALERT_hChannel(h))
            {
                ++i;
            }
            as.push_back({i, CAL_ALERT_hContent(h)});
        }
        return as;
    }

    // The service's tag and its "RegisteredContent" children.
    TAG_OBJECT hServiceTag(uint32_t eService) const
    {
        // FALSE keeps the lookup from creating anything, so a service that has never stored
        // something yields null.
        TAG_OBJECT hTag = nullptr;
        (void)TAG_eGet(SEEK_TAG_SERVICE, hDecoderTag(), &hTag, SEEK_pacServiceName(eService), FALSE);
        return hTag;
    }
    std::vector<TAG_OBJECT> ahItemTags(uint32_t eService) const
    {
        std::vector<TAG_OBJECT> ah;
        TAG_OBJECT hChild = nullptr;
        // Visits the children in stored order, which the tests use to tell items apart by their
        // position.
        for ((void)TAG_eFirstChild(hServiceTag(eService), &hChild); hChild != nullptr;
             (void)TAG_eNextSibling(hChild, &hChild))
        {
            // The service's tag also has children of other names, such as its state, which are not
            // items.
            if (std::string(STRING_pacCStr(TAG_hName(hChild))) == SEEK_TAG_ITEM)
            {
                ah.push_back(hChild);
            }
        }
        return ah;
    }
    static std::string sKey(TAG_OBJECT hTag, const char* pacName)
    {
        TAG_OBJECT hKey = nullptr;
        STRING_OBJECT hText = nullptr;
        if (TAG_eGet(pacName, hTag, &hKey, nullptr, FALSE) != KRA_RETURN_CODE_SUCCESS || hKey == nullptr ||
            TAG_eGetTagValue(hKey, TAG_TYPE_STRING, &hText, nullptr) != KRA_RETURN_CODE_SUCCESS)
        {
            return "<none>";
        }
        // The text is copied before the string object is destroyed; the object handed out by the
        // tag belongs to this function.
        std::string s = STRING_pacCStr(hText);
        STRING_vDestroy(hText);
        return s;
    }
    static void vSetKey(TAG_OBJECT hTag, const char* pacName, const std::string& sValue)
    {
        TAG_OBJECT hKey = nullptr;
        // TRUE creates the key if the tag does not have it yet, so the same helper writes new keys
        // and changes old ones.
        ASSERT_EQ(TAG_eGet(pacName, hTag, &hKey, nullptr, TRUE), KRA_RETURN_CODE_SUCCESS);
        STRING_OBJECT hText = STRING_hCreate(sValue.c_str(), 0);
        ASSERT_EQ(TAG_eSetTagValue(hKey, TAG_TYPE_STRING, hText, 0, FALSE), KRA_RETURN_CODE_SUCCESS);
        STRING_vDestroy(hText);
    }
    // A "RegisteredContent" tag written before the service starts, key by key.
    void vStoreItem(uint32_t eService, const std::vector<std::pair<const char*, std::string>>& asKeys)
    {
        TAG_OBJECT hService = nullptr;
        // Creates the service's tag when the service has not run yet, which is the usual case: the
        // items have to be there before the start that reads them.
        ASSERT_EQ(TAG_eGet(SEEK_TAG_SERVICE, hDecoderTag(), &hService, SEEK_pacServiceName(eService), TRUE),
                  KRA_RETURN_CODE_SUCCESS);
        TAG_OBJECT hItem = nullptr;
        // Items share one tag name. TAG_eAdd makes another child with each call, where a lookup by
        // name would keep returning the first and mix the keys of several items.
        ASSERT_EQ(TAG_eAdd(SEEK_TAG_ITEM, hService, &hItem, nullptr), KRA_RETURN_CODE_SUCCESS);
        for (const auto& [pacName, sValue] : asKeys)
        {
            ASSERT_NO_FATAL_FAILURE(vSetKey(hItem, pacName, sValue));
        }
    }
    static std::string sCidText(CID_OBJECT hCid)
    {
        // One byte more than the reported size, as room for a terminator.
        std::string s(CID_tStringSize(hCid) + 1, '\0');
        char* pac = s.data();
        // The call moves pac forward to the end of the text. The distance from the start of the
        // buffer is the text's length, and the resize below cuts off the unused rest.
        EXPECT_GE(CID_n32ToString(hCid, &pac), 0);
        s.resize(static_cast<size_t>(pac - s.data()));
        return s;
    }
    static uint32_t un32Value(CID_OBJECT hCid)
    {
        // Stays as it is when the identifier has no number to give, so a missing value shows up as
        // UINT32_MAX and not as a plausible id.
        uint32_t un32 = UINT32_MAX;
        (void)CID_n32GetValue(hCid, &un32);
        return un32;
    }
    // The items of a service, in the list's order.
    std::vector<SEEK_REG_ITEM_OBJECT> ahItems(uint32_t eService)
    {
        // The service has to be running, otherwise the walk does not succeed and the expectation
        // here fails.
        std::vector<SEEK_REG_ITEM_OBJECT> ah;
        EXPECT_EQ(SEEK_eIterateItems(
                      hDecoder(), eService,
                      [](DECODER_OBJECT, uint32_t, SEEK_REG_ITEM_OBJECT hItem, void* pv) -> BOOLEAN
                      {
                          static_cast<std::vector<SEEK_REG_ITEM_OBJECT>*>(pv)->push_back(hItem);
                          // TRUE continues the walk, so the list receives the whole service.
                          return TRUE;
                      },
                      &ah),
                  KRA_RETURN_CODE_SUCCESS);
        return ah;
    }
    // The monitor's flags of the registration with the identifier (0: none).
    uint32_t un32MonitorFlags(CID_OBJECT hCid)
    {
        // The callback cannot capture, so what it looks for and what it finds travel together
        // through the user pointer.
        struct FIND
        {
            CID_OBJECT hCid;
            uint32_t un32Flags;
        } sFind = {hCid, 0};
        (void)CME_eIterate(
            hDecoder(), nullptr,
            [](KRA_OBJECT, const CME_ENTRY_DATA_STRUCT* psEntry, void* pv) -> uint8_t
            {
                auto* ps = static_cast<FIND*>(pv);
                // The comparison answers 0 for equal identifiers. An entry that differs returns 1,
                // which goes on to the next; the match stores its flags and returns 0, which ends
                // the walk.
                if (CID_n16Equal(psEntry->hCid, ps->hCid) != 0)
                {
                    return 1;
                }
                ps->un32Flags = psEntry->un32Flags;
                return 0;
            },
            &sFind);
        // Still 0 when no entry matched, which no registered item has.
        return sFind.un32Flags;
    }
    static std::string sText(STRING_OBJECT hText)
    {
        // Gives a missing text a visible form, because building a std::string from a null pointer
        // is undefined.
        return hText != nullptr ? STRING_pacCStr(hText) : "<null>";
    }
    std::string sPrinted(const std::function<int32_t(OSAL_FILE_OBJECT)>& fPrint, int32_t* pn32Count)
    {
        // One file is used for all prints of a test; opening it with "w" drops what an earlier
        // print left.
        const std::string sFile = sPath("print.txt");
        OSAL_FILE_OBJECT hFile = OSAL_hFopen(sFile.c_str(), "w");
        EXPECT_NE(hFile, nullptr);
        *pn32Count = fPrint(hFile);
        // Closed before reading, since buffered output might not have reached the file yet. The
        // count that the print returned goes back through pn32Count, so a test can compare it with
        // the text's length.
        OSAL_iFclose(hFile);
        return sRead(sFile);
    }

    // Owned by the fixture; null before vUp has created it and after vDown.
    audio_fakes::DecoderDouble* m_poDecoder = nullptr;
    bool m_bLocked = false;
    // Handles in the order of the index constants. They belong to the decoder's channel cache and
    // are renewed by vUp.
    CHANNEL_OBJECT m_ahChannel[kChannels] = {};
    CDO_OBJECT m_ahCdo[kChannels] = {};
    // Created in vUp and destroyed in vDown, while the decoder only gets a copy of the handle.
    KRA_OBJECT m_hMonitor = nullptr;
    LEAGUE_OBJECT m_ahLeague[2] = {};
    TEAM_OBJECT m_hLions = nullptr;
    // Identifiers that the tests created and still owe a release; vDown pays it before the library
    // stops.
    std::vector<CID_OBJECT> m_ahCids;
};

// A service starts once per number, takes its state from "State" and adds the alert bit; a
// stored state of another text fails the start and leaves nothing.
TEST_F(SeekTest, ServicesStartOnceWithTheirStoredState)
{
    // SEEK_SERVICES is one past the last service and so the smallest number that is no service.
    EXPECT_EQ(SEEK_eStart(hDecoder(), SEEK_SERVICES), KRA_RETURN_CODE_INVALID_INPUT);
    // A null decoder gets another code than a bad service number: ERROR, not INVALID_INPUT.
    EXPECT_EQ(SEEK_eStart(nullptr, SEEK_SERVICE_ARTIST_TITLE), KRA_RETURN_CODE_ERROR);
    ASSERT_EQ(eStart(SEEK_SERVICE_ARTIST_TITLE), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(SEEK_eStart(hDecoder(), SEEK_SERVICE_ARTIST_TITLE), KRA_RETURN_CODE_ALREADY_EXISTS);
    // "State" absent: written enabled.
    EXPECT_EQ(sKey(hServiceTag(SEEK_SERVICE_ARTIST_TITLE), SEEK_TAG_STATE), "SEEK_STATE_ENABLED");
    EXPECT_EQ(SEEK_eState(hDecoder(), SEEK_SERVICE_ARTIST_TITLE), SEEK_STATE_ENABLED);
    EXPECT_NE(SEEK_n16CategoryId(hDecoder(), SEEK_SERVICE_ARTIST_TITLE), AUDIO_ID_NONE);
    // Enabling and disabling write the state's text.
    EXPECT_EQ(SEEK_eDisable(hDecoder(), SEEK_SERVICE_ARTIST_TITLE), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(sKey(hServiceTag(SEEK_SERVICE_ARTIST_TITLE), SEEK_TAG_STATE), "SEEK_STATE_DISABLED");
    EXPECT_EQ(SEEK_eState(hDecoder(), SEEK_SERVICE_ARTIST_TITLE), SEEK_STATE_DISABLED);
    EXPECT_EQ(SEEK_eEnable(hDecoder(), SEEK_SERVICE_ARTIST_TITLE), KRA_RETURN_CODE_SUCCESS);
    // Enabling a service that is already enabled succeeds too and leaves the stored text as it
    // was.
    EXPECT_EQ(SEEK_eEnable(hDecoder(), SEEK_SERVICE_ARTIST_TITLE), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(sKey(hServiceTag(SEEK_SERVICE_ARTIST_TITLE), SEEK_TAG_STATE), "SEEK_STATE_ENABLED");
    SEEK_vStop(hDecoder(), SEEK_SERVICE_ARTIST_TITLE);

    // Calls on a service that is not running.
    EXPECT_EQ(SEEK_eEnable(hDecoder(), SEEK_SERVICE_SPORTS), KRA_RETURN_CODE_NOT_FOUND);
    // A valid number whose service does not run answers NOT_FOUND; the next call, with a number
    // that is no service, answers INVALID_INPUT.
    EXPECT_EQ(SEEK_eRemoveAll(hDecoder(), SEEK_SERVICE_SPORTS), KRA_RETURN_CODE_NOT_FOUND);
    EXPECT_EQ(SEEK_eDisable(hDecoder(), SEEK_SERVICES), KRA_RETURN_CODE_INVALID_INPUT);
    // The calls without a result code show the missing service through neutral values: an invalid
    // state, no items, no category and no alert.
    EXPECT_EQ(SEEK_eState(hDecoder(), SEEK_SERVICE_SPORTS), SEEK_STATE_INVALID);
    EXPECT_EQ(SEEK_un32Items(hDecoder(), SEEK_SERVICE_SPORTS), 0u);
    EXPECT_EQ(SEEK_n16CategoryId(hDecoder(), SEEK_SERVICE_SPORTS), AUDIO_ID_NONE);
    EXPECT_EQ(SEEK_hNextAlert(hDecoder()), nullptr);

    struct STATE_CASE
    {
        const char* pacStored;          // "State" before the start
        KRA_RETURN_CODE_ENUM eExpected; // the start's result
        uint32_t eState;                // the state afterwards
    };
    // Taken while no service runs. A failed start must bring both counts back to these values, as
    // must a stopped service.
    const uint32_t un32Children = KRAO_un32ChildCount(hDecoder());
    const uint32_t un32Categories = CCACHE_un32NumUserCategories(m_poDecoder->hCache());
    // The stored text has to match exactly: the lower-case spelling of a valid state already fails
    // the start. This is stricter than an absent "State", which the first start above replaced by
    // enabled.
    for (const STATE_CASE& sCase :
         {STATE_CASE{"SEEK_STATE_DISABLED", KRA_RETURN_CODE_SUCCESS, SEEK_STATE_DISABLED},
          STATE_CASE{"SEEK_STATE_ENABLED", KRA_RETURN_CODE_SUCCESS, SEEK_STATE_ENABLED},
          STATE_CASE{"seek_state_disabled", KRA_RETURN_CODE_ERROR, SEEK_STATE_INVALID},
          STATE_CASE{"", KRA_RETURN_CODE_ERROR, SEEK_STATE_INVALID}})
    {
        // Written before the start, which is when the service reads it.
        ASSERT_NO_FATAL_FAILURE(
            vSetKey(hServiceTag(SEEK_SERVICE_ARTIST_TITLE), SEEK_TAG_STATE, sCase.pacStored));
        EXPECT_EQ(eStart(SEEK_SERVICE_ARTIST_TITLE), sCase.eExpected) << sCase.pacStored;
        EXPECT_EQ(SEEK_eState(hDecoder(), SEEK_SERVICE_ARTIST_TITLE), sCase.eState) << sCase.pacStored;
        // Also called after a failed start, where there is nothing to stop.
        SEEK_vStop(hDecoder(), SEEK_SERVICE_ARTIST_TITLE);
        // A start that gives up halfway would show here as an object left under the decoder, and
        // in the next check as a category left in the channel cache.
        EXPECT_EQ(KRAO_un32ChildCount(hDecoder()), un32Children) << sCase.pacStored;
        EXPECT_EQ(CCACHE_un32NumUserCategories(m_poDecoder->hCache()), un32Categories) << sCase.pacStored;
    }
    // The markets service has no category of its own.
    ASSERT_EQ(eStart(SEEK_SERVICE_TRAFFIC_WEATHER), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(SEEK_n16CategoryId(hDecoder(), SEEK_SERVICE_TRAFFIC_WEATHER), AUDIO_ID_NONE);
}

// Registrations answer their codes, go to the alert list with flags 11 (and the list's 0x4), and
// the status calls tell registered, not registered and not available apart.
TEST_F(SeekTest, RegistrationsAnswerTheirCodesAndStatuses)
{
    // The services have to run first, as a registration belongs to one of them.
    ASSERT_NO_FATAL_FAILURE(vStartAll());
    // The cases below rest on this line-up: channel A has an artist and a song, channel B an
    // artist but no song identifier, the report channel covers New York, and the first sports
    // channel airs Lions against Bears. The second sports channel has no game.
    ASSERT_NO_FATAL_FAILURE(vMusic(kMusicA, 7, 70));
    ASSERT_NO_FATAL_FAILURE(vMusic(kMusicB, 8, 0));
    ASSERT_NO_FATAL_FAILURE(vReportOn(kNewYork));
    ASSERT_NO_FATAL_FAILURE(vGame(kSportsA, kNfl, kLions, kBears));

    SEEK_REG_ITEM_OBJECT hItem = nullptr;
    struct CODE_CASE
    {
        const char* pacName;
        // Each call writes to the same hItem through a reference, so the loop below can check the
        // handle without knowing which function was called.
        std::function<KRA_RETURN_CODE_ENUM()> fCall;
        KRA_RETURN_CODE_ENUM eExpected;
    };
    // The order matters. The cases marked "again" expect ALREADY_PRESENT only because an earlier
    // case registered the same identifier, partly by another way: the market comes first from the
    // channel and then by its number.
    const std::vector<CODE_CASE> asCases = {
        {"artist",
         [&] { return AT_SEEK_eRegisterChannelContent(hDecoder(), AT_SEEK_ARTIST, n16Id(kMusicA), &hItem); },
         KRA_RETURN_CODE_SUCCESS},
        {"artist again",
         [&] { return AT_SEEK_eRegisterChannelContent(hDecoder(), AT_SEEK_ARTIST, n16Id(kMusicA), &hItem); },
         KRA_RETURN_CODE_ALREADY_PRESENT},
        {"bad kind",
         [&] { return AT_SEEK_eRegisterChannelContent(hDecoder(), AT_SEEK_UNKNOWN, n16Id(kMusicA), &hItem); },
         KRA_RETURN_CODE_INVALID_INPUT},
        {"no song",
         [&] { return AT_SEEK_eRegisterChannelContent(hDecoder(), AT_SEEK_TITLE, n16Id(kMusicB), &hItem); },
         SEEK_RESULT_NO_CONTENT},
        {"not music",
         [&] { return AT_SEEK_eRegisterChannelContent(hDecoder(), AT_SEEK_ARTIST, n16Id(kReport), &hItem); },
         SEEK_RESULT_NO_CONTENT},
        {"no channel",
         [&] { return AT_SEEK_eRegisterChannelContent(hDecoder(), AT_SEEK_ARTIST, 999, &hItem); },
         KRA_RETURN_CODE_INVALID_INPUT},
        {"tuned: none",
         [&] { return AT_SEEK_eRegisterChannelContent(hDecoder(), AT_SEEK_ARTIST, AUDIO_ID_NONE, &hItem); },
         KRA_RETURN_CODE_INVALID_INPUT},
        {"market", [&] { return TW_SEEK_eRegisterChannelContent(hDecoder(), n16Id(kReport), &hItem); },
         KRA_RETURN_CODE_SUCCESS},
        {"market again", [&] { return TW_SEEK_eRegisterMarket(hDecoder(), hMarketKept(kNewYork), &hItem); },
         KRA_RETURN_CODE_ALREADY_PRESENT},
        {"market not listed",
         [&] { return TW_SEEK_eRegisterMarket(hDecoder(), hMarketKept(kUnlisted), &hItem); },
         KRA_RETURN_CODE_ERROR},
        {"market of music",
         [&] { return TW_SEEK_eRegisterChannelContent(hDecoder(), n16Id(kMusicA), &hItem); },
         SEEK_RESULT_NO_CONTENT},
        {"team",
         [&]
         { return SP_SEEK_eRegisterChannelContent(hDecoder(), n16Id(kSportsA), SP_SEEK_TEAM, &hItem, 0); },
         KRA_RETURN_CODE_SUCCESS},
        {"team again",
         [&] { return SP_SEEK_eRegisterTeam(hDecoder(), LEAGUE_hCID(m_ahLeague[kNfl]), m_hLions, &hItem); },
         KRA_RETURN_CODE_ALREADY_PRESENT},
        {"same team, other league",
         [&] { return SP_SEEK_eRegisterTeam(hDecoder(), LEAGUE_hCID(m_ahLeague[kCfl]), m_hLions, &hItem); },
         KRA_RETURN_CODE_SUCCESS},
        {"no third team",
         [&]
         { return SP_SEEK_eRegisterChannelContent(hDecoder(), n16Id(kSportsA), SP_SEEK_TEAM, &hItem, 2); },
         SEEK_RESULT_NO_CONTENT},
        {"league",
         [&]
         { return SP_SEEK_eRegisterChannelContent(hDecoder(), n16Id(kSportsA), SP_SEEK_LEAGUE, &hItem, 0); },
         KRA_RETURN_CODE_SUCCESS},
        {"league again", [&] { return SP_SEEK_eRegisterLeague(hDecoder(), m_ahLeague[kNfl], &hItem); },
         KRA_RETURN_CODE_ALREADY_PRESENT},
        {"sports bad kind",
         [&]
         { return SP_SEEK_eRegisterChannelContent(hDecoder(), n16Id(kSportsA), SP_SEEK_UNKNOWN, &hItem, 0); },
         KRA_RETURN_CODE_INVALID_INPUT},
        {"sports of music",
         [&]
         { return SP_SEEK_eRegisterChannelContent(hDecoder(), n16Id(kMusicA), SP_SEEK_LEAGUE, &hItem, 0); },
         SEEK_RESULT_NO_CONTENT},
        {"no game yet",
         [&]
         { return SP_SEEK_eRegisterChannelContent(hDecoder(), n16Id(kSportsB), SP_SEEK_LEAGUE, &hItem, 0); },
         SEEK_RESULT_NO_CONTENT},
    };
    for (const CODE_CASE& sCase : asCases)
    {
        // Cleared so that a handle found after the call was set by this call.
        hItem = nullptr;
        EXPECT_EQ(sCase.fCall(), sCase.eExpected) << sCase.pacName;
        if (sCase.eExpected == KRA_RETURN_CODE_SUCCESS)
        {
            ASSERT_NE(hItem, nullptr) << sCase.pacName;
            // The item carries 11 itself. In the monitor the alert list has added its own bit 0x4,
            // which is not part of 11, so the registration there shows 11 + 4 = 15.
            EXPECT_EQ(CAL_CONTENT_un32Flags(hItem), SEEK_CONTENT_FLAGS) << sCase.pacName;
            EXPECT_EQ(un32MonitorFlags(CAL_CONTENT_hCID(hItem)), SEEK_CONTENT_FLAGS | CAL_CONTENT_ENDS)
                << sCase.pacName;
        }
    }
    EXPECT_EQ(SEEK_CONTENT_FLAGS, 11u);
    EXPECT_EQ(SEEK_un32Items(hDecoder(), SEEK_SERVICE_ARTIST_TITLE), 1u);
    EXPECT_EQ(SEEK_un32Items(hDecoder(), SEEK_SERVICE_TRAFFIC_WEATHER), 1u);
    // The team in the first league, the same team in the second, and the league: three identifiers
    // and so three items.
    EXPECT_EQ(SEEK_un32Items(hDecoder(), SEEK_SERVICE_SPORTS), 3u);

    // 9 is a marker that no expectation below uses, so an output the call left untouched fails its
    // check.
    uint32_t eTitle = 9;
    uint32_t eArtist = 9;
    // With both outputs null there is nothing to answer, and the call is refused. One of them may
    // be null, as the call for the report channel shows.
    EXPECT_EQ(AT_SEEK_eRegisteredStatus(hDecoder(), n16Id(kMusicA), nullptr, nullptr),
              KRA_RETURN_CODE_INVALID_INPUT);
    EXPECT_EQ(AT_SEEK_eRegisteredStatus(hDecoder(), n16Id(kMusicA), &eTitle, &eArtist),
              KRA_RETURN_CODE_SUCCESS);
    // Channel A's song was not registered, just its artist, so the two outputs differ for the same
    // channel.
    EXPECT_EQ(eTitle, SEEK_STATUS_NOT_REGISTERED);
    EXPECT_EQ(eArtist, SEEK_STATUS_REGISTERED);
    EXPECT_EQ(AT_SEEK_eRegisteredStatus(hDecoder(), n16Id(kMusicB), &eTitle, &eArtist),
              KRA_RETURN_CODE_SUCCESS);
    // Not available means that the channel has no song identifier to register. The artist beside
    // it exists and is merely not registered.
    EXPECT_EQ(eTitle, SEEK_STATUS_NOT_AVAILABLE);
    EXPECT_EQ(eArtist, SEEK_STATUS_NOT_REGISTERED);
    EXPECT_EQ(AT_SEEK_eRegisteredStatus(hDecoder(), n16Id(kReport), nullptr, &eArtist),
              KRA_RETURN_CODE_SUCCESS);
    // A report channel has no artist at all. For the status this is a normal answer with SUCCESS,
    // where registering from it gave SEEK_RESULT_NO_CONTENT.
    EXPECT_EQ(eArtist, SEEK_STATUS_NOT_AVAILABLE);

    uint32_t eStatus = 9;
    EXPECT_EQ(TW_SEEK_eRegisteredStatus(hDecoder(), n16Id(kReport), nullptr), KRA_RETURN_CODE_INVALID_INPUT);
    EXPECT_EQ(TW_SEEK_eRegisteredStatus(hDecoder(), n16Id(kReport), &eStatus), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(eStatus, SEEK_STATUS_REGISTERED);
    EXPECT_EQ(TW_SEEK_eRegisteredStatus(hDecoder(), n16Id(kMusicA), &eStatus), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(eStatus, SEEK_STATUS_NOT_AVAILABLE);

    struct SPORTS_STATUS_CASE
    {
        uint32_t eKind;
        // The place of the team in the game: 0 is the Lions, 1 the Bears, and 2 names no team.
        uint8_t un8Team;
        uint32_t eExpected;
    };
    for (const SPORTS_STATUS_CASE& sCase : {SPORTS_STATUS_CASE{SP_SEEK_LEAGUE, 0, SEEK_STATUS_REGISTERED},
                                            SPORTS_STATUS_CASE{SP_SEEK_TEAM, 0, SEEK_STATUS_REGISTERED},
                                            SPORTS_STATUS_CASE{SP_SEEK_TEAM, 1, SEEK_STATUS_NOT_REGISTERED},
                                            SPORTS_STATUS_CASE{SP_SEEK_TEAM, 2, SEEK_STATUS_NOT_AVAILABLE}})
    {
        // Reset in each round, or a status left by the case before could pass for this one's.
        eStatus = 9;
        EXPECT_EQ(
            SP_SEEK_eRegisteredStatus(hDecoder(), n16Id(kSportsA), &eStatus, sCase.eKind, sCase.un8Team),
            KRA_RETURN_CODE_SUCCESS);
        // Converted to int, because a uint8_t would be printed as a character.
        EXPECT_EQ(eStatus, sCase.eExpected) << sCase.eKind << "/" << int{sCase.un8Team};
    }
    EXPECT_EQ(SP_SEEK_eRegisteredStatus(hDecoder(), n16Id(kSportsA), &eStatus, SP_SEEK_UNKNOWN, 0),
              KRA_RETURN_CODE_INVALID_INPUT);
    // The kind is valid here and the channel is not a sports channel, so the call succeeds and
    // puts the answer in the status; a bad kind is an error of the call itself.
    EXPECT_EQ(SP_SEEK_eRegisteredStatus(hDecoder(), n16Id(kMusicA), &eStatus, SP_SEEK_LEAGUE, 0),
              KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(eStatus, SEEK_STATUS_NOT_AVAILABLE);
}

// Each kind's items are stored under their keys and come back equal, with their enabled flag,
// after the service starts again and after the library starts again from "kra.cfg"; broadcast
// texts reach the file escaped.
TEST_F(SeekTest, ItemsComeBackFromTheirStoredKeys)
{
    ASSERT_NO_FATAL_FAILURE(vStartAll());
    // Contains the characters "<", "&" and the double quote, which would break the tags of the
    // file if they were written as they are.
    const char* pacOdd = "AC<DC & \"Friends\"";
    ASSERT_NO_FATAL_FAILURE(vMusic(kMusicA, 7, 70, pacOdd, "T.N.T."));
    ASSERT_NO_FATAL_FAILURE(vReportOn(kNewYork));
    ASSERT_NO_FATAL_FAILURE(vGame(kSportsA, kNfl, kLions, kBears));
    SEEK_REG_ITEM_OBJECT hArtist = nullptr;
    SEEK_REG_ITEM_OBJECT hTitle = nullptr;
    SEEK_REG_ITEM_OBJECT hMarketItem = nullptr;
    SEEK_REG_ITEM_OBJECT hTeam = nullptr;
    SEEK_REG_ITEM_OBJECT hLeague = nullptr;
    ASSERT_EQ(AT_SEEK_eRegisterChannelContent(hDecoder(), AT_SEEK_ARTIST, n16Id(kMusicA), &hArtist),
              KRA_RETURN_CODE_SUCCESS);
    ASSERT_EQ(AT_SEEK_eRegisterChannelContent(hDecoder(), AT_SEEK_TITLE, n16Id(kMusicA), &hTitle),
              KRA_RETURN_CODE_SUCCESS);
    // One item of a pair is disabled here and for sports below, so that the stored flags differ
    // and a restore that ignored them would be noticed.
    ASSERT_EQ(SEEK_REG_ITEM_eDisable(hTitle), KRA_RETURN_CODE_SUCCESS);
    ASSERT_EQ(TW_SEEK_eRegisterMarket(hDecoder(), hMarketKept(kNewYork), &hMarketItem),
              KRA_RETURN_CODE_SUCCESS);
    ASSERT_EQ(SP_SEEK_eRegisterChannelContent(hDecoder(), n16Id(kSportsA), SP_SEEK_TEAM, &hTeam, 0),
              KRA_RETURN_CODE_SUCCESS);
    ASSERT_EQ(SP_SEEK_eRegisterChannelContent(hDecoder(), n16Id(kSportsA), SP_SEEK_LEAGUE, &hLeague, 0),
              KRA_RETURN_CODE_SUCCESS);
    ASSERT_EQ(SEEK_REG_ITEM_eDisable(hLeague), KRA_RETURN_CODE_SUCCESS);

    // The keys as stored, one child per item in registration order.
    using KEYS = std::vector<std::string>;
    auto asKeysOf = [&](uint32_t eService, const std::vector<const char*>& apacKeys)
    {
        std::vector<KEYS> as;
        for (TAG_OBJECT hItem : ahItemTags(eService))
        {
            KEYS asValues;
            for (const char* pacKey : apacKeys)
            {
                asValues.push_back(sKey(hItem, pacKey));
            }
            as.push_back(asValues);
        }
        return as;
    };
    const std::string sArtist = sCidText(MUSIC_hArtistId(m_ahCdo[kMusicA]));
    const std::string sSong = sCidText(MUSIC_hSongId(m_ahCdo[kMusicA]));
    // Both items store both identifiers and both texts; they differ just in flag and type. This is
    // what lets an artist item become a title item later without asking the channel.
    const std::vector<KEYS> asMusic = {{"TRUE", "AT_SEEK_ARTIST", sArtist, sSong, pacOdd, "T.N.T."},
                                       {"FALSE", "AT_SEEK_TITLE", sArtist, sSong, pacOdd, "T.N.T."}};
    const std::vector<const char*> apacMusic = {"Enabled",  "Type",       "ArtistCID",
                                                "TitleCID", "ArtistText", "TitleText"};
    EXPECT_EQ(asKeysOf(SEEK_SERVICE_ARTIST_TITLE, apacMusic), asMusic);
    const std::vector<const char*> apacMarket = {"Enabled", "MarketCID", "Market Name", "Market Id"};
    EXPECT_EQ(asKeysOf(SEEK_SERVICE_TRAFFIC_WEATHER, apacMarket),
              (std::vector<KEYS>{{"<none>", "CID_VQR_MARKET_ID,29", "New York", "NYC"}}))
        << "a market's \"Enabled\" waits for its first enabling or disabling";
    const std::string sNfl = sCidText(LEAGUE_hCID(m_ahLeague[kNfl]));
    const std::string sLions = sCidText(TEAM_hCID(m_hLions));
    const std::vector<const char*> apacSports = {"Enabled", "Type", "LeagueCID", "TeamCID", "Name", "Abbrev"};
    // Both rows carry the league. The league item has no "TeamCID", and its name and abbreviation
    // are the league's, not a team's.
    const std::vector<KEYS> asSports = {
        {"TRUE", "SP_SEEK_TEAM", sNfl, sLions, "Lions", "LIO"},
        {"FALSE", "SP_SEEK_LEAGUE", sNfl, "<none>", "National League", "NFL"}};
    EXPECT_EQ(asKeysOf(SEEK_SERVICE_SPORTS, apacSports), asSports);
    // The league is stored as a plain sports identifier, not as the joined form that holds a
    // league and a team.
    EXPECT_EQ(sNfl.find("CID_LEAGUE_TEAM_ID"), std::string::npos);

    // What an item shows, to compare after each start.
    auto asShown = [&]()
    {
        std::vector<std::string> as;
        for (uint32_t e = 0; e < SEEK_SERVICES; ++e)
        {
            for (SEEK_REG_ITEM_OBJECT h : ahItems(e))
            {
                // The text begins with the service number, a bar and the enabled flag, so with
                // one-digit numbers the flag is the third character. The identifier is cut to 17
                // characters, the length of "CID_VQR_MARKET_ID".
                std::string s = std::to_string(SEEK_REG_ITEM_eService(h)) + "|" +
                                std::to_string(SEEK_REG_ITEM_bEnabled(h)) + "|" +
                                sText(CAL_CONTENT_hArtistText(h)) + "|" + sText(CAL_CONTENT_hTitleText(h)) +
                                "|" + sCidText(CAL_CONTENT_hCID(h)).substr(0, 17);
                // The kind and the extra identifiers are asked for only where the item belongs to
                // that service, as each service has its own functions for them.
                if (e == SEEK_SERVICE_ARTIST_TITLE)
                {
                    s += "|" + std::string(AT_SEEK_pacKindName(AT_SEEK_eKind(h)));
                }
                if (e == SEEK_SERVICE_TRAFFIC_WEATHER)
                {
                    s += "|" + std::to_string(un32Value(TW_SEEK_hMarketCID(h)));
                }
                if (e == SEEK_SERVICE_SPORTS)
                {
                    s += "|" + std::string(SP_SEEK_pacKindName(SP_SEEK_eKind(h))) + "|" +
                         std::to_string(un32Value(SP_SEEK_hLeagueCID(h))) + "|" +
                         (SP_SEEK_hTeamCID(h) != nullptr ? std::to_string(un32Value(SP_SEEK_hTeamCID(h)))
                                                         : "-");
                }
                as.push_back(s);
            }
        }
        // Sorted, so the comparison does not depend on the order in which a restore registers the
        // items.
        std::sort(as.begin(), as.end());
        return as;
    };
    std::vector<std::string> asBefore = asShown();
    // Two music items, one market, one team and one league. Without this check an empty list could
    // equal an empty list after the restarts.
    ASSERT_EQ(asBefore.size(), 5u);
    // Markets come back disabled: each enabling alerts once.
    for (std::string& s : asBefore)
    {
        if (s.rfind("1|", 0) == 0)
        {
            // Index 2 is the flag that follows "1|", the number of the market service.
            s[2] = '0';
        }
    }
    // New York is on air, so this enabling alerts at once and switches the item off again. That
    // leaves "Enabled" stored as "FALSE", which the check after the restart expects where there
    // was no key before.
    ASSERT_EQ(SEEK_REG_ITEM_eEnable(hMarketItem), KRA_RETURN_CODE_SUCCESS);
    ASSERT_NO_FATAL_FAILURE(vOff(kReport));

    for (uint32_t e = 0; e < SEEK_SERVICES; ++e)
    {
        SEEK_vStop(hDecoder(), e);
    }
    // The tags outlive the stopped services; the start reads them and registers the items anew, so
    // the item handles from above are no longer valid.
    ASSERT_NO_FATAL_FAILURE(vStartAll());
    EXPECT_EQ(asShown(), asBefore);
    EXPECT_EQ(asKeysOf(SEEK_SERVICE_ARTIST_TITLE, apacMusic), asMusic) << "a restore writes nothing";

    // Through the file.
    ASSERT_NO_FATAL_FAILURE(vRestart());
    // Read after the restart, so the file has been written by the library's stop and accepted by
    // its new start.
    const std::string sConfig = sRead(sPath("data") + "/kra.cfg");
    // The raw text must not occur in the file. The rows compared below still contain it, so it is
    // escaped on writing and turned back on reading.
    EXPECT_EQ(sConfig.find(pacOdd), std::string::npos) << sConfig;
    EXPECT_NE(sConfig.find("RegisteredContent"), std::string::npos) << sConfig;
    EXPECT_EQ(asKeysOf(SEEK_SERVICE_ARTIST_TITLE, apacMusic), asMusic) << sConfig;
    EXPECT_EQ(asKeysOf(SEEK_SERVICE_SPORTS, apacSports), asSports) << sConfig;
    EXPECT_EQ(asKeysOf(SEEK_SERVICE_TRAFFIC_WEATHER, apacMarket),
              (std::vector<KEYS>{{"FALSE", "CID_VQR_MARKET_ID,29", "New York", "NYC"}}))
        << sConfig;
    ASSERT_NO_FATAL_FAILURE(vStartAll());
    EXPECT_EQ(asShown(), asBefore);
    // Guards the index in the next line.
    ASSERT_EQ(ahItems(SEEK_SERVICE_ARTIST_TITLE).size(), 2u);
    // The first item is the artist item, as it was the first one registered and stored.
    EXPECT_EQ(sText(AT_SEEK_hArtistText(ahItems(SEEK_SERVICE_ARTIST_TITLE)[0])), pacOdd);
}

// A title alert is held back while an enabled artist item seeks its artist, and no alert comes
// for the tuned channel or from a disabled service.
TEST_F(SeekTest, ArtistAndTitleAlertsFollowTheFilter)
{
    ASSERT_NO_FATAL_FAILURE(vStartAll());
    // Played before the registrations, so that each of them finds its content already on the air.
    ASSERT_NO_FATAL_FAILURE(vMusic(kMusicA, 7, 70));
    SEEK_REG_ITEM_OBJECT hArtist = nullptr;
    SEEK_REG_ITEM_OBJECT hTitle = nullptr;
    ASSERT_EQ(AT_SEEK_eRegisterChannelContent(hDecoder(), AT_SEEK_ARTIST, n16Id(kMusicA), &hArtist),
              KRA_RETURN_CODE_SUCCESS);
    ASSERT_EQ(AT_SEEK_eRegisterChannelContent(hDecoder(), AT_SEEK_TITLE, n16Id(kMusicA), &hTitle),
              KRA_RETURN_CODE_SUCCESS);
    // The checks at registration found channel A playing both.
    EXPECT_EQ(asAlerts(), (std::vector<ALERT>{{kMusicA, hArtist}}));
    // The alert is also signalled to the decoder, as the bit that the start added to its mask.
    EXPECT_NE(m_poDecoder->un32RaisedBits & SEEK_NOTIFY_BIT, 0u);

    struct FILTER_CASE
    {
        const char* pacName;
        std::function<void()> fBefore; // what changes before channel B plays artist 7's song 70
        // A plain function pointer, so these lambdas cannot capture; the two item handles are
        // passed as arguments when the case is checked.
        std::vector<ALERT> (*fExpected)(SEEK_REG_ITEM_OBJECT, SEEK_REG_ITEM_OBJECT);
    };
    // The changes add up from case to case. The artist item disabled in the second case stays
    // disabled in the third and fourth, where the title item alone could alert.
    const std::vector<FILTER_CASE> asCases = {
        {"both enabled", [] {},
         [](SEEK_REG_ITEM_OBJECT hA, SEEK_REG_ITEM_OBJECT) {
             return std::vector<ALERT>{{kMusicB, hA}};
         }},
        {"artist disabled", [&] { ASSERT_EQ(SEEK_REG_ITEM_eDisable(hArtist), KRA_RETURN_CODE_SUCCESS); },
         [](SEEK_REG_ITEM_OBJECT, SEEK_REG_ITEM_OBJECT hT) {
             return std::vector<ALERT>{{kMusicB, hT}};
         }},
        {"tuned", [&] { m_poDecoder->n16TunedChannelId = n16Id(kMusicB); },
         [](SEEK_REG_ITEM_OBJECT, SEEK_REG_ITEM_OBJECT) { return std::vector<ALERT>{}; }},
        {"service disabled",
         [&]
         {
             // The tuning of the case before is undone, so that the disabled service is the only
             // reason left for the missing alert.
             m_poDecoder->n16TunedChannelId = AUDIO_ID_NONE;
             ASSERT_EQ(SEEK_eDisable(hDecoder(), SEEK_SERVICE_ARTIST_TITLE), KRA_RETURN_CODE_SUCCESS);
         },
         [](SEEK_REG_ITEM_OBJECT, SEEK_REG_ITEM_OBJECT) { return std::vector<ALERT>{}; }},
    };
    for (const FILTER_CASE& sCase : asCases)
    {
        // Channel B is cleared first. Otherwise the same artist and song would still be playing
        // from the round before and would not count as new.
        ASSERT_NO_FATAL_FAILURE(vMusic(kMusicB, 0, 0));
        sCase.fBefore();
        ASSERT_NO_FATAL_FAILURE(vMusic(kMusicB, 7, 70));
        // Each round also empties the pending alerts, so none is carried into the next case.
        EXPECT_EQ(asAlerts(), sCase.fExpected(hArtist, hTitle)) << sCase.pacName;
    }
    // An alert names its item and can tune.
    ASSERT_EQ(SEEK_eEnable(hDecoder(), SEEK_SERVICE_ARTIST_TITLE), KRA_RETURN_CODE_SUCCESS);
    // With the service enabled again, B is cleared and filled once more, because what began while
    // the service was disabled brought no alert.
    ASSERT_NO_FATAL_FAILURE(vMusic(kMusicB, 0, 0));
    ASSERT_NO_FATAL_FAILURE(vMusic(kMusicB, 7, 70));
    CAL_ALERT_OBJECT hAlert = SEEK_hNextAlert(hDecoder());
    ASSERT_NE(hAlert, nullptr);
    // The artist item is still disabled from the second case, so it is the title item that alerts.
    EXPECT_EQ(CAL_ALERT_hContent(hAlert), hTitle);
    EXPECT_EQ(CAL_ALERT_eTune(hAlert, FALSE), KRA_RETURN_CODE_SUCCESS);
    // The tune request ends in the decoder double, which records it with the channel's id, 101 for
    // channel B.
    ASSERT_EQ(m_poDecoder->asTunes.size(), 1u);
    EXPECT_EQ(m_poDecoder->asTunes[0].n16ChannelId, n16Id(kMusicB));
    EXPECT_EQ(SEEK_hNextAlert(hDecoder()), nullptr);
}

// A market item alerts once per enabling and writes "Enabled" "FALSE" when it does; the alerts of
// the three services come out in service order.
TEST_F(SeekTest, MarketsAlertOncePerEnablingAndAlertsComeInServiceOrder)
{
    ASSERT_NO_FATAL_FAILURE(vStartAll());
    ASSERT_NO_FATAL_FAILURE(vReportOn(kNewYork));
    SEEK_REG_ITEM_OBJECT hMarketItem = nullptr;
    ASSERT_EQ(TW_SEEK_eRegisterChannelContent(hDecoder(), n16Id(kReport), &hMarketItem),
              KRA_RETURN_CODE_SUCCESS);
    // Markets differ from the other kinds here: the registration succeeds, but the item waits for
    // an explicit enabling before it alerts.
    EXPECT_EQ(SEEK_REG_ITEM_bEnabled(hMarketItem), FALSE);
    EXPECT_EQ(asAlerts(), std::vector<ALERT>{}) << "registered disabled";
    EXPECT_EQ(sText(TW_SEEK_hMarketName(hMarketItem)), "New York");
    EXPECT_EQ(sText(TW_SEEK_hMarketId(hMarketItem)), "NYC");
    EXPECT_EQ(un32Value(TW_SEEK_hMarketCID(hMarketItem)), kNewYork);
    // A null item is answered with null instead of being used.
    EXPECT_EQ(TW_SEEK_hMarketCID(nullptr), nullptr);

    // The second round shows that the item can be enabled again after it has switched itself off,
    // with the same result.
    for (int iRound = 0; iRound < 2; ++iRound)
    {
        // Enabling matches the channels at once: the report on air alerts.
        ASSERT_EQ(SEEK_REG_ITEM_eEnable(hMarketItem), KRA_RETURN_CODE_SUCCESS);
        EXPECT_EQ(asAlerts(), (std::vector<ALERT>{{kReport, hMarketItem}})) << iRound;
        // The alert itself disabled the item, in memory and, as the next check shows, in the
        // stored key.
        EXPECT_EQ(SEEK_REG_ITEM_bEnabled(hMarketItem), FALSE) << iRound;
        EXPECT_EQ(sKey(ahItemTags(SEEK_SERVICE_TRAFFIC_WEATHER).at(0), SEEK_TAG_ENABLED), "FALSE") << iRound;
        // The market goes and comes back: no second alert without an enabling.
        ASSERT_NO_FATAL_FAILURE(vReportOn(kAlbany));
        // Going over Albany makes New York new content again, so the missing alert comes from the
        // item being disabled and not from an unchanged channel.
        ASSERT_NO_FATAL_FAILURE(vReportOn(kNewYork));
        EXPECT_EQ(asAlerts(), std::vector<ALERT>{}) << iRound;
    }

    // One alert of each service, made in reverse order, taken in service order.
    SEEK_REG_ITEM_OBJECT hTeam = nullptr;
    SEEK_REG_ITEM_OBJECT hArtist = nullptr;
    ASSERT_EQ(SP_SEEK_eRegisterTeam(hDecoder(), LEAGUE_hCID(m_ahLeague[kNfl]), m_hLions, &hTeam),
              KRA_RETURN_CODE_SUCCESS);
    // The Lions are the second team here; the position in the game does not matter for a match.
    ASSERT_NO_FATAL_FAILURE(vGame(kSportsB, kNfl, kBears, kLions));
    // New York is still on air from the last round, so enabling is enough for an alert.
    ASSERT_EQ(SEEK_REG_ITEM_eEnable(hMarketItem), KRA_RETURN_CODE_SUCCESS);
    ASSERT_NO_FATAL_FAILURE(vMusic(kMusicA, 9, 90));
    ASSERT_EQ(AT_SEEK_eRegisterChannelContent(hDecoder(), AT_SEEK_ARTIST, n16Id(kMusicA), &hArtist),
              KRA_RETURN_CODE_SUCCESS);
    // The alerts arose as team, market, artist and come out as artist, market, team: the service
    // number decides, not the time.
    EXPECT_EQ(asAlerts(),
              (std::vector<ALERT>{{kMusicA, hArtist}, {kReport, hMarketItem}, {kSportsB, hTeam}}));
    EXPECT_EQ(SEEK_hNextAlert(hDecoder()), nullptr);
}

// A league alert is held back while an enabled team item seeks a team of that game.
TEST_F(SeekTest, LeagueAlertsGiveWayToSoughtTeams)
{
    // Nothing is on air yet, so the registrations below raise no alerts and the first one comes
    // from the first game.
    ASSERT_NO_FATAL_FAILURE(vStartAll());
    SEEK_REG_ITEM_OBJECT hTeam = nullptr;
    SEEK_REG_ITEM_OBJECT hLeague = nullptr;
    ASSERT_EQ(SP_SEEK_eRegisterTeam(hDecoder(), LEAGUE_hCID(m_ahLeague[kNfl]), m_hLions, &hTeam),
              KRA_RETURN_CODE_SUCCESS);
    ASSERT_EQ(SP_SEEK_eRegisterLeague(hDecoder(), m_ahLeague[kNfl], &hLeague), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(sText(SP_SEEK_hName(hTeam)), "Lions");
    EXPECT_EQ(sText(SP_SEEK_hAbbrev(hLeague)), "NFL");
    // A league item has no team, and null is how a caller can tell.
    EXPECT_EQ(SP_SEEK_hTeamCID(hLeague), nullptr);
    EXPECT_EQ(SP_SEEK_eKind(hLeague), SP_SEEK_LEAGUE);
    EXPECT_EQ(SP_SEEK_eKind(nullptr), SP_SEEK_UNKNOWN);

    // Bears against Lions in this league fits both items, the league directly and the team through
    // the second place.
    ASSERT_NO_FATAL_FAILURE(vGame(kSportsA, kNfl, kBears, kLions));
    EXPECT_EQ(asAlerts(), (std::vector<ALERT>{{kSportsA, hTeam}})) << "the league gives way";
    // Teams 40 and 41 are not sought by any item, so nothing holds the league's alert back.
    ASSERT_NO_FATAL_FAILURE(vGame(kSportsB, kNfl, 40, 41));
    EXPECT_EQ(asAlerts(), (std::vector<ALERT>{{kSportsB, hLeague}}));
    // The team item disabled: the league's alert comes.
    ASSERT_EQ(SEEK_REG_ITEM_eDisable(hTeam), KRA_RETURN_CODE_SUCCESS);
    // The first sports channel still has this very game from above. It is taken off so that the
    // same game counts as new.
    ASSERT_NO_FATAL_FAILURE(vOff(kSportsA));
    ASSERT_NO_FATAL_FAILURE(vGame(kSportsA, kNfl, kBears, kLions));
    EXPECT_EQ(asAlerts(), (std::vector<ALERT>{{kSportsA, hLeague}}));
    // The same team in another league is another registration.
    ASSERT_NO_FATAL_FAILURE(vGame(kSportsB, kCfl, kLions, 41));
    // The league item seeks kNfl, but this game carries kCfl, so the Lions playing in it bring no
    // alert.
    EXPECT_EQ(asAlerts(), std::vector<ALERT>{});
}

// Stored items written key by key: a league value holding a league and a team is cut to its
// part, a renamed market or team rewrites its texts, and a child that cannot be read is skipped.
TEST_F(SeekTest, StoredItemsAreReadBackAndBroughtUpToDate)
{
    // The number joins two parts: 5 * 65536 + 3 is 327683, with league 5 in the upper half and
    // team 3 in the lower 16 bits. The items below must split it again.
    CID_OBJECT hJoined = hSportsId(5 * 65536 + 3);
    const std::string sJoined = sCidText(hJoined);
    const std::string sLions = sCidText(TEAM_hCID(m_hLions));
    const std::string sNfl = sCidText(LEAGUE_hCID(m_ahLeague[kNfl]));
    const LEAGUE_TEAM_ID_STRUCT sPair = {LEAGUE_hCID(m_ahLeague[kNfl]), TEAM_hCID(m_hLions)};
    // A pair of identifiers is an identifier type of its own; its text form is used below as a
    // league value that must not be accepted.
    CID_OBJECT hPair = hKeep(CID_hCreate(CID_LEAGUE_TEAM_ID, &sPair));
    ASSERT_NE(hPair, nullptr);
    // From the joined value the league item takes just the 5, and it has no team.
    ASSERT_NO_FATAL_FAILURE(vStoreItem(SEEK_SERVICE_SPORTS, {{"Enabled", "TRUE"},
                                                             {"Type", "SP_SEEK_LEAGUE"},
                                                             {"LeagueCID", sJoined},
                                                             {"Name", "Fifth"},
                                                             {"Abbrev", "L5"}}));
    // The same value stands in both keys. The league is taken from its upper half, 5, and the team
    // from its lower half, 3.
    ASSERT_NO_FATAL_FAILURE(vStoreItem(SEEK_SERVICE_SPORTS, {{"Enabled", "FALSE"},
                                                             {"Type", "SP_SEEK_TEAM"},
                                                             {"LeagueCID", sJoined},
                                                             {"TeamCID", sJoined},
                                                             {"Name", "Threes"},
                                                             {"Abbrev", "T3"}}));
    // Renamed since: the league service knows the Lions by their own texts.
    ASSERT_NO_FATAL_FAILURE(vStoreItem(SEEK_SERVICE_SPORTS, {{"Enabled", "TRUE"},
                                                             {"Type", "SP_SEEK_TEAM"},
                                                             {"LeagueCID", sNfl},
                                                             {"TeamCID", sLions},
                                                             {"Name", "Old Lions"},
                                                             {"Abbrev", "OLD"}}));
    // Unreadable: no "Enabled", a pair's text form, a team without its team.
    ASSERT_NO_FATAL_FAILURE(
        vStoreItem(SEEK_SERVICE_SPORTS, {{"Type", "SP_SEEK_LEAGUE"}, {"LeagueCID", sNfl}}));
    // The value does parse as an identifier, but its type is not a plain league, so the item is
    // left out.
    ASSERT_NO_FATAL_FAILURE(
        vStoreItem(SEEK_SERVICE_SPORTS,
                   {{"Enabled", "TRUE"}, {"Type", "SP_SEEK_LEAGUE"}, {"LeagueCID", sCidText(hPair)}}));
    // A league item could do without "TeamCID", a team item cannot.
    ASSERT_NO_FATAL_FAILURE(vStoreItem(SEEK_SERVICE_SPORTS,
                                       {{"Enabled", "TRUE"}, {"Type", "SP_SEEK_TEAM"}, {"LeagueCID", sNfl}}));
    ASSERT_NO_FATAL_FAILURE(vStoreItem(SEEK_SERVICE_TRAFFIC_WEATHER, {{"MarketCID", "CID_VQR_MARKET_ID,29"},
                                                                      {"Market Name", "Old York"},
                                                                      {"Market Id", "OYK"},
                                                                      {"Enabled", "TRUE"}}));
    // A type name without a number gives no identifier, so this child is skipped and one market
    // remains.
    ASSERT_NO_FATAL_FAILURE(vStoreItem(SEEK_SERVICE_TRAFFIC_WEATHER, {{"MarketCID", "CID_VQR_MARKET_ID,"}}));
    // "Enabled" has to be one of the two known words; this item does not load, and the count at
    // the end of the test stays 0.
    ASSERT_NO_FATAL_FAILURE(vStoreItem(
        SEEK_SERVICE_ARTIST_TITLE,
        {{"Enabled", "yes please"}, {"Type", "AT_SEEK_ARTIST"}, {"ArtistCID", "CID_VQR_ARTIST_ID,7"}}));
    // The children are read at the start, so all of them had to be written before this line.
    ASSERT_NO_FATAL_FAILURE(vStartAll());

    std::vector<std::string> asSports;
    for (SEEK_REG_ITEM_OBJECT h : ahItems(SEEK_SERVICE_SPORTS))
    {
        // One line per item: kind, league, team or "-", name, abbreviation and flag, so that a
        // wrong field shows directly in the failure text.
        asSports.push_back(
            std::string(SP_SEEK_pacKindName(SP_SEEK_eKind(h))) + " " +
            std::to_string(un32Value(SP_SEEK_hLeagueCID(h))) + " " +
            (SP_SEEK_hTeamCID(h) != nullptr ? std::to_string(un32Value(SP_SEEK_hTeamCID(h))) : "-") + " " +
            sText(SP_SEEK_hName(h)) + " " + sText(SP_SEEK_hAbbrev(h)) + " " +
            std::to_string(SEEK_REG_ITEM_bEnabled(h)));
    }
    std::sort(asSports.begin(), asSports.end());
    // Three of the six stored children became items. The renamed Lions appear with the league
    // service's texts, while leagues and teams it does not know keep the stored ones.
    EXPECT_EQ(asSports,
              (std::vector<std::string>{"SP_SEEK_LEAGUE 5 - Fifth L5 1", "SP_SEEK_TEAM 0 30 Lions LIO 1",
                                        "SP_SEEK_TEAM 5 3 Threes T3 0"}));
    const std::vector<TAG_OBJECT> ahSports = ahItemTags(SEEK_SERVICE_SPORTS);
    ASSERT_EQ(ahSports.size(), 6u) << "children that cannot be read stay as they are";
    // Index 2 is the third child written, the one with the old name. Its texts were replaced in
    // the tag too, not just in the item.
    EXPECT_EQ(sKey(ahSports[2], "Name"), "Lions");
    EXPECT_EQ(sKey(ahSports[2], "Abbrev"), "LIO");
    EXPECT_EQ(sKey(ahSports[0], "LeagueCID"), sJoined) << "the stored value is left as it is";

    const std::vector<SEEK_REG_ITEM_OBJECT> ahMarkets = ahItems(SEEK_SERVICE_TRAFFIC_WEATHER);
    // The unreadable second child is missing, and the checks below can use index 0.
    ASSERT_EQ(ahMarkets.size(), 1u);
    EXPECT_EQ(sText(TW_SEEK_hMarketName(ahMarkets[0])), "New York");
    EXPECT_EQ(sText(TW_SEEK_hMarketId(ahMarkets[0])), "NYC");
    // The stored flag said "TRUE", but a market item comes back disabled all the same.
    EXPECT_EQ(SEEK_REG_ITEM_bEnabled(ahMarkets[0]), FALSE);
    // As with the team, the new texts of a renamed market are written back to its tag.
    EXPECT_EQ(sKey(ahItemTags(SEEK_SERVICE_TRAFFIC_WEATHER)[0], "Market Name"), "New York");
    EXPECT_EQ(sKey(ahItemTags(SEEK_SERVICE_TRAFFIC_WEATHER)[0], "Market Id"), "NYC");
    EXPECT_EQ(SEEK_un32Items(hDecoder(), SEEK_SERVICE_ARTIST_TITLE), 0u);
}

// Enabling and disabling an item: twice changes nothing, "Enabled" follows, a configuration that
// cannot be locked is skipped; the item calls refuse what is no item.
TEST_F(SeekTest, ItemsEnableDisableAndRefuseWhatIsNoItem)
{
    ASSERT_NO_FATAL_FAILURE(vStartAll());
    ASSERT_NO_FATAL_FAILURE(vMusic(kMusicA, 7, 70));
    SEEK_REG_ITEM_OBJECT hItem = nullptr;
    ASSERT_EQ(AT_SEEK_eRegisterChannelContent(hDecoder(), AT_SEEK_ARTIST, n16Id(kMusicA), &hItem),
              KRA_RETURN_CODE_SUCCESS);
    // Using at instead of an index turns a missing tag into an exception, not into a read past the
    // end.
    TAG_OBJECT hTag = ahItemTags(SEEK_SERVICE_ARTIST_TITLE).at(0);
    // An artist item is enabled from its registration on, so even the first of these two calls
    // changes nothing.
    EXPECT_EQ(SEEK_REG_ITEM_eEnable(hItem), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(SEEK_REG_ITEM_eEnable(hItem), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(sKey(hTag, SEEK_TAG_ENABLED), "TRUE");
    EXPECT_EQ(SEEK_REG_ITEM_eDisable(hItem), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(SEEK_REG_ITEM_eDisable(hItem), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(SEEK_REG_ITEM_bEnabled(hItem), FALSE);
    EXPECT_EQ(sKey(hTag, SEEK_TAG_ENABLED), "FALSE");
    EXPECT_EQ(SEEK_REG_ITEM_eService(hItem), SEEK_SERVICE_ARTIST_TITLE);
    EXPECT_EQ(AT_SEEK_eKind(hItem), AT_SEEK_ARTIST);
    // The music function returns the very same text object as the general one, so neither makes a
    // copy.
    EXPECT_EQ(AT_SEEK_hArtistText(hItem), CAL_CONTENT_hArtistText(hItem));
    // The functions of one service recognise an item of another and answer null instead of reading
    // foreign data.
    EXPECT_EQ(TW_SEEK_hMarketName(hItem), nullptr) << "an item of another service";
    EXPECT_EQ(SP_SEEK_hLeagueCID(hItem), nullptr);

    // The item's tag is gone from under it: the configuration cannot be locked, the item changes.
    TAG_vDestroy(hTag);
    EXPECT_EQ(SEEK_REG_ITEM_eEnable(hItem), KRA_RETURN_CODE_SUCCESS);
    // The item's own state is changed even though it could not be stored; hTag must not be used
    // any more from here on.
    EXPECT_EQ(SEEK_REG_ITEM_bEnabled(hItem), TRUE);

    struct USE
    {
        SEEK_REG_ITEM_OBJECT hSeen = nullptr; // the item the function was given
    } sUse;
    // A missing function is refused before the item matters, as this item is a valid one.
    EXPECT_EQ(SEEK_REG_ITEM_eUse(hItem, nullptr, &sUse), KRA_RETURN_CODE_INVALID_INPUT);
    EXPECT_EQ(SEEK_REG_ITEM_eUse(
                  hItem, [](SEEK_REG_ITEM_OBJECT h, void* pv) { static_cast<USE*>(pv)->hSeen = h; }, &sUse),
              KRA_RETURN_CODE_SUCCESS);
    // The function ran before the call returned, with the handle that was passed in.
    EXPECT_EQ(sUse.hSeen, hItem);

    // Handles that name no item: null, a channel, a removed item.
    SEEK_REG_ITEM_OBJECT hRemoved = nullptr;
    ASSERT_NO_FATAL_FAILURE(vMusic(kMusicB, 8, 80));
    ASSERT_EQ(AT_SEEK_eRegisterChannelContent(hDecoder(), AT_SEEK_ARTIST, n16Id(kMusicB), &hRemoved),
              KRA_RETURN_CODE_SUCCESS);
    // The handle is kept on purpose after the removal; it now names nothing and must be recognised
    // as such.
    ASSERT_EQ(SEEK_REG_ITEM_eRemove(hRemoved), KRA_RETURN_CODE_SUCCESS);
    // Null, a live object of another kind and a former item must all be treated alike. The casts
    // give the list one common type.
    for (SEEK_REG_ITEM_OBJECT hNone : {static_cast<SEEK_REG_ITEM_OBJECT>(nullptr),
                                       static_cast<SEEK_REG_ITEM_OBJECT>(m_ahChannel[0]), hRemoved})
    {
        EXPECT_EQ(SEEK_REG_ITEM_eService(hNone), SEEK_SERVICE_INVALID);
        // Calls that change an item answer NOT_READY for these handles, the ones that ask answer a
        // neutral value.
        EXPECT_EQ(SEEK_REG_ITEM_eRemove(hNone), KRA_RETURN_CODE_NOT_READY);
        EXPECT_EQ(SEEK_REG_ITEM_eEnable(hNone), KRA_RETURN_CODE_NOT_READY);
        EXPECT_EQ(SEEK_REG_ITEM_eDisable(hNone), KRA_RETURN_CODE_NOT_READY);
        EXPECT_EQ(SEEK_REG_ITEM_bEnabled(hNone), FALSE);
        EXPECT_EQ(SEEK_REG_ITEM_eUse(
                      hNone, [](SEEK_REG_ITEM_OBJECT, void*) {}, nullptr),
                  KRA_RETURN_CODE_NOT_READY);
        // Changing the kind has a code of its own for this, SEEK_RESULT_NOT_AN_ITEM, where the
        // general item calls answer NOT_READY.
        EXPECT_EQ(AT_SEEK_eChangeKind(hNone, AT_SEEK_TITLE), SEEK_RESULT_NOT_AN_ITEM);
        EXPECT_EQ(AT_SEEK_eKind(hNone), AT_SEEK_UNKNOWN);
        EXPECT_EQ(AT_SEEK_bCanChangeKind(hNone, AT_SEEK_TITLE), FALSE);
    }
}

// An item removed outside a walk is that item (its registration and its tag), also when other
// items were registered after it; inside a walk the visited one; remove all takes every item
// and every tag and saves.
TEST_F(SeekTest, RemovalsTakeTheNamedItemAndItsTag)
{
    ASSERT_NO_FATAL_FAILURE(vStartAll());
    ASSERT_NO_FATAL_FAILURE(vMusic(kMusicA, 7, 70));
    // Channel B supplies two of the three items, its artist and its title, so removing one of them
    // must not touch the other.
    ASSERT_NO_FATAL_FAILURE(vMusic(kMusicB, 8, 80));
    SEEK_REG_ITEM_OBJECT hFirst = nullptr;
    SEEK_REG_ITEM_OBJECT hSecond = nullptr;
    SEEK_REG_ITEM_OBJECT hThird = nullptr;
    ASSERT_EQ(AT_SEEK_eRegisterChannelContent(hDecoder(), AT_SEEK_ARTIST, n16Id(kMusicA), &hFirst),
              KRA_RETURN_CODE_SUCCESS);
    ASSERT_EQ(AT_SEEK_eRegisterChannelContent(hDecoder(), AT_SEEK_ARTIST, n16Id(kMusicB), &hSecond),
              KRA_RETURN_CODE_SUCCESS);
    ASSERT_EQ(AT_SEEK_eRegisterChannelContent(hDecoder(), AT_SEEK_TITLE, n16Id(kMusicB), &hThird),
              KRA_RETURN_CODE_SUCCESS);
    // Kept as text, for comparison with the stored keys after the item is gone.
    const std::string sSecondArtist = sCidText(MUSIC_hArtistId(m_ahCdo[kMusicB]));

    // The middle item is removed while a later one exists. A removal that took the last registered
    // or last visited item would delete hThird instead.
    EXPECT_EQ(SEEK_REG_ITEM_eRemove(hSecond), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(ahItems(SEEK_SERVICE_ARTIST_TITLE), (std::vector<SEEK_REG_ITEM_OBJECT>{hFirst, hThird}));
    std::vector<std::string> asTypes;
    for (TAG_OBJECT hTag : ahItemTags(SEEK_SERVICE_ARTIST_TITLE))
    {
        asTypes.push_back(sKey(hTag, "Type") + " " + sKey(hTag, "ArtistCID"));
    }
    // The tags left must belong to the items left. The title item still names channel B's artist,
    // so it is the type that shows that the right tag went.
    EXPECT_EQ(asTypes,
              (std::vector<std::string>{"AT_SEEK_ARTIST " + sCidText(MUSIC_hArtistId(m_ahCdo[kMusicA])),
                                        "AT_SEEK_TITLE " + sSecondArtist}));
    uint32_t eArtist = 9;
    EXPECT_EQ(AT_SEEK_eRegisteredStatus(hDecoder(), n16Id(kMusicB), nullptr, &eArtist),
              KRA_RETURN_CODE_SUCCESS);
    // The identifier is free again and channel B still plays it, so the status is not registered
    // rather than not available.
    EXPECT_EQ(eArtist, SEEK_STATUS_NOT_REGISTERED);

    // Inside a walk: the visited item.
    struct WALK
    {
        SEEK_REG_ITEM_OBJECT hVictim; // the item to remove when visited
        // Starts as an error, so the check after the walk fails if the item was not visited.
        KRA_RETURN_CODE_ENUM eResult; // the removal's result
    } sWalk = {hThird, KRA_RETURN_CODE_ERROR};
    EXPECT_EQ(SEEK_eIterateItems(
                  hDecoder(), SEEK_SERVICE_ARTIST_TITLE,
                  [](DECODER_OBJECT, uint32_t eService, SEEK_REG_ITEM_OBJECT h, void* pv) -> BOOLEAN
                  {
                      auto* ps = static_cast<WALK*>(pv);
                      EXPECT_EQ(eService, SEEK_SERVICE_ARTIST_TITLE);
                      if (h == ps->hVictim)
                      {
                          ps->eResult = SEEK_REG_ITEM_eRemove(h);
                      }
                      // The walk goes on after the removal and must cope with the visited item
                      // being gone.
                      return TRUE;
                  },
                  &sWalk),
              KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(sWalk.eResult, KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(ahItems(SEEK_SERVICE_ARTIST_TITLE), std::vector<SEEK_REG_ITEM_OBJECT>{hFirst});
    // The removal inside the walk took the tag as well, leaving the one of hFirst.
    EXPECT_EQ(ahItemTags(SEEK_SERVICE_ARTIST_TITLE).size(), 1u);
    EXPECT_EQ(SEEK_eIterateItems(hDecoder(), SEEK_SERVICE_ARTIST_TITLE, nullptr, nullptr),
              KRA_RETURN_CODE_INVALID_INPUT);

    // Remove all; the save reaches the file while the library runs.
    ASSERT_EQ(TW_SEEK_eRegisterMarket(hDecoder(), hMarketKept(kAlbany), &hSecond), KRA_RETURN_CODE_SUCCESS);
    const std::string sConfigFile = sPath("data") + "/kra.cfg";
    // The file is written some time after the change, so the test waits for it. Without this step,
    // the later wait for a file without items could be met by a file that has not had any yet.
    ASSERT_TRUE(kernel_test::bWaitFor(
        [&] { return sRead(sConfigFile).find("Market Name") != std::string::npos; }, 10000))
        << sRead(sConfigFile);
    // Both services that have items are emptied, as the check on the file below looks for the item
    // tag anywhere in it.
    EXPECT_EQ(SEEK_eRemoveAll(hDecoder(), SEEK_SERVICE_TRAFFIC_WEATHER), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(SEEK_eRemoveAll(hDecoder(), SEEK_SERVICE_ARTIST_TITLE), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(SEEK_un32Items(hDecoder(), SEEK_SERVICE_ARTIST_TITLE), 0u);
    EXPECT_EQ(SEEK_un32Items(hDecoder(), SEEK_SERVICE_TRAFFIC_WEATHER), 0u);
    EXPECT_TRUE(ahItemTags(SEEK_SERVICE_ARTIST_TITLE).empty());
    EXPECT_TRUE(ahItemTags(SEEK_SERVICE_TRAFFIC_WEATHER).empty());
    EXPECT_TRUE(kernel_test::bWaitFor(
        [&]
        {
            // The file is read once per attempt, so that both conditions are judged on the same
            // content. The service's name must still be there, so an empty or half-written file
            // does not count.
            const std::string s = sRead(sConfigFile);
            return s.find("SEEK_SERVICE_TRAFFIC_WEATHER") != std::string::npos &&
                   s.find("RegisteredContent") == std::string::npos;
        },
        10000))
        << sRead(sConfigFile);
}

// An artist item becomes a title item of the same song (and back), the old item and its tag
// going; a kind whose identifier is registered or missing is refused and changes nothing.
TEST_F(SeekTest, ArtistItemsChangeTheirKind)
{
    ASSERT_NO_FATAL_FAILURE(vStartAll());
    ASSERT_NO_FATAL_FAILURE(vMusic(kMusicA, 7, 70, "Band", "Song"));
    // The title text is there, but the song identifier is 0, so none is set. A title item needs
    // the identifier; the text does not replace it.
    ASSERT_NO_FATAL_FAILURE(vMusic(kMusicB, 8, 0, "Solo", "Untitled"));
    SEEK_REG_ITEM_OBJECT hArtist = nullptr;
    SEEK_REG_ITEM_OBJECT hNoSong = nullptr;
    ASSERT_EQ(AT_SEEK_eRegisterChannelContent(hDecoder(), AT_SEEK_ARTIST, n16Id(kMusicA), &hArtist),
              KRA_RETURN_CODE_SUCCESS);
    ASSERT_EQ(AT_SEEK_eRegisterChannelContent(hDecoder(), AT_SEEK_ARTIST, n16Id(kMusicB), &hNoSong),
              KRA_RETURN_CODE_SUCCESS);
    // Asking for the kind an item already has is allowed, and the change to it below succeeds
    // without doing anything.
    EXPECT_EQ(AT_SEEK_bCanChangeKind(hArtist, AT_SEEK_ARTIST), TRUE);
    EXPECT_EQ(AT_SEEK_bCanChangeKind(hArtist, AT_SEEK_TITLE), TRUE);
    // This item has no song identifier stored, so it could not be found again as a title item.
    EXPECT_EQ(AT_SEEK_bCanChangeKind(hNoSong, AT_SEEK_TITLE), FALSE);
    EXPECT_EQ(AT_SEEK_eChangeKind(hArtist, AT_SEEK_ARTIST), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(AT_SEEK_eChangeKind(hNoSong, AT_SEEK_TITLE), SEEK_RESULT_NO_CONTENT);
    EXPECT_EQ(AT_SEEK_eChangeKind(hArtist, AT_SEEK_UNKNOWN), KRA_RETURN_CODE_INVALID_INPUT);
    // None of the three calls above added or removed an item, whether it succeeded or was refused.
    EXPECT_EQ(SEEK_un32Items(hDecoder(), SEEK_SERVICE_ARTIST_TITLE), 2u);

    ASSERT_EQ(AT_SEEK_eChangeKind(hArtist, AT_SEEK_TITLE), KRA_RETURN_CODE_SUCCESS);
    // The change registers a new item and removes the old one, so hArtist must not be used
    // further; callers have to fetch the new handle.
    EXPECT_EQ(SEEK_REG_ITEM_eService(hArtist), SEEK_SERVICE_INVALID) << "the old item is gone";
    std::vector<SEEK_REG_ITEM_OBJECT> ahNow = ahItems(SEEK_SERVICE_ARTIST_TITLE);
    ASSERT_EQ(ahNow.size(), 2u);
    // The new item is whichever of the two is not the untouched one, so the test does not rely on
    // the order.
    SEEK_REG_ITEM_OBJECT hTitle = ahNow[0] == hNoSong ? ahNow[1] : ahNow[0];
    EXPECT_EQ(AT_SEEK_eKind(hTitle), AT_SEEK_TITLE);
    EXPECT_EQ(sText(AT_SEEK_hArtistText(hTitle)), "Band");
    EXPECT_EQ(sText(AT_SEEK_hTitleText(hTitle)), "Song");
    // The item is now registered under the song, 70, where the artist item had 7.
    EXPECT_EQ(un32Value(CAL_CONTENT_hCID(hTitle)), 70u);
    std::vector<std::string> asTypes;
    for (TAG_OBJECT hTag : ahItemTags(SEEK_SERVICE_ARTIST_TITLE))
    {
        asTypes.push_back(sKey(hTag, "Type") + " " + sKey(hTag, "ArtistText"));
    }
    // The old tag was removed and the new one added behind the others, so "Solo", registered
    // second, now comes first.
    EXPECT_EQ(asTypes, (std::vector<std::string>{"AT_SEEK_ARTIST Solo", "AT_SEEK_TITLE Band"}));

    // Back to the artist while another artist item of that artist is registered: refused.
    SEEK_REG_ITEM_OBJECT hAgain = nullptr;
    ASSERT_EQ(AT_SEEK_eRegisterChannelContent(hDecoder(), AT_SEEK_ARTIST, n16Id(kMusicA), &hAgain),
              KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(AT_SEEK_bCanChangeKind(hTitle, AT_SEEK_ARTIST), FALSE);
    // The artist is registered again by hAgain, so the change would make a duplicate. The checks
    // after it show that hTitle survives the refusal with its tag.
    EXPECT_EQ(AT_SEEK_eChangeKind(hTitle, AT_SEEK_ARTIST), KRA_RETURN_CODE_ALREADY_PRESENT);
    EXPECT_EQ(SEEK_REG_ITEM_eService(hTitle), SEEK_SERVICE_ARTIST_TITLE);
    // The artist item of channel B, the title item and hAgain.
    EXPECT_EQ(ahItemTags(SEEK_SERVICE_ARTIST_TITLE).size(), 3u);
}

// The service's and an item's print texts, with the characters they count.
TEST_F(SeekTest, PrintsShowServiceAndItems)
{
    ASSERT_NO_FATAL_FAILURE(vStartAll());
    ASSERT_NO_FATAL_FAILURE(vMusic(kMusicA, 7, 70, "Band", "Song"));
    SEEK_REG_ITEM_OBJECT hItem = nullptr;
    ASSERT_EQ(AT_SEEK_eRegisterChannelContent(hDecoder(), AT_SEEK_ARTIST, n16Id(kMusicA), &hItem),
              KRA_RETURN_CODE_SUCCESS);
    int32_t n32Count = 0;
    const std::string sService = sPrinted(
        [&](OSAL_FILE_OBJECT h) { return SEEK_n32Print(hDecoder(), SEEK_SERVICE_ARTIST_TITLE, h, FALSE); },
        &n32Count);
    // The category id is given out at the start and not fixed, so it is put into the expected text
    // by asking for it.
    EXPECT_EQ(sService, "SEEK_SERVICE_ARTIST_TITLE:\nCategory Id: " +
                            std::to_string(SEEK_n16CategoryId(hDecoder(), SEEK_SERVICE_ARTIST_TITLE)) +
                            "\nState: SEEK_STATE_ENABLED \nThere are 1 items currently registered\n\n"
                            "#1: \"Band\" \"Song\" ENABLED AT_SEEK_ARTIST\n");
    // The returned number is the count of characters written, the headings and line ends included.
    EXPECT_EQ(n32Count, static_cast<int32_t>(sService.size()));

    const std::string sMarkets = sPrinted(
        [&](OSAL_FILE_OBJECT h) { return SEEK_n32Print(hDecoder(), SEEK_SERVICE_TRAFFIC_WEATHER, h, FALSE); },
        &n32Count);
    // A service without a category prints "N/A" in its place, and with no items the text ends
    // after the empty line.
    EXPECT_EQ(sMarkets, "SEEK_SERVICE_TRAFFIC_WEATHER:\nCategory Id: N/A\nState: SEEK_STATE_ENABLED \n"
                        "There are 0 items currently registered\n\n");

    const std::string sVerbose =
        sPrinted([&](OSAL_FILE_OBJECT h) { return SEEK_REG_ITEM_n32Print(hItem, h, TRUE); }, &n32Count);
    // Only the beginning is compared; the identifiers printed after it are not fixed by this test.
    EXPECT_EQ(sVerbose.rfind("ENABLED\nArtistText:\tBand\nTitleText:\tSong\nAT_SEEK_ARTIST\nArtist ", 0), 0u)
        << sVerbose;
    EXPECT_NE(sVerbose.find("\nRegistered "), std::string::npos) << sVerbose;
    EXPECT_EQ(n32Count, static_cast<int32_t>(sVerbose.size()));

    // Without a file there is nowhere to print, and -1 tells this apart from a count of
    // characters.
    EXPECT_EQ(SEEK_n32Print(hDecoder(), SEEK_SERVICE_ARTIST_TITLE, nullptr, FALSE), -1);
    EXPECT_EQ(SEEK_REG_ITEM_n32Print(hItem, nullptr, FALSE), -1);
    // Stopped so that the print below has a valid service number but no running service, which
    // also gives -1.
    SEEK_vStop(hDecoder(), SEEK_SERVICE_SPORTS);
    const std::string sNone =
        sPrinted([&](OSAL_FILE_OBJECT h) { return SEEK_n32Print(hDecoder(), SEEK_SERVICE_SPORTS, h, FALSE); },
                 &n32Count);
    EXPECT_EQ(n32Count, -1);
    // Numbers outside the known range get the name of the invalid value, not null. The expected
    // side is a std::string so that the characters are compared and not the pointers.
    EXPECT_EQ(SEEK_pacServiceName(7), std::string("SEEK_SERVICE_INVALID"));
    EXPECT_EQ(SEEK_pacStateName(SEEK_STATE_INVALID), std::string("SEEK_STATE_INVALID"));
    EXPECT_EQ(SP_SEEK_pacKindName(9), std::string("SP_SEEK_UNKNOWN"));
}

// Every allocation of a registration may fail: the registration then leaves neither an item nor
// a stored key, and once it goes through it is stored whole.
TEST_F(SeekTest, AFailedRegistrationLeavesNoKeys)
{
    ASSERT_NO_FATAL_FAILURE(vStartAll());
    // The artist has to be on the air for the registrations, and the check by the end relies on
    // the default title text "Title".
    ASSERT_NO_FATAL_FAILURE(vMusic(kMusicA, 7, 70));
    uint32_t un32Failures = 0;
    // Each round lets a later allocation fail, first the 1st, then the 2nd and so on, so that
    // every step of the registration gets its turn. The loop ends with the first round in which no
    // allocation failed; 400 is just an upper limit.
    for (uint32_t un32Nth = 1; un32Nth < 400; ++un32Nth)
    {
        SEEK_REG_ITEM_OBJECT hItem = nullptr;
        KRA_RETURN_CODE_ENUM eResult = KRA_RETURN_CODE_ERROR;
        uint32_t un32Failed = 0;
        {
            // The fault lasts for this inner block alone. The checks after it allocate memory
            // themselves and must not be hit.
            OS_SyscallFault<&OS_SYSCALLS_STRUCT::malloc> sNoMemory(un32Nth, ENOMEM, nullptr);
            eResult = AT_SEEK_eRegisterChannelContent(hDecoder(), AT_SEEK_ARTIST, n16Id(kMusicA), &hItem);
            // Read before the block ends, as the counter goes with the fault object.
            un32Failed = sNoMemory.un32Failed();
        }
        // The registration made fewer than un32Nth allocations, so it ran undisturbed: it has to
        // succeed, and its single tag has to be complete.
        if (un32Failed == 0)
        {
            ASSERT_EQ(eResult, KRA_RETURN_CODE_SUCCESS);
            ASSERT_EQ(ahItemTags(SEEK_SERVICE_ARTIST_TITLE).size(), 1u);
            EXPECT_EQ(sKey(ahItemTags(SEEK_SERVICE_ARTIST_TITLE)[0], "TitleText"), "Title");
            break;
        }
        ++un32Failures;
        if (eResult == KRA_RETURN_CODE_SUCCESS)
        {
            // A failure the registration did not need to see (a print, a scratch area reused).
            ASSERT_EQ(ahItemTags(SEEK_SERVICE_ARTIST_TITLE).size(), 1u) << un32Nth;
            // Removed so that the next round starts from nothing; otherwise it would get
            // ALREADY_PRESENT and test no allocation of a registration.
            ASSERT_EQ(SEEK_REG_ITEM_eRemove(hItem), KRA_RETURN_CODE_SUCCESS) << un32Nth;
        }
        // Holds for both outcomes: after a failure nothing may be left, and after a success the
        // removal just above has cleaned up.
        EXPECT_TRUE(ahItemTags(SEEK_SERVICE_ARTIST_TITLE).empty()) << "allocation " << un32Nth;
        EXPECT_EQ(SEEK_un32Items(hDecoder(), SEEK_SERVICE_ARTIST_TITLE), 0u) << "allocation " << un32Nth;
    }
    // Shows that faults were really injected. If none had taken effect, the first round would have
    // ended the loop with a count of 0.
    EXPECT_GT(un32Failures, 5u);
}

} // namespace
