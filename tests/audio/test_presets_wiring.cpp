// Broadcast-favourites tables reach the presets through the global metadata that library start
// joins to them: 0x0302 pieces decoded by the connection's own metadata object over the module
// simulator become broadcast bands, a complete table is stored as such, and a bank received again
// with another sequence refills its band.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "audio/ccache.h"
#include "audio/channel.h"
#include "audio/fakes/fake_decoder.h"
#include "audio/presets.h"
#include "core/kra_cm.h"
#include "link/gmd.h"
#include "link/test_wiring_support.h"
#include "link/vqr_ind.h"

namespace
{

using Bytes = std::vector<uint8_t>;

void vU16(Bytes& a, uint16_t v)
{
    a.push_back(static_cast<uint8_t>(v >> 8));
    a.push_back(static_cast<uint8_t>(v));
}
void vU32(Bytes& a, uint32_t v)
{
    vU16(a, static_cast<uint16_t>(v >> 16));
    vU16(a, static_cast<uint16_t>(v));
}
void vText(Bytes& a, uint16_t un16Tag, const char* pac)
{
    vU16(a, un16Tag);
    a.insert(a.end(), pac, pac + std::strlen(pac) + 1);
}
void vByte(Bytes& a, uint16_t un16Tag, uint8_t un8Value)
{
    vU16(a, un16Tag);
    a.push_back(un8Value);
}

// One bank entry (nine tags): order, id, sequence, the four texts, purpose 0 and array 0 with
// the capacity bounds and the services.
void vBank(Bytes& a, uint8_t un8Order, uint8_t un8Id, uint8_t un8Sequence, const char* pacName,
           const std::vector<uint16_t>& aun16Services)
{
    vByte(a, GMD_TAG_BANK_ORDER, un8Order);
    vByte(a, GMD_TAG_BANK_ID, un8Id);
    vByte(a, GMD_TAG_BANK_SEQUENCE, un8Sequence);
    vText(a, GMD_TAG_BANK_NAME, pacName);
    vText(a, GMD_TAG_BANK_LONG_NAME, "Long");
    vText(a, GMD_TAG_BANK_VERBOSE_NAME, "Verbose");
    vText(a, GMD_TAG_BANK_DESCRIPTION, "Description");
    vByte(a, GMD_TAG_BANK_PURPOSE, 0);
    vU16(a, GMD_TAG_BANK_SERVICES_0);
    vU32(a, static_cast<uint32_t>(aun16Services.size() + 2));
    vU16(a, 8); // the largest capacity served
    vU16(a, 1); // the smallest
    for (uint16_t un16 : aun16Services)
    {
        vU16(a, un16);
    }
}
constexpr uint8_t BANK_TAGS = 9;

class PresetsWiringTest : public wiring_test::SimFixture
{
  protected:
    void SetUp() override
    {
        wiring_test::SimFixture::SetUp();
        ASSERT_EQ(OSAL_eBlockPoolCreate(&m_hPool, "presets", 256, 16, 0), OSAL_SUCCESS);
    }
    void TearDown() override
    {
        if (m_hPresets != nullptr)
        {
            EXPECT_EQ(PRESETS_eDestroy(m_hPresets), KRA_RETURN_CODE_SUCCESS);
        }
        m_poDecoder.reset();
        (void)OSAL_eBlockPoolDelete(m_hPool);
        wiring_test::SimFixture::TearDown();
    }
    // A decoder double with its line-up and presets of two slots per broadcast band, up to two.
    void vPresets()
    {
        m_poDecoder = std::make_unique<audio_fakes::DecoderDouble>();
        ASSERT_TRUE(m_poDecoder->bReady());
        ASSERT_EQ(TAG_eGet("DECODER", CM_hRootTag(), &m_poDecoder->hConfigTag, "Audio", TRUE),
                  KRA_RETURN_CODE_SUCCESS);
        for (int16_t n16 = 10; n16 < 16; ++n16)
        {
            ASSERT_NE(CCACHE_hAddChannel(m_poDecoder->hCache(), n16, static_cast<int16_t>(n16 + 90)),
                      nullptr);
        }
        TAG_OBJECT hPresets = nullptr;
        ASSERT_EQ(TAG_eGet(PRESETS_TAG, m_poDecoder->hConfigTag, &hPresets, nullptr, TRUE),
                  KRA_RETURN_CODE_SUCCESS);
        for (const char* pacKey : {PRESETS_TAG_CAPACITY, PRESETS_TAG_LIMIT})
        {
            TAG_OBJECT hKey = nullptr;
            const int32_t n32Two = 2;
            ASSERT_EQ(TAG_eGet(pacKey, hPresets, &hKey, nullptr, TRUE), KRA_RETURN_CODE_SUCCESS);
            ASSERT_EQ(TAG_eSetTagValue(hKey, TAG_TYPE_INTEGER, &n32Two, sizeof(n32Two), FALSE),
                      KRA_RETURN_CODE_SUCCESS);
        }
        ASSERT_EQ(PRESETS_eCreate(&m_hPresets, m_poDecoder->h(), "Presets", "Pre"),
                  KRA_RETURN_CODE_CONFIG_RESTORED);
    }
    STI_CONNECTION_OBJECT hControl() const
    {
        return static_cast<STI_CONNECTION_OBJECT>(static_cast<MODULE_STRUCT*>(m_hModule)->hLinkConnection);
    }
    // Decodes a piece with the connection's metadata object and hands it to the decoder-level
    // handling, as the radio glue does for each decoder.
    void vPiece(const Bytes& aun8Piece)
    {
        auto psRecord = std::make_unique<VQR_INDICATION_RECORD_STRUCT>();
        std::memset(psRecord.get(), 0, sizeof(*psRecord));
        psRecord->un16Code = VQR_IND_GLOBAL_METADATA;
        OSAL_BUFFER_OBJECT hBuffer = OSAL_hBufferAllocate(m_hPool, FALSE, FALSE, 0);
        ASSERT_NE(hBuffer, nullptr);
        ASSERT_EQ(OSAL_tBufferWriteTail(hBuffer, aun8Piece.data(), aun8Piece.size(), FALSE),
                  aun8Piece.size());
        const BOOLEAN bDecoded = GMD_bDecode(hControl(), hBuffer, psRecord.get());
        (void)OSAL_eBufferFree(hBuffer);
        ASSERT_EQ(bDecoded, TRUE);
        ASSERT_EQ(KRAO_bLock(m_poDecoder->h(), KRAO_LOCK_WAIT_FOREVER), TRUE);
        const BOOLEAN bHandled = GMD_bHandleBroadcastFavorites(m_poDecoder->h(), hControl(), psRecord.get());
        KRAO_vUnlock(m_poDecoder->h());
        if (psRecord->tnRelease != nullptr)
        {
            psRecord->tnRelease(&psRecord->uBody);
        }
        ASSERT_EQ(bHandled, TRUE);
    }
    // Each band's name and services (through their channel ids), from the current band round the
    // band list.
    std::vector<std::pair<std::string, std::vector<int16_t>>> asBands()
    {
        std::vector<std::pair<std::string, std::vector<int16_t>>> as;
        BAND_OBJECT hFirst = PRESETS_hCurrentBand(m_hPresets);
        for (BAND_OBJECT hBand = hFirst; hBand != nullptr;)
        {
            std::vector<int16_t> an16;
            for (size_t i = 0; i < BAND_tCapacity(hBand); ++i)
            {
                const int16_t n16 = BAND_n16PresetChannelId(hBand, i);
                an16.push_back(n16 == AUDIO_ID_NONE ? AUDIO_ID_NONE : static_cast<int16_t>(n16 - 90));
            }
            as.emplace_back(STRING_pacCStr(BAND_hName(hBand)), an16);
            hBand = PRESETS_hNextBand(m_hPresets);
            if (hBand == hFirst)
            {
                break;
            }
        }
        return as;
    }

    OSAL_BLOCK_POOL_OBJECT m_hPool = nullptr;
    std::unique_ptr<audio_fakes::DecoderDouble> m_poDecoder;
    PRESETS_OBJECT m_hPresets = nullptr;
};

TEST_F(PresetsWiringTest, BroadcastTableBecomesBands)
{
    vModuleReady();
    vPresets();
    ASSERT_NE(hControl(), nullptr);

    // The table's version and its count of two banks, then both banks in one list.
    Bytes aHeader{2};
    vU16(aHeader, GMD_TAG_BROADCAST_VERSION);
    vU16(aHeader, 5);
    vU16(aHeader, GMD_TAG_BROADCAST_COUNT);
    vU16(aHeader, 2);
    vPiece(aHeader);
    EXPECT_EQ(PRESETS_un32NumBands(m_hPresets), 0u);
    EXPECT_EQ(GMD_bBroadcastComplete(hControl()), FALSE);

    Bytes aBanks{2 * BANK_TAGS};
    vBank(aBanks, 2, 9, 1, "Jazz", {13, 14, 15});
    vBank(aBanks, 1, 7, 1, "Rock", {10, 11});
    vPiece(aBanks);
    using Band = std::pair<std::string, std::vector<int16_t>>;
    // Two slots each; the first band made is current, and the next one round the band order
    // (by bank order) is the other. The table is complete and stored as such.
    EXPECT_EQ(asBands(), (std::vector<Band>{{"Jazz", {13, 14}}, {"Rock", {10, 11}}}));
    EXPECT_EQ(GMD_bBroadcastComplete(hControl()), TRUE);
    EXPECT_EQ(PRESETS_un32BroadcastBanksSeen(m_hPresets), 0u);

    // The same version again with one bank changed: its band is refilled, the other stays.
    Bytes aAgain{2 + BANK_TAGS};
    vU16(aAgain, GMD_TAG_BROADCAST_VERSION);
    vU16(aAgain, 5);
    vU16(aAgain, GMD_TAG_BROADCAST_COUNT);
    vU16(aAgain, 2);
    vBank(aAgain, 1, 7, 2, "Rock", {12});
    vPiece(aAgain);
    EXPECT_EQ(asBands(), (std::vector<Band>{{"Jazz", {13, 14}}, {"Rock", {12, AUDIO_ID_NONE}}}));
}

} // namespace
