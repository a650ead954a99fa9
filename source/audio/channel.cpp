// Channels: ids, subscription, own content description, art association and notifications.
#include "audio/channel.h"

#include <cstdio>

#include "audio/audio_api.h"

// ---------------------------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------------------------

namespace
{

// Tells a channel from other library objects.
constexpr uint32_t CHANNEL_SIGNATURE = 0x4348414e; // "CHAN"

// Object name "CHANNEL:%d-%d" with channel id then service id.
constexpr const char* CHANNEL_NAME_FORMAT = "CHANNEL:%d-%d";

// Every change bit a channel knows.
constexpr uint32_t CHANNEL_ALL_EVENTS = 0x1ffff;

struct CHANNEL_STRUCT
{
    uint32_t un32Signature;            // CHANNEL_SIGNATURE while alive
    int16_t n16ServiceId;              // CHANNEL_ID_NONE for none
    uint32_t un32Attributes;           // CHANNEL_ATTRIBUTE_* bits
    int16_t n16ChannelId;              // CHANNEL_ID_NONE for none
    CDO_OBJECT hCdo;                   // own content description
    KRA_OBJECT hArtAssociation;        // art service handle from the cache
    KRAU_CALLBACK_LIST_STRUCT sNotify; // change notifications
};

CHANNEL_STRUCT* psChannel(CHANNEL_OBJECT hChannel)
{
    if (KRAO_bValid(hChannel) != TRUE)
    {
        return nullptr;
    }
    CHANNEL_STRUCT* psCh = static_cast<CHANNEL_STRUCT*>(hChannel);
    return (psCh->un32Signature == CHANNEL_SIGNATURE) ? psCh : nullptr;
}

void vDeliver(CHANNEL_STRUCT* psCh, uint32_t un32Events)
{
    (void)KRAU_un32SetEvents(&psCh->sNotify, un32Events);
    (void)KRAU_bNotify(&psCh->sNotify);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Operations
// ---------------------------------------------------------------------------------------------

CHANNEL_OBJECT CHANNEL_hCreate(CCACHE_OBJECT hCache, int16_t n16ServiceId, int16_t n16ChannelId)
{
    char acName[KRAO_NAME_BUFFER_SIZE];
    (void)snprintf(acName, sizeof(acName), CHANNEL_NAME_FORMAT, n16ChannelId, n16ServiceId);
    CHANNEL_STRUCT* psCh =
        static_cast<CHANNEL_STRUCT*>(KRAO_hCreate(acName, sizeof(CHANNEL_STRUCT), hCache, 0));
    if (psCh == nullptr)
    {
        return KRA_INVALID_OBJECT;
    }
    psCh->n16ServiceId = n16ServiceId;
    psCh->n16ChannelId = n16ChannelId;
    if (n16ChannelId != CHANNEL_ID_NONE)
    {
        psCh->un32Attributes |= CHANNEL_ATTRIBUTE_IN_LINEUP;
    }
    // A null callback registers nothing and leaves the list usable.
    (void)KRAU_bInitialize(&psCh->sNotify, psCh, CHANNEL_INITIAL_EVENTS, CHANNEL_ALL_EVENTS, nullptr,
                           nullptr);
    psCh->un32Signature = CHANNEL_SIGNATURE;
    psCh->hCdo = CDO_hCreate(psCh);
    if (psCh->hCdo == CDO_INVALID_OBJECT)
    {
        CHANNEL_vDestroy(psCh);
        return KRA_INVALID_OBJECT;
    }
    return psCh;
}

void CHANNEL_vDestroy(CHANNEL_OBJECT hChannel)
{
    CHANNEL_STRUCT* psCh = psChannel(hChannel);
    if (psCh == nullptr)
    {
        return;
    }
    if (psCh->hCdo != CDO_INVALID_OBJECT)
    {
        CDO_vDestroy(psCh->hCdo);
        psCh->hCdo = CDO_INVALID_OBJECT;
    }
    KRAU_vDestroy(&psCh->sNotify);
    psCh->un32Signature = 0;
    KRAO_vDestroy(psCh);
}

uint32_t CHANNEL_un32EventMask(CHANNEL_OBJECT hChannel)
{
    CHANNEL_STRUCT* psCh = psChannel(hChannel);
    return (psCh != nullptr) ? KRAU_un32TakeEvents(&psCh->sNotify) : 0;
}

int16_t CHANNEL_n16ServiceId(CHANNEL_OBJECT hChannel)
{
    CHANNEL_STRUCT* psCh = psChannel(hChannel);
    return (psCh != nullptr) ? psCh->n16ServiceId : CHANNEL_ID_NONE;
}

int16_t CHANNEL_n16ChannelId(CHANNEL_OBJECT hChannel)
{
    CHANNEL_STRUCT* psCh = psChannel(hChannel);
    return (psCh != nullptr) ? psCh->n16ChannelId : CHANNEL_ID_NONE;
}

CDO_OBJECT CHANNEL_hOwnCDO(CHANNEL_OBJECT hChannel)
{
    CHANNEL_STRUCT* psCh = psChannel(hChannel);
    return (psCh != nullptr) ? psCh->hCdo : CDO_INVALID_OBJECT;
}

KRA_RETURN_CODE_ENUM CHANNEL_eIsSubscribed(CHANNEL_OBJECT hChannel, BOOLEAN* pbSubscribed)
{
    CHANNEL_STRUCT* psCh = psChannel(hChannel);
    if ((psCh == nullptr) || (pbSubscribed == nullptr))
    {
        return KRA_RETURN_CODE_ERROR;
    }
    *pbSubscribed = ((psCh->un32Attributes & CHANNEL_ATTRIBUTE_SUBSCRIBED) != 0) ? TRUE : FALSE;
    return KRA_RETURN_CODE_SUCCESS;
}

uint8_t CHANNEL_un8SetAttributes(CHANNEL_OBJECT hChannel, uint32_t un32Mask)
{
    CHANNEL_STRUCT* psCh = psChannel(hChannel);
    if (psCh == nullptr)
    {
        return CHANNEL_ATTRIBUTES_INVALID;
    }
    if ((psCh->un32Attributes & un32Mask) != 0)
    {
        return CHANNEL_ATTRIBUTES_UNCHANGED;
    }
    psCh->un32Attributes |= un32Mask;
    vDeliver(psCh, CHANNEL_EVENT_ATTRIBUTES);
    return CHANNEL_ATTRIBUTES_NOTIFIED;
}

uint8_t CHANNEL_un8ClearAttributes(CHANNEL_OBJECT hChannel, uint32_t un32Mask)
{
    CHANNEL_STRUCT* psCh = psChannel(hChannel);
    if (psCh == nullptr)
    {
        return CHANNEL_ATTRIBUTES_INVALID;
    }
    if ((psCh->un32Attributes & un32Mask) == 0)
    {
        return CHANNEL_ATTRIBUTES_UNCHANGED;
    }
    psCh->un32Attributes &= ~un32Mask;
    vDeliver(psCh, CHANNEL_EVENT_ATTRIBUTES);
    return CHANNEL_ATTRIBUTES_NOTIFIED;
}

BOOLEAN CHANNEL_bRegister(CHANNEL_OBJECT hChannel, uint32_t un32Mask, KRAU_CALLBACK tnCallback,
                          void* pvUserData)
{
    CHANNEL_STRUCT* psCh = psChannel(hChannel);
    if (psCh == nullptr)
    {
        return FALSE;
    }
    return KRAU_bRegister(&psCh->sNotify, un32Mask, tnCallback, pvUserData, 0);
}

BOOLEAN CHANNEL_bUnregister(CHANNEL_OBJECT hChannel, KRAU_CALLBACK tnCallback, void* pvUserData)
{
    CHANNEL_STRUCT* psCh = psChannel(hChannel);
    if (psCh == nullptr)
    {
        return FALSE;
    }
    return KRAU_bUnregister(&psCh->sNotify, tnCallback, pvUserData);
}

void CHANNEL_vNotify(CHANNEL_OBJECT hChannel, uint32_t un32Events)
{
    CHANNEL_STRUCT* psCh = psChannel(hChannel);
    if (psCh != nullptr)
    {
        vDeliver(psCh, un32Events);
    }
}

KRA_OBJECT CHANNEL_hArtAssociation(CHANNEL_OBJECT hChannel)
{
    CHANNEL_STRUCT* psCh = psChannel(hChannel);
    return (psCh != nullptr) ? psCh->hArtAssociation : KRA_INVALID_OBJECT;
}

BOOLEAN CHANNEL_bSetArtAssociation(CHANNEL_OBJECT hChannel, KRA_OBJECT hArtService)
{
    CHANNEL_STRUCT* psCh = psChannel(hChannel);
    if ((psCh == nullptr) || (psCh->hArtAssociation == hArtService))
    {
        return FALSE;
    }
    psCh->hArtAssociation = hArtService;
    (void)CDO_eUpdateArt(psCh->hCdo, psCh);
    return TRUE;
}

CID_OBJECT CHANNEL_hCreateCid(CHANNEL_OBJECT hChannel, uint32_t eType, const void* pvRaw)
{
    if (psChannel(hChannel) == nullptr)
    {
        return CID_INVALID_OBJECT;
    }
    return CCACHE_hCreateCid(KRAO_hParent(hChannel), eType, pvRaw);
}

static_assert(CDO_CHANGE_TITLE == CHANNEL_EVENT_TITLE && CDO_CHANGE_ARTIST == CHANNEL_EVENT_ARTIST &&
                  CDO_CHANGE_COMPOSER == CHANNEL_EVENT_COMPOSER &&
                  CDO_CHANGE_CONTENTINFO == CHANNEL_EVENT_CONTENTINFO && CDO_CHANGE_ART == CHANNEL_EVENT_ART,
              "descriptions notify with the channel's own change bits");

void CHANNEL_vFillCdoServices(CDO_SERVICES_STRUCT* psServices)
{
    psServices->hChannelOwnCdo = CHANNEL_hOwnCDO;
    psServices->eChannelIsSubscribed = CHANNEL_eIsSubscribed;
    psServices->n16ChannelServiceId = CHANNEL_n16ServiceId;
    psServices->vChannelNotify = CHANNEL_vNotify;
    psServices->hChannelArtAssociation = CHANNEL_hArtAssociation;
    psServices->hChannelCreateCid = CHANNEL_hCreateCid;
}

void CHANNEL_vUpdateArt(KRA_OBJECT /*hChannel*/, BOOLEAN /*bNotify*/)
{
    // Least behaviour until the line-up lands: channels carry no channel art.
}
