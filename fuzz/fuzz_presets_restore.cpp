// Fuzz target: presets restored from arbitrary "kra.cfg" trees. Each input is the tree text of
// the configuration file (the harness adds the checksum trailer, so the loader takes what parses);
// presets are made on a decoder double from whatever loaded, walked and destroyed. They must come
// up restored, fresh or failed cleanly, and leave nothing allocated.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "audio/ccache.h"
#include "audio/channel.h"
#include "audio/fakes/fake_decoder.h"
#include "audio/monitor/cme.h"
#include "audio/presets.h"
#include "audio/song_tag.h"
#include "core/kra_cdo.h"
#include "core/kra_cm.h"
#include "core/test_cm_support.h"
#include "dataservices/art/art_joins.h"
#include "fuzz_support.h"
#include "osal/test_task_support.h"

namespace
{

std::string gsDir;                   // the library directory of the run
CDO_SERVICES_STRUCT gsServices = {}; // the descriptions' services

bool bSetUp()
{
    char acTemplate[] = "/tmp/kra_fuzz_presets_XXXXXX";
    const char* pacDir = mkdtemp(acTemplate);
    if (pacDir == nullptr || !kernel_test::bOsalStart() || CID_bInitialize(nullptr) != TRUE)
    {
        return false;
    }
    gsDir = pacDir;
    SONG_TAG_vFillCdoServices(&gsServices);
    CHANNEL_vFillCdoServices(&gsServices);
    CME_vFillCdoServices(&gsServices);
    ART_SERVICE_vFillCdoServices(&gsServices);
    CDO_vServicesSet(&gsServices);
    return CDO_bInitialize() == TRUE;
}

// Visits a bounded number of slots of every band.
int16_t n16Walk(PRESETS_OBJECT, BAND_OBJECT, uint32_t, KRA_OBJECT, STRING_OBJECT, size_t, void* pvCount)
{
    uint32_t* pun32Count = static_cast<uint32_t*>(pvCount);
    return (++*pun32Count < 64) ? 1 : 0;
}

// One round: the tree written, the manager started on it, presets made, walked and destroyed,
// the manager stopped.
void vRound(const std::string& sTree)
{
    FUZZ_CHECK(cfg_test::bWriteFile(gsDir + "/" + CM_FILE_NAME, cfg_test::sWithTrailer(sTree)));
    (void)std::remove((gsDir + "/" + CM_FILE_NAME + ".new").c_str());
    FUZZ_CHECK(CM_eInitialize(CM_FILE_NAME, gsDir.c_str(), nullptr, nullptr, nullptr) ==
               KRA_RETURN_CODE_SUCCESS);
    {
        audio_fakes::DecoderDouble oDecoder;
        FUZZ_CHECK(oDecoder.bReady());
        FUZZ_CHECK(TAG_eGet("DECODER", CM_hRootTag(), &oDecoder.hConfigTag, "Audio", TRUE) ==
                   KRA_RETURN_CODE_SUCCESS);
        for (int16_t n16 = 10; n16 < 14; ++n16)
        {
            FUZZ_CHECK(CCACHE_hAddChannel(oDecoder.hCache(), n16, static_cast<int16_t>(n16 + 90)) != nullptr);
        }
        PRESETS_OBJECT hPresets = nullptr;
        const KRA_RETURN_CODE_ENUM eResult = PRESETS_eCreate(&hPresets, oDecoder.h(), "Presets", "Pre");
        FUZZ_CHECK(eResult == KRA_RETURN_CODE_CONFIG_RESTORED || eResult == KRA_RETURN_CODE_CONFIG_CREATED ||
                   eResult == KRA_RETURN_CODE_ERROR);
        FUZZ_CHECK((eResult == KRA_RETURN_CODE_ERROR) == (hPresets == nullptr));
        if (hPresets != nullptr)
        {
            // Every restored band is sound: a name, a capacity within the bound, slots readable.
            uint32_t un32Count = 0;
            (void)PRESETS_eIterate(hPresets, n16Walk, &un32Count);
            for (uint32_t i = 0; i < PRESETS_un32NumBands(hPresets); ++i)
            {
                BAND_OBJECT hBand = PRESETS_hNextBand(hPresets);
                FUZZ_CHECK(hBand != nullptr && BAND_hName(hBand) != nullptr);
                FUZZ_CHECK(BAND_tCapacity(hBand) >= 1 &&
                           BAND_tCapacity(hBand) <= PRESETS_RESTORE_CAPACITY_MAX);
                for (size_t tSlot = 0; tSlot < BAND_tCapacity(hBand) && tSlot < 8; ++tSlot)
                {
                    const int16_t n16Channel = BAND_n16PresetChannelId(hBand, tSlot);
                    FUZZ_CHECK(n16Channel == AUDIO_ID_NONE || (n16Channel >= 100 && n16Channel < 104));
                }
            }
            FUZZ_CHECK(PRESETS_eDestroy(hPresets) == KRA_RETURN_CODE_SUCCESS);
        }
        FUZZ_CHECK(oDecoder.hPresets == nullptr);
    }
    FUZZ_CHECK(CM_eUninitialize() == KRA_RETURN_CODE_SUCCESS);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pun8Data, size_t tSize)
{
    static const bool bReady = bSetUp();
    FUZZ_CHECK(bReady);
    return FUZZ_iRoundWithinBaseline(vRound, pun8Data, tSize);
}
