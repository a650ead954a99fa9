// The radio glue's playback tracking. The module reports its time-shift buffer in four records:
// 0x0402 the mode and positions, 0x0403 the song now playing, 0x0404 the buffer's extent and
// 0x0405 one song of it. The song cache mirrors the buffer's songs in module song-index order
// with the live entry last; the context remembers the module's index of the cache's current entry
// so that each report becomes a relative move. Module song indices are 16-bit and wrap, so every
// difference is taken modulo 2^16 and read as signed.
#include "link/radio_playback.h"

#include <algorithm>

#include "audio/audio_types.h"
#include "audio/decoder.h"
#include "audio/playback.h"

namespace
{

constexpr uint8_t kSongFlagSecondA = 0x08; // both bits: the song's second kind
constexpr uint8_t kSongFlagSecondB = 0x10;
constexpr uint8_t kSubscriptionResetA = 0; // subscription statuses whose empty 0x0404 resets
constexpr uint8_t kSubscriptionResetB = 3;
// d of a 0x0404 (newest minus oldest): -1 is an empty buffer; other negatives wrapped as the
// module counts them.
constexpr int32_t kSpanEmpty = -1;
constexpr int32_t kSpanWrap = 65535;
constexpr uint16_t kCacheExtraEntries = 2; // the songs of a span d are d + 1, plus the live entry

// 0x0402 E3 .. E8 and 0x0404 E3 .. E6 as positions in the record's value array.
constexpr size_t kE3 = 0;
constexpr size_t kE4 = 1;
constexpr size_t kE5 = 2;
constexpr size_t kE6 = 3;
constexpr size_t kE7 = 4;
constexpr size_t kE8 = 5;
constexpr size_t k0404Values = 4;

int16_t n16Step(uint16_t un16To, uint16_t un16From)
{
    return static_cast<int16_t>(static_cast<uint16_t>(un16To - un16From));
}

bool bKnownService(uint16_t un16Id)
{
    return un16Id <= static_cast<uint16_t>(AUDIO_SERVICE_ID_MAX);
}

bool bPaused(PLAYBACK_OBJECT hPlayback)
{
    BOOLEAN b = FALSE;
    return hPlayback != nullptr && PLAYBACK.eIsPaused(hPlayback, &b) == KRA_RETURN_CODE_SUCCESS && b == TRUE;
}

// Changes the playback's paused state only when it differs, so that listeners hear of real
// changes alone.
void vSetPaused(PLAYBACK_OBJECT hPlayback, bool bPause)
{
    if (hPlayback != nullptr && bPaused(hPlayback) != bPause)
    {
        (void)PLAYBACK_eSetPaused(hPlayback, bPause ? TRUE : FALSE);
    }
}

// The current-song change is announced once between two resets, and not before the song cache
// holds the whole buffer: listeners would otherwise see a current song among missing ones.
void vAnnounce(RADIO_TRACKING_STRUCT* ps, SCACHE_OBJECT hCache)
{
    if (ps->bAnnounced)
    {
        return;
    }
    if (ps->bCacheComplete)
    {
        ps->bAnnounced = true;
        ps->bAnnouncePending = false;
        SCACHE_vCurrentChanged(hCache);
    }
    else
    {
        ps->bAnnouncePending = true;
    }
}

void vMove(RADIO_TRACKING_STRUCT* ps, SCACHE_OBJECT hCache, int16_t n16By, uint16_t un16Song)
{
    if (SCACHE_eMoveCurrent(hCache, n16By) == SCACHE_MOVED)
    {
        ps->un16CurrentSong = un16Song;
        vAnnounce(ps, hCache);
    }
}

bool bAtLive(SCACHE_OBJECT hCache)
{
    const SONG_OBJECT hLive = SCACHE_hLiveSong(hCache);
    return hLive != nullptr && SCACHE_hCurrentSong(hCache) == hLive;
}

// The status record as the playback keeps it, handed on only once the module has reported both
// its mode and a buffer: before that the record would describe a buffer that is not there.
void vUpdateStatus(RADIO_TRACKING_STRUCT* ps, PLAYBACK_OBJECT hPlayback)
{
    if (hPlayback == nullptr || !ps->bModeSeen || !ps->bStatusSeen)
    {
        return;
    }
    const PLAYBACK_STATUS_STRUCT sStatus = {
        ps->un8StatusA, ps->un8StatusB, -static_cast<int32_t>(ps->un16Offset), ps->n32StatusX, ps->n32StatusY,
        ps->n16ValueP,  ps->n16ValueQ};
    PLAYBACK_vUpdateStatus(hPlayback, &sStatus);
}

// While paused the buffer fills up behind the listener: first warn when it comes within the
// playback index of its limit, then tell when it is full. Each once, until playing or a move
// away from the limit re-arms them.
void vOffsetEvents(RADIO_TRACKING_STRUCT* ps, const RADIO_PLAYBACK_GLUE_STRUCT& rGlue,
                   PLAYBACK_OBJECT hPlayback, bool bPausedNow)
{
    const uint16_t un16Limit = rGlue.un16BufferLimit;
    const uint16_t un16Near = un16Limit > rGlue.un8PlaybackIndex
                                  ? static_cast<uint16_t>(un16Limit - rGlue.un8PlaybackIndex)
                                  : uint16_t{0};
    if (!bPausedNow || ps->un16Offset < un16Near)
    {
        ps->bNearRaised = false;
        ps->bFullRaised = false;
        return;
    }
    if (!ps->bNearRaised)
    {
        ps->bNearRaised = true;
        PLAYBACK_vTrackingEvent(hPlayback, PLAYBACK_EVENT_TRACKING_1);
    }
    if (ps->un16Offset >= un16Limit)
    {
        if (!ps->bFullRaised)
        {
            ps->bFullRaised = true;
            PLAYBACK_vTrackingEvent(hPlayback, PLAYBACK_EVENT_TRACKING_2);
        }
    }
    else
    {
        ps->bFullRaised = false;
    }
}

void vMode(RADIO_TRACKING_STRUCT* ps, const RADIO_PLAYBACK_GLUE_STRUCT& rGlue,
           const VQR_IND_0402_STRUCT& rFields)
{
    const DECODER_OBJECT hDecoder = rGlue.hDecoder;
    PLAYBACK_OBJECT hPlayback = DECODER_hPlayback(hDecoder);
    SCACHE_OBJECT hCache = hPlayback != nullptr ? PLAYBACK_hSongCache(hPlayback) : nullptr;
    const auto un8Mode = static_cast<uint8_t>(rFields.un32E1);
    ps->bModeSeen = true;

    // 1. The mode.
    if (un8Mode != ps->un8Mode)
    {
        if (un8Mode == RADIO_PLAYBACK_LIVE)
        {
            (void)SCACHE_eMoveCurrent(hCache, SCACHE_STEP_TO_LIVE);
            vSetPaused(hPlayback, false);
        }
        else if (un8Mode == RADIO_PLAYBACK_BEHIND)
        {
            vSetPaused(hPlayback, false);
        }
        else if (un8Mode == RADIO_PLAYBACK_PAUSED)
        {
            vSetPaused(hPlayback, true);
        }
    }
    ps->un8Mode = un8Mode;

    // 2. The song behind live.
    const uint16_t un16Song = rFields.aun16E3[kE3];
    if (ps->un8Mode != RADIO_PLAYBACK_LIVE)
    {
        ps->un8StatusB = rFields.un8E2;
        if (hCache != nullptr && DECODER_bScanActive(hDecoder) != TRUE)
        {
            // The live entry stands one past the newest song.
            if (bAtLive(hCache))
            {
                vMove(ps, hCache, static_cast<int16_t>(n16Step(un16Song, ps->un16CurrentSong) - 1), un16Song);
            }
            else if (un16Song != ps->un16CurrentSong)
            {
                vMove(ps, hCache, n16Step(un16Song, ps->un16CurrentSong), un16Song);
            }
        }
    }
    else
    {
        ps->un8StatusB = ps->un8StatusA;
    }

    // 3. The offset behind live.
    const bool bPausedNow = bPaused(hPlayback);
    if (ps->un8Mode != RADIO_PLAYBACK_LIVE)
    {
        const auto un16Offset = std::min<uint16_t>(rFields.aun16E3[kE7], rGlue.un16BufferLimit);
        if (un16Offset != ps->un16Offset || bPausedNow != ps->bPausedSeen)
        {
            ps->un16Offset = un16Offset;
            vOffsetEvents(ps, rGlue, hPlayback, bPausedNow);
        }
    }
    else
    {
        ps->un16Offset = 0;
        vOffsetEvents(ps, rGlue, hPlayback, false);
    }
    ps->bPausedSeen = bPausedNow;

    // 4. The status record.
    ps->n32StatusX = rFields.aun16E3[kE5];
    ps->n32StatusY = rFields.aun16E3[kE4];
    ps->n16ValueQ = static_cast<int16_t>(rFields.aun16E3[kE6]);
    ps->un16BufferEnd = std::min<uint16_t>(rFields.aun16E3[kE8], rGlue.un16BufferLimit);
    vUpdateStatus(ps, hPlayback);
}

void vSongNow(RADIO_TRACKING_STRUCT* ps, const RADIO_PLAYBACK_GLUE_STRUCT& rGlue,
              const VQR_INDICATION_RECORD_STRUCT& rRecord)
{
    const VQR_IND_0403_STRUCT& rFields = rRecord.uBody.s0403;
    const DECODER_OBJECT hDecoder = rGlue.hDecoder;
    if (rRecord.un8Status == RADIO_PLAYBACK_CHANNEL_CHANGE && bKnownService(rFields.un16E5))
    {
        const auto n16Service = static_cast<int16_t>(rFields.un16E5);
        if (n16Service != *rGlue.pn16Tuned)
        {
            *rGlue.pn16Selected = n16Service;
            *rGlue.pn16Tuned = n16Service;
            ps->bStatusSeen = false;
            RADIO_vPlaybackReset(ps, hDecoder);
        }
        (void)DECODER_ePreviewScanUpdate(hDecoder, 1);
        if (rGlue.un8Reception == 0)
        {
            // The listener chose the channel: it is the one to come back to.
            (void)DECODER_eUpdateTunedChannel(hDecoder, n16Service, TRUE);
        }
    }
    PLAYBACK_OBJECT hPlayback = DECODER_hPlayback(hDecoder);
    SCACHE_OBJECT hCache = hPlayback != nullptr ? PLAYBACK_hSongCache(hPlayback) : nullptr;
    if (hCache == nullptr || DECODER_bScanActive(hDecoder) == TRUE)
    {
        return;
    }
    if (rFields.un16E2 != ps->un16CurrentSong)
    {
        vMove(ps, hCache, n16Step(rFields.un16E2, ps->un16CurrentSong), rFields.un16E2);
    }
    const bool bSecond = (rFields.un8E1 & kSongFlagSecondA) != 0 && (rFields.un8E1 & kSongFlagSecondB) != 0;
    SONG_OBJECT hSong = SCACHE_hCurrentSong(hCache);
    if (hSong != nullptr && hSong != SCACHE_hLiveSong(hCache))
    {
        SONG_vSetKind(hSong, bSecond ? SONG_KIND_SECOND : SONG_KIND_FIRST);
    }
}

void vBuffer(RADIO_TRACKING_STRUCT* ps, const RADIO_PLAYBACK_GLUE_STRUCT& rGlue,
             const VQR_IND_0402_STRUCT& rFields)
{
    const DECODER_OBJECT hDecoder = rGlue.hDecoder;
    PLAYBACK_OBJECT hPlayback = DECODER_hPlayback(hDecoder);
    SCACHE_OBJECT hCache = hPlayback != nullptr ? PLAYBACK_hSongCache(hPlayback) : nullptr;
    const uint16_t* pun16 = rFields.aun16E3;
    if (std::all_of(pun16, pun16 + k0404Values, [](uint16_t un16) { return un16 == 0; }))
    {
        // The module has no buffer (any more).
        ps->un8Mode = RADIO_PLAYBACK_LIVE;
        ps->bStatusSeen = false;
        if (rGlue.un8Subscription == kSubscriptionResetA || rGlue.un8Subscription == kSubscriptionResetB)
        {
            RADIO_vPlaybackReset(ps, hDecoder);
        }
        else
        {
            vSetPaused(hPlayback, false);
        }
        return;
    }
    ps->bStatusSeen = true;
    const uint16_t un16Newest = pun16[kE3];
    const uint16_t un16Oldest = pun16[kE4];
    if (hCache != nullptr)
    {
        if (ps->un8Mode == RADIO_PLAYBACK_LIVE)
        {
            // At live the current entry is the live one, which stands one past the newest song.
            ps->un16CurrentSong = un16Newest;
        }
        if (ps->bSongSeen && !ps->bCacheComplete)
        {
            int32_t n32Span = static_cast<int32_t>(un16Newest) - static_cast<int32_t>(un16Oldest);
            if (n32Span == kSpanEmpty)
            {
                n32Span = 0;
            }
            else if (n32Span < 0)
            {
                n32Span += kSpanWrap;
            }
            if (SCACHE_un16NumSongs(hCache) >= n32Span + kCacheExtraEntries)
            {
                ps->bCacheComplete = true;
                if (ps->un8Mode == RADIO_PLAYBACK_LIVE || ps->bAnnouncePending)
                {
                    vAnnounce(ps, hCache);
                }
            }
        }
    }
    ps->un8StatusB = rFields.un8E2;
    vUpdateStatus(ps, hPlayback);
}

void vSong(RADIO_TRACKING_STRUCT* ps, const RADIO_PLAYBACK_GLUE_STRUCT& rGlue,
           const VQR_IND_0403_STRUCT& rFields)
{
    PLAYBACK_OBJECT hPlayback = DECODER_hPlayback(rGlue.hDecoder);
    SCACHE_OBJECT hCache = hPlayback != nullptr ? PLAYBACK_hSongCache(hPlayback) : nullptr;
    if (hCache == nullptr)
    {
        return;
    }
    ps->bSongSeen = true;
    // A song that joins in front of the live entry must not take a live listener off it; at live
    // the live entry stands one past the newest song.
    const bool bLive = ps->un8Mode == RADIO_PLAYBACK_LIVE || bAtLive(hCache);
    SONG_OBJECT hSong = SCACHE_hAddSong(hCache, rFields.un16E2);
    if (bLive)
    {
        (void)SCACHE_eMoveCurrent(hCache, SCACHE_STEP_TO_LIVE);
        const SONG_OBJECT hNewest = SCACHE_hNewestSong(hCache);
        if (hNewest != nullptr)
        {
            ps->un16CurrentSong = static_cast<uint16_t>(SONG_un32Id(hNewest));
        }
    }
    if (hSong == nullptr)
    {
        return;
    }
    const VQR_TRACK_BLOCK_STRUCT& rTrack = rFields.sTrack;
    (void)SONG_bSetTexts(hSong, rTrack.aacText[VQR_T1], rTrack.aacText[VQR_T2]);
    SONG_vSetDuration(hSong, rFields.un16E3);
    SONG_vSetModuleValue(hSong, static_cast<int16_t>(rFields.un16E4));
    const bool bSecond = (rFields.un8E1 & kSongFlagSecondA) != 0 && (rFields.un8E1 & kSongFlagSecondB) != 0;
    SONG_vSetKind(hSong, bSecond ? SONG_KIND_SECOND : SONG_KIND_FIRST);
}

} // namespace

void RADIO_vPlaybackReset(RADIO_TRACKING_STRUCT* psTracking, DECODER_OBJECT hDecoder)
{
    if (psTracking == nullptr)
    {
        return;
    }
    const bool bStatusSeen = psTracking->bStatusSeen;
    const bool bModeSeen = psTracking->bModeSeen;
    *psTracking = {};
    psTracking->un8Mode = RADIO_PLAYBACK_LIVE;
    psTracking->n32StatusX = PLAYBACK_WORD_UNSET;
    psTracking->n32StatusY = PLAYBACK_WORD_UNSET;
    psTracking->bStatusSeen = bStatusSeen;
    psTracking->bModeSeen = bModeSeen;
    PLAYBACK_OBJECT hPlayback = hDecoder != nullptr ? DECODER_hPlayback(hDecoder) : nullptr;
    if (hPlayback == nullptr)
    {
        return;
    }
    SCACHE_vFlush(PLAYBACK_hSongCache(hPlayback));
    PLAYBACK_vClearPositions(hPlayback);
    vSetPaused(hPlayback, false);
}

void RADIO_vPlaybackIndication(RADIO_TRACKING_STRUCT* psTracking, const RADIO_PLAYBACK_GLUE_STRUCT& rGlue,
                               const VQR_INDICATION_RECORD_STRUCT& rRecord)
{
    if (psTracking == nullptr || rGlue.pn16Selected == nullptr || rGlue.pn16Tuned == nullptr)
    {
        return;
    }
    switch (rRecord.un16Code)
    {
    case VQR_IND_0402:
        vMode(psTracking, rGlue, rRecord.uBody.s0402);
        break;
    case VQR_IND_0403:
        vSongNow(psTracking, rGlue, rRecord);
        break;
    case VQR_IND_0404:
        vBuffer(psTracking, rGlue, rRecord.uBody.s0402);
        break;
    case VQR_IND_0405:
        vSong(psTracking, rGlue, rRecord.uBody.s0403);
        break;
    default:
        break;
    }
}

void RADIO_vPlaybackFollowMode(const RADIO_TRACKING_STRUCT* psTracking, DECODER_OBJECT hDecoder)
{
    if (psTracking != nullptr && hDecoder != nullptr)
    {
        vSetPaused(DECODER_hPlayback(hDecoder), psTracking->un8Mode == RADIO_PLAYBACK_PAUSED);
    }
}
