// The user's lock and skip lists: the slots that lock, unlock, skip and unskip a channel (its
// user bit, its "ServiceId" entry under "Locked" / "Skipped" of the decoder's tag) and event 23,
// which sends the whole list to the module. Event 23 is posted at most once while a list is
// pending, so several changes before the task runs send one list.

#include <cstring>

#include "audio/audio_api.h"
#include "audio/ccache.h"
#include "audio/channel.h"
#include "audio/decoder.h"
#include "audio/decoder_internal.h"
#include "core/kra_string.h"
#include "osal/osal.h"

namespace
{

// One of the two lists.
struct LIST_STRUCT
{
    const char* pacTag;     // its tag under the decoder's
    const char* pacArray;   // the memory name of the id array sent to the module
    uint32_t un32Attribute; // the channel attribute (CHANNEL_ATTRIBUTE_*)
    uint32_t un32UserBit;   // the user bit (CHANNEL_USER_*)
    uint32_t un32Pending;   // its pending bit (DECODER_LISTS_*)
    BOOLEAN(*bSend)
    (DECODER_OBJECT hDecoder, const int16_t* pan16ServiceIds, uint32_t un32Count); // the glue's
    bool bDefaultsAllowed; // the default and second fallback services may be on it
};

constexpr LIST_STRUCT gsLocks = {DECODER_TAG_LOCKED,
                                 "ChanLockAttrs",
                                 CHANNEL_ATTRIBUTE_LOCKED,
                                 CHANNEL_USER_LOCKED,
                                 DECODER_LISTS_LOCKS,
                                 RADIO_bLockListSet,
                                 false};
constexpr LIST_STRUCT gsSkips = {DECODER_TAG_SKIPPED,
                                 "ChanSkipAttrs",
                                 CHANNEL_ATTRIBUTE_SKIPPED,
                                 CHANNEL_USER_SKIPPED,
                                 DECODER_LISTS_SKIPS,
                                 RADIO_bSkipListSet,
                                 true};

// Finds the entry of a service id under a list tag.
struct FIND_STRUCT
{
    int16_t n16ServiceId; // looked for
    TAG_OBJECT hFound;    // the entry, or null
};

BOOLEAN bFindEntry(TAG_OBJECT hChild, void* pvFind)
{
    auto* psFind = static_cast<FIND_STRUCT*>(pvFind);
    int32_t n32Value = 0;
    int32_t* pn32Value = &n32Value;
    if (std::strcmp(STRING_pacCStr(TAG_hName(hChild)), DECODER_KEY_SERVICE_ID) == 0 &&
        TAG_eGetTagValue(hChild, TAG_TYPE_INTEGER, &pn32Value, nullptr) == KRA_RETURN_CODE_SUCCESS &&
        n32Value == psFind->n16ServiceId)
    {
        psFind->hFound = hChild;
        return FALSE;
    }
    return TRUE;
}

// Posts event 23 for the list unless it is pending already. TRUE when pending afterwards.
bool bMarkPending(KRA_OBJECT hDecoder, DECODER_STRUCT* psDecoder, const LIST_STRUCT& rList)
{
    if ((psDecoder->un32ListsPending & rList.un32Pending) != 0)
    {
        return true;
    }
    const DECODER_RESEND_LISTS_PAYLOAD sLists = {static_cast<uint8_t>(&rList == &gsLocks ? 1 : 0),
                                                 static_cast<uint8_t>(&rList == &gsSkips ? 1 : 0)};
    if (!DECODER_bPost(hDecoder, DECODER_EVENT_TYPE_RESEND_LISTS, &sLists, sizeof(sLists), 0))
    {
        return false;
    }
    psDecoder->un32ListsPending |= rList.un32Pending;
    return true;
}

// Puts a channel on a list (bOn) or takes it off: the user bit and attribute, the entry under the
// decoder's tag (committed at once), then event 23. FALSE on any failure, and without
// configuration (the bit still changes).
BOOLEAN bEdit(DECODER_OBJECT hDecoder, int16_t n16ChannelId, const LIST_STRUCT& rList, bool bOn)
{
    if (n16ChannelId == AUDIO_ID_NONE)
    {
        return FALSE;
    }
    DECODER_Lock oLock(hDecoder);
    DECODER_STRUCT* psDecoder = oLock.ps();
    if (psDecoder == nullptr)
    {
        return FALSE;
    }
    const KRA_OBJECT hChannel = CCACHE_hGetChannel(psDecoder->hCCache, AUDIO_ID_NONE, n16ChannelId, FALSE);
    if (hChannel == nullptr)
    {
        return FALSE;
    }
    const int16_t n16ServiceId = CHANNEL_n16ServiceId(hChannel);
    if (bOn && !rList.bDefaultsAllowed &&
        (n16ServiceId == AUDIO_DEFAULT_SERVICE_ID || n16ServiceId == AUDIO_FALLBACK_SERVICE_ID))
    {
        return FALSE;
    }
    const bool bWasOn = (CHANNEL_un32UserBits(hChannel) & rList.un32UserBit) != 0;
    if (bOn)
    {
        (void)CHANNEL_un8SetUserBits(hChannel, rList.un32UserBit);
        (void)CHANNEL_un8SetAttributes(hChannel, rList.un32Attribute);
    }
    else
    {
        (void)CHANNEL_un8ClearUserBits(hChannel, rList.un32UserBit);
        (void)CHANNEL_un8ClearAttributes(hChannel, rList.un32Attribute);
    }
    if (psDecoder->hTag == nullptr)
    {
        return FALSE;
    }
    if (bWasOn != bOn && n16ServiceId != AUDIO_ID_NONE)
    {
        TAG_OBJECT hList = nullptr;
        if (TAG_eGet(rList.pacTag, psDecoder->hTag, &hList, nullptr, TRUE) != KRA_RETURN_CODE_SUCCESS ||
            hList == nullptr)
        {
            return FALSE;
        }
        if (bOn)
        {
            TAG_OBJECT hEntry = nullptr;
            const int32_t n32ServiceId = n16ServiceId;
            if (TAG_eAdd(DECODER_KEY_SERVICE_ID, hList, &hEntry, nullptr) != KRA_RETURN_CODE_SUCCESS ||
                hEntry == nullptr ||
                TAG_eSetTagValue(hEntry, TAG_TYPE_INTEGER, &n32ServiceId, sizeof(n32ServiceId), TRUE) !=
                    KRA_RETURN_CODE_SUCCESS)
            {
                return FALSE;
            }
        }
        else
        {
            FIND_STRUCT sFind = {n16ServiceId, nullptr};
            if (TAG_eIterateChildren(hList, bFindEntry, &sFind) != KRA_RETURN_CODE_SUCCESS ||
                (sFind.hFound != nullptr && TAG_eRemove(sFind.hFound, TRUE) != KRA_RETURN_CODE_SUCCESS))
            {
                return FALSE;
            }
        }
    }
    return bMarkPending(hDecoder, psDecoder, rList) ? TRUE : FALSE;
}

// The walk of the cache in channel-id order: counts or collects the service ids of a list.
struct COLLECT_STRUCT
{
    uint32_t un32UserBit;  // the list's user bit
    int16_t* pan16Ids;     // the array (null: count only)
    uint32_t un32Capacity; // its entries
    uint32_t un32Count;    // ids counted or collected
};

BOOLEAN bCollect(KRA_OBJECT hChannel, void* pvCollect)
{
    auto* psCollect = static_cast<COLLECT_STRUCT*>(pvCollect);
    const int16_t n16ServiceId = CHANNEL_n16ServiceId(hChannel);
    if ((CHANNEL_un32UserBits(hChannel) & psCollect->un32UserBit) == 0 || n16ServiceId == AUDIO_ID_NONE)
    {
        return TRUE;
    }
    if (psCollect->pan16Ids != nullptr && psCollect->un32Count < psCollect->un32Capacity)
    {
        psCollect->pan16Ids[psCollect->un32Count] = n16ServiceId;
    }
    ++psCollect->un32Count;
    return TRUE;
}

void vSend(KRA_OBJECT hDecoder, DECODER_STRUCT* psDecoder, const LIST_STRUCT& rList)
{
    COLLECT_STRUCT sCount = {rList.un32UserBit, nullptr, 0, 0};
    (void)CCACHE_bIterateChannels(psDecoder->hCCache, FALSE, bCollect, &sCount);
    int16_t* pan16Ids = nullptr;
    if (sCount.un32Count > 0)
    {
        pan16Ids = static_cast<int16_t*>(
            OSAL_pvMemoryAllocate(rList.pacArray, sCount.un32Count * sizeof(int16_t), FALSE));
        if (pan16Ids == nullptr)
        {
            // Nothing is sent; the list stays pending for the next change.
            return;
        }
        for (uint32_t i = 0; i < sCount.un32Count; ++i)
        {
            pan16Ids[i] = AUDIO_ID_NONE;
        }
    }
    COLLECT_STRUCT sCollect = {rList.un32UserBit, pan16Ids, sCount.un32Count, 0};
    (void)CCACHE_bIterateChannels(psDecoder->hCCache, FALSE, bCollect, &sCollect);
    const uint32_t un32Sent = sCollect.un32Count < sCount.un32Count ? sCollect.un32Count : sCount.un32Count;
    // A refused list is not sent again: the next change sends the whole list anew.
    (void)rList.bSend(hDecoder, pan16Ids, un32Sent);
    psDecoder->un32ListsPending &= ~rList.un32Pending;
    if (pan16Ids != nullptr)
    {
        OSAL_vMemoryFree(pan16Ids);
    }
}

} // namespace

void DECODER_vResendLists(KRA_OBJECT hDecoder, DECODER_STRUCT* psDecoder,
                          const DECODER_RESEND_LISTS_PAYLOAD* psLists)
{
    if (psLists->un8Locks != 0)
    {
        vSend(hDecoder, psDecoder, gsLocks);
    }
    if (psLists->un8Skips != 0)
    {
        vSend(hDecoder, psDecoder, gsSkips);
    }
}

BOOLEAN DECODER_eLockChannel(DECODER_OBJECT hDecoder, int16_t n16ChannelId)
{
    return bEdit(hDecoder, n16ChannelId, gsLocks, true);
}

BOOLEAN DECODER_eUnlockChannel(DECODER_OBJECT hDecoder, int16_t n16ChannelId)
{
    return bEdit(hDecoder, n16ChannelId, gsLocks, false);
}

BOOLEAN DECODER_eSkipChannel(DECODER_OBJECT hDecoder, int16_t n16ChannelId)
{
    return bEdit(hDecoder, n16ChannelId, gsSkips, true);
}

BOOLEAN DECODER_eUnskipChannel(DECODER_OBJECT hDecoder, int16_t n16ChannelId)
{
    return bEdit(hDecoder, n16ChannelId, gsSkips, false);
}
