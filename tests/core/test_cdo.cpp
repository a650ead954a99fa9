// Content descriptions: defaults and invalid handles, type switches with their areas released,
// identifiers set, compared and matched, the art kept with a reference of its own, printing and
// the walk over the type identifiers.
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "audio/ccache.h"
#include "audio/channel.h"
#include "audio/monitor/cme.h"
#include "audio/song_tag.h"
#include "core/kra_cdo.h"
#include "dataservices/art/art_joins.h"
#include "osal/test_task_support.h"
#include "test_cm_support.h"

namespace
{

using cfg_test::TempDir;

// The radio's integer identifier types, which the module link registers in the full library.
constexpr CID_TYPE_INTERFACE_STRUCT RADIO_ID_TYPE = {
    CID_VQR_ID, nullptr, nullptr, nullptr, CID_INT_MIN_CAPACITY, CID_INT_VALUE_INTERFACE};
// Differs from the row above in its type code alone. SetUp registers it, because vMusicIds asserts
// that updating an artist id succeeds.
constexpr CID_TYPE_INTERFACE_STRUCT ARTIST_ID_TYPE = {
    CID_VQR_ARTIST_ID, nullptr, nullptr, nullptr, CID_INT_MIN_CAPACITY, CID_INT_VALUE_INTERFACE};
// The song id counterpart, used for the second identifier that vMusicIds stores.
constexpr CID_TYPE_INTERFACE_STRUCT SONG_ID_TYPE = {
    CID_VQR_SONG_ID, nullptr, nullptr, nullptr, CID_INT_MIN_CAPACITY, CID_INT_VALUE_INTERFACE};

// Fixture that gives each test one channel in a fresh cache and that channel's own description.
// The cache lock is taken in SetUp and held through the whole test body, so the tests call the
// channel and description functions directly without locking.
class CdoTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(kernel_test::bOsalStart());
        ASSERT_EQ(CID_bInitialize(nullptr), TRUE);
        // TearDown does not undo type registration, so a later test in the same process can find
        // these types present. The check below registers a type just once and keeps the assertion
        // valid on every SetUp.
        for (const CID_TYPE_INTERFACE_STRUCT* psType : {&RADIO_ID_TYPE, &ARTIST_ID_TYPE, &SONG_ID_TYPE})
        {
            if (CID_bTypeRegistered(psType->eType) != TRUE)
            {
                ASSERT_EQ(CID_bRegisterType(psType), TRUE);
            }
        }
        // The services library start joins to descriptions.
        m_sServices = {};
        // Each of the four calls adds its layer's entries to the same structure, which was cleared
        // just before, so a slot that no layer fills stays empty.
        SONG_TAG_vFillCdoServices(&m_sServices);
        CHANNEL_vFillCdoServices(&m_sServices);
        CME_vFillCdoServices(&m_sServices);
        ART_SERVICE_vFillCdoServices(&m_sServices);
        // The structure is a fixture member, so its address stays valid until TearDown sets the
        // services back to null.
        CDO_vServicesSet(&m_sServices);
        ASSERT_EQ(CDO_bInitialize(), TRUE);
        m_hCache = CCACHE_hCreate(nullptr, "CCACHE");
        ASSERT_NE(m_hCache, nullptr);
        // Descriptions are used under their channel's lock, as the decoder task holds it.
        ASSERT_EQ(KRAO_bLock(m_hCache, KRAO_LOCK_WAIT_FOREVER), TRUE);
        m_hChannel = CHANNEL_hCreate(m_hCache, 5, 10);
        ASSERT_NE(m_hChannel, nullptr);
        // The handle is borrowed: the channel owns this description, so TearDown destroys the
        // channel and never the description itself.
        m_hCdo = CHANNEL_hOwnCDO(m_hChannel);
        ASSERT_NE(m_hCdo, nullptr);
        (void)CHANNEL_un32EventMask(m_hChannel); // the new channel's initial bits
    }
    // Undoes SetUp in reverse. The channel goes first, while the lock is still held and the
    // services are still set, since releasing its description can need both. The cache is
    // destroyed after its lock is released, and the services are detached last.
    void TearDown() override
    {
        CHANNEL_vDestroy(m_hChannel);
        KRAO_vUnlock(m_hCache);
        CCACHE_vDestroy(m_hCache);
        CDO_vServicesSet(nullptr);
    }
    // Needed by tests that expect event bits, because an unsubscribed channel is updated without
    // any. A failed ASSERT leaves just this helper, not the calling test.
    void vSubscribe() { ASSERT_EQ(CHANNEL_un8SetAttributes(m_hChannel, CHANNEL_ATTRIBUTE_SUBSCRIBED), 2); }
    // The cast holds only while the description's type is CDO_MUSIC. Fetch the pointer again after
    // a type switch rather than keeping it, because leaving the type releases what the area holds.
    MUSIC_CONTENT_STRUCT* psMusicArea() { return static_cast<MUSIC_CONTENT_STRUCT*>(CDO_pvTypeData(m_hCdo)); }
    // Gives a music description an artist id and a song id.
    void vMusicIds(CDO_OBJECT hCdo, uint32_t un32Artist, uint32_t un32Song)
    {
        // The type must be taken first, since the area is read as a music area right after. A
        // successful switch returns the same handle it was given.
        ASSERT_EQ(CDO_hChangeType(hCdo, CDO_MUSIC), hCdo);
        MUSIC_CONTENT_STRUCT* psArea = static_cast<MUSIC_CONTENT_STRUCT*>(CDO_pvTypeData(hCdo));
        // The update receives the address of the handle slot inside the area, so the identifier is
        // stored in the description itself and is released when the description leaves the music
        // type.
        ASSERT_EQ(CME_bUpdateCID(hCdo, CID_VQR_ARTIST_ID, &un32Artist, &psArea->hArtistId), TRUE);
        ASSERT_EQ(CME_bUpdateCID(hCdo, CID_VQR_SONG_ID, &un32Song, &psArea->hSongId), TRUE);
    }

    CDO_SERVICES_STRUCT m_sServices = {};
    CCACHE_OBJECT m_hCache = nullptr;
    CHANNEL_OBJECT m_hChannel = nullptr;
    // Owned by m_hChannel and valid as long as that channel.
    CDO_OBJECT m_hCdo = nullptr;
};

// Turns a null string into empty text, because building a std::string from a null pointer is
// undefined. Null and empty then look the same, so checks for a cleared field compare the handle
// with nullptr instead.
std::string sText(STRING_OBJECT hString)
{
    return (hString != nullptr) ? STRING_pacCStr(hString) : "";
}

// ---------------------------------------------------------------------------------------------
// Defaults
// ---------------------------------------------------------------------------------------------

TEST_F(CdoTest, NewDescriptionIsUnknownAndEmpty)
{
    // These calls go through the members of CDO, while most later tests call the CDO_ functions
    // directly, so both ways in are exercised.
    EXPECT_EQ(CDO.eType(m_hCdo), CDO_UNKNOWN);
    EXPECT_STREQ(CDO.pacDescription(m_hCdo), "Unknown Content Type");
    EXPECT_EQ(CDO.hId(m_hCdo), nullptr);
    EXPECT_EQ(CDO.hArtist(m_hCdo), nullptr);
    EXPECT_EQ(CDO.hArtistId(m_hCdo), nullptr);
    EXPECT_EQ(CDO.hTitle(m_hCdo), nullptr);
    EXPECT_EQ(CDO.hComposer(m_hCdo), nullptr);
    EXPECT_EQ(CDO.hContentInfo(m_hCdo), nullptr);
    EXPECT_EQ(CDO.hArtImage(m_hCdo), nullptr);
    // A new description answers 0 here, whereas an invalid handle answers CDO_ART_ID_NONE.
    EXPECT_EQ(CDO_n32ArtId(m_hCdo), 0);
    EXPECT_EQ(KRAO_hParent(m_hCdo), m_hChannel);
    // The way back from the type area to its description works even for the UNKNOWN type. It also
    // shows that this type has a non-null area, because a null area pointer maps to a null
    // description.
    EXPECT_EQ(CDO_hFromTypeData(CDO_pvTypeData(m_hCdo)), m_hCdo);
}

TEST_F(CdoTest, InvalidHandlesGiveTheDefaultsAndChangeNothing)
{
    // Created under the fixture's channel and destroyed at once, which leaves a non-null handle
    // whose object is gone. The loop runs every check with null first and then with this handle.
    CDO_OBJECT hGone = CDO_hCreate(m_hChannel);
    ASSERT_NE(hGone, nullptr);
    CDO_vDestroy(hGone);
    for (CDO_OBJECT hBad : {static_cast<CDO_OBJECT>(nullptr), hGone})
    {
        EXPECT_EQ(CDO_eType(hBad), CDO_INVALID);
        EXPECT_STREQ(CDO_pacDescription(hBad), "Invalid Content Type");
        EXPECT_EQ(CDO_hId(hBad), nullptr);
        EXPECT_EQ(CDO_hArtistId(hBad), nullptr);
        EXPECT_EQ(CDO_hArtImage(hBad), nullptr);
        EXPECT_EQ(CDO_n32ArtId(hBad), CDO_ART_ID_NONE);
        // The invalid handle is tried on each side, because either one alone must make the
        // comparison invalid.
        EXPECT_EQ(CDO_n16Compare(hBad, m_hCdo), CDO_COMPARE_INVALID);
        EXPECT_EQ(CDO_n16Compare(m_hCdo, hBad), CDO_COMPARE_INVALID);
        EXPECT_EQ(CDO_bContentMatches(hBad, nullptr), FALSE);
        EXPECT_EQ(CDO_n32Print(hBad, nullptr), -1);
        EXPECT_EQ(CDO_hChangeType(hBad, CDO_MUSIC), nullptr);
        EXPECT_EQ(CDO_pvTypeData(hBad), nullptr);
        // This call and the next return nothing, so they pass by coming back normally. For hGone
        // the second one is a repeated destroy.
        CDO_vSetArtId(hBad, 3);
        CDO_vDestroy(hBad);
    }
    EXPECT_EQ(CDO_hFromTypeData(nullptr), nullptr);
    EXPECT_EQ(CDO_hCreateCid(nullptr, CID_ARTIST_TEXT, "x"), nullptr);
    // A description without owner has no pool to take identifiers from.
    CDO_OBJECT hOrphan = CDO_hCreate(nullptr);
    // Creation without an owner succeeds; it is taking an identifier that fails afterwards.
    ASSERT_NE(hOrphan, nullptr);
    EXPECT_EQ(CDO_hCreateCid(hOrphan, CID_ARTIST_TEXT, "x"), nullptr);
    CDO_vDestroy(hOrphan);
}

// ---------------------------------------------------------------------------------------------
// Type switches
// ---------------------------------------------------------------------------------------------

TEST_F(CdoTest, TypeSwitchesTakeTheDefaultAreaOfEachType)
{
    struct Case
    {
        // Held as a plain integer rather than the enum, so that codes belonging to no type, such
        // as 'Z' and 0, can be asked for too.
        uint32_t eCode;             // code asked for
        CDO_TYPE_ENUM eType;        // type taken
        const char* pacDescription; // its description
    };
    const Case asCases[] = {
        {CDO_ENTERTAINMENT, CDO_ENTERTAINMENT, "Entertainment"},
        {CDO_MUSIC, CDO_MUSIC, "Music"},
        {CDO_NEWS, CDO_NEWS, "News"},
        {CDO_NON_PROGRAM, CDO_NON_PROGRAM, "Non-Program"},
        {CDO_REPORT, CDO_REPORT, "Traffic and Weather Reports"},
        {CDO_SPORTS, CDO_SPORTS, "Sports"},
        {CDO_UNKNOWN, CDO_UNKNOWN, "Unknown Content Type"},
        {'Z', CDO_UNKNOWN, "Unknown Content Type"},
        {0, CDO_UNKNOWN, "Unknown Content Type"},
    };
    // The description is not reset between rows, so each switch starts from the type the previous
    // row left: MUSIC is entered from ENTERTAINMENT, and 'Z' is tried when the type is already
    // UNKNOWN.
    for (const Case& sCase : asCases)
    {
        SCOPED_TRACE(sCase.eCode);
        // The handle comes back even for an unknown code, so the return value does not tell
        // whether the requested type was taken. A caller has to read the type for that.
        EXPECT_EQ(CDO_hChangeType(m_hCdo, sCase.eCode), m_hCdo);
        EXPECT_EQ(CDO_eType(m_hCdo), sCase.eType);
        EXPECT_STREQ(CDO_pacDescription(m_hCdo), sCase.pacDescription);
    }
    // The letter accessors answer only for their own type.
    struct Accessor
    {
        CDO_TYPE_ENUM eType;              // the accessor's type
        uint32_t (*eSubType)(CDO_OBJECT); // letter
        CID_OBJECT (*hId)(CDO_OBJECT);    // identifier
    };
    // Music has no single identifier accessor in this table, so its artist id accessor stands in
    // the identifier column.
    const Accessor asAccessors[] = {
        {CDO_ENTERTAINMENT, ENTERTAINMENT.eSubType, ENTERTAINMENT.hId},
        {CDO_NEWS, NEWS.eSubType, NEWS.hId},
        {CDO_NON_PROGRAM, NON_PROGRAM.eSubType, NON_PROGRAM.hId},
        {CDO_MUSIC, MUSIC.eSubType, MUSIC.hArtistId},
    };
    // Each of the four types is taken in turn and checked against the other three, which gives
    // twelve mismatched pairs.
    for (const Accessor& sAccessor : asAccessors)
    {
        SCOPED_TRACE(static_cast<char>(sAccessor.eType));
        ASSERT_EQ(CDO_hChangeType(m_hCdo, sAccessor.eType), m_hCdo);
        // A letter planted in the area is what its own type's accessor reports.
        *static_cast<uint32_t*>(CDO_pvTypeData(m_hCdo)) = 'O';
        // Relies on the letter being the first 32-bit word of the area in all four types, as the
        // write above assumes.
        EXPECT_EQ(sAccessor.eSubType(m_hCdo), static_cast<uint32_t>('O'));
        for (const Accessor& sOther : asAccessors)
        {
            // The planted 'O' is still in the area at this point, so getting CDO_SUBTYPE_NONE
            // shows that an accessor tests the description's type before it reads the letter.
            if (sOther.eType != sAccessor.eType)
            {
                EXPECT_EQ(sOther.eSubType(m_hCdo), CDO_SUBTYPE_NONE);
                EXPECT_EQ(sOther.hId(m_hCdo), nullptr);
            }
        }
        // Leaving the type and coming back gives the default letter again.
        ASSERT_EQ(CDO_hChangeType(m_hCdo, CDO_UNKNOWN), m_hCdo);
        // The detour through UNKNOWN matters: asking for the type already held would keep the area
        // and the planted letter with it.
        ASSERT_EQ(CDO_hChangeType(m_hCdo, sAccessor.eType), m_hCdo);
        EXPECT_EQ(sAccessor.eSubType(m_hCdo), CDO_SUBTYPE_NONE);
    }
}

TEST_F(CdoTest, SameTypeKeepsTheAreaAndAnUnknownCodeReleasesIt)
{
    vMusicIds(m_hCdo, 11, 22);
    // The handle is kept beyond the switch below, to follow the same identifier through its
    // release and its reuse.
    CID_OBJECT hArtistId = MUSIC_hArtistId(m_hCdo);
    ASSERT_NE(hArtistId, nullptr);
    // Taking '$' again changes nothing.
    EXPECT_EQ(CDO_hChangeType(m_hCdo, CDO_MUSIC), m_hCdo);
    EXPECT_EQ(MUSIC_hArtistId(m_hCdo), hArtistId);
    // An unknown code leaves it UNKNOWN with the identifiers back in the cache's pool.
    EXPECT_EQ(CDO_hChangeType(m_hCdo, 'Z'), m_hCdo);
    EXPECT_EQ(CDO_eType(m_hCdo), CDO_UNKNOWN);
    // The handle can still be read after the release because the identifier went back to the pool
    // of the cache, which lives until TearDown.
    EXPECT_EQ(CID_un8Flags(hArtistId), CID_FLAG_FREE);
    ASSERT_EQ(CDO_hChangeType(m_hCdo, CDO_MUSIC), m_hCdo);
    EXPECT_EQ(MUSIC_hArtistId(m_hCdo), nullptr);
    EXPECT_EQ(MUSIC_hSongId(m_hCdo), nullptr);
    // The pool hands the freed identifier out again.
    uint32_t un32Artist = 33;
    EXPECT_EQ(CME_bUpdateCID(m_hCdo, CID_VQR_ARTIST_ID, &un32Artist, &psMusicArea()->hArtistId), TRUE);
    // The same handle now stands for 33 instead of 11, so code that keeps an identifier handle
    // past its release may find it holding another value.
    EXPECT_EQ(MUSIC_hArtistId(m_hCdo), hArtistId);
}

// ---------------------------------------------------------------------------------------------
// Identifiers
// ---------------------------------------------------------------------------------------------

TEST_F(CdoTest, TextUpdatesSetIdentifiersAndNotifySubscribedChannels)
{
    // Subscribing can leave bits of its own, which the read after it takes away, so the first row
    // sees the bits of its own update and nothing else.
    vSubscribe();
    (void)CHANNEL_un32EventMask(m_hChannel);
    const CDO_TEXT_DATA_STRUCT sFirst = {"Abba", "Waterloo", "Andersson", "1974"};
    struct Case
    {
        const char* pacName;                // step
        const CDO_TEXT_DATA_STRUCT* psData; // texts
        uint32_t un32Mask;                  // fields applied
        uint32_t un32Events;                // bits the channel gets
    };
    // The artist text is present but its bit is not in the row's mask, so it must not reach the
    // description.
    const CDO_TEXT_DATA_STRUCT sTitleOnly = {"ignored", "SOS", nullptr, nullptr};
    // Covers both ways to clear a field whose bit is set: an empty text for the artist and a null
    // pointer for the composer.
    const CDO_TEXT_DATA_STRUCT sCleared = {"", nullptr, nullptr, nullptr};
    // The rows build on each other and must stay in this order. The second expects no bits because
    // the first already stored the same texts, and the clearing row gets bits because both fields
    // were still filled.
    const Case asCases[] = {
        {"all four", &sFirst, 0xF,
         CHANNEL_EVENT_ARTIST | CHANNEL_EVENT_TITLE | CHANNEL_EVENT_COMPOSER | CHANNEL_EVENT_CONTENTINFO},
        {"same again", &sFirst, 0xF, 0},
        {"title by mask", &sTitleOnly, CDO_FIELD_TITLE, CHANNEL_EVENT_TITLE},
        {"empty artist clears", &sCleared, CDO_FIELD_ARTIST | CDO_FIELD_COMPOSER,
         CHANNEL_EVENT_ARTIST | CHANNEL_EVENT_COMPOSER},
        {"mask 0", &sFirst, 0, 0},
    };
    for (const Case& sCase : asCases)
    {
        SCOPED_TRACE(sCase.pacName);
        EXPECT_EQ(CDO_eUpdateText(m_hChannel, sCase.psData, sCase.un32Mask), KRA_RETURN_CODE_SUCCESS);
        // Reading the mask also empties it. All four bits were delivered in the first row, yet the
        // second row reads 0.
        EXPECT_EQ(CHANNEL_un32EventMask(m_hChannel), sCase.un32Events);
    }
    // The state after all rows: the artist and composer were cleared, the title was replaced by
    // SOS, and the content info has kept the 1974 of the first row.
    EXPECT_EQ(CDO_hArtist(m_hCdo), nullptr);
    EXPECT_EQ(sText(CDO_hTitle(m_hCdo)), "SOS");
    EXPECT_EQ(CDO_hComposer(m_hCdo), nullptr);
    EXPECT_EQ(sText(CDO_hContentInfo(m_hCdo)), "1974");
    EXPECT_EQ(CID_eType(CDO_hTitleId(m_hCdo)), CID_TITLE_TEXT);
    EXPECT_EQ(CID_eType(CDO_hContentInfoId(m_hCdo)), CID_CONTENTINFO_TEXT);

    // Refusals.
    EXPECT_EQ(CDO_eUpdateText(m_hChannel, nullptr, 0xF), KRA_RETURN_CODE_INVALID_INPUT);
    EXPECT_EQ(CDO_eUpdateText(nullptr, &sFirst, 0xF), KRA_RETURN_CODE_INVALID_OBJECT);
}

// Without the services of the layers above, each step that needs one is skipped: no own
// description, no identifiers, no art; identifiers already held are still released.
TEST_F(CdoTest, EmptyServiceSlotsSkipTheirSteps)
{
    vSubscribe();
    const CDO_TEXT_DATA_STRUCT sTexts = {"Abba", "Waterloo", nullptr, nullptr};
    // Given an identifier while the services are still set, so that its destruction further down
    // has something to release without them.
    CDO_OBJECT hHeld = CDO_hCreate(m_hChannel);
    ASSERT_NE(hHeld, nullptr);
    const uint32_t un32Artist = 7;
    ASSERT_EQ(CDO_hChangeType(hHeld, CDO_MUSIC), hHeld);
    ASSERT_EQ(CME_bUpdateCID(hHeld, CID_VQR_ARTIST_ID, &un32Artist,
                             &static_cast<MUSIC_CONTENT_STRUCT*>(CDO_pvTypeData(hHeld))->hArtistId),
              TRUE);
    (void)CHANNEL_un32EventMask(m_hChannel);

    CDO_vServicesSet(nullptr);
    // With no service to find the channel's own description, the update reports an invalid object
    // although the channel itself is valid.
    EXPECT_EQ(CDO_eUpdateText(m_hChannel, &sTexts, 0xF), KRA_RETURN_CODE_INVALID_OBJECT);
    EXPECT_EQ(CDO_hCreateCid(m_hCdo, CID_ARTIST_TEXT, "Abba"), nullptr);
    // Unlike the text update, the art update reports success when its service is absent and leaves
    // the description without an image.
    EXPECT_EQ(CDO_eUpdateArt(m_hCdo, m_hChannel), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(CDO_hArtImage(m_hCdo), nullptr);
    EXPECT_EQ(CHANNEL_un32EventMask(m_hChannel), 0u) << "nobody to notify";
    // Leaving the music type and destroying still release the identifier (a leak otherwise).
    CDO_vDestroy(hHeld);

    // A registered row's hooks replace none: REPORT has none of its own.
    static uint32_t sun32Released = 0;
    // The counter is static so that the lambda below can reach it without a capture, which its
    // conversion to a plain function pointer requires. It is reset here because a static keeps its
    // value if the test runs again in the same process.
    sun32Released = 0;
    static constexpr CDO_TYPE_HOOKS_STRUCT REPORT_HOOKS = {
        nullptr, nullptr, [](void*) { ++sun32Released; }, nullptr, nullptr, nullptr, nullptr};
    // A copy, so that the fixture's own table stays unchanged and can be put back at the end.
    CDO_SERVICES_STRUCT sReports = m_sServices;
    sReports.psReportHooks = &REPORT_HOOKS;
    ASSERT_EQ(CDO_hChangeType(m_hCdo, CDO_REPORT), m_hCdo);
    ASSERT_EQ(CDO_hChangeType(m_hCdo, CDO_UNKNOWN), m_hCdo);
    // The services are still null here, so entering and leaving REPORT must not reach the counter.
    EXPECT_EQ(sun32Released, 0u) << "no hooks registered";
    CDO_vServicesSet(&sReports);
    ASSERT_EQ(CDO_hChangeType(m_hCdo, CDO_REPORT), m_hCdo);
    ASSERT_EQ(CDO_hChangeType(m_hCdo, CDO_UNKNOWN), m_hCdo);
    // Exactly one call for entering and leaving the type once: the hook runs on leaving, with
    // nothing counted for the entry.
    EXPECT_EQ(sun32Released, 1u) << "the registered release hook ran";
    // Puts the fixture's table back before the local one goes out of scope, and gives TearDown the
    // services it expects when it destroys the channel.
    CDO_vServicesSet(&m_sServices);
}

TEST_F(CdoTest, UnsubscribedChannelIsUpdatedWithoutNotice)
{
    const CDO_TEXT_DATA_STRUCT sData = {"Abba", "Waterloo", nullptr, nullptr};
    EXPECT_EQ(CDO_eUpdateText(m_hChannel, &sData, 0xF), KRA_RETURN_CODE_SUCCESS);
    // No bits arrive even though the texts were applied. This depends on SetUp having already read
    // away the new channel's initial bits.
    EXPECT_EQ(CHANNEL_un32EventMask(m_hChannel), 0u);
    EXPECT_EQ(sText(CDO_hArtist(m_hCdo)), "Abba");
    // A changed text reuses the description's identifier.
    CID_OBJECT hArtist = CDO_hArtistId(m_hCdo);
    const CDO_TEXT_DATA_STRUCT sNext = {"Queen", nullptr, nullptr, nullptr};
    EXPECT_EQ(CDO_eUpdateText(m_hChannel, &sNext, CDO_FIELD_ARTIST), KRA_RETURN_CODE_SUCCESS);
    // The text changes in place behind an unchanged handle, so whoever keeps the handle sees Queen
    // instead of Abba. A changed text cannot be detected by comparing handles.
    EXPECT_EQ(CDO_hArtistId(m_hCdo), hArtist);
    EXPECT_EQ(sText(CDO_hArtist(m_hCdo)), "Queen");
}

TEST_F(CdoTest, ContentMatchesAnyOfItsIdentifiers)
{
    const CDO_TEXT_DATA_STRUCT sData = {"Abba", "Waterloo", "Andersson", "1974"};
    ASSERT_EQ(CDO_eUpdateText(m_hChannel, &sData, 0xF), KRA_RETURN_CODE_SUCCESS);
    // Adds two integer identifiers to the four texts, so the probes can hit either the common
    // fields or the music area.
    vMusicIds(m_hCdo, 11, 22);
    const uint32_t un32Eleven = 11;
    const uint32_t un32Other = 99;
    const uint32_t un32Music = CDO_MUSIC;
    struct Case
    {
        const char* pacName; // probe
        uint32_t eType;      // its type
        // What this points to depends on the type: the characters themselves for a text type, a
        // 32-bit value for an integer type.
        const void* pvRaw;   // its value
        BOOLEAN bMatch;      // expected
    };
    const Case asCases[] = {
        {"artist", CID_ARTIST_TEXT, "Abba", TRUE},
        {"title", CID_TITLE_TEXT, "Waterloo", TRUE},
        {"composer", CID_COMPOSER_TEXT, "Andersson", TRUE},
        {"content info", CID_CONTENTINFO_TEXT, "1974", TRUE},
        {"artist text as title", CID_TITLE_TEXT, "Abba", FALSE},
        {"other artist", CID_ARTIST_TEXT, "Queen", FALSE},
        {"music artist id", CID_VQR_ARTIST_ID, &un32Eleven, TRUE},
        {"other artist id", CID_VQR_ARTIST_ID, &un32Other, FALSE},
        {"type id not registered", CID_VQR_ID, &un32Music, FALSE},
    };
    for (const Case& sCase : asCases)
    {
        SCOPED_TRACE(sCase.pacName);
        // The probe is an identifier of its own, separate from those in the description, so a
        // match comes from equal type and value and not from equal handles.
        CID_OBJECT hProbe = CID_hCreate(sCase.eType, sCase.pvRaw);
        ASSERT_NE(hProbe, nullptr);
        EXPECT_EQ(CDO_bContentMatches(m_hCdo, hProbe), sCase.bMatch);
        CID_vRelease(hProbe);
    }
    EXPECT_EQ(CDO_bContentMatches(m_hCdo, nullptr), FALSE);

    // Once registered, the type's identifier matches too.
    CID_OBJECT hMusicId = CID_hCreate(CID_VQR_ID, &un32Music);
    ASSERT_NE(hMusicId, nullptr);
    // The description became music before this call, yet it reports the identifier below, so
    // registering one also reaches descriptions that already have the type.
    CDO_vSetTypeId(CDO_MUSIC, hMusicId);
    CID_OBJECT hProbe = CID_hCreate(CID_VQR_ID, &un32Music);
    EXPECT_EQ(CDO_bContentMatches(m_hCdo, hProbe), TRUE);
    EXPECT_EQ(CDO_hId(m_hCdo), hMusicId);
    // The type's identifier is state shared by all descriptions and outlives this test, so it is
    // removed before the handle it refers to is released.
    CDO_vSetTypeId(CDO_MUSIC, nullptr);
    CID_vRelease(hProbe);
    CID_vRelease(hMusicId);
}

TEST_F(CdoTest, ComparisonOrdersDescriptionsOfOneType)
{
    // The second channel lives in the same cache, so the lock taken in SetUp covers its
    // description as well.
    CHANNEL_OBJECT hOther = CHANNEL_hCreate(m_hCache, 6, 11);
    ASSERT_NE(hOther, nullptr);
    CDO_OBJECT hB = CHANNEL_hOwnCDO(hOther);
    // Two distinct UNKNOWN descriptions differ; one with itself is equal.
    EXPECT_EQ(CDO.n16Compare(m_hCdo, hB), -1);
    EXPECT_EQ(CDO_n16Compare(m_hCdo, m_hCdo), 0);
    // Different types cannot be ordered.
    ASSERT_EQ(CDO_hChangeType(hB, CDO_NEWS), hB);
    EXPECT_EQ(CDO_n16Compare(m_hCdo, hB), CDO_COMPARE_INVALID);
    // Sub-type descriptions without identifiers are equal.
    ASSERT_EQ(CDO_hChangeType(m_hCdo, CDO_NEWS), m_hCdo);
    EXPECT_EQ(CDO_n16Compare(m_hCdo, hB), 0);
    // Music: artist ids first, then song ids.
    struct Case
    {
        uint32_t un32ArtistA, un32SongA, un32ArtistB, un32SongB; // ids of both sides
        int iSign;                                               // sign of the result
    };
    // The last row shows the priority: artist 1 is below artist 2, so the result is negative
    // although song 9 is above song 1. Song ids decide when the artists are equal, as in 1/3
    // against 1/2.
    const Case asCases[] = {
        {1, 1, 1, 1, 0},  {1, 1, 2, 1, -1}, {2, 1, 1, 1, 1},
        {1, 1, 1, 2, -1}, {1, 3, 1, 2, 1},  {1, 9, 2, 1, -1},
    };
    for (const Case& sCase : asCases)
    {
        SCOPED_TRACE(::testing::Message() << sCase.un32ArtistA << "/" << sCase.un32SongA << " vs "
                                          << sCase.un32ArtistB << "/" << sCase.un32SongB);
        // Passing through UNKNOWN drops the identifiers of the previous row, so each comparison
        // starts from freshly filled music areas on both sides.
        ASSERT_EQ(CDO_hChangeType(m_hCdo, CDO_UNKNOWN), m_hCdo);
        ASSERT_EQ(CDO_hChangeType(hB, CDO_UNKNOWN), hB);
        vMusicIds(m_hCdo, sCase.un32ArtistA, sCase.un32SongA);
        vMusicIds(hB, sCase.un32ArtistB, sCase.un32SongB);
        const int16_t n16Result = CDO_n16Compare(m_hCdo, hB);
        // Reduces the result to its sign, because the size of a nonzero result is not part of what
        // is checked: -7 becomes 0 - 1 = -1, and 7 becomes 1 - 0 = 1.
        EXPECT_EQ((n16Result > 0) - (n16Result < 0), sCase.iSign);
        // The record's equal hook agrees on equality.
        const CDO_TYPE_HOOKS_STRUCT* psHooks = CDO_psTypeRecord(CDO_MUSIC)->psHooks;
        // The hook answers 0 for equal and -1 for any difference, so it must not be read as a
        // boolean or used for ordering.
        EXPECT_EQ(psHooks->n16Equal(CDO_pvTypeData(m_hCdo), CDO_pvTypeData(hB)), sCase.iSign == 0 ? 0 : -1);
    }
    // This takes hB with it, since that description belongs to the channel.
    CHANNEL_vDestroy(hOther);
}

// ---------------------------------------------------------------------------------------------
// Printing
// ---------------------------------------------------------------------------------------------

std::string sHex(const void* pvAddress)
{
    // Enough room for a 64-bit address: 2 characters of prefix, up to 16 digits and the terminator
    // make 19. A null pointer comes out as 0x0.
    char acText[32];
    snprintf(acText, sizeof(acText), "0x%" PRIxPTR, reinterpret_cast<uintptr_t>(pvAddress));
    return acText;
}

// The generic frame of a print around the type's own part.
std::string sFrame(CDO_OBJECT hCdo, const char* pacName, const char* pacDescription,
                   const std::string& sTypePart)
{
    // The two 50-character rulers must match the printed layout exactly, since the whole output is
    // compared character by character.
    const std::string sPlus = std::string(50, '+') + "\n";
    const std::string sDash = std::string(50, '-') + "\n";
    std::string s = "\n" + sPlus + "Content Description Object (CDO)\n" + sDash;
    s += "hCDO = " + sHex(hCdo) + "\n" + sDash + "\n";
    s += std::string("eType: ") + pacName + "\n\n" + "pacDescription: " + pacDescription + "\n\n";
    s += "Content Description Id (hId = " + sHex(CDO_hId(hCdo)) + ")\n\n" + sDash + "\n";
    // The frame carries the handles of the text fields and not their texts, so the artist name set
    // by the test does not appear in the expected output.
    s += "Artist (hCID = " + sHex(CDO_hArtistId(hCdo)) + ")\n\n";
    s += "Title (hCID = " + sHex(CDO_hTitleId(hCdo)) + ")\n\n";
    s += "Composer (hCID = " + sHex(CDO_hComposerId(hCdo)) + ")\n\n";
    s += "ContentInfo (hCID = " + sHex(CDO_hContentInfoId(hCdo)) + ")\n\n";
    // For UNKNOWN the type part is empty and the closing ruler follows the dashes and blank line
    // directly.
    s += sDash + "\n" + sTypePart + sPlus + "\n";
    return s;
}

TEST_F(CdoTest, PrintLaysOutTheDescriptionAndItsType)
{
    TempDir cDir;
    const CDO_TEXT_DATA_STRUCT sData = {"Abba", nullptr, nullptr, nullptr};
    // Only the artist is set, so one text line shows a real address and the title, composer and
    // content info lines show 0x0.
    ASSERT_EQ(CDO_eUpdateText(m_hChannel, &sData, CDO_FIELD_ARTIST), KRA_RETURN_CODE_SUCCESS);
    const uint32_t un32Tag = 4711;
    struct Case
    {
        const char* pacName;     // description
        uint32_t eType;          // type
        uint32_t un32Letter;     // planted sub-type letter, 0 for none
        bool bSongTag;           // give the music area a song tag
        const char* pacTypeName; // printed type name
        std::string sTypePart;   // the type's own print
    };
    // The letters include one without a name for its type: 'Q' prints as ENTERTAINMENT_UNKNOWN.
    // The song tag row likewise plants 'A' in the loop and expects MUSIC_UNKNOWN.
    const Case asCases[] = {
        {"unknown", CDO_UNKNOWN, 0, false, "CDO_UNKNOWN", ""},
        {"news", CDO_NEWS, 'W', false, "CDO_NEWS", "eSubType: NEWS_WEATHER\n\nhId:\n\n"},
        {"entertainment, unknown letter", CDO_ENTERTAINMENT, 'Q', false, "CDO_ENTERTAINMENT",
         "eSubType: ENTERTAINMENT_UNKNOWN\n\nhId:\n\n"},
        {"non-program", CDO_NON_PROGRAM, 'V', false, "CDO_NON_PROGRAM",
         "eSubType: NON_PROGRAM_VOICE\n\nhId:\n\n"},
        {"music without song tag", CDO_MUSIC, 'X', false, "CDO_MUSIC",
         "eSubType: MUSIC_MIX\n\nhArtistId:\n\nhSongId:\n\n\n"},
        {"music with song tag", CDO_MUSIC, 0, true, "CDO_MUSIC",
         "eSubType: MUSIC_UNKNOWN\n\nhArtistId:\n\nhSongId:\n\nStoreSongTag = 4711\n\n"},
    };
    for (const Case& sCase : asCases)
    {
        SCOPED_TRACE(sCase.pacName);
        // Needed between the two music rows: switching from music to music would keep the area,
        // including the letter planted by the earlier row.
        ASSERT_EQ(CDO_hChangeType(m_hCdo, CDO_UNKNOWN), m_hCdo);
        ASSERT_EQ(CDO_hChangeType(m_hCdo, sCase.eType), m_hCdo);
        if (sCase.un32Letter != 0)
        {
            *static_cast<uint32_t*>(CDO_pvTypeData(m_hCdo)) = sCase.un32Letter;
        }
        if (sCase.bSongTag)
        {
            *static_cast<uint32_t*>(CDO_pvTypeData(m_hCdo)) = 'A';
            ASSERT_EQ(CME_bUpdateCID(m_hCdo, CID_SONG_TAG_ID, &un32Tag, &psMusicArea()->hSongTag), TRUE);
            EXPECT_EQ(MUSIC.hSongTag(m_hCdo, MUSIC_SONG_TAG_KIND), psMusicArea()->hSongTag);
            // Any kind other than the one supported has to give null even while a tag is stored;
            // the next higher number stands for those.
            EXPECT_EQ(MUSIC_hSongTag(m_hCdo, MUSIC_SONG_TAG_KIND + 1), nullptr);
        }
        const std::string sPath = cDir.sFile("print.txt");
        cfg_test::OsalFile cFile(sPath, "w");
        ASSERT_NE(cFile.h(), nullptr);
        const int32_t n32Printed = CDO.n32Print(m_hCdo, cFile.h());
        // Closed before the file is read back, so that output still held in a buffer is written
        // out first.
        ASSERT_TRUE(cFile.bClose());
        const std::string sExpected =
            sFrame(m_hCdo, sCase.pacTypeName, CDO_pacDescription(m_hCdo), sCase.sTypePart);
        EXPECT_EQ(cfg_test::sReadFile(sPath), sExpected);
        // The return value is the total number of characters printed, frame and type part
        // together.
        EXPECT_EQ(n32Printed, static_cast<int32_t>(sExpected.size()));
    }
    EXPECT_EQ(CDO_n32Print(m_hCdo, nullptr), -1);
}

// ---------------------------------------------------------------------------------------------
// Type identifiers
// ---------------------------------------------------------------------------------------------

TEST_F(CdoTest, IterationVisitsTypesWithIdentifiersInTableOrder)
{
    // Registered in another order than the table's.
    const uint32_t aun32Codes[] = {CDO_SPORTS, CDO_MUSIC, CDO_REPORT};
    // Runs parallel to aun32Codes: index 0 is the sports identifier, 1 music and 2 reports. The
    // checks and the cleanup below rely on that pairing.
    std::vector<CID_OBJECT> ahIds;
    for (uint32_t un32Code : aun32Codes)
    {
        CID_OBJECT hId = CID_hCreate(CID_VQR_ID, &un32Code);
        ASSERT_NE(hId, nullptr);
        CDO_vSetTypeId(un32Code, hId);
        ahIds.push_back(hId);
    }
    CDO_vSetTypeId('Z', ahIds[0]); // unknown codes are ignored
    struct Visit
    {
        std::vector<char> acCodes;        // codes seen
        std::vector<std::string> asTexts; // descriptions seen
        // The default of 99 is far above the number of types, so an unchanged Visit never ends the
        // walk early.
        size_t tStopAfter = 99;           // FALSE after this many
    };
    // Captures nothing, so it can be passed as a plain callback; its state travels through
    // pvArgument, which must point to a Visit.
    auto bVisit = [](CID_OBJECT, CDO_TYPE_ENUM eType, const char* pacDescription, void* pvArgument) -> BOOLEAN
    {
        Visit* psVisit = static_cast<Visit*>(pvArgument);
        psVisit->acCodes.push_back(static_cast<char>(eType));
        psVisit->asTexts.push_back(pacDescription);
        // The visit is counted before the test. With tStopAfter at 1, the first type is recorded,
        // 1 < 1 fails, and FALSE ends the walk after that single entry.
        return (psVisit->acCodes.size() < psVisit->tStopAfter) ? TRUE : FALSE;
    };
    Visit sAll;
    EXPECT_EQ(CDO.bIterateTypes(bVisit, &sAll), TRUE);
    // Music, reports, sports, although sports was registered first. Types without an identifier,
    // such as news, are left out.
    EXPECT_EQ(sAll.acCodes, (std::vector<char>{'$', '*', '@'}));
    EXPECT_EQ(sAll.asTexts, (std::vector<std::string>{"Music", "Traffic and Weather Reports", "Sports"}));
    Visit sFirst;
    sFirst.tStopAfter = 1;
    // Stopping early still counts as a successful walk, so TRUE does not mean that every type was
    // visited. FALSE is the answer to a missing callback.
    EXPECT_EQ(CDO_bIterateTypes(bVisit, &sFirst), TRUE);
    EXPECT_EQ(sFirst.acCodes, (std::vector<char>{'$'}));
    EXPECT_EQ(CDO_bIterateTypes(nullptr, nullptr), FALSE);

    // A description taking a type carries its identifier; back to UNKNOWN it has none.
    ASSERT_EQ(CDO_hChangeType(m_hCdo, CDO_REPORT), m_hCdo);
    EXPECT_EQ(CDO_hId(m_hCdo), ahIds[2]);
    ASSERT_EQ(CDO_hChangeType(m_hCdo, CDO_UNKNOWN), m_hCdo);
    EXPECT_EQ(CDO_hId(m_hCdo), nullptr);

    // The type table outlives the test, so each entry is emptied before its identifier is released
    // and no later test meets a stale handle.
    for (size_t tIndex = 0; tIndex < ahIds.size(); ++tIndex)
    {
        CDO_vSetTypeId(aun32Codes[tIndex], nullptr);
        CID_vRelease(ahIds[tIndex]);
    }
    Visit sNone;
    // A walk that finds no identifiers succeeds without calling back. This also confirms that the
    // cleanup above emptied all the entries.
    EXPECT_EQ(CDO_bIterateTypes(bVisit, &sNone), TRUE);
    EXPECT_TRUE(sNone.acCodes.empty());
}

} // namespace
