// The file-delivery message queue: ring arithmetic at the edges, refusals, and a producer and a
// consumer passing many messages.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "data/rfd/rfd_msg_queue.h"
#include "osal/test_task_support.h"

namespace
{

constexpr uint32_t QUEUE_BYTES = 20000;

class RfdQueueTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(kernel_test::bOsalStart());
        ASSERT_EQ(RFD_MSG_QUEUE_Create(&m_hQueue, QUEUE_BYTES), RFD_STATUS_OK);
        ASSERT_NE(m_hQueue, nullptr);
    }
    void TearDown() override { EXPECT_EQ(RFD_MSG_QUEUE_Delete(m_hQueue), RFD_STATUS_OK); }

    RFD_STATUS ePut(size_t tLength, uint8_t un8Fill = 0x5A)
    {
        std::vector<uint8_t> vMessage(tLength, un8Fill);
        return RFD_MSG_QUEUE_PutMessage(m_hQueue, vMessage.data(), tLength);
    }
    // Moves both offsets to un32At on an empty queue.
    void vPlaceAt(uint32_t un32At)
    {
        m_hQueue->un32Read = un32At;
        m_hQueue->un32Write = un32At;
    }

    RFD_MSG_QUEUE_HANDLE m_hQueue = nullptr; // a 20000-byte queue
};

TEST_F(RfdQueueTest, SizeLimits)
{
    struct Case
    {
        size_t tLength;     // message bytes
        RFD_STATUS eStatus; // expected on an empty queue
    };
    const Case asCases[] = {
        {19994, RFD_STATUS_OK},      // with its prefix below the 19999 free bytes
        {19995, RFD_QUEUE_NO_SPACE}, // prefix and message reach the free space
        {19999, RFD_QUEUE_NO_SPACE},   {20000, RFD_QUEUE_TOO_BIG}, // not shorter than the ring
        {1u << 31, RFD_QUEUE_TOO_BIG},
    };
    for (const Case& sCase : asCases)
    {
        vPlaceAt(0);
        EXPECT_EQ(ePut(sCase.tLength), sCase.eStatus) << sCase.tLength;
    }
    EXPECT_EQ(RFD_MSG_QUEUE_PutMessage(m_hQueue, nullptr, 3), RFD_QUEUE_TOO_BIG);
    EXPECT_EQ(RFD_MSG_QUEUE_PutMessage(nullptr, "x", 1), RFD_STATUS_INVALID_HANDLE);
}

TEST_F(RfdQueueTest, TheCountIsCappedAt256EvenWithSpaceFree)
{
    for (int i = 0; i < 256; ++i)
    {
        ASSERT_EQ(ePut(1), RFD_STATUS_OK) << i;
    }
    EXPECT_EQ(ePut(1), RFD_QUEUE_FULL_COUNT);
    // A wait takes one off the count, so the next put goes in.
    EXPECT_EQ(RFD_MSG_QUEUE_WaitForMessage(m_hQueue, 0), RFD_STATUS_OK);
    EXPECT_EQ(ePut(1), RFD_STATUS_OK);
}

TEST_F(RfdQueueTest, MessagesWrapAroundTheRingEnd)
{
    struct Case
    {
        uint32_t un32Start; // offsets of the empty queue before the put
        size_t tLength;     // message bytes
        uint32_t un32End;   // write offset after the put
    };
    const Case asCases[] = {
        {QUEUE_BYTES - 2, 10, 12}, // the length prefix straddles the end
        {QUEUE_BYTES - 4, 10, 10}, // the prefix ends at the end, the payload wraps
        {QUEUE_BYTES - 7, 3, 0},   // the payload ends exactly at the end
        {QUEUE_BYTES - 9, 40, 35}, // the payload straddles the end
        {100, 0, 104},             // a message of no bytes
    };
    for (const Case& sCase : asCases)
    {
        vPlaceAt(sCase.un32Start);
        std::vector<uint8_t> vIn(sCase.tLength);
        for (size_t i = 0; i < vIn.size(); ++i)
        {
            vIn[i] = static_cast<uint8_t>(i * 7 + 1);
        }
        ASSERT_EQ(RFD_MSG_QUEUE_PutMessage(m_hQueue, vIn.data(), vIn.size()), RFD_STATUS_OK);
        EXPECT_EQ(m_hQueue->un32Write, sCase.un32End) << sCase.un32Start;
        ASSERT_EQ(RFD_MSG_QUEUE_WaitForMessage(m_hQueue, 0), RFD_STATUS_OK);
        std::vector<uint8_t> vOut(64, 0xEE);
        size_t tLength = 99;
        ASSERT_EQ(RFD_MSG_QUEUE_GetMessage(m_hQueue, vOut.data(), vOut.size(), &tLength), RFD_STATUS_OK);
        EXPECT_EQ(tLength, sCase.tLength);
        vOut.resize(tLength);
        EXPECT_EQ(vOut, vIn) << sCase.un32Start;
        EXPECT_EQ(m_hQueue->un32Read, m_hQueue->un32Write);
    }
}

TEST_F(RfdQueueTest, GetsIntoSmallBuffersDropTheMessageAndEmptyGetsSay7)
{
    ASSERT_EQ(ePut(10, 1), RFD_STATUS_OK);
    ASSERT_EQ(ePut(3, 2), RFD_STATUS_OK);
    uint8_t aun8Out[8] = {};
    size_t tLength = 99;
    EXPECT_EQ(RFD_MSG_QUEUE_GetMessage(m_hQueue, aun8Out, sizeof aun8Out, &tLength), RFD_QUEUE_SMALL_BUFFER);
    EXPECT_EQ(tLength, 0u);
    EXPECT_EQ(RFD_MSG_QUEUE_GetMessage(m_hQueue, aun8Out, sizeof aun8Out, &tLength), RFD_STATUS_OK);
    EXPECT_EQ(tLength, 3u);
    EXPECT_EQ(aun8Out[0], 2);
    tLength = 99;
    EXPECT_EQ(RFD_MSG_QUEUE_GetMessage(m_hQueue, aun8Out, sizeof aun8Out, &tLength), RFD_QUEUE_EMPTY);
    EXPECT_EQ(tLength, 0u);
    EXPECT_EQ(RFD_MSG_QUEUE_WaitForMessage(m_hQueue, 0), RFD_STATUS_OK);
    EXPECT_EQ(RFD_MSG_QUEUE_WaitForMessage(m_hQueue, 0), RFD_STATUS_OK);
    EXPECT_EQ(RFD_MSG_QUEUE_WaitForMessage(m_hQueue, 10), RFD_STATUS_TIMEOUT);
    EXPECT_EQ(RFD_MSG_QUEUE_GetMessage(nullptr, aun8Out, sizeof aun8Out, &tLength),
              RFD_STATUS_INVALID_HANDLE);
}

TEST_F(RfdQueueTest, APutWhoseWakeUpFailsIsTakenBack)
{
    // A semaphore that is gone makes the give fail.
    RFD_SEMAPHORE_HANDLE hSem = m_hQueue->hSem;
    ASSERT_TRUE(RFD_DeleteSemaphore(hSem));
    EXPECT_EQ(ePut(5), RFD_QUEUE_GIVE_FAILED);
    EXPECT_EQ(m_hQueue->un32Write, 0u);
    EXPECT_EQ(m_hQueue->n32Count, 0);
    uint8_t aun8Out[8] = {};
    size_t tLength = 0;
    EXPECT_EQ(RFD_MSG_QUEUE_GetMessage(m_hQueue, aun8Out, sizeof aun8Out, &tLength), RFD_QUEUE_EMPTY);
    m_hQueue->hSem = RFD_CreateSemaphore(0, RFD_QUEUE_MAX_MESSAGES);
    ASSERT_NE(m_hQueue->hSem, nullptr);
}

TEST(RfdQueue, CreateRefusals)
{
    ASSERT_TRUE(kernel_test::bOsalStart());
    EXPECT_EQ(RFD_MSG_QUEUE_Create(nullptr, 100), RFD_QUEUE_CREATE_FAILED);
    RFD_MSG_QUEUE_HANDLE hQueue = reinterpret_cast<RFD_MSG_QUEUE_HANDLE>(1);
    EXPECT_EQ(RFD_MSG_QUEUE_Create(&hQueue, 0), RFD_QUEUE_CREATE_FAILED);
    EXPECT_EQ(hQueue, nullptr);
    EXPECT_EQ(RFD_MSG_QUEUE_Delete(nullptr), RFD_STATUS_OK);
}

TEST_F(RfdQueueTest, AProducerAndAConsumerPassTenThousandMessages)
{
    constexpr int MESSAGES = 10000;
    std::vector<std::vector<uint8_t>> vSent(MESSAGES);
    std::mt19937 tRandom(12345);
    for (auto& vMessage : vSent)
    {
        vMessage.resize(tRandom() % 600);
        for (auto& un8Byte : vMessage)
        {
            un8Byte = static_cast<uint8_t>(tRandom());
        }
    }
    std::thread tProducer(
        [&]
        {
            for (const auto& vMessage : vSent)
            {
                // A full queue refuses; the producer tries again once the consumer made room.
                while (RFD_MSG_QUEUE_PutMessage(m_hQueue, vMessage.data(), vMessage.size()) != RFD_STATUS_OK)
                {
                    std::this_thread::yield();
                }
            }
        });
    std::vector<uint8_t> vBuffer(1024);
    int iReceived = 0;
    for (; iReceived < MESSAGES; ++iReceived)
    {
        ASSERT_EQ(RFD_MSG_QUEUE_WaitForMessage(m_hQueue, 10000), RFD_STATUS_OK) << iReceived;
        size_t tLength = 0;
        ASSERT_EQ(RFD_MSG_QUEUE_GetMessage(m_hQueue, vBuffer.data(), vBuffer.size(), &tLength),
                  RFD_STATUS_OK);
        ASSERT_EQ(std::vector<uint8_t>(vBuffer.begin(), vBuffer.begin() + static_cast<long>(tLength)),
                  vSent[static_cast<size_t>(iReceived)])
            << iReceived;
    }
    tProducer.join();
    EXPECT_EQ(m_hQueue->n32Count, 0);
}

} // namespace
