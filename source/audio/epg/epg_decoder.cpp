// The guide's side of the decoders: decoder event 54 gives the decoder's channels their guide
// channels of the current schedule (or takes them away), and the channels' walks of their
// programme events. Each decoder remembers the generation of the schedule it was given, so a
// second decoder, or one that left and came back, gets the schedule too.
#include <cstring>
#include <mutex>

#include "audio/audio_api.h"
#include "audio/audio_events.h"
#include "audio/audio_types.h"
#include "audio/ccache.h"
#include "audio/channel.h"
#include "audio/epg/epg_service.h"
#include "data/dsm.h"
#include "osal/osal_ll.h"

namespace
{

// Decoders the guide keeps a record of (modules times decoders of a head unit, with room).
constexpr size_t EPG_DECODERS_MAX = 16;

// What the guide remembers of one decoder.
struct EPG_DECODER_RECORD_STRUCT
{
    KRA_OBJECT hDecoder;     // the decoder; null for a free record
    uint8_t un8Attached;     // 1 once the guide was available to it (it is removed from the guide at detach)
    uint32_t un32Generation; // generation of the schedule its channels have; 0 for none
};

std::mutex g_tRecordsLock;                                    // guards g_asRecords
EPG_DECODER_RECORD_STRUCT g_asRecords[EPG_DECODERS_MAX] = {}; // one per decoder seen

// The decoder's record, made when missing (null when every record is taken). Called with
// g_tRecordsLock held.
EPG_DECODER_RECORD_STRUCT* psRecord(KRA_OBJECT hDecoder, bool bCreate)
{
    EPG_DECODER_RECORD_STRUCT* psFree = nullptr;
    for (EPG_DECODER_RECORD_STRUCT& rRecord : g_asRecords)
    {
        if (rRecord.hDecoder == hDecoder)
        {
            return &rRecord;
        }
        if (psFree == nullptr && rRecord.hDecoder == nullptr)
        {
            psFree = &rRecord;
        }
    }
    if (!bCreate || psFree == nullptr)
    {
        return nullptr;
    }
    *psFree = {hDecoder, 0, 0};
    return psFree;
}

// Sets the decoder's pending bit for a changed guide (decoder event 10).
bool bNotifyDecoder(KRA_OBJECT hDecoder)
{
    void* pvPayload = nullptr;
    KRAE_EVENT_STRUCT* psEvent = DECODER_hAllocateEvent(hDecoder, DECODER_EVENT_TYPE_NOTIFY, 0, &pvPayload);
    if (psEvent == nullptr || pvPayload == nullptr)
    {
        return false;
    }
    const DECODER_NOTIFY_PAYLOAD sNotify{DECODER_EVENT_GUIDE};
    std::memcpy(pvPayload, &sNotify, sizeof(sNotify));
    return KRAE_bPostEvent(psEvent) == TRUE;
}

// The channel's walk function with its argument, called with each event.
struct EPG_CHANNEL_WALK_STRUCT
{
    BOOLEAN (*bFunction)(KRA_OBJECT hEvent, void* pvArgument); // the channel's caller's function
    void* pvArgument;                                          // and argument
};

BOOLEAN bChannelVisit(EPG_EVENT_OBJECT hEvent, void* pvWalk)
{
    const auto* psWalk = static_cast<const EPG_CHANNEL_WALK_STRUCT*>(pvWalk);
    return psWalk->bFunction(hEvent, psWalk->pvArgument);
}

} // namespace

void EPG_vAttachDecoder(KRA_OBJECT hDecoder, EPG_SERVICE_STRUCT* psService, BOOLEAN bAvailable)
{
    CCACHE_OBJECT hCache = DECODER_hCCache(hDecoder);
    if (hCache == nullptr || psService == nullptr || psService->psGrid == nullptr)
    {
        return;
    }
    uint32_t un32Had = 0;
    {
        std::lock_guard<std::mutex> tLock(g_tRecordsLock);
        EPG_DECODER_RECORD_STRUCT* psDecoder = psRecord(hDecoder, true);
        if (psDecoder == nullptr)
        {
            return;
        }
        if (bAvailable == TRUE)
        {
            psDecoder->un8Attached = 1;
        }
        un32Had = psDecoder->un32Generation;
    }
    EpgGridLock sLock(psService->psGrid);
    EPG_SCHEDULE_ROOT_STRUCT* psCurrent = psService->psGrid->psCurrent;
    if (!sLock.bHeld() || psCurrent == nullptr || psCurrent->un32Generation == un32Had)
    {
        return;
    }
    // Every guide channel goes first: a channel the new schedule does not list keeps none of the
    // old one's.
    CCACHE_vClearSchedules(hCache);
    uint32_t un32Attached = 0;
    uint32_t un32Channels = 0;
    if (OSAL_eLinkedListItems(psCurrent->hChannels, &un32Channels) == OSAL_SUCCESS)
    {
        void* pvData = nullptr;
        OSAL_LL_ENTRY_OBJECT hEntry = OSAL_hLinkedListFirst(psCurrent->hChannels, &pvData);
        for (uint32_t un32 = 0; un32 < un32Channels && hEntry != nullptr; ++un32)
        {
            auto* psGuideChannel = static_cast<EPG_CHANNEL_STRUCT*>(pvData);
            uint32_t un32Events = 0;
            KRA_OBJECT hChannel =
                CCACHE_hGetChannel(hCache, psGuideChannel->n16ServiceId, AUDIO_ID_NONE, FALSE);
            if (hChannel != nullptr &&
                OSAL_eLinkedListItems(psGuideChannel->hEvents, &un32Events) == OSAL_SUCCESS && un32Events > 0)
            {
                CHANNEL_vSetGuideChannel(hChannel, psService, psGuideChannel);
                ++un32Attached;
            }
            hEntry = OSAL_hLinkedListNext(hEntry, &pvData);
        }
    }
    if (un32Attached > 0)
    {
        (void)bNotifyDecoder(hDecoder);
    }
    // Its channels now have this schedule, or (nothing attached) none at all.
    std::lock_guard<std::mutex> tLock(g_tRecordsLock);
    EPG_DECODER_RECORD_STRUCT* psDecoder = psRecord(hDecoder, false);
    if (psDecoder != nullptr)
    {
        psDecoder->un32Generation = (un32Attached > 0) ? psCurrent->un32Generation : 0;
    }
}

BOOLEAN EPG_bDetachDecoder(KRA_OBJECT hDecoder)
{
    CCACHE_OBJECT hCache = DECODER_hCCache(hDecoder);
    {
        std::lock_guard<std::mutex> tLock(g_tRecordsLock);
        EPG_DECODER_RECORD_STRUCT* psDecoder = psRecord(hDecoder, false);
        if (psDecoder != nullptr)
        {
            psDecoder->un32Generation = 0;
        }
    }
    if (hCache == nullptr)
    {
        return FALSE;
    }
    CCACHE_vClearSchedules(hCache);
    return TRUE;
}

void EPG_vDecoderEvent(KRA_OBJECT hDecoder, const void* pvPayload)
{
    if (pvPayload == nullptr)
    {
        return;
    }
    DECODER_GUIDE_PAYLOAD sGuide;
    std::memcpy(&sGuide, pvPayload, sizeof(sGuide));
    auto* psService = reinterpret_cast<EPG_SERVICE_STRUCT*>(sGuide.tGuide);
    switch (sGuide.un32Code)
    {
    case EPG_DECODER_ATTACH:
    case EPG_DECODER_REFRESH:
        if (EPG_bIsLiveGuide(psService) == TRUE)
        {
            EPG_vAttachDecoder(hDecoder, psService, (sGuide.un32Code == EPG_DECODER_ATTACH) ? TRUE : FALSE);
        }
        break;
    case EPG_DECODER_DETACH:
    {
        (void)EPG_bDetachDecoder(hDecoder);
        std::lock_guard<std::mutex> tLock(g_tRecordsLock);
        EPG_DECODER_RECORD_STRUCT* psDecoder = psRecord(hDecoder, false);
        // The record goes once the guide has let go of the decoder (or is gone itself); a refused
        // request is tried at the next detach.
        if (psDecoder != nullptr &&
            (psDecoder->un8Attached == 0 || EPG_bIsLiveGuide(psService) != TRUE ||
             DATA_bPostServiceRequest(psService, DATA_REQ_REMOVE_DECODER, hDecoder) == TRUE))
        {
            *psDecoder = {};
        }
        break;
    }
    default:
        break;
    }
}

KRA_RETURN_CODE_ENUM EPG_eWalkService(EPG_SERVICE_STRUCT* psService, int16_t n16ServiceId,
                                      EPG_WALK_FUNCTION bFunction, void* pvArgument)
{
    if (bFunction == nullptr)
    {
        return KRA_RETURN_CODE_INVALID_INPUT;
    }
    if (psService == nullptr || psService->psGrid == nullptr)
    {
        return KRA_RETURN_CODE_INVALID_OBJECT;
    }
    EPG_FILTER_STRUCT sFilter = {};
    sFilter.un8ServiceIdCount = 1;
    sFilter.pn16ServiceIds = &n16ServiceId;
    EpgGridLock sLock(psService->psGrid);
    if (!sLock.bHeld())
    {
        return KRA_RETURN_CODE_INVALID_OBJECT;
    }
    return EPG_eWalkSchedule(psService->psGrid->psCurrent, &sFilter, bFunction, pvArgument);
}

KRA_RETURN_CODE_ENUM EPG_eChannelEvents(KRA_OBJECT hChannel,
                                        BOOLEAN (*bFunction)(KRA_OBJECT hEvent, void* pvArgument),
                                        void* pvArgument)
{
    auto* psService = static_cast<EPG_SERVICE_STRUCT*>(CHANNEL_hGuideService(hChannel));
    if (EPG_bIsLiveGuide(psService) != TRUE)
    {
        return KRA_RETURN_CODE_INVALID_OBJECT;
    }
    if (bFunction == nullptr)
    {
        return KRA_RETURN_CODE_INVALID_INPUT;
    }
    EPG_CHANNEL_WALK_STRUCT sWalk{bFunction, pvArgument};
    return EPG_eWalkService(psService, CHANNEL_n16ServiceId(hChannel), bChannelVisit, &sWalk);
}

void EPG_vFillAudioSeams(AUDIO_SEAMS_STRUCT* psSeams)
{
    psSeams->vGuideDecoderEvent = EPG_vDecoderEvent;
    psSeams->eGuideIterateEvents = EPG_eChannelEvents;
}
