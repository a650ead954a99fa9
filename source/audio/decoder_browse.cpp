// The decoder's browsing: its own browse object, the browse slots of its table (posting event
// 46) and the event's handling on the decoder's task, plus the dispatch of its events for the
// playback (27-32, 35, 36) and the channel lists (37).
#include "audio/decoder_browse.h"

#include <cstring>

#include "audio/browse.h"
#include "audio/category.h"
#include "audio/ccache.h"
#include "audio/channel.h"
#include "audio/channellist.h"
#include "audio/playback.h"

namespace
{

// Turns browse requests into a change of the decoder's current channel and category. The four
// browse calls only post an event; DECODER_vListEvent later copies its payload out and hands it to
// vBrowse, which positions the browse object, steps it and lets vBecomeCurrent take over the
// result. The filter and sort calls skip the event and change the same browse object directly
// under the decoder's lock. DECODER_bCreateBrowse comes before all of these, since they work on
// the object it stores in hBrowse.
constexpr int16_t DECODER_BROWSE_DEFAULT_SERVICE = AUDIO_DEFAULT_SERVICE_ID;
constexpr int16_t DECODER_BROWSE_FALLBACK_SERVICE = AUDIO_FALLBACK_SERVICE_ID;

// Success means that the event was posted, not that a channel or category was found; the outcome
// of the step is not reported back to the caller.
KRA_RETURN_CODE_ENUM ePostBrowse(DECODER_OBJECT hDecoder, uint32_t un32Mode, int32_t n32Direction,
                                 int16_t n16Target)
{
    // The range also keeps vBrowse's later narrowing to int8_t lossless. A direction of 2 is
    // refused here and nothing is posted.
    if (n32Direction < -1 || n32Direction > 1)
    {
        return KRA_RETURN_CODE_ERROR;
    }
    const DECODER_BROWSE_PAYLOAD sBrowse = {un32Mode, n32Direction, n16Target};
    return DECODER_bPost(hDecoder, DECODER_EVENT_TYPE_BROWSE, &sBrowse, sizeof(sBrowse), 0)
               ? KRA_RETURN_CODE_SUCCESS
               : KRA_RETURN_CODE_ERROR;
}

int16_t n16IdOfChannel(KRA_OBJECT hChannel)
{
    return hChannel != nullptr ? CHANNEL_n16ChannelId(hChannel) : AUDIO_ID_NONE;
}

int16_t n16IdOfCategory(KRA_OBJECT hCategory)
{
    return hCategory != nullptr ? CATEGORY_n16CategoryId(hCategory) : AUDIO_ID_NONE;
}

// The browsed channel and category become the current ones.
void vBecomeCurrent(KRA_OBJECT hDecoder, DECODER_STRUCT* psDecoder, int16_t n16ChannelId,
                    int16_t n16CategoryId)
{
    // The channel is looked up before anything is changed, so an id the cache does not know leaves
    // both the current channel and the current category as they were.
    KRA_OBJECT hChannel = CCACHE_hGetChannel(psDecoder->hCCache, AUDIO_ID_NONE, n16ChannelId, FALSE);
    if (hChannel == nullptr)
    {
        return;
    }
    // The category is stored first and is thus already the new one while
    // DECODER_vSetCurrentChannel runs.
    psDecoder->hCurrentCategory = CCACHE_hCategory(psDecoder->hCCache, n16CategoryId);
    DECODER_vSetCurrentChannel(hDecoder, psDecoder, hChannel);
}

void vBrowse(KRA_OBJECT hDecoder, DECODER_STRUCT* psDecoder, const DECODER_BROWSE_PAYLOAD* psBrowse)
{
    BROWSE_OBJECT hBrowse = psDecoder->hBrowse;
    const int8_t n8Direction = static_cast<int8_t>(psBrowse->n32Direction);
    int16_t n16Channel = n16IdOfChannel(psDecoder->hCurrentChannel);
    int16_t n16Category = n16IdOfCategory(psDecoder->hCurrentCategory);
    if (psBrowse->un32Mode == BROWSE_MODE_CHANNEL)
    {
        // Only a switch of mode repositions the browse object, at the current channel and
        // category; one already in channel mode keeps its own position. When positioning fails, a
        // request with a target ends here, while a plain step is still tried.
        if (BROWSE_eMode(hBrowse) != BROWSE_MODE_CHANNEL &&
            BROWSE_bSetPosition(hBrowse, BROWSE_MODE_CHANNEL, n16Channel, n16Category) != TRUE &&
            psBrowse->n16Target != AUDIO_ID_NONE)
        {
            return;
        }
        if (psBrowse->n16Target != AUDIO_ID_NONE)
        {
            // A target replaces the current channel as the starting point.
            // DECODER_eBrowseToChannel with id 42 arrives as direction 0 and target 42, so the
            // step below starts at 42 and moves by 0.
            n16Channel = psBrowse->n16Target;
        }
        // The step gets both ids by address, and what they hold afterwards is what becomes
        // current. If it fails, the current channel stays.
        if (BROWSE_bStep(hBrowse, n8Direction, BROWSE_STEP_CHANNEL, &n16Channel, &n16Category, FALSE) == TRUE)
        {
            vBecomeCurrent(hDecoder, psDecoder, n16Channel, n16Category);
        }
        return;
    }
    if (BROWSE_eMode(hBrowse) != BROWSE_MODE_CATEGORY)
    {
        (void)BROWSE_bSetPosition(hBrowse, BROWSE_MODE_CATEGORY, n16Channel, n16Category);
    }
    if (psBrowse->n16Target != AUDIO_ID_NONE)
    {
        n16Category = psBrowse->n16Target;
    }
    // This tests the target when there is one, so a request for a category without entries starts
    // from the default channel's category instead of the one asked for.
    if (CATEGORY_un16NumEntries(CCACHE_hCategory(psDecoder->hCCache, n16Category)) == 0)
    {
        // Nothing to start from: the default channel and its primary category.
        KRA_OBJECT hDefault =
            CCACHE_hGetChannel(psDecoder->hCCache, DECODER_BROWSE_DEFAULT_SERVICE, AUDIO_ID_NONE, FALSE);
        if (hDefault == nullptr)
        {
            hDefault =
                CCACHE_hGetChannel(psDecoder->hCCache, DECODER_BROWSE_FALLBACK_SERVICE, AUDIO_ID_NONE, FALSE);
        }
        n16Channel = n16IdOfChannel(hDefault);
        n16Category = n16IdOfCategory(CHANNEL_hPrimaryCategory(hDefault));
        (void)BROWSE_bSetPosition(hBrowse, BROWSE_MODE_CATEGORY, n16Channel, n16Category);
    }
    if (BROWSE_bStep(hBrowse, n8Direction, BROWSE_STEP_CATEGORY, &n16Channel, &n16Category, FALSE) == TRUE)
    {
        vBecomeCurrent(hDecoder, psDecoder, n16Channel, n16Category);
    }
}

} // namespace

bool DECODER_bCreateBrowse(KRA_OBJECT hDecoder, DECODER_STRUCT* psDecoder)
{
    if (psDecoder->hBrowse == nullptr)
    {
        psDecoder->hBrowse = BROWSE_hCreate(hDecoder, hDecoder);
    }
    return psDecoder->hBrowse != nullptr;
}

void DECODER_vDestroyBrowse(DECODER_STRUCT* psDecoder)
{
    // The handle is cleared afterwards because DECODER_bCreateBrowse takes a non-null one as an
    // existing object and would not make a new one.
    BROWSE_vDestroy(psDecoder->hBrowse);
    psDecoder->hBrowse = nullptr;
}

void DECODER_vListEvent(KRA_OBJECT hDecoder, DECODER_STRUCT* psDecoder, uint32_t un32Type, void* pvPayload)
{
    // Records are copied out of the event area, which need not be aligned for them.
    if (un32Type == DECODER_EVENT_TYPE_BROWSE)
    {
        DECODER_BROWSE_PAYLOAD sBrowse = {};
        // An event without a payload is dropped; the zeroed record is never acted on.
        if (pvPayload != nullptr)
        {
            memcpy(&sBrowse, pvPayload, sizeof(sBrowse));
            vBrowse(hDecoder, psDecoder, &sBrowse);
        }
    }
    else if (un32Type == DECODER_EVENT_TYPE_CHANNEL_LIST)
    {
        DECODER_CHANNEL_LIST_PAYLOAD sMask = {};
        if (pvPayload != nullptr)
        {
            memcpy(&sMask, pvPayload, sizeof(sMask));
            (void)CHANNELLIST_bModifyMask(reinterpret_cast<CHANNELLIST_OBJECT>(sMask.tList), sMask.un32Mask,
                                          sMask.un32Operation);
        }
    }
    else
    {
        // Every type other than browse and channel list ends up here, so a new event type needs
        // its own branch above to stay away from the playback.
        PLAYBACK_vEventHandler(hDecoder, psDecoder->hPlayback, un32Type, pvPayload,
                               psDecoder->un8ScanActive != 0 ? TRUE : FALSE);
    }
}

KRA_RETURN_CODE_ENUM DECODER_eSetBrowseFilter(DECODER_OBJECT hDecoder, DECODER_BROWSE_FILTER tnFilter,
                                              void* pvArgument)
{
    DECODER_Lock oLock(hDecoder);
    // A lock that is not held gives INVALID_INPUT, whereas a filter the browse object refuses
    // gives ERROR, so callers can tell the two apart.
    if (!oLock.held())
    {
        return KRA_RETURN_CODE_INVALID_INPUT;
    }
    return BROWSE_bSetChannelFilter(oLock.ps()->hBrowse, tnFilter, pvArgument) == TRUE
               ? KRA_RETURN_CODE_SUCCESS
               : KRA_RETURN_CODE_ERROR;
}

KRA_RETURN_CODE_ENUM DECODER_eSetBrowseSort(DECODER_OBJECT hDecoder, DECODER_BROWSE_SORT tnSort,
                                            void* pvArgument)
{
    DECODER_Lock oLock(hDecoder);
    if (!oLock.held())
    {
        return KRA_RETURN_CODE_INVALID_INPUT;
    }
    return BROWSE_bSetCategoryFunction(oLock.ps()->hBrowse, tnSort, pvArgument) == TRUE
               ? KRA_RETURN_CODE_SUCCESS
               : KRA_RETURN_CODE_ERROR;
}

KRA_RETURN_CODE_ENUM DECODER_eBrowseChannel(DECODER_OBJECT hDecoder, int8_t n8Direction)
{
    // AUDIO_ID_NONE as target marks a relative step: vBrowse then starts from the current channel.
    return ePostBrowse(hDecoder, BROWSE_MODE_CHANNEL, n8Direction, AUDIO_ID_NONE);
}

KRA_RETURN_CODE_ENUM DECODER_eBrowseToChannel(DECODER_OBJECT hDecoder, int16_t n16ChannelId)
{
    return ePostBrowse(hDecoder, BROWSE_MODE_CHANNEL, 0, n16ChannelId);
}

KRA_RETURN_CODE_ENUM DECODER_eBrowseCategory(DECODER_OBJECT hDecoder, int8_t n8Direction)
{
    return ePostBrowse(hDecoder, BROWSE_MODE_CATEGORY, n8Direction, AUDIO_ID_NONE);
}

KRA_RETURN_CODE_ENUM DECODER_eBrowseToCategory(DECODER_OBJECT hDecoder, int16_t n16CategoryId)
{
    // The category id travels in the same target field as a channel id; the mode alone tells
    // vBrowse how to read it.
    return ePostBrowse(hDecoder, BROWSE_MODE_CATEGORY, 0, n16CategoryId);
}
