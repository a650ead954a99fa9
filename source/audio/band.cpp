// Bands of presets: creation (user bands, restored bands and broadcast bands alike), removal,
// names, slots with their stored "Preset" tags, clearing, iteration and tuning.
#include <cstdio>
#include <cstring>

#include "audio/channel.h"
#include "audio/presets.h"
#include "core/kra_cm.h"
#include "core/kra_object.h"
#include "osal/osal_mem.h"

namespace
{

// Tells a band from other library objects.
constexpr uint32_t BAND_SIGNATURE = 0x42414E44; // "BAND"

// Object names.
constexpr const char* BAND_NAME_FORMAT = "BAND:%s";
constexpr const char* BAND_ENTRY_NAME_FORMAT = "PRESETS%u: Band %u";
constexpr const char* BAND_RECORDS_NAME_FORMAT = "PRESETS%u: Band %u Presets";

// Band order: user bands (by band id) before broadcast bands (by order); others compare equal.
int32_t n32CompareBands(const PRESETS_BAND_ENTRY_STRUCT* psA, const PRESETS_BAND_ENTRY_STRUCT* psB)
{
    if (psA->un32Loaded != psB->un32Loaded)
    {
        if (psA->un32Loaded == BAND_LOADED_USER && psB->un32Loaded == BAND_LOADED_BROADCAST)
        {
            return -1;
        }
        if (psA->un32Loaded == BAND_LOADED_BROADCAST && psB->un32Loaded == BAND_LOADED_USER)
        {
            return 1;
        }
        // A band that is neither user nor broadcast ties with any band of another kind, so an
        // insertion walk stops when it meets one.
        return 0;
    }
    if (psA->un32Loaded == BAND_LOADED_USER)
    {
        // The ids are unsigned, so they are compared rather than subtracted: 1 - 2 would wrap to a
        // large value instead of giving a negative one.
        return (psA->un32BandId < psB->un32BandId) ? -1 : (psA->un32BandId > psB->un32BandId ? 1 : 0);
    }
    if (psA->un32Loaded == BAND_LOADED_BROADCAST)
    {
        // Both orders are 8-bit and widened first, so the difference stays within -255 to 255 and
        // cannot overflow.
        return static_cast<int32_t>(psA->un8Order) - static_cast<int32_t>(psB->un8Order);
    }
    return 0;
}

// Puts the entry at its sorted place in the pointer table. Growth comes first, so when the
// allocation fails the table and its count are still as they were, and the caller can simply free
// the new band.
bool bInsertBand(PRESETS_STRUCT* psP, PRESETS_BAND_ENTRY_STRUCT* psEntry)
{
    if (psP->un32NumBands == psP->un32BandRoom)
    {
        // The room grows 4, 8, 16 and so on, so most insertions need no allocation.
        const uint32_t un32Room = (psP->un32BandRoom == 0) ? 4U : psP->un32BandRoom * 2U;
        auto* papsNew = static_cast<PRESETS_BAND_ENTRY_STRUCT**>(
            OSAL_pvMemoryAllocate(psP->acListName, un32Room * sizeof(PRESETS_BAND_ENTRY_STRUCT*), TRUE));
        if (papsNew == nullptr)
        {
            return false;
        }
        if (psP->papsBands != nullptr)
        {
            memcpy(papsNew, psP->papsBands, psP->un32NumBands * sizeof(PRESETS_BAND_ENTRY_STRUCT*));
            OSAL_vMemoryFree(psP->papsBands);
        }
        psP->papsBands = papsNew;
        psP->un32BandRoom = un32Room;
    }
    // Behind every band that does not come after it: equal bands keep their arrival order.
    uint32_t un32At = psP->un32NumBands;
    // With user bands 1 and 3 and one broadcast band listed, a new user band 5 starts at position
    // 3. The broadcast band compares greater and moves from 2 to 3, user band 3 compares smaller
    // and ends the walk, and band 5 lands at 2.
    while (un32At > 0 && n32CompareBands(psP->papsBands[un32At - 1], psEntry) > 0)
    {
        psP->papsBands[un32At] = psP->papsBands[un32At - 1];
        --un32At;
    }
    psP->papsBands[un32At] = psEntry;
    ++psP->un32NumBands;
    return true;
}

// Closes the gap in the pointer table but frees nothing: the entry still belongs to its band and
// must be released by vFreeBand. An entry that is not listed is ignored.
void vTakeOutBand(PRESETS_STRUCT* psP, const PRESETS_BAND_ENTRY_STRUCT* psEntry)
{
    const int32_t n32At = PRESETS_n32BandPosition(psP, psEntry);
    if (n32At < 0)
    {
        return;
    }
    // Moves just the pointers behind the gap. With 5 bands and position 1, that is 5 - 1 - 1 = 3
    // pointers; for the last band it is 0.
    memmove(&psP->papsBands[n32At], &psP->papsBands[n32At + 1],
            (psP->un32NumBands - static_cast<uint32_t>(n32At) - 1U) * sizeof(PRESETS_BAND_ENTRY_STRUCT*));
    --psP->un32NumBands;
}

// Makes a text with the band as its parent. A null text becomes an empty one, so callers can take
// a null result as a failed creation and not as a missing text.
STRING_OBJECT hBandText(BAND_STRUCT* psBand, const char* pacText)
{
    const char* pac = (pacText != nullptr) ? pacText : "";
    return STRING_hCreateChild(psBand, pac, strlen(pac), 0);
}

// The handle is set to null after the text is destroyed, so calling this again on the same field
// does nothing. The teardown of half-built bands relies on that.
void vFreeString(STRING_OBJECT* phString)
{
    if (*phString != nullptr)
    {
        STRING_vDestroyInternal(*phString);
        *phString = nullptr;
    }
}

// Frees the band's records, entry, texts and object (nothing of the configuration).
void vFreeBand(BAND_STRUCT* psBand)
{
    PRESETS_BAND_ENTRY_STRUCT* psEntry = psBand->psEntry;
    if (psEntry != nullptr)
    {
        // The test for null records covers a band whose record creation failed;
        // PRESETS_psBandCreate comes here with whatever it managed to build.
        for (uint32_t i = 0; psEntry->pasRecords != nullptr && i < psEntry->un32Capacity; ++i)
        {
            vFreeString(&psEntry->pasRecords[i].hName);
        }
        if (psEntry->pasRecords != nullptr)
        {
            KRAO_vDestroy(psEntry->pasRecords);
        }
        // The records were created with the entry as their parent, so they are destroyed before
        // it.
        KRAO_vDestroy(psEntry);
        psBand->psEntry = nullptr;
    }
    for (STRING_OBJECT* ph :
         {&psBand->hName, &psBand->hLongName, &psBand->hVerboseName, &psBand->hDescription})
    {
        vFreeString(ph);
    }
    // BAND_psOf compares this signature, so it is cleared before the object goes and an old handle
    // no longer matches.
    psBand->un32Signature = 0;
    KRAO_vDestroy(psBand);
}

// Writes every key of a new "BAND" tag.
bool bWriteBandTag(BAND_STRUCT* psBand)
{
    TAG_OBJECT hTag = psBand->hTag;
    // The chain stops at the first key that cannot be written. Each write passes false for its
    // commit flag, because the single save request at the end covers them all.
    bool bDone =
        PRESETS_bWriteText(hTag, PRESETS_TAG_NAME, psBand->hName, false) &&
        PRESETS_bWriteText(hTag, PRESETS_TAG_LONG_NAME, psBand->hLongName, false) &&
        PRESETS_bWriteText(hTag, PRESETS_TAG_VERBOSE_NAME, psBand->hVerboseName, false) &&
        PRESETS_bWriteText(hTag, PRESETS_TAG_DESCRIPTION, psBand->hDescription, false) &&
        PRESETS_bWriteInt(hTag, PRESETS_TAG_LOADED, static_cast<int32_t>(psBand->un32Loaded), false) &&
        PRESETS_bWriteInt(hTag, PRESETS_TAG_CAPACITY, static_cast<int32_t>(psBand->un32Capacity), false);
    // These keys are written for broadcast bands alone; BAND_hCreate passes zero for all of them
    // when it makes a user band.
    if (bDone && psBand->un32Loaded == BAND_LOADED_BROADCAST)
    {
        bDone = PRESETS_bWriteInt(hTag, PRESETS_TAG_REMOVED, psBand->un8Removed, false) &&
                PRESETS_bWriteInt(hTag, PRESETS_TAG_ORDER, psBand->un8Order, false) &&
                PRESETS_bWriteInt(hTag, PRESETS_TAG_ID, psBand->un8BankId, false) &&
                PRESETS_bWriteInt(hTag, PRESETS_TAG_SEQUENCE, psBand->un8Sequence, false) &&
                PRESETS_bWriteInt(hTag, PRESETS_TAG_PURPOSE, psBand->un8Purpose, false);
    }
    return bDone && CM_eRequestSave() == KRA_RETURN_CODE_SUCCESS;
}

// The "Preset" child of the band tag whose "Index" is the slot.
struct PRESET_SEARCH_STRUCT
{
    int32_t n32Index;  // the slot
    TAG_OBJECT hFound; // its tag
};

// A child matches when both its name and its stored index fit, so the order of the children under
// the band tag does not matter. The index is compared only after it was read successfully.
BOOLEAN bFindPreset(TAG_OBJECT hChild, void* pvSearch)
{
    auto* psSearch = static_cast<PRESET_SEARCH_STRUCT*>(pvSearch);
    const char* pacName = STRING_pacCStr(TAG_hName(hChild));
    int32_t n32Index = -1;
    if (pacName != nullptr && strcmp(pacName, PRESETS_TAG_PRESET) == 0 &&
        PRESETS_bReadInt(hChild, PRESETS_TAG_INDEX, &n32Index) && n32Index == psSearch->n32Index)
    {
        psSearch->hFound = hChild;
        return FALSE;
    }
    return TRUE;
}

// Finds the stored tag of a slot, or adds it when bCreate is set. Null can mean that the band is
// not stored at all, that the slot has no tag and none was asked for, or that adding one failed.
TAG_OBJECT hPresetTag(BAND_STRUCT* psBand, uint32_t un32Index, bool bCreate)
{
    if (psBand->hTag == nullptr)
    {
        return nullptr;
    }
    PRESET_SEARCH_STRUCT sSearch{static_cast<int32_t>(un32Index), nullptr};
    (void)TAG_eIterateChildren(psBand->hTag, bFindPreset, &sSearch);
    if (sSearch.hFound != nullptr || !bCreate)
    {
        return sSearch.hFound;
    }
    TAG_OBJECT hNew = nullptr;
    // The index is written at once because bFindPreset recognises a slot by it. A tag without an
    // index would not be found the next time, and a second one would be added for the same slot.
    if (TAG_eAdd(PRESETS_TAG_PRESET, psBand->hTag, &hNew, nullptr) != KRA_RETURN_CODE_SUCCESS ||
        hNew == nullptr ||
        !PRESETS_bWriteInt(hNew, PRESETS_TAG_INDEX, static_cast<int32_t>(un32Index), false))
    {
        return nullptr;
    }
    return hNew;
}

// A locked band of valid presets: the body and the presets, for the scope.
class BandScope
{
  public:
    // The band is checked once to reach its presets for the lock, and then again below. Without
    // the lock another task may remove the band between the first check and the moment the lock is
    // obtained.
    explicit BandScope(BAND_OBJECT hBand)
        : m_psBand(BAND_psOf(hBand)), m_oLock(m_psBand != nullptr ? m_psBand->psPresets : nullptr)
    {
        // The second check runs under the lock, so from here on the band cannot be removed by
        // another task that takes the same lock.
        if (m_oLock.bHeld() && BAND_psOf(hBand) == nullptr)
        {
            m_psBand = nullptr;
        }
    }
    // The band when it is valid and locked, else null.
    BAND_STRUCT* ps() const { return m_oLock.bHeld() ? m_psBand : nullptr; }
    // Separates the two reasons for a null ps(): false means the handle is no valid band (callers
    // return INVALID_INPUT), true means the lock was not obtained (callers return ERROR).
    bool bValid() const { return m_psBand != nullptr; }

  private:
    // Must stay declared before m_oLock: members are initialised in declaration order, and the
    // lock is built from the presets this pointer leads to.
    BAND_STRUCT* m_psBand; // the band
    PRESETS_Lock m_oLock;  // decoder and presets
};

// A user band's text setter.
KRA_RETURN_CODE_ENUM eSetText(BAND_OBJECT hBand, STRING_OBJECT BAND_STRUCT::*pmText, const char* pacTag,
                              const char* pacText)
{
    // Common body of the long name, verbose name and description setters; the member pointer
    // selects the field and pacTag the key it is stored under. The short name has no setter here.
    BandScope oScope(hBand);
    BAND_STRUCT* psBand = oScope.ps();
    if (psBand == nullptr)
    {
        return oScope.bValid() ? KRA_RETURN_CODE_ERROR : KRA_RETURN_CODE_INVALID_INPUT;
    }
    if (psBand->un32Loaded == BAND_LOADED_BROADCAST)
    {
        return KRA_RETURN_CODE_NOT_READY;
    }
    const char* pac = (pacText != nullptr) ? pacText : "";
    // A reference to the band's own field, so a text created below is kept in the band itself.
    STRING_OBJECT& hText = psBand->*pmText;
    if (hText == nullptr)
    {
        hText = hBandText(psBand, "");
        if (hText == nullptr)
        {
            return KRA_RETURN_CODE_OUT_OF_MEMORY;
        }
    }
    const char* pacOld = STRING_pacCStr(hText);
    // An equal text is neither modified nor written again, which spares a configuration write. The
    // change notification below is sent all the same.
    if (pacOld == nullptr || strcmp(pacOld, pac) != 0)
    {
        if (STRING_bModifyCStr(hText, pac) != TRUE)
        {
            return KRA_RETURN_CODE_OUT_OF_MEMORY;
        }
        (void)PRESETS_bWriteText(psBand->hTag, pacTag, hText, false);
    }
    PRESETS_vNotify(psBand->psPresets, psBand, PRESETS_EVENT_BAND_CHANGED);
    return KRA_RETURN_CODE_SUCCESS;
}

// The record of a slot of a locked band; null when the slot is not below the capacity.
PRESET_RECORD_STRUCT* psSlot(BAND_STRUCT* psBand, size_t tSlot)
{
    // The comparison is made in size_t, before any narrowing, so a slot number beyond 32 bits is
    // refused here rather than wrapped. Later casts of the slot to uint32_t depend on this check.
    return (tSlot < psBand->psEntry->un32Capacity) ? &psBand->psEntry->pasRecords[tSlot] : nullptr;
}

} // namespace

// Turns a handle into its band, or null. The object check must come before the signature is read,
// since the memory of an unknown handle may not be a band. A band without an entry is refused too,
// because the functions here use psEntry without testing it. No lock is taken.
BAND_STRUCT* BAND_psOf(BAND_OBJECT hBand)
{
    if (hBand == nullptr || KRAO_bValid(hBand) != TRUE)
    {
        return nullptr;
    }
    BAND_STRUCT* psBand = static_cast<BAND_STRUCT*>(hBand);
    return (psBand->un32Signature == BAND_SIGNATURE && psBand->psEntry != nullptr) ? psBand : nullptr;
}

// Creates a band in two stages: the objects are built and listed first, then the stored tag is
// attached. A failure in either stage undoes what was done and returns null. A given hTag marks a
// band that is already stored, so nothing is written for it; without one a new tag is made if the
// presets themselves are stored. It takes no lock, and BAND_hCreate calls it with the presets
// locked.
BAND_STRUCT* PRESETS_psBandCreate(PRESETS_STRUCT* psP, uint32_t un32Loaded, uint32_t un32Capacity,
                                  const char* pacName, const char* pacLongName, const char* pacVerboseName,
                                  const char* pacDescription, uint8_t un8Order, uint8_t un8BankId,
                                  uint8_t un8Sequence, uint8_t un8Purpose, uint8_t un8Removed,
                                  TAG_OBJECT hTag)
{
    if (pacName == nullptr || un32Capacity == 0)
    {
        return nullptr;
    }
    // A long name may be cut to fit the object name; the band's own text further down is made from
    // the full name.
    char acName[KRAO_NAME_BUFFER_SIZE];
    (void)snprintf(acName, sizeof(acName), BAND_NAME_FORMAT, pacName);
    auto* psBand = static_cast<BAND_STRUCT*>(KRAO_hCreate(acName, sizeof(BAND_STRUCT), psP, 0));
    if (psBand == nullptr)
    {
        return nullptr;
    }
    psBand->un32Signature = BAND_SIGNATURE;
    psBand->psPresets = psP;
    psBand->un32Capacity = un32Capacity;
    psBand->un32Loaded = un32Loaded;
    psBand->un8Order = un8Order;
    psBand->un8BankId = un8BankId;
    psBand->un8Sequence = un8Sequence;
    psBand->un8Purpose = un8Purpose;
    psBand->un8Removed = un8Removed;
    psBand->hName = hBandText(psBand, pacName);
    psBand->hLongName = hBandText(psBand, pacLongName);
    psBand->hVerboseName = hBandText(psBand, pacVerboseName);
    psBand->hDescription = hBandText(psBand, pacDescription);
    // The id is only read here and advanced after the build has succeeded, so a band that could
    // not be built does not use one up.
    const uint32_t un32BandId = psP->un32NextBandId;
    // Going through uint16_t keeps a negative id short in the object name: -1 prints as 65535 and
    // not as 4294967295.
    const auto uCategory = static_cast<unsigned>(static_cast<uint16_t>(psP->n16CategoryId));
    (void)snprintf(acName, sizeof(acName), BAND_ENTRY_NAME_FORMAT, uCategory,
                   static_cast<unsigned>(un32BandId));
    auto* psEntry = static_cast<PRESETS_BAND_ENTRY_STRUCT*>(
        KRAO_hCreate(acName, sizeof(PRESETS_BAND_ENTRY_STRUCT), psP, 0));
    // Stored before it is checked, so that vFreeBand can reach the entry and its records if a
    // later step fails.
    psBand->psEntry = psEntry;
    // The creation results are gathered in one flag, which gives all failures of this stage the
    // same cleanup below.
    bool bBuilt = psEntry != nullptr && psBand->hName != nullptr && psBand->hLongName != nullptr &&
                  psBand->hVerboseName != nullptr && psBand->hDescription != nullptr;
    if (psEntry != nullptr)
    {
        psEntry->psBand = psBand;
        psEntry->un32BandId = un32BandId;
        psEntry->un32Loaded = un32Loaded;
        psEntry->un8Order = un8Order;
        psEntry->un8BankId = un8BankId;
        psEntry->un8Removed = un8Removed;
        (void)snprintf(acName, sizeof(acName), BAND_RECORDS_NAME_FORMAT, uCategory,
                       static_cast<unsigned>(un32BandId));
        psEntry->pasRecords = static_cast<PRESET_RECORD_STRUCT*>(
            KRAO_hCreate(acName, un32Capacity * sizeof(PRESET_RECORD_STRUCT), psEntry, 0));
        bBuilt = bBuilt && psEntry->pasRecords != nullptr;
    }
    if (bBuilt)
    {
        psEntry->un32Capacity = un32Capacity;
        for (uint32_t i = 0; i < un32Capacity; ++i)
        {
            // Every slot starts empty and carries its band, its band id and its own index, so a
            // record can be traced back without searching the table.
            psEntry->pasRecords[i] = {psBand,     nullptr, AUDIO_ID_NONE,       nullptr,
                                      un32BandId, i,       PRESETS_PENDING_NONE};
        }
        // Listing the band comes last in this stage: an entry that vFreeBand is about to destroy
        // must not be in the table.
        bBuilt = bInsertBand(psP, psEntry);
    }
    if (!bBuilt)
    {
        vFreeBand(psBand);
        return nullptr;
    }
    ++psP->un32NextBandId;
    // A band restored from the configuration keeps the tag it was read from.
    if (hTag != nullptr)
    {
        psBand->hTag = hTag;
    }
    else if (psP->hTag != nullptr)
    {
        if (TAG_eAdd(PRESETS_TAG_BAND, psP->hTag, &psBand->hTag, nullptr) != KRA_RETURN_CODE_SUCCESS ||
            !bWriteBandTag(psBand))
        {
            // The tag may have been added before one of its keys failed. It is removed again so
            // that no incomplete band stays stored, and the entry leaves the table before its
            // memory is freed.
            if (psBand->hTag != nullptr)
            {
                (void)TAG_eRemove(psBand->hTag, FALSE);
            }
            vTakeOutBand(psP, psEntry);
            vFreeBand(psBand);
            return nullptr;
        }
    }
    // The first band made becomes the current one. The entry is assigned directly, without the
    // PRESETS_vMakeCurrent call that a change between bands goes through.
    if (psP->psCurrent == nullptr)
    {
        psP->psCurrent = psEntry;
    }
    // Only user bands are announced here; bands of other kinds are added without a notification.
    if (un32Loaded == BAND_LOADED_USER)
    {
        PRESETS_vNotify(psP, psBand, PRESETS_EVENT_BAND_ADDED);
    }
    return psBand;
}

// Takes a band down completely; psBand must not be used afterwards. The order matters: the current
// band moves on and listeners are told while the band is still whole, then the slots give up their
// services, and only then is the band unlisted and freed. It takes no decoder or presets lock of
// its own in this code, so BAND_eRemove calls it under its scope.
void PRESETS_vBandRemove(PRESETS_STRUCT* psP, BAND_STRUCT* psBand, bool bNotify, bool bRemoveTag)
{
    PRESETS_CategoryHold oHold(psP);
    PRESETS_BAND_ENTRY_STRUCT* psEntry = psBand->psEntry;
    if (psP->psCurrent == psEntry)
    {
        const int32_t n32At = PRESETS_n32BandPosition(psP, psEntry);
        // The band behind the removed one takes over, wrapping at the end. With 3 bands and the
        // last one removed, (2 + 1) % 3 = 0 selects the first. This has to be worked out while the
        // band is still in the table. A single band has no successor.
        PRESETS_BAND_ENTRY_STRUCT* psNext =
            (psP->un32NumBands > 1 && n32At >= 0)
                ? psP->papsBands[(static_cast<uint32_t>(n32At) + 1U) % psP->un32NumBands]
                : nullptr;
        if (bNotify && psNext != nullptr)
        {
            PRESETS_vMakeCurrent(psP, psNext, false);
        }
        else
        {
            // A quiet removal, or one without a successor, only moves the pointer, so it never
            // stays on an entry about to be freed.
            psP->psCurrent = psNext;
        }
    }
    if (bNotify)
    {
        // Sent before anything is released, so the band handed over still has its names and slots.
        PRESETS_vNotify(psP, psBand, PRESETS_EVENT_BAND_REMOVED);
    }
    for (uint32_t i = 0; i < psEntry->un32Capacity; ++i)
    {
        (void)PRESETS_eSetService(psP, &psEntry->pasRecords[i], AUDIO_ID_NONE);
    }
    // The walk passes the emptied slots while the band is still listed.
    (void)PRESETS_bUpdateCategory(psP);
    vTakeOutBand(psP, psEntry);
    if (psP->un32NumBands == 0)
    {
        psP->psCurrent = nullptr;
    }
    (void)PRESETS_bRefreshMirror(psP, nullptr);
    // Without bRemoveTag the stored band is left in the configuration and only the object in
    // memory goes.
    if (bRemoveTag && psBand->hTag != nullptr)
    {
        (void)TAG_eRemove(psBand->hTag, TRUE);
    }
    // This handle would otherwise point at the freed band.
    if (psP->hLastRefilled == psBand)
    {
        psP->hLastRefilled = nullptr;
    }
    vFreeBand(psBand);
}

void PRESETS_vSortBands(PRESETS_STRUCT* psP)
{
    // Few bands: an insertion sort keeps equal bands in their order.
    for (uint32_t i = 1; i < psP->un32NumBands; ++i)
    {
        // Sorts in place with the same comparison as bInsertBand. Broadcast orders 3, 1, 2 become
        // 1, 3, 2 after the first round and 1, 2, 3 after the second.
        PRESETS_BAND_ENTRY_STRUCT* psEntry = psP->papsBands[i];
        uint32_t j = i;
        while (j > 0 && n32CompareBands(psP->papsBands[j - 1], psEntry) > 0)
        {
            psP->papsBands[j] = psP->papsBands[j - 1];
            --j;
        }
        psP->papsBands[j] = psEntry;
    }
}

// Copies a slot from its record to the configuration, so the record must be changed first. The
// index must be below the capacity, as it is not checked here. bService and bName choose the parts
// to write, and bCommit is passed on to each write.
bool PRESETS_bStoreSlot(BAND_STRUCT* psBand, uint32_t un32Index, bool bService, bool bName, bool bCommit)
{
    // A band without a tag is not stored, which counts as success.
    if (psBand->hTag == nullptr)
    {
        return true;
    }
    const PRESET_RECORD_STRUCT& sRecord = psBand->psEntry->pasRecords[un32Index];
    TAG_OBJECT hTag = hPresetTag(psBand, un32Index, true);
    if (hTag == nullptr)
    {
        return false;
    }
    bool bDone = true;
    if (bService)
    {
        // An empty slot is written with AUDIO_ID_NONE as its service id; the key is not removed
        // here.
        bDone = PRESETS_bWriteInt(hTag, PRESETS_TAG_SERVICE_ID, sRecord.n16ServiceId, bCommit);
    }
    if (bDone && bName)
    {
        if (sRecord.hName != nullptr)
        {
            bDone = PRESETS_bWriteText(hTag, PRESETS_TAG_NAME, sRecord.hName, bCommit);
        }
        else
        {
            // No name is stored as no "Name", so a restart brings back none.
            TAG_OBJECT hName = PRESETS_hChildTag(hTag, PRESETS_TAG_NAME, false);
            // A name that was not stored in the first place counts as removed.
            bDone = hName == nullptr || TAG_eRemove(hName, bCommit ? TRUE : FALSE) == KRA_RETURN_CODE_SUCCESS;
        }
    }
    return bDone;
}

// Replaces the record array with one of the new size, keeping names and services of the slots that
// fit in both. The new array is created before the old one is touched, so a failed creation leaves
// the band unchanged. A false result after that point means a slot or its stored form failed,
// while the new capacity is already in force.
bool PRESETS_bBandResize(PRESETS_STRUCT* psP, BAND_STRUCT* psBand, uint32_t un32Capacity)
{
    PRESETS_BAND_ENTRY_STRUCT* psEntry = psBand->psEntry;
    const uint32_t un32Old = psEntry->un32Capacity;
    if (un32Old == un32Capacity || un32Capacity == 0)
    {
        // An unchanged capacity is a success with nothing to do; zero is refused, because a band
        // has at least one slot.
        return un32Capacity != 0;
    }
    char acName[KRAO_NAME_BUFFER_SIZE];
    (void)snprintf(acName, sizeof(acName), BAND_RECORDS_NAME_FORMAT,
                   static_cast<unsigned>(static_cast<uint16_t>(psP->n16CategoryId)),
                   static_cast<unsigned>(psEntry->un32BandId));
    auto* pasNew = static_cast<PRESET_RECORD_STRUCT*>(
        KRAO_hCreate(acName, un32Capacity * sizeof(PRESET_RECORD_STRUCT), psEntry, 0));
    if (pasNew == nullptr)
    {
        return false;
    }
    // Going from 12 slots to 8 keeps 0 to 7; going from 8 to 12 keeps all 8 and leaves 8 to 11
    // empty.
    const uint32_t un32Keep = (un32Capacity < un32Old) ? un32Capacity : un32Old;
    PRESET_RECORD_STRUCT* pasOld = psEntry->pasRecords;
    for (uint32_t i = 0; i < un32Capacity; ++i)
    {
        pasNew[i] = {psBand, nullptr, AUDIO_ID_NONE, nullptr, psEntry->un32BandId, i, PRESETS_PENDING_NONE};
    }
    for (uint32_t i = 0; i < un32Keep; ++i)
    {
        // The kept slots take their names along and, once the old slots are down, their services.
        pasNew[i].hName = pasOld[i].hName;
        // The name now belongs to the new record. Clearing the old handle keeps the loop below
        // from destroying it, so that loop frees only the names of slots that are dropped.
        pasOld[i].hName = nullptr;
        // The id is only parked here; it has not gone through PRESETS_eSetService yet.
        pasNew[i].n16ServiceId = pasOld[i].n16ServiceId;
    }
    // One notification of the category for the whole change; the walk passes the emptied old
    // slots before they go.
    PRESETS_CategoryHold oHold(psP);
    for (uint32_t i = 0; i < un32Old; ++i)
    {
        (void)PRESETS_eSetService(psP, &pasOld[i], AUDIO_ID_NONE);
        vFreeString(&pasOld[i].hName);
    }
    (void)PRESETS_bUpdateCategory(psP);
    // The old array is still the band's during the category update above and is destroyed only
    // after the new one has taken its place, so psEntry never points at freed records.
    psEntry->pasRecords = pasNew;
    psEntry->un32Capacity = un32Capacity;
    psBand->un32Capacity = un32Capacity;
    KRAO_vDestroy(pasOld);
    bool bDone = true;
    for (uint32_t i = 0; i < un32Keep; ++i)
    {
        // The parked id is taken out and the slot marked empty, so PRESETS_eSetService sees a real
        // change from none to the service and does its full work.
        const int16_t n16ServiceId = pasNew[i].n16ServiceId;
        pasNew[i].n16ServiceId = AUDIO_ID_NONE;
        // bDone stands last so that the remaining slots are still restored after one has failed.
        // The slots are written uncommitted.
        bDone = PRESETS_eSetService(psP, &pasNew[i], n16ServiceId) == KRA_RETURN_CODE_SUCCESS &&
                PRESETS_bStoreSlot(psBand, i, true, false, false) && bDone;
    }
    if (psBand->hTag != nullptr)
    {
        // This write passes true for the commit flag, after the slots have been written without
        // it.
        bDone =
            PRESETS_bWriteInt(psBand->hTag, PRESETS_TAG_CAPACITY, static_cast<int32_t>(un32Capacity), true) &&
            bDone;
    }
    (void)PRESETS_bUpdateCategory(psP);
    (void)PRESETS_bRefreshMirror(psP, psEntry);
    return bDone;
}

// ---------------------------------------------------------------------------------------------
// The table
// ---------------------------------------------------------------------------------------------

BAND_OBJECT BAND_hCreate(PRESETS_OBJECT hPresets, size_t tCapacity, const char* pacName)
{
    PRESETS_STRUCT* psP = PRESETS_psOf(hPresets);
    // The capacity is narrowed to 32 bits below, so larger values are refused instead of being cut
    // to a smaller band.
    if (psP == nullptr || pacName == nullptr || tCapacity == 0 || tCapacity > UINT32_MAX)
    {
        return nullptr;
    }
    PRESETS_Lock oLock(psP);
    if (!oLock.bHeld())
    {
        return nullptr;
    }
    BAND_STRUCT* psBand = PRESETS_psBandCreate(psP, BAND_LOADED_USER, static_cast<uint32_t>(tCapacity),
                                               pacName, "", "", "", 0, 0, 0, 0, 0, nullptr);
    if (psBand != nullptr && PRESETS_hCurrentBand(psP) == nullptr)
    {
        (void)PRESETS_eSetCurrentBand(psBand);
    }
    return psBand;
}

KRA_RETURN_CODE_ENUM BAND_eRemove(BAND_OBJECT hBand)
{
    BandScope oScope(hBand);
    BAND_STRUCT* psBand = oScope.ps();
    if (psBand == nullptr)
    {
        return oScope.bValid() ? KRA_RETURN_CODE_ERROR : KRA_RETURN_CODE_INVALID_INPUT;
    }
    if (psBand->un32Loaded == BAND_LOADED_BROADCAST)
    {
        return KRA_RETURN_CODE_NOT_READY;
    }
    // After this call psBand is freed. The scope can still unlock, because its lock was taken on
    // the presets and not on the band.
    PRESETS_vBandRemove(psBand->psPresets, psBand, true, true);
    return KRA_RETURN_CODE_SUCCESS;
}

// Like the long name, verbose name and description getters, this takes no lock and returns the
// band's own text, not a copy. The handle lasts no longer than the band.
STRING_OBJECT BAND_hName(BAND_OBJECT hBand)
{
    BAND_STRUCT* psBand = BAND_psOf(hBand);
    return (psBand != nullptr) ? psBand->hName : nullptr;
}

STRING_OBJECT BAND_hLongName(BAND_OBJECT hBand)
{
    BAND_STRUCT* psBand = BAND_psOf(hBand);
    return (psBand != nullptr) ? psBand->hLongName : nullptr;
}

KRA_RETURN_CODE_ENUM BAND_eSetLongName(BAND_OBJECT hBand, const char* pacText)
{
    return eSetText(hBand, &BAND_STRUCT::hLongName, PRESETS_TAG_LONG_NAME, pacText);
}

STRING_OBJECT BAND_hVerboseName(BAND_OBJECT hBand)
{
    BAND_STRUCT* psBand = BAND_psOf(hBand);
    return (psBand != nullptr) ? psBand->hVerboseName : nullptr;
}

KRA_RETURN_CODE_ENUM BAND_eSetVerboseName(BAND_OBJECT hBand, const char* pacText)
{
    return eSetText(hBand, &BAND_STRUCT::hVerboseName, PRESETS_TAG_VERBOSE_NAME, pacText);
}

STRING_OBJECT BAND_hDescription(BAND_OBJECT hBand)
{
    BAND_STRUCT* psBand = BAND_psOf(hBand);
    return (psBand != nullptr) ? psBand->hDescription : nullptr;
}

KRA_RETURN_CODE_ENUM BAND_eSetDescription(BAND_OBJECT hBand, const char* pacText)
{
    return eSetText(hBand, &BAND_STRUCT::hDescription, PRESETS_TAG_DESCRIPTION, pacText);
}

// BAND_LOADED_INVALID stands both for a bad handle and for a lock that was not obtained.
uint32_t BAND_eIsLoaded(BAND_OBJECT hBand)
{
    BandScope oScope(hBand);
    BAND_STRUCT* psBand = oScope.ps();
    return (psBand != nullptr) ? psBand->un32Loaded : BAND_LOADED_INVALID;
}

// Gives the same answer as BAND_eIsLoaded without the lock, so nothing here keeps the band from
// being removed during the call.
uint32_t BAND_eLoadedUnlocked(BAND_OBJECT hBand)
{
    BAND_STRUCT* psBand = BAND_psOf(hBand);
    return (psBand != nullptr) ? psBand->un32Loaded : BAND_LOADED_INVALID;
}

size_t BAND_tCapacity(BAND_OBJECT hBand)
{
    BandScope oScope(hBand);
    BAND_STRUCT* psBand = oScope.ps();
    // Zero is an unambiguous failure value, since neither creation nor resizing accepts a capacity
    // of zero.
    return (psBand != nullptr) ? psBand->un32Capacity : 0;
}

// Assigns a channel to a slot of a band that is not a broadcast band. The channel id is translated
// once and the slot keeps the service id; BAND_n16PresetChannelId translates it back on each call.
KRA_RETURN_CODE_ENUM BAND_eSetPreset(BAND_OBJECT hBand, size_t tSlot, int16_t n16ChannelId)
{
    BandScope oScope(hBand);
    BAND_STRUCT* psBand = oScope.ps();
    if (psBand == nullptr)
    {
        return oScope.bValid() ? KRA_RETURN_CODE_ERROR : KRA_RETURN_CODE_INVALID_INPUT;
    }
    if (psBand->un32Loaded == BAND_LOADED_BROADCAST)
    {
        return KRA_RETURN_CODE_NOT_READY;
    }
    PRESETS_STRUCT* psP = psBand->psPresets;
    KRA_OBJECT hCache = PRESETS_hCache(psP);
    if (hCache == nullptr)
    {
        return KRA_RETURN_CODE_ERROR;
    }
    int16_t n16ServiceId = AUDIO_ID_NONE;
    // AUDIO_ID_NONE as the channel id skips the lookup and empties the slot.
    if (n16ChannelId != AUDIO_ID_NONE)
    {
        KRA_OBJECT hChannel = CCACHE_hGetChannel(hCache, AUDIO_ID_NONE, n16ChannelId, FALSE);
        n16ServiceId = CHANNEL_n16ServiceId(hChannel);
        if (hChannel == nullptr || n16ServiceId == AUDIO_ID_NONE)
        {
            return PRESETS_RESULT_NO_CHANNEL;
        }
    }
    // Checked after the channel, so a call with both an unknown channel and a bad slot reports the
    // channel.
    PRESET_RECORD_STRUCT* psRecord = psSlot(psBand, tSlot);
    if (psRecord == nullptr)
    {
        return PRESETS_RESULT_SLOT_RANGE;
    }
    // One notification of the category for the whole change.
    PRESETS_CategoryHold oHold(psP);
    // A change still pending from before is handled first, while the slot has its old service.
    if (psP->un8CategoryChanged != 0)
    {
        (void)PRESETS_bUpdateCategory(psP);
    }
    // Setting the same service again skips the category and mirror work, but the band is still
    // announced and the slot stored below.
    if (psRecord->n16ServiceId != n16ServiceId)
    {
        const KRA_RETURN_CODE_ENUM eResult = PRESETS_eSetService(psP, psRecord, n16ServiceId);
        if (eResult != KRA_RETURN_CODE_SUCCESS)
        {
            return eResult;
        }
        (void)PRESETS_bUpdateCategory(psP);
        (void)PRESETS_bRefreshMirror(psP, psBand->psEntry);
    }
    PRESETS_vNotify(psP, psBand, PRESETS_EVENT_BAND_CHANGED);
    // The notification has already gone out, so an error from here means that the slot changed in
    // memory but could not be stored.
    return PRESETS_bStoreSlot(psBand, static_cast<uint32_t>(tSlot), true, false, true)
               ? KRA_RETURN_CODE_SUCCESS
               : KRA_RETURN_CODE_ERROR;
}

int16_t BAND_n16PresetChannelId(BAND_OBJECT hBand, size_t tSlot)
{
    BandScope oScope(hBand);
    BAND_STRUCT* psBand = oScope.ps();
    PRESET_RECORD_STRUCT* psRecord = (psBand != nullptr) ? psSlot(psBand, tSlot) : nullptr;
    if (psRecord == nullptr || psRecord->n16ServiceId == AUDIO_ID_NONE)
    {
        return AUDIO_ID_NONE;
    }
    // The channel id is looked up at the time of the call, so it follows the line-up if a service
    // has moved to another channel.
    KRA_OBJECT hCache = PRESETS_hCache(psBand->psPresets);
    return (hCache != nullptr) ? CCACHE_n16ChannelIdOfServiceId(hCache, psRecord->n16ServiceId)
                               : AUDIO_ID_NONE;
}

// Unlike the text setters, this accepts broadcast bands as well; they are just not announced
// further down.
KRA_RETURN_CODE_ENUM BAND_eSetPresetName(BAND_OBJECT hBand, size_t tSlot, const char* pacName)
{
    BandScope oScope(hBand);
    BAND_STRUCT* psBand = oScope.ps();
    if (psBand == nullptr)
    {
        return oScope.bValid() ? KRA_RETURN_CODE_ERROR : KRA_RETURN_CODE_INVALID_INPUT;
    }
    PRESET_RECORD_STRUCT* psRecord = psSlot(psBand, tSlot);
    if (psRecord == nullptr)
    {
        return PRESETS_RESULT_SLOT_RANGE;
    }
    // The old name goes first, so a null pacName simply leaves the slot unnamed. A handle returned
    // earlier by BAND_hPresetName for this slot is no longer valid after this.
    vFreeString(&psRecord->hName);
    if (pacName != nullptr)
    {
        psRecord->hName = hBandText(psBand, pacName);
        if (psRecord->hName == nullptr)
        {
            return KRA_RETURN_CODE_OUT_OF_MEMORY;
        }
    }
    const bool bStored = PRESETS_bStoreSlot(psBand, static_cast<uint32_t>(tSlot), false, true, true);
    if (psBand->un32Loaded == BAND_LOADED_USER)
    {
        PRESETS_vNotify(psBand->psPresets, psBand, PRESETS_EVENT_BAND_CHANGED);
    }
    return bStored ? KRA_RETURN_CODE_SUCCESS : KRA_RETURN_CODE_ERROR;
}

STRING_OBJECT BAND_hPresetName(BAND_OBJECT hBand, size_t tSlot)
{
    BandScope oScope(hBand);
    BAND_STRUCT* psBand = oScope.ps();
    PRESET_RECORD_STRUCT* psRecord = (psBand != nullptr) ? psSlot(psBand, tSlot) : nullptr;
    // Null means a bad handle, a failed lock, a slot out of range or a slot without a name;
    // callers cannot tell these apart.
    return (psRecord != nullptr) ? psRecord->hName : nullptr;
}

// Empties all slots and, in the mode BAND_CLEAR_WITH_NAMES, drops their names too. A failure along
// the way is remembered in bDone but does not stop the work, so the remaining slots are still
// cleared.
KRA_RETURN_CODE_ENUM BAND_eClearPresets(BAND_OBJECT hBand, uint32_t un32Mode)
{
    BandScope oScope(hBand);
    BAND_STRUCT* psBand = oScope.ps();
    if (psBand == nullptr)
    {
        return oScope.bValid() ? KRA_RETURN_CODE_ERROR : KRA_RETURN_CODE_INVALID_INPUT;
    }
    if (psBand->un32Loaded == BAND_LOADED_BROADCAST)
    {
        return KRA_RETURN_CODE_NOT_READY;
    }
    PRESETS_STRUCT* psP = psBand->psPresets;
    PRESETS_BAND_ENTRY_STRUCT* psEntry = psBand->psEntry;
    bool bDone = true;
    for (uint32_t i = 0; i < psEntry->un32Capacity; ++i)
    {
        PRESET_RECORD_STRUCT& sRecord = psEntry->pasRecords[i];
        // Both flags are taken before the record is changed, because they decide below which
        // stored keys have to go.
        const bool bHadService = sRecord.n16ServiceId != AUDIO_ID_NONE;
        const bool bHadName = un32Mode == BAND_CLEAR_WITH_NAMES && sRecord.hName != nullptr;
        (void)PRESETS_eSetService(psP, &sRecord, AUDIO_ID_NONE);
        if (bHadName)
        {
            vFreeString(&sRecord.hName);
        }
        // The stored slot follows, so a restart keeps it clear.
        TAG_OBJECT hStored = (bHadService || bHadName) ? hPresetTag(psBand, i, false) : nullptr;
        // Goes through up to two keys, with null for one that needs no removal. A slot with a
        // service and a name, cleared without names, loses only its service key; its preset tag
        // and stored name stay.
        for (const char* pacKey :
             {bHadService ? PRESETS_TAG_SERVICE_ID : nullptr, bHadName ? PRESETS_TAG_NAME : nullptr})
        {
            TAG_OBJECT hKey = (pacKey != nullptr) ? PRESETS_hChildTag(hStored, pacKey, false) : nullptr;
            if (hKey != nullptr)
            {
                bDone = TAG_eRemove(hKey, FALSE) == KRA_RETURN_CODE_SUCCESS && bDone;
            }
        }
    }
    bDone = PRESETS_bUpdateCategory(psP) && bDone;
    bDone = PRESETS_bRefreshMirror(psP, psEntry) && bDone;
    // The keys were removed with FALSE as the commit argument, so one save request covers the
    // whole band.
    if (psBand->hTag != nullptr)
    {
        bDone = CM_eRequestSave() == KRA_RETURN_CODE_SUCCESS && bDone;
    }
    PRESETS_vNotify(psP, psBand, PRESETS_EVENT_BAND_CHANGED);
    return bDone ? KRA_RETURN_CODE_SUCCESS : KRA_RETURN_CODE_ERROR;
}

// Walks the slots from 0 as the callback directs: 0 ends the walk, a positive value goes one slot
// forward, a negative one back. Both directions wrap, so a callback that never returns 0 keeps the
// walk going. The callback runs with the decoder and presets lock held.
KRA_RETURN_CODE_ENUM BAND_eIterate(BAND_OBJECT hBand, BAND_ITERATE_FUNCTION tnCallback, void* pvArgument)
{
    if (tnCallback == nullptr)
    {
        return KRA_RETURN_CODE_INVALID_INPUT;
    }
    BandScope oScope(hBand);
    BAND_STRUCT* psBand = oScope.ps();
    if (psBand == nullptr)
    {
        return KRA_RETURN_CODE_ERROR;
    }
    PRESETS_STRUCT* psP = psBand->psPresets;
    if (PRESETS_n32BandPosition(psP, psBand->psEntry) < 0)
    {
        return (psP->un32NumBands > 0) ? KRA_RETURN_CODE_ERROR : KRA_RETURN_CODE_NOTHING_THERE;
    }
    KRA_OBJECT hCache = PRESETS_hCache(psP);
    uint32_t un32Slot = 0;
    for (;;)
    {
        // Fetched anew in each round, since a resize replaces the record array. The reference must
        // not be used once the callback has returned.
        const PRESET_RECORD_STRUCT& sRecord = psBand->psEntry->pasRecords[un32Slot];
        KRA_OBJECT hChannel = (hCache != nullptr && sRecord.n16ServiceId != AUDIO_ID_NONE)
                                  ? CCACHE_hGetChannel(hCache, sRecord.n16ServiceId, AUDIO_ID_NONE, FALSE)
                                  : nullptr;
        // An empty slot is passed with a null channel, so the callback still sees its index and
        // name.
        const int16_t n16Step = tnCallback(psP, psBand, psBand->psEntry->un32BandId, hChannel, sRecord.hName,
                                           un32Slot, pvArgument);
        // The callback may have removed the band or changed its capacity.
        if (n16Step == 0 || BAND_psOf(hBand) == nullptr)
        {
            return KRA_RETURN_CODE_SUCCESS;
        }
        // Read after the callback so that the next step fits the present number of slots.
        const uint32_t un32Capacity = psBand->psEntry->un32Capacity;
        if (n16Step > 0)
        {
            // Only the sign of the step counts: 5 moves one slot, just as 1 does. With capacity 6,
            // slot 5 is followed by slot 0.
            un32Slot = (un32Slot + 1U >= un32Capacity) ? 0U : un32Slot + 1U;
        }
        else
        {
            // From slot 0 the walk goes to the last one. The second test covers a band that has
            // shrunk: at slot 5 with a new capacity of 3 it continues at slot 2.
            un32Slot = (un32Slot == 0 || un32Slot > un32Capacity) ? un32Capacity - 1U : un32Slot - 1U;
        }
    }
}

KRA_RETURN_CODE_ENUM BAND_eTunePreset(BAND_OBJECT hBand, size_t tSlot, BOOLEAN bOverride)
{
    BandScope oScope(hBand);
    BAND_STRUCT* psBand = oScope.ps();
    if (psBand == nullptr)
    {
        return oScope.bValid() ? KRA_RETURN_CODE_ERROR : KRA_RETURN_CODE_INVALID_INPUT;
    }
    PRESET_RECORD_STRUCT* psRecord = psSlot(psBand, tSlot);
    if (psRecord == nullptr)
    {
        return PRESETS_RESULT_SLOT_RANGE;
    }
    if (psRecord->n16ServiceId == AUDIO_ID_NONE)
    {
        return PRESETS_RESULT_EMPTY_SLOT;
    }
    DECODER_OBJECT hDecoder = psBand->psPresets->hDecoder;
    // The service id may belong to a channel blend, which is tuned through its own object, so this
    // is asked before the id is translated to a channel. bOverride has no effect on that path.
    BLEND_OBJECT hMix = DECODER_hMix(hDecoder, psRecord->n16ServiceId);
    if (hMix != nullptr)
    {
        return BLEND_eTune(hMix);
    }
    return DECODER_eTuneDirect(hDecoder, DECODER_n16ChannelIdFromServiceId(hDecoder, psRecord->n16ServiceId),
                               bOverride);
}

int32_t BAND_eNoOperation(BAND_OBJECT hBand, void* pvPointer)
{
    if (pvPointer == nullptr)
    {
        return -1;
    }
    BandScope oScope(hBand);
    // Tests whether the handle is a valid band that can be locked; pvPointer only has to be
    // non-null and is not read.
    return (oScope.ps() != nullptr) ? 0 : -1;
}

// The entries are matched by position, so their order must follow the members of
// BAND_INTERFACE_STRUCT. Swapping two with the same signature, such as BAND_hName and
// BAND_hLongName, would compile without an error.
const BAND_INTERFACE_STRUCT BAND = {
    BAND_hCreate,
    BAND_eRemove,
    BAND_hName,
    BAND_hLongName,
    BAND_eSetLongName,
    BAND_hVerboseName,
    BAND_eSetVerboseName,
    BAND_hDescription,
    BAND_eSetDescription,
    BAND_eIsLoaded,
    BAND_tCapacity,
    BAND_eSetPreset,
    BAND_n16PresetChannelId,
    BAND_eSetPresetName,
    BAND_hPresetName,
    BAND_eClearPresets,
    BAND_eIterate,
    BAND_eTunePreset,
    BAND_eNoOperation,
};
