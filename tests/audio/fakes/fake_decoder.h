// Test double of the whole decoder file (audio/decoder.cpp): include it in exactly one file of a
// test program, which then never links the real one. One DecoderDouble at a time stands for the
// decoder: a library object "DECODER.<name>" with a real event handler on the test's task (events
// allocated through DECODER_hAllocateEvent are posted for real and land in the double's log when
// the test pumps them), a real channel cache, a channel table the test fills, its mix slots and
// mixes, the module it was made ready with, the release requests it was posted, its configuration
// tag, presets slot and radio context, and a log of direct tunes with a scripted answer. Every other
// handle is no decoder: calls answer as the real file does for a foreign handle. The double also
// keeps the tuned channel id the test sets and the raised notification bits; raising the content
// alert bit starts the update timer of the content monitor the test gave it. It holds a sport zone
// list slot, and its end tears that list down through the audio seams, as the decoder's teardown does.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "audio/audio_api.h"
#include "audio/audio_seams.h"
#include "audio/ccache.h"
#include "audio/decoder.h"
#include "audio/monitor/cme.h"
#include "core/kra_event.h"
#include "core/kra_object.h"

namespace audio_fakes
{

class DecoderDouble
{
  public:
    // One event the handler dispatched: its type and a copy of its payload area.
    struct Event
    {
        uint32_t un32Type;                                 // event type
        std::array<uint8_t, KRAE_EVENT_PAYLOAD_SIZE> aun8; // payload bytes
        template <typename T> T sPayload() const
        {
            static_assert(sizeof(T) <= KRAE_EVENT_PAYLOAD_SIZE);
            T s;
            std::memcpy(&s, aun8.data(), sizeof(T));
            return s;
        }
    };

    explicit DecoderDouble(const char* pacName = "Audio", uint32_t un32Depth = 32)
        : m_sName(std::string("DECODER.") + pacName), m_sShortName(pacName)
    {
        m_hObject = KRAO_hCreate(m_sName.c_str(), 16, KRA_INVALID_OBJECT, KRAO_OWN_LOCK);
        if (m_hObject == KRA_INVALID_OBJECT)
        {
            return;
        }
        KRAO_vUnlock(m_hObject);
        gpsCurrent = this;
        if (KRAE_bInstallHandler(m_sName.c_str(), m_hObject, &m_hHandler, un32Depth, vCallback, 0))
        {
            (void)KRAE_eDispatchEvent(m_hHandler, 0); // the handler's own first event
        }
        m_hCache = CCACHE_hCreate(m_hObject, "CCache");
    }
    ~DecoderDouble()
    {
        // As the decoder's teardown: the zone list goes before the channel cache its categories are in.
        if (hSportZone != nullptr && AUDIO_sSeams().vSportsZoneDestroy != nullptr)
        {
            AUDIO_sSeams().vSportsZoneDestroy(hSportZone);
        }
        if (m_hCache != nullptr)
        {
            CCACHE_vDestroy(m_hCache);
        }
        if (m_hHandler != nullptr)
        {
            KRAE_vDestroyHandler(m_hHandler);
        }
        gpsCurrent = nullptr;
        if (m_hObject != KRA_INVALID_OBJECT)
        {
            KRAO_vDestroy(m_hObject);
        }
    }
    DecoderDouble(const DecoderDouble&) = delete;
    DecoderDouble& operator=(const DecoderDouble&) = delete;

    bool bReady() const { return m_hObject != nullptr && m_hHandler != nullptr && m_hCache != nullptr; }
    DECODER_OBJECT h() const { return m_hObject; }
    KRAE_OBJECT hHandler() const { return m_hHandler; }
    const char* pacName() const { return m_sShortName.c_str(); }

    static DecoderDouble* psOf(KRA_OBJECT hDecoder)
    {
        return gpsCurrent != nullptr && hDecoder != nullptr && hDecoder == gpsCurrent->m_hObject ? gpsCurrent
                                                                                                 : nullptr;
    }

    // Dispatches the queued events (each waits at most n32TimeoutMs) until one of the type has
    // arrived; TRUE when it has.
    bool bPumpUntil(uint32_t un32Type, int32_t n32TimeoutMs = 5000)
    {
        for (;;)
        {
            for (size_t i = m_tSeen; i < asEvents.size(); ++i)
            {
                if (asEvents[i].un32Type == un32Type)
                {
                    m_tSeen = i + 1;
                    return true;
                }
            }
            m_tSeen = asEvents.size();
            const size_t tBefore = asEvents.size();
            if (KRAE_eDispatchEvent(m_hHandler, n32TimeoutMs) != KRAE_DISPATCH_CONTINUE ||
                asEvents.size() == tBefore)
            {
                return false;
            }
        }
    }

    KRA_OBJECT hModule = nullptr;            // the module of DECODER_bModuleReady
    KRA_OBJECT hModuleContext = nullptr;     // and its context
    bool bDetached = false;                  // DECODER_bModuleDetached was called
    std::vector<uint32_t> aun32ModuleEvents; // types of DECODER_bModuleEvent, in order
    std::vector<uint32_t> aun32Releases;     // requesters of DECODER_bPostRelease, in order
    std::map<int16_t, KRA_OBJECT> mChannels; // channel id -> channel (DECODER_hChannel)
    uint8_t un8MixSlots = 0;                 // DECODER_un8MixSlots
    KRA_OBJECT hEngineeringData = nullptr;   // DECODER_hEngineeringData
    std::vector<Event> asEvents;             // every dispatched event, in order
    // Called with each event as it is dispatched (after it joined asEvents); may block the
    // dispatching task.
    std::function<void(const Event&)> tnOnEvent;
    // Flags added to every DECODER_hAllocateEvent (KRAE_ALLOC_FLAG_SYNC holds a poster inside its
    // post until the event is dispatched).
    uint32_t un32ExtraAllocFlags = 0;
    int16_t n16TunedChannelId = AUDIO_ID_NONE; // DECODER_n16TunedChannelId
    // One DECODER_eTuneDirect request.
    struct Tune
    {
        int16_t n16ChannelId; // the channel id asked for
        BOOLEAN bOverride;    // its override
    };
    std::vector<Tune> asTunes;                                    // every tune request, in order
    KRA_RETURN_CODE_ENUM eTuneResult = KRA_RETURN_CODE_SUCCESS;   // what a tune request answers
    uint32_t un32RaisedBits = 0;                                  // DECODER_vRaiseNotification bits
    KRA_OBJECT hContentMonitor = nullptr;                         // the monitor the content alert bit wakes
    KRA_RETURN_CODE_ENUM eTimerStart = KRA_RETURN_CODE_NOT_READY; // its last CME_eStartTimer result
    TAG_OBJECT hConfigTag = nullptr;                              // DECODER_hConfigTag
    PRESETS_OBJECT hPresets = nullptr;                            // the presets slot
    int16_t n16MirrorCategory = AUDIO_ID_NONE;               // what DECODER_bSetPresets hands the presets
    void* pvRadioData = nullptr;                             // DECODER_hRadioData
    std::array<BLEND_OBJECT, AUDIO_MIX_SLOTS_MAX> ahMixes{}; // the mix slots
    BLEND_OBJECT hActiveBlend = nullptr;                     // DECODER_hActiveBlend
    BOOLEAN bServicesEnabled = TRUE;                         // with a mix slot, DECODER_bMixesOffered
    SUBSCRIPTION_OBJECT hSubscription = nullptr;             // the subscription slot
    BUFFERED_FAVORITES_OBJECT hBufferedFavorites = nullptr;  // the buffered-favourites slot
    std::vector<int16_t> an16Mirrors; // mirror category ids handed over with that slot, in order
    std::vector<std::pair<BLEND_OBJECT, uint8_t>> asMixLists; // DECODER_bPostMixList, in order
    KRA_OBJECT hSportZone = nullptr;                          // the sport zone list slot

    // The game alert's and traffic-and-weather-now's slots and the services' selects.
    KRA_OBJECT hGameAlert = nullptr;                            // the game alert slot
    KRA_OBJECT hReportNow = nullptr;                            // the traffic-and-weather-now slot
    std::vector<std::pair<uint8_t, uint16_t>> asServiceSelects; // DECODER_bServiceSelect {type, id}
    BOOLEAN bServiceSelectAnswer = TRUE;                        // what DECODER_bServiceSelect answers

    // What the radio glue reports to the decoder, as the glue's tests read it.
    uint32_t un32EventMask = 0;                                // DECODER_un32EventMask
    uint32_t un32TuneState = 0;                                // DECODER_eTuneState
    std::vector<DECODER_SIGNAL_STRUCT> asSignals;              // DECODER_vUpdateSignalQuality, in order
    std::vector<std::pair<uint8_t, uint32_t>> asAntennas;      // DECODER_vUpdateAntennaState {index, state}
    std::vector<BOOLEAN> abScanAvailable;                      // DECODER_vScanAvailable, in order
    std::vector<uint8_t> aun8ScanUpdates;                      // DECODER_ePreviewScanUpdate, in order
    std::vector<std::pair<int16_t, BOOLEAN>> asTuned;          // DECODER_eUpdateTunedChannel {service, save}
    std::vector<int16_t> an16LostServices;                     // DECODER_vLastServiceLost, in order
    std::vector<uint8_t> aun8Progress;                         // DECODER_vSetUpdateProgress, in order
    std::vector<std::pair<KRA_OBJECT, uint16_t>> asAcoChanges; // DECODER_bAcoChanged {channel, ACO}
    std::array<KRA_OBJECT, 3> ahSeek{};                        // the seek service slots 0..2
    // The playback tracking's and the line-up's view of the decoder.
    PLAYBACK_OBJECT hPlayback = nullptr; // DECODER_hPlayback
    BOOLEAN bScanActive = FALSE;         // DECODER_bScanActive
    uint32_t un32LineUpCompletes = 0;    // DECODER_vLineUpComplete calls
    KRA_OBJECT hCache() const { return m_hCache; }

  private:
    static void vCallback(KRA_OBJECT /*hOwner*/, KRAE_EVENT_STRUCT* psEvent)
    {
        if (gpsCurrent == nullptr)
        {
            return;
        }
        void* pvPayload = nullptr;
        Event sEvent{KRAE_eGetEvent(psEvent, &pvPayload), {}};
        if (pvPayload != nullptr)
        {
            std::memcpy(sEvent.aun8.data(), pvPayload, KRAE_EVENT_PAYLOAD_SIZE);
        }
        gpsCurrent->asEvents.push_back(sEvent);
        if (gpsCurrent->tnOnEvent)
        {
            gpsCurrent->tnOnEvent(sEvent);
        }
    }

    inline static DecoderDouble* gpsCurrent = nullptr; // the double in use
    std::string m_sName;                               // "DECODER.<name>"
    std::string m_sShortName;                          // the decoder's name
    KRA_OBJECT m_hObject = nullptr;                    // its library object
    KRAE_OBJECT m_hHandler = nullptr;                  // its event handler (the test's task)
    KRA_OBJECT m_hCache = nullptr;                     // its channel cache
    size_t m_tSeen = 0;                                // events bPumpUntil has looked at
};

} // namespace audio_fakes

// ---------------------------------------------------------------------------------------------
// The decoder file's entry points
// ---------------------------------------------------------------------------------------------

BOOLEAN DECODER_bModuleReady(KRA_OBJECT hDecoder, KRA_OBJECT hModule, KRA_OBJECT hModuleContext)
{
    audio_fakes::DecoderDouble* ps = audio_fakes::DecoderDouble::psOf(hDecoder);
    if (ps == nullptr)
    {
        return FALSE;
    }
    ps->hModule = hModule;
    ps->hModuleContext = hModuleContext;
    return TRUE;
}

BOOLEAN DECODER_bPostRelease(KRA_OBJECT hDecoder, uint32_t un32Requester)
{
    audio_fakes::DecoderDouble* ps = audio_fakes::DecoderDouble::psOf(hDecoder);
    if (ps == nullptr)
    {
        return FALSE;
    }
    ps->aun32Releases.push_back(un32Requester);
    return TRUE;
}

BOOLEAN DECODER_bModuleDetached(KRA_OBJECT hDecoder)
{
    audio_fakes::DecoderDouble* ps = audio_fakes::DecoderDouble::psOf(hDecoder);
    if (ps == nullptr)
    {
        return FALSE;
    }
    ps->bDetached = true;
    ps->hModule = nullptr;
    return TRUE;
}

BOOLEAN DECODER_bModuleEvent(KRA_OBJECT hDecoder, uint32_t un32Type)
{
    audio_fakes::DecoderDouble* ps = audio_fakes::DecoderDouble::psOf(hDecoder);
    if (ps == nullptr)
    {
        return FALSE;
    }
    ps->aun32ModuleEvents.push_back(un32Type);
    return TRUE;
}

const char* DECODER_pacName(KRA_OBJECT hDecoder)
{
    audio_fakes::DecoderDouble* ps = audio_fakes::DecoderDouble::psOf(hDecoder);
    return ps != nullptr ? ps->pacName() : nullptr;
}

KRA_OBJECT DECODER_hCCache(DECODER_OBJECT hDecoder)
{
    audio_fakes::DecoderDouble* ps = audio_fakes::DecoderDouble::psOf(hDecoder);
    return ps != nullptr ? ps->hCache() : nullptr;
}

KRAE_EVENT_STRUCT* DECODER_hAllocateEvent(DECODER_OBJECT hDecoder, uint32_t un32Type, uint32_t un32Flags,
                                          void** ppvPayload)
{
    audio_fakes::DecoderDouble* ps = audio_fakes::DecoderDouble::psOf(hDecoder);
    if (ps == nullptr || ps->hHandler() == nullptr)
    {
        if (ppvPayload != nullptr)
        {
            *ppvPayload = nullptr;
        }
        return nullptr;
    }
    return KRAE_hAllocateEvent(ps->hHandler(), un32Type, ppvPayload, un32Flags | ps->un32ExtraAllocFlags);
}

BOOLEAN DECODER_bTakesEvents(DECODER_OBJECT hDecoder)
{
    audio_fakes::DecoderDouble* ps = audio_fakes::DecoderDouble::psOf(hDecoder);
    return ps != nullptr && ps->hHandler() != nullptr ? TRUE : FALSE;
}

KRA_OBJECT DECODER_hEngineeringData(DECODER_OBJECT hDecoder)
{
    audio_fakes::DecoderDouble* ps = audio_fakes::DecoderDouble::psOf(hDecoder);
    return ps != nullptr ? ps->hEngineeringData : nullptr;
}

KRA_OBJECT DECODER_hChannel(DECODER_OBJECT hDecoder, int16_t n16ChannelId)
{
    audio_fakes::DecoderDouble* ps = audio_fakes::DecoderDouble::psOf(hDecoder);
    if (ps == nullptr)
    {
        return nullptr;
    }
    const auto it = ps->mChannels.find(n16ChannelId);
    return it != ps->mChannels.end() ? it->second : nullptr;
}

uint8_t DECODER_un8MixSlots(DECODER_OBJECT hDecoder)
{
    audio_fakes::DecoderDouble* ps = audio_fakes::DecoderDouble::psOf(hDecoder);
    return ps != nullptr ? ps->un8MixSlots : 0;
}

int16_t DECODER_n16TunedChannelId(DECODER_OBJECT hDecoder)
{
    audio_fakes::DecoderDouble* ps = audio_fakes::DecoderDouble::psOf(hDecoder);
    return ps != nullptr ? ps->n16TunedChannelId : AUDIO_ID_NONE;
}

TAG_OBJECT DECODER_hConfigTag(DECODER_OBJECT hDecoder)
{
    audio_fakes::DecoderDouble* ps = audio_fakes::DecoderDouble::psOf(hDecoder);
    return ps != nullptr ? ps->hConfigTag : nullptr;
}

PRESETS_OBJECT DECODER_hPresets(DECODER_OBJECT hDecoder)
{
    audio_fakes::DecoderDouble* ps = audio_fakes::DecoderDouble::psOf(hDecoder);
    return ps != nullptr ? ps->hPresets : nullptr;
}

BOOLEAN DECODER_bSetPresets(DECODER_OBJECT hDecoder, PRESETS_OBJECT hPresets)
{
    audio_fakes::DecoderDouble* ps = audio_fakes::DecoderDouble::psOf(hDecoder);
    if (ps == nullptr || (hPresets != nullptr && ps->hPresets != nullptr))
    {
        return FALSE;
    }
    ps->hPresets = hPresets;
    if (hPresets != nullptr)
    {
        (void)PRESETS_eSetMirrorCategory(hPresets, ps->n16MirrorCategory);
    }
    return TRUE;
}

KRA_RETURN_CODE_ENUM DECODER_eTuneDirect(DECODER_OBJECT hDecoder, int16_t n16ChannelId, BOOLEAN bOverride)
{
    audio_fakes::DecoderDouble* ps = audio_fakes::DecoderDouble::psOf(hDecoder);
    if (ps == nullptr || n16ChannelId == AUDIO_ID_NONE)
    {
        return KRA_RETURN_CODE_INVALID_INPUT;
    }
    ps->asTunes.push_back({n16ChannelId, bOverride});
    return ps->eTuneResult;
}

int16_t DECODER_n16ChannelIdFromServiceId(DECODER_OBJECT hDecoder, int16_t n16ServiceId)
{
    audio_fakes::DecoderDouble* ps = audio_fakes::DecoderDouble::psOf(hDecoder);
    return ps != nullptr ? CCACHE_n16ChannelIdOfServiceId(ps->hCache(), n16ServiceId) : AUDIO_ID_NONE;
}

int16_t DECODER_n16FreeMixChannelId(DECODER_OBJECT hDecoder)
{
    audio_fakes::DecoderDouble* ps = audio_fakes::DecoderDouble::psOf(hDecoder);
    for (uint8_t un8Slot = 0; ps != nullptr && un8Slot < ps->un8MixSlots && un8Slot < AUDIO_MIX_SLOTS_MAX;
         ++un8Slot)
    {
        if (ps->ahMixes[un8Slot] == nullptr)
        {
            return static_cast<int16_t>(AUDIO_MIX_SERVICE_ID_BASE + un8Slot);
        }
    }
    return AUDIO_ID_NONE;
}

BLEND_OBJECT DECODER_hMix(DECODER_OBJECT hDecoder, int16_t n16MixChannelId)
{
    audio_fakes::DecoderDouble* ps = audio_fakes::DecoderDouble::psOf(hDecoder);
    const int32_t n32Slot = static_cast<int32_t>(n16MixChannelId) - AUDIO_MIX_SERVICE_ID_BASE;
    if (ps == nullptr || n32Slot < 0 || n32Slot >= ps->un8MixSlots || n32Slot >= AUDIO_MIX_SLOTS_MAX)
    {
        return nullptr;
    }
    return ps->ahMixes[static_cast<size_t>(n32Slot)];
}

BOOLEAN DECODER_bSetMix(DECODER_OBJECT hDecoder, uint8_t un8Slot, BLEND_OBJECT hMix)
{
    audio_fakes::DecoderDouble* ps = audio_fakes::DecoderDouble::psOf(hDecoder);
    if (ps == nullptr || un8Slot >= ps->un8MixSlots || un8Slot >= AUDIO_MIX_SLOTS_MAX)
    {
        return FALSE;
    }
    ps->ahMixes[un8Slot] = hMix;
    return TRUE;
}

BLEND_OBJECT DECODER_hActiveBlend(DECODER_OBJECT hDecoder)
{
    audio_fakes::DecoderDouble* ps = audio_fakes::DecoderDouble::psOf(hDecoder);
    return ps != nullptr ? ps->hActiveBlend : nullptr;
}

BOOLEAN DECODER_bPostMixList(DECODER_OBJECT hDecoder, BLEND_OBJECT hMix, uint8_t un8Slot)
{
    audio_fakes::DecoderDouble* ps = audio_fakes::DecoderDouble::psOf(hDecoder);
    if (ps == nullptr)
    {
        return FALSE;
    }
    ps->asMixLists.emplace_back(hMix, un8Slot);
    return TRUE;
}

void DECODER_vRaiseNotification(DECODER_OBJECT hDecoder, uint32_t un32Bits)
{
    audio_fakes::DecoderDouble* ps = audio_fakes::DecoderDouble::psOf(hDecoder);
    if (ps == nullptr)
    {
        return;
    }
    ps->un32RaisedBits |= un32Bits;
    if ((un32Bits & CME_NOTIFY_BIT) != 0 && ps->hContentMonitor != nullptr)
    {
        ps->eTimerStart = CME_eStartTimer(ps->hContentMonitor);
    }
}

void* DECODER_hRadioData(DECODER_OBJECT hDecoder)
{
    audio_fakes::DecoderDouble* ps = audio_fakes::DecoderDouble::psOf(hDecoder);
    return ps != nullptr ? ps->pvRadioData : nullptr;
}

BOOLEAN DECODER_bSetRadioData(DECODER_OBJECT hDecoder, void* pvRadioData)
{
    audio_fakes::DecoderDouble* ps = audio_fakes::DecoderDouble::psOf(hDecoder);
    if (ps == nullptr || (pvRadioData != nullptr && ps->pvRadioData != nullptr))
    {
        return FALSE;
    }
    ps->pvRadioData = pvRadioData;
    return TRUE;
}

BOOLEAN DECODER_bSetActiveBlend(DECODER_OBJECT hDecoder, BLEND_OBJECT hMix)
{
    audio_fakes::DecoderDouble* ps = audio_fakes::DecoderDouble::psOf(hDecoder);
    if (ps == nullptr)
    {
        return FALSE;
    }
    ps->hActiveBlend = hMix;
    return TRUE;
}

BOOLEAN DECODER_bMixesOffered(DECODER_OBJECT hDecoder)
{
    audio_fakes::DecoderDouble* ps = audio_fakes::DecoderDouble::psOf(hDecoder);
    return ps != nullptr && ps->bServicesEnabled == TRUE && ps->un8MixSlots > 0 ? TRUE : FALSE;
}

SUBSCRIPTION_OBJECT DECODER_hSubscription(DECODER_OBJECT hDecoder)
{
    audio_fakes::DecoderDouble* ps = audio_fakes::DecoderDouble::psOf(hDecoder);
    return ps != nullptr ? ps->hSubscription : nullptr;
}

BOOLEAN DECODER_bSetSubscription(DECODER_OBJECT hDecoder, SUBSCRIPTION_OBJECT hNotices)
{
    audio_fakes::DecoderDouble* ps = audio_fakes::DecoderDouble::psOf(hDecoder);
    if (ps == nullptr || (hNotices != nullptr && ps->hSubscription != nullptr))
    {
        return FALSE;
    }
    ps->hSubscription = hNotices;
    return TRUE;
}

KRA_OBJECT DECODER_hModule(DECODER_OBJECT hDecoder)
{
    audio_fakes::DecoderDouble* ps = audio_fakes::DecoderDouble::psOf(hDecoder);
    return ps != nullptr ? ps->hModule : nullptr;
}

BUFFERED_FAVORITES_OBJECT DECODER_hBufferedFavorites(DECODER_OBJECT hDecoder)
{
    audio_fakes::DecoderDouble* ps = audio_fakes::DecoderDouble::psOf(hDecoder);
    return ps != nullptr ? ps->hBufferedFavorites : nullptr;
}

BOOLEAN DECODER_bSetBufferedFavorites(DECODER_OBJECT hDecoder, BUFFERED_FAVORITES_OBJECT hFavorites,
                                      int16_t n16MirrorCategoryId)
{
    audio_fakes::DecoderDouble* ps = audio_fakes::DecoderDouble::psOf(hDecoder);
    if (ps == nullptr || (hFavorites != nullptr && ps->hBufferedFavorites != nullptr))
    {
        return FALSE;
    }
    ps->hBufferedFavorites = hFavorites;
    ps->an16Mirrors.push_back(n16MirrorCategoryId);
    if (ps->hPresets != nullptr)
    {
        (void)PRESETS_eSetMirrorCategory(ps->hPresets, n16MirrorCategoryId);
    }
    return TRUE;
}

KRA_OBJECT DECODER_hSportZone(DECODER_OBJECT hDecoder)
{
    audio_fakes::DecoderDouble* ps = audio_fakes::DecoderDouble::psOf(hDecoder);
    return ps != nullptr ? ps->hSportZone : nullptr;
}

BOOLEAN DECODER_bSetSportZone(DECODER_OBJECT hDecoder, KRA_OBJECT hZoneList)
{
    audio_fakes::DecoderDouble* ps = audio_fakes::DecoderDouble::psOf(hDecoder);
    if (ps == nullptr || (hZoneList != nullptr && ps->hSportZone != nullptr))
    {
        return FALSE;
    }
    ps->hSportZone = hZoneList;
    return TRUE;
}

KRA_OBJECT DECODER_hGameAlert(DECODER_OBJECT hDecoder)
{
    audio_fakes::DecoderDouble* ps = audio_fakes::DecoderDouble::psOf(hDecoder);
    return ps != nullptr ? ps->hGameAlert : nullptr;
}

BOOLEAN DECODER_bSetGameAlert(DECODER_OBJECT hDecoder, KRA_OBJECT hGameAlert)
{
    audio_fakes::DecoderDouble* ps = audio_fakes::DecoderDouble::psOf(hDecoder);
    if (ps == nullptr || (hGameAlert != nullptr && ps->hGameAlert != nullptr))
    {
        return FALSE;
    }
    ps->hGameAlert = hGameAlert;
    return TRUE;
}

KRA_OBJECT DECODER_hReportNow(DECODER_OBJECT hDecoder)
{
    audio_fakes::DecoderDouble* ps = audio_fakes::DecoderDouble::psOf(hDecoder);
    return ps != nullptr ? ps->hReportNow : nullptr;
}

BOOLEAN DECODER_bSetReportNow(DECODER_OBJECT hDecoder, KRA_OBJECT hReportNow)
{
    audio_fakes::DecoderDouble* ps = audio_fakes::DecoderDouble::psOf(hDecoder);
    if (ps == nullptr || (hReportNow != nullptr && ps->hReportNow != nullptr))
    {
        return FALSE;
    }
    ps->hReportNow = hReportNow;
    return TRUE;
}

BOOLEAN DECODER_bServicesEnabled(DECODER_OBJECT hDecoder)
{
    audio_fakes::DecoderDouble* ps = audio_fakes::DecoderDouble::psOf(hDecoder);
    return ps != nullptr ? ps->bServicesEnabled : FALSE;
}

BOOLEAN DECODER_bServiceSelect(DECODER_OBJECT hDecoder, uint8_t un8SelectType, uint16_t un16Id)
{
    audio_fakes::DecoderDouble* ps = audio_fakes::DecoderDouble::psOf(hDecoder);
    if (ps == nullptr)
    {
        return FALSE;
    }
    ps->asServiceSelects.emplace_back(un8SelectType, un16Id);
    return ps->bServiceSelectAnswer;
}

// ---- what the radio glue reports to the decoder ----

uint32_t DECODER_un32EventMask(DECODER_OBJECT hDecoder)
{
    audio_fakes::DecoderDouble* ps = audio_fakes::DecoderDouble::psOf(hDecoder);
    return ps != nullptr ? ps->un32EventMask : 0;
}

uint32_t DECODER_eTuneState(DECODER_OBJECT hDecoder)
{
    audio_fakes::DecoderDouble* ps = audio_fakes::DecoderDouble::psOf(hDecoder);
    return ps != nullptr ? ps->un32TuneState : 0;
}

void DECODER_vUpdateSignalQuality(DECODER_OBJECT hDecoder, const DECODER_SIGNAL_STRUCT* psSignal)
{
    audio_fakes::DecoderDouble* ps = audio_fakes::DecoderDouble::psOf(hDecoder);
    if (ps != nullptr && psSignal != nullptr)
    {
        ps->asSignals.push_back(*psSignal);
    }
}

void DECODER_vUpdateAntennaState(DECODER_OBJECT hDecoder, uint8_t un8Antenna, uint32_t un32State)
{
    audio_fakes::DecoderDouble* ps = audio_fakes::DecoderDouble::psOf(hDecoder);
    if (ps != nullptr)
    {
        ps->asAntennas.emplace_back(un8Antenna, un32State);
    }
}

void DECODER_vScanAvailable(DECODER_OBJECT hDecoder, BOOLEAN bAvailable)
{
    audio_fakes::DecoderDouble* ps = audio_fakes::DecoderDouble::psOf(hDecoder);
    if (ps != nullptr)
    {
        ps->abScanAvailable.push_back(bAvailable);
    }
}

KRA_RETURN_CODE_ENUM DECODER_ePreviewScanUpdate(DECODER_OBJECT hDecoder, uint8_t un8Ended)
{
    audio_fakes::DecoderDouble* ps = audio_fakes::DecoderDouble::psOf(hDecoder);
    if (ps == nullptr)
    {
        return KRA_RETURN_CODE_ERROR;
    }
    ps->aun8ScanUpdates.push_back(un8Ended);
    return KRA_RETURN_CODE_SUCCESS;
}

KRA_RETURN_CODE_ENUM DECODER_eUpdateTunedChannel(DECODER_OBJECT hDecoder, int16_t n16ServiceId, BOOLEAN bSave)
{
    audio_fakes::DecoderDouble* ps = audio_fakes::DecoderDouble::psOf(hDecoder);
    if (ps == nullptr)
    {
        return KRA_RETURN_CODE_ERROR;
    }
    ps->asTuned.emplace_back(n16ServiceId, bSave);
    return KRA_RETURN_CODE_SUCCESS;
}

void DECODER_vLastServiceLost(DECODER_OBJECT hDecoder, int16_t n16ServiceId)
{
    audio_fakes::DecoderDouble* ps = audio_fakes::DecoderDouble::psOf(hDecoder);
    if (ps != nullptr)
    {
        ps->an16LostServices.push_back(n16ServiceId);
    }
}

void DECODER_vSetUpdateProgress(DECODER_OBJECT hDecoder, uint8_t un8Progress)
{
    audio_fakes::DecoderDouble* ps = audio_fakes::DecoderDouble::psOf(hDecoder);
    if (ps != nullptr)
    {
        ps->aun8Progress.push_back(un8Progress);
    }
}

BOOLEAN DECODER_bAcoChanged(DECODER_OBJECT hDecoder, KRA_OBJECT hChannel, uint16_t un16Aco)
{
    audio_fakes::DecoderDouble* ps = audio_fakes::DecoderDouble::psOf(hDecoder);
    if (ps == nullptr)
    {
        return FALSE;
    }
    ps->asAcoChanges.emplace_back(hChannel, un16Aco);
    return TRUE;
}

PLAYBACK_OBJECT DECODER_hPlayback(DECODER_OBJECT hDecoder)
{
    audio_fakes::DecoderDouble* ps = audio_fakes::DecoderDouble::psOf(hDecoder);
    return ps != nullptr ? ps->hPlayback : nullptr;
}

BOOLEAN DECODER_bScanActive(DECODER_OBJECT hDecoder)
{
    audio_fakes::DecoderDouble* ps = audio_fakes::DecoderDouble::psOf(hDecoder);
    return ps != nullptr ? ps->bScanActive : FALSE;
}

void DECODER_vLineUpComplete(DECODER_OBJECT hDecoder)
{
    audio_fakes::DecoderDouble* ps = audio_fakes::DecoderDouble::psOf(hDecoder);
    if (ps != nullptr)
    {
        ps->un32LineUpCompletes++;
    }
}

KRA_RETURN_CODE_ENUM DECODER_eSeekService(DECODER_OBJECT hDecoder, uint32_t un32Number, KRA_OBJECT* phSeek)
{
    audio_fakes::DecoderDouble* ps = audio_fakes::DecoderDouble::psOf(hDecoder);
    if (phSeek == nullptr || un32Number >= 3)
    {
        return KRA_RETURN_CODE_INVALID_INPUT;
    }
    *phSeek = ps != nullptr ? ps->ahSeek[un32Number] : nullptr;
    return ps == nullptr        ? KRA_RETURN_CODE_ERROR
           : *phSeek == nullptr ? KRA_RETURN_CODE_NOT_FOUND
                                : KRA_RETURN_CODE_SUCCESS;
}

BOOLEAN DECODER_bSetSeekService(DECODER_OBJECT hDecoder, uint32_t un32Number, KRA_OBJECT hSeek)
{
    audio_fakes::DecoderDouble* ps = audio_fakes::DecoderDouble::psOf(hDecoder);
    if (ps == nullptr || un32Number >= 3 || (hSeek != nullptr && ps->ahSeek[un32Number] != nullptr))
    {
        return FALSE;
    }
    ps->ahSeek[un32Number] = hSeek;
    return TRUE;
}
