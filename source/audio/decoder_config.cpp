// The decoder's configuration: its tag "DECODER" (instance = decoder name) under the module's
// tag, the start channel it keeps there, and the user's lock and skip lists restored from it at
// start and sent to the module. A module without a usable tag leaves the decoder without
// configuration: nothing is then read or written, and every step here accepts the null tag.

#include <cstdio>
#include <cstring>
#include <iterator>
#include <mutex>

#include "audio/audio_api.h"
#include "audio/blend.h"
#include "audio/ccache.h"
#include "audio/channel.h"
#include "audio/decoder_internal.h"
#include "core/kra.h"
#include "core/kra_cdo.h"
#include "core/kra_cm.h"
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

bool DECODER_bWriteLastTuned(DECODER_STRUCT* psDecoder, int16_t n16ServiceId)
{
    if (psDecoder->hTag == nullptr)
    {
        return true;
    }
    TAG_OBJECT hKey = nullptr;
    if (TAG_eGet(DECODER_KEY_LAST_TUNED, psDecoder->hTag, &hKey, nullptr, TRUE) != KRA_RETURN_CODE_SUCCESS ||
        hKey == nullptr)
    {
        return false;
    }
    int16_t n16Stored = AUDIO_ID_NONE;
    if (bReadServiceId(hKey, &n16Stored) && n16Stored == n16ServiceId)
    {
        return true;
    }
    const int32_t n32Value = n16ServiceId;
    return TAG_eSetTagValue(hKey, TAG_TYPE_INTEGER, &n32Value, sizeof(n32Value), TRUE) ==
           KRA_RETURN_CODE_SUCCESS;
}

namespace
{

// The "BlendChannel" entries of the decoder's "BLEND" tag, gathered before any is removed.
struct MIX_TAGS_STRUCT
{
    TAG_OBJECT ahTags[AUDIO_MIX_SLOTS_MAX * 2]; // the entries seen (a bounded number)
    uint32_t un32Count;                         // entries gathered
};

BOOLEAN bGatherMix(TAG_OBJECT hChild, void* pvTags)
{
    auto* psTags = static_cast<MIX_TAGS_STRUCT*>(pvTags);
    if (std::strcmp(STRING_pacCStr(TAG_hName(hChild)), BLEND_CHANNEL_TAG) == 0 &&
        psTags->un32Count < std::size(psTags->ahTags))
    {
        psTags->ahTags[psTags->un32Count++] = hChild;
    }
    return TRUE;
}

} // namespace

void DECODER_vLoadMixes(KRA_OBJECT hDecoder, DECODER_STRUCT* psDecoder)
{
    TAG_OBJECT hBlend = nullptr;
    if (psDecoder->hTag == nullptr || psDecoder->un8MixCount == 0 ||
        TAG_eGet(BLEND_TAG, psDecoder->hTag, &hBlend, nullptr, FALSE) != KRA_RETURN_CODE_SUCCESS ||
        hBlend == nullptr)
    {
        return;
    }
    MIX_TAGS_STRUCT sTags = {};
    (void)TAG_eIterateChildren(hBlend, bGatherMix, &sTags);
    uint8_t un8Option = 0;
    (void)KRA_bGetOption(KRA_OPTION_0, &un8Option);
    for (uint32_t i = 0; i < sTags.un32Count; ++i)
    {
        uint8_t un8Slot = 0;
        const BLEND_OBJECT hMix = BLEND_hRestore(hDecoder, sTags.ahTags[i], &un8Slot, un8Option);
        if (hMix == nullptr || un8Slot >= psDecoder->un8MixCount)
        {
            // A mix that cannot come back is forgotten.
            (void)TAG_eRemove(sTags.ahTags[i], TRUE);
            continue;
        }
        psDecoder->ahMixes[un8Slot] = hMix;
    }
}

// ---------------------------------------------------------------------------------------------
// The texts unsubscribed channels show
// ---------------------------------------------------------------------------------------------

namespace
{

// The placeholder texts, their keys and fields.
struct PLACEHOLDER_KEY_STRUCT
{
    const char* pacKey; // the key under the decoder's tag
    uint32_t un32Mask;  // the field (CDO_FIELD_*)
};
constexpr PLACEHOLDER_KEY_STRUCT gasPlaceholderKeys[] = {
    {"UnsubscribedArtistText", CDO_FIELD_ARTIST},
    {"UnsubscribedTitleText", CDO_FIELD_TITLE},
    {"UnsubscribedComposerText", CDO_FIELD_COMPOSER},
    {"UnsubscribedContentInfoText", CDO_FIELD_CONTENTINFO},
};
constexpr uint32_t DECODER_PLACEHOLDER_FIELDS = 0xF;   // every field
constexpr uint32_t DECODER_PLACEHOLDER_CHANGES = 0xE0; // what an unsubscribed channel hears
constexpr const char* DECODER_TEXT_COPY_MEMORY = "DECODER:CSTR";
constexpr size_t DECODER_NUMBER_CAPACITY = 32; // the subscription number's bound
constexpr size_t DECODER_TEXT_LIMIT = 1024;    // the longest stored text taken

// The telephone number of the default text (a setting; the built-in one reaches nobody).
std::mutex gsNumberMutex;
char gacNumber[DECODER_NUMBER_CAPACITY + 1] = "555-0100";

BOOLEAN bNotifyUnsubscribed(KRA_OBJECT hChannel, void* /*pvArg*/)
{
    BOOLEAN bSubscribed = TRUE;
    if (CHANNEL_eIsSubscribed(hChannel, &bSubscribed) == KRA_RETURN_CODE_SUCCESS && bSubscribed != TRUE)
    {
        CHANNEL_vNotify(hChannel, DECODER_PLACEHOLDER_CHANGES);
    }
    return TRUE;
}

// The text goes to the placeholder's fields of the mask, to their keys, and unsubscribed
// channels hear of it.
bool bApplyPlaceholderText(DECODER_STRUCT* psDecoder, const char* pacText, uint32_t un32Mask)
{
    const KRA_OBJECT hPlaceholder = CCACHE_hPlaceholder(psDecoder->hCCache, FALSE);
    const CDO_TEXT_DATA_STRUCT sTexts = {pacText, pacText, pacText, pacText};
    if (hPlaceholder == nullptr ||
        CDO_eUpdateText(hPlaceholder, &sTexts, un32Mask) != KRA_RETURN_CODE_SUCCESS)
    {
        return false;
    }
    bool bWritten = true;
    STRING_OBJECT hValue = psDecoder->hTag != nullptr ? STRING_hCreate(pacText, 0) : nullptr;
    if (psDecoder->hTag != nullptr && hValue == nullptr)
    {
        bWritten = false;
    }
    else if (psDecoder->hTag != nullptr)
    {
        for (const PLACEHOLDER_KEY_STRUCT& rKey : gasPlaceholderKeys)
        {
            TAG_OBJECT hKey = nullptr;
            if ((un32Mask & rKey.un32Mask) != 0 &&
                (TAG_eGet(rKey.pacKey, psDecoder->hTag, &hKey, nullptr, TRUE) != KRA_RETURN_CODE_SUCCESS ||
                 TAG_eSetTagValue(hKey, TAG_TYPE_STRING, hValue, 0, FALSE) != KRA_RETURN_CODE_SUCCESS))
            {
                bWritten = false;
            }
        }
        STRING_vDestroy(hValue);
        (void)CM_eRequestSave();
    }
    (void)CCACHE_bIterateChannels(psDecoder->hCCache, TRUE, bNotifyUnsubscribed, nullptr);
    return bWritten;
}

} // namespace

BOOLEAN DECODER_bSetSubscribeNumber(const char* pacNumber)
{
    if (pacNumber == nullptr || std::strlen(pacNumber) > DECODER_NUMBER_CAPACITY)
    {
        return FALSE;
    }
    const std::lock_guard<std::mutex> oGuard(gsNumberMutex);
    (void)std::snprintf(gacNumber, sizeof(gacNumber), "%s", pacNumber);
    return TRUE;
}

void DECODER_vDefaultPlaceholderText(char* pacOut, size_t tSize)
{
    const std::lock_guard<std::mutex> oGuard(gsNumberMutex);
    (void)std::snprintf(pacOut, tSize, "Call %s to Subscribe", gacNumber);
}

bool DECODER_bLoadPlaceholderTexts(DECODER_STRUCT* psDecoder)
{
    if (psDecoder->hTag == nullptr)
    {
        char acDefault[DECODER_NUMBER_CAPACITY + sizeof("Call  to Subscribe")];
        DECODER_vDefaultPlaceholderText(acDefault, sizeof(acDefault));
        return bApplyPlaceholderText(psDecoder, acDefault, DECODER_PLACEHOLDER_FIELDS);
    }
    for (const PLACEHOLDER_KEY_STRUCT& rKey : gasPlaceholderKeys)
    {
        TAG_OBJECT hKey = nullptr;
        const KRA_RETURN_CODE_ENUM eKey = TAG_eGet(rKey.pacKey, psDecoder->hTag, &hKey, nullptr, FALSE);
        if (eKey != KRA_RETURN_CODE_SUCCESS)
        {
            return false;
        }
        STRING_OBJECT hText = nullptr;
        if (hKey == nullptr ||
            TAG_eGetTagValue(hKey, TAG_TYPE_STRING, &hText, nullptr) != KRA_RETURN_CODE_SUCCESS)
        {
            // A missing key, or a text that cannot be read, leaves the placeholder as it is.
            continue;
        }
        const char* pacStored = STRING_pacCStr(hText);
        const size_t tLength = strnlen(pacStored, DECODER_TEXT_LIMIT);
        auto* pacCopy =
            static_cast<char*>(OSAL_pvMemoryAllocate(DECODER_TEXT_COPY_MEMORY, tLength + 1, FALSE));
        bool bApplied = pacCopy != nullptr;
        if (bApplied)
        {
            std::memcpy(pacCopy, pacStored, tLength);
            pacCopy[tLength] = '\0';
            bApplied = bApplyPlaceholderText(psDecoder, pacCopy, rKey.un32Mask);
            OSAL_vMemoryFree(pacCopy);
        }
        STRING_vDestroy(hText);
        if (!bApplied)
        {
            return false;
        }
    }
    return true;
}

KRA_RETURN_CODE_ENUM DECODER_eSetUnsubscribedText(DECODER_OBJECT hDecoder, const char* pacText,
                                                  uint32_t un32Mask)
{
    if (pacText == nullptr || un32Mask == 0 || un32Mask > DECODER_PLACEHOLDER_FIELDS)
    {
        return KRA_RETURN_CODE_INVALID_INPUT;
    }
    DECODER_Lock oLock(hDecoder);
    if (!oLock.held())
    {
        return KRA_RETURN_CODE_ERROR;
    }
    return bApplyPlaceholderText(oLock.ps(), pacText, un32Mask) ? KRA_RETURN_CODE_SUCCESS
                                                                : KRA_RETURN_CODE_ERROR;
}
