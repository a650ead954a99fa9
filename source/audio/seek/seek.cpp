// Seek services: the service object over its content alert list, its configuration and its
// registered items, and the alert path up to the decoder's notification.
#include "audio/seek/seek.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "audio/audio_events.h"
#include "audio/ccache.h"
#include "audio/channel.h"
#include "audio/decoder.h"
#include "audio/seek/seek_kind.h"
#include "core/kra_cm.h"
#include "core/kra_event.h"
#include "osal/osal_mem.h"

namespace
{

// The object's name: the decoder's name, then the service's. snprintf cuts a longer text to the
// name buffer.
constexpr const char* kacServiceFormat = "SEEK:%s:%s";
constexpr const char* kacItemName = "SEEK_REG_ITEM";
constexpr const char* kacEnabled = "ENABLED";
constexpr const char* kacDisabled = "DISABLED";

// Indexed by service number, with the last entry for all other numbers. The name also selects the
// service's tag in the decoder's configuration, so changing one loses the link to what is stored
// there.
constexpr const char* kacServiceNames[] = {"SEEK_SERVICE_ARTIST_TITLE", "SEEK_SERVICE_TRAFFIC_WEATHER",
                                           "SEEK_SERVICE_SPORTS", "SEEK_SERVICE_INVALID"};
// The first two texts are also the stored values of "State". bReadState compares with them, and
// any other text makes the service fail to start.
constexpr const char* kacStateNames[] = {"SEEK_STATE_ENABLED", "SEEK_STATE_DISABLED", "SEEK_STATE_INVALID"};

// The kinds by service number.
const SEEK_KIND_DESCRIPTOR_STRUCT* psKindOf(uint32_t eService)
{
    // Connects a service number with the callbacks of its kind. A new service needs a case here as
    // well as a name in kacServiceNames.
    switch (eService)
    {
    case SEEK_SERVICE_ARTIST_TITLE:
        return &AT_SEEK_DESCRIPTOR;
    case SEEK_SERVICE_TRAFFIC_WEATHER:
        return &TW_SEEK_DESCRIPTOR;
    case SEEK_SERVICE_SPORTS:
        return &SP_SEEK_DESCRIPTOR;
    default:
        return nullptr;
    }
}

// Turns an untyped handle into a service, or null. The object's validity is asked first, because
// the check word may only be read from an object that still exists.
SEEK_SERVICE_STRUCT* psServiceOf(KRA_OBJECT hSeek)
{
    if (hSeek == nullptr || KRAO_bValid(hSeek) != TRUE)
    {
        return nullptr;
    }
    auto* psService = static_cast<SEEK_SERVICE_STRUCT*>(hSeek);
    return psService->un32Check == SEEK_SERVICE_CHECK ? psService : nullptr;
}

// Destroys a service (the decoder locked): out of the decoder, the kind's stop, the state texts,
// the alert list with every item.
void vDestroyService(SEEK_SERVICE_STRUCT* psService)
{
    const uint32_t eService = psService->psKind->eService;
    KRA_OBJECT hHeld = nullptr;
    // The decoder's entry is cleared only if it holds this very service. psMakeService also comes
    // here when the service was never entered, and must not remove something else.
    if (DECODER_eSeekService(psService->hDecoder, eService, &hHeld) == KRA_RETURN_CODE_SUCCESS &&
        hHeld == psService)
    {
        (void)DECODER_bSetSeekService(psService->hDecoder, eService, nullptr);
    }
    // The kind stops while the alert list and the items still exist, so its callback can use them.
    if (psService->psKind->sCallbacks.vStop != nullptr)
    {
        psService->psKind->sCallbacks.vStop(psService);
    }
    SEEK_vDestroyStrings({psService->hEnabledText, psService->hDisabledText});
    psService->hEnabledText = nullptr;
    psService->hDisabledText = nullptr;
    if (psService->hCal != nullptr)
    {
        // The list goes before the check word is cleared: SEEK_vCalCallback recognises the service
        // by that word and destroys an item when its removal is reported.
        CAL_vDestroy(psService->hCal);
        psService->hCal = nullptr;
    }
    // Items whose registration never reached the list go with the service.
    while (psService->psItems != nullptr)
    {
        // Each call unlinks the item from the head of the chain, which is what ends this loop.
        SEEK_REG_ITEM_vDestroy(psService->psItems);
    }
    psService->eState = SEEK_STATE_INVALID;
    // Cleared before the object goes, so that psServiceOf no longer accepts it.
    psService->un32Check = 0;
    KRAO_vDestroy(psService);
}

// The form in which the audio side destroys a service through its seam table. A handle that is no
// live service is ignored.
void vSeamDestroy(KRA_OBJECT hSeek)
{
    SEEK_SERVICE_STRUCT* psService = psServiceOf(hSeek);
    if (psService != nullptr)
    {
        vDestroyService(psService);
    }
}

// Reads "State" (absent: written enabled). FALSE for a text that is neither state.
bool bReadState(SEEK_SERVICE_STRUCT* psService)
{
    // Enabled is the default and stays in force when the service has no configuration tag.
    psService->eState = SEEK_STATE_ENABLED;
    if (psService->hTag == nullptr)
    {
        return true;
    }
    TAG_OBJECT hState = nullptr;
    if (TAG_eGet(SEEK_TAG_STATE, psService->hTag, &hState, nullptr, TRUE) != KRA_RETURN_CODE_SUCCESS ||
        hState == nullptr)
    {
        return false;
    }
    STRING_OBJECT hValue = SEEK_hReadKey(psService->hTag, SEEK_TAG_STATE);
    // The tag exists but has no value yet, as when it was created just above: the default is
    // written, so the next start finds a text.
    if (hValue == nullptr)
    {
        return TAG_eSetTagValue(hState, TAG_TYPE_STRING, psService->hEnabledText, 0, TRUE) ==
               KRA_RETURN_CODE_SUCCESS;
    }
    if (SEEK_bSameText(hValue, psService->hEnabledText))
    {
        psService->eState = SEEK_STATE_ENABLED;
    }
    else if (SEEK_bSameText(hValue, psService->hDisabledText))
    {
        psService->eState = SEEK_STATE_DISABLED;
    }
    else
    {
        // An unknown text is not replaced by the default. The false result makes psMakeService
        // give up the service.
        psService->eState = SEEK_STATE_INVALID;
    }
    STRING_vDestroy(hValue);
    return psService->eState != SEEK_STATE_INVALID;
}

// Makes the service and everything up to the kind's start; null on failure (nothing left).
SEEK_SERVICE_STRUCT* psMakeService(DECODER_OBJECT hDecoder, uint32_t eService)
{
    char acName[KRAO_NAME_BUFFER_SIZE];
    (void)std::snprintf(acName, sizeof(acName), kacServiceFormat, DECODER_pacName(hDecoder),
                        SEEK_pacServiceName(eService));
    auto* psService =
        static_cast<SEEK_SERVICE_STRUCT*>(KRAO_hCreate(acName, sizeof(SEEK_SERVICE_STRUCT), hDecoder, 0));
    if (psService == nullptr)
    {
        return nullptr;
    }
    // The check word is set before the list and the decoder get to know the service, since
    // psServiceOf refuses it without one. Fields not set here, such as psItems and the texts, are
    // read by vDestroyService after an early failure and must therefore start out null.
    psService->un32Check = SEEK_SERVICE_CHECK;
    psService->psKind = psKindOf(eService);
    psService->hDecoder = hDecoder;
    psService->eState = SEEK_STATE_INVALID;
    psService->hCal = CAL_hCreate(hDecoder, SEEK_vCalCallback, psService, 0);
    bool bMade = psService->hCal != nullptr && DECODER_bSetSeekService(hDecoder, eService, psService) == TRUE;
    if (bMade)
    {
        // The state texts are needed before bReadState, which compares the stored value with them
        // and writes one of them by default.
        psService->hEnabledText = STRING_hCreate(kacStateNames[SEEK_STATE_ENABLED], 0);
        psService->hDisabledText = STRING_hCreate(kacStateNames[SEEK_STATE_DISABLED], 0);
        bMade = psService->hEnabledText != nullptr && psService->hDisabledText != nullptr;
    }
    // Without a configuration tag on the decoder hTag stays null: the service still runs, but its
    // state and items live in memory only.
    TAG_OBJECT hDecoderTag = bMade ? DECODER_hConfigTag(hDecoder) : nullptr;
    if (hDecoderTag != nullptr)
    {
        const KRA_RETURN_CODE_ENUM eTag =
            TAG_eGet(SEEK_TAG_SERVICE, hDecoderTag, &psService->hTag, SEEK_pacServiceName(eService), TRUE);
        if (eTag == KRA_RETURN_CODE_LOCK_FAILED)
        {
            // The configuration cannot be had: the service runs without it.
            psService->hTag = nullptr;
        }
        else if (eTag != KRA_RETURN_CODE_SUCCESS || psService->hTag == nullptr)
        {
            bMade = false;
        }
    }
    // The order matters: the state is read first, and the kind's start, which restores the stored
    // items, comes last because it needs the list and the tag. The first failure skips the rest.
    bMade = bMade && bReadState(psService) && psService->psKind->sCallbacks.bStart(psService) == TRUE;
    if (!bMade)
    {
        vDestroyService(psService);
        return nullptr;
    }
    return psService;
}

// The service of an item walk's visit: the application's function with the visited item.
struct WALK_STRUCT
{
    SEEK_SERVICE_STRUCT* psService; // the service walked
    SEEK_ITEM_FUNCTION tnFunction;  // the application's function
    void* pvArgument;               // and its argument
};

// Passes one content of the list to the application's function. Its return value goes back to the
// list's iteration unchanged.
BOOLEAN bVisit(CAL_CONTENT_OBJECT hContent, void* pvWalk)
{
    auto* psWalk = static_cast<WALK_STRUCT*>(pvWalk);
    SEEK_SERVICE_STRUCT* psService = psWalk->psService;
    // The outer item is remembered so that walks can nest. If the function visiting item A starts
    // a walk that reaches item B, hVisiting is B during the inner visit and A again afterwards.
    CAL_CONTENT_OBJECT hOuter = psService->hVisiting;
    psService->hVisiting = hContent;
    const BOOLEAN bGoOn =
        psWalk->tnFunction(psService->hDecoder, psService->psKind->eService, hContent, psWalk->pvArgument);
    // The function may have stopped the service.
    if (psServiceOf(psService) == psService)
    {
        psService->hVisiting = hOuter;
    }
    return bGoOn;
}

// Child callback of SEEK_eRemoveAll. Only item tags go, so "State" under the same service tag
// survives; the return value is TRUE for each child, whether removed or not. Saving is left to the
// caller, which asks for it once.
BOOLEAN bRemoveItemTag(TAG_OBJECT hChild, void* /*pvArgument*/)
{
    const char* pacName = STRING_pacCStr(TAG_hName(hChild));
    if (pacName != nullptr && std::strcmp(pacName, SEEK_TAG_ITEM) == 0)
    {
        (void)TAG_eRemove(hChild, FALSE);
    }
    return TRUE;
}

// Sets the state and writes "State" with its text. 0 or the write's error.
KRA_RETURN_CODE_ENUM eSetState(DECODER_OBJECT hDecoder, uint32_t eService, uint32_t eState)
{
    SEEK_DecoderLock oLock(hDecoder);
    if (!oLock.bHeld())
    {
        return SEEK_RESULT_ERROR;
    }
    KRA_RETURN_CODE_ENUM eResult = SEEK_RESULT_ERROR;
    SEEK_SERVICE_STRUCT* psService = SEEK_psService(hDecoder, eService, &eResult);
    if (psService == nullptr)
    {
        return eResult;
    }
    // An unchanged state costs no write to the configuration.
    if (psService->eState == eState)
    {
        return SEEK_RESULT_SUCCESS;
    }
    // The state in memory changes before the write. When the write fails the caller gets its
    // error, but the new state is in effect for this run.
    psService->eState = eState;
    if (psService->hTag == nullptr)
    {
        return SEEK_RESULT_SUCCESS;
    }
    TAG_OBJECT hState = nullptr;
    eResult = TAG_eGet(SEEK_TAG_STATE, psService->hTag, &hState, nullptr, TRUE);
    if (eResult == KRA_RETURN_CODE_SUCCESS)
    {
        eResult = TAG_eSetTagValue(
            hState, TAG_TYPE_STRING,
            eState == SEEK_STATE_ENABLED ? psService->hEnabledText : psService->hDisabledText, 0, TRUE);
    }
    return eResult;
}

KRA_RETURN_CODE_ENUM eSetItemEnabled(SEEK_REG_ITEM_OBJECT hItem, uint8_t un8Enabled)
{
    // A first look without the lock gives a bad handle its own result. The item is taken again
    // from the lock below, since it may go in between.
    if (SEEK_psItem(hItem) == nullptr)
    {
        return SEEK_RESULT_INVALID_ITEM;
    }
    SEEK_ItemLock oLock(hItem);
    SEEK_REG_ITEM_STRUCT* psItem = oLock.ps();
    if (psItem == nullptr)
    {
        return oLock.bHeld() ? SEEK_RESULT_INVALID_ITEM : SEEK_RESULT_ERROR;
    }
    // A plain comparison is enough because the flag is 0 or 1: SEEK_REG_ITEM_hCreate reduces it
    // so, and the two callers pass 1 and 0.
    if (psItem->un8Enabled == un8Enabled)
    {
        return SEEK_RESULT_SUCCESS;
    }
    psItem->un8Enabled = un8Enabled;
    KRA_RETURN_CODE_ENUM eResult = SEEK_REG_ITEM_eWriteEnabled(psItem, TRUE);
    if (eResult == KRA_RETURN_CODE_LOCK_FAILED)
    {
        // The configuration cannot be had: the item changes all the same.
        eResult = SEEK_RESULT_SUCCESS;
    }
    // Only enabling can ask for an immediate check, and only if the kind's hook says TRUE. An
    // artist or title item says FALSE and waits for the next change instead.
    if (un8Enabled != 0 && psItem->psOps->bEnableHook != nullptr &&
        psItem->psOps->bEnableHook(psItem) == TRUE)
    {
        (void)CAL_CONTENT_eCheckNow(psItem->hContent);
    }
    return eResult;
}

// Adds the alert bit to the decoder's registered mask: the mask change the decoder's own call
// posts (event 17, add). Posted here, because the decoder's call lives with its task and would
// bring the whole decoder into every program that starts the library; the bit is no engineering
// bit, so that call would ask the module for nothing either. The application may start a service
// from its callback on the decoder's task: a full queue fails the post at once.
bool bAddAlertBit(DECODER_OBJECT hDecoder)
{
    void* pvPayload = nullptr;
    KRAE_EVENT_STRUCT* psEvent =
        DECODER_hAllocateEvent(hDecoder, DECODER_EVENT_TYPE_MODIFY_MASK, KRAE_ALLOC_FLAG_NO_WAIT, &pvPayload);
    // Reached when no event is free; SEEK_eStart then takes the whole service down again.
    if (psEvent == nullptr || pvPayload == nullptr)
    {
        return false;
    }
    // The change is built on the stack and copied as bytes into the event's payload, which is
    // handed out as untyped memory.
    const DECODER_MODIFY_MASK_PAYLOAD sChange = {SEEK_NOTIFY_BIT, DECODER_MASK_ADD};
    std::memcpy(pvPayload, &sChange, sizeof(sChange));
    return KRAE_bPostEvent(psEvent) == TRUE;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Texts
// ---------------------------------------------------------------------------------------------

const char* SEEK_pacServiceName(uint32_t eService)
{
    // Numbers from SEEK_SERVICES upwards give the "invalid" name, so the result can always be
    // printed.
    return kacServiceNames[eService < SEEK_SERVICES ? eService : SEEK_SERVICE_INVALID];
}

const char* SEEK_pacStateName(uint32_t eState)
{
    return kacStateNames[eState < SEEK_STATE_INVALID ? eState : SEEK_STATE_INVALID];
}

// ---------------------------------------------------------------------------------------------
// Shared with the kinds
// ---------------------------------------------------------------------------------------------

SEEK_SERVICE_STRUCT* SEEK_psService(DECODER_OBJECT hDecoder, uint32_t eService,
                                    KRA_RETURN_CODE_ENUM* peResult)
{
    // On null, *peResult holds the decoder's own error, or a general error if the decoder holds
    // something that is not a live service. On success it is the success code.
    KRA_OBJECT hSeek = nullptr;
    *peResult = DECODER_eSeekService(hDecoder, eService, &hSeek);
    SEEK_SERVICE_STRUCT* psService = *peResult == KRA_RETURN_CODE_SUCCESS ? psServiceOf(hSeek) : nullptr;
    if (*peResult == KRA_RETURN_CODE_SUCCESS && psService == nullptr)
    {
        *peResult = SEEK_RESULT_ERROR;
    }
    return psService;
}

// Finds the item behind a content handle, or null. The item is the user pointer given to the list
// at registration, and it counts only while it is a valid object with the item check word and
// belongs to this content.
SEEK_REG_ITEM_STRUCT* SEEK_psItem(SEEK_REG_ITEM_OBJECT hItem)
{
    void* pvItem = hItem != nullptr ? CAL_CONTENT_hUserItem(hItem) : nullptr;
    if (pvItem == nullptr || KRAO_bValid(pvItem) != TRUE)
    {
        return nullptr;
    }
    auto* psItem = static_cast<SEEK_REG_ITEM_STRUCT*>(pvItem);
    // A check at registration may alert before the registration has handed its content back.
    return psItem->un32Check == SEEK_ITEM_CHECK && (psItem->hContent == hItem || psItem->hContent == nullptr)
               ? psItem
               : nullptr;
}

// As SEEK_psItem, but also null for an item of another service, so that a kind never reads
// sContent with the wrong meaning.
SEEK_REG_ITEM_STRUCT* SEEK_psItemOf(SEEK_REG_ITEM_OBJECT hItem, uint32_t eService)
{
    SEEK_REG_ITEM_STRUCT* psItem = SEEK_psItem(hItem);
    return psItem != nullptr && psItem->psService->psKind->eService == eService ? psItem : nullptr;
}

// AUDIO_ID_NONE stands for the channel tuned now. If none is tuned, or the channel cache does not
// have the channel, the result is null.
CDO_OBJECT SEEK_hChannelCdo(DECODER_OBJECT hDecoder, int16_t n16ChannelId)
{
    const int16_t n16Id = n16ChannelId == AUDIO_ID_NONE ? DECODER_n16TunedChannelId(hDecoder) : n16ChannelId;
    if (n16Id == AUDIO_ID_NONE)
    {
        return nullptr;
    }
    KRA_OBJECT hChannel = CCACHE_hGetChannel(DECODER_hCCache(hDecoder), AUDIO_ID_NONE, n16Id, FALSE);
    return hChannel != nullptr ? CHANNEL_hCDO(hChannel) : nullptr;
}

// False when the alert has no channel or nothing is tuned; without that test two missing
// identifiers could pass as the same channel.
bool SEEK_bAlertOnTuned(const SEEK_SERVICE_STRUCT* psService, CAL_ALERT_OBJECT hAlert)
{
    KRA_OBJECT hChannel = CAL_ALERT_hChannel(hAlert);
    const int16_t n16Tuned = DECODER_n16TunedChannelId(psService->hDecoder);
    return hChannel != nullptr && n16Tuned != AUDIO_ID_NONE && CHANNEL_n16ChannelId(hChannel) == n16Tuned;
}

// Makes an item that is not registered yet and puts it at the head of the service's chain. Until
// SEEK_eRegisterItem takes it over, a caller that gives up must destroy it with
// SEEK_REG_ITEM_vDestroy.
SEEK_REG_ITEM_STRUCT* SEEK_REG_ITEM_hCreate(SEEK_SERVICE_STRUCT* psService, uint8_t un8Enabled)
{
    if (psService == nullptr || psService->psKind == nullptr || psService->psKind->eService >= SEEK_SERVICES)
    {
        return nullptr;
    }
    auto* psItem = static_cast<SEEK_REG_ITEM_STRUCT*>(
        KRAO_hCreate(kacItemName, sizeof(SEEK_REG_ITEM_STRUCT), psService, 0));
    if (psItem == nullptr)
    {
        return nullptr;
    }
    psItem->un32Check = SEEK_ITEM_CHECK;
    psItem->psService = psService;
    // Reduced to 0 or 1, for example 5 becomes 1, because eSetItemEnabled compares the flag
    // directly with 1 or 0.
    psItem->un8Enabled = un8Enabled != 0 ? 1 : 0;
    psItem->psOps = &psService->psKind->sItem;
    psItem->psNext = psService->psItems;
    psService->psItems = psItem;
    return psItem;
}

// Unlinks the item and frees it with its content, but touches neither the list's registration nor
// the stored tag. For a registered item it is reached through the list's removal event.
void SEEK_REG_ITEM_vDestroy(SEEK_REG_ITEM_STRUCT* psItem)
{
    if (psItem == nullptr || psItem->un32Check != SEEK_ITEM_CHECK)
    {
        return;
    }
    // The walk goes over the links and not the items, so the head needs no special case. In A, B,
    // C, removing B writes C into A's psNext, and removing A writes B into the service's psItems.
    for (SEEK_REG_ITEM_STRUCT** ppsAt = &psItem->psService->psItems; *ppsAt != nullptr;
         ppsAt = &(*ppsAt)->psNext)
    {
        if (*ppsAt == psItem)
        {
            *ppsAt = psItem->psNext;
            break;
        }
    }
    // The kind releases its identifiers while the item is still whole; the check word is cleared
    // only afterwards.
    psItem->psOps->vReleaseContent(psItem);
    psItem->un32Check = 0;
    KRAO_vDestroy(psItem);
}

KRA_RETURN_CODE_ENUM SEEK_REG_ITEM_eWriteEnabled(SEEK_REG_ITEM_STRUCT* psItem, BOOLEAN bCommit)
{
    // An item without a tag has nothing to write, which counts as success.
    if (psItem->hTag == nullptr)
    {
        return SEEK_RESULT_SUCCESS;
    }
    TAG_OBJECT hEnabled = nullptr;
    KRA_RETURN_CODE_ENUM eResult = TAG_eGet(SEEK_TAG_ENABLED, psItem->hTag, &hEnabled, nullptr, TRUE);
    if (eResult == KRA_RETURN_CODE_SUCCESS)
    {
        eResult =
            TAG_eSetTagValue(hEnabled, TAG_TYPE_STRING,
                             psItem->un8Enabled != 0 ? CM_hTrueString() : CM_hFalseString(), 0, bCommit);
    }
    return eResult;
}

// The alert list's callback for all services. Removal events destroy the item, a started alert
// that the kind accepts is kept and announced, and whatever else arrives is dropped.
void SEEK_vCalCallback(CAL_OBJECT hCal, CAL_ALERT_OBJECT hAlert, uint32_t un32Events, void* pvService)
{
    SEEK_SERVICE_STRUCT* psService = psServiceOf(pvService);
    if (psService == nullptr)
    {
        // The service is no longer recognised, so nobody would fetch the event.
        CAL_vDropEvent(hCal);
        return;
    }
    if ((un32Events & CAL_EVENT_REMOVED) != 0)
    {
        // Where registered items end: removing the content, singly or with all others, leads to
        // this event, and the item is freed here. Code that removes a content must not use its
        // item afterwards.
        SEEK_REG_ITEM_vDestroy(SEEK_psItem(CAL_ALERT_hContent(hAlert)));
        CAL_vDropEvent(hCal);
        return;
    }
    SEEK_REG_ITEM_STRUCT* psItem = SEEK_psItem(CAL_ALERT_hContent(hAlert));
    if (psItem != nullptr && psItem->hContent == nullptr)
    {
        // An alert may arrive while CAL_eRegisterContent is still running. The handle is filled in
        // now, so that the filter sees the item as registered.
        psItem->hContent = CAL_ALERT_hContent(hAlert);
    }
    const auto bFilter = psService->psKind->sCallbacks.bAlertFilter;
    // Only a started alert reaches the filter. A kind without a filter announces nothing.
    if ((un32Events & CAL_EVENT_STARTED) != 0 && bFilter != nullptr && bFilter(psService, hAlert) == TRUE)
    {
        // The alert waits for SEEK_hNextAlert.
        DECODER_vRaiseNotification(psService->hDecoder, SEEK_NOTIFY_BIT);
        return;
    }
    // Nothing takes what is not passed on: it would only pile up.
    CAL_vDropEvent(hCal);
}

SEEK_REG_ITEM_STRUCT* SEEK_psNewItem(SEEK_SERVICE_STRUCT* psService, CID_OBJECT hCid, uint8_t un8Enabled,
                                     const SEEK_ITEM_CONTENT_STRUCT& rContent, KRA_RETURN_CODE_ENUM* peResult)
{
    *peResult = SEEK_RESULT_ERROR;
    // Asked before anything is made, so that seeking the same artist or title twice gives
    // "registered" without side effects.
    if (CAL_bIsRegistered(psService->hCal, hCid) == TRUE)
    {
        *peResult = SEEK_RESULT_REGISTERED;
        return nullptr;
    }
    SEEK_REG_ITEM_STRUCT* psItem = SEEK_REG_ITEM_hCreate(psService, un8Enabled);
    if (psItem == nullptr)
    {
        return nullptr;
    }
    psItem->sContent.eKind = rContent.eKind;
    // The item gets identifiers of its own, because the caller's may go earlier; vRestore releases
    // its copies right after registering.
    psItem->sContent.hCidA = rContent.hCidA != nullptr ? CID_hDuplicate(rContent.hCidA) : nullptr;
    psItem->sContent.hCidB = rContent.hCidB != nullptr ? CID_hDuplicate(rContent.hCidB) : nullptr;
    // Null is a failure only where there was something to duplicate. Destroying the item also
    // releases the one duplicate that did succeed.
    if ((rContent.hCidA != nullptr && psItem->sContent.hCidA == nullptr) ||
        (rContent.hCidB != nullptr && psItem->sContent.hCidB == nullptr))
    {
        SEEK_REG_ITEM_vDestroy(psItem);
        return nullptr;
    }
    *peResult = SEEK_RESULT_SUCCESS;
    return psItem;
}

// Takes over the item: on any failure it has been destroyed when this returns, so the caller may
// use psItem again only after success.
KRA_RETURN_CODE_ENUM SEEK_eRegisterItem(SEEK_REG_ITEM_STRUCT* psItem, CID_OBJECT hCid, STRING_OBJECT hArtist,
                                        STRING_OBJECT hTitle)
{
    CAL_CONTENT_OBJECT hContent = nullptr;
    const KRA_RETURN_CODE_ENUM eResult =
        hCid == nullptr ? SEEK_RESULT_ERROR
                        : CAL_eRegisterContent(psItem->psService->hCal, hCid, psItem, SEEK_CONTENT_FLAGS,
                                               hArtist, hTitle, &hContent);
    // Success without a content handle is treated as a failure too, since an item without its
    // handle could not be removed or looked up later.
    if (eResult != CAL_RESULT_SUCCESS || hContent == nullptr)
    {
        // A registration that never succeeded tells nobody: the item is ours to free.
        SEEK_REG_ITEM_vDestroy(psItem);
        // The list's codes are mapped to those of the seek services: a duplicate becomes
        // "registered", the others a general error.
        return eResult == CAL_RESULT_SUCCESS     ? SEEK_RESULT_ERROR
               : eResult == CAL_RESULT_DUPLICATE ? SEEK_RESULT_REGISTERED
                                                 : SEEK_RESULT_ERROR;
    }
    // SEEK_vCalCallback may have set the same handle already during the registration.
    psItem->hContent = hContent;
    return SEEK_RESULT_SUCCESS;
}

// False for a null value, and then no key is created either, because the value is tested before
// the key is fetched.
bool SEEK_bWriteKey(TAG_OBJECT hTag, const char* pacName, STRING_OBJECT hValue, BOOLEAN bCommit)
{
    TAG_OBJECT hKey = nullptr;
    return hValue != nullptr && TAG_eGet(pacName, hTag, &hKey, nullptr, TRUE) == KRA_RETURN_CODE_SUCCESS &&
           hKey != nullptr &&
           TAG_eSetTagValue(hKey, TAG_TYPE_STRING, hValue, 0, bCommit) == KRA_RETURN_CODE_SUCCESS;
}

bool SEEK_bStoreItem(SEEK_REG_ITEM_STRUCT* psItem, const SEEK_KEY_STRUCT* asKeys, size_t tKeys)
{
    TAG_OBJECT hService = psItem->psService->hTag;
    // Without configuration the item simply lives until the service stops, and that counts as
    // stored.
    if (hService == nullptr)
    {
        return true;
    }
    TAG_OBJECT hTag = nullptr;
    if (TAG_eAdd(SEEK_TAG_ITEM, hService, &hTag, nullptr) != KRA_RETURN_CODE_SUCCESS || hTag == nullptr)
    {
        return false;
    }
    for (size_t i = 0; i < tKeys; ++i)
    {
        // Keys without a value are left out. An artist item from content with no song identifier
        // gets no "TitleCID", but its other keys are written. The writes ask for no commit; one
        // save is requested after the last key.
        if (asKeys[i].hValue != nullptr && !SEEK_bWriteKey(hTag, asKeys[i].pacName, asKeys[i].hValue, FALSE))
        {
            // The keys written so far go with their tag.
            (void)TAG_eRemove(hTag, FALSE);
            return false;
        }
    }
    // The tag is attached only once all keys are written, so an item never points to a tag that
    // was removed again.
    psItem->hTag = hTag;
    (void)CM_eRequestSave();
    return true;
}

KRA_RETURN_CODE_ENUM SEEK_eRegisterAndStore(SEEK_REG_ITEM_STRUCT* psItem, CID_OBJECT hCid,
                                            STRING_OBJECT hArtist, STRING_OBJECT hTitle,
                                            const SEEK_KEY_STRUCT* asKeys, size_t tKeys,
                                            SEEK_REG_ITEM_OBJECT* phItem)
{
    // Registered first and stored second, so a duplicate leaves no trace in the configuration. On
    // failure the item is already destroyed.
    const KRA_RETURN_CODE_ENUM eResult = SEEK_eRegisterItem(psItem, hCid, hArtist, hTitle);
    if (eResult != SEEK_RESULT_SUCCESS)
    {
        return eResult;
    }
    // Kept in a local because removing the content below also destroys psItem.
    CAL_CONTENT_OBJECT hContent = psItem->hContent;
    if (!SEEK_bStoreItem(psItem, asKeys, tKeys))
    {
        // Memory and configuration stay in step: an item that cannot be stored is not kept.
        (void)CAL_CONTENT_eRemove(hContent);
        return SEEK_RESULT_ERROR;
    }
    if (phItem != nullptr)
    {
        *phItem = hContent;
    }
    return SEEK_RESULT_SUCCESS;
}

// Gives the identifier's text form as a new string that the caller destroys, or null for no
// identifier, an empty form or a failure. Callers such as eRegister tell these apart by testing
// hCid themselves.
STRING_OBJECT SEEK_hCidText(CID_OBJECT hCid, const char* pacBuffer)
{
    const size_t tSize = hCid != nullptr ? CID_tStringSize(hCid) : 0;
    if (tSize == 0)
    {
        return nullptr;
    }
    // One byte more than the reported size, for the terminator. With a size of 12 there are 13
    // bytes; the cursor may end at offset 12 at most, and the zero is written there.
    char* pacText = static_cast<char*>(OSAL_pvMemoryAllocate(pacBuffer, tSize + 1, 1));
    if (pacText == nullptr)
    {
        return nullptr;
    }
    char* pacCursor = pacText;
    STRING_OBJECT hText = nullptr;
    // The cursor's final position is checked before the terminator is written through it.
    if (CID_n32ToString(hCid, &pacCursor) >= 0 && pacCursor >= pacText &&
        static_cast<size_t>(pacCursor - pacText) <= tSize)
    {
        *pacCursor = '\0';
        hText = STRING_hCreate(pacText, 0);
    }
    OSAL_vMemoryFree(pacText);
    return hText;
}

// Reads a text key without creating it. Null stands for a missing tag, a missing key or an
// unreadable value; otherwise the caller destroys the string.
STRING_OBJECT SEEK_hReadKey(TAG_OBJECT hTag, const char* pacName)
{
    TAG_OBJECT hKey = nullptr;
    STRING_OBJECT hValue = nullptr;
    if (hTag == nullptr || TAG_eGet(pacName, hTag, &hKey, nullptr, FALSE) != KRA_RETURN_CODE_SUCCESS ||
        hKey == nullptr ||
        TAG_eGetTagValue(hKey, TAG_TYPE_STRING, &hValue, nullptr) != KRA_RETURN_CODE_SUCCESS)
    {
        // The value is tested even after a failure and destroyed if one was handed out.
        SEEK_vDestroyStrings({hValue});
        return nullptr;
    }
    return hValue;
}

// The counterpart of SEEK_hCidText: copies the stored text to a temporary buffer and parses it.
// The caller gives the result back with SEEK_vReleaseCids.
CID_OBJECT SEEK_hReadCid(TAG_OBJECT hTag, const char* pacName, const char* pacBuffer)
{
    STRING_OBJECT hValue = SEEK_hReadKey(hTag, pacName);
    const size_t tSize = STRING_tSize(hValue);
    char* pacText =
        hValue != nullptr ? static_cast<char*>(OSAL_pvMemoryAllocate(pacBuffer, tSize + 1, 1)) : nullptr;
    CID_OBJECT hCid = nullptr;
    // A league-and-team identifier's text form holds handles of the process that wrote it, and its
    // reader takes a fixed number of bytes whatever the text's length: it is never read.
    if (pacText != nullptr && STRING_tCopyToCStr(hValue, pacText, tSize + 1) == tSize + 1 &&
        CID_eTypeFromName(pacText) != CID_LEAGUE_TEAM_ID)
    {
        const char* pacCursor = pacText;
        hCid = CID_hFromString(&pacCursor);
    }
    if (pacText != nullptr)
    {
        OSAL_vMemoryFree(pacText);
    }
    SEEK_vDestroyStrings({hValue});
    return hCid;
}

// The return value says whether the key could be read, and *pun8Enabled what it said. A stored
// "off" is thus true with 0, while a missing key is false with 0.
bool SEEK_bReadEnabled(TAG_OBJECT hTag, uint8_t* pun8Enabled)
{
    STRING_OBJECT hValue = SEEK_hReadKey(hTag, SEEK_TAG_ENABLED);
    BOOLEAN bValue = FALSE;
    const bool bRead = hValue != nullptr && CM_eGetBoolean(hValue, &bValue) == KRA_RETURN_CODE_SUCCESS;
    SEEK_vDestroyStrings({hValue});
    *pun8Enabled = bRead && bValue == TRUE ? 1 : 0;
    return bRead;
}

// Calls the kind's function for each item tag of the service and passes over other children such
// as "State". Without a tag there is nothing to restore.
void SEEK_vRestoreEach(SEEK_SERVICE_STRUCT* psService, void (*vRestore)(SEEK_SERVICE_STRUCT*, TAG_OBJECT))
{
    if (psService->hTag == nullptr)
    {
        return;
    }
    TAG_OBJECT hChild = nullptr;
    (void)TAG_eFirstChild(psService->hTag, &hChild);
    while (hChild != nullptr)
    {
        // The next child is fetched before the visit, so the walk does not depend on hChild still
        // being there afterwards.
        TAG_OBJECT hNext = nullptr;
        (void)TAG_eNextSibling(hChild, &hNext);
        const char* pacName = STRING_pacCStr(TAG_hName(hChild));
        if (pacName != nullptr && std::strcmp(pacName, SEEK_TAG_ITEM) == 0)
        {
            vRestore(psService, hChild);
        }
        hChild = hNext;
    }
}

// Null entries are allowed, so callers can list everything they may have made without testing each
// one.
void SEEK_vDestroyStrings(std::initializer_list<STRING_OBJECT> ahStrings)
{
    for (STRING_OBJECT h : ahStrings)
    {
        if (h != nullptr)
        {
            STRING_vDestroy(h);
        }
    }
}

void SEEK_vReleaseCids(std::initializer_list<CID_OBJECT> ahCids)
{
    for (CID_OBJECT h : ahCids)
    {
        if (h != nullptr)
        {
            CID_vRelease(h);
        }
    }
}

BOOLEAN SEEK_bStartInCategory(SEEK_SERVICE_STRUCT* psService, uint32_t un32Flags, const char* pacName,
                              const char* pacShortName, void (*vRestore)(SEEK_SERVICE_STRUCT*, TAG_OBJECT))
{
    // The category is set up before the stored items are restored, because restoring registers
    // them in this list.
    if (CAL_eSetCategory(psService->hCal, CAL_CATEGORY_CREATE, un32Flags, pacName, pacShortName) !=
        CAL_RESULT_SUCCESS)
    {
        return FALSE;
    }
    SEEK_vRestoreEach(psService, vRestore);
    return TRUE;
}

// The item to alert for, or null if the alert is of no interest: the service or the item is
// disabled, the content has no item, or the listener is already on that channel.
SEEK_REG_ITEM_STRUCT* SEEK_psAlertingItem(SEEK_SERVICE_STRUCT* psService, CAL_ALERT_OBJECT hAlert)
{
    SEEK_REG_ITEM_STRUCT* psItem = SEEK_psItem(CAL_ALERT_hContent(hAlert));
    return psService->eState != SEEK_STATE_ENABLED || psItem == nullptr || psItem->un8Enabled == 0 ||
                   SEEK_bAlertOnTuned(psService, hAlert)
               ? nullptr
               : psItem;
}

// Two missing texts are the same; one missing text differs from any present one.
bool SEEK_bSameText(STRING_OBJECT hA, STRING_OBJECT hB)
{
    if (hA == nullptr || hB == nullptr)
    {
        return hA == hB;
    }
    return STRING_n16Compare(hA, hB, TRUE) == 0;
}

// A failed print returns a negative number and is left out of the sum: results of 5, -1 and 3 add
// up to 8.
void SEEK_vCount(int32_t* pn32Sum, int32_t n32Printed)
{
    *pn32Sum += n32Printed > 0 ? n32Printed : 0;
}

// ---------------------------------------------------------------------------------------------
// The service
// ---------------------------------------------------------------------------------------------

KRA_RETURN_CODE_ENUM SEEK_eStart(DECODER_OBJECT hDecoder, uint32_t eService)
{
    SEEK_DecoderLock oLock(hDecoder);
    if (!oLock.bHeld())
    {
        return SEEK_RESULT_ERROR;
    }
    KRA_OBJECT hSeek = nullptr;
    // "Not found" is the one answer that lets the start go on. Success means the service is
    // running already, and other errors are passed to the caller.
    const KRA_RETURN_CODE_ENUM eHeld = DECODER_eSeekService(hDecoder, eService, &hSeek);
    if (eHeld == KRA_RETURN_CODE_SUCCESS)
    {
        return SEEK_RESULT_RUNNING;
    }
    if (eHeld != KRA_RETURN_CODE_NOT_FOUND)
    {
        return eHeld;
    }
    SEEK_SERVICE_STRUCT* psService = psMakeService(hDecoder, eService);
    if (psService == nullptr)
    {
        return SEEK_RESULT_ERROR;
    }
    // Comes after the service is complete. If the change cannot be posted, the service is
    // destroyed again, since its alerts would not reach the application.
    if (!bAddAlertBit(hDecoder))
    {
        vDestroyService(psService);
        return SEEK_RESULT_ERROR;
    }
    return SEEK_RESULT_SUCCESS;
}

// Does nothing if the decoder cannot be locked or the service is not running. It may be called
// from an item walk's function; bVisit checks for that afterwards.
void SEEK_vStop(DECODER_OBJECT hDecoder, uint32_t eService)
{
    SEEK_DecoderLock oLock(hDecoder);
    KRA_RETURN_CODE_ENUM eResult = SEEK_RESULT_ERROR;
    SEEK_SERVICE_STRUCT* psService = oLock.bHeld() ? SEEK_psService(hDecoder, eService, &eResult) : nullptr;
    if (psService != nullptr)
    {
        vDestroyService(psService);
    }
}

KRA_RETURN_CODE_ENUM SEEK_eEnable(DECODER_OBJECT hDecoder, uint32_t eService)
{
    return eSetState(hDecoder, eService, SEEK_STATE_ENABLED);
}

KRA_RETURN_CODE_ENUM SEEK_eDisable(DECODER_OBJECT hDecoder, uint32_t eService)
{
    return eSetState(hDecoder, eService, SEEK_STATE_DISABLED);
}

// The invalid state stands for a service that is not running as well as for a lock that could not
// be had.
uint32_t SEEK_eState(DECODER_OBJECT hDecoder, uint32_t eService)
{
    SEEK_DecoderLock oLock(hDecoder);
    KRA_RETURN_CODE_ENUM eResult = SEEK_RESULT_ERROR;
    SEEK_SERVICE_STRUCT* psService = oLock.bHeld() ? SEEK_psService(hDecoder, eService, &eResult) : nullptr;
    return psService != nullptr ? psService->eState : SEEK_STATE_INVALID;
}

int16_t SEEK_n16CategoryId(DECODER_OBJECT hDecoder, uint32_t eService)
{
    SEEK_DecoderLock oLock(hDecoder);
    KRA_RETURN_CODE_ENUM eResult = SEEK_RESULT_ERROR;
    SEEK_SERVICE_STRUCT* psService = oLock.bHeld() ? SEEK_psService(hDecoder, eService, &eResult) : nullptr;
    return psService != nullptr ? CAL_n16CategoryId(psService->hCal) : AUDIO_ID_NONE;
}

// Prints a header, the kind's own part if it has one, and then each registered item. The result is
// the number of characters, or -1 without a file or a running service.
int32_t SEEK_n32Print(DECODER_OBJECT hDecoder, uint32_t eService, OSAL_FILE_OBJECT hFile, BOOLEAN bVerbose)
{
    SEEK_DecoderLock oLock(hDecoder);
    KRA_RETURN_CODE_ENUM eResult = SEEK_RESULT_ERROR;
    SEEK_SERVICE_STRUCT* psService = oLock.bHeld() ? SEEK_psService(hDecoder, eService, &eResult) : nullptr;
    if (hFile == nullptr || psService == nullptr)
    {
        return -1;
    }
    int32_t n32Sum = 0;
    const char* pacName = SEEK_pacServiceName(eService);
    if (bVerbose == TRUE)
    {
        SEEK_vCount(&n32Sum,
                    OSAL_iPrintf(hFile, "%s: hSeekService = 0x%p\n", pacName, static_cast<void*>(psService)));
    }
    else
    {
        SEEK_vCount(&n32Sum, OSAL_iPrintf(hFile, "%s:\n", pacName));
    }
    const int16_t n16Category = CAL_n16CategoryId(psService->hCal);
    if (n16Category != AUDIO_ID_NONE)
    {
        SEEK_vCount(&n32Sum, OSAL_iPrintf(hFile, "Category Id: %u\n", static_cast<unsigned>(n16Category)));
    }
    else
    {
        SEEK_vCount(&n32Sum, OSAL_iPrintf(hFile, "Category Id: N/A\n"));
    }
    SEEK_vCount(&n32Sum, OSAL_iPrintf(hFile, "State: %s \n", SEEK_pacStateName(psService->eState)));
    SEEK_vCount(&n32Sum, OSAL_iPrintf(hFile, "There are %u items currently registered\n\n",
                                      static_cast<unsigned>(CAL_un32Contents(psService->hCal))));
    if (psService->psKind->sCallbacks.n32Print != nullptr)
    {
        SEEK_vCount(&n32Sum, psService->psKind->sCallbacks.n32Print(psService, hFile));
    }
    // Carries the file, the form and the running totals through the iteration's untyped argument.
    // The lambda captures nothing, so it can be passed as a plain function.
    struct PRINT_STRUCT
    {
        OSAL_FILE_OBJECT hFile; // where to
        BOOLEAN bVerbose;       // the form
        uint32_t un32Number;    // the items printed so far
        int32_t n32Sum;         // the characters printed
    } sPrint = {hFile, bVerbose, 0, 0};
    (void)CAL_eIterateContents(
        psService->hCal,
        [](CAL_CONTENT_OBJECT hContent, void* pvPrint) -> BOOLEAN
        {
            auto* ps = static_cast<PRINT_STRUCT*>(pvPrint);
            // Counted up before printing, so the first item is number 1.
            ++ps->un32Number;
            SEEK_vCount(&ps->n32Sum, ps->bVerbose == TRUE
                                         ? OSAL_iPrintf(ps->hFile, "Content: %u\n", ps->un32Number)
                                         : OSAL_iPrintf(ps->hFile, "#%u: ", ps->un32Number));
            SEEK_vCount(&ps->n32Sum, SEEK_REG_ITEM_n32Print(hContent, ps->hFile, ps->bVerbose));
            return TRUE;
        },
        &sPrint);
    return n32Sum + sPrint.n32Sum;
}

// 0 means no items, but also a service that is not running or a lock that could not be had.
uint32_t SEEK_un32Items(DECODER_OBJECT hDecoder, uint32_t eService)
{
    SEEK_DecoderLock oLock(hDecoder);
    KRA_RETURN_CODE_ENUM eResult = SEEK_RESULT_ERROR;
    SEEK_SERVICE_STRUCT* psService = oLock.bHeld() ? SEEK_psService(hDecoder, eService, &eResult) : nullptr;
    return psService != nullptr ? CAL_un32Contents(psService->hCal) : 0;
}

KRA_RETURN_CODE_ENUM SEEK_eRemoveAll(DECODER_OBJECT hDecoder, uint32_t eService)
{
    SEEK_DecoderLock oLock(hDecoder);
    if (!oLock.bHeld())
    {
        return SEEK_RESULT_ERROR;
    }
    KRA_RETURN_CODE_ENUM eResult = SEEK_RESULT_ERROR;
    SEEK_SERVICE_STRUCT* psService = SEEK_psService(hDecoder, eService, &eResult);
    if (psService == nullptr)
    {
        return eResult;
    }
    // Goes through the list, whose removal events free the items. That does not touch the
    // configuration, so the item tags are removed separately below.
    eResult = CAL_eRemoveAll(psService->hCal);
    if (psService->hTag != nullptr)
    {
        (void)TAG_eIterateChildren(psService->hTag, bRemoveItemTag, nullptr);
    }
    (void)CM_eRequestSave();
    // One save covers all the removed tags. The result returned is that of the list's removal.
    return eResult;
}

KRA_RETURN_CODE_ENUM SEEK_eIterateItems(DECODER_OBJECT hDecoder, uint32_t eService,
                                        SEEK_ITEM_FUNCTION tnFunction, void* pvArgument)
{
    if (tnFunction == nullptr)
    {
        return SEEK_RESULT_BAD_ARGUMENT;
    }
    SEEK_DecoderLock oLock(hDecoder);
    if (!oLock.bHeld())
    {
        return SEEK_RESULT_ERROR;
    }
    KRA_RETURN_CODE_ENUM eResult = SEEK_RESULT_ERROR;
    SEEK_SERVICE_STRUCT* psService = SEEK_psService(hDecoder, eService, &eResult);
    if (psService == nullptr)
    {
        return eResult;
    }
    // Lives on the stack, which is enough because the iteration finishes before this function
    // returns. The decoder stays locked during the application's calls.
    WALK_STRUCT sWalk = {psService, tnFunction, pvArgument};
    return CAL_eIterateContents(psService->hCal, bVisit, &sWalk);
}

// Fetches one waiting alert per call, or null when no service has one. These are the alerts that
// SEEK_vCalCallback left in the lists when it raised the notification.
CAL_ALERT_OBJECT SEEK_hNextAlert(DECODER_OBJECT hDecoder)
{
    SEEK_DecoderLock oLock(hDecoder);
    if (!oLock.bHeld())
    {
        return nullptr;
    }
    // Services are asked in the order of their numbers, so a lower one is emptied before the next
    // gets its turn. Those not running are skipped.
    for (uint32_t eService = 0; eService < SEEK_SERVICES; ++eService)
    {
        KRA_RETURN_CODE_ENUM eResult = SEEK_RESULT_ERROR;
        SEEK_SERVICE_STRUCT* psService = SEEK_psService(hDecoder, eService, &eResult);
        CAL_ALERT_OBJECT hAlert = psService != nullptr ? CAL_hNextAlert(psService->hCal) : nullptr;
        if (hAlert != nullptr)
        {
            return hAlert;
        }
    }
    return nullptr;
}

void SEEK_vFillAudioSeams(AUDIO_SEAMS_STRUCT* psSeams)
{
    psSeams->vSeekDestroy = vSeamDestroy;
}

// ---------------------------------------------------------------------------------------------
// Items
// ---------------------------------------------------------------------------------------------

uint32_t SEEK_REG_ITEM_eService(SEEK_REG_ITEM_OBJECT hItem)
{
    SEEK_ItemLock oLock(hItem);
    return oLock.ps() != nullptr ? oLock.ps()->psService->psKind->eService : SEEK_SERVICE_INVALID;
}

// Removes a registered item from both the configuration and the alert list. After success the
// handle must not be used again.
KRA_RETURN_CODE_ENUM SEEK_REG_ITEM_eRemove(SEEK_REG_ITEM_OBJECT hItem)
{
    if (SEEK_psItem(hItem) == nullptr)
    {
        return SEEK_RESULT_INVALID_ITEM;
    }
    SEEK_ItemLock oLock(hItem);
    SEEK_REG_ITEM_STRUCT* psItem = oLock.ps();
    if (psItem == nullptr)
    {
        return oLock.bHeld() ? SEEK_RESULT_INVALID_ITEM : SEEK_RESULT_ERROR;
    }
    // The tag goes first, while the item that holds its handle still exists; removing the content
    // below destroys that item.
    if (psItem->hTag != nullptr)
    {
        (void)TAG_eRemove(psItem->hTag, TRUE);
        psItem->hTag = nullptr;
    }
    // The item's own registration, found by identity; its removal destroys the item.
    return CAL_CONTENT_eRemove(hItem);
}

KRA_RETURN_CODE_ENUM SEEK_REG_ITEM_eEnable(SEEK_REG_ITEM_OBJECT hItem)
{
    return eSetItemEnabled(hItem, 1);
}

KRA_RETURN_CODE_ENUM SEEK_REG_ITEM_eDisable(SEEK_REG_ITEM_OBJECT hItem)
{
    return eSetItemEnabled(hItem, 0);
}

BOOLEAN SEEK_REG_ITEM_bEnabled(SEEK_REG_ITEM_OBJECT hItem)
{
    SEEK_ItemLock oLock(hItem);
    return oLock.ps() != nullptr && oLock.ps()->un8Enabled != 0 ? TRUE : FALSE;
}

// Runs the caller's function with the item locked, so the function can make several reads of one
// item without it changing in between. The handle should not be kept beyond the call.
KRA_RETURN_CODE_ENUM SEEK_REG_ITEM_eUse(SEEK_REG_ITEM_OBJECT hItem, SEEK_ITEM_USE_FUNCTION tnFunction,
                                        void* pvUser)
{
    if (tnFunction == nullptr)
    {
        return SEEK_RESULT_BAD_ARGUMENT;
    }
    if (SEEK_psItem(hItem) == nullptr)
    {
        return SEEK_RESULT_INVALID_ITEM;
    }
    SEEK_ItemLock oLock(hItem);
    if (oLock.ps() == nullptr)
    {
        return oLock.bHeld() ? SEEK_RESULT_INVALID_ITEM : SEEK_RESULT_BAD_ARGUMENT;
    }
    tnFunction(hItem, pvUser);
    return SEEK_RESULT_SUCCESS;
}

// Prints one item and returns the characters printed, or -1 without an item or a file. Shared
// parts come from the list's content, and the kind adds its own through psOps.
int32_t SEEK_REG_ITEM_n32Print(SEEK_REG_ITEM_OBJECT hItem, OSAL_FILE_OBJECT hFile, BOOLEAN bVerbose)
{
    SEEK_ItemLock oLock(hItem);
    SEEK_REG_ITEM_STRUCT* psItem = oLock.ps();
    if (hFile == nullptr || psItem == nullptr)
    {
        return -1;
    }
    int32_t n32Sum = 0;
    const char* pacState = psItem->un8Enabled != 0 ? kacEnabled : kacDisabled;
    STRING_OBJECT hArtist = CAL_CONTENT_hArtistText(hItem);
    STRING_OBJECT hTitle = CAL_CONTENT_hTitleText(hItem);
    if (bVerbose == TRUE)
    {
        SEEK_vCount(&n32Sum, OSAL_iPrintf(hFile, "%s\n", pacState));
        if (hArtist != nullptr)
        {
            SEEK_vCount(&n32Sum, OSAL_iPrintf(hFile, "ArtistText:\t%s\n", STRING_pacCStr(hArtist)));
        }
        if (hTitle != nullptr)
        {
            SEEK_vCount(&n32Sum, OSAL_iPrintf(hFile, "TitleText:\t%s\n", STRING_pacCStr(hTitle)));
        }
        // Level 2 asks the kind for its full form; the short form below asks for level 1.
        SEEK_vCount(&n32Sum, psItem->psOps->n32PrintContent(psItem, hFile, 2));
        SEEK_vCount(&n32Sum, OSAL_iPrintf(hFile, "Registered "));
        SEEK_vCount(&n32Sum, CID_n32Print(CAL_CONTENT_hCID(hItem), hFile));
        SEEK_vCount(&n32Sum, OSAL_iPrintf(hFile, "\n"));
        return n32Sum;
    }
    // Missing texts are left out of the short form. An enabled artist item with both texts reads:
    // "Artist" "Title" ENABLED AT_SEEK_ARTIST.
    for (STRING_OBJECT hText : {hArtist, hTitle})
    {
        if (hText != nullptr)
        {
            SEEK_vCount(&n32Sum, OSAL_iPrintf(hFile, "\"%s\" ", STRING_pacCStr(hText)));
        }
    }
    SEEK_vCount(&n32Sum, OSAL_iPrintf(hFile, "%s ", pacState));
    SEEK_vCount(&n32Sum, psItem->psOps->n32PrintContent(psItem, hFile, 1));
    SEEK_vCount(&n32Sum, OSAL_iPrintf(hFile, "\n"));
    return n32Sum;
}
