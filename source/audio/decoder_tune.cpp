// The decoder's tuning: direct tunes (checked under the lock, sent on the decoder's task), the
// fallback tune, following the channel the module reports as tuned, the update progress, the
// signal and antenna records, scanning, volume and the channel blends. The application's slots
// only check and post; everything the module is told goes out from the decoder's task, and what
// the radio glue reports arrives there too.

#include <algorithm>

#include "audio/audio_api.h"
#include "audio/category.h"
#include "audio/ccache.h"
#include "audio/channel.h"
#include "audio/decoder.h"
#include "audio/decoder_browse.h"
#include "audio/decoder_internal.h"
#include "audio/subscription.h"
#include "core/kra.h"
#include "core/kra_tag.h"
#include "link/module.h"

namespace
{

constexpr int32_t DECODER_VOLUME_MIN_DB = -96;         // the quietest level the module takes
constexpr int32_t DECODER_VOLUME_MAX_DB = 24;          // and the loudest
constexpr uint32_t DECODER_ACO_WRITE_DELAY_MS = 60000; // an ACO change is written back after this
constexpr uint32_t DECODER_SCAN_FLAG_AVAILABLE = 0x1;  // scan flag: the module offers a scan
constexpr uint32_t DECODER_SCAN_FLAG_ENDED = 0x2;      // scan flag: the module ended the scan
constexpr uint32_t DECODER_SCAN_MODE_UNSUPPORTED = 1;  // the scan mode this build does not offer
constexpr uint32_t DECODER_SCAN_COMMAND_MAX = 4;       // the highest scan command
constexpr uint32_t DECODER_SCAN_SUB_CONFIGURE = 0;     // event 45 sub-modes: configure,
constexpr uint32_t DECODER_SCAN_SUB_START = 1;         // command 0 (start),
constexpr uint8_t DECODER_SELECT_SCAN_START = 7;       // select types of the scan commands
constexpr uint8_t DECODER_SELECT_SCAN_FLAGS = 14;      // the select type that takes flag B
constexpr uint8_t DECODER_SCAN_MONITOR_ITEM = 18;      // status-monitor item of the scan

// Select types of scan commands 1 to 4 (command 0 is the start, type 7).
constexpr uint8_t gaun8ScanSelects[] = {10, 11, 9, 8};

// A null handle maps to AUDIO_ID_NONE, so callers can compare ids or skip a candidate without
// testing the handle first.
int16_t n16ServiceIdOf(KRA_OBJECT hChannel)
{
    return hChannel == nullptr ? AUDIO_ID_NONE : CHANNEL_n16ServiceId(hChannel);
}

// The event bit is raised only when the state really changes. Writing the state it already has, as
// a second accepted select before the module reports would do, notifies nobody.
void vSetTuneState(DECODER_STRUCT* psDecoder, uint32_t un32TuneState)
{
    if (psDecoder->un32TuneState != un32TuneState)
    {
        psDecoder->un32TuneState = un32TuneState;
        DECODER_vAddBits(psDecoder, DECODER_EVENT_TUNE_STATE);
    }
}

// The channel of the default service, else of the second fallback one (null: neither is known).
KRA_OBJECT hDefaultChannel(DECODER_STRUCT* psDecoder, bool bCreate)
{
    // This lookup never creates an entry, whatever bCreate says; the flag reaches only the second
    // lookup. A default service that is not in the cache therefore gives way to the fallback
    // service.
    KRA_OBJECT hChannel =
        CCACHE_hGetChannel(psDecoder->hCCache, AUDIO_DEFAULT_SERVICE_ID, AUDIO_ID_NONE, FALSE);
    if (hChannel == nullptr)
    {
        hChannel = CCACHE_hGetChannel(psDecoder->hCCache, AUDIO_FALLBACK_SERVICE_ID, AUDIO_ID_NONE,
                                      bCreate ? TRUE : FALSE);
    }
    return hChannel;
}

// The module is asked to select the request's service with its four override bytes.
bool bSelect(KRA_OBJECT hDecoder, DECODER_STRUCT* psDecoder, const DECODER_TUNE_PAYLOAD& rTune)
{
    // An accepted request only reaches DECODER_TUNE_SELECTED. DECODER_TUNE_TUNED is set later by
    // DECODER_eUpdateTunedChannel, when the module names the service. A refusal leaves the state
    // as it was and is left to the caller to report.
    if (RADIO_eChannelSelect(hDecoder, rTune.n16ServiceId, rTune.un8RestrictOverride, rTune.un8LockOverride,
                             rTune.un8ThirdOverride, rTune.un8Blend) != TRUE)
    {
        return false;
    }
    vSetTuneState(psDecoder, DECODER_TUNE_SELECTED);
    return true;
}

KRA_RETURN_CODE_ENUM ePost(DECODER_OBJECT hDecoder, uint32_t un32Type, const void* pvPayload, size_t tSize)
{
    return DECODER_bPost(hDecoder, un32Type, pvPayload, tSize, 0) ? KRA_RETURN_CODE_SUCCESS
                                                                  : KRA_RETURN_CODE_ERROR;
}

} // namespace

// Tries up to three services in order and stops at the first that passes the channel check and is
// accepted by the module: the tuned channel (or the last one if none is tuned), the default
// service, then the fallback service. False means all of them failed; no error is raised here, so
// the caller decides whether that is one.
bool DECODER_bFallbackTune(KRA_OBJECT hDecoder, DECODER_STRUCT* psDecoder, uint8_t un8RestrictOverride)
{
    const KRA_OBJECT hFrom =
        psDecoder->hTunedChannel != nullptr ? psDecoder->hTunedChannel : psDecoder->hLastChannel;
    const int16_t an16Candidates[] = {n16ServiceIdOf(hFrom), AUDIO_DEFAULT_SERVICE_ID,
                                      AUDIO_FALLBACK_SERVICE_ID};
    for (const int16_t n16ServiceId : an16Candidates)
    {
        // With neither a tuned nor a last channel the first candidate is AUDIO_ID_NONE, and the
        // search really begins with the default service.
        if (n16ServiceId == AUDIO_ID_NONE)
        {
            continue;
        }
        // Each round builds its own payload, because the check gets it through a non-const
        // pointer; nothing from a failed candidate can reach the next one. Only the restriction
        // override is passed on, the other override bytes stay 0.
        DECODER_TUNE_PAYLOAD sTune = {AUDIO_ID_NONE, n16ServiceId, un8RestrictOverride, 0, 0, 0};
        if (DECODER_eCheckChannel(psDecoder, &sTune) == KRA_RETURN_CODE_SUCCESS &&
            bSelect(hDecoder, psDecoder, sTune))
        {
            return true;
        }
    }
    return false;
}

// Returns to the last channel when nothing is selected or tuned. If that channel fails, the
// default and fallback services are tried through DECODER_bFallbackTune, and an error is raised
// only when none is accepted.
void DECODER_vRetuneLast(KRA_OBJECT hDecoder, DECODER_STRUCT* psDecoder)
{
    // A state of SELECTED or TUNED means a tune is under way or done, and a retune would disturb
    // it. A last channel that has left the lineup also ends the attempt, without trying the other
    // services.
    if (psDecoder->un32TuneState != DECODER_TUNE_NONE || psDecoder->hLastChannel == nullptr ||
        CHANNEL_bNotInLineup(psDecoder->hLastChannel) == TRUE)
    {
        return;
    }
    // Starts at 0 because the result of the option read is ignored: if no value is delivered, the
    // retune goes out without the restriction override.
    uint8_t un8Option = 0;
    (void)KRA_bGetOption(KRA_OPTION_0, &un8Option);
    if (!DECODER_bFallbackTune(hDecoder, psDecoder, un8Option != 0 ? DECODER_OVERRIDE_ON : 0))
    {
        DECODER_vError(hDecoder, psDecoder, DECODER_ERROR_TUNE);
    }
}

void DECODER_vTune(KRA_OBJECT hDecoder, DECODER_STRUCT* psDecoder, const DECODER_TUNE_PAYLOAD* psRequest)
{
    // The checks ran when the request was made; here the ids are only resolved again (a mix's
    // request carries its channel id alone).
    DECODER_TUNE_PAYLOAD sTune = *psRequest;
    // The resolve step has to come first: it works on the local copy, and bSelect sends the
    // service id found in that copy. If it finds no channel, the module is not asked at all, and
    // both failures end in the same error.
    if (DECODER_hResolveChannel(psDecoder, &sTune) == nullptr || !bSelect(hDecoder, psDecoder, sTune))
    {
        DECODER_vError(hDecoder, psDecoder, DECODER_ERROR_TUNE);
    }
}

// ---------------------------------------------------------------------------------------------
// What the radio glue reports (on the decoder's task)
// ---------------------------------------------------------------------------------------------

KRA_RETURN_CODE_ENUM DECODER_eUpdateTunedChannel(DECODER_OBJECT hDecoder, int16_t n16ServiceId, BOOLEAN bSave)
{
    DECODER_Lock oLock(hDecoder);
    DECODER_STRUCT* psDecoder = oLock.ps();
    if (psDecoder == nullptr)
    {
        return KRA_RETURN_CODE_ERROR;
    }
    // No service is tuned any more. The roles are cleared and the call succeeds at once; bSave has
    // no effect on this path, so the stored last tuned service is not overwritten with
    // AUDIO_ID_NONE.
    if (n16ServiceId == AUDIO_ID_NONE)
    {
        vSetTuneState(psDecoder, DECODER_TUNE_NONE);
        DECODER_vClearRoles(hDecoder, psDecoder);
        return KRA_RETURN_CODE_SUCCESS;
    }
    // The state follows the module even when the cache does not know the service. In that case
    // NOT_AVAILABLE is returned, the channel roles keep their former values and nothing is saved.
    vSetTuneState(psDecoder, DECODER_TUNE_TUNED);
    const KRA_OBJECT hChannel = CCACHE_hGetChannel(psDecoder->hCCache, n16ServiceId, AUDIO_ID_NONE, FALSE);
    if (hChannel == nullptr)
    {
        return KRA_RETURN_CODE_NOT_AVAILABLE;
    }
    // A repeated report of the same channel skips all role changes and the notice, but can still
    // save the service below.
    if (hChannel != psDecoder->hTunedChannel)
    {
        // Taken before DECODER_vSetTunedChannel runs, since the notice at the end of this block
        // still needs to know whether there was a tuned channel before.
        const bool bFirstTune = psDecoder->hTunedChannel == nullptr;
        const KRA_OBJECT hPrimary = CHANNEL_hPrimaryCategory(hChannel);
        if (bFirstTune)
        {
            // There is no previous channel on the first tune, so the new one also becomes the last
            // one, with its primary category.
            DECODER_vSetLastChannel(hDecoder, psDecoder, hChannel);
            DECODER_vSetCategory(hDecoder, psDecoder, &DECODER_STRUCT::hLastCategory, hPrimary);
        }
        else
        {
            // The old tuned channel and category must be handed to the last role before they are
            // replaced further down. With A tuned and B reported, last becomes A here, and then
            // current, browse position and tuned become B; in the reverse order A would be lost.
            DECODER_vSetLastChannel(hDecoder, psDecoder, psDecoder->hTunedChannel);
            DECODER_vSetCategory(hDecoder, psDecoder, &DECODER_STRUCT::hLastCategory,
                                 psDecoder->hTunedCategory);
        }
        // If the listener already stood on this channel, the category it was reached through is
        // kept instead of its primary one. This must be worked out before
        // DECODER_vSetCurrentChannel, after which the comparison would no longer tell the two
        // cases apart.
        const KRA_OBJECT hCategory =
            hChannel == psDecoder->hCurrentChannel ? psDecoder->hCurrentCategory : hPrimary;
        DECODER_vSetCurrentChannel(hDecoder, psDecoder, hChannel);
        DECODER_vSetCategory(hDecoder, psDecoder, &DECODER_STRUCT::hCurrentCategory, hCategory);
        DECODER_vSetBrowsePosition(psDecoder, hChannel, hCategory);
        DECODER_vSetCategory(hDecoder, psDecoder, &DECODER_STRUCT::hTunedCategory, hCategory);
        DECODER_vSetTunedChannel(hDecoder, psDecoder, hChannel);
        if (psDecoder->hNotices != nullptr)
        {
            SUBSCRIPTION_vTunedChannel(psDecoder->hNotices, hChannel, bFirstTune ? TRUE : FALSE);
        }
    }
    // The write comes last, so an ERROR from here speaks only of the storing: the tune state and
    // the roles have already moved to the new channel and stay there.
    if (bSave == TRUE && !DECODER_bWriteLastTuned(psDecoder, n16ServiceId))
    {
        return KRA_RETURN_CODE_ERROR;
    }
    return KRA_RETURN_CODE_SUCCESS;
}

void DECODER_vSetUpdateProgress(DECODER_OBJECT hDecoder, uint8_t un8Progress)
{
    DECODER_Lock oLock(hDecoder);
    DECODER_STRUCT* psDecoder = oLock.ps();
    if (psDecoder == nullptr)
    {
        return;
    }
    // Reports above DECODER_PROGRESS_IDLE are cut to it. The raw field keeps this cut value, while
    // the published progress may be held one lower. With a published 40, a report of 120 gives raw
    // 100 and published 99; a second one finds 99, yields 99 again and raises no bit. A published
    // 100 stays 100.
    const uint8_t un8Value = std::min(un8Progress, DECODER_PROGRESS_IDLE);
    psDecoder->un8RawProgress = un8Value;
    // 100 is the decoder's own word for a finished update.
    const uint8_t un8New = un8Value == DECODER_PROGRESS_IDLE && psDecoder->un8Progress < DECODER_PROGRESS_IDLE
                               ? static_cast<uint8_t>(DECODER_PROGRESS_IDLE - 1)
                               : un8Value;
    // Only the initial and ready states are moved to updating; a decoder in another state keeps it
    // and just takes the new progress.
    if (psDecoder->un32State == DECODER_STATE_INITIAL || psDecoder->un32State == DECODER_STATE_READY)
    {
        DECODER_vRequestState(hDecoder, psDecoder, DECODER_STATE_UPDATING);
    }
    if (psDecoder->un8Progress != un8New)
    {
        psDecoder->un8Progress = un8New;
        DECODER_vAddBits(psDecoder, DECODER_EVENT_UPDATE_PROGRESS);
    }
}

void DECODER_vTuneDefault(DECODER_OBJECT hDecoder)
{
    DECODER_Lock oLock(hDecoder);
    DECODER_STRUCT* psDecoder = oLock.ps();
    if (psDecoder == nullptr)
    {
        return;
    }
    // The default service is chosen only if the cache knows it. The fallback service is sent
    // without a lookup, so a tune can go out even with an empty cache. Unlike
    // DECODER_bFallbackTune, this makes one attempt and runs no channel check.
    const bool bKnown =
        CCACHE_hGetChannel(psDecoder->hCCache, AUDIO_DEFAULT_SERVICE_ID, AUDIO_ID_NONE, FALSE) != nullptr;
    const DECODER_TUNE_PAYLOAD sTune = {
        AUDIO_ID_NONE, bKnown ? AUDIO_DEFAULT_SERVICE_ID : AUDIO_FALLBACK_SERVICE_ID, 0, 0, 0, 0};
    if (!bSelect(hDecoder, psDecoder, sTune))
    {
        DECODER_vError(hDecoder, psDecoder, DECODER_ERROR_TUNE);
    }
}

// Sets up the last channel and its category from the default service, or the fallback one, without
// asking the module for anything. DECODER_vRetuneLast can then start from it.
void DECODER_vSetDefaultLastTuned(DECODER_OBJECT hDecoder)
{
    DECODER_Lock oLock(hDecoder);
    DECODER_STRUCT* psDecoder = oLock.ps();
    if (psDecoder == nullptr)
    {
        return;
    }
    // Nothing is created here, so with neither service in the cache the result is null, an error
    // is raised and the last channel stays as it was.
    const KRA_OBJECT hChannel = hDefaultChannel(psDecoder, false);
    if (hChannel == nullptr)
    {
        DECODER_vError(hDecoder, psDecoder, DECODER_ERROR_TUNE);
        return;
    }
    DECODER_vSetLastChannel(hDecoder, psDecoder, hChannel);
    DECODER_vSetCategory(hDecoder, psDecoder, &DECODER_STRUCT::hLastCategory,
                         CHANNEL_hPrimaryCategory(hChannel));
}

// Replaces the last channel when its service disappears, so that the last role does not keep
// pointing at a lost service.
void DECODER_vLastServiceLost(DECODER_OBJECT hDecoder, int16_t n16ServiceId)
{
    DECODER_Lock oLock(hDecoder);
    DECODER_STRUCT* psDecoder = oLock.ps();
    if (psDecoder == nullptr)
    {
        return;
    }
    // Nothing stands behind the fallback service, so its loss is an error even when it is not the
    // last channel. This test therefore comes before the comparison with the last channel.
    if (n16ServiceId == AUDIO_FALLBACK_SERVICE_ID)
    {
        DECODER_vError(hDecoder, psDecoder, DECODER_ERROR_NOTIFY_MASK);
        return;
    }
    if (n16ServiceId != n16ServiceIdOf(psDecoder->hLastChannel))
    {
        return;
    }
    // The replacement must differ from the service just lost: losing the default gives the
    // fallback, losing another one gives the default.
    const int16_t n16Replacement =
        n16ServiceId == AUDIO_DEFAULT_SERVICE_ID ? AUDIO_FALLBACK_SERVICE_ID : AUDIO_DEFAULT_SERVICE_ID;
    // The entry is created if the cache lacks it, which is why the module is asked for the
    // channel's information afterwards. If there is still no channel, the last one is left alone
    // and no request is sent.
    const KRA_OBJECT hChannel = CCACHE_hGetChannel(psDecoder->hCCache, n16Replacement, AUDIO_ID_NONE, TRUE);
    if (hChannel == nullptr)
    {
        return;
    }
    DECODER_vSetLastChannel(hDecoder, psDecoder, hChannel);
    DECODER_vSetCategory(hDecoder, psDecoder, &DECODER_STRUCT::hLastCategory,
                         CHANNEL_hPrimaryCategory(hChannel));
    (void)RADIO_bChannelInfoRequest(hDecoder, n16Replacement);
}

void DECODER_vUpdateSignalQuality(DECODER_OBJECT hDecoder, const DECODER_SIGNAL_STRUCT* psSignal)
{
    DECODER_Lock oLock(hDecoder);
    DECODER_STRUCT* psDecoder = oLock.ps();
    if (psDecoder == nullptr || psSignal == nullptr)
    {
        return;
    }
    DECODER_SIGNAL_STRUCT& rOwn = psDecoder->sSignal;
    // Two groups of fields raise two separate bits. If only the level moves, for instance, only
    // DECODER_EVENT_SIGNAL is added, and an identical report adds neither bit.
    if (rOwn.un32Status != psSignal->un32Status || rOwn.un8Level != psSignal->un8Level)
    {
        DECODER_vAddBits(psDecoder, DECODER_EVENT_SIGNAL);
    }
    if (rOwn.un8SatelliteQuality != psSignal->un8SatelliteQuality ||
        rOwn.un8TerrestrialQuality != psSignal->un8TerrestrialQuality ||
        rOwn.aun8Raw[0] != psSignal->aun8Raw[0] || rOwn.aun8Raw[1] != psSignal->aun8Raw[1])
    {
        DECODER_vAddBits(psDecoder, DECODER_EVENT_SIGNAL_DETAIL);
    }
    // The copy has to follow both comparisons, which need the old record to see what changed.
    rOwn = *psSignal;
}

void DECODER_vUpdateAntennaState(DECODER_OBJECT hDecoder, uint8_t un8Antenna, uint32_t un32State)
{
    DECODER_Lock oLock(hDecoder);
    DECODER_STRUCT* psDecoder = oLock.ps();
    // The count is signed, so it is tested for being positive before the cast. A count of -1 would
    // turn into 255 and let index 3 through to an array that has no such entry.
    if (psDecoder == nullptr || psDecoder->pun32Antennas == nullptr || psDecoder->n8Antennas <= 0 ||
        un8Antenna >= static_cast<uint8_t>(psDecoder->n8Antennas))
    {
        return;
    }
    if (psDecoder->pun32Antennas[un8Antenna] != un32State)
    {
        psDecoder->pun32Antennas[un8Antenna] = un32State;
        DECODER_vAddBits(psDecoder, DECODER_EVENT_ANTENNA);
    }
}

void DECODER_vScanAvailable(DECODER_OBJECT hDecoder, BOOLEAN bAvailable)
{
    DECODER_Lock oLock(hDecoder);
    DECODER_STRUCT* psDecoder = oLock.ps();
    if (psDecoder == nullptr)
    {
        return;
    }
    // Only the available bit is touched, the ended bit survives. From flags 0x2, available gives
    // 0x3 and unavailable gives 0x2 again, which is no change and raises no event.
    const uint8_t un8Flags =
        bAvailable == TRUE ? static_cast<uint8_t>(psDecoder->un8ScanFlags | DECODER_SCAN_FLAG_AVAILABLE)
                           : static_cast<uint8_t>(psDecoder->un8ScanFlags & ~DECODER_SCAN_FLAG_AVAILABLE);
    if (un8Flags != psDecoder->un8ScanFlags)
    {
        psDecoder->un8ScanFlags = un8Flags;
        DECODER_vAddBits(psDecoder, DECODER_EVENT_SCAN);
    }
}

// Takes the module's word on the scan: a nonzero value means it ended, zero means it is running.
// The active field and the ended flag are kept opposite here, and the scan event is raised only
// when the flag changes.
KRA_RETURN_CODE_ENUM DECODER_ePreviewScanUpdate(DECODER_OBJECT hDecoder, uint8_t un8Ended)
{
    DECODER_Lock oLock(hDecoder);
    DECODER_STRUCT* psDecoder = oLock.ps();
    if (psDecoder == nullptr)
    {
        return KRA_RETURN_CODE_ERROR;
    }
    if (un8Ended != 0)
    {
        // Only a scan that runs can end.
        if (psDecoder->un8ScanActive != 0)
        {
            psDecoder->un8ScanActive = 0;
            if ((psDecoder->un8ScanFlags & DECODER_SCAN_FLAG_ENDED) == 0)
            {
                psDecoder->un8ScanFlags |= DECODER_SCAN_FLAG_ENDED;
                DECODER_vAddBits(psDecoder, DECODER_EVENT_SCAN);
            }
        }
        return KRA_RETURN_CODE_SUCCESS;
    }
    // A running report withdraws an earlier end and marks the scan active, whether or not
    // DECODER_vScan started it.
    if ((psDecoder->un8ScanFlags & DECODER_SCAN_FLAG_ENDED) != 0)
    {
        psDecoder->un8ScanFlags &= static_cast<uint8_t>(~DECODER_SCAN_FLAG_ENDED);
        DECODER_vAddBits(psDecoder, DECODER_EVENT_SCAN);
    }
    psDecoder->un8ScanActive = 1;
    return KRA_RETURN_CODE_SUCCESS;
}

BOOLEAN DECODER_bScanActive(DECODER_OBJECT hDecoder)
{
    DECODER_Lock oLock(hDecoder);
    return oLock.ps() != nullptr && oLock.ps()->un8ScanActive != 0 ? TRUE : FALSE;
}

BOOLEAN DECODER_bAcoChanged(DECODER_OBJECT hDecoder, KRA_OBJECT hChannel, uint16_t un16Aco)
{
    DECODER_Lock oLock(hDecoder);
    DECODER_STRUCT* psDecoder = oLock.ps();
    // The channel's own setter decides whether there is something to write. If it does not answer
    // TRUE, no timer is started and the caller gets FALSE.
    if (psDecoder == nullptr || hChannel == nullptr || CHANNEL_bSetAco(hChannel, un16Aco) != TRUE)
    {
        return FALSE;
    }
    // Without a timer the new value still counts as taken and TRUE is returned; only the delayed
    // write is not scheduled.
    if (psDecoder->hAcoTimer != OSAL_INVALID_OBJECT_HDL)
    {
        (void)OSAL_eTimerStartRelative(psDecoder->hAcoTimer, DECODER_ACO_WRITE_DELAY_MS, 0);
    }
    return TRUE;
}

BOOLEAN DECODER_bServiceSelect(DECODER_OBJECT hDecoder, uint8_t un8SelectType, uint16_t un16Id)
{
    DECODER_Lock oLock(hDecoder);
    DECODER_STRUCT* psDecoder = oLock.ps();
    // The module is asked first and the state changes only after it accepts, so a refused select
    // does not hide the current tune state.
    if (psDecoder == nullptr || RADIO_bServiceSelect(hDecoder, un8SelectType, un16Id) != TRUE)
    {
        return FALSE;
    }
    vSetTuneState(psDecoder, DECODER_TUNE_SELECTED);
    return TRUE;
}

KRA_RETURN_CODE_ENUM DECODER_eAudioHoldNow(DECODER_OBJECT hDecoder, int32_t n32GainDb)
{
    // Only the handle is checked; no decoder lock is taken, and the command goes straight to the
    // radio glue on the calling task instead of through a post.
    if (DECODER_psValid(hDecoder) == nullptr)
    {
        return KRA_RETURN_CODE_INVALID_INPUT;
    }
    return RADIO_eAudioControl(hDecoder, 0, n32GainDb, DECODER_AUDIO_HOLD, TRUE);
}

// ---------------------------------------------------------------------------------------------
// Volume and scan
// ---------------------------------------------------------------------------------------------

KRA_RETURN_CODE_ENUM DECODER_eAudioVolume(DECODER_OBJECT hDecoder, int32_t n32LevelDb)
{
    // Operation 0 is the one DECODER_vVolume acts on. The level is posted as given and clamped
    // only when the decoder's task handles it.
    const DECODER_VOLUME_PAYLOAD sVolume = {0, n32LevelDb};
    return ePost(hDecoder, DECODER_EVENT_TYPE_VOLUME, &sVolume, sizeof(sVolume));
}

void DECODER_vVolume(KRA_OBJECT hDecoder, const DECODER_VOLUME_PAYLOAD* psVolume)
{
    // Other operations are dropped without a call to the module or an error.
    if (psVolume->un32Operation != 0)
    {
        return;
    }
    // A refusal is not reported further.
    (void)RADIO_eVolumeSet(hDecoder, DECODER_n32ClampVolume(psVolume->n32Level));
}

int32_t DECODER_n32ClampVolume(int32_t n32LevelDb)
{
    // The mute value is compared first because it is a marker, not a level, and the clamp must not
    // change it. Other values are held to the module's range: 30 becomes 24 and -100 becomes -96.
    return n32LevelDb == DECODER_VOLUME_MUTE
               ? n32LevelDb
               : std::clamp(n32LevelDb, DECODER_VOLUME_MIN_DB, DECODER_VOLUME_MAX_DB);
}

// Checks that scanning is possible, posts the settings to the decoder's task and then notes that a
// configuration was requested. The scan slots refuse to work until that note is set.
KRA_RETURN_CODE_ENUM DECODER_ePreviewScanConfigure(DECODER_OBJECT hDecoder, uint32_t un32Setting,
                                                   uint32_t un32FlagA, uint16_t un16FlagB, uint32_t un32Mode)
{
    if (un32Mode == DECODER_SCAN_MODE_UNSUPPORTED)
    {
        return KRA_RETURN_CODE_NOT_SUPPORTED;
    }
    KRA_OBJECT hModule = nullptr;
    {
        // The inner block ends the lock before the module is queried; only the module handle is
        // carried out of it.
        DECODER_Lock oLock(hDecoder);
        if (!oLock.held())
        {
            return KRA_RETURN_CODE_INVALID_INPUT;
        }
        hModule = oLock.ps()->hModule;
    }
    // The module's lock is never taken under the decoder's from an application task.
    if (MODULE_bBufferedFavoritesEnabled(hModule) != TRUE)
    {
        return KRA_RETURN_CODE_NOT_SUPPORTED;
    }
    // The mode is not part of the payload, since the module is not told about it. It is kept in
    // the decoder for eScanUsable and the state query.
    const DECODER_SCAN_PAYLOAD sScan = {un32Setting, un32FlagA, DECODER_SCAN_SUB_CONFIGURE, un16FlagB};
    const KRA_RETURN_CODE_ENUM ePosted = ePost(hDecoder, DECODER_EVENT_TYPE_SCAN, &sScan, sizeof(sScan));
    if (ePosted != KRA_RETURN_CODE_SUCCESS)
    {
        return ePosted;
    }
    // The lock is taken again because it was released for the module query and the post. The
    // configured mark means that the request was posted, not that the module took it; a refusal
    // shows up later as an error from DECODER_vScan.
    DECODER_Lock oLock(hDecoder);
    if (oLock.held())
    {
        oLock.ps()->un8ScanConfigured = 1;
        oLock.ps()->un32ScanMode = un32Mode;
    }
    return KRA_RETURN_CODE_SUCCESS;
}

namespace
{

// What a scan slot needs before it acts: 10 no decoder, 12 the option off, 41 lock failure, 12
// the unsupported mode, 13 not configured; 0 when the scan may be used.
KRA_RETURN_CODE_ENUM eScanUsable(DECODER_OBJECT hDecoder, bool bStateQuery, DECODER_STRUCT* psOut)
{
    // The module query comes before the decoder's lock is taken, keeping the same lock order as in
    // DECODER_ePreviewScanConfigure.
    const DECODER_STRUCT* psValid = DECODER_psValid(hDecoder);
    if (psValid == nullptr)
    {
        return KRA_RETURN_CODE_INVALID_INPUT;
    }
    // The module handle is written once before the decoder is listed.
    if (MODULE_bBufferedFavoritesEnabled(psValid->hModule) != TRUE)
    {
        return KRA_RETURN_CODE_NOT_SUPPORTED;
    }
    // The whole record is copied out under the lock, so the caller can read mode and flags from
    // one consistent moment after the lock is gone. The copy is filled only if the lock was
    // obtained, so callers must look at the return code first.
    DECODER_Lock oLock(hDecoder);
    if (!oLock.held())
    {
        return KRA_RETURN_CODE_ERROR;
    }
    *psOut = *oLock.ps();
    // The same mode is answered differently by purpose: a command gets NOT_SUPPORTED, even before
    // the configured mark is looked at, while a state query falls through to NOT_READY.
    if (!bStateQuery && psOut->un32ScanMode == DECODER_SCAN_MODE_UNSUPPORTED)
    {
        return KRA_RETURN_CODE_NOT_SUPPORTED;
    }
    if (psOut->un8ScanConfigured == 0 ||
        (bStateQuery && psOut->un32ScanMode == DECODER_SCAN_MODE_UNSUPPORTED))
    {
        return KRA_RETURN_CODE_NOT_READY;
    }
    return KRA_RETURN_CODE_SUCCESS;
}

} // namespace

KRA_RETURN_CODE_ENUM DECODER_ePreviewScan(DECODER_OBJECT hDecoder, uint32_t un32Command)
{
    if (un32Command > DECODER_SCAN_COMMAND_MAX)
    {
        return KRA_RETURN_CODE_INVALID_INPUT;
    }
    DECODER_STRUCT sCopy;
    const KRA_RETURN_CODE_ENUM eUsable = eScanUsable(hDecoder, false, &sCopy);
    if (eUsable != KRA_RETURN_CODE_SUCCESS)
    {
        return eUsable;
    }
    // Commands are shifted by one because sub-mode 0 means configure. Command 0 travels as 1
    // (start) and command 4 as 5. The zero in the second field matters, as DECODER_vScan starts a
    // scan only when flag A is 0.
    const DECODER_SCAN_PAYLOAD sScan = {0, 0, un32Command + 1, 0};
    return ePost(hDecoder, DECODER_EVENT_TYPE_SCAN, &sScan, sizeof(sScan));
}

KRA_RETURN_CODE_ENUM DECODER_ePreviewScanState(DECODER_OBJECT hDecoder, uint32_t* pun32State)
{
    if (pun32State == nullptr)
    {
        return KRA_RETURN_CODE_INVALID_INPUT;
    }
    DECODER_STRUCT sCopy;
    const KRA_RETURN_CODE_ENUM eUsable = eScanUsable(hDecoder, true, &sCopy);
    if (eUsable != KRA_RETURN_CODE_SUCCESS)
    {
        return eUsable;
    }
    // The flags are handed out only in mode 0. In another usable mode the call succeeds and leaves
    // the caller's variable untouched, so it should hold a sensible value beforehand.
    if (sCopy.un32ScanMode == 0)
    {
        *pun32State = sCopy.un8ScanFlags;
    }
    return KRA_RETURN_CODE_SUCCESS;
}

void DECODER_vScan(KRA_OBJECT hDecoder, DECODER_STRUCT* psDecoder, const DECODER_SCAN_PAYLOAD* psScan)
{
    switch (psScan->un32SubMode)
    {
    case DECODER_SCAN_SUB_CONFIGURE:
    {
        // The three requests run in this order and stop at the first refusal, so the monitor item
        // is switched on only after flags and setting were accepted. Steps already taken are not
        // undone.
        const bool bAccepted =
            RADIO_bScanFlagsSet(hDecoder, DECODER_SELECT_SCAN_FLAGS, static_cast<uint8_t>(psScan->un32FlagA),
                                psScan->un16FlagB) == TRUE &&
            RADIO_bScanSettingSet(hDecoder, static_cast<uint8_t>(psScan->un32Setting)) == TRUE &&
            RADIO_bMonitorItem(hDecoder, DECODER_SCAN_MONITOR_ITEM, TRUE) == TRUE;
        if (!bAccepted)
        {
            DECODER_vError(hDecoder, psDecoder, DECODER_ERROR_TUNE);
            return;
        }
        // The record is updated only once all three requests went through, so after a refusal it
        // still holds the previous configuration.
        psDecoder->un8ScanSetting = static_cast<uint8_t>(psScan->un32Setting);
        psDecoder->un8ScanFlagA = static_cast<uint8_t>(psScan->un32FlagA);
        psDecoder->un16ScanFlagB = psScan->un16FlagB;
        break;
    }
    case DECODER_SCAN_SUB_START:
        // A refused start changes nothing. An accepted one marks the scan active and clears the
        // ended flag of the scan before it, raising the event only if that flag was set.
        if (psScan->un32FlagA == 0 && RADIO_bScanSelect(hDecoder, DECODER_SELECT_SCAN_START) == TRUE)
        {
            psDecoder->un8ScanActive = 1;
            if ((psDecoder->un8ScanFlags & DECODER_SCAN_FLAG_ENDED) != 0)
            {
                psDecoder->un8ScanFlags &= static_cast<uint8_t>(~DECODER_SCAN_FLAG_ENDED);
                DECODER_vAddBits(psDecoder, DECODER_EVENT_SCAN);
            }
        }
        break;
    default:
    {
        // Sub-modes 0 and 1 have their own cases, so the subtraction cannot wrap. Sub-mode 2
        // (command 1) gives index 0 and select type 10, sub-mode 5 (command 4) gives index 3 and
        // type 8; 6 gives index 4 and is ignored.
        const uint32_t un32Index = psScan->un32SubMode - DECODER_SCAN_SUB_START - 1;
        if (un32Index >= std::size(gaun8ScanSelects))
        {
            return;
        }
        // Commands 1 and 2 leave the scan (their select ends it in the module).
        if (RADIO_bScanSelect(hDecoder, gaun8ScanSelects[un32Index]) == TRUE && un32Index < 2)
        {
            // The ended flag is not set and no event is raised. An end report arriving afterwards
            // finds no active scan, so DECODER_ePreviewScanUpdate ignores it. Commands 3 and 4
            // leave the scan active.
            psDecoder->un8ScanActive = 0;
        }
        break;
    }
    }
}

// ---------------------------------------------------------------------------------------------
// Channel blends
// ---------------------------------------------------------------------------------------------

uint8_t DECODER_un8MixCountOf(uint8_t un8Reported)
{
    // A count above the number of mix slots is cut to that number; smaller ones, including 0, pass
    // unchanged.
    return std::min(un8Reported, AUDIO_MIX_SLOTS_MAX);
}

// Compares the old and new event masks and tells the module only about monitor items whose need
// has changed.
bool DECODER_bSwitchSignalMonitors(KRA_OBJECT hDecoder, uint32_t un32Old, uint32_t un32New)
{
    // Each item follows its bits: switched when the bits enter or leave the mask.
    struct MONITOR_STRUCT
    {
        uint32_t un32Bits; // the decoder bits the item feeds
        uint8_t un8Item;   // the status-monitor item
    };
    // Item 0 feeds two bits, so it goes on with the first of them and off with the last. Going
    // from signal alone to signal and antenna makes no call; going from antenna alone to an empty
    // mask switches it off.
    constexpr MONITOR_STRUCT asMonitors[] = {
        {DECODER_EVENT_SIGNAL | DECODER_EVENT_ANTENNA, 0},
        {DECODER_EVENT_SIGNAL_DETAIL, 3},
    };
    bool bOk = true;
    for (const MONITOR_STRUCT& rMonitor : asMonitors)
    {
        const bool bWas = (un32Old & rMonitor.un32Bits) != 0;
        const bool bIs = (un32New & rMonitor.un32Bits) != 0;
        // A refusal is remembered but does not stop the loop, so the remaining items are still
        // switched. False therefore means that at least one switch failed, not that none was made.
        if (bWas != bIs && RADIO_bMonitorItem(hDecoder, rMonitor.un8Item, bIs ? TRUE : FALSE) != TRUE)
        {
            bOk = false;
        }
    }
    return bOk;
}
