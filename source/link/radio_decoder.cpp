// The radio glue's decoder side: each decoder's radio context, the module indications handed to
// the decoder's objects, and the command wrappers the decoder's services send through.
//
// The context lives on the decoder's task; the wrappers run on their caller's task, which holds
// the decoder's lock when it is not the decoder's own. Every forwarded record is shared with the
// other decoders of the module, so it is only read here, and released exactly once.
#include "link/radio_decoder.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <vector>

#include "audio/audio_events.h"
#include "audio/audio_seams.h"
#include "audio/audio_types.h"
#include "audio/blend.h"
#include "audio/category.h"
#include "audio/ccache.h"
#include "audio/channel.h"
#include "audio/decoder.h"
#include "core/kra_object.h"
#include "link/engineering_data.h"
#include "link/gmd.h"
#include "link/radio_content.h"
#include "link/radio_module.h"
#include "link/radio_playback.h"
#include "link/vqr_cmd.h"
#include "link/vqr_ind.h"
#include "link/vqr_startup.h"

namespace
{

// ---------------------------------------------------------------------------------------------
// Names, limits and values
// ---------------------------------------------------------------------------------------------

constexpr const char* kacContext = "RADIO:Decoder";
constexpr const char* kacCategoryList = "RADIO:Decoder:CatList";
constexpr const char* kacCategoryEntry = "RADIO:Decoder:Cat:%u";

constexpr uint32_t kFlagAudio = 0x1;             // the context's flag: an audio decoder
constexpr uint8_t kStatusIgnored = 255;          // a record with this status has no effect
constexpr uint8_t kStatusOk = 0;                 // the module's "done"
constexpr uint8_t kStatusPlaybackRefused = 2;    // the playback's "not now"
constexpr int16_t kIdNone = AUDIO_ID_NONE;       // 0x7fff: not known
constexpr int16_t kIdMax = AUDIO_SERVICE_ID_MAX; // highest real service or channel id

constexpr uint8_t kBitmapBytes = 8;         // the category bitmap
constexpr uint8_t kBitmapIdMax = 63;        // broadcast category ids 1..63 have a bit
constexpr size_t kCategoryIds = 256;        // every u8 category id can have an entry
constexpr size_t kShortNameChars = 8;       // category entry short name
constexpr size_t kLongNameChars = 16;       // category entry long name
constexpr size_t kEntryNameBytes = 40;      // "RADIO:Decoder:Cat:255" and more
constexpr uint8_t kQualityPercentMax = 100; // the module's highest percentage

// Channel flag byte of the channel fields, and the attribute each one drives.
constexpr uint8_t kChannelFlagUnsubscribed = 0x02;
constexpr uint8_t kChannelFlagRestricted = 0x04;
constexpr uint8_t kChannelFlagLocked = 0x08;
constexpr uint8_t kChannelFlagSkipped = 0x10;
constexpr uint8_t kChannelFlagModule = 0x20;

// Channel select: the select types and flag bits of the commands.
constexpr uint8_t kSelectTune = 0;        // tune a service id
constexpr uint8_t kSelectFlagBase = 0x02; // always set
constexpr uint8_t kSelectFlagE = 0x01;    // the fifth argument
constexpr uint8_t kSelectFlagB = 0x04;    // the second argument (also scan flag a)
constexpr uint8_t kSelectFlagC = 0x08;    // the third (also scan flag b)
constexpr uint8_t kSelectFlagD = 0x10;    // the fourth (also scan flag c)
constexpr uint8_t kChannelInfoKind = 0;   // channel info request: first field
constexpr uint8_t kChannelInfoItems = 30; // and its last
constexpr uint8_t kListFavorites = 1;     // 0x0284 kinds
constexpr uint8_t kListBlendBase = 64;    // 64 + mix slot
constexpr uint8_t kListGameAlert = 32;
constexpr uint8_t kBitmapLock = 1; // 0x0282 kinds
constexpr uint8_t kBitmapSkip = 0;

// Monitors.
constexpr uint8_t kMonitorOn = 1;           // 0x00A0 mode: switch the item on
constexpr uint8_t kMonitorOff = 0;          // and off
constexpr uint8_t kGameAlertItem = 11;      // 0x0304 item of the game alert
constexpr uint8_t kGameAlertWithTeams = 1;  // 0x0304 b: the items follow
constexpr uint8_t kGameAlertTeamBytes = 4;  // league << 16 | team
constexpr uint8_t kGameAlertTeamsMax = 255; // 0x0304 n is a byte
constexpr uint8_t kMarketsOn = 1;           // 0x0420 mode with a list
constexpr uint8_t kMarketsOff = 0;          // and with none

// Audio control 0x0180 and the volume.
constexpr uint32_t kTenthMs = 100;      // the duration is sent in tenths of a second
constexpr uint32_t kDurationMax = 255;  // at most this many tenths (25501 ms and more)
constexpr uint32_t kAudioModeMax = 2;   // modes 0..2
constexpr uint8_t kAudioHoldCode = 4;   // added to the mode code with hold
constexpr int32_t kVolumeMute = -32768; // the volume's "mute"
constexpr uint8_t kMuteOn = 1;          // 0x0100 values
constexpr uint8_t kMuteOff = 0;
constexpr uint8_t kPlayPointMax = 2;   // buffered favourites: 0 live, 1 start, 2 auto
constexpr uint8_t kScanSettingMin = 2; // scan record value 2..15
constexpr uint8_t kScanSettingMax = 15;
// Playback commands 0x0402: the two plain variants, the length of each control kind (0..3) and
// what the variant flag adds to it; the results.
constexpr uint8_t kPlaybackPlay = 2;
constexpr uint8_t kPlaybackPause = 3;
constexpr std::array<uint8_t, 4> kaPlaybackLengths = {8, 7, 5, 4};
constexpr uint8_t kPlaybackFlagLength = 5;
constexpr auto kPlaybackFailed = static_cast<KRA_RETURN_CODE_ENUM>(1);
constexpr auto kPlaybackRefused = static_cast<KRA_RETURN_CODE_ENUM>(3);
// The playback index set beyond the module's buffer.
constexpr auto kPlaybackIndexRefused = static_cast<KRA_RETURN_CODE_ENUM>(4);

// Reception states of 0x00C0 with their own reactions.
constexpr uint8_t kReceptionTuned = 0;
constexpr uint8_t kReceptionSignalGood = 5; // signal status 2
constexpr uint8_t kReceptionSignalWeak = 6; // signal status 1
constexpr uint8_t kReceptionReset = 7;      // every channel back to undescribed
constexpr uint8_t kReceptionReselect = 8;   // the module lost the selection
constexpr uint8_t kSignalGood = 2;
constexpr uint8_t kSignalWeak = 1;

// Channel-select statuses with their own reactions.
constexpr uint8_t kSelectNotAvailable = 4;
constexpr uint8_t kSelectReportNone = 0x20;
constexpr uint8_t kSelectResetA = 31;
constexpr uint8_t kSelectResetB = 35;
constexpr uint8_t kSelectBlend = 36;
constexpr uint8_t kSelectReport = 37;
constexpr uint8_t kSelectReportOver = 38;
constexpr uint8_t kSelectEvent = 39;
constexpr uint8_t kSelectEventOver = 40;
constexpr int32_t kNoChannel = -1; // what the services are told for "none"

// Status-monitor items.
constexpr uint32_t kItemSignal = 0;
constexpr uint32_t kItemQuality = 3;
constexpr uint32_t kItemBitrate = 11;
constexpr uint32_t kItemDetail = 12;
constexpr uint32_t kItemOverlay = 13;
constexpr uint32_t kItemLink = 17;
constexpr uint32_t kItemScan = 18;
constexpr uint32_t kTuneStateSelected = 1; // the decoder's tune state that waits for the module

// Subscription states above this count as "unknown".
constexpr uint8_t kSubscriptionMax = 3;
constexpr uint8_t kSubscriptionUnknown = 4;

// The decoder configuration the start-up machine is handed (three bytes).
constexpr uint32_t kMaskSignal = DECODER_EVENT_SIGNAL | DECODER_EVENT_ANTENNA;
constexpr uint32_t kMaskSignalDetail = DECODER_EVENT_SIGNAL_DETAIL;

// Tuner attributes: their defaults; the last is "channel gone is ignored".
constexpr std::array<int32_t, 6> kaTunerAttributes = {1, 2, 6, 3, 1, 0};
constexpr size_t kAttributeGoneIgnored = 5;
constexpr uint8_t kTunerCount = 1;

constexpr std::array<char, 7> kaTypeLetters = {'F', 'M', 'B', 'H', 'f', 'b', 'w'};

struct Sport
{
    const char* pacName; // as the broadcast names it
    uint32_t un32Code;   // the library's sport code
};
constexpr std::array<Sport, 7> kaSports = {{
    {"Football", 0x1},
    {"Hockey", 0x2},
    {"Basketball", 0x4},
    {"Baseball", 0x8},
    {"Soccer", 0x10},
    {"Auto Racing", 0x20},
    {"Other Sports", 0x40},
}};

// ---------------------------------------------------------------------------------------------
// The context
// ---------------------------------------------------------------------------------------------

// "RADIO:Decoder:Cat:%u".
struct CategoryEntry
{
    uint8_t un8Id;                     // category id
    char acShort[kShortNameChars + 1]; // short name and NUL
    char acLong[kLongNameChars + 1];   // long name and NUL
};

// "RADIO:Decoder:CatList": entries by id, so in id order.
struct CategoryList
{
    CategoryEntry* apsEntries[kCategoryIds]; // null: no entry of that id
    uint32_t un32Count;                      // entries held
};

// "RADIO:Decoder".
struct Context
{
    DECODER_OBJECT hDecoder;                 // the decoder
    STI_CONNECTION_OBJECT hControl;          // the module's control connection
    KRA_OBJECT hCache;                       // the decoder's channel cache
    RADIO_MODULE_CONTEXT_STRUCT* psModule;   // the module's context (may be null)
    uint32_t un32Flags;                      // kFlagAudio and the other decoder kinds
    RADIO_SIGNAL_STRUCT sSignal;             // signal record and antenna state
    uint8_t un8Reception;                    // last 0x00C0 status
    uint8_t aun8Bitmap[kBitmapBytes];        // bit (id AND 7) of byte 7 - id / 8
    uint8_t un8BitmapCount;                  // set bits
    CategoryList* psCategories;              // the category list
    int16_t n16Selected;                     // selected service id
    int16_t n16Tuned;                        // tuned service id
    uint8_t un8SelectFlags;                  // last channel-select flag byte
    uint8_t un8SubscriptionStatus;           // 0..3, 4 unknown
    uint8_t un8ReasonCode;                   // reason code
    uint32_t un32SuspendDate;                // suspend date
    uint16_t un16BufferLimit;                // L: the module's link value
    uint8_t un8PlaybackIndex;                // set through RADIO_vPlaybackIndexSet
    VQR_CMD_0283_STRUCT sScanRecord;         // the record sent with 0x0283
    std::array<int32_t, 6> aTunerAttributes; // tuner 0's attributes
    bool bLineupPass;                        // a 0x0281 line-up pass is under way
    RADIO_TRACKING_STRUCT sPlayback;         // the module's playback as tracked
};

Context* psContext(DECODER_OBJECT hDecoder)
{
    if (hDecoder == nullptr)
    {
        return nullptr;
    }
    auto* ps = static_cast<Context*>(DECODER_hRadioData(hDecoder));
    return (ps != nullptr && KRAO_bValid(ps) == TRUE && ps->hDecoder == hDecoder) ? ps : nullptr;
}

// The control connection of a decoder that has a context; null otherwise.
STI_CONNECTION_OBJECT hControl(DECODER_OBJECT hDecoder)
{
    const Context* ps = psContext(hDecoder);
    return ps != nullptr ? ps->hControl : nullptr;
}

bool bKnownId(int32_t n32Id)
{
    return n32Id >= 0 && n32Id <= kIdMax;
}

// ---------------------------------------------------------------------------------------------
// Categories
// ---------------------------------------------------------------------------------------------

bool bBitSet(const Context* ps, uint8_t un8Id)
{
    return un8Id <= kBitmapIdMax && (ps->aun8Bitmap[kBitmapBytes - 1 - un8Id / 8] & (1u << (un8Id & 7))) != 0;
}

void vSetBit(Context* ps, uint8_t un8Id)
{
    if (un8Id == 0 || un8Id > kBitmapIdMax || bBitSet(ps, un8Id))
    {
        return;
    }
    ps->aun8Bitmap[kBitmapBytes - 1 - un8Id / 8] |= static_cast<uint8_t>(1u << (un8Id & 7));
    ps->un8BitmapCount++;
}

void vCopyName(char* pacTo, size_t tChars, const char* pacFrom)
{
    const size_t tLength = strnlen(pacFrom, tChars);
    std::memcpy(pacTo, pacFrom, tLength);
    pacTo[tLength] = '\0';
}

// The cache's category of a listed entry, made when the cache has none yet.
CATEGORY_OBJECT hCacheCategory(Context* ps, const CategoryEntry* psEntry)
{
    if (ps->hCache == nullptr || psEntry->un8Id == 0 || psEntry->un8Id > kBitmapIdMax)
    {
        return nullptr;
    }
    KRA_OBJECT hCategory = CCACHE_hCategory(ps->hCache, psEntry->un8Id);
    if (hCategory != nullptr)
    {
        return hCategory;
    }
    hCategory =
        CATEGORY_hCreate(ps->hCache, 0, psEntry->un8Id, psEntry->acLong, psEntry->acShort, 0, FALSE, FALSE);
    if (hCategory != nullptr && CCACHE_bAddCategory(ps->hCache, hCategory) != TRUE)
    {
        CATEGORY_vDestroy(hCategory);
        return nullptr;
    }
    return hCategory;
}

// A category's id and names from the module: its bit, its entry (made or compared) and, when a
// known entry's names changed, the cache's category.
void vCategoryUpdate(Context* ps, uint8_t un8Id, const char* pacShort, const char* pacLong)
{
    if (ps->psCategories == nullptr)
    {
        return;
    }
    vSetBit(ps, un8Id);
    CategoryEntry*& rpsEntry = ps->psCategories->apsEntries[un8Id];
    bool bNew = false;
    if (rpsEntry == nullptr)
    {
        char acName[kEntryNameBytes];
        (void)std::snprintf(acName, sizeof(acName), kacCategoryEntry, static_cast<unsigned>(un8Id));
        rpsEntry = static_cast<CategoryEntry*>(KRAO_hCreate(acName, sizeof(CategoryEntry), ps, 0));
        if (rpsEntry == nullptr)
        {
            return;
        }
        rpsEntry->un8Id = un8Id;
        ps->psCategories->un32Count++;
        bNew = true;
    }
    char acShort[kShortNameChars + 1];
    char acLong[kLongNameChars + 1];
    vCopyName(acShort, kShortNameChars, pacShort);
    vCopyName(acLong, kLongNameChars, pacLong);
    const bool bChanged =
        std::strcmp(acShort, rpsEntry->acShort) != 0 || std::strcmp(acLong, rpsEntry->acLong) != 0;
    std::memcpy(rpsEntry->acShort, acShort, sizeof(acShort));
    std::memcpy(rpsEntry->acLong, acLong, sizeof(acLong));
    if (!bNew && bChanged && ps->hCache != nullptr)
    {
        KRA_OBJECT hCategory = CCACHE_hCategory(ps->hCache, un8Id);
        if (hCategory != nullptr)
        {
            (void)CATEGORY_eSetNames(hCategory, rpsEntry->acLong, rpsEntry->acShort);
        }
    }
}

void vDestroyCategories(Context* ps)
{
    if (ps->psCategories == nullptr)
    {
        return;
    }
    for (CategoryEntry*& rpsEntry : ps->psCategories->apsEntries)
    {
        if (rpsEntry != nullptr)
        {
            KRAO_vDestroy(rpsEntry);
            rpsEntry = nullptr;
        }
    }
    KRAO_vDestroy(ps->psCategories);
    ps->psCategories = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Channels
// ---------------------------------------------------------------------------------------------

// Holds back a channel's notifications while several of its fields change, so its listeners hear
// of them once.
class BlockedNotifications
{
  public:
    explicit BlockedNotifications(KRA_OBJECT hChannel) : m_hChannel(hChannel)
    {
        CHANNEL_vBlockNotifications(m_hChannel);
    }
    ~BlockedNotifications() { CHANNEL_vUnblockNotifications(m_hChannel); }
    BlockedNotifications(const BlockedNotifications&) = delete;
    BlockedNotifications& operator=(const BlockedNotifications&) = delete;

  private:
    KRA_OBJECT m_hChannel;
};

void vAttribute(KRA_OBJECT hChannel, uint32_t un32Attribute, bool bSet)
{
    if (bSet)
    {
        (void)CHANNEL_un8SetAttributes(hChannel, un32Attribute);
    }
    else
    {
        (void)CHANNEL_un8ClearAttributes(hChannel, un32Attribute);
    }
}

// A channel's fields from the module: ids, names, primary category and the flag byte, and with
// bContent what it plays.
void vChannelUpdate(Context* ps, const VQR_IND_CHANNEL_STRUCT& rFields, bool bContent)
{
    const auto n16ServiceId = static_cast<int16_t>(rFields.un16C1);
    const auto n16ChannelId = static_cast<int16_t>(rFields.un16C2);
    if (ps->hCache == nullptr || !bKnownId(rFields.un16C1) || !bKnownId(rFields.un16C2))
    {
        return;
    }
    KRA_OBJECT hChannel = CCACHE_hGetChannel(ps->hCache, n16ServiceId, kIdNone, TRUE);
    if (hChannel == nullptr)
    {
        return;
    }
    const BlockedNotifications oBlocked(hChannel);
    (void)CHANNEL_bSetChannelId(hChannel, n16ChannelId);
    (void)CHANNEL_bSetShortName(hChannel, rFields.sNames1.acShort);
    (void)CHANNEL_bSetLongName(hChannel, rFields.sNames1.acLong);
    const uint8_t un8Category = rFields.un8C6;
    vSetBit(ps, un8Category);
    (void)CHANNEL_bSetPrimaryCategory(
        hChannel, un8Category == AUDIO_CATEGORY_FIELD_NONE ? kIdNone : int16_t{un8Category});
    const uint8_t un8Flags = rFields.un8C5;
    vAttribute(hChannel, CHANNEL_ATTRIBUTE_SUBSCRIBED, (un8Flags & kChannelFlagUnsubscribed) == 0);
    vAttribute(hChannel, CHANNEL_ATTRIBUTE_RESTRICTED, (un8Flags & kChannelFlagRestricted) != 0);
    vAttribute(hChannel, CHANNEL_ATTRIBUTE_LOCKED, (un8Flags & kChannelFlagLocked) != 0);
    vAttribute(hChannel, CHANNEL_ATTRIBUTE_SKIPPED, (un8Flags & kChannelFlagSkipped) != 0);
    vAttribute(hChannel, CHANNEL_ATTRIBUTE_BIT5, (un8Flags & kChannelFlagModule) != 0);
    const uint32_t un32Similar = std::min<uint32_t>(rFields.sChannel.un8LCount, AUDIO_SIMILAR_CHANNELS_MAX);
    if ((rFields.sChannel.un8Present & VQR_CHANNEL_HAS_L) != 0)
    {
        (void)CHANNEL_bSetSimilarChannels(hChannel, un32Similar, rFields.sChannel.aun16L);
    }
    if (bContent)
    {
        RADIO_vContentUpdate(hChannel, rFields.sTrack, true);
    }
}

// A channel's metadata block, field by field as the block's mask has them.
void vChannelMetadata(Context* ps, const VQR_IND_CHANNEL_STRUCT& rFields)
{
    if (ps->hCache == nullptr || !bKnownId(rFields.un16C1))
    {
        return;
    }
    KRA_OBJECT hChannel =
        CCACHE_hGetChannel(ps->hCache, static_cast<int16_t>(rFields.un16C1), kIdNone, FALSE);
    if (hChannel == nullptr)
    {
        return;
    }
    const VQR_CHANNEL_BLOCK_STRUCT& rBlock = rFields.sChannel;
    const uint32_t un32Mask = rBlock.un8Present;
    {
        const BlockedNotifications oBlocked(hChannel);
        if ((un32Mask & AUDIO_CONTENT_SHORT_DESCRIPTION) != 0)
        {
            (void)CHANNEL_bSetShortDescription(hChannel, rBlock.acK1);
        }
        if ((un32Mask & AUDIO_CONTENT_LONG_DESCRIPTION) != 0)
        {
            (void)CHANNEL_bSetLongDescription(hChannel, rBlock.acK2);
        }
        if ((un32Mask & AUDIO_CONTENT_SIMILAR) != 0)
        {
            (void)CHANNEL_bSetSimilarChannels(
                hChannel, std::min<uint32_t>(rBlock.un8LCount, AUDIO_SIMILAR_CHANNELS_MAX), rBlock.aun16L);
        }
        // The channel setters keep their default for a value the module's tables do not have.
        if ((un32Mask & AUDIO_CONTENT_CLASS_1) != 0)
        {
            CHANNEL_vSetPlaybackClass(hChannel, rBlock.un8N1);
        }
        if ((un32Mask & AUDIO_CONTENT_CLASS_2) != 0)
        {
            CHANNEL_vSetContentKind(hChannel, rBlock.un8N2);
        }
        if ((un32Mask & AUDIO_CONTENT_CLASS_3) != 0)
        {
            CHANNEL_vSetThirdClass(hChannel, rBlock.un8N3);
        }
    }
    if ((un32Mask & AUDIO_CONTENT_ACO) != 0)
    {
        (void)DECODER_bAcoChanged(ps->hDecoder, hChannel, rBlock.un16M);
    }
}

// The category named by a record's channel fields (C6 and, when the record carries them, the
// names N2), when it has one. A line-up record carries no category names, so it must not rename
// a category the module named before.
void vChannelCategory(Context* ps, const VQR_IND_CHANNEL_STRUCT& rFields, bool bCarriesNames)
{
    if (rFields.un8C6 != AUDIO_CATEGORY_FIELD_NONE)
    {
        const bool bKnown =
            ps->psCategories != nullptr && ps->psCategories->apsEntries[rFields.un8C6] != nullptr;
        if (bCarriesNames || !bKnown)
        {
            vCategoryUpdate(ps, rFields.un8C6, rFields.sNames2.acShort, rFields.sNames2.acLong);
        }
        else
        {
            vSetBit(ps, rFields.un8C6);
        }
        const CategoryEntry* psEntry =
            ps->psCategories != nullptr ? ps->psCategories->apsEntries[rFields.un8C6] : nullptr;
        if (psEntry != nullptr)
        {
            (void)hCacheCategory(ps, psEntry);
        }
    }
}

void vRemoveChannel(Context* ps, uint16_t un16ServiceId)
{
    if (ps->hCache == nullptr || !bKnownId(un16ServiceId))
    {
        return;
    }
    KRA_OBJECT hChannel = CCACHE_hGetChannel(ps->hCache, static_cast<int16_t>(un16ServiceId), kIdNone, FALSE);
    if (hChannel != nullptr)
    {
        CHANNEL_vDestroy(hChannel);
    }
}

BOOLEAN bResetChannel(KRA_OBJECT hChannel, void* /*pvArgument*/)
{
    CHANNEL_vReset(hChannel);
    return TRUE;
}

// A line-up pass starts with channel id 0 and ends with progress 100; the decoder follows the
// progress of the records in between. Records outside a pass only describe their channel.
void vLineupProgress(Context* ps, const VQR_IND_CHANNEL_STRUCT& rFields)
{
    if (static_cast<int16_t>(rFields.un16C2) == AUDIO_LINEUP_PASS_START_CHANNEL)
    {
        ps->bLineupPass = true;
    }
    if (!ps->bLineupPass)
    {
        return;
    }
    DECODER_vSetUpdateProgress(ps->hDecoder, rFields.un8C3);
    if (rFields.un8C3 >= AUDIO_LINEUP_PASS_END_PROGRESS)
    {
        ps->bLineupPass = false;
        DECODER_vLineUpComplete(ps->hDecoder);
    }
}

// ---------------------------------------------------------------------------------------------
// Indications
// ---------------------------------------------------------------------------------------------

// The decoder's signal record from the context's: its level is the better of the two quality
// levels, unknown while neither is known.
void vAnnounceSignal(Context* ps)
{
    const RADIO_SIGNAL_STRUCT& r = ps->sSignal;
    uint8_t un8Level = RADIO_SIGNAL_UNKNOWN;
    for (const uint8_t un8Quality : {r.un8Satellite, r.un8Terrestrial})
    {
        if (un8Quality != RADIO_SIGNAL_UNKNOWN && (un8Level == RADIO_SIGNAL_UNKNOWN || un8Quality > un8Level))
        {
            un8Level = un8Quality;
        }
    }
    const DECODER_SIGNAL_STRUCT sSignal = {
        r.un8Status, un8Level, r.un8Satellite, r.un8Terrestrial, {r.un8RawSatellite, r.un8RawTerrestrial}};
    DECODER_vUpdateSignalQuality(ps->hDecoder, &sSignal);
}

void vAnnounceAntenna(Context* ps)
{
    DECODER_vUpdateAntennaState(ps->hDecoder, 0, ps->sSignal.un8Antenna);
}

void vStatusMonitor(Context* ps, const VQR_IND_STATUS_MONITOR_STRUCT& rMonitor)
{
    auto hEngineering = static_cast<ENGINEERING_DATA_OBJECT>(DECODER_hEngineeringData(ps->hDecoder));
    bool bEngineering = false;
    switch (rMonitor.un32Selector)
    {
    case kItemSignal:
    {
        const uint8_t un8Status = RADIO_un8SignalStatus(rMonitor.u.sBasic.un8S1);
        const uint8_t un8Antenna = RADIO_un8AntennaState(rMonitor.u.sBasic.un8S2);
        ps->sSignal.un8Antenna = un8Antenna;
        ps->sSignal.un8Status = un8Status;
        vAnnounceSignal(ps);
        vAnnounceAntenna(ps);
        break;
    }
    case kItemQuality:
        ps->sSignal.un8RawSatellite = rMonitor.u.sBasic.un8S1;
        ps->sSignal.un8RawTerrestrial = rMonitor.u.sBasic.un8S2;
        ps->sSignal.un8Satellite = RADIO_un8QualityLevel(rMonitor.u.sBasic.un8S1);
        ps->sSignal.un8Terrestrial = RADIO_un8QualityLevel(rMonitor.u.sBasic.un8S2);
        vAnnounceSignal(ps);
        break;
    case kItemBitrate:
        bEngineering = ENGINEERING_DATA_bSetBitrate(hEngineering, rMonitor.u.s11.un8S1) == TRUE;
        break;
    case kItemDetail:
        bEngineering = ENGINEERING_DATA_bUpdateSignalQuality(hEngineering, &rMonitor.u.s12) == TRUE;
        break;
    case kItemOverlay:
        bEngineering = ENGINEERING_DATA_bUpdateOverlay(hEngineering, &rMonitor.u.s13) == TRUE;
        break;
    case kItemLink:
        bEngineering = ENGINEERING_DATA_bUpdateLinkStatus(hEngineering, rMonitor.u.s17.aun32S1) == TRUE;
        break;
    case kItemScan:
        DECODER_vScanAvailable(ps->hDecoder, rMonitor.u.s18.un16S2 > 1 ? TRUE : FALSE);
        break;
    default:
        break;
    }
    if (bEngineering)
    {
        DECODER_vRaiseNotification(ps->hDecoder, DECODER_EVENT_ENGINEERING);
    }
}

// A reception state (0x00C0's status, or the module's last one at creation).
void vReception(Context* ps, uint8_t un8State)
{
    if (un8State == kReceptionSignalGood)
    {
        ps->sSignal.un8Status = kSignalGood;
    }
    else if (un8State == kReceptionSignalWeak)
    {
        ps->sSignal.un8Status = kSignalWeak;
    }
    else if (ps->sSignal.un8Status != 0 && ps->sSignal.un8Status != RADIO_SIGNAL_UNKNOWN)
    {
        ps->sSignal.un8Status = 0;
    }
    ps->un8Reception = un8State;
    vAnnounceSignal(ps);
}

void vBlendInactive(Context* ps);

// The reactions of a reception state that reach beyond the signal (not at the context's creation).
void vReceptionIndication(Context* ps, uint8_t un8State)
{
    vReception(ps, un8State);
    switch (un8State)
    {
    case kReceptionTuned:
        if (DECODER_eTuneState(ps->hDecoder) == kTuneStateSelected && ps->n16Selected != kIdNone)
        {
            (void)DECODER_eUpdateTunedChannel(ps->hDecoder, ps->n16Selected, FALSE);
        }
        break;
    case kReceptionReset:
        if (ps->hCache != nullptr)
        {
            (void)CCACHE_bIterateChannels(ps->hCache, TRUE, bResetChannel, nullptr);
        }
        break;
    case kReceptionReselect:
        vBlendInactive(ps);
        if (ps->n16Selected != kIdNone)
        {
            (void)RADIO_eChannelSelect(ps->hDecoder, ps->n16Selected, 0, 0, 0, 0);
        }
        break;
    default:
        break;
    }
}

void vSubscription(Context* ps, const VQR_IND_IDENTITY_STRUCT& rIdentity)
{
    const uint8_t un8Status = rIdentity.un8I1 <= kSubscriptionMax ? rIdentity.un8I1 : kSubscriptionUnknown;
    const bool bChanged = un8Status != ps->un8SubscriptionStatus || rIdentity.un8I2 != ps->un8ReasonCode ||
                          rIdentity.un32Date != ps->un32SuspendDate;
    ps->un8SubscriptionStatus = un8Status;
    ps->un8ReasonCode = rIdentity.un8I2;
    ps->un32SuspendDate = rIdentity.un32Date;
    // The notices depend on these data; a change is re-evaluated here, on the decoder's task.
    SUBSCRIPTION_OBJECT hNotices = bChanged ? DECODER_hSubscription(ps->hDecoder) : nullptr;
    if (hNotices != nullptr)
    {
        SUBSCRIPTION_vEvaluate(hNotices);
    }
}

// C7 as the services take it: -1 for "no channel".
int32_t n32OnAir(uint16_t un16C7)
{
    return un16C7 == VQR_C7_NONE ? kNoChannel : int32_t{un16C7};
}

void vReportNowChannel(Context* ps, int32_t n32Channel)
{
    const AUDIO_SEAMS_STRUCT& rSeams = AUDIO_sSeams();
    KRA_OBJECT hReportNow = DECODER_hReportNow(ps->hDecoder);
    if (rSeams.vReportNowPlayingChannel != nullptr && hReportNow != nullptr)
    {
        BOOLEAN bChanged = FALSE;
        BOOLEAN bPlaying = FALSE;
        rSeams.vReportNowPlayingChannel(hReportNow, n32Channel, &bChanged, &bPlaying);
    }
}

void vGameAlertEvent(Context* ps, int32_t n32Event)
{
    const AUDIO_SEAMS_STRUCT& rSeams = AUDIO_sSeams();
    if (rSeams.vGameAlertSetCurrentEvent != nullptr)
    {
        rSeams.vGameAlertSetCurrentEvent(ps->hDecoder, n32Event);
    }
}

void vBlendInactive(Context* ps)
{
    // Activating "no mix" leaves the active one; the module has not said it cannot be played.
    if (DECODER_hActiveBlend(ps->hDecoder) != nullptr)
    {
        (void)BLEND_eSetActive(ps->hDecoder, kIdNone, TRUE, BLEND_STATE_PLAYABLE);
    }
}

// The part of 0x0280 that all tuning statuses share.
void vSelectCommon(Context* ps, const VQR_INDICATION_RECORD_STRUCT& rRecord)
{
    const VQR_IND_CHANNEL_STRUCT& rFields = rRecord.uBody.sChannel;
    const uint8_t un8Status = rRecord.un8Status;
    vGameAlertEvent(ps, un8Status == kSelectEvent ? n32OnAir(rFields.un16C7) : kNoChannel);
    if (un8Status == kSelectBlend)
    {
        if (rFields.un16C7 != VQR_C7_NONE)
        {
            (void)BLEND_eSetActive(ps->hDecoder, static_cast<int16_t>(rFields.un16C7), TRUE,
                                   BLEND_STATE_PLAYABLE);
        }
        return;
    }
    vBlendInactive(ps);
    vChannelCategory(ps, rFields, true);
    vChannelUpdate(ps, rFields, true);
    if (!bKnownId(rFields.un16C1))
    {
        return;
    }
    const auto n16Service = static_cast<int16_t>(rFields.un16C1);
    if (un8Status == kStatusOk && n16Service != ps->n16Tuned)
    {
        ps->n16Tuned = n16Service;
        RADIO_vPlaybackReset(&ps->sPlayback, ps->hDecoder);
        (void)DECODER_ePreviewScanUpdate(ps->hDecoder, 1);
    }
    if (ps->un8Reception == kReceptionTuned)
    {
        // Only the listener's own tunes are kept as the last tuned channel, not a report's or an
        // event's.
        const BOOLEAN bSave = (un8Status == kStatusOk || un8Status == kSelectReportNone) ? TRUE : FALSE;
        (void)DECODER_eUpdateTunedChannel(ps->hDecoder, n16Service, bSave);
    }
}

void vChannelSelect(Context* ps, const VQR_INDICATION_RECORD_STRUCT& rRecord)
{
    const VQR_IND_CHANNEL_STRUCT& rFields = rRecord.uBody.sChannel;
    switch (rRecord.un8Status)
    {
    case kStatusOk:
    case kSelectReportNone:
    case kSelectBlend:
    case kSelectEvent:
        vReportNowChannel(ps, kNoChannel);
        vSelectCommon(ps, rRecord);
        RADIO_vPlaybackFollowMode(&ps->sPlayback, ps->hDecoder);
        break;
    case kSelectReport:
        vReportNowChannel(ps, n32OnAir(rFields.un16C7));
        vSelectCommon(ps, rRecord);
        RADIO_vPlaybackFollowMode(&ps->sPlayback, ps->hDecoder);
        break;
    case kSelectReportOver:
        vReportNowChannel(ps, kNoChannel);
        break;
    case kSelectEventOver:
        vGameAlertEvent(ps, kNoChannel);
        break;
    case kSelectNotAvailable:
        if (bKnownId(rFields.un16C2) && ps->hCache != nullptr)
        {
            KRA_OBJECT hChannel =
                CCACHE_hGetChannel(ps->hCache, kIdNone, static_cast<int16_t>(rFields.un16C2), FALSE);
            if (hChannel != nullptr)
            {
                CHANNEL_vDestroy(hChannel);
            }
            break;
        }
        [[fallthrough]];
    case kSelectResetA:
    case kSelectResetB:
        ps->n16Tuned = kIdNone;
        (void)DECODER_eUpdateTunedChannel(ps->hDecoder, kIdNone, FALSE);
        break;
    default:
        break;
    }
}

RADIO_PLAYBACK_GLUE_STRUCT sPlaybackGlue(Context* ps)
{
    return {ps->hDecoder,     ps->un16BufferLimit,       ps->un8PlaybackIndex,
            ps->un8Reception, ps->un8SubscriptionStatus, &ps->n16Selected,
            &ps->n16Tuned};
}

// The song now playing describes the programme of service E3; while a scan runs the records are
// the scan's, not the listener's.
void vPlayingContent(Context* ps, const VQR_IND_0403_STRUCT& rFields)
{
    if (ps->hCache == nullptr || !bKnownId(rFields.un16E3) || DECODER_bScanActive(ps->hDecoder) == TRUE)
    {
        return;
    }
    KRA_OBJECT hChannel =
        CCACHE_hGetChannel(ps->hCache, static_cast<int16_t>(rFields.un16E3), kIdNone, FALSE);
    if (hChannel != nullptr)
    {
        RADIO_vContentUpdate(hChannel, rFields.sTrack, true);
    }
}

// A channel change during playback names the new channel's category (E4, names N2) and, when
// both services are known, the new channel's names N1 and primary category. The record carries no
// channel id or flag byte, so only a channel the cache already holds is described.
void vPlaybackChannel(Context* ps, const VQR_IND_0403_STRUCT& rFields)
{
    if (rFields.un8E4 != AUDIO_CATEGORY_FIELD_NONE)
    {
        VQR_IND_CHANNEL_STRUCT sCategory = {};
        sCategory.un8C6 = rFields.un8E4;
        sCategory.sNames2 = rFields.sNames2;
        vChannelCategory(ps, sCategory, true);
    }
    if (ps->hCache == nullptr || !bKnownId(rFields.un16E5) || !bKnownId(rFields.un16E3))
    {
        return;
    }
    KRA_OBJECT hChannel =
        CCACHE_hGetChannel(ps->hCache, static_cast<int16_t>(rFields.un16E5), kIdNone, FALSE);
    if (hChannel == nullptr)
    {
        return;
    }
    const BlockedNotifications oBlocked(hChannel);
    (void)CHANNEL_bSetShortName(hChannel, rFields.sNames1.acShort);
    (void)CHANNEL_bSetLongName(hChannel, rFields.sNames1.acLong);
    vSetBit(ps, rFields.un8E4);
    (void)CHANNEL_bSetPrimaryCategory(
        hChannel, rFields.un8E4 == AUDIO_CATEGORY_FIELD_NONE ? kIdNone : int16_t{rFields.un8E4});
}

void vIndication(Context* ps, VQR_INDICATION_RECORD_STRUCT* psRecord)
{
    const VQR_INDICATION_BODY_UNION& rBody = psRecord->uBody;
    switch (psRecord->un16Code)
    {
    case VQR_IND_STATUS_MONITOR:
        if (psRecord->un8Status == kStatusOk)
        {
            vStatusMonitor(ps, rBody.sStatusMonitor);
        }
        break;
    case VQR_IND_00C0:
        vReceptionIndication(ps, psRecord->un8Status);
        break;
    case VQR_IND_IDENTITY:
        vSubscription(ps, rBody.sIdentity);
        break;
    case VQR_IND_CHANNEL:
        if (psRecord->un8Status == kStatusOk)
        {
            vChannelCategory(ps, rBody.sChannel, true);
            vChannelUpdate(ps, rBody.sChannel, true);
        }
        else if (psRecord->un8Status == kSelectNotAvailable &&
                 ps->aTunerAttributes[kAttributeGoneIgnored] == 0 && bKnownId(rBody.sChannel.un16C1))
        {
            DECODER_vLastServiceLost(ps->hDecoder, static_cast<int16_t>(rBody.sChannel.un16C1));
        }
        break;
    case VQR_IND_0201:
        if (psRecord->un8Status == 1)
        {
            // The record keeps this code's names in its first name fields.
            vCategoryUpdate(ps, rBody.sChannel.un8B1, rBody.sChannel.sNames1.acShort,
                            rBody.sChannel.sNames1.acLong);
        }
        break;
    case VQR_IND_CHANNEL_SELECT:
        vChannelSelect(ps, *psRecord);
        break;
    case VQR_IND_0281:
        if (psRecord->un8Status == 1)
        {
            vChannelCategory(ps, rBody.sChannel, false);
            vChannelUpdate(ps, rBody.sChannel, false);
            vLineupProgress(ps, rBody.sChannel);
        }
        else if (psRecord->un8Status == 2)
        {
            vRemoveChannel(ps, rBody.sChannel.un16C1);
        }
        break;
    case VQR_IND_0301:
        vChannelMetadata(ps, rBody.sChannel);
        break;
    case VQR_IND_0300:
    case VQR_IND_0303:
        RADIO_vProgrammeIndication(ps->hCache, ps->n16Tuned, rBody.sChannel,
                                   psRecord->un16Code == VQR_IND_0300);
        break;
    case VQR_IND_0304:
        RADIO_vGameReportIndication(ps->hDecoder, psRecord->un8Status, rBody.s0304);
        break;
    case VQR_IND_0420:
        RADIO_vReportIndication(ps->hDecoder, psRecord->un8Status, rBody.s0420);
        break;
    case VQR_IND_0421:
        RADIO_vGameEventIndication(ps->hDecoder, psRecord->un8Status, rBody.s0421);
        break;
    case VQR_IND_GLOBAL_METADATA:
        (void)GMD_bHandleBroadcastFavorites(ps->hDecoder, ps->hControl, psRecord);
        break;
    case VQR_IND_0403:
        if (psRecord->un8Status == RADIO_PLAYBACK_CHANNEL_CHANGE)
        {
            vPlaybackChannel(ps, rBody.s0403);
        }
        RADIO_vPlaybackIndication(&ps->sPlayback, sPlaybackGlue(ps), *psRecord);
        vPlayingContent(ps, rBody.s0403);
        break;
    case VQR_IND_0402:
    case VQR_IND_0404:
    case VQR_IND_0405:
        RADIO_vPlaybackIndication(&ps->sPlayback, sPlaybackGlue(ps), *psRecord);
        break;
    default:
        break;
    }
}

// Sends a 0x0280 of a select type with an id and the flag byte; TRUE for status 0.
bool bSelect(Context* ps, uint8_t un8Type, uint16_t un16Id, uint8_t un8Flags)
{
    return VQR_eChannelSelectCmd(ps->hControl, un8Type, un16Id, 0, un8Flags) == kStatusOk;
}

// A list of service ids as the commands carry them; FALSE for a count the list cannot have.
bool bServiceIds(const int16_t* pan16Ids, uint32_t un32Count, std::vector<uint16_t>& rOut)
{
    if ((pan16Ids == nullptr && un32Count != 0) || un32Count > VQR_CHANNEL_LIST_MAX)
    {
        return false;
    }
    rOut.assign(pan16Ids, pan16Ids + un32Count);
    return true;
}

BOOLEAN bChannelList(DECODER_OBJECT hDecoder, uint8_t un8Kind, const int16_t* pan16Ids, uint32_t un32Count)
{
    Context* ps = psContext(hDecoder);
    std::vector<uint16_t> aIds;
    if (ps == nullptr || !bServiceIds(pan16Ids, un32Count, aIds))
    {
        return FALSE;
    }
    return VQR_eChannelListCmd(ps->hControl, un8Kind, static_cast<uint16_t>(aIds.size()), aIds.data()) ==
                   kStatusOk
               ? TRUE
               : FALSE;
}

// 0x0282: the ids the bitmap can hold are sent; any other id makes the answer FALSE even when the
// module took the rest, so the caller knows its list did not arrive whole.
BOOLEAN bBitmapList(DECODER_OBJECT hDecoder, uint8_t un8Kind, const int16_t* pan16Ids, uint32_t un32Count)
{
    Context* ps = psContext(hDecoder);
    if (ps == nullptr || (pan16Ids == nullptr && un32Count != 0))
    {
        return FALSE;
    }
    std::vector<uint16_t> aIds;
    bool bAll = true;
    for (uint32_t i = 0; i < un32Count; ++i)
    {
        if (pan16Ids[i] >= 0 && static_cast<size_t>(pan16Ids[i]) < VQR_BITMAP_VALUES)
        {
            aIds.push_back(static_cast<uint16_t>(pan16Ids[i]));
        }
        else
        {
            bAll = false;
        }
    }
    const bool bSent = VQR_eCmd0282(ps->hControl, un8Kind, aIds.data(), aIds.size()) == kStatusOk;
    return bSent && bAll ? TRUE : FALSE;
}

KRA_RETURN_CODE_ENUM ePlaybackResult(uint8_t un8Status)
{
    return un8Status == kStatusOk                ? KRA_RETURN_CODE_SUCCESS
           : un8Status == kStatusPlaybackRefused ? kPlaybackRefused
                                                 : kPlaybackFailed;
}

bool bScanRecord(Context* ps, const VQR_CMD_0283_STRUCT& rRecord)
{
    if (VQR_eCmd0283(ps->hControl, &rRecord) != kStatusOk)
    {
        return false;
    }
    ps->sScanRecord = rRecord;
    return true;
}

} // namespace

// =============================================================================================
// Tables
// =============================================================================================

uint8_t RADIO_un8SignalStatus(uint8_t un8ModuleValue)
{
    return un8ModuleValue <= 3 ? un8ModuleValue : RADIO_SIGNAL_UNKNOWN;
}

uint8_t RADIO_un8AntennaState(uint8_t un8ModuleValue)
{
    return un8ModuleValue <= 2 ? static_cast<uint8_t>(un8ModuleValue + 1) : RADIO_ANTENNA_UNKNOWN;
}

uint8_t RADIO_un8QualityLevel(uint8_t un8Percent)
{
    constexpr uint8_t kLevel1Max = 33;
    constexpr uint8_t kLevel2Max = 66;
    if (un8Percent == 0)
    {
        return 0;
    }
    if (un8Percent <= kLevel1Max)
    {
        return 1;
    }
    if (un8Percent <= kLevel2Max)
    {
        return 2;
    }
    return un8Percent <= kQualityPercentMax ? 3 : RADIO_SIGNAL_UNKNOWN;
}

uint32_t RADIO_un32SportCode(const char* pacName)
{
    if (pacName != nullptr)
    {
        for (const Sport& rSport : kaSports)
        {
            if (std::strcmp(rSport.pacName, pacName) == 0)
            {
                return rSport.un32Code;
            }
        }
    }
    return RADIO_SPORT_UNKNOWN;
}

char RADIO_cTypeLetter(uint8_t un8Type)
{
    return un8Type < kaTypeLetters.size() ? kaTypeLetters[un8Type] : ' ';
}

// =============================================================================================
// Context
// =============================================================================================

BOOLEAN RADIO_bDecoderContextCreate(DECODER_OBJECT hDecoder, uint32_t un32DecoderFlags,
                                    STI_CONNECTION_OBJECT hControlConnection, uint8_t un8SubscriptionStatus,
                                    uint8_t un8ReasonCode, uint32_t un32SuspendDate,
                                    KRA_OBJECT hModuleContext)
{
    if (hDecoder == nullptr || psContext(hDecoder) != nullptr)
    {
        return FALSE;
    }
    auto* ps = static_cast<Context*>(KRAO_hCreate(kacContext, sizeof(Context), hDecoder, 0));
    if (ps == nullptr)
    {
        return FALSE;
    }
    ps->hDecoder = hDecoder;
    ps->psModule = static_cast<RADIO_MODULE_CONTEXT_STRUCT*>(hModuleContext);
    // The decoder may not know the connection yet; the module's context always does.
    ps->hControl = hControlConnection != nullptr ? hControlConnection
                   : ps->psModule != nullptr     ? ps->psModule->hControl
                                                 : nullptr;
    ps->hCache = DECODER_hCCache(hDecoder);
    ps->un32Flags = un32DecoderFlags;
    ps->sSignal = {RADIO_SIGNAL_UNKNOWN, RADIO_SIGNAL_UNKNOWN, RADIO_SIGNAL_UNKNOWN, 0, 0,
                   RADIO_ANTENNA_UNKNOWN};
    ps->n16Selected = kIdNone;
    ps->n16Tuned = kIdNone;
    ps->un8SubscriptionStatus = un8SubscriptionStatus;
    ps->un8ReasonCode = un8ReasonCode;
    ps->un32SuspendDate = un32SuspendDate;
    ps->un16BufferLimit = ps->psModule != nullptr ? ps->psModule->un16LinkValue : 0;
    ps->aTunerAttributes = kaTunerAttributes;
    ps->un8Reception = ps->psModule != nullptr ? ps->psModule->un8Presence : RADIO_PRESENCE_NONE;
    // Nothing is known of the module's playback yet; the decoder's playback is left as it is.
    RADIO_vPlaybackReset(&ps->sPlayback, nullptr);

    bool bMade = true;
    if ((un32DecoderFlags & kFlagAudio) != 0)
    {
        ps->psCategories =
            static_cast<CategoryList*>(KRAO_hCreate(kacCategoryList, sizeof(CategoryList), ps, 0));
        bMade = ps->psCategories != nullptr && ps->hCache != nullptr &&
                        CCACHE_hGetChannel(ps->hCache, 0, 0, FALSE) == nullptr
                    ? CCACHE_hAddChannel(ps->hCache, 0, 0) != nullptr
                    : ps->psCategories != nullptr;
    }
    if (!bMade || DECODER_bSetRadioData(hDecoder, ps) != TRUE)
    {
        vDestroyCategories(ps);
        KRAO_vDestroy(ps);
        return FALSE;
    }
    vReception(ps, ps->un8Reception);
    if ((un32DecoderFlags & kFlagAudio) != 0)
    {
        const uint32_t un32Mask = DECODER_un32EventMask(hDecoder);
        (void)VQR_bFsmDecoderConfig(ps->hControl, 1, (un32Mask & kMaskSignal) != 0 ? 1 : 0,
                                    (un32Mask & kMaskSignalDetail) != 0 ? 1 : 0);
    }
    return TRUE;
}

void RADIO_vDecoderContextDestroy(DECODER_OBJECT hDecoder)
{
    Context* ps = psContext(hDecoder);
    if (ps == nullptr || DECODER_bSetRadioData(hDecoder, nullptr) != TRUE)
    {
        return;
    }
    if ((ps->un32Flags & kFlagAudio) != 0)
    {
        (void)VQR_bFsmDecoderConfig(ps->hControl, 0, 0, 0);
    }
    vDestroyCategories(ps);
    KRAO_vDestroy(ps);
}

BOOLEAN RADIO_bDecoderEventHandler(DECODER_OBJECT hDecoder, uint32_t un32Type, void* pvPayload)
{
    constexpr uint32_t kEventSignal = 25;
    constexpr uint32_t kEventAntenna = 26;
    Context* ps = psContext(hDecoder);
    if (un32Type == DECODER_EVENT_TYPE_INDICATION)
    {
        // The record's reference is the handler's whatever happens to it.
        VQR_INDICATION_RECORD_STRUCT* psRecord =
            pvPayload != nullptr ? reinterpret_cast<VQR_INDICATION_RECORD_STRUCT*>(
                                       static_cast<const DECODER_INDICATION_PAYLOAD*>(pvPayload)->tRecord)
                                 : nullptr;
        if (psRecord == nullptr)
        {
            return FALSE;
        }
        if (ps != nullptr && (ps->un32Flags & kFlagAudio) != 0 && psRecord->un8Status != kStatusIgnored)
        {
            vIndication(ps, psRecord);
        }
        VQR_vIndicationRelease(psRecord);
        return TRUE;
    }
    if (ps == nullptr)
    {
        return FALSE;
    }
    if (un32Type == kEventSignal)
    {
        vAnnounceSignal(ps);
        return TRUE;
    }
    if (un32Type == kEventAntenna)
    {
        vAnnounceAntenna(ps);
        return TRUE;
    }
    return FALSE;
}

// =============================================================================================
// Getters of the glue's own
// =============================================================================================

int16_t RADIO_n16NextPresentCategory(DECODER_OBJECT hDecoder, int16_t n16CategoryId, int16_t n16Step)
{
    constexpr int32_t kIds = kBitmapIdMax + 1;
    const Context* ps = psContext(hDecoder);
    if (ps == nullptr || n16CategoryId == kIdNone || ps->un8BitmapCount == 0)
    {
        return kIdNone;
    }
    // Upward for either sign of the step: only its size counts.
    int32_t n32Left = (n16Step < 0 ? -int32_t{n16Step} : int32_t{n16Step}) % kIds;
    int32_t n32Id = CCACHE_n32FloorMod(n16CategoryId, kIds);
    if (n32Left == 0)
    {
        return n16CategoryId;
    }
    while (n32Left > 0)
    {
        n32Id = (n32Id + 1) % kIds;
        if (bBitSet(ps, static_cast<uint8_t>(n32Id)))
        {
            --n32Left;
        }
    }
    return static_cast<int16_t>(n32Id);
}

int16_t RADIO_n16PresentCategoryOffset(DECODER_OBJECT hDecoder, int16_t n16CategoryId)
{
    const Context* ps = psContext(hDecoder);
    if (ps == nullptr || n16CategoryId < 0 || n16CategoryId > kBitmapIdMax ||
        !bBitSet(ps, static_cast<uint8_t>(n16CategoryId)))
    {
        return -1;
    }
    int16_t n16Offset = 0;
    for (uint8_t un8Id = 0; un8Id < n16CategoryId; ++un8Id)
    {
        n16Offset = static_cast<int16_t>(n16Offset + (bBitSet(ps, un8Id) ? 1 : 0));
    }
    return n16Offset;
}

BOOLEAN RADIO_bCategoryBitmap(DECODER_OBJECT hDecoder, uint8_t aun8Bitmap[8], uint8_t* pun8Count)
{
    const Context* ps = psContext(hDecoder);
    if (ps == nullptr || aun8Bitmap == nullptr || pun8Count == nullptr)
    {
        return FALSE;
    }
    std::memcpy(aun8Bitmap, ps->aun8Bitmap, kBitmapBytes);
    *pun8Count = ps->un8BitmapCount;
    return TRUE;
}

BOOLEAN RADIO_bCategoryNames(DECODER_OBJECT hDecoder, uint8_t un8CategoryId, char acShort[9], char acLong[17])
{
    const Context* ps = psContext(hDecoder);
    if (ps == nullptr || ps->psCategories == nullptr || acShort == nullptr || acLong == nullptr ||
        ps->psCategories->apsEntries[un8CategoryId] == nullptr)
    {
        return FALSE;
    }
    const CategoryEntry* psEntry = ps->psCategories->apsEntries[un8CategoryId];
    std::memcpy(acShort, psEntry->acShort, sizeof(psEntry->acShort));
    std::memcpy(acLong, psEntry->acLong, sizeof(psEntry->acLong));
    return TRUE;
}

CATEGORY_OBJECT RADIO_hCategory(DECODER_OBJECT hDecoder, uint8_t un8CategoryId)
{
    Context* ps = psContext(hDecoder);
    if (ps == nullptr || ps->psCategories == nullptr ||
        ps->psCategories->apsEntries[un8CategoryId] == nullptr)
    {
        return nullptr;
    }
    return hCacheCategory(ps, ps->psCategories->apsEntries[un8CategoryId]);
}

BOOLEAN RADIO_bDecoderState(DECODER_OBJECT hDecoder, uint8_t* pun8Reception, int16_t* pn16Selected,
                            int16_t* pn16Tuned, uint8_t* pun8SelectFlags)
{
    const Context* ps = psContext(hDecoder);
    if (ps == nullptr || pun8Reception == nullptr || pn16Selected == nullptr || pn16Tuned == nullptr ||
        pun8SelectFlags == nullptr)
    {
        return FALSE;
    }
    *pun8Reception = ps->un8Reception;
    *pn16Selected = ps->n16Selected;
    *pn16Tuned = ps->n16Tuned;
    *pun8SelectFlags = ps->un8SelectFlags;
    return TRUE;
}

BOOLEAN RADIO_bSignal(DECODER_OBJECT hDecoder, RADIO_SIGNAL_STRUCT* psSignal)
{
    const Context* ps = psContext(hDecoder);
    if (ps == nullptr || psSignal == nullptr)
    {
        return FALSE;
    }
    *psSignal = ps->sSignal;
    return TRUE;
}

// =============================================================================================
// Commands
// =============================================================================================

BOOLEAN RADIO_eChannelSelect(DECODER_OBJECT hDecoder, int16_t n16ServiceId, uint8_t un8B, uint8_t un8C,
                             uint8_t un8D, uint8_t un8E)
{
    Context* ps = psContext(hDecoder);
    if (ps == nullptr || !bKnownId(n16ServiceId))
    {
        return FALSE;
    }
    const auto un8Flags = static_cast<uint8_t>(
        kSelectFlagBase | (un8E == 1 ? kSelectFlagE : 0) | (un8B == 1 ? kSelectFlagB : 0) |
        (un8C == 1 ? kSelectFlagC : 0) | (un8D == 1 ? kSelectFlagD : 0));
    if (!bSelect(ps, kSelectTune, static_cast<uint16_t>(n16ServiceId), un8Flags))
    {
        return FALSE;
    }
    ps->n16Selected = n16ServiceId;
    return TRUE;
}

BOOLEAN RADIO_bChannelInfoRequest(DECODER_OBJECT hDecoder, int16_t n16ServiceId)
{
    const STI_CONNECTION_OBJECT h = hControl(hDecoder);
    if (h == nullptr || !bKnownId(n16ServiceId))
    {
        return FALSE;
    }
    return VQR_eChannelInfoCmd(h, kChannelInfoKind, static_cast<uint16_t>(n16ServiceId), 0,
                               kChannelInfoItems) == kStatusOk
               ? TRUE
               : FALSE;
}

BOOLEAN RADIO_bBufferedFavoritesListSet(DECODER_OBJECT hDecoder, const int16_t* pan16ServiceIds,
                                        uint32_t un32Count)
{
    return bChannelList(hDecoder, kListFavorites, pan16ServiceIds, un32Count);
}

BOOLEAN RADIO_bLockListSet(DECODER_OBJECT hDecoder, const int16_t* pan16ServiceIds, uint32_t un32Count)
{
    return bBitmapList(hDecoder, kBitmapLock, pan16ServiceIds, un32Count);
}

BOOLEAN RADIO_bSkipListSet(DECODER_OBJECT hDecoder, const int16_t* pan16ServiceIds, uint32_t un32Count)
{
    return bBitmapList(hDecoder, kBitmapSkip, pan16ServiceIds, un32Count);
}

BOOLEAN RADIO_bBlendListSet(DECODER_OBJECT hDecoder, uint8_t un8Mix, const int16_t* pan16ServiceIds,
                            uint32_t un32Count)
{
    if (un8Mix > UINT8_MAX - kListBlendBase)
    {
        return FALSE;
    }
    return bChannelList(hDecoder, static_cast<uint8_t>(kListBlendBase + un8Mix), pan16ServiceIds, un32Count);
}

BOOLEAN RADIO_bGameAlertListSet(DECODER_OBJECT hDecoder, const int16_t* pan16ServiceIds, uint32_t un32Count)
{
    return bChannelList(hDecoder, kListGameAlert, pan16ServiceIds, un32Count);
}

BOOLEAN RADIO_bGameAlertMonitor(DECODER_OBJECT hDecoder, BOOLEAN bOn)
{
    const STI_CONNECTION_OBJECT h = hControl(hDecoder);
    if (h == nullptr)
    {
        return FALSE;
    }
    const uint8_t un8B = bOn == TRUE ? VQR_MONITOR_B_NONE : VQR_MONITOR_B_CLEAR;
    return VQR_eMonitorCmd(h, kGameAlertItem, un8B, 0, 0, kGameAlertTeamBytes, nullptr, 0, nullptr,
                           bOn == TRUE ? 1 : 0) == kStatusOk
               ? TRUE
               : FALSE;
}

KRA_RETURN_CODE_ENUM RADIO_vPlaybackIndexSet(DECODER_OBJECT hDecoder, uint8_t un8Index)
{
    Context* ps = psContext(hDecoder);
    if (ps == nullptr || un8Index >= ps->un16BufferLimit)
    {
        return kPlaybackIndexRefused;
    }
    ps->un8PlaybackIndex = un8Index;
    PLAYBACK_vSetIndex(DECODER_hPlayback(hDecoder), un8Index);
    return KRA_RETURN_CODE_SUCCESS;
}

KRA_RETURN_CODE_ENUM RADIO_eAudioControl(DECODER_OBJECT hDecoder, uint32_t un32DurationMs, int32_t n32GainDb,
                                         uint32_t un32Mode, BOOLEAN bHold)
{
    const STI_CONNECTION_OBJECT h = hControl(hDecoder);
    if (h == nullptr || un32Mode > kAudioModeMax)
    {
        return KRA_RETURN_CODE_ERROR;
    }
    // To the nearest tenth, without overflowing near the top of the range.
    const uint32_t un32Tenths =
        std::min<uint64_t>((uint64_t{un32DurationMs} + kTenthMs / 2) / kTenthMs, kDurationMax);
    const auto un8Mode = static_cast<uint8_t>(un32Mode + (bHold == TRUE ? kAudioHoldCode : 0));
    const auto n8Gain = static_cast<int8_t>(std::clamp<int32_t>(n32GainDb, INT8_MIN, INT8_MAX));
    return VQR_eAudioControlCmd(h, static_cast<uint8_t>(un32Tenths), un8Mode, n8Gain) == kStatusOk
               ? KRA_RETURN_CODE_SUCCESS
               : KRA_RETURN_CODE_ERROR;
}

BOOLEAN RADIO_eBroadcastFavoritesMonitor(DECODER_OBJECT hDecoder, BOOLEAN bOn)
{
    const STI_CONNECTION_OBJECT h = hControl(hDecoder);
    if (h == nullptr)
    {
        return FALSE;
    }
    return GMD_bMonitorRequest(h, GMD_MASK_A_BROADCAST_VERSION | GMD_MASK_A_BROADCAST_ENTRIES,
                               GMD_MASK_B_BROADCAST_ENTRIES, bOn);
}

BOOLEAN RADIO_bBroadcastFavoritesTableCompleteSet(DECODER_OBJECT hDecoder, BOOLEAN bComplete)
{
    const STI_CONNECTION_OBJECT h = hControl(hDecoder);
    return h != nullptr ? GMD_bSetBroadcastComplete(h, bComplete) : FALSE;
}

BOOLEAN RADIO_bBroadcastFavoritesTableComplete(DECODER_OBJECT hDecoder)
{
    const STI_CONNECTION_OBJECT h = hControl(hDecoder);
    return h != nullptr ? GMD_bBroadcastComplete(h) : FALSE;
}

uint8_t RADIO_un8TunerCount(DECODER_OBJECT hDecoder)
{
    return psContext(hDecoder) != nullptr ? kTunerCount : 0;
}

int32_t RADIO_n32TunerAttribute(DECODER_OBJECT hDecoder, uint8_t un8Tuner, uint32_t /*un32Attribute*/)
{
    const Context* ps = psContext(hDecoder);
    return (ps != nullptr && un8Tuner == 0) ? int32_t{ps->sSignal.un8Antenna}
                                            : int32_t{RADIO_ANTENNA_UNKNOWN};
}

BOOLEAN RADIO_bSubscriptionStatus(DECODER_OBJECT hDecoder, uint8_t* pun8Status, uint8_t* pun8Reason,
                                  uint32_t* pun32SuspendDate)
{
    const Context* ps = psContext(hDecoder);
    if (ps == nullptr)
    {
        return FALSE;
    }
    if (pun8Status != nullptr)
    {
        *pun8Status = ps->un8SubscriptionStatus;
    }
    if (pun8Reason != nullptr)
    {
        *pun8Reason = ps->un8ReasonCode;
    }
    if (pun32SuspendDate != nullptr)
    {
        *pun32SuspendDate = ps->un32SuspendDate;
    }
    return TRUE;
}

BOOLEAN RADIO_bBufferedFavoritesPlayPointSet(DECODER_OBJECT hDecoder, uint8_t un8PlayPoint)
{
    Context* ps = psContext(hDecoder);
    if (ps == nullptr || un8PlayPoint > kPlayPointMax)
    {
        return FALSE;
    }
    VQR_CMD_0283_STRUCT sRecord = ps->sScanRecord;
    sRecord.un8A = un8PlayPoint;
    return bScanRecord(ps, sRecord) ? TRUE : FALSE;
}

// ---- the game alert's and the traffic-and-weather-now service's commands ----

BOOLEAN RADIO_bServiceSelect(DECODER_OBJECT hDecoder, uint8_t un8SelectType, uint16_t un16Id)
{
    Context* ps = psContext(hDecoder);
    if (ps == nullptr || un8SelectType < RADIO_SELECT_REPORT_PLAY || un8SelectType > RADIO_SELECT_EVENT_ABORT)
    {
        return FALSE;
    }
    return bSelect(ps, un8SelectType, un16Id, ps->un8SelectFlags) ? TRUE : FALSE;
}

BOOLEAN RADIO_bReportMarketsSet(DECODER_OBJECT hDecoder, const uint16_t* pun16Markets, uint8_t un8Count)
{
    const STI_CONNECTION_OBJECT h = hControl(hDecoder);
    if (h == nullptr || (pun16Markets == nullptr && un8Count != 0))
    {
        return FALSE;
    }
    return VQR_eCmd0420(h, un8Count != 0 ? kMarketsOn : kMarketsOff, un8Count, pun16Markets) == kStatusOk
               ? TRUE
               : FALSE;
}

BOOLEAN RADIO_bGameAlertTeamsSet(DECODER_OBJECT hDecoder, const uint32_t* pun32Teams, uint32_t un32Count)
{
    const STI_CONNECTION_OBJECT h = hControl(hDecoder);
    if (h == nullptr || un32Count > kGameAlertTeamsMax || (pun32Teams == nullptr && un32Count != 0))
    {
        return FALSE;
    }
    return VQR_eMonitorCmd(h, kGameAlertItem, un32Count != 0 ? kGameAlertWithTeams : VQR_MONITOR_B_NONE, 0,
                           static_cast<uint8_t>(un32Count), kGameAlertTeamBytes, pun32Teams, 0, nullptr,
                           1) == kStatusOk
               ? TRUE
               : FALSE;
}

// ---------------------------------------------------------------------------------------------
// Commands of the decoder's tuning, scan, volume and signal monitors
// ---------------------------------------------------------------------------------------------

BOOLEAN RADIO_bScanSelect(DECODER_OBJECT hDecoder, uint8_t un8SelectType)
{
    Context* ps = psContext(hDecoder);
    if (ps == nullptr)
    {
        return FALSE;
    }
    return bSelect(ps, un8SelectType, 0, ps->un8SelectFlags) ? TRUE : FALSE;
}

BOOLEAN RADIO_bScanFlagsSet(DECODER_OBJECT hDecoder, uint8_t un8SelectType, uint8_t un8FlagA,
                            uint16_t un16FlagB)
{
    Context* ps = psContext(hDecoder);
    if (ps == nullptr)
    {
        return FALSE;
    }
    const auto un8Flags = static_cast<uint8_t>(kSelectFlagBase | ((un8FlagA & 0x1) != 0 ? kSelectFlagB : 0) |
                                               ((un8FlagA & 0x2) != 0 ? kSelectFlagC : 0) |
                                               (un16FlagB != 0 ? kSelectFlagD : 0));
    if (!bSelect(ps, un8SelectType, 0, un8Flags))
    {
        return FALSE;
    }
    ps->un8SelectFlags = un8Flags;
    return TRUE;
}

BOOLEAN RADIO_bScanSettingSet(DECODER_OBJECT hDecoder, uint8_t un8Setting)
{
    Context* ps = psContext(hDecoder);
    if (ps == nullptr || un8Setting < kScanSettingMin || un8Setting > kScanSettingMax)
    {
        return FALSE;
    }
    VQR_CMD_0283_STRUCT sRecord = ps->sScanRecord;
    sRecord.un8B = un8Setting;
    return bScanRecord(ps, sRecord) ? TRUE : FALSE;
}

BOOLEAN RADIO_bMonitorItem(DECODER_OBJECT hDecoder, uint8_t un8Item, BOOLEAN bOn)
{
    const STI_CONNECTION_OBJECT h = hControl(hDecoder);
    if (h == nullptr)
    {
        return FALSE;
    }
    return VQR_eStatusMonitorCmd(h, bOn == TRUE ? kMonitorOn : kMonitorOff, 1, &un8Item) == kStatusOk ? TRUE
                                                                                                      : FALSE;
}

KRA_RETURN_CODE_ENUM RADIO_eVolumeSet(DECODER_OBJECT hDecoder, int32_t n32LevelDb)
{
    const STI_CONNECTION_OBJECT h = hControl(hDecoder);
    if (h == nullptr)
    {
        return KRA_RETURN_CODE_ERROR;
    }
    if (n32LevelDb == kVolumeMute)
    {
        return VQR_eCmd0100(h, kMuteOn) == kStatusOk ? KRA_RETURN_CODE_SUCCESS : KRA_RETURN_CODE_ERROR;
    }
    const auto n8Level =
        static_cast<int8_t>(std::clamp<int32_t>(n32LevelDb, VQR_CMD_0101_MIN, VQR_CMD_0101_MAX));
    if (VQR_eCmd0101(h, n8Level) != kStatusOk)
    {
        return KRA_RETURN_CODE_ERROR;
    }
    return VQR_eCmd0100(h, kMuteOff) == kStatusOk ? KRA_RETURN_CODE_SUCCESS : KRA_RETURN_CODE_ERROR;
}

// --- Playback commands and count (the playback's) ---------------------------------------

KRA_RETURN_CODE_ENUM RADIO_ePlaybackCommand(DECODER_OBJECT hDecoder, uint8_t un8Variant)
{
    const STI_CONNECTION_OBJECT h = hControl(hDecoder);
    if (h == nullptr || (un8Variant != kPlaybackPlay && un8Variant != kPlaybackPause))
    {
        return kPlaybackFailed;
    }
    return ePlaybackResult(VQR_eCmd0402(h, un8Variant, 0, 0));
}

KRA_RETURN_CODE_ENUM RADIO_ePlaybackControl(DECODER_OBJECT hDecoder, uint8_t un8Kind, int16_t n16Value,
                                            uint8_t un8Flag)
{
    const STI_CONNECTION_OBJECT h = hControl(hDecoder);
    if (h == nullptr || un8Kind >= kaPlaybackLengths.size())
    {
        return kPlaybackFailed;
    }
    const auto un8Length =
        static_cast<uint8_t>(kaPlaybackLengths[un8Kind] + (un8Flag != 0 ? kPlaybackFlagLength : 0));
    return ePlaybackResult(VQR_eCmd0402(h, un8Length, n16Value, 0));
}

uint32_t RADIO_un32PlaybackCount(DECODER_OBJECT hDecoder)
{
    const Context* ps = psContext(hDecoder);
    return ps != nullptr ? ps->un16BufferLimit : 0;
}
