// The art service's start checks, registration and product states, and its two databases: the
// db_info checks, the album database built from its reference, and the association ranges filled
// from default_assoc.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "core/kra_object.h"
#include "data/dbutil.h"
#include "data/sql.h"
#include "dataservices/art/art_service.h"
#include "dataservices/art/artobj.h"
#include "dataservices/support/environment.h"
#include "dataservices/support/fixtures.h"
#include "osal/osal_ll.h"
#include "osal/osal_mem.h"

namespace
{

// Each test drives the art service's plain functions directly and checks their results, without
// starting a service. The fixture starts the OSAL and owns a temporary directory where the
// databases and images of a test are built. Database tests open a fixture file, change its rows
// with SQL, call the function and read the tables back through Rows. Object tests create an art
// object under an owner and follow its lock. The decoder test swaps in recording callbacks, which
// write to a global that must be set before the events and cleared afterwards.
class ArtServiceTest : public ::testing::Test
{
  protected:
    // A fatal failure in SetUp keeps gtest from running the test body, so no test goes on to use
    // OSAL memory or lists without a started OSAL.
    void SetUp() override { ASSERT_TRUE(ds_kit::StartOsal()); }

    // channelart.db from the fixture, opened writable.
    SQL_OBJECT hChannelDb()
    {
        const std::string sPath = m_sDir.path(ART_CHANNEL_DB_NAME);
        // EXPECT is used here because gtest's ASSERT macros return without a value and so do not
        // compile in a function that returns a handle. Callers therefore assert that the handle is
        // not null, and they close it with SQL_vClose.
        EXPECT_TRUE(ds_kit::BuildFixture("channelart", sPath));
        SQL_RESULT_ENUM eResult = SQL_RESULT_ERROR;
        SQL_OBJECT hSql = SQL_hOpen(sPath.c_str(), 0, &eResult);
        EXPECT_EQ(eResult, SQL_RESULT_OK);
        return hSql;
    }

    // gtest constructs a new fixture object for each test, so this member is constructed anew for
    // each one as well.
    ds_kit::TempDir m_sDir;
};

// The rows of a query, each as its cells' texts joined by ','.
std::vector<std::string> Rows(SQL_OBJECT hSql, const char* pacSql)
{
    std::vector<std::string> asRows;
    // The lambda captures nothing, so the result vector travels through pvUser and is cast back
    // for each row.
    const auto bRow = [](SQL_COLUMN_STRUCT* psColumns, uint32_t un32Columns, void* pvUser) -> BOOLEAN
    {
        std::string sRow;
        for (uint32_t i = 0; i < un32Columns; ++i)
        {
            // Integers become decimal text and texts are taken as they are, so the cells 300 and
            // 601 give "300,601". A cell of another type, such as a blob or null, becomes "?", so
            // comparing two row lists says nothing about the contents of such cells.
            sRow += (i == 0 ? "" : ",") +
                    (psColumns[i].eType == SQL_COLUMN_INTEGER
                         ? std::to_string(psColumns[i].n64Value)
                         : std::string(psColumns[i].eType == SQL_COLUMN_TEXT ? psColumns[i].uValue.pacText
                                                                             : "?"));
        }
        static_cast<std::vector<std::string>*>(pvUser)->push_back(sRow);
        return TRUE;
    };
    // A failed query marks the test as failed and prints its SQL, but the function still returns
    // the rows gathered up to then.
    EXPECT_TRUE(SQL_bQuery(hSql, pacSql, bRow, &asRows)) << pacSql;
    return asRows;
}

TEST_F(ArtServiceTest, StartArgumentsAreChecked)
{
    struct Case
    {
        uint16_t un16Options;
        uint32_t un32Flags;
        const char* pacFile;
        const char* pacEphemeral;
        BOOLEAN bValid;
    };
    // Flag bit 0x1 makes the file path count and bit 0x2 the ephemeral path. A path that counts is
    // refused when null or empty, while one whose bit is clear may be null: flags 0x2 with a null
    // file and "/b" passes. With flags 0 both paths may be null, and the options alone decide.
    const Case aCases[] = {
        {0x0, 0, nullptr, nullptr, FALSE}, // no option
        {0x2, 0, nullptr, nullptr, FALSE}, // secondary without primary
        {0x3, 0, nullptr, nullptr, TRUE},  {0xF, 0, nullptr, nullptr, TRUE},
        {0x8, 0, nullptr, nullptr, TRUE},  {0x1, 0x4, "/a", "/b", FALSE}, // unknown path flag
        {0x1, 0x1, "", nullptr, FALSE},    {0x1, 0x1, nullptr, nullptr, FALSE},
        {0x1, 0x1, "/a", nullptr, TRUE},   {0x1, 0x2, nullptr, "", FALSE},
        {0x1, 0x2, nullptr, "/b", TRUE},   {0x1, 0x3, "/a", "/b", TRUE},
    };
    for (const Case& c : aCases)
    {
        EXPECT_EQ(ART_SERVICE_bStartArgumentsValid(c.un16Options, c.un32Flags, c.pacFile, c.pacEphemeral),
                  c.bValid)
            << "options " << c.un16Options << " flags " << c.un32Flags;
    }
}

TEST_F(ArtServiceTest, RegistrationAndProducts)
{
    // The record is left uninitialised, so the values checked below have to come from the fill. It
    // also receives the two callbacks, bProductDsi and eProductState, that the rest of the test
    // calls through it.
    DATA_REGISTRATION_STRUCT sRecord;
    ASSERT_TRUE(ART_SERVICE_bFillRegistration(&sRecord, "srh:", 128, nullptr));
    EXPECT_STREQ(sRecord.pacServiceName, "Art Service");
    EXPECT_STREQ(sRecord.pacDeviceName, "srh:");
    EXPECT_EQ(sRecord.un32PrivateSize, 128u);
    EXPECT_EQ(sRecord.bReadDiscovery, 1);
    EXPECT_EQ(sRecord.tDsi, 0x10001u);
    EXPECT_EQ(sRecord.bNeedsTime, 0);
    EXPECT_EQ(sRecord.un32EventMask, 0x8C07u);
    EXPECT_EQ(sRecord.bPrefixDsi, 1);
    // This has to be fatal, because the next lines read the products at index 0 and 1.
    ASSERT_EQ(sRecord.un8NumProducts, 2);
    // The id and mask pairs here, 4 with 1 and 5 with 2, are the same pairs that bProductDsi is
    // asked about below, where they lead to DSI 315 and DSI 311.
    EXPECT_EQ(sRecord.pasProducts[0].un32ProductId, 4u);
    EXPECT_EQ(sRecord.pasProducts[0].un32AllowedMask, 1u);
    EXPECT_EQ(sRecord.pasProducts[1].un32ProductId, 5u);
    EXPECT_EQ(sRecord.pasProducts[1].un32AllowedMask, 2u);
    EXPECT_FALSE(ART_SERVICE_bFillRegistration(nullptr, "srh:", 0, nullptr));

    DATA_DSI_INFO_STRUCT sDsi{};
    ASSERT_TRUE(sRecord.bProductDsi(4, 1, &sDsi));
    EXPECT_EQ(sDsi.un16Dsi, 315);
    EXPECT_EQ(sDsi.un32AuBufferSize, 61440u);
    EXPECT_EQ(sDsi.bAllDmis, 1);
    ASSERT_TRUE(sRecord.bProductDsi(5, 2, &sDsi));
    EXPECT_EQ(sDsi.un16Dsi, 311);
    // The struct still holds 311 from the call before. Clearing it lets the check for 0 show that
    // a refused product writes no DSI.
    sDsi = DATA_DSI_INFO_STRUCT{};
    EXPECT_FALSE(sRecord.bProductDsi(3, 1, &sDsi));
    EXPECT_EQ(sDsi.un16Dsi, 0); // untouched
    EXPECT_FALSE(sRecord.bProductDsi(4, 1, nullptr));

    // DSI-reference state -> art product state.
    const uint32_t aun32Map[][2] = {{0, 0}, {1, 3}, {2, 1}, {3, 1}, {4, 2}, {5, 4}, {6, 1}, {99, 1}};
    // Several states share a result: 2, 3 and 6 all give 1, and so does 99, which shows that a
    // state outside the known ones falls back to 1 instead of failing.
    for (const auto& m : aun32Map)
    {
        EXPECT_EQ(sRecord.eProductState(nullptr, 5, 311, m[0], nullptr, 0), m[1]) << "state " << m[0];
    }
}

// States 1, 2 and 3 may change freely into one another, and states 0 to 3 may all go to 4. State 4
// can only be left for 0, and 0 can only be reached from 4. The diagonal is false, so staying in
// the same state does not count as a transition.
TEST_F(ArtServiceTest, ProductTransitions)
{
    // Rows: old state; columns: new state.
    const bool abAllowed[5][5] = {
        {false, true, true, true, true},    {false, false, true, true, true},
        {false, true, false, true, true},   {false, true, true, false, true},
        {true, false, false, false, false},
    };
    for (uint32_t un32Old = 0; un32Old < 5; ++un32Old)
    {
        for (uint32_t un32New = 0; un32New < 5; ++un32New)
        {
            // Comparing with TRUE turns the BOOLEAN into a bool, so that both sides of the check
            // have the same type.
            EXPECT_EQ(ART_SERVICE_bTransitionAllowed(un32Old, un32New) == TRUE, abAllowed[un32Old][un32New])
                << un32Old << " -> " << un32New;
        }
    }
    // 5 is the first value past the table, and it is refused both as the old and as the new state.
    EXPECT_FALSE(ART_SERVICE_bTransitionAllowed(5, 0));
    EXPECT_FALSE(ART_SERVICE_bTransitionAllowed(0, 5));
}

TEST_F(ArtServiceTest, Paths)
{
    const struct
    {
        const char* pacIn;
        const char* pacOut;
    } aEphemeral[] = {{"/tmp/e", "/tmp/e/"}, {"/tmp/e/", "/tmp/e/"}, {"c:\\e\\", "c:\\e\\"}};
    // A slash is added only when the path does not already end in a separator, and a backslash
    // counts as one: "/tmp/e" becomes "/tmp/e/", while "c:\e\" stays as it is.
    for (const auto& e : aEphemeral)
    {
        char* pacPath = ART_SERVICE_pacEphemeralPath(e.pacIn);
        ASSERT_NE(pacPath, nullptr);
        EXPECT_STREQ(pacPath, e.pacOut);
        // The path is returned in OSAL memory that belongs to the caller, also when its text
        // equals the input.
        OSAL_vMemoryFree(pacPath);
    }
    // An empty or null path gives null instead of "/", so there is nothing to free here.
    EXPECT_EQ(ART_SERVICE_pacEphemeralPath(""), nullptr);
    EXPECT_EQ(ART_SERVICE_pacEphemeralPath(nullptr), nullptr);

    char* pacArt = ART_SERVICE_pacArtDirectory("/x/art");
    ASSERT_NE(pacArt, nullptr);
    EXPECT_STREQ(pacArt, "/x/art/");
    OSAL_vMemoryFree(pacArt);
}

TEST_F(ArtServiceTest, ChannelDbCheck)
{
    const std::string sPath = m_sDir.path(ART_CHANNEL_DB_NAME);
    ASSERT_TRUE(ds_kit::BuildFixture("channelart", sPath));
    DATABASEUTILITY_RESULT_ENUM eResult{};
    SQL_OBJECT hSql =
        DATABASEUTILITY_hOpenChecked(sPath.c_str(), ART_SERVICE_bCheckChannelDb, nullptr, &eResult, 0);
    ASSERT_NE(hSql, nullptr);
    EXPECT_EQ(eResult, 0);
    // 9 is neither of the expected flag values, so an entry that the read did not fill would show
    // up.
    uint8_t aun8Available[3] = {9, 9, 9};
    ASSERT_TRUE(ART_SERVICE_bReadAvailability(hSql, aun8Available));
    // The three entries follow the order channels, overlay channels, categories. In the fixture
    // only the overlay range is marked as unavailable.
    EXPECT_EQ(aun8Available[0], 1);
    EXPECT_EQ(aun8Available[1], 0);
    EXPECT_EQ(aun8Available[2], 1);
    // A version or DSI that differs is refused (5), like a db_info without rows.
    for (const char* pacSql :
         {"update db_info set dbVer=9;", "update db_info set dbVer=10, DSI=315;", "delete from db_info;"})
    {
        // The statements build on one another in the same file. The second sets dbVer again
        // together with the DSI, so the 9 left by the first is not what gets it refused, and the
        // third leaves the table empty for the checks after the loop.
        ASSERT_TRUE(SQL_bExecuteCommand(hSql, pacSql));
        EXPECT_FALSE(ART_SERVICE_bCheckChannelDb(hSql, nullptr)) << pacSql;
    }
    EXPECT_FALSE(ART_SERVICE_bReadAvailability(hSql, aun8Available));
    SQL_vClose(hSql);
    // The same path and check succeeded at the start of the test. Now db_info has no rows, so the
    // open returns null with result 5, and there is no handle to close.
    SQL_OBJECT hRefused =
        DATABASEUTILITY_hOpenChecked(sPath.c_str(), ART_SERVICE_bCheckChannelDb, nullptr, &eResult, 0);
    EXPECT_EQ(hRefused, nullptr);
    EXPECT_EQ(eResult, 5);
    EXPECT_FALSE(ART_SERVICE_bCheckChannelDb(nullptr, nullptr));
}

TEST_F(ArtServiceTest, AlbumDbBuiltFromReference)
{
    const std::string sRef = m_sDir.path(ART_ALBUM_REF_DB_NAME);
    const std::string sPath = m_sDir.path(ART_ALBUM_DB_NAME);
    ASSERT_TRUE(ds_kit::BuildFixture("albumart_ref", sRef));
    // The struct carries the reference's path into the build callback and the attach result back
    // out. It starts as an error, so the OK checked below must have been written by the build.
    ART_ALBUM_BUILD_STRUCT sBuild{sRef.c_str(), SQL_RESULT_ERROR};
    DATABASEUTILITY_RESULT_ENUM eResult{};
    // No file exists at sPath yet, so the build callback runs and receives sBuild.
    SQL_OBJECT hSql = DATABASEUTILITY_hOpenOrCreate(sPath.c_str(), ART_SERVICE_bBuildAlbumDb, &sBuild,
                                                    ART_SERVICE_bCheckAlbumDb, nullptr, &eResult);
    ASSERT_NE(hSql, nullptr);
    EXPECT_EQ(eResult, 0);
    EXPECT_EQ(sBuild.eAttachResult, SQL_RESULT_OK);
    EXPECT_EQ(Rows(hSql, "select dbVer, DSI, dataContentVer from db_info;"),
              std::vector<std::string>{"1,315,1"});
    // The reference is opened through a second handle, so its tables can be compared with the
    // copies row by row. The queries sort their rows because SQL promises no order without it.
    SQL_OBJECT hRef = SQL_hOpen(sRef.c_str(), SQL_OPEN_READ_ONLY, nullptr);
    ASSERT_NE(hRef, nullptr);
    EXPECT_EQ(Rows(hSql, "select * from image_assoc order by serviceId;"),
              Rows(hRef, "select * from image_assoc order by serviceId;"));
    EXPECT_EQ(Rows(hSql, "select * from image_attrib order by imageId;"),
              Rows(hRef, "select * from image_attrib order by imageId;"));
    // Two empty tables would also compare as equal, so this shows that rows were really copied.
    EXPECT_FALSE(Rows(hSql, "select * from image_assoc;").empty());
    EXPECT_TRUE(Rows(hSql, "select * from pragma_database_list where name='ref';").empty()); // detached
    SQL_vClose(hRef);
    SQL_vClose(hSql);
    // Opened again, the built file passes the check as it is.
    hSql = DATABASEUTILITY_hOpenOrCreate(sPath.c_str(), nullptr, nullptr, ART_SERVICE_bCheckAlbumDb, nullptr,
                                         &eResult);
    // The second open was given no build callback, so the handle can only come from the file that
    // the first one left.
    ASSERT_NE(hSql, nullptr);
    SQL_vClose(hSql);

    // Without the reference the build fails with the attach's code and leaves no file.
    const std::string sOther = m_sDir.path("other.db");
    const std::string sMissingRef = m_sDir.path("missing_ref.db");
    // Here the result starts as OK, the reverse of the first build, so the NO_FILE below must come
    // from the failed attach.
    ART_ALBUM_BUILD_STRUCT sMissing{sMissingRef.c_str(), SQL_RESULT_OK};
    EXPECT_EQ(DATABASEUTILITY_hOpenOrCreate(sOther.c_str(), ART_SERVICE_bBuildAlbumDb, &sMissing,
                                            ART_SERVICE_bCheckAlbumDb, nullptr, &eResult),
              nullptr);
    EXPECT_EQ(sMissing.eAttachResult, SQL_RESULT_NO_FILE);
    EXPECT_FALSE(std::filesystem::exists(sOther));
}

TEST_F(ArtServiceTest, DefaultsFillUnavailableRanges)
{
    SQL_OBJECT hSql = hChannelDb();
    ASSERT_NE(hSql, nullptr);
    // Defaults for a channel, an overlay channel and categories at both ends and outside the range.
    ASSERT_TRUE(SQL_bExecuteCommand(hSql,
                                    "insert into default_assoc values ( 0, 3, 0, 600, 33024, 0, 1, 0 ), "
                                    "( 0, 300, 0, 601, 33024, 0, 1, 0 ), ( 1, 1, 2, 602, 33024, 0, 1, 0 ), "
                                    "( 1, 63, 2, 603, 33024, 0, 1, 0 ), ( 1, 64, 2, 604, 33024, 0, 1, 0 );"));
    // This overlay row stands for an association that is already there. Its source, 256, is the
    // lowest one that the overlay query below takes in, and image 700 has to be gone after the
    // fill.
    ASSERT_TRUE(
        SQL_bExecuteCommand(hSql, "insert into image_assoc values ( 0, 256, 0, 700, 33024, 0, 1, 0 );"));

    // Only the overlay range (flag 0 in the fixture) is filled: its own row goes, the default comes.
    ASSERT_TRUE(ART_SERVICE_bFillUnavailableDefaults(hSql));
    EXPECT_EQ(
        Rows(hSql,
             "select source, imageId from image_assoc where srcType=0 and source >= 256 and isdefault=0;"),
        std::vector<std::string>{"300,601"});
    // The default for channel 3 with image 600 does not appear, because the channel flag was
    // already 1 and that range is left alone. The rows 1,513 and 2,514 are the fixture's own.
    EXPECT_EQ(
        Rows(hSql,
             "select source, imageId from image_assoc where srcType=0 and source < 256 order by source;"),
        (std::vector<std::string>{"1,513", "2,514"}));
    // The overlay flag has changed from 0 to 1, so a second call would find no range left to fill.
    EXPECT_EQ(
        Rows(hSql,
             "select chanAssocsAvailable, overlayChanAssocsAvailable, catAssocsAvailable from db_info;"),
        std::vector<std::string>{"1,1,1"});

    // An emptied category table: the flag goes to 0, and the fill copies categories 1 to 63 only.
    ASSERT_TRUE(ART_SERVICE_bSetAvailability(hSql, ART_RANGE_CATEGORIES, 0));
    EXPECT_EQ(Rows(hSql, "select catAssocsAvailable from db_info;"), std::vector<std::string>{"0"});
    ASSERT_TRUE(ART_SERVICE_bFillDefaults(hSql, ART_RANGE_CATEGORIES));
    // Of the three category defaults inserted above, 1 and 63 arrive as the two ends of the range,
    // while category 64 with image 604 is left out.
    EXPECT_EQ(Rows(hSql, "select source, imageId from image_assoc where srcType=1 order by source;"),
              (std::vector<std::string>{"1,602", "63,603"}));
    // The fill raises the flag itself, so no separate call to ART_SERVICE_bSetAvailability is
    // needed after it.
    EXPECT_EQ(Rows(hSql, "select catAssocsAvailable from db_info;"), std::vector<std::string>{"1"});

    // ART_RANGE_COUNT is used as a range past the valid ones, and both functions refuse it, as the
    // fill refuses a null database.
    EXPECT_FALSE(ART_SERVICE_bFillDefaults(hSql, ART_RANGE_COUNT));
    EXPECT_FALSE(ART_SERVICE_bSetAvailability(hSql, ART_RANGE_COUNT, 1));
    EXPECT_FALSE(ART_SERVICE_bFillDefaults(nullptr, ART_RANGE_CHANNELS));
    SQL_vClose(hSql);
}

TEST_F(ArtServiceTest, FailedFillStillEndsItsTransaction)
{
    SQL_OBJECT hSql = hChannelDb();
    ASSERT_NE(hSql, nullptr);
    // The fill first deletes the range's rows and then copies from default_assoc. Without that
    // table the copy fails in the middle of the work.
    ASSERT_TRUE(SQL_bExecuteCommand(hSql, "drop table default_assoc;"));
    EXPECT_FALSE(ART_SERVICE_bFillDefaults(hSql, ART_RANGE_CHANNELS));
    // Outside any transaction again: a new one starts, and the delete before the failure stands
    // only as far as the ended transaction wrote it.
    ASSERT_TRUE(SQL_bStartTransaction(hSql));
    ASSERT_TRUE(SQL_bEndTransaction(hSql));
    // The channel flag still has the fixture's value of 1, so the failed fill did not change it.
    EXPECT_EQ(Rows(hSql, "select chanAssocsAvailable from db_info;"), std::vector<std::string>{"1"});
    SQL_vClose(hSql);
}

TEST_F(ArtServiceTest, StatementsPreparedOrNone)
{
    SQL_OBJECT hSql = hChannelDb();
    ASSERT_NE(hSql, nullptr);
    // The struct starts zeroed, so a pointer that is not null after the call was set by the
    // prepare.
    ART_CHANNEL_STATEMENTS_STRUCT sStatements{};
    ASSERT_TRUE(ART_SERVICE_bPrepareStatements(hSql, &sStatements));
    EXPECT_NE(sStatements.psSelectAttributes, nullptr);
    EXPECT_NE(sStatements.psUpdateAssociation, nullptr);
    EXPECT_NE(sStatements.psInsertAssociation, nullptr);
    // Finalizing also sets the pointers back to null, which lets the same struct be used for the
    // second prepare.
    ART_SERVICE_vFinalizeStatements(hSql, &sStatements);
    EXPECT_EQ(sStatements.psSelectAttributes, nullptr);
    // A database without image_assoc: the two association statements cannot be prepared, and the
    // one that could is finalized again.
    ASSERT_TRUE(SQL_bExecuteCommand(hSql, "drop table image_assoc;"));
    EXPECT_FALSE(ART_SERVICE_bPrepareStatements(hSql, &sStatements));
    // The attributes statement does not depend on the dropped table, yet it is null as well. After
    // a failed prepare the caller therefore has nothing to finalize.
    EXPECT_EQ(sStatements.psSelectAttributes, nullptr);
    EXPECT_EQ(sStatements.psUpdateAssociation, nullptr);
    EXPECT_EQ(sStatements.psInsertAssociation, nullptr);
    SQL_vClose(hSql);
}

TEST_F(ArtServiceTest, LineBitmapsMatchTheirSize)
{
    SQL_OBJECT hSql = hChannelDb();
    ASSERT_NE(hSql, nullptr);
    uint8_t* pun8Bytes = nullptr;
    uint32_t un32Size = 0;
    ASSERT_TRUE(ART_SERVICE_bReadLineBitmap(hSql, 3, &pun8Bytes, &un32Size));
    // The size counts bytes, and the check is fatal because the next line reads that many bytes
    // from the buffer.
    ASSERT_EQ(un32Size, 4u);
    EXPECT_EQ(std::vector<uint8_t>(pun8Bytes, pun8Bytes + un32Size),
              (std::vector<uint8_t>{0xF0, 0x0F, 0xF0, 0x0F}));
    // The bytes are returned in OSAL memory, which the caller has to free after a successful read.
    OSAL_vMemoryFree(pun8Bytes);

    // Rows that are refused: blob longer or shorter than the size, size 0, not a blob, no row.
    ASSERT_TRUE(SQL_bExecuteCommand(hSql,
                                    "insert into line_bitmap values ( 4, 2, x'010203' ), ( 5, 6, x'0102' ), "
                                    "( 6, 0, x'' ), ( 7, 3, 'abc' );"));
    // Row 4 declares 2 bytes but holds 3, and row 5 declares 6 but holds 2. Row 6 is empty with
    // size 0. Row 7 has a matching length of 3, so only its text type gets it refused, and row 8
    // does not exist.
    for (uint32_t un32Id : {4u, 5u, 6u, 7u, 8u})
    {
        pun8Bytes = nullptr;
        un32Size = 0;
        EXPECT_FALSE(ART_SERVICE_bReadLineBitmap(hSql, un32Id, &pun8Bytes, &un32Size)) << "bitmap " << un32Id;
        // A refused read hands out no buffer, so the caller has nothing to free.
        EXPECT_EQ(pun8Bytes, nullptr);
        EXPECT_EQ(un32Size, 0u);
    }
    // Bitmap 3 was read successfully above, so the null output pointer alone is the reason for the
    // refusal.
    EXPECT_FALSE(ART_SERVICE_bReadLineBitmap(hSql, 3, nullptr, &un32Size));
    SQL_vClose(hSql);
}

// Writes the fixture image under the name in the directory.
void WriteImage(const std::string& sPath)
{
    // Binary mode keeps the image bytes unchanged on platforms that translate line ends in text
    // files. The stream is flushed and closed when the function returns.
    std::ofstream sFile(sPath, std::ios::binary);
    const auto& rImage = ds_kit::FixtureImage();
    sFile.write(reinterpret_cast<const char*>(rImage.data()), static_cast<std::streamsize>(rImage.size()));
}

TEST_F(ArtServiceTest, ArtObjectAccess)
{
    KRA_OBJECT hOwner = KRAO_hCreate("ArtServiceTestOwner", 8, nullptr, KRAO_OWN_LOCK);
    ASSERT_NE(hOwner, nullptr);
    // The owner is created holding its own lock. It is released here because
    // ART_SERVICE_eWithArtObject takes the lock itself.
    KRAO_vUnlock(hOwner);
    const std::string sDir = m_sDir.path() + "/";
    // The file names carry the image id in five digits and the type in two. I00517T00 belongs to
    // id 517, which is 0x205, with type 0, and I00000T02 to id 0 with type 2, matching the two
    // images set further down.
    WriteImage(sDir + "I00517T00.png");
    WriteImage(sDir + "I00000T02.png");
    ART_OBJECT hArt = ARTOBJ_hCreate(hOwner, sDir.c_str());
    ASSERT_NE(hArt, nullptr);

    // Slot 24: the function runs with the mask while the lock is held, and the lock is free after.
    struct Seen
    {
        int iCalls = 0;
        // The mask starts with all bits set, so the 0 expected for an object without images must
        // have been passed in by the call.
        uint16_t un16Mask = 0xFFFF;
        bool bLocked = false;
    } sSeen;
    const ART_SERVICE_ART_FUNCTION vSee = [](ART_OBJECT hObject, uint16_t un16Mask, void* pvArgument)
    {
        Seen* psSeen = static_cast<Seen*>(pvArgument);
        ++psSeen->iCalls;
        psSeen->un16Mask = un16Mask;
        psSeen->bLocked = KRAO_bLocked(hObject) == TRUE;
    };
    EXPECT_EQ(ART_SERVICE_eWithArtObject(hArt, vSee, &sSeen), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(sSeen.iCalls, 1);
    EXPECT_EQ(sSeen.un16Mask, 0);
    EXPECT_TRUE(sSeen.bLocked);
    EXPECT_EQ(ART_SERVICE_eWithArtObject(hArt, nullptr, nullptr), KRA_RETURN_CODE_INVALID_INPUT);
    EXPECT_EQ(ART_SERVICE_eWithArtObject(nullptr, vSee, &sSeen), KRA_RETURN_CODE_INVALID_INPUT);
    // The count is still 1, so neither refused call ran the function.
    EXPECT_EQ(sSeen.iCalls, 1);

    // ART_SERVICE_eArtImage and the ARTOBJ calls below are made with the owner's lock held by the
    // caller, unlike ART_SERVICE_eWithArtObject, which is called again only after the unlock.
    ASSERT_TRUE(KRAO_bLock(hOwner, KRAO_LOCK_WAIT_FOREVER));
    IMAGE_OBJECT hImage = nullptr;
    uint8_t bDefault = 9;
    // A valid object without an image of this type gives its own code, distinct from the one for
    // bad arguments, and leaves the output handle null.
    EXPECT_EQ(ART_SERVICE_eArtImage(hArt, 0, &hImage, &bDefault), KRA_RETURN_CODE_NOTHING_THERE);
    EXPECT_EQ(hImage, nullptr);
    EXPECT_EQ(ART_SERVICE_eArtImage(hArt, 0, nullptr, &bDefault), KRA_RETURN_CODE_INVALID_INPUT);

    // A channel image (id 517) and the default's category image (id 0).
    const struct
    {
        uint16_t un16Id;
        uint8_t un8Type;
        uint8_t bDefault;
    } aImages[] = {{0x205, 0, 0}, {0, 2, 1}};
    for (const auto& i : aImages)
    {
        ART_ASSOCIATION_STRUCT sAssoc{};
        // The type is set in the association and again in the attributes, with the same value in
        // both.
        sAssoc.un8ImageType = i.un8Type;
        sAssoc.bConfirmed = 1;
        ART_IMAGE_ATTRIBUTES_STRUCT sAttr{};
        sAttr.un16ImageId = i.un16Id;
        sAttr.un16ImageVersion = 0x8100;
        sAttr.un8ImageType = i.un8Type;
        ASSERT_TRUE(ARTOBJ_bSetImage(hArt, &sAssoc, &sAttr, nullptr));
        hImage = nullptr;
        bDefault = 9;
        EXPECT_EQ(ART_SERVICE_eArtImage(hArt, i.un8Type, &hImage, &bDefault), KRA_RETURN_CODE_SUCCESS);
        // The caller gets the very handle that the art object holds, not a copy of the image.
        EXPECT_EQ(hImage, ARTOBJ_hImage(hArt, i.un8Type));
        // The default flag follows the image: it is 0 for id 517 and 1 for id 0. Since bDefault
        // was set to 9 before the call, both values must have been written.
        EXPECT_EQ(bDefault, i.bDefault) << "image " << i.un16Id;
        hImage = nullptr;
        // The default flag is an optional output: passing null for it still returns the image.
        EXPECT_EQ(ART_SERVICE_eArtImage(hArt, i.un8Type, &hImage, nullptr), KRA_RETURN_CODE_SUCCESS);
        EXPECT_NE(hImage, nullptr);
    }
    KRAO_vUnlock(hOwner);
    EXPECT_EQ(ART_SERVICE_eWithArtObject(hArt, vSee, &sSeen), KRA_RETURN_CODE_SUCCESS);
    // The mask now has one bit for each of the two images set in the loop, where it was 0 before.
    EXPECT_EQ(sSeen.un16Mask, ARTOBJ_MASK_PRIMARY | ARTOBJ_MASK_CATEGORY);

    // The art object is destroyed with the owner's lock held. The owner goes last, after that lock
    // has been released.
    ASSERT_TRUE(KRAO_bLock(hOwner, KRAO_LOCK_WAIT_FOREVER));
    ARTOBJ_vDestroy(hArt);
    KRAO_vUnlock(hOwner);
    KRAO_vDestroy(hOwner);
}

// What the decoder event called in the audio services.
struct DecoderCalls
{
    std::vector<std::pair<ART_SERVICE_OBJECT, uint32_t>> aSetService; // (service, scope)
    std::vector<std::string> asUpdates;                               // "channel 5", "category 2", ...
};
// The callbacks are lambdas without captures and cannot carry a pointer of their own, so they
// reach the running test's record through this global. It must point to a live record whenever a
// callback can run.
DecoderCalls* gpsCalls = nullptr;
// This is a made-up handle that the test code only compares and never dereferences.
KRA_OBJECT const kCCache = reinterpret_cast<KRA_OBJECT>(0x1000);

ART_DECODER_SERVICES_STRUCT RecordingCalls()
{
    ART_DECODER_SERVICES_STRUCT s{};
    s.hCCache = [](KRA_OBJECT) { return kCCache; };
    s.vSetArtService = [](KRA_OBJECT hCCache, ART_SERVICE_OBJECT hService, uint32_t eScope)
    {
        EXPECT_EQ(hCCache, kCCache);
        gpsCalls->aSetService.emplace_back(hService, eScope);
    };
    // Ids 1 to 9 are cached; the object handle carries the id.
    s.hChannel = [](KRA_OBJECT, uint16_t un16Id)
    { return un16Id < 10 ? reinterpret_cast<KRA_OBJECT>(uintptr_t{un16Id}) : nullptr; };
    // Categories use the same lookup as channels, so ids 1 to 9 are cached for both and 10 gives
    // null.
    s.hCategory = s.hChannel;
    // The handle is the id itself, so casting it back yields the number: handle 5 is recorded as
    // "channel 5".
    s.vUpdateChannelArt = [](KRA_OBJECT h, BOOLEAN)
    { gpsCalls->asUpdates.push_back("channel " + std::to_string(reinterpret_cast<uintptr_t>(h))); };
    s.vUpdateCategoryArt = [](KRA_OBJECT h, BOOLEAN)
    { gpsCalls->asUpdates.push_back("category " + std::to_string(reinterpret_cast<uintptr_t>(h))); };
    s.vUpdateContentArt = [](KRA_OBJECT h)
    { gpsCalls->asUpdates.push_back("content " + std::to_string(reinterpret_cast<uintptr_t>(h))); };
    return s;
}

int16_t CompareSource(void* pv1, void* pv2)
{
    // The sign of the difference gives the order: 2 against 5 yields -3, so 2 comes first. The
    // result is an int16_t, so the sources have to lie less than 32768 apart.
    return static_cast<int16_t>(static_cast<ART_SERVICE_UPDATE_ENTRY_STRUCT*>(pv1)->un16Source -
                                static_cast<ART_SERVICE_UPDATE_ENTRY_STRUCT*>(pv2)->un16Source);
}

// An update list of the sources, as the service builds it.
OSAL_LL_OBJECT UpdateList(const std::vector<uint16_t>& aun16Sources)
{
    OSAL_LL_OBJECT hList = nullptr;
    EXPECT_EQ(OSAL_eLinkedListCreate(&hList, "Art Service:UpdateList", CompareSource, 0x14), OSAL_SUCCESS);
    for (uint16_t un16Source : aun16Sources)
    {
        // Each entry is allocated with the OSAL's list memory function, and its address is what
        // the list stores. The event handler that receives the list later frees it.
        auto* psEntry = static_cast<ART_SERVICE_UPDATE_ENTRY_STRUCT*>(OSAL_pvLinkedListMemoryAllocate(
            "Art Service:UpdateEntry", sizeof(ART_SERVICE_UPDATE_ENTRY_STRUCT), TRUE));
        psEntry->un16Source = un16Source;
        // The list writes its handle for the new node into the entry itself.
        EXPECT_EQ(OSAL_eLinkedListAdd(hList, &psEntry->hEntry, psEntry), OSAL_SUCCESS);
    }
    return hList;
}

TEST_F(ArtServiceTest, DecoderEventsReachTheChannelCache)
{
    DecoderCalls sCalls;
    gpsCalls = &sCalls;
    const ART_DECODER_SERVICES_STRUCT sInstalled = RecordingCalls();
    ART_SERVICE_vDecoderServicesSet(&sInstalled);
    ART_SERVICE_OBJECT const hService = reinterpret_cast<ART_SERVICE_OBJECT>(0x2000);
    KRA_OBJECT const hDecoder = reinterpret_cast<KRA_OBJECT>(0x3000);

    // Kinds 0 to 5 set or clear the art service for their scope.
    const struct
    {
        uint32_t eKind;
        ART_SERVICE_OBJECT hExpected;
        uint32_t eScope;
    } aScopes[] = {{ART_SERVICE_EVENT_AVAILABLE, hService, ART_SERVICE_SCOPE_ALL},
                   {ART_SERVICE_EVENT_ALBUM_READY, hService, ART_SERVICE_SCOPE_ALBUM},
                   {ART_SERVICE_EVENT_ALBUM_GONE, hService, ART_SERVICE_SCOPE_ALBUM},
                   {ART_SERVICE_EVENT_CHANNEL_READY, hService, ART_SERVICE_SCOPE_CHANNEL},
                   {ART_SERVICE_EVENT_CHANNEL_GONE, hService, ART_SERVICE_SCOPE_CHANNEL},
                   {ART_SERVICE_EVENT_GONE, nullptr, ART_SERVICE_SCOPE_ALL}};
    // Only ART_SERVICE_EVENT_GONE passes a null service. The album and channel events for going
    // away still pass hService, each with its own scope, just like their ready counterparts.
    for (const auto& c : aScopes)
    {
        // The record is emptied before each event, so a size of 1 means that this event alone made
        // exactly one call.
        sCalls.aSetService.clear();
        ART_SERVICE_DECODER_EVENT_STRUCT sEvent{c.eKind, hService, 0, 0, nullptr};
        ART_SERVICE_vDecoderEvent(hDecoder, &sEvent);
        ASSERT_EQ(sCalls.aSetService.size(), 1u) << "kind " << c.eKind;
        EXPECT_EQ(sCalls.aSetService[0].first, c.hExpected) << "kind " << c.eKind;
        EXPECT_EQ(sCalls.aSetService[0].second, c.eScope) << "kind " << c.eKind;
    }
    sCalls.aSetService.clear();

    // Kind 6 refreshes the listed ids the cache holds (10 is not cached) and frees the list.
    const struct
    {
        uint32_t un32SubKind;
        std::vector<std::string> asExpected;
    } aChanges[] = {{ART_SERVICE_CHANGED_CHANNELS, {"channel 2", "channel 5"}},
                    {ART_SERVICE_CHANGED_CATEGORIES, {"category 2", "category 5"}},
                    {ART_SERVICE_CHANGED_ALBUM, {"content 2", "content 5"}}};
    for (const auto& c : aChanges)
    {
        sCalls.asUpdates.clear();
        // The list passes to the event here, and the test does not free it afterwards.
        ART_SERVICE_DECODER_EVENT_STRUCT sEvent{ART_SERVICE_EVENT_CHANGED, hService, c.un32SubKind, 0,
                                                UpdateList({5, 10, 2})};
        ART_SERVICE_vDecoderEvent(hDecoder, &sEvent);
        // The sources 5, 10 and 2 are sorted by CompareSource into 2, 5, 10. The lookup returns
        // null for 10, so just 2 and 5 are refreshed, in that order.
        EXPECT_EQ(sCalls.asUpdates, c.asExpected) << "sub-kind " << c.un32SubKind;
        // The pointer in the event is cleared along with the list, so a caller cannot use or free
        // it a second time.
        EXPECT_EQ(sEvent.hUpdateList, nullptr);
    }
    // A list that comes with another kind is freed too; an unknown kind does nothing else.
    ART_SERVICE_DECODER_EVENT_STRUCT sOther{ART_SERVICE_EVENT_CHANNEL_READY, hService, 0, 0, UpdateList({1})};
    ART_SERVICE_vDecoderEvent(hDecoder, &sOther);
    EXPECT_EQ(sOther.hUpdateList, nullptr);
    sCalls.aSetService.clear();
    // 7 is the first kind after the change event, and it must not reach the art service callbacks.
    // The null event after it is ignored as well.
    ART_SERVICE_DECODER_EVENT_STRUCT sUnknown{7, hService, 0, 0, nullptr};
    ART_SERVICE_vDecoderEvent(hDecoder, &sUnknown);
    ART_SERVICE_vDecoderEvent(hDecoder, nullptr);
    EXPECT_TRUE(sCalls.aSetService.empty());

    // The callbacks are removed before the record goes out of scope, since they would otherwise
    // write through a pointer to a dead local.
    ART_SERVICE_vDecoderServicesSet(nullptr);
    gpsCalls = nullptr;
}

} // namespace
