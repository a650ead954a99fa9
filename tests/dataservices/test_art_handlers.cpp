// The channel-art and album-art handlers against a recording stand-in of the art service's
// slots: which associations, images and album items a unit hands over, and what a damaged unit
// gives.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/kra.h"
#include "core/kra_object.h"
#include "dataservices/art/albart.h"
#include "dataservices/art/chanart.h"
#include "dataservices/support/art_units.h"
#include "dataservices/support/broadcast.h"
#include "dataservices/support/environment.h"
#include "osal/osal_file.h"

namespace
{

using ds_kit::BitWriter;
using ds_kit::Bytes;

// The hardware-description value of the test module: product mask 0x4.
constexpr uint8_t kDiscovery = 3;

// ---------------------------------------------------------------------------------------------
// Recording slots
// ---------------------------------------------------------------------------------------------

struct CALL
{
    int iSlot;                               // 11 to 19
    std::vector<uint32_t> aArgs;             // the plain arguments in order
    ART_ASSOCIATION_STRUCT sAssociation;     // slot 13
    ART_IMAGE_ATTRIBUTES_STRUCT sAttributes; // slot 15
    ART_ALBUM_ITEM_STRUCT sItem;             // slots 16 and 17
    Bytes aData;                             // slot 15: the data bytes; slot 16: the image
    bool bArt;                               // slots 16 and 17: an art-object output was given
};

// The memory of one test: what the handlers called, and what the slots answer. The defaults accept
// everything, so a test sets only the answer it wants to differ. Each fixture object holds its
// own, which gives every test an empty list and default answers.
struct RECORDER
{
    std::vector<CALL> aCalls;
    uint32_t eBegin = ART_TABLE_GO_ON; // slot 11's answer
    BOOLEAN bAssociation = TRUE;       // slot 13's answer
    // Counted from 1: with 1 the first association clears the flag. SIZE_MAX is never reached, so
    // by default the flag is left as the handler set it.
    size_t tSkipAfter = SIZE_MAX;      // slot 13 clears the continue flag at this call
    BOOLEAN bImage = TRUE;             // slot 15's answer
    uint32_t eAlbum = 1;               // slot 17's answer
    ART_OBJECT hAlbumArt = nullptr;    // slot 17's art object

    std::vector<CALL> calls(int iSlot) const
    {
        std::vector<CALL> a;
        for (const CALL& r : aCalls)
        {
            if (r.iSlot == iSlot)
            {
                a.push_back(r);
            }
        }
        return a;
    }
    // The slot numbers in call order, for checking the whole sequence a unit causes rather than
    // single calls.
    std::vector<int> slots() const
    {
        std::vector<int> a;
        for (const CALL& r : aCalls)
        {
            a.push_back(r.iSlot);
        }
        return a;
    }
};

// The slots are plain functions without a context of their own, so they find the running test's
// recorder here. They use it unchecked: it must be set for as long as the recording table is
// installed.
RECORDER* gpsRecorder = nullptr;

// Appends a call and gives it back for the slot to fill in. The reference points into the vector
// and may dangle after the next rNew, so a slot must finish with it before another call is
// recorded.
CALL& rNew(int iSlot, std::vector<uint32_t> aArgs = {})
{
    gpsRecorder->aCalls.push_back(CALL{iSlot, std::move(aArgs), {}, {}, {}, {}, false});
    return gpsRecorder->aCalls.back();
}

// Records type, changed, category and high range in that order; tests read the changed flag as
// aArgs[1].
uint32_t eBegin(ART_SERVICE_OBJECT, uint8_t un8Type, uint8_t bChanged, uint8_t bCategory, uint8_t bHigh)
{
    rNew(11, {un8Type, bChanged, bCategory, bHigh});
    return gpsRecorder->eBegin;
}
BOOLEAN bEnd(ART_SERVICE_OBJECT)
{
    rNew(12);
    return TRUE;
}
BOOLEAN bAssociation(ART_SERVICE_OBJECT, const ART_ASSOCIATION_STRUCT* ps, uint8_t* pbContinue)
{
    rNew(13).sAssociation = *ps;
    // The call was recorded just above, so the count already includes it; that is what makes
    // tSkipAfter count from 1.
    if (gpsRecorder->calls(13).size() == gpsRecorder->tSkipAfter)
    {
        *pbContinue = 0;
    }
    return gpsRecorder->bAssociation;
}
BOOLEAN bComplete(ART_SERVICE_OBJECT, uint8_t bAlternate, uint8_t bHigh, uint8_t bCategory)
{
    rNew(14, {bAlternate, bHigh, bCategory});
    return TRUE;
}
BOOLEAN bImage(ART_SERVICE_OBJECT, const ART_IMAGE_ATTRIBUTES_STRUCT* ps, uint32_t un32Length,
               OSAL_BUFFER_OBJECT hPayload)
{
    CALL& r = rNew(15, {un32Length});
    r.sAttributes = *ps;
    const Bytes aAll = ds_kit::BytesOf(hPayload);
    // The payload can hold more than this image, such as a secondary behind the primary, so only
    // the announced length is kept. The smaller of the two sizes keeps the copy inside the bytes
    // that are there.
    r.aData.assign(aAll.begin(), aAll.begin() + std::min<size_t>(un32Length, aAll.size()));
    return gpsRecorder->bImage;
}
BOOLEAN bStore(ART_SERVICE_OBJECT, const ART_ALBUM_ITEM_STRUCT* ps, OSAL_BUFFER_OBJECT hImage, KRA_OBJECT,
               ART_OBJECT* phArt)
{
    CALL& r = rNew(16);
    r.sItem = *ps;
    r.aData = ds_kit::BytesOf(hImage);
    // Here the art object is an input: bArt tells whether a real object was passed, not merely a
    // place for one. Slot 17 records only the latter.
    r.bArt = (phArt != nullptr) && (*phArt != nullptr);
    return TRUE;
}
// Plays the service's look-up for an album item: the result code and the art object are set
// separately, so a test can combine them freely.
uint32_t eAlbum(ART_SERVICE_OBJECT, const ART_ALBUM_ITEM_STRUCT* ps, ART_OBJECT* phArt)
{
    CALL& r = rNew(17);
    r.sItem = *ps;
    r.bArt = (phArt != nullptr);
    if (phArt != nullptr)
    {
        *phArt = gpsRecorder->hAlbumArt;
    }
    return gpsRecorder->eAlbum;
}
BOOLEAN bBeginAlbum(ART_SERVICE_OBJECT)
{
    rNew(18);
    return TRUE;
}
BOOLEAN bEndAlbum(ART_SERVICE_OBJECT)
{
    rNew(19);
    return TRUE;
}

// The position in this list is what ties a function to its slot: eBegin is slot 11, bEndAlbum slot
// 19. The numbers passed to rNew must follow the same order.
constexpr ART_SERVICE_HANDLER_SERVICES_STRUCT kRecording = {eBegin, bEnd,   bAssociation, bComplete, bImage,
                                                            bStore, eAlbum, bBeginAlbum,  bEndAlbum};

// ---------------------------------------------------------------------------------------------
// Units
// ---------------------------------------------------------------------------------------------

using ds_kit::AlbumImage;
using ds_kit::AlbumUnit;
using ds_kit::ChannelUnit;
using ds_kit::ENTRY;
using ds_kit::ImageUnit;
using ds_kit::SEGMENT;
using ds_kit::Table;

// ---------------------------------------------------------------------------------------------
// Fixture
// ---------------------------------------------------------------------------------------------

// Whether a handler could be made before any hardware-description value was read.
bool gbMadeWithoutDiscovery = true;

// Gives each test a fresh channel-art and album-art handler wired to the recorder, and checks
// afterwards that no payload block was kept. The system itself is started once for the whole
// suite, because the hardware-description value has to be read before a handler can be made.
class ArtHandlerTest : public ::testing::Test
{
  protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(ds_kit::StartOsal());
        gpDir = new ds_kit::TempDir();
        KRA_OBJECT hOwner = KRAO_hCreate("ArtHandlerOwner", 8, nullptr, 0);
        // Must run before the discovery value is read below, since afterwards creation succeeds.
        // The result is kept in a global because the check belongs to a test that runs later.
        gbMadeWithoutDiscovery =
            (CHANART_hCreate(nullptr, hOwner) != nullptr) || (ALBART_hCreate(nullptr, hOwner) != nullptr);
        KRAO_vDestroy(hOwner);
        ASSERT_EQ(KRA_eInitialize(gpDir->path("data").c_str(), nullptr, nullptr, nullptr),
                  KRA_RETURN_CODE_SUCCESS);
        ds_kit::FakeSrh sSrh(kDiscovery);
        ASSERT_TRUE(sSrh.registered());
        OSAL_FILE_OBJECT hFile = OSAL_hFopen("srh:", "r");
        ASSERT_NE(hFile, nullptr);
        ASSERT_EQ(KRA_bReadDiscoveryValue(hFile), TRUE);
        (void)OSAL_iFclose(hFile);
    }
    static void TearDownTestSuite()
    {
        (void)KRA_eUninitialize();
        // The directory goes last, as the system was started with a data path inside it.
        delete gpDir;
        gpDir = nullptr;
    }
    void SetUp() override
    {
        // Recorder first, then the slot table, then the handlers: from the moment a handler
        // exists, any slot it calls finds a recorder.
        gpsRecorder = &m_sRecorder;
        ART_SERVICE_vHandlerServicesSet(&kRecording);
        m_pPool = std::make_unique<ds_kit::BufferPool>(8192, 128);
        m_hOwner = KRAO_hCreate("ArtHandlerOwner", 8, nullptr, 0);
        ASSERT_NE(m_hOwner, nullptr);
        m_hChan = CHANART_hCreate(m_hService, m_hOwner);
        ASSERT_NE(m_hChan, nullptr);
        m_hAlb = ALBART_hCreate(m_hService, m_hOwner);
        ASSERT_NE(m_hAlb, nullptr);
    }
    void TearDown() override
    {
        // The handlers go before the block count is checked, because an album handler may still
        // hold segments of an unfinished image. The slot table is taken out before the recorder
        // pointer is cleared, so no slot can be reached without a recorder.
        CHANART_vDestroy(m_hChan);
        ALBART_vDestroy(m_hAlb);
        KRAO_vDestroy(m_hOwner);
        EXPECT_EQ(m_pPool->blocksInUse(), 0u) << "every block went back";
        m_pPool.reset();
        ART_SERVICE_vHandlerServicesSet(nullptr);
        gpsRecorder = nullptr;
    }

    // Processes a channel unit; the payload, when left to the caller, is freed here.
    BOOLEAN channel(const Bytes& aUnit, bool* pbKept = nullptr)
    {
        OSAL_BUFFER_OBJECT hAu = m_pPool->buffer(aUnit);
        EXPECT_NE(hAu, nullptr);
        // The handler gets the address of the handle and clears it when it has taken or freed the
        // payload. A handle that is still set therefore belongs to the caller and is freed below.
        const BOOLEAN b = CHANART_bProcessAccessUnit(m_hChan, &hAu);
        if (pbKept != nullptr)
        {
            *pbKept = (hAu != nullptr);
        }
        if (hAu != nullptr)
        {
            (void)OSAL_eBufferFree(hAu);
        }
        return b;
    }
    // The album counterpart of channel(). Its flag has the opposite sense: pbTaken is true when
    // the handler cleared the handle, whereas pbKept is true when it did not.
    BOOLEAN album(const Bytes& aUnit, bool* pbTaken = nullptr)
    {
        OSAL_BUFFER_OBJECT hAu = m_pPool->buffer(aUnit);
        EXPECT_NE(hAu, nullptr);
        const BOOLEAN b = ALBART_bProcessAccessUnit(m_hAlb, &hAu);
        if (pbTaken != nullptr)
        {
            *pbTaken = (hAu == nullptr);
        }
        if (hAu != nullptr)
        {
            (void)OSAL_eBufferFree(hAu);
        }
        return b;
    }

    static ds_kit::TempDir* gpDir;
    RECORDER m_sRecorder;
    std::unique_ptr<ds_kit::BufferPool> m_pPool;
    KRA_OBJECT m_hOwner = nullptr;
    // An arbitrary non-null value: the recording slots ignore their service argument, so there is
    // no object behind it.
    ART_SERVICE_OBJECT m_hService = reinterpret_cast<ART_SERVICE_OBJECT>(0x5E55);
    CHANART_OBJECT m_hChan = nullptr;
    ALBART_OBJECT m_hAlb = nullptr;
};

ds_kit::TempDir* ArtHandlerTest::gpDir = nullptr;

// ---------------------------------------------------------------------------------------------
// Creation and descriptors
// ---------------------------------------------------------------------------------------------

TEST(ArtHandlerPlain, ProductMaskOfTheHardwareValue)
{
    // A value n from 1 to 32 selects bit n - 1: 3 gives 1 << 2 = 0x4, and 32 gives the top bit. 0
    // and values above 32 have no bit and give an empty mask.
    const struct
    {
        uint8_t un8Value;
        uint32_t un32Mask;
    } aCases[] = {{0, 0}, {1, 0x1}, {3, 0x4}, {31, 0x40000000u}, {32, 0x80000000u}, {33, 0}, {255, 0}};
    for (const auto& r : aCases)
    {
        EXPECT_EQ(CHANART_un32ProductMask(r.un8Value), r.un32Mask) << int(r.un8Value);
    }
}

TEST(ArtHandlerPlain, Descriptors)
{
    EXPECT_EQ(CHANART.un16Dsi, 311);
    EXPECT_EQ(CHANART.un32BufferSize, 61440u);
    // The low range ends at 255 and the high one starts right behind it at 256, the same 256 that
    // the high-range tables add to their source bytes.
    EXPECT_EQ(CHANART.un16LastServiceId, 255);
    EXPECT_EQ(CHANART.un16FirstHighServiceId, 256);
    EXPECT_EQ(CHANART.un16LastHighServiceId, 383);
    EXPECT_EQ(CHANART.bProcessAccessUnit, &CHANART_bProcessAccessUnit);
    EXPECT_EQ(ALBART.un16Dsi, 315);
    EXPECT_EQ(ALBART.un32BufferSize, 61440u);
    EXPECT_EQ(ALBART.un16LastServiceId, 999);
    EXPECT_EQ(ALBART.bProcessAccessUnit, &ALBART_bProcessAccessUnit);
}

TEST(ArtHandlerPlain, VersionAndAssociationCompares)
{
    // The high byte holds the major version and the low byte the minor one. 0x8000 in either value
    // means that only the major is known: 0x8300 matches 0x0302 because both majors are 3, while
    // 0x8300 and 0x8400 differ. 0x0301 against 0x0302 is no match, yet the same major is still
    // reported.
    const struct
    {
        uint16_t un16Stored, un16Received;
        BOOLEAN bResult;
        uint8_t bSameMajor;
    } aVersions[] = {
        {0x0301, 0x0301, TRUE, 1}, {0x0301, 0x0302, FALSE, 1}, {0x8300, 0x0302, TRUE, 1},
        {0x0301, 0x8300, TRUE, 1}, {0x0301, 0x0401, FALSE, 0}, {0x8300, 0x8400, FALSE, 0},
    };
    for (const auto& r : aVersions)
    {
        // 9 is neither answer, so an output that was never written fails the check below.
        uint8_t bSame = 9;
        EXPECT_EQ(CHANART_bCompareImageVersions(r.un16Stored, r.un16Received, &bSame), r.bResult)
            << std::hex << r.un16Stored << " " << r.un16Received;
        EXPECT_EQ(bSame, r.bSameMajor);
    }
    // The same-major output is optional.
    EXPECT_EQ(CHANART_bCompareImageVersions(0x0301, 0x0301, nullptr), TRUE);

    // A confirmed association with the same version matches, even when it was stored with high
    // priority and is received with low. An unconfirmed one never matches in these cases, whether
    // the version is equal (4 and 4) or not (4 and 5), and the output says that this was the
    // reason.
    const struct
    {
        uint8_t un8StoredVersion, bStoredHigh, bStoredConfirmed, un8ReceivedVersion, bReceivedHigh;
        BOOLEAN bResult;
        uint8_t bUnconfirmed;
    } aAssociations[] = {
        {4, 1, 1, 4, 1, TRUE, 0},  {4, 0, 1, 4, 0, TRUE, 0}, {4, 0, 0, 4, 1, FALSE, 1},
        {4, 1, 0, 5, 1, FALSE, 1}, {4, 1, 1, 4, 0, TRUE, 0},
    };
    for (const auto& r : aAssociations)
    {
        ART_ASSOCIATION_STRUCT sStored{};
        ART_ASSOCIATION_STRUCT sReceived{};
        sStored.un8AssocVersion = r.un8StoredVersion;
        sStored.bHighPriority = r.bStoredHigh;
        sStored.bConfirmed = r.bStoredConfirmed;
        sReceived.un8AssocVersion = r.un8ReceivedVersion;
        sReceived.bHighPriority = r.bReceivedHigh;
        uint8_t bUnconfirmed = 9;
        EXPECT_EQ(CHANART_bCompareAssociations(&sStored, &sReceived, &bUnconfirmed), r.bResult);
        EXPECT_EQ(bUnconfirmed, r.bUnconfirmed);
    }
    ART_ASSOCIATION_STRUCT s{};
    // Either side may be null; the answer is then "no match", and the optional output may be null
    // as well.
    EXPECT_EQ(CHANART_bCompareAssociations(nullptr, &s, nullptr), FALSE);
    EXPECT_EQ(CHANART_bCompareAssociations(&s, nullptr, nullptr), FALSE);
}

TEST_F(ArtHandlerTest, CreationNeedsAValidOwnerAndTheHardwareValue)
{
    // Noted in SetUpTestSuite, the only moment at which the value had not been read yet.
    EXPECT_FALSE(gbMadeWithoutDiscovery);
    EXPECT_EQ(CHANART_hCreate(m_hService, nullptr), nullptr);
    EXPECT_EQ(ALBART_hCreate(m_hService, reinterpret_cast<KRA_OBJECT>(0x1234)), nullptr);
    OSAL_BUFFER_OBJECT hNone = nullptr;
    EXPECT_EQ(CHANART_bProcessAccessUnit(m_hChan, &hNone), FALSE);
    EXPECT_EQ(CHANART_bProcessAccessUnit(m_hChan, nullptr), FALSE);
    // m_hOwner is a real object of another kind, so this checks the kind of the handle and not
    // just that it is non-null.
    EXPECT_EQ(ALBART_bProcessAccessUnit(m_hOwner, &hNone), FALSE) << "not a handler";
    // The owner has to survive this, as both handlers hang on it and TearDown destroys it.
    CHANART_vDestroy(m_hOwner); // not a handler: nothing happens
    ALBART_vDestroy(nullptr);
}

// ---------------------------------------------------------------------------------------------
// Channel art: checks and tables
// ---------------------------------------------------------------------------------------------

TEST_F(ArtHandlerTest, DamagedChannelUnitsAreDiscarded)
{
    const Bytes aGood = Table(2, 1, {});
    Bytes aBadCrc = aGood;
    // The CRC stands at the end of a unit, so one flipped bit in the last byte spoils the CRC and
    // leaves the content as it was.
    aBadCrc.back() ^= 0x01;
    const struct
    {
        const char* pacWhat;
        Bytes aUnit;
    } aCases[] = {
        {"wrong CRC", aBadCrc},
        {"protocol version 2", ChannelUnit([](BitWriter& w) { w.put(2, 8); }, 2)},
        {"reserved bits set", ChannelUnit([](BitWriter& w) { w.put(2, 8); }, 1, 4)},
        {"too short for a CRC", Bytes{0x10, 0x02}},
    };
    for (const auto& r : aCases)
    {
        bool bKept = true;
        // A damaged unit is thrown away but still answers TRUE: FALSE is kept for failures while a
        // sound unit is processed, such as a refusal by the service.
        EXPECT_EQ(channel(r.aUnit, &bKept), TRUE) << r.pacWhat;
        EXPECT_FALSE(bKept) << r.pacWhat << ": freed, the caller's handle cleared";
    }
    EXPECT_TRUE(m_sRecorder.aCalls.empty());

    // An unknown type is left to the caller untouched.
    bool bKept = false;
    // TRUE again, but this time the handle stays set: the result alone does not tell who owns the
    // payload, so a caller has to look at the handle.
    EXPECT_EQ(channel(ChannelUnit([](BitWriter& w) { w.put(50, 8).put(0, 8); }), &bKept), TRUE);
    EXPECT_TRUE(bKept);
    EXPECT_TRUE(m_sRecorder.aCalls.empty());
}

TEST_F(ArtHandlerTest, EmptyTablesCompleteTheirRange)
{
    // The order of the rows matters, since all of them go through one handler that remembers
    // versions. 112 comes with version 7 after type 2 had the same version and still counts as
    // changed, so the high range keeps a version of its own. 102 comes after 2 and therefore does
    // not.
    const struct
    {
        uint8_t un8Type;
        std::vector<uint32_t> aBegin;    // image type, changed, category, high range
        std::vector<uint32_t> aComplete; // alternate, high range, category
    } aCases[] = {
        // A first table of a versioned type differs from the unknown version, so it is changed;
        // 102 is type 2 again in the same version, and alternate tables are never changed.
        {1, {2, 1, 1, 0}, {0, 0, 1}},   {2, {0, 1, 0, 0}, {0, 0, 0}},   {8, {0, 0, 0, 0}, {1, 0, 0}},
        {112, {0, 1, 0, 1}, {0, 1, 0}}, {118, {0, 0, 0, 1}, {1, 1, 0}}, {102, {0, 0, 0, 0}, {0, 0, 0}},
    };
    for (const auto& r : aCases)
    {
        m_sRecorder.aCalls.clear();
        EXPECT_EQ(channel(Table(r.un8Type, 7, {})), TRUE) << int(r.un8Type);
        // Begin, complete, end: a table without entries still reports its range as complete.
        EXPECT_EQ(m_sRecorder.slots(), (std::vector<int>{11, 14, 12})) << int(r.un8Type);
        // The sequence check above does not stop the test, so the size is checked before indexing.
        if (m_sRecorder.aCalls.size() == 3)
        {
            EXPECT_EQ(m_sRecorder.aCalls[0].aArgs, r.aBegin) << int(r.un8Type);
            EXPECT_EQ(m_sRecorder.aCalls[1].aArgs, r.aComplete) << int(r.un8Type);
        }
    }
}

TEST_F(ArtHandlerTest, ReceivedTableOfTheSameVersionClosesAtOnce)
{
    const Bytes aUnit = Table(2, 5, {{10, 20, 1, 3, 30, 0, 4}});
    ASSERT_EQ(channel(aUnit), TRUE);
    // One entry names two images, and each is handed over together with its twin: 2 x 2 = 4
    // associations.
    EXPECT_EQ(m_sRecorder.calls(13).size(), 4u);
    m_sRecorder.aCalls.clear();

    // Not yet marked received: taken again, not changed.
    ASSERT_EQ(channel(aUnit), TRUE);
    EXPECT_EQ(m_sRecorder.calls(13).size(), 4u);
    EXPECT_EQ(m_sRecorder.calls(11)[0].aArgs[1], 0u);

    // Processing a table does not mark it as received; that takes this separate call. Until then a
    // repeated table is handed over in full again.
    CHANART_vSetTableReceived(m_hChan);
    m_sRecorder.aCalls.clear();
    ASSERT_EQ(channel(aUnit), TRUE);
    // Only slot 12: the table is recognised before slot 11 would be called, yet the end is still
    // signalled.
    EXPECT_EQ(m_sRecorder.slots(), (std::vector<int>{12}));

    // A new version is a changed table; clearing the flags takes the old one again.
    m_sRecorder.aCalls.clear();
    ASSERT_EQ(channel(Table(2, 6, {{10, 20, 1, 3, 30, 0, 4}})), TRUE);
    ASSERT_FALSE(m_sRecorder.calls(11).empty());
    EXPECT_EQ(m_sRecorder.calls(11)[0].aArgs[1], 1u);
    CHANART_vSetTableReceived(m_hChan);
    CHANART_vClearTablesReceived(m_hChan);
    m_sRecorder.aCalls.clear();
    // The same version 6 was marked as received a moment ago; without the clearing, this unit
    // would give slot 12 alone.
    ASSERT_EQ(channel(Table(2, 6, {{10, 20, 1, 3, 30, 0, 4}})), TRUE);
    EXPECT_EQ(m_sRecorder.calls(13).size(), 4u);

    // Alternate tables know no version change.
    m_sRecorder.aCalls.clear();
    ASSERT_EQ(channel(Table(8, 1, {})), TRUE);
    ASSERT_EQ(channel(Table(8, 2, {})), TRUE);
    // Index 1 is the second alternate table: its version went from 1 to 2 and the changed flag
    // still stays 0.
    EXPECT_EQ(m_sRecorder.calls(11)[1].aArgs[1], 0u);
}

TEST_F(ArtHandlerTest, ChannelEntriesGiveImagesAndTheirTwins)
{
    ASSERT_EQ(channel(Table(2, 9, {{10, 20, 1, 3, 30, 0, 4}}, 2)), TRUE);
    const std::vector<CALL> a = m_sRecorder.calls(13);
    ASSERT_EQ(a.size(), 4u);
    // The first image has its flag set, so the id with 0x200 added comes first with high priority:
    // 20 | 0x200 = 532, then plain 20. The second has the flag clear, so plain 30 leads and 542
    // follows. Majors 3 and 4 become 0x8300 and 0x8400, where 0x8000 marks the minor version as
    // unknown.
    const struct
    {
        uint16_t un16Id;
        uint8_t un8Type;
        uint16_t un16Version;
        uint8_t bHigh;
    } aExpected[] = {
        {20 | 0x200, 0, 0x8300, 1}, {20, 0, 0x8300, 0}, {30, 2, 0x8400, 1}, {30 | 0x200, 2, 0x8400, 0}};
    for (size_t i = 0; i < a.size(); i++)
    {
        const ART_ASSOCIATION_STRUCT& s = a[i].sAssociation;
        EXPECT_EQ(s.un16ImageId, aExpected[i].un16Id) << i;
        EXPECT_EQ(s.un8ImageType, aExpected[i].un8Type) << i;
        EXPECT_EQ(s.un16ImageVersion, aExpected[i].un16Version) << i;
        EXPECT_EQ(s.bHighPriority, aExpected[i].bHigh) << i;
        EXPECT_EQ(s.un16Source, 10) << i;
        EXPECT_EQ(s.un8SourceType, ART_SOURCE_CHANNEL) << i;
        EXPECT_EQ(s.un8AssocVersion, 9) << i;
        EXPECT_EQ(s.bConfirmed, 1) << i;
        EXPECT_EQ(s.bRemove, 0) << i;
        EXPECT_EQ(s.bDefault, 0) << i;
    }

    // Both majors 127: exactly two removals.
    m_sRecorder.aCalls.clear();
    ASSERT_EQ(channel(Table(2, 10, {{11, 20, 0, 127, 30, 1, 127}})), TRUE);
    const std::vector<CALL> aRemovals = m_sRecorder.calls(13);
    // Removals have no twins, hence 2 calls and not 4. The flag still selects the id: 20 with flag
    // 0 stays 20, and 30 with flag 1 becomes 542.
    ASSERT_EQ(aRemovals.size(), 2u);
    EXPECT_EQ(aRemovals[0].sAssociation.bRemove, 1);
    EXPECT_EQ(aRemovals[0].sAssociation.un16ImageId, 20);
    EXPECT_EQ(aRemovals[1].sAssociation.bRemove, 1);
    EXPECT_EQ(aRemovals[1].sAssociation.un16ImageId, 30 | 0x200);
    EXPECT_EQ(aRemovals[1].sAssociation.bHighPriority, 1);

    // High range: sources and image A bytes below 128 are raised by 256; alternate flag.
    m_sRecorder.aCalls.clear();
    ASSERT_EQ(channel(Table(118, 1, {{5, 100, 0, 127, 200, 0, 127}, {6, 130, 0, 127, 40, 0, 127}})), TRUE);
    const std::vector<CALL> aHigh = m_sRecorder.calls(13);
    ASSERT_EQ(aHigh.size(), 4u);
    // 5 + 256 = 261 for the source and 100 + 256 = 356 for image A. In the second entry the source
    // 6 becomes 262, while image A is 130, not below 128, and stays as it is.
    EXPECT_EQ(aHigh[0].sAssociation.un16Source, 261);
    EXPECT_EQ(aHigh[0].sAssociation.un16ImageId, 356);
    EXPECT_EQ(aHigh[0].sAssociation.bAlternate, 1);
    EXPECT_EQ(aHigh[1].sAssociation.un16ImageId, 200);
    EXPECT_EQ(aHigh[2].sAssociation.un16ImageId, 130);
    EXPECT_EQ(aHigh[3].sAssociation.un16Source, 262);

    // Category entries: source type 1, image type 2.
    m_sRecorder.aCalls.clear();
    ASSERT_EQ(channel(Table(1, 1, {{12, 40, 1, 2, 0, 0, 0}})), TRUE);
    const std::vector<CALL> aCategory = m_sRecorder.calls(13);
    // A category entry gives one image and its twin, so there are two calls: 40 | 0x200 = 552
    // first because the flag is set, then 40.
    ASSERT_EQ(aCategory.size(), 2u);
    EXPECT_EQ(aCategory[0].sAssociation.un8SourceType, ART_SOURCE_CATEGORY);
    EXPECT_EQ(aCategory[0].sAssociation.un8ImageType, 2);
    EXPECT_EQ(aCategory[0].sAssociation.un16ImageId, 40 | 0x200);
    EXPECT_EQ(aCategory[1].sAssociation.un16ImageId, 40);
}

TEST_F(ArtHandlerTest, ServiceAnswersSteerTheTable)
{
    const Bytes aUnit = Table(2, 3, {{10, 20, 1, 3, 30, 0, 4}});

    // A cleared continue flag skips the next association only.
    m_sRecorder.tSkipAfter = 1;
    ASSERT_EQ(channel(aUnit), TRUE);
    const std::vector<CALL> a = m_sRecorder.calls(13);
    // Four associations less the one skipped. Image B and its twin still arrive, so the flag holds
    // for one step and does not end the table.
    ASSERT_EQ(a.size(), 3u);
    EXPECT_EQ(a[1].sAssociation.un16ImageId, 30) << "the twin of image A was skipped";
    m_sRecorder.tSkipAfter = SIZE_MAX;

    // Skip: closed at once. Failure: closed and FALSE.
    m_sRecorder.aCalls.clear();
    m_sRecorder.eBegin = ART_TABLE_SKIP;
    EXPECT_EQ(channel(aUnit), TRUE);
    // Slot 12 follows although slot 11 turned the table down, so the service can count on an end
    // for every begin.
    EXPECT_EQ(m_sRecorder.slots(), (std::vector<int>{11, 12}));
    m_sRecorder.aCalls.clear();
    m_sRecorder.eBegin = ART_TABLE_FAILED;
    EXPECT_EQ(channel(aUnit), FALSE);
    // The same calls as for a skipped table; only the FALSE result tells the two apart.
    EXPECT_EQ(m_sRecorder.slots(), (std::vector<int>{11, 12}));
    m_sRecorder.eBegin = ART_TABLE_GO_ON;

    // A refused association ends the table.
    m_sRecorder.aCalls.clear();
    m_sRecorder.bAssociation = FALSE;
    EXPECT_EQ(channel(aUnit), FALSE);
    // Slot 14 is missing: a table that broke off must not report its range as complete, but it is
    // still closed.
    EXPECT_EQ(m_sRecorder.slots(), (std::vector<int>{11, 13, 12}));
}

TEST_F(ArtHandlerTest, TrailersAndLengths)
{
    const std::vector<ENTRY> aOne = {{10, 20, 1, 3, 30, 0, 4}};
    // A trailer that starts with 'C' carries a 32-bit mask, high byte first, which must share a
    // bit with this hardware's 0x4: 0x4 does, 0x3 does not. With only three bytes behind the tag
    // there is no full mask, so the table is used, as it is with another tag.
    const struct
    {
        const char* pacWhat;
        Bytes aTrailer;
        bool bUsed;
    } aCases[] = {
        {"mask with this hardware's bit", {'C', 0x00, 0x00, 0x00, 0x04}, true},
        {"mask without it", {'C', 0x00, 0x00, 0x00, 0x03}, false},
        {"mask and more bytes", {'C', 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x02}, true},
        {"4 bytes are skipped unread", {'C', 0x00, 0x00, 0x00}, true},
        {"no tag", {'X', 0x00, 0x00, 0x00, 0x00, 0x00}, true},
    };
    for (const auto& r : aCases)
    {
        m_sRecorder.aCalls.clear();
        EXPECT_EQ(channel(Table(2, 1, aOne, 0, r.aTrailer)), TRUE) << r.pacWhat;
        EXPECT_EQ(m_sRecorder.calls(13).size(), r.bUsed ? 4u : 0u) << r.pacWhat;
        if (!r.bUsed)
        {
            // Unsuitable hardware is found out before slot 11, so the service sees only the end.
            EXPECT_EQ(m_sRecorder.slots(), (std::vector<int>{12})) << r.pacWhat;
        }
    }

    // A count that does not match the bytes there closes the table before anything is handed.
    Bytes aShort = Table(2, 1, {{10, 20, 1, 3, 30, 0, 4}, {11, 20, 1, 3, 30, 0, 4}});
    // The last four bytes are the CRC, so this takes the two bytes just in front of it.
    aShort.erase(aShort.end() - 6, aShort.end() - 4); // two entry bytes less
    // The old CRC is cut off and a new one made. Otherwise the unit would fail the CRC check and
    // no slot would be called, and the count would never be tested.
    aShort = ds_kit::WithCrc(Bytes(aShort.begin(), aShort.end() - 4));
    m_sRecorder.aCalls.clear();
    EXPECT_EQ(channel(aShort), TRUE);
    EXPECT_EQ(m_sRecorder.slots(), (std::vector<int>{12}));
}

// ---------------------------------------------------------------------------------------------
// Channel art: images
// ---------------------------------------------------------------------------------------------

TEST_F(ArtHandlerTest, ImageMessagesHandPrimaryAndSecondary)
{
    const Bytes aPrimary = {1, 2, 3, 4, 5};
    const Bytes aSecondary = {9, 8, 7};
    ASSERT_EQ(channel(ImageUnit(9, 20, 0x83, true, aPrimary, aSecondary)), TRUE);
    const std::vector<CALL> a = m_sRecorder.calls(15);
    // The primary and the secondary are handed over as two separate images, in that order.
    ASSERT_EQ(a.size(), 2u);
    EXPECT_EQ(a[0].aArgs[0], 5u);
    EXPECT_EQ(a[0].aData, aPrimary);
    const ART_IMAGE_ATTRIBUTES_STRUCT& s = a[0].sAttributes;
    EXPECT_EQ(s.un16ImageId, 20 | 0x200);
    // Major 5 and minor 2. An image message knows its full version, so the 0x8000 mark seen in
    // associations is absent.
    EXPECT_EQ(s.un16ImageVersion, 0x0502);
    EXPECT_EQ(s.un8ImageType, 0);
    EXPECT_EQ(s.un8CodeType, 0);
    EXPECT_EQ(s.bSecondaryPresent, 1);
    EXPECT_EQ(s.un32BackgroundColor, 0x112233u);
    // The option byte 0x83 has the top bit set and index 3 below it, which gives options 3 and
    // line bitmap 3.
    EXPECT_EQ(s.un8BackgroundOptions, 3);
    EXPECT_EQ(s.un32LineBitmapIndex, 3u);
    EXPECT_EQ(a[1].aArgs[0], 3u);
    EXPECT_EQ(a[1].aData, aSecondary);
    // The secondary shares the id but has a type of its own, and takes over neither the background
    // options nor the mark for a secondary.
    EXPECT_EQ(a[1].sAttributes.un8ImageType, 1);
    EXPECT_EQ(a[1].sAttributes.bSecondaryPresent, 0);
    EXPECT_EQ(a[1].sAttributes.un8BackgroundOptions, 0);
    EXPECT_EQ(a[1].sAttributes.un16ImageId, 20 | 0x200);

    // Background options from the option byte.
    const struct
    {
        // The low part 0x0F means no line bitmap: options 1 and index 0, whatever the top bit
        // says. Any other low part here is the index, and the top bit decides between 2 and 3:
        // 0x05 gives 2 and 0x85 gives 3, both with index 5.
        uint8_t un8Option, un8Options;
        uint32_t un32Index;
    } aOptions[] = {{0x0F, 1, 0}, {0x8F, 1, 0}, {0x05, 2, 5}, {0x85, 3, 5}};
    for (const auto& r : aOptions)
    {
        m_sRecorder.aCalls.clear();
        ASSERT_EQ(channel(ImageUnit(109, 20, r.un8Option, false, aPrimary)), TRUE);
        ASSERT_EQ(m_sRecorder.calls(15).size(), 1u);
        EXPECT_EQ(m_sRecorder.calls(15)[0].sAttributes.un8BackgroundOptions, r.un8Options)
            << int(r.un8Option);
        EXPECT_EQ(m_sRecorder.calls(15)[0].sAttributes.un32LineBitmapIndex, r.un32Index) << int(r.un8Option);
    }

    // A refused primary ends the message with FALSE and no secondary.
    m_sRecorder.aCalls.clear();
    m_sRecorder.bImage = FALSE;
    EXPECT_EQ(channel(ImageUnit(9, 20, 0x0F, true, aPrimary, aSecondary)), FALSE);
    // The one call is the refused primary itself, as it is recorded before the answer is given.
    EXPECT_EQ(m_sRecorder.calls(15).size(), 1u);
}

TEST_F(ArtHandlerTest, ImageIdsAndLengthsAreChecked)
{
    const Bytes aData = {1, 2, 3};
    // Type 119: byte + 256, at most 384.
    ASSERT_EQ(channel(ImageUnit(119, 128, 0x0F, false, aData)), TRUE);
    ASSERT_EQ(m_sRecorder.calls(15).size(), 1u);
    // 128 + 256 = 384 is the last id allowed. The flag 0x200 is added on top and does not count
    // towards the limit; the id handed over is 896.
    EXPECT_EQ(m_sRecorder.calls(15)[0].sAttributes.un16ImageId, 384 | 0x200);
    m_sRecorder.aCalls.clear();
    // An id out of range answers TRUE like a damaged unit: nothing is handed over, and it is no
    // failure.
    EXPECT_EQ(channel(ImageUnit(119, 129, 0x0F, false, aData)), TRUE);
    EXPECT_TRUE(m_sRecorder.aCalls.empty()) << "385 is not handed over";

    // A data length beyond the unit, for the primary or the secondary, hands nothing more.
    EXPECT_EQ(channel(ImageUnit(9, 20, 0x0F, false, aData, {}, {}, 1)), TRUE);
    EXPECT_TRUE(m_sRecorder.aCalls.empty());
    Bytes aLong = ImageUnit(9, 20, 0x0F, true, aData, {4, 5});
    // Five bytes go: the four of the old CRC and the last data byte. The new CRC makes the unit
    // pass as far as the length check.
    aLong = ds_kit::WithCrc(Bytes(aLong.begin(), aLong.end() - 5)); // the secondary's last byte is gone
    EXPECT_EQ(channel(aLong), TRUE);
    // The primary was already handed over when the secondary turned out too short, and it is not
    // taken back.
    EXPECT_EQ(m_sRecorder.calls(15).size(), 1u);

    // A mask trailer for other hardware: nothing handed.
    m_sRecorder.aCalls.clear();
    EXPECT_EQ(channel(ImageUnit(9, 20, 0x0F, false, aData, {}, {'C', 0, 0, 0, 1})), TRUE);
    EXPECT_TRUE(m_sRecorder.aCalls.empty());

    // Type 10: a category image, colour only, JPEG.
    const Bytes aCategory = ChannelUnit(
        [&](BitWriter& w)
        {
            // The fields follow each other without gaps: the version is 2 in seven bits and 1 in
            // eight, giving 0x0201, and the three colour bytes join to 0xAABBCC.
            w.put(10, 8).put(40, 8).put(0, 1).put(2, 7).put(1, 8).put(0xAA, 8).put(0xBB, 8).put(0xCC, 8);
            w.put(0, 8).put(aData.size(), 16).putBytes(aData);
        });
    ASSERT_EQ(channel(aCategory), TRUE);
    ASSERT_EQ(m_sRecorder.calls(15).size(), 1u);
    const ART_IMAGE_ATTRIBUTES_STRUCT s = m_sRecorder.calls(15)[0].sAttributes;
    EXPECT_EQ(s.un16ImageId, 40 | 0x200);
    EXPECT_EQ(s.un16ImageVersion, 0x0201);
    EXPECT_EQ(s.un8ImageType, 2);
    EXPECT_EQ(s.un8CodeType, 1);
    EXPECT_EQ(s.un8BackgroundOptions, 1);
    EXPECT_EQ(s.un32BackgroundColor, 0xAABBCCu);
}

// ---------------------------------------------------------------------------------------------
// Album art
// ---------------------------------------------------------------------------------------------

TEST_F(ArtHandlerTest, AlbumListHandsOneEntryMoreThanItsCount)
{
    const Bytes aUnit = AlbumUnit(2,
                                  [](BitWriter& w)
                                  {
                                      // The count field holds the number of entries less one: 2
                                      // stands for three entries.
                                      w.put(0xFF, 8).put(2, 10);
                                      // An entry with 0 has no image id behind it and is only four
                                      // bits long; the others carry ten more bits. Reading an id
                                      // here would shift all later entries.
                                      w.put(0, 4);              // service 1: no image
                                      w.put(1, 4).put(700, 10); // service 2
                                      w.put(0xE, 4).put(5, 10); // service 3: kind 2
                                  });
    ASSERT_EQ(album(aUnit), TRUE);
    // Slots 18 and 19 open and close one transaction around the whole list, not around each entry.
    EXPECT_EQ(m_sRecorder.slots(), (std::vector<int>{18, 17, 17, 17, 19}));
    const std::vector<CALL> a = m_sRecorder.calls(17);
    ASSERT_EQ(a.size(), 3u);
    const uint16_t aun16Ids[] = {0, 700, 5};
    for (size_t i = 0; i < a.size(); i++)
    {
        // The service number is not in the data: it is the place in the list, counted from 1,
        // which is why a service without an image still needs its entry.
        EXPECT_EQ(a[i].sItem.un16ServiceId, i + 1);
        EXPECT_EQ(a[i].sItem.un16ImageId, aun16Ids[i]);
        EXPECT_EQ(a[i].sItem.un8TypeMask, 0);
        EXPECT_FALSE(a[i].bArt);
    }

    // A list cut short fails, and the transaction it opened is still ended.
    m_sRecorder.aCalls.clear();
    // A count of 5 promises six entries, but the data for them is not there.
    const Bytes aCut = AlbumUnit(2, [](BitWriter& w) { w.put(0, 8).put(5, 10).put(1, 4).put(7, 10); });
    EXPECT_EQ(album(aCut), FALSE);
    EXPECT_EQ(m_sRecorder.slots().back(), 19);
}

TEST_F(ArtHandlerTest, AlbumSegmentsOutOfOrderDropTheImage)
{
    SEGMENT s;
    s.un32Count = 3;
    bool bTaken = false;
    s.aData = {0xA0, 0xA1};
    ASSERT_EQ(album(AlbumImage(s), &bTaken), TRUE);
    EXPECT_TRUE(bTaken) << "the first segment is taken over";
    s.un32Index = 2;
    s.aData = {0xC0};
    // Index 2 arrives where 1 was due. The unit is left with the caller, the segment collected
    // before is given up, and the result is still TRUE.
    ASSERT_EQ(album(AlbumImage(s), &bTaken), TRUE);
    EXPECT_FALSE(bTaken);
    s.un32Index = 1;
    s.aData = {0xB0};
    // Index 1 would have fitted before the gap. It is ignored now, as only index 0 starts an
    // image.
    ASSERT_EQ(album(AlbumImage(s)), TRUE);
    EXPECT_TRUE(m_sRecorder.aCalls.empty()) << "the image was dropped at index 2";

    // A new index 0 starts it again; the segments join in order.
    for (uint32_t i = 0; i < 3; i++)
    {
        s.un32Index = i;
        // Each segment ends with its own index, so a wrong order or a lost segment shows in the
        // joined bytes.
        s.aData = Bytes{static_cast<uint8_t>(0xA0 + i * 0x10), static_cast<uint8_t>(i)};
        ASSERT_EQ(album(AlbumImage(s)), TRUE) << i;
    }
    // One store for three segments: nothing is handed over until the last one has arrived.
    ASSERT_EQ(m_sRecorder.slots(), (std::vector<int>{16}));
    const CALL& r = m_sRecorder.aCalls[0];
    EXPECT_EQ(r.aData, (Bytes{0xA0, 0, 0xB0, 1, 0xC0, 2}));
    EXPECT_EQ(r.sItem.un16ImageId, 517);
    EXPECT_EQ(r.sItem.un16ImageVersion, 3);
    EXPECT_FALSE(r.bArt);

    // The two slots collect apart: a unit of message type 0 does not disturb slot A.
    m_sRecorder.aCalls.clear();
    SEGMENT a;
    // Image a needs two segments and is left half collected while b, complete in a single unit,
    // passes through the other slot.
    a.un32Count = 2;
    a.aData = {1};
    SEGMENT b;
    b.un32Slot = 0;
    b.un16ImageId = 9;
    b.aData = {2};
    ASSERT_EQ(album(AlbumImage(a)), TRUE);
    ASSERT_EQ(album(AlbumImage(b)), TRUE);
    a.un32Index = 1;
    a.aData = {3};
    ASSERT_EQ(album(AlbumImage(a)), TRUE);
    ASSERT_EQ(m_sRecorder.calls(16).size(), 2u);
    // b is stored first although a was begun earlier: images are handed over in the order in which
    // they are completed.
    EXPECT_EQ(m_sRecorder.calls(16)[0].aData, Bytes{2});
    EXPECT_EQ(m_sRecorder.calls(16)[1].aData, (Bytes{1, 3}));
}

TEST_F(ArtHandlerTest, AlbumHeaderFields)
{
    // The skipped field of L + 1 bytes and a caption leave the image data intact.
    for (const int iL : {0, 1, 7})
    {
        m_sRecorder.aCalls.clear();
        SEGMENT s;
        // L counts one less than the bytes it covers, so 0 still skips one byte and 7 skips eight.
        // Getting this wrong by one would move the start of the image data.
        s.iLField = iL;
        s.pacText = (iL == 7) ? "BLUE" : nullptr;
        s.aData = {0x55, 0x66};
        ASSERT_EQ(album(AlbumImage(s)), TRUE) << iL;
        ASSERT_EQ(m_sRecorder.calls(16).size(), 1u) << iL;
        EXPECT_EQ(m_sRecorder.calls(16)[0].aData, (Bytes{0x55, 0x66})) << iL;
    }

    // Content kinds 1..3 are ignored, above 4 refused; reserved bits set are ignored.
    m_sRecorder.aCalls.clear();
    const struct
    {
        // An ignored unit answers TRUE and a refused one FALSE, but neither reaches a slot. The
        // last row has kind 4, which is otherwise accepted, so it is the reserved bits that stop
        // it.
        uint32_t un32Kind, un32Reserved;
        BOOLEAN bResult;
    } aKinds[] = {{1, 0, TRUE}, {3, 0, TRUE}, {5, 0, FALSE}, {15, 0, FALSE}, {4, 2, TRUE}};
    for (const auto& r : aKinds)
    {
        const Bytes aUnit =
            AlbumUnit(1, [&](BitWriter& w) { w.put(r.un32Kind, 4).put(r.un32Reserved, 3).put(0, 40); });
        EXPECT_EQ(album(aUnit), r.bResult) << r.un32Kind;
    }
    EXPECT_TRUE(m_sRecorder.aCalls.empty());

    // Non-zero padding before the data is refused; unknown message types and a bad CRC discarded.
    const Bytes aPad =
        AlbumUnit(1, [](BitWriter& w) { w.put(4, 4).put(0, 3).put(5, 10).put(1, 8).put(0, 3).put(1, 3); });
    EXPECT_EQ(album(aPad), FALSE);
    bool bTaken = false;
    // Unlike the channel handler, which leaves an unknown type with the caller, the album handler
    // frees it.
    EXPECT_EQ(album(AlbumUnit(5, [](BitWriter& w) { w.put(0, 9); }), &bTaken), TRUE);
    EXPECT_TRUE(bTaken) << "freed";
    Bytes aBad = AlbumImage(SEGMENT{});
    // The flipped bit lies near the start of the finished unit, so the CRC no longer fits the
    // content.
    aBad[1] ^= 0x40;
    EXPECT_EQ(album(aBad, &bTaken), TRUE);
    EXPECT_TRUE(bTaken) << "freed";
    EXPECT_TRUE(m_sRecorder.aCalls.empty());
}

TEST_F(ArtHandlerTest, ContentImagesGoThroughTheAssociation)
{
    const Bytes aUnit = AlbumUnit(1,
                                  [](BitWriter& w)
                                  {
                                      // An image for a content id: service 42 and the 32-bit id
                                      // take the place of an image id, so the handler must ask
                                      // slot 17 where the image belongs before it can store it.
                                      w.put(0, 4).put(0, 3).put(42, 10).put(0xDEADBEEF, 32);
                                      w.put(0, 3).align().putBytes({7, 7});
                                  });
    // Answer 0 is a failure and stores nothing. Answer 1 stores only when slot 17 also gave an art
    // object, and answer 2 stores even without one.
    const struct
    {
        uint32_t eAlbum;
        bool bArt;
        BOOLEAN bResult;
        std::vector<int> aSlots;
    } aCases[] = {{0, false, FALSE, {17}},
                  {1, false, TRUE, {17}},
                  {1, true, TRUE, {17, 16}},
                  {2, false, TRUE, {17, 16}}};
    // Hung on the test's owner and destroyed after the loop, before TearDown destroys the owner.
    KRA_OBJECT hArt = KRAO_hCreate("ArtStandIn", 8, m_hOwner, 0);
    for (const auto& r : aCases)
    {
        m_sRecorder.aCalls.clear();
        m_sRecorder.eAlbum = r.eAlbum;
        m_sRecorder.hAlbumArt = r.bArt ? hArt : nullptr;
        EXPECT_EQ(album(aUnit), r.bResult) << r.eAlbum;
        EXPECT_EQ(m_sRecorder.slots(), r.aSlots) << r.eAlbum;
        ASSERT_FALSE(m_sRecorder.aCalls.empty());
        EXPECT_EQ(m_sRecorder.aCalls[0].sItem.un16ServiceId, 42);
        EXPECT_EQ(m_sRecorder.aCalls[0].sItem.un32ContentId, 0xDEADBEEFu);
        // For slot 17 this says that the handler offered a place for the art object, which it does
        // in all four cases. The list and its plain entries offer none.
        EXPECT_TRUE(m_sRecorder.aCalls[0].bArt);
        if (r.aSlots.size() == 2)
        {
            // Slot 16 has to receive the very object slot 17 gave, or none: with answer 2 the
            // image is stored without it.
            EXPECT_EQ(m_sRecorder.aCalls[1].bArt, r.bArt);
            EXPECT_EQ(m_sRecorder.aCalls[1].aData, (Bytes{7, 7}));
        }
    }
    KRAO_vDestroy(hArt);
}

TEST_F(ArtHandlerTest, OversizedAlbumImagesAreDroppedAndCounted)
{
    // More than 256 segments announced.
    SEGMENT s;
    s.un32Count = ALBART_MAX_SEGMENTS + 1;
    s.aData = {1};
    bool bTaken = true;
    EXPECT_EQ(album(AlbumImage(s), &bTaken), TRUE);
    // The announced count alone is enough to turn the image down, so the first segment is not even
    // taken over.
    EXPECT_FALSE(bTaken);
    EXPECT_EQ(ALBART_un32DroppedImages(m_hAlb), 1u);

    // More bytes than the cap: the blocks collected so far go back at once.
    const size_t tSegment = 60000;
    s.un32Count = 6;
    s.aData = Bytes(tSegment, 0x5A);
    // Five of the six segments make 5 x 60000 = 300000 bytes, which is already past the cap, so
    // the drop happens before the image is complete.
    for (uint32_t i = 0; i < 5; i++)
    {
        s.un32Index = i;
        EXPECT_EQ(album(AlbumImage(s)), TRUE) << i;
    }
    EXPECT_EQ(ALBART_un32DroppedImages(m_hAlb), 2u);
    // Checked while the handler is still alive: the blocks go back with the drop, not when the
    // handler is destroyed.
    EXPECT_EQ(m_pPool->blocksInUse(), 0u);
    // The last segment of the dropped image must not revive it: it is accepted without a failure,
    // but nothing is stored.
    s.un32Index = 5;
    EXPECT_EQ(album(AlbumImage(s)), TRUE);
    EXPECT_TRUE(m_sRecorder.aCalls.empty());
    // A handle that is no album handler gives 0 and is not read as one.
    EXPECT_EQ(ALBART_un32DroppedImages(m_hOwner), 0u);
}

} // namespace
