// Gzip streams and file compression: the exact empty file, round trips at every strategy, files
// that are not gzip, several members, hand-made headers with every optional field, damaged
// trailers and trailing bytes, the exit flag, the output bound, and failures of the file calls
// through the fault seam. Members made here come from zlib directly, never from the code under test.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <random>
#include <string>
#include <vector>

#include <zlib.h>

#include "data/rfd/rfd_gzip.h"
#include "osal/os/posix/port/os_syscalls.h"
#include "osal/temp_dir_test.h"
#include "osal/test_task_support.h"

namespace
{

using Bytes = std::vector<uint8_t>;

std::string sAsText(const Bytes& v)
{
    return std::string(v.begin(), v.end());
}

// Raw deflate of the bytes, by zlib.
Bytes vDeflateRaw(const std::string& sData)
{
    // Negative window bits make zlib write bare deflate data with no header or trailer, because
    // vMember adds the gzip header and trailer itself.
    z_stream sZ = {};
    EXPECT_EQ(deflateInit2(&sZ, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // The buffer is sized from deflateBound so that a single deflate call with Z_FINISH can end
    // the stream. A smaller buffer would return Z_OK instead of Z_STREAM_END and fail the check
    // below.
    Bytes vOut(deflateBound(&sZ, sData.size()) + 16);
    sZ.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(sData.data()));
    sZ.avail_in = static_cast<uInt>(sData.size());
    sZ.next_out = vOut.data();
    sZ.avail_out = static_cast<uInt>(vOut.size());
    EXPECT_EQ(deflate(&sZ, Z_FINISH), Z_STREAM_END);
    vOut.resize(sZ.total_out);
    deflateEnd(&sZ);
    return vOut;
}

// Appends the value with its lowest byte first, as the gzip trailer needs: 0x12345678 becomes 78
// 56 34 12.
void vPutLe(Bytes* pv, uint32_t un32Value)
{
    for (int i = 0; i < 4; ++i)
    {
        pv->push_back(static_cast<uint8_t>(un32Value >> (8 * i)));
    }
}

// A gzip member with the given flag byte and its optional fields.
Bytes vMember(const std::string& sData, uint8_t un8Flags = 0)
{
    // The fixed ten bytes are the two magic bytes, method 8 for deflate, the flags, a four-byte
    // time, the extra flags and the system code. The optional fields must follow in the order
    // extra, name, comment, header CRC, whatever the numeric order of their flag bits.
    Bytes v = {0x1F, 0x8B, 8, un8Flags, 1, 2, 3, 4, 0, 3};
    if ((un8Flags & 0x04) != 0)
    {
        // The extra field carries its own length, 5 in two bytes with the low byte first, while
        // the name and the comment below end at a zero byte.
        v.insert(v.end(), {5, 0, 'x', 'x', 'x', 'x', 'x'});
    }
    if ((un8Flags & 0x08) != 0)
    {
        v.insert(v.end(), {'n', 'a', 'm', 'e', 0});
    }
    if ((un8Flags & 0x10) != 0)
    {
        v.insert(v.end(), {'a', ' ', 'c', 'o', 'm', 'm', 'e', 'n', 't', 0});
    }
    if ((un8Flags & 0x02) != 0)
    {
        // These two bytes are a fixed filler, not a checksum of the header, so the case with every
        // optional field expects a reader that steps over them without comparing.
        v.insert(v.end(), {0x12, 0x34});
    }
    const Bytes vBody = vDeflateRaw(sData);
    v.insert(v.end(), vBody.begin(), vBody.end());
    // Checksum and length both cover the uncompressed data. They form the last eight bytes of the
    // member, which the damage test relies on when it counts positions from the end.
    vPutLe(&v, static_cast<uint32_t>(
                   crc32(0L, reinterpret_cast<const Bytef*>(sData.data()), static_cast<uInt>(sData.size()))));
    vPutLe(&v, static_cast<uint32_t>(sData.size()));
    return v;
}

// Gunzip by zlib (every member).
std::string sGunzip(const std::string& sGz)
{
    std::string sOut;
    z_stream sZ = {};
    // Adding 16 to the window bits makes zlib accept the gzip format only, so a file without a
    // proper header fails here instead of passing as plain data.
    EXPECT_EQ(inflateInit2(&sZ, 16 + 15), Z_OK);
    sZ.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(sGz.data()));
    sZ.avail_in = static_cast<uInt>(sGz.size());
    char acBuffer[4096];
    for (;;)
    {
        sZ.next_out = reinterpret_cast<Bytef*>(acBuffer);
        sZ.avail_out = sizeof acBuffer;
        const int iResult = inflate(&sZ, Z_NO_FLUSH);
        // The output is taken before the result is examined, because the call that ends a stream
        // can also deliver its last bytes.
        sOut.append(acBuffer, sizeof acBuffer - sZ.avail_out);
        // Input left after the end of a stream means another member follows. The reset prepares
        // for a new header but keeps next_in and avail_in, so decoding goes on where the previous
        // member stopped.
        if (iResult == Z_STREAM_END && sZ.avail_in != 0)
        {
            inflateReset(&sZ);
            continue;
        }
        // Cut input ends here too: once inflate can make no progress it returns Z_BUF_ERROR, which
        // fails the check and leaves the loop instead of spinning.
        if (iResult != Z_OK)
        {
            EXPECT_EQ(iResult, Z_STREAM_END);
            break;
        }
    }
    inflateEnd(&sZ);
    return sOut;
}

std::string sRandomText(size_t tBytes, unsigned uSeed)
{
    // The generator is seeded by the caller, so a given size and seed yield the same text on each
    // run and a failure can be repeated.
    std::mt19937 tRandom(uSeed);
    std::string s(tBytes, '\0');
    for (auto& c : s)
    {
        // Compressible, but not trivially.
        c = static_cast<char>('a' + tRandom() % 7);
    }
    return s;
}

// The second close reports a failure; the stream is closed all the same, as fclose does.
std::atomic<int> giCloses{0};
// Stands in for fclose in the failure tests. fetch_add returns the count before the addition, so
// the first close sees 0 and succeeds, the second sees 1 and fails, and later ones succeed again.
// The counter must be set to 0 before each use.
int iSecondCloseFails(FILE* psFile)
{
    const int iResult = ::fclose(psFile);
    if (giCloses.fetch_add(1) == 1)
    {
        errno = EIO;
        return EOF;
    }
    return iResult;
}

class RfdGzipTest : public osal_test::TempDirTest
{
  protected:
    RfdGzipTest() : TempDirTest("rfd-gzip") {}
    void SetUp() override
    {
        ASSERT_TRUE(kernel_test::bOsalStart());
        // A fatal failure in the base SetUp returns only from that function, so it has to be
        // checked here. The paths below are built once the base has finished.
        ASSERT_NO_FATAL_FAILURE(TempDirTest::SetUp());
        m_sIn = sPath("in");
        m_sGz = sPath("in.gz");
        m_sOut = sPath("out");
    }
    // Replaces the gzip file with the given bytes and decompresses it to m_sOut. An output from an
    // earlier call is not removed first, so a test that uses it repeatedly sees what the last call
    // left there.
    RFD_STATUS eDecompress(const std::string& sGzBytes, uint8_t* pun8Exit = nullptr)
    {
        vWrite(m_sGz, sGzBytes);
        return RFD_DecompressFile(m_sOut.c_str(), m_sGz.c_str(), pun8Exit);
    }
    std::string m_sIn;  // plain input
    std::string m_sGz;  // gzip file
    std::string m_sOut; // decompressed output
};

TEST_F(RfdGzipTest, AnEmptyInputCompressesToTheTwentyByteFile)
{
    vWrite(m_sIn, "");
    ASSERT_EQ(RFD_CompressFile(m_sGz.c_str(), m_sIn.c_str(), -1, 0), RFD_STATUS_OK);
    const std::string sGz = sRead(m_sGz);
    // Ten header bytes with a zero time, then 03 00, which is the deflate form of no data, then a
    // zero checksum and a zero length: 10 + 2 + 8 = 20.
    const Bytes vExpected = {0x1F, 0x8B, 0x08, 0, 0, 0, 0, 0, 0, 0x03, 0x03, 0x00, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(sGz, sAsText(vExpected));
    ASSERT_EQ(RFD_DecompressFile(m_sOut.c_str(), m_sGz.c_str(), nullptr), RFD_STATUS_OK);
    EXPECT_EQ(sRead(m_sOut), "");
}

TEST_F(RfdGzipTest, RoundTripsAtEveryStrategy)
{
    // Three full buffers and 123 bytes more make the data cross buffer borders and end in a partly
    // filled one.
    const std::string sData = sRandomText(3 * RFD_GZ_BUFFER_BYTES + 123, 7);
    vWrite(m_sIn, sData);
    struct Case
    {
        int iLevel;    // level
        int iStrategy; // strategy
    };
    const Case asCases[] = {{-1, 0}, {9, 1}, {9, 2}, {9, 3}, {1, 0}};
    for (const Case& sCase : asCases)
    {
        ASSERT_EQ(RFD_CompressFile(m_sGz.c_str(), m_sIn.c_str(), sCase.iLevel, sCase.iStrategy),
                  RFD_STATUS_OK)
            << sCase.iLevel << "/" << sCase.iStrategy;
        const std::string sGz = sRead(m_sGz);
        // The header is the same for each level and strategy: the time stays zero, and the extra
        // flags byte stays zero even at levels 9 and 1.
        EXPECT_EQ(sGz.substr(0, 10), sAsText({0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 3}));
        EXPECT_EQ(sGunzip(sGz), sData);
        ASSERT_EQ(RFD_DecompressFile(m_sOut.c_str(), m_sGz.c_str(), nullptr), RFD_STATUS_OK);
        EXPECT_EQ(sRead(m_sOut), sData);
    }
    // Each bad case has one value just outside the accepted range and keeps the other valid. Level
    // 0, which zlib itself knows as storing without compression, is refused here.
    for (const Case& sBad : {Case{-1, 4}, Case{-1, -1}, Case{0, 0}, Case{10, 0}})
    {
        EXPECT_EQ(RFD_CompressFile(m_sGz.c_str(), m_sIn.c_str(), sBad.iLevel, sBad.iStrategy),
                  RFD_GZ_BAD_ARGUMENT);
    }
}

TEST_F(RfdGzipTest, ReadingAcceptsWhatTheFormatAllows)
{
    const std::string sA = sRandomText(40000, 1);
    const std::string sB = "second member\n";
    struct Case
    {
        const char* pacWhat; // the file
        std::string sFile;   // its bytes
        std::string sOut;    // what it decompresses to
    };
    // Data that does not start as gzip is copied through unchanged, and a single byte is too short
    // to hold the two magic bytes. Members that follow each other come out joined, with nothing
    // between them.
    const Case asCases[] = {
        {"not gzip", "plain text, not gzip at all\n", "plain text, not gzip at all\n"},
        {"one byte", "x", "x"},
        {"empty", "", ""},
        {"two members", sAsText(vMember(sA)) + sAsText(vMember(sB)), sA + sB},
        {"every optional field", sAsText(vMember(sB, 0x04 | 0x08 | 0x10 | 0x02)), sB},
        {"an empty member", sAsText(vMember("")), ""},
    };
    for (const Case& sCase : asCases)
    {
        ASSERT_EQ(eDecompress(sCase.sFile), RFD_STATUS_OK) << sCase.pacWhat;
        EXPECT_EQ(sRead(m_sOut), sCase.sOut) << sCase.pacWhat;
    }
}

TEST_F(RfdGzipTest, DamageIsADataErrorAndLeavesNoOutput)
{
    const std::string sData = sRandomText(50000, 3);
    const std::string sGood = sAsText(vMember(sData));
    // Inverts the lowest bit of the byte that many places from the end. With 50000 bytes of data
    // the length is stored as 50 C3 00 00, so fFlip(4) turns 50 into 51 and the trailer claims
    // 50001.
    auto fFlip = [&](size_t tFromEnd)
    {
        std::string s = sGood;
        s[s.size() - tFromEnd] = static_cast<char>(s[s.size() - tFromEnd] ^ 0x01);
        return s;
    };
    struct Case
    {
        const char* pacWhat; // the damage
        std::string sFile;   // the bytes
    };
    // Copying through applies only to a file that does not begin as gzip; after a valid member,
    // even one stray byte is an error. In the corrupt case the header and trailer stay intact, and
    // the first 0xFF selects the reserved deflate block type.
    const Case asCases[] = {
        {"trailer CRC", fFlip(8)},
        {"trailer length", fFlip(4)},
        {"cut trailer", sGood.substr(0, sGood.size() - 3)},
        {"cut deflate data", sGood.substr(0, sGood.size() / 2)},
        {"reserved flag bits",
         sAsText({0x1F, 0x8B, 8, 0xE0, 0, 0, 0, 0, 0, 3, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
        {"another method", sAsText({0x1F, 0x8B, 7, 0, 0, 0, 0, 0, 0, 3, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
        {"bytes after the member", sGood + "garbage"},
        {"one byte after the member", sGood + "g"},
        {"a cut second header", sGood + sAsText({0x1F, 0x8B, 8})},
        {"corrupt deflate data",
         sGood.substr(0, 10) + std::string(64, '\xFF') + sGood.substr(sGood.size() - 8)},
    };
    for (const Case& sCase : asCases)
    {
        EXPECT_EQ(eDecompress(sCase.sFile), RFD_GZ_DATA_ERROR) << sCase.pacWhat;
        EXPECT_FALSE(bExists(m_sOut)) << sCase.pacWhat;
    }
}

TEST_F(RfdGzipTest, TheExitFlagStopsAfterThePieceAndTheBoundStopsABomb)
{
    const std::string sData = sRandomText(5 * RFD_GZ_BUFFER_BYTES, 9);
    const std::string sGz = sAsText(vMember(sData));
    // The flag is already set before the call, so the request must be noticed before the five
    // buffers of data are finished.
    uint8_t un8Exit = 1;
    EXPECT_EQ(eDecompress(sGz, &un8Exit), RFD_GZ_EXIT_REQUESTED);
    EXPECT_FALSE(bExists(m_sOut));
    un8Exit = 0;
    EXPECT_EQ(eDecompress(sGz, &un8Exit), RFD_STATUS_OK);
    EXPECT_EQ(sRead(m_sOut), sData);

    // A file that expands far beyond what its client may receive.
    const std::string sBomb = sAsText(vMember(std::string(4 << 20, '\0')));
    // Proves that the file is small while its content is 4194304 bytes, so the refusal below comes
    // from the output size and not from the input size.
    ASSERT_LT(sBomb.size(), 8192u);
    vWrite(m_sGz, sBomb);
    EXPECT_EQ(RFD_DecompressFileBounded(m_sOut.c_str(), m_sGz.c_str(), nullptr, 131072), RFD_GZ_WRITE_FAILED);
    // The successful run above left a file at this path, so this also shows that a refused run
    // does not leave the older output behind.
    EXPECT_FALSE(bExists(m_sOut));
    // The bound is inclusive: an output of exactly 4194304 bytes passes.
    EXPECT_EQ(RFD_DecompressFileBounded(m_sOut.c_str(), m_sGz.c_str(), nullptr, 4 << 20), RFD_STATUS_OK);
    EXPECT_EQ(sRead(m_sOut).size(), 4u << 20);
}

TEST_F(RfdGzipTest, FileFailuresReportTheirStatus)
{
    vWrite(m_sIn, sRandomText(1000, 4));
    ASSERT_EQ(RFD_CompressFile(m_sGz.c_str(), m_sIn.c_str(), -1, 0), RFD_STATUS_OK);
    const std::string sMissingDir = sPath("none/x");

    EXPECT_EQ(RFD_DecompressFile(m_sOut.c_str(), sPath("missing.gz").c_str(), nullptr),
              RFD_GZ_OPEN_READ_FAILED);
    // The status tells which side failed: the plain file gives RFD_GZ_OPEN_FAILED in both
    // directions, while the gzip file gives its own read or write status.
    EXPECT_EQ(RFD_DecompressFile(sMissingDir.c_str(), m_sGz.c_str(), nullptr), RFD_GZ_OPEN_FAILED);
    EXPECT_EQ(RFD_CompressFile(sMissingDir.c_str(), m_sIn.c_str(), -1, 0), RFD_GZ_OPEN_WRITE_FAILED);
    // The gzip file has to survive this failed call, because the fault cases below decompress it.
    EXPECT_EQ(RFD_CompressFile(m_sGz.c_str(), sPath("missing").c_str(), -1, 0), RFD_GZ_OPEN_FAILED);
    {
        // The system refuses the gzip file's open.
        OS_SyscallFault<&OS_SYSCALLS_STRUCT::fopen> sFault(1, EACCES, nullptr);
        OS_SyscallFault<&OS_SYSCALLS_STRUCT::open> sOpenFault(1, EACCES, -1);
        EXPECT_EQ(RFD_DecompressFile(m_sOut.c_str(), m_sGz.c_str(), nullptr), RFD_GZ_OPEN_READ_FAILED);
    }
    {
        // The output cannot be written.
        OS_SyscallFault<&OS_SYSCALLS_STRUCT::fwrite> sFault(1, ENOSPC, 0);
        EXPECT_EQ(RFD_DecompressFile(m_sOut.c_str(), m_sGz.c_str(), nullptr), RFD_GZ_WRITE_FAILED);
        EXPECT_FALSE(bExists(m_sOut));
    }
    {
        // The output closes, then the gzip file fails to.
        OS_SyscallSwap<&OS_SYSCALLS_STRUCT::fclose> sSwap(iSecondCloseFails);
        giCloses.store(0);
        // Both files are closed even on the good path, and a failure of the last close still
        // discards the output that was already complete.
        EXPECT_EQ(RFD_DecompressFile(m_sOut.c_str(), m_sGz.c_str(), nullptr), RFD_GZ_CLOSE_FAILED);
        EXPECT_FALSE(bExists(m_sOut));
    }
    {
        // The input closes, then the gzip file fails to.
        OS_SyscallSwap<&OS_SYSCALLS_STRUCT::fclose> sSwap(iSecondCloseFails);
        giCloses.store(0);
        EXPECT_EQ(RFD_CompressFile(m_sGz.c_str(), m_sIn.c_str(), -1, 0), RFD_GZ_CLOSE_FAILED);
        EXPECT_FALSE(bExists(m_sGz));
    }
    // A path that does not fit is refused whole, never cut.
    const std::string sLong = m_sDir + "/" + std::string(300, 'p');
    EXPECT_EQ(rfd_gzopen(sLong.c_str(), "rb"), nullptr);
    // A mode that names neither reading nor writing is refused.
    EXPECT_EQ(rfd_gzopen(m_sGz.c_str(), "b"), nullptr);
}

TEST_F(RfdGzipTest, StreamCalls)
{
    RFD_GZ_FILE hOut = rfd_gzopen(m_sGz.c_str(), "wb9");
    ASSERT_NE(hOut, nullptr);
    EXPECT_EQ(rfd_gzputs(hOut, "line one\n"), 9);
    EXPECT_EQ(rfd_gzputc(hOut, 'L'), 'L');
    // The level changes in the middle of a line: 'L' is written before it and the rest after, so
    // the text compared below shows that no byte is lost or reordered.
    EXPECT_EQ(rfd_gzsetparams(hOut, 1, Z_DEFAULT_STRATEGY), Z_OK);
    EXPECT_EQ(rfd_gzwrite(hOut, "ine two\n", 8), 8);
    EXPECT_EQ(rfd_gzflush(hOut, Z_SYNC_FLUSH), Z_OK);
    // The position is 9 + 1 + 8 = 18 here, so seeking to 20 writes two zero bytes.
    EXPECT_EQ(rfd_gzseek(hOut, 20, SEEK_SET), 20); // forward by zeros
    // The refused seek must not spoil the stream: the next write still succeeds, and so does the
    // close.
    EXPECT_EQ(rfd_gzseek(hOut, 5, SEEK_SET), -1);  // never backward
    EXPECT_EQ(rfd_gzputs(hOut, "end"), 3);
    EXPECT_EQ(rfd_gzread(hOut, nullptr, 0), Z_STREAM_ERROR);
    EXPECT_EQ(rfd_gzclose(hOut), Z_OK);
    const std::string sPlain = std::string("line one\nLine two\n") + std::string(2, '\0') + "end";
    EXPECT_EQ(sGunzip(sRead(m_sGz)), sPlain);

    RFD_GZ_FILE hIn = rfd_gzopen(m_sGz.c_str(), "rb");
    ASSERT_NE(hIn, nullptr);
    EXPECT_EQ(rfd_gzdirect(hIn), 0);
    char acLine[32] = {};
    ASSERT_NE(rfd_gzgets(hIn, acLine, sizeof acLine), nullptr);
    EXPECT_STREQ(acLine, "line one\n");
    EXPECT_EQ(rfd_gzgetc(hIn), 'L');
    EXPECT_EQ(rfd_gzungetc('L', hIn), 'L');
    EXPECT_EQ(rfd_gzgetc(hIn), 'L');
    // The line took 9 bytes and one character was read, pushed back and read again, so the
    // position is 10 and not 11.
    EXPECT_EQ(rfd_gztell(hIn), 10);
    // Skips the eight bytes "ine two\n" from position 10, which leaves two zeros and "end" for the
    // read below: 5 bytes although 16 are asked for.
    EXPECT_EQ(rfd_gzseek(hIn, 18, SEEK_SET), 18);
    char acRest[16] = {};
    EXPECT_EQ(rfd_gzread(hIn, acRest, sizeof acRest), 5);
    EXPECT_EQ(std::string(acRest, 5), std::string(2, '\0') + "end");
    EXPECT_EQ(rfd_gzread(hIn, acRest, sizeof acRest), 0);
    EXPECT_EQ(rfd_gzeof(hIn), 1);
    // Rewinding must also clear the end-of-file state, or the next read would find nothing.
    EXPECT_EQ(rfd_gzrewind(hIn), 0);
    EXPECT_EQ(rfd_gzeof(hIn), 0);
    EXPECT_EQ(rfd_gzgetc(hIn), 'l');
    EXPECT_EQ(rfd_gzseek(hIn, 0, SEEK_SET), 0); // backward by a rewind
    EXPECT_EQ(rfd_gzgetc(hIn), 'l');
    // A start value that differs from Z_OK shows that the call really stores the code.
    int iErr = 99;
    EXPECT_STREQ(rfd_gzerror(hIn, &iErr), "");
    EXPECT_EQ(iErr, Z_OK);
    EXPECT_EQ(rfd_gzwrite(hIn, "x", 1), Z_STREAM_ERROR);
    EXPECT_EQ(rfd_gzclose(hIn), Z_OK);

    EXPECT_STREQ(rfd_gzerror(nullptr, &iErr), "stream error");
    EXPECT_EQ(iErr, Z_STREAM_ERROR);
    EXPECT_EQ(rfd_gzclose(nullptr), Z_STREAM_ERROR);

    // A damaged file names its error; a plain file reads directly.
    vWrite(m_sGz, sAsText({0x1F, 0x8B, 8, 0xE0, 0, 0, 0, 0, 0, 3}));
    hIn = rfd_gzopen(m_sGz.c_str(), "rb");
    ASSERT_NE(hIn, nullptr);
    // Opening succeeds although the header has reserved flag bits set. The error shows at the
    // first read and is reported once more by the close.
    EXPECT_EQ(rfd_gzgetc(hIn), -1);
    EXPECT_STRNE(rfd_gzerror(hIn, &iErr), "");
    EXPECT_EQ(iErr, Z_DATA_ERROR);
    EXPECT_EQ(rfd_gzclose(hIn), Z_DATA_ERROR);
    vWrite(m_sGz, "plain");
    hIn = rfd_gzopen(m_sGz.c_str(), "rb");
    ASSERT_NE(hIn, nullptr);
    EXPECT_EQ(rfd_gzdirect(hIn), 1);
    EXPECT_EQ(rfd_gzseek(hIn, 2, SEEK_SET), 2);
    EXPECT_EQ(rfd_gzgetc(hIn), 'a');
    EXPECT_EQ(rfd_gzclose(hIn), Z_OK);
}

TEST_F(RfdGzipTest, StreamsOverOpenFiles)
{
    const std::string sData = sRandomText(70000, 5);
    vWrite(m_sIn, sData);
    OSAL_FILE_OBJECT hIn = OSAL_hFopen(m_sIn.c_str(), "rb");
    ASSERT_NE(hIn, nullptr);
    RFD_GZ_FILE hGz = rfd_gzopen(m_sGz.c_str(), "wb");
    ASSERT_NE(hGz, nullptr);
    EXPECT_EQ(RFD_CompressStream(hIn, hGz), RFD_STATUS_OK);
    // The stream call leaves both handles open, so the caller closes them. The gzip file is closed
    // before it is opened again for reading, so that the member is complete on disk.
    EXPECT_EQ(OSAL_iFclose(hIn), 0);
    EXPECT_EQ(rfd_gzclose(hGz), Z_OK);

    hGz = rfd_gzopen(m_sGz.c_str(), "rb");
    ASSERT_NE(hGz, nullptr);
    OSAL_FILE_OBJECT hOut = OSAL_hFopen(m_sOut.c_str(), "wb");
    ASSERT_NE(hOut, nullptr);
    EXPECT_EQ(RFD_DecompressStream(hGz, hOut, nullptr), RFD_STATUS_OK);
    EXPECT_EQ(OSAL_iFclose(hOut), 0);
    EXPECT_EQ(rfd_gzclose(hGz), Z_OK);
    EXPECT_EQ(sRead(m_sOut), sData);
}

} // namespace
