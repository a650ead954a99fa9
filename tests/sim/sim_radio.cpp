// The simulated module's radio (see sim_radio.h).
#include "sim/sim_radio.h"

#include <algorithm>
#include <cstdio>

namespace
{
// Builds the byte bodies of the simulated module's radio indications, makes and searches the
// line-up they draw on, and decodes the host's radio commands into a state record. The
// SIM_v...Body functions append fields in wire order through the small helpers below; opcode,
// transaction id and status are left out of their result. In the other direction,
// SIM_bRadioCommand takes a whole payload, checks its length and then stores its fields in
// SIM_RADIO_STATE_STRUCT. Nothing here keeps state between calls: line-up, tuned service and radio
// state come from the caller.
constexpr size_t HEADER = 3;            // opcode + transaction id of a host command
constexpr unsigned BYTE_BITS = 8;       // shift of one byte
constexpr uint8_t BLOCK_EMPTY = 0;      // count of an empty channel or track block
constexpr uint16_t TAG_SHORT = 64;      // channel block: short description
constexpr uint16_t TAG_LONG = 65;       // channel block: long description
constexpr uint16_t TAG_ACO = 68;        // channel block: ACO
// This size and the ones down to LIST_HEAD and MONITOR_HEAD count field bytes after HEADER, and an
// id takes two of them: 1 + 2 + 1 + 1 = 5 here. They are minimum lengths for shortBy, so longer
// commands pass.
constexpr size_t SELECT_BYTES = 5;      // a, id, c, flags, 1
constexpr size_t INFO_BYTES = 5;        // a, id, c, d
constexpr size_t SCAN_BYTES = 7;        // u8, u8, u8, u16, u16
constexpr size_t AUDIO_BYTES = 3;       // a, mode, gain
constexpr size_t LIST_HEAD = 3;         // kind, u16 n
constexpr size_t MONITOR_HEAD = 2;      // mode, n
constexpr uint8_t MONITOR_ON = 1;       // 0x00A0 mode that adds the items
constexpr uint8_t MONITOR_OFF = 0;      // 0x00A0 mode that removes them
constexpr uint8_t MONITOR_CLEAR = 2;    // 0x00A0 mode that ends every item
constexpr uint8_t SELECTOR_SIGNAL = 0;  // 0x80A0 signal and antenna
constexpr uint8_t SELECTOR_QUALITY = 3; // 0x80A0 quality percentages
constexpr uint8_t SELECTOR_SCAN = 18;   // 0x80A0 scan
constexpr size_t PLAYBACK_VALUES = 6;   // E3 .. E8

// Most significant byte first: 0x8281 goes out as 82 81. rd16 reads the same order back.
void u16(std::vector<uint8_t>& v, uint16_t x)
{
    v.push_back(static_cast<uint8_t>(x >> BYTE_BITS));
    v.push_back(static_cast<uint8_t>(x));
}

void u32(std::vector<uint8_t>& v, uint32_t x)
{
    u16(v, static_cast<uint16_t>(x >> 16));
    u16(v, static_cast<uint16_t>(x));
}

// "text n": the characters and a NUL, cut at n bytes.
void text(std::vector<uint8_t>& v, const std::string& s, size_t n)
{
    // The text is neither padded nor preceded by a length, so the next field starts right behind
    // it. With n = 9, "SIM00001" gives 8 characters and a NUL, while a text of 9 or more
    // characters gives 9 bytes and no NUL. An empty text is a single NUL.
    const size_t tChars = std::min(s.size(), n);
    v.insert(v.end(), s.begin(), s.begin() + static_cast<std::ptrdiff_t>(tChars));
    if (tChars < n)
    {
        v.push_back(0);
    }
}

void names(std::vector<uint8_t>& v, const std::string& s, const std::string& m, const std::string& l)
{
    text(v, s, SIM_NAME_SHORT);
    text(v, m, SIM_NAME_MEDIUM);
    text(v, l, SIM_NAME_LONG);
}

void categoryNames(std::vector<uint8_t>& v, const SIM_CATEGORY_STRUCT* pCategory)
{
    if (pCategory == nullptr)
    {
        // A missing category still needs its three NULs, or every later field of the body would
        // shift.
        names(v, "", "", "");
        return;
    }
    names(v, pCategory->shortName, pCategory->mediumName, pCategory->longName);
}

// T1, T3, T2, T4, T5 in their wire order; the composer, T4 and T5 are empty.
void trackTexts(std::vector<uint8_t>& v, const std::string& artist, const std::string& title)
{
    text(v, artist, SIM_TRACK_TEXT);
    text(v, "", SIM_TRACK_TEXT);
    text(v, title, SIM_TRACK_TEXT);
    text(v, "", SIM_TRACK_TEXT);
    text(v, "", SIM_TRACK_TEXT);
}

// Does no bounds check: the caller must have made sure that at + 1 lies inside p, which
// SIM_bRadioCommand does with shortBy before each use.
uint16_t rd16(const std::vector<uint8_t>& p, size_t at)
{
    return static_cast<uint16_t>((p[at] << BYTE_BITS) | p[at + 1]);
}
} // namespace

// Makes a predictable line-up in which service id, channel id, ACO and track id of channel n are
// all n. The preview entry comes on top, so channels holds un32Channels + 1 entries. Category ids
// are one byte and channel ids two, so counts above 255 and 65535 would wrap and repeat ids.
SIM_LINEUP_STRUCT SIM_sMakeLineup(uint32_t un32Channels, uint32_t un32Categories)
{
    SIM_LINEUP_STRUCT s;
    // At least one category is made even when 0 is asked for, because the channel loop divides by
    // this count.
    const uint32_t un32Cats = std::max<uint32_t>(un32Categories, 1);
    // The longest text, "Category 4294967295", takes 20 bytes with its NUL.
    char ac[32];
    for (uint32_t i = 1; i <= un32Cats; ++i)
    {
        SIM_CATEGORY_STRUCT c;
        c.un8Id = static_cast<uint8_t>(i);
        std::snprintf(ac, sizeof ac, "CAT%u", i);
        c.shortName = ac;
        c.mediumName = ac;
        std::snprintf(ac, sizeof ac, "Category %u", i);
        c.longName = ac;
        s.categories.push_back(c);
    }
    // Only the names are set; the ids and the other fields keep the defaults of
    // SIM_CHANNEL_STRUCT.
    SIM_CHANNEL_STRUCT preview;
    preview.shortName = "Preview";
    preview.mediumName = "Preview";
    preview.longName = "Preview";
    s.channels.push_back(preview);
    for (uint32_t n = 1; n <= un32Channels; ++n)
    {
        SIM_CHANNEL_STRUCT c;
        c.un16ServiceId = static_cast<uint16_t>(n);
        c.un16ChannelId = static_cast<uint16_t>(n);
        // Deals the channels out in turn: with 3 categories, channels 1, 2, 3, 4 get categories 1,
        // 2, 3, 1.
        c.un8Category = static_cast<uint8_t>(1 + (n - 1) % un32Cats);
        std::snprintf(ac, sizeof ac, "CH%u", n);
        c.shortName = ac;
        c.mediumName = ac;
        std::snprintf(ac, sizeof ac, "Channel %u", n);
        c.longName = ac;
        c.un16Aco = static_cast<uint16_t>(n);
        c.un32TrackId = n;
        s.channels.push_back(c);
    }
    return s;
}

// Linear search, first match wins, null when there is none. The pointer refers into
// rLineup.channels, so it is valid only while that vector is neither changed nor destroyed.
const SIM_CHANNEL_STRUCT* SIM_pFindService(const SIM_LINEUP_STRUCT& rLineup, uint16_t un16ServiceId)
{
    for (const SIM_CHANNEL_STRUCT& c : rLineup.channels)
    {
        if (c.un16ServiceId == un16ServiceId)
        {
            return &c;
        }
    }
    return nullptr;
}

// Same contract as SIM_pFindService: first match or null, pointing into rLineup.categories.
const SIM_CATEGORY_STRUCT* SIM_pFindCategory(const SIM_LINEUP_STRUCT& rLineup, uint8_t un8Id)
{
    for (const SIM_CATEGORY_STRUCT& c : rLineup.categories)
    {
        if (c.un8Id == un8Id)
        {
            return &c;
        }
    }
    return nullptr;
}

// Always yields a complete body. For an unknown service it echoes the asked id, sends
// SIM_NO_CHANNEL as channel id and takes the rest from a default channel, so the host can parse
// the refusal like any other answer.
std::vector<uint8_t> SIM_vChannelBody(const SIM_LINEUP_STRUCT& rLineup, uint16_t un16ServiceId,
                                      uint16_t un16OnAir)
{
    std::vector<uint8_t> b;
    const SIM_CHANNEL_STRUCT* pChannel = SIM_pFindService(rLineup, un16ServiceId);
    // A named local, since c may refer to it until the body is finished.
    const SIM_CHANNEL_STRUCT none{};
    const SIM_CHANNEL_STRUCT& c = pChannel != nullptr ? *pChannel : none;
    u16(b, un16ServiceId);
    u16(b, pChannel != nullptr ? c.un16ChannelId : SIM_NO_CHANNEL);
    b.push_back(0); // C3
    b.push_back(0); // C4
    u32(b, c.un32TrackId);
    b.push_back(c.un8Flags);
    b.push_back(c.un8Category);
    names(b, c.shortName, c.mediumName, c.longName);
    // An unknown service skips the category lookup; otherwise the default category number could
    // match a real category and send its names.
    categoryNames(b, pChannel != nullptr ? SIM_pFindCategory(rLineup, c.un8Category) : nullptr);
    trackTexts(b, c.artist, c.title);
    // Both blocks are a zero count with no entries, so the on-air value follows directly.
    b.push_back(BLOCK_EMPTY); // channel block
    b.push_back(BLOCK_EMPTY); // track block
    u16(b, un16OnAir);
    return b;
}

std::vector<uint8_t> SIM_vCategoryBody(const SIM_CATEGORY_STRUCT& rCategory)
{
    std::vector<uint8_t> b;
    b.push_back(rCategory.un8Id);
    categoryNames(b, &rCategory);
    return b;
}

std::vector<uint8_t> SIM_vLineupBody(const SIM_CHANNEL_STRUCT& rChannel, uint8_t un8Progress)
{
    std::vector<uint8_t> b;
    u16(b, rChannel.un16ServiceId);
    u16(b, rChannel.un16ChannelId);
    b.push_back(rChannel.un8Flags);
    b.push_back(rChannel.un8Category);
    b.push_back(un8Progress);
    names(b, rChannel.shortName, rChannel.mediumName, rChannel.longName);
    return b;
}

std::vector<uint8_t> SIM_vChannelMetaBody(const SIM_CHANNEL_STRUCT& rChannel)
{
    std::vector<uint8_t> b;
    u16(b, rChannel.un16ServiceId);
    u16(b, rChannel.un16ChannelId);
    // The count goes before the entries but is known only after them, so they are collected apart.
    // A channel with just ACO 5 gives count 1 and then 00 44 00 05.
    std::vector<uint8_t> entries;
    uint8_t un8Count = 0;
    if (!rChannel.shortDescription.empty())
    {
        u16(entries, TAG_SHORT);
        text(entries, rChannel.shortDescription, SIM_DESCRIPTION_SHORT);
        ++un8Count;
    }
    if (!rChannel.longDescription.empty())
    {
        u16(entries, TAG_LONG);
        text(entries, rChannel.longDescription, SIM_DESCRIPTION_LONG);
        ++un8Count;
    }
    // An ACO of 0 means the channel has none, and no entry is sent.
    if (rChannel.un16Aco != 0)
    {
        u16(entries, TAG_ACO);
        u16(entries, rChannel.un16Aco);
        ++un8Count;
    }
    b.push_back(un8Count);
    b.insert(b.end(), entries.begin(), entries.end());
    return b;
}

std::vector<uint8_t> SIM_vSongBody(const SIM_LINEUP_STRUCT& rLineup, int32_t n32Tuned,
                                   const SIM_SONG_STRUCT& rSong)
{
    std::vector<uint8_t> b;
    b.push_back(rSong.un8Flags);
    u16(b, rSong.un16SongId);
    u16(b, rSong.un16DurationS);
    u16(b, rSong.un16ModuleValue);
    u32(b, rSong.un32TrackId);
    b.push_back(0); // E5
    // A negative n32Tuned means no channel is tuned; the signed 32-bit type leaves all 16-bit
    // service ids usable. An untuned module and a tuned service that has left the line-up both end
    // in six empty names.
    const SIM_CHANNEL_STRUCT* pChannel =
        n32Tuned >= 0 ? SIM_pFindService(rLineup, static_cast<uint16_t>(n32Tuned)) : nullptr;
    if (pChannel != nullptr)
    {
        names(b, pChannel->shortName, pChannel->mediumName, pChannel->longName);
        categoryNames(b, SIM_pFindCategory(rLineup, pChannel->un8Category));
    }
    else
    {
        names(b, "", "", "");
        names(b, "", "", "");
    }
    trackTexts(b, rSong.artist, rSong.title);
    b.push_back(BLOCK_EMPTY);
    b.push_back(BLOCK_EMPTY);
    return b;
}

std::vector<uint8_t> SIM_vSongWindowBody(uint8_t un8Fill, uint16_t un16Newest, uint16_t un16Oldest)
{
    std::vector<uint8_t> b;
    b.push_back(0); // E1
    b.push_back(un8Fill);
    u16(b, un16Newest);
    u16(b, un16Oldest);
    u16(b, 0); // E5
    u16(b, 0); // E6
    return b;
}

std::vector<uint8_t> SIM_vPlaybackStatusBody(const SIM_PLAYBACK_STATUS_STRUCT& rStatus)
{
    std::vector<uint8_t> b;
    b.push_back(rStatus.un8Mode);
    b.push_back(rStatus.un8Byte);
    for (size_t i = 0; i < PLAYBACK_VALUES; ++i)
    {
        // Six values go out whatever the size of aun16Values, zeros filling the gap, so the body
        // is always 14 bytes.
        u16(b, i < rStatus.aun16Values.size() ? rStatus.aun16Values[i] : 0);
    }
    return b;
}

std::vector<uint8_t> SIM_vMonitorBody(const SIM_MONITOR_STRUCT& rMonitor)
{
    std::vector<uint8_t> b;
    b.push_back(rMonitor.un8Selector);
    // The selector decides the layout: signal and quality make 3 bytes in all, scan makes 6 with
    // two 16-bit values, and any other selector is sent alone.
    switch (rMonitor.un8Selector)
    {
    case SELECTOR_SIGNAL:
    case SELECTOR_QUALITY:
        b.push_back(rMonitor.un8S1);
        b.push_back(rMonitor.un8S2);
        break;
    case SELECTOR_SCAN:
        b.push_back(rMonitor.un8S1);
        u16(b, rMonitor.un16S2);
        u16(b, rMonitor.un16S3);
        break;
    default:
        break;
    }
    return b;
}

std::vector<uint8_t> SIM_vReceptionBody()
{
    // The braces make a vector holding one zero byte, not an empty vector.
    return {0}; // no service fields follow
}

// Progress of entry tIndex in a pass of tCount. With an end value of 100, four entries give 0, 25,
// 50 and 100. The last entry always gets the end value, so a pass of one starts and ends with it,
// and earlier entries stay below it.
uint8_t SIM_un8PassProgress(size_t tIndex, size_t tCount)
{
    if (tCount == 0 || tIndex + 1 >= tCount)
    {
        return SIM_LINEUP_PROGRESS_END;
    }
    return static_cast<uint8_t>(
        std::min<size_t>(tIndex * SIM_LINEUP_PROGRESS_END / tCount, SIM_LINEUP_PROGRESS_END - 1));
}

std::set<uint16_t> SIM_sDecodeBitmap(const uint8_t* pun8Bitmap, size_t tBytes)
{
    std::set<uint16_t> ids;
    for (size_t i = 0; i < std::min(tBytes, SIM_BITMAP_BYTES); ++i)
    {
        for (unsigned bit = 0; bit < BYTE_BITS; ++bit)
        {
            if ((pun8Bitmap[i] & (1U << bit)) != 0)
            {
                // The bitmap is stored highest byte first: the last byte holds ids 0 to 7, and bit
                // 3 of the byte before it is id 11. Positions count from the full
                // SIM_BITMAP_BYTES, so a shorter buffer covers only the high ids.
                ids.insert(static_cast<uint16_t>((SIM_BITMAP_BYTES - 1 - i) * BYTE_BITS + bit));
            }
        }
    }
    return ids;
}

// Keep this list in step with the switch in SIM_bRadioCommand, which accepts a code it has no case
// for without recording anything.
bool SIM_bIsRadioCommand(uint16_t un16Code)
{
    switch (un16Code)
    {
    case SIM_CODE_MONITOR:
    case SIM_CODE_MUTE:
    case SIM_CODE_LEVEL:
    case SIM_CODE_AUDIO:
    case SIM_CODE_CHANNEL_INFO:
    case SIM_CODE_SELECT:
    case SIM_CODE_ID_BITMAP:
    case SIM_CODE_SCAN_RECORD:
    case SIM_CODE_CHANNEL_LIST:
    case SIM_CODE_PLAYBACK:
        return true;
    default:
        return false;
    }
}

// Returns false with rProblem set when the command is too short or its bitmap kind is unknown, and
// rState is then unchanged, because each case checks before it stores. On success rProblem is not
// touched.
bool SIM_bRadioCommand(SIM_RADIO_STATE_STRUCT& rState, uint16_t un16Code, const std::vector<uint8_t>& p,
                       std::string& rProblem)
{
    // Guards the unsigned subtraction: a payload of 3 bytes or fewer has 0 field bytes instead of
    // a huge number.
    const size_t tFields = p.size() > HEADER ? p.size() - HEADER : 0;
    // True means too short, so callers return false on it.
    auto shortBy = [&](size_t tWant)
    {
        if (tFields >= tWant)
        {
            return false;
        }
        rProblem = "radio command " + std::to_string(un16Code) + " with " + std::to_string(tFields) +
                   " field bytes, " + std::to_string(tWant) + " wanted";
        return true;
    };
    switch (un16Code)
    {
    case SIM_CODE_MONITOR:
    {
        if (shortBy(MONITOR_HEAD))
        {
            return false;
        }
        const uint8_t un8Mode = p[HEADER];
        const size_t tItems = p[HEADER + 1];
        // Tested before the item check, so a clear is taken whatever its item count says.
        if (un8Mode == MONITOR_CLEAR)
        {
            rState.monitorItems.clear();
            return true;
        }
        // The second check covers the items announced by the count: with 2 items, 4 field bytes
        // are needed, a payload of 7.
        if (shortBy(MONITOR_HEAD + tItems))
        {
            return false;
        }
        for (size_t i = 0; i < tItems; ++i)
        {
            const uint8_t un8Item = p[HEADER + MONITOR_HEAD + i];
            if (un8Mode == MONITOR_ON)
            {
                rState.monitorItems.insert(un8Item);
            }
            else if (un8Mode == MONITOR_OFF)
            {
                rState.monitorItems.erase(un8Item);
            }
        }
        return true;
    }
    case SIM_CODE_MUTE:
        if (shortBy(1))
        {
            return false;
        }
        rState.aun8Mutes.push_back(p[HEADER]);
        return true;
    case SIM_CODE_LEVEL:
        if (shortBy(1))
        {
            return false;
        }
        // The level byte is signed: 0xF6 is stored as -10.
        rState.an8Levels.push_back(static_cast<int8_t>(p[HEADER]));
        return true;
    case SIM_CODE_AUDIO:
        if (shortBy(AUDIO_BYTES))
        {
            return false;
        }
        rState.aAudio.push_back({p[HEADER], p[HEADER + 1], static_cast<int8_t>(p[HEADER + 2])});
        return true;
    case SIM_CODE_CHANNEL_INFO:
        if (shortBy(INFO_BYTES))
        {
            return false;
        }
        rState.aun16InfoRequests.push_back(rd16(p, HEADER + 1));
        return true;
    case SIM_CODE_SELECT:
        if (shortBy(SELECT_BYTES))
        {
            return false;
        }
        rState.aSelects.push_back({p[HEADER], rd16(p, HEADER + 1), p[HEADER + 3], p[HEADER + 4]});
        return true;
    case SIM_CODE_ID_BITMAP:
    {
        if (shortBy(1 + SIM_BITMAP_BYTES))
        {
            return false;
        }
        const std::set<uint16_t> ids = SIM_sDecodeBitmap(p.data() + HEADER + 1, SIM_BITMAP_BYTES);
        if (p[HEADER] == SIM_LIST_KIND_LOCK)
        {
            // The new list replaces the old set instead of adding to it. The counter lets a
            // waiting test notice a list that is equal to the previous one.
            rState.lockSet = ids;
            ++rState.un32LockLists;
        }
        else if (p[HEADER] == SIM_LIST_KIND_SKIP)
        {
            rState.skipSet = ids;
            ++rState.un32SkipLists;
        }
        else
        {
            rProblem = "id bitmap of kind " + std::to_string(p[HEADER]);
            return false;
        }
        return true;
    }
    case SIM_CODE_SCAN_RECORD:
        if (shortBy(SCAN_BYTES))
        {
            return false;
        }
        rState.bScanRecordSet = true;
        rState.sScanRecord = {p[HEADER], p[HEADER + 1], p[HEADER + 2], rd16(p, HEADER + 3),
                              rd16(p, HEADER + 5)};
        return true;
    case SIM_CODE_CHANNEL_LIST:
    {
        if (shortBy(LIST_HEAD))
        {
            return false;
        }
        const size_t tCount = rd16(p, HEADER + 1);
        // The count is known to be readable only after the first check, and this one covers the
        // ids: 3 ids need 3 + 6 = 9 field bytes. A count of 0 is valid and stores an empty list.
        if (shortBy(LIST_HEAD + 2 * tCount))
        {
            return false;
        }
        std::vector<uint16_t> ids;
        for (size_t i = 0; i < tCount; ++i)
        {
            ids.push_back(rd16(p, HEADER + LIST_HEAD + 2 * i));
        }
        // The map keeps only the latest list of each kind, while aun8ListKinds records every
        // arrival in order, repeats included.
        rState.lists[p[HEADER]] = ids;
        rState.aun8ListKinds.push_back(p[HEADER]);
        return true;
    }
    case SIM_CODE_PLAYBACK:
        // Keeps all field bytes without a length check. The min stops the start iterator at the
        // end of a payload shorter than the header, which then gives an empty entry.
        rState.aPlaybackCommands.emplace_back(
            p.begin() + static_cast<std::ptrdiff_t>(std::min(p.size(), HEADER)), p.end());
        return true;
    default:
        return true;
    }
}
