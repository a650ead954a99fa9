// The decoder's services (blends, buffered favourites, subscription notices) on the decoder and
// radio doubles, with a real channel cache, the real tag tree and configuration manager in a
// private library directory. The line-up holds services 10..33 on channel ids 100..123, every
// one subscribed music.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "audio/ccache.h"
#include "audio/channel.h"
#include "audio/fakes/fake_decoder.h"
#include "audio/fakes/fake_radio.h"
#include "audio/monitor/cme.h"
#include "audio/song_tag.h"
#include "core/kra_cdo.h"
#include "core/kra_cm.h"
#include "core/kra_tag.h"
#include "core/test_cm_support.h"
#include "dataservices/art/art_joins.h"
#include "osal/test_task_support.h"

namespace services_test
{

inline constexpr int16_t FIRST_SERVICE = 10;
inline constexpr int16_t FIRST_CHANNEL = 100;
inline constexpr int16_t LINEUP_SIZE = 24;

inline int16_t n16Channel(int16_t n16ServiceId)
{
    return static_cast<int16_t>(n16ServiceId - FIRST_SERVICE + FIRST_CHANNEL);
}

class ServicesTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(kernel_test::bOsalStart());
        ASSERT_EQ(CM_eInitialize(CM_FILE_NAME, m_oDir.sPath().c_str(), nullptr, nullptr, nullptr),
                  KRA_RETURN_CODE_SUCCESS);
        ASSERT_EQ(CID_bInitialize(nullptr), TRUE);
        m_sServices = {};
        SONG_TAG_vFillCdoServices(&m_sServices);
        CHANNEL_vFillCdoServices(&m_sServices);
        CME_vFillCdoServices(&m_sServices);
        ART_SERVICE_vFillCdoServices(&m_sServices);
        CDO_vServicesSet(&m_sServices);
        ASSERT_EQ(CDO_bInitialize(), TRUE);
        vNewDecoder();
    }
    void TearDown() override
    {
        vDropDecoder();
        CDO_vServicesSet(nullptr);
        EXPECT_EQ(CM_eUninitialize(), KRA_RETURN_CODE_SUCCESS);
    }

    // A decoder double with its line-up, its ten mix slots and its tag "DECODER" "Audio".
    void vNewDecoder()
    {
        m_poDecoder = std::make_unique<audio_fakes::DecoderDouble>();
        ASSERT_TRUE(m_poDecoder->bReady());
        m_poDecoder->un8MixSlots = AUDIO_MIX_SLOTS_MAX;
        ASSERT_EQ(TAG_eGet("DECODER", CM_hRootTag(), &m_poDecoder->hConfigTag, "Audio", TRUE),
                  KRA_RETURN_CODE_SUCCESS);
        for (int16_t i = 0; i < LINEUP_SIZE; ++i)
        {
            KRA_OBJECT hChannel = CCACHE_hAddChannel(hCache(), static_cast<int16_t>(FIRST_SERVICE + i),
                                                     static_cast<int16_t>(FIRST_CHANNEL + i));
            ASSERT_NE(hChannel, nullptr);
            (void)CHANNEL_un8SetAttributes(hChannel, CHANNEL_ATTRIBUTE_SUBSCRIBED);
        }
    }
    // Saves the configuration, drops the decoder and loads the file again into a new one.
    void vRestart()
    {
        vDropDecoder();
        EXPECT_EQ(CM_eUninitialize(), KRA_RETURN_CODE_SUCCESS);
        ASSERT_EQ(CM_eInitialize(CM_FILE_NAME, m_oDir.sPath().c_str(), nullptr, nullptr, nullptr),
                  KRA_RETURN_CODE_SUCCESS);
        vNewDecoder();
    }
    // What the services under test hold of the decoder goes before the decoder does.
    virtual void vReleaseServices() {}
    void vDropDecoder()
    {
        if (m_poDecoder != nullptr)
        {
            vReleaseServices();
        }
        m_poDecoder.reset();
    }
    KRA_OBJECT hCache() const { return m_poDecoder->hCache(); }
    DECODER_OBJECT hDecoder() const { return m_poDecoder->h(); }
    TAG_OBJECT hDecoderTag() const { return m_poDecoder->hConfigTag; }
    KRA_OBJECT hService(int16_t n16ServiceId) const
    {
        return CCACHE_hGetChannel(hCache(), n16ServiceId, AUDIO_ID_NONE, FALSE);
    }

    // The tag at the path of names below the parent (null when one is missing).
    static TAG_OBJECT hTagAt(TAG_OBJECT hParent, const std::vector<std::string>& asPath)
    {
        TAG_OBJECT hTag = hParent;
        for (const std::string& s : asPath)
        {
            TAG_OBJECT hChild = nullptr;
            if (hTag == nullptr ||
                TAG_eGet(s.c_str(), hTag, &hChild, nullptr, FALSE) != KRA_RETURN_CODE_SUCCESS)
            {
                return nullptr;
            }
            hTag = hChild;
        }
        return hTag;
    }
    // The integer of a tag; INT32_MIN when it has none.
    static int32_t n32Value(TAG_OBJECT hTag)
    {
        int32_t n32 = INT32_MIN;
        int32_t* pn32 = &n32;
        return hTag != nullptr &&
                       TAG_eGetTagValue(hTag, TAG_TYPE_INTEGER, &pn32, nullptr) == KRA_RETURN_CODE_SUCCESS
                   ? n32
                   : INT32_MIN;
    }
    // The text of a tag; "<none>" when it has none.
    static std::string sValue(TAG_OBJECT hTag)
    {
        STRING_OBJECT hText = nullptr;
        if (hTag == nullptr ||
            TAG_eGetTagValue(hTag, TAG_TYPE_STRING, &hText, nullptr) != KRA_RETURN_CODE_SUCCESS)
        {
            return "<none>";
        }
        std::string s = STRING_pacCStr(hText);
        STRING_vDestroy(hText);
        return s;
    }
    // The integer values of a tag's children, in order.
    static std::vector<int32_t> an32Children(TAG_OBJECT hTag)
    {
        std::vector<int32_t> an32;
        TAG_OBJECT hChild = nullptr;
        (void)TAG_eFirstChild(hTag, &hChild);
        while (hChild != nullptr)
        {
            an32.push_back(n32Value(hChild));
            (void)TAG_eNextSibling(hChild, &hChild);
        }
        return an32;
    }
    // The whole configuration file as it is on disk after a save.
    std::string sSavedConfig() const
    {
        (void)CM_eSave();
        return cfg_test::sReadFile(m_oDir.sFile(CM_FILE_NAME));
    }

    cfg_test::TempDir m_oDir;
    CDO_SERVICES_STRUCT m_sServices = {};
    std::unique_ptr<audio_fakes::DecoderDouble> m_poDecoder;
    audio_fakes::RadioDouble m_oRadio;
};

// Holds an object's lock for a scope, as the decoder's task does around its handlers.
struct Locked
{
    explicit Locked(KRA_OBJECT h) : m_h(h) { EXPECT_EQ(KRAO_bLock(m_h, KRAO_LOCK_WAIT_FOREVER), TRUE); }
    ~Locked() { KRAO_vUnlock(m_h); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;
    KRA_OBJECT m_h;
};

} // namespace services_test
