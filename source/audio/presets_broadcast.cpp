// Broadcast-favourite bands: the presets' broadcast settings (capacity, purpose, limit) with
// their configure and stop on the decoder's task (event 43), the bands made and refilled from the
// module's broadcast-favourites table through the global metadata, and the purge of bands whose
// bank has left the table.
#include <cstring>

#include "audio/audio_events.h"
#include "audio/presets.h"
#include "core/kra_cm.h"
#include "core/kra_event.h"
#include "core/kra_object.h"

namespace
{

// Bits of the seen-bank bitmap.
constexpr uint32_t PRESETS_BANK_BITS_PER_BYTE = 8;

// A null handle and a null text both become "", so callers can hand the result straight to band
// creation or STRING_bModifyCStr without a check of their own.
const char* pacTextOf(STRING_OBJECT hString)
{
    const char* pac = (hString != nullptr) ? STRING_pacCStr(hString) : nullptr;
    return (pac != nullptr) ? pac : "";
}

// A broadcast-table service id as a slot's service (ids the presets cannot store empty the slot).
int16_t n16Service(uint16_t un16Value)
{
    // The comparison is made unsigned, before the narrowing, so a large id cannot wrap into a
    // negative or unrelated service.
    return (un16Value <= static_cast<uint16_t>(AUDIO_SERVICE_ID_MAX)) ? static_cast<int16_t>(un16Value)
                                                                      : AUDIO_ID_NONE;
}

// Guards the limit, resize, purge, lookup and removal loops below, so bands loaded in other ways
// are left alone.
bool bBroadcast(const PRESETS_BAND_ENTRY_STRUCT* psEntry)
{
    return psEntry->un32Loaded == BAND_LOADED_BROADCAST;
}

// Sets a band's removed flag with its tag (marked dirty).
bool bSetRemoved(BAND_STRUCT* psBand, uint8_t un8Value)
{
    // The flag lives twice: BAND_bRemoved reads the band's copy, while the purge and the bank
    // lookup read the entry's. Both must change together. A band without a tag counts as done, and
    // requesting the save is left to the caller.
    psBand->un8Removed = un8Value;
    psBand->psEntry->un8Removed = un8Value;
    return psBand->hTag == nullptr || PRESETS_bWriteInt(psBand->hTag, PRESETS_TAG_REMOVED, un8Value, false);
}

// Fills slots 0 .. min(count, capacity) - 1 with the services, writes their "ServiceId" and
// requests one save. False when a slot or tag could not be set.
bool bFillSlots(PRESETS_STRUCT* psP, BAND_STRUCT* psBand, const uint16_t* pun16Services, uint32_t un32Count)
{
    PRESETS_BAND_ENTRY_STRUCT* psEntry = psBand->psEntry;
    // With 12 services and a capacity of 10, slots 0 to 9 are filled and the last two services are
    // dropped. With 4 services, slots 4 to 9 are not touched here, so a refill has to empty them
    // first.
    const uint32_t un32Fill = (un32Count < psEntry->un32Capacity) ? un32Count : psEntry->un32Capacity;
    bool bDone = true;
    for (uint32_t i = 0; i < un32Fill; ++i)
    {
        // bDone is tested last, so one failed slot does not keep the later ones from being filled.
        // Within a slot, the store is skipped when the service could not be set.
        bDone = PRESETS_eSetService(psP, &psEntry->pasRecords[i], n16Service(pun16Services[i])) ==
                    KRA_RETURN_CODE_SUCCESS &&
                PRESETS_bStoreSlot(psBand, i, true, false, false) && bDone;
    }
    if (psBand->hTag != nullptr)
    {
        // The request stands before bDone so that it is made even after a slot failed.
        bDone = CM_eRequestSave() == KRA_RETURN_CODE_SUCCESS && bDone;
    }
    (void)PRESETS_bUpdateCategory(psP);
    return bDone;
}

bool bHasSeen(const PRESETS_STRUCT* psP, uint8_t un8BankId)
{
    // Bank 19, for example, is bit 3 of byte 2 (19 / 8 = 2, 19 % 8 = 3).
    return (psP->aun8SeenBanks[un8BankId / PRESETS_BANK_BITS_PER_BYTE] &
            (1U << (un8BankId % PRESETS_BANK_BITS_PER_BYTE))) != 0;
}

// Lowers the number of broadcast bands to the limit, keeping the current band.
void vApplyLimit(PRESETS_STRUCT* psP, uint32_t un32Limit)
{
    // The bands to go are only collected during the scan and removed afterwards, because a removal
    // shifts papsBands under the loop.
    BAND_STRUCT* apsRemove[UINT8_MAX + 1] = {};
    uint32_t un32Remove = 0;
    uint32_t un32Seen = 0;
    BAND_STRUCT* psLastKept = nullptr;
    for (uint32_t i = 0; i < psP->un32NumBands; ++i)
    {
        PRESETS_BAND_ENTRY_STRUCT* psEntry = psP->papsBands[i];
        // The cap keeps un32Remove inside apsRemove.
        if (!bBroadcast(psEntry) || un32Remove >= UINT8_MAX)
        {
            continue;
        }
        // Example with limit 2 and broadcast bands A, B, C, D, where D is current: A and B are
        // kept, C is listed, then D is met and B is listed in its place. A and D remain, which is
        // again two.
        if (un32Seen++ < un32Limit)
        {
            psLastKept = psEntry->psBand;
        }
        else if (psEntry == psP->psCurrent)
        {
            // The current band stays: the broadcast band kept just before it goes instead.
            if (psLastKept != nullptr)
            {
                apsRemove[un32Remove++] = psLastKept;
            }
            // From here the current band counts as a kept one. If no band was kept before it,
            // nothing is given up and it stays on top of the limit.
            psLastKept = psEntry->psBand;
        }
        else
        {
            apsRemove[un32Remove++] = psEntry->psBand;
        }
    }
    for (uint32_t i = 0; i < un32Remove; ++i)
    {
        PRESETS_vBandRemove(psP, apsRemove[i], true, true);
    }
}

// Configure (event 43, operation 1).
void vConfigure(PRESETS_STRUCT* psP, uint8_t un8Capacity, uint8_t un8Purpose, uint8_t un8Limit)
{
    // un8Reconfiguring is tested again here because two configure calls can both post before the
    // first event is handled; the second event is then dropped. Nothing is changed unless the
    // monitor could be started.
    if (psP->un8Reconfiguring != 0 || RADIO_eBroadcastFavoritesMonitor(psP->hDecoder, TRUE) != TRUE)
    {
        return;
    }
    // Equal settings skip the trimming, the resize and the reset of the table, so existing bands
    // keep their contents; only the tags are written again and the flag is set.
    const bool bUnchanged = un8Capacity == psP->un8BroadcastCapacity &&
                            un8Purpose == psP->un8BroadcastPurpose && un8Limit == psP->un8BroadcastLimit;
    if (!bUnchanged)
    {
        // The trimming needs the old limit, so it runs before the new settings are stored below.
        if (un8Limit < psP->un8BroadcastLimit && psP->psCurrent != nullptr)
        {
            vApplyLimit(psP, un8Limit);
        }
        if (un8Capacity != psP->un8BroadcastCapacity)
        {
            // The broadcast bands are gathered first, so the resize calls do not run while
            // papsBands is being walked. The array holds 256 entries and the loop stops when it is
            // full.
            BAND_STRUCT* apsBands[UINT8_MAX + 1] = {};
            uint32_t un32Bands = 0;
            for (uint32_t i = 0; i < psP->un32NumBands && un32Bands <= UINT8_MAX; ++i)
            {
                if (bBroadcast(psP->papsBands[i]))
                {
                    apsBands[un32Bands++] = psP->papsBands[i]->psBand;
                }
            }
            for (uint32_t i = 0; i < un32Bands; ++i)
            {
                (void)PRESETS_bBandResize(psP, apsBands[i], un8Capacity);
            }
        }
        // Settings for a new table need it collected again, so its complete mark is dropped. On
        // failure the old settings and a clear un8Reconfiguring remain, so the next configure
        // still finds a difference and repeats these steps.
        if (RADIO_bBroadcastFavoritesTableCompleteSet(psP->hDecoder, FALSE) != TRUE)
        {
            return;
        }
        for (uint32_t i = 0; i < psP->un32NumBands; ++i)
        {
            BAND_STRUCT* psBand = psP->papsBands[i]->psBand;
            if (bBroadcast(psP->papsBands[i]))
            {
                // PRESETS_eBroadcastBankLookup compares this value with the bank's sequence. As
                // long as no bank carries it, even a bank whose own sequence has not moved is
                // reported as changed, and its band gets refilled under the new settings.
                psBand->un8Sequence = BAND_SEQUENCE_FORCE_CHANGE;
                (void)PRESETS_bWriteInt(psBand->hTag, PRESETS_TAG_SEQUENCE, BAND_SEQUENCE_FORCE_CHANGE,
                                        false);
            }
        }
    }
    // From here on PRESETS_vBroadcastFavoritesRequest hands these values to the global metadata.
    psP->un8BroadcastCapacity = un8Capacity;
    psP->un8BroadcastPurpose = un8Purpose;
    psP->un8BroadcastLimit = un8Limit;
    (void)PRESETS_bWriteInt(psP->hTag, PRESETS_TAG_CAPACITY, un8Capacity, true);
    (void)PRESETS_bWriteInt(psP->hTag, PRESETS_TAG_PURPOSE, un8Purpose, true);
    (void)PRESETS_bWriteInt(psP->hTag, PRESETS_TAG_LIMIT, un8Limit, true);
    // Set last, once the settings are in place. It blocks further configures until vStop clears
    // it.
    psP->un8Reconfiguring = 1;
}

// Unlike PRESETS_bPurge, this spares neither the current band nor bands whose removed flag is
// clear.
void vRemoveAllBroadcast(PRESETS_STRUCT* psP)
{
    // Walking from the end means a removal only shifts entries already visited. The index is
    // checked against the count again on each round, in case a removal shortened the list by more
    // than one.
    for (uint32_t i = psP->un32NumBands; i > 0; --i)
    {
        if (i <= psP->un32NumBands && bBroadcast(psP->papsBands[i - 1]))
        {
            PRESETS_vBandRemove(psP, psP->papsBands[i - 1]->psBand, true, true);
        }
    }
}

// Stop (event 43, operation 0).
void vStop(PRESETS_STRUCT* psP, uint8_t un8Value)
{
    // A stop without a configure in force does nothing. The seen banks are cleared through the
    // public call, which takes PRESETS_Lock again while the event handler already holds it, so the
    // lock has to allow nesting.
    if (psP->un8Reconfiguring == 0 || PRESETS_bBroadcastBanksSeenClear(psP) != TRUE)
    {
        return;
    }
    // The stop value picks between dropping all broadcast bands and dropping just those flagged
    // removed. The second way passes bAlways as false, so it has no effect while the table is
    // incomplete.
    if (un8Value == PRESETS_BROADCAST_STOP_REMOVE_ALL)
    {
        vRemoveAllBroadcast(psP);
        if (RADIO_bBroadcastFavoritesTableCompleteSet(psP->hDecoder, FALSE) != TRUE)
        {
            // The flag stays set: later configures keep answering 27 until a stop gets through.
            return;
        }
    }
    else
    {
        (void)PRESETS_bPurge(psP, false, false);
    }
    (void)RADIO_eBroadcastFavoritesMonitor(psP->hDecoder, FALSE);
    // Only now does PRESETS_eBroadcastFavoritesConfigure accept new settings again.
    psP->un8Reconfiguring = 0;
}

// Hands the work to the decoder's task. Success means the event was posted, not that the operation
// took place; what happens in vConfigure or vStop is not reported back.
KRA_RETURN_CODE_ENUM ePost(PRESETS_STRUCT* psP, const DECODER_BANDS_PAYLOAD& sPayload)
{
    void* pvPayload = nullptr;
    KRAE_EVENT_STRUCT* psEvent =
        DECODER_hAllocateEvent(psP->hDecoder, DECODER_EVENT_TYPE_BANDS, 0, &pvPayload);
    if (psEvent == nullptr || pvPayload == nullptr)
    {
        return KRA_RETURN_CODE_ERROR;
    }
    // The payload is copied into the event, so the caller's local may go out of scope before the
    // event is handled.
    memcpy(pvPayload, &sPayload, sizeof(sPayload));
    return KRAE_bPostEvent(psEvent) == TRUE ? KRA_RETURN_CODE_SUCCESS : KRA_RETURN_CODE_ERROR;
}

// What the removal rule of a stored band needs.
struct RESTORE_PURGE_STRUCT
{
    bool bCurrentGone; // a removed band was the current one
};

// Runs once for each child of the presets' tag and returns TRUE on every path, so one child never
// ends the walk.
BOOLEAN bPurgeStored(TAG_OBJECT hChild, void* pvPurge)
{
    auto* psPurge = static_cast<RESTORE_PURGE_STRUCT*>(pvPurge);
    const char* pacName = STRING_pacCStr(TAG_hName(hChild));
    int32_t n32Removed = 0;
    // Children that are not bands, and bands with no readable removed tag or with a value of 0,
    // are kept.
    if (pacName == nullptr || strcmp(pacName, PRESETS_TAG_BAND) != 0 ||
        !PRESETS_bReadInt(hChild, PRESETS_TAG_REMOVED, &n32Removed) || n32Removed == 0)
    {
        return TRUE;
    }
    // The current mark has to be read before the removal below takes the band's tag and its
    // children away.
    TAG_OBJECT hCurrent = PRESETS_hChildTag(hChild, PRESETS_TAG_CURRENT, false);
    STRING_OBJECT hValue = nullptr;
    if (hCurrent != nullptr &&
        TAG_eGetTagValue(hCurrent, TAG_TYPE_STRING, &hValue, nullptr) == KRA_RETURN_CODE_SUCCESS)
    {
        BOOLEAN bCurrent = FALSE;
        // The earlier result comes first in the OR, so a later band that is not current cannot
        // reset it.
        psPurge->bCurrentGone =
            psPurge->bCurrentGone ||
            (CM_eGetBoolean(hValue, &bCurrent) == KRA_RETURN_CODE_SUCCESS && bCurrent == TRUE);
        // The value read from the tag belongs to this function and is released whether or not it
        // parsed as a boolean.
        STRING_vDestroy(hValue);
    }
    (void)TAG_eRemove(hChild, TRUE);
    return TRUE;
}

// The global metadata's slots.
void* pvGmdPresets(void* pvDecoder)
{
    return DECODER_hPresets(pvDecoder);
}

BOOLEAN bGmdMarkRemoved(void* pvPresets, uint8_t un8Removed)
{
    return PRESETS_bBroadcastBandsMarkRemoved(pvPresets, un8Removed);
}

void vGmdRequest(void* pvPresets, GMD_BROADCAST_REQUEST_STRUCT* psRequest)
{
    PRESETS_vBroadcastFavoritesRequest(pvPresets, psRequest);
}

uint32_t un32GmdBankSeen(void* pvPresets, uint8_t un8BankId)
{
    return static_cast<uint32_t>(PRESETS_eBroadcastBankSeen(pvPresets, un8BankId));
}

uint32_t un32GmdBanksSeen(void* pvPresets)
{
    return PRESETS_un32BroadcastBanksSeen(pvPresets);
}

BOOLEAN bGmdBanksSeenClear(void* pvPresets)
{
    return PRESETS_bBroadcastBanksSeenClear(pvPresets);
}

BOOLEAN bGmdPurge(void* pvPresets)
{
    return PRESETS_bBroadcastBandsPurge(pvPresets);
}

// Adapts the query struct to plain arguments. *ppvBand is written on every result and is null
// unless a band with the bank's id was found.
uint32_t un32GmdLookup(void* pvPresets, uint8_t un8BankId, uint8_t un8Sequence, uint32_t un32Limit,
                       void** ppvBand)
{
    PRESETS_BANK_QUERY_STRUCT sQuery{un8BankId, un8Sequence, nullptr};
    const uint32_t un32Result = PRESETS_eBroadcastBankLookup(pvPresets, &sQuery, un32Limit);
    if (ppvBand != nullptr)
    {
        *ppvBand = sQuery.hBand;
    }
    return un32Result;
}

void* pvGmdBandCreate(void* pvPresets, uint32_t un32Capacity, const GMD_BANK_DESCRIPTOR_STRUCT* psBank,
                      const uint16_t* pun16Services, uint32_t un32Count)
{
    return PRESETS_hBroadcastBandCreate(pvPresets, un32Capacity, psBank, pun16Services, un32Count);
}

BOOLEAN bGmdSetRemoved(void* pvPresets, uint8_t un8Removed, uint8_t un8BankId)
{
    const PRESETS_BANK_REMOVED_STRUCT sRemoved{un8Removed, un8BankId};
    return PRESETS_bBroadcastBandSetRemoved(pvPresets, &sRemoved);
}

BOOLEAN bGmdBandUpdate(void* pvBand, const GMD_BANK_DESCRIPTOR_STRUCT* psBank, const uint16_t* pun16Services,
                       uint32_t un32Count)
{
    // The descriptor is unpacked field by field below, so a null one must be refused here.
    if (psBank == nullptr)
    {
        return FALSE;
    }
    return PRESETS_bBroadcastBandUpdate(pvBand, psBank->un8BankId, psBank->un8Order, psBank->un8Sequence,
                                        psBank->un8Purpose, psBank->hName, psBank->hLongName,
                                        psBank->hVerboseName, psBank->hDescription, pun16Services, un32Count);
}

void vGmdNotify(void* pvPresets, uint32_t un32Event)
{
    PRESETS_STRUCT* psP = PRESETS_psOf(pvPresets);
    if (psP != nullptr)
    {
        // The slot carries no band, so the event goes out for the band that the last create or
        // update left in hLastRefilled. A notify therefore has to follow the refill it belongs to.
        PRESETS_vNotify(psP, psP->hLastRefilled, un32Event);
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Shared with presets.cpp
// ---------------------------------------------------------------------------------------------

bool PRESETS_bPurge(PRESETS_STRUCT* psP, bool bAlways, bool bOnlyOne)
{
    // While the table is incomplete, a removed flag may only mean that the bank has not turned up
    // yet, since all broadcast bands can be flagged at once and are cleared bank by bank. bAlways
    // skips this check.
    if (!bAlways && RADIO_bBroadcastFavoritesTableComplete(psP->hDecoder) != TRUE)
    {
        return false;
    }
    bool bRemoved = false;
    // The index moves on only when nothing was removed, because the next entry drops into the
    // freed place. With B and C flagged in A, B, C, D, index 1 removes B, then C, and then looks
    // at D.
    for (uint32_t i = 0; i < psP->un32NumBands;)
    {
        PRESETS_BAND_ENTRY_STRUCT* psEntry = psP->papsBands[i];
        // The current band survives even when flagged. It can go in a later purge, once another
        // band is current.
        if (bBroadcast(psEntry) && psEntry->un8Removed != 0 && psEntry != psP->psCurrent)
        {
            PRESETS_vBandRemove(psP, psEntry->psBand, true, true);
            bRemoved = true;
            if (bOnlyOne)
            {
                break;
            }
            continue;
        }
        ++i;
    }
    return bRemoved;
}

// Does for the stored tags what PRESETS_bPurge does for the bands in memory, except that a current
// band is not spared. The result tells the caller that the stored current band is among those
// removed.
bool PRESETS_bRestorePurge(PRESETS_STRUCT* psP, TAG_OBJECT hPresetsTag)
{
    if (RADIO_bBroadcastFavoritesTableComplete(psP->hDecoder) != TRUE)
    {
        return false;
    }
    RESTORE_PURGE_STRUCT sPurge{false};
    (void)TAG_eIterateChildren(hPresetsTag, bPurgeStored, &sPurge);
    return sPurge.bCurrentGone;
}

// ---------------------------------------------------------------------------------------------
// Operations
// ---------------------------------------------------------------------------------------------

KRA_RETURN_CODE_ENUM PRESETS_eBroadcastFavoritesConfigure(PRESETS_OBJECT hPresets, uint32_t un32Capacity,
                                                          uint32_t un32Limit, uint8_t un8Purpose)
{
    // Checks the input on the caller's side and leaves the change itself to vConfigure on the
    // decoder's task. The ranges are tested before the casts below, as a capacity of 256 would
    // otherwise become 0.
    PRESETS_STRUCT* psP = PRESETS_psOf(hPresets);
    // The settings are bytes of the event and of the configuration.
    if (psP == nullptr || un32Capacity == 0 || un32Limit == 0 || un32Capacity > UINT8_MAX ||
        un32Limit > UINT8_MAX)
    {
        return KRA_RETURN_CODE_INVALID_INPUT;
    }
    PRESETS_Lock oLock(psP);
    if (!oLock.bHeld())
    {
        return KRA_RETURN_CODE_ERROR;
    }
    // Gives the caller an early answer while a configure is in force. It cannot see one that is
    // posted but not yet handled, which is why vConfigure tests the flag too.
    if (psP->un8Reconfiguring != 0)
    {
        return KRA_RETURN_CODE_ALREADY_EXISTS;
    }
    // The order of the settings is fixed by PRESETS_vBroadcastFavoritesEvent: capacity, purpose,
    // limit, and the stop value, unused here.
    const DECODER_BANDS_PAYLOAD sPayload{
        PRESETS_BROADCAST_CONFIGURE,
        {static_cast<uint8_t>(un32Capacity), un8Purpose, static_cast<uint8_t>(un32Limit), 0}};
    return ePost(psP, sPayload);
}

KRA_RETURN_CODE_ENUM PRESETS_eBroadcastFavoritesStop(PRESETS_OBJECT hPresets, uint8_t un8Value)
{
    PRESETS_STRUCT* psP = PRESETS_psOf(hPresets);
    if (psP == nullptr)
    {
        return KRA_RETURN_CODE_INVALID_INPUT;
    }
    // The stop value travels in the fourth setting, the one vStop is given. Whether there is
    // anything to stop is decided there, so stopping twice still returns success here.
    const DECODER_BANDS_PAYLOAD sPayload{PRESETS_BROADCAST_STOP, {0, 0, 0, un8Value}};
    return ePost(psP, sPayload);
}

void PRESETS_vBroadcastFavoritesEvent(PRESETS_OBJECT hPresets, const void* pvPayload)
{
    PRESETS_STRUCT* psP = PRESETS_psOf(hPresets);
    if (pvPayload == nullptr)
    {
        return;
    }
    PRESETS_Lock oLock(psP);
    if (!oLock.bHeld())
    {
        return;
    }
    DECODER_BANDS_PAYLOAD sPayload;
    // Copying into a local avoids relying on the alignment of the event's buffer.
    memcpy(&sPayload, pvPayload, sizeof(sPayload));
    // Each operation other than configure is handled as a stop.
    if (sPayload.un8Operation == PRESETS_BROADCAST_CONFIGURE)
    {
        // Settings of 0 never reach here from the configure call; a damaged event keeps them at 1.
        const uint8_t un8Capacity = sPayload.aun8Settings[0] != 0 ? sPayload.aun8Settings[0] : 1;
        const uint8_t un8Limit = sPayload.aun8Settings[2] != 0 ? sPayload.aun8Settings[2] : 1;
        vConfigure(psP, un8Capacity, sPayload.aun8Settings[1], un8Limit);
    }
    else
    {
        vStop(psP, sPayload.aun8Settings[3]);
    }
}

void PRESETS_vRequestBroadcastFavorites(PRESETS_OBJECT hPresets)
{
    PRESETS_STRUCT* psP = PRESETS_psOf(hPresets);
    if (psP == nullptr || KRAO_bValid(psP->hDecoder) != TRUE)
    {
        return;
    }
    // The complete mark is dropped before the monitor starts, so that a table collected earlier is
    // not taken for the new one. If it cannot be dropped, the monitor is not started.
    if (RADIO_bBroadcastFavoritesTableCompleteSet(psP->hDecoder, FALSE) == TRUE)
    {
        (void)RADIO_eBroadcastFavoritesMonitor(psP->hDecoder, TRUE);
    }
}

uint8_t PRESETS_un8CurrentBandId(PRESETS_OBJECT hPresets)
{
    PRESETS_STRUCT* psP = PRESETS_psOf(hPresets);
    PRESETS_Lock oLock(psP);
    if (!oLock.bHeld() || psP->psCurrent == nullptr)
    {
        return PRESETS_BAND_ID_NONE;
    }
    // Only the low eight bits of the band id are returned.
    return static_cast<uint8_t>(psP->psCurrent->un32BandId);
}

// Frees one place without waiting for the table to be complete: the first flagged band that is not
// current goes. FALSE means either that none qualified or that the lock was not held.
BOOLEAN PRESETS_bBroadcastBandsPurgeOne(PRESETS_OBJECT hPresets)
{
    PRESETS_STRUCT* psP = PRESETS_psOf(hPresets);
    PRESETS_Lock oLock(psP);
    return (oLock.bHeld() && PRESETS_bPurge(psP, true, true)) ? TRUE : FALSE;
}

// The returned pointer serves as the success mark: the presets themselves, or null when the lock
// was not held and nothing was removed.
void* PRESETS_pvBroadcastBandsRemoveAll(PRESETS_OBJECT hPresets)
{
    PRESETS_STRUCT* psP = PRESETS_psOf(hPresets);
    PRESETS_Lock oLock(psP);
    if (!oLock.bHeld())
    {
        return nullptr;
    }
    vRemoveAllBroadcast(psP);
    return psP;
}

uint8_t BAND_un8BankId(BAND_OBJECT hBand)
{
    BAND_STRUCT* psBand = BAND_psOf(hBand);
    return (psBand != nullptr) ? psBand->un8BankId : BAND_ATTRIBUTE_NONE;
}

uint8_t BAND_un8Order(BAND_OBJECT hBand)
{
    BAND_STRUCT* psBand = BAND_psOf(hBand);
    return (psBand != nullptr) ? psBand->un8Order : BAND_ATTRIBUTE_NONE;
}

uint8_t BAND_un8Sequence(BAND_OBJECT hBand)
{
    BAND_STRUCT* psBand = BAND_psOf(hBand);
    return (psBand != nullptr) ? psBand->un8Sequence : BAND_ATTRIBUTE_NONE;
}

// An invalid band gives 0 here, not BAND_ATTRIBUTE_NONE as in the other getters, so it cannot be
// told from a band whose purpose is 0.
uint8_t BAND_un8Purpose(BAND_OBJECT hBand)
{
    BAND_STRUCT* psBand = BAND_psOf(hBand);
    return (psBand != nullptr) ? psBand->un8Purpose : 0;
}

BOOLEAN BAND_bRemoved(BAND_OBJECT hBand)
{
    BAND_STRUCT* psBand = BAND_psOf(hBand);
    return (psBand != nullptr && psBand->un8Removed != 0) ? TRUE : FALSE;
}

// Opens a pass over the table when called with a non-zero value: every broadcast band is flagged,
// each bank that turns up clears its own through PRESETS_bBroadcastBandSetRemoved, and the bands
// still flagged are what the purge takes.
BOOLEAN PRESETS_bBroadcastBandsMarkRemoved(PRESETS_OBJECT hPresets, uint8_t un8Value)
{
    PRESETS_STRUCT* psP = PRESETS_psOf(hPresets);
    PRESETS_Lock oLock(psP);
    if (!oLock.bHeld())
    {
        return FALSE;
    }
    bool bDone = true;
    for (uint32_t i = 0; i < psP->un32NumBands; ++i)
    {
        if (bBroadcast(psP->papsBands[i]))
        {
            // The flag is set before bDone is looked at, so a failed tag does not leave the
            // remaining bands unmarked.
            bDone = bSetRemoved(psP->papsBands[i]->psBand, un8Value) && bDone;
        }
    }
    if (psP->hTag != nullptr)
    {
        bDone = CM_eRequestSave() == KRA_RETURN_CODE_SUCCESS && bDone;
    }
    return bDone ? TRUE : FALSE;
}

void PRESETS_vBroadcastFavoritesRequest(PRESETS_OBJECT hPresets, GMD_BROADCAST_REQUEST_STRUCT* psRequest)
{
    PRESETS_STRUCT* psP = PRESETS_psOf(hPresets);
    PRESETS_Lock oLock(psP);
    // On this path the request is left as the caller filled it.
    if (!oLock.bHeld() || psRequest == nullptr)
    {
        return;
    }
    psRequest->un32Capacity = psP->un8BroadcastCapacity;
    psRequest->un8Purpose = psP->un8BroadcastPurpose;
    psRequest->un32Limit = psP->un8BroadcastLimit;
}

KRA_RETURN_CODE_ENUM PRESETS_eBroadcastBankSeen(PRESETS_OBJECT hPresets, uint8_t un8BankId)
{
    PRESETS_STRUCT* psP = PRESETS_psOf(hPresets);
    PRESETS_Lock oLock(psP);
    if (!oLock.bHeld())
    {
        return PRESETS_RESULT_NO_LOCK;
    }
    if (bHasSeen(psP, un8BankId))
    {
        return PRESETS_RESULT_SEEN;
    }
    // The bit and the count change together, and only for a bank not seen before, so un32SeenBanks
    // equals the number of bits set. Repeats of a bank are answered with PRESETS_RESULT_SEEN and
    // not counted.
    psP->aun8SeenBanks[un8BankId / PRESETS_BANK_BITS_PER_BYTE] |=
        static_cast<uint8_t>(1U << (un8BankId % PRESETS_BANK_BITS_PER_BYTE));
    ++psP->un32SeenBanks;
    return KRA_RETURN_CODE_SUCCESS;
}

// Decides what becomes of a bank: refill its band, leave it, make a new one or ignore it. It can
// remove a band on the way, so a call is not a pure query.
uint32_t PRESETS_eBroadcastBankLookup(PRESETS_OBJECT hPresets, PRESETS_BANK_QUERY_STRUCT* psQuery,
                                      uint32_t un32Limit)
{
    PRESETS_STRUCT* psP = PRESETS_psOf(hPresets);
    PRESETS_Lock oLock(psP);
    if (!oLock.bHeld() || psQuery == nullptr)
    {
        return GMD_BANK_LOOKUP_IGNORE;
    }
    psQuery->hBand = nullptr;
    uint32_t un32Broadcast = 0;
    BAND_STRUCT* psSpare = nullptr;
    for (uint32_t i = 0; i < psP->un32NumBands; ++i)
    {
        PRESETS_BAND_ENTRY_STRUCT* psEntry = psP->papsBands[i];
        if (!bBroadcast(psEntry))
        {
            continue;
        }
        ++un32Broadcast;
        // Remembers the first band that could make room: flagged removed and not current.
        if (psEntry->un8Removed != 0 && psEntry != psP->psCurrent && psSpare == nullptr)
        {
            psSpare = psEntry->psBand;
        }
        // The first band with the bank's id wins, flagged or not; a match does not clear the flag,
        // which takes a separate call.
        if (psEntry->un8BankId == psQuery->un8BankId && psQuery->hBand == nullptr)
        {
            psQuery->hBand = psEntry->psBand;
        }
    }
    if (psQuery->hBand != nullptr)
    {
        return (static_cast<BAND_STRUCT*>(psQuery->hBand)->un8Sequence == psQuery->un8Sequence)
                   ? GMD_BANK_LOOKUP_UNCHANGED
                   : GMD_BANK_LOOKUP_CHANGED;
    }
    // The count covers flagged bands too, as they hold a place until they are removed.
    if (un32Broadcast < un32Limit)
    {
        return GMD_BANK_LOOKUP_NEW;
    }
    // With limit 3 and three bands, one of them flagged, that one goes here, leaving two, and the
    // new bank brings the count back to three. Without a spare the bank is ignored.
    if (psSpare != nullptr)
    {
        PRESETS_vBandRemove(psP, psSpare, true, true);
        return GMD_BANK_LOOKUP_NEW;
    }
    return GMD_BANK_LOOKUP_IGNORE;
}

BAND_OBJECT PRESETS_hBroadcastBandCreate(PRESETS_OBJECT hPresets, uint32_t un32Capacity,
                                         const GMD_BANK_DESCRIPTOR_STRUCT* psBank,
                                         const uint16_t* pun16Services, uint32_t un32Count)
{
    PRESETS_STRUCT* psP = PRESETS_psOf(hPresets);
    // A null service list is allowed with a count of 0, since bFillSlots then reads nothing and
    // the band starts empty.
    if (psBank == nullptr || psBank->un8Loaded != BAND_LOADED_BROADCAST ||
        (pun16Services == nullptr && un32Count > 0))
    {
        return nullptr;
    }
    PRESETS_Lock oLock(psP);
    if (!oLock.bHeld())
    {
        return nullptr;
    }
    BAND_STRUCT* psBand = PRESETS_psBandCreate(
        psP, BAND_LOADED_BROADCAST, un32Capacity, pacTextOf(psBank->hName), pacTextOf(psBank->hLongName),
        pacTextOf(psBank->hVerboseName), pacTextOf(psBank->hDescription), psBank->un8Order, psBank->un8BankId,
        psBank->un8Sequence, psBank->un8Purpose, 0, nullptr);
    if (psBand == nullptr)
    {
        return nullptr;
    }
    // A band that could only be filled in part is taken back out, so the caller gets either a
    // complete band or null.
    if (!bFillSlots(psP, psBand, pun16Services, un32Count))
    {
        PRESETS_vBandRemove(psP, psBand, false, true);
        return nullptr;
    }
    (void)PRESETS_bRefreshMirror(psP, psBand->psEntry);
    // Set before returning so that a later vGmdNotify refers to this band.
    psP->hLastRefilled = psBand;
    PRESETS_vNotify(psP, psBand, PRESETS_EVENT_BAND_ADDED);
    return psBand;
}

BOOLEAN PRESETS_bBroadcastBandUpdate(BAND_OBJECT hBand, uint8_t un8BankId, uint8_t un8Order,
                                     uint8_t un8Sequence, uint8_t un8Purpose, STRING_OBJECT hName,
                                     STRING_OBJECT hLongName, STRING_OBJECT hVerboseName,
                                     STRING_OBJECT hDescription, const uint16_t* pun16Services,
                                     uint32_t un32Count)
{
    BAND_STRUCT* psBand = BAND_psOf(hBand);
    // All four texts must be present, even if empty; nothing has been changed yet when this fails.
    if (psBand == nullptr || hName == nullptr || hLongName == nullptr || hVerboseName == nullptr ||
        hDescription == nullptr || pun16Services == nullptr)
    {
        return FALSE;
    }
    PRESETS_STRUCT* psP = psBand->psPresets;
    PRESETS_Lock oLock(psP);
    // The band was first checked without the lock and may have been removed while waiting for it,
    // so the handle is checked again.
    if (!oLock.bHeld() || BAND_psOf(hBand) == nullptr)
    {
        return FALSE;
    }
    PRESETS_BAND_ENTRY_STRUCT* psEntry = psBand->psEntry;
    // One notification of the category for the whole update.
    PRESETS_CategoryHold oHold(psP);
    // All slots are emptied first because bFillSlots stops at the service count: with capacity 10
    // and 4 new services, slots 4 to 9 would otherwise keep the old ones. The names go too, since
    // they belong to the previous services.
    for (uint32_t i = 0; i < psEntry->un32Capacity; ++i)
    {
        (void)PRESETS_eSetService(psP, &psEntry->pasRecords[i], AUDIO_ID_NONE);
        if (psEntry->pasRecords[i].hName != nullptr)
        {
            STRING_vDestroyInternal(psEntry->pasRecords[i].hName);
            psEntry->pasRecords[i].hName = nullptr;
        }
    }
    (void)bFillSlots(psP, psBand, pun16Services, un32Count);
    (void)PRESETS_bRefreshMirror(psP, psEntry);
    // The order is kept in both the band and its entry, so both are set, and before the sort at
    // the end.
    psBand->un8Order = un8Order;
    psEntry->un8Order = un8Order;
    psBand->un8Sequence = un8Sequence;
    psBand->un8Purpose = un8Purpose;
    (void)PRESETS_bWriteInt(psBand->hTag, PRESETS_TAG_ORDER, un8Order, false);
    (void)PRESETS_bWriteInt(psBand->hTag, PRESETS_TAG_SEQUENCE, un8Sequence, false);
    (void)PRESETS_bWriteInt(psBand->hTag, PRESETS_TAG_PURPOSE, un8Purpose, false);
    const struct
    {
        STRING_OBJECT* phText; // the band's text
        STRING_OBJECT hNew;    // the bank's
        const char* pacTag;    // its tag
    } asTexts[] = {
        {&psBand->hName, hName, PRESETS_TAG_NAME},
        {&psBand->hLongName, hLongName, PRESETS_TAG_LONG_NAME},
        {&psBand->hVerboseName, hVerboseName, PRESETS_TAG_VERBOSE_NAME},
        {&psBand->hDescription, hDescription, PRESETS_TAG_DESCRIPTION},
    };
    for (const auto& sText : asTexts)
    {
        // The tag is written only when the text was modified, so a failed or refused change leaves
        // the stored text as it was.
        if (*sText.phText != nullptr && STRING_bModifyCStr(*sText.phText, pacTextOf(sText.hNew)) == TRUE)
        {
            (void)PRESETS_bWriteText(psBand->hTag, sText.pacTag, *sText.phText, false);
        }
    }
    psP->hLastRefilled = psBand;
    // Whatever happened above, the bank was seen: its band is no longer removed.
    const PRESETS_BANK_REMOVED_STRUCT sRemoved{0, un8BankId};
    // This result alone is returned; failures in the slots or tags above do not show in it. The
    // call also requests a save, which comes after the tag writes above.
    const BOOLEAN bCleared = PRESETS_bBroadcastBandSetRemoved(psP, &sRemoved);
    PRESETS_vSortBands(psP);
    (void)PRESETS_bUpdateCategory(psP);
    return bCleared;
}

// TRUE means the lock was held and the request was valid. It is also returned when no broadcast
// band has the bank's id or when writing the tag failed.
BOOLEAN PRESETS_bBroadcastBandSetRemoved(PRESETS_OBJECT hPresets,
                                         const PRESETS_BANK_REMOVED_STRUCT* psRemoved)
{
    PRESETS_STRUCT* psP = PRESETS_psOf(hPresets);
    PRESETS_Lock oLock(psP);
    if (!oLock.bHeld() || psRemoved == nullptr)
    {
        return FALSE;
    }
    for (uint32_t i = 0; i < psP->un32NumBands; ++i)
    {
        PRESETS_BAND_ENTRY_STRUCT* psEntry = psP->papsBands[i];
        if (bBroadcast(psEntry) && psEntry->un8BankId == psRemoved->un8BankId)
        {
            (void)bSetRemoved(psEntry->psBand, psRemoved->un8Value);
            if (psP->hTag != nullptr)
            {
                (void)CM_eRequestSave();
            }
            // Only the first match is changed, the same band PRESETS_eBroadcastBankLookup would
            // return for this id.
            break;
        }
    }
    return TRUE;
}

uint32_t PRESETS_un32BroadcastBanksSeen(PRESETS_OBJECT hPresets)
{
    PRESETS_STRUCT* psP = PRESETS_psOf(hPresets);
    PRESETS_Lock oLock(psP);
    // Without the lock the answer is 0, the same as when no bank has been seen.
    return oLock.bHeld() ? psP->un32SeenBanks : 0;
}

BOOLEAN PRESETS_bBroadcastBanksSeenClear(PRESETS_OBJECT hPresets)
{
    PRESETS_STRUCT* psP = PRESETS_psOf(hPresets);
    PRESETS_Lock oLock(psP);
    if (!oLock.bHeld())
    {
        return FALSE;
    }
    // Bitmap and count are cleared under one lock; clearing just one would break the count kept by
    // PRESETS_eBroadcastBankSeen.
    memset(psP->aun8SeenBanks, 0, sizeof(psP->aun8SeenBanks));
    psP->un32SeenBanks = 0;
    return TRUE;
}

BOOLEAN PRESETS_bBroadcastBandsPurge(PRESETS_OBJECT hPresets)
{
    PRESETS_STRUCT* psP = PRESETS_psOf(hPresets);
    PRESETS_Lock oLock(psP);
    if (!oLock.bHeld())
    {
        return FALSE;
    }
    (void)PRESETS_bPurge(psP, false, false);
    // TRUE says that the lock was held, not that a band was removed; an incomplete table leaves
    // all bands in place.
    return TRUE;
}

// Connects the global metadata to the functions above. Its pvPresets slot turns a decoder into the
// presets handle that most other slots take as first argument; bBandUpdate takes a band instead.
// psServices must not be null.
void PRESETS_vFillGmdServices(GMD_SERVICES_STRUCT* psServices)
{
    psServices->pvPresets = pvGmdPresets;
    psServices->bBandsMarkRemoved = bGmdMarkRemoved;
    psServices->vBroadcastRequest = vGmdRequest;
    psServices->un32BankSeen = un32GmdBankSeen;
    psServices->un32BanksSeen = un32GmdBanksSeen;
    psServices->bBanksSeenClear = bGmdBanksSeenClear;
    psServices->bBandsPurge = bGmdPurge;
    psServices->un32BankLookup = un32GmdLookup;
    psServices->pvBandCreate = pvGmdBandCreate;
    psServices->bBandSetRemoved = bGmdSetRemoved;
    psServices->bBandUpdate = bGmdBandUpdate;
    psServices->vNotify = vGmdNotify;
}
