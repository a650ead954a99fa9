// A channel cache on the real descriptions, identifier types and content monitor, held locked as
// the decoder task holds it, for the line-up tests.
#pragma once

#include <gtest/gtest.h>

#include "audio/ccache.h"
#include "audio/channel.h"
#include "audio/monitor/cme.h"
#include "audio/song_tag.h"
#include "core/kra_cdo.h"
#include "dataservices/art/art_joins.h"
#include "osal/test_task_support.h"

namespace lineup_test
{

class LineupTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(kernel_test::bOsalStart());
        ASSERT_EQ(CID_bInitialize(nullptr), TRUE);
        m_sServices = {};
        SONG_TAG_vFillCdoServices(&m_sServices);
        CHANNEL_vFillCdoServices(&m_sServices);
        CME_vFillCdoServices(&m_sServices);
        ART_SERVICE_vFillCdoServices(&m_sServices);
        CDO_vServicesSet(&m_sServices);
        ASSERT_EQ(CDO_bInitialize(), TRUE);
        m_hCache = CCACHE_hCreate(nullptr, "CCACHE");
        ASSERT_NE(m_hCache, nullptr);
        ASSERT_EQ(KRAO_bLock(m_hCache, KRAO_LOCK_WAIT_FOREVER), TRUE);
    }
    void TearDown() override
    {
        if (m_hCache != nullptr)
        {
            KRAO_vUnlock(m_hCache);
            CCACHE_vDestroy(m_hCache);
        }
        CDO_vServicesSet(nullptr);
    }
    // A listed channel, its initial bits taken.
    CHANNEL_OBJECT hChannel(int16_t n16ServiceId, int16_t n16ChannelId)
    {
        CHANNEL_OBJECT hCh = CCACHE_hAddChannel(m_hCache, n16ServiceId, n16ChannelId);
        EXPECT_NE(hCh, nullptr);
        (void)CHANNEL_un32EventMask(hCh);
        return hCh;
    }

    CDO_SERVICES_STRUCT m_sServices = {};
    CCACHE_OBJECT m_hCache = nullptr;
};

} // namespace lineup_test
