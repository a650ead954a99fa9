// The traffic and weather seek kind: items are report markets of the market list, registered
// disabled; an enabled item alerts once and is disabled again, so each enabling gives one alert.
#include <iterator>
#include <string>
#include <utility>

#include "audio/report/report.h"
#include "audio/seek/seek.h"
#include "audio/seek/seek_kind.h"

namespace
{

constexpr const char* kacSaveBuffer = "TW_SEEK:CB";
constexpr const char* kacKeyMarketCid = "MarketCID";
constexpr const char* kacKeyMarketName = "Market Name";
constexpr const char* kacKeyMarketId = "Market Id";
// The market kind has no restore buffer of its own: stored identifiers are read in its save buffer.
constexpr const char* kacRestoreBuffer = kacSaveBuffer;

// A market of the list, looked up by its identifier.
struct MARKET_STRUCT
{
    CID_OBJECT hMarket; // the identifier looked for
    bool bFound;        // it is listed
    std::string sId;    // its id text
    std::string sName;  // its name text
};

bool bFindMarket(MARKET_STRUCT* psMarket)
{
    psMarket->bFound = false;
    (void)REPORT_bIterateMarkets(
        [](const char* pacId, const char* pacName, CID_OBJECT hMarket, void* pvMarket) -> BOOLEAN
        {
            auto* ps = static_cast<MARKET_STRUCT*>(pvMarket);
            if (CID_n16Equal(hMarket, ps->hMarket) != 0)
            {
                return TRUE;
            }
            ps->bFound = true;
            ps->sId = pacId != nullptr ? pacId : "";
            ps->sName = pacName != nullptr ? pacName : "";
            return FALSE;
        },
        psMarket);
    return psMarket->bFound;
}

// Registers a disabled item of the market with its texts. With a tag the item is restored from
// it (nothing written); without, it is stored with its keys and saved.
KRA_RETURN_CODE_ENUM eRegister(SEEK_SERVICE_STRUCT* psService, CID_OBJECT hMarket, STRING_OBJECT hName,
                               STRING_OBJECT hId, TAG_OBJECT hRestoredFrom, SEEK_REG_ITEM_OBJECT* phItem)
{
    // A market item has no kind of its own and no second identifier.
    KRA_RETURN_CODE_ENUM eResult = SEEK_RESULT_ERROR;
    SEEK_REG_ITEM_STRUCT* psItem = SEEK_psNewItem(psService, hMarket, 0, {0, hMarket, nullptr}, &eResult);
    if (psItem == nullptr)
    {
        return eResult;
    }
    if (hRestoredFrom != nullptr)
    {
        psItem->hTag = hRestoredFrom;
        return SEEK_eRegisterItem(psItem, hMarket, hName, hId);
    }
    STRING_OBJECT hCidText = SEEK_hCidText(hMarket, kacSaveBuffer);
    // "Enabled" is written only once the item is enabled or disabled.
    const SEEK_KEY_STRUCT asKeys[] = {
        {kacKeyMarketCid, hCidText},
        {kacKeyMarketName, hName},
        {kacKeyMarketId, hId},
    };
    eResult = SEEK_RESULT_ERROR;
    if (hCidText == nullptr)
    {
        SEEK_REG_ITEM_vDestroy(psItem);
    }
    else
    {
        eResult = SEEK_eRegisterAndStore(psItem, hMarket, hName, hId, asKeys, std::size(asKeys), phItem);
    }
    SEEK_vDestroyStrings({hCidText});
    return eResult;
}

KRA_RETURN_CODE_ENUM eRegisterMarket(SEEK_SERVICE_STRUCT* psService, CID_OBJECT hMarket,
                                     SEEK_REG_ITEM_OBJECT* phItem)
{
    MARKET_STRUCT sMarket = {hMarket, false, {}, {}};
    if (!bFindMarket(&sMarket))
    {
        return SEEK_RESULT_ERROR;
    }
    STRING_OBJECT hName = STRING_hCreate(sMarket.sName.c_str(), 0);
    STRING_OBJECT hId = STRING_hCreate(sMarket.sId.c_str(), 0);
    const KRA_RETURN_CODE_ENUM eResult = hName != nullptr && hId != nullptr
                                             ? eRegister(psService, hMarket, hName, hId, nullptr, phItem)
                                             : SEEK_RESULT_ERROR;
    SEEK_vDestroyStrings({hName, hId});
    return eResult;
}

void vRestore(SEEK_SERVICE_STRUCT* psService, TAG_OBJECT hChild)
{
    CID_OBJECT hMarket = SEEK_hReadCid(hChild, kacKeyMarketCid, kacRestoreBuffer);
    if (hMarket == nullptr)
    {
        return;
    }
    STRING_OBJECT hId = SEEK_hReadKey(hChild, kacKeyMarketId);
    STRING_OBJECT hName = SEEK_hReadKey(hChild, kacKeyMarketName);
    MARKET_STRUCT sMarket = {hMarket, false, {}, {}};
    if (bFindMarket(&sMarket))
    {
        STRING_OBJECT hNowId = STRING_hCreate(sMarket.sId.c_str(), 0);
        STRING_OBJECT hNowName = STRING_hCreate(sMarket.sName.c_str(), 0);
        if (hNowId != nullptr && hNowName != nullptr &&
            (!SEEK_bSameText(hId, hNowId) || !SEEK_bSameText(hName, hNowName)))
        {
            // The market was renamed since: the item keeps the list's texts.
            (void)SEEK_bWriteKey(hChild, kacKeyMarketId, hNowId, FALSE);
            (void)SEEK_bWriteKey(hChild, kacKeyMarketName, hNowName, FALSE);
        }
        if (hNowId != nullptr && hNowName != nullptr)
        {
            std::swap(hId, hNowId);
            std::swap(hName, hNowName);
        }
        SEEK_vDestroyStrings({hNowId, hNowName});
    }
    (void)eRegister(psService, hMarket, hName, hId, hChild, nullptr);
    CID_vRelease(hMarket);
    SEEK_vDestroyStrings({hId, hName});
}

BOOLEAN bStart(SEEK_SERVICE_STRUCT* psService)
{
    SEEK_vRestoreEach(psService, vRestore);
    return TRUE;
}

BOOLEAN bAlertFilter(SEEK_SERVICE_STRUCT* psService, CAL_ALERT_OBJECT hAlert)
{
    SEEK_REG_ITEM_STRUCT* psItem = SEEK_psItem(CAL_ALERT_hContent(hAlert));
    if (psService->eState != SEEK_STATE_ENABLED || psItem == nullptr || psItem->un8Enabled == 0)
    {
        return FALSE;
    }
    // One alert per enabling.
    psItem->un8Enabled = 0;
    (void)SEEK_REG_ITEM_eWriteEnabled(psItem, TRUE);
    return TRUE;
}

void vReleaseItemContent(SEEK_REG_ITEM_STRUCT* psItem)
{
    if (psItem->sContent.hCidA != nullptr)
    {
        CID_vDestroy(psItem->sContent.hCidA);
        psItem->sContent.hCidA = nullptr;
    }
}

int32_t n32PrintItem(SEEK_REG_ITEM_STRUCT* psItem, OSAL_FILE_OBJECT hFile, uint8_t /*un8Level*/)
{
    return psItem == nullptr || hFile == nullptr ? -1 : 0;
}

// An enabled market is matched against the channels at once: its report may be on air already.
BOOLEAN bItemOption(SEEK_REG_ITEM_STRUCT* /*psItem*/)
{
    return TRUE;
}

// The report content of a channel: its market identifier, or null (10 no channel in *peResult).
CID_OBJECT hMarketOf(DECODER_OBJECT hDecoder, int16_t n16ChannelId, KRA_RETURN_CODE_ENUM* peResult)
{
    CDO_OBJECT hCdo = SEEK_hChannelCdo(hDecoder, n16ChannelId);
    *peResult = hCdo != nullptr ? SEEK_RESULT_SUCCESS : SEEK_RESULT_BAD_ARGUMENT;
    return hCdo != nullptr && CDO_eType(hCdo) == CDO_REPORT ? REPORT_hMarketCID(hCdo) : nullptr;
}

} // namespace

const SEEK_KIND_DESCRIPTOR_STRUCT TW_SEEK_DESCRIPTOR = {
    SEEK_SERVICE_TRAFFIC_WEATHER,
    {bStart, nullptr, nullptr, bAlertFilter},
    {vReleaseItemContent, n32PrintItem, bItemOption},
};

KRA_RETURN_CODE_ENUM TW_SEEK_eRegisteredStatus(DECODER_OBJECT hDecoder, int16_t n16ChannelId,
                                               uint32_t* peStatus)
{
    if (peStatus == nullptr)
    {
        return SEEK_RESULT_BAD_ARGUMENT;
    }
    SEEK_ServiceCall oCall(hDecoder, SEEK_SERVICE_TRAFFIC_WEATHER);
    SEEK_SERVICE_STRUCT* psService = oCall.ps();
    KRA_RETURN_CODE_ENUM eResult = oCall.eResult();
    if (psService == nullptr)
    {
        return eResult;
    }
    CID_OBJECT hMarket = hMarketOf(hDecoder, n16ChannelId, &eResult);
    if (eResult != SEEK_RESULT_SUCCESS)
    {
        return eResult;
    }
    *peStatus = hMarket == nullptr                                    ? SEEK_STATUS_NOT_AVAILABLE
                : CAL_bIsRegistered(psService->hCal, hMarket) == TRUE ? SEEK_STATUS_REGISTERED
                                                                      : SEEK_STATUS_NOT_REGISTERED;
    return SEEK_RESULT_SUCCESS;
}

KRA_RETURN_CODE_ENUM TW_SEEK_eRegisterChannelContent(DECODER_OBJECT hDecoder, int16_t n16ChannelId,
                                                     SEEK_REG_ITEM_OBJECT* phItem)
{
    if (phItem == nullptr)
    {
        return SEEK_RESULT_BAD_ARGUMENT;
    }
    *phItem = nullptr;
    SEEK_ServiceCall oCall(hDecoder, SEEK_SERVICE_TRAFFIC_WEATHER);
    SEEK_SERVICE_STRUCT* psService = oCall.ps();
    KRA_RETURN_CODE_ENUM eResult = oCall.eResult();
    if (psService == nullptr)
    {
        return eResult;
    }
    CID_OBJECT hMarket = hMarketOf(hDecoder, n16ChannelId, &eResult);
    if (eResult != SEEK_RESULT_SUCCESS)
    {
        return eResult;
    }
    return hMarket == nullptr ? SEEK_RESULT_NO_CONTENT : eRegisterMarket(psService, hMarket, phItem);
}

KRA_RETURN_CODE_ENUM TW_SEEK_eRegisterMarket(DECODER_OBJECT hDecoder, CID_OBJECT hMarket,
                                             SEEK_REG_ITEM_OBJECT* phItem)
{
    if (hMarket == nullptr || phItem == nullptr)
    {
        return SEEK_RESULT_BAD_ARGUMENT;
    }
    *phItem = nullptr;
    SEEK_ServiceCall oCall(hDecoder, SEEK_SERVICE_TRAFFIC_WEATHER);
    SEEK_SERVICE_STRUCT* psService = oCall.ps();
    KRA_RETURN_CODE_ENUM eResult = oCall.eResult();
    return psService == nullptr ? eResult : eRegisterMarket(psService, hMarket, phItem);
}

CID_OBJECT TW_SEEK_hMarketCID(SEEK_REG_ITEM_OBJECT hItem)
{
    SEEK_ItemLock oLock(hItem);
    // The identifier of the item's own registration, also outside an item walk.
    return SEEK_psItemOf(hItem, SEEK_SERVICE_TRAFFIC_WEATHER) != nullptr ? CAL_CONTENT_hCID(hItem) : nullptr;
}

STRING_OBJECT TW_SEEK_hMarketName(SEEK_REG_ITEM_OBJECT hItem)
{
    SEEK_ItemLock oLock(hItem);
    return SEEK_psItemOf(hItem, SEEK_SERVICE_TRAFFIC_WEATHER) != nullptr ? CAL_CONTENT_hArtistText(hItem)
                                                                         : nullptr;
}

STRING_OBJECT TW_SEEK_hMarketId(SEEK_REG_ITEM_OBJECT hItem)
{
    SEEK_ItemLock oLock(hItem);
    return SEEK_psItemOf(hItem, SEEK_SERVICE_TRAFFIC_WEATHER) != nullptr ? CAL_CONTENT_hTitleText(hItem)
                                                                         : nullptr;
}
