// The decoder's configuration: its tag "DECODER" (instance = decoder name) under the module's
// tag, the start channel it keeps there, and the user's lock and skip lists restored from it at
// start and sent to the module. A module without a usable tag leaves the decoder without
// configuration: nothing is then read or written, and every step here accepts the null tag.

#include <cstring>

#include "audio/audio_api.h"
#include "audio/ccache.h"
#include "audio/channel.h"
#include "audio/decoder_internal.h"
#include "core/kra_string.h"
#include "link/module.h"
#include "osal/osal.h"

namespace
{

constexpr const char* DECODER_TAG_NAME = "DECODER";               // the decoder's tag
constexpr const char* DECODER_KEY_LAST_TUNED = "LastTunedServId"; // the last tuned service id

// One of the two user lists.
struct LIST_KIND_STRUCT
{
    const char* pacTag;     // the list's tag under the decoder's
    const char* pacArray;   // the memory name of the id array sent to the module
    uint32_t un32Attribute; // the channel attribute it sets (CHANNEL_ATTRIBUTE_*)
    uint32_t un32UserBit;   // and the user bit (CHANNEL_USER_*)
    BOOLEAN(*bSend)
    (DECODER_OBJECT hDecoder, const int16_t* pan16ServiceIds, uint32_t un32Count); // the glue's
};

constexpr LIST_KIND_STRUCT gasLists[] = {
    {DECODER_TAG_LOCKED, "ChanLockAttrs", CHANNEL_ATTRIBUTE_LOCKED, CHANNEL_USER_LOCKED, RADIO_bLockListSet},
    {DECODER_TAG_SKIPPED, "ChanSkipedAttrs", CHANNEL_ATTRIBUTE_SKIPPED, CHANNEL_USER_SKIPPED,
     RADIO_bSkipListSet},
};

// A stored service id: TRUE for a readable integer within the service-id range.
bool bReadServiceId(TAG_OBJECT hTag, int16_t* pn16ServiceId)
{
    int32_t n32Value = 0;
    int32_t* pn32Value = &n32Value;
    if (hTag == nullptr ||
        TAG_eGetTagValue(hTag, TAG_TYPE_INTEGER, &pn32Value, nullptr) != KRA_RETURN_CODE_SUCCESS ||
        n32Value < 0 || n32Value > AUDIO_SERVICE_ID_MAX)
    {
        return false;
    }
    *pn16ServiceId = static_cast<int16_t>(n32Value);
    return true;
}

// The walk of a list tag's children into the id array.
struct RESTORE_STRUCT
{
    DECODER_STRUCT* psDecoder;      // the decoder
    const LIST_KIND_STRUCT* psKind; // the list
    int16_t* pan16Ids;              // the array
    uint32_t un32Capacity;          // its entries
    uint32_t un32Count;             // entries filled
    bool bFailed;                   // a channel could not be had
};

BOOLEAN bRestoreEntry(TAG_OBJECT hChild, void* pvRestore)
{
    auto* psRestore = static_cast<RESTORE_STRUCT*>(pvRestore);
    int16_t n16ServiceId = AUDIO_ID_NONE;
    if (std::strcmp(STRING_pacCStr(TAG_hName(hChild)), DECODER_KEY_SERVICE_ID) != 0 ||
        !bReadServiceId(hChild, &n16ServiceId))
    {
        // An entry that does not hold a service id is passed over.
        return TRUE;
    }
    const KRA_OBJECT hChannel =
        CCACHE_hGetChannel(psRestore->psDecoder->hCCache, n16ServiceId, AUDIO_ID_NONE, TRUE);
    if (hChannel == nullptr)
    {
        psRestore->bFailed = true;
        return FALSE;
    }
    (void)CHANNEL_un8SetAttributes(hChannel, psRestore->psKind->un32Attribute);
    (void)CHANNEL_un8SetUserBits(hChannel, psRestore->psKind->un32UserBit);
    if (psRestore->un32Count < psRestore->un32Capacity)
    {
        psRestore->pan16Ids[psRestore->un32Count++] = n16ServiceId;
    }
    return TRUE;
}

} // namespace

bool DECODER_bConfigTag(KRA_OBJECT /*hDecoder*/, DECODER_STRUCT* psDecoder)
{
    TAG_OBJECT hTag = nullptr;
    const KRA_RETURN_CODE_ENUM eTag =
        TAG_eGet(DECODER_TAG_NAME, MODULE_hTag(psDecoder->hModule), &hTag, psDecoder->pacName, TRUE);
    if (eTag == KRA_RETURN_CODE_LOCK_FAILED)
    {
        // No usable module tag: the decoder runs without configuration.
        psDecoder->hTag = nullptr;
        return true;
    }
    if (eTag != KRA_RETURN_CODE_SUCCESS || hTag == nullptr)
    {
        return false;
    }
    psDecoder->hTag = hTag;
    return true;
}

int16_t DECODER_n16StartServiceId(DECODER_STRUCT* psDecoder)
{
    if (psDecoder->hTag == nullptr)
    {
        return AUDIO_DEFAULT_SERVICE_ID;
    }
    if (MODULE_bDecoderServicesEnabled(psDecoder->hModule) == TRUE)
    {
        const int16_t n16MixFirst = BLEND_n16ActiveFirstComponent(psDecoder->hTag);
        if (n16MixFirst != AUDIO_ID_NONE)
        {
            return n16MixFirst;
        }
    }
    TAG_OBJECT hKey = nullptr;
    int16_t n16ServiceId = AUDIO_DEFAULT_SERVICE_ID;
    if (TAG_eGet(DECODER_KEY_LAST_TUNED, psDecoder->hTag, &hKey, nullptr, TRUE) == KRA_RETURN_CODE_SUCCESS &&
        bReadServiceId(hKey, &n16ServiceId))
    {
        return n16ServiceId;
    }
    return AUDIO_DEFAULT_SERVICE_ID;
}

bool DECODER_bRestoreList(KRA_OBJECT hDecoder, DECODER_STRUCT* psDecoder, bool bLocks)
{
    const LIST_KIND_STRUCT& rKind = gasLists[bLocks ? 0 : 1];
    if (psDecoder->hTag == nullptr)
    {
        return true;
    }
    TAG_OBJECT hList = nullptr;
    const KRA_RETURN_CODE_ENUM eList = TAG_eGet(rKind.pacTag, psDecoder->hTag, &hList, nullptr, TRUE);
    if (eList == KRA_RETURN_CODE_LOCK_FAILED)
    {
        return true;
    }
    uint32_t un32Children = 0;
    if (eList != KRA_RETURN_CODE_SUCCESS || hList == nullptr ||
        TAG_eNumChildren(hList, &un32Children) != KRA_RETURN_CODE_SUCCESS)
    {
        return false;
    }
    int16_t* pan16Ids = nullptr;
    if (un32Children > 0)
    {
        pan16Ids = static_cast<int16_t*>(
            OSAL_pvMemoryAllocate(rKind.pacArray, un32Children * sizeof(int16_t), FALSE));
        if (pan16Ids == nullptr)
        {
            return false;
        }
        for (uint32_t i = 0; i < un32Children; ++i)
        {
            pan16Ids[i] = AUDIO_ID_NONE;
        }
    }
    RESTORE_STRUCT sRestore = {psDecoder, &rKind, pan16Ids, un32Children, 0, false};
    const bool bWalked = un32Children == 0 ||
                         (TAG_eIterateChildren(hList, bRestoreEntry, &sRestore) == KRA_RETURN_CODE_SUCCESS &&
                          !sRestore.bFailed);
    const bool bSent = bWalked && rKind.bSend(hDecoder, pan16Ids, sRestore.un32Count) == TRUE;
    if (pan16Ids != nullptr)
    {
        OSAL_vMemoryFree(pan16Ids);
    }
    return bSent;
}
