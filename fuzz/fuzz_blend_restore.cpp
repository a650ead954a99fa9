// Fuzz target: channel blends restored from arbitrary "kra.cfg" text. Each input, given its
// trailer, becomes the configuration a fresh manager loads; every "BlendChannel" of a "BLEND"
// under the root or one of its first children is restored on a decoder double whose tag is that
// parent. Whatever the text holds, a restored mix sits in a slot below the slot count, with its
// mix channel, at most the most components, each a channel of the line-up, stored overrides of
// two bits, and nothing stays allocated once the mixes, the decoder and the manager are gone.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "audio/blend.h"
#include "audio/ccache.h"
#include "audio/channel.h"
#include "audio/fakes/fake_decoder.h"
#include "audio/fakes/fake_radio.h"
#include "audio/monitor/cme.h"
#include "core/kra_cdo.h"
#include "core/kra_cm.h"
#include "core/kra_tag.h"
#include "core/test_cm_support.h"
#include "fuzz_support.h"
#include "osal/test_task_support.h"

namespace
{

std::string gsDir;              // the library directory of the run
CDO_SERVICES_STRUCT gsServices; // what descriptions call of channels and the content monitor
uint32_t gun32Baseline;         // named blocks while no decoder or manager exists

// Blocks a stopped manager and the OSAL's tasks may hold for a moment.
constexpr uint32_t FUZZ_TRANSIENT_BLOCKS = 8;
// Parents looked at per input: the root and its first children.
constexpr uint32_t FUZZ_PARENTS_MAX = 16;
// The line-up: services 1..40 on channel ids 101..140, subscribed music.
constexpr int16_t FUZZ_LINEUP_SIZE = 40;

bool bSetUp()
{
    char acTemplate[] = "/tmp/kra_fuzz_blend_XXXXXX";
    const char* pacDir = mkdtemp(acTemplate);
    if (pacDir == nullptr || !kernel_test::bOsalStart() || CID_bInitialize(nullptr) != TRUE)
    {
        return false;
    }
    gsDir = pacDir;
    CHANNEL_vFillCdoServices(&gsServices);
    CME_vFillCdoServices(&gsServices);
    CDO_vServicesSet(&gsServices);
    if (CDO_bInitialize() != TRUE)
    {
        return false;
    }
    // The first start of a manager and of a decoder make what stays for the process.
    if (CM_eInitialize(CM_FILE_NAME, gsDir.c_str(), nullptr, nullptr, nullptr) != KRA_RETURN_CODE_SUCCESS)
    {
        return false;
    }
    {
        audio_fakes::DecoderDouble oDecoder("Fuzz");
    }
    if (CM_eUninitialize() != KRA_RETURN_CODE_SUCCESS)
    {
        return false;
    }
    (void)remove((gsDir + "/" + CM_FILE_NAME).c_str());
    gun32Baseline = FUZZ_un32NamedBlocks();
    return true;
}

BOOLEAN bCountComponent(KRA_OBJECT hChannel, void* pvCount)
{
    const int16_t n16ServiceId = CHANNEL_n16ServiceId(hChannel);
    FUZZ_CHECK(n16ServiceId >= 1 && n16ServiceId <= FUZZ_LINEUP_SIZE);
    ++*static_cast<uint32_t*>(pvCount);
    return TRUE;
}

// Restores every mix of the parent's "BLEND" on a fresh decoder double and checks each one.
void vRestoreUnder(TAG_OBJECT hParent)
{
    TAG_OBJECT hBlend = nullptr;
    if (TAG_eGet(BLEND_TAG, hParent, &hBlend, nullptr, FALSE) != KRA_RETURN_CODE_SUCCESS || hBlend == nullptr)
    {
        return;
    }
    audio_fakes::DecoderDouble oDecoder("Fuzz");
    FUZZ_CHECK(oDecoder.bReady());
    oDecoder.hConfigTag = hParent;
    oDecoder.un8MixSlots = AUDIO_MIX_SLOTS_MAX;
    for (int16_t n16 = 1; n16 <= FUZZ_LINEUP_SIZE; ++n16)
    {
        KRA_OBJECT hChannel = CCACHE_hAddChannel(oDecoder.hCache(), n16, static_cast<int16_t>(100 + n16));
        FUZZ_CHECK(hChannel != nullptr);
        (void)CHANNEL_un8SetAttributes(hChannel, CHANNEL_ATTRIBUTE_SUBSCRIBED);
    }
    const int16_t n16First = BLEND_n16ActiveFirstComponent(hParent);
    FUZZ_CHECK(n16First == AUDIO_ID_NONE || (n16First >= 0 && n16First < AUDIO_ID_NONE));

    TAG_OBJECT hChild = nullptr;
    (void)TAG_eFirstChild(hBlend, &hChild);
    while (hChild != nullptr)
    {
        TAG_OBJECT hNext = nullptr;
        (void)TAG_eNextSibling(hChild, &hNext);
        uint8_t un8Slot = 0xff;
        BLEND_OBJECT hMix = BLEND_hRestore(oDecoder.h(), hChild, &un8Slot, 0);
        if (hMix != nullptr)
        {
            FUZZ_CHECK(un8Slot < AUDIO_MIX_SLOTS_MAX && oDecoder.ahMixes[un8Slot] == nullptr);
            FUZZ_CHECK(BLEND_n16ChannelId(hMix) == AUDIO_MIX_SERVICE_ID_BASE + un8Slot);
            BOOLEAN bFirst = TRUE;
            BOOLEAN bSecond = FALSE;
            FUZZ_CHECK(BLEND_eOverrides(hMix, &bFirst, &bSecond) == KRA_RETURN_CODE_SUCCESS);
            FUZZ_CHECK(bFirst == FALSE && (bSecond == FALSE || bSecond == TRUE));
            uint32_t un32Components = 0;
            FUZZ_CHECK(BLEND_eIterateComponents(hMix, bCountComponent, &un32Components) ==
                       KRA_RETURN_CODE_SUCCESS);
            FUZZ_CHECK(un32Components >= 2 && un32Components <= BLEND_MAX_COMPONENTS);
            oDecoder.ahMixes[un8Slot] = hMix;
        }
        else
        {
            // The decoder removes the tag of a mix that cannot come back.
            (void)TAG_eRemove(hChild, FALSE);
        }
        hChild = hNext;
    }
    for (BLEND_OBJECT& hMix : oDecoder.ahMixes)
    {
        BLEND_vRelease(hMix);
        hMix = nullptr;
    }
    // The tune events of active mixes are dispatched before the decoder goes.
    while (oDecoder.bPumpUntil(DECODER_EVENT_TYPE_TUNE, 0))
    {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pun8Data, size_t tSize)
{
    static const bool bReady = bSetUp();
    FUZZ_CHECK(bReady);
    const std::string sPath = gsDir + "/" + CM_FILE_NAME;
    const std::string sFile =
        cfg_test::sWithTrailer(std::string(reinterpret_cast<const char*>(pun8Data), tSize));
    FILE* psFile = fopen(sPath.c_str(), "wb");
    FUZZ_CHECK(psFile != nullptr);
    FUZZ_CHECK(fwrite(sFile.data(), 1, sFile.size(), psFile) == sFile.size());
    fclose(psFile);

    FUZZ_CHECK(CM_eInitialize(CM_FILE_NAME, gsDir.c_str(), nullptr, nullptr, nullptr) ==
               KRA_RETURN_CODE_SUCCESS);
    {
        audio_fakes::RadioDouble oRadio;
        vRestoreUnder(CM_hRootTag());
        TAG_OBJECT hChild = nullptr;
        (void)TAG_eFirstChild(CM_hRootTag(), &hChild);
        for (uint32_t un32 = 0; hChild != nullptr && un32 < FUZZ_PARENTS_MAX; ++un32)
        {
            vRestoreUnder(hChild);
            (void)TAG_eNextSibling(hChild, &hChild);
        }
    }
    FUZZ_CHECK(CM_eUninitialize() == KRA_RETURN_CODE_SUCCESS);
    (void)remove(sPath.c_str());
    FUZZ_CHECK(FUZZ_un32NamedBlocks() <= gun32Baseline + FUZZ_TRANSIENT_BLOCKS);
    return 0;
}
