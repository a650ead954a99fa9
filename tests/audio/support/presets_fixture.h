// Presets on the decoder double with a real channel cache, the real tag tree and configuration
// manager in a private library directory, and the radio double for the broadcast-favourites
// switches. The line-up holds services 10..15 on channel ids 100..105.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "audio/category.h"
#include "audio/ccache.h"
#include "audio/channel.h"
#include "audio/fakes/fake_decoder.h"
#include "audio/fakes/fake_radio.h"
#include "audio/monitor/cme.h"
#include "audio/presets.h"
#include "audio/song_tag.h"
#include "core/kra_cdo.h"
#include "core/kra_cm.h"
#include "core/kra_tag.h"
#include "core/test_cm_support.h"
#include "dataservices/art/art_joins.h"
#include "osal/test_task_support.h"

namespace presets_test
{

// Services of the line-up and their channel ids.
inline constexpr int16_t FIRST_SERVICE = 10;
inline constexpr int16_t FIRST_CHANNEL = 100;
inline constexpr int16_t LINEUP_SIZE = 6;

// Shifts by the distance between the two first ids: service 12 is 12 - 10 + 100 = channel 102.
// There is no range check, so a service outside the line-up gives an id that no channel holds.
inline int16_t n16Channel(int16_t n16ServiceId)
{
    return static_cast<int16_t>(n16ServiceId - FIRST_SERVICE + FIRST_CHANNEL);
}

// SetUp stops short of making the presets, so a test can first put stored bands into the tag tree
// and then call eCreate. From then on the helpers work through m_hPresets and the current decoder
// double, both of which eRestart replaces.
class PresetsTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(kernel_test::bOsalStart());
        // Must come before vNewDecoder, which hangs the decoder's tag under this manager's root
        // tag.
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
        // The presets go before the decoder they were made on, and the decoder goes before the
        // configuration manager whose tree holds its tag.
        vDestroy();
        m_poDecoder.reset();
        CDO_vServicesSet(nullptr);
        EXPECT_EQ(CM_eUninitialize(), KRA_RETURN_CODE_SUCCESS);
    }

    // A decoder double with its line-up and its tag "DECODER" "Audio" under the root.
    void vNewDecoder()
    {
        // eRestart empties the pointer before coming here; a plain assignment would build the new
        // double while the old one still lived.
        m_poDecoder = std::make_unique<audio_fakes::DecoderDouble>();
        ASSERT_TRUE(m_poDecoder->bReady());
        // TRUE makes the tag when it is missing. After a restart the reloaded tree can already
        // hold it, with the stored presets beneath.
        ASSERT_EQ(TAG_eGet("DECODER", CM_hRootTag(), &m_poDecoder->hConfigTag, "Audio", TRUE),
                  KRA_RETURN_CODE_SUCCESS);
        for (int16_t i = 0; i < LINEUP_SIZE; ++i)
        {
            ASSERT_NE(CCACHE_hAddChannel(hCache(), static_cast<int16_t>(FIRST_SERVICE + i),
                                         static_cast<int16_t>(FIRST_CHANNEL + i)),
                      nullptr);
        }
    }
    KRA_OBJECT hCache() const { return m_poDecoder->hCache(); }
    DECODER_OBJECT hDecoder() const { return m_poDecoder->h(); }
    KRA_OBJECT hChannelOf(int16_t n16ServiceId) const
    {
        return CCACHE_hGetChannel(hCache(), n16ServiceId, AUDIO_ID_NONE, FALSE);
    }

    // Hands back the result unchecked so that tests can also look at refusals. Call vDestroy
    // before a second create, or the first handle is overwritten and lost.
    KRA_RETURN_CODE_ENUM eCreate(const char* pacLong = "Presets", const char* pacShort = "Pre")
    {
        return PRESETS_eCreate(&m_hPresets, hDecoder(), pacLong, pacShort);
    }
    void vDestroy()
    {
        // Lets TearDown run after a failed create or an earlier vDestroy. A test that destroys the
        // presets directly must also set m_hPresets to null, or they would be destroyed twice.
        if (m_hPresets != nullptr)
        {
            EXPECT_EQ(PRESETS_eDestroy(m_hPresets), KRA_RETURN_CODE_SUCCESS);
            m_hPresets = nullptr;
        }
    }
    // Saves and reloads the configuration and makes the presets again; their result.
    KRA_RETURN_CODE_ENUM eRestart()
    {
        // Everything is taken down before the configuration manager closes. Decoder, channel, band
        // and tag handles taken before the restart are stale afterwards and must be fetched again.
        vDestroy();
        m_poDecoder.reset();
        EXPECT_EQ(CM_eUninitialize(), KRA_RETURN_CODE_SUCCESS);
        // Same file name and directory as in SetUp, so this start loads what the previous one left
        // there.
        EXPECT_EQ(CM_eInitialize(CM_FILE_NAME, m_oDir.sPath().c_str(), nullptr, nullptr, nullptr),
                  KRA_RETURN_CODE_SUCCESS);
        vNewDecoder();
        return eCreate();
    }

    // The presets category's channels as service ids, in order.
    std::vector<int16_t> an16Category(int16_t n16Id) const
    {
        std::vector<int16_t> an16;
        KRA_OBJECT hCategory = CCACHE_hCategory(hCache(), n16Id);
        for (uint16_t i = 0; i < CATEGORY_un16NumEntries(hCategory); ++i)
        {
            an16.push_back(CHANNEL_n16ServiceId(CATEGORY_hChannelAt(hCategory, i)));
        }
        return an16;
    }
    // Needs existing presets, because the category id is asked from them.
    std::vector<int16_t> an16PresetsCategory() const
    {
        return an16Category(PRESETS_n16CategoryId(m_hPresets));
    }

    // The band's slots as service ids (through their channel ids).
    std::vector<int16_t> an16Slots(BAND_OBJECT hBand) const
    {
        std::vector<int16_t> an16;
        // Runs over the capacity and not over the slots in use, so position i in the result is
        // slot i, empty ones included.
        for (size_t i = 0; i < BAND_tCapacity(hBand); ++i)
        {
            const int16_t n16Channel = BAND_n16PresetChannelId(hBand, i);
            // An empty slot stays AUDIO_ID_NONE instead of being shifted like a real id; channel
            // 103 becomes 103 - 100 + 10 = service 13.
            an16.push_back(n16Channel == AUDIO_ID_NONE
                               ? AUDIO_ID_NONE
                               : static_cast<int16_t>(n16Channel - FIRST_CHANNEL + FIRST_SERVICE));
        }
        return an16;
    }

    // The tag tree under the decoder: "PRESETS" (made when asked).
    TAG_OBJECT hPresetsTag(bool bCreate = false) const
    {
        // The return code is dropped below, so a null handle is how the caller learns that there
        // is no such tag.
        TAG_OBJECT hTag = nullptr;
        (void)TAG_eGet(PRESETS_TAG, m_poDecoder->hConfigTag, &hTag, nullptr, bCreate ? TRUE : FALSE);
        return hTag;
    }
    static TAG_OBJECT hAdd(TAG_OBJECT hParent, const char* pacName)
    {
        TAG_OBJECT hTag = nullptr;
        // Adds a child instead of looking one up, which is how several "BAND" or "Preset" tags can
        // stand under one parent.
        EXPECT_EQ(TAG_eAdd(pacName, hParent, &hTag, nullptr), KRA_RETURN_CODE_SUCCESS);
        return hTag;
    }
    static void vSetInt(TAG_OBJECT hParent, const char* pacName, int32_t n32Value)
    {
        TAG_OBJECT hTag = hAdd(hParent, pacName);
        EXPECT_EQ(TAG_eSetTagValue(hTag, TAG_TYPE_INTEGER, &n32Value, sizeof(n32Value), FALSE),
                  KRA_RETURN_CODE_SUCCESS);
    }
    static void vSetText(TAG_OBJECT hParent, const char* pacName, const char* pacText)
    {
        TAG_OBJECT hTag = hAdd(hParent, pacName);
        STRING_OBJECT hValue = STRING_hCreate(pacText, 0);
        // A string value is passed as its handle with size 0, unlike an integer, which goes by
        // address and size.
        EXPECT_EQ(TAG_eSetTagValue(hTag, TAG_TYPE_STRING, hValue, 0, FALSE), KRA_RETURN_CODE_SUCCESS);
        STRING_vDestroy(hValue);
    }
    // A stored "BAND" with its name and capacity.
    TAG_OBJECT hStoredBand(const char* pacName, int32_t n32Capacity)
    {
        // Makes the "PRESETS" parent on first use. Call this before eCreate when the presets are
        // to start from the stored band.
        TAG_OBJECT hBand = hAdd(hPresetsTag(true), PRESETS_TAG_BAND);
        vSetText(hBand, PRESETS_TAG_NAME, pacName);
        vSetInt(hBand, PRESETS_TAG_CAPACITY, n32Capacity);
        return hBand;
    }
    // A stored "Preset" (a negative service id leaves "ServiceId" out; a null name "Name").
    static void vStoredPreset(TAG_OBJECT hBand, int32_t n32Index, int32_t n32Service, const char* pacName)
    {
        TAG_OBJECT hPreset = hAdd(hBand, PRESETS_TAG_PRESET);
        // The index is not compared with the band's capacity or with presets already stored, so a
        // test can write out-of-range and duplicate entries.
        vSetInt(hPreset, PRESETS_TAG_INDEX, n32Index);
        if (n32Service >= 0)
        {
            vSetInt(hPreset, PRESETS_TAG_SERVICE_ID, n32Service);
        }
        if (pacName != nullptr)
        {
            vSetText(hPreset, PRESETS_TAG_NAME, pacName);
        }
    }
    // A child's text ("" when missing).
    static std::string sText(TAG_OBJECT hParent, const char* pacName)
    {
        TAG_OBJECT hTag = nullptr;
        STRING_OBJECT hValue = nullptr;
        if (TAG_eGet(pacName, hParent, &hTag, nullptr, FALSE) != KRA_RETURN_CODE_SUCCESS || hTag == nullptr ||
            TAG_eGetTagValue(hTag, TAG_TYPE_STRING, &hValue, nullptr) != KRA_RETURN_CODE_SUCCESS)
        {
            // A missing tag, one without a string value and a stored empty text all look the same
            // to the caller.
            return "";
        }
        // Copied before the string object is destroyed, since the character pointer belongs to
        // that object.
        std::string s = STRING_pacCStr(hValue);
        STRING_vDestroy(hValue);
        return s;
    }
    // The stored "BAND" tags, in order.
    std::vector<TAG_OBJECT> ahStoredBands() const
    {
        std::vector<TAG_OBJECT> ah;
        TAG_OBJECT hChild = nullptr;
        for (TAG_eFirstChild(hPresetsTag(), &hChild); hChild != nullptr;)
        {
            // Other children of "PRESETS" are passed over.
            if (std::string(STRING_pacCStr(TAG_hName(hChild))) == PRESETS_TAG_BAND)
            {
                ah.push_back(hChild);
            }
            // A fresh null for each step makes the loop end when there is no next sibling, even if
            // the call leaves the handle untouched.
            TAG_OBJECT hNext = nullptr;
            (void)TAG_eNextSibling(hChild, &hNext);
            hChild = hNext;
        }
        return ah;
    }

    // A broadcast band as the global metadata makes it.
    BAND_OBJECT hBroadcastBand(uint8_t un8BankId, uint8_t un8Order, uint8_t un8Sequence,
                               const std::vector<uint16_t>& aun16Services, const char* pacName = "Bank")
    {
        GMD_BANK_DESCRIPTOR_STRUCT sBank{};
        sBank.hName = STRING_hCreate(pacName, 0);
        sBank.hLongName = STRING_hCreate("Long", 0);
        sBank.hVerboseName = STRING_hCreate("Verbose", 0);
        sBank.hDescription = STRING_hCreate("Description", 0);
        sBank.un8Loaded = 1;
        sBank.un8Order = un8Order;
        sBank.un8BankId = un8BankId;
        sBank.un8Sequence = un8Sequence;
        GMD_BROADCAST_REQUEST_STRUCT sRequest{};
        // The presets are asked for their present capacity, so the band is made with whatever an
        // earlier eConfigure put in force. The same number goes into the descriptor and into the
        // create call.
        PRESETS_vBroadcastFavoritesRequest(m_hPresets, &sRequest);
        sBank.un32Capacity = sRequest.un32Capacity;
        BAND_OBJECT hBand =
            PRESETS_hBroadcastBandCreate(m_hPresets, sRequest.un32Capacity, &sBank, aun16Services.data(),
                                         static_cast<uint32_t>(aun16Services.size()));
        // The four strings were made here and are destroyed here, whether or not a band came back.
        for (STRING_OBJECT h : {sBank.hName, sBank.hLongName, sBank.hVerboseName, sBank.hDescription})
        {
            STRING_vDestroy(h);
        }
        return hBand;
    }
    // Posts and handles a broadcast-favourites configure; its post result.
    KRA_RETURN_CODE_ENUM eConfigure(uint32_t un32Capacity, uint32_t un32Limit, uint8_t un8Purpose)
    {
        const KRA_RETURN_CODE_ENUM eResult =
            PRESETS_eBroadcastFavoritesConfigure(m_hPresets, un32Capacity, un32Limit, un8Purpose);
        // Only an accepted request has an event to wait for; after a refusal the wait in
        // vHandleBandsEvent would fail the test.
        if (eResult == KRA_RETURN_CODE_SUCCESS)
        {
            vHandleBandsEvent();
        }
        return eResult;
    }
    KRA_RETURN_CODE_ENUM eStop(uint8_t un8Value)
    {
        const KRA_RETURN_CODE_ENUM eResult = PRESETS_eBroadcastFavoritesStop(m_hPresets, un8Value);
        // As in eConfigure, a refused stop is returned without waiting.
        if (eResult == KRA_RETURN_CODE_SUCCESS)
        {
            vHandleBandsEvent();
        }
        return eResult;
    }
    // Waits for event 43 and hands it to the presets as the decoder task would.
    void vHandleBandsEvent()
    {
        ASSERT_TRUE(m_poDecoder->bPumpUntil(DECODER_EVENT_TYPE_BANDS));
        // The pump stops at the awaited event, so that is the last one recorded. Its payload is
        // copied out before the handler runs.
        const auto sPayload = m_poDecoder->asEvents.back().sPayload<DECODER_BANDS_PAYLOAD>();
        // The handler runs with the decoder locked. If the lock fails, the assertion leaves before
        // anything needs unlocking.
        ASSERT_EQ(KRAO_bLock(hDecoder(), KRAO_LOCK_WAIT_FOREVER), TRUE);
        PRESETS_vBroadcastFavoritesEvent(m_hPresets, &sPayload);
        KRAO_vUnlock(hDecoder());
    }
    // The bands in band order, as the iteration across bands meets them.
    std::vector<BAND_OBJECT> ahBands()
    {
        std::vector<BAND_OBJECT> ah;
        (void)PRESETS_eIterate(
            m_hPresets,
            [](PRESETS_OBJECT, BAND_OBJECT hBand, uint32_t, KRA_OBJECT, STRING_OBJECT, size_t tSlot,
               void* pv) -> int16_t
            {
                // The lambda captures nothing, so that it can serve as a plain callback; the
                // result vector travels through the void pointer.
                auto* pah = static_cast<std::vector<BAND_OBJECT>*>(pv);
                // Only slot 0 counts, so that a band is noted once however many slots it has;
                // returning 1 moves on.
                if (tSlot != 0)
                {
                    return 1;
                }
                // Meeting the first band's slot 0 again means the iteration has wrapped round, and
                // 0 ends it. With bands A (two slots) and B (one slot) the visits are A0, A1, B0,
                // A0, and the result is A, B.
                if (!pah->empty() && pah->front() == hBand)
                {
                    return 0;
                }
                pah->push_back(hBand);
                return 1;
            },
            &ah);
        return ah;
    }

    // Declared first and therefore destroyed last, so the directory outlives the other members.
    cfg_test::TempDir m_oDir;
    CDO_SERVICES_STRUCT m_sServices = {};
    std::unique_ptr<audio_fakes::DecoderDouble> m_poDecoder;
    // Not replaced by eRestart, so its state carries over from one decoder double to the next.
    audio_fakes::RadioDouble m_oRadio;
    PRESETS_OBJECT m_hPresets = nullptr;
};

} // namespace presets_test
