// The channel cache: both indexes (lookup, take-over of a channel id, re-keying with its failure
// restored), orphaned channels, and the ACO store read and written as real files.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "audio/ccache.h"
#include "audio/channel.h"
#include "audio/support/lineup_fixture.h"
#include "core/test_cm_support.h"
#include "osal/os/posix/port/os_syscalls.h"

namespace
{

using cfg_test::TempDir;
using lineup_test::LineupTest;

// A file that cannot be opened reads as an empty vector, so comparing the result with the expected
// bytes also fails when the store is missing.
std::vector<uint8_t> vBytes(const std::string& sPath)
{
    std::ifstream sIn(sPath, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(sIn), std::istreambuf_iterator<char>());
}

void vWrite(const std::string& sPath, const std::vector<uint8_t>& vData)
{
    // Truncating lets one test write stores of different lengths to the same path without a tail
    // left from the longer one. The stream's destructor flushes and closes the file, so it is
    // complete when the function returns.
    std::ofstream sOut(sPath, std::ios::binary | std::ios::trunc);
    sOut.write(reinterpret_cast<const char*>(vData.data()), static_cast<std::streamsize>(vData.size()));
}

bool bExists(const std::string& sPath)
{
    std::ifstream sIn(sPath);
    return sIn.good();
}

// Two entries, 1 -> 5 and 2 -> 3, with their checksum.
const std::vector<uint8_t> kvTwoEntries = {0x02, 0x00, 0x00, 0x00, 0x01, 0x00, 0x05, 0x00,
                                           0x02, 0x00, 0x03, 0x00, 0xf3, 0x2a, 0x9e, 0x87};

// The store's checksum: reflected CRC-32 from 0xFFFFFFFF, not complemented at the end.
uint32_t un32Crc(const std::vector<uint8_t>& vData)
{
    // With no bytes at all the start value comes back unchanged, which is why the store with zero
    // entries further down ends in four 0xff bytes.
    uint32_t un32Value = 0xffffffffU;
    for (uint8_t un8Byte : vData)
    {
        un32Value ^= un8Byte;
        for (int iBit = 0; iBit < 8; ++iBit)
        {
            // One step per bit, lowest bit first: the value shifts right, and the polynomial is
            // mixed in only if the bit shifted out was 1.
            un32Value = (un32Value >> 1) ^ ((un32Value & 1U) != 0 ? 0xedb88320U : 0U);
        }
    }
    return un32Value;
}

// A store of the entries with their count and checksum.
std::vector<uint8_t> vStore(const std::vector<uint8_t>& vEntries)
{
    std::vector<uint8_t> vFile;
    auto vPut = [&](uint32_t un32)
    {
        // Lowest byte first, whatever the host's byte order: a count of 2 becomes 02 00 00 00 and
        // the checksum 0x879e2af3 becomes f3 2a 9e 87.
        for (int iByte = 0; iByte < 4; ++iByte)
        {
            vFile.push_back(static_cast<uint8_t>(un32 >> (8 * iByte)));
        }
    };
    // An entry takes four bytes, a 16-bit service id followed by its 16-bit ACO, so the eight
    // bytes of two entries give a count of 2.
    vPut(static_cast<uint32_t>(vEntries.size() / 4));
    vFile.insert(vFile.end(), vEntries.begin(), vEntries.end());
    // The checksum covers the entries only; the count in front of them is not part of it.
    vPut(un32Crc(vEntries));
    return vFile;
}

// Checks the builder against literal bytes, so a load test that uses vStore does not rest on a
// layout or checksum error of the test's own.
TEST(AcoStoreLayout, TestBuilderMatchesTheKnownStore)
{
    EXPECT_EQ(vStore({0x01, 0x00, 0x05, 0x00, 0x02, 0x00, 0x03, 0x00}), kvTwoEntries);
}

using CcacheTest = LineupTest;

TEST_F(CcacheTest, ChannelIdsIndexBothWays)
{
    // Only a channel id: found by it alone.
    CHANNEL_OBJECT hByChannel = CCACHE_hGetChannel(m_hCache, AUDIO_ID_NONE, 20, TRUE);
    ASSERT_NE(hByChannel, nullptr);
    EXPECT_EQ(CCACHE_hGetChannel(m_hCache, AUDIO_ID_NONE, 20, FALSE), hByChannel);
    EXPECT_EQ(CHANNEL_n16ServiceId(hByChannel), AUDIO_ID_NONE);
    EXPECT_EQ(CHANNEL_bNotInLineup(hByChannel), TRUE) << "both ids are needed in the line-up";

    // Only a service id: found by it, in no channel-id count.
    CHANNEL_OBJECT hByService = CCACHE_hGetChannel(m_hCache, 7, AUDIO_ID_NONE, TRUE);
    ASSERT_NE(hByService, nullptr);
    EXPECT_EQ(CCACHE_hGetChannel(m_hCache, 7, AUDIO_ID_NONE, FALSE), hByService);
    EXPECT_EQ(CCACHE_n16ChannelIdOfServiceId(m_hCache, 7), AUDIO_ID_NONE);
    // Two channels exist by now, but only the one with channel id 20 is counted; the one known by
    // service id 7 alone adds nothing.
    EXPECT_EQ(CCACHE_un32NumChannels(m_hCache), 1u);

    // Not found without create; nothing for both ids none.
    EXPECT_EQ(CCACHE_hGetChannel(m_hCache, 8, 21, FALSE), nullptr);
    EXPECT_EQ(CCACHE_hGetChannel(m_hCache, AUDIO_ID_NONE, AUDIO_ID_NONE, TRUE), nullptr);

    // Both ids: in the line-up, found by either.
    CHANNEL_OBJECT hBoth = hChannel(9, 30);
    EXPECT_EQ(CHANNEL_bNotInLineup(hBoth), FALSE);
    EXPECT_EQ(CCACHE_hGetChannel(m_hCache, 9, AUDIO_ID_NONE, FALSE), hBoth);
    EXPECT_EQ(CCACHE_hGetChannel(m_hCache, AUDIO_ID_NONE, 30, FALSE), hBoth);
    EXPECT_EQ(CCACHE_n16ChannelIdOfServiceId(m_hCache, 9), 30);
}

// A channel id belongs to one channel at a time. Creating service 2 on channel id 10 takes the id
// from service 1, which stays in the cache with no channel id and can later be given another.
TEST_F(CcacheTest, SecondChannelTakesTheChannelIdOver)
{
    CHANNEL_OBJECT hFirst = hChannel(1, 10);
    CHANNEL_OBJECT hSecond = hChannel(2, 10);
    EXPECT_EQ(CCACHE_hGetChannel(m_hCache, AUDIO_ID_NONE, 10, FALSE), hSecond);
    EXPECT_EQ(CHANNEL_n16ChannelId(hFirst), AUDIO_ID_NONE);
    // Both channels still exist, but the index holds the single entry for channel id 10, which now
    // leads to the second.
    EXPECT_EQ(CCACHE_un32NumChannels(m_hCache), 1u);
    // The first is still known by its service id.
    EXPECT_EQ(CCACHE_hGetChannel(m_hCache, 1, AUDIO_ID_NONE, FALSE), hFirst);

    // A re-key through the channel moves its entry and notifies the channel-id bit.
    EXPECT_EQ(CHANNEL_bSetChannelId(hFirst, 11), TRUE);
    EXPECT_EQ(CHANNEL_un32EventMask(hFirst) & CHANNEL_EVENT_CHANNEL_ID, CHANNEL_EVENT_CHANNEL_ID);
    EXPECT_EQ(CCACHE_hGetChannel(m_hCache, AUDIO_ID_NONE, 11, FALSE), hFirst);
    // Setting the id to none drops the index entry instead of moving it, so the count falls back
    // to the one entry of the second channel.
    EXPECT_EQ(CHANNEL_bSetChannelId(hFirst, AUDIO_ID_NONE), TRUE);
    EXPECT_EQ(CCACHE_hGetChannel(m_hCache, AUDIO_ID_NONE, 11, FALSE), nullptr);
    EXPECT_EQ(CCACHE_un32NumChannels(m_hCache), 1u);
}

TEST_F(CcacheTest, FailedRekeyRestoresThePreviousId)
{
    // The channel starts without a channel id, so giving it one needs a new index entry and
    // therefore memory. That is the allocation made to fail below.
    CHANNEL_OBJECT hCh = hChannel(3, AUDIO_ID_NONE);
    {
        // The index cannot take a new entry.
        OS_SyscallFault<&OS_SYSCALLS_STRUCT::malloc> sNoMemory(1, ENOMEM, nullptr, 0);
        EXPECT_EQ(CHANNEL_bSetChannelId(hCh, 40), FALSE);
    }
    // Checked after the block, when the fault object is gone and allocation works again. The
    // channel and the index must agree: the channel has no id, and a lookup of 40 finds nothing.
    EXPECT_EQ(CHANNEL_n16ChannelId(hCh), AUDIO_ID_NONE);
    EXPECT_EQ(CCACHE_hGetChannel(m_hCache, AUDIO_ID_NONE, 40, FALSE), nullptr);
    EXPECT_EQ(CHANNEL_un32EventMask(hCh), 0u) << "nothing changed, nothing notified";
}

TEST_F(CcacheTest, IterationOrders)
{
    (void)hChannel(3, 10);
    (void)hChannel(1, 30);
    (void)hChannel(2, 20);
    // Collects the service ids in the order visited. The lambda handed to the cache captures
    // nothing, so the vector reaches it through the void pointer argument.
    auto vWalk = [&](BOOLEAN bByService)
    {
        std::vector<int16_t> vIds;
        EXPECT_EQ(CCACHE_bIterateChannels(
                      m_hCache, bByService,
                      [](KRA_OBJECT hCh, void* pv)
                      {
                          static_cast<std::vector<int16_t>*>(pv)->push_back(CHANNEL_n16ServiceId(hCh));
                          // TRUE asks for the next channel; a walk that is never stopped returns
                          // TRUE itself.
                          return TRUE;
                      },
                      &vIds),
                  TRUE);
        return vIds;
    };
    EXPECT_EQ(vWalk(TRUE), (std::vector<int16_t>{1, 2, 3}));
    // By channel id the order is 10, 20, 30, which belong to services 3, 2 and 1. The ids are
    // chosen so that the two orders are opposite and cannot be confused.
    EXPECT_EQ(vWalk(FALSE), (std::vector<int16_t>{3, 2, 1}));
    int iSeen = 0;
    // A callback that returns FALSE ends the walk at once and makes the iteration return FALSE, so
    // just one of the three channels is seen.
    EXPECT_EQ(CCACHE_bIterateChannels(
                  m_hCache, TRUE,
                  [](KRA_OBJECT, void* pv)
                  {
                      ++*static_cast<int*>(pv);
                      return FALSE;
                  },
                  &iSeen),
              FALSE);
    EXPECT_EQ(iSeen, 1);
}

// Does nothing; the tests need it only as a callback to register and unregister.
void vCount(KRA_OBJECT, uint32_t, void*) {}

TEST_F(CcacheTest, RegisteredChannelOutlivesItsDestruction)
{
    CHANNEL_OBJECT hCh = hChannel(4, 12);
    ASSERT_EQ(CHANNEL_bRegister(hCh, CHANNEL_EVENT_ALL, vCount, nullptr), TRUE);
    // The same callback with a different argument is a separate registration. Unregistering
    // therefore has to name both the callback and the argument it was registered with.
    ASSERT_EQ(CHANNEL_bRegister(hCh, 0, vCount, &hCh), TRUE) << "a mask of 0 only counts";
    EXPECT_EQ(CHANNEL_un32Registrations(hCh), 2u);
    CHANNEL_vDestroy(hCh);
    // Out of the line-up, still a valid channel for its registrants.
    EXPECT_EQ(CCACHE_hGetChannel(m_hCache, 4, AUDIO_ID_NONE, FALSE), nullptr);
    // Reading the handle after CHANNEL_vDestroy is valid here only because registrations are still
    // held; the object lives until a sweep finds none left.
    EXPECT_EQ(CHANNEL_n16ServiceId(hCh), 4);
    EXPECT_EQ(CHANNEL_bUnregister(hCh, vCount, nullptr), TRUE);
    CCACHE_vSweepOrphans(m_hCache);
    EXPECT_EQ(CHANNEL_n16ServiceId(hCh), 4) << "one registration left";
    // The last unregistration does not free it by itself; the sweep does.
    EXPECT_EQ(CHANNEL_bUnregister(hCh, vCount, &hCh), TRUE);
    EXPECT_EQ(CHANNEL_n16ServiceId(hCh), 4);
    CCACHE_vSweepOrphans(m_hCache);
    EXPECT_EQ(KRAO_bValid(hCh), FALSE);

    // An orphan still registered when the cache goes is freed with it (the leak check sees it).
    CHANNEL_OBJECT hHeld = hChannel(5, 13);
    ASSERT_EQ(CHANNEL_bRegister(hHeld, CHANNEL_EVENT_ALL, vCount, nullptr), TRUE);
    CHANNEL_vDestroy(hHeld);
}

TEST_F(CcacheTest, InvalidCacheAnswersDefaults)
{
    // Stands for a pointer that is not null but is no cache either. It must be refused like null,
    // even with create set to TRUE.
    int iNotACache = 0;
    EXPECT_EQ(CCACHE_hGetChannel(&iNotACache, 1, 1, TRUE), nullptr);
    EXPECT_EQ(CCACHE_hAddChannel(nullptr, 1, 1), nullptr);
    EXPECT_EQ(CCACHE_n16ChannelIdOfServiceId(nullptr, 1), AUDIO_ID_NONE);
    EXPECT_EQ(CCACHE_un32NumChannels(nullptr), 0u);
    EXPECT_EQ(CCACHE_bReady(nullptr), FALSE);
    EXPECT_EQ(CCACHE_bReady(m_hCache), TRUE);
    EXPECT_EQ(CCACHE_bLoadAco(nullptr, "/tmp"), FALSE);
    // Here the cache is valid and the missing directory alone makes the write fail.
    EXPECT_EQ(CCACHE_bWriteAco(m_hCache, nullptr), FALSE);
}

// ---------------------------------------------------------------------------------------------
// The ACO store
// ---------------------------------------------------------------------------------------------

class AcoStoreTest : public LineupTest
{
  protected:
    // Loading and writing are given only the directory, so this file name has to match the one the
    // cache uses.
    std::string sStore() const { return m_sDir.sFile("aco.bin"); }
    TempDir m_sDir;
};

// The cache starts without these services. Loading creates their channels, which is why the
// lookups find them with create set to FALSE.
TEST_F(AcoStoreTest, IntactStoreGivesEachServiceItsAco)
{
    vWrite(sStore(), kvTwoEntries);
    EXPECT_EQ(CCACHE_bLoadAco(m_hCache, m_sDir.sPath().c_str()), TRUE);
    EXPECT_EQ(CHANNEL_un16ACO(CCACHE_hGetChannel(m_hCache, 1, AUDIO_ID_NONE, FALSE)), 5);
    EXPECT_EQ(CHANNEL_un16ACO(CCACHE_hGetChannel(m_hCache, 2, AUDIO_ID_NONE, FALSE)), 3);
    EXPECT_TRUE(bExists(sStore()));
}

// No damaged store loads anything, but not each is deleted. A store that is complete for its count
// and fails the checksum is removed; one that is too short, or whose count is refused, stays on
// disk.
TEST_F(AcoStoreTest, DamagedOrUnreadableStores)
{
    struct CASE_STRUCT
    {
        const char* pacName;        // what is wrong
        std::vector<uint8_t> vFile; // the store
        bool bRemoved;              // the load removes it
    };
    std::vector<uint8_t> vFlipped = kvTwoEntries;
    // Byte 6 is the low byte of the first entry's ACO, after four bytes of count and two of
    // service id, so 5 becomes 4 while the checksum still belongs to 5.
    vFlipped[6] ^= 0x01;
    std::vector<uint8_t> vBadCrc = kvTwoEntries;
    // Byte 15 is the highest byte of the checksum, changed from 0x87 to 0x07; the entries
    // themselves are intact.
    vBadCrc[15] ^= 0x80;
    const std::vector<uint8_t> vTruncated(kvTwoEntries.begin(), kvTwoEntries.end() - 1);
    const std::vector<uint8_t> vCountOnly(kvTwoEntries.begin(), kvTwoEntries.begin() + 4);
    const std::vector<uint8_t> vTooMany = {0x00, 0x40, 0x00, 0x00, 0x01, 0x00, 0x05, 0x00};
    // The count is 0x40000000. Four times that is 2^32, which is 0 in 32 bits, so a size check on
    // the wrapped product would accept this eight-byte file.
    const std::vector<uint8_t> vHuge = {0x00, 0x00, 0x00, 0x40, 0x01, 0x00, 0x05, 0x00};
    // The checksum is correct for no entries, so it is the count of zero that gets this store
    // refused.
    const std::vector<uint8_t> vNone = {0x00, 0x00, 0x00, 0x00, 0xff, 0xff, 0xff, 0xff};
    const CASE_STRUCT asCases[] = {
        {"flipped entry byte", vFlipped, true},
        {"flipped checksum byte", vBadCrc, true},
        {"truncated checksum", vTruncated, false},
        {"count only", vCountOnly, false},
        {"N = 16384", vTooMany, false},
        {"N = 2^30 (wraps 4N)", vHuge, false},
        {"N = 0", vNone, false},
        {"empty file", {}, false},
    };
    for (const CASE_STRUCT& rCase : asCases)
    {
        SCOPED_TRACE(rCase.pacName);
        vWrite(sStore(), rCase.vFile);
        EXPECT_EQ(CCACHE_bLoadAco(m_hCache, m_sDir.sPath().c_str()), FALSE);
        EXPECT_EQ(bExists(sStore()), !rCase.bRemoved);
        // The cases share one cache, so a channel created by an earlier case would also show up
        // here.
        EXPECT_EQ(CCACHE_hGetChannel(m_hCache, 1, AUDIO_ID_NONE, FALSE), nullptr) << "nothing loaded";
    }
    // No store at all.
    (void)std::remove(sStore().c_str());
    EXPECT_EQ(CCACHE_bLoadAco(m_hCache, m_sDir.sPath().c_str()), FALSE);
}

TEST_F(AcoStoreTest, ServiceIdsFromNoneUpAreSkipped)
{
    // 0x7fff -> 9, 0xffff -> 9, 1 -> 5.
    const std::vector<uint8_t> vEntries = {0xff, 0x7f, 0x09, 0x00, 0xff, 0xff,
                                           0x09, 0x00, 0x01, 0x00, 0x05, 0x00};
    // The two entries to be skipped come before the good one, so this also shows that skipping an
    // entry does not end the load.
    vWrite(sStore(), vStore(vEntries));
    EXPECT_EQ(CCACHE_bLoadAco(m_hCache, m_sDir.sPath().c_str()), TRUE);
    EXPECT_EQ(CHANNEL_un16ACO(CCACHE_hGetChannel(m_hCache, 1, AUDIO_ID_NONE, FALSE)), 5);
    EXPECT_EQ(CCACHE_hGetChannel(m_hCache, AUDIO_ID_NONE, AUDIO_ID_NONE, FALSE), nullptr);
    // Counting each channel in service order shows that the skipped entries left no channel behind
    // under some other id; only service 1 may be there.
    uint32_t un32Services = 0;
    (void)CCACHE_bIterateChannels(
        m_hCache, TRUE,
        [](KRA_OBJECT, void* pv)
        {
            ++*static_cast<uint32_t*>(pv);
            return TRUE;
        },
        &un32Services);
    EXPECT_EQ(un32Services, 1u);
}

TEST_F(AcoStoreTest, WriteHoldsCompleteChannelsInChannelIdOrder)
{
    // None with an ACO: no file.
    (void)hChannel(9, 90);
    // A channel without an ACO has nothing to store, and with no entry to write the call returns
    // FALSE and creates no file.
    EXPECT_EQ(CCACHE_bWriteAco(m_hCache, m_sDir.sPath().c_str()), FALSE);
    EXPECT_FALSE(bExists(sStore()));

    (void)CHANNEL_bSetAco(hChannel(2, 20), 3);
    (void)CHANNEL_bSetAco(hChannel(1, 10), 5);
    (void)CHANNEL_bSetAco(hChannel(3, AUDIO_ID_NONE), 7);                            // no channel id
    (void)CHANNEL_bSetAco(CCACHE_hGetChannel(m_hCache, AUDIO_ID_NONE, 30, TRUE), 8); // no service id
    ASSERT_EQ(CCACHE_bWriteAco(m_hCache, m_sDir.sPath().c_str()), TRUE);
    // Service 2 was given its ACO first, yet service 1 comes first in the file because channel id
    // 10 is below 20. Service 9, still without an ACO, is left out as well.
    EXPECT_EQ(vBytes(sStore()), kvTwoEntries);
    EXPECT_FALSE(bExists(sStore() + ".new"));
}

// The new contents must not reach the old store until they are complete. Whichever step fails, the
// old bytes stay as they were and no ".new" file is left behind.
TEST_F(AcoStoreTest, FailedWriteKeepsTheOldStore)
{
    vWrite(sStore(), kvTwoEntries);
    (void)CHANNEL_bSetAco(hChannel(4, 40), 9);
    struct CASE_STRUCT
    {
        const char* pacName; // the failing step
        int iStep;           // 0 write, 1 fsync, 2 rename
    };
    for (const CASE_STRUCT& rCase :
         {CASE_STRUCT{"write", 0}, CASE_STRUCT{"fsync", 1}, CASE_STRUCT{"rename", 2}})
    {
        SCOPED_TRACE(rCase.pacName);
        // Starts as TRUE so that the check below can only pass if the call really returned FALSE.
        BOOLEAN bWritten = TRUE;
        if (rCase.iStep == 0)
        {
            // Both the buffered and the raw write are made to fail, so the case holds whichever of
            // the two the store is written through. The faults end with this block, before the
            // files are checked.
            OS_SyscallFault<&OS_SYSCALLS_STRUCT::fwrite> sFault(1, EIO, 0, 0);
            OS_SyscallFault<&OS_SYSCALLS_STRUCT::write> sRawFault(1, EIO, -1, 0);
            bWritten = CCACHE_bWriteAco(m_hCache, m_sDir.sPath().c_str());
        }
        else if (rCase.iStep == 1)
        {
            OS_SyscallFault<&OS_SYSCALLS_STRUCT::fsync> sFault(1, EIO, -1, 0);
            bWritten = CCACHE_bWriteAco(m_hCache, m_sDir.sPath().c_str());
        }
        else
        {
            OS_SyscallFault<&OS_SYSCALLS_STRUCT::rename> sFault(1, EIO, -1, 0);
            bWritten = CCACHE_bWriteAco(m_hCache, m_sDir.sPath().c_str());
        }
        EXPECT_EQ(bWritten, FALSE);
        EXPECT_EQ(vBytes(sStore()), kvTwoEntries);
        EXPECT_FALSE(bExists(sStore() + ".new"));
    }
    // Without a fault the store is replaced.
    ASSERT_EQ(CCACHE_bWriteAco(m_hCache, m_sDir.sPath().c_str()), TRUE);
    // Four bytes of count, one entry of four and four of checksum. The old file's two entries are
    // gone, since the store is written from the cache and not merged.
    EXPECT_EQ(vBytes(sStore()).size(), 12u);
}

TEST_F(AcoStoreTest, WrittenStoreLoadsBack)
{
    (void)CHANNEL_bSetAco(hChannel(1, 10), 5);
    (void)CHANNEL_bSetAco(hChannel(2, 20), 3);
    ASSERT_EQ(CCACHE_bWriteAco(m_hCache, m_sDir.sPath().c_str()), TRUE);
    // The cache is held locked during the test, so it is unlocked before it is destroyed. Its
    // replacement is locked again below, which leaves m_hCache as the fixture handed it over.
    KRAO_vUnlock(m_hCache);
    CCACHE_vDestroy(m_hCache);
    m_hCache = CCACHE_hCreate(nullptr, "CCACHE");
    ASSERT_NE(m_hCache, nullptr);
    ASSERT_EQ(KRAO_bLock(m_hCache, KRAO_LOCK_WAIT_FOREVER), TRUE);
    EXPECT_EQ(CCACHE_bLoadAco(m_hCache, m_sDir.sPath().c_str()), TRUE);
    // The new cache knew no services before the load, so these values can only come from the file.
    EXPECT_EQ(CHANNEL_un16ACO(CCACHE_hGetChannel(m_hCache, 1, AUDIO_ID_NONE, FALSE)), 5);
    EXPECT_EQ(CHANNEL_un16ACO(CCACHE_hGetChannel(m_hCache, 2, AUDIO_ID_NONE, FALSE)), 3);
}

TEST(AcoChecksum, CoversTheWholeBufferOrFails)
{
    // This test has no fixture, so it has to start the OSAL itself before it can create a pool and
    // a buffer.
    ASSERT_TRUE(kernel_test::bOsalStart());
    uint32_t un32Crc = 0;
    EXPECT_EQ(CCACHE_bAcoChecksum(nullptr, &un32Crc), FALSE);
    OSAL_BLOCK_POOL_OBJECT hPool = nullptr;
    ASSERT_EQ(OSAL_eBlockPoolCreate(&hPool, "test:aco", 8, 1, 0), OSAL_SUCCESS);
    OSAL_BUFFER_OBJECT hBuffer = OSAL_hBufferAllocate(hPool, FALSE, FALSE, 0);
    ASSERT_NE(hBuffer, nullptr);
    EXPECT_EQ(CCACHE_bAcoChecksum(hBuffer, &un32Crc), FALSE) << "an empty buffer";
    // Starts at byte 4 to pass over the count and stops after the two entries, which leaves out
    // the stored checksum.
    ASSERT_EQ(OSAL_tBufferWriteTail(hBuffer, &kvTwoEntries[4], 8, FALSE), 8u);
    EXPECT_EQ(CCACHE_bAcoChecksum(hBuffer, nullptr), FALSE);
    ASSERT_EQ(CCACHE_bAcoChecksum(hBuffer, &un32Crc), TRUE);
    // Equals the last four bytes of kvTwoEntries, f3 2a 9e 87, read lowest byte first.
    EXPECT_EQ(un32Crc, 0x879e2af3u);
    // The buffer comes from the pool, so it goes back before the pool is deleted.
    EXPECT_EQ(OSAL_eBufferFree(hBuffer), OSAL_SUCCESS);
    EXPECT_EQ(OSAL_eBlockPoolDelete(hPool), OSAL_SUCCESS);
}

} // namespace

namespace
{

using OffsetTest = lineup_test::LineupTest;

// The id and the offset are both input and output: the start and the distance go in, the channel
// id found and the entries walked come out.
TEST_F(OffsetTest, StepsThroughTheLineupInChannelIdOrder)
{
    int16_t n16Id = 10;
    int16_t n16Offset = 1;
    EXPECT_EQ(CCACHE_hChannelAtOffset(m_hCache, &n16Id, &n16Offset), nullptr) << "an empty index";
    (void)hChannel(1, 10);
    (void)hChannel(2, 20);
    (void)CCACHE_hGetChannel(m_hCache, AUDIO_ID_NONE, 25, TRUE); // not in the line-up
    (void)hChannel(3, 30);
    struct CASE_STRUCT
    {
        int16_t n16Start;  // channel id
        int16_t n16Offset; // asked
        int16_t n16Found;  // channel id found
        int16_t n16Walked; // entries walked
    };
    // The index holds 10, 20, 25 and 30 and wraps at both ends. Channel 25 is passed over but
    // counted, so 20 to 30 walks 2 entries. Offsets are taken over all four entries: 5 from 10
    // goes once round and lands on 20 with 1 written back, and -4 ends at the start with 0.
    const CASE_STRUCT asCases[] = {
        {10, 1, 20, 1},   {20, 1, 30, 2}, {30, 1, 10, 1}, {10, -1, 30, -1},
        {30, -1, 20, -2}, {10, 0, 10, 0}, {10, 5, 20, 1}, {10, -4, 10, 0},
    };
    for (const CASE_STRUCT& rCase : asCases)
    {
        SCOPED_TRACE(std::to_string(rCase.n16Start) + " " + std::to_string(rCase.n16Offset));
        // Set again for each case because the previous call overwrote both.
        n16Id = rCase.n16Start;
        n16Offset = rCase.n16Offset;
        KRA_OBJECT hFound = CCACHE_hChannelAtOffset(m_hCache, &n16Id, &n16Offset);
        ASSERT_NE(hFound, nullptr);
        EXPECT_EQ(CHANNEL_n16ChannelId(hFound), rCase.n16Found);
        EXPECT_EQ(n16Id, rCase.n16Found);
        EXPECT_EQ(n16Offset, rCase.n16Walked);
    }
    n16Id = 11;
    n16Offset = 1;
    EXPECT_EQ(CCACHE_hChannelAtOffset(m_hCache, &n16Id, &n16Offset), nullptr) << "an unknown start";
    EXPECT_EQ(n16Id, 11);
}

// From 10 the next entry, 20, is not in the line-up, and the one after it is the start again. The
// result is null and not the start itself, unlike an offset of 0, which returns the start.
TEST_F(OffsetTest, AWalkBackToTheStartFindsNothing)
{
    (void)hChannel(1, 10);
    (void)CCACHE_hGetChannel(m_hCache, AUDIO_ID_NONE, 20, TRUE); // not in the line-up
    int16_t n16Id = 10;
    int16_t n16Offset = 1;
    EXPECT_EQ(CCACHE_hChannelAtOffset(m_hCache, &n16Id, &n16Offset), nullptr);
    EXPECT_EQ(n16Offset, 1) << "nothing written";
}

} // namespace
