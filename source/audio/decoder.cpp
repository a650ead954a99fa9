// DECODER: the audio side of one tuner of a radio module. This file holds what the decoder's
// services and the other modules read and set on a decoder (its slots and accessors) and the
// set of live decoders through which every handle is checked before it is read; the object's
// creation, task and state machine are in decoder_task.cpp.

#include "audio/decoder.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "audio/audio_api.h"
#include "audio/ccache.h"
#include "audio/channel.h"
#include "audio/decoder_internal.h"
#include "audio/monitor/cme.h"
#include "audio/presets.h"

namespace
{

// One live decoder: a handle is read only when it is found here. The entry also carries what a
// time change needs, since that notice comes with the clock's own lock held and so must never
// wait for the decoder's lock.
struct LIVE_STRUCT
{
    KRA_OBJECT hDecoder;       // the decoder
    KRAE_OBJECT hHandler;      // its task's event handler (null until the task runs)
    OSAL_TIMER_OBJECT hTicker; // its minute ticker (invalid: none)
    bool bTimeChanged;         // the time changed since the ticker was last aligned
};
// Guards gasLive and the fields of its entries. It is separate from the decoders' own locks, so an
// entry can be read or changed by code that must not wait for a decoder.
std::mutex gsLiveMutex;
std::vector<LIVE_STRUCT> gasLive;

// The caller holds gsLiveMutex and keeps holding it while it uses the result: adding or removing
// an entry can move the others in the vector and leave the pointer dangling.
LIVE_STRUCT* psFind(KRA_OBJECT hDecoder)
{
    for (LIVE_STRUCT& rLive : gasLive)
    {
        if (rLive.hDecoder == hDecoder)
        {
            return &rLive;
        }
    }
    return nullptr;
}

// A plain cast with no check of its own; DECODER_psValid applies it only after the handle was
// found in the list and passed KRAO_bValid.
DECODER_STRUCT* psBody(KRA_OBJECT hDecoder)
{
    return static_cast<DECODER_STRUCT*>(hDecoder);
}

int16_t n16ChannelId(KRA_OBJECT hChannel)
{
    return hChannel == nullptr ? AUDIO_ID_NONE : CHANNEL_n16ChannelId(hChannel);
}

} // namespace

// The entry starts without handler and ticker. Until DECODER_vLiveSetHandler fills in the handler,
// the decoder passes the list check but DECODER_hAllocateEvent gives null for it, so DECODER_bPost
// returns false.
void DECODER_vLiveAdd(KRA_OBJECT hDecoder)
{
    const std::lock_guard<std::mutex> oGuard(gsLiveMutex);
    gasLive.push_back({hDecoder, nullptr, OSAL_INVALID_OBJECT_HDL, false});
}

// From here on DECODER_psValid answers null for the handle and no event can be allocated for it. A
// handle that is not listed changes nothing.
void DECODER_vLiveRemove(KRA_OBJECT hDecoder)
{
    const std::lock_guard<std::mutex> oGuard(gsLiveMutex);
    gasLive.erase(std::remove_if(gasLive.begin(), gasLive.end(),
                                 [&](const LIVE_STRUCT& rLive) { return rLive.hDecoder == hDecoder; }),
                  gasLive.end());
}

// A decoder that is no longer listed is skipped, so a late call cannot bring its entry back. A
// null handler stops further events while the decoder stays listed.
void DECODER_vLiveSetHandler(KRA_OBJECT hDecoder, KRAE_OBJECT hHandler)
{
    const std::lock_guard<std::mutex> oGuard(gsLiveMutex);
    LIVE_STRUCT* psLive = psFind(hDecoder);
    if (psLive != nullptr)
    {
        psLive->hHandler = hHandler;
    }
}

// Setting a ticker also drops a pending time change, since the mark only concerns the ticker that
// was there before. Passing OSAL_INVALID_OBJECT_HDL makes later time changes pass without effect.
void DECODER_vLiveSetTicker(KRA_OBJECT hDecoder, OSAL_TIMER_OBJECT hTicker)
{
    const std::lock_guard<std::mutex> oGuard(gsLiveMutex);
    LIVE_STRUCT* psLive = psFind(hDecoder);
    if (psLive != nullptr)
    {
        psLive->hTicker = hTicker;
        psLive->bTimeChanged = false;
    }
}

// Takes only the list's lock, never the decoder's. The ticker is restarted with a first delay of 0
// and then its normal period, so it expires at once instead of at the end of the running minute.
void DECODER_vLiveTimeChanged(KRA_OBJECT hDecoder)
{
    const std::lock_guard<std::mutex> oGuard(gsLiveMutex);
    LIVE_STRUCT* psLive = psFind(hDecoder);
    // Without a ticker there is nothing to realign, so the change is not remembered either.
    if (psLive != nullptr && psLive->hTicker != OSAL_INVALID_OBJECT_HDL)
    {
        // The ticker's expiry, on the timer's own task, tells the decoder's task to realign.
        psLive->bTimeChanged = true;
        (void)OSAL_eTimerStartRelative(psLive->hTicker, 0, DECODER_MINUTE_PERIOD_MS);
    }
}

// Reads and clears the mark under one hold of the lock, so a change that arrives in between cannot
// be lost. Several changes before one call give a single true; the next call gives false unless
// the time changed again.
bool DECODER_bLiveTakeTimeChanged(KRA_OBJECT hDecoder)
{
    const std::lock_guard<std::mutex> oGuard(gsLiveMutex);
    LIVE_STRUCT* psLive = psFind(hDecoder);
    const bool bChanged = psLive != nullptr && psLive->bTimeChanged;
    if (psLive != nullptr)
    {
        psLive->bTimeChanged = false;
    }
    return bChanged;
}

void DECODER_vAddBits(DECODER_STRUCT* psDecoder, uint32_t un32Bits)
{
    (void)KRAU_un32SetEvents(&psDecoder->sCallbacks, un32Bits);
}

// Posts an event with a copy of the payload, so the caller may pass a local variable. A null
// payload or size 0 posts the event with its payload area as the allocation left it. False means
// that nothing was posted.
bool DECODER_bPost(KRA_OBJECT hDecoder, uint32_t un32Type, const void* pvPayload, size_t tSize,
                   uint32_t un32Flags)
{
    // Checked before the allocation, so that an oversized payload neither overruns the event's
    // area nor leaves behind an event that is never posted.
    if (tSize > KRAE_EVENT_PAYLOAD_SIZE)
    {
        return false;
    }
    void* pvArea = nullptr;
    KRAE_EVENT_STRUCT* psEvent = DECODER_hAllocateEvent(hDecoder, un32Type, un32Flags, &pvArea);
    if (psEvent == nullptr)
    {
        return false;
    }
    if (pvPayload != nullptr && tSize != 0 && pvArea != nullptr)
    {
        std::memcpy(pvArea, pvPayload, tSize);
    }
    return KRAE_bPostEvent(psEvent) == TRUE;
}

// The handle is first looked up by value, which reads nothing through it, and only a listed one
// goes on to KRAO_bValid. The result is not locked: fields that can change still need the
// decoder's lock.
DECODER_STRUCT* DECODER_psValid(KRA_OBJECT hDecoder)
{
    if (hDecoder == nullptr)
    {
        return nullptr;
    }
    {
        // The inner block ends the hold on the list before KRAO_bValid is called, so the two
        // checks do not nest their locks.
        const std::lock_guard<std::mutex> oGuard(gsLiveMutex);
        if (psFind(hDecoder) == nullptr)
        {
            return nullptr;
        }
    }
    return KRAO_bValid(hDecoder) == TRUE ? psBody(hDecoder) : nullptr;
}

const char* DECODER_pacName(KRA_OBJECT hDecoder)
{
    // Written once before the decoder is listed; no lock is needed to read it.
    const DECODER_STRUCT* psDecoder = DECODER_psValid(hDecoder);
    return psDecoder != nullptr ? psDecoder->pacName : nullptr;
}

KRAE_EVENT_STRUCT* DECODER_hAllocateEvent(DECODER_OBJECT hDecoder, uint32_t un32Type, uint32_t un32Flags,
                                          void** ppvPayload)
{
    // Cleared first, so that the caller finds null here when the decoder is not listed or has no
    // handler yet.
    if (ppvPayload != nullptr)
    {
        *ppvPayload = nullptr;
    }
    // The handler comes from the live entry, not under the decoder's lock: the MODULE posts here
    // with its own lock held, and the decoder's task takes the MODULE's lock under the decoder's.
    KRAE_OBJECT hHandler = nullptr;
    {
        // Held only to copy the handler. The allocation below runs without the list's lock.
        const std::lock_guard<std::mutex> oGuard(gsLiveMutex);
        const LIVE_STRUCT* psLive = psFind(hDecoder);
        hHandler = psLive != nullptr ? psLive->hHandler : nullptr;
    }
    // A handler gone meanwhile is refused by the allocation itself.
    return hHandler == nullptr ? nullptr : KRAE_hAllocateEvent(hHandler, un32Type, ppvPayload, un32Flags);
}

KRA_OBJECT DECODER_hCCache(DECODER_OBJECT hDecoder)
{
    return DECODER_tRead<KRA_OBJECT>(hDecoder, nullptr, [](DECODER_STRUCT* ps) { return ps->hCCache; });
}

KRA_OBJECT DECODER_hEngineeringData(DECODER_OBJECT hDecoder)
{
    return DECODER_tRead<KRA_OBJECT>(hDecoder, nullptr,
                                     [](DECODER_STRUCT* ps) { return ps->hEngineeringData; });
}

KRA_OBJECT DECODER_hChannel(DECODER_OBJECT hDecoder, int16_t n16ChannelId)
{
    return DECODER_tRead<KRA_OBJECT>(hDecoder, nullptr,
                                     [&](DECODER_STRUCT* ps)
                                     {
                                         // The cache lookup takes a service id and a channel id,
                                         // with AUDIO_ID_NONE for the one not given. An id of none
                                         // would leave it with no key at all, so it is answered
                                         // here with null.
                                         return n16ChannelId == AUDIO_ID_NONE
                                                    ? nullptr
                                                    : CCACHE_hGetChannel(ps->hCCache, AUDIO_ID_NONE,
                                                                         n16ChannelId, FALSE);
                                     });
}

uint8_t DECODER_un8MixSlots(DECODER_OBJECT hDecoder)
{
    return DECODER_tRead<uint8_t>(hDecoder, 0, [](DECODER_STRUCT* ps) { return ps->un8MixCount; });
}

int16_t DECODER_n16TunedChannelId(DECODER_OBJECT hDecoder)
{
    return DECODER_tRead<int16_t>(hDecoder, AUDIO_ID_NONE,
                                  [](DECODER_STRUCT* ps) { return n16ChannelId(ps->hTunedChannel); });
}

TAG_OBJECT DECODER_hConfigTag(DECODER_OBJECT hDecoder)
{
    return DECODER_tRead<TAG_OBJECT>(hDecoder, nullptr, [](DECODER_STRUCT* ps) { return ps->hTag; });
}

PRESETS_OBJECT DECODER_hPresets(DECODER_OBJECT hDecoder)
{
    return DECODER_tRead<PRESETS_OBJECT>(hDecoder, nullptr, [](DECODER_STRUCT* ps) { return ps->hPresets; });
}

// Attaches the presets, or detaches them with null. A second object is refused while one is
// attached, even the same one again, so a replacement takes two calls: null first, then the new
// object.
BOOLEAN DECODER_bSetPresets(DECODER_OBJECT hDecoder, PRESETS_OBJECT hPresets)
{
    DECODER_Lock oLock(hDecoder);
    DECODER_STRUCT* psDecoder = oLock.ps();
    if (psDecoder == nullptr || (hPresets != nullptr && psDecoder->hPresets != nullptr))
    {
        return FALSE;
    }
    // DECODER_bSetBufferedFavorites passes the category on as well, so the two objects may arrive
    // in either order. If the favourites came first with category 5, the 5 was kept in
    // n16MirrorCategory and reaches the presets here.
    psDecoder->hPresets = hPresets;
    if (hPresets != nullptr)
    {
        // The smart-favourites category of the buffered favourites (none without them).
        (void)PRESETS_eSetMirrorCategory(hPresets, psDecoder->n16MirrorCategory);
    }
    return TRUE;
}

// The service id wins over the channel id, and with neither the current channel is meant. A
// service id that is not in the cache gives null; the channel id is not tried after it. The caller
// holds the decoder's lock, since the cache and current channel are read from the body directly.
KRA_OBJECT DECODER_hResolveChannel(DECODER_STRUCT* psDecoder, DECODER_TUNE_PAYLOAD* psTune)
{
    KRA_OBJECT hChannel = nullptr;
    if (psTune->n16ServiceId != AUDIO_ID_NONE)
    {
        hChannel = CCACHE_hGetChannel(psDecoder->hCCache, psTune->n16ServiceId, AUDIO_ID_NONE, FALSE);
    }
    else if (psTune->n16ChannelId != AUDIO_ID_NONE)
    {
        hChannel = CCACHE_hGetChannel(psDecoder->hCCache, AUDIO_ID_NONE, psTune->n16ChannelId, FALSE);
    }
    else
    {
        hChannel = psDecoder->hCurrentChannel;
    }
    // Both ids are filled in from the channel found, so a request that named only one, or none,
    // leaves with the pair. When no channel is found the payload stays as it came.
    if (hChannel != nullptr)
    {
        psTune->n16ChannelId = CHANNEL_n16ChannelId(hChannel);
        psTune->n16ServiceId = CHANNEL_n16ServiceId(hChannel);
    }
    return hChannel;
}

// Resolves the request, completing its ids on the way, and then tests the channel's lock before
// its restriction. A channel that is both locked and restricted gives DECODER_RESULT_LOCKED
// without overrides, DECODER_RESULT_RESTRICTED with only the lock override, and success with both.
KRA_RETURN_CODE_ENUM DECODER_eCheckChannel(DECODER_STRUCT* psDecoder, DECODER_TUNE_PAYLOAD* psTune)
{
    const KRA_OBJECT hChannel = DECODER_hResolveChannel(psDecoder, psTune);
    if (hChannel == nullptr)
    {
        return DECODER_RESULT_NO_CHANNEL;
    }
    // The results of the two queries are ignored, so these starting values stand for whatever a
    // query does not write.
    BOOLEAN bLocked = FALSE;
    BOOLEAN bRestricted = FALSE;
    (void)CHANNEL_eIsLocked(hChannel, &bLocked);
    (void)CHANNEL_eIsRestricted(hChannel, &bRestricted);
    if (bLocked == TRUE && psTune->un8LockOverride == 0)
    {
        return DECODER_RESULT_LOCKED;
    }
    if (bRestricted == TRUE && psTune->un8RestrictOverride == 0)
    {
        return DECODER_RESULT_RESTRICTED;
    }
    return KRA_RETURN_CODE_SUCCESS;
}

// Checks the tune at once, so the caller learns of a missing, locked or restricted channel
// directly, and leaves the tuning itself to the posted event. With AUDIO_ID_NONE the current
// channel is meant, because the service id starts as none too.
KRA_RETURN_CODE_ENUM DECODER_eTuneDirect(DECODER_OBJECT hDecoder, int16_t n16ChannelId, BOOLEAN bOverride)
{
    const uint8_t un8Override = bOverride == TRUE ? DECODER_OVERRIDE_ON : 0;
    DECODER_TUNE_PAYLOAD sTune = {n16ChannelId, AUDIO_ID_NONE, un8Override, un8Override, un8Override, 0};
    {
        // The lock covers only the check and is released before the post. By then sTune carries
        // the resolved channel and service ids, and DECODER_bPost copies it into the event.
        DECODER_Lock oLock(hDecoder);
        if (!oLock.held())
        {
            return KRA_RETURN_CODE_INVALID_INPUT;
        }
        const KRA_RETURN_CODE_ENUM eCheck = DECODER_eCheckChannel(oLock.ps(), &sTune);
        if (eCheck != KRA_RETURN_CODE_SUCCESS)
        {
            return eCheck;
        }
    }
    // A request that cannot be posted is not reported (the application hears of no tune).
    (void)DECODER_bPost(hDecoder, DECODER_EVENT_TYPE_TUNE, &sTune, sizeof(sTune), 0);
    return KRA_RETURN_CODE_SUCCESS;
}

void DECODER_vRaiseNotification(DECODER_OBJECT hDecoder, uint32_t un32Bits)
{
    DECODER_Lock oLock(hDecoder);
    DECODER_STRUCT* psDecoder = oLock.ps();
    if (psDecoder == nullptr)
    {
        return;
    }
    DECODER_vAddBits(psDecoder, un32Bits);
    // The monitor's timer is started only when the content alert is among the bits and a monitor
    // exists; other bits in the same call do not matter. The bits are already set by then.
    if ((un32Bits & DECODER_EVENT_CONTENT_ALERT) != 0 && psDecoder->hContentMonitor != nullptr)
    {
        (void)CME_eStartTimer(psDecoder->hContentMonitor);
    }
}

int16_t DECODER_n16ChannelIdFromServiceId(DECODER_OBJECT hDecoder, int16_t n16ServiceId)
{
    return DECODER_tRead<int16_t>(hDecoder, AUDIO_ID_NONE,
                                  [&](DECODER_STRUCT* ps)
                                  { return CCACHE_n16ChannelIdOfServiceId(ps->hCCache, n16ServiceId); });
}

// Gives the id of the lowest empty slot, or AUDIO_ID_NONE when all are taken. With four slots and
// the first two in use, the answer is AUDIO_MIX_SERVICE_ID_BASE + 2. Nothing is reserved: the slot
// counts as free until DECODER_bSetMix fills it.
int16_t DECODER_n16FreeMixChannelId(DECODER_OBJECT hDecoder)
{
    return DECODER_tRead<int16_t>(hDecoder, AUDIO_ID_NONE,
                                  [](DECODER_STRUCT* ps)
                                  {
                                      // Both limits are needed: un8MixCount is what this decoder
                                      // offers, AUDIO_MIX_SLOTS_MAX is what the loop may index.
                                      for (uint8_t i = 0; i < ps->un8MixCount && i < AUDIO_MIX_SLOTS_MAX; ++i)
                                      {
                                          if (ps->ahMixes[i] == nullptr)
                                          {
                                              return static_cast<int16_t>(AUDIO_MIX_SERVICE_ID_BASE + i);
                                          }
                                      }
                                      return AUDIO_ID_NONE;
                                  });
}

BLEND_OBJECT DECODER_hMix(DECODER_OBJECT hDecoder, int16_t n16MixChannelId)
{
    return DECODER_tRead<BLEND_OBJECT>(
        hDecoder, nullptr,
        [&](DECODER_STRUCT* ps) -> BLEND_OBJECT
        {
            // The reverse of DECODER_n16FreeMixChannelId: base + 2 gives slot 2. An id below the
            // base gives a negative slot, which the signed type keeps visible to the range test.
            const int32_t n32Slot = static_cast<int32_t>(n16MixChannelId) - AUDIO_MIX_SERVICE_ID_BASE;
            if (n32Slot < 0 || n32Slot >= ps->un8MixCount || n32Slot >= AUDIO_MIX_SLOTS_MAX)
            {
                return nullptr;
            }
            return ps->ahMixes[n32Slot];
        });
}

// Replaces whatever the slot holds, without the test for an occupied slot that DECODER_bSetPresets
// makes. Null empties it, which makes its id available again to DECODER_n16FreeMixChannelId. The
// mix replaced is not released here.
BOOLEAN DECODER_bSetMix(DECODER_OBJECT hDecoder, uint8_t un8Slot, BLEND_OBJECT hMix)
{
    DECODER_Lock oLock(hDecoder);
    DECODER_STRUCT* psDecoder = oLock.ps();
    if (psDecoder == nullptr || un8Slot >= psDecoder->un8MixCount || un8Slot >= AUDIO_MIX_SLOTS_MAX)
    {
        return FALSE;
    }
    psDecoder->ahMixes[un8Slot] = hMix;
    return TRUE;
}

BLEND_OBJECT DECODER_hActiveBlend(DECODER_OBJECT hDecoder)
{
    return DECODER_tRead<BLEND_OBJECT>(hDecoder, nullptr, [](DECODER_STRUCT* ps) { return ps->hActiveMix; });
}

BOOLEAN DECODER_bPostMixList(DECODER_OBJECT hDecoder, BLEND_OBJECT hMix, uint8_t un8Slot)
{
    // The mix handle travels as an integer within the copied payload, next to its slot. Posting
    // needs only the live list, so this does not wait for the decoder's lock.
    const DECODER_MIX_PAYLOAD sMix = {reinterpret_cast<uintptr_t>(hMix), un8Slot};
    return DECODER_bPost(hDecoder, DECODER_EVENT_TYPE_MIX, &sMix, sizeof(sMix), 0) ? TRUE : FALSE;
}

void* DECODER_hRadioData(DECODER_OBJECT hDecoder)
{
    return DECODER_tRead<void*>(hDecoder, nullptr, [](DECODER_STRUCT* ps) { return ps->pvRadioData; });
}

BOOLEAN DECODER_bSetRadioData(DECODER_OBJECT hDecoder, void* pvRadioData)
{
    return DECODER_bSetSlot<void*>(hDecoder, &DECODER_STRUCT::pvRadioData, pvRadioData);
}

// Overwrites the active mix unconditionally, and null means none. The handle is not compared with
// the mixes in the slots.
BOOLEAN DECODER_bSetActiveBlend(DECODER_OBJECT hDecoder, BLEND_OBJECT hMix)
{
    DECODER_Lock oLock(hDecoder);
    if (!oLock.held())
    {
        return FALSE;
    }
    oLock.ps()->hActiveMix = hMix;
    return TRUE;
}

SUBSCRIPTION_OBJECT DECODER_hSubscription(DECODER_OBJECT hDecoder)
{
    return DECODER_tRead<SUBSCRIPTION_OBJECT>(hDecoder, nullptr,
                                              [](DECODER_STRUCT* ps) { return ps->hNotices; });
}

BOOLEAN DECODER_bMixesOffered(DECODER_OBJECT hDecoder)
{
    // The module's answer is kept from its ready event, so that this file needs no MODULE call.
    return DECODER_tRead<BOOLEAN>(
        hDecoder, FALSE,
        [](DECODER_STRUCT* ps) { return ps->un8MixCount > 0 && ps->un8ServicesEnabled != 0 ? TRUE : FALSE; });
}

BOOLEAN DECODER_bSetSubscription(DECODER_OBJECT hDecoder, SUBSCRIPTION_OBJECT hNotices)
{
    return DECODER_bSetSlot<SUBSCRIPTION_OBJECT>(hDecoder, &DECODER_STRUCT::hNotices, hNotices);
}

// The module is given out only once un8ModuleReady is set; before that the answer is null even if
// hModule is already filled.
KRA_OBJECT DECODER_hModule(DECODER_OBJECT hDecoder)
{
    return DECODER_tRead<KRA_OBJECT>(hDecoder, nullptr,
                                     [](DECODER_STRUCT* ps)
                                     { return ps->un8ModuleReady != 0 ? ps->hModule : nullptr; });
}

BUFFERED_FAVORITES_OBJECT DECODER_hBufferedFavorites(DECODER_OBJECT hDecoder)
{
    return DECODER_tRead<BUFFERED_FAVORITES_OBJECT>(hDecoder, nullptr,
                                                    [](DECODER_STRUCT* ps) { return ps->hFavorites; });
}

// Follows the rule of DECODER_bSetPresets: null detaches, and a second object is refused while one
// is attached. A refused call leaves the mirror category untouched too.
BOOLEAN DECODER_bSetBufferedFavorites(DECODER_OBJECT hDecoder, BUFFERED_FAVORITES_OBJECT hFavorites,
                                      int16_t n16MirrorCategoryId)
{
    DECODER_Lock oLock(hDecoder);
    DECODER_STRUCT* psDecoder = oLock.ps();
    if (psDecoder == nullptr || (hFavorites != nullptr && psDecoder->hFavorites != nullptr))
    {
        return FALSE;
    }
    psDecoder->hFavorites = hFavorites;
    // Detaching ignores the category passed in and stores none, so presets attached later do not
    // mirror a category whose favourites are gone.
    psDecoder->n16MirrorCategory = hFavorites != nullptr ? n16MirrorCategoryId : AUDIO_ID_NONE;
    // Presets already attached learn of the new category now, or of its end; otherwise
    // DECODER_bSetPresets hands it over when they come.
    if (psDecoder->hPresets != nullptr)
    {
        (void)PRESETS_eSetMirrorCategory(psDecoder->hPresets, psDecoder->n16MirrorCategory);
    }
    return TRUE;
}

// ---------------------------------------------------------------------------------------------
// The sport zone list the decoder holds
// ---------------------------------------------------------------------------------------------

KRA_OBJECT DECODER_hSportZone(DECODER_OBJECT hDecoder)
{
    return DECODER_tRead<KRA_OBJECT>(hDecoder, nullptr, [](DECODER_STRUCT* ps) { return ps->hSportsZone; });
}

BOOLEAN DECODER_bSetSportZone(DECODER_OBJECT hDecoder, KRA_OBJECT hZoneList)
{
    return DECODER_bSetSlot<KRA_OBJECT>(hDecoder, &DECODER_STRUCT::hSportsZone, hZoneList);
}

// ---------------------------------------------------------------------------------------------
// The game alert and the traffic-and-weather-now service the decoder holds, and their selects
// ---------------------------------------------------------------------------------------------

KRA_OBJECT DECODER_hGameAlert(DECODER_OBJECT hDecoder)
{
    return DECODER_tRead<KRA_OBJECT>(hDecoder, nullptr, [](DECODER_STRUCT* ps) { return ps->hGameAlert; });
}

BOOLEAN DECODER_bSetGameAlert(DECODER_OBJECT hDecoder, KRA_OBJECT hGameAlert)
{
    return DECODER_bSetSlot<KRA_OBJECT>(hDecoder, &DECODER_STRUCT::hGameAlert, hGameAlert);
}

KRA_OBJECT DECODER_hReportNow(DECODER_OBJECT hDecoder)
{
    return DECODER_tRead<KRA_OBJECT>(hDecoder, nullptr, [](DECODER_STRUCT* ps) { return ps->hReportNow; });
}

BOOLEAN DECODER_bSetReportNow(DECODER_OBJECT hDecoder, KRA_OBJECT hReportNow)
{
    return DECODER_bSetSlot<KRA_OBJECT>(hDecoder, &DECODER_STRUCT::hReportNow, hReportNow);
}

// Only the enabled flag counts here, while DECODER_bMixesOffered also asks for at least one mix
// slot.
BOOLEAN DECODER_bServicesEnabled(DECODER_OBJECT hDecoder)
{
    return DECODER_tRead<BOOLEAN>(
        hDecoder, FALSE, [](DECODER_STRUCT* ps) { return ps->un8ServicesEnabled != 0 ? TRUE : FALSE; });
}

// ---------------------------------------------------------------------------------------------
// The seek services the decoder holds
// ---------------------------------------------------------------------------------------------

KRA_RETURN_CODE_ENUM DECODER_eSeekService(DECODER_OBJECT hDecoder, uint32_t un32Number, KRA_OBJECT* phSeek)
{
    // These refusals come before the lock and leave *phSeek unwritten. Past this point it is
    // written in each case, with null when there is no decoder or no service.
    if (phSeek == nullptr || un32Number >= DECODER_SEEK_SERVICES)
    {
        return KRA_RETURN_CODE_INVALID_INPUT;
    }
    DECODER_Lock oLock(hDecoder);
    *phSeek = oLock.held() ? oLock.ps()->ahSeek[un32Number] : nullptr;
    // The answer separates a decoder that could not be locked (ERROR) from an empty slot of a held
    // one (NOT_FOUND), although *phSeek is null for both.
    return !oLock.held() ? KRA_RETURN_CODE_ERROR : *phSeek == nullptr ? KRA_RETURN_CODE_NOT_FOUND
                                                                        : KRA_RETURN_CODE_SUCCESS;
}

BOOLEAN DECODER_bSetSeekService(DECODER_OBJECT hDecoder, uint32_t un32Number, KRA_OBJECT hSeek)
{
    DECODER_Lock oLock(hDecoder);
    // The order of the tests matters: the body is read only when the lock is held, and the array
    // only after the number is known to be in range. An occupied slot takes null, which empties
    // it, but no second service.
    if (!oLock.held() || un32Number >= DECODER_SEEK_SERVICES ||
        (hSeek != nullptr && oLock.ps()->ahSeek[un32Number] != nullptr))
    {
        return FALSE;
    }
    oLock.ps()->ahSeek[un32Number] = hSeek;
    return TRUE;
}
