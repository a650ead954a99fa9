// Access-unit readers: the trailing CRC-32 against zlib's over access units spread across blocks,
// good and damaged; the CRC strip; bit fields, optional fields and byte runs, including what is
// left untouched when a read cannot be done; copies of the remaining bits; the file move over
// real files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <dirent.h>
#include <unistd.h>
#include <zlib.h>

#include "data/au.h"
#include "osal/os/posix/port/os_syscalls.h"
#include "osal/osal_buffer.h"
#include "osal/osal_crc.h"
#include "osal/test_task_support.h"

namespace
{

using Bytes = std::vector<uint8_t>;

// An access unit: the bytes followed by the big-endian complemented CRC-32 that zlib computes.
Bytes WithCrc(const Bytes& rData)
{
    // zlib's crc32 starts from 0 and returns the value already complemented, so it goes into the
    // access unit as it is.
    const uint32_t un32Crc = static_cast<uint32_t>(crc32(0L, rData.data(), static_cast<uInt>(rData.size())));
    Bytes sAu = rData;
    // The shifts 24, 16, 8 and 0 put the most significant byte first: 0x12345678 is appended as 12
    // 34 56 78.
    for (int iShift = 24; iShift >= 0; iShift -= 8)
    {
        sAu.push_back(static_cast<uint8_t>(un32Crc >> iShift));
    }
    return sAu;
}

// Gives each test its own block pool, one buffer taken from it and a CRC-32 object. Tests load the
// buffer through vFill and vWriteBits, and may refill it several times to run separate cases.
class AuTest : public ::testing::Test
{
  protected:
    // A fatal failure here makes gtest skip the test body, so tests can use the three handles
    // without checking them.
    void SetUp() override
    {
        ASSERT_TRUE(kernel_test::bOsalStart());
        ASSERT_EQ(OSAL_eBlockPoolCreate(&m_hPool, "au", 7, 512, 0), OSAL_SUCCESS);
        m_hAu = OSAL_hBufferAllocate(m_hPool, FALSE, FALSE, 0);
        ASSERT_NE(m_hAu, nullptr);
        ASSERT_EQ(OSAL_eCrcCreate(&m_hCrc, OSAL_CRC_TYPE_ISO3309_CRC32), OSAL_SUCCESS);
    }

    void TearDown() override
    {
        // The buffer goes back before its pool is deleted, since its blocks come from that pool.
        EXPECT_EQ(OSAL_eCrcDelete(m_hCrc), OSAL_SUCCESS);
        EXPECT_EQ(OSAL_eBufferFree(m_hAu), OSAL_SUCCESS);
        EXPECT_EQ(OSAL_eBlockPoolDelete(m_hPool), OSAL_SUCCESS);
    }

    // Replaces the buffer's content. What is left is dropped by bits, not bytes, because an
    // earlier step may have left a partial byte that would shift everything written after it. An
    // empty list leaves an empty access unit. A failed assertion returns from this helper but does
    // not stop the calling test.
    void vFill(const Bytes& rBytes)
    {
        (void)OSAL_tBufferSeekHeadBits(m_hAu, OSAL_tBufferGetSizeInBits(m_hAu));
        ASSERT_EQ(OSAL_tBufferWriteTail(m_hAu, rBytes.data(), rBytes.size(), FALSE), rBytes.size());
    }

    // Appends the low un32Bits bits of a value, most significant first.
    void vWriteBits(uint32_t un32Value, uint32_t un32Bits)
    {
        // The value is laid out big-endian, so its low n bits begin at bit offset 32 - n. For
        // value 5 and 3 bits the bytes are 00 00 00 05 and copying starts at bit 29, which appends
        // 101. un32Bits must not exceed 32, or the unsigned offset wraps around.
        const uint8_t aun8Value[4] = {static_cast<uint8_t>(un32Value >> 24),
                                      static_cast<uint8_t>(un32Value >> 16),
                                      static_cast<uint8_t>(un32Value >> 8), static_cast<uint8_t>(un32Value)};
        ASSERT_EQ(OSAL_tBufferWriteTailBits(m_hAu, aun8Value, 32 - un32Bits, un32Bits, FALSE), un32Bits);
    }

    OSAL_BLOCK_POOL_OBJECT m_hPool = nullptr;
    OSAL_BUFFER_OBJECT m_hAu = nullptr;
    OSAL_CRC_OBJECT m_hCrc = nullptr;
};

// ---------------------------------------------------------------------------------------------
// CRC
// ---------------------------------------------------------------------------------------------

TEST_F(AuTest, CrcOfGoodAndDamagedAccessUnits)
{
    struct Case
    {
        const char* pacName;
        size_t tDataBytes; // bytes before the CRC
        // Indexes the whole access unit, CRC included: with 20 data bytes, index 22 hits the third
        // byte of the stored CRC.
        int iFlip;         // index of a byte to damage, -1 for none
        bool bPasses;
    };
    // The first case has one data byte and four CRC bytes, the shortest access unit that can be
    // checked.
    const Case acCases[] = {
        {"five bytes", 1, -1, true},           {"across several blocks", 100, -1, true},
        {"damaged data byte", 100, 37, false}, {"damaged first byte", 20, 0, false},
        {"damaged stored CRC", 20, 22, false},
    };
    for (const Case& rCase : acCases)
    {
        SCOPED_TRACE(rCase.pacName);
        Bytes sData(rCase.tDataBytes);
        for (size_t i = 0; i < sData.size(); ++i)
        {
            // The factor 31 is odd, so the pattern does not repeat within 256 bytes, and swapped
            // or skipped bytes would change the CRC.
            sData[i] = static_cast<uint8_t>(i * 31 + 7);
        }
        Bytes sAu = WithCrc(sData);
        // Taken from the undamaged data, so it stays the reference after a byte of sAu is flipped.
        const uint32_t un32Good =
            static_cast<uint32_t>(crc32(0L, sData.data(), static_cast<uInt>(sData.size())));
        if (rCase.iFlip >= 0)
        {
            // Flips a single bit, an error that a CRC-32 is certain to detect.
            sAu[static_cast<size_t>(rCase.iFlip)] ^= 0x10;
        }
        vFill(sAu);
        uint32_t un32Computed = 0;
        EXPECT_EQ(DSUTIL_bCheckAuCrc(m_hCrc, m_hAu, &un32Computed), rCase.bPasses ? TRUE : FALSE);
        // The computed value covers the data alone, so it still equals zlib's when the damage lies
        // in the stored CRC, although the check fails. With damaged data it has to differ, so it
        // is not compared.
        if (rCase.iFlip < 0 || static_cast<size_t>(rCase.iFlip) >= sData.size())
        {
            EXPECT_EQ(un32Computed, un32Good);
        }
        EXPECT_EQ(OSAL_tBufferGetSize(m_hAu), sAu.size()) << "nothing is consumed";
        // The out value is optional. Repeating the check on the same buffer also shows that the
        // first one left it usable.
        EXPECT_EQ(DSUTIL_bCheckAuCrc(m_hCrc, m_hAu, nullptr), rCase.bPasses ? TRUE : FALSE);
    }
}

TEST_F(AuTest, CrcRefusesAccessUnitsItCannotCheck)
{
    // A marker value that reveals any write to the out parameter by a refused check.
    uint32_t un32Computed = 0x5A5A5A5A;
    vFill({0xDE, 0xAD, 0xBE, 0xEF}); // exactly the CRC, nothing before it
    EXPECT_FALSE(DSUTIL_bCheckAuCrc(m_hCrc, m_hAu, &un32Computed));
    EXPECT_EQ(un32Computed, 0x5A5A5A5Au) << "nothing computed";
    vFill({});
    EXPECT_FALSE(DSUTIL_bCheckAuCrc(m_hCrc, m_hAu, &un32Computed));

    // A good access unit followed by three stray bits does not end in whole bytes.
    vFill(WithCrc({1, 2, 3}));
    // Makes 59 bits in all: seven bytes of access unit and the bits 101.
    vWriteBits(5, 3);
    EXPECT_FALSE(DSUTIL_bCheckAuCrc(m_hCrc, m_hAu, &un32Computed));

    // Refilling drops the stray bits. The last check below passes on this same content, so the two
    // refusals before it come from the null handles and not from the data.
    vFill(WithCrc({1, 2, 3}));
    EXPECT_FALSE(DSUTIL_bCheckAuCrc(nullptr, m_hAu, &un32Computed));
    EXPECT_FALSE(DSUTIL_bCheckAuCrc(m_hCrc, nullptr, &un32Computed));
    EXPECT_TRUE(DSUTIL_bCheckAuCrc(m_hCrc, m_hAu, &un32Computed));
}

TEST_F(AuTest, StripCrcRemovesExactlyFourBytes)
{
    vFill(WithCrc({'a', 'b'}));
    EXPECT_TRUE(DSUTIL_bStripCrc(m_hAu));
    uint8_t aun8Left[8] = {};
    // Asks for eight bytes although two should remain, so a strip that removed too little would
    // show in the returned count.
    EXPECT_EQ(OSAL_tBufferPeek(m_hAu, aun8Left, sizeof(aun8Left), 0), 2u);
    EXPECT_EQ(aun8Left[0], 'a');
    EXPECT_EQ(aun8Left[1], 'b');

    // Three bytes cannot hold a four-byte CRC.
    vFill({1, 2, 3});
    EXPECT_FALSE(DSUTIL_bStripCrc(m_hAu));
    EXPECT_EQ(OSAL_tBufferGetSize(m_hAu), 3u) << "a short access unit loses nothing";
    EXPECT_FALSE(DSUTIL_bStripCrc(nullptr));
}

// ---------------------------------------------------------------------------------------------
// Fields
// ---------------------------------------------------------------------------------------------

TEST_F(AuTest, FieldsAreReadMostSignificantBitFirst)
{
    vFill({0xA5, 0x0F, 0xFF, 0x12, 0x34, 0x56, 0x78, 0x9A});
    struct Step
    {
        uint32_t un32Bits;
        uint32_t un32Value;
    };
    // The steps cross byte borders on purpose. After 4, 3, 1, 8 and 1 bits, seven bits of 0xFF are
    // left; the 32-bit read joins them with 12 34 56 and the top bit of 0x78, giving 0xFE2468AC.
    // The last step takes the other seven bits of 0x78. That makes 56 of 64 bits, so 0x9A remains.
    const Step asSteps[] = {{4, 0xA}, {3, 0x2}, {1, 0x1}, {8, 0x0F}, {1, 1}, {32, 0xFE2468AC}, {7, 0x78}};
    for (const Step& rStep : asSteps)
    {
        uint32_t un32Value = 0;
        EXPECT_TRUE(DSUTIL_bReadField(&un32Value, m_hAu, rStep.un32Bits));
        EXPECT_EQ(un32Value, rStep.un32Value) << rStep.un32Bits << " bits";
    }
    EXPECT_EQ(OSAL_tBufferGetSizeInBits(m_hAu), 8u);
}

TEST_F(AuTest, FieldReadsThatCannotBeDoneChangeNothing)
{
    vFill({0xFF, 0x00});
    struct Case
    {
        uint32_t* pun32Out;
        OSAL_BUFFER_OBJECT hAu;
        uint32_t un32Bits;
    };
    uint32_t un32Value = 0xCAFEu;
    // A field has 1 to 32 bits, so 0 and 33 are out of range, while 17 is a valid width but one
    // bit more than the buffer holds.
    const Case acCases[] = {{&un32Value, m_hAu, 0},
                            {&un32Value, m_hAu, 33},
                            {&un32Value, m_hAu, 17},
                            {nullptr, m_hAu, 4},
                            {&un32Value, nullptr, 4}};
    for (const Case& rCase : acCases)
    {
        EXPECT_FALSE(DSUTIL_bReadField(rCase.pun32Out, rCase.hAu, rCase.un32Bits)) << rCase.un32Bits;
        EXPECT_EQ(un32Value, 0xCAFEu) << "the out value is untouched";
        EXPECT_EQ(OSAL_tBufferGetSizeInBits(m_hAu), 16u) << "nothing is consumed";
    }
    // Reading all 16 bits at once succeeds only if none of the refused reads moved the read
    // position.
    EXPECT_TRUE(DSUTIL_bReadField(&un32Value, m_hAu, 16));
    EXPECT_EQ(un32Value, 0xFF00u);
}

TEST_F(AuTest, OptionalFieldsTakeTheirDefaultOrTheirValue)
{
    // Builds 12 bits: 0, then 1 101101, then 1 101. The first read leaves 11 bits and the second
    // takes seven, so the third finds its presence bit and three value bits.
    vWriteBits(0, 1);    // absent
    vWriteBits(1, 1);    // present
    vWriteBits(0x2D, 6); // its value
    vWriteBits(1, 1);    // present, but only 3 of 6 bits follow
    vWriteBits(5, 3);
    uint32_t un32Value = 0;
    EXPECT_TRUE(DSUTIL_bReadOptionalField(&un32Value, m_hAu, 6, 42));
    EXPECT_EQ(un32Value, 42u);
    EXPECT_EQ(OSAL_tBufferGetSizeInBits(m_hAu), 11u) << "an absent field consumes its presence bit only";
    EXPECT_TRUE(DSUTIL_bReadOptionalField(&un32Value, m_hAu, 6, 42));
    EXPECT_EQ(un32Value, 0x2Du);
    // Differs from both the default 42 and the truncated value 5, so a failed read that stored
    // either would be noticed.
    un32Value = 7;
    EXPECT_FALSE(DSUTIL_bReadOptionalField(&un32Value, m_hAu, 6, 42));
    EXPECT_EQ(un32Value, 7u);
    EXPECT_FALSE(DSUTIL_bReadOptionalField(nullptr, m_hAu, 6, 42));
    vFill({});
    EXPECT_FALSE(DSUTIL_bReadOptionalField(&un32Value, m_hAu, 6, 42)) << "no presence bit";
}

TEST_F(AuTest, ByteRunsAreReadWhole)
{
    vFill({1, 2, 3, 4, 5});
    uint8_t aun8Out[8] = {};
    EXPECT_TRUE(DSUTIL_bReadBytes(aun8Out, m_hAu, 2));
    EXPECT_EQ(aun8Out[0], 1);
    EXPECT_EQ(aun8Out[1], 2);
    // The discarded byte is the 3, which is why the last successful read below yields 4 and 5.
    EXPECT_TRUE(DSUTIL_bReadBytes(nullptr, m_hAu, 1)) << "a null destination discards";
    EXPECT_FALSE(DSUTIL_bReadBytes(aun8Out, m_hAu, 3));
    EXPECT_EQ(OSAL_tBufferGetSize(m_hAu), 2u) << "a run that is not all there consumes nothing";
    EXPECT_TRUE(DSUTIL_bReadBytes(aun8Out, m_hAu, 2));
    EXPECT_EQ(aun8Out[0], 4);
    EXPECT_EQ(aun8Out[1], 5);
    // A null buffer is refused even when no bytes are asked for.
    EXPECT_FALSE(DSUTIL_bReadBytes(aun8Out, nullptr, 0));
}

// ---------------------------------------------------------------------------------------------
// Copies
// ---------------------------------------------------------------------------------------------

TEST_F(AuTest, RemainingBitsCopyNeedsRoomForAPartialLastByte)
{
    vWriteBits(0x1ABC, 13); // 1101010111100 -> D5 E0
    uint8_t aun8Out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    // On input the capacity of the destination, on output the number of bytes written. 13 bits
    // need two bytes, so a capacity of 1 is refused and left as it was.
    size_t tLength = 1;
    EXPECT_FALSE(DSUTIL_bCopyRemainingBits(m_hAu, aun8Out, &tLength));
    EXPECT_EQ(tLength, 1u);
    EXPECT_EQ(aun8Out[0], 0xEE) << "nothing written into a too small destination";
    tLength = 2;
    EXPECT_TRUE(DSUTIL_bCopyRemainingBits(m_hAu, aun8Out, &tLength));
    EXPECT_EQ(tLength, 2u);
    EXPECT_EQ(aun8Out[0], 0xD5);
    EXPECT_EQ(aun8Out[1], 0xE0) << "missing low bits read as 0";
    // The filler beyond the two reported bytes must survive.
    EXPECT_EQ(aun8Out[2], 0xEE);
    EXPECT_EQ(OSAL_tBufferGetSizeInBits(m_hAu), 13u) << "not consumed";
    EXPECT_FALSE(DSUTIL_bCopyRemainingBits(m_hAu, nullptr, &tLength));
    EXPECT_FALSE(DSUTIL_bCopyRemainingBits(m_hAu, aun8Out, nullptr));
    EXPECT_FALSE(DSUTIL_bCopyRemainingBits(nullptr, aun8Out, &tLength));
}

TEST_F(AuTest, PayloadCopyIsAnOwnObject)
{
    vFill({'p', 'a', 'y', 'l', 'o', 'a', 'd', '!', '!'});
    size_t tLength = 0;
    // The copy has no parent object that would take it down, so the caller has to destroy it.
    KRA_OBJECT hCopy = DSUTIL_hCopyPayload(m_hAu, &tLength);
    ASSERT_NE(hCopy, nullptr);
    EXPECT_EQ(tLength, 9u);
    // The string is built with the returned length because the payload carries no terminating
    // zero.
    EXPECT_EQ(std::string(static_cast<const char*>(hCopy), tLength), "payload!!");
    EXPECT_EQ(KRAO_hParent(hCopy), nullptr);
    EXPECT_EQ(OSAL_tBufferGetSize(m_hAu), 9u);
    KRAO_vDestroy(hCopy);
    EXPECT_FALSE(KRAO_bValid(hCopy));

    EXPECT_EQ(DSUTIL_hCopyPayload(m_hAu, nullptr), nullptr);
    vFill({});
    // An empty access unit yields no object rather than one of length 0.
    EXPECT_EQ(DSUTIL_hCopyPayload(m_hAu, &tLength), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Files
// ---------------------------------------------------------------------------------------------

std::string sRead(const std::string& rPath)
{
    // A file that cannot be opened reads as a marker text, which keeps a missing file distinct
    // from an empty one.
    std::ifstream sFile(rPath, std::ios::binary);
    if (!sFile)
    {
        return "<missing>";
    }
    return std::string(std::istreambuf_iterator<char>(sFile), std::istreambuf_iterator<char>());
}

void vWrite(const std::string& rPath, const std::string& rText)
{
    // The temporary stream truncates the file on opening, then flushes and closes it at the end of
    // the statement, so the text is in place before the next call.
    std::ofstream(rPath, std::ios::binary) << rText;
}

TEST_F(AuTest, MoveFileRenamesCopiesAndProtectsTargets)
{
    // mkdtemp writes the generated name into this array, so it must be writable and cannot be a
    // pointer to a literal.
    char acDir[] = "/tmp/au_move_XXXXXX";
    ASSERT_NE(mkdtemp(acDir), nullptr);
    const std::string sSource = std::string(acDir) + "/source.db";
    const std::string sTarget = std::string(acDir) + "/target.db";
    struct Case
    {
        const char* pacName;
        bool bTargetExists;
        BOOLEAN bOverwrite;
        // Just the value 1 asks for a rename; 0 and 7 both copy and keep the source.
        uint8_t bRename;
        bool bResult;
        const char* pacSourceAfter;
        const char* pacTargetAfter;
    };
    const Case acCases[] = {
        {"rename to a new target", false, FALSE, 1, true, "<missing>", "new"},
        {"copy to a new target", false, FALSE, 0, true, "new", "new"},
        {"copy with any other rename value", false, FALSE, 7, true, "new", "new"},
        {"existing target without overwrite", true, FALSE, 1, false, "new", "old"},
        {"existing target without overwrite, copy", true, FALSE, 0, false, "new", "old"},
        {"existing target overwritten by rename", true, TRUE, 1, true, "<missing>", "new"},
        {"existing target overwritten by copy", true, TRUE, 0, true, "new", "new"},
    };
    for (const Case& rCase : acCases)
    {
        SCOPED_TRACE(rCase.pacName);
        (void)unlink(sTarget.c_str());
        // Written anew for each case, as a rename in the previous one has taken the source away.
        vWrite(sSource, "new");
        if (rCase.bTargetExists)
        {
            vWrite(sTarget, "old");
        }
        EXPECT_EQ(DSUTIL_bMoveFile(sSource.c_str(), sTarget.c_str(), rCase.bOverwrite, rCase.bRename),
                  rCase.bResult ? TRUE : FALSE);
        EXPECT_EQ(sRead(sSource), rCase.pacSourceAfter);
        EXPECT_EQ(sRead(sTarget), rCase.pacTargetAfter);
    }
    (void)unlink(sSource.c_str());
    // Even with overwriting allowed, the target must not be touched before the source is known to
    // exist.
    vWrite(sTarget, "old");
    EXPECT_FALSE(DSUTIL_bMoveFile(sSource.c_str(), sTarget.c_str(), TRUE, 1)) << "missing source";
    EXPECT_EQ(sRead(sTarget), "old");
    EXPECT_FALSE(DSUTIL_bMoveFile(nullptr, sTarget.c_str(), TRUE, 1));
    EXPECT_FALSE(DSUTIL_bMoveFile(sTarget.c_str(), nullptr, TRUE, 1));
    (void)unlink(sTarget.c_str());
    (void)rmdir(acDir);
}

// Names in a folder, sorted.
std::vector<std::string> Listing(const char* pacDir)
{
    // readdir gives no particular order, so the names are sorted to compare with a fixed list. A
    // folder that cannot be opened gives an empty list.
    std::vector<std::string> sNames;
    DIR* psDir = opendir(pacDir);
    if (psDir == nullptr)
    {
        return sNames;
    }
    for (const dirent* psEntry = readdir(psDir); psEntry != nullptr; psEntry = readdir(psDir))
    {
        const std::string sName = psEntry->d_name;
        if (sName != "." && sName != "..")
        {
            sNames.push_back(sName);
        }
    }
    (void)closedir(psDir);
    std::sort(sNames.begin(), sNames.end());
    return sNames;
}

// A copy or rename that fails while replacing a target keeps the old target whole and leaves no
// partial copy behind.
TEST_F(AuTest, MoveFileThatFailsKeepsTheOldTarget)
{
    char acDir[] = "/tmp/au_move_fail_XXXXXX";
    ASSERT_NE(mkdtemp(acDir), nullptr);
    const std::string sSource = std::string(acDir) + "/source.db";
    const std::string sTarget = std::string(acDir) + "/target.db";
    // Selects the system call that is made to fail. RENAME serves both modes, since a copy also
    // ends with a rename onto the target.
    enum class Fault
    {
        WRITE,
        RENAME,
    };
    struct Case
    {
        const char* pacName;
        Fault eFault;
        uint8_t bRename;
        const char* pacSourceAfter;
    };
    const Case acCases[] = {
        {"copy whose write fails", Fault::WRITE, 0, "new"},
        {"copy whose final rename fails", Fault::RENAME, 0, "new"},
        {"rename that fails", Fault::RENAME, 1, "new"},
    };
    for (const Case& rCase : acCases)
    {
        SCOPED_TRACE(rCase.pacName);
        vWrite(sSource, "new");
        vWrite(sTarget, "old");
        // Starts as TRUE so that the check below depends on what the move returns.
        BOOLEAN bMoved = TRUE;
        if (rCase.eFault == Fault::WRITE)
        {
            // The fault object lives in this block alone, so the files are prepared before it
            // exists and inspected after it is gone.
            OS_SyscallFault<&OS_SYSCALLS_STRUCT::fwrite> tFault(1, EIO, 0, 0);
            bMoved = DSUTIL_bMoveFile(sSource.c_str(), sTarget.c_str(), TRUE, rCase.bRename);
            // Proves that the injected fault was hit; otherwise the move could have failed for
            // another reason and the case would show nothing.
            EXPECT_GT(tFault.un32Failed(), 0U);
        }
        else
        {
            // EXDEV is what rename reports across file systems. Even then a requested rename has
            // to fail and keep the source, not fall back to copying.
            OS_SyscallFault<&OS_SYSCALLS_STRUCT::rename> tFault(1, EXDEV, -1, 0);
            bMoved = DSUTIL_bMoveFile(sSource.c_str(), sTarget.c_str(), TRUE, rCase.bRename);
            EXPECT_GT(tFault.un32Failed(), 0U);
        }
        EXPECT_FALSE(bMoved);
        EXPECT_EQ(sRead(sSource), rCase.pacSourceAfter);
        EXPECT_EQ(sRead(sTarget), "old");
        // Comparing the whole folder catches a leftover temporary file whatever its name is.
        EXPECT_EQ(Listing(acDir), (std::vector<std::string>{"source.db", "target.db"}));
    }
    (void)unlink(sSource.c_str());
    (void)unlink(sTarget.c_str());
    (void)rmdir(acDir);
}

} // namespace
