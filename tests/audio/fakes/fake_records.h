// Test double of the module link's indication records: records taken from a real response store,
// so that they carry the reference count consumers must drop exactly once. A test fills the body
// from the layouts and hands the record on; held() tells whether every reference came back.
// The typed builders below fill a record by the roles the radio glue reads, so a test names what
// it means (service, channel, category, artist ...) instead of the wire fields.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "audio/audio_types.h"
#include "link/vqr_ind.h"

namespace audio_fakes
{

class RecordBuilder
{
  public:
    // A store of un32Depth records (the MODULE's store holds 32).
    explicit RecordBuilder(uint32_t un32Depth = 32)
        : m_psStore(VQR_psResponseStoreCreate("FakeInd", un32Depth))
    {
    }
    ~RecordBuilder() { VQR_vResponseStoreDestroy(m_psStore); }
    RecordBuilder(const RecordBuilder&) = delete;
    RecordBuilder& operator=(const RecordBuilder&) = delete;

    bool bReady() const { return m_psStore != nullptr; }

    // A record of the code with the status byte and a cleared body, holding one reference (the
    // one the MODULE hands to a consumer); null when the store is full.
    VQR_INDICATION_RECORD_STRUCT* psTake(uint16_t un16Code, uint8_t un8Status = 0,
                                         uint8_t un8TransactionId = 0)
    {
        VQR_INDICATION_RECORD_STRUCT* psRecord = VQR_psIndicationTake(m_psStore, un16Code, un8TransactionId);
        if (psRecord != nullptr)
        {
            psRecord->un8Status = un8Status;
        }
        return psRecord;
    }

    // Records still referenced by someone.
    uint32_t un32Held() const { return VQR_un32ResponseStoreHeld(m_psStore); }

  private:
    VQR_RESPONSE_STORE_STRUCT* m_psStore; // the store the records come from
};

// ---------------------------------------------------------------------------------------------
// Field roles
// ---------------------------------------------------------------------------------------------

// Copies the text into a field of N bytes, cut and terminated as the decoder keeps it.
template <size_t N> void vText(char (&acField)[N], const std::string& sText)
{
    const size_t tLength = sText.size() < N - 1 ? sText.size() : N - 1;
    std::memcpy(acField, sText.data(), tLength);
    acField[tLength] = '\0';
}

// Short and long names (the medium one is not read).
struct Names
{
    std::string sShort; // text 9
    std::string sLong;  // text 17
};

inline void vNames(VQR_NAMES_STRUCT& rNames, const Names& rRoles)
{
    vText(rNames.acShort, rRoles.sShort);
    vText(rNames.acLong, rRoles.sLong);
}

// What is on air: the track id (the art id) and T1 .. T4.
struct Content
{
    uint32_t un32TrackId = 0; // also the art id
    std::string sArtist;      // T1
    std::string sTitle;       // T2
    std::string sComposer;    // T3
    std::string sInfo;        // T4
};

inline void vContent(VQR_TRACK_BLOCK_STRUCT& rTrack, const Content& rRoles)
{
    rTrack.un32TrackId = rRoles.un32TrackId;
    vText(rTrack.aacText[VQR_T1], rRoles.sArtist);
    vText(rTrack.aacText[VQR_T2], rRoles.sTitle);
    vText(rTrack.aacText[VQR_T3], rRoles.sComposer);
    vText(rTrack.aacText[VQR_T4], rRoles.sInfo);
}

// A channel record of 0x0200 / 0x0280 (and the channel part of 0x0281).
struct Channel
{
    uint16_t un16ServiceId = 0;                        // C1
    uint16_t un16ChannelId = 0;                        // C2
    uint8_t un8Flags = 0;                              // C5
    uint8_t un8CategoryId = AUDIO_CATEGORY_FIELD_NONE; // C6
    uint16_t un16OnAir = VQR_C7_NONE;                  // C7: channel, mix or event on air
    Names sChannelNames;                               // N1
    Names sCategoryNames;                              // N2
    Content sContent;                                  // track id, T1 .. T4
};

// The channel block of 0x0301 and the content of the channel codes: descriptions, similar
// channels, ACO and the three classes, each present only when set.
struct ContentBlock
{
    const char* pacShortDescription = nullptr; // AUDIO_CONTENT_SHORT_DESCRIPTION
    const char* pacLongDescription = nullptr;  // AUDIO_CONTENT_LONG_DESCRIPTION
    std::vector<uint16_t> aun16Similar;        // AUDIO_CONTENT_SIMILAR (kept up to 8)
    int32_t n32Aco = -1;                       // AUDIO_CONTENT_ACO when >= 0
    int16_t an16Classes[3] = {-1, -1, -1};     // AUDIO_CONTENT_CLASS_1 .. 3 when >= 0
};

inline void vContentBlock(VQR_CHANNEL_BLOCK_STRUCT& rBlock, const ContentBlock& rRoles)
{
    rBlock = {};
    if (rRoles.pacShortDescription != nullptr)
    {
        vText(rBlock.acK1, rRoles.pacShortDescription);
        rBlock.un8Present |= AUDIO_CONTENT_SHORT_DESCRIPTION;
    }
    if (rRoles.pacLongDescription != nullptr)
    {
        vText(rBlock.acK2, rRoles.pacLongDescription);
        rBlock.un8Present |= AUDIO_CONTENT_LONG_DESCRIPTION;
    }
    if (!rRoles.aun16Similar.empty())
    {
        for (size_t i = 0; i < rRoles.aun16Similar.size() && i < VQR_CHANNEL_L_MAX; ++i)
        {
            rBlock.aun16L[i] = rRoles.aun16Similar[i];
            ++rBlock.un8LCount;
        }
        rBlock.un8Present |= AUDIO_CONTENT_SIMILAR;
    }
    if (rRoles.n32Aco >= 0)
    {
        rBlock.un16M = static_cast<uint16_t>(rRoles.n32Aco);
        rBlock.un8Present |= AUDIO_CONTENT_ACO;
    }
    uint8_t* const apun8Classes[3] = {&rBlock.un8N1, &rBlock.un8N2, &rBlock.un8N3};
    constexpr uint32_t kaun32ClassBits[3] = {AUDIO_CONTENT_CLASS_1, AUDIO_CONTENT_CLASS_2,
                                             AUDIO_CONTENT_CLASS_3};
    for (size_t i = 0; i < 3; ++i)
    {
        if (rRoles.an16Classes[i] >= 0)
        {
            *apun8Classes[i] = static_cast<uint8_t>(rRoles.an16Classes[i]);
            rBlock.un8Present |= static_cast<uint8_t>(kaun32ClassBits[i]);
        }
    }
}

// The track block of a sports event: league key, teams, state, detail.
struct SportsTrack
{
    uint8_t un8League = 0;  // C
    uint32_t un32Team1 = 0; // D1
    uint32_t un32Team2 = 0; // D2
    uint8_t un8State = 0;   // E
    uint8_t un8Detail = 0;  // G
};

inline void vSportsTrack(VQR_TRACK_BLOCK_STRUCT& rTrack, const SportsTrack& rRoles)
{
    rTrack.un8C = rRoles.un8League;
    rTrack.un32D1 = rRoles.un32Team1;
    rTrack.un32D2 = rRoles.un32Team2;
    rTrack.un8E = rRoles.un8State;
    rTrack.un8G = rRoles.un8Detail;
    rTrack.un8Present = VQR_TRACK_HAS_C | VQR_TRACK_HAS_D | VQR_TRACK_HAS_E | VQR_TRACK_HAS_G;
}

// The track block of a report: its market.
inline void vReportTrack(VQR_TRACK_BLOCK_STRUCT& rTrack, uint8_t un8Market)
{
    rTrack.un8E = un8Market;
    rTrack.un8Present = VQR_TRACK_HAS_E;
}

// The track block of music: artist id, song id, song tag.
struct MusicTrack
{
    uint32_t un32Artist = 0;  // A
    uint32_t un32Song = 0;    // B
    uint32_t un32SongTag = 0; // F
};

inline void vMusicTrack(VQR_TRACK_BLOCK_STRUCT& rTrack, const MusicTrack& rRoles)
{
    rTrack.un32A = rRoles.un32Artist;
    rTrack.un32B = rRoles.un32Song;
    rTrack.un32F = rRoles.un32SongTag;
    rTrack.un8Present = VQR_TRACK_HAS_A | VQR_TRACK_HAS_B | VQR_TRACK_HAS_F;
}

// ---------------------------------------------------------------------------------------------
// Records by code (each null when the store is full)
// ---------------------------------------------------------------------------------------------

// 0x0200 (or 0x0280 with bSelected).
inline VQR_INDICATION_RECORD_STRUCT* psChannel(RecordBuilder& rBuilder, const Channel& rRoles,
                                               bool bSelected = false)
{
    VQR_INDICATION_RECORD_STRUCT* psRecord =
        rBuilder.psTake(bSelected ? VQR_IND_CHANNEL_SELECT : VQR_IND_CHANNEL);
    if (psRecord != nullptr)
    {
        VQR_IND_CHANNEL_STRUCT& rBody = psRecord->uBody.sChannel;
        rBody.un16C1 = rRoles.un16ServiceId;
        rBody.un16C2 = rRoles.un16ChannelId;
        rBody.un8C5 = rRoles.un8Flags;
        rBody.un8C6 = rRoles.un8CategoryId;
        rBody.un16C7 = rRoles.un16OnAir;
        vNames(rBody.sNames1, rRoles.sChannelNames);
        vNames(rBody.sNames2, rRoles.sCategoryNames);
        vContent(rBody.sTrack, rRoles.sContent);
    }
    return psRecord;
}

// 0x0201: a category and its names, in the first name fields as the record decoder keeps them.
inline VQR_INDICATION_RECORD_STRUCT* psCategory(RecordBuilder& rBuilder, uint8_t un8CategoryId,
                                                const Names& rNames)
{
    VQR_INDICATION_RECORD_STRUCT* psRecord = rBuilder.psTake(VQR_IND_0201);
    if (psRecord != nullptr)
    {
        psRecord->uBody.sChannel.un8B1 = un8CategoryId;
        vNames(psRecord->uBody.sChannel.sNames1, rNames);
    }
    return psRecord;
}

// 0x0281: one record of a line-up pass (C2 = 0 starts it, progress 100 ends it).
inline VQR_INDICATION_RECORD_STRUCT* psLineUp(RecordBuilder& rBuilder, const Channel& rRoles,
                                              uint8_t un8Progress)
{
    VQR_INDICATION_RECORD_STRUCT* psRecord = rBuilder.psTake(VQR_IND_0281);
    if (psRecord != nullptr)
    {
        VQR_IND_CHANNEL_STRUCT& rBody = psRecord->uBody.sChannel;
        rBody.un16C1 = rRoles.un16ServiceId;
        rBody.un16C2 = rRoles.un16ChannelId;
        rBody.un8C3 = un8Progress;
        rBody.un8C5 = rRoles.un8Flags;
        rBody.un8C6 = rRoles.un8CategoryId;
        vNames(rBody.sNames1, rRoles.sChannelNames);
    }
    return psRecord;
}

// 0x0300 (or 0x0303 with bSelected): a channel's content.
inline VQR_INDICATION_RECORD_STRUCT* psContent(RecordBuilder& rBuilder, uint16_t un16ServiceId,
                                               uint16_t un16ChannelId, const Content& rContent,
                                               bool bSelected = false)
{
    VQR_INDICATION_RECORD_STRUCT* psRecord = rBuilder.psTake(bSelected ? VQR_IND_0303 : VQR_IND_0300);
    if (psRecord != nullptr)
    {
        VQR_IND_CHANNEL_STRUCT& rBody = psRecord->uBody.sChannel;
        rBody.un16C1 = un16ServiceId;
        rBody.un16C2 = un16ChannelId;
        vContent(rBody.sTrack, rContent);
    }
    return psRecord;
}

// 0x0301: a channel's content block; the track block is filled by the caller (vSportsTrack,
// vReportTrack, vMusicTrack) through the returned record.
inline VQR_INDICATION_RECORD_STRUCT* psContentBlock(RecordBuilder& rBuilder, uint16_t un16ServiceId,
                                                    uint16_t un16ChannelId, const ContentBlock& rBlock)
{
    VQR_INDICATION_RECORD_STRUCT* psRecord = rBuilder.psTake(VQR_IND_0301);
    if (psRecord != nullptr)
    {
        VQR_IND_CHANNEL_STRUCT& rBody = psRecord->uBody.sChannel;
        rBody.un16C1 = un16ServiceId;
        rBody.un16C2 = un16ChannelId;
        vContentBlock(rBody.sChannel, rBlock);
    }
    return psRecord;
}

// 0x0403: a song of another service.
struct ServiceSong
{
    uint16_t un16ServiceId = 0;    // E3: the song's service
    uint8_t un8CategoryId = 0;     // E4: its category
    uint16_t un16NewServiceId = 0; // E5
    Names sNames1;                 // N1
    Names sNames2;                 // N2
};

inline VQR_INDICATION_RECORD_STRUCT* psServiceSong(RecordBuilder& rBuilder, const ServiceSong& rRoles)
{
    VQR_INDICATION_RECORD_STRUCT* psRecord = rBuilder.psTake(VQR_IND_0403);
    if (psRecord != nullptr)
    {
        VQR_IND_0403_STRUCT& rBody = psRecord->uBody.s0403;
        rBody.un16E3 = rRoles.un16ServiceId;
        rBody.un8E4 = rRoles.un8CategoryId;
        rBody.un16E5 = rRoles.un16NewServiceId;
        vNames(rBody.sNames1, rRoles.sNames1);
        vNames(rBody.sNames2, rRoles.sNames2);
    }
    return psRecord;
}

// 0x0404: the song buffer's fill and its newest / oldest song ids.
inline VQR_INDICATION_RECORD_STRUCT* psSongBuffer(RecordBuilder& rBuilder, uint8_t un8Fill,
                                                  uint16_t un16Newest, uint16_t un16Oldest)
{
    VQR_INDICATION_RECORD_STRUCT* psRecord = rBuilder.psTake(VQR_IND_0404);
    if (psRecord != nullptr)
    {
        VQR_IND_0402_STRUCT& rBody = psRecord->uBody.s0402;
        rBody.un8E2 = un8Fill;
        rBody.aun16E3[0] = un16Newest;
        rBody.aun16E3[1] = un16Oldest;
    }
    return psRecord;
}

// 0x0405: one song of the buffer.
struct Song
{
    uint8_t un8Flags = 0;         // E1
    uint16_t un16SongId = 0;      // E2
    uint16_t un16DurationS = 0;   // E3
    uint16_t un16ModuleValue = 0; // E4
    std::string sArtist;          // T1
    std::string sTitle;           // T2
};

inline VQR_INDICATION_RECORD_STRUCT* psSong(RecordBuilder& rBuilder, const Song& rRoles)
{
    VQR_INDICATION_RECORD_STRUCT* psRecord = rBuilder.psTake(VQR_IND_0405);
    if (psRecord != nullptr)
    {
        VQR_IND_0403_STRUCT& rBody = psRecord->uBody.s0403;
        rBody.un8E1 = rRoles.un8Flags;
        rBody.un16E2 = rRoles.un16SongId;
        rBody.un16E3 = rRoles.un16DurationS;
        rBody.un16E4 = rRoles.un16ModuleValue;
        vText(rBody.sTrack.aacText[VQR_T1], rRoles.sArtist);
        vText(rBody.sTrack.aacText[VQR_T2], rRoles.sTitle);
    }
    return psRecord;
}

} // namespace audio_fakes
