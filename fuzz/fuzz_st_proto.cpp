// Fuzz target: the stock ticker's protocol handler over arbitrary sequences of access units. The
// input is cut into units (a length byte, then that many bytes; a flag in the length byte puts a
// unit header and the message marker in front, so that reassembly is reached often). A stand-in
// for the service answers the checks from the message hashes and checks every item it is handed.
// Every unit the handler does not keep is freed by the caller; after the handler is destroyed
// every block is back in the pool and no named block is left.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/kra_object.h"
#include "core/kra_string.h"
#include "dataservices/stocks/st_proto.h"
#include "dataservices/stocks/stock_msg.h"
#include "fuzz_support.h"
#include "osal/osal.h"
#include "osal/osal_buffer.h"
#include "osal/test_task_support.h"

namespace
{

constexpr uint32_t BLOCK_BYTES = 32;
constexpr uint32_t BLOCKS = 512;
constexpr uint8_t HEADER_FLAG = 0x80; // length byte: put a unit header in front
constexpr uint8_t MARKER_FLAG = 0x40; // length byte: and the message marker
constexpr uint8_t LENGTH_MASK = 0x3F; // length byte: the bytes that follow

OSAL_BLOCK_POOL_OBJECT ghPool = nullptr;
uint32_t gun32Items = 0;

bool bSetUp()
{
    return kernel_test::bOsalStart() &&
           OSAL_eBlockPoolCreate(&ghPool, "fuzz_st_proto", BLOCK_BYTES, BLOCKS, 0) == OSAL_SUCCESS;
}

uint32_t un32BlocksInUse()
{
    OSAL_BLOCK_POOL_INFO_STRUCT sInfo = {};
    FUZZ_CHECK(OSAL_eBlockPoolGetInfo(ghPool, &sInfo) == OSAL_SUCCESS);
    return sInfo.un32BlocksInUse;
}

uint32_t eCheckMessage(DATA_SERVICE_OBJECT, uint32_t eType, const STOCKS_MSG_HEADER_STRUCT* psHeader)
{
    FUZZ_CHECK(eType < STOCK_TICKER_MSG_TYPE_MAX && psHeader != nullptr);
    return psHeader->un16First % 7 == 0 ? STOCK_TICKER_RETURN_CODE_FALSE : STOCK_TICKER_RETURN_CODE_SUCCESS;
}
uint32_t eCheckHash(DATA_SERVICE_OBJECT, uint32_t eType, uint32_t un32Hash)
{
    FUZZ_CHECK(eType < STOCK_TICKER_MSG_TYPE_MAX);
    switch (un32Hash % 4)
    {
    case 0:
        return STOCK_TICKER_RETURN_CODE_NEED_TO_TOUCH;
    case 1:
        return STOCK_TICKER_RETURN_CODE_FALSE;
    default:
        return STOCK_TICKER_RETURN_CODE_SUCCESS;
    }
}
KRA_RETURN_CODE_ENUM eCheckReady(DATA_SERVICE_OBJECT)
{
    return KRA_RETURN_CODE_SUCCESS;
}
uint32_t eApplyItem(DATA_SERVICE_OBJECT, STOCKS_ITEM_STRUCT* psItem)
{
    FUZZ_CHECK(psItem != nullptr && psItem->eType < STOCK_TICKER_MSG_TYPE_MAX);
    ++gun32Items;
    switch (psItem->eType)
    {
    case STOCK_TICKER_MSG_TYPE_STOCK_SYMBOL:
        FUZZ_CHECK(psItem->uBody.sSymbol.pacName != nullptr);
        FUZZ_CHECK(std::strlen(psItem->uBody.sSymbol.pacName) == psItem->uBody.sSymbol.un32Length);
        FUZZ_CHECK(psItem->uBody.sSymbol.un32Length <= 255);
        break;
    case STOCK_TICKER_MSG_TYPE_DATA_PROVIDER_MSG:
        if (psItem->uBody.sProvider.hText != nullptr)
        {
            FUZZ_CHECK(STRING_tSize(psItem->uBody.sProvider.hText) <= 255);
        }
        break;
    default:
        if (psItem->bTouch == 0)
        {
            const uint32_t eState = psItem->uBody.sValue.eValueState;
            FUZZ_CHECK(eState >= STOCK_MSG_VALUE_STATE_VALID &&
                       eState <= STOCK_MSG_VALUE_STATE_NOT_AVAILABLE_2);
            FUZZ_CHECK(eState != STOCK_MSG_VALUE_STATE_VALID || psItem->uBody.sValue.un8PriceFraction <= 99);
            FUZZ_CHECK(eState != STOCK_MSG_VALUE_STATE_VALID ||
                       (psItem->uBody.sValue.eDirection >= STOCK_MSG_DIRECTION_UP &&
                        psItem->uBody.sValue.eDirection <= STOCK_MSG_DIRECTION_DOWN));
        }
        break;
    }
    return psItem->uBody.sValue.un16Index % 11 == 10 ? STOCK_TICKER_RETURN_CODE_BAD_STATE
                                                     : STOCK_TICKER_RETURN_CODE_SUCCESS;
}
uint32_t eMessageDone(DATA_SERVICE_OBJECT)
{
    return STOCK_TICKER_RETURN_CODE_SUCCESS;
}

STOCKS_SERVICE_INTERFACE_STRUCT sTable()
{
    STOCKS_SERVICE_INTERFACE_STRUCT sService = {};
    sService.eCheckReady = eCheckReady;
    sService.eMessageDone = eMessageDone;
    sService.eApplyItem = eApplyItem;
    sService.eCheckHash = eCheckHash;
    sService.eCheckMessage = eCheckMessage;
    return sService;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pun8Data, size_t tSize)
{
    static const bool bReady = bSetUp();
    FUZZ_CHECK(bReady);
    static const STOCKS_SERVICE_INTERFACE_STRUCT sService = sTable();
    const uint32_t un32Named = FUZZ_un32NamedBlocks();
    KRA_OBJECT hParent = KRAO_hCreate("fuzz_st_proto", 8, nullptr, 0);
    FUZZ_CHECK(hParent != nullptr);
    int iOwner = 0;
    ST_PROTO_OBJECT hProto = ST_PROTO_hCreateFor(&iOwner, hParent, &sService);
    FUZZ_CHECK(hProto != nullptr);

    size_t tAt = 0;
    uint8_t un8Sequence = 0;
    while (tAt < tSize)
    {
        const uint8_t un8Length = pun8Data[tAt++];
        const size_t tBody = std::min<size_t>(un8Length & LENGTH_MASK, tSize - tAt);
        OSAL_BUFFER_OBJECT hUnit = OSAL_hBufferAllocate(ghPool, FALSE, FALSE, 0);
        FUZZ_CHECK(hUnit != nullptr);
        if ((un8Length & HEADER_FLAG) != 0 && tBody > 0)
        {
            // The first body byte picks the type and the sequence step.
            const uint8_t un8Pick = pun8Data[tAt];
            const uint8_t aun8Header[] = {0xF0,
                                          static_cast<uint8_t>('2' + un8Pick % 5),
                                          0,
                                          0,
                                          static_cast<uint8_t>(un8Sequence + (un8Pick >> 6)),
                                          0};
            un8Sequence = aun8Header[4];
            FUZZ_CHECK(OSAL_tBufferWriteTail(hUnit, aun8Header, sizeof(aun8Header), FALSE) ==
                       sizeof(aun8Header));
            if ((un8Length & MARKER_FLAG) != 0)
            {
                FUZZ_CHECK(OSAL_tBufferWriteTail(hUnit, ST_PROTO_START_MARKER, ST_PROTO_START_MARKER_BYTES,
                                                 FALSE) == ST_PROTO_START_MARKER_BYTES);
            }
        }
        FUZZ_CHECK(OSAL_tBufferWriteTail(hUnit, pun8Data + tAt, tBody, FALSE) == tBody);
        tAt += tBody;
        const uint8_t aun8Trailer[2] = {};
        FUZZ_CHECK(OSAL_tBufferWriteTail(hUnit, aun8Trailer, sizeof(aun8Trailer), FALSE) ==
                   sizeof(aun8Trailer));
        const uint32_t eResult = ST_PROTO.eProcessPayload(hProto, &hUnit);
        FUZZ_CHECK(eResult == STOCK_TICKER_RETURN_CODE_SUCCESS ||
                   eResult == STOCK_TICKER_RETURN_CODE_BAD_STATE ||
                   eResult == STOCK_TICKER_RETURN_CODE_UNKNOWN_MSG_TYPE);
        if (hUnit != nullptr)
        {
            FUZZ_CHECK(OSAL_eBufferFree(hUnit) == OSAL_SUCCESS);
        }
    }
    ST_PROTO.vDestroy(hProto);
    FUZZ_CHECK(KRAO_un32ChildCount(hParent) == 0);
    KRAO_vDestroy(hParent);
    FUZZ_CHECK(un32BlocksInUse() == 0);
    FUZZ_CHECK(FUZZ_un32NamedBlocks() == un32Named);
    return 0;
}
