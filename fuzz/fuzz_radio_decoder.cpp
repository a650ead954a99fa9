// Fuzz target: module indication payloads through the indication-record reader and on into the
// radio glue of an audio decoder (a decoder double with a real channel cache and content monitor,
// and the module's identifier types) that holds a small line-up. The first input byte picks the
// decoder-level code, the rest is the payload behind the opcode and transaction id. Every record
// goes back to its store exactly once, the category bitmap never counts more than its 63 ids, and
// the glue's context and cache stay usable.
#include <cstddef>
#include <cstdint>

#include "audio/audio_seams.h"
#include "audio/ccache.h"
#include "audio/channel.h"
#include "audio/fakes/fake_decoder.h"
#include "audio/monitor/cme.h"
#include "audio/playback.h"
#include "audio/song_tag.h"
#include "core/kra_cdo.h"
#include "core/kra_cid.h"
#include "fuzz_support.h"
#include "link/module_cid.h"
#include "link/radio_content.h"
#include "link/radio_decoder.h"
#include "link/radio_module.h"
#include "link/vqr_cmd.h"
#include "link/vqr_ind.h"
#include "osal/osal.h"
#include "osal/osal_buffer.h"
#include "osal/test_task_support.h"

namespace
{

// The codes the MODULE forwards to a decoder (0x0302 is the global metadata's to decode).
constexpr uint16_t kaun16Codes[] = {
    VQR_IND_STATUS_MONITOR, VQR_IND_00C0, VQR_IND_IDENTITY, VQR_IND_CHANNEL, VQR_IND_0201,
    VQR_IND_CHANNEL_SELECT, VQR_IND_0281, VQR_IND_0300,     VQR_IND_0301,    VQR_IND_0303,
    VQR_IND_0304,           VQR_IND_0402, VQR_IND_0403,     VQR_IND_0404,    VQR_IND_0405,
    VQR_IND_0420,           VQR_IND_0421,
};
constexpr size_t ktCodes = sizeof(kaun16Codes) / sizeof(kaun16Codes[0]);

constexpr uint32_t kun32BlockBytes = 352;
constexpr uint32_t kun32Blocks = 32;
constexpr size_t ktMaxPayload = kun32BlockBytes * (kun32Blocks / 2);
constexpr uint32_t kun32StoreDepth = 2;
constexpr int16_t kLineup = 8;        // services 1..8 on channels 101..108
constexpr uint16_t kBufferLimit = 60; // the module's playback buffer limit

OSAL_BLOCK_POOL_OBJECT ghPool = nullptr;
VQR_RESPONSE_STORE_STRUCT* gpsStore = nullptr;
CDO_SERVICES_STRUCT gsServices = {};
VQR_CONTENT_SERVICES_STRUCT gsContent = {};
AUDIO_SEAMS_STRUCT gsSeams = {};
audio_fakes::DecoderDouble* gpoDecoder = nullptr;
RADIO_MODULE_CONTEXT_STRUCT gsModule = {}; // only the buffer limit and the reception state

BOOLEAN bHand(VQR_INDICATION_RECORD_STRUCT* psRecord)
{
    DECODER_INDICATION_PAYLOAD sPayload = {reinterpret_cast<uintptr_t>(psRecord)};
    return RADIO_bDecoderEventHandler(gpoDecoder->h(), DECODER_EVENT_TYPE_INDICATION, &sPayload);
}

bool bSetUp()
{
    if (!kernel_test::bOsalStart() || CID_bInitialize(nullptr) != TRUE ||
        OSAL_eBlockPoolCreate(&ghPool, "fuzz_radio", kun32BlockBytes, kun32Blocks, 0) != OSAL_SUCCESS)
    {
        return false;
    }
    SONG_TAG_vFillCdoServices(&gsServices);
    CHANNEL_vFillCdoServices(&gsServices);
    CME_vFillCdoServices(&gsServices);
    CDO_vServicesSet(&gsServices);
    gpsStore = VQR_psResponseStoreCreate("FuzzRadio", kun32StoreDepth);
    // The cache's channels carry content descriptions: those come first.
    if (gpsStore == nullptr || CDO_bInitialize() != TRUE)
    {
        return false;
    }
    // The module's identifier types and the content monitor, so that programme fields reach the
    // descriptions' identifiers as after library start.
    gsContent.vCdoSetTypeId = [](char cType, CID_OBJECT hId)
    { CDO_vSetTypeId(static_cast<uint8_t>(cType), hId); };
    gsContent.cCdoType = [](void* pvCdo)
    {
        const CDO_TYPE_ENUM eType = CDO_eType(pvCdo);
        return eType == CDO_INVALID ? '\0' : static_cast<char>(eType);
    };
    gsContent.bCdoHasTypeData = [](void* pvCdo) { return CDO_pvTypeData(pvCdo) != nullptr ? TRUE : FALSE; };
    RADIO_vFillContentServices(&gsContent);
    VQR_vContentServicesSet(&gsContent);
    CME_vFillAudioSeams(&gsSeams);
    AUDIO_vSeamsSet(&gsSeams);
    if (RADIO_bRegisterCidTypes() != TRUE)
    {
        return false;
    }
    gpoDecoder = new audio_fakes::DecoderDouble("Fuzz");
    gpoDecoder->hContentMonitor = CME_hCreate(gpoDecoder->h());
    // The playback with its song cache follows the tracking records.
    gpoDecoder->hPlayback = gpoDecoder->h() != nullptr ? PLAYBACK_hCreate(gpoDecoder->h()) : nullptr;
    gsModule.un16LinkValue = kBufferLimit;
    if (gpoDecoder->h() == nullptr || gpoDecoder->hContentMonitor == nullptr ||
        gpoDecoder->hPlayback == nullptr || CCACHE_bReady(gpoDecoder->hCache()) != TRUE ||
        RADIO_bDecoderContextCreate(gpoDecoder->h(), DECODER_CAPABILITY_AUDIO, nullptr, 0, 0, 0, &gsModule) !=
            TRUE)
    {
        return false;
    }
    for (int16_t i = 1; i <= kLineup; ++i)
    {
        VQR_INDICATION_RECORD_STRUCT* psRecord = VQR_psIndicationTake(gpsStore, VQR_IND_0281, 0);
        FUZZ_CHECK(psRecord != nullptr);
        psRecord->un8Status = 1;
        psRecord->uBody.sChannel.un16C1 = static_cast<uint16_t>(i);
        psRecord->uBody.sChannel.un16C2 = static_cast<uint16_t>(100 + i);
        psRecord->uBody.sChannel.un8C6 = static_cast<uint8_t>(i);
        FUZZ_CHECK(bHand(psRecord) == TRUE);
    }
    return VQR_un32ResponseStoreHeld(gpsStore) == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pun8Data, size_t tSize)
{
    static const bool bReady = bSetUp();
    if (!bReady || tSize == 0 || tSize - 1 > ktMaxPayload)
    {
        return 0;
    }
    const uint16_t un16Code = kaun16Codes[pun8Data[0] % ktCodes];
    VQR_INDICATION_RECORD_STRUCT* psRecord = VQR_psIndicationTake(gpsStore, un16Code, 0x3A);
    FUZZ_CHECK(psRecord != nullptr);
    OSAL_BUFFER_OBJECT hBuffer = OSAL_hBufferAllocate(ghPool, FALSE, FALSE, 0);
    FUZZ_CHECK(hBuffer != nullptr);
    FUZZ_CHECK(OSAL_tBufferWriteTail(hBuffer, pun8Data + 1, tSize - 1, FALSE) == tSize - 1);
    if (VQR_bPayloadReadUn8(hBuffer, &psRecord->un8Status) == TRUE)
    {
        FUZZ_CHECK(VQR_bIndicationDecode(psRecord, hBuffer) == TRUE);
    }
    FUZZ_CHECK(OSAL_eBufferFree(hBuffer) == OSAL_SUCCESS);
    FUZZ_CHECK(bHand(psRecord) == TRUE);
    FUZZ_CHECK(VQR_un32ResponseStoreHeld(gpsStore) == 0);
    CME_vProcess(gpoDecoder->hContentMonitor, TRUE);

    uint8_t aun8Bitmap[8] = {};
    uint8_t un8Count = 0;
    FUZZ_CHECK(RADIO_bCategoryBitmap(gpoDecoder->h(), aun8Bitmap, &un8Count) == TRUE);
    FUZZ_CHECK(un8Count <= 63 && (aun8Bitmap[7] & 0x1) == 0);
    const int16_t n16Next =
        RADIO_n16NextPresentCategory(gpoDecoder->h(), 1, static_cast<int16_t>(pun8Data[0]));
    FUZZ_CHECK(n16Next == AUDIO_ID_NONE || (n16Next >= 1 && n16Next <= 63));
    FUZZ_CHECK(CCACHE_bReady(gpoDecoder->hCache()) == TRUE);

    // The tracked playback stays within the buffer, the song cache within its cap.
    const PLAYBACK_OBJECT hPlayback = gpoDecoder->hPlayback;
    int32_t n32Offset = 0;
    FUZZ_CHECK(PLAYBACK.eOffset(hPlayback, &n32Offset) == KRA_RETURN_CODE_SUCCESS);
    FUZZ_CHECK(n32Offset <= 0 && n32Offset >= -static_cast<int32_t>(kBufferLimit));
    const SCACHE_OBJECT hCache = PLAYBACK_hSongCache(hPlayback);
    const uint16_t un16Songs = SCACHE_un16NumSongs(hCache);
    FUZZ_CHECK(un16Songs <= SCACHE_MAX_SONGS + 1);
    const int16_t n16Current = SCACHE_n16CurrentIndex(hCache);
    FUZZ_CHECK(un16Songs == 0 ? n16Current == -1 : (n16Current >= 0 && n16Current < un16Songs));
    return 0;
}
