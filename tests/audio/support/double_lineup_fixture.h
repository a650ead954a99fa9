// A line-up on the decoder double for the content monitor and its clients: the double (with its
// real channel cache and event queue), three music channels indexed in the cache, the artist and
// song identifier types, the content descriptions' services and the library's channel walk. It
// brings the decoder double's entry points, so include it in exactly one file of a test program.
#pragma once

#include <cstdint>

#include <gtest/gtest.h>

#include "audio/ccache.h"
#include "audio/channel.h"
#include "audio/fakes/fake_decoder.h"
#include "audio/monitor/cme.h"
#include "audio/song_tag.h"
#include "core/kra_cdo.h"
#include "core/kra_cid.h"
#include "osal/test_task_support.h"

namespace double_lineup
{

inline constexpr CID_TYPE_INTERFACE_STRUCT ARTIST_ID_TYPE = {
    CID_VQR_ARTIST_ID, nullptr, nullptr, nullptr, CID_INT_MIN_CAPACITY, CID_INT_VALUE_INTERFACE};
inline constexpr CID_TYPE_INTERFACE_STRUCT SONG_ID_TYPE = {
    CID_VQR_SONG_ID, nullptr, nullptr, nullptr, CID_INT_MIN_CAPACITY, CID_INT_VALUE_INTERFACE};
// Channels i = 0..2 have service id 10 + i and channel id 100 + i.
inline constexpr size_t kChannels = 3;

class DoubleLineupFixture : public ::testing::Test
{
  protected:
    explicit DoubleLineupFixture(const char* pacDecoderName) : m_pacDecoderName(pacDecoderName) {}

    void SetUp() override
    {
        ASSERT_TRUE(kernel_test::bOsalStart());
        ASSERT_EQ(CID_bInitialize(nullptr), TRUE);
        for (const CID_TYPE_INTERFACE_STRUCT* psType : {&ARTIST_ID_TYPE, &SONG_ID_TYPE})
        {
            if (CID_bTypeRegistered(psType->eType) != TRUE)
            {
                ASSERT_EQ(CID_bRegisterType(psType), TRUE);
            }
        }
        SONG_TAG_vFillCdoServices(&m_sServices);
        CHANNEL_vFillCdoServices(&m_sServices);
        CME_vFillCdoServices(&m_sServices);
        CDO_vServicesSet(&m_sServices);
        ASSERT_EQ(CDO_bInitialize(), TRUE);
        m_poDecoder = new audio_fakes::DecoderDouble(m_pacDecoderName);
        ASSERT_TRUE(m_poDecoder->bReady());
        for (size_t i = 0; i < kChannels; ++i)
        {
            m_ahChannel[i] = CCACHE_hAddChannel(m_poDecoder->hCache(), static_cast<int16_t>(10 + i),
                                                static_cast<int16_t>(100 + i));
            ASSERT_NE(m_ahChannel[i], nullptr);
            m_ahCdo[i] = CHANNEL_hOwnCDO(m_ahChannel[i]);
            ASSERT_EQ(CDO_hChangeType(m_ahCdo[i], CDO_MUSIC), m_ahCdo[i]);
        }
        CME_vChannelWalkSet(CME_vDecoderChannelWalk);
    }
    // The decoder lock must be free here.
    void TearDown() override
    {
        if (m_hMonitor != nullptr)
        {
            CME_vDestroy(m_hMonitor);
        }
        CME_vChannelWalkSet(nullptr);
        CME_vTimerSeamsSet(nullptr);
        delete m_poDecoder;
        CDO_vServicesSet(nullptr);
    }

    KRA_OBJECT hDecoder() const { return m_poDecoder->h(); }
    // The decoder's content monitor, made as the decoder makes it at its start.
    void vMonitor()
    {
        m_hMonitor = CME_hCreate(hDecoder());
        ASSERT_NE(m_hMonitor, nullptr);
        m_poDecoder->hContentMonitor = m_hMonitor;
    }
    // The artist or song of channel i becomes the value (0: none); no delivery. TRUE when changed.
    BOOLEAN bSet(size_t i, uint32_t eType, uint32_t un32Value)
    {
        auto* psArea = static_cast<MUSIC_CONTENT_STRUCT*>(CDO_pvTypeData(m_ahCdo[i]));
        CID_OBJECT* phSlot = (eType == CID_VQR_ARTIST_ID) ? &psArea->hArtistId : &psArea->hSongId;
        return CME_bUpdateCID(m_ahCdo[i], eType, (un32Value != 0) ? &un32Value : nullptr, phSlot);
    }

    const char* m_pacDecoderName;                      // the double's name
    CDO_SERVICES_STRUCT m_sServices = {};              // the content descriptions' services
    audio_fakes::DecoderDouble* m_poDecoder = nullptr; // the decoder
    CHANNEL_OBJECT m_ahChannel[kChannels] = {};        // its channels
    CDO_OBJECT m_ahCdo[kChannels] = {};                // their own content descriptions
    KRA_OBJECT m_hMonitor = nullptr;                   // its content monitor, once made
};

} // namespace double_lineup
