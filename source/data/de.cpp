// Data entries: the hidden header, the casts, the back-references and the favourite posts.
#include "data/de.h"

#include <atomic>
#include <cstdio>
#include <limits>

#include "core/location.h"
#include "data/dsrl.h"

namespace
{

inline constexpr char DE_NAME_FORMAT[] = "DE:%s";
inline constexpr char DE_REFERENCE_NAME[] = "DE:DSRLEntryData";
inline constexpr char DE_REFERENCE_LIST_NAME[] = "DE:DSRLDataList";

// The getters of the entry types' services, written at start and read from any task.
std::atomic<DE_TARGET_GETTER> gatnGetters[DE_TYPE_COUNT] = {};

// Undoes the step DE_hCreate takes when it returns the body: the header ends exactly where the
// handle points. This is plain address arithmetic without a check, so callers go through psValid
// before they read the result.
DE_HEADER_STRUCT* psHeader(DE_OBJECT hEntry)
{
    return reinterpret_cast<DE_HEADER_STRUCT*>(reinterpret_cast<uintptr_t>(hEntry) -
                                               sizeof(DE_HEADER_STRUCT));
}

// The header of a live entry; null for null, anything that is not a live object, or a destroyed one.
DE_HEADER_STRUCT* psValid(DE_OBJECT hEntry)
{
    if (hEntry == nullptr)
    {
        return nullptr;
    }
    DE_HEADER_STRUCT* psEntry = psHeader(hEntry);
    // The object test comes first because eType may only be read from a live object. The range
    // test also makes eType usable as an index into gatnGetters, which has DE_TYPE_COUNT (9) slots
    // for types 0 to 8.
    return KRAO_bValid(psEntry) == TRUE && psEntry->eType < DE_TYPE_INVALID ? psEntry : nullptr;
}

// Orders back-references by list.
int16_t n16CompareReference(void* pvA, void* pvB)
{
    // The handles are compared as integers and mapped to -1, 0 or 1. Returning their difference
    // would not fit the result: two addresses 0x10000 apart would be cut to 0 and look equal.
    const auto uA = reinterpret_cast<uintptr_t>(static_cast<DE_DSRL_REFERENCE_STRUCT*>(pvA)->hList);
    const auto uB = reinterpret_cast<uintptr_t>(static_cast<DE_DSRL_REFERENCE_STRUCT*>(pvB)->hList);
    return uA < uB ? -1 : (uA > uB ? 1 : 0);
}

DE_DSRL_REFERENCE_STRUCT* psNewReference(DSRL_OBJECT hList, void* pvElement)
{
    // The first reference is also taken from the list allocator, although it starts outside any
    // list. That lets DE_bAddDsrlReference link the same block into the further-references list
    // later without copying it. It must go back through vFreeReference.
    auto* psReference = static_cast<DE_DSRL_REFERENCE_STRUCT*>(
        OSAL_pvLinkedListMemoryAllocate(DE_REFERENCE_NAME, sizeof(DE_DSRL_REFERENCE_STRUCT), TRUE));
    if (psReference != nullptr)
    {
        psReference->pvElement = pvElement;
        psReference->hList = hList;
    }
    return psReference;
}

void vFreeReference(void* pvReference)
{
    OSAL_vLinkedListMemoryFree(pvReference);
}

// The entry of the further-references list that names this list, or null.
OSAL_LL_ENTRY_OBJECT hFindInList(DE_HEADER_STRUCT* psEntry, DSRL_OBJECT hList)
{
    if (psEntry->hDsrlList == nullptr)
    {
        return nullptr;
    }
    // A key on the stack is enough, since n16CompareReference reads only hList; the null element
    // plays no part in the search.
    DE_DSRL_REFERENCE_STRUCT sKey = {nullptr, hList};
    OSAL_LL_ENTRY_OBJECT hFound = nullptr;
    return OSAL_eLinkedListSearch(psEntry->hDsrlList, &hFound, &sKey) == OSAL_SUCCESS ? hFound : nullptr;
}

// Builds the target a favourite of this entry stands for; null when none can be made.
DSRL_TARGET_OBJECT hFavoriteTarget(DE_OBJECT hEntry, DE_TYPE_ENUM eType)
{
    // Loaded once, so the pointer tested for null is the pointer called, even if another task
    // replaces the getter in between.
    const DE_TARGET_GETTER tnGetter = gatnGetters[eType].load();
    if (tnGetter == nullptr)
    {
        return nullptr;
    }
    DSRL_TARGET_OBJECT hSource = tnGetter(hEntry);
    switch (eType)
    {
    case DE_TYPE_FUEL_STATION:
    case DE_TYPE_THEATER:
    case DE_TYPE_WEATHER_MSG:
    {
        // The getter returns an untyped target, so its kind is confirmed before the cast to
        // LOCATION_OBJECT. The favourite gets a new location made from the location id, because
        // the getter's object stays with the entry while the posted one is given away.
        if (DT_hLocation(hSource) == nullptr)
        {
            return nullptr;
        }
        LOCID_OBJECT hLocId = LOCATION_hLocID(static_cast<LOCATION_OBJECT>(hSource));
        return hLocId != nullptr ? LOCATION_hCreateForLocID(nullptr, nullptr, hLocId) : nullptr;
    }
    case DE_TYPE_STOCK_MSG:
        return DT_hStockSymbol(hSource) != nullptr ? DT_hDuplicate(nullptr, hSource) : nullptr;
    // Types 0, 3, 4, 7 and 8 end here even with a getter installed, so DE_eSetFavorite cannot mark
    // them and leaves their flag alone.
    default:
        return nullptr;
    }
}

// Posts a favourites modify record with one target (or none for a clear); the record and its
// target are freed when it cannot be posted. 0 posted, 1 not posted, 41 no memory.
KRA_RETURN_CODE_ENUM ePostFavorite(DATA_SERVICE_OBJECT hService, uint32_t eOperation,
                                   DSRL_TARGET_OBJECT hTarget)
{
    // Takes over hTarget whatever the outcome, so callers must not use or free it afterwards.
    // Until it is stored in the record it has to be destroyed separately, as on the no-memory
    // path; after that, freeing the record covers it.
    DSRL_TARGET_ARGS_STRUCT* psArgs = DATA_psAllocateDsrlArgs(hTarget != nullptr ? 1 : 0);
    if (psArgs == nullptr)
    {
        DT_vDestroy(hTarget);
        return KRA_RETURN_CODE_ERROR;
    }
    psArgs->eAction = DSRL_ACTION_MODIFY;
    psArgs->bModify = 1;
    psArgs->eOperation = eOperation;
    psArgs->hList = nullptr;
    psArgs->eKind = DSRL_KIND_FAVORITES;
    if (hTarget != nullptr)
    {
        psArgs->un32Count = 1;
        psArgs->ahTargets[0] = hTarget;
    }
    if (DATA_bPostDsrlEvent(hService, psArgs) != TRUE)
    {
        DATA_vFreeDsrlArgs(psArgs);
        return KRA_RETURN_CODE_NO_CURRENT_ENTRY;
    }
    return KRA_RETURN_CODE_SUCCESS;
}

// Returns the same handle, not a converted one. An entry carries one type, so at most one of the
// nine casts accepts it: a type 2 entry passes DE_hTheater and gives null from the other eight.
DE_OBJECT hCast(DE_OBJECT hEntry, DE_TYPE_ENUM eType)
{
    const DE_HEADER_STRUCT* psEntry = psValid(hEntry);
    return psEntry != nullptr && psEntry->eType == eType ? hEntry : nullptr;
}

} // namespace

void DE_vSetTargetGetter(DE_TYPE_ENUM eType, DE_TARGET_GETTER tnGetter)
{
    if (eType < DE_TYPE_COUNT)
    {
        gatnGetters[eType].store(tnGetter);
    }
}

KRA_RETURN_CODE_ENUM DE_eSetFavorite(DE_OBJECT hEntry, BOOLEAN bFavorite)
{
    // Null is tested separately because psValid answers null both for a null handle and for a dead
    // entry, and the two have different result codes.
    if (hEntry == nullptr)
    {
        return KRA_RETURN_CODE_INVALID_INPUT;
    }
    DE_HEADER_STRUCT* psEntry = psValid(hEntry);
    if (psEntry == nullptr)
    {
        return KRA_RETURN_CODE_INVALID_OBJECT;
    }
    // Only TRUE itself counts as a request to mark; other values mean remove. Normalising to 0 or
    // 1 lets the value be compared directly with the stored flag.
    const uint8_t un8Wanted = bFavorite == TRUE ? 1 : 0;
    if (psEntry->bFavorite == un8Wanted)
    {
        return KRA_RETURN_CODE_SUCCESS;
    }
    DSRL_TARGET_OBJECT hTarget = hFavoriteTarget(hEntry, psEntry->eType);
    if (hTarget == nullptr)
    {
        return KRA_RETURN_CODE_NO_CURRENT_ENTRY;
    }
    // The flag changes only once the service has the change, so a refused post leaves the
    // entry as the favourites list sees it.
    const KRA_RETURN_CODE_ENUM eResult =
        ePostFavorite(psEntry->hOwner, un8Wanted == 1 ? DSRL_MODIFY_ADD : DSRL_MODIFY_REMOVE, hTarget);
    if (eResult == KRA_RETURN_CODE_SUCCESS)
    {
        psEntry->bFavorite = un8Wanted;
    }
    return eResult;
}

BOOLEAN DE_bIsFavorite(DE_OBJECT hEntry)
{
    const DE_HEADER_STRUCT* psEntry = psValid(hEntry);
    return psEntry != nullptr && psEntry->bFavorite != 0 ? TRUE : FALSE;
}

// Only posts the record. The favourite flags of existing entries are not touched here, so
// DE_bIsFavorite keeps its answer until something updates the flag.
BOOLEAN DE_eClearFavorites(DATA_SERVICE_OBJECT hService)
{
    return ePostFavorite(hService, DSRL_MODIFY_CLEAR, nullptr) == KRA_RETURN_CODE_SUCCESS ? TRUE : FALSE;
}

// Works without an entry, so there is no flag to compare or update: repeating the same request
// posts again, unlike DE_eSetFavorite.
KRA_RETURN_CODE_ENUM DE_eSetFavoriteLocation(KRA_OBJECT hLocId, DATA_SERVICE_OBJECT hService,
                                             BOOLEAN bFavorite)
{
    if (DATA_bIsValidService(hService) != TRUE || hLocId == nullptr)
    {
        return KRA_RETURN_CODE_INVALID_INPUT;
    }
    DSRL_TARGET_OBJECT hTarget =
        LOCATION_hCreateForLocID(nullptr, nullptr, static_cast<LOCID_OBJECT>(hLocId));
    if (hTarget == nullptr)
    {
        return KRA_RETURN_CODE_ERROR;
    }
    return ePostFavorite(hService, bFavorite == TRUE ? DSRL_MODIFY_ADD : DSRL_MODIFY_REMOVE, hTarget);
}

KRA_RETURN_CODE_ENUM DE_eSetFavoriteStockSymbol(DSRL_TARGET_OBJECT hSymbol, DATA_SERVICE_OBJECT hService,
                                                BOOLEAN bFavorite)
{
    if (DATA_bIsValidService(hService) != TRUE)
    {
        return KRA_RETURN_CODE_INVALID_INPUT;
    }
    // The caller keeps hSymbol; only the copy travels with the record. A target that is not a
    // stock symbol gives the same result as a failed copy.
    DSRL_TARGET_OBJECT hTarget =
        DT_hStockSymbol(hSymbol) != nullptr ? DT_hDuplicate(nullptr, hSymbol) : nullptr;
    if (hTarget == nullptr)
    {
        return KRA_RETURN_CODE_OUT_OF_MEMORY;
    }
    return ePostFavorite(hService, bFavorite == TRUE ? DSRL_MODIFY_ADD : DSRL_MODIFY_REMOVE, hTarget);
}

DE_TYPE_ENUM DE_eType(DE_OBJECT hEntry)
{
    const DE_HEADER_STRUCT* psEntry = psValid(hEntry);
    return psEntry != nullptr ? psEntry->eType : DE_TYPE_INVALID;
}

DE_OBJECT DE_hType0Entry(DE_OBJECT hEntry)
{
    return hCast(hEntry, DE_TYPE_0);
}
DE_OBJECT DE_hFuelStation(DE_OBJECT hEntry)
{
    return hCast(hEntry, DE_TYPE_FUEL_STATION);
}
DE_OBJECT DE_hTheater(DE_OBJECT hEntry)
{
    return hCast(hEntry, DE_TYPE_THEATER);
}
DE_OBJECT DE_hType3Entry(DE_OBJECT hEntry)
{
    return hCast(hEntry, DE_TYPE_3);
}
DE_OBJECT DE_hType4Entry(DE_OBJECT hEntry)
{
    return hCast(hEntry, DE_TYPE_4);
}
DE_OBJECT DE_hWeatherMsg(DE_OBJECT hEntry)
{
    return hCast(hEntry, DE_TYPE_WEATHER_MSG);
}
DE_OBJECT DE_hStockMsg(DE_OBJECT hEntry)
{
    return hCast(hEntry, DE_TYPE_STOCK_MSG);
}
DE_OBJECT DE_hType7Entry(DE_OBJECT hEntry)
{
    return hCast(hEntry, DE_TYPE_7);
}
DE_OBJECT DE_hType8Entry(DE_OBJECT hEntry)
{
    return hCast(hEntry, DE_TYPE_8);
}

// The initialisers are positional and must follow the member order of DE_INTERFACE_STRUCT. The
// nine casts share one signature, so swapping two of them would still compile and return entries
// under the wrong type.
const DE_INTERFACE_STRUCT DE = {
    DE_eSetFavorite,
    DE_bIsFavorite,
    DE_eClearFavorites,
    DE_eSetFavoriteLocation,
    DE_eSetFavoriteStockSymbol,
    DE_eType,
    DE_hType0Entry,
    DE_hFuelStation,
    DE_hTheater,
    DE_hType3Entry,
    DE_hType4Entry,
    DE_hWeatherMsg,
    DE_hStockMsg,
    DE_hType7Entry,
    DE_hType8Entry,
};

DE_OBJECT DE_hCreate(const char* pacName, DE_TYPE_ENUM eType, size_t tBodySize, size_t tExtraSize,
                     KRA_OBJECT hParent, uint8_t un8OwnLock)
{
    constexpr size_t tMax = std::numeric_limits<size_t>::max();
    // Each test subtracts from the maximum instead of adding, so the check itself cannot wrap. The
    // second subtraction relies on the first test having shown that header and body fit together.
    if (pacName == nullptr || eType >= DE_TYPE_INVALID || tBodySize > tMax - sizeof(DE_HEADER_STRUCT) ||
        tExtraSize > tMax - sizeof(DE_HEADER_STRUCT) - tBodySize)
    {
        return nullptr;
    }
    char acName[KRAO_NAME_BUFFER_SIZE];
    (void)std::snprintf(acName, sizeof(acName), DE_NAME_FORMAT, pacName);
    // Header, body and extra area are one block, so destroying the object releases all three
    // together.
    auto* psEntry = static_cast<DE_HEADER_STRUCT*>(
        KRAO_hCreate(acName, sizeof(DE_HEADER_STRUCT) + tBodySize + tExtraSize, hParent, un8OwnLock));
    if (psEntry == nullptr)
    {
        return nullptr;
    }
    psEntry->eType = eType;
    auto* pun8Body = reinterpret_cast<uint8_t*>(psEntry) + sizeof(DE_HEADER_STRUCT);
    // The extra area starts directly behind the body without padding, so its alignment follows
    // from tBodySize. A body of 24 and an extra size of 8 put it at body + 24, a multiple of 8.
    psEntry->pvExtra = tExtraSize > 0 ? pun8Body + tBodySize : nullptr;
    return pun8Body;
}

void DE_vDestroy(DE_OBJECT hEntry)
{
    DE_HEADER_STRUCT* psEntry = psValid(hEntry);
    if (psEntry == nullptr)
    {
        return;
    }
    // Lists still holding the entry would keep a dangling pointer: take it out of them first.
    while (psEntry->psFirstDsrl != nullptr || psEntry->hDsrlList != nullptr)
    {
        DSRL_OBJECT hList = nullptr;
        if (psEntry->psFirstDsrl != nullptr)
        {
            hList = psEntry->psFirstDsrl->hList;
        }
        else
        {
            void* pvData = nullptr;
            // Removing references never deletes the list itself, so the loop condition stays true
            // once the list is empty. This break is what ends the loop in that case.
            if (OSAL_hLinkedListFirst(psEntry->hDsrlList, &pvData) == nullptr)
            {
                break;
            }
            hList = static_cast<DE_DSRL_REFERENCE_STRUCT*>(pvData)->hList;
        }
        // hList was copied out beforehand because the reference holding it is freed during this
        // pass. If the list has already dropped the reference, the call below finds nothing and
        // does no harm.
        DSRL_vRemoveEntry(hList, hEntry);
        // A list that could not take it out (gone or not locking) loses its reference here.
        DE_vRemoveDsrlReference(hEntry, hList);
    }
    if (psEntry->hDsrlList != nullptr)
    {
        (void)OSAL_eLinkedListRemoveAll(psEntry->hDsrlList, vFreeReference);
        (void)OSAL_eLinkedListDelete(psEntry->hDsrlList);
        psEntry->hDsrlList = nullptr;
    }
    // Must come after the loop: DE_vRemoveDsrlReference starts with psValid and would ignore an
    // entry already marked invalid, so the references would never go away.
    psEntry->eType = DE_TYPE_INVALID;
    KRAO_vDestroy(psEntry);
}

// Gives the address of the header, not of the body, because the header is what KRAO_hCreate
// returned and what the KRAO calls work on.
KRA_OBJECT DE_hObject(DE_OBJECT hEntry)
{
    return psValid(hEntry);
}

BOOLEAN DE_bIsValid(DE_OBJECT hEntry)
{
    return psValid(hEntry) != nullptr ? TRUE : FALSE;
}

BOOLEAN DE_bLock(DE_OBJECT hEntry)
{
    DE_HEADER_STRUCT* psEntry = psValid(hEntry);
    return psEntry != nullptr ? KRAO_bLock(psEntry, -1) : FALSE;
}

void DE_vUnlock(DE_OBJECT hEntry)
{
    DE_HEADER_STRUCT* psEntry = psValid(hEntry);
    if (psEntry != nullptr)
    {
        KRAO_vUnlock(psEntry);
    }
}

// Despite the similar name this is not the hOwner field: it asks for the parent given at creation.
// DE_hService returns hOwner.
KRA_OBJECT DE_hOwner(DE_OBJECT hEntry)
{
    DE_HEADER_STRUCT* psEntry = psValid(hEntry);
    return psEntry != nullptr ? KRAO_hParent(psEntry) : nullptr;
}

void* DE_pvExtraArea(DE_OBJECT hEntry)
{
    DE_HEADER_STRUCT* psEntry = psValid(hEntry);
    return psEntry != nullptr ? psEntry->pvExtra : nullptr;
}

DATA_SERVICE_OBJECT DE_hService(DE_OBJECT hEntry)
{
    DE_HEADER_STRUCT* psEntry = psValid(hEntry);
    return psEntry != nullptr ? psEntry->hOwner : nullptr;
}

// hOwner is where DE_eSetFavorite posts its change, so it has to be set before the entry can be
// marked through the table.
void DE_vSetOwner(DE_OBJECT hEntry, DATA_SERVICE_OBJECT hService)
{
    DE_HEADER_STRUCT* psEntry = psValid(hEntry);
    if (psEntry != nullptr)
    {
        psEntry->hOwner = hService;
    }
}

// Sets the flag without posting. A later DE_eSetFavorite with the same value then returns success
// at once and posts nothing.
void DE_vSetFavoriteFlag(DE_OBJECT hEntry, BOOLEAN bFavorite)
{
    DE_HEADER_STRUCT* psEntry = psValid(hEntry);
    if (psEntry != nullptr)
    {
        psEntry->bFavorite = bFavorite == TRUE ? 1 : 0;
    }
}

// Storage grows with use. For lists A, B and C: A goes into psFirstDsrl; B creates the
// further-references list, moves A into it and joins it; C is added there directly. Removals never
// move a reference back into psFirstDsrl.
BOOLEAN DE_bAddDsrlReference(DE_OBJECT hEntry, DSRL_OBJECT hList, void* pvElement)
{
    DE_HEADER_STRUCT* psEntry = psValid(hEntry);
    // The first slot is compared by list as well, because DE_hFindDsrlReference returns the
    // element, and a reference stored with a null element would look absent.
    if (psEntry == nullptr || hList == nullptr || DE_hFindDsrlReference(hEntry, hList) != nullptr ||
        (psEntry->psFirstDsrl != nullptr && psEntry->psFirstDsrl->hList == hList))
    {
        return FALSE;
    }
    if (psEntry->psFirstDsrl == nullptr && psEntry->hDsrlList == nullptr)
    {
        psEntry->psFirstDsrl = psNewReference(hList, pvElement);
        return psEntry->psFirstDsrl != nullptr ? TRUE : FALSE;
    }
    if (psEntry->hDsrlList == nullptr &&
        OSAL_eLinkedListCreate(&psEntry->hDsrlList, DE_REFERENCE_LIST_NAME, n16CompareReference,
                               OSAL_LL_OPTION_LINEAR | OSAL_LL_OPTION_UNIQUE | OSAL_LL_OPTION_EMBEDDED) !=
            OSAL_SUCCESS)
    {
        psEntry->hDsrlList = nullptr;
        return FALSE;
    }
    // The first reference joins the list, so that every further lookup is one search.
    if (psEntry->psFirstDsrl != nullptr)
    {
        if (OSAL_eLinkedListAdd(psEntry->hDsrlList, nullptr, psEntry->psFirstDsrl) != OSAL_SUCCESS)
        {
            return FALSE;
        }
        // The list holds the block from here on. Keeping the pointer too would let one reference
        // be found and freed through both places.
        psEntry->psFirstDsrl = nullptr;
    }
    DE_DSRL_REFERENCE_STRUCT* psReference = psNewReference(hList, pvElement);
    if (psReference == nullptr)
    {
        return FALSE;
    }
    if (OSAL_eLinkedListAdd(psEntry->hDsrlList, nullptr, psReference) != OSAL_SUCCESS)
    {
        vFreeReference(psReference);
        return FALSE;
    }
    return TRUE;
}

void* DE_hFindDsrlReference(DE_OBJECT hEntry, DSRL_OBJECT hList)
{
    DE_HEADER_STRUCT* psEntry = psValid(hEntry);
    if (psEntry == nullptr || hList == nullptr)
    {
        return nullptr;
    }
    if (psEntry->psFirstDsrl != nullptr && psEntry->psFirstDsrl->hList == hList)
    {
        return psEntry->psFirstDsrl->pvElement;
    }
    OSAL_LL_ENTRY_OBJECT hFound = hFindInList(psEntry, hList);
    // Null can mean that the list is not referenced or that the reference was stored with a null
    // element.
    return hFound != nullptr
               ? static_cast<DE_DSRL_REFERENCE_STRUCT*>(OSAL_pvLinkedListThis(hFound))->pvElement
               : nullptr;
}

void DE_vRemoveDsrlReference(DE_OBJECT hEntry, DSRL_OBJECT hList)
{
    DE_HEADER_STRUCT* psEntry = psValid(hEntry);
    if (psEntry == nullptr)
    {
        return;
    }
    if (psEntry->psFirstDsrl != nullptr && psEntry->psFirstDsrl->hList == hList)
    {
        vFreeReference(psEntry->psFirstDsrl);
        psEntry->psFirstDsrl = nullptr;
        return;
    }
    OSAL_LL_ENTRY_OBJECT hFound = hFindInList(psEntry, hList);
    if (hFound != nullptr)
    {
        // The reference is fetched before the removal, while the list entry can still be asked for
        // it; the block is freed only after it has been unlinked.
        void* pvReference = OSAL_pvLinkedListThis(hFound);
        (void)OSAL_eLinkedListRemove(hFound);
        vFreeReference(pvReference);
    }
}
