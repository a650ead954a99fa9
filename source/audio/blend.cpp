// Channel blends (mixes) of a decoder.
#include "audio/blend.h"

#include <array>
#include <cstring>

#include "audio/audio_types.h"
#include "audio/ccache.h"
#include "audio/channel.h"
#include "audio/presets.h"
#include "core/kra_event.h"
#include "core/kra_object.h"
#include "core/kra_tag.h"
#include "link/signal_quality.h"

namespace
{

// Tells a mix body from any other library object handed in.
constexpr uint32_t MIX_MAGIC = 0x424c4e44; // "BLND"

// The component list: unique channel ids in the order they were set.
struct ComponentList
{
    // Entries of an16Ids from this index on are leftovers and must not be read. A list is emptied
    // by setting the count to 0; the array itself is not cleared.
    uint32_t un32Count;                                // entries in use
    std::array<int16_t, BLEND_MAX_COMPONENTS> an16Ids; // component channel ids
};

// One mix of a decoder. psMake builds it for BLEND_hCreate and BLEND_hRestore, vFree takes it
// apart, and the public functions reach it through psMix. The component list is a child object of
// its own, so it has to be destroyed separately.
struct Mix
{
    uint32_t un32Magic;          // MIX_MAGIC while the mix lives
    DECODER_OBJECT hDecoder;     // the decoder (the mix's parent)
    uint8_t un8Slot;             // the decoder's mix slot
    int16_t n16MixChannelId;     // AUDIO_MIX_SERVICE_ID_BASE + slot
    KRA_OBJECT hCache;           // the decoder's channel cache
    KRA_OBJECT hChannel;         // the mix's channel, registered on with mask 0
    ComponentList* psComponents; // "BLEND:hComponentList"
    // Has two sources: for the active mix it is whatever was last recorded, for any other mix
    // BLEND_eState works it out again and overwrites it.
    uint8_t un8State;            // BLEND_STATE_*
    TAG_OBJECT hTag;             // its "BlendChannel" tag
    // Any value other than 0 lifts the lock and restriction rule, but the stored bit is set for
    // exactly 1.
    uint8_t un8FirstOverride;    // first override flag
    // Compared with 0 and with 1 separately: 0 wants every usable component free, 1 wants at least
    // two free. It has no effect on that rule while the first override is set.
    uint8_t un8SecondOverride;   // second override flag
};

// What a walk of the components found.
struct Census
{
    uint32_t un32Usable; // subscribed music channels
    uint32_t un32Free;   // of those, neither locked nor restricted
};

// Turns a public handle into a Mix, or null. KRAO_bValid has to come before the magic is read,
// because the handle may not point to a live object at all; the magic then rules out live objects
// of another kind.
Mix* psMix(BLEND_OBJECT hMix)
{
    if (hMix == nullptr || KRAO_bValid(hMix) != TRUE)
    {
        return nullptr;
    }
    Mix* ps = static_cast<Mix*>(hMix);
    return ps->un32Magic == MIX_MAGIC ? ps : nullptr;
}

// The mix's channel registration holds the channel across a full refresh; nothing is delivered.
void vMixChannelCallback(KRA_OBJECT /*hChannel*/, uint32_t /*un32Events*/, void* /*pvMix*/) {}

// Usable means subscribed and a music channel; free adds neither locked nor restricted. A query
// that fails counts against the channel, and free is never TRUE without usable, so a count of free
// channels cannot exceed the count of usable ones.
void vCheck(KRA_OBJECT hChannel, BOOLEAN* pbUsable, BOOLEAN* pbFree)
{
    BOOLEAN bSubscribed = FALSE;
    BOOLEAN bLocked = FALSE;
    BOOLEAN bRestricted = FALSE;
    *pbUsable = CHANNEL_eIsSubscribed(hChannel, &bSubscribed) == KRA_RETURN_CODE_SUCCESS &&
                        bSubscribed == TRUE && CHANNEL_bIsMusic(hChannel) == TRUE
                    ? TRUE
                    : FALSE;
    *pbFree = *pbUsable == TRUE && CHANNEL_eIsLocked(hChannel, &bLocked) == KRA_RETURN_CODE_SUCCESS &&
                      bLocked == FALSE &&
                      CHANNEL_eIsRestricted(hChannel, &bRestricted) == KRA_RETURN_CODE_SUCCESS &&
                      bRestricted == FALSE
                  ? TRUE
                  : FALSE;
}

// Looks up by channel id with FALSE as the last argument, so a component missing from the cache is
// not made. Callers must expect null and skip that component.
KRA_OBJECT hComponentChannel(const Mix* ps, int16_t n16ChannelId)
{
    return CCACHE_hGetChannel(ps->hCache, AUDIO_ID_NONE, n16ChannelId, FALSE);
}

// Counts the usable and free components as they are now.
Census sCount(const Mix* ps)
{
    // Works from the channels' present flags and not from what eFill saw, so a component that was
    // locked or unsubscribed after the list was set changes the result.
    Census s{0, 0};
    for (uint32_t i = 0; i < ps->psComponents->un32Count; ++i)
    {
        BOOLEAN bUsable = FALSE;
        BOOLEAN bFree = FALSE;
        KRA_OBJECT hChannel = hComponentChannel(ps, ps->psComponents->an16Ids[i]);
        if (hChannel == nullptr)
        {
            continue;
        }
        vCheck(hChannel, &bUsable, &bFree);
        s.un32Usable += bUsable == TRUE ? 1 : 0;
        s.un32Free += bFree == TRUE ? 1 : 0;
    }
    return s;
}

// Records a state; a change raises the decoder's mix-changed bit.
void vRecordState(Mix* ps, uint8_t un8State)
{
    // Repeating the same state raises nothing, so listeners hear of changes only. Code that has to
    // stay silent, or that raises the bit itself, writes un8State directly.
    if (ps->un8State != un8State)
    {
        ps->un8State = un8State;
        DECODER_vRaiseNotification(ps->hDecoder, DECODER_EVENT_BLEND);
    }
}

BOOLEAN bReadInteger(TAG_OBJECT hTag, int32_t* pn32Value)
{
    // TAG_eGetTagValue takes a pointer to a pointer. This one already aims at the caller's
    // integer, so the value lands there without a buffer being allocated or freed here.
    int32_t* pn32 = pn32Value;
    return hTag != nullptr &&
                   TAG_eGetTagValue(hTag, TAG_TYPE_INTEGER, &pn32, nullptr) == KRA_RETURN_CODE_SUCCESS
               ? TRUE
               : FALSE;
}

// Every write of a mix's tags is committed at once.
BOOLEAN bWriteInteger(TAG_OBJECT hParent, const char* pacName, int32_t n32Value)
{
    return PRESETS_bWriteInt(hParent, pacName, n32Value, true) ? TRUE : FALSE;
}

BOOLEAN bReadChild(TAG_OBJECT hParent, const char* pacName, int32_t* pn32Value)
{
    return PRESETS_bReadInt(hParent, pacName, pn32Value) ? TRUE : FALSE;
}

int32_t n32OverridesValue(const Mix* ps)
{
    // Packs the flags into one stored number: first adds 1, second adds 2, so both together give 3
    // and the second alone gives 2. BLEND_hRestore takes the same two bits apart, so both places
    // must change together.
    return (ps->un8FirstOverride == 1 ? 1 : 0) + (ps->un8SecondOverride == 1 ? 2 : 0);
}

// Frees the list, lets go of the mix channel and frees the object; slot and tag stay as they are.
void vFree(Mix* ps)
{
    // psMake sets hChannel as its last step, after registration succeeded, so a channel found here
    // has a registration to undo. The callback and argument given are the same pair that was
    // registered.
    if (ps->hChannel != nullptr)
    {
        (void)CHANNEL_bUnregister(ps->hChannel, vMixChannelCallback, ps);
        CHANNEL_vDestroy(ps->hChannel);
        ps->hChannel = nullptr;
    }
    if (ps->psComponents != nullptr)
    {
        KRAO_vDestroy(ps->psComponents);
        ps->psComponents = nullptr;
    }
    // Cleared before the object goes, so the memory no longer passes for a mix in psMix.
    ps->un32Magic = 0;
    KRAO_vDestroy(ps);
}

// The object with its list and its registered mix channel for the mix channel id; null on failure
// (nothing left behind). The decoder is locked by the caller.
Mix* psMake(DECODER_OBJECT hDecoder, int16_t n16MixChannelId)
{
    // The cache is needed for the mix channel and for each component lookup, so without it nothing
    // is created and there is nothing to undo.
    KRA_OBJECT hCache = DECODER_hCCache(hDecoder);
    if (hCache == nullptr)
    {
        return nullptr;
    }
    Mix* ps = static_cast<Mix*>(KRAO_hCreate("BLEND:Obj", sizeof(Mix), hDecoder, 0));
    if (ps == nullptr)
    {
        return nullptr;
    }
    ps->un32Magic = MIX_MAGIC;
    ps->hDecoder = hDecoder;
    // Inverse of the sum used elsewhere: id AUDIO_MIX_SERVICE_ID_BASE + 2 gives slot 2. The id
    // passed in must therefore not lie below the base.
    ps->un8Slot = static_cast<uint8_t>(n16MixChannelId - AUDIO_MIX_SERVICE_ID_BASE);
    ps->n16MixChannelId = n16MixChannelId;
    ps->hCache = hCache;
    ps->un8State = BLEND_STATE_UNKNOWN;
    ps->psComponents =
        static_cast<ComponentList*>(KRAO_hCreate("BLEND:hComponentList", sizeof(ComponentList), ps, 0));
    if (ps->psComponents == nullptr)
    {
        vFree(ps);
        return nullptr;
    }
    // The mix channel is fetched by service id and made if the cache lacks it. The mix uses one
    // number as both service id and channel id.
    KRA_OBJECT hChannel = CCACHE_hGetChannel(hCache, n16MixChannelId, AUDIO_ID_NONE, TRUE);
    if (hChannel == nullptr)
    {
        vFree(ps);
        return nullptr;
    }
    // A channel without a channel id is given the mix id, so that it can be found by channel id
    // too. One that already has an id keeps it.
    if (CHANNEL_n16ChannelId(hChannel) == AUDIO_ID_NONE &&
        CHANNEL_bSetChannelId(hChannel, n16MixChannelId) != TRUE)
    {
        CHANNEL_vDestroy(hChannel);
        vFree(ps);
        return nullptr;
    }
    if (CHANNEL_bRegister(hChannel, 0, vMixChannelCallback, ps) != TRUE)
    {
        // ps->hChannel is not set yet, so vFree would not let go of this channel; it has to be
        // done here first.
        CHANNEL_vDestroy(hChannel);
        vFree(ps);
        return nullptr;
    }
    ps->hChannel = hChannel;
    return ps;
}

// Which channel a component id names: a channel id (set by the application) or a service id
// (restored from the configuration, with missing channels made).
enum class IdKind
{
    CHANNEL_ID,
    SERVICE_ID
};

// Replaces the component list with the usable channels among the first BLEND_MAX_COMPONENTS ids
// and applies the override rule. The ids added are the list afterwards.
KRA_RETURN_CODE_ENUM eFill(Mix* ps, const int16_t* pn16Ids, uint32_t un32Count, IdKind eKind)
{
    // The old list is dropped before the new ids are looked at. Fewer than two accepted ids leave
    // the list empty, while a refusal by the override rule further down leaves the accepted ids in
    // it.
    ComponentList* psList = ps->psComponents;
    psList->un32Count = 0;
    uint32_t un32Free = 0;
    // The cap applies to the ids offered, not to those accepted. Ids beyond the first
    // BLEND_MAX_COMPONENTS are not looked at, even when earlier ones are skipped, which also keeps
    // the writes to an16Ids in bounds.
    const uint32_t un32Take = un32Count < BLEND_MAX_COMPONENTS ? un32Count : BLEND_MAX_COMPONENTS;
    for (uint32_t i = 0; i < un32Take; ++i)
    {
        KRA_OBJECT hChannel = eKind == IdKind::CHANNEL_ID
                                  ? CCACHE_hGetChannel(ps->hCache, AUDIO_ID_NONE, pn16Ids[i], FALSE)
                                  : CCACHE_hGetChannel(ps->hCache, pn16Ids[i], AUDIO_ID_NONE, TRUE);
        if (hChannel == nullptr)
        {
            continue;
        }
        BOOLEAN bUsable = FALSE;
        BOOLEAN bFree = FALSE;
        vCheck(hChannel, &bUsable, &bFree);
        // The list holds channel ids for both kinds of input, so a channel restored by service id
        // is stored under the channel id it has now, and is skipped if it has none.
        const int16_t n16ChannelId = CHANNEL_n16ChannelId(hChannel);
        if (bUsable != TRUE || n16ChannelId == AUDIO_ID_NONE)
        {
            continue;
        }
        // Duplicates are dropped before they are counted. With 5, 5 and 7 all usable and free, the
        // list becomes 5, 7 and un32Free is 2, so the same channel twice does not make a mix.
        bool bPresent = false;
        for (uint32_t j = 0; j < psList->un32Count; ++j)
        {
            bPresent = bPresent || psList->an16Ids[j] == n16ChannelId;
        }
        if (bPresent)
        {
            continue;
        }
        psList->an16Ids[psList->un32Count++] = n16ChannelId;
        un32Free += bFree == TRUE ? 1 : 0;
    }
    if (psList->un32Count < 2)
    {
        psList->un32Count = 0;
        return BLEND_RESULT_TOO_FEW;
    }
    // From here the rule is that of BLEND_bPlayable, split up to tell the two refusals apart. With
    // three usable components of which two are free, the first override accepts, a second override
    // of 1 accepts as well, and with both at 0 the result is BLEND_RESULT_BLOCKED.
    if (ps->un8FirstOverride != 0)
    {
        return KRA_RETURN_CODE_SUCCESS;
    }
    if (ps->un8SecondOverride == 1 && un32Free < 2)
    {
        return BLEND_RESULT_TOO_FEW;
    }
    if (ps->un8SecondOverride == 0 && un32Free != psList->un32Count)
    {
        return BLEND_RESULT_BLOCKED;
    }
    return KRA_RETURN_CODE_SUCCESS;
}

// The service ids of the components that are in the cache, in list order.
uint32_t un32ServiceIds(const Mix* ps, std::array<int16_t, BLEND_MAX_COMPONENTS>* pan16Ids)
{
    // The result may be shorter than the component list, since a component out of the cache or
    // without a service id is left out. The caller's array has the same capacity as the list, so
    // it cannot overflow.
    uint32_t un32Count = 0;
    for (uint32_t i = 0; i < ps->psComponents->un32Count; ++i)
    {
        KRA_OBJECT hChannel = hComponentChannel(ps, ps->psComponents->an16Ids[i]);
        const int16_t n16ServiceId = hChannel != nullptr ? CHANNEL_n16ServiceId(hChannel) : AUDIO_ID_NONE;
        if (n16ServiceId != AUDIO_ID_NONE)
        {
            (*pan16Ids)[un32Count++] = n16ServiceId;
        }
    }
    return un32Count;
}

// Posts the decoder's tune event for the mix channel: 0 posted, 13 not posted, 10 no decoder.
KRA_RETURN_CODE_ENUM ePostTune(const Mix* ps)
{
    void* pvPayload = nullptr;
    KRAE_EVENT_STRUCT* psEvent = DECODER_hAllocateEvent(ps->hDecoder, DECODER_EVENT_TYPE_TUNE, 0, &pvPayload);
    if (psEvent == nullptr || pvPayload == nullptr)
    {
        // Without an event, the cache tells the causes apart: a decoder that has none is reported
        // as invalid input, one that has it as not ready.
        return DECODER_hCCache(ps->hDecoder) == nullptr ? KRA_RETURN_CODE_INVALID_INPUT
                                                        : KRA_RETURN_CODE_NOT_READY;
    }
    // Zeroed first, so a payload field not set below goes out as 0. It is built locally and copied
    // in because the event hands out its payload as an untyped pointer.
    DECODER_TUNE_PAYLOAD sTune{};
    sTune.n16ChannelId = ps->n16MixChannelId;
    sTune.n16ServiceId = AUDIO_ID_NONE;
    // The first override lets the module mix locked and restricted components; the second one
    // lets it leave out the ones it may not play.
    sTune.un8RestrictOverride = ps->un8FirstOverride != 0 ? 1 : 0;
    sTune.un8LockOverride = ps->un8FirstOverride != 0 ? 1 : 0;
    sTune.un8ThirdOverride = ps->un8SecondOverride;
    sTune.un8Blend = 1;
    std::memcpy(pvPayload, &sTune, sizeof(sTune));
    return KRAE_bPostEvent(psEvent) == TRUE ? KRA_RETURN_CODE_SUCCESS : KRA_RETURN_CODE_NOT_READY;
}

// Decides whether the mix may play at this moment, and either posts the tune or records that it
// cannot. The decoder must already be locked. A posted tune leaves un8State alone, as it is only a
// request so far.
KRA_RETURN_CODE_ENUM eTuneLocked(Mix* ps)
{
    const Census s = sCount(ps);
    if (BLEND_bPlayable(s.un32Usable, s.un32Free, ps->un8FirstOverride, ps->un8SecondOverride) == TRUE)
    {
        return ePostTune(ps);
    }
    vRecordState(ps, BLEND_STATE_NOT_PLAYABLE);
    // Blocked is reported when locked or restricted components are in the way and no second
    // override is set: three usable and two free gives blocked. One usable and free component
    // gives too few, and so does a second override of 1 with one free out of three.
    if (ps->un8SecondOverride == 0 && s.un32Free < s.un32Usable)
    {
        return BLEND_RESULT_BLOCKED;
    }
    return BLEND_RESULT_TOO_FEW;
}

struct ActiveSearch
{
    int16_t n16First; // the first component of the first active mix, or AUDIO_ID_NONE
};

// Child callback for TAG_eIterateChildren: TRUE goes on to the next child, FALSE ends the walk.
// Children that are not mix tags, or whose active value is missing or not 1, are passed over.
BOOLEAN bFindActive(TAG_OBJECT hChild, void* pvArg)
{
    auto* ps = static_cast<ActiveSearch*>(pvArg);
    STRING_OBJECT hName = TAG_hName(hChild);
    int32_t n32Active = 0;
    if (hName == nullptr || STRING_n16CompareCStr(BLEND_CHANNEL_TAG, 0, hName) != 0 ||
        bReadChild(hChild, BLEND_ACTIVE_TAG, &n32Active) != TRUE || n32Active != 1)
    {
        return TRUE;
    }
    TAG_OBJECT hComponents = nullptr;
    TAG_OBJECT hFirst = nullptr;
    // The stored components are service ids, so the result is one too. The range test comes before
    // the narrowing: AUDIO_ID_NONE is itself used as an int16_t, so an accepted value fits.
    int32_t n32ServiceId = 0;
    if (TAG_eGet(BLEND_COMPONENTS_TAG, hChild, &hComponents, nullptr, FALSE) == KRA_RETURN_CODE_SUCCESS &&
        hComponents != nullptr && TAG_eFirstChild(hComponents, &hFirst) == KRA_RETURN_CODE_SUCCESS &&
        bReadInteger(hFirst, &n32ServiceId) == TRUE && n32ServiceId >= 0 && n32ServiceId < AUDIO_ID_NONE)
    {
        ps->n16First = static_cast<int16_t>(n32ServiceId);
    }
    // The walk ends at the first active mix even if its component could not be read; n16First then
    // keeps AUDIO_ID_NONE and no later mix is tried.
    return FALSE;
}

} // namespace

// The one rule for whether a mix may play, used by tuning and by the state query. Two usable
// components are needed whatever the overrides say. With three usable and two free, the answer is
// TRUE if either override is 1 and FALSE if both are 0.
BOOLEAN BLEND_bPlayable(uint32_t un32Usable, uint32_t un32Free, uint8_t un8First, uint8_t un8Second)
{
    if (un32Usable < 2)
    {
        return FALSE;
    }
    if (un8First != 0)
    {
        return TRUE;
    }
    if (un8Second == 1)
    {
        return un32Free >= 2 ? TRUE : FALSE;
    }
    if (un8Second == 0)
    {
        return un32Free == un32Usable ? TRUE : FALSE;
    }
    return TRUE;
}

// Makes an empty mix in a free slot and writes its tag. The decoder's slot is filled last, after
// all tag writes, so a failure on the way needs no more than removing the tag and freeing the
// object. Components come later through BLEND_eSetComponents.
BLEND_OBJECT BLEND_hCreate(DECODER_OBJECT hDecoder, BOOLEAN bFirstOverride, BOOLEAN bSecondOverride)
{
    LINK_ObjectLock oLock(hDecoder);
    TAG_OBJECT hDecoderTag = DECODER_hConfigTag(hDecoder);
    if (!oLock.bHeld() || DECODER_bMixesOffered(hDecoder) != TRUE || hDecoderTag == nullptr)
    {
        return nullptr;
    }
    // Must be asked for under the lock that is held until the slot is filled, or two callers could
    // be given the same id.
    const int16_t n16MixChannelId = DECODER_n16FreeMixChannelId(hDecoder);
    if (n16MixChannelId == AUDIO_ID_NONE)
    {
        return nullptr;
    }
    Mix* ps = psMake(hDecoder, n16MixChannelId);
    if (ps == nullptr)
    {
        return nullptr;
    }
    ps->un8FirstOverride = static_cast<uint8_t>(bFirstOverride);
    ps->un8SecondOverride = static_cast<uint8_t>(bSecondOverride);
    TAG_OBJECT hBlend = nullptr;
    if (TAG_eGet(BLEND_TAG, hDecoderTag, &hBlend, nullptr, TRUE) != KRA_RETURN_CODE_SUCCESS ||
        hBlend == nullptr ||
        TAG_eAdd(BLEND_CHANNEL_TAG, hBlend, &ps->hTag, nullptr) != KRA_RETURN_CODE_SUCCESS ||
        ps->hTag == nullptr)
    {
        vFree(ps);
        return nullptr;
    }
    if (bWriteInteger(ps->hTag, BLEND_INDEX_TAG, ps->un8Slot) != TRUE ||
        bWriteInteger(ps->hTag, BLEND_ACTIVE_TAG, 0) != TRUE ||
        bWriteInteger(ps->hTag, BLEND_OVERRIDES_TAG, n32OverridesValue(ps)) != TRUE ||
        DECODER_bSetMix(hDecoder, ps->un8Slot, ps) != TRUE)
    {
        (void)TAG_eRemove(ps->hTag, TRUE);
        vFree(ps);
        return nullptr;
    }
    return ps;
}

// Ends a mix for good, with its stored tag, unlike BLEND_vRelease. The event is posted first
// because it is the one step whose failure is reported: on KRA_RETURN_CODE_NOT_READY the mix is
// still whole and the call can be repeated.
KRA_RETURN_CODE_ENUM BLEND_eDestroy(BLEND_OBJECT hMix)
{
    Mix* ps = psMix(hMix);
    if (ps == nullptr)
    {
        return KRA_RETURN_CODE_INVALID_INPUT;
    }
    DECODER_OBJECT hDecoder = ps->hDecoder;
    // The lock is on the decoder and not on the mix, since the mix is destroyed while oLock is
    // still in scope.
    LINK_ObjectLock oLock(hDecoder);
    if (!oLock.bHeld())
    {
        return KRA_RETURN_CODE_INVALID_INPUT;
    }
    // The event carries no mix, so the module's list is emptied even after the object is gone.
    if (DECODER_bPostMixList(hDecoder, nullptr, ps->un8Slot) != TRUE)
    {
        return KRA_RETURN_CODE_NOT_READY;
    }
    // The decoder's references, active mix and slot, are cleared before the memory goes, so that
    // neither is left pointing at a freed object.
    if (DECODER_hActiveBlend(hDecoder) == ps)
    {
        (void)DECODER_bSetActiveBlend(hDecoder, nullptr);
    }
    (void)DECODER_bSetMix(hDecoder, ps->un8Slot, nullptr);
    if (ps->hTag != nullptr)
    {
        (void)TAG_eRemove(ps->hTag, TRUE);
    }
    vFree(ps);
    return KRA_RETURN_CODE_SUCCESS;
}

BLEND_OBJECT BLEND_hActive(DECODER_OBJECT hDecoder)
{
    LINK_ObjectLock oLock(hDecoder);
    return oLock.bHeld() ? DECODER_hActiveBlend(hDecoder) : nullptr;
}

int16_t BLEND_n16ChannelId(BLEND_OBJECT hMix)
{
    const Mix* ps = psMix(hMix);
    return ps != nullptr ? ps->n16MixChannelId : AUDIO_ID_NONE;
}

KRA_RETURN_CODE_ENUM BLEND_eTune(BLEND_OBJECT hMix)
{
    Mix* ps = psMix(hMix);
    if (ps == nullptr)
    {
        return KRA_RETURN_CODE_INVALID_INPUT;
    }
    LINK_ObjectLock oLock(ps);
    if (!oLock.bHeld())
    {
        return KRA_RETURN_CODE_INVALID_INPUT;
    }
    return eTuneLocked(ps);
}

// Replaces the components and posts the new list for the module; success means posted, not yet
// taken. Tags are not written here, BLEND_vMixListEvent stores them once the module has accepted
// the list.
KRA_RETURN_CODE_ENUM BLEND_eSetComponents(BLEND_OBJECT hMix, const int16_t* pn16ChannelIds,
                                          uint32_t un32Count)
{
    Mix* ps = psMix(hMix);
    if (ps == nullptr || (pn16ChannelIds == nullptr && un32Count != 0))
    {
        return KRA_RETURN_CODE_INVALID_INPUT;
    }
    // A single id is turned away before anything is touched, so the present list survives. That
    // differs from several ids of which fewer than two are usable, where eFill has already emptied
    // the list.
    if (un32Count == 1)
    {
        return BLEND_RESULT_TOO_FEW;
    }
    LINK_ObjectLock oLock(ps);
    if (!oLock.bHeld())
    {
        return KRA_RETURN_CODE_INVALID_INPUT;
    }
    if (un32Count == 0)
    {
        // An empty list empties the mix, and the module's list with it.
        ps->psComponents->un32Count = 0;
    }
    else
    {
        const KRA_RETURN_CODE_ENUM eResult = eFill(ps, pn16ChannelIds, un32Count, IdKind::CHANNEL_ID);
        if (eResult != KRA_RETURN_CODE_SUCCESS)
        {
            return eResult;
        }
    }
    return DECODER_bPostMixList(ps->hDecoder, ps, ps->un8Slot) == TRUE ? KRA_RETURN_CODE_SUCCESS
                                                                       : KRA_RETURN_CODE_NOT_READY;
}

// Calls back for each occupied slot in slot order, with the decoder locked throughout. A callback
// that stops the walk still yields success; KRA_RETURN_CODE_NOTHING_THERE means that no slot held
// a mix.
KRA_RETURN_CODE_ENUM BLEND_eIterate(DECODER_OBJECT hDecoder, AUDIO_ITERATE_FUNCTION tnCallback,
                                    void* pvArgument)
{
    if (tnCallback == nullptr)
    {
        return KRA_RETURN_CODE_INVALID_INPUT;
    }
    LINK_ObjectLock oLock(hDecoder);
    if (!oLock.bHeld() || DECODER_hCCache(hDecoder) == nullptr)
    {
        return KRA_RETURN_CODE_INVALID_INPUT;
    }
    if (DECODER_bMixesOffered(hDecoder) != TRUE)
    {
        return KRA_RETURN_CODE_NOT_SUPPORTED;
    }
    uint32_t un32Visited = 0;
    const uint8_t un8Slots = DECODER_un8MixSlots(hDecoder);
    for (uint8_t un8Slot = 0; un8Slot < un8Slots; ++un8Slot)
    {
        BLEND_OBJECT hMix = DECODER_hMix(hDecoder, static_cast<int16_t>(AUDIO_MIX_SERVICE_ID_BASE + un8Slot));
        if (hMix == nullptr)
        {
            continue;
        }
        ++un32Visited;
        if (tnCallback(hMix, pvArgument) != TRUE)
        {
            break;
        }
    }
    return un32Visited == 0 ? KRA_RETURN_CODE_NOTHING_THERE : KRA_RETURN_CODE_SUCCESS;
}

uint32_t BLEND_eState(BLEND_OBJECT hMix)
{
    Mix* ps = psMix(hMix);
    if (ps == nullptr)
    {
        return BLEND_STATE_UNKNOWN;
    }
    LINK_ObjectLock oLock(ps);
    if (!oLock.bHeld())
    {
        return BLEND_STATE_UNKNOWN;
    }
    // The active mix answers with its recorded state, which reflects what was reported for it. For
    // the others playability is computed afresh and stored without a notification, so asking for a
    // state does not raise an event.
    if (DECODER_hActiveBlend(ps->hDecoder) == ps)
    {
        return ps->un8State;
    }
    const Census s = sCount(ps);
    ps->un8State =
        BLEND_bPlayable(s.un32Usable, s.un32Free, ps->un8FirstOverride, ps->un8SecondOverride) == TRUE
            ? BLEND_STATE_PLAYABLE
            : BLEND_STATE_NOT_PLAYABLE;
    return ps->un8State;
}

KRA_RETURN_CODE_ENUM BLEND_eIterateComponents(BLEND_OBJECT hMix, AUDIO_ITERATE_FUNCTION tnCallback,
                                              void* pvArgument)
{
    Mix* ps = psMix(hMix);
    if (ps == nullptr || tnCallback == nullptr)
    {
        return KRA_RETURN_CODE_INVALID_INPUT;
    }
    LINK_ObjectLock oLock(ps);
    if (!oLock.bHeld())
    {
        return KRA_RETURN_CODE_INVALID_INPUT;
    }
    if (ps->psComponents->un32Count == 0)
    {
        return KRA_RETURN_CODE_NOTHING_THERE;
    }
    // A copy, so that a callback changing the mix does not move the walk.
    const ComponentList sList = *ps->psComponents;
    for (uint32_t i = 0; i < sList.un32Count; ++i)
    {
        KRA_OBJECT hChannel = hComponentChannel(ps, sList.an16Ids[i]);
        // Components missing from the cache are passed over without a callback, so success does
        // not promise that the callback ran.
        if (hChannel != nullptr && tnCallback(hChannel, pvArgument) != TRUE)
        {
            break;
        }
    }
    return KRA_RETURN_CODE_SUCCESS;
}

KRA_RETURN_CODE_ENUM BLEND_eSetOverrides(BLEND_OBJECT hMix, BOOLEAN bFirst, BOOLEAN bSecond)
{
    Mix* ps = psMix(hMix);
    if (ps == nullptr)
    {
        return KRA_RETURN_CODE_INVALID_INPUT;
    }
    LINK_ObjectLock oLock(ps);
    if (!oLock.bHeld())
    {
        return KRA_RETURN_CODE_INVALID_INPUT;
    }
    // Nothing is posted and the component list is not checked again. The new flags take effect at
    // the next tune, list change or state query that applies the rule.
    ps->un8FirstOverride = static_cast<uint8_t>(bFirst);
    ps->un8SecondOverride = static_cast<uint8_t>(bSecond);
    return bWriteInteger(ps->hTag, BLEND_OVERRIDES_TAG, n32OverridesValue(ps)) == TRUE
               ? KRA_RETURN_CODE_SUCCESS
               : KRA_RETURN_CODE_ERROR;
}

KRA_RETURN_CODE_ENUM BLEND_eOverrides(BLEND_OBJECT hMix, BOOLEAN* pbFirst, BOOLEAN* pbSecond)
{
    const Mix* ps = psMix(hMix);
    if (ps == nullptr || pbFirst == nullptr || pbSecond == nullptr)
    {
        return KRA_RETURN_CODE_INVALID_INPUT;
    }
    LINK_ObjectLock oLock(hMix);
    if (!oLock.bHeld())
    {
        return KRA_RETURN_CODE_INVALID_INPUT;
    }
    *pbFirst = static_cast<BOOLEAN>(ps->un8FirstOverride);
    *pbSecond = static_cast<BOOLEAN>(ps->un8SecondOverride);
    return KRA_RETURN_CODE_SUCCESS;
}

// Handles the posted list event: reads the mix's components as they are now, gives them to the
// module, records the resulting state and stores the ids. Reading this late means that a list
// changed between posting and handling goes out in its newest form.
void BLEND_vMixListEvent(DECODER_OBJECT hDecoder, const DECODER_MIX_PAYLOAD* psPayload)
{
    // The slot is tested at full width before it is narrowed; otherwise 256 would become slot 0
    // and empty another mix's list.
    if (psPayload == nullptr || psPayload->un32Slot >= AUDIO_MIX_SLOTS_MAX)
    {
        return;
    }
    LINK_ObjectLock oLock(hDecoder);
    if (!oLock.bHeld())
    {
        return;
    }
    const auto un8Slot = static_cast<uint8_t>(psPayload->un32Slot);
    const auto n16MixChannelId = static_cast<int16_t>(AUDIO_MIX_SERVICE_ID_BASE + un8Slot);
    // A mix destroyed after the event was posted is no longer in its slot: its list is emptied.
    auto* hPosted = reinterpret_cast<BLEND_OBJECT>(psPayload->tMix);
    // The posted pointer is compared with the slot's present mix before psMix looks into it, so a
    // pointer to a mix that has left its slot is not followed.
    const Mix* ps =
        hPosted != nullptr && DECODER_hMix(hDecoder, n16MixChannelId) == hPosted ? psMix(hPosted) : nullptr;
    std::array<int16_t, BLEND_MAX_COMPONENTS> an16ServiceIds{};
    uint32_t un32Count = ps != nullptr ? un32ServiceIds(ps, &an16ServiceIds) : 0;
    // A list of one is no mix, so it is sent as an empty list and the state becomes not playable.
    un32Count = un32Count < 2 ? 0 : un32Count;
    const BOOLEAN bTaken = RADIO_bBlendListSet(hDecoder, un8Slot, an16ServiceIds.data(), un32Count);
    (void)BLEND_eSetActive(hDecoder, n16MixChannelId, FALSE,
                           un32Count == 0 ? BLEND_STATE_NOT_PLAYABLE : BLEND_STATE_PLAYABLE);
    // Stored only after the module took the list, so the configuration does not get ahead of it. A
    // count of 0 is stored as well and clears the saved components.
    if (bTaken == TRUE && ps != nullptr)
    {
        (void)BLEND_bStoreComponents(hDecoder, n16MixChannelId, an16ServiceIds.data(), un32Count);
    }
}

// Records a state and, if bActivate is TRUE, moves the active mark. An id that names no mix then
// leaves the decoder without an active one. Going from slot 0 to slot 1 writes 0 to the first tag
// and 1 to the second, gives both mixes un32State and raises one notification.
KRA_RETURN_CODE_ENUM BLEND_eSetActive(DECODER_OBJECT hDecoder, int16_t n16MixChannelId, BOOLEAN bActivate,
                                      uint32_t un32State)
{
    LINK_ObjectLock oLock(hDecoder);
    if (!oLock.bHeld() || DECODER_hCCache(hDecoder) == nullptr)
    {
        return KRA_RETURN_CODE_INVALID_INPUT;
    }
    const auto un8State = static_cast<uint8_t>(un32State);
    Mix* ps = psMix(DECODER_hMix(hDecoder, n16MixChannelId));
    Mix* psActive = psMix(DECODER_hActiveBlend(hDecoder));
    // Without activation, or when the mix is already the active one, the mark stays put and only
    // the state can change.
    if (bActivate != TRUE || (ps != nullptr && ps == psActive))
    {
        if (ps != nullptr)
        {
            vRecordState(ps, un8State);
        }
        return KRA_RETURN_CODE_SUCCESS;
    }
    if (ps == nullptr && psActive == nullptr)
    {
        return KRA_RETURN_CODE_SUCCESS;
    }
    (void)DECODER_bSetActiveBlend(hDecoder, ps);
    if (psActive != nullptr)
    {
        (void)BLEND_bWriteActive(psActive->hTag, 0);
        // Written directly rather than through vRecordState, because the switch itself raises the
        // notification once at the end.
        psActive->un8State = un8State;
    }
    if (ps != nullptr)
    {
        (void)BLEND_bWriteActive(ps->hTag, 1);
        ps->un8State = un8State;
    }
    DECODER_vRaiseNotification(hDecoder, DECODER_EVENT_BLEND);
    return KRA_RETURN_CODE_SUCCESS;
}

// Rebuilds a mix from its stored tag. All stored values are checked before an object is made, and
// later failures free the object but keep the tag. The slot number goes back through pun8Slot;
// this function does not enter the mix in the decoder itself.
BLEND_OBJECT BLEND_hRestore(DECODER_OBJECT hDecoder, TAG_OBJECT hBlendTag, uint8_t* pun8Slot,
                            uint32_t un32Option)
{
    LINK_ObjectLock oLock(hDecoder);
    if (!oLock.bHeld() || hBlendTag == nullptr || pun8Slot == nullptr)
    {
        return nullptr;
    }
    // The stored components: at least two, the first BLEND_MAX_COMPONENTS read in order.
    TAG_OBJECT hComponents = nullptr;
    uint32_t un32Children = 0;
    if (TAG_eGet(BLEND_COMPONENTS_TAG, hBlendTag, &hComponents, nullptr, FALSE) != KRA_RETURN_CODE_SUCCESS ||
        hComponents == nullptr || TAG_eNumChildren(hComponents, &un32Children) != KRA_RETURN_CODE_SUCCESS ||
        un32Children < 2)
    {
        return nullptr;
    }
    std::array<int16_t, BLEND_MAX_COMPONENTS> an16ServiceIds{};
    uint32_t un32Count = 0;
    TAG_OBJECT hChild = nullptr;
    (void)TAG_eFirstChild(hComponents, &hChild);
    for (; hChild != nullptr && un32Count < BLEND_MAX_COMPONENTS;)
    {
        int32_t n32ServiceId = 0;
        // One unreadable or out-of-range id rejects the whole mix instead of shortening it.
        if (bReadInteger(hChild, &n32ServiceId) != TRUE || n32ServiceId < 0 || n32ServiceId >= AUDIO_ID_NONE)
        {
            return nullptr;
        }
        an16ServiceIds[un32Count++] = static_cast<int16_t>(n32ServiceId);
        // Running out of siblings is expected as success with a null child, which ends the loop;
        // any other code gives up the restore.
        if (TAG_eNextSibling(hChild, &hChild) != KRA_RETURN_CODE_SUCCESS)
        {
            return nullptr;
        }
    }
    // The slot: below the decoder's slot count and not taken by another restored mix.
    int32_t n32Index = 0;
    if (bReadChild(hBlendTag, BLEND_INDEX_TAG, &n32Index) != TRUE || n32Index < 0 ||
        n32Index >= DECODER_un8MixSlots(hDecoder) || n32Index >= AUDIO_MIX_SLOTS_MAX)
    {
        return nullptr;
    }
    const auto n16MixChannelId = static_cast<int16_t>(AUDIO_MIX_SERVICE_ID_BASE + n32Index);
    if (DECODER_hMix(hDecoder, n16MixChannelId) != nullptr)
    {
        return nullptr;
    }
    Mix* ps = psMake(hDecoder, n16MixChannelId);
    if (ps == nullptr)
    {
        return nullptr;
    }
    ps->hTag = hBlendTag;
    int32_t n32Overrides = 0;
    if (bReadChild(hBlendTag, BLEND_OVERRIDES_TAG, &n32Overrides) == TRUE)
    {
        // The second flag is set before the first is looked at, because the rewrite below builds
        // the stored number from the fields and would otherwise lose this bit.
        ps->un8SecondOverride = (n32Overrides & 2) != 0 ? 1 : 0;
        if ((n32Overrides & 1) != 0)
        {
            // The first override survives a restart only where the library is set to keep it.
            if (un32Option == 1)
            {
                ps->un8FirstOverride = 1;
            }
            else if (bWriteInteger(hBlendTag, BLEND_OVERRIDES_TAG, n32OverridesValue(ps)) != TRUE)
            {
                vFree(ps);
                return nullptr;
            }
        }
    }
    // The overrides must be in place by now, since eFill applies them when it decides whether
    // locked or restricted components are acceptable.
    if (eFill(ps, an16ServiceIds.data(), un32Count, IdKind::SERVICE_ID) != KRA_RETURN_CODE_SUCCESS)
    {
        vFree(ps);
        return nullptr;
    }
    // Read back from the filled list, so ids that eFill dropped as unusable or duplicate do not
    // reach the module.
    std::array<int16_t, BLEND_MAX_COMPONENTS> an16Resolved{};
    const uint32_t un32Resolved = un32ServiceIds(ps, &an16Resolved);
    // Sent directly instead of through a posted event. If the module does not take the list, the
    // mix is still returned, with its state unknown and without a tune.
    if (RADIO_bBlendListSet(hDecoder, ps->un8Slot, an16Resolved.data(), un32Resolved) == TRUE)
    {
        ps->un8State = BLEND_STATE_PLAYABLE;
        int32_t n32Active = 0;
        if (bReadChild(hBlendTag, BLEND_ACTIVE_TAG, &n32Active) == TRUE && n32Active == 1)
        {
            (void)eTuneLocked(ps);
        }
    }
    *pun8Slot = ps->un8Slot;
    return ps;
}

// Works on the stored tags alone, so it needs neither a lock nor a restored mix. The result is a
// service id, or AUDIO_ID_NONE if there is no active mix or its first component is unreadable.
int16_t BLEND_n16ActiveFirstComponent(TAG_OBJECT hDecoderTag)
{
    TAG_OBJECT hBlend = nullptr;
    ActiveSearch sSearch{AUDIO_ID_NONE};
    if (hDecoderTag != nullptr &&
        TAG_eGet(BLEND_TAG, hDecoderTag, &hBlend, nullptr, FALSE) == KRA_RETURN_CODE_SUCCESS &&
        hBlend != nullptr)
    {
        (void)TAG_eIterateChildren(hBlend, bFindActive, &sSearch);
    }
    return sSearch.n16First;
}

// Makes the stored children match the given ids by overwriting in place, then adding or removing
// at the end. Stored 10, 11, 12 with new 20, 21 overwrites two children and removes the third;
// four new ids over two children overwrite two and add two.
BOOLEAN BLEND_bStoreComponents(DECODER_OBJECT hDecoder, int16_t n16MixChannelId,
                               const int16_t* pan16ServiceIds, uint32_t un32Count)
{
    LINK_ObjectLock oLock(hDecoder);
    const Mix* ps = oLock.bHeld() ? psMix(DECODER_hMix(hDecoder, n16MixChannelId)) : nullptr;
    TAG_OBJECT hComponents = nullptr;
    if (ps == nullptr || ps->hTag == nullptr || (pan16ServiceIds == nullptr && un32Count != 0) ||
        TAG_eGet(BLEND_COMPONENTS_TAG, ps->hTag, &hComponents, nullptr, TRUE) != KRA_RETURN_CODE_SUCCESS ||
        hComponents == nullptr)
    {
        return FALSE;
    }
    TAG_OBJECT hChild = nullptr;
    (void)TAG_eFirstChild(hComponents, &hChild);
    BOOLEAN bResult = TRUE;
    uint32_t i = 0;
    for (; i < un32Count; ++i)
    {
        if (hChild == nullptr &&
            TAG_eAdd(BLEND_SERVICE_ID_TAG, hComponents, &hChild, nullptr) != KRA_RETURN_CODE_SUCCESS)
        {
            bResult = FALSE;
            hChild = nullptr;
            break;
        }
        // Widened to 32 bits because the size passed with TAG_TYPE_INTEGER is that of an int32_t.
        const int32_t n32Value = pan16ServiceIds[i];
        if (hChild == nullptr || TAG_eSetTagValue(hChild, TAG_TYPE_INTEGER, &n32Value, sizeof(n32Value),
                                                  TRUE) != KRA_RETURN_CODE_SUCCESS)
        {
            // A child that cannot hold its value goes, and the list ends before it.
            TAG_OBJECT hNext = nullptr;
            (void)TAG_eNextSibling(hChild, &hNext);
            (void)TAG_eRemove(hChild, TRUE);
            hChild = hNext;
            bResult = FALSE;
            break;
        }
        TAG_OBJECT hNext = nullptr;
        (void)TAG_eNextSibling(hChild, &hNext);
        hChild = hNext;
    }
    // Whatever stands beyond the list goes.
    while (hChild != nullptr)
    {
        // The sibling is fetched before the removal, as a removed tag can no longer lead to it.
        // Starting from null ends the loop if no sibling is delivered.
        TAG_OBJECT hNext = nullptr;
        (void)TAG_eNextSibling(hChild, &hNext);
        (void)TAG_eRemove(hChild, TRUE);
        hChild = hNext;
    }
    return bResult;
}

// Frees the object but leaves its tag, so the stored mix can be restored later. The decoder's slot
// and active mark are not cleared here either, so the caller has to deal with them.
void BLEND_vRelease(BLEND_OBJECT hMix)
{
    Mix* ps = psMix(hMix);
    if (ps == nullptr)
    {
        return;
    }
    LINK_ObjectLock oLock(ps->hDecoder);
    vFree(ps);
}

BOOLEAN BLEND_bWriteActive(TAG_OBJECT hMixTag, uint8_t un8Value)
{
    return hMixTag != nullptr ? bWriteInteger(hMixTag, BLEND_ACTIVE_TAG, un8Value) : FALSE;
}

// Filled by position, so the order must follow BLEND_INTERFACE_STRUCT. BLEND_eDestroy and
// BLEND_eTune have the same signature; swapping them would compile without complaint.
const BLEND_INTERFACE_STRUCT BLEND = {
    BLEND_hCreate,        BLEND_eDestroy, BLEND_hActive, BLEND_n16ChannelId,       BLEND_eTune,
    BLEND_eSetComponents, BLEND_eIterate, BLEND_eState,  BLEND_eIterateComponents, BLEND_eSetOverrides,
    BLEND_eOverrides,
};
