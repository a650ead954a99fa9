// The guide's text cache over streams made with zlib at run time: strings by number, cut,
// truncated and dictionary streams, a stream without a final NUL, the string-count cap, the
// bounds taken from cache files, and the eviction of the highest loaded slot.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <zlib.h>

#include "audio/epg/epg_files.h"
#include "audio/epg/epg_text_cache.h"
#include "audio/support/epg_file_builder.h"
#include "osal/osal_fs.h"
#include "osal/temp_dir_test.h"
#include "osal/test_task_support.h"

namespace
{

using epg_test::Bytes;

// Joins the texts into one buffer and ends each with a zero byte, which is the layout the cache
// expects once a stream is inflated. {"alpha", "beta", "gamma"} gives 6 + 5 + 6 = 17 bytes, and an
// empty text adds just its zero byte.
Bytes sPlain(const std::vector<std::string>& rTexts)
{
    Bytes sOut;
    for (const std::string& rText : rTexts)
    {
        sOut.insert(sOut.end(), rText.begin(), rText.end());
        sOut.push_back(0);
    }
    return sOut;
}

// Gives each test its own temporary directory, an empty cache that may hold three loaded slots at
// once, and one STRING that successive reads share.
class EpgTextCacheTest : public osal_test::TempDirTest
{
  protected:
    EpgTextCacheTest() : TempDirTest("epgtext") {}
    void SetUp() override
    {
        TempDirTest::SetUp();
        ASSERT_TRUE(kernel_test::bOsalStart());
        ASSERT_TRUE(OSAL_bFileSystemSetTempPath(m_sDir.c_str()));
        m_hCache = EPG_TEXT_hCreateCache(nullptr, EPG_TEXT_SLOTS, 3);
        ASSERT_NE(m_hCache, nullptr);
        m_hString = STRING_hCreate("", 0);
        ASSERT_NE(m_hString, nullptr);
    }
    void TearDown() override
    {
        EPG_TEXT_vDestroyCache(m_hCache);
        STRING_vDestroy(m_hString);
        TempDirTest::TearDown();
    }
    // Feeds a compressed stream straight into a slot, with no cache file involved. un32Size is the
    // stated size of the inflated text, so a test can pass one that differs from the real length.
    BOOLEAN bDecompress(uint32_t un32Slot, const Bytes& rStream, uint32_t un32Size)
    {
        return EPG_TEXT_bDecompress(m_hCache, un32Slot, rStream.data(), static_cast<uint32_t>(rStream.size()),
                                    un32Size);
    }
    std::string sText(uint32_t un32Slot, uint32_t un32N)
    {
        if (EPG_TEXT_bGet(m_hCache, un32Slot, un32N, m_hString) != TRUE)
        {
            return "<none>";
        }
        return STRING_pacCStr(m_hString);
    }

    EPG_TEXT_CACHE_OBJECT m_hCache = nullptr;
    STRING_OBJECT m_hString = nullptr;
};

TEST_F(EpgTextCacheTest, CreateChecksItsCounts)
{
    // In turn: no slots, no room for a loaded slot, more loaded slots than there are slots, and
    // one slot above the limit of 16.
    EXPECT_EQ(EPG_TEXT_hCreateCache(nullptr, 0, 1), nullptr);
    EXPECT_EQ(EPG_TEXT_hCreateCache(nullptr, 16, 0), nullptr);
    EXPECT_EQ(EPG_TEXT_hCreateCache(nullptr, 2, 3), nullptr);
    EXPECT_EQ(EPG_TEXT_hCreateCache(nullptr, 17, 3), nullptr);
}

TEST_F(EpgTextCacheTest, StringsByNumber)
{
    const std::vector<std::string> sTexts = {"Morning News", "", "Jazz Hour"};
    const Bytes sRaw = sPlain(sTexts);
    // The stated size is exact: 13 + 1 + 10 = 24 bytes, counting the NUL of each text.
    ASSERT_TRUE(bDecompress(0, epg_test::sCompress(sRaw), static_cast<uint32_t>(sRaw.size())));
    EXPECT_TRUE(EPG_TEXT_bLoaded(m_hCache, 0));
    EXPECT_EQ(m_hCache->un8Loaded, 1);
    EXPECT_EQ(sText(0, 0), "Morning News");
    EXPECT_EQ(sText(0, 2), "Jazz Hour");
    EXPECT_EQ(sText(0, 2), "Jazz Hour"); // the STRING held it already
    EXPECT_EQ(sText(0, 1), "");
    // The final NUL added behind the text makes one more, empty, string.
    EXPECT_EQ(sText(0, 3), "");
    // Numbers 0 to 3 exist in slot 0, so 4 is the first one refused. Slot 1 was never loaded, and
    // slot 16 lies past the last slot, 15.
    EXPECT_EQ(sText(0, 4), "<none>");
    EXPECT_EQ(sText(1, 0), "<none>");
    EXPECT_EQ(sText(16, 0), "<none>");
    // A slot that holds text is unloaded and the call fails.
    EXPECT_FALSE(bDecompress(0, epg_test::sCompress(sRaw), static_cast<uint32_t>(sRaw.size())));
    EXPECT_FALSE(EPG_TEXT_bLoaded(m_hCache, 0));
    EXPECT_EQ(m_hCache->un8Loaded, 0);
}

TEST_F(EpgTextCacheTest, StreamsThatAreCutDamagedOrForeign)
{
    const Bytes sRaw = sPlain({"alpha", "beta", "gamma"});
    const Bytes sStream = epg_test::sCompress(sRaw);
    // Longer than the stated size: cut there ("alpha\0be").
    ASSERT_TRUE(bDecompress(1, sStream, 8));
    EXPECT_EQ(sText(1, 0), "alpha");
    EXPECT_EQ(sText(1, 1), "be");
    // The NUL added at the cut closes "be" here instead of making an extra empty string, so the
    // numbers end at 1.
    EXPECT_EQ(sText(1, 2), "<none>");
    // Truncated: the input ends before the stream.
    EXPECT_FALSE(
        bDecompress(2, Bytes(sStream.begin(), sStream.end() - 6), static_cast<uint32_t>(sRaw.size())));
    EXPECT_FALSE(EPG_TEXT_bLoaded(m_hCache, 2));
    // The length goes in by address and the call may change it, so it is set again before the next
    // use.
    size_t tLength = sRaw.size();
    Bytes sOut(tLength);
    EXPECT_EQ(EPG_TEXT_eInflate(sOut.data(), &tLength, sStream.data(), sStream.size() - 6), Z_DATA_ERROR);
    // Damaged bytes.
    Bytes sDamaged = sStream;
    // In a zlib stream the low four bits of the first byte name the compression method. Inverting
    // them turns 8 (deflate) into 7, which inflate rejects at the header.
    sDamaged[0] ^= 0xFF;
    EXPECT_FALSE(bDecompress(3, sDamaged, static_cast<uint32_t>(sRaw.size())));
    // A stream that needs a dictionary.
    z_stream sZ = {};
    ASSERT_EQ(deflateInit(&sZ, 9), Z_OK);
    const Bytes sDictionary = {'a', 'l', 'p', 'h', 'a'};
    // The dictionary has to be set after deflateInit and before the first deflate call. It marks
    // the stream header, and inflate then stops to ask for the same dictionary.
    ASSERT_EQ(deflateSetDictionary(&sZ, sDictionary.data(), static_cast<uInt>(sDictionary.size())), Z_OK);
    Bytes sDictStream(256);
    sZ.next_in = const_cast<Bytef*>(sRaw.data());
    sZ.avail_in = static_cast<uInt>(sRaw.size());
    sZ.next_out = sDictStream.data();
    sZ.avail_out = static_cast<uInt>(sDictStream.size());
    // The 256 bytes of output are ample for 17 bytes of input, so a single Z_FINISH call completes
    // the stream.
    ASSERT_EQ(deflate(&sZ, Z_FINISH), Z_STREAM_END);
    sDictStream.resize(sZ.total_out);
    deflateEnd(&sZ);
    tLength = sRaw.size();
    // A missing dictionary is reported with the same code as truncated input, not as Z_NEED_DICT.
    EXPECT_EQ(EPG_TEXT_eInflate(sOut.data(), &tLength, sDictStream.data(), sDictStream.size()), Z_DATA_ERROR);
    EXPECT_FALSE(bDecompress(4, sDictStream, static_cast<uint32_t>(sRaw.size())));
    // Sizes out of range.
    EXPECT_FALSE(bDecompress(5, sStream, EPG_TEXT_UNCOMPRESSED_MAX + 1));
    EXPECT_FALSE(bDecompress(16, sStream, static_cast<uint32_t>(sRaw.size())));
    EXPECT_FALSE(EPG_TEXT_bDecompress(m_hCache, 5, sStream.data(), 0, 10));
    // Only slot 1 counts as loaded: none of the failed calls changed the counter.
    EXPECT_EQ(m_hCache->un8Loaded, 1);
}

TEST_F(EpgTextCacheTest, OneStringWithoutItsOwnNul)
{
    const std::string sOnly = "no terminator";
    const Bytes sRaw(sOnly.begin(), sOnly.end());
    ASSERT_TRUE(bDecompress(0, epg_test::sCompress(sRaw), static_cast<uint32_t>(sRaw.size())));
    // All 13 bytes are text, so the added NUL ends this one string and no empty string follows it.
    EXPECT_EQ(m_hCache->asSlot[0].un16Strings, 1);
    EXPECT_EQ(sText(0, 0), sOnly);
    EXPECT_EQ(sText(0, 1), "<none>");
}

TEST_F(EpgTextCacheTest, StringCountStopsAt65535)
{
    // Each zero byte is an empty string, which makes 70000 of them, more than a 16-bit count can
    // hold. The load still succeeds and the surplus strings cannot be reached: the last valid
    // number is 65534.
    const Bytes sRaw(70000, 0);
    ASSERT_TRUE(bDecompress(0, epg_test::sCompress(sRaw), static_cast<uint32_t>(sRaw.size())));
    EXPECT_EQ(m_hCache->asSlot[0].un16Strings, EPG_TEXT_STRINGS_MAX);
    EXPECT_EQ(sText(0, 65534), "");
    EXPECT_EQ(sText(0, 65535), "<none>");
}

TEST_F(EpgTextCacheTest, FileSizesAreChecked)
{
    const std::vector<std::string> sTexts = {"one", "two"};
    // "one" and "two" with their NULs take 8 bytes, the uncompressed size used in the cases below.
    const Bytes sStream = epg_test::sCompressTexts(sTexts);
    const auto un32C = static_cast<uint32_t>(sStream.size());
    const std::string sPath = this->sPath("cache.bin");
    ASSERT_TRUE(epg_test::bWriteFile(sPath, epg_test::sTextFile(20000, 3, 1, 8, un32C, sStream)));
    struct SizeCase
    {
        const char* pacName;
        uint32_t un32Slot, un32Compressed, un32Uncompressed;
        BOOLEAN bExpected;
    };
    // Each case has its own slot, because a slot that already holds text would fail for that
    // reason alone.
    const std::vector<SizeCase> asCases = {
        {"exact", 0, un32C, 8, TRUE},
        {"more than the file holds", 1, un32C + 1, 8, FALSE},
        {"none", 2, 0, 8, FALSE},
        {"uncompressed beyond 24 bits", 3, un32C, EPG_TEXT_UNCOMPRESSED_MAX + 1, FALSE},
        {"slot 16", 16, un32C, 8, FALSE},
    };
    for (const SizeCase& rCase : asCases)
    {
        SCOPED_TRACE(rCase.pacName);
        OSAL_FILE_OBJECT hFile = OSAL_hFopen(sPath.c_str(), "rb");
        ASSERT_NE(hFile, nullptr);
        // The load reads from the current file position, so the header is skipped first. Opening
        // the file anew for each case keeps one read from shifting the next.
        ASSERT_EQ(OSAL_iFseek(hFile, static_cast<int32_t>(EPG_TEXT_HEADER_BYTES), OSAL_FILE_SEEK_SET), 0);
        EXPECT_EQ(
            EPG_TEXT_bLoadFile(m_hCache, rCase.un32Slot, hFile, rCase.un32Compressed, rCase.un32Uncompressed),
            rCase.bExpected);
        EXPECT_EQ(OSAL_iFclose(hFile), 0);
    }
    // The text loaded by the first case is still readable after the four refused loads.
    EXPECT_EQ(sText(0, 1), "two");
}

TEST_F(EpgTextCacheTest, HighestLoadedSlotGivesWay)
{
    // Two segments: at most three slots loaded.
    EPG_FILES_OBJECT hFiles = EPG_FILES_hCreate(m_sDir.c_str(), 2);
    ASSERT_NE(hFiles, nullptr);
    ASSERT_TRUE(EPG_FILES_bUsable(hFiles));
    // Four files for a cache that holds three slots, so reading them all forces one out.
    for (uint32_t un32Slot : {0u, 1u, 2u, 8u})
    {
        const std::string sPath = EPG_FILES_pacPath(hFiles, EPG_FILE_CACHE, un32Slot);
        ASSERT_TRUE(epg_test::bWriteFile(
            sPath, epg_test::sCacheFileOf(20000, 3, {"slot " + std::to_string(un32Slot)})));
    }
    for (uint32_t un32Slot : {0u, 1u, 8u})
    {
        ASSERT_TRUE(EPG_FILES_bGetText(hFiles, m_hCache, un32Slot, 0, m_hString));
    }
    EXPECT_EQ(m_hCache->un8Loaded, 3);
    // With 0, 1 and 8 loaded the cache is full. Loading slot 2 drops 8, the highest number, and
    // not 0, which was loaded first.
    ASSERT_TRUE(EPG_FILES_bGetText(hFiles, m_hCache, 2, 0, m_hString));
    EXPECT_STREQ(STRING_pacCStr(m_hString), "slot 2");
    EXPECT_TRUE(EPG_TEXT_bLoaded(m_hCache, 0));
    EXPECT_TRUE(EPG_TEXT_bLoaded(m_hCache, 1));
    EXPECT_TRUE(EPG_TEXT_bLoaded(m_hCache, 2));
    EXPECT_FALSE(EPG_TEXT_bLoaded(m_hCache, 8));
    EXPECT_EQ(m_hCache->un8Loaded, 3);
    // A missing or short cache file gives nothing.
    EXPECT_FALSE(EPG_FILES_bGetText(hFiles, m_hCache, 5, 0, m_hString));
    ASSERT_TRUE(epg_test::bWriteFile(EPG_FILES_pacPath(hFiles, EPG_FILE_CACHE, 6), Bytes(10, 0)));
    EXPECT_FALSE(EPG_FILES_bGetText(hFiles, m_hCache, 6, 0, m_hString));
    // Empties the slots but keeps the cache itself, which TearDown destroys later.
    EPG_TEXT_vUnloadAll(m_hCache);
    EXPECT_EQ(m_hCache->un8Loaded, 0);
    EPG_FILES_vDestroy(hFiles);
}

} // namespace
