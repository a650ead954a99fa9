// The radio glue's content side: channel content descriptions from the module's programme fields,
// and the game and traffic-and-weather reports handed to their services.
#include "link/radio_content.h"

#include "audio/audio_seams.h"
#include "audio/ccache.h"
#include "audio/channel.h"
#include "core/kra_cdo.h"
#include "core/kra_cid.h"

namespace
{

constexpr uint8_t kStatusOk = 0; // the module's "done"

bool bKnownId(uint16_t un16Id)
{
    return un16Id <= static_cast<uint16_t>(AUDIO_SERVICE_ID_MAX);
}

// The content type a track block describes, by the first type mask that has a field present.
uint32_t eContentType(const VQR_TRACK_BLOCK_STRUCT& rTrack)
{
    if ((rTrack.un8Present & AUDIO_TRACK_SPORTS_MASK) != 0)
    {
        return CDO_SPORTS;
    }
    if ((rTrack.un8Present & AUDIO_TRACK_REPORT_MASK) != 0)
    {
        return CDO_REPORT;
    }
    if ((rTrack.un8Present & AUDIO_TRACK_MUSIC_MASK) != 0)
    {
        return CDO_MUSIC;
    }
    return CDO_UNKNOWN;
}

// A music description's slot of an identifier type; null for other descriptions and types.
CID_OBJECT* phMusicSlot(void* pvCdo, uint32_t un32Type)
{
    if (CDO_eType(pvCdo) != CDO_MUSIC)
    {
        return nullptr;
    }
    auto* psMusic = static_cast<MUSIC_CONTENT_STRUCT*>(CDO_pvTypeData(pvCdo));
    if (psMusic == nullptr)
    {
        return nullptr;
    }
    switch (un32Type)
    {
    case CID_VQR_ARTIST_ID:
        return &psMusic->hArtistId;
    case CID_VQR_SONG_ID:
        return &psMusic->hSongId;
    case CID_SONG_TAG_ID:
        return &psMusic->hSongTag;
    default:
        return nullptr;
    }
}

// The content monitor's update of a music description's identifier (pvRaw null: none).
BOOLEAN bCmeUpdateMusicId(void* pvCdo, uint32_t un32Type, const void* pvRaw)
{
    CID_OBJECT* phSlot = phMusicSlot(pvCdo, un32Type);
    const auto bUpdate = AUDIO_sSeams().bCmeUpdateCid;
    if (phSlot == nullptr || bUpdate == nullptr)
    {
        return FALSE;
    }
    return bUpdate(pvCdo, un32Type, pvRaw, phSlot);
}

// The identifier pool of a description: its channel's cache's.
CID_POOL_OBJECT hCdoCidPool(void* pvCdo)
{
    KRA_OBJECT hChannel = KRAO_hParent(pvCdo);
    return hChannel != KRA_INVALID_OBJECT ? CCACHE_hCidPool(KRAO_hParent(hChannel)) : nullptr;
}

// An identifier the module sent, or none when its field is absent: an absent field takes the old
// identifier away, so that content that ended is not taken for content still on air.
void vMusicId(void* pvCdo, uint32_t un32Type, bool bPresent, uint32_t un32Value)
{
    if (!bPresent)
    {
        (void)bCmeUpdateMusicId(pvCdo, un32Type, nullptr);
        return;
    }
    switch (un32Type)
    {
    case CID_VQR_ARTIST_ID:
        (void)VQR_bMusicArtistIdUpdate(pvCdo, un32Value);
        break;
    case CID_VQR_SONG_ID:
        (void)VQR_bMusicSongIdUpdate(pvCdo, un32Value);
        break;
    default:
        (void)bCmeUpdateMusicId(pvCdo, un32Type, &un32Value);
        break;
    }
}

// The identifiers of the description's type from the track block.
void vTypeContent(CDO_OBJECT hCdo, uint32_t eType, const VQR_TRACK_BLOCK_STRUCT& rTrack)
{
    switch (eType)
    {
    case CDO_SPORTS:
    {
        VQR_SPORTS_CONTENT_STRUCT sSports = {};
        sSports.un8LeagueKey = rTrack.un8C;
        sSports.un16FirstTeam = static_cast<uint16_t>(rTrack.un32D1 & RADIO_TEAM_ID_MASK);
        sSports.un16SecondTeam = static_cast<uint16_t>(rTrack.un32D2 & RADIO_TEAM_ID_MASK);
        sSports.un32EventState = rTrack.un8E;
        sSports.un8EventDetail = rTrack.un8G;
        (void)CID_VQR_SPORTS_ID_bCdoUpdate(hCdo, &sSports);
        break;
    }
    case CDO_REPORT:
    {
        const VQR_MARKET_CONTENT_STRUCT sMarket = {rTrack.un8E, 0};
        (void)VQR_MARKET_bCdoUpdate(hCdo, &sMarket);
        break;
    }
    case CDO_MUSIC:
        vMusicId(hCdo, CID_VQR_ARTIST_ID, (rTrack.un8Present & VQR_TRACK_HAS_A) != 0, rTrack.un32A);
        vMusicId(hCdo, CID_VQR_SONG_ID, (rTrack.un8Present & VQR_TRACK_HAS_B) != 0, rTrack.un32B);
        vMusicId(hCdo, CID_SONG_TAG_ID, (rTrack.un8Present & VQR_TRACK_HAS_F) != 0, rTrack.un32F);
        break;
    default:
        break;
    }
}

// A text field of the track block; an empty one is no text.
const char* pacText(const char* pacField)
{
    return pacField[0] != '\0' ? pacField : nullptr;
}

} // namespace

void RADIO_vContentUpdate(KRA_OBJECT hChannel, const VQR_TRACK_BLOCK_STRUCT& rTrack, bool bTexts)
{
    CDO_OBJECT hCdo = CHANNEL_hOwnCDO(hChannel);
    if (hCdo == CDO_INVALID_OBJECT)
    {
        return;
    }
    const uint32_t eType = eContentType(rTrack);
    // A new type starts from the type's defaults, so the type changes only when it is another.
    if (static_cast<uint32_t>(CDO_eType(hCdo)) != eType && CDO_hChangeType(hCdo, eType) == CDO_INVALID_OBJECT)
    {
        return;
    }
    vTypeContent(hCdo, eType, rTrack);
    if (bTexts)
    {
        const CDO_TEXT_DATA_STRUCT sTexts = {pacText(rTrack.aacText[VQR_T1]), pacText(rTrack.aacText[VQR_T2]),
                                             pacText(rTrack.aacText[VQR_T3]),
                                             pacText(rTrack.aacText[VQR_T4])};
        (void)CDO_eUpdateText(hChannel, &sTexts,
                              CDO_FIELD_ARTIST | CDO_FIELD_TITLE | CDO_FIELD_COMPOSER |
                                  CDO_FIELD_CONTENTINFO);
    }
    const auto n32ArtId = static_cast<int32_t>(rTrack.un32TrackId);
    if (CDO_n32ArtId(hCdo) != n32ArtId)
    {
        CDO_vSetArtId(hCdo, n32ArtId);
        (void)CDO_eUpdateArt(hCdo, hChannel);
    }
}

void RADIO_vProgrammeIndication(KRA_OBJECT hCache, int16_t n16Tuned, const VQR_IND_CHANNEL_STRUCT& rFields,
                                bool bTexts)
{
    // The tuned channel's programme comes with the playback's reports.
    if (hCache == nullptr || !bKnownId(rFields.un16C1) || static_cast<int16_t>(rFields.un16C1) == n16Tuned)
    {
        return;
    }
    KRA_OBJECT hChannel =
        CCACHE_hGetChannel(hCache, static_cast<int16_t>(rFields.un16C1), AUDIO_ID_NONE, FALSE);
    if (hChannel != KRA_INVALID_OBJECT)
    {
        CHANNEL_vBlockNotifications(hChannel);
        RADIO_vContentUpdate(hChannel, rFields.sTrack, bTexts);
        CHANNEL_vUnblockNotifications(hChannel);
    }
}

void RADIO_vGameReportIndication(DECODER_OBJECT hDecoder, uint8_t un8Status,
                                 const VQR_IND_0304_STRUCT& rReport)
{
    const auto bIndication = AUDIO_sSeams().bGameAlertGameIndication;
    const bool bOver = (rReport.un8C4 & RADIO_GAME_FLAG_OVER) != 0;
    if (bIndication == nullptr || rReport.un16C5 != RADIO_GAME_REPORT_ITEM ||
        !(un8Status == kStatusOk || (un8Status == RADIO_GAME_STATUS_OVER && bOver)))
    {
        return;
    }
    const VQR_TRACK_BLOCK_STRUCT& rTrack = rReport.sTrack;
    GAME_ALERT_GAME_REPORT_STRUCT sGame = {};
    sGame.un16ChannelId = rReport.un16C2;
    sGame.un8Ended = bOver ? 1 : 0;
    sGame.un8FirstLeagueId =
        static_cast<uint8_t>((rTrack.un32D1 >> RADIO_GAME_LEAGUE_SHIFT) & RADIO_GAME_LEAGUE_MASK);
    sGame.un8SecondLeagueId =
        static_cast<uint8_t>((rTrack.un32D2 >> RADIO_GAME_LEAGUE_SHIFT) & RADIO_GAME_LEAGUE_MASK);
    sGame.un16FirstTeamId = static_cast<uint16_t>(rTrack.un32D1 & RADIO_TEAM_ID_MASK);
    sGame.un16SecondTeamId = static_cast<uint16_t>(rTrack.un32D2 & RADIO_TEAM_ID_MASK);
    sGame.un16State = rTrack.un8E;
    (void)bIndication(hDecoder, &sGame);
}

void RADIO_vReportIndication(DECODER_OBJECT hDecoder, uint8_t un8Status, const VQR_IND_0420_STRUCT& rReport)
{
    const auto bIndication = AUDIO_sSeams().bReportNowIndication;
    if (bIndication == nullptr || un8Status != kStatusOk)
    {
        return;
    }
    (void)bIndication(hDecoder, rReport.un16F2, rReport.un32F1 == RADIO_REPORT_ON_AIR ? TRUE : FALSE,
                      static_cast<uint8_t>(rReport.un32F4));
}

void RADIO_vGameEventIndication(DECODER_OBJECT hDecoder, uint8_t un8Status,
                                const VQR_IND_0421_STRUCT& rReport)
{
    const auto bIndication = AUDIO_sSeams().bGameAlertEventIndication;
    if (bIndication == nullptr || un8Status != kStatusOk || (rReport.un8F4 & RADIO_EVENT_FLAG_FLASH) == 0)
    {
        return;
    }
    const GAME_ALERT_EVENT_REPORT_STRUCT sEvent = {
        rReport.un32F3, rReport.un16F2, (rReport.un8F4 & RADIO_EVENT_FLAG_OVER) != 0 ? &rReport : nullptr};
    (void)bIndication(hDecoder, &sEvent);
}

void RADIO_vFillContentServices(VQR_CONTENT_SERVICES_STRUCT* psServices)
{
    psServices->hCdoCidPool = hCdoCidPool;
    psServices->bCmeUpdateCid = bCmeUpdateMusicId;
}
