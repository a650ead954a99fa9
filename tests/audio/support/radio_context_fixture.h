// A decoder double (with its channel cache) on the real content descriptions and their services,
// and a record builder, for the tests that hand indications to the radio glue without a module.
// At the end the glue's context is destroyed and every record handed over must have been released.
#pragma once

#include <gtest/gtest.h>

#include <optional>

#include "audio/channel.h"
#include "audio/fakes/fake_decoder.h"
#include "audio/fakes/fake_records.h"
#include "audio/monitor/cme.h"
#include "audio/song_tag.h"
#include "core/kra_cdo.h"
#include "core/kra_cid.h"
#include "link/radio_decoder.h"
#include "osal/test_task_support.h"

namespace radio_test
{

class RadioContextTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(kernel_test::bOsalStart());
        // Channels carry content descriptions.
        ASSERT_EQ(CID_bInitialize(nullptr), TRUE);
        SONG_TAG_vFillCdoServices(&m_sServices);
        CHANNEL_vFillCdoServices(&m_sServices);
        CME_vFillCdoServices(&m_sServices);
        CDO_vServicesSet(&m_sServices);
        ASSERT_EQ(CDO_bInitialize(), TRUE);
        m_oDecoder.emplace();
        ASSERT_TRUE(m_oDecoder->bReady());
        ASSERT_TRUE(m_oRecords.bReady());
    }

    void TearDown() override
    {
        if (m_oDecoder)
        {
            RADIO_vDecoderContextDestroy(h());
        }
        EXPECT_EQ(m_oRecords.un32Held(), 0u) << "a record was not released";
        vBeforeRelease();
        m_oDecoder.reset();
        CDO_vServicesSet(nullptr);
    }

    // What the test made on the decoder goes here, after the context and before the decoder.
    virtual void vBeforeRelease() {}

    DECODER_OBJECT h() const { return m_oDecoder->h(); }

    CDO_SERVICES_STRUCT m_sServices = {};
    std::optional<audio_fakes::DecoderDouble> m_oDecoder;
    audio_fakes::RecordBuilder m_oRecords;
};

} // namespace radio_test
