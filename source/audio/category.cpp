// Categories: ids, kinds, names, the entry list with reserved slots, the uniqueness rule and the
// iteration with edits at the current entry.
#include "audio/category.h"

#include <cstdio>
#include <cstring>

#include "core/kra_callback.h"
#include "core/kra_object.h"
#include "osal/osal_mem.h"

namespace
{

// Tells a category from other library objects.
constexpr uint32_t CATEGORY_SIGNATURE = 0x43415447; // "CATG"

// Object and list names with the id.
constexpr const char* CATEGORY_NAME_FORMAT = "CATEGORY:%u";
constexpr const char* CATEGORY_LIST_NAME_FORMAT = "CatChanList:%u";

// Pending bits of a new category, and every bit it knows.
constexpr uint32_t CATEGORY_INITIAL_EVENTS = 7;

// Kind an invalid category reports.
constexpr uint8_t CATEGORY_KIND_INVALID = 3;

struct CATEGORY_STRUCT
{
    uint32_t un32Signature;                 // CATEGORY_SIGNATURE while alive
    uint8_t un8Kind;                        // CATEGORY_KIND_*
    int16_t n16Id;                          // in the kind's range
    STRING_OBJECT hShortName;               // null for a broadcast category without names
    STRING_OBJECT hLongName;                // null for a broadcast category without names
    char acListName[KRAO_NAME_BUFFER_SIZE]; // memory name of the entries
    KRA_OBJECT* pahEntries;                 // channels in list order; null data for reserved slots
    uint16_t un16Count;                     // entries used
    uint16_t un16Capacity;                  // room in pahEntries
    int32_t n32Current;                     // the running iteration's entry; -1 outside one
    uint8_t un8CurrentRemoved;              // 1 when the callback removed the current entry
    KRAU_CALLBACK_LIST_STRUCT sNotify;      // change notifications
    uint8_t un8Unique;                      // a channel may appear only once
    uint8_t un8Replace;                     // with unique: a present channel moves
};

CATEGORY_STRUCT* psCategory(CATEGORY_OBJECT hCategory)
{
    if (KRAO_bValid(hCategory) != TRUE)
    {
        return nullptr;
    }
    CATEGORY_STRUCT* psCat = static_cast<CATEGORY_STRUCT*>(hCategory);
    return (psCat->un32Signature == CATEGORY_SIGNATURE) ? psCat : nullptr;
}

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

void vDeliver(CATEGORY_STRUCT* psCat, uint32_t un32Events)
{
    (void)KRAU_un32SetEvents(&psCat->sNotify, un32Events);
    (void)KRAU_bNotify(&psCat->sNotify);
}

bool bReserve(CATEGORY_STRUCT* psCat, uint32_t un32Needed)
{
    if (un32Needed <= psCat->un16Capacity)
    {
        return true;
    }
    if (un32Needed > UINT16_MAX)
    {
        return false;
    }
    const uint32_t un32Capacity =
        (un32Needed < 8U) ? 8U : ((un32Needed * 2U > UINT16_MAX) ? UINT16_MAX : un32Needed * 2U);
    KRA_OBJECT* pahNew = static_cast<KRA_OBJECT*>(
        OSAL_pvMemoryAllocate(psCat->acListName, un32Capacity * sizeof(KRA_OBJECT), TRUE));
    if (pahNew == nullptr)
    {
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

void vRemoveAt(CATEGORY_STRUCT* psCat, uint16_t un16Index)
{
    memmove(&psCat->pahEntries[un16Index], &psCat->pahEntries[un16Index + 1],
            (psCat->un16Count - un16Index - 1U) * sizeof(KRA_OBJECT));
    --psCat->un16Count;
}

// The floor modulo of a step round a list of the length (never for an empty list).
int32_t n32Wrap(int32_t n32Position, int32_t n32Length)
{
    const int32_t n32Rest = n32Position % n32Length;
    return (n32Rest < 0) ? n32Rest + n32Length : n32Rest;
}

STRING_OBJECT hName(CATEGORY_STRUCT* psCat, const char* pacText, size_t tCapacity)
{
    return STRING_hCreateChild(psCat, pacText, strlen(pacText), tCapacity);
}

} // namespace

CATEGORY_OBJECT CATEGORY_hCreate(CCACHE_OBJECT hCache, uint8_t un8Kind, int16_t n16Id,
                                 const char* pacLongName, const char* pacShortName, uint16_t un16Reserved,
                                 BOOLEAN bUnique, BOOLEAN bReplace)
{
    if (!bIdInRange(un8Kind, n16Id))
    {
        return KRA_INVALID_OBJECT;
    }
    const bool bLong = pacLongName != nullptr && pacLongName[0] != '\0';
    const bool bShort = pacShortName != nullptr && pacShortName[0] != '\0';
    if (!bLong && !bShort && un8Kind != CATEGORY_KIND_BROADCAST)
    {
        return KRA_INVALID_OBJECT;
    }
    char acName[KRAO_NAME_BUFFER_SIZE];
    (void)snprintf(acName, sizeof(acName), CATEGORY_NAME_FORMAT, static_cast<unsigned>(n16Id));
    CATEGORY_STRUCT* psCat =
        static_cast<CATEGORY_STRUCT*>(KRAO_hCreate(acName, sizeof(CATEGORY_STRUCT), hCache, 0));
    if (psCat == nullptr)
    {
        return KRA_INVALID_OBJECT;
    }
    psCat->un8Kind = un8Kind;
    psCat->n16Id = n16Id;
    psCat->n32Current = -1;
    psCat->un8Unique = (bUnique == TRUE) ? 1 : 0;
    psCat->un8Replace = (bReplace == TRUE) ? 1 : 0;
    (void)snprintf(psCat->acListName, sizeof(psCat->acListName), CATEGORY_LIST_NAME_FORMAT,
                   static_cast<unsigned>(n16Id));
    (void)KRAU_bInitialize(&psCat->sNotify, psCat, CATEGORY_INITIAL_EVENTS, CATEGORY_EVENT_ALL, nullptr,
                           nullptr);
    psCat->un32Signature = CATEGORY_SIGNATURE;
    bool bBuilt = true;
    if (bLong || bShort)
    {
        // One empty name takes the other.
        psCat->hLongName = hName(psCat, bLong ? pacLongName : pacShortName, CATEGORY_LONG_NAME_CAPACITY);
        psCat->hShortName = hName(psCat, bShort ? pacShortName : pacLongName, CATEGORY_SHORT_NAME_CAPACITY);
        bBuilt = psCat->hLongName != nullptr && psCat->hShortName != nullptr;
    }
    if (bBuilt && un16Reserved > 0)
    {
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

void CATEGORY_vDestroy(CATEGORY_OBJECT hCategory)
{
    CATEGORY_STRUCT* psCat = psCategory(hCategory);
    if (psCat == nullptr)
    {
        return;
    }
    if (psCat->pahEntries != nullptr)
    {
        OSAL_vMemoryFree(psCat->pahEntries);
        psCat->pahEntries = nullptr;
    }
    psCat->un16Count = 0;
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
    psCat->un32Signature = 0;
    KRAO_vDestroy(psCat);
}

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
    return (psCat != nullptr && un16Index < psCat->un16Count) ? psCat->pahEntries[un16Index]
                                                              : KRA_INVALID_OBJECT;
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
    const int32_t n32Present = (hChannel != KRA_INVALID_OBJECT) ? n32IndexOf(psCat, hChannel) : -1;
    if (psCat->un8Unique == 1 && n32Present >= 0)
    {
        if (psCat->un8Replace == 0)
        {
            return KRA_RETURN_CODE_ALREADY_PRESENT;
        }
        vRemoveAt(psCat, static_cast<uint16_t>(n32Present));
        // A running iteration keeps its entry.
        if (psCat->n32Current > n32Present)
        {
            --psCat->n32Current;
        }
    }
    if (!bReserve(psCat, psCat->un16Count + 1U))
    {
        return KRA_RETURN_CODE_ERROR;
    }
    psCat->pahEntries[psCat->un16Count++] = hChannel;
    vDeliver(psCat, CATEGORY_EVENT_CHANNELS);
    return KRA_RETURN_CODE_SUCCESS;
}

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
        psCat->un8CurrentRemoved = 0;
        const int32_t n32At = psCat->n32Current;
        const int16_t n16Step =
            tnCallback(psCat, static_cast<uint16_t>(n32At), psCat->pahEntries[n32At], pvArgument);
        if (n16Step == 0 || psCat->un16Count == 0)
        {
            break;
        }
        // After a removal the entry that followed the removed one sits at its index: a forward
        // step counts from the one before it.
        const int32_t n32From =
            (psCat->un8CurrentRemoved == 1 && n16Step > 0) ? psCat->n32Current - 1 : psCat->n32Current;
        psCat->n32Current = n32Wrap(n32From + n16Step, psCat->un16Count);
    }
    psCat->n32Current = -1;
    psCat->un8CurrentRemoved = 0;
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
    if (psCat->n32Current < 0 || psCat->un8CurrentRemoved == 1 || psCat->n32Current >= psCat->un16Count)
    {
        return KRA_RETURN_CODE_NOT_READY;
    }
    vRemoveAt(psCat, static_cast<uint16_t>(psCat->n32Current));
    psCat->un8CurrentRemoved = 1;
    vDeliver(psCat, CATEGORY_EVENT_CHANNELS);
    return KRA_RETURN_CODE_SUCCESS;
}

void CATEGORY_vSetIdQuiet(CATEGORY_OBJECT hCategory, int16_t n16Id)
{
    CATEGORY_STRUCT* psCat = psCategory(hCategory);
    if (psCat != nullptr)
    {
        psCat->n16Id = n16Id;
    }
}

void CATEGORY_vUpdateArt(CATEGORY_OBJECT /*hCategory*/, BOOLEAN /*bUpdate*/)
{
    // Least behaviour until categories take art: they keep none.
}
