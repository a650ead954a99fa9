// A decoder stand-in for the content monitor's clients: a locked root object (held by the test as
// the decoder task holds it) with a real channel cache, three music channels and the decoder's
// content monitor, and the artist slots of the channels' content descriptions driven from tests.
#pragma once

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "audio/ccache.h"
#include "audio/channel.h"
#include "audio/monitor/cme.h"
#include "audio/song_tag.h"
#include "core/kra_cdo.h"
#include "core/kra_cid.h"
#include "core/kra_object.h"
#include "osal/test_task_support.h"

namespace monitor_test
{

inline constexpr CID_TYPE_INTERFACE_STRUCT ARTIST_ID_TYPE = {
    CID_VQR_ARTIST_ID, nullptr, nullptr, nullptr, CID_INT_MIN_CAPACITY, CID_INT_VALUE_INTERFACE};
inline constexpr size_t kChannels = 3;
inline constexpr uint32_t kKeepBoth = CME_FLAG_STARTS | CME_FLAG_ENDS | CME_FLAG_KEEP; // 0xD

class MonitorFixture : public ::testing::Test
{
  public:
    void SetUp() override
    {
        ASSERT_TRUE(kernel_test::bOsalStart());
        ASSERT_EQ(CID_bInitialize(nullptr), TRUE);
        // Asked first because the type may still be registered from an earlier test in the same
        // program.
        if (CID_bTypeRegistered(ARTIST_ID_TYPE.eType) != TRUE)
        {
            ASSERT_EQ(CID_bRegisterType(&ARTIST_ID_TYPE), TRUE);
        }
        m_sServices = {};
        SONG_TAG_vFillCdoServices(&m_sServices);
        CHANNEL_vFillCdoServices(&m_sServices);
        CME_vFillCdoServices(&m_sServices);
        CDO_vServicesSet(&m_sServices);
        ASSERT_EQ(CDO_bInitialize(), TRUE);
        m_hDecoder = KRAO_hCreate("DECODER.fake", sizeof(uint64_t), nullptr, KRAO_OWN_LOCK);
        ASSERT_NE(m_hDecoder, nullptr);
        m_hCache = CCACHE_hCreate(m_hDecoder, "CCACHE");
        ASSERT_NE(m_hCache, nullptr);
        for (size_t i = 0; i < kChannels; ++i)
        {
            // Channel i gets service id 10 + i and channel id 100 + i, so index 2 is service 12 on
            // channel 102.
            m_ahChannel[i] =
                CHANNEL_hCreate(m_hCache, static_cast<int16_t>(10 + i), static_cast<int16_t>(100 + i));
            ASSERT_NE(m_ahChannel[i], nullptr);
            m_ahCdo[i] = CHANNEL_hOwnCDO(m_ahChannel[i]);
            // The change must hand back the same handle; otherwise m_ahCdo would no longer name
            // the channel's own description.
            ASSERT_EQ(CDO_hChangeType(m_ahCdo[i], CDO_MUSIC), m_ahCdo[i]);
        }
        m_hMonitor = CME_hCreate(m_hDecoder);
        ASSERT_NE(m_hMonitor, nullptr);
    }
    void TearDown() override
    {
        // Children go before their parents, and the decoder's lock is given up only once the
        // monitor, channels and cache are gone.
        CME_vDestroy(m_hMonitor);
        for (CHANNEL_OBJECT hChannel : m_ahChannel)
        {
            CHANNEL_vDestroy(hChannel);
        }
        CCACHE_vDestroy(m_hCache);
        KRAO_vUnlock(m_hDecoder);
        KRAO_vDestroy(m_hDecoder);
        CDO_vServicesSet(nullptr);
    }

    // The channel's artist changes (0: none).
    BOOLEAN bArtist(size_t i, uint32_t un32Artist)
    {
        // Valid only while the description is of the music type set in SetUp, because the type
        // data is cast without a check. The update gets the address of the artist slot inside that
        // data, and artist 0 becomes a null value pointer.
        auto* psArea = static_cast<MUSIC_CONTENT_STRUCT*>(CDO_pvTypeData(m_ahCdo[i]));
        return CME_bUpdateCID(m_ahCdo[i], CID_VQR_ARTIST_ID, (un32Artist != 0) ? &un32Artist : nullptr,
                              &psArea->hArtistId);
    }
    // An artist identifier owned by the fixture.
    CID_OBJECT hArtistCid(uint32_t un32Artist)
    {
        CID_OBJECT hCid = CID_hCreate(CID_VQR_ARTIST_ID, &un32Artist);
        // The caller must not release the identifier; the destructor does that.
        m_ahCids.push_back(hCid);
        return hCid;
    }
    void vDeliver() { CME_vProcess(m_hMonitor, TRUE); }
    // Counts the monitor object's children, taking each child as one entry.
    uint32_t un32MonitorEntries() { return KRAO_un32ChildCount(m_hMonitor); }

    CDO_SERVICES_STRUCT m_sServices = {};
    KRA_OBJECT m_hDecoder = nullptr;
    CCACHE_OBJECT m_hCache = nullptr;
    CHANNEL_OBJECT m_ahChannel[kChannels] = {};
    CDO_OBJECT m_ahCdo[kChannels] = {};
    KRA_OBJECT m_hMonitor = nullptr;
    std::vector<CID_OBJECT> m_ahCids;

  protected:
    ~MonitorFixture() override
    {
        // The destructor runs after TearDown, so these identifiers outlast the monitor and the
        // channels that may have used them.
        for (CID_OBJECT hCid : m_ahCids)
        {
            CID_vRelease(hCid);
        }
    }
};

} // namespace monitor_test
