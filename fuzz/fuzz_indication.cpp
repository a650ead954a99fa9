// Fuzz target: arbitrary payloads through the indication-record readers of every indication
// code (the first input byte picks the code, the rest is the payload behind the opcode and the
// transaction id), and through the shared track and channel block readers. A read never grows
// the payload, a package copy holds exactly what was left, the texts stay terminated, and every
// record and payload block goes back to its store and pool.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz_support.h"
#include "link/vqr_cmd.h"
#include "link/vqr_ind.h"
#include "osal/osal.h"
#include "osal/osal_buffer.h"
#include "osal/test_task_support.h"

namespace
{

// Every code the control connection decodes into a record; 0x0302 goes to the global metadata.
constexpr uint16_t kaun16Codes[] = {
    VQR_IND_MODULE_CONFIG,  VQR_IND_POWER_MODE,     VQR_IND_TIME,     VQR_IND_STATUS_RECORD,
    VQR_IND_STATUS_MONITOR, VQR_IND_00C0,           VQR_IND_IDENTITY, VQR_IND_CHANNEL,
    VQR_IND_0201,           VQR_IND_CHANNEL_SELECT, VQR_IND_0281,     VQR_IND_0300,
    VQR_IND_0301,           VQR_IND_0303,           VQR_IND_0304,     VQR_IND_0402,
    VQR_IND_0403,           VQR_IND_0404,           VQR_IND_0405,     VQR_IND_0420,
    VQR_IND_0421,           VQR_IND_DATA_SERVICE,   VQR_IND_PACKAGE,
};
constexpr size_t ktCodes = sizeof(kaun16Codes) / sizeof(kaun16Codes[0]);

// The payload pool: a frame's payload fits in its blocks.
constexpr uint32_t kun32BlockBytes = 352;
constexpr uint32_t kun32Blocks = 32;
constexpr size_t ktMaxPayload = kun32BlockBytes * (kun32Blocks / 2);
// The store's depth (one record is taken at a time).
constexpr uint32_t kun32StoreDepth = 2;

OSAL_BLOCK_POOL_OBJECT ghPool = nullptr;
VQR_RESPONSE_STORE_STRUCT* gpsStore = nullptr;

bool bSetUp()
{
    if (!kernel_test::bOsalStart() ||
        OSAL_eBlockPoolCreate(&ghPool, "fuzz_ind", kun32BlockBytes, kun32Blocks, 0) != OSAL_SUCCESS)
    {
        return false;
    }
    gpsStore = VQR_psResponseStoreCreate("FuzzInd", kun32StoreDepth);
    return gpsStore != nullptr;
}

uint32_t un32BlocksInUse()
{
    OSAL_BLOCK_POOL_INFO_STRUCT sInfo = {};
    FUZZ_CHECK(OSAL_eBlockPoolGetInfo(ghPool, &sInfo) == OSAL_SUCCESS);
    return sInfo.un32BlocksInUse;
}

OSAL_BUFFER_OBJECT hPayload(const uint8_t* pun8Data, size_t tSize)
{
    OSAL_BUFFER_OBJECT hBuffer = OSAL_hBufferAllocate(ghPool, FALSE, FALSE, 0);
    FUZZ_CHECK(hBuffer != nullptr);
    FUZZ_CHECK(OSAL_tBufferWriteTail(hBuffer, pun8Data, tSize, FALSE) == tSize);
    return hBuffer;
}

// A fixed text field must keep its terminator inside the field.
template <size_t N> void vCheckText(const char (&acText)[N])
{
    FUZZ_CHECK(std::memchr(acText, '\0', N) != nullptr);
}

void vDecode(uint16_t un16Code, const uint8_t* pun8Data, size_t tSize)
{
    VQR_INDICATION_RECORD_STRUCT* psRecord = VQR_psIndicationTake(gpsStore, un16Code, 0x5C);
    FUZZ_CHECK(psRecord != nullptr);
    OSAL_BUFFER_OBJECT hBuffer = hPayload(pun8Data, tSize);
    bool bStatus = true;
    if (un16Code != VQR_IND_STATUS_RECORD)
    {
        bStatus = VQR_bPayloadReadUn8(hBuffer, &psRecord->un8Status) == TRUE;
    }
    const size_t tBefore = OSAL_tBufferGetSize(hBuffer);
    if (bStatus)
    {
        FUZZ_CHECK(VQR_bIndicationDecode(psRecord, hBuffer) == TRUE);
        FUZZ_CHECK(psRecord->un16Code == un16Code && psRecord->un8TransactionId == 0x5C);
        FUZZ_CHECK(OSAL_tBufferGetSize(hBuffer) <= tBefore);
        if (un16Code == VQR_IND_PACKAGE && psRecord->uBody.sPackage.pvBlock != nullptr)
        {
            FUZZ_CHECK(psRecord->uBody.sPackage.un32Length == tBefore + VQR_PACKAGE_HEADER_BYTES);
        }
        if (un16Code == VQR_IND_IDENTITY)
        {
            vCheckText(psRecord->uBody.sIdentity.acEsn);
            vCheckText(psRecord->uBody.sIdentity.acLong);
            vCheckText(psRecord->uBody.sIdentity.acShort);
        }
    }
    FUZZ_CHECK(OSAL_eBufferFree(hBuffer) == OSAL_SUCCESS);
    VQR_vIndicationRelease(psRecord);
}

// The block readers straight over the payload, as the channel and track layouts use them.
void vBlocks(const uint8_t* pun8Data, size_t tSize)
{
    OSAL_BUFFER_OBJECT hBuffer = hPayload(pun8Data, tSize);
    for (bool bTrack = (tSize & 1) != 0; OSAL_tBufferGetSize(hBuffer) != 0; bTrack = !bTrack)
    {
        const size_t tBefore = OSAL_tBufferGetSize(hBuffer);
        VQR_TRACK_BLOCK_STRUCT sTrack = {};
        VQR_CHANNEL_BLOCK_STRUCT sChannel = {};
        const BOOLEAN bWhole =
            bTrack ? VQR_bTrackBlockRead(hBuffer, &sTrack) : VQR_bChannelBlockRead(hBuffer, &sChannel);
        FUZZ_CHECK(OSAL_tBufferGetSize(hBuffer) < tBefore); // the count byte at least was read
        if (bTrack)
        {
            for (const auto& acText : sTrack.aacText)
            {
                vCheckText(acText);
            }
        }
        if (bWhole != TRUE)
        {
            break;
        }
    }
    FUZZ_CHECK(OSAL_eBufferFree(hBuffer) == OSAL_SUCCESS);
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
    vDecode(un16Code, pun8Data + 1, tSize - 1);
    vBlocks(pun8Data + 1, tSize - 1);
    FUZZ_CHECK(VQR_un32ResponseStoreHeld(gpsStore) == 0);
    FUZZ_CHECK(un32BlocksInUse() == 0);
    return 0;
}
