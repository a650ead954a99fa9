// Channels: ids, attributes, names, similar channels, classes, ACO, own content description, art
// association and notifications.
#include "audio/channel.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "audio/audio_api.h"
#include "audio/audio_seams.h"
#include "audio/category.h"
#include "osal/osal_mem.h"

// ---------------------------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------------------------

namespace
{

// Tells a channel from other library objects.
constexpr uint32_t CHANNEL_SIGNATURE = 0x4348414e; // "CHAN"

// Object name "CHANNEL:%d-%d" with channel id then service id.
constexpr const char* CHANNEL_NAME_FORMAT = "CHANNEL:%d-%d";

// Every change bit a channel knows.
constexpr uint32_t CHANNEL_ALL_EVENTS = CHANNEL_EVENT_ALL;

// Info state of a channel the module has not described yet.
constexpr uint32_t CHANNEL_INFO_STATE_UNKNOWN = 3;

// Memory of the similar-channel ids.
constexpr const char* CHANNEL_SIMILAR_MEMORY_NAME = "CHANNEL: Similar Channels";

// Attributes a reset clears.
constexpr uint32_t CHANNEL_RESET_ATTRIBUTES = CHANNEL_ATTRIBUTE_RESTRICTED | CHANNEL_ATTRIBUTE_BIT5 |
                                              CHANNEL_ATTRIBUTE_NOTICE | CHANNEL_ATTRIBUTE_IN_LINEUP;

// Texts of the playback classes and the content kinds, by value; the last one for an invalid
// channel.
constexpr const char* CHANNEL_PLAYBACK_CLASS_TEXTS[] = {"Newest (0)",   "Newest (1)",      "Newest (2)",
                                                        "Newest (3)",   "Constrained (4)", "Constrained (5)",
                                                        "Realtime (6)", "Realtime (7)",    "Default"};
// CHANNEL_pacContentKindText indexes this table directly with the stored kind, so the order of the
// texts must follow the kind values.
constexpr const char* CHANNEL_CONTENT_KIND_TEXTS[] = {"Music/PID (0)", "Music/PAD (1)", "Talk/PID (2)",
                                                      "Talk/PAD (3)",  "Live/PID (4)",  "Live/PAD (5)",
                                                      "Unknown",       "Default"};
// One text for each class from 0 to the default, and one more for an invalid channel. The nine
// texts here force the default to be 7: index 7 is "Realtime (7)" and index 8 is "Default". A new
// class without its text stops the build instead of reading past the table.
static_assert(std::size(CHANNEL_PLAYBACK_CLASS_TEXTS) == CHANNEL_PLAYBACK_CLASS_DEFAULT + 2);
// The same rule for the kinds: eight texts force the default kind to be 6, whose text is
// "Unknown", and leave index 7 for an invalid channel.
static_assert(std::size(CHANNEL_CONTENT_KIND_TEXTS) == CHANNEL_CONTENT_KIND_DEFAULT + 2);
// What the getters give an invalid channel.
constexpr uint32_t CHANNEL_INVALID_PLAYBACK_CLASS = 7;
// Also the value of a real kind, "Live/PAD (5)", and not the default of 6, so a caller can't tell
// an invalid channel by this answer.
constexpr uint32_t CHANNEL_INVALID_CONTENT_KIND = 5;
constexpr uint32_t CHANNEL_INVALID_THIRD_CLASS = 5;

// Content kinds that count as music: music with programme data, music with the track data, and
// unknown.
constexpr uint32_t CHANNEL_MUSIC_KINDS = (1U << 0) | (1U << 1) | (1U << 6);

// The body of a channel's library object, whose parent is the cache. The public functions reach it
// through psChannel. Ids, attributes, texts and memberships are kept in step by the helpers below,
// so a field written directly also skips the notification and the upkeep that its helper does.
struct CHANNEL_STRUCT
{
    // Set in CHANNEL_hCreate before the content description is made and cleared in CHANNEL_vFree;
    // psChannel refuses the object while it differs.
    uint32_t un32Signature;            // CHANNEL_SIGNATURE while alive
    int16_t n16ServiceId;              // CHANNEL_ID_NONE for none
    uint32_t un32InfoState;            // CHANNEL_INFO_STATE_UNKNOWN until the module described it
    // The in-line-up bit among them is derived from the two ids by vUpdateLineup; the others are
    // set and cleared through masks.
    uint32_t un32Attributes;           // CHANNEL_ATTRIBUTE_* bits
    // Kept apart from un32Attributes: changing these bits raises no change event, and
    // CHANNEL_un32Compare does not look at them.
    uint32_t un32UserBits;             // CHANNEL_USER_* bits
    int16_t n16ChannelId;              // CHANNEL_ID_NONE for none
    STRING_OBJECT hShortName;          // capacity CHANNEL_SHORT_NAME_CAPACITY; null until set
    STRING_OBJECT hLongName;           // capacity CHANNEL_LONG_NAME_CAPACITY; null until set
    STRING_OBJECT hLongDescription;    // capacity CHANNEL_LONG_DESCRIPTION_CAPACITY; null until set
    STRING_OBJECT hShortDescription;   // capacity CHANNEL_SHORT_DESCRIPTION_CAPACITY; null until set
    // The ascending order is needed: CHANNEL_bSetSimilarChannels compares it element by element
    // with a sorted copy, and CHANNEL_un32Compare runs std::includes on it, which requires sorted
    // ranges.
    uint16_t* paun16Similar;           // similar service ids, ascending; null when none
    // At most AUDIO_SIMILAR_CHANNELS_MAX, which CHANNEL_eIterateSimilarChannels relies on for its
    // fixed array. It may be 0 while the memory is kept for later use.
    uint32_t un32SimilarCount;         // ids in paun16Similar
    uint32_t un32SimilarCapacity;      // room in paun16Similar
    CDO_OBJECT hCdo;                   // own content description
    KRA_OBJECT hArtAssociation;        // art service handle from the cache
    KRAU_CALLBACK_LIST_STRUCT sNotify; // change notifications
    // Kept so that unblocking releases just the bits that the block itself suppressed and leaves
    // those alone that were suppressed before it.
    uint32_t un32SavedSuppression;     // suppression before a block; CHANNEL_ALL_EVENTS when not blocked
    uint8_t un8Blocked;                // 1 while notifications are blocked
    // Counts CHANNEL_bRegister calls, also those with mask 0, but not CHANNEL_bWatch. Above 0 it
    // turns a destruction into an orphaning and makes CHANNEL_bKeep answer TRUE.
    uint32_t un32Registrations;        // registrations held by the decoder and services
    uint8_t un8Orphan;                 // 1 once destroyed while registrations were held
    // The three class values are capped by their setters; this one and the content kind index the
    // text tables without a further check.
    uint32_t un32PlaybackClass;        // 0..CHANNEL_PLAYBACK_CLASS_DEFAULT
    uint32_t un32ContentKind;          // 0..CHANNEL_CONTENT_KIND_DEFAULT
    uint32_t un32ThirdClass;           // 0..CHANNEL_THIRD_CLASS_DEFAULT
    uint16_t un16Aco;                  // ordering value; CHANNEL_ACO_NONE for none
    KRA_OBJECT* pahCategories;         // member categories, ascending id; null when none
    uint16_t un16Categories;           // entries of pahCategories
    uint16_t un16CategoryCapacity;     // room in pahCategories
    // While set, it is also an entry of pahCategories. CHANNEL_bKeep subtracts it from the count
    // on that assumption, so the two must change together.
    KRA_OBJECT hPrimaryCategory;       // the broadcast category the module gave it; null for none
    KRA_OBJECT hArt;                   // channel art from the art service; null for none
    AUDIO_ART_FUNCTION tnArtFunction;  // the art service's function with that art
    // Null whenever pvGuideChannel is null; CHANNEL_vSetGuideChannel writes both, and
    // CHANNEL_eIterateEpgEvents tests this one to see whether there is a guide.
    KRA_OBJECT hGuideService;          // the guide service of the guide channel; null for none
    void* pvGuideChannel;              // the guide's channel (read only under the guide's lock)
    // While 1, CHANNEL_vRemoveCategory marks the category change as pending but does not deliver
    // it.
    uint8_t un8Replacing;              // 1 while a new broadcast category replaces the old one
};

// Turns a handle into the record, or null for anything that is not a live channel. The public
// functions start from it and give their neutral answer on null. It takes no lock.
CHANNEL_STRUCT* psChannel(CHANNEL_OBJECT hChannel)
{
    // The library's own check comes first, because reading the signature is meaningful only in
    // memory that is a library object.
    if (KRAO_bValid(hChannel) != TRUE)
    {
        return nullptr;
    }
    CHANNEL_STRUCT* psCh = static_cast<CHANNEL_STRUCT*>(hChannel);
    return (psCh->un32Signature == CHANNEL_SIGNATURE) ? psCh : nullptr;
}

// Adds the bits to those pending and then asks for delivery. While the channel is blocked the bits
// stay pending, so several changes reach the listeners together when CHANNEL_vUnblockNotifications
// notifies.
void vDeliver(CHANNEL_STRUCT* psCh, uint32_t un32Events)
{
    (void)KRAU_un32SetEvents(&psCh->sNotify, un32Events);
    (void)KRAU_bNotify(&psCh->sNotify);
}

// Recomputes the line-up bit from the ids and raises no event. It has to run after the ids are
// written, as CHANNEL_hCreate and CHANNEL_vSetIdsQuiet do, or CHANNEL_bNotInLineup answers for the
// old ids.
void vUpdateLineup(CHANNEL_STRUCT* psCh)
{
    // Both ids are needed: a channel with a service id but no channel id, as after a reset, is not
    // in the line-up.
    if (psCh->n16ServiceId != CHANNEL_ID_NONE && psCh->n16ChannelId != CHANNEL_ID_NONE)
    {
        psCh->un32Attributes |= CHANNEL_ATTRIBUTE_IN_LINEUP;
    }
    else
    {
        psCh->un32Attributes &= ~CHANNEL_ATTRIBUTE_IN_LINEUP;
    }
}

// Creates the text with its capacity when missing, else replaces a differing text. TRUE when the
// text changed.
BOOLEAN bSetText(CHANNEL_STRUCT* psCh, STRING_OBJECT* phText, const char* pacText, size_t tCapacity,
                 uint32_t un32Event)
{
    // A null text counts as the empty text, so a caller clears a text with either.
    const char* pacNew = (pacText != nullptr) ? pacText : "";
    // The first set makes the text and notifies even when it is empty, because an absent text and
    // an empty one count as different in bTextsEqual too.
    if (*phText == nullptr)
    {
        *phText = STRING_hCreateChild(psCh, pacNew, strlen(pacNew), tCapacity);
        if (*phText == nullptr)
        {
            return FALSE;
        }
    }
    else
    {
        // An equal text returns before the modification, so a module repeating the same name does
        // not wake the listeners.
        if (STRING_tSize(*phText) == strlen(pacNew) && STRING_n16CompareCStr(pacNew, 0, *phText) == 0)
        {
            return FALSE;
        }
        // The existing string is changed in place, so handles given out by the getters earlier go
        // on showing the current text. A refused change notifies nobody.
        if (STRING_bModifyCStr(*phText, pacNew) != TRUE)
        {
            return FALSE;
        }
    }
    vDeliver(psCh, un32Event);
    return TRUE;
}

// Clears the caller's handle too, so a text that was never set or is already gone is passed over.
void vDestroyText(STRING_OBJECT* phText)
{
    if (*phText != nullptr)
    {
        STRING_vDestroyInternal(*phText);
        *phText = nullptr;
    }
}

// The shared body of the attribute queries. On an invalid channel or a null result pointer it
// answers ERROR and writes nothing.
KRA_RETURN_CODE_ENUM eAttribute(CHANNEL_OBJECT hChannel, BOOLEAN* pbSet, uint32_t un32Bit)
{
    CHANNEL_STRUCT* psCh = psChannel(hChannel);
    if ((psCh == nullptr) || (pbSet == nullptr))
    {
        return KRA_RETURN_CODE_ERROR;
    }
    *pbSet = ((psCh->un32Attributes & un32Bit) != 0) ? TRUE : FALSE;
    return KRA_RETURN_CODE_SUCCESS;
}

// Equal texts: both absent, or both present and equal.
bool bTextsEqual(STRING_OBJECT hA, STRING_OBJECT hB)
{
    // With one side null the handles are equal only when both are null, so an absent text differs
    // from a present but empty one.
    if (hA == nullptr || hB == nullptr)
    {
        return hA == hB;
    }
    return STRING_n16Compare(hA, hB, TRUE) == 0;
}

// The change bits of the content fields (and the content as a whole) that differ between two
// descriptions; an absent description differs in its content.
uint32_t un32CdoDifferences(CDO_OBJECT hCdoA, CDO_OBJECT hCdoB)
{
    struct FIELD_STRUCT
    {
        STRING_OBJECT (*hText)(CDO_OBJECT); // the field's getter
        uint32_t un32Bit;                   // its change bit
    };
    // Pairs each getter with the bit it reports; a further text field of the description needs its
    // row here to be reported by itself.
    static constexpr FIELD_STRUCT asFields[] = {{CDO_hTitle, CHANNEL_EVENT_TITLE},
                                                {CDO_hArtist, CHANNEL_EVENT_ARTIST},
                                                {CDO_hComposer, CHANNEL_EVENT_COMPOSER},
                                                {CDO_hContentInfo, CHANNEL_EVENT_CONTENTINFO}};
    uint32_t un32Bits = 0;
    for (const FIELD_STRUCT& rField : asFields)
    {
        // The fields of an absent description are taken as absent texts, so the getters are not
        // called for it and a field that is missing on both sides raises no bit.
        const STRING_OBJECT hTextA = (hCdoA != CDO_INVALID_OBJECT) ? rField.hText(hCdoA) : nullptr;
        const STRING_OBJECT hTextB = (hCdoB != CDO_INVALID_OBJECT) ? rField.hText(hCdoB) : nullptr;
        if (!bTextsEqual(hTextA, hTextB))
        {
            un32Bits |= rField.un32Bit;
        }
    }
    // The whole-content bit is decided apart from the four texts. Two descriptions with equal
    // texts still get it when CDO_n16Compare finds another difference, and so do two absent ones.
    if (hCdoA == CDO_INVALID_OBJECT || hCdoB == CDO_INVALID_OBJECT || CDO_n16Compare(hCdoA, hCdoB) != 0)
    {
        un32Bits |= CHANNEL_EVENT_CONTENT;
    }
    return un32Bits;
}

// What an attribute change notifies: the notice bit shows the notice placeholder's texts instead
// of the channel's own (and hides them again), the subscription bit swaps the unsubscribed
// placeholder's for its own; every other bit is an attribute change.
uint32_t un32AttributeEvents(CHANNEL_STRUCT* psCh, uint32_t un32Mask, BOOLEAN bSet)
{
    // A notice change reports the content bits that differ and no attribute bit: for listeners it
    // is the shown texts that change.
    if ((un32Mask & CHANNEL_ATTRIBUTE_NOTICE) != 0)
    {
        // The placeholder's own description is asked for. CHANNEL_hCDO would again pick a
        // placeholder for one that has no subscribed bit and would not come to an end.
        return un32CdoDifferences(psCh->hCdo, CHANNEL_hOwnCDO(CCACHE_hPlaceholder(KRAO_hParent(psCh), bSet)));
    }
    if ((un32Mask & CHANNEL_ATTRIBUTE_SUBSCRIBED) != 0)
    {
        return CHANNEL_EVENT_ATTRIBUTES |
               un32CdoDifferences(psCh->hCdo,
                                  CHANNEL_hOwnCDO(CCACHE_hPlaceholder(KRAO_hParent(psCh), FALSE)));
    }
    return CHANNEL_EVENT_ATTRIBUTES;
}

// Position of the category in the channel's member list; -1 when absent.
int32_t n32CategoryIndex(const CHANNEL_STRUCT* psCh, KRA_OBJECT hCategory)
{
    // A plain search by handle, not by id. It returns a signed 32-bit position so that -1 can't be
    // mistaken for one of the up to 65535 entries.
    for (uint16_t un16Index = 0; un16Index < psCh->un16Categories; ++un16Index)
    {
        if (psCh->pahCategories[un16Index] == hCategory)
        {
            return un16Index;
        }
    }
    return -1;
}

// Puts the category into the member list at its id's place. FALSE without memory.
bool bInsertCategory(CHANNEL_STRUCT* psCh, KRA_OBJECT hCategory)
{
    // A member already listed counts as success, so no category is listed twice.
    if (n32CategoryIndex(psCh, hCategory) >= 0)
    {
        return true;
    }
    // The list is full: take a larger block before anything is changed, so that a failure leaves
    // the old list whole.
    if (psCh->un16Categories == psCh->un16CategoryCapacity)
    {
        if (psCh->un16CategoryCapacity == UINT16_MAX)
        {
            return false;
        }
        // Doubles, from at least 4 up to what the 16-bit count can hold: 0 gives 4, 4 gives 8, and
        // 40000 gives 65535 instead of 80000. The product is computed in 32 bits, so it does not
        // wrap.
        const uint32_t un32Capacity =
            std::min<uint32_t>(UINT16_MAX, std::max<uint32_t>(4U, psCh->un16CategoryCapacity * 2U));
        char acName[KRAO_NAME_BUFFER_SIZE];
        (void)snprintf(acName, sizeof(acName), CHANNEL_NAME_FORMAT, psCh->n16ChannelId, psCh->n16ServiceId);
        KRA_OBJECT* pahNew =
            static_cast<KRA_OBJECT*>(OSAL_pvMemoryAllocate(acName, un32Capacity * sizeof(KRA_OBJECT), FALSE));
        if (pahNew == nullptr)
        {
            return false;
        }
        if (psCh->pahCategories != nullptr)
        {
            std::copy(psCh->pahCategories, psCh->pahCategories + psCh->un16Categories, pahNew);
            OSAL_vMemoryFree(psCh->pahCategories);
        }
        psCh->pahCategories = pahNew;
        psCh->un16CategoryCapacity = static_cast<uint16_t>(un32Capacity);
    }
    const int16_t n16Id = CATEGORY_n16CategoryId(hCategory);
    // Finds the first place whose id is not below the new one. With the ids 3, 7 and 300, id 9
    // stops at position 2, and 300 moves up to position 3.
    uint16_t un16At = 0;
    while (un16At < psCh->un16Categories && CATEGORY_n16CategoryId(psCh->pahCategories[un16At]) < n16Id)
    {
        ++un16At;
    }
    // Copied from the back, because source and target overlap by all but one entry; a forward copy
    // would overwrite entries before they are moved.
    std::copy_backward(psCh->pahCategories + un16At, psCh->pahCategories + psCh->un16Categories,
                       psCh->pahCategories + psCh->un16Categories + 1);
    psCh->pahCategories[un16At] = hCategory;
    ++psCh->un16Categories;
    return true;
}

// Leaves every member category (each takes its entries of the channel out).
void vLeaveAllCategories(CHANNEL_STRUCT* psCh)
{
    // Each turn shortens the list by at least its last entry, either by the category's call back
    // into CHANNEL_vRemoveCategory or by the removal below, so the loop ends.
    while (psCh->un16Categories > 0)
    {
        KRA_OBJECT hCategory = psCh->pahCategories[psCh->un16Categories - 1];
        CATEGORY_vRemoveChannel(hCategory, psCh, FALSE);
        // A category that did not let go (not a valid one any more) is dropped here.
        const int32_t n32At = n32CategoryIndex(psCh, hCategory);
        if (n32At >= 0)
        {
            CHANNEL_vRemoveCategory(psCh, hCategory);
        }
    }
}

// Looks the channel art of the service id up again through the art service; TRUE when the art
// or its function changed.
bool bLookUpArt(CHANNEL_STRUCT* psCh)
{
    KRA_OBJECT hArt = KRA_INVALID_OBJECT;
    AUDIO_ART_FUNCTION tnFunction = nullptr;
    const AUDIO_SEAMS_STRUCT& sSeams = AUDIO_sSeams();
    // Without an art service, a service id or the seam's function the result stays null, which
    // also drops art found earlier under another service.
    if (psCh->hArtAssociation != KRA_INVALID_OBJECT && psCh->n16ServiceId != CHANNEL_ID_NONE &&
        sSeams.hArtChannelArt != nullptr)
    {
        hArt = sSeams.hArtChannelArt(psCh->hArtAssociation, psCh->n16ServiceId, &tnFunction);
        // No art means no function either, so that a function is not left behind without the art
        // it belongs to.
        if (hArt == KRA_INVALID_OBJECT)
        {
            tnFunction = nullptr;
        }
    }
    // Compares handles, not pictures; it must be worked out before the two fields are overwritten.
    const bool bChanged = hArt != psCh->hArt || tnFunction != psCh->tnArtFunction;
    psCh->hArt = hArt;
    psCh->tnArtFunction = tnFunction;
    return bChanged;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Operations
// ---------------------------------------------------------------------------------------------

CHANNEL_OBJECT CHANNEL_hCreate(CCACHE_OBJECT hCache, int16_t n16ServiceId, int16_t n16ChannelId)
{
    char acName[KRAO_NAME_BUFFER_SIZE];
    (void)snprintf(acName, sizeof(acName), CHANNEL_NAME_FORMAT, n16ChannelId, n16ServiceId);
    CHANNEL_STRUCT* psCh =
        static_cast<CHANNEL_STRUCT*>(KRAO_hCreate(acName, sizeof(CHANNEL_STRUCT), hCache, 0));
    // Nothing has been made yet, so there is nothing to undo.
    if (psCh == nullptr)
    {
        return KRA_INVALID_OBJECT;
    }
    // Only values other than zero or null are set here. The remaining fields are taken to start as
    // zero, which CHANNEL_vFree needs when it is called for a half-built channel below.
    psCh->n16ServiceId = n16ServiceId;
    psCh->n16ChannelId = n16ChannelId;
    psCh->un32InfoState = CHANNEL_INFO_STATE_UNKNOWN;
    psCh->un32PlaybackClass = CHANNEL_PLAYBACK_CLASS_DEFAULT;
    psCh->un32ContentKind = CHANNEL_CONTENT_KIND_DEFAULT;
    psCh->un32ThirdClass = CHANNEL_THIRD_CLASS_DEFAULT;
    psCh->un16Aco = CHANNEL_ACO_NONE;
    psCh->un32SavedSuppression = CHANNEL_ALL_EVENTS;
    vUpdateLineup(psCh);
    // A null callback registers nothing and leaves the list usable.
    (void)KRAU_bInitialize(&psCh->sNotify, psCh, CHANNEL_INITIAL_EVENTS, CHANNEL_ALL_EVENTS, nullptr,
                           nullptr);
    // The signature has to be in place before the description is made: the description belongs to
    // this channel, and CHANNEL_vFree on the failure path would return at once without it and free
    // nothing.
    psCh->un32Signature = CHANNEL_SIGNATURE;
    psCh->hCdo = CDO_hCreate(psCh);
    if (psCh->hCdo == CDO_INVALID_OBJECT)
    {
        CHANNEL_vFree(psCh);
        return KRA_INVALID_OBJECT;
    }
    return psCh;
}

// Takes the channel out of its categories and the cache, then frees it, or keeps it as an orphan
// while registrations are held. A second call on an orphan does nothing; its memory goes through
// CHANNEL_vFree.
void CHANNEL_vDestroy(CHANNEL_OBJECT hChannel)
{
    CHANNEL_STRUCT* psCh = psChannel(hChannel);
    if (psCh == nullptr || psCh->un8Orphan == 1)
    {
        return;
    }
    // Leaving its categories gives up the registrations they hold on it.
    vLeaveAllCategories(psCh);
    // Read after the categories were left, since their registrations would otherwise make an
    // orphan of a channel that nobody else holds.
    const BOOLEAN bOrphan = (psCh->un32Registrations > 0) ? TRUE : FALSE;
    // The cache drops the channel from its indexes first, so that no lookup can return it while it
    // is freed or waits as an orphan.
    CCACHE_vForgetChannel(KRAO_hParent(psCh), psCh, bOrphan);
    if (bOrphan == TRUE)
    {
        // Registrants still hold the handle: it stays valid until they let go.
        psCh->un8Orphan = 1;
        return;
    }
    CHANNEL_vFree(psCh);
}

// Releases what the channel owns whatever the registration count says, so the caller must know
// that no registrant still uses the handle. It does not touch the cache's indexes;
// CHANNEL_vDestroy sees to that before coming here.
void CHANNEL_vFree(CHANNEL_OBJECT hChannel)
{
    CHANNEL_STRUCT* psCh = psChannel(hChannel);
    if (psCh == nullptr)
    {
        return;
    }
    if (psCh->hCdo != CDO_INVALID_OBJECT)
    {
        CDO_vDestroy(psCh->hCdo);
        psCh->hCdo = CDO_INVALID_OBJECT;
    }
    KRAU_vDestroy(&psCh->sNotify);
    vDestroyText(&psCh->hShortName);
    vDestroyText(&psCh->hLongName);
    vDestroyText(&psCh->hLongDescription);
    vDestroyText(&psCh->hShortDescription);
    if (psCh->paun16Similar != nullptr)
    {
        OSAL_vMemoryFree(psCh->paun16Similar);
        psCh->paun16Similar = nullptr;
    }
    vLeaveAllCategories(psCh);
    if (psCh->pahCategories != nullptr)
    {
        OSAL_vMemoryFree(psCh->pahCategories);
        psCh->pahCategories = nullptr;
    }
    // Cleared before the object is given back, so that psChannel no longer accepts this record as
    // a channel.
    psCh->un32Signature = 0;
    KRAO_vDestroy(psCh);
}

// Writes the ids and the line-up bit without an event and without touching the cache's indexes. A
// caller must keep the index entries in step itself; CHANNEL_bSetChannelId is the way that rekeys
// and notifies.
void CHANNEL_vSetIdsQuiet(CHANNEL_OBJECT hChannel, int16_t n16ServiceId, int16_t n16ChannelId)
{
    CHANNEL_STRUCT* psCh = psChannel(hChannel);
    if (psCh != nullptr)
    {
        psCh->n16ServiceId = n16ServiceId;
        psCh->n16ChannelId = n16ChannelId;
        vUpdateLineup(psCh);
    }
}

uint32_t CHANNEL_un32Registrations(CHANNEL_OBJECT hChannel)
{
    CHANNEL_STRUCT* psCh = psChannel(hChannel);
    return (psCh != nullptr) ? psCh->un32Registrations : 0;
}

BOOLEAN CHANNEL_bSetChannelId(CHANNEL_OBJECT hChannel, int16_t n16ChannelId)
{
    CHANNEL_STRUCT* psCh = psChannel(hChannel);
    if (psCh == nullptr)
    {
        return FALSE;
    }
    // The id it already has is a success without a rekey and without an event.
    if (psCh->n16ChannelId == n16ChannelId)
    {
        return TRUE;
    }
    // The cache makes the change, because the id is the key of its index and another channel may
    // have to give it up. When it refuses, the previous id stands.
    if (CCACHE_bRekeyChannel(KRAO_hParent(psCh), psCh, n16ChannelId) != TRUE)
    {
        return FALSE;
    }
    // Delivered after the rekey, so that a listener that looks the channel up by its new id finds
    // it.
    vDeliver(psCh, CHANNEL_EVENT_CHANNEL_ID);
    return TRUE;
}

// Puts the channel back to an undescribed state outside the line-up. The service id, the user
// categories and the user's bits stay. The steps notify on their own, so a caller wanting one
// delivery blocks the notifications around it, as the cache does for a removal.
void CHANNEL_vReset(CHANNEL_OBJECT hChannel)
{
    CHANNEL_STRUCT* psCh = psChannel(hChannel);
    if (psCh == nullptr)
    {
        return;
    }
    // Out of the channel-id index first; a channel the cache does not index just loses the id.
    if (CCACHE_bRekeyChannel(KRAO_hParent(psCh), psCh, CHANNEL_ID_NONE) != TRUE)
    {
        psCh->n16ChannelId = CHANNEL_ID_NONE;
    }
    psCh->un32InfoState = CHANNEL_INFO_STATE_UNKNOWN;
    // The line-up bit is among those cleared, which also covers the branch above that drops the id
    // without recomputing it. The locked, skipped and subscribed bits are not in the mask and
    // survive.
    psCh->un32Attributes &= ~CHANNEL_RESET_ATTRIBUTES;
    (void)bSetText(psCh, &psCh->hShortName, "", CHANNEL_SHORT_NAME_CAPACITY, CHANNEL_EVENT_NAME);
    (void)bSetText(psCh, &psCh->hLongName, "", CHANNEL_LONG_NAME_CAPACITY, CHANNEL_EVENT_NAME);
    // Only the broadcast category is left; a user category keeps its member over a refresh, and
    // CHANNEL_bKeep counts on that membership.
    if (psCh->hPrimaryCategory != KRA_INVALID_OBJECT)
    {
        CATEGORY_vRemoveChannel(psCh->hPrimaryCategory, psCh, FALSE);
    }
    psCh->un32PlaybackClass = CHANNEL_PLAYBACK_CLASS_DEFAULT;
    psCh->un32ContentKind = CHANNEL_CONTENT_KIND_DEFAULT;
    psCh->un32ThirdClass = CHANNEL_THIRD_CLASS_DEFAULT;
    // Written directly instead of through CHANNEL_bSetAco: the primary category, the one which
    // that setter re-sorts, has been left already.
    psCh->un16Aco = CHANNEL_ACO_NONE;
    // Empties the four texts of the channel's own description; the type follows, so that nothing
    // of the former programme shows when the channel comes back.
    const CDO_TEXT_DATA_STRUCT sEmpty = {"", "", "", ""};
    (void)CDO_eUpdateText(psCh, &sEmpty,
                          CDO_FIELD_ARTIST | CDO_FIELD_TITLE | CDO_FIELD_COMPOSER | CDO_FIELD_CONTENTINFO);
    (void)CDO_hChangeType(psCh->hCdo, CDO_UNKNOWN);
    vDeliver(psCh, CHANNEL_RESET_EVENTS);
}

// Gives the channel's own string, not a copy: null until the first set, and changed in place
// afterwards. The three getters below work the same way.
STRING_OBJECT CHANNEL_hShortName(CHANNEL_OBJECT hChannel)
{
    CHANNEL_STRUCT* psCh = psChannel(hChannel);
    return (psCh != nullptr) ? psCh->hShortName : nullptr;
}

STRING_OBJECT CHANNEL_hLongName(CHANNEL_OBJECT hChannel)
{
    CHANNEL_STRUCT* psCh = psChannel(hChannel);
    return (psCh != nullptr) ? psCh->hLongName : nullptr;
}

STRING_OBJECT CHANNEL_hLongDescription(CHANNEL_OBJECT hChannel)
{
    CHANNEL_STRUCT* psCh = psChannel(hChannel);
    return (psCh != nullptr) ? psCh->hLongDescription : nullptr;
}

STRING_OBJECT CHANNEL_hShortDescription(CHANNEL_OBJECT hChannel)
{
    CHANNEL_STRUCT* psCh = psChannel(hChannel);
    return (psCh != nullptr) ? psCh->hShortDescription : nullptr;
}

// FALSE covers an unchanged text, a failure and an invalid channel alike. Short and long name
// raise the same change bit, so a listener reads both again.
BOOLEAN CHANNEL_bSetShortName(CHANNEL_OBJECT hChannel, const char* pacText)
{
    CHANNEL_STRUCT* psCh = psChannel(hChannel);
    return (psCh != nullptr)
               ? bSetText(psCh, &psCh->hShortName, pacText, CHANNEL_SHORT_NAME_CAPACITY, CHANNEL_EVENT_NAME)
               : FALSE;
}

BOOLEAN CHANNEL_bSetLongName(CHANNEL_OBJECT hChannel, const char* pacText)
{
    CHANNEL_STRUCT* psCh = psChannel(hChannel);
    return (psCh != nullptr)
               ? bSetText(psCh, &psCh->hLongName, pacText, CHANNEL_LONG_NAME_CAPACITY, CHANNEL_EVENT_NAME)
               : FALSE;
}

// Like the names, the long and the short description share one change bit.
BOOLEAN CHANNEL_bSetLongDescription(CHANNEL_OBJECT hChannel, const char* pacText)
{
    CHANNEL_STRUCT* psCh = psChannel(hChannel);
    return (psCh != nullptr) ? bSetText(psCh, &psCh->hLongDescription, pacText,
                                        CHANNEL_LONG_DESCRIPTION_CAPACITY, CHANNEL_EVENT_DESCRIPTION)
                             : FALSE;
}

BOOLEAN CHANNEL_bSetShortDescription(CHANNEL_OBJECT hChannel, const char* pacText)
{
    CHANNEL_STRUCT* psCh = psChannel(hChannel);
    return (psCh != nullptr) ? bSetText(psCh, &psCh->hShortDescription, pacText,
                                        CHANNEL_SHORT_DESCRIPTION_CAPACITY, CHANNEL_EVENT_DESCRIPTION)
                             : FALSE;
}

// Replaces the whole list and answers TRUE when it changed. The ids are kept sorted with
// duplicates left in, so 40, 12, 40 is stored as 12, 40, 40 and the order given is lost; the same
// ids in another order are no change.
BOOLEAN CHANNEL_bSetSimilarChannels(CHANNEL_OBJECT hChannel, uint32_t un32Count,
                                    const uint16_t* paun16ServiceIds)
{
    CHANNEL_STRUCT* psCh = psChannel(hChannel);
    if (psCh == nullptr || (un32Count > 0 && paun16ServiceIds == nullptr))
    {
        return FALSE;
    }
    // The caller's ids (a record other decoders read too) stay as they are: a sorted copy.
    uint16_t aun16Sorted[AUDIO_SIMILAR_CHANNELS_MAX];
    // A longer list is cut before it is sorted, so the first ids given are kept and not the
    // lowest. This also keeps the copy within the array.
    if (un32Count > AUDIO_SIMILAR_CHANNELS_MAX)
    {
        un32Count = AUDIO_SIMILAR_CHANNELS_MAX;
    }
    std::copy(paun16ServiceIds, paun16ServiceIds + un32Count, aun16Sorted);
    std::sort(aun16Sorted, aun16Sorted + un32Count);
    // The counts are compared first, so that std::equal runs over equally long lists and a null
    // paun16Similar is not read when both are empty.
    if (un32Count == psCh->un32SimilarCount &&
        (un32Count == 0 || std::equal(aun16Sorted, aun16Sorted + un32Count, psCh->paun16Similar)))
    {
        return FALSE;
    }
    // The block grows to just the size needed and is kept for shorter lists. The old ids are not
    // carried over, so it is freed before the new one is taken.
    if (un32Count > psCh->un32SimilarCapacity)
    {
        if (psCh->paun16Similar != nullptr)
        {
            OSAL_vMemoryFree(psCh->paun16Similar);
        }
        psCh->un32SimilarCapacity = 0;
        psCh->paun16Similar = static_cast<uint16_t*>(
            OSAL_pvMemoryAllocate(CHANNEL_SIMILAR_MEMORY_NAME, un32Count * sizeof(uint16_t), FALSE));
        if (psCh->paun16Similar != nullptr)
        {
            psCh->un32SimilarCapacity = un32Count;
        }
    }
    // Without memory the list becomes empty. That is reported as a change as well, since the old
    // ids are gone.
    psCh->un32SimilarCount = (psCh->paun16Similar != nullptr) ? un32Count : 0;
    if (psCh->un32SimilarCount > 0)
    {
        std::copy(aun16Sorted, aun16Sorted + un32Count, psCh->paun16Similar);
    }
    vDeliver(psCh, CHANNEL_EVENT_SIMILAR);
    return TRUE;
}

uint32_t CHANNEL_un32NumSimilarChannels(CHANNEL_OBJECT hChannel)
{
    CHANNEL_STRUCT* psCh = psChannel(hChannel);
    return (psCh != nullptr) ? psCh->un32SimilarCount : 0;
}

// Calls the function with each similar channel the cache knows, in ascending order of the stored
// unsigned ids, until it answers something other than TRUE. Stopping early is a SUCCESS too.
KRA_RETURN_CODE_ENUM CHANNEL_eIterateSimilarChannels(CHANNEL_OBJECT hChannel, CHANNEL_ITERATOR tnFunction,
                                                     void* pvArg)
{
    if (tnFunction == nullptr)
    {
        return KRA_RETURN_CODE_INVALID_INPUT;
    }
    CHANNEL_STRUCT* psCh = psChannel(hChannel);
    if (psCh == nullptr)
    {
        return KRA_RETURN_CODE_INVALID_OBJECT;
    }
    // A copy: the function may change the channel's similar channels.
    uint16_t aun16Ids[AUDIO_SIMILAR_CHANNELS_MAX];
    const uint32_t un32Count = psCh->un32SimilarCount;
    std::copy(psCh->paun16Similar, psCh->paun16Similar + un32Count, aun16Ids);
    for (uint32_t un32Index = 0; un32Index < un32Count; ++un32Index)
    {
        // Looked up by service id at each turn and without creating: an id that has no channel in
        // the line-up data is skipped instead of adding an empty channel.
        CHANNEL_OBJECT hSimilar = CCACHE_hGetChannel(
            KRAO_hParent(hChannel), static_cast<int16_t>(aun16Ids[un32Index]), CHANNEL_ID_NONE, FALSE);
        if (hSimilar != KRA_INVALID_OBJECT && tnFunction(hSimilar, pvArg) != TRUE)
        {
            break;
        }
    }
    return KRA_RETURN_CODE_SUCCESS;
}

uint16_t CHANNEL_un16ACO(CHANNEL_OBJECT hChannel)
{
    CHANNEL_STRUCT* psCh = psChannel(hChannel);
    return (psCh != nullptr) ? psCh->un16Aco : CHANNEL_ACO_NONE;
}

// Answers TRUE when the value changed, and only then re-sorts and notifies.
BOOLEAN CHANNEL_bSetAco(CHANNEL_OBJECT hChannel, uint16_t un16Aco)
{
    CHANNEL_STRUCT* psCh = psChannel(hChannel);
    if (psCh == nullptr || psCh->un16Aco == un16Aco)
    {
        return FALSE;
    }
    psCh->un16Aco = un16Aco;
    // The category is sorted again before the event goes out, so that a listener walking it sees
    // the new order.
    if (psCh->hPrimaryCategory != KRA_INVALID_OBJECT)
    {
        (void)CATEGORY_eResort(psCh->hPrimaryCategory);
    }
    vDeliver(psCh, CHANNEL_EVENT_ACO);
    return TRUE;
}

void CHANNEL_vSetPlaybackClass(CHANNEL_OBJECT hChannel, uint32_t un32Class)
{
    CHANNEL_STRUCT* psCh = psChannel(hChannel);
    if (psCh != nullptr)
    {
        // Larger values become the default: 9 is stored as 7. This keeps the index into the text
        // table in range. No change bit is raised.
        psCh->un32PlaybackClass = std::min(un32Class, CHANNEL_PLAYBACK_CLASS_DEFAULT);
    }
}

void CHANNEL_vSetContentKind(CHANNEL_OBJECT hChannel, uint32_t un32Kind)
{
    CHANNEL_STRUCT* psCh = psChannel(hChannel);
    if (psCh != nullptr)
    {
        // Capped at 6, "Unknown". That value counts as music in CHANNEL_bIsMusic, so a kind the
        // table does not know makes a music channel.
        psCh->un32ContentKind = std::min(un32Kind, CHANNEL_CONTENT_KIND_DEFAULT);
    }
}

void CHANNEL_vSetThirdClass(CHANNEL_OBJECT hChannel, uint32_t un32Class)
{
    CHANNEL_STRUCT* psCh = psChannel(hChannel);
    if (psCh != nullptr)
    {
        psCh->un32ThirdClass = std::min(un32Class, CHANNEL_THIRD_CLASS_DEFAULT);
    }
}

// An invalid channel answers 7, the same as a channel whose class was never set.
uint32_t CHANNEL_un32PlaybackClass(CHANNEL_OBJECT hChannel)
{
    CHANNEL_STRUCT* psCh = psChannel(hChannel);
    return (psCh != nullptr) ? psCh->un32PlaybackClass : CHANNEL_INVALID_PLAYBACK_CLASS;
}

uint32_t CHANNEL_un32ContentKind(CHANNEL_OBJECT hChannel)
{
    CHANNEL_STRUCT* psCh = psChannel(hChannel);
    return (psCh != nullptr) ? psCh->un32ContentKind : CHANNEL_INVALID_CONTENT_KIND;
}

uint32_t CHANNEL_un32ThirdClass(CHANNEL_OBJECT hChannel)
{
    CHANNEL_STRUCT* psCh = psChannel(hChannel);
    return (psCh != nullptr) ? psCh->un32ThirdClass : CHANNEL_INVALID_THIRD_CLASS;
}

const char* CHANNEL_pacPlaybackClassText(CHANNEL_OBJECT hChannel)
{
    // An invalid channel gets the last text, one past the highest class, so the result is a valid
    // string in either case.
    CHANNEL_STRUCT* psCh = psChannel(hChannel);
    return CHANNEL_PLAYBACK_CLASS_TEXTS[(psCh != nullptr) ? psCh->un32PlaybackClass
                                                          : std::size(CHANNEL_PLAYBACK_CLASS_TEXTS) - 1];
}

const char* CHANNEL_pacContentKindText(CHANNEL_OBJECT hChannel)
{
    CHANNEL_STRUCT* psCh = psChannel(hChannel);
    return CHANNEL_CONTENT_KIND_TEXTS[(psCh != nullptr) ? psCh->un32ContentKind
                                                        : std::size(CHANNEL_CONTENT_KIND_TEXTS) - 1];
}

BOOLEAN CHANNEL_bIsMusic(CHANNEL_OBJECT hChannel)
{
    CHANNEL_STRUCT* psCh = psChannel(hChannel);
    // Tests the kind's bit in the set of music kinds, 0x43: kind 1 gives 0x02, which is in it, and
    // kind 4 gives 0x10, which is not. The kind is at most 6, so the shift stays within the word.
    return (psCh != nullptr && ((1U << psCh->un32ContentKind) & CHANNEL_MUSIC_KINDS) != 0) ? TRUE : FALSE;
}

// Sets the bits of the mask, and answers "unchanged" only when all of them are set already. The
// NOTIFIED answer tells the caller that bits changed; no event is delivered from here.
uint8_t CHANNEL_un8SetUserBits(CHANNEL_OBJECT hChannel, uint32_t un32Mask)
{
    CHANNEL_STRUCT* psCh = psChannel(hChannel);
    if (psCh == nullptr)
    {
        return CHANNEL_ATTRIBUTES_INVALID;
    }
    if ((psCh->un32UserBits | un32Mask) == psCh->un32UserBits)
    {
        return CHANNEL_ATTRIBUTES_UNCHANGED;
    }
    psCh->un32UserBits |= un32Mask;
    return CHANNEL_ATTRIBUTES_NOTIFIED;
}

// Clears those bits of the mask that are set: 0x3 with mask 0x6 becomes 0x1. "Unchanged" means
// that none of them was set.
uint8_t CHANNEL_un8ClearUserBits(CHANNEL_OBJECT hChannel, uint32_t un32Mask)
{
    CHANNEL_STRUCT* psCh = psChannel(hChannel);
    if (psCh == nullptr)
    {
        return CHANNEL_ATTRIBUTES_INVALID;
    }
    if ((psCh->un32UserBits & un32Mask) == 0)
    {
        return CHANNEL_ATTRIBUTES_UNCHANGED;
    }
    psCh->un32UserBits &= ~un32Mask;
    return CHANNEL_ATTRIBUTES_NOTIFIED;
}

uint32_t CHANNEL_un32UserBits(CHANNEL_OBJECT hChannel)
{
    CHANNEL_STRUCT* psCh = psChannel(hChannel);
    return (psCh != nullptr) ? psCh->un32UserBits : 0;
}

KRA_RETURN_CODE_ENUM CHANNEL_eIsLocked(CHANNEL_OBJECT hChannel, BOOLEAN* pbLocked)
{
    return eAttribute(hChannel, pbLocked, CHANNEL_ATTRIBUTE_LOCKED);
}

KRA_RETURN_CODE_ENUM CHANNEL_eIsSkipped(CHANNEL_OBJECT hChannel, BOOLEAN* pbSkipped)
{
    return eAttribute(hChannel, pbSkipped, CHANNEL_ATTRIBUTE_SKIPPED);
}

KRA_RETURN_CODE_ENUM CHANNEL_eIsRestricted(CHANNEL_OBJECT hChannel, BOOLEAN* pbRestricted)
{
    return eAttribute(hChannel, pbRestricted, CHANNEL_ATTRIBUTE_RESTRICTED);
}

KRA_RETURN_CODE_ENUM CHANNEL_eIsAttributeBit5(CHANNEL_OBJECT hChannel, BOOLEAN* pbSet)
{
    return eAttribute(hChannel, pbSet, CHANNEL_ATTRIBUTE_BIT5);
}

// Holds back all events until CHANNEL_vUnblockNotifications. Blocks do not nest: a second one is
// ignored, so that it can't overwrite the saved suppression with the fully blocked one, and a
// single unblock ends both.
void CHANNEL_vBlockNotifications(CHANNEL_OBJECT hChannel)
{
    CHANNEL_STRUCT* psCh = psChannel(hChannel);
    if (psCh != nullptr && psCh->un8Blocked == 0)
    {
        psCh->un32SavedSuppression = KRAU_un32SuppressEvents(&psCh->sNotify, CHANNEL_ALL_EVENTS);
        psCh->un8Blocked = 1;
    }
}

// Gives back the suppression from before the block and then delivers what gathered meanwhile.
// Without a block it does nothing.
void CHANNEL_vUnblockNotifications(CHANNEL_OBJECT hChannel)
{
    CHANNEL_STRUCT* psCh = psChannel(hChannel);
    if (psCh == nullptr || psCh->un8Blocked == 0)
    {
        return;
    }
    (void)KRAU_un32UnsuppressEvents(&psCh->sNotify, CHANNEL_ALL_EVENTS & ~psCh->un32SavedSuppression);
    // The blocked mark is cleared before the delivery, so a listener called from it finds the
    // channel unblocked and may block it again.
    psCh->un32SavedSuppression = CHANNEL_ALL_EVENTS;
    psCh->un8Blocked = 0;
    (void)KRAU_bNotify(&psCh->sNotify);
}

BOOLEAN CHANNEL_bNotificationsBlocked(CHANNEL_OBJECT hChannel)
{
    CHANNEL_STRUCT* psCh = psChannel(hChannel);
    return (psCh != nullptr && psCh->un8Blocked == 1) ? TRUE : FALSE;
}

// Tells whether something besides the line-up still needs the channel: a registration, a user
// category, or the user having locked or skipped it. With three categories, one of them the
// primary, two user categories hold it.
BOOLEAN CHANNEL_bKeep(CHANNEL_OBJECT hChannel)
{
    CHANNEL_STRUCT* psCh = psChannel(hChannel);
    if (psCh == nullptr)
    {
        return FALSE;
    }
    // A user category holds it too: only the primary category is the line-up's own.
    const uint16_t un16UserCategories =
        psCh->un16Categories - ((psCh->hPrimaryCategory != KRA_INVALID_OBJECT) ? 1 : 0);
    return (psCh->un32Registrations > 0 || un16UserCategories > 0 ||
            (psCh->un32Attributes & (CHANNEL_ATTRIBUTE_LOCKED | CHANNEL_ATTRIBUTE_SKIPPED)) != 0)
               ? TRUE
               : FALSE;
}

// FALSE also for an invalid channel, so FALSE alone does not prove that a channel is in the
// line-up.
BOOLEAN CHANNEL_bNotInLineup(CHANNEL_OBJECT hChannel)
{
    CHANNEL_STRUCT* psCh = psChannel(hChannel);
    return (psCh != nullptr && (psCh->un32Attributes & CHANNEL_ATTRIBUTE_IN_LINEUP) == 0) ? TRUE : FALSE;
}

// Gives the change bits in which two channels differ. Invalid handles are allowed and compare as
// channels without ids, texts or art, but the attribute and content bits are then set, even when
// both are invalid.
uint32_t CHANNEL_un32Compare(CHANNEL_OBJECT hA, CHANNEL_OBJECT hB)
{
    CHANNEL_STRUCT* psA = psChannel(hA);
    CHANNEL_STRUCT* psB = psChannel(hB);
    uint32_t un32Bits = 0;
    if (CHANNEL_n16ServiceId(hA) != CHANNEL_n16ServiceId(hB))
    {
        un32Bits |= CHANNEL_EVENT_SERVICE_ID;
    }
    if (CHANNEL_n16ChannelId(hA) != CHANNEL_n16ChannelId(hB))
    {
        un32Bits |= CHANNEL_EVENT_CHANNEL_ID;
    }
    // The records are compared directly here, so the null test must come first.
    if (psA == nullptr || psB == nullptr || psA->un32Attributes != psB->un32Attributes)
    {
        un32Bits |= CHANNEL_EVENT_ATTRIBUTES;
    }
    const bool bShortEqual = bTextsEqual(CHANNEL_hShortName(hA), CHANNEL_hShortName(hB));
    if (!bShortEqual || !bTextsEqual(CHANNEL_hLongName(hA), CHANNEL_hLongName(hB)))
    {
        un32Bits |= CHANNEL_EVENT_NAME;
    }
    // Categories, like the art below, are compared by handle.
    if (CHANNEL_hPrimaryCategory(hA) != CHANNEL_hPrimaryCategory(hB))
    {
        un32Bits |= CHANNEL_EVENT_CATEGORY;
    }
    // The content bits come last as the table has them; the whole-content bit with them.
    const uint32_t un32Content = un32CdoDifferences(CHANNEL_hCDO(hA), CHANNEL_hCDO(hB));
    un32Bits |= un32Content & ~CHANNEL_EVENT_CONTENT;
    if (!bTextsEqual(CHANNEL_hLongDescription(hA), CHANNEL_hLongDescription(hB)) ||
        !bTextsEqual(CHANNEL_hShortDescription(hA), CHANNEL_hShortDescription(hB)))
    {
        un32Bits |= CHANNEL_EVENT_DESCRIPTION;
    }
    if (CHANNEL_hArt(hA) != CHANNEL_hArt(hB))
    {
        un32Bits |= CHANNEL_EVENT_ART;
    }
    const uint32_t un32CountA = (psA != nullptr) ? psA->un32SimilarCount : 0;
    const uint32_t un32CountB = (psB != nullptr) ? psB->un32SimilarCount : 0;
    // With equal counts, one sorted list including the other means that they are equal, duplicates
    // counted: 12, 40 against 12, 41 fails and sets the bit. An invalid channel counts as 0 ids,
    // so its null record is not reached.
    if (un32CountA != un32CountB ||
        (un32CountA > 0 && !std::includes(psB->paun16Similar, psB->paun16Similar + un32CountB,
                                          psA->paun16Similar, psA->paun16Similar + un32CountA)))
    {
        un32Bits |= CHANNEL_EVENT_SIMILAR;
    }
    if (CHANNEL_un16ACO(hA) != CHANNEL_un16ACO(hB))
    {
        un32Bits |= CHANNEL_EVENT_ACO;
    }
    return un32Bits | (un32Content & CHANNEL_EVENT_CONTENT);
}

uint32_t CHANNEL_un32EventMask(CHANNEL_OBJECT hChannel)
{
    CHANNEL_STRUCT* psCh = psChannel(hChannel);
    return (psCh != nullptr) ? KRAU_un32TakeEvents(&psCh->sNotify) : 0;
}

int16_t CHANNEL_n16ServiceId(CHANNEL_OBJECT hChannel)
{
    CHANNEL_STRUCT* psCh = psChannel(hChannel);
    return (psCh != nullptr) ? psCh->n16ServiceId : CHANNEL_ID_NONE;
}

int16_t CHANNEL_n16ChannelId(CHANNEL_OBJECT hChannel)
{
    CHANNEL_STRUCT* psCh = psChannel(hChannel);
    return (psCh != nullptr) ? psCh->n16ChannelId : CHANNEL_ID_NONE;
}

// The channel's own description, whatever its subscription or notice. Code that stores programme
// data needs this one, since CHANNEL_hCDO may give a placeholder shared by many channels.
CDO_OBJECT CHANNEL_hOwnCDO(CHANNEL_OBJECT hChannel)
{
    CHANNEL_STRUCT* psCh = psChannel(hChannel);
    return (psCh != nullptr) ? psCh->hCdo : CDO_INVALID_OBJECT;
}

// Chooses the description to show. un32AttributeEvents works out the change bits from the same
// choice, so a new rule here needs its counterpart there.
CDO_OBJECT CHANNEL_hCDO(CHANNEL_OBJECT hChannel)
{
    CHANNEL_STRUCT* psCh = psChannel(hChannel);
    if (psCh == nullptr)
    {
        return CDO_INVALID_OBJECT;
    }
    // The notice is tested before the subscription: while it is pending, even a subscribed channel
    // shows the notice placeholder.
    if ((psCh->un32Attributes & CHANNEL_ATTRIBUTE_NOTICE) != 0)
    {
        return CHANNEL_hOwnCDO(CCACHE_hPlaceholder(KRAO_hParent(psCh), TRUE));
    }
    if ((psCh->un32Attributes & CHANNEL_ATTRIBUTE_SUBSCRIBED) != 0)
    {
        return psCh->hCdo;
    }
    return CHANNEL_hOwnCDO(CCACHE_hPlaceholder(KRAO_hParent(psCh), FALSE));
}

KRA_RETURN_CODE_ENUM CHANNEL_eIsSubscribed(CHANNEL_OBJECT hChannel, BOOLEAN* pbSubscribed)
{
    CHANNEL_STRUCT* psCh = psChannel(hChannel);
    if ((psCh == nullptr) || (pbSubscribed == nullptr))
    {
        return KRA_RETURN_CODE_ERROR;
    }
    *pbSubscribed = ((psCh->un32Attributes & CHANNEL_ATTRIBUTE_SUBSCRIBED) != 0) ? TRUE : FALSE;
    return KRA_RETURN_CODE_SUCCESS;
}

uint8_t CHANNEL_un8SetAttributes(CHANNEL_OBJECT hChannel, uint32_t un32Mask)
{
    CHANNEL_STRUCT* psCh = psChannel(hChannel);
    if (psCh == nullptr)
    {
        return CHANNEL_ATTRIBUTES_INVALID;
    }
    if ((psCh->un32Attributes & un32Mask) != 0)
    {
        return CHANNEL_ATTRIBUTES_UNCHANGED;
    }
    // The bits are stored before the delivery, so a listener that calls CHANNEL_hCDO from its
    // callback already gets the description that the event is about.
    psCh->un32Attributes |= un32Mask;
    vDeliver(psCh, un32AttributeEvents(psCh, un32Mask, TRUE));
    return CHANNEL_ATTRIBUTES_NOTIFIED;
}

uint8_t CHANNEL_un8ClearAttributes(CHANNEL_OBJECT hChannel, uint32_t un32Mask)
{
    CHANNEL_STRUCT* psCh = psChannel(hChannel);
    if (psCh == nullptr)
    {
        return CHANNEL_ATTRIBUTES_INVALID;
    }
    // One set bit of the mask is enough to go on; the bits that were clear already stay so.
    if ((psCh->un32Attributes & un32Mask) == 0)
    {
        return CHANNEL_ATTRIBUTES_UNCHANGED;
    }
    psCh->un32Attributes &= ~un32Mask;
    vDeliver(psCh, un32AttributeEvents(psCh, un32Mask, FALSE));
    return CHANNEL_ATTRIBUTES_NOTIFIED;
}

// Adds a registration that also keeps the handle valid over CHANNEL_vDestroy. It needs one
// CHANNEL_bUnregister to balance it; CHANNEL_bWatch registers without holding.
BOOLEAN CHANNEL_bRegister(CHANNEL_OBJECT hChannel, uint32_t un32Mask, KRAU_CALLBACK tnCallback,
                          void* pvUserData)
{
    CHANNEL_STRUCT* psCh = psChannel(hChannel);
    if (psCh == nullptr)
    {
        return FALSE;
    }
    // A registration with mask 0 only holds the channel.
    if (un32Mask != 0 && KRAU_bRegister(&psCh->sNotify, un32Mask, tnCallback, pvUserData, 0) != TRUE)
    {
        return FALSE;
    }
    // Counted only after the list took the callback, so that a refused registration does not hold
    // the channel.
    ++psCh->un32Registrations;
    return TRUE;
}

BOOLEAN CHANNEL_bUnregister(CHANNEL_OBJECT hChannel, KRAU_CALLBACK tnCallback, void* pvUserData)
{
    CHANNEL_STRUCT* psCh = psChannel(hChannel);
    if (psCh == nullptr)
    {
        return FALSE;
    }
    // Keeps the unsigned count from wrapping below 0, which would hold the channel for good.
    if (psCh->un32Registrations == 0)
    {
        return FALSE;
    }
    // A mask-0 registration left no entry behind: only the count goes.
    (void)KRAU_bUnregister(&psCh->sNotify, tnCallback, pvUserData);
    // An orphan is not freed here when the count reaches 0, since the caller may still be using
    // the handle; the cache's sweep collects it.
    --psCh->un32Registrations;
    return TRUE;
}

void CHANNEL_vNotify(CHANNEL_OBJECT hChannel, uint32_t un32Events)
{
    CHANNEL_STRUCT* psCh = psChannel(hChannel);
    if (psCh != nullptr)
    {
        vDeliver(psCh, un32Events);
    }
}

KRA_OBJECT CHANNEL_hArtAssociation(CHANNEL_OBJECT hChannel)
{
    CHANNEL_STRUCT* psCh = psChannel(hChannel);
    return (psCh != nullptr) ? psCh->hArtAssociation : KRA_INVALID_OBJECT;
}

// Sets the art service the channel asks, and looks up both its own art and that of its content
// again. The same service again changes nothing and answers FALSE.
BOOLEAN CHANNEL_bSetArtAssociation(CHANNEL_OBJECT hChannel, KRA_OBJECT hArtService)
{
    CHANNEL_STRUCT* psCh = psChannel(hChannel);
    if ((psCh == nullptr) || (psCh->hArtAssociation == hArtService))
    {
        return FALSE;
    }
    // Stored before the lookups, because bLookUpArt and the description's art update read the
    // service from the channel.
    psCh->hArtAssociation = hArtService;
    if (bLookUpArt(psCh))
    {
        vDeliver(psCh, CHANNEL_EVENT_ART);
    }
    // The description it shows asks for its content art under the new service.
    (void)CDO_eUpdateArt(CHANNEL_hCDO(psCh), psCh);
    // An unsubscribed channel gets the art event whether or not its channel art changed, because
    // what it shows is a description it does not own.
    if ((psCh->un32Attributes & CHANNEL_ATTRIBUTE_SUBSCRIBED) == 0)
    {
        vDeliver(psCh, CHANNEL_EVENT_ART);
    }
    return TRUE;
}

CID_OBJECT CHANNEL_hCreateCid(CHANNEL_OBJECT hChannel, uint32_t eType, const void* pvRaw)
{
    // Checked first, so that the parent used below is that of a channel and therefore the cache
    // whose pool is wanted.
    if (psChannel(hChannel) == nullptr)
    {
        return CID_INVALID_OBJECT;
    }
    return CCACHE_hCreateCid(KRAO_hParent(hChannel), eType, pvRaw);
}

// Descriptions pass their change bits to CHANNEL_vNotify as they are, without a translation. If
// the values drifted apart, listeners would be told of the wrong change.
static_assert(CDO_CHANGE_TITLE == CHANNEL_EVENT_TITLE && CDO_CHANGE_ARTIST == CHANNEL_EVENT_ARTIST &&
                  CDO_CHANGE_COMPOSER == CHANNEL_EVENT_COMPOSER &&
                  CDO_CHANGE_CONTENTINFO == CHANNEL_EVENT_CONTENTINFO && CDO_CHANGE_ART == CHANNEL_EVENT_ART,
              "descriptions notify with the channel's own change bits");

// Fills the table of functions through which the description code calls back into channels. It
// gets the own description and not the shown one, so that updates don't land in a shared
// placeholder.
void CHANNEL_vFillCdoServices(CDO_SERVICES_STRUCT* psServices)
{
    psServices->hChannelOwnCdo = CHANNEL_hOwnCDO;
    psServices->eChannelIsSubscribed = CHANNEL_eIsSubscribed;
    psServices->n16ChannelServiceId = CHANNEL_n16ServiceId;
    psServices->vChannelNotify = CHANNEL_vNotify;
    psServices->hChannelArtAssociation = CHANNEL_hArtAssociation;
    psServices->hChannelCreateCid = CHANNEL_hCreateCid;
}

// ---------------------------------------------------------------------------------------------
// Category membership
// ---------------------------------------------------------------------------------------------

BOOLEAN CHANNEL_bSetPrimaryCategory(CHANNEL_OBJECT hChannel, int16_t n16CategoryId)
{
    // Moves the channel to the broadcast category of the id, or out of its present one for "none".
    // It changes no membership itself: joining and leaving go through the category, so that both
    // lists agree.
    CHANNEL_STRUCT* psCh = psChannel(hChannel);
    if (psCh == nullptr)
    {
        return FALSE;
    }
    if (n16CategoryId == CHANNEL_ID_NONE)
    {
        if (psCh->hPrimaryCategory != KRA_INVALID_OBJECT)
        {
            CATEGORY_vRemoveChannel(psCh->hPrimaryCategory, psCh, FALSE);
        }
        return TRUE;
    }
    if (CATEGORY_n16CategoryId(psCh->hPrimaryCategory) == n16CategoryId)
    {
        return TRUE;
    }
    KRA_OBJECT hCategory = CCACHE_hCategory(KRAO_hParent(psCh), n16CategoryId);
    // The primary place is for broadcast categories; a user or service category of that id is
    // refused and the present one stays.
    if (CATEGORY_un8Kind(hCategory) != CATEGORY_KIND_BROADCAST)
    {
        return FALSE;
    }
    return CATEGORY_bAddChannel(hCategory, psCh);
}

// The channel's side of joining a category; the category's own list is not touched here. Being a
// member already is a success without an event.
BOOLEAN CHANNEL_bAddCategory(CHANNEL_OBJECT hChannel, KRA_OBJECT hCategory)
{
    CHANNEL_STRUCT* psCh = psChannel(hChannel);
    const uint8_t un8Kind = CATEGORY_un8Kind(hCategory);
    if (psCh == nullptr || un8Kind > CATEGORY_KIND_SERVICE)
    {
        return FALSE;
    }
    if (n32CategoryIndex(psCh, hCategory) >= 0)
    {
        return TRUE;
    }
    if (un8Kind == CATEGORY_KIND_BROADCAST && psCh->hPrimaryCategory != KRA_INVALID_OBJECT)
    {
        // A channel has one broadcast category: the new one replaces the old.
        // One change: the leave is delivered with the join.
        psCh->un8Replacing = 1;
        CATEGORY_vRemoveChannel(psCh->hPrimaryCategory, psCh, FALSE);
        psCh->un8Replacing = 0;
    }
    if (!bInsertCategory(psCh, hCategory))
    {
        return FALSE;
    }
    if (un8Kind == CATEGORY_KIND_BROADCAST)
    {
        // Set after the insertion, so that the primary category is one of the listed members;
        // CHANNEL_bKeep and CHANNEL_hCategory depend on that.
        psCh->hPrimaryCategory = hCategory;
    }
    vDeliver(psCh, CHANNEL_EVENT_CATEGORY);
    return TRUE;
}

// The channel's side of leaving: it takes the entry out and does not call the category, so a
// category can use it from its own removal without going round in a circle.
void CHANNEL_vRemoveCategory(CHANNEL_OBJECT hChannel, KRA_OBJECT hCategory)
{
    CHANNEL_STRUCT* psCh = psChannel(hChannel);
    if (psCh == nullptr)
    {
        return;
    }
    const int32_t n32At = n32CategoryIndex(psCh, hCategory);
    if (n32At < 0)
    {
        return;
    }
    // Moves the later entries down by one, which keeps the ascending id order. A forward copy is
    // right here, since the target lies before the source.
    std::copy(psCh->pahCategories + n32At + 1, psCh->pahCategories + psCh->un16Categories,
              psCh->pahCategories + n32At);
    --psCh->un16Categories;
    if (psCh->hPrimaryCategory == hCategory)
    {
        psCh->hPrimaryCategory = KRA_INVALID_OBJECT;
    }
    // During a replacement the bit stays pending, and the delivery in CHANNEL_bAddCategory carries
    // it, so listeners do not see the channel without a broadcast category in between.
    if (psCh->un8Replacing == 1)
    {
        (void)KRAU_un32SetEvents(&psCh->sNotify, CHANNEL_EVENT_CATEGORY);
        return;
    }
    vDeliver(psCh, CHANNEL_EVENT_CATEGORY);
}

KRA_OBJECT CHANNEL_hPrimaryCategory(CHANNEL_OBJECT hChannel)
{
    CHANNEL_STRUCT* psCh = psChannel(hChannel);
    return (psCh != nullptr) ? psCh->hPrimaryCategory : KRA_INVALID_OBJECT;
}

// Finds the position counted from the start of the member list. CHANNEL_hCategory counts from the
// primary category instead: with the primary at position 1, the member at position 2 is its offset
// 1. When the category is absent, nothing is written.
KRA_RETURN_CODE_ENUM CHANNEL_eCategoryOffset(KRA_OBJECT hChannel, int16_t n16CategoryId,
                                             uint16_t* pun16Offset)
{
    CHANNEL_STRUCT* psCh = psChannel(hChannel);
    if (psCh == nullptr || pun16Offset == nullptr)
    {
        return KRA_RETURN_CODE_ERROR;
    }
    for (uint16_t un16Index = 0; un16Index < psCh->un16Categories; ++un16Index)
    {
        if (CATEGORY_n16CategoryId(psCh->pahCategories[un16Index]) == n16CategoryId)
        {
            *pun16Offset = un16Index;
            return KRA_RETURN_CODE_SUCCESS;
        }
    }
    return KRA_RETURN_CODE_NOT_AVAILABLE;
}

// The count is kept in 16 unsigned bits but handed out signed, so it is capped at 32767 instead of
// turning negative.
KRA_RETURN_CODE_ENUM CHANNEL_eNumCategories(KRA_OBJECT hChannel, int16_t* pn16Count)
{
    CHANNEL_STRUCT* psCh = psChannel(hChannel);
    if (psCh == nullptr || pn16Count == nullptr)
    {
        return KRA_RETURN_CODE_ERROR;
    }
    *pn16Count = static_cast<int16_t>(std::min<uint16_t>(psCh->un16Categories, INT16_MAX));
    return KRA_RETURN_CODE_SUCCESS;
}

// Steps round the member list in id order. With three members and the primary at position 1,
// offset 0 gives the primary, and offset -2 gives position -1, which wraps to 2. The empty list is
// refused first, as the modulo needs a length above 0.
CATEGORY_OBJECT CHANNEL_hCategory(KRA_OBJECT hChannel, int16_t n16Offset)
{
    CHANNEL_STRUCT* psCh = psChannel(hChannel);
    if (psCh == nullptr || psCh->un16Categories == 0)
    {
        return KRA_INVALID_OBJECT;
    }
    // Counted from the primary category; a channel with only user categories counts from its
    // first.
    const int32_t n32Primary = std::max<int32_t>(0, n32CategoryIndex(psCh, psCh->hPrimaryCategory));
    return psCh->pahCategories[CCACHE_n32FloorMod(n32Primary + n16Offset, psCh->un16Categories)];
}

// ---------------------------------------------------------------------------------------------
// Art, presets and the programme guide
// ---------------------------------------------------------------------------------------------

KRA_OBJECT CHANNEL_hArt(KRA_OBJECT hChannel)
{
    CHANNEL_STRUCT* psCh = psChannel(hChannel);
    return (psCh != nullptr) ? psCh->hArt : KRA_INVALID_OBJECT;
}

AUDIO_ART_FUNCTION CHANNEL_tnArtFunction(CHANNEL_OBJECT hChannel)
{
    CHANNEL_STRUCT* psCh = psChannel(hChannel);
    return (psCh != nullptr) ? psCh->tnArtFunction : nullptr;
}

// Looks the art up again, and stores it, also when no event is wanted.
void CHANNEL_vUpdateArt(KRA_OBJECT hChannel, BOOLEAN bNotify)
{
    CHANNEL_STRUCT* psCh = psChannel(hChannel);
    // The lookup must stand before the bNotify test: the other way round a quiet update would skip
    // it and keep the old art.
    if (psCh != nullptr && bLookUpArt(psCh) && bNotify == TRUE)
    {
        vDeliver(psCh, CHANNEL_EVENT_ART);
    }
}

// Asks the presets which band, name and slot the channel has. An invalid channel and a channel
// without a preset give different codes.
KRA_RETURN_CODE_ENUM CHANNEL_ePresetInfo(KRA_OBJECT hChannel, BAND_OBJECT* phBand, STRING_OBJECT* phName,
                                         uint8_t* pun8Slot)
{
    CHANNEL_STRUCT* psCh = psChannel(hChannel);
    if (psCh == nullptr)
    {
        return KRA_RETURN_CODE_INVALID_OBJECT;
    }
    // The presets of the channel's decoder keep which of its preset entries a walk selected.
    PRESETS_OBJECT hPresets = DECODER_hPresets(CCACHE_hDecoder(KRAO_hParent(psCh)));
    // Without presets the entry is null, and the query below runs without a selected entry.
    void* pvEntry = (hPresets != nullptr) ? PRESETS_pvChannelPresetEntry(hPresets, psCh) : nullptr;
    return (PRESETS_bChannelPresetInfo(psCh, pvEntry, phBand, phName, pun8Slot) == TRUE)
               ? KRA_RETURN_CODE_SUCCESS
               : KRA_RETURN_CODE_ERROR;
}

// Ties the channel to its entry in the programme guide, or unties it with a null guide channel.
// The same pair again raises no event.
void CHANNEL_vSetGuideChannel(CHANNEL_OBJECT hChannel, KRA_OBJECT hGuideService, void* pvGuideChannel)
{
    CHANNEL_STRUCT* psCh = psChannel(hChannel);
    if (psCh == nullptr || (psCh->hGuideService == hGuideService && psCh->pvGuideChannel == pvGuideChannel))
    {
        return;
    }
    // A service without a guide channel is not kept, so that CHANNEL_eIterateEpgEvents can test
    // the service alone.
    psCh->hGuideService = (pvGuideChannel != nullptr) ? hGuideService : KRA_INVALID_OBJECT;
    psCh->pvGuideChannel = pvGuideChannel;
    vDeliver(psCh, CHANNEL_EVENT_EPG);
}

KRA_OBJECT CHANNEL_hGuideService(CHANNEL_OBJECT hChannel)
{
    CHANNEL_STRUCT* psCh = psChannel(hChannel);
    return (psCh != nullptr) ? psCh->hGuideService : KRA_INVALID_OBJECT;
}

void* CHANNEL_pvGuideChannel(CHANNEL_OBJECT hChannel)
{
    CHANNEL_STRUCT* psCh = psChannel(hChannel);
    return (psCh != nullptr) ? psCh->pvGuideChannel : nullptr;
}

// Walks the guide's events of the channel. A missing function is reported before the channel is
// looked at.
KRA_RETURN_CODE_ENUM CHANNEL_eIterateEpgEvents(KRA_OBJECT hChannel, AUDIO_ITERATE_FUNCTION tnFunction,
                                               void* pvArgument)
{
    if (tnFunction == nullptr)
    {
        return KRA_RETURN_CODE_INVALID_INPUT;
    }
    CHANNEL_STRUCT* psCh = psChannel(hChannel);
    const AUDIO_SEAMS_STRUCT& sSeams = AUDIO_sSeams();
    // No guide channel, no seam function and an invalid channel give the same answer: there is no
    // guide to walk.
    if (psCh == nullptr || psCh->hGuideService == KRA_INVALID_OBJECT || sSeams.eGuideIterateEvents == nullptr)
    {
        return KRA_RETURN_CODE_NOTHING_THERE;
    }
    // The guide's walk takes the channel itself: under the guide's own lock it reads the guide
    // channel, the guide service and the service id to filter on.
    const KRA_RETURN_CODE_ENUM eResult = sSeams.eGuideIterateEvents(psCh, tnFunction, pvArgument);
    // A guide that has no events for the channel is a finished walk and so a SUCCESS; "nothing
    // there" is left to mean that there is no guide at all.
    return (eResult == KRA_RETURN_CODE_NOTHING_THERE) ? KRA_RETURN_CODE_SUCCESS : eResult;
}

// ---------------------------------------------------------------------------------------------
// Walks of the decoder's channels and its change registration
// ---------------------------------------------------------------------------------------------

KRA_RETURN_CODE_ENUM CHANNEL_eIterateAll(DECODER_OBJECT hDecoder, AUDIO_ITERATE_FUNCTION tnCallback,
                                         AUDIO_FILTER_FUNCTION tnFilter, void* pvArgument)
{
    // Tested before the decoder is looked at, so a missing callback gives INVALID_INPUT whatever
    // the decoder is.
    if (tnCallback == nullptr)
    {
        return KRA_RETURN_CODE_INVALID_INPUT;
    }
    return CCACHE_eIterateSnapshot(DECODER_hCCache(hDecoder), TRUE, tnCallback, tnFilter, pvArgument);
}

KRA_RETURN_CODE_ENUM CHANNEL_eNotifyOnChange(DECODER_OBJECT hDecoder, AUDIO_CHANGE_CALLBACK tnCallback,
                                             void* pvArgument)
{
    // Registers for the channels (TRUE) and not the categories of the decoder's cache.
    return CCACHE_eNotifyOnChange(DECODER_hCCache(hDecoder), TRUE, tnCallback, pvArgument);
}

// ---------------------------------------------------------------------------------------------
// Registrations that do not hold the channel
// ---------------------------------------------------------------------------------------------

BOOLEAN CHANNEL_bWatch(CHANNEL_OBJECT hChannel, uint32_t un32Mask, KRAU_CALLBACK tnCallback, void* pvUserData,
                       BOOLEAN bWithPending, BOOLEAN bDeliver)
{
    CHANNEL_STRUCT* psCh = psChannel(hChannel);
    // The registration count is left alone, so a watch neither keeps the handle alive over
    // CHANNEL_vDestroy nor makes CHANNEL_bKeep answer TRUE. It has to be taken off with
    // CHANNEL_bUnwatch; CHANNEL_bUnregister would lower a count that was not raised.
    if (psCh == nullptr || KRAU_bRegister(&psCh->sNotify, un32Mask, tnCallback, pvUserData,
                                          (bWithPending == TRUE) ? KRAU_REGISTER_WITH_INITIAL : 0) != TRUE)
    {
        return FALSE;
    }
    // Delivers to this callback alone, so the other listeners are not called because a new one
    // joined.
    if (bDeliver == TRUE)
    {
        (void)KRAU_bNotifyCallback(&psCh->sNotify, tnCallback, pvUserData);
    }
    return TRUE;
}

BOOLEAN CHANNEL_bUnwatch(CHANNEL_OBJECT hChannel, KRAU_CALLBACK tnCallback, void* pvUserData)
{
    CHANNEL_STRUCT* psCh = psChannel(hChannel);
    return (psCh != nullptr) ? KRAU_bUnregister(&psCh->sNotify, tnCallback, pvUserData) : FALSE;
}

// Delivers the pending bits to one registration, which lets the cache's stepwise delivery go from
// channel to channel without waking the others. FALSE for an invalid channel.
BOOLEAN CHANNEL_bDeliverTo(CHANNEL_OBJECT hChannel, KRAU_CALLBACK tnCallback, void* pvUserData)
{
    CHANNEL_STRUCT* psCh = psChannel(hChannel);
    return (psCh != nullptr) ? KRAU_bNotifyCallback(&psCh->sNotify, tnCallback, pvUserData) : FALSE;
}

// ---------------------------------------------------------------------------------------------
// The channel interface
// ---------------------------------------------------------------------------------------------

const CHANNEL_INTERFACE_STRUCT CHANNEL_INTERFACE = {
    CHANNEL_un32EventMask,
    CHANNEL_n16ServiceId,
    CHANNEL_n16ChannelId,
    CHANNEL_hShortName,
    CHANNEL_hLongName,
    CHANNEL_hLongDescription,
    CHANNEL_hShortDescription,
    CHANNEL_eCategoryOffset,
    CHANNEL_eNumCategories,
    CHANNEL_hCategory,
    CHANNEL_hCDO,
    CHANNEL_hArt,
    CHANNEL_ePresetInfo,
    CHANNEL_eIsLocked,
    CHANNEL_eIsSkipped,
    CHANNEL_eIsSubscribed,
    CHANNEL_eIsRestricted,
    CHANNEL_eIsAttributeBit5,
    CHANNEL_eNotifyOnChange,
    CHANNEL_eIterateAll,
    CHANNEL_eIterateSimilarChannels,
    CHANNEL_eIterateEpgEvents,
    CHANNEL_un16ACO,
    CHANNEL_bIsMusic,
};
