// Categories: ids, kinds, names, the entry list with reserved slots, membership kept in step with
// the channels, the uniqueness rule, the iteration with edits at the current entry, the broadcast
// order by ACO, art, and the configuration form of user categories.
#include "audio/category.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "audio/audio_seams.h"
#include "audio/channel.h"
#include "core/kra_callback.h"
#include "core/kra_cm.h"
#include "core/kra_object.h"
#include "osal/osal_mem.h"

namespace
{

// Tells a category from other library objects.
constexpr uint32_t CATEGORY_SIGNATURE = 0x43415447; // "CATG"

// Object and list names with the id.
constexpr const char* CATEGORY_NAME_FORMAT = "CATEGORY:%u";
// The id goes in as it stands at creation. CATEGORY_vSetIdQuiet changes the id later without
// touching the names built from it, so a memory name can show an older id.
constexpr const char* CATEGORY_LIST_NAME_FORMAT = "CatChanList:%u";

// Pending bits of a new category.
constexpr uint32_t CATEGORY_INITIAL_EVENTS = 7;

// Kind an invalid category reports.
constexpr uint8_t CATEGORY_KIND_INVALID = 3;

// What a category hears of its member channels: their ids.
constexpr uint32_t CATEGORY_MEMBER_MASK = CHANNEL_EVENT_SERVICE_ID | CHANNEL_EVENT_CHANNEL_ID;

// Application value of a category nobody set one for, and of an absent one.
constexpr uint16_t CATEGORY_APP_VALUE_NONE = 0xffff;

// The configuration form.
constexpr const char* CATEGORY_TAG = "CATEGORY";
constexpr const char* CATEGORY_TAG_LONG_NAME = "LongName";
constexpr const char* CATEGORY_TAG_TYPE = "Type";
constexpr const char* CATEGORY_TAG_UNIQUE = "Unique";
constexpr const char* CATEGORY_TAG_REPLACE = "Replace";
// Holds one "ServiceId" child per stored channel. The order of those children is the order of the
// list, since bSaveChannels writes and bRestoreChannel collects them front to back.
constexpr const char* CATEGORY_TAG_CHANNELS = "Channels";
constexpr const char* CATEGORY_TAG_SERVICE_ID = "ServiceId";
constexpr const char* CATEGORY_RESTORE_MEMORY_NAME = "CATEGORY: Serialization Channels Array";

// State of one category; the object's parent is the cache that bChannelOf searches. A channel may
// have several entries here but holds one registration and one membership, made with its first
// entry and undone with its last. CATEGORY_hCreate writes just the fields that start at something
// other than zero, so the others rely on the object's memory starting out zeroed.
struct CATEGORY_STRUCT
{
    uint32_t un32Signature;                 // CATEGORY_SIGNATURE while alive
    uint8_t un8Kind;                        // CATEGORY_KIND_*
    int16_t n16Id;                          // in the kind's range
    uint16_t un16AppValue;                  // the application's value
    STRING_OBJECT hShortName;               // null for a broadcast category without names
    STRING_OBJECT hLongName;                // null for a broadcast category without names
    char acListName[KRAO_NAME_BUFFER_SIZE]; // memory name of the entries
    KRA_OBJECT* pahEntries;                 // channels in list order; null data for reserved slots
    uint16_t un16Count;                     // entries used
    uint16_t un16Capacity;                  // room in pahEntries
    int32_t n32Current;                     // the running iteration's entry; -1 outside one
    uint8_t un8CurrentRemoved;              // 1 when the callback removed the current entry
    uint8_t un8ResortPending;               // 1 when a re-sort waits for the iteration's end
    KRAU_CALLBACK_LIST_STRUCT sNotify;      // change notifications
    uint32_t un32SavedSuppression;          // suppression before a block; CATEGORY_EVENT_ALL when not blocked
    uint8_t un8Blocked;                     // 1 while notifications are blocked
    KRA_OBJECT hArtService;                 // the art service the cache handed out; null for none
    KRA_OBJECT hArt;                        // the category art; null for none
    uint8_t un8Unique;                      // a channel may appear only once
    uint8_t un8Replace;                     // with unique: a present channel moves
};

// The gate for handles coming in from callers: anything that is not a live library object with the
// category signature gives null. The signature is read after KRAO_bValid has accepted the handle,
// because the cast alone proves nothing about the type.
CATEGORY_STRUCT* psCategory(CATEGORY_OBJECT hCategory)
{
    if (KRAO_bValid(hCategory) != TRUE)
    {
        return nullptr;
    }
    CATEGORY_STRUCT* psCat = static_cast<CATEGORY_STRUCT*>(hCategory);
    return (psCat->un32Signature == CATEGORY_SIGNATURE) ? psCat : nullptr;
}

// The category of the id in the decoder's cache; null when absent.
CATEGORY_STRUCT* psCategoryOf(DECODER_OBJECT hDecoder, int16_t n16Id)
{
    return psCategory(CCACHE_hCategory(DECODER_hCCache(hDecoder), n16Id));
}

// User and service categories share one range, so an id there does not tell the kind. Any other
// kind gives false, which is how CATEGORY_hCreate turns down CATEGORY_KIND_INVALID.
bool bIdInRange(uint8_t un8Kind, int16_t n16Id)
{
    if (un8Kind == CATEGORY_KIND_BROADCAST)
    {
        return n16Id >= AUDIO_BROADCAST_CATEGORY_MIN && n16Id <= AUDIO_BROADCAST_CATEGORY_MAX;
    }
    if (un8Kind == CATEGORY_KIND_USER || un8Kind == CATEGORY_KIND_SERVICE)
    {
        return n16Id >= AUDIO_USER_CATEGORY_MIN && n16Id <= AUDIO_USER_CATEGORY_MAX;
    }
    return false;
}

// Marks the events on the notification list first and then asks it to notify, so listeners find
// the new bits. Callers finish their edit of the list before coming here, because a listener may
// read the category straight away.
void vDeliver(CATEGORY_STRUCT* psCat, uint32_t un32Events)
{
    (void)KRAU_un32SetEvents(&psCat->sNotify, un32Events);
    (void)KRAU_bNotify(&psCat->sNotify);
}

// Makes room for the given total number of entries, not for that many more. Growth doubles the
// need to keep repeated inserts cheap: 3 gives room for 8, 9 gives 18, and 40000 gives 65535
// because 80000 would not fit the 16-bit capacity.
bool bReserve(CATEGORY_STRUCT* psCat, uint32_t un32Needed)
{
    if (un32Needed <= psCat->un16Capacity)
    {
        return true;
    }
    // Count and capacity are 16-bit. A full list of 65535 asks for 65536 on the next insert and is
    // refused here, before the counter could wrap to 0.
    if (un32Needed > UINT16_MAX)
    {
        return false;
    }
    const uint32_t un32Capacity =
        (un32Needed < 8U) ? 8U : ((un32Needed * 2U > UINT16_MAX) ? UINT16_MAX : un32Needed * 2U);
    // The TRUE matters for CATEGORY_hCreate: it counts reserved slots without writing them, so
    // fresh room has to read as null entries.
    KRA_OBJECT* pahNew = static_cast<KRA_OBJECT*>(
        OSAL_pvMemoryAllocate(psCat->acListName, un32Capacity * sizeof(KRA_OBJECT), TRUE));
    if (pahNew == nullptr)
    {
        // The old array is still in place and unchanged, so a failed growth costs the caller
        // nothing but the insert.
        return false;
    }
    if (psCat->pahEntries != nullptr)
    {
        memcpy(pahNew, psCat->pahEntries, psCat->un16Count * sizeof(KRA_OBJECT));
        OSAL_vMemoryFree(psCat->pahEntries);
    }
    psCat->pahEntries = pahNew;
    psCat->un16Capacity = static_cast<uint16_t>(un32Capacity);
    return true;
}

// Gives the first of possibly several entries, or -1. A null channel would match a reserved slot,
// so callers sort out null before they ask.
int32_t n32IndexOf(const CATEGORY_STRUCT* psCat, KRA_OBJECT hChannel)
{
    for (uint16_t un16Index = 0; un16Index < psCat->un16Count; ++un16Index)
    {
        if (psCat->pahEntries[un16Index] == hChannel)
        {
            return un16Index;
        }
    }
    return -1;
}

// Declared ahead because attaching and detaching both name it: the callback and the category
// pointer together identify the registration to remove.
void vMemberChanged(KRA_OBJECT hChannel, uint32_t un32Events, void* pvCategory);

// The STRING holds exactly the text (a comparison alone also takes a longer STRING).
bool bSameText(const char* pacText, STRING_OBJECT hString)
{
    return hString != nullptr && STRING_tSize(hString) == strlen(pacText) &&
           STRING_n16CompareCStr(pacText, 0, hString) == 0;
}

// The channel joins the category unless it is in already: the category registers on it for its
// ids and the channel counts the category among its own. Reserved slots join nothing. FALSE when
// the channel refuses either.
bool bAttach(CATEGORY_STRUCT* psCat, KRA_OBJECT hChannel)
{
    // A second entry of the same channel shares the first one's registration and membership. This
    // test is why bAttach has to run before the new entry is written: afterwards the channel would
    // be found in the list and never registered.
    if (hChannel == KRA_INVALID_OBJECT || n32IndexOf(psCat, hChannel) >= 0)
    {
        return true;
    }
    // Membership, not this registration, is what keeps a user category's channels through a
    // refresh (CHANNEL_bKeep); the registration only hears of their ids.
    if (CHANNEL_bWatch(hChannel, CATEGORY_MEMBER_MASK, vMemberChanged, psCat, FALSE, FALSE) != TRUE)
    {
        return false;
    }
    if (CHANNEL_bAddCategory(hChannel, psCat) != TRUE)
    {
        (void)CHANNEL_bUnwatch(hChannel, vMemberChanged, psCat);
        // The registration just made has been taken back, so a channel that did not join is not
        // left calling into this category.
        return false;
    }
    return true;
}

// A channel whose last entry went leaves the category.
void vDetachIfGone(CATEGORY_STRUCT* psCat, KRA_OBJECT hChannel)
{
    // Has to run after the entry is out of the array, or the search would still find it and the
    // channel would stay attached. With duplicates, an earlier removal stops here and the last one
    // goes on to detach.
    if (hChannel == KRA_INVALID_OBJECT || n32IndexOf(psCat, hChannel) >= 0)
    {
        return;
    }
    (void)CHANNEL_bUnwatch(hChannel, vMemberChanged, psCat);
    CHANNEL_vRemoveCategory(hChannel, psCat);
}

// Inserts the entry at the index; a running iteration keeps its entry. FALSE without memory or
// when the channel cannot join.
bool bInsertAt(CATEGORY_STRUCT* psCat, uint16_t un16At, KRA_OBJECT hChannel)
{
    // Both steps that can fail come before the array is touched. Memory comes first, so a failed
    // allocation leaves no channel attached without an entry; if the channel refuses, all that has
    // changed is the capacity.
    if (!bReserve(psCat, psCat->un16Count + 1U) || !bAttach(psCat, hChannel))
    {
        return false;
    }
    // Opens a gap by moving the tail up one place. At the end of the list the length is 0 and
    // nothing moves. The ranges overlap, hence memmove.
    memmove(&psCat->pahEntries[un16At + 1], &psCat->pahEntries[un16At],
            (psCat->un16Count - un16At) * sizeof(KRA_OBJECT));
    psCat->pahEntries[un16At] = hChannel;
    ++psCat->un16Count;
    // An insert at or before the current entry pushes it up: with current 2, an insert at 2 makes
    // it 3, while one at 3 leaves it at 2. Outside an iteration the value is -1, which is below
    // every index, so it stays.
    if (psCat->n32Current >= un16At)
    {
        ++psCat->n32Current;
    }
    return true;
}

// Removes the entry at the index; a running iteration keeps its entry (the removed current one
// is the iteration's to account for).
void vRemoveAt(CATEGORY_STRUCT* psCat, uint16_t un16Index)
{
    // Kept aside because the move below overwrites the slot, and detaching needs the channel once
    // its entry is gone.
    KRA_OBJECT hChannel = psCat->pahEntries[un16Index];
    memmove(&psCat->pahEntries[un16Index], &psCat->pahEntries[un16Index + 1],
            (psCat->un16Count - un16Index - 1U) * sizeof(KRA_OBJECT));
    --psCat->un16Count;
    // Strictly greater: removing an entry before the current one shifts it down, removing the
    // current one leaves the index, which then points at the entry that followed. With current 2,
    // removing 0 gives 1 and removing 2 leaves 2.
    if (psCat->n32Current > un16Index)
    {
        --psCat->n32Current;
    }
    // Last, because it searches the shortened list for another entry of the same channel.
    vDetachIfGone(psCat, hChannel);
}

// Broadcast order: by ACO when both have one and they differ, else by channel id; reserved
// slots first.
bool bBroadcastBefore(KRA_OBJECT hA, KRA_OBJECT hB)
{
    // Two reserved slots compare as equal, neither before the other, as the sorting functions
    // need. The test also keeps null handles away from the channel getters below.
    if (hA == KRA_INVALID_OBJECT || hB == KRA_INVALID_OBJECT)
    {
        return hA == KRA_INVALID_OBJECT && hB != KRA_INVALID_OBJECT;
    }
    const uint16_t un16AcoA = CHANNEL_un16ACO(hA);
    const uint16_t un16AcoB = CHANNEL_un16ACO(hB);
    // With ACO 5 and id 90 against ACO 7 and id 10, the first goes ahead in spite of its higher
    // id. With ACO 5 on both sides the ids decide.
    if (un16AcoA != CHANNEL_ACO_NONE && un16AcoB != CHANNEL_ACO_NONE && un16AcoA != un16AcoB)
    {
        return un16AcoA < un16AcoB;
    }
    return CHANNEL_n16ChannelId(hA) < CHANNEL_n16ChannelId(hB);
}

// Reorders in place and leaves the current index alone, so it may run only outside an iteration.
// Entries that compare equal keep their order. Telling the listeners is left to the caller.
void vSortBroadcast(CATEGORY_STRUCT* psCat)
{
    std::stable_sort(psCat->pahEntries, psCat->pahEntries + psCat->un16Count, bBroadcastBefore);
    psCat->un8ResortPending = 0;
}

// The channel of a channel id in the category's cache: null for AUDIO_ID_NONE (a reserved
// slot); FALSE when an id names no cached channel.
bool bChannelOf(CATEGORY_STRUCT* psCat, int16_t n16ChannelId, KRA_OBJECT* phChannel)
{
    *phChannel = KRA_INVALID_OBJECT;
    // Succeeds with a null channel, so the editing calls can put in a reserved slot by passing
    // AUDIO_ID_NONE. That is why callers must look at the result and not at the handle to see a
    // failure.
    if (n16ChannelId == AUDIO_ID_NONE)
    {
        return true;
    }
    *phChannel = CCACHE_hGetChannel(KRAO_hParent(psCat), AUDIO_ID_NONE, n16ChannelId, FALSE);
    // The lookup passes FALSE where bRestoreChannel passes TRUE, so editing works with channels
    // already cached and an unknown id is an error.
    return *phChannel != KRA_INVALID_OBJECT;
}

// The uniqueness rule for putting a channel in: 0 go on (with replace its old entry is gone, so
// the channel moves), 19 (ALREADY_PRESENT) refused.
KRA_RETURN_CODE_ENUM eMakeRoom(CATEGORY_STRUCT* psCat, KRA_OBJECT hChannel)
{
    // A null channel counts as not present, so even a unique category can hold several reserved
    // slots.
    const int32_t n32Present = (hChannel != KRA_INVALID_OBJECT) ? n32IndexOf(psCat, hChannel) : -1;
    if (psCat->un8Unique == 0 || n32Present < 0)
    {
        return KRA_RETURN_CODE_SUCCESS;
    }
    // The replace flag has a say only in a unique category, since the test above has already let
    // the others through. Appending A to [A, B, C] is refused without it; with it the list becomes
    // [B, C] and then [B, C, A].
    if (psCat->un8Replace == 0)
    {
        return KRA_RETURN_CODE_ALREADY_PRESENT;
    }
    // This shifts later entries and may move the current index, so callers work out their insert
    // position after this call.
    vRemoveAt(psCat, static_cast<uint16_t>(n32Present));
    return KRA_RETURN_CODE_SUCCESS;
}

// The editing calls' common checks: a valid user category inside an iteration.
KRA_RETURN_CODE_ENUM eEditable(CATEGORY_STRUCT* psCat)
{
    // The first failing check decides the result: a broadcast category reports itself as such even
    // outside an iteration, where another kind gives NOT_READY. Editing at the current entry makes
    // sense only while CATEGORY_eIterate is running its callback.
    if (psCat == nullptr)
    {
        return KRA_RETURN_CODE_ERROR;
    }
    if (psCat->un8Kind == CATEGORY_KIND_BROADCAST)
    {
        return CATEGORY_RESULT_BROADCAST;
    }
    if (psCat->n32Current < 0)
    {
        return KRA_RETURN_CODE_NOT_READY;
    }
    return KRA_RETURN_CODE_SUCCESS;
}

// Inserts a channel id next to the current entry (after it, or before it).
KRA_RETURN_CODE_ENUM eInsertAtCurrent(CATEGORY_OBJECT hCategory, int16_t n16ChannelId, bool bAfter)
{
    CATEGORY_STRUCT* psCat = psCategory(hCategory);
    KRA_RETURN_CODE_ENUM eResult = eEditable(psCat);
    if (eResult != KRA_RETURN_CODE_SUCCESS)
    {
        return eResult;
    }
    KRA_OBJECT hChannel = KRA_INVALID_OBJECT;
    if (!bChannelOf(psCat, n16ChannelId, &hChannel))
    {
        return KRA_RETURN_CODE_ERROR;
    }
    // Looked up before eMakeRoom so that a move of the current entry onto itself is caught while
    // the entry is still there. Otherwise eMakeRoom would take out the very entry the position is
    // counted from.
    const int32_t n32Present = (hChannel != KRA_INVALID_OBJECT) ? n32IndexOf(psCat, hChannel) : -1;
    if (n32Present >= 0 && n32Present == psCat->n32Current && psCat->un8CurrentRemoved == 0 &&
        psCat->un8Unique == 1 && psCat->un8Replace == 1)
    {
        // Moving the current entry next to itself changes nothing.
        return KRA_RETURN_CODE_SUCCESS;
    }
    eResult = eMakeRoom(psCat, hChannel);
    if (eResult != KRA_RETURN_CODE_SUCCESS)
    {
        return eResult;
    }
    // After a removal the position is the entry before the removed one, which now sits just
    // before the iteration's index.
    const int32_t n32Position = psCat->n32Current - ((psCat->un8CurrentRemoved == 1) ? 1 : 0);
    // In [A, B, C] with B current, after gives index 2 and before gives 1, and bInsertAt then
    // moves the current index to 2 so B stays current. Once B is removed the list is [A, C] with
    // position 0, so after gives 1, between A and C.
    int32_t n32At = bAfter ? n32Position + 1 : n32Position;
    // Needed when the first entry was removed: the position is then -1, and before would ask for
    // index -1. The upper bound lets an insert land at the end of the list.
    n32At = std::clamp<int32_t>(n32At, 0, psCat->un16Count);
    if (!bInsertAt(psCat, static_cast<uint16_t>(n32At), hChannel))
    {
        return KRA_RETURN_CODE_ERROR;
    }
    vDeliver(psCat, CATEGORY_EVENT_CHANNELS);
    return KRA_RETURN_CODE_SUCCESS;
}

// Every member channel hears that the category changed its names or art.
void vNotifyMembers(CATEGORY_STRUCT* psCat)
{
    // A channel with several entries is told once, at its first one: for [A, B, A] the search
    // finds index 0 for the last A, which differs from 2, so that entry is passed over.
    for (uint16_t un16Index = 0; un16Index < psCat->un16Count; ++un16Index)
    {
        KRA_OBJECT hChannel = psCat->pahEntries[un16Index];
        if (hChannel != KRA_INVALID_OBJECT && n32IndexOf(psCat, hChannel) == un16Index)
        {
            CHANNEL_vNotify(hChannel, CHANNEL_EVENT_CATEGORY);
        }
    }
}

// The first use creates the STRING as a child of the category, with the given capacity; later ones
// change the same object in place, so a handle fetched earlier sees the new text. The capacity has
// no part in a change. CATEGORY_vDestroy destroys the STRING.
bool bSetName(CATEGORY_STRUCT* psCat, STRING_OBJECT* phName, const char* pacText, size_t tCapacity)
{
    if (*phName == nullptr)
    {
        *phName = STRING_hCreateChild(psCat, pacText, strlen(pacText), tCapacity);
        return *phName != nullptr;
    }
    return STRING_bModifyCStr(*phName, pacText) == TRUE;
}

void vMemberChanged(KRA_OBJECT /*hChannel*/, uint32_t un32Events, void* pvCategory)
{
    // The result of the re-sort below can be dropped: during an iteration CATEGORY_eResort notes
    // the request and the iteration carries it out at its end.
    CATEGORY_STRUCT* psCat = psCategory(pvCategory);
    // A new channel id moves the channel within the broadcast order.
    if (psCat != nullptr && un32Events == CHANNEL_EVENT_CHANNEL_ID &&
        psCat->un8Kind == CATEGORY_KIND_BROADCAST)
    {
        (void)CATEGORY_eResort(psCat);
    }
}

// Tag helpers of the configuration form; each FALSE on any failure.
bool bSetInteger(TAG_OBJECT hParent, const char* pacName, int32_t n32Value)
{
    TAG_OBJECT hTag = TAG_INVALID_OBJECT;
    // A success code alone is not enough; the handle has to be valid as well before a value is
    // written through it. The && chain stops at the first step that fails.
    return TAG_eGet(pacName, hParent, &hTag, nullptr, TRUE) == KRA_RETURN_CODE_SUCCESS &&
           hTag != TAG_INVALID_OBJECT &&
           TAG_eSetTagValue(hTag, TAG_TYPE_INTEGER, &n32Value, sizeof(n32Value), FALSE) ==
               KRA_RETURN_CODE_SUCCESS;
}

bool bGetInteger(TAG_OBJECT hParent, const char* pacName, int32_t* pn32Value)
{
    TAG_OBJECT hTag = TAG_INVALID_OBJECT;
    // TAG_eGetTagValue takes the address of a pointer. It is aimed at the caller's integer, which
    // is where the value must arrive, as nothing is copied back afterwards.
    int32_t* pn32 = pn32Value;
    return TAG_eGet(pacName, hParent, &hTag, nullptr, FALSE) == KRA_RETURN_CODE_SUCCESS &&
           hTag != TAG_INVALID_OBJECT &&
           TAG_eGetTagValue(hTag, TAG_TYPE_INTEGER, &pn32, nullptr) == KRA_RETURN_CODE_SUCCESS;
}

// Writes the service ids of the entries over the "ServiceId" children in order, adds the missing
// ones and removes the surplus.
bool bSaveChannels(CATEGORY_STRUCT* psCat, TAG_OBJECT hChannels)
{
    // A single cursor walks the stored children alongside the entries and is never reset. With 10,
    // 20, 30 stored and entries 5, 7, the first two children are overwritten to 5 and 7, and 30 is
    // removed by the last loop.
    TAG_OBJECT hChild = TAG_INVALID_OBJECT;
    if (TAG_eFirstChild(hChannels, &hChild) != KRA_RETURN_CODE_SUCCESS)
    {
        return false;
    }
    for (uint16_t un16Index = 0; un16Index < psCat->un16Count; ++un16Index)
    {
        // Reserved slots are passed in as well, relying on the getter to answer AUDIO_ID_NONE for
        // them. Such an entry uses up no child, so its place in the list is not stored.
        const int16_t n16ServiceId = CHANNEL_n16ServiceId(psCat->pahEntries[un16Index]);
        if (n16ServiceId == AUDIO_ID_NONE)
        {
            // A reserved slot or a channel the module has not named has nothing to store.
            continue;
        }
        // The next "ServiceId" child, skipping anything else.
        while (hChild != TAG_INVALID_OBJECT && !bSameText(CATEGORY_TAG_SERVICE_ID, TAG_hName(hChild)))
        {
            if (TAG_eNextSibling(hChild, &hChild) != KRA_RETURN_CODE_SUCCESS)
            {
                return false;
            }
        }
        // Holds the child to write while the cursor moves on below, so the next entry does not
        // overwrite the same child.
        TAG_OBJECT hTag = hChild;
        if (hTag == TAG_INVALID_OBJECT)
        {
            // Once the cursor has run out it stays invalid, and further entries each add a child
            // here. The removal loop below therefore does not run over children added in this
            // call.
            if (TAG_eAdd(CATEGORY_TAG_SERVICE_ID, hChannels, &hTag, nullptr) != KRA_RETURN_CODE_SUCCESS ||
                hTag == TAG_INVALID_OBJECT)
            {
                return false;
            }
        }
        else if (TAG_eNextSibling(hChild, &hChild) != KRA_RETURN_CODE_SUCCESS)
        {
            return false;
        }
        const int32_t n32Value = n16ServiceId;
        if (TAG_eSetTagValue(hTag, TAG_TYPE_INTEGER, &n32Value, sizeof(n32Value), FALSE) !=
            KRA_RETURN_CODE_SUCCESS)
        {
            return false;
        }
    }
    // What the cursor has not passed yet is left over from a longer list. Without this, the
    // removed channels would come back at the next restore.
    while (hChild != TAG_INVALID_OBJECT)
    {
        // The next sibling is fetched first, because the child may be removed below and could not
        // be asked for its neighbour afterwards.
        TAG_OBJECT hNext = TAG_INVALID_OBJECT;
        if (TAG_eNextSibling(hChild, &hNext) != KRA_RETURN_CODE_SUCCESS)
        {
            return false;
        }
        // Children with another name stay where they are; both loops step over them without
        // changing them.
        if (bSameText(CATEGORY_TAG_SERVICE_ID, TAG_hName(hChild)) &&
            TAG_eRemove(hChild, FALSE) != KRA_RETURN_CODE_SUCCESS)
        {
            return false;
        }
        hChild = hNext;
    }
    return true;
}

// Collects the stored service ids of "Channels" as channels of the cache (found or made);
// ids outside 0..0x7ffe are skipped.
struct RESTORE_STRUCT
{
    CCACHE_OBJECT hCache;    // where the channels are found or made
    KRA_OBJECT* pahChannels; // "CATEGORY: Serialization Channels Array"
    uint32_t un32Count;      // channels collected
    uint32_t un32Capacity;   // room in pahChannels
    bool bFailed;            // a stored value could not be read
};

// Called for the children of "Channels" in turn. TRUE goes on to the next child, also past one
// that is skipped; FALSE ends the walk. Skipping a bad entry keeps the rest of the stored list
// usable.
BOOLEAN bRestoreChannel(TAG_OBJECT hChild, void* pvArg)
{
    RESTORE_STRUCT* psRestore = static_cast<RESTORE_STRUCT*>(pvArg);
    if (!bSameText(CATEGORY_TAG_SERVICE_ID, TAG_hName(hChild)))
    {
        return TRUE;
    }
    int32_t n32Value = 0;
    int32_t* pn32 = &n32Value;
    if (TAG_eGetTagValue(hChild, TAG_TYPE_INTEGER, &pn32, nullptr) != KRA_RETURN_CODE_SUCCESS)
    {
        return TRUE;
    }
    // The range test comes before the cast to int16_t below, so the cast loses nothing. The count
    // test protects the array, whose size was fixed from the number of children before the walk
    // began.
    if (n32Value < 0 || n32Value >= AUDIO_ID_NONE || psRestore->un32Count >= psRestore->un32Capacity)
    {
        return TRUE;
    }
    // Looked up by service id, with no channel id given. The TRUE asks the cache to make the
    // channel when it has none, so a stored list can be restored before its channels are known.
    KRA_OBJECT hChannel =
        CCACHE_hGetChannel(psRestore->hCache, static_cast<int16_t>(n32Value), AUDIO_ID_NONE, TRUE);
    if (hChannel == KRA_INVALID_OBJECT)
    {
        // The flag carries the failure out, because the caller does not rely on the walk's return
        // code alone to learn that it was cut short. CATEGORY_n16Restore then drops the whole
        // category and not just this channel.
        psRestore->bFailed = true;
        return FALSE;
    }
    psRestore->pahChannels[psRestore->un32Count++] = hChannel;
    return TRUE;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Create and destroy
// ---------------------------------------------------------------------------------------------

CATEGORY_OBJECT CATEGORY_hCreate(CCACHE_OBJECT hCache, uint8_t un8Kind, int16_t n16Id,
                                 const char* pacLongName, const char* pacShortName, uint16_t un16Reserved,
                                 BOOLEAN bUnique, BOOLEAN bReplace)
{
    // The id, kind and names are checked before anything is allocated, so these refusals have
    // nothing to undo.
    if (!bIdInRange(un8Kind, n16Id))
    {
        return KRA_INVALID_OBJECT;
    }
    // An empty text counts as no name. A broadcast category may do without both; for the other
    // kinds one is enough, because it is used for the other as well.
    const bool bLong = pacLongName != nullptr && pacLongName[0] != '\0';
    const bool bShort = pacShortName != nullptr && pacShortName[0] != '\0';
    if (!bLong && !bShort && un8Kind != CATEGORY_KIND_BROADCAST)
    {
        return KRA_INVALID_OBJECT;
    }
    char acName[KRAO_NAME_BUFFER_SIZE];
    (void)snprintf(acName, sizeof(acName), CATEGORY_NAME_FORMAT, static_cast<unsigned>(n16Id));
    // The cache becomes the parent. This is more than ownership: bChannelOf and CATEGORY_eIterate
    // get the cache back through KRAO_hParent.
    CATEGORY_STRUCT* psCat =
        static_cast<CATEGORY_STRUCT*>(KRAO_hCreate(acName, sizeof(CATEGORY_STRUCT), hCache, 0));
    if (psCat == nullptr)
    {
        return KRA_INVALID_OBJECT;
    }
    psCat->un8Kind = un8Kind;
    psCat->n16Id = n16Id;
    psCat->un16AppValue = CATEGORY_APP_VALUE_NONE;
    // 0 is a valid index, so -1 has to be written here; a zero left in place would look like a
    // running iteration and make sorting and iterating answer NOT_READY.
    psCat->n32Current = -1;
    psCat->un32SavedSuppression = CATEGORY_EVENT_ALL;
    psCat->un8Unique = (bUnique == TRUE) ? 1 : 0;
    psCat->un8Replace = (bReplace == TRUE) ? 1 : 0;
    (void)snprintf(psCat->acListName, sizeof(psCat->acListName), CATEGORY_LIST_NAME_FORMAT,
                   static_cast<unsigned>(n16Id));
    (void)KRAU_bInitialize(&psCat->sNotify, psCat, CATEGORY_INITIAL_EVENTS, CATEGORY_EVENT_ALL, nullptr,
                           nullptr);
    // Set after the notification list is ready and before the first step that can fail.
    // CATEGORY_vDestroy refuses an object without the signature, so a failed build could not be
    // cleaned up if this came later.
    psCat->un32Signature = CATEGORY_SIGNATURE;
    bool bBuilt = true;
    if (bLong || bShort)
    {
        // One empty name takes the other.
        bBuilt = bSetName(psCat, &psCat->hLongName, bLong ? pacLongName : pacShortName,
                          CATEGORY_LONG_NAME_CAPACITY) &&
                 bSetName(psCat, &psCat->hShortName, bShort ? pacShortName : pacLongName,
                          CATEGORY_SHORT_NAME_CAPACITY);
    }
    if (bBuilt && un16Reserved > 0)
    {
        // For 5 reserved slots the array gets room for 8 and the count becomes 5, all null. On
        // failure the count stays 0, so the clean-up below does not walk an array that was never
        // allocated.
        bBuilt = bReserve(psCat, un16Reserved);
        psCat->un16Count = bBuilt ? un16Reserved : 0;
    }
    if (!bBuilt)
    {
        CATEGORY_vDestroy(psCat);
        return KRA_INVALID_OBJECT;
    }
    return psCat;
}

// Takes a category down in an order that keeps it readable for its listeners: channels out, the
// destruction delivered, then names and object. It also serves CATEGORY_hCreate for a half-built
// category, hence the null checks on the array and the names.
void CATEGORY_vDestroy(CATEGORY_OBJECT hCategory)
{
    CATEGORY_STRUCT* psCat = psCategory(hCategory);
    if (psCat == nullptr)
    {
        return;
    }
    // The channels leaving tell nobody here; only the destruction itself is delivered.
    (void)KRAU_un32SuppressEvents(&psCat->sNotify, CATEGORY_EVENT_ALL);
    // Removing goes through vRemoveAt and not a plain free, so each channel is detached and none
    // keeps a callback into this category. Working from the end means no entries have to be
    // shifted.
    while (psCat->un16Count > 0)
    {
        vRemoveAt(psCat, static_cast<uint16_t>(psCat->un16Count - 1));
    }
    if (psCat->pahEntries != nullptr)
    {
        OSAL_vMemoryFree(psCat->pahEntries);
        psCat->pahEntries = nullptr;
    }
    (void)KRAU_un32UnsuppressEvents(&psCat->sNotify, CATEGORY_EVENT_ALL);
    // Delivered while the signature, id and names still stand, so a listener can identify the
    // category. It finds the list already empty.
    vDeliver(psCat, CATEGORY_EVENT_DESTROYED);
    KRAU_vDestroy(&psCat->sNotify);
    for (STRING_OBJECT* phName : {&psCat->hShortName, &psCat->hLongName})
    {
        if (*phName != nullptr)
        {
            STRING_vDestroyInternal(*phName);
            *phName = nullptr;
        }
    }
    // From here on psCategory no longer takes the handle for a category. It has to come after the
    // delivery above, whose listeners still call the getters.
    psCat->un32Signature = 0;
    KRAO_vDestroy(psCat);
}

// ---------------------------------------------------------------------------------------------
// Getters
// ---------------------------------------------------------------------------------------------

int16_t CATEGORY_n16CategoryId(CATEGORY_OBJECT hCategory)
{
    CATEGORY_STRUCT* psCat = psCategory(hCategory);
    return (psCat != nullptr) ? psCat->n16Id : AUDIO_ID_NONE;
}

uint8_t CATEGORY_un8Kind(CATEGORY_OBJECT hCategory)
{
    CATEGORY_STRUCT* psCat = psCategory(hCategory);
    return (psCat != nullptr) ? psCat->un8Kind : CATEGORY_KIND_INVALID;
}

STRING_OBJECT CATEGORY_hShortName(CATEGORY_OBJECT hCategory)
{
    CATEGORY_STRUCT* psCat = psCategory(hCategory);
    // Null has two meanings: not a category, or a broadcast category without names.
    // CATEGORY_un8Kind tells them apart.
    return (psCat != nullptr) ? psCat->hShortName : nullptr;
}

STRING_OBJECT CATEGORY_hLongName(CATEGORY_OBJECT hCategory)
{
    CATEGORY_STRUCT* psCat = psCategory(hCategory);
    return (psCat != nullptr) ? psCat->hLongName : nullptr;
}

uint16_t CATEGORY_un16NumEntries(CATEGORY_OBJECT hCategory)
{
    CATEGORY_STRUCT* psCat = psCategory(hCategory);
    // Reserved slots are counted too, so the number can be higher than that of the channels
    // present.
    return (psCat != nullptr) ? psCat->un16Count : 0;
}

uint32_t CATEGORY_un32EventMask(CATEGORY_OBJECT hCategory)
{
    CATEGORY_STRUCT* psCat = psCategory(hCategory);
    return (psCat != nullptr) ? KRAU_un32TakeEvents(&psCat->sNotify) : 0;
}

KRA_OBJECT CATEGORY_hChannelAt(CATEGORY_OBJECT hCategory, uint16_t un16Index)
{
    CATEGORY_STRUCT* psCat = psCategory(hCategory);
    // Null stands for an index past the end as well as for a reserved slot; compare the index with
    // CATEGORY_un16NumEntries to tell which.
    return (psCat != nullptr && un16Index < psCat->un16Count) ? psCat->pahEntries[un16Index]
                                                              : KRA_INVALID_OBJECT;
}

int32_t CATEGORY_n32IndexOfChannelId(CATEGORY_OBJECT hCategory, int16_t n16ChannelId)
{
    CATEGORY_STRUCT* psCat = psCategory(hCategory);
    // The validity check sits in the loop condition, so a bad handle falls through to -1. Reserved
    // slots are skipped before the id is asked for, and the first match wins when a channel
    // appears more than once.
    for (uint16_t un16Index = 0; psCat != nullptr && un16Index < psCat->un16Count; ++un16Index)
    {
        if (psCat->pahEntries[un16Index] != KRA_INVALID_OBJECT &&
            CHANNEL_n16ChannelId(psCat->pahEntries[un16Index]) == n16ChannelId)
        {
            return un16Index;
        }
    }
    return -1;
}

int32_t CATEGORY_n32IndexOfServiceId(CATEGORY_OBJECT hCategory, int16_t n16ServiceId)
{
    CATEGORY_STRUCT* psCat = psCategory(hCategory);
    // Works as the search by channel id does: first match, reserved slots passed over, -1 for no
    // match or a bad handle.
    for (uint16_t un16Index = 0; psCat != nullptr && un16Index < psCat->un16Count; ++un16Index)
    {
        if (psCat->pahEntries[un16Index] != KRA_INVALID_OBJECT &&
            CHANNEL_n16ServiceId(psCat->pahEntries[un16Index]) == n16ServiceId)
        {
            return un16Index;
        }
    }
    return -1;
}

// Tells repeated entries of one channel apart by counting the same channel id before the index.
// For ids 4, 9, 4, 4 the entry at 3 gives 2 and the entry at 0 gives 0. The 0 also stands for a
// reserved slot, an index past the end and a bad handle.
uint32_t CATEGORY_un32Occurrence(CATEGORY_OBJECT hCategory, uint16_t un16Index)
{
    CATEGORY_STRUCT* psCat = psCategory(hCategory);
    if (psCat == nullptr || un16Index >= psCat->un16Count ||
        psCat->pahEntries[un16Index] == KRA_INVALID_OBJECT)
    {
        return 0;
    }
    const int16_t n16ChannelId = CHANNEL_n16ChannelId(psCat->pahEntries[un16Index]);
    uint32_t un32Earlier = 0;
    for (uint16_t un16Before = 0; un16Before < un16Index; ++un16Before)
    {
        if (psCat->pahEntries[un16Before] != KRA_INVALID_OBJECT &&
            CHANNEL_n16ChannelId(psCat->pahEntries[un16Before]) == n16ChannelId)
        {
            ++un32Earlier;
        }
    }
    return un32Earlier;
}

KRA_OBJECT CATEGORY_hArt(CATEGORY_OBJECT hCategory)
{
    CATEGORY_STRUCT* psCat = psCategory(hCategory);
    return (psCat != nullptr) ? psCat->hArt : KRA_INVALID_OBJECT;
}

// ---------------------------------------------------------------------------------------------
// Membership and order
// ---------------------------------------------------------------------------------------------

BOOLEAN CATEGORY_bAddChannel(CATEGORY_OBJECT hCategory, KRA_OBJECT hChannel)
{
    CATEGORY_STRUCT* psCat = psCategory(hCategory);
    if (psCat == nullptr || hChannel == KRA_INVALID_OBJECT)
    {
        return FALSE;
    }
    // Adding is idempotent: a channel already in the list is a success without an event, whatever
    // the uniqueness flags say. CATEGORY_eAppend differs here and can add a second entry.
    if (n32IndexOf(psCat, hChannel) >= 0)
    {
        return TRUE;
    }
    uint16_t un16At = psCat->un16Count;
    if (psCat->un8Kind == CATEGORY_KIND_BROADCAST)
    {
        // A binary search for the first entry that sorts after the channel, so equal entries stay
        // ahead of it. It relies on the list already being in broadcast order. The other kinds
        // keep the order of adding and take the end of the list.
        un16At =
            static_cast<uint16_t>(std::upper_bound(psCat->pahEntries, psCat->pahEntries + psCat->un16Count,
                                                   hChannel, bBroadcastBefore) -
                                  psCat->pahEntries);
    }
    if (!bInsertAt(psCat, un16At, hChannel))
    {
        return FALSE;
    }
    vDeliver(psCat, CATEGORY_EVENT_CHANNELS);
    return TRUE;
}

void CATEGORY_vRemoveChannel(CATEGORY_OBJECT hCategory, KRA_OBJECT hChannel, BOOLEAN bQuiet)
{
    CATEGORY_STRUCT* psCat = psCategory(hCategory);
    if (psCat == nullptr || hChannel == KRA_INVALID_OBJECT)
    {
        return;
    }
    bool bRemoved = false;
    // The search starts again after each removal because the indexes have shifted. It runs until
    // no entry is left, so duplicates go too and the last removal detaches the channel.
    for (int32_t n32At = n32IndexOf(psCat, hChannel); n32At >= 0; n32At = n32IndexOf(psCat, hChannel))
    {
        vRemoveAt(psCat, static_cast<uint16_t>(n32At));
        bRemoved = true;
    }
    // One event covers all the removed entries, and a channel that was not in the list causes
    // none. With bQuiet the list changes without any event, so the caller has to tell the
    // listeners if they need to know.
    if (bRemoved && bQuiet != TRUE)
    {
        vDeliver(psCat, CATEGORY_EVENT_CHANNELS);
    }
}

KRA_RETURN_CODE_ENUM CATEGORY_eResort(CATEGORY_OBJECT hCategory)
{
    CATEGORY_STRUCT* psCat = psCategory(hCategory);
    if (psCat == nullptr)
    {
        return KRA_RETURN_CODE_INVALID_OBJECT;
    }
    if (psCat->un8Kind != CATEGORY_KIND_BROADCAST)
    {
        return KRA_RETURN_CODE_NOT_SUPPORTED;
    }
    if (psCat->n32Current >= 0)
    {
        // Sorted once the iteration is over, so the walk keeps its order.
        psCat->un8ResortPending = 1;
        // NOT_READY here means postponed, not lost: CATEGORY_eIterate sorts and delivers the event
        // when it ends. The caller need not ask again.
        return KRA_RETURN_CODE_NOT_READY;
    }
    vSortBroadcast(psCat);
    vDeliver(psCat, CATEGORY_EVENT_CHANNELS);
    return KRA_RETURN_CODE_SUCCESS;
}

KRA_RETURN_CODE_ENUM CATEGORY_eSetChannels(CATEGORY_OBJECT hCategory, const KRA_OBJECT* pahChannels,
                                           uint32_t un32Count)
{
    CATEGORY_STRUCT* psCat = psCategory(hCategory);
    // A null array is fine with a count of 0; the call then just empties the list.
    if (psCat == nullptr || (un32Count > 0 && pahChannels == nullptr))
    {
        return KRA_RETURN_CODE_INVALID_INPUT;
    }
    if (psCat->un8Kind == CATEGORY_KIND_BROADCAST)
    {
        return KRA_RETURN_CODE_NOT_SUPPORTED;
    }
    if (psCat->n32Current >= 0)
    {
        return KRA_RETURN_CODE_NOT_READY;
    }
    // The list is emptied before anything is put in, so eMakeRoom below judges duplicates within
    // the new channels alone.
    while (psCat->un16Count > 0)
    {
        vRemoveAt(psCat, static_cast<uint16_t>(psCat->un16Count - 1));
    }
    KRA_RETURN_CODE_ENUM eResult = KRA_RETURN_CODE_SUCCESS;
    for (uint32_t un32Index = 0; un32Index < un32Count; ++un32Index)
    {
        // A channel refused as already present is skipped and does not fail the call. For A, B, A
        // a unique category ends as [A, B] without replace and as [B, A] with it; one that is not
        // unique keeps all three.
        if (eMakeRoom(psCat, pahChannels[un32Index]) == KRA_RETURN_CODE_SUCCESS &&
            !bInsertAt(psCat, psCat->un16Count, pahChannels[un32Index]))
        {
            eResult = KRA_RETURN_CODE_ERROR;
            break;
        }
    }
    // Also reached after a failure, since the list has changed by then: it holds the entries put
    // in before the one that failed. The whole exchange makes a single event.
    vDeliver(psCat, CATEGORY_EVENT_CHANNELS);
    return eResult;
}

KRA_RETURN_CODE_ENUM CATEGORY_eAppend(CATEGORY_OBJECT hCategory, KRA_OBJECT hChannel)
{
    CATEGORY_STRUCT* psCat = psCategory(hCategory);
    if (psCat == nullptr)
    {
        return KRA_RETURN_CODE_INVALID_OBJECT;
    }
    if (psCat->un8Kind == CATEGORY_KIND_BROADCAST)
    {
        return CATEGORY_RESULT_BROADCAST;
    }
    // A null channel passes this check and is appended as a reserved slot. There is no iteration
    // check, so the call also works inside a callback: a new entry at the end lies beyond the
    // current one and is met if the walk gets there.
    const KRA_RETURN_CODE_ENUM eResult = eMakeRoom(psCat, hChannel);
    if (eResult != KRA_RETURN_CODE_SUCCESS)
    {
        return eResult;
    }
    if (!bInsertAt(psCat, psCat->un16Count, hChannel))
    {
        return KRA_RETURN_CODE_ERROR;
    }
    vDeliver(psCat, CATEGORY_EVENT_CHANNELS);
    return KRA_RETURN_CODE_SUCCESS;
}

// ---------------------------------------------------------------------------------------------
// Iteration and editing at the current entry
// ---------------------------------------------------------------------------------------------

KRA_RETURN_CODE_ENUM CATEGORY_eIterate(CATEGORY_OBJECT hCategory, CATEGORY_ITERATE_CALLBACK tnCallback,
                                       void* pvArgument)
{
    if (tnCallback == nullptr)
    {
        return KRA_RETURN_CODE_INVALID_INPUT;
    }
    CATEGORY_STRUCT* psCat = psCategory(hCategory);
    if (psCat == nullptr)
    {
        return KRA_RETURN_CODE_INVALID_OBJECT;
    }
    // There is one current index per category, so a second walk started from within a callback
    // would overwrite the first one's place. It is refused instead.
    if (psCat->n32Current >= 0)
    {
        return KRA_RETURN_CODE_NOT_READY;
    }
    if (psCat->un16Count == 0)
    {
        return KRA_RETURN_CODE_NOTHING_THERE;
    }
    psCat->n32Current = 0;
    for (;;)
    {
        // Belongs to the entry about to be visited. Left over from the previous step, it would
        // make the editing calls treat this entry as removed already.
        psCat->un8CurrentRemoved = 0;
        // May be null for a reserved slot, which is handed to the callback like any other entry.
        // The index is in range because the step below wraps it to the present count.
        KRA_OBJECT hChannel = psCat->pahEntries[psCat->n32Current];
        if (CHANNEL_bNotInLineup(hChannel) == TRUE)
        {
            (void)CCACHE_bRequestChannelInfo(KRAO_hParent(psCat), CHANNEL_n16ServiceId(hChannel));
        }
        // The callback's return value is the step: positive goes forward, negative goes back, 0
        // ends the walk. Since the index wraps round, the walk does not stop by itself at the end
        // of the list; the callback has to return 0.
        const int16_t n16Step =
            tnCallback(psCat, static_cast<uint16_t>(psCat->n32Current), hChannel, pvArgument);
        // The count is checked again because the callback may have emptied the list, and the wrap
        // below would then divide by 0.
        if (n16Step == 0 || psCat->un16Count == 0)
        {
            break;
        }
        // After a removal the entry that followed the removed one sits at its index: a forward
        // step counts from the one before it.
        const int32_t n32From =
            (psCat->un8CurrentRemoved == 1 && n16Step > 0) ? psCat->n32Current - 1 : psCat->n32Current;
        // In [A, B, C] with B removed at index 1, a step of 1 counts from 0 and reaches C, now at
        // 1; a step of -1 counts from 1 and reaches A. Without removals, 1 from the last of three
        // wraps to 0 and -1 from 0 wraps to 2.
        psCat->n32Current = CCACHE_n32FloorMod(n32From + n16Step, psCat->un16Count);
    }
    // Cleared before the postponed sort and its event, so the sort has no current entry to disturb
    // and a listener that iterates or sorts is not refused.
    psCat->n32Current = -1;
    psCat->un8CurrentRemoved = 0;
    if (psCat->un8ResortPending == 1)
    {
        vSortBroadcast(psCat);
        vDeliver(psCat, CATEGORY_EVENT_CHANNELS);
    }
    return KRA_RETURN_CODE_SUCCESS;
}

KRA_RETURN_CODE_ENUM CATEGORY_eInsertAfterCurrent(CATEGORY_OBJECT hCategory, int16_t n16ChannelId)
{
    return eInsertAtCurrent(hCategory, n16ChannelId, true);
}

KRA_RETURN_CODE_ENUM CATEGORY_eInsertBeforeCurrent(CATEGORY_OBJECT hCategory, int16_t n16ChannelId)
{
    return eInsertAtCurrent(hCategory, n16ChannelId, false);
}

KRA_RETURN_CODE_ENUM CATEGORY_eReplaceCurrent(CATEGORY_OBJECT hCategory, int16_t n16ChannelId)
{
    CATEGORY_STRUCT* psCat = psCategory(hCategory);
    KRA_RETURN_CODE_ENUM eResult = eEditable(psCat);
    if (eResult != KRA_RETURN_CODE_SUCCESS)
    {
        return eResult;
    }
    // Once the current entry has been removed, its index belongs to the entry that followed, which
    // must not be overwritten in its place. After the last entry is removed the index may also lie
    // past the end.
    if (psCat->un8CurrentRemoved == 1 || psCat->n32Current >= psCat->un16Count)
    {
        return KRA_RETURN_CODE_NOT_READY;
    }
    KRA_OBJECT hChannel = KRA_INVALID_OBJECT;
    if (!bChannelOf(psCat, n16ChannelId, &hChannel))
    {
        return KRA_RETURN_CODE_ERROR;
    }
    KRA_OBJECT hOld = psCat->pahEntries[psCat->n32Current];
    // Putting in what is already there is a success without an event. This also covers a reserved
    // slot replaced by a reserved slot.
    if (hOld == hChannel)
    {
        return KRA_RETURN_CODE_SUCCESS;
    }
    eResult = eMakeRoom(psCat, hChannel);
    if (eResult != KRA_RETURN_CODE_SUCCESS)
    {
        return eResult;
    }
    // The channel is attached before it is written into the slot, as bAttach would otherwise take
    // it for a member already.
    if (psCat->n32Current >= psCat->un16Count || !bAttach(psCat, hChannel))
    {
        return KRA_RETURN_CODE_ERROR;
    }
    // Read through the index again, as eMakeRoom may have moved it. With unique and replace,
    // putting A in place of C in [A, B, C] first gives [B, C] with current 1, and then [B, A].
    hOld = psCat->pahEntries[psCat->n32Current];
    psCat->pahEntries[psCat->n32Current] = hChannel;
    // After the slot is overwritten, so the old channel is detached only if it has no other entry.
    vDetachIfGone(psCat, hOld);
    vDeliver(psCat, CATEGORY_EVENT_CHANNELS);
    return KRA_RETURN_CODE_SUCCESS;
}

KRA_RETURN_CODE_ENUM CATEGORY_eRemoveCurrent(CATEGORY_OBJECT hCategory)
{
    CATEGORY_STRUCT* psCat = psCategory(hCategory);
    if (psCat == nullptr)
    {
        return KRA_RETURN_CODE_INVALID_OBJECT;
    }
    if (psCat->un8Kind == CATEGORY_KIND_BROADCAST)
    {
        return CATEGORY_RESULT_BROADCAST;
    }
    // A second removal in the same callback is refused by the flag; without it, the call would
    // take out the entry that followed, which the callback has not been shown.
    if (psCat->n32Current < 0 || psCat->un8CurrentRemoved == 1 || psCat->n32Current >= psCat->un16Count)
    {
        return KRA_RETURN_CODE_NOT_READY;
    }
    const int32_t n32At = psCat->n32Current;
    // The iteration keeps its index: the entry that followed now stands there.
    psCat->n32Current = -1;
    vRemoveAt(psCat, static_cast<uint16_t>(n32At));
    psCat->n32Current = n32At;
    // CATEGORY_eIterate and eInsertAtCurrent read this to count from the entry before the gap. It
    // is set before the event goes out, so a listener that edits sees the right state.
    psCat->un8CurrentRemoved = 1;
    vDeliver(psCat, CATEGORY_EVENT_CHANNELS);
    return KRA_RETURN_CODE_SUCCESS;
}

KRA_RETURN_CODE_ENUM CATEGORY_eSort(CATEGORY_OBJECT hCategory, int16_t (*n16Compare)(KRA_OBJECT, KRA_OBJECT))
{
    CATEGORY_STRUCT* psCat = psCategory(hCategory);
    if (psCat == nullptr || n16Compare == nullptr)
    {
        return KRA_RETURN_CODE_INVALID_INPUT;
    }
    if (psCat->un8Kind == CATEGORY_KIND_BROADCAST)
    {
        return CATEGORY_RESULT_BROADCAST;
    }
    // Refused outright, where a broadcast re-sort would be postponed: nothing remembers the
    // comparison function until the iteration ends.
    if (psCat->n32Current >= 0)
    {
        return KRA_RETURN_CODE_NOT_READY;
    }
    // A negative result puts the first channel ahead; equal ones keep their order. The function
    // must be consistent for all pairs, as std::stable_sort requires, and it is also given null
    // handles when the list has reserved slots.
    std::stable_sort(psCat->pahEntries, psCat->pahEntries + psCat->un16Count,
                     [n16Compare](KRA_OBJECT hA, KRA_OBJECT hB) { return n16Compare(hA, hB) < 0; });
    vDeliver(psCat, CATEGORY_EVENT_CHANNELS);
    return KRA_RETURN_CODE_SUCCESS;
}

// ---------------------------------------------------------------------------------------------
// Names, notifications and art
// ---------------------------------------------------------------------------------------------

KRA_RETURN_CODE_ENUM CATEGORY_eSetNames(CATEGORY_OBJECT hCategory, const char* pacLongName,
                                        const char* pacShortName)
{
    CATEGORY_STRUCT* psCat = psCategory(hCategory);
    // A null name means leave that one as it is, so either can be changed alone; both null is an
    // error.
    if (psCat == nullptr || (pacLongName == nullptr && pacShortName == nullptr))
    {
        return KRA_RETURN_CODE_INVALID_INPUT;
    }
    if (psCat->un8Kind == CATEGORY_KIND_BROADCAST)
    {
        return CATEGORY_RESULT_BROADCAST;
    }
    bool bChanged = false;
    // Comparing first keeps a rename to the same text from causing events. An empty text is taken
    // as given here, unlike at creation, where the other name stands in.
    if (pacLongName != nullptr && !bSameText(pacLongName, psCat->hLongName))
    {
        if (!bSetName(psCat, &psCat->hLongName, pacLongName, CATEGORY_LONG_NAME_CAPACITY))
        {
            return KRA_RETURN_CODE_ERROR;
        }
        bChanged = true;
    }
    if (pacShortName != nullptr && !bSameText(pacShortName, psCat->hShortName))
    {
        if (!bSetName(psCat, &psCat->hShortName, pacShortName, CATEGORY_SHORT_NAME_CAPACITY))
        {
            return KRA_RETURN_CODE_ERROR;
        }
        bChanged = true;
    }
    if (bChanged)
    {
        // The category's own listeners hear it first, then the member channels. Both happen once,
        // even when both names changed.
        vDeliver(psCat, CATEGORY_EVENT_NAME);
        vNotifyMembers(psCat);
    }
    return KRA_RETURN_CODE_SUCCESS;
}

BOOLEAN CATEGORY_bRegister(CATEGORY_OBJECT hCategory, uint32_t un32Mask, KRAU_CALLBACK tnCallback,
                           void* pvUserData, BOOLEAN bWithPending)
{
    CATEGORY_STRUCT* psCat = psCategory(hCategory);
    return (psCat != nullptr) ? KRAU_bRegister(&psCat->sNotify, un32Mask, tnCallback, pvUserData,
                                               (bWithPending == TRUE) ? KRAU_REGISTER_WITH_INITIAL : 0)
                              : FALSE;
}

BOOLEAN CATEGORY_bUnregister(CATEGORY_OBJECT hCategory, KRAU_CALLBACK tnCallback, void* pvUserData)
{
    CATEGORY_STRUCT* psCat = psCategory(hCategory);
    return (psCat != nullptr) ? KRAU_bUnregister(&psCat->sNotify, tnCallback, pvUserData) : FALSE;
}

BOOLEAN CATEGORY_bDeliverTo(CATEGORY_OBJECT hCategory, KRAU_CALLBACK tnCallback, void* pvUserData)
{
    CATEGORY_STRUCT* psCat = psCategory(hCategory);
    // Notifies the one registration named by callback and user data, where vDeliver notifies the
    // whole list.
    return (psCat != nullptr) ? KRAU_bNotifyCallback(&psCat->sNotify, tnCallback, pvUserData) : FALSE;
}

void CATEGORY_vBlockNotifications(CATEGORY_OBJECT hCategory)
{
    CATEGORY_STRUCT* psCat = psCategory(hCategory);
    // Blocking does not nest: a second call changes nothing and a single unblock ends it. Were the
    // suppression saved twice, the second value would include the block itself and the unblock
    // would lift nothing.
    if (psCat != nullptr && psCat->un8Blocked == 0)
    {
        psCat->un32SavedSuppression = KRAU_un32SuppressEvents(&psCat->sNotify, CATEGORY_EVENT_ALL);
        psCat->un8Blocked = 1;
    }
}

void CATEGORY_vUnblockNotifications(CATEGORY_OBJECT hCategory)
{
    CATEGORY_STRUCT* psCat = psCategory(hCategory);
    if (psCat == nullptr || psCat->un8Blocked == 0)
    {
        return;
    }
    (void)KRAU_un32UnsuppressEvents(&psCat->sNotify, CATEGORY_EVENT_ALL & ~psCat->un32SavedSuppression);
    // The call above lifted only what the block had added; events suppressed before it stay
    // suppressed. The notify at the end gives the list a chance to deliver what it holds now that
    // the block is gone.
    psCat->un32SavedSuppression = CATEGORY_EVENT_ALL;
    psCat->un8Blocked = 0;
    (void)KRAU_bNotify(&psCat->sNotify);
}

void CATEGORY_vSetArtService(CATEGORY_OBJECT hCategory, KRA_OBJECT hArtService)
{
    CATEGORY_STRUCT* psCat = psCategory(hCategory);
    if (psCat != nullptr && psCat->hArtService != hArtService)
    {
        // Stored first, because the update reads the service from the category. Passing a null
        // service is allowed and clears the art.
        psCat->hArtService = hArtService;
        CATEGORY_vUpdateArt(psCat, TRUE);
    }
}

void CATEGORY_vUpdateArt(CATEGORY_OBJECT hCategory, BOOLEAN bUpdate)
{
    CATEGORY_STRUCT* psCat = psCategory(hCategory);
    if (psCat == nullptr || bUpdate != TRUE)
    {
        return;
    }
    const AUDIO_SEAMS_STRUCT& sSeams = AUDIO_sSeams();
    KRA_OBJECT hArt = KRA_INVALID_OBJECT;
    // Without a service or without the seam's function the art stays null, so a category that had
    // art loses it and its listeners are told.
    if (psCat->hArtService != KRA_INVALID_OBJECT && sSeams.hArtCategoryArt != nullptr)
    {
        hArt = sSeams.hArtCategoryArt(psCat->hArtService, psCat->n16Id);
    }
    // The handles are compared, so an update that yields the same art causes no events. The new
    // handle is stored before the delivery because CATEGORY_hArt answers from this field.
    if (hArt != psCat->hArt)
    {
        psCat->hArt = hArt;
        vDeliver(psCat, CATEGORY_EVENT_ART);
        vNotifyMembers(psCat);
    }
}

void CATEGORY_vSetIdQuiet(CATEGORY_OBJECT hCategory, int16_t n16Id)
{
    CATEGORY_STRUCT* psCat = psCategory(hCategory);
    if (psCat != nullptr)
    {
        // Neither the range nor the kind is checked and no event goes out, so the caller answers
        // for both. The art is not fetched again for the new id either.
        psCat->n16Id = n16Id;
    }
}

// ---------------------------------------------------------------------------------------------
// The configuration form
// ---------------------------------------------------------------------------------------------

KRA_RETURN_CODE_ENUM CATEGORY_eSave(CATEGORY_OBJECT hCategory, TAG_OBJECT hParent)
{
    CATEGORY_STRUCT* psCat = psCategory(hCategory);
    if (psCat == nullptr || psCat->un8Kind == CATEGORY_KIND_BROADCAST || hParent == TAG_INVALID_OBJECT)
    {
        return KRA_RETURN_CODE_ERROR;
    }
    // A failure keeps whatever was stored: the user's category is never dropped for a transient
    // fault (the next save writes it whole).
    TAG_OBJECT hTag = TAG_INVALID_OBJECT;
    TAG_OBJECT hLongName = TAG_INVALID_OBJECT;
    TAG_OBJECT hChannels = TAG_INVALID_OBJECT;
    // The short name is the tag's instance, which keeps several categories under one parent apart
    // and is read back from there by CATEGORY_n16Restore. The chain stops at the first failure, so
    // saving is requested only after all parts have been written.
    const bool bSaved =
        TAG_eGet(CATEGORY_TAG, hParent, &hTag, STRING_pacCStr(psCat->hShortName), TRUE) ==
            KRA_RETURN_CODE_SUCCESS &&
        hTag != TAG_INVALID_OBJECT &&
        TAG_eGet(CATEGORY_TAG_LONG_NAME, hTag, &hLongName, nullptr, TRUE) == KRA_RETURN_CODE_SUCCESS &&
        hLongName != TAG_INVALID_OBJECT &&
        TAG_eSetTagValue(hLongName, TAG_TYPE_STRING, psCat->hLongName, 0, FALSE) == KRA_RETURN_CODE_SUCCESS &&
        bSetInteger(hTag, CATEGORY_TAG_TYPE, psCat->un8Kind) &&
        bSetInteger(hTag, CATEGORY_TAG_UNIQUE, psCat->un8Unique) &&
        bSetInteger(hTag, CATEGORY_TAG_REPLACE, psCat->un8Replace) &&
        TAG_eGet(CATEGORY_TAG_CHANNELS, hTag, &hChannels, nullptr, TRUE) == KRA_RETURN_CODE_SUCCESS &&
        hChannels != TAG_INVALID_OBJECT && bSaveChannels(psCat, hChannels) &&
        CM_eRequestSave() == KRA_RETURN_CODE_SUCCESS;
    return bSaved ? KRA_RETURN_CODE_SUCCESS : KRA_RETURN_CODE_ERROR;
}

int16_t CATEGORY_n16Restore(CCACHE_OBJECT hCache, TAG_OBJECT hParent)
{
    TAG_OBJECT hTag = TAG_INVALID_OBJECT;
    // No instance is given, so any category under the parent will do. The FALSE here and below
    // means that restoring does not add tags that are absent.
    if (TAG_eGet(CATEGORY_TAG, hParent, &hTag, nullptr, FALSE) != KRA_RETURN_CODE_SUCCESS ||
        hTag == TAG_INVALID_OBJECT)
    {
        return AUDIO_ID_NONE;
    }
    TAG_OBJECT hLongNameTag = TAG_INVALID_OBJECT;
    TAG_OBJECT hChannels = TAG_INVALID_OBJECT;
    int32_t n32Kind = 0;
    int32_t n32Unique = 0;
    int32_t n32Replace = 0;
    // All parts have to be present, otherwise nothing is restored. The kind is checked before it
    // is narrowed to 8 bits for the cache, so a stored value outside the two storable kinds cannot
    // turn into one of them.
    if (TAG_eGet(CATEGORY_TAG_LONG_NAME, hTag, &hLongNameTag, nullptr, FALSE) != KRA_RETURN_CODE_SUCCESS ||
        hLongNameTag == TAG_INVALID_OBJECT || !bGetInteger(hTag, CATEGORY_TAG_TYPE, &n32Kind) ||
        !bGetInteger(hTag, CATEGORY_TAG_UNIQUE, &n32Unique) ||
        !bGetInteger(hTag, CATEGORY_TAG_REPLACE, &n32Replace) ||
        TAG_eGet(CATEGORY_TAG_CHANNELS, hTag, &hChannels, nullptr, FALSE) != KRA_RETURN_CODE_SUCCESS ||
        hChannels == TAG_INVALID_OBJECT ||
        (n32Kind != CATEGORY_KIND_USER && n32Kind != CATEGORY_KIND_SERVICE))
    {
        return AUDIO_ID_NONE;
    }
    STRING_OBJECT hLongName = nullptr;
    if (TAG_eGetTagValue(hLongNameTag, TAG_TYPE_STRING, &hLongName, nullptr) != KRA_RETURN_CODE_SUCCESS)
    {
        return AUDIO_ID_NONE;
    }
    // One byte more than the capacity for the terminating zero. Copying into local buffers means
    // the texts do not depend on the tags or on the STRING destroyed below.
    char acLongName[CATEGORY_LONG_NAME_CAPACITY + 1] = {};
    char acShortName[CATEGORY_SHORT_NAME_CAPACITY + 1] = {};
    (void)STRING_tCopyToCStr(hLongName, acLongName, sizeof(acLongName));
    // The STRING that TAG_eGetTagValue handed out is this function's to destroy, once its text is
    // copied. The instance name used next is read from the tag and not destroyed.
    STRING_vDestroy(hLongName);
    (void)STRING_tCopyToCStr(TAG_hInstance(hTag), acShortName, sizeof(acShortName));
    uint32_t un32Children = 0;
    if (TAG_eNumChildren(hChannels, &un32Children) != KRA_RETURN_CODE_SUCCESS)
    {
        return AUDIO_ID_NONE;
    }
    // Bounded to the most entries a list can hold. bRestoreChannel compares with the same number,
    // so children beyond it are skipped.
    un32Children = std::min<uint32_t>(un32Children, UINT16_MAX);
    RESTORE_STRUCT sRestore{hCache, nullptr, 0, un32Children, false};
    if (un32Children > 0)
    {
        // Allocated before the category is added, so running out of memory leaves nothing in the
        // cache to take back.
        sRestore.pahChannels = static_cast<KRA_OBJECT*>(
            OSAL_pvMemoryAllocate(CATEGORY_RESTORE_MEMORY_NAME, un32Children * sizeof(KRA_OBJECT), FALSE));
        if (sRestore.pahChannels == nullptr)
        {
            return AUDIO_ID_NONE;
        }
    }
    int16_t n16Id =
        CCACHE_n16AddUserCategory(hCache, static_cast<uint8_t>(n32Kind), acLongName, acShortName, 0,
                                  (n32Unique != 0) ? TRUE : FALSE, (n32Replace != 0) ? TRUE : FALSE);
    // The order counts: the walk fills the array, bFailed shows whether it was cut short by a
    // missing channel, and only then does CATEGORY_eSetChannels read the array. Duplicates in the
    // stored list meet the category's uniqueness rule there.
    if (n16Id != AUDIO_ID_NONE &&
        (TAG_eIterateChildren(hChannels, bRestoreChannel, &sRestore) != KRA_RETURN_CODE_SUCCESS ||
         sRestore.bFailed ||
         CATEGORY_eSetChannels(CCACHE_hCategory(hCache, n16Id), sRestore.pahChannels, sRestore.un32Count) !=
             KRA_RETURN_CODE_SUCCESS))
    {
        // A category restored in part is taken out again, so the caller gets either the whole one
        // or AUDIO_ID_NONE.
        CCACHE_vRemoveCategory(hCache, n16Id);
        n16Id = AUDIO_ID_NONE;
    }
    if (sRestore.pahChannels != nullptr)
    {
        // Reached on success and on failure. It frees just the array of handles; the channels
        // themselves belong to the cache.
        OSAL_vMemoryFree(sRestore.pahChannels);
    }
    return n16Id;
}

// ---------------------------------------------------------------------------------------------
// The category interface (decoder and id name the category of that id in the decoder's cache)
// ---------------------------------------------------------------------------------------------

uint16_t CATEGORY_un16AppValue(DECODER_OBJECT hDecoder, int16_t n16CategoryId)
{
    CATEGORY_STRUCT* psCat = psCategoryOf(hDecoder, n16CategoryId);
    // The value of an absent category is also the one a new category starts with, so a caller
    // cannot tell the two apart by it.
    return (psCat != nullptr) ? psCat->un16AppValue : CATEGORY_APP_VALUE_NONE;
}

KRA_RETURN_CODE_ENUM CATEGORY_eSetAppValue(DECODER_OBJECT hDecoder, int16_t n16CategoryId, uint16_t un16Value)
{
    CATEGORY_STRUCT* psCat = psCategoryOf(hDecoder, n16CategoryId);
    if (psCat == nullptr)
    {
        return KRA_RETURN_CODE_ERROR;
    }
    psCat->un16AppValue = un16Value;
    return KRA_RETURN_CODE_SUCCESS;
}

uint16_t CATEGORY_un16NumChannels(DECODER_OBJECT hDecoder, int16_t n16CategoryId)
{
    CATEGORY_STRUCT* psCat = psCategoryOf(hDecoder, n16CategoryId);
    return (psCat != nullptr) ? psCat->un16Count : 0;
}

KRA_RETURN_CODE_ENUM CATEGORY_eRename(DECODER_OBJECT hDecoder, int16_t n16CategoryId, const char* pacLongName,
                                      const char* pacShortName)
{
    CATEGORY_STRUCT* psCat = psCategoryOf(hDecoder, n16CategoryId);
    return (psCat != nullptr) ? CATEGORY_eSetNames(psCat, pacLongName, pacShortName)
                              : KRA_RETURN_CODE_INVALID_INPUT;
}

int16_t CATEGORY_n16AddUserCategory(DECODER_OBJECT hDecoder, const char* pacLongName,
                                    const char* pacShortName, uint16_t un16Reserved)
{
    // Categories added this way are not unique, so a channel can be appended repeatedly. The
    // reserved slots count as entries from the start, and appended channels go behind them.
    return CCACHE_n16AddUserCategory(DECODER_hCCache(hDecoder), CATEGORY_KIND_USER, pacLongName, pacShortName,
                                     un16Reserved, FALSE, FALSE);
}

void CATEGORY_vRemoveUserCategory(DECODER_OBJECT hDecoder, int16_t n16CategoryId)
{
    CATEGORY_STRUCT* psCat = psCategoryOf(hDecoder, n16CategoryId);
    // A broadcast category is left alone without any report, and so is an id that names none.
    if (psCat != nullptr && psCat->un8Kind != CATEGORY_KIND_BROADCAST)
    {
        CCACHE_vRemoveCategory(DECODER_hCCache(hDecoder), n16CategoryId);
    }
}

KRA_RETURN_CODE_ENUM CATEGORY_eIterateById(DECODER_OBJECT hDecoder, int16_t n16CategoryId,
                                           CATEGORY_ITERATE_CALLBACK tnCallback, void* pvArgument)
{
    CATEGORY_STRUCT* psCat = psCategoryOf(hDecoder, n16CategoryId);
    if (psCat == nullptr)
    {
        return KRA_RETURN_CODE_ERROR;
    }
    const KRA_RETURN_CODE_ENUM eResult = CATEGORY_eIterate(psCat, tnCallback, pvArgument);
    // Narrows the results: an iteration already running or a missing callback comes out as a plain
    // error here. An empty category keeps its own code, so callers can tell it from a failure.
    return (eResult == KRA_RETURN_CODE_SUCCESS || eResult == KRA_RETURN_CODE_NOTHING_THERE)
               ? eResult
               : KRA_RETURN_CODE_ERROR;
}

KRA_RETURN_CODE_ENUM CATEGORY_eAppendChannel(DECODER_OBJECT hDecoder, int16_t n16CategoryId,
                                             int16_t n16ChannelId)
{
    CATEGORY_STRUCT* psCat = psCategoryOf(hDecoder, n16CategoryId);
    if (psCat == nullptr)
    {
        return KRA_RETURN_CODE_INVALID_INPUT;
    }
    KRA_OBJECT hChannel = KRA_INVALID_OBJECT;
    // The lookup is skipped for a broadcast category, so that CATEGORY_eAppend can answer with
    // CATEGORY_RESULT_BROADCAST even when the channel id is unknown. AUDIO_ID_NONE passes as a
    // null channel and appends a reserved slot.
    if (psCat->un8Kind != CATEGORY_KIND_BROADCAST && !bChannelOf(psCat, n16ChannelId, &hChannel))
    {
        return KRA_RETURN_CODE_ERROR;
    }
    return CATEGORY_eAppend(psCat, hChannel);
}

KRA_RETURN_CODE_ENUM CATEGORY_eSortById(DECODER_OBJECT hDecoder, int16_t n16CategoryId,
                                        int16_t (*n16Compare)(KRA_OBJECT hFirst, KRA_OBJECT hSecond))
{
    CATEGORY_STRUCT* psCat = psCategoryOf(hDecoder, n16CategoryId);
    return (psCat != nullptr) ? CATEGORY_eSort(psCat, n16Compare) : KRA_RETURN_CODE_INVALID_INPUT;
}

KRA_RETURN_CODE_ENUM CATEGORY_eNotifyOnChange(DECODER_OBJECT hDecoder, AUDIO_CHANGE_CALLBACK tnCallback,
                                              void* pvArgument)
{
    return CCACHE_eNotifyOnChange(DECODER_hCCache(hDecoder), FALSE, tnCallback, pvArgument);
}

KRA_RETURN_CODE_ENUM CATEGORY_eIterateAll(DECODER_OBJECT hDecoder, AUDIO_ITERATE_FUNCTION tnCallback,
                                          AUDIO_FILTER_FUNCTION tnFilter, void* pvArgument)
{
    if (tnCallback == nullptr)
    {
        return KRA_RETURN_CODE_INVALID_INPUT;
    }
    return CCACHE_eIterateSnapshot(DECODER_hCCache(hDecoder), FALSE, tnCallback, tnFilter, pvArgument);
}

// Filled by position, so the order must follow the members of the interface struct; two functions
// of the same signature could be swapped without a compile error. Most entries take a decoder and
// an id, but the four that edit at the current entry take the category object, which the iteration
// hands to its callback.
const CATEGORY_INTERFACE_STRUCT CATEGORY_INTERFACE = {
    CATEGORY_n16CategoryId,
    CATEGORY_un16AppValue,
    CATEGORY_eSetAppValue,
    CATEGORY_un16NumChannels,
    CATEGORY_un32EventMask,
    CATEGORY_hShortName,
    CATEGORY_hLongName,
    CATEGORY_eRename,
    CATEGORY_un8Kind,
    CATEGORY_hArt,
    CATEGORY_n16AddUserCategory,
    CATEGORY_vRemoveUserCategory,
    CATEGORY_eIterateById,
    CATEGORY_eAppendChannel,
    CATEGORY_eInsertAfterCurrent,
    CATEGORY_eInsertBeforeCurrent,
    CATEGORY_eReplaceCurrent,
    CATEGORY_eRemoveCurrent,
    CATEGORY_eSortById,
    CATEGORY_eNotifyOnChange,
    CATEGORY_eIterateAll,
};
