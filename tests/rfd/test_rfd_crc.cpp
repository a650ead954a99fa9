// CRC-32 of the file-delivery library, against the standard check value and zlib over whole
// files of every piece boundary.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <unistd.h>
#include <zlib.h>

#include "data/rfd/rfd_crc.h"
#include "osal/os/posix/port/os_syscalls.h"
#include "osal/temp_dir_test.h"
#include "osal/test_task_support.h"

namespace
{

// Combines a temporary directory with a running OSAL, since the file CRC works through OSAL's
// system calls, where the failures are injected.
class RfdCrcTest : public osal_test::TempDirTest
{
  protected:
    RfdCrcTest() : TempDirTest("rfd-crc") {}
    void SetUp() override
    {
        ASSERT_TRUE(kernel_test::bOsalStart());
        ASSERT_NO_FATAL_FAILURE(TempDirTest::SetUp());
    }
};

TEST_F(RfdCrcTest, TheCrcIsTheStandardOneInPiecesOrWhole)
{
    // Starts at 1 so that the 0 expected next must have been written by the init call.
    uint32_t un32Crc = 1;
    RFD_Crc32Init(&un32Crc);
    EXPECT_EQ(un32Crc, 0u);
    EXPECT_EQ(RFD_Crc32Update(un32Crc, "123456789", 9), 0xCBF43926u);
    // The value returned for one piece is the start value for the next, with no closing step
    // between or after them. A null buffer leaves the value unchanged even with a nonzero length.
    EXPECT_EQ(RFD_Crc32Update(RFD_Crc32Update(un32Crc, "1234", 4), "56789", 5), 0xCBF43926u);
    EXPECT_EQ(RFD_Crc32Update(0x1234u, nullptr, 5), 0x1234u);
}

TEST_F(RfdCrcTest, AFileCrcCoversEveryByte)
{
    // The lengths cover an empty file, a single byte, exactly one piece, one byte into the second,
    // and a fifth piece that is 3 bytes short.
    for (const size_t tLength :
         {size_t{0}, size_t{1}, RFD_COPY_PIECE_BYTES, RFD_COPY_PIECE_BYTES + 1, 5 * RFD_COPY_PIECE_BYTES - 3})
    {
        SCOPED_TRACE(tLength);
        std::string sContent(tLength, '\0');
        for (size_t i = 0; i < tLength; ++i)
        {
            // i * 7 alone repeats every 256 bytes, so equal pieces could be swapped unnoticed. The
            // shifted term changes the pattern every 512 bytes: byte 0 is 0, byte 512 is 1.
            sContent[i] = static_cast<char>(i * 7 + (i >> 9));
        }
        vWrite(sPath("dec_out.dat"), sContent);
        uint32_t un32Crc = 0;
        EXPECT_EQ(RFD_CalculateFileCrc(sPath("dec_out.dat").c_str(), &un32Crc), RFD_STATUS_OK);
        EXPECT_EQ(un32Crc, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(sContent.data()),
                                                       static_cast<uInt>(tLength))));
    }
}

TEST_F(RfdCrcTest, AFileThatCannotBeReadWholeHasNoCrc)
{
    // A marker value that has to survive all four failures, so that a CRC begun on part of a file
    // does not reach the caller.
    uint32_t un32Crc = 0x55u;
    EXPECT_EQ(RFD_CalculateFileCrc(sPath("none").c_str(), &un32Crc), RFD_STATUS_OPEN_FAILED);
    vWrite(sPath("f"), std::string(3 * RFD_COPY_PIECE_BYTES, 'x'));
    ASSERT_EQ(::symlink(sPath("f").c_str(), sPath("link").c_str()), 0);
    EXPECT_EQ(RFD_CalculateFileCrc(sPath("link").c_str(), &un32Crc), RFD_STATUS_OPEN_FAILED);
    {
        OS_SyscallFault<&OS_SYSCALLS_STRUCT::fread> sFault(2, EIO, 0);
        EXPECT_EQ(RFD_CalculateFileCrc(sPath("f").c_str(), &un32Crc), RFD_STATUS_READ_FAILED);
    }
    {
        OS_SyscallFault<&OS_SYSCALLS_STRUCT::malloc> sFault(1, ENOMEM, nullptr, 0);
        EXPECT_EQ(RFD_CalculateFileCrc(sPath("f").c_str(), &un32Crc), RFD_STATUS_NO_MEMORY);
    }
    EXPECT_EQ(un32Crc, 0x55u);
}

} // namespace
