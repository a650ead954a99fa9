// Presets of a decoder: the object, its creation with the restore from the configuration, the
// slots' channel links, the presets category and the mirror, the current band, iteration,
// notifications and destroy. Bands themselves are in band.cpp, broadcast bands in
// presets_broadcast.cpp.
#include "audio/presets.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "audio/category.h"
#include "audio/ccache.h"
#include "audio/channel.h"
#include "core/kra_cm.h"
#include "core/kra_object.h"
#include "osal/osal_mem.h"

namespace
{

// Tells presets from other library objects.
constexpr uint32_t PRESETS_SIGNATURE = 0x50525354; // "PRST"

// Object and memory names.
constexpr const char* PRESETS_NAME_FORMAT = "PRESETS:Obj:%u";
// Filled in PRESETS_eCreate with the category's id, not with the creation counter, so the name can
// be made only once the category exists.
constexpr const char* PRESETS_BANDS_NAME_FORMAT = "PRESETS:%u Bands";
constexpr const char* PRESETS_LINKS_NAME = "PRESETS:Links";
constexpr const char* PRESETS_RESTORE_NAME = "PRESETS:Restore";
constexpr const char* PRESETS_WALK_NAME = "PRESETS:Walk";

// The channel bits a linked channel is followed for: its ids.
constexpr uint32_t PRESETS_CHANNEL_EVENTS = CHANNEL_EVENT_SERVICE_ID | CHANNEL_EVENT_CHANNEL_ID;

// The presets' notification bits.
constexpr uint32_t PRESETS_EVENTS_ALL =
    PRESETS_EVENT_BAND_ADDED | PRESETS_EVENT_BAND_REMOVED | PRESETS_EVENT_BAND_CHANGED;

// Counts every presets object made in this process, from 0.
std::atomic<uint32_t> gun32Created{0};

// The text of a STRING, or "" for none.
const char* pacText(STRING_OBJECT hString)
{
    // A null handle is not passed on to STRING_pacCStr, and a null text also becomes "".
    // bRestoreBand keeps its strings alive until the band has been created from these pointers.
    const char* pac = (hString != nullptr) ? STRING_pacCStr(hString) : nullptr;
    return (pac != nullptr) ? pac : "";
}

// The channel a record's service stands for (made in the cache when missing with bCreate).
KRA_OBJECT hServiceChannel(const PRESETS_STRUCT* psP, int16_t n16ServiceId, bool bCreate)
{
    // The lookup goes by service id alone; the channel id is left at AUDIO_ID_NONE. With bCreate
    // false the answer can be null although the record is filled.
    KRA_OBJECT hCache = PRESETS_hCache(psP);
    if (hCache == nullptr || n16ServiceId == AUDIO_ID_NONE)
    {
        return nullptr;
    }
    return CCACHE_hGetChannel(hCache, n16ServiceId, AUDIO_ID_NONE, bCreate ? TRUE : FALSE);
}

// Calls the function for every record in band order and slot order while it answers true.
template <typename F> bool bEachRecord(PRESETS_STRUCT* psP, F&& fn)
{
    // Empty slots are visited too, so the functions test n16ServiceId or hChannel themselves. With
    // bands of 6 and 3 slots the order is slots 0 to 5 of the first, then 0 to 2 of the second.
    // The band list is read live, so a function must not add or remove bands. The answer is false
    // when a function stopped the pass.
    for (uint32_t un32Band = 0; un32Band < psP->un32NumBands; ++un32Band)
    {
        PRESETS_BAND_ENTRY_STRUCT* psEntry = psP->papsBands[un32Band];
        for (uint32_t un32Slot = 0; un32Slot < psEntry->un32Capacity; ++un32Slot)
        {
            if (!fn(&psEntry->pasRecords[un32Slot]))
            {
                return false;
            }
        }
    }
    return true;
}

// Preset-list order: service id (signed), then band id, then slot index.
bool bBefore(const PRESET_RECORD_STRUCT* psA, const PRESET_RECORD_STRUCT* psB)
{
    // The order is strict: a record is not before itself. psNthRecordOf needs that to step past
    // the record it found last; with "not after" it would find the same one again.
    if (psA->n16ServiceId != psB->n16ServiceId)
    {
        return psA->n16ServiceId < psB->n16ServiceId;
    }
    if (psA->un32BandId != psB->un32BandId)
    {
        return psA->un32BandId < psB->un32BandId;
    }
    return psA->un32Index < psB->un32Index;
}

// The records holding the service id, in preset-list order: the k-th of them (k counted from
// 0) and their number.
PRESET_RECORD_STRUCT* psNthRecordOf(PRESETS_STRUCT* psP, int16_t n16ServiceId, uint32_t un32Nth,
                                    uint32_t* pun32Count)
{
    // Records of one service are few: pick the n-th smallest by repeated minimum search.
    uint32_t un32Count = 0;
    (void)bEachRecord(psP,
                      [&](PRESET_RECORD_STRUCT* psR)
                      {
                          // The first pass only counts, so the count is delivered even when the
                          // position asked for does not exist.
                          un32Count += (psR->n16ServiceId == n16ServiceId) ? 1U : 0U;
                          return true;
                      });
    if (pun32Count != nullptr)
    {
        *pun32Count = un32Count;
    }
    // PRESETS_vSelectChannelPreset passes UINT32_MAX to get the count alone and ends here.
    if (un32Nth >= un32Count)
    {
        return nullptr;
    }
    PRESET_RECORD_STRUCT* psLast = nullptr;
    // Each round finds the smallest record that comes after the one of the round before. With
    // records at band 3 slot 4, band 3 slot 1 and band 7 slot 0, the rounds pick 3/1, 3/4 and 7/0;
    // position 1 therefore takes two rounds and gives 3/4. The order in which the bands are listed
    // does not matter.
    for (uint32_t un32Step = 0; un32Step <= un32Nth; ++un32Step)
    {
        PRESET_RECORD_STRUCT* psBest = nullptr;
        (void)bEachRecord(psP,
                          [&](PRESET_RECORD_STRUCT* psR)
                          {
                              if (psR->n16ServiceId == n16ServiceId &&
                                  (psLast == nullptr || bBefore(psLast, psR)) &&
                                  (psBest == nullptr || bBefore(psR, psBest)))
                              {
                                  psBest = psR;
                              }
                              return true;
                          });
        psLast = psBest;
    }
    return psLast;
}

// Finds the link by channel handle, or null. The pointer is good until the next bAddLink, which
// can move the table, or vDropLink, which moves the last link into the freed place.
PRESETS_LINK_STRUCT* psLinkOf(PRESETS_STRUCT* psP, KRA_OBJECT hChannel)
{
    for (uint32_t i = 0; i < psP->un32NumLinks; ++i)
    {
        if (psP->pasLinks[i].hChannel == hChannel)
        {
            return &psP->pasLinks[i];
        }
    }
    return nullptr;
}

// The channel callback: every record pointing at the channel takes the channel's service id, so
// slots follow a channel whose service id changes.
void vChannelChanged(KRA_OBJECT hChannel, uint32_t /*un32Events*/, void* pvPresets)
{
    // The handle is checked again here because PRESETS_psOf refuses presets whose signature vFree
    // has cleared.
    PRESETS_STRUCT* psP = PRESETS_psOf(pvPresets);
    if (psP == nullptr)
    {
        return;
    }
    PRESETS_Lock oLock(psP);
    if (!oLock.bHeld())
    {
        return;
    }
    const int16_t n16ServiceId = CHANNEL_n16ServiceId(hChannel);
    // A channel that has lost its service id leaves the records as they are. Writing AUDIO_ID_NONE
    // into them would make the slots look empty while hChannel and the link still stand.
    if (n16ServiceId == AUDIO_ID_NONE)
    {
        return;
    }
    (void)bEachRecord(psP,
                      [&](PRESET_RECORD_STRUCT* psR)
                      {
                          // The match is by handle, since the service id is the very thing that
                          // changed. No pending mark is set: the category lists channels, and the
                          // record's channel is still the same one.
                          if (psR->hChannel == hChannel)
                          {
                              psR->n16ServiceId = n16ServiceId;
                          }
                          return true;
                      });
}

// Adds a link for a channel that has none yet; the caller checks with psLinkOf first, as a second
// link for the same channel would not be noticed here. Room is made before registering, so a
// channel is not left registered without a link when memory runs out.
bool bAddLink(PRESETS_STRUCT* psP, KRA_OBJECT hChannel)
{
    if (psP->un32NumLinks == psP->un32LinkRoom)
    {
        // The room goes 8, 16, 32 and so on. The old table is freed only after its links are
        // copied, and stays in use when the allocation fails.
        const uint32_t un32Room = (psP->un32LinkRoom == 0) ? 8U : psP->un32LinkRoom * 2U;
        auto* pasNew = static_cast<PRESETS_LINK_STRUCT*>(
            OSAL_pvMemoryAllocate(PRESETS_LINKS_NAME, un32Room * sizeof(PRESETS_LINK_STRUCT), TRUE));
        if (pasNew == nullptr)
        {
            return false;
        }
        if (psP->pasLinks != nullptr)
        {
            memcpy(pasNew, psP->pasLinks, psP->un32NumLinks * sizeof(PRESETS_LINK_STRUCT));
            OSAL_vMemoryFree(psP->pasLinks);
        }
        psP->pasLinks = pasNew;
        psP->un32LinkRoom = un32Room;
    }
    // When registering fails the count is unchanged, and the larger table is simply kept for the
    // next link.
    if (CHANNEL_bRegister(hChannel, PRESETS_CHANNEL_EVENTS, vChannelChanged, psP) != TRUE)
    {
        return false;
    }
    // A new link has no selected preset until PRESETS_vSelectChannelPreset sets one.
    psP->pasLinks[psP->un32NumLinks++] = {hChannel, nullptr};
    return true;
}

// Unregisters from the channel and closes the gap in the table. A channel without a link is
// ignored.
void vDropLink(PRESETS_STRUCT* psP, KRA_OBJECT hChannel)
{
    for (uint32_t i = 0; i < psP->un32NumLinks; ++i)
    {
        if (psP->pasLinks[i].hChannel == hChannel)
        {
            (void)CHANNEL_bUnregister(hChannel, vChannelChanged, psP);
            // The last link fills the gap, so the order of links is not kept: dropping index 0 of
            // 3 lowers the count to 2 and copies link 2 to index 0. When the last link itself is
            // dropped it is copied onto itself.
            psP->pasLinks[i] = psP->pasLinks[--psP->un32NumLinks];
            return;
        }
    }
}

// The category of the id in the decoder's cache; null when it is gone.
KRA_OBJECT hCategoryOf(const PRESETS_STRUCT* psP, int16_t n16Id)
{
    KRA_OBJECT hCache = PRESETS_hCache(psP);
    return (hCache != nullptr && n16Id != AUDIO_ID_NONE) ? CCACHE_hCategory(hCache, n16Id) : nullptr;
}

// The presets category changed: unless the presets made the change themselves, it must be laid
// anew at the next change; once it is destroyed there is none to keep.
void vCategoryChanged(KRA_OBJECT /*hCategory*/, uint32_t un32Events, void* pvPresets)
{
    PRESETS_STRUCT* psP = static_cast<PRESETS_STRUCT*>(pvPresets);
    // The flag is set by PRESETS_bUpdateCategory around its edits, by PRESETS_vReleaseCategory
    // while held notifications are let go, and by vFree. Without this test the presets would take
    // their own edits for somebody else's and replace the whole list each time.
    if (psP->un8Busy != 0)
    {
        return;
    }
    // Destruction sets both fields: the list counts as changed, and the id is forgotten so that
    // hCategoryOf answers null from then on.
    if ((un32Events & (CATEGORY_EVENT_CHANNELS | CATEGORY_EVENT_DESTROYED)) != 0)
    {
        psP->un8CategoryChanged = 1;
    }
    if ((un32Events & CATEGORY_EVENT_DESTROYED) != 0)
    {
        psP->n16CategoryId = AUDIO_ID_NONE;
    }
}

// A record changed twice before the category caught up: what the category must still do for
// it, seen from the entry it had at the last walk (an entry put in and taken out again never was;
// one taken out and filled again is changed; one put in and changed is still put in).
uint8_t un8MergedPending(uint8_t un8Before, uint8_t un8Change)
{
    // The entry is not in the category yet, so whatever is put in the slot next is still an
    // insertion. Added then changed stays added; added then removed leaves nothing to do.
    if (un8Before == PRESETS_PENDING_ADDED)
    {
        return (un8Change == PRESETS_PENDING_REMOVED) ? PRESETS_PENDING_NONE : PRESETS_PENDING_ADDED;
    }
    if (un8Before == PRESETS_PENDING_REMOVED || un8Before == PRESETS_PENDING_CHANGED)
    {
        // The category still shows the old entry. Removed then added therefore becomes changed,
        // which replaces that entry; treating it as added would insert the new channel and leave
        // the old one standing.
        return (un8Change == PRESETS_PENDING_REMOVED) ? PRESETS_PENDING_REMOVED : PRESETS_PENDING_CHANGED;
    }
    // Nothing was pending before, so the new change is taken as it is.
    return un8Change;
}

// Whether the category's entries are the channels (count of them), in order.
bool bHolds(CATEGORY_OBJECT hCategory, const KRA_OBJECT* pahChannels, uint32_t un32Count)
{
    // The counts are compared first, so the loop runs only over positions the category has and the
    // cast of the index to 16 bits loses nothing.
    bool bSame = CATEGORY_un16NumEntries(hCategory) == un32Count;
    for (uint32_t i = 0; bSame && i < un32Count; ++i)
    {
        bSame = CATEGORY_hChannelAt(hCategory, static_cast<uint16_t>(i)) == pahChannels[i];
    }
    return bSame;
}

// Replaces the category's channel list by the channels (count of them) without walking it, so
// no walk tells the presets of a visit. True when done; an unchanged list is left alone.
bool bReplaceChannels(CATEGORY_OBJECT hCategory, const KRA_OBJECT* pahChannels, uint32_t un32Count)
{
    // The comparison comes first and ends the expression when it holds, so CATEGORY_eSetChannels
    // is not called for a list that is already right.
    return bHolds(hCategory, pahChannels, un32Count) ||
           CATEGORY_eSetChannels(hCategory, pahChannels, un32Count) == KRA_RETURN_CODE_SUCCESS;
}

// One walk of the presets category in step with the records (band order, slot order).
struct PRESETS_WALK_STRUCT
{
    PRESET_RECORD_STRUCT** papsRecords; // every record in band order and slot order
    uint32_t un32Count;                 // records
    uint32_t un32Next;                  // the next record to take
    int32_t n32Last;                    // the position the walk stood at last (-1 before the first)
    bool bRemoved;                      // the last step removed the entry it stood at
    bool bFailed;                       // an edit failed or cannot be made by channel id
};

// Edits at the current entry go by channel id: a channel without one (or whose id names another
// channel) cannot be put in that way.
bool bEditableById(CATEGORY_OBJECT hCategory, KRA_OBJECT hChannel)
{
    // The id is looked up in the category's parent cache without creating anything, and must lead
    // back to the very same handle. A false answer makes the walk fail, and
    // PRESETS_bUpdateCategory then sets the whole list by handle.
    const int16_t n16ChannelId = CHANNEL_n16ChannelId(hChannel);
    KRA_OBJECT hCache = KRAO_hParent(hCategory);
    return n16ChannelId != AUDIO_ID_NONE && hCache != nullptr &&
           CCACHE_hGetChannel(hCache, AUDIO_ID_NONE, n16ChannelId, FALSE) == hChannel;
}

// Called for an entry of the category; takes records until one accounts for that entry, then
// answers 1 to go on or 0 to end. Take entries A, C and records A, B (added), C. At position 0
// record A matches. At position 1 B is inserted, C is now at 2 and matches, so n32Last is 2. The
// walk comes round to 0, which is below 2, and ends.
int16_t n16WalkStep(CATEGORY_OBJECT hCategory, uint16_t un16Index, KRA_OBJECT hEntry, void* pvWalk)
{
    auto* psW = static_cast<PRESETS_WALK_STRUCT*>(pvWalk);
    int32_t n32At = un16Index;
    // Back at a position already passed: the walk went round (a removal keeps the position).
    if (n32At < psW->n32Last || (n32At == psW->n32Last && !psW->bRemoved))
    {
        return 0;
    }
    psW->bRemoved = false;
    while (psW->un32Next < psW->un32Count)
    {
        PRESET_RECORD_STRUCT* psR = psW->papsRecords[psW->un32Next++];
        const uint8_t un8Pending = psR->un8Pending;
        // The mark is cleared before the edit is tried. A failed edit is not repeated for the
        // single record, because the whole list is then set from the records.
        psR->un8Pending = PRESETS_PENDING_NONE;
        switch (un8Pending)
        {
        case PRESETS_PENDING_NONE:
            // Nothing is pending, so a filled record should be the entry the walk stands at. If it
            // is not, the record is passed over and the walk gets out of step; the bHolds check in
            // PRESETS_bUpdateCategory finds that.
            if (psR->n16ServiceId != AUDIO_ID_NONE && hEntry != nullptr &&
                CHANNEL_n16ServiceId(hEntry) == psR->n16ServiceId)
            {
                psW->n32Last = n32At;
                return 1;
            }
            break; // an empty slot
        case PRESETS_PENDING_ADDED:
            if (!bEditableById(hCategory, psR->hChannel) ||
                CATEGORY_eInsertBeforeCurrent(hCategory, CHANNEL_n16ChannelId(psR->hChannel)) !=
                    KRA_RETURN_CODE_SUCCESS)
            {
                psW->bFailed = true;
                return 0;
            }
            ++n32At; // the walk stays on its entry, which moved up by one
            break;
        case PRESETS_PENDING_CHANGED:
            if (!bEditableById(hCategory, psR->hChannel) ||
                CATEGORY_eReplaceCurrent(hCategory, CHANNEL_n16ChannelId(psR->hChannel)) !=
                    KRA_RETURN_CODE_SUCCESS)
            {
                psW->bFailed = true;
                return 0;
            }
            // The replaced entry accounts for this record, so the walk moves on to the next entry.
            psW->n32Last = n32At;
            return 1;
        default: // PRESETS_PENDING_REMOVED
            if (CATEGORY_eRemoveCurrent(hCategory) != KRA_RETURN_CODE_SUCCESS)
            {
                psW->bFailed = true;
                return 0;
            }
            // The position is noted together with bRemoved, which lets the next call accept the
            // same position once.
            psW->n32Last = n32At;
            psW->bRemoved = true;
            return 1;
        }
    }
    // All records are taken. Entries that may still follow are not looked at here; they show up as
    // a different count in bHolds.
    psW->n32Last = n32At;
    return 0;
}

// A scratch array of channel handles for one rewrite.
class ChannelArray
{
  public:
    // Room 0 allocates nothing and still counts as usable, so a table without slots can be used to
    // empty a category.
    explicit ChannelArray(uint32_t un32Room)
        : m_pahChannels(un32Room == 0 ? nullptr
                                      : static_cast<KRA_OBJECT*>(OSAL_pvMemoryAllocate(
                                            "PRESETS:Channels", un32Room * sizeof(KRA_OBJECT), FALSE))),
          m_un32Room(un32Room)
    {
    }
    ~ChannelArray() { OSAL_vMemoryFree(m_pahChannels); }
    // The destructor frees the array, so a copy would free the same memory twice.
    ChannelArray(const ChannelArray&) = delete;
    ChannelArray& operator=(const ChannelArray&) = delete;
    // To be asked before vAdd: after a failed allocation the room is not 0 but the pointer is
    // null, and vAdd tests the room alone.
    bool bUsable() const { return m_un32Room == 0 || m_pahChannels != nullptr; }
    void vAdd(KRA_OBJECT hChannel)
    {
        // Handles beyond the room are dropped silently. The callers size the array by slot count
        // and add at most one channel per slot.
        if (m_un32Count < m_un32Room)
        {
            m_pahChannels[m_un32Count++] = hChannel;
        }
    }
    KRA_OBJECT* pah() { return m_pahChannels; }
    uint32_t un32Count() const { return m_un32Count; }

  private:
    KRA_OBJECT* m_pahChannels; // the handles
    uint32_t m_un32Room;       // room
    uint32_t m_un32Count = 0;  // used
};

// Counts empty slots as well, which makes it the exact number of records bEachRecord visits and an
// upper bound for the channels.
uint32_t un32TotalSlots(PRESETS_STRUCT* psP)
{
    uint32_t un32Total = 0;
    for (uint32_t i = 0; i < psP->un32NumBands; ++i)
    {
        un32Total += psP->papsBands[i]->un32Capacity;
    }
    return un32Total;
}

// Passes the events to the user's callback with the band PRESETS_vNotify stored beforehand.
// Without a callback the events are dropped; a callback set later learns of existing bands from
// PRESETS_eNotifyOnChange instead.
void vNotifyCallback(KRA_OBJECT /*hObject*/, uint32_t un32Events, void* pvPresets)
{
    PRESETS_STRUCT* psP = static_cast<PRESETS_STRUCT*>(pvPresets);
    if (psP->tnCallback != nullptr)
    {
        psP->tnCallback(psP, psP->hNotifyBand, un32Events, psP->pvArgument);
    }
}

// Reads a text tag into a STRING made for the caller (null when absent).
STRING_OBJECT hReadText(TAG_OBJECT hParent, const char* pacName)
{
    // The tag is not created when missing, so reading leaves the configuration as it was. The
    // caller must destroy the STRING it gets.
    TAG_OBJECT hTag = PRESETS_hChildTag(hParent, pacName, false);
    STRING_OBJECT hValue = nullptr;
    if (hTag == nullptr ||
        TAG_eGetTagValue(hTag, TAG_TYPE_STRING, &hValue, nullptr) != KRA_RETURN_CODE_SUCCESS)
    {
        return nullptr;
    }
    return hValue;
}

// An integer tag within the bounds, else the default.
int32_t n32ReadBounded(TAG_OBJECT hParent, const char* pacName, int32_t n32Min, int32_t n32Max,
                       int32_t n32Default)
{
    // A value outside the bounds is replaced by the default, not moved to the nearest bound: 300
    // read with bounds 0 to 255 and default 0 gives 0, not 255.
    int32_t n32Value = 0;
    if (!PRESETS_bReadInt(hParent, pacName, &n32Value) || n32Value < n32Min || n32Value > n32Max)
    {
        return n32Default;
    }
    return n32Value;
}

// Compares the whole name, case included. A tag without a readable name matches nothing.
bool bIsTag(TAG_OBJECT hTag, const char* pacName)
{
    const char* pac = STRING_pacCStr(TAG_hName(hTag));
    return pac != nullptr && strcmp(pac, pacName) == 0;
}

// One slot noted during the restore.
struct RESTORE_SLOT_STRUCT
{
    BAND_STRUCT* psBand;  // the restored band
    uint32_t un32Index;   // slot
    int16_t n16ServiceId; // AUDIO_ID_NONE when absent
    STRING_OBJECT hName;  // the stored name, or null
};

// The restore's collection of slots.
struct RESTORE_STRUCT
{
    PRESETS_STRUCT* psPresets;         // the presets being restored
    RESTORE_SLOT_STRUCT* pasSlots;     // the noted slots, in the order collected
    uint32_t un32Count;                // used
    uint32_t un32Room;                 // room
    PRESETS_BAND_ENTRY_STRUCT* psMark; // the band stored as "Current"
    BAND_STRUCT* psBand;               // the band whose presets are being collected
    bool bFailed;                      // memory ran out
};

// Appends a copy of the slot, growing the table 16, 32, 64 and so on. On success the table takes
// over hName, which bRestore destroys later; on failure the caller still has to destroy it.
bool bNoteSlot(RESTORE_STRUCT* psR, const RESTORE_SLOT_STRUCT& sSlot)
{
    if (psR->un32Count == psR->un32Room)
    {
        const uint32_t un32Room = (psR->un32Room == 0) ? 16U : psR->un32Room * 2U;
        auto* pasNew = static_cast<RESTORE_SLOT_STRUCT*>(
            OSAL_pvMemoryAllocate(PRESETS_RESTORE_NAME, un32Room * sizeof(RESTORE_SLOT_STRUCT), TRUE));
        if (pasNew == nullptr)
        {
            return false;
        }
        if (psR->pasSlots != nullptr)
        {
            memcpy(pasNew, psR->pasSlots, psR->un32Count * sizeof(RESTORE_SLOT_STRUCT));
            OSAL_vMemoryFree(psR->pasSlots);
        }
        psR->pasSlots = pasNew;
        psR->un32Room = un32Room;
    }
    psR->pasSlots[psR->un32Count++] = sSlot;
    return true;
}

// Notes one preset of the band in psBand. TRUE goes on with the next child, so foreign tags and
// presets without a usable index are skipped and do not end the restore.
BOOLEAN bRestorePreset(TAG_OBJECT hChild, void* pvRestore)
{
    RESTORE_STRUCT* psR = static_cast<RESTORE_STRUCT*>(pvRestore);
    if (!bIsTag(hChild, PRESETS_TAG_PRESET))
    {
        return TRUE;
    }
    int32_t n32Index = -1;
    // Only the lower bound is tested here; bRestore compares the index with the band's capacity
    // when it fills the slot.
    if (!PRESETS_bReadInt(hChild, PRESETS_TAG_INDEX, &n32Index) || n32Index < 0)
    {
        return TRUE;
    }
    // Service ids outside the stored range count as absent.
    const int32_t n32Service =
        n32ReadBounded(hChild, PRESETS_TAG_SERVICE_ID, 0, AUDIO_SERVICE_ID_MAX, AUDIO_ID_NONE);
    RESTORE_SLOT_STRUCT sSlot{psR->psBand, static_cast<uint32_t>(n32Index), static_cast<int16_t>(n32Service),
                              hReadText(hChild, PRESETS_TAG_NAME)};
    if (!bNoteSlot(psR, sSlot))
    {
        if (sSlot.hName != nullptr)
        {
            STRING_vDestroy(sSlot.hName);
        }
        // The results of both tag iterations are discarded, so this flag is what stops the outer
        // one and makes bRestore fail.
        psR->bFailed = true;
        return FALSE;
    }
    return TRUE;
}

// Makes one band from its tag and then collects its presets. The slots are filled only later by
// bRestore, when all bands exist.
BOOLEAN bRestoreBand(TAG_OBJECT hChild, void* pvRestore)
{
    RESTORE_STRUCT* psR = static_cast<RESTORE_STRUCT*>(pvRestore);
    if (!bIsTag(hChild, PRESETS_TAG_BAND))
    {
        return TRUE;
    }
    // A band without a stored name is skipped along with its presets. The other three texts may be
    // missing and become "" through pacText.
    STRING_OBJECT hName = hReadText(hChild, PRESETS_TAG_NAME);
    if (hName == nullptr)
    {
        return TRUE;
    }
    STRING_OBJECT hLong = hReadText(hChild, PRESETS_TAG_LONG_NAME);
    STRING_OBJECT hVerbose = hReadText(hChild, PRESETS_TAG_VERBOSE_NAME);
    STRING_OBJECT hDescription = hReadText(hChild, PRESETS_TAG_DESCRIPTION);
    // A negative or oversized capacity makes no band.
    const int32_t n32Capacity = n32ReadBounded(hChild, PRESETS_TAG_CAPACITY, 0,
                                               static_cast<int32_t>(PRESETS_RESTORE_CAPACITY_MAX), 0);
    const int32_t n32Loaded = n32ReadBounded(hChild, PRESETS_TAG_LOADED, 0, 1, 0);
    // Reads a byte from the band's tag; a value that is missing or outside 0 to 255 becomes 0, so
    // the cast loses nothing.
    const auto un8Byte = [&](const char* pacName)
    { return static_cast<uint8_t>(n32ReadBounded(hChild, pacName, 0, UINT8_MAX, 0)); };
    const uint8_t un8Removed = (n32ReadBounded(hChild, PRESETS_TAG_REMOVED, 0, UINT8_MAX, 0) != 0) ? 1 : 0;
    BAND_STRUCT* psBand = nullptr;
    if (n32Capacity > 0)
    {
        psBand = PRESETS_psBandCreate(psR->psPresets, static_cast<uint32_t>(n32Loaded),
                                      static_cast<uint32_t>(n32Capacity), pacText(hName), pacText(hLong),
                                      pacText(hVerbose), pacText(hDescription), un8Byte(PRESETS_TAG_ORDER),
                                      un8Byte(PRESETS_TAG_ID), un8Byte(PRESETS_TAG_SEQUENCE),
                                      un8Byte(PRESETS_TAG_PURPOSE), un8Removed, hChild);
    }
    // The texts are destroyed whether or not a band was made, and only after PRESETS_psBandCreate
    // has had its use of them.
    for (STRING_OBJECT h : {hName, hLong, hVerbose, hDescription})
    {
        if (h != nullptr)
        {
            STRING_vDestroy(h);
        }
    }
    // A band that cannot be made is left out and the restore goes on with the next; this does not
    // count as a failed restore.
    if (psBand == nullptr)
    {
        return TRUE;
    }
    STRING_OBJECT hCurrent = hReadText(hChild, PRESETS_TAG_CURRENT);
    BOOLEAN bCurrent = FALSE;
    if (hCurrent != nullptr)
    {
        // The first band marked true wins, later marks are ignored. It is only noted here:
        // bRestore makes it current once all bands exist, so that PRESETS_eMarkCurrentBand can
        // reset the marks of the other bands too.
        if (CM_eGetBoolean(hCurrent, &bCurrent) == KRA_RETURN_CODE_SUCCESS && bCurrent == TRUE &&
            psR->psMark == nullptr)
        {
            psR->psMark = psBand->psEntry;
        }
        STRING_vDestroy(hCurrent);
    }
    // bRestorePreset gets nothing but this structure, so the band its slots belong to is passed on
    // here.
    psR->psBand = psBand;
    (void)TAG_eIterateChildren(hChild, bRestorePreset, psR);
    return psR->bFailed ? FALSE : TRUE;
}

// Restores the bands, slots and broadcast settings under the "PRESETS" tag.
bool bRestore(PRESETS_STRUCT* psP, TAG_OBJECT hPresetsTag)
{
    const bool bRequestAgain = PRESETS_bRestorePurge(psP, hPresetsTag);
    RESTORE_STRUCT sR{psP, nullptr, 0, 0, nullptr, nullptr, false};
    (void)TAG_eIterateChildren(hPresetsTag, bRestoreBand, &sR);
    // Done without purging, as the bands have just been read. Nothing is written when the marked
    // band is current already.
    if (sR.psMark != nullptr && sR.psMark != psP->psCurrent)
    {
        PRESETS_vMakeCurrent(psP, sR.psMark, false);
    }
    // PRESETS_eSetService only marks the records. The single PRESETS_bUpdateCategory after the
    // loop brings the category in step for all of them, and the hold spans both.
    PRESETS_vHoldCategory(psP);
    for (uint32_t i = 0; i < sR.un32Count; ++i)
    {
        RESTORE_SLOT_STRUCT& sSlot = sR.pasSlots[i];
        PRESETS_BAND_ENTRY_STRUCT* psEntry = sSlot.psBand->psEntry;
        // A slot beyond the band's capacity is dropped: with capacity 6, index 6 is already out.
        // Its name is still destroyed below.
        if (sSlot.un32Index < psEntry->un32Capacity)
        {
            PRESET_RECORD_STRUCT* psRecord = &psEntry->pasRecords[sSlot.un32Index];
            (void)PRESETS_eSetService(psP, psRecord, sSlot.n16ServiceId);
            // The name is restored even when no channel could be had for the service. If two
            // presets share an index the later one wins, so the name set by the earlier is
            // destroyed first.
            if (sSlot.hName != nullptr)
            {
                if (psRecord->hName != nullptr)
                {
                    STRING_vDestroyInternal(psRecord->hName);
                }
                // The record gets its own duplicate made as a child of the band; the noted string
                // is destroyed separately right after.
                psRecord->hName = STRING_hDuplicateChild(sSlot.psBand, sSlot.hName);
            }
        }
        if (sSlot.hName != nullptr)
        {
            STRING_vDestroy(sSlot.hName);
        }
    }
    OSAL_vMemoryFree(sR.pasSlots);
    (void)PRESETS_bUpdateCategory(psP);
    PRESETS_vReleaseCategory(psP);
    (void)PRESETS_bRefreshMirror(psP, nullptr);
    // Capacity and limit must be at least 1 while purpose may be 0, so a stored capacity of 0
    // gives the default. The upper bound keeps the casts to 8 bits exact.
    psP->un8BroadcastCapacity = static_cast<uint8_t>(
        n32ReadBounded(hPresetsTag, PRESETS_TAG_CAPACITY, 1, UINT8_MAX, PRESETS_BROADCAST_CAPACITY_DEFAULT));
    psP->un8BroadcastPurpose = static_cast<uint8_t>(
        n32ReadBounded(hPresetsTag, PRESETS_TAG_PURPOSE, 0, UINT8_MAX, PRESETS_BROADCAST_PURPOSE_DEFAULT));
    psP->un8BroadcastLimit = static_cast<uint8_t>(
        n32ReadBounded(hPresetsTag, PRESETS_TAG_LIMIT, 1, UINT8_MAX, PRESETS_BROADCAST_LIMIT_DEFAULT));
    // Requested last, when the bands, the category and the broadcast settings are in place.
    if (bRequestAgain)
    {
        PRESETS_vRequestBroadcastFavorites(psP);
    }
    // Running out of memory while noting slots is the one failure reported; skipped bands, presets
    // and settings are not.
    return !sR.bFailed;
}

// Frees everything the presets hold; with bKeepConfig the configuration is left alone.
void vFree(PRESETS_STRUCT* psP)
{
    // Stays set to the end, so changes to the category during the teardown are not taken for
    // somebody else's.
    psP->un8Busy = 1;
    while (psP->un32NumBands > 0)
    {
        // The bands go from the last to the first. The loop ends because PRESETS_vBandRemove takes
        // the band out of the list.
        PRESETS_vBandRemove(psP, psP->papsBands[psP->un32NumBands - 1]->psBand, false, false);
    }
    // With no current band the refresh that follows empties the mirror, so it does not keep
    // showing presets that are gone.
    psP->psCurrent = nullptr;
    (void)PRESETS_bRefreshMirror(psP, nullptr);
    KRA_OBJECT hCache = PRESETS_hCache(psP);
    // The category can have been removed by somebody else already. When it is there, the callback
    // is unregistered before the category is removed, so the removal is not reported to presets
    // being freed.
    if (hCache != nullptr && psP->n16CategoryId != AUDIO_ID_NONE &&
        hCategoryOf(psP, psP->n16CategoryId) != nullptr)
    {
        (void)CATEGORY_bUnregister(hCategoryOf(psP, psP->n16CategoryId), vCategoryChanged, psP);
        CCACHE_vRemoveCategory(hCache, psP->n16CategoryId);
    }
    psP->n16CategoryId = AUDIO_ID_NONE;
    // Index 0 is refilled by the last link on each drop, so the loop works until the table is
    // empty. The table is freed only after all channels are unregistered.
    while (psP->un32NumLinks > 0)
    {
        vDropLink(psP, psP->pasLinks[0].hChannel);
    }
    OSAL_vMemoryFree(psP->pasLinks);
    psP->pasLinks = nullptr;
    OSAL_vMemoryFree(psP->papsBands);
    psP->papsBands = nullptr;
    for (STRING_OBJECT* ph : {&psP->hLongName, &psP->hShortName})
    {
        if (*ph != nullptr)
        {
            STRING_vDestroyInternal(*ph);
            *ph = nullptr;
        }
    }
    KRAU_vDestroy(&psP->sNotify);
    memset(psP->aun8SeenBanks, 0, sizeof(psP->aun8SeenBanks));
    psP->un32SeenBanks = 0;
    psP->un8BroadcastCapacity = PRESETS_BROADCAST_CAPACITY_DEFAULT;
    psP->un8BroadcastPurpose = PRESETS_BROADCAST_PURPOSE_DEFAULT;
    psP->un8BroadcastLimit = PRESETS_BROADCAST_LIMIT_DEFAULT;
    // From here on PRESETS_psOf refuses the handle, although the memory exists until
    // KRAO_vDestroy.
    psP->un32Signature = 0;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Shared helpers
// ---------------------------------------------------------------------------------------------

PRESETS_STRUCT* PRESETS_psOf(PRESETS_OBJECT hPresets)
{
    // The object is validated before its signature is read, as the signature of a foreign or dead
    // handle must not be touched. No lock is taken here.
    if (hPresets == nullptr || KRAO_bValid(hPresets) != TRUE)
    {
        return nullptr;
    }
    PRESETS_STRUCT* psP = static_cast<PRESETS_STRUCT*>(hPresets);
    return (psP->un32Signature == PRESETS_SIGNATURE) ? psP : nullptr;
}

// Takes the decoder's lock first and the presets' lock second. All users must keep that order, or
// two threads could wait for each other. A null pointer is accepted and leaves nothing held, which
// is why callers may pass the result of PRESETS_psOf unchecked and test bHeld alone.
PRESETS_Lock::PRESETS_Lock(PRESETS_STRUCT* psPresets) : m_psPresets(psPresets)
{
    if (psPresets == nullptr || KRAO_bLock(psPresets->hDecoder, KRAO_LOCK_WAIT_FOREVER) != TRUE)
    {
        return;
    }
    m_bDecoder = true;
    // When this second lock fails the decoder's lock is still held; the destructor gives it back.
    m_bPresets = KRAO_bLock(psPresets, KRAO_LOCK_WAIT_FOREVER) == TRUE;
}

// Releases in reverse order and only what was taken. It still reads the presets, so they must
// outlive the lock object.
PRESETS_Lock::~PRESETS_Lock()
{
    if (m_bPresets)
    {
        KRAO_vUnlock(m_psPresets);
    }
    if (m_bDecoder)
    {
        KRAO_vUnlock(m_psPresets->hDecoder);
    }
}

KRA_OBJECT PRESETS_hCache(const PRESETS_STRUCT* psPresets)
{
    return DECODER_hCCache(psPresets->hDecoder);
}

// A null parent gives null, so a lookup can be chained to one that may have failed.
TAG_OBJECT PRESETS_hChildTag(TAG_OBJECT hParent, const char* pacName, bool bCreate)
{
    if (hParent == nullptr)
    {
        return nullptr;
    }
    TAG_OBJECT hTag = nullptr;
    if (TAG_eGet(pacName, hParent, &hTag, nullptr, bCreate ? TRUE : FALSE) != KRA_RETURN_CODE_SUCCESS)
    {
        return nullptr;
    }
    return hTag;
}

bool PRESETS_bReadInt(TAG_OBJECT hParent, const char* pacName, int32_t* pn32Value)
{
    TAG_OBJECT hTag = PRESETS_hChildTag(hParent, pacName, false);
    // TAG_eGetTagValue takes the address of a pointer to the destination, so the caller's pointer
    // goes through a local copy and the value lands in the caller's variable.
    int32_t* pn32Out = pn32Value;
    return hTag != nullptr &&
           TAG_eGetTagValue(hTag, TAG_TYPE_INTEGER, &pn32Out, nullptr) == KRA_RETURN_CODE_SUCCESS;
}

// Creates the tag when it is missing, unlike PRESETS_bReadInt.
bool PRESETS_bWriteInt(TAG_OBJECT hParent, const char* pacName, int32_t n32Value, bool bCommit)
{
    TAG_OBJECT hTag = PRESETS_hChildTag(hParent, pacName, true);
    return hTag != nullptr && TAG_eSetTagValue(hTag, TAG_TYPE_INTEGER, &n32Value, sizeof(n32Value),
                                               bCommit ? TRUE : FALSE) == KRA_RETURN_CODE_SUCCESS;
}

bool PRESETS_bWriteText(TAG_OBJECT hParent, const char* pacName, STRING_OBJECT hText, bool bCommit)
{
    TAG_OBJECT hTag = PRESETS_hChildTag(hParent, pacName, true);
    if (hTag == nullptr)
    {
        return false;
    }
    // A null text is stored as an empty one. Only this temporary string is destroyed below; a
    // string passed in remains the caller's.
    STRING_OBJECT hValue = (hText != nullptr) ? hText : STRING_hCreateConst("", 0);
    const bool bDone =
        hValue != nullptr &&
        TAG_eSetTagValue(hTag, TAG_TYPE_STRING, hValue, 0, bCommit ? TRUE : FALSE) == KRA_RETURN_CODE_SUCCESS;
    if (hText == nullptr && hValue != nullptr)
    {
        STRING_vDestroyInternal(hValue);
    }
    return bDone;
}

// Changes the record, its pending mark and the channel links, but not the category;
// PRESETS_bUpdateCategory has to follow. Everything that can fail comes before the record is
// touched, so after an error the slot is as it was.
KRA_RETURN_CODE_ENUM PRESETS_eSetService(PRESETS_STRUCT* psP, PRESET_RECORD_STRUCT* psRecord,
                                         int16_t n16ServiceId)
{
    const int16_t n16Old = psRecord->n16ServiceId;
    // The same id again succeeds without a pending mark, and so without work for the category.
    if (n16Old == n16ServiceId)
    {
        return KRA_RETURN_CODE_SUCCESS;
    }
    KRA_OBJECT hNew = nullptr;
    if (n16ServiceId != AUDIO_ID_NONE)
    {
        hNew = hServiceChannel(psP, n16ServiceId, true);
        if (hNew == nullptr)
        {
            return PRESETS_RESULT_NO_CHANNEL;
        }
        // The first record of a service registers on its channel.
        if (psLinkOf(psP, hNew) == nullptr && !bAddLink(psP, hNew))
        {
            return KRA_RETURN_CODE_ERROR;
        }
    }
    KRA_OBJECT hOld = psRecord->hChannel;
    // Empty to 5 is an addition, 5 to empty a removal, 5 to 9 a change; empty to empty has
    // returned above. The result is merged with what the record still had pending.
    psRecord->un8Pending =
        un8MergedPending(psRecord->un8Pending, (n16Old == AUDIO_ID_NONE)         ? PRESETS_PENDING_ADDED
                                               : (n16ServiceId == AUDIO_ID_NONE) ? PRESETS_PENDING_REMOVED
                                                                                 : PRESETS_PENDING_CHANGED);
    psRecord->n16ServiceId = n16ServiceId;
    psRecord->hChannel = hNew;
    // Two service ids can lead to the same channel; the link then stays as it is.
    if (hOld != nullptr && hOld != hNew)
    {
        PRESETS_LINK_STRUCT* psLink = psLinkOf(psP, hOld);
        // The link must not go on naming a record that has left the channel.
        if (psLink != nullptr && psLink->psCurrent == psRecord)
        {
            psLink->psCurrent = nullptr;
        }
        // The record already points at its new channel, so the search finds other users of the old
        // one only. It stops at the first.
        bool bRemaining = false;
        (void)bEachRecord(psP,
                          [&](PRESET_RECORD_STRUCT* psR)
                          {
                              bRemaining = psR->hChannel == hOld;
                              return !bRemaining;
                          });
        if (!bRemaining)
        {
            // The last record has left the channel, so its events are no longer needed. This comes
            // after the last use of psLink, because dropping rearranges the table.
            vDropLink(psP, hOld);
        }
    }
    return KRA_RETURN_CODE_SUCCESS;
}

// Holds are counted, and only the first blocks. In bRestore the count goes to 1, the hold in
// PRESETS_bUpdateCategory can raise it to 2, and notifications resume when the restore's own
// release brings it to 0.
void PRESETS_vHoldCategory(PRESETS_STRUCT* psP)
{
    if (psP->un32CategoryHolds++ == 0)
    {
        CATEGORY_vBlockNotifications(hCategoryOf(psP, psP->n16CategoryId));
    }
}

void PRESETS_vReleaseCategory(PRESETS_STRUCT* psP)
{
    // A release without a hold is ignored, so the count cannot wrap below 0.
    if (psP->un32CategoryHolds == 0 || --psP->un32CategoryHolds != 0)
    {
        return;
    }
    // Notifications held back may arrive during the unblocking and stem from the presets' own
    // edits, so the flag is set for that time. The old value is put back because the caller may
    // itself be busy.
    const uint8_t un8Busy = psP->un8Busy;
    psP->un8Busy = 1;
    CATEGORY_vUnblockNotifications(hCategoryOf(psP, psP->n16CategoryId));
    psP->un8Busy = un8Busy;
}

// Brings the category in step with the records. If nobody else has touched it, one walk makes just
// the pending edits and the result is compared with the records. If that cannot be done or does
// not come out right, the whole list is replaced. True means the category now holds the filled
// slots' channels in band and slot order.
bool PRESETS_bUpdateCategory(PRESETS_STRUCT* psP)
{
    KRA_OBJECT hCategory = hCategoryOf(psP, psP->n16CategoryId);
    if (hCategory == nullptr)
    {
        // Removed by somebody else: nothing to keep in step.
        psP->n16CategoryId = AUDIO_ID_NONE;
        psP->un8CategoryChanged = 1;
        return false;
    }
    const uint32_t un32Slots = un32TotalSlots(psP);
    ChannelArray oChannels(un32Slots);
    auto* papsRecords = static_cast<PRESET_RECORD_STRUCT**>(
        un32Slots == 0
            ? nullptr
            : OSAL_pvMemoryAllocate(PRESETS_WALK_NAME, un32Slots * sizeof(PRESET_RECORD_STRUCT*), FALSE));
    // Without slots both pointers are null and that is no failure; the category is then emptied.
    if (!oChannels.bUsable() || (un32Slots > 0 && papsRecords == nullptr))
    {
        OSAL_vMemoryFree(papsRecords);
        // The pending marks stay, but the flag makes the next update replace the whole list, which
        // does not depend on them.
        psP->un8CategoryChanged = 1;
        return false;
    }
    PRESETS_WALK_STRUCT sWalk{papsRecords, 0, 0, -1, false, false};
    (void)bEachRecord(psP,
                      [&](PRESET_RECORD_STRUCT* psR)
                      {
                          // The walk needs the empty slots too, as a removal is pending on a slot
                          // that is now empty. The channel list takes the filled ones only.
                          papsRecords[sWalk.un32Count++] = psR;
                          if (psR->n16ServiceId != AUDIO_ID_NONE && psR->hChannel != nullptr)
                          {
                              oChannels.vAdd(psR->hChannel);
                          }
                          return true;
                      });
    PRESETS_CategoryHold oHold(psP);
    const uint8_t un8Busy = psP->un8Busy;
    // While this is set vCategoryChanged ignores the edits, and PRESETS_vSelectChannelPreset
    // ignores visits the walk makes, so the user's selected presets are not moved.
    psP->un8Busy = 1;
    bool bDone = false;
    // After somebody else's change the entries no longer correspond to the records, so the walk is
    // skipped and the list replaced.
    if (psP->un8CategoryChanged == 0)
    {
        const KRA_RETURN_CODE_ENUM eWalk = CATEGORY_eIterate(hCategory, n16WalkStep, &sWalk);
        // An empty category gives nothing to walk, which is no failure: all records are then left
        // for the loop below.
        bDone =
            !sWalk.bFailed && (eWalk == KRA_RETURN_CODE_SUCCESS || eWalk == KRA_RETURN_CODE_NOTHING_THERE);
        // The walk ends at the last entry, so records after it are still waiting. With entry A and
        // records A, B (added), C (added), un32Next is 1 and B and C are appended in that order.
        for (uint32_t i = sWalk.un32Next; bDone && i < sWalk.un32Count; ++i)
        {
            PRESET_RECORD_STRUCT* psR = papsRecords[i];
            if (psR->un8Pending == PRESETS_PENDING_ADDED)
            {
                const KRA_RETURN_CODE_ENUM eResult = CATEGORY_eAppend(hCategory, psR->hChannel);
                // A channel already present is not treated as an error at this point; the
                // comparison below decides whether the list is right.
                bDone = eResult == KRA_RETURN_CODE_SUCCESS || eResult == KRA_RETURN_CODE_ALREADY_PRESENT;
            }
        }
        // The walk edits by channel id, and entries of somebody else's may have put it out of step:
        // a category that does not come out as the records say is laid anew.
        bDone = bDone && bHolds(hCategory, oChannels.pah(), oChannels.un32Count());
    }
    if (!bDone)
    {
        bDone = CATEGORY_eSetChannels(hCategory, oChannels.pah(), oChannels.un32Count()) ==
                KRA_RETURN_CODE_SUCCESS;
    }
    psP->un8Busy = un8Busy;
    // All marks are cleared even when the update failed, because the next one then works from the
    // records and not from the marks.
    OSAL_vMemoryFree(papsRecords);
    (void)bEachRecord(psP,
                      [](PRESET_RECORD_STRUCT* psR)
                      {
                          psR->un8Pending = PRESETS_PENDING_NONE;
                          return true;
                      });
    psP->un8CategoryChanged = bDone ? 0 : 1;
    return bDone;
}

bool PRESETS_bRefreshMirror(PRESETS_STRUCT* psP, const PRESETS_BAND_ENTRY_STRUCT* psEntry)
{
    // A null psEntry refreshes in any case. A band other than the current one is not shown in the
    // mirror, so a change to it leaves nothing to do and counts as success.
    if (psP->n16MirrorId == AUDIO_ID_NONE || (psEntry != nullptr && psEntry != psP->psCurrent))
    {
        return true;
    }
    KRA_OBJECT hMirror = hCategoryOf(psP, psP->n16MirrorId);
    if (hMirror == nullptr)
    {
        return false;
    }
    const PRESETS_BAND_ENTRY_STRUCT* psCurrent = psP->psCurrent;
    // Without a current band the array is empty and the mirror is emptied.
    ChannelArray oChannels(psCurrent != nullptr ? psCurrent->un32Capacity : 0);
    if (!oChannels.bUsable())
    {
        return false;
    }
    for (uint32_t i = 0; psCurrent != nullptr && i < psCurrent->un32Capacity; ++i)
    {
        // Channels that have no channel id are left out here, whereas the presets category takes
        // them. Mirror positions can therefore differ from slot numbers.
        KRA_OBJECT hChannel = psCurrent->pasRecords[i].hChannel;
        if (psCurrent->pasRecords[i].n16ServiceId != AUDIO_ID_NONE && hChannel != nullptr &&
            CHANNEL_n16ChannelId(hChannel) != AUDIO_ID_NONE)
        {
            oChannels.vAdd(hChannel);
        }
    }
    return bReplaceChannels(hMirror, oChannels.pah(), oChannels.un32Count());
}

// Only the pointers are compared and the entry is not read, so it may be asked about an entry that
// has been removed; the answer is then -1, as it is for null.
int32_t PRESETS_n32BandPosition(const PRESETS_STRUCT* psP, const PRESETS_BAND_ENTRY_STRUCT* psEntry)
{
    for (uint32_t i = 0; i < psP->un32NumBands; ++i)
    {
        if (psP->papsBands[i] == psEntry)
        {
            return static_cast<int32_t>(i);
        }
    }
    return -1;
}

// Switches the current band, or to none with null, writes the mark to the configuration and
// refills the mirror. psCurrent is set first because the mirror is built from it.
void PRESETS_vMakeCurrent(PRESETS_STRUCT* psP, PRESETS_BAND_ENTRY_STRUCT* psEntry, bool bPurge)
{
    psP->psCurrent = psEntry;
    (void)PRESETS_eMarkCurrentBand(psP, psEntry != nullptr ? psEntry->psBand : nullptr);
    (void)PRESETS_bRefreshMirror(psP, nullptr);
    // The restore passes bPurge false and ends here; PRESETS_eSetCurrentBand and hStepBand pass
    // true.
    if (!bPurge || psEntry == nullptr)
    {
        return;
    }
    (void)PRESETS_bPurge(psP, false, false);
    if (psEntry->un32Loaded == BAND_LOADED_BROADCAST && psEntry->un8Removed != 0)
    {
        PRESETS_vRequestBroadcastFavorites(psP);
    }
}

// ---------------------------------------------------------------------------------------------
// The table
// ---------------------------------------------------------------------------------------------

KRA_RETURN_CODE_ENUM PRESETS_eCreate(PRESETS_OBJECT* phPresets, DECODER_OBJECT hDecoder,
                                     const char* pacLongName, const char* pacShortName)
{
    // One of the two names is enough.
    if (phPresets == nullptr || (pacLongName == nullptr && pacShortName == nullptr) || hDecoder == nullptr)
    {
        return KRA_RETURN_CODE_INVALID_INPUT;
    }
    *phPresets = nullptr;
    // A quick answer without waiting for the lock. The same test is repeated under the lock, as
    // another thread can create presets in between.
    if (DECODER_hPresets(hDecoder) != nullptr)
    {
        return KRA_RETURN_CODE_ALREADY_EXISTS;
    }
    if (KRAO_bLock(hDecoder, KRAO_LOCK_WAIT_FOREVER) != TRUE)
    {
        return KRA_RETURN_CODE_INVALID_INPUT;
    }
    // Unlocks the decoder on every way out, of which there are several below.
    struct DecoderUnlock
    {
        DECODER_OBJECT h; // the locked decoder
        ~DecoderUnlock() { KRAO_vUnlock(h); }
    } oUnlock{hDecoder};
    if (DECODER_hPresets(hDecoder) != nullptr)
    {
        return KRA_RETURN_CODE_ALREADY_EXISTS;
    }
    KRA_OBJECT hCache = DECODER_hCCache(hDecoder);
    if (hCache == nullptr)
    {
        return KRA_RETURN_CODE_ERROR;
    }
    char acName[KRAO_NAME_BUFFER_SIZE];
    (void)snprintf(acName, sizeof(acName), PRESETS_NAME_FORMAT,
                   gun32Created.fetch_add(1, std::memory_order_relaxed));
    auto* psP =
        static_cast<PRESETS_STRUCT*>(KRAO_hCreate(acName, sizeof(PRESETS_STRUCT), nullptr, KRAO_OWN_LOCK));
    if (psP == nullptr)
    {
        return KRA_RETURN_CODE_ERROR;
    }
    // The creator holds the new object's lock.
    psP->hDecoder = hDecoder;
    // Both ids are set before the first step that can fail, so vFree does not take a leftover
    // value for a category to remove.
    psP->n16CategoryId = AUDIO_ID_NONE;
    psP->n16MirrorId = AUDIO_ID_NONE;
    psP->un8BroadcastCapacity = PRESETS_BROADCAST_CAPACITY_DEFAULT;
    psP->un8BroadcastPurpose = PRESETS_BROADCAST_PURPOSE_DEFAULT;
    psP->un8BroadcastLimit = PRESETS_BROADCAST_LIMIT_DEFAULT;
    psP->un32Signature = PRESETS_SIGNATURE;
    // The category gets the given name in place of a missing one: with only a short name, both of
    // its names are the short one. The presets' own STRINGs below keep the missing name as "".
    const char* pacLong = (pacLongName != nullptr) ? pacLongName : pacShortName;
    const char* pacShort = (pacShortName != nullptr) ? pacShortName : pacLongName;
    psP->n16CategoryId =
        CCACHE_n16AddUserCategory(hCache, CATEGORY_KIND_SERVICE, pacLong, pacShort, 0, FALSE, FALSE);
    // From here each step runs only if the one before succeeded, and a single cleanup at the end
    // handles all failures.
    bool bBuilt = psP->n16CategoryId != AUDIO_ID_NONE &&
                  CATEGORY_bRegister(hCategoryOf(psP, psP->n16CategoryId),
                                     CATEGORY_EVENT_CHANNELS | CATEGORY_EVENT_DESTROYED, vCategoryChanged,
                                     psP, FALSE) == TRUE;
    if (bBuilt)
    {
        (void)snprintf(psP->acListName, sizeof(psP->acListName), PRESETS_BANDS_NAME_FORMAT,
                       static_cast<unsigned>(psP->n16CategoryId));
        bBuilt = KRAU_bInitialize(&psP->sNotify, psP, 0, PRESETS_EVENTS_ALL, vNotifyCallback, psP) == TRUE;
    }
    if (bBuilt)
    {
        psP->hLongName = STRING_hCreateChild(psP, pacLongName != nullptr ? pacLongName : "",
                                             pacLongName != nullptr ? strlen(pacLongName) : 0, 0);
        psP->hShortName = STRING_hCreateChild(psP, pacShortName != nullptr ? pacShortName : "",
                                              pacShortName != nullptr ? strlen(pacShortName) : 0, 0);
        bBuilt = psP->hLongName != nullptr && psP->hShortName != nullptr;
    }
    // This result also stands when the decoder has no configuration tag; hTag is then null and
    // nothing is stored.
    KRA_RETURN_CODE_ENUM eResult = KRA_RETURN_CODE_CONFIG_CREATED;
    if (bBuilt)
    {
        TAG_OBJECT hDecoderTag = DECODER_hConfigTag(hDecoder);
        psP->hTag = PRESETS_hChildTag(hDecoderTag, PRESETS_TAG, false);
        if (psP->hTag != nullptr)
        {
            bBuilt = bRestore(psP, psP->hTag);
            eResult = KRA_RETURN_CODE_CONFIG_RESTORED;
        }
        else if (hDecoderTag != nullptr)
        {
            psP->hTag = PRESETS_hChildTag(hDecoderTag, PRESETS_TAG, true);
            // The new empty tag is saved at once, and failing to request that fails the creation.
            bBuilt = psP->hTag != nullptr && CM_eRequestSave() == KRA_RETURN_CODE_SUCCESS;
        }
    }
    // Only a registered object is handed out.
    if (bBuilt)
    {
        bBuilt = DECODER_bSetPresets(hDecoder, psP) == TRUE;
    }
    if (!bBuilt)
    {
        // vFree runs under the lock; the lock is given back before the object is destroyed.
        vFree(psP);
        KRAO_vUnlock(psP);
        KRAO_vDestroy(psP);
        return KRA_RETURN_CODE_ERROR;
    }
    KRAO_vUnlock(psP);
    *phPresets = psP;
    return eResult;
}

KRA_RETURN_CODE_ENUM PRESETS_eDestroy(PRESETS_OBJECT hPresets)
{
    PRESETS_STRUCT* psP = PRESETS_psOf(hPresets);
    if (psP == nullptr)
    {
        return KRA_RETURN_CODE_ERROR;
    }
    DECODER_OBJECT hDecoder = psP->hDecoder;
    {
        PRESETS_Lock oLock(psP);
        if (!oLock.bHeld())
        {
            return KRA_RETURN_CODE_ERROR;
        }
        if (psP->un8Reconfiguring != 0)
        {
            (void)RADIO_eBroadcastFavoritesMonitor(hDecoder, FALSE);
        }
        // The presets are detached from the decoder before anything is freed. If that fails they
        // are still whole and the destroy can be tried again.
        if (DECODER_hPresets(hDecoder) == psP && DECODER_bSetPresets(hDecoder, nullptr) != TRUE)
        {
            return KRA_RETURN_CODE_ERROR;
        }
        vFree(psP);
    }
    // Outside the block on purpose: the lock object must have released the presets before their
    // memory goes.
    KRAO_vDestroy(psP);
    return KRA_RETURN_CODE_SUCCESS;
}

int16_t PRESETS_n16CategoryId(PRESETS_OBJECT hPresets)
{
    PRESETS_STRUCT* psP = PRESETS_psOf(hPresets);
    PRESETS_Lock oLock(psP);
    if (!oLock.bHeld())
    {
        return AUDIO_ID_NONE;
    }
    // The category may have been removed by others; the id is then forgotten so that the caller
    // does not get one that leads nowhere.
    if (hCategoryOf(psP, psP->n16CategoryId) == nullptr)
    {
        psP->n16CategoryId = AUDIO_ID_NONE;
    }
    return psP->n16CategoryId;
}

uint32_t PRESETS_un32NumBands(PRESETS_OBJECT hPresets)
{
    PRESETS_STRUCT* psP = PRESETS_psOf(hPresets);
    PRESETS_Lock oLock(psP);
    return oLock.bHeld() ? psP->un32NumBands : 0;
}

// The STRING remains the presets' own and is destroyed with them, so the caller must not destroy
// it. A name not given at creation is "".
STRING_OBJECT PRESETS_hShortName(PRESETS_OBJECT hPresets)
{
    PRESETS_STRUCT* psP = PRESETS_psOf(hPresets);
    return (psP != nullptr) ? psP->hShortName : nullptr;
}

STRING_OBJECT PRESETS_hLongName(PRESETS_OBJECT hPresets)
{
    PRESETS_STRUCT* psP = PRESETS_psOf(hPresets);
    return (psP != nullptr) ? psP->hLongName : nullptr;
}

// Calls back slot by slot, starting at the first slot of the first band. A positive answer goes
// forward, a negative one back, and 0 ends. The slots form a ring, so nothing but a 0 or the loss
// of the band ends the pass. Both locks are held during the callback.
KRA_RETURN_CODE_ENUM PRESETS_eIterate(PRESETS_OBJECT hPresets, PRESETS_ITERATE_FUNCTION tnCallback,
                                      void* pvArgument)
{
    if (tnCallback == nullptr)
    {
        return KRA_RETURN_CODE_INVALID_INPUT;
    }
    PRESETS_STRUCT* psP = PRESETS_psOf(hPresets);
    PRESETS_Lock oLock(psP);
    if (!oLock.bHeld())
    {
        return KRA_RETURN_CODE_ERROR;
    }
    if (psP->un32NumBands == 0)
    {
        return KRA_RETURN_CODE_NOTHING_THERE;
    }
    PRESETS_BAND_ENTRY_STRUCT* psEntry = psP->papsBands[0];
    uint32_t un32Slot = 0;
    for (;;)
    {
        const PRESET_RECORD_STRUCT& sRecord = psEntry->pasRecords[un32Slot];
        // The channel is looked up anew without creating it, so the callback can get null for a
        // filled slot as well as for an empty one.
        const int16_t n16Step = tnCallback(psP, psEntry->psBand, psEntry->un32BandId,
                                           hServiceChannel(psP, sRecord.n16ServiceId, false), sRecord.hName,
                                           un32Slot, pvArgument);
        // The callback may have changed the bands: go on from where its band now stands.
        const int32_t n32Band = PRESETS_n32BandPosition(psP, psEntry);
        // The position is tested before the capacity is read, since an entry that is no longer
        // listed must not be touched.
        if (n16Step == 0 || n32Band < 0 || un32Slot >= psEntry->un32Capacity)
        {
            return KRA_RETURN_CODE_SUCCESS;
        }
        if (n16Step > 0)
        {
            if (++un32Slot >= psEntry->un32Capacity)
            {
                // With bands of 2 and 3 slots, going forward from slot 1 of the first leads to
                // slot 0 of the second, and from slot 2 of the second back to slot 0 of the first.
                psEntry = psP->papsBands[(static_cast<uint32_t>(n32Band) + 1U) % psP->un32NumBands];
                un32Slot = 0;
            }
        }
        else if (un32Slot > 0)
        {
            --un32Slot;
        }
        else
        {
            // The number of bands is added before 1 is taken off so that the unsigned value does
            // not wrap: from band 0 of 3 it is (0 + 3 - 1) % 3 = 2.
            psEntry =
                psP->papsBands[(static_cast<uint32_t>(n32Band) + psP->un32NumBands - 1U) % psP->un32NumBands];
            // Needs a band with at least one slot, as 0 - 1 would wrap to the largest 32-bit
            // value.
            un32Slot = psEntry->un32Capacity - 1U;
        }
    }
}

KRA_RETURN_CODE_ENUM PRESETS_eSetCurrentBand(BAND_OBJECT hBand)
{
    BAND_STRUCT* psBand = BAND_psOf(hBand);
    if (psBand == nullptr)
    {
        return KRA_RETURN_CODE_INVALID_INPUT;
    }
    PRESETS_STRUCT* psP = psBand->psPresets;
    PRESETS_Lock oLock(psP);
    // The band is checked again because another thread may have removed it while this one waited
    // for the locks.
    if (!oLock.bHeld() || BAND_psOf(hBand) == nullptr)
    {
        return KRA_RETURN_CODE_ERROR;
    }
    // Selecting the current band again does nothing: no purge and no write to the configuration.
    if (psP->psCurrent != psBand->psEntry)
    {
        PRESETS_vMakeCurrent(psP, psBand->psEntry, true);
    }
    return KRA_RETURN_CODE_SUCCESS;
}

// More than a plain read: the current band's mark is also written to the configuration again. The
// answer is null when no band is current.
BAND_OBJECT PRESETS_hCurrentBand(PRESETS_OBJECT hPresets)
{
    PRESETS_STRUCT* psP = PRESETS_psOf(hPresets);
    PRESETS_Lock oLock(psP);
    if (!oLock.bHeld() || psP->psCurrent == nullptr)
    {
        return nullptr;
    }
    (void)PRESETS_eMarkCurrentBand(psP, psP->psCurrent->psBand);
    return psP->psCurrent->psBand;
}

namespace
{

// Steps the current band round the circular band list.
BAND_OBJECT hStepBand(PRESETS_OBJECT hPresets, int32_t n32Step)
{
    PRESETS_STRUCT* psP = PRESETS_psOf(hPresets);
    PRESETS_Lock oLock(psP);
    if (!oLock.bHeld() || psP->un32NumBands == 0)
    {
        return nullptr;
    }
    const int32_t n32Position = PRESETS_n32BandPosition(psP, psP->psCurrent);
    // Without a current band the step counts from position 0: of 3 bands, next gives position 1
    // and previous gives position 2.
    const uint32_t un32From = (n32Position < 0) ? 0U : static_cast<uint32_t>(n32Position);
    const uint32_t un32To = (n32Step > 0) ? (un32From + 1U) % psP->un32NumBands
                                          : (un32From + psP->un32NumBands - 1U) % psP->un32NumBands;
    PRESETS_BAND_ENTRY_STRUCT* psEntry = psP->papsBands[un32To];
    // With a single band the step leads back to it, and nothing is purged or written.
    if (psEntry != psP->psCurrent)
    {
        PRESETS_vMakeCurrent(psP, psEntry, true);
    }
    return psEntry->psBand;
}

} // namespace

BAND_OBJECT PRESETS_hPreviousBand(PRESETS_OBJECT hPresets)
{
    return hStepBand(hPresets, -1);
}

BAND_OBJECT PRESETS_hNextBand(PRESETS_OBJECT hPresets)
{
    return hStepBand(hPresets, 1);
}

KRA_RETURN_CODE_ENUM PRESETS_eNoOperation(void)
{
    return KRA_RETURN_CODE_SUCCESS;
}

// Sets the one callback the presets have, replacing an earlier one; null turns notifications off.
KRA_RETURN_CODE_ENUM PRESETS_eNotifyOnChange(PRESETS_OBJECT hPresets, PRESETS_CALLBACK tnCallback,
                                             void* pvArgument)
{
    PRESETS_STRUCT* psP = PRESETS_psOf(hPresets);
    PRESETS_Lock oLock(psP);
    if (!oLock.bHeld())
    {
        return KRA_RETURN_CODE_ERROR;
    }
    psP->tnCallback = tnCallback;
    psP->pvArgument = pvArgument;
    // The new callback is told of the bands that exist already, as if they were added now. They
    // are notified one at a time because hNotifyBand has room for one band.
    for (uint32_t i = 0; tnCallback != nullptr && i < psP->un32NumBands; ++i)
    {
        PRESETS_vNotify(psP, psP->papsBands[i]->psBand, PRESETS_EVENT_BAND_ADDED);
    }
    return KRA_RETURN_CODE_SUCCESS;
}

KRA_RETURN_CODE_ENUM PRESETS_eMarkCurrentBand(PRESETS_OBJECT hPresets, BAND_OBJECT hBand)
{
    PRESETS_STRUCT* psP = PRESETS_psOf(hPresets);
    BAND_STRUCT* psMark = BAND_psOf(hBand);
    // A null band is allowed and means that none is marked. Any other handle must be a live band
    // of these presets.
    if (psP == nullptr || (hBand != nullptr && (psMark == nullptr || psMark->psPresets != psP)))
    {
        return KRA_RETURN_CODE_INVALID_INPUT;
    }
    // PRESETS_vMakeCurrent gets here with this lock already held, so it relies on a thread being
    // able to take the lock again.
    if (KRAO_bLock(psP, KRAO_LOCK_WAIT_FOREVER) != TRUE)
    {
        return KRA_RETURN_CODE_ERROR;
    }
    for (uint32_t i = 0; i < psP->un32NumBands; ++i)
    {
        BAND_STRUCT* psBand = psP->papsBands[i]->psBand;
        // The marks of the other bands are cleared first without a commit; the write that sets the
        // new mark is the one that asks for it.
        if (psBand != psMark)
        {
            (void)PRESETS_bWriteText(psBand->hTag, PRESETS_TAG_CURRENT, CM_hFalseString(), false);
        }
    }
    if (psMark != nullptr)
    {
        (void)PRESETS_bWriteText(psMark->hTag, PRESETS_TAG_CURRENT, CM_hTrueString(), true);
    }
    KRAO_vUnlock(psP);
    return KRA_RETURN_CODE_SUCCESS;
}

// ---------------------------------------------------------------------------------------------
// For the channel, the categories and the channel lists
// ---------------------------------------------------------------------------------------------

BOOLEAN PRESETS_bChannelPresetInfo(KRA_OBJECT hChannel, void* pvEntry, BAND_OBJECT* phBand,
                                   STRING_OBJECT* phName, uint8_t* pun8Slot)
{
    // The channel's cache belongs to the decoder that holds the presets.
    KRA_OBJECT hCache = KRAO_hParent(hChannel);
    // Goes up from the channel to its cache and from there to the decoder.
    PRESETS_STRUCT* psP = PRESETS_psOf(DECODER_hPresets(KRAO_hParent(hCache)));
    if (psP == nullptr)
    {
        return FALSE;
    }
    PRESETS_Lock oLock(psP);
    if (!oLock.bHeld())
    {
        return FALSE;
    }
    // Without an entry the question is just whether the decoder has presets; the outputs are left
    // untouched.
    if (pvEntry == nullptr)
    {
        return TRUE;
    }
    const PRESET_RECORD_STRUCT* psFound = nullptr;
    (void)bEachRecord(psP,
                      [&](PRESET_RECORD_STRUCT* psR)
                      {
                          // The entry is compared by address with the records and not read itself,
                          // so a pointer to a record that is gone gives FALSE.
                          psFound = (psR == pvEntry) ? psR : nullptr;
                          return psFound == nullptr;
                      });
    if (psFound == nullptr)
    {
        return FALSE;
    }
    if (phBand != nullptr)
    {
        *phBand = psFound->psBand;
    }
    if (phName != nullptr)
    {
        *phName = psFound->hName;
    }
    if (pun8Slot != nullptr)
    {
        *pun8Slot = static_cast<uint8_t>(psFound->un32Index);
    }
    return TRUE;
}

// Gives the channel's selected record as an opaque pointer meant for PRESETS_bChannelPresetInfo,
// which checks it again. Null means the channel is in no slot or none has been selected.
void* PRESETS_pvChannelPresetEntry(PRESETS_OBJECT hPresets, KRA_OBJECT hChannel)
{
    PRESETS_STRUCT* psP = PRESETS_psOf(hPresets);
    PRESETS_Lock oLock(psP);
    if (!oLock.bHeld())
    {
        return nullptr;
    }
    PRESETS_LINK_STRUCT* psLink = psLinkOf(psP, hChannel);
    return (psLink != nullptr) ? psLink->psCurrent : nullptr;
}

void PRESETS_vSelectChannelPreset(PRESETS_OBJECT hPresets, KRA_OBJECT hChannel, uint32_t un32Occurrence)
{
    PRESETS_STRUCT* psP = PRESETS_psOf(hPresets);
    PRESETS_Lock oLock(psP);
    // Visits during the presets' own category update say nothing about the user's choice and are
    // ignored.
    if (!oLock.bHeld() || psP->un8Busy != 0)
    {
        return;
    }
    PRESETS_LINK_STRUCT* psLink = psLinkOf(psP, hChannel);
    const int16_t n16ServiceId = CHANNEL_n16ServiceId(hChannel);
    if (psLink == nullptr || n16ServiceId == AUDIO_ID_NONE)
    {
        return;
    }
    uint32_t un32Count = 0;
    (void)psNthRecordOf(psP, n16ServiceId, UINT32_MAX, &un32Count);
    // A link can exist while no record holds this service id; the test also keeps the modulo below
    // from dividing by 0.
    if (un32Count > 0)
    {
        // Occurrences beyond the count start over: with 3 records, occurrence 4 gives 4 % 3 = 1,
        // the second record in preset-list order.
        psLink->psCurrent = psNthRecordOf(psP, n16ServiceId, un32Occurrence % un32Count, nullptr);
    }
}

KRA_RETURN_CODE_ENUM PRESETS_eSetMirrorCategory(PRESETS_OBJECT hPresets, int16_t n16CategoryId)
{
    PRESETS_STRUCT* psP = PRESETS_psOf(hPresets);
    if (psP == nullptr)
    {
        return KRA_RETURN_CODE_INVALID_INPUT;
    }
    PRESETS_Lock oLock(psP);
    if (!oLock.bHeld())
    {
        return KRA_RETURN_CODE_ERROR;
    }
    // The id is kept even when the refresh fails, so later refreshes try it again. AUDIO_ID_NONE
    // turns mirroring off with success and leaves the former mirror's channels as they are.
    psP->n16MirrorId = n16CategoryId;
    return PRESETS_bRefreshMirror(psP, nullptr) ? KRA_RETURN_CODE_SUCCESS : KRA_RETURN_CODE_ERROR;
}

void PRESETS_vNotify(PRESETS_OBJECT hPresets, BAND_OBJECT hBand, uint32_t un32Events)
{
    PRESETS_STRUCT* psP = PRESETS_psOf(hPresets);
    if (psP == nullptr || KRAO_bLock(psP, KRAO_LOCK_WAIT_FOREVER) != TRUE)
    {
        return;
    }
    // The band is stored before the events are raised, because vNotifyCallback reads it from here.
    // The lock keeps another thread from replacing it in between.
    psP->hNotifyBand = hBand;
    (void)KRAU_un32SetEvents(&psP->sNotify, un32Events);
    (void)KRAU_bNotify(&psP->sNotify);
    KRAO_vUnlock(psP);
}

// Filled by position, so the order must match the members of PRESETS_INTERFACE_STRUCT.
const PRESETS_INTERFACE_STRUCT PRESETS = {
    PRESETS_eCreate,
    PRESETS_eDestroy,
    PRESETS_n16CategoryId,
    PRESETS_un32NumBands,
    PRESETS_hShortName,
    PRESETS_hLongName,
    PRESETS_eIterate,
    PRESETS_eSetCurrentBand,
    PRESETS_hCurrentBand,
    PRESETS_hPreviousBand,
    PRESETS_hNextBand,
    PRESETS_eNoOperation,
    PRESETS_eNotifyOnChange,
    PRESETS_eBroadcastFavoritesConfigure,
    PRESETS_eBroadcastFavoritesStop,
};
