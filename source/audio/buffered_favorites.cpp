// Buffered favourites of a decoder.
#include "audio/buffered_favorites.h"

#include <cstring>
#include <vector>

#include "audio/audio_events.h"
#include "audio/audio_types.h"
#include "audio/category.h"
#include "audio/ccache.h"
#include "audio/channel.h"
#include "audio/presets.h"
#include "core/kra_event.h"
#include "core/kra_object.h"
#include "core/kra_tag.h"
#include "link/module.h"
#include "link/signal_quality.h"
#include "osal/osal_file.h"

namespace
{

// Keeps a decoder's favourite channels in a category and passes their service ids and a play point
// to the radio module. Starting builds one object under the decoder's lock, ties it to a restored
// or new category and hangs it on the decoder; until then the other calls find no object and do
// nothing or answer with an error or none value. Start, stop, enable and disable post their module
// operations as events once the lock is released, and the event handler takes the lock again and
// turns them into RADIO calls. A change of the category's channels leads to a store operation, run
// at once or posted. Stopping takes everything down in reverse and posts an emptying of the
// module's list if there were entries.
constexpr uint32_t FAVORITES_MAGIC = 0x42464156; // "BFAV"

// The printout's frames and columns.
constexpr int NARROW_FRAME = 37;
// Each frame is one star wider than its table row. Narrow: 1 + 3 + 2 + 3 + 2 + 3 + 2 + 20 = 36, so
// 37. Wide adds 2 + 16 + 2 + 13 = 33 to make 69, so 70. Changing a column width or the gaps in the
// formats means changing these too.
constexpr int WIDE_FRAME = 70;
// The three number columns share this width. For the numbers it is only a minimum: an id of 1000
// prints in full and pushes the rest of its row one place to the right.
constexpr int NUMBER_COLUMN = 3;
// Texts get their column size as both width and precision, so a short one is padded and a long one
// cut, and the columns after it stay in line.
constexpr int NAME_COLUMN = 20;
constexpr int PLAY_ON_SELECT_COLUMN = 16;
constexpr int CONTENT_TYPE_COLUMN = 13;

// Lives in the memory of a KRA object, so the object handle and the pointer to this struct are the
// same value; psFavorites turns one into the other after its checks.
struct Favorites
{
    uint32_t un32Magic;      // FAVORITES_MAGIC while the object lives
    DECODER_OBJECT hDecoder; // the decoder
    // Set to AUDIO_ID_NONE before any callback is registered, since hCategoryOf reads that as "no
    // category yet" and makes no lookup.
    int16_t n16CategoryId;   // the smart-favourites category, AUDIO_ID_NONE none
    TAG_OBJECT hTag;         // "BUFFERED_FAVORITES" under the decoder's tag
    uint8_t un8Enabled;      // switched on
    // Keeps its value while switched off; only un8Enabled tells whether it is in force.
    uint32_t un32PlayPoint;  // BUFFERED_FAVORITES_PLAY_*
    uint8_t un8Mode;         // BUFFERED_FAVORITES_MODE_*
};

// Checks a handle before use, in this order: null, then whether it is a live KRA object, and only
// then the magic, because reading the magic already needs valid memory. Callbacks and events pass
// their plain pointers through here, so a stale or foreign one comes out as null.
Favorites* psFavorites(KRA_OBJECT hObject)
{
    if (hObject == nullptr || KRAO_bValid(hObject) != TRUE)
    {
        return nullptr;
    }
    auto* ps = static_cast<Favorites*>(hObject);
    return ps->un32Magic == FAVORITES_MAGIC ? ps : nullptr;
}

KRA_OBJECT hCacheOf(const Favorites* ps)
{
    return DECODER_hCCache(ps->hDecoder);
}

// Looks the category up by id on each use, so no category handle is kept in the object that could
// outlive the category. Callers must expect null, at least while start has not yet got a category.
CATEGORY_OBJECT hCategoryOf(const Favorites* ps)
{
    return ps->n16CategoryId == AUDIO_ID_NONE ? nullptr : CCACHE_hCategory(hCacheOf(ps), ps->n16CategoryId);
}

// Posts event 44 with the operation and its value; FALSE when it cannot be had or posted.
bool bPost(DECODER_OBJECT hDecoder, uint32_t un32Operation, uint32_t un32Value)
{
    void* pvPayload = nullptr;
    KRAE_EVENT_STRUCT* psEvent =
        DECODER_hAllocateEvent(hDecoder, DECODER_EVENT_TYPE_FAVORITES, 0, &pvPayload);
    if (psEvent == nullptr || pvPayload == nullptr)
    {
        return false;
    }
    // Zero-initialised, so whatever the payload holds beyond the two words set here goes out as
    // zero. The event handler copies the same struct back out, so both ends must use the same
    // layout.
    DECODER_FAVORITES_PAYLOAD sPayload{};
    sPayload.atWords[0] = un32Operation;
    sPayload.atWords[1] = un32Value;
    std::memcpy(pvPayload, &sPayload, sizeof(sPayload));
    return KRAE_bPostEvent(psEvent) == TRUE;
}

// The service ids of the category's channels that have both ids, in category order.
std::vector<int16_t> an16Collect(const Favorites* ps)
{
    std::vector<int16_t> an16Ids;
    CATEGORY_OBJECT hCategory = hCategoryOf(ps);
    const uint16_t un16Entries = CATEGORY_un16NumEntries(hCategory);
    // The entry count is only an upper bound, as entries without both ids are left out.
    an16Ids.reserve(un16Entries);
    for (uint16_t un16 = 0; un16 < un16Entries; ++un16)
    {
        KRA_OBJECT hChannel = CATEGORY_hChannelAt(hCategory, un16);
        const int16_t n16ServiceId = CHANNEL_n16ServiceId(hChannel);
        // Example: entries with channel/service ids 5/105, 7/none and 9/109 give the list 105,
        // 109. The result can therefore be empty although the category has entries.
        if (hChannel != nullptr && CHANNEL_n16ChannelId(hChannel) != AUDIO_ID_NONE &&
            n16ServiceId != AUDIO_ID_NONE)
        {
            an16Ids.push_back(n16ServiceId);
        }
    }
    return an16Ids;
}

void vSendList(const Favorites* ps, const std::vector<int16_t>& an16Ids)
{
    (void)RADIO_bBufferedFavoritesListSet(ps->hDecoder, an16Ids.empty() ? nullptr : an16Ids.data(),
                                          static_cast<uint32_t>(an16Ids.size()));
}

// One operation of event 44 (the decoder locked).
void vHandle(Favorites* ps, uint32_t un32Operation, uint32_t un32Value)
{
    switch (un32Operation)
    {
    // Sent once after a start. It has an effect only in virtual mode with something to send, so a
    // start with an empty category leaves the module's list as it was.
    case BUFFERED_FAVORITES_OP_SEND:
        if (ps->un8Mode == BUFFERED_FAVORITES_MODE_VIRTUAL && CATEGORY_un16NumEntries(hCategoryOf(ps)) > 0)
        {
            const std::vector<int16_t> an16Ids = an16Collect(ps);
            // Entries may exist and still yield no ids; without this test such a category would
            // clear the module's list.
            if (!an16Ids.empty())
            {
                vSendList(ps, an16Ids);
            }
        }
        break;
    case BUFFERED_FAVORITES_OP_EMPTY:
        vSendList(ps, {});
        break;
    // The play point travels as a 32-bit event word and is narrowed to the byte the module call
    // takes.
    case BUFFERED_FAVORITES_OP_ENABLE:
        (void)RADIO_bBufferedFavoritesPlayPointSet(ps->hDecoder, static_cast<uint8_t>(un32Value));
        break;
    // There is no separate off command here: switching off means setting the play point to live.
    // The event's value is not used.
    case BUFFERED_FAVORITES_OP_DISABLE:
        (void)RADIO_bBufferedFavoritesPlayPointSet(ps->hDecoder, BUFFERED_FAVORITES_PLAY_LIVE);
        break;
    case BUFFERED_FAVORITES_OP_STORE:
        // The module follows the stored category: what cannot be stored is not sent.
        if (ps->un8Mode == BUFFERED_FAVORITES_MODE_VIRTUAL &&
            CATEGORY_eSave(hCategoryOf(ps), ps->hTag) != KRA_RETURN_CODE_SUCCESS)
        {
            break;
        }
        // Unlike the send operation, this passes on an empty list too, so removing the last
        // favourite empties the module's list. In preset band mode the save above is skipped and
        // the list goes out directly.
        vSendList(ps, an16Collect(ps));
        break;
    default:
        break;
    }
}

// A channel leaving the cache leaves the virtual category with it.
void vChannelRemoved(KRA_OBJECT hChannel, uint32_t un32Events, void* pvFavorites)
{
    Favorites* ps = psFavorites(pvFavorites);
    // In preset band mode the category is left alone here; only the virtual category drops
    // channels in this callback.
    if (ps == nullptr || (un32Events & CCACHE_CHANNEL_REMOVED) == 0 ||
        ps->un8Mode != BUFFERED_FAVORITES_MODE_VIRTUAL)
    {
        return;
    }
    CATEGORY_OBJECT hCategory = hCategoryOf(ps);
    // Start registers this callback before it has a category, so a channel may be removed while
    // there is none.
    if (hCategory != nullptr)
    {
        CATEGORY_vRemoveChannel(hCategory, hChannel, FALSE);
    }
}

// The category's channels changed. A task that holds the category's lock (the decoder's) sends the
// list itself: on the application's task that means a module command under the decoder's lock,
// which the radio context survives since it is destroyed only under that lock.
void vCategoryChanged(KRA_OBJECT hCategory, uint32_t un32Events, void* pvFavorites)
{
    Favorites* ps = psFavorites(pvFavorites);
    if (ps == nullptr || (un32Events & CATEGORY_EVENT_CHANNELS) == 0)
    {
        return;
    }
    if (KRAO_bCallerOwnsLock(hCategory) == TRUE)
    {
        vHandle(ps, BUFFERED_FAVORITES_OP_STORE, 0);
        return;
    }
    (void)bPost(ps->hDecoder, BUFFERED_FAVORITES_OP_STORE, 0);
}

// Undoes a start or a stop: the object leaves the decoder, the category goes (a stored virtual
// category stays in the configuration) and the object is freed. The decoder is locked.
void vTakeDown(Favorites* ps)
{
    // Also runs on a half-built object from a failed start, hence the tests: the decoder may not
    // know this object yet, and there may be no category. Leaving the decoder comes first, so that
    // lookups through it no longer find an object being taken apart.
    if (DECODER_hBufferedFavorites(ps->hDecoder) == ps)
    {
        (void)DECODER_bSetBufferedFavorites(ps->hDecoder, nullptr, AUDIO_ID_NONE);
    }
    KRA_OBJECT hCache = hCacheOf(ps);
    (void)CCACHE_bUnregisterAll(hCache, TRUE, vChannelRemoved, ps);
    // The callback is unregistered before the category is removed; otherwise the removal could
    // report changed channels and run a store with a list that is being torn down.
    CATEGORY_OBJECT hCategory = hCategoryOf(ps);
    if (hCategory != nullptr)
    {
        (void)CATEGORY_bUnregister(hCategory, vCategoryChanged, ps);
        CCACHE_vRemoveCategory(hCache, ps->n16CategoryId);
    }
    // Cleared before the memory goes, so the magic test no longer matches this object. Both
    // callbacks carry this pointer as their argument and must be unregistered by now.
    ps->un32Magic = 0;
    KRAO_vDestroy(ps);
}

// The decoder's object, with the decoder locked by the caller's guard.
Favorites* psOf(DECODER_OBJECT hDecoder, const LINK_ObjectLock& oLock)
{
    // Null means either that the lock was not obtained or that there is no object. Callers that
    // answer these with different codes test the lock themselves first.
    return oLock.bHeld() ? psFavorites(DECODER_hBufferedFavorites(hDecoder)) : nullptr;
}

const char* pacPlayPoint(uint32_t un32PlayPoint)
{
    switch (un32PlayPoint)
    {
    case BUFFERED_FAVORITES_PLAY_LIVE:
        return "Live";
    case BUFFERED_FAVORITES_PLAY_START:
        return "Start";
    case BUFFERED_FAVORITES_PLAY_AUTO:
        return "Auto";
    default:
        return "Unknown";
    }
}

void vCount(int32_t* pn32Sum, int iPrinted, bool* pbFailed)
{
    if (iPrinted < 0)
    {
        *pbFailed = true;
    }
    LINK_vCountPrinted(pn32Sum, iPrinted);
}

// Prints the stars one by one and ends the line, so a width of 37 adds 38 characters to the sum.
void vFrame(OSAL_FILE_OBJECT hFile, int iWidth, int32_t* pn32Sum, bool* pbFailed)
{
    for (int i = 0; i < iWidth; ++i)
    {
        vCount(pn32Sum, OSAL_iPrintf(hFile, "*"), pbFailed);
    }
    vCount(pn32Sum, OSAL_iPrintf(hFile, "\n"), pbFailed);
}

// A null string becomes empty text, since printf's %s must not be given a null pointer.
const char* pacText(STRING_OBJECT hText)
{
    return hText != nullptr ? STRING_pacCStr(hText) : "";
}

} // namespace

// FALSE also covers a decoder that could not be locked and one without buffered favourites.
BOOLEAN BUFFERED_FAVORITES_bUsesPresetBand(DECODER_OBJECT hDecoder)
{
    LINK_ObjectLock oLock(hDecoder);
    const Favorites* ps = psOf(hDecoder, oLock);
    return ps != nullptr && ps->un8Mode == BUFFERED_FAVORITES_MODE_PRESET_BAND ? TRUE : FALSE;
}

void BUFFERED_FAVORITES_vEventHandler(DECODER_OBJECT hDecoder, BUFFERED_FAVORITES_OBJECT hFavorites,
                                      const void* pvPayload)
{
    LINK_ObjectLock oLock(hDecoder);
    if (!oLock.bHeld() || pvPayload == nullptr)
    {
        return;
    }
    DECODER_FAVORITES_PAYLOAD sPayload{};
    // Copied out rather than read through a cast pointer, so nothing is assumed about the
    // alignment of the event's buffer.
    std::memcpy(&sPayload, pvPayload, sizeof(sPayload));
    const auto un32Operation = static_cast<uint32_t>(sPayload.atWords[0]);
    Favorites* ps = psFavorites(hFavorites);
    // The object may have been stopped between posting and handling. Any operation but the
    // emptying is then dropped: a store still queued when the stop ran has no category left to
    // save.
    if (ps == nullptr || ps->hDecoder != hDecoder)
    {
        // A stop posts the emptying after the object went.
        if (un32Operation == BUFFERED_FAVORITES_OP_EMPTY)
        {
            (void)RADIO_bBufferedFavoritesListSet(hDecoder, nullptr, 0);
        }
        return;
    }
    vHandle(ps, un32Operation, static_cast<uint32_t>(sPayload.atWords[1]));
}

KRA_RETURN_CODE_ENUM BUFFERED_FAVORITES_eStart(DECODER_OBJECT hDecoder, uint32_t un32Mode)
{
    // These two outlive the block below because the events are posted after the lock is released,
    // when another task may already have stopped and freed the object.
    uint32_t un32PlayPoint = BUFFERED_FAVORITES_PLAY_START;
    int32_t n32Enabled = 0;
    {
        if (KRAO_bValid(hDecoder) != TRUE)
        {
            return KRA_RETURN_CODE_INVALID_OBJECT;
        }
        LINK_ObjectLock oLock(hDecoder);
        if (!oLock.bHeld())
        {
            return KRA_RETURN_CODE_INVALID_INPUT;
        }
        KRA_OBJECT hCache = DECODER_hCCache(hDecoder);
        TAG_OBJECT hDecoderTag = DECODER_hConfigTag(hDecoder);
        if (hCache == nullptr)
        {
            return KRA_RETURN_CODE_INVALID_OBJECT;
        }
        if (MODULE_bBufferedFavoritesEnabled(DECODER_hModule(hDecoder)) != TRUE)
        {
            return KRA_RETURN_CODE_NOT_SUPPORTED;
        }
        // A decoder has at most one such object; a second start changes nothing, whatever mode it
        // asks for.
        if (DECODER_hBufferedFavorites(hDecoder) != nullptr)
        {
            return KRA_RETURN_CODE_ALREADY_EXISTS;
        }
        if (un32Mode > BUFFERED_FAVORITES_MODE_PRESET_BAND || hDecoderTag == nullptr)
        {
            return KRA_RETURN_CODE_ERROR;
        }
        auto* ps =
            static_cast<Favorites*>(KRAO_hCreate(BUFFERED_FAVORITES_TAG, sizeof(Favorites), nullptr, 0));
        if (ps == nullptr)
        {
            return KRA_RETURN_CODE_OUT_OF_MEMORY;
        }
        // The fields must be set before the callbacks are registered: the callbacks recognise the
        // object by its magic, and vTakeDown needs the decoder and the category id to undo a start
        // that fails halfway.
        ps->un32Magic = FAVORITES_MAGIC;
        ps->hDecoder = hDecoder;
        ps->n16CategoryId = AUDIO_ID_NONE;
        ps->un32PlayPoint = BUFFERED_FAVORITES_PLAY_START;
        ps->un8Mode = static_cast<uint8_t>(un32Mode);
        if (CCACHE_bRegisterAll(hCache, TRUE, CCACHE_CHANNEL_REMOVED, FALSE, vChannelRemoved, ps) != TRUE ||
            TAG_eGet(BUFFERED_FAVORITES_TAG, hDecoderTag, &ps->hTag, nullptr, TRUE) !=
                KRA_RETURN_CODE_SUCCESS ||
            ps->hTag == nullptr)
        {
            vTakeDown(ps);
            return KRA_RETURN_CODE_ERROR;
        }
        int32_t n32PlayPoint = 0;
        // Without a stored play point the default from above, the start point, stays.
        if (PRESETS_bReadInt(ps->hTag, BUFFERED_FAVORITES_PLAY_POINT_TAG, &n32PlayPoint))
        {
            ps->un32PlayPoint = static_cast<uint32_t>(n32PlayPoint);
        }
        (void)PRESETS_bReadInt(ps->hTag, BUFFERED_FAVORITES_ENABLED_TAG, &n32Enabled);
        // Only a stored 1 counts as on. A missing tag leaves the 0 from the declaration, and a
        // stored 2 is off as well.
        ps->un8Enabled = n32Enabled == 1 ? 1 : 0;
        // Only the virtual category is kept in the configuration and can come back. Preset band
        // mode skips this and gets a new category below, as does virtual mode when nothing could
        // be restored.
        if (ps->un8Mode == BUFFERED_FAVORITES_MODE_VIRTUAL)
        {
            ps->n16CategoryId = CATEGORY_n16Restore(hCache, ps->hTag);
        }
        if (ps->n16CategoryId == AUDIO_ID_NONE)
        {
            ps->n16CategoryId =
                CCACHE_n16AddUserCategory(hCache, CATEGORY_KIND_USER, BUFFERED_FAVORITES_LONG_NAME,
                                          BUFFERED_FAVORITES_SHORT_NAME, 0, TRUE, TRUE);
        }
        CATEGORY_OBJECT hCategory = hCategoryOf(ps);
        // The decoder is told the category id only in preset band mode; in virtual mode it gets
        // the object with AUDIO_ID_NONE.
        const int16_t n16Mirror =
            ps->un8Mode == BUFFERED_FAVORITES_MODE_PRESET_BAND ? ps->n16CategoryId : AUDIO_ID_NONE;
        // The order matters. The change callback is registered only after the restore, so
        // refilling the category does not trigger a store of what was just read. The decoder gets
        // the object last, so until then other calls see no buffered favourites.
        if (hCategory == nullptr ||
            CATEGORY_bRegister(hCategory, CATEGORY_EVENT_CHANNELS, vCategoryChanged, ps, FALSE) != TRUE ||
            DECODER_bSetBufferedFavorites(hDecoder, ps, n16Mirror) != TRUE)
        {
            vTakeDown(ps);
            return KRA_RETURN_CODE_ERROR;
        }
        un32PlayPoint = ps->un32PlayPoint;
    }
    // Both events are attempted even if the first fails. An error from here on means an event was
    // not posted, not that the start was undone: the object stays with the decoder until it is
    // stopped.
    const bool bSent = bPost(hDecoder, BUFFERED_FAVORITES_OP_SEND, 0);
    // Example: a stored 1 with the auto play point posts enable with auto; anything but 1 posts
    // disable, which the handler turns into the live play point.
    const bool bSwitched = n32Enabled == 1 ? bPost(hDecoder, BUFFERED_FAVORITES_OP_ENABLE, un32PlayPoint)
                                           : bPost(hDecoder, BUFFERED_FAVORITES_OP_DISABLE, 0);
    return bSent && bSwitched ? KRA_RETURN_CODE_SUCCESS : KRA_RETURN_CODE_ERROR;
}

void BUFFERED_FAVORITES_eStop(DECODER_OBJECT hDecoder)
{
    bool bEmpty = false;
    {
        LINK_ObjectLock oLock(hDecoder);
        Favorites* ps = psOf(hDecoder, oLock);
        if (ps == nullptr)
        {
            return;
        }
        // Must be read before vTakeDown, which removes the category. With three entries the
        // emptying is posted after the block; with none the module is left alone.
        bEmpty = CATEGORY_un16NumEntries(hCategoryOf(ps)) > 0;
        vTakeDown(ps);
    }
    if (bEmpty)
    {
        // The object is gone; the decoder's task empties the module's list for it.
        (void)bPost(hDecoder, BUFFERED_FAVORITES_OP_EMPTY, 0);
    }
}

KRA_RETURN_CODE_ENUM BUFFERED_FAVORITES_eEnable(DECODER_OBJECT hDecoder, uint8_t un8PlayPoint)
{
    if (un8PlayPoint > BUFFERED_FAVORITES_PLAY_AUTO)
    {
        return KRA_RETURN_CODE_INVALID_INPUT;
    }
    {
        LINK_ObjectLock oLock(hDecoder);
        if (!oLock.bHeld())
        {
            return KRA_RETURN_CODE_INVALID_INPUT;
        }
        Favorites* ps = psOf(hDecoder, oLock);
        if (ps == nullptr)
        {
            return KRA_RETURN_CODE_NOT_INITIALIZED;
        }
        // Object and configuration change here under the lock, while the module follows when the
        // event is handled. BUFFERED_FAVORITES_eEnabled can thus report the new state before the
        // module has it. The stored values are what the next start reads.
        ps->un8Enabled = 1;
        ps->un32PlayPoint = un8PlayPoint;
        (void)PRESETS_bWriteInt(ps->hTag, BUFFERED_FAVORITES_ENABLED_TAG, 1, true);
        (void)PRESETS_bWriteInt(ps->hTag, BUFFERED_FAVORITES_PLAY_POINT_TAG, un8PlayPoint, true);
    }
    // An error here means only that the event was not posted; the setting stays changed and
    // stored.
    return bPost(hDecoder, BUFFERED_FAVORITES_OP_ENABLE, un8PlayPoint) ? KRA_RETURN_CODE_SUCCESS
                                                                       : KRA_RETURN_CODE_ERROR;
}

KRA_RETURN_CODE_ENUM BUFFERED_FAVORITES_eDisable(DECODER_OBJECT hDecoder)
{
    {
        LINK_ObjectLock oLock(hDecoder);
        if (!oLock.bHeld())
        {
            return KRA_RETURN_CODE_INVALID_INPUT;
        }
        Favorites* ps = psOf(hDecoder, oLock);
        if (ps == nullptr)
        {
            return KRA_RETURN_CODE_NOT_INITIALIZED;
        }
        // Only the switch is cleared. The play point and its tag keep the last choice, so
        // BUFFERED_FAVORITES_eEnabled still reports it although the module is set to live.
        ps->un8Enabled = 0;
        (void)PRESETS_bWriteInt(ps->hTag, BUFFERED_FAVORITES_ENABLED_TAG, 0, true);
    }
    return bPost(hDecoder, BUFFERED_FAVORITES_OP_DISABLE, 0) ? KRA_RETURN_CODE_SUCCESS
                                                             : KRA_RETURN_CODE_ERROR;
}

KRA_RETURN_CODE_ENUM BUFFERED_FAVORITES_eEnabled(DECODER_OBJECT hDecoder, BOOLEAN* pbEnabled,
                                                 uint8_t* pun8PlayPoint)
{
    // Either out may be null if the caller wants just the other value, but not both. On every
    // error return the outs are left untouched.
    if (pbEnabled == nullptr && pun8PlayPoint == nullptr)
    {
        return KRA_RETURN_CODE_INVALID_INPUT;
    }
    LINK_ObjectLock oLock(hDecoder);
    if (!oLock.bHeld())
    {
        return KRA_RETURN_CODE_ERROR;
    }
    const Favorites* ps = psOf(hDecoder, oLock);
    if (ps == nullptr)
    {
        return KRA_RETURN_CODE_NOT_INITIALIZED;
    }
    if (pbEnabled != nullptr)
    {
        *pbEnabled = ps->un8Enabled != 0 ? TRUE : FALSE;
    }
    if (pun8PlayPoint != nullptr)
    {
        *pun8PlayPoint = static_cast<uint8_t>(ps->un32PlayPoint);
    }
    return KRA_RETURN_CODE_SUCCESS;
}

// AUDIO_ID_NONE stands for no object and for a decoder that could not be locked.
int16_t BUFFERED_FAVORITES_n16CategoryId(DECODER_OBJECT hDecoder)
{
    LINK_ObjectLock oLock(hDecoder);
    const Favorites* ps = psOf(hDecoder, oLock);
    return ps != nullptr ? ps->n16CategoryId : AUDIO_ID_NONE;
}

// Detail 0 lists the channel ids on one line, 1 prints the narrow table, and 2 or more the wide
// one with playback class and content kind. The object's address appears at exactly 2. The decoder
// stays locked for the whole printout, so a slow output holds up others that need the lock.
int32_t BUFFERED_FAVORITES_n32Print(DECODER_OBJECT hDecoder, OSAL_FILE_OBJECT hFile, uint32_t un32Detail)
{
    LINK_ObjectLock oLock(hDecoder);
    const Favorites* ps = psOf(hDecoder, oLock);
    if (ps == nullptr || hFile == nullptr)
    {
        return -1;
    }
    int32_t n32Sum = 0;
    bool bFailed = false;
    CATEGORY_OBJECT hCategory = hCategoryOf(ps);
    // Counted once for both the total and the loops below, which rely on the lock to keep the
    // entries in place meanwhile.
    const uint16_t un16Entries = CATEGORY_un16NumEntries(hCategory);
    vCount(&n32Sum, OSAL_iPrintf(hFile, "Buffered Favorites Service"), &bFailed);
    if (un32Detail == 2)
    {
        vCount(&n32Sum, OSAL_iPrintf(hFile, " (object: %p)", static_cast<const void*>(ps)), &bFailed);
    }
    vCount(&n32Sum, OSAL_iPrintf(hFile, "\n"), &bFailed);
    vCount(&n32Sum,
           OSAL_iPrintf(hFile, ps->un8Mode == BUFFERED_FAVORITES_MODE_VIRTUAL
                                   ? " Using Virtual Category\n"
                                   : " Using Current Preset Band\n"),
           &bFailed);
    vCount(&n32Sum, OSAL_iPrintf(hFile, " Enabled: %s\n", ps->un8Enabled != 0 ? "Yes" : "No"), &bFailed);
    vCount(&n32Sum, OSAL_iPrintf(hFile, " Play Point: %s\n", pacPlayPoint(ps->un32PlayPoint)), &bFailed);
    if (ps->n16CategoryId != AUDIO_ID_NONE)
    {
        vCount(&n32Sum, OSAL_iPrintf(hFile, " Category Id: %d\n", static_cast<int>(ps->n16CategoryId)),
               &bFailed);
    }
    else
    {
        vCount(&n32Sum, OSAL_iPrintf(hFile, " Category Id: N/A\n"), &bFailed);
    }
    vCount(&n32Sum, OSAL_iPrintf(hFile, " Channels total: %d\n", static_cast<int>(un16Entries)), &bFailed);
    if (un32Detail == 0)
    {
        vCount(&n32Sum, OSAL_iPrintf(hFile, " Channel IDs:"), &bFailed);
        for (uint16_t un16 = 0; un16 < un16Entries; ++un16)
        {
            vCount(&n32Sum,
                   OSAL_iPrintf(hFile, " %d",
                                static_cast<int>(CHANNEL_n16ChannelId(CATEGORY_hChannelAt(hCategory, un16)))),
                   &bFailed);
        }
        vCount(&n32Sum, OSAL_iPrintf(hFile, "\n"), &bFailed);
    }
    else
    {
        const bool bWide = un32Detail >= 2;
        const int iFrame = bWide ? WIDE_FRAME : NARROW_FRAME;
        vFrame(hFile, iFrame, &n32Sum, &bFailed);
        vCount(&n32Sum,
               OSAL_iPrintf(hFile, " %*.*s  %*.*s  %*.*s  %-*.*s", NUMBER_COLUMN, NUMBER_COLUMN, " # ",
                            NUMBER_COLUMN, NUMBER_COLUMN, " ID", NUMBER_COLUMN, NUMBER_COLUMN, "SID",
                            NAME_COLUMN, NAME_COLUMN, "Channel Name"),
               &bFailed);
        if (bWide)
        {
            vCount(&n32Sum,
                   OSAL_iPrintf(hFile, "  %-*.*s  %-*.*s", PLAY_ON_SELECT_COLUMN, PLAY_ON_SELECT_COLUMN,
                                "Play on Select", CONTENT_TYPE_COLUMN, CONTENT_TYPE_COLUMN, "Content Type"),
                   &bFailed);
        }
        vCount(&n32Sum, OSAL_iPrintf(hFile, "\n"), &bFailed);
        vFrame(hFile, iFrame, &n32Sum, &bFailed);
        for (uint16_t un16 = 0; un16 < un16Entries; ++un16)
        {
            KRA_OBJECT hChannel = CATEGORY_hChannelAt(hCategory, un16);
            // The first column is the position counted from 1, not an id. A 25-byte name loses its
            // last five bytes to the 20-wide column.
            vCount(&n32Sum,
                   OSAL_iPrintf(hFile, " %*d  %*d  %*d  %-*.*s", NUMBER_COLUMN, static_cast<int>(un16) + 1,
                                NUMBER_COLUMN, static_cast<int>(CHANNEL_n16ChannelId(hChannel)),
                                NUMBER_COLUMN, static_cast<int>(CHANNEL_n16ServiceId(hChannel)), NAME_COLUMN,
                                NAME_COLUMN, pacText(CHANNEL_hLongName(hChannel))),
                   &bFailed);
            if (bWide)
            {
                vCount(&n32Sum,
                       OSAL_iPrintf(hFile, "  %-*.*s  %-*.*s", PLAY_ON_SELECT_COLUMN, PLAY_ON_SELECT_COLUMN,
                                    CHANNEL_pacPlaybackClassText(hChannel), CONTENT_TYPE_COLUMN,
                                    CONTENT_TYPE_COLUMN, CHANNEL_pacContentKindText(hChannel)),
                       &bFailed);
            }
            vCount(&n32Sum, OSAL_iPrintf(hFile, "\n"), &bFailed);
        }
        vFrame(hFile, iFrame, &n32Sum, &bFailed);
    }
    return n32Sum > 0 ? n32Sum : -1;
}

// Filled by position, so the order must match the members of the interface struct.
// BUFFERED_FAVORITES_bUsesPresetBand and BUFFERED_FAVORITES_vEventHandler are not in the table and
// are called by name.
const BUFFERED_FAVORITES_INTERFACE_STRUCT BUFFERED_FAVORITES = {
    BUFFERED_FAVORITES_eStart,   BUFFERED_FAVORITES_eStop,    BUFFERED_FAVORITES_eEnable,
    BUFFERED_FAVORITES_eDisable, BUFFERED_FAVORITES_eEnabled, BUFFERED_FAVORITES_n16CategoryId,
    BUFFERED_FAVORITES_n32Print,
};
